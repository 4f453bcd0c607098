/*
 * Computes Single-precision geometry on plain value structs (rectangles, vectors, 2D and 3D
 * frames) and sorts points through an index array. A frame is set up by BasisInit or Basis3DInit,
 * which store the reciprocal determinant that the ToLocal functions multiply by; axes changed
 * later need a new init. The ToGlobal functions read only the origin and the axes. A point sorter
 * takes its data through SetPoints, after which Compare and Exchange work on indexes alone.
 */
#include "core/kxFloatTypes.h"

#include <algorithm>

namespace {

// det of the matrix whose columns are A, B, C, expanded in Single by six
// terms summed from left to right (the order fixes the rounding).
float Det3(T3DVector A, T3DVector B, T3DVector C) {
  // Cols and Signs in ScaledDet list these six terms in the same order, so a change here must be
  // made there too.
  return A.X * B.Y * C.Z - B.X * A.Y * C.Z - A.X * C.Y * B.Z - C.X * B.Y * A.Z + C.X * A.Y * B.Z +
         B.X * C.Y * A.Z;
}

// With InvDet 0 a finite V gives 0, which is how a degenerate frame yields zero coordinates.
float Scaled(float V, double InvDet) { return float(double(V) * InvDet); }

// The sine and cosine of a Single angle, each rounded to Single.
void SinCos(float Angle, float& S, float& C) {
  S = float(std::sin(double(Angle)));
  C = float(std::cos(double(Angle)));
}

}  // namespace

TFloatPoint RectCenter(const TRect& R) {
  // Widening one operand first makes the addition 64-bit, so large edges cannot overflow it; edges
  // 3 and 8 give 11, then 5.5.
  return {float(double(int64_t(R.Left) + R.Right) * 0.5), float(double(int64_t(R.Top) + R.Bottom) * 0.5)};
}

bool SameFloatRectEps(const TFloatRect& A, const TFloatRect& B, float Eps) {
  return std::fabs(A.Left - B.Left) < Eps && std::fabs(A.Top - B.Top) < Eps &&
         std::fabs(A.Right - B.Right) < Eps && std::fabs(A.Bottom - B.Bottom) < Eps;
}

bool FloatRectIntersect(TFloatRect& R, const TFloatRect& A, const TFloatRect& B) {
  TFloatRect X = A;  // A and B may alias R
  if (B.Left > A.Left) X.Left = B.Left;
  if (B.Top > A.Top) X.Top = B.Top;
  if (B.Right < A.Right) X.Right = B.Right;
  if (B.Bottom < A.Bottom) X.Bottom = B.Bottom;
  // Spans 0..10 and 5..20 leave 5..10; spans 0..10 and 10..20 leave 10..10, which counts as empty.
  if (FloatRectIsEmpty(X)) {
    R = EmptyFloatRect;
    return false;
  }
  R = X;
  return true;
}

bool InflateFloatRect(TFloatRect& R, double DX, double DY) {
  // Negative amounts shrink, and nothing stops the edges from crossing: 0..10 with DX -6 becomes
  // 6..4.
  R = {float(double(R.Left) - DX), float(double(R.Top) - DY), float(double(R.Right) + DX),
       float(double(R.Bottom) + DY)};
  return true;
}

bool OffsetFloatRect(TFloatRect& R, double DX, double DY) {
  R = {float(double(R.Left) + DX), float(double(R.Top) + DY), float(double(R.Right) + DX),
       float(double(R.Bottom) + DY)};
  return true;
}

// ---- vectors ----

TFlatVector FlatVectorWithLength(TFlatVector V, float L) {
  float Len = FlatVectorLength(V);
  // Components near 1E-23 also end here, because their squares underflow to 0. Otherwise (3, 4)
  // with L 10 has Len 5 and F 2, giving (6, 8).
  if (!IsNonZero(Len)) return V;
  float F = L / Len;
  return {float(double(V.X) * double(F)), float(double(V.Y) * double(F))};
}

T3DVector Vector3DNormalize(T3DVector V) {
  float Len = Vector3DLength(V);
  // A length that passes has a reciprocal below about 3.4E38, which still fits a Single, so the
  // division cannot give infinity.
  if (!IsNonZero(Len)) return V;
  return Vector3DScale(V, 1.0f / Len);
}

TFlatVector FlatVectorDivide(TFlatVector V, float D) {
  if (!IsNonZero(D)) return V;
  return FlatVectorScale(V, 1.0f / D);
}

TFlatVector FlatVectorNormalizeMax(TFlatVector V) {
  float AX = std::fabs(V.X), AY = std::fabs(V.Y);
  // No squares are formed, so large components cannot overflow; (3, -4) gives M 4 and the result
  // (0.75, -1).
  float M = AY > AX ? AY : AX;
  if (!IsNonZero(M)) return V;
  return FlatVectorScale(V, 1.0f / M);
}

