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

// Records the colour interpolated at each covered pixel (red channel).
class ShadeSinkProbe final : public SpanSink {
 public:
  ShadeSinkProbe(uint32_t W, uint32_t H) : FW(W), Red(size_t(W) * H, -1.0f) {}
  void Span(const TriangleSetup& T, int32_t Y, int32_t X0, int32_t X1) override {
    FragmentContext F;
    for (int32_t X = X0; X < X1; ++X) {
      T.Interpolate(float(X) + 0.5f, float(Y) + 0.5f, F);
      Red[size_t(Y) * FW + size_t(X)] = F.Color.X;
    }
  }
  uint32_t FW;
  std::vector<float> Red;
};

TEST(gpu_Rasterizer, HomogeneousClipAndPerspectiveInterpolation) {
  const uint32_t W = 40, H = 30;
  VertexOut A = AtWindow(3, 2, W, H), B = AtWindow(37, 5, W, H), C = AtWindow(11, 28, W, H);
  A.Color.X = 0.0f, B.Color.X = 1.0f, C.Color.X = 0.5f;
  ShadeSinkProbe Flat(W, H), Scaled(W, H);
  RasterizeTriangle(A, B, C, FullTarget(W, H), Flat);
  // The same triangle with every position times w = 2: the same pixels and,
  // w being equal, the same (affine) colours.
  VertexOut A2 = A, B2 = B, C2 = C;
  for (VertexOut* V : {&A2, &B2, &C2})
    V->Position = {V->Position.X * 2, V->Position.Y * 2, V->Position.Z * 2, 2.0f};
  RasterizeTriangle(A2, B2, C2, FullTarget(W, H), Scaled);
  for (size_t I = 0; I < Flat.Red.size(); ++I) {
    ASSERT_EQ(Flat.Red[I] < 0, Scaled.Red[I] < 0) << "pixel " << I;
    if (Flat.Red[I] >= 0) {
      ASSERT_NEAR(Flat.Red[I], Scaled.Red[I], 1e-5) << "pixel " << I;
    }
  }
  // Different w: colours are interpolated linearly in clip space, not on
  // screen. Q has w 3; the model weights the screen barycentrics by 1/w.
  VertexOut P = AtWindow(0, 15, W, H), Q = AtWindow(40, 15, W, H), R = AtWindow(20, 30, W, H);
  P.Color.X = 0, Q.Color.X = 1, R.Color.X = 0;
  Q.Position = {Q.Position.X * 3, Q.Position.Y * 3, 0, 3};
  ShadeSinkProbe Persp(W, H);
  RasterizeTriangle(P, Q, R, FullTarget(W, H), Persp);
  for (const auto& [PX, PY] : {std::pair{19, 15}, std::pair{30, 16}, std::pair{20, 27}}) {
    const double X = PX + 0.5, Y = PY + 0.5;
    auto Edge = [](double AX, double AY, double BX, double BY, double X, double Y) {
      return (BX - AX) * (Y - AY) - (BY - AY) * (X - AX);
    };
    const double Area = Edge(0, 15, 40, 15, 20, 30);
    const double BP = Edge(40, 15, 20, 30, X, Y) / Area, BQ = Edge(20, 30, 0, 15, X, Y) / Area;
    const double BR = 1 - BP - BQ;
    const double Want = (BQ / 3) / (BP + BQ / 3 + BR);
    EXPECT_NEAR(Persp.Red[size_t(PY) * W + size_t(PX)], Want, 1e-5) << PX << "," << PY;
  }

  // z beyond 0..w is clipped away: z running from -1 (left) to 1 (right)
  // leaves the pixels whose centre has z >= 0, the right half.
  VertexOut L0 = AtWindow(0, 0, W, H), L1 = AtWindow(0, H, W, H), R0 = AtWindow(W, 0, W, H), R1 = AtWindow(W, H, W, H);
  L0.Position.Z = L1.Position.Z = -1.0f, R0.Position.Z = R1.Position.Z = 1.0f;
  CountSink Clipped(W, H);
  RasterizeTriangle(L0, L1, R0, FullTarget(W, H), Clipped);
  RasterizeTriangle(R0, L1, R1, FullTarget(W, H), Clipped);
  for (uint32_t Y = 0; Y < H; ++Y)
    for (uint32_t X = 0; X < W; ++X) ASSERT_EQ(Clipped.Counts[Y * W + X], X >= W / 2 ? 1 : 0) << X << "," << Y;
}

TEST(gpu_Rasterizer, LinesAndPointsCoverThePixelsTheyCross) {
  const uint32_t W = 12, H = 8;
  CountSink Sink(W, H);
  // A horizontal line through row 2 from x 0.5 to 5.5: centres 0.5 .. 4.5.
  RasterizeLine(AtWindow(0.5, 2.5, W, H), AtWindow(5.5, 2.5, W, H), FullTarget(W, H), Sink);
  // A vertical line down column 9 from y 1 to 7, drawn upwards.
  RasterizeLine(AtWindow(9.5, 7, W, H), AtWindow(9.5, 1, W, H), FullTarget(W, H), Sink);
  RasterizePoint(AtWindow(11.2, 7.9, W, H), FullTarget(W, H), Sink);
  RasterizePoint(AtWindow(13, 3, W, H), FullTarget(W, H), Sink);  // outside: nothing
  std::vector<int> Want(W * H, 0);
  for (uint32_t X = 0; X < 5; ++X) Want[2 * W + X] = 1;
  for (uint32_t Y = 1; Y < 7; ++Y) Want[Y * W + 9] = 1;
  Want[7 * W + 11] = 1;
  EXPECT_EQ(Sink.Counts, Want);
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
