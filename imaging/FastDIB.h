#pragma once
// Device-independent bitmaps: TFastDIB is laid out like a BMP file in memory
// (an info header, a 256-entry colour table and one block of rows padded to
// 4 bytes, bottom-up when the height is positive, top-down when negative) and
// keeps a Core Graphics image descriptor over its block; TDibBitmap is the
// TSysBitmap that shows a TFastDIB's rows with row 0 at the top of the picture.
//
// Sizes are computed in 64 bits and capped by MaxBitmapPixels; a size over the
// cap leaves an empty DIB without a block. New blocks are zero-filled.
// 16-bit DIBs follow their masks: 5-6-5 is pfB5G6R5, any other pfB5G5R5X1.
//
// Around the DIB: BMP file reading (with run-length decoding) and writing, a
// packed in-memory DIB, rectangle copies between DIBs, palette ramps and
// rotation, and bulk pixel tools (alpha from an 8-bit DIB, premultiplication,
// red-blue exchange, alpha repair, distinct-colour counts).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/SysBitmap.h"
#include "platform/CGImage.h"

#pragma pack(push, 1)
struct TBMInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
using TFColorTable = TFColorA[256];
struct TBMInfo {
  TBMInfoHeader bmiHeader;
  TFColorTable bmiColors;  // with compression 3 the first three hold the red, green, blue masks
};
struct TBitmapFileHeader {
  uint16_t bfType;
  uint32_t bfSize;
  uint16_t bfReserved1;
  uint16_t bfReserved2;
  uint32_t bfOffBits;
};
struct TBitmapCoreHeader {
  uint32_t bcSize;
  uint16_t bcWidth;
  uint16_t bcHeight;
  uint16_t bcPlanes;
  uint16_t bcBitCount;
};
struct TRGBTriple {
  uint8_t rgbtBlue, rgbtGreen, rgbtRed;
};
struct TRGBQuad {
  uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct TBitmapCoreInfo {
  TBitmapCoreHeader bmciHeader;
  TRGBTriple bmciColors[256];
};
#pragma pack(pop)
static_assert(sizeof(TBMInfoHeader) == 40 && sizeof(TBMInfo) == 1064);
static_assert(sizeof(TBitmapFileHeader) == 14 && sizeof(TBitmapCoreHeader) == 12);
static_assert(sizeof(TRGBTriple) == 3 && sizeof(TRGBQuad) == 4 && sizeof(TBitmapCoreInfo) == 780);

using TLines = std::vector<uint8_t*>;

class TFastDIB;
class TStream;
using TDIBChangeEvent = TMethod<void(TFastDIB*)>;

class TFastDIB : public TRefObject {
  KX_CLASS(TFastDIB, TRefObject)
 public:
  void Create();
  void Dispose() override;

  void SetSize(int32_t Width, int32_t Height, int32_t BitsPerPixel);
  // With any channel width non-zero the DIB uses bit fields (compression 3).
  // Unless Force, nothing happens when size, depth and widths are unchanged.
  void SetSizeEx(int32_t Width, int32_t Height, int32_t BitsPerPixel, int32_t ARBits, int32_t AGBits,
                 int32_t ABBits, bool Force = false);
  // The size, depth, masks and (up to 8 bits) colour table of AInfo.
  void SetSizeInfo(const TBMInfo& AInfo);
  // Source's layout, and its pixels when CopyPixels.
  void Assign(TFastDIB* Source, bool CopyPixels);
  void CreateImage();
  void ReleaseImage();
  void RebuildImage();
  void FreeBits();

  // Y is the row in memory order; positions outside the DIB do nothing (read black / 0).
  void SetPixel(int32_t Y, int32_t X, TFColor Color);
  TFColor GetPixel(int32_t Y, int32_t X) const;
  void SetPixelIndex(int32_t Y, int32_t X, int32_t Index);
  int32_t GetPixelIndex(int32_t Y, int32_t X) const;
  void FillValue(uint32_t Value);
  void FillColor(TFColor Color);

