#include "platform/x11/X11App.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <charconv>
#include <cstring>
#include <string>
#include <stdexcept>
#include <vector>

#include "platform/PlatformLayer.h"
#include "platform/Processes.h"
#include "platform/StageLog.h"
#include "platform/StdOut.h"
#include "platform/x11/X11Drawable.h"
#include "platform/x11/X11Visual.h"

namespace platform {

namespace {

std::atomic<int32_t> Errors{0};
// The windowing layer's tests (main thread, as the handler).
X11App::WindowTests Tests;
// Windows of ours another client destroyed.
std::vector<unsigned long> GoneWindows;

std::string Hex(unsigned long V) {
  char Buf[32] = "0x";
  auto R = std::to_chars(Buf + 2, Buf + sizeof Buf, V, 16);
  return std::string(Buf, R.ptr);
}

// Logs the error and lets the program go on.
int OnXError(Display* D, XErrorEvent* E) {
  // A window of ours another client destroyed: the requests sent to it
  // before its DestroyNotify was read fail, as they must.
  if ((E->error_code == BadWindow || E->error_code == BadDrawable) &&
      (std::find(GoneWindows.begin(), GoneWindows.end(), E->resourceid) != GoneWindows.end() ||
       (Tests.Owns && Tests.Owns(Tests.Object, E->resourceid))))
    return 0;
  char Text[256] = {};
  XGetErrorText(D, E->error_code, Text, sizeof Text);
  std::string Line = "X error: ";
  Line += Text;
  Line += "; request " + std::to_string(int(E->request_code)) + "." +
          std::to_string(int(E->minor_code)) + ", resource " + Hex(E->resourceid) + ", serial " +
          std::to_string(E->serial);
  WriteStdLine(Line);
  ++Errors;
  return 0;
}

// The signals that ask the application to quit: SIGTERM, and SIGINT and
// SIGHUP (an interrupt from the terminal, the terminal gone), which would
// otherwise end the process on the spot, past the windows' close and a file
// dialog program's end. SIGINT or SIGHUP ignored when the process started
// (a shell's background job, nohup) stays ignored: a blocked signal is
// queued even when ignored, so it is left out of the set.
sigset_t TerminateSet() {
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, SIGTERM);
  for (const int Sig : {SIGINT, SIGHUP})
    if (sigismember(&SignalsIgnoredAtStart(), Sig) != 1) sigaddset(&Set, Sig);
  return Set;
}

}  // namespace

void InternAtoms(Display* D, std::span<const std::pair<unsigned long*, const char*>> Wanted,
                 std::span<const char* const> Ahead) {
  std::vector<char*> Names;
  Names.reserve(Wanted.size() + Ahead.size());
  for (const auto& [Where, Name] : Wanted) Names.push_back(const_cast<char*>(Name));
  for (const char* Name : Ahead) Names.push_back(const_cast<char*>(Name));
  std::vector<Atom> Atoms(Names.size(), None);
  // On failure the atoms stay None, as one XInternAtom each would answer.
  XInternAtoms(D, Names.data(), int(Names.size()), False, Atoms.data());
  for (size_t I = 0; I < Wanted.size(); ++I) *Wanted[I].first = Atoms[I];
}

void BlockTerminateSignal() {
  sigset_t Set = TerminateSet();
  pthread_sigmask(SIG_BLOCK, &Set, nullptr);
}

void UnblockTerminateSignal() {
  sigset_t Set = TerminateSet();
  pthread_sigmask(SIG_UNBLOCK, &Set, nullptr);
}

void DiscardTerminateSignals() {
  const sigset_t Set = TerminateSet();
  const timespec Now{0, 0};
  while (sigtimedwait(&Set, nullptr, &Now) > 0 || errno == EINTR) {
  }
}

