/*
 * Gives the test binaries their shared tools: captured output, assertion guards, heap meters,
 * throwaway folders, and child processes for checks that would change the whole process. The
 * assertion hook and the guards meet in two atomic counters, and the sanitizer hooks feed the
 * counters the heap meters read. The child runners build on one another: ForkAlone waits until a
 * fork is possible, RunInChild turns the child's end into a number, and the runners above it add
 * private mounts, refused system calls or lower rights. Skip reasons and test results come back
 * through shared pages mapped before the fork. MakeTempHome must run before folders are asked for,
 * since their paths start with Home.
 */
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/SysObj.h"
#include "platform/CarbonFiles.h"
#include "platform/StdOut.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KX_HEAP_HOOKS 1
// The sanitizer runtimes' allocator interface (GCC ships no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*MallocHook)(const volatile void*, size_t),
                                              void (*FreeHook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* P);
}
#endif

namespace kxtest {

namespace {
// Number of ExpectAssertions guards alive. A counter rather than a flag, so the end of an inner
// guard leaves an outer one in force.
std::atomic<int> ExpectDepth{0};
// Only ever rises; a guard remembers the value at its start and reports the difference, so nested
// guards each count correctly.
std::atomic<int> AssertionCount{0};
// Empty until MakeTempHome has run; InsideTempHome and RemoveTempHome take empty as "no home" and
// then accept or remove nothing.
std::string Home;
}  // namespace

StdOutCapture::StdOutCapture() { platform::SetStdOutCapture(true); }
StdOutCapture::~StdOutCapture() { platform::SetStdOutCapture(false); }
std::string StdOutCapture::Text() const { return platform::StdOutCaptured(); }

// A newline ends a line rather than separating two, so a final newline adds no empty entry, while
// blank lines within the text are kept: "a\n\nb\n" gives "a", "" and "b". Empty output gives no
// lines.
std::vector<std::string> StdOutCapture::Lines() const {
  std::vector<std::string> L;
  const std::string FText = Text();
  size_t Start = 0;
  while (Start < FText.size()) {
    size_t End = FText.find('\n', Start);
    if (End == std::string::npos) End = FText.size();
    L.push_back(FText.substr(Start, End - Start));
    Start = End + 1;
  }
  return L;
}

ExpectAssertions::ExpectAssertions() : FStart(AssertionCount.load()) { ++ExpectDepth; }
ExpectAssertions::~ExpectAssertions() { --ExpectDepth; }
int ExpectAssertions::Count() const { return AssertionCount.load() - FStart; }

// The assertion hook of the test binaries: prints as the program would, and
// fails the running test unless an ExpectAssertions guard is alive.
void TestAssertProc(std::string_view Message, const char* FileName, int32_t LineNumber,
                    const void* Address) {
  // Counted before SysObjAssert runs, so the assertion is in the count even if that call leaves by
  // an exception.
  ++AssertionCount;
  SysObjAssert(Message, FileName, LineNumber, Address);
  if (ExpectDepth.load() == 0)
    ADD_FAILURE() << "unexpected assertion: " << Message << " at " << FileName << " line:" << LineNumber;
}

// ---- heap measurement ----

namespace {
// Bytes added and taken off since the hooks were installed, not the true heap size: a block older
// than the hooks is subtracted when freed but was never added. Only differences between two
// readings mean anything, which is why a meter keeps a base.
std::atomic<int64_t> HeapInUse{0};
std::atomic<int64_t> HeapPeak{0};
std::atomic<int64_t> HeapLargest{0};

#ifdef KX_HEAP_HOOKS
void OnMalloc(const volatile void*, size_t Size) {
  // fetch_add returns the total before the addition, so Size is added again to get the total this
  // allocation reached. A separate load could already include other threads' changes.
  const int64_t Now = HeapInUse.fetch_add(int64_t(Size)) + int64_t(Size);
  int64_t Peak = HeapPeak.load();
  // A failed exchange reloads Peak with the stored value, so the loop ends either when Now is
  // stored or when another thread has recorded a peak at least as high.
  while (Now > Peak && !HeapPeak.compare_exchange_weak(Peak, Now)) {
  }
  int64_t Largest = HeapLargest.load();
  while (int64_t(Size) > Largest && !HeapLargest.compare_exchange_weak(Largest, int64_t(Size))) {
  }
}
// Runs before the block is released, while its size is still known.
void OnFree(const volatile void* P) { HeapInUse.fetch_sub(int64_t(__sanitizer_get_allocated_size(P))); }
#endif

// The static local makes the installation happen once, on the first call, and keeps its answer for
// later ones. In a build without the hooks the counters stay at zero, so tests should ask
// Available before they rely on measured sizes.
bool InstallHeapHooks() {
#ifdef KX_HEAP_HOOKS
  static const bool Installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  return Installed;
#else
  return false;
#endif
}
}  // namespace

bool AllocationMeter::Available() { return InstallHeapHooks(); }

AllocationMeter::AllocationMeter() {
  InstallHeapHooks();
  Restart();
}

// Starts a new measurement from the present total. With a base of 1000, a rise to 1500 and a fall
// to 1200, Peak gives 500 and Current gives 200. The peak and the largest block are shared by the
// whole process, so restarting one meter also resets what another one reads.
void AllocationMeter::Restart() {
  FBase = HeapInUse.load();
  HeapPeak.store(FBase);
  HeapLargest.store(0);
}

int64_t AllocationMeter::Peak() const { return HeapPeak.load() - FBase; }
// Negative when more bytes were freed since the restart than were allocated, for instance when
// blocks older than the restart are released.
int64_t AllocationMeter::Current() const { return HeapInUse.load() - FBase; }
int64_t AllocationMeter::Largest() const { return HeapLargest.load(); }

const std::string& TempHome() { return Home; }

// Judges the text alone, without looking at the disk. For a home of /tmp/h, "/tmp/h/a/b" passes;
// "/tmp/h" and "/tmp/h/" fail because they name the home itself, "/tmp/hx/a" fails for want of a
// slash after the prefix, and "/tmp/h/a/../b" fails for its ".." part.
bool InsideTempHome(const std::string& Path) {
  if (Home.empty() || Path.size() <= Home.size() + 1 || Path.compare(0, Home.size(), Home) != 0 ||
      Path[Home.size()] != '/')
    return false;
  size_t Start = Home.size() + 1;
  while (Start <= Path.size()) {
    size_t End = Path.find('/', Start);
    if (End == std::string::npos) End = Path.size();
    const std::string_view Part(Path.data() + Start, End - Start);
    if (Part == "." || Part == "..") return false;
    Start = End + 1;
  }
  return true;
}

// Gives an empty folder named after Name and the running test: "t" in test Copy of suite Files
// becomes "t-Files-Copy". A second call with the same name in the same test deletes what the first
// one's folder held. Outside a test the name is used alone.
std::string MakeTestFolder(const std::string& Name) {
  const ::testing::TestInfo* Info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string Leaf = Name;
  if (Info) Leaf += std::string("-") + Info->test_suite_name() + "-" + Info->name();
  std::replace(Leaf.begin(), Leaf.end(), '/', '_');  // parameterised tests' names hold slashes
  const std::string Path = Home + "/" + Leaf;
  std::error_code Ec;
  std::filesystem::remove_all(Path, Ec);
  // Without an error code this overload throws, so a folder that cannot be made stops the test
  // here rather than at its first use.
  std::filesystem::create_directories(Path);
  return Path;
}

namespace {

// Threads a sanitizer's runtime runs beside the program's own:
// ThreadSanitizer starts one once the program has made its first thread,
// and takes its own locks around a fork.
#if defined(__SANITIZE_THREAD__)
constexpr size_t RuntimeThreads = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr size_t RuntimeThreads = 1;
#else
constexpr size_t RuntimeThreads = 0;
#endif
#else
constexpr size_t RuntimeThreads = 0;
#endif

// Linux lists one entry per thread of the process under this directory, the calling thread
// included, so a process on its own counts 1.
size_t ThreadCount() {
  std::error_code Ec;
  size_t N = 0;
  for (auto It = std::filesystem::directory_iterator("/proc/self/task", Ec);
       !Ec && It != std::filesystem::directory_iterator(); It.increment(Ec))
    ++N;
  return N;
}
}  // namespace

// A forked child holds only the calling thread, so a lock held by another thread would stay locked
// in it. Waits up to AloneLimit for the others to end; on a timeout it fails the running test and
// returns -1 with errno EBUSY, so callers must handle -1 as they would a failed fork.
pid_t ForkAlone() {
  size_t Threads = 0;
  if (!WaitFor([&] { return (Threads = ThreadCount()) <= 1 + RuntimeThreads; }, AloneLimit)) {
    ADD_FAILURE() << "no fork: " << Threads - 1 - RuntimeThreads << " other thread(s) still running after "
                  << AloneLimit.count() << " s, and a child forked beside them may wait for ever for a "
                  << "lock one of them holds";
    // Set after the failure is recorded, because building and printing the message may change
    // errno.
    errno = EBUSY;
    return -1;
  }
  return fork();
}

// Returns the child's exit status, 0 to 255, or -1 both when no child was forked and when a signal
// ended it. What Body changes in memory is lost with the child unless it lies in a shared mapping.
int RunInChild(const std::function<int()>& Body) {
  const pid_t Pid = ForkAlone();
  if (Pid < 0) return -1;
  if (Pid == 0) {
    // Stays the status when Body throws; the exception must not travel up into the copy of the
    // test runner that the child holds.
    int Result = 126;
    try {
      Result = Body();
    } catch (...) {
    }
    // Unlike exit, this runs no exit handlers or static destructors and flushes no stdio buffers,
    // which were copied from the parent and would otherwise take effect twice.
    _exit(Result);
  }
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

namespace {

// Where a child of RunWithPrivateMounts records why its test skips: a page
// shared with the parent, which reads it once the child has ended; null
// outside such a child.
char* SkipReason = nullptr;
constexpr size_t SkipReasonSize = 4096;

// Text, then ": " and the text of errno.
std::string WithErrno(const std::string& Text) { return Text + ": " + std::strerror(errno); }

// Writes Text to the file at Path in one write, as the kernel's id maps
// want it; false (errno set) when that fails.
bool WriteAtOnce(const char* Path, const std::string& Text) {
  const int Fd = open(Path, O_WRONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  const bool Ok = write(Fd, Text.data(), Text.size()) == ssize_t(Text.size());
  // close may overwrite errno, and callers put the error of the write into their message.
  const int Err = errno;
  close(Fd);
  errno = Err;
  return Ok;
}

}  // namespace

// Moves the calling process into its own mount namespace, for good, so it belongs in a child. Root
// first tries a mount namespace alone; other users, and root when refused with EPERM, take a user
// namespace along with it. On failure Why, if given, gets the step and its errno text.
bool EnterPrivateMounts(std::string* Why) {
  const auto Refused = [&](const std::string& What) {
    if (Why) *Why = WithErrno(What);
    return false;
  };
  // Read before unshare: inside a new user namespace these calls give the overflow ids until the
  // maps are written.
  const uid_t Uid = geteuid();
  const gid_t Gid = getegid();
  if (Uid != 0 || unshare(CLONE_NEWNS) != 0) {
    // With Uid 0 the unshare in the condition above did run, so errno is its own. EPERM is what
    // root without the right to mount gets, as in many containers, and leads on to the second way.
    if (Uid == 0 && errno != EPERM) return Refused("unshare(CLONE_NEWNS)");
    // A user namespace of our own gives the right to mount in the mount
    // namespace made with it. The tester's ids become 0 there; groups must
    // be denied before an unprivileged process may map its gid (a kernel
    // older than 3.19 has no setgroups file, and no such rule).
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return Refused(std::string(Uid == 0 ? "unshare(CLONE_NEWNS) refused, then " : "not root, and ") +
                     "unshare(CLONE_NEWUSER | CLONE_NEWNS) (are unprivileged user namespaces allowed? "
                     "see user.max_user_namespaces, kernel.unprivileged_userns_clone, "
                     "kernel.apparmor_restrict_unprivileged_userns)");
    if (!WriteAtOnce("/proc/self/setgroups", "deny") && errno != ENOENT)
      return Refused("writing /proc/self/setgroups");
    // The fields are the first id inside, the first id outside and the length: "0 1000 1" makes
    // user 1000 appear as 0 and maps no other id.
    if (!WriteAtOnce("/proc/self/uid_map", "0 " + std::to_string(Uid) + " 1\n"))
      return Refused(Uid == 0 ? "writing /proc/self/uid_map (mapping uid 0 needs CAP_SETFCAP)"
                              : "writing /proc/self/uid_map");
    if (!WriteAtOnce("/proc/self/gid_map", "0 " + std::to_string(Gid) + " 1\n"))
      return Refused("writing /proc/self/gid_map");
  }
  // The new namespace starts with copies of the mounts, which may still share their events with
  // the originals. Without this step a mount made by a test could show up outside.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return Refused("making every mount private");
  return true;
}

// Fails if the name exists already, because of O_EXCL. The one byte written makes success mean
// that data can be stored there, not just that an entry could be made.
bool MakeFile(const std::string& Path) {
  const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  const bool Ok = Fd >= 0 && write(Fd, "x", 1) == 1;
  if (Fd >= 0) close(Fd);
  return Ok;
}

// Call it right after the failing call, while errno is still that call's, and return its result
// from the Body given to RunWithPrivateMounts, which then reads the reason from the page.
int SkipChild(const std::string& What) {
  const std::string Text = WithErrno(What);
  if (SkipReason) std::snprintf(SkipReason, SkipReasonSize, "%s", Text.c_str());
  return ChildSkips;
}

#if defined(__x86_64__)
// System call numbers differ between architectures, so the filter must know which one it was built
// for. Where none of these branches applies the macro stays undefined and RefuseCalls answers
// ENOTSUP.
#define KX_TEST_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define KX_TEST_AUDIT_ARCH AUDIT_ARCH_AARCH64
#elif defined(__i386__)
#define KX_TEST_AUDIT_ARCH AUDIT_ARCH_I386
#elif defined(__riscv) && __riscv_xlen == 64
#define KX_TEST_AUDIT_ARCH AUDIT_ARCH_RISCV64
#endif

// Makes the given system calls fail with Errno in this process and its later children. A filter
// cannot be taken off again, so call it in a child. False, with errno set by the failed step or
// the probe, means the refusal could not be set up or confirmed.
bool RefuseCalls(const std::vector<long>& Calls, int Errno) {
#ifndef KX_TEST_AUDIT_ARCH
  (void)Calls;
  (void)Errno;
  errno = ENOTSUP;
  return false;
#else
  // The filter's answer carries the errno in its low bits, which the kernel
  // caps at 4095; 0 would make the call seem to succeed without running.
  if (Errno < 1 || Errno > 4095) {
    errno = EINVAL;
    return false;
  }
  // The first load fetches the architecture; a match jumps over the kill, anything else falls into
  // it. Only then is the call number loaded, which the pairs added below compare against.
  std::vector<sock_filter> Program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, KX_TEST_AUDIT_ARCH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (const long Call : Calls) {
    // On a match the jump is 0 and the next instruction returns the error; otherwise it skips that
    // one instruction and reaches the next pair. Two calls thus give 4 + 2 * 2 + 1 = 9
    // instructions, the last of which allows what matched nothing.
    Program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(Call), 0, 1));
    Program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | uint32_t(Errno)));
  }
  Program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog Filter{uint16_t(Program.size()), Program.data()};
  // The order matters: the kernel takes a filter from a process without CAP_SYS_ADMIN only once
  // no_new_privs is set.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &Filter) != 0)
    return false;
  // Each refused call, made with arguments it would refuse anyway, must now
  // answer Errno and nothing else.
  for (const long Call : Calls)
    if (syscall(Call, -1, nullptr, nullptr, nullptr, 0) != -1 || errno != Errno) return false;
  return true;
