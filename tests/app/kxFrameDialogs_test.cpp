// The file dialogs: filters, the save URL's decoding, the dialog program's
// output, and whole runs through a stub zenity (or kdialog) first in PATH that
// records its arguments and answers what the test wrote for it.
#include "app/kxFrameDialogs.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/macos/macFrameDialogs.h"
#include "core/kxStrings.h"
#include "platform/App.h"
#include "platform/DialogPrograms.h"
#include "platform/Panels.h"
#include "platform/Processes.h"
#include "platform/headless/HeadlessApp.h"
#include "tests/TestSupport.h"

using kxtest::U16;

namespace {

std::vector<std::u16string> Extensions(const UnicodeString& Filter) {
  TFilterItem F;
  ParseFilter(Filter, F);
  return std::vector<std::u16string>(F.Extensions.begin(), F.Extensions.begin() + F.Count);
}

TEST(FileFiltersTest, OnlyTheFirstPairCountsAndPatternsLoseStarAndDot) {
  struct TCase {
    std::u16string Filter;
    std::vector<std::u16string> Want;
  };
  const TCase Cases[] = {
      {u"Pictures|*.jpg;*.jpeg|All|*.*", {u"jpg", u"jpeg"}},
      {u"All|*.*", {u"*"}},
      {u"X| *.png ; *.gif ", {u"png", u"gif"}},
      {u"X|*;*.png", {}},  // a lone "*" ends the list
      {u"X|.txt", {u"txt"}},
      {u"X|*.a;;*.b", {u"a"}},  // an empty pattern ends it too
      {u"X", {}},
      {u"", {}},
      {u"X|*.a|Y|*.b", {u"a"}},
      {u"X|**.a;..b", {u"*.a", u".b"}},  // one star and one dot only
  };
  for (const TCase& C : Cases) EXPECT_EQ(Extensions(C.Filter), C.Want) << std::string(C.Filter.begin(), C.Filter.end());
  TFilterItem F;
  ParseFilter(u" Pictures |*.a;*.b;*.c;*.d;*.e;*.f;*.g;*.h;*.i", F);
  EXPECT_EQ(F.Description, u"Pictures");
  EXPECT_EQ(F.Count, 9);
  EXPECT_EQ(F.Extensions[8], u"i");
}

TEST(FileFiltersTest, TokensTrimAndMovePastTheDelimiter) {
  int32_t Pos = 1;
  EXPECT_EQ(NextFilterToken(u"  a b |c", Pos, u'|', true), u"a b");
  EXPECT_EQ(Pos, 8);
  EXPECT_EQ(NextFilterToken(u"  a b |c", Pos, u'|', true), u"c");
  EXPECT_EQ(Pos, 10);
  EXPECT_EQ(NextFilterToken(u"  a b |c", Pos, u'|', true), u"");
  Pos = 1;
  EXPECT_EQ(NextFilterToken(u" x |", Pos, u'|', false), u" x ");
}

TEST(SaveUrlTest, EveryValidEscapeDecodesAndInvalidOnesStay) {
  struct TCase {
    std::string In, Want;
  };
  const TCase Cases[] = {
      {"a%20b", "a b"},
      {"a%09b", "a\tb"},  // a control byte is decoded too
      {"%2541", "%41"},   // decoded once
      {"a%4Gb", "a%4Gb"},
      {"a%zz", "a%zz"},
      {"end%", "end%"},
      {"end%4", "end%4"},
      {"%c3%A9", "\xC3\xA9"},
      {"%00x", std::string("\0x", 2)},
  };
  for (const TCase& C : Cases) EXPECT_EQ(PercentDecode(C.In), C.Want) << C.In;
  // Encoding then decoding gives every byte back.
  std::string All;
  for (int B = 0; B < 256; ++B) All += char(B);
  EXPECT_EQ(PercentDecode(platform::PercentEncodePath(All)), All);
  EXPECT_EQ(FileNameFromSaveUrl("file:///d/report", u"pdf"), u"/d/report.pdf");
  EXPECT_EQ(FileNameFromSaveUrl("file:///d/report", u".pdf"), u"/d/report.pdf");
  EXPECT_EQ(FileNameFromSaveUrl("file:///d/report.txt", u"pdf"), u"/d/report.txt");
}

TEST(DialogOutputTest, OnlyAbsolutePathsWithoutZeroBytesCount) {
  struct TCase {
    std::string Out;
    std::vector<std::string> Want;
  };
  const TCase Cases[] = {
      {"/a/b\n/c d\n", {"/a/b", "/c d"}},
      {"/a", {"/a"}},
      {"relative\n/x\n\n", {"/x"}},
      {std::string("/a\0b\n/c", 7), {"/c"}},
      {"Gtk-Message: hello\n", {}},
      {"", {}},
      {"/a\r\n", {"/a\r"}},  // bytes kept as they are
  };
  for (const TCase& C : Cases) EXPECT_EQ(platform::SplitDialogOutput(C.Out), C.Want);
}

// A stub dialog program first in PATH: it writes its arguments (each ended by
// a zero byte) to args, answers the bytes of out, sleeps the seconds of wait
// and exits with the status in status.
class DialogProgramTest : public kxtest::TempFolderTest {
 protected:
  void SetUp() override {
    kxtest::TempFolderTest::SetUp();
    Bin = Root + "/bin";
    ASSERT_EQ(mkdir(Bin.c_str(), 0755), 0);
    Env.Set("PATH", Bin.c_str());
    Answer("", 0);
  }
  void Install(const std::string& Name) {
    const std::string Path = Bin + "/" + Name;
    kxtest::WriteFileText(Path, "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s\\0' \"$@\" > '" + Root +
                                    "/args'\ncat '" + Root + "/out'\nsleep \"$(cat '" + Root +
                                    "/wait')\"\nexit \"$(cat '" + Root + "/status')\"\n");
    ASSERT_EQ(chmod(Path.c_str(), 0755), 0);
  }
  void Answer(const std::string& Out, int Status, const std::string& Wait = "0") {
    kxtest::WriteFileText(Root + "/out", Out);
    kxtest::WriteFileText(Root + "/status", std::to_string(Status));
    kxtest::WriteFileText(Root + "/wait", Wait);
  }
  std::vector<std::string> Args() {
    const std::string Bytes = kxtest::ReadFileText(Root + "/args");
    std::vector<std::string> R;
    size_t Start = 0;
    while (Start < Bytes.size()) {
      const size_t End = Bytes.find('\0', Start);
      R.push_back(Bytes.substr(Start, End - Start));
      Start = End + 1;
    }
    return R;
  }
  TFrameFormOpenDialog* NewOpen() { return AllocOpenDialogFunc(nullptr); }
  TFrameFormSaveDialog* NewSave() { return AllocSaveDialogFunc(nullptr); }

