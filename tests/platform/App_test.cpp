// The platform application's queues on the headless backend: entries before
// posted events, posting order, entries that run the pump again, wake-ups
// from other threads, cancelled entries, the per-window dispatch and the run
// loop's timers.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/App.h"
#include "platform/Clock.h"
#include "platform/headless/HeadlessApp.h"
#include "tests/TestSupport.h"

namespace {

using platform::App;
using platform::Event;
using platform::HeadlessApp;

struct TRecorder {
  App* Owner = nullptr;
  std::vector<std::string> Log;
};

// An entry's object: its name, and whether it runs the pump itself.
struct TStep {
  TRecorder* R;
  std::string Name;
  bool Nested = false;
};

void RunStep(void* Object) {
  auto* S = static_cast<TStep*>(Object);
  S->R->Log.push_back(S->Name);
  if (S->Nested) {
    // A modal loop inside an entry: the entries behind it run in here, and
    // the lock is free while they do (else this would deadlock).
    Event E;
    while (S->R->Owner->NextEvent(false, E)) S->R->Log.push_back("event " + std::to_string(E.Subtype()));
    S->R->Log.push_back(S->Name + " end");
  }
}

// Runs non-waiting passes until none answers; the answers' subtypes.
std::vector<int32_t> Pump(App& A, TRecorder& R) {
  std::vector<int32_t> Subtypes;
  Event E;
  while (A.NextEvent(false, E)) {
    Subtypes.push_back(E.Subtype());
    R.Log.push_back("event " + std::to_string(E.Subtype()));
  }
  return Subtypes;
}

TEST(PlatformApp, EntriesRunFirstThenPostedEventsFrontAndBack) {
  HeadlessApp A;
  TRecorder R{&A, {}};
  TStep One{&R, "one"}, Two{&R, "two"};
  A.PostEvent(Event::ApplicationDefined(1, 0, 0), false);
  A.PerformOnMain(RunStep, &One);
  A.PostEvent(Event::ApplicationDefined(2, 0, 0), false);
  A.PostEvent(Event::ApplicationDefined(3, 0, 0), true);
  A.PerformOnMain(RunStep, &Two);
  Pump(A, R);
  std::vector<std::string> Expected{"one", "two", "event 3", "event 1", "event 2"};
  EXPECT_EQ(R.Log, Expected);
  EXPECT_EQ(A.PendingEvents(), 0u);
  EXPECT_EQ(A.PendingPerforms(), 0u);
}

TEST(PlatformApp, AnEntryThatRunsThePumpSeesTheLaterEntriesInOrder) {
  HeadlessApp A;
  TRecorder R{&A, {}};
  TStep Modal{&R, "modal", true}, Inner{&R, "inner"}, After{&R, "after"};
  A.PerformOnMain(RunStep, &Modal);
  A.PerformOnMain(RunStep, &Inner);
  A.PostEvent(Event::ApplicationDefined(7, 0, 0), false);
  A.PerformOnMain(RunStep, &After);
  Pump(A, R);
  std::vector<std::string> Expected{"modal", "inner", "after", "event 7", "modal end"};
  EXPECT_EQ(R.Log, Expected);
}

TEST(PlatformApp, CancelledEntriesNeverRunAndOthersKeepTheirPlace) {
  HeadlessApp A;
  TRecorder R{&A, {}};
  TStep Kept{&R, "kept"}, Gone1{&R, "gone1"}, Gone2{&R, "gone2"};
  auto Other = [](void* Object) { RunStep(Object); };
  A.PerformOnMain(RunStep, &Gone1);
  A.PerformOnMain(Other, &Kept);
  A.PerformOnMain(RunStep, &Gone2);
  std::vector<void*> Taken = A.CancelPerforms(RunStep);
  EXPECT_EQ(Taken, (std::vector<void*>{&Gone1, &Gone2}));
  Pump(A, R);
  EXPECT_EQ(R.Log, std::vector<std::string>{"kept"});
}

TEST(PlatformApp, NativeEventsGoToTheirWindowsSinkOnly) {
  struct TSink : platform::WindowEventSink {
    std::vector<int64_t> Got;
    void HandleEvent(const Event& E) override {
      Got.push_back(*static_cast<const int64_t*>(E.NativeRecord()));
    }
  } Sink;
  HeadlessApp A;
  A.SetWindowSink(5, &Sink);
  for (int64_t V : {11, 22}) A.SendEvent(Event::Native(V == 11 ? 5 : 6, &V, sizeof V));
  A.SendEvent(Event::ApplicationDefined(1, 0, 0));
  A.SetWindowSink(5, nullptr);
  int64_t Late = 33;
  A.SendEvent(Event::Native(5, &Late, sizeof Late));
  EXPECT_EQ(Sink.Got, std::vector<int64_t>{11});
}

TEST(PlatformApp, AQuitRequestAsksTheDelegateAndOnlyNowEndsTheLoop) {
  struct TDelegate : platform::AppDelegate {
    platform::TerminateReply Reply;
    int32_t Asked = 0;
    platform::TerminateReply ShouldTerminate() override {
      ++Asked;
      return Reply;
    }
  };
  struct TCase {
    bool WithDelegate;
    platform::TerminateReply Reply;
    size_t EndEvents;
  } Cases[] = {{true, platform::TerminateCancel, 0},
               {true, platform::TerminateLater, 0},
               {true, platform::TerminateNow, 1},
               {false, platform::TerminateNow, 1}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(int(C.Reply) + (C.WithDelegate ? 0 : 10));
    HeadlessApp A;
    TDelegate D;
    D.Reply = C.Reply;
    if (C.WithDelegate) A.SetDelegate(&D);
    A.PostEvent(Event::ApplicationDefined(1, 0, 0), false);
    EXPECT_EQ(A.RequestQuit(), C.Reply);
    EXPECT_EQ(D.Asked, C.WithDelegate ? 1 : 0);
    ASSERT_EQ(A.PendingEvents(), 1 + C.EndEvents);
    Event E;
    ASSERT_TRUE(A.NextEvent(false, E));
    EXPECT_EQ(E.Subtype(), C.EndEvents ? 668 : 1);  // the end comes first
  }
}

TEST(PlatformApp, AWorkersEntryWakesAWaitingPass) {
  HeadlessApp A;
  TRecorder R{&A, {}};
  TStep FromWorker{&R, "worker"};
  // The worker starts from an entry, so the main thread is inside NextEvent
  // (about to sleep, or sleeping) when it posts.
  struct TCtx {
    App* A;
    TStep* Step;
    std::thread T;
  } Ctx{&A, &FromWorker, {}};
  A.PerformOnMain(
      [](void* Object) {
        auto* C = static_cast<TCtx*>(Object);
        C->T = std::thread([C] {
          C->A->PerformOnMain(RunStep, C->Step);
          C->A->PostEvent(Event::ApplicationDefined(668, 0, 0), false);
        });
      },
      &Ctx);
  Event E;
  ASSERT_TRUE(A.NextEvent(true, E));
  Ctx.T.join();
  EXPECT_EQ(E.Subtype(), 668);
  // When the worker posted both before the pass reached its queue check
  // (the pass had not slept yet), the event comes first and the entry waits
  // for the next pass, which must run it without waiting.
  if (R.Log.empty()) {
    EXPECT_FALSE(A.NextEvent(false, E));
  }
  EXPECT_EQ(R.Log, std::vector<std::string>{"worker"});
}

// Counts the pump's sleeps and keeps each one's time limit; reads the wake
// descriptor's counter (how many wake-ups were written since it was last
// emptied).
class TCountingApp : public HeadlessApp {
 public:
  int32_t Waits = 0;
  std::vector<int64_t> Timeouts;

