/*
 * Supplies the mip levels of images held in system bitmaps and the filters that turn such a level
 * by 90 or 180 degrees. GetMipLevel first asks the store's CreateLevel; a bitmap from there passes
 * through LevelFilter, and without one the level is halved from the level above. A TMipLevelResult
 * carries the bitmap together with an Owned flag, and code that replaces the bitmap frees the old
 * one only when that flag is set. SysImage_Init puts the rotations and ImageFromBitmap into
 * function variables, through which other modules can reach them.
 */
#include "imaging/SysImage.h"

#include "imaging/SysBitmapUtils.h"

namespace {

constexpr const char* ModuleName = "SysImage";

void Report(std::string_view Message) { RaiseAssertion(Message, ModuleName, 0, __builtin_frame_address(0)); }

// The rotations' working format: with alpha A8R8G8B8, else R8G8B8.
TPixelFormat* RotationFormat(TBitmap* B) {
  return B && B->GetPixelFormat() && B->GetPixelFormat()->HasAlpha ? pfA8R8G8B8 : pfR8G8B8;
}

// Formats are compared by pointer, so a format object with an equal layout but another address
// does not match.
bool IsSysBitmapIn(TBitmap* B, TPixelFormat* F) {
  return B && B->InheritsFrom(TSysBitmap::ClassInfo()) && B->GetPixelFormat() == F;
}

void SysRotate90(TBitmapStore* Store, TMipLevelResult& Res, bool Clockwise) {
  if (!Res.Bitmap) return;
  TPixelFormat* F = RotationFormat(Res.Bitmap);
  // A borrowed bitmap may stay borrowed here, unlike in SysRotate180, because the turned pixels go
  // into a new bitmap and the source is only read.
  if (!IsSysBitmapIn(Res.Bitmap, F)) ConvertLevelResult(Store, Res, F);
  if (!IsSysBitmapIn(Res.Bitmap, F)) return;  // no copy could be made
  auto* Src = static_cast<TSysBitmap*>(Res.Bitmap);
  // Width and height change places: a 640 x 480 level becomes 480 x 640.
  TSysBitmap* Dst = NewSysBitmap(Src->GetHeight(), Src->GetWidth(), F);
  if (!Dst) return;
  if (Store) Dst->OnProgress = Store->OnProgress;
  if (F->BytesPerPixel == 4)
    (Clockwise ? RotateClockwise32 : RotateCounterClockwise32)(Src, Dst);
  else
    (Clockwise ? RotateClockwise24 : RotateCounterClockwise24)(Src, Dst);
  // A borrowed source still belongs to its store, so only an owned one is freed before the result
  // takes Dst.
  if (Res.Owned) Free(Src);
  Res.Bitmap = Dst;
  Res.Owned = true;
}

}  // namespace

// ---- TSysBitmapStore ----

void TSysBitmapStore::Create(const UnicodeString& Name, TSize Size, TPixelFormat* PixelFormat, TLoadFilter Filter) {
  TBitmapStore::Create();
  Params.Name = Name;
  Params.Size = Size;
  Params.PixelFormat = PixelFormat;
  // The filter runs after Params is filled, since it reads and may change them; what it returns is
  // applied by GetMipLevel to levels from CreateLevel.
  if (Filter) LevelFilter = Filter(Params);
}

TBitmap* TSysBitmapStore::MatchBitmap(TBitmap* Bitmap, TClass AClass, TPixelFormat* PixelFormat) {
  if (Bitmap && AClass && Bitmap->InheritsFrom(TSysDirectWrapper::ClassInfo()) &&
      AClass->InheritsFrom(TDirectBitmap::ClassInfo())) {
    TDirectBitmap* Wrapped = static_cast<TSysDirectWrapper*>(Bitmap)->Bitmap;
    if (Wrapped && (!PixelFormat || PixelFormat == Wrapped->GetPixelFormat()) && Wrapped->InheritsFrom(AClass))
      return Wrapped;
  }
  return TBitmapStore::MatchBitmap(Bitmap, AClass, PixelFormat);
}