  std::string Bin;
  kxtest::EnvGuard Env;
  THookGuard<platform::PanelRunProc> Run{platform::PanelRunFunc, platform::RunDialogProgram};
};

TEST_F(DialogProgramTest, OpenGivesTheFilesInOrderAndCancelGivesNothing) {
  Install("zenity");
  ASSERT_TRUE(AllocOpenDialogFunc);  // set by the module's start-up
  TFrameFormOpenDialog* D = NewOpen();
  D->Options = 1;
  D->InitialDir = u"/start";
  D->Filter = u"Pictures|*.jpg;*.jpeg|All|*.*";
  Answer("/x/b.jpg\nnot a path\n/x/a.jpeg\n", 0);
  ASSERT_TRUE(D->Execute());
  ASSERT_EQ(D->Files->GetCount(), 2);
  EXPECT_EQ(D->Files->Get(0), u"/x/b.jpg");
  EXPECT_EQ(D->Files->Get(1), u"/x/a.jpeg");
  EXPECT_EQ(D->FileName, u"/x/b.jpg");
  EXPECT_EQ(Args(), (std::vector<std::string>{"--file-selection", "--multiple", "--separator=\n",
                                              "--filename=/start/", "--file-filter=*.jpg *.jpeg"}));

  // Every type: no filter argument.
  D->Filter = u"All|*.*";
  D->Options = 0;
  ASSERT_TRUE(D->Execute());
  EXPECT_EQ(Args(), (std::vector<std::string>{"--file-selection", "--filename=/start/"}));

  // Cancel (a non-zero status), and an OK without a path.
  Answer("/x/a\n", 1);
  EXPECT_FALSE(D->Execute());
  EXPECT_EQ(D->FileName, u"");
  EXPECT_EQ(D->Files->GetCount(), 0);
  Answer("relative\n", 0);
  EXPECT_FALSE(D->Execute());
  Release(D);
}

TEST_F(DialogProgramTest, SaveOpensInTheNamesFolderAndGivesTheNameBackByteExact) {
  Install("zenity");
  TFrameFormSaveDialog* D = NewSave();
  D->FileName = u"/Users/a/doc.txt";
  D->Filter = u"Text|*.txt";
  Answer("/Users/a/doc.txt\n", 0);
  ASSERT_TRUE(D->Execute());
  EXPECT_EQ(Args(), (std::vector<std::string>{"--file-selection", "--save", "--filename=/Users/a/doc.txt",
                                              "--file-filter=*.txt"}));

  struct TCase {
    std::string Chosen;
    std::u16string DefaultExt, Want;
  };
  const TCase Cases[] = {
      {"/d/report", u"pdf", u"/d/report.pdf"},
      {"/d/report", u".pdf", u"/d/report.pdf"},
      {"/d/a b %41\tc%.txt", u"pdf", u"/d/a b %41\tc%.txt"},
      {"/d/\xC3\xA9t\xC3\xA9 100%.txt", u"", u"/d/\u00E9t\u00E9 100%.txt"},
  };
  for (const TCase& C : Cases) {
    D->FileName = u"name";
    D->InitialDir = u"/init";
    D->DefaultExt = C.DefaultExt;
    Answer(C.Chosen + "\n", 0);
    ASSERT_TRUE(D->Execute());
    EXPECT_EQ(D->FileName, C.Want) << C.Chosen;
    EXPECT_EQ(Args().at(2), "--filename=/init/name");  // no folder in the name: the initial one
  }
  Answer("", 1);
  EXPECT_FALSE(D->Execute());
  Release(D);
}

TEST_F(DialogProgramTest, KdialogServesWhenZenityIsMissingAndNoProgramMeansCancel) {
  {
    kxtest::StdOutCapture Out;
    TFrameFormOpenDialog* D = NewOpen();
    EXPECT_FALSE(D->Execute());
    EXPECT_NE(Out.Text().find("No file dialog program (zenity or kdialog) found"), std::string::npos);
    Release(D);
  }
  Install("kdialog");
  TFrameFormOpenDialog* D = NewOpen();
  D->Options = 1;
  D->InitialDir = u"/s";
  D->Filter = u"P|*.png";
  Answer("/s/a.png\n", 0);
  ASSERT_TRUE(D->Execute());
  EXPECT_EQ(Args(), (std::vector<std::string>{"--getopenfilename", "/s/", "*.png", "--multiple", "--separate-output"}));
  Release(D);
  auto* F = AllocFolderDialogFunc(nullptr);
  F->Folder = u"/home";
  Answer("/home/x\n", 0);
  ASSERT_TRUE(F->Execute());
  EXPECT_EQ(F->Folder, u"/home/x");
  EXPECT_EQ(Args(), (std::vector<std::string>{"--getexistingdirectory", "/home/"}));
  Release(F);
}

TEST_F(DialogProgramTest, PostedWorkRunsWhileTheProgramIsUp) {
  Install("zenity");
  struct TCounter {
    static void Count(void* P) { ++*static_cast<int*>(P); }
  };
  int Ran = 0;
  // Queued before the run: only a pump running during the run takes it.
  Answer("/x\n", 0, "0.3");
  platform::App::Shared().PerformOnMain(&TCounter::Count, &Ran);
  TFrameFormOpenDialog* D = NewOpen();
  ASSERT_TRUE(D->Execute());
  EXPECT_EQ(Ran, 1);
  Release(D);
}

// Counts the passes of the pump (each looks for native events once) and its
// sleeps, with their time limits.
class TDialogWaitBackend : public platform::HeadlessApp {
 public:
  int32_t Passes = 0;
  std::vector<int64_t> Timeouts;