  uint64_t TakeWakeCount() {
    uint64_t Count = 0;
    if (read(WakeFd(), &Count, sizeof Count) != ssize_t(sizeof Count)) return 0;
    return Count;
  }

 protected:
  void WaitForActivity(int64_t TimeoutUs, pollfd* Extra, int Count) override {
    ++Waits;
    Timeouts.push_back(TimeoutUs);
    HeadlessApp::WaitForActivity(TimeoutUs, Extra, Count);
  }
};

struct TTicker {
  App* Owner;
  std::vector<uint64_t> At;  // monotonic microseconds of each run
  int32_t StopAfter;
};

void Tick(void* Object) {
  auto* T = static_cast<TTicker*>(Object);
  T->At.push_back(platform::MonotonicMicroSeconds());
  if (int32_t(T->At.size()) == T->StopAfter) {
    T->Owner->SetTimer(T, nullptr, 0);
    T->Owner->PostEvent(Event::ApplicationDefined(7, 0, 0), false);
  }
}

void CountRun(void* Object) { ++*static_cast<int32_t*>(Object); }

// Entries and events queued behind others that still wait need no wake-up of
// their own: a batch, however long, is one write of the wake descriptor and
// one pass of the pump runs it all, in order.
TEST(PlatformApp, ABatchOfEntriesOrEventsCostsOneWakeUp) {
  TCountingApp A;
  TRecorder R{&A, {}};
  std::vector<TStep> Steps;
  Steps.reserve(100);
  for (int32_t I = 0; I < 100; ++I) Steps.push_back({&R, std::to_string(I)});
  for (TStep& S : Steps) A.PerformOnMain(RunStep, &S);
  EXPECT_EQ(A.TakeWakeCount(), 1u);
  for (int32_t I = 0; I < 50; ++I) A.PostEvent(Event::ApplicationDefined(int16_t(I), 0, 0), false);
  A.PostEvent(Event::ApplicationDefined(99, 0, 0), true);
  EXPECT_EQ(A.TakeWakeCount(), 1u);
  Event E;
  ASSERT_TRUE(A.NextEvent(false, E));  // every entry, then the first event
  ASSERT_EQ(R.Log.size(), 100u);
  for (int32_t I = 0; I < 100; ++I) EXPECT_EQ(R.Log[size_t(I)], std::to_string(I));
  EXPECT_EQ(E.Subtype(), 99);
  std::vector<int32_t> Rest;
  while (A.NextEvent(false, E)) Rest.push_back(E.Subtype());
  ASSERT_EQ(Rest.size(), 50u);
  for (int32_t I = 0; I < 50; ++I) EXPECT_EQ(Rest[size_t(I)], I);
  EXPECT_EQ(A.Waits, 0);

  // Emptied, the queue wakes again for the next entry: none is lost.
  int32_t Ran = 0;
  A.PerformOnMain(CountRun, &Ran);
  EXPECT_EQ(A.TakeWakeCount(), 1u);
  EXPECT_FALSE(A.NextEvent(false, E));
  EXPECT_EQ(Ran, 1);
}

// Entries posted by a worker as fast as it can, while the pump runs and
// sleeps, all run, in order, and a wait never misses the last of them.
TEST(PlatformApp, AWorkersFloodOfEntriesAllRunInOrder) {
  TCountingApp A;
  constexpr int32_t Count = 20000;
  struct TSeen {
    std::vector<int32_t> Order;
  } Seen;
  struct TItem {
    TSeen* Seen;
    int32_t Index;
  };
  std::vector<TItem> Items;
  Items.reserve(Count);
  for (int32_t I = 0; I < Count; ++I) Items.push_back({&Seen, I});
  std::thread Worker([&] {
    for (TItem& It : Items)
      A.PerformOnMain([](void* O) {
        auto* T = static_cast<TItem*>(O);
        T->Seen->Order.push_back(T->Index);
      }, &It);
  });
  Event E;
  for (;;) {
    while (A.NextEvent(false, E)) {
    }
    if (Seen.Order.size() == size_t(Count)) break;
    A.WaitForEvent();
  }
  Worker.join();
  for (int32_t I = 0; I < Count; ++I) ASSERT_EQ(Seen.Order[size_t(I)], I);
  // Far fewer sleeps than entries: a wake-up runs what has piled up.
  EXPECT_LT(A.Waits, Count);
}

// A loop that pumps without waiting sleeps in WaitForEvent until the pump
// has something: not at all while something waits, else one wait without a
// time limit that a posted entry, a due timer or an extra descriptor ends.
TEST(PlatformApp, WaitForEventSleepsOnlyUntilThePumpOrADescriptorHasSomething) {
  TCountingApp A;
  int32_t Ran = 0;
  // Something waiting: no sleep.
  A.PerformOnMain(CountRun, &Ran);
  A.WaitForEvent();
  A.PostEvent(Event::ApplicationDefined(5, 0, 0), false);
  A.WaitForEvent();
  EXPECT_EQ(A.Waits, 0);
  Event E;
  ASSERT_TRUE(A.NextEvent(false, E));
  EXPECT_FALSE(A.NextEvent(false, E));
  EXPECT_EQ(Ran, 1);

  // A worker's entry ends an unlimited wait.
  std::thread Worker([&] { A.PerformOnMain(CountRun, &Ran); });
  A.WaitForEvent();
  Worker.join();
  if (A.Waits == 1) {
    EXPECT_EQ(A.Timeouts.back(), -1);
  }
  EXPECT_LE(A.Waits, 1);
  EXPECT_FALSE(A.NextEvent(false, E));
  EXPECT_EQ(Ran, 2);

  // A stale wake-up (written for an entry a pass has run since) does not end
  // the next wait: only the descriptor does.
  int Pipe[2];
  ASSERT_EQ(pipe(Pipe), 0);
  A.PerformOnMain(CountRun, &Ran);
  A.RunPerforms();
  ASSERT_EQ(write(Pipe[1], "x", 1), 1);
  const int32_t Before = A.Waits;
  pollfd Extra{Pipe[0], POLLIN, 0};
  A.WaitForEvent(&Extra, 1);
  EXPECT_EQ(A.Waits, Before + 1);
  EXPECT_EQ(A.Timeouts.back(), -1);
  EXPECT_TRUE(Extra.revents & POLLIN);
  close(Pipe[0]);
  close(Pipe[1]);

  // A timer: the wait lasts until it is due, and no longer than MaxUs. A
  // call that comes after the due time returns without sleeping, which is
  // right only then; either way it returns no sooner than the due time.
  TTicker T{&A, {}, 100};
  const int32_t WaitsBefore = A.Waits;
  const uint64_t Set = platform::MonotonicMicroSeconds();
  A.SetTimer(&T, Tick, 20);
  A.WaitForEvent();
  const uint64_t Back = platform::MonotonicMicroSeconds();
  EXPECT_GE(Back - Set, 20000u) << "the call came back before the timer was due";
  EXPECT_LE(A.Waits, WaitsBefore + 1);
  if (A.Waits > WaitsBefore) {
    EXPECT_GT(A.Timeouts.back(), 0);
    EXPECT_LE(A.Timeouts.back(), 20000);
  }
  A.SetTimer(&T, Tick, 60000);
  A.WaitForEvent(nullptr, 0, 500);
  EXPECT_GE(A.Timeouts.back(), 0);
  EXPECT_LE(A.Timeouts.back(), 500);
  A.SetTimer(&T, nullptr, 0);
}

// A waiting pass sleeps until the nearest timer is due and runs it there:
// at most one sleep per firing (fewer when a busy machine delays the pass
// past a due time), never before the period is over, each period measured
// from the firing before it, so the n-th run comes n periods after the set
// at the earliest; a removed timer leaves the wait unlimited.
TEST(PlatformApp, ARunLoopTimerEndsTheWaitWhenDueAndCostsOneSleepPerFiring) {
  TCountingApp A;
  TTicker T{&A, {}, 3};
  EXPECT_EQ(A.TimeToNextTimer(), -1);
  const uint64_t Start = platform::MonotonicMicroSeconds();
  A.SetTimer(&T, Tick, 20);
  const int64_t Left = A.TimeToNextTimer();
  EXPECT_GE(Left, 0);
  EXPECT_LE(Left, 20000);
  Event E;
  ASSERT_TRUE(A.NextEvent(true, E));
  EXPECT_EQ(E.Subtype(), 7);
  ASSERT_EQ(T.At.size(), 3u);
  EXPECT_LE(A.Waits, 3);
  EXPECT_GE(A.Waits, 1);
  for (size_t I = 0; I < T.At.size(); ++I) EXPECT_GE(T.At[I] - Start, 20000u * (I + 1)) << "run " << I;
  EXPECT_EQ(A.TimeToNextTimer(), -1);
}

struct TMutator {
  App* Owner;
  std::vector<std::string>* Log;
  std::string Name;
  TMutator* Remove = nullptr;  // removed by this one's run
  TMutator* Add = nullptr;     // added (due at once) by this one's run
};

void Mutate(void* Object) {
  auto* M = static_cast<TMutator*>(Object);
  M->Log->push_back(M->Name);
  if (M->Remove) M->Owner->SetTimer(M->Remove, nullptr, 0);
  if (M->Add) M->Owner->SetTimer(M->Add, Mutate, 1);
}

// Timers found due run once each in the order they were set; a timer that an
// earlier handler removed does not run, and one it added waits for its own
// period.
TEST(PlatformApp, TimersDueTogetherRunOnceEachAndSeeEarlierHandlersChanges) {
  HeadlessApp A;
  std::vector<std::string> Log;
  TMutator Late{&A, &Log, "late"};
  TMutator Gone{&A, &Log, "gone"};
  TMutator Second{&A, &Log, "second"};
  TMutator First{&A, &Log, "first", &Gone, &Late};
  A.SetTimer(&First, Mutate, 1);
  A.SetTimer(&Gone, Mutate, 1);
  A.SetTimer(&Second, Mutate, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  A.RunTimers();
  EXPECT_EQ(Log, (std::vector<std::string>{"first", "second"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Log.clear();
  First.Remove = First.Add = nullptr;
  A.RunTimers();
  EXPECT_EQ(Log, (std::vector<std::string>{"first", "second", "late"}));
  for (TMutator* M : {&First, &Second, &Late}) A.SetTimer(M, nullptr, 0);
  EXPECT_EQ(A.TimeToNextTimer(), -1);
}

}  // namespace
