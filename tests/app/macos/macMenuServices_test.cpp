// The menu services on the platform menus, headless: key equivalents and
// captions of built items, rebuilding holders in place, clicks coming back as
// event 13 of the described menu, pop-up placement, and the menu bar's entries
// during a modal run.
#include "app/macos/macMenuServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/jdScreen.h"
#include "app/macos/CocoaFormManager.h"
#include "app/macos/CocoaForms.h"
#include "platform/Menu.h"
#include "platform/headless/HeadlessDisplays.h"
#include "platform/headless/HeadlessMenus.h"
#include "platform/headless/HeadlessWindows.h"
#include "tests/TestSupport.h"
#include "tests/app/CocoaTestSupport.h"

using platform::CGRectMake;

namespace {

// Records the clicked command and index of each event 13.
class TClickLog : public TEventHandler {
  // The log is a reference-counted object, so tests make it with New and give it back with
  // Release.
  KX_CLASS(TClickLog, TEventHandler)
 public:
  // The cast is unchecked, so a log may only be subscribed to TMenuDesc objects. Index, command
  // and name are copied while the event is handled, which lets the checks read them later without
  // touching the menu.
  void HandleEvent(TObject* Sender, int32_t Code, TObject*) override {
    auto* M = static_cast<TMenuDesc*>(Sender);
    Clicks.push_back({Code, M->ItemIndex, M->GetClickedCommand(), M->GetName()});
  }
  struct TClick {
    int32_t Code, Index, Command;
    UnicodeString Menu;
  };
  std::vector<TClick> Clicks;
};

// Captions, commands 1.. in order.
TMenuDesc* MenuOf(const std::vector<std::u16string>& Captions, const UnicodeString& Name = u"m") {
  // The new description belongs to the caller: it is released, attached as a sub-menu or handed to
  // the services.
  auto* M = New<TMenuDesc>(Name);
  int32_t Id = 1;
  for (const auto& C : Captions) {
    if (C == u"-")
      M->AddSeparator();
    else
      M->AddCommand(C, Id, true);
    // Separators use up a number too, so an item's command is its index + 1: in "Cut", "-",
    // "Paste" the last has index 2 and command 3.
    ++Id;
  }
  return M;
}

// Builds menus from descriptions into one holder, without a form or an application. Googletest
// makes a new fixture object for each test, so each starts with an empty holder.
class MenuBuildTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (Holder) Release(Holder);
  }
  TMacMenu* Holder = New<TMacMenu>(1);
};

