#pragma once
// The 2D frame the renderer benchmarks draw, and pixman drawing it as the
// peer: a clear, 50 solid fills (straight colour, alpha 200/255, blended
// over), 200 premultiplied 64 x 64 images at 1:1 and 20 at 1.5x with
// bilinear filtering (premultiplied OVER). The images are icon-like: a
// soft-edged disc with a coloured body, so most texels are transparent or
// opaque and the rim is partial, as in the glyphs and style images the
// renderer draws. Positions are seeded, the same for every side. Each
// benchmark hands both sides' frames to the output check of bench/BenchPairs.h
// once per run.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchPairs.h"

namespace framebench {

constexpr int Side = 64, Images = 8, Fills = 50, Quads = 200, Scaled = 20;
constexpr float ScaledFactor = 1.5f;

// The largest difference of a channel between two sides' frames that still
// counts as the same picture: blends round by a step, and at the rims of the
// scaled images the two bilinear filters (ours in float, pixman's in 7-bit
// weights) differ by up to three.
constexpr int FrameTolerance = 3;

// The output check's name of a frame case at W x H.
inline std::string CaseName(const char* Case, int W, int H) {
  return std::string(Case) + "/" + std::to_string(W) + "x" + std::to_string(H);
}

// The kinds of draw in a frame, as bits: the clear is always drawn.
enum SceneKind : unsigned { SceneFills = 1, SceneImages1 = 2, SceneImagesScaled = 4, AllSceneKinds = 7 };

struct Scene {
  std::vector<std::vector<uint8_t>> Texels;  // BGRA premultiplied = pixman a8r8g8b8 little-endian
  struct Rect {
    int X, Y, W, H, Image;
    uint8_t Colour[4];  // B, G, R, A straight
  };
  std::vector<Rect> FillRects, Quad1, Quad15;
};

inline Scene MakeScene(int W, int H) {
  Scene S;
  std::mt19937 Rng(900);
  for (int I = 0; I < Images; ++I) {
    std::vector<uint8_t> T(Side * Side * 4);
    const uint8_t Body[3] = {uint8_t(Rng()), uint8_t(Rng()), uint8_t(Rng())};
    for (int Y = 0; Y < Side; ++Y)
      for (int X = 0; X < Side; ++X) {
        const double D = std::hypot(X + 0.5 - Side / 2.0, Y + 0.5 - Side / 2.0);
        const double Cover = std::clamp((28.0 - D) / 1.5 + 0.5, 0.0, 1.0);
        const uint8_t A = uint8_t(std::nearbyint(Cover * 255));
        uint8_t* P = &T[size_t(Y * Side + X) * 4];
        for (int C = 0; C < 3; ++C) P[C] = uint8_t(std::nearbyint(Body[C] * A / 255.0));
        P[3] = A;
      }
    S.Texels.push_back(std::move(T));
  }
  auto Place = [&](int QW, int QH) {
    return Scene::Rect{int(Rng() % unsigned(W - QW)), int(Rng() % unsigned(H - QH)), QW, QH, int(Rng() % Images), {}};
  };
  for (int I = 0; I < Fills; ++I) {
    Scene::Rect R = Place(int(20 + Rng() % 200), int(10 + Rng() % 100));
    R.Colour[0] = uint8_t(Rng()), R.Colour[1] = uint8_t(Rng()), R.Colour[2] = uint8_t(Rng()), R.Colour[3] = 200;
    S.FillRects.push_back(R);
  }
  for (int I = 0; I < Quads; ++I) S.Quad1.push_back(Place(Side, Side));
  for (int I = 0; I < Scaled; ++I) S.Quad15.push_back(Place(int(Side * ScaledFactor), int(Side * ScaledFactor)));
  return S;
}

// The scene's pixman images (made once, as a renderer's textures are) and
// the frame drawn with them into a W x H a8r8g8b8 buffer. S must outlive it.
class PixmanFrame {
 public:
  PixmanFrame(const Scene& S, int W, int H) : FScene(S), FW(W), FH(H), FPixels(size_t(W) * size_t(H)) {
    FDst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, FPixels.data(), W * 4);
    for (const auto& T : S.Texels) {
      auto* Bits = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(T.data()));
      FSrc.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, Side, Side, Bits, Side * 4));
      pixman_image_t* Sc = pixman_image_create_bits(PIXMAN_a8r8g8b8, Side, Side, Bits, Side * 4);
      pixman_transform_t Tr;
      pixman_transform_init_scale(&Tr, pixman_double_to_fixed(1.0 / ScaledFactor),
                                  pixman_double_to_fixed(1.0 / ScaledFactor));
      pixman_image_set_transform(Sc, &Tr);
      pixman_image_set_filter(Sc, PIXMAN_FILTER_BILINEAR, nullptr, 0);
      pixman_image_set_repeat(Sc, PIXMAN_REPEAT_PAD);
      FSrcScaled.push_back(Sc);
    }
    for (const auto& R : S.FillRects) {
      const auto Pm = [&](uint8_t C) { return uint16_t(C * R.Colour[3] / 255 * 257); };
      const pixman_color_t C{Pm(R.Colour[2]), Pm(R.Colour[1]), Pm(R.Colour[0]), uint16_t(R.Colour[3] * 257)};
      FSolids.push_back(pixman_image_create_solid_fill(&C));
    }
  }
  ~PixmanFrame() {
    for (auto* I : FSolids) pixman_image_unref(I);
    for (auto* I : FSrc) pixman_image_unref(I);
    for (auto* I : FSrcScaled) pixman_image_unref(I);
    pixman_image_unref(FDst);
  }
  PixmanFrame(const PixmanFrame&) = delete;
  PixmanFrame& operator=(const PixmanFrame&) = delete;

  // One frame: the buffer cleared to Clear (a8r8g8b8), then the fills and
  // the images composited over it; Kinds (SceneKind bits) leaves out the
  // kinds of draw a per-kind comparison does not time.
  void Draw(uint32_t Clear, unsigned Kinds = AllSceneKinds) {
    pixman_fill(FPixels.data(), FW, 32, 0, 0, FW, FH, Clear);
    if (Kinds & SceneFills)
      for (size_t I = 0; I < FScene.FillRects.size(); ++I) {
        const auto& R = FScene.FillRects[I];
        pixman_image_composite32(PIXMAN_OP_OVER, FSolids[I], nullptr, FDst, 0, 0, 0, 0, R.X, R.Y, R.W, R.H);
      }
    if (Kinds & SceneImages1)
      for (const auto& R : FScene.Quad1)
        pixman_image_composite32(PIXMAN_OP_OVER, FSrc[size_t(R.Image)], nullptr, FDst, 0, 0, 0, 0, R.X, R.Y, R.W,
                                 R.H);
    if (Kinds & SceneImagesScaled)
      for (const auto& R : FScene.Quad15)
        pixman_image_composite32(PIXMAN_OP_OVER, FSrcScaled[size_t(R.Image)], nullptr, FDst, 0, 0, 0, 0, R.X, R.Y,
                                 R.W, R.H);
  }

  pixman_image_t* Image() const { return FDst; }
  uint32_t* Pixels() { return FPixels.data(); }

 private:
  const Scene& FScene;
  int FW, FH;
  std::vector<uint32_t> FPixels;
  pixman_image_t* FDst = nullptr;
  std::vector<pixman_image_t*> FSrc, FSrcScaled, FSolids;
};

