#include "imaging/kxRasterizer.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/Rounding.h"
#include "imaging/PixelVectors.h"

namespace {

constexpr int32_t FixedLimit = 2147483647;

int32_t ClampFixed(int64_t V) {
  return V > FixedLimit ? FixedLimit : (V < -FixedLimit ? -FixedLimit : int32_t(V));
}

// V rounded to the nearest integer, ties to even, as std::nearbyint does in
// the default rounding mode (which nothing changes): below 2^22 adding and
// taking away 1.5 * 2^23 leaves exactly that integer, without a library call.
inline int64_t RoundFloat(float V) {
  if (std::fabs(V) < 4194304.0f) {
    const float R = (V + 12582912.0f) - 12582912.0f;
    return int64_t(R);
  }
  return RoundHalfEven64(double(V));
}

int32_t ToFixed(float V) {
  if (V < -2147483648.0f) return -FixedLimit;
  if (V > 2147483648.0f) return FixedLimit;
  const float Scaled = V * 16.0f;
  return ClampFixed(RoundFloat(Scaled));
}

}  // namespace

TPoint FloatToFixed(TFloatPoint P) { return {ToFixed(P.X), ToFixed(P.Y)}; }

void MakeOutlineEdge(TOutlineItem& Edge, TPoint NewPt, TPoint PrevPt) {
  const int64_t DY = int64_t(NewPt.Y) - PrevPt.Y;
  const int64_t DX = int64_t(NewPt.X) - PrevPt.X;
  TPoint Top = DY < 0 ? NewPt : PrevPt;
  // (PrevPt.x - NewPt.x) / (PrevPt.y - NewPt.y) for an upward edge is the same quotient.
  const double Slope = DY == 0 ? 0.0 : double(DX) / double(DY);
  int64_t Height = DY < 0 ? -DY : DY;
  if (Height > FixedLimit) {
    const int64_t Cut = Height - FixedLimit;
    Top.X = ClampFixed(int64_t(Top.X) + RoundHalfEven64(double(Cut) * Slope));
    Top.Y = int32_t(int64_t(Top.Y) + Cut);
    Height = FixedLimit;
  }
  Edge.Top = Top;
  Edge.DY = int32_t(DY < 0 ? -Height : Height);
  Edge.Slope = float(Slope);
}

namespace {

inline int32_t EdgeX(const TOutlineItem& Edge, int32_t SubY) {
  const int64_t B = int64_t(SubY) - Edge.Top.Y;
  const int64_t Height = Edge.DY < 0 ? -int64_t(Edge.DY) : int64_t(Edge.DY);
  if (B < 0 || B >= Height) return NoEdgeX;
  const float Offset = (float(B) + 0.5f) * Edge.Slope;
  return ClampFixed(int64_t(Edge.Top.X) + RoundFloat(Offset));
}

// EdgeX on the 16 sub-scanlines from Y, which the edge crosses all.
void RowEdgeX(const TOutlineItem& Edge, int32_t Y, int32_t* X) {
  // A vertical edge: every offset is (B + 0.5) * 0, which rounds to 0.
  if (Edge.Slope == 0.0f) {
    std::fill(X, X + 16, Edge.Top.X);
    return;
  }
  const int64_t B0 = int64_t(Y) - Edge.Top.Y;
  // Offsets below 2^22 round by the float trick alone and, with a top not
  // near the limits, need no clamping: a plain loop of the same arithmetic.
  constexpr int32_t Margin = 4194304;
  if (B0 + 15 < 16777216 && std::fabs((float(B0 + 15) + 0.5f) * Edge.Slope) < float(Margin) &&
      Edge.Top.X > -FixedLimit + Margin && Edge.Top.X < FixedLimit - Margin) {
    // Four sub-scanlines a step, each lane the same single-precision
    // operations as EdgeX (B + K below 2^24 converts exactly).
    using namespace pixvec;
    const int32_t B = int32_t(B0);
    const i32x4 First = {B, B + 1, B + 2, B + 3};
    for (int32_t K = 0; K < 16; K += 4) {
      const f32x4 Offset = (__builtin_convertvector(First + K, f32x4) + 0.5f) * Edge.Slope;
      const i32x4 Rounded = __builtin_convertvector((Offset + 12582912.0f) - 12582912.0f, i32x4);
      Store(X + K, Edge.Top.X + Rounded);
    }
    return;
  }
  for (int32_t K = 0; K < 16; ++K) {
    const float Offset = (float(B0 + K) + 0.5f) * Edge.Slope;
    X[K] = ClampFixed(int64_t(Edge.Top.X) + RoundFloat(Offset));
  }
}

bool OrderedOnRow(const int32_t* Left, const int32_t* Right) {
  int32_t Disorder = 0;
  for (int32_t K = 0; K < 16; ++K) Disorder |= int32_t(Left[K] > Right[K]);
  return Disorder == 0;
}

}  // namespace

