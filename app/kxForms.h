#pragma once
// The platform-neutral model of a top-level window. A TKxForm caches the
// window's state (bounds, caption, cursor, visibility, window state, style,
// border icons, activation) and reports every change of it, and every key,
// mouse and wheel input, to the subscribers of its TEvents.
//
// Changes flow one way: the form asks its TFormController to do a thing; the
// controller does it natively and reports what the window now is as
// TFormUpdate records, which ApplyFormUpdates applies to the cache (last
// record first) and then notifies (first record first), so every change of a
// batch is in the cache before the first notification goes out. A controller
// operation answering False did nothing natively, and the form then applies
// the change to its own cache the same way.
//
// Form event ids: 0 disposing; 1 to 14 a TFormNotifyEvent (ordinal + 1);
// 20 key, 21 mouse, 22 wheel (the form's data objects); 23 bounds about to be
// applied locally (TAdjustBoundsData, which subscribers may change).
//
// Coordinates are integer device pixels: screen coordinates from the top-left
// corner of the main display, client coordinates from the top-left corner of
// the client area. Main thread only; the live-form list is not locked.

#include <cstdint>

#include "app/kxEvents.h"
#include "app/kxInputTypes.h"
#include "app/kxTextInputClient.h"
#include "core/EnumSet.h"
#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "core/kxLists.h"
#include "imaging/kxColorTypes.h"

class TBitmap;
class TKxForm;
class TFormController;

enum TFormNotifyEvent : uint8_t {
  fneActivate,
  fneDeactivate,
  fneCaptionChanged,
  fneCaptureChanged,
  fneCursorChanged,
  fneVisibleChanged,
  fnePosChanged,
  fneSizeChanged,
  fneTaskBarVisibleChanged,
  fneStayOntopChanged,
  fneStateChanged,
  fneStyleChanged,
  fneBorderIconsChanged,
  fneNCClick
};
enum TWindowFlags : uint8_t { wfMinimized, wfMaximized };
using TKxFormState = TSet<TWindowFlags, uint8_t>;
enum TKxFormStyle : uint8_t { fsClear, fsNormal, fsSizeToolWindow, fsFixedToolWindow, fsPopup, fsSingle, fsDialog };
enum TKxBorderIcon : uint8_t { biSystemMenu, biMinimize, biMaximize, biHelp };
using TKxBorderIcons = TSet<TKxBorderIcon, uint8_t>;
enum TKxCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
enum TKxFormProgressState : uint8_t { fps_NoProgress, fps_Normal, fps_Error, fps_Paused };

// Form event ids besides the notify events (1 to 14).
inline constexpr int32_t FormEventDisposing = 0;
inline constexpr int32_t FormEventKey = 20;
inline constexpr int32_t FormEventMouse = 21;
inline constexpr int32_t FormEventWheel = 22;
inline constexpr int32_t FormEventAdjustBounds = 23;
// The event id of a notify event: its ordinal + 1.
inline constexpr int32_t FormNotifyEventId(TFormNotifyEvent Kind) { return int32_t(Kind) + 1; }

// One change of window state; only the field that belongs to Kind is read.
struct TFormUpdate {
  TFormNotifyEvent Kind = fneActivate;
  TPoint Pos{0, 0};
  TSize Size{0, 0};
  UnicodeString Caption;
  int32_t Cursor = 0;
  bool Visible = false;
  bool TaskbarVisible = false;
  bool StayOnTop = false;
  TKxFormState State;
  TKxFormStyle Style = fsClear;
  TKxBorderIcons BorderIcons;
};

// The three colour bytes of the default form colour.
struct TColor3 {
  uint8_t B, G, R;
};

// The notification data objects: each owned by one form and reused for every
// notification of its kind.
class TKeybordData : public TRefObject {
  KX_CLASS(TKeybordData, TRefObject)
 public:
  TShiftState Shift;
  uint16_t Key = 0;  // virtual key, or a UTF-16 character for kPress
  TKeyAction Action = kUp;
};

namespace kxForms {
// The form's mouse record (the frame tree's record of the same name, which
// every control uses, keeps the global name TMouseData).
class TMouseData : public TRefObject {
  KX_CLASS(TMouseData, TRefObject)
 public:
  TShiftState Shift;
  int32_t X = 0, Y = 0;  // client pixels
  int32_t Button = 0;    // 0 none, 1 left, 4 right, 5 other
  TMouseAction Action = mMove;
};
}  // namespace kxForms

class TMouseWheelData : public TRefObject {
  KX_CLASS(TMouseWheelData, TRefObject)
 public:
  TShiftState Shift;
  int32_t X = 0, Y = 0;
  TWheelParams Params{};
};

class TAdjustBoundsData : public TRefObject {
  KX_CLASS(TAdjustBoundsData, TRefObject)
 public:
  TRect Rect{0, 0, 0, 0};  // screen pixels
};

// Makes the platform controller of Form (whose Create links the two).
using TFormControllerFactory = TFormController* (*)(TKxForm* Form);

