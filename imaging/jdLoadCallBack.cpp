#include "imaging/jdLoadCallBack.h"

#include <atomic>

#include "services/jdThreads2.h"

THookSlot<TPreloadCallBack> LoadCallBack;

namespace {

constexpr const char* ModuleName = "jdLoadCallBack";
constexpr uint32_t PauseIntervalMs = 5;

TPreloadMode CurrentMode = pm_Realtime;
// Read and written by every loading thread; a lost update only moves a pause.
std::atomic<uint32_t> LastPause{0};

// True when the interval has passed; then it restarts from now. The unsigned
// difference keeps working across the tick's wrap.
bool IntervalPassed() {
  const uint32_t Now = GetTickCount();
  if (Now - LastPause.load(std::memory_order_relaxed) <= PauseIntervalMs) return false;
  LastPause.store(Now, std::memory_order_relaxed);
  return true;
}

template <bool (*F)(TObject*)>
bool Thunk(void*, TObject* Sender) {
  return F(Sender);
}

TPreloadCallBack CallBackOf(TPreloadMode Mode) {
  void* Cls = const_cast<TClassRec*>(TDefCallBack::ClassInfo());
  switch (Mode) {
    case pm_Normal:
      return TPreloadCallBack(Cls, &Thunk<&TDefCallBack::NormalCallBack>);
    case pm_High:
      return TPreloadCallBack(Cls, &Thunk<&TDefCallBack::HighCallBack>);
    case pm_Abort:
      return TPreloadCallBack(Cls, &Thunk<&TDefCallBack::AbortCallBack>);
    default:
      return TPreloadCallBack(Cls, &Thunk<&TDefCallBack::RealtimeCallBack>);
  }
}

}  // namespace

bool TDefCallBack::RealtimeCallBack(TObject*) { return true; }

bool TDefCallBack::NormalCallBack(TObject*) {
  if (IntervalPassed()) SleepMs(0);
  return true;
}

bool TDefCallBack::HighCallBack(TObject*) {
  if (IntervalPassed()) {
    SleepMs(1);
    // The interval restarts after the sleep, so the next pause is a full interval away.
    LastPause.store(GetTickCount(), std::memory_order_relaxed);
  }
  return true;
}

bool TDefCallBack::AbortCallBack(TObject*) { return false; }

void SetPreloadMode(TPreloadMode Mode) {
  if (Mode > pm_Abort) {
    SYS_ASSERT(false, "", ModuleName, 0);
    return;
  }
  if (Mode == CurrentMode && LoadCallBack.Assigned()) return;
  LastPause.store(GetTickCount(), std::memory_order_relaxed);
  CurrentMode = Mode;
  LoadCallBack = CallBackOf(Mode);
}

TPreloadMode GetPreloadMode() { return CurrentMode; }

void jdLoadCallBack_Init() {
  CurrentMode = pm_Realtime;
  LastPause.store(GetTickCount(), std::memory_order_relaxed);
  LoadCallBack = CallBackOf(pm_Realtime);
}

void jdLoadCallBack_Final() { LoadCallBack = TPreloadCallBack(); }