#endif
}

namespace {

// What a child of RunChecksInChild leaves for its parent, in a page shared
// with it: the byte count of the parts that follow, whether parts were left
// out for want of room, then each part the checks recorded as a PartHead,
// its file name and its text.
struct RecordHead {
  uint64_t Bytes;
  bool LeftOut;
};
// Records follow each other without padding, so a head may lie at an unaligned address; both sides
// therefore copy it with memcpy instead of pointing into the page.
struct PartHead {
  int32_t Type;  // testing::TestPartResult::Type
  int32_t Line;
  uint32_t FileBytes, TextBytes;
};
constexpr size_t CheckRecordSize = size_t(1) << 20;

// In the child: the parts of Result from First on into Record.
void KeepParts(const ::testing::TestResult& Result, int First, char* Record) {
  RecordHead Head{0, false};
  char* At = Record + sizeof Head;
  const char* const End = Record + CheckRecordSize;
  for (int I = First; I < Result.total_part_count(); ++I) {
    const ::testing::TestPartResult& Part = Result.GetTestPartResult(I);
    const std::string File = Part.file_name() ? Part.file_name() : "";
    const std::string Text = Part.message();
    const PartHead P{int32_t(Part.type()), int32_t(Part.line_number()), uint32_t(File.size()),
                     uint32_t(Text.size())};
    // A part takes the 16 bytes of its head plus both strings, without terminators: 20 bytes of
    // file name and 100 of text need 136. The first part that does not fit ends the copying, so
    // what is kept is an unbroken run from the start.
    if (size_t(End - At) < sizeof P + File.size() + Text.size()) {
      Head.LeftOut = true;
      break;
    }
    std::memcpy(At, &P, sizeof P);
    std::memcpy(At + sizeof P, File.data(), File.size());
    std::memcpy(At + sizeof P + File.size(), Text.data(), Text.size());
    At += sizeof P + File.size() + Text.size();
  }
  Head.Bytes = uint64_t(At - Record - sizeof Head);
  // Written last, when the size is known. A child that dies earlier leaves the empty head the
  // parent put there, and the parent then reads no half-written parts.
  std::memcpy(Record, &Head, sizeof Head);
}

}  // namespace

