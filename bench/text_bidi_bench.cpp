// GetBaseLevel beside fribidi (classes of the whole text, then the paragraph
// direction from them) on the same texts: a long run of weak and neutral
// characters that only its last letter decides, and caption-sized texts.
#include <benchmark/benchmark.h>
#include <fribidi.h>

#include <string>
#include <vector>

#include "imaging/kxBiDiUtils.h"

namespace {

enum TText { txLongNeutral, txLatinCaption, txHebrewCaption };

UnicodeString MakeText(TText Kind) {
  switch (Kind) {
    case txLongNeutral: {
      const UnicodeString Pattern = u"0123456789 .,;:!?-+()[]/*#";
      UnicodeString S;
      S.reserve(1 << 20);
      while (S.size() < (1u << 20) - 1) S += Pattern[S.size() % Pattern.size()];
      S += u'\u05D0';  // Hebrew alef decides
      return S;
    }
    case txLatinCaption:
      return u"Remove the application and its settings";  // 39 + 1
    case txHebrewCaption:
    default: {
      UnicodeString S;
      const UnicodeString Word = u"\u05D4\u05E1\u05E8 \u05D0\u05EA \u05D4\u05D9\u05D9\u05E9\u05D5\u05DD ";
      while (S.size() < 40) S += Word;
      S.resize(40);
      return S;
    }
  }
}

const UnicodeString& Text(TText Kind) {
  static const UnicodeString Texts[] = {MakeText(txLongNeutral), MakeText(txLatinCaption),
                                        MakeText(txHebrewCaption)};
  return Texts[Kind];
}

int32_t FriBidiLevel(const std::vector<FriBidiChar>& Chars, std::vector<FriBidiCharType>& Types) {
  fribidi_get_bidi_types(Chars.data(), FriBidiStrIndex(Chars.size()), Types.data());
  FriBidiParType Dir = fribidi_get_par_direction(Types.data(), FriBidiStrIndex(Chars.size()));
  return Dir == FRIBIDI_PAR_RTL ? 1 : 0;
}

void BM_GetBaseLevel_Ours(benchmark::State& State) {
  const UnicodeString& S = Text(TText(State.range(0)));
  int32_t Level = 0;
  for (auto _ : State) {
    Level = GetBaseLevel(S, 1, int32_t(S.size()));
    benchmark::DoNotOptimize(Level);
  }
  State.counters["level"] = Level;
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(S.size()) * 2);
}

void BM_GetBaseLevel_FriBidi(benchmark::State& State) {
  const UnicodeString& S = Text(TText(State.range(0)));
  // The UTF-32 input is made outside the timing (every character here is in the BMP).
  std::vector<FriBidiChar> Chars(S.begin(), S.end());
  std::vector<FriBidiCharType> Types(Chars.size());
  int32_t Level = 0;
  for (auto _ : State) {
    Level = FriBidiLevel(Chars, Types);
    benchmark::DoNotOptimize(Level);
  }
  if (Level != GetBaseLevel(S, 1, int32_t(S.size()))) State.SkipWithError("levels differ");
  State.counters["level"] = Level;
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(S.size()) * 2);
}

}  // namespace

BENCHMARK(BM_GetBaseLevel_Ours)->Arg(txLongNeutral)->Arg(txLatinCaption)->Arg(txHebrewCaption);
BENCHMARK(BM_GetBaseLevel_FriBidi)->Arg(txLongNeutral)->Arg(txLatinCaption)->Arg(txHebrewCaption);
