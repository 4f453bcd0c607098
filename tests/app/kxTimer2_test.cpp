// The timer multiplexer and timer records, driven by calling Tick under the
// injected clock; the platform timer is a stand-in that only keeps its
// settings.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "app/kxThreadTimer.h"
#include "app/kxTimer2.h"
#include "platform/Clock.h"
#include "tests/TestSupport.h"

using kxtest::ExpectAssertions;
using kxtest::HookGuard;
using kxtest::StdOutCapture;

namespace {

class TFakeTimer : public TCustomTimer {
  KX_CLASS(TFakeTimer, TCustomTimer)
};

TCustomTimer* AllocFakeTimer() { return New<TFakeTimer>(0); }

std::atomic<uint64_t> FakeMicros{0};
uint64_t FakeClock() { return FakeMicros.load(); }

// What a handler saw at one call.
struct TCall {
  std::string Who;
  int32_t TickCount, Missed;
  bool operator==(const TCall&) const = default;
};

struct TClient {
  TClient(std::string AName, std::vector<TCall>* ALog) : Name(std::move(AName)), Log(ALog) { Timer.Init(); }
  std::string Name;
  std::vector<TCall>* Log;
  TTimerHelper Timer;
  bool DisableOnCall = false;
  void OnTimer(TTimerEvent* E) {
    Log->push_back({Name, E->TickCount, E->Missed});
    if (DisableOnCall) Timer.SetEnabled(false);
  }
  TTimerProc Method() { return TTimerProc::Bind<&TClient::OnTimer>(this); }
  void Start(int32_t Interval) {
    Timer.Init();
    Timer.SetOnTimer(Method());
    Timer.SetInterval(Interval);
    Timer.SetEnabled(true);
  }
};

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { SetNow(Start); }
  void TearDown() override { kxTimer2_Final(); }  // the next test makes its own

  void SetNow(uint64_t Ms) { FakeMicros = Ms * 1000u; }
  void Advance(uint64_t Ms) { FakeMicros += Ms * 1000u; }
  // One pass of the shared multiplexer, as the platform timer would run it.
  void Tick() {
    TMultiTimer* M = SharedMultiTimer();
    ASSERT_NE(M, nullptr);
    M->GetTimer()->DoTimer();
  }
  TCustomTimer* Platform() { return SharedMultiTimer() ? SharedMultiTimer()->GetTimer() : nullptr; }

  static constexpr uint64_t Start = 1'000'000;
  HookGuard<TAllocTimerFunc> Alloc{AllocTimerFunc, AllocFakeTimer};
  HookGuard<platform::TTestClock> Clock{platform::TestClock, FakeClock};
  std::vector<TCall> Log;
};

// From t: no call before t + 1000, then one each 1000; a pass 2500 ms past
// the due time calls once, counts the missed periods and keeps the phase.
TEST_F(TimerTest, PeriodsAndLatePasses) {
  TClient A{"a", &Log};
  A.Start(1000);
  struct {
    uint64_t At;  // ms after the start
    std::vector<TCall> Calls;
    uint32_t NextIn;  // ms to the next due time after the pass
  } Passes[] = {
      {999, {}, 1},
      {1000, {{"a", 1, 0}}, 1000},
      {1999, {}, 1},
      {2000, {{"a", 2, 0}}, 1000},
      {5500, {{"a", 5, 2}}, 500},  // due at 3000: periods 3000, 4000, 5000
      {5999, {}, 1},
      {6000, {{"a", 6, 0}}, 1000},
  };
  for (const auto& P : Passes) {
    SCOPED_TRACE(P.At);
    Log.clear();
    SetNow(Start + P.At);
    Tick();
    EXPECT_EQ(Log, P.Calls);
    EXPECT_EQ(A.Timer.Event->DueTick - uint32_t(Start + P.At), P.NextIn);
  }
  A.Timer.Done();
}

// Near the 2^32 ms wrap of the ticks: due 700 ms after it, not at it.
TEST_F(TimerTest, ADueTimeAcrossTheTickWrapFiresOnTime) {
  const uint64_t Wrap = uint64_t(1) << 32;
  SetNow(Wrap - 300);
  TClient A{"a", &Log};
  A.Start(1000);
  for (uint64_t At : {Wrap - 1, Wrap, Wrap + 699}) {
    SetNow(At);
    Tick();
  }
  EXPECT_TRUE(Log.empty());
  SetNow(Wrap + 700);
  Tick();
  EXPECT_EQ(Log, (std::vector<TCall>{{"a", 1, 0}}));
  A.Timer.Done();
}

TEST_F(TimerTest, ARecordWithoutHandlerOrIntervalStaysDisabled) {
  TClient A{"a", &Log};
  struct {
    bool Handler;
    int32_t Interval;
  } Cases[] = {{true, 0}, {false, 1000}};
  for (const auto& C : Cases) {
    A.Timer.Init();
    if (C.Handler) A.Timer.SetOnTimer(A.Method());
    A.Timer.SetInterval(C.Interval);
    A.Timer.SetEnabled(true);
    EXPECT_FALSE(A.Timer.Enabled());
  }
  EXPECT_EQ(SharedMultiTimer(), nullptr);  // nothing was ever added
}