TMipLevelResult TSysBitmapStore::GetMipLevel(int32_t Index, TPixelFormat* PixelFormat, TClass AClass) {
  TMipLevelResult Res{nullptr, false, Index};
  if (Index < 0) {
    Report("TSysBitmapStore.GetMipLevel - Index<0");
    return Res;
  }
  // A level made by the store is returned in the format and class it has; PixelFormat and AClass
  // count only for halved levels.
  Res = CreateLevel(Index);
  if (Res.Bitmap) {
    Res.Bitmap->OnProgress = OnProgress;
    if (LevelFilter) {
      LevelFilter(this, Res);
      // The filter may have put another bitmap into Res, which needs the progress handler as well.
      if (Res.Bitmap) Res.Bitmap->OnProgress = OnProgress;
    }
    return Res;
  }
  Res = {nullptr, false, Index};
  // Averaging runs on premultiplied pixels when the image has alpha.
  const bool Alpha = Params.PixelFormat && Params.PixelFormat->HasAlpha;
  TPixelFormat* Pf = Alpha ? pfA8R8G8B8Premul : pfR8G8B8;
  // Premultiplied output is given only when asked for by exactly that format; other requests on an
  // image with alpha get straight alpha.
  TPixelFormat* Out = !Alpha ? pfR8G8B8 : PixelFormat == pfA8R8G8B8Premul ? pfA8R8G8B8Premul : pfA8R8G8B8;
  TSysBitmap* Source = nullptr;
  TSysBitmap* TempSource = nullptr;
  // Level 0 is taken in whatever format it has, and a premultiplied copy is made just for this
  // call and freed at the end. If that yields no source, the general request below is tried.
  if (Index == 1) {
    TBitmap* L0 = GetLevelBitmap(0, nullptr, nullptr);
    if (IsSysBitmapIn(L0, Pf)) {
      Source = static_cast<TSysBitmap*>(L0);
    } else if (L0 && Pf == pfA8R8G8B8Premul) {
      TempSource = NewSysBitmap(L0->GetWidth(), L0->GetHeight(), Pf);
      if (TempSource) TempSource->CopyFrom(L0);
      Source = TempSource;
    }
  }
  if (!Source && !TempSource)
    Source = static_cast<TSysBitmap*>(GetLevelBitmap(Index - 1, Pf, TSysBitmap::ClassInfo()));
  if (!Source) return Res;  // no level above (level 0 itself, or it failed): no bitmap
  // Sides round up, so a non-empty level never shrinks to 0: 5 x 3 gives 3 x 2, then 2 x 1, then 1
  // x 1.
  const int32_t W = (Source->GetWidth() + 1) / 2, H = (Source->GetHeight() + 1) / 2;
  TBitmap* Dst = nullptr;
  // AllocBitmap is used only if the caller accepts format Out and a TSysBitmap class, because the
  // result is cast to TSysBitmap below.
  if ((!PixelFormat || PixelFormat == Out) && AClass && AClass->InheritsFrom(TSysBitmap::ClassInfo()))
    Dst = AllocBitmap ? AllocBitmap(W, H, Out, AClass, nullptr, TOnBitmapProgress()) : nullptr;
  if (!Dst) Dst = NewSysBitmap(W, H, Out);
  if (!Dst) {
    Report("");
    Free(TempSource);
    return Res;  // nothing to halve into: a result without a bitmap
  }
  Dst->OnProgress = OnProgress;
  auto* SysDst = static_cast<TSysBitmap*>(Dst);
  if (Pf->BytesPerPixel == 3) {
    HalveBitmap24(Source, SysDst);
  } else if (Pf->BytesPerPixel == 4) {
    // Averaging straight pixels would let the colour of transparent ones bleed in. Opaque red
    // beside fully transparent green averages, premultiplied, to half alpha, half red and no
    // green, which is plain red again once made straight.
    if (Pf == Out) {
      HalveBitmap32(Source, SysDst);
    } else {
      TSysBitmap* Tmp = NewSysBitmap(W, H, Pf);
      if (Tmp) {
        HalveBitmap32(Source, Tmp);
        SysDst->CopyFrom(Tmp);  // premultiplied to straight
        Free(Tmp);
      }
    }
  } else {
    Report("");
  }
  Free(TempSource);
  Res = {Dst, true, Index};
  return Res;
}

// ---- TWrapperBitmapStore ----

