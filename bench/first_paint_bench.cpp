// Time from process start to the first paint of the program's window, as a
// user meets it: the uninstaller beside the programs a user would otherwise
// meet for such a window, a GTK question (zenity --question), yad's dialog
// (GTK too), Xaw's xmessage, and the smallest Xlib program that maps a
// 900 x 600 window and fills one rectangle on its first Expose (bench/xrect.c)
// as the floor. Needs a display: scripts/bench runs it under xvfb-run when
// DISPLAY is unset.
//
// Starts: every start is cold, made with a fresh temporary home (HOME, and
// XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME and XDG_STATE_HOME inside
// it), so nothing a former start wrote is found and fontconfig reads its
// configuration as on a first start. Right after it the same program starts
// once more with that home kept (a warm start, printed beside); then the home
// and all it holds are removed. The programs take turns: each round starts
// every program once, beginning with a different one each round, so a load
// on the machine falls on all of them alike; the rounds are KX_BENCH_PAIRS (9
// when unset or 0).
//
// First paint: the first drawing the server reports (XDamage) inside a
// viewable top-level window of the started process. The benchmark watches,
// as another X client, the root window's children (SubstructureNotify) and
// one damage object on the root window, made before the program is spawned,
// in raw rectangles: the root's damage covers every window inside it, so no
// drawing can come before the watch (a damage object made on the program's
// window when its creation is seen would race the program's own map and draw,
// and one made on an already mapped window reports the whole window at once,
// though nothing was drawn). A window belongs to the process when the
// server's X-Resource extension names the process id of the client that made
// it. A damage rectangle counts when it meets such a window while viewable
// (windows of other clients, and a program's unmapped or off-screen windows,
// such as GTK's 1 x 1 window at -1,-1, never count). For a window with a
// background the server fills it as it maps it, and that fill is its first
// paint (xmessage's text follows within a few milliseconds); the uninstaller
// and xrect have none, GTK paints its own, so theirs is their first frame.
//
// After the first paint each program is asked to close (WM_DELETE_WINDOW on
// its top-level windows); one still running 2 s later gets SIGTERM, 10 s
// later SIGKILL. The benchmark holds a connection of its own for the whole
// run, so the server does not reset between starts (a desktop's server never
// does).
//
// Printed: each program's median of its cold starts (lowest-highest) and of
// its warm ones, its resident memory half a second after its cold first
// paint (VmRSS) and the files it left in the home; then a line "ratio
// first_paint vs <peer>" for each peer: the median over the rounds of the
// uninstaller's cold time over the peer's in the same round, with the spread.
// The uninstaller is also started with KX_STAGE_LOG naming a file, where it
// logs the spans of its start-up stages (platform/StageLog.h); the medians of
// its cold starts are printed, each stage as its milliseconds from the
// program's start to its end and its own length: start (main entered: the
// time loading the program and its libraries took), modules (all module
// inits, which include the connection), connection, fonts, styles, icons,
// layout (the window and its controls made), first frame (from the end of the
// layout to the first put: the window shown, mapped and its frame drawn) and
// put (the frame copied and put on screen).

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The process id of the client that made W; 0 when the server does not say
// (the window is gone, or the client is not local).
pid_t ClientPid(Display* D, Window W) {
  XResClientIdSpec Spec{W, XRES_CLIENT_ID_PID_MASK};
  long Count = 0;
  XResClientIdValue* Ids = nullptr;
  pid_t Pid = 0;
  if (XResQueryClientIds(D, 1, &Spec, &Count, &Ids) == Success) {
    for (long I = 0; I < Count; ++I)
      if (XResGetClientIdType(&Ids[I]) == XRES_CLIENT_ID_PID) Pid = XResGetClientPid(&Ids[I]);
    XResClientIdsDestroy(Count, Ids);
  }
  return Pid;
}

// The watch over the display: the root's children and the root's damage.
class TWatch {
 public:
  ~TWatch() {
    if (!FD) return;
    if (FDamage) XDamageDestroy(FD, FDamage);
    XCloseDisplay(FD);
  }

