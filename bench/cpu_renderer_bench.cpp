// One frame of a 2D scene through the CPU renderer (platform/gpu, used
// directly) beside pixman doing the same composites onto the same kind of
// target: a clear, 50 solid fills (straight colour, alpha 200/255, blended
// over), 200 premultiplied 64 x 64 images at 1:1 and 20 at 1.5x with
// bilinear filtering (premultiplied OVER), at 900 x 600 and 1800 x 1200.
// The images are icon-like: a soft-edged disc with a coloured body, so
// most texels are transparent or opaque and the rim is partial, as in the
// glyphs and style images the renderer draws. Positions are seeded.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "drawing/metal/ShaderTexts.h"
#include "platform/gpu/Device.h"

using namespace platform::gpu;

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

const Scene& MakeScene(int W, int H) {
  static std::vector<std::pair<int, Scene*>> Cache;
  for (auto& [Key, S] : Cache)
    if (Key == W) return *S;
  auto* S = new Scene();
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
    S->Texels.push_back(std::move(T));
  }
  auto Place = [&](int QW, int QH) {
    return Scene::Rect{int(Rng() % unsigned(W - QW)), int(Rng() % unsigned(H - QH)), QW, QH, int(Rng() % Images), {}};
  };
  for (int I = 0; I < Fills; ++I) {
    Scene::Rect R = Place(int(20 + Rng() % 200), int(10 + Rng() % 100));
    R.Colour[0] = uint8_t(Rng()), R.Colour[1] = uint8_t(Rng()), R.Colour[2] = uint8_t(Rng()), R.Colour[3] = 200;
    S->FillRects.push_back(R);
  }
  for (int I = 0; I < Quads; ++I) S->Quad1.push_back(Place(Side, Side));
  for (int I = 0; I < Scaled; ++I) S->Quad15.push_back(Place(int(Side * ScaledFactor), int(Side * ScaledFactor)));
  Cache.emplace_back(W, S);
  return *S;
}

struct Vertex {
  float P[4], T[4], C[4];
};

void BM_CpuRendererFrame_Ours(benchmark::State& State) {
  const int W = int(State.range(0)), H = int(State.range(1));
  const Scene& S = MakeScene(W, H);
  ShaderTexts::RegisterRendererTexts();
  ShaderTexts::RegisterOperatorTexts();
  auto Dev = Device::CreateSystemDefaultDevice();
  auto Queue = Dev->NewCommandQueue();
  TextureDescriptor TD;
  TD.Width = uint32_t(W), TD.Height = uint32_t(H);
  TD.Storage = StorageModePrivate;
  auto Target = Dev->NewTexture(TD);
  std::vector<std::shared_ptr<Texture>> Tex;
  for (const auto& T : S.Texels) {
    TextureDescriptor D;
    D.Width = D.Height = Side;
    Tex.push_back(Dev->NewTexture(D));
    Tex.back()->ReplaceRegion(MakeRegion(0, 0, Side, Side), 0, T.data(), Side * 4);
  }
  auto MakePipe = [&](const char* Text, BlendFactor SrcRgb) {
    auto L = Dev->NewLibraryWithSource(Text, nullptr);
    RenderPipelineDescriptor D;
    D.VertexFunction = L->NewFunction("vertexShader");
    D.FragmentFunction = L->NewFunction("fragmentShader");
    ColorAttachmentDescriptor& A = D.ColorAttachments[0];
    A.Format = PixelFormatBGRA8Unorm;
    A.BlendingEnabled = true;
    A.SourceRGBBlendFactor = SrcRgb, A.SourceAlphaBlendFactor = BlendFactorOne;
    A.DestinationRGBBlendFactor = A.DestinationAlphaBlendFactor = BlendFactorOneMinusSourceAlpha;
    return Dev->NewRenderPipelineState(D, nullptr);
  };
  auto Fill = MakePipe(ShaderTexts::RendererFillText, BlendFactorSourceAlpha);
  auto Image = MakePipe(ShaderTexts::OperatorPremulTextureColourText7, BlendFactorOne);
  SamplerDescriptor SD;
  SD.MinFilter = SD.MagFilter = SamplerMinMagFilterLinear;
  auto Bilinear = Dev->NewSamplerState(SD);
  // Drawing coordinates (pixels from the top left) to clip space.
  float Matrix[16] = {};
  Matrix[0] = 2.0f / float(W), Matrix[5] = -2.0f / float(H), Matrix[10] = 1, Matrix[12] = -1, Matrix[13] = 1,
  Matrix[15] = 1;
  const uint32_t Size[2] = {uint32_t(W), uint32_t(H)};
  auto Quad = [](float X0, float Y0, float X1, float Y1, const float(&C)[4], Vertex(&V)[4]) {
    const float Pos[4][2] = {{X0, Y0}, {X0, Y1}, {X1, Y0}, {X1, Y1}}, Tc[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int I = 0; I < 4; ++I)
      V[I] = {{Pos[I][0], Pos[I][1], 0, 1}, {Tc[I][0], Tc[I][1], 0, 0}, {C[0], C[1], C[2], C[3]}};
  };
  for (auto _ : State) {
    auto CB = Queue->NewCommandBuffer();
    RenderPassDescriptor Pass;
    Pass.ColorAttachments[0].Tex = Target;
    Pass.ColorAttachments[0].Load = LoadActionClear;
    Pass.ColorAttachments[0].Clear = {1, 1, 1, 1};
    RenderEncoder* E = CB->RenderCommandEncoder(Pass);
    E->SetRenderPipelineState(Fill);
    E->SetVertexBytes(Size, sizeof(Size), 1);
    Vertex V[4];
    for (const auto& R : S.FillRects) {
      const float C[4] = {R.Colour[2] / 255.0f, R.Colour[1] / 255.0f, R.Colour[0] / 255.0f, R.Colour[3] / 255.0f};
      // The pixel stage: centred, y up.
      Quad(float(R.X - W / 2), float(H / 2 - R.Y), float(R.X + R.W - W / 2), float(H / 2 - R.Y - R.H), C, V);
      E->SetVertexBytes(V, sizeof(V), 0);
      E->DrawPrimitives(PrimitiveTypeTriangleStrip, 0, 4);
    }
    E->SetRenderPipelineState(Image);
    E->SetVertexBytes(Matrix, sizeof(Matrix), 2);
    E->SetFragmentSamplerState(Bilinear, 0);
    const float White[4] = {1, 1, 1, 1};
    for (const auto* List : {&S.Quad1, &S.Quad15})
      for (const auto& R : *List) {
        Quad(float(R.X), float(R.Y), float(R.X + R.W), float(R.Y + R.H), White, V);
        E->SetVertexBytes(V, sizeof(V), 0);
        E->SetFragmentTexture(Tex[size_t(R.Image)], 0);
        E->DrawPrimitives(PrimitiveTypeTriangleStrip, 0, 4);
      }
    E->EndEncoding();
    CB->Commit();
    CB->WaitUntilCompleted();
    benchmark::DoNotOptimize(Target->LevelBytes(0));
    if (CB->Error() != 0) State.SkipWithError("draw failed");
  }
  ShaderTexts::UnregisterOperatorTexts();
  ShaderTexts::UnregisterRendererTexts();
}

