#include "platform/Processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <string_view>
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

// The signals ignored now; read once, at start (SignalsIgnoredAtStart).
sigset_t IgnoredNow() {
  sigset_t Set;
  sigemptyset(&Set);
  for (int Sig = 1; Sig < NSIG; ++Sig) {
    struct sigaction Now {};
    // The C library's own real-time signals are refused here (EINVAL).
    if (Sig != SIGKILL && Sig != SIGSTOP && sigaction(Sig, nullptr, &Now) == 0 && Now.sa_handler == SIG_IGN)
      sigaddset(&Set, Sig);
  }
  return Set;
}

// Before main, while the dispositions are still the ones exec handed down:
// the record is made (by its first read, wherever that comes from), then
// SIGCHLD, when it was ignored, is set back to its default for this process
// (see SignalsIgnoredAtStart for why).
bool ResetSigChldIgnoredAtStart() {
  if (sigismember(&SignalsIgnoredAtStart(), SIGCHLD) == 1) signal(SIGCHLD, SIG_DFL);
  return true;
}
[[maybe_unused]] const bool SigChldReset = ResetSigChldIgnoredAtStart();

}  // namespace

const sigset_t& SignalsIgnoredAtStart() {
  static const sigset_t Set = IgnoredNow();
  return Set;
}

THookSlot<OpenPidFdProc> OpenPidFdFunc{KernelPidFd};