  // Empty when the display can be watched, else why not.
  std::string Open() {
    FD = XOpenDisplay(nullptr);
    if (!FD) return "no display";
    int Error = 0, Event = 0;
    if (!XDamageQueryExtension(FD, &FDamageEvent, &Error)) return "the display has no DAMAGE extension";
    if (!XResQueryExtension(FD, &Event, &Error)) return "the display has no X-Resource extension";
    // A window may be gone before it is looked at: those errors are expected.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSelectInput(FD, DefaultRootWindow(FD), SubstructureNotifyMask);
    FDamage = XDamageCreate(FD, DefaultRootWindow(FD), XDamageReportRawRectangles);
    XSync(FD, False);
    return {};
  }

  // Forgets the former start's windows and what was reported so far.
  void Reset() {
    FPid = 0;
    FWindows.clear();
    FDirty = false;
    XSync(FD, False);
    while (XPending(FD)) {
      XEvent E;
      XNextEvent(FD, &E);
    }
  }

  // The process whose windows count from now on.
  void Expect(pid_t Pid) { FPid = Pid; }

  // Waits for the first damage inside a viewable top-level window of the
  // process; false after Limit.
  bool FirstPaint(Clock::time_point Limit) {
    const int Fd = ConnectionNumber(FD);
    for (;;) {
      while (XPending(FD)) {
        XEvent E;
        XNextEvent(FD, &E);
        if (E.type == FDamageEvent + XDamageNotify) {
          if (Inside(reinterpret_cast<const XDamageNotifyEvent&>(E).area)) return true;
        } else if (E.type == CreateNotify) {
          if (E.xcreatewindow.parent == DefaultRootWindow(FD)) Consider(E.xcreatewindow.window);
          FDirty = true;
        } else {
          FDirty = true;  // a window mapped, moved, reparented or gone
        }
      }
      const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Limit - Clock::now()).count();
      if (Left <= 0) return false;
      pollfd P{Fd, POLLIN, 0};
      poll(&P, 1, int(Left));
    }
  }

  // Asks the process's top-level windows to close.
  void CloseAll() {
    const Atom Protocols = XInternAtom(FD, "WM_PROTOCOLS", False);
    const Atom Delete = XInternAtom(FD, "WM_DELETE_WINDOW", False);
    for (const TWindow& W : FWindows) {
      XEvent E{};
      E.xclient.type = ClientMessage;
      E.xclient.window = W.Id;
      E.xclient.message_type = Protocols;
      E.xclient.format = 32;
      E.xclient.data.l[0] = long(Delete);
      XSendEvent(FD, W.Id, False, NoEventMask, &E);
    }
    XSync(FD, False);
  }

 private:
  struct TWindow {
    Window Id = None;
    bool Viewable = false;
    int X = 0, Y = 0, Width = 0, Height = 0;  // on the root
  };

  // A new child of the root: watched when the process made it.
  void Consider(Window W) {
    if (ClientPid(FD, W) != FPid) return;
    // Its own map and moves are seen even inside a window manager's frame.
    XSelectInput(FD, W, StructureNotifyMask);
    FWindows.push_back({W});
  }

  // Where the process's windows are and whether they show, as the server
  // has them now.
  void Refresh() {
    for (TWindow& W : FWindows) {
      XWindowAttributes A{};
      Window Child = None;
      W.Viewable = XGetWindowAttributes(FD, W.Id, &A) && A.map_state == IsViewable &&
                   XTranslateCoordinates(FD, W.Id, DefaultRootWindow(FD), 0, 0, &W.X, &W.Y, &Child);
      W.Width = A.width;
      W.Height = A.height;
    }
    FDirty = false;
  }

  bool Inside(const XRectangle& R) {
    if (FWindows.empty()) return false;
    if (FDirty) Refresh();
    for (const TWindow& W : FWindows)
      if (W.Viewable && R.x < W.X + W.Width && W.X < R.x + R.width && R.y < W.Y + W.Height && W.Y < R.y + R.height)
        return true;
    return false;
  }

  Display* FD = nullptr;
  int FDamageEvent = 0;
  Damage FDamage = 0;
  pid_t FPid = 0;
  std::vector<TWindow> FWindows;
  bool FDirty = false;
};

