#pragma once
// Single-precision geometry: points, sizes, rectangles, 2D and 3D vectors and
// affine frames (TBasis, T3DBasis) mapping between local and global
// coordinates.
//
// Arithmetic is Single (float) throughout: float locals, float literals, no
// double temporaries. The few steps that are Double say so (InvDet, Inflate,
// Offset, the products of FlatVectorWithLength and the local-coordinate
// products); their results are rounded back to Single. Every division and
// inversion is guarded by IsNonZero, so degenerate input leaves values
// unchanged (or gives InvDet 0) instead of producing infinities.

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "core/jdTypes.h"
#include "core/kxSort.h"

struct TFloatPoint {
  float X, Y;
};
struct TFloatSize {
  float Width, Height;
};
struct TFlatVector {
  float X, Y;
};
struct T3DPoint {
  float X, Y, Z;
};
struct T3DVector {
  float X, Y, Z;
};
// Right and Bottom are exclusive edges. TopLeft and BottomRight view the same
// storage as two points.
struct TFloatRect {
  float Left, Top, Right, Bottom;

  TFloatPoint TopLeft() const { return {Left, Top}; }
  TFloatPoint BottomRight() const { return {Right, Bottom}; }
  void SetTopLeft(TFloatPoint P) { Left = P.X, Top = P.Y; }
  void SetBottomRight(TFloatPoint P) { Right = P.X, Bottom = P.Y; }
};
// A 2D affine frame; InvDet = 1 / (AxisX.X * AxisY.Y - AxisY.X * AxisX.Y), or
// 0 when the axes are dependent.
struct TBasis {
  TFloatPoint Origin;
  TFlatVector AxisX, AxisY;
  double InvDet;
};
// A 3D affine frame; InvDet = 1 / det(AxisX, AxisY, AxisZ), or 0.
struct T3DBasis {
  T3DPoint Origin;
  T3DVector AxisX, AxisY, AxisZ;
  double InvDet;
};
using TDynFloatPointArray = std::vector<TFloatPoint>;

static_assert(sizeof(TFloatPoint) == 8 && sizeof(T3DPoint) == 12 && sizeof(TFloatRect) == 16);
static_assert(sizeof(TBasis) == 32 && sizeof(T3DBasis) == 56);

// What an empty intersection stores: Left and Top the Single nearest 3.4E38,
// Right and Bottom the smallest positive Single.
inline constexpr TFloatRect EmptyFloatRect{
    std::bit_cast<float>(0x7F7FC99Eu), std::bit_cast<float>(0x7F7FC99Eu),
    std::bit_cast<float>(0x00000001u), std::bit_cast<float>(0x00000001u)};
inline constexpr TFloatPoint ZeroFloatPoint{0.0f, 0.0f};

// ---- scalars ----

// |X| > 1 / 3.4E38: zero and the smallest subnormals count as zero.
inline bool IsNonZero(float X) { return std::fabs(double(X)) > 2.9411764705882355E-39; }
inline float FloatMin(float A, float B) { return B > A ? A : B; }
inline float FloatMax(float A, float B) { return B < A ? A : B; }
inline float FloatClamp(float X, float Lo, float Hi) { return Lo > X ? Lo : (Hi < X ? Hi : X); }
// No fraction: the value minus its truncation is 0 (false for NaN and infinities).
inline bool IsWholeNumber(float X) { return X - std::trunc(X) == 0.0f; }
inline bool IsWholePoint(TFloatPoint P) { return IsWholeNumber(P.X) && IsWholeNumber(P.Y); }

// ---- makers and conversions ----

