#include "imaging/FastDIB.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kModule = "FastDIB";

TAllocBitmapFunc PrevAllocBitmap = nullptr;

// Shifts that give 0 instead of wrapping: channel widths come from outside masks.
uint64_t ShiftLeft(uint64_t V, int32_t N) { return N >= 64 ? 0 : V << N; }
uint64_t ShiftRight(uint64_t V, int32_t N) { return N >= 64 ? 0 : V >> N; }
uint64_t Mask(int32_t Bits) { return Bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << Bits) - 1; }

uint32_t LoadMask(const TFColorA& E) {
  uint32_t M;
  std::memcpy(&M, &E, 4);
  return M;
}

void StoreMask(TFColorA& E, uint32_t M) { std::memcpy(&E, &M, 4); }

void NoRelease(void*, const void*, size_t) {}

}  // namespace

// ---- TFastDIB ----

void TFastDIB::Create() {
  TRefObject::Create();
  Info.bmiHeader.biSize = 40;
  Info.bmiHeader.biPlanes = 1;
  Colors = Info.bmiColors;
  OwnsBits = true;
}

void TFastDIB::Dispose() {
  ReleaseImage();
  FreeBits();
  TRefObject::Dispose();
}

void TFastDIB::SetSize(int32_t Width, int32_t Height, int32_t BitsPerPixel) {
  SetSizeEx(Width, Height, BitsPerPixel, 0, 0, 0);
}

void TFastDIB::SetSizeEx(int32_t AWidth, int32_t AHeight, int32_t BitsPerPixel, int32_t ARBits, int32_t AGBits,
                         int32_t ABBits, bool Force) {
  ARBits = std::clamp(ARBits, 0, 32);
  AGBits = std::clamp(AGBits, 0, 32);
  ABBits = std::clamp(ABBits, 0, 32);
  if (ARBits || AGBits || ABBits) {
    Info.bmiHeader.biCompression = 3;
  } else {
    Info.bmiHeader.biCompression = 0;
    if (BitsPerPixel == 16) ARBits = AGBits = ABBits = 5;
    if (BitsPerPixel == 32) ARBits = AGBits = ABBits = 8;
  }
  if (BitsPerPixel == 16 || BitsPerPixel == 32) {
    uint32_t R, G, B;
    MakeBitMasks(ARBits, AGBits, ABBits, R, G, B);
    StoreMask(Colors[0], R);
    StoreMask(Colors[1], G);
    StoreMask(Colors[2], B);
  }
  if (!Force && AWidth == Width() && AHeight == Height() && BitsPerPixel == Bpp() && ARBits == RBits &&
      AGBits == GBits && ABBits == BBits)
    return;

  const int64_t W = AWidth, AbsH = AHeight < 0 ? -int64_t(AHeight) : int64_t(AHeight);
  const bool Fits = BitmapSizeAllowed(W, AbsH);
  Info.bmiHeader.biWidth = Fits ? AWidth : 0;
  Info.bmiHeader.biHeight = Fits ? AHeight : 0;
  Info.bmiHeader.biBitCount = uint16_t(BitsPerPixel);
  AbsHeight = Fits ? int32_t(AbsH) : 0;
  RBits = uint8_t(ARBits);
  GBits = uint8_t(AGBits);
  BBits = uint8_t(ABBits);
  GShl = uint8_t(ABBits);
  RShl = uint8_t(ABBits + AGBits);
  BShr = uint8_t(ABBits < 8 ? 8 - ABBits : 0);
  GShr = uint8_t(AGBits < 8 ? 8 - AGBits : 0);
  RShr = uint8_t(ARBits < 8 ? 8 - ARBits : 0);

  const int64_t CW = Fits ? W : 0;
  int64_t Stride = 0, GapBytes = 0;
  switch (BitsPerPixel) {
    case 1: {
      const int64_t Bits8 = (CW + 7) & ~int64_t(7);
      Stride = ((Bits8 + 31) & ~int64_t(31)) / 8;
      GapBytes = Stride - Bits8 / 8;
      break;
    }
    case 4: {
      const int64_t RowBits = (4 * CW + 7) & ~int64_t(7);
      Stride = ((RowBits + 31) & ~int64_t(31)) / 8;
      GapBytes = Stride - RowBits / 8;
      break;
    }
    case 8:
    case 16:
    case 24:
      Stride = ((CW * BitsPerPixel + 31) & ~int64_t(31)) / 8;
      GapBytes = Stride - CW * BitsPerPixel / 8;
      break;
    case 32:
      Stride = 4 * CW;
      break;
    default:
      break;
  }
  RowStride = int32_t(Stride);
  Gap = int32_t(GapBytes);
  Info.bmiHeader.biSizeImage = uint32_t(ImageSize());

  // The previous block and its image go; the new block starts zeroed.
  ReleaseImage();
  FreeBits();
  const int64_t Size = ImageSize();
  if (Size > 0) {
    Bits = static_cast<uint8_t*>(std::calloc(size_t(Size), 1));
    OwnsBits = true;
  }
  switch (BitsPerPixel) {
    case 1:
    case 4:
    case 8: FView = 8; break;
    case 16: FView = 16; break;
    case 24: FView = 24; break;
    case 32: FView = 32; break;
    default: SYS_ASSERT(false, "Invalid BPP", kModule, 687); break;
  }
  if (Bits) {
    ScanLines.resize(size_t(AbsHeight));
    for (int32_t I = 0; I < AbsHeight; ++I) ScanLines[size_t(I)] = Bits + int64_t(I) * RowStride;
  }
  RebuildImage();
  if (OnChange.Assigned()) OnChange(this);
}

