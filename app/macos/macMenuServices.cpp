/*
 * Mirrors the framework's menu descriptions in platform menus and sends clicks back to them.
 * Holders (TMacMenu, TMacMenuItem) stand between the two: BuildNSMenu fills a holder from a
 * description, and Owner links lead from platform items back to their holders. UpdateSubMenu
 * builds the menu under a bar entry, UpdateMainMenu then attaches it to the bar, and ShowPopup
 * builds and shows a context menu. A click or an opening bar menu travels through a delegate to
 * ItemClick, which either asks for an update or clicks the description at the same index.
 */
#include "app/macos/macMenuServices.h"

#include <algorithm>

#include "app/jdScreen.h"
#include "app/kxForms.h"
#include "app/macos/CocoaFormManager.h"
#include "app/macos/CocoaForms.h"
#include "core/Rounding.h"

// ---- key equivalents and texts ----

char16_t MenuKeyEquivalent(uint16_t Key) {
  using namespace platform;
  // Also covers key 0, no shortcut; SetMenuItemProps turns the 0 returned here into an empty key
  // equivalent.
  if (Key <= 32) return 0;
  switch (Key) {
    case 33: return MenuPageUpKey;
    case 34: return MenuPageDownKey;
    case 37: return MenuLeftArrowKey;
    case 38: return MenuUpArrowKey;
    case 39: return MenuRightArrowKey;
    case 40: return MenuDownArrowKey;
    case 45: return MenuInsertKey;
    case 46: return MenuDeleteKey;
    case 186: return u';';
    case 187: return u'+';
    case 188: return u',';
    case 189: return u'-';
    case 190: return u'.';
    default: break;
  }
  if (Key >= 48 && Key <= 57) return char16_t(Key);
  // Letters come out in lower case: 65 ("A") becomes 97 ("a").
  if (Key >= 65 && Key <= 90) return char16_t(Key + 32);
  if (Key >= 112 && Key <= 135) return char16_t(MenuF1Key + (Key - 112));
  return u'?';
}

// Control and Command trade places: a shortcut with ssCtrl gets the Command mask, and one with
// ssCmd the Control mask.
uint64_t MenuModifierMask(TShiftState Shift) {
  uint64_t Mask = 0;
  if (Shift.Contains(ssCmd)) Mask |= platform::MenuControlMask;
  if (Shift.Contains(ssShift)) Mask |= platform::MenuShiftMask;
  if (Shift.Contains(ssAlt)) Mask |= platform::MenuOptionMask;
  if (Shift.Contains(ssCtrl)) Mask |= platform::MenuCommandMask;
  return Mask;
}

UnicodeString MenuText(const UnicodeString& Caption) {
  UnicodeString R = Caption;
  std::erase(R, u'&');
  return R;
}

namespace {

// Title, key equivalent and mask, action and target of a platform item.
void SetMenuItemProps(platform::MenuItem& Item, const UnicodeString& Title, TShortCut ShortCut, bool Action,
                      platform::MenuTarget* Target) {
  const char16_t Key = MenuKeyEquivalent(ShortCut.Key);
  Item.SetKeyEquivalent(Key ? UnicodeString(1, Key) : UnicodeString());
  Item.SetTitle(Title);
  Item.SetAction(Action);
  Item.SetKeyEquivalentModifierMask(MenuModifierMask(ShortCut.Shift));
  Item.SetTarget(Target);
}

// The item's holder, when the platform item still has one.
TMacMenuItem* HolderOf(const platform::MenuItem& Item) { return static_cast<TMacMenuItem*>(Item.Owner); }

}  // namespace

TObject* macMenuServicesIdentity(TObject* Obj) { return Obj; }

// ---- delegates ----

void TMenuDelegate::MenuItemClicked(platform::MenuItem& Sender) {
  if (OnClick && HolderOf(Sender)) OnClick(HolderOf(Sender));
}

void TMainMenuDeleg::MenuWillOpen(platform::Menu& M) {
  // Two links are followed: menu to platform item, set in UpdateMainMenu, then platform item to
  // holder. The holder has a submenu, so ItemClick raises OnMenuUpdate as the menu opens.
  auto* Item = static_cast<platform::MenuItem*>(M.Owner);
  if (OnClick && Item && HolderOf(*Item)) OnClick(HolderOf(*Item));
}