inline TFloatRect FloatRect(float Left, float Top, float Right, float Bottom) {
  return {Left, Top, Right, Bottom};
}
inline TFloatRect FloatBounds(float Left, float Top, float Width, float Height) {
  return {Left, Top, Left + Width, Top + Height};
}
inline TFloatRect RectToFloatRect(const TRect& R) {
  return {float(R.Left), float(R.Top), float(R.Right), float(R.Bottom)};
}
inline TFloatRect SizeToFloatRect(TSize S) { return {0.0f, 0.0f, float(S.CX), float(S.CY)}; }
inline TFloatPoint PointToFloatPoint(TPoint P) { return {float(P.X), float(P.Y)}; }
inline TFloatSize FloatSize(float Width, float Height) { return {Width, Height}; }
inline TFloatPoint FloatPoint(float X, float Y) { return {X, Y}; }
inline T3DPoint Point3D(float X, float Y, float Z) { return {X, Y, Z}; }
inline T3DPoint Point3DFromFlat(TFloatPoint P, float Z) { return {P.X, P.Y, Z}; }
inline TFlatVector FlatVector(float X, float Y) { return {X, Y}; }
inline T3DVector Vector3D(float X, float Y, float Z) { return {X, Y, Z}; }
inline T3DVector Vector3DFromFlat(TFlatVector V, float Z) { return {V.X, V.Y, Z}; }
// The centre, the sums formed in 64 bits and halved in Double.
TFloatPoint RectCenter(const TRect& R);

// ---- rectangles ----

inline float FloatRectWidth(const TFloatRect& R) { return R.Right - R.Left; }
inline float FloatRectHeight(const TFloatRect& R) { return R.Bottom - R.Top; }
inline bool FloatRectIsEmpty(const TFloatRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }
inline bool PointInFloatRect(const TFloatRect& R, TFloatPoint P) {
  return R.Left <= P.X && P.X < R.Right && R.Top <= P.Y && P.Y < R.Bottom;
}
inline bool SameFloatRect(const TFloatRect& A, const TFloatRect& B) {
  return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
}
// Every pair of coordinates differs by less than Eps.
bool SameFloatRectEps(const TFloatRect& A, const TFloatRect& B, float Eps);
// R := the overlap of A and B; true when they overlap. Otherwise R holds
// EmptyFloatRect; rectangles that only touch do not overlap.
bool FloatRectIntersect(TFloatRect& R, const TFloatRect& A, const TFloatRect& B);
// Left - DX, Top - DY, Right + DX, Bottom + DY formed in Double; true.
bool InflateFloatRect(TFloatRect& R, double DX, double DY);
// Moves R by (DX, DY), formed in Double; true.
bool OffsetFloatRect(TFloatRect& R, double DX, double DY);

// ---- points ----

inline TFloatPoint FloatPointAdd(TFloatPoint A, TFloatPoint B) { return {A.X + B.X, A.Y + B.Y}; }
inline T3DPoint Point3DAdd(T3DPoint A, T3DPoint B) { return {A.X + B.X, A.Y + B.Y, A.Z + B.Z}; }
inline TFloatPoint FloatPointOffset(TFloatPoint P, float DX, float DY) { return {P.X + DX, P.Y + DY}; }
inline T3DPoint Point3DOffset(T3DPoint P, float DX, float DY, float DZ) {
  return {P.X + DX, P.Y + DY, P.Z + DZ};
}
inline TFloatPoint FloatPointScale(TFloatPoint P, float F) { return {P.X * F, P.Y * F}; }
inline TFloatPoint FloatPointMid(TFloatPoint A, TFloatPoint B) {
  return {(A.X + B.X) * 0.5f, (A.Y + B.Y) * 0.5f};
}
inline T3DPoint Point3DMid(T3DPoint A, T3DPoint B) {
  return {(A.X + B.X) * 0.5f, (A.Y + B.Y) * 0.5f, (A.Z + B.Z) * 0.5f};
}
inline float FloatPointDistance(TFloatPoint A, TFloatPoint B) {
  float DX = A.X - B.X, DY = A.Y - B.Y;
  return std::sqrt(DX * DX + DY * DY);
}
inline float Point3DDistance(T3DPoint A, T3DPoint B) {
  float DX = A.X - B.X, DY = A.Y - B.Y, DZ = A.Z - B.Z;
  return std::sqrt(DX * DX + DY * DY + DZ * DZ);
}
inline bool SameFloatPoint(TFloatPoint A, TFloatPoint B) { return A.X == B.X && A.Y == B.Y; }
inline bool SamePoint3D(T3DPoint A, T3DPoint B) { return A.X == B.X && A.Y == B.Y && A.Z == B.Z; }
// A degenerate triangle: two of the corners are the same point.
inline bool AnyTwoSame3D(T3DPoint A, T3DPoint B, T3DPoint C) {
  return SamePoint3D(A, B) || SamePoint3D(A, C) || SamePoint3D(B, C);
}

