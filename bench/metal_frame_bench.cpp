// One frame through the Metal layer's renderer (T3DRenderer on a window's
// view, headless) beside pixman doing the same composites: a clear, 50 solid
// fills (straight colour, alpha 200/255, blended over), 200 premultiplied
// 64 x 64 images at 1:1 and 20 at 1.5x with bilinear filtering
// (premultiplied OVER), then the frame presented onto white (pixman: OVER
// onto a white buffer), at 900 x 600 and 1800 x 1200. Also the 4 x 4 matrix
// product and inverse beside GLM's.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "app/macos/CocoaFormManager.h"
#include "core/kxLists.h"
#include "drawing/VectorMath.h"
#include "drawing/metal/ShaderTexts.h"
#include "drawing/metal/metalWrapper2.h"
#include "imaging/SysBitmap.h"

namespace {

constexpr int Side = 64, Images = 8, Fills = 50, Quads = 200, Scaled = 20;
constexpr float ScaledFactor = 1.5f;

struct Scene {
  std::vector<std::vector<uint8_t>> Texels;  // BGRA premultiplied = pixman a8r8g8b8 little-endian
  struct Rect {
    int X, Y, W, H, Image;
    uint8_t Colour[4];  // B, G, R, A straight
  };
  std::vector<Rect> FillRects, Quad1, Quad15;
};

// Seeded: soft-edged discs (mostly transparent or opaque texels, a partial
// rim), as the glyphs and style images the renderer draws.
Scene MakeScene(int W, int H) {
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

constexpr TColor ClearColour = 0xFF303030u;

void BM_MetalFrame_Ours(benchmark::State& State) {
  const int W = int(State.range(0)), H = int(State.range(1));
  const Scene S = MakeScene(W, H);
  ShaderTexts::RegisterOperatorTexts();
  TViewWrapper* Wrapper = NewViewWrapper({}, {}, {}, {}, true);
  Wrapper->View->Native().SetFrame(platform::CGRectMake(0, 0, W / Wrapper->ScaleX, H / Wrapper->ScaleY));
  T3DEngine* Engine = AllocEngineFunc();
  TDrawDevice* Device = New<TDrawDevice>(int64_t(Wrapper->Index));
  T3DRenderer* R = Engine->CreateRenderer(Device, {});

  std::vector<T3DTexture*> Tex;
  for (const auto& T : S.Texels) {
    T3DTexture* X = R->CreateTexture(tt_Managed, {Side, Side}, {Side, Side}, false);
    X->Premultiplied = true;
    X->SetFiltering(tf_Bilinear);
    X->SetAddressMode(tam_Clamp, tam_Clamp);
    auto* B = static_cast<TSysBitmap*>(X->GetSurface(0)->Lock({0, 0, Side, Side}));
    for (int Y = 0; Y < Side; ++Y) std::memcpy(B->ScanLine(Y), &T[size_t(Y) * Side * 4], Side * 4);
    X->GetSurface(0)->Unlock(B);
    Tex.push_back(X);
  }
  TDrawOperator* Op = R->CreateShader(ShaderTexts::OperatorPremulTextureColourText7, bf_One, 0);
  std::vector<T3DVertexList*> Lists;
  std::vector<T3DTexture*> ListTex;
  for (const auto* List : {&S.Quad1, &S.Quad15})
    for (const auto& Q : *List) {
      TVertexParams V[4] = {};
      const float Pos[4][2] = {{float(Q.X), float(Q.Y)}, {float(Q.X), float(Q.Y + Q.H)},
                               {float(Q.X + Q.W), float(Q.Y)}, {float(Q.X + Q.W), float(Q.Y + Q.H)}};
      const float Tc[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
      for (int I = 0; I < 4; ++I) {
        V[I].Position = {Pos[I][0], Pos[I][1], 0};
        V[I].TexCoords[0] = {Tc[I][0], Tc[I][1]};
        V[I].Diffuse = {255, 255, 255, 255};
      }
      T3DVertexList* L = R->CreateVertexList(4, true, 1);
      L->SetVertices(V, 0, 4);
      L->SetPrimitives(0, 2, pt_TriangleStrip);
      Lists.push_back(L);
      ListTex.push_back(Tex[size_t(Q.Image)]);
    }
  std::vector<TRect> FillRects;
  std::vector<TColor> FillColours;
  for (const auto& F : S.FillRects) {
    FillRects.push_back({F.X, F.Y, F.X + F.W, F.Y + F.H});
    FillColours.push_back(TColor(F.Colour[3]) << 24 | TColor(F.Colour[2]) << 16 | TColor(F.Colour[1]) << 8 |
                          F.Colour[0]);
  }
  // Drawing coordinates (pixels from the top left) to clip space.
  TTransformMatrix Projection{};
  Projection.m[0] = 2.0f / float(W), Projection.m[5] = -2.0f / float(H), Projection.m[10] = 1,
  Projection.m[12] = -1, Projection.m[13] = 1, Projection.m[15] = 1;
  const TMat4 I4 = TMat4::Identity();
  TTransformMatrix Identity;
  std::memcpy(Identity.m, I4.m, sizeof(Identity.m));
  const TRect All{0, 0, W, H};

  auto DrawFrame = [&] {
    R->BeginScene();
    R->SetViewport(All, 0, 1);
    R->Clear({&All, 1}, 1, ClearColour, 1, 0);
    for (size_t I = 0; I < FillRects.size(); ++I) R->Clear({&FillRects[I], 1}, 1, FillColours[I], 1, 0);
    R->SetTransform(mt_World, Identity);
    R->SetTransform(mt_Projection, Projection);
    for (size_t I = 0; I < Lists.size(); ++I) R->DrawVertexList({&ListTex[I], 1}, 1, Lists[I], Op);
    R->EndScene();
    R->Present(All, All, 0);
  };
  // The first frame makes the back buffer, the drawable and the frame copies
  // (first touches of fresh memory), as pixman's buffers are made before its loop.
  DrawFrame();
  for (auto _ : State) DrawFrame();
  const auto& Frame = static_cast<TMetalRenderer*>(R)->GetContext()->Sink->ReadFrame();
  if (Frame.size() != size_t(W) * size_t(H) * 4) State.SkipWithError("no frame of the expected size");

  for (auto* L : Lists) Free(L);
  for (auto* T : Tex) Free(T);
  Free(Op);
  Free(R);
  Free(Device);
  Free(Engine);
  Free(ViewWrapperList->Extract(ViewWrapperList->GetCount() - 1));
  Free(Wrapper);
  ShaderTexts::UnregisterOperatorTexts();
}

void BM_MetalFrame_Pixman(benchmark::State& State) {
  const int W = int(State.range(0)), H = int(State.range(1));
  const Scene S = MakeScene(W, H);
  std::vector<uint32_t> Pixels(size_t(W) * H), Shown(size_t(W) * H);
  pixman_image_t* Dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, Pixels.data(), W * 4);
  pixman_image_t* View = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, Shown.data(), W * 4);
  std::vector<pixman_image_t*> Src, SrcScaled;
  for (const auto& T : S.Texels) {
    auto* Bits = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(T.data()));
    Src.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, Side, Side, Bits, Side * 4));
    pixman_image_t* Sc = pixman_image_create_bits(PIXMAN_a8r8g8b8, Side, Side, Bits, Side * 4);
    pixman_transform_t Tr;
    pixman_transform_init_scale(&Tr, pixman_double_to_fixed(1.0 / ScaledFactor),
                                pixman_double_to_fixed(1.0 / ScaledFactor));
    pixman_image_set_transform(Sc, &Tr);
    pixman_image_set_filter(Sc, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(Sc, PIXMAN_REPEAT_PAD);
    SrcScaled.push_back(Sc);
  }
  std::vector<pixman_image_t*> Solids;
  for (const auto& R : S.FillRects) {
    const auto Pm = [&](uint8_t C) { return uint16_t(C * R.Colour[3] / 255 * 257); };
    const pixman_color_t C{Pm(R.Colour[2]), Pm(R.Colour[1]), Pm(R.Colour[0]), uint16_t(R.Colour[3] * 257)};
    Solids.push_back(pixman_image_create_solid_fill(&C));
  }
  for (auto _ : State) {
    pixman_fill(Pixels.data(), W, 32, 0, 0, W, H, ClearColour);
    for (size_t I = 0; I < S.FillRects.size(); ++I) {
      const auto& R = S.FillRects[I];
      pixman_image_composite32(PIXMAN_OP_OVER, Solids[I], nullptr, Dst, 0, 0, 0, 0, R.X, R.Y, R.W, R.H);
    }
    for (const auto& R : S.Quad1)
      pixman_image_composite32(PIXMAN_OP_OVER, Src[size_t(R.Image)], nullptr, Dst, 0, 0, 0, 0, R.X, R.Y, R.W, R.H);
    for (const auto& R : S.Quad15)
      pixman_image_composite32(PIXMAN_OP_OVER, SrcScaled[size_t(R.Image)], nullptr, Dst, 0, 0, 0, 0, R.X, R.Y, R.W,
                               R.H);
    // Presenting: the frame OVER the view's white.
    pixman_fill(Shown.data(), W, 32, 0, 0, W, H, 0xffffffffu);
    pixman_image_composite32(PIXMAN_OP_OVER, Dst, nullptr, View, 0, 0, 0, 0, 0, 0, W, H);
    benchmark::DoNotOptimize(Shown.data());
    benchmark::ClobberMemory();
  }
  for (auto* I : Solids) pixman_image_unref(I);
  for (auto* I : Src) pixman_image_unref(I);
  for (auto* I : SrcScaled) pixman_image_unref(I);
  pixman_image_unref(View);
  pixman_image_unref(Dst);
}

