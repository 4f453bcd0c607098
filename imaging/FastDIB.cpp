/*
 * Keeps a device-independent bitmap as one zero-initialised memory block, with a row pointer
 * table, channel shifts and a CoreGraphics-style image laid over that block. SetSizeEx sets the
 * geometry, and the other sizing and loading routines reach it; PixelAt turns coordinates into an
 * address for the per-pixel calls, while the bulk operations walk ScanLines themselves. ScanLines,
 * Image and Provider all point into Bits, so they are dropped before the block is freed and
 * rebuilt after it is replaced. Row numbers follow memory order, and a positive height means the
 * picture is stored bottom-up. The rest reads and writes DIB files, wraps a DIB as a TDibBitmap
 * and hooks bitmap allocation, where FastDIB_Init must run before FastDIB_Final.
 */
#include "imaging/FastDIB.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "services/jdFileStream.h"
#include "services/kxStream.h"

namespace {

constexpr const char* kModule = "FastDIB";

// The allocator that was installed before FastDIB_Init. DibAllocBitmap hands it the classes it
// does not serve, and FastDIB_Final puts it back.
TAllocBitmapFunc PrevAllocBitmap = nullptr;

// Shifts that give 0 instead of wrapping: channel widths come from outside masks.
uint64_t ShiftLeft(uint64_t V, int32_t N) { return N >= 64 ? 0 : V << N; }
uint64_t ShiftRight(uint64_t V, int32_t N) { return N >= 64 ? 0 : V >> N; }
// Shifting a 64-bit value by 64 or more is undefined, and three widths of up to 32 bits can add up
// to 96, so such a width yields all ones.
uint64_t Mask(int32_t Bits) { return Bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << Bits) - 1; }

// With compression 3 the first three palette entries hold the channel masks instead of colours;
// memcpy reinterprets the four bytes without breaking aliasing rules.
uint32_t LoadMask(const TFColorA& E) {
  uint32_t M;
  std::memcpy(&M, &E, 4);
  return M;
}

void StoreMask(TFColorA& E, uint32_t M) { std::memcpy(&E, &M, 4); }

// The data provider only borrows Bits, so its release callback must not free them; FreeBits does
// that.
void NoRelease(void*, const void*, size_t) {}

}  // namespace

// ---- TFastDIB ----

void TFastDIB::Create() {
  TRefObject::Create();
  Info.bmiHeader.biSize = 40;
  Info.bmiHeader.biPlanes = 1;
  // Colors points into this object's own Info, so it has to be set again wherever it might refer
  // to another DIB's table, as TakeOver does.
  Colors = Info.bmiColors;
  OwnsBits = true;
}

void TFastDIB::Dispose() {
  // The image goes first because its provider still refers to the block that FreeBits gives back.
  ReleaseImage();
  FreeBits();
  TRefObject::Dispose();
}

void TFastDIB::SetSize(int32_t Width, int32_t Height, int32_t BitsPerPixel) {
  SetSizeEx(Width, Height, BitsPerPixel, 0, 0, 0);
}