// ---- holders ----

void TMacMenu::Create(int32_t AOwnsItems) {
  TRefObject::Create();
  // 1 makes Dispose release the items; the bar uses 0, since its entries release theirs.
  OwnsItems = AOwnsItems;
  Delegate = std::make_unique<TMenuDelegate>();
}

void TMacMenu::Dispose() {
  if (OwnsItems == 1) Trim(0);
  // Items still listed belong to someone else and live on, so they lose their pointer to this
  // holder.
  for (TMacMenuItem* Item : FItems) Item->Menu = nullptr;
  FItems.clear();
  if (NSMenu) {
    // A platform item may outlive the holder (the bar's items belong to
    // their entries); it must not reach a freed delegate.
    for (int32_t I = 0; I < NSMenu->NumberOfItems(); ++I)
      if (NSMenu->ItemAt(I)->Target() == Delegate.get()) NSMenu->ItemAt(I)->SetTarget(nullptr);
    NSMenu->SetDelegate(nullptr);
  }
  if (Desc) ::Release(Desc);
  Desc = nullptr;
  TRefObject::Dispose();
}

TMacMenuItem* TMacMenu::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[size_t(Index)];
}

int32_t TMacMenu::IndexOf(const TMacMenuItem* Item) const {
  auto It = std::find(FItems.begin(), FItems.end(), Item);
  return It == FItems.end() ? -1 : int32_t(It - FItems.begin());
}

TMacMenuItem* TMacMenu::InsertItem(int32_t Index) {
  Index = std::clamp(Index, 0, Count());
  auto* Item = New<TMacMenuItem>();
  Item->Menu = this;
  FItems.insert(FItems.begin() + Index, Item);
  ItemChanged(Item, icInsert);
  return Item;
}

TMacMenuItem* TMacMenu::AddItem() { return InsertItem(Count()); }

// Takes the item off the list without releasing it; that is left to the caller, as in Trim.
// ItemChanged runs while the item is still listed.
void TMacMenu::DeleteItem(int32_t Index) {
  TMacMenuItem* Item = GetItem(Index);
  if (!Item) return;
  ItemChanged(Item, icRemove);
  FItems.erase(FItems.begin() + Index);
  Item->Menu = nullptr;
}

void TMacMenu::RemoveItem(TMacMenuItem* Item) { DeleteItem(IndexOf(Item)); }

void TMacMenu::Trim(int32_t ACount) {
  while (Count() > std::max(ACount, 0)) {
    // Fetched first, since DeleteItem drops the list's pointer. By the time of the release Menu is
    // null, so the item's Dispose does not come back to this list.
    TMacMenuItem* Item = FItems.back();
    DeleteItem(Count() - 1);
    ::Release(Item);
  }
}

void TMacMenu::ItemChanged(TMacMenuItem*, TItemChangeType) {}

void TMacMenuItem::Dispose() {
  SetSubMenu(nullptr);
  if (Menu) Menu->RemoveItem(this);
  if (NSItem) {
    // The platform item is shared and may outlast the holder; a null Owner makes later clicks on
    // it do nothing.
    NSItem->Owner = nullptr;
    NSItem->SetSubmenu(nullptr);
  }
  NSItem.reset();
  TRefObject::Dispose();
}

void TMacMenuItem::SetMenu(TMacMenu* AMenu) {
  if (Menu == AMenu) return;
  if (Menu) Menu->RemoveItem(this);
  Menu = AMenu;
}

// Takes over the caller's reference to ASubMenu without adding one. The field already holds the
// new value when the old menu is released.
void TMacMenuItem::SetSubMenu(TMacMenu* ASubMenu) {
  if (SubMenu == ASubMenu) return;
  TMacMenu* Old = SubMenu;
  SubMenu = ASubMenu;
  if (Old) ::Release(Old);
}

// ---- building ----

