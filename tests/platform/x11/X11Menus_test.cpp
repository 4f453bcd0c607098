// Where the X11 pop-up menus go (no display needed): the monitor a point
// belongs to and its work area, and a menu and a sub-menu kept in that area
// by flipping at its edges.
#include "platform/x11/X11Menus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::RootRect;

// A 1280 x 800 monitor and a taller one to its right.
const RootRect Left{0, 0, 1280, 800}, Right{1280, 0, 1920, 1080};

TEST(X11MenuPlacement, APointBelongsToTheMonitorHoldingIt) {
  const std::vector<RootRect> Monitors{Left, Right};
  const struct {
    int32_t X, Y;
    RootRect Want;
  } Cases[] = {
      {100, 100, Left},  {1279, 799, Left}, {1280, 0, Right},   {3199, 1079, Right},
      {1000, 900, Left},  // below the smaller monitor: nearer to it than to the taller one
      {1250, 1000, Right}, {-10, -10, Left}, {5000, 500, Right},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(platform::MonitorAt(Monitors, C.X, C.Y), C.Want) << C.X << ", " << C.Y;
  EXPECT_EQ(platform::MonitorAt({Left, Left}, 100, 100), Left);
}

// A menu stays in the work area of the monitor under the point asked for,
// also when the point lies on a panel (the area's edge then stands for the
// point), and never on the panel of a monitor it does not open on.
TEST(X11MenuPlacement, AMenuStaysInTheWorkAreaOfTheMonitorItOpensOn) {
  // A taskbar along the bottom of the left monitor, a top panel on the right one.
  const RootRect LeftArea{0, 0, 1280, 774}, RightArea{1280, 30, 1920, 1050};
  const std::vector<RootRect> Monitors{Left, Right}, Areas{LeftArea, RightArea};
  const struct {
    const char* Name;
    int32_t X, Y;
    std::vector<RootRect> Areas;
    RootRect WantArea;
    int32_t WantX, WantY;  // of a 200 x 100 menu
  } Cases[] = {
      {"fits where asked", 100, 100, Areas, LeftArea, 100, 100},
      {"reaching into the taskbar: flipped up", 100, 700, Areas, LeftArea, 100, 600},
      {"asked on the taskbar: ends at its top", 100, 790, Areas, LeftArea, 100, 674},
      {"the taskbar's corner", 1270, 790, Areas, LeftArea, 1070, 674},
      {"asked on the top panel: starts below it", 1300, 10, Areas, RightArea, 1300, 30},
      {"the other monitor's bottom is free", 1300, 1075, Areas, RightArea, 1300, 975},
      {"below the smaller monitor: its area", 1000, 900, Areas, LeftArea, 1000, 674},
      {"no area known: the monitor", 100, 790, {}, Left, 100, 690},
      {"an empty area: the monitor", 100, 790, {{0, 0, 0, 0}, RightArea}, Left, 100, 690},
  };
  for (const auto& C : Cases) {
    const RootRect Area = platform::WorkAreaAt(Monitors, C.Areas, C.X, C.Y);
    EXPECT_EQ(Area, C.WantArea) << C.Name;
    EXPECT_EQ(platform::PlacePopUpMenu(C.X, C.Y, 200, 100, Area), (RootRect{C.WantX, C.WantY, 200, 100})) << C.Name;
  }
  // A sub-menu beside a parent reaching the taskbar moves up above it.
  bool Leftward = false;
  EXPECT_EQ(platform::PlaceSubmenu({100, 500, 200, 274}, 740, 150, 100, LeftArea, Leftward),
            (RootRect{298, 674, 150, 100}));
}

TEST(X11MenuPlacement, AMenuFlipsLeftOrUpAtTheMonitorsEdges) {
  const struct {
    int32_t X, Y, W, H;
    RootRect Monitor;
    int32_t WantX, WantY;
  } Cases[] = {
      {100, 100, 200, 100, Left, 100, 100},     // fits where asked
      {1080, 700, 200, 100, Left, 1080, 700},   // touches the right and bottom edges
      {1270, 790, 200, 100, Left, 1070, 690},   // 10 px from the bottom-right corner: left and up of the point
      {1270, 100, 200, 100, Left, 1070, 100},   // left only
      {100, 790, 200, 100, Left, 100, 690},     // up only
      {-50, -20, 200, 100, Left, 0, 0},         // never before the left or top edge
      {100, 500, 200, 600, Left, 100, 200},     // neither below nor above: against the bottom
      {50, 750, 200, 900, Left, 50, 0},         // taller than the monitor: from its top
      {1300, 100, 200, 100, Left, 1080, 100},   // a point past the monitor's right edge
      {1290, 1075, 200, 100, Right, 1290, 975},  // the other monitor's bottom, not the first one's
      {3190, 100, 200, 100, Right, 2990, 100},
  };
  for (const auto& C : Cases) {
    const RootRect R = platform::PlacePopUpMenu(C.X, C.Y, C.W, C.H, C.Monitor);
    EXPECT_EQ(R, (RootRect{C.WantX, C.WantY, C.W, C.H})) << C.X << ", " << C.Y;
  }
}

TEST(X11MenuPlacement, ASubMenuOpensOnTheSideWithRoomAndKeepsGoingThatWay) {
  const struct {
    RootRect Parent;
    int32_t RowY;
    bool Leftward;
    RootRect Monitor;
    int32_t WantX, WantY;
    bool WantLeftward;
  } Cases[] = {
      {{100, 100, 200, 300}, 130, false, Left, 298, 130, false},     // to the right, overlapping by 2
      {{1100, 100, 170, 300}, 130, false, Left, 952, 130, true},     // no room on the right: to the left
      {{600, 100, 200, 300}, 130, true, Left, 452, 130, true},       // the parent's leftward way goes on
      {{50, 100, 200, 300}, 130, true, Left, 248, 130, false},       // no room on the left: back to the right
      {{0, 0, 1200, 800}, 130, false, Left, 1130, 130, false},       // room on neither side: against the edge
      {{0, 0, 1200, 800}, 130, true, Left, 0, 130, true},
      {{100, 100, 200, 700}, 750, false, Left, 298, 700, false},     // moved up to the bottom edge
      {{1290, 100, 200, 300}, 130, true, Right, 1488, 130, false},   // the monitor's left edge, not the screen's
  };
  for (const auto& C : Cases) {
    bool Leftward = C.Leftward;
    const RootRect R = platform::PlaceSubmenu(C.Parent, C.RowY, 150, 100, C.Monitor, Leftward);
    EXPECT_EQ(R, (RootRect{C.WantX, C.WantY, 150, 100})) << C.Parent.X << ", " << C.RowY;
    EXPECT_EQ(Leftward, C.WantLeftward) << C.Parent.X << ", " << C.RowY;
  }
  // Taller than the monitor: from its top.
  bool Leftward = false;
  EXPECT_EQ(platform::PlaceSubmenu({100, 100, 200, 300}, 130, 150, 900, Left, Leftward),
            (RootRect{298, 0, 150, 900}));
}

}  // namespace