// One program the benchmark starts.
struct TProgram {
  std::string Name;               // in the printed lines
  std::vector<std::string> Argv;  // Argv[0] a path, or a name looked up in PATH
  bool Ours = false;              // logs its stages, keeps its error output
};

// What one start reported.
struct TStart {
  double Ms = -1;                                           // to the first paint; < 0 on failure
  std::map<std::string, std::pair<double, double>> Stages;  // name -> (end, length) in ms from start
  double RssMib = 0;                                        // resident memory at rest
  size_t LeftInHome = 0;                                    // entries under the home afterwards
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
double ResidentMib(pid_t Pid) {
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

// The entries under Home (links counted, never followed).
size_t CountEntries(const std::string& Home) {
  size_t N = 0;
  std::error_code Ec;
  for (fs::recursive_directory_iterator It(Home, Ec), End; !Ec && It != End; It.increment(Ec)) ++N;
  return N;
}

// Waits for Pid; SIGTERM after 2 s, SIGKILL after 10 s.
void WaitTermOrKill(pid_t Pid) {
  const auto Start = Clock::now();
  bool Termed = false;
  int Exit = 0;
  while (waitpid(Pid, &Exit, WNOHANG) == 0) {
    const auto Waited = Clock::now() - Start;
    if (Waited > std::chrono::seconds(10)) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &Exit, 0);
      return;
    }
    if (!Termed && Waited > std::chrono::seconds(2)) {
      kill(Pid, SIGTERM);
      Termed = true;
    }
    usleep(2000);
  }
}

// The environment of a start: the benchmark's own, with the home and the
// XDG folders of the user's data in Home.
std::vector<std::string> StartEnvironment(const std::string& Home, const std::string& StageLog) {
  static const char* const Replaced[] = {"HOME=",           "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=",
                                         "XDG_DATA_HOME=",  "XDG_STATE_HOME=",  "KX_STAGE_LOG="};
  std::vector<std::string> Env;
  for (char** E = environ; *E; ++E) {
    const std::string V = *E;
    if (std::none_of(std::begin(Replaced), std::end(Replaced), [&](const char* R) { return V.rfind(R, 0) == 0; }))
      Env.push_back(V);
  }
  Env.push_back("HOME=" + Home);
  Env.push_back("XDG_CONFIG_HOME=" + Home + "/.config");
  Env.push_back("XDG_CACHE_HOME=" + Home + "/.cache");
  Env.push_back("XDG_DATA_HOME=" + Home + "/.local/share");
  Env.push_back("XDG_STATE_HOME=" + Home + "/.local/state");
  if (!StageLog.empty()) Env.push_back("KX_STAGE_LOG=" + StageLog);
  return Env;
}

// One start of P with Home; its stage log at StageLog when not empty; its
// resident memory measured when MeasureRss.
TStart StartOnce(TWatch& W, const TProgram& P, const std::string& Home, const std::string& StageLog,
                 bool MeasureRss) {
  TStart R;
  if (!StageLog.empty()) fs::remove(StageLog);
  std::vector<std::string> Env = StartEnvironment(Home, StageLog);
  std::vector<char*> Envp;
  for (std::string& V : Env) Envp.push_back(V.data());
  Envp.push_back(nullptr);
  std::vector<std::string> Args = P.Argv;
  std::vector<char*> Argv;
  for (std::string& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  if (!P.Ours) posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  // The watch's damage exists and its earlier reports are dropped before the
  // program does; the events that come meanwhile wait in the connection until
  // the process id is known.
  W.Reset();
  pid_t Pid = 0;
  const auto Start = Clock::now();
  const int Err = posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), Envp.data());
  posix_spawn_file_actions_destroy(&Actions);
  if (Err != 0) return R;
  W.Expect(Pid);
  const bool Seen = W.FirstPaint(Start + std::chrono::seconds(10));
  const double Ms = std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
  if (Seen && MeasureRss) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    R.RssMib = ResidentMib(Pid);
  }
  W.CloseAll();
  WaitTermOrKill(Pid);
  if (!StageLog.empty()) ReadStages(StageLog, Start, R);
  R.Ms = Seen ? Ms : -1;
  return R;
}

