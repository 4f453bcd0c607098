// The standard streams: a reader that takes something keeps the writer
// waiting and gets every line whole, however slowly it reads; a stream that
// takes nothing holds the program for one stall at most, on every kind of
// stream, and a request to quit ends the waiting at once, in any thread; a
// cut line never runs into another line of either stream, and a line whose
// stream changes while it waits is cut there; the writer writes and closes
// only descriptors of its own and holds a terminal or FIFO only while the
// program does; a standard descriptor closed at start is held on
// something that takes no lines. Each case runs in a child whose standard
// output or error is the stream under test.
#include "platform/StdOut.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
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

enum TChannelKind { PipeChannel, FifoChannel, SocketChannel };

// A pipe (or a FIFO named Path, or a socket) whose writing end is standard
// output (or error) in the child; the test keeps the reading end.
struct StreamEnds {
  int Read = -1, Write = -1;
  explicit StreamEnds(TChannelKind Kind = PipeChannel, const std::string& Path = "") {
    int P[2] = {-1, -1};
    if (Kind == PipeChannel && pipe2(P, O_CLOEXEC) != 0) return;
    if (Kind == SocketChannel && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, P) != 0) return;
    if (Kind == FifoChannel) {
      if (mkfifo(Path.c_str(), 0600) != 0) return;
      P[0] = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      P[1] = open(Path.c_str(), O_WRONLY | O_CLOEXEC);
      fcntl(P[0], F_SETFL, O_RDONLY);  // the reader waits for lines
    }
    Read = P[0];
    Write = P[1];
    if (Kind != SocketChannel) fcntl(Write, F_SETPIPE_SZ, 65536);  // the default, whatever limits apply
  }
  ~StreamEnds() {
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
    StreamEnds P;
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

// The stream of a case: a pseudo-terminal, or a pipe or FIFO. The child
// writes Given; the test reads Kept.
struct CaseStream {
  bool IsTerminal;
  Terminal Term;
  StreamEnds P;
  CaseStream(bool IsTerminal, TChannelKind Kind, const std::string& FifoPath)
      : IsTerminal(IsTerminal), P(Kind, FifoPath) {}
  int Given() const { return IsTerminal ? Term.Slave : P.Write; }
  int& Kept() { return IsTerminal ? Term.Master : P.Read; }
  // In the test, once the child has it: only the child holds the writing side.
  void CloseGiven() {
    int& Fd = IsTerminal ? Term.Slave : P.Write;
    close(Fd);
    Fd = -1;
  }
};

// A forked child that says when it is ready and waits until the test lets
// it go on.
struct Handshake {
  int Ready[2] = {-1, -1}, Go[2] = {-1, -1};  // a pipe not made keeps -1
  const bool Made = pipe2(Ready, O_CLOEXEC) == 0 && pipe2(Go, O_CLOEXEC) == 0;
  ~Handshake() {
    for (const int Fd : {Ready[0], Ready[1], Go[0], Go[1]})
      if (Fd >= 0) close(Fd);
  }
  // In the child: false when the test has gone.
  bool SayReadyAndWait() {
    char Byte = 'r';
    return write(Ready[1], &Byte, 1) == 1 && read(Go[0], &Byte, 1) == 1;
  }
  // In the test, once the child runs: only the child holds its ends.
  void Forked() {
    close(Ready[1]);
    close(Go[0]);
    Ready[1] = Go[0] = -1;
  }
  // False when the child ended without saying it was ready.
  bool WaitReady() {
    char Byte;
    return read(Ready[0], &Byte, 1) == 1;
  }
  bool LetGo() { return write(Go[1], "g", 1) == 1; }
};

// Makes the process hold every descriptor it may, as a deep tree walk does:
// the limit lowered to a few hundred, then /dev/null opened until none is
// left. False when that did not end in EMFILE.
bool HoldEveryDescriptor() {
  rlimit Limit;
  if (getrlimit(RLIMIT_NOFILE, &Limit) != 0) return false;
  if (Limit.rlim_cur > 256) {
    Limit.rlim_cur = 256;
    if (setrlimit(RLIMIT_NOFILE, &Limit) != 0) return false;
  }
  while (open("/dev/null", O_RDONLY) >= 0) {
  }
  return errno == EMFILE;
}

// No write sleeps past the longest stall on a stream nobody reads, of any
// kind: a pipe (also where the kernel has no pwritev2, or a sandbox's filter
// refuses it with EPERM), a FIFO, a socket, a terminal in cooked and in raw
// mode, a terminal stopped as by Ctrl-S, and a terminal while the process
// holds every descriptor it may, from before its first line or after it. A
// child writing 200 lines of 3,000 bytes to standard output or error ends
// soon after one stall, the lines that did not go counted; the first one
// arrives whole where the test can read it, and none where the terminal had
// no room or no descriptor could be had for it. The children run side by
// side.
TEST(StdStreamsTest, NoWriteSleepsOnAStreamNobodyReads) {
  enum TKind { Pipe, OldKernelPipe, SandboxPipe, Fifo, Socket, Cooked, Raw, Stopped, FullBeforeFirst, FullAfterFirst };
  struct TCase {
    const char* Name;
    TKind Kind;
  };
  const TCase Kinds[] = {{"pipe", Pipe},
                         {"pipe, no pwritev2", OldKernelPipe},
                         {"pipe, pwritev2 refused with EPERM", SandboxPipe},
                         {"FIFO", Fifo},
                         {"socket", Socket},
                         {"cooked terminal", Cooked},
                         {"raw terminal", Raw},
                         {"stopped terminal", Stopped},
                         {"terminal, no descriptor free from the start", FullBeforeFirst},
                         {"terminal, no descriptor free after the first line", FullAfterFirst}};
  const std::string Folder = kxtest::MakeTestFolder("unread");
  struct TChild {
    std::string Name;
    TKind Kind;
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
      C.Kind = K.Kind;
      const bool IsTerminal = K.Kind >= Cooked;
      int Given = -1;  // the child's end
      if (K.Kind == Pipe || K.Kind == OldKernelPipe || K.Kind == SandboxPipe) {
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
        if (K.Kind == SandboxPipe && !kxtest::RefuseCalls({SYS_pwritev2}, EPERM)) _exit(kxtest::ChildSkips);
        signal(SIGPIPE, SIG_IGN);
        // As Ctrl-S does: output stops until it is started again.
        if (K.Kind == Stopped && tcflow(Stream, TCOOFF) != 0) _exit(11);
        platform::ResetStdStreams();
        if (K.Kind == FullAfterFirst) WriteTo(Stream, "first");
        if ((K.Kind == FullBeforeFirst || K.Kind == FullAfterFirst) && !HoldEveryDescriptor()) _exit(13);
        const auto Start = Clock::now();
        for (int I = 0; I < 200; ++I) WriteTo(Stream, Line(3000, 'a'));
        C.TookMs.Value->store(MsSince(Start));
        _exit(platform::StdLinesLost(Stream) > 0 ? 0 : 12);
      }
      if (!IsTerminal) close(Given);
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
    EXPECT_NE(Result, 13) << "the process could not be made to hold every descriptor";
    EXPECT_EQ(Result, 0);
    // One stall of 5 s, and next to nothing for the lines after it.
    EXPECT_LT(C->TookMs.Value->load(), 10000) << "the writer was held past one stall";
    RecordProperty(C->Name + ", ms", std::to_string(C->TookMs.Value->load()));
    const std::string First = Line(3000, 'a');
    const std::string End = C->Kind == Cooked || C->Kind == FullAfterFirst ? "\r\n" : "\n";
    if (C->Kept >= 0) {
      EXPECT_EQ(kxtest::ReadWithoutWaiting(C->Kept, 3001), First + End) << "the first line";
    } else if (C->Kind == Stopped || C->Kind == FullBeforeFirst) {
      EXPECT_EQ(kxtest::ReadWithoutWaiting(C->Term.Master), "") << "nothing can have gone";
    } else {
      const std::string Expected = (C->Kind == FullAfterFirst ? "first" + End : "") + First + End;
      EXPECT_EQ(kxtest::ReadWithoutWaiting(C->Term.Master, Expected.size()), Expected) << "the first lines";
    }
  }
  for (auto& C : Children)
    if (C->Kept >= 0) close(C->Kept);
  if (Skipped.Any()) GTEST_SKIP() << Skipped;
}

// How a test reader takes what the child writes: ReadBytes at a time with
// Pause after each, for SlowFor (then as fast as it comes).
struct TPace {
  const char* Name;
  size_t ReadBytes;
  std::chrono::microseconds Pause;
  std::chrono::seconds SlowFor = std::chrono::seconds::max();
};

// A reader that keeps reading, however slowly and with pauses that add up
// past the longest stall, gets every line whole and in order, none counted
// lost: on standard output and on standard error, from a blocking pipe and
// from one made non-blocking by whoever gave it, with two threads writing at
// once, a pipe and a FIFO read 512 bytes a second (less than a pipe's page
// in the longest stall), a socket read 8 KiB every 250 ms (which frees room
// a quarter of its queue at a time) and one read 200 bytes every 0.1 s (a
// Unix socket tells only a whole write read), and a pipe where a sandbox's
// filter refuses pwritev2 with EPERM. The writers are forked before any
// reader thread starts: a fork taken while another thread holds a lock (the
// allocator's) leaves the child waiting for it for ever.
TEST(StdStreamsTest, AReaderThatKeepsReadingGetsEveryLineWhole) {
  const TPace Small{"4 KiB every 0.1 ms", 4096, 100us}, Steady{"4 KiB every 20 ms", 4096, 20ms},
      Pausing{"64 KiB every 2 s", 65536, 2s}, Trickle{"512 bytes a second for 12 s", 512, 1s, 12s},
      Sips{"8 KiB every 250 ms for 12 s", 8192, 250ms, 12s}, Drip{"200 bytes every 0.1 s for 12 s", 200, 100ms, 12s};
  struct TCase {
    const TPace& Pace;
    platform::StdStream Stream;
    bool NonBlocking;
    int Threads, Lines;
    size_t Bytes;
    TChannelKind Kind = PipeChannel;
    int Refused = 0;  // the errno a filter answers pwritev2 with
  };
  const TCase Cases[] = {
      {Small, platform::StdOutStream, false, 2, 20, 20000},
      {Small, platform::StdOutStream, true, 2, 20, 20000},
      {Steady, platform::StdOutStream, false, 1, 400, 4000},
      {Steady, platform::StdErrStream, false, 1, 400, 4000},
      {Pausing, platform::StdOutStream, false, 1, 100, 4000},
      {Pausing, platform::StdErrStream, true, 1, 100, 4000},
      {Trickle, platform::StdOutStream, false, 1, 17, 4000},
      {Trickle, platform::StdErrStream, false, 1, 17, 4000, FifoChannel},
      {Sips, platform::StdOutStream, false, 1, 7, 80000, SocketChannel},
      {Drip, platform::StdOutStream, false, 1, 8, 40000, SocketChannel},
      {Steady, platform::StdOutStream, false, 1, 100, 4000, PipeChannel, EPERM},
  };
  const std::string Folder = kxtest::MakeTestFolder("reading");
  struct TRun {
    std::unique_ptr<StreamEnds> P;
    pid_t Writer = -1;
    std::string Got;
  };
  std::vector<std::unique_ptr<TRun>> Runs;
  for (const TCase& C : Cases) {
    auto& R = *Runs.emplace_back(std::make_unique<TRun>());
    R.P = std::make_unique<StreamEnds>(C.Kind, Folder + "/fifo" + std::to_string(Runs.size()));
    ASSERT_GE(R.P->Read, 0);
    ASSERT_GE(R.P->Write, 0);
    if (C.NonBlocking) {
      ASSERT_EQ(fcntl(R.P->Write, F_SETFL, fcntl(R.P->Write, F_GETFL) | O_NONBLOCK), 0);
    }
    R.Writer = kxtest::ForkAlone();
    ASSERT_GE(R.Writer, 0);
    if (R.Writer == 0) {
      if (!R.P->Install(C.Stream)) _exit(10);
      if (C.Refused != 0 && !kxtest::RefuseCalls({SYS_pwritev2}, C.Refused)) _exit(kxtest::ChildSkips);
      std::vector<std::thread> Others;
      for (int T = 1; T < C.Threads; ++T)
        Others.emplace_back([&C, T] {
          for (int I = 0; I < C.Lines; ++I) WriteTo(C.Stream, NumberedLine(char('a' + T), I, C.Bytes));
        });
      for (int I = 0; I < C.Lines; ++I) WriteTo(C.Stream, NumberedLine('a', I, C.Bytes));
      for (std::thread& T : Others) T.join();
      _exit(platform::StdLinesLost(C.Stream) == 0 ? 0 : 11);
    }
    close(R.P->Write);
    R.P->Write = -1;
  }
  std::vector<std::thread> Readers;
  for (size_t I = 0; I < Runs.size(); ++I)
    Readers.emplace_back([&R = *Runs[I], &Pace = Cases[I].Pace] {
      std::vector<char> Buf(std::max<size_t>(Pace.ReadBytes, 65536));
      const auto SlowUntil = Pace.SlowFor == std::chrono::seconds::max() ? Clock::time_point::max()
                                                                          : Clock::now() + Pace.SlowFor;
      for (;;) {
        const bool Slow = Clock::now() < SlowUntil;
        const ssize_t N = read(R.P->Read, Buf.data(), Slow ? Pace.ReadBytes : Buf.size());
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) break;
        R.Got.append(Buf.data(), size_t(N));
        if (Slow) std::this_thread::sleep_for(Pace.Pause);
      }
    });
  std::vector<int> Results;
  for (auto& R : Runs) Results.push_back(WaitForChild(R->Writer));
  for (std::thread& T : Readers) T.join();
  kxtest::SkippedCases Skipped;
  for (size_t I = 0; I < Runs.size(); ++I) {
    const TCase& C = Cases[I];
    const std::string& Got = Runs[I]->Got;
    const std::string Name = std::string(C.Pace.Name) + (C.Kind == FifoChannel     ? ", FIFO"
                                                         : C.Kind == SocketChannel ? ", socket"
                                                                                   : ", pipe") +
                             (C.Stream == platform::StdOutStream ? ", output" : ", error") +
                             (C.NonBlocking ? ", non-blocking" : "") + (C.Refused ? ", pwritev2 refused" : "");
    SCOPED_TRACE(Name);
    if (Results[I] == kxtest::ChildSkips) {
      Skipped.Add(Name, "no seccomp filter can be set here");
      continue;
    }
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
  if (Skipped.Any()) GTEST_SKIP() << Skipped;
}

// A line cut part way (the waits over, the pipe full) leaves its file owing
// a line end, which goes before the next line written there by either
// stream, so that line starts a line of its own and no blank line follows:
// whether the reader drained before the next line, or only after a line
// that could not go at all; whether the next line is standard error's on
// the same pipe ("2>&1"); and never into a file put at standard output
// since, while the pipe still gets it before standard error's next line.
// Each cut or missing line is counted, of its stream.
TEST(StdStreamsTest, ACutLineNeverRunsIntoAnotherLine) {
  using platform::StdErrStream;
  using platform::StdOutStream;
  struct TStep {
    platform::StdStream Stream;
    const char* Text;
  };
  struct TCase {
    const char* Name;
    bool LineBetween;  // a line written while the pipe is still full
    bool Swap;         // a file put at standard output before the steps
    std::vector<TStep> Steps;
    const char* PipeRest;  // what the pipe holds after the cut part
    const char* FileText;  // what the file put at standard output holds
    int OutLost, ErrLost;
  };
  const TCase Cases[] = {
      {"drained at once", false, false, {{StdOutStream, "third"}}, "\nthird\n", "", 1, 0},
      {"a line lost between", true, false, {{StdOutStream, "third"}}, "\nthird\n", "", 2, 0},
      {"the next line standard error's",
       false,
       false,
       {{StdErrStream, "third"}, {StdOutStream, "fourth"}},
       "\nthird\nfourth\n",
       "",
       1,
       0},
      {"another file at standard output since",
       false,
       true,
       {{StdOutStream, "third"}, {StdErrStream, "fourth"}},
       "\nfourth\n",
       "third\n",
       1,
       0},
  };
  const std::string Folder = kxtest::MakeTestFolder("cut");
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    StreamEnds P;
    ASSERT_GE(P.Read, 0);
    const std::string File = Folder + "/" + C.Name;
    Handshake Steps;
    ASSERT_TRUE(Steps.Made);
    const pid_t Writer = kxtest::ForkAlone();
    ASSERT_GE(Writer, 0);
    if (Writer == 0) {
      if (dup2(P.Write, StdErrStream) != StdErrStream || !P.Install()) _exit(100);
      platform::EndStdStreamWaits();  // a line goes as far as the pipe takes it at once
      platform::WriteStdLine(Line(100000, 'a'));
      if (C.LineBetween) platform::WriteStdLine("second");
      if (!Steps.SayReadyAndWait()) _exit(101);
      if (C.Swap) {
        const int Fd = open(File.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (Fd < 0 || dup2(Fd, StdOutStream) != StdOutStream) _exit(102);
      }
      for (const TStep& S : C.Steps) WriteTo(S.Stream, S.Text);
      _exit(int(platform::StdLinesLost(StdOutStream) + 10 * platform::StdLinesLost(StdErrStream)));
    }
    close(P.Write);
    P.Write = -1;
    Steps.Forked();
    ASSERT_TRUE(Steps.WaitReady());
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
    ASSERT_TRUE(Steps.LetGo());
    ssize_t N;
    while ((N = read(P.Read, Buf, sizeof Buf)) > 0) Got.append(Buf, size_t(N));
    EXPECT_EQ(WaitForChild(Writer), C.OutLost + 10 * C.ErrLost) << "the lines counted as lost (output + 10 x error)";
    ASSERT_GT(Held, 0);
    ASSERT_LT(size_t(Held), 100000u);
    // Compared in parts, so that a failure does not print 64 KiB.
    EXPECT_EQ(Got.find_first_not_of('a'), size_t(Held)) << "the cut part";
    EXPECT_EQ(Got.substr(std::min(Got.size(), size_t(Held))), C.PipeRest) << "after the cut part";
    if (C.Swap) {
      EXPECT_EQ(kxtest::ReadFileText(File), C.FileText);
    }
  }
}

// The numbers at 3 and above that show the file of descriptor Fd.
std::vector<int> NumbersShowing(int Fd) {
  struct stat Of;
  std::vector<int> Found;
  if (fstat(Fd, &Of) != 0) return Found;
  for (int N = 3; N < 256; ++N) {
    struct stat St;
    if (N != Fd && fstat(N, &St) == 0 && St.st_dev == Of.st_dev && St.st_ino == Of.st_ino) Found.push_back(N);
  }
  return Found;
}

// A line waiting for its reader on a stream nobody reads when the stream
// changes under it: another file put at standard output (dup2), or the
// number of the writer's own description closed and opened again on a data
// file (another thread closing and opening its files). The line is cut
// within a wait slice or so, not when the stream has stalled; it is counted
// lost, none of it reaches the other file, the file put at standard output
// gets the next line alone, and the stream gets the cut line's end before
// its next line. On a pipe, a FIFO, a terminal and a pipe where a filter
// refuses pwritev2 (the last three through a description of the writer's
// own).
TEST(StdStreamsTest, ALineWhoseStreamChangesWhileItWaitsIsCutThere) {
  enum TKind { PipeStream, FifoStream, TerminalStream, SandboxPipe };
  enum TChange { Swapped, NumberReused };
  struct TCase {
    const char* Name;
    TKind Kind;
    TChange Change;
  };
  const TCase Cases[] = {{"pipe, another file put at standard output", PipeStream, Swapped},
                         {"FIFO, another file put at standard output", FifoStream, Swapped},
                         {"terminal, another file put at standard output", TerminalStream, Swapped},
                         {"FIFO, the own number reused", FifoStream, NumberReused},
                         {"terminal, the own number reused", TerminalStream, NumberReused},
                         {"pipe, pwritev2 refused, the own number reused", SandboxPipe, NumberReused}};
  const std::string Folder = kxtest::MakeTestFolder("changed");
  kxtest::SkippedCases Skipped;
  int Made = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Other = Folder + "/file" + std::to_string(Made);
    CaseStream Stream(C.Kind == TerminalStream, C.Kind == FifoStream ? FifoChannel : PipeChannel,
                      Folder + "/fifo" + std::to_string(Made++));
    if (Stream.IsTerminal && Stream.Given() < 0) {
      Skipped.Add(C.Name, "no pseudo-terminal");
      continue;
    }
    ASSERT_GE(Stream.Given(), 0);
    SharedNumber CutAfterMs;
    Handshake Steps;
    ASSERT_TRUE(Steps.Made);
    const pid_t Child = kxtest::ForkAlone();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      if (dup2(Stream.Given(), STDOUT_FILENO) != STDOUT_FILENO) _exit(10);
      for (const int Fd : {Stream.P.Read, Stream.P.Write, Stream.Term.Master, Stream.Term.Slave})
        if (Fd >= 0) close(Fd);
      if (C.Kind == SandboxPipe && !kxtest::RefuseCalls({SYS_pwritev2}, EPERM)) _exit(kxtest::ChildSkips);
      platform::ResetStdStreams();
      std::atomic<pid_t> WriterTask{0};
      std::atomic<int64_t> ReturnedAt{0};
      const auto Start = Clock::now();
      std::thread Writer([&] {
        WriterTask = pid_t(syscall(SYS_gettid));
        platform::WriteStdLine(Line(300000, 'a'));
        ReturnedAt = MsSince(Start);
      });
      // The writer sleeps only in its wait: no write sleeps.
      const auto Sleeps = [&] {
        return WriterTask != 0 && kxtest::ProcState("/proc/self/task/" + std::to_string(WriterTask)) == 'S';
      };
      if (!kxtest::WaitFor(Sleeps, 10s)) _exit(11);
      std::this_thread::sleep_for(200ms);
      if (ReturnedAt != 0) _exit(12);
      const int File = open(Other.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (File < 0) _exit(13);
      int Reused = -1;  // the writer's number, now the data file's
      if (C.Change == Swapped) {
        if (dup2(File, STDOUT_FILENO) != STDOUT_FILENO) _exit(13);
      } else {
        const std::vector<int> Own = NumbersShowing(STDOUT_FILENO);
        if (Own.size() != 1 || dup2(File, Own[0]) != Own[0]) _exit(14);
        Reused = Own[0];
        if (write(Reused, "DATA\n", 5) != 5) _exit(13);
      }
      const int64_t ChangedAt = MsSince(Start);
      Writer.join();
      CutAfterMs.Value->store(ReturnedAt - ChangedAt);
      if (C.Change == NumberReused && write(Reused, "MORE\n", 5) != 5) _exit(13);
      if (!Steps.SayReadyAndWait()) _exit(15);
      platform::WriteStdLine("next");
      _exit(int(platform::StdLinesLost(platform::StdOutStream)));
    }
    Steps.Forked();
    Stream.CloseGiven();
    const bool Reached = Steps.WaitReady();
    std::string Got = kxtest::ReadWithoutWaiting(Stream.Kept());
    if (Reached) {
      EXPECT_TRUE(Steps.LetGo());
    }
    const int Result = WaitForChild(Child);
    if (Result == kxtest::ChildSkips) {
      Skipped.Add(C.Name, "no seccomp filter can be set here");
      continue;
    }
    EXPECT_NE(Result, 11) << "the writer never waited";
    EXPECT_NE(Result, 12) << "the line went whole: nothing was tested";
    EXPECT_NE(Result, 14) << "the writer's own description was not found";
    EXPECT_EQ(Result, 1) << "the lines counted lost";
    if (Result != 1) continue;
    EXPECT_LT(CutAfterMs.Value->load(), 2000) << "the line waited on after the change";
    RecordProperty(std::string(C.Name) + ", ms", std::to_string(CutAfterMs.Value->load()));
    // The stream's rest: the cut line's end before its next line where the
    // next line went there.
    const std::string End = Stream.IsTerminal ? "\r\n" : "\n";
    const std::string Tail = C.Change == NumberReused ? End + "next" + End : "";
    kxtest::WaitFor([&] { return (Got += kxtest::ReadWithoutWaiting(Stream.Kept())).size() > Tail.size() &&
                                 Got.compare(Got.size() - Tail.size(), Tail.size(), Tail) == 0; },
                    10s);
    ASSERT_GE(Got.size(), Tail.size());
    const size_t Cut = Got.size() - Tail.size();
    EXPECT_GT(Cut, 0u);
    EXPECT_EQ(std::min(Got.find_first_not_of('a'), Got.size()), Cut) << "the cut part";
    EXPECT_EQ(Got.substr(Cut), Tail);
    EXPECT_EQ(kxtest::ReadFileText(Other), C.Change == Swapped ? "next\n" : "DATA\nMORE\n");
  }
  if (Skipped.Any()) GTEST_SKIP() << Skipped;
}

