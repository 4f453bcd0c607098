/*
 * Exercises an event list in two layers. On the plain list, callbacks subscribe under an id and a
 * notify call runs the matching ones at once. On the posting list, a post queues an item under a
 * sequence number and leaves that number with the wake object; pumping, or dispatching the number
 * by hand, then runs the subscribers between the enter and leave phases of the linked notifiers
 * and gives the payload up. Subscribers and observers write to string logs, so most checks compare
 * a whole log with the expected order of calls.
 */
#include "app/kxEventList.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/TestSupport.h"
#include "tests/app/TestApplication.h"
#include "tests/app/TestPayload.h"

using kxtest::ExpectAssertions;
using kxtest::StdOutCapture;

namespace {

// A payload that counts its disposal.
using TPayload = kxtest::TCountedPayload;

// Adds nothing to its base; the base type alone is what makes a dispatch skip the notifier phases.
class TSilentPayload : public TSilentData {
  KX_CLASS(TSilentPayload, TSilentData)
};

// Subscribers that log "<name>:<id>" and may act inside the call.
struct TSubscriber {
  std::string Name;
  std::vector<std::string>* Log;
  std::function<void(TObject* Data)> Action;
  // The entry is logged before the action runs, so an action that throws still leaves its trace.
  // The id arrives unsigned: a notify for -1 is logged as 4294967295.
  void On(TRefObject*, uint32_t EventID, TObject* Data) {
    Log->push_back(Name + ":" + std::to_string(EventID));
    if (Action) Action(Data);
  }
  // The callback holds the address of this object, so the subscriber must outlive its subscription
  // and not move meanwhile. Two calls give callbacks that compare equal, which is why a fresh one
  // can be passed to Unsubscribe.
  TEventCallBack Method() { return TEventCallBack::Bind<&TSubscriber::On>(this); }
};

// An observer of the notifier phases.
struct TObserver {
  std::string Name;
  std::vector<std::string>* Log;
  std::function<void()> Action;
  void On(TEventPhase Phase, int32_t EventId, TObject* Data) {
    // A plus stands for the enter phase and a minus for the other one; a trailing d tells that
    // data came along. Entering event 1 with a payload gives name+1d.
    Log->push_back(Name + (Phase == event_EventEnter ? "+" : "-") + std::to_string(EventId) +
                   (Data ? "d" : ""));
    if (Action) Action();
  }
  TEventNotifyProc Method() { return TEventNotifyProc::Bind<&TObserver::On>(this); }
};

TEST(EventListTest, CapacityIsClampedToOneTo4096Buckets) {
  struct TCase {
    // Both ends are clamped without failing: -3 and 0 become 1 bucket, 5000 becomes 4096, and the
    // limits themselves pass unchanged.
    int32_t Capacity, Buckets;
  } Cases[] = {{-3, 1}, {0, 1}, {1, 1}, {16, 16}, {1024, 1024}, {4096, 4096}, {5000, 4096}};
  for (const TCase& C : Cases) {
    TEventList* L = New<TEventList>(C.Capacity, 1);
    EXPECT_EQ(L->GetBucketCount(), C.Buckets) << C.Capacity;
    Free(L);
  }
}

TEST(EventListTest, IdsComeFromTheFreeStackFirst) {
  TEventList* L = New<TEventList>(16, 1);
  EXPECT_EQ(L->AllocEventId(), 1);
  EXPECT_EQ(L->AllocEventId(), 2);
  EXPECT_EQ(L->AllocEventId(), 3);
  L->ReleaseEventId(2);
  EXPECT_EQ(L->AllocEventId(), 2);
  EXPECT_EQ(L->AllocEventId(), 4);
  // The stack grows past its first 8 entries and gives back the latest first.
  for (int32_t Id = 100; Id < 120; ++Id) L->ReleaseEventId(Id);
  for (int32_t Id = 119; Id >= 100; --Id) EXPECT_EQ(L->AllocEventId(), Id);
  // Released ids do not move the counter for new ones: the last new id was 4, so once the stack is
  // empty the next is 5.
  EXPECT_EQ(L->AllocEventId(), 5);
  Free(L);
}

TEST(EventListTest, OldestSubscriberRunsFirstAndUnsubscribedOnesAreSkipped) {
  std::vector<std::string> Log;
  TSubscriber A{"A", &Log, nullptr}, B{"B", &Log, nullptr}, C{"C", &Log, nullptr};
  // With 4 buckets, ids 7 and 3 share a chain, since both leave 3 when divided by 4. The pass for
  // 7 must therefore compare ids and not just walk the bucket.
  TEventList* L = New<TEventList>(4, 1);
  L->Subscribe(7, A.Method());
  L->Subscribe(7, B.Method());
  L->Subscribe(3, C.Method());  // same bucket, other id
  L->Subscribe(7, C.Method());
  // B is removed while the pass is still at A, ahead of its turn. The pass has to cope with a
  // chain that changes under it and must not call B.
  A.Action = [&](TObject*) { L->Unsubscribe(7, B.Method()); };
  L->Notify(L, 7, nullptr);
  EXPECT_EQ(Log, (std::vector<std::string>{"A:7", "C:7"}));
  Log.clear();
  A.Action = nullptr;
  // Unsubscribe takes the first match from the head of the chain (the newest),
  // matching code and object.
  L->Subscribe(7, C.Method());
  L->Subscribe(7, A.Method());
  // Oldest first, id 7 now has A, C, C, A, as the same callback may be subscribed twice. One call
  // removes a single C, leaving A, C, A.
  L->Unsubscribe(7, C.Method());
  L->Unsubscribe(7, TEventCallBack::Bind<&TSubscriber::On>(&B));  // not subscribed any more
  L->Notify(L, 7, nullptr);
  EXPECT_EQ(Log, (std::vector<std::string>{"A:7", "C:7", "A:7"}));
  Free(L);
}

TEST(EventListTest, RegisterHandlerAndIdArrays) {
  std::vector<std::string> Log;
  TSubscriber A{"A", &Log, nullptr};
  TEventList* L = New<TEventList>(16, 1);
  // Registering takes a new id, 1 on a fresh list, and subscribes the callback to it in one step.
  EXPECT_EQ(L->RegisterHandler(A.Method()), 1);
  const int32_t Ids[] = {4, 9};
  L->SubscribeIds(Ids, A.Method());
  for (int32_t Id : {1, 4, 9}) L->Notify(L, Id, nullptr);
  // Id 1 is not in the array and keeps its subscription, hence the one A:1 at the end of the log.
  L->UnsubscribeIds(Ids, A.Method());
  for (int32_t Id : {1, 4, 9}) L->Notify(L, Id, nullptr);
  EXPECT_EQ(Log, (std::vector<std::string>{"A:1", "A:4", "A:9", "A:1"}));
  Free(L);
}

TEST(EventListTest, BucketArrayFollowsTheHighestBucketInUse) {
  std::vector<std::string> Log;
  TSubscriber A{"A", &Log, nullptr};
  TEventList* L = New<TEventList>(16, 1);
  L->Subscribe(5, A.Method());
  // The length is the highest bucket index plus one: id 5 in 16 buckets needs slots 0 to 5.
  EXPECT_EQ(L->BucketArrayLength(), 6);
  L->Subscribe(3, A.Method());
  L->Subscribe(-1, A.Method());  // unsigned: bucket 0xFFFFFFFF mod 16 = 15
  EXPECT_EQ(L->BucketArrayLength(), 16);
  L->Notify(L, -1, nullptr);
  EXPECT_EQ(Log, std::vector<std::string>{"A:4294967295"});
  L->Unsubscribe(-1, A.Method());
  // Emptying the last slot shortens the array by one, from 16 to 15; it does not shrink on to 6,
  // although bucket 5 is then the highest one filled. Emptying bucket 3, below the end, changes
  // nothing.
  EXPECT_EQ(L->BucketArrayLength(), 15);
  L->Unsubscribe(3, A.Method());
  EXPECT_EQ(L->BucketArrayLength(), 15);
  L->Clear();
  EXPECT_EQ(L->BucketArrayLength(), 0);
  Free(L);
}

TEST(EventListTest, ASubscriberExceptionReachesTheCallerAndStopsThePass) {
  std::vector<std::string> Log;
  TSubscriber A{"A", &Log, nullptr}, B{"B", &Log, nullptr}, C{"C", &Log, nullptr};
  TEventList* L = New<TEventList>(16, 1);
  for (TSubscriber* S : {&A, &B, &C}) L->Subscribe(1, S->Method());
  B.Action = [](TObject*) { throw std::runtime_error("subscriber failed"); };
  EXPECT_THROW(L->Notify(L, 1, nullptr), std::runtime_error);
  EXPECT_EQ(Log, (std::vector<std::string>{"A:1", "B:1"}));
  Free(L);  // every item was released: the leak check would see one left
}

TEST(EventListTest, ManySubscribersOfOneIdRunInOrder) {
  std::vector<std::string> Log;
  std::vector<TSubscriber> S;
  for (int i = 0; i < 40; ++i) S.push_back({std::to_string(i), &Log, nullptr});
  TEventList* L = New<TEventList>(16, 1);
  // Subscribing waits until the vector is complete: a push_back that reallocates would move the
  // subscribers and leave the bound addresses dangling.
  for (TSubscriber& X : S) L->Subscribe(2, X.Method());
  L->Notify(L, 2, nullptr);
  ASSERT_EQ(Log.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(Log[size_t(i)], std::to_string(i) + ":2");
  Free(L);
}

class PostListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    List = New<TTestPostList>(16, 1);
    Id = List->RegisterHandler(Sub.Method());
  }
  // The test that frees the list itself sets List to null, so that it is not freed a second time
  // here.
  void TearDown() override { Free(List); }
  std::vector<std::string> Log;
  TSubscriber Sub{"S", &Log, nullptr};
  TTestPostList* List = nullptr;
  int32_t Id = 0;
};

