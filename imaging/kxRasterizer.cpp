// The scan-line rasteriser.
//
// Method
// ------
// Coordinates are 28.4 fixed point: a pixel is 16 x 16 sub-samples, a pixel
// row 16 sub-scanlines. An edge crosses sub-scanline y at
//   x = Top.X + round((y - Top.Y + 0.5) * Slope)
// (single precision, ties to even; EdgeX) for Top.Y <= y < Top.Y + |DY|.
// On a sub-scanline the crossings are taken from left to right, summing the
// edges' directions into a winding; the sub-samples from one crossing up to
// the next are inside when the winding satisfies the fill rule (odd for
// even-odd, any but 0 for nonzero). A pixel's coverage is its count of
// inside sub-samples, 0 .. 256.
//
// Cells. An inside interval [A, B) of a sub-scanline is accounted as
// F(A) - F(B), where F(X) stands for the sub-samples from X to the end of
// the row: 16 - X mod 16 in cell X div 16 and 16 in every cell after it. F
// is kept per cell as an area (for the cell itself) and a step (for every
// later cell), so an interval costs two cell updates however long it is. At
// the end of a pixel row FlushSpans visits the touched cells in order with
// the running sum of the steps before them: a cell's coverage is its area
// plus that sum, and the untouched cells between two touched ones all have
// that sum. Runs of non-zero cells go to OnSpan.
//
// The reference, the sub-scanline scan (ScanSubScanline), takes one
// sub-scanline after another: the active edges' x, sorted (the order of the
// sub-scanline before is almost right, so insertion while keys move little,
// else a full sort; edges that joined since are sorted apart and merged in),
// then the crossings in order, each closing the interval left of it by the
// winding there (AddCrossing).
//
// The default scan (ScanRows) goes row by row. Each row's edges are gathered
// once with their 16 x values, then the row is scanned in one of two ways:
//
// - The row at once (ScanRowEdges), tried first. Since each
//   interval is F(A) - F(B), the row's sums only need, for every edge and
//   sub-scanline, whether the fill rule's inside starts at the edge's x
//   (+F(x), the edge opens), ends there (-F(x), it closes) or neither. The
//   edges are taken one after another in the order of their x on the first
//   sub-scanline they cross, their 16 x values as lanes of four vectors.
//   This gives the sub-scanline scan's sums exactly when, on every
//   sub-scanline, that order is the x order of the edges crossing it (ties
//   in either order account the same intervals) and the winding is back to
//   0 after the last one (else the scan would leave the tail unaccounted).
//   Both are checked while the row is scanned; its sums wait in FPending
//   and are dropped, and the row goes to the crossings, when either fails.
//   The steps:
//   1. GatherRowEdges: the active edges and those starting in the row, less
//      those ended above it; each edge's 16 x by EdgeX's arithmetic
//      (RowEdgeX, whose vector lanes perform the same single-precision
//      operations) and its sub-scanlines K0 .. K1 - 1; sorted as keys the
//      same way.
//   2. The shared-winding path: while every edge so far crossed all 16
//      sub-scanlines, the lanes share one winding (Wound), and SeenMax bounds
//      every x met so far. An edge crossing all 16 whose least x is at least
//      SeenMax keeps the order on every lane and opens or closes on all of
//      them or on none, so scalar tests decide it; a vertical stretch (16
//      equal points) is one cell's sum.
//   3. The lane path, for every other edge: per lane, the mask of the
//      sub-scanlines it crosses, the order test against the lane's last x,
//      the winding before and after, the lanes it opens and closes.
//   4. SpreadEdgeSums: the edge's points (clamped to 0 .. WidthSub; an
//      interval beyond either end then becomes F(A) - F(A)) to cells. The
//      points run monotonically along the edge, so with both ends in one
//      cell all are in it, with the ends in neighbouring cells one lane mask
//      splits them, and otherwise runs of equal cells are summed.
//
// - The crossings (ScanRowCrossings), for rows that do not qualify: per
//   sub-scanline the gathered x of the edges crossing it, sorted as in the
//   reference, then the crossings in order. Where the reference closes an
//   interval at every crossing inside, here only the crossings that open
//   the fill rule's inside (+F at their point) and those that close it (-F)
//   add to the cells: the intervals between them telescope to the same
//   sums. An inside still open after the last crossing (a chain that does
//   not wind back to 0) closes at that crossing, where the reference's last
//   interval ended.
//
// Invariants
// ----------
// - An edge covers the sub-scanlines Top.Y <= y < Top.Y + |DY| (the lower end
//   is excluded, so edges meeting at a vertex count once); horizontal edges
//   are never stored.
// - Width and height are at most MaxBitmapSide, so WidthSub = 16 * Width and
//   every sub-scanline fit easily in 32 bits; points reach the cells clamped
//   to 0 .. WidthSub, so cells 0 .. Width (one past the width takes the
//   points at WidthSub).
// - Between pixel rows every cell's area and step are zero and no cell is
//   marked touched: FlushSpans clears what it visits, and a row scanned at
//   once adds to the cells only after it has qualified.
// - A pixel gains at most 16 per sub-scanline and so at most 256 per row. The
//   area and step sums of a cell may wrap (opening and closing terms pile up
//   before they cancel), but the coverage and the running step sum they give
//   are small and come out exact.
// - Pending: an edge of a row scanned at once writes at most K1 - K0 <= 16
//   pending sums (one per run of equal cells among its points), so a row of
//   N edges writes at most 16 N; FPending holds at least 16 N entries when
//   the row's scan begins. Debug builds assert the bound edge by edge.
// - After a row scanned at once, ActiveEdges holds the row's edges that go
//   on below it, in the row's order, and Next is past the edges that start
//   in it, as after the row's 16 sub-scanline scans.

#include "imaging/kxRasterizer.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

#include "core/Rounding.h"
#include "imaging/PixelVectors.h"
#include "imaging/kxBitmap.h"

