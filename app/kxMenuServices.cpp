/*
 * Holds menus as lists of items, tells subscribers about clicks, and keeps the entries of a main
 * menu bar that platform subclasses display. Popup wraps a menu in a TPopupData and posts it; on a
 * later turn MenuPopupHandler passes it to ShowPopup. Click publishes the picked item through
 * ItemIndex, which handlers read back while the notification runs. Changes to the bar go through
 * Changed, which rebuilds at once or, inside an update bracket, when the bracket ends. Menus are
 * reference counted, so much of the order below decides who releases a menu and when.
 */
#include "app/kxMenuServices.h"

#include <utility>

#include "app/kxApplication.h"

THookSlot<TAllocMenuServicesFunc> AllocMenuServicesFunc;

// ---- items ----

void TMenuItemDesc::SetState(bool Radio, bool Checked) {
  // Starts from an empty set, so earlier flags do not survive: SetState(false, true) on a radio
  // item leaves just misf_Checked.
  State = TMenuItemState();
  if (Radio) State.Include(misf_Radio);
  if (Checked) State.Include(misf_Checked);
}

bool IsSeparatorItem(const TMenuItemDesc& Item) { return Item.Caption == u"-"; }

// ---- TMenuDesc ----

void TMenuDesc::Create(const UnicodeString& AName) {
  TEvents::Create(this, 16);
  FName = AName;
  ItemIndex = -1;
  FCurrentIndex = -1;
}

void TMenuDesc::Dispose() {
  Free(std::exchange(FData, nullptr));
  // Goes out before Clear, so handlers of event 0 still find the items and sub-menus; the data
  // object is already gone and GetData gives nil.
  Notify(DisposeEvent, nullptr);
  Clear();
  TEvents::Dispose();
}

// With 3 items, index 7 becomes 2 and -1 gives nil. The pointer goes into the vector, so it must
// not be kept across an insertion or removal.
TMenuItemDesc* TMenuDesc::ItemAt(int32_t Index) {
  if (Index < 0 || Items.empty()) return nullptr;
  if (Index >= GetCount()) Index = GetCount() - 1;
  return &Items[size_t(Index)];
}

void TMenuDesc::AppendItem(TMenuItemDesc Item) {
  // The array starts at 16 items and doubles.
  if (Items.capacity() == 0) Items.reserve(16);
  Items.push_back(std::move(Item));
}

TMenuDesc* TMenuDesc::Add(const UnicodeString& Caption, const UnicodeString& AName, bool Enabled) {
  TMenuItemDesc Item;
  Item.Caption = Caption;
  Item.Name = TByteString::FromUnicode(AName);
  Item.Disabled = !Enabled;
  AppendItem(std::move(Item));
  return this;
}

TMenuDesc* TMenuDesc::AddCommand(const UnicodeString& Caption, int32_t CommandId, bool Enabled) {
  TMenuItemDesc Item;
  Item.Caption = Caption;
  Item.CommandId = CommandId;
  Item.Disabled = !Enabled;
  AppendItem(std::move(Item));
  return this;
}

void TMenuDesc::AddSeparator() {
  TMenuItemDesc Item;
  Item.Caption = u"-";
  AppendItem(std::move(Item));
}

bool TMenuDesc::Insert(int32_t Index, const UnicodeString& Caption, const UnicodeString& AName) {
  // An index equal to the count appends; larger ones are refused, not clamped as in ItemAt.
  if (Index < 0 || Index > GetCount()) return false;
  if (Items.capacity() == 0) Items.reserve(16);
  TMenuItemDesc Item;
  Item.Caption = Caption;
  Item.Name = TByteString::FromUnicode(AName);
  Items.insert(Items.begin() + Index, std::move(Item));
  return true;
}

bool TMenuDesc::InsertSeparator(int32_t Index) { return Insert(Index, u"-", u""); }

