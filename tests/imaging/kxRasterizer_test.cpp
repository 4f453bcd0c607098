#include "imaging/kxRasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/TestSupport.h"

namespace {

// Collects the spans into per-pixel coverage and checks the span contract:
// rows ascending, no pixel handed out twice, no zero inside a run.
struct TSpans {
  std::map<std::pair<int, int>, int> Cells;  // (y, x) -> coverage
  std::vector<std::tuple<int, int, int>> Runs;
  int LastRow = -1;
  bool Ok = true;

  void Span(TOutline*, int32_t Y, int32_t X1, int32_t X2, std::span<const int16_t> Coverage) {
    if (Y < LastRow || X1 > X2 || size_t(X2) >= Coverage.size()) Ok = false;
    LastRow = Y;
    Runs.emplace_back(Y, X1, X2);
    for (int X = X1; X <= X2 && Ok; ++X) {
      if (Coverage[size_t(X)] <= 0 || Coverage[size_t(X)] > 256) Ok = false;
      if (!Cells.emplace(std::make_pair(Y, X), Coverage[size_t(X)]).second) Ok = false;
    }
  }
};

std::map<std::pair<int, int>, int> BruteForce(const TOutline* O, int W, int H, bool EvenOdd);

class RasterizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Outline = New<TOutline>();
    Raster = New<TRasterizer>();
    Outline->OnSpan = TSpanEvent::Bind<&TSpans::Span>(&Spans);
  }
  void TearDown() override {
    Free(Raster);
    Free(Outline);
  }
  void Polygon(std::initializer_list<TFloatPoint> Pts) {
    bool First = true;
    for (TFloatPoint P : Pts) {
      if (First)
        Outline->MoveTo(P);
      else
        Outline->LineTo(P);
      First = false;
    }
  }
  void Run(int W, int H) {
    Spans = TSpans();
    Raster->RasterizeOutline(Outline, W, H);
    EXPECT_TRUE(Spans.Ok);
  }

  // Scans the outline and compares every pixel with the sub-sample model.
  void ExpectModel(int W, int H, int Round) {
    Run(W, H);
    ASSERT_EQ(Spans.Cells, BruteForce(Outline, W, H, Outline->EvenOdd)) << "round " << Round;
  }

  // Rounds of one to three random figures of 3 .. MaxCorners corners from
  // Corner(K), each compared with the model on W x H pixels (20 x 18 unless
  // given); the fill rule alternates, even-odd first when EvenOddFirst.
  template <class TCorner>
  void ExpectRandomFigures(std::mt19937& Rng, int Rounds, int MaxCorners, bool EvenOddFirst, TCorner Corner,
                           int W = 20, int H = 18) {
    std::uniform_int_distribution<int> Corners(3, MaxCorners), Figures(1, 3);
    for (int Round = 0; Round < Rounds; ++Round) {
      Outline->Reset();
      Outline->EvenOdd = (Round % 2 == 0) == EvenOddFirst;
      const int NF = Figures(Rng);
      for (int F = 0; F < NF; ++F) {
        const int N = Corners(Rng);
        for (int K = 0; K < N; ++K) {
          const TFloatPoint P = Corner(K);
          if (K == 0)
            Outline->MoveTo(P);
          else
            Outline->LineTo(P);
        }
      }
      ExpectModel(W, H, Round);
      if (HasFatalFailure()) return;
    }
  }

  TOutline* Outline = nullptr;
  TRasterizer* Raster = nullptr;
  TSpans Spans;
};

using TRuns = std::vector<std::tuple<int, int, int>>;

TEST_F(RasterizerTest, SquaresGiveFullAndHalfCoverage) {
  Polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
  Run(4, 4);
  EXPECT_EQ(Spans.Runs, (TRuns{{0, 0, 1}, {1, 0, 1}}));
  for (auto& [Key, Cov] : Spans.Cells) EXPECT_EQ(Cov, 256);

  Outline->Reset();
  Polygon({{0.5f, 0}, {1.5f, 0}, {1.5f, 1}, {0.5f, 1}});
  Run(4, 4);
  EXPECT_EQ(Spans.Runs, (TRuns{{0, 0, 1}}));
  EXPECT_EQ(Spans.Cells[std::make_pair(0, 0)], 128);
  EXPECT_EQ(Spans.Cells[std::make_pair(0, 1)], 128);
}

TEST_F(RasterizerTest, FillRulesOnNestedSquares) {
  for (bool Opposite : {false, true}) {
    for (bool EvenOdd : {false, true}) {
      Outline->Reset();
      Outline->EvenOdd = EvenOdd;
      Polygon({{0, 0}, {6, 0}, {6, 6}, {0, 6}});
      if (Opposite)
        Polygon({{2, 2}, {2, 4}, {4, 4}, {4, 2}});
      else
        Polygon({{2, 2}, {4, 2}, {4, 4}, {2, 4}});
      Run(8, 8);
      const bool Hole = EvenOdd || Opposite;
      EXPECT_EQ(Spans.Cells.count(std::make_pair(3, 3)), Hole ? 0u : 1u) << EvenOdd << Opposite;
      EXPECT_EQ(Spans.Cells[std::make_pair(1, 1)], 256);
      EXPECT_EQ(Spans.Cells.size(), Hole ? 32u : 36u);
    }
  }
}

