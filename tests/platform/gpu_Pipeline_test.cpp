// Blending, sampling and encoder state of the CPU renderer, its fast paths
// against the general path, and the second line of defence against draws
// and copies past their resources.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "platform/View.h"
#include "platform/gpu/GpuView.h"
#include "tests/platform/GpuTestSupport.h"

using namespace gputest;

namespace {

// The byte a unit value in double stores as; far from a tie the float
// pipeline must give exactly this.
void ExpectStored(double Exact, uint8_t Got, const std::string& What) {
  const double V = std::clamp(Exact, 0.0, 1.0) * 255.0;
  const double Frac = V - std::floor(V);
  if (std::fabs(Frac - 0.5) < 1e-3)
    EXPECT_NEAR(double(Got), V, 0.5 + 1e-3) << What;
  else
    EXPECT_EQ(int(Got), int(std::nearbyint(V))) << What;
}

TEST(gpu_Pipeline, OnePixelBlendsExactlyPerFactorPair) {
  Programs P;
  const BlendFactor Factors[] = {BlendFactorZero, BlendFactorOne, BlendFactorSourceAlpha,
                                 BlendFactorOneMinusSourceAlpha};
  auto Value = [](BlendFactor F, double SrcA) {
    switch (F) {
      case BlendFactorZero: return 0.0;
      case BlendFactorOne: return 1.0;
      case BlendFactorSourceAlpha: return SrcA;
      default: return 1.0 - SrcA;
    }
  };
  const float Src[4] = {0.8f, 0.3f, 0.55f, 0.6f};
  const uint8_t Dst[4] = {40, 200, 90, 180};  // B, G, R, A
  const double DstUnit[4] = {Dst[2] / 255.0, Dst[1] / 255.0, Dst[0] / 255.0, Dst[3] / 255.0};  // R, G, B, A
  for (BlendFactor SF : Factors)
    for (BlendFactor DF : Factors) {
      auto Target = MakeTexture(3, 3);
      std::vector<uint8_t> Fill(3 * 3 * 4);
      for (size_t I = 0; I < Fill.size(); ++I) Fill[I] = Dst[I % 4];
      Target->ReplaceRegion(MakeRegion(0, 0, 3, 3), 0, Fill.data(), 12);
      // RGB and alpha take the pair in turn; the other keeps (One, Zero).
      for (bool OnAlpha : {false, true}) {
        auto A = OnAlpha ? Attachment(PixelFormatBGRA8Unorm, true, BlendFactorOne, BlendFactorZero, SF, DF)
                         : Attachment(PixelFormatBGRA8Unorm, true, SF, DF, BlendFactorOne, BlendFactorZero);
        Target->ReplaceRegion(MakeRegion(0, 0, 3, 3), 0, Fill.data(), 12);
        ASSERT_EQ(Draw(Target, {DrawCall(MakePipeline(ShaderTexts::RendererFillText, A),
                                         PixelQuad(1, 1, 2, 2, 3, 3, Src))}),
                  0);
        const std::vector<uint8_t> B = Bytes(*Target);
        const uint8_t* Px = &B[(1 * 3 + 1) * 4];
        for (int C = 0; C < 4; ++C) {
          const bool Paired = (C == 3) == OnAlpha;
          const double S = Src[C], D = DstUnit[C];
          const double Want = Paired ? S * Value(SF, Src[3]) + D * Value(DF, Src[3]) : S;
          const int ByteIndex = C == 3 ? 3 : 2 - C;
          ExpectStored(Want, Px[ByteIndex], "factors " + std::to_string(SF) + "," + std::to_string(DF) +
                                                " channel " + std::to_string(C) + (OnAlpha ? " alpha" : " rgb"));
        }
        EXPECT_EQ(B[0], Dst[0]) << "a pixel outside the quad changed";
      }
    }
}

// The sampler in double: the definition the renderer implements (texel
// positions quantised to 1/256, address modes on whole texels).
struct Model {
  const std::vector<std::vector<uint8_t>>& Levels;
  uint32_t W, H;
  const SamplerDescriptor& S;