// Seeded, well-conditioned matrices, the same for both sides.
std::vector<TMat4> Matrices() {
  std::mt19937 Rng(4);
  std::uniform_real_distribution<float> D(-1.0f, 1.0f);
  std::vector<TMat4> M(64);
  for (TMat4& X : M) {
    for (float& E : X.m) E = D(Rng);
    for (int I = 0; I < 4; ++I) X(I, I) += 4.0f;
  }
  return M;
}

std::vector<glm::mat4> GlmMatrices() {
  std::vector<glm::mat4> G;
  for (const TMat4& M : Matrices()) {
    glm::mat4 X;
    std::memcpy(&X[0][0], M.m, sizeof(M.m));
    G.push_back(X);
  }
  return G;
}

void BM_Mat4Multiply_Ours(benchmark::State& State) {
  const std::vector<TMat4> M = Matrices();
  TMat4 Acc = TMat4::Identity();
  size_t I = 0;
  for (auto _ : State) {
    Acc = M[I] * M[(I + 1) & 63];
    benchmark::DoNotOptimize(Acc);
    I = (I + 1) & 63;
  }
}

void BM_Mat4Multiply_Glm(benchmark::State& State) {
  const std::vector<glm::mat4> M = GlmMatrices();
  glm::mat4 Acc(1.0f);
  size_t I = 0;
  for (auto _ : State) {
    Acc = M[I] * M[(I + 1) & 63];
    benchmark::DoNotOptimize(Acc);
    I = (I + 1) & 63;
  }
}

void BM_Mat4Inverse_Ours(benchmark::State& State) {
  const std::vector<TMat4> M = Matrices();
  TMat4 Out;
  size_t I = 0;
  for (auto _ : State) {
    Out = M[I].Inverse();
    benchmark::DoNotOptimize(Out);
    I = (I + 1) & 63;
  }
}

void BM_Mat4Inverse_Glm(benchmark::State& State) {
  const std::vector<glm::mat4> M = GlmMatrices();
  glm::mat4 Out(1.0f);
  size_t I = 0;
  for (auto _ : State) {
    Out = glm::inverse(M[I]);
    benchmark::DoNotOptimize(Out);
    I = (I + 1) & 63;
  }
}

}  // namespace

BENCHMARK(BM_MetalFrame_Ours)->Args({900, 600})->Args({1800, 1200})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetalFrame_Pixman)->Args({900, 600})->Args({1800, 1200})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mat4Multiply_Ours);
BENCHMARK(BM_Mat4Multiply_Glm);
BENCHMARK(BM_Mat4Inverse_Ours);
BENCHMARK(BM_Mat4Inverse_Glm);
