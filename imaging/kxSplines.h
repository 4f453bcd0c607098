#pragma once
// Bezier curves: evaluation, control points through given points, adaptive
// flattening into points, and TSmoother, a time-to-value profile.
//
// Flattening halves the parameter interval until the chord between a piece's
// ends is flat by the caller's test, or the recursion budget runs out. The
// start point is never emitted (it is the drawer's current point); the end
// point always is unless the budget was cut off. The test sees only the chord,
// so a curve whose ends coincide yields its end point alone.
//
// A caller may name Bounds outside which curve pieces do not matter to it in
// detail: a piece that is not flat and lies wholly beyond one side of Bounds
// (judged by the box around its chord that the curve's bend allows on its
// parameter interval) is handed out as its end point alone, as if flat. A
// curve reaching far outside a small canvas then costs a few chords instead
// of one point every two pixels along its whole length.

#include <cstdint>

#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/kxFloatTypes.h"

using TAddPointProc = TMethod<void(const TFloatPoint& P)>;
// True when a piece whose ends differ by (dx, dy) is flat.
using TBarrierFunc = bool (*)(float dx, float dy, float Barrier);

// One curve through its flattening; a quadratic uses P0, P1 (control), P2 (end).
struct T2DSplineParams {
  TAddPointProc OnPoint;
  TBarrierFunc IsFlat = nullptr;
  float Barrier = 0.0f;
  TFloatPoint P0{}, P1{}, P2{}, P3{};
  // Pieces wholly left of Bounds.Left, right of Bounds.Right, above
  // Bounds.Top or below Bounds.Bottom go out as their chord when Bounded;
  // with KeepEndPieces, not the pieces at either end of the interval given
  // (so the first and the last segment stay as the flatness rule makes them).
  bool Bounded = false;
  bool KeepEndPieces = false;
  TFloatRect Bounds{};
};

// (1-T)^2 A + 2T(1-T) B + T^2 C.
double QuadBezier(double A, double B, double C, double T);
// (1-T)^3 A + 3T(1-T)^2 B + 3T^2(1-T) C + T^3 D.
double CubicBezier(double A, double B, double C, double D, double T);
double CubicBezierAt(float A, float B, float C, float D, double T);
// The inner control points of the cubic passing A, B, C, D at T = 0, 1/3, 2/3, 1.
void CubicThroughPoints(double A, double B, double C, double D, double& P1, double& P2);
// The control point of the quadratic from A to C passing B at parameter T
// (A for T < 0.5 and C otherwise when T is too near 0 or 1).
double QuadThroughPoint(double A, double B, double C, double T);

// Hands the curve in Params between T0 and T1 to OnPoint as a sequence of
// points. Callers start with Level 32, FromPt = P0, ToPt = the end point,
// T0 = 0 and T1 = 1.
void FlattenQuadBezier(T2DSplineParams& Params, int32_t Level, TFloatPoint FromPt, TFloatPoint ToPt,
                       double T0, double T1);
void FlattenCubicBezier(T2DSplineParams& Params, int32_t Level, TFloatPoint FromPt, TFloatPoint ToPt,
                        double T0, double T1);

inline float EaseOut(float X) { return 1.0f - (1.0f - X) * (1.0f - X); }
inline float SqrSingle(float X) { return X * X; }

// A profile from StartValue to EndValue: accelerating, steady, decelerating.
// The pieces join without jumps and the speed at the end of the acceleration
// equals the steady speed.
class TSmoother : public TRefObject {
  KX_CLASS(TSmoother, TRefObject)
 public:
  void Setup(float AccelTime, float SteadyTime, float DecelTime, float StartValue, float EndValue);
  float ValueAt(int32_t Time) const { return ValueAt(float(Time)); }
  float ValueAt(float Time) const;

  float AccelEnd = 0.0f, SteadyEnd = 0.0f, TotalTime = 0.0f, StartValue = 0.0f, AccelEndValue = 0.0f,
        SteadyEndValue = 0.0f, AccelDistance = 0.0f, SteadySpeed = 0.0f, DecelDistance = 0.0f,
        InvAccelTime = 0.0f, InvDecelTime = 0.0f, EndValue = 0.0f;
};
