#pragma once
// Helpers shared by every test binary.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/HookSlot.h"

namespace kxtest {

// How long a wait on a condition lasts at most: sized for a loaded machine,
// where a window manager's answer (or another thread's) can take seconds. A
// wait ends as soon as its condition holds, so the time-out costs nothing
// when things work.
inline constexpr std::chrono::seconds WaitLimit{30};

// Polls Done every 10 ms until it holds or Limit has passed; whether it held.
inline bool WaitFor(const std::function<bool()>& Done, std::chrono::duration<double> Limit = WaitLimit) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > End) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The cases of a table that cannot run here, each with why: the test runs
// the others, then, when any was skipped, ends with
//   if (Skipped.Any()) GTEST_SKIP() << Skipped;
class SkippedCases {
 public:
  void Add(const std::string& Case, const std::string& Why) {
    FText += (FText.empty() ? "" : "; ") + Case + ": " + Why;
  }
  bool Any() const { return !FText.empty(); }
  friend std::ostream& operator<<(std::ostream& Out, const SkippedCases& S) { return Out << S.FText; }

 private:
  std::string FText;
};

// A new pseudo-terminal, neither end this process's controlling terminal,
// both closed on exec; false (errno set) with nothing left open when none
// can be had. Inline, as the helper below: the end-to-end tests use them
// without linking this file's .cpp.
inline bool OpenPseudoTerminal(int& Master, int& Slave) {
  Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Master < 0) return false;
  char Name[64];
  Slave = grantpt(Master) == 0 && unlockpt(Master) == 0 && ptsname_r(Master, Name, sizeof Name) == 0
              ? open(Name, O_RDWR | O_NOCTTY | O_CLOEXEC)
              : -1;
  if (Slave >= 0) return true;
  const int Err = errno;
  close(Master);
  Master = -1;
  errno = Err;
  return false;
}

// Up to Most bytes of what Fd holds now, read without waiting for more (Fd
// is made non-blocking): until it has nothing more, its end, or an error
// (a terminal's master whose slave is closed answers EIO).
inline std::string ReadWithoutWaiting(int Fd, size_t Most = SIZE_MAX) {
  fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_NONBLOCK);
  std::string Got;
  char Buffer[16384];
  while (Got.size() < Most) {
    const ssize_t N = read(Fd, Buffer, std::min(sizeof Buffer, Most - Got.size()));
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Got.append(Buffer, size_t(N));
  }
  return Got;
}

// The state letter (R, S, T, Z, ...) of the process or thread whose /proc
// folder is Dir ("/proc/<pid>", "/proc/<pid>/task/<tid>"); 0 when it is
// gone, '?' when its line cannot be read.
inline char ProcState(const std::string& Dir) {
  std::ifstream In(Dir + "/stat");
  std::string Line;
  if (!std::getline(In, Line)) return 0;
  const size_t Close = Line.rfind(')');  // the name in parentheses may hold anything
  return Close != std::string::npos && Close + 2 < Line.size() ? Line[Close + 2] : '?';
}

// The system call the task of /proc folder Dir is in, as /proc's syscall
// file gives it: its number first, then its arguments in hexadecimal; empty
// when it cannot be read, "running" while the task runs.
inline std::vector<std::string> ProcCall(const std::string& Dir) {
  std::ifstream In(Dir + "/syscall");
  std::vector<std::string> Fields;
  for (std::string F; In >> F;) Fields.push_back(F);
  return Fields;
}

// A test that replaces a hook holds one of these: the hook gets its earlier
// value back when the guard's scope ends, on every path (a failed ASSERT
// included).
//   kxtest::HookGuard Files(ReadFile, MemReadFile);
template <class T>
using HookGuard = THookGuard<T>;

// Collects the lines written to standard output while it lives (one at a time).
class StdOutCapture {
 public:
  StdOutCapture();
  ~StdOutCapture();
  StdOutCapture(const StdOutCapture&) = delete;
  StdOutCapture& operator=(const StdOutCapture&) = delete;

  std::string Text() const;
  std::vector<std::string> Lines() const;
};

// While one lives, failed assertions are expected: they print as usual but do
// not fail the test. Without one, any assertion fails the running test.
class ExpectAssertions {
 public:
  ExpectAssertions();
  ~ExpectAssertions();
  ExpectAssertions(const ExpectAssertions&) = delete;
  ExpectAssertions& operator=(const ExpectAssertions&) = delete;
  // Assertions raised while this guard lived.
  int Count() const;

 private:
  int FStart;
};

// The temporary folder that HOME, TMPDIR and the XDG variables point into.
const std::string& TempHome();

// True when Path lies strictly inside TempHome(): absolute, below it, with no
// "." or ".." part. Every deletion test asserts it of its target first.
bool InsideTempHome(const std::string& Path);

// A fresh, empty folder inside TempHome() named after Name and the running
// test; the caller removes it (or leaves it to the end of the run).
std::string MakeTestFolder(const std::string& Name);

// How long ForkAlone waits at most for the other threads to end: enough for
// a thread that is merely ending on a loaded machine (a sanitizer build,
// every core busy) to be gone.
inline constexpr std::chrono::seconds AloneLimit{10};

// fork(), once this process runs one thread alone: a child forked while
// another thread holds a lock of the C library's or the sanitizer's
// allocator waits for it for ever (a detached thread that reaps a launched
// program may still be ending when the next test forks). The wait ends as
// soon as the process is alone. When other threads are still there after
// AloneLimit, the running test fails, saying how many, and nothing is
// forked: -1, errno EBUSY.
pid_t ForkAlone();

// Runs Body in a forked child (ForkAlone); Body's result is the child's exit
// status (-1 when it died of a signal or none was forked). Body must not use
// gtest assertions; it reports through its result.
int RunInChild(const std::function<int()>& Body);

