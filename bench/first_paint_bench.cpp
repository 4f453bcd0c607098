// Time from process start to the first damage of the program's top-level
// window, seen by this benchmark as another X client through XDamage: the
// uninstaller (BM_FirstPaint_Ours) beside the smallest Xlib program that
// maps a 900 x 600 window and fills one rectangle on its first Expose
// (bench/xrect.c, BM_FirstPaint_Xlib). Needs a display: scripts/bench runs
// it under xvfb-run when DISPLAY is unset.
//
// Method: before the program is spawned, the root window's children are
// watched (SubstructureNotify). Every window created below the root, and
// every window created inside one of those, gets a damage object at once;
// the first damage report on any of them ends the measurement. After it the
// program is asked to close (WM_DELETE_WINDOW on each of its top-level
// windows) and waited for; a program still running after 10 s is killed.
// The benchmark holds a connection of its own for the whole run, so the
// server does not reset between starts (a desktop's server never does).
//
// The uninstaller is also started with KX_STAGE_LOG naming a file, where it
// logs the spans of its start-up stages (platform/StageLog.h); after the
// runs the medians are printed, each stage as its milliseconds from the
// program's start to its end and its own length: start (main entered: the
// time loading the program and its libraries took), modules (all module inits,
// which include the connection), connection, fonts, styles, icons, layout
// (the window and its controls made), first frame (from the end of the
// layout to the first put: the window shown, mapped and its frame drawn) and
// put (the frame copied and put on screen). Then the resident memory at
// rest: VmRSS of /proc/<pid>/status half a second after the first paint.
//
// Warm and cold starts: the uninstaller keeps its start-up font matches in
// its cache folder (platform/text/KeptFontAnswers.h), and every start of a
// run gets the same temporary home, so the first start of a run is cold
// (fontconfig's configuration read) and the later ones are warm (the kept
// answers taken: their stage log holds a "fonts-kept" mark). The count of
// warm starts is printed with the stages.

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ChildProcess.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Watch {
  Display* D = nullptr;
  int DamageEvent = 0;
  std::vector<Window> TopLevels;
  std::vector<Damage> Damages;

  bool Open() {
    D = XOpenDisplay(nullptr);
    int Error = 0;
    if (!D || !XDamageQueryExtension(D, &DamageEvent, &Error)) return false;
    XSelectInput(D, DefaultRootWindow(D), SubstructureNotifyMask);
    XSync(D, False);
    return true;
  }
  ~Watch() {
    if (!D) return;
    for (Damage G : Damages) XDamageDestroy(D, G);
    XCloseDisplay(D);
  }

  // Watches W and what is already inside it.
  void Track(Window W) {
    Damages.push_back(XDamageCreate(D, W, XDamageReportNonEmpty));
    XSelectInput(D, W, SubstructureNotifyMask);
    Window Root, Parent, *Kids = nullptr;
    unsigned N = 0;
    if (XQueryTree(D, W, &Root, &Parent, &Kids, &N)) {
      for (unsigned I = 0; I < N; ++I) Track(Kids[I]);
      if (Kids) XFree(Kids);
    }
  }

  // Waits for the first damage; false after Limit.
  bool FirstDamage(Clock::time_point Limit) {
    const int Fd = ConnectionNumber(D);
    for (;;) {
      while (XPending(D)) {
        XEvent E;
        XNextEvent(D, &E);
        if (E.type == CreateNotify) {
          if (E.xcreatewindow.parent == DefaultRootWindow(D)) TopLevels.push_back(E.xcreatewindow.window);
          Track(E.xcreatewindow.window);
        } else if (E.type == DamageEvent + XDamageNotify) {
          return true;
        }
      }
      const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Limit - Clock::now()).count();
      if (Left <= 0) return false;
      pollfd P{Fd, POLLIN, 0};
      poll(&P, 1, int(Left));
    }
  }

  void CloseAll() {
    const Atom Protocols = XInternAtom(D, "WM_PROTOCOLS", False);
    const Atom Delete = XInternAtom(D, "WM_DELETE_WINDOW", False);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a window may be gone already
    for (Window W : TopLevels) {
      XEvent E{};
      E.xclient.type = ClientMessage;
      E.xclient.window = W;
      E.xclient.message_type = Protocols;
      E.xclient.format = 32;
      E.xclient.data.l[0] = long(Delete);
      XSendEvent(D, W, False, NoEventMask, &E);
    }
    XSync(D, False);
  }
};


// What one start of the program reported.
struct TStart {
  double Seconds = -1;                                            // to the first damage; < 0 on failure
  std::map<std::string, std::pair<double, double>> Stages;        // name -> (end, length) in ms from start
  double RssMb = 0;                                               // resident memory at rest
};

// The stage log's spans, as milliseconds from Start.
void ReadStages(const std::string& Path, Clock::time_point Start, TStart& R) {
  std::ifstream In(Path);
  std::string Name;
  uint64_t Begin = 0, End = 0;
  const double StartUs =
      double(std::chrono::duration_cast<std::chrono::microseconds>(Start.time_since_epoch()).count());
  while (In >> Name >> Begin >> End)
    R.Stages[Name] = {(double(End) - StartUs) / 1000.0, (double(End) - double(Begin)) / 1000.0};
  // The first frame: from the end of the layout to the start of the first put.
  auto Layout = R.Stages.find("layout"), Put = R.Stages.find("put");
  if (Layout != R.Stages.end() && Put != R.Stages.end()) {
    const double PutBegin = Put->second.first - Put->second.second;
    R.Stages["first frame"] = {PutBegin, PutBegin - Layout->second.first};
  }
}

