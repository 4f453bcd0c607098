// The X11 application's connection: what it asks the server while the
// program starts. The test opens a connection of its own beside the test
// program's application, on the same server.
#include "platform/x11/X11App.h"

// After GoogleTest (through the support header): Xlib's macros clash with its names.
#include "tests/X11TestSupport.h"

#include <X11/XKBlib.h>

namespace {

class X11AppConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CurrentBackend(), platform::Backend::X11) << "run under scripts/xvfb-test";
  }
};

// Every request before the first frame is a round trip the window waits for.
// Connecting sends XOpenDisplay's own requests and the switch to detectable
// auto-repeat, nothing more: the keyboard map, the largest reply of the
// start-up, is left to the first key looked up.
TEST_F(X11AppConnection, ConnectingAsksForNoKeyboardMap) {
  Display* Bare = XOpenDisplay(nullptr);
  ASSERT_NE(Bare, nullptr);
  Bool Supported = False;
  XkbSetDetectableAutoRepeat(Bare, True, &Supported);
  const unsigned long BareRequests = NextRequest(Bare);
  XCloseDisplay(Bare);

  platform::X11App A(nullptr);
  EXPECT_EQ(NextRequest(A.Display()), BareRequests) << "requests sent while connecting";
  // Held keys repeat as presses only from the start.
  Supported = False;
  EXPECT_TRUE(XkbGetDetectableAutoRepeat(A.Display(), &Supported));
  EXPECT_TRUE(Supported);
}

}  // namespace
