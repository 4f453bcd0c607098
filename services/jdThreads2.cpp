/*
 * Puts timed waits, manual-reset events, date arithmetic and worker threads on top of the platform
 * layer. Date records are built from one count of seconds by SecondsToDateTime, after any zone
 * offset has been added to the count. A thread counts as running while its body holds the run
 * mutex, so IsRunning and WaitForTimeout simply try to enter that mutex, and Start returns only
 * after the body has signalled FEntered. jdThreads2_Init has to run on the thread that
 * IsMainThread should recognise.
 */
#include "services/jdThreads2.h"

#include <cmath>
#include <string>

#include "core/Rounding.h"
#include "core/kxDateTimeUtils.h"
#include "platform/CFTime.h"
#include "platform/Clock.h"
#include "platform/StdOut.h"
#include "platform/Threads.h"
#include "services/SysThreadSupport.h"
#include "services/macFileAPI.h"

uint64_t MainThreadId = 0;

// ---- clocks, sleep, timeouts ----

int64_t QueryTickMs() { return int64_t(platform::MicroSeconds()) / 1000; }

int64_t GetTickCount64() { return QueryTickMs(); }

uint32_t GetTickCount() { return uint32_t(QueryTickMs()); }

// The split gives whole seconds and the rest in nanoseconds: 2500 ms become 2 and 500000000.
int32_t SleepMs(uint32_t Ms) {
  if (Ms == 0)
    platform::YieldThread();
  else
    platform::SleepOnce(Ms / 1000, (Ms % 1000) * 1000000u);
  return 0;
}

bool IsMainThread() { return platform::CurrentThreadId() == MainThreadId; }

platform::Duration TimeoutToDuration(int32_t Timeout) {
  return Timeout == -1 ? platform::kDurationForever : platform::Duration(Timeout);
}

void UpdateRemainingTimeout(uint32_t& StartTick, int32_t& Remaining) {
  // Both values are states, not amounts of time: without this test -1 would be counted down to
  // some other negative number and no longer mean an unlimited wait.
  if (Remaining == 0 || Remaining == -1) return;
  const uint32_t Now = GetTickCount();
  // Unsigned subtraction stays right across the wrap: a start of 0xFFFFFFF0 and a Now of 0x10 give
  // 32.
  const uint32_t Elapsed = Now - StartTick;
  if (Elapsed > uint32_t(Remaining))
    Remaining = 0;
  else
    Remaining -= int32_t(Elapsed);
  // Moving the start keeps the same time from being charged twice when a wait loop calls this
  // again.
  StartTick = Now;
}

// ---- dates ----

namespace {
// Seconds counts of 1970-01-01 and 2001-01-01 00:00:00.
constexpr int64_t UnixEpochSeconds = 62135683200;
// These are days 719163 and 730486 times 86400. Their difference, 978307200, turns seconds since
// 2001 into Unix seconds.
constexpr int64_t AbsoluteEpochSeconds = 63113990400;

// The current date and time, moved into the local zone when Local.
TDateTime CurrentTime(bool Local) {
  double T = platform::CFAbsoluteTimeGetCurrent();
  double Whole = std::floor(T);
  if (Local) {
    // GetGMTOffsetAt is given Unix seconds here as elsewhere, so the 2001-based count is shifted
    // first.
    const int32_t Offset = GetGMTOffsetAt(int64_t(Whole) + (AbsoluteEpochSeconds - UnixEpochSeconds));
    // Both values move by the same whole seconds, so T - Whole below still yields just the
    // fraction.
    T += Offset;
    Whole += Offset;
  }
  TDateTime R{};
  SecondsToDateTime(R, int64_t(Whole) + AbsoluteEpochSeconds);
  // Not carried into the second: 1000 in the last half millisecond.
  R.Time.Millisecond = uint16_t(RoundHalfEven((T - Whole) * 1000.0));
  return R;
}
}  // namespace

// Day number 2 at 01:00:00 gives 2 * 86400 + 3600 = 176400. The widening to 64 bits comes before
// the multiplication, because present-day counts are far beyond 32 bits.
int64_t DateTimeToSeconds(const TDateTime& D) {
  return int64_t(DateToDayNumber(D.Date)) * 86400 + int64_t(D.Time.Hour) * 3600 +
         int64_t(D.Time.Minute) * 60 + D.Time.Second;
}

void SecondsToDateTime(TDateTime& D, int64_t S) {
  if (S < 0) S = 0;
  D.Time.Second = uint16_t(S % 60);
  D.Time.Minute = uint16_t((S / 60) % 60);
  D.Time.Hour = uint16_t((S / 3600) % 24);
  DayNumberToDateRec(int32_t(S / 86400), D.Date);
}

// Going through the count carries into minutes, days and years: 2024-01-01 00:00:00 with Delta -1
// becomes 2023-12-31 23:59:59.
void IncDateTimeSeconds(TDateTime& D, int32_t Delta) {
  SecondsToDateTime(D, DateTimeToSeconds(D) + Delta);
}

