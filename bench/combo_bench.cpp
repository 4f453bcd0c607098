// The combo box's item search: FindComboItem over 10,000 item texts for
// prefixes of 1 to 8 characters, beside the same first-match scan written
// with ICU's caseless comparison (u_strCaseCompare with default folding on
// the prefix's length). Both answer the same indexes (checked once).
#include <benchmark/benchmark.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxFrameComboBox.h"
#include "core/kxStrings.h"

namespace {

constexpr int32_t ItemCount = 10000;

struct TCase {
  std::vector<std::u16string> Items;
  std::vector<std::u16string> Prefixes;  // 8 of each length 1 .. 8
};

// Words of 6 to 14 letters, some capitalised, a few with accented letters;
// the prefixes are the starts of items from the whole list in another case,
// plus one per length that no item begins with.
const TCase& Case() {
  static const TCase C = [] {
    TCase R;
    std::mt19937 Rng(1215);
    std::uniform_int_distribution<int> Letter(0, 25), Len(6, 14), Pct(0, 99);
    std::uniform_int_distribution<int> Pick(0, ItemCount - 1);
    for (int32_t I = 0; I < ItemCount; ++I) {
      std::u16string S;
      const int N = Len(Rng);
      for (int K = 0; K < N; ++K) {
        char16_t Ch = char16_t(u'a' + Letter(Rng));
        if (Pct(Rng) < 3) Ch = u"\u00E9\u00FC\u00DF\u00E5"[Letter(Rng) % 4];
        if ((K == 0 && Pct(Rng) < 50) || Pct(Rng) < 5) Ch = Ch < 128 ? char16_t(Ch - 32) : Ch;
        S += Ch;
      }
      R.Items.push_back(S);
    }
    for (int32_t L = 1; L <= 8; ++L) {
      for (int32_t K = 0; K < 7; ++K) {
        std::u16string P = R.Items[size_t(Pick(Rng))].substr(0, size_t(L));
        for (char16_t& Ch : P)
          if (Ch >= u'a' && Ch <= u'z') Ch = char16_t(Ch - 32);
          else if (Ch >= u'A' && Ch <= u'Z') Ch = char16_t(Ch + 32);
        R.Prefixes.push_back(P);
      }
      R.Prefixes.push_back(std::u16string(size_t(L), u'#'));
    }
    return R;
  }();
  return C;
}

int32_t IcuFind(const std::vector<std::u16string>& Items, const std::u16string& Prefix) {
  const int32_t L = int32_t(Prefix.size());
  const int32_t N = int32_t(Items.size());
  for (int32_t I = 0; I < N; ++I) {
    const std::u16string& S = Items[size_t(I)];
    if (int32_t(S.size()) < L) continue;
    UErrorCode Err = U_ZERO_ERROR;
    if (u_strCaseCompare(S.data(), L, Prefix.data(), L, U_FOLD_CASE_DEFAULT, &Err) == 0) return I;
  }
  return -1;
}

void BM_FindComboItem_Ours(benchmark::State& State) {
  const TCase& C = Case();
  TStringList* Items = New<TStringList>();
  Items->SetCaseInsensitive(true);
  for (const std::u16string& S : C.Items) Items->Add(S);
  for (const std::u16string& P : C.Prefixes)
    if (FindComboItem(Items, P, 0) != IcuFind(C.Items, P)) {
      std::fprintf(stderr, "bench_combo: the searches disagree\n");
      std::abort();
    }
  int64_t Sum = 0;
  for (auto _ : State)
    for (const std::u16string& P : C.Prefixes) Sum += FindComboItem(Items, P, 0);
  benchmark::DoNotOptimize(Sum);
  Free(Items);
}
BENCHMARK(BM_FindComboItem_Ours);

void BM_FindComboItem_ICU(benchmark::State& State) {
  const TCase& C = Case();
  int64_t Sum = 0;
  for (auto _ : State)
    for (const std::u16string& P : C.Prefixes) Sum += IcuFind(C.Items, P);
  benchmark::DoNotOptimize(Sum);
}
BENCHMARK(BM_FindComboItem_ICU);

}  // namespace
