/*
 * Checks an event table that keeps handlers under integer ids and calls them, newest first, when
 * an id is notified. A recording handler appends its calls to a log shared through the fixture and
 * may then run an action, which lets a test change the table, free objects, notify again or throw
 * in the middle of a pass. Most expectations compare that log with the calls due in order.
 * Handlers made through the fixture belong to its list, so freeing one early must also take it off
 * the list. The last test replays random changes against a plain list of subscriptions.
 */
#include "app/kxEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

using kxtest::ExpectAssertions;
using kxtest::StdOutCapture;

namespace {

// One call as a handler saw it.
struct TCall {
  std::string Name;
  TObject* Sender;
  int32_t Code;
  TObject* Data;
  // Compares all four members, the two objects by address, so a whole log can be checked against a
  // literal list in one expectation.
  bool operator==(const TCall&) const = default;
};

// A handler that logs its calls and may run an action inside them.
class TRecorder : public TEventHandler {
  KX_CLASS(TRecorder, TEventHandler)
 public:
  void Create(std::string AName, std::vector<TCall>* ALog) {
    TEventHandler::Create();
    Name = std::move(AName);
    Log = ALog;
  }
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override {
    // Logged before the action runs, so a call still counts when its action throws or frees this
    // handler.
    Log->push_back({Name, Sender, Code, Data});
    if (Action) {
      // The action may free this handler: keep it alive until the call ends.
      std::function<void()> A = Action;
      // No member may be touched after this call, because the object may be gone. The copy also
      // lets an action clear Action while it is running.
      A();
    }
  }
  std::string Name;
  // Not owned: it points at the fixture's Log, which has to outlive the handler.
  std::vector<TCall>* Log = nullptr;
  std::function<void()> Action;
};

class TCountingEvents : public TEvents {
  KX_CLASS(TCountingEvents, TEvents)
 public:
  int32_t ChangedCount = 0;

 protected:
  void Changed() override { ++ChangedCount; }
};

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Owner = New<TRefObject>();
    Table = New<TCountingEvents>(Owner, 16);
  }
  // Frees whatever the test left. A test that frees the table itself must set Table to null, and
  // one that frees a handler must go through Drop, or the same object would be freed twice here.
  void TearDown() override {
    Free(Table);
    for (TRecorder* H : Handlers) Free(H);
    Free(Owner);
  }
  TRecorder* Make(const std::string& Name) {
    TRecorder* H = New<TRecorder>(Name, &Log);
    Handlers.push_back(H);
    return H;
  }
  // Makes a handler subscribed to Id. The newest subscriber is called first,
  // so handlers made C, B, A are called A, B, C.
  TRecorder* MakeSubscribed(const std::string& Name, int32_t Id = 1) {
    TRecorder* H = Make(Name);
    Table->Subscribe(Id, H);
    return H;
  }
  // Frees a handler made by Make before the test ends.
  void Drop(TRecorder* H) {
    // H must be in the list, since erasing the end iterator is undefined. Taking it off first
    // keeps TearDown from freeing it again.
    Handlers.erase(std::find(Handlers.begin(), Handlers.end(), H));
    Free(H);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> R;
    for (const TCall& C : Log) R.push_back(C.Name);
    return R;
  }
  using TNames = std::vector<std::string>;

  TRefObject* Owner = nullptr;
  TCountingEvents* Table = nullptr;
  std::vector<TRecorder*> Handlers;
  std::vector<TCall> Log;
};