// ---- vectors ----

inline TFlatVector FlatVectorBetween(TFloatPoint A, TFloatPoint B) { return {B.X - A.X, B.Y - A.Y}; }
inline T3DVector Vector3DBetween(T3DPoint A, T3DPoint B) { return {B.X - A.X, B.Y - A.Y, B.Z - A.Z}; }
inline TFlatVector FlatVectorAdd(TFlatVector A, TFlatVector B) { return {A.X + B.X, A.Y + B.Y}; }
inline T3DVector Vector3DAdd(T3DVector A, T3DVector B) { return {A.X + B.X, A.Y + B.Y, A.Z + B.Z}; }
inline TFlatVector FlatVectorScale(TFlatVector V, float F) { return {V.X * F, V.Y * F}; }
inline T3DVector Vector3DScale(T3DVector V, float F) { return {V.X * F, V.Y * F, V.Z * F}; }
inline TFlatVector FlatVectorScaleXY(TFlatVector V, float FX, float FY) { return {V.X * FX, V.Y * FY}; }
inline TFlatVector FlatVectorCombine(TFlatVector A, TFlatVector B, float FA, float FB) {
  return {A.X * FA + B.X * FB, A.Y * FA + B.Y * FB};
}
inline T3DVector Vector3DCombine(T3DVector A, T3DVector B, float FA, float FB) {
  return {A.X * FA + B.X * FB, A.Y * FA + B.Y * FB, A.Z * FA + B.Z * FB};
}
inline T3DVector Vector3DCombine3(T3DVector A, T3DVector B, T3DVector C, float FA, float FB, float FC) {
  return {(A.X * FA + B.X * FB) + C.X * FC, (A.Y * FA + B.Y * FB) + C.Y * FC,
          (A.Z * FA + B.Z * FB) + C.Z * FC};
}
inline float FlatVectorDot(TFlatVector A, TFlatVector B) { return A.X * B.X + A.Y * B.Y; }
inline float Vector3DDot(T3DVector A, T3DVector B) { return (A.X * B.X + A.Y * B.Y) + A.Z * B.Z; }
inline T3DVector Vector3DCross(T3DVector A, T3DVector B) {
  return {A.Y * B.Z - B.Y * A.Z, A.Z * B.X - B.Z * A.X, A.X * B.Y - B.X * A.Y};
}
inline float FlatVectorLength(TFlatVector V) { return std::sqrt(V.X * V.X + V.Y * V.Y); }
inline float Vector3DLength(T3DVector V) { return std::sqrt(V.X * V.X + V.Y * V.Y + V.Z * V.Z); }
// V scaled to length L (the products in Double); V unchanged when its length is zero.
TFlatVector FlatVectorWithLength(TFlatVector V, float L);
inline TFlatVector FlatVectorNormalize(TFlatVector V) { return FlatVectorWithLength(V, 1.0f); }
// V scaled to length 1; unchanged when its length is zero.
T3DVector Vector3DNormalize(T3DVector V);
// V * (1 / D); unchanged unless IsNonZero(D).
TFlatVector FlatVectorDivide(TFlatVector V, float D);
// V divided by the larger of |X| and |Y|; unchanged when that is zero.
TFlatVector FlatVectorNormalizeMax(TFlatVector V);
inline TFlatVector FlatVectorRotate90(TFlatVector V) { return {-V.Y, V.X}; }
inline TFlatVector FlatVectorRotate270(TFlatVector V) { return {V.Y, -V.X}; }
// A when B's squared length is greater than A's, else B.
TFlatVector FlatVectorShorter(TFlatVector A, TFlatVector B);
// Rotations by an angle in radians; sine and cosine of the Single angle are
// rounded to Single before use.
T3DVector Vector3DRotateX(T3DVector V, float Angle);
T3DVector Vector3DRotateY(T3DVector V, float Angle);
T3DVector Vector3DRotateZ(T3DVector V, float Angle);

