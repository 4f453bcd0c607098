// Imaging on a 1920 x 1080 frame, ours beside the Debian libraries' routines:
// premultiplying (libyuv ARGBAttenuate), 24-bit to 32-bit (libyuv
// RGB24ToARGB), same-format copies (pixman_blt) and solid fills (pixman_fill).

#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <pixman.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/FastDIB.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysPixelFormat.h"

namespace {

constexpr int W = 1920, H = 1080;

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
}
BENCHMARK(BM_Fill_pixman);

}  // namespace
