// Pop-up windows: where they open on two displays, the popup menu's closing
// (Escape, a click, the owner's root moving or resizing), its size with and
// without a scroll bar, the selected index, and the theme and drawer chosen
// for the time of the creation.
#include "Src/Composite/Controls/kxPopupForm.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxFrameList.h"
#include "Src/Composite/Controls/kxFrameListBox.h"
#include "tests/controls/PopupTestKit.h"

namespace {

void ExpectPoint(TPoint P, int32_t X, int32_t Y) {
  EXPECT_EQ(P.X, X);
  EXPECT_EQ(P.Y, Y);
}

// ---- placement maths on two displays ----

class PopupPlacementTest : public kxtest::TwoDisplaysTest {};

// Above puts the window's bottom at Anchor.Y and AlignRight its right edge at Anchor.X; with both
// false, Anchor is the top left corner.
struct TPlaceCase {
  const char* Name;
  TPoint Anchor;
  TSize Size;
  bool Above, AlignRight;
  TPoint Expected;
};

// The rows rest on a main display 900 high and a second one from x 1440 to 2720 that is 1024 high.
// A height of 150 below y 850 would end at 1000, so the window moves up to 750. At x 1400 a width
// of 200 has 40 pixels on the main display and 160 on the second, whose left edge 1440 then holds
// it.
TEST_F(PopupPlacementTest, TheDisplayOverlappedMostHoldsTheAlignedSideOnly) {
  const TPlaceCase Cases[] = {
      {"below, near the main display's bottom: ends at its bottom", {100, 850}, {200, 150}, false, false, {100, 750}},
      {"below, near the taller display's bottom", {1500, 950}, {100, 100}, false, false, {1500, 924}},
      {"below, room enough: at the anchor", {100, 300}, {200, 150}, false, false, {100, 300}},
      {"right-aligned past the second display's right edge moves left", {2750, 100}, {200, 100}, false, true,
       {2520, 100}},
      {"left-aligned, overlapping the second display most: its left edge", {1400, 100}, {200, 100}, false, false,
       {1440, 100}},
      {"left-aligned left of the main display: its left edge", {-50, 100}, {200, 100}, false, false, {0, 100}},
      {"left-aligned past the right edge: not held on the right", {2650, 100}, {200, 100}, false, false,
       {2650, 100}},
      {"right-aligned left of the display: not held on the left", {100, 100}, {200, 100}, false, true,
       {-100, 100}},
      {"above, past the top: held at the top", {100, 50}, {200, 100}, true, false, {100, 0}},
      {"above, past the bottom: not held at the bottom", {100, 990}, {200, 50}, true, false, {100, 940}},
  };
  for (const TPlaceCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ExpectPoint(PopupPosition(C.Anchor, C.Size, C.Above, C.AlignRight), C.Expected.X, C.Expected.Y);
  }
}

// With no display to hold the window only the size is taken off: above and right-aligned, {100,
// 50} less {200, 100} gives {-100, -50}, and that stays.
TEST_F(PopupPlacementTest, WithoutDisplaysThePositionStays) {
  Displays.SetDisplays({}, 0);
  FreeScreen();
  ExpectPoint(PopupPosition({-50, 5000}, {200, 100}, false, false), -50, 5000);
  ExpectPoint(PopupPosition({100, 50}, {200, 100}, true, true), -100, -50);
}

// ---- the popup menu on windows ----

class PopupMenuTest : public kxtest::PopupWindowTest {
 protected:
  static void SetUpTestSuite() {
    WarmUp([](PopupWindowTest& W) {
      TPopupMenu* M = New<TPopupMenu>(W.Owner);
      M->AddItem(u"One");
      M->AddSeparator();
      M->FitSize(0);
      // The click needs a window on screen, so it runs only when PopupAt succeeds; the menu is
      // freed either way.
      if (PopupAt(M, W.Anchor, false, false)) ClickOn(M->MenuList()->GetItem(0));
      FreePopup(M);
    });
  }
  void TearDown() override {
    // The field is emptied before the popup is freed, and both come before the base teardown, as
    // the menu was made with its Owner. Tests that made no menu pass null here.
    FreePopup(std::exchange(Menu, nullptr));
    PopupWindowTest::TearDown();
  }
  // A menu of Texts ("-" a separator), sized, its close event logged.
  void MakeMenu(std::initializer_list<const char16_t*> Texts) {
    // FitSize has to follow the items, since the size comes from them.
    Menu = New<TPopupMenu>(Owner);
    for (const char16_t* T : Texts) {
      // The conversion makes this a comparison of text; two const char16_t pointers would compare
      // addresses.
      if (UnicodeString(T) == u"-")
        Menu->AddSeparator();
      else
        Menu->AddItem(T);
    }
    Menu->FitSize(0);
    Menu->OnClose = TPopupCloseEvent::Bind<&PopupMenuTest::Closed>(this);
  }
  void Closed(TPopupForm* Sender) {
    ++CloseCount;
    EXPECT_EQ(Sender, Menu);
  }
  bool Shown() { return Menu->Services && Menu->Services->IsVisible(); }

