/*
 * Builds vector paths item by item, measures them, and makes and multiplies 3 x 3 matrices. The
 * shape builders hold no state: they work out corner and control points from their arguments and
 * append them through PathAddPoint, which takes its slot from PathAddItem. Item order carries the
 * meaning, since a curve starts at the point before it and takes its control and end points from
 * the items that follow. No builder appends a command 9, so shapes added in succession stay one
 * figure for PathBounds.
 */
#include "imaging/kxRasterizerTypes.h"

#include <algorithm>
#include <array>
#include <bit>

int32_t PathAddItem(TPath& Path) {
  if (size_t(Path.Count) >= Path.Items.size())
    Path.Items.resize(Path.Items.empty() ? 16 : Path.Items.size() * 2);
  // Growth may move the storage, so the index stays usable while references to earlier items do
  // not.
  return Path.Count++;
}

void PathAddPoint(TPath& Path, int32_t Command, float X, float Y) {
  Path.Items[size_t(PathAddItem(Path))] = TPathItem{{X, Y}, Command};
}

TFloatRect PathBounds(std::span<const TPathItem> Items, int32_t Count) {
  // A negative Count becomes 0 before the cast, which would otherwise turn it into a huge size and
  // admit every item.
  const size_t N = std::min(size_t(std::max(Count, 0)), Items.size());
  size_t I = 0;
  while (I < N && Items[I].Command == 9) ++I;
  if (I == N) return {0.0f, 0.0f, 0.0f, 0.0f};
  // Seeding from the first point keeps the origin out of the box: points (10, 20) and (30, 5) give
  // (10, 5, 30, 20).
  TFloatRect R{Items[I].Point.X, Items[I].Point.Y, Items[I].Point.X, Items[I].Point.Y};
  for (++I; I < N && Items[I].Command != 9; ++I) {
    const TFloatPoint P = Items[I].Point;
    R.Left = std::min(R.Left, P.X);
    R.Top = std::min(R.Top, P.Y);
    R.Right = std::max(R.Right, P.X);
    R.Bottom = std::max(R.Bottom, P.Y);
  }
  return R;
}

void PathAddRect(TPath& Path, float X, float Y, float W, float H) {
  PathAddPoint(Path, 0, X, Y);
  PathAddPoint(Path, 1, X + W, Y);
  PathAddPoint(Path, 1, X + W, Y + H);
  PathAddPoint(Path, 1, X, Y + H);
  // Repeating the start draws the closing side, which an open stroke would otherwise lack.
  PathAddPoint(Path, 1, X, Y);
}

void PathAddRectPoints(TPath& Path, TFloatPoint P1, TFloatPoint P2) {
  // P2 may lie left of or above P1; one negative extent reverses the contour's direction, two keep
  // it.
  PathAddRect(Path, P1.X, P1.Y, P2.X - P1.X, P2.Y - P1.Y);
}

void PathAddFrame(TPath& Path, float X, float Y, float W, float H, float T) {
  PathAddPoint(Path, 0, X - T, Y - T);
  PathAddPoint(Path, 1, X + W + T, Y - T);
  PathAddPoint(Path, 1, X + W + T, Y + H + T);
  PathAddPoint(Path, 1, X - T, Y + H + T);
  PathAddPoint(Path, 1, X - T, Y - T);
  // The inner contour runs the other way, so the windings cancel in the hole under the nonzero
  // rule too. X = 10, W = 20, T = 1 gives outer sides at 9 and 31, inner ones at 11 and 29.
  PathAddPoint(Path, 0, X + T, Y + T);
  PathAddPoint(Path, 1, X + T, Y + H - T);
  PathAddPoint(Path, 1, X + W - T, Y + H - T);
  PathAddPoint(Path, 1, X + W - T, Y + T);
  PathAddPoint(Path, 1, X + T, Y + T);
}

namespace {

// K x V with the constant held in extended precision, the product rounded to Single.
float Times(long double K, float V) { return float(K * static_cast<long double>(V)); }

}  // namespace