void BM_CpuRendererFrame_Pixman(benchmark::State& State) {
  const int W = int(State.range(0)), H = int(State.range(1));
  const Scene& S = MakeScene(W, H);
  std::vector<uint32_t> Pixels(size_t(W) * H);
  pixman_image_t* Dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, Pixels.data(), W * 4);
  std::vector<pixman_image_t*> Src, SrcScaled;
  for (const auto& T : S.Texels) {
    auto* Bits = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(T.data()));
    Src.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, Side, Side, Bits, Side * 4));
    pixman_image_t* Scaled = pixman_image_create_bits(PIXMAN_a8r8g8b8, Side, Side, Bits, Side * 4);
    pixman_transform_t Tr;
    pixman_transform_init_scale(&Tr, pixman_double_to_fixed(1.0 / ScaledFactor),
                                pixman_double_to_fixed(1.0 / ScaledFactor));
    pixman_image_set_transform(Scaled, &Tr);
    pixman_image_set_filter(Scaled, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(Scaled, PIXMAN_REPEAT_PAD);
    SrcScaled.push_back(Scaled);
  }
  std::vector<pixman_image_t*> Solids;
  for (const auto& R : S.FillRects) {
    const auto Pm = [&](uint8_t C) { return uint16_t(C * R.Colour[3] / 255 * 257); };
    const pixman_color_t C{Pm(R.Colour[2]), Pm(R.Colour[1]), Pm(R.Colour[0]), uint16_t(R.Colour[3] * 257)};
    Solids.push_back(pixman_image_create_solid_fill(&C));
  }
  for (auto _ : State) {
    pixman_fill(Pixels.data(), W, 32, 0, 0, W, H, 0xffffffffu);
    for (size_t I = 0; I < S.FillRects.size(); ++I) {
      const auto& R = S.FillRects[I];
      pixman_image_composite32(PIXMAN_OP_OVER, Solids[I], nullptr, Dst, 0, 0, 0, 0, R.X, R.Y, R.W, R.H);
    }
    for (const auto& R : S.Quad1)
      pixman_image_composite32(PIXMAN_OP_OVER, Src[size_t(R.Image)], nullptr, Dst, 0, 0, 0, 0, R.X, R.Y, R.W, R.H);
    for (const auto& R : S.Quad15)
      pixman_image_composite32(PIXMAN_OP_OVER, SrcScaled[size_t(R.Image)], nullptr, Dst, 0, 0, 0, 0, R.X, R.Y, R.W,
                               R.H);
    benchmark::DoNotOptimize(Pixels.data());
    benchmark::ClobberMemory();
  }
  for (auto* I : Solids) pixman_image_unref(I);
  for (auto* I : Src) pixman_image_unref(I);
  for (auto* I : SrcScaled) pixman_image_unref(I);
  pixman_image_unref(Dst);
}

}  // namespace

BENCHMARK(BM_CpuRendererFrame_Ours)->Args({900, 600})->Args({1800, 1200})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuRendererFrame_Pixman)->Args({900, 600})->Args({1800, 1200})->Unit(benchmark::kMillisecond);