X11App::X11App(const char* Name) {
  StageSpan Stage("connection");
  FDisplay = XOpenDisplay(Name);
  if (!FDisplay) {
    const char* Shown = Name ? Name : std::getenv("DISPLAY");
    throw NoDisplayError(std::string("Cannot open the X display \"") + (Shown ? Shown : "") +
                         "\": run the program from a graphical desktop session, or set DISPLAY to a running X server.");
  }
  // Windows need a TrueColor visual: an 8-bit PseudoColor screen offers one
  // of 3-3-2 as a rule; a screen with none is refused in one line.
  if (!OpenWindowVisual(FDisplay)) {
    const int Depth = DefaultDepth(FDisplay, DefaultScreen(FDisplay));
    XCloseDisplay(FDisplay);
    throw NoDisplayError("The X screen has no TrueColor visual (its depth is " + std::to_string(Depth) +
                         "): run the program on a screen of depth 15, 16, 24 or 30.");
  }
  // The handler in place before is put back when this connection closes.
  FPreviousErrorHandler = reinterpret_cast<void (*)()>(XSetErrorHandler(OnXError));
  sigset_t Set = TerminateSet();
  FSignalFd = signalfd(-1, &Set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (FSignalFd < 0) {
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(FPreviousErrorHandler));
    CloseWindowVisual(FDisplay);
    XCloseDisplay(FDisplay);
    throw std::runtime_error(std::string("signalfd: ") + std::strerror(errno));
  }
  // A quit signal that comes while a log line waits for a reader ends the
  // wait: the signal may be the user's way out of a stuck pipe.
  SetStdStreamBreaker(FSignalFd);
  // A held key repeats as presses only, so a repeat is told from a new press.
  Bool Supported = False;
  XkbSetDetectableAutoRepeat(FDisplay, True, &Supported);
  // Xlib's copy of the keyboard map is not asked for here: its reply is the
  // largest of the start-up and nothing before the first frame needs it.
  // Xlib loads it at the first key looked up, as the server has it then, and
  // from that load on follows the server's map changes (a layout switched
  // with setxkbmap) as it reads their notices.
}

X11App::~X11App() {
  if (FSignalFd >= 0) {
    SetStdStreamBreaker(-1);
    close(FSignalFd);
  }
  // The errors of the last requests reach our handler, not the one before
  // it (Xlib's own ends the process).
  XSync(FDisplay, False);
  GoneWindows.clear();
  CloseWindowVisual(FDisplay);
  XSetErrorHandler(reinterpret_cast<XErrorHandler>(FPreviousErrorHandler));
  XCloseDisplay(FDisplay);
}

int32_t X11App::ErrorCount() const { return Errors.load(); }

void X11App::SetWindowTests(const WindowTests& T) { Tests = T; }

X11App::WindowTests X11App::GetWindowTests() const { return Tests; }

void X11App::NoteGoneWindows(std::span<const unsigned long> Xids) {
  GoneWindows.insert(GoneWindows.end(), Xids.begin(), Xids.end());
}

const XEvent* X11App::LastKeyEvent() const {
  static_assert(sizeof(XEvent) <= sizeof FLastKey);
  return FHasLastKey ? reinterpret_cast<const XEvent*>(FLastKey) : nullptr;
}

