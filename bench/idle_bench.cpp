// What a program left alone costs: the uninstaller, and the edit-box probe
// with its editor focused and blinking, beside the smallest Xlib program
// (bench/xrect.c, blinking a caret of its own for the editor's pair), each
// started on the display and left without input. Needs a display:
// scripts/bench runs it under xvfb-run when DISPLAY is unset.
//
// Method: the program is spawned with a temporary HOME, its window is waited
// for, then it settles for 2 s. Over the next IdleSeconds (20 s; the
// environment's KX_IDLE_SECONDS may shorten it) the voluntary context
// switches of all its threads (/proc/<pid>/task/*/status) and its CPU time
// (/proc/<pid>/stat) are counted; each return from sleep is one wake-up.
// The "after motion" cases first move the pointer over the window for 5 s
// (XTest, every 10 ms), wait 2 s and then count: an idle program must be back
// at rest by then. Two cases count while the uninstaller waits for an answer:
// its question box open (the window focused, Tab three times to its button
// and space, as a user would; the box is the window titled "Qorvane Studio"),
// and its main menu open (F10 on the focused window; the menu is the
// override-redirect window that then shows). After the count the box or menu
// is dismissed with Escape, the window is asked to close and the program
// waited for (killed after 10 s). Once the uninstaller's idle and open-box
// and open-menu cases and the editor's caret case have run, a line gives the
// open cases beside the idle window's and the caret's wake-ups added.
//
// Each case reports its wake-ups per second as its (manual) time per
// iteration in milliseconds, so the ratio lines compare wake-up rates (none
// is printed when the peer woke not at all); the counters wakeups_per_s and
// cpu_percent give each rate, and one line per case prints both.

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ChildProcess.h"
#include "tools/CloseRequest.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

int IdleSeconds() {
  const char* V = getenv("KX_IDLE_SECONDS");
  const int S = V ? atoi(V) : 0;
  return S > 0 ? S : 20;
}

// Voluntary context switches of all the process's threads, and its CPU time
// in seconds.
struct TUsage {
  uint64_t Switches = 0;
  double CpuSeconds = 0;
};

bool ReadUsage(pid_t Pid, TUsage& U) {
  U = {};
  const std::string Base = "/proc/" + std::to_string(Pid);
  DIR* Tasks = opendir((Base + "/task").c_str());
  if (!Tasks) return false;
  while (dirent* E = readdir(Tasks)) {
    if (E->d_name[0] == '.') continue;
    std::ifstream TaskStatus(Base + "/task/" + E->d_name + "/status");
    std::string Line;
    while (std::getline(TaskStatus, Line))
      if (Line.rfind("voluntary_ctxt_switches:", 0) == 0) U.Switches += std::stoull(Line.substr(24));
  }
  closedir(Tasks);
  std::ifstream Stat(Base + "/stat");
  std::string Text((std::istreambuf_iterator<char>(Stat)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis: state is field 3,
  // utime and stime are fields 14 and 15.
  const size_t Close = Text.rfind(')');
  if (Close == std::string::npos) return false;
  std::istringstream In(Text.substr(Close + 2));
  std::string Field;
  uint64_t UTime = 0, STime = 0;
  for (int I = 3; I <= 15 && In >> Field; ++I) {
    if (I == 14) UTime = std::stoull(Field);
    if (I == 15) STime = std::stoull(Field);
  }
  U.CpuSeconds = double(UTime + STime) / double(sysconf(_SC_CLK_TCK));
  return true;
}

// The top-level window named Name (no window manager: children of the root).
Window FindWindow(Display* D, const std::string& Name) {
  Window Root, Parent, *Kids = nullptr;
  unsigned N = 0;
  Window Found = None;
  if (!XQueryTree(D, DefaultRootWindow(D), &Root, &Parent, &Kids, &N)) return None;
  for (unsigned I = 0; I < N && !Found; ++I) {
    char* Title = nullptr;
    if (XFetchName(D, Kids[I], &Title) && Title) {
      if (std::string(Title).rfind(Name, 0) == 0) {
        XWindowAttributes A;
        if (XGetWindowAttributes(D, Kids[I], &A) && A.map_state == IsViewable) Found = Kids[I];
      }
      XFree(Title);
    }
  }
  if (Kids) XFree(Kids);
  return Found;
}

pid_t Spawn(const std::vector<std::string>& Args, const std::string& Home) {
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
  std::vector<std::string> Owned = Args;
  std::vector<char*> Argv;
  for (std::string& A : Owned) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t Pid = 0;
  const int Err = posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), Envp.data());
  posix_spawn_file_actions_destroy(&Actions);
  return Err == 0 ? Pid : -1;
}

