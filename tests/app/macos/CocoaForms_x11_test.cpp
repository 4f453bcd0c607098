// The Cocoa form controller on the X11 backend under a virtual X server
// (no window manager), driven with XTest input and read back over a second
// connection: the close box and Ctrl+Q close once, Ctrl+letter follows the
// keyboard layout, client pixels arrive as themselves, wheel buttons scroll
// one step each, the dark theme reaches the window's _GTK_THEME_VARIANT, and
// the overlay is blended over the content in a window of the 32-bit visual.
#include "app/macos/CocoaForms.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/SysPixelFormat.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxPixelFormat.h"
#include "platform/App.h"
#include "platform/PlatformLayer.h"
#include "platform/gpu/GpuView.h"
#include "platform/x11/X11App.h"
#include "tests/app/macos/OverlayTestKit.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/X11TestSupport.h"

// From app/jdScreen.h, whose Screen() clashes with Xlib's Screen type.
void FreeScreen();

namespace {

class TX11Form : public TKxForm {
  KX_CLASS(TX11Form, TKxForm)
 public:
  void CloseQuery(TKxCloseAction& A) override {
    ++Queries;
    A = Refuse ? caNone : caHide;
  }
  int32_t Queries = 0;
  bool Refuse = false;
};

// Logs the form's mouse presses, keys and wheel steps as text.
class TX11Listener : public TEventHandler {
  KX_CLASS(TX11Listener, TEventHandler)
 public:
  void Create(TKxForm* AForm) {
    TEventHandler::Create();
    for (const int32_t Id : {FormEventKey, FormEventMouse, FormEventWheel}) AForm->Events->Subscribe(Id, this);
  }
  void HandleEvent(TObject*, int32_t Code, TObject* Data) override {
    std::ostringstream S;
    if (Code == FormEventMouse) {
      auto* M = static_cast<kxForms::TMouseData*>(Data);
      if (M->Action != mDown) return;
      S << "mDown " << M->Button << " (" << M->X << ',' << M->Y << ')';
    } else if (Code == FormEventKey) {
      auto* K = static_cast<TKeybordData*>(Data);
      S << "key " << int(K->Action) << ' ' << K->Key;
      if (K->Shift.Contains(ssAlt)) S << " alt";
    } else {
      S << "wheel " << static_cast<TMouseWheelData*>(Data)->Params.VerticalSteps;
    }
    Lines.push_back(S.str());
  }
  std::vector<std::string> Lines;
};

class X11FormTest : public kxtest::X11PeerTest {
 protected:
  // Converters between pixel formats are made on first use and live as long
  // as the formats: make the overlay's before the tests count objects.
  static void SetUpTestSuite() { GetPixelConverter(pfA8B8G8R8, pfA8R8G8B8); }
  void SetUp() override {
    X11PeerTest::SetUp();
    if (HasFatalFailure()) return;
    FreeScreen();
  }
  void TearDown() override {
    if (Form) Free(Form);
    if (ViewWrapperList) ViewWrapperList->Clear();
    FreeScreen();
    DarkTheme = 0;
    X11PeerTest::TearDown();
  }
  // A shown, focused form whose client area is at root pixels (100, 200), 200 x 150.
  void ShowForm() {
    Form = New<TX11Form>(CocoaFormControllerFactory);
    Listener = MakeRef<TX11Listener>(Form);
    platform::Window& W = Win();
    W.SetFrame(W.ContentRectForFrameRect(platform::CGRectMake(100, 800 - 200 - 150, 200, 150)), true);
    Form->Show();
    ASSERT_TRUE(Pump([&] { return W.IsKeyWindow(); }));
  }
  platform::Window& Win() {
    return static_cast<TCocoaFormController*>(Form->Controller)->Wrapper->Window->Native();
  }
  unsigned long Xid() { return Win().WindowNumber(); }
  void Key(KeySym S, bool Down) {
    XTestFakeKeyEvent(D, XKeysymToKeycode(D, S), Down ? True : False, 0);
  }