void BuildNSMenu(TMacMenu* Holder, TMenuDesc* Desc, TMacMenuClick OnClick) {
  // Updates the holder and its platform menu in place, position by position: existing items are
  // reused, those of the wrong kind replaced, new ones appended and the surplus removed. A null
  // Desc leaves an empty menu.
  SYS_ASSERT(Holder, "", "macMenuServices", 410);
  if (!Holder) return;
  if (Desc != Holder->Desc) {
    // The new description is referenced before the old one is released, in case the old one held
    // the last reference to it.
    if (Desc) ::AddRef(Desc);
    if (Holder->Desc) ::Release(Holder->Desc);
    Holder->Desc = Desc;
  }
  if (!Holder->NSMenu) {
    Holder->NSMenu = platform::Menu::New(u"");
    Holder->NSMenu->SetAutoenablesItems(false);
  }
  Holder->Delegate->OnClick = OnClick;
  platform::Menu& NS = *Holder->NSMenu;
  const int32_t N = Desc ? Desc->GetCount() : 0;
  for (int32_t I = 0; I < N; ++I) {
    const TMenuItemDesc& D = Desc->Items[size_t(I)];
    TMacMenuItem* Item = Holder->GetItem(I);
    if (!Item) {
      Item = Holder->AddItem();
      Item->OnClick = OnClick;
    }
    SYS_ASSERT(Item, "", "macMenuServices", 429);
    if (!Item) return;
    if (!IsSeparatorItem(D)) {
      Item->SetCaption(D.Caption);
      if (D.SubMenu && D.SubMenu->GetCount() > 0) {
        Item->ShortCut = TShortCut{0, {}, {}};
        if (!Item->SubMenu) Item->SetSubMenu(New<TMacMenu>(1));
        // Has to come before SetSubmenu below, because the first build creates the submenu's
        // NSMenu.
        BuildNSMenu(Item->SubMenu, D.SubMenu, OnClick);
      } else {
        Item->ClearSubMenu();
        Item->ShortCut = D.ShortCut;
      }
      // A platform separator is swapped for a new item, not converted; the new one goes in at the
      // same index I, which keeps both lists in step.
      if (Item->NSItem && Item->NSItem->IsSeparator()) {
        NS.RemoveItem(Item->NSItem.get());
        Item->NSItem.reset();
      }
      if (!Item->NSItem) {
        Item->NSItem = platform::MenuItem::New(u"", u"");
        Item->NSItem->Owner = Item;
        NS.InsertItem(Item->NSItem, I);
      }
      Item->NSItem->SetSubmenu(Item->SubMenu ? Item->SubMenu->NSMenu : nullptr);
      if (Item->SubMenu) Item->SubMenu->NSMenu->Owner = Item->NSItem.get();
      SetMenuItemProps(*Item->NSItem, MenuText(D.Caption), Item->ShortCut, true, Holder->Delegate.get());
      Item->NSItem->SetEnabled(!D.Disabled);
      Item->NSItem->SetState(D.IsChecked() ? 1 : 0);
    } else {
      Item->ClearSubMenu();
      Item->SetCaption(u"-");
      Item->ShortCut = TShortCut{0, {}, {}};
      if (Item->NSItem && !Item->NSItem->IsSeparator()) {
        NS.RemoveItem(Item->NSItem.get());
        Item->NSItem->Owner = nullptr;
        Item->NSItem.reset();
      }
      if (!Item->NSItem) {
        Item->NSItem = platform::MenuItem::Separator();
        NS.InsertItem(Item->NSItem, I);
      }
      Item->Value = 0;
    }
  }
  while (NS.NumberOfItems() > N) NS.RemoveItemAt(NS.NumberOfItems() - 1);
  // Trim changes the holder's list alone, which is why the platform menu was cut to N just before.
  // With 5 items and N = 3, items 4 and 3 are released in that order.
  Holder->Trim(N);
}

// ---- the bar's entries ----

void TMacMainMenuItem::Dispose() {
  if (Item) {
    // The platform item is removed first: RemoveItem clears Item->Menu, which leads to the
    // platform bar.
    if (Item->Menu) {
      if (Item->Menu->NSMenu && Item->NSItem) Item->Menu->NSMenu->RemoveItem(Item->NSItem.get());
      Item->Menu->RemoveItem(Item);
    }
    ::Release(Item);
    Item = nullptr;
  }
  TMainMenuItem::Dispose();
}

void TMacMainMenuItem::UpdateItem() {
  if (Item) Item->SetCaption(GetCaption());
  if (GetOwner()) GetOwner()->Changed();
}

