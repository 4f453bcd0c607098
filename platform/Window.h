#pragma once
// Native windows, shaped as Cocoa's NSWindow: a frame in points with the
// origin at the bottom-left corner of the main display, a style mask, a
// content view, a delegate told of focus and geometry changes, and a close
// button whose target decides what a click does.
//
// Windows are made through the installed Windowing service (a backend in
// platform/x11/ or platform/headless/), which also converts frames and
// content rectangles, makes views and cursors and answers the GPU device.
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "core/HookSlot.h"
#include "platform/CGGeometry.h"
#include "platform/App.h"

namespace platform {

namespace gpu {
class Device;
}
class View;
class Cursor;

// Style mask bits.
enum WindowStyle : uint32_t {
  WindowStyleBorderless = 0,
  WindowStyleTitled = 1,
  WindowStyleClosable = 2,
  WindowStyleMiniaturizable = 4,
  WindowStyleResizable = 8,
  WindowStyleUnifiedTitleAndToolbar = 4096,
};

// Window levels (Cocoa's normal, modal panel and pop-up menu levels). A
// window at the modal panel level is a modal box: on X11 it is typed
// _NET_WM_WINDOW_TYPE_DIALOG and marked _NET_WM_STATE_MODAL when shown.
enum class WindowLevel : int32_t { Normal = 0, ModalPanel = 8, PopUpMenu = 101 };

// The look a window asks the desktop for (Cocoa's appearances).
enum class Appearance : uint8_t { Light, Dark };

// A colour with alpha, each part from 0 to 1 (Cocoa's NSColor in the device
// RGB space).
struct DeviceColor {
  double Red = 1, Green = 1, Blue = 1, Alpha = 1;
};

// Told of a window's changes (main thread, after the change).
class WindowDelegate {
 public:
  virtual ~WindowDelegate() = default;
  virtual void WindowDidBecomeKey() {}
  virtual void WindowDidResignKey() {}
  virtual void WindowDidMove() {}
  virtual void WindowDidResize() {}
  // Another client took the pointer or the keyboard for a while (a window
  // manager's move or one of its bindings): a sequence of keys and clicks
  // the window was following has been interrupted, though it stays key.
  virtual void WindowInputGrabbed() {}
};

// The close button's target: a click calls HandleCloseClick and nothing
// else (the window stays unless the target closes it).
class CloseTarget {
 public:
  virtual ~CloseTarget() = default;
  virtual void HandleCloseClick() = 0;
};

// What a window subclass overrides: whether it may become key (Inherited is
// the window's own answer: false for a borderless window).
class WindowBehaviour {
 public:
  virtual ~WindowBehaviour() = default;
  virtual bool CanBecomeKeyWindow(bool Inherited) = 0;
};

class Window : public WindowEventSink {
 public:
  ~Window() override;

  // A window of content rectangle Content (points) and style StyleMask,
  // hidden, through the installed Windowing service.
  [[nodiscard]] static std::shared_ptr<Window> Create(const CGRect& Content, uint32_t StyleMask);

  // The native window number events carry (never 0).
  uint64_t WindowNumber() const { return FNumber; }

  virtual void SetTitle(const std::u16string& Title) = 0;
  const std::u16string& Title() const { return FTitle; }
  // Shows the window in front and makes it key when it may become key.
  virtual void MakeKeyAndOrderFront() = 0;
  virtual void OrderFront() = 0;
  virtual void OrderOut() = 0;
  virtual void MakeKeyWindow() = 0;
  bool IsVisible() const { return FVisible; }
  bool IsKeyWindow() const { return FKey; }
  // False at the pop-up menu level; otherwise the behaviour's answer, given
  // the window's own (false for a borderless window).
  bool CanBecomeKeyWindow();
  void SetBehaviour(WindowBehaviour* B) { FBehaviour = B; }

  // Frame in points; after SetFrame it answers the request at once.
  virtual CGRect Frame() = 0;
  virtual void SetFrame(const CGRect& Frame, bool Display) = 0;
  // The content rectangle of Frame for this window's style (and, where the
  // backend knows them, the window manager's extents around this window).
  virtual CGRect ContentRectForFrameRect(const CGRect& Frame);
  uint32_t StyleMask() const { return FStyle; }
  // A new style rebuilds the title-bar buttons: the close button loses its target.
  virtual void SetStyleMask(uint32_t StyleMask);