void UnixTimeToDateTimeRec(int64_t UnixSeconds, TDateTime& D, bool Local) {
  if (Local) UnixSeconds += GetGMTOffsetAt(UnixSeconds);
  SecondsToDateTime(D, UnixSeconds + UnixEpochSeconds);
}

TDateTime GetUtcTime() { return CurrentTime(false); }

TDateTime GetLocalTime() { return CurrentTime(true); }

TDateTime LocalToUtc(const TDateTime& D) {
  TDateTime R = D;
  const double T = LocalDateTimeRecToAbsoluteTime(D);
  // Instants before 2001 are negative here; floor moves a fraction to the earlier second, where a
  // plain cast would move it to the later one.
  SecondsToDateTime(R, int64_t(std::floor(T)) + AbsoluteEpochSeconds);
  return R;
}

TDateTime UtcToLocal(const TDateTime& D) {
  TDateTime R = D;
  const int64_t S = DateTimeToSeconds(D);
  SecondsToDateTime(R, S + GetGMTOffsetAt(S - UnixEpochSeconds));
  return R;
}

// ---- locks ----

void TCriticalSection::Create() {
  TRefObject::Create();
  platform::MPCreateCriticalRegion(&FRegion);
}
void TCriticalSection::Enter() { platform::MPEnterCriticalRegion(FRegion, platform::kDurationForever); }
void TCriticalSection::Leave() { platform::MPExitCriticalRegion(FRegion); }
void TCriticalSection::Dispose() {
  if (FRegion) platform::MPDeleteCriticalRegion(FRegion);
  FRegion = nullptr;
  TRefObject::Dispose();
}

void TMutex::Create() {
  TRefObject::Create();
  platform::MPCreateCriticalRegion(&FRegion);
}
// A timeout and any other platform error both come back as false. With a Timeout of 0 this is a
// pure try, which IsRunning builds on.
bool TMutex::WaitFor(int32_t Timeout) {
  return platform::MPEnterCriticalRegion(FRegion, TimeoutToDuration(Timeout)) == platform::noErr;
}
bool TMutex::ReleaseMutex() { return platform::MPExitCriticalRegion(FRegion) == platform::noErr; }
void TMutex::Dispose() {
  if (FRegion) platform::MPDeleteCriticalRegion(FRegion);
  FRegion = nullptr;
  TRefObject::Dispose();
}

// ---- TEventMPEvent ----

void TEventMPEvent::Create() {
  TRefObject::Create();
  // FStateLock is held just long enough to read or change FSet, FWaiterLock through a whole wait.
  // SetEvent takes only the first, so it can signal while a waiter is blocked.
  FStateLock = New<TMutex>();
  FWaiterLock = New<TMutex>();
  if (platform::MPCreateEvent(&FEvent) != platform::noErr) FEvent = nullptr;
  FSet = false;
}

bool TEventMPEvent::IsSet() {
  FStateLock->Acquire();
  const bool S = FSet;
  FStateLock->ReleaseMutex();
  return S;
}

bool TEventMPEvent::SetEvent() {
  FStateLock->Acquire();
  // The post and the flag change under one lock: a waiter woken by the post blocks in IsSet until
  // FSet is true. Otherwise it could read false, having already used up the post.
  const bool Posted = platform::MPSetEvent(FEvent, 1) == platform::noErr;
  FSet = true;
  FStateLock->ReleaseMutex();
  return Posted;
}

// Only the flag is cleared. A post left in the event group may still wake a waiter, which is why
// WaitFor checks IsSet after each wake.
bool TEventMPEvent::ResetEvent() {
  FStateLock->Acquire();
  FSet = false;
  FStateLock->ReleaseMutex();
  return true;
}

bool TEventMPEvent::WaitFor(int32_t Timeout) {
  uint32_t StartTick = GetTickCount();
  if (!FWaiterLock->WaitFor(Timeout)) return false;
  bool Result = false;
  try {
    // An event already set needs no wait, and the group's post stays where it is.
    if (IsSet()) {
      FWaiterLock->ReleaseMutex();
      return true;
    }
    UpdateRemainingTimeout(StartTick, Timeout);
    for (;;) {
      platform::MPEventFlags Flags = 0;
      if (platform::MPWaitForEvent(FEvent, &Flags, TimeoutToDuration(Timeout)) != platform::noErr)
        break;
      if (IsSet()) {
        // The wait cleared the group: post again so the next waiter returns at once.
        platform::MPSetEvent(FEvent, 1);
        Result = true;
        break;
      }
      UpdateRemainingTimeout(StartTick, Timeout);
      // The wake came from a post made before a reset. Waiting goes on with the time left; an
      // unlimited -1 never reaches 0 here.
      if (Timeout == 0) break;
    }
  } catch (...) {
    // Without this release an exception would leave every later waiter locked out.
    FWaiterLock->ReleaseMutex();
    throw;
  }
  FWaiterLock->ReleaseMutex();
  return Result;
}

