#pragma once
// Colour values every imaging and drawing interface passes around: packed
// 3- and 4-byte colour records and their 32-bit view, the small arithmetic on
// 8-bit channels, the text forms of a colour and the font parameter records.
//
// TColor is alpha shl 24 or red shl 16 or green shl 8 or blue (the bytes
// blue, green, red, alpha in memory). An "RGB value" is the other integer
// form, red in the low byte: red or green shl 8 or blue shl 16.
// Integer division truncates toward zero ("div"); shifts of signed values
// floor ("shr" on a difference). Nothing here holds state or locks.

#include <array>
#include <cstdint>

#include "core/EnumSet.h"
#include "core/KxTypes.h"
#include "core/kxByteString.h"

struct TFColor {
  uint8_t B, G, R;
  friend bool operator==(const TFColor&, const TFColor&) = default;
};
struct TFColorA {
  uint8_t B, G, R, A;
  friend bool operator==(const TFColorA&, const TFColorA&) = default;
};
static_assert(sizeof(TFColor) == 3 && sizeof(TFColorA) == 4);

using TColor = uint32_t;

inline constexpr TColor FColorABlack = 0xFF000000u;
inline constexpr TColor FColorAWhite = 0xFFFFFFFFu;
inline constexpr TColor FColorAGray = 0xFF808080u;
inline constexpr TColor FColorATransparent = 0;

// The 32-bit view of a packed colour and back, bits unchanged.
inline TColor ColorOf(TFColorA C) {
  return TColor(C.B) | TColor(C.G) << 8 | TColor(C.R) << 16 | TColor(C.A) << 24;
}
inline TFColorA ColorAOf(TColor C) {
  return {uint8_t(C), uint8_t(C >> 8), uint8_t(C >> 16), uint8_t(C >> 24)};
}

namespace kxColorTypes {
// The simple bit depths, in this order.
enum TPixelFormat : uint8_t { pf_8, pf_24, pf_32, pf_15, pf_16 };
}  // namespace kxColorTypes

enum TStringColorFormat : uint8_t { cfInt, cfHex, cfByteList };

enum TFontStyle : uint8_t { fs_Bold, fs_Italic, fs_Underline, fs_StrikeOut };
using TFontStyleSet = TSet<TFontStyle, uint8_t>;
enum TFontParam : uint8_t { fp_Name, fp_Size, fp_Style, fp_Color };
using TFontParamSet = TSet<TFontParam, uint8_t>;

#pragma pack(push, 1)
// Text colour on a background colour; with TransparentBack the background only
// keys the text out and is ignored by comparisons.
struct TFontColors {
  TFColor Color;
  TFColor Background;
  bool TransparentBack;
};
#pragma pack(pop)
static_assert(sizeof(TFontColors) == 7);

struct TFontParams {
  UnicodeString Name;
  float Size = 0;
  TFontStyleSet Style;
  TFontColors Colors{};
};

// Six font metrics filled by the font services; field 0 is the baseline,
// field 2 the line height.
struct TFontSize {
  int32_t Metrics[6];
};
static_assert(sizeof(TFontSize) == 24);
inline constexpr TFontSize EmptyFontSize{};

// ---- construction and channel access ----
TFColor MakeRGB(uint8_t R, uint8_t G, uint8_t B);
TColor MakeARGB(uint8_t R, uint8_t G, uint8_t B, uint8_t A);
TColor SetColorAlpha(TFColor Color, uint8_t Alpha);
// Alpha held at 255 from above; below 0 the low byte is taken (no lower clamp).
TColor SetColorAlphaClamped(TFColor Color, int32_t Alpha);
TFColor ExtractRGB(TColor Color);
TColor RemoveAlpha(TColor Color);
int32_t ColorToRGBValue(TFColor Color);
int32_t ColorAToRGBValue(TColor Color);
TFColor RGBValueToColor(int32_t Value);
TColor RGBValueToColorA(int32_t Value, uint8_t Alpha);
// Channels from the run-time random generator, each below 255; blue first.
TFColor RandomColor();
TColor RandomColorA(uint8_t Alpha);
// 8, 24, 32, 15 or 16; another value asserts "Unsupported pixel format" and gives -1.
int32_t PixelFormatBits(kxColorTypes::TPixelFormat Format);
// The depth's format; another count asserts and gives pf_24.
kxColorTypes::TPixelFormat BitsToPixelFormat(int32_t Bits);