 protected:
  bool PollNative(platform::Event& Out) override {
    ++Passes;
    return HeadlessApp::PollNative(Out);
  }
  void WaitForActivity(int64_t TimeoutUs, pollfd* Extra, int Count) override {
    Timeouts.push_back(TimeoutUs);
    HeadlessApp::WaitForActivity(TimeoutUs, Extra, Count);
  }
};

// The wait for the program sleeps without a time limit until it writes or
// ends: a program that answers and then stays up a while costs a few turns
// (its output, its end), not one every few milliseconds; what it wrote is
// still read in full, and a program that writes nothing ends the wait too.
TEST_F(DialogProgramTest, TheWaitWakesForTheProgramsOutputAndEndOnly) {
  Install("zenity");
  struct TCase {
    std::string Out;
    bool Chosen;
  };
  for (const TCase& C : {TCase{"/x/b.txt\n/x/a.txt\n", true}, TCase{"", false}}) {
    SCOPED_TRACE(C.Out);
    TDialogWaitBackend Backend;
    THookGuard<platform::App*> BackendGuard{platform::AppHook, &Backend};
    Answer(C.Out, 0, "0.3");
    TFrameFormOpenDialog* D = NewOpen();
    D->Options = 1;
    EXPECT_EQ(D->Execute(), C.Chosen);
    if (C.Chosen) {
      ASSERT_EQ(D->Files->GetCount(), 2);
      EXPECT_EQ(D->Files->Get(1), u"/x/a.txt");
    }
    Release(D);
    EXPECT_GE(Backend.Timeouts.size(), 1u);
    EXPECT_LE(Backend.Timeouts.size(), 4u);
    for (int64_t T : Backend.Timeouts) EXPECT_EQ(T, -1);
    EXPECT_LE(Backend.Passes, 6);
  }
}

// A backend on which every native event of window CloseWindow is a window
// of ours being closed: it ends nested loops.
class TDialogCloseBackend : public platform::HeadlessApp {
 public:
  static constexpr uint64_t CloseWindow = 77;
  bool EndsNestedLoops(const platform::Event& E) override {
    return E.Type() == platform::EventType::Native && E.WindowNumber() == CloseWindow;
  }
};

// A window closed while the dialog program is up ends the wait at once: the
// program is asked to end (its answer, already written, is not taken), the
// dialog counts as cancelled, and the close comes back first from the pump
// for the loop below to handle, never inside the dialog's caller.
TEST_F(DialogProgramTest, AWindowClosedDuringTheRunCancelsItAndIsHandledAfter) {
  Install("zenity");
  TDialogCloseBackend Backend;
  THookGuard<platform::App*> BackendGuard{platform::AppHook, &Backend};
  struct TClose {
    static void Post(void*) {
      const int32_t Record = 1;
      platform::App::Shared().PostEvent(
          platform::Event::Native(TDialogCloseBackend::CloseWindow, &Record, sizeof Record), false);
    }
  };
  // Posted once the wait has begun (an entry runs inside its first turn).
  Backend.PerformOnMain(&TClose::Post, nullptr);
  Answer("/x\n", 0, "30");
  TFrameFormOpenDialog* D = NewOpen();
  EXPECT_FALSE(D->Execute());
  Release(D);
  platform::Event E;
  ASSERT_TRUE(Backend.NextEvent(false, E));
  EXPECT_EQ(E.Type(), platform::EventType::Native);
  EXPECT_EQ(E.WindowNumber(), TDialogCloseBackend::CloseWindow);
  EXPECT_FALSE(Backend.NextEvent(false, E));
}

// A spawner that starts programs for real and keeps each one's outcome.
class TOutcomeSpawner : public platform::Spawner {
 public:
  bool Spawn(const platform::SpawnRequest& Request, platform::SpawnOutcome& Outcome) override {
    const bool Ran = Real.Spawn(Request, Outcome);
    Outcomes.push_back(Outcome);
    return Ran;
  }
  platform::PosixSpawner Real;
  std::vector<platform::SpawnOutcome> Outcomes;
};

// A backend on which, once the file Ready exists, a window of ours is being
// closed (an event that ends nested loops) or, with Quit, a request to quit
// from outside waits, as a SIGTERM held in X11's signalfd does: it ends
// every wait at once.
class TDialogEndBackend : public platform::HeadlessApp {
 public:
  static constexpr uint64_t CloseWindow = 78;
  std::string Ready;
  bool Quit = false;
  bool Terminate = false;

