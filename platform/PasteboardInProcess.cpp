/*
 * Keeps one clipboard entry, text or PNG bytes, with FEntry telling which is current. A setter
 * empties the other kind's buffer and raises the change count; a getter clears the caller's output
 * first and fails when the kinds differ.
 */
#include "platform/PasteboardInProcess.h"

namespace platform {

bool PasteboardInProcess::StringForType(PasteboardType Type, std::u16string& Text) {
  Text.clear();
  if (Type != PasteboardTypeString || FEntry != EntryString) return false;
  Text = FText;
  return true;
}

bool PasteboardInProcess::SetString(const std::u16string& Text, PasteboardType Type) {
  // A wrong type is refused before anything changes, so the old entry and count stay.
  if (Type != PasteboardTypeString) return false;
  FData.clear();
  FText = Text;
  FEntry = EntryString;
  ++FChangeCount;
  return true;
}

bool PasteboardInProcess::DataForType(PasteboardType Type, std::vector<uint8_t>& Data) {
  Data.clear();
  if (Type != PasteboardTypePng || FEntry != EntryPng) return false;
  Data = FData;
  return true;
}

bool PasteboardInProcess::SetData(std::span<const uint8_t> Data, PasteboardType Type) {
  if (Type != PasteboardTypePng) return false;
  FText.clear();
  FData.assign(Data.begin(), Data.end());
  FEntry = EntryPng;
  ++FChangeCount;
  return true;
}

Pasteboard* InProcessGeneralPasteboard() {
  // Made on first use, kept for the process (it holds no framework object).
  static PasteboardInProcess General;
  return &General;
}

}  // namespace platform
