// One frame of the 2D scene of bench/FrameScene.h through the CPU renderer
// (platform/gpu, used directly) beside pixman doing the same composites onto
// the same kind of target, at 900 x 600 and 1800 x 1200: on both sides the
// target cleared to white, 50 translucent fills, 200 images copied at their
// size and 20 scaled by 1.5 with bilinear filtering, all blended "over". The
// two frames are compared once per run (scaled images may differ by a
// rounding step of the filter). The 900 x 600 frame is also drawn a kind of
// draw at a time (the clear, then the fills, the 1:1 images or the scaled
// ones alone) on both sides, to show where the time goes.
//
// Then the frame on its way to a screen of another depth: the X11
// drawable's conversion of a 1280 x 800 BGRA frame to 5-6-5 (16 bits) and to
// Xvfb's 10-10-10 (30 bits, red low) beside pixman's SRC composite into an
// r5g6b5 and an x2b10g10r10 image. Pixman cuts each channel to its field,
// ours rounds, so the outputs are compared read back to 8 bits a channel,
// within one step of the field.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchPairs.h"
#include "bench/FrameScene.h"
#include "drawing/metal/ShaderTexts.h"
#include "platform/gpu/Device.h"
#include "platform/x11/X11Pixels.h"

using namespace platform::gpu;

namespace {

using namespace framebench;

std::string CaseName(int W, int H) { return framebench::CaseName("CpuRendererFrame", W, H); }

struct Vertex {
  float P[4], T[4], C[4];
};

// The renderer's side: the device, the target, the scene's textures and the
// two pipelines, made once, and a frame drawn with them.
class OursFrame {
 public:
  OursFrame(const Scene& S, int W, int H) : FScene(S), FW(W), FH(H) {
    ShaderTexts::RegisterRendererTexts();
    ShaderTexts::RegisterOperatorTexts();
    FDev = Device::CreateSystemDefaultDevice();
    FQueue = FDev->NewCommandQueue();
    TextureDescriptor TD;
    TD.Width = uint32_t(W), TD.Height = uint32_t(H);
    TD.Storage = StorageModePrivate;
    FTarget = FDev->NewTexture(TD);
    for (const auto& T : S.Texels) {
      TextureDescriptor D;
      D.Width = D.Height = Side;
      FTex.push_back(FDev->NewTexture(D));
      FTex.back()->ReplaceRegion(MakeRegion(0, 0, Side, Side), 0, T.data(), Side * 4);
    }
    FFill = MakePipe(ShaderTexts::RendererFillText, BlendFactorSourceAlpha);
    FImage = MakePipe(ShaderTexts::OperatorPremulTextureColourText7, BlendFactorOne);
    SamplerDescriptor SD;
    SD.MinFilter = SD.MagFilter = SamplerMinMagFilterLinear;
    FBilinear = FDev->NewSamplerState(SD);
    // Drawing coordinates (pixels from the top left) to clip space.
    FMatrix[0] = 2.0f / float(W), FMatrix[5] = -2.0f / float(H), FMatrix[10] = 1, FMatrix[12] = -1, FMatrix[13] = 1,
    FMatrix[15] = 1;
  }
  ~OursFrame() {
    ShaderTexts::UnregisterOperatorTexts();
    ShaderTexts::UnregisterRendererTexts();
  }
  OursFrame(const OursFrame&) = delete;
  OursFrame& operator=(const OursFrame&) = delete;

  // One frame: the target cleared to white, then the scene's kinds of draw
  // named in Kinds (SceneKind bits). False when the command buffer reports an error.
  bool Draw(unsigned Kinds = AllSceneKinds) {
    const uint32_t Size[2] = {uint32_t(FW), uint32_t(FH)};
    auto CB = FQueue->NewCommandBuffer();
    RenderPassDescriptor Pass;
    Pass.ColorAttachments[0].Tex = FTarget;
    Pass.ColorAttachments[0].Load = LoadActionClear;
    Pass.ColorAttachments[0].Clear = {1, 1, 1, 1};
    RenderEncoder* E = CB->RenderCommandEncoder(Pass);
    E->SetRenderPipelineState(FFill);
    E->SetVertexBytes(Size, sizeof(Size), 1);
    Vertex V[4];
    if (Kinds & SceneFills)
      for (const auto& R : FScene.FillRects) {
        const float C[4] = {R.Colour[2] / 255.0f, R.Colour[1] / 255.0f, R.Colour[0] / 255.0f, R.Colour[3] / 255.0f};
        // The pixel stage: centred, y up.
        Quad(float(R.X - FW / 2), float(FH / 2 - R.Y), float(R.X + R.W - FW / 2), float(FH / 2 - R.Y - R.H), C, V);
        E->SetVertexBytes(V, sizeof(V), 0);
        E->DrawPrimitives(PrimitiveTypeTriangleStrip, 0, 4);
      }
    E->SetRenderPipelineState(FImage);
    E->SetVertexBytes(FMatrix, sizeof(FMatrix), 2);
    E->SetFragmentSamplerState(FBilinear, 0);
    const float White[4] = {1, 1, 1, 1};
    for (const auto* List : {&FScene.Quad1, &FScene.Quad15}) {
      if (!(Kinds & (List == &FScene.Quad1 ? SceneImages1 : SceneImagesScaled))) continue;
      for (const auto& R : *List) {
        Quad(float(R.X), float(R.Y), float(R.X + R.W), float(R.Y + R.H), White, V);
        E->SetVertexBytes(V, sizeof(V), 0);
        E->SetFragmentTexture(FTex[size_t(R.Image)], 0);
        E->DrawPrimitives(PrimitiveTypeTriangleStrip, 0, 4);
      }
    }
    E->EndEncoding();
    CB->Commit();
    CB->WaitUntilCompleted();
    return CB->Error() == 0;
  }

