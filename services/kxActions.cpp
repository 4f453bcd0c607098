/*
 * Keeps commands as actions grouped in sets and offers them through keyboard shortcuts, popup
 * menus and the main menu. Each action has a slot in a process-wide registry, and its popup menu
 * items carry the slot number as their command id, so a click arriving in TActionsSet::HandleEvent
 * leads back to the action. Before an action is run or put in a menu, Update lets the set's
 * OnUpdate handler refresh its state. Lists hold plain pointers to actions but counted references
 * to sublists. The shortcut table is built on demand, after an action was added or its shortcuts
 * changed.
 */
#include "services/kxActions.h"

#include <algorithm>
#include <utility>

#include "app/kxFormServices.h"
#include "core/kxByteStringLists.h"
#include "core/kxLists.h"
#include "services/kxIni.h"
#include "services/kxLocal.h"

namespace {

// The process-wide registry: slot = global id. Only grows; a freed action
// empties its slot.
std::vector<TAction*> Registry;

// Handed to TranslateText as the fallback: getting it back means that nothing was found, so it
// must differ from every real translation.
constexpr const char16_t* NoTranslationMark = u"\\?/";

}  // namespace

// The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295. The slot of a
// disposed action also gives nullptr.
TAction* GlobalAction(int32_t Id) {
  if (uint32_t(Id) >= Registry.size()) return nullptr;
  return Registry[size_t(Id)];
}

// Counts slots, including those emptied by disposed actions.
int32_t GlobalActionCount() { return int32_t(Registry.size()); }

// ---- TAction ----

void TAction::Create() {
  TRefObject::Create();
  // The id is the size before the push: with three slots taken the new action gets 3. Slots are
  // not reused, so an old menu command finds nullptr rather than a different action.
  GlobalId = int32_t(Registry.size());
  Registry.push_back(this);
}

void TAction::Dispose() {
  // After ClearActionRegistry the slot may be gone or belong to a newer action; only the action's
  // own slot is emptied.
  if (GlobalAction(GlobalId) == this) Registry[size_t(GlobalId)] = nullptr;
  TRefObject::Dispose();
}

TAction* TAction::SetCaption(const UnicodeString& Key) {
  Caption = Key;
  return this;
}

// A caption of "=Open" is literal text and returns "Open" untranslated, with its ampersands kept
// in either mode. "File:Open" looks up key Open in section File, a plain "Open" uses the set's
// name as section, and an empty caption uses the id name as key.
UnicodeString TAction::GetCaption(bool KeepAmpersands) const {
  if (!Caption.empty() && Caption[0] == u'=') return Caption.substr(1);
  const UnicodeString SetName = Set ? Set->Name : UnicodeString();
  UnicodeString Section, Key;
  const size_t Colon = Caption.find(u':');
  if (Colon != UnicodeString::npos) {
    Section = Caption.substr(0, Colon);
    Key = Caption.substr(Colon + 1);
  } else if (!Caption.empty()) {
    Section = SetName;
    Key = Caption;
  } else {
    Section = SetName;
    Key = GetIdName();
  }
  UnicodeString Text = TranslateText(Section, Key, NoTranslationMark);
  // A missing translation stays visible as a question mark and the id name, such as "?Save".
  if (Text == NoTranslationMark) {
    UnicodeString Marked(1, u'?');
    Marked += GetIdName();
    return Marked;
  }
  if (!KeepAmpersands) std::erase(Text, u'&');
  return Text;
}

void TAction::SetShortcutsText(const UnicodeString& Text, char16_t Separator) {
  TCommaList L;
  L.InitUnicode(Text, uint8_t(Separator));
  TShortcutArray Accepted;
  for (int32_t I = 0; I < L.Count(); ++I) {
    TShortCut S{0, {}, {}};
    // Pieces that do not parse as a shortcut are dropped and the rest are kept.
    if (TextToShortCut(L.GetUnicode(I), S)) Accepted.push_back(S.Value());
  }
  // An unchanged result leaves the set's shortcut table valid and saves a rebuild.
  if (Accepted == Shortcuts) return;
  Shortcuts = std::move(Accepted);
  if (Set) Set->InvalidateShortcuts();
}

