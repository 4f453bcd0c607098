// The font-list holder across threads: readers wait on its monitor until a
// worker sets the list or the monitor is terminated.

#include "imaging/kxTextElement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "tests/TestSupport.h"

namespace {

// A list of "plain" (no object) and four fonts with every pair of flags.
TStringList* SampleList(std::vector<TFontInfo*>& Infos) {
  TStringList* L = New<TStringList>();
  L->Add(u"plain");
  const struct {
    const char16_t* Name;
    bool Flag1, Flag2;
  } Fonts[] = {{u"a", true, false}, {u"b", false, false}, {u"c", true, true}, {u"d", false, true}};
  for (const auto& F : Fonts) {
    TFontInfo* I = New<TFontInfo>();
    I->Flag1 = F.Flag1;
    I->Flag2 = F.Flag2;
    // The tests keep bare pointers to compare and count with; the references belong to the list.
    Infos.push_back(I);
    L->AddObject(F.Name, I);
  }
  return L;
}

std::vector<UnicodeString> Names(TStringList* L) {
  std::vector<UnicodeString> R;
  for (int32_t I = 0; I < L->GetCount(); ++I) R.push_back(L->Get(I));
  return R;
}

// GoogleTest builds a new fixture for each test, so each one gets its own holder and sample list.
// TearDown frees the holder first, then clears the fonts out of Source and frees it, and last
// checks that no worker thread remains.
class FontThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { Source = SampleList(Infos); }
  void TearDown() override {
    Free(Thread);
    Source->ClearObjects(true);
    Free(Source);
    EXPECT_EQ(WaitForActiveThreads(10000), 0);
  }
  TFontThread* Thread = New<TFontThread>();
  std::vector<TFontInfo*> Infos;
  TStringList* Source = nullptr;
};

TEST_F(FontThreadTest, GetFontNamesFilters) {
  Thread->SetFontList(Source);
  // Filter1 keeps only fonts with Flag1; Filter2 lets in those with Flag2, which are otherwise
  // left out. With both false c and d drop out, with both true b and d do. "plain" has no object
  // to test and is taken in each case.
  const struct {
    bool Filter1, Filter2;
    std::vector<UnicodeString> Taken;
  } Cases[] = {
      {false, false, {u"plain", u"a", u"b"}},
      {true, false, {u"plain", u"a"}},
      {false, true, {u"plain", u"a", u"b", u"c", u"d"}},
      {true, true, {u"plain", u"a", u"c"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Filter1 << C.Filter2);
    TRef<TStringList> Out = MakeRef<TStringList>();
    // Shows that names are appended and that the returned count leaves out what the list already
    // held.
    Out->Add(u"kept");
    EXPECT_EQ(Thread->GetFontNames(Out.Get(), C.Filter1, C.Filter2), int32_t(C.Taken.size()));
    std::vector<UnicodeString> Expected{u"kept"};
    Expected.insert(Expected.end(), C.Taken.begin(), C.Taken.end());
    EXPECT_EQ(Names(Out.Get()), Expected);
  }
}

TEST_F(FontThreadTest, TheListHoldsItsOwnReferencesAndReleasesThemWhenReplaced) {
  Thread->SetFontList(Source);
  TStringList* L = Thread->GetFontList();
  ASSERT_NE(L, nullptr);
  EXPECT_NE(L, Source);
  EXPECT_EQ(Names(L), Names(Source));
  EXPECT_EQ(L->GetObject(1), Infos[0]);
  // One reference comes from Source and one from the holder's own list.
  for (TFontInfo* I : Infos) EXPECT_EQ(I->RefCount(), 2);
  TRef<TStringList> Other = MakeRef<TStringList>();
  Other->Add(u"other");
  Thread->SetFontList(Other.Get());
  EXPECT_EQ(Thread->GetFontList(), L);  // the same list, emptied and filled again
  EXPECT_EQ(Names(L), std::vector<UnicodeString>{u"other"});
  for (TFontInfo* I : Infos) EXPECT_EQ(I->RefCount(), 1);
}

TEST_F(FontThreadTest, TerminatedWithoutAListReadersGetNothing) {
  // Readers already waiting wake on the termination; later ones do not wait.
  std::atomic<int32_t> Done{0};
  kxtest::OnThreads(3, [&](int32_t I) {
    // Whether the two readers are already waiting or arrive after the stop is up to the scheduler;
    // the result must be the same.
    if (I == 0) {
      Thread->Stop();
      return;
    }
    TRef<TStringList> Out = MakeRef<TStringList>();
    EXPECT_EQ(Thread->GetFontNames(Out.Get(), false, true), 0);
    EXPECT_EQ(Out->GetCount(), 0);
    EXPECT_EQ(Thread->GetFontList(), nullptr);
    ++Done;
  });
  EXPECT_EQ(Done.load(), 2);
  TRef<TStringList> Out = MakeRef<TStringList>();
  EXPECT_EQ(Thread->GetFontNames(Out.Get(), true, true), 0);
}

TEST_F(FontThreadTest, WaitingReadersWakeWhenTheWorkerSetsTheList) {
  // The worker gets a pointer to this object on the test's stack, so it has to end before the test
  // returns; the Stop at the end sees to that.
  struct TArgs {
    TFontThread* Thread;
    TStringList* Source;
  } Args{Thread, Source};
  // The worker sets the list, then stays until it is stopped.
  auto Worker = [](void* P) {
    auto* A = static_cast<TArgs*>(P);
    A->Thread->SetFontList(A->Source);
    // Wait is called with the lock held, and the loop tests the flag again after each wake, since
    // a wake alone does not mean termination.
    A->Thread->Lock();
    while (!A->Thread->GetTerminated()) A->Thread->Wait();
    A->Thread->Unlock();
  };
  std::atomic<int32_t> Read{0};
  kxtest::OnThreads(4, [&](int32_t I) {
    if (I == 0) {
      ASSERT_TRUE(Thread->Start(Worker, &Args, false));
      return;
    }
    TRef<TStringList> Out = MakeRef<TStringList>();
    EXPECT_EQ(Thread->GetFontNames(Out.Get(), false, true), 5);
    TStringList* L = Thread->GetFontList();
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(L->GetCount(), 5);
    ++Read;
  });
  // A failed ASSERT inside the lambda leaves only the lambda, so this count proves that all three
  // readers got through.
  EXPECT_EQ(Read.load(), 3);
  Thread->Stop();
  EXPECT_EQ(Thread->GetState(), as_Closed);
}

}  // namespace
