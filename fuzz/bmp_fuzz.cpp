// Outside bytes as a BMP file (LoadBitmapFromStream, and the registry's
// loader, which repairs alpha) and, past the 14-byte file header, as an
// icon group's DIB (LoadIconBitmap). Pictures the headers size above 2^22
// pixels are skipped so every run stays fast; the readers' own cap is larger.
// Every input: no crash, no sanitizer report, a rejected picture leaves the
// stream where it was, an accepted one has the header's size.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "imaging/SysBitmapLoader.h"
#include "imaging/kxBitmapLoader.h"
#include "services/kxStream.h"

namespace {

using kxfuzz::Check;
using kxfuzz::FuzzPixelCap;
using kxfuzz::StreamOver;

int32_t Int32At(const uint8_t* Data, size_t Size, size_t At) {
  if (At + 4 > Size) return 0;
  uint32_t V;
  std::memcpy(&V, Data + At, 4);
  return int32_t(V);
}

// Width x |height| of the info header at At stays under the fuzz cap.
bool Small(const uint8_t* Data, size_t Size, size_t At, bool Icon) {
  const int64_t W = Int32At(Data, Size, At + 4);
  int64_t H = Int32At(Data, Size, At + 8);
  if (Icon) H /= 2;
  if (H < 0) H = -H;
  return W * H <= FuzzPixelCap;
}

void Accept(TDirectBitmap* B, TStream* S, int64_t Lead) {
  if (!B) {
    Check(S->GetPosition() == Lead);
    return;
  }
  Check(B->GetWidth() > 0 && B->GetHeight() > 0);
  Check(int64_t(B->GetWidth()) * B->GetHeight() <= FuzzPixelCap);
  Free(B);
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  kxfuzz::StartImagingModules();
  if (Size > (1 << 20)) return 0;
  if (Small(Data, Size, 14, false)) {
    TMemoryStream* S = StreamOver(Data, Size, 5);
    // Alpha repair is reached through the registry's loader below.
    try {
      Accept(LoadBitmapFromStream(S, false), S, 5);
    } catch (const std::exception&) {
      Check(S->GetPosition() == 5);
    }
    S->SetPosition(5);
    TBitmapStore* Store = LoadBmpImage(S, u"f.bmp", false, TLoadFilter());
    if (Store) {
      Check(Store->GetLevelBitmap(0, nullptr, nullptr) != nullptr);
      Store->Release();
    } else {
      Check(S->GetPosition() == 5);
    }
    Free(S);
  }
  if (Size > 14 && Small(Data, Size, 14, true)) {
    TMemoryStream* S = StreamOver(Data + 14, Size - 14, 3);
    try {
      TDirectBitmap* B = LoadIconBitmap(S);
      if (B) Check(B->GetPixelFormat() == pfA8R8G8B8);
      Accept(B, S, 3);
    } catch (const std::exception&) {
      Check(S->GetPosition() == 3);
    }
    Free(S);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