void TMacMainMenuItem::UpdateSubMenu() {
  TMenuServices* Owner = GetOwner();
  const bool IsMac = Owner && Owner->InheritsFrom(TMacMenuServices::ClassInfo());
  SYS_ASSERT(IsMac, "", "macMenuServices", 520);
  if (!IsMac || !Item) return;
  auto* S = static_cast<TMacMenuServices*>(Owner);
  TMenuDesc* Sub = GetSubMenu();
  if (Sub && Sub->GetCount() > 0) {
    if (!Item->SubMenu) Item->SetSubMenu(New<TMacMenu>(1));
    BuildNSMenu(Item->SubMenu, Sub, TMacMenuClick::Bind<&TMacMenuServices::ItemClick>(S));
  } else {
    Item->ClearSubMenu();
    if (Item->NSItem) Item->NSItem->SetSubmenu(nullptr);
  }
  S->FSubMenuDirty = false;
}

// ---- the services ----

void TMacMenuServices::Create(intptr_t AHandle) {
  TMenuServices::Create();
  FHandle = AHandle;
  if (TKxForm* Form = FindFormByHandle(AHandle))
    if (Form->Controller && Form->Controller->InheritsFrom(TCocoaFormController::ClassInfo()))
      static_cast<TCocoaFormController*>(Form->Controller)->OnMenuShowHide =
          TMenuShowHide::Bind<&TMacMenuServices::ModalStateChanged>(this);
  // Owns no items: each bar item is released by its TMacMainMenuItem. The platform menu is made
  // here because the bar has no description and does not go through BuildNSMenu.
  FMenuBar = New<TMacMenu>(0);
  FMenuBar->NSMenu = platform::Menu::New(u"");
  FMainDelegate = std::make_unique<TMainMenuDeleg>();
}

void TMacMenuServices::Dispose() {
  if (TKxForm* Form = FindFormByHandle(FHandle))
    if (Form->Controller && Form->Controller->InheritsFrom(TCocoaFormController::ClassInfo())) {
      auto* C = static_cast<TCocoaFormController*>(Form->Controller);
      // Cleared only while it still points here; another service may have taken the hook since.
      if (C->OnMenuShowHide == TMenuShowHide::Bind<&TMacMenuServices::ModalStateChanged>(this))
        C->OnMenuShowHide = TMenuShowHide();
    }
  // The entries go first: each takes its item out of the bar's holder.
  ClearMainMenu();
  if (FPopupMenu) ::Release(FPopupMenu);
  FPopupMenu = nullptr;
  if (FMenuBar) {
    if (platform::MainMenu() == FMenuBar->NSMenu) platform::SetMainMenu(nullptr);
    ::Release(FMenuBar);
  }
  FMenuBar = nullptr;
  TMenuServices::Dispose();
}

TMainMenuItem* TMacMenuServices::CreateMainMenuItem(int32_t, const UnicodeString& Caption) {
  auto* Entry = New<TMacMainMenuItem>();
  // The holder is appended, and UpdateMainMenu pairs it with its entry by index.
  Entry->Item = FMenuBar->AddItem();
  Entry->Item->SetCaption(Caption);
  return Entry;
}

void TMacMenuServices::ModalStateChanged(bool Show) {
  // A depth rather than a flag, so that modal states can nest: show, show, hide leaves 1, and the
  // bar's items stay hidden until the last hide.
  FModalDepth += Show ? 1 : -1;
  FInModal = FModalDepth > 0;
  UpdateMainMenu();
}

void TMacMenuServices::ItemClick(TMacMenuItem* Item) {
  if (!Item) return;
  // Reached from MenuWillOpen as well; an item with a submenu asks for an update and has no click
  // of its own.
  if (Item->SubMenu) {
    if (OnMenuUpdate) OnMenuUpdate(this);
    return;
  }
  TMacMenu* Holder = Item->Menu;
  if (!Holder || !Holder->Desc) return;
  // BuildNSMenu gives item and description entry the same position, so the index found here
  // selects the entry to click.
  const int32_t Index = Holder->IndexOf(Item);
  if (Index < 0) return;
  // A handler may rebuild the holder; the description stays alive.
  const TRef<TMenuDesc> Hold = TRef<TMenuDesc>::Share(Holder->Desc);
  Hold->Click(Index);
}

