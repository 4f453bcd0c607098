#pragma once
// The software vector painter: TRasterHelper paints paths, polygons and lines,
// filled or stroked, anti-aliased, in a solid colour or a linear gradient,
// through a point transform, into a 32-bit TDirectBitmap; TLinearGradient
// supplies gradient colours from a 1025-entry table.
//
// Pixels are always written as 4 bytes blue, green, red, alpha with straight
// alpha, whatever the target's format says. Strokes offset the mapped
// polyline by half the width on both sides (no joins, no caps). Coordinates
// are clamped to +-2^26 so the rasteriser's 28.4 fixed point cannot overflow;
// a point that maps to a non-finite value makes the whole call paint nothing.

#include <cstdint>
#include <span>
#include <vector>

#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "core/kxFloatTypes.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxColorTypes.h"
#include "imaging/kxImage.h"
#include "imaging/kxRasterizer.h"
#include "imaging/kxRasterizerTypes.h"
#include "imaging/kxSplines.h"

// One colour stop of a gradient (also used by the bitmap gradient fills).
struct TGradientItem {
  float Offset;
  TFColorA Color;
};
static_assert(sizeof(TGradientItem) == 8);
using TGradientItemArray = std::vector<TGradientItem>;

// Items.size() is the capacity (4 first, then doubling); Count are in use.
struct TGradientList {
  TGradientItemArray Items;
  int32_t Count = 0;
};

// Colours along the line A-B: 1025 entries from A (index 0) to B (1024),
// built from stops kept sorted by offset.
class TLinearGradient : public TRefObject {
  KX_CLASS(TLinearGradient, TRefObject)
 public:
  // Forgets the stops (the table keeps its entries).
  void Clear() { Stops.Count = 0; }
  // Inserts the stop after every stop of a smaller or equal offset.
  void AddStop(TColor Color, float Offset);
  // Fills the table from the stops with their alpha scaled by Opacity. Entries
  // below the first stop's offset and above the last one's are left as they are.
  void Build(float Opacity);
  void SetLine(TFloatPoint A, TFloatPoint B);
  // The entry of P's position along the line, clamped to the table.
  TColor ColorAt(TFloatPoint P) const;

  TBasis Basis{};
  TColor Table[1025] = {};
  TGradientList Stops;

 private:
  void FillRange(TColor C1, TColor C2, float O1, float O2);
};

using TTransformFunc = TMethod<TFloatPoint(TObject* Sender, const TFloatPoint& P)>;

// Each coordinate beyond +-2^26 becomes +-2^26.
TFloatPoint ClampPoint(TFloatPoint P);
// The flatness test of curves: the chord is under 2 pixels in x and y.
bool IsChordFlat(float dx, float dy, float Barrier);

class TRasterHelper : public TRefObject {
  KX_CLASS(TRasterHelper, TRefObject)
 public:
  void Create();
  void Dispose() override;

  // Starts painting into a new Width x Height pfA8R8G8B8 bitmap filled with
  // FillColor. A painting still open is reported and closed first (a target
  // made here is freed, a caller's bitmap only dropped).
  void BeginPaint(int32_t Width, int32_t Height, TColor FillColor);
  // BeginPaint filled with Color at alpha 0, so edges blend toward the paint colour.
  void BeginPaintClear(int32_t Width, int32_t Height);
  // Starts painting onto Bitmap (4-byte formats only; the caller keeps it).
  void BeginPaintBitmap(TDirectBitmap* Bitmap);
  // The painted bitmap, now the caller's; nil (and an assertion) when idle.
  [[nodiscard]] TDirectBitmap* EndPaint();

  void SetMatrix(const TMatrix& M);
  void ResetMatrix();
  // Applies M after the current matrix.
  void ConcatMatrix(const TMatrix& M);

  // Fills (or, in a stroke mode, strokes) the path. False for a path that does
  // not start with a move, continues without a move after an end of figure,
  // ends inside a curve or maps a point to a non-finite value, and while
  // idle; then nothing is painted.
  bool DrawPath(std::span<const TPathItem> Items, int32_t Count, bool EvenOdd);
  // Strokes the path Width wide; StrokeMode is back to 0 afterwards, also on an exception.
  bool StrokePath(std::span<const TPathItem> Items, int32_t Count, bool Closed, float Width);
  // Fills the polygon over the whole target (ClipRect: left and top only).
  void FillPolygon(std::span<const TFloatPoint> Points, int32_t Count, bool EvenOdd);
  // Fills the line's rectangle over the whole target; SquareCaps lengthens it
  // by Width / 2 at both ends.
  void DrawLine(bool SquareCaps, TFloatPoint P1, TFloatPoint P2, float Width);

  TFloatPoint IdentityTransform(TObject* Sender, const TFloatPoint& P);
  TFloatPoint MatrixTransform(TObject* Sender, const TFloatPoint& P);

  TRasterizer* Rasterizer = nullptr;
  TOutline* Outline = nullptr;
  TDirectBitmap* Target = nullptr;
  TMatrix Matrix = IdentityMatrix;
  bool HasMatrix = false;
  int32_t StrokeMode = 0;  // 0 fill, 1 closed stroke, 2 open stroke
  int32_t StrokeCount = 0;
  std::vector<TFloatPoint> StrokePoints;
  float StrokeWidth = 0.0f;
  TColor Color = 0xFFFFFFFFu;
  TLinearGradient* Gradient = nullptr;  // not owned
  TTransformFunc Transform;
  TRect ClipRect{0, 0, INT32_MAX, INT32_MAX};

  // How DrawPath flattens curves: pieces lying far outside the painted area
  // as their chords (the default), or every piece to the flatness rule, the
  // reference the default is checked against. Both paint the same pixels.
  enum TCurvePieces : uint8_t { cpFarAsChords, cpAllFlattened };
  TCurvePieces CurvePieces = cpFarAsChords;

 private:
  void PaintSpan(TOutline* AOutline, int32_t Y, int32_t X1, int32_t X2, std::span<const int16_t> Coverage);
  // Closes an open painting (reported by the caller) without handing it out.
  void DropTarget();
  // Transform then ClampPoint; false for a non-finite mapped point.
  bool MapPoint(const TFloatPoint& P, TFloatPoint& Out);
  void FillLineTo(const TFloatPoint& P);
  void StrokeMoveTo(const TFloatPoint& P);
  void AddStrokePoint(const TFloatPoint& P);
  void FlushStroke();
  void RasterizeTo(int32_t Width, int32_t Height);
  // The bounds beyond which the curve in Params (mapped points; P3 only when
  // Cubic) may be flattened as chords when painting Width x Height.
  TFloatRect FarCurveBounds(const T2DSplineParams& Params, bool Cubic, int32_t Width, int32_t Height) const;

  bool FOwnsTarget = false;  // Target was made by BeginPaint
};

// Paints SVG path data stretched to fill Rect of Bitmap (nonzero rule). False
// for a nil bitmap, an empty Rect or one outside the bitmap, text that does
// not parse whole, and a path without width or height.
bool RenderSvgPath(TDirectBitmap* Bitmap, const UnicodeString& Text, const TRect& Rect, TColor Color,
                   int32_t ChainRelative);
// A new image of a transparent Width x Height pfA8R8G8B8 bitmap with the SVG
// path data painted over all of it (whether it painted or not).
[[nodiscard]] TImage* CreateSvgPathImage(const UnicodeString& Text, int32_t Width, int32_t Height, TColor Color,
                                         int32_t ChainRelative);
