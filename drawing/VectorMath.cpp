/*
 * Implements small float vectors, 4 x 4 matrices and the operators that join them. Matrices are
 * stored column after column, so element (row, column) is m[4 * column + row] and a translation
 * sits in m[12] to m[14]. The builders produce matrices for column vectors, M * V; the V * M forms
 * treat the vector as a row instead. View and projection belong together: LookAt puts the viewed
 * scene on the negative z axis, and the perspective builders take w from -z. Rotation angles are
 * in radians, fields of view in degrees.
 */
#include "drawing/VectorMath.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/StdOut.h"

namespace {

constexpr float Pi = 3.14159265358979323846f;

// The shortest text that reads back as the same float, always with a point as decimal mark, so the
// comma stays free as separator. It fits 32 characters easily, and to_chars writes no terminating
// zero, hence the append up to R.ptr.
void AppendFloat(std::string& S, float V) {
  char Buf[32];
  const auto R = std::to_chars(Buf, Buf + sizeof(Buf), V);
  S.append(Buf, R.ptr);
}

std::string JoinFloats(const float* V, int32_t N) {
  std::string S;
  for (int32_t I = 0; I < N; ++I) {
    if (I > 0) S += ',';
    AppendFloat(S, V[I]);
  }
  return S;
}

// A zero vector has no direction and gives the default vector instead of a division by 0. LookAt
// depends on this when its axes degenerate.
template <class V>
V NormalizeOf(const V& A) {
  const float L = A.Length();
  if (L == 0.0f) return V();
  return A * (1.0f / L);
}

}  // namespace

// ---- TVec2 ----

long double TVec2::SqrLength() const { return (long double)x * x + (long double)y * y; }
// The squares are summed in long double, so large components don't overflow on the way: (3e20,
// 4e20) gives 5e20, although 9e40 is beyond a float.
float TVec2::Length() const { return float(std::sqrt(SqrLength())); }
TVec2 TVec2::Normalize() const { return NormalizeOf(*this); }
float TVec2::Dot(const TVec2& B) const { return x * B.x + y * B.y; }
// Both components hold the same 2D cross product with opposite signs: (1, 0) with (0, 1) gives
// (-1, 1).
TVec2 TVec2::Cross(const TVec2& B) const { return {y * B.x - x * B.y, x * B.y - y * B.x}; }
std::string TVec2::ToString() const {
  const float V[2] = {x, y};
  return JoinFloats(V, 2);
}
void TVec2::Print() const { platform::WriteStdLine(ToString()); }

// ---- TVec3 ----

long double TVec3::SqrLength() const {
  return (long double)x * x + (long double)y * y + (long double)z * z;
}
float TVec3::Length() const { return float(std::sqrt(SqrLength())); }
TVec3 TVec3::Normalize() const { return NormalizeOf(*this); }
float TVec3::Dot(const TVec3& B) const { return x * B.x + y * B.y + z * B.z; }
TVec3 TVec3::Cross(const TVec3& B) const {
  return {y * B.z - z * B.y, z * B.x - x * B.z, x * B.y - y * B.x};
}
std::string TVec3::ToString() const {
  const float V[3] = {x, y, z};
  return JoinFloats(V, 3);
}
void TVec3::Print() const { platform::WriteStdLine(ToString()); }

// ---- TVec4 ----

long double TVec4::SqrLength() const {
  return (long double)x * x + (long double)y * y + (long double)z * z + (long double)w * w;
}
float TVec4::Length() const { return float(std::sqrt(SqrLength())); }
TVec4 TVec4::Normalize() const { return NormalizeOf(*this); }
float TVec4::Dot(const TVec4& B) const { return x * B.x + y * B.y + z * B.z + w * B.w; }
// The cross product of the x, y, z parts; w is set to 1 whatever the inputs' w.
TVec4 TVec4::Cross(const TVec4& B) const { return {XYZ().Cross(B.XYZ()), 1.0f}; }
std::string TVec4::ToString() const {
  const float V[4] = {x, y, z, w};
  return JoinFloats(V, 4);
}
void TVec4::Print() const { platform::WriteStdLine(ToString()); }

// ---- vector operators ----

