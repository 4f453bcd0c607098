#pragma once
// The displays (Core Graphics' display services): the list of active
// displays, each one's bounds, size, refresh rate and pixel encoding, the
// main display, the screen's colour under a rectangle, and activities that
// keep the displays awake.
//
// Coordinates are Core Graphics display bounds: points, origin at the
// top-left corner of the main display, y growing downwards.
//
// A backend installs its implementation in DisplaysHook at start-up; without
// one, CurrentDisplays() answers with a headless set of one display.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/HookSlot.h"
#include "platform/CGGeometry.h"

namespace platform {

using CGDirectDisplayID = uint32_t;

// The activity option that keeps the displays from sleeping.
inline constexpr uint64_t ActivityIdleDisplaySleepDisabled = uint64_t(1) << 40;

class Displays {
 public:
  virtual ~Displays() = default;

  // The display holding the menu bar (on X11 the primary monitor).
  virtual CGDirectDisplayID MainDisplayID() = 0;
  // At most MaxCount active displays, main display first.
  virtual std::vector<CGDirectDisplayID> ActiveDisplayList(uint32_t MaxCount) = 0;
  // A display's bounds in points; an empty rectangle for an unknown id.
  virtual CGRect DisplayBounds(CGDirectDisplayID Id) = 0;
  // The part of a display that windows should use (NSScreen's visible
  // frame), in the same points as DisplayBounds: on X11 the window manager's
  // _NET_WORKAREA clipped to the display, the whole display without a window
  // manager. An empty rectangle for an unknown id.
  virtual CGRect DisplayWorkArea(CGDirectDisplayID Id) { return DisplayBounds(Id); }
  // A display's width and height in points of its current mode; 0 for an unknown id.
  virtual size_t DisplayPixelsWide(CGDirectDisplayID Id) = 0;
  virtual size_t DisplayPixelsHigh(CGDirectDisplayID Id) = 0;
  // Refresh rate of the current mode in hertz; 0 when the display reports none.
  virtual double DisplayRefreshRate(CGDirectDisplayID Id) = 0;
  // The current mode's pixel encoding: one letter per bit from the most
  // significant ("--------RRRRRRRRGGGGGGGGBBBBBBBB" for 8 bits a channel).
  virtual std::string DisplayPixelEncoding(CGDirectDisplayID Id) = 0;
  // The colour (0xRRGGBB) of the screen image of Rect (points) at its
  // top-left pixel; false when the screen cannot be read.
  virtual bool ScreenColorAt(const CGRect& Rect, uint32_t& Rgb) = 0;
  // Starts an activity with Options (ActivityIdle... bits) and a reason text
  // (UTF-16); answers its token, never 0.
  virtual uint64_t BeginActivity(uint64_t Options, const std::u16string& Reason) = 0;
  // Ends the activity of Token; unknown tokens are ignored.
  virtual void EndActivity(uint64_t Token) = 0;
};

// The installed displays; nil means the headless default.
extern THookSlot<Displays*> DisplaysHook;
Displays& CurrentDisplays();

}  // namespace platform
