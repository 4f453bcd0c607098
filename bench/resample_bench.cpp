// ResampleBilinear32 and HalveBitmap32 beside pixman's bilinear scaling
// (PIXMAN_OP_SRC) on the same random 2048 x 2048 32-bit image: down to 1400²,
// up to 3072², and halving to 1024².
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "imaging/SysBilinearUtils.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/kxPixelFormat.h"

namespace {

constexpr int32_t SrcSide = 2048;

struct TImageBuf {
  TBitmapParams P;
  std::vector<uint8_t> Pixels;
  TImageBuf(int32_t W, int32_t H) { AllocBitmapParams(P, W, H, 32, Pixels); }
};

const TImageBuf& Source() {
  static TImageBuf* S = [] {
    auto* B = new TImageBuf(SrcSide, SrcSide);
    std::mt19937 Rng(2048);
    for (size_t I = 0; I < B->Pixels.size(); I += 4) {
      const uint32_t V = Rng();
      std::memcpy(&B->Pixels[I], &V, 4);
    }
    return B;
  }();
  return *S;
}

void BM_ResampleBilinear32_Ours(benchmark::State& State) {
  const int32_t Side = int32_t(State.range(0));
  TImageBuf Dst(Side, Side);
  const TImageBuf& S = Source();
  for (auto _ : State) {
    ResampleBilinear32(Dst.P, S.P);
    benchmark::ClobberMemory();
  }
  State.SetItemsProcessed(State.iterations() * int64_t(Side) * Side);
}

void PixmanScale(benchmark::State& State, int32_t Side) {
  const TImageBuf& S = Source();
  TImageBuf Dst(Side, Side);
  pixman_image_t* Src = pixman_image_create_bits(PIXMAN_a8r8g8b8, SrcSide, SrcSide,
                                                 reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(S.Pixels.data())),
                                                 SrcSide * 4);
  pixman_image_t* D = pixman_image_create_bits(PIXMAN_a8r8g8b8, Side, Side,
                                               reinterpret_cast<uint32_t*>(Dst.Pixels.data()), Side * 4);
  pixman_transform_t T;
  pixman_transform_init_scale(&T, pixman_double_to_fixed(double(SrcSide) / Side),
                              pixman_double_to_fixed(double(SrcSide) / Side));
  pixman_image_set_transform(Src, &T);
  pixman_image_set_filter(Src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(Src, PIXMAN_REPEAT_PAD);
  for (auto _ : State) {
    pixman_image_composite32(PIXMAN_OP_SRC, Src, nullptr, D, 0, 0, 0, 0, 0, 0, Side, Side);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(D);
  pixman_image_unref(Src);
  State.SetItemsProcessed(State.iterations() * int64_t(Side) * Side);
}

void BM_ResampleBilinear32_Pixman(benchmark::State& State) { PixmanScale(State, int32_t(State.range(0))); }

}  // namespace

BENCHMARK(BM_ResampleBilinear32_Ours)->Arg(1400)->Arg(3072)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleBilinear32_Pixman)->Arg(1400)->Arg(3072)->Unit(benchmark::kMillisecond);

namespace {

void BM_HalveBitmap32_Ours(benchmark::State& State) {
  const TImageBuf& S = Source();
  TSysBitmap* Src = New<TSysBitmap>(TSize{SrcSide, SrcSide}, pfA8R8G8B8, S.P.ScanLines, SrcSide * 4);
  TSysBitmap* Dst = NewSysDirectWrapper(SrcSide / 2, SrcSide / 2, pfA8R8G8B8);
  for (auto _ : State) {
    HalveBitmap32(Src, Dst);
    benchmark::ClobberMemory();
  }
  Free(Src);
  Free(Dst);
  State.SetItemsProcessed(State.iterations() * int64_t(SrcSide / 2) * (SrcSide / 2));
}

void BM_HalveBitmap32_Pixman(benchmark::State& State) { PixmanScale(State, SrcSide / 2); }

}  // namespace

BENCHMARK(BM_HalveBitmap32_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalveBitmap32_Pixman)->Unit(benchmark::kMillisecond);