// pixman's side of a window frame: the scene's fills and 1:1 images composed
// onto a cleared a8r8g8b8 back buffer, which is then composed onto the shown
// image, as a GPU frame is drawn and presented. Runs the benchmark's loop,
// then hands the shown frame to the output check of Case.
inline void PixmanWindowFrames(benchmark::State& State, int W, int H, const std::string& Case, int Tolerance) {
  const Scene S = MakeScene(W, H);
  std::vector<uint32_t> Pixels(size_t(W) * size_t(H)), Shown(size_t(W) * size_t(H));
  pixman_image_t* Dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, Pixels.data(), W * 4);
  pixman_image_t* View = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, Shown.data(), W * 4);
  std::vector<pixman_image_t*> Src;
  for (const auto& T : S.Texels)
    Src.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, Side, Side,
                                           reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(T.data())), Side * 4));
  std::vector<pixman_image_t*> Solids;
  for (const auto& R : S.FillRects) {
    const auto Pm = [&](uint8_t C) { return uint16_t(C * R.Colour[3] / 255 * 257); };
    const pixman_color_t C{Pm(R.Colour[2]), Pm(R.Colour[1]), Pm(R.Colour[0]), uint16_t(R.Colour[3] * 257)};
    Solids.push_back(pixman_image_create_solid_fill(&C));
  }
  for (auto _ : State) {
    pixman_fill(Pixels.data(), W, 32, 0, 0, W, H, 0xFF303030u);
    for (size_t I = 0; I < S.FillRects.size(); ++I) {
      const auto& R = S.FillRects[I];
      pixman_image_composite32(PIXMAN_OP_OVER, Solids[I], nullptr, Dst, 0, 0, 0, 0, R.X, R.Y, R.W, R.H);
    }
    for (const auto& R : S.Quad1)
      pixman_image_composite32(PIXMAN_OP_OVER, Src[size_t(R.Image)], nullptr, Dst, 0, 0, 0, 0, R.X, R.Y, R.W, R.H);
    pixman_fill(Shown.data(), W, 32, 0, 0, W, H, 0xFFFFFFFFu);
    pixman_image_composite32(PIXMAN_OP_OVER, Dst, nullptr, View, 0, 0, 0, 0, 0, 0, W, H);
    benchmark::DoNotOptimize(Shown.data());
    benchmark::ClobberMemory();
  }
  if (benchpairs::NeedsOutput(Case, "Pixman"))
    benchpairs::RecordPixels(State, Case, "Pixman", Shown.data(), W * 4, W, H, Tolerance);
  for (auto* I : Solids) pixman_image_unref(I);
  for (auto* I : Src) pixman_image_unref(I);
  pixman_image_unref(View);
  pixman_image_unref(Dst);
}

// pixman's mip chain: Levels[I] gets Levels[I - 1] halved with bilinear
// filtering (a scale of 0.5), for square levels whose first side is Side.
inline void PixmanHalveLevels(const std::vector<pixman_image_t*>& Levels, int Side) {
  pixman_transform_t Tr;
  pixman_transform_init_scale(&Tr, pixman_double_to_fixed(2.0), pixman_double_to_fixed(2.0));
  for (size_t I = 1; I < Levels.size(); ++I) {
    pixman_image_set_transform(Levels[I - 1], &Tr);
    pixman_image_set_filter(Levels[I - 1], PIXMAN_FILTER_BILINEAR, nullptr, 0);
    const int S = Side >> I;
    pixman_image_composite32(PIXMAN_OP_SRC, Levels[I - 1], nullptr, Levels[I], 0, 0, 0, 0, 0, 0, S, S);
    pixman_image_set_transform(Levels[I - 1], nullptr);
  }
}

}  // namespace framebench