void PathAddEllipse(TPath& Path, float CX, float CY, float RX, float RY) {
  constexpr long double K = 0.552L;
  // Distance of the control points from the axis points along the tangents: 55.2 for a radius of
  // 100.
  const float KX = Times(K, RX), KY = Times(K, RY);
  PathAddPoint(Path, 0, CX + RX, CY);
  PathAddPoint(Path, 3, CX + RX, CY + KY);
  PathAddPoint(Path, 2, CX + KX, CY + RY);
  PathAddPoint(Path, 1, CX, CY + RY);
  PathAddPoint(Path, 3, CX - KX, CY + RY);
  PathAddPoint(Path, 2, CX - RX, CY + KY);
  PathAddPoint(Path, 1, CX - RX, CY);
  PathAddPoint(Path, 3, CX - RX, CY - KY);
  PathAddPoint(Path, 2, CX - KX, CY - RY);
  PathAddPoint(Path, 1, CX, CY - RY);
  PathAddPoint(Path, 3, CX + KX, CY - RY);
  PathAddPoint(Path, 2, CX + RX, CY - KY);
  PathAddPoint(Path, 1, CX + RX, CY);
}

void PathAddRoundRect(TPath& Path, float X, float Y, float W, float H, float R) {
  PathAddPoint(Path, 0, X + R, Y);
  PathAddPoint(Path, 1, X + W - R, Y);
  // Control point first, then the arc's end; both carry 2 because drawing steps over the end item
  // without reading its command.
  PathAddPoint(Path, 2, X + W, Y);
  PathAddPoint(Path, 2, X + W, Y + R);
  PathAddPoint(Path, 1, X + W, Y + H - R);
  PathAddPoint(Path, 2, X + W, Y + H);
  PathAddPoint(Path, 2, X + W - R, Y + H);
  PathAddPoint(Path, 1, X + R, Y + H);
  PathAddPoint(Path, 2, X, Y + H);
  PathAddPoint(Path, 2, X, Y + H - R);
  PathAddPoint(Path, 1, X, Y + R);
  PathAddPoint(Path, 2, X, Y);
  PathAddPoint(Path, 2, X + R, Y);
}

void PathAddRoundRectCubic(TPath& Path, float X, float Y, float W, float H, float R) {
  // For R = 10 this is 4.48, leaving each control point 5.52 from its arc's end.
  const float F = Times(0.448L, R);  // 1 - 0.552: the control points' distance from the corner
  PathAddPoint(Path, 0, X + R, Y);
  PathAddPoint(Path, 1, X + W - R, Y);
  PathAddPoint(Path, 3, X + W - F, Y);
  PathAddPoint(Path, 3, X + W, Y + F);
  PathAddPoint(Path, 3, X + W, Y + R);
  PathAddPoint(Path, 1, X + W, Y + H - R);
  PathAddPoint(Path, 3, X + W, Y + H - F);
  PathAddPoint(Path, 3, X + W - F, Y + H);
  PathAddPoint(Path, 3, X + W - R, Y + H);
  PathAddPoint(Path, 1, X + R, Y + H);
  PathAddPoint(Path, 3, X + F, Y + H);
  PathAddPoint(Path, 3, X, Y + H - F);
  PathAddPoint(Path, 3, X, Y + H - R);
  PathAddPoint(Path, 1, X, Y + R);
  PathAddPoint(Path, 3, X, Y + F);
  PathAddPoint(Path, 3, X + F, Y);
  PathAddPoint(Path, 3, X + R, Y);
}

TMatrix MakeMatrix(float M0, float M1, float M3, float M4, float M6, float M7) {
  return {M0, M1, 0.0f, M3, M4, 0.0f, M6, M7, 1.0f};
}

TMatrix TranslateMatrix(float DX, float DY) { return MakeMatrix(1.0f, 0.0f, 0.0f, 1.0f, DX, DY); }

TMatrix ScaleMatrix(float SX, float SY) { return MakeMatrix(SX, 0.0f, 0.0f, SY, 0.0f, 0.0f); }

TMatrix MultiplyMatrix(const TMatrix& A, const TMatrix& B) {
  using TCells = std::array<float, 9>;
  // Both operands are copied, so the result may be assigned back to either one. Order matters: a
  // move by -5 times a scale by 2 gives M6 = -10, the reverse gives -5.
  const TCells a = std::bit_cast<TCells>(A), b = std::bit_cast<TCells>(B);
  TCells r;
  for (int Row = 0; Row < 3; ++Row)
    for (int Col = 0; Col < 3; ++Col)
      r[Row * 3 + Col] = a[Row * 3] * b[Col] + a[Row * 3 + 1] * b[3 + Col] + a[Row * 3 + 2] * b[6 + Col];
  return std::bit_cast<TMatrix>(r);
}
