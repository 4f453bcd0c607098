/*
 * Checks the float geometry helpers: scalar comparisons, rectangles, points and vectors, 2D and 3D
 * frames, and a sorter that orders indexes of points. Results that must be exact are compared with
 * EXPECT_EQ or as bit patterns, while rounded ones get a small tolerance. The frame tests build a
 * basis, take a point into local coordinates and back, and also try axes that are linearly
 * dependent. The sorter tests derive a class that supplies the comparison of two points, then
 * watch the indexes move while the points stay put.
 */
#include "core/kxFloatTypes.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace {

// Builds a float from its bit pattern, so a test can name a subnormal or the direct neighbour of a
// value without relying on decimal rounding.
float FromBits(uint32_t B) { return std::bit_cast<float>(B); }
uint32_t Bits(float F) { return std::bit_cast<uint32_t>(F); }
const float NaN = std::numeric_limits<float>::quiet_NaN();

// An Eps of 0 demands equal values, though -0 still passes for 0.
void ExpectNear3(T3DVector Got, T3DVector Want, float Eps) {
  EXPECT_NEAR(Got.X, Want.X, Eps);
  EXPECT_NEAR(Got.Y, Want.Y, Eps);
  EXPECT_NEAR(Got.Z, Want.Z, Eps);
}

}  // namespace

// The patterns ending in CD and CE are adjacent floats, so the table pins the threshold between
// them, at about 2.94e-39, for both signs. That lies in the subnormal range: 1E-38f is subnormal
// too, yet counts as non-zero. NaN counts as zero, unlike infinity.
TEST(kxFloatTypes, IsNonZeroThreshold) {
  struct Case {
    float X;
    bool Want;
  } Cases[] = {
      {0.0f, false},
      {-0.0f, false},
      {FromBits(0x00000001), false},
      {FromBits(0x002006CD), false},
      {FromBits(0x802006CD), false},
      {FromBits(0x002006CE), true},
      {FromBits(0x802006CE), true},
      {1E-38f, true},
      {1.0f, true},
      {std::numeric_limits<float>::infinity(), true},
      {NaN, false},
  };
  for (const Case& C : Cases) EXPECT_EQ(IsNonZero(C.X), C.Want) << std::hex << Bits(C.X);
}

TEST(kxFloatTypes, Scalars) {
  EXPECT_EQ(FloatMin(1, 2), 1);
  EXPECT_EQ(FloatMax(1, 2), 2);
  EXPECT_EQ(FloatClamp(5, 0, 3), 3);
  EXPECT_EQ(FloatClamp(-5, 0, 3), 0);
  EXPECT_EQ(FloatClamp(2, 0, 3), 2);
  // The comparisons as written: a NaN in B wins in FloatMin/FloatMax, in A it loses.
  EXPECT_TRUE(std::isnan(FloatMin(1, NaN)));
  EXPECT_EQ(FloatMin(NaN, 1), 1);
  // The literal 16777217.0f is 2^24 + 1, which a float can't hold, so the value tested is
  // 16777216. The tiny -1e-30f must not be taken for zero, and infinity counts as not whole.
  struct Case {
    float X;
    bool Whole;
  } Cases[] = {{2.0f, true}, {-0.0f, true}, {2.5f, false}, {-1e-30f, false}, {16777217.0f, true},
               {NaN, false}, {std::numeric_limits<float>::infinity(), false}};
  for (const Case& C : Cases) EXPECT_EQ(IsWholeNumber(C.X), C.Whole) << C.X;
  EXPECT_TRUE(IsWholePoint({3, -4}));
  EXPECT_FALSE(IsWholePoint({3, 0.5f}));
}

