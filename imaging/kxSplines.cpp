#include "imaging/kxSplines.h"

#include <algorithm>
#include <cmath>

double QuadBezier(double A, double B, double C, double T) {
  return A + T * T * (C + A - 2.0 * B) - 2.0 * T * (A - B);
}

double CubicBezier(double A, double B, double C, double D, double T) {
  const double S = 1.0 - T;
  return S * (S * (A * S + 3.0 * B * T) + 3.0 * C * T * T) + D * T * T * T;
}

double CubicBezierAt(float A, float B, float C, float D, double T) {
  return CubicBezier(double(A), double(B), double(C), double(D), T);
}

void CubicThroughPoints(double A, double B, double C, double D, double& P1, double& P2) {
  P1 = (2.0 * D + 18.0 * B - 5.0 * A - 9.0 * C) / 6.0;
  P2 = (18.0 * C + 2.0 * A - 9.0 * B - 5.0 * D) / 6.0;
}

double QuadThroughPoint(double A, double B, double C, double T) {
  const double E = 2.0 * (T - T * T);
  if (E <= 1e-7 && E >= -1e-7) return T < 0.5 ? A : C;
  const double S = 1.0 - T;
  return (B - S * S * A - T * T * C) / E;
}

namespace {

// What decides whether a piece lies beyond the caller's bounds. Bend is the
// bound on the curve's second derivative per coordinate times 1/8, so the
// curve strays at most Bend * H^2 from the chord of a piece H wide in its
// parameter (the error bound of linear interpolation). TFirst and TLast are
// the interval the caller gave.
struct TFarPieces {
  double Bend[2];
  double TFirst, TLast;
};

// Whether Params asks for the piece between From and To (parameters T0, T1)
// to go as its chord: it lies wholly beyond one side of the bounds.
bool LiesBeyond(const T2DSplineParams& Params, const TFarPieces& Far, TFloatPoint From, TFloatPoint To, double T0,
                double T1) {
  if (!Params.Bounded || (Params.KeepEndPieces && (T0 == Far.TFirst || T1 == Far.TLast))) return false;
  const TFloatRect& Bounds = Params.Bounds;
  const double H = T1 - T0;
  const double DX = Far.Bend[0] * H * H, DY = Far.Bend[1] * H * H;
  return double(std::max(From.X, To.X)) + DX <= double(Bounds.Left) ||
         double(std::min(From.X, To.X)) - DX >= double(Bounds.Right) ||
         double(std::max(From.Y, To.Y)) + DY <= double(Bounds.Top) ||
         double(std::min(From.Y, To.Y)) - DY >= double(Bounds.Bottom);
}

// The one recursion of both flattenings; Eval gives the curve's point at T.
template <class TEval>
void Flatten(T2DSplineParams& Params, int32_t Level, TFloatPoint FromPt, TFloatPoint ToPt, double T0,
             double T1, const TEval& Eval, const TFarPieces& Far) {
  if (Level - 1 <= 0) return;
  if (T1 - T0 > 0.0 && !Params.IsFlat(ToPt.X - FromPt.X, ToPt.Y - FromPt.Y, Params.Barrier) &&
      !LiesBeyond(Params, Far, FromPt, ToPt, T0, T1)) {
    const double Tm = float((T0 + T1) * 0.5);
    const TFloatPoint Mid = Eval(Tm);
    Flatten(Params, Level - 1, FromPt, Mid, T0, Tm, Eval, Far);
    Flatten(Params, Level - 1, Mid, ToPt, Tm, T1, Eval, Far);
    return;
  }
  Params.OnPoint(ToPt);
}

}  // namespace

void FlattenQuadBezier(T2DSplineParams& Params, int32_t Level, TFloatPoint FromPt, TFloatPoint ToPt,
                       double T0, double T1) {
  const T2DSplineParams& P = Params;
  // The second derivative is 2 (P0 - 2 P1 + P2) throughout.
  const TFarPieces Far{{std::fabs(double(P.P0.X) - 2.0 * double(P.P1.X) + double(P.P2.X)) / 4.0,
                        std::fabs(double(P.P0.Y) - 2.0 * double(P.P1.Y) + double(P.P2.Y)) / 4.0},
                       T0, T1};
  Flatten(
      Params, Level, FromPt, ToPt, T0, T1,
      [&P](double T) {
        return TFloatPoint{float(QuadBezier(P.P0.X, P.P1.X, P.P2.X, T)),
                           float(QuadBezier(P.P0.Y, P.P1.Y, P.P2.Y, T))};
      },
      Far);
}

void FlattenCubicBezier(T2DSplineParams& Params, int32_t Level, TFloatPoint FromPt, TFloatPoint ToPt,
                        double T0, double T1) {
  const T2DSplineParams& P = Params;
  // The second derivative is 6 ((1 - T) (P0 - 2 P1 + P2) + T (P1 - 2 P2 + P3)).
  auto BendOf = [](double A, double B, double C, double D) {
    return 0.75 * std::max(std::fabs(A - 2.0 * B + C), std::fabs(B - 2.0 * C + D));
  };
  const TFarPieces Far{{BendOf(P.P0.X, P.P1.X, P.P2.X, P.P3.X), BendOf(P.P0.Y, P.P1.Y, P.P2.Y, P.P3.Y)}, T0, T1};
  Flatten(
      Params, Level, FromPt, ToPt, T0, T1,
      [&P](double T) {
        return TFloatPoint{float(CubicBezierAt(P.P0.X, P.P1.X, P.P2.X, P.P3.X, T)),
                           float(CubicBezierAt(P.P0.Y, P.P1.Y, P.P2.Y, P.P3.Y, T))};
      },
      Far);
}

void TSmoother::Setup(float AccelTime, float SteadyTime, float DecelTime, float AStartValue,
                      float AEndValue) {
  AccelEnd = AccelTime;
  SteadyEnd = AccelTime + SteadyTime;
  TotalTime = AccelTime + SteadyTime + DecelTime;
  const float G = TotalTime > 0.0f ? (AEndValue - AStartValue) / (TotalTime + SteadyTime) : 0.0f;
  EndValue = AEndValue;
  StartValue = AStartValue;
  InvAccelTime = AccelTime > 0.0f ? 1.0f / AccelTime : 0.0f;
  AccelDistance = AccelTime * G;
  AccelEndValue = AccelEnd * G + StartValue;
  SteadySpeed = 2.0f * G;
  SteadyEndValue = (SteadyEnd + SteadyTime) * G + StartValue;
  InvDecelTime = DecelTime > 0.0f ? 1.0f / DecelTime : 0.0f;
  DecelDistance = DecelTime * G;
}

float TSmoother::ValueAt(float T) const {
  if (T <= 0.0f) return StartValue;
  if (T < AccelEnd) return SqrSingle(T * InvAccelTime) * AccelDistance + StartValue;
  if (T <= SteadyEnd) return (T - AccelEnd) * SteadySpeed + AccelEndValue;
  if (T >= TotalTime) return EndValue;
  return EaseOut((T - SteadyEnd) * InvDecelTime) * DecelDistance + SteadyEndValue;
}