// Through the pidfd first; where the call fails for any reason but ESRCH
// (a sandbox's filter refusing it with EPERM or ENOSYS while pidfd_open
// went through), by the pid. That is safe: SignalChild is called from
// WhileWaiting, which WaitForChild calls only after a waitpid that has not
// reaped the child, and nothing else reaps it meanwhile (DialogPrograms'
// exit handler does only as the process ends), so the id cannot have passed
// to another process. ESRCH says the child has ended; kill
// would then signal its zombie and claim a success that reached no one.
bool SignalChild(const WaitingChild& Child, int Sig) {
#ifdef SYS_pidfd_send_signal
  if (Child.Fd >= 0) {
    if (syscall(SYS_pidfd_send_signal, Child.Fd, Sig, nullptr, 0) == 0) return true;
    if (errno == ESRCH) return false;
  }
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
    // ignores it still, or ForkSpawn serves); everything else, SIGPIPE that
    // the platform layer ignores for us included, starts at its default.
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

// Whether a signal the process was started with ignored is no longer
// ignored (SIGCHLD, set back to its default at start): posix_spawn can only
// keep a disposition for the child or reset it to the default, so such a
// child is made by ForkSpawn.
bool StartIgnoresLost() {
  const sigset_t& Ignored = SignalsIgnoredAtStart();
  for (int Sig = 1; Sig < NSIG; ++Sig) {
    struct sigaction Now {};
    if (sigismember(&Ignored, Sig) == 1 && sigaction(Sig, nullptr, &Now) == 0 && Now.sa_handler != SIG_IGN)
      return true;
  }
  return false;
}

// Errors of an exec after which posix_spawnp tries PATH's next folder: the
// file is not there, or is not one this process may run (EACCES). Any other
// error, ELOOP, ENAMETOOLONG and ENOEXEC among them, ends the search at once
// (posix_spawnp hands a file of no known format to no shell).
bool TryNextFolder(int Err) {
  return Err == ENOENT || Err == ENOTDIR || Err == EACCES || Err == ESTALE || Err == ENODEV || Err == ETIMEDOUT;
}

// The files posix_spawnp tries for Program, in its order, for a child made
// by fork and exec to find the very same program: Program itself when its
// name holds a "/"; else Program in each folder of PATH (the system's
// default path, /bin:/usr/bin, without PATH), an empty folder being the
// current one. As the C library does, a folder of PATH_MAX bytes or more is
// passed over and the current folder tried in its place, unless it is the
// last. A name longer than NAME_MAX finds nothing, since no folder can hold
// it (the C library's search fails for it too).
std::vector<std::string> PathCandidates(const std::string& Program) {
  std::vector<std::string> Candidates;
  if (Program.find('/') != std::string::npos) {
    Candidates.push_back(Program);
    return Candidates;
  }
  if (Program.size() > NAME_MAX) return Candidates;
  const char* Path = std::getenv("PATH");
  std::string_view Rest = Path ? Path : "/bin:/usr/bin";
  for (;;) {
    const size_t Colon = Rest.find(':');
    const std::string_view Dir = Rest.substr(0, Colon);
    if (Dir.size() >= PATH_MAX && Colon == std::string_view::npos) break;
    if (Dir.empty() || Dir.size() >= PATH_MAX)
      Candidates.push_back(Program);
    else
      Candidates.push_back(std::string(Dir) + "/" + Program);
    if (Colon == std::string_view::npos) break;
    Rest.remove_prefix(Colon + 1);
  }
  return Candidates;
}

// How far CloseFrom3 closes one by one when nothing lists the descriptors:
// up to the limit on descriptors, which every one opened under that limit
// lies below (one opened before the limit was lowered can lie above it and
// stays open), and at most up to the kernel's default ceiling on any
// process's limit (fs.nr_open), so a system's huge limit does not turn every
// start into seconds of closes. Read before the fork (getrlimit is not
// async-signal-safe).
int CloseOneByOneLimit() {
  constexpr rlim_t Ceiling = rlim_t(1) << 20;
  struct rlimit Limit {};
  if (getrlimit(RLIMIT_NOFILE, &Limit) != 0 || Limit.rlim_cur > Ceiling) return int(Ceiling);
  return int(Limit.rlim_cur);
}

// Closes, in a child between fork and exec, each descriptor from 3 up but
// Keep that /proc/self/fd lists. The folder is opened here in the child, so
// it lists the child's own table (one opened before the fork would list the
// parent's, where other threads may have closed descriptors the child still
// holds), and read with getdents64 (open, lseek, close and that system call
// are async-signal-safe; opendir and readdir allocate). The listing starts
// over after a pass that closed anything, until one closes nothing, so no
// entry is missed however closing shifts the folder's positions. False when
// the folder cannot be read (no /proc): then some may still be open.
bool CloseListedDescriptors(int Keep) {
  const int Dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Dir < 0) return false;
  alignas(struct dirent64) char Buf[2048];
  bool Done = false;
  while (!Done && lseek(Dir, 0, SEEK_SET) == 0) {
    bool Closed = false;
    ssize_t N;
    while ((N = getdents64(Dir, Buf, sizeof Buf)) > 0) {
      for (ssize_t At = 0; At < N;) {
        const auto* Entry = reinterpret_cast<const struct dirent64*>(Buf + At);
        At += Entry->d_reclen;
        const char* Digit = Entry->d_name;
        if (*Digit < '0' || *Digit > '9') continue;  // "." and ".."
        int Fd = 0;
        for (; *Digit >= '0' && *Digit <= '9'; ++Digit) Fd = Fd * 10 + (*Digit - '0');
        if (Fd >= 3 && Fd != Keep && Fd != Dir) {
          close(Fd);
          Closed = true;
        }
      }
    }
    if (N < 0) break;
    Done = !Closed;
  }
  close(Dir);
  return Done;
}

// Closes every descriptor from 3 up but Keep, in a child between fork and
// exec: with close_range (Linux 5.9); where that fails (ENOSYS on an older
// kernel), each one /proc/self/fd lists, as posix_spawn's own close action
// falls back; without /proc, each one below Limit (CloseOneByOneLimit).
void CloseFrom3(int Keep, int Limit) {
  if ((Keep <= 3 || close_range(3, unsigned(Keep) - 1, 0) == 0) && close_range(unsigned(Keep) + 1, ~0U, 0) == 0)
    return;
  if (CloseListedDescriptors(Keep)) return;
  for (int Fd = 3; Fd < Limit; ++Fd)
    if (Fd != Keep) close(Fd);
}