// The key equivalent and mask of each shortcut, and the shortcut column a
// Linux menu shows for it (the framework's Ctrl is the Ctrl key, its Cmd the
// Super key).
TEST_F(MenuBuildTest, ShortcutsBecomeKeyEquivalentsWithCommandForCtrl) {
  struct TCase {
    uint16_t Key;
    TShiftState Shift;
    // 0 stands for an item that must have no key equivalent.
    char16_t Char;
    uint64_t Mask;
    std::u16string Shown;
  };
  using namespace platform;
  // Function keys count up in step on both sides: virtual key 112 is F1 and so is character
  // 0xF704, hence 116 gives 0xF708 (F5) and 135, 23 further on, gives 0xF71B (F24). Letters are
  // expected in lower case even with Shift, which shows in the mask only.
  const TCase Cases[] = {
      {'S', TShiftState{ssCtrl}, u's', MenuCommandMask, u"Ctrl+S"},
      {116, TShiftState{ssCmd, ssAlt}, char16_t(0xF708), MenuControlMask | MenuOptionMask, u"Alt+Super+F5"},
      {'7', TShiftState{ssShift}, u'7', MenuShiftMask, u"Shift+7"},
      {'S', TShiftState{ssShift, ssCtrl}, u's', MenuShiftMask | MenuCommandMask, u"Ctrl+Shift+S"},
      {'Z', TShiftState{ssCmd, ssShift, ssAlt, ssCtrl}, u'z',
       MenuControlMask | MenuShiftMask | MenuOptionMask | MenuCommandMask, u"Ctrl+Alt+Shift+Super+Z"},
      {33, {}, char16_t(0xF72C), 0, u"PgUp"},
      {40, {}, char16_t(0xF701), 0, u"Down"},
      {46, {}, char16_t(0xF728), 0, u"Del"},
      {135, {}, char16_t(0xF71B), 0, u"F24"},
      {188, {}, u',', 0, u","},
      {13, {}, 0, 0, u""},    // Return: no key produces it
      {200, {}, u'?', 0, u"?"},
  };
  auto* M = New<TMenuDesc>(u"m");
  for (const TCase& C : Cases) {
    M->AddCommand(u"x", 1, true);
    M->SetShortCut(C.Key, C.Shift, M->GetCount() - 1);
  }
  BuildNSMenu(Holder, M, {});
  // Stops here on a wrong count, as the loop below reads an item for every case.
  ASSERT_EQ(Holder->NSMenu->NumberOfItems(), int32_t(std::size(Cases)));
  for (size_t I = 0; I < std::size(Cases); ++I) {
    auto Item = Holder->NSMenu->ItemAt(int32_t(I));
    // A string holding one zero character has length 1 and would not equal an empty key
    // equivalent, so that case gets a truly empty string.
    const std::u16string Want = Cases[I].Char ? std::u16string(1, Cases[I].Char) : std::u16string();
    EXPECT_EQ(Item->KeyEquivalent(), Want) << "case " << I;
    EXPECT_EQ(Item->KeyEquivalentModifierMask(), Cases[I].Mask) << "case " << I;
    EXPECT_EQ(KeyEquivalentText(*Item), Cases[I].Shown) << "case " << I;
  }
  Release(M);
}

TEST_F(MenuBuildTest, CaptionsLoseEveryAmpersandAndStatesShow) {
  auto* M = MenuOf({u"&Open", u"Save && Exit", u"Check"});
  M->Items[1].Disabled = true;
  M->Items[2].SetState(false, true);
  BuildNSMenu(Holder, M, {});
  platform::Menu& NS = *Holder->NSMenu;
  EXPECT_EQ(NS.ItemAt(0)->Title(), u"Open");
  // Both ampersands go and the blanks around them stay, which leaves two blanks; a doubled
  // ampersand is not turned into a literal one.
  EXPECT_EQ(NS.ItemAt(1)->Title(), u"Save  Exit");
  EXPECT_FALSE(NS.ItemAt(1)->Enabled());
  EXPECT_TRUE(NS.ItemAt(0)->Enabled());
  EXPECT_EQ(NS.ItemAt(2)->State(), 1);
  EXPECT_EQ(NS.ItemAt(0)->State(), 0);
  Release(M);
}

TEST_F(MenuBuildTest, RebuildingReusesItemsAndReplacesOnlyChangedKinds) {
  auto* M = MenuOf({u"A", u"B", u"C", u"D"});
  BuildNSMenu(Holder, M, {});
  // The items are kept in variables to compare identity after the rebuild and to look at B once it
  // has left the menu.
  auto A = Holder->NSMenu->ItemAt(0);
  auto B = Holder->NSMenu->ItemAt(1);

  // Fewer items: the surplus goes from the menu and the holder.
  auto* Fewer = MenuOf({u"A2", u"-"});
  // Index 0 stays a captioned item, index 1 turns from captioned into a separator and so needs a
  // new item, and indexes 2 and 3 are surplus.
  BuildNSMenu(Holder, Fewer, {});
  ASSERT_EQ(Holder->NSMenu->NumberOfItems(), 2);
  EXPECT_EQ(Holder->Count(), 2);
  EXPECT_EQ(Holder->NSMenu->ItemAt(0), A);  // same kind: updated in place
  EXPECT_EQ(A->Title(), u"A2");
  EXPECT_TRUE(Holder->NSMenu->ItemAt(1)->IsSeparator());
  EXPECT_EQ(B->ParentMenu(), nullptr);
  EXPECT_EQ(B->Owner, nullptr);  // the replaced item no longer reaches its holder

  // And back: the separator becomes a new captioned item.
  BuildNSMenu(Holder, M, {});
  ASSERT_EQ(Holder->NSMenu->NumberOfItems(), 4);
  EXPECT_FALSE(Holder->NSMenu->ItemAt(1)->IsSeparator());
  EXPECT_EQ(Holder->NSMenu->ItemAt(1)->Title(), u"B");
  EXPECT_EQ(Holder->GetItem(1)->Caption, u"B");
  Release(Fewer);
  Release(M);
}

