// Posting from worker threads to the main thread (the test's own thread).
// The tests order their threads with semaphores, never with sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/kxApplication.h"
#include "app/kxEventList.h"
#include "app/kxMonitors.h"
#include "app/kxThreadTimer.h"
#include "core/jdExceptions.h"
#include "platform/Clock.h"
#include "services/SysThreadSupport.h"
#include "tests/TestSupport.h"
#include "tests/app/TestApplication.h"
#include "tests/app/CocoaTestSupport.h"
#include "services/jdThreads2.h"

using kxtest::ExpectAssertions;

namespace {

// A payload that counts its disposals and names its poster.
class TPayload : public TRefObject {
  KX_CLASS(TPayload, TRefObject)
 public:
  void Create(std::atomic<int32_t>* ADisposed, int32_t AWorker = 0, int32_t AIndex = 0) {
    TRefObject::Create();
    Disposed = ADisposed;
    Worker = AWorker;
    Index = AIndex;
  }
  void Dispose() override {
    ++*Disposed;
    TRefObject::Dispose();
  }
  std::atomic<int32_t>* Disposed = nullptr;
  int32_t Worker = 0, Index = 0;
};

struct TSubscriber {
  std::vector<std::string> Log;
  std::function<void(TObject*)> Action;
  void On(TRefObject*, uint32_t Id, TObject* Data) {
    Log.push_back(Data ? std::to_string(static_cast<TPayload*>(Data)->Index) : "id" + std::to_string(Id));
    if (Action) Action(Data);
  }
  TEventCallBack Method() { return TEventCallBack::Bind<&TSubscriber::On>(this); }
};

class PostThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    List = New<TTestPostList>(16, 1);
    Id = List->RegisterHandler(Sub.Method());
  }
  void TearDown() override { Free(List); }
  TTestPostList* List = nullptr;
  TSubscriber Sub;
  int32_t Id = 0;
  std::atomic<int32_t> Disposed{0};
};

TEST_F(PostThreadsTest, FourWorkersKeepTheirOrder) {
  constexpr int32_t Workers = 4, Posts = 1000;
  int32_t Next[Workers] = {};
  int32_t OutOfOrder = 0;
  Sub.Action = [&](TObject* Data) {
    auto* P = static_cast<TPayload*>(Data);
    if (P->Index != Next[P->Worker]) ++OutOfOrder;
    Next[P->Worker] = P->Index + 1;
  };
  std::vector<std::thread> Threads;
  std::atomic<int32_t> Refused{0};
  for (int32_t W = 0; W < Workers; ++W)
    Threads.emplace_back([&, W] {
      for (int32_t I = 0; I < Posts; ++I)
        if (!List->Post(Id, New<TPayload>(&Disposed, W, I))) ++Refused;
    });
  List->PumpUntil(Workers * Posts);
  for (std::thread& T : Threads) T.join();
  EXPECT_EQ(Refused.load(), 0);
  EXPECT_EQ(OutOfOrder, 0);
  for (int32_t N : Next) EXPECT_EQ(N, Posts);
  EXPECT_EQ(Disposed.load(), Workers * Posts);
  EXPECT_FALSE(List->HasPosted());
}

// Each failure is printed as the run loop prints one, and the dispatch goes
// on: a raising subscriber, and an observer raising in either phase.
TEST_F(PostThreadsTest, ARaisingSubscriberStillGetsTheLeavePhaseAndThePayloadFreed) {
  std::vector<std::string> Phases;
  struct TObserver {
    std::vector<std::string>* Phases;
    void On(TEventPhase Phase, int32_t, TObject* Data) {
      Phases->push_back(Phase == event_EventEnter ? "enter" : "leave");
      if (Phase == event_EventEnter && Data && static_cast<TPayload*>(Data)->Index == 2)
        throw Exception("observer failed");
      if (Phase == event_EventLeave && Phases->size() == 2) throw std::runtime_error("not ours");
    }
  } O{&Phases};
  TEventNotifier* N = New<TEventNotifier>(List);
  N->CallBack = TEventNotifyProc::Bind<&TObserver::On>(&O);
  Sub.Action = [](TObject*) { throw Exception("subscriber failed"); };
  kxtest::StdOutCapture Out;
  std::thread Worker([&] {
    List->Post(Id, New<TPayload>(&Disposed, 0, 1));
    List->Post(Id, New<TPayload>(&Disposed, 0, 2));
  });
  List->PumpUntil(2);
  Worker.join();
  EXPECT_EQ(Sub.Log, (std::vector<std::string>{"1", "2"}));  // the queue went on
  EXPECT_EQ(Disposed.load(), 2);
  Free(N);
  // An enter phase that raised skips its leave phase.
  EXPECT_EQ(Phases, (std::vector<std::string>{"enter", "leave", "enter"}));
  EXPECT_EQ(Out.Lines(), (std::vector<std::string>{"exception with message \"subscriber failed\"",
                                                   "unknown exception!!!",
                                                   "exception with message \"observer failed\"",
                                                   "exception with message \"subscriber failed\""}));
}

