#include "imaging/kxSplines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

TEST(Bezier, EvaluationAndThroughPoints) {
  EXPECT_DOUBLE_EQ(QuadBezier(1, 5, 3, 0), 1);
  EXPECT_DOUBLE_EQ(QuadBezier(1, 5, 3, 1), 3);
  EXPECT_DOUBLE_EQ(QuadBezier(0, 4, 0, 0.5), 2);
  EXPECT_DOUBLE_EQ(CubicBezier(1, 2, 3, 4, 0), 1);
  EXPECT_DOUBLE_EQ(CubicBezier(1, 2, 3, 4, 1), 4);
  EXPECT_DOUBLE_EQ(CubicBezier(0, 0, 8, 8, 0.5), 4);
  EXPECT_DOUBLE_EQ(CubicBezierAt(0.5f, 1, 2, 7, 0.25), CubicBezier(0.5, 1, 2, 7, 0.25));

  // The cubic through A, B, C, D passes B at 1/3 and C at 2/3.
  double P1, P2;
  CubicThroughPoints(1, 7, -2, 5, P1, P2);
  EXPECT_NEAR(CubicBezier(1, P1, P2, 5, 1.0 / 3), 7, 1e-12);
  EXPECT_NEAR(CubicBezier(1, P1, P2, 5, 2.0 / 3), -2, 1e-12);

  EXPECT_EQ(QuadThroughPoint(1, 9, 3, 0), 1);
  EXPECT_EQ(QuadThroughPoint(1, 9, 3, 1), 3);
  EXPECT_EQ(QuadThroughPoint(1, 9, 3, 1e-9), 1);
  const double Ctl = QuadThroughPoint(1, 9, 3, 0.3);
  EXPECT_NEAR(QuadBezier(1, Ctl, 3, 0.3), 9, 1e-12);
}

struct TCollector {
  std::vector<TFloatPoint> Points;
  void Add(const TFloatPoint& P) { Points.push_back(P); }
};

bool ChordFlat(float DX, float DY, float) { return std::fabs(DX) < 2 && std::fabs(DY) < 2; }

std::vector<TFloatPoint> Flatten(bool Cubic, TFloatPoint P0, TFloatPoint P1, TFloatPoint P2, TFloatPoint P3,
                                 int32_t Level = 32, const T2DSplineParams& Far = {}) {
  TCollector C;
  T2DSplineParams Params;
  Params.Bounded = Far.Bounded, Params.KeepEndPieces = Far.KeepEndPieces, Params.Bounds = Far.Bounds;
  Params.OnPoint = TAddPointProc::Bind<&TCollector::Add>(&C);
  Params.IsFlat = ChordFlat;
  Params.P0 = P0, Params.P1 = P1, Params.P2 = P2, Params.P3 = P3;
  if (Cubic)
    FlattenCubicBezier(Params, Level, P0, P3, 0, 1);
  else
    FlattenQuadBezier(Params, Level, P0, P2, 0, 1);
  return C.Points;
}

TEST(Flattening, EndsAtTheEndWithShortChords) {
  std::mt19937 Rng(7);
  std::uniform_real_distribution<float> D(-300, 300);
  for (int Round = 0; Round < 200; ++Round) {
    const bool Cubic = Round % 2 == 1;
    const TFloatPoint P0{D(Rng), D(Rng)}, P1{D(Rng), D(Rng)}, P2{D(Rng), D(Rng)}, P3{D(Rng), D(Rng)};
    const std::vector<TFloatPoint> Pts = Flatten(Cubic, P0, P1, P2, P3);
    ASSERT_FALSE(Pts.empty());
    const TFloatPoint End = Cubic ? P3 : P2;
    EXPECT_EQ(Pts.back().X, End.X);
    EXPECT_EQ(Pts.back().Y, End.Y);
    TFloatPoint Prev = P0;
    for (const TFloatPoint& P : Pts) {
      EXPECT_LT(std::fabs(P.X - Prev.X), 2.0f) << Round;
      EXPECT_LT(std::fabs(P.Y - Prev.Y), 2.0f) << Round;
      Prev = P;
    }
    // The start point is the drawer's current point and is not emitted, even
    // where the curve is flat at once.
    const std::vector<TFloatPoint> Short = Flatten(Cubic, P0, P0, P0, {P0.X + 1, P0.Y});
    if (Cubic) {
      ASSERT_EQ(Short.size(), 1u);
      EXPECT_EQ(Short[0].X, P0.X + 1);
    }
  }
}

TEST(Flattening, CoincidentEndsGiveTheEndAloneAndTheBudgetCuts) {
  const std::vector<TFloatPoint> Loop = Flatten(true, {0, 0}, {100, 0}, {100, 100}, {0, 0});
  ASSERT_EQ(Loop.size(), 1u);
  EXPECT_EQ(Loop[0].X, 0.0f);
  EXPECT_EQ(Loop[0].Y, 0.0f);
  // The quadratic uses P0, P1, P2 only.
  const std::vector<TFloatPoint> Q = Flatten(false, {0, 0}, {4, 4}, {1, 0}, {999, 999});
  ASSERT_FALSE(Q.empty());
  EXPECT_EQ(Q.back().X, 1.0f);
  // The budget: level 1 emits nothing; pieces still too long at level 1 are dropped.
  EXPECT_TRUE(Flatten(true, {0, 0}, {0.5f, 0.5f}, {1, 0}, {1.5f, 0.5f}, 1).empty());
  EXPECT_EQ(Flatten(true, {0, 0}, {0.5f, 0.5f}, {1, 0}, {1.5f, 0.5f}, 2).size(), 1u);
  EXPECT_TRUE(Flatten(true, {0, 0}, {10, 10}, {20, 0}, {30, 10}, 3).empty());
  EXPECT_EQ(Flatten(true, {0, 0}, {1, 0}, {2, 0}, {3, 0}, 3).size(), 2u);
  EXPECT_TRUE(Flatten(true, {0, 0}, {1, 0}, {2, 0}, {3, 0}, 2).empty());
}

