// Streams, text loading and date text beside their standard-library and ICU peers.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "core/kxDateTimeUtils.h"
#include "services/kxStream.h"

namespace {

constexpr int kWrites = 1000000;

// Keeps blocks of a few MiB on the heap instead of fresh mappings, so both
// sides of a comparison measure their own work rather than the page faults of
// whichever happened to run first (glibc adapts its mapping threshold as
// blocks are freed).
void StableHeap() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

void BM_WriteLongWord_Ours(benchmark::State& State) {
  StableHeap();
  for (auto _ : State) {
    TMemoryStream* S = New<TMemoryStream>();
    for (int i = 0; i < kWrites; ++i) S->WriteLongWord(uint32_t(i));
    benchmark::DoNotOptimize(S->Memory().data());
    Free(S);
  }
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
    T.Time.Millisecond = uint16_t((T.Time.Millisecond + 1) % 1000);
  }
}
BENCHMARK(BM_LogStamp_Ours);

void BM_LogStamp_Strftime(benchmark::State& State) {
  std::tm Tm{};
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

}  // namespace
