#pragma once
// The platform timer over a worker thread: a TTimeMonitor's thread sleeps for
// the interval and posts a tick to the application's queue; the tick runs the
// handler on the main thread. A timer has at most one tick waiting, unless the
// main thread has not taken one for more than 1000 ms.
//
// The time monitor's lock guards its active flag, interval and OnTick, and
// the timer's tick-pending flag; its wake-up event carries changes to the
// worker, and a wake-up caused by a change never fires a tick.

#include <cstdint>

#include "app/kxEventList.h"
#include "app/kxMonitors.h"
#include "app/kxTimer2.h"

class TTimeMonitor : public TActiveMonitor {
  KX_CLASS(TTimeMonitor, TActiveMonitor)
 public:
  // A reset wake-up event.
  void Create();
  void Dispose() override;

  TEventMPSemaphore* WakeUp = nullptr;
  TMethod<void()> OnTick;  // the tick producer, bound to the timer
  bool Active = false;
  int32_t Interval = 0;
};

class TThreadTimer : public TCustomTimer {
  KX_CLASS(TThreadTimer, TCustomTimer)
 public:
  // Interval 1000 ms. ATickId -1 takes a new id from the application; a
  // AStopId other than -1 stops the timer when the application notifies it.
  void Create(TPostEventListEx* AApplication, int32_t AStopId, int32_t ATickId);
  // Stop, then the inherited clean-up.
  void Dispose() override;
  // The last reference is dropped under the time monitor's lock, so the worker
  // never takes a reference on a timer being disposed.
  void Destroy() override;
  // Main thread: starts the worker on first need and passes the settings on.
  void UpdateTimer() override;
  // Main thread: ends the worker for good, withdraws a tick still queued and
  // gives the tick id back.
  void Stop();

  int32_t GetTickId() const { return FTickId; }
  TTimeMonitor* GetTimeMonitor() const { return FMonitor; }

 private:
  // Worker thread, under the monitor's lock: posts a tick unless one waits.
  void TickProc();
  // Main thread: the subscriber of the tick and stop ids.
  void HandleTick(TRefObject* Sender, uint32_t EventID, TObject* Data);

  TTimeMonitor* FMonitor = nullptr;
  TPostEventListEx* FApplication = nullptr;
  int32_t FTickId = 0;
  int32_t FStopId = -1;
  bool FTickPending = false;
  uint32_t FLastPost = 0;
};

// A thread timer on Application, stopped by its end-of-run notice (id 0).
[[nodiscard]] TCustomTimer* CreateThreadTimer();

void kxThreadTimer_Init();
void kxThreadTimer_Final();
