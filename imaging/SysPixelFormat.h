#pragma once
// The implementation behind kxPixelFormat: the name parser, the interning
// table, the generic converters (byte moves, bit fields, same format), the
// fixed converters and their registration at start.
//
// Lookups take no lock: formats and converters are linked in front of their
// lists only when fully built, by one release store, and are never unlinked
// before the module's finalisation; readers load list heads with acquire.
// Insertions hold a lock (the global interning lock, or the source format's
// Lock) and re-check only the entries linked since their unlocked look-up, so
// two threads asking for the same name or pair get the same object.

#include <atomic>
#include <cstdint>
#include <vector>

#include "imaging/kxPixelFormat.h"
#include "services/jdThreads2.h"

// One channel: Kind 0 pad, 1 red, 2 green, 3 blue, 4 alpha or grey.
struct TPixValue {
  uint8_t Kind = 0;
  int32_t Bits = 0;
  bool Premultiplied = false;  // the letter was lower case
  uint8_t Letter = 0;          // as written
};

// The channels of one format, least significant first (the reverse of the name).
struct TConvertFormat {
  std::vector<TPixValue> Items;
  int32_t Count = 0;
};

// Formats larger than this (or with a channel wider than 32 bits) are refused
// at creation, so converters work on at most 16-byte pixels.
inline constexpr int32_t MaxPixelFormatBits = 128;
inline constexpr int32_t MaxChannelBits = 32;

class TConvertOperator;

class TCommonPixelFormat : public TPixelFormat {
  KX_CLASS(TCommonPixelFormat, TPixelFormat)
 public:
  // Parses Name into Parts and derives the flags; a name that does not parse
  // (or exceeds the size limits) asserts and leaves a format without channels.
  // The 16-bit names "B5G6R5" and "B5G5R5X1" get the channels of "R5G6B5" and
  // "X1R5G5B5" (the 16-bit rule).
  void Create(const TByteString& AName);
  // Frees the lock, every converter of the list and the next format of the chain.
  void Dispose() override;

  TConvertFormat Parts;
  TCriticalSection* Lock = nullptr;  // guards the converter list

  // The converter from this format to Dst, when one is listed.
  TConvertOperator* FindConverter(TPixelFormat* Dst, TConvertOperator* Stop) const;

 private:
  friend TCommonPixelFormat* PixelFormatByName(const TByteString& Name);
  friend TPixelConverter* GetPixelConverter(TPixelFormat* Dst, TPixelFormat* Src);
  friend void RegisterPixelConverter(TPixelFormat* Dst, TPixelFormat* Src, TConvertOperator* Converter);
  friend void SysPixelFormat_Final();
  void LinkConverter(TConvertOperator* C, TPixelFormat* Dst);
  TCommonPixelFormat* FNext = nullptr;  // the next format of the interning bucket
  std::atomic<TConvertOperator*> FConverters{nullptr};
};

// The typed line forms turned into one raw Convert over Count >= 1 pixels.
class TConvertOperator : public TPixelConverter {
  KX_CLASS(TConvertOperator, TPixelConverter)
 public:
  void ConvertLine8(std::span<uint8_t> Dst, std::span<const uint8_t> Src, int32_t DstX, int32_t SrcOffset,
                    int32_t Count) override;
  void ConvertLine16(std::span<uint16_t> Dst, std::span<const uint8_t> Src, int32_t DstX,
                     int32_t SrcOffset, int32_t Count) override;
  void ConvertLine24(std::span<TFColor> Dst, std::span<const uint8_t> Src, int32_t DstX, int32_t SrcOffset,
                     int32_t Count) override;
  void ConvertLine32(std::span<TFColorA> Dst, std::span<const uint8_t> Src, int32_t DstX,
                     int32_t SrcOffset, int32_t Count) override;
  // Count consecutive pixels from Src to Dst; the caller vouches for the room.
  virtual void Convert(void* Dst, const void* Src, int32_t Count) = 0;

  TPixelFormat* DstFormat = nullptr;  // the key under which the converter is listed
  TPixelFormat* SrcFormat = nullptr;  // the format whose list holds it

 private:
  friend class TCommonPixelFormat;
  friend TPixelConverter* GetPixelConverter(TPixelFormat* Dst, TPixelFormat* Src);
  void ConvertChecked(std::span<uint8_t> Dst, int64_t DstByte, std::span<const uint8_t> Src,
                      int32_t SrcOffset, int32_t Count);
  TConvertOperator* FNext = nullptr;
};

class TDirectConvertor : public TConvertOperator {
  KX_CLASS(TDirectConvertor, TConvertOperator)
 public:
  void Create(int32_t BytesPerPixel);
  void Convert(void* Dst, const void* Src, int32_t Count) override;

 private:
  int32_t FBytesPerPixel = 0;
};

// Byte moves and fills per pixel; see the .cpp for wide channels.
struct TConvertByte {
  std::vector<int32_t> SrcIndex, DstIndex;
  int32_t MoveCount = 0;
  std::vector<int32_t> FillIndex, FillValue;
  int32_t FillCount = 0;
  int32_t SrcPixelSize = 0, DstPixelSize = 0;
};

