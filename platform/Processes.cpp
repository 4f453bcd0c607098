#include "platform/Processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace platform {

namespace {

// Children whose reaper thread could not be made; reaped without blocking at
// the next start.
std::mutex PendingLock;
std::vector<pid_t> PendingChildren;

// A descriptor that becomes readable when the child Pid ends; -1 where the
// kernel has none (before Linux 5.3).
int KernelPidFd(int32_t Pid) {
#ifdef SYS_pidfd_open
  const long Fd = syscall(SYS_pidfd_open, pid_t(Pid), 0);
  if (Fd >= 0) return int(Fd);  // close-on-exec, as every pidfd is
#else
  (void)Pid;
#endif
  return -1;
}

sigset_t ReadIgnoredSignals() {
  sigset_t Set;
  sigemptyset(&Set);
  for (int Sig = 1; Sig < NSIG; ++Sig) {
    struct sigaction Now {};
    // The C library's own real-time signals are refused here (EINVAL).
    if (Sig != SIGKILL && Sig != SIGSTOP && sigaction(Sig, nullptr, &Now) == 0 && Now.sa_handler == SIG_IGN)
      sigaddset(&Set, Sig);
  }
  if (sigismember(&Set, SIGCHLD)) signal(SIGCHLD, SIG_DFL);
  return Set;
}

// Read before main, while the dispositions are still the ones exec handed down.
[[maybe_unused]] const sigset_t& ReadAtStart = SignalsIgnoredAtStart();

}  // namespace

const sigset_t& SignalsIgnoredAtStart() {
  static const sigset_t Set = ReadIgnoredSignals();
  return Set;
}

THookSlot<OpenPidFdProc> OpenPidFdFunc{KernelPidFd};

bool SignalChild(const WaitingChild& Child, int Sig) {
#ifdef SYS_pidfd_send_signal
  if (Child.Fd >= 0) return syscall(SYS_pidfd_send_signal, Child.Fd, Sig, nullptr, 0) == 0;
#endif
  return Child.Pid > 0 && kill(pid_t(Child.Pid), Sig) == 0;
}

namespace {

// Waits for Pid to end; the exit status, or -1 when the wait failed. With
// WhileWaiting the wait looks without blocking and calls it between looks,
// handing it the child's pid and pidfd so it can sleep until the end (and
// signal the child while its pid is still the child's).
int WaitForChild(pid_t Pid, const std::function<void(const WaitingChild&)>& WhileWaiting = {}) {
  int Status = 0;
  const OpenPidFdProc Open = OpenPidFdFunc;
  const int ChildFd = WhileWaiting && Open ? Open(int32_t(Pid)) : -1;
  const WaitingChild Child{int32_t(Pid), ChildFd};
  for (;;) {
    const pid_t R = waitpid(Pid, &Status, WhileWaiting ? WNOHANG : 0);
    if (R == Pid) break;
    if (R < 0 && errno != EINTR) {
      if (ChildFd >= 0) close(ChildFd);
      return -1;
    }
    if (WhileWaiting) {
      try {
        WhileWaiting(Child);
      } catch (...) {
        if (ChildFd >= 0) close(ChildFd);
        throw;
      }
    }
  }
  if (ChildFd >= 0) close(ChildFd);
  if (WIFEXITED(Status)) return WEXITSTATUS(Status);
  if (WIFSIGNALED(Status)) return 128 + WTERMSIG(Status);
  return -1;
}

void ReapPending() {
  std::lock_guard<std::mutex> G(PendingLock);
  for (size_t I = 0; I < PendingChildren.size();) {
    int Status;
    const pid_t R = waitpid(PendingChildren[I], &Status, WNOHANG);
    if (R == 0 || (R < 0 && errno == EINTR)) {
      ++I;
      continue;
    }
    PendingChildren[I] = PendingChildren.back();  // ended and reaped, or not ours any more
    PendingChildren.pop_back();
  }
}

// A detached thread waits for the child so it never stays a zombie.
void ReapLater(pid_t Pid) {
  try {
    std::thread([Pid] { WaitForChild(Pid); }).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> G(PendingLock);
    PendingChildren.push_back(Pid);
  }
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t Attr;
  posix_spawn_file_actions_t Actions;
  bool HaveAttr = false;
  bool HaveActions = false;
  ~SpawnSetup() {
    if (HaveActions) posix_spawn_file_actions_destroy(&Actions);
    if (HaveAttr) posix_spawnattr_destroy(&Attr);
  }

  bool Prepare(bool NoConsole, bool Wait, int StdOutFd) {
    if (posix_spawnattr_init(&Attr) != 0) return false;
    HaveAttr = true;
    if (posix_spawn_file_actions_init(&Actions) != 0) return false;
    HaveActions = true;
    sigset_t None, Defaults;
    sigemptyset(&None);
    sigfillset(&Defaults);
    sigdelset(&Defaults, SIGKILL);
    sigdelset(&Defaults, SIGSTOP);
    // What the program was started with ignored stays ignored (this process
    // ignores it still, SIGCHLD aside); everything else, SIGPIPE that the
    // platform layer ignores for us included, starts at its default.
    const sigset_t& Ignored = SignalsIgnoredAtStart();
    for (int Sig = 1; Sig < NSIG; ++Sig)
      if (sigismember(&Ignored, Sig) == 1) sigdelset(&Defaults, Sig);
    short Flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A program started to run on its own gets a session of its own, so a
    // terminal's interrupt meant for us does not end it.
    if (!Wait) Flags |= POSIX_SPAWN_SETSID;
    if (posix_spawnattr_setsigmask(&Attr, &None) != 0 || posix_spawnattr_setsigdefault(&Attr, &Defaults) != 0 ||
        posix_spawnattr_setflags(&Attr, Flags) != 0)
      return false;
    if (NoConsole && posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0) != 0) return false;
    if (StdOutFd >= 0 && posix_spawn_file_actions_adddup2(&Actions, StdOutFd, 1) != 0) return false;
    return posix_spawn_file_actions_addclosefrom_np(&Actions, 3) == 0;
  }
};