TFlatVector FlatVectorShorter(TFlatVector A, TFlatVector B) {
  return FlatVectorDot(B, B) > FlatVectorDot(A, A) ? A : B;
}

T3DVector Vector3DRotateX(T3DVector V, float Angle) {
  float S, C;
  SinCos(Angle, S, C);
  // A positive quarter turn takes +Y to -Z here; Vector3DRotateY takes +X to +Z and
  // Vector3DRotateZ takes +X to +Y.
  return {V.X, V.Y * C + V.Z * S, V.Z * C - V.Y * S};
}

T3DVector Vector3DRotateY(T3DVector V, float Angle) {
  float S, C;
  SinCos(Angle, S, C);
  return {V.X * C - V.Z * S, V.Y, V.Z * C + V.X * S};
}

T3DVector Vector3DRotateZ(T3DVector V, float Angle) {
  float S, C;
  SinCos(Angle, S, C);
  return {V.X * C - V.Y * S, V.Y * C + V.X * S, V.Z};
}

// ---- frames ----

bool BasisInit(TBasis& B, TFloatPoint Origin, TFlatVector AxisX, TFlatVector AxisY) {
  B.Origin = Origin;
  B.AxisX = AxisX;
  B.AxisY = AxisY;
  float D = AxisX.X * AxisY.Y - AxisY.X * AxisX.Y;
  // Axes (2, 0) and (0, 4) give D 8 and InvDet 0.125. A NaN determinant fails the test and an
  // infinite one has reciprocal 0, so both report false as well.
  B.InvDet = IsNonZero(D) ? 1.0 / double(D) : 0.0;
  return B.InvDet != 0.0;
}

bool Basis3DInit(T3DBasis& B, T3DPoint Origin, T3DVector AxisX, T3DVector AxisY, T3DVector AxisZ) {
  B.Origin = Origin;
  B.AxisX = AxisX;
  B.AxisY = AxisY;
  B.AxisZ = AxisZ;
  float D = Det3(AxisX, AxisY, AxisZ);
  B.InvDet = IsNonZero(D) ? 1.0 / double(D) : 0.0;
  return B.InvDet != 0.0;
}

bool SameBasis(const TBasis& A, const TBasis& B) {
  return SameFloatPoint(A.Origin, B.Origin) && A.AxisX.X == B.AxisX.X && A.AxisX.Y == B.AxisX.Y &&
         A.AxisY.X == B.AxisY.X && A.AxisY.Y == B.AxisY.Y;
}

bool SameBasis3D(const T3DBasis& A, const T3DBasis& B) {
  auto Same = [](T3DVector P, T3DVector Q) { return P.X == Q.X && P.Y == Q.Y && P.Z == Q.Z; };
  return SamePoint3D(A.Origin, B.Origin) && Same(A.AxisX, B.AxisX) && Same(A.AxisY, B.AxisY) &&
         Same(A.AxisZ, B.AxisZ);
}

TFloatPoint BasisPointToGlobal(const TBasis& B, TFloatPoint P) {
  TFlatVector V = BasisVectorToGlobal(B, {P.X, P.Y});
  return {B.Origin.X + V.X, B.Origin.Y + V.Y};
}

T3DPoint Basis3DPointToGlobal(const T3DBasis& B, T3DPoint P) {
  T3DVector V = Basis3DVectorToGlobal(B, {P.X, P.Y, P.Z});
  return {B.Origin.X + V.X, B.Origin.Y + V.Y, B.Origin.Z + V.Z};
}

TFlatVector BasisVectorToLocal(const TBasis& B, TFlatVector V) {
  // Each numerator is the determinant with V in place of one axis. With the axes (2, 0) and (0,
  // 4), V (6, 4) gives U 24 and W 8, which times 0.125 are (3, 1).
  float U = V.X * B.AxisY.Y - V.Y * B.AxisY.X;
  float W = V.Y * B.AxisX.X - V.X * B.AxisX.Y;
  return {Scaled(U, B.InvDet), Scaled(W, B.InvDet)};
}

TFloatPoint BasisPointToLocal(const TBasis& B, TFloatPoint P) {
  TFlatVector L = BasisVectorToLocal(B, {P.X - B.Origin.X, P.Y - B.Origin.Y});
  return {L.X, L.Y};
}

T3DVector Basis3DVectorToLocal(const T3DBasis& B, T3DVector V) {
  return {Scaled(Det3(V, B.AxisY, B.AxisZ), B.InvDet), Scaled(Det3(B.AxisX, V, B.AxisZ), B.InvDet),
          Scaled(Det3(B.AxisX, B.AxisY, V), B.InvDet)};
}

