// Windows and views over the headless backend: what the view's messages
// become, the modifier-change rule, backing scales, a missing GPU device, the
// close button, and the application's quit request walking the windows.
#include "app/macos/CocoaFormManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/jdScreen.h"
#include "platform/App.h"
#include "platform/headless/HeadlessWindows.h"
#include "tests/TestSupport.h"
#include "tests/app/CocoaTestSupport.h"

namespace {

using platform::Event;
using platform::EventType;

// Collects what the view hands its owner, as text.
struct TOwner {
  // Tests clear this before each step, so comparing the whole vector also catches a message that
  // came twice.
  std::vector<std::string> Lines;
  // Optional: when empty, Close only logs its line.
  std::function<void()> OnClose;
  // Names is indexed by the enum value, so its order must match TMouseAction: mMove is 0 and
  // mWheel is 4. A value added to the enum needs its name here, or the index runs past the array.
  void Mouse(const Event&, int32_t Button, TMouseAction Action) {
    static const char* Names[] = {"mMove", "mDown", "mUp", "mDblClick", "mWheel"};
    Lines.push_back(std::string(Names[Action]) + " " + std::to_string(Button));
  }
  void Key(const Event&, TKeyAction Action) { Lines.push_back(Action == kDown ? "kDown" : Action == kUp ? "kUp" : "kPress"); }
  void Close() {
    Lines.push_back("close");
    if (OnClose) OnClose();
  }
  // The callbacks are bound to this object, so the TOwner must stay in place for as long as the
  // view can still send to it. The refresh callback is left empty.
  [[nodiscard]] TViewWrapper* Make(bool CreateView = true) {
    return NewViewWrapper(TSendMouse::Bind<&TOwner::Mouse>(this), TSendKey::Bind<&TOwner::Key>(this),
                          TSendClose::Bind<&TOwner::Close>(this), TSendRefresh(), CreateView);
  }
};

// A headless window system of the test's own; the wrappers the test made are
// released afterwards (the list keeps them otherwise, as it does in a run).
class ViewTest : public ::testing::Test {
 protected:
  void TearDown() override { ViewWrapperList->Clear(); }
  // An input event of Type at (5, 5) in W's window.
  static Event Input(TViewWrapper* W, EventType Type, int32_t Clicks = 0, uint64_t Flags = 0) {
    platform::InputFields F;
    F.X = 5;
    F.Y = 5;
    F.ClickCount = Clicks;
    F.ModifierFlags = Flags;
    // The window number is what ties the event to W; SendEvent is given no other hint of the
    // target.
    return Event::Input(Type, W->Window->Native().WindowNumber(), F);
  }

