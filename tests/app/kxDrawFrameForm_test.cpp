// The frame form in a headless window: the event bracket (one paint at the
// outermost close, nothing recorded while painting, the frame interval and
// when a tick is due under the injected clock), mouse capture with the
// pointer watch, the input lock, and keys at the form. Built into the
// drawing tests: the form lives on the GPU drawer of the drawing library.
#include "app/kxDrawFrameForm.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxFrameControls.h"
#include "app/kxThreadTimer.h"
#include "core/jdExceptions.h"
#include "platform/App.h"
#include "platform/Clock.h"
#include "tests/TestSupport.h"
#include "tests/drawing/DrawFormTestKit.h"
#include "tests/drawing/FrameTestKit.h"

namespace {

using kxtest::TLogHandler;
using TLog = std::vector<std::string>;

// A frame form that counts its paints.
class TTestFrameForm : public TDrawFrameForm {
  KX_CLASS(TTestFrameForm, TDrawFrameForm)
 public:
  void Draw(TDevDrawSurface* S) override {
    ++Draws;
    TDrawFrameForm::Draw(S);
  }
  int32_t Draws = 0;
};

// The injected clock, in milliseconds.
uint64_t ClockMs = 1000;
uint64_t TestClockNow() { return ClockMs * 1000; }

// Where the pointer is, in screen pixels (the display is 900 high at scale 1).
TPoint Pointer{0, 0};
bool PointerLocation(platform::CGPoint& P) {
  P.x = Pointer.X;
  P.y = 900 - Pointer.Y;
  return true;
}

// The form's key hook: logs the key, consumes the ones asked to, raises on
// request.
struct TKeyHook {
  void On(TKeyboardData* Data) {
    Keys.push_back(Data->Key);
    if (Data->Key == Consume) Data->Handled = true;
    if (Data->Key == Raise) throw std::runtime_error("key");
  }
  TMethod<void(TKeyboardData*)> Method() { return TMethod<void(TKeyboardData*)>::Bind<&TKeyHook::On>(this); }
  std::vector<uint16_t> Keys;
  uint16_t Consume = 0xFFFF;
  uint16_t Raise = 0xFFFF;
};

class FrameFormTest : public kxtest::DrawFormTest {
 protected:
  void SetUp() override {
    kxtest::DrawFormTest::SetUp();
    ClockMs = 1000;
    Pointer = {0, 0};
  }
  void TearDown() override {
    for (TLogHandler* H : Handlers) Free(H);
    Handlers.clear();
    kxtest::DrawFormTest::TearDown();
    FreePendingHandlers();
  }
  // A shown frame form with a client of W x H; the fixture frees it.
  TTestFrameForm* MakeFrameForm(int32_t W = 120, int32_t H = 80) {
    auto* F = New<TTestFrameForm>(true);
    Forms.push_back(F);
    F->SetClientSize({W, H});
    F->Show();
    return F;
  }
  // A logging handler on a new child of the form's root frame, painted
  // once (the log then cleared).
  TLogHandler* AddHandler(TDrawFrameForm* F, const std::string& Name, TRect Bounds) {
    TLogHandler* H = New<TLogHandler>(Name, &Log);
    H->Bounds = Bounds;
    H->SetFrame(F->AddRootChildFrame());
    Handlers.push_back(H);
    F->BeginEvents(1);
    F->EndEvents();
    Log.clear();
    return H;
  }
  static TCocoaFormController* Cocoa(TKxForm* F) { return static_cast<TCocoaFormController*>(F->Controller); }
  TLog TakeLog() { return std::exchange(Log, {}); }

