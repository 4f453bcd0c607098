#pragma once
// Shared by the tests that run under a virtual X server: running the
// application's event pump until a condition holds, a fixture that checks
// no X protocol error reached the application, and reading a window's
// pixels back from the server to compare with a frame. Include it after the
// project's headers: Xlib defines macros (None, Bool, Status) that clash with
// other names.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <span>
#include <string>
#include <vector>

#include "platform/App.h"
#include "platform/PlatformLayer.h"
#include "platform/x11/X11App.h"
#include "platform/x11/X11Pixels.h"
#include "tests/TestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace kxtest {

// An application delegate that counts the requests to quit (a SIGTERM) and
// refuses each, so a test can see how often one reached it.
struct TQuitCounter : platform::AppDelegate {
  int32_t Asked = 0;
  platform::TerminateReply ShouldTerminate() override {
    ++Asked;
    return platform::TerminateCancel;
  }
};

// Switches the server's keyboard to Layout ("fr", "ru,us", ...) with
// setxkbmap, then syncs D so that Xlib has read the keymap's change notices
// before the next key is looked up. False when setxkbmap is missing or
// fails. The server keeps the layout until the next switch (or until its last
// client leaves), so a test that switches puts "us" back.
inline bool SetKeyboardLayout(Display* D, const char* Layout) {
  const char* Argv[] = {"setxkbmap", "-layout", Layout, nullptr};
  pid_t Pid = -1;
  if (posix_spawnp(&Pid, Argv[0], nullptr, nullptr, const_cast<char* const*>(Argv), environ) != 0) return false;
  int Exit = 0;
  if (waitpid(Pid, &Exit, 0) != Pid || !WIFEXITED(Exit) || WEXITSTATUS(Exit) != 0) return false;
  XSync(D, False);
  return true;
}

// Runs the application's pump until Done, or until WaitLimit has passed
// (Rounds 0), or for at most Rounds rounds of about 10 ms (a pump that lets
// the answers to requests already sent arrive, or sees that something does
// not happen). D is the application's connection: it is synced before each
// round, so the round sees the server's answers, and after it, so whatever
// the handlers sent has reached the server before Done (or the caller, after
// the pump) reads it over another connection.
inline bool PumpX11(Display* D, const std::function<bool()>& Done, int32_t Rounds = 0) {
  platform::App& A = platform::App::Shared();
  const auto End = std::chrono::steady_clock::now() + WaitLimit;
  for (int32_t I = 0; Rounds > 0 ? I < Rounds : std::chrono::steady_clock::now() < End; ++I) {
    XSync(D, False);
    platform::Event E;
    while (A.NextEvent(false, E)) A.SendEvent(E);
    XSync(D, False);
    if (Done()) return true;
    usleep(10000);
  }
  return Done();
}

// Whether a window manager runs on D's screen (it names its check window in
// the root's _NET_SUPPORTING_WM_CHECK). Tests that read the geometry they
// asked for straight from the server, with no frame around the window, skip
// themselves then (scripts/xvfb-test starts one with KX_TEST_WM).
inline bool WindowManagerRunning(Display* D) {
  const Atom Check = XInternAtom(D, "_NET_SUPPORTING_WM_CHECK", True);
  if (!Check) return false;
  Atom Type = 0;
  int Format = 0;
  unsigned long Count = 0, After = 0;
  unsigned char* Data = nullptr;
  const bool Found = XGetWindowProperty(D, DefaultRootWindow(D), Check, 0, 1, False, AnyPropertyType, &Type, &Format,
                                        &Count, &After, &Data) == Success &&
                     Data && Count == 1;
  if (Data) XFree(Data);
  return Found;
}