TEST_F(MenuBuildTest, SubMenusGetHoldersAndTheirItemsNoShortcut) {
  auto* M = MenuOf({u"File", u"Quit"});
  // Item 0 gets both a shortcut and a sub-menu; the empty key equivalent checked below shows that
  // the sub-menu wins.
  M->SetShortCut('F', TShiftState{ssCtrl}, 0);
  M->SetSubMenu(MenuOf({u"New", u"Open"}, u"sub"), 0);
  BuildNSMenu(Holder, M, {});
  auto File = Holder->NSMenu->ItemAt(0);
  ASSERT_NE(File->Submenu(), nullptr);
  EXPECT_EQ(File->Submenu()->NumberOfItems(), 2);
  EXPECT_EQ(File->KeyEquivalent(), u"");
  // The sub-menu emptied: its holder goes.
  M->Items[0].SubMenu->Clear();
  BuildNSMenu(Holder, M, {});
  EXPECT_EQ(Holder->GetItem(0)->SubMenu, nullptr);
  EXPECT_EQ(Holder->NSMenu->ItemAt(0)->Submenu(), nullptr);
  Release(M);
}

// One main display of 1440 x 900 points, windows of backing scale 2.
class MacMenuServicesTest : public kxtest::CocoaAppTest {
 protected:
  // Scale, displays and menu state are put in place before the form and the services are made. The
  // frame is in points from the bottom left, so the window covers x 100 to 400 and y 200 to 600.
  void SetUp() override {
    kxtest::CocoaAppTest::SetUp();
    Windows.BackingScale = 2;
    Displays.SetDisplays({platform::HeadlessDisplay{1, CGRectMake(0, 0, 1440, 900)}}, 1);
    FreeScreen();
    platform::ResetHeadlessMenus();
    Form = New<TKxForm>(CocoaFormControllerFactory);
    Native().SetFrame(CGRectMake(100, 200, 300, 400), true);
    ASSERT_TRUE(AllocMenuServicesFunc);  // set by the module's start-up
    Services = AllocMenuServicesFunc(Form->Controller->GetHandle(), nullptr);
    ASSERT_NE(Services, nullptr);
    // Mac() casts without a check and relies on this.
    ASSERT_TRUE(Services->InheritsFrom(TMacMenuServices::ClassInfo()));
  }
  // Runs even when an assertion in SetUp failed, so Services may still be null. The services go
  // before the form whose controller handle they were made with.
  void TearDown() override {
    if (Services) Release(Services);
    if (Log) Release(Log);
    Free(Form);
    if (ViewWrapperList) ViewWrapperList->Clear();
    FreeScreen();
    platform::ResetHeadlessMenus();
    kxtest::CocoaAppTest::TearDown();
  }
  platform::Window& Native() {
    return static_cast<TCocoaFormController*>(Form->Controller)->Wrapper->Window->Native();
  }
  TMacMenuServices* Mac() { return static_cast<TMacMenuServices*>(Services); }
  // The main menu's items' hidden flags.
  static std::vector<bool> BarHidden() {
    std::vector<bool> R;
    auto Bar = platform::MainMenu();
    // Without a main menu the loop does not run and the result is empty.
    for (int32_t I = 0; Bar && I < Bar->NumberOfItems(); ++I) R.push_back(Bar->ItemAt(I)->Hidden());
    return R;
  }

