#pragma once
// The displays in the framework's units: device pixels, origin at the
// top-left corner of the main display. Screen() lists the active displays
// (read once, on first use) and answers the desktop size, refresh rate, DPI
// and pointer position. One backing scale serves the whole system: that of
// the first window made, 1 before any window exists (see FirstWindowScaleFunc).
// Main thread only.

#include <cstdint>

#include "core/HookSlot.h"
#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "core/kxLists.h"
#include "platform/CGGeometry.h"

class TImage;

namespace jdScreen {

// One active display (the framework's monitors of threads are another TMonitor).
class TMonitor : public TObject {
  KX_CLASS(TMonitor, TObject)
 public:
  void Create(uint32_t ADisplayId, int32_t AIndex);
  // The display's bounds made integer (left and top rounded, right and bottom
  // from the rounded sums), then each edge times the first window's scale,
  // rounded half to even; in points before the first window exists.
  TRect GetBounds();
  // The part of the display windows should use (the window manager's work
  // area clipped to the display; the whole display without one), made
  // integer and scaled as the bounds are.
  TRect GetWorkArea();
  bool IsMain();

  uint32_t DisplayId = 0;
  int32_t Index = 0;
};

}  // namespace jdScreen

class TScreen : public TRefObject {
  KX_CLASS(TScreen, TRefObject)
 public:
  // Lists the active displays (at most 1024) in the order the system gives.
  void Create();
  void Dispose() override;

  int32_t GetMonitorCount();
  jdScreen::TMonitor* GetMonitor(int32_t Index);
  // The display of MonitorIndexFromRect, the first display when that is -1,
  // nil without displays.
  jdScreen::TMonitor* MonitorFromRect(const TRect& R);
  // The main display's size times the backing scale, rounded half to even.
  TSize GetSize();
  // (0, 0) and GetSize.
  TRect GetDesktopRect();
  // A Width x Height rectangle centred on the desktop (offsets truncated).
  TRect CenterRect(int32_t Width, int32_t Height);
  // The smallest rectangle holding every display's bounds; (0, 0, 0, 0) without displays.
  TRect GetDisplaysUnion();
  // The R, G and B letters of the main display's pixel encoding: 24 for 8 bits a channel.
  int32_t GetColorDepth();
  // The main display's refresh rate rounded; 0 when it reports none.
  int32_t GetRefreshRate();
  // The pointer in screen pixels, from the location of the last event; (0, 0) without one.
  TPoint GetCursorPos();

  bool PreventingSleep = false;
  TList* Monitors = nullptr;  // of jdScreen::TMonitor, owned
  uint32_t MainDisplayId = 0;
  uint64_t Activity = 0;  // the display-awake activity's token, 0 for none
};

// The singleton, made on first use; freed by the module's finalisation.
TScreen* Screen();
// Frees the singleton; the next Screen() reads the displays again.
void FreeScreen();

// -1 for an empty R; else the index of the display whose bounds overlap R
// most (the first on a tie), -1 when none does.
int32_t MonitorIndexFromRect(const TRect& R);
// The first window's horizontal scale, or 1 before there is one.
double GetBackingScale();
// 96 times the backing scale, both axes, rounded half to even.
TPoint GetScreenDPI();
// True begins an activity that keeps the displays awake, False ends it;
// nothing when the state does not change.
void SetPreventSleep(bool Value);
// A Width x Height image (at least 2 x 2) of R filled with the screen's
// opaque colour at R's top-left corner, named "CocoaScreenShot".
[[nodiscard]] TImage* ScreenColorImage(const TRect& R);

// The first window's backing scales: true with them when the first entry of
// the window list is a view wrapper, else false. The window module installs
// it; nil counts as no window.
using TFirstWindowScaleFunc = bool (*)(double& ScaleX, double& ScaleY);
extern THookSlot<TFirstWindowScaleFunc> FirstWindowScaleFunc;
// The pointer location the application remembered with the last event, in
// points with the origin at the main display's bottom-left; false when there
// is none. The application module installs it; nil counts as none.
using TMouseLocationFunc = bool (*)(platform::CGPoint& Location);
extern THookSlot<TMouseLocationFunc> MouseLocationFunc;

void jdScreen_Init();
void jdScreen_Final();