void TEventMPEvent::Dispose() {
  if (FEvent) platform::MPDeleteEvent(FEvent);
  FEvent = nullptr;
  Free(FStateLock);
  Free(FWaiterLock);
  FStateLock = FWaiterLock = nullptr;
  TRefObject::Dispose();
}

// ---- TEventMPSemaphore ----

void TEventMPSemaphore::Create() {
  TRefObject::Create();
  FEvent = platform::ManualEventCreate();
}

bool TEventMPSemaphore::SetEvent() {
  if (!FEvent) return false;
  platform::ManualEventSet(FEvent);
  return true;
}

bool TEventMPSemaphore::ResetEvent() {
  if (!FEvent) return false;
  platform::ManualEventReset(FEvent);
  return true;
}

bool TEventMPSemaphore::WaitFor(int32_t Timeout) {
  return FEvent && platform::ManualEventWait(FEvent, TimeoutToDuration(Timeout));
}

void TEventMPSemaphore::Dispose() {
  platform::ManualEventDelete(FEvent);
  FEvent = nullptr;
  TRefObject::Dispose();
}

// ---- TInterlockedCounter ----

void TInterlockedCounter::Create(int32_t Value) {
  TRefObject::Create();
  FValue = Value;
}
int32_t TInterlockedCounter::Increment() { return InterlockedIncrement(FValue); }
int32_t TInterlockedCounter::Decrement() { return InterlockedDecrement(FValue); }
int32_t TInterlockedCounter::Exchange(int32_t Value) { return InterlockedExchange(FValue, Value); }

// ---- TThread ----

void TThread::Create(const UnicodeString&) { TRefObject::Create(); }

bool TThread::IsRunning() {
  if (!FRunMutex) return false;
  if (FRunMutex->WaitFor(0)) {
    FRunMutex->ReleaseMutex();
    return false;
  }
  return true;
}

// A thread that was never started has no run mutex and counts as ended.
bool TThread::WaitForTimeout(int32_t Timeout) {
  if (!FRunMutex) return true;
  if (!FRunMutex->WaitFor(Timeout)) return false;
  FRunMutex->ReleaseMutex();
  return true;
}

void TThread::Terminate() { FTerminated.store(true); }

namespace {
void ThreadBody(void* Arg) { ThreadExecuteProc(static_cast<TThread*>(Arg)); }
}  // namespace

bool TThread::Start() {
  if (IsRunning()) return false;
  TMutex* Old = FRunMutex;
  FRunMutex = New<TMutex>();
  Free(Old);
  // Cleared before the thread exists, so a Terminate from the last run is forgotten but one made
  // after the launch is kept.
  FTerminated.store(false);
  if (!FEntered) FEntered = platform::ManualEventCreate();
  if (!FEntered) return false;
  // The event is reused between runs and stays set after the first; without the reset the wait
  // below would return at once.
  platform::ManualEventReset(FEntered);
  // The body's own reference: the owner may free the object while it runs.
  AddRef();
  uint64_t Handle = 0;
  if (!platform::StartThread(ThreadBody, this, true, &Handle)) {
    // No body will run to give back the reference taken above.
    Release();
    return false;
  }
  FHandle = Handle;
  platform::ManualEventWait(FEntered, platform::kDurationForever);
  return true;
}

void TThread::Dispose() {
  Free(FRunMutex);
  FRunMutex = nullptr;
  platform::ManualEventDelete(FEntered);
  FEntered = nullptr;
  TRefObject::Dispose();
}

namespace {

void ReportThreadException(const TThread* Thread) {
  // Building or writing the line may itself throw, and nothing may escape from the thread body.
  try {
    const UnicodeString Hex = IntToHex(uint64_t(reinterpret_cast<uintptr_t>(Thread)), 8);
    std::string Line = "exception at thread ";
    for (char16_t C : Hex) Line += char(C);
    platform::WriteStdLine(Line);
  } catch (...) {
  }
}

}  // namespace

int32_t ThreadExecuteProc(TThread* Thread) {
  int32_t Result = 1;
  // The run mutex is held by a reference of the body's own, so a new Start
  // replacing it cannot free it under this thread's last Release.
  TMutex* Run = Thread->FRunMutex;
  Run->AddRef();
  try {
    const bool Held = Run->Acquire();
    // Signalled even when the mutex was not taken, since Start waits for this without limit.
    platform::ManualEventSet(Thread->FEntered);
    if (!Held) throw EMutexTakeOwnershipError();
    // The inner block releases the mutex on an exception from Execute; the throw above stays
    // outside it because the mutex is not held then.
    try {
      Thread->Execute();
      Result = 0;
    } catch (...) {
      Run->ReleaseMutex();
      throw;
    }
    Run->ReleaseMutex();
  } catch (...) {
    ReportThreadException(Thread);
  }
  // The local pointer is used because a new Start may already have put another mutex in
  // Thread->FRunMutex.
  Free(Run);
  // The reference Start took; the last one disposes the object here.
  Free(Thread);
  return Result;
}

// ---- module ----

void jdThreads2_Init() { MainThreadId = platform::CurrentThreadId(); }

void jdThreads2_Final() {}
