#pragma once
// The application object of the platform layer, shaped as the Cocoa
// application the framework's run loop is written against.
//
// App keeps what every backend shares: the queue of main-thread entries
// (PerformOnMain), the queue of events posted with PostEvent, the delegate and
// the per-window dispatch table. A backend adds where native events come from
// (PollNative) and how the main thread sleeps until something arrives
// (WaitForActivity). Backends live in platform/x11/ and platform/headless/;
// PlatformLayer_Init installs one of them in AppHook, and framework code only
// ever calls App::Shared().
//
// Threads: NextEvent, SendEvent, UpdateWindows, the delegate and the window
// table belong to the main thread. PerformOnMain and PostEvent may be called
// from any thread; they wake the main thread through an eventfd, written by
// the call that finds its queue empty. The queue, not the eventfd's counter,
// decides what runs: the main thread empties the counter first and then takes
// entries until the queue is empty (and waits only after finding the events
// queue empty), so a call into a queue that still holds something needs no
// wake-up of its own, and a call made after the read wakes the next wait. A
// worker posting faster than the main thread runs its entries thus costs one
// wake-up per batch, not one per entry.
//
// Entries may run the pump again (a modal loop inside an entry): NextEvent
// takes one entry at a time under the lock and runs it with the lock free.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/HookSlot.h"
#include "platform/Event.h"

struct pollfd;

