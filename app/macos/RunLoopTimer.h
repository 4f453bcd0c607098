#pragma once
// The platform timer on the main thread's run loop: the run loop's own wait
// ends when the timer is due and runs the handler there (platform::App::
// SetTimer), as a run loop timer scheduled on the main thread does. A firing
// costs the program one wake-up of the main thread: no pacing thread, no
// posted tick, no lock handed between threads. The platform application
// installs it as AllocTimerFunc, so the shared timer multiplexer runs on it;
// the thread timer (kxThreadTimer) stays for timers that must tick whatever
// the main thread does.
//
// The period is measured from each firing's wake-up, and a changed interval
// restarts it, as with the thread timer. A timer bound to an application
// fires as a dispatch of the application under its own tick id: the
// application's notifiers hear the enter and leave phases around the
// handler, as for a posted tick (a frame form paints what the handler
// invalidated when the phase closes), and an exception of the handler ends
// there. It stops for good when the application notifies its stop id (the
// end of the run loop). Main thread only.

#include <cstdint>

#include "app/kxEventList.h"
#include "app/kxTimer2.h"

class TRunLoopTimer : public TCustomTimer {
  KX_CLASS(TRunLoopTimer, TCustomTimer)
 public:
  // Interval 1000 ms. With an application: a tick id of its own from it,
  // and, for a AStopId other than -1, a stop when the application notifies
  // that id.
  void Create(TPostEventListEx* AApplication, int32_t AStopId);
  // Stop, then the inherited clean-up.
  void Dispose() override;
  // Schedules the run loop's timer while enabled with a non-zero interval,
  // else removes it.
  void UpdateTimer() override;
  // Removes the run loop's timer for good, gives the tick id back and
  // forgets the application.
  void Stop();

  bool GetStopped() const { return FStopped; }
  int32_t GetTickId() const { return FTickId; }

 private:
  static void Fire(void* Object);
  void HandleStop(TRefObject* Sender, uint32_t EventID, TObject* Data);

  TPostEventListEx* FApplication = nullptr;
  int32_t FStopId = -1;
  int32_t FTickId = -1;
  bool FStopped = false;
  bool FScheduled = false;
};

// A run loop timer on Application, stopped by its end-of-run notice (id 0).
[[nodiscard]] TCustomTimer* CreateRunLoopTimer();