T3DPoint Basis3DPointToLocal(const T3DBasis& B, T3DPoint P) {
  T3DVector L = Basis3DVectorToLocal(
      B, {P.X - B.Origin.X, P.Y - B.Origin.Y, P.Z - B.Origin.Z});
  return {L.X, L.Y, L.Z};
}

namespace {

// det of the columns (A, B, C) of which column Col is the point's (DX, DY, DZ'):
// the six Single products of Det3 in the same order, each product whose X or Y
// factor comes from the point's column (it holds DX or DY) taken times S in
// Double, the terms summed in Double.
double ScaledDet(T3DVector A, T3DVector B, T3DVector C, int Col, double S) {
  const T3DVector* M[3] = {&A, &B, &C};
  auto X = [&](int i) { return M[i]->X; };
  auto Y = [&](int i) { return M[i]->Y; };
  auto Z = [&](int i) { return M[i]->Z; };
  // Term k is (row X from column cx) * (row Y from column cy) * (row Z from column cz).
  const int Cols[6][3] = {{0, 1, 2}, {1, 0, 2}, {0, 2, 1}, {2, 1, 0}, {2, 0, 1}, {1, 2, 0}};
  const int Signs[6] = {1, -1, -1, -1, 1, 1};
  double Sum = 0.0;
  for (int k = 0; k < 6; ++k) {
    const int* c = Cols[k];
    // The product is rounded to Single before it is widened, as in Det3; only the scaling and the
    // sum are Double.
    float Product = X(c[0]) * Y(c[1]) * Z(c[2]);
    double T = double(Product);
    // The point's column supplies the X or the Y factor: the term carries DX or DY.
    if (c[0] == Col || c[1] == Col) T *= S;
    Sum += Signs[k] > 0 ? T : -T;
  }
  return Sum;
}

}  // namespace

T3DPoint Basis3DPointToLocalScaled(const T3DBasis& B, T3DPoint P, double Scale) {
  if (Scale == 0.0) return {0.0f, 0.0f, 0.0f};
  // Q.Z already carries the factor Scale: P.Z 10, origin 3 and Scale 2 give 4, twice the wanted 5
  // - 3. X and Y do not carry it, so ScaledDet multiplies their terms by it, and Local divides the
  // whole determinant by Scale again.
  T3DVector Q{P.X - B.Origin.X, P.Y - B.Origin.Y, float(double(P.Z) - double(B.Origin.Z) * Scale)};
  auto Local = [&](double Det) { return float(Det * B.InvDet / Scale); };
  return {Local(ScaledDet(Q, B.AxisY, B.AxisZ, 0, Scale)), Local(ScaledDet(B.AxisX, Q, B.AxisZ, 1, Scale)),
          Local(ScaledDet(B.AxisX, B.AxisY, Q, 2, Scale))};
}

// ---- TFloatPointSorterA ----

void TFloatPointSorterA::SetPoints(std::span<const TFloatPoint> APoints) {
  FCount = int32_t(APoints.size());
  // Both arrays grow together and do not shrink. After 10 points and then 4 they still hold 10
  // entries, so only the first FCount are valid.
  if (FPoints.size() < APoints.size()) {
    FPoints.resize(APoints.size());
    FIndexes.resize(APoints.size());
  }
  std::copy(APoints.begin(), APoints.end(), FPoints.begin());
  for (int32_t i = 0; i < FCount; ++i) FIndexes[size_t(i)] = i;
}

int32_t TFloatPointSorterA::GetPoints(std::span<TFloatPoint> Dest) const {
  // The points come out in their SetPoints order; the sorted order exists only in FIndexes.
  size_t N = std::min(size_t(FCount), Dest.size());
  std::copy_n(FPoints.begin(), N, Dest.begin());
  return int32_t(N);
}

int32_t TFloatPointSorterA::Compare(int32_t I, int32_t J) {
  int32_t PI = FIndexes[size_t(I)], PJ = FIndexes[size_t(J)];
  int32_t R = ComparePoints(FPoints[size_t(PI)], FPoints[size_t(PJ)]);
  // Positions are not negative, so the difference cannot overflow, and equal points keep their
  // order even under an unstable sort.
  return R != 0 ? R : PI - PJ;
}

int32_t TFloatPointSorterA::CompareWith(const void* Key, int32_t J) {
  // A key has no position, so there is no tie-break and an equal point gives 0.
  return ComparePoints(*static_cast<const TFloatPoint*>(Key), FPoints[size_t(FIndexes[size_t(J)])]);
}

void TFloatPointSorterA::Exchange(int32_t I, int32_t J) { std::swap(FIndexes[size_t(I)], FIndexes[size_t(J)]); }