TEST_F(PostThreadsTest, AFailedWakeUpFreesThePostedPayloadAndKeepsTheSentOne) {
  List->Wake.FailWakeUps = true;
  bool Posted = true, Sent = true;
  TPayload* Kept = New<TPayload>(&Disposed, 0, 7);
  std::thread Worker([&] {
    Posted = List->Post(Id, New<TPayload>(&Disposed));
    Sent = List->Send(Id, Kept);  // returns without waiting
  });
  Worker.join();
  EXPECT_FALSE(Posted);
  EXPECT_FALSE(Sent);
  EXPECT_EQ(Disposed.load(), 1);  // the posted one, at once
  EXPECT_FALSE(List->HasPosted());
  EXPECT_EQ(List->Pump(), 0);
  EXPECT_TRUE(Sub.Log.empty());
  EXPECT_EQ(Kept->RefCount(), 1);
  Free(Kept);
}

TEST_F(PostThreadsTest, SendOnTheMainThreadNeverQueues) {
  TPayload* P = New<TPayload>(&Disposed, 0, 3);
  EXPECT_TRUE(List->Send(Id, P));
  EXPECT_EQ(Sub.Log, std::vector<std::string>{"3"});
  EXPECT_EQ(List->Wake.PostMessageCalls.load(), 0);
  EXPECT_FALSE(List->HasPosted());
  EXPECT_EQ(Disposed.load(), 0);
  Free(P);
}

TEST_F(PostThreadsTest, SendFromAWorkerReturnsAfterTheDispatchWithThePayloadKept) {
  std::atomic<bool> Ran{false};
  Sub.Action = [&](TObject*) { Ran = true; };
  TPayload* P = New<TPayload>(&Disposed, 0, 5);
  bool SawRun = false, Sent = false;
  std::thread Worker([&] {
    Sent = List->Send(Id, P);
    SawRun = Ran.load();
  });
  List->PumpUntil(1);
  Worker.join();
  EXPECT_TRUE(Sent);
  EXPECT_TRUE(SawRun);
  EXPECT_EQ(Disposed.load(), 0);
  EXPECT_EQ(P->RefCount(), 1);
  Free(P);
}

// Wake-ups dispatch in posting order; only the drain lets a sent item, queued
// at the head, overtake the posts before it.
TEST_F(PostThreadsTest, ASentItemOvertakesEarlierPostsOnlyInTheDrain) {
  for (bool Drain : {false, true}) {
    Sub.Log.clear();
    List->Post(Id, New<TPayload>(&Disposed, 0, 1));
    List->Post(Id, New<TPayload>(&Disposed, 0, 2));
    TPayload* S = New<TPayload>(&Disposed, 0, 9);
    std::thread Worker([&] { List->Send(Id, S); });
    List->Wake.WaitFor(3);  // the sender's wake-up has arrived
    if (Drain) {
      List->Wake.TakeAll();
      DrainPostedEvents(List);
    } else {
      List->Pump();
    }
    Worker.join();
    EXPECT_EQ(Sub.Log, Drain ? (std::vector<std::string>{"9", "1", "2"})
                             : (std::vector<std::string>{"1", "2", "9"}));
    Free(S);
  }
}

class CallThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { App = New<TTestApplication>(); }
  void TearDown() override { Free(App); }

  struct TTarget {
    std::atomic<int32_t> Runs{0};
    std::function<void()> Action;
    void Call(TObject*, int32_t, TObject*) {
      ++Runs;
      if (Action) Action();
    }
    TAsyncCallEventProc Method() { return TAsyncCallEventProc::Bind<&TTarget::Call>(this); }
  };

  // Pumps the one waiting call while a worker frees H as soon as Go is
  // released, then releases Cancelled. Whichever way the race goes, the call
  // runs once, its payload goes once and nothing asserts.
  void PumpWhileAWorkerCancels(TCallHandle* H, std::binary_semaphore& Go, std::binary_semaphore& Cancelled) {
    std::thread Worker([&] {
      Go.acquire();
      Free(H);
      Cancelled.release();
    });
    ExpectAssertions Expect;
    EXPECT_EQ(App->Pump(), 1);
    Worker.join();
    EXPECT_EQ(Target.Runs.load(), 1);
    EXPECT_EQ(Disposed.load(), 1);
    EXPECT_EQ(Expect.Count(), 0);
  }

  TTestApplication* App = nullptr;
  TTarget Target;
  std::atomic<int32_t> Disposed{0};
};

TEST_F(CallThreadsTest, ACallFromAWorkerRunsAfterTheItemsPostedBeforeIt) {
  TSubscriber Sub;
  const int32_t Id = App->RegisterHandler(Sub.Method());
  Target.Action = [&] { Sub.Log.push_back("call"); };
  std::thread Worker([&] {
    App->Post(Id, New<TPayload>(&Disposed, 0, 1));
    App->Post(Id, New<TPayload>(&Disposed, 0, 2));
    EXPECT_NE(PostCall(Target.Method(), nullptr, 0, New<TPayload>(&Disposed)), nullptr);
  });
  App->PumpUntil(3);
  Worker.join();
  EXPECT_EQ(Sub.Log, (std::vector<std::string>{"1", "2", "call"}));
  EXPECT_EQ(Disposed.load(), 3);
}

// The main thread may run the call and free the handle before the worker's
// PostCall returns: PostCall must not look at the handle after posting.
TEST_F(CallThreadsTest, PostCallDoesNotTouchAHandleDispatchedBeforeItReturns) {
  std::binary_semaphore Queued{0}, Dispatched{0};
  App->Wake.OnPosted = [&](int32_t) {
    Queued.release();
    Dispatched.acquire();
  };
  TCallHandle* H = nullptr;
  std::thread Worker([&] { H = PostCall(Target.Method(), nullptr, 0, New<TPayload>(&Disposed)); });
  Queued.acquire();
  EXPECT_EQ(App->Pump(), 1);
  EXPECT_EQ(Disposed.load(), 1);  // the call ran and its handle is gone
  Dispatched.release();
  Worker.join();
  EXPECT_NE(H, nullptr);
  EXPECT_EQ(Target.Runs.load(), 1);
}

TEST_F(CallThreadsTest, AWorkerCancelsBeforeTheDispatch) {
  TCallHandle* H = PostCall(Target.Method(), nullptr, 0, New<TPayload>(&Disposed));
  ASSERT_NE(H, nullptr);
  std::thread Worker([&] { Free(H); });
  Worker.join();
  EXPECT_EQ(App->Pump(), 1);
  EXPECT_EQ(Target.Runs.load(), 0);
  EXPECT_EQ(Disposed.load(), 1);
}

// A worker cancels after the call ran but before the queue gave up its own
// reference (here: while the leave phase of the item runs). The poster's
// reference went with the call, so the cancel must do nothing.
TEST_F(CallThreadsTest, ACancelLosingToTheCallReleasesNothing) {
  TCallHandle* H = PostCall(Target.Method(), nullptr, 0, New<TPayload>(&Disposed));
  ASSERT_NE(H, nullptr);
  std::binary_semaphore Go{0}, Cancelled{0};
  struct TObserver {
    std::binary_semaphore *Go, *Cancelled;
    void On(TEventPhase Phase, int32_t, TObject*) {
      if (Phase != event_EventLeave) return;
      Go->release();
      Cancelled->acquire();
    }
  } O{&Go, &Cancelled};
  TEventNotifier* N = New<TEventNotifier>(App);
  N->CallBack = TEventNotifyProc::Bind<&TObserver::On>(&O);
  PumpWhileAWorkerCancels(H, Go, Cancelled);
  Free(N);
}

