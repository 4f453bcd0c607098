/*
 * Checks sorting and binary search that reach their data only through callbacks. Small
 * vector-backed classes answer comparisons and exchanges by zero-based index, and the tests hold
 * the outcome against std::sort, std::lower_bound and hand-made tables. A test fills Data first,
 * runs the algorithm on the object and then reads Data or the returned index. Counters in the
 * classes also show how often the algorithm called back and how many references it held meanwhile.
 */
#include "core/kxSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// A sorter over a vector of integers; it counts the calls it receives.
class TIntSorter : public TSorter {
  KX_CLASS(TIntSorter, TSorter)
 public:
  int32_t GetCount() override { return int32_t(Data.size()); }
  // Compares with < and > rather than subtracting, so no pair of int32_t values can overflow.
  int32_t Compare(int32_t A, int32_t B) override {
    ++Calls;
    return Data[size_t(A)] < Data[size_t(B)] ? -1 : (Data[size_t(A)] > Data[size_t(B)] ? 1 : 0);
  }
  int32_t CompareWith(const void* Key, int32_t I) override {
    ++Calls;
    // Key is untyped, so the caller must pass the address of an int32_t. The sign is that of key
    // against item, not the reverse.
    int32_t K = *static_cast<const int32_t*>(Key);
    return K < Data[size_t(I)] ? -1 : (K > Data[size_t(I)] ? 1 : 0);
  }
  void Exchange(int32_t A, int32_t B) override {
    ++Calls;
    std::swap(Data[size_t(A)], Data[size_t(B)]);
  }
  std::vector<int32_t> Data;
  int32_t Calls = 0;
};

TEST(TSorter, FindReportsTheInsertPosition) {
  auto S = MakeRef<TIntSorter>();
  struct {
    int32_t Key;
    bool Found;
    int32_t Index;
  } Cases[] = {{25, false, 2}, {5, false, 0}, {35, false, 3}, {20, true, 1}, {10, true, 0}, {30, true, 2}};
  S->Data = {10, 20, 30};
  for (auto& C : Cases) {
    // No row expects -9, so an Index left unwritten shows up as a mismatch.
    int32_t Index = -9;
    EXPECT_EQ(S->Find(&C.Key, Index), C.Found) << C.Key;
    EXPECT_EQ(Index, C.Index) << C.Key;
  }
  S->Data.clear();
  int32_t Key = 1, Index = -9;
  EXPECT_FALSE(S->Find(&Key, Index));
  EXPECT_EQ(Index, 0);
}

TEST(TSorter, FindAgreesWithLowerAndUpperBound) {
  std::mt19937 Rng(3);
  auto S = MakeRef<TIntSorter>();
  for (int32_t N = 0; N < 40; ++N) {
    S->Data.clear();
    // Items are even, 0 to 38, often repeated. Odd keys, -1 and 40 are therefore sure misses,
    // while an even key may match several items.
    for (int32_t i = 0; i < N; ++i) S->Data.push_back(int32_t(Rng() % 20) * 2);
    std::sort(S->Data.begin(), S->Data.end());
    for (int32_t Key = -1; Key <= 40; ++Key) {
      int32_t Index;
      bool Found = S->Find(&Key, Index);
      auto Lo = std::lower_bound(S->Data.begin(), S->Data.end(), Key) - S->Data.begin();
      auto Hi = std::upper_bound(S->Data.begin(), S->Data.end(), Key) - S->Data.begin();
      EXPECT_EQ(Found, Lo != Hi);
      if (Found) {
        // Among equal items any index from Lo up to Hi - 1 is accepted; the first one is not
        // required.
        EXPECT_TRUE(Index >= Lo && Index < Hi && S->Data[size_t(Index)] == Key);
      } else {
        EXPECT_EQ(Index, Lo);
      }
    }
  }
}

