#pragma once
// A pasteboard held in the process: a change count and one entry, a text or
// PNG bytes. Both backends use it until a backend talks to the system
// clipboard (X11's CLIPBOARD selection replaces it only in the X11 backend).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Pasteboard.h"

namespace platform {

class PasteboardInProcess final : public Pasteboard {
 public:
  PasteboardInProcess() = default;
  ~PasteboardInProcess() = default;

  int32_t ChangeCount() override { return FChangeCount; }
  bool StringForType(PasteboardType Type, std::u16string& Text) override;
  bool SetString(const std::u16string& Text, PasteboardType Type) override;
  bool DataForType(PasteboardType Type, std::vector<uint8_t>& Data) override;
  bool SetData(std::span<const uint8_t> Data, PasteboardType Type) override;

 private:
  enum Entry : uint8_t { EntryNone, EntryString, EntryPng };
  int32_t FChangeCount = 0;
  Entry FEntry = EntryNone;
  std::u16string FText;
  std::vector<uint8_t> FData;
};

}  // namespace platform