#define KX_VEC_BINARY(V, OP)                                                   \
  V operator OP(const V& A, const V& B) {                                      \
    V R;                                                                       \
    for (int32_t I = 0; I < int32_t(sizeof(V) / sizeof(float)); ++I) R[I] = A[I] OP B[I]; \
    return R;                                                                  \
  }                                                                            \
  V operator OP(const V& A, float S) {                                         \
    V R;                                                                       \
    for (int32_t I = 0; I < int32_t(sizeof(V) / sizeof(float)); ++I) R[I] = A[I] OP S;    \
    return R;                                                                  \
  }
// The loops take the component count from sizeof, so a vector type used here must consist of its
// floats alone. Products and quotients go component by component, and equality is exact: a NaN
// component makes a vector unequal even to itself.
#define KX_VEC_ALL(V)                                                          \
  KX_VEC_BINARY(V, +)                                                          \
  KX_VEC_BINARY(V, -)                                                          \
  KX_VEC_BINARY(V, *)                                                          \
  KX_VEC_BINARY(V, /)                                                          \
  V operator-(const V& A) {                                                    \
    V R;                                                                       \
    for (int32_t I = 0; I < int32_t(sizeof(V) / sizeof(float)); ++I) R[I] = -A[I]; \
    return R;                                                                  \
  }                                                                            \
  bool operator==(const V& A, const V& B) {                                    \
    for (int32_t I = 0; I < int32_t(sizeof(V) / sizeof(float)); ++I)           \
      if (!(A[I] == B[I])) return false;                                       \
    return true;                                                               \
  }
KX_VEC_ALL(TVec2)
KX_VEC_ALL(TVec3)
KX_VEC_ALL(TVec4)
#undef KX_VEC_ALL
#undef KX_VEC_BINARY

// ---- TMat4 constructors ----

TMat4::TMat4(float S) {
  // All sixteen elements get S, not just the diagonal, so TMat4(1.0f) is not the identity.
  for (float& E : m) E = S;
}

TMat4 TMat4::Identity() {
  TMat4 R;
  R.m[0] = R.m[5] = R.m[10] = R.m[15] = 1.0f;
  return R;
}

TMat4 TMat4::Translate(float X, float Y, float Z) { return Translate(X, Y, Z, 1.0f); }

// W lands in m[15] and becomes the w of a transformed point, so it acts only through the TVec4
// product; M * TVec3 doesn't read that element.
TMat4 TMat4::Translate(float X, float Y, float Z, float W) {
  TMat4 R = Identity();
  R.m[12] = X;
  R.m[13] = Y;
  R.m[14] = Z;
  R.m[15] = W;
  return R;
}

TMat4 TMat4::Scale(float SX, float SY, float SZ) {
  TMat4 R;
  R.m[0] = SX;
  R.m[5] = SY;
  R.m[10] = SZ;
  R.m[15] = 1.0f;
  return R;
}

// A positive angle turns y towards z: at a quarter turn (0, 1, 0) becomes (0, 0, 1).
TMat4 TMat4::RotateX(float Angle) {
  const float C = std::cos(Angle), S = std::sin(Angle);
  TMat4 R = Identity();
  R.m[5] = C;
  R.m[6] = S;
  R.m[9] = -S;
  R.m[10] = C;
  return R;
}

// The minus sign sits in the first column here because a positive angle turns z towards x, which
// takes x towards -z.
TMat4 TMat4::RotateY(float Angle) {
  const float C = std::cos(Angle), S = std::sin(Angle);
  TMat4 R = Identity();
  R.m[0] = C;
  R.m[2] = -S;
  R.m[8] = S;
  R.m[10] = C;
  return R;
}

TMat4 TMat4::RotateZ(float Angle) {
  const float C = std::cos(Angle), S = std::sin(Angle);
  TMat4 R = Identity();
  R.m[0] = C;
  R.m[1] = S;
  R.m[4] = -S;
  R.m[5] = C;
  return R;
}

// Rotation about any axis through the origin. Axis must have length 1, as it isn't normalised
// here: (0, 0, 1) gives RotateZ, but (0, 0, 2) at a quarter turn gives m[10] = 4 and so stretches
// z.
TMat4 TMat4::Rotate(float Angle, const TVec3& Axis) {
  const float C = std::cos(Angle), S = std::sin(Angle), K = 1.0f - C;
  const float X = Axis.x, Y = Axis.y, Z = Axis.z;
  TMat4 R;
  R.m[0] = X * X * K + C;
  R.m[1] = X * Y * K + Z * S;
  R.m[2] = X * Z * K - Y * S;
  R.m[4] = X * Y * K - Z * S;
  R.m[5] = Y * Y * K + C;
  R.m[6] = Y * Z * K + X * S;
  R.m[8] = X * Z * K + Y * S;
  R.m[9] = Y * Z * K - X * S;
  R.m[10] = Z * Z * K + C;
  R.m[15] = 1.0f;
  return R;
}

