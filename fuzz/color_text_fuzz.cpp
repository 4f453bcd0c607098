// Outside colour text (style descriptions, vector icons) through StringToColor:
// any bytes give a colour, and that colour's text in every form reads back to it.
// Malformed text asserts and carries on by design; the assertions print nothing.

#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "imaging/kxColorTypes.h"

using kxfuzz::Check;

namespace {

int FuzzInput(const uint8_t* Data, size_t Size) {
  kxfuzz::StartImagingModules();
  const TByteString Text = TByteString::FromBuffer(Data, int32_t(Size > 4096 ? 4096 : Size));
  const TColor C = StringToColor(Text, 0x12345678);
  for (TStringColorFormat F : {cfInt, cfHex, cfByteList}) {
    Check(StringToColor(ColorToString(C, F, true), 0) == C);
    Check(StringToColor(ColorToString(C, F, false), 0) == (C | 0xFF000000u));
  }
  StringToColor(Text.ToUnicode());
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