// Runs Checks in a child and records their failures again in the parent's running test. The result
// says only whether the checks skipped: false means skipped, with the reasons in Why, while true
// may still come with failures. Needs a running test, whose result object the child reads.
bool RunChecksInChild(const std::function<void()>& Checks, std::string& Why) {
  Why.clear();
  void* Page = mmap(nullptr, CheckRecordSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (Page == MAP_FAILED) {
    ADD_FAILURE() << WithErrno("no page to share with the child of the checks");
    return true;
  }
  char* const Record = static_cast<char*>(Page);
  const RecordHead Empty{0, false};
  std::memcpy(Record, &Empty, sizeof Empty);
  const int Status = RunInChild([&] {
    ::testing::UnitTest& Tests = *::testing::UnitTest::GetInstance();
    // The parent prints each part as it adds it; printed here too, each
    // would show twice.
    delete Tests.listeners().Release(Tests.listeners().default_result_printer());
    const ::testing::TestResult& Result = *Tests.current_test_info()->result();
    // The child inherits the parts recorded before the fork, and the parent still has them;
    // starting here keeps them from being reported twice.
    const int First = Result.total_part_count();
    try {
      Checks();
    } catch (const std::exception& E) {
      ADD_FAILURE() << "exception left the checks: " << E.what();
    } catch (...) {
      ADD_FAILURE() << "exception left the checks";
    }
    KeepParts(Result, First, Record);
    // Failed checks travel in the record, not in the status, so a status other than 0 means that
    // the child itself ended wrongly.
    return 0;
  });
  if (Status != 0)
    ADD_FAILURE() << "the child running the checks "
                  << (Status < 0 ? std::string("died of a signal, or none was forked")
                                 : "ended with status " + std::to_string(Status));
  RecordHead Head;
  std::memcpy(&Head, Record, sizeof Head);
  bool Skipped = false;
  const char* At = Record + sizeof Head;
  // The count is held to the room in the page, so a damaged head cannot lead the reading past the
  // mapping.
  const char* const End = At + std::min<uint64_t>(Head.Bytes, CheckRecordSize - sizeof Head);
  while (size_t(End - At) >= sizeof(PartHead)) {
    PartHead P;
    std::memcpy(&P, At, sizeof P);
    // The loop condition makes the subtraction safe, and the sum is taken in 64 bits, since two
    // 32-bit lengths could overflow. A part that claims more than is left ends the reading.
    if (size_t(End - At) - sizeof P < uint64_t(P.FileBytes) + P.TextBytes) break;
    const std::string File(At + sizeof P, P.FileBytes);
    const std::string Text(At + sizeof P + P.FileBytes, P.TextBytes);
    At += sizeof P + P.FileBytes + P.TextBytes;
    const char* const FileName = File.empty() ? nullptr : File.c_str();
    switch (::testing::TestPartResult::Type(P.Type)) {
      case ::testing::TestPartResult::kSkip:
        Skipped = true;
        Why += (Why.empty() ? "" : "; ") + Text;
        break;
      case ::testing::TestPartResult::kNonFatalFailure:
        ADD_FAILURE_AT(FileName, P.Line) << Text;
        break;
      case ::testing::TestPartResult::kFatalFailure:
        // GTEST_FAIL_AT contains a return. Inside the lambda it leaves only the lambda, so the
        // remaining parts are still read and the page is unmapped.
        [&] { GTEST_FAIL_AT(FileName, P.Line) << Text; }();
        break;
      case ::testing::TestPartResult::kSuccess:
        break;
    }
  }
  if (Head.LeftOut) ADD_FAILURE() << "the child's checks recorded more than its record could hold";
  munmap(Page, CheckRecordSize);
  return !Skipped;
}

// The filter is installed in the child, so the parent and later tests keep their calls. An empty
// list runs the checks without a filter; a filter that cannot be set up counts as a skip, and
// false comes back with the reason.
bool RunChecksRefusing(const std::vector<long>& Calls, int Errno, const std::function<void()>& Checks,
                       std::string& Why) {
  return RunChecksInChild(
      [&] {
        if (!Calls.empty() && !RefuseCalls(Calls, Errno)) {
          // Saved first, because making the skip message may change errno. GTEST_SKIP then returns
          // from the lambda, so Checks does not run without its filter.
          const int Err = errno;
          GTEST_SKIP() << "no seccomp filter can refuse the calls here: " << std::strerror(Err);
        }
        Checks();
      },
      Why);
}

// Returns what Body returned, ChildSkips with a reason in Why when the test cannot run here, or -1
// as RunInChild does. Why is left empty for results other than ChildSkips.
int RunWithPrivateMounts(const std::function<int()>& Body, std::string& Why) {
  void* Page = mmap(nullptr, SkipReasonSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (Page == MAP_FAILED) {
    Why = WithErrno("no page to share with the child");
    return ChildSkips;
  }
  // Set before the fork, so the child inherits both the pointer and the shared page it leads to.
  SkipReason = static_cast<char*>(Page);
  SkipReason[0] = 0;
  const int Result = RunInChild([&] {
    std::string Refused;
    if (!EnterPrivateMounts(&Refused)) {
      std::snprintf(SkipReason, SkipReasonSize, "%s", Refused.c_str());
      return ChildSkips;
    }
    return Body();
  });
  Why.clear();
  if (Result == ChildSkips)
    Why = SkipReason[0] ? std::string("cannot run here: ") + SkipReason : "the child skipped without a reason";
  munmap(Page, SkipReasonSize);
  // The page is gone by now; null keeps a later SkipChild outside such a child from writing to it.
  SkipReason = nullptr;
  return Result;
}

// When the tester is not root, Body simply runs in a child with the tester's own ids. Status 125
// means the rights could not be dropped, apart from the 126 RunInChild gives for an exception.
int RunUnprivileged(const std::function<int()>& Body) {
  return RunInChild([&] {
    // Groups go first and the user id last: once setuid has given up root, the other two calls
    // would be refused.
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(UnprivilegedId) != 0 || setuid(UnprivilegedId) != 0))
      return 125;
    return Body();
  });
}

