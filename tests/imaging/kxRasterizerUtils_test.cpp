#include "imaging/kxRasterizerUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "tests/TestSupport.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

constexpr TColor Red = 0xFFFF0000u;
constexpr TColor Blue = 0xFF0000FFu;

std::vector<TColor> Snapshot(TDirectBitmap* B) {
  std::vector<TColor> R;
  for (const TFColorALine& Row : B->Pixels32)
    for (const TFColorA& P : Row) R.push_back(ColorOf(P));
  return R;
}

TColor PixelAt(TDirectBitmap* B, int X, int Y) { return ColorOf(B->Pixels32[size_t(Y)][size_t(X)]); }

class RasterHelperTest : public kxtest::ImagingTest {
 protected:
  void SetUp() override {
    Helper = New<TRasterHelper>();
    Helper->Color = Red;
  }
  void TearDown() override {
    if (Helper->Target) Free(Helper->EndPaint());
    Free(Helper);
  }
  // A transparent 16 x 16 target of the caller's.
  TDirectBitmap* Canvas(int W = 16, int H = 16) {
    TDirectBitmap* B = New<TDirectBitmap>(W, H, pfA8R8G8B8);
    FillBitmapRect(B, {0, 0, W, H}, FColorATransparent);
    return B;
  }

  TRasterHelper* Helper = nullptr;
};

TEST_F(RasterHelperTest, FilledSquareChangesExactlyItsPixels) {
  Helper->BeginPaint(16, 16, FColorATransparent);
  TPath P;
  PathAddRect(P, 2, 2, 10, 10);
  EXPECT_TRUE(Helper->DrawPath(P.Items, P.Count, false));
  TDirectBitmap* B = Helper->EndPaint();
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->GetPixelFormat(), pfA8R8G8B8);
  for (int Y = 0; Y < 16; ++Y)
    for (int X = 0; X < 16; ++X)
      EXPECT_EQ(PixelAt(B, X, Y), (X >= 2 && X < 12 && Y >= 2 && Y < 12) ? Red : FColorATransparent) << X << "," << Y;
  Free(B);
}

TEST_F(RasterHelperTest, ClipRectBoundsPathsOnFourSidesPolygonsOnTwo) {
  TDirectBitmap* B = Canvas();
  Helper->ClipRect = {5, 5, 8, 8};
  Helper->BeginPaintBitmap(B);
  TPath P;
  PathAddRect(P, -4, -4, 30, 30);
  EXPECT_TRUE(Helper->DrawPath(P.Items, P.Count, false));
  for (int Y = 0; Y < 16; ++Y)
    for (int X = 0; X < 16; ++X)
      EXPECT_EQ(PixelAt(B, X, Y), (X >= 5 && X < 8 && Y >= 5 && Y < 8) ? Red : FColorATransparent);
  Helper->Color = Blue;
  const TFloatPoint Square[] = {{-4, -4}, {26, -4}, {26, 26}, {-4, 26}};
  Helper->FillPolygon(Square, 4, false);
  for (int Y = 0; Y < 16; ++Y)
    for (int X = 0; X < 16; ++X)
      EXPECT_EQ(PixelAt(B, X, Y), (X >= 5 && Y >= 5) ? Blue : FColorATransparent);
  EXPECT_EQ(Helper->EndPaint(), B);
  Free(B);
}

TEST_F(RasterHelperTest, BadPathsPaintNothing) {
  kxtest::StdOutCapture Out;
  TDirectBitmap* B = Canvas();
  Helper->BeginPaintBitmap(B);
  const std::vector<TColor> Before = Snapshot(B);
  const std::vector<TPathItem> LineFirst{{{1, 1}, 1}, {{10, 1}, 1}, {{10, 10}, 1}};
  EXPECT_FALSE(Helper->DrawPath(LineFirst, 3, false));
  // Ends inside a quadratic or a cubic: nothing, not even the figure before it.
  const std::vector<TPathItem> OpenQuad{{{0, 0}, 0}, {{10, 0}, 1}, {{10, 10}, 1}, {{5, 5}, 2}};
  EXPECT_FALSE(Helper->DrawPath(OpenQuad, 4, false));
  const std::vector<TPathItem> OpenCubic{{{0, 0}, 0}, {{10, 0}, 1}, {{10, 10}, 3}, {{5, 5}, 2}};
  EXPECT_FALSE(Helper->DrawPath(OpenCubic, 4, false));
  // After an end of figure the next item must be a move.
  const std::vector<TPathItem> NoMove{{{0, 0}, 0}, {{10, 0}, 1}, {{10, 10}, 1}, {{0, 0}, 9}, {{3, 3}, 1}};
  EXPECT_FALSE(Helper->DrawPath(NoMove, 5, false));
  // A transform that maps to NaN or infinity.
  Helper->SetMatrix(ScaleMatrix(std::numeric_limits<float>::quiet_NaN(), 1));
  TPath Square;
  PathAddRect(Square, 2, 2, 10, 10);
  EXPECT_FALSE(Helper->DrawPath(Square.Items, Square.Count, false));
  Helper->SetMatrix(ScaleMatrix(1e30f, 1e30f));
  Helper->ConcatMatrix(ScaleMatrix(1e30f, 1e30f));
  EXPECT_FALSE(Helper->DrawPath(Square.Items, Square.Count, false));
  const TFloatPoint Tri[] = {{0, 0}, {10, 0}, {10, 10}};
  Helper->FillPolygon(Tri, 3, false);
  Helper->DrawLine(false, {0, 5}, {10, 5}, 2);
  EXPECT_EQ(Snapshot(B), Before);
  EXPECT_EQ(Out.Text(), "");
  EXPECT_EQ(Helper->EndPaint(), B);
  Free(B);
}