TEST_F(PostListTest, PostsDispatchInOrderAndTheirPayloadsAreGivenUp) {
  int32_t Disposed = 0;
  std::vector<TObject*> Seen;
  Sub.Action = [&](TObject* Data) {
    Seen.push_back(Data);
    // At the n-th call exactly the n - 1 earlier payloads are gone: on the second, Seen holds 2
    // and Disposed is 1. This shows that each payload is released after its own dispatch, not at
    // the end of the pump.
    EXPECT_EQ(Disposed, int32_t(Seen.size()) - 1);  // alive while its subscribers run
  };
  TPayload* P[3];
  for (TPayload*& X : P) {
    X = New<TPayload>(&Disposed);
    EXPECT_TRUE(List->Post(Id, X));
  }
  EXPECT_TRUE(List->Post(Id, nullptr));
  EXPECT_TRUE(List->HasPosted());
  // The post without a payload counts as a dispatch as well, so 3 payloads make 4 items but 3
  // disposals.
  EXPECT_EQ(List->Pump(), 4);
  EXPECT_EQ(Seen, (std::vector<TObject*>{P[0], P[1], P[2], nullptr}));
  EXPECT_EQ(Disposed, 3);
  EXPECT_FALSE(List->HasPosted());
  EXPECT_FALSE(DispatchPostedEvent(List, 0));  // already taken
}

