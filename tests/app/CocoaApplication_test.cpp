// The Cocoa application over the headless backend: start-up, the run loop's
// end, the drain, failures inside the loop, the pending objects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <span>
#include <utility>
#include <vector>

#include "app/kxClipbrd.h"
#include "app/kxThreadTimer.h"
#include "app/kxTimer2.h"
#include "app/macos/CocoaApplication.h"
#include "app/macos/CocoaApplicationWrapper.h"
#include "app/macos/RunLoopTimer.h"
#include "core/Modules.h"
#include "core/jdExceptions.h"
#include "platform/Clock.h"
#include "platform/Pasteboard.h"
#include "platform/PlatformLayer.h"
#include "tests/TestSupport.h"
#include "tests/app/CocoaTestSupport.h"

using kxtest::CocoaAppTest;
using kxtest::ExpectAssertions;
using kxtest::StdOutCapture;
using kxtest::TEventLog;

namespace {

// A posted call's target that runs a function.
struct TCall {
  std::function<void()> Body;
  void Run(TObject*, int32_t, TObject*) { Body(); }
  TAsyncCallEventProc Method() { return TAsyncCallEventProc::Bind<&TCall::Run>(this); }
};

// A counted payload that notes its disposal.
class TNote : public TRefObject {
  KX_CLASS(TNote, TRefObject)
 public:
  void Create(int32_t* ADisposed) {
    TRefObject::Create();
    Disposed = ADisposed;
  }
  void Dispose() override {
    ++*Disposed;
    TRefObject::Dispose();
  }
  int32_t* Disposed = nullptr;
};

}  // namespace

// A run loop timer on the application fires as a dispatch of the
// application under its own tick id: the notifiers hear the enter phase
// before the handler and the leave phase after it (where a frame form paints
// what the handler invalidated), a handler's exception ends at the dispatch,
// printed as the run loop prints one, and the end-of-run notice (id 0) stops the timer for good.
TEST_F(CocoaAppTest, ARunLoopTimerFiresAsADispatchOfTheApplication) {
  struct TRecorder {
    std::vector<std::string> Log;
    bool Throw = false;
    void OnPhase(TEventPhase Phase, int32_t Id, TObject*) {
      Log.push_back((Phase == event_EventEnter ? "enter " : "leave ") + std::to_string(Id));
    }
    void OnTimer(TObject*) {
      Log.push_back("timer");
      if (Throw) throw Exception("handler");
    }
  } R;
  TEventNotifier* N = New<TEventNotifier>(App);
  N->CallBack = TEventNotifyProc::Bind<&TRecorder::OnPhase>(&R);
  auto* T = static_cast<TRunLoopTimer*>(CreateRunLoopTimer());
  T->SetOnTimer(TTimerNotifyEvent::Bind<&TRecorder::OnTimer>(&R));
  T->SetInterval(2);
  T->SetEnabled(true);
  const std::string Id = std::to_string(T->GetTickId());
  for (const bool Throw : {false, true}) {
    SCOPED_TRACE(Throw);
    R.Log.clear();
    R.Throw = Throw;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    StdOutCapture Out;
    Backend.RunTimers();
    EXPECT_EQ(R.Log, (std::vector<std::string>{"enter " + Id, "timer", "leave " + Id}));
    EXPECT_EQ(Out.Lines(), Throw ? std::vector<std::string>{"exception with message \"handler\""}
                                 : std::vector<std::string>{});
  }
  App->Notify(App, 0, nullptr);
  EXPECT_TRUE(T->GetStopped());
  EXPECT_EQ(Backend.TimeToNextTimer(), -1);
  Free(T);
  Free(N);
}

TEST_F(CocoaAppTest, StartUpReturnsAfterTheStartEventCameBackThroughThePump) {
  ASSERT_NE(NSApp, nullptr);
  EXPECT_TRUE(NSApp->fInited);
  // The 669 event was taken from the queue, not left behind.
  EXPECT_EQ(Backend.PendingEvents(), 0u);
  EXPECT_TRUE(Backend.Launched());
  EXPECT_NE(Backend.Delegate(), nullptr);
  EXPECT_FALSE(App->GetTerminated());
  // Creating again keeps this application.
  CreateCocoaApplication();
  EXPECT_EQ(Application, App);
}

