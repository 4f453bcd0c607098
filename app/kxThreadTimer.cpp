#include "app/kxThreadTimer.h"

#include "app/kxApplication.h"
#include "services/jdThreads2.h"

namespace {

// The pacing thread: waits for the interval, then asks for a tick, until the
// monitor is terminated. A wake-up caused by a change (the event set, or the
// settings differing from what the wait was for) fires nothing, so the first
// tick after enabling comes one full interval later.
void TimeMonitorProc(void* Arg) {
  auto* M = static_cast<TTimeMonitor*>(Arg);
  bool WasActive = false;
  int32_t Wait = -1;
  bool Done = false;
  while (!Done) {
    M->WakeUp->WaitFor(Wait);
    M->Lock();
    M->WakeUp->ResetEvent();
    if (WasActive && M->Active && Wait == M->Interval && M->OnTick.Assigned()) M->OnTick();
    WasActive = M->Active;
    Wait = WasActive ? M->Interval : -1;
    Done = M->GetTerminated();
    M->Unlock();
  }
}

}  // namespace

// ---- TTimeMonitor ----

void TTimeMonitor::Create() {
  TActiveMonitor::Create();
  WakeUp = New<TEventMPSemaphore>();
  WakeUp->ResetEvent();
}

void TTimeMonitor::Dispose() {
  TEventMPSemaphore* E = WakeUp;
  TActiveMonitor::Dispose();  // the worker has ended after this
  WakeUp = nullptr;
  Free(E);
}

// ---- TThreadTimer ----

void TThreadTimer::Create(TPostEventListEx* AApplication, int32_t AStopId, int32_t ATickId) {
  TCustomTimer::Create(1000);
  SYS_ASSERT(AApplication != nullptr, "", "kxThreadTimer", 62);
  if (!AApplication) return;
  FApplication = AApplication;
  FStopId = AStopId;
  FTickId = ATickId == -1 ? FApplication->AllocEventId() : ATickId;
  const auto Handler = TEventCallBack::Bind<&TThreadTimer::HandleTick>(this);
  FApplication->Subscribe(FTickId, Handler);
  if (FStopId != -1) FApplication->Subscribe(FStopId, Handler);
}

void TThreadTimer::Dispose() {
  Stop();
  TCustomTimer::Dispose();
}

void TThreadTimer::Destroy() {
  if (TTimeMonitor* M = FMonitor) {
    M->Lock();
    // The worker takes its references under this lock: with ours the only
    // one left, it must take none from now on.
    if (RefCount() == 1) M->OnTick = TMethod<void()>();
    M->Unlock();
  }
  TCustomTimer::Destroy();
}

void TThreadTimer::UpdateTimer() {
  if (!FApplication) return;
  const bool Active = FEnabled && FInterval != 0;
  if (!FMonitor && !Active) return;
  TTimeMonitor* M = FMonitor;
  const bool Made = M == nullptr;
  if (Made) {
    M = New<TTimeMonitor>();
    M->OnTick = TMethod<void()>::Bind<&TThreadTimer::TickProc>(this);
  }
  M->Lock();
  if (Active != M->Active || (Active && FInterval != M->Interval)) M->WakeUp->SetEvent();
  M->Active = Active;
  M->Interval = FInterval;
  M->Unlock();
  if (Made) {
    FMonitor = M;
    M->Start(TimeMonitorProc, M, false);
  }
}

void TThreadTimer::TickProc() {
  const uint32_t Now = GetTickCount();
  // A tick the main thread has not taken for over a second is given up on.
  if (Now - FLastPost > 1000u) FTickPending = false;
  if (FTickPending || !FApplication) return;
  AddRef();  // the queue's, released after the dispatch
  if (FApplication->Post(FTickId, this)) {
    FTickPending = true;
    FLastPost = Now;
  }
}

void TThreadTimer::HandleTick(TRefObject* Sender, uint32_t EventID, TObject* Data) {
  if (!FApplication || Sender != FApplication) return;
  if (int32_t(EventID) == FTickId && Data == this) {
    DoTimer();
    if (TTimeMonitor* M = FMonitor) {
      M->Lock();
      FTickPending = false;
      M->Unlock();
    }
  } else if (FStopId != -1 && int32_t(EventID) == FStopId) {
    Stop();
  }
}

void TThreadTimer::Stop() {
  if (TTimeMonitor* M = FMonitor) {
    M->Lock();
    M->Terminate();
    M->OnTick = TMethod<void()>();
    M->Active = false;
    M->WakeUp->SetEvent();
    M->Unlock();
    M->WaitUntilStopped();
    FMonitor = nullptr;
    Free(M);
  }
  int32_t Withdrawn = 0;
  if (TPostEventListEx* App = FApplication) {
    FApplication = nullptr;
    const auto Handler = TEventCallBack::Bind<&TThreadTimer::HandleTick>(this);
    if (FStopId != -1) App->Unsubscribe(FStopId, Handler);
    App->Unsubscribe(FTickId, Handler);
    // A tick still queued would reach the id's next owner.
    Withdrawn = App->WithdrawPosted(FTickId, this);
    App->ReleaseEventId(FTickId);
  }
  // The withdrawn ticks' references go last: one may be the final reference.
  for (int32_t I = 0; I < Withdrawn; ++I) Release();
}

TCustomTimer* CreateThreadTimer() { return New<TThreadTimer>(Application, 0, -1); }

void kxThreadTimer_Init() {}

void kxThreadTimer_Final() {}
