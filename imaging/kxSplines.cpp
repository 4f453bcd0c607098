#include "imaging/kxSplines.h"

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

// The one recursion of both flattenings; Eval gives the curve's point at T.
template <class TEval>
void Flatten(T2DSplineParams& Params, int32_t Level, TFloatPoint FromPt, TFloatPoint ToPt, double T0,
             double T1, const TEval& Eval) {
  if (Level - 1 <= 0) return;
  if (T1 - T0 > 0.0 && !Params.IsFlat(ToPt.X - FromPt.X, ToPt.Y - FromPt.Y, Params.Barrier)) {
    const double Tm = float((T0 + T1) * 0.5);
    const TFloatPoint Mid = Eval(Tm);
    Flatten(Params, Level - 1, FromPt, Mid, T0, Tm, Eval);
    Flatten(Params, Level - 1, Mid, ToPt, Tm, T1, Eval);
    return;
  }
  Params.OnPoint(ToPt);
}

}  // namespace

void FlattenQuadBezier(T2DSplineParams& Params, int32_t Level, TFloatPoint FromPt, TFloatPoint ToPt,
                       double T0, double T1) {
  const T2DSplineParams& P = Params;
  Flatten(Params, Level, FromPt, ToPt, T0, T1, [&P](double T) {
    return TFloatPoint{float(QuadBezier(P.P0.X, P.P1.X, P.P2.X, T)),
                       float(QuadBezier(P.P0.Y, P.P1.Y, P.P2.Y, T))};
  });
}

void FlattenCubicBezier(T2DSplineParams& Params, int32_t Level, TFloatPoint FromPt, TFloatPoint ToPt,
                        double T0, double T1) {
  const T2DSplineParams& P = Params;
  Flatten(Params, Level, FromPt, ToPt, T0, T1, [&P](double T) {
    return TFloatPoint{float(CubicBezierAt(P.P0.X, P.P1.X, P.P2.X, P.P3.X, T)),
                       float(CubicBezierAt(P.P0.Y, P.P1.Y, P.P2.Y, P.P3.Y, T))};
  });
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