TEST_F(EventsTest, NewestSubscriberFirstAndEachSubscriptionCalled) {
  TRecorder* A = Make("A");
  TRecorder* B = Make("B");
  TObject* Data = Owner;
  Table->Subscribe(1, A);
  Table->Subscribe(1, B);
  Table->Subscribe(1, A);  // twice subscribed: called twice
  Table->Subscribe(17, B);  // same bucket, other id
  EXPECT_TRUE(Table->Notify(1, Data));
  EXPECT_EQ(Log, (std::vector<TCall>{{"A", Owner, 1, Data}, {"B", Owner, 1, Data}, {"A", Owner, 1, Data}}));
  Log.clear();
  // Nothing is subscribed to 2, so the result is false and the log stays empty. Ids 1 and 17
  // differ by the 16 given to the table, yet 17 reaches B alone.
  EXPECT_FALSE(Table->Notify(2, nullptr));
  EXPECT_TRUE(Log.empty());
  EXPECT_TRUE(Table->Notify(17, nullptr));
  EXPECT_EQ(Names(), TNames{"B"});
}

TEST_F(EventsTest, SubscribeAsDeliversItsCodeAndSubscribeListUsesTheIds) {
  TRecorder* A = Make("A");
  TRecorder* B = Make("B");
  // The id that is listened for and the code that is delivered are separate: notifying 5 calls A
  // with 100, while B, subscribed through the list, gets 5 and 6.
  Table->SubscribeAs(5, 100, A);
  const int32_t Ids[] = {5, 6};
  Table->SubscribeList(Ids, B);
  Table->Notify(5, nullptr);
  Table->Notify(6, nullptr);
  ASSERT_EQ(Log.size(), 3u);
  EXPECT_EQ(Log[0].Name, "B");
  EXPECT_EQ(Log[0].Code, 5);
  EXPECT_EQ(Log[1].Name, "A");
  EXPECT_EQ(Log[1].Code, 100);
  EXPECT_EQ(Log[2].Code, 6);
}

TEST_F(EventsTest, UnsubscribingTheNextHandlerSkipsIt) {
  MakeSubscribed("C");
  TRecorder* B = MakeSubscribed("B");
  TRecorder* A = MakeSubscribed("A");
  // A runs while B is the next handler due, so the pass must step its saved place on to C rather
  // than call the removed B.
  A->Action = [&] { EXPECT_TRUE(Table->Unsubscribe(1, B)); };
  Table->Notify(1, nullptr);
  EXPECT_EQ(Names(), (TNames{"A", "C"}));
}

TEST_F(EventsTest, AHandlerFreeingOrUnsubscribingItselfLetsThePassContinue) {
  MakeSubscribed("C");
  TRecorder* B = MakeSubscribed("B");
  Table->Subscribe(1, B);  // B is also due right after its first call
  TRecorder* A = MakeSubscribed("A");
  A->Action = [&] { EXPECT_TRUE(Table->Unsubscribe(1, A)); };
  B->Action = [&] { Drop(B); };
  // The chain is A, B, B, C. A removes itself, then the first call of B frees B and takes its
  // second subscription along, so the next one due is C.
  Table->Notify(1, nullptr);
  EXPECT_EQ(Names(), (TNames{"A", "B", "C"}));
  Log.clear();
  Table->Notify(1, nullptr);
  EXPECT_EQ(Names(), TNames{"C"});
}

TEST_F(EventsTest, ASubscriptionMadeDuringAPassWaitsForTheNext) {
  MakeSubscribed("B");
  TRecorder* A = MakeSubscribed("A");
  TRecorder* N = Make("N");
  A->Action = [&] {
    Table->Subscribe(1, N);
    // Cleared so that N is subscribed once, although A is called again in the second pass.
    A->Action = nullptr;
  };
  Table->Notify(1, nullptr);
  EXPECT_EQ(Names(), (TNames{"A", "B"}));
  Log.clear();
  Table->Notify(1, nullptr);
  EXPECT_EQ(Names(), (TNames{"N", "A", "B"}));
}

TEST_F(EventsTest, ANestedNotifyResumesTheOuterPass) {
  MakeSubscribed("C");
  MakeSubscribed("B");
  TRecorder* A = MakeSubscribed("A");
  A->Action = [&] {
    // Cleared before the nested call, or A would start another pass at every call and the
    // recursion would not end.
    A->Action = nullptr;
    Table->Notify(1, nullptr);
  };
  Table->Notify(1, nullptr);
  // The outer pass calls A, the nested one A, B, C, and then the outer one goes on with B, C.
  EXPECT_EQ(Names(), (TNames{"A", "A", "B", "C", "B", "C"}));
}

