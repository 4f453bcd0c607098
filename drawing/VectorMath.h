#pragma once
// Single-precision vectors and the 4 x 4 matrix a GPU renderer needs: plain
// values, no allocation, no state, no failure reporting.
//
// Conventions: matrices are column-major and act on column vectors, so the
// flat element 4 * column + row is the mathematical entry (row, column) and a
// translation sits in elements 12, 13 and 14. A x B applies B first, then A.
// Angles are radians, counter-clockwise about an axis seen from its positive
// end (right-handed); the perspectives take their field of view in degrees.
// The GL projections map near and far to depth -1 and 1, the Metal ones to 0
// and 1; the camera looks down its negative z axis. Arithmetic is float with
// float literals; only the squared length sums in long double.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct TVec2 {
  float x = 0.0f, y = 0.0f;

  TVec2() = default;
  TVec2(float X, float Y) : x(X), y(Y) {}
  // Every component equals S.
  explicit TVec2(float S) : x(S), y(S) {}
  // The 0-based component; I must be 0 or 1.
  float operator[](int32_t I) const { return I == 0 ? x : y; }
  float& operator[](int32_t I) { return I == 0 ? x : y; }

  long double SqrLength() const;
  float Length() const;
  // The unit vector; the zero vector when the length is exactly 0.
  TVec2 Normalize() const;
  float Dot(const TVec2& B) const;
  // (a.y·b.x − a.x·b.y, a.x·b.y − a.y·b.x).
  TVec2 Cross(const TVec2& B) const;
  // The components as shortest round-trip decimals joined by ",".
  std::string ToString() const;
  // ToString and a line end on standard output.
  void Print() const;
};

struct TVec3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;

  TVec3() = default;
  TVec3(float X, float Y, float Z) : x(X), y(Y), z(Z) {}
  TVec3(const TVec2& XY, float Z) : x(XY.x), y(XY.y), z(Z) {}
  explicit TVec3(float S) : x(S), y(S), z(S) {}
  float operator[](int32_t I) const { return I == 0 ? x : I == 1 ? y : z; }
  float& operator[](int32_t I) { return I == 0 ? x : I == 1 ? y : z; }

  long double SqrLength() const;
  float Length() const;
  TVec3 Normalize() const;
  float Dot(const TVec3& B) const;
  TVec3 Cross(const TVec3& B) const;
  TVec2 XY() const { return {x, y}; }
  std::string ToString() const;
  void Print() const;
};

struct TVec4 {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

  TVec4() = default;
  TVec4(float X, float Y, float Z, float W) : x(X), y(Y), z(Z), w(W) {}
  TVec4(const TVec3& XYZ, float W) : x(XYZ.x), y(XYZ.y), z(XYZ.z), w(W) {}
  TVec4(const TVec2& XY, float Z, float W) : x(XY.x), y(XY.y), z(Z), w(W) {}
  explicit TVec4(float S) : x(S), y(S), z(S), w(S) {}
  float operator[](int32_t I) const { return I == 0 ? x : I == 1 ? y : I == 2 ? z : w; }
  float& operator[](int32_t I) { return I == 0 ? x : I == 1 ? y : I == 2 ? z : w; }

  long double SqrLength() const;
  float Length() const;
  TVec4 Normalize() const;
  // All four component products.
  float Dot(const TVec4& B) const;
  // The TVec3 cross product of the x, y, z parts, w = 1.
  TVec4 Cross(const TVec4& B) const;
  TVec2 XY() const { return {x, y}; }
  TVec3 XYZ() const { return {x, y, z}; }
  std::string ToString() const;
  void Print() const;
};

static_assert(sizeof(TVec2) == 8 && sizeof(TVec3) == 12 && sizeof(TVec4) == 16);

using TVec2s = std::vector<TVec2>;

// The second name of each constructor.
inline TVec2 Vec2(float X, float Y) { return {X, Y}; }
inline TVec3 Vec3(float X, float Y, float Z) { return {X, Y, Z}; }
inline TVec3 Vec3(const TVec2& XY, float Z) { return {XY, Z}; }
inline TVec4 Vec4(float X, float Y, float Z, float W) { return {X, Y, Z, W}; }
inline TVec4 Vec4(const TVec3& XYZ, float W) { return {XYZ, W}; }
inline TVec4 Vec4(const TVec2& XY, float Z, float W) { return {XY, Z, W}; }

// The up direction.
inline const TVec3 UpVector{0.0f, 1.0f, 0.0f};
// Whether two singles are equal (a NaN never is).
inline bool SameFloat(float A, float B) { return A == B; }
// Its argument.
inline float AsFloat(float A) { return A; }

// Component-wise; the scalar forms take the scalar on the right.
#define KX_VEC_OPS(V)                                        \
  V operator+(const V& A, const V& B);                       \
  V operator-(const V& A, const V& B);                       \
  V operator*(const V& A, const V& B);                       \
  V operator/(const V& A, const V& B);                       \
  V operator+(const V& A, float S);                          \
  V operator-(const V& A, float S);                          \
  V operator*(const V& A, float S);                          \
  V operator/(const V& A, float S);                          \
  V operator-(const V& A);                                   \
  bool operator==(const V& A, const V& B);                   \
  inline bool operator!=(const V& A, const V& B) { return !(A == B); }
KX_VEC_OPS(TVec2)
KX_VEC_OPS(TVec3)
KX_VEC_OPS(TVec4)
#undef KX_VEC_OPS