TEST(kxFloatTypes, Rectangles) {
  // Left and Top are close to the greatest finite float, Right and Bottom are the smallest
  // positive one. Left therefore exceeds Right, which makes the constant empty by comparison
  // alone.
  EXPECT_EQ(Bits(EmptyFloatRect.Left), 0x7F7FC99Eu);
  EXPECT_EQ(Bits(EmptyFloatRect.Top), 0x7F7FC99Eu);
  EXPECT_EQ(Bits(EmptyFloatRect.Right), 0x00000001u);
  EXPECT_EQ(Bits(EmptyFloatRect.Bottom), 0x00000001u);
  EXPECT_TRUE(FloatRectIsEmpty(EmptyFloatRect));
  // No width is enough to be empty, even with a height of 10.
  EXPECT_TRUE(FloatRectIsEmpty(FloatRect(0, 0, 0, 10)));
  EXPECT_FALSE(FloatRectIsEmpty(FloatRect(0, 0, 1, 1)));
  // The left and top edges belong to the rectangle and the right edge does not, so X = 10 is
  // already outside.
  EXPECT_TRUE(PointInFloatRect(FloatRect(0, 0, 10, 10), {0, 0}));
  EXPECT_FALSE(PointInFloatRect(FloatRect(0, 0, 10, 10), {10, 5}));
  // FloatBounds takes a width and a height where FloatRect takes the far corner: 1 + 3 = 4 and 2 +
  // 4 = 6.
  EXPECT_TRUE(SameFloatRect(FloatBounds(1, 2, 3, 4), FloatRect(1, 2, 4, 6)));
  EXPECT_TRUE(SameFloatRectEps(FloatRect(0, 0, 1, 1), FloatRect(0.05f, 0, 1, 1), 0.1f));
  // The difference must be strictly less than Eps; here it equals Eps and fails.
  EXPECT_FALSE(SameFloatRectEps(FloatRect(0, 0, 1, 1), FloatRect(0.1f, 0, 1, 1), 0.1f));
  TFloatRect R = FloatRect(1, 2, 3, 4);
  // Only Left and Top change. The rectangle is not moved as a whole, so it collapses onto its
  // bottom right corner.
  R.SetTopLeft(R.BottomRight());
  EXPECT_TRUE(SameFloatRect(R, FloatRect(3, 4, 3, 4)));

  struct Case {
    TFloatRect A, B;
    bool Overlap;
    TFloatRect Want;
  } Cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 20}, true, {5, 5, 10, 10}},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, false, EmptyFloatRect},  // touching edges
      {{0, 0, 10, 10}, {2, 3, 4, 5}, true, {2, 3, 4, 5}},
      {{0, 0, 10, 10}, {NaN, NaN, NaN, NaN}, true, {0, 0, 10, 10}},  // a NaN never replaces
      {{0, 0, 10, 10}, {-5, 20, 5, 30}, false, EmptyFloatRect},
  };
  for (const Case& C : Cases) {
    // The sevens are wrong for each case in the table, so a call that leaves the result unwritten
    // is caught. Without an overlap the result has to become EmptyFloatRect.
    TFloatRect Got{7, 7, 7, 7};
    EXPECT_EQ(FloatRectIntersect(Got, C.A, C.B), C.Overlap);
    using Raw = std::array<uint32_t, 4>;
    EXPECT_EQ(std::bit_cast<Raw>(Got), std::bit_cast<Raw>(C.Want));
  }
  TFloatRect A = FloatRect(0, 0, 10, 10);
  EXPECT_TRUE(FloatRectIntersect(A, A, FloatRect(5, 5, 20, 20)));  // the result may be an argument
  EXPECT_TRUE(SameFloatRect(A, FloatRect(5, 5, 10, 10)));

  R = FloatRect(1, 2, 3, 4);
  // Growth applies to both sides of an axis: X runs from 1 - 0.5 to 3 + 0.5, Y from 2 - 1 to 4 +
  // 1.
  EXPECT_TRUE(InflateFloatRect(R, 0.5, 1));
  EXPECT_TRUE(SameFloatRect(R, FloatRect(0.5f, 1, 3.5f, 5)));
  EXPECT_TRUE(OffsetFloatRect(R, -0.5, 2));
  EXPECT_TRUE(SameFloatRect(R, FloatRect(0, 3, 3, 7)));
  // The sum is formed in Double and rounded once: 1 + (2^-24 + 2^-50) lies above
  // the half-way point to the next Single, while 2^-24 + 2^-50 rounded to Single
  // first would make it a tie that rounds down to 1.
  R = FloatRect(1, 1, 1, 1);
  OffsetFloatRect(R, std::ldexp(1.0, -24) + std::ldexp(1.0, -50), 0);
  EXPECT_EQ(Bits(R.Left), 0x3F800001u);

  // Adding Left and Right as 32-bit integers would overflow here, so the centre has to be formed
  // in a wider type. The lowest value is written as a subtraction because 2147483648 doesn't fit
  // an int.
  TFloatPoint C = RectCenter(Rect(2147483647, -2147483647 - 1, 2147483647, -2147483647 - 1));
  EXPECT_EQ(C.X, 2147483647.0f);
  EXPECT_EQ(C.Y, -2147483648.0f);
  // The halving keeps the fraction: (0 + 3) / 2 is 1.5, not 1.
  EXPECT_TRUE(SameFloatPoint(RectCenter(Rect(0, 0, 3, 4)), {1.5f, 2}));
  EXPECT_TRUE(SameFloatRect(RectToFloatRect(Rect(1, 2, 3, 4)), FloatRect(1, 2, 3, 4)));
  EXPECT_TRUE(SameFloatRect(SizeToFloatRect(Size(5, 6)), FloatRect(0, 0, 5, 6)));
}

