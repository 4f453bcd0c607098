/*
 * Exercises menu descriptions by themselves first, then the services that show them as popups and
 * keep the main menu entries. Recording subclasses count disposals, clicks, rebuilds and shown
 * popups, so ownership and timing become numbers to compare. A popup travels from Popup through
 * the application's message queue to ShowPopup, and the tests move it along by calling Pump. The
 * service fixture creates its application before its services and, at the end, pumps once more
 * between freeing the services and freeing the application.
 */
#include "app/kxMenuServices.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/kxUTF8.h"
#include "tests/TestSupport.h"
#include "tests/app/TestApplication.h"
#include "tests/app/TestPayload.h"

using kxtest::ExpectAssertions;
using kxtest::StdOutCapture;

namespace {

// A menu that counts its disposals.
class TCountedMenu : public TMenuDesc {
  KX_CLASS(TCountedMenu, TMenuDesc)
 public:
  // The counter is kept by address, so it must outlive the menu. It also has to be a real counter:
  // Dispose increments it without a null check.
  void Create(const UnicodeString& AName, int32_t* ADisposed) {
    TMenuDesc::Create(AName);
    Disposed = ADisposed;
  }
  void Dispose() override {
    ++*Disposed;
    TMenuDesc::Dispose();
  }
  int32_t* Disposed = nullptr;
};

// Builds a menu from captions ("-" for separators); names are the captions.
TMenuDesc* MenuOf(const std::vector<std::u16string>& Captions) {
  // The new menu's reference goes to the caller, who adopts it into a TRef, frees it, or hands it
  // on as an owned sub-menu.
  auto* M = New<TMenuDesc>(u"m");
  for (const auto& C : Captions) {
    if (C == u"-")
      M->AddSeparator();
    else
      M->Add(C, C, true);
  }
  return M;
}

// Separators come back as "-", the same mark MenuOf takes, so lists before and after a change can
// be compared directly.
std::vector<std::u16string> CaptionsOf(TMenuDesc* M) {
  std::vector<std::u16string> R;
  for (const TMenuItemDesc& I : M->Items) R.push_back(I.Caption);
  return R;
}

// Records what a handler sees during a notification, and may raise.
class TClickRecorder : public TEventHandler {
  KX_CLASS(TClickRecorder, TEventHandler)
 public:
  // The sender is cast without a check, so a recorder may be subscribed to menus only. The clicked
  // command is read here because it is valid only during the notification, and the entry is stored
  // before the raise so that a raising call still counts.
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override {
    auto* M = static_cast<TMenuDesc*>(Sender);
    Seen.push_back({Code, M->GetClickedCommand(), M->GetCount(), Data});
    if (Raise) throw std::runtime_error("handler");
  }
  struct TSeen {
    int32_t Code;
    int32_t Command;
    int32_t Count;
    TObject* Data;
  };
  std::vector<TSeen> Seen;
  bool Raise = false;
};

TEST(MenuDescTest, CollapsingDelete) {
  // With collapsing on, a delete also removes separators left doubled, leading or trailing. In the
  // first case, taking B from A - B - C leaves A - - C, which becomes A - C.
  struct TCase {
    std::vector<std::u16string> Before;
    int32_t Index;
    std::vector<std::u16string> After;
  };
  const TCase Cases[] = {
      {{u"A", u"-", u"B", u"-", u"C"}, 2, {u"A", u"-", u"C"}},
      {{u"A", u"-", u"B"}, 0, {u"B"}},
      {{u"A", u"-", u"B"}, 2, {u"A"}},
      {{u"A", u"-", u"B", u"-"}, 0, {u"B", u"-"}},  // the far separator stays
      {{u"A", u"-", u"-", u"B"}, 0, {u"B"}},         // every leading separator goes
      {{u"A", u"-", u"B", u"C"}, 2, {u"A", u"-", u"C"}},
      {{u"-", u"A", u"-"}, 1, {}},  // the doubled separator, then the trailing one
  };
  for (const TCase& C : Cases) {
    // Adopt takes over the reference from New without adding one, so each round's menu is released
    // when the round ends.
    TRef<TMenuDesc> M = TRef<TMenuDesc>::Adopt(MenuOf(C.Before));
    EXPECT_TRUE(M->Delete(C.Index, true));
    EXPECT_EQ(CaptionsOf(M.Get()), C.After) << "index " << C.Index;
  }
  TRef<TMenuDesc> M = TRef<TMenuDesc>::Adopt(MenuOf({u"A", u"-", u"B"}));
  // Valid indexes are 0 to 2 here. Both refused calls leave the items alone, as the last
  // comparison shows.
  EXPECT_FALSE(M->Delete(3, true));
  EXPECT_FALSE(M->Delete(-1, true));
  // Without collapsing the separator stays, although it now leads the menu.
  EXPECT_TRUE(M->Delete(0, false));
  EXPECT_EQ(CaptionsOf(M.Get()), (std::vector<std::u16string>{u"-", u"B"}));
}

TEST(MenuDescTest, CurrentIndexFollowsDeletes) {
  TRef<TMenuDesc> M = TRef<TMenuDesc>::Adopt(MenuOf({u"A", u"B", u"C", u"D"}));
  // An index past the end is clamped to the last item, so 9 becomes 3 in a menu of four.
  M->SetCurrentIndex(9);
  EXPECT_EQ(M->GetCurrentIndex(), 3);
  // Removing an item before the current one shifts the index from 3 to 2, so D stays current.
  M->Delete(1, false);
  EXPECT_EQ(M->GetCurrentIndex(), 2);
  // The current item itself goes this time. No neighbour takes its place; the index becomes -1.
  M->Delete(2, false);
  EXPECT_EQ(M->GetCurrentIndex(), -1);
  M->SetCurrentIndex(-5);
  EXPECT_EQ(M->GetCurrentIndex(), -1);
}

// The two ends are treated differently: index 7 in a menu of two reaches item 1, while index -1
// reaches no item at all.
TEST(MenuDescTest, ItemSettersClampAndShortCutText) {
  TRef<TMenuDesc> M = TRef<TMenuDesc>::Adopt(MenuOf({u"A", u"B"}));
  M->SetShortCutText(u"Ctrl+Shift+S", 7);  // clamped to the last item
  EXPECT_EQ(M->Items[1].ShortCut.Value(), MakeShortCut(83, TShiftState::FromBits(10), TShiftState::FromBits(15)).Value());
  M->SetShortCutText(u"ctrl+S", 1);  // does not read: cleared
  EXPECT_EQ(M->Items[1].ShortCut.Value(), 0u);
  M->SetShortCut(65, TShiftState::FromBits(0xF4), -1);  // negative: nothing
  EXPECT_EQ(M->Items[0].ShortCut.Value(), 0u);
  M->SetItemCommand(42, 0);
  M->SetItemState(TMenuItemState({misf_Checked}), 0);
  EXPECT_EQ(M->Items[0].CommandId, 42);
  EXPECT_TRUE(M->Items[0].IsChecked());
  EXPECT_FALSE(M->Items[0].IsRadio());
  // SetState replaces both marks at once, so the check mark set before is cleared as the radio
  // mark is set.
  M->Items[0].SetState(true, false);
  EXPECT_TRUE(M->Items[0].IsRadio());
  EXPECT_FALSE(M->Items[0].IsChecked());

  TRef<TMenuDesc> Empty = MakeRef<TMenuDesc>(u"e");
  Empty->SetItemCommand(1, 0);  // an empty menu: nothing, no access
  EXPECT_EQ(Empty->GetCount(), 0);
}

TEST(MenuDescTest, SubMenusAreOwnedAndReleased) {
  // One counter serves all the sub-menus, so each expected value is a running total. They go in
  // the order s1, s2, s3, s5, s4.
  int32_t Disposed = 0;
  TRef<TMenuDesc> M = TRef<TMenuDesc>::Adopt(MenuOf({u"A", u"B"}));
  // No item can take it: released.
  M->SetSubMenu(New<TCountedMenu>(u"s1", &Disposed), -1);
  EXPECT_EQ(Disposed, 1);
  TRef<TMenuDesc> Empty = MakeRef<TMenuDesc>(u"e");
  Empty->SetSubMenu(New<TCountedMenu>(u"s2", &Disposed), 0);
  EXPECT_EQ(Disposed, 2);
  // Replacing releases the old one; deleting the item releases the new one.
  M->SetSubMenu(New<TCountedMenu>(u"s3", &Disposed), 1);
  // The item is found by name, B at index 1, and s3 is released as s4 takes its place.
  M->SetSubMenuByName(u"B", New<TCountedMenu>(u"s4", &Disposed));
  EXPECT_EQ(Disposed, 3);
  EXPECT_EQ(M->Items[1].SubMenu->GetName(), u"s4");
  M->SetSubMenuByName(u"b", New<TCountedMenu>(u"s5", &Disposed));  // case-sensitive: no item
  EXPECT_EQ(Disposed, 4);
  M->Delete(1, false);
  EXPECT_EQ(Disposed, 5);
}

TEST(MenuDescTest, IndexOfName) {
  TRef<TMenuDesc> M = TRef<TMenuDesc>::Adopt(MenuOf({u"Open", u"\u00C4nd", u"open"}));
  // The exact search passes over "Open" at 0. When case is ignored the first match wins, so the
  // next lookup gives 0 and not 2.
  EXPECT_EQ(M->IndexOfName(u"open", false), 2);
  EXPECT_EQ(M->IndexOfName(u"OPEN", true), 0);
  // Ignoring case covers letters beyond ASCII too: the small a with diaeresis finds the capital
  // one.
  EXPECT_EQ(M->IndexOfName(u"\u00E4nd", true), 1);
  EXPECT_EQ(M->IndexOfName(u"\u00E4nd", false), -1);
  // Starts at 5 so that the -1 below can only have been written by the failed search.
  int32_t I = 5;
  EXPECT_FALSE(M->IndexOfName(u"x", true, I));
  EXPECT_EQ(I, -1);
  // The last argument is the enabled flag, so false gives a disabled item. AddCommand leaves the
  // name empty, unlike Add in MenuOf.
  M->AddCommand(u"Cmd", 7, false);
  EXPECT_TRUE(M->Items[3].Disabled);
  EXPECT_EQ(M->Items[3].Name.Length(), 0);
}

TEST(MenuDescTest, AssignCopiesDeep) {
  TRef<TMenuDesc> Src = TRef<TMenuDesc>::Adopt(MenuOf({u"A", u"B"}));
  TMenuDesc* Sub = MenuOf({u"X", u"-"});
  Sub->AddCommand(u"Y", 9, true);
  // Src owns Sub from here on. The raw pointer stays usable below because Src lives to the end of
  // the test.
  Src->SetSubMenu(Sub, 1);
  Src->SetShortCut(66, TShiftState::FromBits(8), 1);
  TRef<TMenuDesc> Copy = TRef<TMenuDesc>::Adopt(MenuOf({u"old"}));
  // Assign replaces the contents, so "old" must not appear in the comparison.
  Copy->Assign(Src.Get());
  Copy->Assign(Copy.Get());  // itself: unchanged
  ASSERT_EQ(CaptionsOf(Copy.Get()), CaptionsOf(Src.Get()));
  EXPECT_EQ(Copy->Items[1].ShortCut, Src->Items[1].ShortCut);
  TMenuDesc* CopySub = Copy->Items[1].SubMenu;
  // Stops the test here on null, since the lines below read through the pointer.
  ASSERT_NE(CopySub, nullptr);
  // The sub-menu has to be a second object with equal contents; sharing one pointer would not be a
  // deep copy.
  EXPECT_NE(CopySub, Sub);
  EXPECT_EQ(CopySub->GetName(), Sub->GetName());
  EXPECT_EQ(CaptionsOf(CopySub), CaptionsOf(Sub));
  EXPECT_EQ(CopySub->Items[2].CommandId, 9);
}

TEST(MenuDescTest, ClickNotifiesWithTheItemIndex) {
  TRef<TMenuDesc> M = TRef<TMenuDesc>::Adopt(MenuOf({u"A", u"B"}));
  M->SetItemCommand(11, 0);
  M->SetItemCommand(22, 1);
  TMenuDesc* Sub = MenuOf({u"S"});
  M->SetSubMenu(Sub, 0);
  TRef<TClickRecorder> H = MakeRef<TClickRecorder>();
  // Subscribed after the sub-menu is attached, so that the recursive flag can reach it. The 77
  // comes back as the code of the notification.
  M->SubscribeClick(H.Get(), true, 77);

  // Outside a notification ItemIndex is -1, so there is no clicked command or name to give.
  EXPECT_EQ(M->GetClickedCommand(), -1);
  EXPECT_EQ(M->GetClickedName().Length(), 0);
  // ItemIndex is 1 only while the handlers run: the recorder reads command 22, and afterwards the
  // index is -1 again.
  M->Click(1);
  ASSERT_EQ(H->Seen.size(), 1u);
  EXPECT_EQ(H->Seen[0].Code, 77);
  EXPECT_EQ(H->Seen[0].Command, 22);
  EXPECT_EQ(H->Seen[0].Data, M.Get());
  EXPECT_EQ(M->ItemIndex, -1);
  EXPECT_EQ(M->GetClickedCommand(), -1);
  Sub->Click(0);  // the recursive subscription
  EXPECT_EQ(H->Seen.size(), 2u);

  // A raising handler: the index is restored all the same.
  H->Raise = true;
  // The exception passes through Click to the caller. The count of 1 checked below is the one held
  // by M, so the interrupted click left no reference behind.
  EXPECT_THROW(M->Click(0), std::runtime_error);
  EXPECT_EQ(M->ItemIndex, -1);
  EXPECT_EQ(M->RefCount(), 1);
}

TEST(MenuDescTest, DisposeNotifiesBeforeClearing) {
  int32_t Disposed = 0;
  TMenuDesc* M = MenuOf({u"A", u"B"});
  // The sub-menu and the data object share one counter, which makes 2 the total for both.
  M->SetSubMenu(New<TCountedMenu>(u"s", &Disposed), 0);
  M->SetData(New<kxtest::TCountedPayload>(&Disposed));
  TRef<TClickRecorder> H = MakeRef<TClickRecorder>();
  // No code is passed, and the handler receives 0. The handler reads the item count and the
  // clicked command, so the menu must still be intact when this event fires.
  M->Subscribe(TMenuDesc::DisposeEvent, H.Get());
  Free(M);
  ASSERT_EQ(H->Seen.size(), 1u);
  EXPECT_EQ(H->Seen[0].Code, 0);
  EXPECT_EQ(H->Seen[0].Count, 2);  // the items were still there
  EXPECT_EQ(Disposed, 2);          // the data object and the sub-menu
}

// ---- menu services ----

class TRecordingServices;

// Replaces the two update hooks with counters, so a test can tell an item update from a sub-menu
// update.
class TRecordingItem : public TMainMenuItem {
  KX_CLASS(TRecordingItem, TMainMenuItem)
 public:
  int32_t Updates = 0;
  int32_t SubMenuUpdates = 0;