void TWrapperBitmapStore::Create(const UnicodeString& Name, TSysBitmap* ABitmap, bool AOwnsBitmap, TLoadFilter Filter) {
  SYS_ASSERT(ABitmap, "", ModuleName, 0);
  // A nil bitmap leaves a store of size 0 x 0 without a format.
  TSysBitmapStore::Create(Name, ABitmap ? TSize{ABitmap->GetWidth(), ABitmap->GetHeight()} : TSize{},
                          ABitmap ? ABitmap->GetPixelFormat() : nullptr, Filter);
  Bitmap = ABitmap;
  OwnsBitmap = AOwnsBitmap;
}

void TWrapperBitmapStore::Dispose() {
  if (OwnsBitmap) Free(Bitmap);
  Bitmap = nullptr;
  TSysBitmapStore::Dispose();
}

TMipLevelResult TWrapperBitmapStore::CreateLevel(int32_t Index) {
  if (Index == 0) return {Bitmap, false, 0};
  // The empty result makes GetMipLevel halve the level above.
  return {nullptr, false, Index};
}

// ---- functions ----

TImage* ImageFromBitmap(TBitmap* Bitmap, bool OwnsBitmap, const UnicodeString& Name) {
  if (!Bitmap) return nullptr;
  TSysBitmap* Sys;
  bool StoreOwns = OwnsBitmap;
  if (Bitmap->InheritsFrom(TDirectBitmap::ClassInfo())) {
    // The wrapper takes over the caller's ownership choice, while the wrapper itself is new and
    // therefore belongs to the store in either case.
    Sys = New<TSysDirectWrapper>(static_cast<TDirectBitmap*>(Bitmap), OwnsBitmap);
    StoreOwns = true;
  } else if (!Bitmap->InheritsFrom(TSysBitmap::ClassInfo())) {
    Sys = NewSysBitmap(Bitmap->GetWidth(), Bitmap->GetHeight(), Bitmap->GetPixelFormat());
    if (Sys) Sys->CopyFrom(Bitmap);
    // An owned source is given up even when the copy failed, so the caller must not use it after a
    // nil result.
    if (OwnsBitmap) Free(Bitmap);
    StoreOwns = true;
    if (!Sys) return nullptr;
  } else {
    Sys = static_cast<TSysBitmap*>(Bitmap);
  }
  auto* Store = New<TWrapperBitmapStore>(Name, Sys, StoreOwns, TLoadFilter());
  TImage* Image = New<TImage>(Store);
  Store->Release();  // the image holds the only reference
  return Image;
}

void ConvertLevelResult(TBitmapStore* Store, TMipLevelResult& Res, TPixelFormat* Format) {
  SYS_ASSERT(Format, "", ModuleName, 0);
  if (!Format || !Res.Bitmap) return;
  TBitmap* Copy = ConvertBitmap(Res.Bitmap, Format, TSysBitmap::ClassInfo(), Store ? Store->OnProgress : TOnBitmapProgress());
  // On failure Res stays as it was, which is why the rotations check the format again after
  // calling this.
  if (!Copy) return;
  if (Res.Owned) Free(Res.Bitmap);
  Res.Bitmap = Copy;
  Res.Owned = true;
}

void SysRotate180(TBitmapStore* Store, TMipLevelResult& Res) {
  if (!Res.Bitmap) return;
  TPixelFormat* F = RotationFormat(Res.Bitmap);
  // The pixels are turned in place, so a borrowed bitmap is copied even if its format fits.
  // Otherwise the bitmap wrapped by a TWrapperBitmapStore would itself be turned.
  if (!IsSysBitmapIn(Res.Bitmap, F) || !Res.Owned) ConvertLevelResult(Store, Res, F);
  if (!IsSysBitmapIn(Res.Bitmap, F)) return;
  auto* B = static_cast<TSysBitmap*>(Res.Bitmap);
  if (F->BytesPerPixel == 4)
    Rotate180_32(B);
  else
    Rotate180_24(B);
}

void SysRotateCW(TBitmapStore* Store, TMipLevelResult& Res) { SysRotate90(Store, Res, true); }
void SysRotateCCW(TBitmapStore* Store, TMipLevelResult& Res) { SysRotate90(Store, Res, false); }

void SysImage_Init() {
  ImageFromBitmapFunc = ImageFromBitmap;
  RotateCCWFilter = SysRotateCCW;
  RotateCWFilter = SysRotateCW;
  Rotate180Filter = SysRotate180;
}

void SysImage_Final() {}
