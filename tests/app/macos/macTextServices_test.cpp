// The font services on the pinned configuration (DejaVu Sans for "Helvetica",
// "Arial" and the system face). DejaVu Sans has 2048 units to the em; its
// ascender is 1901, descender -483, underline position -85 and thickness 90,
// so at s pixels ascent = 1901 s / 2048 (in 1/64 pixel, as FreeType rounds).

#include "app/macos/macTextServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/jdScreen.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "imaging/SysPixelFormat.h"
#include "tests/TestSupport.h"
#include "tests/platform/text/HbReference.h"
#include "tests/platform/text/SeededTexts.h"

namespace {

bool Scale2(double& X, double& Y) {
  X = Y = 2.0;
  return true;
}

TFontParams MakeFont(const UnicodeString& Name, float Size, TFontStyleSet Style = {},
                     TFColor Colour = MakeRGB(0, 0, 0), TFColor Back = MakeRGB(255, 255, 255),
                     bool Transparent = false) {
  TFontParams F;
  InitFontParams(F, Name, Size, Style, Colour, Back, Transparent);
  return F;
}

// The rows of a rendered image, top row first, through the bitmap's own rows.
struct TPixels {
  int32_t W = 0, H = 0;
  std::vector<TFColorA> Px;
  const TFColorA& At(int32_t X, int32_t Y) const { return Px[size_t(Y) * size_t(W) + size_t(X)]; }
};

TPixels Render(TFontUtils* U, const TFontParams& F, const UnicodeString& Text, int32_t Start = 1,
               int32_t Count = -1) {
  TPoint Offset{5, 5};
  TImage* I = U->RenderText(F, Text, Start, Count < 0 ? int32_t(Text.size()) : Count, Offset);
  TPixels R;
  EXPECT_NE(I, nullptr);
  if (!I) return R;
  EXPECT_EQ(Offset.X, 0);
  EXPECT_EQ(Offset.Y, 0);
  auto* B = dynamic_cast<TSysBitmap*>(I->GetBitmap());
  EXPECT_NE(B, nullptr);
  if (B) {
    R.W = B->GetWidth(), R.H = B->GetHeight();
    for (int32_t Y = 0; Y < R.H; ++Y) R.Px.insert(R.Px.end(), B->Pixels32(Y), B->Pixels32(Y) + R.W);
  }
  ReleaseImage(I);
  return R;
}

bool SamePixel(const TFColorA& P, TFColor C, uint8_t A) { return P.B == C.B && P.G == C.G && P.R == C.R && P.A == A; }

class MacTextServices : public ::testing::Test {
 protected:
  // The pixel converter the fills use is made on first use and kept: make it
  // before the tests count objects.
  static void SetUpTestSuite() { GetPixelConverter(pfA8R8G8B8, pfA8R8G8B8); }
  TRef<TMacFontUtils> U = MakeRef<TMacFontUtils>();
};

TEST_F(MacTextServices, FontsFromParameters) {
  {
    THookGuard<TFirstWindowScaleFunc> Scale(FirstWindowScaleFunc, Scale2);
    // "default" at size 0 on a scale-2 display: the system face at 24 pixels.
    const platform::Font System = CreateFontRef(MakeFont(u"default", 0));
    EXPECT_EQ(System.FamilyName(), platform::Font::SystemFontName(24));
    EXPECT_EQ(System.RequestedFamily(), platform::Font::SystemFontName(24));
    EXPECT_EQ(System.PixelSize(), 24);
    EXPECT_EQ(System.SizeText(), u"24");
    EXPECT_EQ(System.StyleText(), u"");
    // With a style bit, "Helvetica" in that style.
    const platform::Font Bold = CreateFontRef(MakeFont(u"default", 0, {fs_Bold}));
    EXPECT_EQ(Bold.RequestedFamily(), u"Helvetica");
    EXPECT_EQ(Bold.StyleText(), u"bold");
    EXPECT_TRUE(Bold.IsBold());
    EXPECT_EQ(Bold.PixelSize(), 24);
    EXPECT_EQ(CreateFontRef(MakeFont(u"", 6.75f)).SizeText(), u"13.5");
  }
  EXPECT_EQ(CreateFontRef(MakeFont(u"Arial", 13.5f)).SizeText(), u"13.5");
  EXPECT_EQ(CreateFontRef(MakeFont(u"Arial", 24)).SizeText(), u"24");
  EXPECT_EQ(CreateFontRef(MakeFont(u"No Such Face", 12)).FamilyName(), platform::Font::SystemFontName(12));

  struct Case {
    TFontStyleSet Style;
    const char16_t* Text;
  };
  const Case Styles[] = {{{}, u""},
                         {{fs_StrikeOut}, u"strikeout"},
                         {{fs_Italic, fs_StrikeOut}, u"italic strikeout"},
                         {{fs_StrikeOut, fs_Underline, fs_Italic, fs_Bold}, u"bold italic underline strikeout"}};
  for (const Case& C : Styles) EXPECT_EQ(FontStyleToText(C.Style), C.Text);
}

TEST_F(MacTextServices, MetricsRoundHalfToEven) {
  struct Case {
    float Size;
    int32_t Line, Descent, Third;
  };
  // 7 px: ascent 6.5 (to 6), descent 1.66; 21 px: ascent 19.5 (to 20);
  // 44.5 px: descent 10.5 (to 10), ascent 41.31.
  const Case Cases[] = {{7, 8, 2, 10}, {21, 25, 5, 30}, {44.5f, 51, 10, 61}, {24, 28, 6, 34}};
  for (const Case& C : Cases) {
    TFontSize S;
    for (int32_t I = 0; I < 6; ++I) S.Metrics[I] = -100 - I;
    U->GetFontSize(S, MakeFont(u"Helvetica", C.Size));
    EXPECT_EQ(S.Metrics[0], C.Line) << C.Size;
    EXPECT_EQ(S.Metrics[1], C.Descent) << C.Size;
    EXPECT_EQ(S.Metrics[2], C.Third) << C.Size;
    for (int32_t I = 3; I < 6; ++I) EXPECT_EQ(S.Metrics[I], -100 - I);
  }
  int32_t P = 0, T = 0;
  U->GetUnderline(MakeFont(u"Helvetica", 24), P, T);
  EXPECT_EQ(P, -1);
  EXPECT_EQ(T, 1);

  TFontParams D;
  U->GetDefaultFont(D);
  EXPECT_EQ(D.Name, u"default");
  EXPECT_EQ(D.Size, 12.0f);
  EXPECT_TRUE(D.Style.Empty());
  EXPECT_EQ(D.Colors.Color, MakeRGB(0, 0, 0));
  EXPECT_EQ(D.Colors.Background, MakeRGB(255, 255, 255));
  EXPECT_TRUE(D.Colors.TransparentBack);
}

TEST_F(MacTextServices, MeasureWidthsAndOverhangs) {
  // Widths: HarfBuzz's advance sums on the file itself, rounded.
  const std::u16string Texts[] = {u"Hello, world", u"AVAVA Ta", u"x\U0001F600y", u"\u05E9\u05DC\u05D5\u05DD",
                                  u"fi fl ffi", u"a\uE000b"};
  for (float Size : {9.0f, 12.0f, 13.5f, 32.0f})
    for (const std::u16string& T : Texts) {
      int32_t L = -1, R = -1;
      const int32_t W = U->MeasureText(MakeFont(u"Arial", Size), T, 1, int32_t(T.size()), L, R);
      EXPECT_EQ(W, int32_t(std::nearbyint(double(kxtest::HbAdvanceSum(kxtest::DejaVuSansFile, Size, T)) / 64)));
      EXPECT_EQ(U->TextWidth(MakeFont(u"Arial", Size), T, 1, int32_t(T.size())), W);
      EXPECT_GE(L, 0);
      EXPECT_GE(R, 0);
    }

  // Overhangs at 32 px (a design unit is 1/64 pixel): "j" reaches 37 units
  // left of its origin, "f" 39 units right of its advance, "_" only 20.
  struct Case {
    const char16_t* Text;
    int32_t Left, Right;
  };
  const Case Cases[] = {{u"", 0, 0},     {u"j", 1, 0},          {u"f", 0, 1},
                        {u"_", 0, 0},    {u"jf", 1, 1},         {u"j\uE000f", 0, 0},  // a missing glyph: none
                        {u"o", 0, 0},    {u"j\U0001F600", 1, 0}};
  for (const Case& C : Cases) {
    const std::u16string T = C.Text;
    int32_t L = -1, R = -1;
    const int32_t W = U->MeasureText(MakeFont(u"Arial", 32), T, 1, int32_t(T.size()), L, R);
    EXPECT_EQ(L, C.Left) << std::string(T.begin(), T.end());
    EXPECT_EQ(R, C.Right) << std::string(T.begin(), T.end());
    if (T.empty()) {
      EXPECT_EQ(W, 0);
    }
  }

  // Sub-ranges: 1-based, clamped to the text, never splitting a surrogate pair.
  const std::u16string Text = u"ab\U0001F600cd";
  struct Range {
    int32_t Start, Count;
    const char16_t* Sub;
  };
  const Range Ranges[] = {{1, 2, u"ab"},          {3, 2, u"\U0001F600"}, {4, 2, u"\U0001F600c"},
                          {3, 1, u"\U0001F600"},  {0, 2, u"ab"},         {-7, 3, u"ab\U0001F600"},
                          {5, 100, u"cd"},        {7, 1, u""},           {2, 0, u""},
                          {2, -4, u""}};
  for (const Range& R : Ranges) {
    EXPECT_EQ(FontSubText(Text, R.Start, R.Count), R.Sub) << R.Start << "," << R.Count;
    int32_t L, Rt;
    EXPECT_EQ(U->MeasureText(MakeFont(u"Arial", 12), Text, R.Start, R.Count, L, Rt),
              U->TextWidth(MakeFont(u"Arial", 12), R.Sub, 1, 100));
  }
}

// Prefix widths from one layout are TextWidth's, the clamp of the index and
// a boundary inside a surrogate pair (moved past the pair) included.
TEST_F(MacTextServices, PrefixWidthsAreThoseOfTextWidth) {
  for (float Size : {9.0f, 12.0f, 13.5f}) {
    const TFontParams F = MakeFont(u"Arial", Size);
    for (const std::u16string& T : kxtest::SeededShapingTexts()) {
      TRef<TTextPrefixWidths> W = TRef<TTextPrefixWidths>::Adopt(U->NewPrefixWidths(F, T));
      ASSERT_TRUE(W);
      const int32_t Len = int32_t(T.size());
      for (int32_t K = Len + 2; K >= -2; --K)
        EXPECT_EQ(W->Width(K), U->TextWidth(F, T, 1, K))
            << "size " << Size << ", line " << std::string(T.begin(), T.end()) << ", prefix " << K;
    }
  }
  // The pair's halves: the boundary between them measures the pair.
  const std::u16string Pair = u"a\U0001F600b";
  TRef<TTextPrefixWidths> W = TRef<TTextPrefixWidths>::Adopt(U->NewPrefixWidths(MakeFont(u"Arial", 12), Pair));
  EXPECT_EQ(W->Width(2), W->Width(3));
  EXPECT_GT(W->Width(2), W->Width(1));
}

TEST_F(MacTextServices, RenderSizeBaselineAndControlCharacters) {
  // 10 px: ascent 9.28, descent 2.36, so H = round(9.28 + 4.72) = 14 (the
  // rounded values would give 13).
  const TFontParams F = MakeFont(u"Arial", 10, {}, MakeRGB(0, 0, 0), MakeRGB(30, 60, 90));
  TPixels E = Render(U.Get(), F, u"");
  ASSERT_EQ(E.W, 1);
  ASSERT_EQ(E.H, 14);
  for (const TFColorA& P : E.Px) EXPECT_TRUE(SamePixel(P, MakeRGB(30, 60, 90), 255));
  TFontParams T = F;
  T.Colors.TransparentBack = true;
  E = Render(U.Get(), T, u"");
  for (const TFColorA& P : E.Px) EXPECT_TRUE(SamePixel(P, MakeRGB(30, 60, 90), 0));

  // Width: max(round(width), 1); "T" stands on the baseline, which lies
  // descent above the bottom; its bar is the top of the ink.
  const TFontParams Big = MakeFont(u"Arial", 40);
  int32_t L, R;
  const int32_t W = U->MeasureText(Big, u"T_T", 1, 3, L, R);
  const TPixels Img = Render(U.Get(), Big, u"T");
  const TPixels Line = Render(U.Get(), Big, u"T_T");
  EXPECT_EQ(Line.W, W);
  const platform::Font Font = CreateFontRef(Big);
  EXPECT_EQ(Img.H, int32_t(std::nearbyint(Font.Ascent() + 2 * Font.Descent())));
  const int32_t Baseline = int32_t(std::nearbyint(Img.H - Font.Descent()));
  int32_t Top = -1, Bottom = -1, Widest = -1, WidestInk = 0;
  for (int32_t Y = 0; Y < Img.H; ++Y) {
    int32_t Ink = 0;
    for (int32_t X = 0; X < Img.W; ++X) Ink += Img.At(X, Y).B < 128;
    if (Ink == 0) continue;
    if (Top < 0) Top = Y;
    Bottom = Y;
    if (Ink > WidestInk) Widest = Y, WidestInk = Ink;
  }
  EXPECT_EQ(Bottom, Baseline - 1);
  EXPECT_EQ(Widest, Top);
  EXPECT_LT(Top, Baseline - 20);
  // The underscore lies below the baseline.
  bool Below = false;
  for (int32_t Y = Baseline; Y < Line.H; ++Y)
    for (int32_t X = 0; X < Line.W; ++X) Below |= Line.At(X, Y).B < 128;
  EXPECT_TRUE(Below);

  // Characters below 32 and DEL are drawn as "?".
  const TPixels Question = Render(U.Get(), F, u"a?b");
  for (char16_t C : {u'\t', u'\n', u'\x01', u'\x1F', u'\x7F'}) {
    const TPixels P = Render(U.Get(), F, std::u16string(u"a") + C + u"b");
    EXPECT_EQ(P.W, Question.W) << int(C);
    EXPECT_TRUE(P.Px.size() == Question.Px.size() &&
                std::equal(P.Px.begin(), P.Px.end(), Question.Px.begin(),
                           [](const TFColorA& A, const TFColorA& B) { return A == B; }))
        << int(C);
  }
  // The text colour's bytes scaled by 1/256: white on black lands as 254.
  const TPixels White = Render(U.Get(), MakeFont(u"Arial", 40, {}, MakeRGB(255, 255, 255), MakeRGB(0, 0, 0)), u"I");
  uint8_t Max = 0;
  for (const TFColorA& P : White.Px) Max = std::max(Max, P.B);
  EXPECT_EQ(Max, 254);
  // The colour's first byte (blue) feeds each pixel's first byte.
  const TPixels Blue = Render(U.Get(), MakeFont(u"Arial", 40, {}, MakeRGB(0, 0, 255), MakeRGB(0, 0, 0)), u"I");
  bool Found = false;
  for (const TFColorA& P : Blue.Px) Found |= P.B == 254 && P.G == 0 && P.R == 0;
  EXPECT_TRUE(Found);
}

TEST_F(MacTextServices, BackgroundToTransparency) {
  struct Case {
    TFColor Back, Fore;
    TFColorA In, Out;
  };
  const TFColor Black = MakeRGB(0, 0, 0), White = MakeRGB(255, 255, 255), Grey = MakeRGB(128, 128, 128);
  // Pixels are B, G, R, A in memory.
  const Case Cases[] = {
      {White, Black, {255, 255, 255, 255}, {255, 255, 255, 0}},  // the background: colour kept
      {White, Black, {0, 0, 0, 255}, {0, 0, 0, 255}},            // the text colour: opaque
      // Alphas 127, 191, 55: 191; colours round((p - 255) * 255 / 191 + 255).
      {White, Black, {128, 64, 200, 255}, {85, 0, 182, 191}},
      // Alphas 100, 50, 0: 100; 50 * 255 / 100 = 127.5 goes to the even 128.
      {Black, White, {100, 50, 0, 255}, {255, 128, 0, 100}},
      {Black, White, {0, 0, 0, 255}, {0, 0, 0, 0}},
      {Black, White, {255, 255, 255, 255}, {255, 255, 255, 255}},
      // Above and below grey: alphas 145 (72 * 255 / 127), 0, 135 (68 * 255 / 128).
      {Grey, Black, {200, 128, 60, 255}, {255, 128, 8, 145}},
      // One step above grey: alpha 2, the colour 255.5 clamped to 255.
      {Grey, Black, {129, 128, 128, 255}, {255, 128, 128, 2}},
      {Grey, Black, {128, 128, 128, 255}, {128, 128, 128, 0}},
      // The fourth byte is taken as 255 whatever it holds.
      {Grey, Black, {0, 0, 0, 17}, {0, 0, 0, 255}},
  };
  for (const Case& C : Cases) {
    TFColorA P = C.In;
    TextPixelToAlpha(P, C.Back, C.Fore);
    EXPECT_EQ(P, C.Out) << int(C.In.B) << "," << int(C.In.G) << "," << int(C.In.R) << " -> " << int(P.B) << ","
                        << int(P.G) << "," << int(P.R) << "," << int(P.A);
  }
  EXPECT_EQ(TextChannelColour(10, 0, 0), 0);

  // A rendered text keyed out: background pixels transparent, full ink opaque,
  // nothing else outside 0..255.
  const TPixels P = Render(U.Get(), MakeFont(u"Arial", 30, {}, Black, White, true), u"Tx");
  int32_t Clear = 0, Solid = 0;
  for (const TFColorA& X : P.Px) {
    Clear += X.A == 0 && SamePixel(X, White, 0);
    Solid += SamePixel(X, Black, 255);
  }
  EXPECT_GT(Clear, 0);
  EXPECT_GT(Solid, 0);
}

TEST_F(MacTextServices, UnderlineFromTheDeviceSizeFont) {
  // A space has no ink, so only the underline shows. At 24 device pixels:
  // P = round(-0.996) = -1, T = round(1.05) = 1, descent 5.66 (d = 5), H = 34.
  const TFColor Red = MakeRGB(255, 0, 0), Back = MakeRGB(0, 255, 0);
  for (bool AtScale2 : {false, true}) {
    SCOPED_TRACE(AtScale2 ? "scale 2" : "scale 1");
    std::optional<THookGuard<TFirstWindowScaleFunc>> Scale;
    if (AtScale2) Scale.emplace(FirstWindowScaleFunc, Scale2);
    const TPixels Img = Render(U.Get(), MakeFont(u"Arial", AtScale2 ? 12 : 24, {fs_Underline}, Red, Back), u" ");
    ASSERT_EQ(Img.H, 34);
    ASSERT_EQ(Img.W, 8);  // 651 units at 24 px: 7.63
    const int32_t Top = 34 - 5 + 1;
    for (int32_t Y = 0; Y < Img.H; ++Y)
      for (int32_t X = 0; X < Img.W; ++X) {
        const bool Line = Y >= Top && Y < Top + 1 && X < Img.W - 1;  // the last column stays bare
        EXPECT_TRUE(SamePixel(Img.At(X, Y), Line ? Red : Back, 255)) << X << "," << Y;
      }
  }
}

TEST_F(MacTextServices, HostileRequests) {
  const float NaN = std::numeric_limits<float>::quiet_NaN(), Inf = std::numeric_limits<float>::infinity();
  const std::u16string Names[] = {u":", u"-", u"=", std::u16string(u"a\0b", 3), std::u16string(10000, u'x'),
                                  std::u16string(1, char16_t(0xDC00)), u"default", u"Arial:bold"};
  const TFontStyleSet StyleSets[] = {{}, {fs_Bold, fs_Italic, fs_Underline, fs_StrikeOut}};
  const float Sizes[] = {0, -1, NaN, Inf, -Inf, 1e9f, 1e-30f, 13.5f};
  const std::u16string Text = std::u16string(u"a") + char16_t(0xD800) + u"b" + char16_t(0xDFFF) + u"\U0001F600";
  for (const std::u16string& N : Names)
    for (TFontStyleSet S : StyleSets)
      for (float Size : Sizes) {
        SCOPED_TRACE(testing::Message() << "name length " << N.size() << ", size " << Size);
        const TFontParams F = MakeFont(N, Size, S);
        const platform::Font Font = CreateFontRef(F);
        ASSERT_TRUE(Font.IsValid());
        EXPECT_TRUE(std::isfinite(Font.Ascent()) && std::isfinite(Font.Descent()));
        EXPECT_LE(Font.PixelSize(), platform::MaxPixelSize);
        TFontSize M{};
        U->GetFontSize(M, F);
        EXPECT_GT(M.Metrics[0], 0);
        int32_t L = -1, R = -1;
        EXPECT_GE(U->MeasureText(F, Text, 1, int32_t(Text.size()), L, R), 0);
        EXPECT_EQ(L, 0);  // lone surrogates have no glyph
        EXPECT_EQ(R, 0);
        if (Size == 1e9f || Size == 13.5f) continue;  // one large render is enough
        const TPixels P = Render(U.Get(), F, Text);
        EXPECT_GE(P.W, 1);
        EXPECT_EQ(P.H, int32_t(std::nearbyint(Font.Ascent() + 2 * Font.Descent())));
      }
  // The clamp: a 1e9 size is drawn at 1000 pixels.
  EXPECT_EQ(CreateFontRef(MakeFont(u"Arial", 1e9f)).PixelSize(), 1000);
  EXPECT_EQ(CreateFontRef(MakeFont(u"Arial", NaN)).PixelSize(), 12);
  // Sizes that are not finite or not above 0 are the default size.
  for (float Bad : {-1.0f, NaN, Inf, -Inf}) EXPECT_EQ(CreateFontRef(MakeFont(u"Arial", Bad)).SizeText(), u"12");
}

}  // namespace
