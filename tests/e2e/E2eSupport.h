#pragma once
// The end-to-end driver's tools: a temporary user tree (HOME, XDG_CACHE_HOME,
// XDG_DATA_HOME) with the uninstaller's folders, the uninstaller started on
// it as another process (output kept in a file, PATH led by a folder of
// stubs), its windows found by title on the X server, their pixels read back
// (XGetImage), keys and clicks sent through xdotool (XTest), closing through
// tools/xclose. No window manager runs under Xvfb: nothing here sleeps a
// fixed time, every wait polls for what it waits for, with a time-out.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/X11Pixels.h"
#include "platform/x11/X11Visual.h"
#include "tests/TestSupport.h"
#include "tools/CloseRequest.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

// How long a wait lasts at most: sized for a loaded machine. A wait ends as
// soon as what it waits for holds, so the time-out costs nothing when
// things work.
inline constexpr double WaitSeconds = 30;

// Polls Done every 10 ms until it holds or Seconds have passed.
inline bool WaitFor(const std::function<bool()>& Done, double Seconds = WaitSeconds) {
  return kxtest::WaitFor(Done, std::chrono::duration<double>(Seconds));
}

// Runs Argv (no shell) with Env added to this process's environment; its
// exit status, -1 when it could not start or died of a signal.
inline int RunTool(const std::vector<std::string>& Argv) {
  std::vector<char*> A;
  std::vector<std::string> Copy = Argv;
  for (std::string& S : Copy) A.push_back(S.data());
  A.push_back(nullptr);
  pid_t Pid = 0;
  if (posix_spawnp(&Pid, A[0], nullptr, nullptr, A.data(), environ) != 0) return -1;
  int ExitCode = 0;
  while (waitpid(Pid, &ExitCode, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(ExitCode) ? WEXITSTATUS(ExitCode) : -1;
}

// Why no pseudo-terminal can be had here (no /dev/ptmx, no devpts mounted);
// "" when one can.
inline std::string NoPseudoTerminal() {
  int Master, Slave;
  if (!kxtest::OpenPseudoTerminal(Master, Slave)) return std::string("no pseudo-terminal here: ") + std::strerror(errno);
  close(Slave);
  close(Master);
  return "";
}

// The user an unprivileged program runs as when the tests run as root.
inline constexpr uid_t UnprivilegedId = 65534;

// A fresh temporary user: Root/home, Root/home/.cache, Root/home/.local/share
// and Root/stubs (first in the program's PATH); removed on destruction.
class UserTree {
 public:
  UserTree() {
    std::string T = (fs::temp_directory_path() / "kx-e2e-XXXXXX").string();
    Root = mkdtemp(T.data());
    Home = Root + "/home";
    Cache = Home + "/.cache";
    Data = Home + "/.local/share";
    Stubs = Root + "/stubs";
    for (const std::string& P : {Cache, Data, Stubs}) fs::create_directories(P);
  }
  ~UserTree() {
    std::error_code Ec;
    fs::permissions(Root, fs::perms::owner_all, fs::perm_options::add, Ec);
    for (auto It = fs::recursive_directory_iterator(Root, Ec); !Ec && It != fs::recursive_directory_iterator();
         It.increment(Ec))
      if (It->is_directory(Ec) && !It->is_symlink(Ec)) fs::permissions(It->path(), fs::perms::owner_all, fs::perm_options::add, Ec);
    fs::remove_all(Root, Ec);
  }
  UserTree(const UserTree&) = delete;
  UserTree& operator=(const UserTree&) = delete;

  // A file (and its folders) at Path below Root.
  void File(const std::string& Path, const std::string& Text = "x") const {
    fs::create_directories(fs::path(Root + "/" + Path).parent_path());
    std::ofstream(Root + "/" + Path) << Text;
  }
  void Folder(const std::string& Path) const { fs::create_directories(Root + "/" + Path); }

  // The uninstaller's usual folders: Caches/QorvaneStudio and in B =
  // Application Support/QorvaneStudio: Versions/11.0, Versions/10.0,
  // ProjectsExtraData, Templates, "Styles and Transitions", other; a file in
  // each.
  void MakeProductFolders() const {
    const std::string B = "home/.local/share/QorvaneStudio/";
    for (const std::string& P : {std::string("home/.cache/QorvaneStudio/c"), B + "Versions/11.0/v", B + "Versions/10.0/v",
                                 B + "ProjectsExtraData/p", B + "Templates/t", B + "Styles and Transitions/s",
                                 B + "other/o"})
      File(P);
  }

  // Every item below Root/home, sorted, as its path from Root followed by
  // what it is: a folder and its mode; a link and its target (not entered);
  // a file, its mode, size, modification time and bytes (a hash of them when
  // they are many). Any item added, removed, replaced or rewritten changes
  // the listing; nothing is left out.
  std::vector<std::string> Listing() const {
    std::vector<std::string> Items;
    for (auto It = fs::recursive_directory_iterator(Home); It != fs::recursive_directory_iterator(); ++It) {
      const std::string Path = It->path().string();
      std::string Item = Path.substr(Root.size() + 1);
      struct stat St {};
      if (lstat(Path.c_str(), &St) != 0) {
        Item += " (gone while listed)";
      } else if (S_ISLNK(St.st_mode)) {
        Item += " -> " + fs::read_symlink(It->path()).string();
      } else {
        char Mode[8];
        std::snprintf(Mode, sizeof Mode, "%04o", unsigned(St.st_mode & 07777));
        Item += S_ISDIR(St.st_mode) ? std::string(" folder ") + Mode : std::string(" mode ") + Mode;
        if (S_ISREG(St.st_mode)) {
          std::ifstream In(Path, std::ios::binary);
          const std::string Bytes{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
          Item += " size " + std::to_string(St.st_size) + " time " + std::to_string(St.st_mtim.tv_sec) + "." +
                  std::to_string(St.st_mtim.tv_nsec) + " bytes " +
                  (Bytes.size() <= 64 ? "\"" + Bytes + "\"" : "#" + std::to_string(std::hash<std::string>()(Bytes)));
        }
      }
      Items.push_back(std::move(Item));
    }
    std::sort(Items.begin(), Items.end());
    return Items;
  }

  // Hands Root and everything below it to UnprivilegedId when the tests run
  // as root (links themselves, never their targets).
  void GiveToUnprivileged() const {
    if (geteuid() != 0) return;
    std::error_code Ec;
    lchown(Root.c_str(), UnprivilegedId, UnprivilegedId);
    for (auto It = fs::recursive_directory_iterator(Root, Ec); !Ec && It != fs::recursive_directory_iterator();
         It.increment(Ec))
      lchown(It->path().c_str(), UnprivilegedId, UnprivilegedId);
  }

  // A stub Name in Stubs that appends each of its arguments as a line to
  // Root/Name.args and exits 0.
  void RecordingStub(const std::string& Name) const {
    const std::string P = Stubs + "/" + Name;
    std::ofstream(P) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << Root << "/" << Name
                     << ".args'\n";
    chmod(P.c_str(), 0755);
  }

  std::string Root, Home, Cache, Data, Stubs;
};

// The uninstaller as a child process on the tree's user.
class Program {
 public:
  // Starts Path with HOME and XDG_* pointing into Tree, PATH led by its
  // stubs; standard output and error go to Tree.Root/output.txt unless
  // StdOut says otherwise. Unset: names of variables to leave out
  // altogether.
  // Extra: NAME=value entries added last.
  bool Start(const std::string& Path, const UserTree& Tree, const std::vector<std::string>& Unset = {},
             const std::vector<std::string>& Extra = {}) {
    FOutput = Tree.Root + "/output.txt";
    std::vector<std::string> Env;
    const auto Dropped = [&](const std::string& V) {
      for (const char* N : {"HOME=", "XDG_CACHE_HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "PATH=", "LSAN_OPTIONS="})
        if (V.rfind(N, 0) == 0) return true;
      return false;
    };
    for (char** E = environ; *E; ++E)
      if (!Dropped(*E)) Env.push_back(*E);
    const std::pair<std::string, std::string> Mine[] = {
        {"HOME", Tree.Home},
        {"XDG_CACHE_HOME", Tree.Cache},
        {"XDG_DATA_HOME", Tree.Data},
        {"XDG_CONFIG_HOME", Tree.Home + "/.config"},
        {"PATH", Tree.Stubs + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")}};
    for (const auto& [Name, Value] : Mine)
      if (std::find(Unset.begin(), Unset.end(), Name) == Unset.end()) Env.push_back(Name + "=" + Value);
    Env.push_back("KX_PLATFORM=x11");
    // A sanitizer build reports fontconfig's own leftovers; only those are
    // let pass, without the list of those passed, so standard error holds
    // the program's own lines and a leak report only.
    Env.push_back(std::string("LSAN_OPTIONS=suppressions=") + KX_LSAN_SUPPRESSIONS + ":print_suppressions=0");
    Env.insert(Env.end(), Extra.begin(), Extra.end());
    std::vector<char*> Envp;
    for (std::string& V : Env) Envp.push_back(V.data());
    Envp.push_back(nullptr);
    std::string Arg0 = Path;
    char* Argv[] = {Arg0.data(), nullptr};
    // With an unread pipe, standard output is a pipe whose reading end is
    // closed before the program writes: a write there fails (or raises
    // SIGPIPE). With a held pipe, the reading end stays open here and is
    // never read: a write waits once the pipe is full. With a held
    // terminal, it is the slave of a new pseudo-terminal (opened without
    // becoming anyone's controlling terminal) whose master stays open here
    // and is never read: a write waits once the terminal's buffers are
    // full. A held pipe with standard error is a held pipe at descriptors
    // 1 and 2 both, as "program 2>&1 | reader" gives. Closed, the program
    // starts without descriptor 1.
    // Pipe: the reading end (a terminal's master) and the writing end (its
    // slave).
    int Pipe[2] = {-1, -1};
    const bool Terminal = StdOut == StdOutKind::HeldTerminal || StdOut == StdOutKind::HeldRawTerminal;
    const bool WithStdErr = StdOut == StdOutKind::HeldPipeWithStdErr;
    const bool Held = StdOut == StdOutKind::HeldPipe || WithStdErr || Terminal;
    const bool Piped = StdOut == StdOutKind::UnreadPipe || StdOut == StdOutKind::HeldPipe || WithStdErr;
    if (Piped && pipe2(Pipe, O_CLOEXEC) != 0) return false;
    if (Terminal && !OpenTerminal(Pipe)) return false;
    const auto ClosePipe = [&] {  // the parent's ends: the reading one gone or held, nobody reads
      if (Pipe[0] >= 0 && Held)
        FHeldRead = Pipe[0];
      else if (Pipe[0] >= 0)
        close(Pipe[0]);
      if (Pipe[1] >= 0) close(Pipe[1]);
    };
    if (Unprivileged && geteuid() == 0) {
      // posix_spawn cannot change the user: fork, and in the child only
      // calls that are safe between fork and exec.
      const int Out = open(FOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (Out < 0) return false;
      FPid = fork();
      if (FPid == 0) {
        if (dup2(WithStdErr ? Pipe[1] : Out, 2) < 0 ||
            (StdOut == StdOutKind::Closed ? close(1) : dup2(Pipe[1] >= 0 ? Pipe[1] : Out, 1)) < 0 ||
            setgroups(0, nullptr) != 0 || setgid(UnprivilegedId) != 0 || setuid(UnprivilegedId) != 0)
          _exit(126);
        execve(Path.c_str(), Argv, Envp.data());
        _exit(127);
      }
      close(Out);
      ClosePipe();
      return FPid > 0;
    }
    posix_spawn_file_actions_t A;
    posix_spawn_file_actions_init(&A);
    if (WithStdErr)
      posix_spawn_file_actions_adddup2(&A, Pipe[1], 2);
    else
      posix_spawn_file_actions_addopen(&A, 2, FOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (StdOut == StdOutKind::Closed)
      posix_spawn_file_actions_addclose(&A, 1);
    else
      posix_spawn_file_actions_adddup2(&A, Pipe[1] >= 0 ? Pipe[1] : 2, 1);
    const bool Ok = posix_spawn(&FPid, Path.c_str(), &A, nullptr, Argv, Envp.data()) == 0;
    posix_spawn_file_actions_destroy(&A);
    ClosePipe();
    return Ok;
  }
  ~Program() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    if (FHeldRead >= 0) close(FHeldRead);
  }

  // The exit status once the program ended within Seconds; -1 when it died
  // of a signal, nullopt when it is still running.
  std::optional<int> WaitExit(double Seconds = WaitSeconds) {
    int ExitCode = 0;
    if (!WaitFor([&] { return waitpid(FPid, &ExitCode, WNOHANG) == FPid; }, Seconds)) return std::nullopt;
    FPid = 0;
    return WIFEXITED(ExitCode) ? WEXITSTATUS(ExitCode) : -1;
  }
  void Signal(int Sig) const { kill(FPid, Sig); }
  // Start runs the program as UnprivilegedId when this process runs as root
  // (as CI does), so the permissions of the user's folders apply to it.
  bool Unprivileged = false;
  // The program's standard output: with standard error in the output file;
  // a pipe nobody reads (its reading end closed, or held open and never
  // read); a pseudo-terminal whose master is held open and never read, in
  // its usual (cooked) modes or made raw (cfmakeraw: no output processing,
  // a line end is "\n" where cooked gives "\r\n"); or no descriptor 1 at
  // all. Output() then holds standard error alone. HeldPipeWithStdErr: a
  // held pipe that standard error shares; Output() is then empty, and
  // HeldOutput() gives both streams as the reader gets them.
  enum class StdOutKind { File, UnreadPipe, HeldPipe, HeldPipeWithStdErr, HeldTerminal, HeldRawTerminal, Closed };
  StdOutKind StdOut = StdOutKind::File;
  pid_t Pid() const { return FPid; }
  // What the held end (of a held pipe or terminal) has to give, read without
  // waiting: for once the program has ended, since reading it earlier
  // would make room for the program's writes.
  std::string HeldOutput() const { return FHeldRead < 0 ? "" : kxtest::ReadWithoutWaiting(FHeldRead); }
  // The bytes a held pipe holds for its reader (FIONREAD) and how many it
  // holds at most (F_GETPIPE_SZ); -1 without a held pipe.
  int HeldUnread() const {
    int Bytes = 0;
    return FHeldRead >= 0 && ioctl(FHeldRead, FIONREAD, &Bytes) == 0 ? Bytes : -1;
  }
  int HeldCapacity() const { return FHeldRead < 0 ? -1 : fcntl(FHeldRead, F_GETPIPE_SZ); }
  // Where the program is, for a failure's message: ended, or what its
  // standard output is and each of its threads' state, the kernel function
  // it sleeps in and the call it is in (/proc's wchan and syscall: the
  // call's number and arguments, a write told by name with its descriptor
  // and size).
  std::string State() const {
    if (FPid <= 0) return "the program has ended";
    const std::string Proc = "/proc/" + std::to_string(FPid);
    const auto Read = [](const std::string& Path) {
      std::ifstream In(Path);
      std::string Text;
      std::getline(In, Text);
      return Text;
    };
    std::string Text = "the program is still running";
    std::error_code Ec;
    Text += "; its standard output is " + fs::read_symlink(Proc + "/fd/1", Ec).string();
    for (auto It = fs::directory_iterator(Proc + "/task", Ec); !Ec && It != fs::directory_iterator(); It.increment(Ec)) {
      const std::string Task = It->path().string();
      const char State = kxtest::ProcState(Task);
      const std::vector<std::string> Call = kxtest::ProcCall(Task);  // number, descriptor, buffer, size, ...
      Text += "; thread " + It->path().filename().string() + " state " + std::string(1, State ? State : '?') +
              " in " + Read(Task + "/wchan");
      if (Call.size() >= 4 && Call[0] == std::to_string(SYS_write))
        Text += ", write(" + std::to_string(std::stoul(Call[1], nullptr, 16)) + ", " +
                std::to_string(std::stoul(Call[3], nullptr, 16)) + " bytes)";
      else if (!Call.empty())
        Text += ", system call " + Call[0];
    }
    return Text;
  }
  std::string Output() const {
    std::ifstream In(FOutput);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
  }

 private:
  // A new pseudo-terminal: Ends[0] its master, Ends[1] its slave, neither
  // a controlling terminal of this process; the slave made raw for
  // HeldRawTerminal, and the unprivileged user's when the program runs as
  // that user, as a user's own terminal is (so the program may open it
  // again by its name). False, with nothing left open, when one could not
  // be had.
  bool OpenTerminal(int (&Ends)[2]) const {
    int Master, Slave;
    if (!kxtest::OpenPseudoTerminal(Master, Slave)) return false;
    termios Modes{};
    bool Ok = true;
    if (StdOut == StdOutKind::HeldRawTerminal) {
      Ok = tcgetattr(Slave, &Modes) == 0;
      cfmakeraw(&Modes);
      Ok = Ok && tcsetattr(Slave, TCSANOW, &Modes) == 0;
    }
    if (Ok && Unprivileged && geteuid() == 0) Ok = fchown(Slave, UnprivilegedId, gid_t(-1)) == 0;
    if (!Ok) {
      close(Slave);
      close(Master);
      return false;
    }
    Ends[0] = Master;
    Ends[1] = Slave;
    return true;
  }

  pid_t FPid = 0;
  int FHeldRead = -1;  // the reading end of a held pipe, the master of a held terminal
  std::string FOutput;
};

// RGB pixels of a window, rows top first.
struct Shot {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Rgb;  // 0xRRGGBB
  // The bits of red, green and blue in the window's visual.
  int Bits[3] = {8, 8, 8};
  uint32_t At(int X, int Y) const { return Rgb[size_t(Y) * size_t(Width) + size_t(X)]; }
};

// One band of rows holding something other than the background, and the
// columns it spans.
struct Band {
  int Top, Bottom, Left, Right;  // inclusive
  int CentreX() const { return (Left + Right) / 2; }
  int CentreY() const { return (Top + Bottom) / 2; }
};

// The display connection of the driver and its window operations.
class Screen {
 public:
  // Windows of the program come and go while the driver looks at them: a
  // request on a window destroyed in between fails with BadWindow or
  // BadDrawable, which must not end the driver (Xlib's default handler
  // exits). Such a call answers failure and the caller polls again.
  //
  // The virtual server resets when its last client has gone (the previous
  // case's program and driver): a connection asked for meanwhile is refused,
  // so the driver asks again for a few seconds.
  Screen() : D(Connect()) { XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); }
  ~Screen() {
    if (D) XCloseDisplay(D);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  static Display* Connect() {
    if (!std::getenv("DISPLAY")) return nullptr;
    for (int32_t I = 0; I < 50; ++I) {
      if (Display* Opened = XOpenDisplay(nullptr)) return Opened;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
  }
  bool Open() const { return D != nullptr; }

  // The viewable top-level windows whose title is Title.
  // Under a window manager a top-level window sits inside the manager's
  // frame (and its frame's parts), so the search goes down a few levels.
  std::vector<Window> Windows(const std::string& Title) const {
    std::vector<Window> Found;
    Collect(DefaultRootWindow(D), Title, 3, Found);
    return Found;
  }
  // Window's place on the root and its size (pixels); false when gone.
  bool RootRect(Window W, int& X, int& Y, int& Width, int& Height) const {
    XWindowAttributes A;
    Window Child;
    if (!XGetWindowAttributes(D, W, &A) ||
        !XTranslateCoordinates(D, W, DefaultRootWindow(D), 0, 0, &X, &Y, &Child))
      return false;
    Width = A.width;
    Height = A.height;
    return true;
  }
  // Replaces the root's resource database (RESOURCE_MANAGER), where programs
  // read Xft.dpi; an empty Text removes it.
  void SetResources(const std::string& Text) const {
    const Atom R = XInternAtom(D, "RESOURCE_MANAGER", False);
    if (Text.empty())
      XDeleteProperty(D, DefaultRootWindow(D), R);
    else
      XChangeProperty(D, DefaultRootWindow(D), R, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(Text.data()), int(Text.size()));
    XSync(D, False);
  }
  // W's 32-bit property Name (CARDINAL), empty when it has none.
  std::vector<unsigned long> Cardinals(Window W, const char* Name) const {
    std::vector<unsigned long> Out;
    Atom Type = 0;
    int Format = 0;
    unsigned long Count = 0, After = 0;
    unsigned char* Data = nullptr;
    if (XGetWindowProperty(D, W, XInternAtom(D, Name, False), 0, 1 << 20, False, XA_CARDINAL, &Type, &Format,
                           &Count, &After, &Data) == Success &&
        Data && Format == 32)
      Out.assign(reinterpret_cast<const unsigned long*>(Data), reinterpret_cast<const unsigned long*>(Data) + Count);
    if (Data) XFree(Data);
    return Out;
  }
  // W's WM_HINTS: the input hint and the window group (each false or 0 when
  // not given); false when W has none.
  bool Hints(Window W, bool& Input, Window& Group) const {
    XWMHints* H = XGetWMHints(D, W);
    if (!H) return false;
    Input = (H->flags & InputHint) && H->input;
    Group = (H->flags & WindowGroupHint) ? H->window_group : 0;
    XFree(H);
    return true;
  }
  Window Root() const { return DefaultRootWindow(D); }
  int ScreenWidth() const { return DisplayWidth(D, DefaultScreen(D)); }
  int ScreenHeight() const { return DisplayHeight(D, DefaultScreen(D)); }
  // Waits for a viewable window titled Title; 0 after Seconds.
  Window WaitWindow(const std::string& Title, double Seconds = WaitSeconds) const {
    Window W = 0;
    WaitFor(
        [&] {
          const auto All = Windows(Title);
          W = All.empty() ? 0 : All.back();
          return W != 0;
        },
        Seconds);
    return W;
  }
  // Waits until W is no longer viewable (hidden or destroyed).
  bool WaitHidden(Window W, double Seconds = WaitSeconds) const {
    return WaitFor(
        [&] {
          const auto All = Windows(TitleOf(W));
          return std::find(All.begin(), All.end(), W) == All.end();
        },
        Seconds);
  }
  bool WaitGone(const std::string& Title, double Seconds = WaitSeconds) const {
    return WaitFor([&] { return Windows(Title).empty(); }, Seconds);
  }

  std::optional<Shot> Capture(Window W) const {
    XWindowAttributes A;
    if (!XGetWindowAttributes(D, W, &A)) return std::nullopt;
    XImage* I = XGetImage(D, W, 0, 0, unsigned(A.width), unsigned(A.height), AllPlanes, ZPixmap);
    if (!I) return std::nullopt;
    // The pixels are the window's visual's (its masks in the image), each
    // channel scaled to 8 bits.
    platform::X11PixelLayout Masks;
    Masks.Red = uint32_t(I->red_mask), Masks.Green = uint32_t(I->green_mask), Masks.Blue = uint32_t(I->blue_mask);
    Shot S{A.width, A.height, {}, {platform::MaskBits(Masks.Red), platform::MaskBits(Masks.Green), platform::MaskBits(Masks.Blue)}};
    S.Rgb.resize(size_t(A.width) * size_t(A.height));
    for (int Y = 0; Y < A.height; ++Y)
      for (int X = 0; X < A.width; ++X)
        S.Rgb[size_t(Y) * size_t(A.width) + size_t(X)] = platform::RgbOfPixel(Masks, uint32_t(XGetPixel(I, X, Y)));
    XDestroyImage(I);
    return S;
  }
  // Colour Rgb as window W shows it (in its visual's precision, read back as
  // Capture reads it); Rgb itself when W is gone.
  uint32_t AsShown(Window W, uint32_t Rgb) const {
    XWindowAttributes A;
    if (!XGetWindowAttributes(D, W, &A)) return Rgb;
    const platform::X11PixelLayout L = platform::LayoutOfVisual(D, A.visual, A.depth);
    return platform::RgbOfPixel(L, platform::X11PixelConverter(L).Pixel(uint8_t(Rgb >> 16), uint8_t(Rgb >> 8), uint8_t(Rgb)));
  }
  // Waits until the window has painted and settled: captures 50 ms apart
  // that stay equal, and not of one colour, for a quarter of a second.
  std::optional<Shot> WaitSettled(Window W, double Seconds = WaitSeconds) const {
    std::optional<Shot> Last;
    int Same = 0;
    const auto Plain = [](const Shot& X) {
      return std::all_of(X.Rgb.begin(), X.Rgb.end(), [&](uint32_t P) { return P == X.Rgb[0]; });
    };
    const bool Ok = WaitFor(
        [&] {
          std::optional<Shot> S = Capture(W);
          const bool Stable = S && !S->Rgb.empty() && !Plain(*S) && Last && Last->Width == S->Width &&
                              Last->Height == S->Height && Last->Rgb == S->Rgb;
          Same = Stable ? Same + 1 : 0;
          Last = std::move(S);
          if (Same >= 5) return true;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          return false;
        },
        Seconds);
    return Ok ? Last : std::nullopt;
  }
  // Waits until the window's pixel (1, 1) is Colour: its first paint is there.
  std::optional<Shot> WaitPainted(Window W, uint32_t Colour, double Seconds = WaitSeconds) const {
    std::optional<Shot> S;
    WaitFor([&] { return (S = Capture(W)) && S->Width > 1 && S->Height > 1 && S->At(1, 1) == Colour; }, Seconds);
    return S && S->Width > 1 && S->At(1, 1) == Colour ? S : std::nullopt;
  }

  // Gives W the keyboard focus and types Keys (xdotool key names).
  bool Keys(Window W, const std::vector<std::string>& Keys) const {
    if (RunTool({"xdotool", "windowfocus", "--sync", std::to_string(W)}) != 0) return false;
    std::vector<std::string> Argv = {"xdotool", "key", "--delay", "20"};
    Argv.insert(Argv.end(), Keys.begin(), Keys.end());
    return RunTool(Argv) == 0;
  }
  // The pop-up menus on the screen: viewable override-redirect windows on
  // the root typed _NET_WM_WINDOW_TYPE_POPUP_MENU, bottom first (a sub-menu
  // after the menu it opened from).
  int Menus() const { return int(MenuWindows().size()); }
  std::vector<Window> MenuWindows() const {
    const Atom Type = XInternAtom(D, "_NET_WM_WINDOW_TYPE", False);
    const Atom PopUp = XInternAtom(D, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    Window Root, Parent, *Kids = nullptr;
    unsigned N = 0;
    std::vector<Window> Found;
    if (!XQueryTree(D, DefaultRootWindow(D), &Root, &Parent, &Kids, &N)) return Found;
    for (unsigned I = 0; I < N; ++I) {
      XWindowAttributes A;
      if (!XGetWindowAttributes(D, Kids[I], &A) || A.map_state != IsViewable || !A.override_redirect) continue;
      Atom Got = 0;
      int Format = 0;
      unsigned long Items = 0, After = 0;
      unsigned char* Data = nullptr;
      if (XGetWindowProperty(D, Kids[I], Type, 0, 1, False, XA_ATOM, &Got, &Format, &Items, &After, &Data) ==
              Success &&
          Data && Format == 32 && Items == 1 && *reinterpret_cast<const Atom*>(Data) == PopUp)
        Found.push_back(Kids[I]);
      if (Data) XFree(Data);
    }
    if (Kids) XFree(Kids);
    return Found;
  }
  // Whether this client can take the keyboard now (it lets it go at once):
  // no other client holds a grab on it.
  bool CanGrabKeyboard() const {
    const bool Took = XGrabKeyboard(D, DefaultRootWindow(D), False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                      GrabSuccess;
    if (Took) XUngrabKeyboard(D, CurrentTime);
    XSync(D, False);
    return Took;
  }
  // Runs xdotool with Args (after "xdotool"); true when it succeeded.
  bool Xdotool(const std::vector<std::string>& Args) const {
    std::vector<std::string> Argv = {"xdotool"};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return RunTool(Argv) == 0;
  }
  // Asks W to close as a window manager does (WM_DELETE_WINDOW), as
  // tools/xclose does, through this connection: no program to start, so the
  // request is out at once.
  bool RequestClose(Window W) const { return SendCloseRequest(D, W); }
  // Moves the pointer to (X, Y) of W and clicks the left button.
  bool Click(Window W, int X, int Y) const {
    return RunTool({"xdotool", "mousemove", "--sync", "--window", std::to_string(W), std::to_string(X),
                    std::to_string(Y), "click", "1"}) == 0;
  }

 private:
  std::string TitleOf(Window W) const {
    std::string Title;
    XTextProperty P;
    const Atom NetName = XInternAtom(D, "_NET_WM_NAME", False);
    if (XGetTextProperty(D, W, &P, NetName) && P.value) {
      Title.assign(reinterpret_cast<const char*>(P.value), P.nitems);
      XFree(P.value);
    } else if (XGetWMName(D, W, &P) && P.value) {
      Title.assign(reinterpret_cast<const char*>(P.value), P.nitems);
      XFree(P.value);
    }
    return Title;
  }

  void Collect(Window Under, const std::string& Title, int Depth, std::vector<Window>& Found) const {
    Window Root, Parent, *Kids = nullptr;
    unsigned N = 0;
    if (!XQueryTree(D, Under, &Root, &Parent, &Kids, &N)) return;
    for (unsigned I = 0; I < N; ++I) {
      XWindowAttributes A;
      if (!XGetWindowAttributes(D, Kids[I], &A) || A.map_state != IsViewable) continue;
      if (TitleOf(Kids[I]) == Title)
        Found.push_back(Kids[I]);
      else if (Depth > 1)
        Collect(Kids[I], Title, Depth - 1, Found);
    }
    if (Kids) XFree(Kids);
  }

  Display* D;
};

// The bands of rows of S that hold a pixel other than Background, top first,
// with at least Gap background rows between two bands.
inline std::vector<Band> Bands(const Shot& S, uint32_t Background, int Gap = 3) {
  std::vector<Band> Out;
  int Blank = Gap;
  for (int Y = 0; Y < S.Height; ++Y) {
    int L = S.Width, R = -1;
    for (int X = 0; X < S.Width; ++X)
      if (S.At(X, Y) != Background) {
        L = std::min(L, X);
        R = std::max(R, X);
      }
    if (R < 0) {
      ++Blank;
      continue;
    }
    if (Blank >= Gap || Out.empty())
      Out.push_back({Y, Y, L, R});
    else
      Out.back() = {Out.back().Top, Y, std::min(Out.back().Left, L), std::max(Out.back().Right, R)};
    Blank = 0;
  }
  return Out;
}

// The runs of columns of Band B that hold a pixel other than Background,
// left first, split where at least Gap background columns lie between.
inline std::vector<Band> Columns(const Shot& S, const Band& B, uint32_t Background, int Gap) {
  std::vector<Band> Out;
  int Blank = Gap;
  for (int X = 0; X < S.Width; ++X) {
    bool Any = false;
    for (int Y = B.Top; Y <= B.Bottom && !Any; ++Y) Any = S.At(X, Y) != Background;
    if (!Any) {
      ++Blank;
      continue;
    }
    if (Blank >= Gap || Out.empty())
      Out.push_back({B.Top, B.Bottom, X, X});
    else
      Out.back().Right = X;
    Blank = 0;
  }
  return Out;
}

}  // namespace e2e
