/*
 * Checks the path builders, the bounds calculation and the matrix helpers by comparing their
 * results with hand-worked numbers. Each builder test appends a shape to a fresh TPath, flattens
 * the used items into plain values and compares whole lists, so the order of points and commands
 * matters as much as the positions. Floats are compared exactly, without tolerance, which means a
 * change in rounding also fails a test.
 */
#include "imaging/kxRasterizerTypes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TItem {
  int32_t Command;
  float X, Y;
  bool operator==(const TItem&) const = default;
};

// Goes through Used() because Items is allocated ahead of Count, and the spare entries would break
// the list comparison.
std::vector<TItem> ItemsOf(const TPath& Path) {
  std::vector<TItem> R;
  for (const TPathItem& I : Path.Used()) R.push_back({I.Command, I.Point.X, I.Point.Y});
  return R;
}

std::vector<int32_t> CommandsOf(const TPath& Path) {
  std::vector<int32_t> R;
  for (const TPathItem& I : Path.Used()) R.push_back(I.Command);
  return R;
}

void ExpectRect(const TFloatRect& R, float L, float T, float Ri, float B) {
  EXPECT_EQ(R.Left, L);
  EXPECT_EQ(R.Top, T);
  EXPECT_EQ(R.Right, Ri);
  EXPECT_EQ(R.Bottom, B);
}

TEST(PathBuilders, AppendTheTabledItems) {
  TPath P;
  // The last two arguments are width and height: the far corner is 1 + 10, 2 + 20. The fifth item
  // returns to the start to close the figure.
  PathAddRect(P, 1, 2, 10, 20);
  EXPECT_EQ(ItemsOf(P), (std::vector<TItem>{{0, 1, 2}, {1, 11, 2}, {1, 11, 22}, {1, 1, 22}, {1, 1, 2}}));

  TPath F;
  // The outer rectangle grows by 1 and the inner shrinks by 1. The inner one runs the opposite way
  // round, so its winding cancels the outer one's and leaves a hole.
  PathAddFrame(F, 0, 0, 10, 8, 1);
  EXPECT_EQ(ItemsOf(F), (std::vector<TItem>{{0, -1, -1}, {1, 11, -1}, {1, 11, 9}, {1, -1, 9}, {1, -1, -1},
                                           {0, 1, 1}, {1, 1, 7}, {1, 9, 7}, {1, 9, 1}, {1, 1, 1}}));

  TPath E;
  PathAddEllipse(E, 10, 20, 4, 2);
  EXPECT_EQ(CommandsOf(E), (std::vector<int32_t>{0, 3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1}));
  // Multiplied in long double and narrowed once; rounding in another order could miss the exact
  // comparison.
  const float KX = float(0.552L * 4), KY = float(0.552L * 2);
  EXPECT_EQ(ItemsOf(E)[1], (TItem{3, 14, 20 + KY}));
  EXPECT_EQ(ItemsOf(E)[2], (TItem{2, 10 + KX, 22}));
  EXPECT_EQ(ItemsOf(E)[3], (TItem{1, 10, 22}));  // the bottom: y grows downward
  EXPECT_EQ(ItemsOf(E)[12], (TItem{1, 14, 20}));

  TPath Q;
  PathAddRoundRect(Q, 0, 0, 10, 6, 2);
  EXPECT_EQ(CommandsOf(Q), (std::vector<int32_t>{0, 1, 2, 2, 1, 2, 2, 1, 2, 2, 1, 2, 2}));
  EXPECT_EQ(ItemsOf(Q)[2], (TItem{2, 10, 0}));  // the corner is the control point
  EXPECT_EQ(ItemsOf(Q)[12], (TItem{2, 2, 0}));

  TPath C;
  PathAddRoundRectCubic(C, 0, 0, 10, 6, 2);
  EXPECT_EQ(CommandsOf(C), (std::vector<int32_t>{0, 1, 3, 3, 3, 1, 3, 3, 3, 1, 3, 3, 3, 1, 3, 3, 3}));
  // Measured from the corner, hence 0.448 = 1 - 0.552: the first control point's X is 10 - 0.896.
  const float F2 = float(0.448L * 2);
  EXPECT_EQ(ItemsOf(C)[2], (TItem{3, 10 - F2, 0}));
  EXPECT_EQ(ItemsOf(C)[3], (TItem{3, 10, F2}));
  EXPECT_EQ(ItemsOf(C)[16], (TItem{3, 2, 0}));

  TPath RP;
  PathAddRectPoints(RP, {3, 4}, {5, 9});
  TPath RR;
  PathAddRect(RR, 3, 4, 2, 5);
  EXPECT_EQ(ItemsOf(RP), ItemsOf(RR));
}