// Does nothing unless root, matching RunUnprivileged, which changes ids only then. lchown and
// symlink_status act on a link itself, and the walk does not enter linked folders, so files
// outside the tree keep their owner. The first failure ends the work silently.
void GiveToUnprivileged(const std::string& Path) {
  if (geteuid() != 0) return;
  namespace fs = std::filesystem;
  std::error_code Ec;
  if (lchown(Path.c_str(), UnprivilegedId, UnprivilegedId) != 0) return;
  if (!fs::is_directory(fs::symlink_status(Path, Ec))) return;
  for (auto It = fs::recursive_directory_iterator(Path, Ec); !Ec && It != fs::recursive_directory_iterator();
       It.increment(Ec))
    if (lchown(It->path().c_str(), UnprivilegedId, UnprivilegedId) != 0) return;
}

// Builds a chain of Depth folders below Top and leaves the process in the deepest one. Each step
// uses a short relative name, so the full path may pass the kernel's limit of 4096: 30 folders of
// 200 letters add 30 * 201 = 6030 characters. The work is in Make because the ASSERT macros return
// and cannot stand in a constructor.
DeepFolder::DeepFolder(const std::string& Top, int Depth, size_t Length) : Path(Top), FPart(Length, 'd') {
  Make(Top, Depth);
}

