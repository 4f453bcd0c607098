// Standard output's lines beside line-buffered stdio: WriteStdLine against
// puts with stdout set to _IOLBF (one write a line, as ours), lines of 80
// bytes into a pipe that cat drains, into a terminal (a pseudo-terminal's
// slave) whose master cat drains, and into /dev/null. The time is the
// writer's own CPU time (the reader's and the waits are not the writer's
// cost), 1000 lines an iteration. A line our writer counts as lost fails
// the run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bench/BenchPairs.h"
#include "platform/StdOut.h"

extern char** environ;

namespace {

constexpr int LinesAnIteration = 1000;
const std::string Text(79, 'x');  // with its line end, 80 bytes

double ThreadCpuSeconds() {
  timespec T;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return double(T.tv_sec) + double(T.tv_nsec) * 1e-9;
}

// Standard output goes to Fd while one of these lives; our writer looks at
// it anew on both changes, stdio's buffer is flushed before each.
class TRedirect {
 public:
  explicit TRedirect(int Fd) : FSaved(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    dup2(Fd, STDOUT_FILENO);
    platform::ResetStdStreams();
  }
  ~TRedirect() {
    std::fflush(stdout);
    dup2(FSaved, STDOUT_FILENO);
    close(FSaved);
    platform::ResetStdStreams();
  }

 private:
  int FSaved;
};

enum TInto { IntoPipe, IntoTerminal, IntoNull };

// A pipe, or a pseudo-terminal, whose reading end (the master) cat drains
// into /dev/null.
class TDrained {
 public:
  explicit TDrained(TInto Into) {
    int Read = -1;
    if (Into == IntoPipe) {
      int P[2];
      if (pipe2(P, O_CLOEXEC) != 0) std::abort();
      Read = P[0];
      FWrite = P[1];
    } else {
      Read = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (Read < 0 || grantpt(Read) != 0 || unlockpt(Read) != 0) std::abort();
      FWrite = open(ptsname(Read), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (FWrite < 0) std::abort();
    }
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Read, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // A terminal's master read after the slave's end answers EIO, which cat reports.
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char Cat[] = "cat";
    char* Args[] = {Cat, nullptr};
    if (posix_spawnp(&FCat, "cat", &Actions, nullptr, Args, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&Actions);
    close(Read);
  }
  ~TDrained() {
    close(FWrite);  // cat reads the end (a terminal's master: EIO) and ends
    int Status;
    waitpid(FCat, &Status, 0);
  }
  int Fd() const { return FWrite; }

 private:
  pid_t FCat = -1;
  int FWrite = -1;
};

void WriteOurs() { platform::WriteStdLine(Text); }
void WritePuts() { std::puts(Text.c_str()); }

// What a side writes for three lines, read back from a file.
std::string Sample(void (*Write)()) {
  char Name[] = "/tmp/kxbench-stdout-XXXXXX";
  const int Fd = mkstemp(Name);
  if (Fd < 0) std::abort();
  unlink(Name);
  {
    TRedirect To(Fd);
    for (int I = 0; I < 3; ++I) Write();
  }
  std::string Got;
  char Buf[4096];
  ssize_t N;
  lseek(Fd, 0, SEEK_SET);
  while ((N = read(Fd, Buf, sizeof Buf)) > 0) Got.append(Buf, size_t(N));
  close(Fd);
  return Got;
}

void Run(benchmark::State& State, const char* Case, const char* Side, void (*Write)(), TInto Into) {
  if (benchpairs::NeedsOutput(Case, Side)) benchpairs::RecordOutput(State, Case, Side, Sample(Write));
  TDrained* Reader = Into == IntoNull ? nullptr : new TDrained(Into);
  const int Null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  uint64_t Lost = 0;
  {
    TRedirect To(Reader ? Reader->Fd() : Null);
    for (auto _ : State) {
      const double Start = ThreadCpuSeconds();
      for (int I = 0; I < LinesAnIteration; ++I) Write();
      State.SetIterationTime(ThreadCpuSeconds() - Start);
    }
    // Read before the redirect's end looks at the streams anew, which
    // forgets the count.
    Lost = platform::StdLinesLost(platform::StdOutStream);
  }
  close(Null);
  delete Reader;
  if (Lost != 0) benchpairs::Fail(State, Case, std::to_string(Lost) + " lines were lost");
  State.SetItemsProcessed(State.iterations() * LinesAnIteration);
}

void BM_PipeLines_Ours(benchmark::State& State) { Run(State, "PipeLines", "Ours", WriteOurs, IntoPipe); }
void BM_PipeLines_Puts(benchmark::State& State) { Run(State, "PipeLines", "Puts", WritePuts, IntoPipe); }
void BM_TerminalLines_Ours(benchmark::State& State) {
  Run(State, "TerminalLines", "Ours", WriteOurs, IntoTerminal);
}
void BM_TerminalLines_Puts(benchmark::State& State) {
  Run(State, "TerminalLines", "Puts", WritePuts, IntoTerminal);
}
void BM_NullLines_Ours(benchmark::State& State) { Run(State, "NullLines", "Ours", WriteOurs, IntoNull); }
void BM_NullLines_Puts(benchmark::State& State) { Run(State, "NullLines", "Puts", WritePuts, IntoNull); }

// stdout writes a line at a time, as a terminal's stdout does, wherever it
// goes.
[[maybe_unused]] const bool LineBuffered = std::setvbuf(stdout, nullptr, _IOLBF, 0) == 0;

}  // namespace

BENCHMARK(BM_PipeLines_Ours)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PipeLines_Puts)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TerminalLines_Ours)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TerminalLines_Puts)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NullLines_Ours)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NullLines_Puts)->UseManualTime()->Unit(benchmark::kMicrosecond);
