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

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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

void WaitOrKill(pid_t Pid) {
  const auto Limit = Clock::now() + std::chrono::seconds(10);
  int Exit = 0;
  while (waitpid(Pid, &Exit, WNOHANG) == 0) {
    if (Clock::now() > Limit) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &Exit, 0);
      return;
    }
    usleep(2000);
  }
}

// One start of Program; the seconds to its first damage, or < 0 on failure.
double FirstPaint(const std::string& Program, const std::string& Home) {
  Watch W;
  if (!W.Open()) return -1;
  std::vector<std::string> Env;
  for (char** E = environ; *E; ++E) {
    const std::string V = *E;
    if (V.rfind("HOME=", 0) && V.rfind("XDG_CACHE_HOME=", 0) && V.rfind("XDG_DATA_HOME=", 0)) Env.push_back(V);
  }
  Env.push_back("HOME=" + Home);
  Env.push_back("XDG_CACHE_HOME=" + Home + "/.cache");
  Env.push_back("XDG_DATA_HOME=" + Home + "/.local/share");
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
  if (Err != 0) return -1;
  const bool Seen = W.FirstDamage(Start + std::chrono::seconds(10));
  const double Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
  W.CloseAll();
  WaitOrKill(Pid);
  return Seen ? Seconds : -1;
}

void Run(benchmark::State& State, const std::string& Program) {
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
  for (auto _ : State) {
    const double T = FirstPaint(Program, Home);
    if (T < 0) {
      State.SkipWithError(("no first damage from " + Program).c_str());
      break;
    }
    State.SetIterationTime(T);
  }
  std::error_code Ec;
  std::filesystem::remove_all(Home, Ec);
}

void BM_FirstPaint_Xlib(benchmark::State& State) { Run(State, KX_XRECT_PATH); }
BENCHMARK(BM_FirstPaint_Xlib)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FirstPaint_Ours(benchmark::State& State) { Run(State, KX_UNINSTALLER_PATH); }
BENCHMARK(BM_FirstPaint_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
