#pragma once
// The concrete bitmap stores on system bitmaps: levels a decoder makes itself
// (CreateLevel), smaller levels made by halving the level above (averaged on
// premultiplied pixels when the image has alpha), the rotation filters that
// loaders may apply to every level, and the wrapping of one existing bitmap
// as an image.

#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"

class TSysBitmapStore : public TBitmapStore {
  KX_CLASS(TSysBitmapStore, TBitmapStore)
 public:
  // Sets Params; a Filter may change them and gives the level filter.
  void Create(const UnicodeString& Name, TSize Size, TPixelFormat* PixelFormat, TLoadFilter Filter);
  TMipLevelResult GetMipLevel(int32_t Index, TPixelFormat* PixelFormat, TClass AClass) override;
  // A TSysDirectWrapper asked for as its TDirectBitmap class gives the wrapped bitmap.
  TBitmap* MatchBitmap(TBitmap* Bitmap, TClass AClass, TPixelFormat* PixelFormat) override;
  // The bitmap of a level the store makes by itself, or a result without one.
  virtual TMipLevelResult CreateLevel(int32_t Index) = 0;

  TBitmapFilter LevelFilter = nullptr;
};

// A store over one existing bitmap: level 0 is that bitmap (not owned by the
// result), every other level is halved from it.
class TWrapperBitmapStore : public TSysBitmapStore {
  KX_CLASS(TWrapperBitmapStore, TSysBitmapStore)
 public:
  // Asserts an assigned bitmap.
  void Create(const UnicodeString& Name, TSysBitmap* Bitmap, bool OwnsBitmap, TLoadFilter Filter);
  void Dispose() override;
  TMipLevelResult CreateLevel(int32_t Index) override;

  TSysBitmap* Bitmap = nullptr;
  bool OwnsBitmap = false;
};

// An image whose store wraps Bitmap (a TDirectBitmap through a wrapper, any
// other non-system bitmap as a copy); nil for nil.
[[nodiscard]] TImage* ImageFromBitmap(TBitmap* Bitmap, bool OwnsBitmap, const UnicodeString& Name);
// Res's bitmap replaced by an owned copy in Format (the old one freed when owned).
void ConvertLevelResult(TBitmapStore* Store, TMipLevelResult& Res, TPixelFormat* Format);
void SysRotate180(TBitmapStore* Store, TMipLevelResult& Res);
void SysRotateCW(TBitmapStore* Store, TMipLevelResult& Res);
void SysRotateCCW(TBitmapStore* Store, TMipLevelResult& Res);

void SysImage_Init();
void SysImage_Final();
