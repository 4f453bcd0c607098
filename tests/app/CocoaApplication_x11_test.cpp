// The Cocoa application on the X11 backend under a virtual X server: wake-ups
// of a pump asleep in poll, the ends of the run loop, SIGTERM as a quit
// request, X protocol errors.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/kxTimer2.h"
#include "app/macos/CocoaApplication.h"
#include "app/macos/CocoaApplicationWrapper.h"
#include "app/macos/CocoaForms.h"
#include "app/macos/CocoaFormManager.h"
#include "core/kxLists.h"
#include "platform/App.h"
#include "platform/PlatformLayer.h"
#include "platform/x11/X11App.h"
#include "tests/TestSupport.h"
#include "tests/X11TestSupport.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other names.
#include <X11/Xlib.h>

// From app/jdScreen.h, whose Screen() clashes with Xlib's Screen type.
void FreeScreen();

namespace {

struct TCall {
  std::function<void()> Body;
  void Run(TObject*, int32_t, TObject*) { Body(); }
  TAsyncCallEventProc Method() { return TAsyncCallEventProc::Bind<&TCall::Run>(this); }
};

struct TLog {
  std::vector<std::string> Lines;
  void On(TRefObject*, uint32_t Id, TObject*) { Lines.push_back("id" + std::to_string(Id)); }
  TEventCallBack Method() { return TEventCallBack::Bind<&TLog::On>(this); }
};

class X11AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CurrentBackend(), platform::Backend::X11) << "run under scripts/xvfb-test";
    X11 = dynamic_cast<platform::X11App*>(&platform::App::Shared());
    ASSERT_NE(X11, nullptr);
    CreateCocoaApplication();
    App = static_cast<TCocoaApplication*>(Application);
    Id = App->RegisterHandler(Log.Method());
    App->Subscribe(0, Log.Method());
  }
  void TearDown() override {
    if (Application) Free(Application);
    kxTimer2_Final();  // its platform timer stopped with the application
  }
  void End() { platform::App::Shared().PostEvent(platform::Event::ApplicationDefined(668, 0, 0), false); }

  platform::X11App* X11 = nullptr;
  TCocoaApplication* App = nullptr;
  TLog Log;
  int32_t Id = 0;
};

TEST_F(X11AppTest, AWorkersPostWakesThePumpAsleepInPollAndA668EndsRun) {
  // The worker starts from inside the loop and waits until the main thread
  // has gone back to the pump; nothing comes over the X connection.
  std::thread Worker;
  TCall Start{[&] {
    Worker = std::thread([&] {
      EXPECT_TRUE(App->Post(Id, nullptr));
      End();
    });
  }};
  ASSERT_NE(PostCall(Start.Method(), nullptr, 0, nullptr), nullptr);
  App->Run();
  Worker.join();
  std::vector<std::string> Expected{"id" + std::to_string(Id), "id0"};
  EXPECT_EQ(Log.Lines, Expected);
  EXPECT_FALSE(App->GetTerminated());
}

TEST_F(X11AppTest, TerminateFromAPostedCallEndsRun) {
  TCall Quit{[&] { App->Terminate(); }};
  ASSERT_NE(PostCall(Quit.Method(), nullptr, 0, nullptr), nullptr);
  App->Run();  // on X11 nothing else would ever arrive
  EXPECT_TRUE(App->GetTerminated());
  EXPECT_EQ(Log.Lines, std::vector<std::string>{"id0"});
}

TEST_F(X11AppTest, SigtermAsksTheDelegateWhichCancelsAndTheLoopGoesOn) {
  // Wraps the application's delegate to see its answer, then lets a posted
  // item prove that the pump still runs.
  struct TWatch : platform::AppDelegate {
    platform::AppDelegate* Inner;
    TCocoaApplication* App;
    int32_t Id;
    int32_t Asked = 0;
    platform::TerminateReply Reply = platform::TerminateNow;
    platform::TerminateReply ShouldTerminate() override {
      ++Asked;
      Reply = Inner->ShouldTerminate();
      EXPECT_TRUE(App->Post(Id, nullptr));
      platform::App::Shared().PostEvent(platform::Event::ApplicationDefined(668, 0, 0), false);
      return Reply;
    }
  } Watch;
  Watch.Inner = platform::App::Shared().Delegate();
  ASSERT_NE(Watch.Inner, nullptr);
  Watch.App = App;
  Watch.Id = Id;
  platform::App::Shared().SetDelegate(&Watch);
  std::thread Killer;
  TCall Start{[&] { Killer = std::thread([] { kill(getpid(), SIGTERM); }); }};
  ASSERT_NE(PostCall(Start.Method(), nullptr, 0, nullptr), nullptr);
  App->Run();
  Killer.join();
  platform::App::Shared().SetDelegate(Watch.Inner);
  EXPECT_EQ(Watch.Asked, 1);
  EXPECT_EQ(Watch.Reply, platform::TerminateCancel);
  std::vector<std::string> Expected{"id" + std::to_string(Id), "id0"};
  EXPECT_EQ(Log.Lines, Expected);
  EXPECT_FALSE(App->GetTerminated());
}