// VmRSS of a running process in MiB; 0 when unreadable.
double ResidentMb(pid_t Pid) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/status");
  std::string Line;
  while (std::getline(In, Line))
    if (Line.rfind("VmRSS:", 0) == 0) {
      std::istringstream F(Line.substr(6));
      double Kb = 0;
      F >> Kb;
      return Kb / 1024.0;
    }
  return 0;
}

// One start of Program (with a stage log at StageLog when not empty).
TStart FirstPaint(const std::string& Program, const std::string& Home, const std::string& StageLog) {
  TStart R;
  Watch W;
  if (!W.Open()) return R;
  std::vector<std::string> Env;
  for (char** E = environ; *E; ++E) {
    const std::string V = *E;
    if (V.rfind("HOME=", 0) && V.rfind("XDG_CACHE_HOME=", 0) && V.rfind("XDG_DATA_HOME=", 0) &&
        V.rfind("KX_STAGE_LOG=", 0))
      Env.push_back(V);
  }
  Env.push_back("HOME=" + Home);
  Env.push_back("XDG_CACHE_HOME=" + Home + "/.cache");
  Env.push_back("XDG_DATA_HOME=" + Home + "/.local/share");
  if (!StageLog.empty()) {
    std::filesystem::remove(StageLog);
    Env.push_back("KX_STAGE_LOG=" + StageLog);
  }
  std::vector<char*> Envp;
  for (std::string& V : Env) Envp.push_back(V.data());
  Envp.push_back(nullptr);
  std::string Arg0 = Program;
  char* Argv[] = {Arg0.data(), nullptr};
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t Pid = 0;
  const auto Start = Clock::now();
  const int Err = posix_spawn(&Pid, Program.c_str(), &Actions, nullptr, Argv, Envp.data());
  posix_spawn_file_actions_destroy(&Actions);
  if (Err != 0) return R;
  const bool Seen = W.FirstDamage(Start + std::chrono::seconds(10));
  const double Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
  if (Seen) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    R.RssMb = ResidentMb(Pid);
  }
  W.CloseAll();
  benchchild::WaitOrKill(Pid);
  if (!StageLog.empty()) ReadStages(StageLog, Start, R);
  R.Seconds = Seen ? Seconds : -1;
  return R;
}

double Median(std::vector<double> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  return V.size() % 2 ? V[V.size() / 2] : (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
}

// Prints the stages' medians and the resident memory's, once per run.
void PrintStages(const std::vector<TStart>& Starts) {
  static bool Printed = false;
  if (Printed || Starts.empty()) return;
  Printed = true;
  std::printf("uninstaller start-up, medians of %zu starts (ms from start to the stage's end / its length):\n",
              Starts.size());
  for (const char* Name : {"start", "modules", "connection", "fonts", "styles", "icons", "layout", "first frame", "put"}) {
    std::vector<double> Ends, Lengths;
    for (const TStart& S : Starts) {
      auto It = S.Stages.find(Name);
      if (It == S.Stages.end()) continue;
      Ends.push_back(It->second.first);
      Lengths.push_back(It->second.second);
    }
    if (Ends.empty())
      std::printf("  %-12s not reported\n", Name);
    else
      std::printf("  %-12s %8.1f / %7.1f\n", Name, Median(Ends), Median(Lengths));
  }
  const size_t Warm = size_t(std::count_if(Starts.begin(), Starts.end(),
                                            [](const TStart& S) { return S.Stages.count("fonts-kept") != 0; }));
  std::printf("uninstaller starts that took kept font answers: %zu of %zu\n", Warm, Starts.size());
  std::vector<double> Rss;
  for (const TStart& S : Starts) Rss.push_back(S.RssMb);
  std::printf("uninstaller resident memory at rest: %.1f MiB (median; %.1f-%.1f)\n", Median(Rss),
              *std::min_element(Rss.begin(), Rss.end()), *std::max_element(Rss.begin(), Rss.end()));
  std::fflush(stdout);
}

void Run(benchmark::State& State, const std::string& Program, bool Stages) {
  if (!getenv("DISPLAY")) {
    State.SkipWithError("no display (scripts/bench runs this under xvfb-run)");
    return;
  }
  char Template[] = "/tmp/kx-first-paint-XXXXXX";
  const char* Home = mkdtemp(Template);
  if (!Home) {
    State.SkipWithError("no temporary folder");
    return;
  }
  const std::string StageLog = Stages ? std::string(Home) + "/stages.log" : "";
  // A connection held until the benchmark ends, as a desktop session's
  // clients hold theirs: otherwise the server resets each time a start's
  // program and watcher have gone (a virtual server started without
  // -noreset does), and every start meets a server whose memory (its frame
  // buffer too) is fresh again.
  static Display* const Session = XOpenDisplay(nullptr);
  (void)Session;
  std::vector<TStart> Starts;
  for (auto _ : State) {
    const TStart S = FirstPaint(Program, Home, StageLog);
    if (S.Seconds < 0) {
      State.SkipWithError(("no first damage from " + Program).c_str());
      break;
    }
    State.SetIterationTime(S.Seconds);
    Starts.push_back(S);
  }
  std::vector<double> Rss;
  for (const TStart& S : Starts) Rss.push_back(S.RssMb);
  State.counters["rss_mib"] = Median(Rss);
  if (Stages) PrintStages(Starts);
  std::error_code Ec;
  std::filesystem::remove_all(Home, Ec);
}

void BM_FirstPaint_Xlib(benchmark::State& State) { Run(State, KX_XRECT_PATH, false); }
BENCHMARK(BM_FirstPaint_Xlib)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FirstPaint_Ours(benchmark::State& State) { Run(State, KX_UNINSTALLER_PATH, true); }
BENCHMARK(BM_FirstPaint_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
