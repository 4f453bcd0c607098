#pragma once
// The Cocoa form controller: the platform side of every TKxForm. Each form
// gets one TCocoaFormController through the factory this module registers;
// it owns the form's native window (a TViewWrapper), listens to the window
// through a delegate, converts between the framework's pixel rectangles
// (top-left of the main display, y down) and the window's point rectangles
// (bottom-left, y up) with the one backing scale, and reports what the window
// became back to the form as TFormUpdate records.
//
// Closing a form that answers caFree hides it at once and frees it later,
// from an event posted on Application (the form may be closed from inside
// its own handlers). The controller marks itself free-pending, so a second
// close before the event is dispatched (the quit walk, a modal chain passing
// the quit on twice) does nothing, and the dispatch frees only a form that
// is still alive and still this controller's.
//
// Input translation: the view's mouse, wheel and key messages become the
// form's DoMouse, DoMouseWheel and DoKey calls. Command (Ctrl on Linux) sets
// ssCtrl and Control (Super on Linux) ssCmd; a Control-click is reported as
// a right-button click from its press to its release; fractional wheel steps
// accumulate in single precision; Control+Command+F toggles full screen by
// key position. Command+Q never reaches the form: the application menu's
// Quit takes it (by character) when the application has that menu, else the
// Q key's position closes the window.
//
// The main menu (platform::MainMenu, after the application menu): a key down
// that neither the form nor a text-input method used is matched against its
// key equivalents, by the characters the layout gives, and runs the item as
// a click would. F10, or
// Alt pressed and released with no other key or click between (nor another
// client's grab, as a window manager's Alt+drag takes), shows the main menu
// as a pop-up at the window's top-left corner (Linux has no menu bar to show
// it in); never while a modal form runs, whose window holds the input.
// Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "app/kxAppPostman.h"
#include "app/kxForms.h"
#include "app/kxInputTypes.h"
#include "app/macos/CocoaFormManager.h"
#include "core/KxTypes.h"
#include "platform/Event.h"
#include "platform/Window.h"

class TBitmap;
class TDibBitmap;
class TInputClientEditView;
namespace platform {
class Cursor;
class View;
}

enum TToggleOperation : uint8_t { tto_None, tto_On, tto_Off };

using TMenuShowHide = TMethod<void(bool Show)>;
using TSendNotification = TMethod<void(TFormNotifyEvent Event)>;

// The window's delegate: focus and geometry notices go to DoNotify.
class TEventDelegate final : public platform::WindowDelegate {
 public:
  void WindowDidBecomeKey() override { Notify(fneActivate); }
  void WindowDidResignKey() override { Notify(fneDeactivate); }
  void WindowDidMove() override { Notify(fnePosChanged); }
  void WindowDidResize() override { Notify(fneSizeChanged); }
  void WindowInputGrabbed() override {
    if (DoInputGrabbed) DoInputGrabbed();
  }

  TSendNotification DoNotify;
  TMethod<void()> DoInputGrabbed;

 private:
  void Notify(TFormNotifyEvent E) {
    if (DoNotify) DoNotify(E);
  }
};

// One custom cursor made through AllocCursorFunc.
class TCursorItem : public TRefObject {
  KX_CLASS(TCursorItem, TRefObject)
 public:
  void Dispose() override;

  TDibBitmap* Bitmap = nullptr;  // owned
  std::shared_ptr<platform::Cursor> Cursor;
  double HotX = 0, HotY = 0;
};

// Receives the deferred-free events of Application.
class TCloseCatcher : public TRefObject {
  KX_CLASS(TCloseCatcher, TRefObject)
 public:
  // For the deferred-free id and a controller whose form is still alive and
  // waiting to be freed: frees that form (whose disposal frees the controller).
  void FreeFormMessage(TRefObject* Sender, uint32_t EventID, TObject* Data);
};

class TCocoaFormController : public TFormController {
  KX_CLASS(TCocoaFormController, TFormController)
 public:
  // Makes the window (through GetBounds), its delegate and the post box;
  // the first form of the run also makes the deferred-free subscription.
  void Create(TKxForm* AForm);
  // Detaches from the window (which is released; its wrapper stays listed).
  void Dispose() override;

