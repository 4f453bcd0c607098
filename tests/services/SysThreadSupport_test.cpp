/*
 * Tests the thread support layer: atomic operations, recursive critical sections, the tick count,
 * sleeping, floating-point masks and counted worker threads. The worker tests share Gate, which
 * holds a worker inside its procedure until it is set to 1. The worker count and the finalised
 * state belong to the whole process, so each of those tests has to leave no worker counted and the
 * module initialised for whatever runs next.
 */
#include "services/SysThreadSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Threads.h"
#include "tests/TestSupport.h"

// Increment and decrement return the new value, while the exchange forms return the old one. In
// the compare forms the new value comes before the comparand: (V, 9, 7) on 2 stores nothing, (V,
// 9, 2) stores 9.
TEST(SysThreadSupport, AtomicsReturnWhatThePartSays) {
  int32_t V = 0;
  EXPECT_EQ(InterlockedIncrement(V), 1);
  EXPECT_EQ(InterlockedDecrement(V), 0);
  V = 5;
  EXPECT_EQ(InterlockedExchangeAdd(V, 3), 5);
  EXPECT_EQ(V, 8);
  EXPECT_EQ(InterlockedExchange(V, 2), 8);
  EXPECT_EQ(InterlockedCompareExchange(V, 9, 7), 2);  // comparand differs: unchanged
  EXPECT_EQ(V, 2);
  EXPECT_EQ(InterlockedCompareExchange(V, 9, 2), 2);
  EXPECT_EQ(V, 9);
  int A, B;
  void* P = &A;
  EXPECT_EQ(InterlockedCompareExchangePointer(P, &B, &B), &A);
  EXPECT_EQ(InterlockedCompareExchangePointer(P, &B, &A), &A);
  EXPECT_EQ(P, &B);
}

TEST(SysThreadSupport, IncrementsFromEightThreadsAreExact) {
  int32_t Counter = 0;
  std::vector<std::thread> T;
  for (int i = 0; i < 8; ++i)
    T.emplace_back([&] {
      for (int k = 0; k < 100000; ++k) InterlockedIncrement(Counter);
    });
  // All threads are joined before Counter is read plainly. A single lost update would leave the
  // sum below 8 * 100000.
  for (auto& t : T) t.join();
  EXPECT_EQ(Counter, 800000);
}

TEST(SysThreadSupport, RecursiveSectionNeedsAsManyLeaves) {
  TRTLCriticalSection CS;
  InitCriticalSection(CS);
  EnterCriticalSection(CS);
  AcquireCriticalSection(CS);  // the second set works on the same section
  std::atomic<bool> Entered{false};
  std::thread Other([&] {
    EnterCriticalSection(CS);
    Entered = true;
    LeaveCriticalSection(CS);
  });
  LeaveCriticalSection(CS);
  // Gives the other thread time to get in if one leave were wrongly enough. A thread that starts
  // late cannot make the check fail.
  SysSleep(30);
  EXPECT_FALSE(Entered.load());  // still held once
  ReleaseCriticalSection(CS);
  Other.join();
  EXPECT_TRUE(Entered.load());
  // Destroyed only after the join, since the other thread uses the section until then.
  platform::CriticalRegionDestroy(CS);
}

namespace {
uint64_t FakeMicros = 0;
uint64_t FakeClock() { return FakeMicros; }
}  // namespace

// The cut to 32 bits comes before the division: (1 << 32) + 5000 becomes 5000 and gives 5. The
// tick therefore runs up to 4294967 and starts again at 0, after about 71 minutes, and not at the
// top of uint32_t.
TEST(SysThreadSupport, TickIsLow32BitsOfMicrosecondsDiv1000) {
  kxtest::HookGuard Clock(platform::TestClock, FakeClock);
  struct Case {
    uint64_t Micros;
    uint32_t Tick;
  } Cases[] = {{0, 0}, {999, 0}, {1000, 1}, {0xFFFFFFFFull, 4294967}, {(1ull << 32) + 999, 0},
               {(1ull << 32) + 5000, 5}};
  for (const Case& C : Cases) {
    FakeMicros = C.Micros;
    EXPECT_EQ(SysTickCount(), C.Tick) << C.Micros;
  }
}

TEST(SysThreadSupport, CpuCountAndSleep) {
  EXPECT_GE(GetCpuCount(), 1);
  SysSleep(0);
  // Zero and negative times must simply return.
  SysSleep(-5);
  uint64_t T0 = platform::MonotonicMicroSeconds();
  SysSleep(2);
  EXPECT_GE(platform::MonotonicMicroSeconds() - T0, 2000u);
}

TEST(SysThreadSupport, MaskFloatExceptionsSetsAllSixMasks) {
  // The control words belong to a thread, so a thread of its own keeps the change away from the
  // other tests.
  std::thread T([] {
    MaskFloatExceptions();
    uint64_t W = platform::FloatControlWords();
    EXPECT_EQ(W & 0x3F, 0x3Fu);                 // x87 masks
    EXPECT_EQ((W >> 16) & 0x1F80, 0x1F80u);     // MXCSR masks
  });
  T.join();
}

namespace {
std::atomic<int> Gate{0};
void WaitForGate(void*) {
  while (Gate.load() == 0) SysSleep(1);
}
void Throws(void*) { throw std::runtime_error("worker failed"); }
}  // namespace

TEST(SysThreadSupport, CountedWorkers) {
  EXPECT_TRUE(WaitForWorkerThreads(0));  // none running: at once
  Gate = 0;
  ASSERT_TRUE(StartWorkerThread(WaitForGate, nullptr));
  while (WorkerThreadCount() != 1) SysSleep(1);
  // The gate is still shut, so both waits must run out and report false, the first without
  // waiting.
  EXPECT_FALSE(WaitForWorkerThreads(0));
  EXPECT_FALSE(WaitForWorkerThreads(20));
  Gate = 1;
  EXPECT_TRUE(WaitForWorkerThreads(5000));
  EXPECT_EQ(WorkerThreadCount(), 0);

  // A throwing procedure still lowers the count, and the process goes on.
  kxtest::StdOutCapture Out;
  ASSERT_TRUE(StartWorkerThread(Throws, nullptr));
  EXPECT_TRUE(WaitForWorkerThreads(5000));
  EXPECT_EQ(WorkerThreadCount(), 0);
  // The message may arrive after the count has dropped, so it is polled for, up to 500 short
  // sleeps.
  for (int i = 0; i < 500 && Out.Text().empty(); ++i) SysSleep(1);
  EXPECT_EQ(Out.Text().rfind("exception at thread ", 0), 0u) << Out.Text();
}

TEST(SysThreadSupport, FinalisationStopsNewWorkers) {
  SysThreadSupport_Final();
  EXPECT_FALSE(BeginWorkerThread());
  EXPECT_EQ(WorkerThreadCount(), 0);
  // With the gate open, a procedure that ran after all would return at once instead of hanging.
  Gate = 1;
  ASSERT_TRUE(StartWorkerThread(WaitForGate, nullptr));  // created, never runs its procedure
  SysSleep(20);
  EXPECT_EQ(WorkerThreadCount(), 0);
  SysThreadSupport_Init();
  // Begin raises the count by hand and needs the matching End to bring it back to zero.
  EXPECT_TRUE(BeginWorkerThread());
  EndWorkerThread();
}
