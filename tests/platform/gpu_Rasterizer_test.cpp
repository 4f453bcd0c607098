// Coverage of the CPU renderer's rasteriser: exact once-only pixel writes,
// the top-left rule on shared edges, the camera's pixel mapping and texel
// alignment of 1:1 textured quads.
#include <gtest/gtest.h>

#include <random>

#include "platform/gpu/Rasterizer.h"
#include "tests/platform/GpuTestSupport.h"

using namespace gputest;

namespace {

// Counts the writes per pixel.
class CountSink final : public SpanSink {
 public:
  CountSink(uint32_t W, uint32_t H) : FW(W), Counts(size_t(W) * H, 0) {}
  void Span(const TriangleSetup&, int32_t Y, int32_t X0, int32_t X1) override {
    for (int32_t X = X0; X < X1; ++X) ++Counts[size_t(Y) * FW + size_t(X)];
  }
  uint32_t FW;
  std::vector<int> Counts;
};

RasterState FullTarget(uint32_t W, uint32_t H) {
  RasterState S;
  S.View = {0, 0, double(W), double(H), 0, 1};
  S.Scissor = ViewportScissor(S.View, W, H);
  return S;
}

// A window position (top-left origin) as a clip-space vertex with w = 1.
VertexOut AtWindow(double X, double Y, uint32_t W, uint32_t H) {
  VertexOut V;
  V.Position = {float(2.0 * X / W - 1.0), float(1.0 - 2.0 * Y / H), 0.0f, 1.0f};
  return V;
}

TEST(gpu_Rasterizer, FullTargetQuadThroughThePixelStageWritesEachPixelOnce) {
  Programs P;
  auto L = Library::MakeFromSource(ShaderTexts::RendererFillText, nullptr);
  ASSERT_TRUE(L);
  const VertexFunction Stage = L->NewFunction("vertexShader")->Vertex();
  const uint32_t Sizes[][2] = {{1, 1}, {7, 5}, {64, 1}, {900, 600}, {1801, 1199}};
  for (const auto& Sz : Sizes) {
    const uint32_t W = Sz[0], H = Sz[1];
    const float White[4] = {1, 1, 1, 1};
    const std::vector<Vertex> Q = PixelQuad(0, 0, float(W), float(H), W, H, White);
    StageBuffer Buffers[MaxBufferBindings];
    const uint32_t Size[2] = {W, H};
    Buffers[0] = {reinterpret_cast<const uint8_t*>(Q.data()), Q.size() * sizeof(Vertex)};
    Buffers[1] = {reinterpret_cast<const uint8_t*>(Size), sizeof(Size)};
    VertexOut V[4];
    for (uint32_t I = 0; I < 4; ++I) {
      VertexContext C;
      C.VertexId = I;
      C.Buffers = Buffers;
      ASSERT_TRUE(Stage(C, V[I]));
    }
    CountSink Sink(W, H);
    RasterizeTriangle(V[0], V[1], V[2], FullTarget(W, H), Sink);
    RasterizeTriangle(V[2], V[1], V[3], FullTarget(W, H), Sink);
    for (size_t I = 0; I < Sink.Counts.size(); ++I)
      ASSERT_EQ(Sink.Counts[I], 1) << W << "x" << H << " pixel " << I % W << "," << I / W;
  }
}

TEST(gpu_Rasterizer, TrianglesSharingEdgesLeaveNoGapAndNoDoubleWrite) {
  const uint32_t W = 61, H = 47;
  std::mt19937 Rng(2811);
  // Positions at pixel corners, pixel centres and anywhere, so edges run
  // exactly through centres as well as between them.
  auto Coord = [&](double Max) {
    std::uniform_real_distribution<double> D(0.0, Max);
    switch (Rng() % 3) {
      case 0: return std::floor(D(Rng));
      case 1: return std::floor(D(Rng)) + 0.5;
      default: return D(Rng);
    }
  };
  for (int Round = 0; Round < 300; ++Round) {
    // A fan around an inner point covers the target: every pixel exactly once.
    const VertexOut P = AtWindow(Coord(W), Coord(H), W, H);
    const VertexOut C[4] = {AtWindow(0, 0, W, H), AtWindow(W, 0, W, H), AtWindow(W, H, W, H), AtWindow(0, H, W, H)};
    CountSink Fan(W, H);
    for (int I = 0; I < 4; ++I) RasterizeTriangle(C[I], C[(I + 1) % 4], P, FullTarget(W, H), Fan);
    for (size_t I = 0; I < Fan.Counts.size(); ++I)
      ASSERT_EQ(Fan.Counts[I], 1) << "round " << Round << " pixel " << I % W << "," << I / W;

    // A convex quad (corners on a circle, one per quadrant) split along
    // either diagonal covers the same pixels once.
    const double CX = Coord(W), CY = Coord(H);
    const double R = std::uniform_real_distribution<double>(2.0, 30.0)(Rng);
    VertexOut Q[4];
    for (int I = 0; I < 4; ++I) {
      const double A = (I + std::uniform_real_distribution<double>(0.05, 0.95)(Rng)) * 3.14159265358979 / 2;
      Q[I] = AtWindow(CX + R * std::cos(A), CY + R * std::sin(A), W, H);
    }
    CountSink AC(W, H), BD(W, H);
    RasterizeTriangle(Q[0], Q[1], Q[2], FullTarget(W, H), AC);
    RasterizeTriangle(Q[2], Q[3], Q[0], FullTarget(W, H), AC);
    RasterizeTriangle(Q[1], Q[2], Q[3], FullTarget(W, H), BD);
    RasterizeTriangle(Q[3], Q[0], Q[1], FullTarget(W, H), BD);
    for (size_t I = 0; I < AC.Counts.size(); ++I) {
      ASSERT_LE(AC.Counts[I], 1) << "round " << Round;
      ASSERT_EQ(AC.Counts[I], BD.Counts[I]) << "round " << Round << " pixel " << I % W << "," << I / W;
    }
  }
}

// The GPU screen's camera for a W x H target with the view and the frame
// equal to it: Projection x View x World, column-major.
std::vector<float> ScreenCamera(uint32_t W, uint32_t H) {
  const double CameraTan = std::tan(3.14159265358979323846 * 30 / 180);
  double World[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  World[0] = 2.0 / W, World[5] = -2.0 / H, World[10] = CameraTan / H;
  World[12] = -1, World[13] = 1, World[14] = 1;
  double Proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Proj[11] = 1, Proj[14] = -0.01, Proj[15] = 0;
  std::vector<float> M(16);
  for (int C = 0; C < 4; ++C)
    for (int R = 0; R < 4; ++R) {
      double S = 0;
      for (int K = 0; K < 4; ++K) S += Proj[K * 4 + R] * World[C * 4 + K];
      M[size_t(C * 4 + R)] = float(S);
    }
  return M;
}

// A quad over [X0, X1) x [Y0, Y1) in drawing coordinates (pixels from the top left).
std::vector<Vertex> CameraQuad(float X0, float Y0, float X1, float Y1, const float (&Colour)[4]) {
  auto Make = [&](float X, float Y, float U, float V) {
    return Vertex{{X, Y, 0, 1}, {U, V, 0, 0}, {Colour[0], Colour[1], Colour[2], Colour[3]}};
  };
  return {Make(X0, Y0, 0, 0), Make(X0, Y1, 0, 1), Make(X1, Y0, 1, 0), Make(X1, Y1, 1, 1)};
}

TEST(gpu_Rasterizer, OnePixelQuadThroughTheCameraLightsOnePixel) {
  Programs P;
  const uint32_t W = 16, H = 12;
  const std::vector<float> M = ScreenCamera(W, H);
  const float Red[4] = {1, 0, 0, 1};
  for (bool Fast : {true, false}) {
    FastPathsGuard G(Fast);
    for (const auto& At : {std::pair{0, 0}, std::pair{5, 7}, std::pair{15, 11}, std::pair{15, 0}}) {
      auto Target = MakeTexture(W, H);
      DrawCall C{MakePipeline(ShaderTexts::RendererColourText, Attachment(PixelFormatBGRA8Unorm, false)),
                 CameraQuad(float(At.first), float(At.second), float(At.first + 1), float(At.second + 1), Red)};
      C.Matrix = M.data();
      ASSERT_EQ(Draw(Target, {C}), 0);
      const std::vector<uint8_t> B = Bytes(*Target);
      for (uint32_t Y = 0; Y < H; ++Y)
        for (uint32_t X = 0; X < W; ++X) {
          const bool Lit = int(X) == At.first && int(Y) == At.second;
          ASSERT_EQ(B[(Y * W + X) * 4 + 2], Lit ? 255 : 0) << X << "," << Y << " fast " << Fast;
        }
    }
  }
}

TEST(gpu_Rasterizer, TextureDrawnOneToOneWithBilinearAndLinearMipsGivesItsTexels) {
  Programs P;
  FastPathsGuard G(false);
  std::mt19937 Rng(1234);
  const uint32_t W = 96, H = 80;
  const std::vector<float> M = ScreenCamera(W, H);
  const uint32_t Sizes[][2] = {{64, 64}, {37, 23}, {1, 1}, {50, 3}};
  for (const auto& Sz : Sizes) {
    uint32_t Levels = 1;
    for (uint32_t S = std::max(Sz[0], Sz[1]); S > 1; S >>= 1) ++Levels;
    auto Tex = MakeTexture(Sz[0], Sz[1], PixelFormatBGRA8Unorm, Levels);
    for (uint32_t L = 0; L < Levels; ++L) {
      std::vector<uint8_t> Texels(Tex->RowBytes(L) * Tex->LevelHeight(L));
      for (uint8_t& B : Texels) B = uint8_t(Rng());
      ASSERT_TRUE(Tex->ReplaceRegion(MakeRegion(0, 0, Tex->LevelWidth(L), Tex->LevelHeight(L)), L, Texels.data(),
                                     Tex->RowBytes(L)));
    }
    const uint32_t OX = 7, OY = 5;
    const float White[4] = {1, 1, 1, 1};
    auto Target = MakeTexture(W, H);
    DrawCall C{MakePipeline(ShaderTexts::RendererTextureText, Attachment(PixelFormatBGRA8Unorm, false)),
               CameraQuad(float(OX), float(OY), float(OX + Sz[0]), float(OY + Sz[1]), White)};
    C.Matrix = M.data();
    C.Tex = Tex;
    ASSERT_EQ(Draw(Target, {C}), 0);
    const std::vector<uint8_t> Got = Bytes(*Target), Want = Bytes(*Tex);
    for (uint32_t Y = 0; Y < Sz[1]; ++Y)
      for (uint32_t X = 0; X < Sz[0] * 4; ++X)
        ASSERT_EQ(Got[((OY + Y) * W + OX) * 4 + X], Want[Y * Sz[0] * 4 + X])
            << Sz[0] << "x" << Sz[1] << " texel " << X / 4 << "," << Y;
  }
}

}  // namespace