  double GetScaleX() override;
  double GetScaleY() override;
  // The window frame in pixels; makes the window when there is none yet.
  TRect GetBounds() override;
  bool HasCapture() override { return ButtonsDown; }
  TPoint ClientToScreen(TPoint P) override;
  TPoint ScreenToClient(TPoint P) override;
  // False when R is the current bounds (or both are empty): the form then
  // applies it locally.
  bool SetBounds(const TRect& R) override;
  bool SetCaption(const UnicodeString& Text) override;
  // -1 hides the pointer; 1 to 7 the standard shapes; 10 to 19 a custom
  // cursor; anything else (or a custom id without its cursor) the arrow.
  bool SetCursor(int32_t Id) override;
  bool SetVisible(bool Value) override;
  // The window's taskbar flag; answers False (the form keeps the value).
  bool SetTaskbarVisible(bool Value) override;
  // True and recorded only when Value differs from the last one set; the
  // window level does not change.
  bool SetStayOnTop(bool Value) override;
  bool SetWindowState(TKxFormState AState) override;
  // The style mask of AStyle; fsPopup also puts the window at the pop-up
  // menu level (never key, override-redirect on X11), other styles back at
  // the normal level.
  bool SetStyle(TKxFormStyle AStyle) override;
  bool SetBorderIcons(TKxBorderIcons Icons) override;
  void SetFullScreen(bool Value) override;
  void BringToFront() override;
  void Close() override;
  void SetCapture() override;
  void ReleaseCapture() override;
  void Invalidate() override;
  void Update() override;
  TRect GetClientRect() override;
  TPoint GetClientOrigin() override;
  intptr_t GetHandle() override;
  // The bounds contain a whole display and the window is borderless or full
  // screen was asked for.
  bool IsFullScreen() override;
  // ModalOwner is the owner for the length of the run (cleared afterwards);
  // a quit request is passed on to the owner's post box when the run ends.
  // Both make Owner's window (when it is a Cocoa controller's) the parent
  // window of this one, nil otherwise.
  void ShowModal(TFormController* Owner) override;
  void Show(TFormController* Owner) override;
  void HandleInputEvent(TTextInputClient* Client, TTextInputClientEventID EventId, TObject* Data) override;
  void SetInputSelection(TTextInputClient* Client) override;
  void SetInputClient(TTextInputClient* Client) override;
  // Shows a copy of Bitmap in OverlayView, an image view blended with the
  // image's own alpha over the form's content at its bottom-left corner,
  // where it stays through every resize, one image pixel per backing pixel;
  // the window's alpha becomes 0.62, its background clear and it is no
  // longer opaque. A later call replaces the image; nil (or an empty bitmap)
  // takes the view away and makes the window opaque again. Alpha is not
  // used.
  bool SetOverlayImage(TBitmap* Bitmap, int32_t Alpha) override;

  // The view's handlers.
  void HandleViewMouse(const platform::Event& Event, int32_t Button, TMouseAction Action);
  void HandleViewKey(const platform::Event& Event, TKeyAction Action);
  void HandleViewClose();
  void HandleViewRefresh(const TRect& R);
  // The delegate's notices.
  void HandleWindowNotify(TFormNotifyEvent Event);
  // Another client held the input for a while: Alt was not pressed alone.
  void HandleInputGrabbed() { AltAlone = false; }
  // The text-input view's key handler.
  void HandleInputViewKey(const platform::Event& Event, bool KeyDown);
  // The post box's receiver: closes this form and passes a quit on to ModalOwner.
  void PostBoxCloseHandler(int32_t EventID, TObject*& Data);
  // One translation pass of a key event; whether the key was consumed.
  bool TranslateKeyEvent(const platform::Event& Event, TKeyAction Action);
  // After the form's pass over a key event (FormUsed: the form or the input
  // method took it): the main menu's key equivalents for a key down, F10 and
  // Alt alone; true when the menu took the key.
  bool MenuKey(const platform::Event& Event, bool FormUsed);
  // Shows the main menu at the window's top-left corner; false when nothing
  // was shown.
  bool ShowMainMenu();

  TAppPostBox* PostBox = nullptr;  // owned
  TCocoaFormController* ModalOwner = nullptr;
  bool ButtonsDown = false;
  bool StayOnTop = false;
  bool FullScreen = false;
  std::unique_ptr<TEventDelegate> Delegate;
  TViewWrapper* Wrapper = nullptr;  // one reference
  std::shared_ptr<platform::View> OverlayView;
  std::vector<uint8_t> OverlayPixels;
  TKxFormStyle Style = fsClear;
  TKxFormState State;
  TRect NormalBounds{0, 0, 0, 0};
  TToggleOperation Transition = tto_None;
  std::shared_ptr<TInputClientEditView> InputView;
  const platform::Event* CurrentKeyEvent = nullptr;
  bool KeyTakenByInput = false;
  float WheelAccumX = 0, WheelAccumY = 0;
  TWheelParams Wheel{};
  uint32_t MomentumPhase = 0;
  bool RightClickByControl = false;
  TMenuShowHide OnMenuShowHide;
  // Set by a caFree close until the posted event frees the form.
  bool FreePending = false;
  // Alt is held alone, with no other key or click since its press.
  bool AltAlone = false;
  // The owner was asked to close while this form ran modal over it: the
  // close reaches the owner once the run is over.
  bool CloseOwnerAfterRun = false;

 private:
  platform::Window* NativeWindow();
  // Owner's native window when Owner is a Cocoa controller, else nil.
  static platform::Window* OwnerWindow(TFormController* Owner);
  // The window frame in pixels (no window: empty).
  TRect FrameToBounds(const platform::CGRect& F);
  platform::CGRect BoundsToFrame(const TRect& R);
  double MainHeight();
  void EnsureWrapper();
  void Record(const TFormUpdate* Updates, int32_t Count) { ApplyUpdates(Updates, Count); }
  void RecordBounds(TFormNotifyEvent Kind);
  TShiftState ShiftOf(const platform::Event& Event, bool Mouse);
  // Follows AltAlone through a key event; true for the release that ends an
  // Alt pressed alone.
  bool NoteAltAlone(const platform::Event& Event);
};

// The factory registered with SetFormControllerFactory.
TFormController* CocoaFormControllerFactory(TKxForm* Form);
// Style masks of the form styles (1 titled, 2 closable, 4 miniaturizable,
// 8 resizable, 4096 unified title and toolbar).
uint32_t MapFormStyleMask(TKxFormStyle Style);
// Gives Window the appearance named Name (nil: "NSAppearanceNameAqua").
// False without a window or for a name no appearance has.
bool SetWindowAppearance(platform::Window* Window, const char* Name);

// The custom cursors, made at initialisation.
extern TList* CursorList;
// The deferred-free event id on Application (0 before the first form).
int32_t GetDeferredFreeId();

void CocoaForms_Init();
void CocoaForms_Final();
