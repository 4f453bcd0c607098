#include "platform/DialogPrograms.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/App.h"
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

// The state of one wait for a dialog program.
struct DialogWait {
  int Fd = -1;              // the read end of its standard output
  std::string Out;          // what it wrote, up to the cap
  bool Open = true;         // Fd not at its end yet
  std::vector<Event> Kept;  // application-defined events, posted again after
  bool Ending = false;      // a window is being closed: only the end matters
};

// One turn of the wait: sleeps as the run loop does until the program writes
// or ends (ChildFd, its pidfd) or the main thread's queue has something, then
// reads the output and runs the queue without input. Without a pidfd the
// sleep lasts at most a few milliseconds, so the end is still seen.
//
// An event that ends nested loops (a window of ours closed or destroyed)
// goes back to the queue for the loop below, the program is asked to end
// and the wait reads nothing more: the dialog counts as cancelled, and the
// close takes its course once the dialog's caller has returned. Without a
// pidfd to signal it through, the program is left to end by itself.
void WaitTurn(DialogWait& W, int ChildFd) {
  constexpr int64_t NoPidFdTurnUs = 10000;
  App& A = App::Shared();
  pollfd Fds[2];
  int Count = 0;
  if (W.Open) Fds[Count++] = {W.Fd, POLLIN, 0};
  if (ChildFd >= 0) Fds[Count++] = {ChildFd, POLLIN, 0};
  if (W.Ending) {
    poll(Fds, nfds_t(Count), ChildFd >= 0 ? -1 : int(NoPidFdTurnUs / 1000));
  } else {
    A.WaitForEvent(Fds, Count, ChildFd >= 0 ? -1 : NoPidFdTurnUs);
  }
  if (W.Open) Drain(W.Fd, W.Out, W.Open);
  if (W.Ending) return;
  Event E;
  while (A.NextEvent(false, E)) {
    if (A.EndsNestedLoops(E)) {
      A.PostEvent(E, true);
      W.Ending = true;
      if (ChildFd >= 0) SignalPidFd(ChildFd, SIGTERM);
      return;
    }
    if (E.Type() == EventType::ApplicationDefined)
      W.Kept.push_back(E);
    else if (E.Type() == EventType::Native)
      A.SendEvent(E);
  }
  A.UpdateWindows();
}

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
  S.WhileWaiting = [&](int ChildFd) { WaitTurn(W, ChildFd); };
  SpawnOutcome Outcome;
  const bool Ran = CurrentSpawner().Spawn(S, Outcome);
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