class TKxForm : public TRefObject {
  KX_CLASS(TKxForm, TRefObject)
 public:
  // Makes the controller with Factory, or the registered factory when nil,
  // and links the form at the head of the live-form list (after the factory
  // ran: the first form of the process sees GetFormCount = 0).
  void Create(TFormControllerFactory Factory = nullptr);
  // Unlinks the form, notifies event 0, then frees what it owns.
  void Dispose() override;

  // The platform asks the form to paint Rect; empty here.
  virtual void Paint(const TRect& Rect);
  // Notifies Kind's event id; after fneSizeChanged, Resized.
  virtual void NotifyChange(TFormNotifyEvent Kind);
  // Lets the subscribers of event 23 change Rect before it is applied locally.
  virtual void AdjustBounds(TRect& Rect);
  // caHide.
  virtual void CloseQuery(TKxCloseAction& Action);
  virtual void Resized();
  // Notifies event 20 and hands back the data's Key: 0 when a subscriber consumed it.
  virtual void DoKey(TShiftState Shift, uint16_t& Key, TKeyAction Action);
  // Notifies event 21; whether it had subscribers.
  virtual bool DoMouse(TShiftState Shift, int32_t X, int32_t Y, int32_t Button, TMouseAction Action);
  // Notifies event 22; a receiver that captured the gesture becomes Params' owner too.
  virtual void DoMouseWheel(TShiftState Shift, int32_t X, int32_t Y, TWheelParams& Params);
  // The platform reports that the pointer left the window; nothing here.
  virtual void PointerExited() {}
  // Nothing when visible; otherwise shows the form modally over Owner (nil
  // for none) and returns when it is hidden again.
  virtual void ShowModal(TKxForm* Owner);
  // Nothing when visible; otherwise shows the form owned by Owner.
  virtual void ShowOwned(TKxForm* Owner);

  // The setters ask the controller first; when it answers False the change is
  // applied to the cache locally (notifying only a real change).
  void SetBounds(const TRect& Rect);
  void SetCaption(const UnicodeString& Text);
  void SetCursor(int32_t Id);
  void SetVisible(bool Value);
  void SetTaskbarVisible(bool Value);
  void SetStayOnTop(bool Value);
  void SetWindowState(TKxFormState AState);
  void SetStyle(TKxFormStyle AStyle);
  void SetBorderIcons(TKxBorderIcons Icons);

  int32_t GetWidth() const { return Bounds.Right - Bounds.Left; }
  int32_t GetHeight() const { return Bounds.Bottom - Bounds.Top; }
  void SetBoundsXYWH(int32_t Left, int32_t Top, int32_t Width, int32_t Height);
  TSize GetClientSize();
  // Keeps the top-left and moves the bottom-right by Size minus the client size.
  void SetClientSize(TSize Size);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Each then shows the form when it is hidden.
  void Minimize();
  void Maximize();
  void Restore();
  // The controller's close request; nothing while a modal child is shown.
  void Close();
  void SetColor(TColor AColor);
  void DoMouseWheelSteps(TShiftState Shift, int32_t X, int32_t Y, int32_t Steps);

  bool IsFullScreen();
  void SetFullScreen(bool Value);
  bool IsActive();
  bool HasCapture();
  TRect GetClientRect();
  TPoint GetClientOrigin();
  void BringToFront();
  TPoint ClientToScreen(TPoint P);
  TPoint ScreenToClient(TPoint P);
  // P in screen pixels.
  bool PtInClient(int32_t X, int32_t Y);
  void SetCapture();
  void ReleaseCapture();
  void Invalidate();
  void Update();

  TKxForm* Next = nullptr;
  TFormController* Controller = nullptr;  // owned
  TList* Objects = nullptr;               // owned; items released on disposal
  TEvents* Events = nullptr;              // owned
  TRect Bounds{0, 0, 0, 0};
  UnicodeString Caption;
  int32_t Cursor = 0;
  bool Visible = false;
  bool StayOnTop = false;
  TKxFormState State;
  TKxFormStyle Style = fsNormal;
  bool Active = false;
  bool TaskbarVisible = false;
  // The controller hands over the platform's pointer-exit reports
  // (PointerExited), so the form need not poll the pointer to learn of them.
  bool PointerExitsReported = false;
  TKeybordData* KeyData = nullptr;
  kxForms::TMouseData* MouseData = nullptr;
  TMouseWheelData* WheelData = nullptr;
  TAdjustBoundsData* AdjustData = nullptr;
  TKxBorderIcons BorderIcons;
  TColor Color = 0;
  bool ShownOwned = false;

 private:
  // Applies one local update of Kind built by Fill.
  template <class F>
  void ApplyLocal(TFormNotifyEvent Kind, F Fill);
};

class TFormController : public TRefObject {
  KX_CLASS(TFormController, TRefObject)
 public:
  // Links the controller and Form both ways and reads the window's bounds
  // into the form (the platform has made its window by then).
  void Create(TKxForm* AForm);
  // Gives an attached input client its previous handler back.
  void Dispose() override;

