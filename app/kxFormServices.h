#pragma once
// What controls see of the window they live in. TFormServices is an abstract
// window: caption, flags, bounds and placement, modal showing, the menu
// services and text-input client of the window, and the root control of its
// control tree, which a TRootTag in the root's tags ties back to the
// services (GetFormServices). The self-drawn implementation comes from the
// AllocFormFunc hook (kxDrawFormServices installs it); AllocForm asks it.
//
// TFormComponent is the base of a form's top-level control (a main form, a
// message box, a pop-up form): a child of the root that can fill the root
// and follow its size.
//
// The module also builds a menu from a description text and saves and
// restores a window's placement as text. Placement texts come from
// configuration files and are hostile: their sums are taken in 64 bits, a
// width or height of 0 or below gives the caller's default, and the bounds
// are clamped to the 32-bit range.
// Main thread only.

#include <cstdint>

#include "app/kxEvents.h"
#include "app/kxForms.h"
#include "app/kxMenuServices.h"
#include "core/HookSlot.h"
#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "core/kxByteString.h"
#include "imaging/kxColorTypes.h"
#include "Src/Composite/Controls/kxFrameControls.h"

class TImage;
class TTextInputClient;
class TFormServices;

enum TFrameFormStyle : uint8_t {
  ffs_Standard,
  ffs_Sizeable,
  ffs_Fixed,
  ffs_Dialog,
  ffs_SizeableDialog,
  ffs_Popup,
  ffs_DragObject
};
enum TFrameFormFlag : uint8_t { fff_Vsible, fff_Minimized, fff_Maximized, fff_FullScreen, fff_HWAccelerated };
enum TFormCloseMode : uint8_t { fcm_Hide, fcm_Free };
// The form model's enumeration: the same values in the same order.
using TFormProgressState = TKxFormProgressState;

// The text-input caret the single-line editor reports.
struct TInputCaretState {
  bool Active = false;
  TPoint Caret{0, 0};  // screen coordinates
  TFontParams Font;
};

using TFormCloseQueryEvent = TMethod<bool(TFormServices* Services)>;

// The tag in a root control's tags that names the root's services.
class TRootTag : public TRefObject {
  KX_CLASS(TRootTag, TRefObject)
 public:
  void Create(TFormServices* AServices);
  // Clears the services' RootTag field.
  void Dispose() override;

  TFormServices* Services = nullptr;
};

class TFormServices : public TRefObject {
  KX_CLASS(TFormServices, TRefObject)
 public:
  // Enabled; CloseMode fcm_Free for the only live services, fcm_Hide while
  // others live; the live count grows; Events with 16 buckets.
  void Create(TFrameFormStyle AStyle);
  // Notifies event 0, frees Events, then the inherited clean-up; the live
  // count drops (also when the inherited step raises).
  void Dispose() override;

  // Moves the root tag from the old root to Control (made when missing);
  // nil frees the tag.
  virtual void SetRootControl(TFrameControl* Control);
  virtual void SetEnabled(bool Value) { Enabled = Value; }
  virtual UnicodeString GetCaption() = 0;
  virtual void SetCaption(const UnicodeString& Text) = 0;
  virtual bool GetFlag(TFrameFormFlag Flag) = 0;
  virtual void SetFlag(TFrameFormFlag Flag, bool Value) = 0;
  // Screen pixels.
  virtual TRect GetBounds() = 0;
  virtual void SetBounds(const TRect& R) = 0;
  virtual bool IsActive() = 0;
  // Nil here.
  virtual TMenuServices* GetMenuServices() { return nullptr; }
  virtual void SetDefaultCursor(int32_t Id) { DefaultCursor = Id; }
  // Minimum client size (0 = none); the self-drawn form enforces it.
  virtual void SetMinSize(int32_t Width, int32_t Height) { MinSize = {Width, Height}; }
  // The modal result.
  virtual uint8_t ShowModal(TFormServices* Owner) = 0;
  virtual void SetInputClient(TTextInputClient*) {}
  virtual TTextInputClient* GetInputClient() { return nullptr; }
  virtual void Repaint() = 0;
  virtual bool SetOwner(TFormServices* Owner) = 0;
  virtual void EndModal(uint8_t Result) = 0;
  virtual TRect GetNormalBounds() = 0;
  // The desktop less 15 % of its width and 10 % of its height on each side
  // (each margin rounded half to even).
  virtual void SetDefaultBounds();
  // These keep the size (or the top-left) and answer the services. A window
  // centred while hidden keeps its centre instead of its top-left through
  // size changes until it is moved or shown.
  virtual TFormServices* MoveTo(int32_t X, int32_t Y);
  virtual TFormServices* SetSize(int32_t Width, int32_t Height);
  // Right and bottom moved by the difference to Root's size (the sides
  // around the centre for a window centred while hidden).
  virtual TFormServices* SetClientSize(int32_t Width, int32_t Height);
  // Centred on R (on the desktop when R is empty).
  virtual TFormServices* CenterInRect(const TRect& R);
  virtual TFormServices* CenterOnScreen();
  // Nothing when the window lies wholly in one display's work area; else on
  // the display it overlaps most (centred with Center, else moved in along
  // each axis, centred along an axis it does not fit), or centred on the
  // desktop when it overlaps none.
  virtual TFormServices* FitToMonitor(bool Center);
  virtual void SetInputCaret(const TInputCaretState&) {}
  virtual bool SetProgressValue(uint16_t Value) = 0;
  virtual void SetOverlayImage(TImage*, bool, float) {}
  virtual void SetProgressState(TFormProgressState) {}