TEST_F(RasterHelperTest, DrawingWhileIdleDoesNothing) {
  TPath P;
  PathAddRect(P, 2, 2, 10, 10);
  EXPECT_FALSE(Helper->DrawPath(P.Items, P.Count, false));
  EXPECT_FALSE(Helper->StrokePath(P.Items, P.Count, true, 2));
  const TFloatPoint Tri[] = {{0, 0}, {10, 0}, {10, 10}};
  Helper->FillPolygon(Tri, 3, false);
  Helper->DrawLine(true, {0, 5}, {10, 5}, 2);
  EXPECT_EQ(Helper->Target, nullptr);
}

TEST_F(RasterHelperTest, StrokesBandTheOutline) {
  TDirectBitmap* B = Canvas();
  Helper->BeginPaintBitmap(B);
  TPath P;
  PathAddRect(P, 2, 2, 10, 10);
  const std::vector<TColor> Before = Snapshot(B);
  EXPECT_TRUE(Helper->StrokePath(P.Items, P.Count, true, 0));
  EXPECT_EQ(Helper->StrokeMode, 0);
  EXPECT_EQ(Snapshot(B), Before);

  EXPECT_TRUE(Helper->StrokePath(P.Items, P.Count, true, 2));
  EXPECT_EQ(Helper->StrokeMode, 0);
  EXPECT_EQ(Helper->StrokeWidth, 2.0f);
  for (int Y = 0; Y < 16; ++Y)
    for (int X = 0; X < 16; ++X) {
      const TColor C = PixelAt(B, X, Y);
      const bool Inside = X >= 3 && X < 11 && Y >= 3 && Y < 11;
      const bool Far = X < 1 || X > 12 || Y < 1 || Y > 12;
      const bool Band = !Inside && !Far && (X == 1 || X == 2 || X == 11 || X == 12 || Y == 1 || Y == 2 ||
                                            Y == 11 || Y == 12);
      if (Inside || Far) {
        EXPECT_EQ(C, FColorATransparent) << X << "," << Y;
      }
      // Along the edges (away from the cut corners) the band is solid.
      if (Band && X >= 3 && X < 11) {
        EXPECT_EQ(C, Red) << X << "," << Y;
      }
      if (Band && Y >= 3 && Y < 11) {
        EXPECT_EQ(C, Red) << X << "," << Y;
      }
    }
  // The outer corner is cut off diagonally: partly covered.
  EXPECT_LT(ColorAOf(PixelAt(B, 1, 1)).A, 255);
  EXPECT_EQ(Helper->EndPaint(), B);
  Free(B);
}

// A transform of the test's own that throws while the path is walked.
struct TThrowingTransform {
  TFloatPoint Map(TObject*, const TFloatPoint&) { throw std::runtime_error("transform"); }
};

TEST_F(RasterHelperTest, StrokeModeIsRestoredWhenAnExceptionPasses) {
  TDirectBitmap* B = Canvas();
  Helper->BeginPaintBitmap(B);
  TThrowingTransform T;
  Helper->Transform = TTransformFunc::Bind<&TThrowingTransform::Map>(&T);
  TPath P;
  PathAddRect(P, 2, 2, 10, 10);
  EXPECT_THROW(Helper->StrokePath(P.Items, P.Count, false, 2), std::runtime_error);
  EXPECT_EQ(Helper->StrokeMode, 0);
  Helper->ResetMatrix();
  EXPECT_EQ(Helper->EndPaint(), B);
  Free(B);
}

TEST_F(RasterHelperTest, OpenStrokeIsOnePolygonWithFlatEnds) {
  TDirectBitmap* B = Canvas();
  Helper->BeginPaintBitmap(B);
  const std::vector<TPathItem> Line{{{2, 8}, 0}, {{12, 8}, 1}};
  EXPECT_TRUE(Helper->StrokePath(Line, 2, false, 4));
  for (int Y = 0; Y < 16; ++Y)
    for (int X = 0; X < 16; ++X)
      EXPECT_EQ(PixelAt(B, X, Y), (X >= 2 && X < 12 && Y >= 6 && Y < 10) ? Red : FColorATransparent);
  EXPECT_EQ(Helper->EndPaint(), B);
  Free(B);
}

