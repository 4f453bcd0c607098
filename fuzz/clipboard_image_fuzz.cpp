// Outside bytes as the image entry of the pasteboard (another program put
// them there): through TClipboard.GetImage. Checks beyond "no crash, no
// allocation above the pixel cap":
// - the answer is always an image, 0 x 0 for data that does not decode, and
//   its size is within the cap;
// - a decoded image put back and read again gives the same size and bytes
//   (the put flips and swaps nothing twice).
// Each input also runs with its chunks' CRCs made right, so mutations reach
// the decoder. Headers claiming more than the fuzz cap are skipped to keep runs fast; the
// decoder's own cap is covered by the tests.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/kxTimer2.h"
#include "app/macos/macClipbrd.h"
#include "fuzz/FuzzSupport.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "platform/PasteboardInProcess.h"
#include "tests/PngTestSupport.h"

namespace {

using kxfuzz::Check;

platform::PasteboardInProcess* Board = nullptr;
platform::Pasteboard* FuzzBoard() { return Board; }

// A platform timer that never ticks: puts only request a check.
class TIdleTimer : public TCustomTimer {
  KX_CLASS(TIdleTimer, TCustomTimer)
 public:
  void Create() { TCustomTimer::Create(1000); }
};
TCustomTimer* NewIdleTimer() { return New<TIdleTimer>(); }

uint32_t BigEndianAt(const uint8_t* Data, size_t Size, size_t At) {
  uint32_t V = 0;
  for (size_t I = 0; I < 4; ++I) V = V << 8 | (At + I < Size ? Data[At + I] : 0);
  return V;
}

// The input with every complete chunk's CRC made right, so that mutations
// reach the decoder instead of its CRC check.
std::vector<uint8_t> WithFixedCrcs(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> B(Data, Data + Size);
  size_t At = 8;
  while (At + 12 <= B.size()) {
    const uint64_t Len = BigEndianAt(B.data(), B.size(), At);
    if (Len > B.size() - At - 12) break;
    kxtest::FixPngChunkCrc(B, At);
    At += size_t(Len) + 12;
  }
  return B;
}

std::vector<uint8_t> RowsOf(TImage* Img) {
  TBitmap* Bmp = Img->GetBitmap();
  Check(Bmp != nullptr);
  const int32_t W = Bmp->GetWidth(), H = Bmp->GetHeight();
  std::vector<uint8_t> R(size_t(W) * size_t(H) * 4);
  for (int32_t Y = 0; Y < H; ++Y) Check(Bmp->GetPixels(R, Y * W * 4, 0, Y, W) == W * 4);
  return R;
}

void CheckImageEntry(const uint8_t* Data, size_t Size) {
  platform::PasteboardInProcess Local;
  Board = &Local;
  TClipboard* Clip = New<TClipboard>();
  Local.SetData({Data, Size}, platform::PasteboardTypePng);
  TImage* Img = Clip->GetImage();
  Check(Img != nullptr);
  const int64_t W = Img->Params.Size.CX, H = Img->Params.Size.CY;
  Check(W >= 0 && H >= 0 && W * H <= MaxBitmapPixels);
  if (W > 0) {
    Check(H > 0);
    const std::vector<uint8_t> Rows = RowsOf(Img);
    Check(Clip->SetImage(Img));
    TImage* Again = Clip->GetImage();
    Check(Again->Params.Size.CX == W && Again->Params.Size.CY == H);
    Check(RowsOf(Again) == Rows);
    Free(Again);
  } else {
    Check(H == 0);
  }
  Free(Img);
  Free(Clip);
  Board = nullptr;
}

int Body(const uint8_t* Data, size_t Size) {
  // The IHDR's size (bytes 16 to 23 of a PNG).
  if (uint64_t(BigEndianAt(Data, Size, 16)) * BigEndianAt(Data, Size, 20) > uint64_t(kxfuzz::FuzzPixelCap)) return 0;
  CheckImageEntry(Data, Size);
  const std::vector<uint8_t> Fixed = WithFixedCrcs(Data, Size);
  if (!Fixed.empty() && !std::equal(Fixed.begin(), Fixed.end(), Data)) CheckImageEntry(Fixed.data(), Fixed.size());
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool Started = [] {
    kxfuzz::StartModulesQuietly({&CoreModules, &ServicesModules, &ImagingModules, &AppModules});
    platform::GeneralPasteboardFunc = FuzzBoard;
    AllocTimerFunc = NewIdleTimer;
    return true;
  }();
  (void)Started;
  return kxfuzz::RunChecked(Body, Data, Size);
}
