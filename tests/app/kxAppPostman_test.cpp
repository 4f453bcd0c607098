// The postman: boxes on the main thread (the test's own thread) that worker
// threads post and send to.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/kxAppPostman.h"
#include "tests/TestSupport.h"
#include "tests/app/TestApplication.h"
#include "tests/app/TestPayload.h"

using kxtest::TCountedPayload;

namespace {

// A box's owner: logs each delivery as (message id, payload's counter) and
// keeps the payload when Keep is set.
struct TOwner {
  std::vector<std::pair<int32_t, int32_t*>> Log;
  bool Keep = false;
  std::vector<TObject*> Kept;
  void Receive(int32_t Id, TObject*& Data) {
    Log.emplace_back(Id, Data ? static_cast<TCountedPayload*>(Data)->Disposed : nullptr);
    if (Keep) {
      Kept.push_back(Data);
      Data = nullptr;
    }
  }
  TReceiveProc Method() { return TReceiveProc::Bind<&TOwner::Receive>(this); }
};

class PostmanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App = New<TTestApplication>();
    P = New<TAppPostman>();
    Box = CreatePostBox(P, Owner.Method());
  }
  void TearDown() override {
    Free(Box);
    Free(P);
    Free(App);
  }
  TTestApplication* App = nullptr;
  TAppPostman* P = nullptr;
  TAppPostBox* Box = nullptr;
  TOwner Owner;
  int32_t Disposed[3] = {};
};

TEST_F(PostmanTest, ThreePostsFromAWorkerArriveInOrderWithTheirIds) {
  std::vector<std::string> Phases;
  struct TObserver {
    std::vector<std::string>* Phases;
    void On(TEventPhase Phase, int32_t, TObject* Data) {
      Phases->push_back(Phase == event_EventLeave ? "leave" : Data && Data->InheritsFrom(TMessageItem::ClassInfo()) ? "enter item" : "enter ?");
    }
  } O{&Phases};
  auto* N = New<TPostmanEventNotifier>(P);
  N->CallBack = TEventNotifyProc::Bind<&TObserver::On>(&O);
  bool Posted[3] = {};
  std::thread Worker([&] {
    for (int32_t I = 0; I < 3; ++I) Posted[I] = Box->TryPost(10 + I, New<TCountedPayload>(&Disposed[I]));
  });
  App->PumpUntil(3);
  Worker.join();
  for (bool B : Posted) EXPECT_TRUE(B);
  ASSERT_EQ(Owner.Log.size(), 3u);
  for (int32_t I = 0; I < 3; ++I) {
    EXPECT_EQ(Owner.Log[I].first, 10 + I);
    EXPECT_EQ(Owner.Log[I].second, &Disposed[I]);
    EXPECT_EQ(Disposed[I], 1);
  }
  EXPECT_EQ(P->GetMessageCount(), 0);
  EXPECT_EQ(Phases, (std::vector<std::string>{"enter item", "leave", "enter item", "leave", "enter item", "leave"}));
  Free(N);
}

TEST_F(PostmanTest, AReceiverClearingDataKeepsIt) {
  for (bool Keep : {false, true}) {
    SCOPED_TRACE(Keep ? "kept" : "not kept");
    Owner.Keep = Keep;
    Disposed[0] = 0;
    ASSERT_TRUE(Box->TryPost(1, New<TCountedPayload>(&Disposed[0])));
    EXPECT_EQ(App->Pump(), 1);
    EXPECT_EQ(Disposed[0], Keep ? 0 : 1);
    for (TObject* K : Owner.Kept) Free(K);
    Owner.Kept.clear();
    EXPECT_EQ(Disposed[0], 1);
  }
}

TEST_F(PostmanTest, AfterDisconnectPostsAreRefusedAndQueuedOnesReachNobody) {
  ASSERT_TRUE(Box->TryPost(1, New<TCountedPayload>(&Disposed[0])));
  Box->Close();
  EXPECT_TRUE(Box->GetDisconnected());
  EXPECT_FALSE(Box->TryPost(2, New<TCountedPayload>(&Disposed[1])));
  EXPECT_EQ(Disposed[1], 1);  // refused: disposed at once
  EXPECT_EQ(App->Pump(), 1);
  EXPECT_TRUE(Owner.Log.empty());
  EXPECT_EQ(Disposed[0], 1);
  EXPECT_EQ(P->GetMessageCount(), 0);
}

TEST_F(PostmanTest, SendRunsTheReceiverBeforeItReturnsOnEitherThread) {
  EXPECT_TRUE(Box->Send(5, New<TCountedPayload>(&Disposed[0])));
  ASSERT_EQ(Owner.Log.size(), 1u);
  EXPECT_EQ(Disposed[0], 1);  // the item took it
  bool Sent = false;
  size_t SeenBySender = 0;
  std::thread Worker([&] {
    Sent = Box->Send(6, New<TCountedPayload>(&Disposed[1]));
    SeenBySender = Owner.Log.size();
  });
  App->PumpUntil(1);
  Worker.join();
  EXPECT_TRUE(Sent);
  EXPECT_EQ(SeenBySender, 2u);
  EXPECT_EQ(Owner.Log.back().first, 6);
  EXPECT_EQ(Disposed[1], 1);
}

