/*
 * Runs a timer's handler from the main run loop, as a dispatch of its application or bare when it
 * has none. UpdateTimer turns the enabled state and interval into a SetTimer call that leads to
 * Fire. Stop is final, since FStopped bars rescheduling.
 */
#include "app/macos/RunLoopTimer.h"

#include <utility>

#include "app/kxApplication.h"
#include "core/jdExceptions.h"
#include "platform/App.h"

void TRunLoopTimer::Create(TPostEventListEx* AApplication, int32_t AStopId) {
  TCustomTimer::Create(1000);
  FApplication = AApplication;
  FStopId = AStopId;
  if (!FApplication) return;
  FTickId = FApplication->AllocEventId();
  if (FStopId != -1) FApplication->Subscribe(FStopId, TEventCallBack::Bind<&TRunLoopTimer::HandleStop>(this));
}

void TRunLoopTimer::Dispose() {
  Stop();
  TCustomTimer::Dispose();
}

void TRunLoopTimer::UpdateTimer() {
  const bool Active = !FStopped && FEnabled && FInterval > 0;
  // An active timer passes even when already scheduled, so a changed interval reaches SetTimer.
  if (!Active && !FScheduled) return;
  platform::App::Shared().SetTimer(this, Active ? &TRunLoopTimer::Fire : nullptr, Active ? uint32_t(FInterval) : 0);
  FScheduled = Active;
}

void TRunLoopTimer::Stop() {
  FStopped = true;
  UpdateTimer();
  if (TPostEventListEx* App = FApplication) {
    // Cleared first, so a second Stop, as from Dispose after the stop notice, skips this block.
    FApplication = nullptr;
    if (FStopId != -1) App->Unsubscribe(FStopId, TEventCallBack::Bind<&TRunLoopTimer::HandleStop>(this));
    App->ReleaseEventId(std::exchange(FTickId, -1));
  }
}

void TRunLoopTimer::Fire(void* Object) {
  auto* T = static_cast<TRunLoopTimer*>(Object);
  // The handler may free the timer's last other owner.
  T->AddRef();
  if (TPostEventListEx* App = T->FApplication) {
    // A dispatch of the application, as a posted tick's would be.
    TEventHandlerState Saved;
    // Copied because the handler may call Stop, which sets FTickId to -1 before EndDispatch needs
    // the id.
    const int32_t Id = T->FTickId;
    App->BeginDispatch(Saved, Id, T);
    try {
      T->DoTimer();
    } catch (...) {
      ReportException();
    }
    App->EndDispatch(Saved, Id);
  } else {
    try {
      T->DoTimer();
    } catch (...) {
      // Balances AddRef, since the rethrow skips the final Release.
      T->Release();
      throw;
    }
  }
  T->Release();
}

void TRunLoopTimer::HandleStop(TRefObject* Sender, uint32_t EventID, TObject*) {
  if (Sender == FApplication && FStopId != -1 && int32_t(EventID) == FStopId) Stop();
}

TCustomTimer* CreateRunLoopTimer() { return New<TRunLoopTimer>(Application, 0); }