  // Members are destroyed in reverse order, so each guard goes before the object its hook points
  // at. TearDown runs earlier still, which lets the wrappers go while Windows exists.
  platform::HeadlessWindowing Windows;
  THookGuard<platform::Windowing*> WindowsGuard{platform::WindowingHook, &Windows};
  platform::HeadlessApp Platform;
  THookGuard<platform::App*> PlatformGuard{platform::AppHook, &Platform};
};

TEST_F(ViewTest, MouseMessagesGiveTheirButtonsAndActions) {
  TOwner Owner;
  TViewWrapper* W = Owner.Make();
  struct TCase {
    EventType Type;
    int32_t Clicks;
    const char* Expected;
  };
  // Only a click count of exactly 2 on the left button gives mDblClick: a third click is a plain
  // mDown, and so is a double press of another button. An exit is reported as a move with button
  // -1, a move with no button held as 0.
  const TCase Cases[] = {
      {EventType::LeftMouseDown, 1, "mDown 1"},      {EventType::LeftMouseDown, 2, "mDblClick 1"},
      {EventType::LeftMouseDown, 3, "mDown 1"},      {EventType::LeftMouseUp, 2, "mUp 1"},
      {EventType::LeftMouseDragged, 0, "mMove 1"},   {EventType::MouseMoved, 0, "mMove 0"},
      {EventType::MouseExited, 0, "mMove -1"},       {EventType::RightMouseDown, 1, "mDown 4"},
      {EventType::RightMouseUp, 1, "mUp 4"},         {EventType::RightMouseDragged, 0, "mMove 4"},
      {EventType::OtherMouseDown, 2, "mDown 5"},     {EventType::OtherMouseUp, 1, "mUp 5"},
      {EventType::OtherMouseDragged, 0, "mMove 5"},  {EventType::ScrollWheel, 0, "mWheel 5"},
  };
  for (const TCase& C : Cases) {
    Owner.Lines.clear();
    Platform.SendEvent(Input(W, C.Type, C.Clicks));
    EXPECT_EQ(Owner.Lines, std::vector<std::string>{C.Expected}) << int(C.Type) << " clicks " << C.Clicks;
  }
  // The tracking area over the bounds is what lets moves and exits through.
  ASSERT_EQ(W->View->Native().TrackingAreas().size(), 1u);
  EXPECT_EQ(W->View->Native().TrackingAreas()[0].Options, 643u);
  W->View->Native().RemoveTrackingAreas();
  Owner.Lines.clear();
  Platform.SendEvent(Input(W, EventType::MouseMoved));
  Platform.SendEvent(Input(W, EventType::MouseExited));
  EXPECT_TRUE(Owner.Lines.empty());
  // Without the owner's pointers the view's messages do nothing.
  W->View->DoMouse = TSendMouse();
  // A press is used because the tracking areas are already gone: a move would log nothing even
  // with DoMouse still set.
  Platform.SendEvent(Input(W, EventType::LeftMouseDown, 1));
  EXPECT_TRUE(Owner.Lines.empty());
  W->Release();
}

TEST_F(ViewTest, KeysAndModifierChanges) {
  TOwner Owner;
  TViewWrapper* W = Owner.Make();
  constexpr uint64_t Shift = platform::ModifierShift, Command = platform::ModifierCommand,
                     Option = platform::ModifierOption, Caps = platform::ModifierCapsLock,
                     Fn = platform::ModifierFunction;
  struct TCase {
    uint64_t Before, After;
    std::vector<std::string> Expected;
  };
  // Bits gained give one kDown and bits lost give one kUp, however many changed. Command to Shift
  // gains Shift and loses Command, so both lines come; Command and Shift to 0 loses two bits but
  // gives a single kUp.
  const TCase Cases[] = {
      {Command, Command | Shift, {"kDown"}},        // Shift pressed while Command is held
      {Command | Shift, 0, {"kUp"}},                // both released in one event
      {Command, Shift, {"kDown", "kUp"}},           // one released, one pressed: down first
      {0, Option, {"kDown"}},
      {Shift, Shift | Caps | Fn, {}},               // other bits are no modifier change
      {Option | Caps, Caps, {"kUp"}},
  };
  for (const TCase& C : Cases) {
    // Set by hand so that each case starts from its own state and not from what the case before
    // left.
    W->View->prevflags = C.Before;
    Owner.Lines.clear();
    Platform.SendEvent(Input(W, EventType::FlagsChanged, 0, C.After));
    EXPECT_EQ(Owner.Lines, C.Expected) << std::hex << C.Before << " -> " << C.After;
    // The flags are stored even when no line was logged, as in the Caps and Fn case; otherwise the
    // next change would be compared with stale bits.
    EXPECT_EQ(W->View->prevflags, C.After);
  }
  Owner.Lines.clear();
  Platform.SendEvent(Input(W, EventType::KeyDown));
  Platform.SendEvent(Input(W, EventType::KeyUp));
  EXPECT_EQ(Owner.Lines, (std::vector<std::string>{"kDown", "kUp"}));
  W->Release();
}

TEST_F(ViewTest, BackingScalesAreMeasuredOnceAndTheFirstWindowsServeTheScreen) {
  TOwner Owner;
  // Must come before Make, since the scale is measured while the window is being made.
  Windows.BackingScale = 2;
  TViewWrapper* First = Owner.Make();
  EXPECT_EQ(First->GetScaleX(), 2.0);
  EXPECT_EQ(First->GetScaleY(), 2.0);
  // Holds only if the list was empty at the start, which the TearDown of the previous test sees
  // to.
  EXPECT_EQ(First->Index, 0);
  EXPECT_EQ(GetBackingScale(), 2.0);
  // 96 dots per inch times the scale of 2.
  EXPECT_EQ(GetScreenDPI().X, 192);
  // A window made without a view has no scale; later windows do not change
  // the screen's scale.
  Windows.BackingScale = 1;
  TViewWrapper* Bare = Owner.Make(false);
  EXPECT_EQ(Bare->View, nullptr);
  EXPECT_EQ(Bare->GetScaleX(), 0.0);
  EXPECT_EQ(Bare->GetScaleY(), 0.0);
  EXPECT_EQ(Bare->Index, 1);
  EXPECT_EQ(GetBackingScale(), 2.0);
  // The view fills the content and follows its size.
  platform::Window& Win = First->Window->Native();
  // The frame is 228 high and the view ends up 200 high: the other 28 belong to the window's
  // frame, not its content. The width has no such loss.
  Win.SetFrame(platform::CGRectMake(100, 100, 300, 228), true);
  const platform::CGRect B = First->View->Native().Bounds();
  EXPECT_EQ(B.size.width, 300);
  EXPECT_EQ(B.size.height, 200);
  EXPECT_EQ(First->View->Native().TrackingAreas().at(0).Rect.size.width, 300);
  First->Release();
  Bare->Release();
}

TEST_F(ViewTest, WithoutAGpuDeviceTheWindowIsMadeAfterTheAssertion) {
  TOwner Owner;
  Windows.NoDevice = true;
  kxtest::StdOutCapture Out;
  // Declared outside the block because W is still needed after the assertion counter has gone out
  // of scope.
  TViewWrapper* W;
  {
    kxtest::ExpectAssertions Expect;
    W = Owner.Make();
    EXPECT_EQ(Expect.Count(), 1);
  }
  // The text holds a fixed line number, so it must stay equal to the one the assertion reports.
  EXPECT_NE(Out.Text().find("CocoaFormManager line:214"), std::string::npos) << Out.Text();
  EXPECT_NE(W->Window, nullptr);
  EXPECT_NE(W->View, nullptr);
  EXPECT_EQ(W->Device, nullptr);
  W->Release();

  std::vector<std::u16string> Alerts;
  static std::vector<std::u16string>* Seen;
  // The lambda captures nothing and reaches the vector through a static pointer. It is set on each
  // run because Alerts is a local that dies with the test.
  Seen = &Alerts;
  THookGuard<TCriticalAlertProc> Catch(CriticalAlertProc, [](const UnicodeString& M, const UnicodeString& I) {
    Seen->push_back(M);
    Seen->push_back(I);
  });
  EXPECT_FALSE(CheckMetalSupport());
  EXPECT_EQ(Alerts, (std::vector<std::u16string>{
                        u"Error", u"This Mac does not support Metal graphics.\rMac 2012 Late or newer is required."}));
  Windows.NoDevice = false;
  EXPECT_TRUE(CheckMetalSupport());
  // One alert adds two entries, message and information, so a count still at 2 shows that the
  // successful check raised none.
  EXPECT_EQ(Alerts.size(), 2u);
}

TEST_F(ViewTest, TheCloseButtonReachesDoCloseAndTheWindowStays) {
  TOwner Owner;
  TViewWrapper* W = Owner.Make();
  platform::Window& Win = W->Window->Native();
  Win.MakeKeyAndOrderFront();
  ASSERT_TRUE(Win.IsVisible());
  Win.PerformCloseClick();
  EXPECT_EQ(Owner.Lines, std::vector<std::string>{"close"});
  EXPECT_TRUE(Win.IsVisible());
  // A style change rebuilds the buttons: until the rebind, a click closes the window itself.
  Win.SetStyleMask(platform::WindowStyleTitled);
  RebindCloseButton(W);
  Win.PerformCloseClick();
  // The second line proves that the click went through the rebound button and not the window's own
  // close.
  EXPECT_EQ(Owner.Lines.size(), 2u);
  EXPECT_TRUE(Win.IsVisible());
  // The same style change without the rebind, as the counter-check: now the click hides the
  // window.
  Win.SetStyleMask(platform::WindowStyleTitled);
  Win.PerformCloseClick();
  EXPECT_FALSE(Win.IsVisible());
  W->Release();
}

TEST_F(ViewTest, ABorderlessWindowBecomesKeyUntilItsOwnerStopsForcingIt) {
  TOwner Owner;
  TViewWrapper* W = Owner.Make();
  platform::Window& Win = W->Window->Native();
  Win.SetStyleMask(platform::WindowStyleBorderless);
  Win.MakeKeyAndOrderFront();
  EXPECT_TRUE(Win.IsKeyWindow());
  // Ordered out first so that the next call has to decide afresh whether the window may become
  // key.
  Win.OrderOut();
  W->Window->DoNotForceAllowKey = true;
  Win.MakeKeyAndOrderFront();
  EXPECT_TRUE(Win.IsVisible());
  EXPECT_FALSE(Win.IsKeyWindow());
  W->Release();
}

// The quit request inside a running application.
class QuitTest : public kxtest::CocoaAppTest {
 protected:
  // The wrappers are dropped before the base class tears down, so no window outlives the
  // application state it was made under.
  void TearDown() override {
    ViewWrapperList->Clear();
    CocoaAppTest::TearDown();
  }
  platform::HeadlessWindowing Windows;
  THookGuard<platform::Windowing*> WindowsGuard{platform::WindowingHook, &Windows};
};

// Method binds to this object, so a TCall must live until the loop has run it. Body must be set:
// calling an empty std::function throws.
struct TCall {
  std::function<void()> Body;
  void Run(TObject*, int32_t, TObject*) { Body(); }
  TAsyncCallEventProc Method() { return TAsyncCallEventProc::Bind<&TCall::Run>(this); }
};

TEST_F(QuitTest, AQuitRequestClosesTheWindowsLastFirstAndTheLoopGoesOn) {
  std::vector<std::string> Order;
  TOwner First, Second, NoClose;
  TViewWrapper* W1 = First.Make();
  TViewWrapper* W2 = Second.Make();
  TViewWrapper* W3 = NoClose.Make();
  // With no close callback the window is passed over by the quit request, and its QuitRequested
  // stays false.
  W3->View->DoClose = TSendClose();
  // The flag is read when the close arrives, not when the lambda is made, so the text shows that
  // it was set before the owner was told.
  First.OnClose = [&] { Order.push_back(W1->QuitRequested ? "first, quit requested" : "first"); };
  Second.OnClose = [&] { Order.push_back(W2->QuitRequested ? "second, quit requested" : "second"); };

  // Starts as the opposite of the expected answer, so a quit request that never ran fails the
  // test.
  platform::TerminateReply Reply = platform::TerminateNow;
  bool LaterRan = false;
  TCall Quit{[&] { Reply = Backend.RequestQuit(); }};
  // Posted behind the quit request; that it runs shows the refused quit left the loop working. Its
  // event then lets Run return.
  TCall Later{[&] {
    LaterRan = true;
    Backend.PostEvent(Event::ApplicationDefined(668, 0, 0), false);
  }};
  ASSERT_NE(PostCall(Quit.Method(), nullptr, 0, nullptr), nullptr);
  ASSERT_NE(PostCall(Later.Method(), nullptr, 0, nullptr), nullptr);
  App->Run();
  EXPECT_EQ(Reply, platform::TerminateCancel);
  EXPECT_EQ(Order, (std::vector<std::string>{"second, quit requested", "first, quit requested"}));
  EXPECT_FALSE(W3->QuitRequested);
  EXPECT_TRUE(LaterRan);
  EXPECT_EQ(Backend.Stalls, 0);
  EXPECT_FALSE(App->GetTerminated());
  W1->Release();
  W2->Release();
  W3->Release();
}

}  // namespace

namespace {

TEST_F(QuitTest, TheScreensPointerIsWhereThePumpLastSawIt) {
  // Drops any screen object an earlier test left, along with the pointer position it might
  // remember.
  FreeScreen();
  EXPECT_EQ(Screen()->GetCursorPos().X, 0);  // no event yet: no location
  EXPECT_EQ(Screen()->GetCursorPos().Y, 0);
  Backend.SetMouseState(100, 50, 0);
  // Window 99 is none of the test's own, so the position is remembered without a window to receive
  // the event.
  Backend.PostEvent(Event::Input(EventType::MouseMoved, 99, {}), false);
  Backend.PostEvent(Event::ApplicationDefined(668, 0, 0), false);
  App->Run();
  // Moved after the event: the remembered place stays.
  Backend.SetMouseState(7, 7, 0);
  const TPoint P = Screen()->GetCursorPos();
  EXPECT_EQ(P.X, 100);
  // The platform counts Y from the bottom and the screen from the top: on a screen 800 high, 50
  // becomes 750. A live reading would have given 7 for X above.
  EXPECT_EQ(P.Y, int32_t(Screen()->GetSize().CY) - 50);
  FreeScreen();
}

}  // namespace
