// The text codecs, case folding and the localized comparison beside ICU on the
// same input: one 1 MiB mixed-script text (Latin, Cyrillic, CJK, emoji), 1 MiB
// of path-like ASCII (the system-string bridge), 10,000 mixed-script word
// pairs and 10,000 pairs of ASCII names.
#include <benchmark/benchmark.h>

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchPairs.h"
#include "core/jdStringUtils.h"
#include "core/kxCaseFolding.h"
#include "core/kxUTF8.h"
#include "platform/CFString.h"

namespace {

const std::vector<std::u16string>& Words() {
  static const std::vector<std::u16string> W = {
      u"Hello",  u"world",  u"Straße",     u"Fenster", u"résumé", u"Привет",   u"мир",   u"Москва",
      u"ЁЛКА",   u"中文",   u"日本語",     u"漢字",    u"한국어", u"\U0001F600", u"\U0001F680x",
      u"ZEBRA",  u"apple",  u"Ωmega",      u"naïve",   u"Über",   u"straße",   u"Éclair"};
  return W;
}

// About 1 MiB of UTF-8 made of the words above, separated by spaces.
const std::u16string& Text16() {
  static const std::u16string T = [] {
    std::mt19937 Rng(42);
    std::u16string S;
    size_t Bytes = 0;
    while (Bytes < (1u << 20)) {
      const std::u16string& W = Words()[Rng() % Words().size()];
      S += W;
      S += u' ';
      Bytes += size_t(UTF8Length(W)) + 1;
    }
    return S;
  }();
  return T;
}

// The standard UTF-8 of the text (emoji as 4-byte sequences), as other programs write it.
const std::string& Text8() {
  static const std::string T = UnicodeToAnsi(Text16());
  return T;
}

void BM_UTF8ToUnicode_Ours(benchmark::State& State) {
  const std::string& S = Text8();
  for (auto _ : State) benchmark::DoNotOptimize(UTF8ToUnicode(S, 1, int32_t(S.size())));
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(S.size()));
}
BENCHMARK(BM_UTF8ToUnicode_Ours);

void BM_UTF8ToUnicode_ICU(benchmark::State& State) {
  const std::string& S = Text8();
  for (auto _ : State) {
    // One pass into a buffer of the most units the bytes can need.
    std::u16string R(S.size(), u'\0');
    UErrorCode Err = U_ZERO_ERROR;
    int32_t N = 0;
    u_strFromUTF8(R.data(), int32_t(R.size()), &N, S.data(), int32_t(S.size()), &Err);
    R.resize(size_t(N));
    benchmark::DoNotOptimize(R);
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(S.size()));
}
BENCHMARK(BM_UTF8ToUnicode_ICU);

void BM_UnicodeToUTF8_Ours(benchmark::State& State) {
  const std::u16string& S = Text16();
  for (auto _ : State) benchmark::DoNotOptimize(UnicodeToUTF8(S));
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Text8().size()));
}
BENCHMARK(BM_UnicodeToUTF8_Ours);

// ICU's UTF-8 of S, written into a fresh string of the worst-case size.
std::string IcuToUtf8(const std::u16string& S) {
  std::string R(S.size() * 3, '\0');
  UErrorCode Err = U_ZERO_ERROR;
  int32_t N = 0;
  u_strToUTF8(R.data(), int32_t(R.size()), &N, S.data(), int32_t(S.size()), &Err);
  R.resize(size_t(N));
  return R;
}

void BM_UnicodeToUTF8_ICU(benchmark::State& State) {
  const std::u16string& S = Text16();
  for (auto _ : State) benchmark::DoNotOptimize(IcuToUtf8(S));
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Text8().size()));
}
BENCHMARK(BM_UnicodeToUTF8_ICU);

