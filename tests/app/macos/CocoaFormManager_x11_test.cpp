// Windows, views, cursors and displays on the X11 backend under a virtual X
// server, driven with XTest input and read back over a second connection as
// a window manager or another client would.
#include "app/macos/CocoaFormManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/App.h"
#include "platform/Cursor.h"
#include "platform/Displays.h"
#include "platform/PlatformLayer.h"
#include "platform/Processes.h"
#include "platform/x11/X11App.h"
#include "platform/x11/X11Displays.h"
#include "platform/x11/X11Windows.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/TestSupport.h"
#include "tests/X11TestSupport.h"

namespace {

using platform::Event;

struct TOwner {
  std::vector<std::string> Lines;
  std::vector<Event> Keys;
  void Mouse(const Event&, int32_t Button, TMouseAction Action) {
    static const char* Names[] = {"mMove", "mDown", "mUp", "mDblClick", "mWheel"};
    if (Action != mMove) Lines.push_back(std::string(Names[Action]) + " " + std::to_string(Button));
  }
  void Key(const Event& E, TKeyAction Action) {
    if (Action == kDown) Keys.push_back(E);
  }
  void Close() { Lines.push_back("close"); }
  [[nodiscard]] TViewWrapper* Make() {
    return NewViewWrapper(TSendMouse::Bind<&TOwner::Mouse>(this), TSendKey::Bind<&TOwner::Key>(this),
                          TSendClose::Bind<&TOwner::Close>(this), TSendRefresh(), true);
  }
};

class X11ViewTest : public kxtest::X11PeerTest {
 protected:
  void SetUp() override {
    X11PeerTest::SetUp();
    if (HasFatalFailure()) return;
  }
  void TearDown() override {
    ViewWrapperList->Clear();
    X11PeerTest::TearDown();
  }
  // A shown, focused window whose content is at (100, 100) points, 200 x 150.
  TViewWrapper* Shown(TOwner& Owner) {
    TViewWrapper* W = Owner.Make();
    platform::Window& Win = W->Window->Native();
    Win.SetFrame(Win.ContentRectForFrameRect(platform::CGRectMake(100, 100, 200, 150)), true);
    Win.MakeKeyAndOrderFront();
    EXPECT_TRUE(Pump([&] { return Win.IsKeyWindow(); }));
    return W;
  }
  unsigned long Xid(TViewWrapper* W) { return W->Window->Native().WindowNumber(); }

};

TEST_F(X11ViewTest, ADoubleClickGivesMDblClick) {
  TOwner Owner;
  TViewWrapper* W = Shown(Owner);
  // Content root pixels: x 100..300, y 800 - 250 .. 800 - 100.
  XTestFakeMotionEvent(D, -1, 200, 600, 0);
  for (int I = 0; I < 2; ++I) {
    XTestFakeButtonEvent(D, 1, True, 0);
    XTestFakeButtonEvent(D, 1, False, 0);
  }
  XTestFakeButtonEvent(D, 3, True, 0);
  XTestFakeButtonEvent(D, 3, False, 0);
  ASSERT_TRUE(Pump([&] { return Owner.Lines.size() >= 6; })) << ::testing::PrintToString(Owner.Lines);
  EXPECT_EQ(Owner.Lines, (std::vector<std::string>{"mDown 1", "mUp 1", "mDblClick 1", "mUp 1", "mDown 4", "mUp 4"}));
  // The pointer, as the pump remembered it: screen points from the bottom.
  double X, Y;
  platform::App::Shared().MouseLocation(X, Y);
  EXPECT_EQ(X, 200);
  EXPECT_EQ(Y, 199);
  W->Release();
}

TEST_F(X11ViewTest, WmDeleteWindowReachesDoCloseAndTheWindowStays) {
  TOwner Owner;
  TViewWrapper* W = Shown(Owner);
  XEvent E{};
  E.xclient.type = ClientMessage;
  E.xclient.window = Xid(W);
  E.xclient.message_type = XInternAtom(Other, "WM_PROTOCOLS", False);
  E.xclient.format = 32;
  E.xclient.data.l[0] = long(XInternAtom(Other, "WM_DELETE_WINDOW", False));
  E.xclient.data.l[1] = CurrentTime;
  XSendEvent(Other, Xid(W), False, NoEventMask, &E);
  XSync(Other, False);
  ASSERT_TRUE(Pump([&] { return !Owner.Lines.empty(); }));
  EXPECT_EQ(Owner.Lines, std::vector<std::string>{"close"});
  XWindowAttributes A;
  ASSERT_TRUE(XGetWindowAttributes(Other, Xid(W), &A));
  EXPECT_EQ(A.map_state, IsViewable);
  EXPECT_TRUE(W->Window->Native().IsVisible());
  W->Release();
}

TEST_F(X11ViewTest, FrameAnswersTheRequestAtOnceAndAfterTheServerConfirms) {
  if (kxtest::WindowManagerRunning(D)) GTEST_SKIP() << "reads the unframed geometry it asked for";
  TOwner Owner;
  TViewWrapper* W = Shown(Owner);
  platform::Window& Win = W->Window->Native();
  const platform::CGRect R = platform::CGRectMake(321, 123, 456, 234);
  Win.SetFrame(R, true);
  auto Same = [&] {
    const platform::CGRect F = Win.Frame();
    return F.origin.x == R.origin.x && F.origin.y == R.origin.y && F.size.width == R.size.width &&
           F.size.height == R.size.height;
  };
  EXPECT_TRUE(Same());
  Pump([] { return false; }, 10);
  EXPECT_TRUE(Same());
  // Where the server has the window: no window manager, so no frame around it.
  XWindowAttributes A;
  ASSERT_TRUE(XGetWindowAttributes(Other, Xid(W), &A));
  EXPECT_EQ(A.x, 321);
  EXPECT_EQ(A.y, 800 - 123 - 234);
  EXPECT_EQ(A.width, 456);
  EXPECT_EQ(A.height, 234);
  EXPECT_EQ(W->View->Native().Bounds().size.width, 456);
  W->Release();
}

// Sizes asked for in a row come back from the server as one notice each;
// the notices of sizes already left behind must not size the window (and so
// lay out and draw it) at them again before the last one.
TEST_F(X11ViewTest, NoticesOfSizesAlreadyLeftNeverSizeTheWindowAgain) {
  if (kxtest::WindowManagerRunning(D)) GTEST_SKIP() << "a manager answers the requests with notices of its own";
  // Records each size the window takes and passes the news on.
  struct TSizes : platform::WindowDelegate {
    platform::Window* Win = nullptr;
    platform::WindowDelegate* Next = nullptr;
    std::vector<std::pair<double, double>> Seen;
    void WindowDidBecomeKey() override { if (Next) Next->WindowDidBecomeKey(); }
    void WindowDidResignKey() override { if (Next) Next->WindowDidResignKey(); }
    void WindowDidMove() override { if (Next) Next->WindowDidMove(); }
    void WindowDidResize() override {
      Seen.push_back({Win->Frame().size.width, Win->Frame().size.height});
      if (Next) Next->WindowDidResize();
    }
  };
  TOwner Owner;
  TViewWrapper* W = Shown(Owner);
  platform::Window& Win = W->Window->Native();
  TSizes Sizes;
  Sizes.Win = &Win;
  Sizes.Next = Win.Delegate();
  Win.SetDelegate(&Sizes);
  const platform::CGRect Steps[] = {platform::CGRectMake(100, 100, 300, 200), platform::CGRectMake(150, 120, 400, 250),
                                    platform::CGRectMake(321, 123, 456, 234)};
  for (const platform::CGRect& R : Steps) Win.SetFrame(R, true);
  const std::vector<std::pair<double, double>> Asked = {{300, 200}, {400, 250}, {456, 234}};
  EXPECT_EQ(Sizes.Seen, Asked);
  Pump([] { return false; }, 10);
  // The server's notices change nothing: the window keeps the last size.
  EXPECT_EQ(Sizes.Seen, Asked);
  EXPECT_EQ(Win.Frame().size.width, 456);
  EXPECT_EQ(Win.Frame().size.height, 234);
  EXPECT_EQ(W->View->Native().Bounds().size.width, 456);
  Win.SetDelegate(Sizes.Next);
  W->Release();
}

TEST_F(X11ViewTest, ANonAsciiTitleReadsBackFromNetWmName) {
  TOwner Owner;
  TViewWrapper* W = Owner.Make();
  W->Window->Native().SetTitle(u"Gr\u00FC\u00DFe \u2014 \u7A93 \U0001F600");
  Seen();
  Atom Type;
  int Format;
  unsigned long Count, After;
  unsigned char* Data = nullptr;
  ASSERT_EQ(XGetWindowProperty(Other, Xid(W), XInternAtom(Other, "_NET_WM_NAME", False), 0, 256, False,
                               AnyPropertyType, &Type, &Format, &Count, &After, &Data),
            Success);
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(Type, XInternAtom(Other, "UTF8_STRING", False));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Data), Count), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 \xE7\xAA\x93 \xF0\x9F\x98\x80");
  XFree(Data);
  W->Release();
}