// ---- arithmetic ----
TFColor AverageColor(TFColor A, TFColor B);
TColor AverageColorA(TColor A, TColor B);
// Per channel c1 + Weight * (c2 - c1) div 256 (toward zero); Weight 0..256.
TFColor BlendColor(TFColor C1, TFColor C2, int32_t Weight);
TColor BlendColorA(TColor C1, TColor C2, int32_t Weight);
int32_t AverageRGBValue(int32_t A, int32_t B);
int32_t BlendRGBValue(int32_t A, int32_t B, int32_t Weight);
TFColor InvertColor(TFColor Color);
TColor InvertColorA(TColor Color);
// Colour channels c * alpha div 255; alpha 0 gives FColorATransparent, 255 no change.
TColor PremultiplyColor(TColor Color);
// 65536 div N for N = 1 .. 256 (entry 0 unused): the blend's divisions by the
// new alpha, looked up instead of divided.
inline constexpr auto Div65536 = [] {
  std::array<int32_t, 257> T{};
  for (int32_t N = 1; N <= 256; ++N) T[size_t(N)] = 65536 / N;
  return T;
}();
// Straight-alpha source-over of one pixel (inline: the painters call it per pixel).
inline void BlendPixelOver(TFColorA& Dst, TColor Src) {
  const TFColorA S = ColorAOf(Src);
  const int32_t SA = S.A, DA = Dst.A;
  if (SA == 0) return;
  if (SA == 255 || DA == 0) {
    Dst = S;
    return;
  }
  if (DA == 255) {
    // D + (SA * (S - D)) >> 8, the shift flooring negative differences, is
    // ((256 - SA) * D + SA * S) >> 8: at most 255 * 256, so blue and red fit
    // side by side in the 16-bit halves of one word.
    const uint32_t InvSA = uint32_t(256 - SA);
    const uint32_t BR = ((uint32_t(Dst.B) | uint32_t(Dst.R) << 16) * InvSA + (Src & 0x00FF00FFu) * uint32_t(SA)) >> 8;
    Dst.B = uint8_t(BR);
    Dst.R = uint8_t(BR >> 16);
    Dst.G = uint8_t((Dst.G * InvSA + S.G * uint32_t(SA)) >> 8);
    return;
  }
  const int32_t T = (SA * DA) >> 8;
  // 0 < SA, DA < 255 here, so T < min(SA, DA) and 2 <= OutA <= 256.
  const int32_t OutA = DA + SA - T;
  const int64_t K = Div65536[size_t(OutA)];
  // Each channel by name: the members are separate objects to the compiler.
  const auto Channel = [&](uint8_t& D, uint8_t SC) {
    const int32_t DW = D * DA;
    D = uint8_t((int64_t(DW + (SC - (DW >> 8)) * SA) * K) >> 16);
  };
  Channel(Dst.B, S.B);
  Channel(Dst.G, S.G);
  Channel(Dst.R, S.R);
  Dst.A = OutA >= 256 ? 255 : uint8_t(OutA);
}
// Premultiplied source-over of one pixel.
void BlendPixelOverPremul(TFColorA& Dst, TColor Src);
bool SameRGB(TFColor A, TFColor B);
bool SameColor(TColor A, TColor B, bool TransparentsEqual);

// ---- colour text ----
// cfInt: the decimal RGB value; cfHex: "#RRGGBB"; cfByteList: "r,g,b"; then
// ",alpha" when WithAlpha and the colour is not opaque.
TByteString ColorToString(TColor Color, TStringColorFormat Format, bool WithAlpha);
// Reads any text ColorToString writes; never fails (see the .cpp for the forms).
TColor StringToColor(const TByteString& Text, TColor Default);
TColor StringToColor(const TByteString& Text);
TColor StringToColor(const UnicodeString& Text);

// ---- font parameters ----
void InitFontParams(TFontParams& Params, const UnicodeString& Name, float Size, TFontStyleSet Style,
                    TFColor Color, TFColor Background, bool TransparentBack);
TFontColors MakeFontColors(TFColor Color, TFColor Background, bool TransparentBack);
// Color on a contrasting background (255 where a channel is below 128, else 0), keyed out.
TFontColors TransparentFontColors(TFColor Color);
int32_t FontStyleToInt(TFontStyleSet Style);
TFontStyleSet IntToFontStyle(int32_t Value);
// Copies the parts named in Which that differ; true when one was copied.
bool AssignFontParams(TFontParams& Dst, const TFontParams& Src, TFontParamSet Which);
bool SameFontNameSizeStyle(const TFontParams& A, const TFontParams& B);
bool SameFontColors(const TFontColors& A, const TFontColors& B);
bool SameFontParamColors(const TFontParams& A, const TFontParams& B);
bool SameFontParams(const TFontParams& A, const TFontParams& B);