TEST_F(RasterHelperTest, LinesCurvesAndTransforms) {
  TDirectBitmap* B = Canvas();
  Helper->BeginPaintBitmap(B);
  Helper->DrawLine(false, {2, 5}, {10, 5}, 2);
  Helper->Color = Blue;
  Helper->DrawLine(true, {2, 12}, {10, 12}, 2);
  for (int X = 0; X < 16; ++X) {
    EXPECT_EQ(PixelAt(B, X, 4), (X >= 2 && X < 10) ? Red : FColorATransparent) << X;
    EXPECT_EQ(PixelAt(B, X, 5), (X >= 2 && X < 10) ? Red : FColorATransparent) << X;
    EXPECT_EQ(PixelAt(B, X, 11), (X >= 1 && X < 11) ? Blue : FColorATransparent) << X;
  }
  EXPECT_EQ(PixelAt(B, 5, 6), FColorATransparent);
  EXPECT_EQ(Helper->EndPaint(), B);
  Free(B);

  // A circle through a matrix (scale 2, then move by 8): the flattened
  // ellipse lies inside the circle and loses only the slivers of its chords.
  B = Canvas(32, 32);
  Helper->BeginPaintBitmap(B);
  Helper->Color = Red;
  Helper->SetMatrix(ScaleMatrix(2, 2));
  Helper->ConcatMatrix(TranslateMatrix(8, 8));
  EXPECT_TRUE(Helper->HasMatrix);
  TPath E;
  PathAddEllipse(E, 4, 4, 3, 3);
  EXPECT_TRUE(Helper->DrawPath(E.Items, E.Count, false));
  double Area = 0;
  for (const TFColorALine& Row : B->Pixels32)
    for (const TFColorA& P : Row) Area += P.A / 255.0;
  EXPECT_LT(Area, M_PI * 36);
  EXPECT_GT(Area, M_PI * 36 * 0.96);
  EXPECT_EQ(PixelAt(B, 16, 16), Red);
  EXPECT_EQ(PixelAt(B, 9, 9), FColorATransparent);
  Helper->ResetMatrix();
  EXPECT_FALSE(Helper->HasMatrix);
  EXPECT_EQ(Helper->EndPaint(), B);
  Free(B);
}

TEST_F(RasterHelperTest, PartialCoverageScalesAlpha) {
  Helper->Color = 0x80102030u;
  Helper->BeginPaintClear(4, 4);
  const TFloatPoint Half[] = {{0.5f, 0}, {1.5f, 0}, {1.5f, 1}, {0.5f, 1}};
  Helper->FillPolygon(Half, 4, false);
  TDirectBitmap* B = Helper->EndPaint();
  // Cleared to the colour at alpha 0; coverage 128 gives alpha 0x80 * 128 shr 8.
  EXPECT_EQ(PixelAt(B, 3, 3), 0x00102030u);
  EXPECT_EQ(PixelAt(B, 0, 0), 0x40102030u);
  EXPECT_EQ(PixelAt(B, 1, 0), 0x40102030u);
  Free(B);
}

