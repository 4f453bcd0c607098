#pragma once
// The application on an X display, through Xlib.
//
// One connection, opened by PlatformLayer_Init and used only on the main
// thread: workers never call Xlib, they wake the pump through App's eventfd.
// The main thread sleeps in poll on the connection, the eventfd and a
// signalfd for the quit signals (SIGTERM, SIGINT, SIGHUP, the last two
// unless ignored from the start; "SIGTERM" below stands for any of them);
// they are blocked in every thread of an X11 run
// (PlatformLayer_Init blocks them before any thread exists), so they can only
// arrive here, where each becomes the delegate's should-terminate question.
// A pump that never sleeps (a modal loop's) reads the signalfd too, each
// time no X event is waiting; neither reads it while a nested loop holds
// the requests to quit (App::HoldTerminateSignals).
//
// Xlib buffers events it has read, so XPending runs before every poll: an
// event in the buffer is answered at once instead of waiting for more bytes
// on the socket. An X protocol error is logged on standard output and the
// program goes on (Xlib's own handler would end the process). A BadWindow or
// BadDrawable on one of the application's own windows (as the windowing
// layer's Owns test answers), or on one noted gone, is no fault of ours: another client
// destroyed that window, and requests sent before its DestroyNotify was read
// fail. Those are neither logged nor counted; closing the connection syncs
// first, so the last of them reach this handler too.

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "platform/App.h"
#include "platform/x11/X11Input.h"

struct _XDisplay;

namespace platform {

// Interns every name in one request and one reply and stores each atom
// through its pointer: atoms asked for one by one cost a round trip each.
// The names of Ahead are interned in the same round trip for a later caller:
// Xlib keeps every atom it has been told, so that caller's own InternAtoms of
// them is answered without asking the server.
void InternAtoms(_XDisplay* D, std::span<const std::pair<unsigned long*, const char*>> Wanted,
                 std::span<const char* const> Ahead = {});

class X11App final : public App {
 public:
  // Opens the display Name (nil: $DISPLAY); throws platform::NoDisplayError
  // when it cannot be opened. SIGTERM must already be blocked.
  explicit X11App(const char* Name);
  ~X11App() override;

  // The connection, for the X11 parts of other platform classes (main thread).
  _XDisplay* Display() const { return FDisplay; }
  // Protocol errors logged since the connection opened.
  int32_t ErrorCount() const;
  // The input translation (its screen geometry is set at start-up).
  X11InputTranslator& Input() { return FInput; }
  // The windowing layer's answers about X windows (main thread; a nil proc
  // answers no). Owns: whether X window Xid is one the application made and
  // has not destroyed itself. EndsLoops: whether an event is a request to
  // close one of those or another client's destruction of one (what
  // EndsNestedLoops answers).
  struct WindowTests {
    bool (*Owns)(void* Object, unsigned long Xid) = nullptr;
    bool (*EndsLoops)(void* Object, const _XEvent& E) = nullptr;
    void* Object = nullptr;
  };
  void SetWindowTests(const WindowTests& Tests);
  WindowTests GetWindowTests() const;
  // Another client destroyed these X windows of ours: errors on them are
  // passed over too, for the rest of the connection (the last ones may come
  // only when it closes).
  void NoteGoneWindows(std::span<const unsigned long> Xids);

  // The X record of the key event translated last, for the input method's
  // filter while that event is being handled; nil before the first.
  const _XEvent* LastKeyEvent() const;
  // Where a KeyPress of key code 0 (an input method's commit, put back in the
  // queue by its filter) goes instead of the key road; nil drops it.
  using CommitProc = void (*)(void* Object, _XEvent& E);
  void SetCommitSink(CommitProc Proc, void* Object) {
    FCommitProc = Proc;
    FCommitObject = Object;
  }

  // Main thread, for a nested loop that reads the display itself (a pop-up
  // menu), between its passes: sleeps on what the pump sleeps on (the
  // connection, the wake eventfd, the signalfd) until one has something or
  // the nearest timer is due, and returns at once when Xlib's queue already
  // holds an event. A SIGTERM is left in the signalfd for the pump to read
  // once the nested loop is over; true when one waits, and the loop must
  // then end (the descriptor stays readable).
  bool WaitInNestedLoop();
  // As the windowing layer's EndsLoops test answers for a native event.
  bool EndsNestedLoops(const Event& E) override;
  // A SIGTERM in the signalfd.
  bool TerminateSignalWaiting() override;

 protected:
  // LeaveNotify becomes a mouse-exited event.
  bool ReportsPointerExits() const override { return true; }
  bool PollNative(Event& Out) override;
  bool NativePending() override;
  void WaitForActivity(int64_t TimeoutUs, pollfd* Extra, int Count) override;

 private:
  void ReadSignals();
  // Polls the connection, the wake eventfd, the signalfd and the Count
  // descriptors of Extra (their revents set) for at most TimeoutUs (-1: no
  // limit); true when the signalfd is readable.
  bool WaitForSources(int64_t TimeoutUs, pollfd* Extra, int Count);

  _XDisplay* FDisplay = nullptr;
  int FSignalFd = -1;
  X11InputTranslator FInput;
  alignas(8) unsigned char FLastKey[192] = {};  // an XEvent
  bool FHasLastKey = false;
  void (*FPreviousErrorHandler)() = nullptr;  // Xlib's XErrorHandler
  CommitProc FCommitProc = nullptr;
  void* FCommitObject = nullptr;
};

// Blocks the quit signals (SIGTERM, SIGINT, SIGHUP) in the calling thread,
// and so in every thread it starts later; the X11 backend's start-up calls it
// before any thread exists.
void BlockTerminateSignal();
void UnblockTerminateSignal();
// Takes the quit signals waiting for this process (blocked, so not yet
// read) and drops them: a quit is under way, and one that came late must
// neither end the process by its default action nor reach a later start.
void DiscardTerminateSignals();

}  // namespace platform