// Kept as the framework has it: the outer pass cannot find its place again
// once its next slot went during the nested pass, so it ends there.
TEST_F(EventsTest, TheOuterPassEndsWhenItsNextSlotWentInANestedPass) {
  TRecorder* C = MakeSubscribed("C");
  TRecorder* B = MakeSubscribed("B");
  TRecorder* A = MakeSubscribed("A");
  A->Action = [&] {
    A->Action = nullptr;
    C->Action = [&] {
      C->Action = nullptr;
      Table->Unsubscribe(1, B);
    };
    Table->Notify(1, nullptr);
  };
  Table->Notify(1, nullptr);
  // The outer pass stops at its first A with B as the next due. The nested pass calls A, B, C, and
  // C removes B, so back in the outer pass neither B nor C is called.
  EXPECT_EQ(Names(), (TNames{"A", "A", "B", "C"}));
  Log.clear();
  Table->Notify(1, nullptr);
  EXPECT_EQ(Names(), (TNames{"A", "C"}));
}

TEST_F(EventsTest, SlotsGrowFourThenEightAndFreedSlotsAreReused) {
  TRecorder* A = Make("A");
  EXPECT_EQ(Table->SlotCount(), 0);
  for (int32_t Id = 0; Id < 4; ++Id) Table->Subscribe(Id, A);
  EXPECT_EQ(Table->SlotCount(), 4);
  Table->Subscribe(4, A);
  EXPECT_EQ(Table->SlotCount(), 8);
  // Five of the 8 slots are in use. Removing three leaves ids 3 and 4, so the six added next bring
  // the count to exactly 8 without growth.
  for (int32_t Id = 0; Id < 3; ++Id) Table->Unsubscribe(Id, A);
  for (int32_t Id = 10; Id < 16; ++Id) Table->Subscribe(Id, A);  // 3 freed + 3 never used
  EXPECT_EQ(Table->SlotCount(), 8);
  Table->Subscribe(20, A);
  EXPECT_EQ(Table->SlotCount(), 16);
  // The nine remaining subscriptions must survive the growth to 16, including 4 and 20, which
  // differ by 16 just as 1 and 17 do above.
  for (int32_t Id : {3, 4, 10, 11, 12, 13, 14, 15, 20}) {
    Log.clear();
    EXPECT_TRUE(Table->Notify(Id, nullptr)) << Id;
    EXPECT_EQ(Log.size(), 1u) << Id;
  }
  for (int32_t Id : {0, 1, 2}) EXPECT_FALSE(Table->HasSubscribers(Id)) << Id;
}

TEST_F(EventsTest, ChangedFollowsEverySubscriptionChange) {
  TRecorder* A = Make("A");
  TRecorder* B = Make("B");
  Table->Subscribe(1, A);
  Table->SubscribeAs(2, 7, A);
  Table->Subscribe(1, B);
  EXPECT_EQ(Table->ChangedCount, 3);
  EXPECT_TRUE(Table->UnsubscribeHandler(A));  // two removed, one call
  EXPECT_EQ(Table->ChangedCount, 4);
  // With nothing left to remove the result is false, and the count stays at 4.
  EXPECT_FALSE(Table->UnsubscribeHandler(A));
  EXPECT_EQ(Table->ChangedCount, 4);
  EXPECT_TRUE(Table->Unsubscribe(1, B));
  EXPECT_EQ(Table->ChangedCount, 5);
  EXPECT_FALSE(Table->HasSubscribers(1));
  EXPECT_FALSE(Table->HasSubscribers(2));
}

