#pragma once
// Reads pictures in the Windows bitmap format: BMP files (a file header, an
// info header, a palette or bit-field masks, then rows) and the bare DIBs of
// icon groups (no file header; colour rows followed by a 1-bit AND mask).
//
// Everything in the headers is outside input. Sizes are computed in 64 bits,
// a picture must fit MaxBitmapPixels before anything is allocated, and the
// rows of an uncompressed picture must lie inside the stream before a bitmap
// is made, so a lying header costs neither memory nor reads past the data.
// Run-length data is decoded into one palette index per pixel with every
// write checked against the index buffer. A rejected picture frees what was
// made and puts the stream back where the read began; an exception of the
// stream does the same and passes on.

#include <array>
#include <cstdint>
#include <span>

#include "imaging/FastDIB.h"
#include "imaging/kxBitmap.h"

class TStream;

// 256 RGBQUAD entries (B, G, R, reserved) as little-endian 32-bit values.
using TBmpPalette = std::array<uint32_t, 256>;

// At least 14 bytes must remain and the type must be "BM".
[[nodiscard]] bool ReadBmpFileHeader(TStream* Stream, TBitmapFileHeader& Header);
// The first 40 bytes of the info header; accepted when the bit count is set
// (or the compression is JPEG or PNG), width > 0, height is neither 0 nor
// -2^31, planes = 1 and compression < 6.
[[nodiscard]] bool ReadBmpInfoHeader(TStream* Stream, TBMInfoHeader& Header);
// Reads N entries, N = ColorsUsed when 1..Count, else Count; entries N to
// Count - 1 become 0. False on a short read.
[[nodiscard]] bool ReadBmpPalette(TStream* Stream, TBmpPalette& Palette, int32_t Count, uint32_t ColorsUsed);
// Decode run-length data into Buffer (Rows rows of Stride bytes, one palette
// index per pixel, stored order). Runs, blocks and reads that leave the buffer
// or the data reject the picture; an end-of-picture escape or running out of
// rows ends it.
[[nodiscard]] bool DecodeRle8(TStream* Stream, std::span<uint8_t> Buffer, int64_t Stride, int32_t Rows);
[[nodiscard]] bool DecodeRle4(TStream* Stream, std::span<uint8_t> Buffer, int64_t Stride, int32_t Rows);
// One stored row into one palette index per pixel (Row holds at least Width
// bytes); False when fewer bytes arrive than the row needs.
[[nodiscard]] bool UnpackRow1(TStream* Stream, std::span<uint8_t> Row, int32_t Width);
[[nodiscard]] bool UnpackRow4(TStream* Stream, std::span<uint8_t> Row, int32_t Width);
[[nodiscard]] bool UnpackRow8(TStream* Stream, std::span<uint8_t> Row, int32_t Width);
// B, G, R (24) or the whole entry (32) of each index's palette entry into Row.
void ExpandPalette24(std::span<const uint8_t> Indexes, const TBmpPalette& Palette, uint8_t* Row, int32_t Width);
void ExpandPalette32(std::span<const uint8_t> Indexes, const TBmpPalette& Palette, uint8_t* Row, int32_t Width);
// True when every fourth byte of a 32-bit bitmap is 0.
bool AllAlphaZero(TDirectBitmap* Bitmap);

// A BMP file starting at the stream's position: pfR8G8B8 (1, 4, 8, 24 bits,
// run-length 8 and 4), pfB5G5R5X1 or pfB5G6R5 (16 bits, words as stored) or
// pfA8R8G8B8 (32 bits; with FixAlpha an all-zero alpha becomes opaque). nil
// when rejected. Bit-field masks come from the info header when it has room
// for them (52 bytes or more; alpha from 56), else from the 12 bytes after
// it. At 16 bits they must describe X1R5G5B5 or R5G6B5; at 32 bits any masks
// of one run of bits each, apart, are read into B, G, R, A (no alpha mask:
// opaque), the stored order B, G, R, A taken as it is.
[[nodiscard]] TDirectBitmap* LoadBitmapFromStream(TStream* Stream, bool FixAlpha);
// An icon group's DIB at the stream's position (header height = colour rows +
// mask rows; palette or masks right after the first 40 header bytes), always
// pfA8R8G8B8; below 32 bits, or with all alpha 0, the AND
// mask makes its 1 bits transparent. nil when rejected.
[[nodiscard]] TDirectBitmap* LoadIconBitmap(TStream* Stream);