 protected:
  void UpdateItem() override { ++Updates; }
  void UpdateSubMenu() override { ++SubMenuUpdates; }
};

class TRecordingServices : public TMenuServices {
  KX_CLASS(TRecordingServices, TMenuServices)
 public:
  // The position argument is not needed here. Setting the caption already calls UpdateItem once,
  // before the services hold the item.
  TMainMenuItem* CreateMainMenuItem(int32_t, const UnicodeString& Caption) override {
    auto* Item = New<TRecordingItem>();
    Item->SetCaption(Caption);
    return Item;
  }
  // The request is recorded before the raise, so a failed show still leaves an entry.
  // IsPopupShowing is read inside the call because it turns false once the dispatch is over.
  void ShowPopup(int32_t X, int32_t Y, TMenuDesc* Menu) override {
    Shown.push_back({X, Y, Menu, IsPopupShowing()});
    if (RaiseInShow) throw std::runtime_error("show");
  }
  void UpdateMainMenu() override { ++Rebuilds; }
  // Counts the call and then passes it on, since the base class still has to store the value that
  // GetOption returns.
  void SetOption(bool Value) override {
    ++SetOptionCalls;
    TMenuServices::SetOption(Value);
  }

  struct TShown {
    int32_t X, Y;
    // Held without a reference, so it serves for comparing only; an owned menu may be gone after
    // the next Pump.
    TMenuDesc* Menu;
    bool Showing;
  };
  std::vector<TShown> Shown;
  int32_t Rebuilds = 0;
  int32_t SetOptionCalls = 0;
  bool RaiseInShow = false;
};

class MenuServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checks that no earlier test left an application behind.
    ASSERT_EQ(Application, nullptr);
    App = New<TTestApplication>();
    Services = New<TRecordingServices>();
  }
  void TearDown() override {
    // The services go first. The Pump then works off what they left in the queue, so pending
    // requests release their menus while the application still exists.
    Free(Services);
    App->Pump();
    Free(App);
  }
  // The caller gets the only reference. The commands are numbered from 1, and zero items gives the
  // empty menu that Popup refuses to post.
  TCountedMenu* NewMenu(int32_t Items) {
    auto* M = New<TCountedMenu>(u"p", &Disposed);
    for (int32_t I = 0; I < Items; ++I) M->AddCommand(u"x", I + 1, true);
    return M;
  }
  TTestApplication* App = nullptr;
  TRecordingServices* Services = nullptr;
  int32_t Disposed = 0;
};