  double Texel(uint32_t L, int64_t X, int64_t Y, int C) const {
    const uint32_t LW = std::max(1u, W >> L), LH = std::max(1u, H >> L);
    const int32_t TX = AddressModel(S.SAddressMode, X, int32_t(LW)), TY = AddressModel(S.TAddressMode, Y, int32_t(LH));
    const int Byte[4] = {2, 1, 0, 3};
    return Levels[L][(size_t(TY) * LW + size_t(TX)) * 4 + size_t(Byte[C])] / 255.0;
  }
  static int32_t AddressModel(SamplerAddressMode M, int64_t I, int32_t N) {
    if (M == SamplerAddressModeRepeat) return int32_t(((I % N) + N) % N);
    if (M == SamplerAddressModeMirrorRepeat) {
      const int64_t P = ((I % (2 * N)) + 2 * N) % (2 * N);
      return int32_t(P < N ? P : 2 * N - 1 - P);
    }
    return int32_t(std::clamp<int64_t>(I, 0, N - 1));
  }
  double Level(uint32_t L, SamplerMinMagFilter F, double U, double V, int C) const {
    const uint32_t LW = std::max(1u, W >> L), LH = std::max(1u, H >> L);
    const double QU = std::nearbyint(U * LW * 256) / 256, QV = std::nearbyint(V * LH * 256) / 256;
    if (F == SamplerMinMagFilterNearest) return Texel(L, int64_t(std::floor(QU)), int64_t(std::floor(QV)), C);
    const double X = QU - 0.5, Y = QV - 0.5, X0 = std::floor(X), Y0 = std::floor(Y), FX = X - X0, FY = Y - Y0;
    const int64_t IX = int64_t(X0), IY = int64_t(Y0);
    return (Texel(L, IX, IY, C) * (1 - FX) + Texel(L, IX + 1, IY, C) * FX) * (1 - FY) +
           (Texel(L, IX, IY + 1, C) * (1 - FX) + Texel(L, IX + 1, IY + 1, C) * FX) * FY;
  }
  double Sample(double U, double V, double Lod, int C) const {
    if (Lod <= 0) return Level(0, S.MagFilter, U, V, C);
    if (S.MipFilter == SamplerMipFilterNotMipmapped) return Level(0, S.MinFilter, U, V, C);
    Lod = std::min(Lod, double(Levels.size() - 1));
    if (S.MipFilter == SamplerMipFilterNearest) return Level(uint32_t(std::floor(Lod + 0.5)), S.MinFilter, U, V, C);
    const double L0 = std::floor(Lod), F = Lod - L0;
    if (F == 0) return Level(uint32_t(L0), S.MinFilter, U, V, C);
    return Level(uint32_t(L0), S.MinFilter, U, V, C) * (1 - F) + Level(uint32_t(L0) + 1, S.MinFilter, U, V, C) * F;
  }
};

TEST(gpu_Pipeline, SamplingMatchesTheDoubleModelForEveryFilterAndAddressMode) {
  std::mt19937 Rng(77);
  const uint32_t W = 13, H = 8;
  auto Tex = MakeTexture(W, H, PixelFormatBGRA8Unorm, 4);
  std::vector<std::vector<uint8_t>> Levels;
  for (uint32_t L = 0; L < 4; ++L) {
    Levels.emplace_back(Tex->RowBytes(L) * Tex->LevelHeight(L));
    for (uint8_t& B : Levels.back()) B = uint8_t(Rng());
    Tex->ReplaceRegion(MakeRegion(0, 0, Tex->LevelWidth(L), Tex->LevelHeight(L)), L, Levels.back().data(),
                       Tex->RowBytes(L));
  }
  const SamplerAddressMode Modes[] = {SamplerAddressModeClampToEdge, SamplerAddressModeRepeat,
                                      SamplerAddressModeMirrorRepeat};
  const SamplerMipFilter Mips[] = {SamplerMipFilterNotMipmapped, SamplerMipFilterNearest, SamplerMipFilterLinear};
  std::uniform_real_distribution<float> Coord(-2.5f, 3.5f), Lods(-1.0f, 4.5f);
  for (SamplerAddressMode M : Modes)
    for (SamplerMinMagFilter Min : {SamplerMinMagFilterNearest, SamplerMinMagFilterLinear})
      for (SamplerMinMagFilter Mag : {SamplerMinMagFilterNearest, SamplerMinMagFilterLinear})
        for (SamplerMipFilter Mip : Mips) {
          SamplerDescriptor S;
          S.MinFilter = Min, S.MagFilter = Mag, S.MipFilter = Mip;
          S.SAddressMode = M, S.TAddressMode = M;
          const Model Ref{Levels, W, H, S};
          for (int I = 0; I < 60; ++I) {
            const float U = Coord(Rng), V = Coord(Rng);
            const float Lod = std::nearbyint(Lods(Rng) * 256) / 256;
            const Float4 Got = SampleTexture(*Tex, S, U, V, Lod);
            const float G[4] = {Got.X, Got.Y, Got.Z, Got.W};
            for (int C = 0; C < 4; ++C)
              ASSERT_NEAR(G[C], Ref.Sample(U, V, Lod, C), 2e-6)
                  << "mode " << M << " min " << Min << " mag " << Mag << " mip " << Mip << " at " << U << ","
                  << V << " lod " << Lod;
          }
        }
}

TEST(gpu_Pipeline, LevelOfDetailPicksTheLevelTheDerivativeAsksFor) {
  Programs P;
  // A 64 x 64 texture whose 7 levels each hold one grey: level L = 10 * (L + 1).
  auto Tex = MakeTexture(64, 64, PixelFormatBGRA8Unorm, 7);
  for (uint32_t L = 0; L < 7; ++L) {
    std::vector<uint8_t> Grey(Tex->RowBytes(L) * Tex->LevelHeight(L), uint8_t(10 * (L + 1)));
    Tex->ReplaceRegion(MakeRegion(0, 0, Tex->LevelWidth(L), Tex->LevelHeight(L)), L, Grey.data(), Tex->RowBytes(L));
  }
  EXPECT_EQ(ComputeLod(*Tex, 1.0f / 64, 0, 0, 1.0f / 64), 0.0f);
  EXPECT_EQ(ComputeLod(*Tex, 4.0f / 64, 0, 0, 1.0f / 64), 2.0f);
  EXPECT_EQ(ComputeLod(*Tex, 0, 0, 0, 8.0f / 64), 3.0f);
  // Drawn into quads of the given sides, the linear-mip program shows level
  // log2(64 / side), clamped to the last level (side 0.25 asks for level 8).
  struct Case {
    float Side;
    uint8_t Grey;
  } const Cases[] = {{128, 10}, {64, 10}, {32, 20}, {16, 30}, {4, 50}, {1, 70}};
  for (const Case& C : Cases) {
    auto Target = MakeTexture(130, 130);
    const float White[4] = {1, 1, 1, 1};
    // An operator program (sampler 0 with nearest mips) under an identity matrix.
    auto Pipe = MakePipeline(ShaderTexts::OperatorTextureColourText7, Attachment(PixelFormatBGRA8Unorm, false));
    const float Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<Vertex> Q = PixelQuad(1, 1, 1 + C.Side, 1 + C.Side, 130, 130, White);
    for (Vertex& V : Q) V.P[0] /= 65, V.P[1] /= 65;  // pixel units to clip units
    DrawCall Call(Pipe, Q);
    Call.Matrix = Identity;
    Call.Tex = Tex;
    SamplerDescriptor S;
    S.MinFilter = S.MagFilter = SamplerMinMagFilterNearest;
    S.MipFilter = SamplerMipFilterNearest;
    Call.Sampler = SamplerState::Make(S);
    ASSERT_EQ(Draw(Target, {Call}), 0);
    EXPECT_EQ(Bytes(*Target)[(1 * 130 + 1) * 4], C.Grey) << "side " << C.Side;
  }
}

TEST(gpu_Pipeline, EncoderStateDoesNotLeakIntoTheNextEncoder) {
  Programs P;
  auto Pipe = MakePipeline(ShaderTexts::RendererFillText, Attachment(PixelFormatBGRA8Unorm, false));
  const float Red[4] = {1, 0, 0, 1};
  // Top-left, bottom-left, top-right: counter-clockwise on screen, a back face.
  const std::vector<Vertex> Q = PixelQuad(0, 0, 8, 8, 8, 8, Red);
  const uint32_t Size[2] = {8, 8};
  auto Target = MakeTexture(8, 8);
  RenderPassDescriptor Pass;
  Pass.ColorAttachments[0].Tex = Target;
  Pass.ColorAttachments[0].Load = LoadActionLoad;
  auto Configure = [&](RenderEncoder* E) {
    E->SetViewport({0, 0, 2, 2, 0, 1});
    E->SetCullMode(CullModeBack);
    E->SetRenderPipelineState(Pipe);
    E->SetVertexBytes(Size, sizeof(Size), 1);
    E->EndEncoding();
  };
  {
    CommandBuffer CB;  // no pipeline carried over
    Configure(CB.RenderCommandEncoder(Pass));
    RenderEncoder* E = CB.RenderCommandEncoder(Pass);
    E->SetVertexBytes(Q.data(), Q.size() * sizeof(Vertex), 0);
    E->SetVertexBytes(Size, sizeof(Size), 1);
    E->DrawPrimitives(PrimitiveTypeTriangleStrip, 0, 4);
    EXPECT_NE(CB.Error(), 0);
  }
  {
    CommandBuffer CB;  // no buffer carried over
    Configure(CB.RenderCommandEncoder(Pass));
    RenderEncoder* E = CB.RenderCommandEncoder(Pass);
    E->SetRenderPipelineState(Pipe);
    E->SetVertexBytes(Q.data(), Q.size() * sizeof(Vertex), 0);
    E->DrawPrimitives(PrimitiveTypeTriangleStrip, 0, 4);
    EXPECT_NE(CB.Error(), 0);
  }
  EXPECT_EQ(Bytes(*Target), std::vector<uint8_t>(8 * 8 * 4, 0));
  for (bool Fast : {true, false}) {
    FastPathsGuard G(Fast);
    CommandBuffer CB;  // neither viewport nor culling carried over: the whole target
    Configure(CB.RenderCommandEncoder(Pass));
    RenderEncoder* E = CB.RenderCommandEncoder(Pass);
    E->SetRenderPipelineState(Pipe);
    E->SetVertexBytes(Q.data(), Q.size() * sizeof(Vertex), 0);
    E->SetVertexBytes(Size, sizeof(Size), 1);
    E->DrawPrimitives(PrimitiveTypeTriangleStrip, 0, 4);
    EXPECT_EQ(CB.Error(), 0);
    const std::vector<uint8_t> B = Bytes(*Target);
    for (size_t I = 0; I < B.size(); I += 4) ASSERT_EQ(B[I + 2], 255) << "pixel " << I / 4 << " fast " << Fast;
    std::vector<uint8_t> Zero(8 * 8 * 4, 0);
    Target->ReplaceRegion(MakeRegion(0, 0, 8, 8), 0, Zero.data(), 32);
  }
}

// A queue hands a command buffer out again once only the queue holds it:
// reset as a new one, with no error, encoder state or bound bytes of its
// earlier use.
TEST(gpu_Pipeline, AQueueReusesOnlyReleasedCommandBuffersAndResetsThem) {
  Programs P;
  auto Pipe = MakePipeline(ShaderTexts::RendererFillText, Attachment(PixelFormatBGRA8Unorm, false));
  const float Red[4] = {1, 0, 0, 1};
  // A back face: culling would drop it, a 2 x 2 viewport would shrink it.
  const std::vector<Vertex> Q = PixelQuad(0, 0, 8, 8, 8, 8, Red);
  const uint32_t Size[2] = {8, 8};
  auto Target = MakeTexture(8, 8);
  RenderPassDescriptor Pass;
  Pass.ColorAttachments[0].Tex = Target;
  Pass.ColorAttachments[0].Load = LoadActionLoad;
  auto Queue = Device::CreateSystemDefaultDevice()->NewCommandQueue();

  auto First = Queue->NewCommandBuffer();
  const CommandBuffer* Used = First.get();
  RenderEncoder* E = First->RenderCommandEncoder(Pass);
  E->SetViewport({0, 0, 2, 2, 0, 1});
  E->SetCullMode(CullModeBack);
  E->SetRenderPipelineState(Pipe);
  E->SetVertexBytes(Q.data(), Q.size() * sizeof(Vertex), 0);
  E->SetVertexBytes(Size, sizeof(Size), 1);
  E->DrawPrimitives(PrimitiveTypeTriangleStrip, 0, 40);
  ASSERT_NE(First->Error(), 0) << "a vertex read past its buffer";
  First->BlitCommandEncoder()->EndEncoding();
  First->Commit();
  {
    auto Held = Queue->NewCommandBuffer();
    EXPECT_NE(Held.get(), Used) << "a command buffer still held is not handed out";
  }
  First.reset();

  auto Again = Queue->NewCommandBuffer();
  ASSERT_EQ(Again.get(), Used) << "a released command buffer is reused";
  EXPECT_EQ(Again->Error(), 0);
  EXPECT_EQ(Again->ErrorDescription(), "");
  EXPECT_FALSE(Again->IsCommitted());
  E = Again->RenderCommandEncoder(Pass);
  E->DrawPrimitives(PrimitiveTypeTriangleStrip, 0, 4);
  EXPECT_EQ(Again->ErrorDescription(), "draw without a pipeline");
  Again.reset();

  Again = Queue->NewCommandBuffer();
  ASSERT_EQ(Again.get(), Used);
  E = Again->RenderCommandEncoder(Pass);
  E->SetRenderPipelineState(Pipe);
  E->SetVertexBytes(Q.data(), Q.size() * sizeof(Vertex), 0);
  E->DrawPrimitives(PrimitiveTypeTriangleStrip, 0, 4);
  EXPECT_EQ(Again->ErrorDescription(), "draw: vertex read past the end of a buffer") << "no size bound from before";
  EXPECT_EQ(Bytes(*Target), std::vector<uint8_t>(8 * 8 * 4, 0));
  Again.reset();

  Again = Queue->NewCommandBuffer();
  ASSERT_EQ(Again.get(), Used);
  E = Again->RenderCommandEncoder(Pass);
  E->SetRenderPipelineState(Pipe);
  E->SetVertexBytes(Q.data(), Q.size() * sizeof(Vertex), 0);
  E->SetVertexBytes(Size, sizeof(Size), 1);
  E->DrawPrimitives(PrimitiveTypeTriangleStrip, 0, 4);
  EXPECT_EQ(Again->Error(), 0);
  const std::vector<uint8_t> B = Bytes(*Target);
  for (size_t I = 0; I < B.size(); I += 4) ASSERT_EQ(B[I + 2], 255) << "pixel " << I / 4 << ": the whole target";
}

// A seeded scene of rectangles: solid fills and 1:1 textured quads with every
// program kind and blending, edges on and off the pixel grid, partly outside
// the target, textures partly outside their quads, strips and lists.
void DrawSeededScene(uint32_t Seed, const std::shared_ptr<Texture>& Target) {
  std::mt19937 Rng(Seed);
  const uint32_t W = Target->GetWidth(), H = Target->GetHeight();
  std::vector<uint8_t> Start(W * H * 4);
  for (uint8_t& B : Start) B = uint8_t(Rng());
  Target->ReplaceRegion(MakeRegion(0, 0, W, H), 0, Start.data(), W * 4);
  auto Unit = [&] { return std::uniform_real_distribution<float>(0, 1)(Rng); };
  auto Pick = [&](int N) { return int(Rng() % unsigned(N)); };
  const ColorAttachmentDescriptor Blends[] = {
      Attachment(PixelFormatBGRA8Unorm, false),
      Attachment(PixelFormatBGRA8Unorm, true, BlendFactorSourceAlpha, BlendFactorOneMinusSourceAlpha, BlendFactorOne,
                 BlendFactorOneMinusSourceAlpha),
      Attachment(PixelFormatBGRA8Unorm, true, BlendFactorOne, BlendFactorOneMinusSourceAlpha, BlendFactorOne,
                 BlendFactorOneMinusSourceAlpha)};
  auto RandomTexels = [&](const Texture& T) {
    std::vector<uint8_t> Texels(T.RowBytes(0) * T.GetHeight());
    for (size_t K = 0; K < Texels.size(); K += 4) {
      const int Mode = Pick(4);
      const uint8_t A = Mode == 0 ? 0 : Mode == 1 ? 255 : uint8_t(Rng());
      Texels[K + 3] = A;
      for (int Ch = 0; Ch < 3; ++Ch) Texels[K + size_t(Ch)] = uint8_t(A ? Rng() % (A + 1u) : 0);
    }
    return Texels;
  };
  for (int I = 0; I < 40; ++I) {
    // Edges on pixel boundaries, on pixel centres (the top-left rule decides) or anywhere.
    const int Snap = Pick(4);
    float X0 = float(Pick(int(W) + 20) - 10), Y0 = float(Pick(int(H) + 20) - 10);
    float QW = float(1 + Pick(40)), QH = float(1 + Pick(40));
    if (Snap == 2) X0 += 0.5f, Y0 += 0.5f;
    if (Snap == 3) X0 += Unit(), Y0 += Unit(), QW += Unit();
    float Colour[4] = {Unit(), Unit(), Unit(), Unit()};
    if (Pick(4) == 0) Colour[3] = float(Pick(2));
    if (Pick(3) == 0) Colour[0] = Colour[1] = Colour[2] = Colour[3] = 1;
    if (Pick(12) == 0) Colour[Pick(4)] = Pick(2) ? INFINITY : 1.5f;  // out of range: clamped, never spread
    const ColorAttachmentDescriptor& Blend = Blends[Pick(3)];
    DrawCall C;
    const int Kind = Pick(5);
    const char* Text = Kind == 0   ? ShaderTexts::RendererFillText
                       : Kind == 1 ? ShaderTexts::RendererPresentText
                       : Kind == 2 ? ShaderTexts::OperatorPremulTextureColourText7
                       : Kind == 3 ? ShaderTexts::OperatorTextureColourText7
                                   : ShaderTexts::OperatorColourText;
    C.Pipeline = MakePipeline(Text, Blend);
    // Pixel-stage texts take pixels; the operators' matrix stage gets the
    // matrix that turns those pixels into clip units.
    if (Kind >= 2) {
      static float Scale[16];
      Scale[0] = 2.0f / float(W), Scale[5] = 2.0f / float(H), Scale[10] = 1, Scale[15] = 1;
      C.Matrix = Scale;
    }
    // Textures 1:1 on the quad, sometimes shifted so the quad reads past them.
    const uint32_t TW = uint32_t(QW) + uint32_t(Pick(3)), TH = uint32_t(QH);
    auto Tex = MakeTexture(std::max(1u, TW), std::max(1u, TH));
    const std::vector<uint8_t> Texels = RandomTexels(*Tex);
    Tex->ReplaceRegion(MakeRegion(0, 0, Tex->GetWidth(), Tex->GetHeight()), 0, Texels.data(), Tex->RowBytes(0));
    C.Tex = Tex;
    SamplerDescriptor S;
    S.MinFilter = S.MagFilter = Pick(2) ? SamplerMinMagFilterLinear : SamplerMinMagFilterNearest;
    C.Sampler = SamplerState::Make(S);
    const float U0 = float(Pick(3)) / float(Tex->GetWidth()), V0 = 0;
    const float U1 = U0 + QW / float(Tex->GetWidth()), V1 = QH / float(Tex->GetHeight());
    std::vector<Vertex> Q = PixelQuad(X0, Y0, X0 + QW, Y0 + QH, W, H, Colour, U0, V0, U1, V1);
    if (Pick(2)) {  // the same quad as a triangle list, in another vertex order
      Q = {Q[3], Q[2], Q[1], Q[0], Q[1], Q[2]};
      C.Type = PrimitiveTypeTriangle;
    }
    C.Vertices = Q;
    ASSERT_EQ(Draw(Target, {C}), 0);
    // The same image drawn again elsewhere on the grid, as glyphs and icons
    // are: with the same colour, another colour, or changed contents, so
    // results kept per texture are used and renewed.
    for (int Again = Pick(3); Again > 0; --Again) {
      const float DX = float(Pick(41) - 20), DY = float(Pick(31) - 15);
      for (Vertex& V : C.Vertices) V.P[0] += DX, V.P[1] += DY;
      switch (Pick(3)) {
        case 0: {
          const float New[4] = {Unit(), Unit(), Unit(), Unit()};
          for (Vertex& V : C.Vertices) std::copy(New, New + 4, V.C);
          break;
        }
        case 1: {
          const std::vector<uint8_t> New = RandomTexels(*C.Tex);
          C.Tex->ReplaceRegion(MakeRegion(0, 0, C.Tex->GetWidth(), C.Tex->GetHeight()), 0, New.data(),
                               C.Tex->RowBytes(0));
          break;
        }
        default: break;
      }
      ASSERT_EQ(Draw(Target, {C}), 0);
    }
  }
}

TEST(gpu_Pipeline, FastPathsGiveTheGeneralPathsBytes) {
  Programs P;
  for (uint32_t Seed = 1; Seed <= 40; ++Seed) {
    auto Fast = MakeTexture(97, 61), General = MakeTexture(97, 61);
    {
      FastPathsGuard G(true);
      DrawSeededScene(Seed, Fast);
    }
    {
      FastPathsGuard G(false);
      DrawSeededScene(Seed, General);
    }
    ASSERT_TRUE(SameBytes(*Fast, *General)) << "seed " << Seed;
  }
}

// Icon-like images drawn 1:1, where the fast path stores runs of one texel
// as one result word, copies opaque samples and passes over transparent
// holes: an opaque body of one colour with holes, a partial rim, and runs of
// every length, under every program, blending and colour that reach it.
TEST(gpu_Pipeline, FastPathsGiveTheGeneralPathsBytesOnIconImages) {
  Programs P;
  std::mt19937 Rng(32);
  constexpr uint32_t W = 53, H = 41, Side = 37;
  std::vector<uint8_t> Start(W * H * 4);
  for (uint8_t& B : Start) B = uint8_t(Rng());
  std::vector<uint8_t> Icon(Side * Side * 4);
  const uint8_t Body[3] = {uint8_t(Rng() % 256), uint8_t(Rng() % 256), uint8_t(Rng() % 256)};
  for (uint32_t Y = 0; Y < Side; ++Y)
    for (uint32_t X = 0; X < Side; ++X) {
      const double D = std::hypot(X + 0.5 - Side / 2.0, Y + 0.5 - Side / 2.0);
      uint8_t A = uint8_t(std::nearbyint(std::clamp((16.0 - D) / 1.5 + 0.5, 0.0, 1.0) * 255));
      if ((X / 3 + Y) % 7 == 0) A = 0;                                        // holes inside the body
      const bool Other = (X + 2 * Y) % 11 < 2 && A == 255;                    // short runs of another colour
      uint8_t* T = &Icon[(Y * Side + X) * 4];
      for (int C = 0; C < 3; ++C) T[C] = uint8_t((Other ? 255 - Body[C] : Body[C]) * A / 255);
      T[3] = A;
    }
  auto Tex = MakeTexture(Side, Side);
  Tex->ReplaceRegion(MakeRegion(0, 0, Side, Side), 0, Icon.data(), Side * 4);
  const ColorAttachmentDescriptor Blends[] = {
      Attachment(PixelFormatBGRA8Unorm, false),
      Attachment(PixelFormatBGRA8Unorm, true, BlendFactorSourceAlpha, BlendFactorOneMinusSourceAlpha, BlendFactorOne,
                 BlendFactorOneMinusSourceAlpha),
      Attachment(PixelFormatBGRA8Unorm, true, BlendFactorOne, BlendFactorOneMinusSourceAlpha, BlendFactorOne,
                 BlendFactorOneMinusSourceAlpha),
      Attachment(PixelFormatBGRA8Unorm, true, BlendFactorOne, BlendFactorOne, BlendFactorZero, BlendFactorSourceAlpha)};
  const char* const Texts[] = {ShaderTexts::RendererPresentText, ShaderTexts::OperatorPremulTextureColourText7,
                               ShaderTexts::OperatorTextureColourText7, ShaderTexts::OperatorPremulTextureAlphaText};
  const float Colours[][4] = {{1, 1, 1, 1}, {0.25f, 0.5f, 0.75f, 1}, {1, 1, 1, 0.5f}, {0.3f, 0.9f, 0.1f, 0}};
  static float Scale[16];
  Scale[0] = 2.0f / float(W), Scale[5] = 2.0f / float(H), Scale[10] = 1, Scale[15] = 1;
  for (size_t T = 0; T < std::size(Texts); ++T)
    for (size_t B = 0; B < std::size(Blends); ++B)
      for (const auto& Colour : Colours) {
        DrawCall C(MakePipeline(Texts[T], Blends[B]), {});
        if (T > 0) C.Matrix = Scale;
        C.Tex = Tex;
        C.Sampler = SamplerState::Make(SamplerDescriptor());
        // Twice, the second time partly off the target.
        std::vector<DrawCall> Calls;
        for (const float X0 : {3.0f, 30.0f}) {
          C.Vertices = PixelQuad(X0, X0 / 3, X0 + Side, X0 / 3 + Side, W, H, Colour);
          Calls.push_back(C);
        }
        std::shared_ptr<Texture> Got[2];
        for (bool Fast : {true, false}) {
          FastPathsGuard G(Fast);
          Got[Fast] = MakeTexture(W, H);
          Got[Fast]->ReplaceRegion(MakeRegion(0, 0, W, H), 0, Start.data(), W * 4);
          ASSERT_EQ(Draw(Got[Fast], Calls), 0);
        }
        ASSERT_TRUE(SameBytes(*Got[1], *Got[0]))
            << "text " << T << " blend " << B << " colour " << Colour[0] << "," << Colour[3];
      }
}

// The dice of a seeded scene: Target starts with seeded bytes, then Unit,
// Pick and Between draw from the same generator; Blends are the four
// blendings the scenes choose from.
struct SceneDice {
  SceneDice(uint32_t Seed, Texture& Target) : Rng(Seed) {
    const uint32_t W = Target.GetWidth(), H = Target.GetHeight();
    std::vector<uint8_t> Start(W * H * 4);
    for (uint8_t& B : Start) B = uint8_t(Rng());
    Target.ReplaceRegion(MakeRegion(0, 0, W, H), 0, Start.data(), W * 4);
  }
  float Unit() { return std::uniform_real_distribution<float>(0, 1)(Rng); }
  int Pick(int N) { return int(Rng() % unsigned(N)); }
  float Between(float Lo, float Hi) { return Lo + (Hi - Lo) * Unit(); }
  std::mt19937 Rng;
  const ColorAttachmentDescriptor Blends[4] = {
      Attachment(PixelFormatBGRA8Unorm, false),
      Attachment(PixelFormatBGRA8Unorm, true, BlendFactorSourceAlpha, BlendFactorOneMinusSourceAlpha, BlendFactorOne,
                 BlendFactorOneMinusSourceAlpha),
      Attachment(PixelFormatBGRA8Unorm, true, BlendFactorOne, BlendFactorOneMinusSourceAlpha, BlendFactorOne,
                 BlendFactorOneMinusSourceAlpha),
      Attachment(PixelFormatBGRA8Unorm, true, BlendFactorOne, BlendFactorOne, BlendFactorZero, BlendFactorSourceAlpha)};
};

// Seeded triangles and scaled quads that the span route shades (any
// orientation and scale, mipmapped textures, every filter and address mode,
// coordinates past the texture, gradients, colours out of range), and
// draws that must stay per pixel (sampling the target itself, perspective).
void DrawSeededSpanScene(uint32_t Seed, const std::shared_ptr<Texture>& Target) {
  SceneDice D(Seed, *Target);
  std::mt19937& Rng = D.Rng;
  const uint32_t W = Target->GetWidth(), H = Target->GetHeight();
  const char* const Texts[] = {ShaderTexts::RendererFillText,
                               ShaderTexts::RendererPresentText,
                               ShaderTexts::RendererTextureText,
                               ShaderTexts::OperatorTextureColourText7,
                               ShaderTexts::OperatorTextureAlphaText,
                               ShaderTexts::OperatorColourText,
                               ShaderTexts::OperatorPremulTextureColourText7,
                               ShaderTexts::OperatorPremulTextureAlphaText};
  const SamplerAddressMode Modes[] = {SamplerAddressModeClampToEdge, SamplerAddressModeRepeat,
                                      SamplerAddressModeMirrorRepeat};
  static float Scale[16];
  Scale[0] = 2.0f / float(W), Scale[5] = 2.0f / float(H), Scale[10] = 1, Scale[15] = 1;
  for (int I = 0; I < 30; ++I) {
    const int Text = D.Pick(8);
    DrawCall C;
    C.Pipeline = MakePipeline(Texts[Text], D.Blends[D.Pick(4)]);
    if (Text >= 2) C.Matrix = Scale;  // the matrix stage: the same pixels
    // A texture of premultiplied texels, mostly transparent or opaque, on every level.
    const uint32_t TW = uint32_t(1 + D.Pick(40)), TH = uint32_t(1 + D.Pick(40));
    uint32_t MaxLevels = 1;
    for (uint32_t S = std::max(TW, TH); S > 1; S >>= 1) ++MaxLevels;
    C.Tex = MakeTexture(TW, TH, PixelFormatBGRA8Unorm, 1 + uint32_t(D.Pick(int(MaxLevels))));
    for (uint32_t L = 0; L < C.Tex->GetMipmapLevelCount(); ++L) {
      std::vector<uint8_t> Texels(C.Tex->RowBytes(L) * C.Tex->LevelHeight(L));
      for (size_t K = 0; K < Texels.size(); K += 4) {
        const int Mode = D.Pick(3);
        const uint8_t A = Mode == 0 ? 0 : Mode == 1 ? 255 : uint8_t(Rng());
        Texels[K + 3] = A;
        for (int Ch = 0; Ch < 3; ++Ch) Texels[K + size_t(Ch)] = uint8_t(A ? Rng() % (A + 1u) : 0);
      }
      C.Tex->ReplaceRegion(MakeRegion(0, 0, C.Tex->LevelWidth(L), C.Tex->LevelHeight(L)), L, Texels.data(),
                           C.Tex->RowBytes(L));
    }
    SamplerDescriptor S;
    S.MinFilter = D.Pick(2) ? SamplerMinMagFilterLinear : SamplerMinMagFilterNearest;
    S.MagFilter = D.Pick(2) ? SamplerMinMagFilterLinear : SamplerMinMagFilterNearest;
    S.MipFilter = SamplerMipFilter(D.Pick(3));
    S.SAddressMode = Modes[D.Pick(3)], S.TAddressMode = Modes[D.Pick(3)];
    C.Sampler = SamplerState::Make(S);
    auto Colour = [&](Vertex& V) {
      for (float& Ch : V.C) Ch = D.Pick(10) ? D.Unit() : D.Pick(2) ? 1.5f : -0.25f;
      if (D.Pick(20) == 0) V.C[D.Pick(4)] = INFINITY;
    };
    // Pixel-stage coordinates (centred, y up) of a point given in target pixels.
    auto At = [&](float X, float Y, float U, float V) {
      return Vertex{{X - float(W) / 2, float(H) / 2 - Y, 0, 1}, {U, V, 0, 0}, {1, 1, 1, 1}};
    };
    if (D.Pick(2)) {  // a quad at scale 0.3 to 3, coordinates within or past the texture
      const float X0 = D.Between(-10, float(W)), Y0 = D.Between(-10, float(H));
      const float SX = D.Pick(4) ? 1.5f : D.Between(0.3f, 3), SY = D.Pick(4) ? SX : D.Between(0.3f, 3);
      const float QW = float(TW) * SX, QH = float(TH) * SY;
      const float U0 = D.Pick(2) ? 0.0f : D.Between(-1, 1), V0 = D.Pick(2) ? 0.0f : D.Between(-1, 1);
      const float U1 = U0 + (D.Pick(2) ? 1.0f : D.Between(0.5f, 2.5f)), V1 = V0 + (D.Pick(2) ? 1.0f : D.Between(0.5f, 2.5f));
      C.Vertices = {At(X0, Y0, U0, V0), At(X0, Y0 + QH, U0, V1), At(X0 + QW, Y0, U1, V0), At(X0 + QW, Y0 + QH, U1, V1)};
      const bool Gradient = D.Pick(2);
      Colour(C.Vertices[0]);
      for (Vertex& V : C.Vertices)
        if (Gradient)
          Colour(V);
        else
          std::copy(C.Vertices[0].C, C.Vertices[0].C + 4, V.C);
    } else {  // triangles of any shape and orientation, sometimes lines or points
      const PrimitiveType Types[] = {PrimitiveTypeTriangle, PrimitiveTypeTriangle, PrimitiveTypeLine,
                                     PrimitiveTypeLineStrip, PrimitiveTypePoint};
      C.Type = Types[D.Pick(5)];
      for (int K = 0; K < 6; ++K) {
        C.Vertices.push_back(At(D.Between(-15, float(W) + 15), D.Between(-15, float(H) + 15), D.Between(-1, 2), D.Between(-1, 2)));
        Colour(C.Vertices.back());
      }
    }
    if (D.Pick(15) == 0) C.Tex = Target;  // sampling the target: per pixel, in pixel order
    if (D.Pick(15) == 0)                  // perspective: per pixel
      for (Vertex& V : C.Vertices) V.P[3] = D.Between(0.5f, 2), V.P[0] *= V.P[3], V.P[1] *= V.P[3];
    ASSERT_EQ(Draw(Target, {C}), 0);
  }
}

TEST(gpu_Pipeline, SpanPathsGiveTheGeneralPathsBytes) {
  Programs P;
  for (uint32_t Seed = 1; Seed <= 40; ++Seed) {
    auto Fast = MakeTexture(83, 57), General = MakeTexture(83, 57);
    {
      FastPathsGuard G(true);
      DrawSeededSpanScene(Seed, Fast);
    }
    {
      FastPathsGuard G(false);
      DrawSeededSpanScene(Seed, General);
    }
    ASSERT_TRUE(SameBytes(*Fast, *General)) << "seed " << Seed;
  }
}

// Bytes to unit floats four at a time without a division: every byte in
// every lane gives the float byte / 255, as the texel table holds it.
TEST(gpu_Pipeline, ByteLanesGiveEveryByteOver255) {
  for (uint32_t K = 0; K < 256; ++K) {
    const LaneWords W = {K, K << 8, K << 16, K << 24};
    Lanes R, G, B, A;
    UnpackLanes(W, R, G, B, A);
    const float Want = float(K) / 255.0f;
    ASSERT_EQ(Want, ByteToUnit[K]) << K;
    for (const float Got : {B[0], G[1], R[2], A[3]}) ASSERT_EQ(std::memcmp(&Got, &Want, 4), 0) << K;
  }
}

// Spans of sources that are bytes over 255 take the integer store and give
// the float steps' bytes; one channel a float off a byte (a step either
// way, out of range, not a number) leaves the span to the float steps with
// nothing stored. Negative zero is zero to both.
TEST(gpu_Pipeline, SpansOfByteSourcesTakeTheIntegerStoreOnlyWhenEveryChannelIsAByte) {
  BlendState Over;
  Over.Enabled = true;
  Over.SrcRgb = Over.SrcAlpha = BlendFactorOne;
  Over.DstRgb = Over.DstAlpha = BlendFactorOneMinusSourceAlpha;
  std::mt19937 Rng(34);
  for (const int N : {1, 3, 4, 7, 8, 13, SpanPixels}) {
    SpanColours S{};
    std::vector<uint8_t> Start(size_t(N) * 4);
    for (uint8_t& B : Start) B = uint8_t(Rng());
    for (int I = 0; I < N; ++I) {
      const uint32_t A = Rng() % 256;
      S.A[I] = ByteToUnit[A];
      for (float* C : {S.R, S.G, S.B}) C[I] = ByteToUnit[Rng() % (A + 1)];
    }
    S.R[0] = -0.0f, S.A[N - 1] = ByteToUnit[255];
    std::vector<uint8_t> Float = Start, Int = Start;
    StoreSpanBGRA8(Float.data(), Over, S, N);
    ASSERT_TRUE(StoreOverBytesBGRA8(Int.data(), S, N)) << N;
    EXPECT_EQ(Int, Float) << N;
    const float Byte = S.G[N / 2];
    for (const float Off : {std::nextafter(Byte, 2.0f), std::nextafter(Byte, -1.0f), 1.5f, -1.0f, NAN}) {
      S.G[N / 2] = Off;
      std::vector<uint8_t> Left = Start;
      EXPECT_FALSE(StoreOverBytesBGRA8(Left.data(), S, N)) << N << " " << Off;
      EXPECT_EQ(Left, Start);
    }
    S.G[N / 2] = Byte;
  }
}

// The bytes the calls leave over the same start bytes, drawn with the fast
// paths on (first) and off (second).
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> FastAndGeneralBytes(uint32_t W, uint32_t H,
                                                                          const std::vector<uint8_t>& Start,
                                                                          const std::vector<DrawCall>& Calls) {
  std::vector<uint8_t> Out[2];
  for (const bool Fast : {true, false}) {
    auto T = MakeTexture(W, H);
    T->ReplaceRegion(MakeRegion(0, 0, W, H), 0, Start.data(), W * 4);
    FastPathsGuard G(Fast);
    EXPECT_EQ(Draw(T, Calls), 0);
    Out[Fast ? 0 : 1] = Bytes(*T);
  }
  return {std::move(Out[0]), std::move(Out[1])};
}

// Fills of colours that are bytes over 255, which the fast paths blend in
// integer steps eight pixels at a time: every blending, alphas at the ends
// and inside the range, widths that leave every tail, over a target holding
// every byte value, as rectangles and as single triangles (the span route);
// against the general path's bytes.
TEST(gpu_Pipeline, FillsOfByteColoursGiveTheGeneralPathsBytes) {
  Programs P;
  constexpr uint32_t W = 40, H = 3;
  const ColorAttachmentDescriptor Blends[] = {
      Attachment(PixelFormatBGRA8Unorm, true, BlendFactorSourceAlpha, BlendFactorOneMinusSourceAlpha, BlendFactorOne,
                 BlendFactorOneMinusSourceAlpha),
      Attachment(PixelFormatBGRA8Unorm, true, BlendFactorOne, BlendFactorOneMinusSourceAlpha, BlendFactorOne,
                 BlendFactorOneMinusSourceAlpha),
      Attachment(PixelFormatBGRA8Unorm, true, BlendFactorSourceAlpha, BlendFactorOne, BlendFactorZero,
                 BlendFactorSourceAlpha)};
  std::mt19937 Rng(33);
  for (const ColorAttachmentDescriptor& Blend : Blends)
    for (const int Alpha : {0, 1, 2, 77, 128, 200, 254, 255}) {
      std::vector<uint8_t> Start(W * H * 4);
      for (size_t I = 0; I < Start.size(); ++I) Start[I] = uint8_t(I * 7 + I / 256);
      const float Colour[4] = {float(Rng() % 256) / 255.0f, float(Rng() % 256) / 255.0f, float(Rng() % 256) / 255.0f,
                               float(Alpha) / 255.0f};
      std::vector<DrawCall> Calls;
      for (uint32_t Width = 1, X = 0; X + Width <= W; X += Width, ++Width) {
        Calls.emplace_back(MakePipeline(ShaderTexts::RendererFillText, Blend),
                           PixelQuad(float(X), 0, float(X + Width), float(H), W, H, Colour));
        Calls.push_back(Calls.back());
        Calls.back().Vertices = PixelQuad(float(X), 0, float(X + 2 * Width), float(2 * H), W, H, Colour);
        Calls.back().Vertices.resize(3);
        Calls.back().Type = PrimitiveTypeTriangle;
      }
      const auto [Fast, General] = FastAndGeneralBytes(W, H, Start, Calls);
      EXPECT_EQ(Fast, General) << "alpha " << Alpha;
    }
}

// Seeded fills wide enough for every step of the integer blend (sixteen,
// eight, four and single pixels, with AVX2 where the processor has it):
// rectangles of random widths up to 70 at random columns over random bytes,
// random byte colours and alphas under the fill blendings; against the
// general path's bytes.
TEST(gpu_Pipeline, WideFillsOfByteColoursGiveTheGeneralPathsBytes) {
  Programs P;
  constexpr uint32_t W = 96, H = 24;
  std::mt19937 Rng(35);
  const ColorAttachmentDescriptor Blends[] = {
      Attachment(PixelFormatBGRA8Unorm, true, BlendFactorSourceAlpha, BlendFactorOneMinusSourceAlpha, BlendFactorOne,
                 BlendFactorOneMinusSourceAlpha),
      Attachment(PixelFormatBGRA8Unorm, true, BlendFactorOne, BlendFactorOneMinusSourceAlpha, BlendFactorOne,
                 BlendFactorOneMinusSourceAlpha)};
  for (const ColorAttachmentDescriptor& Blend : Blends) {
    const auto Pipe = MakePipeline(ShaderTexts::RendererFillText, Blend);
    std::vector<DrawCall> Calls;
    for (int I = 0; I < 120; ++I) {
      const uint32_t Width = 1 + Rng() % 70, X = Rng() % (W - Width + 1), Y = Rng() % (H - 2);
      const float Colour[4] = {float(Rng() % 256) / 255.0f, float(Rng() % 256) / 255.0f,
                               float(Rng() % 256) / 255.0f, float(Rng() % 256) / 255.0f};
      Calls.emplace_back(Pipe, PixelQuad(float(X), float(Y), float(X + Width), float(Y + 1 + Rng() % 2), W, H, Colour));
    }
    std::vector<uint8_t> Start(W * H * 4);
    for (uint8_t& B : Start) B = uint8_t(Rng());
    const auto [Fast, General] = FastAndGeneralBytes(W, H, Start, Calls);
    EXPECT_EQ(Fast, General);
  }
}

// One pipeline filling with more colours than it keeps tables for, in an
// order that hits kept tables, evicts them and asks for them again: every
// fill must store with its own colour's table.
TEST(gpu_Pipeline, KeptColourTablesFollowEachFillsColour) {
  Programs P;
  constexpr uint32_t W = 64, H = 48;
  std::mt19937 Rng(34);
  float Colours[90][4];
  for (auto& C : Colours)
    for (float& Ch : C) Ch = float(Rng() % 256) / 255.0f;
  const auto Pipe = MakePipeline(ShaderTexts::RendererFillText,
                                 Attachment(PixelFormatBGRA8Unorm, true, BlendFactorSourceAlpha,
                                            BlendFactorOneMinusSourceAlpha, BlendFactorOne,
                                            BlendFactorOneMinusSourceAlpha));
  std::vector<DrawCall> Calls;
  for (int I = 0; I < 400; ++I) {
    // Runs through all colours, then back to a few recent ones, then at random.
    const size_t K = I < 180 ? size_t(I) % 90 : I < 260 ? size_t(I % 7) : Rng() % 90;
    const float X = float(Rng() % (W - 8)), Y = float(Rng() % (H - 8));
    Calls.emplace_back(Pipe, PixelQuad(X, Y, X + float(1 + Rng() % 8), Y + float(1 + Rng() % 8), W, H,
                                       Colours[K]));
  }
  std::vector<uint8_t> Start(W * H * 4);
  for (uint8_t& B : Start) B = uint8_t(Rng());
  const auto [Fast, General] = FastAndGeneralBytes(W, H, Start, Calls);
  EXPECT_EQ(Fast, General);
}

// The integer source-over store against the float steps for every
// (source channel, source alpha, destination channel) triple: for each
// alpha, three (source, destination) pairs a pixel in its colour channels
// and every destination alpha in its alpha channel. The integer store runs
// in pieces of 13, 8 and 3 pixels so its eight-, four- and one-pixel loops
// all take part.
TEST(gpu_Pipeline, IntegerSourceOverGivesTheFloatStepsBytesForEveryTriple) {
  BlendState Over;
  Over.Enabled = true;
  Over.SrcRgb = Over.SrcAlpha = BlendFactorOne;
  Over.DstRgb = Over.DstAlpha = BlendFactorOneMinusSourceAlpha;
  ASSERT_TRUE(IsPremultipliedOver(Over));
  constexpr int Pixels = (65536 + 2) / 3;  // every pair once per alpha
  std::vector<uint8_t> Src(size_t(Pixels) * 4), Float(size_t(Pixels) * 4), Int;
  SpanColours S;
  int Failures = 0;
  for (int A = 0; A < 256; ++A) {
    for (int K = 0; K < Pixels; ++K) {
      uint8_t* P = &Src[size_t(K) * 4];
      uint8_t* D = &Float[size_t(K) * 4];
      for (int C = 0; C < 3; ++C) {
        const int Pair = (3 * K + C) & 0xFFFF;
        P[C] = uint8_t(Pair & 255), D[C] = uint8_t(Pair >> 8);
      }
      P[3] = uint8_t(A), D[3] = uint8_t(K & 255);
    }
    Int = Float;
    for (int First = 0; First < Pixels; First += SpanPixels) {
      const int N = std::min(SpanPixels, Pixels - First);
      for (int I = 0; I < SpanPixels; ++I) {
        const uint8_t* P = &Src[size_t(std::min(First + I, Pixels - 1)) * 4];
        S.B[I] = ByteToUnit[P[0]], S.G[I] = ByteToUnit[P[1]], S.R[I] = ByteToUnit[P[2]], S.A[I] = ByteToUnit[P[3]];
      }
      StoreSpanBGRA8(&Float[size_t(First) * 4], Over, S, N);
    }
    const int Pieces[] = {13, 8, 3};
    for (int First = 0, Piece = 0; First < Pixels; First += Pieces[Piece], Piece = (Piece + 1) % 3)
      StoreOverWordsBGRA8(&Int[size_t(First) * 4], &Src[size_t(First) * 4], std::min(Pieces[Piece], Pixels - First));
    for (size_t I = 0; I < Int.size() && Failures < 10; ++I)
      if (Int[I] != Float[I]) {
        ++Failures;
        ADD_FAILURE() << "source " << int(Src[I]) << " alpha " << A << " pixel " << I / 4 << " byte " << I % 4
                      << ": float " << int(Float[I]) << ", integer " << int(Int[I]);
      }
  }
}

// Span forms standing in for channel-wise programs, each a way a program
// may or may not keep its texels: as they are; a float step off a byte that
// every store absorbs; channels above alpha cut to it (only premultiplied
// texels kept); one premultiplied pair or one other pair made another byte;
// the alpha changed.
template <class Change>
void ChangeEachTexel(SpanColours& T, int N, Change C) {
  for (int I = 0; I < N; ++I)
    for (float* Ch : {T.R + I, T.G + I, T.B + I}) *Ch = C(*Ch, T.A[I]);
}
bool IsByte(float V, int K) { return V == ByteToUnit[K]; }
void KeepSpan(const SpanColours&, SpanColours&, int) {}
void NudgeSpan(const SpanColours&, SpanColours& T, int N) {
  ChangeEachTexel(T, N, [](float C, float A) { return IsByte(C, 7) && IsByte(A, 9) ? std::nextafter(C, 1.0f) : C; });
}
void CutToAlphaSpan(const SpanColours&, SpanColours& T, int N) {
  ChangeEachTexel(T, N, [](float C, float A) { return C > A ? A : C; });
}
void OnePremultipliedPairSpan(const SpanColours&, SpanColours& T, int N) {
  ChangeEachTexel(T, N, [](float C, float A) { return IsByte(C, 100) && IsByte(A, 200) ? ByteToUnit[101] : C; });
}
void OneOtherPairSpan(const SpanColours&, SpanColours& T, int N) {
  ChangeEachTexel(T, N, [](float C, float A) { return IsByte(C, 201) && IsByte(A, 200) ? ByteToUnit[200] : C; });
}
void AlphaSpan(const SpanColours&, SpanColours& T, int N) {
  for (int I = 0; I < N; ++I)
    if (IsByte(T.A[I], 128)) T.A[I] = ByteToUnit[127];
}

// What the (channel, alpha) pairs tell of a channel-wise program: which
// texels it stores as the integer store of the texel itself, for fake span
// forms and for the operator programs with the colours drawing uses.
TEST(gpu_Pipeline, ChannelWiseProgramsAreKnownFromEveryChannelAlphaPair) {
  const Float4 White{1, 1, 1, 1};
  const struct {
    SpanFunction Span;
    KeptTexels Want;
  } Fakes[] = {{KeepSpan, KeptTexels::AllTexels},
               {NudgeSpan, KeptTexels::AllTexels},
               {CutToAlphaSpan, KeptTexels::PremultipliedTexels},
               {OnePremultipliedPairSpan, KeptTexels::NoTexels},
               {OneOtherPairSpan, KeptTexels::PremultipliedTexels},
               {AlphaSpan, KeptTexels::NoTexels},
               {nullptr, KeptTexels::NoTexels}};
  for (size_t I = 0; I < std::size(Fakes); ++I) EXPECT_EQ(FindKeptTexels(Fakes[I].Span, White), Fakes[I].Want) << I;

  Programs P;
  const ColorAttachmentDescriptor Over = Attachment(PixelFormatBGRA8Unorm, true, BlendFactorOne,
                                                    BlendFactorOneMinusSourceAlpha, BlendFactorOne,
                                                    BlendFactorOneMinusSourceAlpha);
  const struct {
    const char* Text;
    Float4 Colour;
    KeptTexels Want;
  } Cases[] = {
      {ShaderTexts::OperatorTextureColourText7, White, KeptTexels::AllTexels},
      {ShaderTexts::OperatorTextureAlphaText, {0.5f, 0.25f, 0, 1}, KeptTexels::AllTexels},  // the colour's alpha only
      {ShaderTexts::OperatorTextureColourText7, {1, 1, 1, 0.5f}, KeptTexels::NoTexels},
      // Texels of alpha 0 lose their channels to the un-premultiplying.
      {ShaderTexts::OperatorPremulTextureColourText7, White, KeptTexels::PremultipliedTexels},
      {ShaderTexts::OperatorPremulTextureAlphaText, White, KeptTexels::PremultipliedTexels},
      {ShaderTexts::OperatorPremulTextureColourText7, {0.25f, 0.5f, 0.75f, 1}, KeptTexels::NoTexels},
      // Not channel-wise: the colour program and a sample program are never asked.
      {ShaderTexts::OperatorColourText, White, KeptTexels::NoTexels},
      {ShaderTexts::RendererPresentText, White, KeptTexels::NoTexels},
  };
  for (const auto& C : Cases) {
    auto Pipe = MakePipeline(C.Text, Over);
    ASSERT_TRUE(Pipe);
    EXPECT_EQ(Pipe->TexelsKeptOver(C.Colour), C.Want) << C.Text << " " << C.Colour.W;
    EXPECT_EQ(Pipe->TexelsKeptOver(C.Colour), C.Want) << "kept: " << C.Text;
  }
  // More colours than are kept, then the first again: found again, the same.
  auto Pipe = MakePipeline(ShaderTexts::OperatorTextureColourText7, Over);
  for (int K = 0; K < 6; ++K) EXPECT_EQ(Pipe->TexelsKeptOver({1, 1, 1, float(K) / 8}), KeptTexels::NoTexels) << K;
  EXPECT_EQ(Pipe->TexelsKeptOver(White), KeptTexels::AllTexels);
}

// Draws ask for the proof only once their colour has covered ProofTexels
// texels: before, the answer is NoTexels (the general shading); the texels
// add up per colour, and an answer found already is given at once.
TEST(gpu_Pipeline, TheTexelProofWaitsUntilItsColourHasCoveredEnoughTexels) {
  Programs P;
  const ColorAttachmentDescriptor Over = Attachment(PixelFormatBGRA8Unorm, true, BlendFactorOne,
                                                    BlendFactorOneMinusSourceAlpha, BlendFactorOne,
                                                    BlendFactorOneMinusSourceAlpha);
  constexpr uint64_t Proof = RenderPipelineState::ProofTexels;
  // The alpha program keeps every texel under any opaque colour.
  const Float4 White{1, 1, 1, 1}, Orange{1, 0.5f, 0, 1};
  struct Step {
    Float4 Colour;
    uint64_t Texels;
    KeptTexels Want;
  };
  const struct {
    const char* What;
    std::vector<Step> Steps;
  } Cases[] = {
      {"one small draw", {{White, 64 * 16, KeptTexels::NoTexels}}},
      {"one draw of the whole count", {{White, Proof, KeptTexels::AllTexels}}},
      {"draws adding up", {{White, Proof / 2, KeptTexels::NoTexels}, {White, Proof / 2 - 1, KeptTexels::NoTexels},
                           {White, 1, KeptTexels::AllTexels}, {White, 1, KeptTexels::AllTexels}}},
      {"per colour", {{White, Proof - 1, KeptTexels::NoTexels}, {Orange, Proof - 1, KeptTexels::NoTexels},
                      {Orange, 1, KeptTexels::AllTexels}, {White, 1, KeptTexels::AllTexels}}},
      {"a colour that keeps none", {{{1, 1, 1, 0.5f}, Proof, KeptTexels::NoTexels}}},
  };
  for (const auto& C : Cases) {
    auto Pipe = MakePipeline(ShaderTexts::OperatorTextureAlphaText, Over);
    ASSERT_TRUE(Pipe);
    for (size_t I = 0; I < C.Steps.size(); ++I)
      EXPECT_EQ(Pipe->TexelsKeptOverAfter(C.Steps[I].Colour, C.Steps[I].Texels), C.Steps[I].Want)
          << C.What << ", step " << I;
  }
  // Found by TexelsKeptOver first: known, so the first small draw takes it.
  auto Pipe = MakePipeline(ShaderTexts::OperatorTextureAlphaText, Over);
  ASSERT_EQ(Pipe->TexelsKeptOver(White), KeptTexels::AllTexels);
  EXPECT_EQ(Pipe->TexelsKeptOverAfter(White, 1), KeptTexels::AllTexels);
}

// A bilinear sample of four equal texels takes one of the values listed for
// its byte, for every weight pair; which programs, colours and blendings
// store every such opaque sample as its texel.
TEST(gpu_Pipeline, UniformOpaqueSamplesAreKnownForEveryByteAndWeight) {
  for (int K = 0; K < 256; ++K) {
    const UniformSample& U = UniformSampleValues(K);
    ASSERT_GE(U.Count, 1) << K;
    const float T = ByteToUnit[K];
    for (int J = 0; J < 256; ++J) {
      const float F = float(J) / 256.0f, G = 1.0f - F, H = T * G + T * F;
      for (int JY = 0; JY < 256; ++JY) {
        const float FY = float(JY) / 256.0f, GY = 1.0f - FY, V = H * GY + H * FY;
        ASSERT_NE(std::find(U.Values, U.Values + U.Count, V), U.Values + U.Count) << K << " " << J << " " << JY;
      }
    }
  }

  Programs P;
  const ColorAttachmentDescriptor Over = Attachment(PixelFormatBGRA8Unorm, true, BlendFactorOne,
                                                    BlendFactorOneMinusSourceAlpha, BlendFactorOne,
                                                    BlendFactorOneMinusSourceAlpha);
  const ColorAttachmentDescriptor Add = Attachment(PixelFormatBGRA8Unorm, true, BlendFactorOne, BlendFactorOne,
                                                   BlendFactorOne, BlendFactorOne);
  const ColorAttachmentDescriptor Replace = Attachment(PixelFormatBGRA8Unorm, false, BlendFactorOne,
                                                       BlendFactorZero, BlendFactorOne, BlendFactorZero);
  const Float4 White{1, 1, 1, 1};
  const struct {
    const char* Text;
    Float4 Colour;
    const ColorAttachmentDescriptor& Blend;
    bool Want;
  } Cases[] = {
      {ShaderTexts::OperatorPremulTextureColourText7, White, Over, true},
      {ShaderTexts::OperatorPremulTextureColourText7, White, Replace, true},
      {ShaderTexts::OperatorTextureColourText7, White, Over, true},
      {ShaderTexts::OperatorPremulTextureAlphaText, {0.5f, 0.25f, 0, 1}, Over, true},  // the colour's alpha only
      {ShaderTexts::OperatorPremulTextureColourText7, {0.25f, 0.5f, 0.75f, 1}, Over, false},
      {ShaderTexts::OperatorPremulTextureColourText7, {1, 1, 1, 0.5f}, Over, false},
      // The destination shows through an added source.
      {ShaderTexts::OperatorPremulTextureColourText7, White, Add, false},
      // A sampling program stores its sample; the colour program is not channel-wise.
      {ShaderTexts::RendererPresentText, White, Over, true},
      {ShaderTexts::OperatorColourText, White, Over, false},
  };
  for (const auto& C : Cases) {
    auto Pipe = MakePipeline(C.Text, C.Blend);
    ASSERT_TRUE(Pipe);
    EXPECT_EQ(Pipe->UniformOpaqueKept(C.Colour), C.Want) << C.Text << " " << C.Colour.X << " " << C.Colour.W;
    EXPECT_EQ(Pipe->UniformOpaqueKept(C.Colour), C.Want) << "kept: " << C.Text;
  }
}

// Words whose channels are at most their alpha, four at a time and in the
// tail: one channel one above its alpha, at any place, makes the run not so.
TEST(gpu_Pipeline, PremultipliedWordsFindEveryChannelAboveItsAlpha) {
  for (int N = 1; N <= 11; ++N) {
    std::vector<uint32_t> Words(size_t(N), 0);
    for (int I = 0; I < N; ++I) Words[size_t(I)] = uint32_t(I * 23) << 24 | uint32_t(I * 23) * 0x010101u;
    const auto* Bytes = reinterpret_cast<const uint8_t*>(Words.data());
    ASSERT_TRUE(PremultipliedWords(Bytes, N)) << N;
    for (int At = 0; At < N; ++At)
      for (const int Shift : {0, 8, 16}) {
        const uint32_t Was = Words[size_t(At)];
        const uint32_t Alpha = Was >> 24;
        if (Alpha == 255) continue;
        Words[size_t(At)] = (Was & ~(255u << Shift)) | (Alpha + 1) << Shift;
        EXPECT_FALSE(PremultipliedWords(Bytes, N)) << N << " " << At << " " << Shift;
        Words[size_t(At)] = Was;
      }
  }
}

// Every (channel, alpha) pair as a texel, drawn 1:1 under each operator
// program, colour and blending that reaches the texel-keeping route: rows of
// premultiplied and of other texels, runs that turn from one to the other
// inside a span, over a target of seeded bytes; against the general path.
TEST(gpu_Pipeline, TexelsKeptByTheirProgramGiveTheGeneralPathsBytes) {
  Programs P;
  constexpr uint32_t Side = 256;
  std::vector<uint8_t> Texels(Side * Side * 4), Start(Side * Side * 4);
  for (uint32_t A = 0; A < Side; ++A)
    for (uint32_t C = 0; C < Side; ++C) {
      uint8_t* T = &Texels[(A * Side + C) * 4];
      T[0] = uint8_t(C), T[1] = uint8_t(C / 2), T[2] = uint8_t(C * 3 / 4), T[3] = uint8_t(A);
    }
  std::mt19937 Rng(36);
  for (uint8_t& B : Start) B = uint8_t(Rng());
  auto Tex = MakeTexture(Side, Side);
  Tex->ReplaceRegion(MakeRegion(0, 0, Side, Side), 0, Texels.data(), Side * 4);
  const ColorAttachmentDescriptor Blends[] = {
      Attachment(PixelFormatBGRA8Unorm, true, BlendFactorOne, BlendFactorOneMinusSourceAlpha, BlendFactorOne,
                 BlendFactorOneMinusSourceAlpha),
      Attachment(PixelFormatBGRA8Unorm, true, BlendFactorSourceAlpha, BlendFactorOneMinusSourceAlpha, BlendFactorOne,
                 BlendFactorOneMinusSourceAlpha)};
  const char* const Texts[] = {ShaderTexts::OperatorPremulTextureColourText7, ShaderTexts::OperatorTextureColourText7,
                               ShaderTexts::OperatorPremulTextureAlphaText, ShaderTexts::OperatorTextureAlphaText};
  const float Colours[][4] = {{1, 1, 1, 1}, {0.25f, 0.5f, 0.75f, 1}, {1, 1, 1, 0.5f}};
  static float Scale[16];
  Scale[0] = 2.0f / float(Side), Scale[5] = 2.0f / float(Side), Scale[10] = 1, Scale[15] = 1;
  for (size_t T = 0; T < std::size(Texts); ++T)
    for (size_t B = 0; B < std::size(Blends); ++B)
      for (const auto& Colour : Colours) {
        // Two quads cut at column 253, so rows end inside a group of four
        // texels on both sides of the cut.
        constexpr float Cut = 253;
        DrawCall C(MakePipeline(Texts[T], Blends[B]),
                   PixelQuad(0, 0, Cut, Side, Side, Side, Colour, 0, 0, Cut / Side, 1));
        C.Matrix = Scale;
        C.Tex = Tex;
        C.Sampler = SamplerState::Make(SamplerDescriptor());
        DrawCall Rest = C;
        Rest.Vertices = PixelQuad(Cut, 0, Side, Side, Side, Side, Colour, Cut / Side, 0, 1, 1);
        // The fast path's draw both before the program's proof (too few
        // texels to ask for it: the general shading) and after it.
        for (const bool Proven : {false, true}) {
          if (Proven) C.Pipeline->TexelsKeptOver({Colour[0], Colour[1], Colour[2], Colour[3]});
          std::shared_ptr<Texture> Got[2];
          for (bool Fast : {true, false}) {
            FastPathsGuard G(Fast);
            Got[Fast] = MakeTexture(Side, Side);
            Got[Fast]->ReplaceRegion(MakeRegion(0, 0, Side, Side), 0, Start.data(), Side * 4);
            ASSERT_EQ(Draw(Got[Fast], {C, Rest}), 0);
          }
          ASSERT_TRUE(SameBytes(*Got[1], *Got[0])) << "text " << T << " blend " << B << " colour " << Colour[0]
                                                   << "," << Colour[3] << (Proven ? " proven" : " unproven");
        }
      }
}

TEST(gpu_Pipeline, DrawsAndCopiesPastTheirResourcesDoNothingAndReportAnError) {
  Programs P;
  auto Pipe = MakePipeline(ShaderTexts::RendererFillText, Attachment(PixelFormatBGRA8Unorm, false));
  const float Red[4] = {1, 0, 0, 1};
  const std::vector<Vertex> Q = PixelQuad(0, 0, 4, 4, 4, 4, Red);
  const uint32_t Size[2] = {4, 4};
  auto Target = MakeTexture(4, 4);
  RenderPassDescriptor Pass;
  Pass.ColorAttachments[0].Tex = Target;
  Pass.ColorAttachments[0].Load = LoadActionLoad;
  auto Buf = std::make_shared<Buffer>();
  auto Dev = Device::CreateSystemDefaultDevice();
  const auto QBuf = Dev->NewBuffer(Q.data(), Q.size() * sizeof(Vertex));
  struct Case {
    const char* What;
    uint32_t Start, Count;
    size_t Offset;
  } const Cases[] = {
      {"count past the buffer", 0, 5, 0},
      {"start past the buffer", 2, 4, 0},
      {"offset moves the last vertex out", 0, 4, 8},
      {"offset past the end", 0, 1, 4 * sizeof(Vertex) + 1},
  };
  for (const Case& C : Cases) {
    CommandBuffer CB;
    RenderEncoder* E = CB.RenderCommandEncoder(Pass);
    E->SetRenderPipelineState(Pipe);
    E->SetVertexBuffer(QBuf, C.Offset, 0);
    E->SetVertexBytes(Size, sizeof(Size), 1);
    E->DrawPrimitives(PrimitiveTypeTriangleStrip, C.Start, C.Count);
    EXPECT_EQ(CB.Error(), CommandBufferErrorInvalidResource) << C.What;
    EXPECT_FALSE(CB.ErrorDescription().empty()) << C.What;
    EXPECT_EQ(Bytes(*Target), std::vector<uint8_t>(4 * 4 * 4, 0)) << C.What;
  }
  // A format the pipeline was not made for.
  {
    auto R8 = MakeTexture(4, 4, PixelFormatR8Unorm);
    RenderPassDescriptor P8;
    P8.ColorAttachments[0].Tex = R8;
    CommandBuffer CB;
    RenderEncoder* E = CB.RenderCommandEncoder(P8);
    E->SetRenderPipelineState(Pipe);
    E->SetVertexBytes(Q.data(), Q.size() * sizeof(Vertex), 0);
    E->SetVertexBytes(Size, sizeof(Size), 1);
    E->DrawPrimitives(PrimitiveTypeTriangleStrip, 0, 4);
    EXPECT_NE(CB.Error(), 0);
    EXPECT_EQ(Bytes(*R8), std::vector<uint8_t>(16, 0));
  }
  // Texture regions: replace and read back refuse, the blit sets the error.
  auto Small = MakeTexture(4, 4), Other = MakeTexture(8, 8);
  std::vector<uint8_t> Ones(8 * 8 * 4, 1);
  EXPECT_FALSE(Small->ReplaceRegion(MakeRegion(2, 0, 3, 1), 0, Ones.data(), 32));
  EXPECT_FALSE(Small->ReplaceRegion(MakeRegion(0, 0, 1, 1), 1, Ones.data(), 32));
  EXPECT_FALSE(Small->ReplaceRegion(MakeRegion(0, 0, 4, 4), 0, Ones.data(), 8));  // rows too short
  EXPECT_FALSE(Small->GetBytes(Ones.data(), 32, 0, MakeRegion(0, 3, 4, 2), 0));
  EXPECT_EQ(Bytes(*Small), std::vector<uint8_t>(4 * 4 * 4, 0));
  Other->ReplaceRegion(MakeRegion(0, 0, 8, 8), 0, Ones.data(), 32);
  CommandBuffer CB;
  BlitEncoder* B = CB.BlitCommandEncoder();
  B->Copy(*Other, 0, 0, {4, 4, 0}, {5, 4, 1}, *Small, 0, 0, {0, 0, 0});
  EXPECT_EQ(CB.Error(), CommandBufferErrorInvalidResource);
  EXPECT_EQ(Bytes(*Small), std::vector<uint8_t>(4 * 4 * 4, 0));
  CommandBuffer Good;
  Good.BlitCommandEncoder()->Copy(*Other, 0, 0, {4, 4, 0}, {4, 4, 1}, *Small, 0, 0, {0, 0, 0});
  EXPECT_EQ(Good.Error(), 0);
  EXPECT_EQ(Bytes(*Small), std::vector<uint8_t>(4 * 4 * 4, 1));
}

// A new texture reads as zeros everywhere a writer has not stored, whether
// the writer stores through LevelBytesForOverwrite or ReplaceRegion, on
// memory that held other bytes before (the heap block of a freed one; under
// AddressSanitizer, its malloc fill).
TEST(gpu_Pipeline, NewLevelsReadZeroWhereNoWriterStored) {
  const struct {
    const char* Name;
    uint32_t W, H, D;
    Region R;
  } Cases[] = {
      {"whole", 7, 5, 1, {{0, 0, 0}, {7, 5, 1}}},       {"inside", 7, 5, 1, {{2, 1, 0}, {3, 2, 1}}},
      {"top left", 7, 5, 1, {{0, 0, 0}, {4, 3, 1}}},    {"last row", 7, 5, 1, {{0, 4, 0}, {7, 1, 1}}},
      {"right column", 7, 5, 1, {{6, 0, 0}, {1, 5, 1}}}, {"empty", 7, 5, 1, {{3, 3, 0}, {0, 0, 1}}},
      {"a box in a volume", 3, 3, 4, {{1, 0, 1}, {2, 2, 2}}},
  };
  for (const auto& C : Cases) {
    for (const bool Replace : {false, true}) {
      TextureDescriptor D;
      D.Type = C.D > 1 ? TextureType3D : TextureType2D;
      D.Width = C.W, D.Height = C.H, D.Depth = C.D;
      D.MipLevelCount = C.D > 1 ? 1 : 2;
      const size_t Size = size_t(C.W) * C.H * C.D * 4;
      delete[] static_cast<uint8_t*>(std::memset(new uint8_t[Size], 0xAB, Size));
      auto T = Texture::Make(D);
      ASSERT_TRUE(T);
      const size_t Row = size_t(C.R.Extent.Width) * 4;
      const size_t Stored = Row * C.R.Extent.Height * C.R.Extent.Depth;
      const std::vector<uint8_t> Ones(std::max<size_t>(Stored, 4), 0x11);
      if (Replace) {
        ASSERT_TRUE(T->ReplaceRegion(C.R, 0, Ones.data(), std::max<size_t>(Row, 1), Row * C.R.Extent.Height));
      } else {
        uint8_t* Bytes = T->LevelBytesForOverwrite(0, C.R);
        for (uint32_t Z = 0; Z < C.R.Extent.Depth; ++Z)
          for (uint32_t Y = 0; Y < C.R.Extent.Height; ++Y)
            std::memset(Bytes + ((size_t(C.R.Org.Z) + Z) * C.H + C.R.Org.Y + Y) * C.W * 4 + C.R.Org.X * 4, 0x11, Row);
      }
      std::vector<uint8_t> Got(Size);
      ASSERT_TRUE(T->GetBytes(Got.data(), C.W * 4, size_t(C.W) * C.H * 4, {{0, 0, 0}, {C.W, C.H, C.D}}, 0));
      for (uint32_t Z = 0; Z < C.D; ++Z)
        for (uint32_t Y = 0; Y < C.H; ++Y)
          for (uint32_t X = 0; X < C.W; ++X) {
            const bool Inside = X >= C.R.Org.X && X < C.R.Org.X + C.R.Extent.Width && Y >= C.R.Org.Y &&
                                Y < C.R.Org.Y + C.R.Extent.Height && Z >= C.R.Org.Z &&
                                Z < C.R.Org.Z + C.R.Extent.Depth;
            ASSERT_EQ(Got[((size_t(Z) * C.H + Y) * C.W + X) * 4], Inside ? 0x11 : 0)
                << C.Name << (Replace ? " replaced" : " overwritten") << " at " << X << "," << Y << "," << Z;
          }
      // Once used, a level keeps its bytes: a later overwrite clears nothing.
      T->LevelBytesForOverwrite(0, {{0, 0, 0}, {1, 1, 1}});
      ASSERT_TRUE(T->GetBytes(Got.data(), C.W * 4, size_t(C.W) * C.H * 4, {{0, 0, 0}, {C.W, C.H, C.D}}, 0));
      EXPECT_EQ(std::count(Got.begin(), Got.end(), 0x11), std::ptrdiff_t(Stored)) << C.Name;
      if (D.MipLevelCount > 1) {
        EXPECT_EQ(Bytes(*T, 1), std::vector<uint8_t>(size_t(C.W / 2) * (C.H / 2) * 4, 0)) << C.Name;
      }
    }
  }
}

TEST(gpu_Pipeline, EightAndSixteenBitFormatsLoadAndStoreTheirOwnWay) {
  Programs P;
  // A wide (RGBA16) target stores words rounded half to even.
  auto Wide = MakeTexture(2, 2, PixelFormatRGBA16Unorm);
  const float Colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  ASSERT_EQ(Draw(Wide, {DrawCall(MakePipeline(ShaderTexts::RendererFillText, Attachment(PixelFormatRGBA16Unorm, false)),
                                 PixelQuad(0, 0, 2, 2, 2, 2, Colour))}),
            0);
  std::vector<uint8_t> Raw = Bytes(*Wide);
  uint16_t Words[4];
  std::memcpy(Words, Raw.data(), 8);
  EXPECT_EQ(Words[0], 16384);  // 16383.75
  EXPECT_EQ(Words[1], 32768);  // 32767.5: the even neighbour
  EXPECT_EQ(Words[2], 49151);  // 49151.25
  EXPECT_EQ(Words[3], 65535);
  // R8 samples as (r, 0, 0, 1); RGBA16 texels come back as their words / 65535.
  auto Red8 = MakeTexture(2, 1, PixelFormatR8Unorm);
  const uint8_t R[2] = {7, 200};
  Red8->ReplaceRegion(MakeRegion(0, 0, 2, 1), 0, R, 2);
  const uint16_t W16[4] = {0, 257, 65535, 32896};  // 0, 1/255, 1, 128/255 exactly
  auto Tex16 = MakeTexture(1, 1, PixelFormatRGBA16Unorm);
  Tex16->ReplaceRegion(MakeRegion(0, 0, 1, 1), 0, W16, 8);
  auto Target = MakeTexture(3, 1);
  const float White[4] = {1, 1, 1, 1};
  DrawCall A(MakePipeline(ShaderTexts::RendererPresentText, Attachment(PixelFormatBGRA8Unorm, false)),
             PixelQuad(0, 0, 2, 1, 3, 1, White));
  A.Tex = Red8;
  DrawCall B(A.Pipeline, PixelQuad(2, 0, 3, 1, 3, 1, White));
  B.Tex = Tex16;
  ASSERT_EQ(Draw(Target, {A, B}), 0);
  EXPECT_EQ(Bytes(*Target), (std::vector<uint8_t>{0, 0, 7, 255, 0, 0, 200, 255, 255, 1, 0, 128}));
  // A 3D texture keeps its slices apart.
  TextureDescriptor D;
  D.Type = TextureType3D, D.Width = 2, D.Height = 2, D.Depth = 3;
  auto Volume = Texture::Make(D);
  ASSERT_TRUE(Volume);
  std::vector<uint8_t> Slices(2 * 2 * 4 * 2);
  for (size_t I = 0; I < Slices.size(); ++I) Slices[I] = uint8_t(I + 1);
  EXPECT_TRUE(Volume->ReplaceRegion({{0, 0, 1}, {2, 2, 2}}, 0, Slices.data(), 8, 16));
  EXPECT_FALSE(Volume->ReplaceRegion({{0, 0, 2}, {2, 2, 2}}, 0, Slices.data(), 8, 16)) << "past the last slice";
  std::vector<uint8_t> Back(2 * 2 * 4 * 3, 0xEE);
  ASSERT_TRUE(Volume->GetBytes(Back.data(), 8, 16, {{0, 0, 0}, {2, 2, 3}}, 0));
  EXPECT_EQ(std::vector<uint8_t>(Back.begin(), Back.begin() + 16), std::vector<uint8_t>(16, 0));
  EXPECT_EQ(std::vector<uint8_t>(Back.begin() + 16, Back.end()), Slices);
}

TEST(gpu_Pipeline, ViewPresentsItsDrawableToTheHeadlessSink) {
  Programs P;
  auto Dev = Device::CreateSystemDefaultDevice();
  auto Sink = std::make_shared<HeadlessFrameSink>();
  auto View = GpuView::Make(Dev, Sink);
  EXPECT_FALSE(View->CurrentDrawable()) << "no drawable without a size";
  View->SetDrawableSize(6, 4);
  View->Clear = {0, 0, 1, 1};
  // A new texture starts transparent black.
  EXPECT_EQ(Bytes(*View->CurrentDrawable()->GetTexture()), std::vector<uint8_t>(6 * 4 * 4, 0));
  auto Queue = Dev->NewCommandQueue();
  for (int Frame = 0; Frame < 2; ++Frame) {
    auto CB = Queue->NewCommandBuffer();
    auto D = View->CurrentDrawable();
    RenderEncoder* E = CB->RenderCommandEncoder(View->CurrentRenderPassDescriptor());
    const float Green[4] = {0, 1, 0, 1};
    const std::vector<Vertex> Q = PixelQuad(float(Frame), 1, 3, 2, 6, 4, Green);
    const uint32_t Size[2] = {6, 4};
    E->SetRenderPipelineState(MakePipeline(ShaderTexts::RendererFillText, Attachment(PixelFormatBGRA8Unorm, false)));
    E->SetVertexBytes(Q.data(), Q.size() * sizeof(Vertex), 0);
    E->SetVertexBytes(Size, sizeof(Size), 1);
    E->DrawPrimitives(PrimitiveTypeTriangleStrip, 0, 4);
    E->EndEncoding();
    CB->PresentDrawable(D);
    EXPECT_EQ(Sink->PresentCount(), uint32_t(Frame)) << "presented before the commit";
    CB->Commit();
    CB->WaitUntilCompleted();
    ASSERT_EQ(Sink->PresentCount(), uint32_t(Frame + 1));
    EXPECT_EQ(Sink->ReadFrame(), Bytes(*D->GetTexture()));
    const auto& F = Sink->ReadFrame();
    EXPECT_EQ(F[0], 255) << "cleared to blue";
    EXPECT_EQ(F[(1 * 6 + 2) * 4 + 1], 255) << "the quad";
    EXPECT_EQ(F[(1 * 6 + 0) * 4 + 1], Frame == 0 ? 255 : 0) << "a frame starts from the clear colour";
    EXPECT_NE(View->CurrentDrawable(), D) << "a presented drawable is not handed out again";
  }
}

TEST(gpu_Pipeline, APresentedDrawableNobodyHoldsGivesItsTextureToTheNextFrame) {
  auto Dev = Device::CreateSystemDefaultDevice();
  auto Sink = std::make_shared<HeadlessFrameSink>();
  auto View = GpuView::Make(Dev, Sink);
  View->SetDrawableSize(6, 4);
  auto Queue = Dev->NewCommandQueue();
  auto Present = [&](const std::shared_ptr<Drawable>& D) {
    auto CB = Queue->NewCommandBuffer();
    CB->PresentDrawable(D);
    CB->Commit();
    CB->WaitUntilCompleted();
  };
  auto D = View->CurrentDrawable();
  const Texture* First = D->GetTexture().get();
  Present(D);
  D.reset();
  // Nothing holds the presented drawable: its texture comes back.
  D = View->CurrentDrawable();
  EXPECT_EQ(D->GetTexture().get(), First);
  EXPECT_EQ(View->CurrentDrawable(), D) << "not presented yet: the same drawable";
  // A presented drawable still held keeps its texture.
  Present(D);
  auto Next = View->CurrentDrawable();
  EXPECT_NE(Next->GetTexture().get(), First);
  EXPECT_EQ(D->GetTexture().get(), First);
  // A new size takes a new texture.
  Present(Next);
  D.reset();
  Next.reset();
  View->SetDrawableSize(8, 4);
  EXPECT_EQ(View->CurrentDrawable()->GetTexture()->GetWidth(), 8u);
  EXPECT_EQ(Sink->PresentCount(), 3u);
}

// Once no one holds a presented drawable or its texture, the view hands it
// out again at the same size; the view's pass still clears it.
TEST(gpu_Pipeline, ViewReusesAReleasedDrawableOfItsSize) {
  Programs P;
  auto Dev = Device::CreateSystemDefaultDevice();
  auto View = GpuView::Make(Dev, std::make_shared<HeadlessFrameSink>());
  View->SetDrawableSize(4, 2);
  View->Clear = {0, 0, 1, 1};
  auto Queue = Dev->NewCommandQueue();
  auto Present = [&] {
    auto CB = Queue->NewCommandBuffer();
    CB->RenderCommandEncoder(View->CurrentRenderPassDescriptor())->EndEncoding();
    CB->PresentDrawable(View->CurrentDrawable());
    CB->Commit();
  };
  Present();
  const Drawable* First = View->CurrentDrawable().get();
  Present();
  std::shared_ptr<Drawable> D = View->CurrentDrawable();
  EXPECT_EQ(D.get(), First) << "released: reused";
  std::vector<uint8_t> Blue;
  for (int I = 0; I < 8; ++I) Blue.insert(Blue.end(), {255, 0, 0, 255});
  const std::shared_ptr<Texture> Tex = D->GetTexture();
  D.reset();
  Present();
  EXPECT_EQ(Bytes(*Tex), Blue);
  EXPECT_NE(View->CurrentDrawable()->GetTexture(), Tex) << "its texture is held: a new one";
  Present();
  const std::shared_ptr<Drawable> Kept = View->CurrentDrawable();
  View->SetDrawableSize(5, 2);
  EXPECT_NE(View->CurrentDrawable(), Kept) << "another size: a new one";
  EXPECT_EQ(View->CurrentDrawable()->GetTexture()->GetWidth(), 5u);
}

// --- axis-aligned rectangles of a texture at other scales ---

// Texels of one of three kinds: premultiplied with many transparent and
// opaque ones, an icon (a transparent frame around an opaque body with a
// soft rim, so whole groups of pixels sample transparent black), or any
// bytes (for the straight programs).
std::vector<uint8_t> SeededTexels(std::mt19937& Rng, uint32_t W, uint32_t H, int Kind) {
  std::vector<uint8_t> Texels(size_t(W) * H * 4);
  const uint8_t Body[3] = {uint8_t(Rng()), uint8_t(Rng()), uint8_t(Rng())};
  for (uint32_t Y = 0; Y < H; ++Y)
    for (uint32_t X = 0; X < W; ++X) {
      uint8_t* T = &Texels[(size_t(Y) * W + X) * 4];
      if (Kind == 2) {
        for (int C = 0; C < 4; ++C) T[C] = uint8_t(Rng());
        continue;
      }
      uint8_t A;
      if (Kind == 1) {
        const double D = std::max(std::fabs(X + 0.5 - W / 2.0) / W, std::fabs(Y + 0.5 - H / 2.0) / H);
        A = uint8_t(std::nearbyint(std::clamp((0.3 - D) * 8.0, 0.0, 1.0) * 255));
      } else {
        const uint32_t Mode = Rng() % 3;
        A = Mode == 0 ? 0 : Mode == 1 ? 255 : uint8_t(Rng());
      }
      T[3] = A;
      for (int C = 0; C < 3; ++C) T[C] = uint8_t(Kind == 1 ? Body[C] * A / 255 : A ? Rng() % (A + 1u) : 0);
    }
  return Texels;
}

// Seeded rectangles of a texture at scales 0.25 to 4 in x and y apart:
// fractional positions, partly outside the target and the viewport,
// coordinates flipped or past the texture under every address mode, both
// filters with and without mipmaps, colours with alpha (sometimes a
// gradient), premultiplied and straight programs, every blending, strips
// and lists. Textures are at most MaxSide texels a side. Returns how many
// draws the scaled-rectangle path took.
uint64_t DrawSeededScaledScene(uint32_t Seed, const std::shared_ptr<Texture>& Target, int MaxSide = 40) {
  const uint64_t Before = ScaledRectDraws();
  SceneDice D(Seed, *Target);
  std::mt19937& Rng = D.Rng;
  const uint32_t W = Target->GetWidth(), H = Target->GetHeight();
  const char* const Texts[] = {ShaderTexts::RendererPresentText, ShaderTexts::RendererTextureText,
                               ShaderTexts::OperatorPremulTextureColourText7, ShaderTexts::OperatorPremulTextureAlphaText,
                               ShaderTexts::OperatorTextureColourText7, ShaderTexts::OperatorTextureAlphaText};
  const SamplerAddressMode Modes[] = {SamplerAddressModeClampToEdge, SamplerAddressModeRepeat,
                                      SamplerAddressModeMirrorRepeat};
  for (int I = 0; I < 30; ++I) {
    const int Text = D.Pick(6);
    DrawCall C;
    C.Pipeline = MakePipeline(Texts[Text], D.Blends[D.Pick(4)]);
    const uint32_t TW = uint32_t(1 + D.Pick(MaxSide)), TH = uint32_t(1 + D.Pick(std::min(MaxSide, 40)));
    uint32_t MaxLevels = 1;
    for (uint32_t S = std::max(TW, TH); S > 1; S >>= 1) ++MaxLevels;
    const uint32_t Levels = D.Pick(4) ? 1 : std::min(MaxLevels, 1 + uint32_t(D.Pick(3)));
    C.Tex = MakeTexture(TW, TH, PixelFormatBGRA8Unorm, Levels);
    const int Kind = Text >= 4 && D.Pick(2) ? 2 : D.Pick(2);
    for (uint32_t L = 0; L < Levels; ++L) {
      const uint32_t LW = C.Tex->LevelWidth(L), LH = C.Tex->LevelHeight(L);
      C.Tex->ReplaceRegion(MakeRegion(0, 0, LW, LH), L, SeededTexels(Rng, LW, LH, Kind).data(), LW * 4);
    }
    SamplerDescriptor S;
    S.MinFilter = D.Pick(2) ? SamplerMinMagFilterLinear : SamplerMinMagFilterNearest;
    S.MagFilter = D.Pick(3) ? SamplerMinMagFilterLinear : SamplerMinMagFilterNearest;
    S.MipFilter = SamplerMipFilter(D.Pick(3));
    if (D.Pick(4) == 0) S.LodMaxClamp = 0;  // minified, yet level 0
    S.SAddressMode = Modes[D.Pick(3)], S.TAddressMode = Modes[D.Pick(3)];
    C.Sampler = SamplerState::Make(S);
    // The viewport: the whole target, or a window partly off it whose
    // pixels the quad is placed in.
    Viewport View{0, 0, double(W), double(H), 0, 1};
    if (D.Pick(3) == 0)
      View = {double(D.Pick(30) - 10) + (D.Pick(2) ? 0.5 : 0.0), double(D.Pick(20) - 8), double(20 + D.Pick(int(W))),
              double(15 + D.Pick(int(H))), 0, 1};
    const float VW = float(View.Width), VH = float(View.Height);
    const float SX = D.Pick(3) ? 1.5f : D.Between(0.25f, 4), SY = D.Pick(3) ? SX : D.Between(0.25f, 4);
    const float QW = std::max(1.0f, float(TW) * SX), QH = std::max(1.0f, float(TH) * SY);
    float X0 = D.Between(-12, VW - 4), Y0 = D.Between(-12, VH - 4);
    if (D.Pick(3) == 0) X0 = std::floor(X0), Y0 = std::floor(Y0);
    float U0 = 0, U1 = 1, V0 = 0, V1 = 1;
    if (D.Pick(3) == 0) U0 = D.Between(-1, 1), U1 = U0 + D.Between(0.3f, 2.5f);
    if (D.Pick(3) == 0) V0 = D.Between(-1, 1), V1 = V0 + D.Between(0.3f, 2.5f);
    if (D.Pick(4) == 0) std::swap(U0, U1);
    if (D.Pick(4) == 0) std::swap(V0, V1);
    float Colour[4] = {D.Unit(), D.Unit(), D.Unit(), D.Pick(3) ? D.Unit() : 1.0f};
    if (D.Pick(3) == 0) Colour[0] = Colour[1] = Colour[2] = Colour[3] = 1;
    C.Vertices = PixelQuad(X0, Y0, X0 + QW, Y0 + QH, uint32_t(VW), uint32_t(VH), Colour, U0, V0, U1, V1);
    if (D.Pick(8) == 0) C.Vertices[3].C[D.Pick(4)] = D.Unit();  // a gradient: the general path
    if (D.Pick(2)) {  // the same quad as a triangle list, in another vertex order
      const std::vector<Vertex> Q = C.Vertices;
      C.Vertices = {Q[3], Q[2], Q[1], Q[0], Q[1], Q[2]};
      C.Type = PrimitiveTypeTriangle;
    }
    // The matrix stage takes the viewport's pixels to clip units.
    float Matrix[16] = {};
    Matrix[0] = 2.0f / float(VW), Matrix[5] = 2.0f / float(VH), Matrix[10] = 1, Matrix[15] = 1;
    C.Matrix = Matrix;
    if (Draw(Target, {C}, &View) != 0) ADD_FAILURE() << "draw " << I << " failed";
  }
  return ScaledRectDraws() - Before;
}

// One draw call made twice over the same start bytes, with the fast paths
// off (index 0) and on (index 1): each side's result, the scaled-rectangle
// draws it took and its bytes.
struct TBothPaths {
  int32_t Result[2] = {};
  uint64_t ScaledDraws[2] = {};
  std::vector<uint8_t> Bytes[2];
};

TBothPaths DrawBothPaths(uint32_t W, uint32_t H, const std::vector<uint8_t>& Start, const DrawCall& C) {
  TBothPaths R;
  for (const bool Fast : {false, true}) {
    FastPathsGuard G(Fast);
    auto Target = MakeTexture(W, H);
    Target->ReplaceRegion(MakeRegion(0, 0, W, H), 0, Start.data(), W * 4);
    const uint64_t Before = ScaledRectDraws();
    R.Result[Fast] = Draw(Target, {C});
    R.ScaledDraws[Fast] = ScaledRectDraws() - Before;
    R.Bytes[Fast] = Bytes(*Target);
  }
  return R;
}

TEST(gpu_Pipeline, ScaledRectanglesGiveTheGeneralPathsBytes) {
  Programs P;
  uint64_t Taken = 0;
  const uint64_t UniformBefore = ScaledUniformGroups();
  for (uint32_t Seed = 1; Seed <= 60; ++Seed) {
    auto Fast = MakeTexture(89, 67), General = MakeTexture(89, 67);
    {
      FastPathsGuard G(true);
      Taken += DrawSeededScaledScene(Seed, Fast);
    }
    {
      FastPathsGuard G(false);
      EXPECT_EQ(DrawSeededScaledScene(Seed, General), 0u) << "the general path only";
    }
    ASSERT_TRUE(SameBytes(*Fast, *General)) << "seed " << Seed;
  }
  // Most of the 1800 draws are scaled rectangles the path can take, and
  // the icon-like textures' bodies give groups stored as their texels.
  EXPECT_GT(Taken, 900u);
  EXPECT_GT(ScaledUniformGroups() - UniformBefore, 0u);
}

// Rows of over 64 groups of four pixels (taken 64 groups at a time), with
// the runs of drawn, copied and passed groups across those blocks: a wide
// icon-like image (transparent corners, an opaque body, a soft rim) at
// scales and offsets that move the runs against the blocks, then seeded
// scenes of wide textures on a wide target.
TEST(gpu_Pipeline, WideScaledRectanglesGiveTheGeneralPathsBytes) {
  Programs P;
  constexpr uint32_t W = 700, H = 40, TW = 220, TH = 12;
  std::mt19937 Rng(59);
  std::vector<uint8_t> Start(W * H * 4);
  for (uint8_t& B : Start) B = uint8_t(Rng());
  auto Tex = MakeTexture(TW, TH);
  Tex->ReplaceRegion(MakeRegion(0, 0, TW, TH), 0, SeededTexels(Rng, TW, TH, 1).data(), TW * 4);
  SamplerDescriptor Linear;
  Linear.MinFilter = Linear.MagFilter = SamplerMinMagFilterLinear;
  const auto Over = Attachment(PixelFormatBGRA8Unorm, true, BlendFactorOne, BlendFactorOneMinusSourceAlpha,
                               BlendFactorOne, BlendFactorOneMinusSourceAlpha);
  const float White[4] = {1, 1, 1, 1};
  static float Scale[16];
  Scale[0] = 2.0f / float(W), Scale[5] = 2.0f / float(H), Scale[10] = 1, Scale[15] = 1;
  const struct {
    float X0, Scale;
  } Cases[] = {{0.25f, 1.5f}, {3.25f, 1.5f}, {-40.25f, 2.5f}, {10.5f, 3.0f}, {1.75f, 1.25f}};
  for (const auto& Case : Cases) {
    DrawCall C(MakePipeline(ShaderTexts::OperatorPremulTextureColourText7, Over),
               PixelQuad(Case.X0, 0.5f, Case.X0 + float(TW) * Case.Scale, 0.5f + float(TH) * Case.Scale, W, H, White));
    C.Matrix = Scale;
    C.Tex = Tex;
    C.Sampler = SamplerState::Make(Linear);
    const TBothPaths Got = DrawBothPaths(W, H, Start, C);
    for (const bool Fast : {false, true}) {
      ASSERT_EQ(Got.Result[Fast], 0);
      EXPECT_EQ(Got.ScaledDraws[Fast], Fast ? 1u : 0u) << "at " << Case.X0 << ", " << Case.Scale << "x";
    }
    EXPECT_EQ(Got.Bytes[0], Got.Bytes[1]) << "at " << Case.X0 << ", " << Case.Scale << "x";
  }

  uint64_t Taken = 0;
  for (uint32_t Seed = 1; Seed <= 6; ++Seed) {
    auto Fast = MakeTexture(700, 36), General = MakeTexture(700, 36);
    {
      FastPathsGuard G(true);
      Taken += DrawSeededScaledScene(Seed, Fast, 240);
    }
    {
      FastPathsGuard G(false);
      EXPECT_EQ(DrawSeededScaledScene(Seed, General, 240), 0u) << "the general path only";
    }
    ASSERT_TRUE(SameBytes(*Fast, *General)) << "seed " << Seed;
  }
  EXPECT_GT(Taken, 90u);
}

// Which draws take the scaled-rectangle path: a texture scaled up or down
// under either filter, upside down or mirrored; not a rectangle at scale 1
// (the 1:1 path's), nor what the path cannot prove the general path's
// sampling for. Every case gives the general path's bytes either way.
TEST(gpu_Pipeline, ScaledRectanglePathTakesScaledRectanglesOnly) {
  Programs P;
  constexpr uint32_t W = 160, H = 120, Side = 64;
  std::mt19937 Rng(28);
  std::vector<uint8_t> Start(W * H * 4);
  for (uint8_t& B : Start) B = uint8_t(Rng());
  auto Tex = MakeTexture(Side, Side);
  Tex->ReplaceRegion(MakeRegion(0, 0, Side, Side), 0, SeededTexels(Rng, Side, Side, 1).data(), Side * 4);
  auto Mipmapped = MakeTexture(Side, Side, PixelFormatBGRA8Unorm, 3);
  for (uint32_t L = 0; L < 3; ++L) {
    const uint32_t S = Side >> L;
    Mipmapped->ReplaceRegion(MakeRegion(0, 0, S, S), L, SeededTexels(Rng, S, S, 1).data(), S * 4);
  }
  SamplerDescriptor Linear, Nearest, Mip;
  Linear.MinFilter = Linear.MagFilter = SamplerMinMagFilterLinear;
  Mip = Linear, Mip.MipFilter = SamplerMipFilterNearest;
  const auto Over = Attachment(PixelFormatBGRA8Unorm, true, BlendFactorOne, BlendFactorOneMinusSourceAlpha,
                               BlendFactorOne, BlendFactorOneMinusSourceAlpha);
  const float White[4] = {1, 1, 1, 1};
  static float Scale[16];
  Scale[0] = 2.0f / float(W), Scale[5] = 2.0f / float(H), Scale[10] = 1, Scale[15] = 1;
  enum Change { None, Gradient, Rotated, Perspective };
  const struct {
    const char* Name;
    float X0, Y0, X1, Y1;
    float U0, V0, U1, V1;
    const SamplerDescriptor& Sampler;
    bool Mips;
    Change How;
    bool Taken;
  } Cases[] = {
      {"1.5x bilinear", 10.25f, 7, 106.25f, 103, 0, 0, 1, 1, Linear, false, None, true},
      {"0.5x nearest", 10.25f, 7, 42.25f, 39, 0, 0, 1, 1, Nearest, false, None, true},
      {"3x by 0.75x, flipped", 10.25f, 7.5f, 202.25f, 55.5f, 1, 1, 0, 0, Linear, false, None, true},
      {"magnified with mipmaps", 10.25f, 7, 110.25f, 97, 0, 0, 1, 1, Mip, true, None, true},
      {"1:1 off the pixel grid", 10.25f, 7, 74.25f, 71, 0, 0, 1, 1, Linear, false, None, true},
      {"1:1 on the pixel grid", 10, 7, 74, 71, 0, 0, 1, 1, Linear, false, None, false},
      {"minified to level 2", 10.25f, 7, 26.25f, 23, 0, 0, 1, 1, Mip, true, None, false},
      {"a gradient", 10.25f, 7, 106.25f, 103, 0, 0, 1, 1, Linear, false, Gradient, false},
      {"turned a quarter", 10.25f, 7, 106.25f, 103, 0, 0, 1, 1, Linear, false, Rotated, false},
      {"in perspective", 10.25f, 7, 106.25f, 103, 0, 0, 1, 1, Linear, false, Perspective, false},
  };
  for (const auto& Case : Cases) {
    DrawCall C(MakePipeline(ShaderTexts::OperatorPremulTextureColourText7, Over),
               PixelQuad(Case.X0, Case.Y0, Case.X1, Case.Y1, W, H, White, Case.U0, Case.V0, Case.U1, Case.V1));
    C.Matrix = Scale;
    C.Tex = Case.Mips ? Mipmapped : Tex;
    C.Sampler = SamplerState::Make(Case.Sampler);
    if (Case.How == Gradient) C.Vertices[3].C[0] = 0.5f;
    if (Case.How == Rotated)  // u down the quad, v across it
      for (Vertex& V : C.Vertices) std::swap(V.T[0], V.T[1]);
    if (Case.How == Perspective)
      for (Vertex& V : C.Vertices) V.P[3] = 2, V.P[0] *= 2, V.P[1] *= 2;
    const TBothPaths Got = DrawBothPaths(W, H, Start, C);
    for (const bool Fast : {false, true}) {
      ASSERT_EQ(Got.Result[Fast], 0) << Case.Name;
      EXPECT_EQ(Got.ScaledDraws[Fast], Fast && Case.Taken ? 1u : 0u) << Case.Name;
    }
    EXPECT_EQ(Got.Bytes[0], Got.Bytes[1]) << Case.Name;
    EXPECT_NE(Got.Bytes[0], Start) << Case.Name << ": the draw shows";
  }
}

}  // namespace