int32_t EdgeXAt(const TOutlineItem& Edge, int32_t SubY) { return EdgeX(Edge, SubY); }

// ---- TOutline ----

void TOutline::Create() {
  TRefObject::Create();
  Closed = true;
}

void TOutline::Reset() {
  Count = 0;
  Closed = true;
  FSorted = false;
}

void TOutline::MoveTo(TFloatPoint P) {
  if (!Closed) LineTo(StartPoint);
  Closed = false;
  StartPoint = P;
  LastPoint = FloatToFixed(P);
}

void TOutline::LineTo(TFloatPoint P) {
  SYS_ASSERT(!Closed, "TOutline.AddPoint Error: No Start Point or Closed Outline", "kxRasterizer", 0);
  const TPoint NewPt = FloatToFixed(P);
  if (size_t(Count) >= Edges.size()) Edges.resize(Edges.empty() ? 16 : Edges.size() * 2);
  TOutlineItem& Edge = Edges[size_t(Count)];
  MakeOutlineEdge(Edge, NewPt, LastPoint);
  if (Edge.DY != 0) {
    ++Count;
    FSorted = false;
  }
  LastPoint = NewPt;
}

void TOutline::Finish() {
  // Edges added without an open figure (after the assertion of LineTo) are
  // ordered too, so a scan never reads an index list that does not match them.
  if (Closed && FSorted) return;
  if (!Closed) LineTo(StartPoint);
  if (SortIndex.size() < size_t(Count)) SortIndex.resize(size_t(Count));
  for (int32_t I = 0; I < Count; ++I) SortIndex[size_t(I)] = I;
  // By top, then by number: a total order, so any sort gives the same list.
  const TOutlineItem* E = Edges.data();
  std::sort(SortIndex.begin(), SortIndex.begin() + Count, [E](int32_t A, int32_t B) {
    return E[A].Top.Y != E[B].Top.Y ? E[A].Top.Y < E[B].Top.Y : A < B;
  });
  FSorted = true;
  Closed = true;
}

// ---- TRasterizer ----

void TRasterizer::Create() {
  TRefObject::Create();
  ActiveSort.Init(TCompareItemsFunc::Bind<&TRasterizer::CompareActive>(this),
                  TExchangeItemsProc::Bind<&TRasterizer::ExchangeActive>(this));
}

int32_t TRasterizer::CompareActive(int32_t I, int32_t J) {
  const int32_t A = ActiveX[size_t(I)], B = ActiveX[size_t(J)];
  return A < B ? -1 : (A > B ? 1 : 0);
}

void TRasterizer::ExchangeActive(int32_t I, int32_t J) {
  std::swap(ActiveX[size_t(I)], ActiveX[size_t(J)]);
  std::swap(ActiveEdges[size_t(I)], ActiveEdges[size_t(J)]);
}

void TRasterizer::AddActive(int32_t Edge) {
  if (size_t(ActiveCount) >= ActiveEdges.size()) {
    const size_t N = ActiveEdges.empty() ? 16 : ActiveEdges.size() * 2;
    ActiveEdges.resize(N);
    ActiveX.resize(N);
  }
  ActiveEdges[size_t(ActiveCount)] = Edge;
  ActiveX[size_t(ActiveCount)] = 0;
  ++ActiveCount;
}

inline void TRasterizer::AddEdgePoint(TScan& S, int32_t X, int32_t Weight) {
  const int32_t C = X >> 4;
  TCellSums& Sums = FSums[size_t(C)];
  Sums.Area += (16 - (X & 15)) * Weight;
  Sums.Step += 16 * Weight;
  FTouched[size_t(C >> 6)] |= uint64_t(1) << (C & 63);
  S.MinX = std::min(S.MinX, C);
  S.MaxX = std::max(S.MaxX, C);
}

inline void TRasterizer::AddInterval(TScan& S, int32_t A, int32_t B) {
  AddEdgePoint(S, A, 1);
  AddEdgePoint(S, B, -1);
}

inline bool TRasterizer::AddCrossing(TScan& S, int32_t X, int32_t Dir) {
  const int32_t M = std::min(X, WidthSub);
  if (S.Winding == 0) S.SpanDir = Dir;
  if (M > S.CurX) {
    if (((S.Winding * S.SpanDir) & WindingMask) > 0) AddInterval(S, S.CurX, M);
    S.CurX = M;
  }
  S.Winding += Dir;
  return X < WidthSub;
}

