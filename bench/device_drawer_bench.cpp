// The device drawer's image path beside pixman. First draw: a 2048 x 2048
// image reaches a fresh texture manager (a new drawer's): cut into bordered
// tiles, filled from the image's premultiplied level 0, mipmapped on the CPU,
// uploaded and drawn once, shrunk into a 256 x 256 window (headless); beside
// pixman copying the image and halving it per level (bilinear, scale 0.5).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "app/macos/CocoaFormManager.h"
#include "core/kxLists.h"
#include "drawing/Dev3DApp2.h"
#include "drawing/Dev3DExt2.h"
#include "drawing/kxDev3DImageUtils.h"
#include "drawing/metal/ShaderTexts.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"

namespace {

constexpr int FirstSide = 2048, FirstView = 256;

std::vector<uint32_t> FirstSource() {
  std::vector<uint32_t> P(size_t(FirstSide) * FirstSide);
  std::mt19937 Rng(11);
  for (uint32_t& X : P) X = Rng() | 0xFF000000u;  // opaque: premultiplied = straight
  return P;
}

void BM_FirstImageDraw_Ours(benchmark::State& State) {
  ShaderTexts::RegisterRendererTexts();
  ShaderTexts::RegisterOperatorTexts();
  TViewWrapper* Wrapper = NewViewWrapper({}, {}, {}, {}, true);
  Wrapper->View->Native().SetFrame(
      platform::CGRectMake(0, 0, FirstView / Wrapper->ScaleX, FirstView / Wrapper->ScaleY));
  TDrawDevice* Device = New<TDrawDevice>(int64_t(Wrapper->Index));
  Device->SetViewport({0, 0, FirstView, FirstView}, {0, 0}, false);
  T3DScreen* Screen = New<T3DScreen>();
  Screen->SetDrawDevice(Device);
  THookGuard<TPresentSleepFunc> NoSleep(PresentSleep, [](uint32_t) { return int32_t(0); });

  const std::vector<uint32_t> Src = FirstSource();
  auto* B = New<TDirectBitmap>(FirstSide, FirstSide, pfA8R8G8B8);
  for (int Y = 0; Y < FirstSide; ++Y)
    std::memcpy(B->Pixels32[size_t(Y)].data(), &Src[size_t(Y) * FirstSide], FirstSide * 4);
  TImage* Image = ImageFromBitmapFunc(B, true, u"first");
  // The premultiplied level 0 is made once per image, before any drawer.
  GetImageSysBitmap(Image, true, true, true);
  TImageTexStore* Store = GetImageTexStore(Image);
  const float K = float(FirstView) / FirstSide;
  int32_t Tiles = 0;
  for (auto _ : State) {
    auto* Textures = New<TTextureManager6>(Screen);
    TImageTex* T = GetImageTex(Store, Textures, Image);
    T->Mipmapped = true;
    Screen->BeginScene();
    T->Draw({0, 0}, {0, 0}, {FirstView / 2.0f, FirstView / 2.0f}, -float(FirstView), {K, 0}, {0, K});
    Screen->EndScene(true);
    Tiles = T->GetTileCount();
    State.PauseTiming();
    Free(T);  // leaves the store
    Free(Textures);
    State.ResumeTiming();
  }
  State.counters["tiles"] = Tiles;
  Free(Image);
  Free(Screen);
  Free(Device);
  Free(ViewWrapperList->Extract(ViewWrapperList->GetCount() - 1));
  Free(Wrapper);
  FreeEngine();
}

void BM_FirstImageDraw_Pixman(benchmark::State& State) {
  std::vector<uint32_t> Src = FirstSource();
  std::vector<std::vector<uint32_t>> Bits;
  std::vector<pixman_image_t*> Levels;
  pixman_image_t* Source = pixman_image_create_bits(PIXMAN_a8r8g8b8, FirstSide, FirstSide, Src.data(), FirstSide * 4);
  for (int S = FirstSide; S >= 1; S /= 2) {
    Bits.emplace_back(size_t(S) * S);
    Levels.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, S, S, Bits.back().data(), S * 4));
  }
  pixman_transform_t Tr;
  pixman_transform_init_scale(&Tr, pixman_double_to_fixed(2.0), pixman_double_to_fixed(2.0));
  for (auto _ : State) {
    pixman_image_composite32(PIXMAN_OP_SRC, Source, nullptr, Levels[0], 0, 0, 0, 0, 0, 0, FirstSide, FirstSide);
    for (size_t I = 1; I < Levels.size(); ++I) {
      pixman_image_set_transform(Levels[I - 1], &Tr);
      pixman_image_set_filter(Levels[I - 1], PIXMAN_FILTER_BILINEAR, nullptr, 0);
      const int S = FirstSide >> I;
      pixman_image_composite32(PIXMAN_OP_SRC, Levels[I - 1], nullptr, Levels[I], 0, 0, 0, 0, 0, 0, S, S);
      pixman_image_set_transform(Levels[I - 1], nullptr);
    }
    benchmark::DoNotOptimize(Bits.back().data());
    benchmark::ClobberMemory();
  }
  for (auto* L : Levels) pixman_image_unref(L);
  pixman_image_unref(Source);
}

}  // namespace

BENCHMARK(BM_FirstImageDraw_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstImageDraw_Pixman)->Unit(benchmark::kMillisecond);
