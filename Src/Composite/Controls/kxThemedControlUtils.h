#pragma once
// Bitmap drawing routines of the procedurally drawn controls: one-pixel
// frames, bevels, button faces and pixel arrows on a TDirectBitmap, and a
// small cache of anti-aliased arrow glyphs.
//
// Rectangles are (L, T, R, B) with exclusive right and bottom; every fill
// goes through FillBitmapRect, which clips to the bitmap, so any rectangle
// is safe. The glyph cache holds eight entries (four directions, two colours
// each), each keyed by size and colour, and one shared raster helper; it is
// made on first use and released by the module's finalisation. Main thread
// only.

#include <cstdint>

#include "core/jdTypes.h"
#include "imaging/kxColorTypes.h"

class TColorStyles;
class TDirectBitmap;
class TImage;

// The top row and the left column in TopLeft, then the bottom row and the
// right column in BottomRight.
void DrawFrame(TDirectBitmap* Bitmap, const TRect& Rect, TColor TopLeft, TColor BottomRight);
void DrawFrame1(TDirectBitmap* Bitmap, const TRect& Rect, TColor Color);
// Count frames, each one pixel inside the previous; nothing for Count <= 0.
void DrawFrames(TDirectBitmap* Bitmap, const TRect& Rect, TColor TopLeft, TColor BottomRight, int32_t Count);
// Width frames, then the rest of Rect filled with Fill.
void DrawBevelBox(TDirectBitmap* Bitmap, const TRect& Rect, TColor TopLeft, TColor BottomRight, TColor Fill,
                  int32_t Width);
// A two-pixel bevel over the whole bitmap around a Face fill.
void DrawBevel3D(TDirectBitmap* Bitmap, TColor OuterTL, TColor InnerTL, TColor OuterBR, TColor InnerBR, TColor Face);
// A pixel arrow in a Size x Size cell at (X, Y): N = Size div 2 rows of
// growing length on each side of the middle row, pointing right or left.
void DrawArrowH(TDirectBitmap* Bitmap, int32_t X, int32_t Y, int32_t Size, TColor Color, bool PointsRight);
// N + 1 rows (N = Size div 2) narrowing by one pixel on each side, pointing
// down or up.
void DrawArrowV(TDirectBitmap* Bitmap, int32_t X, int32_t Y, int32_t Size, TColor Color, bool PointsDown);

// Classic 3D boxes in a colour set's BackColor, HiLight3D, Shadow3D and DkShadow3D.
void DrawRaised(TColorStyles* S, TDirectBitmap* Bitmap, const TRect& Rect, TColor Fill);
void DrawSunken(TColorStyles* S, TDirectBitmap* Bitmap, const TRect& Rect, TColor Fill);
void DrawButtonFace(TColorStyles* S, TDirectBitmap* Bitmap, const TRect& Rect, bool Pushed);

// A new image (a clone) of the anti-aliased triangle Index (0 up, 1 down,
// 2 left, 3 right; 4 .. 7 the same shapes with entries of their own) of
// Width x Height in Color; the entry is drawn again only when its size or
// colour differs. An index outside 0 .. 7 asserts and answers nil.
[[nodiscard]] TImage* GetArrowGlyph(int32_t Width, int32_t Height, TColor Color, int32_t Index);
// The cached image of entry Index (not a clone; nil when none): lets callers
// tell whether a glyph was drawn again.
TImage* PeekArrowGlyph(int32_t Index);
// Releases the cache and its raster helper.
void FreeArrowGlyphs();

void kxThemedControlUtils_Init();
void kxThemedControlUtils_Final();
