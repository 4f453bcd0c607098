/*
 * Turns streams into images and hands out their pixels in whatever format and bitmap class a
 * caller needs. The load functions offer a stream to the registered loaders; the resulting
 * TBitmapStore is shared by reference count among TImage objects. A bitmap request goes from the
 * image to the store, which fetches each mip level once, then caches every converted variant
 * beside it until the store is disposed. Levels and attachments have separate locks, while the
 * loader registry has none.
 */
#include "imaging/kxImage.h"

#include <algorithm>
#include <string>

#include "core/Rounding.h"
#include "core/jdStringUtils.h"
#include "services/jdSystemFolders.h"
#include "services/kxStream.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxColorProfile.h"

THookSlot<TImageFromBitmapFunc> ImageFromBitmapFunc;
THookSlot<TBitmapFilter> RotateCCWFilter;
THookSlot<TBitmapFilter> RotateCWFilter;
THookSlot<TBitmapFilter> Rotate180Filter;
// LoadImageFromStream reads this at each call, so a new value affects later loads only.
THookSlot<TLoadFilter> DefaultLoadFilter;

namespace {

// Gives up one reference of Obj when there is one.
inline void ReleaseIfAny(TRefObject* Obj) {
  if (Obj) Obj->Release();
}

constexpr const char* ModuleName = "kxImage";

void Report(const std::string& Message) { RaiseAssertion(Message, ModuleName, 0, __builtin_frame_address(0)); }

void Append(TLevelCache& L, TBitmap* B) {
  // The vector's size is the capacity (4, 8, 16 and so on) and Count the part in use, so loops
  // must stop at Count.
  if (L.Count >= int32_t(L.Bitmaps.size())) L.Bitmaps.resize(L.Bitmaps.empty() ? 4 : L.Bitmaps.size() * 2);
  L.Bitmaps[size_t(L.Count++)] = B;
}

// Leaves the lock on every way out of GetLevelBitmap.
struct TLockGuard {
  TCriticalSection* L;
  explicit TLockGuard(TCriticalSection* Lock) : L(Lock) { L->Enter(); }
  ~TLockGuard() { L->Leave(); }
};

}  // namespace

// ---- TBitmapStore ----

void TBitmapStore::Create() {
  TRefObject::Create();
  // With two locks, attachments stay reachable while another thread holds the level lock for a
  // long decode.
  FAttachLock = New<TCriticalSection>();
  FLevelLock = New<TCriticalSection>();
}

void TBitmapStore::Dispose() {
  // Entry 0 may be lent by the source, in which case FirstOwned is 1 and it is skipped. Later
  // entries are conversions made for this store and are freed.
  for (TLevelCache& L : Levels)
    for (int32_t I = L.FirstOwned; I < L.Count; ++I) Free(L.Bitmaps[size_t(I)]);
  Levels.clear();
  Free(std::exchange(FAttachLock, nullptr));
  Free(std::exchange(FLevelLock, nullptr));
  if (FAttachments) FAttachments->Clear();
  Free(std::exchange(FAttachments, nullptr));
  Free(std::exchange(ColorProfile, nullptr));
  TRefObject::Dispose();
}

// A null AClass or PixelFormat accepts anything. Formats are compared by address, so each format
// must exist as one shared object; descendants of AClass also match.
TBitmap* TBitmapStore::MatchBitmap(TBitmap* Bitmap, TClass AClass, TPixelFormat* PixelFormat) {
  if (!Bitmap) return nullptr;
  if (PixelFormat && PixelFormat != Bitmap->GetPixelFormat()) return nullptr;
  if (AClass && !Bitmap->InheritsFrom(AClass)) return nullptr;
  return Bitmap;
}