  // GetBounds, or the empty rectangle for nil services.
  static TRect GetBoundsRect(TFormServices* Services);
  bool IsVisible() { return GetFlag(fff_Vsible); }
  // Shows the window; a hidden one is first moved into the work area of the
  // display it overlaps most (FitToMonitor), so no window appears partly
  // off its display.
  void Show();
  bool IsMinimized() { return GetFlag(fff_Minimized); }
  void SetMinimized(bool V) { SetFlag(fff_Minimized, V); }
  bool IsMaximized() { return GetFlag(fff_Maximized); }
  bool IsFullScreen() { return GetFlag(fff_FullScreen); }
  bool IsHWAccelerated() { return GetFlag(fff_HWAccelerated); }
  void SetHWAccelerated(bool V) { SetFlag(fff_HWAccelerated, V); }
  // Only when the flag differs.
  void SetMaximized(bool V);
  void SetFullScreen(bool V);
  // ShowModal with ModalOwner and Owner's ModalCount set for its length
  // (restored also when it raises). A hidden window is first moved into a
  // work area as Show moves it: a box centred on an owner near the edge of
  // its display comes up wholly on it.
  uint8_t RunModal(TFormServices* Owner);
  // A modal run or a pop-up menu is in progress.
  bool IsBusy();

  TFrameControl* Root = nullptr;  // not owned
  TRootTag* RootTag = nullptr;    // owned
  TFrameFormStyle Style = ffs_Standard;
  TFormServices* ModalOwner = nullptr;
  int32_t ModalCount = 0;
  TSize MinSize{0, 0};
  int32_t DefaultCursor = 0;
  TEvents* Events = nullptr;  // owned
  bool Enabled = false;
  TFormCloseMode CloseMode = fcm_Free;
  TFormCloseQueryEvent OnCloseQuery;

 private:
  // Bounds of the same centre and size (W, H).
  TRect AroundCentre(int64_t W, int64_t H);
  // Before the window shows: a hidden one fitted to its display's work
  // area; its size changes keep the top-left from now on.
  void PlaceForShowing();
  bool KeepCentre = false;  // centred while hidden, not moved since
};

// The base of a form's top-level control, made on a new child frame of the
// form's root control.
class TFormComponent : public TFrameControl {
  KX_CLASS(TFormComponent, TFrameControl)
 public:
  void Create(TFrameControl* ARoot, bool AFillRoot, bool AInitControls, bool Activate);
  // Follows Root's size (event 8) while set, taking its place at once.
  void SetFillRoot(bool Value);
  void SetMargins(TPoint TopLeft, TPoint BottomRight);
  void SetMarginsLTRB(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  // Forms build their controls here; empty.
  virtual void InitControls() {}

  TFrameControl* Root = nullptr;
  TFormServices* Services = nullptr;
  TPoint MarginTopLeft{0, 0};
  TPoint MarginBottomRight{0, 0};
  bool FillRoot = false;

 private:
  void TakePlace();
};

// Makes a window's services (Color: three colour bytes).
using TAllocFormFunc = TFormServices* (*)(TFrameFormStyle Style, TColor Color);
// Nil at start; the self-drawn form services' init sets it.
extern THookSlot<TAllocFormFunc> AllocFormFunc;
// Read when self-drawn services make their form; initially true.
extern bool PreferDeviceDrawer;

// Services from AllocFormFunc with the current theme's form colour, given
// default bounds when asked; nil (and an assertion) without the hook or
// when it gives nothing. Callers check the answer.
[[nodiscard]] TFormServices* AllocForm(TFrameFormStyle Style, bool SetDefaultBounds);
// AllocForm with PreferDeviceDrawer set for its length.
[[nodiscard]] TFormServices* AllocFormWithDrawer(bool PreferDevice, TFrameFormStyle Style, bool SetDefaultBounds);
// The services of Control's window: the root tag of its top-most parent; nil.
TFormServices* GetFormServices(TFrameControl* Control);
// Queues Menu at (X, Y) on the services' menu services; without services,
// menu or menu services the answer is False and an owned menu is freed.
bool ShowPopupMenu(TFormServices* Services, TMenuDesc* Menu, int32_t X, int32_t Y, bool OwnsMenu);
// A menu named Caption with one item per ","-separated entry of Description,
// each "caption|name|shortcut" (missing fields empty; a shortcut that does
// not read is left out).
[[nodiscard]] TMenuDesc* MenuFromDescription(const UnicodeString& Caption, const UnicodeString& Description);
// "dx,dy,w,h" (",1" when maximized): the normal bounds' centre relative to
// Reference's (the desktop when Reference is empty) and their size.
void SavePlacementText(TByteString& Text, TFormServices* Services, const TRect& Reference);
// The bounds a placement text names around Reference's centre (defaults for
// missing, unreadable or non-positive sizes; clamped to 32 bits), then
// FitToMonitor(False) and the maximized flag of the fifth field.
void RestorePlacementText(TFormServices* Services, const TByteString& Text, const TRect& Reference,
                          int32_t DefaultWidth, int32_t DefaultHeight);
// The bounds RestorePlacementText sets before fitting (R: the reference
// rectangle already resolved).
TRect PlacementBounds(const TByteString& Text, const TRect& R, int32_t DefaultWidth, int32_t DefaultHeight);
// The number of live services objects.
int32_t GetLiveFormServicesCount();
