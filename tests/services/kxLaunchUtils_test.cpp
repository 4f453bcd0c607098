#include "services/kxLaunchUtils.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/kxUTF8.h"
#include "platform/Processes.h"
#include "services/jdSystemFolders.h"
#include "tests/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using kxtest::U16;
using Strings = std::vector<std::string>;

std::string Cwd() { return UnicodeToUTF8(GetCurrentFolder(true)); }

// The list's texts as UTF-8.
Strings Words(TStringList* L) {
  Strings R;
  for (int32_t I = 0; I < L->GetCount(); ++I) R.push_back(UnicodeToUTF8(L->Get(I)));
  Free(L);
  return R;
}

// Swaps in a recording spawner for each test: no process is ever started.
class Launching : public kxtest::TempFolderTest {
 protected:
  void TearDown() override {
    for (const auto& R : Rec.Requests) {
      // Nothing ever goes to the macOS opener or to a shell.
      EXPECT_NE(R.Program, "/usr/bin/open");
      for (const char* Shell : {"sh", "/bin/sh", "bash", "/bin/bash"}) EXPECT_NE(R.Program, Shell);
      // xdg-open gets exactly one argument and never an option.
      if (R.Program == "xdg-open") {
        EXPECT_EQ(R.Args.size(), 1u);
        if (!R.Args.empty()) {
          EXPECT_NE(R.Args[0].substr(0, 1), "-");
        }
      }
    }
    TempFolderTest::TearDown();
  }
  // A bundle folder with its executable; the bundle's path.
  std::string MakeBundle(const std::string& Where, const std::string& Name) {
    const std::string Bundle = Root + "/" + Where + "/" + Name + ".app";
    fs::create_directories(Bundle + "/Contents/MacOS");
    kxtest::WriteFileText(Bundle + "/Contents/MacOS/" + Name, "#!\n");
    return Bundle;
  }

  platform::RecordingSpawner Rec;

 private:
  kxtest::HookGuard<platform::Spawner*> FSpawner{platform::SpawnerHook, &Rec};
};

TEST_F(Launching, CommandLinesMapToArgumentVectors) {
  const std::string Bundle = MakeBundle("My Apps", "Tool Box");
  const struct {
    std::string Line;
    std::string Program;  // "" when nothing starts
    Strings Args;
    bool NoConsole;
  } Cases[] = {
      {"\"" + Bundle + "\" one two", Bundle + "/Contents/MacOS/Tool Box", {"one", "two"}, true},
      {"\"" + Bundle + "\"", Bundle + "/Contents/MacOS/Tool Box", {}, true},
      {"\"" + Root + "/Missing.app\" one", "", {}, false},  // no bundle executable: nothing
      {"x.App", "x.App", {}, false},                         // ".app" is compared exactly
      {"clip.MOV", "xdg-open", {Cwd() + "clip.MOV"}, true},
      {"/films/a b.mkv", "/films/a", {"b.mkv"}, false},  // unquoted: the first word ends at the blank
      {"\"/films/a b.mkv\" --fullscreen", "xdg-open", {"/films/a b.mkv"}, true},
      {"-rf.mp4", "xdg-open", {Cwd() + "-rf.mp4"}, true},
      {"prog -a \"b c\" d\te", "prog", {"-a", "b c", "d\te"}, false},
      {"  \t prog", "prog", {}, false},
      // The Mac's opener is another tool here, and xdg-open takes no options.
      {"/usr/bin/open -a Foo", "", {}, false},
      {"open x.txt", "", {}, false},
      {"xdg-open --help", "", {}, false},
      {"xdg-open /docs/a.pdf", "xdg-open", {"/docs/a.pdf"}, false},
      {"", "", {}, false},
      {" \t\r\n", "", {}, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Line);
    Rec.Requests.clear();
    Rec.ExitStatus = 7;
    int32_t Code = 0;
    const bool Started = RunCommandLineAndWait(nullptr, U16(C.Line), Code);
    if (C.Program.empty()) {
      EXPECT_FALSE(Started);
      EXPECT_EQ(Code, -1);
      EXPECT_TRUE(Rec.Requests.empty());
      continue;
    }
    EXPECT_TRUE(Started);
    EXPECT_EQ(Code, 7);
    ASSERT_EQ(Rec.Requests.size(), 1u);
    const auto& R = Rec.Requests[0];
    EXPECT_EQ(R.Program, C.Program);
    EXPECT_EQ(R.Args, C.Args);
    EXPECT_EQ(R.NoConsole, C.NoConsole);
    EXPECT_TRUE(R.Wait);

    // The same line launched without waiting.
    Rec.Requests.clear();
    LaunchCommandLine(nullptr, U16(C.Line), nullptr);
    ASSERT_EQ(Rec.Requests.size(), 1u);
    EXPECT_EQ(Rec.Requests[0].Args, C.Args);
    EXPECT_FALSE(Rec.Requests[0].Wait);
  }
}

