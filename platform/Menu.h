#pragma once
// Menus and menu items, shaped as the AppKit menus the framework's menu
// services are written against.
//
// A Menu is an ordered list of MenuItems; an item may carry a sub-menu. Items
// report a click to their target (MenuTarget), a menu about to open tells its
// delegate. The model is the same on every backend; what differs is how a menu
// is shown:
// - the main menu: Linux has no application menu bar. The application menu
//   (made when the application finishes launching, its one item
//   "Quit <name>" with Command+Q asking the application to quit) and the
//   menu SetMainMenu keeps take key equivalents through
//   PerformMainMenuKeyEquivalent, and PopUpMainMenu shows both as one pop-up
//   (the window's F10 and Alt alone);
// - a pop-up: PopUp goes through MenuPopUpFunc, which the backend chosen at
//   start installs. On X11 it is our own override-redirect window with
//   pointer and keyboard grabs and a nested loop; headless, a script decides.
//
// Geometry: a pop-up's rows have fixed heights in points (MenuRowHeight,
// MenuSeparatorHeight, MenuPadding above and below), so its height is known
// without a display; its width depends on the font and is the backend's.
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/HookSlot.h"
#include "platform/CGGeometry.h"
#include "platform/Event.h"

namespace platform {

class Menu;
class MenuItem;
class View;

// The modifier flags of a key equivalent (AppKit's bits).
inline constexpr uint64_t MenuShiftMask = 1ull << 17;
inline constexpr uint64_t MenuControlMask = 1ull << 18;
inline constexpr uint64_t MenuOptionMask = 1ull << 19;
inline constexpr uint64_t MenuCommandMask = 1ull << 20;

// Function-key characters of key equivalents (AppKit's private-use range).
inline constexpr char16_t MenuUpArrowKey = 0xF700, MenuDownArrowKey = 0xF701, MenuLeftArrowKey = 0xF702,
                          MenuRightArrowKey = 0xF703, MenuF1Key = 0xF704, MenuInsertKey = 0xF727,
                          MenuDeleteKey = 0xF728, MenuPageUpKey = 0xF72C, MenuPageDownKey = 0xF72D;

// Row heights of a shown menu, in points.
inline constexpr double MenuRowHeight = 22, MenuSeparatorHeight = 11, MenuPadding = 4;

// Receives the clicks of the items that name it.
class MenuTarget {
 public:
  virtual void MenuItemClicked(MenuItem& Item) = 0;

 protected:
  ~MenuTarget() = default;
};

// Told when a menu is about to open and when it closed, and before its key
// equivalents are matched (the menu brings its items up to date there).
class MenuDelegate {
 public:
  virtual void MenuWillOpen(Menu&) {}
  virtual void MenuDidClose(Menu&) {}
  virtual void MenuNeedsUpdate(Menu&) {}

 protected:
  ~MenuDelegate() = default;
};

class MenuItem {
 public:
  // A captioned item with a key equivalent (empty for none).
  [[nodiscard]] static std::shared_ptr<MenuItem> New(const std::u16string& Title, const std::u16string& Key);
  // The standard separator item.
  [[nodiscard]] static std::shared_ptr<MenuItem> Separator();

  bool IsSeparator() const { return FSeparator; }
  const std::u16string& Title() const { return FTitle; }
  void SetTitle(const std::u16string& Title) { FTitle = Title; }
  const std::u16string& KeyEquivalent() const { return FKey; }
  void SetKeyEquivalent(const std::u16string& Key) { FKey = Key; }
  uint64_t KeyEquivalentModifierMask() const { return FKeyMask; }
  void SetKeyEquivalentModifierMask(uint64_t Mask) { FKeyMask = Mask; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }
  // 0 off, 1 on (a check mark).
  int32_t State() const { return FState; }
  void SetState(int32_t Value) { FState = Value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool Value) { FHidden = Value; }
  const std::shared_ptr<Menu>& Submenu() const { return FSubmenu; }
  void SetSubmenu(std::shared_ptr<Menu> Submenu);
  // Whether a click calls the target (an item without an action only opens
  // its sub-menu, or does nothing).
  bool HasAction() const { return FHasAction; }
  void SetAction(bool Value) { FHasAction = Value; }
  // Not owned; the target must outlive the item or be cleared.
  MenuTarget* Target() const { return FTarget; }
  void SetTarget(MenuTarget* Target) { FTarget = Target; }
  // The menu holding the item; nil when it is in none.
  Menu* ParentMenu() const { return FParent; }
  // A click: calls the target when the item is enabled and has an action.
  void PerformAction();

  // The owner's value (the framework keeps its holder here); not owned.
  void* Owner = nullptr;