// The same race the other way round: the cancel comes while the call runs.
TEST_F(CallThreadsTest, ACancelDuringTheCallReleasesOnce) {
  TCallHandle* H = PostCall(Target.Method(), nullptr, 0, New<TPayload>(&Disposed));
  ASSERT_NE(H, nullptr);
  std::binary_semaphore Go{0}, Cancelled{0};
  Target.Action = [&] {
    Go.release();
    Cancelled.acquire();
  };
  PumpWhileAWorkerCancels(H, Go, Cancelled);
}

// The Cocoa application's wake-ups: each posted item travels in its own entry
// and reaches the main thread through the platform's pump.
class CocoaThreadsTest : public kxtest::CocoaAppTest {
 protected:
  void SetUp() override {
    kxtest::CocoaAppTest::SetUp();
    Id = App->RegisterHandler(Sub.Method());
    Sub.Action = [this](TObject*) { OnMain.push_back(IsMainThread()); };
  }
  // Starts Body on a worker; the stall catcher lets the pump sleep meanwhile.
  std::thread Worker(std::function<void()> Body) {
    Backend.WorkerRunning = true;
    return std::thread([this, Body] {
      Body();
      Backend.WorkerRunning = false;
    });
  }
  TSubscriber Sub;
  int32_t Id = 0;
  std::vector<bool> OnMain;
  std::atomic<int32_t> Disposed{0};
};

