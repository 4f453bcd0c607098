#pragma once
// The platform-neutral menu model and the menu services of a form.
//
// A TMenuDesc is an ordered list of items that reports clicks to its
// subscribers (event 13, Sender the menu) and its own disposal (event 0); it
// is its own event table. Items own their sub-menus. TMenuServices keeps a
// form's main-menu bar entries (TMainMenuItem) with update counting, and
// shows pop-up menus later on the main thread: a pop-up request is posted to
// the application's event list, so a control may ask for one from inside its
// own mouse handler. The platform derives from TMenuServices and
// TMainMenuItem. Main thread only.
//
// Index arguments that name an item are clamped to the last item; a negative
// index, or an empty menu, makes the call do nothing.

#include <cstdint>
#include <vector>

#include "app/kxEvents.h"
#include "app/kxInputTypes.h"
#include "core/EnumSet.h"
#include "core/HookSlot.h"
#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/kxByteString.h"

enum TMenuItemStateFlag : uint8_t { misf_Radio, misf_Checked };
using TMenuItemState = TSet<TMenuItemStateFlag, uint8_t>;

class TMenuDesc;
class TMenuServices;
class TMainMenuItem;

struct TMenuItemDesc {
  UnicodeString Caption;  // "-" makes a separator; "&" marks a mnemonic
  TByteString Name;       // UTF-8 identifier
  int32_t CommandId = 0;
  bool Disabled = false;
  TShortCut ShortCut{0, {}, {}};
  TMenuItemState State;
  TMenuDesc* SubMenu = nullptr;  // owned

  bool IsChecked() const { return State.Contains(misf_Checked); }
  bool IsRadio() const { return State.Contains(misf_Radio); }
  void SetState(bool Radio, bool Checked);
};

// True when the caption is exactly "-".
bool IsSeparatorItem(const TMenuItemDesc& Item);

class TMenuDesc : public TEvents {
  KX_CLASS(TMenuDesc, TEvents)
 public:
  static constexpr int32_t DisposeEvent = 0;
  static constexpr int32_t ClickEvent = 13;

  // An empty menu; item index and current index -1.
  void Create(const UnicodeString& AName);
  // Releases the data object, notifies event 0, clears the items (releasing
  // the sub-menus), then the table's clean-up.
  void Dispose() override;

  // Append a blank item; Disabled := not Enabled. The menu, for chaining.
  TMenuDesc* Add(const UnicodeString& Caption, const UnicodeString& AName, bool Enabled);
  TMenuDesc* AddCommand(const UnicodeString& Caption, int32_t CommandId, bool Enabled);
  void AddSeparator();
  // Inserts a blank enabled item at 0..count; False outside.
  bool Insert(int32_t Index, const UnicodeString& Caption, const UnicodeString& AName);
  bool InsertSeparator(int32_t Index);
  // Removes the item (releasing its sub-menu). With CollapseSeparators the
  // removal leaves no doubled, leading or trailing separator where the item
  // was. False when Index is outside the items.
  bool Delete(int32_t Index, bool CollapseSeparators);
  // Releases every sub-menu and empties the items.
  void Clear();
  // A deep copy of Source: every sub-menu copied into a new menu.
  void Assign(TMenuDesc* Source);