// The opaque colour's painter fills full stretches and blends runs of one
// partial coverage (horizontal edges) two opaque pixels at a time: every
// pixel must still be what the plain rule gives, the colour where covered
// fully and BlendPixelOver with alpha 255 * K shr 8 elsewhere, over opaque,
// half-transparent and transparent backgrounds side by side.
TEST_F(RasterHelperTest, OpaquePaintIsTheCoverageBlendOfEveryPixel) {
  struct TCoverage {
    std::vector<int> K;
    int W = 0;
    void Span(TOutline*, int32_t Y, int32_t X1, int32_t X2, std::span<const int16_t> Coverage) {
      for (int X = X1; X <= X2; ++X) K[size_t(Y * W + X)] = Coverage[size_t(X)];
    }
  };
  std::mt19937 Rng(31);
  std::uniform_real_distribution<float> CoordX(-3, 75), CoordY(-2, 18);
  std::uniform_int_distribution<int> Byte(0, 255), Quarter(0, 3);
  const int W = 72, H = 16;
  for (int Round = 0; Round < 20; ++Round) {
    TDirectBitmap* B = Canvas(W, H);
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X) {
        const int Alpha[] = {255, 255, 0, Byte(Rng)};
        B->Pixels32[size_t(Y)][size_t(X)] = TFColorA{uint8_t(Byte(Rng)), uint8_t(Byte(Rng)), uint8_t(Byte(Rng)),
                                                     uint8_t(Alpha[(X / 5 + Y) % 4])};
      }
    std::vector<TFColorA> Before;
    for (const TFColorALine& Row : B->Pixels32) Before.insert(Before.end(), Row.begin(), Row.end());
    // Boxes on quarter rows (long runs of one coverage) and a sloped figure.
    std::vector<TFloatPoint> Pts;
    const float Y1 = Quarter(Rng) / 4.0f + 2, Y2 = Y1 + 6.5f + float(Round % 5);
    const float X1 = CoordX(Rng), X2 = CoordX(Rng);
    Pts = {{X1, Y1}, {X2, Y1}, {X2, Y2}, {X1, Y2}};
    if (Round % 3 == 2) Pts = {{CoordX(Rng), CoordY(Rng)}, {CoordX(Rng), CoordY(Rng)}, {CoordX(Rng), CoordY(Rng)}};
    Helper->Color = 0xFF000000u | uint32_t(Byte(Rng)) << 16 | uint32_t(Byte(Rng)) << 8 | uint32_t(Byte(Rng));
    Helper->BeginPaintBitmap(B);
    Helper->FillPolygon(Pts, int32_t(Pts.size()), false);
    EXPECT_EQ(Helper->EndPaint(), B);

    TCoverage Cov;
    Cov.K.assign(size_t(W * H), 0);
    Cov.W = W;
    TOutline* O = New<TOutline>();
    TRasterizer* R = New<TRasterizer>();
    O->OnSpan = TSpanEvent::Bind<&TCoverage::Span>(&Cov);
    for (size_t I = 0; I < Pts.size(); ++I) I == 0 ? O->MoveTo(Pts[I]) : O->LineTo(Pts[I]);
    R->RasterizeOutline(O, W, H);
    Free(R);
    Free(O);
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X) {
        TFColorA Want = Before[size_t(Y * W + X)];
        const int K = Cov.K[size_t(Y * W + X)];
        if (K >= 256)
          Want = ColorAOf(Helper->Color);
        else if (K > 0)
          BlendPixelOver(Want, (Helper->Color & 0x00FFFFFFu) | ((255u * uint32_t(K)) >> 8) << 24);
        ASSERT_EQ(ColorOf(B->Pixels32[size_t(Y)][size_t(X)]), ColorOf(Want)) << Round << ": " << X << "," << Y;
      }
    Free(B);
  }
}

// Fills through the identity transform add their lines to the outline
// directly; through an identity matrix they go the way of every transform.
// Seeded paths of lines and curves, some with points far past the clamp or
// not finite, must give the same answer and the same pixels both ways.
TEST_F(RasterHelperTest, IdentityFillsGiveTheMappedPathsPixels) {
  std::mt19937 Rng(59);
  std::uniform_real_distribution<float> Coord(-4, 36);
  const float Far[] = {1e9f, -3e8f, 7e7f, std::numeric_limits<float>::infinity(), std::nanf("")};
  // A point past the clamp makes an edge tens of millions of pixels long,
  // which takes about a second to fill, so a few rounds carry one each:
  // Round -> index into Far (two finite ones past the clamp, infinity, NaN).
  const std::pair<int, int> FarRounds[] = {{9, 3}, {19, 4}, {29, 0}, {59, 1}};
  for (int Round = 0; Round < 60; ++Round) {
    TPath Path;
    int FarIndex = -1;
    for (auto [R, Index] : FarRounds)
      if (R == Round) FarIndex = Index;
    const int Figures = 1 + int(Rng() % 3);
    for (int F = 0; F < Figures; ++F) {
      PathAddPoint(Path, 0, Coord(Rng), Coord(Rng));
      const int Points = 2 + int(Rng() % 8);
      for (int P = 0; P < Points; ++P) {
        float X = Coord(Rng), Y = Coord(Rng);
        const bool IsFar = FarIndex >= 0;  // always a line: the direct path clamps lines
        if (IsFar) {
          (Rng() % 2 ? X : Y) = Far[FarIndex];
          FarIndex = -1;
        }
        if (!IsFar && Rng() % 5 == 0) {
          PathAddPoint(Path, 2, Coord(Rng), Coord(Rng));
          PathAddPoint(Path, 2, X, Y);
        } else {
          PathAddPoint(Path, 1, X, Y);
        }
      }
      if (Rng() % 2) PathAddPoint(Path, 9, 0, 0);
    }
    const bool EvenOdd = Rng() % 2 != 0;
    std::vector<TColor> Got[2];
    bool Drawn[2] = {};
    for (int Way = 0; Way < 2; ++Way) {
      TDirectBitmap* B = Canvas(32, 32);
      if (Way == 0)
        Helper->ResetMatrix();
      else
        Helper->SetMatrix(IdentityMatrix);
      Helper->BeginPaintBitmap(B);
      Drawn[Way] = Helper->DrawPath(Path.Items, Path.Count, EvenOdd);
      EXPECT_EQ(Helper->EndPaint(), B);
      Got[Way] = Snapshot(B);
      Free(B);
    }
    EXPECT_EQ(Drawn[0], Drawn[1]) << Round;
    EXPECT_EQ(Got[0], Got[1]) << Round;
  }
  Helper->ResetMatrix();
}