bool TMenuDesc::Delete(int32_t Index, bool CollapseSeparators) {
  if (Index < 0 || Index >= GetCount()) return false;
  // The item leaves the list before its sub-menu goes, so the sub-menu's
  // disposal notice sees a consistent menu.
  TMenuDesc* Sub = std::exchange(Items[size_t(Index)].SubMenu, nullptr);
  Items.erase(Items.begin() + Index);
  // The current index follows its item: with 4 current, deleting 2 makes it 3, deleting 4 makes it
  // -1, and deleting 5 leaves it at 4.
  if (FCurrentIndex > Index)
    --FCurrentIndex;
  else if (FCurrentIndex == Index)
    FCurrentIndex = -1;
  Free(Sub);
  // Index now names the item that followed the deleted one. Deleting B from A, -, B, -, C leaves
  // separators at 1 and 2, so 2 goes as well and A, -, C remains. Deleting B from A, -, B puts
  // Index past the end, so the separator that is now last goes too. The inner call repeats the
  // test where it removed its item.
  if (CollapseSeparators) {
    const int32_t N = GetCount();
    if (Index < N) {
      if (IsSeparatorItem(Items[size_t(Index)]) && (Index == 0 || IsSeparatorItem(Items[size_t(Index - 1)])))
        Delete(Index, true);
    } else if (N > 0 && IsSeparatorItem(Items[size_t(N - 1)])) {
      Delete(N - 1, true);
    }
  }
  return true;
}

void TMenuDesc::Clear() {
  std::vector<TMenuItemDesc> Old;
  // The items move to a local list first, so disposal notices sent by the sub-menus find this menu
  // empty rather than half released.
  Old.swap(Items);
  FCurrentIndex = -1;
  for (TMenuItemDesc& Item : Old) Free(std::exchange(Item.SubMenu, nullptr));
}

void TMenuDesc::Assign(TMenuDesc* Source) {
  if (Source == this) return;
  Clear();
  if (!Source) return;
  for (const TMenuItemDesc& From : Source->Items) {
    TMenuItemDesc Item = From;
    // The copied struct still holds the source's pointer. It is dropped without a release, because
    // that reference belongs to the source, and a new menu filled by recursion takes its place.
    Item.SubMenu = nullptr;
    if (From.SubMenu) {
      Item.SubMenu = New<TMenuDesc>(From.SubMenu->GetName());
      Item.SubMenu->Assign(From.SubMenu);
    }
    AppendItem(std::move(Item));
  }
}

void TMenuDesc::SetItemCommand(int32_t CommandId, int32_t Index) {
  if (TMenuItemDesc* Item = ItemAt(Index)) Item->CommandId = CommandId;
}

void TMenuDesc::SetItemState(TMenuItemState State, int32_t Index) {
  if (TMenuItemDesc* Item = ItemAt(Index)) Item->State = State;
}

void TMenuDesc::SetShortCut(uint16_t Key, TShiftState Shift, int32_t Index) {
  if (TMenuItemDesc* Item = ItemAt(Index)) Item->ShortCut = MakeShortCut(Key, Shift, TShiftState::FromBits(15));
}

void TMenuDesc::SetShortCutText(const UnicodeString& Text, int32_t Index) {
  TShortCut S;
  if (TextToShortCut(Text, S))
    SetShortCut(S.Key, S.Shift, Index);
  else
    ClearShortCut(Index);
}

void TMenuDesc::ClearShortCut(int32_t Index) {
  if (TMenuItemDesc* Item = ItemAt(Index)) Item->ShortCut = TShortCut::FromValue(0);
}

void TMenuDesc::SetSubMenu(TMenuDesc* SubMenu, int32_t Index) {
  TMenuItemDesc* Item = ItemAt(Index);
  if (!Item) {
    Free(SubMenu);
    return;
  }
  Free(std::exchange(Item->SubMenu, SubMenu));
}

void TMenuDesc::SetSubMenuByName(const UnicodeString& AName, TMenuDesc* SubMenu) {
  // An unknown name gives -1, for which SetSubMenu finds no item, so SubMenu is released rather
  // than leaked.
  SetSubMenu(SubMenu, IndexOfName(AName, false));
}