void CloseAndWait(Display* D, Window W, pid_t Pid) {
  if (W != None) SendCloseRequest(D, W);
  benchchild::WaitOrKill(Pid);
}

// Moves the pointer to and fro over W for Ms milliseconds.
void MovePointer(Display* D, Window W, int32_t Ms) {
  XWindowAttributes A;
  if (!XGetWindowAttributes(D, W, &A)) return;
  Window Child;
  int X0 = 0, Y0 = 0;
  XTranslateCoordinates(D, W, DefaultRootWindow(D), 0, 0, &X0, &Y0, &Child);
  const auto End = Clock::now() + milliseconds(Ms);
  for (int32_t I = 0; Clock::now() < End; ++I) {
    const int X = X0 + 10 + (I * 7) % std::max(1, A.width - 20);
    const int Y = Y0 + 10 + (I * 3) % std::max(1, A.height - 20);
    XTestFakeMotionEvent(D, -1, X, Y, CurrentTime);
    XFlush(D);
    std::this_thread::sleep_for(milliseconds(10));
  }
  XSync(D, False);
}

// Presses and releases each key in turn (XTest), as typed.
void PressKeys(Display* D, std::initializer_list<KeySym> Keys) {
  for (KeySym K : Keys) {
    const KeyCode Code = XKeysymToKeycode(D, K);
    XTestFakeKeyEvent(D, Code, True, CurrentTime);
    XTestFakeKeyEvent(D, Code, False, CurrentTime);
    XSync(D, False);
    std::this_thread::sleep_for(milliseconds(30));
  }
}

// The viewable override-redirect children of the root (pop-up menus).
std::vector<Window> PopUps(Display* D) {
  std::vector<Window> Found;
  Window Root, Parent, *Kids = nullptr;
  unsigned N = 0;
  if (!XQueryTree(D, DefaultRootWindow(D), &Root, &Parent, &Kids, &N)) return Found;
  for (unsigned I = 0; I < N; ++I) {
    XWindowAttributes A;
    if (XGetWindowAttributes(D, Kids[I], &A) && A.map_state == IsViewable && A.override_redirect)
      Found.push_back(Kids[I]);
  }
  if (Kids) XFree(Kids);
  return Found;
}

// Polls Find every 50 ms for up to 10 s; None when nothing came.
template <class F>
Window WaitFor(F Find) {
  Window Found = None;
  for (auto Limit = Clock::now() + std::chrono::seconds(10); Found == None && Clock::now() < Limit;) {
    std::this_thread::sleep_for(milliseconds(50));
    Found = Find();
  }
  return Found;
}

const std::string QuestionTitle = "Qorvane Studio";

// Opens what the case waits on over the focused window W: the question box
// or the main menu; None when it did not show.
Window OpenQuestion(Display* D) {
  PressKeys(D, {XK_Tab, XK_Tab, XK_Tab, XK_space});
  return WaitFor([&] { return FindWindow(D, QuestionTitle); });
}
Window OpenMenu(Display* D) {
  const std::vector<Window> Before = PopUps(D);
  PressKeys(D, {XK_F10});
  return WaitFor([&] {
    for (Window P : PopUps(D))
      if (std::find(Before.begin(), Before.end(), P) == Before.end()) return P;
    return Window(None);
  });
}

