/*
 * Converts colours between packed 32-bit values, three-byte records, red-low integers and text,
 * and blends, compares and inverts them channel by channel. The text reader and writer share one
 * set of forms, so ColorToString output can be fed back to StringToColor. The operations on
 * integer forms unpack to TFColor, do the work there and pack again. The font functions at the end
 * build, compare and selectively copy parameter records, with one comparison rule for colours on
 * which the others rest.
 */
#include "imaging/kxColorTypes.h"

#include <random>

#include "core/SysObj.h"
#include "core/kxByteStringLists.h"

namespace {

// Only the upper side is held: 300 becomes 255, while -20 keeps its low byte and becomes 236.
constexpr uint8_t ClampAlpha(int32_t A) { return A < 255 ? uint8_t(A) : uint8_t(255); }

// Per channel of two packed 32-bit colours: F(a, b) on each of the four bytes.
template <class F>
TColor PerChannel(TColor A, TColor B, F Fn) {
  // Each result is cut to its low byte before it is shifted into place, so one channel cannot
  // carry into the next.
  TColor R = 0;
  for (int Shift = 0; Shift < 32; Shift += 8)
    R |= TColor(uint8_t(Fn(int32_t((A >> Shift) & 255), int32_t((B >> Shift) & 255)))) << Shift;
  return R;
}

// The product is divided, not shifted, so negative steps round toward C1: from 10 to 9 at weight
// 128 the step is -128 / 256 = 0 and the result stays 10, where a shift would give 9.
int32_t BlendChannel(int32_t C1, int32_t C2, int32_t Weight) { return C1 + Weight * (C2 - C1) / 256; }

}  // namespace

// The initialiser follows the member order blue, green, red, the reverse of the parameters.
TFColor MakeRGB(uint8_t R, uint8_t G, uint8_t B) { return {B, G, R}; }

TColor MakeARGB(uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
  return TColor(A) << 24 | TColor(R) << 16 | TColor(G) << 8 | B;
}

TColor SetColorAlpha(TFColor Color, uint8_t Alpha) { return MakeARGB(Color.R, Color.G, Color.B, Alpha); }

TColor SetColorAlphaClamped(TFColor Color, int32_t Alpha) {
  return SetColorAlpha(Color, ClampAlpha(Alpha));
}

TFColor ExtractRGB(TColor Color) { return {uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16)}; }
TColor RemoveAlpha(TColor Color) { return Color & 0x00FFFFFFu; }

// Red 1, green 2, blue 3 gives 0x030201, or 197121. The result fits in 24 bits, so it is never
// negative.
int32_t ColorToRGBValue(TFColor Color) { return Color.R | Color.G << 8 | Color.B << 16; }
int32_t ColorAToRGBValue(TColor Color) { return ColorToRGBValue(ExtractRGB(Color)); }

// Bits above the low 24 are ignored, so a packed value with something in its top byte still
// converts.
TFColor RGBValueToColor(int32_t Value) {
  return {uint8_t(Value >> 16), uint8_t(Value >> 8), uint8_t(Value)};
}

TColor RGBValueToColorA(int32_t Value, uint8_t Alpha) { return SetColorAlpha(RGBValueToColor(Value), Alpha); }

TFColor RandomColor() {
  // The run-time generator of the calling thread, seeded once per thread.
  thread_local std::mt19937 Gen{std::random_device{}()};
  // Both bounds are inclusive, so 255 is never drawn. The separate statements below fix the order
  // in which the channels consume the generator.
  std::uniform_int_distribution<int> Below255(0, 254);
  TFColor C;
  C.B = uint8_t(Below255(Gen));
  C.G = uint8_t(Below255(Gen));
  C.R = uint8_t(Below255(Gen));
  return C;
}

TColor RandomColorA(uint8_t Alpha) { return SetColorAlpha(RandomColor(), Alpha); }

int32_t PixelFormatBits(kxColorTypes::TPixelFormat Format) {
  switch (Format) {
    case kxColorTypes::pf_8: return 8;
    case kxColorTypes::pf_24: return 24;
    case kxColorTypes::pf_32: return 32;
    case kxColorTypes::pf_15: return 15;
    case kxColorTypes::pf_16: return 16;
  }
  SYS_ASSERT(false, "Unsupported pixel format", "kxColorTypes", 310);
  return -1;
}

kxColorTypes::TPixelFormat BitsToPixelFormat(int32_t Bits) {
  switch (Bits) {
    case 8: return kxColorTypes::pf_8;
    case 15: return kxColorTypes::pf_15;
    case 16: return kxColorTypes::pf_16;
    case 24: return kxColorTypes::pf_24;
    case 32: return kxColorTypes::pf_32;
  }
  SYS_ASSERT(false, "Unsupported pixel format", "kxColorTypes", 327);
  return kxColorTypes::pf_24;
}

// The operands are promoted to int, so a sum of up to 510 does not overflow. Halves round down:
// 255 and 254 give 254.
TFColor AverageColor(TFColor A, TFColor B) {
  return {uint8_t((A.B + B.B) >> 1), uint8_t((A.G + B.G) >> 1), uint8_t((A.R + B.R) >> 1)};
}

