// The standard streams: a reader that stops draining holds the program for
// a bounded time over the whole run, a request to quit ends the waiting, a
// reader that keeps reading gets every line whole, and a standard
// descriptor closed at start is held on something that takes no lines.
// Each case runs in a child whose standard output is the pipe under test.
#include "platform/StdOut.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/TestSupport.h"

namespace {

using namespace std::chrono_literals;

// A pipe whose writing end is standard output in the child; the test keeps
// the reading end.
struct StdOutPipe {
  int Read = -1, Write = -1;
  StdOutPipe() {
    int P[2];
    if (pipe2(P, O_CLOEXEC) == 0) {
      Read = P[0];
      Write = P[1];
      fcntl(Write, F_SETPIPE_SZ, 65536);  // the default, whatever limits apply
    }
  }
  ~StdOutPipe() {
    if (Read >= 0) close(Read);
    if (Write >= 0) close(Write);
  }
  // In the child: the pipe becomes standard output, and the streams start
  // as at the start of a run.
  bool Install() const {
    if (dup2(Write, STDOUT_FILENO) != STDOUT_FILENO) return false;
    platform::ResetStdStreams();
    return true;
  }
};

std::string Line(size_t Bytes, char C) { return std::string(Bytes, C); }

// A pipe held open that nobody reads: the first line that does not fit
// waits, and once the time a reader may hold the program is used up no line
// waits any more, so ten lines cost one wait, not ten; each line that was
// not written whole is counted. The same without any wait when the program
// is ending, or when a quit signal (the breaker) is waiting.
TEST(StdStreamsTest, AReaderThatDrainsNothingHoldsTheProgramOnceAndNoLineWaitsAfter) {
  enum TEnd { TimeUsedUp, ProgramEnding, QuitSignal };
  struct TCase {
    const char* Name;
    TEnd End;
  };
  const TCase Cases[] = {{"time used up", TimeUsedUp}, {"program ending", ProgramEnding}, {"quit signal", QuitSignal}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    StdOutPipe P;
    ASSERT_GE(P.Read, 0);
    const int Result = kxtest::RunInChild([&] {
      if (!P.Install()) return 10;
      const int Quit = eventfd(1, EFD_CLOEXEC);  // readable: a quit signal waits
      if (C.End == ProgramEnding) platform::EndStdStreamWaits();
      if (C.End == QuitSignal) platform::SetStdStreamBreaker(Quit);
      const auto Start = std::chrono::steady_clock::now();
      for (int I = 0; I < 10; ++I) platform::WriteStdLine(Line(40000, 'a'));
      const auto Took = std::chrono::steady_clock::now() - Start;
      platform::SetStdStreamBreaker(-1);
      // The first line fits the pipe's 64 KiB; the second fills it in part
      // and waits; none goes whole after it.
      if (platform::StdLinesLost(platform::StdOutStream) != 9) return 11;
      // Ten waits would take 50 s; one, 5 s at most; none, next to nothing.
      const auto Bound = C.End == TimeUsedUp ? 20s : 4s;
      if (Took > Bound) return 12;
      if (C.End == TimeUsedUp && Took < std::chrono::microseconds(platform::MaxStdStreamWaitUs)) return 13;
      return 0;
    });
    EXPECT_NE(Result, 11) << "lines were not counted as lost";
    EXPECT_NE(Result, 12) << "the program was held too long";
    EXPECT_NE(Result, 13) << "the program did not wait for the reader";
    EXPECT_EQ(Result, 0);
  }
}

// A reader that keeps reading, however slowly, gets every line whole and
// in order, from a blocking pipe and from one made non-blocking by whoever
// gave it, and from two threads writing at once.
TEST(StdStreamsTest, AReaderThatKeepsReadingGetsEveryLineWhole) {
  for (const bool NonBlocking : {false, true}) {
    SCOPED_TRACE(NonBlocking ? "non-blocking" : "blocking");
    StdOutPipe P;
    ASSERT_GE(P.Read, 0);
    if (NonBlocking) {
      ASSERT_EQ(fcntl(P.Write, F_SETFL, fcntl(P.Write, F_GETFL) | O_NONBLOCK), 0);
    }
    constexpr int Lines = 20;
    constexpr size_t Bytes = 20000;
    // The writer is forked before the reader thread starts: a fork taken
    // while another thread holds a lock (the allocator's) leaves the child
    // waiting for it for ever.
    const pid_t Writer = kxtest::ForkAlone();
    ASSERT_GE(Writer, 0);
    if (Writer == 0) {
      if (!P.Install()) _exit(10);
      close(P.Write);
      close(P.Read);
      std::thread Other([] {
        for (int I = 0; I < Lines; ++I) platform::WriteStdLine(Line(Bytes, 'b'));
      });
      for (int I = 0; I < Lines; ++I) platform::WriteStdLine(Line(Bytes, 'a'));
      Other.join();
      _exit(platform::StdLinesLost(platform::StdOutStream) == 0 ? 0 : 11);
    }
    close(P.Write);
    P.Write = -1;
    std::string Got;
    std::thread Reader([&] {
      char Buf[4096];
      ssize_t N;
      // Small reads with pauses: the writer waits often, each time briefly.
      while ((N = read(P.Read, Buf, sizeof Buf)) > 0 || (N < 0 && errno == EINTR)) {
        if (N > 0) Got.append(Buf, size_t(N));
        std::this_thread::sleep_for(100us);
      }
    });
    int Status = 0;
    while (waitpid(Writer, &Status, 0) < 0 && errno == EINTR) {
    }
    Reader.join();
    const int Result = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    EXPECT_EQ(Result, 0) << "lines were lost";
    size_t A = 0, B = 0, Pos = 0;
    while (Pos < Got.size()) {
      const size_t End = Got.find('\n', Pos);
      ASSERT_NE(End, std::string::npos) << "a cut line at the end";
      const std::string L = Got.substr(Pos, End - Pos);
      ASSERT_TRUE(L == Line(Bytes, 'a') || L == Line(Bytes, 'b')) << "a line mixed or cut at byte " << Pos;
      ++(L[0] == 'a' ? A : B);
      Pos = End + 1;
    }
    EXPECT_EQ(A, size_t(Lines));
    EXPECT_EQ(B, size_t(Lines));
  }
}

// A reader gone: the line is lost at once (SIGPIPE is ignored), nothing
// waits, and the next line is counted as well.
TEST(StdStreamsTest, AReaderGoneLosesTheLinesWithoutWaiting) {
  StdOutPipe P;
  ASSERT_GE(P.Read, 0);
  close(P.Read);
  P.Read = -1;
  const int Result = kxtest::RunInChild([&] {
    if (!P.Install()) return 10;
    signal(SIGPIPE, SIG_IGN);
    platform::WriteStdLine("one");
    platform::WriteStdLine("two");
    return platform::StdLinesLost(platform::StdOutStream) == 2 ? 0 : 11;
  });
  EXPECT_EQ(Result, 0);
}

// A standard descriptor that is closed is held: on /dev/null where that is
// a character device; on a pipe's reading end, which refuses writes, where
// /dev has no null device or a regular file stands in its place (a sandbox,
// a chroot); and the hold says so when not even a pipe can be had.
TEST(StdStreamsTest, AClosedStandardDescriptorIsHeldOnSomethingThatTakesNoLines) {
  enum TDev { RealNull, NoDev, FileAsNull, NoDescriptors };
  struct TCase {
    const char* Name;
    TDev Dev;
  };
  const TCase Cases[] = {{"/dev/null", RealNull},
                         {"no /dev", NoDev},
                         {"a regular file as /dev/null", FileAsNull},
                         {"no descriptor to spare", NoDescriptors}};
  const std::string Folder = kxtest::MakeTestFolder("held");
  const std::string Stand = Folder + "/null";
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    kxtest::WriteFileText(Stand, "");
    const int Result = kxtest::RunInChild([&] {
      if (C.Dev == NoDev || C.Dev == FileAsNull) {
        if (!kxtest::EnterPrivateMounts()) return kxtest::ChildSkips;
        if (C.Dev == NoDev && mount("none", "/dev", "tmpfs", 0, nullptr) != 0) return 20;
        if (C.Dev == FileAsNull && mount(Stand.c_str(), "/dev/null", nullptr, MS_BIND, nullptr) != 0) return 21;
      }
      close(STDOUT_FILENO);
      if (C.Dev == NoDescriptors) {
        // Only descriptor 0 may be opened: 1 cannot be had.
        const rlimit One{1, 1};
        if (setrlimit(RLIMIT_NOFILE, &One) != 0) return 22;
        return !platform::HoldClosedStandardDescriptors() && fcntl(STDOUT_FILENO, F_GETFD) == -1 ? 0 : 11;
      }
      if (!platform::HoldClosedStandardDescriptors()) return 12;
      struct stat St;
      if (fstat(STDOUT_FILENO, &St) != 0) return 13;
      if (C.Dev == RealNull) return S_ISCHR(St.st_mode) ? 0 : 14;
      if (!S_ISFIFO(St.st_mode)) return 15;
      if (write(STDOUT_FILENO, "x", 1) != -1 || errno != EBADF) return 16;
      platform::ResetStdStreams();
      platform::WriteStdLine("a log line");
      return platform::StdLinesLost(platform::StdOutStream) == 1 ? 0 : 17;
    });
    if (Result == kxtest::ChildSkips) {
      std::printf("skipped \"%s\": no mount namespace can be had here\n", C.Name);
      continue;
    }
    EXPECT_EQ(Result, 0);
    EXPECT_EQ(kxtest::ReadFileText(Stand), "") << "a line landed in the file standing for /dev/null";
  }
}

}  // namespace