// Looks for a cached match, else fetches the level's base bitmap, else converts that base and
// caches the result. The lock is held throughout, so two threads never build the same variant
// twice, and it must be re-entrant because GetMipLevel may ask for a lower level on the same
// thread. The bitmap returned still belongs to the cache or its lender; callers must not free it.
TBitmap* TBitmapStore::GetLevelBitmap(int32_t Index, TPixelFormat* PixelFormat, TClass AClass) {
  if (Index < 0) {
    // A negative level has no cache slot; the store reports it (GetMipLevel).
    TMipLevelResult Res = GetMipLevel(Index, PixelFormat, AClass);
    // Nothing caches this bitmap, so an owned one has to be freed here.
    if (Res.Bitmap && Res.Owned) Free(Res.Bitmap);
    return nullptr;
  }
  TLockGuard Guard(FLevelLock);
  if (size_t(Index) >= Levels.size()) {
    // Capacity doubles until the index fits: from empty, index 9 goes 4, 8, 16.
    size_t Cap = Levels.empty() ? 4 : Levels.size() * 2;
    while (Cap <= size_t(Index)) Cap *= 2;
    Levels.resize(Cap);
  }
  TLevelCache& Level = Levels[size_t(Index)];
  for (int32_t I = 0; I < Level.Count; ++I)
    if (TBitmap* B = MatchBitmap(Level.Bitmaps[size_t(I)], AClass, PixelFormat)) return B;
  TBitmap* Base;
  if (Level.Count > 0) {
    // Variants are always converted from the first entry, never from another conversion, so losses
    // do not add up.
    Base = Level.Bitmaps[0];
  } else {
    TMipLevelResult Res = GetMipLevel(Index, PixelFormat, AClass);
    if (!Res.Bitmap) {
      std::string Text(1, '"');
      Text.append(ClassName()).append(".GetMipLevel(").append(std::to_string(Index)).append(")\" Not Assigned");
      Report(Text);
      return nullptr;
    }
    if (Res.Index != Index) Report("Incorrect MipLevelIndex");
    // The level vector may have grown during GetMipLevel (it asks for level n - 1).
    TLevelCache& L = Levels[size_t(Index)];
    Append(L, Res.Bitmap);
    // An owned base is freed with the conversions from entry 0; a lent one is left alone by
    // starting at entry 1.
    L.FirstOwned = Res.Owned ? 0 : 1;
    Base = Res.Bitmap;
    // The source was told the wanted format and class and may have delivered them, which saves the
    // conversion.
    if (TBitmap* B = MatchBitmap(Base, AClass, PixelFormat)) return B;
  }
  // With no format asked for, the base's own is kept and only the class changes.
  if (!PixelFormat) PixelFormat = Base->GetPixelFormat();
  if (!PixelFormat) Report("kxBitmap.DefBitmapClass Not Assigned");
  TBitmap* Result = ConvertBitmap(Base, PixelFormat, AClass, OnProgress);
  if (!Result) {
    Report("Invalid Combination Of Bitmap Parameters");
    return nullptr;
  }
  Append(Levels[size_t(Index)], Result);
  return Result;
}

// The lock is entered even when the result is null, so every call needs a matching
// UnlockAttachments. The list may be used only between the two.
TList* TBitmapStore::LockAttachments(bool Create) {
  FAttachLock->Enter();
  if (!FAttachments && Create) FAttachments = New<TList>();
  return FAttachments;
}

void TBitmapStore::UnlockAttachments() { FAttachLock->Leave(); }

void TBitmapStore::AddAttachment(TObject* Item) {
  LockAttachments(true)->Add(Item);
  UnlockAttachments();
}

// The item comes back after the lock is left and without an added reference.
TObject* TBitmapStore::FindAttachment(TClass AClass) {
  TObject* Result = nullptr;
  if (TList* L = LockAttachments(false)) {
    int32_t I;
    if (L->FindClass(AClass, I)) Result = L->GetItem(I);
  }
  UnlockAttachments();
  return Result;
}

bool TBitmapStore::RemoveAttachment(TObject* Item) {
  bool Found = false;
  // Remove gives a negative index when the item is absent. With no list yet, nothing is created
  // and the answer is false.
  if (TList* L = LockAttachments(false)) Found = L->Remove(Item) >= 0;
  UnlockAttachments();
  return Found;
}

// ---- TImage ----

void TImage::Create(TBitmapStore* AStore) {
  TRefObject::Create();
  SYS_ASSERT(AStore, "", ModuleName, 0);
  if (!AStore) return;
  Store = AStore;
  // The image holds its own reference, so the creator can release the one it has. Params is then
  // copied, and later changes to it stay with this image.
  Store->AddRef();
  Params = Store->Params;
}

void TImage::Dispose() {
  ReleaseIfAny(std::exchange(Store, nullptr));
  if (FList) FList->Clear();
  Free(std::exchange(FList, nullptr));
  TRefObject::Dispose();
}

// The pixels are shared, not copied. Params comes afresh from the store, so changes made to this
// image's Params or list do not carry over.
TImage* TImage::Clone() { return New<TImage>(Store); }

TBitmap* TImage::GetBitmap() { return Store ? Store->GetLevelBitmap(0, nullptr, nullptr) : nullptr; }

TList* TImage::GetList() {
  if (!FList) FList = New<TList>();
  return FList;
}

// ---- functions ----