TEST_F(Launching, FailedStartsAreReported) {
  Rec.Started = false;
  int32_t Code = 0;
  EXPECT_FALSE(RunCommandLineAndWait(nullptr, u"prog", Code));
  EXPECT_EQ(Code, -1);
  LaunchCommandLine(nullptr, u"prog", nullptr);  // swallowed
  // Without xdg-open, standard error says so once, however often it is asked.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(OpenURL(u"https://example.com/"));
  EXPECT_FALSE(OpenURL(u"https://example.com/again"));
  RevealInFinder(u"/tmp/x");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "xdg-open could not be started (is xdg-utils installed?): links and documents cannot be opened.\n");
  EXPECT_EQ(Rec.Requests.size(), 5u);
  // A word no argument can hold (U+0000) starts nothing.
  Rec.Started = true;
  Rec.Requests.clear();
  EXPECT_FALSE(RunCommandLineAndWait(nullptr, UnicodeString(u"prog a\0b", 8), Code));
  EXPECT_TRUE(Rec.Requests.empty());
}

TEST_F(Launching, OpenURLNeedsAScheme) {
  const struct {
    const char* URL;
    bool Opens;
  } Cases[] = {
      {"", false},
      {"example.com", false},
      {"example.com/x", false},
      {"//example.com/x", false},
      {"-https://example.com", false},
      {"1http://x", false},
      {"ht tp://x", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n", false},
      {"https://example.com/x", true},
      {"mailto:someone@example.com", true},
      {"svn+ssh://host/x", true},
      {"x-my.app:open", true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.URL);
    Rec.Requests.clear();
    EXPECT_EQ(OpenURL(U16(C.URL)), C.Opens);
    if (!C.Opens) {
      EXPECT_TRUE(Rec.Requests.empty());
      continue;
    }
    ASSERT_EQ(Rec.Requests.size(), 1u);
    EXPECT_EQ(Rec.Requests[0].Program, "xdg-open");
    EXPECT_EQ(Rec.Requests[0].Args, Strings{C.URL});
    EXPECT_FALSE(Rec.Requests[0].Wait);
  }
}

TEST_F(Launching, DocumentsAndReveal) {
  const std::string Tool = Root + "/tool";
  kxtest::WriteFileText(Tool, "x");
  ::chmod(Tool.c_str(), 0755);
  const struct {
    std::string Path, App;
    bool NoApps;
    std::string Program;  // "" when nothing starts
    Strings Args;
  } Cases[] = {
      {"/docs/a.pdf", "", false, "xdg-open", {"/docs/a.pdf"}},
      {"\"/docs/a b.pdf\"", "", true, "xdg-open", {"/docs/a b.pdf"}},
      {"a.pdf", "", true, "xdg-open", {Cwd() + "a.pdf"}},
      {"--help", "", true, "xdg-open", {Cwd() + "--help"}},
      {"/docs/a.pdf", "\"gimp\"", true, "gimp", {"/docs/a.pdf"}},
      {"", "", false, "", {}},
      // The Mac's opener is another tool here, also as the application.
      {"/docs/a.pdf", "/usr/bin/open", false, "", {}},
      {"/docs/a.pdf", "\"open\"", false, "", {}},
      // NoApps: applications never open, however the name hides ".app".
      {"/x.apps/Tool.app", "", true, "", {}},
      {"/a.app.d/b.app", "", true, "", {}},
      {"/A.APP", "", true, "", {}},
      {"\"/x/Tool.app\"", "", true, "", {}},
      {"/x/Tool.app/Contents/MacOS/Tool", "", true, "", {}},
      {"/x/tool.app/contents/macos/tool", "", true, "", {}},
      {"/usr/share/applications/x.desktop", "", true, "", {}},
      {Tool, "", true, "", {}},
      // Without NoApps the same paths are documents like any other.
      {"/x.apps/Tool.app", "", false, "xdg-open", {"/x.apps/Tool.app"}},
      {"/x.apps/Tool.apps", "", true, "xdg-open", {"/x.apps/Tool.apps"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Path + " with " + C.App);
    Rec.Requests.clear();
    OpenDocument(U16(C.Path), U16(C.App), C.NoApps);
    if (C.Program.empty()) {
      EXPECT_TRUE(Rec.Requests.empty());
      continue;
    }
    ASSERT_EQ(Rec.Requests.size(), 1u);
    EXPECT_EQ(Rec.Requests[0].Program, C.Program);
    EXPECT_EQ(Rec.Requests[0].Args, C.Args);
    EXPECT_TRUE(Rec.Requests[0].NoConsole);
    EXPECT_FALSE(Rec.Requests[0].Wait);
  }

  // An application given as a bundle runs the bundle's executable.
  const std::string Bundle = MakeBundle("apps", "Viewer");
  Rec.Requests.clear();
  OpenDocument(u"/docs/a.pdf", U16(Bundle), true);
  ASSERT_EQ(Rec.Requests.size(), 1u);
  EXPECT_EQ(Rec.Requests[0].Program, Bundle + "/Contents/MacOS/Viewer");

  // Reveal opens the folder that holds the item.
  const struct {
    std::string Path;
    std::string Folder;
  } Reveals[] = {{"/a/b/c.txt", "/a/b"}, {"\"/a/b/\"", "/a"}, {"/x", "/"}, {"c.txt", Cwd().substr(0, Cwd().size() - 1)}};
  for (const auto& R : Reveals) {
    Rec.Requests.clear();
    RevealInFinder(U16(R.Path));
    ASSERT_EQ(Rec.Requests.size(), 1u) << R.Path;
    EXPECT_EQ(Rec.Requests[0].Program, "xdg-open");
    EXPECT_EQ(Rec.Requests[0].Args, Strings{R.Folder}) << R.Path;
  }
  Rec.Requests.clear();
  RevealInFinder(u"");
  RevealInFinder(u"\"");
  EXPECT_TRUE(Rec.Requests.empty());
}

TEST(LaunchTexts, SplitArgs) {
  const struct {
    const char* Line;
    Strings Want;
  } Cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"  a  b ", {"a", "b"}},
      {"a\tb c", {"a\tb", "c"}},  // only U+0020 ends a word
      {"\t\na", {"a"}},
      {"\"a b\" c", {"a b", "c"}},
      {"\"a b\"c", {"a b", "c"}},  // the scan goes on after the closing quote
      {"ab\"cd ef", {"ab\"cd", "ef"}},
      {"\"open", {"open"}},
      {"\"\"", {""}},
      {"x \"", {"x", ""}},
  };
  for (const auto& C : Cases) EXPECT_EQ(Words(SplitArgs(U16(C.Line))), C.Want) << C.Line;
}