namespace {

// A window's sink as the backends make it: frames become the view's retained
// image, drawn where the view keeps it.
class ViewSink : public FrameSink {
 public:
  explicit ViewSink(std::shared_ptr<platform::View> V) : FView(std::move(V)) {}
  void PresentFrame(const uint8_t* Pixels, uint32_t Width, uint32_t Height, size_t BytesPerRow) override {
    FView->SetImage(Pixels, Width, Height, BytesPerRow);
  }
  std::shared_ptr<platform::PixelBlock> FrameStore(uint32_t Width, uint32_t Height) override {
    return FView->ImageStore(Width, Height);
  }

 private:
  std::shared_ptr<platform::View> FView;
};

// Seeded rectangles, opaque and translucent, blended over a cleared target.
void DrawSeededFrame(GpuView& View, uint32_t Seed) {
  std::mt19937 Rng(Seed);
  const uint32_t W = View.DrawableWidth(), H = View.DrawableHeight();
  View.Clear = {double(Rng() % 256) / 255, 0.5, 0.25, 1};
  const std::shared_ptr<RenderPipelineState> Pipes[] = {
      MakePipeline(ShaderTexts::RendererFillText, Attachment(PixelFormatBGRA8Unorm, false)),
      MakePipeline(ShaderTexts::RendererFillText,
                   Attachment(PixelFormatBGRA8Unorm, true, BlendFactorSourceAlpha, BlendFactorOneMinusSourceAlpha,
                              BlendFactorOne, BlendFactorOneMinusSourceAlpha))};
  auto Queue = View.GetDevice()->NewCommandQueue();
  auto CB = Queue->NewCommandBuffer();
  auto D = View.CurrentDrawable();
  ASSERT_TRUE(D);
  RenderEncoder* E = CB->RenderCommandEncoder(View.CurrentRenderPassDescriptor());
  const uint32_t Size[2] = {W, H};
  for (int I = 0; I < 12; ++I) {
    const float Colour[4] = {float(Rng() % 256) / 255, float(Rng() % 256) / 255, float(Rng() % 256) / 255,
                             float(Rng() % 256) / 255};
    const float X = float(Rng() % W), Y = float(Rng() % H);
    const std::vector<Vertex> Q = PixelQuad(X, Y, X + float(Rng() % W + 1), Y + float(Rng() % H + 1), W, H, Colour);
    E->SetRenderPipelineState(Pipes[Rng() % 2]);
    E->SetVertexBytes(Q.data(), Q.size() * sizeof(Vertex), 0);
    E->SetVertexBytes(Size, sizeof(Size), 1);
    E->DrawPrimitives(PrimitiveTypeTriangleStrip, 0, 4);
  }
  E->EndEncoding();
  CB->PresentDrawable(D);
  CB->Commit();
  CB->WaitUntilCompleted();
}

}  // namespace

