#pragma once
// Object-level synchronisation and the clocks: recursive locks, a mutex with
// timed waits, two manual-reset events, an atomic counter, the worker-thread
// base class, the millisecond tick, sleeping, the main-thread test and the
// conversions between date records and seconds, UTC and local time.
//
// Timeouts are signed 32-bit milliseconds: -1 waits without limit, 0 does not
// wait. Ticks are the low 32 bits of a millisecond count; their differences are
// taken as unsigned 32-bit values, so they survive the wrap every 49.7 days.
// A seconds count is day number (day 1 = 0001-01-01) x 86400 + the time of day.

#include <atomic>
#include <cstdint>

#include "core/SysObj.h"
#include "core/jdExceptions.h"
#include "core/jdTypes.h"
#include "platform/MPServices.h"

KX_EXCEPTION(EThreadError, TCommonException)
KX_EXCEPTION(EMutexTakeOwnershipError, EThreadError)

// The identity of the thread that initialised this module.
extern uint64_t MainThreadId;

// ---- clocks, sleep, timeouts ----

// The microsecond counter divided by 1000.
int64_t QueryTickMs();
int64_t GetTickCount64();
// The framework's millisecond clock: the low 32 bits of QueryTickMs.
uint32_t GetTickCount();
// Milliseconds from Then to Now on the 32-bit clock, across its wrap. For
// "has at least N ms passed since an event" tests where Then is never ahead
// of Now (a start of 0 still counts as long ago).
inline uint32_t TicksElapsed(uint32_t Now, uint32_t Then) { return Now - Then; }
// The same difference read as signed: negative while Then lies ahead of Now.
// For deadlines set in the future (Then = press + delay).
inline int32_t TicksDelta(uint32_t Now, uint32_t Then) {
  return static_cast<int32_t>(Now - Then);
}
// 0 yields the processor once; otherwise sleeps Ms milliseconds (an
// interrupted sleep is not resumed). Always 0.
int32_t SleepMs(uint32_t Ms);
bool IsMainThread();
// -1 becomes the platform's unlimited duration; other values pass unchanged.
platform::Duration TimeoutToDuration(int32_t Timeout);
// Takes the time since StartTick off Remaining (down to 0) and moves StartTick
// to now; a Remaining of 0 or -1 changes nothing.
void UpdateRemainingTimeout(uint32_t& StartTick, int32_t& Remaining);

// ---- dates ----

// The seconds count of the record; DayOfWeek and Millisecond are ignored.
int64_t DateTimeToSeconds(const TDateTime& D);
// Fills Year..Second from S (counts before 0001-01-01 read as that day's
// start); DayOfWeek and Millisecond keep what they held.
void SecondsToDateTime(TDateTime& D, int64_t S);
// Moves the record by Delta seconds; Millisecond stays.
void IncDateTimeSeconds(TDateTime& D, int32_t Delta);
// The record of Unix seconds, in the local zone (its offset at that instant)
// when Local; Millisecond keeps what it held.
void UnixTimeToDateTimeRec(int64_t UnixSeconds, TDateTime& D, bool Local);
// The current date and time with milliseconds (1000 in the last half
// millisecond of a second: the second is not carried).
TDateTime GetUtcTime();
TDateTime GetLocalTime();
// The record moved by the local zone's offset at the instant it names.
TDateTime LocalToUtc(const TDateTime& D);
TDateTime UtcToLocal(const TDateTime& D);

// ---- locks ----

// A recursive lock: each Enter needs one Leave.
class TCriticalSection : public TRefObject {
  KX_CLASS(TCriticalSection, TRefObject)
 public:
  void Create();
  // Waits without limit; the holding thread may enter again.
  void Enter();
  void Leave();
  void Dispose() override;

 private:
  platform::MPCriticalRegionID FRegion = nullptr;
};

// The same lock under a second name.
class TSafeCriticalSection : public TCriticalSection {
  KX_CLASS(TSafeCriticalSection, TCriticalSection)
};

