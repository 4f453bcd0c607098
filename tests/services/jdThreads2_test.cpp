#include "services/jdThreads2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <regex>
#include <string>

#include "platform/CFTime.h"
#include "platform/Clock.h"
#include "platform/Threads.h"
#include "tests/TestSupport.h"

namespace {

// ---- helpers: a thread running a lambda, and waiting on a condition ----

// Waits (yielding) until Cond holds; false after 10 s.
template <class F>
bool Eventually(F Cond) {
  const uint64_t Deadline = platform::MonotonicMicroSeconds() + 10'000'000u;
  while (!Cond()) {
    if (platform::MonotonicMicroSeconds() > Deadline) return false;
    SleepMs(1);
  }
  return true;
}

// A joinable platform thread running Fn, joined on destruction.
template <class F>
class Runner {
 public:
  explicit Runner(F Fn) : FFn(std::move(Fn)) {
    platform::StartThread([](void* P) { static_cast<Runner*>(P)->FFn(); }, this, false, &FHandle);
  }
  ~Runner() { platform::JoinThread(FHandle); }

 private:
  F FFn;
  uint64_t FHandle = 0;
};

std::atomic<uint64_t> FakeMicros{0};
uint64_t FakeClock() { return FakeMicros.load(); }

struct TestClockGuard {
  explicit TestClockGuard(uint64_t Start) { FakeMicros = Start; }
  kxtest::HookGuard<platform::TTestClock> Clock{platform::TestClock, FakeClock};
};

// ---- timeouts and ticks ----

TEST(jdThreads2Clock, TimeoutToDurationMapsOnlyMinusOne) {
  EXPECT_EQ(TimeoutToDuration(-1), 0x7FFFFFFF);
  EXPECT_EQ(TimeoutToDuration(0), 0);
  EXPECT_EQ(TimeoutToDuration(250), 250);
  EXPECT_EQ(TimeoutToDuration(-5), -5);  // a platform duration in microseconds
}

TEST(jdThreads2Clock, UpdateRemainingTimeoutWithInjectedTick) {
  struct Case {
    int32_t Remaining;
    uint32_t ElapsedMs;
    int32_t Left;
    bool TickMoves;
  };
  const Case Cases[] = {
      {100, 30, 70, true}, {100, 130, 0, true}, {100, 100, 0, true},
      {-1, 30, -1, false}, {0, 30, 0, false},
  };
  for (const Case& C : Cases) {
    TestClockGuard G(5'000'000);
    uint32_t Start = GetTickCount();
    EXPECT_EQ(Start, 5000u);
    int32_t Remaining = C.Remaining;
    FakeMicros += uint64_t(C.ElapsedMs) * 1000u;
    UpdateRemainingTimeout(Start, Remaining);
    EXPECT_EQ(Remaining, C.Left) << C.Remaining << " after " << C.ElapsedMs;
    EXPECT_EQ(Start, C.TickMoves ? 5000u + C.ElapsedMs : 5000u);
  }
}

TEST(jdThreads2Clock, TickWrapsAsUnsigned32Bits) {
  // Ticks 10 ms before and 20 ms after the 32-bit wrap: 30 ms elapsed.
  TestClockGuard G((uint64_t(1) << 32) * 1000u - 10'000u);
  uint32_t Start = GetTickCount();
  EXPECT_EQ(Start, 0xFFFFFFF6u);
  EXPECT_EQ(GetTickCount64(), int64_t(0xFFFFFFF6u));
  FakeMicros += 30'000;
  EXPECT_EQ(GetTickCount(), 20u);
  int32_t Remaining = 100;
  UpdateRemainingTimeout(Start, Remaining);
  EXPECT_EQ(Remaining, 70);
}

// Elapsed time (unsigned) and deadline distance (signed) across the wrap:
// an unsigned deadline test would fire at once for a deadline ahead of now.
TEST(jdThreads2Clock, TickDifferencesAcrossTheWrap) {
  EXPECT_EQ(TicksElapsed(5, 0xFFFFFFFBu), 10u);
  EXPECT_EQ(TicksElapsed(0xF0000000u, 0), 0xF0000000u);  // a start of 0 is long ago
  EXPECT_EQ(TicksDelta(5, 0xFFFFFFFBu), 10);
  EXPECT_EQ(TicksDelta(100, 500), -400);                 // deadline still ahead
  EXPECT_EQ(TicksDelta(0xFFFFFFF0u, 0x10u), -32);        // ahead, across the wrap
}

TEST(jdThreads2Clock, MainThreadIsTheInitialisingThread) {
  EXPECT_TRUE(IsMainThread());
  bool Other = true;
  { Runner R([&] { Other = IsMainThread(); }); }
  EXPECT_FALSE(Other);
}

// ---- dates ----

void ExpectDate(const TDateTime& D, int Y, int Mo, int Dd, int H, int Mi, int S, int Ms) {
  EXPECT_EQ(D.Date.Year, Y);
  EXPECT_EQ(D.Date.Month, Mo);
  EXPECT_EQ(D.Date.Day, Dd);
  EXPECT_EQ(D.Time.Hour, H);
  EXPECT_EQ(D.Time.Minute, Mi);
  EXPECT_EQ(D.Time.Second, S);
  EXPECT_EQ(D.Time.Millisecond, Ms);
}

// Pins TZ for one test: Central European time with its summer time rule.
class TZGuard {
 public:
  explicit TZGuard(const char* Zone) {
    if (const char* Old = std::getenv("TZ")) FOld = Old;
    FHad = std::getenv("TZ") != nullptr;
    setenv("TZ", Zone, 1);
  }
  ~TZGuard() {
    if (FHad)
      setenv("TZ", FOld.c_str(), 1);
    else
      unsetenv("TZ");
  }

 private:
  std::string FOld;
  bool FHad = false;
};

std::atomic<double> FakeAbsolute{0};
double FakeAbsoluteClock() { return FakeAbsolute.load(); }

TEST(jdThreads2Dates, SecondsCountsOfTheEpochs) {
  struct Case {
    TDateTime D;
    int64_t Seconds;
  };
  const Case Cases[] = {
      {{{1970, 1, 0, 1}, {0, 0, 0, 0}}, 62135683200},
      {{{2001, 1, 0, 1}, {0, 0, 0, 0}}, 63113990400},
      {{{1, 1, 0, 1}, {0, 0, 0, 0}}, 86400},
      {{{2024, 2, 0, 29}, {23, 59, 59, 0}}, 63844934399},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(DateTimeToSeconds(C.D), C.Seconds);
    TDateTime Back{{0, 0, 6, 0}, {0, 0, 0, 123}};
    SecondsToDateTime(Back, C.Seconds);
    ExpectDate(Back, C.D.Date.Year, C.D.Date.Month, C.D.Date.Day, C.D.Time.Hour,
               C.D.Time.Minute, C.D.Time.Second, 123);
    EXPECT_EQ(Back.Date.DayOfWeek, 6);  // never set here
  }
  // DayOfWeek and Millisecond do not count.
  EXPECT_EQ(DateTimeToSeconds({{1970, 1, 4, 1}, {0, 0, 0, 999}}), 62135683200);
}

TEST(jdThreads2Dates, IncDateTimeSecondsCarriesAndKeepsMilliseconds) {
  TDateTime D{{2023, 12, 0, 31}, {23, 59, 59, 456}};
  IncDateTimeSeconds(D, 1);
  ExpectDate(D, 2024, 1, 1, 0, 0, 0, 456);
  IncDateTimeSeconds(D, -86401);
  ExpectDate(D, 2023, 12, 30, 23, 59, 59, 456);
  D = {{2024, 2, 0, 28}, {12, 0, 0, 7}};
  IncDateTimeSeconds(D, 86400);
  ExpectDate(D, 2024, 2, 29, 12, 0, 0, 7);
}

TEST(jdThreads2Dates, UnixTimeToDateTimeRec) {
  TDateTime D{{0, 0, 0, 0}, {0, 0, 0, 321}};
  UnixTimeToDateTimeRec(0, D, false);
  ExpectDate(D, 1970, 1, 1, 0, 0, 0, 321);
  UnixTimeToDateTimeRec(1709640000, D, false);  // 2024-03-05 12:00:00 UTC
  ExpectDate(D, 2024, 3, 5, 12, 0, 0, 321);
  TZGuard Zone("CET-1CEST,M3.5.0,M10.5.0/3");
  UnixTimeToDateTimeRec(1705320000, D, true);  // winter: +1 h
  ExpectDate(D, 2024, 1, 15, 13, 0, 0, 321);
  UnixTimeToDateTimeRec(1721044800, D, true);  // summer: +2 h
  ExpectDate(D, 2024, 7, 15, 14, 0, 0, 321);
}

TEST(jdThreads2Dates, LocalAndUtcUseTheOffsetOfTheirOwnInstant) {
  TZGuard Zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    TDateTime Utc;
    int LocalHour;
  };
  const Case Cases[] = {
      {{{2024, 1, 0, 15}, {12, 0, 0, 5}}, 13},
      {{{2024, 7, 0, 15}, {12, 0, 0, 5}}, 14},
      {{{2024, 3, 0, 31}, {0, 59, 59, 5}}, 1},  // one second before summer time
      {{{2024, 3, 0, 31}, {1, 0, 0, 5}}, 3},
  };
  for (const Case& C : Cases) {
    const TDateTime L = UtcToLocal(C.Utc);
    EXPECT_EQ(L.Time.Hour, C.LocalHour);
    EXPECT_EQ(L.Time.Millisecond, 5);
    const TDateTime Back = LocalToUtc(L);
    ExpectDate(Back, C.Utc.Date.Year, C.Utc.Date.Month, C.Utc.Date.Day, C.Utc.Time.Hour,
               C.Utc.Time.Minute, C.Utc.Time.Second, 5);
  }
  // Midnight local on New Year is still the old year in UTC.
  const TDateTime NewYear = LocalToUtc({{2024, 1, 0, 1}, {0, 30, 0, 0}});
  ExpectDate(NewYear, 2023, 12, 31, 23, 30, 0, 0);
}

TEST(jdThreads2Dates, CurrentTimeFromTheInjectedClock) {
  TZGuard Zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Restore {
    ~Restore() { platform::SetTestAbsoluteClock(nullptr); }
  } R;
  platform::SetTestAbsoluteClock(FakeAbsoluteClock);
  // 2024-07-15 12:00:00 UTC, 0.9996 s into the second: 1000, the second not carried.
  FakeAbsolute = 1721044800.9996 - platform::kCFAbsoluteTimeIntervalSince1970;
  ExpectDate(GetUtcTime(), 2024, 7, 15, 12, 0, 0, 1000);
  ExpectDate(GetLocalTime(), 2024, 7, 15, 14, 0, 0, 1000);
  FakeAbsolute = 1705320000.25 - platform::kCFAbsoluteTimeIntervalSince1970;
  ExpectDate(GetUtcTime(), 2024, 1, 15, 12, 0, 0, 250);
  ExpectDate(GetLocalTime(), 2024, 1, 15, 13, 0, 0, 250);
  FakeAbsolute = 0.0;
  ExpectDate(GetUtcTime(), 2001, 1, 1, 0, 0, 0, 0);
}

// ---- TEventMPSemaphore ----

TEST(jdThreads2Events, SemaphoreEventIsManualReset) {
  auto* E = New<TEventMPSemaphore>();
  EXPECT_FALSE(E->WaitFor(0));
  EXPECT_TRUE(E->SetEvent());
  EXPECT_TRUE(E->SetEvent());
  EXPECT_TRUE(E->WaitFor(0));
  EXPECT_TRUE(E->WaitFor(0));
  EXPECT_TRUE(E->ResetEvent());
  EXPECT_FALSE(E->WaitFor(0));
  EXPECT_TRUE(E->ResetEvent());  // resetting a clear event also succeeds
  Free(E);
}

TEST(jdThreads2Events, SemaphoreResetClearsWhileAWaiterWakes) {
  auto* E = New<TEventMPSemaphore>();
  auto* Ready = New<TEventMPSemaphore>();
  bool Woke = false;
  {
    Runner R([&] {
      Ready->SetEvent();
      Woke = E->WaitFor(-1);
    });
    Ready->WaitFor(-1);
    // The reset lands while the waiter may be between its wake-up and return:
    // it must clear all the same.
    E->SetEvent();
    E->ResetEvent();
    EXPECT_FALSE(E->WaitFor(0));
    E->SetEvent();  // releases the waiter in case it had not begun to wait
  }
  EXPECT_TRUE(Woke);
  Free(Ready);
  Free(E);
}

TEST(jdThreads2Events, SemaphoreWaitWakesEveryWaiterOnSet) {
  auto* E = New<TEventMPSemaphore>();
  std::atomic<int> Woke{0};
  {
    Runner A([&] { Woke += E->WaitFor(-1); });
    Runner B([&] { Woke += E->WaitFor(-1); });
    E->SetEvent();
  }
  EXPECT_EQ(Woke.load(), 2);
  EXPECT_TRUE(E->WaitFor(0));
  Free(E);
}

TEST(jdThreads2Events, SemaphoreTimedWaitTimesOut) {
  auto* E = New<TEventMPSemaphore>();
  const uint64_t T0 = platform::MonotonicMicroSeconds();
  EXPECT_FALSE(E->WaitFor(50));
  const uint64_t Took = platform::MonotonicMicroSeconds() - T0;
  EXPECT_GE(Took, 50'000u);
  EXPECT_LT(Took, 1'000'000u);
  Free(E);
}

// ---- TEventMPEvent ----

TEST(jdThreads2Events, GroupEventWaitsAndStaysSet) {
  auto* E = New<TEventMPEvent>();
  EXPECT_FALSE(E->IsSet());
  EXPECT_FALSE(E->WaitFor(0));
  EXPECT_TRUE(E->SetEvent());
  EXPECT_TRUE(E->IsSet());
  EXPECT_TRUE(E->WaitFor(0));
  EXPECT_TRUE(E->WaitFor(0));
  EXPECT_TRUE(E->ResetEvent());
  EXPECT_FALSE(E->WaitFor(0));
  const uint64_t T0 = platform::MonotonicMicroSeconds();
  EXPECT_FALSE(E->WaitFor(30));
  // The remaining time is counted on the millisecond tick, twice: each count
  // may take up to 1 ms too much, so the wait may end up to 2 ms early.
  EXPECT_GE(platform::MonotonicMicroSeconds() - T0, 28'000u);
  Free(E);
}

TEST(jdThreads2Events, GroupEventReleasesWaitersOneAfterAnother) {
  auto* E = New<TEventMPEvent>();
  std::atomic<int> Woke{0};
  {
    // Both wait without limit; the first one out posts again for the second.
    Runner A([&] { Woke += E->WaitFor(-1); });
    Runner B([&] { Woke += E->WaitFor(-1); });
    E->SetEvent();
  }
  EXPECT_EQ(Woke.load(), 2);
  Free(E);
}

// ---- locks ----

TEST(jdThreads2Locks, MutexTimesOutWhileHeldAndReenters) {
  auto* M = New<TMutex>();
  ASSERT_TRUE(M->Acquire());
  EXPECT_TRUE(M->WaitFor(0));  // the owner re-enters
  bool Other = true;
  uint64_t Took = 0;
  {
    Runner R([&] {
      const uint64_t T0 = platform::MonotonicMicroSeconds();
      Other = M->WaitFor(100);
      Took = platform::MonotonicMicroSeconds() - T0;
    });
  }
  EXPECT_FALSE(Other);
  EXPECT_GE(Took, 100'000u);
  EXPECT_TRUE(M->ReleaseMutex());
  EXPECT_TRUE(M->ReleaseMutex());
  { Runner R([&] { Other = M->WaitFor(0) && M->ReleaseMutex(); }); }
  EXPECT_TRUE(Other);
  Free(M);
}

TEST(jdThreads2Locks, CriticalSectionNeedsOneLeavePerEnter) {
  auto* CS = New<TCriticalSection>();
  auto* Entered = New<TEventMPSemaphore>();
  CS->Enter();
  CS->Enter();
  {
    Runner R([&] {
      CS->Enter();
      Entered->SetEvent();
      CS->Leave();
    });
    CS->Leave();
    EXPECT_FALSE(Entered->WaitFor(100));  // still held once
    CS->Leave();
    EXPECT_TRUE(Entered->WaitFor(-1));
  }
  Free(Entered);
  Free(CS);
}

TEST(jdThreads2Locks, SafeCriticalSectionExcludesOtherThreads) {
  auto* CS = New<TSafeCriticalSection>();
  int64_t Sum = 0;
  auto Work = [&] {
    for (int I = 0; I < 10000; ++I) {
      CS->Enter();
      CS->Enter();
      ++Sum;
      CS->Leave();
      CS->Leave();
    }
  };
  {
    Runner A(Work);
    Runner B(Work);
  }
  EXPECT_EQ(Sum, 20000);
  Free(CS);
}

TEST(jdThreads2Locks, InterlockedCounter) {
  auto* C = New<TInterlockedCounter>(5);
  {
    Runner A([&] { for (int I = 0; I < 1000; ++I) C->Increment(); });
    Runner B([&] { for (int I = 0; I < 1000; ++I) C->Decrement(); });
  }
  EXPECT_EQ(C->Exchange(42), 5);
  EXPECT_EQ(C->Increment(), 43);
  EXPECT_EQ(C->Decrement(), 42);
  Free(C);
}

// ---- TThread ----

// Runs until Go is set, then raises when Raise is set; counts its runs.
class TTestThread : public TThread {
  KX_CLASS(TTestThread, TThread)
 public:
  void Create(TEventMPSemaphore* Go, bool Raise) {
    TThread::Create(u"ActiveThread:Test");
    FGo = Go;
    FRaise = Raise;
  }
  void Execute() override {
    ++Runs;
    if (FGo) FGo->WaitFor(-1);
    if (FRaise) throw EThreadError("boom");
  }
  std::atomic<int> Runs{0};

 private:
  TEventMPSemaphore* FGo = nullptr;
  bool FRaise = false;
};

bool IsExceptionLine(const std::string& L) {
  static const std::regex Re("exception at thread [0-9A-F]{8,}");
  return std::regex_match(L, Re);
}

TEST(jdThreads2Thread, RaisingExecuteIsReportedOnceAndCanStartAgain) {
  kxtest::StdOutCapture Out;
  const int32_t Base = LiveInstanceCount();
  auto* T = New<TTestThread>(nullptr, true);
  ASSERT_TRUE(T->Start());
  ASSERT_TRUE(Eventually([&] { return Out.Lines().size() == 1; }));
  EXPECT_TRUE(T->WaitFor());
  EXPECT_FALSE(T->IsRunning());
  ASSERT_TRUE(T->Start());
  ASSERT_TRUE(Eventually([&] { return Out.Lines().size() == 2; }));
  EXPECT_TRUE(T->WaitForTimeout(5000));
  EXPECT_EQ(T->Runs.load(), 2);
  for (const std::string& L : Out.Lines()) EXPECT_TRUE(IsExceptionLine(L)) << L;
  Free(T);
  EXPECT_TRUE(Eventually([&] { return LiveInstanceCount() == Base; }));
}

TEST(jdThreads2Thread, StartWhileRunningFailsAtOnce) {
  auto* Go = New<TEventMPSemaphore>();
  const int32_t Base = LiveInstanceCount();
  auto* T = New<TTestThread>(Go, false);
  EXPECT_TRUE(T->WaitForTimeout(0));  // never started
  EXPECT_FALSE(T->IsRunning());
  ASSERT_TRUE(T->Start());
  EXPECT_TRUE(T->IsRunning());
  EXPECT_FALSE(T->Start());  // right after Start: the body already holds its mutex
  EXPECT_FALSE(T->WaitForTimeout(0));
  T->Terminate();
  EXPECT_TRUE(T->Terminated());
  Go->SetEvent();
  EXPECT_TRUE(T->WaitFor());
  EXPECT_EQ(T->Runs.load(), 1);
  Go->ResetEvent();
  // Freed while the next run is inside Execute: the body keeps it alive.
  ASSERT_TRUE(T->Start());
  EXPECT_FALSE(T->Terminated());  // Start clears it
  Free(T);
  EXPECT_GT(LiveInstanceCount(), Base);
  Go->SetEvent();
  EXPECT_TRUE(Eventually([&] { return LiveInstanceCount() == Base; }));
  Free(Go);
}

TEST(jdThreads2Thread, ManyShortThreadsFreedByTheirOwnerAtOnce) {
  const int32_t Base = LiveInstanceCount();
  for (int I = 0; I < 50; ++I) {
    auto* T = New<TTestThread>(nullptr, false);
    ASSERT_TRUE(T->Start());
    Free(T);
  }
  EXPECT_TRUE(Eventually([&] { return LiveInstanceCount() == Base; }));
}

TEST(jdThreads2Thread, SleepMsSleepsAtLeastTheTime) {
  EXPECT_EQ(SleepMs(0), 0);
  const uint64_t T0 = platform::MonotonicMicroSeconds();
  EXPECT_EQ(SleepMs(20), 0);
  EXPECT_GE(platform::MonotonicMicroSeconds() - T0, 20'000u);
}

}  // namespace
