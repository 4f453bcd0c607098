// The containers beside their standard-library peers on the same input.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/BenchPairs.h"
#include "core/kxByteStringLists.h"
#include "core/kxHashUtils.h"
#include "core/kxLists.h"
#include "core/kxUTF8.h"

namespace {

class TBenchItem : public TRefObject {
  KX_CLASS(TBenchItem, TRefObject)
 public:
  int32_t Key = 0;
};

// Kept out of line so both sorts pay the same call per comparison.
__attribute__((noinline)) int32_t CompareItems(TObject* A, TObject* B) {
  int32_t X = static_cast<TBenchItem*>(A)->Key, Y = static_cast<TBenchItem*>(B)->Key;
  return X < Y ? -1 : (X > Y ? 1 : 0);
}

std::vector<TObject*> MakeItems(int32_t N) {
  std::mt19937 Rng(1);
  std::vector<TObject*> V;
  for (int32_t i = 0; i < N; ++i) {
    auto* I = New<TBenchItem>();
    I->Key = int32_t(Rng());
    V.push_back(I);
  }
  return V;
}

void FreeItems(std::vector<TObject*>& V) {
  for (TObject* O : V) Free(O);
}

constexpr int32_t kSortItems = 100000;

void BM_ListSort_Ours(benchmark::State& State) {
  std::vector<TObject*> Items = MakeItems(kSortItems);
  TList* L = New<TList>();
  for (auto _ : State) {
    State.PauseTiming();
    L->ResetItems();
    for (TObject* O : Items) L->Add(O);
    State.ResumeTiming();
    L->Sort(CompareItems);
  }
  L->ResetItems();
  Free(L);
  FreeItems(Items);
}
BENCHMARK(BM_ListSort_Ours)->Unit(benchmark::kMillisecond);

void BM_ListSort_StdSort(benchmark::State& State) {
  std::vector<TObject*> Items = MakeItems(kSortItems);
  std::vector<TObject*> V;
  for (auto _ : State) {
    State.PauseTiming();
    V = Items;
    State.ResumeTiming();
    std::sort(V.begin(), V.end(), [](TObject* A, TObject* B) { return CompareItems(A, B) < 0; });
  }
  FreeItems(Items);
}
BENCHMARK(BM_ListSort_StdSort)->Unit(benchmark::kMillisecond);

constexpr int32_t kIntroItems = 1000000;

std::vector<int32_t> RandomInts() {
  std::mt19937 Rng(2);
  std::vector<int32_t> V(kIntroItems);
  for (int32_t& X : V) X = int32_t(Rng());
  return V;
}

// The same work on both sides: 1,000,000 random integers sorted ascending,
// every comparison made through a call that the compiler cannot see through.
// Ours compares through its compare method (an index sort reaches the items
// only through its callbacks); std::sort gets its comparison as a function
// pointer hidden from the optimiser, so it cannot inline it either. std::sort
// moves the values itself, while the index sort exchanges through its second
// callback: that is the index sorts' contract, and it stays in the figure.
struct TIntArraySort {
  int32_t* Data;
  int32_t Compare(int32_t A, int32_t B) { return int32_t(Data[A] > Data[B]) - int32_t(Data[A] < Data[B]); }
  void Exchange(int32_t A, int32_t B) { std::swap(Data[A], Data[B]); }
};

using TLessInts = bool (*)(int32_t A, int32_t B);
bool LessInts(int32_t A, int32_t B) { return A < B; }

std::string IntsBytes(const std::vector<int32_t>& V) {
  return std::string(reinterpret_cast<const char*>(V.data()), V.size() * sizeof(int32_t));
}

void SortIntsOurs(std::vector<int32_t>& V) {
  TIntArraySort S{V.data()};
  TSortMethods M;
  M.Init(TCompareItemsFunc::Bind<&TIntArraySort::Compare>(&S),
         TExchangeItemsProc::Bind<&TIntArraySort::Exchange>(&S));
  IntroSortItems(M, 0, int32_t(V.size()) - 1);
}

void SortIntsStd(std::vector<int32_t>& V) {
  TLessInts Less = LessInts;
  benchmark::DoNotOptimize(Less);  // a pointer the compiler cannot follow
  std::sort(V.begin(), V.end(), Less);
}

void BM_IntroSortItems_Ours(benchmark::State& State) {
  const std::vector<int32_t> Source = RandomInts();
  std::vector<int32_t> V;
  if (benchpairs::NeedsOutput("IntroSortItems", "Ours")) {
    V = Source;
    SortIntsOurs(V);
    benchpairs::RecordOutput(State, "IntroSortItems", "Ours", IntsBytes(V));
  }
  for (auto _ : State) {
    State.PauseTiming();
    V = Source;
    State.ResumeTiming();
    SortIntsOurs(V);
  }
}
BENCHMARK(BM_IntroSortItems_Ours)->Unit(benchmark::kMillisecond);

void BM_IntroSortItems_StdSort(benchmark::State& State) {
  const std::vector<int32_t> Source = RandomInts();
  std::vector<int32_t> V;
  if (benchpairs::NeedsOutput("IntroSortItems", "StdSort")) {
    V = Source;
    SortIntsStd(V);
    benchpairs::RecordOutput(State, "IntroSortItems", "StdSort", IntsBytes(V));
  }
  for (auto _ : State) {
    State.PauseTiming();
    V = Source;
    State.ResumeTiming();
    SortIntsStd(V);
  }
}
BENCHMARK(BM_IntroSortItems_StdSort)->Unit(benchmark::kMillisecond);

constexpr int32_t kHashKeys = 100000;

std::vector<std::string> ShortKeys() {
  std::mt19937 Rng(3);
  std::vector<std::string> K;
  for (int32_t i = 0; i < kHashKeys; ++i) {
    std::string S = "key";
    S += std::to_string(Rng() % 10000000);
    K.push_back(S);
  }
  return K;
}

void BM_IntHashSetGet_Ours(benchmark::State& State) {
  const std::vector<std::string> Keys = ShortKeys();
  for (auto _ : State) {
    TIntHashList T;
    for (int32_t i = 0; i < kHashKeys; ++i) T.SetValue(Keys[size_t(i)], i);
    int64_t Sum = 0;
    for (const std::string& K : Keys) Sum += T.GetValue(K, 0);
    benchmark::DoNotOptimize(Sum);
  }
}
BENCHMARK(BM_IntHashSetGet_Ours)->Unit(benchmark::kMillisecond);

void BM_IntHashSetGet_UnorderedMap(benchmark::State& State) {
  const std::vector<std::string> Keys = ShortKeys();
  for (auto _ : State) {
    std::unordered_map<std::string, int> T;
    for (int32_t i = 0; i < kHashKeys; ++i) T[Keys[size_t(i)]] = i;
    int64_t Sum = 0;
    for (const std::string& K : Keys) {
      auto It = T.find(K);
      Sum += It == T.end() ? 0 : It->second;
    }
    benchmark::DoNotOptimize(Sum);
  }
}
BENCHMARK(BM_IntHashSetGet_UnorderedMap)->Unit(benchmark::kMillisecond);

std::vector<UnicodeString> UnicodeKeys() {
  std::vector<UnicodeString> K;
  for (const std::string& S : ShortKeys()) K.push_back(UnicodeString(S.begin(), S.end()) + u"\u00e9");
  return K;
}

// Looking UTF-16 keys up among stored UTF-8 texts: the intern table hashes the
// UTF-16 directly; the map needs each key converted first.
void BM_InternIndexOfUnicode_Ours(benchmark::State& State) {
  const std::vector<UnicodeString> Keys = UnicodeKeys();
  TStringIntern I;
  for (const UnicodeString& K : Keys) I.InternUnicode(K, 1, int32_t(K.size()));
  for (auto _ : State) {
    int64_t Sum = 0;
    for (const UnicodeString& K : Keys) Sum += I.IndexOfUnicode(K, 1, int32_t(K.size()));
    benchmark::DoNotOptimize(Sum);
  }
}
BENCHMARK(BM_InternIndexOfUnicode_Ours)->Unit(benchmark::kMillisecond);

void BM_InternIndexOfUnicode_UnorderedMap(benchmark::State& State) {
  const std::vector<UnicodeString> Keys = UnicodeKeys();
  std::unordered_map<std::string, int> M;
  for (const UnicodeString& K : Keys) M.emplace(UnicodeToUTF8(K), int(M.size()));
  for (auto _ : State) {
    int64_t Sum = 0;
    for (const UnicodeString& K : Keys) {
      auto It = M.find(UnicodeToUTF8(K));
      Sum += It == M.end() ? -1 : It->second;
    }
    benchmark::DoNotOptimize(Sum);
  }
}
BENCHMARK(BM_InternIndexOfUnicode_UnorderedMap)->Unit(benchmark::kMillisecond);

}  // namespace
