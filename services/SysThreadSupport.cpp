/*
 * Forwards atomics, critical sections, sleeping and the tick to the platform layer, and keeps a
 * count of running worker threads on top of them. StartWorkerThread passes a heap record to a
 * detached thread, which counts itself in, runs the procedure and counts itself out. As nobody
 * joins these threads, the count is what shutdown waits on: SysThreadSupport_Final refuses new
 * workers, then polls until it reaches zero or the timeout passes.
 */
#include "services/SysThreadSupport.h"

#include <atomic>
#include <exception>
#include <string>

#include "platform/Atomic.h"
#include "platform/Clock.h"
#include "platform/StdOut.h"
#include "platform/Threads.h"

namespace {
int32_t WorkerThreadCounter = 0;
// Once set, BeginWorkerThread refuses; SysThreadSupport_Init clears it again but does not touch
// the counter.
std::atomic<bool> WorkerThreadsTerminating{false};
}  // namespace

int32_t WorkerExitTimeout = 5000;

int32_t InterlockedIncrement(int32_t& Target) { return platform::AtomicIncrement(Target); }
int32_t InterlockedDecrement(int32_t& Target) { return platform::AtomicDecrement(Target); }
int32_t InterlockedExchange(int32_t& Target, int32_t Value) {
  return platform::AtomicExchange(Target, Value);
}
int32_t InterlockedExchangeAdd(int32_t& Target, int32_t Value) {
  return platform::AtomicExchangeAdd(Target, Value);
}
// The new value comes before the comparand, the reverse of std::atomic's compare_exchange order;
// swapped int32_t arguments would still compile.
int32_t InterlockedCompareExchange(int32_t& Target, int32_t NewValue, int32_t Comparand) {
  return platform::AtomicCompareExchange(Target, NewValue, Comparand);
}
void* InterlockedCompareExchangePointer(void*& Target, void* NewValue, void* Comparand) {
  return platform::AtomicCompareExchangePointer(Target, NewValue, Comparand);
}

void InitCriticalSection(TRTLCriticalSection& CS) { platform::CriticalRegionInit(CS); }
void EnterCriticalSection(TRTLCriticalSection& CS) { platform::CriticalRegionEnter(CS); }
void LeaveCriticalSection(TRTLCriticalSection& CS) { platform::CriticalRegionLeave(CS); }
void InitializeCriticalSection(TRTLCriticalSection& CS) { platform::CriticalRegionInit(CS); }
void AcquireCriticalSection(TRTLCriticalSection& CS) { platform::CriticalRegionEnter(CS); }
void ReleaseCriticalSection(TRTLCriticalSection& CS) { platform::CriticalRegionLeave(CS); }

int32_t GetCpuCount() {
  int32_t N = platform::OnlineCpuCount();
  return N < 1 ? 1 : N;
}

void SysSleep(int32_t Ms) {
  if (Ms <= 0)
    platform::YieldThread();
  else
    platform::SleepMicroseconds(uint32_t(Ms) * 1000u);
}

// The cut to 32 bits comes before the division, so the tick goes from 4294967 back to 0, not up to
// 2^32 - 1.
uint32_t SysTickCount() { return uint32_t(platform::MicroSeconds()) / 1000u; }

void MaskFloatExceptions() { platform::MaskFloatExceptions(); }

// ---- counted workers ----

namespace {

struct TWorkerStart {
  TWorkerThreadProc Proc;
  void* Arg;
};

void WorkerThreadMain(void* P) {
  // The record is copied and freed before anything else, so the early return below and an
  // exception in Proc have nothing left to release.
  TWorkerStart S = *static_cast<TWorkerStart*>(P);
  delete static_cast<TWorkerStart*>(P);
  // Counting happens on the new thread, not in StartWorkerThread. After finalisation has begun,
  // Proc is never called, although the start reported success.
  if (!BeginWorkerThread()) return;
  // An exception must not leave the thread body (it would end the process):
  // the count goes down first, then the exception is reported.
  try {
    S.Proc(S.Arg);
    EndWorkerThread();
  } catch (...) {
    EndWorkerThread();
    std::string Line = "exception at thread ";
    char Buf[17];
    uint64_t Id = platform::CurrentThreadId();
    // Fills the digits from the right, four bits at a time, padded with zeros: 0x1A2B gives
    // 0000000000001A2B.
    for (int i = 15; i >= 0; --i, Id >>= 4) Buf[i] = "0123456789ABCDEF"[Id & 15];
    Buf[16] = '\0';
    platform::WriteStdLine(Line + Buf);
  }
}

}  // namespace

bool StartWorkerThread(TWorkerThreadProc Proc, void* Arg) {
  // Detached: nobody joins a counted worker, so it must release itself.
  return platform::StartThread(WorkerThreadMain, new TWorkerStart{Proc, Arg}, true);
}

int32_t WorkerThreadCount() { return platform::AtomicLoad(WorkerThreadCounter); }

bool BeginWorkerThread() {
  if (WorkerThreadsTerminating.load()) return false;
  InterlockedIncrement(WorkerThreadCounter);
  return true;
}

// Pair it with each BeginWorkerThread that returned true, and only those; an extra call would let
// the wait end while a worker still runs.
void EndWorkerThread() { InterlockedDecrement(WorkerThreadCounter); }

bool WaitForWorkerThreads(int32_t TimeoutMs) {
  // A 64-bit clock: the 32-bit tick may wrap inside the wait, which would make
  // the elapsed time negative and the wait endless.
  const int64_t Start = int64_t(platform::MonotonicMicroSeconds() / 1000u);
  while (platform::AtomicLoad(WorkerThreadCounter) > 0) {
    int64_t Now = int64_t(platform::MonotonicMicroSeconds() / 1000u);
    // Checked only while workers remain, so an idle count gives true even with a timeout of 0. The
    // comparison is strict: at 5000 the wait gives up when 5001 ms have elapsed.
    if (Now - Start > TimeoutMs) return false;
    platform::YieldThread();
  }
  return true;
}

void SysThreadSupport_Init() { WorkerThreadsTerminating.store(false); }

void SysThreadSupport_Final() {
  // The flag goes up before the wait; otherwise newly started workers could keep the count above
  // zero. The result is not used, so shutdown goes on after a timeout as well.
  WorkerThreadsTerminating.store(true);
  WaitForWorkerThreads(WorkerExitTimeout);
}