  TX11Form* Form = nullptr;
  TRef<TX11Listener> Listener;
};

TEST_F(X11FormTest, TheCloseBoxClosesOnce) {
  ShowForm();
  XEvent E{};
  E.xclient.type = ClientMessage;
  E.xclient.window = Xid();
  E.xclient.message_type = XInternAtom(Other, "WM_PROTOCOLS", False);
  E.xclient.format = 32;
  E.xclient.data.l[0] = long(XInternAtom(Other, "WM_DELETE_WINDOW", False));
  XSendEvent(Other, Xid(), False, NoEventMask, &E);
  XSync(Other, False);
  ASSERT_TRUE(Pump([&] { return Form->Queries > 0; }));
  Pump([] { return false; }, 10);
  EXPECT_EQ(Form->Queries, 1);
  EXPECT_FALSE(Form->Visible);
  XWindowAttributes A;
  ASSERT_TRUE(XGetWindowAttributes(Other, Xid(), &A));
  EXPECT_NE(A.map_state, IsViewable);
}

namespace {

// Counts the requests to quit and refuses them.
class TQuitCounter : public platform::AppDelegate {
 public:
  platform::TerminateReply ShouldTerminate() override {
    ++Requests;
    return platform::TerminateCancel;
  }
  int32_t Requests = 0;
};

}  // namespace

// Another client destroying the window (xdotool windowclose) closes the form
// once, as the close box does, and nothing is sent to the X window that is
// gone afterwards (the fixture fails on any protocol error): not by the
// form's hiding, nor by later setters. A close the form refuses cannot keep
// a window that is gone: the application is asked to quit instead.
TEST_F(X11FormTest, AWindowDestroyedByAnotherClientClosesTheForm) {
  platform::App& A = platform::App::Shared();
  platform::AppDelegate* Previous = A.Delegate();
  TQuitCounter Quits;
  A.SetDelegate(&Quits);
  for (const bool Refuse : {false, true}) {
    SCOPED_TRACE(Refuse ? "close refused" : "close taken");
    ShowForm();
    Form->Refuse = Refuse;
    XDestroyWindow(Other, Xid());
    XSync(Other, False);
    ASSERT_TRUE(Pump([&] { return Form->Queries > 0; }));
    Pump([] { return false; }, 10);
    EXPECT_EQ(Form->Queries, 1);
    EXPECT_EQ(Form->Visible, Refuse);
    EXPECT_EQ(Quits.Requests, Refuse ? 1 : 0);
    platform::Window& W = Win();
    W.SetTitle(u"gone");
    W.SetFrame(W.ContentRectForFrameRect(platform::CGRectMake(50, 50, 300, 200)), true);
    W.SetAlphaValue(0.5);
    W.MakeKeyAndOrderFront();
    W.OrderOut();
    Pump([] { return false; }, 5);
    EXPECT_EQ(X11->ErrorCount(), Errors);
    Form->Refuse = false;
    Free(std::exchange(Form, nullptr));
    Quits.Requests = 0;
  }
  A.SetDelegate(Previous);
}

TEST_F(X11FormTest, CtrlQClosesOnceAndNeverReachesTheForm) {
  ShowForm();
  Key(XK_Control_L, true);
  Key(XK_q, true);
  Key(XK_q, false);
  Key(XK_Control_L, false);
  ASSERT_TRUE(Pump([&] { return Form->Queries > 0; }));
  Pump([] { return false; }, 10);
  EXPECT_EQ(Form->Queries, 1);
  // Only the Ctrl key itself reached the form, down and up (it plays the
  // Mac's Command key, which has no virtual key).
  EXPECT_EQ(Listener->Lines, (std::vector<std::string>{"key 1 0", "key 0 0"}));
}

// Shortcuts follow the layout (setxkbmap in this test's own server): on
// AZERTY the key labelled Q (in A's place) closes and the key labelled A (in
// Q's place) reaches the form as A; on a Russian layout the key labelled С
// is C.
TEST_F(X11FormTest, CtrlLetterFollowsTheLayout) {
  // X key codes (evdev + 8) by their place on a US keyboard.
  constexpr KeyCode PlaceQ = 24, PlaceA = 38, PlaceC = 54, LeftCtrl = 37;
  struct Restore {
    Display* D;
    ~Restore() { kxtest::SetKeyboardLayout(D, "us"); }
  } R{D};
  ShowForm();
  auto CtrlKey = [&](KeyCode Code) {
    Listener->Lines.clear();
    XTestFakeKeyEvent(D, LeftCtrl, True, 0);
    XTestFakeKeyEvent(D, Code, True, 0);
    XTestFakeKeyEvent(D, Code, False, 0);
    XTestFakeKeyEvent(D, LeftCtrl, False, 0);
    Pump([&] { return Listener->Lines.size() >= 2 && Listener->Lines.back() == "key 0 0"; });
  };
  ASSERT_TRUE(kxtest::SetKeyboardLayout(D, "fr"));
  CtrlKey(PlaceQ);
  EXPECT_EQ(Listener->Lines, (std::vector<std::string>{"key 1 0", "key 1 65", "key 0 0"}));
  EXPECT_EQ(Form->Queries, 0);
  ASSERT_TRUE(kxtest::SetKeyboardLayout(D, "ru"));
  CtrlKey(PlaceC);
  EXPECT_EQ(Listener->Lines, (std::vector<std::string>{"key 1 0", "key 1 67", "key 0 0"}));
  ASSERT_TRUE(kxtest::SetKeyboardLayout(D, "fr"));
  CtrlKey(PlaceA);
  EXPECT_EQ(Form->Queries, 1);
  EXPECT_EQ(Listener->Lines, (std::vector<std::string>{"key 1 0", "key 0 0"}));
}

// A click on a pixel of the client area reaches the form at that pixel, also
// after a window manager's notice put the window somewhere it is not (a
// synthetic ConfigureNotify 19 pixels off, as one reparenting manager sends):
// the place in the window comes from the event's own window coordinates.
TEST_F(X11FormTest, AClickOnAClientPixelArrivesAtThatPixel) {
  ShowForm();
  for (const bool Misreported : {false, true}) {
    SCOPED_TRACE(Misreported ? "after a wrong notice" : "as placed");
    // Where the client area is and how large (a manager's frame takes its
    // part of the size asked for).
    int RootX = 0, RootY = 0;
    ::Window Child = 0;
    ASSERT_TRUE(XTranslateCoordinates(Other, Xid(), DefaultRootWindow(Other), 0, 0, &RootX, &RootY, &Child));
    XWindowAttributes A;
    ASSERT_TRUE(XGetWindowAttributes(Other, Xid(), &A));
    const TPoint Pixels[] = {{0, 0}, {10, 20}, {A.width - 1, A.height - 1}};
    if (Misreported) {
      XEvent E{};
      E.xconfigure.type = ConfigureNotify;
      E.xconfigure.event = Xid();
      E.xconfigure.window = Xid();
      E.xconfigure.x = RootX;
      E.xconfigure.y = RootY + 19;
      E.xconfigure.width = A.width;
      E.xconfigure.height = A.height;
      XSendEvent(Other, Xid(), False, StructureNotifyMask, &E);
      XSync(Other, False);
      Pump([] { return false; }, 5);
    }
    for (const TPoint P : Pixels) {
      SCOPED_TRACE(::testing::Message() << "pixel " << P.X << ',' << P.Y << " of the client at " << RootX << ','
                                        << RootY);
      Listener->Lines.clear();
      XTestFakeMotionEvent(D, -1, RootX + P.X, RootY + P.Y, 0);
      XTestFakeButtonEvent(D, 1, True, 0);
      XTestFakeButtonEvent(D, 1, False, 0);
      ASSERT_TRUE(Pump([&] { return !Listener->Lines.empty(); }));
      std::ostringstream Expected;
      Expected << "mDown 1 (" << P.X << ',' << P.Y << ')';
      EXPECT_EQ(Listener->Lines, std::vector<std::string>{Expected.str()});
      Pump([] { return false; }, 5);
    }
  }
}

TEST_F(X11FormTest, WheelButtonsScrollOneStepEach) {
  ShowForm();
  XTestFakeMotionEvent(D, -1, 150, 250, 0);
  for (const unsigned Button : {4u, 4u, 4u, 4u, 5u}) {
    XTestFakeButtonEvent(D, Button, True, 0);
    XTestFakeButtonEvent(D, Button, False, 0);
  }
  ASSERT_TRUE(Pump([&] { return Listener->Lines.size() >= 5; })) << ::testing::PrintToString(Listener->Lines);
  EXPECT_EQ(Listener->Lines, (std::vector<std::string>{"wheel 1", "wheel 1", "wheel 1", "wheel 1", "wheel -1"}));
}

TEST_F(X11FormTest, TheDarkThemeSetsTheWindowsThemeVariant) {
  auto Variant = [&](unsigned long Window) {
    Atom Type;
    int Format;
    unsigned long Count, After;
    unsigned char* Data = nullptr;
    std::string V;
    if (XGetWindowProperty(Other, Window, XInternAtom(Other, "_GTK_THEME_VARIANT", False), 0, 64, False,
                           AnyPropertyType, &Type, &Format, &Count, &After, &Data) == Success &&
        Data)
      V.assign(reinterpret_cast<char*>(Data), Count);
    if (Data) XFree(Data);
    return V;
  };
  DarkTheme = 1;
  Form = New<TX11Form>(CocoaFormControllerFactory);
  XSync(D, False);
  EXPECT_EQ(Variant(Xid()), "dark");
  EXPECT_TRUE(SetWindowAppearance(&Win(), nullptr));
  XSync(D, False);
  EXPECT_EQ(Variant(Xid()), "light");
  EXPECT_FALSE(SetWindowAppearance(&Win(), "NSAppearanceNameNoSuchThing"));
  XSync(D, False);
  EXPECT_EQ(Variant(Xid()), "light");
}

TEST_F(X11FormTest, StateRequestsWithoutAWindowManagerLeaveTheGeometryAlone) {
  if (kxtest::WindowManagerRunning(D)) GTEST_SKIP() << "a manager acts on the state requests";
  ShowForm();
  const TRect Before = Form->Controller->GetBounds();
  Form->Maximize();
  Form->SetFullScreen(false);
  Win().ToggleFullScreen();
  Win().ToggleFullScreen();
  Pump([] { return false; }, 10);
  const TRect After = Form->Controller->GetBounds();
  EXPECT_EQ(After.Left, Before.Left);
  EXPECT_EQ(After.Top, Before.Top);
  EXPECT_EQ(After.Right, Before.Right);
  EXPECT_EQ(After.Bottom, Before.Bottom);
  EXPECT_TRUE(Win().IsZoomed());  // what was asked
  XWindowAttributes A;
  ASSERT_TRUE(XGetWindowAttributes(Other, Xid(), &A));
  EXPECT_EQ(A.x, 100);
  EXPECT_EQ(A.y, 200);
  EXPECT_EQ(A.width, 200);
}

// The form's bounds are the frame a window manager puts around the client
// area (its _NET_FRAME_EXTENTS: written here as a manager would where none
// runs), both once the frame is known and after the window has moved. Never
// the frame's origin with the client's size, nor the client area alone: a
// box centred on the form would then be off by the frame's size, and by a
// different amount after a move.
TEST_F(X11FormTest, TheBoundsAreTheFrameAroundTheClientAreaBeforeAndAfterAMove) {
  ShowForm();
  const Atom ExtentsAtom = XInternAtom(Other, "_NET_FRAME_EXTENTS", False);
  if (!kxtest::WindowManagerRunning(Other)) {
    long Extents[4] = {5, 5, 24, 5};  // left, right, top, bottom
    XChangeProperty(Other, Xid(), ExtentsAtom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(Extents), 4);
    XSync(Other, False);
  }
  // The client area's place on the server grown by the claimed extents.
  int ClientX = 0, ClientY = 0;
  const auto Frame = [&](TRect& R) {
    Atom Type = 0;
    int Format = 0;
    unsigned long Count = 0, After = 0;
    unsigned char* Data = nullptr;
    long E[4] = {0, 0, 0, 0};
    if (XGetWindowProperty(Other, Xid(), ExtentsAtom, 0, 4, False, XA_CARDINAL, &Type, &Format, &Count, &After,
                           &Data) == Success &&
        Data && Format == 32 && Count == 4)
      for (int I = 0; I < 4; ++I) E[I] = reinterpret_cast<long*>(Data)[I];
    if (Data) XFree(Data);
    XWindowAttributes A;
    ::Window Child = 0;
    if (!XGetWindowAttributes(Other, Xid(), &A) ||
        !XTranslateCoordinates(Other, Xid(), DefaultRootWindow(Other), 0, 0, &ClientX, &ClientY, &Child))
      return false;
    R = {int32_t(ClientX - E[0]), int32_t(ClientY - E[2]), int32_t(ClientX + A.width + E[1]),
         int32_t(ClientY + A.height + E[3])};
    return E[2] > 0;
  };
  const auto Text = [](const TRect& R) {
    std::ostringstream S;
    S << '(' << R.Left << ',' << R.Top << ',' << R.Right << ',' << R.Bottom << ')';
    return S.str();
  };
  TRect Want{};
  EXPECT_TRUE(Pump([&] { return Frame(Want) && SameRect(Form->Bounds, Want); }))
      << Text(Form->Bounds) << " is not the frame " << Text(Want);
  const int BeforeX = ClientX, BeforeY = ClientY;
  XMoveWindow(Other, Xid(), 300, 250);
  XSync(Other, False);
  EXPECT_TRUE(Pump([&] {
    return Frame(Want) && (ClientX != BeforeX || ClientY != BeforeY) && SameRect(Form->Bounds, Want);
  })) << "after the move " << Text(Form->Bounds) << " is not the frame " << Text(Want);
  if (kxtest::WindowManagerRunning(Other)) return;
  // A manager deletes the property when it lets a window go (icewm, after a
  // box is withdrawn): the frame stays the last one told, through a later
  // move too (whose notice comes after the deletion's).
  XUnmapWindow(Other, Xid());
  XDeleteProperty(Other, Xid(), ExtentsAtom);
  XMoveWindow(Other, Xid(), 200, 150);
  XSync(Other, False);
  XWindowAttributes A;
  ASSERT_TRUE(XGetWindowAttributes(Other, Xid(), &A));
  const TRect Kept{200 - 5, 150 - 24, 200 + A.width + 5, 150 + A.height + 5};
  EXPECT_TRUE(Pump([&] { return SameRect(Form->Bounds, Kept); }))
      << "after the deletion " << Text(Form->Bounds) << " is not the frame " << Text(Kept);
}

TEST_F(X11FormTest, AltGrIsNeverTheOptionKey) {
  // The right Alt key (evdev 100, X keycode 108) made AltGr for the test,
  // as in most European layouts; the layout is put back afterwards.
  constexpr KeyCode RightAlt = 108;
  int Per = 0;
  KeySym* Old = XGetKeyboardMapping(D, RightAlt, 1, &Per);
  ASSERT_NE(Old, nullptr);
  std::vector<KeySym> Saved(Old, Old + Per);
  XFree(Old);
  KeySym Level3 = XK_ISO_Level3_Shift;
  XChangeKeyboardMapping(D, RightAlt, 1, &Level3, 1);
  // AltGr sits in Mod5, not in Mod1 with the Alt keys.
  XModifierKeymap* OldMods = XGetModifierMapping(D);
  XModifierKeymap* Mods = XGetModifierMapping(D);
  Mods = XDeleteModifiermapEntry(Mods, RightAlt, Mod1MapIndex);
  Mods = XInsertModifiermapEntry(Mods, RightAlt, Mod5MapIndex);
  EXPECT_EQ(XSetModifierMapping(D, Mods), MappingSuccess);
  XFreeModifiermap(Mods);
  XSync(D, False);
  ShowForm();
  Pump([] { return false; }, 5);  // the mapping notice
  XTestFakeKeyEvent(D, RightAlt, True, 0);
  Key(XK_a, true);
  Key(XK_a, false);
  XTestFakeKeyEvent(D, RightAlt, False, 0);
  const bool Arrived = Pump([&] { return Listener->Lines.size() >= 3; });
  XChangeKeyboardMapping(D, RightAlt, Per, Saved.data(), 1);
  XSetModifierMapping(D, OldMods);
  XFreeModifiermap(OldMods);
  XSync(D, False);
  ASSERT_TRUE(Arrived) << ::testing::PrintToString(Listener->Lines);
  // No key of its own (no modifier changed) and no ssAlt on the letter.
  EXPECT_EQ(Listener->Lines, (std::vector<std::string>{"key 1 65", "key 2 97", "key 0 65"}));
}

// The overlay is blended into what the form's view shows, with its own
// alpha, at the content's bottom-left corner: at the asked size, grown and
// shrunk (read back from the server; a clear overlay pixel shows the form,
// not black). The form asks for translucency meanwhile: the window has the
// server's 32-bit visual, whose alpha byte the premultiplied pixels fill,
// and _NET_WM_WINDOW_OPACITY 0.62 of 0xFFFFFFFF. A click over the overlay
// reaches the form; nil takes the overlay, the visual and the property away.
// Under a window manager too: reads are in window pixels, clicks at the
// root place the server reports.
TEST_F(X11FormTest, TheOverlayIsBlendedAtTheBottomLeftThroughResizesInA32BitWindow) {
  ShowForm();
  auto* C = static_cast<TCocoaFormController*>(Form->Controller);
  platform::View& Content = C->Wrapper->View->Native();
  auto Opacity = [&]() -> long {
    Atom Type;
    int Format;
    unsigned long Count, After;
    unsigned char* Data = nullptr;
    long V = -1;
    if (XGetWindowProperty(Other, Xid(), XInternAtom(Other, "_NET_WM_WINDOW_OPACITY", False), 0, 1, False,
                           XA_CARDINAL, &Type, &Format, &Count, &After, &Data) == Success &&
        Data && Format == 32 && Count == 1)
      V = long(uint32_t(reinterpret_cast<unsigned long*>(Data)[0]));  // Xlib hands 32-bit items out as longs
    if (Data) XFree(Data);
    return V;
  };
  auto Attributes = [&] {
    XWindowAttributes A{};
    XGetWindowAttributes(Other, Xid(), &A);
    return A;
  };
  // Until the window (made again for another visual) shows at the content
  // size asked for, then a frame of that size as the form's renderer
  // presents it.
  uint32_t W = 0, H = 0;
  auto Present = [&](int Width, int Height) {
    const bool Shown = Pump([&] {
      const XWindowAttributes A = Attributes();
      return A.map_state == IsViewable && A.width == Width && A.height == Height;
    });
    ASSERT_TRUE(Shown) << "a " << Width << " x " << Height << " window";
    const platform::CGRect B = Content.ConvertRectToBacking(Content.Bounds());
    W = uint32_t(B.size.width), H = uint32_t(B.size.height);
    ASSERT_EQ(W, uint32_t(Width));
    const std::vector<uint8_t> Frame = overlaytest::FormFrame(W, H);
    Content.FrameSink()->PresentFrame(Frame.data(), W, H, size_t(W) * 4);
    Seen();
  };
  // The window's pixels, and whether they show every case's blend: the
  // window made again shows them once its exposure is answered (a window
  // manager maps it again in its own time).
  kxtest::XImagePtr I;
  auto Blended = [&] {
    I = kxtest::ReadWindow(Other, Xid(), 0, 0, W, H);
    if (!I) return false;
    for (const overlaytest::Case& K : overlaytest::Cases) {
      const unsigned long P = XGetPixel(I.get(), K.X, int(H) - 1 - K.Up);
      const overlaytest::Pixel Got{uint8_t(P), uint8_t(P >> 8), uint8_t(P >> 16), uint8_t(P >> 24)};
      if (!overlaytest::Difference(Got, overlaytest::Expected(K), I->depth == 32).empty()) return false;
    }
    return true;
  };
  XVisualInfo Argb{};
  const bool HasArgb = XMatchVisualInfo(Other, DefaultScreen(Other), 32, TrueColor, &Argb);
  const int PlainDepth = DefaultDepth(Other, DefaultScreen(Other));
  EXPECT_EQ(Attributes().depth, PlainDepth);

  // The content's size as a window manager left it (its frame is inside
  // the 200 x 150 asked for).
  const XWindowAttributes Start = Attributes();
  TDirectBitmap* Bmp = overlaytest::NewOverlayBitmap();
  EXPECT_TRUE(C->SetOverlayImage(Bmp, 0));
  Free(Bmp);
  Present(Start.width, Start.height);
  EXPECT_EQ(Attributes().depth, HasArgb ? 32 : PlainDepth);
  EXPECT_EQ(Opacity(), 0x9EB851EBl);  // 0.62 * 0xFFFFFFFF, rounded
  // As it is, grown, shrunk.
  for (const auto& [DW, DH] : {std::pair{0, 0}, std::pair{60, 40}, std::pair{-80, -70}}) {
    const int Width = int(W) + DW, Height = int(H) + DH;
    if (DW != 0) {
      // The top-left corner stays; Cocoa's frames grow from the bottom-left.
      platform::Window& Wn = Win();
      platform::CGRect Frame = Wn.Frame();
      Frame.origin.y -= DH;
      Frame.size.width += DW;
      Frame.size.height += DH;
      Wn.SetFrame(Frame, true);
      Present(Width, Height);
    }
    Pump(Blended);
    ASSERT_TRUE(I);
    for (const overlaytest::Case& K : overlaytest::Cases) {
      const unsigned long P = XGetPixel(I.get(), K.X, int(H) - 1 - K.Up);
      const overlaytest::Pixel Got{uint8_t(P), uint8_t(P >> 8), uint8_t(P >> 16), uint8_t(P >> 24)};
      EXPECT_EQ(overlaytest::Difference(Got, overlaytest::Expected(K), I->depth == 32), "")
          << K.What << " at " << Width << " x " << Height;
    }
  }

  int RootX = 0, RootY = 0;
  ::Window Child;
  XTranslateCoordinates(Other, Xid(), DefaultRootWindow(Other), 3, int(H) - 3, &RootX, &RootY, &Child);
  XTestFakeMotionEvent(D, -1, RootX, RootY, 0);
  XTestFakeButtonEvent(D, 1, True, 0);
  XTestFakeButtonEvent(D, 1, False, 0);
  ASSERT_TRUE(Pump([&] { return !Listener->Lines.empty(); }));
  EXPECT_EQ(Listener->Lines[0], "mDown 1 (3," + std::to_string(H - 3) + ")");

  EXPECT_TRUE(C->SetOverlayImage(nullptr, 0));
  ASSERT_TRUE(Pump([&] { return Attributes().map_state == IsViewable; }));
  EXPECT_EQ(Attributes().depth, PlainDepth);
  EXPECT_EQ(Opacity(), -1);
}

}  // namespace
