// The device drawer's image path beside pixman. First draw: a 2048 x 2048
// image reaches a fresh texture manager (a new drawer's): cut into bordered
// tiles, filled from the image's premultiplied level 0, mipmapped on the CPU,
// uploaded and drawn once, shrunk into a 256 x 256 window (headless); beside
// pixman copying the image and halving it per level (bilinear, scale 0.5).
// The output check holds our shown frame to pixman's level 3 (the same
// 256 x 256 picture).
//
// Steady frames: a 900 x 600 drawing form (headless window) repaints itself
// whole through RenderForm: an opaque clear, the 50 fills (straight colour,
// alpha 200/255, blended over) and the 200 cached premultiplied 64 x 64
// images at 1:1 of bench/FrameScene.h, through its device surface and the GPU
// drawer's tiles, presented; beside pixman compositing the same onto an
// a8r8g8b8 image and that onto the shown white one. The heap allocations of a
// frame after the first are the counter allocs_per_frame. And, absolute (no
// peer), the redraw every self-drawn window pays: a whole 900 x 600 form
// repainted with one opaque fill and presented. Each pair's frames go to the
// output check of bench/BenchPairs.h once per run.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "app/macos/CocoaFormManager.h"
#include "bench/AllocationCounter.h"
#include "bench/FrameScene.h"
#include "core/kxLists.h"
#include "drawing/Dev3DApp2.h"
#include "drawing/Dev3DExt2.h"
#include "drawing/kxDev3DDrawer.h"
#include "drawing/kxDev3DImageUtils.h"
#include "drawing/kxDrawForm.h"
#include "drawing/metal/ShaderTexts.h"
#include "drawing/metal/metalWrapper2.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "platform/headless/HeadlessWindows.h"


namespace {

constexpr int FirstSide = 2048, FirstView = 256;

// Opaque (premultiplied = straight), smooth ramps with two seeded low bits:
// our tiles (510 texels inside a one-texel border) sample level 3 of each
// tile's own mip chain off the whole image's level-3 grid, so on noise the two
// sides' pictures would share nothing checkable; on ramps they agree within
// FirstTolerance, and every byte is still loaded, halved and drawn.
std::vector<uint32_t> FirstSource() {
  std::vector<uint32_t> P(size_t(FirstSide) * FirstSide);
  std::mt19937 Rng(11);
  for (uint32_t Y = 0; Y < uint32_t(FirstSide); ++Y)
    for (uint32_t X = 0; X < uint32_t(FirstSide); ++X) {
      const uint32_t Noise = Rng();
      const uint32_t B = (X >> 3) ^ (Noise & 3), G = (Y >> 3) ^ (Noise >> 2 & 3), R = ((X + Y) >> 4) ^ (Noise >> 4 & 3);
      P[size_t(Y) * FirstSide + X] = 0xFF000000u | R << 16 | G << 8 | B;
    }
  return P;
}
// The largest channel difference between our shown 256 x 256 frame and
// pixman's level 3.
constexpr int FirstTolerance = 2;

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
  // One first draw: cut, fill, mip, upload and draw through a new manager.
  auto FirstDraw = [&] {
    auto* Textures = New<TTextureManager6>(Screen);
    TImageTex* T = GetImageTex(Store, Textures, Image);
    T->Mipmapped = true;
    Screen->BeginScene();
    T->Draw({0, 0}, {0, 0}, {FirstView / 2.0f, FirstView / 2.0f}, -float(FirstView), {K, 0}, {0, K});
    Screen->EndScene(true);
    Tiles = T->GetTileCount();
    return std::pair{Textures, T};
  };
  // The process's first draw also makes the back buffer and the shaders and
  // maps the allocator's memory, as pixman's images are made before its loop.
  {
    auto [Textures, T] = FirstDraw();
    Free(T);
    Free(Textures);
  }
  for (auto _ : State) {
    auto [Textures, T] = FirstDraw();
    State.PauseTiming();
    Free(T);  // leaves the store
    Free(Textures);
    State.ResumeTiming();
  }
  State.counters["tiles"] = Tiles;
  if (benchpairs::NeedsOutput("FirstImageDraw", "Ours")) {
    const auto& Shown = static_cast<TMetalRenderer*>(Screen->Renderer)->GetContext()->Sink->ReadFrame();
    if (Shown.size() == size_t(FirstView) * FirstView * 4)
      benchpairs::RecordPixels(State, "FirstImageDraw", "Ours", Shown.data(), FirstView * 4, FirstView, FirstView,
                               FirstTolerance);
    else
      State.SkipWithError("no frame of the view's size");
  }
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
  for (auto _ : State) {
    pixman_image_composite32(PIXMAN_OP_SRC, Source, nullptr, Levels[0], 0, 0, 0, 0, 0, 0, FirstSide, FirstSide);
    framebench::PixmanHalveLevels(Levels, FirstSide);
    benchmark::DoNotOptimize(Bits.back().data());
    benchmark::ClobberMemory();
  }
  // Level 3 is the 256 x 256 picture our side shows.
  if (benchpairs::NeedsOutput("FirstImageDraw", "Pixman"))
    benchpairs::RecordPixels(State, "FirstImageDraw", "Pixman", Bits[3].data(), FirstView * 4, FirstView, FirstView,
                             FirstTolerance);
  for (auto* L : Levels) pixman_image_unref(L);
  pixman_image_unref(Source);
}