void TFastDIB::SetSizeInfo(const TBMInfo& AInfo) {
  const TBMInfoHeader H = AInfo.bmiHeader;
  int32_t R = 0, G = 0, B = 0;
  if ((H.biBitCount == 16 || H.biBitCount == 32) && H.biCompression == 3)
    MaskBitCounts(LoadMask(AInfo.bmiColors[0]), LoadMask(AInfo.bmiColors[1]), LoadMask(AInfo.bmiColors[2]), R, G, B);
  if (H.biBitCount <= 8 && &AInfo != &Info) std::memcpy(Info.bmiColors, AInfo.bmiColors, sizeof(TFColorTable));
  SetSizeEx(H.biWidth, H.biHeight, H.biBitCount, R, G, B);
}

void TFastDIB::Assign(TFastDIB* Source, bool CopyPixels) {
  if (!Source || Source == this) return;
  SetSizeInfo(Source->Info);
  if (CopyPixels && Bits && Source->Bits)
    std::memcpy(Bits, Source->Bits, size_t(std::min(ImageSize(), Source->ImageSize())));
}

void TFastDIB::CreateImage() {
  if (!Bits || Width() <= 0 || AbsHeight <= 0) return;
  Provider = platform::CGDataProviderCreateWithData(this, Bits, size_t(ImageSize()), NoRelease);
  platform::CGColorSpaceRef Space = platform::CGColorSpaceCreateGenericRGB();
  Image = platform::CGImageCreate(size_t(Width()), size_t(AbsHeight), 8, size_t(Bpp()), size_t(RowStride), Space,
                                  Bpp() == 32 ? platform::kCGImageAlphaLast : platform::kCGImageAlphaNone, Provider,
                                  nullptr, false, platform::kCGRenderingIntentDefault);
  platform::CGColorSpaceRelease(Space);
}

void TFastDIB::ReleaseImage() {
  platform::CGImageRelease(std::exchange(Image, nullptr));
  platform::CGDataProviderRelease(std::exchange(Provider, nullptr));
}

void TFastDIB::RebuildImage() {
  ReleaseImage();
  CreateImage();
}

void TFastDIB::FreeBits() {
  ScanLines.clear();
  if (OwnsBits) std::free(Bits);
  Bits = nullptr;
  FView = 0;
}

