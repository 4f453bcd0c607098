// Reading a 16 MiB UTF-8 text that xclip holds on the CLIPBOARD: our X11
// pasteboard's StringForType (TARGETS, then the text by INCR, decoded to
// UTF-16) beside `xclip -selection clipboard -o` reading the same selection
// into a pipe. Both run against one xclip owner started once; the benchmark
// needs a display (scripts/bench gives it a virtual one when DISPLAY is unset).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/x11/X11Pasteboard.h"

#include <X11/Xlib.h>

extern char** environ;

namespace {

constexpr size_t TextBytes = size_t(16) << 20;

// A 16 MiB text of one- to four-byte characters.
std::string LongText() {
  const std::string Unit = "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 line\n";
  std::string T;
  T.reserve(TextBytes + Unit.size());
  while (T.size() < TextBytes) T += Unit;
  return T;
}

// Runs Argv with its standard input fed from Input (when given) and its
// standard output read into Output; the exit status.
int Run(std::vector<const char*> Argv, const std::string* Input, std::string* Output) {
  int In[2], Out[2];
  if (pipe2(In, O_CLOEXEC) != 0 || pipe2(Out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, In[0], 0);
  // Without a reader the output goes nowhere: xclip -i leaves a process in
  // the background that would hold a pipe open for good.
  if (Output)
    posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
  else
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  Argv.push_back(nullptr);
  pid_t Pid = -1;
  const int Spawned = posix_spawnp(&Pid, Argv[0], &Actions, nullptr, const_cast<char**>(Argv.data()), environ);
  posix_spawn_file_actions_destroy(&Actions);
  close(In[0]);
  close(Out[1]);
  if (Input) {
    size_t At = 0;
    while (At < Input->size()) {
      const ssize_t N = write(In[1], Input->data() + At, Input->size() - At);
      if (N <= 0) break;
      At += size_t(N);
    }
  }
  close(In[1]);
  char Buf[1 << 16];
  for (;;) {
    const ssize_t N = read(Out[0], Buf, sizeof Buf);
    if (N <= 0) break;
    if (Output) Output->append(Buf, size_t(N));
  }
  close(Out[0]);
  int ExitStatus = -1;
  if (Spawned == 0) waitpid(Pid, &ExitStatus, 0);
  return ExitStatus;
}

// The display and an xclip owner holding the text, made once.
Display* Setup(benchmark::State& State) {
  static Display* D = nullptr;
  static bool Tried = false;
  if (!Tried) {
    Tried = true;
    D = XOpenDisplay(nullptr);
    const std::string Text = LongText();
    if (D && Run({"xclip", "-selection", "clipboard", "-i"}, &Text, nullptr) != 0) D = nullptr;
    // The owner is in place once xclip's first process has ended.
    const Atom Clipboard = D ? XInternAtom(D, "CLIPBOARD", False) : None;
    for (int32_t I = 0; D && I < 200 && XGetSelectionOwner(D, Clipboard) == None; ++I) usleep(10000);
  }
  if (!D) State.SkipWithError("no display or no xclip");
  return D;
}

void BM_ReadText_Ours(benchmark::State& State) {
  Display* D = Setup(State);
  if (!D) return;
  platform::X11Pasteboard Board(D, nullptr);
  for (auto _ : State) {
    std::u16string Text;
    Board.StringForType(platform::PasteboardTypeString, Text);
    if (Text.size() < TextBytes / 4) State.SkipWithError("text not read");
    benchmark::DoNotOptimize(Text.data());
  }
}
BENCHMARK(BM_ReadText_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadText_Xclip(benchmark::State& State) {
  if (!Setup(State)) return;
  for (auto _ : State) {
    std::string Text;
    Run({"xclip", "-selection", "clipboard", "-o"}, nullptr, &Text);
    if (Text.size() < TextBytes) State.SkipWithError("text not read");
    benchmark::DoNotOptimize(Text.data());
  }
}
BENCHMARK(BM_ReadText_Xclip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
