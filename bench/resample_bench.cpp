// ResampleBilinear32 and HalveBitmap32 beside pixman's bilinear scaling
// (PIXMAN_OP_SRC) on the same random 4000 x 3000 32-bit photo-sized image:
// down to 1000 x 750 and 2000 x 1500, and halving to 2000 x 1500 beside pixman
// at one half.
//
// Each case runs twice: into an output made once and reused (the algorithm's
// cost), and into a fresh output per call ("Fresh": the page faults of a new
// multi-megabyte buffer come on top, for both sides alike). Run pinned and
// interleaved for figures to quote, e.g.
//   taskset -c 3 bench_resample --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "imaging/SysBilinearUtils.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/kxPixelFormat.h"

namespace {

// Times the shrinking of one shared random image by the imaging library and by pixman, in pairs of
// registered functions. The source is built once and every run starts from it, so both sides scale
// the same pixels. Each registered function settles the output size and the Fresh flag, then hands
// over to a driver that prepares the source and the kept output before its timed loop. The drivers
// report destination pixels as items, so rates can be compared across sizes.
constexpr int32_t SrcW = 4000, SrcH = 3000;

struct TImageBuf {
  TBitmapParams P;
  std::vector<uint8_t> Pixels;
  TImageBuf(int32_t W, int32_t H) { AllocBitmapParams(P, W, H, 32, Pixels); }
};

// The image is built on the first call and never deleted, so pointers into its pixels stay valid
// for the whole process. The fixed seed gives the same pixels on every run. Callers fetch it
// before their timed loops, which keeps the fill out of the figures.
const TImageBuf& Source() {
  static TImageBuf* S = [] {
    auto* B = new TImageBuf(SrcW, SrcH);
    std::mt19937 Rng(4000);
    for (size_t I = 0; I < B->Pixels.size(); I += 4) {
      const uint32_t V = Rng();
      std::memcpy(&B->Pixels[I], &V, 4);
    }
    return B;
  }();
  return *S;
}

// The destination size of a case: Arg is the destination width.
inline int32_t HeightFor(int32_t W) { return int32_t(int64_t(W) * SrcH / SrcW); }

void OursBilinear(benchmark::State& State, bool Fresh) {
  const int32_t W = int32_t(State.range(0)), H = HeightFor(W);
  const TImageBuf& S = Source();
  TImageBuf Kept(W, H);
  for (auto _ : State) {
    if (Fresh) {
      // Built and destroyed inside the timed loop, so allocation and release count as well.
      TImageBuf Dst(W, H);
      ResampleBilinear32(Dst.P, S.P);
      benchmark::DoNotOptimize(Dst.Pixels.data());
    } else {
      ResampleBilinear32(Kept.P, S.P);
    }
    benchmark::ClobberMemory();
  }
  State.SetItemsProcessed(State.iterations() * int64_t(W) * H);
}

pixman_image_t* PixmanSource() {
  const TImageBuf& S = Source();
  // pixman borrows these bits and does not copy them. The const_cast is there because the call
  // takes a writable pointer; the image serves only as a composite source. The caller must unref
  // the result.
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, SrcW, SrcH,
                                  reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(S.Pixels.data())), SrcW * 4);
}