  // The view filling the content area (made with the window).
  View& ContentView() { return *FContent; }
  // Where key events go; false (no change) when V does not accept it.
  bool MakeFirstResponder(View* V);
  View* FirstResponder() const { return FFirstResponder; }
  // Redraws what needs it (nothing to do on these backends).
  virtual void Update() {}

  // Window state requests, as AppKit's toggleFullScreen:, miniaturize:,
  // deminiaturize: and zoom:. The frame is not changed here: a full-screen
  // window's owner sets the frame itself, and on X11 the window manager
  // answers later through ConfigureNotify (without one nothing happens, and
  // the frame cache keeps what the server last reported). Each flag answers
  // what was last asked.
  virtual void ToggleFullScreen() { FFullScreen = !FFullScreen; }
  bool InFullScreen() const { return FFullScreen; }
  virtual void Miniaturize() { FMiniaturized = true; }
  virtual void Deminiaturize() { FMiniaturized = false; }
  bool IsMiniaturized() const { return FMiniaturized; }
  // Between the zoomed (maximised) and the user's frame.
  virtual void Zoom() { FZoomed = !FZoomed; }
  bool IsZoomed() const { return FZoomed; }
  // The light or dark look of the window's decorations.
  virtual void SetAppearance(platform::Appearance A) { FAppearance = A; }
  platform::Appearance GetAppearance() const { return FAppearance; }
  // Kept only: no desktop here has Spaces or full-screen tiles to follow it.
  void SetCollectionBehavior(uint32_t Behaviour) { FCollection = Behaviour; }
  uint32_t CollectionBehavior() const { return FCollection; }
  // The window's opacity, 0 to 1 (X11: _NET_WM_WINDOW_OPACITY, which a
  // compositing manager applies).
  virtual void SetAlphaValue(double Alpha) { FAlpha = Alpha; }
  double AlphaValue() const { return FAlpha; }
  // A window that is not opaque and whose background colour is clear (alpha
  // 0) lets what lies behind it show through its pixels as far as their
  // alpha says: on X11 it has a 32-bit visual with an alpha channel where
  // the server has one, so a compositing manager can blend it. Initially
  // opaque, on an opaque white background.
  virtual void SetOpaque(bool Opaque) { FOpaque = Opaque; }
  bool IsOpaque() const { return FOpaque; }
  virtual void SetBackgroundColor(const DeviceColor& Color) { FBackground = Color; }
  const DeviceColor& BackgroundColor() const { return FBackground; }
  // Whether the window asks to show through: not opaque, on a clear background.
  bool WantsTranslucency() const { return !FOpaque && FBackground.Alpha <= 0; }

  // The window this one belongs to (a dialog's or a pop-up's owner; nil:
  // none): the desktop keeps it above its parent and treats both as one
  // application window (WM_TRANSIENT_FOR on X11). Kept by window number, so
  // a parent that goes first leaves nothing dangling.
  virtual void SetParentWindow(const Window* Parent) { FParent = Parent ? Parent->WindowNumber() : 0; }
  uint64_t ParentWindowNumber() const { return FParent; }
  // Whether the desktop's taskbar lists the window (on X11 the window carries
  // _NET_WM_STATE_SKIP_TASKBAR when not). Initially true.
  virtual void SetShowsInTaskbar(bool Value) { FInTaskbar = Value; }
  bool ShowsInTaskbar() const { return FInTaskbar; }
  // At the pop-up menu level a window floats above the others and never
  // becomes key (keys reach it through its owner); on X11 it is mapped
  // override-redirect, outside the window manager's care. Takes effect at
  // the next showing.
  virtual void SetLevel(WindowLevel Level) { FLevel = Level; }
  WindowLevel Level() const { return FLevel; }