// A window's frames are drawn into the view's retained image itself: what is
// presented is the image with no copy and no frame-sized buffer beside it,
// and every frame equals the one a headless sink (a texture of its own,
// copied out) gets, through size changes and an image of another size the
// view took meanwhile while a drawable still held its old block.
TEST(gpu_Pipeline, FramesDrawnInAViewsImageMatchFramesCopiedOut) {
  Programs P;
  auto Dev = Device::CreateSystemDefaultDevice();
  auto Shown = platform::View::Create({{0, 0}, {64, 48}});
  ASSERT_TRUE(Shown);
  auto Ours = GpuView::Make(Dev, std::make_shared<ViewSink>(Shown));
  auto RefSink = std::make_shared<HeadlessFrameSink>();
  auto Ref = GpuView::Make(Dev, RefSink);
  const uint32_t Sizes[][2] = {{37, 23}, {37, 23}, {37, 23}, {20, 50}, {37, 23}, {1, 1}};
  uint32_t Seed = 59;
  for (const auto& S : Sizes) {
    SCOPED_TRACE(testing::Message() << S[0] << " x " << S[1] << ", seed " << Seed);
    Ours->SetDrawableSize(S[0], S[1]);
    Ref->SetDrawableSize(S[0], S[1]);
    DrawSeededFrame(*Ours, Seed);
    DrawSeededFrame(*Ref, Seed);
    ++Seed;
    EXPECT_EQ(Shown->ImageWidth(), S[0]);
    EXPECT_EQ(Shown->Image(), RefSink->ReadFrame());
    EXPECT_EQ(Ours->CurrentDrawable()->GetTexture()->LevelBytes(0), Shown->Image().data())
        << "the drawable is drawn in the view's image";
  }
  // The view takes an image of another size from elsewhere while the last
  // drawable, drawn in its old block, is still held: that block stays the
  // drawable's, and its next frame reaches the view whole.
  const std::shared_ptr<Drawable> Held = Ours->CurrentDrawable();
  const std::vector<uint8_t> Other(8 * 2 * 4, 0x5A);
  Shown->SetImage(Other.data(), 8, 2, 8 * 4);
  EXPECT_EQ(Shown->Image(), Other);
  Ours->SetDrawableSize(1, 1);
  Ref->SetDrawableSize(1, 1);
  DrawSeededFrame(*Ours, Seed);
  DrawSeededFrame(*Ref, Seed);
  EXPECT_EQ(Shown->Image(), RefSink->ReadFrame());
  EXPECT_EQ(Held->GetTexture()->GetWidth(), 1u);
}