  // Copies W x H pixels from Source at (SrcX, SrcY) to (X, Y), picture
  // coordinates turned into memory rows for bottom-up DIBs; clipped to both.
  // Equal depths of 8 bits and up copy bytes, others go pixel by pixel.
  void CopyRect(TFastDIB* Source, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t SrcX, int32_t SrcY);
  // A palette ramp through Colors over entries First..Last (inside 0..255).
  void FillColors(int32_t First, int32_t Last, std::span<const TFColor> Colors);
  // Rotates entries First..Last - 1 by Count places toward higher indexes;
  // nothing unless 0 < Count < Last - First and the range lies in the table.
  void ShiftColors(int32_t First, int32_t Last, int32_t Count);
  // The alpha byte of this 32-bit DIB := Source's 8-bit pixel at the same
  // place, over the area both have; nothing for other depths.
  void CopyAlphaFrom8(TFastDIB* Source);
  // 32 bits: colour channels := alpha * c shr 8 (alpha 0 clears, 255 keeps).
  void Premultiply();
  // 24 and 32 bits: the first and third byte of every pixel exchange.
  void SwapRB();
  // 32 bits (other depths assert and change nothing): when every alpha byte
  // is 0, all become 255.
  void FixAlpha();
  // The number of distinct pixel values (see the .cpp for each depth's rule).
  int32_t CountColors();
  // A BMP file: file header, info header, colour table, pixels.
  void SaveToStream(TStream* Stream);
  // Raises what the file stream raises.
  void SaveToFile(const UnicodeString& FileName);
  // The info header with its table, then the pixels.
  std::vector<uint8_t> PackedDib();
  // Takes Source's pixel block, layout and table, then frees Source.
  void TakeOver(TFastDIB* Source);

  int32_t Width() const { return Info.bmiHeader.biWidth; }
  int32_t Height() const { return Info.bmiHeader.biHeight; }
  int32_t Bpp() const { return Info.bmiHeader.biBitCount; }
  int64_t ImageSize() const { return int64_t(AbsHeight) * RowStride; }
  // The typed views: row Y, or nil when the depth uses another view.
  uint8_t* Pixels8(int32_t Y) const { return FView == 8 ? ScanLines[size_t(Y)] : nullptr; }
  uint16_t* Pixels16(int32_t Y) const {
    return FView == 16 ? reinterpret_cast<uint16_t*>(ScanLines[size_t(Y)]) : nullptr;
  }
  TFColor* Pixels24(int32_t Y) const { return FView == 24 ? reinterpret_cast<TFColor*>(ScanLines[size_t(Y)]) : nullptr; }
  TFColorA* Pixels32(int32_t Y) const {
    return FView == 32 ? reinterpret_cast<TFColorA*>(ScanLines[size_t(Y)]) : nullptr;
  }

  TDIBChangeEvent OnChange;
  platform::CGImageRef Image = nullptr;
  platform::CGDataProviderRef Provider = nullptr;
  int32_t RowStride = 0;
  int32_t AbsHeight = 0;
  int32_t Gap = 0;
  uint8_t* Bits = nullptr;
  TFColorA* Colors = nullptr;
  TBMInfo Info{};
  uint8_t BBits = 0, GBits = 0, RBits = 0;
  uint8_t BShr = 0, GShr = 0, RShr = 0;
  uint8_t GShl = 0, RShl = 0;
  TLines ScanLines;
  std::string LastError;
  bool OwnsBits = true;

