#pragma once
// Displays without a display server: a list the caller sets (tests), and a
// record of the activities begun and ended. Without a list set it holds one
// main display of 1920 x 1080 points at 60 Hz with 8 bits a channel.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/Displays.h"

namespace platform {

struct HeadlessDisplay {
  CGDirectDisplayID Id = 1;
  CGRect Bounds{{0, 0}, {1920, 1080}};
  double RefreshRate = 60;
  std::string PixelEncoding = "--------RRRRRRRRGGGGGGGGBBBBBBBB";
  uint32_t Color = 0;  // 0xRRGGBB the whole display shows
  // The part windows should use, clipped to Bounds; empty: the whole display.
  CGRect WorkArea{};
};

class HeadlessDisplays final : public Displays {
 public:
  // Replaces the list; Main names the main display (it need not be first).
  void SetDisplays(std::vector<HeadlessDisplay> List, CGDirectDisplayID Main);

  CGDirectDisplayID MainDisplayID() override;
  std::vector<CGDirectDisplayID> ActiveDisplayList(uint32_t MaxCount) override;
  CGRect DisplayBounds(CGDirectDisplayID Id) override;
  CGRect DisplayWorkArea(CGDirectDisplayID Id) override;
  size_t DisplayPixelsWide(CGDirectDisplayID Id) override;
  size_t DisplayPixelsHigh(CGDirectDisplayID Id) override;
  double DisplayRefreshRate(CGDirectDisplayID Id) override;
  std::string DisplayPixelEncoding(CGDirectDisplayID Id) override;
  // The colour of the display holding the rectangle's top-left corner.
  bool ScreenColorAt(const CGRect& Rect, uint32_t& Rgb) override;
  uint64_t BeginActivity(uint64_t Options, const std::u16string& Reason) override;
  void EndActivity(uint64_t Token) override;

  // What activities came: one entry per begin, with its options and reason.
  struct Activity {
    uint64_t Token = 0;
    uint64_t Options = 0;
    std::u16string Reason;
    bool Ended = false;
  };
  std::vector<Activity> Activities;

 private:
  // The list set, or the one default display.
  std::span<const HeadlessDisplay> Entries() const;
  const HeadlessDisplay* Find(CGDirectDisplayID Id);

  bool FSet = false;
  std::vector<HeadlessDisplay> FList;
  CGDirectDisplayID FMain = 0;
  HeadlessDisplay FDefault;
};

}  // namespace platform