TEST(LaunchTexts, QuotesWordsAndViewerPath) {
  const struct {
    const char* In;
    const char* Want;
  } Strips[] = {{"\"a\"", "a"}, {"a\"", "a"}, {"\"a", "a"}, {"\"", ""}, {"\"\"", ""}, {"a\"b", "a\"b"}, {"", ""}};
  for (const auto& C : Strips) EXPECT_EQ(StripQuotes(U16(C.In)), U16(C.Want)) << C.In;

  const struct {
    const char* Word;
    const char* Text;
    bool Want;
  } Ends[] = {
      {".app", "/x/a.app", true},        {".app", "/x/a.app b", true},   {".app", "/x/a.app\"", true},
      {".app", "/x/a.app\t", true},      {".app", "/x/a.apps", false},   {".app", "/x.apps/a.app", true},
      {".app", "/a.app.d/b.app", true},  {".app", "/a.app.d/b.appx", false}, {".app", "", false},
      {"", "/x", false},                 {"aa", "aaa", true},  // overlapping occurrences count
  };
  for (const auto& C : Ends) EXPECT_EQ(EndsWithWord(U16(C.Word), U16(C.Text)), C.Want) << C.Word << " in " << C.Text;

  UnicodeString P = u"/Apps/Main/QorvaneStudio.app/Contents/Resources/QorvViewerX.app/x";
  EXPECT_EQ(MapViewerPath(P), 7);
  EXPECT_EQ(P, u"/Apps/QorvViewer/QorvViewerX.app/x");
  EXPECT_EQ(MapViewerPath(P), 0);
  EXPECT_EQ(P, u"/Apps/QorvViewer/QorvViewerX.app/x");
}

