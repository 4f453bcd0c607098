#pragma once
// The bitmap abstraction the framework draws into and reads from (TBitmap),
// its plain in-memory implementation (TDirectBitmap), the clipping rule every
// rectangle copy shares, solid fills, and the factory hook AllocBitmap.
//
// The factory is a chain: a module that adds a bitmap class keeps the hook's
// value at start, installs its own link, and passes every request its class
// cannot serve to the link it kept; its finalisation puts the kept value back.
// A link serves a request when its class is AClass or a descendant of AClass.

#include <cstdint>
#include <span>
#include <vector>

#include "core/HookSlot.h"
#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "imaging/kxColorTypes.h"
#include "imaging/kxPixelFormat.h"

// The one size cap for bitmaps, device-independent bitmaps and image loaders.
inline constexpr int64_t MaxBitmapPixels = int64_t(1) << 28;
inline constexpr int32_t MaxBitmapSide = 65535;
// True when W x H pixels may be allocated: both sides 0..65535, at most 2^28 pixels.
bool BitmapSizeAllowed(int64_t W, int64_t H);

using TOnBitmapProgress = TMethod<bool(float)>;
using TFColorLine = std::vector<TFColor>;
using TFColorALine = std::vector<TFColorA>;

class TBitmap : public TRefObject {
  KX_CLASS(TBitmap, TRefObject)
 public:
  // A copy in its own format, class and handler; nil for classes no factory
  // link makes (views such as crop and tile bitmaps).
  [[nodiscard]] virtual TBitmap* Clone();
  // Copies min(Count, Width - X) pixels of row Y from pixel X into Buffer at
  // byte Offset; the bytes copied.
  virtual int32_t GetPixels(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) = 0;
  // Count pixels of row Y from pixel X into Buffer from element Offset; only
  // for formats of 1, 2, 3 or 4 bytes per pixel respectively.
  virtual void GetPixels8(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) = 0;
  virtual void GetPixels16(std::span<uint16_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) = 0;
  virtual void GetPixels24(std::span<TFColor> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) = 0;
  virtual void GetPixels32(std::span<TFColorA> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) = 0;

  // The handler's answer (False asks the running operation to stop); True without one.
  bool DoProgress(float Fraction);

  int32_t GetWidth() const { return FWidth; }
  int32_t GetHeight() const { return FHeight; }
  TPixelFormat* GetPixelFormat() const { return FPixelFormat; }
  TOnBitmapProgress OnProgress;

 protected:
  // Checks a GetPixels request against this bitmap and a buffer of BufferSize
  // bytes, asserting with the calling module's name and its three lines (row,
  // offset, buffer space); the bytes the run covers, 0 when refused or empty.
  int64_t CheckPixelRun(size_t BufferSize, int32_t Offset, int32_t X, int32_t Y, int32_t Count,
                        const char* Module, const int32_t (&Lines)[3]);

  int32_t FWidth = 0, FHeight = 0;
  TPixelFormat* FPixelFormat = nullptr;  // borrowed: formats live for the whole run
};
using TBitmapClass = TClass;

// A bitmap owning one array per row, typed by the format's bytes per pixel:
// Pixels8 (1 byte, and every size above 4 as Width x BytesPerPixel bytes),
// Pixels16, Pixels24 or Pixels32. Only the kind for the format exists.
class TDirectBitmap : public TBitmap {
  KX_CLASS(TDirectBitmap, TBitmap)
 public:
  // Width, Height >= 1, an assigned format and a size within the cap; each
  // violation asserts and leaves an empty 0 x 0 bitmap without rows.
  void Create(int32_t Width, int32_t Height, TPixelFormat* PixelFormat);
  void Dispose() override;

  int32_t GetPixels(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels8(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels16(std::span<uint16_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels24(std::span<TFColor> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels32(std::span<TFColorA> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  // Copies the clipped DstRect from Source at SrcPos, converting when the formats differ.
  virtual void CopyRect(const TRect& DstRect, TBitmap* Source, TPoint SrcPos);
  void CopyFrom(TBitmap* Source);

  // Row Y's first byte (nil outside the rows).
  uint8_t* RowBytes(int32_t Y);

  std::vector<std::vector<uint8_t>> Pixels8;
  std::vector<std::vector<uint16_t>> Pixels16;
  std::vector<TFColorLine> Pixels24;
  std::vector<TFColorALine> Pixels32;

 private:
  template <class T>
  void GetTyped(std::span<T> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count, int32_t Size,
                const char* Name);
};

using TAllocBitmapFunc = TBitmap* (*)(int32_t W, int32_t H, TPixelFormat* APixelFormat, TClass AClass,
                                      TBitmap* ASrc, TOnBitmapProgress AOnProgress);
// Set only by module initialisations; see the chain above.
extern THookSlot<TAllocBitmapFunc> AllocBitmap;
// This module's link: TDirectBitmap for TDirectBitmap or one of its ancestors.
[[nodiscard]] TBitmap* DirectAllocBitmap(int32_t W, int32_t H, TPixelFormat* APixelFormat, TClass AClass, TBitmap* ASrc,
                                         TOnBitmapProgress AOnProgress);

// AllocBitmap(W, H, PixelFormat, nil, nil, empty); without a hook it asserts and gives nil.
[[nodiscard]] TBitmap* NewBitmap(int32_t W, int32_t H, TPixelFormat* PixelFormat);
// A copy of Bitmap in the format (nil: its own) and class, with the handler
// (empty: its own); nil Bitmap asserts and gives nil.
[[nodiscard]] TBitmap* ConvertBitmap(TBitmap* Bitmap, TPixelFormat* PixelFormat, TClass AClass,
                                     TOnBitmapProgress OnProgress);
bool BitmapMatches(TBitmap* Bitmap, TPixelFormat* PixelFormat, TClass AClass);

// The part of a copy into DstRect (of a bitmap of DstSize) from SrcPos of
// Source that lies in both bitmaps; false when nothing is left.
struct TCopyArea {
  int32_t DstX, DstY, Width, Height, SrcX, SrcY;
};
bool ClipCopyArea(const TRect& DstRect, TSize DstSize, const TBitmap* Source, TPoint SrcPos, TCopyArea& Area);

// Clips a copy of Width x Height from source (SrcX, SrcY) to destination
// (DstX, DstY) against both sizes; true when something is left.
bool ClipCopyRect(int32_t& DstX, int32_t& DstY, int32_t& Width, int32_t& Height, int32_t& SrcX, int32_t& SrcY,
                  TSize DstSize, TSize SrcSize);

// Every pixel of Rect (clipped) gets Color in the bitmap's format; 16-bit
// pixels follow the 16-bit rule.
void FillBitmapRect(TDirectBitmap* Bitmap, const TRect& Rect, TColor Color);
// The alpha byte of every pixel of Rect, for pfA8R8G8B8 bitmaps only.
void FillBitmapAlpha(TDirectBitmap* Bitmap, const TRect& Rect, uint8_t Alpha);

void kxBitmap_Init();
void kxBitmap_Final();