int32_t TMenuDesc::IndexOfName(const UnicodeString& AName, bool CaseInsensitive) const {
  const auto Len = int32_t(AName.size());
  for (int32_t I = 0; I < GetCount(); ++I) {
    const TByteString& N = Items[size_t(I)].Name;
    if ((CaseInsensitive ? N.CompareUnicodeText(AName, 1, Len) : N.CompareUnicode(AName, 1, Len)) == 0) return I;
  }
  return -1;
}

bool TMenuDesc::IndexOfName(const UnicodeString& AName, bool CaseInsensitive, int32_t& Index) const {
  Index = IndexOfName(AName, CaseInsensitive);
  return Index >= 0;
}

// In an empty menu index 0 is already past the end, and the count minus 1 gives -1, the value for
// no current item.
void TMenuDesc::SetCurrentIndex(int32_t Index) {
  if (Index < 0)
    FCurrentIndex = -1;
  else
    FCurrentIndex = Index >= GetCount() ? GetCount() - 1 : Index;
}

// Walks the sub-menus attached at the time of the call; one attached later has to be subscribed
// separately.
void TMenuDesc::SubscribeClick(TEventHandler* Handler, bool Recursive, int32_t Code) {
  if (Handler) SubscribeAs(ClickEvent, Code, Handler);
  if (!Recursive) return;
  for (const TMenuItemDesc& Item : Items)
    if (Item.SubMenu) Item.SubMenu->SubscribeClick(Handler, true, Code);
}

void TMenuDesc::Click(int32_t Index) {
  // The reference keeps the menu alive when a handler frees it.
  TRef<TMenuDesc> Keep = TRef<TMenuDesc>::Share(this);
  // Saving the old index lets clicks nest: when a handler for item 2 clicks item 5, the inner
  // handlers see 5 and the remaining outer ones see 2 again. Index is not checked here;
  // GetClickedCommand and GetClickedName answer -1 and an empty name when it is outside the list.
  const int32_t Saved = std::exchange(ItemIndex, Index);
  try {
    Notify(ClickEvent, this);
  } catch (...) {
    ItemIndex = Saved;
    throw;
  }
  ItemIndex = Saved;
}

int32_t TMenuDesc::GetClickedCommand() const {
  if (ItemIndex < 0 || ItemIndex >= GetCount()) return -1;
  return Items[size_t(ItemIndex)].CommandId;
}

TByteString TMenuDesc::GetClickedName() const {
  if (ItemIndex < 0 || ItemIndex >= GetCount()) return TByteString();
  return Items[size_t(ItemIndex)].Name;
}

bool TMenuDesc::SetUserValues(int32_t A, int32_t B) {
  FUserValue1 = A;
  FUserValue2 = B;
  return true;
}

void TMenuDesc::SetData(TObject* Obj) {
  // Storing the same object again must not reach the Free below, which could destroy the object
  // just stored.
  if (Obj == FData) return;
  Free(std::exchange(FData, Obj));
}

// ---- TMainMenuItem ----

void TMainMenuItem::Dispose() {
  // An entry without an owner, as ClearMainMenu leaves it, skips the list work.
  if (TMenuServices* Owner = FOwner) {
    const bool Valid = FIndex >= 0 && FIndex < Owner->GetEntryCount() && Owner->FEntries[size_t(FIndex)] == this;
    SYS_ASSERT(Valid, "Invalid TMainMenuItem.Index", "kxMenuServices", 544);
    if (!Valid) {
      // Never leave the owner pointing at a freed entry.
      for (int32_t I = 0; I < Owner->GetEntryCount(); ++I)
        if (Owner->FEntries[size_t(I)] == this) FIndex = I;
    }
    // Tested again because the search may have found nothing; a stale index must not remove some
    // other entry.
    if (FIndex >= 0 && FIndex < Owner->GetEntryCount() && Owner->FEntries[size_t(FIndex)] == this)
      Owner->RemoveMainMenuItem(FIndex);
    FOwner = nullptr;
  }
  Free(std::exchange(FSubMenu, nullptr));
  TRefObject::Dispose();
}