// ---- real processes ----

// The real spawner, remembering the last child's id.
class PidSpy final : public platform::Spawner {
 public:
  bool Spawn(const platform::SpawnRequest& Request, platform::SpawnOutcome& Outcome) override {
    const bool Ok = FReal.Spawn(Request, Outcome);
    Pid = Outcome.Pid;
    return Ok;
  }
  int32_t Pid = 0;

 private:
  platform::PosixSpawner FReal;
};

TEST(LaunchProcesses, ExitStatusesAndMissingPrograms) {
  int32_t Code = -5;
  EXPECT_TRUE(RunCommandLineAndWait(nullptr, u"/bin/false", Code));
  EXPECT_EQ(Code, 1);
  EXPECT_TRUE(RunCommandLineAndWait(nullptr, u"true", Code));  // found through PATH
  EXPECT_EQ(Code, 0);
  EXPECT_FALSE(RunCommandLineAndWait(nullptr, u"/no/such/program", Code));
  EXPECT_FALSE(RunCommandLineAndWait(nullptr, u"no-such-program-kx", Code));
  EXPECT_EQ(Code, -1);
  // Arguments arrive as given, with no shell between: ";" and "$" are plain text.
  EXPECT_TRUE(RunCommandLineAndWait(nullptr, u"test \"a;b $HOME\" = \"a;b $HOME\"", Code));
  EXPECT_EQ(Code, 0);
}

// Starts R with its standard output on a pipe and reads that to its end,
// which comes once the program has ended, whether the start waits or not
// (a start that does not wait hands the child to a reaper thread, and the
// pipe's end is the only sure sign that it is done). False when nothing
// started.
bool RunAndRead(platform::Spawner& Spawner, platform::SpawnRequest R, std::string& Out, int32_t& ExitStatus) {
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) return false;
  R.StdOutFd = Pipe[1];
  platform::SpawnOutcome Outcome;
  const bool Started = Spawner.Spawn(R, Outcome);
  close(Pipe[1]);
  char Buf[256];
  ssize_t N;
  while ((N = read(Pipe[0], Buf, sizeof Buf)) > 0 || (N < 0 && errno == EINTR))
    if (N > 0) Out.append(Buf, size_t(N));
  close(Pipe[0]);
  ExitStatus = Outcome.ExitStatus;
  return Started;
}

const char* WayName(platform::SpawnWay Way) {
  switch (Way) {
    case platform::SpawnWay::Chosen: return "chosen way";
    case platform::SpawnWay::PosixSpawn: return "posix_spawn";
    case platform::SpawnWay::ForkExec: return "fork and exec";
  }
  return "?";
}

