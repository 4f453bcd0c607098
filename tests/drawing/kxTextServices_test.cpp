#include "drawing/kxTextServices.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "tests/TestSupport.h"

namespace {

// Font services that render a fixed 10 x 10 image: white and transparent
// except one black, opaque pixel at (3, 2); they record what they were asked.
class TFakeFontUtils : public TFontUtils {
  KX_CLASS(TFakeFontUtils, TFontUtils)
 public:
  void GetFontSize(TFontSize& Size, const TFontParams&) override {
    for (int I = 0; I < 6; ++I) Size.Metrics[I] = 10 + I;
  }
  void GetUnderline(const TFontParams&, int32_t& Position, int32_t& Thickness) override {
    Position = -1;
    Thickness = 1;
  }
  int32_t MeasureText(const TFontParams&, const UnicodeString& Text, int32_t Start, int32_t Count,
                      int32_t& LeftOverhang, int32_t& RightOverhang) override {
    Measured.push_back({Start, Count});
    LeftOverhang = 5;
    RightOverhang = 6;
    return 30 + int32_t(Text.size());
  }
  TImage* RenderText(const TFontParams& Font, const UnicodeString&, int32_t Start, int32_t Count,
                     TPoint& Offset) override {
    ++Renders;
    LastFont = Font;
    Rendered = {Start, Count};
    Offset = {7, -2};
    TDirectBitmap* B = New<TDirectBitmap>(10, 10, pfA8R8G8B8);
    for (TFColorALine& Row : B->Pixels32)
      for (TFColorA& P : Row) P = {255, 255, 255, 0};
    B->Pixels32[2][3] = {0, 0, 0, 255};
    return ImageFromBitmapFunc(B, true, u"");
  }