TEST_F(MenuServicesTest, PopupIsShownOnALaterDispatchAndReleasedOnce) {
  TCountedMenu* M = NewMenu(2);
  // Not owned: the caller keeps its reference and the request adds its own, which gives the count
  // of 2 below.
  Services->Popup(10, 20, M, false);
  EXPECT_EQ(App->Wake.PostMessageCalls.load(), 1);
  EXPECT_TRUE(Services->Shown.empty());
  EXPECT_TRUE(Services->IsPopupShowing());
  EXPECT_EQ(M->RefCount(), 2);

  App->Pump();
  ASSERT_EQ(Services->Shown.size(), 1u);
  EXPECT_EQ(Services->Shown[0].X, 10);
  EXPECT_EQ(Services->Shown[0].Y, 20);
  EXPECT_EQ(Services->Shown[0].Menu, M);
  EXPECT_TRUE(Services->Shown[0].Showing);
  EXPECT_FALSE(Services->IsPopupShowing());
  EXPECT_EQ(M->RefCount(), 2);  // the menu itself is posted once more
  EXPECT_EQ(App->Wake.PostMessageCalls.load(), 2);

  // The second round delivers the posted menu and drops the last extra reference, so the count
  // goes from 2 to 1 and nothing is shown again.
  App->Pump();
  EXPECT_EQ(M->RefCount(), 1);
  EXPECT_EQ(Services->Shown.size(), 1u);
  Free(M);
  EXPECT_EQ(Disposed, 1);

  // Owned: the services' reference is the only one.
  Services->Popup(0, 0, NewMenu(1), true);
  // Two rounds are needed here as well: one shows the popup, the next releases the menu that was
  // posted again.
  App->Pump();
  App->Pump();
  EXPECT_EQ(Disposed, 2);
  EXPECT_EQ(Services->Shown.size(), 2u);
}

