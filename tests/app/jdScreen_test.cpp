#include "app/jdScreen.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/HookSlot.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "platform/headless/HeadlessDisplays.h"

namespace {

using platform::CGRectMake;
using platform::HeadlessDisplay;

// A display of Width x Height points at (X, Y) in top-left coordinates.
HeadlessDisplay Display(uint32_t Id, double X, double Y, double Width, double Height, double Rate = 60) {
  HeadlessDisplay D;
  D.Id = Id;
  D.Bounds = CGRectMake(X, Y, Width, Height);
  D.RefreshRate = Rate;
  return D;
}

double WindowScaleX = 0, WindowScaleY = 0;
bool ScaledWindow(double& ScaleX, double& ScaleY) {
  ScaleX = WindowScaleX;
  ScaleY = WindowScaleY;
  return true;
}

platform::CGPoint MousePoint;
bool MouseAt(platform::CGPoint& Location) {
  Location = MousePoint;
  return true;
}

void ExpectRect(const TRect& R, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  EXPECT_EQ(R.Left, Left);
  EXPECT_EQ(R.Top, Top);
  EXPECT_EQ(R.Right, Right);
  EXPECT_EQ(R.Bottom, Bottom);
}

// Headless displays the test sets, no window yet, and a screen that reads
// them afresh in every test.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { FreeScreen(); }
  void TearDown() override { FreeScreen(); }

  // Sets the displays; the screen reads them on its next first use.
  void SetDisplays(std::vector<HeadlessDisplay> List, uint32_t Main) {
    FreeScreen();
    Displays.SetDisplays(std::move(List), Main);
  }
  // From now on the first window has these backing scales.
  void MakeWindow(double ScaleX, double ScaleY) {
    WindowScaleX = ScaleX;
    WindowScaleY = ScaleY;
    FirstWindowScaleFunc = ScaledWindow;
  }

  platform::HeadlessDisplays Displays;
  THookGuard<platform::Displays*> DisplaysGuard{platform::DisplaysHook, &Displays};
  THookGuard<TFirstWindowScaleFunc> ScaleGuard{FirstWindowScaleFunc, nullptr};
  THookGuard<TMouseLocationFunc> MouseGuard{MouseLocationFunc, nullptr};
};

TEST_F(ScreenTest, UnitsArePointsBeforeTheFirstWindowAndItsPixelsAfter) {
  // The main display is listed second; the other one lies left of and above it.
  SetDisplays({Display(7, -1001, -300.5, 1001, 768), Display(3, 0, 0, 1441, 901)}, 3);
  EXPECT_EQ(GetBackingScale(), 1.0);
  EXPECT_EQ(GetScreenDPI().X, 96);
  EXPECT_EQ(GetScreenDPI().Y, 96);
  ExpectRect(Screen()->GetDesktopRect(), 0, 0, 1441, 901);
  // Left and top rounded, right and bottom from the rounded sums: -300.5 -> -300, 467.5 -> 468.
  ExpectRect(Screen()->GetMonitor(0)->GetBounds(), -1001, -300, 0, 468);

  MakeWindow(2, 2);
  EXPECT_EQ(GetBackingScale(), 2.0);
  EXPECT_EQ(GetScreenDPI().X, 192);
  EXPECT_EQ(GetScreenDPI().Y, 192);
  ExpectRect(Screen()->GetDesktopRect(), 0, 0, 2882, 1802);
  ExpectRect(Screen()->GetMonitor(0)->GetBounds(), -2002, -600, 0, 936);
  ExpectRect(Screen()->GetMonitor(1)->GetWorkArea(), 0, 0, 2882, 1802);

  // Each edge is scaled and rounded by itself, halves to even, with each
  // axis's own scale: 1441 * 1.5 = 2161.5 -> 2162, 901 * 1.5 = 1351.5 -> 1352,
  // -1001 * 1.5 = -1501.5 -> -1502, -300 * 1.25 = -375, 468 * 1.25 = 585.
  MakeWindow(1.5, 1.25);
  EXPECT_EQ(GetScreenDPI().X, 144);
  EXPECT_EQ(GetScreenDPI().Y, 144);  // both from the horizontal scale
  ExpectRect(Screen()->GetDesktopRect(), 0, 0, 2162, 1352);
  ExpectRect(Screen()->GetMonitor(0)->GetBounds(), -1502, -375, 0, 585);
  ExpectRect(Screen()->GetDisplaysUnion(), -1502, -375, 2162, 1126);

  // A window made without a view has scale 0, and so has everything after it.
  MakeWindow(0, 0);
  EXPECT_EQ(GetScreenDPI().X, 0);
  ExpectRect(Screen()->GetDesktopRect(), 0, 0, 0, 0);
}