TDirectBitmap* GetImageDirectBitmap(TImage* Image) {
  if (!Image || !Image->Store) return nullptr;
  TPixelFormat* F = Image->Params.PixelFormat;
  // The image's Params decide about alpha, not the cached bitmap; a missing format counts as
  // having none.
  TPixelFormat* Want = F && F->HasAlpha ? pfA8R8G8B8 : pfR8G8B8;
  return static_cast<TDirectBitmap*>(Image->Store->GetLevelBitmap(0, Want, TDirectBitmap::ClassInfo()));
}

TSysBitmap* GetImageSysBitmap(TImage* Image, bool WantAlpha, bool UsePremultiplied, bool ForcePremultiplied) {
  if (!Image || !Image->Store) return nullptr;
  // Without WantAlpha the premultiply flags have no effect. UsePremultiplied only follows an image
  // that is already premultiplied, while ForcePremultiplied asks for it regardless.
  TPixelFormat* F = Image->Params.PixelFormat;
  TPixelFormat* Want;
  if (!WantAlpha || !F || !F->HasAlpha)
    Want = pfR8G8B8;
  else if (ForcePremultiplied || (UsePremultiplied && F->Premultiplied))
    Want = pfA8R8G8B8Premul;
  else
    Want = pfA8R8G8B8;
  return static_cast<TSysBitmap*>(Image->Store->GetLevelBitmap(0, Want, TSysBitmap::ClassInfo()));
}

// Picks the smallest level still larger than the target both ways. For 1000 x 800 and a 200 x 200
// target the sizes run 500 x 400, then 250 x 200, where the loop stops with Count 2; the answer is
// level 1, 500 x 400. An image not larger than the target gives 0.
int32_t MipLevelForSize(TSize Size, int32_t TargetWidth, int32_t TargetHeight) {
  SYS_ASSERT(TargetWidth > 0 && TargetHeight > 0, "", ModuleName, 0);
  if (TargetWidth <= 0 || TargetHeight <= 0) return 0;  // the loop below would not end
  int32_t Count = 0;
  // 64 bits keep W + 1 from overflowing at the largest int32_t.
  int64_t W = Size.CX, H = Size.CY;
  while (W > TargetWidth && H > TargetHeight) {
    ++Count;
    W = (W + 1) / 2;
    H = (H + 1) / 2;
  }
  return std::max(Count - 1, 0);
}

int32_t FindThresholdIndex(std::span<const int32_t> Thresholds, int32_t Count, float Value) {
  const int32_t Upper = std::min<int32_t>(Count, int32_t(Thresholds.size())) - 1;
  const int32_t Target = RoundHalfEven(100.0f * Value);
  for (int32_t I = 0; I < Upper; ++I)
    if (Thresholds[size_t(I)] >= Target) return I;
  return Upper;
}

// ---- the image loader registry ----

namespace {

// Capacity 8 when first needed, then doubled; Count entries are in use.
std::vector<TImageLoader> Loaders;
int32_t LoaderCount = 0;

constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Skips leading blanks and control characters, then one "*", and adds a missing dot: " *.png" and
// "png" both become ".png". Empty text stays empty.
UnicodeString NormalizeExt(const UnicodeString& Ext) {
  size_t I = 0;
  while (I < Ext.size() && Ext[I] < 33) ++I;
  if (I < Ext.size() && Ext[I] == u'*') ++I;
  UnicodeString Rest = Ext.substr(I);
  if (Rest.empty() || Rest[0] == u'.') return Rest;
  return u"." + Rest;
}

// A loader registered without extensions matches nothing here, so LoadImage tries it only for
// names that have no extension.
bool LoaderTakes(const TImageLoader& L, const UnicodeString& Ext) {
  for (const UnicodeString& E : L.Exts)
    if (LocaleCompareStr(E, Ext, true) == 0) return true;
  return false;
}

}  // namespace

void RegisterImageLoader(TImageLoadFunc LoadFunc, std::span<const UnicodeString> Exts) {
  if (LoaderCount >= int32_t(Loaders.size())) Loaders.resize(Loaders.empty() ? 8 : Loaders.size() * 2);
  TImageLoader& L = Loaders[size_t(LoaderCount++)];
  L.LoadFunc = LoadFunc;
  L.Exts.clear();
  for (const UnicodeString& E : Exts) L.Exts.push_back(NormalizeExt(E));
}

void RegisterImageLoader(TImageLoadFunc LoadFunc, std::initializer_list<UnicodeString> Exts) {
  RegisterImageLoader(LoadFunc, std::span<const UnicodeString>(Exts.begin(), Exts.size()));
}