bool X11App::PollNative(Event& Out) {
  // The second event of the last translation (the move an entry owes, the
  // press that waited for its move) comes before the next X event.
  if (FInput.TakeOwed(Out)) {
    SetMouseState(FInput.LastX(), FInput.LastY(), FInput.Buttons());
    return true;
  }
  while (XPending(FDisplay) > 0) {
    XEvent E;
    XNextEvent(FDisplay, &E);
    // A shared-memory put is done: its drawable may rewrite its segment.
    if (X11Drawable::TakeCompletion(&E)) continue;
    if (E.type == MappingNotify) {
      // The key or modifier map changed: Xlib's copy follows.
      XRefreshKeyboardMapping(&E.xmapping);
      continue;
    }
    const bool IsInput = E.type == KeyPress || E.type == KeyRelease || E.type == ButtonPress ||
                         E.type == ButtonRelease || E.type == MotionNotify || E.type == EnterNotify ||
                         E.type == LeaveNotify;
    // The pointer taken by another client's grab (a manager's Alt+drag)
    // is no input for the view, but the window learns of it; where the
    // pointer is, the next press finds out.
    const bool GrabLeave = E.type == LeaveNotify && E.xcrossing.mode == NotifyGrab;
    if (GrabLeave) FInput.ForgetPlace();
    // A window that becomes key may have its views re-evaluated at a place
    // of its own choosing: once it has handled the focus, a move tells the
    // views under the pointer where it really rests.
    if (E.type == FocusIn) FInput.RetellPlace();
    if (!IsInput || GrabLeave) {
      Out = Event::Native(E.xany.window, &E, sizeof E);
      return true;
    }
    if (E.type == KeyPress && E.xkey.keycode == 0) {
      // An input method's commit: text for the input client, never a key.
      if (FCommitProc) FCommitProc(FCommitObject, E);
      continue;
    }
    if (E.type == KeyPress || E.type == KeyRelease) {
      std::memcpy(FLastKey, &E, sizeof E);
      FHasLastKey = true;
    }
    // Input the translation drops (a wheel release, a grab's crossing) is
    // read and forgotten.
    if (FInput.Translate(E, Out)) {
      SetMouseState(FInput.LastX(), FInput.LastY(), FInput.Buttons());
      return true;
    }
  }
  // A modal loop pumps without ever sleeping in poll: a SIGTERM waiting in
  // the signalfd is read here too, or it would wait for the loop's end.
  if (!TerminateSignalsHeld()) ReadSignals();
  return false;
}

bool X11App::NativePending() {
  // Also sends what Xlib still buffers, which a wait must not sit on.
  return XPending(FDisplay) > 0;
}

bool X11App::WaitForSources(int64_t TimeoutUs, pollfd* Extra, int Count) {
  pollfd Own[3] = {{ConnectionNumber(FDisplay), POLLIN, 0}, {WakeFd(), POLLIN, 0}, {FSignalFd, POLLIN, 0}};
  WaitForDescriptors(Own, 3, Extra, Count, TimeoutUs);
  return Own[2].revents & POLLIN;
}

void X11App::WaitForActivity(int64_t TimeoutUs, pollfd* Extra, int Count) {
  // A held SIGTERM stays readable, so the next wait returns at once too.
  if (WaitForSources(TimeoutUs, Extra, Count) && !TerminateSignalsHeld()) ReadSignals();
}

bool X11App::TerminateSignalWaiting() {
  pollfd Own{FSignalFd, POLLIN, 0};
  return poll(&Own, 1, 0) > 0 && (Own.revents & POLLIN);
}

bool X11App::WaitInNestedLoop() {
  // Flushes the requests of the pass, then looks in Xlib's queue and at
  // what the socket already holds: an event read in there during the pass
  // (a round trip reads all that came before its reply) would wait behind a
  // sleep on the socket. The signalfd is still looked at then, without
  // sleeping, so a stream of events cannot hide a SIGTERM.
  const bool Queued = XEventsQueued(FDisplay, QueuedAfterFlush) > 0;
  return WaitForSources(Queued ? 0 : TimeToNextTimer(), nullptr, 0);
}

bool X11App::EndsNestedLoops(const Event& E) {
  return E.Type() == EventType::Native && Tests.EndsLoops &&
         Tests.EndsLoops(Tests.Object, *static_cast<const XEvent*>(E.NativeRecord()));
}

void X11App::ReadSignals() {
  signalfd_siginfo Info;
  int32_t Requests = 0;
  for (;;) {
    ssize_t N = read(FSignalFd, &Info, sizeof Info);
    if (N == ssize_t(sizeof Info)) {
      ++Requests;
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    break;
  }
  // Each quit signal is one request to quit; the delegate decides.
  for (int32_t I = 0; I < Requests; ++I) RequestQuit();
}

}  // namespace platform
