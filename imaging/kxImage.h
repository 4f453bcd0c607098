#pragma once
// Images and bitmap stores. A TImage is a light, shareable handle on a
// TBitmapStore; the store knows the image's name, size and natural format,
// makes the bitmap of any mip level on request (level 0 full size, each
// further level half the one before) and caches every bitmap it made, per
// level and per (format, class) asked for, so repeated requests return the
// same object. The store's level lock is recursive: making level n asks the
// same store for level n - 1 while holding it.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "core/HookSlot.h"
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
  [[nodiscard]] virtual TImage* Clone();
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
extern THookSlot<TImageFromBitmapFunc> ImageFromBitmapFunc;
extern THookSlot<TBitmapFilter> RotateCCWFilter;
extern THookSlot<TBitmapFilter> RotateCWFilter;
extern THookSlot<TBitmapFilter> Rotate180Filter;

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

// ---- the image loader registry ----
//
// Loaders register at start-up, in module order, for the extensions they
// understand; afterwards the registry is only read, so loads may run on any
// thread. A load offers the stream to the loaders whose extension matches the
// file name's (every loader when the name has none) until one returns a store.

class TStream;

// Decodes Src into a new store with one reference for the caller, or returns
// nil when the data is not in the loader's format (leaving Src and its
// position alone). With TakeOwnership, a loader that returns a store takes
// over the caller's reference to Src. AFilter, when set, goes to the store's
// constructor.
using TImageLoadFunc = TBitmapStore* (*)(TStream* Src, const UnicodeString& FN, bool TakeOwnership,
                                         TLoadFilter AFilter);

struct TImageLoader {
  TImageLoadFunc LoadFunc = nullptr;
  std::vector<UnicodeString> Exts;  // each begins with "."
};

// Given to every store made by LoadImageFromStream; empty unless set.
extern THookSlot<TLoadFilter> DefaultLoadFilter;

// Appends a loader. Each extension loses leading characters below 33 and one
// "*"; a "." is put in front when the rest does not begin with one (so
// "*.png", " png" and "png" all give ".png"). Letter case is kept.
void RegisterImageLoader(TImageLoadFunc LoadFunc, std::span<const UnicodeString> Exts);
void RegisterImageLoader(TImageLoadFunc LoadFunc, std::initializer_list<UnicodeString> Exts);
// The registered loaders, in registration order (read-only).
std::span<const TImageLoader> ImageLoaders();
// Tests only: forgets the loaders registered after the first Count.
void TruncateImageLoadersForTest(int32_t Count);

// The store of the first loader that accepts Stream, or nil. The extension
// of FileName chooses the loaders (compared case-insensitively by the
// locale); a PNG signature under exactly ".bmp" is offered to ".png" loaders.
// When no loader accepts the data and TakeOwnership is set, the caller's
// reference to Stream is released.
[[nodiscard]] TBitmapStore* LoadImage(TStream* Stream, const UnicodeString& FileName, bool TakeOwnership,
                                     TLoadFilter Filter);
// LoadImage with DefaultLoadFilter, the store wrapped in a new image that
// holds its only reference; nil when no loader accepts the data.
[[nodiscard]] TImage* LoadImageFromStream(TStream* Stream, const UnicodeString& FileName);
[[nodiscard]] TImage* LoadImageFromStream(TStream* Stream, const UnicodeString& FileName, bool TakeOwnership);
// Opens the file through the ReadFile hook (an exception of the hook passes
// to the caller); nil when it gives no stream or the decoding raises.
[[nodiscard]] TImage* LoadImageFromFile(const UnicodeString& FileName);
// Decodes a copy of Data; nil when no loader accepts it or the decoding raises.
[[nodiscard]] TImage* LoadImageFromString(const std::string& Data, const UnicodeString& FileName);

// True when the next 8 bytes are the PNG signature; the position is restored.
bool IsPngStream(TStream* Stream);

// Frees (releases) the object in Item and sets Item to nil; False when Item is nil.
bool ReleaseImage(TObject*& Item);
template <class T>
  requires std::derived_from<T, TObject>
bool ReleaseImage(T*& Item) {
  TObject* Obj = Item;
  const bool Result = ReleaseImage(Obj);
  Item = nullptr;
  return Result;
}
// ReleaseImage on the first min(size, MaxCount) entries (none when MaxCount
// < 0); that number.
template <class T>
  requires std::derived_from<T, TObject>
int32_t ReleaseImages(std::span<T*> Items, int32_t MaxCount) {
  if (MaxCount < 0) return 0;
  const int32_t N = int32_t(std::min<size_t>(Items.size(), size_t(MaxCount)));
  for (int32_t I = 0; I < N; ++I) ReleaseImage(Items[size_t(I)]);
  return N;
}

// A-Z lowered, every character from 128 up replaced by "?", the rest kept.
std::string AsciiLowerString(const UnicodeString& Text);

void kxImage_Init();
void kxImage_Final();