TEST_F(PostmanTest, ATerminatedApplicationRefusesPostAndSend) {
  App->Terminate();
  EXPECT_FALSE(Box->TryPost(1, New<TCountedPayload>(&Disposed[0])));
  EXPECT_FALSE(Box->Send(2, New<TCountedPayload>(&Disposed[1])));
  EXPECT_EQ(Disposed[0], 1);
  EXPECT_EQ(Disposed[1], 1);
  EXPECT_TRUE(Owner.Log.empty());
  EXPECT_EQ(App->Wake.PostMessageCalls.load(), 0);
  EXPECT_EQ(P->GetMessageCount(), 0);
}

// The application refuses the wake-up after the terminated check passed: the
// item must leave the messages list, and item and data go exactly once.
TEST_F(PostmanTest, AFailedWakeUpLeavesNoItemBehind) {
  App->Wake.FailWakeUps = true;
  EXPECT_FALSE(Box->TryPost(1, New<TCountedPayload>(&Disposed[0])));
  EXPECT_EQ(Disposed[0], 1);
  EXPECT_EQ(P->GetMessageCount(), 0);
  EXPECT_FALSE(App->HasPosted());
  EXPECT_EQ(Box->RefCount(), 1);  // no item holds the box any more
}

// The postman subscribes to the application at its first post; that
// application's end ends the subscription, and the next one is subscribed to
// at its first post in turn. Made right after the first is freed, the next
// one often takes the freed one's storage (always where object storage is
// pooled, as in a Release build): its posts must arrive all the same. (The
// fixture then frees the postman before the application, whose end must not
// call the postman back.)
TEST_F(PostmanTest, EachApplicationInTurnReceivesThePostmansItems) {
  ASSERT_TRUE(Box->TryPost(1, New<TCountedPayload>(&Disposed[0])));
  EXPECT_EQ(App->Pump(), 1);
  EXPECT_NE(P->GetEventId(), 0);
  Free(App);
  EXPECT_EQ(P->GetEventId(), 0);
  App = New<TTestApplication>();
  for (int32_t I = 1; I < 3; ++I) {
    ASSERT_TRUE(Box->TryPost(1 + I, New<TCountedPayload>(&Disposed[I])));
    EXPECT_EQ(App->Pump(), 1) << "post " << I;
  }
  ASSERT_EQ(Owner.Log.size(), 3u);
  for (int32_t I = 0; I < 3; ++I) {
    EXPECT_EQ(Owner.Log[I].first, 1 + I);
    EXPECT_EQ(Disposed[I], 1);
  }
  EXPECT_EQ(P->GetMessageCount(), 0);
}

// Items the application never delivered are reported when the last of them
// lets the postman go.
TEST_F(PostmanTest, UndeliveredItemsAreReportedAtThePostmansDisposal) {
  auto* Other = New<TAppPostman>();
  TAppPostBox* OtherBox = CreatePostBox(Other, Owner.Method());
  ASSERT_TRUE(OtherBox->TryPost(1, New<TCountedPayload>(&Disposed[0])));
  Free(OtherBox);
  Free(Other);  // the queued item keeps box and postman
  kxtest::StdOutCapture Out;
  kxtest::ExpectAssertions Expect;
  Free(Box);
  Box = nullptr;
  Free(P);
  P = nullptr;
  Free(App);  // frees the queued item undelivered
  App = nullptr;
  EXPECT_EQ(Expect.Count(), 1);
  ASSERT_EQ(Out.Lines().size(), 1u);
  EXPECT_EQ(Out.Lines()[0].rfind("Assertion: Invalid Messages List at TAppPostman.Dispose at kxAppPostman line:140 addr ", 0), 0u)
      << Out.Text();
  EXPECT_EQ(Disposed[0], 1);
}

// A worker monitor with its own box on Postman: its messages reach the main
// thread; stopping it closes the box first, then ends the worker.
class TEchoMonitor : public TAppPostMonitor {
  KX_CLASS(TEchoMonitor, TAppPostMonitor)
 public:
  void HandleMessage(int32_t EventID, TObject*&) override { Received.push_back(EventID); }
  void Execute() override {
    Lock();
    while (!GetTerminated()) Wait();
    Unlock();
  }
  std::vector<int32_t> Received;
};

TEST_F(PostmanTest, APostMonitorsBoxDeliversUntilTheMonitorStops) {
  ASSERT_NE(Postman, nullptr);
  auto* M = New<TEchoMonitor>(true);
  ASSERT_NE(M->GetBox(), nullptr);
  EXPECT_EQ(M->GetState(), as_Working);
  std::thread Worker([&] { EXPECT_TRUE(M->GetBox()->TryPost(7, New<TCountedPayload>(&Disposed[0]))); });
  App->PumpUntil(1);
  Worker.join();
  EXPECT_EQ(M->Received, std::vector<int32_t>{7});
  TAppPostBox* Box = M->GetBox();
  Box->AddRef();
  StopPostMonitor(M);
  EXPECT_TRUE(Box->GetDisconnected());
  EXPECT_FALSE(Box->TryPost(8, New<TCountedPayload>(&Disposed[1])));
  EXPECT_EQ(Disposed[0] + Disposed[1], 2);
  Free(Box);
  EXPECT_EQ(WaitForActiveThreads(10000), 0);
}

}  // namespace