// Curves reaching far outside the canvas: pieces lying wholly beyond one of
// its sides go to the outline as chords, and every pixel stays as the full
// flattening paints it (fills under both rules, open and closed strokes,
// through a matrix or not, with a clip rect limiting the scanned area).
TEST_F(RasterHelperTest, CurvesFarOutsidePaintTheFullFlatteningsPixels) {
  std::mt19937 Rng(5917);
  std::uniform_real_distribution<float> Near(-6, 46), FarOff(300, 30000), Unit(0, 1);
  auto Coord = [&](float Size) {
    // A third of the points far away on either side.
    if (Rng() % 3 != 0) return Near(Rng) * Size / 40.0f;
    return Rng() % 2 ? Size + FarOff(Rng) : -FarOff(Rng);
  };
  int64_t Edges[2] = {};
  for (int Round = 0; Round < 120; ++Round) {
    TPath Path;
    const int Figures = 1 + int(Rng() % 2);
    for (int F = 0; F < Figures; ++F) {
      PathAddPoint(Path, 0, Coord(40), Coord(30));
      const int Pieces = 1 + int(Rng() % 4);
      for (int P = 0; P < Pieces; ++P) {
        const int Command = 1 + int(Rng() % 3);
        for (int K = 0; K < Command; ++K) PathAddPoint(Path, Command, Coord(40), Coord(30));
      }
      if (Rng() % 2) PathAddPoint(Path, 9, 0, 0);
    }
    const int Mode = int(Rng() % 4);  // fill nonzero, fill even-odd, closed stroke, open stroke
    const float Width = 0.5f + 40.0f * Unit(Rng) * Unit(Rng);
    const bool Matrix = Rng() % 3 == 0;
    const bool Clip = Rng() % 4 == 0;
    std::vector<TColor> Got[2];
    bool Drawn[2] = {};
    for (int Way = 0; Way < 2; ++Way) {
      Helper->CurvePieces = Way == 0 ? TRasterHelper::cpFarAsChords : TRasterHelper::cpAllFlattened;
      if (Matrix) {
        Helper->SetMatrix(ScaleMatrix(0.75f, 1.25f));
        Helper->ConcatMatrix(TranslateMatrix(3.5f, -2.25f));
      } else {
        Helper->ResetMatrix();
      }
      Helper->ClipRect = Clip ? TRect{0, 0, 23, 17} : TRect{0, 0, INT32_MAX, INT32_MAX};
      TDirectBitmap* B = Canvas(40, 30);
      Helper->BeginPaintBitmap(B);
      Drawn[Way] = Mode < 2 ? Helper->DrawPath(Path.Items, Path.Count, Mode == 1)
                            : Helper->StrokePath(Path.Items, Path.Count, Mode == 2, Width);
      Edges[Way] += Helper->Outline->Count;
      EXPECT_EQ(Helper->EndPaint(), B);
      Got[Way] = Snapshot(B);
      Free(B);
    }
    EXPECT_EQ(Drawn[0], Drawn[1]) << Round;
    EXPECT_EQ(Got[0], Got[1]) << Round << " mode " << Mode;
  }
  Helper->ResetMatrix();
  Helper->ClipRect = TRect{0, 0, INT32_MAX, INT32_MAX};
  Helper->CurvePieces = TRasterHelper::cpFarAsChords;
  // The far pieces did go as chords: far fewer edges than the full flattening.
  EXPECT_LT(Edges[0] * 4, Edges[1]);
}

// A curve with a point far outside a small canvas, up to the coordinate
// clamp, needs a bounded number of edges (flattened whole, a curve reaching
// 2^19 pixels down gives some 700,000, one reaching the clamp tens
// of millions and a minute under the sanitizers). Counted, not timed.
TEST_F(RasterHelperTest, CurvesNearTheClampNeedFewEdges) {
  constexpr float C = 67108864.0f;  // 2^26, the clamp
  struct TCase {
    const char* Name;
    int Command;  // 2 quadratic, 3 cubic
    TFloatPoint P[3];
    int Mode;  // 0 fill, 1 stroke
  };
  const TCase Cases[] = {
      {"quadratic through the canvas, control 2^20 below", 2, {{10, 1048576}, {30, 20}}, 0},
      {"quadratic through the canvas, control at the clamp", 2, {{C, -C}, {30, 20}}, 0},
      {"cubic through the canvas, controls past the clamp", 3, {{-1e9f, 1e9f}, {1e9f, 1e9f}, {20, 25}}, 0},
      {"cubic wholly left and below", 3, {{-C, C}, {-C / 2, C}, {-C, C / 3}}, 0},
      {"stroked cubic, controls at the clamp", 3, {{C, C}, {-C, C}, {35, 5}}, 1},
  };
  for (const TCase& T : Cases) {
    TPath Path;
    PathAddPoint(Path, 0, 5, 5);
    for (int K = 0; K < T.Command; ++K) PathAddPoint(Path, T.Command, T.P[K].X, T.P[K].Y);
    TDirectBitmap* B = Canvas(40, 30);
    Helper->BeginPaintBitmap(B);
    EXPECT_TRUE(T.Mode == 0 ? Helper->DrawPath(Path.Items, Path.Count, false)
                            : Helper->StrokePath(Path.Items, Path.Count, false, 3))
        << T.Name;
    // The canvas with its margin is under 700 pixels across at the clamp.
    EXPECT_LE(Helper->Outline->Count, 4000) << T.Name;
    EXPECT_GT(Helper->Outline->Count, 1) << T.Name;
    EXPECT_EQ(Helper->EndPaint(), B);
    Free(B);
    // A failure with the full flattening would take seconds and gigabytes
    // for the cases at the clamp: stop at the first.
    if (HasFailure()) return;
  }
}