TEST_F(CocoaAppTest, A668EventFromAnyThreadEndsRunThenId0AndTheDrain) {
  TEventLog Log;
  int32_t Id = App->RegisterHandler(Log.Method());
  App->Subscribe(0, Log.Method());
  Backend.WorkerRunning = true;
  std::thread Worker([&] {
    EXPECT_TRUE(App->Post(Id, nullptr));
    platform::App::Shared().PostEvent(platform::Event::ApplicationDefined(668, 0, 0), false);
    Backend.WorkerRunning = false;
  });
  // After the loop has ended (not terminated), posts are still accepted; no
  // entry will be delivered, so the drain dispatches them.
  struct TOnEnd {
    TCocoaApplication* App;
    int32_t Id;
    void On(TRefObject*, uint32_t, TObject*) { EXPECT_TRUE(App->Post(Id, nullptr)); }
  } OnEnd{App, Id};
  App->Subscribe(0, TEventCallBack::Bind<&TOnEnd::On>(&OnEnd));
  App->Run();
  Worker.join();
  EXPECT_EQ(Backend.Stalls, 0);
  std::vector<std::string> Expected{"id" + std::to_string(Id), "id0", "id" + std::to_string(Id)};
  EXPECT_EQ(Log.Lines, Expected);
  EXPECT_FALSE(App->HasPosted());
  EXPECT_FALSE(App->GetTerminated());
}

TEST_F(CocoaAppTest, TerminateFromAPostedCallEndsRunWithoutAnotherEvent) {
  TEventLog Log;
  int32_t Id = App->RegisterHandler(Log.Method());
  App->Subscribe(0, Log.Method());
  int32_t Disposed = 0;
  bool LatePostAccepted = true;
  TCall Quit{[&] {
    EXPECT_TRUE(App->Post(Id, nullptr));  // queued before the end: still dispatched
    App->Terminate();
    LatePostAccepted = App->Post(Id, New<TNote>(&Disposed));
    EXPECT_EQ(Disposed, 1);  // a refused post gives its payload up at once
  }};
  TCallHandle* H = PostCall(Quit.Method(), nullptr, 0, nullptr);
  ASSERT_NE(H, nullptr);
  App->Run();
  // Without the 668 that the terminate entry posts, the pump would have slept
  // with nothing left to wake it.
  EXPECT_EQ(Backend.Stalls, 0);
  EXPECT_FALSE(LatePostAccepted);
  EXPECT_TRUE(App->GetTerminated());
  EXPECT_TRUE(App->Terminated());
  std::vector<std::string> Expected{"id" + std::to_string(Id), "id0"};
  EXPECT_EQ(Log.Lines, Expected);
  // Later posts from any thread are refused too.
  std::thread([&] { EXPECT_FALSE(App->Post(Id, nullptr)); }).join();
  EXPECT_EQ(PostCall(Quit.Method(), nullptr, 0, nullptr), nullptr);
}

// A posted call that raises is printed as the run loop prints a failure, the
// queue goes on, and the call's handle and data are freed all the same.
TEST_F(CocoaAppTest, APostedCallThatRaisesIsPrintedAndItsHandleFreed) {
  int32_t Disposed = 0;
  TCall Fails{[] { throw Exception("call failed"); }};
  bool Ran = false;
  TCall Next{[&] { Ran = true; }};
  ASSERT_NE(PostCall(Fails.Method(), nullptr, 0, New<TNote>(&Disposed)), nullptr);
  ASSERT_NE(PostCall(Next.Method(), nullptr, 0, nullptr), nullptr);
  platform::App::Shared().PostEvent(platform::Event::ApplicationDefined(668, 0, 0), false);
  StdOutCapture Out;
  App->Run();
  EXPECT_TRUE(Ran);
  EXPECT_EQ(Disposed, 1);
  EXPECT_EQ(Out.Lines(), std::vector<std::string>{"exception with message \"call failed\""});
  EXPECT_EQ(Backend.Stalls, 0);
}