TEST_F(CocoaThreadsTest, TenItemsFromAWorkerArriveOnTheMainThreadInOrderOneEntryEach) {
  int64_t CallsBefore = NSApp->ReceiveCalls;
  Sub.Action = [this](TObject* Data) {
    OnMain.push_back(IsMainThread());
    if (static_cast<TPayload*>(Data)->Index == 9)
      platform::App::Shared().PostEvent(platform::Event::ApplicationDefined(668, 0, 0), false);
  };
  std::thread T = Worker([&] {
    for (int32_t I = 0; I < 10; ++I) EXPECT_TRUE(App->Post(Id, New<TPayload>(&Disposed, 0, I)));
  });
  App->Run();
  T.join();
  std::vector<std::string> Expected{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  EXPECT_EQ(Sub.Log, Expected);
  EXPECT_EQ(OnMain, std::vector<bool>(10, true));
  EXPECT_EQ(NSApp->ReceiveCalls - CallsBefore, 10);
  EXPECT_EQ(Disposed.load(), 10);
  EXPECT_EQ(Backend.Stalls, 0);
}

TEST_F(CocoaThreadsTest, EntriesRunInNonWaitingAndWaitingPasses) {
  // Non-waiting: the entry is queued before ProcessMessages looks.
  std::binary_semaphore Posted(0);
  std::thread T = Worker([&] {
    EXPECT_TRUE(App->Post(Id, New<TPayload>(&Disposed, 0, 1)));
    Posted.release();
  });
  Posted.acquire();
  T.join();
  App->ProcessMessages();
  EXPECT_EQ(Sub.Log, std::vector<std::string>{"1"});
  // Waiting: the worker starts from inside the loop and its post wakes the
  // sleeping pump; its item ends the loop.
  Sub.Action = [this](TObject* Data) {
    OnMain.push_back(IsMainThread());
    if (static_cast<TPayload*>(Data)->Index == 2) App->Terminate();
  };
  std::thread Late;
  struct TStart {
    std::function<void()> Body;
    void Run(TObject*, int32_t, TObject*) { Body(); }
  } Start{[&] { Late = Worker([&] { EXPECT_TRUE(App->Post(Id, New<TPayload>(&Disposed, 0, 2))); }); }};
  ASSERT_NE(PostCall(TAsyncCallEventProc::Bind<&TStart::Run>(&Start), nullptr, 0, nullptr), nullptr);
  App->Run();
  Late.join();
  EXPECT_EQ(Sub.Log, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(OnMain, std::vector<bool>(2, true));
  EXPECT_EQ(Backend.Stalls, 0);
}

TEST_F(CocoaThreadsTest, AfterTheLoopEndsProcessMessagesDrainsDirectly) {
  platform::App::Shared().PostEvent(platform::Event::ApplicationDefined(668, 0, 0), false);
  App->Run();
  ASSERT_TRUE(NSApp->ExitLoop);
  int64_t CallsBefore = NSApp->ReceiveCalls;
  // Not terminated: the post is accepted, but no entry is delivered any more.
  std::thread T = Worker([&] { EXPECT_TRUE(App->Post(Id, New<TPayload>(&Disposed, 0, 5))); });
  T.join();
  App->ProcessMessages();
  EXPECT_EQ(Sub.Log, std::vector<std::string>{"5"});
  EXPECT_EQ(NSApp->ReceiveCalls, CallsBefore);
  EXPECT_FALSE(App->HasPosted());
}

}  // namespace

// ---- monitors and active threads ----

namespace {

// Opens for a waiting thread once; the tests order their threads with these.
class TGate {
 public:
  TGate() : FEvent(New<TEventMPSemaphore>()) {}
  ~TGate() { Free(FEvent); }
  TGate(const TGate&) = delete;
  TGate& operator=(const TGate&) = delete;
  void Open() { FEvent->SetEvent(); }
  void Pass() { FEvent->WaitFor(-1); }

 private:
  TEventMPSemaphore* FEvent;
};

// Exposes whether another thread could take the monitor's platform lock now.
class TProbeMonitor : public TMonitor {
  KX_CLASS(TProbeMonitor, TMonitor)
 public:
  // Run on a thread that does not hold the monitor.
  bool FreeForOthers() {
    if (!FLock.TryEnter()) return false;
    FLock.Leave();
    return true;
  }
};

bool FreeForOthers(TProbeMonitor* M) {
  bool Free = false;
  std::thread([&] { Free = M->FreeForOthers(); }).join();
  return Free;
}

// The auto event gives one set to one wait; the manual event lets every wait
// pass until it is reset.
TEST(MonitorTest, AutoAndManualEventsOnOneThread) {
  TAutoEvent A;
  A.Init();
  ASSERT_TRUE(A.Assigned());
  EXPECT_FALSE(A.WaitFor(0));
  A.SetEvent();
  A.SetEvent();  // sets do not add up
  EXPECT_TRUE(A.WaitFor(0));
  EXPECT_FALSE(A.WaitFor(0));
  A.SetEvent();
  A.ResetEvent();
  EXPECT_FALSE(A.WaitFor(1));
  A.Done();
  EXPECT_FALSE(A.Assigned());

  TManualEvent M;
  M.Init();
  M.SetEvent();
  EXPECT_TRUE(M.WaitFor(0));
  EXPECT_TRUE(M.WaitFor(0));
  M.ResetEvent();
  EXPECT_FALSE(M.WaitFor(0));
  M.Done();
}

TEST(MonitorTest, ThreeLocksNeedThreeUnlocksBeforeAnotherThreadEnters) {
  auto* M = New<TProbeMonitor>();
  for (int32_t I = 0; I < 3; ++I) M->Lock();
  EXPECT_EQ(M->GetLockCount(), 3);
  for (int32_t Left = 2; Left >= 0; --Left) {
    M->Unlock();
    EXPECT_EQ(FreeForOthers(M), Left == 0) << Left << " locks left";
  }
  Free(M);
}

TEST(MonitorTest, WaitResumesAfterAnotherThreadTookAndReleasedTheMonitorAtTheSameDepth) {
  auto* M = New<TProbeMonitor>();
  TGate Holding;
  std::atomic<bool> Resumed{false};
  int32_t DepthAfter = 0;
  std::thread Waiter([&] {
    M->Lock();
    M->Lock();
    Holding.Open();
    M->Wait();
    DepthAfter = M->GetLockCount();
    Resumed = true;
    M->Unlock();
    M->Unlock();
  });
  Holding.Pass();
  M->Lock();  // possible only while the waiter waits: it gave the lock up completely
  EXPECT_FALSE(Resumed.load());
  M->Unlock();
  Waiter.join();
  EXPECT_TRUE(Resumed.load());
  EXPECT_EQ(DepthAfter, 2);
  EXPECT_TRUE(FreeForOthers(M));
  Free(M);
}

// What a monitor's disposal found, written before its storage goes.
struct TDisposal {
  std::atomic<int32_t> Count{0};
  bool OnWorker = false;
  bool WorkerEnded = false;  // read only for a disposal off the worker
};

// A worker's monitor with a procedure set per test.
class TTestActiveMonitor : public TActiveMonitor {
  KX_CLASS(TTestActiveMonitor, TActiveMonitor)
 public:
  void Dispose() override {
    TActiveThread* T = GetThread();
    if (T) T->AddRef();
    TActiveMonitor::Dispose();
    if (Record) {
      Record->OnWorker = T && T->IsCurrentThread();
      Record->WorkerEnded = T && !Record->OnWorker && !T->IsRunning();
      ++Record->Count;
    }
    Free(T);
  }

  std::function<void(TTestActiveMonitor*)> Body;
  TDisposal* Record = nullptr;

  static void Run(void* Arg) {
    auto* M = static_cast<TTestActiveMonitor*>(Arg);
    if (M->Body) M->Body(M);
  }
  bool StartBody(bool Starting) { return Start(Run, this, Starting); }
};

class ActiveMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(GetActiveThreadCount(), 0); }
  void TearDown() override { EXPECT_EQ(WaitForActiveThreads(10000), 0); }
};