TEST_F(MenuServicesTest, EmptyPopupPostsNothing) {
  TCountedMenu* M = NewMenu(0);
  // Neither an empty menu nor null posts a message. The borrowed menu keeps its single reference,
  // so the owned call at the end can release it.
  Services->Popup(1, 1, M, false);
  Services->Popup(1, 1, nullptr, true);
  EXPECT_EQ(App->Wake.PostMessageCalls.load(), 0);
  EXPECT_EQ(Services->GetPopupEventId(), 0);
  EXPECT_FALSE(Services->IsPopupShowing());
  EXPECT_EQ(M->RefCount(), 1);
  Services->Popup(1, 1, M, true);  // owned and empty: released
  EXPECT_EQ(Disposed, 1);
}

// The request releases its menu when nobody took it over: the services
// freed before the dispatch, a raising ShowPopup, a failed wake-up.
TEST_F(MenuServicesTest, PendingRequestReleasesItsMenu) {
  TCountedMenu* M = NewMenu(1);
  Services->Popup(0, 0, M, true);
  // The request is still in the queue at this point and holds the menu without the services; after
  // the Pump the menu is gone.
  Free(Services);
  Services = nullptr;
  App->Pump();
  EXPECT_EQ(Disposed, 1);

  // A fresh object is needed both for the next step and for TearDown, which frees whatever
  // Services points to.
  Services = New<TRecordingServices>();
  Services->RaiseInShow = true;
  Services->Popup(0, 0, NewMenu(1), true);
  App->Pump();  // the dispatch swallows the exception
  EXPECT_EQ(Services->Shown.size(), 1u);
  EXPECT_EQ(Disposed, 2);
  EXPECT_FALSE(Services->IsPopupShowing());

  // With the wake-up failing, Popup itself has to clean up: the menu is released and the showing
  // flag reset with no Pump in between.
  App->Wake.FailWakeUps = true;
  Services->Popup(0, 0, NewMenu(1), true);
  EXPECT_EQ(Disposed, 3);
  EXPECT_FALSE(Services->IsPopupShowing());
  App->Wake.FailWakeUps = false;
}

