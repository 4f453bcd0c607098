/*
 * Checks how a list box scrolls and sizes its list, and how the bordered frame around such a box
 * paints. Each test builds its boxes on the root of the shared fixture, feeds a wheel event to an
 * item or a key to the focused list, and reads the outcome from the content panel's position and
 * the panels' sizes. The frame tests read the child's bounds and the fill calls kept by a
 * recording surface. Expected values rest on 20-pixel items in a viewport 100 pixels high, unless
 * a test sets another scale or size.
 */
#include "Src/Composite/Controls/kxFrameListBox.h"

#include <gtest/gtest.h>

#include <vector>

#include "Src/Composite/Controls/kxStdFrameControls.h"
#include "tests/controls/ListTestKit.h"

namespace {

using kxtest::ListTest;

constexpr uint16_t KeyPageUp = 33, KeyPageDown = 34, KeyA = 65;

class ListBoxTest : public ListTest {
 protected:
  // A W x H list box on the root with Count items of 20 pixels (at scale 1).
  TFrameListBox* MakeBox(int32_t Count, int32_t W = 150, int32_t H = 100) {
    TFrameListBox* B = CreateFrameListBox(Root->CreateChildFrame(), u"box");
    B->SetSize(W, H);
    TFrameList* L = B->List;
    L->BeginUpdate();
    for (int32_t I = 0; I < Count; ++I) L->AddItem(kxtest::ItemText(I));
    L->EndUpdate();
    return B;
  }
  // Zero at the top and negative once scrolled. The lowest value is viewport height less content
  // height: 100 - 200 = -100 for ten items.
  static int32_t ContentY(TFrameListBox* B) { return B->GetContentPanel()->GetPosition().Y; }
  // A wheel event reaching Item: whole steps, or a precise delta.
  static void Wheel(TFrameListItem* Item, int32_t Steps, bool Precise = false, float Delta = 0) {
    TRef<TMouseData> M = MakeRef<TMouseData>();
    M->Action = mWheel;
    M->Position = {Item->Width / 2, Item->Height / 2};
    // Negative steps move the content up, towards the later items. A precise event still carries
    // its step count, so a test can show that Delta decides.
    M->Wheel.Init(Steps, 0, nullptr);
    if (Precise) {
      M->Wheel.Precise = true;
      M->Wheel.Delta = TFloatPoint{0, Delta};
    }
    Item->MouseEvent(M.Get());
  }
};

TEST_F(ListBoxTest, BarOnlyWhenTheListDoesNotFit) {
  // Ten items take 200 pixels and the viewport has 100, so the vertical bar must appear. The
  // 72-pixel list still fits beside it, so no horizontal bar follows.
  TFrameListBox* Long = MakeBox(10);
  ASSERT_NE(Long->GetVertScrollBar(), nullptr);
  EXPECT_TRUE(Long->GetScrollBars().Contains(orVertical));
  EXPECT_EQ(Long->GetHorzScrollBar(), nullptr);
  EXPECT_EQ(Long->GetContentPanel()->Height, 200);
  // The content is widened to the viewport beside the bar; the list keeps
  // its preferred width ("Item 0": 60 + 6 + 6) unless it fills the content.
  EXPECT_EQ(Long->GetContentPanel()->Width, Long->GetClientPanel()->Width);
  EXPECT_LT(Long->GetClientPanel()->Width, 150);
  EXPECT_EQ(Long->List->Width, 72);
  Long->SetListFillsContent(true);
  EXPECT_EQ(Long->List->Width, Long->GetClientPanel()->Width);
  EXPECT_EQ(Long->List->GetItem(9)->GetBounds(), (TRect{0, 180, Long->List->Width, 200}));

  TFrameListBox* Short = MakeBox(3);
  EXPECT_EQ(Short->GetVertScrollBar(), nullptr);
  EXPECT_EQ(Short->GetContentPanel()->GetBounds(), (TRect{0, 0, 150, 60}));
  EXPECT_EQ(Short->List->Width, 72);

  // Scrolled to the end, then shortened: the list goes back to y 0, the bar away.
  Long->List->SetActiveChild(Long->List->GetItem(9));
  EXPECT_EQ(ContentY(Long), -100);
  Long->List->BeginUpdate();
  // Freed from the end so that the indexes of the items still to go do not shift. Three items, 60
  // pixels, remain.
  for (int32_t I = 9; I >= 3; --I) Free(Long->List->GetItem(I));
  Long->List->EndUpdate();
  EXPECT_EQ(ContentY(Long), 0);
  EXPECT_EQ(Long->GetVertScrollBar(), nullptr);
  EXPECT_EQ(Long->GetContentPanel()->Height, 60);
}

TEST_F(ListBoxTest, WheelScrollsByItemsOrPreciseDeltas) {
  TFrameListBox* B = MakeBox(10);
  TFrameListItem* Item = B->List->GetItem(2);
  Wheel(Item, -1);
  EXPECT_EQ(ContentY(B), -20) << "one step is one item (14 + 3 + 3)";
  Wheel(Item, -2);
  EXPECT_EQ(ContentY(B), -60);
  // Five steps would reach -60 - 100 = -160.
  Wheel(Item, -5);
  EXPECT_EQ(ContentY(B), -100) << "held to the end";
  Wheel(Item, 1);
  EXPECT_EQ(ContentY(B), -80);
  // Both a step and a delta are given: the content moves by 8, not by the 20 of a whole step, so
  // from -80 to -72.
  Wheel(Item, 1, true, 7.5f);
  EXPECT_EQ(ContentY(B), -72) << "precise: round(7.5 x 1) halves to even";
  // Option 2: whole steps by the vertical small step.
  B->SetOptions(lbo_WheelBySmallStep);
  B->SetVertScrollParams(ScrollParams(5, 50));
  Wheel(Item, 2);
  // Two steps of 5 pixels: -72 + 10.
  EXPECT_EQ(ContentY(B), -62);
  // A list that fits does not scroll.
  TFrameListBox* Fits = MakeBox(2);
  Wheel(Fits->List->GetItem(0), -1);
  EXPECT_EQ(ContentY(Fits), 0);
}

TEST_F(ListBoxTest, PreciseWheelFollowsTheStyleScale) {
  // This must come before MakeBox, which builds on the current root.
  MakeRoot(2.0, 0);
  TFrameListBox* B = MakeBox(10, 150, 100);
  TFrameListItem* Item = B->List->GetItem(0);
  // The padding doubles from 3 to 6 on each side while the text height stays 14.
  EXPECT_EQ(Item->Height, 14 + 6 + 6);
  Wheel(Item, 0, true, -7.25f);
  EXPECT_EQ(ContentY(B), -14) << "-7.25 x 2 = -14.5, to even";
  // Whole steps move by the unscaled item height: 6 pixels short of an item.
  Wheel(Item, -1);
  // From -14 by 20, not by the 26 of a scaled item.
  EXPECT_EQ(ContentY(B), -34);
}

TEST_F(ListBoxTest, PageKeysMoveByWholeVisibleItemsWithoutWrapping) {
  TFrameListBox* B = MakeBox(10);
  TFrameList* L = B->List;
  // Wrapping is on so that the repeated keys at both ends prove that paging ignores it.
  L->SetWrap(true);
  L->SetActiveChild(L->GetItem(0));
  L->SetFocus();
  struct TStep {
    uint16_t Key;
    int32_t Active, ContentY;
  };
  // Five items fit. Page Down from 4 goes to 8, whose bottom at 180 needs 100 - 180 = -80. At -100
  // items 5 to 9 show, so Page Up from 9 stops at 5 without scrolling, and the next one puts item
  // 1, top at 20, at the upper edge.
  const TStep Steps[] = {
      {KeyPageDown, 4, 0},    // the last fully visible item
      {KeyPageDown, 8, -80},  // a page further
      {KeyPageDown, 9, -100},
      {KeyPageDown, 9, -100},  // no wrap at the end
      {KeyPageUp, 5, -100},
      {KeyPageUp, 1, -20},
      {KeyPageUp, 0, 0},
      {KeyPageUp, 0, 0},  // nor at the start
  };
  for (const TStep& S : Steps) {
    // The key counts as handled even where the active item cannot move.
    EXPECT_TRUE(SendKey(S.Key));
    EXPECT_EQ(L->ActiveIndex(), S.Active);
    EXPECT_EQ(ContentY(B), S.ContentY);
  }
  // Without an active item Page Down takes the first selectable one.
  L->InsertDivider(0, -1);
  L->SetActiveChild(nullptr);
  L->SetFocus();
  EXPECT_TRUE(SendKey(KeyPageDown));
  EXPECT_EQ(L->ActiveIndex(), 1);
  // With Ctrl the page keys are left to others.
  EXPECT_FALSE(SendKey(KeyPageDown, kDown, TShiftState{ssCtrl}));
  EXPECT_EQ(L->ActiveIndex(), 1);
}

TEST_F(ListBoxTest, ActiveItemIsScrolledIntoView) {
  TFrameListBox* B = MakeBox(10);
  TFrameList* L = B->List;
  L->SetActiveChild(L->GetItem(7));
  EXPECT_EQ(ContentY(B), 100 - 160) << "its bottom at the viewport's bottom";
  L->SetActiveChild(L->GetItem(1));
  EXPECT_EQ(ContentY(B), -20) << "its top at the viewport's top";
  // Item 3 spans 60 to 80, inside the visible 20 to 120.
  L->SetActiveChild(L->GetItem(3));
  EXPECT_EQ(ContentY(B), -20) << "a visible item does not scroll";
}

TEST_F(ListBoxTest, CtrlASelectsAllInAMultiSelectList) {
  TFrameListBox* B = MakeBox(4);
  TFrameList* L = B->List;
  L->SetActiveChild(L->GetItem(0));
  L->SetFocus();
  // With single selection the key is left unhandled and the selection stays as it was.
  EXPECT_FALSE(SendKey(KeyA, kDown, TShiftState{ssCtrl}));
  EXPECT_EQ(SelectedIndexes(L), (std::vector<int32_t>{0}));
  L->SetMultiSelect(true);
  EXPECT_FALSE(SendKey(KeyA, kDown, TShiftState{ssCtrl, ssShift}));
  EXPECT_TRUE(SendKey(KeyA, kDown, TShiftState{ssCtrl}));
  EXPECT_EQ(SelectedIndexes(L), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST_F(ListBoxTest, ContentWidthOptions) {
  TFrameListBox* B = MakeBox(0, 60, 100);
  B->List->AddItem(u"a long item text");  // 160 + 12
  EXPECT_EQ(B->GetContentPanel()->Width, 172);
  EXPECT_NE(B->GetHorzScrollBar(), nullptr);
  // The preferred width is the content's width plus whatever the box takes up beside its viewport.
  EXPECT_EQ(B->GetPreferredWidth(), 172 + B->Width - B->GetClientPanel()->Width);
  B->SetFitWidth(true);
  EXPECT_EQ(B->GetContentPanel()->Width, B->GetClientPanel()->Width);
  EXPECT_EQ(B->List->Width, B->GetClientPanel()->Width);
  EXPECT_EQ(B->GetHorzScrollBar(), nullptr);
  // Fitting is switched off first so that the list regains its own 172 pixels before the limit is
  // tried.
  B->SetFitWidth(false);
  B->SetLimitWidth(true);
  EXPECT_EQ(B->GetContentPanel()->Width, B->GetClientPanel()->Width);
  EXPECT_EQ(B->List->Width, 172) << "the list keeps its width, clipped by the content";
  // Option 1: a small step of the average item height and a page.
  TFrameListBox* C = MakeBox(10);
  C->SetOptions(lbo_ItemScrollParams);
  C->List->AddItem(u"one more");
  EXPECT_EQ(C->VertScrollParams.SmallStep, 20);
  EXPECT_EQ(C->VertScrollParams.LargeStep, 100);
}

TEST_F(ListBoxTest, BoxTakesClicksFocusesTheList) {
  TFrameListBox* B = MakeBox(2);
  // Two items end at y 40, so this point lies in the empty area below them, which lets clicks
  // through by default.
  EXPECT_FALSE(B->HitTest(5, 90));
  B->SetBoxTakesClicks(true);
  EXPECT_TRUE(B->HitTest(5, 90));
  // The right edge is exclusive: x 150 is already outside a box 150 wide.
  EXPECT_FALSE(B->HitTest(150, 90));
  Root->SetFocus();
  // Focus is moved away first, so that only the click can account for the list having it at the
  // end.
  Root->SetActiveChild(nullptr);
  TRef<TMouseData> M = MakeRef<TMouseData>();
  M->Action = mDown;
  M->Button = 1;
  M->Position = {5, 90};
  B->MouseEvent(M.Get());
  EXPECT_TRUE(B->List->Focused);
}

TEST_F(ListBoxTest, FrameShadowLiesOutsideItsSizeButInsideItsPaintBounds) {
  TListBoxFrame* F = CreateListBoxFrame(Root->CreateChildFrame(), u"frame");
  F->SetSize(40, 30);
  TFrameListBox* B = CreateFrameListBox(F->CreateChildFrame(), u"box");
  EXPECT_EQ(B->GetBounds(), (TRect{2, 2, 38, 28}));
  ASSERT_NE(F->Theme, nullptr);
  EXPECT_EQ(F->FrameColor(), F->Theme->FrameColor);

  TRect Bounds{};
  F->GetPaintBounds(Bounds);
  // One pixel more than the 40 x 30 size to the right and at the bottom, where the shadow falls.
  EXPECT_EQ(Bounds, (TRect{0, 0, 41, 31}));
  TRef<kxtest::TRecordingSurface> S = MakeRef<kxtest::TRecordingSurface>();
  F->Paint(S.Get());
  std::vector<TRect> Shadow, Border;
  // Any call not in the shadow's colour counts as border, so an unexpected fill would break the
  // comparison below.
  for (const auto& C : S->Calls) (C.Colour == Styles->HiLight3D ? Shadow : Border).push_back(C.Rect);
  EXPECT_EQ(Shadow, (std::vector<TRect>{{40, 1, 41, 31}, {1, 30, 41, 31}}));
  // The top and bottom strips run the full width and the sides stop short of them, so no corner is
  // painted twice.
  EXPECT_EQ(Border, (std::vector<TRect>{{0, 0, 40, 1}, {0, 1, 1, 29}, {39, 1, 40, 29}, {0, 29, 40, 30}}));
  for (const TRect& R : Shadow) {
    EXPECT_TRUE(R.Right > F->Width || R.Bottom > F->Height) << "outside the size";
    TRect In = R;
    // IntersectRect cuts In down to the common part. If it still equals R, nothing of R lay
    // outside.
    EXPECT_TRUE(IntersectRect(In, Bounds) && In == R) << "inside the paint bounds";
  }

  // An own frame colour: no shadow, and the paint bounds are the size.
  F->SetFrameColor(MakeARGB(1, 2, 3, 255));
  S->Calls.clear();
  F->Paint(S.Get());
  EXPECT_EQ(S->Calls.size(), 4u);
  // Cleared so that the earlier result cannot satisfy the next check.
  Bounds = TRect{};
  F->GetPaintBounds(Bounds);
  EXPECT_EQ(Bounds, (TRect{0, 0, 40, 30}));
  // A background fills the whole control first.
  F->SetBackgroundColor(MakeARGB(9, 9, 9, 255));
  S->Calls.clear();
  F->Paint(S.Get());
  // The background fill and four border strips; the own frame colour still leaves out the shadow.
  ASSERT_EQ(S->Calls.size(), 5u);
  EXPECT_EQ(S->Calls[0].Rect, (TRect{0, 0, 40, 30}));
  Bounds = TRect{};
  F->GetPaintBounds(Bounds);
  EXPECT_EQ(Bounds, (TRect{0, 0, 41, 31}));
}

TEST_F(ListBoxTest, FrameMarginFollowsTheScale) {
  MakeRoot(2.0, 1);
  TListBoxFrame* F = CreateListBoxFrame(Root->CreateChildFrame(), u"frame");
  F->SetSize(60, 50);
  TFrameListBox* B = CreateFrameListBox(F->CreateChildFrame(), u"box");
  // The 2-pixel margin doubles to 4 on every side: 60 - 4 = 56 and 50 - 4 = 46.
  EXPECT_EQ(B->GetBounds(), (TRect{4, 4, 56, 46}));
}

}  // namespace