// Maps the box to -1 .. 1 on each axis, with z = -Near going to -1 and z = -Far to 1. For Left 0
// and Right 800, m[0] is 0.0025 and m[12] is -1, so x = 400 lands at 0. The two bounds of each
// pair must differ, since their difference is a divisor.
TMat4 TMat4::OrthoGL(float Left, float Right, float Bottom, float Top, float Near, float Far) {
  TMat4 R;
  R.m[0] = 2.0f / (Right - Left);
  R.m[5] = 2.0f / (Top - Bottom);
  R.m[10] = -2.0f / (Far - Near);
  R.m[12] = -(Right + Left) / (Right - Left);
  R.m[13] = -(Top + Bottom) / (Top - Bottom);
  R.m[14] = -(Far + Near) / (Far - Near);
  R.m[15] = 1.0f;
  return R;
}

TMat4 TMat4::OrthoMetal(float Left, float Right, float Bottom, float Top, float Near, float Far) {
  // Only the depth row differs from the GL form: z = -Near goes to 0 and z = -Far to 1.
  TMat4 R = OrthoGL(Left, Right, Bottom, Top, Near, Far);
  R.m[10] = -1.0f / (Far - Near);
  R.m[14] = -Near / (Far - Near);
  return R;
}

namespace {

// The parts both perspectives share; false when one of the divisors is 0.
bool PerspectiveBase(TMat4& Dest, float FovDegrees, float Aspect, float Near, float Far) {
  // Half the field of view in radians: 90 degrees give Pi / 4, and K, its cotangent, is then 1.
  const float T = FovDegrees * Pi / 360.0f;
  const float S = std::sin(T);
  // Tested before Dest is written, so a failing call leaves the caller's matrix as it was.
  if (Far - Near == 0.0f || S == 0.0f || Aspect == 0.0f) return false;
  const float K = std::cos(T) / S;
  Dest = TMat4();
  Dest.m[0] = K / Aspect;
  Dest.m[5] = K;
  // Makes the resulting w equal to -z, so dividing by w shrinks what is farther away.
  Dest.m[11] = -1.0f;
  return true;
}

}  // namespace

// Depth after the division by w runs from 0 to 1. With Near 1 and Far 3, m[10] and m[14] are both
// -1.5: z = -1 gives 0 / 1 = 0, and z = -3 gives 3 / 3 = 1.
bool TMat4::PerspectiveMetal(TMat4& Dest, float FovDegrees, float Aspect, float Near, float Far) {
  if (!PerspectiveBase(Dest, FovDegrees, Aspect, Near, Far)) return false;
  Dest.m[10] = -Far / (Far - Near);
  Dest.m[14] = -(Near * Far) / (Far - Near);
  return true;
}

// Depth after the division by w runs from -1 to 1. With Near 1 and Far 3, m[10] is -2 and m[14] is
// -3: z = -1 gives -1, and z = -3 gives 3 / 3 = 1.
bool TMat4::PerspectiveGL(TMat4& Dest, float FovDegrees, float Aspect, float Near, float Far) {
  if (!PerspectiveBase(Dest, FovDegrees, Aspect, Near, Far)) return false;
  Dest.m[10] = -(Far + Near) / (Far - Near);
  Dest.m[14] = -(2.0f * Near * Far) / (Far - Near);
  return true;
}

TMat4 TMat4::PerspectiveMetal(float FovDegrees, float Aspect, float Near, float Far) {
  // Stays the identity when the parameters are refused; a caller that must notice this needs the
  // bool form.
  TMat4 R = Identity();
  PerspectiveMetal(R, FovDegrees, Aspect, Near, Far);
  return R;
}

TMat4 TMat4::PerspectiveGL(float FovDegrees, float Aspect, float Near, float Far) {
  TMat4 R = Identity();
  PerspectiveGL(R, FovDegrees, Aspect, Near, Far);
  return R;
}