// What posix_spawnp does with the attributes and file actions of
// SpawnSetup, by fork and exec, where every signal ignored at start is set
// ignored again in the child. Everything the child needs is made before the
// fork (the files to try, the descriptor limit), and between fork and exec
// it makes only async-signal-safe calls; with every signal blocked around
// the fork, no handler of ours runs in the child. An exec that fails says
// so through a close-on-exec pipe.
bool ForkSpawn(const SpawnRequest& Request, char* const* Argv, pid_t& Pid) {
  const std::vector<std::string> Candidates = PathCandidates(Request.Program);
  if (Candidates.empty()) return false;
  const int Limit = CloseOneByOneLimit();
  int Report[2];
  if (pipe2(Report, O_CLOEXEC) != 0) return false;
  if (Report[1] < 3) {  // kept clear of the standard descriptors the child sets
    const int Moved = fcntl(Report[1], F_DUPFD_CLOEXEC, 3);
    close(Report[1]);
    Report[1] = Moved;
    if (Moved < 0) {
      close(Report[0]);
      return false;
    }
  }
  const sigset_t& Ignored = SignalsIgnoredAtStart();
  sigset_t All, Old, None;
  sigfillset(&All);
  sigemptyset(&None);
  pthread_sigmask(SIG_SETMASK, &All, &Old);
  Pid = fork();
  if (Pid == 0) {
    struct sigaction Act {};
    sigemptyset(&Act.sa_mask);
    for (int Sig = 1; Sig < NSIG; ++Sig) {
      if (Sig == SIGKILL || Sig == SIGSTOP) continue;
      Act.sa_handler = sigismember(&Ignored, Sig) == 1 ? SIG_IGN : SIG_DFL;
      sigaction(Sig, &Act, nullptr);  // the C library's own signals refuse: they stay as they are
    }
    bool Ready = Request.Wait || setsid() >= 0;
    if (Ready && Request.NoConsole) {
      const int In = open("/dev/null", O_RDONLY);
      Ready = In == 0 || (In > 0 && dup2(In, 0) == 0 && close(In) == 0);
    }
    if (Ready && Request.StdOutFd >= 0)
      Ready = (Request.StdOutFd == 1 ? fcntl(1, F_SETFD, 0) : dup2(Request.StdOutFd, 1)) >= 0;
    if (Ready) {
      // Every descriptor from 3 up goes; the report's (close-on-exec) with the exec.
      CloseFrom3(Report[1], Limit);
      sigprocmask(SIG_SETMASK, &None, nullptr);
      for (const std::string& C : Candidates) {
        execve(C.c_str(), Argv, environ);
        if (!TryNextFolder(errno)) break;
      }
    }
    // Reached only when nothing ran: one byte on the pipe says so.
    const char Failed = 1;
    while (write(Report[1], &Failed, 1) < 0 && errno == EINTR) {
    }
    _exit(127);
  }
  pthread_sigmask(SIG_SETMASK, &Old, nullptr);
  close(Report[1]);
  if (Pid < 0) {
    close(Report[0]);
    return false;
  }
  char Failed = 0;  // only whether the child wrote it matters
  ssize_t N;
  while ((N = read(Report[0], &Failed, 1)) < 0 && errno == EINTR) {
  }
  close(Report[0]);
  if (N == 0) return true;  // the pipe closed with the exec
  while (waitpid(Pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  Pid = 0;
  return false;
}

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

  pid_t Pid = 0;
  if (FWay == SpawnWay::ForkExec || (FWay == SpawnWay::Chosen && StartIgnoresLost())) {
    if (!ForkSpawn(Request, Argv.data(), Pid)) return false;
  } else {
    SpawnSetup Setup;
    if (!Setup.Prepare(Request.NoConsole, Request.Wait, Request.StdOutFd)) return false;
    if (posix_spawnp(&Pid, Request.Program.c_str(), &Setup.Actions, &Setup.Attr, Argv.data(), environ) != 0)
      return false;
  }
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
