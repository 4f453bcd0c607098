#pragma once
// Pixel formats named by their channels, and pixel converters between them.
//
// A name lists its channel tokens most significant first ("A8R8G8B8"); a
// pixel is stored little-endian, so "A8R8G8B8" is the bytes blue, green, red,
// alpha. Every distinct name is one shared object (SysPixelFormat interns
// them), so formats compare by identity. This module holds the portable
// interface: the abstract classes, the standard format globals and two hooks
// that SysPixelFormat fills at start.
//
// The 16-bit rule, for the whole framework: pfB5G6R5 and pfB5G5R5X1 keep their
// names but hold the layouts of "R5G6B5" (red 11-15, green 5-10, blue 0-4) and
// "X1R5G5B5" (red 10-14, green 5-9, blue 0-4, bit 15 unused) in conversions,
// fills, device-independent bitmaps and the BMP loader.

#include <cstdint>
#include <span>

#include "core/HookSlot.h"
#include "core/SysObj.h"
#include "core/kxByteString.h"
#include "imaging/kxColorTypes.h"

// A pixel format: its name and the facts derived from it, set once at creation.
class TPixelFormat : public TRefObject {
  KX_CLASS(TPixelFormat, TRefObject)
 public:
  TByteString Name;
  bool HasRGB = false;          // some channel is red, green or blue
  bool HasY = false;            // some kind-4 channel was written "Y" or "y"
  bool HasAlpha = false;        // some kind-4 channel was written "A"
  bool Premultiplied = false;   // some channel letter was lower case
  bool SubByteChannel = false;  // some width is not a multiple of 8
  int32_t BytesPerPixel = 0;    // (BitsPerPixel - 1) div 8 + 1
  int32_t BitsPerPixel = 0;     // all widths, pad bits included
};

// Converts runs of pixels from one format (the one whose list holds it) into
// another. Each form writes Count pixels into Dst from pixel DstX (elements of
// 1, 2, 3 or 4 bytes), reading Src from byte SrcOffset. A run that does not fit
// either buffer asserts and converts nothing.
class TPixelConverter : public TRefObject {
  KX_CLASS(TPixelConverter, TRefObject)
 public:
  virtual void ConvertLine8(std::span<uint8_t> Dst, std::span<const uint8_t> Src, int32_t DstX,
                            int32_t SrcOffset, int32_t Count) = 0;
  virtual void ConvertLine16(std::span<uint16_t> Dst, std::span<const uint8_t> Src, int32_t DstX,
                             int32_t SrcOffset, int32_t Count) = 0;
  virtual void ConvertLine24(std::span<TFColor> Dst, std::span<const uint8_t> Src, int32_t DstX,
                             int32_t SrcOffset, int32_t Count) = 0;
  virtual void ConvertLine32(std::span<TFColorA> Dst, std::span<const uint8_t> Src, int32_t DstX,
                             int32_t SrcOffset, int32_t Count) = 0;
};

// The standard formats, set at start and never changed afterwards.
extern TPixelFormat* pfY8;
extern TPixelFormat* pfA8;
extern TPixelFormat* pfR8G8B8;
extern TPixelFormat* pfA8R8G8B8;
extern TPixelFormat* pfX8B8G8R8;
extern TPixelFormat* pfB8G8R8;
extern TPixelFormat* pfA8B8G8R8;
extern TPixelFormat* pfB5G6R5;    // 16-bit rule: red 11-15, green 5-10, blue 0-4
extern TPixelFormat* pfB5G5R5X1;  // 16-bit rule: red 10-14, green 5-9, blue 0-4
extern TPixelFormat* pfA8R8G8B8Premul;
extern TPixelFormat* pfA8B8G8R8Premul;
extern TPixelFormat* pfA16R16G16B16;

using TPixelFormatByNameFunc = TPixelFormat* (*)(const UnicodeString& Name);
using TGetPixelConverterFunc = TPixelConverter* (*)(TPixelFormat* Dst, TPixelFormat* Src);
// Nil until SysPixelFormat starts.
extern THookSlot<TPixelFormatByNameFunc> PixelFormatByNameFunc;
extern THookSlot<TGetPixelConverterFunc> GetPixelConverterFunc;

// Fills the twelve globals through PixelFormatByNameFunc.
void InitStandardPixelFormats();
// The format's name equals Name exactly; nil matches only "".
bool SamePixelFormatName(const TPixelFormat* Format, const UnicodeString& Name);
// The name; "" for nil.
UnicodeString PixelFormatName(const TPixelFormat* Format);