// In a child of RunInChild: gives the process a mount namespace of its own,
// every mount in it private, so the child may mount without the rest of the
// system seeing it. A tester who is not root, or root refused a mount
// namespace (EPERM), gets a user namespace with it, in which the tester's
// uid and gid are 0: mounting is allowed there, and the files the child
// makes still belong to the tester outside. False where neither is allowed
// (the test then skips), with Why (when given) saying what was refused.
bool EnterPrivateMounts(std::string* Why = nullptr);

// The exit status of a child that cannot do what its test needs here (a
// namespace, a mount, a filter refused): the test skips.
inline constexpr int ChildSkips = 77;

// RunInChild for a test that mounts: the child enters private mounts
// (EnterPrivateMounts) and runs Body. The child's exit status; ChildSkips,
// with Why saying why, when the child could not enter them or Body gave
// SkipChild's result.
int RunWithPrivateMounts(const std::function<int()>& Body, std::string& Why);

// Makes each system call of Calls fail with Errno, without running, in this
// process and every program it starts from now on (a seccomp filter, which
// nothing undoes: call it in a child of RunInChild). ENOSYS plays a kernel
// that has not got the call; EPERM a sandbox whose filter does not list it,
// as older container runtimes answer. Every other call goes on. A call with
// another architecture's numbers (the filter looks at that first) ends the
// process, its number meaning another call there. False where no filter can
// be set, Errno is no errno value (1 to 4095), or a call of Calls still
// answers otherwise than Errno.
bool RefuseCalls(const std::vector<long>& Calls, int Errno = ENOSYS);

// Runs Checks in a forked child (RunInChild), where, unlike a plain
// RunInChild body, they may use gtest assertions: each failure they record
// there is added to the running test with its file, line and text, and a
// child that does not end normally fails it too. Checks may skip (GTEST_SKIP,
// e.g. where RefuseCalls answers false): the answer is then false, with Why
// the skip's text, for the caller to skip with; true otherwise.
bool RunChecksInChild(const std::function<void()>& Checks, std::string& Why);

// RunChecksInChild with each call of Calls failing with Errno in the child
// (RefuseCalls) before Checks run; where no filter can be set the checks
// skip, saying so. Empty Calls: no filter.
bool RunChecksRefusing(const std::vector<long>& Calls, int Errno, const std::function<void()>& Checks,
                       std::string& Why);

// A new file holding "x" at Path, without gtest assertions (for forked
// children, which must not use them); whether it was made.
bool MakeFile(const std::string& Path);

// In Body of RunWithPrivateMounts, after What failed: records What with the
// text of errno as the reason the test skips, and gives ChildSkips for Body
// to return.
int SkipChild(const std::string& What);

// The user id an unprivileged child runs as when the tests run as root.
inline constexpr unsigned UnprivilegedId = 65534;

// RunInChild, the child dropping to UnprivilegedId first when the tests run
// as root (as CI does), so permission checks apply.
int RunUnprivileged(const std::function<int()>& Body);

// Hands the tree at Path to UnprivilegedId when the tests run as root (links
// themselves, never their targets); nothing otherwise.
void GiveToUnprivileged(const std::string& Path);

// UTF-8 bytes as UTF-16 ("" for bytes that are not UTF-8).
std::u16string U16(const std::string& Utf8);
// The whole file's bytes ("" when it cannot be read).
std::string ReadFileText(const std::string& Path);
// Text as the whole content of the file (made with mode 0644); a failure
// fails the running test.
void WriteFileText(const std::string& Path, const std::string& Text = "x");

// A chain of Depth folders, each named by Length letters "d", made below Top
// one at a time and entered: while it lives the process's current folder is
// the deepest, whose Path may be longer than the kernel takes as one path.
// Its end goes back up one folder at a time, removes the chain and returns
// to the folder current before.
class DeepFolder {
 public:
  DeepFolder(const std::string& Top, int Depth, size_t Length);
  ~DeepFolder();
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;
  std::string Path;

 private:
  void Make(const std::string& Top, int Depth);
  int FSaved = -1;  // the folder current before
  int FDepth = 0;   // the folders made and entered
  std::string FPart;
};

// A fixture with a fresh folder Root inside TempHome(), removed afterwards.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Root;
};

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  ~EnvGuard();
  // nullptr unsets.
  void Set(const char* Name, const char* Value);

 private:
  std::map<std::string, std::optional<std::string>> FOld;
};

// Runs Body(I) for I in 0..Count-1, each on its own thread; the threads start
// together (none runs Body before all are up), and all have ended on return.
template <class F>
void OnThreads(int32_t Count, F Body) {
  std::latch Start(Count);
  std::vector<std::thread> Threads;
  for (int32_t I = 0; I < Count; ++I)
    Threads.emplace_back([&, I] {
      Start.arrive_and_wait();
      Body(I);
    });
  for (std::thread& T : Threads) T.join();
}

// Measures the heap: while one lives, Peak() is the most bytes in use at once
// (every thread counted) above the level at its start, Current() the level
// now, Largest() the largest single block. One at a time. Counting needs the allocator of a sanitizer build
// (AddressSanitizer or ThreadSanitizer); elsewhere Available() is false and
// both stay 0.
class AllocationMeter {
 public:
  static bool Available();
  AllocationMeter();
  AllocationMeter(const AllocationMeter&) = delete;
  AllocationMeter& operator=(const AllocationMeter&) = delete;
  int64_t Peak() const;
  int64_t Current() const;
  // The largest single block allocated since the start.
  int64_t Largest() const;
  // Starts measuring again from the level now.
  void Restart();

 private:
  int64_t FBase = 0;
};

}  // namespace kxtest
