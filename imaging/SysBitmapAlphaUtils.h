#pragma once
// Alpha operations on 32-bit system bitmaps: colour and alpha recovered from a
// picture rendered once on black and once on white, premultiplied colour made
// straight again, alpha scans, and the byte-row blend that the bilinear
// resampler reaches through the MixBytesAlpha hook.
//
// Arithmetic: "div 256" truncates toward zero; results are stored as bytes.

#include <cstdint>

#include "core/HookSlot.h"
#include "imaging/SysBitmap.h"

// Blends Size bytes of Src1 toward Src2 by Alpha256 / 256 (0 gives Src1, 256
// Src2) into Dst. Dst may be Src1 or Src2; otherwise the ranges must not overlap.
using TMixBytesAlpha = void (*)(void* Dst, const void* Src2, const void* Src1, int32_t Size,
                                int32_t Alpha256);
// Set to MixBytesAlpha32 by this module's initialisation; never reset.
extern THookSlot<TMixBytesAlpha> MixBytesAlpha;

// AlphaReciprocal[0] = 256, [i] = 65280 div i: c * entry(a) div 256 = c * 255 / a.
// Built by BuildAlphaReciprocal on first use and kept for the process's life.
extern int32_t AlphaReciprocal[256];
void BuildAlphaReciprocal();

// The hook's implementation: per 32-bit little-endian word two lane pairs
// (bytes 0/2 and 1/3) blended in 64-bit signed arithmetic, each pair's share
// truncated toward zero as one number; the tail of 0..3 bytes bytewise.
void MixBytesAlpha32(void* Dst, const void* Src2, const void* Src1, int32_t Size, int32_t Alpha256);
// Dst[i] = Src1[i] + (Alpha256 * (Src2[i] - Src1[i])) div 256 for each byte.
void MixBytesAlphaBytewise(void* Dst, const void* Src2, const void* Src1, int32_t Size,
                           int32_t Alpha256);

// Straight colour and alpha into OnBlack (A8R8G8B8) from the renders on black
// and on white (OnWhite R8G8B8) over Width x Height pixels (cut to both bitmaps):
// M = max over channels of black - white + 255; M >= 255 opaque, 0 < M < 255
// colour * 255 / M and alpha M, M <= 0 the whole pixel Fill.
void AlphaFromBlackWhite(TSysBitmap* OnBlack, TSysBitmap* OnWhite, int32_t Width, int32_t Height, TColor Fill);
// Alpha only; the colour stays premultiplied, M <= 0 gives transparent black.
void AlphaFromBlackWhitePremultiplied(TSysBitmap* OnBlack, TSysBitmap* OnWhite, int32_t Width, int32_t Height);
// The two above over the smaller of the two bitmaps.
void AlphaFromBlackWhiteBitmap(TSysBitmap* OnBlack, TSysBitmap* OnWhite, TColor Fill);
void AlphaFromBlackWhitePremultipliedBitmap(TSysBitmap* OnBlack, TSysBitmap* OnWhite);
// Alpha 0: the pixel becomes Fill; 255: unchanged; else c * AlphaReciprocal[a] div 256.
void UnpremultiplyAlpha(TSysBitmap* Bitmap, TColor Fill);
// True when some pixel has alpha; AllZero when every pixel is 0.
bool ScanAlpha(TSysBitmap* Bitmap, bool& AllZero);
// Colour but no alpha anywhere: False, nothing changed. All zero: filled with
// Fill; otherwise unpremultiplied. True in both of the latter cases.
bool FixTransparentBitmap(TSysBitmap* Bitmap, TColor Fill);

void SysBitmapAlphaUtils_Init();
void SysBitmapAlphaUtils_Final();
