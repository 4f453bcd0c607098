/*
 * Checks how list items are coloured, framed and measured by the theme that a style store shares
 * among its lists. The colour test rebuilds each expected font and border from the control styles
 * and compares them with GetItemColors. The drawing tests then run DrawItemBackground on a
 * recording surface and compare the filled rectangles in order. The rest cover how a theme is
 * found or made for a store, the item height, and captions taking the theme's colours. MakeRoot
 * sets up the styles, so themes and lists are fetched after it.
 */
#include "Src/Composite/Controls/kxFrameListTheme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/HookSlot.h"
#include "tests/controls/ListTestKit.h"

namespace {

using kxtest::ListTest;

// Styles are compared as plain RGB, while the surface records colours with alpha, so expected
// values get full alpha first.
TColor Opaque(TFColor C) { return SetColorAlpha(C, 255); }

const TListItemFlagSet NoFlags{};
// Here lif_Selected marks the active item and lif_Checked a selected one; an item that is both
// carries both flags.
const TListItemFlagSet Active{lif_Selected};
const TListItemFlagSet Checked{lif_Checked};
const TListItemFlagSet Both{lif_Selected, lif_Checked};

TEST_F(ListTest, ItemColorsOverFocusEnabledAndFlags) {
  for (int32_t Theme : {0, 1}) {
    MakeRoot(1.0, Theme);
    TListTheme* T = GetListTheme(Styles);
    ASSERT_NE(T, nullptr);
    const TFontParams& Txt = Styles->TextFont;
    const TFontParams& Sel = Styles->SelectedFont;
    const TFColor Shadow = ExtractRGB(Styles->Shadow3D);
    const TFColor Fone = ExtractRGB(Styles->TextBackColor);
    // What each case should give: the font the colours start from, the
    // background shaded toward "3DShadow" (unfocused highlight), lightened
    // toward the text background (selected but not active), disabled grey.
    enum TSource { Txt_, Sel_, Disabled_ };
    struct TCase {
      bool Focus, Enabled;
      TListItemFlagSet Flags;
      TSource Source;
      bool Shaded, Lightened, Result;
    };
    // All 16 combinations of focus, enabled and the four flag sets, run once per theme. Active
    // decides over Checked: Both gives the same row as Active, and only Checked alone is
    // lightened. Disabled items return true even without flags.
    const TCase Cases[] = {
        {false, true, NoFlags, Txt_, false, false, false},  {true, true, NoFlags, Txt_, false, false, false},
        {false, true, Active, Txt_, true, false, true},     {true, true, Active, Sel_, false, false, true},
        {false, true, Checked, Txt_, true, true, true},     {true, true, Checked, Sel_, false, true, true},
        {false, true, Both, Txt_, true, false, true},       {true, true, Both, Sel_, false, false, true},
        {false, false, NoFlags, Disabled_, false, false, true}, {true, false, NoFlags, Disabled_, false, false, true},
        {false, false, Active, Disabled_, false, false, true},  {true, false, Active, Disabled_, false, false, true},
        {false, false, Checked, Disabled_, false, false, true}, {true, false, Checked, Disabled_, false, false, true},
        {false, false, Both, Disabled_, false, false, true},    {true, false, Both, Disabled_, false, false, true},
    };
    for (const TCase& C : Cases) {
      SCOPED_TRACE("theme " + std::to_string(Theme) + " focus " + std::to_string(C.Focus) + " enabled " +
                   std::to_string(C.Enabled) + " flags " + std::to_string(C.Flags.Bits()));
      TFontParams Font;
      TColor Border = 0x12345678;
      EXPECT_EQ(T->GetItemColors(C.Focus, C.Enabled, C.Flags, Font, Border), C.Result);
      // Disabled items keep the text font's name, size and background; only their text colour is
      // replaced below.
      const TFontParams& From = C.Source == Sel_ ? Sel : Txt;
      EXPECT_EQ(Font.Name, From.Name);
      EXPECT_EQ(Font.Size, From.Size);
      TFColor Text = From.Colors.Color;
      TFColor Back = From.Colors.Background;
      if (C.Source == Disabled_) Text = ExtractRGB(Styles->Light3D);
      // Shading comes before lightening. An unfocused Checked item gets both, and swapping the two
      // averages would give the shadow more weight than the text background.
      if (C.Shaded) Back = AverageColor(Back, Shadow);
      if (C.Lightened) Back = AverageColor(Back, Fone);
      EXPECT_EQ(Font.Colors.Color, Text);
      EXPECT_EQ(Font.Colors.Background, Back);
      if (C.Source == Disabled_) {
        // The border equals the background here, so a disabled item shows no frame. Where the
        // result is false, Border is not checked at all.
        EXPECT_EQ(Border, Opaque(Back));
      } else if (C.Result) {
        // The blend starts from the final Back, so shading and lightening reach the border too.
        EXPECT_EQ(Border, Opaque(BlendColor(Back, Text, 64)));
      }
    }
  }
}

TEST_F(ListTest, HighlightedRunIsOneFramedBlock) {
  TListTheme* T = GetListTheme(Styles);
  TFontParams F;
  TColor Border = 0;
  ASSERT_TRUE(T->GetItemColors(false, true, Checked, F, Border));
  // This has to stop the test: with equal colours only the fill is recorded, and Calls[1] below
  // would read past the end.
  ASSERT_FALSE(SameRGB(ExtractRGB(Border), F.Colors.Background)) << "the styles must frame highlights";
  TRef<kxtest::TRecordingSurface> S = MakeRef<kxtest::TRecordingSurface>();
  // Three items: selected, active and selected, plain.
  T->DrawItemBackground(false, true, Checked, NoFlags, Both, S.Get(), TRect{0, 0, 50, 20});
  std::vector<TRect> First;
  for (const auto& C : S->Calls) First.push_back(C.Rect);
  EXPECT_EQ(First, (std::vector<TRect>{
                       {0, 0, 50, 20},   // background
                       {0, 0, 50, 1},    // top: nothing highlighted above
                       {0, 1, 1, 19},    // left
                       {49, 1, 50, 19},  // right
                       {0, 19, 50, 20},  // bottom
                   }));
  EXPECT_EQ(S->Calls[1].Colour, Border);
  EXPECT_EQ(S->Calls[0].Colour, Opaque(F.Colors.Background));
  S->Calls.clear();
  T->DrawItemBackground(false, true, Both, Checked, NoFlags, S.Get(), TRect{0, 20, 50, 40});
  std::vector<TRect> Second;
  for (const auto& C : S->Calls) Second.push_back(C.Rect);
  EXPECT_EQ(Second, (std::vector<TRect>{
                        {0, 20, 50, 40},   // background
                        {0, 20, 1, 39},    // left from the top: the line above is shared
                        {49, 20, 50, 39},  // right
                        {0, 39, 50, 40},   // bottom
                    }));
  S->Calls.clear();
  // The line at y 39 to 40 that closes the block was drawn by the item above, so this one adds
  // nothing.
  T->DrawItemBackground(false, true, NoFlags, Both, NoFlags, S.Get(), TRect{0, 40, 50, 60});
  EXPECT_TRUE(S->Calls.empty()) << "an unselected item draws no background";
}

// A theme whose border equals the background: the block is filled only.
class TFlatTheme : public TListTheme {
  KX_CLASS(TFlatTheme, TListTheme)
 public:
  bool GetItemColors(bool, bool, TListItemFlagSet Flags, TFontParams& Font, TColor& Border) override {
    Font.Colors.Background = MakeRGB(10, 20, 30);
    Font.Colors.Color = MakeRGB(0, 0, 0);
    // Only the alpha differs from the background, so the frame is left out by comparing RGB alone.
    Border = MakeARGB(10, 20, 30, 99);
    return !Flags.Empty();
  }
};

TEST_F(ListTest, BorderOfTheBackgroundsColourIsNotDrawn) {
  TRef<TFlatTheme> T = MakeRef<TFlatTheme>(Styles);
  TRef<kxtest::TRecordingSurface> S = MakeRef<kxtest::TRecordingSurface>();
  T->DrawItemBackground(true, true, Active, NoFlags, NoFlags, S.Get(), TRect{0, 0, 10, 10});
  ASSERT_EQ(S->Calls.size(), 1u);
  EXPECT_EQ(S->Calls[0].Colour, MakeARGB(10, 20, 30, 255));
}

TListTheme* MakeFlatTheme(TControlStyles* S) { return New<TFlatTheme>(S); }

TEST_F(ListTest, OneThemePerStyleStore) {
  TListTheme* T = GetListTheme(Styles);
  ASSERT_NE(T, nullptr);
  // The exact class is compared, so a derived theme left in the factory would fail here.
  EXPECT_TRUE(T->ClassType() == TListTheme::ClassInfo());
  EXPECT_EQ(T->Store, Store.Get());
  // Other control styles of the same store, at another scale, share it.
  kxtest::TRecordingDevice* D2 = New<kxtest::TRecordingDevice>();
  D2->ScaleX = D2->ScaleY = 192;
  TControlStyles* S2 = New<TControlStyles>(Store.Get(), D2);
  EXPECT_EQ(GetListTheme(S2), T);
  Free(S2);
  Free(D2);
  EXPECT_EQ(GetListTheme(nullptr), nullptr);
  // A list holds one more reference; the factory makes the theme of a new store.
  {
    // The hook is set before MakeRoot because a store keeps the theme it already has; the factory
    // matters only for a store without one.
    THookGuard<TListThemeFactoryFunc> Guard(ListThemeFactory, MakeFlatTheme);
    MakeRoot(1.0, 1);
    TFrameList* L = MakeList(1);
    ASSERT_NE(L->Theme, nullptr);
    EXPECT_TRUE(L->Theme->InheritsFrom(TFlatTheme::ClassInfo()));
    // One reference is the store's, the other the list's.
    EXPECT_EQ(L->Theme->RefCount(), 2);
    EXPECT_EQ(GetListTheme(Styles), L->Theme);
  }
}

TEST_F(ListTest, ItemHeightUsesUnscaledMargins) {
  TFrameList* L = MakeList(1);
  EXPECT_EQ(ListItemHeight(L->Theme, L->Frame), 14 + 3 + 3);
  EXPECT_EQ(L->GetItem(0)->Height, 20);
  // At scale 2 the layout's margins double, the wheel's item height does not.
  MakeRoot(2.0, 0);
  TFrameList* L2 = MakeList(1);
  EXPECT_EQ(ListItemHeight(L2->Theme, L2->Frame), 20);
  // The text stays 14 high and each margin grows from 3 to 6, giving 26 against the 20 that
  // ListItemHeight still reports.
  EXPECT_EQ(L2->GetItem(0)->Height, 14 + 6 + 6);
  EXPECT_EQ(ListItemHeight(nullptr, L2->Frame), 0);
}

TEST_F(ListTest, ItemsTakeTheirFontFromTheTheme) {
  TFrameList* L = MakeList(3);
  L->SetActiveChild(L->GetItem(1));
  TFontParams F;
  L->GetItem(1)->Caption()->GetFont(F);
  TFontParams Expected;
  // The list has no focus yet, and activating the item also selected it, hence false and Both.
  L->Theme->GetItemColors(false, true, Both, Expected);
  EXPECT_TRUE(SameFontColors(F.Colors, Expected.Colors));
  // Focused, the active item takes the selection colours.
  L->SetFocus();
  L->GetItem(1)->Caption()->GetFont(F);
  L->Theme->GetItemColors(true, true, Both, Expected);
  EXPECT_TRUE(SameFontColors(F.Colors, Expected.Colors));
  // Plain items keep the list's font.
  L->SetPlainItems(true);
  TFontParams Plain, ListFont;
  L->GetItem(1)->Caption()->GetFont(Plain);
  L->GetFont(ListFont);
  EXPECT_TRUE(SameFontColors(Plain.Colors, ListFont.Colors));
}

}  // namespace