  bool Held() const { return TerminateSignalsHeld(); }
  bool EndsNestedLoops(const platform::Event& E) override {
    return E.Type() == platform::EventType::Native && E.WindowNumber() == CloseWindow;
  }
  bool TerminateSignalWaiting() override { return Terminate; }

 protected:
  bool PollNative(platform::Event& Out) override {
    struct stat St;
    if (!Asked && stat(Ready.c_str(), &St) == 0) {
      Asked = true;
      if (Quit) {
        Terminate = true;
      } else {
        const int32_t Record = 1;
        PostEvent(platform::Event::Native(CloseWindow, &Record, sizeof Record), false);
      }
    }
    return HeadlessApp::PollNative(Out);
  }
  void WaitForActivity(int64_t TimeoutUs, pollfd* Extra, int Count) override {
    if (!Terminate) HeadlessApp::WaitForActivity(TimeoutUs, Extra, Count);
  }

 private:
  bool Asked = false;
};

// The end of a dialog program that a close or a request to quit cancels:
// it is asked to end (SIGTERM); one that ignores that is killed (SIGKILL)
// once its grace of 2 s is over, the same for a close and a quit, so the
// wait always ends, with a pidfd to wake it and on a system without one.
// The dialog counts as cancelled and the hold on requests to quit is let go.
TEST_F(DialogProgramTest, ACancelledProgramIsAskedToEndThenKilled) {
  const std::string Path = Bin + "/zenity";
  kxtest::WriteFileText(Path, "#!/bin/sh\nPATH=/usr/bin:/bin\n[ -e '" + Root + "/ignore' ] && trap '' TERM\n: > '" +
                                  Root + "/ready'\necho /x\nexec sleep 30\n");
  ASSERT_EQ(chmod(Path.c_str(), 0755), 0);
  struct TCase {
    const char* Name;
    bool IgnoresTerm, Quit, PidFd;
    int32_t Status;  // the program's: 128 + the signal that ended it
  };
  const TCase Cases[] = {
      {"close, program ends at SIGTERM", false, false, true, 128 + SIGTERM},
      {"close, program ignores SIGTERM", true, false, true, 128 + SIGKILL},
      {"quit request, program ends at SIGTERM", false, true, true, 128 + SIGTERM},
      {"quit request, program ignores SIGTERM", true, true, true, 128 + SIGKILL},
      {"close, program ends at SIGTERM, no pidfd", false, false, false, 128 + SIGTERM},
      {"close, program ignores SIGTERM, no pidfd", true, false, false, 128 + SIGKILL},
      {"quit request, program ignores SIGTERM, no pidfd", true, true, false, 128 + SIGKILL},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    unlink((Root + "/ready").c_str());
    unlink((Root + "/ignore").c_str());
    if (C.IgnoresTerm) kxtest::WriteFileText(Root + "/ignore", "");
    TDialogEndBackend Backend;
    Backend.Ready = Root + "/ready";
    Backend.Quit = C.Quit;
    THookGuard<platform::App*> BackendGuard{platform::AppHook, &Backend};
    TOutcomeSpawner Spawner;
    THookGuard<platform::Spawner*> SpawnerGuard{platform::SpawnerHook, &Spawner};
    const platform::OpenPidFdProc NoPidFd = [](int32_t) { return -1; };
    THookGuard<platform::OpenPidFdProc> PidFdGuard{platform::OpenPidFdFunc,
                                                   C.PidFd ? platform::OpenPidFdFunc.Get() : NoPidFd};
    TFrameFormOpenDialog* D = NewOpen();
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(D->Execute());
    const auto Took = std::chrono::steady_clock::now() - Start;
    Release(D);
    ASSERT_EQ(Spawner.Outcomes.size(), 1u);
    EXPECT_EQ(Spawner.Outcomes[0].ExitStatus, C.Status);
    // The grace is a lower bound, whatever the machine's load.
    if (C.IgnoresTerm) {
      EXPECT_GE(Took, std::chrono::seconds(2)) << "killed before the grace was over";
    }
    EXPECT_FALSE(Backend.Held());
    // A close comes back from the pump for the loop below.
    platform::Event E;
    if (!C.Quit) {
      ASSERT_TRUE(Backend.NextEvent(false, E));
      EXPECT_EQ(E.WindowNumber(), TDialogEndBackend::CloseWindow);
    }
    EXPECT_FALSE(Backend.NextEvent(false, E));
  }
}

// The exit handler that ends a dialog program still running acts only in
// the process that started it: a child forked during the dialog (a helper
// of the application's) that calls exit leaves the program alone, and its
// answer comes back as chosen.
TEST_F(DialogProgramTest, AForkedChildsExitLeavesTheDialogAlone) {
  Install("zenity");
  Answer("/x\n", 0, "1");  // answers, then runs on for a second: SIGTERM would end it as a cancel
  struct TFork {
    static void ForkAndExit(void* Ended) {
      const pid_t Child = fork();
      if (Child == 0) std::exit(0);
      int Status = 0;
      *static_cast<bool*>(Ended) = Child > 0 && kxtest::WaitFor([&] { return waitpid(Child, &Status, WNOHANG) == Child; },
                                                                         std::chrono::seconds(10));
    }
  };
  bool Ended = false;
  // Runs inside the wait's first turn, the program up.
  platform::App::Shared().PerformOnMain(&TFork::ForkAndExit, &Ended);
  TFrameFormOpenDialog* D = NewOpen();
  EXPECT_TRUE(D->Execute());
  EXPECT_EQ(D->FileName, u"/x");
  EXPECT_TRUE(Ended) << "the forked child did not end";
  Release(D);
}

// A dialog run inside another's wait (its caller ran from the queue the
// wait pumps) hands the outer program back to the exit handler when it
// ends: the process exiting right after it, still inside the outer wait,
// asks the outer program to end. The stub knows its part by the folder it
// is asked to open, and the inner dialog opens only once the outer program
// is up with its handler for SIGTERM set.
TEST_F(DialogProgramTest, ANestedDialogHandsTheOuterProgramBackToTheExitHandler) {
  const std::string Path = Bin + "/zenity";
  kxtest::WriteFileText(Path, "#!/bin/sh\nPATH=/usr/bin:/bin\ncd '" + Root +
                                  "'\nfor A; do [ \"$A\" = --filename=/inner/ ] && { echo /inner; exit 0; }; done\n"
                                  "trap 'kill $!; : > terminated; exit 0' TERM\n"
                                  "sleep 30 &\necho $! > sleep.pid\n: > outer\nwait\n");
  ASSERT_EQ(chmod(Path.c_str(), 0755), 0);
  struct TNested {
    static void OpenAndExit(void* Root) {
      const std::string Outer = *static_cast<const std::string*>(Root) + "/outer";
      if (!kxtest::WaitFor([&] { return access(Outer.c_str(), F_OK) == 0; })) std::exit(5);
      TFrameFormOpenDialog* Inner = AllocOpenDialogFunc(nullptr);
      Inner->InitialDir = u"/inner";
      const bool Chosen = Inner->Execute();
      Release(Inner);
      std::exit(Chosen ? 0 : 3);
    }
  };
  const int Result = kxtest::RunInChild([&] {
    platform::App::Shared().PerformOnMain(&TNested::OpenAndExit, &Root);
    TFrameFormOpenDialog* Outer = NewOpen();
    Outer->Execute();  // never returns: the entry above exits
    return 4;
  });
  EXPECT_NE(Result, 5) << "the outer program did not start";
  EXPECT_EQ(Result, 0) << "the inner dialog was no ok";
  EXPECT_TRUE(kxtest::WaitFor([&] { return access((Root + "/terminated").c_str(), F_OK) == 0; }))
      << "the outer program was not asked to end";
  const std::string Sleeper = kxtest::ReadFileText(Root + "/sleep.pid");
  if (!Sleeper.empty()) kill(std::stoi(Sleeper), SIGKILL);
}

TEST(HeadlessPanelsTest, AScriptAnswersAndSeesTheRequest) {
  platform::ResetHeadlessPanels();
  THookGuard<platform::PanelRunProc> Run(platform::PanelRunFunc, platform::HeadlessRunPanel);
  platform::ScriptPanelAnswer(platform::PanelOKResponse, {"/a/x y"});
  TFrameFormSaveDialog* D = AllocSaveDialogFunc(nullptr);
  D->FileName = u"/a/doc";
  D->Filter = u"All|*.*";
  ASSERT_TRUE(D->Execute());
  EXPECT_EQ(D->FileName, u"/a/x y");
  ASSERT_EQ(platform::HeadlessPanelRequests().size(), 1u);
  const platform::PanelRequest& R = platform::HeadlessPanelRequests()[0];
  EXPECT_TRUE(R.Save);
  EXPECT_EQ(R.Directory, "/a");
  EXPECT_EQ(R.NameField, u"doc");
  EXPECT_EQ(R.AllowedTypes, (std::vector<std::u16string>{u"*"}));  // a save panel keeps "*"
  EXPECT_FALSE(D->Execute());  // no answer left: Cancel
  Release(D);
  platform::ResetHeadlessPanels();
}

}  // namespace