TEST_F(CocoaAppTest, AnExceptionInAPassIsPrintedAndTheLoopGoesOn) {
  // Native events reach the window's sink; the sink throws what each row says.
  struct TThrowingSink : platform::WindowEventSink {
    int32_t Calls = 0;
    void HandleEvent(const platform::Event& E) override {
      ++Calls;
      if (E.WindowNumber() == 1) throw Exception("boom");
      if (E.WindowNumber() == 2) throw TCommonException("common");
      if (E.WindowNumber() == 3) throw std::runtime_error("not ours");
      if (E.WindowNumber() == 4) throw 42;
    }
  } Sink;
  for (uint64_t W = 1; W <= 4; ++W) Backend.SetWindowSink(W, &Sink);
  int64_t Raw = 0;
  for (uint64_t W = 1; W <= 4; ++W) platform::App::Shared().PostEvent(platform::Event::Native(W, &Raw, sizeof Raw), false);
  platform::App::Shared().PostEvent(platform::Event::ApplicationDefined(668, 0, 0), false);
  StdOutCapture Out;
  App->Run();
  for (uint64_t W = 1; W <= 4; ++W) Backend.SetWindowSink(W, nullptr);
  EXPECT_EQ(Sink.Calls, 4);
  std::vector<std::string> Expected{"exception with message \"boom\"",
                                    "exception with message \"common\"", "unknown exception!!!",
                                    "unknown exception!!!"};
  EXPECT_EQ(Out.Lines(), Expected);
  EXPECT_EQ(Backend.Stalls, 0);
}

TEST_F(CocoaAppTest, RemovingAnUnregisteredPendingObjectAsserts) {
  int32_t Disposed = 0;
  TRef<TNote> A = MakeRef<TNote>(&Disposed), B = MakeRef<TNote>(&Disposed);
  struct TCase {
    const char* What;
    bool RegisterA;
    int32_t Line;
  } Cases[] = {{"no pending list", false, 206}, {"list without the object", true, 208}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    if (C.RegisterA) App->AddPendingObject(A.Get());
    StdOutCapture Out;
    {
      ExpectAssertions Expect;
      App->RemovePendingObject(B.Get());
      EXPECT_EQ(Expect.Count(), 1);
    }
    EXPECT_NE(Out.Text().find("CocoaApplication line:" + std::to_string(C.Line)), std::string::npos)
        << Out.Text();
    if (C.RegisterA) {
      EXPECT_EQ(App->PendingCount(), 1);
      App->RemovePendingObject(A.Get());
    }
    EXPECT_EQ(App->PendingCount(), 0);
  }
}

TEST_F(CocoaAppTest, DrainDispatchesTheQueueAndReturnsOncePendingObjectsAreGone) {
  TEventLog Log;
  int32_t Id = App->RegisterHandler(Log.Method());
  int32_t Disposed = 0;
  TRef<TNote> Pending = MakeRef<TNote>(&Disposed);
  App->AddPendingObject(Pending.Get());
  // The first pass dispatches the item, whose subscriber lets the pending
  // object go; the drain then stops waiting and makes its last pass.
  struct TRelease {
    TCocoaApplication* App;
    TObject* Obj;
    void On(TRefObject*, uint32_t, TObject*) {
      if (Obj) App->RemovePendingObject(std::exchange(Obj, nullptr));
    }
  } Release{App, Pending.Get()};
  App->Subscribe(Id, TEventCallBack::Bind<&TRelease::On>(&Release));
  ASSERT_TRUE(App->Post(Id, nullptr));
  ASSERT_TRUE(App->Post(Id, nullptr));
  App->DrainMessages();
  EXPECT_EQ(Log.Lines.size(), 2u);
  EXPECT_FALSE(App->HasPosted());
  EXPECT_EQ(App->PendingCount(), 0);
  // The entries of those items find nothing left to dispatch.
  App->ProcessMessages();
  EXPECT_EQ(Log.Lines.size(), 2u);
}

namespace {
std::atomic<uint64_t> FakeNow{0};
// Each reading is ten seconds later than the one before.
uint64_t LeapingClock() { return FakeNow.fetch_add(10'000'000) + 10'000'000; }
}  // namespace

TEST_F(CocoaAppTest, DrainTimeOutAssertsAndStopsTheProcessWithItsExitCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int32_t Disposed = 0;
  TRef<TNote> Stuck = MakeRef<TNote>(&Disposed);
  App->AddPendingObject(Stuck.Get());
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the assertion line goes to standard output
        THookGuard<platform::TTestClock> Clock(platform::TestClock, LeapingClock);
        ExitCode = 3;
        App->DrainMessages();
        std::_Exit(99);  // not reached
      },
      ::testing::ExitedWithCode(3), "CocoaApplication line:250");
  App->RemovePendingObject(Stuck.Get());
}

