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

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "imaging/SysJpegLoader.h"

namespace {

constexpr int W = 1920, H = 1080;

// A photo-like picture: smooth colour fields, edges and some grain.
std::vector<uint8_t> Encode(bool Progressive) {
  jpeg_compress_struct C{};
  jpeg_error_mgr Err{};
  C.err = jpeg_std_error(&Err);
  jpeg_create_compress(&C);
  unsigned char* Out = nullptr;
  unsigned long OutSize = 0;
  jpeg_mem_dest(&C, &Out, &OutSize);
  C.image_width = W;
  C.image_height = H;
  C.input_components = 3;
  C.in_color_space = JCS_RGB;
  jpeg_set_defaults(&C);
  jpeg_set_quality(&C, 90, TRUE);
  if (Progressive) jpeg_simple_progression(&C);
  jpeg_start_compress(&C, TRUE);
  std::vector<JSAMPLE> Row(size_t(W) * 3);
  uint32_t Seed = 12345;
  while (C.next_scanline < C.image_height) {
    const int Y = int(C.next_scanline);
    for (int X = 0; X < W; ++X) {
      Seed = Seed * 1664525u + 1013904223u;
      const int Grain = int(Seed >> 28) - 8;
      const double F = std::sin(X * 0.01) * std::cos(Y * 0.013);
      const bool Edge = ((X / 120) + (Y / 90)) % 2 == 0;
      Row[size_t(X) * 3 + 0] = JSAMPLE(std::clamp(int(128 + 100 * F) + Grain + (Edge ? 20 : 0), 0, 255));
      Row[size_t(X) * 3 + 1] = JSAMPLE(std::clamp(int(X * 255 / W) + Grain, 0, 255));
      Row[size_t(X) * 3 + 2] = JSAMPLE(std::clamp(int(Y * 255 / H) - Grain + (Edge ? 0 : 30), 0, 255));
    }
    JSAMPROW R = Row.data();
    jpeg_write_scanlines(&C, &R, 1);
  }
  jpeg_finish_compress(&C);
  std::vector<uint8_t> File(Out, Out + OutSize);
  jpeg_destroy_compress(&C);
  std::free(Out);
  return File;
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