// UnicodeToAnsi (standard UTF-8, surrogate pairs as 4-byte sequences, the
// system-string bridge's output) beside u_strToUTF8 on 1 MiB of ASCII (a
// path-like text) and on the mixed text. Ours makes its exact-size string per
// call, ICU writes into a fresh string of the worst-case size; the "Reuse"
// pair writes both into one buffer kept across calls, so the allocation and
// its page faults are not counted as the encoder's.
const std::u16string& Ascii16() {
  static const std::u16string T = [] {
    std::mt19937 Rng(1);
    static const char16_t Path[] = u"/home/user/Documents/Projects/build-2026/report_final.txt ";
    std::u16string S;
    while (S.size() < (1u << 20)) S.append(Path, 1 + Rng() % (std::size(Path) - 1));
    S.resize(1u << 20);
    return S;
  }();
  return T;
}

const std::u16string& AnsiInput(int64_t Which) { return Which == 0 ? Ascii16() : Text16(); }

void BM_UnicodeToAnsi_Ours(benchmark::State& State) {
  const std::u16string& S = AnsiInput(State.range(0));
  for (auto _ : State) benchmark::DoNotOptimize(UnicodeToAnsi(S));
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(UnicodeToAnsi(S).size()));
}
BENCHMARK(BM_UnicodeToAnsi_Ours)->Arg(0)->Arg(1);

void BM_UnicodeToAnsi_ICU(benchmark::State& State) {
  const std::u16string& S = AnsiInput(State.range(0));
  for (auto _ : State) benchmark::DoNotOptimize(IcuToUtf8(S));
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(UnicodeToAnsi(S).size()));
}
BENCHMARK(BM_UnicodeToAnsi_ICU)->Arg(0)->Arg(1);

void BM_UnicodeToAnsiReuse_Ours(benchmark::State& State) {
  const std::u16string& S = AnsiInput(State.range(0));
  std::vector<uint8_t> Out(S.size() * 3);
  for (auto _ : State) {
    benchmark::DoNotOptimize(UnicodeToStandardUTF8Into(S, Out));
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(UnicodeToAnsi(S).size()));
}
BENCHMARK(BM_UnicodeToAnsiReuse_Ours)->Arg(0)->Arg(1);

void BM_UnicodeToAnsiReuse_ICU(benchmark::State& State) {
  const std::u16string& S = AnsiInput(State.range(0));
  std::string R(S.size() * 3, '\0');
  for (auto _ : State) {
    UErrorCode Err = U_ZERO_ERROR;
    int32_t N = 0;
    u_strToUTF8(R.data(), int32_t(R.size()), &N, S.data(), int32_t(S.size()), &Err);
    benchmark::DoNotOptimize(N);
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(UnicodeToAnsi(S).size()));
}
BENCHMARK(BM_UnicodeToAnsiReuse_ICU)->Arg(0)->Arg(1);

void BM_FoldCase_Ours(benchmark::State& State) {
  const std::u16string& S = Text16();
  for (auto _ : State) benchmark::DoNotOptimize(FoldCase(S));
  State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(S.size()));
}
BENCHMARK(BM_FoldCase_Ours);

void BM_FoldCase_ICU(benchmark::State& State) {
  const std::u16string& S = Text16();
  for (auto _ : State) {
    std::u16string R(S.size() + S.size() / 2, u'\0');
    UErrorCode Err = U_ZERO_ERROR;
    const int32_t N = u_strFoldCase(R.data(), int32_t(R.size()), S.data(), int32_t(S.size()),
                                    U_FOLD_CASE_DEFAULT, &Err);
    R.resize(size_t(N));
    benchmark::DoNotOptimize(R);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(S.size()));
}
BENCHMARK(BM_FoldCase_ICU);

struct WordPairs {
  std::vector<std::u16string> A, B;
};

const WordPairs& Pairs() {
  static const WordPairs P = [] {
    std::mt19937 Rng(7);
    WordPairs W;
    for (int i = 0; i < 10000; ++i) {
      W.A.push_back(Words()[Rng() % Words().size()]);
      W.B.push_back(Words()[Rng() % Words().size()]);
    }
    return W;
  }();
  return P;
}

