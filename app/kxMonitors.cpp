/*
 * Builds nestable monitors with a wait operation on platform critical regions and events, and runs
 * worker threads tied to them. TActiveMonitor::Start creates a TActiveThread, StartFor gives it a
 * reference to the monitor, and Execute runs the procedure and moves the shared FState on to
 * as_Closed. Waiters loop on FState and wake because taking the lock raises the signal. TPostBox
 * uses the same lock to order posts against closing.
 */
#include "app/kxMonitors.h"

#include <atomic>

#include "app/kxEventList.h"
#include "platform/Clock.h"
#include "platform/Threads.h"
#include "services/SysThreadSupport.h"

namespace {

// A worker is added before it starts and subtracted after its instance is freed, so 0 means the
// instances are gone too.
std::atomic<int32_t> ActiveThreads{0};
TSysCriticalSection GlobalLock;
std::atomic<bool> GlobalLockReady{false};

// Milliseconds of the monotonic clock: never the tests' clock, never wrapping,
// so a timed wait always ends and never ends early.
int64_t MonotonicMs() { return int64_t(platform::MonotonicMicroSeconds() / 1000u); }

}  // namespace

// ---- TSysCriticalSection ----

void TSysCriticalSection::Init() { platform::CriticalRegionInit(Region); }
void TSysCriticalSection::Done() { platform::CriticalRegionDestroy(Region); }
bool TSysCriticalSection::TryEnter() { return platform::CriticalRegionEnterTimed(Region, 0); }
void TSysCriticalSection::Enter() { platform::CriticalRegionEnter(Region); }
void TSysCriticalSection::Leave() { platform::CriticalRegionLeave(Region); }

// ---- TAutoEvent: an event group whose wait takes and clears the flag ----

void TAutoEvent::Init() {
  // After a failed creation Handle is nil: SetEvent does nothing and WaitFor returns False at
  // once.
  if (platform::MPCreateEvent(&Handle) != platform::noErr) Handle = nullptr;
}

void TAutoEvent::Done() {
  if (Handle) platform::MPDeleteEvent(Handle);
  Handle = nullptr;
}

void TAutoEvent::SetEvent() {
  if (Handle) platform::MPSetEvent(Handle, 1);
}

void TAutoEvent::ResetEvent() {
  // A wait of no duration takes the flag if it is set and returns at once otherwise.
  if (Handle) platform::MPWaitForEvent(Handle, nullptr, platform::kDurationImmediate);
}

bool TAutoEvent::WaitFor(int32_t Timeout) {
  if (!Handle) return false;
  const platform::Duration D =
      Timeout < 0 || Timeout >= 2147483647 ? platform::kDurationForever : platform::Duration(Timeout);
  return platform::MPWaitForEvent(Handle, nullptr, D) == platform::noErr;
}

// ---- TManualEvent ----

void TManualEvent::Init() {
  Event.Init();
  Signalled = false;
}

void TManualEvent::Done() {
  ResetEvent();
  Event.Done();
}

void TManualEvent::SetEvent() {
  if (Signalled) return;
  Signalled = true;
  Event.SetEvent();
}

void TManualEvent::ResetEvent() {
  if (!Signalled) return;
  Signalled = false;
  Event.ResetEvent();
}

// Each waiter sets the event again on its way out, so threads waiting together pass one after
// another until ResetEvent.
bool TManualEvent::WaitFor(int32_t Timeout) {
  const bool Result = Event.WaitFor(Timeout);
  // The wait took the flag: put it back while the event counts as set.
  if (Signalled) Event.SetEvent();
  return Result;
}

// ---- TMonitor ----

void TMonitor::Create() {
  TRefObject::Create();
  FLock.Init();
  FWaitLock.Init();
  FSignal.Init();
}

void TMonitor::Dispose() {
  FLock.Done();
  FWaitLock.Done();
  FSignal.Done();
  TRefObject::Dispose();
}

void TMonitor::RaiseSignal() {
  if (FSignalRaised) return;
  FSignalRaised = true;
  FSignal.SetEvent();
}