namespace {

std::atomic<uint64_t> PollNow{0};
uint64_t PollClock() { return PollNow.load(); }

// A clipboard whose change count moves on every look, so each poll notices a
// change; it counts the looks and where they ran.
class TPolledClipboard : public TClipbrd {
  KX_CLASS(TPolledClipboard, TClipbrd)
 public:
  void GetText(UnicodeString& Text) override { Text.clear(); }
  void PutText(const UnicodeString&) override {}
  void PutImage(TImage*) override {}
  int32_t GetChangeCount() override {
    ++Looks;
    if (!IsMainThread()) ++OffMain;
    return Looks;
  }
  bool HasFormat(const UnicodeString&) override { return false; }
  TImage* GetImage() override { return nullptr; }
  int32_t Looks = 0, OffMain = 0;
};

// The clock is set before the application (and its poll) is made.
class ClipboardPollTest : public CocoaAppTest {
 protected:
  static constexpr uint64_t StartMs = 5'000'000;
  void SetNow(uint64_t Ms) { PollNow = (StartMs + Ms) * 1000u; }
  struct TSetStart {
    TSetStart() { PollNow = StartMs * 1000u; }
  } Start;
  THookGuard<platform::TTestClock> Clock{platform::TestClock, PollClock};
};

}  // namespace

TEST_F(ClipboardPollTest, CheckChangedRunsOncePerSecondOnTheMainThread) {
  TClipbrd* Saved = Clipboard;
  Clipboard = nullptr;
  SetNow(1000);
  TickTimers();  // without a clipboard the poll does nothing
  auto* Polled = New<TPolledClipboard>();
  Polled->Looks = 0;  // Create looked once
  Clipboard = Polled;
  struct {
    uint64_t At;    // ms after the application was made
    int32_t Looks;  // CheckChanged calls so far
  } Passes[] = {{1999, 0}, {2000, 1}, {2500, 1}, {2999, 1}, {3000, 2}, {5700, 3}, {5999, 3}, {6000, 4}};
  for (const auto& P : Passes) {
    SCOPED_TRACE(P.At);
    SetNow(P.At);
    TickTimers();
    EXPECT_EQ(Polled->Looks, P.Looks);
  }
  EXPECT_EQ(Polled->OffMain, 0);
  Clipboard = Saved;
  Free(Polled);
}

namespace {

// A pasteboard that reports other writers' changes itself.
class TReportingBoard final : public platform::Pasteboard {
 public:
  int32_t ChangeCount() override { return 0; }
  bool StringForType(platform::PasteboardType, std::u16string&) override { return false; }
  bool SetString(const std::u16string&, platform::PasteboardType) override { return false; }
  bool DataForType(platform::PasteboardType, std::vector<uint8_t>&) override { return false; }
  bool SetData(std::span<const uint8_t>, platform::PasteboardType) override { return false; }
  bool ReportsChanges() override { return true; }
};

platform::Pasteboard* ReportingBoard() {
  static TReportingBoard Board;
  return &Board;
}

// The application is made over a pasteboard that reports changes.
class ClipboardWatchTest : public CocoaAppTest {
 protected:
  THookGuard<platform::GeneralPasteboardProc> Board{platform::GeneralPasteboardFunc, ReportingBoard};
};

}  // namespace

