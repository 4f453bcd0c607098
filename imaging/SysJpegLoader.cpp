/*
 * Recognises JPEG streams and serves their pictures as bitmap stores that decode a mip level when
 * it is asked for. JpegImageLoader checks the first two bytes, loads the data into a TJpegLoader
 * and hands that to a TJpegBitmapStore, which owns it from then on. CreateLevel later decodes at a
 * reduced scale and widens 8-bit results to 24 bits, while decoder progress is relayed to the
 * store's OnProgress. Loading failures are answered with nil and an attempt to put the stream back
 * where it started.
 */
#include "imaging/SysJpegLoader.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "imaging/FastDIB.h"
#include "imaging/SysPixelFormat.h"

namespace {

constexpr const char* kModule = "SysJpegLoader";
constexpr int32_t LinePixelFormat = 195;
constexpr int32_t LineNoLoader = 208;
// Above this level CreateLevel gives no bitmap, so the inherited GetMipLevel goes on by halving
// level 3.
constexpr int32_t MaxJpegLevel = 3;

const std::vector<UnicodeString>& JpegExtensions() {
  static const std::vector<UnicodeString> Exts{u".jpg", u".jpeg", u".jpe", u".jfif"};
  return Exts;
}

// A level's side: the full side divided by 2^Level, rounded up (as the library scales).
int32_t LevelSide(int32_t Side, int32_t Level) {
  // A side of 17 at level 2 gives (17 + 3) >> 2 = 5. The sum is formed in 64 bits because a side
  // near the int32 limit would overflow.
  return int32_t((int64_t(Side) + (int64_t(1) << Level) - 1) >> Level);
}

// An 8-bit decode as 24 bits: grey bytes, or the palette's colours.
TDibBitmap* ExpandTo24(TDibBitmap* Src, const TJpegLoader& L, TJpegBitmapStore& Store,
                       void (TJpegBitmapStore::*Progress)(float)) {
  TFastDIB* S = Src->DIB;
  // The reference holds the new DIB until Detach hands it to the bitmap, so an exception on the
  // way, for instance from the progress handler, does not leak it. Src stays with the caller.
  TRef<TFastDIB> D = MakeRef<TFastDIB>();
  D->SetSize(S->Width(), S->Height(), 24);
  const int32_t H = S->AbsHeight;
  // Rows without pixel memory mean that the allocation failed.
  if (H > 0 && !D->Bits) throw EJpegError("JPEG: picture too large");
  const int32_t W = S->Width();
  for (int32_t Y = 0; Y < H; ++Y) {
    (Store.*Progress)(0.5f + 0.5f * float(Y) / float(H));
    const uint8_t* In = S->ScanLines[size_t(Y)];
    TFColor* Out = D->Pixels24(Y);
    // Without a palette the byte is the grey value itself; otherwise it is an index into the
    // palette.
    if (L.PaletteCount < 1) {
      for (int32_t X = 0; X < W; ++X) Out[X] = TFColor{In[X], In[X], In[X]};
    } else {
      for (int32_t X = 0; X < W; ++X) Out[X] = L.Palette[In[X]];
    }
  }
  return NewDibBitmapFromDIB(D.Detach(), true);
}

}  // namespace

// ---- TJpegBitmapStore ----

void TJpegBitmapStore::Create(const UnicodeString& Name, TJpegLoader* ALoader, TLoadFilter Filter) {
  SYS_ASSERT(ALoader, "", kModule, LineNoLoader);
  // For an 8-bit decode Params starts with pfY8, although CreateLevel delivers such levels with 24
  // bits.
  TSysBitmapStore::Create(Name, ALoader ? ALoader->GetSize() : TSize{0, 0},
                          ALoader ? JpegLoaderPixelFormat(ALoader) : pfR8G8B8, Filter);
  Loader = ALoader;
  // The handler is bound to this store, which also owns the loader, so the two end together in
  // Dispose.
  if (Loader) Loader->OnProgress = TOnJpegProgress::Bind<&TJpegBitmapStore::LoaderProgress>(this);
}

void TJpegBitmapStore::Dispose() {
  Free(Loader);
  Loader = nullptr;
  TSysBitmapStore::Dispose();
}

void TJpegBitmapStore::LoaderProgress(TObject*, TProgressStage, uint8_t PercentDone, bool, const TRect&,
                                      const std::string&) {
  // At 60 percent an 8-bit decode reports 0.3 and a 24-bit one 0.6; ExpandTo24 continues the
  // former from 0.5 to 1.
  if (!OnProgress) return;
  // An 8-bit decode is the first half of the work: its conversion follows.
  OnProgress(float(PercentDone) * (Loader && Loader->PixelFormat == jf_8Bit ? 0.005f : 0.01f));
}