// Queue items are reused after their dispatch, up to a bound; a backlog
// larger than the bound still dispatches whole and in order.
TEST_F(PostListTest, ALongBacklogDispatchesInOrderAndAgainAfterwards) {
  int32_t Disposed = 0;
  std::vector<TObject*> Seen;
  Sub.Action = [&](TObject* Data) { Seen.push_back(Data); };
  for (int32_t Round : {6000, 10}) {
    std::vector<TObject*> Posted;  // all alive until the pump: the addresses differ
    Seen.clear();
    for (int32_t I = 0; I < Round; ++I) {
      Posted.push_back(New<TPayload>(&Disposed));
      ASSERT_TRUE(List->Post(Id, Posted.back()));
    }
    EXPECT_EQ(List->Pump(), Round);
    EXPECT_TRUE(Seen == Posted) << Round;
  }
  // The counter runs on over both rounds, unlike Seen: 6000 + 10.
  EXPECT_EQ(Disposed, 6010);
}

// Dispatched items wait in a pool for the next posts: kept for reuse, they
// are not counted alive, so work that grew the pool is not reported as
// leaking them, and disposing the list frees them with it.
TEST_F(PostListTest, ItemsKeptForReuseAreNotCountedAlive) {
  const int32_t Live = LiveInstanceCount();
  TTestPostList* L = New<TTestPostList>(16, 1);
  const int32_t Handler = L->RegisterHandler(Sub.Method());
  // Taken after registering, because the list and its subscription may count as live instances
  // too; from here on the queue items alone change the number.
  const int32_t WithList = LiveInstanceCount();
  for (int32_t Round = 0; Round < 2; ++Round) {
    // Null payloads keep the count to the items themselves. The second round draws on the items
    // the first one left, and they must count as alive again while queued.
    for (int32_t I = 0; I < 3; ++I) ASSERT_TRUE(L->Post(Handler, nullptr));
    EXPECT_EQ(LiveInstanceCount(), WithList + 3) << Round;  // queued: alive
    EXPECT_EQ(L->Pump(), 3);
    EXPECT_EQ(LiveInstanceCount(), WithList) << Round;
  }
  Free(L);
  EXPECT_EQ(LiveInstanceCount(), Live);
}

