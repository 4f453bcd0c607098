// JPEG decoding of a 1920 x 1080 quality-90 picture (baseline and
// progressive, made here by the library's compressor): JpegImageLoader on a
// memory stream plus the level-0 (scale 1) or level-3 (scale 1/8) bitmap,
// beside libjpeg-turbo used directly (jpeg_mem_src, the same scale, the fast
// integer DCT, B, G, R rows into a new buffer).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "imaging/SysJpegLoader.h"
#include "tests/imaging/JpegTestSupport.h"

namespace {

constexpr int W = 1920, H = 1080;

// A photo-like picture: smooth colour fields, edges and some grain.
std::vector<uint8_t> Encode(bool Progressive) {
  kxtest::JpegParams Pic;
  Pic.Width = W;
  Pic.Height = H;
  Pic.Kind = Progressive ? kxtest::JpegKind::Progressive : kxtest::JpegKind::Baseline;
  Pic.Quality = 90;
  // Pixels are asked for row by row, left to right, so the grain is the same on every run.
  uint32_t Seed = 12345;
  Pic.Pixel = [&Seed](int X, int Y, uint8_t Bgr[3]) {
    Seed = Seed * 1664525u + 1013904223u;
    const int Grain = int(Seed >> 28) - 8;
    const double F = std::sin(X * 0.01) * std::cos(Y * 0.013);
    const bool Edge = ((X / 120) + (Y / 90)) % 2 == 0;
    Bgr[2] = uint8_t(std::clamp(int(128 + 100 * F) + Grain + (Edge ? 20 : 0), 0, 255));
    Bgr[1] = uint8_t(std::clamp(int(X * 255 / W) + Grain, 0, 255));
    Bgr[0] = uint8_t(std::clamp(int(Y * 255 / H) - Grain + (Edge ? 0 : 30), 0, 255));
  };
  return kxtest::MakeJpeg(Pic);
}

const std::vector<uint8_t>& File(bool Progressive) {
  static const std::vector<uint8_t> Baseline = Encode(false);
  static const std::vector<uint8_t> Multi = Encode(true);
  return Progressive ? Multi : Baseline;
}

// Arguments: progressive (0/1), level (0 or 3).
void BM_Jpeg_Ours(benchmark::State& State) {
  const bool Progressive = State.range(0) != 0;
  const int32_t Level = int32_t(State.range(1));
  TMemoryStream* S = New<TMemoryStream>();
  S->SetBuffer(File(Progressive));
  for (auto _ : State) {
    S->SetPosition(0);
    TBitmapStore* Store = JpegImageLoader(S, u"bench.jpg", false, TLoadFilter());
    TBitmap* B = Store ? Store->GetLevelBitmap(Level, nullptr, nullptr) : nullptr;
    if (!B) State.SkipWithError("no bitmap");
    benchmark::DoNotOptimize(B);
    Free(Store);
  }
  Free(S);
}

void BM_Jpeg_LibjpegTurbo(benchmark::State& State) {
  const bool Progressive = State.range(0) != 0;
  const int Level = int(State.range(1));
  const std::vector<uint8_t>& F = File(Progressive);
  for (auto _ : State) {
    jpeg_decompress_struct D{};
    jpeg_error_mgr Err{};
    D.err = jpeg_std_error(&Err);
    jpeg_create_decompress(&D);
    jpeg_mem_src(&D, F.data(), (unsigned long)F.size());
    jpeg_read_header(&D, TRUE);
    D.scale_num = 1;
    D.scale_denom = 1u << Level;
    D.dct_method = JDCT_IFAST;
    D.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&D);
    const size_t Stride = size_t(D.output_width) * 3;
    std::unique_ptr<uint8_t[]> Pixels(new uint8_t[Stride * D.output_height]);
    while (D.output_scanline < D.output_height) {
      JSAMPROW Row = Pixels.get() + Stride * D.output_scanline;
      jpeg_read_scanlines(&D, &Row, 1);
    }
    jpeg_finish_decompress(&D);
    jpeg_destroy_decompress(&D);
    benchmark::DoNotOptimize(Pixels.get());
  }
}

void Args(benchmark::internal::Benchmark* B) {
  B->ArgNames({"progressive", "level"});
  for (int P : {0, 1})
    for (int L : {0, 3}) B->Args({P, L});
  B->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Jpeg_Ours)->Apply(Args);
BENCHMARK(BM_Jpeg_LibjpegTurbo)->Apply(Args);

}  // namespace