TEST_F(ActiveMonitorTest, StartingLockReturnsOnlyOnceTheWorkerWorksAndWaits) {
  auto* M = New<TTestActiveMonitor>();
  std::atomic<bool> InBody{false};
  bool Stop = false;  // under the monitor
  M->Body = [&](TTestActiveMonitor* Self) {
    InBody = true;
    while (!Stop) Self->Wait();  // the worker holds its lock: it lets go only here
  };
  ASSERT_TRUE(M->StartBody(true));
  M->Lock();
  EXPECT_TRUE(InBody.load());
  EXPECT_EQ(M->GetState(), as_Working);
  Stop = true;
  M->Unlock();
  EXPECT_TRUE(M->WaitFor(-1));
  EXPECT_EQ(M->GetState(), as_Closed);
  Free(M);
}

TEST_F(ActiveMonitorTest, OneThreadPerMonitorNamedAfterItsClass) {
  auto* M = New<TTestActiveMonitor>();
  TGate Go;
  M->Body = [&](TTestActiveMonitor*) { Go.Pass(); };
  ASSERT_TRUE(M->StartBody(false));
  EXPECT_FALSE(M->StartBody(false));
  ASSERT_NE(M->GetThread(), nullptr);
  EXPECT_EQ(M->GetThread()->GetName(), u"ActiveThread:TTestActiveMonitor");
  EXPECT_EQ(GetActiveThreadCount(), 1);
  Go.Open();
  EXPECT_TRUE(M->WaitFor(-1));
  EXPECT_TRUE(M->WaitFor(50));  // ended already: true at once
  Free(M);
}

TEST_F(ActiveMonitorTest, ARaisingProcedureEndsClosedAndTheCountDrops) {
  TDisposal Disposal;
  auto* M = New<TTestActiveMonitor>();
  M->Record = &Disposal;
  M->Body = [](TTestActiveMonitor*) { throw std::runtime_error("worker failed"); };
  ASSERT_TRUE(M->StartBody(true));
  EXPECT_TRUE(M->WaitFor(-1));
  EXPECT_EQ(M->GetState(), as_Closed);
  Free(M);
  EXPECT_EQ(WaitForActiveThreads(10000), 0);
  EXPECT_EQ(Disposal.Count.load(), 1);
}

// A thread that never ends is left behind: the wait returns with it counted,
// and the thread and its monitor stay alive for it.
TEST_F(ActiveMonitorTest, WaitForActiveThreadsReturnsWithAStuckThreadCounted) {
  auto* M = New<TTestActiveMonitor>();
  TGate Go;
  M->Body = [&](TTestActiveMonitor*) { Go.Pass(); };
  ASSERT_TRUE(M->StartBody(false));
  Free(M);  // the worker's reference keeps it
  EXPECT_EQ(WaitForActiveThreads(200), 1);
  Go.Open();
  EXPECT_EQ(WaitForActiveThreads(10000), 0);  // the worker is past the gate
}

// SysTickCount wraps every 4294967 ms; the wait must not end at the wrap,
// nor wait for a tick count it never reaches.
std::atomic<uint64_t> ClockOffset{0};
uint64_t ShiftedClock() { return platform::MonotonicMicroSeconds() + ClockOffset.load(); }