TEST_F(RasterizerTest, ClippingAndDegenerateOutlines) {
  // Above row 0, right of the width: nothing.
  Polygon({{0, -5}, {3, -5}, {3, -1}});
  Polygon({{5, 0}, {7, 0}, {7, 2}});
  Run(4, 4);
  EXPECT_TRUE(Spans.Runs.empty());
  // Starting at negative y, wider than the target: scanned from row 0, cut at the width.
  Outline->Reset();
  Polygon({{-3, -3}, {9, -3}, {9, 1}, {-3, 1}});
  Run(4, 4);
  EXPECT_EQ(Spans.Runs, (TRuns{{0, 0, 3}}));
  // A horizontal line only: no edges at all.
  Outline->Reset();
  Polygon({{0, 1}, {3, 1}});
  Outline->Finish();
  EXPECT_EQ(Outline->Count, 0);
  Run(4, 4);
  EXPECT_TRUE(Spans.Runs.empty());
  // No span handler: nothing happens, the outline stays open.
  Outline->Reset();
  Polygon({{0, 0}, {2, 0}, {2, 2}});
  Outline->OnSpan = TSpanEvent();
  Raster->RasterizeOutline(Outline, 4, 4);
  EXPECT_FALSE(Outline->Closed);
}

TEST_F(RasterizerTest, EdgesAndStorage) {
  // The horizontal edge is dropped but moves the last point.
  Outline->MoveTo({0, 0});
  Outline->LineTo({2, 0});
  EXPECT_EQ(Outline->Count, 0);
  Outline->LineTo({2, 2});
  ASSERT_EQ(Outline->Count, 1);
  EXPECT_EQ(Outline->Edges[0].Top.X, 32);
  EXPECT_EQ(Outline->Edges[0].DY, 32);
  // Drawn upward: the top is the new point, DY negative, slope from the top down.
  Outline->LineTo({0, 0});
  ASSERT_EQ(Outline->Count, 2);
  const TOutlineItem& Up = Outline->Edges[1];
  EXPECT_EQ(Up.Top.X, 0);
  EXPECT_EQ(Up.Top.Y, 0);
  EXPECT_EQ(Up.DY, -32);
  EXPECT_EQ(Up.Slope, 1.0f);
  EXPECT_EQ(EdgeDirection(Up), -1);
  EXPECT_EQ(EdgeXAt(Up, 0), 0);   // round(0.5 * 1): ties to even
  EXPECT_EQ(EdgeXAt(Up, 1), 2);   // round(1.5)
  EXPECT_EQ(EdgeXAt(Up, 31), 32);
  EXPECT_EQ(EdgeXAt(Up, 32), NoEdgeX);  // Top.y + |DY|: the lower end is excluded
  EXPECT_EQ(EdgeXAt(Up, -1), NoEdgeX);
  EXPECT_EQ(NoEdgeX, int32_t(0x80000000u));

  const size_t Capacity = Outline->Edges.size();
  EXPECT_EQ(Capacity, 16u);
  for (int I = 0; I < 20; ++I) Outline->LineTo({float(I % 2), float(I)});
  EXPECT_EQ(Outline->Edges.size(), 32u);
  Outline->Reset();
  EXPECT_EQ(Outline->Count, 0);
  EXPECT_EQ(Outline->Edges.size(), 32u);

  // MoveTo closes the open figure; Finish orders by top, then number.
  Outline->MoveTo({0, 3});
  Outline->LineTo({1, 1});
  Outline->LineTo({2, 3});
  Outline->MoveTo({0, 0});
  Outline->LineTo({0, 5});
  Outline->Finish();
  EXPECT_TRUE(Outline->Closed);
  ASSERT_EQ(Outline->Count, 4);  // (0,3)-(1,1), (1,1)-(2,3), (0,0)-(0,5), (0,5)-(0,0)
  EXPECT_EQ(Outline->SortIndex, (std::vector<int32_t>{2, 3, 0, 1}));
}

// Finish orders many edges by top, then by number, whatever sort it picks
// for them: few edges, many with tops close together (a page of text, many
// sharing a top), many spread far apart, above and below 0. One outline
// takes every case in turn, so storage left from a larger case is reused.
TEST_F(RasterizerTest, FinishOrdersManyEdgesByTopThenNumber) {
  struct TCase {
    int Edges;
    float Span;  // the tops lie in -Span / 4 .. Span pixels
  };
  const TCase Cases[] = {{200, 50}, {3000, 40}, {3000, 2}, {5000, 800}, {300, 30}, {4000, 20000}, {2000, 3e6f}};
  std::mt19937 Rng(59);
  for (const TCase& C : Cases) {
    std::uniform_real_distribution<float> Y(-C.Span / 4, C.Span), X(0, 100);
    Outline->Reset();
    while (Outline->Count < C.Edges) {
      Outline->MoveTo({X(Rng), Y(Rng)});
      Outline->LineTo({X(Rng), Y(Rng)});
      Outline->LineTo({X(Rng), Y(Rng)});
    }
    Outline->Finish();
    std::vector<int32_t> Expected(size_t(Outline->Count));
    for (int32_t I = 0; I < Outline->Count; ++I) Expected[size_t(I)] = I;
    std::stable_sort(Expected.begin(), Expected.end(), [&](int32_t A, int32_t B) {
      return Outline->Edges[size_t(A)].Top.Y < Outline->Edges[size_t(B)].Top.Y;
    });
    const std::vector<int32_t> Got(Outline->SortIndex.begin(), Outline->SortIndex.begin() + Outline->Count);
    EXPECT_EQ(Got, Expected) << C.Edges << " edges, tops over " << C.Span << " pixels";
  }
}