void TJpegBitmapStore::Progress(float Fraction) {
  if (OnProgress) OnProgress(Fraction);
}

TMipLevelResult TJpegBitmapStore::CreateLevel(int32_t Level) {
  if (Level < 0 || Level > MaxJpegLevel || !Loader || !Loader->Data) return {nullptr, false, Level};
  TDibBitmap* Bitmap;
  if (Loader->Data->UnsupportedColorSpace) {
    // A colour space the library cannot convert: a black level of the level's size.
    TFastDIB* DIB = New<TFastDIB>();
    DIB->SetSize(LevelSide(Loader->Data->Width, Level), LevelSide(Loader->Data->Height, Level), 24);
    Bitmap = NewDibBitmapFromDIB(DIB, true);
    FillSysBitmapRect(Bitmap, TRect{0, 0, Bitmap->GetWidth(), Bitmap->GetHeight()}, FColorABlack);
  } else {
    // The cast needs the scale values 0 to 3 to stand for 1/1, 1/2, 1/4 and 1/8 in that order.
    Bitmap = Loader->Decode(TJPEGScale(Level));
    if (Bitmap->DIB->Bpp() == 8) {
      TDibBitmap* Grey = Bitmap;
      // The 8-bit bitmap is freed on both ways out, as the conversion can throw for lack of memory
      // or from a progress handler.
      try {
        Bitmap = ExpandTo24(Grey, *Loader, *this, &TJpegBitmapStore::Progress);
      } catch (...) {
        Free(Grey);
        throw;
      }
      Free(Grey);
    }
  }
  Progress(1.0f);
  return {Bitmap, true, Level};
}

// ---- functions ----

TPixelFormat* JpegLoaderPixelFormat(TJpegLoader* Loader) {
  if (Loader && Loader->PixelFormat == jf_24Bit) return pfR8G8B8;
  if (Loader && Loader->PixelFormat == jf_8Bit) return pfY8;
  SYS_ASSERT(false, "", kModule, LinePixelFormat);
  return nullptr;
}

TBitmapStore* JpegImageLoader(TStream* Stream, const UnicodeString& FileName, bool TakeOwnership,
                              TLoadFilter Filter) {
  if (!Stream) return nullptr;
  int64_t Start = 0;
  TJpegLoader* Loader = nullptr;
  TJpegBitmapStore* Store = nullptr;
  try {
    Start = Stream->GetPosition();
    uint8_t Head[2];
    const int32_t N = Stream->Read(Head, 0, 2);
    // The position goes back before the bytes are judged, so a stream of another kind is left
    // untouched for the next loader.
    Stream->SetPosition(Start);
    if (N != 2 || Head[0] != 0xFF || Head[1] != 0xD8) return nullptr;

    Loader = New<TJpegLoader>();
    Loader->Performance = FastJpegDecoding ? jp_BestQuality : jp_BestSpeed;
    Loader->LoadFromStream(Stream, std::numeric_limits<int32_t>::max());
    const TSize Size = Loader->GetSize();
    if (Size.CX == 0 || Size.CY == 0) {
      // The exchange clears Loader before SetPosition, which may throw; the handler below would
      // otherwise free it a second time.
      Free(std::exchange(Loader, nullptr));
      Stream->SetPosition(Start);
      return nullptr;
    }
    // The store owns the loader once it is made; a failure before that leaves it ours.
    Store = New<TJpegBitmapStore>(FileName, Loader, Filter);
    Loader = nullptr;
    // Reading the profile starts again at the beginning of the JPEG, so the position after loading
    // is kept and restored afterwards.
    const int64_t End = Stream->GetPosition();
    Stream->SetPosition(Start);
    Store->ColorProfile = LoadJpegColorProfile(Stream, FileName);
    Stream->SetPosition(End);
  } catch (...) {
    // At most one of the two is set: once the store exists Loader is nil, and freeing the store
    // frees the loader with it.
    Free(Loader);
    Free(Store);
    try {
      Stream->SetPosition(Start);
    } catch (...) {
      // the stream is left where it is
    }
    PassIcuError();
    return nullptr;
  }
  // The stream is released only on success; after a nil result the caller still holds its
  // reference.
  if (TakeOwnership) Stream->Release();
  return Store;
}

TColorProfile* LoadJpegColorProfile(TStream* Stream, const UnicodeString& FileName) {
  return ColorProfileFromData(ReadJpegIccProfile(Stream), FileName);
}

void SysJpegLoader_Init() {
  RegisterImageLoader(JpegImageLoader, JpegExtensions());
  RegisterColorProfileLoader(LoadJpegColorProfile, JpegExtensions());
}

void SysJpegLoader_Final() {}