struct TMat4 {
  float m[16] = {};  // column-major: m[4 * column + row]

  TMat4() = default;
  // All 16 elements equal S.
  explicit TMat4(float S);

  static TMat4 Identity();
  // Resets this matrix to the identity.
  void SetIdentity() { *this = Identity(); }
  float operator()(int32_t Column, int32_t Row) const { return m[4 * Column + Row]; }
  float& operator()(int32_t Column, int32_t Row) { return m[4 * Column + Row]; }
  TVec4 Column(int32_t C) const { return {m[4 * C], m[4 * C + 1], m[4 * C + 2], m[4 * C + 3]}; }

  static TMat4 Translate(float X, float Y, float Z);
  static TMat4 Translate(const TVec3& V) { return Translate(V.x, V.y, V.z); }
  // W goes into element 15.
  static TMat4 Translate(float X, float Y, float Z, float W);
  static TMat4 Scale(float SX, float SY, float SZ);
  static TMat4 RotateX(float Angle);
  static TMat4 RotateY(float Angle);
  static TMat4 RotateZ(float Angle);
  // About Axis, taken as given (a unit axis is expected).
  static TMat4 Rotate(float Angle, const TVec3& Axis);
  static TMat4 OrthoGL(float Left, float Right, float Bottom, float Top, float Near, float Far);
  static TMat4 OrthoMetal(float Left, float Right, float Bottom, float Top, float Near, float Far);
  // Write Dest, or nothing (false) when Far - Near, Aspect or the sine of half
  // the field of view is exactly 0.
  static bool PerspectiveMetal(TMat4& Dest, float FovDegrees, float Aspect, float Near, float Far);
  static bool PerspectiveGL(TMat4& Dest, float FovDegrees, float Aspect, float Near, float Far);
  // The value forms start from the identity.
  static TMat4 PerspectiveMetal(float FovDegrees, float Aspect, float Near, float Far);
  static TMat4 PerspectiveGL(float FovDegrees, float Aspect, float Near, float Far);
  static TMat4 LookAt(const TVec3& Eye, const TVec3& Centre, const TVec3& Up);

  // The upper 3 x 3 part, translation and projection row cleared, 15 = 1.
  TMat4 Upper3x3() const;
  TMat4 Transpose() const;
  // Writes the inverse into Dest; writes nothing (false) when the
  // determinant is exactly 0.
  bool Inverse(TMat4& Dest) const;
  // The inverse; the identity for a singular matrix, so A / B gives A then.
  TMat4 Inverse() const;

  // Four lines, one per mathematical row: "[a,b,c,d]".
  void Show() const;
};

static_assert(sizeof(TMat4) == 64);

bool operator==(const TMat4& A, const TMat4& B);
inline bool operator!=(const TMat4& A, const TMat4& B) { return !(A == B); }
TMat4 operator+(const TMat4& A, const TMat4& B);
TMat4 operator-(const TMat4& A, const TMat4& B);
TMat4 operator+(const TMat4& A, float S);
TMat4 operator-(const TMat4& A, float S);
TMat4 operator*(const TMat4& A, float S);
TMat4 operator/(const TMat4& A, float S);
// With the scalar on the left: S − element and S / element.
TMat4 operator+(float S, const TMat4& A);
TMat4 operator-(float S, const TMat4& A);
TMat4 operator*(float S, const TMat4& A);
TMat4 operator/(float S, const TMat4& A);
// The product: B first, then A. Column J is A's columns weighted by column J
// of B and summed left to right, four lanes at once (the same operations as
// one element at a time); inline, as the renderer multiplies per draw.
inline TMat4 operator*(const TMat4& A, const TMat4& B) {
  typedef float Lanes __attribute__((vector_size(16)));
  Lanes C0, C1, C2, C3;
  std::memcpy(&C0, A.m, 16);
  std::memcpy(&C1, A.m + 4, 16);
  std::memcpy(&C2, A.m + 8, 16);
  std::memcpy(&C3, A.m + 12, 16);
  const float* b = B.m;
  const Lanes R0 = C0 * b[0] + C1 * b[1] + C2 * b[2] + C3 * b[3];
  const Lanes R1 = C0 * b[4] + C1 * b[5] + C2 * b[6] + C3 * b[7];
  const Lanes R2 = C0 * b[8] + C1 * b[9] + C2 * b[10] + C3 * b[11];
  const Lanes R3 = C0 * b[12] + C1 * b[13] + C2 * b[14] + C3 * b[15];
  TMat4 R;
  std::memcpy(R.m, &R0, 16);
  std::memcpy(R.m + 4, &R1, 16);
  std::memcpy(R.m + 8, &R2, 16);
  std::memcpy(R.m + 12, &R3, 16);
  return R;
}
// A × B.Inverse(); A itself when B is singular.
TMat4 operator/(const TMat4& A, const TMat4& B);
// The point (w = 1) transformed, no division by w.
TVec3 operator*(const TMat4& M, const TVec3& V);
// The row vector times the matrix: x′ = x·m0 + y·m1 + z·m2 + m3, ...
TVec3 operator*(const TVec3& V, const TMat4& M);
// The columns combined with the vector's components.
TVec4 operator*(const TMat4& M, const TVec4& V);
// Component k: the vector dotted with column k.
TVec4 operator*(const TVec4& V, const TMat4& M);