UnicodeString TAction::ShortcutsToText(char16_t Separator) const {
  UnicodeString R;
  for (size_t I = 0; I < Shortcuts.size(); ++I) {
    if (I > 0) R += Separator;
    R += ShortCutToText(TShortCut::FromValue(Shortcuts[I]), true);
  }
  return R;
}

bool TAction::ShortcutMatches(uint16_t Key, TShiftState Shift) const {
  return std::any_of(Shortcuts.begin(), Shortcuts.end(),
                     [&](uint32_t S) { return ::ShortCutMatches(TShortCut::FromValue(S), Key, Shift); });
}

// Disabled is read after the handler has run, so a change made there counts at once. Without a set
// or handler the stored state decides.
bool TAction::Update() {
  if (Set && Set->OnUpdate) Set->OnUpdate(Set, this);
  return !Disabled;
}

bool TAction::Execute() {
  // An AutoCheck action only flips its own Checked state; OnExecute is not called for it.
  if (AutoCheck) {
    const bool R = Update();
    if (R) Checked = !Checked;
    return R;
  }
  if (Update() && Set && Set->OnExecute) {
    Set->OnExecute(Set, this);
    return true;
  }
  return false;
}

// ---- TActionsSet ----

void TActionsSet::Create(TActionsSet* Parent, const UnicodeString& AName) {
  TEventHandler::Create();
  Name = AName;
  Lists = New<TList>();
  // Index 0 and the name "Unknown" are thereby taken in every set. MakeListByNames uses this
  // action for names it cannot find.
  UnknownAction = AddAction(0, u"Unknown", u"");
  if (Parent) {
    // Being among the parent's Children is what lets the parent's searches and DispatchShortcut
    // reach this set.
    if (!Parent->Children) Parent->Children = New<TList>();
    Parent->Children->Add(this);
    FParent = Parent;
  }
}

void TActionsSet::Dispose() {
  if (FParent && FParent->Children) FParent->Children->Remove(this);
  FParent = nullptr;
  if (Children) {
    for (int32_t I = 0; I < Children->GetCount(); ++I) static_cast<TActionsSet*>(Children->GetItem(I))->FParent = nullptr;
    Free(Children);
    Children = nullptr;
  }
  if (Lists) {
    // Lists can outlive the set; with Owner cleared, their own Dispose no longer reaches for it.
    for (int32_t I = 0; I < Lists->GetCount(); ++I) static_cast<TActionsList*>(Lists->GetItem(I))->Owner = nullptr;
    Lists->ClearDetached();
    Free(Lists);
    Lists = nullptr;
  }
  ObjMapClear(IdMap);
  TAction* A = FirstAction;
  FirstAction = nullptr;
  while (A) {
    // Read before the release, which may dispose A.
    TAction* Next = A->Next;
    // An action still referenced elsewhere lives on without a set, and its Update and Execute then
    // skip the callbacks.
    A->Set = nullptr;
    ::Release(A);
    A = Next;
  }
  Actions.clear();
  UnknownAction = nullptr;
  for (TActionsArray& B : ShortcutTable) B = TActionsArray();
  TEventHandler::Dispose();
}

TActionsSet* TActionsSet::SetHandlers(TActionsCallback AOnExecute, TActionsCallback AOnUpdate) {
  OnExecute = AOnExecute;
  OnUpdate = AOnUpdate;
  return this;
}

