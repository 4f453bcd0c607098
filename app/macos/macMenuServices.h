#pragma once
// The menu services on the platform menus (platform::Menu, MenuItem).
//
// Framework-side holders mirror the platform menus: a TMacMenu holds one
// platform menu and a TMacMenuItem per item, so a rebuild updates the items in
// place and replaces a platform item only when its kind (separator or not)
// changes. Clicks come back through the holder's delegate to the TMenuDesc the
// holder was last built from, which notifies event 13 with the clicked index.
//
// The main menu bar is built from the form's TMainMenuItem entries and handed
// to platform::SetMainMenu, whose key equivalents the form controller
// dispatches and whose pop-up F10 or Alt alone shows. A bar sub-menu about to
// open, or about to have its key equivalents matched, asks the services'
// menu-update method first. While a modal form runs over the form, every bar
// entry is hidden. Pop-ups are shown with
// platform::Menu::PopUp, which returns when the menu has closed.
// Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "app/kxMenuServices.h"
#include "platform/Menu.h"

class TMacMenu;
class TMacMenuItem;

enum TItemChangeType : uint8_t { icRemove, icChange, icInsert };

// A click on a holder's item (or a sub-menu about to open).
using TMacMenuClick = TMethod<void(TMacMenuItem* Item)>;

// The click target of a holder's items: calls OnClick with the item's holder.
class TMenuDelegate final : public platform::MenuTarget {
 public:
  void MenuItemClicked(platform::MenuItem& Sender) override;
  TMacMenuClick OnClick;
};

// The delegate of the bar's sub-menus: a sub-menu about to open, or about to
// have its key equivalents matched, calls OnClick with the holder of the bar
// item it hangs on.
class TMainMenuDeleg final : public platform::MenuDelegate {
 public:
  void MenuWillOpen(platform::Menu& M) override;
  void MenuDidClose(platform::Menu&) override {}
  void MenuNeedsUpdate(platform::Menu& M) override { MenuWillOpen(M); }
  TMacMenuClick OnClick;
};

// The holder of one platform menu.
class TMacMenu : public TRefObject {
  KX_CLASS(TMacMenu, TRefObject)
 public:
  // OwnsItems 1: the holder releases its items at disposal (pop-ups and
  // sub-menus); 0: the items belong to others (the menu bar).
  void Create(int32_t AOwnsItems);
  void Dispose() override;

  // Nil outside the items.
  TMacMenuItem* GetItem(int32_t Index) const;
  int32_t Count() const { return int32_t(FItems.size()); }
  // A new item at Index (clamped), recording this holder; the holder keeps
  // the new reference.
  TMacMenuItem* InsertItem(int32_t Index);
  TMacMenuItem* AddItem();
  // Takes the item out of the list without releasing it.
  void DeleteItem(int32_t Index);
  void RemoveItem(TMacMenuItem* Item);
  // Removes and releases the last items until ACount remain.
  void Trim(int32_t ACount);
  int32_t IndexOf(const TMacMenuItem* Item) const;

  int32_t OwnsItems = 0;
  std::shared_ptr<platform::Menu> NSMenu;  // made on first build
  std::unique_ptr<TMenuDelegate> Delegate;
  TMenuDesc* Desc = nullptr;  // the description last built in; one reference

 protected:
  // Called with icInsert after an item was inserted, icRemove before one is
  // removed; empty here.
  virtual void ItemChanged(TMacMenuItem* Item, TItemChangeType Change);

 private:
  std::vector<TMacMenuItem*> FItems;
};

// The holder of one platform item.
class TMacMenuItem : public TRefObject {
  KX_CLASS(TMacMenuItem, TRefObject)
 public:
  // Releases the sub-menu holder and unhooks the platform item.
  void Dispose() override;

  // Leaves the previous holder's list (without being released there).
  void SetMenu(TMacMenu* AMenu);
  // Takes over ASubMenu's reference; releases the one it replaces.
  void SetSubMenu(TMacMenu* ASubMenu);
  void SetCaption(const UnicodeString& ACaption) { Caption = ACaption; }
  void ClearSubMenu() { SetSubMenu(nullptr); }

  std::shared_ptr<platform::MenuItem> NSItem;
  TMacMenu* Menu = nullptr;     // the holder it is in
  TMacMenu* SubMenu = nullptr;  // owned
  UnicodeString Caption;
  int32_t Value = 0;
  TMacMenuClick OnClick;
  TShortCut ShortCut{0, {}, {}};
};

class TMacMenuServices;

// One entry of the menu bar.
class TMacMainMenuItem : public TMainMenuItem {
  KX_CLASS(TMacMainMenuItem, TMainMenuItem)
 public:
  // Takes its item out of the bar's holder and menu, releases it.
  void Dispose() override;

  TMacMenuItem* Item = nullptr;  // one reference

 protected:
  void UpdateItem() override;
  void UpdateSubMenu() override;
};

class TMacMenuServices : public TMenuServices {
  KX_CLASS(TMacMenuServices, TMenuServices)
 public:
  // The services of the form whose controller has Handle; a Cocoa form's
  // controller gets the modal-state method as its menu hook.
  void Create(intptr_t AHandle);
  void Dispose() override;

  [[nodiscard]] TMainMenuItem* CreateMainMenuItem(int32_t Index, const UnicodeString& Caption) override;
  // Shows Menu with its top-left corner at (X, Y) (screen pixels from the
  // main display's top left), lifted above the window's bottom when it would
  // not fit below; returns when it has closed.
  void ShowPopup(int32_t X, int32_t Y, TMenuDesc* Menu) override;
  // Builds the bar's menu from the entries and makes it the main menu.
  void UpdateMainMenu() override;

  // A modal form starts (Show) or ends over the form.
  void ModalStateChanged(bool Show);
  // A click in a menu of these services, or a bar sub-menu about to open.
  void ItemClick(TMacMenuItem* Item);

  bool GetInModal() const { return FInModal; }
  TMacMenu* GetMenuBar() const { return FMenuBar; }
  TMacMenu* GetPopupMenu() const { return FPopupMenu; }
  intptr_t GetHandle() const { return FHandle; }

 private:
  friend class TMacMainMenuItem;
  int32_t FModalDepth = 0;
  bool FInModal = false;
  intptr_t FHandle = 0;
  TMacMenu* FMenuBar = nullptr;  // owns items 0
  std::unique_ptr<TMainMenuDeleg> FMainDelegate;
  TMacMenu* FPopupMenu = nullptr;  // the last pop-up shown
  bool FSubMenuDirty = false;
};

// The key equivalent a virtual key shows as ("" for none) and the modifier
// mask of a shift state: ssCtrl is Command, ssCmd Control.
char16_t MenuKeyEquivalent(uint16_t Key);
uint64_t MenuModifierMask(TShiftState Shift);
// Caption without any "&".
UnicodeString MenuText(const UnicodeString& Caption);
// Builds Desc into Holder (made holders own their items), reusing its items.
void BuildNSMenu(TMacMenu* Holder, TMenuDesc* Desc, TMacMenuClick OnClick);
// Returns its argument.
TObject* macMenuServicesIdentity(TObject* Obj);

void macMenuServices_Init();
void macMenuServices_Final();