TEST_F(RasterHelperTest, UnknownCommandsAreReportedAndSkipped) {
  kxtest::StdOutCapture Out;
  kxtest::ExpectAssertions Expect;
  Helper->BeginPaint(8, 8, FColorATransparent);
  const std::vector<TPathItem> Items{{{0, 0}, 0}, {{4, 0}, 1}, {{4, 4}, 7}, {{0, 4}, 1}};
  EXPECT_TRUE(Helper->DrawPath(Items, 4, false));
  EXPECT_TRUE(kxtest::HasAssertion(Out, "Unknown Path Command", "kxRasterizerUtils", 586));
  TDirectBitmap* B = Helper->EndPaint();
  EXPECT_EQ(PixelAt(B, 1, 1), Red);  // the item's point still moved the pen
  Free(B);
}

TEST_F(RasterHelperTest, PaintingStates) {
  kxtest::StdOutCapture Out;
  kxtest::ExpectAssertions Expect;
  Helper->BeginPaint(0, 10, Red);
  EXPECT_TRUE(kxtest::HasAssertion(Out, "TRasterHelper.BeginPaint: W or H = 0", "kxRasterizerUtils", 336));
  EXPECT_EQ(Helper->Target, nullptr);
  EXPECT_EQ(Helper->EndPaint(), nullptr);
  EXPECT_TRUE(kxtest::HasAssertion(Out, "No Previous Call of TRasterHelper.BeginPaint", "kxRasterizerUtils", 360));

  // A second BeginPaint frees the target the first one made ...
  Helper->BeginPaint(4, 4, Red);
  Helper->BeginPaint(4, 4, Blue);
  EXPECT_TRUE(kxtest::HasAssertion(Out, "Previous TRasterHelper.BeginPaint not Closed", "kxRasterizerUtils", 332));
  TDirectBitmap* Mine = Helper->EndPaint();
  EXPECT_EQ(PixelAt(Mine, 0, 0), Blue);
  // ... but never the caller's bitmap.
  Helper->BeginPaintBitmap(Mine);
  Helper->BeginPaintBitmap(Mine);
  EXPECT_TRUE(kxtest::HasAssertion(Out, "Previous TRasterHelper.BeginPaint not Closed", "kxRasterizerUtils", 341));
  Helper->BeginPaint(2, 2, Red);
  EXPECT_EQ(Mine->RefCount(), 1);
  Free(Helper->EndPaint());

  Helper->BeginPaintBitmap(nullptr);
  EXPECT_TRUE(kxtest::HasAssertion(Out, "ABitmap Parameter Not Assigned", "kxRasterizerUtils", 342));
  EXPECT_EQ(Helper->Target, nullptr);
  // 3-byte pixels: reported, and painting does not start.
  TDirectBitmap* Narrow = New<TDirectBitmap>(4, 4, pfR8G8B8);
  FillBitmapRect(Narrow, {0, 0, 4, 4}, FColorABlack);
  Helper->BeginPaintBitmap(Narrow);
  EXPECT_TRUE(kxtest::HasAssertion(Out, "Ivalid ABitmap PixelFormat", "kxRasterizerUtils", 343));
  EXPECT_EQ(Helper->Target, nullptr);
  TPath P;
  PathAddRect(P, 0, 0, 4, 4);
  EXPECT_FALSE(Helper->DrawPath(P.Items, P.Count, false));
  EXPECT_EQ(Narrow->Pixels24[0][0], (TFColor{0, 0, 0}));
  // The other 4-byte formats are painted as straight BGRA.
  TDirectBitmap* Other = New<TDirectBitmap>(4, 4, pfA8B8G8R8);
  FillBitmapRect(Other, {0, 0, 4, 4}, FColorATransparent);
  Helper->BeginPaintBitmap(Other);
  EXPECT_TRUE(Helper->DrawPath(P.Items, P.Count, false));
  EXPECT_EQ(Helper->EndPaint(), Other);
  EXPECT_EQ(ColorOf(Other->Pixels32[1][1]), Red);
  Free(Other);
  Free(Narrow);
  Free(Mine);

  // Disposing with a painting open reports it and frees the target it made.
  TRasterHelper* H2 = New<TRasterHelper>();
  H2->BeginPaint(2, 2, Red);
  Free(H2);
  EXPECT_TRUE(kxtest::HasAssertion(Out, "Previous TRasterHelper.BeginPaint not Closed", "kxRasterizerUtils", 318));
}