TEST_F(RasterizerTest, LineWithoutFigureIsReportedAndStillScanned) {
  kxtest::StdOutCapture Out;
  {
    kxtest::ExpectAssertions Expect;
    Outline->LineTo({0, 0});
    Outline->LineTo({2, 2});
    EXPECT_EQ(Expect.Count(), 2);
  }
  EXPECT_NE(Out.Text().find("Assertion: TOutline.AddPoint Error: No Start Point or Closed Outline at kxRasterizer"),
            std::string::npos);
  EXPECT_EQ(Outline->Count, 1);
  // The stray edge alone leaves no closed area; the scan must not read
  // beyond the index list either way.
  Run(4, 4);
  EXPECT_EQ(Outline->SortIndex.size(), 1u);
}

TEST(FixedPoint, ConversionAndHugeEdges) {
  const TPoint P = FloatToFixed({1.5f, -0.03125f});  // 24 and -0.5 -> 0 (ties to even)
  EXPECT_EQ(P.X, 24);
  EXPECT_EQ(P.Y, 0);
  EXPECT_EQ(FloatToFixed({0.09375f, 0}).X, 2);  // 1.5 -> 2
  EXPECT_EQ(FloatToFixed({3e9f, -3e9f}).X, 2147483647);
  EXPECT_EQ(FloatToFixed({3e9f, -3e9f}).Y, -2147483647);
  // Between 2^27 and 2^31 the product is limited instead of overflowing.
  EXPECT_EQ(FloatToFixed({2e8f, -2e8f}).X, 2147483647);
  EXPECT_EQ(FloatToFixed({2e8f, -2e8f}).Y, -2147483647);
  EXPECT_EQ(FloatToFixed({67108864.0f, 0}).X, 1073741824);

  // Every magnitude, seeded, against the rule itself: v * 16 in single
  // precision, rounded half to even, limited to +-2147483647. Points of a
  // canvas take a shorter way than far ones; the values around where it ends
  // (2^18 pixels) and ties at every scale are taken on purpose.
  const auto Rule = [](float V) -> int32_t {
    if (V < -2147483648.0f) return -2147483647;
    if (V > 2147483648.0f) return 2147483647;
    return int32_t(std::clamp(std::nearbyint(double(V * 16.0f)), -2147483647.0, 2147483647.0));
  };
  std::mt19937 Rng(59);
  std::uniform_real_distribution<float> Mantissa(1.0f, 2.0f);
  std::uniform_int_distribution<int> Exponent(-8, 34), Ticks(0, 1 << 20);
  std::vector<float> Values = {262144.0f, std::nextafter(262144.0f, 0.0f), 262143.96875f, 262143.90625f,
                               4194304.0f, 0.03125f, 0.09375f, 1e-30f, 0.0f};
  for (int I = 0; I < 20000; ++I) {
    Values.push_back(std::ldexp(Mantissa(Rng), Exponent(Rng)));
    Values.push_back(float(Ticks(Rng)) / 32.0f);  // ties of the rounding at most sizes up to 2^15
  }
  for (const float V : Values)
    for (const float S : {V, -V}) {
      const TPoint P = FloatToFixed({S, -S});
      ASSERT_EQ(P.X, Rule(S)) << S;
      ASSERT_EQ(P.Y, Rule(-S)) << S;
    }

  // An edge taller than 32 bits keeps its lower part: here every row down to
  // the bottom of the range crosses it at x = 16.
  TOutlineItem E;
  MakeOutlineEdge(E, {16, 2147483647}, {16, -2147483647});
  EXPECT_EQ(E.DY, 2147483647);
  EXPECT_EQ(E.Top.Y, 0);
  EXPECT_EQ(EdgeXAt(E, 0), 16);
  EXPECT_EQ(EdgeXAt(E, 2147483646), 16);
  MakeOutlineEdge(E, {0, -2147483647}, {2147483647, 2147483647});
  EXPECT_EQ(E.DY, -2147483647);
  EXPECT_EQ(E.Top.Y, 0);
  EXPECT_NEAR(double(EdgeXAt(E, 0)), 2147483647.0 / 2, 200.0);
}

// The reference: for every sub-sample of the target, the winding number of
// the crossings at or left of it on its sub-scanline, summed per pixel. Only
// sub-samples left of some crossing count: right of the last one a closed
// outline winds 0 anyway, and an open chain is not filled there.
std::map<std::pair<int, int>, int> BruteForce(const TOutline* O, int W, int H, bool EvenOdd) {
  std::map<std::pair<int, int>, int> Cells;
  for (int SubY = 0; SubY < H * 16; ++SubY) {
    std::vector<std::pair<int32_t, int>> Crossings;
    for (int32_t I = 0; I < O->Count; ++I) {
      const int32_t X = EdgeXAt(O->Edges[size_t(I)], SubY);
      if (X != NoEdgeX) Crossings.emplace_back(X, EdgeDirection(O->Edges[size_t(I)]));
    }
    for (int S = 0; S < W * 16; ++S) {
      int Winding = 0;
      bool Bounded = false;
      for (auto [X, Dir] : Crossings) {
        if (X <= S) Winding += Dir;
        Bounded |= X > S;
      }
      if (Bounded && (EvenOdd ? (Winding & 1) != 0 : Winding != 0)) Cells[{SubY / 16, S / 16}] += 1;
    }
  }
  return Cells;
}

TEST_F(RasterizerTest, RandomPolygonsMatchTheSubSampleModel) {
  std::mt19937 Rng(2024);
  std::uniform_real_distribution<float> Coord(-6, 26);
  ExpectRandomFigures(Rng, 60, 9, true, [&](int K) {
    // Some corners on whole and half pixels, to hit ties and horizontals.
    TFloatPoint P{Coord(Rng), Coord(Rng)};
    if (K % 3 == 1) P = {std::nearbyint(P.X * 2) / 2, std::nearbyint(P.Y)};
    return P;
  });
}

