/*
 * Checks an object list that stores bare pointers and adds no reference of its own. The tests
 * follow growth, edits at and beyond the ends, clearing, variables that create and free their
 * list, search by class, and sorting. Ownership runs through them: Clear releases the items,
 * freeing the list does not, and ResetItems just forgets them. Counters in the item classes show
 * what was released, and being shared between tests they must be reset before they are read.
 */
#include "core/kxLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/TestSupport.h"

using kxtest::ExpectAssertions;
using kxtest::StdOutCapture;

namespace {

int Disposed = 0;

class TItem : public TRefObject {
  KX_CLASS(TItem, TRefObject)
 public:
  void Create(int32_t AValue) {
    TRefObject::Create();
    Value = AValue;
  }
  // The hook runs before the inherited Dispose, while the item is still intact.
  void Dispose() override {
    ++Disposed;
    if (OnDispose) OnDispose(this);
    TRefObject::Dispose();
  }
  int32_t Value = 0;
  // A plain function pointer takes only lambdas without captures, which is why the tests below
  // reach their lists through globals and statics.
  void (*OnDispose)(TItem*) = nullptr;
};

class TSubItem : public TItem {
  KX_CLASS(TSubItem, TItem)
};

// An uncounted object: Clear must free it.
class TPlain : public TObject {
  KX_CLASS(TPlain, TObject)
 public:
  static inline int Destroyed = 0;
  void Destroy() override {
    ++Destroyed;
    TObject::Destroy();
  }
};

// The casts are unchecked, so a list sorted with this must hold TItem objects only and no nil.
int32_t ByValue(TObject* A, TObject* B) {
  int32_t X = static_cast<TItem*>(A)->Value, Y = static_cast<TItem*>(B)->Value;
  return X < Y ? -1 : (X > Y ? 1 : 0);
}

// A list of fresh items with the given values, and their release at the end.
class ListFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Disposed = 0;
    L = New<TList>();
  }
  // The list has to forget its items before it goes, because Made is what frees them. An item that
  // a test releases itself must therefore not come from Make.
  void TearDown() override {
    L->ResetItems();
    Free(L);
    for (TItem* I : Made) Free(I);
  }
  TItem* Make(int32_t V) {
    Made.push_back(New<TItem>(V));
    return Made.back();
  }
  // A nil slot shows up as -1, so the tests use no item with that value.
  std::vector<int32_t> Values() const {
    std::vector<int32_t> R;
    for (int32_t i = 0; i < L->GetCount(); ++i) {
      TObject* O = L->GetItem(i);
      R.push_back(O ? static_cast<TItem*>(O)->Value : -1);
    }
    return R;
  }
  TList* L = nullptr;
  std::vector<TItem*> Made;
};

TEST(TListGrowth, StepsAndCapacities) {
  std::vector<int32_t> Steps;
  // GrowStep maps a capacity to the next one: 4, 8, 12, then steps of 16 up to 76, then doubling
  // to 152 and 304.
  for (int32_t C = 0; Steps.size() < 9; C = TList::GrowStep(C)) Steps.push_back(TList::GrowStep(C));
  EXPECT_EQ(Steps, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 152, 304}));

  TList* L = New<TList>();
  std::vector<int32_t> Seen;
  // The thirteenth item no longer fits a capacity of 12 and brings the jump to 28.
  for (int32_t i = 0; i < 13; ++i) {
    EXPECT_EQ(L->Add(nullptr), i);
    if (Seen.empty() || Seen.back() != L->GetCapacity()) Seen.push_back(L->GetCapacity());
  }
  EXPECT_EQ(Seen, (std::vector<int32_t>{4, 8, 12, 28}));
  Free(L);
}

