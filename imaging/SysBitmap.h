#pragma once
// TSysBitmap: a bitmap whose rows are reached through a table of row
// pointers, so one class presents pixels that live anywhere (a TDirectBitmap,
// a device-independent bitmap, another bitmap's rectangle). It never owns the
// pixel memory; TRefBitmap and TSysDirectWrapper tie that memory's lifetime to
// an owner they free when told to. Also: the copy with optional
// premultiplication, the pattern fill and this module's factory link.

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/kxBitmap.h"

using TScanLines = std::vector<uint8_t*>;

class TSysBitmap : public TBitmap {
  KX_CLASS(TSysBitmap, TBitmap)
 public:
  // Width >= 0 and one row per line of Height (0 x 0 allowed); a mismatch
  // asserts and leaves an empty bitmap.
  void Create(TSize Size, TPixelFormat* PixelFormat, const TScanLines& ScanLines, int32_t Stride);
  // Replaces size, format, rows and stride; sets the typed view of the pixel size.
  void SetScanLines(TSize Size, TPixelFormat* PixelFormat, const TScanLines& ScanLines, int32_t Stride);

  // min(Count, Width - X, room in Buffer) pixels; outside the limits nothing.
  int32_t GetPixels(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels8(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels16(std::span<uint16_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels24(std::span<TFColor> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels32(std::span<TFColorA> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  // Copies the clipped DstRect from Source at SrcPos row by row with progress;
  // APremultiply 255 (div 255) or 256 (shr 8) premultiplies what it wrote
  // when this format has alpha in 4 bytes; 0 does not.
  virtual void CopyRect(const TRect& DstRect, TBitmap* Source, TPoint SrcPos, int32_t APremultiply);
  void CopyFrom(TBitmap* Source);

  const TScanLines& GetScanLines() const { return FScanLines; }
  // Byte distance between rows in one block (negative bottom-up), 0 otherwise.
  int32_t GetStride() const { return FStride; }
  uint8_t* ScanLine(int32_t Y) const { return FScanLines[size_t(Y)]; }
  // The typed views: row Y, or nil when the format's pixel size is another.
  uint8_t* Pixels8(int32_t Y) const { return FViewBytes == 1 ? FScanLines[size_t(Y)] : nullptr; }
  uint16_t* Pixels16(int32_t Y) const {
    return FViewBytes == 2 ? reinterpret_cast<uint16_t*>(FScanLines[size_t(Y)]) : nullptr;
  }
  TFColor* Pixels24(int32_t Y) const {
    return FViewBytes == 3 ? reinterpret_cast<TFColor*>(FScanLines[size_t(Y)]) : nullptr;
  }
  TFColorA* Pixels32(int32_t Y) const {
    return FViewBytes == 4 ? reinterpret_cast<TFColorA*>(FScanLines[size_t(Y)]) : nullptr;
  }

 private:
  TScanLines FScanLines;
  int32_t FStride = 0;
  int32_t FViewBytes = 0;
};

// A TSysBitmap whose rows belong to Owner (freed with it when OwnsOwner).
class TRefBitmap : public TSysBitmap {
  KX_CLASS(TRefBitmap, TSysBitmap)
 public:
  void Create(TSize Size, TPixelFormat* PixelFormat, const TScanLines& ScanLines, int32_t Stride, TObject* Owner,
              bool OwnsOwner);
  void Dispose() override;
  TObject* Owner = nullptr;
  bool OwnsOwner = false;
};

// A rectangle of another TSysBitmap; writing to it writes into the source.
class TCropBitmap : public TRefBitmap {
  KX_CLASS(TCropBitmap, TRefBitmap)
 public:
  // Rect clipped to Source; an empty rectangle asserts and gives 0 x 0.
  void Create(const TRect& Rect, TSysBitmap* Source, bool OwnsSource);
};

// A TSysBitmap over a TDirectBitmap's rows: the factory chain's default class.
class TSysDirectWrapper : public TSysBitmap {
  KX_CLASS(TSysDirectWrapper, TSysBitmap)
 public:
  // A nil or empty Bitmap asserts and gives a 0 x 0 wrapper.
  void Create(TDirectBitmap* ABitmap, bool AOwnsBitmap);
  void Dispose() override;
  TDirectBitmap* Bitmap = nullptr;
  bool OwnsBitmap = false;
};

// AllocBitmap(W, H, PixelFormat, TSysBitmap, nil, empty): with the full chain a
// device-independent bitmap.
[[nodiscard]] TSysBitmap* NewSysBitmap(int32_t W, int32_t H, TPixelFormat* PixelFormat);
[[nodiscard]] TSysBitmap* NewSysBitmap(TSize Size, TPixelFormat* PixelFormat);
// A wrapper owning a new TDirectBitmap, made directly (not through the hook).
[[nodiscard]] TSysDirectWrapper* NewSysDirectWrapper(int32_t W, int32_t H, TPixelFormat* PixelFormat);
[[nodiscard]] TSysDirectWrapper* NewSysDirectWrapper(TSize Size, TPixelFormat* PixelFormat);

// Fills the clipped Rect with Color converted once to the bitmap's format;
// False for an empty intersection, else the progress handler's answer.
bool FillSysBitmapRect(TSysBitmap* Bitmap, const TRect& Rect, TColor Color);
// Pixels in the fill's 3072-byte pattern for a rectangle Width wide.
int32_t SysFillPatternPixels(int32_t BytesPerPixel, int32_t Width);
int32_t GetBytesPerPixel(TBitmap* Bitmap);

// 32-bit pixels: c * alpha shr 8 (PremultiplyPixel) or div 255 (...255);
// alpha 255 unchanged, alpha stays.
void PremultiplyPixel(TFColorA& Pixel);
void PremultiplyPixel255(TFColorA& Pixel);
void PremultiplyPixels(std::span<TFColorA> Pixels, int32_t Count);
void PremultiplyPixels255(std::span<TFColorA> Pixels, int32_t Count);

// This module's link of the factory chain: TSysDirectWrapper for AClass nil or
// an ancestor.
[[nodiscard]] TBitmap* SysAllocBitmap(int32_t W, int32_t H, TPixelFormat* APixelFormat, TClass AClass, TBitmap* ASrc,
                                      TOnBitmapProgress AOnProgress);

void SysBitmap_Init();
void SysBitmap_Final();
