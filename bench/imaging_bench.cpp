// Imaging on a 1920 x 1080 frame, ours beside the Debian libraries' routines:
// premultiplying (libyuv ARGBAttenuate), 24-bit to 32-bit (libyuv
// RGB24ToARGB), same-format copies (pixman_blt) and solid fills (pixman_fill).
// Both sides of a case read the same bytes and write a whole frame; each
// side's frame goes to the output check of bench/BenchPairs.h once per run.
//
// Premultiplying: ours goes row by row through the pixel converter (c * a
// shr 8, alpha 255 kept); libyuv takes the frame in one call and scales by
// (c * 257) * (a * 257) shr 24, which lands up to two steps above ours on
// bright channels (28738 of the 65536 (c, a) pairs differ, none by more).

#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <pixman.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchPairs.h"
#include "imaging/FastDIB.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysPixelFormat.h"

namespace {

constexpr int W = 1920, H = 1080;
constexpr int PremultiplyTolerance = 2;

// Hands a side's frame (Bytes bytes from P) to the output check of Case.
void CheckFrame(benchmark::State& State, const char* Case, const char* Side, const void* P, size_t Bytes,
                int Tolerance = 0) {
  if (benchpairs::NeedsOutput(Case, Side))
    benchpairs::RecordOutput(State, Case, Side, std::string(static_cast<const char*>(P), Bytes), Tolerance);
}

// The same for a W x H bitmap of ours, its rows top first.
void CheckBitmap(benchmark::State& State, const char* Case, TDibBitmap* B) {
  if (!benchpairs::NeedsOutput(Case, "Ours")) return;
  std::string Out;
  for (int Y = 0; Y < H; ++Y) Out.append(reinterpret_cast<const char*>(B->ScanLine(Y)), size_t(W) * 4);
  benchpairs::RecordOutput(State, Case, "Ours", std::move(Out));
}

std::vector<uint8_t> RandomBytes(size_t N) {
  std::vector<uint8_t> B(N);
  std::mt19937 Gen(42);
  for (uint8_t& X : B) X = uint8_t(Gen());
  return B;
}

void BM_Premultiply_Ours(benchmark::State& State) {
  const std::vector<uint8_t> Src = RandomBytes(size_t(W) * H * 4);
  std::vector<uint8_t> Dst(Src.size());
  auto* C = static_cast<TConvertOperator*>(GetPixelConverter(pfA8R8G8B8Premul, pfA8R8G8B8));
  for (auto _ : State) {
    for (int Y = 0; Y < H; ++Y) C->Convert(Dst.data() + size_t(Y) * W * 4, Src.data() + size_t(Y) * W * 4, W);
    benchmark::DoNotOptimize(Dst.data());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * W * H * 4);
  CheckFrame(State, "Premultiply", "Ours", Dst.data(), Dst.size(), PremultiplyTolerance);
}
BENCHMARK(BM_Premultiply_Ours);

void BM_Premultiply_libyuv(benchmark::State& State) {
  const std::vector<uint8_t> Src = RandomBytes(size_t(W) * H * 4);
  std::vector<uint8_t> Dst(Src.size());
  for (auto _ : State) {
    libyuv::ARGBAttenuate(Src.data(), W * 4, Dst.data(), W * 4, W, H);
    benchmark::DoNotOptimize(Dst.data());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * W * H * 4);
  CheckFrame(State, "Premultiply", "libyuv", Dst.data(), Dst.size(), PremultiplyTolerance);
}
BENCHMARK(BM_Premultiply_libyuv);

void BM_RGB24ToARGB_Ours(benchmark::State& State) {
  const std::vector<uint8_t> Src = RandomBytes(size_t(W) * H * 3);
  std::vector<uint8_t> Dst(size_t(W) * H * 4);
  auto* C = static_cast<TConvertOperator*>(GetPixelConverter(pfA8R8G8B8, pfR8G8B8));
  for (auto _ : State) {
    for (int Y = 0; Y < H; ++Y) C->Convert(Dst.data() + size_t(Y) * W * 4, Src.data() + size_t(Y) * W * 3, W);
    benchmark::DoNotOptimize(Dst.data());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * W * H * 4);
  CheckFrame(State, "RGB24ToARGB", "Ours", Dst.data(), Dst.size());
}
BENCHMARK(BM_RGB24ToARGB_Ours);

void BM_RGB24ToARGB_libyuv(benchmark::State& State) {
  const std::vector<uint8_t> Src = RandomBytes(size_t(W) * H * 3);
  std::vector<uint8_t> Dst(size_t(W) * H * 4);
  for (auto _ : State) {
    libyuv::RGB24ToARGB(Src.data(), W * 3, Dst.data(), W * 4, W, H);
    benchmark::DoNotOptimize(Dst.data());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * W * H * 4);
  CheckFrame(State, "RGB24ToARGB", "libyuv", Dst.data(), Dst.size());
}
BENCHMARK(BM_RGB24ToARGB_libyuv);

void BM_CopyRect_Ours(benchmark::State& State) {
  // Both sides one block each, as pixman's are, and both written once before
  // timing: a new DIB block is zeroed lazily, page by page on first touch,
  // where pixman's vectors are zeroed when made.
  TDibBitmap* Src = NewDibBitmap(W, H, pfA8R8G8B8);
  TDibBitmap* Dst = NewDibBitmap(W, H, pfA8R8G8B8);
  FillSysBitmapRect(Src, {0, 0, W, H}, 0x80402010);
  FillSysBitmapRect(Dst, {0, 0, W, H}, 0);
  for (auto _ : State) {
    Dst->TSysBitmap::CopyRect({0, 0, W, H}, Src, {0, 0}, 0);
    benchmark::DoNotOptimize(Dst->ScanLine(0));
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * W * H * 4);
  CheckBitmap(State, "CopyRect", Dst);
  Free(Src);
  Free(Dst);
}
BENCHMARK(BM_CopyRect_Ours);

void BM_CopyRect_pixman(benchmark::State& State) {
  std::vector<uint32_t> Src(size_t(W) * H, 0x80402010), Dst(size_t(W) * H);
  for (auto _ : State) {
    pixman_blt(Src.data(), Dst.data(), W, W, 32, 32, 0, 0, 0, 0, W, H);
    benchmark::DoNotOptimize(Dst.data());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * W * H * 4);
  CheckFrame(State, "CopyRect", "pixman", Dst.data(), Dst.size() * 4);
}
BENCHMARK(BM_CopyRect_pixman);

void BM_Fill_Ours(benchmark::State& State) {
  TDibBitmap* B = NewDibBitmap(W, H, pfA8R8G8B8);
  FillSysBitmapRect(B, {0, 0, W, H}, 0);  // its pages touched before timing, as pixman's are
  for (auto _ : State) {
    FillSysBitmapRect(B, {0, 0, W, H}, 0x80FF4020);
    benchmark::DoNotOptimize(B->ScanLine(0));
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * W * H * 4);
  CheckBitmap(State, "Fill", B);
  Free(B);
}
BENCHMARK(BM_Fill_Ours);

void BM_Fill_pixman(benchmark::State& State) {
  std::vector<uint32_t> Bits(size_t(W) * H);
  for (auto _ : State) {
    pixman_fill(Bits.data(), W, 32, 0, 0, W, H, 0x80FF4020);
    benchmark::DoNotOptimize(Bits.data());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * W * H * 4);
  CheckFrame(State, "Fill", "pixman", Bits.data(), Bits.size() * 4);
}
BENCHMARK(BM_Fill_pixman);

}  // namespace