 private:
  uint32_t PackColor(TFColor Color) const;
  uint8_t* PixelAt(int32_t Y, int32_t X) const;  // nil outside
  int32_t FView = 0;  // 8, 16, 24 or 32: the typed view that is set
};

// The TSysBitmap over a TFastDIB's rows, row 0 the top of the picture.
class TDibBitmap : public TSysBitmap {
  KX_CLASS(TDibBitmap, TSysBitmap)
 public:
  void Create(TFastDIB* ADIB, bool AOwnsDIB, TPixelFormat* PixelFormat);
  void Dispose() override;
  // The copy of TSysBitmap, then the DIB's platform image is rebuilt.
  void CopyRect(const TRect& DstRect, TBitmap* Source, TPoint SrcPos, int32_t APremultiply) override;
  TFastDIB* DIB = nullptr;
  bool OwnsDIB = false;
};

// The format of a depth: 8 Y8, 15 B5G5R5X1, 16 B5G6R5, 24 R8G8B8, 32 A8R8G8B8;
// another depth asserts and gives nil.
TPixelFormat* DibPixelFormat(int32_t BitsPerPixel);
// The format of a DIB: its depth's, a 16-bit DIB by its masks.
TPixelFormat* DibFormatOf(const TFastDIB* DIB);

[[nodiscard]] TDibBitmap* NewDibBitmap(int32_t Width, int32_t Height, int32_t BitsPerPixel);
// The DIB gets the format's depth (pfB5G6R5 a 5-6-5 DIB), the bitmap the format.
[[nodiscard]] TDibBitmap* NewDibBitmap(int32_t Width, int32_t Height, TPixelFormat* PixelFormat);
[[nodiscard]] TDibBitmap* NewDibBitmapFromDIB(TFastDIB* DIB, bool OwnsDIB);
void EnsureDibSize(TFastDIB*& DIB, int32_t Width, int32_t Height, int32_t BitsPerPixel);
[[nodiscard]] TFastDIB* CopyDib(TFastDIB* Source);

// 1 bit: 255 or 0; 2-7 bits: the bits repeated into 8; otherwise V.
uint8_t ExpandBits(uint32_t Value, int32_t Bits);
// The first entry of Palette[0..MaxIndex] nearest to Color (sum of channel distances).
int32_t ClosestPaletteIndex(std::span<const TFColorA> Palette, int32_t MaxIndex, TFColor Color);
void MakeBitMasks(int32_t RBits, int32_t GBits, int32_t BBits, uint32_t& RedMask, uint32_t& GreenMask,
                  uint32_t& BlueMask);
void MaskBitCounts(uint32_t RedMask, uint32_t GreenMask, uint32_t BlueMask, int32_t& RBits, int32_t& GBits,
                   int32_t& BBits);

// ---- DIB files ----
//
// The file reader trusts nothing in the headers: the picture must be within
// MaxBitmapPixels with a depth of 1, 4, 8, 16, 24 or 32 bits, uncompressed
// rows must all be in the stream, run-length input is bounded by the bytes
// present, writes are clipped to the rows and the seek to the pixels stays
// inside the stream. Every failure leaves the DIB 0 x 0 at 24 bits.

// Reads a BMP file at the stream's position into DIB; 32-bit pictures get
// FixAlpha when asked. False on failure; a short read of the pixels is
// described in DIB->LastError.
[[nodiscard]] bool LoadDibFromStream(TFastDIB* DIB, TStream* Stream, bool FixAlpha);
// The same through a file stream opened for reading; False when it cannot open.
[[nodiscard]] bool LoadDibFromFile(TFastDIB* DIB, const UnicodeString& FileName, bool FixAlpha);
// Run-length pixels into DIB's rows in memory order, row 0 first; runs,
// deltas and blocks that leave a row are clipped; the input ends the picture.
void RleDecode8(std::span<const uint8_t> Data, TFastDIB* DIB);
void RleDecode4(std::span<const uint8_t> Data, TFastDIB* DIB);

// B or G shl 8 or R shl 16 or A shl 24.
uint32_t FRGBA(uint8_t R, uint8_t G, uint8_t B, uint8_t A);
TFColor FRGB(uint8_t R, uint8_t G, uint8_t B);
// Exchanges the lowest and third byte; the top byte cleared (RB) or kept (ARB).
uint32_t SwapColorRB(uint32_t C);
uint32_t SwapColorARB(uint32_t C);
// The four bytes reversed.
uint32_t SwapBytes32(uint32_t C);

// This module's link: TDibBitmap for TDibBitmap or one of its ancestors.
[[nodiscard]] TBitmap* DibAllocBitmap(int32_t W, int32_t H, TPixelFormat* APixelFormat, TClass AClass, TBitmap* ASrc,
                                      TOnBitmapProgress AOnProgress);

void FastDIB_Init();
void FastDIB_Final();