// A started program has nothing blocked and every signal at its default but
// those this process was started with ignored, which stay ignored, SIGCHLD
// too, though this process set that one back to its default for itself (a
// second ctest run starts this suite with SIGCHLD, SIGHUP and the last
// real-time signal ignored). Meanwhile this thread blocks SIGTERM and the
// process ignores SIGUSR2, neither of which may reach a child. Each way of starting
// (the chosen one, which is posix_spawn unless SIGCHLD was ignored at start,
// and fork and exec) is tried with and without a wait, standard input kept
// or /dev/null; the child's masks are grep's reading of its own /proc status.
TEST(LaunchProcesses, SignalsIgnoredAtStartStayIgnoredInChildrenAndNothingElse) {
  struct sigaction Child {};
  ASSERT_EQ(sigaction(SIGCHLD, nullptr, &Child), 0);
  EXPECT_EQ(Child.sa_handler, SIG_DFL) << "this process waits for its children";
  uint64_t Expected = 0;
  for (int Sig = 1; Sig <= SIGRTMAX; ++Sig)
    if (sigismember(&platform::SignalsIgnoredAtStart(), Sig) == 1) Expected |= uint64_t(1) << (Sig - 1);
  // The C library's own signals 32 and 33: its posix_spawn ignores them in every child.
  constexpr uint64_t LibcOwn = uint64_t(3) << 31;

  sigset_t Term, OldMask;
  sigemptyset(&Term);
  sigaddset(&Term, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &Term, &OldMask), 0);
  struct sigaction Ignore {}, OldUsr2 {};
  Ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGUSR2, &Ignore, &OldUsr2), 0);
  for (const platform::SpawnWay Way : {platform::SpawnWay::Chosen, platform::SpawnWay::ForkExec}) {
    for (const bool Wait : {true, false}) {
      for (const bool NoConsole : {false, true}) {
        SCOPED_TRACE(std::string(WayName(Way)) + (Wait ? ", waiting" : ", not waiting") +
                     (NoConsole ? ", no console" : ""));
        platform::PosixSpawner Spawner(Way);
        platform::SpawnRequest R;
        R.Program = "grep";
        R.Args = {"-E", "^Sig(Ign|Blk):", "/proc/self/status"};
        R.NoConsole = NoConsole;
        R.Wait = Wait;
        std::string Out;
        int32_t Status = -1;
        if (!RunAndRead(Spawner, R, Out, Status)) {
          ADD_FAILURE() << "grep did not start";
          continue;
        }
        if (Wait) {
          EXPECT_EQ(Status, 0);
        }
        uint64_t Blocked = ~uint64_t(0), Ignored = ~uint64_t(0);
        EXPECT_EQ(std::sscanf(Out.c_str(), "SigBlk: %" SCNx64 " SigIgn: %" SCNx64, &Blocked, &Ignored), 2) << Out;
        EXPECT_EQ(Blocked, 0u) << Out;
        EXPECT_EQ(Ignored & ~LibcOwn, Expected) << Out;
      }
    }
  }
  sigaction(SIGUSR2, &OldUsr2, nullptr);
  pthread_sigmask(SIG_SETMASK, &OldMask, nullptr);
}