// Z points from Centre back to Eye, so the view runs along -Z. Eye must differ from Centre and Up
// must not be parallel to the line between them, or an axis has no direction. Eye (0, 0, 5),
// Centre at the origin and Up (0, 1, 0) give the plain axes and m[14] = -5, placing Centre five
// units ahead.
TMat4 TMat4::LookAt(const TVec3& Eye, const TVec3& Centre, const TVec3& Up) {
  const TVec3 Z = (Eye - Centre).Normalize();
  const TVec3 X = Up.Cross(Z).Normalize();
  const TVec3 Y = Z.Cross(X).Normalize();
  TMat4 R;
  for (int32_t C = 0; C < 3; ++C) {
    // The axes go into the rows, not the columns: the transpose of a rotation is its inverse,
    // which turns world directions into view directions.
    R.m[4 * C] = X[C];
    R.m[4 * C + 1] = Y[C];
    R.m[4 * C + 2] = Z[C];
  }
  // The move is expressed along the view axes because it applies after the rotation; it brings Eye
  // to the origin.
  R.m[12] = -X.Dot(Eye);
  R.m[13] = -Y.Dot(Eye);
  R.m[14] = -Z.Dot(Eye);
  R.m[15] = 1.0f;
  return R;
}

// ---- TMat4 operations ----

TMat4 TMat4::Upper3x3() const {
  TMat4 R;
  for (int32_t C = 0; C < 3; ++C)
    for (int32_t Row = 0; Row < 3; ++Row) R.m[4 * C + Row] = m[4 * C + Row];
  // Translation and bottom row are dropped; the 1 keeps the result usable as a 4 x 4 transform.
  R.m[15] = 1.0f;
  return R;
}

TMat4 TMat4::Transpose() const {
  TMat4 R;
  for (int32_t C = 0; C < 4; ++C)
    for (int32_t Row = 0; Row < 4; ++Row) R.m[4 * C + Row] = m[4 * Row + C];
  return R;
}

// Cofactors through the 2 x 2 determinants of the first two and the last two
// columns (a[i][j] = m[4i + j], the transpose, whose inverse is the
// transposed inverse, so the results land in place). The determinant is the
// first column dotted with its cofactors.
bool TMat4::Inverse(TMat4& Dest) const {
  const float* a = m;
  const float s0 = a[0] * a[5] - a[4] * a[1];
  const float s1 = a[0] * a[6] - a[4] * a[2];
  const float s2 = a[0] * a[7] - a[4] * a[3];
  const float s3 = a[1] * a[6] - a[5] * a[2];
  const float s4 = a[1] * a[7] - a[5] * a[3];
  const float s5 = a[2] * a[7] - a[6] * a[3];
  const float c5 = a[10] * a[15] - a[14] * a[11];
  const float c4 = a[9] * a[15] - a[13] * a[11];
  const float c3 = a[9] * a[14] - a[13] * a[10];
  const float c2 = a[8] * a[15] - a[12] * a[11];
  const float c1 = a[8] * a[14] - a[12] * a[10];
  const float c0 = a[8] * a[13] - a[12] * a[9];
  // Collected locally first, so Dest may be the matrix being inverted.
  float r[16];
  r[0] = a[5] * c5 - a[6] * c4 + a[7] * c3;
  r[1] = -a[1] * c5 + a[2] * c4 - a[3] * c3;
  r[2] = a[13] * s5 - a[14] * s4 + a[15] * s3;
  r[3] = -a[9] * s5 + a[10] * s4 - a[11] * s3;
  r[4] = -a[4] * c5 + a[6] * c2 - a[7] * c1;
  r[5] = a[0] * c5 - a[2] * c2 + a[3] * c1;
  r[6] = -a[12] * s5 + a[14] * s2 - a[15] * s1;
  r[7] = a[8] * s5 - a[10] * s2 + a[11] * s1;
  r[8] = a[4] * c4 - a[5] * c2 + a[7] * c0;
  r[9] = -a[0] * c4 + a[1] * c2 - a[3] * c0;
  r[10] = a[12] * s4 - a[13] * s2 + a[15] * s0;
  r[11] = -a[8] * s4 + a[9] * s2 - a[11] * s0;
  r[12] = -a[4] * c3 + a[5] * c1 - a[6] * c0;
  r[13] = a[0] * c3 - a[1] * c1 + a[2] * c0;
  r[14] = -a[12] * s3 + a[13] * s1 - a[14] * s0;
  r[15] = a[8] * s3 - a[9] * s1 + a[10] * s0;
  const float Det = a[0] * r[0] + a[1] * r[4] + a[2] * r[8] + a[3] * r[12];
  // Only an exact 0 counts as singular, and Dest is then left untouched; a nearly singular matrix
  // passes and yields very large elements.
  if (Det == 0.0f) return false;
  const float InvDet = 1.0f / Det;
  for (int32_t I = 0; I < 16; ++I) Dest.m[I] = r[I] * InvDet;
  return true;
}

