#include "Src/Composite/Controls/kxThemedTabControl.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Src/Composite/Controls/kxFrameCaption.h"
#include "Src/Composite/Controls/kxSimpleTabControlTheme.h"
#include "core/kxLists.h"
#include "platform/Clock.h"
#include "tests/TestSupport.h"
#include "tests/controls/CaptionTestKit.h"

namespace {

using kxtest::ControlTest;

uint64_t ClockMicros = 0;
uint64_t FakeClock() { return ClockMicros; }

std::vector<int32_t> Lefts(TThemedTabControl* T) {
  std::vector<int32_t> R;
  for (int32_t I = 0; I < T->GetPageCount(); ++I) R.push_back(T->PageAt(I)->TabButton->GetPosition().X);
  return R;
}
std::vector<int32_t> Widths(TThemedTabControl* T) {
  std::vector<int32_t> R;
  for (int32_t I = 0; I < T->GetPageCount(); ++I) R.push_back(T->PageAt(I)->TabButton->Width);
  return R;
}
std::vector<int32_t> Positions(TThemedTabControl* T) {
  std::vector<int32_t> R;
  for (int32_t I = 0; I < T->GetPageCount(); ++I) R.push_back(T->PageAt(I)->TabButton->Position);
  return R;
}

// A tab control of the module's hook on the test device: text 16 pixels
// high, so the strip is 22 high and the arrows 20 x 20.
class ThemedTabControlTest : public ControlTest {
 protected:
  // The item and its object list live as long as the store.
  static void SetUpTestSuite() {
    ControlTest::SetUpTestSuite();
    (void)TStyleItem::GetObjects(StylesOf(0, 0)->GetStyleItem(u"tabctrl"));
  }
  void SetUp() override {
    ControlTest::SetUp();
    Root->SetSize(400, 300);
    ASSERT_TRUE(AllocTabControlFunc.Assigned());
    TFrameTabControl* C = AllocTabControlFunc(Root->CreateChildFrame());
    ASSERT_TRUE(C->InheritsFrom(TThemedTabControl::ClassInfo()));
    Tabs = static_cast<TThemedTabControl*>(C);
    Tabs->SetSize(200, 100);
  }
  void TearDown() override {
    Free(std::exchange(Tabs, nullptr));
    ControlTest::TearDown();
    TStyleItem::GetObjects(StylesOf(0, 0)->GetStyleItem(u"tabctrl"))->Clear();
  }
  // Count pages whose captions are Advance x 2 pixels wide (tabs 14 wider).
  void AddPages(int32_t Count, int32_t Advance) {
    Device->Advance = Advance;
    for (int32_t I = 0; I < Count; ++I) {
      TFramePage* P = Tabs->AddPage();
      const char16_t Text[] = {u'P', char16_t(u'0' + I), 0};
      static_cast<TFrameCaption*>(P->GetTabCaption())->SetText(Text);
    }
  }
  TThemedPage* Page(int32_t I) { return Tabs->PageAt(I); }
  TThemedTabButton* Button(int32_t I) { return Page(I)->TabButton; }
  static TRef<TMouseData> Mouse(TMouseAction Action, int32_t Button, int32_t Hit = 1) {
    TRef<TMouseData> M = MakeRef<TMouseData>();
    M->Action = Action;
    M->Button = Button;
    M->Hit = Hit;
    M->Position = {5, 5};
    return M;
  }
  void Send(TFrameHandler* H, TMouseAction Action, int32_t Button, int32_t Hit = 1) {
    TRef<TMouseData> M = Mouse(Action, Button, Hit);
    H->MouseEvent(M.Get());
  }
  // Ctrl(+Shift)+Tab as Action; whether it was handled.
  bool SendSwitchKey(bool Shift, TKeyAction Action = kPress) {
    TRef<TKeyboardData> K = MakeRef<TKeyboardData>();
    K->Key = 9;
    K->Action = Action;
    K->Shift = Shift ? TShiftState{ssCtrl, ssShift} : TShiftState{ssCtrl};
    Tabs->DefaultKeyEvent(K.Get());
    return K->Handled;
  }

