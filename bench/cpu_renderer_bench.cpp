// One frame of the 2D scene of bench/FrameScene.h through the CPU renderer
// (platform/gpu, used directly) beside pixman doing the same composites onto
// the same kind of target, at 900 x 600 and 1800 x 1200: on both sides the
// target cleared to white, 50 translucent fills, 200 images copied at their
// size and 20 scaled by 1.5 with bilinear filtering, all blended "over". The
// two frames are compared once per run (scaled images may differ by a
// rounding step of the filter).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchPairs.h"
#include "bench/FrameScene.h"
#include "drawing/metal/ShaderTexts.h"
#include "platform/gpu/Device.h"

using namespace platform::gpu;

namespace {

using namespace framebench;

std::string CaseName(int W, int H) { return framebench::CaseName("CpuRendererFrame", W, H); }

struct Vertex {
  float P[4], T[4], C[4];
};

void BM_CpuRendererFrame_Ours(benchmark::State& State) {
  const int W = int(State.range(0)), H = int(State.range(1));
  const Scene S = MakeScene(W, H);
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
  if (benchpairs::NeedsOutput(CaseName(W, H), "Ours"))
    benchpairs::RecordPixels(State, CaseName(W, H), "Ours", Target->LevelBytes(0), W * 4, W, H, FrameTolerance);
  ShaderTexts::UnregisterOperatorTexts();
  ShaderTexts::UnregisterRendererTexts();
}

void BM_CpuRendererFrame_Pixman(benchmark::State& State) {
  const int W = int(State.range(0)), H = int(State.range(1));
  const Scene S = MakeScene(W, H);
  PixmanFrame P(S, W, H);
  for (auto _ : State) {
    P.Draw(0xffffffffu);
    benchmark::DoNotOptimize(P.Pixels());
    benchmark::ClobberMemory();
  }
  if (benchpairs::NeedsOutput(CaseName(W, H), "Pixman"))
    benchpairs::RecordPixels(State, CaseName(W, H), "Pixman", P.Pixels(), W * 4, W, H, FrameTolerance);
}

}  // namespace

BENCHMARK(BM_CpuRendererFrame_Ours)->Args({900, 600})->Args({1800, 1200})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuRendererFrame_Pixman)->Args({900, 600})->Args({1800, 1200})->Unit(benchmark::kMillisecond);