// The process's current folder for a scope.
class InFolder {
 public:
  explicit InFolder(const std::string& Path) : FSaved(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_GE(FSaved, 0);
    EXPECT_EQ(::chdir(Path.c_str()), 0) << Path;
  }
  ~InFolder() {
    if (FSaved < 0) return;
    EXPECT_EQ(::fchdir(FSaved), 0);
    ::close(FSaved);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  int FSaved;
};

// Both ways of starting find the program posix_spawnp finds in PATH. A
// folder without it, a file in a folder's place (ENOTDIR) and a file or
// folder of that name that may not be run (EACCES) let the search go on; a
// link loop (ELOOP), a folder name longer than a name may be (ENAMETOOLONG)
// and a file of no known format (ENOEXEC, handed to no shell) end it, as
// does EACCES when nothing later runs. An empty folder is the current one;
// so is a folder too long for any path (PATH_MAX bytes or more), unless it is
// the last. Each "kxprobe" that can run exits with its own status.
TEST(LaunchProcesses, BothWaysFindTheSameProgramInPath) {
  const std::string Root = kxtest::MakeTestFolder("path");
  const auto Probe = [&](const std::string& Folder, const std::string& Text, mode_t Mode) {
    fs::create_directories(Root + "/" + Folder);
    const std::string Path = Root + "/" + Folder + "/kxprobe";
    kxtest::WriteFileText(Path, Text);
    ASSERT_EQ(::chmod(Path.c_str(), Mode), 0);
  };
  Probe("good", "#!/bin/sh\nexit 2\n", 0755);
  Probe("here", "#!/bin/sh\nexit 3\n", 0755);     // the current folder
  Probe("noexec", "#!/bin/sh\nexit 4\n", 0644);   // EACCES, even for root
  Probe("garbage", "exit 5\n", 0755);            // ENOEXEC: no "#!"
  fs::create_directories(Root + "/loop");
  fs::create_symlink("kxprobe", Root + "/loop/kxprobe");  // ELOOP
  fs::create_directories(Root + "/folder/kxprobe");        // EACCES
  kxtest::WriteFileText(Root + "/afile");                  // ENOTDIR
  const std::string LongName(NAME_MAX + 1, 'n');           // ENAMETOOLONG
  const std::string TooLong(PATH_MAX, 'p');                // never tried
  constexpr int32_t NotRun = -1;
  const struct {
    Strings Folders;  // below Root, "" for an empty entry
    int32_t Want;     // the exit status of the one that ran
  } Cases[] = {
      {{"none", "good"}, 2},
      {{"afile", "good"}, 2},
      {{"noexec", "good"}, 2},
      {{"folder", "good"}, 2},
      {{"noexec", "none"}, NotRun},
      {{"loop", "good"}, NotRun},
      {{LongName, "good"}, NotRun},
      {{"garbage", "good"}, NotRun},
      {{"none", "", "good"}, 3},
      {{""}, 3},
      {{"none"}, NotRun},
      {{TooLong, "good"}, 3},
      {{"none", TooLong}, NotRun},
  };
  InFolder Here(Root + "/here");
  for (const auto& C : Cases) {
    std::string Path;
    for (const std::string& F : C.Folders) {
      if (&F != &C.Folders.front()) Path += ':';
      if (!F.empty()) Path += Root + "/" + F;
    }
    for (const platform::SpawnWay Way : {platform::SpawnWay::PosixSpawn, platform::SpawnWay::ForkExec}) {
      SCOPED_TRACE(std::string(WayName(Way)) + " with PATH " + Path.substr(0, 200));
      kxtest::EnvGuard Env;
      Env.Set("PATH", Path.c_str());
      platform::PosixSpawner Spawner(Way);
      platform::SpawnRequest R;
      R.Program = "kxprobe";
      R.Wait = true;
      platform::SpawnOutcome Outcome;
      const bool Started = Spawner.Spawn(R, Outcome);
      EXPECT_EQ(Started ? Outcome.ExitStatus : NotRun, C.Want);
    }
  }
  std::error_code Ec;
  fs::remove_all(Root, Ec);
}

// Reads Size bytes from Fd, waiting at most kxtest::WaitLimit for each
// piece; false at the end of the input or when the wait ran out.
bool ReadWithin(int Fd, void* Buf, size_t Size) {
  auto* At = static_cast<char*>(Buf);
  while (Size > 0) {
    pollfd P{Fd, POLLIN, 0};
    const int Ready = poll(&P, 1, int(std::chrono::milliseconds(kxtest::WaitLimit).count()));
    if (Ready < 0 && errno == EINTR) continue;
    if (Ready <= 0) return false;
    const ssize_t N = read(Fd, At, Size);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    At += N;
    Size -= size_t(N);
  }
  return true;
}

// The descriptors process Pid holds, as /proc lists them.
std::vector<int> DescriptorsOf(int32_t Pid) {
  std::vector<int> Fds;
  std::error_code Ec;
  for (const auto& E : fs::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", Ec))
    Fds.push_back(std::stoi(E.path().filename().string()));
  std::sort(Fds.begin(), Fds.end());
  return Fds;
}

// No descriptor without close-on-exec reaches a started program, by either
// way of starting, also where close_range fails with ENOSYS (as before
// Linux 5.9) and, for fork and exec, where /proc/self/fd cannot be listed
// either (getdents64 fails too, so descriptors go one by one up to the
// limit). Inheritable descriptors are open low, at 100 and near the limit.
// A child of the test fails the calls with a seccomp filter and starts cat
// with a pipe for input; once cat has echoed a byte it holds only what it
// was given, and the test lists its /proc/<pid>/fd from outside the filter
// before closing cat's input to end it. Where no filter can be installed,
// the cases that need one skip, once every other case has run.
TEST(LaunchProcesses, OtherDescriptorsAreClosed) {
  struct rlimit Limit {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Limit), 0);
  const int Low = ::open("/dev/null", O_RDONLY);  // inheritable on purpose, as the two below
  ASSERT_GE(Low, 3);
  const int Mid = fcntl(Low, F_DUPFD, 100);
  const int High = fcntl(Low, F_DUPFD, int(std::min<rlim_t>(Limit.rlim_cur, 1024)) - 1);
  ASSERT_GE(Mid, 100);
  ASSERT_GT(High, Mid);
  const struct {
    platform::SpawnWay Way;
    std::vector<long> Failing;  // system calls that fail with ENOSYS
  } Cases[] = {
      {platform::SpawnWay::PosixSpawn, {}},
      {platform::SpawnWay::ForkExec, {}},
      {platform::SpawnWay::PosixSpawn, {SYS_close_range}},
      {platform::SpawnWay::ForkExec, {SYS_close_range}},
      {platform::SpawnWay::ForkExec, {SYS_close_range, SYS_getdents64}},
  };
  kxtest::SkippedCases Skipped;
  for (const auto& C : Cases) {
    const std::string Name =
        std::string(WayName(C.Way)) + " with " + std::to_string(C.Failing.size()) + " calls failing";
    SCOPED_TRACE(Name);
    int In[2], Out[2], Told[2];
    ASSERT_EQ(pipe2(In, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(Out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(Told, O_CLOEXEC), 0);
    const pid_t Tester = kxtest::ForkAlone();
    if (Tester < 0) {
      ADD_FAILURE() << "no child forked: " << std::strerror(errno);
      for (const int Fd : {In[0], In[1], Out[0], Out[1], Told[0], Told[1]}) close(Fd);
      break;
    }
    if (Tester == 0) {
      // No gtest assertions here: the exit status says what went wrong. The
      // test's ends of the pipes go, or cat would never see its input end.
      close(In[1]);
      close(Out[0]);
      close(Told[0]);
      if (!C.Failing.empty() && !kxtest::RefuseCalls(C.Failing)) _exit(kxtest::ChildSkips);
      if (dup2(In[0], 0) != 0) _exit(11);
      platform::PosixSpawner Spawner(C.Way);
      platform::SpawnRequest R;
      R.Program = "cat";
      R.Wait = true;
      R.StdOutFd = Out[1];
      bool PidSent = false;
      R.WhileWaiting = [&](const platform::WaitingChild& Cat) {
        if (!PidSent) {
          PidSent = write(Told[1], &Cat.Pid, sizeof Cat.Pid) == ssize_t(sizeof Cat.Pid);
          close(Told[1]);
        }
        pollfd P{Cat.Fd, POLLIN, 0};
        poll(&P, Cat.Fd >= 0 ? 1 : 0, Cat.Fd >= 0 ? -1 : 5);  // until cat ends
      };
      platform::SpawnOutcome Outcome;
      if (!Spawner.Spawn(R, Outcome)) _exit(12);
      _exit(PidSent && Outcome.ExitStatus == 0 ? 0 : 13);
    }
    close(In[0]);
    close(Out[1]);
    close(Told[1]);
    int32_t Cat = 0;
    char Echo = 0;
    if (ReadWithin(Told[0], &Cat, sizeof Cat)) {
      EXPECT_EQ(write(In[1], "x", 1), 1);
      EXPECT_TRUE(ReadWithin(Out[0], &Echo, 1));
      EXPECT_EQ(Echo, 'x');
      EXPECT_EQ(DescriptorsOf(Cat), (std::vector<int>{0, 1, 2})) << "cat " << Cat;
    }
    close(In[1]);  // cat ends
    close(Out[0]);
    close(Told[0]);
    int Status = 0;
    while (waitpid(Tester, &Status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(Status)) << Status;
    if (WEXITSTATUS(Status) == kxtest::ChildSkips) {
      EXPECT_EQ(Cat, 0);
      Skipped.Add(Name, "no seccomp filter can make the calls answer ENOSYS here");
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(Status), 0);
    EXPECT_GT(Cat, 0);
  }
  ::close(High);
  ::close(Mid);
  ::close(Low);
  if (Skipped.Any()) GTEST_SKIP() << Skipped;
}

// SignalChild, handed a pidfd, reaches a waiting child (sleep, which
// SIGTERM ends) also where a sandbox's filter refuses pidfd_send_signal with
// EPERM or the kernel lacks it (ENOSYS) while pidfd_open works: the signal
// goes by the pid instead. A pidfd that answers ESRCH says the child has
// ended, and nothing is sent. Each case runs in a child whose seccomp filter
// refuses the call; a signal that does not arrive is made up for with
// SIGKILL, which the exit status tells apart.
TEST(LaunchProcesses, SignalChildFallsBackToThePidWherePidfdSignalsAreRefused) {
  if (sigismember(&platform::SignalsIgnoredAtStart(), SIGTERM) == 1)
    GTEST_SKIP() << "SIGTERM was ignored at start, so it stays ignored in the child";
  const struct {
    const char* Name;
    int Refused;  // pidfd_send_signal's errno; 0: no filter
    bool Arrives;
  } Cases[] = {
      {"pidfd_send_signal allowed", 0, true},
      {"pidfd_send_signal refused (EPERM)", EPERM, true},
      {"pidfd_send_signal absent (ENOSYS)", ENOSYS, true},
      {"pidfd_send_signal answers ESRCH", ESRCH, false},
  };
  kxtest::SkippedCases Skipped;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Why;
    const bool Ran = kxtest::RunChecksRefusing(
        C.Refused != 0 ? std::vector<long>{SYS_pidfd_send_signal} : std::vector<long>{}, C.Refused,
        [&] {
          platform::PosixSpawner Spawner;
          platform::SpawnRequest R;
          R.Program = "sleep";
          R.Args = {"1000"};
          R.Wait = true;
          bool Signalled = false, HadPidFd = false, Sent = false;
          R.WhileWaiting = [&](const platform::WaitingChild& Sleep) {
            if (!Signalled) {
              Signalled = true;
              HadPidFd = Sleep.Fd >= 0;
              Sent = HadPidFd && platform::SignalChild(Sleep, SIGTERM);
              if (!Sent) kill(Sleep.Pid, SIGKILL);
            }
            pollfd P{Sleep.Fd, POLLIN, 0};
            const int Ms = int(std::chrono::milliseconds(kxtest::WaitLimit).count());
            if (poll(&P, Sleep.Fd >= 0 ? 1 : 0, Sleep.Fd >= 0 ? Ms : 5) == 0 && Sleep.Fd >= 0)
              kill(Sleep.Pid, SIGKILL);  // the signal sent never arrived
          };
          platform::SpawnOutcome Outcome;
          ASSERT_TRUE(Spawner.Spawn(R, Outcome));
          ASSERT_TRUE(Signalled);
          if (!HadPidFd) GTEST_SKIP() << "pidfd_open gives no pidfd here";
          EXPECT_EQ(Sent, C.Arrives);
          EXPECT_EQ(Outcome.ExitStatus, 128 + (C.Arrives ? SIGTERM : SIGKILL));
        },
        Why);
    if (!Ran) Skipped.Add(C.Name, Why);
  }
  if (Skipped.Any()) GTEST_SKIP() << Skipped;
}

TEST(LaunchProcesses, ChildrenNotWaitedForLeaveNoZombie) {
  PidSpy Spy;
  {
    kxtest::HookGuard Spawner(platform::SpawnerHook, &Spy);
    LaunchCommandLine(nullptr, u"/bin/true", nullptr);
  }
  ASSERT_GT(Spy.Pid, 0);
  const auto Deadline = std::chrono::steady_clock::now() + kxtest::WaitLimit;
  char State = kxtest::ProcState("/proc/" + std::to_string(Spy.Pid));
  while (State != 0 && std::chrono::steady_clock::now() < Deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    State = kxtest::ProcState("/proc/" + std::to_string(Spy.Pid));
  }
  EXPECT_EQ(State, 0) << "child " << Spy.Pid << " still there in state " << State;
}

}  // namespace