TEST_F(PostListTest, TheSequenceWrapsFromMaxToZero) {
  List->SetSequence(INT32_MAX);
  EXPECT_TRUE(List->Post(Id, nullptr));
  EXPECT_TRUE(List->Post(Id, nullptr));
  // The numbers are taken from the wake object, so the test dispatches them by hand below. After
  // INT32_MAX comes 0, not a negative number, and the next post would get 1.
  EXPECT_EQ(List->Wake.TakeAll(), (std::vector<int32_t>{INT32_MAX, 0}));
  EXPECT_EQ(List->GetNextSequence(), 1);
  EXPECT_TRUE(DispatchPostedEvent(List, INT32_MAX));
  EXPECT_TRUE(DispatchPostedEvent(List, 0));
  EXPECT_EQ(Log.size(), 2u);
}

TEST_F(PostListTest, NotifiersSeeEnterAndLeaveOldestFirst) {
  std::vector<std::string> Phases;
  TObserver O1{"1", &Phases, nullptr}, O2{"2", &Phases, nullptr};
  TEventNotifier* N1 = New<TEventNotifier>(List);
  N1->CallBack = O1.Method();
  TEventNotifier* N2 = New<TEventNotifier>(List);
  N2->CallBack = O2.Method();
  EXPECT_GT(N2->GetStamp(), N1->GetStamp());
  TEventHandlerState Inside{};
  Sub.Action = [&](TObject*) {
    Phases.push_back("run");
    Inside = List->GetState();
  };
  int32_t Disposed = 0;
  List->Post(Id, New<TPayload>(&Disposed));
  List->Pump();
  // Both notifiers run in link order in each phase, and the payload is passed on entering but not
  // on leaving.
  EXPECT_EQ(Phases, (std::vector<std::string>{"1+" + std::to_string(Id) + "d", "2+" + std::to_string(Id) + "d",
                                              "run", "1-" + std::to_string(Id), "2-" + std::to_string(Id)}));
  EXPECT_EQ(Inside.Depth, 1);
  EXPECT_EQ(Inside.EventId, Id);
  // Level is the stamp of the newest notifier linked at the time. Stamps grow with each link, so
  // one linked during the dispatch would lie above it.
  EXPECT_EQ(Inside.Level, N2->GetStamp());
  EXPECT_EQ(List->GetState().Depth, 0);
  Free(N1);
  Free(N2);
  EXPECT_EQ(List->Notifiers(), nullptr);
}

TEST_F(PostListTest, SilentDataRunsNoNotifierPhase) {
  std::vector<std::string> Phases;
  TObserver O{"o", &Phases, nullptr};
  TEventNotifier* N = New<TEventNotifier>(List);
  N->CallBack = O.Method();
  List->Post(Id, New<TSilentPayload>());
  List->Pump();
  EXPECT_TRUE(Phases.empty());
  // The subscriber ran all the same; silent data suppresses just the notifier phases.
  EXPECT_EQ(Log.size(), 1u);
  Free(N);
}