uint8_t* TFastDIB::PixelAt(int32_t Y, int32_t X) const {
  if (!Bits || Y < 0 || Y >= AbsHeight || X < 0 || X >= Width()) return nullptr;
  uint8_t* Row = ScanLines[size_t(Y)];
  switch (Bpp()) {
    case 1: return Row + X / 8;
    case 4: return Row + X / 2;
    case 8: return Row + X;
    case 16: return Row + int64_t(X) * 2;
    case 24: return Row + int64_t(X) * 3;
    case 32: return Row + int64_t(X) * 4;
    default: return nullptr;
  }
}

uint32_t TFastDIB::PackColor(TFColor C) const {
  const uint64_t V = ShiftLeft(C.R >> RShr, RShl) | ShiftLeft(C.G >> GShr, GShl) | uint64_t(C.B >> BShr);
  return uint32_t(V);
}

void TFastDIB::SetPixelIndex(int32_t Y, int32_t X, int32_t Index) {
  uint8_t* P = PixelAt(Y, X);
  if (!P) return;
  switch (Bpp()) {
    case 1: {
      const uint8_t Bit = uint8_t(0x80 >> (X % 8));
      *P = (Index & 1) ? uint8_t(*P | Bit) : uint8_t(*P & ~Bit);
      break;
    }
    case 4:
      *P = X % 2 == 0 ? uint8_t((*P & 0x0F) | (Index & 15) << 4) : uint8_t((*P & 0xF0) | (Index & 15));
      break;
    case 8: *P = uint8_t(Index); break;
    default: break;
  }
}

int32_t TFastDIB::GetPixelIndex(int32_t Y, int32_t X) const {
  const uint8_t* P = PixelAt(Y, X);
  if (!P) return 0;
  switch (Bpp()) {
    case 1: return (*P >> (7 - X % 8)) & 1;
    case 4: return X % 2 == 0 ? *P >> 4 : *P & 15;
    case 8: return *P;
    default: return 0;
  }
}

void TFastDIB::SetPixel(int32_t Y, int32_t X, TFColor Color) {
  uint8_t* P = PixelAt(Y, X);
  if (!P) return;
  const int32_t D = Bpp();
  if (D <= 8) {
    SetPixelIndex(Y, X, ClosestPaletteIndex({Colors, 256}, (1 << D) - 1, Color));
  } else if (D == 16) {
    const uint16_t V = uint16_t(PackColor(Color));
    std::memcpy(P, &V, 2);
  } else if (D == 32 && Info.bmiHeader.biCompression == 3) {
    const uint32_t V = PackColor(Color);
    std::memcpy(P, &V, 4);
  } else {
    P[0] = Color.B;
    P[1] = Color.G;
    P[2] = Color.R;
  }
}

TFColor TFastDIB::GetPixel(int32_t Y, int32_t X) const {
  const uint8_t* P = PixelAt(Y, X);
  if (!P) return {0, 0, 0};
  const int32_t D = Bpp();
  if (D <= 8) {
    const TFColorA& E = Colors[GetPixelIndex(Y, X) & 255];
    return {E.B, E.G, E.R};
  }
  if (D == 16 || (D == 32 && Info.bmiHeader.biCompression == 3)) {
    uint32_t V = 0;
    std::memcpy(&V, P, size_t(D / 8));
    auto Channel = [V](int32_t Shift, int32_t Width) {
      return ExpandBits(uint32_t(ShiftRight(V, Shift) & Mask(Width)), Width);
    };
    return {Channel(0, BBits), Channel(GShl, GBits), Channel(RShl, RBits)};
  }
  return {P[0], P[1], P[2]};
}