// Escape to what is open, and waits (up to 2 s) until it is gone. The window
// may be destroyed at any point: the errors that brings are expected.
void Dismiss(Display* D, Window Open) {
  XSync(D, False);
  const auto Previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XWindowAttributes A;
  if (XGetWindowAttributes(D, Open, &A) && A.map_state == IsViewable) XSetInputFocus(D, Open, RevertToParent, CurrentTime);
  PressKeys(D, {XK_Escape});
  for (auto Limit = Clock::now() + std::chrono::seconds(2); Clock::now() < Limit;) {
    if (!XGetWindowAttributes(D, Open, &A) || A.map_state != IsViewable) break;
    std::this_thread::sleep_for(milliseconds(20));
  }
  XSync(D, False);
  XSetErrorHandler(Previous);
}

// The wake-ups a second of the cases run so far, by label.
std::map<std::string, double>& Rates() {
  static std::map<std::string, double> R;
  return R;
}

enum TCaseKind { ckIdle, ckAfterMotion, ckFocused, ckQuestion, ckMenu };

struct TCase {
  const char* Label;  // the case's name in the printed line
  std::vector<std::string> Args;
  std::string Title;  // the window's name, or its start
  TCaseKind Kind;
};

const char* const IdleLabel = "uninstaller";
const char* const CaretLabel = "edit probe, focused editor";
const char* const QuestionLabel = "uninstaller, question box open";
const char* const MenuLabel = "uninstaller, main menu open";

// Once the idle window's, the caret's and both open cases' rates are known:
// the open cases beside the idle window's and the caret's added.
void PrintWaitingBeside() {
  static bool Printed = false;
  const auto& R = Rates();
  for (const char* L : {IdleLabel, CaretLabel, QuestionLabel, MenuLabel})
    if (!R.count(L)) return;
  if (Printed) return;
  Printed = true;
  std::printf("idle waiting for an answer: question box open %.2f, main menu open %.2f wake-ups/s; "
              "the idle window's and the caret's added: %.2f\n",
              R.at(QuestionLabel), R.at(MenuLabel), R.at(IdleLabel) + R.at(CaretLabel));
}