void DeepFolder::Make(const std::string& Top, int Depth) {
  // Keeps a handle on the current folder, for the way back. O_PATH needs no read permission on it.
  FSaved = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(FSaved, 0);
  ASSERT_EQ(chdir(Top.c_str()), 0) << Top;
  for (; FDepth < Depth; ++FDepth) {
    ASSERT_EQ(mkdir(FPart.c_str(), 0755), 0);
    ASSERT_EQ(chdir(FPart.c_str()), 0);
    Path += "/" + FPart;
  }
}

DeepFolder::~DeepFolder() {
  if (FSaved < 0) return;
  // Climbs as many levels as were entered, which ends in Top; only from there does the relative
  // name FPart lead to the chain that is removed.
  for (int I = 0; I < FDepth; ++I)
    if (chdir("..") != 0) ADD_FAILURE() << "cannot go back up the chain";
  std::error_code Ec;
  if (FDepth > 0) std::filesystem::remove_all(FPart, Ec);
  if (fchdir(FSaved) != 0) ADD_FAILURE() << "cannot return to the folder current before";
  close(FSaved);
}

std::u16string U16(const std::string& Utf8) {
  std::u16string R;
  platform::FileNameToUTF16(Utf8, R);
  return R;
}

// A file that cannot be opened gives empty text, so a missing file and an empty one look alike to
// the caller.
std::string ReadFileText(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// A failed ASSERT leaves only this function: the test is marked as failed, but its caller goes on.
void WriteFileText(const std::string& Path, const std::string& Text) {
  const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(Fd, 0) << Path;
  EXPECT_EQ(write(Fd, Text.data(), Text.size()), ssize_t(Text.size())) << Path;
  close(Fd);
}

void TempFolderTest::SetUp() { Root = MakeTestFolder("t"); }

void TempFolderTest::TearDown() {
  std::error_code Ec;
  std::filesystem::remove_all(Root, Ec);
}

EnvGuard::~EnvGuard() {
  for (auto& [Name, Old] : FOld) {
    if (Old)
      setenv(Name.c_str(), Old->c_str(), 1);
    else
      unsetenv(Name.c_str());
  }
}

// Only the first Set of a name saves the old value, so the guard restores what held before it:
// with X at "1", setting "2" and then null still ends with "1". A variable that did not exist is
// saved as nullopt and removed again.
void EnvGuard::Set(const char* Name, const char* Value) {
  if (!FOld.count(Name)) {
    const char* V = std::getenv(Name);
    FOld[Name] = V ? std::optional<std::string>(V) : std::nullopt;
  }
  if (Value)
    setenv(Name, Value, 1);
  else
    unsetenv(Name);
}

// Aborts when the folder cannot be made, as tests would otherwise run against the tester's real
// home. The base is taken from the temporary folder in force before TMPDIR is pointed into the new
// home.
void MakeTempHome() {
  std::string Pattern = (std::filesystem::temp_directory_path() / "kxtest-XXXXXX").string();
  if (!mkdtemp(Pattern.data())) std::abort();
  Home = Pattern;
  // Traversable by others, so an unprivileged child can reach folders given to it.
  chmod(Home.c_str(), 0711);
  setenv("HOME", Home.c_str(), 1);
  const std::string Tmp = Home + "/tmp";
  if (mkdir(Tmp.c_str(), 0700) != 0) std::abort();
  setenv("TMPDIR", Tmp.c_str(), 1);
  // With these unset, programs that follow the XDG rules fall back to folders below HOME, which is
  // now the temporary one.
  for (const char* Var : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) unsetenv(Var);
}

void RemoveTempHome() {
  std::error_code Ec;
  if (!Home.empty()) std::filesystem::remove_all(Home, Ec);
}

}  // namespace kxtest