// Alpha is averaged like the colour channels and does not weight them.
TColor AverageColorA(TColor A, TColor B) {
  return PerChannel(A, B, [](int32_t X, int32_t Y) { return (X + Y) >> 1; });
}

// Weight 0 gives exactly C1 and 256 exactly C2, so a full blend needs 256, not 255.
TFColor BlendColor(TFColor C1, TFColor C2, int32_t Weight) {
  return {uint8_t(BlendChannel(C1.B, C2.B, Weight)), uint8_t(BlendChannel(C1.G, C2.G, Weight)),
          uint8_t(BlendChannel(C1.R, C2.R, Weight))};
}

TColor BlendColorA(TColor C1, TColor C2, int32_t Weight) {
  return PerChannel(C1, C2, [Weight](int32_t X, int32_t Y) { return BlendChannel(X, Y, Weight); });
}

int32_t AverageRGBValue(int32_t A, int32_t B) {
  return ColorToRGBValue(AverageColor(RGBValueToColor(A), RGBValueToColor(B)));
}

int32_t BlendRGBValue(int32_t A, int32_t B, int32_t Weight) {
  return ColorToRGBValue(BlendColor(RGBValueToColor(A), RGBValueToColor(B), Weight));
}

TFColor InvertColor(TFColor Color) {
  return {uint8_t(255 - Color.B), uint8_t(255 - Color.G), uint8_t(255 - Color.R)};
}

// For a byte, XOR with 255 equals 255 - c; the zero top byte of the mask leaves alpha as it was.
TColor InvertColorA(TColor Color) { return Color ^ 0x00FFFFFFu; }

TColor PremultiplyColor(TColor Color) {
  const uint32_t A = Color >> 24;
  if (A == 255) return Color;
  if (A == 0) return FColorATransparent;
  // Alpha is placed first because the loop visits only the three colour bytes. At alpha 128 a
  // channel of 100 becomes 100 * 128 / 255 = 50, truncated.
  TColor R = A << 24;
  for (int Shift = 0; Shift < 24; Shift += 8) R |= (((Color >> Shift) & 255) * A / 255) << Shift;
  return R;
}

void BlendPixelOverPremul(TFColorA& Dst, TColor Src) {
  const TFColorA S = ColorAOf(Src);
  if (S.A == 0) return;
  // An opaque source hides the destination, and a destination with alpha 0 has nothing to
  // contribute, so both cases are plain copies.
  if (S.A == 255 || Dst.A == 0) {
    Dst = S;
    return;
  }
  uint8_t* D = &Dst.B;
  const uint8_t* SC = &S.B;
  // The source is already scaled by its alpha and is added as it is. The sum fits a byte as long
  // as no source channel exceeds S.A: with S.A 128, D 200 and source 64 it is (200 * 127 >> 8) +
  // 64 = 163.
  for (int I = 0; I < 4; ++I) D[I] = uint8_t(((D[I] * (255 - S.A)) >> 8) + SC[I]);
}

bool SameRGB(TFColor A, TFColor B) { return A.B == B.B && A.G == B.G && A.R == B.R; }

bool SameColor(TColor A, TColor B, bool TransparentsEqual) {
  // With TransparentsEqual, 0x00FF0000 and 0x00000000 match, since colour under zero alpha is not
  // visible.
  return A == B || (TransparentsEqual && (A >> 24) == 0 && (B >> 24) == 0);
}

// ---- colour text ----

TByteString ColorToString(TColor Color, TStringColorFormat Format, bool WithAlpha) {
  const TFColor C = ExtractRGB(Color);
  TByteStringBuilder B;
  switch (Format) {
    case cfInt:
      B.InsertInteger(-1, ColorToRGBValue(C));
      break;
    case cfHex:
      B.AddByte('#');
      B.InsertHex(-1, C.R, 2);
      B.InsertHex(-1, C.G, 2);
      B.InsertHex(-1, C.B, 2);
      break;
    case cfByteList:
      B.InsertInteger(-1, C.R);
      B.AddByte(',');
      B.InsertInteger(-1, C.G);
      B.AddByte(',');
      B.InsertInteger(-1, C.B);
      break;
    default:
      SYS_ASSERT(false, "", "kxColorTypes", 420);
      break;
  }
  const uint32_t A = Color >> 24;
  // Alpha is written in decimal even after a hexadecimal colour: 0x80FF0000 as cfHex gives
  // "#FF0000,128".
  if (WithAlpha && A < 255) {
    B.AddByte(',');
    B.InsertInteger(-1, int32_t(A));
  }
  TByteString R;
  B.Finish(R);
  return R;
}