TEST(kxFloatTypes, PointsAndVectors) {
  EXPECT_EQ(FloatPointDistance({0, 0}, {3, 4}), 5.0f);
  // The differences are 2, 3 and 6, and 4 + 9 + 36 = 49, so the root is exactly 7.
  EXPECT_EQ(Point3DDistance({1, 1, 1}, {3, 4, 7}), 7.0f);
  EXPECT_TRUE(SameFloatPoint(FloatPointMid({1, 2}, {3, 6}), {2, 4}));
  // NaN differs from itself, so a point holding one isn't even the same as its own copy.
  EXPECT_FALSE(SameFloatPoint({NaN, 0}, {NaN, 0}));
  EXPECT_TRUE(AnyTwoSame3D({0, 0, 0}, {1, 0, 0}, {1, 0, 0}));
  EXPECT_FALSE(AnyTwoSame3D({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));

  // Inputs are chosen so that the expected values are exact in float and need no tolerance. A
  // length or divisor at or below the IsNonZero threshold returns the vector unchanged instead of
  // dividing. NormalizeMax divides by the greater absolute component, so (-4, 2) becomes (-1,
  // 0.5). On equal lengths Shorter returns its second argument.
  struct Case {
    const char* Name;
    TFlatVector Got, Want;
  } Cases[] = {
      {"WithLength (3,4) 10", FlatVectorWithLength({3, 4}, 10), {6, 8}},
      {"WithLength zero", FlatVectorWithLength({0, 0}, 10), {0, 0}},
      {"WithLength subnormal", FlatVectorWithLength({FromBits(1), 0}, 10), {FromBits(1), 0}},
      {"Normalize", FlatVectorNormalize({0, -5}), {0, -1}},
      {"NormalizeMax", FlatVectorNormalizeMax({-4, 2}), {-1, 0.5f}},
      {"NormalizeMax Y", FlatVectorNormalizeMax({1, -8}), {0.125f, -1}},
      {"NormalizeMax zero", FlatVectorNormalizeMax({0, 0}), {0, 0}},
      {"Divide", FlatVectorDivide({3, 6}, 3), {1, 2}},
      {"Divide by tiny", FlatVectorDivide({3, 6}, FromBits(0x002006CD)), {3, 6}},
      {"Rotate90", FlatVectorRotate90({1, 2}), {-2, 1}},
      {"Rotate270", FlatVectorRotate270({1, 2}), {2, -1}},
      {"Shorter", FlatVectorShorter({1, 1}, {2, 0}), {1, 1}},
      {"Shorter tie", FlatVectorShorter({1, 0}, {0, 1}), {0, 1}},
      {"Combine", FlatVectorCombine({1, 0}, {0, 1}, 2, 3), {2, 3}},
      {"ScaleXY", FlatVectorScaleXY({1, 1}, 2, 3), {2, 3}},
      {"Between", FlatVectorBetween({1, 1}, {4, 5}), {3, 4}},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(C.Got.X, C.Want.X) << C.Name;
    EXPECT_EQ(C.Got.Y, C.Want.Y) << C.Name;
  }
  EXPECT_EQ(FlatVectorDot({1, 2}, {3, 4}), 11.0f);
  EXPECT_EQ(Vector3DDot({1, 2, 3}, {4, 5, 6}), 32.0f);
  ExpectNear3(Vector3DCross({1, 0, 0}, {0, 1, 0}), {0, 0, 1}, 0);
  ExpectNear3(Vector3DCross({0, 1, 0}, {0, 0, 1}), {1, 0, 0}, 0);
  ExpectNear3(Vector3DNormalize({0, 3, 4}), {0, 0.6f, 0.8f}, 1e-7f);
  ExpectNear3(Vector3DNormalize({0, 0, 0}), {0, 0, 0}, 0);
  ExpectNear3(Vector3DCombine3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 2, 3, 4), {2, 3, 4}, 0);
  const float Pi2 = std::numbers::pi_v<float> / 2;
  // These three lines fix the signs of the rotations. A positive angle about Z takes X to Y, but
  // about X it takes Y to -Z and about Y it takes X to Z, so the last two turn against the
  // right-hand rule.
  ExpectNear3(Vector3DRotateZ({1, 0, 0}, Pi2), {0, 1, 0}, 1e-7f);
  ExpectNear3(Vector3DRotateX({0, 1, 0}, Pi2), {0, 0, -1}, 1e-7f);
  ExpectNear3(Vector3DRotateY({1, 0, 0}, Pi2), {0, 0, 1}, 1e-7f);
  // The cosine of the Single angle pi/2 rounded to Single is -4.37e-8, not 0.
  EXPECT_EQ(Vector3DRotateZ({1, 0, 0}, Pi2).X, float(std::cos(double(Pi2))));
}