// A modal loop pumps without sleeping in poll (ProcessMessages, no wait): a
// SIGTERM still reaches the delegate there, once, while the loop runs.
TEST_F(X11AppTest, SigtermReachesTheDelegateOfAPumpThatNeverSleeps) {
  kxtest::TQuitCounter Count;
  platform::AppDelegate* const Inner = platform::App::Shared().Delegate();
  platform::App::Shared().SetDelegate(&Count);
  // Blocked in every thread: the signal waits in the signalfd.
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  const auto End = std::chrono::steady_clock::now() + kxtest::WaitLimit;
  while (Count.Asked == 0 && std::chrono::steady_clock::now() < End) {
    App->ProcessMessages();
    usleep(1000);
  }
  for (int32_t I = 0; I < 5; ++I) App->ProcessMessages();
  platform::App::Shared().SetDelegate(Inner);
  EXPECT_EQ(Count.Asked, 1);
  EXPECT_FALSE(App->GetTerminated());
}

// A form that counts the requests to close it and is freed by one.
class TClosingForm : public TKxForm {
  KX_CLASS(TClosingForm, TKxForm)
 public:
  void CloseQuery(TKxCloseAction& A) override {
    ++Queries;
    A = caFree;
  }
  static inline int32_t Queries = 0;
};

// A SIGTERM that arrives while the application starts is read by the
// start-up pump, before any window exists. It is kept, not lost: once the
// main form is shown the next pump closes it and the form is freed, as with
// a SIGTERM that comes later.
TEST_F(X11AppTest, SigtermDuringStartUpClosesTheMainFormOnceItIsShown) {
  Free(Application);
  kxTimer2_Final();
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);  // blocked: it waits in the signalfd
  CreateCocoaApplication();
  App = static_cast<TCocoaApplication*>(Application);
  ASSERT_NE(App, nullptr);
  sigset_t Pending;
  sigemptyset(&Pending);
  ASSERT_EQ(sigpending(&Pending), 0);
  ASSERT_FALSE(sigismember(&Pending, SIGTERM)) << "the start-up pump has read the signal";

  FreeScreen();
  TClosingForm::Queries = 0;
  New<TClosingForm>(CocoaFormControllerFactory)->Show();
  ASSERT_EQ(GetFormCount(), 1);
  const auto End = std::chrono::steady_clock::now() + kxtest::WaitLimit;
  while (GetFormCount() > 0 && std::chrono::steady_clock::now() < End) {
    App->ProcessMessages();
    usleep(1000);
  }
  const int32_t Left = GetFormCount();
  EXPECT_EQ(TClosingForm::Queries, 1);
  EXPECT_EQ(Left, 0) << "the main form outlived the SIGTERM";
  // A form the request missed goes with the test.
  while (TKxForm* F = GetFirstForm()) Free(F);
  if (ViewWrapperList) ViewWrapperList->Clear();
  FreeScreen();
}

TEST_F(X11AppTest, AnXProtocolErrorIsLoggedAndTheLoopGoesOn) {
  kxtest::StdOutCapture Out;
  int32_t ErrorsBefore = X11->ErrorCount();
  // A request on a window that does not exist: the error arrives while the
  // pump reads the connection.
  TCall Bad{[&] {
    XMapWindow(X11->Display(), 0x3ffffff);
    XFlush(X11->Display());
  }};
  TCall Later{[&] {
    XSync(X11->Display(), False);
    End();
  }};
  ASSERT_NE(PostCall(Bad.Method(), nullptr, 0, nullptr), nullptr);
  ASSERT_NE(PostCall(Later.Method(), nullptr, 0, nullptr), nullptr);
  App->Run();
  EXPECT_EQ(X11->ErrorCount() - ErrorsBefore, 1);
  EXPECT_NE(Out.Text().find("X error: BadWindow"), std::string::npos) << Out.Text();
  EXPECT_NE(Out.Text().find("resource 0x3ffffff"), std::string::npos) << Out.Text();
  EXPECT_EQ(Log.Lines, std::vector<std::string>{"id0"});
}

}  // namespace
