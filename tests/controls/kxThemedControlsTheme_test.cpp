#include "Src/Composite/Controls/kxThemedControlsTheme.h"

#include <gtest/gtest.h>

#include <string>

#include "Src/Composite/Controls/kxFrameCaption.h"
#include "Src/Composite/Controls/kxSimpleTabControlTheme.h"
#include "Src/Composite/Controls/kxThemedTabControl.h"
#include "core/kxLists.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "tests/controls/CaptionTestKit.h"

namespace {

using kxtest::ControlTest;

// The simple theme with a fixed text height, as a font 12 pixels high gives.
class TFixedHeightTheme : public TSimpleTabControlTheme {
  KX_CLASS(TFixedHeightTheme, TSimpleTabControlTheme)
 public:
  int32_t GetTextHeight(TDrawFrame*) override { return 16; }
};

class TOtherTheme : public TFrameControlTheme {
  KX_CLASS(TOtherTheme, TFrameControlTheme)
};


TColor PixelAt(TImage* Image, int32_t X, int32_t Y) {
  TDirectBitmap* B = GetImageDirectBitmap(Image);  // the store's
  const TFColorA P = B->Pixels32[size_t(Y)][size_t(X)];
  return TColor(P.A) << 24 | TColor(P.R) << 16 | TColor(P.G) << 8 | P.B;
}

class ControlThemeTest : public ControlTest {
 protected:
  // The items and their object lists live as long as the stores.
  static void SetUpTestSuite() {
    ControlTest::SetUpTestSuite();
    for (int32_t Theme = 0; Theme < 2; ++Theme)
      (void)TStyleItem::GetObjects(StylesOf(Theme, 0)->GetStyleItem(u"tabctrl"));
  }
  void SetUp() override {
    ControlTest::SetUp();
    Styles = StylesOf(0, 0);
    Theme = static_cast<TSimpleTabControlTheme*>(
        GetControlTheme(Styles, u"tabctrl", ThemeClassOf<TSimpleTabControlTheme>()));
    Fixed = static_cast<TFixedHeightTheme*>(GetControlTheme(Styles, u"tabctrl", ThemeClassOf<TFixedHeightTheme>()));
  }
  void TearDown() override {
    // The themes live in the item's list: drop them so nothing outlives the test.
    TStyleItem::GetObjects(Styles->GetStyleItem(u"tabctrl"))->Clear();
    ControlTest::TearDown();
  }
  TControlStyles* Styles = nullptr;
  TSimpleTabControlTheme* Theme = nullptr;
  TFixedHeightTheme* Fixed = nullptr;
};

TEST_F(ControlThemeTest, OneThemeObjectPerItemAndClass) {
  ASSERT_NE(Theme, nullptr);
  EXPECT_EQ(Theme->Styles, Styles);
  EXPECT_EQ(Theme->Item, Styles->GetStyleItem(u"tabctrl"));
  // The subclass is found by its own class, but a request for the base class
  // finds the first instance that inherits from it.
  EXPECT_NE(static_cast<TFrameControlTheme*>(Fixed), Theme);
  EXPECT_EQ(GetControlTheme(Styles, u"tabctrl", ThemeClassOf<TSimpleTabControlTheme>()), Theme);
  // Another set of styles asking for the same item gets the first one's theme.
  TControlStyles* Dark = StylesOf(1, 0);
  TFrameControlTheme* Other = GetControlTheme(StylesOf(0, 1), u"tabctrl", ThemeClassOf<TSimpleTabControlTheme>());
  EXPECT_EQ(Other, Theme) << "the same store shares its items";
  TFrameControlTheme* InDark = GetControlTheme(Dark, u"tabctrl", ThemeClassOf<TSimpleTabControlTheme>());
  EXPECT_EQ(InDark->Styles, Dark);
  TStyleItem::GetObjects(Dark->GetStyleItem(u"tabctrl"))->Clear();
  // Another class in the same item is a second object; nil inputs give nil.
  TFrameControlTheme* O = GetControlTheme(Styles, u"tabctrl", ThemeClassOf<TOtherTheme>());
  EXPECT_TRUE(O->InheritsFrom(TOtherTheme::ClassInfo()));
  EXPECT_EQ(TStyleItem::GetObjects(Styles->GetStyleItem(u"tabctrl"))->GetCount(), 3);
  EXPECT_EQ(GetControlTheme(nullptr, u"tabctrl", ThemeClassOf<TOtherTheme>()), nullptr);
  EXPECT_EQ(GetControlTheme(Styles, u"tabctrl", nullptr), nullptr);
  // The module's start made the simple theme the tab control's default.
  EXPECT_EQ(TFrameControlThemeClass(DefaultTabThemeClass), ThemeClassOf<TSimpleTabControlTheme>());
}

TEST_F(ControlThemeTest, StripArrowAndPageGeometry) {
  const TSize Size{200, 100};
  EXPECT_EQ(Fixed->GetTabsRect(nullptr, Size, false, tbl_Top), (TRect{0, 0, 200, 18}));
  EXPECT_EQ(Fixed->GetTabsRect(nullptr, Size, true, tbl_Top), (TRect{0, 0, 168, 18}));
  EXPECT_EQ(Fixed->GetTabsRect(nullptr, Size, false, tbl_Bottom), (TRect{0, 82, 200, 100}));
  EXPECT_EQ(Fixed->GetTabsRect(nullptr, Size, true, tbl_Bottom), (TRect{0, 82, 168, 100}));
  // 16 x 16, 2 pixels above the strip's bottom.
  EXPECT_EQ(Fixed->GetArrowRect(nullptr, Size, 0, tbl_Top), (TRect{184, 0, 200, 16}));
  EXPECT_EQ(Fixed->GetArrowRect(nullptr, Size, 1, tbl_Top), (TRect{168, 0, 184, 16}));
  EXPECT_EQ(Fixed->GetArrowRect(nullptr, Size, 0, tbl_Bottom), (TRect{184, 82, 200, 98}));
  // The page rectangle is fixed, whatever the text height.
  EXPECT_EQ(Fixed->GetPageRect(Size, tbl_Top), (TRect{6, 26, 194, 94}));
  EXPECT_EQ(Fixed->GetPageRect(Size, tbl_Bottom), (TRect{6, 4, 194, 72}));
  EXPECT_EQ(Theme->GetPageRect(Size, tbl_Top), (TRect{6, 26, 194, 94}));
  // Measured text: the test device's 16-pixel line + 4; 22 without a frame.
  EXPECT_EQ(Theme->GetTextHeight(RootFrame), 20);
  EXPECT_EQ(Theme->GetTextHeight(nullptr), 22);
  EXPECT_EQ(Theme->GetTabsRect(RootFrame, Size, true, tbl_Top), (TRect{0, 0, 160, 22}));
  // The other queries.
  EXPECT_EQ(Theme->GetTabWidth(50), 64);
  EXPECT_EQ(Theme->GetTabContentRect({64, 18}), (TRect{7, 2, 57, 18}));
  EXPECT_EQ(Theme->GetDefaultAlign(), tba_Left);
  EXPECT_EQ(Theme->GetRepeatInterval(), 120);
  EXPECT_EQ(Theme->GetReservedInteger(), 1);
  EXPECT_EQ(Theme->GetReservedObject(), nullptr);
  EXPECT_EQ(Theme->GetSinglePosition(), tbp_Single);
  int32_t L = -1, R = -1;
  Theme->GetStripInsets(L, R);
  EXPECT_EQ(L + R, 0);
  EXPECT_TRUE(Theme->IsAtEdge({0, 0, 200, 18}, {0, 0, 60, 18}));
  EXPECT_TRUE(Theme->IsAtEdge({0, 0, 200, 18}, {140, 0, 200, 18}));
  EXPECT_FALSE(Theme->IsAtEdge({0, 0, 200, 18}, {1, 0, 199, 18}));
}

TEST_F(ControlThemeTest, StateKeysAndCaptionOffsets) {
  struct TCase {
    TTabPartState Flags;
    TTabsLocation Location;
    const char* Key;
  };
  const TCase Cases[] = {
      {{}, tbl_Top, ""},
      {{tbs_Selected}, tbl_Top, "s"},
      {{tbs_Hot, tbs_Selected}, tbl_Bottom, "bsh"},
      {{tbs_Hot, tbs_Focused, tbs_Animated}, tbl_Top, "h"},
  };
  for (const TCase& C : Cases) {
    std::string Key = "stale";
    Theme->GetStateKey(Key, C.Flags, C.Location);
    EXPECT_EQ(Key, C.Key);
  }
  int32_t DX = 9, DY = 9;
  Theme->GetCaptionOffset({tbs_Selected}, DX, DY);
  EXPECT_EQ(DX, 0);
  EXPECT_EQ(DY, -2);
  Theme->GetCaptionOffset({tbs_Hot}, DX, DY);
  EXPECT_EQ(DY, 0);
  // The text forms of the state sets.
  std::string Text = "x";
  TabStateToString(Text, {tbs_Animated, tbs_Hot, tbs_Focused, tbs_Selected});
  EXPECT_EQ(Text, "xfhsa");
  EXPECT_EQ(StringToTabState("a?sh").Bits(), (TTabPartState{tbs_Animated, tbs_Selected, tbs_Hot}.Bits()));
}

TEST_F(ControlThemeTest, SelectedTabsGrowOverThePageFrame) {
  struct TCase {
    const char* Key;
    TTabPosition Position;
    int32_t W, H, X, Y;
  };
  const TCase Cases[] = {
      {"s", tbp_LeftEdge, 64, 22, 0, -2},
      {"s", tbp_Middle, 68, 22, -2, -2},
      {"sh", tbp_Right, 68, 22, -2, -2},
      {"", tbp_LeftEdge, 64, 18, 0, 0},
      {"h", tbp_Middle, 64, 18, 0, 0},
  };
  for (const TCase& C : Cases) {
    TPoint Offset{99, 99};
    TImage* I = Theme->RenderTab(C.Key, C.Position, {}, {64, 18}, Offset);
    ASSERT_NE(I, nullptr);
    EXPECT_EQ(I->Params.Size.CX, C.W) << C.Key << " " << int(C.Position);
    EXPECT_EQ(I->Params.Size.CY, C.H) << C.Key;
    EXPECT_EQ(Offset.X, C.X) << C.Key;
    EXPECT_EQ(Offset.Y, C.Y) << C.Key;
    I->Release();
  }
}

// The left edge: a HiLight3D column from y 2 and a BackColor column beside
// it; the right edge FrameColor and DkShadow3D; the top edge HiLight3D
// between them. A cut side has no edge lines: the face runs to the border.
TEST_F(ControlThemeTest, CutTabsLoseTheirEdgeLines) {
  TPoint Offset{};
  struct TCase {
    TTabCutOff Cut;
    TColor X0, X1, X62, X63, Top0, Top63;
  };
  const TColor Hi = Styles->HiLight3D, Back = Styles->BackColor, Fr = Styles->FrameColor, Dk = Styles->DkShadow3D;
  const TCase Cases[] = {
      {{}, Hi, Back, Dk, Fr, 0, 0},
      {{tbc_CutPrev}, Back, Back, Dk, Fr, Hi, 0},
      {{tbc_CutNext}, Hi, Back, Back, Back, 0, Hi},
      {{tbc_CutPrev, tbc_CutNext}, Back, Back, Back, Back, Hi, Hi},
  };
  for (const TCase& C : Cases) {
    TImage* I = Theme->RenderTab("", tbp_Middle, C.Cut, {64, 18}, Offset);
    const int32_t Y = 10;
    EXPECT_EQ(PixelAt(I, 0, Y), C.X0) << int(C.Cut.Bits());
    EXPECT_EQ(PixelAt(I, 1, Y), C.X1) << int(C.Cut.Bits());
    EXPECT_EQ(PixelAt(I, 62, Y), C.X62) << int(C.Cut.Bits());
    EXPECT_EQ(PixelAt(I, 63, Y), C.X63) << int(C.Cut.Bits());
    // Row 0: the top edge reaches the border only on a cut side (the corner
    // of an edge is transparent).
    EXPECT_EQ(PixelAt(I, 0, 0), C.Top0) << int(C.Cut.Bits());
    EXPECT_EQ(PixelAt(I, 63, 0), C.Top63) << int(C.Cut.Bits());
    EXPECT_EQ(PixelAt(I, 30, 0), Hi);
    EXPECT_EQ(PixelAt(I, 30, 17), Back);
    I->Release();
  }
  // The corner pixels of the edges.
  TImage* I = Theme->RenderTab("", tbp_Middle, {}, {64, 18}, Offset);
  EXPECT_EQ(PixelAt(I, 1, 1), Hi);
  EXPECT_EQ(PixelAt(I, 62, 1), Fr);
  EXPECT_EQ(PixelAt(I, 2, 0), Hi);
  EXPECT_EQ(PixelAt(I, 61, 0), Hi);
  EXPECT_EQ(PixelAt(I, 62, 0), 0u);
  I->Release();
}

TEST_F(ControlThemeTest, BackgroundAndArrowPictures) {
  TImage* B = Theme->RenderBackground("", 22, {100, 60});
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(PixelAt(B, 50, 10), 0u) << "the strip stays transparent";
  EXPECT_EQ(PixelAt(B, 0, 22), Styles->HiLight3D);
  EXPECT_EQ(PixelAt(B, 99, 40), Styles->FrameColor);
  EXPECT_EQ(PixelAt(B, 1, 30), Styles->Light3D);
  EXPECT_EQ(PixelAt(B, 98, 40), Styles->Shadow3D);
  EXPECT_EQ(PixelAt(B, 50, 40), Styles->BackColor);
  B->Release();
  // Arrows: a raised bevel, sunk when pushed, a black pixel arrow moved one
  // pixel right and down while pushed.
  TImage* Next = Theme->RenderArrow("", tbr_NextArrow, {16, 16});
  TImage* Pushed = Theme->RenderArrow("s", tbr_NextArrow, {16, 16});
  TImage* Prev = Theme->RenderArrow("", tbr_PrevArrow, {16, 16});
  EXPECT_EQ(PixelAt(Next, 0, 0), Styles->BackColor);
  EXPECT_EQ(PixelAt(Next, 15, 15), Styles->DkShadow3D);
  EXPECT_EQ(PixelAt(Pushed, 0, 0), Styles->Shadow3D);
  EXPECT_EQ(PixelAt(Pushed, 15, 15), Styles->HiLight3D);
  // Size 8 at (6, 4): the apex row 4 + 3 reaches x 6 + 3, the tip rows x 6.
  EXPECT_EQ(PixelAt(Next, 6, 4), FColorABlack);
  EXPECT_EQ(PixelAt(Next, 9, 7), FColorABlack);
  EXPECT_NE(PixelAt(Next, 10, 7), FColorABlack);
  EXPECT_EQ(PixelAt(Pushed, 7, 5), FColorABlack);
  EXPECT_NE(PixelAt(Pushed, 6, 4), FColorABlack);
  // Previous: at x 5, pointing left: the tip rows at x 5 + 3.
  EXPECT_EQ(PixelAt(Prev, 8, 4), FColorABlack);
  EXPECT_NE(PixelAt(Prev, 5, 4), FColorABlack);
  EXPECT_EQ(PixelAt(Prev, 5, 7), FColorABlack);
  for (TImage* I : {Next, Pushed, Prev}) I->Release();
}

}  // namespace