TEST(TSorter, SortsAsStdSort) {
  std::mt19937 Rng(11);
  auto S = MakeRef<TIntSorter>();
  for (int32_t N : {0, 1, 2, 3, 10, 100, 5000}) {
    // A spread of 3 gives long runs of equal items, a spread of 1000000 gives few.
    for (int32_t Spread : {3, 1000000}) {
      S->Data.clear();
      for (int32_t i = 0; i < N; ++i) S->Data.push_back(int32_t(Rng() % uint32_t(Spread)));
      std::vector<int32_t> Expected = S->Data;
      std::sort(Expected.begin(), Expected.end());
      S->Calls = 0;
      S->Sort();
      EXPECT_EQ(S->Data, Expected) << N;
      if (N < 2) {
        EXPECT_EQ(S->Calls, 0);
      }
    }
  }
  S->Data = {3, 1, 2};
  S->Sort();
  EXPECT_EQ(S->Data, (std::vector<int32_t>{1, 2, 3}));
  S->Data = {3, 2, 1, 0};
  // Both bounds are inclusive indices: 1..2 puts the middle pair in order, while the outer 3 and 0
  // must stay untouched.
  S->SortRange(1, 2);
  EXPECT_EQ(S->Data, (std::vector<int32_t>{3, 1, 2, 0}));
}

TEST(CompareResultOf, Signs) {
  EXPECT_EQ(CompareResultOf(-7), cr_Less);
  EXPECT_EQ(CompareResultOf(0), cr_Equal);
  EXPECT_EQ(CompareResultOf(9), cr_Greater);
}

// An ISortInterface over a vector, counting its references.
class TVecSort : public TRefObject, public ISortInterface {
  KX_CLASS(TVecSort, TRefObject)
 public:
  // The interface methods forward to TRefObject, so both bases work on one reference count.
  int32_t QueryInterface(const TGUID& IID, void*& Obj) override { return TRefObject::QueryInterface(IID, Obj); }
  int32_t AddRef() override {
    ++AddRefs;
    return TRefObject::AddRef();
  }
  int32_t Release() override { return TRefObject::Release(); }
  TCompareResult Compare(int32_t A, int32_t B) override {
    // Sampled while the sort runs: the reference held by V plus the one taken by the sort make the
    // 2 expected below.
    MaxCount = std::max(MaxCount, RefCount());
    return CompareResultOf(Data[size_t(A)] - Data[size_t(B)]);
  }
  void Exchange(int32_t A, int32_t B) override { std::swap(Data[size_t(A)], Data[size_t(B)]); }
  std::vector<int32_t> Data;
  int32_t AddRefs = 0;
  int32_t MaxCount = 0;
};

TEST(SortByInterface, SortsTheRangeAndHoldsTheInterface) {
  auto V = MakeRef<TVecSort>();
  V->Data = {9, 5, 7, 1, 3, 0};
  SortByInterface(V.Get(), 1, 4);
  EXPECT_EQ(V->Data, (std::vector<int32_t>{9, 1, 3, 5, 7, 0}));
  EXPECT_EQ(V->AddRefs, 1);
  EXPECT_EQ(V->MaxCount, 2);
  EXPECT_EQ(V->RefCount(), 1);
  // A one-item range needs no sorting and takes no reference, so AddRefs keeps the 1 from the call
  // before.
  SortByInterface(V.Get(), 3, 3);
  EXPECT_EQ(V->AddRefs, 1);
}

struct TFindCtx {
  std::vector<int32_t> Data;
  int32_t Key = 0;
  TCompareResult Cmp(TObject*, int32_t I) { return CompareResultOf(Key - Data[size_t(I)]); }
};

TEST(BinarySearchFunc, SearchesOneItemRangesToo) {
  TFindCtx Ctx;
  Ctx.Data = {10, 20, 30};
  // F is bound to the address of Ctx, so setting Ctx.Key in the loop changes what the next search
  // looks for without binding again.
  TFindFunc F = TFindFunc::Bind<&TFindCtx::Cmp>(&Ctx);
  struct {
    int32_t Key, Lo, Hi;
    bool Found;
    int32_t Index;
  } Cases[] = {
      {25, 0, 2, false, 2}, {5, 0, 2, false, 0}, {35, 0, 2, false, 3}, {20, 0, 2, true, 1},
      {20, 1, 1, true, 1},   // a one-item range is searched
      {25, 1, 1, false, 2},  {10, 0, 0, true, 0},
      {10, 0, -1, false, 0},  // the empty range gives its insert position
      {10, 2, 0, false, -1},
  };
  for (auto& C : Cases) {
    Ctx.Key = C.Key;
    int32_t Index = -9;
    EXPECT_EQ(BinarySearchFunc(nullptr, F, C.Lo, C.Hi, Index), C.Found) << C.Key << " " << C.Lo << ".." << C.Hi;
    EXPECT_EQ(Index, C.Index) << C.Key << " " << C.Lo << ".." << C.Hi;
  }
}

}  // namespace