  void SetItemCommand(int32_t CommandId, int32_t Index);
  void SetItemState(TMenuItemState State, int32_t Index);
  // Stores MakeShortCut(Key, Shift, mask 15).
  void SetShortCut(uint16_t Key, TShiftState Shift, int32_t Index);
  // The shortcut Text reads as, or none when it does not read.
  void SetShortCutText(const UnicodeString& Text, int32_t Index);
  void ClearShortCut(int32_t Index);
  // The item takes over SubMenu (a reference of the caller's) and releases
  // the one it replaces; when no item can take it, SubMenu is released.
  void SetSubMenu(TMenuDesc* SubMenu, int32_t Index);
  // SetSubMenu at IndexOfName(Name) (case-sensitive).
  void SetSubMenuByName(const UnicodeString& AName, TMenuDesc* SubMenu);
  // The first item named Name; -1 when none.
  int32_t IndexOfName(const UnicodeString& AName, bool CaseInsensitive) const;
  bool IndexOfName(const UnicodeString& AName, bool CaseInsensitive, int32_t& Index) const;
  // Negative gives -1, beyond the end the last item.
  void SetCurrentIndex(int32_t Index);
  // Subscribes Handler to event 13 under Code; with Recursive every
  // sub-menu too, depth first (also when Handler is nil, which subscribes
  // nothing).
  void SubscribeClick(TEventHandler* Handler, bool Recursive, int32_t Code);
  // Notifies event 13 with the item index at Index for the notification;
  // the index is restored also when a handler raises.
  void Click(int32_t Index);
  // The command (name) of the item being clicked; -1 (empty) outside a click.
  int32_t GetClickedCommand() const;
  TByteString GetClickedName() const;
  // Stores two values nothing reads; True.
  bool SetUserValues(int32_t A, int32_t B);
  // Takes over Obj (released at disposal), releasing the one it replaces.
  void SetData(TObject* Obj);

  int32_t GetCount() const { return int32_t(Items.size()); }
  const UnicodeString& GetName() const { return FName; }
  int32_t GetCurrentIndex() const { return FCurrentIndex; }
  TObject* GetData() const { return FData; }

  std::vector<TMenuItemDesc> Items;
  int32_t ItemIndex = -1;  // the item being clicked during event 13

 private:
  // The item Index names: clamped to the last; nil when negative or empty.
  TMenuItemDesc* ItemAt(int32_t Index);
  void AppendItem(TMenuItemDesc Item);

  int32_t FUserValue1 = 0;
  int32_t FUserValue2 = 0;
  UnicodeString FName;
  int32_t FCurrentIndex = -1;
  TObject* FData = nullptr;  // owned
};

// Called with the entry the user picked.
using TMainMenuClickProc = TMethod<void(TMainMenuItem* Item)>;
// The services' menu-update method: (Sender, the services).
using TMenuUpdateProc = TMethod<void(TObject* Sender)>;

// One entry of a form's main menu bar; the platform shows it.
class TMainMenuItem : public TRefObject {
  KX_CLASS(TMainMenuItem, TRefObject)
 public:
  // Removes itself from its owner's list; releases its sub-menu.
  void Dispose() override;

  // Store a differing value and update the entry; SetHidden also asks the
  // owner to rebuild.
  void SetCaption(const UnicodeString& Caption);
  void SetDisabled(bool Value);
  void SetHidden(bool Value);
  // Without TakeOwnership adds a reference to SubMenu; releases the old one.
  void SetSubMenu(TMenuDesc* SubMenu, bool TakeOwnership);
  // Calls OnClick with this entry; the platform's menu calls it.
  void Click();

  TMenuServices* GetOwner() const { return FOwner; }
  int32_t GetIndex() const { return FIndex; }
  const UnicodeString& GetCaption() const { return FCaption; }
  TMenuDesc* GetSubMenu() const { return FSubMenu; }
  bool GetDisabled() const { return FDisabled; }
  bool GetHidden() const { return FHidden; }

  TMainMenuClickProc OnClick;

 protected:
  // The platform shows the new caption or flags.
  virtual void UpdateItem() = 0;
  // The platform rebuilds the entry's menu.
  virtual void UpdateSubMenu() = 0;

 private:
  friend class TMenuServices;
  TMenuServices* FOwner = nullptr;
  int32_t FIndex = 0;
  UnicodeString FCaption;
  TMenuDesc* FSubMenu = nullptr;  // owned
  bool FDisabled = false;
  bool FHidden = false;
};

// A pending pop-up request. It holds its menu reference until the pop-up
// handler takes it over; otherwise its disposal releases the menu.
class TPopupData : public TRefObject {
  KX_CLASS(TPopupData, TRefObject)
 public:
  // Takes over a reference to AMenu.
  void Create(TMenuServices* AOwner, int32_t AX, int32_t AY, TMenuDesc* AMenu);
  // Clears the owner's pending request when it is this one; releases a menu
  // not taken over.
  void Dispose() override;

