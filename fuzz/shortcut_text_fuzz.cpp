// Outside bytes as a shortcut text from a configuration file (UTF-8, or raw
// UTF-16 units when the first byte is odd, so lone surrogates come too; the
// first byte's other bits choose the menu item's index):
// through TextToShortCut, TextToKey, NormalizeShortCutText and a menu item's
// SetShortCutText. Checks beyond "no crash":
// - an accepted text has a key, mask 15 and only modifier bits; its word form
//   reads back to the same shortcut and its glyph form is not empty;
// - SetShortCutText stores exactly what TextToShortCut reads, or clears;
// - a key TextToKey finds by name shows that name (ignoring case), and the
//   name reads back to the key.

#include <cstdint>
#include <string>

#include "app/kxInputTypes.h"
#include "app/kxMenuServices.h"
#include "core/kxCaseFolding.h"
#include "core/kxUTF8.h"
#include "fuzz/FuzzSupport.h"

namespace {

using kxfuzz::Check;

UnicodeString TextOf(const uint8_t* Data, size_t Size) {
  if (Size > 0 && (Data[0] & 1)) {
    UnicodeString S;
    for (size_t I = 1; I + 1 < Size; I += 2) S += char16_t(Data[I] | Data[I + 1] << 8);
    return S;
  }
  return UTF8ToUnicodeReplacing({Data + (Size > 0 ? 1 : 0), Size > 0 ? Size - 1 : 0});
}

int Body(const uint8_t* Data, size_t Size) {
  const UnicodeString Text = TextOf(Data, Size);

  TShortCut S;
  const bool Ok = TextToShortCut(Text, S);
  Check(S.Mask.Bits() == 15 && (S.Shift.Bits() & 0xF0) == 0);
  Check(Ok == (S.Key != 0));
  if (Ok) {
    TShortCut Back;
    Check(TextToShortCut(ShortCutToText(S, false), Back) && Back == S);
    Check(!ShortCutToText(S, true).empty());
    Check(ShortCutMatches(S, S.Key, S.Shift));
    Check(NormalizeShortCutText(Text, u"?") == ShortCutToText(S));
  } else {
    Check(NormalizeShortCutText(Text, u"?") == u"?");
  }

  TRef<TMenuDesc> M = MakeRef<TMenuDesc>(u"f");
  M->AddCommand(u"a", 1, true);
  M->SetShortCut(65, TShiftState::FromBits(8), 0);
  // The rest of the first byte chooses the item index: -32 .. 95.
  const int32_t Index = Size > 0 ? int32_t(Data[0] >> 1) - 32 : 0;
  M->SetShortCutText(Text, Index);
  if (Index < 0)
    Check(M->Items[0].ShortCut.Value() == MakeShortCut(65, TShiftState::FromBits(8), TShiftState::FromBits(15)).Value());
  else
    Check(M->Items[0].ShortCut.Value() == (Ok ? S.Value() : 0u));

  const uint16_t Key = TextToKey(Text);
  if (Key != 0 && !Text.empty() && Text[0] != u'#') {
    Check(Key < 256);
    Check(SameTextFolded(KeyToText(Key, false), Text) || SameTextFolded(KeyToText(Key, true), Text));
    Check(TextToKey(KeyToText(Key, false)) == Key);
  }
  // A "#" code is any 16-bit key, and its own text reads back to it.
  if (!Text.empty() && Text[0] == u'#') Check(TextToKey(KeyToText(Key, false)) == Key);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool Started = kxfuzz::StartModulesQuietly({&CoreModules, &ServicesModules, &ImagingModules, &AppModules});
  (void)Started;
  return kxfuzz::RunChecked(Body, Data, Size);
}