void PixmanScale(benchmark::State& State, int32_t W, int32_t H, bool Fresh) {
  pixman_image_t* Src = PixmanSource();
  pixman_transform_t T;
  // The transform maps destination to source, so the factor is source over destination: width 1000
  // gives 4.0, which is 0x40000 in 16.16 fixed point. At 2.0 the first destination centre, 0.5,
  // lands on 1.0, midway between source pixels 0 and 1, so the four bilinear weights are equal.
  pixman_transform_init_scale(&T, pixman_double_to_fixed(double(SrcW) / W), pixman_double_to_fixed(double(SrcH) / H));
  pixman_image_set_transform(Src, &T);
  pixman_image_set_filter(Src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  // Samples beyond an edge take the nearest edge pixel; without a repeat mode they would blend in
  // transparent black.
  pixman_image_set_repeat(Src, PIXMAN_REPEAT_PAD);
  TImageBuf Kept(W, H);
  pixman_image_t* KeptImage =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, reinterpret_cast<uint32_t*>(Kept.Pixels.data()), W * 4);
  for (auto _ : State) {
    if (Fresh) {
      TImageBuf Dst(W, H);
      pixman_image_t* D =
          pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, reinterpret_cast<uint32_t*>(Dst.Pixels.data()), W * 4);
      pixman_image_composite32(PIXMAN_OP_SRC, Src, nullptr, D, 0, 0, 0, 0, 0, 0, W, H);
      // D borrows Dst's pixels, so it is released before Dst goes out of scope.
      pixman_image_unref(D);
      benchmark::DoNotOptimize(Dst.Pixels.data());
    } else {
      pixman_image_composite32(PIXMAN_OP_SRC, Src, nullptr, KeptImage, 0, 0, 0, 0, 0, 0, W, H);
    }
    benchmark::ClobberMemory();
  }
  pixman_image_unref(KeptImage);
  pixman_image_unref(Src);
  State.SetItemsProcessed(State.iterations() * int64_t(W) * H);
}

void BM_ResampleBilinear32_Ours(benchmark::State& State) { OursBilinear(State, false); }
void BM_ResampleBilinear32_Pixman(benchmark::State& State) {
  const int32_t W = int32_t(State.range(0));
  PixmanScale(State, W, HeightFor(W), false);
}
void BM_ResampleBilinear32Fresh_Ours(benchmark::State& State) { OursBilinear(State, true); }
void BM_ResampleBilinear32Fresh_Pixman(benchmark::State& State) {
  const int32_t W = int32_t(State.range(0));
  PixmanScale(State, W, HeightFor(W), true);
}

void OursHalve(benchmark::State& State, bool Fresh) {
  const TImageBuf& S = Source();
  TSysBitmap* Src = New<TSysBitmap>(TSize{SrcW, SrcH}, pfA8R8G8B8, S.P.ScanLines, SrcW * 4);
  TSysBitmap* Kept = NewSysDirectWrapper(SrcW / 2, SrcH / 2, pfA8R8G8B8);
  for (auto _ : State) {
    if (Fresh) {
      TSysBitmap* Dst = NewSysDirectWrapper(SrcW / 2, SrcH / 2, pfA8R8G8B8);
      HalveBitmap32(Src, Dst);
      Free(Dst);
    } else {
      HalveBitmap32(Src, Kept);
    }
    benchmark::ClobberMemory();
  }
  Free(Src);
  Free(Kept);
  State.SetItemsProcessed(State.iterations() * int64_t(SrcW / 2) * (SrcH / 2));
}

void BM_HalveBitmap32_Ours(benchmark::State& State) { OursHalve(State, false); }
void BM_HalveBitmap32_Pixman(benchmark::State& State) { PixmanScale(State, SrcW / 2, SrcH / 2, false); }
void BM_HalveBitmap32Fresh_Ours(benchmark::State& State) { OursHalve(State, true); }
void BM_HalveBitmap32Fresh_Pixman(benchmark::State& State) { PixmanScale(State, SrcW / 2, SrcH / 2, true); }

}  // namespace

// Arg is the destination width, so 1000 and 2000 shrink by 4 and by 2. The halving cases take
// none, as their size follows from the source.
BENCHMARK(BM_ResampleBilinear32_Ours)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleBilinear32_Pixman)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleBilinear32Fresh_Ours)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleBilinear32Fresh_Pixman)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalveBitmap32_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalveBitmap32_Pixman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalveBitmap32Fresh_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalveBitmap32Fresh_Pixman)->Unit(benchmark::kMillisecond);