  virtual double GetScaleX();  // device pixels per point
  virtual double GetScaleY();
  virtual TRect GetBounds() = 0;
  virtual bool HasCapture() = 0;
  virtual TPoint ClientToScreen(TPoint P) = 0;
  virtual TPoint ScreenToClient(TPoint P) = 0;
  // P in screen pixels: inside (0, 0) .. the client size in client coordinates.
  virtual bool PtInClient(TPoint P);
  // Each answers False when nothing was done natively.
  virtual bool SetBounds(const TRect& Rect) = 0;
  virtual bool SetCaption(const UnicodeString& Text) = 0;
  virtual bool SetCursor(int32_t Id) = 0;
  virtual bool SetVisible(bool Value) = 0;
  virtual bool SetTaskbarVisible(bool Value) = 0;
  virtual bool SetStayOnTop(bool Value) = 0;
  virtual bool SetWindowState(TKxFormState State) = 0;
  virtual bool SetStyle(TKxFormStyle Style) = 0;
  virtual bool SetBorderIcons(TKxBorderIcons Icons) = 0;
  virtual void SetFullScreen(bool Value) = 0;
  // Called on a modal child when its owner is activated; empty.
  virtual void OwnerActivated();
  virtual void BringToFront() = 0;
  // The close request of the window.
  virtual void Close() = 0;
  virtual void SetCapture() = 0;
  virtual void ReleaseCapture() = 0;
  virtual void Invalidate() = 0;
  virtual void Update() = 0;
  // (0, 0, client width, client height).
  virtual TRect GetClientRect() = 0;
  // The top-left of the client area in screen pixels.
  virtual TPoint GetClientOrigin() = 0;
  // The native handle.
  virtual intptr_t GetHandle() = 0;
  // The form's Active field; False without a form.
  virtual bool IsActive();
  virtual bool IsFullScreen() = 0;
  // The default form colour with alpha 255 when set, otherwise opaque white.
  virtual TColor GetDefaultColor();
  virtual void SetColor(const TColor& AColor);
  // Shows the form and runs messages until it is hidden or the application
  // terminates. InModalRun is set meanwhile and, with Owner, Owner's
  // ModalChild is this controller; a second modal child of the same owner
  // returns at once unshown.
  virtual void ShowModal(TFormController* Owner);
  virtual void Show(TFormController* Owner);
  // The handler a controller installs on its input client: passes a
  // selection change to the native input view, then calls the client's
  // previous handler.
  virtual void HandleInputEvent(TTextInputClient* Client, TTextInputClientEventID EventId, TObject* Data);
  // Passes Client's selection to the native input view; empty.
  virtual void SetInputSelection(TTextInputClient* Client);
  // Attaches Client (nil detaches), installing HandleInputEvent as its
  // handler and giving the previous client its handler back.
  virtual void SetInputClient(TTextInputClient* Client);
  // Taskbar progress and overlay: not done natively here (False).
  virtual bool SetProgressValue(uint16_t Value);
  virtual bool SetProgressState(TKxFormProgressState State);
  virtual bool SetOverlayImage(TBitmap* Bitmap, int32_t Alpha);

  void NotifyChange(TFormNotifyEvent Kind);
  void ApplyUpdates(const TFormUpdate* Updates, int32_t Count);
  void Paint(const TRect& Rect);
  // caNone while a modal child is shown; else the form's answer to caNone.
  TKxCloseAction CloseQuery();

  TTextInputClient* InputClient = nullptr;
  TTextInputClientEventHandler PrevInputHandler;
  TKxForm* Form = nullptr;  // not owned
  TFormController* ModalChild = nullptr;
  bool InModalRun = false;  // for the length of ShowModal's run

 protected:
  // HandleInputEvent bound to this controller (always the same code pointer,
  // so it compares equal to the handler a client hands back).
  TTextInputClientEventHandler InputHandler();
};

// Stores the factory; a second one is reported and replaces the first.
void SetFormControllerFactory(TFormControllerFactory Factory);
// The registered factory (nil when none).
TFormControllerFactory GetFormControllerFactory();
int32_t GetFormCount();
// The newest live form, or nil.
TKxForm* GetFirstForm();
// The next older form; nil at the end or for nil.
TKxForm* GetNextForm(TKxForm* Form);
// Whether a live form's controller is in its modal run (main thread).
bool ModalRunUnderWay();
// The first form whose controller's handle is Handle, or nil.
TKxForm* FindFormByHandle(intptr_t Handle);
// Stores Color's three colour bytes as the default form colour.
void SetDefaultFormColor(TColor Color);
// The stored bytes and True when set; white and False otherwise.
bool GetDefaultFormColor(TColor3& Color);
// Applies Count updates to Form's cache last to first, then notifies the
// ones that changed it first to last. Count below 1 is reported.
void ApplyFormUpdates(TKxForm* Form, const TFormUpdate* Updates, int32_t Count);

// The colour theme: 0 light, 1 dark. The style store picks its colours by it
// and the form controller gives new windows the matching appearance.
extern uint8_t DarkTheme;

void kxForms_Init();
void kxForms_Final();