// Axis-aligned rectangles, some on whole rows: rows crossed only by vertical
// edges take a whole-row path that must match the model too.
TEST_F(RasterizerTest, RandomRectanglesMatchTheSubSampleModel) {
  std::mt19937 Rng(77);
  std::uniform_int_distribution<int> Quarter(-16, 100);
  std::uniform_int_distribution<int> Count(1, 4);
  const int W = 20, H = 18;
  for (int Round = 0; Round < 60; ++Round) {
    Outline->Reset();
    Outline->EvenOdd = Round % 2 == 1;
    const int N = Count(Rng);
    for (int K = 0; K < N; ++K) {
      float X1 = Quarter(Rng) / 4.0f, X2 = Quarter(Rng) / 4.0f;
      float Y1 = Quarter(Rng) / 4.0f, Y2 = Quarter(Rng) / 4.0f;
      if (K % 2 == 0) Y1 = std::nearbyint(Y1), Y2 = std::nearbyint(Y2);
      if (K == 3) std::swap(X1, X2);  // drawn the other way round
      Outline->MoveTo({X1, Y1});
      Outline->LineTo({X2, Y1});
      Outline->LineTo({X2, Y2});
      Outline->LineTo({X1, Y2});
    }
    ExpectModel(W, H, Round);
    if (HasFatalFailure()) return;
  }
}

// Polygons whose corners lie on whole rows, so most rows are crossed by
// sloped edges that neither start nor end in them: those rows take a
// whole-row path that must match the model too, with edges crossing each
// other (the order changes inside a row), overlapping figures, edges left of
// 0 and beyond the width, and vertical edges among sloped ones.
TEST_F(RasterizerTest, RandomWholeRowPolygonsMatchTheSubSampleModel) {
  std::mt19937 Rng(4711);
  std::uniform_real_distribution<float> CoordX(-8, 28);
  std::uniform_int_distribution<int> Row(-2, 20);
  float LastX = 0;
  ExpectRandomFigures(Rng, 80, 8, false, [&](int K) {
    TFloatPoint P{CoordX(Rng), float(Row(Rng))};
    if (K % 4 == 3) P.X = LastX;  // a vertical edge now and then
    LastX = P.X;
    return P;
  });
  if (HasFatalFailure()) return;
  // Wide, gently sloped figures: long runs of whole rows in one order.
  for (int Round = 0; Round < 20; ++Round) {
    Outline->Reset();
    Outline->EvenOdd = Round % 2 == 0;
    const float Shift = CoordX(Rng) / 8;
    Polygon({{1 + Shift, 0}, {18 - Shift, 1}, {19 + Shift, 17}, {Shift, 16}});
    Polygon({{5 - Shift, 3}, {6 + Shift, 14}, {15, 13}, {14 + Shift, 2}});
    ExpectModel(20, 18, Round);
    if (HasFatalFailure()) return;
  }
}

// Star-shaped polygons (corners in angle order around a centre, at any
// height) do not cross themselves, so most of their rows are scanned at once
// although edges start and end inside them; two of them overlap or nest.
TEST_F(RasterizerTest, SimplePolygonsWithCornersInsideRowsMatchTheSubSampleModel) {
  std::mt19937 Rng(808);
  std::uniform_real_distribution<float> Centre(4, 16), Radius(1, 9), Turn(0.2f, 1.2f);
  float Angle = 0, CX = 0, CY = 0;
  ExpectRandomFigures(Rng, 60, 14, true, [&](int K) {
    if (K == 0) Angle = 0, CX = Centre(Rng), CY = Centre(Rng);
    Angle = std::min(Angle + Turn(Rng), 6.2f);
    const float R = Radius(Rng);
    return TFloatPoint{CX + R * std::cos(Angle), CY + R * std::sin(Angle)};
  });
}

// Rows wider than 64 cells, crossed by long sloped and vertical edges on
// whole rows and by short ones starting and ending inside rows: the touched
// cells of a row are kept as bits in 64-cell words, and the cells between
// touched ones take the running sum, so both must hold across word ends,
// at the width (edges beyond it) and left of 0.
TEST_F(RasterizerTest, WideRowsMatchTheSubSampleModel) {
  std::mt19937 Rng(99);
  std::uniform_real_distribution<float> CoordX(-10, 160), Small(-3, 3);
  std::uniform_int_distribution<int> Row(-1, 7);
  TFloatPoint Last{};
  ExpectRandomFigures(
      Rng, 30, 7, true,
      [&](int K) {
        TFloatPoint P{CoordX(Rng), float(Row(Rng))};
        if (K % 3 == 1) P = {Last.X, P.Y};                                  // vertical
        if (K % 3 == 2) P = {Last.X + Small(Rng), Last.Y + Small(Rng) / 2};  // short, inside rows
        Last = P;
        return P;
      },
      150, 6);
}