TEST_F(MenuServicesTest, OtherPayloadsUnderThePopupIdAreIgnored) {
  // A normal popup runs through both rounds first, so the queue holds nothing of it and Shown has
  // one entry to compare with.
  Services->Popup(0, 0, NewMenu(1), true);
  App->Pump();
  App->Pump();
  int32_t PayloadDisposed = 0;
  // The services do not show this object, yet it must still be disposed exactly once after
  // delivery.
  App->Post(Services->GetPopupEventId(), New<kxtest::TCountedPayload>(&PayloadDisposed));
  App->Pump();
  EXPECT_EQ(PayloadDisposed, 1);
  EXPECT_EQ(Services->Shown.size(), 1u);
}

TEST_F(MenuServicesTest, UpdateBracketRebuildsOnce) {
  TMainMenuItem* A = Services->AddMainMenuItem(u"A", nullptr, false);
  EXPECT_EQ(Services->Rebuilds, 1);
  Services->BeginUpdate();
  // Three real changes, ending hidden. The bracket holds back only the rebuild; UpdateItem still
  // runs for each change.
  A->SetHidden(true);
  A->SetHidden(false);
  A->SetHidden(true);
  EXPECT_EQ(Services->Rebuilds, 1);
  EXPECT_EQ(Services->EndUpdate(), 0);
  EXPECT_EQ(Services->Rebuilds, 2);
  A->SetHidden(true);  // unchanged: nothing
  EXPECT_EQ(Services->Rebuilds, 2);
  EXPECT_EQ(static_cast<TRecordingItem*>(A)->Updates, 4);  // the caption and three changes

  // Nested brackets rebuild at the outer end; a bracket without a change never.
  EXPECT_EQ(Services->BeginUpdate(), 1);
  EXPECT_EQ(Services->BeginUpdate(), 2);
  Services->SetMenuOption(true);
  // EndUpdate returns the depth that remains. At 1 the change is only remembered, and the rebuild
  // waits for the outer end.
  EXPECT_EQ(Services->EndUpdate(), 1);
  EXPECT_EQ(Services->Rebuilds, 2);
  EXPECT_EQ(Services->EndUpdate(), 0);
  EXPECT_EQ(Services->Rebuilds, 3);
  Services->BeginUpdate();
  Services->EndUpdate();
  EXPECT_EQ(Services->Rebuilds, 3);
  Services->SetMenuOption(true);  // unchanged
  // The option was left true by the nested bracket, so only this call is a change and takes the
  // count from 3 to 4.
  Services->SetMenuOption(false);
  EXPECT_EQ(Services->Rebuilds, 4);
}