// ---- frames ----

// Fills B; true when the axes are independent (else InvDet 0).
bool BasisInit(TBasis& B, TFloatPoint Origin, TFlatVector AxisX, TFlatVector AxisY);
bool Basis3DInit(T3DBasis& B, T3DPoint Origin, T3DVector AxisX, T3DVector AxisY, T3DVector AxisZ);
// Origins and axes equal coordinate by coordinate; InvDet is not compared.
bool SameBasis(const TBasis& A, const TBasis& B);
bool SameBasis3D(const T3DBasis& A, const T3DBasis& B);
inline TFlatVector BasisVectorToGlobal(const TBasis& B, TFlatVector V) {
  return FlatVectorCombine(B.AxisX, B.AxisY, V.X, V.Y);
}
inline T3DVector Basis3DVectorToGlobal(const T3DBasis& B, T3DVector V) {
  return Vector3DCombine3(B.AxisX, B.AxisY, B.AxisZ, V.X, V.Y, V.Z);
}
// Origin + AxisX * U + AxisY * V.
TFloatPoint BasisPointToGlobal(const TBasis& B, TFloatPoint P);
T3DPoint Basis3DPointToGlobal(const T3DBasis& B, T3DPoint P);
// Local coordinates by Cramer's rule; (0, 0) for a frame with InvDet 0.
TFlatVector BasisVectorToLocal(const TBasis& B, TFlatVector V);
TFloatPoint BasisPointToLocal(const TBasis& B, TFloatPoint P);
T3DVector Basis3DVectorToLocal(const T3DBasis& B, T3DVector V);
T3DPoint Basis3DPointToLocal(const T3DBasis& B, T3DPoint P);
// The local coordinates of (P.X, P.Y, P.Z / Scale), computed without forming
// P.Z / Scale; a zero Scale gives (0, 0, 0).
T3DPoint Basis3DPointToLocalScaled(const T3DBasis& B, T3DPoint P, double Scale);

// Sorts an index array over an array of points; the points never move. A
// subclass gives the order of two points in ComparePoints; equal points keep
// the order of their positions in Points.
class TFloatPointSorterA : public TSorter {
  KX_CLASS(TFloatPointSorterA, TSorter)
 public:
  // Count := the number of points, copied into Points (which, like Indexes,
  // grows when it is shorter); Indexes becomes the identity 0 .. Count - 1,
  // the permutation a sort starts from.
  void SetPoints(std::span<const TFloatPoint> APoints);
  // Copies min(Count, room in Dest) points; that number.
  int32_t GetPoints(std::span<TFloatPoint> Dest) const;

  int32_t GetCount() override { return FCount; }
  // ComparePoints of the two indexed points, ties broken by their positions.
  int32_t Compare(int32_t I, int32_t J) override;
  // Key points to a TFloatPoint.
  int32_t CompareWith(const void* Key, int32_t J) override;
  void Exchange(int32_t I, int32_t J) override;
  // Negative, 0 or positive as A sorts before, with or after B.
  virtual int32_t ComparePoints(TFloatPoint A, TFloatPoint B) = 0;

  const TDynFloatPointArray& Points() const { return FPoints; }
  const std::vector<int32_t>& Indexes() const { return FIndexes; }

 private:
  TDynFloatPointArray FPoints;
  std::vector<int32_t> FIndexes;
  int32_t FCount = 0;
};