TAction* TActionsSet::AddAction(int32_t Index, const UnicodeString& AIdName, const UnicodeString& ACaption) {
  if (Index < 0 || Index > MaxActionIndex) {
    SYS_ASSERT(false, "Action Index is Out of Range", "kxActions", 301);
    return nullptr;
  }
  if (Index >= int32_t(Actions.size())) {
    // The size doubles until Index fits: the first action with index 100 takes it from 32 over 64
    // to 128. Gaps stay nullptr, which FindByIndex reads as not present.
    size_t Capacity = Actions.empty() ? 32 : Actions.size();
    while (Capacity <= size_t(Index)) Capacity *= 2;
    Actions.resize(Capacity, nullptr);
  }
  SYS_ASSERT(Actions[size_t(Index)] == nullptr, "Duplicate Action Index", "kxActions", 312);
  auto* A = New<TAction>();
  // New actions go to the front, so walks along this chain meet the newest first.
  A->Next = FirstAction;
  FirstAction = A;
  A->Set = this;
  A->Index = Index;
  A->IdName = TByteString::FromUnicode(AIdName);
  Actions[size_t(Index)] = A;
  TObject* Old = ObjMapPut(IdMap, A->IdName, A, true);
  SYS_ASSERT(Old == nullptr, "Duplicate Action ID", "kxActions", 325);
  // With an empty caption GetCaption falls back to the id name as its key.
  if (!ACaption.empty()) A->SetCaption(ACaption);
  ShortcutsValid = false;
  return A;
}

// The set's own actions come first, then each child with its own children, so an index used in
// both is answered by the parent.
TAction* TActionsSet::FindByIndex(int32_t Index) const {
  if (uint32_t(Index) < uint32_t(Actions.size()) && Actions[size_t(Index)]) return Actions[size_t(Index)];
  for (int32_t I = 0; Children && I < Children->GetCount(); ++I)
    if (TAction* A = static_cast<TActionsSet*>(Children->GetItem(I))->FindByIndex(Index)) return A;
  return nullptr;
}

TAction* TActionsSet::FindByName(const UnicodeString& AIdName) const {
  TObject* O = ObjMapFind(IdMap, AIdName, true);
  // The map stores plain objects, so the class is checked before the cast.
  if (O && O->InheritsFrom(TAction::ClassInfo())) return static_cast<TAction*>(O);
  for (int32_t I = 0; Children && I < Children->GetCount(); ++I)
    if (TAction* A = static_cast<TActionsSet*>(Children->GetItem(I))->FindByName(AIdName)) return A;
  return nullptr;
}

// An index found nowhere adds a null action, which BuildMenuDesc treats as a separator.
TActionsList* TActionsSet::MakeListByIndexes(const std::vector<int32_t>& Indexes) {
  auto* L = New<TActionsList>(this);
  for (int32_t I : Indexes) L->Add(FindByIndex(I), nullptr, false);
  return L;
}

TActionsList* TActionsSet::MakeListByNames(const std::vector<UnicodeString>& Names) {
  auto* L = New<TActionsList>(this);
  for (const UnicodeString& N : Names) {
    if (N.empty() || N == u"-") {
      L->AddSeparator();
      continue;
    }
    TAction* A = FindByName(N);
    // A name found nowhere still gets an entry, so the mistake shows in the menu.
    L->Add(A ? A : UnknownAction, nullptr, false);
  }
  return L;
}

bool TActionsSet::LoadShortcuts(const UnicodeString& FileName, const UnicodeString& Section) {
  auto* F = New<TIniFile>();
  bool Ok = LoadIniFromFile(F, FileName);
  TIniList* S = Ok ? TIniFile::FindSection(F, Section) : nullptr;
  if (S) {
    // The section replaces the shortcuts of this set's actions instead of adding to them: an
    // action without a key is given empty text. Child sets are not touched, and a failed load or
    // absent section changes nothing.
    for (TAction* A = FirstAction; A; A = A->Next) {
      TIniItem* Key = TIniList::FindKey(S, A->GetIdName());
      A->SetShortcutsText(Key ? TIniItem::ReadString(Key) : UnicodeString(), u',');
    }
  }
  Free(F);
  return S != nullptr;
}

void TActionsSet::RebuildShortcuts() {
  // The low five bits of the packed shortcut choose the bucket, matching the Key & 0x1F in
  // DispatchShortcut. Keys 0x41 and 0x61 both land in bucket 1, so a bucket is only a preselection
  // and ShortcutMatches still has to compare.
  for (TActionsArray& B : ShortcutTable) B.clear();
  for (TAction* A = FirstAction; A; A = A->Next)
    for (uint32_t S : A->Shortcuts) ShortcutTable[S & 0x1F].push_back(A);
  ShortcutsValid = true;
}