// A handler that disables its own record in the pass: the records after it
// are still visited, and it is not called again.
TEST_F(TimerTest, AHandlerDisablingItselfSparesTheOthers) {
  TClient A{"a", &Log}, B{"b", &Log}, C{"c", &Log};
  for (TClient* X : {&A, &B, &C}) X->Start(1000);
  B.DisableOnCall = true;
  Advance(1000);
  Tick();
  EXPECT_EQ(Log, (std::vector<TCall>{{"a", 1, 0}, {"b", 1, 0}, {"c", 1, 0}}));
  EXPECT_FALSE(B.Timer.Enabled());
  EXPECT_EQ(SharedMultiTimer()->GetEventCount(), 2);
  Log.clear();
  Advance(1000);
  Tick();
  EXPECT_EQ(Log, (std::vector<TCall>{{"a", 2, 0}, {"c", 2, 0}}));
  A.Timer.Done();
  C.Timer.Done();
  EXPECT_FALSE(Platform()->GetEnabled());  // the last one gone
}

TEST_F(TimerTest, ChangingTheIntervalRestartsThePeriod) {
  TClient A{"a", &Log};
  A.Start(1000);
  Advance(800);
  A.Timer.SetInterval(500);
  Advance(499);
  Tick();
  EXPECT_TRUE(Log.empty());
  Advance(1);
  Tick();
  EXPECT_EQ(Log, (std::vector<TCall>{{"a", 1, 0}}));
  A.Timer.Done();
}

// After every pass the shared platform interval is the time left to the
// nearest due time, going up again once a short wait is over: a pass that
// lands just before a due time must not leave the program waking every
// millisecond. A pass a millisecond late (the platform timer's own wake-up
// and post) keeps the period, so a steady timer does not swing between two
// intervals. The last event gone switches the platform timer off.
TEST_F(TimerTest, ThePlatformIntervalFollowsTheNearestDueTime) {
  TClient A{"a", &Log}, B{"b", &Log};
  A.Start(1000);
  EXPECT_EQ(Platform()->GetInterval(), 1000);
  EXPECT_TRUE(Platform()->GetEnabled());
  Advance(100);
  B.Start(300);  // due at 400, before the platform's next due at 1000
  EXPECT_EQ(Platform()->GetInterval(), 300);
  struct {
    uint64_t Advance;   // ms since the previous pass
    bool DropB;         // b's record is disabled before the pass
    int32_t Interval;   // the platform interval after the pass
    const char* Where;  // what the pass finds
  } Passes[] = {
      {300, false, 300, "b fires at 400; a is 600 away, b 300"},
      {250, false, 50, "a 350 away, b 50"},
      {49, false, 1, "b 1 ms away"},
      {1, false, 300, "b fires; a and b 300 away: up again"},
      {100, true, 200, "a alone, 200 away"},
      {200, false, 1000, "a fires at 1000; the next is 1000 away"},
      {999, false, 1, "a 1 ms before its due time"},
      {1, false, 1000, "a fires; back to a full period"},
      {1001, false, 1000, "a fires 1 ms late: the period keeps its phase"},
      {1002, false, 997, "a fires 3 ms late: measured from now"},
  };
  for (const auto& P : Passes) {
    SCOPED_TRACE(P.Where);
    Advance(P.Advance);
    if (P.DropB) B.Timer.Done();
    Tick();
    EXPECT_EQ(Platform()->GetInterval(), P.Interval);
    EXPECT_TRUE(Platform()->GetEnabled());
  }
  A.Timer.Done();
  EXPECT_FALSE(Platform()->GetEnabled());
}

// The reported misuses, each as its module and line.
TEST_F(TimerTest, AssertionsPrintTheirModuleAndLine) {
  struct {
    const char* Want;
    void (*Run)();
  } Cases[] = {
      {"Assertion:  at kxTimer2 line:138 addr ",
       [] {
         HookGuard<TAllocTimerFunc> None(AllocTimerFunc, nullptr);
         TMultiTimer* M = New<TMultiTimer>();
         EXPECT_EQ(M->AddEvent(1000, 0, TTimerProc()), nullptr);
         Free(M);
       }},
      {"Assertion:  at kxTimer2 line:148 addr ",
       [] {
         TMultiTimer* M = New<TMultiTimer>();
         struct T {
           void On(TTimerEvent*) {}
         } X;
         M->AddEvent(1000, 0, TTimerProc::Bind<&T::On>(&X));
         Free(M);  // the event still listed is reported, and freed
       }},
      {"Assertion:  at kxTimer2 line:156 addr ",
       [] {
         TMultiTimer* M = New<TMultiTimer>();
         M->GetEvents()->Add(nullptr);
         M->Tick(nullptr);
         M->GetEvents()->Clear();
         Free(M);
       }},
      {"Assertion:  at kxTimer2 line:162 addr ",
       [] {
         TMultiTimer* M = New<TMultiTimer>();
         M->RemoveEvent(nullptr);
         Free(M);
       }},
      {"Assertion:  at kxTimer2 line:250 addr ",
       [] {
         // A record still holding an event after the multiplexer went.
         TMultiTimerEvent* Orphan = New<TMultiTimerEvent>();
         TTimerHelper H;
         H.Init();
         H.Event = Orphan;
         H.Done();
         EXPECT_EQ(H.Event, nullptr);
         Free(Orphan);
       }},
      {"Assertion:  at kxThreadTimer line:62 addr ",
       [] {
         TThreadTimer* T = New<TThreadTimer>(nullptr, 0, -1);
         T->SetEnabled(true);  // nothing to post to: no thread either
         EXPECT_EQ(T->GetTimeMonitor(), nullptr);
         Free(T);
       }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Want);
    StdOutCapture Out;
    ExpectAssertions Expect;
    C.Run();
    EXPECT_EQ(Expect.Count(), 1);
    ASSERT_EQ(Out.Lines().size(), 1u) << Out.Text();
    EXPECT_EQ(Out.Lines()[0].rfind(C.Want, 0), 0u) << Out.Lines()[0];
  }
}

}  // namespace
