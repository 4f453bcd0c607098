#include "app/kxTimer2.h"

#include <algorithm>

#include "services/jdThreads2.h"

THookSlot<TAllocTimerFunc> AllocTimerFunc;

namespace {
TMultiTimer* Shared = nullptr;
// How late (ms) a pass may come and still keep the period of the due time
// that woke it.
constexpr int32_t LateSlack = 1;
}  // namespace

// ---- TCustomTimer ----

void TCustomTimer::Create(int32_t AInterval) {
  TRefObject::Create();
  FInterval = AInterval;
}

void TCustomTimer::Dispose() {
  if (FEnabled) SetEnabled(false);
  TRefObject::Dispose();
}

void TCustomTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  UpdateTimer();
}

void TCustomTimer::SetInterval(int32_t Value) {
  if (Value == FInterval) return;
  FInterval = Value;
  UpdateTimer();
}

void TCustomTimer::SetOnTimer(TTimerNotifyEvent Value) {
  if (!Value.Assigned() && !FOnTimer.Assigned()) return;
  FOnTimer = Value;
  UpdateTimer();
}

void TCustomTimer::DoTimer() {
  if (FEnabled && FOnTimer.Assigned()) FOnTimer(this);
}

// ---- TMultiTimer ----

void TMultiTimer::Create() {
  TRefObject::Create();
  FEvents = New<TList>();
  SYS_ASSERT(AllocTimerFunc.Assigned(), "", "kxTimer2", 138);
  if (AllocTimerFunc.Assigned()) FTimer = AllocTimerFunc();
  if (FTimer) FTimer->SetOnTimer(TTimerNotifyEvent::Bind<&TMultiTimer::Tick>(this));
}

void TMultiTimer::Dispose() {
  if (FEvents) {
    SYS_ASSERT(FEvents->GetCount() == 0, "", "kxTimer2", 148);
    for (int32_t I = 0; I < FEvents->GetCount(); ++I) Free(FEvents->GetItem(I));
    Free(FEvents);
    FEvents = nullptr;
  }
  Free(FTimer);
  FTimer = nullptr;
  TRefObject::Dispose();
}

TMultiTimerEvent* TMultiTimer::GetEvent(int32_t Index) const {
  return FEvents ? static_cast<TMultiTimerEvent*>(FEvents->GetItem(Index)) : nullptr;
}

TMultiTimerEvent* TMultiTimer::AddEvent(int32_t Interval, int32_t Tag, TTimerProc OnTimer) {
  if (Interval < 1 || !OnTimer.Assigned()) return nullptr;
  auto* E = New<TMultiTimerEvent>();
  E->Interval = Interval;
  E->Tag = Tag;
  E->OnTimer = OnTimer;
  E->StartTick = GetTickCount();
  E->DueTick = E->StartTick + uint32_t(Interval);
  E->UseCount = 1;
  FEvents->Add(E);
  if (!FTimer) return E;
  // A running platform timer due no later than the new event serves it too.
  if (FTimer->GetEnabled() && int32_t(E->DueTick - FNextDue) >= 0) return E;
  FTimer->SetInterval(Interval);
  FNextDue = E->DueTick;
  FTimer->SetEnabled(true);
  return E;
}

void TMultiTimer::RemoveEvent(TMultiTimerEvent* Event) {
  SYS_ASSERT(Event != nullptr, "", "kxTimer2", 162);
  if (!Event) return;
  if (--Event->UseCount > 0) return;
  FEvents->Remove(Event);
  Free(Event);
  if (FEvents->GetCount() == 0 && FTimer) FTimer->SetEnabled(false);
}