TEST_F(PostListTest, ANotifierLinkedDuringADispatchGetsNoLeavePhase) {
  std::vector<std::string> Phases;
  TObserver Old{"old", &Phases, nullptr}, Late{"late", &Phases, nullptr};
  TEventNotifier* N1 = New<TEventNotifier>(List);
  N1->CallBack = Old.Method();
  TEventNotifier* N2 = nullptr;
  Sub.Action = [&](TObject*) {
    N2 = New<TEventNotifier>(List);
    N2->CallBack = Late.Method();
  };
  List->Post(Id, nullptr);
  List->Pump();
  const std::string I = std::to_string(Id);
  EXPECT_EQ(Phases, (std::vector<std::string>{"old+" + I, "old-" + I}));
  // Without this reset the second post would link another notifier and overwrite N2, and the first
  // one would never be freed.
  Sub.Action = nullptr;
  Phases.clear();
  List->Post(Id, nullptr);
  List->Pump();
  EXPECT_EQ(Phases, (std::vector<std::string>{"old+" + I, "late+" + I, "old-" + I, "late-" + I}));
  Free(N1);
  Free(N2);
}

TEST_F(PostListTest, ANestedDispatchRestoresTheOuterState) {
  std::vector<TEventHandlerState> States;
  TSubscriber Inner{"I", &Log, [&](TObject*) { States.push_back(List->GetState()); }};
  const int32_t InnerId = List->RegisterHandler(Inner.Method());
  Sub.Action = [&](TObject*) {
    States.push_back(List->GetState());
    List->Pump();  // dispatches the inner item from inside the outer one
    States.push_back(List->GetState());
  };
  List->Post(Id, nullptr);
  ASSERT_EQ(List->Wake.Waiting(), 1u);
  // Taking the outer number out first leaves the inner post as the one item waiting when the
  // nested Pump runs.
  const std::vector<int32_t> First = List->Wake.TakeAll();
  List->Post(InnerId, nullptr);
  DispatchPostedEvent(List, First[0]);
  ASSERT_EQ(States.size(), 3u);
  EXPECT_EQ(States[0].Depth, 1);
  EXPECT_EQ(States[0].EventId, Id);
  EXPECT_EQ(States[1].Depth, 2);
  EXPECT_EQ(States[1].EventId, InnerId);
  // Leaving the inner dispatch brings back the outer depth and event id, so the outer subscriber
  // sees its own state again.
  EXPECT_EQ(States[2].Depth, 1);
  EXPECT_EQ(States[2].EventId, Id);
  EXPECT_EQ(List->GetState().Depth, 0);
}

TEST_F(PostListTest, DisposingTheListFreesWhatIsStillQueued) {
  int32_t Disposed = 0;
  List->Post(Id, New<TPayload>(&Disposed));
  List->Post(Id, New<TPayload>(&Disposed));
  Free(List);
  List = nullptr;
  EXPECT_EQ(Disposed, 2);
  // Queued payloads are disposed without being delivered: no subscriber runs while the list goes
  // away.
  EXPECT_TRUE(Log.empty());
}

TEST_F(PostListTest, NotifierChainsAssertAsTheFrameworkDoes) {
  StdOutCapture Out;
  ExpectAssertions Expect;
  TEventNotifier* Orphan = New<TEventNotifier>(nullptr);  // no list: 567
  TNotifyItem* Head = nullptr;
  LinkNotifyItem(nullptr, Head);  // nil item: 63
  TEventNotifier* Lost = New<TEventNotifier>(List);
  // Unlinking by hand makes the later Free look for a notifier that its list no longer holds.
  EXPECT_TRUE(UnlinkNotifyItem(Lost, List->Notifiers()));
  Free(Lost);  // no longer in the chain: 576
  TEventHandlerState Saved{};
  List->EndDispatch(Saved, 1);  // no dispatch running: 516
  Free(Orphan);
  // Each misuse reports and lets the code go on, so all four are reached in one test. Freeing the
  // orphan adds no fifth, as it belongs to no list.
  EXPECT_EQ(Expect.Count(), 4);
  std::vector<std::string> Lines = Out.Lines();
  ASSERT_EQ(Lines.size(), 4u);
  const char* Want[] = {"Assertion:  at kxEventList line:567 addr ", "Assertion:  at kxEventUtils line:63 addr ",
                        "Assertion: AppPostman: Notifier not found at kxEventList line:576 addr ",
                        "Assertion:  at kxEventList line:516 addr "};
  // Only the start of each line is compared, because the address after addr differs between builds
  // and runs.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Lines[i].rfind(Want[i], 0), 0u) << Lines[i];
}

}  // namespace
