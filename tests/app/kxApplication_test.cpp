/*
 * Drives the application object through its global pointer, its queue of posted calls, its handler
 * ids and its run loop. The fixture makes one application per test and checks that the global
 * pointer is null before and after. A posted call waits in the queue until a pump or the run loop
 * dispatches it, so the tests post first, look at reference counts and disposal counters, then
 * pump and look again. Ownership is the main thread: the counters show when a call's data is
 * freed, whether the call ran, was cancelled or was never queued.
 */
#include "app/kxApplication.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestSupport.h"
#include "tests/app/TestApplication.h"
#include "tests/app/TestPayload.h"

using kxtest::ExpectAssertions;
using kxtest::StdOutCapture;

namespace {

using TPayload = kxtest::TCountedPayload;

// The target of posted calls.
struct TTarget {
  struct TCallRec {
    TObject* Sender;
    int32_t EventId;
    TObject* Data;
  };
  std::vector<TCallRec> Calls;
  // Only stores the pointers. Data may already be freed when a test reads the record, so it can be
  // compared but not dereferenced.
  void Call(TObject* Sneder, int32_t EventID, TObject* Data) { Calls.push_back({Sneder, EventID, Data}); }
  TAsyncCallEventProc Method() { return TAsyncCallEventProc::Bind<&TTarget::Call>(this); }
};

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Application, nullptr);
    App = New<TTestApplication>();
  }
  void TearDown() override {
    // A test that replaces the application must leave the live one in App, since this is what gets
    // freed here.
    Free(App);
    EXPECT_EQ(Application, nullptr);
  }
  TTestApplication* App = nullptr;
  TTarget Target;
};

TEST_F(ApplicationTest, PostedCallsHaveIdOneAndHandlersStartAtTwo) {
  EXPECT_EQ(Application, App);
  EXPECT_EQ(App->GetPostedCallId(), 1);
  EXPECT_EQ(App->GetBucketCount(), 1024);
  struct TSub {
    void On(TRefObject*, uint32_t, TObject*) {}
  } Sub;
  EXPECT_EQ(App->RegisterHandler(TEventCallBack::Bind<&TSub::On>(&Sub)), 2);
}

TEST_F(ApplicationTest, APostedCallRunsOnDispatchAndFreesItsData) {
  int32_t Disposed = 0;
  TPayload* Data = New<TPayload>(&Disposed);
  TCallHandle* H = PostCall(Target.Method(), App, 42, Data);
  ASSERT_NE(H, nullptr);
  // One reference is the queue's and one the poster's. Both are gone after the pump, so H must not
  // be used past that point.
  EXPECT_EQ(H->RefCount(), 2);
  EXPECT_TRUE(Target.Calls.empty());
  EXPECT_EQ(App->Pump(), 1);
  ASSERT_EQ(Target.Calls.size(), 1u);
  EXPECT_EQ(Target.Calls[0].Sender, App);
  EXPECT_EQ(Target.Calls[0].EventId, 42);
  EXPECT_EQ(Target.Calls[0].Data, Data);
  EXPECT_EQ(Disposed, 1);  // the handle went with the dispatch, and its data with it
}

TEST_F(ApplicationTest, ACancelledCallNeverRunsAndItsDataGoesAtDispatch) {
  int32_t Disposed = 0;
  TCallHandle* H = PostCall(Target.Method(), nullptr, 1, New<TPayload>(&Disposed));
  ASSERT_NE(H, nullptr);
  Free(H);  // the poster cancels
  EXPECT_EQ(Disposed, 0);
  // Cancelling leaves the item in the queue: the pump still counts one dispatch, but the target is
  // not called, and only then is the data freed.
  EXPECT_EQ(App->Pump(), 1);
  EXPECT_TRUE(Target.Calls.empty());
  EXPECT_EQ(Disposed, 1);
}

TEST_F(ApplicationTest, FreeingTheHandleAfterTheCallRanDoesNothing) {
  int32_t Disposed = 0;
  TCallHandle* H = nullptr;
  // The call's target frees its copy of the handle (as a poster that did not
  // hear of the run yet would): the poster's reference went with the call.
  struct TSelfFree {
    TCallHandle** H;
    int32_t Runs = 0;
    void Call(TObject*, int32_t, TObject*) {
      ++Runs;
      Free(*H);
    }
  } T{&H};
  // T holds the address of H, not its value, because the handle exists only once PostCall has
  // returned. The assignment must come before the pump that runs the call.
  H = PostCall(TAsyncCallEventProc::Bind<&TSelfFree::Call>(&T), nullptr, 0, New<TPayload>(&Disposed));
  ExpectAssertions None;  // a double release would be reported
  EXPECT_EQ(App->Pump(), 1);
  EXPECT_EQ(T.Runs, 1);
  EXPECT_EQ(Disposed, 1);
  EXPECT_EQ(None.Count(), 0);
}

TEST_F(ApplicationTest, FailingWakeUpsMakePostCallAnswerNilAndFreeTheData) {
  int32_t Disposed = 0;
  App->Wake.FailWakeUps = true;
  // PostCall owns the data even when it fails. The item does not stay queued either, so the later
  // pump finds nothing to do.
  EXPECT_EQ(PostCall(Target.Method(), nullptr, 1, New<TPayload>(&Disposed)), nullptr);
  EXPECT_EQ(Disposed, 1);
  EXPECT_FALSE(App->HasPosted());
  EXPECT_EQ(App->Pump(), 0);
  EXPECT_TRUE(Target.Calls.empty());
}