TEST_F(X11ViewTest, TheRetainedImageIsPutAgainAfterUnmapAndMap) {
  if (kxtest::WindowManagerRunning(D)) GTEST_SKIP() << "the manager places and sizes the window again on remapping";
  TOwner Owner;
  TViewWrapper* W = Shown(Owner);
  // 200 x 150 pixels: left half one colour, right half another (BGRA).
  std::vector<uint8_t> Pixels(200 * 150 * 4);
  for (int Y = 0; Y < 150; ++Y)
    for (int X = 0; X < 200; ++X) {
      uint8_t* P = &Pixels[size_t(Y * 200 + X) * 4];
      P[0] = X < 100 ? 0x20 : 0xE0;
      P[1] = 0x80;
      P[2] = X < 100 ? 0xF0 : 0x10;
      P[3] = 0xFF;
    }
  W->View->Native().SetImage(Pixels.data(), 200, 150, 200 * 4);
  platform::Window& Win = W->Window->Native();
  Win.OrderOut();
  Pump([] { return false; }, 5);
  Win.MakeKeyAndOrderFront();
  ASSERT_TRUE(Pump([&] { return Win.IsKeyWindow(); }));
  Pump([] { return false; }, 5);
  const kxtest::XImagePtr I = kxtest::ReadWindow(Other, Xid(W), 0, 0, 200, 150);
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(XGetPixel(I.get(), 10, 10), 0xF08020u);
  EXPECT_EQ(XGetPixel(I.get(), 190, 140), 0x1080E0u);
  W->Release();
}

// The X windows below Window, the first child at each level, top down.
std::vector<::Window> FirstDescendants(Display* D, ::Window Window) {
  std::vector<::Window> Line;
  for (;;) {
    ::Window Root, Parent, *Kids = nullptr;
    unsigned N = 0;
    if (!XQueryTree(D, Window, &Root, &Parent, &Kids, &N) || N == 0) {
      if (Kids) XFree(Kids);
      return Line;
    }
    Window = Kids[0];
    XFree(Kids);
    Line.push_back(Window);
  }
}

// A subview's child window keeps its distance from the content's bottom
// edge as the window grows and shrinks (Cocoa's frames count from the
// bottom, X's from the top).
TEST_F(X11ViewTest, ASubviewsChildWindowStaysAtItsDistanceFromTheBottom) {
  TOwner Owner;
  TViewWrapper* W = Shown(Owner);
  W->View->Native().AddSubview(platform::View::Create(platform::CGRectMake(10, 5, 30, 20)));
  platform::Window& Win = W->Window->Native();
  for (const int DH : {0, 70, -100}) {
    platform::CGRect F = Win.Frame();
    F.origin.y -= DH;  // the top edge stays
    F.size.height += DH;
    Win.SetFrame(F, true);
    const int ContentHeight = int(Win.ContentRectForFrameRect(F).size.height);
    std::vector<::Window> Line;
    XWindowAttributes A{};
    const bool Placed = Pump([&] {
      Line = FirstDescendants(Other, Xid(W));
      return Line.size() == 2 && XGetWindowAttributes(Other, Line[1], &A) && A.y == ContentHeight - 5 - 20;
    });
    EXPECT_TRUE(Placed) << "content height " << ContentHeight << ": child at y " << A.y;
    EXPECT_EQ(A.x, 10);
    EXPECT_EQ(A.height, 20);
  }
  W->Release();
}

