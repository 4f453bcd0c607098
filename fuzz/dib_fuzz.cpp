// 1064 outside bytes as a TBMInfo (header and colour table) through
// SetSizeInfo, NewDibBitmapFromDIB, copies in both directions and the corner
// pixels. Sizes over the cap must leave an empty DIB; within it every access
// stays in the block. The same bytes are then read as a BMP file
// (LoadDibFromStream, uncompressed and run-length) and the result written
// back, read again and run through the palette and pixel tools.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "imaging/FastDIB.h"
#include "services/kxStream.h"

namespace {

using kxfuzz::Check;
using kxfuzz::FuzzPixelCap;

void Prepare() { kxfuzz::StartImagingModules(); }

void ReadAsFile(const uint8_t* Data, size_t Size) {
  if (!kxfuzz::SmallBmpFile(Data, Size)) return;
  auto* S = New<TMemoryStream>();
  S->SetBuffer({Data, Size});
  TFastDIB* DIB = New<TFastDIB>();
  const bool Ok = LoadDibFromStream(DIB, S, true);
  if (!Ok) {
    Check(DIB->Width() == 0 && DIB->Height() == 0 && DIB->Bpp() == 24 && !DIB->Bits);
  } else {
    Check(DIB->Bits && int64_t(DIB->Width()) * DIB->AbsHeight <= FuzzPixelCap);
    auto* Out = New<TMemoryStream>();
    DIB->SaveToStream(Out);
    Out->SetPosition(0);
    TFastDIB* Again = New<TFastDIB>();
    Check(LoadDibFromStream(Again, Out, false));
    Check(Again->ImageSize() == DIB->ImageSize());
    Check(std::memcmp(Again->Bits, DIB->Bits, size_t(DIB->ImageSize())) == 0);
    Again->CountColors();
    Again->SwapRB();
    Again->Premultiply();
    Again->CopyRect(DIB, -3, 2, 9, 9, 1, -1);
    Again->ShiftColors(0, 256, 3);
    Again->TakeOver(DIB);
    DIB = nullptr;
    Check(Again->PackedDib().size() >= 40);
    Free(Again);
    Free(Out);
  }
  Free(DIB);
  Free(S);
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  Prepare();
  ReadAsFile(Data, Size);
  TBMInfo Info{};
  if (Size > 0) std::memcpy(&Info, Data, Size < sizeof(Info) ? Size : sizeof(Info));
  const int64_t W = Info.bmiHeader.biWidth, H = Info.bmiHeader.biHeight;
  const int64_t AbsH = H < 0 ? -H : H;
  // Sizes the cap allows but that take long to clear are left to the tests.
  if (W > 0 && AbsH > 0 && BitmapSizeAllowed(W, AbsH) && W * AbsH > (int64_t(1) << 20)) return 0;
  TFastDIB* DIB = New<TFastDIB>();
  DIB->SetSizeInfo(Info);
  Check(DIB->ImageSize() <= MaxBitmapPixels * 4);
  Check(int64_t(DIB->ScanLines.size()) == (DIB->Bits ? DIB->AbsHeight : 0));
  const int32_t X1 = DIB->Width() - 1, Y1 = DIB->AbsHeight - 1;
  for (int32_t Y : {0, Y1, Y1 + 1, -1})
    for (int32_t X : {0, X1, X1 + 1, -1}) {
      DIB->SetPixel(Y, X, MakeRGB(1, 2, 3));
      DIB->GetPixel(Y, X);
      DIB->SetPixelIndex(Y, X, 3);
    }
  DIB->FillColor(MakeRGB(9, 8, 7));
  TDibBitmap* B = NewDibBitmapFromDIB(DIB, true);
  TSysDirectWrapper* Other = NewSysDirectWrapper(5, 4, pfA8R8G8B8);
  FillSysBitmapRect(Other, {0, 0, 5, 4}, 0x80FF8040);
  B->CopyRect({-2, -1, 3, 3}, Other, {0, 0}, 256);
  Other->CopyRect({0, 0, 5, 4}, B, {X1 - 2, Y1 - 2}, 255);
  if (B->GetPixelFormat()) FillSysBitmapRect(B, {-3, -3, 4, 4}, 0xFF00FF00);
  TFastDIB* Copy = CopyDib(DIB);
  Check(Copy->ImageSize() == DIB->ImageSize());
  Free(Copy);
  Free(Other);
  Free(B);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