// An open chain of edges (left so when a stray LineTo or a caller leaves the
// figure unclosed) does not wind back to 0 on its sub-scanlines: the
// sub-scanline scan accounts nothing right of the last crossing, and a row
// scanned at once must do the same.
TEST_F(RasterizerTest, OpenChainsMatchTheSubSampleModel) {
  std::mt19937 Rng(5);
  std::uniform_real_distribution<float> Coord(-4, 24);
  std::uniform_int_distribution<int> Row(0, 18);
  for (int Round = 0; Round < 40; ++Round) {
    Outline->Reset();
    Outline->EvenOdd = Round % 2 == 0;
    Polygon({{Coord(Rng), float(Row(Rng))}, {Coord(Rng), float(Row(Rng))}, {Coord(Rng), float(Row(Rng))}});
    Outline->MoveTo({Coord(Rng), float(Row(Rng))});
    Outline->LineTo({Coord(Rng), Coord(Rng)});
    Outline->LineTo({Coord(Rng), float(Row(Rng))});
    Outline->Closed = true;  // the chain stays open
    ExpectModel(20, 18, Round);
    if (HasFatalFailure()) return;
  }
}

// ---- the row scan against the sub-scanline scan ----

// Every row's coverage as handed out, 0 where no run covers a pixel.
struct TRowCoverage {
  std::vector<std::vector<int16_t>> Rows;

  void Span(TOutline*, int32_t Y, int32_t X1, int32_t X2, std::span<const int16_t> Coverage) {
    std::vector<int16_t>& Row = Rows[size_t(Y)];
    for (int32_t X = X1; X <= X2; ++X) Row[size_t(X)] = Coverage[size_t(X)];
  }
};

// Each scene is scanned twice, by the sub-scanline scan alone (the
// reference) and with rows at once, and compared row by row. The scenes are
// large and seeded: many edges, both fill rules, edges starting and ending
// inside rows, crossing each other, vertical, long and shallow, beyond every
// side, far enough out that the edge x fall back from the vector lanes, and
// open chains that never wind back to 0.
class RowScanDifferentialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Outline = New<TOutline>();
    Raster = New<TRasterizer>();
    Outline->OnSpan = TSpanEvent::Bind<&TRowCoverage::Span>(&Got);
  }
  void TearDown() override {
    Free(Raster);
    Free(Outline);
  }

  TRowCoverage Scan(TRasterizer::TScanPaths Paths, int W, int H) {
    Got.Rows.assign(size_t(H), std::vector<int16_t>(size_t(W), 0));
    Raster->Paths = Paths;
    Raster->RasterizeOutline(Outline, W, H);
    return std::move(Got);
  }

  // Both scans of the outline on W x H; the first differing row is reported
  // with the scene's name. Counts the rows scanned at once.
  void ExpectSameRows(int W, int H, const std::string& Scene) {
    const TRowCoverage Reference = Scan(TRasterizer::spSubScanlinesOnly, W, H);
    EXPECT_EQ(Raster->RowsAtOnce, 0);
    const TRowCoverage Fast = Scan(TRasterizer::spRowsAtOnce, W, H);
    RowsAtOnce += Raster->RowsAtOnce;
    Rows += H;
    for (int Y = 0; Y < H; ++Y) {
      const std::vector<int16_t>&A = Fast.Rows[size_t(Y)], &B = Reference.Rows[size_t(Y)];
      if (A == B) continue;
      int X = 0;
      while (A[size_t(X)] == B[size_t(X)]) ++X;
      ADD_FAILURE() << Scene << (Outline->EvenOdd ? " (even-odd)" : " (nonzero)") << ": row " << Y << " first differs at x "
                    << X << ": " << A[size_t(X)] << " rows at once, " << B[size_t(X)] << " sub-scanline by sub-scanline";
      return;
    }
  }

  void Figure(const std::vector<TFloatPoint>& Pts) {
    Outline->MoveTo(Pts[0]);
    for (size_t I = 1; I < Pts.size(); ++I) Outline->LineTo(Pts[I]);
  }

  TOutline* Outline = nullptr;
  TRasterizer* Raster = nullptr;
  TRowCoverage Got;
  int64_t RowsAtOnce = 0, Rows = 0;
};

