/*
 * Turns bitmap and icon streams into image objects and plugs both conversions into the program.
 * The loader function is registered for its extensions, while the icon function is installed in a
 * hook whose former value is put back at shutdown. A decoded bitmap changes hands at each stage,
 * so whichever stage fails frees what it still holds.
 */
#include "imaging/SysBitmapLoader.h"

#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"
#include "imaging/kxBitmapLoader.h"
#include "services/kxResUtils.h"
#include "services/kxStream.h"

namespace {
constexpr const char* kModule = "SysBitmapLoader";
TResIconImageFunc PrevResIconImage = nullptr;
}  // namespace

TBitmapStore* LoadBmpImage(TStream* Stream, const UnicodeString& Name, bool OwnsStream, TLoadFilter Filter) {
  if (!Stream) return nullptr;
  const int64_t Start = Stream->GetPosition();
  TDirectBitmap* Bitmap = nullptr;
  TSysDirectWrapper* Wrapper = nullptr;
  try {
    Bitmap = LoadBitmapFromStream(Stream, true);
    if (Bitmap) {
      SYS_ASSERT(Bitmap->InheritsFrom(TDirectBitmap::ClassInfo()), "", kModule, 26);
      // std::exchange empties the local as ownership moves on, so the cleanup further down frees
      // only what was never handed over.
      Wrapper = New<TSysDirectWrapper>(std::exchange(Bitmap, nullptr), true);
      TBitmapStore* Store = New<TWrapperBitmapStore>(Name, std::exchange(Wrapper, nullptr), true, Filter);
      // The stream is given up only once the store exists; until then the caller may still need it
      // for another loader.
      if (OwnsStream) Stream->Release();
      return Store;
    }
  } catch (const std::exception&) {
    // Absorbed: the registry goes on with the next loader. ICU's error is
    // no fault of the bytes and goes on, once the bitmap is freed.
    Free(std::exchange(Wrapper, nullptr));
    Free(std::exchange(Bitmap, nullptr));
    PassIcuError();
  }
  Free(Wrapper);
  Free(Bitmap);
  try {
    // A failed rewind is swallowed as well, so the caller sees nil and no exception.
    Stream->SetPosition(Start);
  } catch (const std::exception&) {
  }
  return nullptr;
}

TImage* LoadResIconImage(TStream* Stream) {
  if (!Stream) return nullptr;
  if (IsPngStream(Stream)) return LoadImageFromStream(Stream, u".png");
  TDirectBitmap* Bitmap = LoadIconBitmap(Stream);
  if (!Bitmap) return nullptr;
  if (!ImageFromBitmapFunc) {
    Free(Bitmap);
    return nullptr;
  }
  return ImageFromBitmapFunc(Bitmap, true, {});
}

void SysBitmapLoader_Init() {
  RegisterImageLoader(&LoadBmpImage, {u".bmp", u".dib"});
  PrevResIconImage = ResIconImageFunc.Exchange(LoadResIconImage);
}

void SysBitmapLoader_Final() {
  ResIconImageFunc = PrevResIconImage;
  PrevResIconImage = nullptr;
}