  // Members are destroyed in reverse order, so each guard goes before the object its hook points
  // to; keep every guard declared after its object.
  platform::HeadlessWindowing Windows;
  THookGuard<platform::Windowing*> WindowsGuard{platform::WindowingHook, &Windows};
  platform::HeadlessDisplays Displays;
  THookGuard<platform::Displays*> DisplaysGuard{platform::DisplaysHook, &Displays};
  TKxForm* Form = nullptr;
  TMenuServices* Services = nullptr;
  TClickLog* Log = New<TClickLog>();
};

TEST_F(MacMenuServicesTest, APopupClickNotifiesTheDescribedMenuWithItsIndex) {
  TMenuDesc* M = MenuOf({u"Cut", u"-", u"Paste", u"More"});
  M->SetSubMenu(MenuOf({u"One", u"Two"}, u"sub"), 3);
  M->SetShortCut('X', TShiftState{ssCtrl}, 0);
  // Only M is subscribed, yet the click on "Two" must arrive with the sub-menu as sender; the flag
  // is true here, unlike the test that subscribes to a sub-menu directly.
  M->SubscribeClick(Log, true, 13);
  // Each pop-up takes the next script. The path {3, 1} means item 3, then item 1 of its sub-menu.
  platform::ScriptMenuChoice({2});
  platform::ScriptMenuChoice({3, 1});  // through the sub-menu
  platform::ScriptMenuChoice({});      // dismissed
  Services->Popup(300, 500, M, false);
  App->ProcessMessages();
  Services->Popup(300, 500, M, false);
  App->ProcessMessages();
  // The first two calls pass false and M is used again; this one passes true, and the test neither
  // uses nor releases M afterwards.
  Services->Popup(300, 500, M, true);
  App->ProcessMessages();
  App->ProcessMessages();
  // Three pop-ups but two clicks: the dismissed one notifies nobody.
  ASSERT_EQ(Log->Clicks.size(), 2u);
  EXPECT_EQ(Log->Clicks[0].Code, 13);
  EXPECT_EQ(Log->Clicks[0].Index, 2);
  EXPECT_EQ(Log->Clicks[0].Command, 3);
  EXPECT_EQ(Log->Clicks[0].Menu, u"m");
  EXPECT_EQ(Log->Clicks[1].Index, 1);
  EXPECT_EQ(Log->Clicks[1].Menu, u"sub");
  ASSERT_EQ(platform::HeadlessPopUps().size(), 3u);
  EXPECT_EQ(platform::HeadlessPopUps()[0].Shortcuts, (std::vector<std::u16string>{u"Ctrl+X", u"", u"", u""}));
  EXPECT_FALSE(Services->IsPopupShowing());
}

TEST_F(MacMenuServicesTest, APopupOpensBelowThePointOrLiftedNearTheBottom) {
  // Window content: 300 x 400 points at (100, 200) from the bottom left;
  // the screen is 1800 pixels high at scale 2.
  TMenuDesc* M = MenuOf({u"A", u"B", u"-", u"C"});
  // Padding above and below, three captioned rows and one separator.
  const double H = 2 * platform::MenuPadding + 3 * platform::MenuRowHeight + platform::MenuSeparatorHeight;
  Services->Popup(400, 600, M, false);  // 300 points from the top: 300 - 200 = 400 - 300 above the bottom
  App->ProcessMessages();
  Services->Popup(401, 1350, M, true);  // 675 points down: 25 points above the window's bottom
  App->ProcessMessages();
  App->ProcessMessages();
  const auto& P = platform::HeadlessPopUps();
  ASSERT_EQ(P.size(), 2u);
  EXPECT_DOUBLE_EQ(P[0].Height, H);
  EXPECT_DOUBLE_EQ(P[0].Location.x, 400 / 2 - 100);
  // Pixels count down from the top, points up from the bottom: (1800 - 600) / 2 = 600 points on
  // the screen, 400 above the window's bottom, and 402 with the offset of 2.
  EXPECT_DOUBLE_EQ(P[0].Location.y, (1800 - 600) / 2 - 200 + 2);
  EXPECT_DOUBLE_EQ(P[1].Location.x, 100);  // 100.5 truncated
  // The plain rule would give (1800 - 1350) / 2 - 200 + 2 = 27; the menu is lifted instead, so
  // that its full height fits above the window's bottom.
  EXPECT_DOUBLE_EQ(P[1].Location.y, H + 2);
  EXPECT_NE(P[0].InView, nullptr);
}