TEST(TListGrowth, RefusesTheLastSlot) {
  TList* L = New<TList>();
  // This is the greatest count allowed. From here Add returns -1, Insert returns false, and
  // PutItem at the next index changes nothing.
  L->SetCount(TList::MaxListSize - 1);
  ASSERT_EQ(L->GetCount(), 134217726);
  EXPECT_EQ(L->Add(nullptr), -1);
  EXPECT_FALSE(L->Insert(0, nullptr));
  L->PutItem(134217726, L);
  EXPECT_EQ(L->GetCount(), 134217726);
  L->SetCount(TList::MaxListSize);  // ignored
  EXPECT_EQ(L->GetCount(), 134217726);
  Free(L);
}

TEST_F(ListFixture, PutItemGrowsWithNils) {
  TItem* A = Make(1);
  // Writing at index 5 of an empty list makes the count 6 and fills the gap with nil.
  L->PutItem(5, A);
  ASSERT_EQ(L->GetCount(), 6);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(L->GetItem(i), nullptr);
  EXPECT_EQ(L->GetItem(5), A);
  {
    StdOutCapture Out;
    ExpectAssertions Expect;
    L->PutItem(-1, A);
    EXPECT_EQ(Expect.Count(), 1);
    EXPECT_NE(Out.Text().find("Assertion:  at kxLists line:"), std::string::npos) << Out.Text();
  }
  EXPECT_EQ(L->GetCount(), 6);
}

TEST_F(ListFixture, SetItemOutOfRangeAssertsAndStoresNothing) {
  TItem* A = Make(1);
  TItem* B = Make(2);
  L->Add(A);
  StdOutCapture Out;
  ExpectAssertions Expect;
  // Unlike PutItem, SetItem doesn't grow the list: an index equal to the count is already out of
  // range.
  L->SetItem(1, B);
  L->SetItem(-1, B);
  EXPECT_EQ(Expect.Count(), 2);
  std::vector<std::string> Lines = Out.Lines();
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[0].rfind("Assertion:  at kxLists line:", 0), 0u) << Lines[0];
  EXPECT_EQ(L->GetCount(), 1);
  EXPECT_EQ(L->GetItem(0), A);
}

TEST_F(ListFixture, ExchangeOutOfRangeKeepsBothItems) {
  L->Add(Make(1));
  L->Add(Make(2));
  {
    StdOutCapture Out;
    ExpectAssertions Expect;
    // One valid index is not enough: both must be in range before anything moves.
    L->Exchange(0, 2);
    L->Exchange(-1, 1);
    EXPECT_EQ(Expect.Count(), 2);
  }
  EXPECT_EQ(Values(), (std::vector<int32_t>{1, 2}));
  L->Exchange(0, 1);
  EXPECT_EQ(Values(), (std::vector<int32_t>{2, 1}));
}

