// Outside bytes as a JPEG file: the registry's loader (copy, header, ICC
// profile) and its store's levels 0 to 3, one more decode with a palette in
// buffered-image mode, and the ICC scan on its own from a lead-in position.
// Pictures whose header gives more than 2^22 pixels are not decoded, so every
// run stays fast; the loader's own cap is larger. Every input: no crash, no
// sanitizer report, a declined file leaves the stream where it was, a level
// has its scaled size.

#include <cstdint>
#include <exception>

#include "fuzz/FuzzSupport.h"
#include "imaging/SysJpegLoader.h"
#include "services/kxStream.h"

namespace {

using kxfuzz::Check;
using kxfuzz::FuzzPixelCap;
using kxfuzz::StreamOver;

int32_t Scaled(int32_t Side, int32_t Level) { return int32_t((int64_t(Side) + (1 << Level) - 1) >> Level); }

void DecodeLevels(TJpegBitmapStore* Store) {
  const TSize Size = Store->Params.Size;
  if (int64_t(Size.CX) * Size.CY > FuzzPixelCap) return;
  for (int32_t Level = 0; Level <= 3; ++Level) {
    try {
      TMipLevelResult Res = Store->CreateLevel(Level);
      Check(Res.Bitmap != nullptr);
      Check(Res.Bitmap->GetWidth() == Scaled(Size.CX, Level) && Res.Bitmap->GetHeight() == Scaled(Size.CY, Level));
      Free(Res.Bitmap);
    } catch (const std::exception&) {
      // a library error during the decode: reported, nothing kept
    }
  }
  // The other paths: 8 bits with a palette, two-pass settings, buffered-image passes.
  TJpegLoader* L = Store->Loader;
  L->PixelFormat = jf_8Bit;
  L->Performance = jp_BestSpeed;
  L->ProgressiveDisplay = true;
  try {
    Free(L->Decode(js_Quarter));
  } catch (const std::exception&) {
  }
  Check(L->PaletteCount >= 0 && L->PaletteCount <= 256);
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  kxfuzz::StartImagingModules();
  if (Size > (1 << 20)) return 0;
  TMemoryStream* S = StreamOver(Data, Size, 7);
  TBitmapStore* Store = JpegImageLoader(S, u"f.jpg", false, TLoadFilter());
  if (Store) {
    Check(Store->InheritsFrom(TJpegBitmapStore::ClassInfo()));
    DecodeLevels(static_cast<TJpegBitmapStore*>(Store));
    Store->Release();
  } else {
    Check(S->GetPosition() == 7);
  }
  S->SetPosition(7);
  TByteDynArray Profile = ReadJpegIccProfile(S);
  Check(Profile.Length() <= 255 * 65535);
  Free(S);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