void TFastDIB::FillValue(uint32_t Value) {
  if (!Bits) return;
  const int32_t D = Bpp();
  uint32_t Pattern = Value;
  if (D == 1 && Value == 1) Pattern = 15;
  if (D <= 4) Pattern = (Pattern & 15) | (Pattern & 15) << 4;
  if (D <= 8) {
    std::memset(Bits, int(Pattern & 255), size_t(ImageSize()));
    return;
  }
  if (D == 24) {
    uint8_t* Row0 = ScanLines[0];
    for (int32_t X = 0; X < Width(); ++X) {
      Row0[3 * X] = uint8_t(Value);
      Row0[3 * X + 1] = uint8_t(Value >> 8);
      Row0[3 * X + 2] = uint8_t(Value >> 16);
    }
    for (int32_t Y = 1; Y < AbsHeight; ++Y) std::memcpy(ScanLines[size_t(Y)], Row0, size_t(Width()) * 3);
    return;
  }
  if (D == 16) Pattern = (Value & 0xFFFF) | (Value & 0xFFFF) << 16;
  for (int64_t I = 0; I + 4 <= ImageSize(); I += 4) std::memcpy(Bits + I, &Pattern, 4);
}

void TFastDIB::FillColor(TFColor Color) {
  const int32_t D = Bpp();
  if (D <= 8)
    FillValue(uint32_t(ClosestPaletteIndex({Colors, 256}, (1 << D) - 1, Color)));
  else if (D == 16 || (D == 32 && Info.bmiHeader.biCompression == 3))
    FillValue(PackColor(Color));
  else
    FillValue(uint32_t(Color.B) | uint32_t(Color.G) << 8 | uint32_t(Color.R) << 16);
}

// ---- TDibBitmap ----

void TDibBitmap::Create(TFastDIB* ADIB, bool AOwnsDIB, TPixelFormat* PixelFormat) {
  DIB = ADIB;
  OwnsDIB = AOwnsDIB;
  const int32_t N = ADIB ? int32_t(ADIB->ScanLines.size()) : 0;
  // Bottom-up (positive height): row 0 is the last row in memory. Top-down: memory order.
  const bool BottomUp = ADIB && ADIB->Height() > 0;
  TScanLines Rows(static_cast<size_t>(N));
  for (int32_t Y = 0; Y < N; ++Y) Rows[size_t(Y)] = ADIB->ScanLines[size_t(BottomUp ? N - 1 - Y : Y)];
  const int32_t Pitch = N > 0 ? (BottomUp ? -ADIB->RowStride : ADIB->RowStride) : 0;
  if (N > 1 && Rows[0] - Rows[1] != -int64_t(Pitch)) SYS_ASSERT(false, "invalid pitch", kModule, 2156);
  TSysBitmap::Create({N > 0 ? ADIB->Width() : 0, N}, PixelFormat, Rows, Pitch);
}

void TDibBitmap::Dispose() {
  if (OwnsDIB) Free(DIB);
  DIB = nullptr;
  TSysBitmap::Dispose();
}

void TDibBitmap::CopyRect(const TRect& DstRect, TBitmap* Source, TPoint SrcPos, int32_t APremultiply) {
  TSysBitmap::CopyRect(DstRect, Source, SrcPos, APremultiply);
  if (DIB) DIB->RebuildImage();
}

// ---- functions ----

TPixelFormat* DibPixelFormat(int32_t BitsPerPixel) {
  switch (BitsPerPixel) {
    case 8: return pfY8;
    case 15: return pfB5G5R5X1;
    case 16: return pfB5G6R5;
    case 24: return pfR8G8B8;
    case 32: return pfA8R8G8B8;
  }
  SYS_ASSERT(false, "", kModule, 332);
  return nullptr;
}

TPixelFormat* DibFormatOf(const TFastDIB* DIB) {
  if (!DIB) return nullptr;
  if (DIB->Bpp() == 16)
    return DIB->RBits == 5 && DIB->GBits == 6 && DIB->BBits == 5 ? pfB5G6R5 : pfB5G5R5X1;
  return DibPixelFormat(DIB->Bpp());
}

TDibBitmap* NewDibBitmap(int32_t Width, int32_t Height, int32_t BitsPerPixel) {
  TFastDIB* DIB = New<TFastDIB>();
  DIB->SetSize(Width, Height, BitsPerPixel);
  return New<TDibBitmap>(DIB, true, DibFormatOf(DIB));
}