// A singular matrix gives the identity, so A / B with such a B returns A unchanged.
TMat4 TMat4::Inverse() const {
  TMat4 R = Identity();
  Inverse(R);
  return R;
}

void TMat4::Show() const {
  for (int32_t Row = 0; Row < 4; ++Row) {
    // Gathers one row across the four columns, so a translation shows at the end of the first
    // three lines.
    const float V[4] = {m[Row], m[4 + Row], m[8 + Row], m[12 + Row]};
    std::string Line(1, '[');
    Line += JoinFloats(V, 4);
    Line += ']';
    platform::WriteStdLine(Line);
  }
}

// ---- matrix operators ----

bool operator==(const TMat4& A, const TMat4& B) {
  for (int32_t I = 0; I < 16; ++I)
    if (!(A.m[I] == B.m[I])) return false;
  return true;
}

#define KX_MAT_ELEMENTWISE(OP)                                                         \
  TMat4 operator OP(const TMat4& A, const TMat4& B) {                                  \
    TMat4 R;                                                                           \
    for (int32_t I = 0; I < 16; ++I) R.m[I] = A.m[I] OP B.m[I];                        \
    return R;                                                                          \
  }
// The scalar meets every element, in the written order: 1 / M holds the reciprocals of the
// elements and is not the inverse.
#define KX_MAT_SCALAR(OP)                                                              \
  TMat4 operator OP(const TMat4& A, float S) {                                         \
    TMat4 R;                                                                           \
    for (int32_t I = 0; I < 16; ++I) R.m[I] = A.m[I] OP S;                             \
    return R;                                                                          \
  }                                                                                    \
  TMat4 operator OP(float S, const TMat4& A) {                                         \
    TMat4 R;                                                                           \
    for (int32_t I = 0; I < 16; ++I) R.m[I] = S OP A.m[I];                             \
    return R;                                                                          \
  }
KX_MAT_ELEMENTWISE(+)
KX_MAT_ELEMENTWISE(-)
KX_MAT_SCALAR(+)
KX_MAT_SCALAR(-)
KX_MAT_SCALAR(*)
KX_MAT_SCALAR(/)
#undef KX_MAT_SCALAR
#undef KX_MAT_ELEMENTWISE

TMat4 operator/(const TMat4& A, const TMat4& B) { return A * B.Inverse(); }

// Treats V as a point with w = 1, so translation applies. The bottom row is ignored and nothing is
// divided by w; a perspective matrix needs the TVec4 form.
TVec3 operator*(const TMat4& M, const TVec3& V) {
  const float* m = M.m;
  return {m[0] * V.x + m[4] * V.y + m[8] * V.z + m[12], m[1] * V.x + m[5] * V.y + m[9] * V.z + m[13],
          m[2] * V.x + m[6] * V.y + m[10] * V.z + m[14]};
}

// The same as multiplying the transposed matrix by V: m[3], m[7] and m[11] are added, while a
// translation in m[12] to m[14] has no effect.
TVec3 operator*(const TVec3& V, const TMat4& M) {
  const float* m = M.m;
  return {V.x * m[0] + V.y * m[1] + V.z * m[2] + m[3], V.x * m[4] + V.y * m[5] + V.z * m[6] + m[7],
          V.x * m[8] + V.y * m[9] + V.z * m[10] + m[11]};
}

// V.w scales the translation column: 1 moves a point, 0 leaves a direction unmoved. The resulting
// w is returned undivided.
TVec4 operator*(const TMat4& M, const TVec4& V) {
  TVec4 R;
  for (int32_t I = 0; I < 4; ++I)
    R[I] = M.m[I] * V.x + M.m[4 + I] * V.y + M.m[8 + I] * V.z + M.m[12 + I] * V.w;
  return R;
}

TVec4 operator*(const TVec4& V, const TMat4& M) {
  TVec4 R;
  for (int32_t K = 0; K < 4; ++K) R[K] = V.Dot(M.Column(K));
  return R;
}