  // Not owned.
  void SetDelegate(WindowDelegate* D) { FDelegate = D; }
  WindowDelegate* Delegate() const { return FDelegate; }
  void SetCloseButtonTarget(CloseTarget* T) { FCloseTarget = T; }
  CloseTarget* CloseButtonTarget() const { return FCloseTarget; }
  // A click on the close button (the window manager's delete request on X11):
  // the target's HandleCloseClick, or without a target the window is ordered out.
  void PerformCloseClick();

  // Input and window events for this window (App::SendEvent).
  void HandleEvent(const Event& E) override;

 protected:
  Window() = default;
  // Registers with App for WindowNumber's events; call once the number is known.
  void Attach(uint64_t Number, std::shared_ptr<View> Content);
  void Detach();
  // The view an input event goes to: keys to the first responder (else the
  // first view accepting it), mouse events to the view under the point.
  View* TargetOf(const Event& E);
  // Sets key state and tells the delegate (and the window losing it).
  void NoteKey(bool Key);
  void NoteMoved() {
    if (FDelegate) FDelegate->WindowDidMove();
  }
  void NoteInputGrabbed() {
    if (FDelegate) FDelegate->WindowInputGrabbed();
  }
  void NoteResized();

  std::u16string FTitle;
  uint32_t FStyle = 0;
  bool FVisible = false;
  bool FKey = false;
  std::shared_ptr<View> FContent;
  bool FFullScreen = false;
  bool FMiniaturized = false;
  bool FZoomed = false;
  platform::Appearance FAppearance = platform::Appearance::Light;

 private:
  uint64_t FParent = 0;
  bool FInTaskbar = true;
  WindowLevel FLevel = WindowLevel::Normal;
  uint32_t FCollection = 0;
  double FAlpha = 1;
  bool FOpaque = true;
  DeviceColor FBackground;
  uint64_t FNumber = 0;
  View* FFirstResponder = nullptr;
  WindowDelegate* FDelegate = nullptr;
  CloseTarget* FCloseTarget = nullptr;
  WindowBehaviour* FBehaviour = nullptr;
};

// Standard cursor shapes.
enum class CursorShape : int32_t {
  Arrow,
  IBeam,
  PointingHand,
  Crosshair,
  ResizeLeftRight,
  ResizeUpDown,
  ResizeNorthEastSouthWest,
  ResizeNorthWestSouthEast,
  Image,
};

// The window system of a backend: makes windows, views and cursors, converts
// frames, answers the GPU device.
class Windowing {
 public:
  virtual ~Windowing() = default;
  virtual std::shared_ptr<Window> NewWindow(const CGRect& Content, uint32_t StyleMask) = 0;
  virtual std::shared_ptr<View> NewView(const CGRect& Frame) = 0;
  // Frame and content of a window of StyleMask (the window manager's frame
  // around decorated windows; none around borderless ones).
  virtual CGRect ContentRectForFrameRect(const CGRect& Frame, uint32_t StyleMask) = 0;
  virtual CGRect FrameRectForContentRect(const CGRect& Content, uint32_t StyleMask) = 0;
  // The system's GPU device; nil when there is none.
  virtual std::shared_ptr<gpu::Device> SystemDefaultDevice() = 0;

  virtual std::shared_ptr<Cursor> NewCursor(CursorShape Shape) = 0;
  // A cursor from BGRA rows (premultiplied), hot spot in image pixels.
  virtual std::shared_ptr<Cursor> NewImageCursor(const uint8_t* Pixels, uint32_t Width, uint32_t Height,
                                                 size_t BytesPerRow, int32_t HotX, int32_t HotY) = 0;
  virtual void SetCursor(Cursor& C) = 0;
  // Hide and show do not nest: hiding a hidden cursor does nothing.
  virtual void HideCursor() = 0;
  virtual void ShowCursor() = 0;
  // The application's icon (Cocoa's application icon image), Width x Height
  // BGRA pixels, premultiplied, rows BytesPerRow apart; copied. On X11 every
  // window carries it as _NET_WM_ICON, so task bars and switchers show it.
  virtual void SetApplicationIconImage(const uint8_t*, uint32_t, uint32_t, size_t) {}
};

// The installed window system; nil means a headless one made on first use.
extern THookSlot<Windowing*> WindowingHook;
Windowing& CurrentWindowing();

}  // namespace platform
