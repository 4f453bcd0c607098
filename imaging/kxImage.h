#pragma once
// Images and bitmap stores. A TImage is a light, shareable handle on a
// TBitmapStore; the store knows the image's name, size and natural format,
// makes the bitmap of any mip level on request (level 0 full size, each
// further level half the one before) and caches every bitmap it made, per
// level and per (format, class) asked for, so repeated requests return the
// same object. The store's level lock is recursive: making level n asks the
// same store for level n - 1 while holding it.

#include <cstdint>
#include <vector>

#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "core/kxLists.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxPixelFormat.h"
#include "services/jdThreads2.h"

class TColorProfile;
class TBitmapStore;
class TImage;
class TSysBitmap;
class TDirectBitmap;

struct TImageParams {
  UnicodeString Name;
  TSize Size{};
  TPixelFormat* PixelFormat = nullptr;
};

struct TMipLevelResult {
  TBitmap* Bitmap = nullptr;
  bool Owned = false;  // the receiver takes ownership of the bitmap
  int32_t Index = 0;
};

struct TLevelCache {
  std::vector<TBitmap*> Bitmaps;  // capacity 4, then doubled
  int32_t Count = 0;
  int32_t FirstOwned = 0;  // 1 when the level's base bitmap belongs to somebody else
};

// Changes a freshly made level (for example rotates it).
using TBitmapFilter = void (*)(TBitmapStore* Store, TMipLevelResult& Res);
// Given the parameters of a store being created, may change them and returns
// the filter for every level (or none).
using TLoadFilter = TMethod<TBitmapFilter(TImageParams& Params)>;

class TBitmapStore : public TRefObject {
  KX_CLASS(TBitmapStore, TRefObject)
 public:
  // Makes the two locks.
  void Create();
  // Frees the owned cached bitmaps, the locks, the attachments (releasing
  // counted ones) and the colour profile.
  void Dispose() override;

  // The bitmap of level Index (>= 0) in that format and class (nil: whatever
  // the level's base bitmap has); owned by the store, shared, never changed by
  // callers. nil (with an assertion) when it cannot be made.
  TBitmap* GetLevelBitmap(int32_t Index, TPixelFormat* PixelFormat, TClass AClass);

  // Enters the attachment lock and returns the list (made when Create is set;
  // else nil while there is none). UnlockAttachments leaves the lock.
  TList* LockAttachments(bool Create);
  void UnlockAttachments();
  void AddAttachment(TObject* Item);
  // The first attached object of that class or a subclass, or nil.
  TObject* FindAttachment(TClass AClass);
  // True when Item was attached; it is not released.
  bool RemoveAttachment(TObject* Item);

  // Makes the bitmap of one level.
  virtual TMipLevelResult GetMipLevel(int32_t Index, TPixelFormat* PixelFormat, TClass AClass) = 0;
  // Bitmap when it already is in that format (nil: any) and class (nil: any), else nil.
  virtual TBitmap* MatchBitmap(TBitmap* Bitmap, TClass AClass, TPixelFormat* PixelFormat);

  std::vector<TLevelCache> Levels;  // capacity 4, then doubled
  TImageParams Params;
  TColorProfile* ColorProfile = nullptr;  // owned
  TOnBitmapProgress OnProgress;           // handed to every bitmap the store makes

 private:
  TCriticalSection* FAttachLock = nullptr;
  TCriticalSection* FLevelLock = nullptr;
  TList* FAttachments = nullptr;
};

class TImage : public TRefObject {
  KX_CLASS(TImage, TRefObject)
 public:
  // Asserts an assigned store; keeps a counted reference and copies its Params.
  void Create(TBitmapStore* Store);
  void Dispose() override;
  // A new image on the same store.
  virtual TImage* Clone();
  // Level 0 in the base bitmap's own format and class.
  TBitmap* GetBitmap();
  // The list of attached objects, made on first use.
  TList* GetList();

  TBitmapStore* Store = nullptr;
  TImageParams Params;

 private:
  TList* FList = nullptr;
};

using TImageFromBitmapFunc = TImage* (*)(TBitmap* Bitmap, bool OwnsBitmap, const UnicodeString& Name);
// Set by SysImage's initialisation.
extern TImageFromBitmapFunc ImageFromBitmapFunc;
extern TBitmapFilter RotateCCWFilter;
extern TBitmapFilter RotateCWFilter;
extern TBitmapFilter Rotate180Filter;

// Level 0 as a TDirectBitmap: pfA8R8G8B8 when the image's format has alpha, else pfR8G8B8.
TDirectBitmap* GetImageDirectBitmap(TImage* Image);
// Level 0 as a TSysBitmap: pfR8G8B8 without wanted or present alpha;
// pfA8R8G8B8Premul when forced, or wanted and the image is premultiplied;
// otherwise pfA8R8G8B8.
TSysBitmap* GetImageSysBitmap(TImage* Image, bool WantAlpha, bool UsePremultiplied, bool ForcePremultiplied);
// The deepest level whose sides are both still larger than the targets, or 0.
int32_t MipLevelForSize(TSize Size, int32_t TargetWidth, int32_t TargetHeight);
// The first index below min(Count, length) - 1 whose threshold is at least
// 100 * Value rounded half to even; that upper index when none is.
int32_t FindThresholdIndex(std::span<const int32_t> Thresholds, int32_t Count, float Value);