TEST_F(EventsTest, FreeingAHandlerRemovesItFromEveryTable) {
  TEvents* Other = New<TEvents>(Owner, 16);
  TRecorder* A = Make("A");
  TRecorder* B = Make("B");
  Table->Subscribe(1, A);
  Other->Subscribe(1, A);
  Table->Subscribe(1, B);
  Other->Subscribe(2, A);
  // A holds one subscription in Table and two in Other. Freeing it must clear all three without a
  // call to either table.
  Drop(A);
  EXPECT_FALSE(Other->HasSubscribers(1));
  EXPECT_FALSE(Other->HasSubscribers(2));
  Table->Notify(1, nullptr);
  EXPECT_EQ(Names(), TNames{"B"});
  // Freeing a table first leaves its handlers with empty chains.
  Other->Subscribe(3, B);
  Free(Other);
  // Freeing Other took its link out of B's chain, and this removes the last one, so the chain ends
  // up empty.
  Table->Unsubscribe(1, B);
  EXPECT_EQ(B->FirstLink().Events, nullptr);
}

TEST_F(EventsTest, AHandlerFreeingTheTableFinishesThePass) {
  TRecorder* B = MakeSubscribed("B");
  TRecorder* A = MakeSubscribed("A");
  A->Action = [&] {
    // The pass must keep the table alive until it has called B. The field is set to null so that
    // TearDown does not free the table again.
    Free(Table);
    Table = nullptr;
  };
  TEvents* T = Table;
  T->Notify(1, nullptr);
  EXPECT_EQ(Names(), (TNames{"A", "B"}));
  EXPECT_EQ(A->FirstLink().Events, nullptr);
  EXPECT_EQ(B->FirstLink().Events, nullptr);
}

TEST_F(EventsTest, AnExceptionEndsThePassAndReachesTheCaller) {
  MakeSubscribed("B");
  TRecorder* A = MakeSubscribed("A");
  TRefObject* Other = New<TRefObject>();
  A->Action = [&] {
    EXPECT_EQ(Log.back().Sender, Other);
    throw std::runtime_error("handler failed");
  };
  // Other takes the owner's place as sender for this pass only. The throw from A leaves B
  // uncalled, and the owner has to be back in place afterwards.
  EXPECT_THROW(Table->NotifyFrom(Other, 1, nullptr), std::runtime_error);
  EXPECT_EQ(Names(), TNames{"A"});
  EXPECT_EQ(Table->GetOwner(), Owner);  // restored
  // The table is usable again, and its reference was given back.
  A->Action = nullptr;
  Log.clear();
  EXPECT_TRUE(Table->Notify(1, nullptr));
  EXPECT_EQ(Names(), (TNames{"A", "B"}));
  EXPECT_EQ(Log[0].Sender, Owner);
  EXPECT_EQ(Table->RefCount(), 1);
  Free(Other);
}

TEST_F(EventsTest, ProxyForwardsToItsMethod) {
  struct TTarget {
    std::vector<TCall>* Log;
    void On(TObject* Sender, int32_t Code, TObject* Data) { Log->push_back({"P", Sender, Code, Data}); }
  } Target{&Log};
  TProxyHandler* P = New<TProxyHandler>(TEventProc::Bind<&TTarget::On>(&Target));
  // Bound to no method: its turn comes before P, logs nothing and must not stop the pass.
  TProxyHandler* Empty = New<TProxyHandler>(TEventProc());
  Table->Subscribe(3, P);
  Table->Subscribe(3, Empty);
  Table->Notify(3, Owner);
  EXPECT_EQ(Log, (std::vector<TCall>{{"P", Owner, 3, Owner}}));
  Free(P);
  Free(Empty);
}

