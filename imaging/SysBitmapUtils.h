#pragma once
// Pixel operations on the rows of system bitmaps of fixed pixel formats:
// format conversions, nearest-neighbour resizing, 3 x 3 filtered halving (the
// mip levels of image stores), smoothing, flips and rotations, alpha blending
// onto 24- and 32-bit bitmaps, compositing through a 256 x 256 table, alpha
// from brightness, colour effects, alpha tests and tiling.
//
// Conventions: the first bitmap argument's DoProgress is asked before each row
// with the fraction done so far; False stops the operation at once. A failed
// pixel-size or size check prints its assertion (module SysBitmapUtils, the
// operation's line) and the operation returns without touching any pixel; a
// format that is not the expected object but has the right pixel size is
// reported and processed. "div" truncates toward zero, "shr" floors.

#include <cstdint>
#include <span>

#include "core/jdTypes.h"
#include "imaging/SysBitmap.h"

class TImage;

// One entry of the blend table, indexed by destination alpha * 256 + source alpha.
struct TBlendEntry {
  int32_t ResultAlpha;  // 255 - ((255 - Da) * (255 - Sa)) div 255
  int32_t DstWeight;    // ((255 - Sa) * Da) div 255
  float InvAlpha;       // 1 / ResultAlpha (unset when ResultAlpha is 0)
  int32_t Reciprocal;   // 1048576 / ResultAlpha rounded half to even, 4112 stored as 4113
};
static_assert(sizeof(TBlendEntry) == 16);

// The table (65536 entries) once built, else nil. Built once by BuildBlendTable.
const TBlendEntry* BlendTable();
void BuildBlendTable();
// Composites Count 32-bit pixels of Src over Dst through the table (built by the caller).
void CompositeRow32(void* Dst, const void* Src, int32_t Count);

// ---- conversions and resizing ----
void ConvertRGB24ToARGB32(TSysBitmap* Src, TSysBitmap* Dst);
void ResizeNearest24(TSysBitmap* Src, TSysBitmap* Dst);
void ResizeNearest32(TSysBitmap* Src, TSysBitmap* Dst);
void ConvertA8ToB5G6R5(TSysBitmap* Src, TSysBitmap* Dst, std::span<const uint16_t> Table);
void ConvertB5G6R5ToRGB24(TSysBitmap* Src, TSysBitmap* Dst);

// ---- alpha ----
void FixAlphaRect(TSysBitmap* Bitmap, TPoint TopLeft, TPoint BottomRight);
void FixAlphaBitmap(TSysBitmap* Bitmap);
void SetAlphaRect(TSysBitmap* Bitmap, TPoint TopLeft, TPoint BottomRight, uint8_t Alpha);
void AlphaFromBrightness24(TSysBitmap* Src, TSysBitmap* Dst);
void AlphaFromBrightness32(TSysBitmap* Bitmap, bool White);
bool CheckAlphaBinary(TSysBitmap* Bitmap, bool& IsGrey);
bool IsOpaqueBitmap(TSysBitmap* Bitmap);
bool HasSingleColor(TSysBitmap* Bitmap);

// ---- filters ----
void SmoothRect32(TSysBitmap* Bitmap, TPoint TopLeft, TPoint BottomRight);
void SmoothRect24(TSysBitmap* Bitmap, TPoint TopLeft, TPoint BottomRight);
// Dst pixel (x, y) = the 1 2 1 / 2 4 2 / 1 2 1 filter around source pixel
// (2x, 2y), per byte, shr 4; reads beyond the source edges are clamped.
void HalveBitmap8(TSysBitmap* Src, TSysBitmap* Dst);
void HalveBitmap24(TSysBitmap* Src, TSysBitmap* Dst);
void HalveBitmap32(TSysBitmap* Src, TSysBitmap* Dst);
void SmearRows24(TSysBitmap* Bitmap, int32_t Factor);
void WhitenBySaturation(TSysBitmap* Bitmap);
void FillWhite32(TSysBitmap* Bitmap);
void Grayscale32(TSysBitmap* Bitmap);
void Sepia32(TSysBitmap* Bitmap);
void GrayscaleAverage32(TSysBitmap* Bitmap);
void DisabledLook32(TSysBitmap* Bitmap);

// ---- blending (rectangles through ClipCopyRect) ----
void BlendAlpha32On24(TSysBitmap* Dst, TSysBitmap* Src, TPoint DstTopLeft, TPoint DstBottomRight, TPoint SrcPos);
void BlendPremultiplied32On24(TSysBitmap* Dst, TSysBitmap* Src, TPoint DstTopLeft, TPoint DstBottomRight,
                              TPoint SrcPos);
void BlendAlpha32On24Opacity(TSysBitmap* Dst, TSysBitmap* Src, TPoint DstTopLeft, TPoint DstBottomRight,
                             TPoint SrcPos, int32_t Opacity);
void BlendAlpha32On32(TSysBitmap* Dst, TSysBitmap* Src, TPoint DstTopLeft, TPoint DstBottomRight, TPoint SrcPos);
bool CompositeRect32(TSysBitmap* Dst, int32_t X, int32_t Y, int32_t Width, int32_t Height, TSysBitmap* Src,
                     TPoint SrcPos);
bool CompositeRect32On24(TSysBitmap* Dst, int32_t X, int32_t Y, int32_t Width, int32_t Height, TSysBitmap* Src,
                         TPoint SrcPos);

// ---- flips and rotations ----
void FlipVertical24(TSysBitmap* Bitmap);
void FlipVertical32(TSysBitmap* Bitmap);
void Rotate180_32(TSysBitmap* Bitmap);
void Rotate180_24(TSysBitmap* Bitmap);
void RotateClockwise24(TSysBitmap* Src, TSysBitmap* Dst);
void RotateClockwise32(TSysBitmap* Src, TSysBitmap* Dst);
void RotateCounterClockwise24(TSysBitmap* Src, TSysBitmap* Dst);
void RotateCounterClockwise32(TSysBitmap* Src, TSysBitmap* Dst);

// ---- tiling ----
// Tiles the source rectangle over the destination rectangle; the grid starts
// Offset (brought into 0..TW, 0..TH) minus one tile left of and above it.
void TileBitmapRect(TSysBitmap* Dst, TSysBitmap* Src, TPoint DstTopLeft, TPoint DstBottomRight,
                    TPoint SrcTopLeft, TPoint SrcBottomRight, TPoint Offset);
// The same within the clip rectangle, the grid anchored to the unclipped one.
void TileBitmapClipped(TSysBitmap* Dst, TSysBitmap* Src, TPoint DstTopLeft, TPoint DstBottomRight,
                       TPoint SrcTopLeft, TPoint SrcBottomRight, TPoint ClipTopLeft, TPoint ClipBottomRight);
// Covers the area with level 0 of Image, tiles anchored at Origin; blended
// unless Opaque or the image has no alpha.
void TileImageRect(TSysBitmap* Dst, TPoint AreaTopLeft, TPoint AreaBottomRight, TImage* Image, TPoint Origin,
                   bool Opaque);
// A one-pixel outline of the frame in the image's pattern, within the clip.
void DrawImageFrame(TSysBitmap* Dst, TPoint FrameTopLeft, TPoint FrameBottomRight, TImage* Image,
                    TPoint ClipTopLeft, TPoint ClipBottomRight);

void SysBitmapUtils_Init();
void SysBitmapUtils_Final();
