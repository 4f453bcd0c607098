// Actions, sets and lists: indexes and names, captions, shortcuts and their
// dispatch, menus built from lists and clicks coming back to the actions, and
// the main-menu helper on recording menu services.
#include "services/kxActions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/kxLocal.h"
#include "tests/TestSupport.h"

using kxtest::ExpectAssertions;
using kxtest::StdOutCapture;

namespace {

// Counts what the set's handlers saw, and decides what Update leaves.
struct THandlers {
  // Names are stored in call order, so a test can check both which actions ran and in what
  // sequence.
  std::vector<std::u16string> Executed;
  std::vector<std::u16string> Updated;
  // Update disables an action whose id name is listed here, compared exactly, case included. It
  // never clears Disabled, so an action stays disabled after its name leaves the list until the
  // test resets the flag by hand.
  std::vector<std::u16string> DisableOnUpdate;
  void Execute(TObject*, TAction* A) { Executed.push_back(A->GetIdName()); }
  void Update(TObject*, TAction* A) {
    Updated.push_back(A->GetIdName());
    for (const auto& N : DisableOnUpdate)
      if (N == A->GetIdName()) A->Disabled = true;
  }
  // Both callbacks are bound to this object, so it has to outlive every call the set makes through
  // them.
  void Install(TActionsSet* S) {
    S->SetHandlers(TActionsCallback::Bind<&THandlers::Execute>(this), TActionsCallback::Bind<&THandlers::Update>(this));
  }
};

// Flattens a menu to its captions, with separators showing as "-", so one comparison covers order,
// hiding and merged separators.
std::vector<std::u16string> Captions(TMenuDesc* M) {
  std::vector<std::u16string> R;
  for (const TMenuItemDesc& I : M->Items) R.push_back(I.Caption);
  return R;
}

// A text that fails to parse only records a test failure; the caller still gets S back and carries
// on. The failure message narrows each char16_t, so it is readable for ASCII text.
TShortCut ShortCutOf(const std::u16string& Text) {
  TShortCut S{0, {}, {}};
  EXPECT_TRUE(TextToShortCut(Text, S)) << std::string(Text.begin(), Text.end());
  return S;
}

// Each test gets its own fixture object and so a fresh Set with H as its handlers. TearDown
// releases Set while H, a member, is still alive, so the bound callbacks do not dangle.
class ActionsTest : public ::testing::Test {
 protected:
  void SetUp() override { H.Install(Set); }
  void TearDown() override { Release(Set); }
  TActionsSet* Set = New<TActionsSet>(nullptr, u"Main");
  THandlers H;
};

TEST_F(ActionsTest, IndexesAreCheckedAndIdsAreGlobal) {
  // A new set already has an action in slot 0, which is why adding index 0 below counts as a
  // duplicate.
  ASSERT_NE(Set->UnknownAction, nullptr);
  EXPECT_EQ(Set->FindByIndex(0), Set->UnknownAction);
  EXPECT_EQ(Set->UnknownAction->GetIdName(), u"Unknown");
  EXPECT_EQ(GlobalAction(Set->UnknownAction->GlobalId), Set->UnknownAction);
  {
    ExpectAssertions Expected;
    StdOutCapture Out;
    TAction* Again = Set->AddAction(0, u"Other", u"");
    EXPECT_EQ(Expected.Count(), 1);
    EXPECT_NE(Out.Text().find("Duplicate Action Index"), std::string::npos);
    EXPECT_EQ(Set->FindByIndex(0), Again);  // the new action takes the slot over
  }
  {
    ExpectAssertions Expected;
    StdOutCapture Out;
    // Taken before the two rejected calls, to show that neither leaves an entry in the global
    // registry.
    const int32_t Before = GlobalActionCount();
    EXPECT_EQ(Set->AddAction(0x200000, u"Far", u""), nullptr);
    EXPECT_EQ(Set->AddAction(-1, u"Neg", u""), nullptr);
    EXPECT_EQ(Expected.Count(), 2);
    EXPECT_NE(Out.Text().find("Action Index is Out of Range"), std::string::npos);
    EXPECT_EQ(GlobalActionCount(), Before);  // nothing added
    EXPECT_EQ(Set->FindByName(u"Far"), nullptr);
  }
  {
    ExpectAssertions Expected;
    StdOutCapture Out;
    TAction* A = Set->AddAction(5, u"Open", u"");
    // Names are compared without case, so OPEN collides with Open. The later action wins the
    // lookup by name, while index 5 still leads to the first one.
    TAction* B = Set->AddAction(6, u"OPEN", u"");
    EXPECT_NE(Out.Text().find("Duplicate Action ID"), std::string::npos);
    EXPECT_EQ(Set->FindByName(u"open"), B);
    EXPECT_EQ(Set->FindByIndex(5), A);
  }
  // The highest index grows the slots; ids stay distinct, and unsigned.
  TAction* High = Set->AddAction(MaxActionIndex, u"High", u"");
  ASSERT_NE(High, nullptr);
  EXPECT_EQ(Set->FindByIndex(MaxActionIndex), High);
  EXPECT_EQ(GlobalAction(-1), nullptr);
  // Valid ids run from 0 to the count less one, so the count itself is the first id past the end.
  EXPECT_EQ(GlobalAction(GlobalActionCount()), nullptr);
}

TEST_F(ActionsTest, FreedActionsLeaveTheRegistryAndChildSetsAreSearched) {
  auto* Child = New<TActionsSet>(Set, u"Child");
  TAction* C = Child->AddAction(40, u"Deep", u"");
  EXPECT_EQ(Set->FindByIndex(40), C);
  EXPECT_EQ(Set->FindByName(u"deep"), C);
  // Copied out first because C is gone once its set is released.
  const int32_t Id = C->GlobalId;
  Release(Child);
  EXPECT_EQ(GlobalAction(Id), nullptr);
  EXPECT_EQ(Set->FindByIndex(40), nullptr);  // the freed child left its parent
}

// The module's final empties the registry; an action still alive then
// finds no slot of its own when freed and clears nobody else's.
TEST_F(ActionsTest, TheFinalEmptiesTheRegistry) {
  auto* Child = New<TActionsSet>(Set, u"Child");
  TAction* Old = Child->AddAction(41, u"Old", u"");
  // Old is still alive here and keeps its GlobalId, but the lookup for that id now finds nothing.
  kxActions_Final();
  EXPECT_EQ(GlobalActionCount(), 0);
  EXPECT_EQ(GlobalAction(Old->GlobalId), nullptr);
  kxActions_Init();
  TAction* Fresh = Set->AddAction(42, u"Fresh", u"");
  EXPECT_EQ(Fresh->GlobalId, 0);  // ids start again after the final
  // The child's actions still carry ids from before the final. Freeing them has to leave slot 0 to
  // Fresh, which the next line checks.
  Release(Child);
  EXPECT_EQ(GlobalAction(0), Fresh);
}

TEST_F(ActionsTest, CaptionsAreLiteralTranslatedOrMarked) {
  // The leading = marks the rest as literal text. The mark is dropped on reading, and the
  // ampersand stays whichever flag is passed.
  TAction* A = Set->AddAction(1, u"FileOpen", u"=Open &File");
  EXPECT_EQ(A->GetCaption(false), u"Open &File");
  EXPECT_EQ(A->GetCaption(true), u"Open &File");
  A->SetCaption(u"Menu:Open");
  // Without the = the caption is a translation key; when nothing translates it, the result is a
  // question mark followed by the action's id name.
  EXPECT_EQ(A->GetCaption(false), u"?FileOpen");  // no translator
  A->SetLiteralCaption(u"X");
  EXPECT_EQ(A->Caption, u"=X");

  // With a translator: the section and key each form gives, ampersands kept on request.
  struct TSeen {
    UnicodeString Translate(const UnicodeString& S, const UnicodeString& K, const UnicodeString& D) {
      if (S == u"Menu" && K == u"Open") return u"&Open";
      if (S == u"Main" && K == u"Save") return u"Sa&ve";
      if (S == u"Main" && K == u"FileOpen") return u"From &ID";
      return D;
    }
  };
  TSeen Seen;
  // Declared after Seen, so it is destroyed first and the hook is never left bound to a dead
  // object.
  THookGuard<TTranslatorHook> Guard(TranslatorHook, TTranslatorHook::Bind<&TSeen::Translate>(&Seen));
  A->SetCaption(u"Menu:Open");
  EXPECT_EQ(A->GetCaption(false), u"Open");
  EXPECT_EQ(A->GetCaption(true), u"&Open");
  // With no colon the whole caption is the key and the set's name, Main, is the section. Main and
  // Save give "Sa&ve", which reads "Save" once the ampersand is stripped.
  A->SetCaption(u"Save");
  EXPECT_EQ(A->GetCaption(false), u"Save");
  // An empty caption falls back to the action's id name as the key, here Main and FileOpen.
  A->SetCaption(u"");
  EXPECT_EQ(A->GetCaption(true), u"From &ID");
  A->SetCaption(u"Missing");
  EXPECT_EQ(A->GetCaption(true), u"?FileOpen");
}

TEST_F(ActionsTest, ListsByNamesAndIndexes) {
  TAction* A = Set->AddAction(1, u"A", u"");
  TAction* B = Set->AddAction(2, u"B", u"");
  // Lookup ignores case, so "a" finds A. Both "-" and an empty name give a null entry, while a
  // name nobody has gives UnknownAction, so the list keeps one entry per name.
  TActionsList* L = Set->MakeListByNames({u"a", u"-", u"", u"Nope", u"B"});
  ASSERT_EQ(L->GetCount(), 5);
  EXPECT_EQ(L->GetAction(0), A);
  EXPECT_EQ(L->GetAction(1), nullptr);
  EXPECT_EQ(L->GetAction(2), nullptr);
  EXPECT_EQ(L->GetAction(3), Set->UnknownAction);
  EXPECT_EQ(L->GetAction(4), B);
  // Null also answers an index past the end, so a caller needs GetCount to tell that from a
  // separator.
  EXPECT_EQ(L->GetAction(5), nullptr);
  // Unlike an unknown name, the unknown index 9 becomes a null entry and not UnknownAction.
  TActionsList* I = Set->MakeListByIndexes({2, 9, 1});
  EXPECT_EQ(I->GetAction(0), B);
  EXPECT_EQ(I->GetAction(1), nullptr);
  EXPECT_EQ(I->GetAction(2), A);
  // The set releases its lists; a sub-list handed over to a missing action goes.
  auto* Sub = New<TActionsList>(nullptr);
  // The list holds only B, a null and A, so UnknownAction has no entry to attach the sub-list to
  // and the call fails.
  EXPECT_FALSE(I->SetSubList(Set->UnknownAction, Sub, true));
}

TEST_F(ActionsTest, MenusSkipDoubledSeparatorsAndHiddenActions) {
  TAction* A = Set->AddAction(1, u"A", u"=A");
  TAction* B = Set->AddAction(2, u"B", u"=B");
  TAction* Hidden = Set->AddAction(3, u"H", u"=H");
  Hidden->Hidden = true;
  TAction* Gone = Set->AddAction(4, u"G", u"=G");
  Gone->HideWhenDisabled = true;
  // G starts enabled and is disabled only by the Update handler, so it drops out only if building
  // the menu updates the actions first.
  H.DisableOnUpdate = {u"G"};
  // The leading separator has nothing above it and goes. After A, the three separators around
  // hidden H and G shrink to one before B, and the trailing one goes too, leaving A, -, B.
  TActionsList* L = Set->MakeListByNames({u"-", u"A", u"-", u"H", u"-", u"G", u"B", u"-"});
  B->Checked = true;
  B->RadioItem = true;
  B->SetShortcutsText(u"Ctrl+B", u',');
  L->CurrentAction = B;
  TMenuDesc* M = BuildMenuDesc(L);
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(Captions(M), (std::vector<std::u16string>{u"A", u"-", u"B"}));
  EXPECT_EQ(M->Items[0].CommandId, A->GlobalId);
  EXPECT_EQ(M->Items[2].CommandId, B->GlobalId);
  EXPECT_EQ(M->Items[2].State.Bits(), TMenuItemState({misf_Radio, misf_Checked}).Bits());
  EXPECT_EQ(M->Items[2].ShortCut.Key, ShortCutOf(u"Ctrl+B").Key);
  // This is the position in the built menu, not in the list, where B stands at index 6.
  EXPECT_EQ(M->GetCurrentIndex(), 2);
  EXPECT_EQ(M->Items[2].Name.ToUnicode(), u"B");
  Release(M);

  // Nothing shown: no menu.
  TActionsList* Empty = Set->MakeListByNames({u"-", u"H", u"-"});
  EXPECT_EQ(BuildMenuDesc(Empty), nullptr);
}

TEST_F(ActionsTest, SubItemsShareTheCommandAndAClickSetsTheSubIndex) {
  TAction* Recent = Set->AddAction(1, u"Recent", u"=Recent");
  // One action in the list expands to three menu items, each captioned through OnGetItem.
  Recent->SubCount = 3;
  struct TItems {
    void Get(UnicodeString& Caption, TAction*, int32_t Index, bool& Current) {
      Caption = u"File ";
      // Index counts from 0, so index 0 reads "File 1" and index 2 reads "File 3".
      Caption += char16_t(u'1' + Index);
      Current = Index == 1;
    }
  } Items;
  Recent->OnGetItem = TActionGetItem::Bind<&TItems::Get>(&Items);
  TAction* Other = Set->AddAction(2, u"Other", u"=Other");
  TActionsList* L = Set->MakeListByNames({u"Other", u"Recent"});
  TMenuDesc* M = BuildMenuDesc(L);
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(Captions(M), (std::vector<std::u16string>{u"Other", u"File 1", u"File 2", u"File 3"}));
  for (int32_t I = 1; I <= 3; ++I) EXPECT_EQ(M->Items[size_t(I)].CommandId, Recent->GlobalId);
  // Sub-item 1 reports itself as current; Other takes menu position 0, so it lands at 1 + 1 = 2.
  EXPECT_EQ(M->GetCurrentIndex(), 2);

  std::vector<int32_t> SubIndexes;
  struct TRecord {
    std::vector<int32_t>* Out;
    // SubIndex is read during the call because the next click on the same action overwrites it.
    void Execute(TObject*, TAction* A) { Out->push_back(A->SubIndex); }
  } Rec{&SubIndexes};
  Set->SetHandlers(TActionsCallback::Bind<&TRecord::Execute>(&Rec), {});
  // All three sub-items carry the same command id, so the clicked position has to supply the
  // sub-index: position 3 gives 2, position 1 gives 0, and Other at position 0 gives 0.
  M->Click(3);  // the set subscribed itself to the menu's clicks
  M->Click(1);
  M->Click(0);
  EXPECT_EQ(SubIndexes, (std::vector<int32_t>{2, 0, 0}));
  EXPECT_EQ(Other->SubIndex, 0);
  Release(M);
}

TEST_F(ActionsTest, ShortcutDispatchPassesOverDisabledMatchesThenAsksChildren) {
  TAction* Off = Set->AddAction(1, u"Off", u"");
  TAction* On = Set->AddAction(2, u"On", u"");
  Off->SetShortcutsText(u"Ctrl+S", u',');
  On->SetShortcutsText(u"Nope,Ctrl+S,Ctrl+Shift+S", u',');  // an unreadable field is skipped
  ASSERT_EQ(On->Shortcuts.size(), 2u);
  EXPECT_EQ(On->ShortcutsToText(u' '), ShortCutToText(ShortCutOf(u"Ctrl+S"), true) + u" " +
                                           ShortCutToText(ShortCutOf(u"Ctrl+Shift+S"), true));
  H.DisableOnUpdate = {u"Off", u"On"};
  auto* Child = New<TActionsSet>(Set, u"Child");
  THandlers ChildH;
  ChildH.Install(Child);
  TAction* Deep = Child->AddAction(1, u"Deep", u"");
  Deep->SetShortcutsText(u"Ctrl+S", u',');
  const TShortCut S = ShortCutOf(u"Ctrl+S");

  // Both matches of the bucket are disabled: the child runs its own.
  EXPECT_TRUE(Set->DispatchShortcut(S.Key, S.Shift));
  EXPECT_TRUE(H.Executed.empty());
  EXPECT_EQ(ChildH.Executed, (std::vector<std::u16string>{u"Deep"}));
  // Both were asked (On twice: each of its shortcuts puts it in the bucket).
  EXPECT_EQ(H.Updated, (std::vector<std::u16string>{u"On", u"On", u"Off"}));

  // One of them enabled: it runs, the child is not asked.
  H.DisableOnUpdate = {u"Off"};
  // The handler only ever sets Disabled, so emptying its list is not enough to bring On back.
  Off->Disabled = false;
  On->Disabled = false;
  EXPECT_TRUE(Set->DispatchShortcut(S.Key, S.Shift));
  // On comes ahead of Off in the bucket, as the update order above shows, and the first enabled
  // match ends the search.
  EXPECT_EQ(H.Executed, (std::vector<std::u16string>{u"On"}));
  EXPECT_EQ(ChildH.Executed.size(), 1u);

  // AutoCheck flips instead of executing; a key nobody has answers False.
  On->AutoCheck = true;
  EXPECT_TRUE(Set->DispatchShortcut(S.Key, S.Shift));
  EXPECT_TRUE(On->Checked);
  EXPECT_EQ(H.Executed.size(), 1u);
  const TShortCut T = ShortCutOf(u"Ctrl+T");
  EXPECT_FALSE(Set->DispatchShortcut(T.Key, T.Shift));
  // The child's handlers live in ChildH, a local of this test, so the child has to go before the
  // test returns and not wait for TearDown.
  Release(Child);
}

class ActionsFileTest : public kxtest::TempFolderTest {};

TEST_F(ActionsFileTest, LoadShortcutsSetsEachActionsKeyAndClearsTheMissing) {
  // This fixture supplies only the temporary folder, so the test makes and releases its own set.
  auto* Set = New<TActionsSet>(nullptr, u"Main");
  TAction* Open = Set->AddAction(1, u"Open", u"");
  TAction* Save = Set->AddAction(2, u"Save", u"");
  Save->SetShortcutsText(u"Ctrl+S", u',');
  // Without a table built beforehand, the later check that ShortcutsValid is false would not show
  // that loading invalidates it.
  Set->DispatchShortcut(0, {});  // builds the table
  const std::string Path = Root + "/keys.ini";
  // The key "open" differs in case from the action's name and must still match. Save has a key
  // only in another section, so loading Keys treats it as missing.
  kxtest::WriteFileText(Path, "[Keys]\nopen=Ctrl+O,Ctrl+Shift+O\n[Other]\nSave=Ctrl+W\n");
  const UnicodeString File = kxtest::U16(Path);
  // A missing section fails before any action is changed, so Save keeps Ctrl+S.
  EXPECT_FALSE(Set->LoadShortcuts(File, u"Missing"));
  EXPECT_EQ(Save->Shortcuts.size(), 1u);  // untouched
  EXPECT_FALSE(Set->LoadShortcuts(File + u"x", u"Keys"));
  EXPECT_TRUE(Set->LoadShortcuts(File, u"Keys"));
  EXPECT_EQ(Open->Shortcuts.size(), 2u);
  EXPECT_TRUE(Save->Shortcuts.empty());  // no key: no shortcuts
  EXPECT_FALSE(Set->ShortcutsValid);
  const TShortCut O = ShortCutOf(u"Ctrl+O");
  THandlers H;
  H.Install(Set);
  // The stale table is rebuilt on this dispatch; otherwise the newly loaded Ctrl+O would find no
  // action.
  EXPECT_TRUE(Set->DispatchShortcut(O.Key, O.Shift));
  EXPECT_EQ(H.Executed, (std::vector<std::u16string>{u"Open"}));
  Release(Set);
}

// Menu services that only keep the entries.
class TRecordingEntry : public TMainMenuItem {
  KX_CLASS(TRecordingEntry, TMainMenuItem)
 protected:
  // Both overrides do nothing, so the entries hold their captions, flags and sub-menus without any
  // real menu behind them.
  void UpdateItem() override {}
  void UpdateSubMenu() override {}
};

class TRecordingMenus : public TMenuServices {
  KX_CLASS(TRecordingMenus, TMenuServices)
 public:
  TMainMenuItem* CreateMainMenuItem(int32_t, const UnicodeString& Caption) override {
    auto* Entry = New<TRecordingEntry>();
    Entry->SetCaption(Caption);
    return Entry;
  }
  void ShowPopup(int32_t, int32_t, TMenuDesc*) override {}
  // Counting the rebuilds lets the test see that several entry changes lead to a single one.
  void UpdateMainMenu() override { ++Rebuilds; }
  int32_t Rebuilds = 0;
};

TEST_F(ActionsTest, TheMainMenuHelperKeepsTheBarInStep) {
  auto* Menus = New<TRecordingMenus>();
  // Constructing the helper is enough to set the main-menu option and hook OnMenuUpdate, before it
  // has any actions.
  auto* Helper = New<TMainMenuActionsHelper>(nullptr, Menus);
  EXPECT_TRUE(Menus->GetOption());  // the main-menu flag
  ASSERT_TRUE(Menus->OnMenuUpdate);

  TAction* File = Set->AddAction(1, u"File", u"=&File");
  TAction* Edit = Set->AddAction(2, u"Edit", u"=Edit");
  TAction* Open = Set->AddAction(3, u"Open", u"=Open");
  TAction* Help = Set->AddAction(4, u"Help", u"=Help");
  Edit->HideWhenDisabled = true;
  TActionsList* FileMenu = Set->MakeListByNames({u"Open"});
  TActionsList* Bar = Set->MakeListByNames({u"File", u"-", u"Edit", u"Help"});
  // False leaves FileMenu with the set that made it; passing true would hand it over to the bar.
  Bar->SetSubList(File, FileMenu, false);
  Helper->SetActions(Bar, false);

  // The bar keeps an entry for the separator, and later for hidden actions, so entry indexes match
  // list indexes.
  ASSERT_EQ(Menus->GetEntryCount(), 4);
  EXPECT_EQ(Menus->GetEntry(0)->GetCaption(), u"&File");
  EXPECT_EQ(Menus->GetEntry(1)->GetCaption(), u"-");
  ASSERT_NE(Menus->GetEntry(0)->GetSubMenu(), nullptr);
  EXPECT_EQ(Menus->GetEntry(0)->GetSubMenu()->Items[0].CommandId, Open->GlobalId);
  EXPECT_EQ(Menus->GetEntry(3)->GetSubMenu(), nullptr);
  // Zero means each begin of an update bracket was matched by its end; an open one would hold back
  // the rebuild.
  EXPECT_EQ(Menus->GetUpdateCount(), 0);

  // The services ask for a refresh: a disabled action hides, captions follow.
  H.DisableOnUpdate = {u"Edit", u"Help"};
  Help->SetLiteralCaption(u"Help!");
  const int32_t Before = Menus->Rebuilds;
  Menus->OnMenuUpdate(Menus);
  EXPECT_TRUE(Menus->GetEntry(2)->GetHidden());
  EXPECT_FALSE(Menus->GetEntry(3)->GetHidden());
  EXPECT_TRUE(Menus->GetEntry(3)->GetDisabled());
  EXPECT_EQ(Menus->GetEntry(3)->GetCaption(), u"Help!");
  EXPECT_EQ(Menus->Rebuilds, Before + 1);  // once, at the end of the bracket

  // A click on an entry without a sub-list runs its action; with one,
  // rebuilds the entry's menu.
  Help->Disabled = false;
  H.DisableOnUpdate.clear();
  Menus->GetEntry(3)->Click();
  EXPECT_EQ(H.Executed, (std::vector<std::u16string>{u"Help"}));
  TMenuDesc* OldSub = Menus->GetEntry(0)->GetSubMenu();
  // File has a sub-list, so the click replaces the entry's menu with a newly built one.
  Menus->GetEntry(0)->Click();
  EXPECT_NE(Menus->GetEntry(0)->GetSubMenu(), nullptr);
  EXPECT_NE(Menus->GetEntry(0)->GetSubMenu(), OldSub);

  // A shorter list frees the surplus entries.
  Helper->SetActions(Set->MakeListByNames({u"Help"}), false);
  ASSERT_EQ(Menus->GetEntryCount(), 1);
  EXPECT_EQ(Menus->GetEntry(0)->GetCaption(), u"Help!");
  EXPECT_EQ(Helper->Count(), 1);
  // The helper goes first because releasing it unhooks OnMenuUpdate, which needs the menu services
  // still alive.
  Release(Helper);
  EXPECT_FALSE(Menus->OnMenuUpdate);
  Release(Menus);
}

}  // namespace