TEST_F(RowScanDifferentialTest, RowsAtOnceMatchTheSubScanlineScan) {
  std::mt19937 Rng(20240611);
  const auto Uniform = [&](float A, float B) { return std::uniform_real_distribution<float>(A, B)(Rng); };
  const auto Pick = [&](int N) { return int(Rng() % unsigned(N)); };
  for (int Round = 0; Round < 24; ++Round) {
    const std::string Name = "round " + std::to_string(Round);
    const float W = float(160 + Pick(600)), H = float(100 + Pick(200));

    // Stars and circles of many short edges, some drawn backwards: most rows
    // qualify, with edges starting and ending inside them.
    Outline->Reset();
    Outline->EvenOdd = Round % 2 == 0;
    for (int F = 0, NF = 4 + Pick(12); F < NF; ++F) {
      const float CX = Uniform(-20, W + 20), CY = Uniform(-20, H + 20), R = Uniform(2, H / 2);
      const bool Star = Pick(2) == 0, Backwards = Pick(3) == 0;
      const int N = 8 + Pick(150);
      std::vector<TFloatPoint> Pts;
      for (int K = 0; K < N; ++K) {
        const float A = float(Backwards ? -K : K) * 6.2831853f / float(N);
        const float RK = Star && K % 2 == 1 ? R * 0.45f : R;
        Pts.push_back({CX + RK * std::cos(A), CY + RK * 0.8f * std::sin(A)});
      }
      Figure(Pts);
    }
    ExpectSameRows(int(W), int(H), Name + ", stars and circles");

    // Corners on whole rows, long shallow edges across many cells, vertical
    // edges and overlapping figures: edges crossing whole rows, wound alike
    // on every sub-scanline, or crossing each other inside a row.
    Outline->Reset();
    Outline->EvenOdd = Round % 2 == 1;
    for (int F = 0, NF = 1 + Pick(6); F < NF; ++F) {
      std::vector<TFloatPoint> Pts;
      float LastX = Uniform(-30, W + 30);
      for (int K = 0, N = 3 + Pick(40); K < N; ++K) {
        float X = Uniform(-30, W + 30);
        if (Pick(4) == 0) X = LastX;  // vertical
        if (Pick(4) == 0) X = std::nearbyint(X);
        Pts.push_back({X, float(Pick(int(H) + 10) - 5)});
        LastX = X;
      }
      Figure(Pts);
    }
    ExpectSameRows(int(W), int(H), Name + ", whole-row corners");

    // Rectangles on whole and fractional rows, some drawn the other way round.
    Outline->Reset();
    Outline->EvenOdd = Round % 3 == 0;
    for (int F = 0, NF = 1 + Pick(30); F < NF; ++F) {
      float X1 = Uniform(-10, W + 10), X2 = Uniform(-10, W + 10), Y1 = Uniform(-10, H + 10), Y2 = Uniform(-10, H + 10);
      if (Pick(2) == 0) Y1 = std::nearbyint(Y1), Y2 = std::nearbyint(Y2);
      if (Pick(2) == 0) std::swap(X1, X2);
      Figure({{X1, Y1}, {X2, Y1}, {X2, Y2}, {X1, Y2}});
    }
    ExpectSameRows(int(W), int(H), Name + ", rectangles");

    // Random corners anywhere, a few far out (the edge x then leave the
    // vector lanes for the clamped scalar arithmetic), and open chains.
    Outline->Reset();
    Outline->EvenOdd = Round % 2 == 0;
    for (int F = 0, NF = 1 + Pick(4); F < NF; ++F) {
      std::vector<TFloatPoint> Pts;
      for (int K = 0, N = 3 + Pick(60); K < N; ++K) {
        TFloatPoint P{Uniform(-40, W + 40), Uniform(-40, H + 40)};
        if (Pick(25) == 0) P.X = Pick(2) == 0 ? Uniform(-3e8f, -1e5f) : Uniform(1e5f, 3e8f);
        Pts.push_back(P);
      }
      Figure(Pts);
    }
    if (Round % 4 == 3) {
      Outline->MoveTo({Uniform(0, W), Uniform(0, H)});
      Outline->LineTo({Uniform(0, W), Uniform(0, H)});
      Outline->LineTo({Uniform(0, W), Uniform(0, H)});
      Outline->Closed = true;  // the chain stays open
    }
    ExpectSameRows(int(W), int(H), Name + ", random corners");
    if (HasFailure()) return;
  }
  // The comparison means something only while rows are scanned at once.
  EXPECT_GT(RowsAtOnce * 2, Rows) << RowsAtOnce << " of " << Rows << " rows at once";
}

// The many-pointed star of the fill benchmark, and the same figure shifted by
// fractions of a pixel so its corners fall inside rows.
TEST_F(RowScanDifferentialTest, BenchmarkStarMatchesTheSubScanlineScan) {
  for (float Shift : {0.0f, 0.3125f, 0.53f}) {
    Outline->Reset();
    std::vector<TFloatPoint> Pts;
    for (int I = 0; I < 1000; ++I) {
      const double A = 2 * M_PI * I / 1000;
      const double R = I % 2 == 0 ? 500 : 200;
      Pts.push_back({float(512 + R * std::cos(A)) + Shift, float(512 + R * std::sin(A)) + Shift});
    }
    Figure(Pts);
    ExpectSameRows(1024, 1024, "star shifted by " + std::to_string(Shift));
  }
  EXPECT_GT(RowsAtOnce * 2, Rows) << RowsAtOnce << " of " << Rows << " rows at once";
}

// Crowded rows: a few hundred corners crossing each other in a strip a few
// rows high, so every sub-scanline meets dozens of edges in a new order (the
// full sort of the crossings) or a few out of place (insertion), and tiny
// figures start and end inside rows beside them. With hundreds of edges,
// tops above and inside the target, the outline orders its edges by the
// radix sort.
TEST_F(RasterizerTest, CrowdedRowsMatchTheSubSampleModel) {
  std::mt19937 Rng(4711);
  std::uniform_real_distribution<float> X(-2, 50), Y(-1, 6), Tiny(-0.4f, 0.4f);
  for (int Round = 0; Round < 4; ++Round) {
    Outline->Reset();
    Outline->EvenOdd = Round % 2 == 1;
    Outline->MoveTo({X(Rng), Y(Rng)});
    for (int K = 0; K < 240; ++K) Outline->LineTo({X(Rng), Y(Rng)});
    for (int F = 0; F < 60; ++F) {
      const TFloatPoint C{X(Rng), Y(Rng)};
      Polygon({C, {C.X + Tiny(Rng), C.Y + Tiny(Rng)}, {C.X + Tiny(Rng), C.Y + Tiny(Rng)}});
    }
    ExpectModel(48, 5, Round);
    if (HasFatalFailure()) return;
  }
}