  TThemedTabControl* Tabs = nullptr;
};

TEST_F(ThemedTabControlTest, ThreeTabsFitTheStrip) {
  AddPages(3, 23);
  EXPECT_EQ(Lefts(Tabs), (std::vector<int32_t>{0, 60, 120}));
  EXPECT_EQ(Widths(Tabs), (std::vector<int32_t>{60, 60, 60}));
  EXPECT_EQ(Positions(Tabs), (std::vector<int32_t>{tbp_LeftEdge, tbp_Middle, tbp_Right}));
  EXPECT_FALSE(Tabs->Arrows[0]->Shown);
  EXPECT_FALSE(Tabs->Arrows[1]->Shown);
  for (int32_t I = 0; I < 3; ++I) {
    EXPECT_EQ(Button(I)->GetPosition().Y, 2) << "the row ends at the strip's bottom";
    EXPECT_EQ(Button(I)->Height, 20);
    EXPECT_TRUE(Button(I)->CutFlags.Empty());
    EXPECT_FALSE(Page(I)->Cut);
  }
  EXPECT_EQ(Tabs->GetActivePage(), nullptr) << "adding selects nothing";
  // Centred: (200 - 180) / 2 to the right.
  Tabs->SetTabAlign(tba_Center);
  EXPECT_EQ(Lefts(Tabs)[0], 0) << "the alignment waits for the next layout";
  Tabs->Relayout();
  EXPECT_EQ(Lefts(Tabs), (std::vector<int32_t>{10, 70, 130}));
  EXPECT_EQ(Positions(Tabs), (std::vector<int32_t>{tbp_Left, tbp_Middle, tbp_Right}));
  // One tab alone takes the single position; a fixed width replaces the caption's.
  Tabs->SetTabAlign(tba_Left);
  Page(1)->SetTabVisible(false);
  Page(2)->SetTabVisible(false);
  EXPECT_EQ(Button(0)->Position, tbp_Single);
  EXPECT_TRUE(SameRect(Button(1)->GetFrame()->ClipRect, {INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX}));
  Page(2)->SetTabVisible(true);
  Tabs->SetTabWidth(90);
  EXPECT_EQ(Lefts(Tabs)[2], 90);
  EXPECT_EQ(Widths(Tabs)[2], 90);
  // At the bottom the row starts at the strip's top.
  Tabs->SetTabsLocation(tbl_Bottom);
  EXPECT_EQ(Button(0)->GetPosition().Y, 78);
}

TEST_F(ThemedTabControlTest, FiveTabsScrollWithTheArrows) {
  AddPages(5, 23);
  // The arrows take 40 pixels: the strip is 160 wide.
  ASSERT_TRUE(Tabs->Arrows[0]->Shown);
  ASSERT_TRUE(Tabs->Arrows[1]->Shown);
  EXPECT_TRUE(SameRect(Tabs->Arrows[0]->GetBounds(), {180, 0, 200, 20}));
  EXPECT_TRUE(SameRect(Tabs->Arrows[1]->GetBounds(), {160, 0, 180, 20}));
  EXPECT_EQ(Lefts(Tabs), (std::vector<int32_t>{0, 60, 120, 180, 240}));
  EXPECT_TRUE(Button(1)->CutFlags.Empty());
  EXPECT_TRUE(Button(2)->CutFlags == TTabCutOff{tbc_CutNext});
  EXPECT_FALSE(Page(2)->Cut);
  EXPECT_TRUE(Page(3)->Cut);
  EXPECT_TRUE(Page(4)->Cut);
  EXPECT_EQ(Button(0)->Position, tbp_LeftEdge);
  // Next: the cut tab ends 12 pixels inside the strip.
  Tabs->Arrows[0]->Click();
  EXPECT_EQ(Tabs->ScrollOffset, 32);
  EXPECT_EQ(Button(2)->GetPosition().X + Button(2)->Width, 160 - 12);
  EXPECT_TRUE(Button(0)->CutFlags == TTabCutOff{tbc_CutPrev});
  EXPECT_TRUE(Button(3)->CutFlags == TTabCutOff{tbc_CutNext});
  EXPECT_FALSE(Page(3)->Cut);
  EXPECT_TRUE(Page(4)->Cut);
  // Twice more: the last tab ends exactly at the strip's end (no margin).
  Tabs->Arrows[0]->Click();
  Tabs->Arrows[0]->Click();
  EXPECT_EQ(Tabs->ScrollOffset, 140);
  EXPECT_EQ(Button(4)->GetPosition().X + Button(4)->Width, 160);
  Tabs->Arrows[0]->Click();
  EXPECT_EQ(Tabs->ScrollOffset, 140) << "nothing left to scroll";
  EXPECT_TRUE(Page(0)->Cut);
  EXPECT_TRUE(Page(1)->Cut);
  // Previous: the cut tab 2 starts 12 pixels after the strip's start... then
  // the first tab exactly at it.
  Tabs->Arrows[1]->Click();
  EXPECT_EQ(Tabs->ScrollOffset, 108);
  Tabs->Arrows[1]->Click();
  Tabs->Arrows[1]->Click();
  EXPECT_EQ(Tabs->ScrollOffset, 0);
  // Selecting a scrolled-out tab scrolls it in.
  Tabs->SetActivePage(Page(4));
  EXPECT_EQ(Tabs->ScrollOffset, 140);
  EXPECT_FALSE(Page(4)->Cut);
  // A wider control needs no scrolling: the offset goes back to 0.
  Tabs->SetSize(400, 100);
  EXPECT_EQ(Tabs->ScrollOffset, 0);
  EXPECT_FALSE(Tabs->Arrows[0]->Shown);
  EXPECT_EQ(Lefts(Tabs), (std::vector<int32_t>{0, 60, 120, 180, 240}));
  for (int32_t I = 0; I < 5; ++I) EXPECT_FALSE(Page(I)->Cut);
}

TEST_F(ThemedTabControlTest, AllTabsShareTheStrip) {
  AddPages(3, 33);  // 80 pixels each
  Tabs->SetLayoutMode(tlm_AllTabs);
  EXPECT_EQ(Lefts(Tabs), (std::vector<int32_t>{0, 67, 134}));
  EXPECT_EQ(Widths(Tabs), (std::vector<int32_t>{67, 67, 66}));
  EXPECT_FALSE(Tabs->StandardLayout);
  EXPECT_FALSE(Tabs->Arrows[0]->Shown);
  EXPECT_EQ(Positions(Tabs), (std::vector<int32_t>{tbp_LeftEdge, tbp_Middle, tbp_RightEdge}));
  // Seven tabs in 200: every share differs, the row still ends at 200.
  AddPages(4, 33);
  EXPECT_EQ(Lefts(Tabs), (std::vector<int32_t>{0, 29, 58, 86, 115, 143, 172}));
  EXPECT_EQ(Widths(Tabs), (std::vector<int32_t>{29, 29, 28, 29, 28, 29, 28}));
  // Back to the standard layout: the tabs take their own widths again.
  Tabs->SetLayoutMode(tlm_Standard);
  EXPECT_EQ(Widths(Tabs)[0], 80);
  EXPECT_TRUE(Tabs->Arrows[0]->Shown);
}

TEST_F(ThemedTabControlTest, AllTabsThatFitLayOutAsStandard) {
  AddPages(3, 23);
  const std::vector<int32_t> L = Lefts(Tabs), W = Widths(Tabs);
  const std::vector<int32_t> P = Positions(Tabs);
  Tabs->SetLayoutMode(tlm_AllTabs);
  EXPECT_TRUE(Tabs->StandardLayout);
  EXPECT_EQ(Lefts(Tabs), L);
  EXPECT_EQ(Widths(Tabs), W);
  EXPECT_EQ(Positions(Tabs), P);
}

TEST_F(ThemedTabControlTest, PageSwitchKeysWrapOverVisibleTabs) {
  AddPages(4, 23);
  Page(0)->SetTabVisible(false);
  Tabs->SetActivePage(Page(3));
  EXPECT_TRUE(SendSwitchKey(false));
  EXPECT_EQ(Tabs->GetActivePage(), Page(1)) << "the first page with a visible tab";
  EXPECT_TRUE(SendSwitchKey(true));
  EXPECT_EQ(Tabs->GetActivePage(), Page(3)) << "backwards, wrapping";
  EXPECT_TRUE(SendSwitchKey(true));
  EXPECT_EQ(Tabs->GetActivePage(), Page(2));
  // Only the character event switches; Alt or no Ctrl is no switch key.
  EXPECT_FALSE(SendSwitchKey(false, kDown));
  EXPECT_EQ(Tabs->GetActivePage(), Page(2));
  TRef<TKeyboardData> K = MakeRef<TKeyboardData>();
  K->Key = 9;
  K->Action = kPress;
  K->Shift = TShiftState{ssCtrl, ssAlt};
  Tabs->DefaultKeyEvent(K.Get());
  EXPECT_FALSE(K->Handled);
  // Without an active page: the first page with a visible tab.
  EXPECT_EQ(Tabs->NextPage(true, Page(0)), Page(1));
  EXPECT_EQ(Tabs->NextPage(false, Page(1)), Page(3));
}

TEST_F(ThemedTabControlTest, APressSelectsAtOnceAndTheReleaseClicksNothing) {
  AddPages(3, 23);
  auto* Log = New<kxtest::TCodeRecorder>();
  Button(1)->GetEvents()->Subscribe(cnClick, Log);
  Send(Button(1), mMove, 0);
  Send(Button(1), mDown, 1);
  EXPECT_EQ(Tabs->GetActivePage(), Page(1));
  EXPECT_FALSE(Button(1)->Pushed);
  Send(Button(1), mUp, 1);
  EXPECT_EQ(Log->CountOf(cnClick), 0);
  EXPECT_EQ(Tabs->GetActivePage(), Page(1));
  Free(Log);
}

// The selection shows and enables exactly one page; the caption of the
// selected tab moves up by the theme's offset.
TEST_F(ThemedTabControlTest, OnlyTheSelectedPageIsShownAndEnabled) {
  AddPages(2, 25);  // 50-pixel captions: 64-pixel tabs
  EXPECT_EQ(Button(0)->Width, 64);
  const TPoint At = Button(0)->Caption->GetPosition();
  EXPECT_EQ(At.X, 7);
  EXPECT_EQ(At.Y, 2);
  for (int32_t I = 0; I < 2; ++I) {
    EXPECT_FALSE(Page(I)->IsVisible());
    EXPECT_FALSE(Page(I)->IsEnabled());
  }
  Tabs->SetActivePage(Page(0));
  EXPECT_TRUE(Page(0)->IsVisible());
  EXPECT_TRUE(Page(0)->IsEnabled());
  EXPECT_EQ(Button(0)->Caption->GetPosition().Y, 0);
  EXPECT_TRUE(SameRect(Page(0)->GetBounds(), {6, 26, 194, 94})) << "the page rectangle";
  Tabs->SetActivePage(Page(1));
  EXPECT_FALSE(Page(0)->IsVisible());
  EXPECT_FALSE(Page(0)->IsEnabled());
  EXPECT_EQ(Button(0)->Caption->GetPosition().Y, 2);
  EXPECT_TRUE(Page(1)->IsVisible());
  EXPECT_TRUE(Page(1)->IsEnabled());
  EXPECT_NE(Tabs->ActiveChild, Page(1));
  // With FocusSelectedPage the selected page becomes the active child.
  Tabs->FocusSelectedPage = true;
  Tabs->SetActivePage(Page(0));
  EXPECT_EQ(Tabs->ActiveChild, Page(0));
}

TEST_F(ThemedTabControlTest, APageNeverHitsButItsControlsDo) {
  AddPages(2, 23);
  Tabs->SetActivePage(Page(0));
  auto* Child = New<TGroupControl>(Page(0)->CreateChildFrame());
  Child->SetBounds({10, 10, 40, 30});
  EXPECT_FALSE(Page(0)->HitTest(50, 50));
  EXPECT_FALSE(Tabs->PageArea->HitTest(50, 50));
  TPoint Local{};
  int32_t Hit = 0;
  // Page 0 starts at (6, 26).
  EXPECT_EQ(Tabs->FindControlAt(6 + 20, 26 + 20, Local, Hit), Child);
  EXPECT_EQ(Tabs->FindControlAt(6 + 100, 26 + 50, Local, Hit), Tabs);
}

TEST_F(ThemedTabControlTest, HeldArrowRepeatsEvery120MillisecondsAndOnceAtTheRelease) {
  AddPages(5, 23);
  kxtest::HookGuard<platform::TTestClock> Clock{platform::TestClock, FakeClock};
  // Just before the 32-bit tick counter wraps: the repeat must not care.
  const uint64_t StartMs = 0xFFFFFFFFull - 200;
  ClockMicros = StartMs * 1000;
  TThemedTabArrow* Next = Tabs->Arrows[0];
  ASSERT_TRUE(Next->Shown);
  auto* Log = New<kxtest::TCodeRecorder>();
  std::vector<uint64_t> ClickTimes;
  Log->OnEvent = [&](TObject*, int32_t, TObject*) { ClickTimes.push_back(ClockMicros / 1000 - StartMs); };
  Next->GetEvents()->Subscribe(cnClick, Log);
  Send(Next, mMove, 0);
  Send(Next, mDown, 1);
  EXPECT_TRUE(Next->Tracking);
  for (int32_t Ms = 1; Ms <= 500; ++Ms) {
    ClockMicros += 1000;
    Next->TickEvent();
  }
  EXPECT_EQ(ClickTimes, (std::vector<uint64_t>{120, 240, 360, 480}));
  Send(Next, mUp, 1);
  EXPECT_EQ(ClickTimes.size(), 5u) << "one more at the release over it";
  EXPECT_FALSE(Next->Tracking);
  // Released elsewhere (not hot): no click; leaving stops the repeat.
  Send(Next, mDown, 1);
  Next->MouseLeave();
  for (int32_t Ms = 1; Ms <= 300; ++Ms) {
    ClockMicros += 1000;
    Next->TickEvent();
  }
  Send(Next, mUp, 1);
  EXPECT_EQ(ClickTimes.size(), 5u);
  Free(Log);
}

// Disabled, the control ignores the mouse: a press switches no page and a
// held arrow does not scroll.
TEST_F(ThemedTabControlTest, ADisabledTabControlIgnoresPressesAndArrows) {
  AddPages(5, 23);
  kxtest::HookGuard<platform::TTestClock> Clock{platform::TestClock, FakeClock};
  ClockMicros = 5000000;
  Tabs->SetEnabled(false);
  Send(Button(1), mMove, 0);
  Send(Button(1), mDown, 1);
  Send(Button(1), mUp, 1);
  EXPECT_EQ(Tabs->GetActivePage(), nullptr);
  TThemedTabArrow* Next = Tabs->Arrows[0];
  Send(Next, mMove, 0);
  Send(Next, mDown, 1);
  for (int32_t Ms = 1; Ms <= 300; ++Ms) {
    ClockMicros += 1000;
    Next->TickEvent();
  }
  Send(Next, mUp, 1);
  EXPECT_EQ(Tabs->ScrollOffset, 0);
  // Enabled again, the same press works.
  Tabs->SetEnabled(true);
  Send(Button(1), mDown, 1);
  EXPECT_EQ(Tabs->GetActivePage(), Page(1));
  Send(Next, mMove, 0);
  Send(Next, mDown, 1);
  Send(Next, mUp, 1);
  EXPECT_EQ(Tabs->ScrollOffset, 32);
}

TEST_F(ThemedTabControlTest, AScrolledOutTabNeitherPaintsNorHits) {
  AddPages(5, 23);
  Tabs->SetActivePage(Page(1));
  ASSERT_TRUE(Page(3)->Cut);
  EXPECT_FALSE(Button(3)->HitTest(5, 5));
  EXPECT_TRUE(Button(2)->HitTest(5, 5)) << "a cut tab still takes the pointer";
  EXPECT_TRUE(SameRect(Button(3)->GetFrame()->ClipRect, {INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX}));
  // Tab 2 is cut at the strip's end: its frame clips to its picture.
  EXPECT_TRUE(Button(2)->GetFrame()->IsClipping());
  auto* Surface = New<kxtest::TRecordingSurface>();
  Tabs->Paint(Surface);
  // The background, tabs 0 and 2 clipped to the strip, then the selected tab 1
  // over the page frame (not clipped vertically).
  ASSERT_EQ(Surface->Calls.size(), 4u);
  EXPECT_EQ(Surface->Calls[0].At.X, 0);
  EXPECT_EQ(Surface->Calls[1].At.X, 0);
  EXPECT_TRUE(SameRect(Surface->Calls[1].Rect, {0, 0, 160, 22}));
  EXPECT_EQ(Surface->Calls[2].At.X, 120);
  EXPECT_EQ(Surface->Calls[3].At.X, 58);
  EXPECT_EQ(Surface->Calls[3].At.Y, 0);
  EXPECT_EQ(Surface->Calls[3].Rect.Left, 0);
  EXPECT_EQ(Surface->Calls[3].Rect.Right, 160);
  EXPECT_LT(Surface->Calls[3].Rect.Top, -1000);
  EXPECT_GT(Surface->Calls[3].Rect.Bottom, 1000);
  Free(Surface);
}

TEST_F(ThemedTabControlTest, ACaptionWithoutRoomIsHidden) {
  AddPages(1, 23);
  Tabs->SetTabWidth(10);  // content rectangle (7, 2, 3, 20)
  TDrawFrame* F = Button(0)->Caption->GetFrame();
  EXPECT_TRUE(F->IsClipping());
  EXPECT_TRUE(SameRect(F->ClipRect, {INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX}));
  Tabs->SetTabWidth(60);
  EXPECT_TRUE(SameRect(F->ClipRect, {0, 0, 60, 20}));
  EXPECT_EQ(Button(0)->Caption->Width, 46);
}

TEST_F(ThemedTabControlTest, SwappedPagesChangeTabOrderAtTheNextLayout) {
  AddPages(3, 23);
  TThemedPage* A = Page(0);
  TThemedPage* C = Page(2);
  Tabs->SwapPages(A, C);
  EXPECT_EQ(Tabs->GetPage(0), C);
  EXPECT_EQ(Tabs->GetPage(2), A);
  EXPECT_EQ(A->TabButton->GetPosition().X, 0) << "no layout yet";
  Tabs->Relayout();
  EXPECT_EQ(A->TabButton->GetPosition().X, 120);
  EXPECT_EQ(A->TabButton->Position, tbp_Right);
  // The same page twice, or one not in the list, changes nothing.
  Tabs->SwapPages(A, A);
  Tabs->SwapPages(A, nullptr);
  EXPECT_EQ(Tabs->GetPage(2), A);
  EXPECT_EQ(Tabs->GetPageCount(), 3);
  EXPECT_EQ(Tabs->GetPage(3), nullptr);
}

// A control smaller than the page margins leaves the page area no room: its
// frame clips everything away.
TEST_F(ThemedTabControlTest, APageAreaWithoutRoomClipsItsContentAway) {
  TDrawFrame* F = Tabs->PageArea->GetFrame();
  EXPECT_TRUE(SameRect(F->ClipRect, {0, 0, 188, 68}));
  EXPECT_TRUE(SameRect(Tabs->PageArea->GetBounds(), {6, 26, 194, 94}));
  Tabs->SetSize(10, 20);
  EXPECT_TRUE(F->IsClipping());
  EXPECT_TRUE(SameRect(F->ClipRect, {INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX}));
}

TEST_F(ThemedTabControlTest, AutoSizeFollowsTheContentButNotBelow50) {
  AddPages(2, 23);
  auto* Child = New<TGroupControl>(Page(1)->CreateChildFrame());
  Child->SetBounds({0, 0, 100, 50});
  Tabs->SetAutoSize({tca_Horz});
  // The page rectangle of 200 x 100 is 188 x 68: 88 too wide.
  EXPECT_EQ(Tabs->Width, 112);
  EXPECT_EQ(Tabs->Height, 100);
  Tabs->SetAutoSize({tca_Horz, tca_Vert});
  EXPECT_EQ(Tabs->Height, 82);
  Child->SetBounds({0, 0, 10, 10});
  EXPECT_EQ(Tabs->Width, 50);
  EXPECT_EQ(Tabs->Height, 50);
  // The page area's own controls count too.
  auto* Shared = New<TGroupControl>(Tabs->PageArea->CreateChildFrame());
  Shared->SetBounds({0, 0, 150, 20});
  EXPECT_EQ(Tabs->Width, 162);
}

// The five-tab case with the second tab selected (its caption 2 pixels up);
// the two scrolled-out tabs clip their frames far away. The misspelt first
// and last lines are the dump's own.
constexpr const char* FiveTabDump = R"(painting tabcontorl.begin
  tab control frame clipping: TRUE
  tab control frame cliprect: w=200 h=100
  pages count=5