TEST(PathBuilders, AppendKeepsItemsAndGrowsByDoubling) {
  TPath P;
  EXPECT_EQ(PathAddItem(P), 0);
  EXPECT_EQ(P.Items.size(), 16u);
  // Resets only the count; the 16 allocated items stay, so 20 items then need one doubling.
  P.Count = 0;
  for (int I = 0; I < 4; ++I) PathAddRect(P, float(I), 0, 1, 1);
  EXPECT_EQ(P.Count, 20);
  EXPECT_EQ(P.Items.size(), 32u);
  EXPECT_EQ(P.Items[15].Point.X, 3.0f);  // the fourth rect's first point, written before the growth
  // 35 items exceed 32, forcing a second growth that must still preserve the earliest entries.
  for (int I = 0; I < 3; ++I) PathAddRect(P, 0, 0, 1, 1);
  EXPECT_EQ(P.Items.size(), 64u);
  EXPECT_EQ(P.Items[0].Command, 0);
  EXPECT_EQ(P.Items[5].Point.X, 1.0f);
}

TEST(PathBounds, FirstFigureAfterLeadingEnds) {
  ExpectRect(PathBounds({}, 0), 0, 0, 0, 0);
  std::vector<TPathItem> Items{{{100, 100}, 9}, {{-5, -5}, 9}, {{2, 3}, 0}, {{-1, 7}, 1},
                               {{4, 1}, 2},     {{3, 3}, 1},   {{50, 50}, 9}, {{-50, 60}, 0}};
  // The two leading ends are skipped and the next end stops the scan, so (-50, 60) is ignored. The
  // control point (4, 1) counts, giving right 4 and top 1.
  ExpectRect(PathBounds(Items, int32_t(Items.size())), -1, 1, 4, 7);
  // Only ends: nothing left.
  ExpectRect(PathBounds(Items, 2), 0, 0, 0, 0);
  // A Count beyond the items is cut to them.
  ExpectRect(PathBounds(std::span(Items).subspan(2, 2), 99), -1, 3, 2, 7);
}

TEST(Matrices, ConstructorsProductAndTransform) {
  const TFloatPoint Q = TransformPoint(MakeMatrix(0, 1, -1, 0, 0, 0), 1, 0);
  EXPECT_EQ(Q.X, 0.0f);
  EXPECT_EQ(Q.Y, 1.0f);
  const TFloatPoint I = TransformPoint(IdentityMatrix, 3.5f, -2);
  EXPECT_EQ(I.X, 3.5f);
  EXPECT_EQ(I.Y, -2.0f);

  // A first, then B: translate (1, 2) then scale (10, 100).
  const TMatrix TS = MultiplyMatrix(TranslateMatrix(1, 2), ScaleMatrix(10, 100));
  // (1 + 1) * 10 = 20 and (1 + 2) * 100 = 300; the reverse order below gives 1 * 10 + 1 = 11.
  const TFloatPoint P = TransformPoint(TS, 1, 1);
  EXPECT_EQ(P.X, 20.0f);
  EXPECT_EQ(P.Y, 300.0f);
  const TMatrix ST = MultiplyMatrix(ScaleMatrix(10, 100), TranslateMatrix(1, 2));
  const TFloatPoint P2 = TransformPoint(ST, 1, 1);
  EXPECT_EQ(P2.X, 11.0f);
  EXPECT_EQ(P2.Y, 102.0f);
  EXPECT_EQ(TS.M2, 0.0f);
  EXPECT_EQ(TS.M5, 0.0f);
  EXPECT_EQ(TS.M8, 1.0f);

  // The full 3x3 product, element by element.
  const TMatrix A{1, 2, 3, 4, 5, 6, 7, 8, 9}, B{9, 8, 7, 6, 5, 4, 3, 2, 1};
  const TMatrix AB = MultiplyMatrix(A, B);
  // Row by row; the first entry is 1*9 + 2*6 + 3*3 = 30.
  const float Want[9] = {30, 24, 18, 84, 69, 54, 138, 114, 90};
  const float Got[9] = {AB.M0, AB.M1, AB.M2, AB.M3, AB.M4, AB.M5, AB.M6, AB.M7, AB.M8};
  for (int K = 0; K < 9; ++K) EXPECT_EQ(Got[K], Want[K]) << K;
}

}  // namespace