TEST_F(RasterHelperTest, GradientTableAndPaint) {
  TLinearGradient* G = New<TLinearGradient>();
  G->AddStop(FColorAWhite, 1);
  G->AddStop(FColorABlack, 0);
  G->AddStop(0xFF00FF00u, 1);  // equal offsets keep their order of adding
  ASSERT_EQ(G->Stops.Count, 3);
  EXPECT_EQ(G->Stops.Items.size(), 4u);
  EXPECT_EQ(ColorOf(G->Stops.Items[0].Color), FColorABlack);
  EXPECT_EQ(ColorOf(G->Stops.Items[1].Color), FColorAWhite);
  G->Clear();
  G->AddStop(FColorABlack, 0);
  G->AddStop(FColorAWhite, 1);
  G->Build(1);
  G->SetLine({0, 0}, {1024, 0});
  EXPECT_EQ(G->ColorAt({512, 7}), BlendColorA(FColorABlack, FColorAWhite, 128));
  EXPECT_EQ(G->ColorAt({-50, 0}), FColorABlack);
  EXPECT_EQ(G->ColorAt({5000, 0}), FColorAWhite);
  EXPECT_EQ(G->Table[1024], FColorAWhite);
  EXPECT_EQ(G->Table[256], BlendColorA(FColorABlack, FColorAWhite, 64));
  // Along a slanted line: position by projection.
  G->SetLine({10, 10}, {10, 1034});
  EXPECT_EQ(G->ColorAt({500, 266}), G->Table[256]);

  // Opacity scales alpha with ties to even; one stop fills the table.
  G->Clear();
  G->AddStop(0xFF123456u, 0.3f);
  G->Build(0.5f);
  EXPECT_EQ(G->Table[0], 0x80123456u);
  EXPECT_EQ(G->Table[1024], 0x80123456u);
  G->Clear();
  G->Build(1);
  EXPECT_EQ(G->Table[700], FColorABlack);

  // Stops inside the range: the outside entries keep what they held.
  TLinearGradient* Fresh = New<TLinearGradient>();
  Fresh->AddStop(FColorABlack, 0.25f);
  Fresh->AddStop(FColorAWhite, 0.5f);
  Fresh->Build(1);
  EXPECT_EQ(Fresh->Table[0], 0u);
  EXPECT_EQ(Fresh->Table[255], 0u);
  EXPECT_EQ(Fresh->Table[256], FColorABlack);
  EXPECT_EQ(Fresh->Table[512], FColorAWhite);
  EXPECT_EQ(Fresh->Table[513], 0u);
  {
    // A stop outside 0..1 is reported; only entries inside the table are written.
    kxtest::StdOutCapture Out;
    kxtest::ExpectAssertions Expect;
    Fresh->Clear();
    Fresh->AddStop(FColorABlack, -0.5f);
    Fresh->AddStop(FColorAWhite, 1.5f);
    Fresh->Build(1);
    EXPECT_TRUE(kxtest::HasAssertion(Out, "", "kxRasterizerUtils", 239));
    EXPECT_EQ(Fresh->Table[0], BlendColorA(FColorABlack, FColorAWhite, 64));
    EXPECT_EQ(Fresh->Table[1024], BlendColorA(FColorABlack, FColorAWhite, 192));
  }

  // Painting from the gradient at each pixel's integer position.
  TDirectBitmap* B = Canvas(8, 2);
  G->Clear();
  G->AddStop(FColorABlack, 0);
  G->AddStop(FColorAWhite, 1);
  G->Build(1);
  G->SetLine({0, 0}, {8, 0});
  Helper->Gradient = G;
  Helper->BeginPaintBitmap(B);
  TPath P;
  PathAddRect(P, 0, 0, 8, 2);
  EXPECT_TRUE(Helper->DrawPath(P.Items, P.Count, false));
  for (int X = 0; X < 8; ++X) EXPECT_EQ(PixelAt(B, X, 1), G->Table[X * 128]) << X;
  EXPECT_EQ(Helper->EndPaint(), B);
  Helper->Gradient = nullptr;
  Free(B);
  Free(Fresh);
  Free(G);
}

