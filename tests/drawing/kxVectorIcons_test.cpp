/*
 * Loads vector icons from ini text, renders them and checks layers, image sizes and pixels.
 * ParseText turns text into an ini tree, LoadVectorIcon fills a TVectorIcon from one object of
 * that tree, and RenderVectorIcon makes an image from it that the test must hand to ReleaseImage.
 * The fixture parses the built-in styles and loads one shared icon anew for each Render call,
 * while the loading tests bring their own ini text. Shapes are judged by alpha, against a sampled
 * triangle or at chosen pixels.
 */
#include "drawing/kxVectorIcons.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/kxLists.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "services/kxIni.h"
#include "services/kxStream.h"
#include "tests/TestSupport.h"

namespace {

TRef<TIniFile> ParseText(std::string_view Text) {
  TRef<TIniFile> F = MakeRef<TIniFile>();
  TRef<TStringStream> S = MakeRef<TStringStream>(std::string(Text));
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in a
  // function that returns one.
  EXPECT_TRUE(LoadIniFromStream(F.Get(), S.Get()));
  return F;
}

TIniList* BuiltInIcon(TIniFile* F, const UnicodeString& Name) {
  return TIniList::FindObject(TIniFile::FindSection(F, u"icons"), Name);
}

struct TPt {
  float X, Y;
};

// The share of pixel (X, Y) inside triangle T, from 8 x 8 samples.
int32_t Coverage(const std::array<TPt, 3>& T, int32_t X, int32_t Y) {
  const auto Side = [](TPt A, TPt B, float PX, float PY) { return (B.X - A.X) * (PY - A.Y) - (B.Y - A.Y) * (PX - A.X); };
  int32_t In = 0;
  for (int32_t SY = 0; SY < 8; ++SY)
    for (int32_t SX = 0; SX < 8; ++SX) {
      const float PX = float(X) + (float(SX) + 0.5f) / 8, PY = float(Y) + (float(SY) + 0.5f) / 8;
      const float D1 = Side(T[0], T[1], PX, PY), D2 = Side(T[1], T[2], PX, PY), D3 = Side(T[2], T[0], PX, PY);
      const bool Neg = D1 < 0 || D2 < 0 || D3 < 0, Pos = D1 > 0 || D2 > 0 || D3 > 0;
      // The signs tell on which side of each edge the sample lies. Only a mix of both is outside,
      // so either winding order works and a sample on an edge counts as inside.
      if (!(Neg && Pos)) ++In;
    }
  return In * 255 / 64;
}

std::vector<uint8_t> Alphas(TImage* I) {
  TBitmap* B = I->Store->GetLevelBitmap(0, pfA8R8G8B8, nullptr);
  std::vector<uint8_t> R;
  for (int32_t Y = 0; Y < B->GetHeight(); ++Y)
    for (int32_t X = 0; X < B->GetWidth(); ++X) {
      TFColorA P{};
      B->GetPixels32({&P, 1}, 0, X, Y, 1);
      R.push_back(P.A);
    }
  return R;
}

class VectorIcons : public ::testing::Test {
 protected:
  void SetUp() override {
    Styles = ParseText(DefaultStylesText);
    Icon = MakeRef<TVectorIcon>();
  }
  TImage* Render(const UnicodeString& Name, int32_t W, int32_t H, int32_t Angle, TColor Colour = 0xFF000000u) {
    EXPECT_TRUE(LoadVectorIcon(Icon.Get(), BuiltInIcon(Styles.Get(), Name)));
    return RenderVectorIcon(Icon.Get(), W, H, Colour, Angle);
  }
  TRef<TIniFile> Styles;
  TRef<TVectorIcon> Icon;
};

TEST_F(VectorIcons, ArrowInFourQuarterTurnsCoversItsTriangle) {
  struct TCase {
    int32_t Angle, W, H;
    std::array<TPt, 3> Triangle;
  };
  // W and H are the size expected back; the request stays 10 x 18. A clockwise quarter turn takes
  // (x, y) to (18 - y, x), so the tip (10, 9) lands on (9, 10) and the image becomes 18 x 10.
  const TCase Cases[] = {
      {0, 10, 18, {{{0, 0}, {10, 9}, {0, 18}}}},
      {90, 18, 10, {{{18, 0}, {9, 10}, {0, 0}}}},    // points down
      {180, 10, 18, {{{10, 18}, {0, 9}, {10, 0}}}},  // points left
      {270, 18, 10, {{{0, 10}, {9, 0}, {18, 10}}}},  // points up
  };
  for (const TCase& C : Cases) {
    TImage* I = Render(u"Arrow", 10, 18, C.Angle);
    ASSERT_NE(I, nullptr);
    TBitmap* B = I->GetBitmap();
    ASSERT_EQ(B->GetWidth(), C.W) << C.Angle;
    ASSERT_EQ(B->GetHeight(), C.H) << C.Angle;
    const std::vector<uint8_t> A = Alphas(I);
    for (int32_t Y = 0; Y < C.H; ++Y)
      for (int32_t X = 0; X < C.W; ++X)
        EXPECT_LE(std::abs(int32_t(A[size_t(Y * C.W + X)]) - Coverage(C.Triangle, X, Y)), 40)
            << "angle " << C.Angle << " pixel " << X << "," << Y;
    ReleaseImage(I);
  }
}

// Angles are taken modulo 360 first, so even those below -360 turn.
TEST_F(VectorIcons, AnglesOutsideOneTurnEqualTheirRemainder) {
  struct TCase {
    int32_t Angle, Same;
  };
  // A negative remainder is raised by 360, then the angle drops to the quarter turn at or below
  // it: -450 leaves -90 and so 270, -45 becomes 315 and so 270, 45 becomes 0.
  for (const TCase& C : {TCase{-90, 270}, {450, 90}, {-450, 270}, {-720, 0}, {-810, 270}, {45, 0}, {-45, 270},
                         {INT32_MIN, 180 /* remainder -128: 232 */}, {INT32_MAX, 90 /* remainder 127 */}}) {
    const int32_t Want = C.Same;
    TImage* A = Render(u"Arrow", 10, 18, C.Angle);
    TImage* B = Render(u"Arrow", 10, 18, Want);
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(A->GetBitmap()->GetWidth(), B->GetBitmap()->GetWidth()) << C.Angle;
    EXPECT_EQ(Alphas(A), Alphas(B)) << C.Angle;
    ReleaseImage(A);
    ReleaseImage(B);
  }
}

TEST_F(VectorIcons, FitsUniformlyAndCentresInWholePixels) {
  // The smaller ratio, 20/13 against 30/13, sets the scale, so the image is 20 x 20 and not the 20
  // x 30 asked for. Pixels 5 and 10 lie wholly within 4.6..15.4, pixels 3 and 16 wholly outside.
  TImage* I = Render(u"CheckNet", 20, 30, 0);  // 13 x 13 at 20/13: the square 3..10 becomes 4.6..15.4
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(I->GetBitmap()->GetWidth(), 20);
  EXPECT_EQ(I->GetBitmap()->GetHeight(), 20);
  const std::vector<uint8_t> A = Alphas(I);
  EXPECT_EQ(A[size_t(10 * 20 + 10)], 255);
  EXPECT_EQ(A[size_t(5 * 20 + 5)], 255);
  EXPECT_EQ(A[size_t(3 * 20 + 3)], 0);
  EXPECT_EQ(A[size_t(16 * 20 + 16)], 0);
  ReleaseImage(I);
  // Every built-in icon renders, at 1 x 1 too.
  for (const char16_t* Name : {u"Arrow", u"CheckBox", u"Check", u"CheckNet", u"CheckOpt", u"DropDownSep", u"DropDown"})
    for (int32_t Side : {13, 1}) {
      TImage* J = Render(Name, Side, Side, 0);
      EXPECT_NE(J, nullptr);
      ReleaseImage(J);
    }
}

TEST(VectorIconLoading, BadLayerIsDroppedOthersKeepOrderAndEntriesAreReused) {
  TRef<TIniFile> F = ParseText(
      "object I:vi\r\n  size=4,4\r\n"
      "  object a:vl\r\n    path=m0,0 l4,0 l0,4\r\n    color=#FF0000\r\n  end\r\n"
      "  object b:vl\r\n    path=m0,0 x 5\r\n    color=#00FF00\r\n  end\r\n"
      "  object c:vl\r\n    color=#0000AA\r\n  end\r\n"
      "  object d:other\r\n    path=m0,0 l1,1 l0,1\r\n  end\r\n"
      "  object e:VL\r\n    path=m0,0 l2,0 l0,2\r\n    color=#0000FF\r\n    pos=1,2\r\n    scale=3,4\r\n  end\r\n"
      "end\r\n"
      "object J:vi\r\n  size=4,4\r\n  object a:vl\r\n    path=m0,0 l1,0 l0,1\r\n  end\r\nend\r\n"
      "object K:vi\r\n  size=0,4\r\n  object a:vl\r\n    path=m0,0 l1,0 l0,1\r\n  end\r\nend\r\n");
  TRef<TVectorIcon> Icon = MakeRef<TVectorIcon>();
  ASSERT_TRUE(LoadVectorIcon(Icon.Get(), TIniList::FindObject(F.Get(), u"I")));
  // Only a and e are kept: b's path does not parse, c has no path and d is of another type. The VL
  // of e shows that the type's case does not matter.
  ASSERT_EQ(Icon->LayerCount, 2);
  auto* L0 = static_cast<TIconLayer*>(Icon->Layers->GetItem(0));
  auto* L1 = static_cast<TIconLayer*>(Icon->Layers->GetItem(1));
  EXPECT_EQ(L0->ColourText, u"#FF0000");
  EXPECT_EQ(L1->ColourText, u"#0000FF");
  EXPECT_EQ(L1->Index, 1);
  EXPECT_EQ(L1->Pos.X, 1);
  EXPECT_EQ(L1->Pos.Y, 2);
  EXPECT_EQ(L1->Scale.X, 3);
  EXPECT_EQ(L1->Scale.Y, 4);
  EXPECT_EQ(L0->Pos.X, 0) << "defaults";
  EXPECT_EQ(L0->Scale.Y, 1);
  EXPECT_EQ(L0->Pen, 1);

  ASSERT_TRUE(LoadVectorIcon(Icon.Get(), TIniList::FindObject(F.Get(), u"J")));
  EXPECT_EQ(Icon->LayerCount, 1);
  EXPECT_EQ(Icon->Layers->GetItem(0), L0) << "entries are reused";
  // L1 can still be read: LayerCount fell to 1, but the second entry stays in place.
  EXPECT_EQ(L1->Path.Count, 0) << "the unused entry's path is emptied";

  EXPECT_FALSE(LoadVectorIcon(Icon.Get(), TIniList::FindObject(F.Get(), u"K"))) << "width 0";
  // After a failed load there is nothing to draw, not even the layer of J that was loaded just
  // before.
  EXPECT_EQ(RenderVectorIcon(Icon.Get(), 8, 8, 0xFF000000u, 0), nullptr);
}

TEST(VectorIconLoading, HostileNumbersTakeDefaultsOrAreHeld) {
  TRef<TIniFile> F = ParseText(
      "object I:vi\r\n  size=nan,1e999\r\n"
      "  object a:vl\r\n    path=m0,0 l1,0 l0,1\r\n    pos=1e30,-inf\r\n    scale=1e300,nan\r\n    pen=nan\r\n  end\r\n"
      "end\r\n");
  TRef<TVectorIcon> Icon = MakeRef<TVectorIcon>();
  ASSERT_TRUE(LoadVectorIcon(Icon.Get(), TIniList::FindObject(F.Get(), u"I")));
  // nan and values that are or become infinite, like 1e999, take the default: 1 for size, scale
  // and pen, 0 for position. Large finite ones are held at 4096, even 1e300, which is beyond a
  // float's range.
  EXPECT_EQ(Icon->Size.X, 1);
  EXPECT_EQ(Icon->Size.Y, 1);
  auto* L = static_cast<TIconLayer*>(Icon->Layers->GetItem(0));
  EXPECT_EQ(L->Pos.X, 4096);
  EXPECT_EQ(L->Pos.Y, 0);
  EXPECT_EQ(L->Scale.X, 4096);
  EXPECT_EQ(L->Scale.Y, 1);
  EXPECT_EQ(L->Pen, 1);
  TImage* I = RenderVectorIcon(Icon.Get(), 13, 13, 0xFF000000u, 90);
  EXPECT_NE(I, nullptr);
  ReleaseImage(I);
}

struct TColourLog {
  std::vector<UnicodeString> Texts;
  TColor Resolve(const UnicodeString& Text, TColor Default) {
    Texts.push_back(Text);
    // Only this text gets a colour of its own, so a green pixel proves that the resolver's answer
    // was used.
    return Text == u"0.4" ? 0xFF00FF00u : Default;
  }
};

TEST_F(VectorIcons, ColourTextsReachTheResolverUnchangedElseReadAsColours) {
  TColourLog Log;
  Icon->ResolveColour = TResolveColourFunc::Bind<&TColourLog::Resolve>(&Log);
  TImage* I = Render(u"DropDownSep", 16, 21, 0, 0xFFFF0000u);
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(Log.Texts, (std::vector<UnicodeString>{u"", u"0.4"})) << "icon colour, then the layer's";
  TBitmap* B = I->Store->GetLevelBitmap(0, pfA8R8G8B8, nullptr);
  TFColorA P{};
  B->GetPixels32({&P, 1}, 0, 0, 10, 1);
  // TFColorA lists blue, green, red, alpha, while TColor is 0xAARRGGBB: the red passed to Render
  // would read {0, 0, 255, 255} here.
  EXPECT_EQ(P, (TFColorA{0, 255, 0, 255})) << "the resolver's colour paints the layer";
  ReleaseImage(I);

  TRef<TIniFile> F = ParseText(
      "object I:vi\r\n  size=2,2\r\n  color=#0000FF\r\n"
      "  object a:vl\r\n    path=m0,0 l2,0 l0,2 l-2,0\r\n    color=#00FF00\r\n  end\r\n"
      "  object b:vl\r\n    path=m0,1 l2,0 l0,1 l-2,0\r\n  end\r\nend\r\n");
  TRef<TVectorIcon> Plain = MakeRef<TVectorIcon>();
  ASSERT_TRUE(LoadVectorIcon(Plain.Get(), TIniList::FindObject(F.Get(), u"I")));
  // Plain has no resolver. Layer a fills the whole 2 x 2 square and b then paints its lower row,
  // so row 0 shows a's green and row 1 the colour b falls back to. The icon's own #0000FF would
  // read {255, 0, 0, 255} there.
  TImage* J = RenderVectorIcon(Plain.Get(), 2, 2, 0xFFFF0000u, 0);
  ASSERT_NE(J, nullptr);
  TBitmap* JB = J->Store->GetLevelBitmap(0, pfA8R8G8B8, nullptr);
  std::array<TFColorA, 2> Row{};
  JB->GetPixels32(Row, 0, 0, 0, 1);
  EXPECT_EQ(Row[0], (TFColorA{0, 255, 0, 255})) << "the layer's own colour";
  JB->GetPixels32(Row, 0, 0, 1, 1);
  EXPECT_EQ(Row[0], (TFColorA{0, 0, 255, 255})) << "no layer colour: the caller's";
  ReleaseImage(J);
}

}  // namespace