PosixSpawner RealSpawner;

}  // namespace

THookSlot<Spawner*> SpawnerHook{&RealSpawner};

bool PosixSpawner::Spawn(const SpawnRequest& Request, SpawnOutcome& Outcome) {
  Outcome = SpawnOutcome();
  ReapPending();
  if (Request.Program.empty() || Request.Program.find('\0') != std::string::npos) return false;
  std::vector<char*> Argv;
  Argv.reserve(Request.Args.size() + 2);
  Argv.push_back(const_cast<char*>(Request.Program.c_str()));
  for (const std::string& A : Request.Args) {
    if (A.find('\0') != std::string::npos) return false;  // would reach the program cut short
    Argv.push_back(const_cast<char*>(A.c_str()));
  }
  Argv.push_back(nullptr);

  SpawnSetup Setup;
  if (!Setup.Prepare(Request.NoConsole, Request.Wait, Request.StdOutFd)) return false;
  pid_t Pid = 0;
  if (posix_spawnp(&Pid, Request.Program.c_str(), &Setup.Actions, &Setup.Attr, Argv.data(), environ) != 0)
    return false;
  Outcome.Pid = int32_t(Pid);
  if (!Request.Wait) {
    ReapLater(Pid);
    return true;
  }
  const int Status = WaitForChild(Pid, Request.WhileWaiting);
  if (Status < 0) return false;
  Outcome.ExitStatus = Status;
  return true;
}

bool RecordingSpawner::Spawn(const SpawnRequest& Request, SpawnOutcome& Outcome) {
  Requests.push_back(Request);
  Outcome = SpawnOutcome();
  if (!Started) return false;
  if (Request.Wait) Outcome.ExitStatus = ExitStatus;
  return true;
}

Spawner& CurrentSpawner() {
  Spawner* S = SpawnerHook;
  return S ? *S : RealSpawner;
}

std::vector<std::string> ProcessArguments() {
  constexpr size_t MaxBytes = size_t(16) << 20;
  std::vector<std::string> Args;
  const int Fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return Args;
  std::string Bytes;
  char Buf[4096];
  while (Bytes.size() < MaxBytes) {
    const ssize_t N = read(Fd, Buf, sizeof Buf);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Bytes.append(Buf, std::min(size_t(N), MaxBytes - Bytes.size()));
  }
  close(Fd);
  // Each argument ends with a zero byte; a last one cut off by the cap ends at the end.
  size_t Start = 0;
  while (Start < Bytes.size()) {
    size_t End = Bytes.find('\0', Start);
    if (End == std::string::npos) End = Bytes.size();
    Args.emplace_back(Bytes, Start, End - Start);
    Start = End + 1;
  }
  return Args;
}

namespace {
std::string KeptStartupId;
}  // namespace

void TakeStartupId() {
  if (const char* Id = std::getenv("DESKTOP_STARTUP_ID")) {
    KeptStartupId = Id;
    unsetenv("DESKTOP_STARTUP_ID");
  }
}

std::string ClaimStartupId() {
  TakeStartupId();
  return std::exchange(KeptStartupId, std::string());
}

}  // namespace platform