  kxtest::HookGuard<platform::TTestClock> Clock{platform::TestClock, TestClockNow};
  kxtest::HookGuard<TMouseLocationFunc> Location{MouseLocationFunc, PointerLocation};
  std::vector<TLogHandler*> Handlers;
  TLog Log;
};

// ---- the bracket ----

TEST_F(FrameFormTest, InvalidationsInOneEventPaintOnceAtTheOutermostClose) {
  TTestFrameForm* F = MakeFrameForm();
  AddHandler(F, "A", {0, 0, 40, 40});
  const int32_t Draws = F->Draws;
  const uint32_t Shown = Presents(F);

  F->BeginEvents(1);
  F->Device->InvalidateRect({0, 0, 10, 10});
  F->BeginEvents(1);
  F->BeginEvents(1);
  F->Device->InvalidateRect({20, 20, 30, 30});
  F->EndEvents();
  EXPECT_EQ(F->FrameEventDepth, 2);
  F->Device->InvalidateRect({5, 5, 25, 25});
  F->EndEvents();
  EXPECT_EQ(F->Draws, Draws);
  EXPECT_EQ(F->FrameEventDepth, 1);
  F->EndEvents();
  EXPECT_EQ(F->Draws, Draws + 1);
  EXPECT_EQ(Presents(F), Shown + 1);
  EXPECT_EQ(F->FrameEventDepth, 0);
  EXPECT_EQ(FrameEventDepth(), 0);
  EXPECT_EQ(TakeLog(), TLog{"A.Paint(0,0)"});
  EXPECT_FALSE(F->Device->Invalidated);
}

TEST_F(FrameFormTest, InvalidationsWhilePaintingAreNotRecorded) {
  TTestFrameForm* F = MakeFrameForm();
  TLogHandler* A = AddHandler(F, "A", {0, 0, 40, 40});
  A->OnPaint = [&](TDrawSurface*) {
    F->Device->InvalidateRect({0, 0, 100, 50});
    F->Device->InvalidateRect(EmptyRect);
  };
  F->BeginEvents(1);
  A->InvalidateFrameControl();
  F->EndEvents();
  const int32_t Draws = F->Draws;
  EXPECT_FALSE(F->Device->Invalidated);
  EXPECT_FALSE(F->Device->UpdateRequested);
  TRect U;
  EXPECT_FALSE(F->Surface->GetUpdateRect(U));
  // Nothing is left to paint at the next close.
  F->BeginEvents(1);
  F->EndEvents();
  EXPECT_EQ(F->Draws, Draws);
}

TEST_F(FrameFormTest, ThePaintFillsWithTheFormColourThenPaintsTheFrames) {
  TTestFrameForm* F = MakeFrameForm();
  F->Color = 0xFF00FF00u;  // green
  TLogHandler* A = AddHandler(F, "A", {0, 0, 40, 40});
  A->Frame->SetPosition(10, 10);
  A->OnPaint = [](TDrawSurface* S) { S->FillRect({0, 0, 40, 40}, 0xFFFF0000u); };
  F->BeginEvents(1);
  F->Device->InvalidateRect({0, 0, 120, 80});
  F->EndEvents();
  EXPECT_EQ(Pixel(F, 5, 5), (kxtest::Bgra{0, 255, 0, 255}));
  EXPECT_EQ(Pixel(F, 10, 10), (kxtest::Bgra{0, 0, 255, 255}));
  EXPECT_EQ(Pixel(F, 49, 49), (kxtest::Bgra{0, 0, 255, 255}));
  EXPECT_EQ(Pixel(F, 50, 50), (kxtest::Bgra{0, 255, 0, 255}));
}

// A tick or paint failure ends at the bracket's close, printed as the run
// loop prints one; the bracket closes all the same.
TEST_F(FrameFormTest, ATickOrPaintExceptionIsPrintedAtTheClose) {
  TTestFrameForm* F = MakeFrameForm();
  TLogHandler* A = AddHandler(F, "A", {0, 0, 40, 40});
  A->OnTick = [] { throw std::runtime_error("tick"); };
  kxtest::StdOutCapture Out;
  F->BeginEvents(1);
  A->RequestTick();
  F->TickPending = true;
  EXPECT_NO_THROW(F->EndEvents());
  EXPECT_EQ(F->FrameEventDepth, 0);
  EXPECT_EQ(FrameEventDepth(), 0);
  A->OnTick = nullptr;
  A->OnPaint = [](TDrawSurface*) { throw Exception("paint"); };
  F->BeginEvents(1);
  F->Device->InvalidateRect({0, 0, 120, 80});
  EXPECT_NO_THROW(F->EndEvents());
  EXPECT_EQ(F->FrameEventDepth, 0);
  EXPECT_EQ(Out.Lines(), (std::vector<std::string>{"unknown exception!!!", "exception with message \"paint\""}));
}

TEST_F(FrameFormTest, AnUnopenedCloseAssertsAndLeavesTheBracketUsable) {
  TTestFrameForm* F = MakeFrameForm();
  {
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    F->EndEvents();
    EXPECT_EQ(Expect.Count(), 1);
    EXPECT_NE(Out.Text().find("kxDrawFrameForm line:449"), std::string::npos) << Out.Text();
  }
  EXPECT_EQ(F->FrameEventDepth, 0);
  EXPECT_EQ(FrameEventDepth(), 0);
  // The next bracket still paints at its close.
  const int32_t Draws = F->Draws;
  F->BeginEvents(1);
  F->Device->InvalidateRect({0, 0, 10, 10});
  F->EndEvents();
  EXPECT_EQ(F->Draws, Draws + 1);
}

TEST_F(FrameFormTest, TheNotifierBracketsPostedEvents) {
  TTestFrameForm* F = MakeFrameForm();
  ASSERT_NE(F->Notifier, nullptr);
  const int32_t Draws = F->Draws;
  F->Notifier->CallBack(event_EventEnter, 5, nullptr);
  EXPECT_EQ(F->FrameEventDepth, 1);
  F->Device->InvalidateRect({0, 0, 10, 10});
  F->Notifier->CallBack(event_EventLeave, 5, nullptr);
  EXPECT_EQ(F->FrameEventDepth, 0);
  EXPECT_EQ(F->Draws, Draws + 1);
  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  F->Notifier->CallBack(TEventPhase(2), 5, nullptr);
  EXPECT_EQ(Expect.Count(), 1);
  EXPECT_NE(Out.Text().find("Unknown Notifier event at kxDrawFrameForm line:309"), std::string::npos) << Out.Text();
  EXPECT_EQ(F->FrameEventDepth, 0);
}

TEST_F(FrameFormTest, UnwindClosesEverythingPendingAndAnswersTheDepth) {
  TTestFrameForm* F = MakeFrameForm();
  EXPECT_EQ(F->UnwindEvents(), 0);
  EXPECT_EQ(FrameEventDepth(), 0);
  const int32_t Draws = F->Draws;
  for (int32_t I = 0; I < 3; ++I) F->BeginEvents(1);
  F->Device->InvalidateRect({0, 0, 10, 10});
  EXPECT_EQ(FrameEventDepth(), 3);
  EXPECT_EQ(F->UnwindEvents(), 3);
  EXPECT_EQ(F->Draws, Draws + 1);
  EXPECT_EQ(F->FrameEventDepth, 0);
  // The global bracket stays open by the two outer ones, which close later.
  EXPECT_EQ(FrameEventDepth(), 2);
  // Reopened as the modal road does it, then closed by the three.
  F->BeginEvents(3);
  EXPECT_EQ(FrameEventDepth(), 3);
  F->EndEvents();
  F->EndEvents();
  F->EndEvents();
  EXPECT_EQ(FrameEventDepth(), 0);
}

TEST_F(FrameFormTest, TheFrameIntervalFollowsTheRefreshRate) {
  struct Case {
    double Hz;
    int32_t Ms;
  } Cases[] = {{144, 6}, {120, 8}, {60, 16}, {30, 16}, {0, 16}, {1000, 1}, {2000, 1}};
  for (const Case& K : Cases) {
    platform::HeadlessDisplay D{1, platform::CGRectMake(0, 0, 1440, 900)};
    D.RefreshRate = K.Hz;
    Displays.SetDisplays({D}, 1);
    FreeScreen();
    TTestFrameForm* F = MakeFrameForm();
    ASSERT_NE(F->FrameTimer, nullptr);
    EXPECT_EQ(F->FrameTimer->GetInterval(), K.Ms) << K.Hz;
    EXPECT_EQ(TDrawFrameForm::FrameInterval(int32_t(K.Hz)), K.Ms);
  }
}

TEST_F(FrameFormTest, ATickIsDueAfterHalfAnInterval) {
  TTestFrameForm* F = MakeFrameForm();  // 60 Hz: 16 ms
  TLogHandler* A = AddHandler(F, "A", {0, 0, 10, 10});
  ASSERT_EQ(F->FrameTimer->GetInterval(), 16);
  struct Case {
    uint32_t Last;
    uint64_t Now;
    bool Due;
  } Cases[] = {
      {1000, 1008, false},  // 2 x 8 = 16: not above the interval
      {1000, 1009, true},
      {1000, 1000, false},
      // 32-bit wrap: 0xFFFFFFF8 to 1 is 9 ms.
      {0xFFFFFFF8u, (uint64_t(1) << 32) + 1, true},
      {0xFFFFFFFCu, (uint64_t(1) << 32) + 1, false},
  };
  for (const Case& K : Cases) {
    ClockMs = K.Now;
    F->LastTickTime = K.Last;
    F->TickPending = false;
    A->RequestTick();
    TakeLog();
    F->FrameTimerTick(nullptr);
    EXPECT_EQ(TakeLog() == TLog{"A.Tick"}, K.Due) << K.Last << " " << K.Now;
    if (K.Due) {
      EXPECT_EQ(F->LastTickTime, uint32_t(K.Now));
    }
    F->Device->RemoveTickRequest(A);
  }
}

// What the owner looked like while a modal form ran over it.
struct TModalProbe {
  TTestFrameForm* Owner = nullptr;
  TTestFrameForm* Modal = nullptr;
  int32_t OwnerDepth = -1, GlobalDepth = -1, InputLock = -1;
  bool MouseTaken = true;
  bool Watching = true;
  static void Run(void* Object) {
    auto* P = static_cast<TModalProbe*>(Object);
    P->Watching = P->Owner->MouseTimer.Enabled();
    P->OwnerDepth = P->Owner->FrameEventDepth;
    P->GlobalDepth = FrameEventDepth();
    P->InputLock = P->Owner->InputLock;
    P->MouseTaken = P->Owner->DoMouse({}, 5, 5, 0, mMove);
    P->Modal->Hide();
  }
};

TEST_F(FrameFormTest, AModalFormLocksTheOwnersInputAndRestoresItsBracket) {
  TTestFrameForm* F = MakeFrameForm();
  // A press that stays captured (as the click that opens a box leaves it):
  // the pointer watch runs, rests during the modal run and runs again after.
  F->DoMouse({ssLeft}, 10, 10, 1, mDown);
  ASSERT_TRUE(F->MouseTimer.Enabled());
  for (int32_t Open : {0, 1, 2}) {
    TTestFrameForm* M = New<TTestFrameForm>(true);
    Forms.push_back(M);
    M->SetClientSize({60, 40});
    for (int32_t I = 0; I < Open; ++I) F->BeginEvents(1);
    TModalProbe Probe{F, M};
    platform::App::Shared().PerformOnMain(&TModalProbe::Run, &Probe);
    M->ShowModal(F);
    EXPECT_EQ(Probe.OwnerDepth, 0) << Open;
    EXPECT_EQ(Probe.GlobalDepth, Open > 0 ? Open - 1 : 0) << Open;
    EXPECT_EQ(Probe.InputLock, 1) << Open;
    EXPECT_FALSE(Probe.MouseTaken) << Open;
    EXPECT_FALSE(Probe.Watching) << Open;
    EXPECT_TRUE(F->MouseTimer.Enabled()) << Open;
    // Afterwards: the owner's bracket is as it was, its input open again.
    EXPECT_EQ(F->InputLock, 0) << Open;
    EXPECT_EQ(F->FrameEventDepth, Open) << Open;
    EXPECT_EQ(FrameEventDepth(), Open > 0 ? Open : 0) << Open;
    for (int32_t I = 0; I < Open; ++I) F->EndEvents();
    EXPECT_EQ(FrameEventDepth(), 0) << Open;
  }
  F->DoMouse({}, 10, 10, 1, mUp);
}

// ---- mouse ----

TEST_F(FrameFormTest, ACaptureFollowsTheDragAndTheWatchReportsTheRelease) {
  TTestFrameForm* F = MakeFrameForm();
  AddHandler(F, "A", {0, 0, 50, 50});
  const TPoint O = F->ClientToScreen({0, 0});
  F->DoMouse({ssLeft}, 10, 10, 1, mDown);
  Cocoa(F)->ButtonsDown = true;
  EXPECT_TRUE(F->Captured);
  EXPECT_EQ(F->CaptureButton, 1);
  EXPECT_TRUE(F->MouseTimer.Enabled());
  F->DoMouse({ssLeft}, 60, 20, 0, mMove);    // inside the client, outside A
  F->DoMouse({ssLeft}, 300, 200, 0, mMove);  // outside the window
  // The button came up outside: the window saw no release.
  Cocoa(F)->ButtonsDown = false;
  Pointer = {O.X + 300, O.Y + 200};
  F->MouseWatch(nullptr);
  EXPECT_FALSE(F->Captured);
  EXPECT_FALSE(F->MouseTimer.Enabled());
  EXPECT_EQ(TakeLog(), (TLog{"A.Mouse(1,1,10,10)", "A.Mouse(0,0,60,20)", "A.Mouse(0,0,300,200)",
                             "A.Mouse(2,1,300,200)", "A.Leave"}));
  EXPECT_EQ(F->InputLock, 0);
  EXPECT_EQ(F->FrameEventDepth, 0);
}

TEST_F(FrameFormTest, ThePointerWatchGoesOnWhileThePointerIsInside) {
  TTestFrameForm* F = MakeFrameForm();
  AddHandler(F, "A", {0, 0, 50, 50});
  const TPoint O = F->ClientToScreen({0, 0});
  F->DoMouse({}, 10, 10, 0, mMove);
  EXPECT_TRUE(F->MouseTimer.Enabled());
  Pointer = {O.X + 12, O.Y + 12};
  F->MouseWatch(nullptr);
  EXPECT_TRUE(F->MouseTimer.Enabled());
  Pointer = {O.X - 30, O.Y + 12};
  F->MouseWatch(nullptr);
  EXPECT_FALSE(F->MouseTimer.Enabled());
  EXPECT_EQ(TakeLog(), (TLog{"A.Mouse(0,0,10,10)", "A.Leave"}));
}

// Where the platform reports the pointer leaving, the watch sleeps while the
// pointer merely rests inside (an idle window is not woken every 50 ms) and
// the report tells the control; a capture is still watched until it ends.
TEST_F(FrameFormTest, ReportedExitsLetTheWatchSleepWhileThePointerRestsInside) {
  TTestFrameForm* F = MakeFrameForm();
  F->PointerExitsReported = true;
  AddHandler(F, "A", {0, 0, 50, 50});
  const TPoint O = F->ClientToScreen({0, 0});
  Pointer = {O.X + 10, O.Y + 10};
  F->MouseWatch(nullptr);  // the watch the showing started rests now
  EXPECT_FALSE(F->MouseTimer.Enabled());
  F->DoMouse({}, 10, 10, 0, mMove);
  EXPECT_FALSE(F->MouseTimer.Enabled());
  Pointer = {O.X - 30, O.Y + 12};
  F->PointerExited();
  EXPECT_EQ(TakeLog(), (TLog{"A.Mouse(0,0,10,10)", "A.Leave"}));
  Pointer = {O.X + 10, O.Y + 10};
  F->DoMouse({ssLeft}, 10, 10, 1, mDown);
  Cocoa(F)->ButtonsDown = true;
  EXPECT_TRUE(F->MouseTimer.Enabled());
  Pointer = {O.X - 30, O.Y + 12};
  F->PointerExited();  // the capture's watch goes on
  EXPECT_TRUE(F->Captured);
  EXPECT_TRUE(F->MouseTimer.Enabled());
  Pointer = {O.X + 12, O.Y + 12};
  F->DoMouse({}, 12, 12, 1, mUp);
  Cocoa(F)->ButtonsDown = false;
  F->MouseWatch(nullptr);
  EXPECT_FALSE(F->MouseTimer.Enabled());
  EXPECT_EQ(F->InputLock, 0);
  EXPECT_EQ(F->FrameEventDepth, 0);
}

TEST_F(FrameFormTest, APressOutsideTheClientDoesNotCapture) {
  TTestFrameForm* F = MakeFrameForm();
  AddHandler(F, "A", {-20, -20, 50, 50});
  for (TPoint P : {TPoint{-5, 10}, TPoint{10, -5}, TPoint{120, 10}, TPoint{10, 80}}) {
    F->DoMouse({ssLeft}, P.X, P.Y, 1, mDown);
    EXPECT_FALSE(F->Captured) << P.X << "," << P.Y;
    F->DoMouse({}, P.X, P.Y, 1, mUp);
  }
  EXPECT_EQ(TakeLog(), TLog{});
}

TEST_F(FrameFormTest, LockedInputIsDroppedAndTheWatchRests) {
  TTestFrameForm* F = MakeFrameForm();
  AddHandler(F, "A", {0, 0, 50, 50});
  TKeyHook Hook;
  F->OnKey = Hook.Method();
  F->DoMouse({ssLeft}, 10, 10, 1, mDown);
  Cocoa(F)->ButtonsDown = false;
  TakeLog();
  F->InputLock = 1;
  EXPECT_FALSE(F->DoMouse({ssLeft}, 12, 12, 0, mMove));
  F->DoMouse({}, 12, 12, 1, mUp);
  TWheelParams W{};
  F->DoMouseWheel({}, 12, 12, W);
  uint16_t Key = 65;
  F->DoKey({}, Key, kDown);
  F->MouseWatch(nullptr);
  EXPECT_TRUE(F->Captured);  // the watch did nothing
  EXPECT_TRUE(F->MouseTimer.Enabled());
  EXPECT_EQ(TakeLog(), TLog{});
  EXPECT_TRUE(Hook.Keys.empty());
  EXPECT_EQ(F->FrameEventDepth, 0);
  // Disabled input drops the mouse too (keys still come).
  F->InputLock = 0;
  F->InputDisabled = true;
  F->DoMouse({}, 12, 12, 1, mUp);
  EXPECT_EQ(TakeLog(), TLog{});
  F->InputDisabled = false;
}

TEST_F(FrameFormTest, AnExceptionFromAMouseHandlerReachesTheCallerWithTheInputRestored) {
  TTestFrameForm* F = MakeFrameForm();
  TLogHandler* A = AddHandler(F, "A", {0, 0, 50, 50});
  A->OnMouse = [](TMouseData*) { throw std::runtime_error("mouse"); };
  EXPECT_THROW(F->DoMouse({}, 10, 10, 0, mMove), std::runtime_error);
  EXPECT_EQ(F->InputLock, 0);
  EXPECT_EQ(F->FrameEventDepth, 0);
  EXPECT_EQ(FrameEventDepth(), 0);
  A->OnMouse = nullptr;
  F->DoMouse({}, 11, 10, 0, mMove);
  EXPECT_EQ(TakeLog().back(), "A.Mouse(0,0,11,10)");
}

// ---- keys ----

TEST_F(FrameFormTest, ModifierKeysSetTheDeviceBits) {
  TTestFrameForm* F = MakeFrameForm();
  TKeyHook Hook;
  F->OnKey = Hook.Method();
  struct Case {
    uint16_t Key;
    int32_t Bit;
  } Cases[] = {{16, 1}, {17, 3}, {18, 2}, {91, 0}, {92, 0}};
  for (const Case& K : Cases) {
    uint16_t Key = K.Key;
    F->DoKey({}, Key, kDown);
    EXPECT_EQ(F->Device->Mouse->Shift.Bits(), 1u << K.Bit) << K.Key;
    EXPECT_EQ(Key, K.Key);
    Key = K.Key;
    F->DoKey({}, Key, kUp);
    EXPECT_EQ(F->Device->Mouse->Shift.Bits(), 0u) << K.Key;
  }
  // Other keys and key presses leave the bits alone.
  uint16_t Key = 16;
  F->DoKey({}, Key, kPress);
  Key = 65;
  F->DoKey({}, Key, kDown);
  EXPECT_EQ(F->Device->Mouse->Shift.Bits(), 0u);
  EXPECT_EQ(Hook.Keys.size(), 12u);
}

// Marks the keys it hears at code 14 handled when they are Key.
class TConsumer : public TEventHandler {
  KX_CLASS(TConsumer, TEventHandler)
 public:
  void HandleEvent(TObject*, int32_t Code, TObject* Data) override {
    auto* K = static_cast<TKeyboardData*>(Data);
    if (Code == cnKeyEvent && K->Key == Key) K->Handled = true;
  }
  uint16_t Key = 0;
};

TEST_F(FrameFormTest, AConsumedKeyReachesThePlatformAsKeyZero) {
  TTestFrameForm* F = MakeFrameForm();
  // The window's root control routes the keys, as the form services wire it.
  TFrameControl* Root = New<TFrameControl>(F->RootFrame);
  F->OnKey = TMethod<void(TKeyboardData*)>::Bind<&TFrameControl::DispatchKey>(Root);
  TFrameControl* Edit = New<TFrameControl>(Root->CreateChildFrame());
  Edit->SetFocus();
  TConsumer* C = New<TConsumer>();
  C->Key = 65;
  Edit->GetEvents()->Subscribe(cnKeyEvent, C);
  struct Case {
    uint16_t Key;
    TKeyAction Action;
    uint16_t After;
  } Cases[] = {{65, kDown, 0}, {66, kDown, 66}, {65, kUp, 0}, {16, kDown, 16}};
  for (const Case& K : Cases) {
    uint16_t Key = K.Key;
    F->DoKey({}, Key, K.Action);
    EXPECT_EQ(Key, K.After) << K.Key;
  }
  // Tab at the root is navigation: handled, so consumed too.
  Edit->TabStop = true;
  uint16_t Tab = 9;
  F->DoKey({}, Tab, kPress);
  EXPECT_EQ(Tab, 0);
  F->OnKey = {};
  Root->SetFrame(nullptr);  // the form keeps its root frame
  Free(Root);
  Free(C);
}

TEST_F(FrameFormTest, AnExceptionFromTheKeyHookReachesTheCallerWithTheBracketClosed) {
  TTestFrameForm* F = MakeFrameForm();
  TKeyHook Hook;
  Hook.Raise = 17;
  F->OnKey = Hook.Method();
  uint16_t Key = 17;
  EXPECT_THROW(F->DoKey({}, Key, kDown), std::runtime_error);
  EXPECT_EQ(F->FrameEventDepth, 0);
  EXPECT_EQ(FrameEventDepth(), 0);
  EXPECT_EQ(F->InputLock, 0);
  EXPECT_EQ(F->Device->Mouse->Shift.Bits(), 1u << 3);
}

}  // namespace