void TRasterizer::AddRowEdge(TScan& S, const int32_t* X, int32_t Sign) {
  const int32_t C = X[0] >> 4;
  if ((X[15] >> 4) != C) {
    for (int32_t K = 0; K < 16; ++K) AddEdgePoint(S, X[K], Sign);
    return;
  }
  // The points run monotonically along the edge: with both ends in one cell,
  // all 16 are in it (a steep or vertical edge), which takes one update.
  int32_t Area = 0;
  for (int32_t K = 0; K < 16; ++K) Area += 16 - (X[K] & 15);
  TCellSums& Sums = FSums[size_t(C)];
  Sums.Area += Area * Sign;
  Sums.Step += 256 * Sign;
  FTouched[size_t(C >> 6)] |= uint64_t(1) << (C & 63);
  S.MinX = std::min(S.MinX, C);
  S.MaxX = std::max(S.MaxX, C);
}

bool TRasterizer::ScanWholeRow(TScan& S, const TOutlineItem* Edges, int32_t Y) {
  // Edges that ended above the row leave, as the sub-scanline scan drops them.
  int32_t Kept = 0;
  bool Through = true;
  for (int32_t I = 0; I < ActiveCount; ++I) {
    const TOutlineItem& E = Edges[ActiveEdges[size_t(I)]];
    const int64_t Bottom = int64_t(E.Top.Y) + (E.DY < 0 ? -int64_t(E.DY) : int64_t(E.DY));
    if (Bottom <= Y) continue;
    Through &= Bottom >= int64_t(Y) + 16;
    ActiveEdges[size_t(Kept++)] = ActiveEdges[size_t(I)];
  }
  ActiveCount = Kept;
  if (!Through || ActiveCount == 0) return false;
  if (FRowX.size() < size_t(ActiveCount) * 16) FRowX.resize(ActiveEdges.size() * 16);
  // Every x exactly as the sub-scanline scan computes it.
  int32_t* RowX = FRowX.data();
  for (int32_t I = 0; I < ActiveCount; ++I) {
    int32_t* X = RowX + size_t(I) * 16;
    RowEdgeX(Edges[ActiveEdges[size_t(I)]], Y, X);
    // The order must hold on every sub-scanline (ties in any order account
    // the same intervals).
    if (I > 0 && !OrderedOnRow(X - 16, X)) return false;
  }
  // The winding between two edges is the same on all 16 sub-scanlines, so
  // the inside intervals pair the same edges on each, and an edge opens
  // (+1), closes (-1) or neither the intervals at its sides on all of them.
  // The points are clamped to 0 .. WidthSub: an interval left of 0 or right
  // of the width becomes empty, F(A) - F(A).
  const auto AddClampedEdge = [&](int32_t I, int32_t Sign) {
    int32_t X[16];
    for (int32_t K = 0; K < 16; ++K) X[K] = std::clamp(RowX[size_t(I) * 16 + size_t(K)], 0, WidthSub);
    AddRowEdge(S, X, Sign);
  };
  int32_t Winding = 0, SpanDir = 0, Pending = 0;  // Pending: edge I - 1's sign from its left side
  for (int32_t I = 0; I < ActiveCount; ++I) {
    const int32_t Dir = EdgeDirection(Edges[ActiveEdges[size_t(I)]]);
    if (Winding == 0) SpanDir = Dir;
    const int32_t Inside = I > 0 && ((Winding * SpanDir) & WindingMask) > 0 ? 1 : 0;
    if (I > 0 && Pending + Inside != 0) AddClampedEdge(I - 1, Pending + Inside);
    Pending = -Inside;
    Winding += Dir;
  }
  if (Pending != 0) AddClampedEdge(ActiveCount - 1, Pending);
  for (int32_t I = 0; I < ActiveCount; ++I) ActiveX[size_t(I)] = RowX[size_t(I) * 16 + 15];
  return true;
}

void TRasterizer::FlushSpans(TScan& S, int32_t SubY) {
  TCellSums* Sums = FSums.data();
  int16_t* Cells = Coverage.data();
  const std::span<const int16_t> All(Coverage.data(), Coverage.size());
  const int32_t Row = SubY >> 4, Width = WidthSub >> 4;
  // The touched cells in order, with the running sum of the steps before
  // them (Inner): every cell between two touched ones has Inner as its
  // coverage. Runs end at a zero cell and at the width; each run's coverage
  // is written before its event reads it.
  int32_t Inner = 0, RunStart = -1, Next = S.MinX;
  const auto EndRun = [&](int32_t Last) {
    if (RunStart < 0) return;
    Outline->OnSpan(Outline, Row, RunStart, Last, All);
    RunStart = -1;
  };
  for (int32_t Word = S.MinX >> 6; Word <= S.MaxX >> 6; ++Word) {
    uint64_t Bits = FTouched[size_t(Word)];
    FTouched[size_t(Word)] = 0;
    while (Bits != 0) {
      const int32_t C = Word * 64 + std::countr_zero(Bits);
      Bits &= Bits - 1;
      if (C > Next) {
        if (Inner == 0) {
          EndRun(Next - 1);
        } else {
          if (RunStart < 0) RunStart = Next;
          pixvec::Fill(Cells + Next, size_t(C - Next), int16_t(Inner));
        }
      }
      const int32_t V = Sums[C].Area + Inner;
      Inner += Sums[C].Step;
      Sums[C] = TCellSums{0, 0};
      if (V == 0 || C >= Width) {
        EndRun(C - 1);
      } else {
        if (RunStart < 0) RunStart = C;
        Cells[C] = int16_t(V);
      }
      Next = C + 1;
    }
  }
  EndRun(Next - 1);
  S.MinX = INT32_MAX;
  S.MaxX = 0;
}