// Raising the signal on entry is enough, because a woken waiter still needs FLock and so runs
// after this holder leaves. Two nested Locks enter the region twice and leave it once: the depth
// is 2, with one entry for the last Unlock to give back.
void TMonitor::Lock() {
  FLock.Enter();
  try {
    // The platform lock is held once per owner; the depth is counted here.
    if (++FLockCount > 1) FLock.Leave();
    RaiseSignal();
  } catch (...) {
    if (--FLockCount == 0) FLock.Leave();
    throw;
  }
}

void TMonitor::Unlock() {
  if (--FLockCount == 0) FLock.Leave();
}

// The caller must hold the lock; a depth of 3 drops to 0 during the wait and is restored.
// Returning does not prove the awaited condition, so callers test it in a loop.
void TMonitor::Wait() {
  // Admits one waiter to the signal at a time. A second waiter's Lock has raised the signal, so
  // the first can leave FWaitLock while the second still holds FLock.
  FWaitLock.Enter();
  // Reset while FLock is held, so a signal raised after FLock is left stays in the event and ends
  // the wait.
  FSignal.ResetEvent();
  FSignalRaised = false;
  const int32_t Depth = FLockCount;
  FLockCount = 0;
  FLock.Leave();
  SysSleep(0);
  FSignal.WaitFor(-1);
  FWaitLock.Leave();
  FLock.Enter();
  FLockCount = Depth;
  // The wait took the signal; the flag may still say raised.
  FSignalRaised = false;
  RaiseSignal();  // wakes the next waiter, if any
}

void TMonitor::Sleep(int32_t Ms) {
  const int32_t Depth = FLockCount;
  FLockCount = 0;
  FLock.Leave();
  SysSleep(Ms);
  FLock.Enter();
  FLockCount = Depth;
  RaiseSignal();
}

// ---- TActiveMonitor ----

void TActiveMonitor::Dispose() {
  if (TActiveThread* T = FThread) {
    SYS_ASSERT(T->GetMonitor() != this, "", "kxMonitors", 315);
    FTerminated = true;
    // The worker may still be on its way out: the locks stay until it has
    // ended. A worker disposing its own monitor is past its last use of it.
    if (!T->IsCurrentThread()) T->WaitFor();
    FThread = nullptr;
    Free(T);
  }
  TMonitor::Dispose();
}

void TActiveMonitor::Lock() {
  TMonitor::Lock();
  while (FState.load() == as_Starting) Wait();
}

void TActiveMonitor::Terminate() {
  Lock();
  FTerminated = true;
  Unlock();
}

bool TActiveMonitor::Start(TActiveProc Proc, void* Arg, bool Starting) {
  SYS_ASSERT(Proc != nullptr, "", "kxMonitors", 378);
  // FThread stays set after the worker ends, so a second Start is refused then too.
  if (FThread) return false;
  // Set before the thread runs, because Execute reads it to decide whether the procedure starts
  // with the lock held.
  FState = Starting ? as_Starting : as_Working;
  UnicodeString Name = u"ActiveThread:";
  for (const char* C = ClassName(); *C; ++C) Name += char16_t(uint8_t(*C));
  TActiveThread* T = New<TActiveThread>(Name, Proc, Arg);
  return T->StartFor(this);
}

void TActiveMonitor::WaitUntilStopped() {
  Lock();
  while (FState.load() == as_Working) Wait();
  Unlock();
}

bool TActiveMonitor::WaitFor(int32_t Timeout) {
  if (Timeout == -1) {
    WaitUntilStopped();
    return true;
  }
  Lock();
  // Taken after Lock has waited out as_Starting, so that time does not count against Timeout.
  const int64_t Start = MonotonicMs();
  while (FState.load() == as_Working) {
    const int64_t Left = int64_t(Timeout) - (MonotonicMs() - Start);
    if (Left <= 0) break;
    Sleep(int32_t(Left));
  }
  const bool Stopped = FState.load() != as_Working;
  Unlock();
  return Stopped;
}

// ---- TPostBox ----