void TMultiTimer::Tick(TObject*) {
  const uint32_t Now = GetTickCount();
  int32_t Minimum = 2147483647;
  int32_t Late = -1;  // the least lateness of the events called, -1 for none
  int32_t I = 0;
  while (I < FEvents->GetCount()) {
    auto* E = static_cast<TMultiTimerEvent*>(FEvents->GetItem(I));
    SYS_ASSERT(E != nullptr, "", "kxTimer2", 156);
    if (!E) {
      ++I;
      continue;
    }
    ++E->UseCount;
    int32_t Remaining = int32_t(E->DueTick - Now);
    if (Remaining <= 0) {
      if (Late < 0 || -Remaining < Late) Late = -Remaining;
      const uint32_t Step = uint32_t(E->Interval);
      const uint32_t N = (Now - E->DueTick) / Step + 1;
      E->DueTick += N * Step;
      E->Missed = int32_t(N - 1);
      E->TickCount += int32_t(N);
      Remaining = int32_t(E->DueTick - Now);
      try {
        E->OnTimer(E);
      } catch (...) {
        RemoveEvent(E);
        throw;
      }
    }
    if (Remaining < Minimum) Minimum = Remaining;
    // The handler may have removed this event or others: go on after this
    // event's place, or at it when the event is gone.
    const int32_t At = FEvents->IndexOf(E);
    const bool Gone = E->UseCount == 1;
    RemoveEvent(E);
    I = Gone ? (At < 0 ? I : At) : At + 1;
  }
  // The platform timer sleeps until the nearest due time, whether that is
  // sooner or later than its last period: an interval that could only shrink
  // would end up waking the program every millisecond for a one-second timer.
  // Every event left after the pass is at least 1 ms away (a due event was
  // moved past now); with none left, removing the last one switched the
  // platform timer off.
  // A pass at most LateSlack ms after the due time that woke it (the platform
  // timer's wake-up and the post to the main thread take about that) measures
  // the next interval from that due time, as the platform timer measures its
  // period from its own wake-up. Measured from now instead, a steady period
  // would swing between two values from pass to pass, and every change costs
  // the platform timer an extra wake-up. A later pass measures from now, which
  // brings the period back in phase; no event is ever called early.
  if (FTimer && FEvents->GetCount() > 0 && Minimum != 2147483647) {
    const int32_t From = Late >= 0 && Late <= LateSlack ? Late : 0;
    const int32_t Interval = std::max(Minimum + From, 1);
    FTimer->SetInterval(Interval);
    FNextDue = Now - uint32_t(From) + uint32_t(Interval);
  }
}

// ---- TTimerHelper ----

void TTimerHelper::Init() {
  Event = nullptr;
  OnTimer = TTimerProc();
  Interval = 0;
  Tag = 0;
}

void TTimerHelper::Done() { SetEnabled(false); }

void TTimerHelper::SetEnabled(bool Value) {
  if (Value == Enabled()) return;
  if (!Value) {
    RemoveTimerEvent(Event);
    return;
  }
  if (OnTimer.Assigned() && Interval != 0) Event = AddTimerEvent(Interval, Tag, OnTimer);
}

void TTimerHelper::Restart() {
  if (!Enabled()) return;
  SetEnabled(false);
  SetEnabled(true);
}

void TTimerHelper::SetOnTimer(TTimerProc Value) {
  OnTimer = Value;
  Restart();
}

void TTimerHelper::SetInterval(int32_t Value) {
  if (Value == Interval) return;
  Interval = Value;
  Restart();
}

void TTimerHelper::SetTag(int32_t Value) {
  if (Value == Tag) return;
  Tag = Value;
  Restart();
}

// ---- the shared multiplexer ----

TMultiTimerEvent* AddTimerEvent(int32_t Interval, int32_t Tag, TTimerProc OnTimer) {
  if (!Shared) Shared = New<TMultiTimer>();
  return Shared->AddEvent(Interval, Tag, OnTimer);
}

void RemoveTimerEvent(TMultiTimerEvent*& Event) {
  if (!Event) return;
  TMultiTimerEvent* E = Event;
  Event = nullptr;
  SYS_ASSERT(Shared != nullptr, "", "kxTimer2", 250);
  if (Shared) Shared->RemoveEvent(E);
}

TMultiTimer* SharedMultiTimer() { return Shared; }

void kxTimer2_Init() {}

void kxTimer2_Final() {
  TMultiTimer* M = Shared;
  Shared = nullptr;
  Free(M);
}