TEST(kxFloatTypes, Frames2D) {
  TBasis B;
  // Both axes lie along X, so the determinant is 0. BasisInit reports this with false and leaves
  // InvDet at 0.
  EXPECT_FALSE(BasisInit(B, {0, 0}, {1, 0}, {2, 0}));
  EXPECT_EQ(B.InvDet, 0.0);
  TFloatPoint L = BasisPointToLocal(B, {5, 5});
  EXPECT_TRUE(SameFloatPoint(L, {0, 0})) << "a dependent frame maps everything to 0";

  EXPECT_TRUE(BasisInit(B, {10, 20}, {2, 0}, {0, 4}));
  // The determinant is 2 * 4 - 0 * 0 = 8, and its inverse 0.125 is exact.
  EXPECT_EQ(B.InvDet, 0.125);
  // Relative to the origin (10, 20) the point is (2, 4), which is one step along each axis.
  L = BasisPointToLocal(B, {12, 24});
  EXPECT_TRUE(SameFloatPoint(L, {1, 1}));
  EXPECT_TRUE(SameFloatPoint(BasisPointToGlobal(B, {1, 1}), {12, 24}));
  // A vector ignores the origin: the same (1, 1) that gave the point (12, 24) gives (2, 4) here.
  TFlatVector G = BasisVectorToGlobal(B, {1, 1});
  EXPECT_EQ(G.X, 2);
  EXPECT_EQ(G.Y, 4);

  TBasis C;
  BasisInit(C, {10, 20}, {2, 0}, {0, 4});
  C.InvDet = 99;
  EXPECT_TRUE(SameBasis(B, C)) << "InvDet is not compared";
  C.AxisY.X = 1;
  EXPECT_FALSE(SameBasis(B, C));
  // Axes below the non-zero threshold count as dependent.
  EXPECT_FALSE(BasisInit(B, {0, 0}, {1e-20f, 0}, {0, 1e-20f}));
}

// Global -> local -> global over random frames: Cramer's rule inverts the frame.
TEST(kxFloatTypes, Frames3DRoundTrip) {
  std::mt19937 Rng(12345);
  std::uniform_real_distribution<float> U(-4, 4);
  for (int i = 0; i < 200; ++i) {
    T3DBasis B;
    T3DPoint O{U(Rng), U(Rng), U(Rng)};
    T3DVector AX{U(Rng), U(Rng), U(Rng)}, AY{U(Rng), U(Rng), U(Rng)}, AZ{U(Rng), U(Rng), U(Rng)};
    // The triple product (X cross Y) dot Z gives the determinant independently of Basis3DInit, to
    // check InvDet against.
    T3DVector Cross = Vector3DCross(AX, AY);
    float Det = Vector3DDot(Cross, AZ);
    // A small determinant magnifies rounding errors through its inverse, and the fixed 1e-3
    // tolerance below would no longer hold.
    if (std::fabs(Det) < 1) continue;  // keep well-conditioned frames
    ASSERT_TRUE(Basis3DInit(B, O, AX, AY, AZ));
    EXPECT_NEAR(B.InvDet, 1.0 / Det, std::fabs(1.0 / Det) * 1e-5);
    T3DPoint P{U(Rng), U(Rng), U(Rng)};
    T3DPoint L = Basis3DPointToLocal(B, P);
    T3DPoint Back = Basis3DPointToGlobal(B, L);
    EXPECT_NEAR(Back.X, P.X, 1e-3f);
    EXPECT_NEAR(Back.Y, P.Y, 1e-3f);
    EXPECT_NEAR(Back.Z, P.Z, 1e-3f);
    // The scaled form equals the plain one on (X, Y, Z / S) up to rounding.
    const double S = 2.5;
    T3DPoint Ls = Basis3DPointToLocalScaled(B, {P.X, P.Y, float(P.Z * S)}, S);
    EXPECT_NEAR(Ls.X, L.X, 1e-3f);
    EXPECT_NEAR(Ls.Y, L.Y, 1e-3f);
    EXPECT_NEAR(Ls.Z, L.Z, 1e-3f);
  }
  T3DBasis B;
  // The second axis is twice the first, so the frame is dependent and must map to exact zeros,
  // even with a scale of 0.
  EXPECT_FALSE(Basis3DInit(B, {1, 2, 3}, {1, 2, 3}, {2, 4, 6}, {0, 0, 1}));
  EXPECT_EQ(B.InvDet, 0.0);
  ExpectNear3(Basis3DVectorToLocal(B, {1, 1, 1}), {0, 0, 0}, 0);
  T3DPoint Z = Basis3DPointToLocalScaled(B, {1, 1, 1}, 0);
  EXPECT_TRUE(SamePoint3D(Z, {0, 0, 0}));
  T3DBasis C = B;
  EXPECT_TRUE(SameBasis3D(B, C));
  C.AxisZ.Z = 2;
  EXPECT_FALSE(SameBasis3D(B, C));
}