// A wait under way in another thread ends at once when the program is
// ending (EndStdStreamWaits) or a quit signal comes (the breaker becomes
// readable), not when the stall runs out.
TEST(StdStreamsTest, TheEndOfTheWaitsEndsAWaitUnderWayInAnyThread) {
  for (const bool QuitSignal : {false, true}) {
    SCOPED_TRACE(QuitSignal ? "quit signal" : "program ending");
    StreamEnds P;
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
    // The wait polls in tenths of a second (slices of a second would end it
    // some 800 ms after the end); the stall had nearly 5 s left.
    EXPECT_LT(EndedAfterMs.Value->load(), 400) << "the wait went on after the end of the waits";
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
    StreamEnds P;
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

// Closes every descriptor from 3 up, as a daemon or a helper before exec
// does.
void CloseFrom3() {
  if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
  for (int Fd = 3; Fd < 4096; ++Fd) close(Fd);
}

// The ways that write through a description of their own (a terminal, a
// FIFO, a pipe where a filter refuses pwritev2) write and close only that
// description, which sits at 3 or above, closed on exec: a program that
// has closed its standard input and logs a line opens /dev/null at 0 as
// its new input after it; one that logs a line, closes every descriptor
// from 3 up, opens a data file (which gets the number the writer's
// description had) and logs again finds only its own bytes in its file,
// and keeps the file at its number across ResetStdStreams; the stream gets
// every line.
TEST(StdStreamsTest, TheWriterWritesAndClosesOnlyDescriptorsOfItsOwn) {
  enum TKind { TerminalStream, FifoStream, SandboxPipe };
  struct TCase {
    const char* Name;
    TKind Kind;
  };
  const TCase Cases[] = {{"terminal", TerminalStream}, {"FIFO", FifoStream}, {"pipe, pwritev2 refused", SandboxPipe}};
  const std::string Folder = kxtest::MakeTestFolder("own");
  kxtest::SkippedCases Skipped;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Data = Folder + "/" + C.Name;
    CaseStream Stream(C.Kind == TerminalStream, C.Kind == FifoStream ? FifoChannel : PipeChannel, Folder + "/fifo");
    const int Given = Stream.Given();
    const int Kept = Stream.Kept();
    if (Stream.IsTerminal && Given < 0) {
      Skipped.Add(C.Name, "no pseudo-terminal");
      continue;
    }
    ASSERT_GE(Given, 0);
    const int Result = kxtest::RunInChild([&] {
      if (dup2(Given, STDOUT_FILENO) != STDOUT_FILENO) return 10;
      if (C.Kind == SandboxPipe && !kxtest::RefuseCalls({SYS_pwritev2}, EPERM)) return kxtest::ChildSkips;
      CloseFrom3();
      close(STDIN_FILENO);
      platform::ResetStdStreams();
      platform::WriteStdLine("one");
      // The writer's description of its own is the lowest number free
      // above 2, and goes with no program the program starts.
      struct stat Own, Out;
      if (fstat(3, &Own) != 0 || fstat(STDOUT_FILENO, &Out) != 0 || Own.st_ino != Out.st_ino) return 11;
      if (!(fcntl(3, F_GETFD) & FD_CLOEXEC)) return 16;
      if (open("/dev/null", O_RDONLY) != STDIN_FILENO) return 17;
      CloseFrom3();
      const int Fd = open(Data.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
      if (Fd != 3) return 12;
      if (write(Fd, "DATA\n", 5) != 5) return 13;
      platform::WriteStdLine("two");
      if (write(Fd, "MORE\n", 5) != 5) return 13;
      platform::ResetStdStreams();
      struct stat Now, File;
      if (fstat(Fd, &Now) != 0 || stat(Data.c_str(), &File) != 0 || Now.st_ino != File.st_ino) return 14;
      if (write(Fd, "END\n", 4) != 4) return 13;
      platform::WriteStdLine("three");
      return platform::StdLinesLost(platform::StdOutStream) == 0 ? 0 : 15;
    });
    if (Result == kxtest::ChildSkips) {
      Skipped.Add(C.Name, "no seccomp filter can be set here");
      continue;
    }
    EXPECT_NE(Result, 11) << "the writer's description was not at descriptor 3";
    EXPECT_NE(Result, 14) << "ResetStdStreams closed the program's file";
    EXPECT_NE(Result, 16) << "the writer's description is not closed on exec";
    EXPECT_NE(Result, 17) << "the program's new standard input did not open at 0";
    EXPECT_EQ(Result, 0);
    EXPECT_EQ(kxtest::ReadFileText(Data), "DATA\nMORE\nEND\n");
    const std::string End = C.Kind == TerminalStream ? "\r\n" : "\n";
    if (!Stream.IsTerminal) Stream.CloseGiven();  // the reader sees the end
    EXPECT_EQ(kxtest::ReadWithoutWaiting(Kept), "one" + End + "two" + End + "three" + End);
  }
  if (Skipped.Any()) GTEST_SKIP() << Skipped;
}

// The writer holds a terminal or FIFO only while a line needs it and the
// program does: a program on a terminal that logs nothing and puts
// /dev/null at 0, 1 and 2 lets the terminal's other side see the end at
// once; one that logged a line (on one stream or on both) and then let its
// terminal (or FIFO) go lets it go by its next line, of either stream. The
// child waits meanwhile, so only a description still held by the writer
// keeps the end away.
TEST(StdStreamsTest, ATerminalOrFifoTheProgramLetGoIsLetGo) {
  enum TKind { TerminalStream, FifoStream };
  struct TCase {
    const char* Name;
    TKind Kind;
    bool LineBefore;     // standard output logs a line before letting go
    bool NextOnStdErr;   // the next line after letting go is standard error's
    bool BothBefore = false;  // standard error logs a line too
  };
  const TCase Cases[] = {
      {"terminal, no line", TerminalStream, false, false},
      {"terminal, a line, the next on standard error", TerminalStream, true, true},
      {"FIFO, a line, the next on standard output", FifoStream, true, false},
      {"FIFO, a line, the next on standard error", FifoStream, true, true},
      {"terminal, a line on each stream, the next on standard output", TerminalStream, true, false, true},
      {"FIFO, a line on each stream, the next on standard error", FifoStream, true, true, true}};
  const std::string Folder = kxtest::MakeTestFolder("letgo");
  kxtest::SkippedCases Skipped;
  int Made = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    CaseStream Stream(C.Kind == TerminalStream, C.Kind == FifoStream ? FifoChannel : PipeChannel,
                      Folder + "/fifo" + std::to_string(Made++));
    const int Given = Stream.Given();
    if (Stream.IsTerminal && Given < 0) {
      Skipped.Add(C.Name, "no pseudo-terminal");
      continue;
    }
    ASSERT_GE(Given, 0);
    Handshake Steps;
    ASSERT_TRUE(Steps.Made);
    const pid_t Child = kxtest::ForkAlone();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      // The stream is the child's 0, 1 and 2, as a session's terminal is.
      for (int Fd = 0; Fd <= 2; ++Fd)
        if (dup2(Given, Fd) != Fd) _exit(10);
      close(Given);
      platform::ResetStdStreams();
      if (C.LineBefore) platform::WriteStdLine("one");
      if (C.BothBefore) platform::WriteStdErrLine("err");
      const int Null = open("/dev/null", O_RDWR);
      for (int Fd = 0; Fd <= 2; ++Fd)
        if (dup2(Null, Fd) != Fd) _exit(11);
      close(Null);
      if (C.LineBefore) WriteTo(C.NextOnStdErr ? platform::StdErrStream : platform::StdOutStream, "two");
      if (!Steps.SayReadyAndWait()) _exit(12);
      _exit(0);
    }
    Steps.Forked();
    Stream.CloseGiven();
    ASSERT_TRUE(Steps.WaitReady());
    // The other side's end (POLLHUP) while the child still waits.
    const int Kept = Stream.Kept();
    pollfd End{Kept, POLLIN, 0};
    bool Ended = false;
    EXPECT_TRUE(kxtest::WaitFor([&] { return (Ended = poll(&End, 1, 0) == 1 && (End.revents & POLLHUP)); }, 10s))
        << "the stream is still held";
    EXPECT_TRUE(Ended);
    const std::string Got = kxtest::ReadWithoutWaiting(Kept);
    ASSERT_TRUE(Steps.LetGo());
    EXPECT_EQ(WaitForChild(Child), 0);
    const std::string Eol = C.Kind == TerminalStream ? "\r\n" : "\n";
    EXPECT_EQ(Got, (C.LineBefore ? "one" + Eol : "") + (C.BothBefore ? "err" + Eol : ""));
  }
  if (Skipped.Any()) GTEST_SKIP() << Skipped;
}

// A reader gone: the line is lost at once (SIGPIPE is ignored), nothing
// waits, and the next line is counted as well.
TEST(StdStreamsTest, AReaderGoneLosesTheLinesWithoutWaiting) {
  StreamEnds P;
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