// Waits until a window manager, when one runs, has handled everything sent
// to it so far: it answers a request for the frame extents of a window never
// mapped (_NET_REQUEST_FRAME_EXTENTS) in order with the rest. A manager that
// gives the focus elsewhere for an earlier event (the last test's focused
// window gone) has done so by then, so a focus taken afterwards stays. False
// when no answer came within WaitLimit.
inline bool SettleWindowManager() {
  Display* P = XOpenDisplay(nullptr);
  if (!P) return false;
  bool Settled = !WindowManagerRunning(P);
  if (!Settled) {
    const ::Window W = XCreateSimpleWindow(P, DefaultRootWindow(P), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(P, W, PropertyChangeMask);
    const Atom Extents = XInternAtom(P, "_NET_FRAME_EXTENTS", False);
    XEvent Ask{};
    Ask.xclient.type = ClientMessage;
    Ask.xclient.window = W;
    Ask.xclient.message_type = XInternAtom(P, "_NET_REQUEST_FRAME_EXTENTS", False);
    Ask.xclient.format = 32;
    XSendEvent(P, DefaultRootWindow(P), False, SubstructureRedirectMask | SubstructureNotifyMask, &Ask);
    XFlush(P);
    const auto End = std::chrono::steady_clock::now() + WaitLimit;
    while (!Settled && std::chrono::steady_clock::now() < End) {
      XEvent E;
      while (!Settled && XCheckTypedWindowEvent(P, W, PropertyNotify, &E))
        Settled = E.xproperty.atom == Extents && E.xproperty.state == PropertyNewValue;
      if (!Settled) usleep(10000);
    }
    XDestroyWindow(P, W);
  }
  XCloseDisplay(P);
  return Settled;
}

// The application on the X11 backend and its connection; a test passes
// only when no X protocol error reached the application.
class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CurrentBackend(), platform::Backend::X11) << "run under scripts/xvfb-test";
    X11 = dynamic_cast<platform::X11App*>(&platform::App::Shared());
    ASSERT_NE(X11, nullptr);
    D = X11->Display();
    Errors = X11->ErrorCount();
  }
  // Lets the last requests' errors arrive, then counts them.
  void TearDown() override {
    if (!X11) return;
    Pump([] { return false; }, 3);
    EXPECT_EQ(X11->ErrorCount(), Errors) << "X protocol errors";
  }
  // Runs the pump until Done or WaitLimit has passed, or for at most Rounds
  // rounds (PumpX11).
  bool Pump(const std::function<bool()>& Done, int32_t Rounds = 0) { return PumpX11(D, Done, Rounds); }

  platform::X11App* X11 = nullptr;
  Display* D = nullptr;
  int32_t Errors = 0;
};

// X11Test with a second connection, Other, as another client has: for
// looking at the application's windows from outside. The two connections are
// not ordered with each other: a read through Other sees the application's
// requests only once they have reached the server, so call Seen() (or Pump)
// between the application's calls and such a read.
class X11PeerTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (HasFatalFailure()) return;
    Other = XOpenDisplay(nullptr);
    ASSERT_NE(Other, nullptr);
  }
  // Waits until the server has handled every request the application sent.
  void Seen() { XSync(D, False); }
  // Closes Other after the application's errors are counted.
  void TearDown() override {
    X11Test::TearDown();
    if (Other) XCloseDisplay(Other);
  }

  Display* Other = nullptr;
};

struct XImageDeleter {
  void operator()(XImage* I) const { XDestroyImage(I); }
};
using XImagePtr = std::unique_ptr<XImage, XImageDeleter>;

// Window's W x H pixels at (X0, Y0) as the server has them, null when it
// gives none.
inline XImagePtr ReadWindow(Display* D, unsigned long Window, int X0, int Y0, uint32_t W, uint32_t H) {
  return XImagePtr(XGetImage(D, Window, X0, Y0, W, H, AllPlanes, ZPixmap));
}

// "" when Image shows Frame (W x H packed BGRA rows), else the first pixel
// that differs. A window without alpha keeps none, so the fourth byte is not
// compared. The pixels are read through the image's masks (the window's
// visual): on a visual of fewer than 8 bits a channel, each channel may be
// off by less than 2^(8 - bits), the precision of its field.
inline std::string FrameDifference(XImage& Image, std::span<const uint8_t> Frame, uint32_t W, uint32_t H) {
  platform::X11PixelLayout Masks;
  Masks.Red = uint32_t(Image.red_mask), Masks.Green = uint32_t(Image.green_mask), Masks.Blue = uint32_t(Image.blue_mask);
  const uint32_t Fields[3] = {Masks.Red, Masks.Green, Masks.Blue};
  int Limit[3];
  for (int C = 0; C < 3; ++C) {
    const int Bits = platform::MaskBits(Fields[C]);
    Limit[C] = Bits >= 8 ? 1 : 1 << (8 - Bits);
  }
  for (uint32_t Y = 0; Y < H; ++Y)
    for (uint32_t X = 0; X < W; ++X) {
      const uint32_t P = platform::RgbOfPixel(Masks, uint32_t(XGetPixel(&Image, int(X), int(Y))));
      const uint8_t* F = &Frame[(size_t(Y) * W + X) * 4];
      const uint32_t Want = uint32_t(F[2]) << 16 | uint32_t(F[1]) << 8 | F[0];
      bool Same = true;
      for (int C = 0; C < 3; ++C) {
        const int Shift = 16 - 8 * C;
        Same = Same && std::abs(int((P >> Shift) & 0xFF) - int((Want >> Shift) & 0xFF)) < Limit[C];
      }
      if (!Same) {
        std::ostringstream Text;
        Text << "(" << X << ", " << Y << "): " << std::hex << P << ", want " << Want;
        return Text.str();
      }
    }
  return "";
}

}  // namespace kxtest