namespace {
// Orders points by X, then Y.
class TByXSorter : public TFloatPointSorterA {
  KX_CLASS(TByXSorter, TFloatPointSorterA)
 public:
  // Returns 0 for equal points and leaves the tie to Compare, which settles it by position.
  int32_t ComparePoints(TFloatPoint A, TFloatPoint B) override {
    if (A.X != B.X) return A.X < B.X ? -1 : 1;
    return A.Y < B.Y ? -1 : (A.Y > B.Y ? 1 : 0);
  }
};
}  // namespace

TEST(kxFloatTypes, PointSorterSortsIndexesStably) {
  auto S = MakeRef<TByXSorter>();
  const TFloatPoint Pts[] = {{5, 0}, {1, 1}, {3, 0}, {1, 0}, {3, 0}, {0, 9}, {2, 2}, {3, 0}};
  S->SetPoints(Pts);
  EXPECT_EQ(S->GetCount(), 8);
  EXPECT_EQ(S->Indexes(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(S->Compare(2, 4), -2) << "equal points compare by their positions";
  EXPECT_EQ(S->Compare(4, 2), 2);
  // By X, then Y, the order is (0,9), (1,0), (1,1), (2,2), three times (3,0), then (5,0).
  S->Sort();
  // Equal points (3, 0) at 2, 4, 7 stay in position order; the points never move.
  EXPECT_EQ(S->Indexes(), (std::vector<int32_t>{5, 3, 1, 6, 2, 4, 7, 0}));
  EXPECT_TRUE(SameFloatPoint(S->Points()[0], {5, 0}));
  const TFloatPoint Key{2, 2};
  int32_t At = -1;
  EXPECT_TRUE(S->Find(&Key, At));
  // Find gives the place in the sorted order, 3, and not the point's own position, which is 6.
  EXPECT_EQ(At, 3);

  // A smaller set reuses the arrays; Count and the identity follow it.
  const TFloatPoint Two[] = {{1, 1}, {0, 0}};
  S->SetPoints(Two);
  EXPECT_EQ(S->GetCount(), 2);
  // The array keeps its old length, so loops over the points must stop at GetCount, not at
  // Points().size().
  EXPECT_EQ(S->Points().size(), 8u);
  EXPECT_EQ(S->Indexes()[0], 0);
  EXPECT_EQ(S->Indexes()[1], 1);
  TFloatPoint Out[4]{};
  // The number copied is the smaller of the count and the room in the target: 2 of 4 here, 1 of 1
  // below.
  EXPECT_EQ(S->GetPoints(Out), 2);
  EXPECT_TRUE(SameFloatPoint(Out[1], {0, 0}));
  TFloatPoint One[1];
  EXPECT_EQ(S->GetPoints(One), 1);
}

// After the exchanges the indexes begin 3, 7, so comparing slots 0 and 1 gives 3 - 7 = -4. The tie
// is settled by the stored point positions and not by the slots, which would give -1.
TEST(kxFloatTypes, PointSorterCompareOfEqualPointsAtThreeAndSeven) {
  auto S = MakeRef<TByXSorter>();
  std::vector<TFloatPoint> Pts(8, TFloatPoint{1, 1});
  S->SetPoints(Pts);
  S->Exchange(0, 3);
  S->Exchange(1, 7);
  EXPECT_EQ(S->Compare(0, 1), -4);
}