// A shown window asking for translucency is made again with the server's
// 32-bit visual: shown and key again, with its title, opacity, child
// windows and pixels (their alpha byte kept), and clicks still reach its
// view. Asking for opacity again brings the screen's visual back.
TEST_F(X11ViewTest, TranslucencyRemakesTheWindowWithA32BitVisualKeepingWhatWasAsked) {
  XVisualInfo Info{};
  const bool HasArgb = XMatchVisualInfo(Other, DefaultScreen(Other), 32, TrueColor, &Info);
  const int PlainDepth = DefaultDepth(Other, DefaultScreen(Other));
  TOwner Owner;
  TViewWrapper* W = Shown(Owner);
  platform::Window& Win = W->Window->Native();
  Win.SetTitle(u"Probe");
  Win.SetAlphaValue(0.5);
  platform::View& V = W->View->Native();
  const platform::CGRect B = V.ConvertRectToBacking(V.Bounds());
  const uint32_t Width = uint32_t(B.size.width), Height = uint32_t(B.size.height);
  // Opaque on the left, half-transparent premultiplied on the right.
  std::vector<uint8_t> Pixels(size_t(Width) * Height * 4);
  for (uint32_t I = 0; I < Width * Height; ++I) {
    const bool Left = I % Width < Width / 2;
    const uint8_t P[4] = {uint8_t(Left ? 0x20 : 0x10), uint8_t(Left ? 0x80 : 0x40), uint8_t(Left ? 0xF0 : 0x70),
                          uint8_t(Left ? 0xFF : 0x80)};
    std::copy(P, P + 4, &Pixels[size_t(I) * 4]);
  }
  V.SetImage(Pixels.data(), Width, Height, size_t(Width) * 4);
  const unsigned long Before = Xid(W);
  auto Depth = [&] {
    XWindowAttributes A{};
    return XGetWindowAttributes(Other, Xid(W), &A) && A.map_state == IsViewable ? A.depth : 0;
  };

  Win.SetBackgroundColor(platform::DeviceColor{0, 0, 0, 0});
  EXPECT_EQ(Xid(W), Before) << "only a window not opaque asks for translucency";
  Win.SetOpaque(false);
  ASSERT_TRUE(Pump([&] { return Depth() == (HasArgb ? 32 : PlainDepth) && Win.IsKeyWindow(); }));
  Pump([] { return false; }, 5);
  EXPECT_EQ(Xid(W) != Before, HasArgb);
  char* Name = nullptr;
  ASSERT_TRUE(XFetchName(Other, Xid(W), &Name));
  EXPECT_STREQ(Name, "Probe");
  XFree(Name);
  EXPECT_EQ(FirstDescendants(Other, Xid(W)).size(), 1u) << "the view's child window";
  // The pixels, once the new window's exposure is answered (a window manager
  // maps it again in its own time).
  const unsigned long Mask = HasArgb ? 0xFFFFFFFFul : 0xFFFFFFul;
  kxtest::XImagePtr I;
  Pump([&] {
    I = kxtest::ReadWindow(Other, Xid(W), 0, 0, Width, Height);
    return I && (XGetPixel(I.get(), 3, 3) & Mask) == (0xFFF08020ul & Mask) &&
           (XGetPixel(I.get(), int(Width) - 3, 3) & Mask) == (0x80704010ul & Mask);
  });
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(XGetPixel(I.get(), 3, 3) & Mask, 0xFFF08020ul & Mask);
  EXPECT_EQ(XGetPixel(I.get(), int(Width) - 3, 3) & Mask, 0x80704010ul & Mask);
  int RootX = 0, RootY = 0;
  ::Window Child;
  XTranslateCoordinates(Other, Xid(W), DefaultRootWindow(Other), 20, 20, &RootX, &RootY, &Child);
  XTestFakeMotionEvent(D, -1, RootX, RootY, 0);
  XTestFakeButtonEvent(D, 1, True, 0);
  XTestFakeButtonEvent(D, 1, False, 0);
  ASSERT_TRUE(Pump([&] { return Owner.Lines.size() >= 2; }));
  EXPECT_EQ(Owner.Lines[0], "mDown 1");

  Win.SetOpaque(true);
  EXPECT_TRUE(Pump([&] { return Depth() == PlainDepth; }));
  W->Release();
}

// Every X window on the server, the root's descendants walked top down with
// the server grabbed: no other client (a window manager) destroys one
// between finding it and asking for its children.
std::vector<::Window> AllWindows(Display* D) {
  std::vector<::Window> All, Pending{DefaultRootWindow(D)};
  XGrabServer(D);
  while (!Pending.empty()) {
    const ::Window W = Pending.back();
    Pending.pop_back();
    ::Window Root, Parent, *Kids = nullptr;
    unsigned N = 0;
    if (!XQueryTree(D, W, &Root, &Parent, &Kids, &N)) continue;
    for (unsigned I = 0; I < N; ++I) {
      All.push_back(Kids[I]);
      Pending.push_back(Kids[I]);
    }
    if (Kids) XFree(Kids);
  }
  XUngrabServer(D);
  XSync(D, False);
  return All;
}

