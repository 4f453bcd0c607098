#pragma once
// Bilinear resampling in 8.8 fixed point between pixel areas of 8, 24 and 32
// bits per pixel, and from 24 into 32 bits.
//
// Method: a column table gives, per destination column, the left source pixel
// and the right neighbour's weight (0..256); per destination row the two
// source rows around it are blended into one buffer through the MixBytesAlpha
// hook (skipped when the row falls exactly on a source row) and a row
// procedure then interpolates the buffer horizontally. The first and last
// destination rows and columns fall exactly on the source's first and last.
// When 4-byte rows are narrowed to half or less through the module's own blend
// (MixBytesAlpha32), each destination row is made straight from its two source
// rows instead (ResizeRowsLinear32), with the same bytes: only the pixels read
// are blended, and nothing goes through the buffer.
// Invariant: every read stays inside the source rows the params describe.

#include <cstdint>
#include <vector>

#include "imaging/SysBitmap.h"

// A plain description of a pixel area: rows need not be contiguous and may
// share another bitmap's pixels.
struct TBitmapParams {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerPixel = 0;
  TScanLines ScanLines;
};

// One destination column: the left source pixel and the right neighbour's
// share (0..256). Index is 32 bits wide so any source width can be described.
struct TMap {
  uint32_t Index;
  uint16_t Weight;
};

// Produces DstW destination pixels of one row from one source row.
using TXResizeProc = void (*)(void* Dst, const void* Src, const TMap* Maps, int32_t DstW);

struct TBilinearParams {
  TXResizeProc RowProc = nullptr;
  std::vector<uint8_t> Buffer;  // the blended source row
  std::vector<TMap> Maps;
  int32_t MapSrcW = 0;
  int32_t MapDstW = 0;
};

// (Bits - 1) div 8 + 1.
inline int32_t BytesPerPixelOfBits(int32_t Bits) { return (Bits - 1) / 8 + 1; }

// Resample Src into Dst of the same depth (1-8, 17-24, 25-32 bits) or a
// 24-bit Src into a 32-bit Dst (whose fourth bytes are never written). A depth
// outside the range asserts and leaves Dst unchanged; empty areas do nothing.
void ResampleBilinear8(const TBitmapParams& Dst, const TBitmapParams& Src);
void ResampleBilinear24(const TBitmapParams& Dst, const TBitmapParams& Src);
void ResampleBilinear32(const TBitmapParams& Dst, const TBitmapParams& Src);
void ResampleBilinear24To32(const TBitmapParams& Dst, const TBitmapParams& Src);

// Dst and Src must have the same pixel format object and each be a TSysBitmap
// or a TDirectBitmap of 8, 24 or 32 bits; then True. Otherwise False and
// nothing changes.
bool ResampleBilinear(TBitmap* Dst, TBitmap* Src);
// GetSysBitmapParams for a TSysBitmap, GetDirectBitmapParams for a
// TDirectBitmap (whole bitmap), else False.
[[nodiscard]] bool GetBitmapParams(TBitmapParams& Params, TBitmap* Bitmap);
// Size, depth and the bitmap's own row table (shared, not copied).
void GetSysBitmapParams(TBitmapParams& Params, TSysBitmap* Bitmap);
// The area clipped to the bitmap (an empty one becomes the zero rectangle),
// its rows advanced by Left pixels.
void GetSysBitmapParamsRect(TBitmapParams& Params, TSysBitmap* Bitmap, TPoint TopLeft,
                            TPoint BottomRight);
void GetDirectBitmapParams(TBitmapParams& Params, TDirectBitmap* Bitmap, TPoint TopLeft,
                           TPoint BottomRight);
void GetDirectBitmapParams(TBitmapParams& Params, TDirectBitmap* Bitmap);
// Negative sizes become 0, a depth below 1 becomes 1; Buffer gets the pixels
// of contiguous rows that the params point into.
void AllocBitmapParams(TBitmapParams& Params, int32_t Width, int32_t Height, int32_t BitsPerPixel,
                       std::vector<uint8_t>& Buffer);
// False only when width and height are above 0 and rows are present.
bool IsEmptyParams(const TBitmapParams& Params);

// The column table for DstW destination columns from SrcW source columns.
void BuildResizeMap(std::vector<TMap>& Maps, int32_t DstW, int32_t SrcW);
// The engine, with Params.RowProc chosen by the caller.
void BilinearResize(TBilinearParams& Params, const TBitmapParams& Dst, const TBitmapParams& Src);

// Row procedures: linear (uses Maps), copy, fill (the source's pixel 0).
void ResizeRowLinear8(void* Dst, const void* Src, const TMap* Maps, int32_t DstW);
void ResizeRowCopy8(void* Dst, const void* Src, const TMap* Maps, int32_t DstW);
void ResizeRowFill8(void* Dst, const void* Src, const TMap* Maps, int32_t DstW);
void ResizeRowLinear24(void* Dst, const void* Src, const TMap* Maps, int32_t DstW);
void ResizeRowCopy24(void* Dst, const void* Src, const TMap* Maps, int32_t DstW);
void ResizeRowFill24(void* Dst, const void* Src, const TMap* Maps, int32_t DstW);
void ResizeRowLinear32(void* Dst, const void* Src, const TMap* Maps, int32_t DstW);
void ResizeRowCopy32(void* Dst, const void* Src, const TMap* Maps, int32_t DstW);
void ResizeRowFill32(void* Dst, const void* Src, const TMap* Maps, int32_t DstW);
// The column table's weights as the 4-byte row kernel reads them: each
// column's weight twice, once for each 16-bit lane of a pixel's byte pair.
struct TColumnWeights {
  std::vector<uint16_t> Lanes;
  void Build(const TMap* Maps, int32_t DstW);
};
// One row of 4-byte pixels from two source rows at once: Top blended toward
// Bottom by Alpha256 as MixBytesAlpha32 blends whole rows, then interpolated
// as ResizeRowLinear32 does; reads only the pixels Maps names and their right
// neighbours. Weights is built from the same Maps. NextTop and NextBottom
// (either may be null) are only prefetched: the rows the next call will read.
void ResizeRowsLinear32(void* Dst, const void* Top, const void* Bottom, int32_t Alpha256, const TMap* Maps,
                        const TColumnWeights& Weights, int32_t DstW, const void* NextTop = nullptr,
                        const void* NextBottom = nullptr);
// 3-byte source pixels into bytes 0-2 of 4-byte destination pixels.
void ResizeRowLinear24To32(void* Dst, const void* Src, const TMap* Maps, int32_t DstW);
void ResizeRowCopy24To32(void* Dst, const void* Src, const TMap* Maps, int32_t DstW);
void ResizeRowFill24To32(void* Dst, const void* Src, const TMap* Maps, int32_t DstW);