bool TActionsSet::DispatchShortcut(uint16_t Key, TShiftState Shift) {
  if (!ShortcutsValid) RebuildShortcuts();
  // A handler may change the table; walk a copy of the bucket.
  const TActionsArray Bucket = ShortcutTable[Key & 0x1F];
  for (TAction* A : Bucket) {
    // Update runs only for matching actions. A disabled one is passed over, so another action or a
    // child set may still take the key.
    if (!A->ShortcutMatches(Key, Shift) || !A->Update()) continue;
    // Done here rather than through A->Execute, which would call Update a second time.
    if (A->AutoCheck)
      A->Checked = !A->Checked;
    else if (OnExecute)
      OnExecute(this, A);
    return true;
  }
  for (int32_t I = 0; Children && I < Children->GetCount(); ++I)
    if (static_cast<TActionsSet*>(Children->GetItem(I))->DispatchShortcut(Key, Shift)) return true;
  return false;
}

void TActionsSet::HandleEvent(TObject* Sender, int32_t Code, TObject*) {
  // 13 is the code BuildMenuDesc passes to SubscribeClick.
  if (Code != 13 || !Sender || !Sender->InheritsFrom(TMenuDesc::ClassInfo())) return;
  auto* M = static_cast<TMenuDesc*>(Sender);
  const int32_t Command = M->GetClickedCommand();
  // Looked up in the registry and not in this set: the menu subscribes only the set of its first
  // item, yet may hold actions of others. Execute then calls the handlers of the action's own set.
  TAction* A = GlobalAction(Command);
  if (!A) return;
  if (A->SubCount <= 0) {
    A->SubIndex = 0;
  } else {
    int32_t N = 0;
    // The items of one action with SubCount stand in a row under the same command id. With ids 7,
    // 9, 9, 9 and a click at index 3, two equal ids come before it, so SubIndex is 2.
    for (int32_t I = M->ItemIndex - 1; I >= 0 && M->Items[size_t(I)].CommandId == Command; --I) ++N;
    A->SubIndex = N;
  }
  A->Execute();
}

// ---- TActionsList ----

void TActionsList::Create(TActionsSet* AOwner) {
  TRefObject::Create();
  Owner = AOwner;
  // Registering lets the set clear Owner when it is disposed first. A list without an owner is
  // allowed.
  if (Owner && Owner->Lists) Owner->Lists->Add(this);
}

void TActionsList::Dispose() {
  Clear();
  if (Owner && Owner->Lists) Owner->Lists->Remove(this);
  Owner = nullptr;
  TRefObject::Dispose();
}

TActionsList* TActionsList::Add(TAction* Action, TActionsList* SubList, bool TakeOwnership) {
  SYS_ASSERT(!SubList || Action, "", "kxActions", 430);
  // Items.size() is the room available, Count the part in use; the room grows 16, 32, 64.
  if (Count >= int32_t(Items.size())) Items.resize(Items.empty() ? 16 : Items.size() * 2);
  // Either way the list ends up with one reference to give back: its own new one, or the caller's
  // when TakeOwnership is set.
  if (SubList && !TakeOwnership) ::AddRef(SubList);
  Items[size_t(Count)] = TActionItem{Action, SubList};
  ++Count;
  return this;
}

TAction* TActionsList::GetAction(int32_t Index) const {
  return uint32_t(Index) < uint32_t(Count) ? Items[size_t(Index)].Action : nullptr;
}

bool TActionsList::SetSubList(TAction* Action, TActionsList* SubList, bool TakeOwnership) {
  for (int32_t I = 0; I < Count; ++I) {
    TActionItem& It = Items[size_t(I)];
    if (It.Action != Action) continue;
    // Taken before the old sublist is released, so setting the same list again cannot dispose it
    // in between.
    if (SubList && !TakeOwnership) ::AddRef(SubList);
    TActionsList* Old = std::exchange(It.SubList, SubList);
    if (Old) ::Release(Old);
    return true;
  }
  // With no entry to hold it, the reference handed over must be dropped here.
  if (SubList && TakeOwnership) ::Release(SubList);
  return false;
}