// Rows that meet thousands of edges, most of them short (spanning a cell or
// two, starting and ending inside rows): a zigzag band whose edges keep one
// order (rows at once, with new edges merged among the active ones), rows of
// tiny figures jostling their neighbours, layers of small many-sided
// circles like a page of glyphs, and a long self-crossing random polyline.
TEST_F(RowScanDifferentialTest, ThousandsOfEdgesPerRowMatchTheSubScanlineScan) {
  std::mt19937 Rng(47);
  const auto Uniform = [&](float A, float B) { return std::uniform_real_distribution<float>(A, B)(Rng); };
  for (bool EvenOdd : {false, true}) {
    const std::string Rule = EvenOdd ? " (even-odd)" : " (nonzero)";

    // Zigzag: 4,000 corners across 2,000 pixels, alternately near the top
    // and the bottom of a band, closed along the bottom.
    Outline->Reset();
    Outline->EvenOdd = EvenOdd;
    std::vector<TFloatPoint> Pts;
    for (int K = 0; K < 4000; ++K)
      Pts.push_back({float(K) * 0.5f + Uniform(0, 0.45f), K % 2 == 0 ? Uniform(2, 9) : Uniform(21, 30)});
    Pts.push_back({2000, 36});
    Pts.push_back({0, 36});
    Figure(Pts);
    const int64_t Before = RowsAtOnce;
    ExpectSameRows(2004, 40, "zigzag" + Rule);
    EXPECT_GT(RowsAtOnce - Before, 20) << "the zigzag's rows should qualify";

    // Tiny triangles and quads, 1,500 to a pixel row, some overlapping.
    Outline->Reset();
    Outline->EvenOdd = EvenOdd;
    for (int Row = 0; Row < 6; ++Row)
      for (int F = 0; F < 1500; ++F) {
        const float CX = float(F) * 1.3f + Uniform(-0.8f, 0.8f), CY = float(Row) * 3 + Uniform(0, 3);
        const float S = Uniform(0.1f, 2.5f);
        if (F % 2 == 0)
          Figure({{CX, CY}, {CX + S, CY + Uniform(-S, S)}, {CX + Uniform(-S, S), CY + S}});
        else
          Figure({{CX, CY - S}, {CX + S, CY}, {CX, CY + S}, {CX - S, CY}});
      }
    ExpectSameRows(1960, 20, "tiny figures" + Rule);

    // Layers of small circles of 12 to 40 sides, some drawn backwards.
    Outline->Reset();
    Outline->EvenOdd = EvenOdd;
    for (int F = 0; F < 2500; ++F) {
      const float CX = Uniform(0, 600), CY = Uniform(0, 48), R = Uniform(0.4f, 5);
      const int N = 12 + int(Rng() % 29);
      const bool Backwards = Rng() % 3 == 0;
      Pts.clear();
      for (int K = 0; K < N; ++K) {
        const float A = float(Backwards ? -K : K) * 6.2831853f / float(N);
        Pts.push_back({CX + R * std::cos(A), CY + R * std::sin(A)});
      }
      Figure(Pts);
    }
    ExpectSameRows(600, 48, "small circles" + Rule);

    // A closed polyline through 1,500 random points.
    Outline->Reset();
    Outline->EvenOdd = EvenOdd;
    Pts.clear();
    for (int K = 0; K < 1500; ++K) Pts.push_back({Uniform(-4, 260), Uniform(-4, 132)});
    Figure(Pts);
    ExpectSameRows(256, 128, "random polyline" + Rule);
    if (HasFailure()) return;
  }
}

// Lines of figures side by side like glyphs: sides crossing whole rows,
// jagged tops and bottoms of short edges inside rows, so the lanes of a row
// part and come back to one winding between figures (0, or that of a large
// figure around them). Some figures reach back over their left neighbour,
// so an edge crossing the whole row can lie left of x met before on some
// lanes only.
TEST_F(RowScanDifferentialTest, FiguresSideBySideMatchTheSubScanlineScan) {
  std::mt19937 Rng(2447);
  const auto Uniform = [&](float A, float B) { return std::uniform_real_distribution<float>(A, B)(Rng); };
  const auto Pick = [&](int N) { return int(Rng() % unsigned(N)); };
  for (bool EvenOdd : {false, true}) {
    Outline->Reset();
    Outline->EvenOdd = EvenOdd;
    const int64_t Before = RowsAtOnce;
    // A large figure around the second line, drawn either way round.
    if (Pick(2) == 0)
      Figure({{2, 30}, {598, 30}, {598, 58}, {2, 58}});
    else
      Figure({{2, 30}, {2, 58}, {598, 58}, {598, 30}});
    for (int Line = 0; Line < 3; ++Line) {
      float X = 5;
      while (X < 580) {
        const float W = Uniform(1.5f, 9), Top = float(Line) * 30 + 4 + Uniform(0, 3), Bottom = Top + Uniform(8, 20);
        const float L = Pick(20) == 0 ? X - Uniform(0.5f, 4) : X, R = L + W;
        std::vector<TFloatPoint> Pts = {{L, Bottom}, {L, Top}};
        for (int K = 1, N = 2 + Pick(6); K < N; ++K)
          Pts.push_back({L + W * float(K) / float(N), Top + Uniform(-1.5f, 1.5f)});
        Pts.push_back({R, Top});
        Pts.push_back({R, Bottom});
        for (int K = 1, N = 2 + Pick(6); K < N; ++K)
          Pts.push_back({R - W * float(K) / float(N), Bottom + Uniform(-1.5f, 1.5f)});
        if (Pick(3) == 0) std::reverse(Pts.begin(), Pts.end());
        Figure(Pts);
        X = R + Uniform(0.3f, 4);
      }
    }
    ExpectSameRows(600, 92, "figures side by side");
    EXPECT_GT((RowsAtOnce - Before) * 2, 92) << "most rows should qualify";
    if (HasFailure()) return;
  }
}