// A window another client destroyed (xdotool windowclose) and then shown
// again comes back as a new X window with its title, its view's child window
// and, when it asked for translucency meanwhile, the 32-bit visual. Every X
// window made for it, shown or not, is destroyed with the window: none is
// left on the server afterwards.
TEST_F(X11ViewTest, AWindowAnotherClientDestroyedIsMadeAgainWhenShownAndDestroyedAtTheEnd) {
  XVisualInfo Info{};
  const bool HasArgb = XMatchVisualInfo(Other, DefaultScreen(Other), 32, TrueColor, &Info);
  const int PlainDepth = DefaultDepth(Other, DefaultScreen(Other));
  platform::App& A = platform::App::Shared();
  platform::AppDelegate* Previous = A.Delegate();
  kxtest::TQuitCounter Quits;  // a gone window without an owner asks to quit: refused
  A.SetDelegate(&Quits);
  const struct {
    const char* Name;
    bool Translucent, ShowAgain;
  } Cases[] = {
      {"shown again", false, true},
      {"made translucent while gone, then shown", true, true},
      {"made translucent while gone, never shown", true, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TOwner Owner;
    TViewWrapper* W = Shown(Owner);
    platform::Window& Win = W->Window->Native();
    Win.SetTitle(u"Probe");
    Seen();
    const std::vector<::Window> Before = AllWindows(Other);
    const unsigned long Old = Xid(W);
    XDestroyWindow(Other, Old);
    XSync(Other, False);
    ASSERT_TRUE(Pump([&] { return !Owner.Lines.empty() && Owner.Lines.back() == "close"; }));
    if (C.Translucent) {
      Win.SetBackgroundColor(platform::DeviceColor{0, 0, 0, 0});
      Win.SetOpaque(false);
    }
    if (C.ShowAgain) {
      Win.MakeKeyAndOrderFront();
      const int Want = C.Translucent && HasArgb ? 32 : PlainDepth;
      EXPECT_TRUE(Pump([&] {
        XWindowAttributes Attr{};
        return Xid(W) != Old && XGetWindowAttributes(Other, Xid(W), &Attr) && Attr.map_state == IsViewable &&
               Attr.depth == Want;
      })) << "no new window of depth " << Want << " came up";
      char* Name = nullptr;
      EXPECT_TRUE(XFetchName(Other, Xid(W), &Name));
      EXPECT_STREQ(Name ? Name : "", "Probe");
      if (Name) XFree(Name);
      EXPECT_EQ(FirstDescendants(Other, Xid(W)).size(), 1u) << "the view's child window";
    }
    W->Release();
    ViewWrapperList->Clear();  // the list's reference: the window goes
    // Only windows that were there before the destruction remain (a window
    // manager's frame of the first X window goes with it too).
    EXPECT_TRUE(Pump([&] {
      Seen();
      for (const ::Window X : AllWindows(Other))
        if (std::find(Before.begin(), Before.end(), X) == Before.end()) return false;
      return true;
    })) << "a window made again was left on the server";
  }
  A.SetDelegate(Previous);
}

TEST_F(X11ViewTest, MonitorsSetWithXrandrAreListedPrimaryFirst) {
  // Our connection stays open, so the server keeps the monitors (it resets
  // only when its last client leaves).
  ASSERT_EQ(std::system("xrandr --setmonitor Left 640/160x800/200+0+0 none"), 0);
  ASSERT_EQ(std::system("xrandr --setmonitor '*Right' 640/160x800/200+640+0 none"), 0);
  platform::X11Displays Displays(D);
  const std::vector<platform::CGDirectDisplayID> Ids = Displays.ActiveDisplayList(16);
  std::system("xrandr --delmonitor Left; xrandr --delmonitor Right");
  ASSERT_GE(Ids.size(), 2u);
  EXPECT_EQ(Ids[0], XInternAtom(D, "Right", False));
  EXPECT_EQ(Displays.MainDisplayID(), Ids[0]);
  bool FoundLeft = false;
  for (platform::CGDirectDisplayID Id : Ids)
    if (Id == XInternAtom(D, "Left", False)) {
      FoundLeft = true;
      // Points from the main display's top-left corner.
      const platform::CGRect B = Displays.DisplayBounds(Id);
      EXPECT_EQ(B.origin.x, -640);
      EXPECT_EQ(B.origin.y, 0);
      EXPECT_EQ(B.size.width, 640);
      EXPECT_EQ(B.size.height, 800);
    }
  EXPECT_TRUE(FoundLeft);
  EXPECT_EQ(Displays.DisplayBounds(Ids[0]).origin.x, 0);
  EXPECT_EQ(Displays.DisplayPixelsWide(Ids[0]), 640u);
  EXPECT_EQ(Displays.DisplayPixelEncoding(Ids[0]), "--------RRRRRRRRGGGGGGGGBBBBBBBB");
  // An activity suspends the screen saver; ending it resumes.
  const uint64_t T1 = Displays.BeginActivity(platform::ActivityIdleDisplaySleepDisabled, u"test");
  const uint64_t T2 = Displays.BeginActivity(platform::ActivityIdleDisplaySleepDisabled, u"test");
  EXPECT_NE(T1, T2);
  Displays.EndActivity(T1);
  Displays.EndActivity(T2);
  Displays.EndActivity(T2);
  XSync(D, False);
}

TEST_F(X11ViewTest, CursorCallsInAnyOrderRaiseNoXError) {
  TOwner Owner;
  TViewWrapper* W = Shown(Owner);
  using platform::Cursor;
  Cursor::Show();  // shown already: nothing to undo
  Cursor::Hide();
  Cursor::Hide();
  Cursor::Show();
  Cursor::Show();
  Cursor::IBeam()->Set();
  std::vector<uint8_t> Image(16 * 16 * 4, 0x80);
  {
    std::shared_ptr<Cursor> Custom = Cursor::FromImage(Image.data(), 16, 16, 64, 40, -3);  // hot spot clamped
    Custom->Set();
    Cursor::Hide();
  }  // freed while current
  TOwner Second;
  TViewWrapper* Later = Second.Make();  // a new window takes the current cursor
  Cursor::ResizeNorthWestSouthEast()->Set();
  Cursor::Show();
  Cursor::Arrow()->Set();
  for (auto Make : {&Cursor::PointingHand, &Cursor::Crosshair, &Cursor::ResizeLeftRight, &Cursor::ResizeUpDown,
                    &Cursor::ResizeNorthEastSouthWest})
    Make()->Set();
  XSync(D, False);
  Pump([] { return false; }, 3);
  EXPECT_EQ(X11->ErrorCount(), Errors);
  W->Release();
  Later->Release();
}

// A cursor made from an image is that image with its hot spot, not the
// arrow, and setting it raises no X error.
TEST_F(X11ViewTest, AnImageCursorIsItsImage) {
  TOwner Owner;
  TViewWrapper* W = Shown(Owner);
  using platform::Cursor;
  std::vector<uint8_t> Image(16 * 16 * 4, 0x80);
  // (X.h defines CursorShape as a macro: the shapes are read from cursors.)
  const auto ArrowShape = Cursor::Arrow()->Shape();
  std::shared_ptr<Cursor> C = Cursor::FromImage(Image.data(), 16, 16, 64, 3, 4);
  ASSERT_NE(C, nullptr);
  EXPECT_NE(C->Shape(), ArrowShape);
  EXPECT_EQ(C->HotX(), 3);
  EXPECT_EQ(C->HotY(), 4);
  C->Set();
  Cursor::Arrow()->Set();
  XSync(D, False);
  Pump([] { return false; }, 3);
  EXPECT_EQ(X11->ErrorCount(), Errors);
  W->Release();
}

TEST_F(X11ViewTest, FunctionKeysCarryTheFunctionBitAndNoCharacter) {
  TOwner Owner;
  TViewWrapper* W = Shown(Owner);
  const KeySym Syms[] = {XK_Left, XK_Home, XK_F1, XK_a};
  for (KeySym S : Syms) {
    const KeyCode C = XKeysymToKeycode(D, S);
    ASSERT_NE(C, 0);
    XTestFakeKeyEvent(D, C, True, 0);
    XTestFakeKeyEvent(D, C, False, 0);
  }
  ASSERT_TRUE(Pump([&] { return Owner.Keys.size() >= 4; }));
  const uint16_t MacCodes[] = {123, 115, 122, 0};
  for (size_t I = 0; I < 3; ++I) {
    EXPECT_TRUE(Owner.Keys[I].ModifierFlags() & platform::ModifierFunction) << I;
    EXPECT_TRUE(Owner.Keys[I].Characters().empty()) << I;
    EXPECT_EQ(Owner.Keys[I].KeyCode(), MacCodes[I]) << I;
  }
  EXPECT_FALSE(Owner.Keys[3].ModifierFlags() & platform::ModifierFunction);
  EXPECT_EQ(Owner.Keys[3].Characters(), u"a");
  EXPECT_EQ(Owner.Keys[3].KeyCode(), 0);
  W->Release();
}

}  // namespace

