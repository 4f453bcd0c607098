#pragma once
// Scan-line rasteriser with anti-aliasing.
//
// TOutline collects closed polygons as edges in 28.4 fixed point (coordinates
// times 16); TRasterizer scans them at 16 x 16 sub-samples per pixel and hands
// each completed row out as runs of pixels with their coverage (1 .. 256, the
// count of covered sub-samples) under the nonzero or the even-odd rule. The
// method and its invariants are described at the top of kxRasterizer.cpp.

#include <cstdint>
#include <span>
#include <vector>

#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "core/kxByteStringLists.h"
#include "core/kxFloatTypes.h"

// One edge: Top is the upper end; DY the lower point's y minus the upper's with
// the sign of the drawing direction (negative for an edge drawn upward; never
// 0); Slope the x change per fixed unit of y from the upper end downward.
struct TOutlineItem {
  TPoint Top;
  int32_t DY;
  float Slope;
};
static_assert(sizeof(TOutlineItem) == 16);
using TDynOutlineItemArray = std::vector<TOutlineItem>;

class TOutline;
// One run of covered pixels: row Y, columns X1 .. X2 inclusive, Coverage[X]
// from 1 to 256 for each of them. The array is the rasteriser's; read it, do
// not keep it.
using TSpanEvent =
    TMethod<void(TOutline* Outline, int32_t Y, int32_t X1, int32_t X2, std::span<const int16_t> Coverage)>;

// The edge-x marker of a sub-scanline an edge does not cross.
inline constexpr int32_t NoEdgeX = int32_t(0x80000000u);

// Each coordinate times 16 rounded half to even, limited to +-2147483647
// (coordinates beyond +-2^31 pixels go straight to the limit; NaN gives 0).
TPoint FloatToFixed(TFloatPoint P);
// The edge from PrevPt to NewPt (fixed point). The differences are formed in
// 64 bits; an edge taller than 2147483647 units keeps its lower part (the
// upper end moves down along the edge), which holds every row a scan can reach.
void MakeOutlineEdge(TOutlineItem& Edge, TPoint NewPt, TPoint PrevPt);
// The edge's x on sub-scanline SubY, or NoEdgeX when it does not cross it.
int32_t EdgeXAt(const TOutlineItem& Edge, int32_t SubY);
inline int32_t EdgeDirection(const TOutlineItem& Edge) { return Edge.DY < 0 ? -1 : 1; }

// The polygon being built. Refill it for every drawing: Reset, figures of
// MoveTo/LineTo, then TRasterizer::RasterizeOutline (which finishes it). The
// storage keeps its capacity across Reset.
class TOutline : public TRefObject {
  KX_CLASS(TOutline, TRefObject)
 public:
  void Create();
  // Count := 0, no figure open.
  void Reset();
  // Closes an open figure back to its start, then starts a new one at P.
  void MoveTo(TFloatPoint P);
  // Adds the edge from the last point to P. Without an open figure it reports
  // an assertion and still adds the edge.
  void LineTo(TFloatPoint P);
  // Closes an open figure and orders the edges by top (SortIndex).
  void Finish();

  TDynOutlineItemArray Edges;  // capacity 16 first, then doubling
  int32_t Count = 0;
  bool Closed = true;
  TFloatPoint StartPoint{};
  TPoint LastPoint{};
  std::vector<int32_t> SortIndex;  // edge numbers by top y, then number
  bool EvenOdd = false;            // fill rule: even-odd, else nonzero
  TSpanEvent OnSpan;

 private:
  // Finish's order by counting tops, for many edges whose tops span few
  // sub-scanlines; false (nothing done) otherwise.
  bool SortByTopRange();

  bool FSorted = false;  // SortIndex orders the Count edges
  std::vector<uint64_t> FSortKeys;  // Finish's sort keys: top y, then number
  std::vector<uint64_t> FSortTmp;   // the radix sort's other buffer
  std::vector<uint32_t> FTopCounts; // the counting sort's counters, one per top
};

class TRasterizer : public TRefObject {
  KX_CLASS(TRasterizer, TRefObject)
 public:
  void Create();
  // Scans Outline into the pixels (0, 0) - (Width, Height) and hands every
  // covered run to Outline's OnSpan, row by row from the top. Width and Height
  // are limited to 0 .. MaxBitmapSide, the largest side a bitmap may have.
  // Nothing happens without an OnSpan or without edges.
  void RasterizeOutline(TOutline* AOutline, int32_t Width, int32_t Height);

  // Which scans RasterizeOutline may use: rows at once where they qualify (the
  // default), or the sub-scanline scan alone, the reference the row scan is
  // checked against. Both give the same coverage.
  enum TScanPaths : uint8_t { spRowsAtOnce, spSubScanlinesOnly };
  TScanPaths Paths = spRowsAtOnce;
  // The rows the last RasterizeOutline scanned at once.
  int32_t RowsAtOnce = 0;

  TOutline* Outline = nullptr;  // not owned
  std::vector<int32_t> ActiveEdges;
  int32_t ActiveCount = 0;
  int32_t WindingMask = 0;
  // The coverage handed out with each run (valid from X1 to X2 of that run).
  std::vector<int16_t> Coverage;
  int32_t WidthSub = 0;
  int32_t CurX = 0;
  int32_t Winding = 0;
  int32_t MinX = INT32_MAX, MaxX = 0;  // the touched cells of the row

  // The scan's running values, kept in locals while a scan runs (the fields
  // above receive them at its end).
  struct TScan {
    int32_t CurX, Winding, SpanDir, MinX, MaxX;
  };