// Rows that do not qualify for the row scan go sub-scanline by sub-scanline
// from the x gathered for the row, adding only where the fill rule's inside
// opens or closes. Scenes for what that meets: edges that start and end
// within one cell (and so on every sub-scanline of a row), corners and
// vertical edges exactly on cell and sub-sample boundaries and on both clip
// sides, thousands of crossing edges per row with a tail right of the width
// and chains that do not wind back to 0; and peaks, valleys and doubled
// edges, whose equal keys the row scan orders by where the edges part.
TEST_F(RowScanDifferentialTest, CrossingRowsMatchTheSubScanlineScan) {
  std::mt19937 Rng(4747);
  const auto Uniform = [&](float A, float B) { return std::uniform_real_distribution<float>(A, B)(Rng); };
  const auto Pick = [&](int N) { return int(Rng() % unsigned(N)); };
  // A polyline through the strip crossing itself, so no row qualifies.
  const auto Tangle = [&](float W, float H, int N) {
    std::vector<TFloatPoint> Pts;
    for (int K = 0; K < N; ++K) Pts.push_back({Uniform(-8, W + 8), Uniform(-2, H + 2)});
    Figure(Pts);
  };
  for (bool EvenOdd : {false, true}) {
    // Tiny triangles and quads inside one cell each, 6,000 on 32 rows, some
    // overlapping, among tangled edges.
    Outline->Reset();
    Outline->EvenOdd = EvenOdd;
    for (int F = 0; F < 6000; ++F) {
      const float CX = float(Pick(400)) + Uniform(0.05f, 0.6f), CY = float(Pick(32)) + Uniform(0.05f, 0.6f);
      const float S = Uniform(0.02f, 0.35f);
      if (F % 2 == 0)
        Figure({{CX, CY}, {CX + S, CY + Uniform(0, S)}, {CX + Uniform(0, S), CY + S}});
      else
        Figure({{CX, CY}, {CX + S, CY}, {CX + S, CY + S}, {CX, CY + S}});
    }
    Tangle(400, 32, 300);
    ExpectSameRows(400, 32, "tiny figures in one cell");

    // Corners on whole pixels and on sixteenths, vertical edges on cell
    // boundaries, at 0 and at the width, and edges beyond both sides.
    Outline->Reset();
    Outline->EvenOdd = EvenOdd;
    for (int F = 0; F < 400; ++F) {
      std::vector<TFloatPoint> Pts;
      float X = float(Pick(140) - 10);
      for (int K = 0, N = 3 + Pick(6); K < N; ++K) {
        if (Pick(3) != 0) X = Pick(2) == 0 ? float(Pick(140) - 10) : float(Pick(140 * 16) - 160) / 16;
        if (Pick(6) == 0) X = Pick(2) == 0 ? 0.0f : 128.0f;
        Pts.push_back({X, Pick(2) == 0 ? float(Pick(50) - 1) : float(Pick(50 * 16) - 16) / 16});
      }
      Figure(Pts);
    }
    ExpectSameRows(128, 48, "corners on cell boundaries");

    // Thousands of long crossing edges per row, many ending right of the
    // width, and an open chain that never winds back to 0.
    Outline->Reset();
    Outline->EvenOdd = EvenOdd;
    Tangle(300, 24, 6000);
    Outline->MoveTo({Uniform(0, 300), Uniform(0, 24)});
    for (int K = 0; K < 40; ++K) Outline->LineTo({Uniform(-20, 340), Uniform(-2, 26)});
    Outline->Closed = true;  // the chain stays open
    ExpectSameRows(300, 24, "thousands of crossings");

    // Peaks and valleys apart from each other, their corners inside rows
    // and on row starts, left and right leaning, some drawn again the other
    // way round on top of themselves: edges with equal keys that part
    // within the row, which still keeps one order.
    Outline->Reset();
    Outline->EvenOdd = EvenOdd;
    const int64_t Before = RowsAtOnce;
    for (int Band = 0; Band < 5; ++Band)
      for (int Col = 0; Col < 30; ++Col) {
        const float CX = float(Col) * 20 + 10, Y0 = float(Band) * 11 + 1 + (Pick(2) == 0 ? 0 : Uniform(0, 0.9f));
        const float L = Uniform(0.2f, 8), R = Uniform(0.2f, 8), D = Uniform(0.3f, 9);
        const bool Peak = Pick(2) == 0;
        const float Apex = Peak ? Y0 : Y0 + 9, Base = Peak ? Y0 + D : Y0 + 9 - D;
        const std::vector<TFloatPoint> Pts = {{CX, Apex}, {CX + R, Base}, {CX - L, Base}};
        Figure(Pts);
        if (Col % 4 == 0) Figure({Pts[0], Pts[2], Pts[1]});
      }
    ExpectSameRows(600, 56, "peaks and valleys");
    // Every row holding edges (50) qualifies; with equal keys left in the
    // order gathered, about a fifth would fail.
    EXPECT_GT(RowsAtOnce - Before, 45) << "rows with peaks should qualify";
    if (HasFailure()) return;
  }
}

// Targets are limited to the largest bitmap side, so a huge width cannot make
// the rasteriser allocate cells for it.
TEST_F(RasterizerTest, SidesAreLimitedToTheLargestBitmap) {
  Polygon({{65530, 65532}, {70000, 65532}, {70000, 70000}, {65530, 70000}});
  Run(70000, 70000);
  ASSERT_FALSE(Spans.Runs.empty());
  EXPECT_EQ(Spans.Runs.front(), std::make_tuple(65532, 65530, 65534));
  EXPECT_EQ(Spans.Runs.back(), std::make_tuple(65534, 65530, 65534));
  EXPECT_EQ(Spans.Runs.size(), 3u);
}

}  // namespace