using framebench::Scene, framebench::Side;
constexpr int FormW = 900, FormH = 600;

// Paints the scene, or with Plain only the opaque clear.
class TSceneForm : public TDrawForm {
  KX_CLASS(TSceneForm, TDrawForm)
 public:
  void Draw(TDevDrawSurface* S) override {
    S->FillRect({0, 0, FormW, FormH}, 0xFF303030u);
    if (Plain) return;
    for (size_t I = 0; I < Frame->FillRects.size(); ++I) {
      const auto& R = Frame->FillRects[I];
      S->FillRect({R.X, R.Y, R.X + R.W, R.Y + R.H}, Colours[I]);
    }
    const TRect All{0, 0, FormW, FormH};
    for (const auto& Q : Frame->Quad1) S->DrawImage(Images[size_t(Q.Image)], All, Q.X, Q.Y);
  }
  const Scene* Frame = nullptr;
  std::vector<TColor> Colours;
  std::vector<TImage*> Images;  // not owned
  bool Plain = false;
};

// Repaints a 900 x 600 drawing form in a headless window frame after frame.
void RunFormFrames(benchmark::State& State, bool Plain) {
  const Scene S = framebench::MakeScene(FormW, FormH);
  ShaderTexts::RegisterRendererTexts();
  ShaderTexts::RegisterOperatorTexts();
  platform::HeadlessWindowing Windows;
  THookGuard<platform::Windowing*> UseWindows(platform::WindowingHook, &Windows);
  THookGuard<TPresentSleepFunc> NoSleep(PresentSleep, [](uint32_t) { return int32_t(0); });
  std::vector<TImage*> Images;
  for (const auto& T : S.Texels) {
    auto* B = New<TDirectBitmap>(Side, Side, pfA8R8G8B8Premul);
    for (int Y = 0; Y < Side; ++Y) std::memcpy(B->Pixels32[size_t(Y)].data(), &T[size_t(Y) * Side * 4], Side * 4);
    Images.push_back(ImageFromBitmapFunc(B, true, u""));
  }
  auto* F = New<TSceneForm>(true);
  F->Frame = &S;
  F->Plain = Plain;
  F->Images = Images;
  for (const auto& R : S.FillRects)
    F->Colours.push_back(TColor(R.Colour[3]) << 24 | TColor(R.Colour[2]) << 16 | TColor(R.Colour[1]) << 8 |
                         R.Colour[0]);
  F->SetClientSize({FormW, FormH});
  F->Show();  // the first frame: tiles cut, filled and uploaded, renderer made
  auto* D = F->Surface ? static_cast<TDev3DDrawer*>(F->Surface->Drawer) : nullptr;
  auto* R = D ? static_cast<TMetalRenderer*>(D->Screen->Renderer) : nullptr;
  if (!R || R->GetContext()->Sink->FrameWidth() != uint32_t(FormW)) {
    State.SkipWithError("no 900 x 600 GPU drawer");
  } else {
    const uint64_t Before = benchalloc::Allocations.load();
    uint64_t Frames = 0;
    for (auto _ : State) {
      F->Paint({0, 0, 1, 1});
      ++Frames;
    }
    State.counters["allocs_per_frame"] = double(benchalloc::Allocations.load() - Before) / double(Frames ? Frames : 1);
    const char* Case = Plain ? nullptr : "RenderForm";
    if (Case && benchpairs::NeedsOutput(Case, "Ours")) {
      const auto& Shown = R->GetContext()->Sink->ReadFrame();
      if (Shown.size() == size_t(FormW) * FormH * 4)
        benchpairs::RecordPixels(State, Case, "Ours", Shown.data(), FormW * 4, FormW, FormH, framebench::FrameTolerance);
      else
        State.SkipWithError("no frame of the form's size");
    }
  }
  Free(F);
  for (TImage* I : Images) Free(I);
  FreeEngine();
}

void BM_RenderForm_Ours(benchmark::State& State) { RunFormFrames(State, false); }

void BM_RenderForm_Pixman(benchmark::State& State) { framebench::PixmanWindowFrames(State, FormW, FormH, "RenderForm", framebench::FrameTolerance);
}

// Absolute: no peer, so no ratio line.
void BM_FullWindowRedraw(benchmark::State& State) { RunFormFrames(State, true); }

}  // namespace

BENCHMARK(BM_RenderForm_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderForm_Pixman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullWindowRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstImageDraw_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstImageDraw_Pixman)->Unit(benchmark::kMillisecond);