TEST_F(MenuServicesTest, UnpairedEndUpdateAsserts) {
  StdOutCapture Out;
  {
    // Counts the assertions raised inside this block, so the unpaired call can be made and its
    // result checked.
    ExpectAssertions Expect;
    EXPECT_EQ(Services->EndUpdate(), 0);
    EXPECT_EQ(Expect.Count(), 1);
  }
  // The position is matched as fixed text, so this check depends on the assertion reporting
  // exactly that number.
  EXPECT_NE(Out.Text().find("kxMenuServices line:646"), std::string::npos) << Out.Text();
  // The count stays usable.
  Services->BeginUpdate();
  // Had the unpaired call left the depth at -1, BeginUpdate would only bring it to 0 and this
  // change would rebuild at once. The rebuild must wait for EndUpdate.
  Services->Changed();
  EXPECT_EQ(Services->Rebuilds, 0);
  EXPECT_EQ(Services->EndUpdate(), 0);
  EXPECT_EQ(Services->Rebuilds, 1);
}

TEST_F(MenuServicesTest, EntriesAreNumberedAndRemoveThemselves) {
  int32_t SubDisposed = 0;
  TMainMenuItem* A = Services->AddMainMenuItem(u"A", nullptr, false);
  TMainMenuItem* C = Services->AddMainMenuItem(u"C", New<TCountedMenu>(u"c", &SubDisposed), true);
  // Inserting at 1 moves C from index 1 to 2. Position 4 is then refused in a list of three, and
  // the owned sub-menu is released instead of kept.
  TMainMenuItem* B = Services->InsertMainMenuItem(1, u"B", nullptr, false);
  EXPECT_EQ(Services->InsertMainMenuItem(4, u"X", New<TCountedMenu>(u"x", &SubDisposed), true), nullptr);
  EXPECT_EQ(SubDisposed, 1);
  ASSERT_EQ(Services->GetEntryCount(), 3);
  EXPECT_EQ(C->GetIndex(), 2);
  EXPECT_EQ(B->GetIndex(), 1);
  EXPECT_EQ(C->GetSubMenu()->GetName(), u"c");
  EXPECT_EQ(static_cast<TRecordingItem*>(C)->SubMenuUpdates, 1);

  const int32_t Rebuilds = Services->Rebuilds;
  // Freeing an entry takes it out of the services' list. C moves back to index 1 and the main menu
  // is rebuilt once.
  Free(B);
  ASSERT_EQ(Services->GetEntryCount(), 2);
  EXPECT_EQ(Services->GetEntry(0), A);
  EXPECT_EQ(Services->GetEntry(1), C);
  EXPECT_EQ(C->GetIndex(), 1);
  EXPECT_EQ(Services->Rebuilds, Rebuilds + 1);

  // An entry's sub-menu given without ownership gains a reference.
  TCountedMenu* Shared = New<TCountedMenu>(u"s", &SubDisposed);
  A->SetSubMenu(Shared, false);
  EXPECT_EQ(Shared->RefCount(), 2);
  // Drops only the test's own reference; A keeps the menu alive. Freeing C then raises the total
  // from 1 to 2, and clearing the main menu releases A's sub-menu as the third.
  Free(Shared);
  Free(C);
  EXPECT_EQ(SubDisposed, 2);
  Services->ClearMainMenu();
  EXPECT_EQ(Services->GetEntryCount(), 0);
  EXPECT_EQ(SubDisposed, 3);
}