// Where the pasteboard reports changes, no timer runs for the clipboard (an
// idle program sleeps); each burst of reports posts one check, run by the
// pump on the main thread; the report goes with the application.
TEST_F(ClipboardWatchTest, ReportsReplaceThePollWithOnePostedCheckPerBurst) {
  TClipbrd* Saved = Clipboard;
  auto* Polled = New<TPolledClipboard>();
  Polled->Looks = 0;  // Create looked once
  Clipboard = Polled;
  TMultiTimer* M = SharedMultiTimer();
  EXPECT_TRUE(!M || (M->GetEvents()->GetCount() == 0 && !M->GetTimer()->GetEnabled()));
  ASSERT_TRUE(platform::PasteboardChangedFunc.Assigned());
  struct {
    int32_t Reports;  // reports before the pump runs
    int32_t Looks;    // CheckChanged calls after it ran
  } Bursts[] = {{1, 1}, {3, 2}, {0, 2}, {2, 3}};
  for (const auto& B : Bursts) {
    SCOPED_TRACE(B.Reports);
    const int32_t Before = Polled->Looks;
    for (int32_t I = 0; I < B.Reports; ++I) platform::PasteboardChangedFunc();
    EXPECT_EQ(Polled->Looks, Before);  // posted, not run inside the report
    DrainPostedEvents(App);
    EXPECT_EQ(Polled->Looks, B.Looks);
  }
  EXPECT_EQ(Polled->OffMain, 0);
  Clipboard = Saved;
  Free(Polled);
  Free(Application);
  EXPECT_FALSE(platform::PasteboardChangedFunc.Assigned());
}

TEST(CocoaAppStartTest, AllocApplicationProcMakesTheCocoaApplicationAndFinalFreesIt) {
  ASSERT_EQ(Application, nullptr);
  ASSERT_TRUE(AllocApplicationProc.Assigned());
  EXPECT_EQ(AllocTimerFunc.Get(), &CreateRunLoopTimer);
  kxtest::TStallCatcher Backend;
  THookGuard<platform::App*> Guard(platform::AppHook, &Backend);
  AllocApplicationProc();
  ASSERT_NE(Application, nullptr);
  EXPECT_TRUE(Application->ClassType()->InheritsFrom(TCocoaApplication::ClassInfo()));
  EXPECT_EQ(Application->GetProcessName(), platform::App::Shared().ProcessName());
  Application->SetProcessName(u"renamed");
  EXPECT_EQ(Application->GetProcessName(), u"renamed");
  // The poll's platform timer is a timer of the main thread's run loop,
  // bound to the application; freed without running, the application still
  // stops it on its way out, and the run loop waits for it no more.
  TMultiTimer* M = SharedMultiTimer();
  ASSERT_NE(M, nullptr);
  auto* Timer = static_cast<TRunLoopTimer*>(M->GetTimer());
  ASSERT_TRUE(Timer->ClassType()->InheritsFrom(TRunLoopTimer::ClassInfo()));
  EXPECT_GE(Backend.TimeToNextTimer(), 0);
  Free(Application);
  EXPECT_EQ(NSApp, nullptr);
  EXPECT_TRUE(Timer->GetStopped());
  EXPECT_EQ(Backend.TimeToNextTimer(), -1);
  kxTimer2_Final();
}

// Without a display the program says so in one plain line on standard
// error and exits 1; it never falls back to the headless backend unasked.
TEST(PlatformLayerDeathTest, WithoutADisplayOnePlainLineAndExit1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static const TModuleEntry Rows[] = {{1, "PlatformLayer", PlatformLayer_Init, PlatformLayer_Final}};
  static const TModuleSlice Slice{Rows, 1};
  const struct {
    const char* Platform;  // KX_PLATFORM, nullptr: unset
    const char* Display;   // DISPLAY, nullptr: unset
    const char* Line;
  } Cases[] = {
      {nullptr, nullptr,
       "No X display found (DISPLAY is not set): run the program from a graphical desktop session, or set DISPLAY "
       "to a running X server.\n"},
      {"x11", "", "No X display found (DISPLAY is not set): run the program from a graphical desktop session, or set "
                  "DISPLAY to a running X server.\n"},
      {nullptr, ":4711", "Cannot open the X display \":4711\": run the program from a graphical desktop session, "
                         "or set DISPLAY to a running X server.\n"},
      {"x11", ":4711", "Cannot open the X display \":4711\": run the program from a graphical desktop session, "
                       "or set DISPLAY to a running X server.\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Display ? C.Display : "unset");
    EXPECT_EXIT(
        {
          C.Platform ? setenv("KX_PLATFORM", C.Platform, 1) : unsetenv("KX_PLATFORM");
          C.Display ? setenv("DISPLAY", C.Display, 1) : unsetenv("DISPLAY");
          TModuleTable Table;
          const TModuleSlice* Slices[] = {&Slice};
          Table.Init(Slices, 1);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), ::testing::StrEq(C.Line));
  }
}