TEST_F(ActiveMonitorTest, WaitForActiveThreadsAcrossTheTickWrap) {
  kxtest::HookGuard Clock(platform::TestClock, ShiftedClock);
  auto* M = New<TTestActiveMonitor>();
  TGate Go;
  M->Body = [&](TTestActiveMonitor*) { Go.Pass(); };
  ASSERT_TRUE(M->StartBody(false));
  Free(M);
  // SysTickCount is (micros mod 2^32) div 1000: put it 50 ms before its wrap
  // right before each wait. A machine that stalls longer than that between
  // the two steps sees the wrap before the wait starts; try again then.
  const uint64_t Period = uint64_t(1) << 32;
  bool WrappedDuringAWait = false;
  for (int Attempt = 0; Attempt < 5 && !WrappedDuringAWait; ++Attempt) {
    const uint64_t Now = platform::MonotonicMicroSeconds();
    ClockOffset = Period - (Now % Period) - 50'000u;
    const uint32_t TickBefore = SysTickCount();
    const uint64_t Start = platform::MonotonicMicroSeconds();
    EXPECT_EQ(WaitForActiveThreads(200), 1);
    // The wait counts whole milliseconds, so it may end up to 1 ms early.
    EXPECT_GE(platform::MonotonicMicroSeconds() - Start, 199'000u);
    WrappedDuringAWait = SysTickCount() < TickBefore;
  }
  EXPECT_TRUE(WrappedDuringAWait);
  Go.Open();
  EXPECT_EQ(WaitForActiveThreads(10000), 0);  // the worker is past the gate
}

// The owner frees the monitor while the worker runs: the worker's reference
// keeps it, the last release comes from the worker, which must not wait for
// itself; the thread stays counted until it has ended.
TEST_F(ActiveMonitorTest, AMonitorFreedWhileItsWorkerRunsIsDisposedByTheWorker) {
  TDisposal Disposal;
  auto* M = New<TTestActiveMonitor>();
  M->Record = &Disposal;
  TGate Go;
  M->Body = [&](TTestActiveMonitor*) { Go.Pass(); };
  ASSERT_TRUE(M->StartBody(false));
  TActiveThread* T = M->GetThread();
  T->AddRef();
  Free(M);
  EXPECT_EQ(Disposal.Count.load(), 0);
  EXPECT_EQ(GetActiveThreadCount(), 1);
  Go.Open();
  EXPECT_TRUE(T->WaitFor());
  // The worker has ended, but its thread object is still ours: still counted.
  EXPECT_EQ(Disposal.Count.load(), 1);
  EXPECT_TRUE(Disposal.OnWorker);
  EXPECT_EQ(GetActiveThreadCount(), 1);
  Free(T);
  EXPECT_EQ(WaitForActiveThreads(10000), 0);
}

// Whichever thread drops the last reference, a disposal on another thread
// than the worker returns only after the worker has ended. The race between
// the worker's release and the owner's goes both ways over the rounds.
TEST_F(ActiveMonitorTest, ADisposalOffTheWorkerWaitsForItsEnd) {
  int32_t OffWorker = 0;
  for (int32_t Round = 0; Round < 40; ++Round) {
    TDisposal Disposal;
    auto* M = New<TTestActiveMonitor>();
    M->Record = &Disposal;
    ASSERT_TRUE(M->StartBody(false));
    EXPECT_TRUE(M->WaitFor(-1));
    Free(M);
    EXPECT_EQ(WaitForActiveThreads(10000), 0);
    ASSERT_EQ(Disposal.Count.load(), 1);
    if (Disposal.OnWorker) continue;
    ++OffWorker;
    EXPECT_TRUE(Disposal.WorkerEnded) << "round " << Round;
  }
  RecordProperty("DisposalsOffTheWorker", OffWorker);
}

}  // namespace

// ---- thread timers ----