  const uint8_t* Pixels() const { return FTarget->LevelBytes(0); }

 private:
  static void Quad(float X0, float Y0, float X1, float Y1, const float (&C)[4], Vertex (&V)[4]) {
    const float Pos[4][2] = {{X0, Y0}, {X0, Y1}, {X1, Y0}, {X1, Y1}}, Tc[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int I = 0; I < 4; ++I)
      V[I] = {{Pos[I][0], Pos[I][1], 0, 1}, {Tc[I][0], Tc[I][1], 0, 0}, {C[0], C[1], C[2], C[3]}};
  }
  std::shared_ptr<RenderPipelineState> MakePipe(const char* Text, BlendFactor SrcRgb) {
    auto L = FDev->NewLibraryWithSource(Text, nullptr);
    RenderPipelineDescriptor D;
    D.VertexFunction = L->NewFunction("vertexShader");
    D.FragmentFunction = L->NewFunction("fragmentShader");
    ColorAttachmentDescriptor& A = D.ColorAttachments[0];
    A.Format = PixelFormatBGRA8Unorm;
    A.BlendingEnabled = true;
    A.SourceRGBBlendFactor = SrcRgb, A.SourceAlphaBlendFactor = BlendFactorOne;
    A.DestinationRGBBlendFactor = A.DestinationAlphaBlendFactor = BlendFactorOneMinusSourceAlpha;
    return FDev->NewRenderPipelineState(D, nullptr);
  }

