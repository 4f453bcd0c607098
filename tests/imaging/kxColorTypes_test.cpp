/*
 * Checks colour text parsing and formatting, channel arithmetic, pixel-format lookups and
 * font-parameter comparison, mostly against literal results. Parsing and formatting are also run
 * against each other on seeded random colours. The two pixel blends are compared with ModelOver
 * and ModelOverPremul, which redo the arithmetic in floating point, so rounding must match
 * exactly. Tests with unsupported values create the assertion guard and output capture before the
 * call that trips the assertion.
 */
#include "imaging/kxColorTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "tests/imaging/ImagingTestSupport.h"

namespace {

TByteString BS(const char* S) { return TByteString::FromString(S); }
std::string Str(const TByteString& S) { return S.ToAnsi(); }

TEST(ColorText, StringToColorForms) {
  constexpr TColor Def = 0x12345678;
  struct Case {
    const char* Text;
    TColor Want;
  } Cases[] = {
      {"#FF0000", 0xFFFF0000},  {"255,0,0", 0xFFFF0000},     {"255", 0xFFFF0000},
      {"16711680", 0xFF0000FF}, {"#FF0000,128", 0x80FF0000}, {"255,0,0,128", 0x80FF0000},
      {"#FF0000,#80", 0x80FF0000}, {"#FF0000,300", 0xFFFF0000}, {"#FF0000,#", 0x00FF0000},
      {"#FF0000,x", 0xFFFF0000}, {",300", 0xFF000000},        {",#", 0x00000000},
      {"1,2", 0x02010000},      {"300,0,0", 0xFF2C0000},      {" #FF0000", 0xFF000000},
      {"#", 0xFF000000},        {"#xyz", 0xFF000000},         {"#AABBCCDD", 0xFFBBCCDD},
      {"", Def},                {"1,2,3,4,5", Def},           {",,,,", Def},
      {"1,2,3", 0xFF010203},    {"-1,0,0,-1", 0xFFFF0000},    {"#ff8000", 0xFFFF8000},
  };
  // The field count picks the form: one is a colour, two a colour and alpha, three or four are
  // channels with alpha last; empty text or five fields give Def. A plain number keeps red in its
  // low byte, so 16711680 (0xFF0000) is blue while "#FF0000" is red. A channel of 300 wraps to
  // 0x2C, but an alpha of 300 ends at 255.
  for (const Case& C : Cases)
    EXPECT_EQ(StringToColor(BS(C.Text), Def), C.Want) << '"' << C.Text << '"';
  EXPECT_EQ(StringToColor(u"#00FF00"), 0xFF00FF00u);
  EXPECT_EQ(StringToColor(BS("")), FColorATransparent);
  // Separators far into the text and more of them than the short form of a
  // comma list holds: the fields and their count stay right.
  const std::string Blanks(70, ' ');
  // Blanks before decimal digits are skipped, whereas a space before '#' in the table above gives
  // opaque black.
  EXPECT_EQ(StringToColor(BS((Blanks + "1," + Blanks + "2," + Blanks + "3").c_str()), Def), 0xFF010203u);
  EXPECT_EQ(StringToColor(BS((Blanks + "255," + Blanks + "128").c_str()), Def), 0x80FF0000u);
  EXPECT_EQ(StringToColor(BS((Blanks + "1,2,3,4,5,6,7,8,9,10").c_str()), Def), Def);
}

TEST(ColorText, ColorToStringForms) {
  EXPECT_EQ(Str(ColorToString(0x80FF8000, cfHex, true)), "#FF8000,128");
  EXPECT_EQ(Str(ColorToString(0x80FF8000, cfHex, false)), "#FF8000");
  EXPECT_EQ(Str(ColorToString(0xFFFF8000, cfHex, true)), "#FF8000");
  EXPECT_EQ(Str(ColorToString(0xFFFF0000, cfInt, true)), "255");
  EXPECT_EQ(Str(ColorToString(0xFF0000FF, cfInt, false)), "16711680");
  EXPECT_EQ(Str(ColorToString(0x00FF8000, cfByteList, true)), "255,128,0,0");
  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  // An unknown format loses only the colour part; the alpha suffix is still appended.
  EXPECT_EQ(Str(ColorToString(0x80FF8000, TStringColorFormat(7), true)), ",128");
  EXPECT_TRUE(kxtest::HasAssertion(Out, "", "kxColorTypes", 420));
}

TEST(ColorText, RandomColoursReadBackInEveryForm) {
  std::mt19937 Gen(1234);
  for (int I = 0; I < 2000; ++I) {
    const TColor C = Gen();
    for (TStringColorFormat F : {cfInt, cfHex, cfByteList}) {
      EXPECT_EQ(StringToColor(ColorToString(C, F, true), 0), C) << std::hex << C << ' ' << int(F);
      // Text without alpha reads back opaque. The default of 0 cannot hide a failed parse here,
      // because the expected value has its alpha bits set.
      EXPECT_EQ(StringToColor(ColorToString(C, F, false), 0), C | 0xFF000000u);
    }
  }
}

TEST(ColorArithmetic, PremultiplyAndBlendColor) {
  EXPECT_EQ(PremultiplyColor(0x80FFFFFF), 0x80808080u);
  EXPECT_EQ(PremultiplyColor(0x00FFFFFF), 0u);
  EXPECT_EQ(PremultiplyColor(0xFF123456), 0xFF123456u);
  EXPECT_EQ(PremultiplyColor(0x80C86432), 0x80643219u);  // 200, 100, 50 div 255
  // The half step is dropped in both directions, so the first colour's value stays: 10 towards 9
  // is 10, and 9 towards 10 is 9.
  EXPECT_EQ(BlendColor(MakeRGB(10, 10, 10), MakeRGB(9, 9, 9), 128).R, 10);
  EXPECT_EQ(BlendColor(MakeRGB(9, 9, 9), MakeRGB(10, 10, 10), 128).R, 9);
  EXPECT_EQ(BlendColorA(0x00000000, 0xFFFFFFFF, 256), 0xFFFFFFFFu);
  EXPECT_EQ(BlendColorA(0x10203040, 0xFFFFFFFF, 0), 0x10203040u);
  EXPECT_EQ(BlendRGBValue(0x0000FF, 0xFF0000, 128), 0x7F0080);
  EXPECT_EQ(AverageColorA(0xFF000000, 0x01FFFFFF), 0x807F7F7Fu);
  EXPECT_EQ(AverageRGBValue(0x0000FF, 0x000001), 0x000080);
  EXPECT_EQ(InvertColorA(0x80102030), 0x80EFDFCFu);
  EXPECT_EQ(SetColorAlphaClamped(MakeRGB(1, 2, 3), 300), 0xFF010203u);
  EXPECT_EQ(SetColorAlphaClamped(MakeRGB(1, 2, 3), -1), 0xFF010203u);  // no lower clamp: the low byte
  EXPECT_EQ(SetColorAlphaClamped(MakeRGB(1, 2, 3), -256), 0x00010203u);
  EXPECT_EQ(ColorAToRGBValue(0xFF112233), 0x332211);
  EXPECT_EQ(RGBValueToColorA(0x332211, 7), 0x07112233u);
  EXPECT_TRUE(SameColor(0x00123456, 0, true));
  EXPECT_FALSE(SameColor(0x00123456, 0, false));
  for (int I = 0; I < 100; ++I) {
    const TFColor C = RandomColor();
    EXPECT_TRUE(C.R < 255 && C.G < 255 && C.B < 255);
  }
}

// The straight-alpha composite written with floating-point floors instead of shifts.
TFColorA ModelOver(TFColorA D, TFColorA S) {
  if (S.A == 0) return D;
  // Returning S for an empty destination also keeps OutA at 2 or more below, so the reciprocal
  // never divides by zero.
  if (S.A == 255 || D.A == 0) return S;
  const uint8_t* SC = &S.B;
  uint8_t* DC = &D.B;
  if (D.A == 255) {
    for (int I = 0; I < 3; ++I) DC[I] = uint8_t(int(DC[I]) + int(std::floor(S.A * (SC[I] - DC[I]) / 256.0)));
    return D;
  }
  // OutA can reach 256: with both alphas at 254 it is 508 - floor(64516 / 256) = 508 - 252. Hence
  // the clamp before it is stored, as a plain cast would turn 256 into 0.
  const int OutA = D.A + S.A - int(std::floor(S.A * D.A / 256.0));
  const double K = std::floor(65536.0 / OutA);
  for (int I = 0; I < 3; ++I) {
    // The weight is the destination's old alpha, so D.A may be overwritten only after the loop.
    const double DW = double(DC[I]) * D.A;
    const double V = DW + (SC[I] - std::floor(DW / 256.0)) * S.A;
    DC[I] = uint8_t(int64_t(std::floor(V * K / 65536.0)));
  }
  D.A = uint8_t(OutA >= 256 ? 255 : OutA);
  return D;
}

TFColorA ModelOverPremul(TFColorA D, TFColorA S) {
  if (S.A == 0) return D;
  if (S.A == 255 || D.A == 0) return S;
  uint8_t* DC = &D.B;
  const uint8_t* SC = &S.B;
  // Four steps from B take in alpha as well. The cast keeps the low byte: a destination of 255
  // under source alpha 1 and channel 255 gives 253 + 255 = 508, stored as 252.
  for (int I = 0; I < 4; ++I) DC[I] = uint8_t(int(std::floor(DC[I] * (255 - S.A) / 256.0)) + SC[I]);
  return D;
}

TEST(ColorArithmetic, BlendPixelsMatchTheModelForEveryAlphaPair) {
  // Pairs of source and destination values; their differences have both signs, so rounding of
  // negative products is exercised too.
  const uint8_t Channels[][2] = {{0, 1}, {1, 0}, {255, 0}, {0, 255}, {200, 37}, {128, 128}};
  for (int SA = 0; SA < 256; ++SA)
    for (int DA = 0; DA < 256; ++DA)
      for (const auto& C : Channels) {
        const TFColorA D{C[1], uint8_t(C[1] / 2), C[1], uint8_t(DA)};
        const TFColorA S{C[0], 77, uint8_t(255 - C[0]), uint8_t(SA)};
        TFColorA Got = D;
        BlendPixelOver(Got, ColorOf(S));
        ASSERT_EQ(ColorOf(Got), ColorOf(ModelOver(D, S))) << SA << ' ' << DA;
        Got = D;
        BlendPixelOverPremul(Got, ColorOf(S));
        ASSERT_EQ(ColorOf(Got), ColorOf(ModelOverPremul(D, S))) << SA << ' ' << DA;
      }
  // Onto an opaque destination a half-transparent 0 over 1 floors to 0.
  TFColorA D{1, 1, 1, 255};
  BlendPixelOver(D, 0x80000000);
  EXPECT_EQ(D.B, 0);
}

TEST(ColorArithmetic, PixelFormatBitsAndDepths) {
  EXPECT_EQ(PixelFormatBits(kxColorTypes::pf_15), 15);
  EXPECT_EQ(BitsToPixelFormat(32), kxColorTypes::pf_32);
  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  EXPECT_EQ(PixelFormatBits(kxColorTypes::TPixelFormat(9)), -1);
  EXPECT_EQ(BitsToPixelFormat(12), kxColorTypes::pf_24);
  // One assertion for each unsupported value; the valid lookups above ran before counting began.
  EXPECT_EQ(Expect.Count(), 2);
  EXPECT_NE(Out.Text().find("Assertion: Unsupported pixel format at kxColorTypes"), std::string::npos);
}

TEST(FontParams, ComparisonsAndAssignment) {
  const TFontColors A = MakeFontColors(MakeRGB(1, 2, 3), MakeRGB(9, 9, 9), true);
  TFontColors B = A;
  B.Background = MakeRGB(0, 0, 0);
  EXPECT_TRUE(SameFontColors(A, B));  // a keyed-out background is ignored
  TFontColors A2 = A, B2 = B;
  A2.TransparentBack = B2.TransparentBack = false;
  EXPECT_FALSE(SameFontColors(A2, B2));

  const TFontColors T = TransparentFontColors(MakeRGB(200, 10, 128));
  EXPECT_TRUE(T.TransparentBack);
  // Each background channel lands on the extreme farther from the text colour: 200 and 128 give 0,
  // 10 gives 255.
  EXPECT_EQ(T.Background.R, 0);
  EXPECT_EQ(T.Background.G, 255);
  EXPECT_EQ(T.Background.B, 0);

  EXPECT_EQ(FontStyleToInt({fs_Bold, fs_StrikeOut}), 9);
  // 0x12 is 0x10 + 0x02; the bit that matches no style is dropped.
  EXPECT_TRUE(IntToFontStyle(0x12) == TFontStyleSet{fs_Italic});

  TFontParams P, Q;
  InitFontParams(P, u"Sans", 12.0f, {fs_Bold}, MakeRGB(1, 2, 3), MakeRGB(4, 5, 6), false);
  InitFontParams(Q, u"Serif", NAN, {}, MakeRGB(1, 2, 3), MakeRGB(4, 5, 6), false);
  EXPECT_FALSE(SameFontNameSizeStyle(Q, Q));  // a NaN size never equals
  // The result tells whether a listed field changed. Name and style differ here, while the size is
  // not listed and stays NaN. The next call finds colour and name already equal, so these calls
  // depend on their order.
  EXPECT_TRUE(AssignFontParams(Q, P, {fp_Name, fp_Style}));
  EXPECT_EQ(Q.Name, u"Sans");
  EXPECT_TRUE(std::isnan(Q.Size));
  EXPECT_FALSE(AssignFontParams(Q, P, {fp_Color, fp_Name}));
  EXPECT_TRUE(AssignFontParams(Q, P, {fp_Size}));
  EXPECT_TRUE(SameFontParams(P, Q));
}

}  // namespace