void TMainMenuItem::SetCaption(const UnicodeString& Caption) {
  if (Caption == FCaption) return;
  FCaption = Caption;
  UpdateItem();
}

void TMainMenuItem::SetDisabled(bool Value) {
  if (Value == FDisabled) return;
  FDisabled = Value;
  UpdateItem();
}

void TMainMenuItem::SetHidden(bool Value) {
  if (Value == FHidden) return;
  FHidden = Value;
  UpdateItem();
  if (FOwner) FOwner->Changed();
}

void TMainMenuItem::SetSubMenu(TMenuDesc* SubMenu, bool TakeOwnership) {
  // The reference is added before the old sub-menu is freed, so passing the menu already in place
  // cannot destroy it in between.
  if (!TakeOwnership) ::AddRef(SubMenu);
  Free(std::exchange(FSubMenu, SubMenu));
  UpdateSubMenu();
}

void TMainMenuItem::Click() {
  if (OnClick) OnClick(this);
}

// ---- TPopupData ----

void TPopupData::Create(TMenuServices* AOwner, int32_t AX, int32_t AY, TMenuDesc* AMenu) {
  TRefObject::Create();
  Owner = AOwner;
  X = AX;
  Y = AY;
  Menu = AMenu;
}

void TPopupData::Dispose() {
  // A newer request may have replaced this one in FPendingPopup; the comparison keeps the newer
  // one recorded.
  if (Owner && Owner->FPendingPopup == this) Owner->FPendingPopup = nullptr;
  Owner = nullptr;
  Free(std::exchange(Menu, nullptr));
  TRefObject::Dispose();
}

// ---- TMenuServices ----

void TMenuServices::Dispose() {
  ClearMainMenu();
  if (FPopupEventId != 0) {
    if (Application)
      Application->Unsubscribe(FPopupEventId, TEventCallBack::Bind<&TMenuServices::MenuPopupHandler>(this));
    FPopupEventId = 0;
  }
  // The event list may still hold the request. With Owner nil, its later disposal does not reach
  // into the freed services.
  if (FPendingPopup) std::exchange(FPendingPopup, nullptr)->Owner = nullptr;
  TEventHandler::Dispose();
}

void TMenuServices::SetOption(bool Value) { FOption = Value; }

void TMenuServices::UpdateMainMenu() {}

// The pointer is cleared when the request is disposed, not when the handler starts, so the result
// stays True while ShowPopup runs.
bool TMenuServices::IsPopupShowing() { return FPendingPopup != nullptr; }

void TMenuServices::SetMenuOption(bool Value) {
  if (Value == FMenuOption) return;
  // Without an outer bracket the rebuild runs in the EndUpdate below. Inside one the count goes 1,
  // 2, 1, and the rebuild waits for the outer end.
  BeginUpdate();
  FMenuOption = Value;
  FRebuildPending = true;
  EndUpdate();
}

int32_t TMenuServices::BeginUpdate() { return ++FUpdateCount; }

int32_t TMenuServices::EndUpdate() {
  SYS_ASSERT(FUpdateCount > 0, "", "kxMenuServices", 646);
  // An unpaired EndUpdate leaves the count at 0, so later brackets still work.
  if (FUpdateCount <= 0) return 0;
  if (--FUpdateCount == 0 && FRebuildPending) {
    // Cleared before the rebuild, so a bracket opened and closed inside UpdateMainMenu does not
    // start another one unless it recorded a change.
    FRebuildPending = false;
    UpdateMainMenu();
  }
  return FUpdateCount;
}

void TMenuServices::Changed() {
  if (FUpdateCount == 0)
    UpdateMainMenu();
  else
    FRebuildPending = true;
}