TEST_F(MacMenuServicesTest, BarEntriesHideDuringAModalRunAndComeBack) {
  TMainMenuItem* File = Services->AddMainMenuItem(u"&File", MenuOf({u"Open"}), true);
  // An entry without a menu still takes its place in the bar.
  Services->AddMainMenuItem(u"Edit", nullptr, false);
  ASSERT_EQ(BarHidden(), (std::vector<bool>{false, false}));
  EXPECT_EQ(platform::MainMenu()->ItemAt(0)->Title(), u"File");
  EXPECT_EQ(platform::MainMenu()->ItemAt(0)->Submenu()->NumberOfItems(), 1);

  auto* C = static_cast<TCocoaFormController*>(Form->Controller);
  ASSERT_TRUE(C->OnMenuShowHide);  // installed by the services
  C->OnMenuShowHide(true);
  C->OnMenuShowHide(true);  // nested modal forms
  EXPECT_EQ(BarHidden(), (std::vector<bool>{true, true}));
  // Two shows must answer the two hides: after the first, one modal run is still open and the
  // entries stay hidden.
  C->OnMenuShowHide(false);
  EXPECT_EQ(BarHidden(), (std::vector<bool>{true, true}));
  C->OnMenuShowHide(false);
  EXPECT_EQ(BarHidden(), (std::vector<bool>{false, false}));
  // Outside a modal run, hiding one entry leaves its neighbour visible.
  File->SetHidden(true);
  EXPECT_EQ(BarHidden(), (std::vector<bool>{true, false}));
}

TEST_F(MacMenuServicesTest, ADisposedEntryLeavesTheBarAndASubMenuClickReachesItsDescription) {
  TMenuDesc* Sub = MenuOf({u"Open", u"Close"}, u"file");
  Sub->SubscribeClick(Log, false, 13);
  TMainMenuItem* File = Services->AddMainMenuItem(u"File", Sub, true);
  TMainMenuItem* Edit = Services->AddMainMenuItem(u"Edit", nullptr, false);
  int32_t Updates = 0;
  struct TCounter {
    int32_t* N;
    void On(TObject*) { ++*N; }
  } Counter{&Updates};
  Services->OnMenuUpdate = TMenuUpdateProc::Bind<&TCounter::On>(&Counter);

  auto Bar = platform::MainMenu();
  ASSERT_EQ(Bar->NumberOfItems(), 2);
  auto FileMenu = Bar->ItemAt(0)->Submenu();
  ASSERT_NE(FileMenu, nullptr);
  ASSERT_NE(FileMenu->Delegate(), nullptr);
  // Called by hand, as no real menu opens in a headless run.
  FileMenu->Delegate()->MenuWillOpen(*FileMenu);  // the menu-opening method runs
  EXPECT_EQ(Updates, 1);
  FileMenu->ItemAt(1)->PerformAction();
  // No ProcessMessages comes in between, so the click must be delivered within PerformAction.
  ASSERT_EQ(Log->Clicks.size(), 1u);
  EXPECT_EQ(Log->Clicks[0].Index, 1);

  auto EditItem = Bar->ItemAt(1);
  // Freeing the entry must take it out of three places, checked in turn: the services' list, the
  // bar's holder and the platform menu.
  Free(File);
  EXPECT_EQ(Services->GetEntryCount(), 1);
  EXPECT_EQ(Mac()->GetMenuBar()->Count(), 1);
  ASSERT_EQ(Bar->NumberOfItems(), 1);
  EXPECT_EQ(Bar->ItemAt(0), EditItem);
  Services->Changed();  // a rebuild meets only the entry left
  EXPECT_EQ(Bar->NumberOfItems(), 1);
  EXPECT_EQ(Bar->ItemAt(0)->Title(), u"Edit");
  // Edit was second and moves up to index 0.
  EXPECT_EQ(Edit->GetIndex(), 0);
}

}  // namespace