namespace {

// A colour number: "#" and hexadecimal digits, or a decimal number; Default
// when the field is missing, empty or not a number.
int32_t ColorNumber(const TCommaList& Fields, int32_t Index, int32_t Default) {
  int32_t Start, Len;
  if (!Fields.GetField(Index, Start, Len)) return Default;
  // The digits begin one past the "#", hence the shifted start and shortened length.
  if (Fields.Text.ByteAt(Start) == '#') return int32_t(Fields.Text.HexToIntDef(uint32_t(Default), Start + 1, Len - 1));
  return Fields.Text.ToIntDef(Default, Start, Len);
}

}  // namespace

// One or two fields: a colour number ("#RRGGBB" or a decimal RGB value) and an
// optional alpha number. Three or four fields: decimal red, green, blue and
// alpha, each taken as its low byte. Any other count gives Default.
TColor StringToColor(const TByteString& Text, TColor Default) {
  TCommaList F;
  F.Init(Text, ',');
  const int32_t N = F.Count();
  // Default answers only a wrong field count. A single field that is not a number falls back to 0
  // with alpha 255, which is opaque black.
  if (N == 0 || N > 4) return Default;
  if (N <= 2) {
    const uint32_t V = uint32_t(ColorNumber(F, 0, 0));
    const uint8_t A = ClampAlpha(ColorNumber(F, 1, 255));
    // Hexadecimal text has red in the high byte and a decimal number has it in the low byte, so
    // "#FF0000" and "255" both give opaque red.
    if (F.Text.ByteAt(0) == '#') return MakeARGB(uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V), A);
    return MakeARGB(uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), A);
  }
  // Alpha is not clamped here as it is above: "1,2,3,300" gets alpha 44, while "#010203,300" gets
  // 255.
  return MakeARGB(uint8_t(F.GetIntDef(0, 0)), uint8_t(F.GetIntDef(1, 0)), uint8_t(F.GetIntDef(2, 0)),
                  uint8_t(F.GetIntDef(3, 255)));
}

TColor StringToColor(const TByteString& Text) { return StringToColor(Text, FColorATransparent); }

TColor StringToColor(const UnicodeString& Text) {
  return StringToColor(TByteString::FromUnicode(Text), FColorATransparent);
}

// ---- font parameters ----

void InitFontParams(TFontParams& Params, const UnicodeString& Name, float Size, TFontStyleSet Style,
                    TFColor Color, TFColor Background, bool TransparentBack) {
  Params.Name = Name;
  Params.Size = Size;
  Params.Style = Style;
  Params.Colors = MakeFontColors(Color, Background, TransparentBack);
}

TFontColors MakeFontColors(TFColor Color, TFColor Background, bool TransparentBack) {
  return {Color, Background, TransparentBack};
}

TFontColors TransparentFontColors(TFColor Color) {
  auto Contrast = [](uint8_t C) { return C < 128 ? uint8_t(255) : uint8_t(0); };
  // Each background channel differs from the text's by at least 128 (127 pairs with 255, 128 with
  // 0), so the key colour never equals the text colour.
  return {Color, {Contrast(Color.B), Contrast(Color.G), Contrast(Color.R)}, true};
}

// The mask keeps the four declared styles; IntToFontStyle applies the same one, so stray bits in a
// stored number are dropped.
int32_t FontStyleToInt(TFontStyleSet Style) { return Style.Bits() & 15; }
TFontStyleSet IntToFontStyle(int32_t Value) { return TFontStyleSet::FromBits(uint8_t(Value & 15)); }

bool AssignFontParams(TFontParams& Dst, const TFontParams& Src, TFontParamSet Which) {
  bool Changed = false;
  if (Which.Contains(fp_Name) && Dst.Name != Src.Name) {
    Dst.Name = Src.Name;
    Changed = true;
  }
  if (Which.Contains(fp_Size) && !(Dst.Size == Src.Size)) {
    Dst.Size = Src.Size;
    Changed = true;
  }
  if (Which.Contains(fp_Style) && Dst.Style.Bits() != Src.Style.Bits()) {
    Dst.Style = Src.Style;
    Changed = true;
  }
  // Two transparent-backed colour sets that differ only in Background count as equal, so Dst then
  // keeps its own background and no change is reported.
  if (Which.Contains(fp_Color) && !SameFontColors(Dst.Colors, Src.Colors)) {
    Dst.Colors = Src.Colors;
    Changed = true;
  }
  return Changed;
}

bool SameFontNameSizeStyle(const TFontParams& A, const TFontParams& B) {
  return A.Name == B.Name && A.Size == B.Size && A.Style.Bits() == B.Style.Bits();
}

bool SameFontColors(const TFontColors& A, const TFontColors& B) {
  // The transparency flags must agree first, because the line below lets A's flag decide for both
  // whether the backgrounds matter.
  if (A.TransparentBack != B.TransparentBack || !SameRGB(A.Color, B.Color)) return false;
  return A.TransparentBack || SameRGB(A.Background, B.Background);
}

bool SameFontParamColors(const TFontParams& A, const TFontParams& B) {
  return SameFontColors(A.Colors, B.Colors);
}

bool SameFontParams(const TFontParams& A, const TFontParams& B) {
  return SameFontNameSizeStyle(A, B) && SameFontParamColors(A, B);
}
