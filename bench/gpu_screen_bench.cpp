// The GPU screen (T3DScreen on a window's view, headless) beside pixman
// doing the same composites: one frame of 50 coloured quads (straight colour,
// alpha 200/255, blended over) and 200 cached premultiplied 64 x 64 textured
// quads at 1:1 through the screen's batches (the fills and 1:1 images of
// bench/FrameScene.h), presented onto white, at 900 x 600; the heap allocations of a frame after the first are reported as
// the counter allocs_per_frame. And the CPU mip chain of a 2048 x 2048
// texture (exact halvings, sum of four shr 2) beside pixman halving the image
// per level (bilinear, scale 0.5).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "app/macos/CocoaFormManager.h"
#include "bench/AllocationCounter.h"
#include "bench/FrameScene.h"
#include "core/kxLists.h"
#include "drawing/Dev3DApp2.h"
#include "drawing/metal/ShaderTexts.h"
#include "drawing/metal/metalWrapper2.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxPixelFormat.h"


namespace {

using framebench::Scene, framebench::Side;
constexpr int W = 900, H = 600;

// A cached image: its texels are copied in at each upload.
class TImageTexture : public TCustomTexture {
  KX_CLASS(TImageTexture, TCustomTexture)
 public:
  void Fill(TBitmap* Bitmap) override {
    auto* B = static_cast<TSysBitmap*>(Bitmap);
    for (int Y = 0; Y < Side; ++Y) std::memcpy(B->ScanLine(Y), &(*Texels)[size_t(Y) * Side * 4], Side * 4);
  }
  const std::vector<uint8_t>* Texels = nullptr;
};

void BM_GpuScreenFrame_Ours(benchmark::State& State) {
  const Scene S = framebench::MakeScene(W, H);
  ShaderTexts::RegisterRendererTexts();
  ShaderTexts::RegisterOperatorTexts();
  TViewWrapper* Wrapper = NewViewWrapper({}, {}, {}, {}, true);
  Wrapper->View->Native().SetFrame(platform::CGRectMake(0, 0, W / Wrapper->ScaleX, H / Wrapper->ScaleY));
  TDrawDevice* Device = New<TDrawDevice>(int64_t(Wrapper->Index));
  Device->SetViewport({0, 0, W, H}, {0, 0}, false);
  T3DScreen* Screen = New<T3DScreen>();
  Screen->SetDrawDevice(Device);
  std::vector<TImageTexture*> Tex;
  for (const auto& T : S.Texels) {
    auto* X = New<TImageTexture>(Screen);
    X->Texels = &T;
    X->SetSize(Side, Side);
    X->Premultiplied = true;
    Tex.push_back(X);
  }
  auto Colour = [](const Scene::Rect& R) {
    return TColor(R.Colour[3]) << 24 | TColor(R.Colour[2]) << 16 | TColor(R.Colour[1]) << 8 | R.Colour[0];
  };
  auto DrawFrame = [&] {
    Screen->BeginScene();
    Screen->ClearRect(0xFF303030u, {0, 0, W, H});
    for (const auto& F : S.FillRects) {
      const TColor C = Colour(F);
      const float L = float(F.X), T = float(F.Y), R = float(F.X + F.W), B = float(F.Y + F.H);
      Screen->FillQuad(C, C, C, C, {L, T, 0}, {R, T, 0}, {L, B, 0}, {R, B, 0});
    }
    for (const auto& Q : S.Quad1)
      Screen->DrawTexture(Tex[size_t(Q.Image)], {0, 0, float(Side), float(Side)}, {float(Q.X), float(Q.Y), 0}, {0, 0},
                          {1, 0, 0}, {0, 1, 0});
    Screen->EndScene(true);
  };
  // The first frame makes the device textures, shaders, back buffer and
  // drawable, as pixman's images are made before its loop.
  // Frames go back to back: the pacing's waits are not the drawing's cost.
  THookGuard<TPresentSleepFunc> NoSleep(PresentSleep, [](uint32_t) { return int32_t(0); });
  DrawFrame();
  const uint64_t Before = benchalloc::Allocations.load();
  uint64_t Frames = 0;
  for (auto _ : State) {
    DrawFrame();
    ++Frames;
  }
  State.counters["allocs_per_frame"] = double(benchalloc::Allocations.load() - Before) / double(Frames ? Frames : 1);
  if (benchpairs::NeedsOutput("GpuScreenFrame", "Ours")) {
    const auto& Shown = static_cast<TMetalRenderer*>(Screen->Renderer)->GetContext()->Sink->ReadFrame();
    if (Shown.size() == size_t(W) * H * 4)
      benchpairs::RecordPixels(State, "GpuScreenFrame", "Ours", Shown.data(), W * 4, W, H, framebench::FrameTolerance);
    else
      State.SkipWithError("no frame of the view's size");
  }
  for (auto* T : Tex) Free(T);
  Free(Screen);
  Free(Device);
  Free(ViewWrapperList->Extract(ViewWrapperList->GetCount() - 1));
  Free(Wrapper);
  FreeEngine();
}

void BM_GpuScreenFrame_Pixman(benchmark::State& State) { framebench::PixmanWindowFrames(State, W, H, "GpuScreenFrame", framebench::FrameTolerance);
}

constexpr int MipSide = 2048;
// Both halvings give the same bytes: the mean of four, rounded the same way.
constexpr int MipTolerance = 0;

std::vector<uint32_t> MipSource() {
  std::vector<uint32_t> P(size_t(MipSide) * MipSide);
  std::mt19937 Rng(7);
  for (uint32_t& X : P) X = Rng();
  return P;
}

void BM_MipChain_Ours(benchmark::State& State) {
  std::vector<TSysBitmap*> Levels;
  for (int S = MipSide; S >= 1; S /= 2) Levels.push_back(NewSysBitmap(S, S, pfA8R8G8B8));
  const std::vector<uint32_t> Src = MipSource();
  for (int Y = 0; Y < MipSide; ++Y) std::memcpy(Levels[0]->ScanLine(Y), &Src[size_t(Y) * MipSide], MipSide * 4);
  for (auto _ : State) {
    for (size_t I = 1; I < Levels.size(); ++I) MakeMipLevel(Levels[I], Levels[I - 1]);
    benchmark::DoNotOptimize(Levels.back()->ScanLine(0));
    benchmark::ClobberMemory();
  }
  if (benchpairs::NeedsOutput("MipChain", "Ours")) {
    std::string Out;
    for (size_t I = 1; I < Levels.size(); ++I)
      for (int Y = 0; Y < Levels[I]->GetHeight(); ++Y)
        Out.append(reinterpret_cast<const char*>(Levels[I]->ScanLine(Y)), size_t(Levels[I]->GetWidth()) * 4);
    benchpairs::RecordOutput(State, "MipChain", "Ours", Out, MipTolerance);
  }
  for (auto* L : Levels) Free(L);
}

void BM_MipChain_Pixman(benchmark::State& State) {
  std::vector<uint32_t> Src = MipSource();
  std::vector<std::vector<uint32_t>> Bits;
  std::vector<pixman_image_t*> Levels;
  Levels.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, MipSide, MipSide, Src.data(), MipSide * 4));
  for (int S = MipSide / 2; S >= 1; S /= 2) {
    Bits.emplace_back(size_t(S) * S);
    Levels.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, S, S, Bits.back().data(), S * 4));
  }
  for (auto _ : State) {
    framebench::PixmanHalveLevels(Levels, MipSide);
    benchmark::DoNotOptimize(Bits.back().data());
    benchmark::ClobberMemory();
  }
  if (benchpairs::NeedsOutput("MipChain", "Pixman")) {
    std::string Out;
    for (const auto& B : Bits) Out.append(reinterpret_cast<const char*>(B.data()), B.size() * 4);
    benchpairs::RecordOutput(State, "MipChain", "Pixman", Out, MipTolerance);
  }
  for (auto* L : Levels) pixman_image_unref(L);
}

}  // namespace

BENCHMARK(BM_GpuScreenFrame_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GpuScreenFrame_Pixman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MipChain_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MipChain_Pixman)->Unit(benchmark::kMillisecond);