bool TPostBox::TryPost(int32_t EventId, TObject* Data) {
  Lock();
  bool Accepted = false;
  try {
    // Tested under the lock that Close takes, so Disconnect cannot slip in between the test and
    // the post.
    Accepted = !FDisconnected.load() && Post(EventId, Data);
  } catch (...) {
    Unlock();
    ReleasePayload(Data);
    throw;
  }
  Unlock();
  if (!Accepted) ReleasePayload(Data);
  return Accepted;
}

void TPostBox::Close() {
  Lock();
  const bool First = !FDisconnected.exchange(true);
  if (First) Disconnect();
  Unlock();
}

// ---- TActiveThread ----

void TActiveThread::Create(const UnicodeString& Name, TActiveProc Proc, void* Arg) {
  TThread::Create(Name);
  FName = Name;
  FProc = Proc;
  FArg = Arg;
}

bool TActiveThread::IsCurrentThread() const {
  return FRunnerId.load() == platform::CurrentThreadId();
}

bool TActiveThread::StartFor(TActiveMonitor* Monitor) {
  SYS_ASSERT(Monitor != nullptr, "", "kxMonitors", 254);
  SYS_ASSERT(!Monitor || Monitor->RefCount() >= 1, "", "kxMonitors", 255);
  if (!FProc || !Monitor) {
    Free(this);
    return false;
  }
  // The worker's own reference, which keeps the monitor alive until Execute releases it.
  Monitor->AddRef();
  FMonitor = Monitor;
  Monitor->FThread = this;
  // Counted before the thread runs, so the count never dips below the truth.
  ActiveThreads.fetch_add(1);
  FCounted = true;
  if (!Start()) {
    // Cleared so that FreeInstance does not subtract this thread a second time.
    FCounted = false;
    ActiveThreads.fetch_sub(1);
    FMonitor = nullptr;
    Monitor->FThread = nullptr;
    Monitor->Release();
    Free(this);
    return false;
  }
  return true;
}

void TActiveThread::Execute() {
  FRunnerId = platform::CurrentThreadId();
  ::MaskFloatExceptions();
  TActiveMonitor* M = FMonitor.load();
  if (!M) return;
  bool Held = false;
  if (M->FState.load() == as_Starting) {
    // The qualified call bypasses TActiveMonitor::Lock, where the worker would wait for the end of
    // a state that it has to end itself.
    M->TMonitor::Lock();
    Held = true;
    M->FState = as_Working;
  }
  try {
    FProc(FArg);
  } catch (...) {
  }
  if (!Held) M->TMonitor::Lock();
  M->FState = as_Closed;
  FMonitor = nullptr;
  M->Unlock();
  M->Release();  // may dispose the monitor here, on its own worker
}

void TActiveThread::FreeInstance() {
  // Read first, because the object is gone after the base call.
  const bool Counted = FCounted;
  TThread::FreeInstance();
  if (Counted) ActiveThreads.fetch_sub(1);
}

// ---- unit ----

int32_t GetActiveThreadCount() { return ActiveThreads.load(); }

int32_t WaitForActiveThreads(int32_t Timeout) {
  const int64_t Start = MonotonicMs();
  for (;;) {
    // The result is the number still alive; a negative Timeout waits without limit.
    const int32_t Left = ActiveThreads.load();
    if (Left == 0 || (Timeout >= 0 && MonotonicMs() - Start >= int64_t(Timeout))) return Left;
    SysSleep(10);
  }
}

void LockMonitors() {
  if (GlobalLockReady.load()) GlobalLock.Enter();
}

void UnlockMonitors() {
  if (GlobalLockReady.load()) GlobalLock.Leave();
}

void kxMonitors_Init() {
  GlobalLock.Init();
  GlobalLockReady = true;
}

void kxMonitors_Final() {
  try {
    WaitForActiveThreads(10000);
    // Cleared before the lock is destroyed, so later LockMonitors calls skip it.
    GlobalLockReady = false;
    GlobalLock.Done();
  } catch (...) {
  }
}