// The span points into the registry, so a later registration that grows the vector invalidates it.
std::span<const TImageLoader> ImageLoaders() { return {Loaders.data(), size_t(LoaderCount)}; }

void TruncateImageLoadersForTest(int32_t Count) {
  for (int32_t I = std::max(Count, 0); I < LoaderCount; ++I) Loaders[size_t(I)] = TImageLoader();
  LoaderCount = std::clamp(Count, 0, LoaderCount);
}

bool IsPngStream(TStream* Stream) {
  if (!Stream) return false;
  uint8_t Head[8];
  const int32_t N = Stream->Read(Head, 0, 8);
  // Stepping back by the count actually read restores the position even for a stream shorter than
  // eight bytes; the stream must be seekable.
  if (N > 0) Stream->SetPosition(Stream->GetPosition() - N);
  return N == 8 && std::equal(Head, Head + 8, PngSignature);
}

TBitmapStore* LoadImage(TStream* Stream, const UnicodeString& FileName, bool TakeOwnership, TLoadFilter Filter) {
  if (!Stream) return nullptr;
  UnicodeString Ext = FileName.empty() ? UnicodeString() : ExtractFileExt(FileName);
  // Only the choice of loader changes; the loader still receives the original FileName.
  if (Ext == u".bmp" && IsPngStream(Stream)) Ext = u".png";
  // The extra reference keeps the stream alive while a loader that took it
  // over and then failed gives it up.
  Stream->AddRef();
  TBitmapStore* Result = nullptr;
  try {
    for (int32_t I = 0; I < LoaderCount && !Result; ++I) {
      const TImageLoader& L = Loaders[size_t(I)];
      // Without an extension every loader is tried in registration order until one returns a
      // store.
      if (!Ext.empty() && !LoaderTakes(L, Ext)) continue;
      Result = L.LoadFunc(Stream, FileName, TakeOwnership, Filter);
    }
  } catch (...) {
    // No store came back, so the references are given up as for a decline.
    Stream->Release();
    if (TakeOwnership) Stream->Release();
    throw;
  }
  Stream->Release();
  // When no loader delivers, the caller's reference is used up as well, so after passing
  // TakeOwnership the caller must not touch the stream.
  if (!Result && TakeOwnership) Stream->Release();
  return Result;
}

TImage* LoadImageFromStream(TStream* Stream, const UnicodeString& FileName, bool TakeOwnership) {
  TBitmapStore* Store = LoadImage(Stream, FileName, TakeOwnership, DefaultLoadFilter);
  if (!Store) return nullptr;
  TImage* Image = New<TImage>(Store);
  // The image has added its own reference, so giving up the loader's leaves the store living
  // exactly as long as its users.
  Store->Release();
  return Image;
}

TImage* LoadImageFromStream(TStream* Stream, const UnicodeString& FileName) {
  return LoadImageFromStream(Stream, FileName, false);
}

TImage* LoadImageFromFile(const UnicodeString& FileName) {
  TStream* Stream = ReadFile(FileName);
  if (!Stream) return nullptr;
  try {
    // Ownership passes with the call, which is why neither path here releases the stream.
    return LoadImageFromStream(Stream, FileName, true);
  } catch (const std::exception&) {
    PassIcuError();
    return nullptr;
  }
}

TImage* LoadImageFromString(const std::string& Data, const UnicodeString& FileName) {
  try {
    auto* Stream = New<TStringStream>(Data);
    return LoadImageFromStream(Stream, FileName, true);
  } catch (const std::exception&) {
    PassIcuError();
    return nullptr;
  }
}

bool ReleaseImage(TObject*& Item) {
  if (!Item) return false;
  // The caller's variable is cleared before the object is freed, so code run by the destruction
  // already sees null, and a second call returns false.
  Free(std::exchange(Item, nullptr));
  return true;
}

std::string AsciiLowerString(const UnicodeString& Text) {
  // One output byte per UTF-16 unit, prefilled with "?": a non-ASCII unit keeps that mark and a
  // surrogate pair yields two.
  std::string Result(Text.size(), '?');
  for (size_t I = 0; I < Text.size(); ++I) {
    const char16_t C = Text[I];
    if (C >= 128) continue;
    Result[I] = C >= u'A' && C <= u'Z' ? char(C + 32) : char(C);
  }
  return Result;
}

void kxImage_Init() {}

void kxImage_Final() {
  // Assigning a new vector gives the storage back, and the count must drop with it because it
  // indexes that storage.
  Loaders = std::vector<TImageLoader>();
  LoaderCount = 0;
}