namespace {

// The injected clock for the pacing threads: frozen unless moved, and it
// counts its readings (a tick request reads it), so a test can let the worker
// run a number of times without sleeping.
std::atomic<uint64_t> TimerMicros{0};
std::atomic<uint64_t> TimerReads{0};
uint64_t CountingClock() {
  TimerReads.fetch_add(1);
  TimerReads.notify_all();
  return TimerMicros.load();
}
// Returns once the clock has been read Count more times.
void AwaitReads(uint64_t Count) {
  const uint64_t Until = TimerReads.load() + Count;
  for (uint64_t R = TimerReads.load(); R < Until; R = TimerReads.load()) TimerReads.wait(R);
}

class ThreadTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TimerMicros = (uint64_t(1) << 32) * 1000u - 500'000u;  // 500 ms before the tick wrap
    App = New<TTestApplication>();
  }
  void TearDown() override {
    Free(App);
    EXPECT_EQ(WaitForActiveThreads(10000), 0);
  }
  TThreadTimer* MakeTimer(int32_t Interval) {
    auto* T = New<TThreadTimer>(App, 0, -1);
    T->SetOnTimer(TTimerNotifyEvent::Bind<&ThreadTimerTest::OnTimer>(this));
    T->SetInterval(Interval);
    T->SetEnabled(true);
    return T;
  }
  void OnTimer(TObject*) { ++Calls; }

  kxtest::HookGuard<platform::TTestClock> Clock{platform::TestClock, CountingClock};
  TTestApplication* App = nullptr;
  int32_t Calls = 0;
};

// The main thread takes no ticks: while one waits, the pacing thread posts
// no other until a second (here across the tick wrap) has passed.
TEST_F(ThreadTimerTest, ABlockedMainThreadGetsOneTickPerSecondAtMost) {
  TThreadTimer* T = MakeTimer(2);
  App->Wake.WaitFor(1);
  AwaitReads(20);
  EXPECT_EQ(App->Wake.Waiting(), 1u);
  TimerMicros += 999'000u;
  AwaitReads(20);
  EXPECT_EQ(App->Wake.Waiting(), 1u);
  TimerMicros += 2'000u;  // 1001 ms since the post
  App->Wake.WaitFor(2);
  AwaitReads(20);
  EXPECT_EQ(App->Wake.Waiting(), 2u);
  EXPECT_EQ(App->Pump(), 2);
  EXPECT_EQ(Calls, 2);
  T->Stop();
  EXPECT_EQ(T->RefCount(), 1);
  Free(T);
}

// The application's end-of-run notice stops every thread timer made for it:
// the threads end and the tick ids come back.
TEST_F(ThreadTimerTest, TheEndOfRunNoticeStopsEveryThreadTimer) {
  TCustomTimer* Timers[2];
  int32_t Ids[2];
  for (int32_t I = 0; I < 2; ++I) {
    Timers[I] = CreateThreadTimer();
    Timers[I]->SetInterval(2);
    Timers[I]->SetEnabled(true);
    Ids[I] = static_cast<TThreadTimer*>(Timers[I])->GetTickId();
  }
  App->Wake.WaitFor(1);
  App->Notify(App, 0, nullptr);
  for (TCustomTimer* T : Timers) EXPECT_EQ(static_cast<TThreadTimer*>(T)->GetTimeMonitor(), nullptr);
  EXPECT_EQ(WaitForActiveThreads(10000), 0);
  EXPECT_EQ(App->AllocEventId(), Ids[1]);  // the latest released first
  EXPECT_EQ(App->AllocEventId(), Ids[0]);
  DrainPostedEvents(App);  // ticks still queued are withdrawn: nothing runs
  EXPECT_EQ(Calls, 0);
  for (TCustomTimer* T : Timers) {
    EXPECT_EQ(T->RefCount(), 1);
    Free(T);
  }
}

// A tick queued when its timer stops must not reach the next owner of the
// tick id.
TEST_F(ThreadTimerTest, AStoppedTimersQueuedTickNeverReachesTheIdsNextOwner) {
  TThreadTimer* T = MakeTimer(2);
  const int32_t TickId = T->GetTickId();
  App->Wake.WaitFor(1);  // a tick is queued
  T->Stop();
  EXPECT_EQ(T->RefCount(), 1);  // the queue's reference went with the tick
  struct TNextOwner {
    int32_t Calls = 0;
    void On(TRefObject*, uint32_t, TObject*) { ++Calls; }
  } Next;
  const auto Method = TEventCallBack::Bind<&TNextOwner::On>(&Next);
  const int32_t Reused = App->RegisterHandler(Method);
  ASSERT_EQ(Reused, TickId);
  App->Pump();
  EXPECT_EQ(Next.Calls, 0);
  EXPECT_EQ(Calls, 0);
  App->Unsubscribe(Reused, Method);
  Free(T);
}

}  // namespace