  const Scene& FScene;
  int FW, FH;
  std::shared_ptr<Device> FDev;
  std::shared_ptr<CommandQueue> FQueue;
  std::shared_ptr<Texture> FTarget;
  std::vector<std::shared_ptr<Texture>> FTex;
  std::shared_ptr<RenderPipelineState> FFill, FImage;
  std::shared_ptr<SamplerState> FBilinear;
  float FMatrix[16] = {};
};

// Both sides' loops: a frame of the chosen kinds of draw per iteration, the output
// handed to the check of Case once per run.
void OursFrames(benchmark::State& State, int W, int H, unsigned Kinds, const std::string& Case) {
  const Scene S = MakeScene(W, H);
  OursFrame F(S, W, H);
  for (auto _ : State) {
    if (!F.Draw(Kinds)) State.SkipWithError("draw failed");
    benchmark::DoNotOptimize(F.Pixels());
  }
  if (benchpairs::NeedsOutput(Case, "Ours"))
    benchpairs::RecordPixels(State, Case, "Ours", F.Pixels(), W * 4, W, H, FrameTolerance);
}

void PixmanFrames(benchmark::State& State, int W, int H, unsigned Kinds, const std::string& Case) {
  const Scene S = MakeScene(W, H);
  PixmanFrame P(S, W, H);
  for (auto _ : State) {
    P.Draw(0xffffffffu, Kinds);
    benchmark::DoNotOptimize(P.Pixels());
    benchmark::ClobberMemory();
  }
  if (benchpairs::NeedsOutput(Case, "Pixman"))
    benchpairs::RecordPixels(State, Case, "Pixman", P.Pixels(), W * 4, W, H, FrameTolerance);
}

void BM_CpuRendererFrame_Ours(benchmark::State& State) {
  const int W = int(State.range(0)), H = int(State.range(1));
  OursFrames(State, W, H, AllSceneKinds, CaseName(W, H));
}

void BM_CpuRendererFrame_Pixman(benchmark::State& State) {
  const int W = int(State.range(0)), H = int(State.range(1));
  PixmanFrames(State, W, H, AllSceneKinds, CaseName(W, H));
}

// The 900 x 600 frame split by kind of draw, each after the clear: the
// clear alone, the fills, the 1:1 images, the scaled images (argument: no
// or one SceneKind bit).
std::string PartName(int Part) {
  return std::string("CpuRendererKind/") +
         (Part == 0 ? "clear" : Part == SceneFills ? "fills" : Part == SceneImages1 ? "images1" : "scaled");
}

void BM_CpuRendererKind_Ours(benchmark::State& State) {
  const int Part = int(State.range(0));
  OursFrames(State, 900, 600, unsigned(Part), PartName(Part));
}

void BM_CpuRendererKind_Pixman(benchmark::State& State) {
  const int Part = int(State.range(0));
  PixmanFrames(State, 900, 600, unsigned(Part), PartName(Part));
}

// The frame converted for a screen: 1280 x 800 of the scene, as presented.
constexpr int ScreenW = 1280, ScreenH = 800;

const std::vector<uint8_t>& ScreenFrame() {
  static const std::vector<uint8_t> Frame = [] {
    const Scene S = MakeScene(ScreenW, ScreenH);
    PixmanFrame P(S, ScreenW, ScreenH);
    P.Draw(0xffffffffu, AllSceneKinds);
    const auto* Rows = reinterpret_cast<const uint8_t*>(P.Pixels());
    return std::vector<uint8_t>(Rows, Rows + size_t(ScreenW) * ScreenH * 4);
  }();
  return Frame;
}

struct ScreenFormat {
  const char* Name;
  platform::X11PixelLayout Layout;
  pixman_format_code_t Pixman;
};

ScreenFormat FormatOf(int Depth) {
  platform::X11PixelLayout L;
  if (Depth == 16) {
    L.Red = 0xF800, L.Green = 0x7E0, L.Blue = 0x1F, L.BitsPerPixel = 16;
    return {"ScreenConvert/565", L, PIXMAN_r5g6b5};
  }
  L.Red = 0x3FF, L.Green = 0xFFC00, L.Blue = 0x3FF00000;
  return {"ScreenConvert/10-10-10", L, PIXMAN_x2b10g10r10};
}

// Converted pixels (host order) read back to BGRA, for the check.
void RecordScreenPixels(benchmark::State& State, const ScreenFormat& F, const std::string& Side,
                        const std::vector<uint8_t>& Out) {
  std::vector<uint8_t> Bgra(size_t(ScreenW) * ScreenH * 4);
  const size_t Bytes = F.Layout.BitsPerPixel / 8;
  for (size_t I = 0; I < size_t(ScreenW) * ScreenH; ++I) {
    uint32_t P = 0;
    std::memcpy(&P, &Out[I * Bytes], Bytes);
    const uint32_t Rgb = platform::RgbOfPixel(F.Layout, P);
    Bgra[I * 4] = uint8_t(Rgb), Bgra[I * 4 + 1] = uint8_t(Rgb >> 8), Bgra[I * 4 + 2] = uint8_t(Rgb >> 16);
    Bgra[I * 4 + 3] = 255;
  }
  // One step of a 5-bit field is 8.2 of 8 bits.
  benchpairs::RecordPixels(State, F.Name, Side, Bgra.data(), ScreenW * 4, ScreenW, ScreenH,
                           F.Layout.BitsPerPixel == 16 ? 9 : 1);
}

void BM_ScreenConvert_Ours(benchmark::State& State) {
  const ScreenFormat F = FormatOf(int(State.range(0)));
  const std::vector<uint8_t>& Frame = ScreenFrame();
  const platform::X11PixelConverter C(F.Layout);
  const size_t Row = F.Layout.RowBytes(ScreenW);
  std::vector<uint8_t> Out(Row * ScreenH);
  for (auto _ : State) {
    C.Convert(Frame.data(), ScreenW * 4, ScreenW, ScreenH, Out.data(), Row);
    benchmark::DoNotOptimize(Out.data());
    benchmark::ClobberMemory();
  }
  if (benchpairs::NeedsOutput(F.Name, "Ours")) RecordScreenPixels(State, F, "Ours", Out);
}

void BM_ScreenConvert_Pixman(benchmark::State& State) {
  const ScreenFormat F = FormatOf(int(State.range(0)));
  std::vector<uint8_t> Frame = ScreenFrame();
  const size_t Row = F.Layout.RowBytes(ScreenW);
  std::vector<uint8_t> Out(Row * ScreenH);
  pixman_image_t* Src = pixman_image_create_bits(PIXMAN_a8r8g8b8, ScreenW, ScreenH,
                                                 reinterpret_cast<uint32_t*>(Frame.data()), ScreenW * 4);
  pixman_image_t* Dst =
      pixman_image_create_bits(F.Pixman, ScreenW, ScreenH, reinterpret_cast<uint32_t*>(Out.data()), int(Row));
  for (auto _ : State) {
    pixman_image_composite32(PIXMAN_OP_SRC, Src, nullptr, Dst, 0, 0, 0, 0, 0, 0, ScreenW, ScreenH);
    benchmark::DoNotOptimize(Out.data());
    benchmark::ClobberMemory();
  }
  pixman_image_unref(Dst);
  pixman_image_unref(Src);
  if (benchpairs::NeedsOutput(F.Name, "Pixman")) RecordScreenPixels(State, F, "Pixman", Out);
}

}  // namespace

BENCHMARK(BM_ScreenConvert_Ours)->Arg(16)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenConvert_Pixman)->Arg(16)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CpuRendererFrame_Ours)->Args({900, 600})->Args({1800, 1200})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuRendererFrame_Pixman)->Args({900, 600})->Args({1800, 1200})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuRendererKind_Ours)->Arg(0)->Arg(SceneFills)->Arg(SceneImages1)->Arg(SceneImagesScaled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CpuRendererKind_Pixman)->Arg(0)->Arg(SceneFills)->Arg(SceneImages1)->Arg(SceneImagesScaled)->Unit(benchmark::kMicrosecond);