namespace {

constexpr int32_t FixedLimit = 2147483647;

[[gnu::always_inline]] inline int32_t ClampFixed(int64_t V) {
  return V > FixedLimit ? FixedLimit : (V < -FixedLimit ? -FixedLimit : int32_t(V));
}

// V rounded to the nearest integer, ties to even, as std::nearbyint does in
// the default rounding mode (which nothing changes): below 2^22 adding and
// taking away 1.5 * 2^23 leaves exactly that integer, without a library call.
[[gnu::always_inline]] inline int64_t RoundFloat(float V) {
  if (std::fabs(V) < 4194304.0f) {
    const float R = (V + 12582912.0f) - 12582912.0f;
    return int64_t(R);
  }
  return RoundHalfEven64(double(V));
}

[[gnu::always_inline]] inline int32_t ToFixed(float V) {
  // Below 2^18 pixels (every point of a canvas) V * 16 is exact and below
  // 2^22, so the float trick alone rounds it and no limit applies.
  if (std::fabs(V) < 262144.0f) return int32_t((V * 16.0f + 12582912.0f) - 12582912.0f);
  if (V < -2147483648.0f) return -FixedLimit;
  if (V > 2147483648.0f) return FixedLimit;
  const float Scaled = V * 16.0f;
  return ClampFixed(RoundFloat(Scaled));
}

[[gnu::always_inline]] inline TPoint ToFixedPoint(TFloatPoint P) { return {ToFixed(P.X), ToFixed(P.Y)}; }

}  // namespace

TPoint FloatToFixed(TFloatPoint P) { return ToFixedPoint(P); }

