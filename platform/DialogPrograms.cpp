#include "platform/DialogPrograms.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/App.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Processes.h"
#include "platform/StdOut.h"
#include "platform/Utf8.h"

namespace platform {

namespace {

// The executable file Name in a folder of PATH; "" when none.
std::string OnPath(const char* Name) {
  const char* Path = std::getenv("PATH");
  if (!Path) return {};
  std::string_view Rest(Path);
  while (true) {
    const size_t Colon = Rest.find(':');
    std::string Dir(Rest.substr(0, Colon));
    if (!Dir.empty() && Dir[0] == '/') {
      std::string Candidate = Dir + "/" + Name;
      if (access(Candidate.c_str(), X_OK) == 0) return Candidate;
    }
    if (Colon == std::string_view::npos) break;
    Rest.remove_prefix(Colon + 1);
  }
  return {};
}

// The folder to start in, with a final "/" (so zenity opens it).
std::string StartPath(const PanelRequest& R) {
  std::string P = R.Directory;
  if (!P.empty() && P.back() != '/') P += '/';
  return P;
}

// Reads what is there of Fd (non-blocking), keeping at most the cap.
void Drain(int Fd, std::string& Out, bool& Open) {
  char Buf[4096];
  for (;;) {
    const ssize_t N = read(Fd, Buf, sizeof Buf);
    if (N > 0) {
      Out.append(Buf, std::min(size_t(N), MaxDialogOutput - std::min(MaxDialogOutput, Out.size())));
      continue;
    }
    if (N == 0) Open = false;
    if (N < 0 && errno == EINTR) continue;
    return;
  }
}

// How long a program asked to end (SIGTERM) has before it is killed.
constexpr uint64_t EndGraceUs = 2000000;
// The longest sleep of a turn where the child has no pidfd to wake the wait.
constexpr int64_t NoPidFdTurnUs = 10000;

// The state of one wait for a dialog program.
struct DialogWait {
  int Fd = -1;              // the read end of its standard output
  std::string Out;          // what it wrote, up to the cap
  bool Open = true;         // Fd not at its end yet
  std::vector<Event> Kept;  // application-defined events, posted again after
  bool Ending = false;      // a window is being closed or we are asked to quit: only the end matters
  bool Killed = false;      // the program was sent SIGKILL
  uint64_t KillAtUs = 0;    // when an ending program that is still running gets SIGKILL
};

// Asks the program to end: SIGTERM now, SIGKILL once the grace is over.
void BeginEnding(DialogWait& W, const WaitingChild& Child) {
  W.Ending = true;
  W.KillAtUs = MonotonicMicroSeconds() + EndGraceUs;
  SignalChild(Child, SIGTERM);
}

// A turn of an ending wait: sleeps on the program's output and end until
// the grace is over, and kills the program then; after that only its end is
// waited for. A request to quit that comes meanwhile stays for the pump,
// which has to wait for this end first: the grace is the same for a close
// and a quit.
void EndingTurn(DialogWait& W, const WaitingChild& Child) {
  const uint64_t Now = MonotonicMicroSeconds();
  if (!W.Killed && Now >= W.KillAtUs) {
    SignalChild(Child, SIGKILL);
    W.Killed = true;
  }
  pollfd Fds[2];
  int Count = 0;
  if (W.Open) Fds[Count++] = {W.Fd, POLLIN, 0};
  if (Child.Fd >= 0) Fds[Count++] = {Child.Fd, POLLIN, 0};
  int64_t Limit = W.Killed ? -1 : int64_t(W.KillAtUs - Now);
  if (Child.Fd < 0 && (Limit < 0 || Limit > NoPidFdTurnUs)) Limit = NoPidFdTurnUs;
  const int Ms = Limit < 0 ? -1 : int((Limit + 999) / 1000);
  while (poll(Fds, nfds_t(Count), Ms) < 0 && errno == EINTR) {
  }
  if (W.Open) Drain(W.Fd, W.Out, W.Open);
}

// The dialog program while a turn of its wait runs (0 otherwise), and the
// process that started it: the process may end inside a turn (Xlib ends it
// through exit when the X connection is lost or killed), and the program
// must not outlive it. Inside a turn the child is not reaped yet, so its
// process id is still its own.
// Aligned as one 64-bit word, so the atomic needs no lock (nor libatomic).
struct alignas(8) RunningDialog {
  int32_t Pid = 0;
  int32_t Owner = 0;  // getpid() of the process that waits for it
};
std::atomic<RunningDialog> Running{};
static_assert(std::atomic<RunningDialog>::is_always_lock_free);

// At the process's exit: a dialog program still running is asked to end and
// killed once the grace is over, as a close of our window would do, and
// reaped. Only in the process that started it: a child forked from that
// process (a helper of the application's) that calls exit leaves its
// parent's dialog alone.
void EndRunningDialog() {
  const RunningDialog D = Running.exchange({});
  if (D.Pid <= 0 || D.Owner != getpid() || kill(D.Pid, SIGTERM) != 0) return;
  const pid_t Pid = D.Pid;
  const uint64_t KillAtUs = MonotonicMicroSeconds() + EndGraceUs;
  int Status = 0;
  pid_t Ended;
  while ((Ended = waitpid(Pid, &Status, WNOHANG)) == 0 && MonotonicMicroSeconds() < KillAtUs) usleep(10000);
  if (Ended != 0) return;  // reaped, or no longer ours to wait for
  kill(Pid, SIGKILL);
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
}

// Registers the program of the turn under way for EndRunningDialog. A
// dialog run inside a turn (its caller ran from the queue the turn pumps)
// has turns of its own; when they end the outer program is registered
// again.
struct RunningTurn {
  explicit RunningTurn(const WaitingChild& Child) {
    static const bool Registered = std::atexit(EndRunningDialog) == 0;
    (void)Registered;
    FOuter = Running.exchange({Child.Pid, int32_t(getpid())});
  }
  ~RunningTurn() { Running = FOuter; }
  RunningTurn(const RunningTurn&) = delete;
  RunningTurn& operator=(const RunningTurn&) = delete;