// Both sides compare the same 10,000 pairs under the en_US collation at
// tertiary strength, the collator opened once: ours through the framework's
// localized comparison (its per-thread collator, whose shortcuts the timed
// loop reaches), the peer with ucol_strcoll. The check: the 10,000 results
// (-1, 0, 1), ours taken after the timed loop, on the path the loop ends on.
void LocaleCompareOurs(benchmark::State& State, const char* Case, const WordPairs& P, bool IgnoreCase) {
  platform::SetCollationLocaleForTest("en_US");
  for (auto _ : State) {
    int32_t Sum = 0;
    for (size_t i = 0; i < P.A.size(); ++i) Sum += LocaleCompareStr(P.A[i], P.B[i], IgnoreCase);
    benchmark::DoNotOptimize(Sum);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(P.A.size()));
  if (benchpairs::NeedsOutput(Case, "Ours")) {
    // Twice: the round checked runs wholly on the path that a long run of
    // comparisons has reached, even after a single timed iteration.
    std::vector<int64_t> R;
    for (int Round = 0; Round < 2; ++Round) {
      R.clear();
      for (size_t i = 0; i < P.A.size(); ++i) R.push_back(LocaleCompareStr(P.A[i], P.B[i], IgnoreCase));
    }
    benchpairs::RecordNumbers(State, Case, "Ours", R);
  }
  platform::SetCollationLocaleForTest(nullptr);
}

void LocaleCompareICU(benchmark::State& State, const char* Case, const WordPairs& P, UCollationStrength Strength) {
  UErrorCode Err = U_ZERO_ERROR;
  UCollator* C = ucol_open("en_US", &Err);
  ucol_setStrength(C, Strength);
  auto Compare = [C](const std::u16string& A, const std::u16string& B) {
    return ucol_strcoll(C, A.data(), int32_t(A.size()), B.data(), int32_t(B.size()));
  };
  if (benchpairs::NeedsOutput(Case, "ICU")) {
    std::vector<int64_t> R;
    for (size_t i = 0; i < P.A.size(); ++i) R.push_back(Compare(P.A[i], P.B[i]));
    benchpairs::RecordNumbers(State, Case, "ICU", R);
  }
  for (auto _ : State) {
    int32_t Sum = 0;
    for (size_t i = 0; i < P.A.size(); ++i) Sum += Compare(P.A[i], P.B[i]);
    benchmark::DoNotOptimize(Sum);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(P.A.size()));
  ucol_close(C);
}

void BM_LocaleCompareStr_Ours(benchmark::State& State) { LocaleCompareOurs(State, "LocaleCompareStr", Pairs(), false); }
BENCHMARK(BM_LocaleCompareStr_Ours);

void BM_LocaleCompareStr_ICU(benchmark::State& State) {
  LocaleCompareICU(State, "LocaleCompareStr", Pairs(), UCOL_TERTIARY);
}
BENCHMARK(BM_LocaleCompareStr_ICU);

// The same on ASCII names as the framework compares them most (file names,
// extensions, list entries differing in case), where the localized
// comparison's ASCII shortcut decides without the collator.
const WordPairs& AsciiPairs() {
  static const WordPairs P = [] {
    static const char16_t* const Names[] = {
        u"report_final.txt", u"Report-Final.TXT", u"icons.kxres", u"README", u"readme.md", u"Makefile",
        u"build-2026",       u"IMG_0042.JPG",     u"img_0042.jpg", u"notes.txt", u"Notes.txt", u"a.out",
        u"styles.txt",       u"Styles and Transitions", u"Templates", u"ProjectsExtraData", u"11.0", u"10.9"};
    std::mt19937 Rng(8);
    WordPairs W;
    for (int i = 0; i < 10000; ++i) {
      W.A.emplace_back(Names[Rng() % std::size(Names)]);
      W.B.emplace_back(Names[Rng() % std::size(Names)]);
    }
    return W;
  }();
  return P;
}

// Caseless on both sides: secondary strength for ICU.
void BM_LocaleCompareStrAscii_Ours(benchmark::State& State) {
  LocaleCompareOurs(State, "LocaleCompareStrAscii", AsciiPairs(), true);
}
BENCHMARK(BM_LocaleCompareStrAscii_Ours);

void BM_LocaleCompareStrAscii_ICU(benchmark::State& State) {
  LocaleCompareICU(State, "LocaleCompareStrAscii", AsciiPairs(), UCOL_SECONDARY);
}
BENCHMARK(BM_LocaleCompareStrAscii_ICU);

}  // namespace