void TMacMenuServices::UpdateMainMenu() {
  SYS_ASSERT(FMenuBar, "", "macMenuServices", 666);
  if (!FMenuBar) return;
  platform::Menu& Bar = *FMenuBar->NSMenu;
  Bar.SetTitle(u"Menu1");
  Bar.SetAutoenablesItems(false);
  FMainDelegate->OnClick = TMacMenuClick::Bind<&TMacMenuServices::ItemClick>(this);
  for (int32_t I = 0; I < GetEntryCount(); ++I) {
    TMacMenuItem* R = FMenuBar->GetItem(I);
    TMainMenuItem* S = GetEntry(I);
    SYS_ASSERT(R, "", "macMenuServices", 677);
    if (!R) continue;
    const UnicodeString Title = MenuText(R->Caption);
    if (!R->NSItem) {
      R->NSItem = platform::MenuItem::New(u"", u"");
      R->NSItem->Owner = R;
      Bar.AddItem(R->NSItem);
    }
    R->NSItem->SetSubmenu(R->SubMenu ? R->SubMenu->NSMenu : nullptr);
    SetMenuItemProps(*R->NSItem, Title, TShortCut{0, {}, {}}, false, FMenuBar->Delegate.get());
    R->NSItem->SetHidden(S->GetHidden() || FInModal);
    R->NSItem->SetEnabled(!S->GetDisabled());
    if (R->SubMenu && R->SubMenu->NSMenu) {
      R->SubMenu->NSMenu->SetTitle(Title);
      R->SubMenu->NSMenu->SetDelegate(FMainDelegate.get());
      R->SubMenu->NSMenu->Owner = R->NSItem.get();
    }
  }
  platform::SetMainMenu(FMenuBar->NSMenu);
}

void TMacMenuServices::ShowPopup(int32_t X, int32_t Y, TMenuDesc* Menu) {
  // The last popup is kept until the next one or Dispose, not freed when it closes.
  if (FPopupMenu) ::Release(FPopupMenu);
  FPopupMenu = New<TMacMenu>(1);
  BuildNSMenu(FPopupMenu, Menu, TMacMenuClick::Bind<&TMacMenuServices::ItemClick>(this));
  if (!ViewWrapperList || FHandle < 0 || FHandle >= ViewWrapperList->GetCount()) return;
  auto* Wrapper = static_cast<TViewWrapper*>(ViewWrapperList->GetItem(int32_t(FHandle)));
  if (!Wrapper || !Wrapper->Window || !Wrapper->View) return;
  const platform::CGRect F = Wrapper->Window->Native().Frame();
  const double ScaleX = Wrapper->ScaleX > 0 ? Wrapper->ScaleX : 1;
  const double ScaleY = Wrapper->ScaleY > 0 ? Wrapper->ScaleY : 1;
  const double MenuHeight = FPopupMenu->NSMenu->Height();
  // Turns a top-down screen position into points above the window's bottom edge: height 1000, Y
  // 300, scale 2 and window origin 100 give 700 / 2 - 100 = 250.
  const double Y0 = (double(Screen()->GetSize().CY) - Y) / ScaleY - F.origin.y;
  // A menu that would reach below the window is lifted to stand on its bottom edge: with Y0 = 250,
  // a height of 200 gives 250 and a height of 300 gives 300, before the 2 points are added.
  double PY = Y0 - MenuHeight >= 0 ? double(Trunc(Y0)) : MenuHeight;
  PY += 2;
  const double PX = double(Trunc(X / ScaleX - F.origin.x));
  // The holder and the description stay alive while the menu is up.
  const TRef<TMacMenu> Hold = TRef<TMacMenu>::Share(FPopupMenu);
  Hold->NSMenu->PopUp(&Wrapper->View->Native(), {PX, PY});
}

namespace {
TAllocMenuServicesFunc PrevAllocMenuServices;

TMenuServices* MacAllocMenuServices(intptr_t Handle, TControlStyles*) { return New<TMacMenuServices>(Handle); }
}  // namespace

void macMenuServices_Init() {
  // Saved for Final, which puts the earlier allocator back.
  PrevAllocMenuServices = AllocMenuServicesFunc;
  AllocMenuServicesFunc = MacAllocMenuServices;
}

void macMenuServices_Final() {
  AllocMenuServicesFunc = PrevAllocMenuServices;
  PrevAllocMenuServices = nullptr;
  platform::SetMainMenu(nullptr);
}
