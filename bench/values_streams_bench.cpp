// Streams, text loading and date text beside their standard-library and ICU peers.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unicode/ustring.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/kxDateTimeUtils.h"
#include "services/kxStream.h"
#include "services/kxText.h"

namespace {

// Times stream writes, log time stamps and text loading, each next to a peer that does similar
// work with the standard library or ICU. Both sides of a stream or text pair handle the same
// payload and report the same byte count, so their rates compare directly. The text cases share
// two inputs built on first use, the UTF-8 one converted from the UTF-16 one, so building them
// stays outside the timed loops.
constexpr int kWrites = 1000000;

// Keeps blocks of a few MiB on the heap instead of fresh mappings, so both
// sides of a comparison measure their own work rather than the page faults of
// whichever happened to run first (glibc adapts its mapping threshold as
// blocks are freed).
void StableHeap() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  // Free memory at the top of the heap goes back to the system only beyond 256 MiB, so the next
  // iteration can reuse it without new page faults.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

// Creating, growing and freeing the stream all fall inside the timed loop, as the vector's whole
// lifetime does in the peer.
void BM_WriteLongWord_Ours(benchmark::State& State) {
  StableHeap();
  for (auto _ : State) {
    TMemoryStream* S = New<TMemoryStream>();
    for (int i = 0; i < kWrites; ++i) S->WriteLongWord(uint32_t(i));
    benchmark::DoNotOptimize(S->Memory().data());
    Free(S);
  }
  // Four bytes a write, so one iteration counts 4,000,000 bytes.
  State.SetBytesProcessed(State.iterations() * kWrites * 4);
}
BENCHMARK(BM_WriteLongWord_Ours)->Unit(benchmark::kMillisecond);

void BM_WriteLongWord_Vector(benchmark::State& State) {
  StableHeap();
  for (auto _ : State) {
    std::vector<uint8_t> V;
    for (int i = 0; i < kWrites; ++i) {
      uint32_t X = uint32_t(i);
      uint8_t B[4];
      std::memcpy(B, &X, 4);
      // No reserve beforehand: the vector's regrowth and copying are part of what is measured.
      V.insert(V.end(), B, B + 4);
    }
    benchmark::DoNotOptimize(V.data());
  }
  State.SetBytesProcessed(State.iterations() * kWrites * 4);
}
BENCHMARK(BM_WriteLongWord_Vector)->Unit(benchmark::kMillisecond);

void BM_WriteDouble_Ours(benchmark::State& State) {
  StableHeap();
  for (auto _ : State) {
    TMemoryStream* S = New<TMemoryStream>();
    for (int i = 0; i < kWrites; ++i) S->WriteDouble(i * 0.5);
    benchmark::DoNotOptimize(S->Memory().data());
    Free(S);
  }
  State.SetBytesProcessed(State.iterations() * kWrites * 8);
}
BENCHMARK(BM_WriteDouble_Ours)->Unit(benchmark::kMillisecond);

void BM_WriteDouble_Vector(benchmark::State& State) {
  StableHeap();
  for (auto _ : State) {
    std::vector<uint8_t> V;
    for (int i = 0; i < kWrites; ++i) {
      double X = i * 0.5;
      uint8_t B[8];
      std::memcpy(B, &X, 8);
      V.insert(V.end(), B, B + 8);
    }
    benchmark::DoNotOptimize(V.data());
  }
  State.SetBytesProcessed(State.iterations() * kWrites * 8);
}
BENCHMARK(BM_WriteDouble_Vector)->Unit(benchmark::kMillisecond);

// The log's time stamp: "DD.MM.YYYY hh:mm:ss.zzz".
void BM_LogStamp_Ours(benchmark::State& State) {
  TDateTime T{{2024, 3, 2, 5}, {9, 5, 3, 7}};
  for (auto _ : State) {
    UnicodeString S = FormatDate(T.Date, u"DD.MM.YYYY");
    S.push_back(u' ');
    S += FormatTime(T.Time, TimeFormatAll);
    benchmark::DoNotOptimize(S.data());
    // Steps 7, 8, ... 999, 0 without carrying into the seconds, so no two successive iterations
    // format the same time.
    T.Time.Millisecond = uint16_t((T.Time.Millisecond + 1) % 1000);
  }
}
BENCHMARK(BM_LogStamp_Ours);

void BM_LogStamp_Strftime(benchmark::State& State) {
  std::tm Tm{};
  // std::tm counts years from 1900 and months from 0, so these fields mean 5 March 2024. The
  // format has no milliseconds, so this stamp ends at the seconds.
  Tm.tm_year = 2024 - 1900;
  Tm.tm_mon = 2;
  Tm.tm_mday = 5;
  Tm.tm_hour = 9;
  Tm.tm_min = 5;
  Tm.tm_sec = 3;
  for (auto _ : State) {
    char Buf[64];
    size_t N = std::strftime(Buf, sizeof Buf, "%d.%m.%Y %H:%M:%S", &Tm);
    benchmark::DoNotOptimize(Buf);
    benchmark::DoNotOptimize(N);
    Tm.tm_sec = (Tm.tm_sec + 1) % 60;
  }
}
BENCHMARK(BM_LogStamp_Strftime);


// ---- text loading ----

// 16 MiB of mixed-script text: ASCII, Latin, Cyrillic, CJK and a character above U+FFFF.
const UnicodeString& MixedUnits() {
  static const UnicodeString Units = [] {
    const UnicodeString Piece = u"key = value; \u00E9t\u00E9 \u041C\u0430\u0439 \u6F22\u5B57 \U0001F600\r\n";
    // A piece is 28 units (the last character takes two), or 56 bytes. The loop stops at the first
    // whole piece reaching 16 MiB: 299,594 pieces, 8,388,632 units.
    UnicodeString U;
    while (U.size() * 2 < (16u << 20)) U += Piece;
    return U;
  }();
  return Units;
}

// The same text as standard UTF-8 (a character above U+FFFF as 4 bytes).
const std::string& MixedUTF8() {
  static const std::string Bytes = [] {
    const UnicodeString& U = MixedUnits();
    // Three bytes a unit is the upper bound: a single unit needs at most 3, and a surrogate pair
    // needs 4 for its two units. The resize below cuts the unused tail.
    std::string Out(U.size() * 3, '\0');
    int32_t Len = 0;
    UErrorCode Err = U_ZERO_ERROR;
    u_strToUTF8(Out.data(), int32_t(Out.size()), &Len, U.data(), int32_t(U.size()), &Err);
    Out.resize(size_t(Len));
    return Out;
  }();
  return Bytes;
}

void BM_LoadTextUTF16_Ours(benchmark::State& State) {
  StableHeap();
  const UnicodeString& U = MixedUnits();
  // FF FE is the little-endian UTF-16 byte order mark. The units follow as they lie in memory,
  // which matches the mark on a little-endian machine.
  std::string Raw("\xFF\xFE");
  Raw.append(reinterpret_cast<const char*>(U.data()), U.size() * 2);
  TStringStream* S = New<TStringStream>(Raw);
  for (auto _ : State) {
    // One stream serves all iterations, so it must be rewound before each load.
    S->SetPosition(0);
    TByteDynArray Bytes;
    if (LoadTextBytes(Bytes, S, 0) != rtr_UTF16Pref) State.SkipWithError("not loaded");
    benchmark::DoNotOptimize(Bytes.Data());
  }
  Free(S);
  // Counts the text without the two mark bytes, the same figure as the ICU peer.
  State.SetBytesProcessed(State.iterations() * int64_t(U.size() * 2));
}
BENCHMARK(BM_LoadTextUTF16_Ours)->Unit(benchmark::kMillisecond);

void BM_LoadTextUTF16_ICU(benchmark::State& State) {
  StableHeap();
  const UnicodeString& U = MixedUnits();
  for (auto _ : State) {
    // Left uninitialised, so the timing includes no zero fill.
    auto Out = std::make_unique_for_overwrite<char[]>(U.size() * 3);
    int32_t Len = 0;
    UErrorCode Err = U_ZERO_ERROR;
    u_strToUTF8(Out.get(), int32_t(U.size() * 3), &Len, U.data(), int32_t(U.size()), &Err);
    benchmark::DoNotOptimize(Out.get());
  }
  State.SetBytesProcessed(State.iterations() * int64_t(U.size() * 2));
}
BENCHMARK(BM_LoadTextUTF16_ICU)->Unit(benchmark::kMillisecond);

void BM_LoadTextUTF8_Ours(benchmark::State& State) {
  StableHeap();
  const std::string& B = MixedUTF8();
  TStringStream* S = New<TStringStream>(B);
  for (auto _ : State) {
    S->SetPosition(0);
    TByteDynArray Bytes;
    if (LoadTextBytes(Bytes, S, 0) != rtr_DefaultCodePage) State.SkipWithError("not loaded");
    benchmark::DoNotOptimize(Bytes.Data());
  }
  Free(S);
  State.SetBytesProcessed(State.iterations() * int64_t(B.size()));
}
BENCHMARK(BM_LoadTextUTF8_Ours)->Unit(benchmark::kMillisecond);

void BM_LoadTextUTF8_ICU(benchmark::State& State) {
  StableHeap();
  const std::string& B = MixedUTF8();
  for (auto _ : State) {
    // One unit per input byte is enough: even a 4-byte character becomes only two units.
    auto Units = std::make_unique_for_overwrite<UChar[]>(B.size());
    int32_t N = 0;
    UErrorCode Err = U_ZERO_ERROR;
    u_strFromUTF8(Units.get(), int32_t(B.size()), &N, B.data(), int32_t(B.size()), &Err);
    auto Out = std::make_unique_for_overwrite<char[]>(size_t(N) * 3);
    int32_t Len = 0;
    // Err is carried over from the first conversion; ICU returns at once when it already holds a
    // failure.
    u_strToUTF8(Out.get(), N * 3, &Len, Units.get(), N, &Err);
    benchmark::DoNotOptimize(Out.get());
  }
  State.SetBytesProcessed(State.iterations() * int64_t(B.size()));
}
BENCHMARK(BM_LoadTextUTF8_ICU)->Unit(benchmark::kMillisecond);

}  // namespace
