#include "Src/Composite/Controls/kxFrameScrollBox.h"

#include <gtest/gtest.h>

#include "Src/Composite/Controls/kxStyledScrollBar.h"
#include "tests/controls/StyledTestKit.h"

namespace {

using kxtest::StyledControlTest;

class FrameScrollBoxTest : public StyledControlTest {
 protected:
  // A box of W x H whose content panel is CW x CH (bars 16 thick).
  TFrameScrollBox* AddBox(int32_t W, int32_t H, int32_t CW, int32_t CH) {
    TFrameScrollBox* B = CreateFrameScrollBox(Root->CreateChildFrame(), u"box");
    B->SetSize(W, H);
    B->GetContentPanel()->SetSize(CW, CH);
    return B;
  }
  static TRect Bounds(TFrameControl* C) { return C ? C->GetBounds() : TRect{}; }
};

TEST_F(FrameScrollBoxTest, BarsShowOnlyWhenTheContentIsLargerThanTheRoomLeft) {
  struct TCase {
    int32_t CW, CH;
    bool Horz, Vert;
    TRect Client;
  };
  // The box is 200 x 100.
  const TCase Cases[] = {
      {200, 100, false, false, {0, 0, 200, 100}},  // exactly the viewport
      {201, 50, true, false, {0, 0, 200, 84}},     // one pixel wider
      {150, 101, false, true, {0, 0, 184, 100}},   // one pixel taller
      {190, 150, true, true, {0, 0, 184, 84}},     // fits the box's width, not beside the vertical bar
      {201, 90, true, true, {0, 0, 184, 84}},      // the horizontal bar makes the content too tall
      {0, 0, false, false, {0, 0, 200, 100}},
  };
  for (const TCase& C : Cases) {
    TFrameScrollBox* B = AddBox(200, 100, C.CW, C.CH);
    EXPECT_EQ(B->GetScrollBars().Contains(orHorizontal), C.Horz) << C.CW << "x" << C.CH;
    EXPECT_EQ(B->GetScrollBars().Contains(orVertical), C.Vert) << C.CW << "x" << C.CH;
    EXPECT_EQ(B->HorzScrollBar != nullptr, C.Horz);
    EXPECT_EQ(B->VertScrollBar != nullptr, C.Vert);
    EXPECT_EQ(Bounds(B->GetClientPanel()), C.Client) << C.CW << "x" << C.CH;
    const int32_t VW = C.Vert ? 16 : 0, HH = C.Horz ? 16 : 0;
    if (C.Vert) {
      EXPECT_EQ(Bounds(B->VertScrollBar), (TRect{184, 0, 200, 100 - HH}));
    }
    if (C.Horz) {
      EXPECT_EQ(Bounds(B->HorzScrollBar), (TRect{0, 84, 200 - VW, 100}));
    }
    Free(B);
  }
}

TEST_F(FrameScrollBoxTest, TheVerticalBarComesFirstAndTheBarsFollowResizes) {
  TFrameScrollBox* B = AddBox(200, 100, 190, 150);
  ASSERT_NE(B->VertScrollBar, nullptr);
  ASSERT_NE(B->HorzScrollBar, nullptr);
  // Both made by the styled creator, on the box's own frames, after the viewport.
  EXPECT_TRUE(B->VertScrollBar->InheritsFrom(TStyledScrollBar::ClassInfo()));
  EXPECT_EQ(B->VertScrollBar->Side, sRight);
  EXPECT_EQ(B->HorzScrollBar->Side, sBottom);
  EXPECT_EQ(B->VertScrollBar->Parent, B);
  EXPECT_LT(B->VertScrollBar->Index, B->HorzScrollBar->Index) << "the vertical bar is made first";
  EXPECT_FLOAT_EQ(B->VertScrollBar->PageSize, 84.0f / 150.0f);
  EXPECT_FLOAT_EQ(B->HorzScrollBar->PageSize, 184.0f / 190.0f);
  // A wider box drops the horizontal bar, a taller one the vertical too.
  B->SetSize(220, 100);
  EXPECT_EQ(B->HorzScrollBar, nullptr);
  EXPECT_EQ(Bounds(B->VertScrollBar), (TRect{204, 0, 220, 100}));
  B->SetSize(220, 150);
  EXPECT_EQ(B->VertScrollBar, nullptr);
  EXPECT_EQ(Bounds(B->GetClientPanel()), (TRect{0, 0, 220, 150}));
}

TEST_F(FrameScrollBoxTest, ABoxShorterThan48GivesItsBarsALengthOf48) {
  TFrameScrollBox* B = AddBox(40, 30, 100, 100);
  ASSERT_NE(B->VertScrollBar, nullptr);
  ASSERT_NE(B->HorzScrollBar, nullptr);
  EXPECT_EQ(Bounds(B->VertScrollBar), (TRect{24, 0, 40, 48}));
  EXPECT_EQ(Bounds(B->HorzScrollBar), (TRect{0, 14, 48, 30}));
  // One bar alone: max(H, 48).
  TFrameScrollBox* One = AddBox(100, 20, 50, 60);
  ASSERT_NE(One->VertScrollBar, nullptr);
  EXPECT_EQ(One->HorzScrollBar, nullptr);
  EXPECT_EQ(Bounds(One->VertScrollBar), (TRect{84, 0, 100, 48}));
  // The box clips to its own bounds.
  EXPECT_TRUE(B->Frame->IsClipping());
  EXPECT_EQ(B->Frame->ClipRect, (TRect{0, 0, 40, 30}));
}

TEST_F(FrameScrollBoxTest, BarPositionsMoveTheContentRoundingHalvesToEven) {
  // Range 5: offsets round(5 p) with halves to even.
  TFrameScrollBox* B = AddBox(200, 100, 150, 105);
  ASSERT_NE(B->VertScrollBar, nullptr);
  Listen(B, cnChanged);
  struct TCase {
    float Pos;
    int32_t Offset;
  };
  const TCase Cases[] = {{0.1f, 0}, {0.3f, 2}, {0.5f, 2}, {0.7f, 4}, {0.9f, 4}, {1.0f, 5}, {0.0f, 0}};
  int32_t Moves = 0;
  for (const TCase& C : Cases) {
    const int32_t Before = B->GetScrollOffset().Y;
    B->VertScrollBar->SetPosition(C.Pos);
    EXPECT_EQ(B->GetScrollOffset(), (TPoint{0, C.Offset})) << C.Pos;
    Moves += Before != C.Offset;
    // A move realigns, which sets the bar to the offset's own position.
    if (Before != C.Offset) {
      EXPECT_FLOAT_EQ(B->VertScrollBar->Position, float(C.Offset) / 5.0f) << C.Pos;
    }
  }
  EXPECT_EQ(Log->Count(B, cnChanged), Moves) << "the box notifies each scroll once";
  // The steps are the scroll params over the range.
  EXPECT_FLOAT_EQ(B->VertScrollBar->SmallChange, 8.0f / 5.0f);
  EXPECT_FLOAT_EQ(B->VertScrollBar->LargeChange, 64.0f / 5.0f);
  B->SetVertScrollParams(ScrollParams(1, 2));
  EXPECT_FLOAT_EQ(B->VertScrollBar->SmallChange, 0.2f);
  EXPECT_FLOAT_EQ(B->VertScrollBar->LargeChange, 0.4f);
}

TEST_F(FrameScrollBoxTest, ShrinkingContentAtTheEndClampsTheOffset) {
  TFrameScrollBox* B = AddBox(200, 100, 150, 400);
  B->VertScrollBar->SetPosition(1.0f);
  EXPECT_EQ(B->GetScrollOffset().Y, 300);
  B->GetContentPanel()->SetSize(150, 250);
  EXPECT_EQ(B->GetScrollOffset().Y, 150);
  EXPECT_FLOAT_EQ(B->VertScrollBar->Position, 1.0f);
  EXPECT_FLOAT_EQ(B->VertScrollBar->PageSize, 100.0f / 250.0f);
  // Content moved from outside past either end is brought back.
  B->GetContentPanel()->SetPosition(0, -1000);
  EXPECT_EQ(B->GetScrollOffset().Y, 150);
  B->GetContentPanel()->SetPosition(0, 40);
  EXPECT_EQ(B->GetScrollOffset().Y, 0);
  EXPECT_FLOAT_EQ(B->VertScrollBar->Position, 0.0f);
  // Content that fits again loses the bar and its offset.
  B->VertScrollBar->SetPosition(0.5f);
  B->GetContentPanel()->SetSize(150, 80);
  EXPECT_EQ(B->VertScrollBar, nullptr);
  EXPECT_EQ(B->GetScrollOffset(), (TPoint{0, 0}));
}

TEST_F(FrameScrollBoxTest, FixedBarsShowDisabledWhenTheContentFits) {
  TFrameScrollBox* B = AddBox(200, 100, 150, 60);
  Listen(B, cnChanged);
  B->SetScrollBars(TScrollBars{orVertical});
  EXPECT_TRUE(B->GetScrollBars().Empty()) << "ignored with automatic bars";
  B->SetAutoScrollBars(false);
  B->SetScrollBars(TScrollBars{orVertical});
  EXPECT_EQ(Log->Count(B, cnChanged), 1);
  ASSERT_NE(B->VertScrollBar, nullptr);
  EXPECT_EQ(B->HorzScrollBar, nullptr);
  EXPECT_FALSE(B->VertScrollBar->IsEnabled());
  EXPECT_EQ(Bounds(B->GetClientPanel()), (TRect{0, 0, 184, 100}));
  // A position given to the disabled bar never scrolls the content backward.
  B->VertScrollBar->SetPosition(1.0f);
  EXPECT_EQ(B->GetScrollOffset(), (TPoint{0, 0}));
  // Taller content enables it; the set stays as given.
  B->GetContentPanel()->SetSize(300, 300);
  EXPECT_TRUE(B->VertScrollBar->IsEnabled());
  EXPECT_EQ(B->HorzScrollBar, nullptr);
  // A fixed horizontal bar that has nothing to scroll stays disabled and
  // keeps its steps.
  B->GetContentPanel()->SetSize(100, 300);
  B->SetScrollBars(TScrollBars{orVertical, orHorizontal});
  ASSERT_NE(B->HorzScrollBar, nullptr);
  EXPECT_FALSE(B->HorzScrollBar->IsEnabled());
  EXPECT_FLOAT_EQ(B->HorzScrollBar->SmallChange, 0.01f);
  B->SetAutoScrollBars(true);
  EXPECT_EQ(B->HorzScrollBar, nullptr);
}

TEST_F(FrameScrollBoxTest, TheTopPanelKeepsTheClientWidth) {
  TFrameScrollBox* B = AddBox(200, 100, 150, 60);
  TTopPanel* Top = B->GetTopPanel();
  EXPECT_EQ(B->GetTopPanel(), Top) << "made once";
  EXPECT_FALSE(Top->HitTest(5, 5));
  Top->SetSize(500, 20);
  EXPECT_EQ(Bounds(Top), (TRect{0, 0, 200, 20}));
  EXPECT_EQ(Bounds(B->GetClientPanel()), (TRect{0, 20, 200, 100}));
  // Content too tall for the 80 pixels left: the bar comes, the strip narrows.
  B->GetContentPanel()->SetSize(150, 90);
  ASSERT_NE(B->VertScrollBar, nullptr);
  EXPECT_EQ(Top->Width, 184);
  EXPECT_EQ(Bounds(B->GetClientPanel()), (TRect{0, 20, 184, 100}));
  EXPECT_FLOAT_EQ(B->VertScrollBar->PageSize, 80.0f / 90.0f);
  // And widens again when it goes.
  B->GetContentPanel()->SetSize(150, 70);
  EXPECT_EQ(B->VertScrollBar, nullptr);
  EXPECT_EQ(Top->Width, 200);
  // A taller strip leaves less room: the bar is back.
  Top->SetSize(0, 40);
  EXPECT_NE(B->VertScrollBar, nullptr);
  EXPECT_EQ(Bounds(B->GetClientPanel()), (TRect{0, 40, 184, 100}));
}

TEST_F(FrameScrollBoxTest, ChildrenGoIntoTheContentPanelAndTheBoxIsNeverHit) {
  TFrameScrollBox* B = AddBox(200, 100, 0, 0);
  TFramePanel* Child = CreateFramePanel(B->CreateChildFrame(), u"child");
  EXPECT_EQ(Child->Parent, B->GetContentPanel());
  EXPECT_EQ(B->GetContentPanel()->Parent, B->GetClientPanel());
  EXPECT_EQ(B->GetClientPanel()->Parent, B);
  EXPECT_FALSE(B->HitTest(10, 10));
  EXPECT_TRUE(B->GetClientPanel()->IsMouseTransparent());
  EXPECT_TRUE(B->GetContentPanel()->IsMouseTransparent());
  EXPECT_TRUE(B->GetClientPanel()->Clip);
  EXPECT_FALSE(B->GetContentPanel()->Clip);
  // The content is sized by its owner; the box follows.
  B->GetContentPanel()->SetSize(150, 300);
  EXPECT_NE(B->VertScrollBar, nullptr);
}

// Without the styled bar's module no creator is set: the box reports it once
// and still lays its content out, without bars.
TEST_F(FrameScrollBoxTest, WithoutACreatorTheBoxLaysOutWithoutBars) {
  kxtest::HookGuard<TAllocFrameScrollBar> NoBars{ScrollBarCreator, nullptr};
  kxtest::ExpectAssertions Expect;
  TFrameScrollBox* B = AddBox(200, 100, 300, 300);
  EXPECT_EQ(Expect.Count(), 1);
  EXPECT_EQ(B->HorzScrollBar, nullptr);
  EXPECT_EQ(B->VertScrollBar, nullptr);
  EXPECT_EQ(Bounds(B->GetClientPanel()), (TRect{0, 0, 200, 100}));
  B->GetContentPanel()->SetPosition(-500, -50);
  EXPECT_EQ(B->GetScrollOffset(), (TPoint{100, 50})) << "still clamped to the range";
  B->SetSize(150, 80);
  EXPECT_EQ(Bounds(B->GetClientPanel()), (TRect{0, 0, 150, 80}));
  EXPECT_EQ(Expect.Count(), 1) << "reported once per box";
}

}  // namespace
