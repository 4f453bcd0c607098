#pragma once
// The frame form: a self-drawn window (TDrawForm) joined to a drawing-frame
// tree. The form owns a TFormDevice, the frame device of its window, and the
// tree's root frame; it routes mouse, wheel and key input into the device,
// paints the tree into its surface, drives the device's ticks with a timer
// at the display's refresh rate and watches the pointer so that controls
// learn when it left the window or when a button came up outside it.
//
// The event bracket: every input, timer, paint-related and posted event the
// form handles runs between BeginEvents(1) and EndEvents. Invalidations
// only mark the surface's dirty area; the outermost EndEvents delivers the
// ticks due and paints once, then closes the frame tree's global bracket, so
// handlers freed meanwhile are released. BeginEvents(N) adds N to the form's
// depth but 1 to the global one; UnwindEvents relies on it.
//
// Exceptions: tick and paint exceptions are swallowed at the bracket's
// close; an input handler's exception reaches the caller after InputLock and
// the bracket are restored.
//
// Main thread only; the counters are not locked.

#include <cstdint>

#include "Src/Composite/Controls/kxDrawFrameUtils.h"
#include "app/kxEventUtils.h"
#include "app/kxForms.h"
#include "app/kxTimer2.h"
#include "core/KxTypes.h"
#include "drawing/kxDrawForm.h"
#include "drawing/kxDrawFrames.h"

class TDrawFrameForm;
class TEventNotifier;
class TThreadTimer;

// The window's frame device: ticks through the form's frame timer,
// invalidations into the form's surface, cursors to the form.
class TFormDevice : public TFrameDevice {
  KX_CLASS(TFormDevice, TFrameDevice)
 public:
  void SetTicking(bool Active) override;
  // ModifierChanged cleared; the form shows the answered cursor.
  int32_t UpdateMouse(TDrawFrame* Root) override;
  // The form's client origin on the screen; (0, 0) without a form.
  TPoint GetScreenOrigin(TDrawFrame* Root) override;
  // Nothing without a surface or while painting; an empty Rect asks for a
  // region pass, any other joins the surface's dirty area.
  void InvalidateRect(const TRect& Rect) override;
  [[nodiscard]] TTextElement* CreateTextElement(const UnicodeString& Text, int32_t Start, int32_t Count,
                                                const TFontParams& Font, int32_t Flags) override;
  void GetFontSize(TFontSize& Size, const TFontParams& Font) override;

  TDrawFrameForm* Form = nullptr;  // not owned
  bool UpdateRequested = false;    // a region pass is needed
  bool Invalidated = false;        // a rectangle was invalidated
  int32_t PaintDepth = 0;          // paints in progress
  bool ModifierChanged = false;    // the last key changed a modifier bit
};

// A paint callback run before the frames are painted. Nothing in the
// system makes one.
class TExtraDrawCallback : public TRefObject {
  KX_CLASS(TExtraDrawCallback, TRefObject)
 public:
  // Links the callback at the head of AForm's list (nothing for nil); the
  // caller sets Callback.
  void Create(TDrawFrameForm* AForm);
  // Unlinks it from its form's list.
  void Dispose() override;

  TExtraDrawCallback* Next = nullptr;
  TDrawFrameForm* Form = nullptr;
  TMethod<bool(TRect& Rect)> Callback;
};

// The older items first, then Item's own callback; True when any answered True.
bool CallExtraDraws(TExtraDrawCallback* Item, TRect& Rect);

class TDrawFrameForm : public TDrawForm {
  KX_CLASS(TDrawFrameForm, TDrawForm)
 public:
  // The drawing form, the key record, the frame timer at the display's
  // rate, the pointer watch, the device at the screen's DPI with its root
  // frame, and the notifier that brackets posted events.
  void Create(bool Accelerated, TFormControllerFactory Factory = nullptr);
  void Dispose() override;

  // Opens a bracket: N onto the form's depth, one onto the global depth.
  void BeginEvents(int32_t N);
  // Closes one; the outermost close delivers ticks and paints.
  void EndEvents();
  // With the depth D above 0, closes everything pending now; answers D.
  int32_t UnwindEvents();
  // A new child frame appended to the root frame; nil without one.
  TDrawFrame* AddRootChildFrame();

  void DoKey(TShiftState Shift, uint16_t& Key, TKeyAction Action) override;
  bool DoMouse(TShiftState Shift, int32_t X, int32_t Y, int32_t Button, TMouseAction Action) override;
  void DoMouseWheel(TShiftState Shift, int32_t X, int32_t Y, TWheelParams& Params) override;
  // Over another frame form: that owner's events are unwound and its input
  // locked while the modal form runs, then restored.
  void ShowModal(TKxForm* Owner) override;
  void Moved() override;
  void UpdateClient(bool Repaint) override;
  void Draw(TDevDrawSurface* ASurface) override;

  // The frame timer's handler: marks a tick due when more than half an
  // interval has passed since the last delivery.
  void FrameTimerTick(TObject* Sender);
  // The pointer watch, every 50 ms while running: while a capture lasts, and
  // while the pointer is inside unless the platform reports its leaving.
  void MouseWatch(TTimerEvent* Event);
  // The platform saw the pointer leave: one pass of the watch now.
  void PointerExited() override;
  // P (client) is not negative and lies in the client rectangle, and S
  // (screen) lies in the client area.
  bool InClient(TPoint P, TPoint S);
  // trunc(1000 / R) with R held to 60 .. 1000 Hz.
  static int32_t FrameInterval(int32_t RefreshRate);

  TFormDevice* Device = nullptr;  // owned
  TDrawFrame* RootFrame = nullptr;  // owned
  int32_t FrameEventDepth = 0;
  bool TickPending = false;
  uint32_t LastTickTime = 0;
  TThreadTimer* FrameTimer = nullptr;  // owned
  TTimerHelper MouseTimer{};
  bool Captured = false;
  int32_t CaptureButton = 0;
  TKeyboardData* KeyboardData = nullptr;  // owned
  int32_t InputLock = 0;
  TEventNotifier* Notifier = nullptr;  // owned
  TExtraDrawCallback* ExtraDraws = nullptr;
  bool InputDisabled = false;
  TMethod<void()> OnMoved;
  TMethod<void(int32_t Width, int32_t Height)> OnClientResize;
  TMethod<void(TKeyboardData* Data)> OnKey;
  int32_t DefaultCursor = 0;

 private:
  // The notifier's callback: a bracket around every posted event.
  void NotifierEvent(TEventPhase Phase, int32_t EventId, TObject* Data);
  // Routes one mouse event inside a bracket with the input locked.
  void RouteMouse(TShiftState Shift, TPoint P, int32_t Button, TMouseAction Action);
};

void kxDrawFrameForm_Init();
void kxDrawFrameForm_Final();
