#pragma once
// Form services for windows whose whole client area the framework draws.
// TDrawFormServices owns a TServiceForm (a frame form) and a TRootControl,
// the root of the window's control tree, and turns every services operation
// into form operations. Its init installs the AllocFormFunc factory, so
// AllocForm yields these services.
//
// Owned windows (pop-up menus, drop-down lists): a window shown with
// SetOwner joins its owner's OwnedList (oldest first). Pop-ups never take
// the keyboard focus: keys typed while the owner is active reach the newest
// owned window through the owner's key hook. A click on the owner, its
// activation or deactivation, or a click on its frame closes the owned
// windows (newest first); the click still reaches the owner. Hiding an owned
// window takes it out of its owner's list.
//
// The services and the form hold one counted reference to each other.
// Freeing the form (a caFree close) closes the owned windows, frees the
// control tree, cuts the form's tie to the services and releases them;
// freeing the services first closes the owned windows, cuts the form's tie
// and frees the form. Either way nothing is freed twice.
//
// All windows of one theme share one TControlStyles, made with the device
// of the first window that asked and freed by the module's final.
// Main thread only.

#include <cstdint>

#include "Src/Composite/Controls/kxFrameControls.h"
#include "app/kxDrawFrameForm.h"
#include "app/kxFormServices.h"
#include "app/kxMenuServices.h"
#include "app/kxTextInputClient.h"

class TControlStyles;
class TDrawFormServices;
class TFormPosHelper;
class TList;

// The root of a window's control tree: paints nothing of its own (the form
// paints the background) and answers the theme's shared styles.
class TRootControl : public TFrameControl {
  KX_CLASS(TRootControl, TFrameControl)
 public:
  void GetPaintBounds(TRect& Rect) override;
  void Resized() override;
  // The cached Styles, or the theme's shared styles (made on first use with
  // this root's device), then cached with one more reference.
  TControlStyles* GetStyles() override;

  uint8_t Theme = 0;                // DarkTheme when the root was made
  TControlStyles* Styles = nullptr;  // one reference
};

class TServiceForm : public TDrawFrameForm {
  KX_CLASS(TServiceForm, TDrawFrameForm)
 public:
  // Closes the owned windows, frees the control tree and the root, cuts the
  // services' tie and releases them, then the frame form's clean-up.
  void Dispose() override;
  // Activation, deactivation and frame clicks close the owned windows;
  // hiding also leaves the owner's list. Activation and deactivation are
  // then notified on the services' Events under the form's own ids.
  void NotifyChange(TFormNotifyEvent Kind) override;
  // Event 23, then the minimum size (the dragged edge gives way).
  void AdjustBounds(TRect& Rect) override;
  // caNone when OnCloseQuery answers False; otherwise by CloseMode.
  void CloseQuery(TKxCloseAction& Action) override;
  // A press closes the owned windows first; then the frame form's handling.
  bool DoMouse(TShiftState Shift, int32_t X, int32_t Y, int32_t Button, TMouseAction Action) override;

  TRootControl* RootControl = nullptr;     // owned
  TDrawFormServices* Services = nullptr;  // one reference
  TKxForm* ShadowForm = nullptr;          // owned; never made here
};

class TDrawFormServices : public TFormServices {
  KX_CLASS(TDrawFormServices, TFormServices)
 public:
  // The form (with the drawer preference), its style by AStyle, the
  // position helper, the root control on the form's root frame, the hooks.
  void Create(TFrameFormStyle AStyle);
  // Detaches the input client, frees the helper, closes the owned windows,
  // frees the form, then the services' clean-up; the list and menu
  // services last.
  void Dispose() override;

  void SetEnabled(bool Value) override;
  UnicodeString GetCaption() override;
  void SetCaption(const UnicodeString& Text) override;
  bool GetFlag(TFrameFormFlag Flag) override;
  void SetFlag(TFrameFormFlag Flag, bool Value) override;
  TRect GetBounds() override;
  void SetBounds(const TRect& R) override;
  bool IsActive() override;
  // Made once through AllocMenuServicesFunc; nil while that hook is nil.
  TMenuServices* GetMenuServices() override;
  void SetDefaultCursor(int32_t Id) override;
  uint8_t ShowModal(TFormServices* Owner) override;
  void SetInputClient(TTextInputClient* Client) override;
  TTextInputClient* GetInputClient() override;
  // One frame-event bracket: paints what is invalid now.
  void Repaint() override;
  // False (nothing changes) while this window is visible; otherwise shows
  // it owned by Owner and answers True.
  bool SetOwner(TFormServices* Owner) override;
  void EndModal(uint8_t Result) override;
  TRect GetNormalBounds() override;
  bool SetProgressValue(uint16_t Value) override;
  void SetOverlayImage(TImage* Image, bool OwnsImage, float Alpha) override;
  void SetProgressState(TFormProgressState State) override;

  // Marks every direct child of the root for repainting, then Repaint.
  void InvalidateAll();
  // Closes the owned windows, newest first.
  void CloseOwnedForms();

  TServiceForm* Form = nullptr;  // owned (see the module comment)
  TFormPosHelper* PosHelper = nullptr;  // owned
  uint8_t ModalResult = 0;
  TList* OwnedList = nullptr;  // owned, made on first use; entries not counted
  TDrawFormServices* OwnerServices = nullptr;
  TMenuServices* MenuServices = nullptr;  // owned
  TMethod<void(TKeyboardData* Data)> KeyHandler;
  TTextInputClientEventHandler PrevInputHandler;
  int32_t InputBracketDepth = 0;

 private:
  friend class TServiceForm;
  // The form's OnKey: the newest owned window's key handler, else ours.
  void HandleKey(TKeyboardData* Data);
  // Put in front of the controller's handler on the attached client.
  void HandleInput(TTextInputClient* Client, TTextInputClientEventID EventId, TObject* Data);
  // The menu services' change hook.
  void MenuChanged(TObject* Sender);
  // Leaves the owner's OwnedList.
  void LeaveOwner();
};

// The shared styles of Theme (0 light, 1 dark); nil before a window asked.
TControlStyles* GetSharedRootStyles(uint8_t Theme);
// Gives up the module's references to the shared styles (roots that took
// them keep theirs); the next root to ask makes them again. The final calls it.
void FreeSharedRootStyles();

void kxDrawFormServices_Init();
void kxDrawFormServices_Final();