void TActionsList::Clear() {
  // The list already reads as empty, and each sublist is detached, before any release can run
  // other code. The room in Items is kept for reuse.
  const int32_t N = std::exchange(Count, 0);
  for (int32_t I = 0; I < N; ++I) {
    TActionsList* Sub = std::exchange(Items[size_t(I)].SubList, nullptr);
    Items[size_t(I)].Action = nullptr;
    if (Sub) ::Release(Sub);
  }
}

// ---- menus ----

TMenuDesc* BuildMenuDesc(TActionsList* List) {
  if (!List) return nullptr;
  auto* M = New<TMenuDesc>(List->MenuName);
  bool SeparatorPending = false;
  for (int32_t I = 0; I < List->Count; ++I) {
    // A copy, because the handlers called below may add to the list and move its storage.
    const TActionItem Item = List->Items[size_t(I)];
    TAction* A = Item.Action;
    if (!A) {
      // Separators are held back until another item follows. A leading or trailing one vanishes
      // and a run becomes one: separator, A, separator, separator, B, separator gives A,
      // separator, B.
      if (M->GetCount() > 0) SeparatorPending = true;
      continue;
    }
    // An action with SubCount 3 is visited three times, and OnGetItem may give each visit its own
    // caption and current mark.
    const int32_t Visits = A->SubCount > 0 ? A->SubCount : 1;
    for (int32_t Sub = 0; Sub < Visits; ++Sub) {
      if (A->Hidden) continue;
      const bool Enabled = A->Update();
      if (A->HideWhenDisabled && !Enabled) continue;
      if (SeparatorPending) {
        M->AddSeparator();
        SeparatorPending = false;
      }
      UnicodeString Caption = A->GetCaption(true);
      bool Current = false;
      if (A->SubCount > 0 && A->OnGetItem) A->OnGetItem(Caption, A, Sub, Current);
      M->Add(Caption, A->GetIdName(), !A->Disabled);
      const int32_t Index = M->GetCount() - 1;
      // HandleEvent finds the action again through this id.
      M->SetItemCommand(A->GlobalId, Index);
      TMenuItemState State;
      if (A->RadioItem) State.Include(misf_Radio);
      if (A->Checked) State.Include(misf_Checked);
      M->SetItemState(State, Index);
      if (Current || A == List->CurrentAction) M->SetCurrentIndex(Index);
      if (A->HasShortcuts()) {
        // A menu item shows one shortcut, the first; the others still work through
        // DispatchShortcut.
        const TShortCut S = TShortCut::FromValue(A->Shortcuts[0]);
        M->SetShortCut(S.Key, S.Shift, Index);
      }
      if (Item.SubList)
        if (TMenuDesc* SubMenu = BuildMenuDesc(Item.SubList)) M->SetSubMenu(SubMenu, Index);
    }
  }
  // An empty menu is returned as nullptr, so a sublist with nothing to show adds no submenu.
  if (M->GetCount() == 0) {
    ::Release(M);
    return nullptr;
  }
  // The first item is never a separator, since those wait for an item before them, so it carries
  // an action's id.
  TAction* First = GlobalAction(M->Items[0].CommandId);
  SYS_ASSERT(First, "", "kxActions", 560);
  if (First && First->Set) M->SubscribeClick(First->Set, false, 13);
  return M;
}

// ---- TMainMenuActionsHelper ----

void TMainMenuActionsHelper::Create(TFormServices* FormServices, TMenuServices* AMenuServices) {
  TEventHandler::Create();
  MenuServices = AMenuServices;
  if (!MenuServices && FormServices) MenuServices = FormServices->GetMenuServices();
  if (MenuServices) {
    MenuServices->OnMenuUpdate = TMenuUpdateProc::Bind<&TMainMenuActionsHelper::Rebuild>(this);
    MenuServices->SetMainMenuFlag(true);
  }
}