TDibBitmap* NewDibBitmap(int32_t Width, int32_t Height, TPixelFormat* PixelFormat) {
  TFastDIB* DIB = New<TFastDIB>();
  if (PixelFormat && PixelFormat == pfB5G6R5)
    DIB->SetSizeEx(Width, Height, 16, 5, 6, 5);
  else
    DIB->SetSize(Width, Height, PixelFormat ? PixelFormat->BitsPerPixel : 0);
  return New<TDibBitmap>(DIB, true, PixelFormat);
}

TDibBitmap* NewDibBitmapFromDIB(TFastDIB* DIB, bool OwnsDIB) { return New<TDibBitmap>(DIB, OwnsDIB, DibFormatOf(DIB)); }

void EnsureDibSize(TFastDIB*& DIB, int32_t Width, int32_t Height, int32_t BitsPerPixel) {
  if (!DIB) DIB = New<TFastDIB>();
  if (DIB->Width() != Width || DIB->Height() != Height || DIB->Bpp() != BitsPerPixel)
    DIB->SetSize(Width, Height, BitsPerPixel);
}

TFastDIB* CopyDib(TFastDIB* Source) {
  TFastDIB* D = New<TFastDIB>();
  D->Assign(Source, true);
  return D;
}

uint8_t ExpandBits(uint32_t V, int32_t Bits) {
  switch (Bits) {
    case 1: return (V & 1) ? 255 : 0;
    case 2: return uint8_t(V << 6 | V << 4 | V << 2 | V);
    case 3: return uint8_t(V << 5 | V << 2 | V >> 1);
    case 4: return uint8_t(V << 4 | V);
    case 5: return uint8_t(V << 3 | V >> 2);
    case 6: return uint8_t(V << 2 | V >> 4);
    case 7: return uint8_t(V << 1 | V >> 6);
    default: return uint8_t(V);
  }
}

int32_t ClosestPaletteIndex(std::span<const TFColorA> Palette, int32_t MaxIndex, TFColor Color) {
  int32_t Best = 765, Result = 0;
  const int32_t Last = std::min<int32_t>(MaxIndex, int32_t(Palette.size()) - 1);
  for (int32_t I = 0; I <= Last; ++I) {
    const TFColorA& E = Palette[size_t(I)];
    const int32_t D = std::abs(E.B - Color.B) + std::abs(E.G - Color.G) + std::abs(E.R - Color.R);
    if (D < Best) {
      Best = D;
      Result = I;
    }
  }
  return Result;
}

void MakeBitMasks(int32_t RBits, int32_t GBits, int32_t BBits, uint32_t& RedMask, uint32_t& GreenMask,
                  uint32_t& BlueMask) {
  BlueMask = uint32_t(Mask(BBits));
  GreenMask = uint32_t(Mask(BBits + GBits)) & ~BlueMask;
  RedMask = uint32_t(Mask(BBits + GBits + RBits)) & ~(BlueMask | GreenMask);
}

void MaskBitCounts(uint32_t RedMask, uint32_t GreenMask, uint32_t BlueMask, int32_t& RBits, int32_t& GBits,
                   int32_t& BBits) {
  RBits = std::popcount(RedMask);
  GBits = std::popcount(GreenMask);
  BBits = std::popcount(BlueMask);
}

TBitmap* DibAllocBitmap(int32_t W, int32_t H, TPixelFormat* APixelFormat, TClass AClass, TBitmap* ASrc,
                        TOnBitmapProgress AOnProgress) {
  if (!AClass || !TDibBitmap::ClassInfo()->InheritsFrom(AClass))
    return PrevAllocBitmap ? PrevAllocBitmap(W, H, APixelFormat, AClass, ASrc, AOnProgress) : nullptr;
  TDibBitmap* B = NewDibBitmap(W, H, APixelFormat);
  B->OnProgress = AOnProgress;
  if (ASrc) B->CopyFrom(ASrc);
  return B;
}

void FastDIB_Init() {
  PrevAllocBitmap = AllocBitmap;
  AllocBitmap = DibAllocBitmap;
}

void FastDIB_Final() {
  AllocBitmap = PrevAllocBitmap;
  PrevAllocBitmap = nullptr;
}
