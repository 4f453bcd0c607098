// Font requests from outside input (a style file's family names, style words
// and sizes) with arbitrary UTF-16 text, through the font layer and the font
// services on the pinned fonts (tests/data/fonts.conf). The input:
//   byte 0        style bits (low four)
//   bytes 1-4     the size, a float's raw bits (NaN, infinities, 1e9, ...)
//   byte 5        the family name's length K in UTF-16 units
//   2K bytes      the family name
//   1 byte        the style text's length M in UTF-16 units
//   2M bytes      the style text
//   2 bytes       start and count of a sub-range (each minus 8)
//   the rest      the text, UTF-16 (at most MaxTextUnits units)
// Missing bytes read as 0. Checks beyond "no crash, no sanitizer report":
// every request gives a valid font with finite metrics at a size within the
// clamp; widths and overhangs are >= 0; a render is an image at least 1 wide
// and exactly round(ascent + 2 descent) high (renders larger than the fuzz
// pixel cap are skipped).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/macos/macTextServices.h"
#include "core/Rounding.h"
#include "fuzz/FuzzSupport.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"

namespace {

using kxfuzz::Check;

constexpr size_t MaxTextUnits = 64;

struct TReader {
  const uint8_t* Data;
  size_t Size, At = 0;
  uint8_t Byte() { return At < Size ? Data[At++] : (At++, 0); }
  std::u16string Units(size_t N) {
    std::u16string S;
    for (size_t I = 0; I < N; ++I) {
      const uint8_t Lo = Byte(), Hi = Byte();
      S += char16_t(Lo | Hi << 8);
    }
    return S;
  }
};

void CheckFont(const platform::Font& F) {
  Check(F.IsValid());
  Check(std::isfinite(F.Ascent()) && std::isfinite(F.Descent()));
  Check(std::isfinite(F.UnderlinePosition()) && std::isfinite(F.UnderlineThickness()));
  Check(F.PixelSize() >= platform::MinPixelSize && F.PixelSize() <= platform::MaxPixelSize);
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  static const bool Started = [] {
    setenv("FONTCONFIG_FILE", KX_FUZZ_FONTS_CONF, 1);
    return kxfuzz::StartModulesQuietly({&CoreModules, &ServicesModules, &ImagingModules, &AppModules});
  }();
  (void)Started;
  if (Size > 4096) return 0;
  TReader R{Data, Size};
  TFontParams Font;
  Font.Style = IntToFontStyle(R.Byte() & 15);
  uint32_t Bits = 0;
  for (int I = 0; I < 4; ++I) Bits |= uint32_t(R.Byte()) << (8 * I);
  std::memcpy(&Font.Size, &Bits, sizeof Bits);
  Font.Name = R.Units(R.Byte());
  const std::u16string StyleText = R.Units(R.Byte());
  const int32_t Start = int32_t(R.Byte()) - 8, Count = int32_t(R.Byte()) - 8;
  const size_t Left = R.At < Size ? (Size - R.At) / 2 : 0;
  const UnicodeString Text = R.Units(std::min(Left, MaxTextUnits));
  Font.Colors = MakeFontColors(MakeRGB(Bits & 255, 0, 0), MakeRGB(0, 0, Bits >> 24), Bits & 1);

  // The font layer with the style text as given.
  const platform::Font Direct = platform::Font::Create(Font.Name, StyleText, u"", double(Font.Size));
  CheckFont(Direct);
  std::vector<uint32_t> Glyphs;
  Direct.HasGlyphs(Text, Glyphs);
  Check(Glyphs.size() == Text.size());

  // The services, whole text and the sub-range.
  TFontUtils* U = FontUtils;
  Check(U != nullptr);
  const platform::Font F = CreateFontRef(Font);
  CheckFont(F);
  TFontSize Metrics{};
  U->GetFontSize(Metrics, Font);
  Check(Metrics.Metrics[0] >= 0 && Metrics.Metrics[1] >= 0);
  const int32_t H = RoundHalfEven(F.Ascent() + 2 * F.Descent());
  for (auto [S, C] : {std::pair<int32_t, int32_t>{1, int32_t(Text.size())}, {Start, Count}}) {
    int32_t L = -1, Rt = -1;
    const int32_t W = U->MeasureText(Font, Text, S, C, L, Rt);
    Check(W >= 0 && L >= 0 && Rt >= 0);
    Check(U->TextWidth(Font, Text, S, C) == W);
    // Like the picture readers' targets, renders stay below the fuzz cap so
    // every run is fast; measuring covers the larger requests.
    if (int64_t(std::max(W, 1)) * std::max(H, 1) > kxfuzz::FuzzPixelCap) continue;
    TPoint Offset{1, 1};
    TImage* I = U->RenderText(Font, Text, S, C, Offset);
    Check(Offset.X == 0 && Offset.Y == 0);
    Check(I != nullptr);
    TBitmap* B = I->GetBitmap();
    Check(B && B->GetWidth() >= 1 && B->GetHeight() == std::max(H, 1));
    ReleaseImage(I);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