double Median(std::vector<double> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  return V.size() % 2 ? V[V.size() / 2] : (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
}

int Rounds() {
  const char* E = std::getenv("KX_BENCH_PAIRS");
  int N = 0;
  if (E && *E) std::from_chars(E, E + std::strlen(E), N);
  return N > 0 ? N : 9;
}

// Whether Name runs: a path that exists, or a name found in PATH.
bool Present(const std::string& Name) {
  if (Name.find('/') != std::string::npos) return access(Name.c_str(), X_OK) == 0;
  const char* Path = std::getenv("PATH");
  std::istringstream Dirs(Path ? Path : "");
  std::string Dir;
  while (std::getline(Dirs, Dir, ':'))
    if (!Dir.empty() && access((Dir + "/" + Name).c_str(), X_OK) == 0) return true;
  return false;
}

// The uninstaller's stages: medians over its cold starts.
void PrintStages(const std::vector<TStart>& Starts) {
  std::printf("uninstaller start-up, medians of %zu cold starts (ms from start to the stage's end / its length):\n",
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
}

// "median (lowest-highest)" of the starts' times.
std::string Spread(const std::vector<TStart>& Starts) {
  std::vector<double> Ms;
  for (const TStart& S : Starts) Ms.push_back(S.Ms);
  if (Ms.empty()) return "-";
  char Text[64];
  std::snprintf(Text, sizeof Text, "%.1f ms (%.1f-%.1f)", Median(Ms), *std::min_element(Ms.begin(), Ms.end()),
                *std::max_element(Ms.begin(), Ms.end()));
  return Text;
}

void BM_FirstPaint(benchmark::State& State) {
  if (!getenv("DISPLAY")) {
    State.SkipWithError("no display (scripts/bench runs this under xvfb-run)");
    return;
  }
  // A connection held until the benchmark ends, as a desktop session's
  // clients hold theirs: otherwise the server resets each time a start's
  // program has gone (a virtual server started without -noreset does), and
  // every start meets a server whose memory (its frame buffer too) is fresh
  // again. The watch holds its own for the whole run as well.
  static Display* const Session = XOpenDisplay(nullptr);
  (void)Session;
  TWatch Watch;
  if (const std::string Why = Watch.Open(); !Why.empty()) {
    State.SkipWithError(Why.c_str());
    return;
  }
  const std::string Question = "Remove Qorvane Studio 11.0 and its settings from this computer?";
  const std::string Title = "Uninstall Qorvane Studio 11.0";
  std::vector<TProgram> Programs = {
      {"uninstaller", {KX_UNINSTALLER_PATH}, true},
      {"xlib", {KX_XRECT_PATH}, false},
      {"xmessage", {"xmessage", "-title", Title, "-buttons", "Uninstall:0,Cancel:1", Question}, false},
      {"yad", {"yad", "--title=" + Title, "--text=" + Question, "--image=dialog-question"}, false},
      {"zenity", {"zenity", "--question", "--title=" + Title, "--text=" + Question}, false},
  };
  for (auto It = Programs.begin(); It != Programs.end();) {
    if (Present(It->Argv[0])) {
      ++It;
      continue;
    }
    std::printf("first paint: %s is not installed (scripts/setup installs it); it is left out\n", It->Name.c_str());
    It = Programs.erase(It);
  }
  if (Programs.empty() || !Programs[0].Ours) {
    State.SkipWithError("the uninstaller is not built");
    return;
  }
  char RunTemplate[] = "/tmp/kx-first-paint-XXXXXX";
  const char* RunDir = mkdtemp(RunTemplate);
  if (!RunDir) {
    State.SkipWithError("no temporary folder");
    return;
  }
  const std::string StageLog = std::string(RunDir) + "/stages.log";
  const int N = Rounds();
  const size_t Count = Programs.size();
  std::vector<std::vector<TStart>> Cold(Count), Warm(Count);
  std::string Failed;
  for (auto _ : State) {
    for (int Round = 0; Round < N && Failed.empty(); ++Round) {
      for (size_t K = 0; K < Count && Failed.empty(); ++K) {
        const size_t I = (K + size_t(Round)) % Count;
        const TProgram& P = Programs[I];
        const std::string Home = std::string(RunDir) + "/home";
        std::error_code Ec;
        fs::remove_all(Home, Ec);
        if (!fs::create_directory(Home, Ec) || chmod(Home.c_str(), 0700) != 0) {
          Failed = "could not make a home folder";
          break;
        }
        const std::string Log = P.Ours ? StageLog : "";
        TStart C = StartOnce(Watch, P, Home, Log, true);
        C.LeftInHome = CountEntries(Home);
        const TStart H = StartOnce(Watch, P, Home, Log, false);
        fs::remove_all(Home, Ec);
        if (C.Ms < 0 || H.Ms < 0) {
          Failed = "no first paint from " + P.Name;
          break;
        }
        Cold[I].push_back(C);
        Warm[I].push_back(H);
      }
    }
    if (!Failed.empty()) {
      State.SkipWithError(Failed.c_str());
      break;
    }
    std::vector<double> Ours;
    for (const TStart& S : Cold[0]) Ours.push_back(S.Ms);
    State.SetIterationTime(Median(Ours) / 1000.0);
  }
  std::error_code Ec;
  fs::remove_all(RunDir, Ec);
  if (!Failed.empty()) return;

  std::printf("first paint, %d interleaved rounds; cold: a fresh home each start, warm: the same home again\n", N);
  std::printf("  %-12s %-26s %-26s %-14s %s\n", "program", "cold: median (low-high)", "warm: median (low-high)",
              "resident MiB", "left in home");
  for (size_t I = 0; I < Count; ++I) {
    std::vector<double> Rss, Left;
    for (const TStart& S : Cold[I]) {
      Rss.push_back(S.RssMib);
      Left.push_back(double(S.LeftInHome));
    }
    std::printf("  %-12s %-26s %-26s %-14.1f %.0f\n", Programs[I].Name.c_str(), Spread(Cold[I]).c_str(),
                Spread(Warm[I]).c_str(), Median(Rss), Median(Left));
    std::vector<double> Ms;
    for (const TStart& S : Cold[I]) Ms.push_back(S.Ms);
    State.counters[Programs[I].Name + "_ms"] = Median(Ms);
  }
  for (size_t I = 1; I < Count; ++I) {
    std::vector<double> Ratios;
    for (size_t R = 0; R < Cold[0].size() && R < Cold[I].size(); ++R) Ratios.push_back(Cold[0][R].Ms / Cold[I][R].Ms);
    const auto [Lo, Hi] = std::minmax_element(Ratios.begin(), Ratios.end());
    std::printf("ratio first_paint vs %s: %.2f (median of %zu interleaved pairs; spread %.2f-%.2f)\n",
                Programs[I].Name.c_str(), Median(Ratios), Ratios.size(), *Lo, *Hi);
  }
  PrintStages(Cold[0]);
  std::vector<double> Rss;
  for (const TStart& S : Cold[0]) Rss.push_back(S.RssMib);
  std::printf("uninstaller resident memory at rest: %.1f MiB (median; %.1f-%.1f)\n", Median(Rss),
              *std::min_element(Rss.begin(), Rss.end()), *std::max_element(Rss.begin(), Rss.end()));
  State.counters["rss_mib"] = Median(Rss);
  std::fflush(stdout);
}
BENCHMARK(BM_FirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