// A recursive lock with timed entry: each successful wait needs one Release.
class TMutex : public TRefObject {
  KX_CLASS(TMutex, TRefObject)
 public:
  void Create();
  // True when entered within Timeout.
  [[nodiscard]] bool WaitFor(int32_t Timeout);
  bool Acquire() { return WaitFor(-1); }
  // Exits the lock once; true when the platform reported success (false when
  // not held). Named ReleaseMutex because TRefObject's Release (the reference
  // count) already has the name Release.
  bool ReleaseMutex();
  void Dispose() override;

 private:
  platform::MPCriticalRegionID FRegion = nullptr;
};

// ---- events (manual reset: set until reset) ----

// An event on an auto-clearing event group; waiters wait one at a time.
class TEventMPEvent : public TRefObject {
  KX_CLASS(TEventMPEvent, TRefObject)
 public:
  void Create();
  bool IsSet();
  // True when the event group took the signal.
  bool SetEvent();
  bool ResetEvent();
  // True when the event is set within Timeout; the time spent waiting for
  // other waiters counts.
  bool WaitFor(int32_t Timeout);
  void Dispose() override;

 private:
  platform::MPEventID FEvent = nullptr;  // nullptr when its creation failed
  TMutex* FStateLock = nullptr;
  TMutex* FWaiterLock = nullptr;
  bool FSet = false;  // under FStateLock
};

// The event of the event lists, the application wrapper and the timers: set
// wakes every waiter, reset always clears, a wait leaves it set.
class TEventMPSemaphore : public TRefObject {
  KX_CLASS(TEventMPSemaphore, TRefObject)
 public:
  void Create();
  // True once the event is set (also when it already was).
  bool SetEvent();
  // Clears the event; true unless the event could not be made.
  bool ResetEvent();
  // True when the event is set within Timeout.
  bool WaitFor(int32_t Timeout);
  void Dispose() override;

 private:
  platform::ManualEventID FEvent = nullptr;
};

class TInterlockedCounter : public TRefObject {
  KX_CLASS(TInterlockedCounter, TRefObject)
 public:
  void Create(int32_t Value);
  int32_t Increment();  // the new value
  int32_t Decrement();  // the new value
  int32_t Exchange(int32_t Value);  // the previous value

 private:
  int32_t FValue = 0;
};

// ---- threads ----

// A worker thread: Start runs Execute on a new thread. The owner may free the
// object at any time: the running thread holds a reference of its own until
// its last step, and the object is disposed after both have let go.
class TThread : public TRefObject {
  KX_CLASS(TThread, TRefObject)
 public:
  // Name is for the caller's benefit only; it is not kept.
  void Create(const UnicodeString& Name);
  // False when running or when no thread could be made; otherwise returns
  // once the new thread has entered its run mutex, so IsRunning is true.
  [[nodiscard]] bool Start();
  bool IsRunning();
  bool WaitFor() { return WaitForTimeout(-1); }
  // True when the thread is not running or ended within Timeout.
  bool WaitForTimeout(int32_t Timeout);
  void Dispose() override;

  // The thread's work.
  virtual void Execute() = 0;
  // Sets the terminated flag; Execute is expected to look at it.
  virtual void Terminate();
  bool Terminated() const { return FTerminated.load(); }

 private:
  friend int32_t ThreadExecuteProc(TThread* Thread);
  std::atomic<bool> FTerminated{false};
  uint64_t FHandle = 0;
  TMutex* FRunMutex = nullptr;
  platform::ManualEventID FEntered = nullptr;  // set once the body holds the run mutex
};

// The body of every thread Start makes: 0 after a normal Execute, 1 after an
// exception, which is reported as "exception at thread <address>" and ends here.
int32_t ThreadExecuteProc(TThread* Thread);

void jdThreads2_Init();
void jdThreads2_Final();