 private:
  friend class Menu;
  std::u16string FTitle, FKey;
  uint64_t FKeyMask = 0;
  bool FSeparator = false, FEnabled = true, FHidden = false, FHasAction = false;
  int32_t FState = 0;
  std::shared_ptr<Menu> FSubmenu;
  MenuTarget* FTarget = nullptr;
  Menu* FParent = nullptr;
};

class Menu {
 public:
  [[nodiscard]] static std::shared_ptr<Menu> New(const std::u16string& Title);
  ~Menu();

  const std::u16string& Title() const { return FTitle; }
  void SetTitle(const std::u16string& Title) { FTitle = Title; }
  // Kept for the AppKit shape; items are enabled only as set.
  void SetAutoenablesItems(bool Value) { FAutoenables = Value; }
  bool AutoenablesItems() const { return FAutoenables; }
  // Not owned.
  MenuDelegate* Delegate() const { return FDelegate; }
  void SetDelegate(MenuDelegate* Delegate) { FDelegate = Delegate; }

  int32_t NumberOfItems() const { return int32_t(FItems.size()); }
  // Nil outside 0..count - 1.
  std::shared_ptr<MenuItem> ItemAt(int32_t Index) const;
  // -1 when the menu does not hold Item.
  int32_t IndexOfItem(const MenuItem* Item) const;
  // Index is clamped to 0..count; an item held by another menu leaves it.
  void InsertItem(std::shared_ptr<MenuItem> Item, int32_t Index);
  void AddItem(std::shared_ptr<MenuItem> Item);
  void RemoveItemAt(int32_t Index);
  void RemoveItem(MenuItem* Item);
  void RemoveAllItems();

  // The height of the shown menu in points: padding, rows of the items not
  // hidden, padding.
  double Height() const;
  // Cocoa's performKeyEquivalent: for a key-down event, the first item of
  // this menu or its sub-menus (each sub-menu's delegate told
  // MenuNeedsUpdate first) that is enabled, shown, and whose key equivalent
  // and modifier mask are the event's (KeyEquivalentCharacters, letters in
  // either case; Shift, Control, Option and Command exactly) runs as a
  // click. Hidden items and sub-menus are skipped, disabled ones passed
  // over. True when an item ran.
  bool PerformKeyEquivalent(const Event& E);

  // Shows the menu with its top-left corner at Location (points in View's
  // coordinates, origin at its bottom left) and returns when it has closed,
  // after the action of a clicked item ran. False when it could not be shown.
  bool PopUp(View* InView, const CGPoint& Location);

  // The owner's value (the framework keeps its pop-up menu's item here).
  void* Owner = nullptr;

 private:
  std::u16string FTitle;
  std::vector<std::shared_ptr<MenuItem>> FItems;
  MenuDelegate* FDelegate = nullptr;
  bool FAutoenables = true;
};

// The application's main menu (the framework's menu bar).
void SetMainMenu(std::shared_ptr<Menu> M);
std::shared_ptr<Menu> MainMenu();

// The application menu: nil until the application finishes launching; the
// application's end takes it away.
void SetApplicationMenu(std::shared_ptr<Menu> M);
std::shared_ptr<Menu> ApplicationMenu();
// The standard application menu, titled AppName: "Quit " + AppName with
// Command+Q, whose click asks App::Shared() to quit (RequestQuit).
[[nodiscard]] std::shared_ptr<Menu> NewApplicationMenu(const std::u16string& AppName);

// The characters a key event's key equivalent is matched with: the
// characters ignoring modifiers (they follow the keyboard layout), else the
// characters typed, else the function-key character of its key code (F1 to
// F20, arrows, Page Up and Down, Help as Insert, forward delete); "" for none.
std::u16string KeyEquivalentCharacters(const Event& E);
// The text of an item's shortcut column as a Linux desktop shows it: the
// modifiers as the keys are labelled, in the order Ctrl+, Alt+, Shift+,
// Super+ (Command is the Ctrl key, Option Alt, Control Super), then the key:
// a letter in upper case, a function key by its name (F5, Up, PgUp, Ins,
// Del), any other character as it is ("Ctrl+Q", "Ctrl+Shift+S",
// "Alt+Super+F5", "Ctrl++"). "" for an item without a key equivalent.
std::u16string KeyEquivalentText(const MenuItem& Item);
// The application menu's key equivalents, then the main menu's; true when
// an item ran.
bool PerformMainMenuKeyEquivalent(const Event& E);
// Shows the application menu and the main menu's entries (each with its
// sub-menu) as one pop-up with its top-left corner at Location in InView,
// and returns when it has closed. False when there is nothing to show or it
// could not be shown.
bool PopUpMainMenu(View* InView, const CGPoint& Location);

// Shows M at Location in InView and returns when it has closed. Installed by
// the backend at start; nil shows nothing.
using MenuPopUpProc = bool (*)(Menu& M, View* InView, const CGPoint& Location);
extern THookSlot<MenuPopUpProc> MenuPopUpFunc;

}  // namespace platform