  int32_t Renders = 0;
  TFontParams LastFont;
  std::array<int32_t, 2> Rendered{};
  std::vector<std::array<int32_t, 2>> Measured;
};

TDirectBitmap* ShadowBitmap(const TTextShadow& S) {
  return S.Image ? GetImageDirectBitmap(S.Image) : nullptr;
}

TEST(TextServices, BaseDefaultFontAndTextWidth) {
  TRef<TFakeFontUtils> U = MakeRef<TFakeFontUtils>();
  TFontParams F;
  U->GetDefaultFont(F);
  EXPECT_EQ(F.Name, u"Arial");
  EXPECT_EQ(F.Size, 9.0f);
  EXPECT_TRUE(F.Style.Empty());
  EXPECT_EQ(F.Colors.Color, MakeRGB(0, 0, 0));
  EXPECT_EQ(F.Colors.Background, MakeRGB(255, 255, 255));
  EXPECT_TRUE(F.Colors.TransparentBack);
  // TextWidth is MeasureText of the same run with the overhangs dropped.
  EXPECT_EQ(U->TextWidth(F, u"abcd", 2, 3), 34);
  ASSERT_EQ(U->Measured.size(), 1u);
  EXPECT_EQ(U->Measured[0], (std::array<int32_t, 2>{2, 3}));
}

TEST(TextServices, NothingWithoutServicesOrText) {
  TFontParams F;
  {
    THookGuard<TFontUtils*> None(FontUtils, nullptr);
    TPoint Offset{9, 9};
    EXPECT_EQ(RenderFontText(F, u"abc", 1, 3, Offset), nullptr);
    EXPECT_EQ(Offset.X, 0);
    EXPECT_EQ(Offset.Y, 0);
    TTextShadow S;
    S.Init(F);
    S.SetText(u"abc");
    EXPECT_EQ(S.Image, nullptr);
    EXPECT_EQ(S.Width, 0);
    for (int32_t M : S.FontSize.Metrics) EXPECT_EQ(M, 0);
  }
  TRef<TFakeFontUtils> U = MakeRef<TFakeFontUtils>();
  THookGuard<TFontUtils*> Fake(FontUtils, U.Get());
  TTextShadow S;
  S.Init(F);
  S.SetText(u"");
  EXPECT_EQ(S.Image, nullptr);
  EXPECT_EQ(S.Width, 0);
  EXPECT_EQ(U->Renders, 0);
}

// One opaque pixel, blurred twice: (a + b) shr 1 left to right along rows,
// then each row from its upper neighbour, bottom to top.
constexpr uint8_t Spread[3][3] = {{15, 31, 15}, {31, 63, 31}, {15, 31, 15}};

TEST(TextServices, ShadowOfARenderedText) {
  TRef<TFakeFontUtils> U = MakeRef<TFakeFontUtils>();
  THookGuard<TFontUtils*> Fake(FontUtils, U.Get());
  TFontParams F;
  InitFontParams(F, u"Helvetica", 12, TFontStyleSet{fs_Bold}, MakeRGB(10, 20, 30), MakeRGB(40, 50, 60), false);
  TTextShadow S;
  S.ShadowColour = MakeRGB(200, 100, 50);
  S.Init(F);
  EXPECT_EQ(S.FontSize.Metrics[2], 12);
  S.SetText(u"Shadow");
  // The text rendered black on white, from character 1 over its length.
  EXPECT_EQ(U->LastFont.Colors.Color, MakeRGB(0, 0, 0));
  EXPECT_EQ(U->LastFont.Colors.Background, MakeRGB(255, 255, 255));
  EXPECT_EQ(U->LastFont.Name, u"Helvetica");
  EXPECT_EQ(U->Rendered, (std::array<int32_t, 2>{1, 6}));
  EXPECT_EQ(S.Width, 36);
  // The render's offset (7, -2) moved by (-3, -5).
  EXPECT_EQ(S.Offset.X, 4);
  EXPECT_EQ(S.Offset.Y, -7);
  TDirectBitmap* B = ShadowBitmap(S);
  ASSERT_NE(B, nullptr);
  ASSERT_EQ(B->GetWidth(), 18);
  ASSERT_EQ(B->GetHeight(), 18);
  // The pixel, 4 pixels into the margin at (7, 6), spread over x 5..7, y 6..8;
  // every colour byte is the shadow colour, the alpha the text's shape.
  for (int32_t Y = 0; Y < 18; ++Y)
    for (int32_t X = 0; X < 18; ++X) {
      const TFColorA P = B->Pixels32[size_t(Y)][size_t(X)];
      const bool In = X >= 5 && X <= 7 && Y >= 6 && Y <= 8;
      const uint8_t Want = In ? Spread[Y - 6][X - 5] : 0;
      EXPECT_EQ(P.A, Want) << X << "," << Y;
      EXPECT_EQ((TFColor{P.B, P.G, P.R}), S.ShadowColour) << X << "," << Y;
    }

  // Unchanged values do not render again; changed ones do.
  S.SetText(u"Shadow");
  S.SetStrong(false);
  S.SetColour(MakeRGB(200, 100, 50));
  EXPECT_EQ(U->Renders, 1);
  S.SetColour(MakeRGB(1, 2, 3));
  EXPECT_EQ(U->Renders, 2);
  EXPECT_EQ(ShadowBitmap(S)->Pixels32[7][6].R, 1);

  // Strong: four passes, moved a further (+1, -1).
  S.SetStrong(true);
  EXPECT_EQ(U->Renders, 3);
  EXPECT_EQ(S.Offset.X, 5);
  EXPECT_EQ(S.Offset.Y, -8);
  B = ShadowBitmap(S);
  ASSERT_NE(B, nullptr);
  EXPECT_LT(B->Pixels32[7][6].A, 63);
  EXPECT_GT(B->Pixels32[8][4].A, 0);  // reached past the two-pass block
  // Centred in R: offset + R's corner + half the room left by the width and
  // the line height (third metric), divided toward zero.
  const TPoint P = S.Position({10, 20, 110, 61});
  EXPECT_EQ(P.X, 5 + 10 + (100 - 36) / 2);
  EXPECT_EQ(P.Y, -8 + 20 + (41 - 12) / 2);

  S.Clear();
  EXPECT_EQ(S.Image, nullptr);
  EXPECT_TRUE(S.Text.empty());
  for (int32_t M : S.FontSize.Metrics) EXPECT_EQ(M, 0);
}

TEST(TextServices, BlurPassAveragesRightThenUpper) {
  TRef<TDirectBitmap> B = MakeRef<TDirectBitmap>(3, 3, pfA8R8G8B8);
  // Rows of one value per pixel, all four bytes alike.
  const uint8_t In[3][3] = {{100, 0, 7}, {0, 200, 50}, {9, 0, 255}};
  for (int Y = 0; Y < 3; ++Y)
    for (int X = 0; X < 3; ++X) {
      const uint8_t V = In[Y][X];
      B->Pixels32[size_t(Y)][size_t(X)] = {V, V, V, V};
    }
  BlurShadowBitmap(B.Get());
  // Rows: (100+0)>>1, (0+7)>>1, 7 | 100, 125, 50 | 4, 127, 255; then row 2
  // from row 1, row 1 from row 0, each upper row as the row pass left it.
  const uint8_t Want[3][3] = {{50, 3, 7}, {75, 64, 28}, {52, 126, 152}};
  for (int Y = 0; Y < 3; ++Y)
    for (int X = 0; X < 3; ++X) {
      const TFColorA P = B->Pixels32[size_t(Y)][size_t(X)];
      EXPECT_EQ(P.B, Want[Y][X]) << X << "," << Y;
      EXPECT_EQ(P.A, Want[Y][X]) << X << "," << Y;
    }
}

TEST(TextServices, FinalisationFreesTheInstance) {
  THookGuard<TFontUtils*> Keep(FontUtils);
  const int32_t Before = LiveInstanceCount();
  FontUtils = New<TFakeFontUtils>();
  EXPECT_EQ(LiveInstanceCount(), Before + 1);
  kxTextServices_Final();
  EXPECT_EQ(FontUtils.Get(), nullptr);
  EXPECT_EQ(LiveInstanceCount(), Before);
}

}  // namespace
