#include "imaging/kxImage.h"

#include <algorithm>
#include <string>

#include "core/Rounding.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxColorProfile.h"

TImageFromBitmapFunc ImageFromBitmapFunc = nullptr;
TBitmapFilter RotateCCWFilter = nullptr;
TBitmapFilter RotateCWFilter = nullptr;
TBitmapFilter Rotate180Filter = nullptr;

namespace {

// Gives up one reference of Obj when there is one.
inline void ReleaseIfAny(TRefObject* Obj) {
  if (Obj) Obj->Release();
}

constexpr const char* ModuleName = "kxImage";

void Report(const std::string& Message) { RaiseAssertion(Message, ModuleName, 0, __builtin_frame_address(0)); }

void Append(TLevelCache& L, TBitmap* B) {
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
  FAttachLock = New<TCriticalSection>();
  FLevelLock = New<TCriticalSection>();
}

void TBitmapStore::Dispose() {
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

TBitmap* TBitmapStore::MatchBitmap(TBitmap* Bitmap, TClass AClass, TPixelFormat* PixelFormat) {
  if (!Bitmap) return nullptr;
  if (PixelFormat && PixelFormat != Bitmap->GetPixelFormat()) return nullptr;
  if (AClass && !Bitmap->InheritsFrom(AClass)) return nullptr;
  return Bitmap;
}

TBitmap* TBitmapStore::GetLevelBitmap(int32_t Index, TPixelFormat* PixelFormat, TClass AClass) {
  if (Index < 0) {
    // A negative level has no cache slot; the store reports it (GetMipLevel).
    TMipLevelResult Res = GetMipLevel(Index, PixelFormat, AClass);
    if (Res.Bitmap && Res.Owned) Free(Res.Bitmap);
    return nullptr;
  }
  TLockGuard Guard(FLevelLock);
  if (size_t(Index) >= Levels.size()) {
    size_t Cap = Levels.empty() ? 4 : Levels.size() * 2;
    while (Cap <= size_t(Index)) Cap *= 2;
    Levels.resize(Cap);
  }
  TLevelCache& Level = Levels[size_t(Index)];
  for (int32_t I = 0; I < Level.Count; ++I)
    if (TBitmap* B = MatchBitmap(Level.Bitmaps[size_t(I)], AClass, PixelFormat)) return B;
  TBitmap* Base;
  if (Level.Count > 0) {
    Base = Level.Bitmaps[0];
  } else {
    TMipLevelResult Res = GetMipLevel(Index, PixelFormat, AClass);
    if (!Res.Bitmap) {
      Report("\"" + std::string(ClassName()) + ".GetMipLevel(" + std::to_string(Index) + ")\" Not Assigned");
      return nullptr;
    }
    if (Res.Index != Index) Report("Incorrect MipLevelIndex");
    // The level vector may have grown during GetMipLevel (it asks for level n - 1).
    TLevelCache& L = Levels[size_t(Index)];
    Append(L, Res.Bitmap);
    L.FirstOwned = Res.Owned ? 0 : 1;
    Base = Res.Bitmap;
    if (TBitmap* B = MatchBitmap(Base, AClass, PixelFormat)) return B;
  }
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
  Store->AddRef();
  Params = Store->Params;
}

void TImage::Dispose() {
  ReleaseIfAny(std::exchange(Store, nullptr));
  if (FList) FList->Clear();
  Free(std::exchange(FList, nullptr));
  TRefObject::Dispose();
}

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
  TPixelFormat* Want = F && F->HasAlpha ? pfA8R8G8B8 : pfR8G8B8;
  return static_cast<TDirectBitmap*>(Image->Store->GetLevelBitmap(0, Want, TDirectBitmap::ClassInfo()));
}

TSysBitmap* GetImageSysBitmap(TImage* Image, bool WantAlpha, bool UsePremultiplied, bool ForcePremultiplied) {
  if (!Image || !Image->Store) return nullptr;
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

int32_t MipLevelForSize(TSize Size, int32_t TargetWidth, int32_t TargetHeight) {
  SYS_ASSERT(TargetWidth > 0 && TargetHeight > 0, "", ModuleName, 0);
  if (TargetWidth <= 0 || TargetHeight <= 0) return 0;  // the loop below would not end
  int32_t Count = 0;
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