void Run(benchmark::State& State, const TCase& C) {
  if (!getenv("DISPLAY")) {
    State.SkipWithError("no display (scripts/bench runs this under xvfb-run)");
    return;
  }
  Display* D = XOpenDisplay(nullptr);
  int Ev = 0, Er = 0, Major = 0, Minor = 0;
  if (!D || !XTestQueryExtension(D, &Ev, &Er, &Major, &Minor)) {
    if (D) XCloseDisplay(D);
    State.SkipWithError("no display with XTest");
    return;
  }
  char Template[] = "/tmp/kx-idle-XXXXXX";
  const char* Home = mkdtemp(Template);
  for (auto _ : State) {
    // The pointer rests outside every window unless the case moves it.
    XTestFakeMotionEvent(D, -1, 1, 1, CurrentTime);
    XSync(D, False);
    const pid_t Pid = Home ? Spawn(C.Args, Home) : -1;
    if (Pid < 0) {
      State.SkipWithError("could not start the program");
      break;
    }
    Window W = None;
    for (auto Limit = Clock::now() + std::chrono::seconds(20); W == None && Clock::now() < Limit;) {
      std::this_thread::sleep_for(milliseconds(50));
      W = FindWindow(D, C.Title);
    }
    if (W == None) {
      CloseAndWait(D, W, Pid);
      State.SkipWithError(("no window from " + C.Args[0]).c_str());
      break;
    }
    if (C.Kind == ckFocused || C.Kind == ckQuestion || C.Kind == ckMenu) {
      // No window manager gives the focus: the window takes it as the
      // active window would.
      XSetInputFocus(D, W, RevertToParent, CurrentTime);
      XSync(D, False);
    }
    Window Open = None;
    if (C.Kind == ckQuestion || C.Kind == ckMenu) {
      // The window is painted and ready for keys once it has settled.
      std::this_thread::sleep_for(milliseconds(500));
      Open = C.Kind == ckQuestion ? OpenQuestion(D) : OpenMenu(D);
      if (Open == None) {
        CloseAndWait(D, W, Pid);
        State.SkipWithError(C.Kind == ckQuestion ? "the question box did not open" : "the main menu did not open");
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (C.Kind == ckAfterMotion) {
      MovePointer(D, W, 5000);
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    TUsage Before, After;
    const int Seconds = C.Kind == ckAfterMotion ? std::max(1, IdleSeconds() / 2) : IdleSeconds();
    const bool Read = ReadUsage(Pid, Before);
    std::this_thread::sleep_for(std::chrono::seconds(Seconds));
    const bool ReadAgain = ReadUsage(Pid, After);
    if (Open != None) Dismiss(D, Open);
    CloseAndWait(D, W, Pid);
    if (!Read || !ReadAgain) {
      State.SkipWithError("could not read the program's usage");
      break;
    }
    const double WakeUps = double(After.Switches - Before.Switches) / Seconds;
    const double Cpu = 100.0 * (After.CpuSeconds - Before.CpuSeconds) / Seconds;
    State.SetIterationTime(WakeUps / 1000.0);
    State.counters["wakeups_per_s"] = WakeUps;
    State.counters["cpu_percent"] = Cpu;
    std::printf("idle %s: %.2f wake-ups/s, %.3f %% of a core over %d s\n", C.Label, WakeUps, Cpu,
                Seconds);
    Rates()[C.Label] = WakeUps;
    PrintWaitingBeside();
    std::fflush(stdout);
  }
  if (Home) {
    std::error_code Ec;
    std::filesystem::remove_all(Home, Ec);
  }
  XCloseDisplay(D);
}

const std::string Uninstaller = KX_UNINSTALLER_PATH;
const std::string Xrect = KX_XRECT_PATH;
const std::string EditProbe = KX_EDIT_PROBE_PATH;

void BM_Idle_Ours(benchmark::State& S) { Run(S, {IdleLabel, {Uninstaller}, "Uninstall Qorvane Studio", ckIdle}); }
void BM_Idle_Xlib(benchmark::State& S) { Run(S, {"xrect", {Xrect}, "xrect", ckIdle}); }
void BM_IdleAfterMotion_Ours(benchmark::State& S) {
  Run(S, {"uninstaller after motion", {Uninstaller}, "Uninstall Qorvane Studio", ckAfterMotion});
}
void BM_IdleAfterMotion_Xlib(benchmark::State& S) { Run(S, {"xrect after motion", {Xrect}, "xrect", ckAfterMotion}); }
void BM_IdleBlink_Ours(benchmark::State& S) { Run(S, {CaretLabel, {EditProbe}, "EditProbe", ckFocused}); }
// Waiting for an answer: no peer, the line after them compares.
void BM_IdleQuestionOpen(benchmark::State& S) {
  Run(S, {QuestionLabel, {Uninstaller}, "Uninstall Qorvane Studio", ckQuestion});
}
void BM_IdleMenuOpen(benchmark::State& S) { Run(S, {MenuLabel, {Uninstaller}, "Uninstall Qorvane Studio", ckMenu}); }
void BM_IdleBlink_Xlib(benchmark::State& S) { Run(S, {"xrect blinking a caret", {Xrect, "blink"}, "xrect", ckFocused}); }

BENCHMARK(BM_Idle_Xlib)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Idle_Ours)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleAfterMotion_Xlib)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleAfterMotion_Ours)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleBlink_Xlib)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleBlink_Ours)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleQuestionOpen)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleMenuOpen)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