  TPopupMenu* Menu = nullptr;
  int32_t CloseCount = 0;
};

TEST_F(PopupMenuTest, OpensBelowItsControlOwnedByTheControlsWindowWithoutTakingTheKeyboard) {
  MakeMenu({u"One", u"Two", u"Three"});
  ASSERT_TRUE(PopupAt(Menu, Anchor, false, false));
  EXPECT_TRUE(Shown());
  EXPECT_EQ(Menu->OwnerServices, Owner);
  EXPECT_EQ(static_cast<TDrawFormServices*>(Menu->Services)->OwnerServices, Owner);
  const TRect B = Menu->Services->GetBounds();
  // The anchor control's bottom left corner on the screen, where a left-aligned popup below it has
  // its top left corner.
  const TPoint Q = Anchor->LocalToScreen(0, Anchor->Height);
  EXPECT_EQ(B.Left, Q.X);
  EXPECT_EQ(B.Top, Q.Y);
  EXPECT_TRUE(Owner->IsActive()) << "the owner keeps the keyboard";
  // Shown once: a second showing is refused.
  EXPECT_FALSE(PopupAt(Menu, Anchor, false, false));
  EXPECT_FALSE(ShowPopup(Menu, nullptr, {0, 0}));
}

TEST_F(PopupMenuTest, EscapeClosesCancelledWithoutAnItem) {
  MakeMenu({u"One", u"Two"});
  ASSERT_TRUE(PopupAt(Menu, Anchor, false, false));
  // Having the focus is not a click: the focused second item must not end up in ClickedItem.
  Menu->MenuList()->GetItem(1)->SetFocus();
  OwnerKey(27);
  EXPECT_FALSE(Shown());
  EXPECT_EQ(CloseCount, 1);
  EXPECT_TRUE(Menu->Cancelled);
  EXPECT_EQ(Menu->ClickedItem, nullptr);
  EXPECT_EQ(Menu->OwnerServices, nullptr);
  // Shown again after the close.
  EXPECT_TRUE(PopupAt(Menu, Anchor, false, false));
}

TEST_F(PopupMenuTest, AClickOnAnItemClosesAndKeepsTheItem) {
  MakeMenu({u"One", u"Two", u"Three"});
  ASSERT_TRUE(PopupAt(Menu, Anchor, false, false));
  TFrameListItem* Two = Menu->MenuList()->GetItem(1);
  ClickOn(Two);
  EXPECT_FALSE(Shown());
  EXPECT_EQ(CloseCount, 1);
  EXPECT_FALSE(Menu->Cancelled);
  EXPECT_EQ(Menu->ClickedItem, Two);
  EXPECT_EQ(Menu->SelectedIndex(), 1);
  // The next showing closed by Escape is cancelled: the kept item does not count.
  ASSERT_TRUE(PopupAt(Menu, Anchor, false, false));
  OwnerKey(27);
  EXPECT_TRUE(Menu->Cancelled);
}

TEST_F(PopupMenuTest, TheOwnersRootMovingOrResizingClosesIt) {
  MakeMenu({u"One"});
  ASSERT_TRUE(PopupAt(Menu, Anchor, false, false));
  Owner->Root->Notify(cnAfterMove, nullptr);
  EXPECT_FALSE(Shown());
  EXPECT_TRUE(Menu->Cancelled);
  EXPECT_EQ(CloseCount, 1);

  ASSERT_TRUE(PopupAt(Menu, Anchor, false, false));
  Owner->SetClientSize(450, 350);
  EXPECT_FALSE(Shown());
  EXPECT_EQ(CloseCount, 2);
  // Closed, the popup no longer listens to the owner's root.
  Owner->SetClientSize(460, 360);
  EXPECT_EQ(CloseCount, 2);
}

TEST_F(PopupMenuTest, AClickOnTheOwnerClosesIt) {
  MakeMenu({u"One"});
  ASSERT_TRUE(PopupAt(Menu, Anchor, false, false));
  // Press and release go to the owner's own form, outside the popup; the left button is in the
  // shift state only while it is down.
  Owner->Form->DoMouse(TShiftState{ssLeft}, 30, 40, 1, mDown);
  Owner->Form->DoMouse({}, 30, 40, 1, mUp);
  EXPECT_FALSE(Shown());
  EXPECT_TRUE(Menu->Cancelled);
}

TEST_F(PopupMenuTest, SelectedIndexIsMinusOneOnASeparator) {
  MakeMenu({u"One", u"-", u"Two"});
  TFrameList* L = Menu->MenuList();
  ASSERT_EQ(L->Count(), 3);
  // Nothing is active yet, which also gives -1. Separators count as items, so Two has index 2 and
  // not 1.
  EXPECT_EQ(Menu->SelectedIndex(), -1);
  L->SetActiveChild(L->GetItem(1));
  EXPECT_EQ(Menu->SelectedIndex(), -1);
  L->SetActiveChild(L->GetItem(2));
  EXPECT_EQ(Menu->SelectedIndex(), 2);
}

TEST_F(PopupMenuTest, AMenuTallerThanTheMaximumGetsABarAndItsWidth) {
  MakeMenu({u"One", u"Two"});
  const int32_t ShortH = Menu->ListBox->Height;
  // The popup is 2 larger than its list box each way, so MaxHeight, which limits the list box, is
  // 898 on a display 900 high.
  EXPECT_EQ(Menu->Height, ShortH + 2);
  EXPECT_EQ(Menu->Width, Menu->ListBox->Width + 2);
  EXPECT_EQ(Menu->MaxHeight, 900 - 2) << "the main display's height less 2";
  FreePopup(std::exchange(Menu, nullptr));

  std::vector<UnicodeString> Texts;
  Menu = New<TPopupMenu>(Owner);
  // Two and a half times the height of the two-item list is far less than 40 items need, so the
  // bar has to appear.
  Menu->MaxHeight = 5 * ShortH / 2;
  for (int32_t I = 0; I < 40; ++I) Menu->AddItem(u"Item " + UnicodeString(1, char16_t(u'A' + I % 26)));
  // Read before FitSize, while no bar takes part, as the base for the widened width below.
  const int32_t W = Menu->ListBox->GetPreferredWidth();
  Menu->FitSize(0);
  EXPECT_EQ(Menu->ListBox->Height, Menu->MaxHeight);
  TFrameScrollBar* Bar = Menu->ListBox->GetVertScrollBar();
  ASSERT_NE(Bar, nullptr);
  EXPECT_TRUE(Bar->IsVisible());
  EXPECT_EQ(Menu->ListBox->Width, W + Bar->Width) << "widened by the bar";
  EXPECT_EQ(Menu->Width, Menu->ListBox->Width + 2);
  EXPECT_EQ(Menu->Height, Menu->MaxHeight + 2);
  // The window follows the component.
  const TRect B = Menu->Services->GetBounds();
  EXPECT_EQ(B.Right - B.Left, Menu->Width);
  EXPECT_EQ(B.Bottom - B.Top, Menu->Height);
}

TEST_F(PopupMenuTest, FitSizeMakesTheWindowAtLeastTheMinimumWide) {
  MakeMenu({u"A"});
  // The minimum is for the whole popup, the 2 pixels around the list box included; this second
  // call replaces the size MakeMenu set.
  Menu->FitSize(300);
  EXPECT_EQ(Menu->Width, 300);
  const TRect B = Menu->Services->GetBounds();
  EXPECT_EQ(B.Right - B.Left, 300);
}

// ---- theme and drawer for the time of the creation ----

uint8_t DarkAtAlloc = 0xFF;
bool PreferAtAlloc = true;
// Holds the real allocator while the hook points at a recorder, so it must be set before the guard
// replaces AllocFormFunc.
TAllocFormFunc RealAlloc = nullptr;
// Notes the globals as they stand during the creation, then lets the real allocator build the
// window.
TFormServices* RecordingAlloc(TFrameFormStyle Style, TColor Color) {
  DarkAtAlloc = DarkTheme;
  PreferAtAlloc = PreferDeviceDrawer;
  return RealAlloc(Style, Color);
}
TFormServices* RaisingAlloc(TFrameFormStyle, TColor) {
  DarkAtAlloc = DarkTheme;
  PreferAtAlloc = PreferDeviceDrawer;
  throw std::runtime_error("no window");
}

struct TThemeCase {
  TPopupDarkMode Mode;
  bool DefaultDark;
  uint8_t Global;
  uint8_t Expected;
};

// pdm_Default takes the theme from DefaultPopupTheme and ignores the current DarkTheme: with a
// default of false and a global of 1 the popup still gets 0. pdm_Light and pdm_Dark ignore both.
TEST_F(PopupMenuTest, TheThemeComesFromTheModeAndTheGlobalsAreRestored) {
  RealAlloc = AllocFormFunc;
  THookGuard<TAllocFormFunc> Alloc{AllocFormFunc, RecordingAlloc};
  const TThemeCase Cases[] = {
      {pdm_Default, false, 1, 0}, {pdm_Default, false, 0, 0}, {pdm_Default, true, 0, 1},
      {pdm_Light, true, 1, 0},    {pdm_Dark, false, 0, 1},
  };
  for (const TThemeCase& C : Cases) {
    // The trace packs the row into one number: the mode times 100, the default times 10, then the
    // global.
    SCOPED_TRACE(int(C.Mode) * 100 + C.DefaultDark * 10 + C.Global);
    DefaultPopupTheme = C.DefaultDark;
    DarkTheme = C.Global;
    PreferDeviceDrawer = true;
    TPopupForm* P = New<TPopupForm>(C.Mode);
    EXPECT_EQ(DarkAtAlloc, C.Expected);
    EXPECT_FALSE(PreferAtAlloc);
    EXPECT_EQ(static_cast<TRootControl*>(P->Root)->Theme, C.Expected);
    EXPECT_EQ(DarkTheme, C.Global);
    EXPECT_TRUE(PreferDeviceDrawer);
    EXPECT_EQ(P->Services->CloseMode, fcm_Hide);
    EXPECT_TRUE(P->Focused);
    FreePopup(P);
  }
  DefaultPopupTheme = false;
  DarkTheme = 0;
}

TEST_F(PopupMenuTest, AFailedCreationRestoresTheGlobalsToo) {
  // The exception passes through the creation, so the globals must be put back on that way out
  // too; Menu stays null.
  THookGuard<TAllocFormFunc> Alloc{AllocFormFunc, RaisingAlloc};
  DarkTheme = 0;
  PreferDeviceDrawer = true;
  EXPECT_THROW((void)New<TPopupForm>(pdm_Dark), std::runtime_error);
  EXPECT_EQ(DarkAtAlloc, 1);
  EXPECT_EQ(DarkTheme, 0);
  EXPECT_TRUE(PreferDeviceDrawer);
}

}  // namespace