void TMainMenuActionsHelper::Dispose() {
  // Unhooks only its own binding; another helper may have taken over the callback since.
  if (MenuServices && MenuServices->OnMenuUpdate == TMenuUpdateProc::Bind<&TMainMenuActionsHelper::Rebuild>(this))
    MenuServices->OnMenuUpdate = TMenuUpdateProc();
  if (Actions) ::Release(Actions);
  Actions = nullptr;
  TEventHandler::Dispose();
}

void TMainMenuActionsHelper::SetActions(TActionsList* List, bool TakeOwnership) {
  // Referenced before the old list is released, so passing the current list again is harmless.
  if (List && !TakeOwnership) ::AddRef(List);
  TActionsList* Old = std::exchange(Actions, List);
  if (Old) ::Release(Old);
  Rebuild();
}

void TMainMenuActionsHelper::AddAction(TAction* Action, TActionsList* SubList) {
  if (!Actions) Actions = New<TActionsList>(nullptr);
  Actions->Add(Action, SubList, false);
  Rebuild();
}

int32_t TMainMenuActionsHelper::Count() const { return Actions ? Actions->Count : 0; }

TActionItem TMainMenuActionsHelper::GetItem(int32_t Index) const {
  if (!Actions || uint32_t(Index) >= uint32_t(Actions->Count)) return TActionItem();
  return Actions->Items[size_t(Index)];
}

void TMainMenuActionsHelper::BeginUpdate() {
  if (MenuServices) MenuServices->BeginUpdate();
}

void TMainMenuActionsHelper::EndUpdate() {
  if (MenuServices) MenuServices->EndUpdate();
}

// Entries are matched to the list by position: existing ones are updated, missing ones added and
// surplus ones freed from the end. With 5 entries and 3 list items, entries 4 and 3 go. The final
// loop relies on Free taking the entry out of MenuServices.
void TMainMenuActionsHelper::Rebuild(TObject*) {
  if (!MenuServices) return;
  MenuServices->BeginUpdate();
  const int32_t N = Count();
  for (int32_t I = 0; I < N; ++I) {
    const TActionItem Item = GetItem(I);
    bool Enabled = true, Hidden = false;
    UnicodeString Caption = u"-";
    if (Item.Action) {
      Enabled = Item.Action->Update();
      // A hidden action keeps its entry, because ItemClick uses the entry's index to find the list
      // item.
      Hidden = Item.Action->Hidden || (!Enabled && Item.Action->HideWhenDisabled);
      Caption = Item.Action->GetCaption(true);
    }
    TMenuDesc* Sub = Item.Action && Item.SubList ? BuildMenuDesc(Item.SubList) : nullptr;
    TMainMenuItem* Entry;
    if (I < MenuServices->GetEntryCount()) {
      Entry = MenuServices->GetEntry(I);
      Entry->SetCaption(Caption);
      Entry->SetSubMenu(Sub, true);
    } else {
      Entry = MenuServices->AddMainMenuItem(Caption, Sub, true);
      if (Entry) Entry->OnClick = TMainMenuClickProc::Bind<&TMainMenuActionsHelper::ItemClick>(this);
    }
    if (!Entry) continue;
    Entry->SetDisabled(!Enabled);
    Entry->SetHidden(Hidden);
  }
  while (MenuServices->GetEntryCount() > N) Free(MenuServices->GetEntry(MenuServices->GetEntryCount() - 1));
  MenuServices->EndUpdate();
}

void TMainMenuActionsHelper::ItemClick(TMainMenuItem* Item) {
  if (!Item) return;
  const TActionItem Entry = GetItem(Item->GetIndex());  // empty beyond the list
  if (Entry.SubList) {
    // The submenu is built anew on each click so that it shows the current state; the entry's own
    // action is not executed.
    Item->SetSubMenu(BuildMenuDesc(Entry.SubList), true);
    return;
  }
  if (Entry.Action) Entry.Action->Execute();
}

void ClearActionRegistry() {
  // The actions themselves are not released. Ids start again at 0 afterwards, which is why
  // TAction::Dispose checks that a slot is still its own.
  Registry.clear();
  Registry.shrink_to_fit();
}

void kxActions_Init() {}

void kxActions_Final() { ClearActionRegistry(); }
