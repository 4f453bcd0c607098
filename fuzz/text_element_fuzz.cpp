// Text elements on outside text and outside positions, on the font services
// with the pinned fonts (tests/data/fonts.conf). The input:
//   byte 0        style bits (low four), transparent background (bit 4)
//   byte 1        the size in points minus 4 (0 .. 255 -> 4 .. 259)
//   bytes 2-5     Start, a raw 32-bit value (negative, 0, huge)
//   bytes 6-9     Count, likewise
//   bytes 10-13   MaxWidth, likewise
//   bytes 14-17   four answers for NextPos, each a signed byte added to the
//                 count it is given (so it may answer the same count, more,
//                 or a negative one)
//   the rest      the text, UTF-16 (at most MaxTextUnits units; lone
//                 surrogates and all)
// Missing bytes read as 0. Checks beyond "no crash, no sanitizer report": an
// element is made and holds at most the text's units; widths, extents and
// the fitted count are >= 0 and the count at most the element's; a sub-element
// never begins or ends inside a surrogate pair; an element with text renders
// an image at least 1 wide and as high as the font's line (renders larger
// than the fuzz pixel cap are skipped).

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "app/macos/macTextServices.h"
#include "core/Rounding.h"
#include "fuzz/FuzzSupport.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxImageTextElement.h"

namespace {

using kxfuzz::Check;

constexpr size_t MaxTextUnits = 64;

struct TReader {
  const uint8_t* Data;
  size_t Size, At = 0;
  uint8_t Byte() { return At < Size ? Data[At++] : (At++, 0); }
  int32_t Int() {
    uint32_t V = 0;
    for (int I = 0; I < 4; ++I) V |= uint32_t(Byte()) << (8 * I);
    return int32_t(V);
  }
};

int8_t NextPosSteps[4];
int32_t NextPosCalls = 0;
int32_t FuzzNextPos(TTextElement*, int32_t Index, bool) {
  return Index + NextPosSteps[NextPosCalls++ % 4];
}

bool IsHigh(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool IsLow(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

// Part is the text of Whole from Start (1 when below 1), or from one unit
// earlier, and neither starts with the low half nor ends with the high half
// of a pair that Whole holds there.
void CheckWholePairs(const UnicodeString& Whole, int32_t Start, const UnicodeString& Part) {
  if (Part.empty()) return;
  const size_t First = size_t(std::max(Start, 1) - 1);
  size_t At = First;
  if (Whole.compare(At, Part.size(), Part) != 0) {
    Check(First > 0);
    At = First - 1;
    Check(Whole.compare(At, Part.size(), Part) == 0);
  }
  if (At > 0) Check(!(IsLow(Whole[At]) && IsHigh(Whole[At - 1])));
  const size_t End = At + Part.size();
  if (End < Whole.size()) Check(!(IsLow(Whole[End]) && IsHigh(Whole[End - 1])));
}

void CheckElement(TImageTextElement* E, const UnicodeString& Source, int32_t Start, int32_t MaxWidth) {
  Check(E->GetCount() >= 0 && size_t(E->GetCount()) <= Source.size());
  Check(E->GetCount() == int32_t(E->GetText().size()));
  const TTextSize S = E->GetTextSize();
  Check(S.Width >= 0 && S.Left >= 0 && S.Right >= 0);
  Check(E->GetTextPos(Start, MaxWidth) >= 0);
  NextPosCalls = 0;
  const int32_t N = E->FitChars(Start, MaxWidth, FuzzNextPos);
  Check(N >= 0 && N <= E->GetCount());
  Check(E->FitChars(Start, MaxWidth, nullptr) >= 0);
  for (int32_t I : {Start, MaxWidth, 0, E->GetCount()}) {
    const TCaretPos P = E->GetCharExtent(I);
    Check(P.Left >= 0 && P.Right >= 0);
  }
  const TRect R = E->GetBoundsRect({Start / 4, MaxWidth / 4});
  Check(R.Top <= R.Bottom);
  int32_t Index = -1;
  Check(E->NearestCaret(MaxWidth, Index) && Index >= 0 && Index <= E->GetCount());

  const platform::Font F = CreateFontRef(E->GetFontParams());
  const int32_t H = std::max(RoundHalfEven(F.Ascent() + 2 * F.Descent()), 1);
  if (int64_t(std::max(S.Width, 1)) * H > kxfuzz::FuzzPixelCap) return;
  TPoint Offset{};
  TImage* I = E->GetImage(Offset);
  Check((I != nullptr) == (E->GetCount() > 0));
  if (!I) return;
  TBitmap* B = I->GetBitmap();
  Check(B && B->GetWidth() >= 1 && B->GetHeight() == H);
  Check(E->GetImage(Offset) == I);  // cached
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  static const bool Started = [] {
    setenv("FONTCONFIG_FILE", KX_FUZZ_FONTS_CONF, 1);
    return kxfuzz::StartModulesQuietly({&CoreModules, &ServicesModules, &ImagingModules, &AppModules});
  }();
  (void)Started;
  if (Size > 4096) return 0;
  TReader R{Data, Size};
  const uint8_t Flags = R.Byte();
  TFontParams Font;
  InitFontParams(Font, u"DejaVu Sans", 4.0f + float(R.Byte()), IntToFontStyle(Flags & 15), MakeRGB(10, 20, 30),
                 MakeRGB(250, 240, 230), (Flags & 16) != 0);
  const int32_t Start = R.Int(), Count = R.Int(), MaxWidth = R.Int();
  for (int8_t& Step : NextPosSteps) Step = int8_t(R.Byte());
  UnicodeString Text;
  while (R.At + 1 < Size && Text.size() < MaxTextUnits) {
    const uint8_t Lo = R.Byte(), Hi = R.Byte();
    Text += char16_t(Lo | Hi << 8);
  }

  TTextElement* E = NewImageTextElement(Text, Start, Count, Font, int32_t(Flags));
  Check(E != nullptr && E->InheritsFrom(TImageTextElement::ClassInfo()));
  auto* Element = static_cast<TImageTextElement*>(E);
  CheckWholePairs(Text, Start, Element->GetText());
  CheckElement(Element, Text, Start, MaxWidth);
  TTextElement* Sub = E->SubElement(MaxWidth, Start);
  Check(Sub != nullptr);
  auto* SubElement = static_cast<TImageTextElement*>(Sub);
  CheckWholePairs(Element->GetText(), MaxWidth, SubElement->GetText());
  CheckElement(SubElement, Element->GetText(), Count, Start);
  Sub->Release();
  E->Release();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