TEST_F(MenuServicesTest, ActionNamesReachTheSameFields) {
  // Sets the value that GetOption reads and leaves the one behind GetMenuOption alone, so the two
  // flags must stay separate.
  Services->SetMainMenuFlag(true);
  EXPECT_TRUE(Services->GetOption());
  EXPECT_EQ(Services->SetOptionCalls, 1);  // through the virtual operation
  EXPECT_FALSE(Services->GetMenuOption());

  struct TTarget {
    std::vector<TObject*> Updates;
    std::vector<TMainMenuItem*> Clicks;
    void Update(TObject* Sender) { Updates.push_back(Sender); }
    void Clicked(TMainMenuItem* Item) { Clicks.push_back(Item); }
  } T;
  // The target is a local bound by address, so these handlers may be called only while this test
  // runs.
  Services->OnMenuUpdate = TMenuUpdateProc::Bind<&TTarget::Update>(&T);
  Services->OnMenuUpdate(Services);
  EXPECT_EQ(T.Updates, std::vector<TObject*>{Services});

  TMainMenuItem* A = Services->AddMainMenuItem(u"A", nullptr, false);
  A->Click();  // no handler: nothing
  A->OnClick = TMainMenuClickProc::Bind<&TTarget::Clicked>(&T);
  A->Click();
  EXPECT_EQ(T.Clicks, std::vector<TMainMenuItem*>{A});
}

// Uses no fixture, because the fixture would create an application.
TEST(MenuServicesNoAppTest, PopupWithoutApplicationReleasesAnOwnedMenu) {
  ASSERT_EQ(Application, nullptr);
  int32_t Disposed = 0;
  TRef<TRecordingServices> S = MakeRef<TRecordingServices>();
  auto* M = New<TCountedMenu>(u"p", &Disposed);
  // One separator makes the menu non-empty, so the release is due to the absent application and
  // not to the rule for empty menus.
  M->AddSeparator();
  S->Popup(0, 0, M, true);
  EXPECT_EQ(Disposed, 1);
  EXPECT_FALSE(S->IsPopupShowing());
}

}  // namespace
