#pragma once
// The native side of every window: a TMyWindow (our window subclass) whose
// content is one TMyView (the Metal view), kept in a TViewWrapper; all
// wrappers live in ViewWrapperList, and a wrapper's position there is the
// window's native handle for the whole run. The view turns mouse, key,
// modifier and close-button messages into calls of four method pointers set
// by the window's owner; this module knows nothing of forms. The backing
// scale (device pixels per point) is measured once, when the window is made.
// Main thread only; ViewWrapperList is not locked.

#include <cstdint>
#include <memory>

#include "app/kxInputTypes.h"
#include "core/HookSlot.h"
#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "core/kxLists.h"
#include "platform/View.h"
#include "platform/Window.h"

using TSendMouse = TMethod<void(const platform::Event& theEvent, int32_t Button, TMouseAction Action)>;
using TSendKey = TMethod<void(const platform::Event& theEvent, TKeyAction Action)>;
using TSendClose = TMethod<void()>;
using TSendRefresh = TMethod<void(const TRect& R)>;

// The window subclass: a window that may become key whatever its style until
// DoNotForceAllowKey is set; afterwards the platform window's own answer
// (a borderless window then cannot become key). Released, not freed.
class TMyWindow final : public platform::WindowBehaviour {
 public:
  // A window of Content and StyleMask (points), hidden.
  [[nodiscard]] static TMyWindow* initWithContentRect(const platform::CGRect& Content, uint32_t StyleMask);
  // Deletes the window (and its native side).
  void release();

  bool CanBecomeKeyWindow(bool Inherited) override { return DoNotForceAllowKey ? Inherited : true; }
  bool allowsAutomaticWindowTabbing() const { return false; }
  platform::Window& Native() { return *FNative; }

  bool DoNotForceAllowKey = false;

 private:
  TMyWindow() = default;
  std::shared_ptr<platform::Window> FNative;
};

// The Metal view: its input messages call the owner's method pointers (each
// does nothing while its pointer is nil).
class TMyView final : public platform::ViewResponder, public platform::CloseTarget {
 public:
  // A view of Frame on Device.
  [[nodiscard]] static std::shared_ptr<TMyView> initWithFrame(const platform::CGRect& Frame,
                                                              std::shared_ptr<platform::gpu::Device> Device);
  ~TMyView() override;
  platform::View& Native() { return *FNative; }
  const std::shared_ptr<platform::View>& NativeView() const { return FNative; }

  void MouseMoved(const platform::Event& E) override { Mouse(E, 0, mMove); }
  void MouseDown(const platform::Event& E) override { Mouse(E, 1, E.ClickCount() == 2 ? mDblClick : mDown); }
  void MouseUp(const platform::Event& E) override { Mouse(E, 1, mUp); }
  void MouseDragged(const platform::Event& E) override { Mouse(E, 1, mMove); }
  void MouseExited(const platform::Event& E) override { Mouse(E, -1, mMove); }
  void RightMouseDown(const platform::Event& E) override { Mouse(E, 4, mDown); }
  void RightMouseUp(const platform::Event& E) override { Mouse(E, 4, mUp); }
  void RightMouseDragged(const platform::Event& E) override { Mouse(E, 4, mMove); }
  void OtherMouseDown(const platform::Event& E) override { Mouse(E, 5, mDown); }
  void OtherMouseUp(const platform::Event& E) override { Mouse(E, 5, mUp); }
  void OtherMouseDragged(const platform::Event& E) override { Mouse(E, 5, mMove); }
  void ScrollWheel(const platform::Event& E) override { Mouse(E, 5, mWheel); }
  void KeyDown(const platform::Event& E) override;
  void KeyUp(const platform::Event& E) override;
  // kDown when a modifier (Shift, Control, Option, Command) came on, then kUp
  // when one went off, both for one event when both happened.
  void FlagsChanged(const platform::Event& E) override;
  bool AcceptsFirstResponder() override { return true; }
  // One tracking area over the bounds: entries, exits and moves, always.
  void UpdateTrackingAreas() override;
  // The close button's action: DoClose.
  void HandleCloseClick() override;

  uint64_t prevflags = 0;
  TSendMouse DoMouse;
  TSendKey DoKey;
  TSendClose DoClose;
  TSendRefresh DoRefresh;

 private:
  TMyView() = default;
  void Mouse(const platform::Event& E, int32_t Button, TMouseAction Action) {
    if (DoMouse) DoMouse(E, Button, Action);
  }
  std::shared_ptr<platform::View> FNative;
};

// The options of the view's tracking area: entered and exited, moved, active
// always, in the visible rectangle.
inline constexpr uint32_t ViewTrackingOptions = 643;

class TViewWrapper : public TRefObject {
  KX_CLASS(TViewWrapper, TRefObject)
 public:
  void Create();
  // Releases the window when it is still set.
  void Dispose() override;
  double GetScaleX() const { return ScaleX; }
  double GetScaleY() const { return ScaleY; }

  double ScaleX = 0;
  double ScaleY = 0;
  std::shared_ptr<TMyView> View;  // nil for a window made without a view
  std::shared_ptr<platform::gpu::Device> Device;
  TMyWindow* Window = nullptr;  // released on disposal
  int32_t Index = 0;
  bool QuitRequested = false;
};

// Every wrapper, in creation order; made by the module's initialisation and
// cleared (releasing every wrapper) by its finalisation.
extern TList* ViewWrapperList;

// Makes a window (with a view when CreateView is set), appends its wrapper to
// ViewWrapperList and answers it: the caller owns one reference, the list
// holds another. Without a GPU device an empty assertion (CocoaFormManager
// line 214) is reported and the window is made without one.
[[nodiscard]] TViewWrapper* NewViewWrapper(TSendMouse DoMouse, TSendKey DoKey, TSendClose DoClose,
                                           TSendRefresh DoRefresh, bool CreateView);
[[nodiscard]] TViewWrapper* CreateViewWrapper(TSendMouse DoMouse, TSendKey DoKey, TSendClose DoClose,
                                              TSendRefresh DoRefresh, bool CreateView);
// Gives the close button the view as target again (a style change rebuilt it).
void RebindCloseButton(TViewWrapper* Wrapper);
// True when there is a GPU device; otherwise the critical alert runs and the
// answer is false.
bool CheckMetalSupport();

// Shows a critical alert modally (message, informative text). The default
// writes both on standard output; tests catch it.
using TCriticalAlertProc = void (*)(const UnicodeString& Message, const UnicodeString& Informative);
extern THookSlot<TCriticalAlertProc> CriticalAlertProc;

void CocoaFormManager_Init();
void CocoaFormManager_Final();
