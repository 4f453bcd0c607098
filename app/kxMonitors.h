#pragma once
// Monitors: a recursive lock joined with a wait that lasts until another
// thread has taken the lock; an active monitor that owns one worker thread;
// and a post box, an endpoint that other threads post messages to. Every
// worker thread of the framework belongs to an active monitor, and the unit
// counts them so that the program's end can wait for them.
//
// TMonitor holds its platform lock at most once per owner and counts the
// owner's recursion itself, so Wait and Sleep can give the lock up completely
// and take it back at the same depth. Every Lock sets the monitor's signal: a
// waiter wakes whenever another thread takes the monitor, then blocks on the
// lock until that thread lets go, and re-checks its condition.
//
// Waits of this unit are measured on the 64-bit monotonic clock, never on the
// 32-bit ticks, which wrap.

#include <atomic>
#include <cstdint>

#include "core/SysObj.h"
#include "platform/CriticalRegion.h"
#include "platform/MPServices.h"
#include "services/jdThreads2.h"

// ---- records over the platform's primitives ----

// A recursive critical section: the owning thread may enter again.
struct TSysCriticalSection {
  platform::CriticalRegion Region;
  void Init();
  void Done();
  // Enters only when free (or already held by the caller).
  bool TryEnter();
  void Enter();
  void Leave();
};

// An auto-clearing event: a set wakes one waiter and the wait clears it.
struct TAutoEvent {
  platform::MPEventID Handle = nullptr;
  void Init();
  // Frees the event and clears the handle.
  void Done();
  void SetEvent();
  void ResetEvent();
  // True when set within Timeout ms; a negative Timeout or one of at least
  // 2147483647 waits without limit.
  bool WaitFor(int32_t Timeout);
  bool Assigned() const { return Handle != nullptr; }
};

// A manual event over TAutoEvent: once set, every wait passes until a reset.
struct TManualEvent {
  TAutoEvent Event;
  bool Signalled = false;
  void Init();
  void Done();
  void SetEvent();
  void ResetEvent();
  bool WaitFor(int32_t Timeout);
  bool Assigned() const { return Event.Assigned(); }
};

enum TActivityState : uint8_t { as_NotStarted, as_Starting, as_Working, as_Closed };

// The worker procedure of an active monitor.
using TActiveProc = void (*)(void* Arg);

class TActiveThread;

class TMonitor : public TRefObject {
  KX_CLASS(TMonitor, TRefObject)
 public:
  void Create();
  // Finishes the lock, the wait lock and the signal, in that order.
  void Dispose() override;
  // Recursive: each Lock needs one Unlock.
  virtual void Lock();
  void Unlock();
  // The caller holds the lock: gives it up completely, blocks until another
  // thread has taken it, then takes it back at the same depth.
  void Wait();
  // The caller holds the lock: gives it up completely for Ms milliseconds,
  // then takes it back at the same depth and sets the signal.
  void Sleep(int32_t Ms);
  // The owner's recursion depth (call with the lock held).
  int32_t GetLockCount() const { return FLockCount; }

 protected:
  // Sets the signal unless it is set already (call with the lock held).
  void RaiseSignal();

  TAutoEvent FSignal;
  TSysCriticalSection FLock;
  TSysCriticalSection FWaitLock;
  int32_t FLockCount = 0;
  // Whether the signal is set, as far as the holders of the lock know: it is
  // cleared and set only under the lock, so Lock skips the event's own lock
  // while the signal is set. The one waiter takes the signal outside the lock;
  // until it has the lock back, the flag may still say set, which can only
  // skip sets that no waiter needs (the next waiter clears both first).
  bool FSignalRaised = false;
};

class TActiveMonitor : public TMonitor {
  KX_CLASS(TActiveMonitor, TMonitor)
 public:
  // Terminates and waits for the worker's end (unless the worker itself
  // disposes the monitor), then releases the thread object.
  void Dispose() override;
  // TMonitor.Lock, then waits while the worker has not taken over yet.
  void Lock() override;
  // Sets the terminated flag under the lock; the worker procedure looks at it.
  virtual void Terminate();

  // Runs Proc(Arg) on a new worker thread. With Starting the worker takes the
  // monitor's lock before the procedure and holds it while it runs (giving it
  // up only in Wait and Sleep); Lock from other threads returns only after
  // that. False when the monitor has a thread already or none could start.
  bool Start(TActiveProc Proc, void* Arg, bool Starting);
  // Waits under the lock while the state is as_Working.
  void WaitUntilStopped();
  // -1: WaitUntilStopped, then True. Otherwise sleeps in the monitor while the
  // worker works and time is left; whether the worker no longer works.
  bool WaitFor(int32_t Timeout);

  TActivityState GetState() const { return FState.load(); }
  bool GetTerminated() const { return FTerminated.load(); }
  TActiveThread* GetThread() const { return FThread; }

 private:
  friend class TActiveThread;
  TActiveThread* FThread = nullptr;
  std::atomic<TActivityState> FState{as_NotStarted};
  std::atomic<bool> FTerminated{false};
};

// An endpoint that other threads post (id, payload) messages to.
class TPostBox : public TMonitor {
  KX_CLASS(TPostBox, TMonitor)
 public:
  // True when the payload was accepted (it then belongs to the box's side).
  virtual bool Post(int32_t EventId, TObject* Data) = 0;
  // Called once by the first Close.
  virtual void Disconnect() {}
  // Delivers and waits; the payload stays the caller's.
  virtual bool Send(int32_t EventId, TObject* Data) = 0;

  // Post under the lock unless disconnected; a payload that was not accepted
  // is given up (released when counted, freed otherwise).
  bool TryPost(int32_t EventId, TObject* Data);
  // The first call marks the box disconnected and calls Disconnect.
  void Close();
  bool GetDisconnected() const { return FDisconnected.load(); }

 private:
  std::atomic<bool> FDisconnected{false};
};

// The worker thread of an active monitor.
class TActiveThread : public TThread {
  KX_CLASS(TActiveThread, TThread)
 public:
  void Create(const UnicodeString& Name, TActiveProc Proc, void* Arg);
  // Links the thread and Monitor (taking a reference on it) and starts the
  // thread; on failure unlinks, releases and frees the thread: False.
  bool StartFor(TActiveMonitor* Monitor);
  void Execute() override;

  const UnicodeString& GetName() const { return FName; }
  // The monitor while the thread runs for it.
  TActiveMonitor* GetMonitor() const { return FMonitor.load(); }
  // True on the thread itself while it runs.
  bool IsCurrentThread() const;

 protected:
  // The count of active threads drops once the object is gone: only then is
  // the worker really done with the framework.
  void FreeInstance() override;

 private:
  UnicodeString FName;
  std::atomic<TActiveMonitor*> FMonitor{nullptr};
  TActiveProc FProc = nullptr;
  void* FArg = nullptr;
  std::atomic<uint64_t> FRunnerId{0};
  bool FCounted = false;
};

// The number of worker threads started and not yet gone.
int32_t GetActiveThreadCount();
// Polls every 10 ms until no worker thread is left or Timeout ms have passed;
// the number left. A negative Timeout waits without limit.
int32_t WaitForActiveThreads(int32_t Timeout);
// The unit's global critical section, when it is ready.
void LockMonitors();
void UnlockMonitors();

void kxMonitors_Init();
void kxMonitors_Final();