TEST_F(EventsTest, NilHandlerAndNilOwnerAreReported) {
  {
    StdOutCapture Out;
    ExpectAssertions Expect;
    Table->SubscribeAs(1, 1, nullptr);
    EXPECT_EQ(Expect.Count(), 1);
    ASSERT_EQ(Out.Lines().size(), 1u);
    // A search from the end limited to position 0 is a test for a prefix; the address that follows
    // is left unchecked.
    EXPECT_EQ(Out.Lines()[0].rfind("Assertion:  at kxEvents line:261 addr ", 0), 0u) << Out.Text();
  }
  EXPECT_FALSE(Table->HasSubscribers(1));
  TEvents* Orphan = New<TEvents>(nullptr, 16);
  TRecorder* A = Make("A");
  Orphan->Subscribe(1, A);
  {
    StdOutCapture Out;
    ExpectAssertions Expect;
    // A missing owner is reported, but the handler is still called, with a null sender.
    EXPECT_TRUE(Orphan->Notify(1, nullptr));
    EXPECT_EQ(Expect.Count(), 1);
    ASSERT_EQ(Out.Lines().size(), 1u);
    EXPECT_EQ(Out.Lines()[0].rfind("Assertion:  at kxEvents line:374 addr ", 0), 0u) << Out.Text();
  }
  EXPECT_EQ(Log, (std::vector<TCall>{{"A", nullptr, 1, nullptr}}));
  Free(Orphan);
}

// Random subscribe, unsubscribe and handler-removal steps on two tables,
// checked after every step against a plain list of subscriptions.
TEST_F(EventsTest, MatchesASimpleModelUnderRandomChanges) {
  struct TSub {
    int Table;
    int32_t Id, Code;
    int Handler;
  };
  std::vector<TSub> Model;  // newest first
  TEvents* Other = New<TEvents>(Owner, 16);
  TEvents* Tables[2] = {Table, Other};
  std::vector<TRecorder*> H;
  for (int i = 0; i < 5; ++i) H.push_back(Make(std::string(1, char('a' + i))));
  // The fixed seed makes every run take the same steps, so a failing step number can be
  // reproduced.
  std::mt19937 Rng(20240607);
  auto Pick = [&](int N) { return int(Rng() % unsigned(N)); };
  for (int Step = 0; Step < 3000; ++Step) {
    const int T = Pick(2), Hd = Pick(5);
    const int32_t Id = Pick(40);
    switch (Pick(4)) {
      case 0:
      case 1: {
        // About a third of the subscriptions get a code of 1000 or more, which no id below 40 can
        // equal. It also shows which of several equal subscriptions was removed.
        const int32_t Code = Pick(3) == 0 ? 1000 + Step : Id;
        Tables[T]->SubscribeAs(Id, Code, H[size_t(Hd)]);
        Model.insert(Model.begin(), TSub{T, Id, Code, Hd});
        break;
      }
      case 2: {
        // The search starts at the newest entry, so the model expects Unsubscribe to remove one
        // subscription, the latest that matches.
        auto It = std::find_if(Model.begin(), Model.end(),
                               [&](const TSub& S) { return S.Table == T && S.Id == Id && S.Handler == Hd; });
        EXPECT_EQ(Tables[T]->Unsubscribe(Id, H[size_t(Hd)]), It != Model.end());
        if (It != Model.end()) Model.erase(It);
        break;
      }
      default: {
        const size_t Before = Model.size();
        std::erase_if(Model, [&](const TSub& S) { return S.Table == T && S.Handler == Hd; });
        EXPECT_EQ(Tables[T]->UnsubscribeHandler(H[size_t(Hd)]), Model.size() != Before);
      }
    }
    const int32_t Probe = Pick(40);
    // Both tables are probed after a change to one of them, so a change that leaks into the other
    // is noticed.
    for (int Q = 0; Q < 2; ++Q) {
      Log.clear();
      std::vector<TCall> Want;
      for (const TSub& S : Model)
        if (S.Table == Q && S.Id == Probe) Want.push_back({H[size_t(S.Handler)]->Name, Owner, S.Code, nullptr});
      EXPECT_EQ(Tables[Q]->HasSubscribers(Probe), !Want.empty());
      EXPECT_EQ(Tables[Q]->Notify(Probe, nullptr), !Want.empty());
      ASSERT_EQ(Log, Want) << "step " << Step << " table " << Q << " id " << Probe;
    }
  }
  Free(Other);
}

}  // namespace