  TMenuServices* Owner = nullptr;
  int32_t X = 0;
  int32_t Y = 0;
  TMenuDesc* Menu = nullptr;
};

class TMenuServices : public TEventHandler {
  KX_CLASS(TMenuServices, TEventHandler)
 public:
  // Clears the main menu, unsubscribes the pop-up handler and detaches a
  // pending request, then the handler's clean-up.
  void Dispose() override;

  // A new entry made by the platform.
  [[nodiscard]] virtual TMainMenuItem* CreateMainMenuItem(int32_t Index, const UnicodeString& Caption) = 0;
  // Shows the menu and returns when it has closed.
  virtual void ShowPopup(int32_t X, int32_t Y, TMenuDesc* Menu) = 0;
  // Stores the second option.
  virtual void SetOption(bool Value);
  // The platform rebuilds its menu bar from the entries; empty here.
  virtual void UpdateMainMenu();
  // True while a pop-up request is pending or being shown.
  virtual bool IsPopupShowing();

  // SetOption under the name the actions use.
  void SetMainMenuFlag(bool Value) { SetOption(Value); }
  // Stores the first option inside an update bracket, so that a change
  // rebuilds the bar once.
  void SetMenuOption(bool Value);

  // Nest the update count; both return the new count. EndUpdate to 0 with a
  // rebuild pending calls UpdateMainMenu.
  int32_t BeginUpdate();
  int32_t EndUpdate();
  // UpdateMainMenu now, or at the end of the update bracket.
  void Changed();

  // A new entry at 0..count (else SubMenu is released when owned, and nil);
  // the list holds the entry's reference, which Free of the entry gives up.
  TMainMenuItem* InsertMainMenuItem(int32_t Index, const UnicodeString& Caption, TMenuDesc* SubMenu,
                                    bool TakeOwnership);
  TMainMenuItem* AddMainMenuItem(const UnicodeString& Caption, TMenuDesc* SubMenu, bool TakeOwnership);
  // Takes the entry out of the list (not releasing it) and renumbers the rest.
  void RemoveMainMenuItem(int32_t Index);
  // Every entry loses its owner and is released.
  void ClearMainMenu();

  // Shows Menu at (X, Y) on a later turn of the main loop. Nothing for a nil
  // or empty menu (an owned one is released).
  void Popup(int32_t X, int32_t Y, TMenuDesc* Menu, bool TakeOwnership);

  int32_t GetEntryCount() const { return int32_t(FEntries.size()); }
  TMainMenuItem* GetEntry(int32_t Index) const { return FEntries[size_t(Index)]; }
  int32_t GetUpdateCount() const { return FUpdateCount; }
  int32_t GetPopupEventId() const { return FPopupEventId; }
  bool GetMenuOption() const { return FMenuOption; }
  bool GetOption() const { return FOption; }

  // Called before a sub-menu of the main menu opens, so the owner can
  // refresh the entries.
  TMenuUpdateProc OnMenuUpdate;

 protected:
  // The subscriber of the pop-up id in the application's event list.
  void MenuPopupHandler(TRefObject* Sender, uint32_t EventID, TObject* EventData);

 private:
  friend class TPopupData;
  friend class TMainMenuItem;
  std::vector<TMainMenuItem*> FEntries;  // each holds the list's reference
  int32_t FPopupEventId = 0;
  TPopupData* FPendingPopup = nullptr;  // not owned
  int32_t FUpdateCount = 0;
  bool FRebuildPending = false;
  bool FMenuOption = false;
  bool FOption = false;
};

class TControlStyles;
// Makes the menu services of a window from its native handle and the styles
// its menus are drawn with.
using TAllocMenuServicesFunc = TMenuServices* (*)(intptr_t Handle, TControlStyles* Styles);
// Nil until a platform menu module installs its factory; windows have no
// menu services meanwhile.
extern THookSlot<TAllocMenuServicesFunc> AllocMenuServicesFunc;