// None of these calls asserts. Reads give nil, edits leave the list as it was, and Insert reports
// false.
TEST_F(ListFixture, SilentOutOfRangeOperations) {
  L->Add(Make(1));
  L->Add(Make(2));
  L->Add(Make(3));
  EXPECT_EQ(L->GetItem(3), nullptr);
  EXPECT_EQ(L->GetItem(-1), nullptr);
  L->Delete(3);
  L->Delete(-1);
  EXPECT_EQ(L->Extract(7), nullptr);
  L->Move(0, 3);
  L->Move(-1, 0);
  // With three items, index 3 would append; 4 is the first one refused.
  EXPECT_FALSE(L->Insert(4, nullptr));
  EXPECT_FALSE(L->Insert(-1, nullptr));
  EXPECT_EQ(Values(), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(ListFixture, EditingKeepsOrderAndNilTail) {
  TItem* A = Make(1);
  TItem* B = Make(2);
  TItem* C = Make(3);
  L->Add(A);
  L->Add(C);
  EXPECT_TRUE(L->Insert(1, B));
  EXPECT_TRUE(L->Insert(3, A));
  EXPECT_EQ(Values(), (std::vector<int32_t>{1, 2, 3, 1}));
  EXPECT_EQ(L->Remove(A), 0);  // the first of two
  EXPECT_EQ(Values(), (std::vector<int32_t>{2, 3, 1}));
  // Move takes the item out and puts it back at the target index, so the items between shift by
  // one: 2, 3, 1 becomes 3, 1, 2.
  L->Move(0, 2);
  EXPECT_EQ(Values(), (std::vector<int32_t>{3, 1, 2}));
  L->Move(2, 0);
  EXPECT_EQ(Values(), (std::vector<int32_t>{2, 3, 1}));
  EXPECT_EQ(L->Extract(1), C);
  EXPECT_EQ(L->IndexOf(C), -1);
  EXPECT_EQ(L->Remove(C), -1);
  EXPECT_EQ(L->First(), B);
  EXPECT_EQ(L->Last(), A);
  // The slot freed at the end is nil again: growing by SetCount shows it.
  L->SetCount(3);
  EXPECT_EQ(L->GetItem(2), nullptr);
  // Shrinking must clear the slots it gives up, or growing again would bring the old pointer back.
  L->SetCount(1);
  L->SetCount(2);
  EXPECT_EQ(L->GetItem(1), nullptr);
  EXPECT_EQ(Disposed, 0);  // nothing above released an item
}

TEST_F(ListFixture, PackKeepsOrder) {
  TItem* A = Make(1);
  TItem* B = Make(2);
  L->Add(A);
  L->Add(nullptr);
  L->Add(B);
  L->Pack();
  EXPECT_EQ(L->GetCount(), 2);
  EXPECT_EQ(L->GetItem(0), A);
  EXPECT_EQ(L->GetItem(1), B);
  L->SetCount(3);
  EXPECT_EQ(L->GetItem(2), nullptr);
}

TEST(TListClear, ReleasesCountedAndFreesPlainObjects) {
  TList* L = New<TList>();
  TItem* Shared = New<TItem>(1);
  // The second reference keeps the item alive through Clear, so a count falling from 2 to 1 proves
  // exactly one release.
  Shared->AddRef();
  TPlain::Destroyed = 0;
  L->Add(Shared);
  L->Add(nullptr);
  L->Add(New<TPlain>());
  L->Clear();
  EXPECT_EQ(L->GetCount(), 0);
  EXPECT_EQ(L->GetCapacity(), 0);
  EXPECT_EQ(Shared->RefCount(), 1);
  EXPECT_EQ(TPlain::Destroyed, 1);
  Free(Shared);
  Free(L);
}

TEST(TListClear, DisposeDoesNotReleaseItems) {
  Disposed = 0;
  TItem* A = New<TItem>(1);
  TList* L = New<TList>();
  L->Add(A);
  // Freeing the list leaves the item with its single reference, so the test still has to free it.
  Free(L);
  EXPECT_EQ(Disposed, 0);
  EXPECT_EQ(A->RefCount(), 1);
  Free(A);
}

TList* Watched = nullptr;
// Starts as a non-null marker that is never dereferenced, so finding nullptr later proves that the
// hook ran.
TList* SeenByDispose = reinterpret_cast<TList*>(1);
int32_t CountSeenByDispose = -1;

TEST(TListClear, ClearDetachedShowsAnEmptyListAndKeepsAdditions) {
  TList* L = New<TList>();
  Watched = L;
  TItem* Late = New<TItem>(9);
  TItem* A = New<TItem>(1);
  // The hook runs while the items are being released and must already see a count of 0. What it
  // adds then has to survive the clearing.
  A->OnDispose = [](TItem*) {
    CountSeenByDispose = Watched->GetCount();
    Watched->Add(Watched);  // anything: the list must keep it
  };
  L->Add(A);
  L->Add(New<TItem>(2));
  L->ClearDetached();
  EXPECT_EQ(CountSeenByDispose, 0);
  ASSERT_EQ(L->GetCount(), 1);
  EXPECT_EQ(L->GetItem(0), L);
  // The list now contains itself, so the entry is dropped without a release before the list is
  // freed.
  L->ResetItems();
  Free(Late);
  Free(L);
}

TEST(TListVars, ClearListVarHidesTheListWhileClearing) {
  TList* Var = nullptr;
  // Adding to a null variable creates the list first, even when the item is nil.
  EXPECT_EQ(AddToListVar(Var, nullptr), 0);
  ASSERT_NE(Var, nullptr);
  TList* Original = Var;
  static TList** VarAddr;
  VarAddr = &Var;
  TItem* A = New<TItem>(1);
  A->OnDispose = [](TItem*) { SeenByDispose = *VarAddr; };
  AddToListVar(Var, A);
  // The variable is null while items are released, as the hook sees, and gets the same list back
  // afterwards.
  EXPECT_EQ(ClearListVar(Var), Original);
  EXPECT_EQ(SeenByDispose, nullptr);
  EXPECT_EQ(Var, Original);
  EXPECT_EQ(Var->GetCount(), 0);
  Free(Var);
}

// An uncounted object whose first Free raises.
class TThrower : public TObject {
  KX_CLASS(TThrower, TObject)
 public:
  void Destroy() override {
    // The flag is cleared before the throw, so the next attempt to free the object succeeds.
    if (std::exchange(Throw, false)) throw std::runtime_error("free failed");
    TObject::Destroy();
  }
  bool Throw = true;
};

TEST(TListVars, ClearListVarRestoresOnException) {
  TList* Var = nullptr;
  AddToListVar(Var, New<TThrower>());
  TList* Original = Var;
  EXPECT_THROW(ClearListVar(Var), std::runtime_error);
  EXPECT_EQ(Var, Original);
  Var->Clear();  // the item is still there; now it goes
  EXPECT_EQ(Var->GetCount(), 0);
  Free(Var);
}

TEST(TListVars, RemovingTheLastItemFreesTheList) {
  TList* Var = nullptr;
  TItem* A = New<TItem>(1);
  TItem* B = New<TItem>(2);
  AddToListVar(Var, A);
  EXPECT_EQ(AddToListVar(Var, B), 1);
  RemoveFromListVar(Var, A);
  ASSERT_NE(Var, nullptr);
  // Removing the last item frees the list and sets the variable to null. The items are not
  // released, hence the two Free calls below.
  RemoveFromListVar(Var, B);
  EXPECT_EQ(Var, nullptr);
  Free(A);
  Free(B);
}

TEST_F(ListFixture, FindAndRemoveClass) {
  TPlain::Destroyed = 0;
  TItem* A = Make(1);
  // Made with New and not with Make, because RemoveClass releases these two and TearDown would
  // free them a second time.
  auto* S1 = New<TSubItem>(2);
  auto* S2 = New<TSubItem>(3);
  L->Add(A);
  L->Add(S1);
  L->Add(nullptr);
  L->Add(S2);
  int32_t Index = -5;
  EXPECT_TRUE(L->FindClass(TSubItem::ClassInfo(), Index));
  EXPECT_EQ(Index, 1);
  // The search goes on from the slot after Index and passes over the nil. A miss leaves Index at
  // the count, 4.
  EXPECT_TRUE(L->FindNextClass(TSubItem::ClassInfo(), Index));
  EXPECT_EQ(Index, 3);
  EXPECT_FALSE(L->FindNextClass(TSubItem::ClassInfo(), Index));
  EXPECT_EQ(Index, 4);
  EXPECT_FALSE(L->FindClass(TPlain::ClassInfo(), Index));
  EXPECT_EQ(Index, 4);
  // Derived classes match too: a search for TItem would accept a TSubItem, but the first hit is A
  // at 0.
  EXPECT_TRUE(L->FindClass(TItem::ClassInfo(), Index));
  EXPECT_EQ(Index, 0);

  // Without Compact the slots stay, nil; nothing is released without FreeItems.
  EXPECT_EQ(L->RemoveClass(TSubItem::ClassInfo(), false, false), 2);
  EXPECT_EQ(Values(), (std::vector<int32_t>{1, -1, -1, -1}));
  L->SetItem(1, S1);
  L->SetItem(3, S2);
  S2->AddRef();
  EXPECT_EQ(L->RemoveClass(TSubItem::ClassInfo(), true, true), 2);
  // Only the slots of the removed items are closed up. The nil that was there before stays, unlike
  // with Pack.
  EXPECT_EQ(Values(), (std::vector<int32_t>{1, -1}));
  EXPECT_EQ(S2->RefCount(), 1);  // released once, still alive
  Free(S2);
  EXPECT_EQ(Disposed, 2);  // S1 and S2
  EXPECT_EQ(L->RemoveClass(TSubItem::ClassInfo(), true, true), 0);
}

TEST_F(ListFixture, SortsAsStdSort) {
  std::mt19937 Rng(7);
  for (int32_t N : {0, 1, 2, 3, 17, 200, 1000}) {
    // Forgets the items of the last round; Made still holds them until TearDown.
    L->ResetItems();
    std::vector<int32_t> Expected;
    for (int32_t i = 0; i < N; ++i) {
      int32_t V = int32_t(Rng() % 50);
      Expected.push_back(V);
      L->Add(Make(V));
    }
    L->Sort(ByValue);
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Values(), Expected) << N;
  }
}

TEST_F(ListFixture, SortRangeClampsAndSortByUsesTheMethod) {
  for (int32_t V : {5, 4, 3, 2, 1}) L->Add(Make(V));
  // The lower bound is clamped to 0, so 5, 4, 3 are sorted and 2, 1 stay. The next call clamps 99
  // to the last index, 4.
  L->SortRange(-3, 2, ByValue);
  EXPECT_EQ(Values(), (std::vector<int32_t>{3, 4, 5, 2, 1}));
  L->SortRange(3, 99, ByValue);
  EXPECT_EQ(Values(), (std::vector<int32_t>{3, 4, 5, 1, 2}));

  struct TDescending {
    int32_t Calls = 0;
    int32_t Cmp(TObject* A, TObject* B) {
      ++Calls;
      return -ByValue(A, B);
    }
  } D;
  L->SortBy(TListSortCompare2::Bind<&TDescending::Cmp>(&D));
  EXPECT_EQ(Values(), (std::vector<int32_t>{5, 4, 3, 2, 1}));
  EXPECT_GT(D.Calls, 0);
}

TEST_F(ListFixture, SortByFreesTheSorterWhenTheComparisonRaises) {
  for (int32_t V : {2, 1, 3}) L->Add(Make(V));
  // Counted after the items exist, so a sorter left behind by the exception would show up as an
  // extra instance.
  int32_t Before = LiveInstanceCount();
  struct TRaiser {
    int32_t Cmp(TObject*, TObject*) { throw std::runtime_error("compare"); }
  } R;
  EXPECT_THROW(L->SortBy(TListSortCompare2::Bind<&TRaiser::Cmp>(&R)), std::runtime_error);
  EXPECT_EQ(LiveInstanceCount(), Before);
}

TEST_F(ListFixture, ListSorterSearchesWithAKeyItem) {
  for (int32_t V : {10, 20, 30}) L->Add(Make(V));
  TItem* Key = Make(25);
  auto Sorter = MakeRef<TListSorter>(L, ByValue);
  int32_t Index = -1;
  // The key need not be in the list. On a miss Index is where it would go: 25 belongs before 30,
  // at 2. The list must already be in ByValue order, as it is here.
  EXPECT_FALSE(Sorter->Find(Key, Index));
  EXPECT_EQ(Index, 2);
  Key->Value = 30;
  EXPECT_TRUE(Sorter->Find(Key, Index));
  EXPECT_EQ(Index, 2);
}

}  // namespace
