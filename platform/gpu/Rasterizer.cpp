/*
 * Turns clip-space triangles, lines and points into runs of covered pixels for a SpanSink. A
 * triangle is clipped to a polygon, snapped to the integer window grid, cut into a fan, culled by
 * the sign of its area, given attribute planes and scanned row by row. Points and lines bypass the
 * clipper and send one-pixel spans with constant attributes. The sink receives a TriangleSetup
 * with each span and can call Interpolate on it to get the values at a pixel centre. Nothing is
 * kept between calls.
 */
#include "platform/gpu/Rasterizer.h"

#include <algorithm>
#include <cmath>

namespace platform::gpu {

namespace {

constexpr int SubBits = 8;
// One pixel is 256 units, so the centre of pixel P is at P * 256 + 128.
constexpr int64_t SubOne = int64_t(1) << SubBits;

struct WinVertex {
  int64_t XF, YF;        // snapped window position
  double InvW;
  float Attr[AttrCount];  // u, v, r, g, b, a (divided by w when perspective), 1/w
};

// Rounds towards minus infinity, where plain division rounds towards zero: -3 / 2 is -1 but
// FloorDiv(-3, 2) is -2. Without this, positions just left of or above the window would fall into
// pixel 0.
int64_t FloorDiv(int64_t A, int64_t B) {  // B > 0
  const int64_t Q = A / B;
  return (A % B != 0 && A < 0) ? Q - 1 : Q;
}
int64_t CeilDiv(int64_t A, int64_t B) { return -FloorDiv(-A, B); }

// A clip-space vertex as 12 floats for clipping.
struct ClipV {
  float P[4], T[2], C[4];
};
ClipV ToClip(const VertexOut& V) {
  return {{V.Position.X, V.Position.Y, V.Position.Z, V.Position.W},
          {V.TexCoord.X, V.TexCoord.Y},
          {V.Color.X, V.Color.Y, V.Color.Z, V.Color.W}};
}
ClipV Mix(const ClipV& A, const ClipV& B, float T) {
  ClipV R;
  for (int I = 0; I < 4; ++I) R.P[I] = A.P[I] + (B.P[I] - A.P[I]) * T;
  for (int I = 0; I < 2; ++I) R.T[I] = A.T[I] + (B.T[I] - A.T[I]) * T;
  for (int I = 0; I < 4; ++I) R.C[I] = A.C[I] + (B.C[I] - A.C[I]) * T;
  return R;
}

// Distance to the plane: inside where >= 0. Planes: z >= 0, w - z >= 0, and
// the guard band G*w -+ x, G*w -+ y.
float PlaneDist(const ClipV& V, int Plane, float G) {
  switch (Plane) {
    case 0: return V.P[2];
    case 1: return V.P[3] - V.P[2];
    case 2: return G * V.P[3] - V.P[0];
    case 3: return G * V.P[3] + V.P[0];
    case 4: return G * V.P[3] - V.P[1];
    default: return G * V.P[3] + V.P[1];
  }
}

// Divides by w, so V.P[3] must not be zero. With Perspective the attributes are stored over w,
// because those quotients, unlike the attributes, are linear in window space; 1/w is stored beside
// them so that Interpolate can undo the division. Without it the last attribute is exactly 1.
WinVertex ToWindow(const ClipV& V, const Viewport& VP, bool Perspective) {
  WinVertex W;
  SnapToWindow(Float4{V.P[0], V.P[1], V.P[2], V.P[3]}, VP, W.XF, W.YF);
  const double InvW = 1.0 / double(V.P[3]);
  W.InvW = InvW;
  const float F = Perspective ? float(InvW) : 1.0f;
  const float Src[6] = {V.T[0], V.T[1], V.C[0], V.C[1], V.C[2], V.C[3]};
  for (int I = 0; I < 6; ++I) W.Attr[I] = Perspective ? Src[I] * F : Src[I];
  W.Attr[AttrInvW] = F;
  return W;
}

// Finds the plane of each attribute through three window points, measured from A. The caller must
// have rejected zero area, which is the divisor here. Either winding works, since swapping B and C
// flips the sign of both numerator and Area.
void Setup(const WinVertex& A, const WinVertex& B, const WinVertex& C, bool Perspective, TriangleSetup& T) {
  const double X0 = double(A.XF) / SubOne, Y0 = double(A.YF) / SubOne;
  const double X1 = double(B.XF) / SubOne - X0, Y1 = double(B.YF) / SubOne - Y0;
  const double X2 = double(C.XF) / SubOne - X0, Y2 = double(C.YF) / SubOne - Y0;
  const double Area = X1 * Y2 - X2 * Y1;
  T.X0 = float(X0);
  T.Y0 = float(Y0);
  T.Perspective = Perspective;
  for (int I = 0; I < AttrCount; ++I) {
    T.Base[I] = A.Attr[I];
    // A constant attribute stays exactly itself, infinities included
    // (their differences would be NaN).
    if (A.Attr[I] == B.Attr[I] && A.Attr[I] == C.Attr[I]) {
      T.DX[I] = T.DY[I] = 0.0f;
      continue;
    }
    // Solves D1 = DX * X1 + DY * Y1 and D2 = DX * X2 + DY * Y2. With B at (4, 0), C at (0, 2) and
    // values 0, 1, 0, Area is 8, DX is 1 * 2 / 8 = 0.25 and DY is 0.
    const double D1 = double(B.Attr[I]) - A.Attr[I], D2 = double(C.Attr[I]) - A.Attr[I];
    T.DX[I] = float((D1 * Y2 - D2 * Y1) / Area);
    T.DY[I] = float((D2 * X1 - D1 * X2) / Area);
  }
}

// Rows of the triangle (counter-clockwise made positive) to the sink.
void Scan(const WinVertex* V[3], const TriangleSetup& T, const PixelRect& Clip, SpanSink& Sink) {
  struct Edge {
    int64_t AX, AY, DX, DY, Bias;
  } E[3];
  int64_t MinY = INT64_MAX, MaxY = INT64_MIN, MinX = INT64_MAX, MaxX = INT64_MIN;
  for (int I = 0; I < 3; ++I) {
    const WinVertex& P = *V[I];
    const WinVertex& Q = *V[(I + 1) % 3];
    const int64_t DX = Q.XF - P.XF, DY = Q.YF - P.YF;
    // For this winding with y down, a left edge runs upwards and a flat top edge runs rightwards.
    // Edge values are integers, so a bias of 1 on the other edges turns >= into a strict > without
    // any rounding.
    const bool TopLeft = DY < 0 || (DY == 0 && DX > 0);
    E[I] = {P.XF, P.YF, DX, DY, TopLeft ? 0 : 1};
    MinY = std::min(MinY, P.YF), MaxY = std::max(MaxY, P.YF);
    MinX = std::min(MinX, P.XF), MaxX = std::max(MaxX, P.XF);
  }
  // Rows whose centre lies within the vertical extent.
  int64_t RowFirst = CeilDiv(MinY - SubOne / 2, SubOne), RowLast = FloorDiv(MaxY - SubOne / 2, SubOne);
  RowFirst = std::max<int64_t>(RowFirst, Clip.Y0);
  RowLast = std::min<int64_t>(RowLast, Clip.Y1 - 1);
  // Column limits are inclusive. A MinX of 300 gives column 1, whose centre 384 is the first at or
  // past it; column 0 has its centre at 128.
  const int64_t ColFirst = std::max<int64_t>(CeilDiv(MinX - SubOne / 2, SubOne), Clip.X0);
  const int64_t ColLast = std::min<int64_t>(FloorDiv(MaxX - SubOne / 2, SubOne), Clip.X1 - 1);
  for (int64_t Row = RowFirst; Row <= RowLast; ++Row) {
    const int64_t CY = Row * SubOne + SubOne / 2;
    int64_t Lo = ColFirst, Hi = ColLast;  // pixel columns
    for (const Edge& Ed : E) {
      // E(cx) = DX * (CY - AY) - DY * (cx - AX) >= Bias, as C0 + K * cx >= Bias.
      const int64_t K = -Ed.DY, C0 = Ed.DX * (CY - Ed.AY) + Ed.DY * Ed.AX;
      // A horizontal edge accepts or rejects the whole row. Later edges only raise Lo or lower Hi,
      // so a row emptied here stays empty.
      if (K == 0) {
        if (C0 < Ed.Bias) Lo = Hi + 1;
      } else if (K > 0) {  // cx >= (Bias - C0) / K
        // Rounds twice: first to the lowest grid position that passes the edge, then to the first
        // column whose centre is at or past that position.
        const int64_t CX = CeilDiv(Ed.Bias - C0, K);
        Lo = std::max(Lo, CeilDiv(CX - SubOne / 2, SubOne));
      } else {  // cx <= (C0 - Bias) / -K
        const int64_t CX = FloorDiv(C0 - Ed.Bias, -K);
        Hi = std::min(Hi, FloorDiv(CX - SubOne / 2, SubOne));
      }
    }
    if (Lo <= Hi) Sink.Span(T, int32_t(Row), int32_t(Lo), int32_t(Hi + 1));
  }
}

void DrawWindowTriangle(const WinVertex& A, const WinVertex& B, const WinVertex& C, bool Perspective,
                        const RasterState& S, SpanSink& Sink) {
  // Exact in integers, so slivers left by snapping or clipping are dropped here and Setup never
  // divides by zero.
  const int64_t Area = (B.XF - A.XF) * (C.YF - A.YF) - (C.XF - A.XF) * (B.YF - A.YF);
  if (Area == 0) return;
  // With y down, a positive area is clockwise on screen: the front face.
  if ((S.Cull == CullModeBack && Area < 0) || (S.Cull == CullModeFront && Area > 0)) return;
  TriangleSetup T;
  Setup(A, B, C, Perspective, T);
  // Edge functions are positive inside for a clockwise (positive area) order.
  const WinVertex* V[3] = {&A, &B, &C};
  // Only the scan order is swapped. The planes keep the caller's vertex order, as in
  // UnclippedTriangleSetup.
  if (Area < 0) std::swap(V[1], V[2]);
  Scan(V, T, S.Scissor, Sink);
}

// Limits how far a clipped vertex can lie outside the viewport, to keep the 64-bit edge products
// from overflowing. A side of 1920 gives floor(1048576 / 1920) = 546, a band about 2^20 pixels or
// 2^28 grid units wide, with products near 2^56. The result is at least 1, so the band never cuts
// into the viewport.
float GuardBand(const Viewport& V) {
  const double Side = std::max({std::fabs(V.Width), std::fabs(V.Height), 1.0});
  return float(std::max(1.0, std::floor(double(1 << 20) / Side)));
}

}  // namespace

void TriangleSetup::Interpolate(float CX, float CY, FragmentContext& F) const {
  if (!Perspective) {
    F.TexCoord.X = Plane(AttrU, CX, CY);
    F.TexCoord.Y = Plane(AttrV, CX, CY);
    F.Color = {Plane(AttrR, CX, CY), Plane(AttrG, CX, CY), Plane(AttrB, CX, CY), Plane(AttrA, CX, CY)};
    F.DuDx = DX[AttrU], F.DvDx = DX[AttrV], F.DuDy = DY[AttrU], F.DvDy = DY[AttrV];
    return;
  }
  // The planes hold u/w, v/w and so on; dividing by the interpolated 1/w recovers the attributes.
  const float Q = Plane(AttrInvW, CX, CY), W = 1.0f / Q;
  const float U = Plane(AttrU, CX, CY) * W, V = Plane(AttrV, CX, CY) * W;
  F.TexCoord.X = U;
  F.TexCoord.Y = V;
  F.Color = {Plane(AttrR, CX, CY) * W, Plane(AttrG, CX, CY) * W, Plane(AttrB, CX, CY) * W,
             Plane(AttrA, CX, CY) * W};
  // Quotient rule: for u = U / Q the slope is (U' - u * Q') / Q. With Q = 0.5, u = 0.5 and both
  // slopes 0.1, du/dx is (0.1 - 0.05) * 2 = 0.1.
  F.DuDx = (DX[AttrU] - U * DX[AttrInvW]) * W, F.DvDx = (DX[AttrV] - V * DX[AttrInvW]) * W;
  F.DuDy = (DY[AttrU] - U * DY[AttrInvW]) * W, F.DvDy = (DY[AttrV] - V * DY[AttrInvW]) * W;
}

PixelRect ViewportScissor(const Viewport& V, uint32_t W, uint32_t H) {
  auto Clamp = [](double D, uint32_t Max) {
    return int32_t(std::clamp(D, 0.0, double(Max)));
  };
  // Uses the same centre rule as the triangle scan. An origin of 10.5 and a width of 4 give
  // columns 10 to 13: centre 10.5 is in, centre 14.5 is out.
  return {Clamp(std::ceil(V.OriginX - 0.5), W), Clamp(std::ceil(V.OriginY - 0.5), H),
          Clamp(std::ceil(V.OriginX + V.Width - 0.5), W), Clamp(std::ceil(V.OriginY + V.Height - 0.5), H)};
}

void SnapToWindow(const Float4& P, const Viewport& V, int64_t& XF, int64_t& YF) {
  // x = ox + (ndc.x + 1) * w / 2, y = oy + (1 - ndc.y) * h / 2, to 1/256 pixel.
  const double InvW = 1.0 / double(P.W);
  XF = int64_t(std::nearbyint((V.OriginX + (double(P.X) * InvW + 1.0) * V.Width / 2.0) * SubOne));
  YF = int64_t(std::nearbyint((V.OriginY + (1.0 - double(P.Y) * InvW) * V.Height / 2.0) * SubOne));
}

void RasterizeTriangle(const VertexOut& A, const VertexOut& B, const VertexOut& C, const RasterState& S,
                       SpanSink& Sink) {
  const float G = GuardBand(S.View);
  // A convex polygon gains at most one vertex per plane, so three vertices and six planes need at
  // most 9 slots.
  ClipV Poly[9] = {ToClip(A), ToClip(B), ToClip(C)};
  int N = 3;
  const bool Perspective = A.Position.W != 1.0f || B.Position.W != 1.0f || C.Position.W != 1.0f;
  for (int Plane = 0; Plane < 6; ++Plane) {
    bool AllIn = true;
    for (int I = 0; I < N; ++I) AllIn = AllIn && PlaneDist(Poly[I], Plane, G) >= 0.0f;
    // Skipping an uncut plane leaves the vertices bit for bit as they came, which lets
    // UnclippedTriangleSetup produce the same planes.
    if (AllIn) continue;
    ClipV Out[9];
    int M = 0;
    for (int I = 0; I < N; ++I) {
      const ClipV& P = Poly[I];
      const ClipV& Q = Poly[(I + 1) % N];
      const float DP = PlaneDist(P, Plane, G), DQ = PlaneDist(Q, Plane, G);
      if (DP >= 0.0f) Out[M++] = P;
      // The edge crosses the plane where the distance reaches zero: distances 1 and -3 give 1 / 4.
      // The two lie on different sides, so the divisor is not zero.
      if ((DP >= 0.0f) != (DQ >= 0.0f) && M < 9) Out[M++] = Mix(P, Q, DP / (DP - DQ));
    }
    N = M;
    std::copy(Out, Out + M, Poly);
    if (N < 3) return;
  }
  for (int I = 0; I < N; ++I)
    if (!(Poly[I].P[3] > 0.0f)) return;  // behind the eye: nothing the planes left
  const WinVertex W0 = ToWindow(Poly[0], S.View, Perspective);
  // Fan around vertex 0: N vertices give N - 2 triangles in the polygon's own winding.
  for (int I = 1; I + 1 < N; ++I)
    DrawWindowTriangle(W0, ToWindow(Poly[I], S.View, Perspective), ToWindow(Poly[I + 1], S.View, Perspective),
                       Perspective, S, Sink);
}

bool UnclippedTriangleSetup(const VertexOut& A, const VertexOut& B, const VertexOut& C, const Viewport& V,
                            TriangleSetup& T) {
  const bool Perspective = A.Position.W != 1.0f || B.Position.W != 1.0f || C.Position.W != 1.0f;
  const WinVertex WA = ToWindow(ToClip(A), V, Perspective), WB = ToWindow(ToClip(B), V, Perspective),
                  WC = ToWindow(ToClip(C), V, Perspective);
  if ((WB.XF - WA.XF) * (WC.YF - WA.YF) - (WC.XF - WA.XF) * (WB.YF - WA.YF) == 0) return false;
  Setup(WA, WB, WC, Perspective, T);
  return true;
}

namespace {
void PixelAt(int64_t PX, int64_t PY, const float* Attr, const RasterState& S, SpanSink& Sink) {
  if (PX < S.Scissor.X0 || PX >= S.Scissor.X1 || PY < S.Scissor.Y0 || PY >= S.Scissor.Y1) return;
  TriangleSetup T;
  // The slopes keep their zero defaults and Perspective stays false, so Interpolate returns Attr
  // unchanged for this pixel.
  T.X0 = float(PX) + 0.5f, T.Y0 = float(PY) + 0.5f;
  for (int I = 0; I < AttrCount; ++I) T.Base[I] = Attr[I];
  Sink.Span(T, int32_t(PY), int32_t(PX), int32_t(PX + 1));
}
}  // namespace

void RasterizePoint(const VertexOut& A, const RasterState& S, SpanSink& Sink) {
  const ClipV C = ToClip(A);
  // Only w and depth are tested here; x and y are left to the scissor test in PixelAt.
  if (!(C.P[3] > 0.0f) || C.P[2] < 0.0f || C.P[2] > C.P[3]) return;
  const WinVertex W = ToWindow(C, S.View, false);
  PixelAt(FloorDiv(W.XF, SubOne), FloorDiv(W.YF, SubOne), W.Attr, S, Sink);
}

void RasterizeLine(const VertexOut& A, const VertexOut& B, const RasterState& S, SpanSink& Sink) {
  const ClipV CA = ToClip(A), CB = ToClip(B);
  if (!(CA.P[3] > 0.0f) || !(CB.P[3] > 0.0f)) return;
  const WinVertex WA = ToWindow(CA, S.View, false), WB = ToWindow(CB, S.View, false);
  const int64_t DX = WB.XF - WA.XF, DY = WB.YF - WA.YF;
  const bool XMajor = std::llabs(DX) >= std::llabs(DY);
  const int64_t Start = XMajor ? WA.XF : WA.YF, End = XMajor ? WB.XF : WB.YF, Len = End - Start;
  // Len is the larger of the two extents, so zero means both ends snapped to one position; it is
  // also the divisor of T below.
  if (Len == 0) return;
  const int64_t Step = Len > 0 ? 1 : -1;
  // Centres c with Start <= c < End (or the mirror when going backwards).
  int64_t First = Len > 0 ? CeilDiv(Start - SubOne / 2, SubOne) : FloorDiv(Start - SubOne / 2, SubOne);
  if (Len < 0 && First * SubOne + SubOne / 2 == Start) First -= 1;
  for (int64_t P = First;; P += Step) {
    const int64_t C = P * SubOne + SubOne / 2;
    if (Len > 0 ? C >= End : C <= End) break;
    const double T = double(C - Start) / double(Len);
    const double Minor = XMajor ? double(WA.YF) + T * double(DY) : double(WA.XF) + T * double(DX);
    const int64_t Q = FloorDiv(int64_t(std::floor(Minor)), SubOne);
    float Attr[AttrCount];
    // The attributes were not divided by w, so they change linearly along the line in window
    // space.
    for (int I = 0; I < AttrCount; ++I) Attr[I] = float(WA.Attr[I] + (WB.Attr[I] - WA.Attr[I]) * T);
    PixelAt(XMajor ? P : Q, XMajor ? Q : P, Attr, S, Sink);
  }
}

}  // namespace platform::gpu