 private:
  RunningDialog FOuter;
};

// One turn of the wait: sleeps as the run loop does until the program writes
// or ends (the child's pidfd) or the main thread's queue has something, then
// reads the output and runs the queue without input. Without a pidfd the
// sleep lasts at most a few milliseconds, so the end is still seen.
//
// An event that ends nested loops (a window of ours closed or destroyed)
// goes back to the queue for the loop below, and a request to quit from
// outside (held for the whole wait) stays for it: the program is asked to
// end, SIGTERM then SIGKILL about 2 s later, the wait reads nothing more,
// and the dialog counts as cancelled. The close or the quit takes its
// course once the dialog's caller has returned.
void WaitTurn(DialogWait& W, const WaitingChild& Child) {
  const RunningTurn Turn(Child);
  if (W.Ending) return EndingTurn(W, Child);
  App& A = App::Shared();
  pollfd Fds[2];
  int Count = 0;
  if (W.Open) Fds[Count++] = {W.Fd, POLLIN, 0};
  if (Child.Fd >= 0) Fds[Count++] = {Child.Fd, POLLIN, 0};
  A.WaitForEvent(Fds, Count, Child.Fd >= 0 ? -1 : NoPidFdTurnUs);
  if (W.Open) Drain(W.Fd, W.Out, W.Open);
  if (A.TerminateSignalWaiting()) return BeginEnding(W, Child);
  Event E;
  while (A.NextEvent(false, E)) {
    if (A.EndsNestedLoops(E)) {
      A.PostEvent(E, true);
      return BeginEnding(W, Child);
    }
    if (E.Type() == EventType::ApplicationDefined)
      W.Kept.push_back(E);
    else if (E.Type() == EventType::Native)
      A.SendEvent(E);
  }
  A.UpdateWindows();
}

// Holds the requests to quit from outside for the length of a wait.
struct TerminateHold {
  TerminateHold() { App::Shared().HoldTerminateSignals(true); }
  ~TerminateHold() { App::Shared().HoldTerminateSignals(false); }
  TerminateHold(const TerminateHold&) = delete;
  TerminateHold& operator=(const TerminateHold&) = delete;
};

}  // namespace

std::string FindDialogProgram(std::string& Name) {
  for (const char* N : {"zenity", "kdialog"}) {
    std::string P = OnPath(N);
    if (!P.empty()) {
      Name = N;
      return P;
    }
  }
  Name.clear();
  return {};
}

std::vector<std::string> DialogProgramArgs(const std::string& Program, const PanelRequest& R) {
  std::vector<std::string> Args;
  const bool Folder = R.CanChooseDirectories && !R.CanChooseFiles;
  std::string Patterns;  // "*.jpg *.png"
  for (const std::u16string& T : R.AllowedTypes) {
    if (!Patterns.empty()) Patterns += ' ';
    Patterns += '*';
    if (T != u"*") {
      Patterns += '.';
      Patterns += Utf8FromText(T);
    }
  }
  if (Program == "zenity") {
    Args.push_back("--file-selection");
    if (R.Save) Args.push_back("--save");
    if (Folder) Args.push_back("--directory");
    if (R.AllowsMultipleSelection && !R.Save) {
      Args.push_back("--multiple");
      Args.push_back("--separator=\n");
    }
    std::string Start = StartPath(R);
    if (R.Save) Start += Utf8FromText(R.NameField);
    if (!Start.empty()) Args.push_back(std::string("--filename=").append(Start));
    if (!Patterns.empty() && !Folder) Args.push_back(std::string("--file-filter=").append(Patterns));
    return Args;
  }
  // kdialog
  std::string Start = StartPath(R);
  if (Folder) {
    Args.push_back("--getexistingdirectory");
    Args.push_back(Start.empty() ? std::string(".") : Start);
    return Args;
  }
  if (R.Save) {
    Args.push_back("--getsavefilename");
    Args.push_back(Start + Utf8FromText(R.NameField));
  } else {
    Args.push_back("--getopenfilename");
    Args.push_back(Start.empty() ? std::string(".") : Start);
  }
  Args.push_back(Patterns.empty() ? std::string("*") : Patterns);
  if (R.AllowsMultipleSelection && !R.Save) {
    Args.push_back("--multiple");
    Args.push_back("--separate-output");
  }
  return Args;
}

std::vector<std::string> SplitDialogOutput(std::string_view Bytes) {
  std::vector<std::string> Paths;
  while (!Bytes.empty()) {
    const size_t End = Bytes.find('\n');
    const std::string_view Line = Bytes.substr(0, End);
    if (!Line.empty() && Line[0] == '/' && Line.find('\0') == std::string_view::npos) Paths.emplace_back(Line);
    if (End == std::string_view::npos) break;
    Bytes.remove_prefix(End + 1);
  }
  return Paths;
}

int32_t RunDialogProgram(const PanelRequest& Request, std::vector<std::string>& Paths) {
  Paths.clear();
  std::string Name;
  const std::string Program = FindDialogProgram(Name);
  if (Program.empty()) {
    WriteStdLine("No file dialog program (zenity or kdialog) found");
    return PanelCancelResponse;
  }
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) return PanelCancelResponse;
  fcntl(Pipe[0], F_SETFL, fcntl(Pipe[0], F_GETFL) | O_NONBLOCK);
  DialogWait W;
  W.Fd = Pipe[0];
  SpawnRequest S;
  S.Program = Program;
  S.Args = DialogProgramArgs(Name, Request);
  S.NoConsole = true;
  S.Wait = true;
  S.StdOutFd = Pipe[1];
  S.WhileWaiting = [&](const WaitingChild& Child) { WaitTurn(W, Child); };
  SpawnOutcome Outcome;
  bool Ran;
  {
    const TerminateHold Hold;
    Ran = CurrentSpawner().Spawn(S, Outcome);
  }
  close(Pipe[1]);
  // What the program wrote just before it ended.
  while (W.Open && !W.Ending) {
    pollfd P{Pipe[0], POLLIN, 0};
    if (poll(&P, 1, 100) <= 0) break;
    Drain(Pipe[0], W.Out, W.Open);
  }
  close(Pipe[0]);
  for (const Event& E : W.Kept) App::Shared().PostEvent(E, false);
  if (!Ran || W.Ending || Outcome.ExitStatus != 0) return PanelCancelResponse;
  Paths = SplitDialogOutput(W.Out);
  return Paths.empty() ? PanelCancelResponse : PanelOKResponse;
}

}  // namespace platform
