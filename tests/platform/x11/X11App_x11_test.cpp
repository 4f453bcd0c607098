// The X11 application's connection: what it asks the server while the
// program starts. Each test opens a connection of its own beside the test
// program's application, on the same server.
#include "platform/x11/X11App.h"

#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Windows.h"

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

// The windowing interns the pasteboard's atoms in its own round trip, so the
// pasteboard made next finds every one in Xlib's cache and asks the server
// for none.
TEST_F(X11AppConnection, ThePasteboardsAtomsComeWithTheWindowingsRoundTrip) {
  platform::X11App A(nullptr);
  Display* D = A.Display();
  platform::X11Windowing W(A, 0, 0, 600, 1, platform::X11Pasteboard::AtomNames());
  for (const char* Name : platform::X11Pasteboard::AtomNames()) {
    const unsigned long Before = NextRequest(D);
    EXPECT_NE(XInternAtom(D, Name, False), Atom(None)) << Name;
    EXPECT_EQ(NextRequest(D), Before) << Name << " was asked for again";
  }
}

}  // namespace
