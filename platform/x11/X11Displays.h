#pragma once
// The displays of an X server: RandR monitors (the primary first; one display
// of the screen's size when RandR lists none), each one's rate from its CRTC's
// mode, the pixel encoding of the default visual, the root window's pixels,
// and activities through the screen-saver extension's suspend request.
//
// The monitors are read when the object is made. Bounds are points (pixels
// divided by the backing scale) from the main display's top-left corner.
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Displays.h"
#include "platform/x11/X11Props.h"

struct _XDisplay;

namespace platform {

// The refresh rate of a mode: dot clock / (htotal x vtotal), the vertical
// total doubled for a double-scan mode and halved for an interlaced one; 0
// for a mode without totals or clock.
double ModeRefreshRate(uint64_t DotClock, uint32_t HTotal, uint32_t VTotal, bool Interlace, bool DoubleScan);

// The pixel-encoding text of a visual's channel masks: 32 characters, most
// significant bit first, "R", "G", "B" where a mask has its bits, "-" elsewhere.
std::string PixelEncodingOfMasks(uint64_t Red, uint64_t Green, uint64_t Blue);

// The backing scale of the display: max(1, Xft.dpi div 96) from the resource
// database, 1 without one.
int32_t X11BackingScale(_XDisplay* D);

class X11Displays final : public Displays {
 public:
  explicit X11Displays(_XDisplay* D);

  struct Monitor {
    CGDirectDisplayID Id = 0;
    int32_t X = 0, Y = 0, Width = 0, Height = 0;  // root pixels
    double Rate = 0;
  };
  // What was read, main display first.
  const std::vector<Monitor>& Monitors() const { return FMonitors; }
  int32_t Scale() const { return FScale; }

  CGDirectDisplayID MainDisplayID() override;
  std::vector<CGDirectDisplayID> ActiveDisplayList(uint32_t MaxCount) override;
  CGRect DisplayBounds(CGDirectDisplayID Id) override;
  // _NET_WORKAREA (the current desktop's entry) clipped to the monitor, read
  // at each call; the monitor itself without a window manager.
  CGRect DisplayWorkArea(CGDirectDisplayID Id) override;
  // The same in root pixels; all 0 for a display not in the list.
  XPixelRect WorkAreaPixels(CGDirectDisplayID Id);
  size_t DisplayPixelsWide(CGDirectDisplayID Id) override;
  size_t DisplayPixelsHigh(CGDirectDisplayID Id) override;
  double DisplayRefreshRate(CGDirectDisplayID Id) override;
  std::string DisplayPixelEncoding(CGDirectDisplayID Id) override;
  bool ScreenColorAt(const CGRect& Rect, uint32_t& Rgb) override;
  // The first activity suspends the screen saver; the last one's end resumes it.
  uint64_t BeginActivity(uint64_t Options, const std::u16string& Reason) override;
  void EndActivity(uint64_t Token) override;

 private:
  const Monitor* Find(CGDirectDisplayID Id) const;
  // Root pixels to points from the main display's top-left corner.
  CGRect ToPoints(int32_t X, int32_t Y, int32_t Width, int32_t Height) const;

  _XDisplay* FDisplay;
  std::vector<Monitor> FMonitors;
  std::string FEncoding;
  int32_t FScale = 1;
  std::vector<uint64_t> FActivities;
  uint64_t FNextToken = 1;
};

}  // namespace platform