// Pieces wholly beyond one side of the bounds go as their chord; every point
// inside the bounds is the full flattening's, and with KeepEndPieces so are
// the first and the last point.
TEST(Flattening, PiecesBeyondTheBoundsGoAsChords) {
  T2DSplineParams Far;
  Far.Bounded = true;
  Far.Bounds = {0, 0, 100, 100};
  struct TCase {
    const char* Name;
    bool Cubic;
    TFloatPoint P[4];
    size_t MaxPoints;  // when it lies wholly beyond, a few chords; else 0 (it enters the bounds)
  };
  const TCase Cases[] = {
      {"cubic wholly left", true, {{-500, 10}, {-300, 200}, {-800, -50}, {-400, 90}}, 8},
      {"quadratic wholly below", false, {{-900, 400}, {50, 150}, {900, 300}, {}}, 1},
      // Its chord lies left of the bounds, its bend carries it to x = 175.
      {"quadratic bulging in from the left", false, {{-50, 0}, {400, 50}, {-50, 100}, {}}, 0},
      {"cubic crossing, both ends far", true, {{-3000, 50}, {50, 40}, {60, 60}, {3000, 50}}, 0},
  };
  auto Inside = [&](const std::vector<TFloatPoint>& Pts) {
    std::vector<TFloatPoint> R;
    for (const TFloatPoint& P : Pts)
      if (P.X > Far.Bounds.Left && P.X < Far.Bounds.Right && P.Y > Far.Bounds.Top && P.Y < Far.Bounds.Bottom)
        R.push_back(P);
    return R;
  };
  auto Same = [](const std::vector<TFloatPoint>& A, const std::vector<TFloatPoint>& B) {
    if (A.size() != B.size()) return false;
    for (size_t I = 0; I < A.size(); ++I)
      if (A[I].X != B[I].X || A[I].Y != B[I].Y) return false;
    return true;
  };
  for (const TCase& T : Cases) {
    const TFloatPoint End = T.Cubic ? T.P[3] : T.P[2];
    for (bool Keep : {false, true}) {
      Far.KeepEndPieces = Keep;
      const std::vector<TFloatPoint> All = Flatten(T.Cubic, T.P[0], T.P[1], T.P[2], T.P[3]);
      const std::vector<TFloatPoint> Got = Flatten(T.Cubic, T.P[0], T.P[1], T.P[2], T.P[3], 32, Far);
      ASSERT_FALSE(Got.empty()) << T.Name;
      EXPECT_EQ(Got.back().X, End.X) << T.Name;
      EXPECT_EQ(Got.back().Y, End.Y) << T.Name;
      if (T.MaxPoints == 0) {
        EXPECT_FALSE(Inside(All).empty()) << T.Name;
      } else {
        EXPECT_LT(Got.size() * 4, All.size()) << T.Name;
        EXPECT_LE(Got.size(), Keep ? 2 * T.MaxPoints + 64 : T.MaxPoints) << T.Name;
      }
      EXPECT_TRUE(Same(Inside(Got), Inside(All))) << T.Name;
      if (Keep) {
        EXPECT_EQ(Got.front().X, All.front().X) << T.Name;
        EXPECT_EQ(Got.front().Y, All.front().Y) << T.Name;
        EXPECT_TRUE(Same({Got.end() - 2, Got.end()}, {All.end() - 2, All.end()})) << T.Name;
      }
    }
  }
}

TEST(Smoother, PiecesJoinAndEnd) {
  TSmoother* S = New<TSmoother>();
  S->Setup(10, 20, 10, 100, 500);
  EXPECT_EQ(S->ValueAt(0), 100.0f);
  EXPECT_EQ(S->ValueAt(-3.0f), 100.0f);
  EXPECT_EQ(S->ValueAt(40), 500.0f);
  EXPECT_EQ(S->ValueAt(99), 500.0f);
  // Continuity at the joins and a rising profile.
  EXPECT_NEAR(S->ValueAt(9.9999f), S->ValueAt(10.0f), 0.01f);
  EXPECT_NEAR(S->ValueAt(30.0f), S->ValueAt(30.0001f), 0.01f);
  EXPECT_NEAR(S->ValueAt(39.9999f), 500.0f, 0.01f);
  float Prev = S->ValueAt(0.0f);
  for (float T = 0.5f; T <= 40; T += 0.5f) {
    EXPECT_GT(S->ValueAt(T), Prev) << T;
    Prev = S->ValueAt(T);
  }
  // Steady speed 2G with G = 400 / 60; the acceleration ends at that speed.
  EXPECT_NEAR(S->SteadySpeed, 2 * 400.0f / 60, 1e-4f);
  EXPECT_NEAR((S->ValueAt(10.0f) - S->ValueAt(9.99f)) / 0.01f, S->SteadySpeed, 0.05f);
  EXPECT_EQ(EaseOut(0.5f), 0.75f);
  EXPECT_EQ(SqrSingle(3.0f), 9.0f);
  // No time at all: start, then end.
  S->Setup(0, 0, 0, 1, 2);
  EXPECT_EQ(S->ValueAt(0), 1.0f);
  EXPECT_EQ(S->ValueAt(1), 2.0f);
  Free(S);
}

}  // namespace