TMainMenuItem* TMenuServices::InsertMainMenuItem(int32_t Index, const UnicodeString& Caption, TMenuDesc* SubMenu,
                                                 bool TakeOwnership) {
  // With TakeOwnership the caller has given up its reference, so both failing exits have to
  // release SubMenu.
  if (Index < 0 || Index > GetEntryCount()) {
    if (TakeOwnership) Free(SubMenu);
    return nullptr;
  }
  TMainMenuItem* Entry = CreateMainMenuItem(Index, Caption);
  if (!Entry) {
    if (TakeOwnership) Free(SubMenu);
    return nullptr;
  }
  // The list starts at 8 entries and doubles.
  if (FEntries.capacity() == 0) FEntries.reserve(8);
  FEntries.insert(FEntries.begin() + Index, Entry);
  // Inserting at 1 among three entries gives the old 1 and 2 the indexes 2 and 3. Disposal of an
  // entry relies on FIndex matching its position.
  for (int32_t I = Index + 1; I < GetEntryCount(); ++I) FEntries[size_t(I)]->FIndex = I;
  // Owner and index are set before SetSubMenu, whose call to the platform's UpdateSubMenu may look
  // them up.
  Entry->FOwner = this;
  Entry->FIndex = Index;
  if (SubMenu) Entry->SetSubMenu(SubMenu, TakeOwnership);
  Changed();
  return Entry;
}

TMainMenuItem* TMenuServices::AddMainMenuItem(const UnicodeString& Caption, TMenuDesc* SubMenu, bool TakeOwnership) {
  return InsertMainMenuItem(GetEntryCount(), Caption, SubMenu, TakeOwnership);
}

void TMenuServices::RemoveMainMenuItem(int32_t Index) {
  if (Index >= 0 && Index < GetEntryCount()) {
    FEntries.erase(FEntries.begin() + Index);
    for (int32_t I = Index; I < GetEntryCount(); ++I) FEntries[size_t(I)]->FIndex = I;
  }
  // Runs for an index outside the list too, so such a call still asks for a rebuild.
  Changed();
}

void TMenuServices::ClearMainMenu() {
  std::vector<TMainMenuItem*> Old;
  // With the list swapped out and FOwner cleared, the entries' disposal does not call
  // RemoveMainMenuItem, which would renumber and rebuild once per entry. No rebuild is requested
  // here.
  Old.swap(FEntries);
  for (TMainMenuItem* Entry : Old) {
    Entry->FOwner = nullptr;
    Free(Entry);
  }
}

void TMenuServices::Popup(int32_t X, int32_t Y, TMenuDesc* Menu, bool TakeOwnership) {
  if (!Menu || Menu->GetCount() == 0 || !Application) {
    // Nothing to show: an owned menu would otherwise leak.
    if (TakeOwnership) Free(Menu);
    return;
  }
  // Registered at the first pop-up and reused by later ones until Dispose unsubscribes it.
  if (FPopupEventId == 0)
    FPopupEventId = Application->RegisterHandler(TEventCallBack::Bind<&TMenuServices::MenuPopupHandler>(this));
  // The request needs a reference of its own: the caller's when ownership is taken, otherwise this
  // added one.
  if (!TakeOwnership) ::AddRef(Menu);
  auto* Data = New<TPopupData>(this, X, Y, Menu);
  FPendingPopup = Data;
  Application->Post(FPopupEventId, Data);
}

void TMenuServices::MenuPopupHandler(TRefObject*, uint32_t EventID, TObject* EventData) {
  // The menu posted at the end of this method comes back under the same id. It is not a
  // TPopupData, so this test ignores it.
  if (int32_t(EventID) != FPopupEventId || !EventData || !EventData->InheritsFrom(TPopupData::ClassInfo()))
    return;
  auto* Data = static_cast<TPopupData*>(EventData);
  if (!Data->Menu) return;
  // The services may be freed while the menu is up (its nested loop runs
  // other events); the reference keeps them until the handler is done.
  TRef<TMenuServices> Keep = TRef<TMenuServices>::Share(this);
  // The request keeps the menu while it shows, so a raising ShowPopup leaves
  // its release to the request's disposal.
  ShowPopup(Data->X, Data->Y, Data->Menu);
  // Released by the event list on a later turn, after the click
  // notifications the menu produced.
  TMenuDesc* Menu = std::exchange(Data->Menu, nullptr);
  Application->Post(FPopupEventId, Menu);
}