 private:
  // Per cell, the row's sums of F: Area for the cell itself, Step for every
  // cell after it. One cell past the width takes the points at WidthSub.
  // Opening and closing terms may pile up in a cell before they cancel, so
  // the sums wrap (unsigned); the cell's coverage and the running step sum
  // they give are always small and so come out exact.
  struct TCellSums {
    uint32_t Area, Step;
  };
  // A row scanned at once: each of its edges with number, direction, the
  // sub-scanlines K0 .. K1 - 1 of the row it crosses (0 <= K0 < K1 <= 16),
  // its slot of 16 x values in FRowX, its x on sub-scanline K0 (the row's
  // sort key) and whether it goes on below the row.
  struct TRowEdge {
    int32_t Edge, Dir, K0, K1, Slot, Key;
    bool Stays;
  };
  // A cell's sums from a row scanned at once, added once the row's order holds.
  struct TPendingSums {
    int32_t Cell, Area, Step;
  };
  struct TRowState;   // the order and winding met so far in the row
  struct TEdgeLanes;  // one edge's points and sums, sub-scanline by sub-scanline

  void AddActive(int32_t Edge);
  // Accounts the interval from CurX to X by the winding left of it on one
  // sub-scanline; false once X lies at or beyond the clip width.
  bool AddCrossing(TScan& S, int32_t X, int32_t Dir);
  // Adds to cell C's sums and marks it touched.
  void AddCellSums(TScan& S, int32_t C, int32_t Area, int32_t Step);
  // Accounts the sub-pixel columns A .. B - 1 (0 <= A < B <= WidthSub) of one
  // sub-scanline.
  void AddInterval(TScan& S, int32_t A, int32_t B);
  // The reference path: sub-scanline SubY with the active edges (those
  // starting at or above it have joined them); the edges ended above it
  // leave. False when no edge crosses SubY.
  bool ScanSubScanline(TScan& S, const TOutlineItem* Edges, int32_t SubY);

  // The default scan, row by row from the first edge's row to YEnd: each
  // row's edges gathered once, then scanned at once where the row keeps its
  // order (ScanRowEdges) and otherwise sub-scanline by sub-scanline from the
  // gathered x (ScanRowCrossings).
  void ScanRows(TScan& S, const TOutlineItem* Edges, const int32_t* Order, int32_t Count, int32_t YEnd);
  // Gathers the row's edges into FRow, ordered by Key, with their x in
  // FRowX; returns their count. NewEnd: the end of the edges starting in
  // the row.
  int32_t GatherRowEdges(const TOutlineItem* Edges, const int32_t* Order, int32_t Count, int32_t Next, int32_t Y,
                         int32_t& NewEnd);
  // Moves Row[J], whose key equals the one before it, back among the equal
  // keys by the edges' x where they part.
  void OrderEqualKeys(TRowEdge* Row, int32_t J);
  // The row's edges in order through the two paths below, their sums kept in
  // FPending; false when the row does not keep its order or wind back to 0.
  bool ScanRowEdges(int32_t N, int32_t& PendingCount);
  // The shared-winding path: an edge crossing the whole row while every lane
  // has the same winding, its least x at least every x met so far. +1 when
  // it opens the inside on every lane, -1 when it closes it, 0 otherwise;
  // SharedWindingLanes then gives its points and sums.
  int32_t SharedWindingStep(TRowState& St, const TRowEdge& R, const int32_t* X, int32_t Hi);
  // Sets the shared winding again when every lane has the same winding.
  void ResumeSharedWinding(TRowState& St);
  void SharedWindingLanes(const int32_t* X, int32_t EdgeSign, TEdgeLanes& E);
  // The lane path: any other edge, lane by lane. False when it opens or
  // closes nothing.
  bool LaneStep(TRowState& St, const TRowEdge& R, const int32_t* X, int32_t Hi, TEdgeLanes& E);
  // Spreads the edge's sums into cells as pending sums from Out; returns how
  // many it wrote (at most R.K1 - R.K0).
  int32_t SpreadEdgeSums(const TRowEdge& R, const TEdgeLanes& E, TPendingSums* Out);
  // The gathered row sub-scanline by sub-scanline: the crossings sorted by
  // x (from the order of the sub-scanline before, with the edges starting on
  // this one merged in), each that opens the fill rule's inside adding +F at
  // its point and each that closes it -F, the telescoped sum of the
  // reference's intervals. ActiveEdges then holds the edges crossing the
  // row's last sub-scanline, in order.
  void ScanRowCrossings(TScan& S, int32_t N);

  // Hands out the row of sub-scanline SubY as runs of non-zero cells and
  // clears its sums.
  void FlushSpans(TScan& S, int32_t SubY);

  // The sub-scanline scan's crossings as sort keys: x, then edge number
  // (twice the room, for the merge).
  std::vector<uint64_t> FActiveKeys;
  // The active edges the last scan left; those after them joined since.
  int32_t FOldActive = 0;
  std::vector<TCellSums> FSums;
  // One bit per cell whose sums were touched in the current row.
  std::vector<uint64_t> FTouched;
  // A row scanned at once: its edges, 16 x values per edge, and room for 16
  // pending sums per edge.
  std::vector<TRowEdge> FRow;
  // The row's edges as gathered, and their sort keys (twice the room, for
  // the merge).
  std::vector<TRowEdge> FRowTmp;
  std::vector<uint64_t> FRowKeys;
  std::vector<int32_t> FRowX;
  std::vector<TPendingSums> FPending;
  // ScanRowCrossings' keys (x, then the slot and the direction; twice
  // the room, for the merge) and the row's edges by the sub-scanline they
  // start on.
  std::vector<uint64_t> FCrossKeys;
  std::vector<int32_t> FStarts;
};