  page: 0 "P0"
  page button frame:    x=0; y=2; cx=60; cy=20
    clip: TRUE x=0; y=0; cx=60; cy=20
  page button caption:  x=7; y=2; cx=46; cy=16
    clip: TRUE x=0; y=0; cx=46; cy=16

  page: 1 "P1"
  page button frame:    x=60; y=2; cx=60; cy=20
    clip: TRUE x=0; y=0; cx=60; cy=20
  page button caption:  x=7; y=0; cx=46; cy=16
    clip: TRUE x=0; y=0; cx=46; cy=16

  page: 2 "P2"
  page button frame:    x=120; y=2; cx=60; cy=20
    clip: TRUE x=0; y=0; cx=60; cy=20
  page button caption:  x=7; y=2; cx=46; cy=16
    clip: TRUE x=0; y=0; cx=46; cy=16

  page: 3 "P3"
  page button frame:    x=180; y=2; cx=60; cy=20
    clip: TRUE x=2147483646; y=2147483646; cx=1; cy=1
  page button caption:  x=7; y=2; cx=46; cy=16
    clip: TRUE x=0; y=0; cx=46; cy=16

  page: 4 "P4"
  page button frame:    x=240; y=2; cx=60; cy=20
    clip: TRUE x=2147483646; y=2147483646; cx=1; cy=1
  page button caption:  x=7; y=2; cx=46; cy=16
    clip: TRUE x=0; y=0; cx=46; cy=16

paitning tabcontrol.end
)";

TEST_F(ThemedTabControlTest, DumpListsEveryTabFrame) {
  AddPages(5, 23);
  Tabs->SetActivePage(Page(1));
  kxtest::StdOutCapture Out;
  DumpTabControl(Tabs);
  EXPECT_EQ(Out.Text(), FiveTabDump);
}

}  // namespace