void MakeOutlineEdge(TOutlineItem& Edge, TPoint NewPt, TPoint PrevPt) {
  const int64_t DY = int64_t(NewPt.Y) - PrevPt.Y;
  const int64_t DX = int64_t(NewPt.X) - PrevPt.X;
  // Outlines go up and down at random, so the upper end is picked by a mask
  // and the quotient taken always (by 1 for a horizontal edge) rather than
  // behind branches.
  const int32_t Up = -int32_t(DY < 0);
  TPoint Top{(NewPt.X & Up) | (PrevPt.X & ~Up), (NewPt.Y & Up) | (PrevPt.Y & ~Up)};
  // (PrevPt.x - NewPt.x) / (PrevPt.y - NewPt.y) for an upward edge is the same quotient.
  const double Quotient = double(DX) / double(DY == 0 ? 1 : DY);
  const double Slope = DY == 0 ? 0.0 : Quotient;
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

// EdgeX's arithmetic on the 16 sub-scanlines from Y (Y - Top.Y > -16); the
// values on the sub-scanlines the edge does not cross are meaningless.
void RowEdgeX(const TOutlineItem& Edge, int32_t Y, int32_t* X) {
  const int64_t B0 = int64_t(Y) - Edge.Top.Y;
  // Offsets below 2^22 round by the float trick alone and, with a top not
  // near the limits, need no clamping: a plain loop of the same arithmetic.
  // The offsets grow with B either way, so the first and last bound them all.
  constexpr int32_t Margin = 4194304;
  if (B0 > -16 && B0 + 15 < 16777216 && std::fabs((float(B0) + 0.5f) * Edge.Slope) < float(Margin) &&
      std::fabs((float(B0 + 15) + 0.5f) * Edge.Slope) < float(Margin) && Edge.Top.X > -FixedLimit + Margin &&
      Edge.Top.X < FixedLimit - Margin) {
    // Four sub-scanlines a step, each lane the same single-precision
    // operations as EdgeX (B + K below 2^24 converts exactly). The checks
    // above hold for all 16, so all four steps are taken, without a loop to
    // mispredict on the edge's K0 and K1.
    using namespace pixvec;
    const int32_t B = int32_t(B0);
    const i32x4 First = {B, B + 1, B + 2, B + 3};
    const f32x4 Slope = f32x4{} + Edge.Slope;
    for (int32_t K = 0; K < 16; K += 4) {
      const f32x4 Offset = (__builtin_convertvector(First + K, f32x4) + 0.5f) * Slope;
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

// The lanes of sub-scanlines K0 .. K1 - 1 among the four from 4 * Q (-1 where
// true), read from a table: from Below + 16 - K on, lane k is -1 when k < K.
inline pixvec::i32x4 CrossedLanes(int32_t Q, int32_t K0, int32_t K1) {
  static constexpr int32_t Below[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                        0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
  const pixvec::i32x4 BelowK1 = pixvec::Load<pixvec::i32x4>(Below + 16 - K1 + 4 * Q);
  const pixvec::i32x4 BelowK0 = pixvec::Load<pixvec::i32x4>(Below + 16 - K0 + 4 * Q);
  return BelowK1 & ~BelowK0;
}

// Each lane limited to 0 .. Max.
inline pixvec::i32x4 ClampLanes(pixvec::i32x4 V, int32_t Max) {
  V &= ~(V < 0);
  const pixvec::i32x4 Over = V > Max;
  return (V & ~Over) | (Max & Over);
}

inline int32_t SumLanes(pixvec::i32x4 V) { return V[0] + V[1] + V[2] + V[3]; }
inline bool AnyLane(pixvec::i32x4 V) {
  const pixvec::u64x2 Halves = pixvec::u64x2(V);
  return (Halves[0] | Halves[1]) != 0;
}

// Sorts Keys[0 .. N) ascending. The order is usually almost right, so keys
// move by insertion while the moves stay within a budget of a few per key;
// past it a full sort takes over.
[[gnu::always_inline]] inline void SortAlmostSorted(uint64_t* Keys, int32_t N) {
  int64_t Budget = 32 * int64_t(N) + 64;
  for (int32_t I = 1; I < N; ++I) {
    const uint64_t Key = Keys[I];
    if (Keys[I - 1] <= Key) continue;
    int32_t J = I;
    for (; J > 0 && Keys[J - 1] > Key; --J) Keys[J] = Keys[J - 1];
    Keys[J] = Key;
    Budget -= I - J;
    if (Budget < 0) {
      std::sort(Keys, Keys + N);
      return;
    }
  }
}

// Sorts the N keys from Keys (in any order), with room for N more at Tmp.
// Many keys whose x (the high half) spans less than 2^16, as in one row of a
// target, go by two stable counting passes over that x (no comparisons to
// mispredict), then by insertion for keys of equal x whose low halves came
// out of order (none when they came in order); others by std::sort.
[[gnu::noinline]] void SortNewKeys(uint64_t* Keys, int32_t N, uint64_t* Tmp) {
  if (N < 48) {
    std::sort(Keys, Keys + N);
    return;
  }
  uint32_t Lo = UINT32_MAX, Hi = 0;
  for (int32_t I = 0; I < N; ++I) {
    const uint32_t X = uint32_t(Keys[I] >> 32);
    Lo = std::min(Lo, X);
    Hi = std::max(Hi, X);
  }
  if (Hi - Lo >= 65536) {
    std::sort(Keys, Keys + N);
    return;
  }
  uint32_t Low[256] = {}, High[256] = {};
  for (int32_t I = 0; I < N; ++I) {
    const uint32_t D = uint32_t(Keys[I] >> 32) - Lo;
    ++Low[D & 255];
    ++High[D >> 8];
  }
  uint32_t SumLow = 0, SumHigh = 0;
  for (int32_t B = 0; B < 256; ++B) {
    const uint32_t L = Low[B], H = High[B];
    Low[B] = SumLow;
    High[B] = SumHigh;
    SumLow += L;
    SumHigh += H;
  }
  for (int32_t I = 0; I < N; ++I) Tmp[Low[(uint32_t(Keys[I] >> 32) - Lo) & 255]++] = Keys[I];
  for (int32_t I = 0; I < N; ++I) Keys[High[(uint32_t(Tmp[I] >> 32) - Lo) >> 8]++] = Tmp[I];
  SortAlmostSorted(Keys, N);
}

// Sorts the old keys Keys[0 .. Old) (almost in order) and the new ones
// Keys[Old .. N) (in any order) and merges them; the result is at Keys or,
// when a merge was needed, at Keys + N (room for 2 N keys).
const uint64_t* SortOldAndNew(uint64_t* Keys, int32_t Old, int32_t N) {
  SortAlmostSorted(Keys, Old);
  if (Old == N) return Keys;
  SortNewKeys(Keys + Old, N - Old, Keys + N);
  if (Old == 0 || Keys[Old - 1] <= Keys[Old]) return Keys;
  // The merge picks each key by a comparison the compiler turns into
  // selects: which run gives the next key follows the data, so a branch on
  // it would often be mispredicted. The keys differ (each holds its own
  // number), so no tie needs an order.
  const uint64_t *A = Keys, *AEnd = Keys + Old, *B = Keys + Old, *BEnd = Keys + N;
  uint64_t* Out = Keys + N;
  while (A < AEnd && B < BEnd) {
    const uint64_t KA = *A, KB = *B;
    const bool TakeB = KB < KA;
    *Out++ = TakeB ? KB : KA;
    B += TakeB;
    A += !TakeB;
  }
  Out = std::copy(A, AEnd, Out);
  std::copy(B, BEnd, Out);
  return Keys + N;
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
  const TPoint NewPt = ToFixedPoint(P);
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
  if (Count >= 256 && SortByTopRange()) {
    FSorted = true;
    Closed = true;
    return;
  }
  if (FSortKeys.size() < size_t(Count)) FSortKeys.resize(size_t(Count));
  // By top, then by number: a total order, so any sort gives the same list.
  // Each key holds both (the top's sign bit flipped so signed order becomes
  // unsigned order), which spares the sort a look into the edges.
  for (int32_t I = 0; I < Count; ++I)
    FSortKeys[size_t(I)] = uint64_t(uint32_t(Edges[size_t(I)].Top.Y) ^ 0x80000000u) << 32 | uint32_t(I);
  // The keys come in number order, so a stable sort by the top alone gives
  // the same list: many edges take a radix sort on the top's 32 bits in
  // three digits (a digit shared by every key needs no pass), few a plain sort.
  if (Count < 256) {
    std::sort(FSortKeys.begin(), FSortKeys.begin() + Count);
  } else {
    if (FSortTmp.size() < size_t(Count)) FSortTmp.resize(FSortKeys.size());
    uint64_t* From = FSortKeys.data();
    uint64_t* To = FSortTmp.data();
    for (const int32_t Shift : {32, 43, 54}) {
      uint32_t Counts[2048] = {};
      for (int32_t I = 0; I < Count; ++I) ++Counts[(From[I] >> Shift) & 2047];
      if (Counts[(From[0] >> Shift) & 2047] == uint32_t(Count)) continue;
      uint32_t Sum = 0;
      for (uint32_t& C : Counts) {
        const uint32_t Here = C;
        C = Sum;
        Sum += Here;
      }
      for (int32_t I = 0; I < Count; ++I) To[Counts[(From[I] >> Shift) & 2047]++] = From[I];
      std::swap(From, To);
    }
    if (From != FSortKeys.data()) std::copy(From, From + Count, FSortKeys.data());
  }
  for (int32_t I = 0; I < Count; ++I) SortIndex[size_t(I)] = int32_t(uint32_t(FSortKeys[size_t(I)]));
  FSorted = true;
  Closed = true;
}

bool TOutline::SortByTopRange() {
  // The edges come in number order, so counting them by top and placing
  // each after the ones counted before it keeps equal tops by number: the
  // same list as the keyed sort, in one counting and one placing pass. Only
  // when the tops span few sub-scanlines (as a page of text does), so the
  // counters stay few beside the edges.
  const TOutlineItem* E = Edges.data();
  int32_t Lo = E[0].Top.Y, Hi = Lo;
  for (int32_t I = 1; I < Count; ++I) {
    Lo = std::min(Lo, E[I].Top.Y);
    Hi = std::max(Hi, E[I].Top.Y);
  }
  const uint32_t Range = uint32_t(int64_t(Hi) - Lo) + 1;
  if (int64_t(Hi) - Lo >= 4 * int64_t(Count) || Range > 65536) return false;
  if (FTopCounts.size() < Range) FTopCounts.resize(Range);
  uint32_t* Counts = FTopCounts.data();
  std::fill(Counts, Counts + Range, 0u);
  for (int32_t I = 0; I < Count; ++I) ++Counts[uint32_t(E[I].Top.Y - Lo)];
  uint32_t Sum = 0;
  for (uint32_t T = 0; T < Range; ++T) {
    const uint32_t Here = Counts[T];
    Counts[T] = Sum;
    Sum += Here;
  }
  int32_t* Index = SortIndex.data();
  for (int32_t I = 0; I < Count; ++I) Index[Counts[uint32_t(E[I].Top.Y - Lo)]++] = I;
  return true;
}

// ---- TRasterizer ----

void TRasterizer::Create() { TRefObject::Create(); }

void TRasterizer::AddActive(int32_t Edge) {
  if (size_t(ActiveCount) >= ActiveEdges.size()) ActiveEdges.resize(ActiveEdges.empty() ? 16 : ActiveEdges.size() * 2);
  ActiveEdges[size_t(ActiveCount)] = Edge;
  ++ActiveCount;
}

inline void TRasterizer::AddCellSums(TScan& S, int32_t C, int32_t Area, int32_t Step) {
  TCellSums& Sums = FSums[size_t(C)];
  Sums.Area += uint32_t(Area);
  Sums.Step += uint32_t(Step);
  FTouched[size_t(C >> 6)] |= uint64_t(1) << (C & 63);
  S.MinX = std::min(S.MinX, C);
  S.MaxX = std::max(S.MaxX, C);
}

inline void TRasterizer::AddInterval(TScan& S, int32_t A, int32_t B) {
  // A < B, so A's cell is the least touched here and B's the greatest.
  const int32_t CA = A >> 4, CB = B >> 4;
  TCellSums* Sums = FSums.data();
  uint64_t* Touched = FTouched.data();
  Sums[CA].Area += uint32_t(16 - (A & 15));
  Sums[CA].Step += 16u;
  Sums[CB].Area -= uint32_t(16 - (B & 15));
  Sums[CB].Step -= 16u;
  Touched[CA >> 6] |= uint64_t(1) << (CA & 63);
  Touched[CB >> 6] |= uint64_t(1) << (CB & 63);
  S.MinX = std::min(S.MinX, CA);
  S.MaxX = std::max(S.MaxX, CB);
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

// ---- the sub-scanline scan ----

bool TRasterizer::ScanSubScanline(TScan& S, const TOutlineItem* Edges, int32_t SubY) {
  // New x for every active edge; the ones past their lower end leave. Each
  // crossing is one key, which the sorts compare directly: x (sign bit
  // flipped, so signed order becomes unsigned order) above the edge number
  // times 2 plus 1 for an upward edge, so the crossings need not look into
  // the edges again (the order of equal x does not change the intervals).
  if (FActiveKeys.size() < 2 * ActiveEdges.size()) FActiveKeys.resize(2 * ActiveEdges.size());
  uint64_t* Keys = FActiveKeys.data();
  int32_t Kept = 0, Old = 0;
  for (int32_t I = 0; I < ActiveCount; ++I) {
    const int32_t E = ActiveEdges[size_t(I)];
    const TOutlineItem& Edge = Edges[E];
    const int32_t X = EdgeX(Edge, SubY);
    if (X == NoEdgeX) continue;
    Keys[Kept++] = uint64_t(uint32_t(X) ^ 0x80000000u) << 32 | uint32_t(E) << 1 | uint32_t(Edge.DY < 0);
    if (I < FOldActive) Old = Kept;
  }
  ActiveCount = Kept;
  FOldActive = Kept;
  if (ActiveCount == 0) return false;
  // The edges active on the sub-scanline before come almost in order; the
  // ones that joined since are sorted apart and merged in.
  const uint64_t* Sorted = SortOldAndNew(Keys, Old, Kept);
  // The crossings in order, with the scan's values in a local copy the
  // compiler can keep in registers (the cell sums cannot alias it).
  TScan L = S;
  L.CurX = 0;
  L.Winding = 0;
  bool Open = true;
  for (int32_t I = 0; I < Kept; ++I) {
    const uint64_t Key = Sorted[I];
    const int32_t X = int32_t(uint32_t(Key >> 32) ^ 0x80000000u);
    ActiveEdges[size_t(I)] = int32_t(uint32_t(Key) >> 1);
    if (Open) Open = AddCrossing(L, X, (Key & 1) != 0 ? -1 : 1);
  }
  S = L;
  return true;
}

// ---- the row at once ----

// The order and winding met so far in the row. While Uniform (every edge so
// far crossed all 16 sub-scanlines) the lanes share the winding Wound,
// SeenMax bounds every x met and LastX is the latest edge's 16 x (nil before
// the first); the lane vectors Last (each lane's latest x) and Wind are set
// from these when the first edge needs them lane by lane. Bad marks the
// lanes whose order broke.
struct TRasterizer::TRowState {
  pixvec::i32x4 Last[4], Wind[4], Bad;
  bool Uniform;
  int32_t Wound, SeenMax;
  const int32_t* LastX;
  // The lanes' latest x when the lanes share one winding again (LastX then
  // points here).
  alignas(16) int32_t Resumed[16];
};

// Back to the shared winding when every lane has the same one again (as
// between figures, where all wind back to 0): the lanes' latest x then
// stand for LastX and their greatest for SeenMax, which bounds each lane's
// latest x, all the order test needs.
inline void TRasterizer::ResumeSharedWinding(TRowState& St) {
  using pixvec::i32x4;
  const i32x4 W = St.Wind[0];
  const i32x4 Same = (St.Wind[1] == W) & (St.Wind[2] == W) & (St.Wind[3] == W) & (W == (i32x4{} + W[0]));
  if ((pixvec::u64x2(~Same)[0] | pixvec::u64x2(~Same)[1]) != 0) return;
  i32x4 Max = St.Last[0];
  for (int32_t Q = 0; Q < 4; ++Q) {
    Max = Max > St.Last[Q] ? Max : St.Last[Q];
    pixvec::Store(St.Resumed + 4 * Q, St.Last[Q]);
  }
  St.SeenMax = std::max(std::max(Max[0], Max[1]), std::max(Max[2], Max[3]));
  St.Wound = W[0];
  St.LastX = St.Resumed;
  St.Uniform = true;
}

// One edge on the row, per sub-scanline: its point clamped to 0 .. WidthSub
// (P) and +1 where it opens the inside, -1 where it closes it, 0 elsewhere
// (Sign); the same as lanes, with the area and step each point adds, and
// their sums over all lanes (Area, Step). Only the groups of four holding
// the edge's sub-scanlines are set.
struct TRasterizer::TEdgeLanes {
  int32_t P[16], Sign[16];
  pixvec::i32x4 PLanes[4], AreaLanes[4], StepLanes[4];
  pixvec::i32x4 Area, Step;
};

// Edges meeting at a point (a peak, a valley, a corner) come with equal keys
// and part afterwards; the row's order holds only with the one heading left
// first. Equal keys go by the x on the last sub-scanline both cross, then on
// the first (any order is checked by the row's scan). Rare, so kept out of
// the gathering loop.
[[gnu::noinline]] void TRasterizer::OrderEqualKeys(TRowEdge* Row, int32_t J) {
  const int32_t* RowX = FRowX.data();
  const auto Less = [RowX](const TRowEdge& A, const TRowEdge& B) {
    const int32_t F = std::max(A.K0, B.K0), L = std::min(A.K1, B.K1) - 1;
    if (F > L) return false;
    const int32_t *XA = RowX + size_t(A.Slot) * 16, *XB = RowX + size_t(B.Slot) * 16;
    return XA[L] < XB[L] || (XA[L] == XB[L] && XA[F] < XB[F]);
  };
  const TRowEdge R = Row[J];
  int32_t I = J;
  for (; I > 0 && Row[I - 1].Key == R.Key && Less(R, Row[I - 1]); --I) Row[I] = Row[I - 1];
  Row[I] = R;
}

inline int32_t TRasterizer::GatherRowEdges(const TOutlineItem* Edges, const int32_t* Order, int32_t Count,
                                           int32_t Next, int32_t Y, int32_t& NewEnd) {
  // The active edges and those whose top lies in the row, but not those
  // already ended above it (active ones the sub-scanline scan would drop, or
  // new ones left of a first row below them).
  NewEnd = Next;
  while (NewEnd < Count && Edges[Order[NewEnd]].Top.Y < Y + 16) ++NewEnd;
  const int32_t Most = ActiveCount + (NewEnd - Next);
  if (FRow.size() < size_t(Most)) {
    FRow.resize(size_t(Most) * 2);
    FRowTmp.resize(FRow.size());
    FRowKeys.resize(FRow.size() * 2);
    FRowX.resize(FRow.size() * 16);
  }
  // Every x exactly as the sub-scanline scan computes it; the edges by their
  // x on the first sub-scanline they cross, ties in the order gathered. The
  // edges go to FRowTmp as gathered with a key each (that x, sign bit
  // flipped so signed order becomes unsigned order, above the gathered
  // number): the active ones come almost in order from the row before, the
  // new ones are sorted apart and merged in.
  int32_t* RowX = FRowX.data();
  TRowEdge* Tmp = FRowTmp.data();
  uint64_t* Keys = FRowKeys.data();
  int32_t N = 0, ActiveN = 0;
  for (int32_t I = 0; I < Most; ++I) {
    const int32_t E = I < ActiveCount ? ActiveEdges[size_t(I)] : Order[Next + I - ActiveCount];
    const TOutlineItem& Edge = Edges[E];
    const int64_t Top = Edge.Top.Y, Bottom = Top + (Edge.DY < 0 ? -int64_t(Edge.DY) : int64_t(Edge.DY));
    if (Bottom <= Y) continue;
    const int32_t K0 = int32_t(std::max<int64_t>(Top - Y, 0)), K1 = int32_t(std::min<int64_t>(Bottom - Y, 16));
    RowEdgeX(Edge, Y, RowX + size_t(N) * 16);
    const int32_t Key = RowX[size_t(N) * 16 + size_t(K0)];
    Tmp[N] = TRowEdge{E, EdgeDirection(Edge), K0, K1, N, Key, Bottom > Y + 16};
    Keys[N] = uint64_t(uint32_t(Key) ^ 0x80000000u) << 32 | uint32_t(N);
    ++N;
    if (I < ActiveCount) ActiveN = N;
  }
  const uint64_t* Sorted = SortOldAndNew(Keys, ActiveN, N);
  TRowEdge* Row = FRow.data();
  for (int32_t J = 0; J < N; ++J) Row[J] = Tmp[uint32_t(Sorted[J])];
  for (int32_t J = 1; J < N; ++J)
    if (Row[J].Key == Row[J - 1].Key) OrderEqualKeys(Row, J);
  return N;
}

inline int32_t TRasterizer::SharedWindingStep(TRowState& St, const TRowEdge& R, const int32_t* X, int32_t Hi) {
  St.SeenMax = Hi;
  St.LastX = X;
  const bool Before = (St.Wound & WindingMask) != 0;
  St.Wound += R.Dir;
  const bool After = (St.Wound & WindingMask) != 0;
  return Before == After ? 0 : (After ? 1 : -1);
}

inline void TRasterizer::SharedWindingLanes(const int32_t* X, int32_t EdgeSign, TEdgeLanes& E) {
  using pixvec::i32x4;
  E.Area = E.Step = i32x4{};
  for (int32_t Q = 0; Q < 4; ++Q) {
    const i32x4 PQ = ClampLanes(pixvec::Load<i32x4>(X + 4 * Q), WidthSub);
    E.PLanes[Q] = PQ;
    E.AreaLanes[Q] = (16 - (PQ & 15)) * EdgeSign;
    E.StepLanes[Q] = i32x4{} + EdgeSign;
    E.Area += E.AreaLanes[Q];
    E.Step += E.StepLanes[Q];
    pixvec::Store(E.P + 4 * Q, PQ);
    pixvec::Store(E.Sign + 4 * Q, i32x4{} + EdgeSign);
  }
}

inline bool TRasterizer::LaneStep(TRowState& St, const TRowEdge& R, const int32_t* X, int32_t Hi, TEdgeLanes& E) {
  using pixvec::i32x4;
  const auto Inside = [Mask = WindingMask](i32x4 W) { return (W & Mask) != 0; };
  if (St.Uniform) {
    for (int32_t Q = 0; Q < 4; ++Q) {
      St.Last[Q] = St.LastX ? pixvec::Load<i32x4>(St.LastX + 4 * Q) : i32x4{} + INT32_MIN;
      St.Wind[Q] = i32x4{} + St.Wound;
    }
  }
  if (R.K0 == 0 && R.K1 == 16) {
    // All lanes move alike: the shared values stay right for the next edge.
    St.Wound += R.Dir;
    St.SeenMax = std::max(St.SeenMax, Hi);
    St.LastX = X;
  } else {
    St.Uniform = false;
  }
  i32x4 Any = {};
  E.Area = E.Step = i32x4{};
  // Groups of four sub-scanlines the edge does not cross change nothing and
  // add nothing: their lanes are neither set nor read (SpreadEdgeSums takes
  // the same groups).
  const int32_t QFirst = R.K0 >> 2, QEnd = (R.K1 + 3) >> 2;
  for (int32_t Q = QFirst; Q < QEnd; ++Q) {
    const i32x4 M = CrossedLanes(Q, R.K0, R.K1);
    const i32x4 XQ = pixvec::Load<i32x4>(X + 4 * Q);
    St.Bad |= M & (XQ < St.Last[Q]);
    St.Last[Q] = (XQ & M) | (St.Last[Q] & ~M);
    const i32x4 Before = Inside(St.Wind[Q]);
    St.Wind[Q] += R.Dir & M;
    const i32x4 After = Inside(St.Wind[Q]);
    const i32x4 Open = After & ~Before, Close = Before & ~After;  // lanes of -1 where true
    const i32x4 PQ = ClampLanes(XQ, WidthSub);
    const i32x4 InCell = 16 - (PQ & 15);
    E.PLanes[Q] = PQ;
    E.AreaLanes[Q] = (InCell & Open) - (InCell & Close);
    E.StepLanes[Q] = Close - Open;
    E.Area += E.AreaLanes[Q];
    E.Step += E.StepLanes[Q];
    Any |= Open | Close;
    pixvec::Store(E.P + 4 * Q, PQ);
    pixvec::Store(E.Sign + 4 * Q, Close - Open);
  }
  return AnyLane(Any);
}

inline int32_t TRasterizer::SpreadEdgeSums(const TRowEdge& R, const TEdgeLanes& E, TPendingSums* Out) {
  using pixvec::i32x4;
  // With both ends in one cell, all points are in it (a steep edge); with
  // the ends in neighbouring cells, every point is in one of the two.
  const int32_t First = E.P[R.K0] >> 4, LastCell = E.P[R.K1 - 1] >> 4;
  if (First == LastCell) {
    Out[0] = {First, SumLanes(E.Area), 16 * SumLanes(E.Step)};
    return 1;
  }
  int32_t Written = 0;
  if (First - LastCell == 1 || LastCell - First == 1) {
    i32x4 FirstArea = {}, FirstStep = {};
    for (int32_t Q = R.K0 >> 2; Q < (R.K1 + 3) >> 2; ++Q) {
      const i32x4 InFirst = (E.PLanes[Q] >> 4) == First;
      FirstArea += E.AreaLanes[Q] & InFirst;
      FirstStep += E.StepLanes[Q] & InFirst;
    }
    const int32_t A0 = SumLanes(FirstArea), S0 = 16 * SumLanes(FirstStep);
    const int32_t A1 = SumLanes(E.Area) - A0, S1 = 16 * SumLanes(E.Step) - S0;
    if (S0 != 0 || A0 != 0) Out[Written++] = {First, A0, S0};
    if (S1 != 0 || A1 != 0) Out[Written++] = {LastCell, A1, S1};
    return Written;
  }
  for (int32_t K = R.K0; K < R.K1;) {
    const int32_t Cell = E.P[K] >> 4;
    int32_t CellArea = 0, CellStep = 0;
    for (; K < R.K1 && (E.P[K] >> 4) == Cell; ++K) {
      CellArea += E.Sign[K] * (16 - (E.P[K] & 15));
      CellStep += E.Sign[K] * 16;
    }
    if (CellStep != 0 || CellArea != 0) Out[Written++] = {Cell, CellArea, CellStep};
  }
  return Written;
}

inline bool TRasterizer::ScanRowEdges(int32_t N, int32_t& PendingCount) {
  const int32_t* RowX = FRowX.data();
  const TRowEdge* Row = FRow.data();
  TRowState St;
  // The lane path sets the lane vectors before it reads them; zeroed here
  // too, so no compiler has to prove that.
  for (int32_t Q = 0; Q < 4; ++Q) St.Last[Q] = St.Wind[Q] = pixvec::i32x4{};
  St.Bad = pixvec::i32x4{};
  St.Uniform = true;
  St.Wound = 0;
  St.SeenMax = INT32_MIN;
  St.LastX = nullptr;
  if (FPending.size() < size_t(N) * 16) FPending.resize(size_t(N) * 32);
  TPendingSums* Pending = FPending.data();
  PendingCount = 0;
  for (int32_t J = 0; J < N; ++J) {
    const TRowEdge& R = Row[J];
    const int32_t* X = RowX + size_t(R.Slot) * 16;
    // The points run monotonically along the edge, so its ends bound them.
    const int32_t Lo = std::min(X[R.K0], X[R.K1 - 1]), Hi = std::max(X[R.K0], X[R.K1 - 1]);
    TEdgeLanes E;
    if (R.K0 == 0 && R.K1 == 16 && !St.Uniform) ResumeSharedWinding(St);
    if (R.K0 == 0 && R.K1 == 16 && St.Uniform && Lo >= St.SeenMax) {
      const int32_t EdgeSign = SharedWindingStep(St, R, X, Hi);
      if (EdgeSign == 0) continue;
      if (Lo == Hi) {
        // A vertical stretch: 16 equal points in one cell.
        const int32_t PX = std::clamp(Lo, 0, WidthSub);
        Pending[PendingCount++] = {PX >> 4, EdgeSign * 16 * (16 - (PX & 15)), EdgeSign * 256};
        continue;
      }
      SharedWindingLanes(X, EdgeSign, E);
    } else {
      const bool Acts = LaneStep(St, R, X, Hi, E);
      // A lane out of order fails the row; the rest need not be scanned.
      if (AnyLane(St.Bad)) return false;
      if (!Acts) continue;
    }
    PendingCount += SpreadEdgeSums(R, E, Pending + PendingCount);
    // Every edge so far wrote at most 16 sums, and FPending has 16 per edge.
    assert(PendingCount <= 16 * (J + 1));
  }
  if (St.Uniform) return St.Wound == 0 && !AnyLane(St.Bad);
  for (int32_t Q = 0; Q < 4; ++Q) St.Bad |= St.Wind[Q] != 0;
  return !AnyLane(St.Bad);
}

void TRasterizer::ScanRowCrossings(TScan& S, int32_t N) {
  const TRowEdge* Row = FRow.data();
  const TRowEdge* Gathered = FRowTmp.data();  // by slot
  int32_t* RowX = FRowX.data();
  if (FCrossKeys.size() < 2 * size_t(N)) FCrossKeys.resize(4 * size_t(N));
  if (FStarts.size() < size_t(N)) FStarts.resize(2 * size_t(N));
  // The slots of the row's edges grouped by their first sub-scanline, each
  // group in row order (so those starting on sub-scanline 0 come sorted by
  // x there); an edge's x below its last sub-scanline become NoEdgeX, which
  // no crossing has, so one load tells whether it still crosses.
  int32_t First[17] = {};
  for (int32_t J = 0; J < N; ++J) {
    const TRowEdge& R = Row[J];
    ++First[R.K0 + 1];
    std::fill(RowX + size_t(R.Slot) * 16 + R.K1, RowX + size_t(R.Slot) * 16 + 16, NoEdgeX);
  }
  for (int32_t K = 0; K < 16; ++K) First[K + 1] += First[K];
  int32_t* Starts = FStarts.data();
  {
    int32_t Fill[16];
    std::copy(First, First + 16, Fill);
    for (int32_t J = 0; J < N; ++J) Starts[Fill[Row[J].K0]++] = Row[J].Slot;
  }
  TCellSums* Sums = FSums.data();
  uint64_t* Touched = FTouched.data();
  const int32_t Mask = WindingMask, Right = WidthSub;
  int32_t MinC = S.MinX, MaxC = S.MaxX;
  // A sub-scanline's points come in x order, so the touched bits of one
  // 64-cell word gather in a register until a point lies beyond it; a
  // cell's area and step are added as one pair.
  using u32x2 = uint32_t __attribute__((vector_size(8)));
  int32_t Word = 0;
  uint64_t Bits = 0;
  const auto AddPoint = [&](int32_t P, int32_t Sign) {
    const int32_t C = P >> 4;
    const u32x2 Add = {uint32_t(Sign * (16 - (P & 15))), uint32_t(Sign * 16)};
    pixvec::Store(Sums + C, pixvec::Load<u32x2>(Sums + C) + Add);
    if ((C >> 6) != Word) {
      Touched[Word] |= Bits;
      Word = C >> 6;
      Bits = 0;
    }
    Bits |= uint64_t(1) << (C & 63);
    MinC = std::min(MinC, C);
    MaxC = std::max(MaxC, C);
  };
  // Each key: x (sign bit flipped, so signed order becomes unsigned order)
  // above the slot times 2 plus 1 for an upward edge.
  uint64_t* Keys = FCrossKeys.data();
  const uint64_t* Prev = Keys;
  int32_t PrevN = 0;
  for (int32_t K = 0; K < 16; ++K) {
    // The keys are written from the start of the buffer while the previous
    // ones are read at or after the write position, or from the merge's
    // half beyond them.
    int32_t Kept = 0;
    for (int32_t I = 0; I < PrevN; ++I) {
      const uint64_t Key = Prev[I];
      const int32_t X = RowX[size_t(uint32_t(Key) >> 1) * 16 + size_t(K)];
      if (X == NoEdgeX) continue;
      Keys[Kept++] = uint64_t(uint32_t(X) ^ 0x80000000u) << 32 | uint32_t(Key);
    }
    const int32_t Old = Kept;
    for (int32_t I = First[K]; I < First[K + 1]; ++I) {
      const int32_t Slot = Starts[I];
      const int32_t X = RowX[size_t(Slot) * 16 + size_t(K)];
      Keys[Kept++] = uint64_t(uint32_t(X) ^ 0x80000000u) << 32 | uint32_t(Slot) << 1 | uint32_t(Gathered[Slot].Dir < 0);
    }
    // On the first sub-scanline every key is new and already in order.
    const uint64_t* Sorted = SortOldAndNew(Keys, K == 0 ? Kept : Old, Kept);
    Prev = Sorted;
    PrevN = Kept;
    // The inside opens and closes at the crossings' points clamped to
    // 0 .. WidthSub; past the width every point is WidthSub, so the scan
    // stops at the first crossing there. An inside left open by the last
    // crossing (a chain that does not wind back to 0) closes at its point,
    // as the reference accounts nothing right of it.
    int32_t Winding = 0, P = 0;
    bool In = false;
    for (int32_t I = 0; I < Kept; ++I) {
      const uint64_t Key = Sorted[I];
      const int32_t X = int32_t(uint32_t(Key >> 32) ^ 0x80000000u);
      Winding += (Key & 1) != 0 ? -1 : 1;
      P = std::clamp(X, 0, Right);
      const bool Inside = (Winding & Mask) != 0;
      if (Inside != In) {
        AddPoint(P, Inside ? 1 : -1);
        In = Inside;
      }
      if (X >= Right) break;
    }
    if (In) AddPoint(P, -1);
  }
  Touched[Word] |= Bits;
  S.MinX = MinC;
  S.MaxX = MaxC;
  // The edges crossing the last sub-scanline, in its order; the others have ended.
  if (ActiveEdges.size() < size_t(PrevN)) ActiveEdges.resize(size_t(PrevN) * 2);
  for (int32_t I = 0; I < PrevN; ++I) ActiveEdges[size_t(I)] = Gathered[uint32_t(Prev[I]) >> 1].Edge;
  ActiveCount = PrevN;
  FOldActive = PrevN;
}

void TRasterizer::ScanRows(TScan& S, const TOutlineItem* Edges, const int32_t* Order, int32_t Count,
                           int32_t YEnd) {
  int32_t Next = 0;
  int32_t Y = std::max(Edges[Order[0]].Top.Y, 0) & ~15;
  // Rows that fail the row scan's order tend to come together (crossing
  // edges, overlapping figures): after a failure the next Skip rows go
  // straight to the crossings, Skip doubling with every failure in a row up
  // to 8 and starting over after a success. Either scan gives the same
  // coverage, so this only saves the failed attempts.
  int32_t Skip = 0, Backoff = 0;
  while (Y < YEnd) {
    int32_t NewEnd = Next, PendingCount = 0;
    const int32_t N = GatherRowEdges(Edges, Order, Count, Next, Y, NewEnd);
    Next = NewEnd;
    if (N == 0) {
      // Nothing to scan until the next edge starts: go to its row directly.
      ActiveCount = 0;
      FOldActive = 0;
      if (Next >= Count) break;
      Y = std::max(Y + 16, Edges[Order[Next]].Top.Y & ~15);
      continue;
    }
    bool AtOnce = false;
    if (Skip > 0) {
      --Skip;
    } else if (ScanRowEdges(N, PendingCount)) {
      AtOnce = true;
    } else {
      Backoff = std::min(std::max(Backoff * 2, 1), 8);
      Skip = Backoff;
    }
    if (AtOnce) {
      Backoff = 0;
      ++RowsAtOnce;
      const TPendingSums* Pending = FPending.data();
      for (int32_t I = 0; I < PendingCount; ++I) AddCellSums(S, Pending[I].Cell, Pending[I].Area, Pending[I].Step);
      if (ActiveEdges.size() < size_t(N)) ActiveEdges.resize(size_t(N) * 2);
      // The edges going on below the row, in its order; those ending in it
      // leave here, where dropping them costs no branch, rather than at the
      // next row's gathering, where one would be taken or not at random.
      int32_t Stay = 0;
      for (int32_t J = 0; J < N; ++J) {
        ActiveEdges[size_t(Stay)] = FRow[size_t(J)].Edge;
        Stay += FRow[size_t(J)].Stays;
      }
      ActiveCount = Stay;
      FOldActive = Stay;
    } else {
      ScanRowCrossings(S, N);
    }
    Y += 16;
    if (S.MinX <= S.MaxX) FlushSpans(S, Y - 1);
  }
}

// ---- the row's hand-out ----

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
      const int32_t V = int32_t(Sums[C].Area + uint32_t(Inner));
      Inner += int32_t(Sums[C].Step);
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
  RowsAtOnce = 0;
  if (!AOutline || !AOutline->OnSpan.Assigned() || AOutline->Count == 0) return;
  AOutline->Finish();
  Outline = AOutline;
  WindingMask = Outline->EvenOdd ? 1 : -1;
  ActiveCount = 0;
  FOldActive = 0;
  // No bitmap has a longer side; the cells of a row then stay small.
  Width = std::clamp(Width, 0, MaxBitmapSide);
  Height = std::clamp(Height, 0, MaxBitmapSide);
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
  TScan S{0, 0, 0, INT32_MAX, 0};
  if (Paths == spRowsAtOnce) {
    ScanRows(S, Edges, Order, Count, YEnd);
  } else {
    int32_t Next = 0;
    int32_t Y = std::max(Edges[Order[0]].Top.Y, 0);
    while (Y < YEnd) {
      while (Next < Count && Edges[Order[Next]].Top.Y <= Y) AddActive(Order[Next++]);
      if (ScanSubScanline(S, Edges, Y)) {
        ++Y;
        if ((Y & 15) == 0 && S.MinX <= S.MaxX) FlushSpans(S, Y - 1);
      } else if (Next >= Count) {
        if (S.MinX <= S.MaxX) FlushSpans(S, Y);
        break;
      } else {
        // Nothing to scan until the next edge starts: go there directly,
        // handing out the current row first when the jump leaves it.
        const int32_t Target = std::min(Edges[Order[Next]].Top.Y, YEnd);
        if ((Target >> 4) != (Y >> 4) && S.MinX <= S.MaxX) FlushSpans(S, Y);
        Y = Target;
      }
    }
  }
  CurX = S.CurX;
  Winding = S.Winding;
  MinX = S.MinX;
  MaxX = S.MaxX;
}
