#pragma once
// Vector paths and affine matrices.
//
// A path is a list of points, each with the drawing command that uses it:
//   0 move to the point (starts a figure), 1 line to the point,
//   2 the point is a quadratic's control point (the next item ends the curve),
//   3 the point is a cubic's first control point (the next two items hold the
//     second control point and the end point),
//   9 end of figure (no point; the next item must be a move).
// The items a curve consumes carry descending commands (3, 2, 1 for a cubic;
// 2, 1 for a quadratic); drawing does not read them.
//
// Matrices are 3 x 3 in Single, stored by rows; a point is the row vector
// (x, y, 1) multiplied from the left, so the translation lies in M6 and M7.

#include <cstdint>
#include <span>
#include <vector>

#include "core/kxFloatTypes.h"

struct TPathItem {
  TFloatPoint Point;
  int32_t Command;
};
static_assert(sizeof(TPathItem) == 12);
using TPathItemArray = std::vector<TPathItem>;

// Items.size() is the capacity; Count items are in use. A value owned by
// whoever declares it; appending never clears it.
struct TPath {
  TPathItemArray Items;
  int32_t Count = 0;

  std::span<const TPathItem> Used() const { return {Items.data(), size_t(Count)}; }
};

struct TMatrix {
  float M0, M1, M2, M3, M4, M5, M6, M7, M8;
};
static_assert(sizeof(TMatrix) == 36);

inline constexpr TMatrix IdentityMatrix{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// ---- paths ----

// Appends one item and returns its index; a full path grows to 16 items from
// none, else to twice its capacity. The new item's content is unspecified.
int32_t PathAddItem(TPath& Path);
void PathAddPoint(TPath& Path, int32_t Command, float X, float Y);
// Bounds of the first figure: leading command-9 items are skipped, the points
// up to the next command-9 item count (control points included, so this is
// the control polygon's box). (0, 0, 0, 0) when no item is left. Count is cut
// to the items present.
TFloatRect PathBounds(std::span<const TPathItem> Items, int32_t Count);

// Shape builders; each appends one or two closed contours (see the .cpp for
// the exact items).
void PathAddRect(TPath& Path, float X, float Y, float W, float H);
void PathAddRectPoints(TPath& Path, TFloatPoint P1, TFloatPoint P2);
// A frame of thickness 2T centred on the rectangle's edge: an outer contour
// and an inner one in the opposite direction.
void PathAddFrame(TPath& Path, float X, float Y, float W, float H, float T);
// Four cubic quarter arcs from the rightmost point through the bottom.
void PathAddEllipse(TPath& Path, float CX, float CY, float RX, float RY);
// Quadratic corners whose control point is the rectangle's corner. The caller
// keeps R within half the width and height.
void PathAddRoundRect(TPath& Path, float X, float Y, float W, float H, float R);
void PathAddRoundRectCubic(TPath& Path, float X, float Y, float W, float H, float R);

// ---- matrices ----

// An affine matrix: M2 = M5 = 0, M8 = 1.
TMatrix MakeMatrix(float M0, float M1, float M3, float M4, float M6, float M7);
TMatrix TranslateMatrix(float DX, float DY);
TMatrix ScaleMatrix(float SX, float SY);
// The full product A x B: applying it equals applying A first, then B.
TMatrix MultiplyMatrix(const TMatrix& A, const TMatrix& B);
inline TFloatPoint TransformPoint(const TMatrix& M, float X, float Y) {
  return {M.M0 * X + M.M3 * Y + M.M6, M.M1 * X + M.M4 * Y + M.M7};
}