TEST_F(RasterHelperTest, SvgPathTextStretchedIntoARect) {
  TDirectBitmap* B = Canvas(24, 24);
  kxtest::StdOutCapture Out;  // the h and v numbers are traced
  EXPECT_TRUE(RenderSvgPath(B, u"M 0 0 L 10 0 L 10 10 Z", {0, 0, 20, 20}, Red, 0));
  for (int Y = 0; Y < 20; ++Y)
    for (int X = 0; X < 20; ++X) {
      const uint8_t A = ColorAOf(PixelAt(B, X, Y)).A;
      if (X > Y) {
        EXPECT_EQ(A, 255) << X << "," << Y;
      }
      if (X < Y) {
        EXPECT_EQ(A, 0) << X << "," << Y;
      }
      if (X == Y) {
        EXPECT_EQ(A, 127) << X << "," << Y;  // the diagonal halves these pixels: 255 * 128 shr 8
      }
    }
  for (int I = 0; I < 24; ++I) {
    EXPECT_EQ(PixelAt(B, 20 + I % 4, I), FColorATransparent);
    EXPECT_EQ(PixelAt(B, I, 20 + I % 4), FColorATransparent);
  }
  // Moved into (4, 2, 8, 6): the bounds fill the rect exactly.
  TDirectBitmap* C = Canvas(10, 10);
  EXPECT_TRUE(RenderSvgPath(C, u"M 5 5 h 2 v 2 h -2 z", {4, 2, 8, 6}, Blue, 1));
  for (int Y = 0; Y < 10; ++Y)
    for (int X = 0; X < 10; ++X)
      EXPECT_EQ(PixelAt(C, X, Y), (X >= 4 && X < 8 && Y >= 2 && Y < 6) ? Blue : FColorATransparent);

  const std::vector<TColor> Before = Snapshot(C);
  EXPECT_FALSE(RenderSvgPath(C, u"", {0, 0, 10, 10}, Red, 0));
  EXPECT_FALSE(RenderSvgPath(C, u"M 0 0 L 1 1 A", {0, 0, 10, 10}, Red, 0));
  EXPECT_FALSE(RenderSvgPath(C, u"M 0 0 L 10 0", {0, 0, 10, 10}, Red, 0));  // no height
  EXPECT_FALSE(RenderSvgPath(C, u"M 0 0 L 1 1", {0, 0, 11, 10}, Red, 0));
  EXPECT_FALSE(RenderSvgPath(C, u"M 0 0 L 1 1", {-1, 0, 5, 5}, Red, 0));
  EXPECT_FALSE(RenderSvgPath(C, u"M 0 0 L 1 1", {5, 5, 5, 9}, Red, 0));
  EXPECT_FALSE(RenderSvgPath(nullptr, u"M 0 0 L 1 1", {0, 0, 1, 1}, Red, 0));
  // Bounds too small for Single: the scale overflows and nothing is painted.
  EXPECT_FALSE(RenderSvgPath(C, u"M 0 0 L 1e-45 0 L 1e-45 1e-45 Z", {0, 0, 10, 10}, Red, 0));
  EXPECT_EQ(Snapshot(C), Before);
  {
    // A 3-byte bitmap is refused before painting.
    TDirectBitmap* N = New<TDirectBitmap>(4, 4, pfR8G8B8);
    EXPECT_FALSE(RenderSvgPath(N, u"M 0 0 L 4 0 L 4 4 Z", {0, 0, 4, 4}, Red, 0));
    Free(N);
  }
  Free(C);
  Free(B);
}

TEST(RasterPoints, ClampAndFlatness) {
  const TFloatPoint P = ClampPoint({1e9f, -1e9f});
  EXPECT_EQ(P.X, 67108864.0f);
  EXPECT_EQ(P.Y, -67108864.0f);
  const TFloatPoint Q = ClampPoint({67108864.0f, -3.5f});
  EXPECT_EQ(Q.X, 67108864.0f);
  EXPECT_EQ(Q.Y, -3.5f);
  EXPECT_TRUE(IsChordFlat(1.99f, -1.99f, 0));
  EXPECT_FALSE(IsChordFlat(2.0f, 0, 100));
  EXPECT_FALSE(IsChordFlat(0, -2.0f, 100));
}

}  // namespace

namespace {

TEST_F(RasterHelperTest, SvgPathImages) {
  TImage* Img = CreateSvgPathImage(u"M 0 0 L 10 0 L 10 10 Z", 20, 20, Red, 0);
  ASSERT_NE(Img, nullptr);
  EXPECT_EQ(Img->Params.Size.CX, 20);
  TDirectBitmap* B = GetImageDirectBitmap(Img);
  EXPECT_EQ(PixelAt(B, 15, 2), Red);
  EXPECT_EQ(PixelAt(B, 2, 15), FColorATransparent);
  Free(Img);
  // Text that does not parse still gives the (transparent) image.
  TImage* Bad = CreateSvgPathImage(u"L 1 2", 4, 4, Red, 0);
  ASSERT_NE(Bad, nullptr);
  EXPECT_EQ(PixelAt(GetImageDirectBitmap(Bad), 1, 1), FColorATransparent);
  Free(Bad);
}

}  // namespace