// Uses plain TEST because the fixture would create an application.
TEST(ApplicationNoAppTest, PostCallWithoutAnApplicationFreesTheData) {
  ASSERT_EQ(Application, nullptr);
  int32_t Disposed = 0;
  TTarget Target;
  EXPECT_EQ(PostCall(Target.Method(), nullptr, 1, New<TPayload>(&Disposed)), nullptr);
  EXPECT_EQ(Disposed, 1);
}

TEST_F(ApplicationTest, TerminateCallsOnTerminateOnce) {
  struct TListener {
    std::vector<TObject*> Senders;
    void On(TObject* Sender) { Senders.push_back(Sender); }
  } L;
  App->OnTerminate = TTerminateEvent::Bind<&TListener::On>(&L);
  EXPECT_FALSE(App->Terminated());
  App->Terminate();
  App->Terminate();
  EXPECT_TRUE(App->Terminated());
  EXPECT_EQ(L.Senders, std::vector<TObject*>{App});
}

TEST_F(ApplicationTest, ASecondApplicationAssertsAndStillBecomesTheApplication) {
  StdOutCapture Out;
  ExpectAssertions Expect;
  TTestApplication* Second = New<TTestApplication>();
  EXPECT_EQ(Expect.Count(), 1);
  ASSERT_EQ(Out.Lines().size(), 1u);
  // Searching with rfind from position 0 tests for a prefix, which leaves out the address that
  // ends the line.
  EXPECT_EQ(Out.Lines()[0].rfind("Assertion:  at kxApplication line:86 addr ", 0), 0u) << Out.Text();
  EXPECT_EQ(Application, Second);
  // The global pointer is cleared only by the application it points to. App dangles from here
  // until it takes over Second, which TearDown then frees.
  Free(App);  // the first one leaves the second in place
  EXPECT_EQ(Application, Second);
  App = Second;
}

TEST_F(ApplicationTest, RunPostedCallChecksWhatItIsGiven) {
  StdOutCapture Out;
  ExpectAssertions Expect;
  int32_t Disposed = 0;
  TPayload* NotAHandle = New<TPayload>(&Disposed);
  App->Notify(App, App->GetPostedCallId(), NotAHandle);  // 113
  TCallHandle* H = New<TCallHandle>(Target.Method(), nullptr, 5, nullptr);
  H->AddRef();  // the queue's and the poster's, as PostCall makes them
  // The handle starts at one reference and AddRef makes two. The call drops the poster's, and as
  // Notify bypasses the queue, the remaining one is released by hand below.
  App->Notify(nullptr, App->GetPostedCallId(), H);  // wrong sender: 111, and the call still runs
  EXPECT_EQ(Target.Calls.size(), 1u);
  EXPECT_EQ(H->RefCount(), 1);  // the poster's reference went with the call
  H->Release();
  Free(NotAHandle);
  EXPECT_EQ(Expect.Count(), 2);
  std::vector<std::string> Lines = Out.Lines();
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[0].rfind("Assertion:  at kxApplication line:113 addr ", 0), 0u) << Lines[0];
  EXPECT_EQ(Lines[1].rfind("Assertion:  at kxApplication line:111 addr ", 0), 0u) << Lines[1];
}

TEST_F(ApplicationTest, RunEndsAfterTerminateWithTheEndNoticeAndTheDrain) {
  struct TSub {
    std::vector<uint32_t> Ids;
    void On(TRefObject*, uint32_t Id, TObject*) { Ids.push_back(Id); }
  } Sub;
  App->Subscribe(0, TEventCallBack::Bind<&TSub::On>(&Sub));
  const int32_t Id = App->RegisterHandler(TEventCallBack::Bind<&TSub::On>(&Sub));
  // Ends the loop and posts once more: that item is left to the drain.
  struct TStopper {
    TTestApplication* App;
    int32_t Id;
    void Call(TObject*, int32_t, TObject*) {
      App->Terminate();
      App->Post(Id, nullptr);
    }
  } Stop{App, Id};
  PostCall(TAsyncCallEventProc::Bind<&TStopper::Call>(&Stop), nullptr, 0, nullptr);
  App->Post(Id, nullptr);
  App->Run();
  // The stopper is dispatched first and records nothing. The item posted before Run gives the
  // first Id, the end notice gives 0, and the item posted by the stopper comes last, from the
  // drain.
  EXPECT_EQ(Sub.Ids, (std::vector<uint32_t>{uint32_t(Id), 0u, uint32_t(Id)}));
  EXPECT_FALSE(App->HasPosted());
}

// The program's start: the platform module installs the hook, the main
// program calls it once.
TEST(ApplicationHookTest, AllocApplicationProcMakesAndInitialisesTheApplication) {
  kxtest::HookGuard Hook(AllocApplicationProc, TAllocApplicationProc([] {
                          // Application is null on the first call and the earlier instance on the
                          // second. Freeing it before New keeps two applications from existing at
                          // once, which would assert.
                          Free(Application);
                          New<TTestApplication>()->Initialize();
                        }));
  AllocApplicationProc();
  auto* App = static_cast<TTestApplication*>(Application);
  ASSERT_NE(App, nullptr);
  EXPECT_EQ(App->Initialized, 1);
  AllocApplicationProc();  // frees the earlier one first: no assertion
  EXPECT_NE(Application, nullptr);
  Free(Application);
  EXPECT_EQ(Application, nullptr);
}

}  // namespace