void TFastDIB::SetSizeEx(int32_t AWidth, int32_t AHeight, int32_t BitsPerPixel, int32_t ARBits, int32_t AGBits,
                         int32_t ABBits, bool Force) {
  // The widths may come from a caller or a file. Holding them to 0..32 keeps the mask and shift
  // arithmetic below in range.
  ARBits = std::clamp(ARBits, 0, 32);
  AGBits = std::clamp(AGBits, 0, 32);
  ABBits = std::clamp(ABBits, 0, 32);
  // Any non-zero width selects explicit masks. With all three at 0, 16-bit pixels become 5-5-5 and
  // 32-bit pixels 8-8-8, both with compression 0.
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
  // An unchanged geometry keeps the block and its pixels, and OnChange is not called. The
  // compression field and the masks above are already written by then, so a switch between default
  // and explicit 8-8-8 still takes effect.
  if (!Force && AWidth == Width() && AHeight == Height() && BitsPerPixel == Bpp() && ARBits == RBits &&
      AGBits == GBits && ABBits == BBits)
    return;

  // The height is negated in 64 bits because the lowest int32 value has no positive counterpart. A
  // size that BitmapSizeAllowed refuses turns into 0 by 0 instead of being cut down.
  const int64_t W = AWidth, AbsH = AHeight < 0 ? -int64_t(AHeight) : int64_t(AHeight);
  const bool Fits = BitmapSizeAllowed(W, AbsH);
  Info.bmiHeader.biWidth = Fits ? AWidth : 0;
  Info.bmiHeader.biHeight = Fits ? AHeight : 0;
  Info.bmiHeader.biBitCount = uint16_t(BitsPerPixel);
  AbsHeight = Fits ? int32_t(AbsH) : 0;
  RBits = uint8_t(ARBits);
  GBits = uint8_t(AGBits);
  BBits = uint8_t(ABBits);
  // Channels are packed with blue lowest, then green, then red. For 5-6-5 green starts at bit 5
  // and red at bit 11, and the right shifts that reduce 8-bit values are 3, 2 and 3.
  GShl = uint8_t(ABBits);
  RShl = uint8_t(ABBits + AGBits);
  BShr = uint8_t(ABBits < 8 ? 8 - ABBits : 0);
  GShr = uint8_t(AGBits < 8 ? 8 - AGBits : 0);
  RShr = uint8_t(ARBits < 8 ? 8 - ARBits : 0);

  const int64_t CW = Fits ? W : 0;
  int64_t Stride = 0, GapBytes = 0;
  switch (BitsPerPixel) {
    case 1: {
      // Rows are rounded up to whole bytes, then to four bytes. A width of 10 gives 16 bits, a
      // stride of 4 and a gap of 2 unused bytes.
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
      // Three 24-bit pixels take 72 bits, rounded to 96: the stride is 12 and the gap is 3.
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
    // If the allocation fails, Bits stays null and ScanLines stays empty. The pixel routines test
    // Bits and then do nothing.
    Bits = static_cast<uint8_t*>(std::calloc(size_t(Size), 1));
    OwnsBits = true;
  }
  switch (BitsPerPixel) {
    // Depths below 8 share the byte-wide view, since several of their pixels sit in one byte.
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
  // The image is rebuilt before OnChange runs, so a handler sees the new block, rows and image
  // together.
  RebuildImage();
  if (OnChange.Assigned()) OnChange(this);
}

void TFastDIB::SetSizeInfo(const TBMInfo& AInfo) {
  // The header is copied because AInfo may be this DIB's own Info, which SetSizeEx overwrites
  // while the values are still needed.
  const TBMInfoHeader H = AInfo.bmiHeader;
  int32_t R = 0, G = 0, B = 0;
  if ((H.biBitCount == 16 || H.biBitCount == 32) && H.biCompression == 3)
    MaskBitCounts(LoadMask(AInfo.bmiColors[0]), LoadMask(AInfo.bmiColors[1]), LoadMask(AInfo.bmiColors[2]), R, G, B);
  // The palette is copied before SetSizeEx so that an OnChange handler finds it in place. The
  // address test avoids a memcpy of the table onto itself.
  if (H.biBitCount <= 8 && &AInfo != &Info) std::memcpy(Info.bmiColors, AInfo.bmiColors, sizeof(TFColorTable));
  SetSizeEx(H.biWidth, H.biHeight, H.biBitCount, R, G, B);
}

void TFastDIB::Assign(TFastDIB* Source, bool CopyPixels) {
  if (!Source || Source == this) return;
  SetSizeInfo(Source->Info);
  // Without CopyPixels a resized block is zeroed, but one whose geometry already matched keeps its
  // old pixels. The smaller of the two sizes bounds the copy.
  if (CopyPixels && Bits && Source->Bits)
    std::memcpy(Bits, Source->Bits, size_t(std::min(ImageSize(), Source->ImageSize())));
}

void TFastDIB::CreateImage() {
  if (!Bits || Width() <= 0 || AbsHeight <= 0) return;
  // The image is a view of Bits, not a separate buffer handed over here. That is why every path
  // that frees or replaces the block calls ReleaseImage first.
  Provider = platform::CGDataProviderCreateWithData(this, Bits, size_t(ImageSize()), NoRelease);
  platform::CGColorSpaceRef Space = platform::CGColorSpaceCreateGenericRGB();
  Image = platform::CGImageCreate(size_t(Width()), size_t(AbsHeight), 8, size_t(Bpp()), size_t(RowStride), Space,
                                  Bpp() == 32 ? platform::kCGImageAlphaLast : platform::kCGImageAlphaNone, Provider,
                                  nullptr, false, platform::kCGRenderingIntentDefault);
  platform::CGColorSpaceRelease(Space);
}

void TFastDIB::ReleaseImage() {
  // The fields are nulled as they are released, so a repeated call does not release the same
  // reference twice.
  platform::CGImageRelease(std::exchange(Image, nullptr));
  platform::CGDataProviderRelease(std::exchange(Provider, nullptr));
}

void TFastDIB::RebuildImage() {
  ReleaseImage();
  CreateImage();
}

void TFastDIB::FreeBits() {
  // The row pointers lead into the block and must not outlive it. A block that is not owned is
  // only forgotten, not freed.
  ScanLines.clear();
  if (OwnsBits) std::free(Bits);
  Bits = nullptr;
  FView = 0;
}

uint8_t* TFastDIB::PixelAt(int32_t Y, int32_t X) const {
  // Null is the answer for any position outside the picture, and the single-pixel routines rely on
  // it as their bounds check. Y is a row in memory, so in a bottom-up DIB row 0 is the bottom of
  // the picture.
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
  // Each channel loses its low bits and moves to its place. In 5-6-5, R 255, G 128, B 8 become 31,
  // 32 and 1, packed as 63488 + 1024 + 1 = 64513. Channels wider than 8 bits receive the 8-bit
  // value unscaled.
  const uint64_t V = ShiftLeft(C.R >> RShr, RShl) | ShiftLeft(C.G >> GShr, GShl) | uint64_t(C.B >> BShr);
  return uint32_t(V);
}

void TFastDIB::SetPixelIndex(int32_t Y, int32_t X, int32_t Index) {
  uint8_t* P = PixelAt(Y, X);
  if (!P) return;
  switch (Bpp()) {
    case 1: {
      // The leftmost pixel is the highest bit: X = 10 is mask 0x20 in the row's second byte. The
      // other seven pixels of the byte are kept.
      const uint8_t Bit = uint8_t(0x80 >> (X % 8));
      *P = (Index & 1) ? uint8_t(*P | Bit) : uint8_t(*P & ~Bit);
      break;
    }
    // Even columns use the high half of the byte and odd ones the low half; the neighbour's half
    // is preserved.
    case 4:
      *P = X % 2 == 0 ? uint8_t((*P & 0x0F) | (Index & 15) << 4) : uint8_t((*P & 0xF0) | (Index & 15));
      break;
    case 8: *P = uint8_t(Index); break;
    default: break;
  }
}

int32_t TFastDIB::GetPixelIndex(int32_t Y, int32_t X) const {
  const uint8_t* P = PixelAt(Y, X);
  // Outside positions and depths above 8 bits both answer 0, which cannot be told apart from a
  // real index 0.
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
    // The search stops at the last index the depth can store, for example 15 at 4 bits, although
    // the table has 256 entries.
    SetPixelIndex(Y, X, ClosestPaletteIndex({Colors, 256}, (1 << D) - 1, Color));
  } else if (D == 16) {
    const uint16_t V = uint16_t(PackColor(Color));
    std::memcpy(P, &V, 2);
  } else if (D == 32 && Info.bmiHeader.biCompression == 3) {
    const uint32_t V = PackColor(Color);
    std::memcpy(P, &V, 4);
  } else {
    // Plain 24- and 32-bit pixels are stored as B, G, R. At 32 bits the fourth byte, the alpha, is
    // left as it was.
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
    // V starts at zero because a 16-bit pixel fills only its two low bytes.
    uint32_t V = 0;
    std::memcpy(&V, P, size_t(D / 8));
    auto Channel = [V](int32_t Shift, int32_t Width) {
      // The packed 64513 from a 5-6-5 pixel gives green 32, which expands to 130 where PackColor
      // was given 128: the low bits lost in packing are replaced by copies of the high ones.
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
  // A 1-bit fill must set all eight pixels of each byte, so value 1 becomes 15 here and 0xFF after
  // the doubling below. At 4 bits, index 3 becomes 0x33.
  if (D == 1 && Value == 1) Pattern = 15;
  if (D <= 4) Pattern = (Pattern & 15) | (Pattern & 15) << 4;
  if (D <= 8) {
    std::memset(Bits, int(Pattern & 255), size_t(ImageSize()));
    return;
  }
  // Three-byte pixels do not fit a four-byte pattern, so the first row is built by hand and copied
  // down. The padding at the row ends is not written.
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
  // Two 16-bit pixels share one pattern, 0x1234 becoming 0x12341234. Strides are multiples of four
  // bytes, so stepping by four stays in phase from row to row.
  if (D == 16) Pattern = (Value & 0xFFFF) | (Value & 0xFFFF) << 16;
  for (int64_t I = 0; I + 4 <= ImageSize(); I += 4) std::memcpy(Bits + I, &Pattern, 4);
}

void TFastDIB::FillColor(TFColor Color) {
  // The value follows the same layout choice as SetPixel, with one difference: on plain 32-bit
  // pixels the fill writes the whole word, so alpha becomes 0 instead of being kept.
  const int32_t D = Bpp();
  if (D <= 8)
    FillValue(uint32_t(ClosestPaletteIndex({Colors, 256}, (1 << D) - 1, Color)));
  else if (D == 16 || (D == 32 && Info.bmiHeader.biCompression == 3))
    FillValue(PackColor(Color));
  else
    FillValue(uint32_t(Color.B) | uint32_t(Color.G) << 8 | uint32_t(Color.R) << 16);
}

// ---- copies, palettes and bulk pixel operations ----

void TFastDIB::CopyRect(TFastDIB* Source, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t SrcX, int32_t SrcY) {
  if (!Source || !Bits || !Source->Bits || W <= 0 || H <= 0) return;
  // The clipping runs in 64 bits so that extreme origins and sizes cannot overflow while they are
  // added and subtracted.
  int64_t DX = X, DY = Y, SX = SrcX, SY = SrcY, CW = W, CH = H;
  // Y counts from the top of the picture, so for a bottom-up DIB it is turned into a memory row.
  // With 100 rows, a 10-row rectangle at Y = 0 starts at memory row 90.
  if (Height() > 0) DY = int64_t(AbsHeight) - CH - DY;
  if (Source->Height() > 0) SY = int64_t(Source->AbsHeight) - CH - SY;
  // A negative origin shrinks the rectangle and moves the other origin along.
  if (DX < 0) { CW += DX; SX -= DX; DX = 0; }
  // With DY = -3 and CH = 10, seven rows remain, and the source starts three rows further on.
  if (DY < 0) { CH += DY; SY -= DY; DY = 0; }
  if (SX < 0) { CW += SX; DX -= SX; SX = 0; }
  if (SY < 0) { CH += SY; DY -= SY; SY = 0; }
  if (DX >= Width() || DY >= AbsHeight || SX >= Source->Width() || SY >= Source->AbsHeight) return;
  CW = std::min({CW, int64_t(Width()) - DX, int64_t(Source->Width()) - SX});
  CH = std::min({CH, int64_t(AbsHeight) - DY, int64_t(Source->AbsHeight) - SY});
  // The shrinking above may leave nothing, or a negative size, which must not reach the byte
  // counts below.
  if (CW <= 0 || CH <= 0) return;
  if (Bpp() == Source->Bpp() && Bpp() >= 8) {
    // At equal depths the bytes are copied as they stand: 8-bit indices are not matched to the
    // other palette. memmove is used because Source may be this DIB, where the two spans of a row
    // can overlap.
    const int64_t BytesPP = Bpp() / 8;
    for (int64_t R = 0; R < CH; ++R)
      std::memmove(ScanLines[size_t(DY + R)] + DX * BytesPP, Source->ScanLines[size_t(SY + R)] + SX * BytesPP,
                   size_t(CW * BytesPP));
    return;
  }
  // Differing depths, and those below 8 bits, go through a full colour for each pixel. For an
  // indexed destination that means a palette search per pixel.
  for (int64_t R = 0; R < CH; ++R)
    for (int64_t C = 0; C < CW; ++C)
      SetPixel(int32_t(DY + R), int32_t(DX + C), Source->GetPixel(int32_t(SY + R), int32_t(SX + C)));
}

void TFastDIB::FillColors(int32_t First, int32_t Last, std::span<const TFColor> Src) {
  if (First < 0 || First > 255) return;
  // The ramp ends at the table's last entry.
  Last = std::min(Last, 255);
  // With no range to spread over, or no source colours, only the first entry is set to black. Its
  // A byte is kept, as it is for each entry written below.
  if (First >= Last || Src.empty()) {
    Colors[First] = {0, 0, 0, Colors[First].A};
    return;
  }
  const int64_t N = int64_t(Src.size());
  // Step is the distance in source colours per table entry, in 16.16 fixed point. Three colours
  // over entries 0 to 4 give 32768, half a colour, so entry 1 is the mean of the first two colours
  // and entry 2 is the second.
  const int64_t Step = ((N - 1) << 16) / (Last - First);
  TFColor Upper = Src[0];
  for (int32_t I = First; I < Last; ++I) {
    const int64_t F = Step * (I - First);
    const int64_t K = std::min<int64_t>(F >> 16, N - 1);
    const TFColor Lower = Src[size_t(K)];
    Upper = K + 1 < N ? Src[size_t(K + 1)] : Lower;
    const int64_t M = F & 0xFFFF, Wt = 65536 - M;
    TFColor C;
    // When the step is wide compared with the distance to a neighbour, that neighbour's colour is
    // taken whole; otherwise the two are blended by their weights, which add up to 65536.
    if (Wt < Step - Wt)
      C = Upper;
    else if (M < Step - M)
      C = Lower;
    else
      C = {uint8_t((Lower.B * Wt + Upper.B * M) >> 16), uint8_t((Lower.G * Wt + Upper.G * M) >> 16),
           uint8_t((Lower.R * Wt + Upper.R * M) >> 16)};
    Colors[I] = {C.B, C.G, C.R, Colors[I].A};
  }
  Colors[Last] = {Upper.B, Upper.G, Upper.R, Colors[Last].A};
}

void TFastDIB::ShiftColors(int32_t First, int32_t Last, int32_t Count) {
  // Last is exclusive here, unlike in FillColors. A rotation by nothing, or by the whole range or
  // more, is refused.
  if (First < 0 || Last > 256 || Count <= 0 || Count >= Last - First) return;
  // The range turns towards higher indices: with entries 0 to 9 and Count 3, entry 7 moves to 0
  // and entry 0 to 3.
  std::rotate(Colors + First, Colors + (Last - Count), Colors + Last);
}

void TFastDIB::CopyAlphaFrom8(TFastDIB* Source) {
  if (!Source || !Bits || !Source->Bits || Bpp() != 32 || Source->Bpp() != 8) return;
  // The smaller picture sets the area, and rows are paired in memory order. The 8-bit values
  // become alpha directly, without a look at the source palette.
  const int32_t H = std::min(AbsHeight, Source->AbsHeight), W = std::min(Width(), Source->Width());
  for (int32_t Y = 0; Y < H; ++Y) {
    uint8_t* D = ScanLines[size_t(Y)];
    const uint8_t* S = Source->ScanLines[size_t(Y)];
    for (int32_t X = 0; X < W; ++X) D[4 * X + 3] = S[X];
  }
}

void TFastDIB::Premultiply() {
  if (!Bits || Bpp() != 32) return;
  for (int32_t Y = 0; Y < AbsHeight; ++Y) {
    uint8_t* P = ScanLines[size_t(Y)];
    for (int32_t X = 0; X < Width(); ++X, P += 4) {
      const uint32_t A = P[3];
      // Opaque pixels are skipped because the shift divides by 256, not 255, and would turn 255
      // into 254. The pixels do not record that they are premultiplied, so a second call darkens
      // them again.
      if (A == 255) continue;
      for (int C = 0; C < 3; ++C) P[C] = uint8_t(A * P[C] >> 8);
    }
  }
}

void TFastDIB::SwapRB() {
  if (!Bits || (Bpp() != 24 && Bpp() != 32)) return;
  const int32_t Step = Bpp() / 8;
  for (int32_t Y = 0; Y < AbsHeight; ++Y) {
    uint8_t* P = ScanLines[size_t(Y)];
    for (int32_t X = 0; X < Width(); ++X, P += Step) std::swap(P[0], P[2]);
  }
}

void TFastDIB::FixAlpha() {
  if (Bpp() != 32) {
    // Other depths have no alpha byte: every fourth byte would be colour.
    SYS_ASSERT(false, "", kModule, 812);
    return;
  }
  if (!Bits) return;
  // One non-zero alpha byte anywhere is taken as proof that the channel is in use, and the picture
  // is left alone. Only when all are 0 does every pixel become opaque.
  for (int32_t Y = 0; Y < AbsHeight; ++Y) {
    const uint8_t* P = ScanLines[size_t(Y)];
    for (int32_t X = 0; X < Width(); ++X)
      if (P[4 * X + 3] != 0) return;
  }
  for (int32_t Y = 0; Y < AbsHeight; ++Y) {
    uint8_t* P = ScanLines[size_t(Y)];
    for (int32_t X = 0; X < Width(); ++X) P[4 * X + 3] = 255;
  }
}

// 1 bit: 1 when every full byte equals a first byte of 0 or 255, else 2.
// 4, 8, 16 bits: distinct values (4 bits over Width div 2 bytes a row).
// 24 bits: distinct B, G, R triples; 32 bits: the same over the whole block.
int32_t TFastDIB::CountColors() {
  if (!Bits || Width() <= 0 || AbsHeight <= 0) return 0;
  const int32_t W = Width();
  switch (Bpp()) {
    case 1: {
      const uint8_t First = Bits[0];
      if (First != 0 && First != 255) return 2;
      for (int32_t Y = 0; Y < AbsHeight; ++Y)
        for (int32_t X = 0; X < W / 8; ++X)
          if (ScanLines[size_t(Y)][X] != First) return 2;
      return 1;
    }
    case 4:
    case 8: {
      // Once every possible index has been seen the count cannot grow, so the scan ends early.
      const int32_t Limit = Bpp() == 4 ? 16 : 256;
      bool Seen[256] = {};
      int32_t Count = 0;
      for (int32_t Y = 0; Y < AbsHeight; ++Y) {
        const uint8_t* P = ScanLines[size_t(Y)];
        const int32_t N = Bpp() == 4 ? W / 2 : W;
        for (int32_t X = 0; X < N; ++X) {
          const uint8_t V[2] = {uint8_t(Bpp() == 4 ? P[X] >> 4 : P[X]), uint8_t(P[X] & 15)};
          for (int32_t J = 0; J < (Bpp() == 4 ? 2 : 1); ++J)
            if (!Seen[V[J]]) {
              Seen[V[J]] = true;
              if (++Count >= Limit) return Count;
            }
        }
      }
      return Count;
    }
    case 16: {
      std::vector<bool> Seen(65536);
      int32_t Count = 0;
      for (int32_t Y = 0; Y < AbsHeight; ++Y)
        for (int32_t X = 0; X < W; ++X) {
          uint16_t V;
          std::memcpy(&V, ScanLines[size_t(Y)] + 2 * X, 2);
          if (!Seen[V]) {
            Seen[V] = true;
            ++Count;
          }
        }
      return Count;
    }
    case 24:
    case 32: {
      // The 2 MiB bit set (byte R * 8192 + G * 32 + B shr 3, bit B and 7) is
      // kept as one 8 KiB page per red value, each made zeroed when its red
      // first appears: a picture of few reds clears a few pages, not 2 MiB.
      std::vector<std::unique_ptr<uint8_t[]>> Pages(256);
      int32_t Count = 0;
      auto Add = [&](const uint8_t* P) {
        std::unique_ptr<uint8_t[]>& Page = Pages[P[2]];
        if (!Page) Page = std::make_unique<uint8_t[]>(8192);
        // Each page has one bit for every green and blue pair. R 2, G 3, B 10 falls in page 2,
        // byte 3 * 32 + 1 = 97, bit 2.
        uint8_t& Byte = Page[size_t(P[1]) * 32 + (P[0] >> 3)];
        const uint8_t Bit = uint8_t(1 << (P[0] & 7));
        if (!(Byte & Bit)) {
          Byte |= Bit;
          ++Count;
        }
      };
      if (Bpp() == 32) {
        // Rows of 32-bit pixels have no padding, so the block is walked in one go. Alpha does not
        // take part in the comparison.
        for (int64_t I = 0; I + 4 <= ImageSize(); I += 4) Add(Bits + I);
      } else {
        for (int32_t Y = 0; Y < AbsHeight; ++Y)
          for (int32_t X = 0; X < W; ++X) Add(ScanLines[size_t(Y)] + 3 * X);
      }
      return Count;
    }
    default: return 0;
  }
}

// ---- DIB files ----

namespace {

// The colour table a file of this DIB carries.
int64_t TableLength(const TBMInfoHeader& H) {
  // An explicit colour count comes first and is capped at the 256 entries that Info can hold, so
  // the save never copies past the table.
  if (H.biClrUsed != 0) return int64_t(std::min<uint32_t>(H.biClrUsed, 256)) * 4;
  if (H.biCompression == 3) return 12;
  if (H.biBitCount <= 8) return (int64_t(1) << H.biBitCount) * 4;
  return 0;
}

void PutLE(uint8_t* P, uint32_t V, int32_t Bytes) {
  for (int32_t I = 0; I < Bytes; ++I) P[I] = uint8_t(V >> (8 * I));
}

uint32_t GetLE(const uint8_t* P, int32_t Bytes) {
  uint32_t V = 0;
  for (int32_t I = Bytes - 1; I >= 0; --I) V = V << 8 | P[I];
  return V;
}

// The info (and colour table) of the headers in Head; the pixel offset.
uint32_t ParseDibHeaders(std::span<const uint8_t> Head, TBMInfo& Info) {
  Info = TBMInfo{};
  // Too few bytes for the header size leave Info zeroed, and UsableInfo then refuses it for its
  // depth of 0. Header sizes other than 40 and 12 end the same way.
  if (Head.size() < 18) return Head.size() >= 14 ? GetLE(Head.data() + 10, 4) : 0;
  const uint32_t Offset = GetLE(Head.data() + 10, 4);
  const uint32_t Size = GetLE(Head.data() + 14, 4);
  const std::span<const uint8_t> After = Head.subspan(14);
  if (Size == 40) {
    // The header and the table behind it are copied together, limited to the bytes present;
    // missing palette entries stay zero.
    std::memcpy(&Info, After.data(), std::min(After.size(), sizeof(TBMInfo)));
  } else if (Size == 12 && After.size() >= 12) {
    // The 12-byte header has 16-bit sizes and three-byte palette entries. It is rewritten in the
    // 40-byte form so that later code handles one layout only.
    Info.bmiHeader.biSize = 40;
    Info.bmiHeader.biWidth = int32_t(GetLE(After.data() + 4, 2));
    Info.bmiHeader.biHeight = int32_t(GetLE(After.data() + 6, 2));
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = uint16_t(GetLE(After.data() + 10, 2));
    if (Info.bmiHeader.biBitCount <= 8) {
      // The table is bounded both by the depth and by the bytes left after the header, so a short
      // file fills only part of it.
      const size_t N = std::min<size_t>(size_t(1) << Info.bmiHeader.biBitCount, (After.size() - 12) / 3);
      for (size_t I = 0; I < N; ++I) {
        const uint8_t* T = After.data() + 12 + 3 * I;
        Info.bmiColors[I] = {T[0], T[1], T[2], 0};
      }
    }
  }
  return Offset;
}

bool UsableInfo(const TBMInfoHeader& H) {
  switch (H.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  // A negative height is valid and means top-down rows; widening first keeps the lowest int32
  // value from overflowing.
  const int64_t AbsH = H.biHeight < 0 ? -int64_t(H.biHeight) : int64_t(H.biHeight);
  return H.biWidth > 0 && AbsH > 0 && BitmapSizeAllowed(H.biWidth, AbsH);
}

// The byte of pixel X of row Y for a depth of Bits bits per index, or nil
// when it lies outside the row's memory.
uint8_t* RowByte(TFastDIB* DIB, int64_t Y, int64_t X, int32_t BitsPerIndex) {
  if (Y < 0 || Y >= DIB->AbsHeight || X < 0 || X >= DIB->Width()) return nullptr;
  const int64_t At = BitsPerIndex == 4 ? X / 2 : X;
  // The stride test matters when the DIB's depth is smaller than the encoding's. A 1-bit row 32
  // pixels wide has 4 bytes, so an 8-bit index at X = 10 is refused.
  return At < DIB->RowStride ? DIB->ScanLines[size_t(Y)] + At : nullptr;
}

void PutIndex(TFastDIB* DIB, int64_t Y, int64_t X, uint8_t V, int32_t BitsPerIndex) {
  uint8_t* P = RowByte(DIB, Y, X, BitsPerIndex);
  if (!P) return;
  if (BitsPerIndex == 8)
    *P = V;
  else if (X % 2 == 0)
    *P = uint8_t((*P & 0x0F) | (V & 15) << 4);
  else
    *P = uint8_t((*P & 0xF0) | (V & 15));
}

void RleDecode(std::span<const uint8_t> D, TFastDIB* DIB, int32_t BitsPerIndex) {
  if (!DIB || !DIB->Bits) return;
  size_t I = 0;
  // The position is 64 bits wide and may run past the right edge, since X returns to 0 only at a
  // line end. PutIndex drops the pixels that fall outside.
  int64_t X = 0, Y = 0;
  while (I + 1 < D.size() && Y < DIB->AbsHeight) {
    const uint8_t C = D[I], E = D[I + 1];
    I += 2;
    if (C > 0) {
      // A 4-bit run alternates the two halves of its value byte: count 5 with 0x12 writes 1, 2, 1,
      // 2, 1. An 8-bit run repeats the whole byte.
      for (int32_t K = 0; K < C; ++K)
        PutIndex(DIB, Y, X + K, BitsPerIndex == 8 || K % 2 == 0 ? uint8_t(E >> (BitsPerIndex == 8 ? 0 : 4)) : uint8_t(E & 15),
                 BitsPerIndex);
      X += C;
    } else if (E == 0) {
      ++Y;
      X = 0;
    } else if (E == 1) {
      return;
    } else if (E == 2) {
      // A move needs two more bytes, right and then along the rows. The pixels passed over keep
      // what the block already holds.
      if (I + 1 >= D.size()) return;
      X += D[I];
      Y += D[I + 1];
      I += 2;
    } else {
      // Literal data is padded to an even number of bytes. Five 4-bit indices take 3 bytes and
      // occupy 4, and the padding has to be skipped or the next pair would be read out of step.
      const size_t Bytes = BitsPerIndex == 8 ? E : (size_t(E) + 1) / 2;
      const size_t Padded = Bytes + (Bytes & 1);
      const size_t Have = std::min(Bytes, D.size() - I);
      for (int32_t K = 0; K < E; ++K) {
        const size_t B = BitsPerIndex == 8 ? size_t(K) : size_t(K) / 2;
        if (B >= Have) break;
        const uint8_t V = BitsPerIndex == 8 ? D[I + B] : (K % 2 == 0 ? D[I + B] >> 4 : D[I + B] & 15);
        PutIndex(DIB, Y, X + K, V, BitsPerIndex);
      }
      I += std::min(Padded, D.size() - I);
      X += E;
    }
  }
}

// Every failure leaves the same DIB: no pixels, 24 bits.
bool Fail(TFastDIB* DIB) {
  DIB->SetSize(0, 0, 24);
  return false;
}

}  // namespace

void RleDecode8(std::span<const uint8_t> Data, TFastDIB* DIB) { RleDecode(Data, DIB, 8); }
void RleDecode4(std::span<const uint8_t> Data, TFastDIB* DIB) { RleDecode(Data, DIB, 4); }

bool LoadDibFromStream(TFastDIB* DIB, TStream* Stream, bool FixAlpha) {
  if (!DIB) return false;
  if (!Stream) return Fail(DIB);
  try {
    const int64_t Start = Stream->GetPosition(), End = Stream->GetSize();
    const int64_t Available = End - Start;
    // The buffer holds the 14-byte file header, a 40-byte info header and 256 palette entries of
    // four bytes: 14 + 40 + 1024 = 1078.
    uint8_t Head[1078];
    const int32_t Read = Stream->Read(Head, 0, int32_t(std::clamp<int64_t>(Available, 0, 1078)));
    TBMInfo Info;
    const uint32_t Offset = ParseDibHeaders(std::span<const uint8_t>(Head, size_t(std::max(Read, 0))), Info);
    if (!UsableInfo(Info.bmiHeader)) return Fail(DIB);
    DIB->SetSizeInfo(Info);
    // A header that passed the checks can still fail at the allocation, and nothing may be read
    // into a null block.
    if (!DIB->Bits) return Fail(DIB);
    // The pixels lie at Start + Offset; the seek stays inside the stream.
    const int64_t Pixels = std::clamp<int64_t>(Start + Offset, Start, std::max(End, Start));
    Stream->SetPosition(Pixels);
    const int64_t Present = std::max<int64_t>(End - Pixels, 0);
    const uint32_t Compression = Info.bmiHeader.biCompression;
    if (Compression == 0 || Compression == 3) {
      // Every row must be there: a picture is not made of missing bytes.
      const int64_t Asked = DIB->ImageSize();
      const int64_t Before = Stream->GetPosition();
      int64_t Got = 0;
      while (Got < Asked) {
        // Read takes its count as an int32, so large pictures are fetched in parts of at most 1
        // GiB. A part may also come back short, hence the loop.
        const int32_t Part = int32_t(std::min<int64_t>(Asked - Got, 1 << 30));
        const int32_t N = Stream->Read(std::span<uint8_t>(DIB->Bits + Got, size_t(Asked - Got)), 0, Part);
        if (N <= 0) break;
        Got += N;
      }
      if (Got < Asked) {
        const std::string Error = std::to_string(Before) + ", read size " + std::to_string(Got) + " of " +
                                  std::to_string(Asked) + ", cur pos = " + std::to_string(Stream->GetPosition());
        // Unlike the other failures, this one leaves a message in LastError giving the position
        // and the sizes read and expected.
        Fail(DIB);
        DIB->LastError = Error;
        return false;
      }
    } else {
      // Run-length input: what the header claims, bounded by the bytes present
      // and by what an encoding of the picture takes at most: a run of one
      // (two bytes) for every pixel, at either depth, and a line end a row.
      const int64_t Claimed = int64_t(GetLE(Head + 2, 4)) - int64_t(Offset);
      const int64_t PixelCount = std::max<int64_t>(int64_t(DIB->Width()) * DIB->AbsHeight, DIB->ImageSize());
      // For 100 by 50 pixels at 8 bits the bound is 2 * 5000 + 4 * 50 + 4096 = 14296 bytes, so a
      // large claim in the header cannot cause a large allocation.
      const int64_t Bound = 2 * PixelCount + 4 * int64_t(DIB->AbsHeight) + 4096;
      const int64_t Count = std::clamp<int64_t>(std::min(Claimed, Present), 0, Bound);
      std::vector<uint8_t> Data(static_cast<size_t>(Count));
      int64_t Got = 0;
      while (Got < Count) {
        const int32_t Part = int32_t(std::min<int64_t>(Count - Got, 1 << 30));
        const int32_t N = Stream->Read(std::span<uint8_t>(Data.data() + Got, size_t(Count - Got)), 0, Part);
        if (N <= 0) break;
        Got += N;
      }
      // Short run-length data is accepted, unlike short uncompressed data: what arrived is decoded
      // and the rest of the picture stays index 0.
      Data.resize(size_t(Got));
      // Rows the data skips are index 0, whatever the DIB held before.
      std::memset(DIB->Bits, 0, size_t(DIB->ImageSize()));
      if (Compression == 1)
        RleDecode8(Data, DIB);
      else
        RleDecode4(Data, DIB);
    }
    if (DIB->Bpp() == 32 && FixAlpha) DIB->FixAlpha();
    // SetSizeInfo made its image before any pixels were read, so it is made anew once the block
    // has its final contents.
    DIB->RebuildImage();
    return true;
  } catch (const std::exception&) {
    // The DIB is reset before the error is passed on, so a half-read picture is not left behind.
    Fail(DIB);
    PassIcuError();
    return false;
  }
}

bool LoadDibFromFile(TFastDIB* DIB, const UnicodeString& FileName, bool FixAlpha) {
  TFileStream* Stream = nullptr;
  try {
    Stream = NewBy<TFileStream>(&TFileStream::CreateOpen, FileName, 0, 0, 2);
  } catch (const std::exception&) {
    // The DIB is emptied even when the file cannot be opened, so its earlier picture does not
    // survive a failed load.
    if (DIB) Fail(DIB);
    PassIcuError();
    return false;
  }
  const bool Result = LoadDibFromStream(DIB, Stream, FixAlpha);
  Free(Stream);
  return Result;
}

void TFastDIB::SaveToStream(TStream* Stream) {
  if (!Stream) return;
  const int64_t Table = TableLength(Info.bmiHeader);
  // A DIB without pixels is still written, as headers and table with an image size of 0.
  const int64_t Image = Bits ? ImageSize() : 0;
  // The headers and the table are gathered; the pixels go from Bits as they are.
  std::vector<uint8_t> Head(size_t(54 + Table));
  PutLE(Head.data(), 19778, 2);
  // A 2 by 2 picture at 24 bits has two rows of 8 bytes, so the file size is 54 + 16 = 70 and the
  // pixel offset is 54.
  PutLE(Head.data() + 2, uint32_t(Table + Image + 54), 4);
  PutLE(Head.data() + 10, uint32_t(Table + 54), 4);
  // The size fields are adjusted in a copy, so saving does not alter the DIB.
  TBMInfoHeader H = Info.bmiHeader;
  H.biSize = 40;
  H.biSizeImage = uint32_t(Image);
  std::memcpy(Head.data() + 14, &H, 40);
  std::memcpy(Head.data() + 54, Info.bmiColors, size_t(Table));
  auto WriteAll = [Stream](std::span<const uint8_t> Bytes) {
    for (size_t Done = 0; Done < Bytes.size();) {
      const int32_t Part = int32_t(std::min<size_t>(Bytes.size() - Done, size_t(1) << 30));
      // A short write is an error rather than something to retry; the exception reaches the caller
      // with part of the file already written.
      if (Stream->Write(Bytes.subspan(Done), 0, Part) != Part) throw EStreamWriteError();
      Done += size_t(Part);
    }
  };
  WriteAll(Head);
  if (Image) WriteAll({Bits, size_t(Image)});
}

void TFastDIB::SaveToFile(const UnicodeString& FileName) {
  TFileStream* Stream = NewBy<TFileStream>(&TFileStream::CreateOpen, FileName, 1, 0, 1);
  try {
    SaveToStream(Stream);
  } catch (...) {
    // The stream belongs to this method, so it is freed on the failing path too before the same
    // exception goes on.
    Free(Stream);
    throw;
  }
  Free(Stream);
}

std::vector<uint8_t> TFastDIB::PackedDib() {
  const TBMInfoHeader& H = Info.bmiHeader;
  // The packed form has no 14-byte file header, and its table length follows the depth alone. An
  // 8-bit picture of 4 by 2 takes 40 + 1024 + 8 = 1072 bytes.
  int64_t Table = 0;
  if (H.biBitCount <= 8)
    Table = (int64_t(1) << H.biBitCount) * 4;
  else if ((H.biBitCount == 16 || H.biBitCount == 32) && H.biCompression == 3)
    Table = 12;
  const int64_t Image = Bits ? ImageSize() : 0;
  // Appended piece by piece, so the block is not cleared first.
  std::vector<uint8_t> Out;
  Out.reserve(size_t(40 + Table + Image));
  const auto* Header = reinterpret_cast<const uint8_t*>(&H);
  const auto* Colors = reinterpret_cast<const uint8_t*>(Info.bmiColors);
  Out.insert(Out.end(), Header, Header + 40);
  Out.insert(Out.end(), Colors, Colors + Table);
  if (Image) Out.insert(Out.end(), Bits, Bits + Image);
  return Out;
}

void TFastDIB::TakeOver(TFastDIB* Source) {
  if (!Source || Source == this) return;
  ReleaseImage();
  FreeBits();
  // Source's image refers to the block that is about to move, so it is released before the block
  // changes hands.
  Source->ReleaseImage();
  RowStride = Source->RowStride;
  AbsHeight = Source->AbsHeight;
  Gap = Source->Gap;
  // Source must lose its pointer here: it is freed below, and its Dispose would otherwise free the
  // block this DIB now uses.
  Bits = std::exchange(Source->Bits, nullptr);
  // Ownership moves with the block, so borrowed memory stays borrowed and is not freed here later.
  OwnsBits = Source->OwnsBits;
  // The table is copied: a pointer into Source's table would not outlive it.
  Info = Source->Info;
  Colors = Info.bmiColors;
  BBits = Source->BBits;
  GBits = Source->GBits;
  RBits = Source->RBits;
  BShr = Source->BShr;
  GShr = Source->GShr;
  RShr = Source->RShr;
  GShl = Source->GShl;
  RShl = Source->RShl;
  ScanLines = std::move(Source->ScanLines);
  Source->ScanLines.clear();
  FView = Source->FView;
  Source->FView = 0;
  // Source is consumed by the call, and the caller must not use it afterwards.
  Free(Source);
  RebuildImage();
  if (OnChange.Assigned()) OnChange(this);
}

uint32_t FRGBA(uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
  // Alpha is the top byte and blue the lowest: R 0x11, G 0x22, B 0x33, A 0x44 give 0x44112233.
  return uint32_t(B) | uint32_t(G) << 8 | uint32_t(R) << 16 | uint32_t(A) << 24;
}
TFColor FRGB(uint8_t R, uint8_t G, uint8_t B) { return {B, G, R}; }
// The top byte is dropped: 0x44112233 becomes 0x00332211. SwapColorARB keeps it and gives
// 0x44332211.
uint32_t SwapColorRB(uint32_t C) { return (C & 0xFF) << 16 | (C & 0xFF00) | (C >> 16 & 0xFF); }
uint32_t SwapColorARB(uint32_t C) { return SwapColorRB(C) | (C & 0xFF000000u); }
uint32_t SwapBytes32(uint32_t C) { return __builtin_bswap32(C); }

// ---- TDibBitmap ----

void TDibBitmap::Create(TFastDIB* ADIB, bool AOwnsDIB, TPixelFormat* PixelFormat) {
  DIB = ADIB;
  OwnsDIB = AOwnsDIB;
  const int32_t N = ADIB ? int32_t(ADIB->ScanLines.size()) : 0;
  // Bottom-up (positive height): row 0 is the last row in memory. Top-down: memory order.
  const bool BottomUp = ADIB && ADIB->Height() > 0;
  TScanLines Rows(static_cast<size_t>(N));
  // The bitmap's rows run from the top of the picture. With three bottom-up rows, row 0 is
  // ScanLines[2].
  for (int32_t Y = 0; Y < N; ++Y) Rows[size_t(Y)] = ADIB->ScanLines[size_t(BottomUp ? N - 1 - Y : Y)];
  // The pitch is the step from one picture row to the next, so it is negative when the rows run
  // upwards in memory. The check below compares it with the actual row pointers.
  const int32_t Pitch = N > 0 ? (BottomUp ? -ADIB->RowStride : ADIB->RowStride) : 0;
  if (N > 1 && Rows[0] - Rows[1] != -int64_t(Pitch)) SYS_ASSERT(false, "invalid pitch", kModule, 2156);
  TSysBitmap::Create({N > 0 ? ADIB->Width() : 0, N}, PixelFormat, Rows, Pitch);
}

void TDibBitmap::Dispose() {
  // A borrowed DIB is left to its owner; only the pointer to it is cleared.
  if (OwnsDIB) Free(DIB);
  DIB = nullptr;
  TSysBitmap::Dispose();
}

void TDibBitmap::CopyRect(const TRect& DstRect, TBitmap* Source, TPoint SrcPos, int32_t APremultiply) {
  TSysBitmap::CopyRect(DstRect, Source, SrcPos, APremultiply);
  // The base class writes through the row pointers without the DIB knowing, so its image is
  // rebuilt to show the new pixels.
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
  // At 16 bits the depth does not settle the format: SetSize makes 5-5-5, while DibPixelFormat
  // answers 5-6-5 for 16. The channel widths decide instead.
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
  // 5-6-5 must be asked for by its widths, because SetSize alone would lay out 16-bit pixels as
  // 5-5-5.
  if (PixelFormat && PixelFormat == pfB5G6R5)
    DIB->SetSizeEx(Width, Height, 16, 5, 6, 5);
  else
    DIB->SetSize(Width, Height, PixelFormat ? PixelFormat->BitsPerPixel : 0);
  return New<TDibBitmap>(DIB, true, PixelFormat);
}

TDibBitmap* NewDibBitmapFromDIB(TFastDIB* DIB, bool OwnsDIB) { return New<TDibBitmap>(DIB, OwnsDIB, DibFormatOf(DIB)); }

void EnsureDibSize(TFastDIB*& DIB, int32_t Width, int32_t Height, int32_t BitsPerPixel) {
  if (!DIB) DIB = New<TFastDIB>();
  // A matching DIB keeps its pixels, so callers cannot count on a cleared block. The height is
  // compared with its sign, and a change of row direction therefore reallocates.
  if (DIB->Width() != Width || DIB->Height() != Height || DIB->Bpp() != BitsPerPixel)
    DIB->SetSize(Width, Height, BitsPerPixel);
}

TFastDIB* CopyDib(TFastDIB* Source) {
  TFastDIB* D = New<TFastDIB>();
  // Assign ignores a null Source, so the result is then a new, empty DIB. The caller owns it in
  // either case.
  D->Assign(Source, true);
  return D;
}

uint8_t ExpandBits(uint32_t V, int32_t Bits) {
  // The value's high bits are repeated below it so that 0 stays 0 and the largest value becomes
  // 255. With 5 bits, 31 gives 248 + 7 = 255 and 16 gives 128 + 4 = 132. V must fit in Bits bits.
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
  // 765 is 3 * 255, the largest possible distance. The strict comparison lets the lowest index win
  // a tie, and an empty palette gives 0.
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
  // Each wider mask has the lower channels removed. For 5-6-5 the results are 0x1F, 0x7E0 and
  // 0xF800; bits beyond 32 are cut off.
  BlueMask = uint32_t(Mask(BBits));
  GreenMask = uint32_t(Mask(BBits + GBits)) & ~BlueMask;
  RedMask = uint32_t(Mask(BBits + GBits + RBits)) & ~(BlueMask | GreenMask);
}

void MaskBitCounts(uint32_t RedMask, uint32_t GreenMask, uint32_t BlueMask, int32_t& RBits, int32_t& GBits,
                   int32_t& BBits) {
  // Only the number of set bits is counted; where they lie in the mask is not reported.
  RBits = std::popcount(RedMask);
  GBits = std::popcount(GreenMask);
  BBits = std::popcount(BlueMask);
}

TBitmap* DibAllocBitmap(int32_t W, int32_t H, TPixelFormat* APixelFormat, TClass AClass, TBitmap* ASrc,
                        TOnBitmapProgress AOnProgress) {
  // A TDibBitmap can stand in for its own class or an ancestor of it. Other requests go to the
  // earlier allocator, or get null if there was none.
  if (!AClass || !TDibBitmap::ClassInfo()->InheritsFrom(AClass))
    return PrevAllocBitmap ? PrevAllocBitmap(W, H, APixelFormat, AClass, ASrc, AOnProgress) : nullptr;
  TDibBitmap* B = NewDibBitmap(W, H, APixelFormat);
  B->OnProgress = AOnProgress;
  if (ASrc) B->CopyFrom(ASrc);
  return B;
}

void FastDIB_Init() {
  // The old hook is saved before it is replaced. A second call without FastDIB_Final in between
  // would save DibAllocBitmap itself, and a request it passes on would then recurse without end.
  PrevAllocBitmap = AllocBitmap;
  AllocBitmap = DibAllocBitmap;
}

void FastDIB_Final() {
  // This restores the saved hook whatever is installed now, so hooks set after FastDIB_Init should
  // be removed first.
  AllocBitmap = PrevAllocBitmap;
  PrevAllocBitmap = nullptr;
}