TEST_F(ScreenTest, TheWorkAreaIsTheDesktopsAreaClippedToTheDisplay) {
  // Display 3 keeps a 30-point panel at its top; display 7's area reaches
  // past its right edge; display 9's area lies on another display; display
  // 5 has none (no window manager).
  std::vector<HeadlessDisplay> List = {Display(3, 0, 0, 1440, 900), Display(7, 1440, 0, 1280, 1024),
                                       Display(9, 0, 900, 800, 600), Display(5, 3000, 0, 640, 480)};
  List[0].WorkArea = CGRectMake(0, 30, 1440, 870);
  List[1].WorkArea = CGRectMake(1500, 0, 2000, 1000);
  List[2].WorkArea = CGRectMake(0, 0, 800, 600);
  SetDisplays(List, 3);
  ExpectRect(Screen()->GetMonitor(0)->GetWorkArea(), 0, 30, 1440, 900);
  ExpectRect(Screen()->GetMonitor(1)->GetWorkArea(), 1500, 0, 2720, 1000);
  ExpectRect(Screen()->GetMonitor(2)->GetWorkArea(), 0, 900, 800, 1500);
  ExpectRect(Screen()->GetMonitor(3)->GetWorkArea(), 3000, 0, 3640, 480);
  // Scaled as the bounds are.
  MakeWindow(2, 2);
  ExpectRect(Screen()->GetMonitor(0)->GetWorkArea(), 0, 60, 2880, 1800);
}

TEST_F(ScreenTest, DisplaysAreListedOnceInTheSystemsOrder) {
  SetDisplays({Display(7, 1440, 0, 1280, 1024), Display(3, 0, 0, 1440, 900), Display(9, 0, 900, 800, 600)}, 3);
  TScreen* S = Screen();
  EXPECT_EQ(S, Screen());
  ASSERT_EQ(S->GetMonitorCount(), 3);
  const uint32_t Ids[] = {7, 3, 9};
  for (int32_t I = 0; I < 3; ++I) {
    EXPECT_EQ(S->GetMonitor(I)->DisplayId, Ids[I]);
    EXPECT_EQ(S->GetMonitor(I)->Index, I);
    EXPECT_EQ(S->GetMonitor(I)->IsMain(), Ids[I] == 3);
  }
  EXPECT_EQ(S->MainDisplayId, 3u);
  EXPECT_EQ(S->GetMonitor(3), nullptr);
  ExpectRect(S->GetDisplaysUnion(), 0, 0, 2720, 1500);

  // A display plugged in later is not noticed.
  Displays.SetDisplays({Display(1, 0, 0, 100, 100)}, 1);
  EXPECT_EQ(S->GetMonitorCount(), 3);
  FreeScreen();
  EXPECT_EQ(Screen()->GetMonitorCount(), 1);
}

TEST_F(ScreenTest, ARectangleBelongsToTheDisplayItOverlapsMost) {
  SetDisplays({Display(1, 0, 0, 1000, 800), Display(2, 1000, 0, 1000, 800), Display(3, 0, 800, 2000, 500)}, 1);
  struct TCase {
    TRect R;
    int32_t Index;
  };
  const TCase Cases[] = {
      {{900, 0, 1200, 100}, 1},               // 100 x 100 against 200 x 100
      {{950, 10, 1050, 20}, 0},               // a tie goes to the first
      {{990, 790, 1010, 900}, 2},             // touches three, most area below
      {{0, 0, 1000, 800}, 0},                 // a display's own bounds
      {{1000, 0, 1000, 800}, -1},             // empty: no width
      {{10, 20, 20, 10}, -1},                 // inverted
      {{2000, 0, 2100, 100}, -1},             // touches an edge only
      {{-500, -500, -100, -100}, -1},         // outside every display
      {{-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647}, 2},  // covers all: the largest display
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(MonitorIndexFromRect(C.R), C.Index) << C.R.Left << "," << C.R.Top << "," << C.R.Right << "," << C.R.Bottom;
    EXPECT_EQ(Screen()->MonitorFromRect(C.R), Screen()->GetMonitor(C.Index < 0 ? 0 : C.Index));
  }

  // At scale 2 the display bounds are in pixels: (1800, 0, 2000, 10) lies
  // within the second display's pixels, not in the first one's points.
  MakeWindow(2, 2);
  EXPECT_EQ(MonitorIndexFromRect({1800, 0, 2000, 10}), 0);
  EXPECT_EQ(MonitorIndexFromRect({2100, 0, 2300, 10}), 1);

  SetDisplays({}, 0);
  EXPECT_EQ(MonitorIndexFromRect({0, 0, 10, 10}), -1);
  EXPECT_EQ(Screen()->MonitorFromRect({0, 0, 10, 10}), nullptr);
  ExpectRect(Screen()->GetDisplaysUnion(), 0, 0, 0, 0);
}

