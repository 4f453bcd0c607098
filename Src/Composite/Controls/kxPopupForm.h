#pragma once
// Pop-up windows that open next to a control of another window.
//
// TPopupForm is the top-level control of a small ffs_Popup window: the
// window is owned by the window of the control it opens at, lies at the
// pop-up level (it never takes the keyboard; the owner's key hook hands it
// the keys) and closes on Escape, when the owner's root control moves or
// is resized, and whenever the owner window closes its owned windows (a
// click on the owner, its activation or deactivation). Closing hides the
// window; the popup can be shown again.
//
// TPopupMenu fills such a popup with a list box of menu items whose active
// item follows the pointer; a click on an item closes the popup and keeps
// the item, any other close marks the menu cancelled.
//
// PopupAt places a popup below or above a control, its left or right edge
// on the control's, inside the display the popup overlaps most; only the
// aligned side is held inside the display.
// Main thread only.

#include <cstdint>

#include "Src/Composite/Controls/kxFrameControls.h"
#include "app/kxFormServices.h"
#include "core/KxTypes.h"
#include "core/jdTypes.h"

class TFrameList;
class TFrameListBox;
class TFrameListItem;
class TPopupForm;

enum TPopupDarkMode : uint8_t { pdm_Default, pdm_Light, pdm_Dark };

using TPopupCloseEvent = TMethod<void(TPopupForm* Sender)>;

class TPopupForm : public TFormComponent {
  KX_CLASS(TPopupForm, TFormComponent)
 public:
  // Makes the popup window (ffs_Popup, default bounds) with DarkTheme chosen
  // by DarkMode and PreferDeviceDrawer False for the time of the creation
  // (both put back also when it raises), builds the component on the
  // window's root (filling it, controls made, activated), makes closing
  // hide the window and takes the focus. Raises when no window can be made.
  void Create(TPopupDarkMode DarkMode);
  // Gives back a window whose component failed to build.
  void Dispose() override;
  // Codes 8 and 10 of the owner's root control close the popup.
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  // The window's client size follows the component.
  void Resized() override;
  // A key-down Escape is handled and closes the popup.
  void DefaultKeyEvent(TKeyboardData* Data) override;
  // Calls OnClose when set.
  virtual void Closed();

  // The window the popup is shown for; nil while it is not shown.
  TFormServices* OwnerServices = nullptr;
  TPopupCloseEvent OnClose;

 private:
  friend bool ShowPopup(TPopupForm* Popup, TFormServices* OwnerServices, TPoint Position);
  // The popup window's close query: ends the showing; answers True.
  bool CloseHandler(TFormServices* Sender);

  TFormServices* FailedServices = nullptr;  // set only while a failed creation unwinds
};

class TPopupMenu : public TPopupForm {
  KX_CLASS(TPopupMenu, TPopupForm)
 public:
  // A light-or-default popup; MaxHeight := the main display's height - 2.
  void Create(TObject* AOwnerData);
  void Dispose() override;
  // A click of an item closes the popup and keeps the item; the kept item
  // being freed forgets it.
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  // The list box "MenuListBox" at (1, 1) and its list "MenuList".
  void InitControls() override;
  // The clicked item becomes the active item again; Cancelled := no item
  // was clicked; then the close event.
  void Closed() override;

  TFrameList* MenuList();
  // A new item at the end whose click closes the popup.
  TFrameListItem* AddItem(const UnicodeString& Text);
  // A divider of automatic height at the end.
  void AddSeparator();
  // The active item's index; -1 without one or on a divider.
  int32_t SelectedIndex();
  // Sizes the list box to its preferred width, at least MinWidth for the
  // whole window, with a vertical bar and the room for it when taller than
  // MaxHeight, and the component to the list box plus a 1-pixel border.
  void FitSize(int32_t MinWidth);

  TObject* OwnerData = nullptr;  // not owned
  TFrameListBox* ListBox = nullptr;
  TFrameListItem* ClickedItem = nullptr;  // watched for code 0
  int32_t MaxHeight = 0;
  bool Cancelled = false;

 private:
  bool ItemClicked = false;  // an item was clicked while this showing lasted
};

// The popup menu's list box "MenuListBox" on Frame: wheel steps of one
// item, automatic bars, a transparent viewport filled by its list "MenuList"
// (hot tracking, no wrap, transparent).
TFrameListBox* CreateMenuListBox(TDrawFrame* Frame);

// Decides the theme of popups made with pdm_Default: False (initially) light,
// True dark.
extern bool DefaultPopupTheme;

// Where a W x H popup opening at Anchor (screen pixels) goes: its right edge
// on Anchor with AlignRight, else its left edge; its bottom on Anchor with
// Above, else its top. The display that overlaps it most then holds it on
// the aligned side only (x <= right - W with AlignRight, else x >= left;
// y >= top above, else y <= bottom - H). Without displays it stays.
TPoint PopupPosition(TPoint Anchor, TSize Size, bool Above, bool AlignRight);
// Shows Popup at Control (below or above it, left or right edges aligned)
// inside the display; False when Control has no window or ShowPopup fails.
bool PopupAt(TPopupForm* Popup, TFrameControl* Control, bool Above, bool AlignRight);
// Moves Popup's window to Position and shows it owned by OwnerServices;
// False for nil arguments or a popup already shown or visible.
bool ShowPopup(TPopupForm* Popup, TFormServices* OwnerServices, TPoint Position);
// Ends the popup's window (EndModal 1), which closes it.
void ClosePopup(TPopupForm* Popup);
// Gives the popup's window back: frees a self-drawn form (with it the
// popup) and releases the creator's reference to the services. Nil does
// nothing.
void FreePopup(TPopupForm* Popup);