class TByteConvertor : public TConvertOperator {
  KX_CLASS(TByteConvertor, TConvertOperator)
 public:
  void Create(const TConvertFormat& Dst, const TConvertFormat& Src, int32_t DstBytes, int32_t SrcBytes);
  void Convert(void* Dst, const void* Src, int32_t Count) override;
  const TConvertByte& Map() const { return FMap; }

 private:
  TConvertByte FMap;
};

// Bit fields per pixel through lookup tables per channel kind.
struct TBitConvert {
  TConvertFormat Src, Dst;
  int32_t SrcPixelSize = 0, DstPixelSize = 0;
  int32_t TableStart[5] = {-1, -1, -1, -1, -1};
  int32_t Default[5] = {};
  std::vector<int32_t> Table;
};

class TBitConvertor : public TConvertOperator {
  KX_CLASS(TBitConvertor, TConvertOperator)
 public:
  void Create(const TConvertFormat& Dst, const TConvertFormat& Src, int32_t DstBytes, int32_t SrcBytes);
  void Convert(void* Dst, const void* Src, int32_t Count) override;

  // One destination channel: where its value comes from.
  struct TDstChannel {
    int32_t Pos, Width, Kind;
  };

 private:
  template <class U>
  void ConvertAs(uint8_t* Dst, const uint8_t* Src, int32_t Count) const;
  uint32_t MapValue(int32_t Kind, uint32_t V) const;
  TBitConvert FMap;
  int32_t FSrcPos[5] = {}, FSrcWidth[5] = {}, FDstWidth[5] = {};
  std::vector<TDstChannel> FMapped;  // destination channels fed from the source
  unsigned __int128 FConst = 0;      // the defaults of the channels the source lacks
};

class TAYtoRGBConvertor : public TConvertOperator {
  KX_CLASS(TAYtoRGBConvertor, TConvertOperator)
 public:
  void Convert(void* Dst, const void* Src, int32_t Count) override;
};

// One grey byte into a 16-bit pixel of the 16-bit rule's layouts.
enum T16BitLayout : uint8_t { lay_R5G6B5, lay_X1R5G5B5 };
class TAYtoRGB16Convertor : public TConvertOperator {
  KX_CLASS(TAYtoRGB16Convertor, TConvertOperator)
 public:
  void Create(T16BitLayout Layout);
  void Convert(void* Dst, const void* Src, int32_t Count) override;

 private:
  T16BitLayout FLayout = lay_R5G6B5;
};

class TRGBToRGBA : public TConvertOperator {
  KX_CLASS(TRGBToRGBA, TConvertOperator)
 public:
  void Convert(void* Dst, const void* Src, int32_t Count) override;
};

class TRGBAToRGB : public TConvertOperator {
  KX_CLASS(TRGBAToRGB, TConvertOperator)
 public:
  void Convert(void* Dst, const void* Src, int32_t Count) override;
};

class TR5G6B5ToBGR8 : public TConvertOperator {
  KX_CLASS(TR5G6B5ToBGR8, TConvertOperator)
 public:
  void Convert(void* Dst, const void* Src, int32_t Count) override;
};

class TX1R5G5B5ToBGR8 : public TConvertOperator {
  KX_CLASS(TX1R5G5B5ToBGR8, TConvertOperator)
 public:
  void Convert(void* Dst, const void* Src, int32_t Count) override;
};

class TBGRAToPremulBGRA : public TConvertOperator {
  KX_CLASS(TBGRAToPremulBGRA, TConvertOperator)
 public:
  void Convert(void* Dst, const void* Src, int32_t Count) override;
};

class TPremulBGRAToBGRA : public TConvertOperator {
  KX_CLASS(TPremulBGRAToBGRA, TConvertOperator)
 public:
  void Convert(void* Dst, const void* Src, int32_t Count) override;
};

// Count 32-bit pixels premultiplied in place, c * alpha shr 8 (alpha 255 kept,
// alpha 0 gives all zero). Dst may equal Src.
void PremultiplyBGRA(uint8_t* Dst, const uint8_t* Src, int32_t Count);
// Count 3-byte pixels to 4-byte pixels with the fourth byte 255.
void RGBToRGBA(uint8_t* Dst, const uint8_t* Src, int32_t Count);
// Bytes bytes from Dst get the four bytes of Pattern (low byte first) over and
// over, the last repeat cut short; a solid run of 1-, 2- or 4-byte pixels.
void FillPattern4(uint8_t* Dst, uint32_t Pattern, int64_t Bytes);

// The interned format of the name (UTF-8 of the UTF-16 form).
TCommonPixelFormat* PixelFormatByName(const UnicodeString& Name);
TCommonPixelFormat* PixelFormatByName(const TByteString& Name);
// Nil for nil; the format itself when common; else the interned one of its name.
TCommonPixelFormat* AsCommonPixelFormat(TPixelFormat* Format);
// The converter from Src to Dst (destination first), made on first use; nil
// when either is nil.
TPixelConverter* GetPixelConverter(TPixelFormat* Dst, TPixelFormat* Src);
// Installs a fixed converter for the pair; the table takes ownership.
void RegisterPixelConverter(TPixelFormat* Dst, TPixelFormat* Src, TConvertOperator* Converter);
// The plain name grammar; false (Parts untouched) when the name does not parse.
[[nodiscard]] bool ParsePixelFormatName(TConvertFormat& Parts, const TByteString& Name);

void SysPixelFormat_Init();
void SysPixelFormat_Final();
