// The standard streams: a reader that takes something keeps the writer
// waiting and gets every line whole, however slowly it reads; a stream that
// takes nothing holds the program for one stall at most, on every kind of
// stream, and a request to quit ends the waiting at once, in any thread; a
// cut line never runs into the next; a standard descriptor closed at start
// is held on something that takes no lines. Each case runs in a child whose
// standard output or error is the stream under test.
#include "platform/StdOut.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "tests/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A pipe whose writing end is standard output (or error) in the child; the
// test keeps the reading end.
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
  // In the child: the pipe becomes the stream, and the streams start as at
  // the start of a run.
  bool Install(platform::StdStream Stream = platform::StdOutStream) const {
    if (dup2(Write, Stream) != Stream) return false;
    platform::ResetStdStreams();
    return true;
  }
};

// A number the child sets and the test reads once it has ended.
struct SharedNumber {
  std::atomic<int64_t>* Value = static_cast<std::atomic<int64_t>*>(
      mmap(nullptr, sizeof(std::atomic<int64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  SharedNumber() {
    if (Value != MAP_FAILED) new (Value) std::atomic<int64_t>(-1);
  }
  ~SharedNumber() {
    if (Value != MAP_FAILED) munmap(Value, sizeof *Value);
  }
};

int64_t MsSince(Clock::time_point Start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Start).count();
}

std::string Line(size_t Bytes, char C) { return std::string(Bytes, C); }

// Line Number of a writer: its letter, the number in six digits, then its
// letter again up to Bytes.
std::string NumberedLine(char Letter, int Number, size_t Bytes) {
  char Head[16];
  std::snprintf(Head, sizeof Head, "%c%06d", Letter, Number);
  std::string L(Head);
  L.resize(Bytes, Letter);
  return L;
}

void WriteTo(platform::StdStream Stream, std::string_view L) {
  if (Stream == platform::StdOutStream)
    platform::WriteStdLine(L);
  else
    platform::WriteStdErrLine(L);
}

// The exit status of a child, waiting for it at most Limit; a child still
// running then is killed and -2 is answered.
int WaitForChild(pid_t Pid, std::chrono::seconds Limit = 60s) {
  int Status = 0;
  pid_t Got = 0;
  if (!kxtest::WaitFor([&] { return (Got = waitpid(Pid, &Status, WNOHANG)) != 0 && !(Got < 0 && errno == EINTR); },
                       Limit)) {
    kill(Pid, SIGKILL);
    waitpid(Pid, &Status, 0);
    return -2;
  }
  return Got == Pid && WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// A pipe held open that nobody reads: the first line that does not fit
// waits, and once the stream has taken nothing for the longest stall no
// line waits any more, so ten lines cost one wait, not ten; each line that
// was not written whole is counted. The same without any wait when the
// program is ending, or when a quit signal (the breaker) is waiting.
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
      const auto Start = Clock::now();
      for (int I = 0; I < 10; ++I) platform::WriteStdLine(Line(40000, 'a'));
      const auto Took = Clock::now() - Start;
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

// A pseudo-terminal: the master, which the test holds and never reads, and
// the slave, which the child writes.
struct Terminal {
  int Master = -1, Slave = -1;
  Terminal() { kxtest::OpenPseudoTerminal(Master, Slave); }
  ~Terminal() {
    if (Slave >= 0) close(Slave);
    if (Master >= 0) close(Master);
  }
};

// No write sleeps past the longest stall on a stream nobody reads, of any
// kind: a pipe (also where the kernel has no pwritev2), a FIFO, a socket, a
// terminal in cooked and in raw mode, a terminal stopped as by Ctrl-S. A
// child writing 200 lines of 3,000 bytes to standard output or error ends
// soon after one stall, the lines that did not go counted, the first one
// whole where the test can read it. The children run side by side.
TEST(StdStreamsTest, NoWriteSleepsOnAStreamNobodyReads) {
  enum TKind { Pipe, OldKernelPipe, Fifo, Socket, Cooked, Raw, Stopped };
  struct TCase {
    const char* Name;
    TKind Kind;
  };
  const TCase Kinds[] = {{"pipe", Pipe},
                         {"pipe, no pwritev2", OldKernelPipe},
                         {"FIFO", Fifo},
                         {"socket", Socket},
                         {"cooked terminal", Cooked},
                         {"raw terminal", Raw},
                         {"stopped terminal", Stopped}};
  const std::string Folder = kxtest::MakeTestFolder("unread");
  struct TChild {
    std::string Name;
    pid_t Pid = -1;
    int Kept = -1;  // the test's end, held open and never read
    Terminal Term;
    SharedNumber TookMs;
  };
  std::vector<std::unique_ptr<TChild>> Children;
  for (const TCase& K : Kinds) {
    for (const platform::StdStream Stream : {platform::StdOutStream, platform::StdErrStream}) {
      auto& C = *Children.emplace_back(std::make_unique<TChild>());
      C.Name = std::string(K.Name) + (Stream == platform::StdOutStream ? ", standard output" : ", standard error");
      int Given = -1;  // the child's end
      if (K.Kind == Pipe || K.Kind == OldKernelPipe) {
        int P[2];
        ASSERT_EQ(pipe2(P, O_CLOEXEC), 0);
        C.Kept = P[0];
        Given = P[1];
      } else if (K.Kind == Fifo) {
        const std::string Path = Folder + "/fifo" + std::to_string(Children.size());
        ASSERT_EQ(mkfifo(Path.c_str(), 0600), 0);
        C.Kept = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        Given = open(Path.c_str(), O_WRONLY | O_CLOEXEC);
      } else if (K.Kind == Socket) {
        int S[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, S), 0);
        C.Kept = S[0];
        Given = S[1];
      } else {
        ASSERT_GE(C.Term.Slave, 0) << "no pseudo-terminal";
        Given = C.Term.Slave;
        termios T;
        ASSERT_EQ(tcgetattr(Given, &T), 0);
        if (K.Kind == Raw) cfmakeraw(&T);
        ASSERT_EQ(tcsetattr(Given, TCSANOW, &T), 0);
      }
      ASSERT_GE(Given, 0);
      C.Pid = kxtest::ForkAlone();
      ASSERT_GE(C.Pid, 0);
      if (C.Pid == 0) {
        if (dup2(Given, Stream) != Stream) _exit(10);
        if (K.Kind == OldKernelPipe && !kxtest::RefuseCalls({SYS_pwritev2})) _exit(kxtest::ChildSkips);
        signal(SIGPIPE, SIG_IGN);
        // As Ctrl-S does: output stops until it is started again.
        if (K.Kind == Stopped && tcflow(Stream, TCOOFF) != 0) _exit(11);
        platform::ResetStdStreams();
        const auto Start = Clock::now();
        for (int I = 0; I < 200; ++I) WriteTo(Stream, Line(3000, 'a'));
        C.TookMs.Value->store(MsSince(Start));
        _exit(platform::StdLinesLost(Stream) > 0 ? 0 : 12);
      }
      if (K.Kind != Cooked && K.Kind != Raw && K.Kind != Stopped) close(Given);
    }
  }
  kxtest::SkippedCases Skipped;
  for (auto& C : Children) {
    SCOPED_TRACE(C->Name);
    const int Result = WaitForChild(C->Pid);
    if (Result == kxtest::ChildSkips) {
      Skipped.Add(C->Name, "no seccomp filter can be set here");
      continue;
    }
    EXPECT_NE(Result, -2) << "still writing after a minute";
    EXPECT_NE(Result, 12) << "the stream took every line: nothing was tested";
    EXPECT_EQ(Result, 0);
    // One stall of 5 s, and next to nothing for the lines after it.
    EXPECT_LT(C->TookMs.Value->load(), 10000) << "the writer was held past one stall";
    RecordProperty(C->Name + ", ms", std::to_string(C->TookMs.Value->load()));
    if (C->Kept >= 0) {
      EXPECT_TRUE(kxtest::ReadWithoutWaiting(C->Kept, 3001) == Line(3000, 'a') + "\n") << "the first line";
    }
  }
  for (auto& C : Children)
    if (C->Kept >= 0) close(C->Kept);
  if (Skipped.Any()) GTEST_SKIP() << Skipped;
}

// How a test reader takes what the child writes.
struct TPace {
  const char* Name;
  size_t ReadBytes;
  std::chrono::microseconds Pause;
};

// A reader that keeps reading, however slowly and with pauses that add up
// past the longest stall, gets every line whole and in order, on standard
// output and on standard error, from a blocking pipe and from one made
// non-blocking by whoever gave it, with two threads writing at once. The
// writers are forked before any reader thread starts: a fork taken while
// another thread holds a lock (the allocator's) leaves the child waiting
// for it for ever.
TEST(StdStreamsTest, AReaderThatKeepsReadingGetsEveryLineWhole) {
  const TPace Small{"4 KiB every 0.1 ms", 4096, 100us}, Steady{"4 KiB every 20 ms", 4096, 20ms},
      Pausing{"64 KiB every 2 s", 65536, 2s};
  struct TCase {
    const TPace& Pace;
    platform::StdStream Stream;
    bool NonBlocking;
    int Threads, Lines;
    size_t Bytes;
  };
  const TCase Cases[] = {
      {Small, platform::StdOutStream, false, 2, 20, 20000},
      {Small, platform::StdOutStream, true, 2, 20, 20000},
      {Steady, platform::StdOutStream, false, 1, 400, 4000},
      {Steady, platform::StdErrStream, false, 1, 400, 4000},
      {Pausing, platform::StdOutStream, false, 1, 100, 4000},
      {Pausing, platform::StdErrStream, true, 1, 100, 4000},
  };
  struct TRun {
    StdOutPipe P;
    pid_t Writer = -1;
    std::string Got;
  };
  std::vector<std::unique_ptr<TRun>> Runs;
  for (const TCase& C : Cases) {
    auto& R = *Runs.emplace_back(std::make_unique<TRun>());
    ASSERT_GE(R.P.Read, 0);
    if (C.NonBlocking) {
      ASSERT_EQ(fcntl(R.P.Write, F_SETFL, fcntl(R.P.Write, F_GETFL) | O_NONBLOCK), 0);
    }
    R.Writer = kxtest::ForkAlone();
    ASSERT_GE(R.Writer, 0);
    if (R.Writer == 0) {
      if (!R.P.Install(C.Stream)) _exit(10);
      std::vector<std::thread> Others;
      for (int T = 1; T < C.Threads; ++T)
        Others.emplace_back([&C, T] {
          for (int I = 0; I < C.Lines; ++I) WriteTo(C.Stream, NumberedLine(char('a' + T), I, C.Bytes));
        });
      for (int I = 0; I < C.Lines; ++I) WriteTo(C.Stream, NumberedLine('a', I, C.Bytes));
      for (std::thread& T : Others) T.join();
      _exit(platform::StdLinesLost(C.Stream) == 0 ? 0 : 11);
    }
    close(R.P.Write);
    R.P.Write = -1;
  }
  std::vector<std::thread> Readers;
  for (size_t I = 0; I < Runs.size(); ++I)
    Readers.emplace_back([&R = *Runs[I], &Pace = Cases[I].Pace] {
      std::vector<char> Buf(Pace.ReadBytes);
      ssize_t N;
      while ((N = read(R.P.Read, Buf.data(), Buf.size())) > 0 || (N < 0 && errno == EINTR)) {
        if (N > 0) R.Got.append(Buf.data(), size_t(N));
        std::this_thread::sleep_for(Pace.Pause);
      }
    });
  std::vector<int> Results;
  for (auto& R : Runs) Results.push_back(WaitForChild(R->Writer));
  for (std::thread& T : Readers) T.join();
  for (size_t I = 0; I < Runs.size(); ++I) {
    const TCase& C = Cases[I];
    const std::string& Got = Runs[I]->Got;
    SCOPED_TRACE(std::string(C.Pace.Name) + (C.Stream == platform::StdOutStream ? ", output" : ", error") +
                 (C.NonBlocking ? ", non-blocking" : ""));
    EXPECT_EQ(Results[I], 0) << "lines were lost";
    std::vector<int> Next(size_t(C.Threads), 0);
    size_t Pos = 0;
    while (Pos < Got.size()) {
      const size_t End = Got.find('\n', Pos);
      ASSERT_NE(End, std::string::npos) << "a cut line at the end";
      const int T = Got[Pos] - 'a';
      ASSERT_TRUE(T >= 0 && T < C.Threads) << "a line from nowhere at byte " << Pos;
      ASSERT_EQ(Got.substr(Pos, End - Pos), NumberedLine(char('a' + T), Next[size_t(T)], C.Bytes))
          << "a line mixed, cut or out of order at byte " << Pos;
      ++Next[size_t(T)];
      Pos = End + 1;
    }
    for (const int N : Next) EXPECT_EQ(N, C.Lines);
  }
}

// A line cut part way (the waits over, the pipe full) is ended before the
// next line goes, so that line starts a line of its own: whether the
// reader drained before the next line, or only after a line that could
// not go at all. Each cut or missing line is counted.
TEST(StdStreamsTest, ACutLineNeverRunsIntoTheNext) {
  for (const bool LineBetween : {false, true}) {
    SCOPED_TRACE(LineBetween ? "a line lost between" : "drained at once");
    StdOutPipe P;
    ASSERT_GE(P.Read, 0);
    int Ready[2], Go[2];
    ASSERT_EQ(pipe2(Ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(Go, O_CLOEXEC), 0);
    const pid_t Writer = kxtest::ForkAlone();
    ASSERT_GE(Writer, 0);
    if (Writer == 0) {
      if (!P.Install()) _exit(10);
      platform::EndStdStreamWaits();  // a line goes as far as the pipe takes it at once
      platform::WriteStdLine(Line(100000, 'a'));
      if (LineBetween) platform::WriteStdLine("second");
      char C = 'r';
      if (write(Ready[1], &C, 1) != 1 || read(Go[0], &C, 1) != 1) _exit(11);
      platform::WriteStdLine("third");
      _exit(int(platform::StdLinesLost(platform::StdOutStream)));
    }
    close(P.Write);
    P.Write = -1;
    close(Ready[1]);
    close(Go[0]);
    char C;
    ASSERT_EQ(read(Ready[0], &C, 1), 1);
    // What the pipe holds now, then the rest once the child has gone on.
    std::string Got;
    char Buf[65536];
    int Held = 0;
    ASSERT_EQ(ioctl(P.Read, FIONREAD, &Held), 0);
    while (Got.size() < size_t(Held)) {
      const ssize_t N = read(P.Read, Buf, std::min(sizeof Buf, size_t(Held) - Got.size()));
      ASSERT_GT(N, 0);
      Got.append(Buf, size_t(N));
    }
    ASSERT_EQ(write(Go[1], "g", 1), 1);
    ssize_t N;
    while ((N = read(P.Read, Buf, sizeof Buf)) > 0) Got.append(Buf, size_t(N));
    close(Ready[0]);
    close(Go[1]);
    EXPECT_EQ(WaitForChild(Writer), LineBetween ? 2 : 1) << "the lines counted as lost";
    ASSERT_GT(Held, 0);
    ASSERT_LT(size_t(Held), 100000u);
    // Compared in parts, so that a failure does not print 64 KiB.
    EXPECT_EQ(Got.find_first_not_of('a'), size_t(Held)) << "the cut part";
    EXPECT_EQ(Got.substr(std::min(Got.size(), size_t(Held))), "\nthird\n") << "after the cut part";
  }
}

// A wait under way in another thread ends at once when the program is
// ending (EndStdStreamWaits) or a quit signal comes (the breaker becomes
// readable), not when the stall runs out.
TEST(StdStreamsTest, TheEndOfTheWaitsEndsAWaitUnderWayInAnyThread) {
  for (const bool QuitSignal : {false, true}) {
    SCOPED_TRACE(QuitSignal ? "quit signal" : "program ending");
    StdOutPipe P;
    ASSERT_GE(P.Read, 0);
    SharedNumber EndedAfterMs;
    const int Result = kxtest::RunInChild([&] {
      if (!P.Install()) return 10;
      const int Quit = eventfd(0, EFD_CLOEXEC);
      if (QuitSignal) platform::SetStdStreamBreaker(Quit);
      std::atomic<bool> Written{false};
      std::thread Writer([&] {
        platform::WriteStdLine(Line(200000, 'a'));
        Written = true;
      });
      // The writer waits once the pipe is full and a little while has gone.
      int Held = 0;
      if (!kxtest::WaitFor([&] { return ioctl(P.Read, FIONREAD, &Held) == 0 && Held == 65536; }, 10s)) return 11;
      std::this_thread::sleep_for(200ms);
      if (Written) return 12;
      const auto Start = Clock::now();
      if (QuitSignal) {
        const uint64_t One = 1;
        if (write(Quit, &One, sizeof One) != sizeof One) return 13;
      } else {
        platform::EndStdStreamWaits();
      }
      Writer.join();
      EndedAfterMs.Value->store(MsSince(Start));
      platform::SetStdStreamBreaker(-1);
      return platform::StdLinesLost(platform::StdOutStream) == 1 ? 0 : 14;
    });
    EXPECT_NE(Result, 11) << "the pipe never filled";
    EXPECT_NE(Result, 12) << "the line went whole into a full pipe";
    EXPECT_EQ(Result, 0);
    // The wait polls in tenths of a second; the stall had nearly 5 s left.
    EXPECT_LT(EndedAfterMs.Value->load(), 2000) << "the wait went on after the end of the waits";
    RecordProperty(std::string(QuitSignal ? "quit signal" : "program ending") + ", ms",
                   std::to_string(EndedAfterMs.Value->load()));
  }
}

// Another file put at standard output later (dup2, as a program that
// sends its output elsewhere does) gets the lines from the next one on,
// whatever was there before: a pipe, a terminal, a socket, a descriptor
// held on a pipe's reading end.
TEST(StdStreamsTest, AFilePutAtStandardOutputLaterGetsTheNextLines) {
  enum TBefore { FromPipe, FromTerminal, FromSocket, FromHeld };
  struct TCase {
    const char* Name;
    TBefore Before;
  };
  const TCase Cases[] = {
      {"pipe", FromPipe}, {"terminal", FromTerminal}, {"socket", FromSocket}, {"held", FromHeld}};
  const std::string Folder = kxtest::MakeTestFolder("moved");
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string After = Folder + "/" + C.Name;
    Terminal Term;
    StdOutPipe P;
    int S[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, S), 0);
    const int Result = kxtest::RunInChild([&] {
      const int Before = C.Before == FromPipe       ? P.Write
                         : C.Before == FromTerminal ? Term.Slave
                         : C.Before == FromSocket   ? S[1]
                                                    : P.Read;
      if (Before < 0 || dup2(Before, STDOUT_FILENO) != STDOUT_FILENO) return 10;
      platform::ResetStdStreams();
      platform::WriteStdLine("before");
      const int File = open(After.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (File < 0 || dup2(File, STDOUT_FILENO) != STDOUT_FILENO) return 11;
      platform::WriteStdLine("after");
      return 0;
    });
    close(S[0]);
    close(S[1]);
    EXPECT_EQ(Result, 0);
    EXPECT_EQ(kxtest::ReadFileText(After), "after\n");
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
  kxtest::SkippedCases Skipped;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    kxtest::WriteFileText(Stand, "");
    std::string Why;
    const auto Body = [&] {
      if (C.Dev == NoDev && mount("none", "/dev", "tmpfs", 0, nullptr) != 0) return kxtest::SkipChild("mounting /dev");
      if (C.Dev == FileAsNull && mount(Stand.c_str(), "/dev/null", nullptr, MS_BIND, nullptr) != 0)
        return kxtest::SkipChild("binding a file at /dev/null");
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
    };
    const bool Mounts = C.Dev == NoDev || C.Dev == FileAsNull;
    const int Result = Mounts ? kxtest::RunWithPrivateMounts(Body, Why) : kxtest::RunInChild(Body);
    if (Result == kxtest::ChildSkips) {
      Skipped.Add(C.Name, Why);
      continue;
    }
    EXPECT_EQ(Result, 0);
    EXPECT_EQ(kxtest::ReadFileText(Stand), "") << "a line landed in the file standing for /dev/null";
  }
  if (Skipped.Any()) GTEST_SKIP() << Skipped;
}

}  // namespace
