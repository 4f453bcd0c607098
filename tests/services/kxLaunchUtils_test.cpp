#include "services/kxLaunchUtils.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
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

// Whether the child Pid is still there (running or a zombie), and its state letter.
char ProcessState(int32_t Pid) {
  std::ifstream F("/proc/" + std::to_string(Pid) + "/stat");
  std::string Line;
  if (!std::getline(F, Line)) return 0;
  const size_t Close = Line.rfind(')');
  return Close != std::string::npos && Close + 2 < Line.size() ? Line[Close + 2] : '?';
}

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

// A started program has nothing blocked and every signal at its default but
// those this process was started with ignored, which stay ignored, SIGCHLD
// too, though this process set that one back to its default for itself (a
// second ctest run starts this suite with SIGCHLD and SIGHUP ignored).
// Which signals the child ignores and blocks, /proc's masks of its own
// status, is read from grep's standard output, with standard input kept and
// from /dev/null.
TEST(LaunchProcesses, SignalsIgnoredAtStartStayIgnoredInChildrenAndNothingElse) {
  struct sigaction Child {};
  ASSERT_EQ(sigaction(SIGCHLD, nullptr, &Child), 0);
  EXPECT_EQ(Child.sa_handler, SIG_DFL) << "this process waits for its children";
  uint64_t Expected = 0;
  for (int Sig = 1; Sig < 64; ++Sig)
    if (sigismember(&platform::SignalsIgnoredAtStart(), Sig) == 1) Expected |= uint64_t(1) << (Sig - 1);
  // The C library's own signals 32 and 33: its posix_spawn ignores them in every child.
  constexpr uint64_t LibcOwn = uint64_t(3) << 31;
  for (const bool NoConsole : {false, true}) {
    int Pipe[2];
    ASSERT_EQ(pipe2(Pipe, O_CLOEXEC), 0);
    platform::SpawnRequest R;
    R.Program = "grep";
    R.Args = {"-E", "^Sig(Ign|Blk):", "/proc/self/status"};
    R.NoConsole = NoConsole;
    R.Wait = true;
    R.StdOutFd = Pipe[1];
    platform::SpawnOutcome Outcome;
    ASSERT_TRUE(platform::CurrentSpawner().Spawn(R, Outcome));
    close(Pipe[1]);
    EXPECT_EQ(Outcome.ExitStatus, 0);
    std::string Out;
    char Buf[256];
    ssize_t N;
    while ((N = read(Pipe[0], Buf, sizeof Buf)) > 0) Out.append(Buf, size_t(N));
    close(Pipe[0]);
    uint64_t Blocked = ~uint64_t(0), Ignored = ~uint64_t(0);
    ASSERT_EQ(std::sscanf(Out.c_str(), "SigBlk: %" SCNx64 " SigIgn: %" SCNx64, &Blocked, &Ignored), 2) << Out;
    EXPECT_EQ(Blocked, 0u) << Out;
    EXPECT_EQ(Ignored & ~LibcOwn, Expected) << Out;
  }
}

TEST(LaunchProcesses, OtherDescriptorsAreClosed) {
  const int Fd = ::open("/dev/null", O_RDONLY);  // inheritable on purpose
  ASSERT_GE(Fd, 3);
  const UnicodeString Probe = U16("test -e /proc/self/fd/" + std::to_string(Fd));
  int32_t Code = -1;
  EXPECT_TRUE(RunCommandLineAndWait(nullptr, Probe, Code));
  EXPECT_EQ(Code, 1);  // the child does not have it
  ::close(Fd);
}

TEST(LaunchProcesses, ChildrenNotWaitedForLeaveNoZombie) {
  PidSpy Spy;
  {
    kxtest::HookGuard Spawner(platform::SpawnerHook, &Spy);
    LaunchCommandLine(nullptr, u"/bin/true", nullptr);
  }
  ASSERT_GT(Spy.Pid, 0);
  const auto Deadline = std::chrono::steady_clock::now() + kxtest::WaitLimit;
  char State = ProcessState(Spy.Pid);
  while (State != 0 && std::chrono::steady_clock::now() < Deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    State = ProcessState(Spy.Pid);
  }
  EXPECT_EQ(State, 0) << "child " << Spy.Pid << " still there in state " << State;
}

}  // namespace