namespace platform {

// The delegate's answer to a request to quit.
enum TerminateReply : int32_t { TerminateCancel = 0, TerminateNow = 1, TerminateLater = 2 };

class AppDelegate {
 public:
  virtual ~AppDelegate() = default;
  // Main thread: someone asked the application to quit (on X11: SIGTERM, SIGINT or SIGHUP).
  virtual TerminateReply ShouldTerminate() = 0;
  // Main thread: a document to open; true when it was taken.
  virtual bool OpenFile(const std::u16string& Path);
};

// Receives the native events of one window (SendEvent's per-window table).
class WindowEventSink {
 public:
  virtual ~WindowEventSink() = default;
  virtual void HandleEvent(const Event& E) = 0;
};

// An entry for the main thread: Proc(Object).
using PerformProc = void (*)(void* Object);

class App {
 public:
  App();
  virtual ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The application of the backend chosen at start (AppHook's).
  static App& Shared();

  // Marks the application launched and makes the standard application menu
  // (NewApplicationMenu with ProcessName).
  virtual void FinishLaunching();
  // Main thread. Runs the waiting entries one at a time, then answers the
  // oldest posted event, else the next native event. With Wait it sleeps
  // until one of them is there; without, false when none is.
  bool NextEvent(bool Wait, Event& Out);
  // Main thread: a native or input event goes to its window's sink (dropped
  // when the window has none); application-defined events go nowhere.
  virtual void SendEvent(const Event& E);
  // Any thread: queues E for NextEvent, behind the events waiting or, with
  // AtStart, before them.
  void PostEvent(const Event& E, bool AtStart);
  // Main thread: after each event of the pump; windows redraw here later.
  virtual void UpdateWindows();
  // Any thread: Proc(Object) runs on the main thread inside a later
  // NextEvent, in the order of the calls.
  void PerformOnMain(PerformProc Proc, void* Object);
  // Main thread: runs the waiting entries without reading any event (a
  // nested loop that reads the display itself).
  void RunPerforms();
  // Takes back the entries of Proc not yet run (an owner going away); their
  // objects, oldest first.
  std::vector<void*> CancelPerforms(PerformProc Proc);

  // Main thread: a timer of the main thread's run loop (one per Object).
  // Proc(Object) runs inside NextEvent or RunTimers every IntervalMs: the
  // first time IntervalMs after this call, then IntervalMs after the wake-up
  // that ran it. The run loop's own wait ends for it, so a firing costs one
  // wake-up and no thread. Setting a timer again restarts its period;
  // IntervalMs 0 removes it. Timers run on the real monotonic clock, never
  // on the tests' injected one.
  void SetTimer(void* Object, PerformProc Proc, uint32_t IntervalMs);
  // Main thread: runs the timers that are due, each once (a nested loop that
  // waits by itself calls it between its own waits).
  void RunTimers();
  // Microseconds until the nearest timer is due (0 when one is), -1 without
  // a timer.
  int64_t TimeToNextTimer() const;

  // Main thread: sleeps until the pump has something to do (a waiting entry,
  // a posted event, a native event, a due timer), one of the Count
  // descriptors of Extra is ready (their revents say which) or, with MaxUs
  // 0 or more, that many microseconds have passed; at once when the pump
  // already has something (or a held request to quit from outside waits).
  // Runs and takes nothing: a loop that pumps without waiting
  // (NextEvent(false)) calls it between its passes, so it sleeps as the run
  // loop's own wait does instead of polling.
  void WaitForEvent(pollfd* Extra = nullptr, int Count = 0, int64_t MaxUs = -1);

  // Not owned.
  void SetDelegate(AppDelegate* Delegate) { FDelegate = Delegate; }
  AppDelegate* Delegate() const { return FDelegate; }
  // Main thread: a request to quit, as the delegate answers it. Without a
  // delegate, or with TerminateNow, a subtype-668 event is posted at the
  // front, which ends the framework's run loop.
  TerminateReply RequestQuit();

  // Main thread: whether E must end a nested loop (a pop-up menu, the wait
  // on a dialog program) before anything handles it: a request to close one
  // of the application's windows, or the destruction of one by another
  // client. Such a loop puts E back (PostEvent at the start, or the display's
  // own queue) and ends, so the loop below it handles E as it would with
  // nothing open, and no window goes while a loop over it still runs.
  virtual bool EndsNestedLoops(const Event& E);

  // Main thread: a nested loop that must end before a request to quit from
  // outside the process (SIGTERM on X11) is handled holds such requests
  // (holds nest): while one is held the pump leaves them unread, a waiting
  // one ends WaitForEvent at once and TerminateSignalWaiting tells of it.
  // Once the last hold is released the pump reads it, as the request to
  // quit it is, with the nested loop gone.
  void HoldTerminateSignals(bool Hold) { FTerminateHolds += Hold ? 1 : -1; }
  // Main thread: whether a request to quit from outside waits unread (the
  // headless backend takes none).
  virtual bool TerminateSignalWaiting() { return false; }

  // Main thread: Sink receives the native events of Window (nil removes it).
  void SetWindowSink(uint64_t Window, WindowEventSink* Sink);

  // Whether a window's tracking area hears the pointer leave (mouse exited)
  // from the backend itself, so nobody needs to poll the pointer to learn it.
  virtual bool ReportsPointerExits() const { return false; }
  // Main thread: where the pointer is, in screen points from the main
  // display's bottom-left corner, as of the last input event (0, 0 before).
  virtual void MouseLocation(double& X, double& Y);
  // Main thread: the mouse buttons held as of the last input event, bit 0
  // left, 1 right, 2 other.
  uint32_t PressedMouseButtons() const { return FPressedButtons; }
  // Main thread: the backend's (or a script's) record of the pointer with
  // each input event it hands out.
  void SetMouseState(double X, double Y, uint32_t Buttons);
  // Drops the posted events not yet taken (an application object going away).
  void DiscardPostedEvents();

  // The name set last, else the program's own name. Setting it only stores it.
  std::u16string ProcessName() const;
  void SetProcessName(const std::u16string& Name) { FProcessName = Name; }
  bool Launched() const { return FLaunched; }

  // Events posted and entries queued, not yet taken by NextEvent.
  size_t PendingEvents();
  size_t PendingPerforms();

 protected:
  // A native event when one is already there (read without blocking).
  virtual bool PollNative(Event& Out) = 0;
  // Whether native events wait to be read without blocking (a connection's
  // own queue included); their source's descriptor may then be quiet.
  virtual bool NativePending() { return false; }
  // Sleeps until the wake descriptor, a native source or one of the Count
  // descriptors of Extra has something, or TimeoutUs microseconds have passed
  // (-1: no limit; the nearest timer's due time). A backend that also watches
  // signals handles them here.
  virtual void WaitForActivity(int64_t TimeoutUs, pollfd* Extra, int Count) = 0;
  // The eventfd that PerformOnMain and PostEvent write.
  int WakeFd() const { return FWakeFd; }
  // Polls Fds for input until one is ready, or TimeoutUs microseconds have
  // passed (-1: no limit); an interrupted wait goes on for the time left.
  static void WaitForDescriptors(pollfd* Fds, int Count, int64_t TimeoutUs);
  // The same over a backend's OwnCount descriptors Own and the caller's
  // Count descriptors Extra together, the revents of both set.
  static void WaitForDescriptors(pollfd* Own, int OwnCount, pollfd* Extra, int Count, int64_t TimeoutUs);
  // Main thread: empties the eventfd's counter.
  void ClearWake();
  // Whether a nested loop holds the requests to quit from outside: a backend
  // that reads them leaves them unread meanwhile.
  bool TerminateSignalsHeld() const { return FTerminateHolds > 0; }

 private:
  struct Entry {
    PerformProc Proc;
    void* Object;
  };
  void Wake();
  bool TakeEntry(Entry& Out);

  struct Timer {
    void* Object;
    PerformProc Proc;
    uint64_t IntervalUs;
    uint64_t DueUs;  // monotonic microseconds
  };
  std::vector<Timer> FTimers;  // main thread only
  std::mutex FLock;  // guards the two queues
  std::deque<Entry> FEntries;
  std::deque<Event> FEvents;
  int FWakeFd = -1;
  AppDelegate* FDelegate = nullptr;
  std::unordered_map<uint64_t, WindowEventSink*> FSinks;
  std::u16string FProcessName;
  bool FLaunched = false;
  int32_t FTerminateHolds = 0;  // main thread only
  double FMouseX = 0, FMouseY = 0;
  uint32_t FPressedButtons = 0;
};

// The installed application; PlatformLayer_Init sets it, tests swap it with
// THookGuard.
extern THookSlot<App*> AppHook;

}  // namespace platform