TEST_F(ScreenTest, RefreshRateAndDepthComeFromTheMainDisplay) {
  struct TCase {
    double Rate;
    int32_t Want;
  };
  const TCase Cases[] = {{59.94, 60}, {0, 0}, {60, 60}, {74.5, 74}, {75.5, 76}, {143.856, 144}, {-60, 0}};
  for (const TCase& C : Cases) {
    SetDisplays({Display(5, 0, 0, 800, 600, 30), Display(6, 800, 0, 800, 600, C.Rate)}, 6);
    EXPECT_EQ(Screen()->GetRefreshRate(), C.Want) << C.Rate;
  }

  EXPECT_EQ(Screen()->GetColorDepth(), 24);
  HeadlessDisplay Deep = Display(1, 0, 0, 800, 600);
  Deep.PixelEncoding = "--RRRRRRRRRRGGGGGGGGGGBBBBBBBBBB";
  HeadlessDisplay Shallow = Display(2, 800, 0, 800, 600);
  Shallow.PixelEncoding = "-RRRRRGGGGGBBBBB";
  SetDisplays({Deep, Shallow}, 1);
  EXPECT_EQ(Screen()->GetColorDepth(), 30);
  SetDisplays({Deep, Shallow}, 2);
  EXPECT_EQ(Screen()->GetColorDepth(), 15);
}

TEST_F(ScreenTest, CenteringTruncatesTowardZero) {
  SetDisplays({Display(1, 0, 0, 1001, 801)}, 1);
  ExpectRect(Screen()->CenterRect(100, 100), 450, 350, 550, 450);
  // (1001 - 1104) div 2 is -51 (not -52), (801 - 900) div 2 is -49 (not -50).
  ExpectRect(Screen()->CenterRect(1104, 900), -51, -49, 1053, 851);
}

TEST_F(ScreenTest, PreventingSleepHoldsOneActivity) {
  SetPreventSleep(true);
  SetPreventSleep(true);
  ASSERT_EQ(Displays.Activities.size(), 1u);
  EXPECT_EQ(Displays.Activities[0].Options, uint64_t(1) << 40);
  EXPECT_EQ(Displays.Activities[0].Reason, u"Preventing Sleep");
  EXPECT_TRUE(Screen()->PreventingSleep);
  EXPECT_FALSE(Displays.Activities[0].Ended);

  SetPreventSleep(false);
  EXPECT_TRUE(Displays.Activities[0].Ended);
  EXPECT_FALSE(Screen()->PreventingSleep);
  SetPreventSleep(false);
  EXPECT_EQ(Displays.Activities.size(), 1u);

  // An activity still running when the screen goes is ended with it.
  SetPreventSleep(true);
  ASSERT_EQ(Displays.Activities.size(), 2u);
  FreeScreen();
  EXPECT_TRUE(Displays.Activities[1].Ended);
}

TEST_F(ScreenTest, CursorPositionIsInScreenPixelsFromTheTop) {
  SetDisplays({Display(1, 0, 0, 1440, 900)}, 1);
  EXPECT_EQ(Screen()->GetCursorPos().X, 0);  // no event yet
  EXPECT_EQ(Screen()->GetCursorPos().Y, 0);

  THookGuard Mouse(MouseLocationFunc, MouseAt);
  MousePoint = {100.5, 0};
  EXPECT_EQ(Screen()->GetCursorPos().X, 100);  // 100.5 -> 100, half to even
  EXPECT_EQ(Screen()->GetCursorPos().Y, 900);
  MakeWindow(2, 2);
  MousePoint = {100.25, 50};
  EXPECT_EQ(Screen()->GetCursorPos().X, 200);  // 200.5 -> 200
  EXPECT_EQ(Screen()->GetCursorPos().Y, 1700);
}

TEST_F(ScreenTest, ScreenColorImageIsFilledWithTheOpaqueColourUnderItsCorner) {
  HeadlessDisplay Left = Display(1, 0, 0, 100, 100), Right = Display(2, 100, 0, 100, 100);
  Left.Color = 0x102030;
  Right.Color = 0x405060;
  SetDisplays({Left, Right}, 1);
  struct TCase {
    TRect R;
    int32_t Width, Height;
    TColor Color;
  };
  const TCase Cases[] = {
      {{150, 10, 160, 13}, 10, 3, 0xFF405060},
      {{50, 10, 150, 11}, 100, 2, 0xFF102030},   // the corner decides; at least 2 high
      {{5, 5, 5, 5}, 2, 2, 0xFF102030},          // empty: 2 x 2
      {{-50, -50, -40, -40}, 10, 10, 0xFF000000},  // off every display: black
  };
  for (const TCase& C : Cases) {
    TImage* Img = ScreenColorImage(C.R);
    ASSERT_NE(Img, nullptr);
    EXPECT_EQ(Img->Params.Name, u"CocoaScreenShot");
    EXPECT_EQ(Img->Params.Size.CX, C.Width);
    EXPECT_EQ(Img->Params.Size.CY, C.Height);
    TBitmap* B = Img->GetBitmap();
    ASSERT_NE(B, nullptr);
    std::vector<TFColorA> Row(size_t(C.Width));
    for (int32_t Y : {0, C.Height - 1}) {
      B->GetPixels32(Row, 0, 0, Y, C.Width);
      for (const TFColorA& P : Row) EXPECT_EQ(ColorOf(P), C.Color);
    }
    Free(Img);
  }
}

}  // namespace