void TRasterizer::RasterizeOutline(TOutline* AOutline, int32_t Width, int32_t Height) {
  if (!AOutline || !AOutline->OnSpan.Assigned() || AOutline->Count == 0) return;
  AOutline->Finish();
  Outline = AOutline;
  WindingMask = Outline->EvenOdd ? 1 : -1;
  ActiveCount = 0;
  // Sub-pixel bounds stay within 32 bits.
  constexpr int32_t MaxSide = INT32_MAX / 16;
  Width = std::clamp(Width, 0, MaxSide);
  Height = std::clamp(Height, 0, MaxSide);
  WidthSub = Width * 16;
  const int32_t YEnd = Height * 16;
  // One cell more than the width for the points at WidthSub.
  const size_t Cells = size_t(Width) + 1;
  if (FSums.size() < Cells) {
    size_t N = FSums.empty() ? Cells : FSums.size();
    while (N < Cells) N *= 2;
    Coverage.assign(N, 0);
    FSums.assign(N, TCellSums{0, 0});
    FTouched.assign((N + 63) / 64, 0);
  }
  const TOutlineItem* Edges = Outline->Edges.data();
  const int32_t* Order = Outline->SortIndex.data();
  const int32_t Count = Outline->Count;
  int32_t Next = 0;
  int32_t Y = std::max(Edges[Order[0]].Top.Y, 0);
  TScan S{0, 0, 0, INT32_MAX, 0};
  while (Y < YEnd) {
    while (Next < Count && Edges[Order[Next]].Top.Y <= Y) AddActive(Order[Next++]);
    // A whole row that no edge starts in may be scanned at once.
    if ((Y & 15) == 0 && Y + 16 <= YEnd && (Next >= Count || Edges[Order[Next]].Top.Y >= Y + 16) &&
        ScanWholeRow(S, Edges, Y)) {
      Y += 16;
      if (S.MinX <= S.MaxX) FlushSpans(S, Y - 1);
      continue;
    }
    // New x for every active edge; the ones past their lower end leave.
    int32_t Kept = 0, Inversions = 0, Largest = INT32_MIN;
    for (int32_t I = 0; I < ActiveCount; ++I) {
      const int32_t E = ActiveEdges[size_t(I)];
      const int32_t X = EdgeX(Edges[E], Y);
      if (X == NoEdgeX) continue;
      if (X < Largest)
        ++Inversions;
      else
        Largest = X;
      ActiveEdges[size_t(Kept)] = E;
      ActiveX[size_t(Kept)] = X;
      ++Kept;
    }
    ActiveCount = Kept;
    if (ActiveCount > 0) {
      if (Inversions >= 5)
        IntroSortItems(ActiveSort, 0, ActiveCount - 1);
      else if (Inversions > 0)
        ShakerSortItems(ActiveSort, 0, ActiveCount - 1);
      S.CurX = 0;
      S.Winding = 0;
      for (int32_t I = 0; I < ActiveCount; ++I)
        if (!AddCrossing(S, ActiveX[size_t(I)], EdgeDirection(Edges[ActiveEdges[size_t(I)]]))) break;
    } else if (Next >= Count) {
      if (S.MinX <= S.MaxX) FlushSpans(S, Y);
      break;
    } else {
      // Nothing to scan until the next edge starts: go there directly, handing
      // out the current row first when the jump leaves it.
      const int32_t Target = std::min(Edges[Order[Next]].Top.Y, YEnd);
      if ((Target >> 4) != (Y >> 4) && S.MinX <= S.MaxX) FlushSpans(S, Y);
      Y = Target;
      continue;
    }
    ++Y;
    if ((Y & 15) == 0 && S.MinX <= S.MaxX) FlushSpans(S, Y - 1);
  }
  CurX = S.CurX;
  Winding = S.Winding;
  MinX = S.MinX;
  MaxX = S.MaxX;
}