namespace {

// The atoms of Window's _NET_WM_STATE as another client reads them.
std::vector<Atom> WmStates(Display* D, unsigned long Window) {
  std::vector<Atom> States;
  Atom Type;
  int Format;
  unsigned long Count, After;
  unsigned char* Data = nullptr;
  if (XGetWindowProperty(D, Window, XInternAtom(D, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &Type, &Format,
                         &Count, &After, &Data) == Success &&
      Data && Format == 32)
    for (unsigned long I = 0; I < Count; ++I) States.push_back(reinterpret_cast<const Atom*>(Data)[I]);
  if (Data) XFree(Data);
  return States;
}

bool HasState(Display* D, unsigned long Window, const char* Name) {
  const std::vector<Atom> S = WmStates(D, Window);
  return std::find(S.begin(), S.end(), XInternAtom(D, Name, False)) != S.end();
}

}  // namespace

TEST_F(X11ViewTest, OwnerTaskbarFixedSizeAndPopUpReachTheServer) {
  if (kxtest::WindowManagerRunning(D)) GTEST_SKIP() << "sizes the dialog as if no frame surrounded it";
  TOwner OwnerLog, PopupLog, DialogLog;
  TViewWrapper* Owner = Shown(OwnerLog);
  TViewWrapper* Popup = PopupLog.Make();
  TViewWrapper* Dialog = DialogLog.Make();
  platform::Window& P = Popup->Window->Native();
  platform::Window& Dl = Dialog->Window->Native();

  // An owned dialog of fixed size, kept out of the taskbar before it is shown.
  Dl.SetStyleMask(platform::WindowStyleTitled | platform::WindowStyleClosable);
  Dl.SetFrame(Dl.ContentRectForFrameRect(platform::CGRectMake(50, 60, 240, 120)), true);
  Dl.SetParentWindow(&Owner->Window->Native());
  Dl.SetShowsInTaskbar(false);
  Seen();
  ::Window Transient = 0;
  ASSERT_TRUE(XGetTransientForHint(Other, Xid(Dialog), &Transient));
  EXPECT_EQ(Transient, Xid(Owner));
  EXPECT_TRUE(HasState(Other, Xid(Dialog), "_NET_WM_STATE_SKIP_TASKBAR"));
  XSizeHints Hints{};
  long Supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(Other, Xid(Dialog), &Hints, &Supplied));
  EXPECT_TRUE((Hints.flags & PMinSize) && (Hints.flags & PMaxSize));
  EXPECT_EQ(Hints.min_width, 240);
  EXPECT_EQ(Hints.max_width, 240);
  EXPECT_EQ(Hints.min_height, 120);
  EXPECT_EQ(Hints.max_height, 120);
  // Shown, withdrawn and shown again: the state is written again before each
  // mapping (a window manager drops it on withdrawal).
  Dl.MakeKeyAndOrderFront();
  ASSERT_TRUE(Pump([&] { return Dl.IsKeyWindow(); }));
  Dl.OrderOut();
  Pump([] { return false; }, 5);
  XDeleteProperty(Other, Xid(Dialog), XInternAtom(Other, "_NET_WM_STATE", False));
  XSync(Other, False);
  Dl.MakeKeyAndOrderFront();
  ASSERT_TRUE(Pump([&] { return Dl.IsKeyWindow(); }));
  EXPECT_TRUE(HasState(Other, Xid(Dialog), "_NET_WM_STATE_SKIP_TASKBAR"));
  // Back in the taskbar, owner removed.
  Dl.OrderOut();
  Pump([] { return false; }, 5);
  Dl.SetShowsInTaskbar(true);
  Dl.SetParentWindow(nullptr);
  Seen();
  EXPECT_FALSE(HasState(Other, Xid(Dialog), "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_FALSE(XGetTransientForHint(Other, Xid(Dialog), &Transient));

  // A pop-up: override-redirect, and the owner keeps the keyboard.
  Owner->Window->Native().MakeKeyAndOrderFront();
  ASSERT_TRUE(Pump([&] { return Owner->Window->Native().IsKeyWindow(); }));
  P.SetStyleMask(platform::WindowStyleBorderless);
  P.SetLevel(platform::WindowLevel::PopUpMenu);
  P.SetParentWindow(&Owner->Window->Native());
  P.MakeKeyAndOrderFront();
  XWindowAttributes A;
  ASSERT_TRUE(Pump([&] { return XGetWindowAttributes(Other, Xid(Popup), &A) && A.map_state == IsViewable; }));
  EXPECT_TRUE(A.override_redirect);
  Pump([] { return false; }, 5);
  EXPECT_FALSE(P.IsKeyWindow());
  EXPECT_TRUE(Owner->Window->Native().IsKeyWindow());
  ::Window Focus = 0;
  int Revert = 0;
  XGetInputFocus(Other, &Focus, &Revert);
  EXPECT_EQ(Focus, Xid(Owner));
  Popup->Release();
  Dialog->Release();
  Owner->Release();
}

namespace {

// A CARDINAL or ATOM list property of Window as 32-bit items; empty when absent.
std::vector<unsigned long> Items32(Display* D, unsigned long Window, const char* Name) {
  Atom Type = 0;
  int Format = 0;
  unsigned long Count = 0, After = 0;
  unsigned char* Data = nullptr;
  std::vector<unsigned long> R;
  if (XGetWindowProperty(D, Window, XInternAtom(D, Name, False), 0, 1 << 16, False, AnyPropertyType, &Type, &Format,
                         &Count, &After, &Data) == Success &&
      Data && Format == 32)
    for (unsigned long I = 0; I < Count; ++I) R.push_back(reinterpret_cast<unsigned long*>(Data)[I] & 0xFFFFFFFFul);  // Xlib sign-extends
  if (Data) XFree(Data);
  return R;
}

std::string Text8(Display* D, unsigned long Window, Atom Property) {
  XTextProperty T{};
  std::string R;
  if (XGetTextProperty(D, Window, &T, Property) && T.value) R.assign(reinterpret_cast<char*>(T.value), T.nitems);
  if (T.value) XFree(T.value);
  return R;
}

}  // namespace

// What desktops read from a window: its program (WM_CLASS), process and host,
// the ping protocol answered, the application's icon, a modal box's type and
// state.
TEST_F(X11ViewTest, WindowsCarryTheDesktopConventions) {
  TOwner MainLog, BoxLog;
  TViewWrapper* Main = Shown(MainLog);
  const unsigned long M = Xid(Main);
  Seen();
  XClassHint Class{};
  ASSERT_TRUE(XGetClassHint(Other, M, &Class));
  EXPECT_STREQ(Class.res_name, program_invocation_short_name);
  std::string WantClass = program_invocation_short_name;
  WantClass[0] = char(std::toupper(uint8_t(WantClass[0])));
  EXPECT_EQ(Class.res_class, WantClass);
  XFree(Class.res_name);
  XFree(Class.res_class);
  EXPECT_EQ(Items32(Other, M, "_NET_WM_PID"), std::vector<unsigned long>{static_cast<unsigned long>(getpid())});
  char Host[256] = {};
  ASSERT_EQ(gethostname(Host, sizeof Host - 1), 0);
  EXPECT_EQ(Text8(Other, M, XA_WM_CLIENT_MACHINE), Host);
  EXPECT_EQ(Items32(Other, M, "_NET_WM_WINDOW_TYPE"),
            std::vector<unsigned long>{XInternAtom(Other, "_NET_WM_WINDOW_TYPE_NORMAL", False)});

  // The window takes keyboard input and belongs to the application's group,
  // led by a window of its own that is never mapped and names the program.
  ::Window Leader = 0;
  {
    XWMHints* H = XGetWMHints(Other, M);
    ASSERT_NE(H, nullptr);
    EXPECT_TRUE((H->flags & InputHint) && H->input);
    EXPECT_TRUE(H->flags & WindowGroupHint);
    Leader = H->window_group;
    XFree(H);
  }
  ASSERT_NE(Leader, 0u);
  EXPECT_NE(Leader, M);
  XWindowAttributes LeaderAttributes;
  ASSERT_TRUE(XGetWindowAttributes(Other, Leader, &LeaderAttributes));
  EXPECT_EQ(LeaderAttributes.map_state, IsUnmapped);
  EXPECT_EQ(Items32(Other, Leader, "_NET_WM_PID"), std::vector<unsigned long>{static_cast<unsigned long>(getpid())});
  EXPECT_EQ(Items32(Other, M, "WM_CLIENT_LEADER"), std::vector<unsigned long>{Leader});

  // _NET_WM_PING: the same message comes back on the root window.
  Atom* Protocols = nullptr;
  int Count = 0;
  ASSERT_TRUE(XGetWMProtocols(Other, M, &Protocols, &Count));
  const Atom Ping = XInternAtom(Other, "_NET_WM_PING", False);
  EXPECT_NE(std::find(Protocols, Protocols + Count, Ping), Protocols + Count);
  XFree(Protocols);
  const ::Window Root = DefaultRootWindow(Other);
  XSelectInput(Other, Root, SubstructureNotifyMask | PropertyChangeMask);
  XEvent Ask{};
  Ask.xclient.type = ClientMessage;
  Ask.xclient.window = M;
  Ask.xclient.message_type = XInternAtom(Other, "WM_PROTOCOLS", False);
  Ask.xclient.format = 32;
  Ask.xclient.data.l[0] = long(Ping);
  Ask.xclient.data.l[1] = 4321;
  Ask.xclient.data.l[2] = long(M);
  XSendEvent(Other, M, False, NoEventMask, &Ask);
  XSync(Other, False);
  bool Answered = false;
  EXPECT_TRUE(Pump([&] {
    while (XPending(Other)) {
      XEvent E;
      XNextEvent(Other, &E);
      if (E.type == ClientMessage && E.xclient.window == Root && Atom(E.xclient.data.l[0]) == Ping &&
          E.xclient.data.l[1] == 4321)
        Answered = true;
    }
    return Answered;
  }));

  // The application's icon on every window, straight (not premultiplied) ARGB.
  const uint8_t Icon[] = {0x40, 0x20, 0x10, 0x80, 1, 2, 3, 255};
  platform::CurrentWindowing().SetApplicationIconImage(Icon, 2, 1, 8);
  Seen();
  EXPECT_EQ(Items32(Other, M, "_NET_WM_ICON"), (std::vector<unsigned long>{2, 1, 0x80204080, 0xFF030201}));

  // A modal box: a dialog marked modal, over its owner.
  TViewWrapper* Box = BoxLog.Make();
  platform::Window& B = Box->Window->Native();
  B.SetStyleMask(platform::WindowStyleTitled);
  B.SetParentWindow(&Main->Window->Native());
  B.SetLevel(platform::WindowLevel::ModalPanel);
  B.MakeKeyAndOrderFront();
  Seen();
  EXPECT_EQ(Items32(Other, Xid(Box), "_NET_WM_WINDOW_TYPE"),
            std::vector<unsigned long>{XInternAtom(Other, "_NET_WM_WINDOW_TYPE_DIALOG", False)});
  EXPECT_TRUE(HasState(Other, Xid(Box), "_NET_WM_STATE_MODAL"));
  EXPECT_EQ(Items32(Other, Xid(Box), "_NET_WM_ICON").size(), 4u);
  {
    XWMHints* H = XGetWMHints(Other, Xid(Box));
    ASSERT_NE(H, nullptr);
    EXPECT_TRUE((H->flags & InputHint) && H->input);
    EXPECT_EQ(H->window_group, Leader);
    XFree(H);
  }
  XSelectInput(Other, Root, NoEventMask);
  Box->Release();
  Main->Release();
}

namespace {

// The server's time now, as a zero-length append to a property of a window of
// D's own reports it.
Time ServerNow(Display* D) {
  const ::Window W = XCreateSimpleWindow(D, DefaultRootWindow(D), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(D, W, PropertyChangeMask);
  XChangeProperty(D, W, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent E;
  XWindowEvent(D, W, PropertyChangeMask, &E);
  XDestroyWindow(D, W);
  return E.xproperty.time;
}

}  // namespace

// _NET_WM_USER_TIME is the server time of the user's last press in the
// window: a click's, then a later key's; a window shown after them carries
// the last one from its mapping.
TEST_F(X11ViewTest, TheUserTimeFollowsPressesAndANewWindowCarriesIt) {
  TOwner MainLog, BoxLog;
  TViewWrapper* Main = Shown(MainLog);
  const unsigned long M = Xid(Main);
  const Time BeforeClick = ServerNow(Other);
  // Content root pixels: x 100..300, y 800 - 250 .. 800 - 100.
  XTestFakeMotionEvent(D, -1, 200, 600, 0);
  XTestFakeButtonEvent(D, 1, True, 0);
  XTestFakeButtonEvent(D, 1, False, 0);
  ASSERT_TRUE(Pump([&] { return !MainLog.Lines.empty(); }));
  const Time AfterClick = ServerNow(Other);
  const std::vector<unsigned long> Clicked = Items32(Other, M, "_NET_WM_USER_TIME");
  ASSERT_EQ(Clicked.size(), 1u);
  EXPECT_GE(Clicked[0], BeforeClick);
  EXPECT_LE(Clicked[0], AfterClick);
  XTestFakeKeyEvent(D, XKeysymToKeycode(D, XK_a), True, 0);
  XTestFakeKeyEvent(D, XKeysymToKeycode(D, XK_a), False, 0);
  ASSERT_TRUE(Pump([&] { return !MainLog.Keys.empty(); }));
  const Time AfterKey = ServerNow(Other);
  const std::vector<unsigned long> Typed = Items32(Other, M, "_NET_WM_USER_TIME");
  ASSERT_EQ(Typed.size(), 1u);
  EXPECT_GE(Typed[0], AfterClick);
  EXPECT_LE(Typed[0], AfterKey);
  // Nothing pressed since: the new window starts with the key's time.
  TViewWrapper* Box = BoxLog.Make();
  platform::Window& B = Box->Window->Native();
  B.SetParentWindow(&Main->Window->Native());
  B.MakeKeyAndOrderFront();
  Seen();
  EXPECT_EQ(Items32(Other, Xid(Box), "_NET_WM_USER_TIME"), Typed);
  Box->Release();
  Main->Release();
}

// W's property Name as bytes of type UTF8_STRING; nullopt when it has none
// of that type.
std::optional<std::string> Utf8Property(Display* D, unsigned long W, const char* Name) {
  Atom Type = 0;
  int Format = 0;
  unsigned long Count = 0, After = 0;
  unsigned char* Data = nullptr;
  std::optional<std::string> R;
  if (XGetWindowProperty(D, W, XInternAtom(D, Name, False), 0, 1 << 16, False, AnyPropertyType, &Type, &Format,
                         &Count, &After, &Data) == Success &&
      Data && Type == XInternAtom(D, "UTF8_STRING", False) && Format == 8)
    R.emplace(reinterpret_cast<const char*>(Data), Count);
  if (Data) XFree(Data);
  return R;
}

// With DESKTOP_STARTUP_ID set, the first window shown carries the id as
// _NET_STARTUP_ID and sends the launcher's "remove" message once, and the
// variable is gone for children: whether main took it out of the
// environment before the windowing started or the windowing takes it.
TEST_F(X11ViewTest, TheFirstWindowShownCompletesTheStartupNotification) {
  const std::string Id = "kx \"test\"_TIME42";
  for (const bool TakenByMain : {true, false}) {
    SCOPED_TRACE(TakenByMain ? "taken by main" : "taken by the windowing");
    ASSERT_EQ(setenv("DESKTOP_STARTUP_ID", Id.c_str(), 1), 0);
    if (TakenByMain) {
      platform::TakeStartupId();
      EXPECT_EQ(std::getenv("DESKTOP_STARTUP_ID"), nullptr);
    }
    auto* Installed = dynamic_cast<platform::X11Windowing*>(&platform::CurrentWindowing());
    ASSERT_NE(Installed, nullptr);
    platform::X11Windowing Windowing(*X11, 0, 0, DisplayHeight(D, DefaultScreen(D)), Installed->Scale());
    EXPECT_EQ(std::getenv("DESKTOP_STARTUP_ID"), nullptr);
    const ::Window Root = DefaultRootWindow(Other);
    XSelectInput(Other, Root, PropertyChangeMask);
    XSync(Other, False);
    const Atom Begin = XInternAtom(Other, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom More = XInternAtom(Other, "_NET_STARTUP_INFO", False);
    auto First = Windowing.NewWindow(platform::CGRectMake(10, 10, 100, 80), platform::WindowStyleTitled);
    auto Second = Windowing.NewWindow(platform::CGRectMake(20, 20, 100, 80), platform::WindowStyleTitled);
    First->MakeKeyAndOrderFront();
    Second->MakeKeyAndOrderFront();
    Seen();
    std::string Message;
    int32_t Begins = 0;
    bool Ended = false, Marked = false;
    const Atom Mark = XInternAtom(Other, "KX_TEST_MARK", False);
    // Reads the messages that came, and the mark below; true once the
    // message ended.
    auto Read = [&] {
      while (XPending(Other)) {
        XEvent E;
        XNextEvent(Other, &E);
        if (E.type == ClientMessage && E.xclient.message_type == Mark) Marked = true;
        if (E.type != ClientMessage || E.xclient.format != 8) continue;
        if (E.xclient.message_type == Begin) ++Begins;
        if (E.xclient.message_type != Begin && E.xclient.message_type != More) continue;
        EXPECT_EQ(E.xclient.window, First->WindowNumber());
        for (int I = 0; I < 20 && !Ended; ++I) {
          if (E.xclient.data.b[I] == 0)
            Ended = true;
          else
            Message += E.xclient.data.b[I];
        }
      }
      return Ended;
    };
    ASSERT_TRUE(Pump(Read));
    // A second message would come at the second window's showing, or while
    // the application handles the windows' mapping: once both are mapped,
    // and a round of the pump later (its sync brings every event their
    // mapping caused), the application sends a mark to the root through its
    // own connection, which keeps its requests in order. Every message it
    // sent before has reached Other once the mark has.
    const auto Viewable = [&](const platform::Window& W) {
      XWindowAttributes A;
      return XGetWindowAttributes(Other, W.WindowNumber(), &A) && A.map_state == IsViewable;
    };
    int32_t Step = 0;  // 0: the windows not yet mapped; 1: mapped; 2: the mark sent
    ASSERT_TRUE(Pump([&] {
      if (Step == 0 && Viewable(*First) && Viewable(*Second)) {
        Step = 1;
      } else if (Step == 1) {
        XEvent M{};
        M.xclient.type = ClientMessage;
        M.xclient.window = First->WindowNumber();
        M.xclient.message_type = Mark;
        M.xclient.format = 32;
        XSendEvent(D, DefaultRootWindow(D), False, PropertyChangeMask, &M);
        XFlush(D);
        Step = 2;
      }
      Read();
      return Marked;
    }));
    EXPECT_EQ(Message, "remove: ID=\"kx \\\"test\\\"_TIME42\"");
    EXPECT_TRUE(Ended);
    EXPECT_EQ(Begins, 1);
    EXPECT_EQ(Utf8Property(Other, First->WindowNumber(), "_NET_STARTUP_ID"), Id);
    EXPECT_EQ(Utf8Property(Other, Second->WindowNumber(), "_NET_STARTUP_ID"), std::nullopt);
    XSelectInput(Other, Root, NoEventMask);
  }
}

TEST_F(X11ViewTest, TheWorkAreaIsTheWindowManagersClippedToTheMonitorOrTheMonitor) {
  platform::X11Displays Displays(D);
  const platform::CGDirectDisplayID Main = Displays.MainDisplayID();
  const platform::CGRect B = Displays.DisplayBounds(Main);
  auto Same = [](const platform::CGRect& R, double X, double Y, double W, double H) {
    return R.origin.x == X && R.origin.y == Y && R.size.width == W && R.size.height == H;
  };
  // No window manager: the whole monitor.
  EXPECT_TRUE(Same(Displays.DisplayWorkArea(Main), B.origin.x, B.origin.y, B.size.width, B.size.height));
  // A manager's area for two desktops, the second current: a 24-pixel panel
  // at the top, and a right edge beyond the screen that the monitor clips.
  const Window Root = DefaultRootWindow(Other);
  const Atom WorkArea = XInternAtom(Other, "_NET_WORKAREA", False);
  const Atom Current = XInternAtom(Other, "_NET_CURRENT_DESKTOP", False);
  long Areas[8] = {0, 0, 100, 100, 0, 24, 5000, 776};
  long Desktop = 1;
  XChangeProperty(Other, Root, WorkArea, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(Areas), 8);
  XChangeProperty(Other, Root, Current, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&Desktop),
                  1);
  XSync(Other, False);
  const platform::CGRect W = Displays.DisplayWorkArea(Main);
  // Malformed (a zero side): the monitor again.
  Areas[6] = 0;
  XChangeProperty(Other, Root, WorkArea, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(Areas), 8);
  XSync(Other, False);
  const platform::CGRect Malformed = Displays.DisplayWorkArea(Main);
  XDeleteProperty(Other, Root, WorkArea);
  XDeleteProperty(Other, Root, Current);
  XSync(Other, False);
  EXPECT_TRUE(Same(W, B.origin.x, 24, B.size.width, 776)) << W.origin.x << " " << W.origin.y << " " << W.size.width
                                                         << " " << W.size.height;
  EXPECT_TRUE(Same(Malformed, B.origin.x, B.origin.y, B.size.width, B.size.height));
}
