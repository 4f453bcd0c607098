#include "imaging/SysBilinearUtils.h"

#include <cmath>
#include <cstring>

#include "core/SysObj.h"
#include "imaging/PixelVectors.h"
#include "imaging/SysBitmapAlphaUtils.h"

namespace {

inline uint8_t* Row(const TBitmapParams& P, int32_t Y) { return static_cast<uint8_t*>(P.ScanLines[size_t(Y)]); }

inline uint32_t Load32(const uint8_t* P) {
  uint32_t V;
  std::memcpy(&V, P, 4);
  return V;
}
inline void Store32(uint8_t* P, uint32_t V) { std::memcpy(P, &V, 4); }

// c + floor(w * (n - c) / 256) = floor((w * n + (256 - w) * c) / 256): never
// negative, at most 65280, so two lanes of a 32-bit word cannot disturb each other.
inline uint8_t Lerp(uint32_t C, uint32_t N, uint32_t W) { return uint8_t((W * N + (256 - W) * C) >> 8); }

// Pos split into whole part and weight: the fraction times 256, rounded half
// to even. Pos minus its whole part and the product by 256 are both exact in
// double precision, so this is the extended-precision result without the
// slow extended-precision rounding call.
inline void SplitPos(double Pos, int32_t& Whole, int32_t& Weight) {
  Whole = int32_t(Pos);
  const double Frac = Pos - double(Whole);
  Weight = int32_t(std::nearbyint(Frac * 256.0));
}

enum TRowFamily { rf8, rf24, rf32, rf24To32 };

struct TFamily {
  TXResizeProc Linear, Copy, Fill;
};

TFamily FamilyOf(TRowFamily F) {
  switch (F) {
    case rf8: return {ResizeRowLinear8, ResizeRowCopy8, ResizeRowFill8};
    case rf24: return {ResizeRowLinear24, ResizeRowCopy24, ResizeRowFill24};
    case rf32: return {ResizeRowLinear32, ResizeRowCopy32, ResizeRowFill32};
    case rf24To32: break;
  }
  return {ResizeRowLinear24To32, ResizeRowCopy24To32, ResizeRowFill24To32};
}

// Bytes 0-2 of each 4-byte pixel; the fourth byte of Dst is left as it is.
void CopyColour32(void* Dst, const void* Src, const TMap*, int32_t DstW) {
  auto* D = static_cast<uint8_t*>(Dst);
  auto* S = static_cast<const uint8_t*>(Src);
  for (int32_t I = 0; I < DstW; ++I) std::memcpy(D + 4 * I, S + 4 * I, 3);
}

void Resample(const TBitmapParams& Dst, const TBitmapParams& Src, TRowFamily F, int32_t Line) {
  static constexpr int32_t Lo[] = {1, 17, 25, 25}, Hi[] = {8, 24, 32, 32};
  const int32_t SrcLo = F == rf24To32 ? 17 : Lo[F], SrcHi = F == rf24To32 ? 24 : Hi[F];
  if (Dst.BitsPerPixel < Lo[F] || Dst.BitsPerPixel > Hi[F] || Src.BitsPerPixel < SrcLo ||
      Src.BitsPerPixel > SrcHi) {
    SYS_ASSERT(false, "", "SysBilinearUtils", Line);
    return;  // the rows would be walked with the wrong pixel size
  }
  if (IsEmptyParams(Dst) || IsEmptyParams(Src) || int64_t(Dst.ScanLines.size()) < Dst.Height ||
      int64_t(Src.ScanLines.size()) < Src.Height)
    return;
  const TFamily Fam = FamilyOf(F);
  TBilinearParams Params;
  if (Src.Height == 1) {
    // Every destination row is the same: make it once, then copy it.
    TBitmapParams Temp;
    std::vector<uint8_t> TempPixels;
    AllocBitmapParams(Temp, Dst.Width, 1, Dst.BitsPerPixel, TempPixels);
    BuildResizeMap(Params.Maps, Dst.Width, Src.Width);
    // A one-pixel source row has no right neighbour to read: fill instead
    // (the same result, as its weight would be 0).
    (Src.Width == 1 ? Fam.Fill : Fam.Linear)(Row(Temp, 0), Row(Src, 0), Params.Maps.data(), Dst.Width);
    const TXResizeProc CopyRow = F == rf24To32 ? CopyColour32 : Fam.Copy;
    for (int32_t Y = 0; Y < Dst.Height; ++Y) CopyRow(Row(Dst, Y), Row(Temp, 0), nullptr, Dst.Width);
    return;
  }
  Params.RowProc = Src.Width == Dst.Width ? Fam.Copy : Src.Width == 1 ? Fam.Fill : Fam.Linear;
  BilinearResize(Params, Dst, Src);
}

}  // namespace

// ---- row procedures ----

void ResizeRowLinear8(void* Dst, const void* Src, const TMap* Maps, int32_t DstW) {
  auto* D = static_cast<uint8_t*>(Dst);
  auto* S = static_cast<const uint8_t*>(Src);
  for (int32_t I = 0; I < DstW; ++I) {
    const uint32_t X = Maps[I].Index, W = Maps[I].Weight;
    D[I] = Lerp(S[X], S[X + 1], W);
  }
}

void ResizeRowCopy8(void* Dst, const void* Src, const TMap*, int32_t DstW) {
  if (DstW > 0) std::memcpy(Dst, Src, size_t(DstW));
}

void ResizeRowFill8(void* Dst, const void* Src, const TMap*, int32_t DstW) {
  if (DstW > 0) std::memset(Dst, *static_cast<const uint8_t*>(Src), size_t(DstW));
}

namespace {
// B, G, R of 3-byte source pixels into destination pixels DstStride bytes apart.
template <int32_t DstStride>
void Linear24Into(void* Dst, const void* Src, const TMap* Maps, int32_t DstW) {
  auto* D = static_cast<uint8_t*>(Dst);
  auto* S = static_cast<const uint8_t*>(Src);
  for (int32_t I = 0; I < DstW; ++I) {
    const uint8_t* C = S + size_t(Maps[I].Index) * 3;
    const uint32_t W = Maps[I].Weight;
    for (int32_t K = 0; K < 3; ++K) D[DstStride * I + K] = Lerp(C[K], C[K + 3], W);
  }
}
}  // namespace

void ResizeRowLinear24(void* Dst, const void* Src, const TMap* Maps, int32_t DstW) {
  Linear24Into<3>(Dst, Src, Maps, DstW);
}

void ResizeRowCopy24(void* Dst, const void* Src, const TMap*, int32_t DstW) {
  if (DstW > 0) std::memcpy(Dst, Src, size_t(DstW) * 3);
}

void ResizeRowFill24(void* Dst, const void* Src, const TMap*, int32_t DstW) {
  auto* D = static_cast<uint8_t*>(Dst);
  for (int32_t I = 0; I < DstW; ++I) std::memcpy(D + 3 * I, Src, 3);
}

namespace {

// MixBytesAlpha32's lane algorithm on four 32-bit words: Top blended toward
// Bottom by A / 256 (B = 256 - A), bias 255 in a lane pair whose value as one
// number is smaller in Bottom. The same operations, so the same bytes, left
// unpacked: Even holds bytes 0 and 2 of each word, Odd bytes 1 and 3, each in
// the low byte of a 16-bit lane (every lane sum is below 65536, so its top
// byte is the stored byte).
struct TLanes {
  pixvec::u16x8 Even, Odd;
};
inline TLanes MixLanes(pixvec::u32x4 Top, pixvec::u32x4 Bottom, pixvec::u16x8 A, pixvec::u16x8 B) {
  using namespace pixvec;
  const u32x4 Mask = {0x00FF00FFu, 0x00FF00FFu, 0x00FF00FFu, 0x00FF00FFu};
  const u32x4 L1 = Top & Mask, L2 = Bottom & Mask;
  const u32x4 H1 = (Top >> 8) & Mask, H2 = (Bottom >> 8) & Mask;
  const u32x4 BiasL = u32x4((i32x4)L2 < (i32x4)L1) & 0xFFu;
  const u32x4 BiasH = u32x4((i32x4)H2 < (i32x4)H1) & 0xFFu;
  return {((u16x8)L2 * A + (u16x8)L1 * B + (u16x8)BiasL) >> 8, ((u16x8)H2 * A + (u16x8)H1 * B + (u16x8)BiasH) >> 8};
}

// Four destination pixels from blended lanes M0 and M1 that hold, word by
// word, pixel c0, its right neighbour n0, c1, n1 (M0) and c2, n2, c3, n3 (M1):
// each c toward its n by the weight w in W (0..256, one per 16-bit lane of
// the pixel), per byte. c * (256 - w) + n * w is at most 65280, so the lanes
// compute the per-byte formula exactly.
inline pixvec::u16x8 LerpLanes(TLanes M0, TLanes M1, pixvec::u16x8 W) {
  using namespace pixvec;
  const u16x8 V = 256 - W;
  const u16x8 Ce = (u16x8)__builtin_shufflevector((u32x4)M0.Even, (u32x4)M1.Even, 0, 2, 4, 6);
  const u16x8 Ne = (u16x8)__builtin_shufflevector((u32x4)M0.Even, (u32x4)M1.Even, 1, 3, 5, 7);
  const u16x8 Co = (u16x8)__builtin_shufflevector((u32x4)M0.Odd, (u32x4)M1.Odd, 0, 2, 4, 6);
  const u16x8 No = (u16x8)__builtin_shufflevector((u32x4)M0.Odd, (u32x4)M1.Odd, 1, 3, 5, 7);
  return ((Ne * W + Ce * V) >> 8) | ((No * W + Co * V) & 0xFF00);
}

// Four pixels C toward their right neighbours N by weights W32 (0..256), per
// byte, in 16-bit lanes: c * (256 - w) + n * w is at most 65280, so the lanes
// compute the per-byte formula exactly.
inline pixvec::u16x8 LerpPixels(pixvec::u32x4 C, pixvec::u32x4 N, pixvec::u32x4 W32) {
  using namespace pixvec;
  const u16x8 W = (u16x8)(W32 | (W32 << 16));
  const u16x8 V = 256 - W;
  const u32x4 Mask = {0x00FF00FFu, 0x00FF00FFu, 0x00FF00FFu, 0x00FF00FFu};
  const u16x8 Even = ((u16x8)(N & Mask) * W + (u16x8)(C & Mask) * V) >> 8;
  const u16x8 Odd = ((u16x8)((N >> 8) & Mask) * W + (u16x8)((C >> 8) & Mask) * V) & 0xFF00;
  return Even | Odd;
}

// Pixel c and its right neighbour n of row P at Index as one 8-byte word.
inline uint64_t PairAt(const uint8_t* P, uint32_t Index) { return pixvec::Load<uint64_t>(P + size_t(Index) * 4); }

}  // namespace

// Four destination pixels at a time (LerpPixels), the tail per byte.
void ResizeRowLinear32(void* Dst, const void* Src, const TMap* Maps, int32_t DstW) {
  using namespace pixvec;
  auto* D = static_cast<uint8_t*>(Dst);
  auto* S = static_cast<const uint8_t*>(Src);
  int32_t I = 0;
  for (; I + 4 <= DstW; I += 4) {
    // Each 8-byte load holds a pixel c and its right neighbour n.
    const u64x2 P01 = {PairAt(S, Maps[I].Index), PairAt(S, Maps[I + 1].Index)};
    const u64x2 P23 = {PairAt(S, Maps[I + 2].Index), PairAt(S, Maps[I + 3].Index)};
    const u32x4 A = (u32x4)P01, B = (u32x4)P23;
    const u32x4 C = __builtin_shufflevector(A, B, 0, 2, 4, 6);
    const u32x4 N = __builtin_shufflevector(A, B, 1, 3, 5, 7);
    const u32x4 W32 = {Maps[I].Weight, Maps[I + 1].Weight, Maps[I + 2].Weight, Maps[I + 3].Weight};
    Store(D + 4 * size_t(I), LerpPixels(C, N, W32));
  }
  for (; I < DstW; ++I) {
    const uint8_t* C = S + size_t(Maps[I].Index) * 4;
    const uint32_t W = Maps[I].Weight;
    for (int32_t K = 0; K < 4; ++K) D[4 * I + K] = Lerp(C[K], C[K + 4], W);
  }
}

// One destination row of 4-byte pixels straight from the two source rows
// around it: per destination pixel only the two source pixels it reads are
// blended vertically (MixLanes, what MixBytesAlpha32 gives for them inside a
// whole row), then horizontally as ResizeRowLinear32 does, so the bytes are
// those of blending the whole row into a buffer first. Worth it when the
// destination is at most half the source's width: fewer vertical blends, and
// no buffer written and read again.
void ResizeRowsLinear32(void* Dst, const void* Top, const void* Bottom, int32_t Alpha256, const TMap* Maps,
                        const TColumnWeights& Weights, int32_t DstW, const void* NextTopRow,
                        const void* NextBottomRow) {
  using namespace pixvec;
  auto* D = static_cast<uint8_t*>(Dst);
  auto* T = static_cast<const uint8_t*>(Top);
  auto* B = static_cast<const uint8_t*>(Bottom);
  auto* NextTop = static_cast<const uint8_t*>(NextTopRow);
  auto* NextBottom = static_cast<const uint8_t*>(NextBottomRow ? NextBottomRow : NextTopRow);
  const u16x8 A16 = u16x8{} + uint16_t(Alpha256), B16 = u16x8{} + uint16_t(256 - Alpha256);
  const uint16_t* Lanes = Weights.Lanes.data();
  int32_t I = 0;
  for (; I + 4 <= DstW; I += 4) {
    const uint32_t X0 = Maps[I].Index, X1 = Maps[I + 1].Index, X2 = Maps[I + 2].Index, X3 = Maps[I + 3].Index;
    if (NextTop) {
      __builtin_prefetch(NextTop + size_t(X0) * 4);
      __builtin_prefetch(NextBottom + size_t(X0) * 4);
    }
    TLanes M0, M1;
    if (X1 == X0 + 2 && X2 == X0 + 4 && X3 == X0 + 6) {
      // Near 2:1 the four pairs are the eight pixels from X0 on: two plain
      // loads a row instead of four.
      const uint8_t *PT = T + size_t(X0) * 4, *PB = B + size_t(X0) * 4;
      M0 = MixLanes(Load<u32x4>(PT), Load<u32x4>(PB), A16, B16);
      M1 = MixLanes(Load<u32x4>(PT + 16), Load<u32x4>(PB + 16), A16, B16);
    } else {
      const u64x2 T01 = {PairAt(T, X0), PairAt(T, X1)}, T23 = {PairAt(T, X2), PairAt(T, X3)};
      const u64x2 B01 = {PairAt(B, X0), PairAt(B, X1)}, B23 = {PairAt(B, X2), PairAt(B, X3)};
      M0 = MixLanes((u32x4)T01, (u32x4)B01, A16, B16);
      M1 = MixLanes((u32x4)T23, (u32x4)B23, A16, B16);
    }
    Store(D + 4 * size_t(I), LerpLanes(M0, M1, Load<u16x8>(Lanes + 2 * size_t(I))));
  }
  for (; I < DstW; ++I) {
    uint8_t Mixed[8];
    MixBytesAlpha32(Mixed, B + size_t(Maps[I].Index) * 4, T + size_t(Maps[I].Index) * 4, 8, Alpha256);
    const uint32_t W = Maps[I].Weight;
    for (int32_t K = 0; K < 4; ++K) D[4 * I + K] = Lerp(Mixed[K], Mixed[K + 4], W);
  }
}

void TColumnWeights::Build(const TMap* Maps, int32_t DstW) {
  Lanes.resize(DstW > 0 ? 2 * size_t(DstW) : 0);
  for (int32_t I = 0; I < DstW; ++I) Lanes[2 * size_t(I)] = Lanes[2 * size_t(I) + 1] = Maps[I].Weight;
}

void ResizeRowCopy32(void* Dst, const void* Src, const TMap*, int32_t DstW) {
  if (DstW > 0) std::memcpy(Dst, Src, size_t(DstW) * 4);
}

void ResizeRowFill32(void* Dst, const void* Src, const TMap*, int32_t DstW) {
  auto* D = static_cast<uint8_t*>(Dst);
  const uint32_t P = Load32(static_cast<const uint8_t*>(Src));
  for (int32_t I = 0; I < DstW; ++I) Store32(D + 4 * size_t(I), P);
}

void ResizeRowLinear24To32(void* Dst, const void* Src, const TMap* Maps, int32_t DstW) {
  Linear24Into<4>(Dst, Src, Maps, DstW);
}

void ResizeRowCopy24To32(void* Dst, const void* Src, const TMap*, int32_t DstW) {
  auto* D = static_cast<uint8_t*>(Dst);
  auto* S = static_cast<const uint8_t*>(Src);
  for (int32_t I = 0; I < DstW; ++I) std::memcpy(D + 4 * I, S + 3 * I, 3);
}

void ResizeRowFill24To32(void* Dst, const void* Src, const TMap*, int32_t DstW) {
  auto* D = static_cast<uint8_t*>(Dst);
  for (int32_t I = 0; I < DstW; ++I) std::memcpy(D + 4 * I, Src, 3);
}

// ---- the engine ----

void BuildResizeMap(std::vector<TMap>& Maps, int32_t DstW, int32_t SrcW) {
  if (DstW <= 0) return;
  if (Maps.size() < size_t(DstW)) Maps.resize(size_t(DstW));
  const double Step = DstW > 1 ? double(SrcW - 1) / double(DstW - 1) : 0.0;
  for (int32_t I = 0; I < DstW; ++I) {
    int32_t Index, Weight;
    SplitPos(double(I) * Step, Index, Weight);
    // Only the last column can reach the last source pixel (overwritten
    // below); the clamp keeps rounding from ever pointing past the row.
    if (SrcW > 1 && Index > SrcW - 2) Index = SrcW - 2, Weight = 256;
    if (SrcW <= 1) Index = 0;
    Maps[size_t(I)] = {uint32_t(Index), uint16_t(Weight)};
  }
  if (SrcW > 1) Maps[size_t(DstW) - 1] = {uint32_t(SrcW - 2), 256};
}

bool IsEmptyParams(const TBitmapParams& Params) {
  return !(Params.Width > 0 && Params.Height > 0 && !Params.ScanLines.empty());
}

void AllocBitmapParams(TBitmapParams& Params, int32_t Width, int32_t Height, int32_t BitsPerPixel,
                       std::vector<uint8_t>& Buffer) {
  Params.Width = Width < 0 ? 0 : Width;
  Params.Height = Height < 0 ? 0 : Height;
  Params.BitsPerPixel = BitsPerPixel <= 0 ? 1 : BitsPerPixel;
  const size_t RowBytes = size_t(Params.Width) * size_t(BytesPerPixelOfBits(Params.BitsPerPixel));
  Buffer.assign(RowBytes * size_t(Params.Height), 0);
  Params.ScanLines.resize(size_t(Params.Height));
  for (int32_t I = 0; I < Params.Height; ++I) Params.ScanLines[size_t(I)] = Buffer.data() + size_t(I) * RowBytes;
}

void BilinearResize(TBilinearParams& Params, const TBitmapParams& Dst, const TBitmapParams& Src) {
  if (Dst.Width <= 0 || Dst.Height <= 0 || Src.Width <= 0 || Src.Height <= 0 || !Params.RowProc) return;
  const int32_t RowBytes = BytesPerPixelOfBits(Src.BitsPerPixel) * Src.Width;
  // A one-pixel row gets room for the neighbour that a linear procedure reads
  // with weight 0.
  const size_t Need = size_t(RowBytes) * (Src.Width == 1 ? 2 : 1);
  if (Params.Buffer.size() < Need) Params.Buffer.resize(Need, 0);
  if (Params.Maps.empty() || Params.MapDstW != Dst.Width || Params.MapSrcW != Src.Width) {
    Params.MapDstW = Dst.Width;
    Params.MapSrcW = Src.Width;
    BuildResizeMap(Params.Maps, Dst.Width, Src.Width);
  }
  const double StepY = Dst.Height > 1 ? double(Src.Height - 1) / double(Dst.Height - 1) : 0.0;
  uint8_t* Buffer = Params.Buffer.data();
  const TMap* Maps = Params.Maps.data();
  // The hook is set at start-up; before that (or after a test cleared it) the
  // module's own blend stands in.
  const TMixBytesAlpha Mix = MixBytesAlpha ? MixBytesAlpha : MixBytesAlpha32;
  // Narrowing 4-byte rows to half or less through the module's own blend:
  // each destination row straight from its two source rows, without the
  // blended buffer (at 2:1 the kernel's loads are as contiguous as the
  // whole-row blend's). Between 1:1 and 2:1 the whole-row blend was measured
  // faster.
  const bool Fused = Params.RowProc == ResizeRowLinear32 && Mix == MixBytesAlpha32 && Src.Width > 1 &&
                     Src.Height > 1 && 2 * int64_t(Dst.Width) <= Src.Width &&
                     BytesPerPixelOfBits(Src.BitsPerPixel) == 4;
  TColumnWeights Weights;
  if (Fused) Weights.Build(Maps, Dst.Width);
  for (int32_t I = 0; I < Dst.Height; ++I) {
    if (I > 0 && Src.Height <= 1) {
      Params.RowProc(Row(Dst, I), Buffer, Maps, Dst.Width);
      continue;
    }
    int32_t Y, W;
    SplitPos(double(I) * StepY, Y, W);
    if (Fused && W > 0) {
      // The rows the next destination row reads are fetched while this one is
      // made: the hardware's own prefetch stops at every page boundary.
      const void *NextTop = nullptr, *NextBottom = nullptr;
      if (I + 1 < Dst.Height) {
        int32_t NY, NW;
        SplitPos(double(I + 1) * StepY, NY, NW);
        NextTop = Row(Src, NY);
        NextBottom = NW > 0 && NY < Src.Height - 1 ? Row(Src, NY + 1) : nullptr;
      }
      ResizeRowsLinear32(Row(Dst, I), Row(Src, Y), Row(Src, Y < Src.Height - 1 ? Y + 1 : Y), W, Maps, Weights,
                         Dst.Width, NextTop, NextBottom);
    } else if (W > 0 || Src.Height == 1 || Src.Width == 1) {
      const int32_t Y2 = Y < Src.Height - 1 ? Y + 1 : Y;
      Mix(Buffer, Row(Src, Y2), Row(Src, Y), RowBytes, W);
      Params.RowProc(Row(Dst, I), Buffer, Maps, Dst.Width);
    } else {
      Params.RowProc(Row(Dst, I), Row(Src, Y), Maps, Dst.Width);
    }
  }
}

void ResampleBilinear8(const TBitmapParams& Dst, const TBitmapParams& Src) { Resample(Dst, Src, rf8, 411); }
void ResampleBilinear24(const TBitmapParams& Dst, const TBitmapParams& Src) { Resample(Dst, Src, rf24, 431); }
void ResampleBilinear32(const TBitmapParams& Dst, const TBitmapParams& Src) { Resample(Dst, Src, rf32, 451); }
void ResampleBilinear24To32(const TBitmapParams& Dst, const TBitmapParams& Src) {
  Resample(Dst, Src, rf24To32, 471);
}

// ---- bitmaps ----

bool GetBitmapParams(TBitmapParams& Params, TBitmap* Bitmap) {
  if (!Bitmap) return false;
  if (Bitmap->InheritsFrom(TSysBitmap::ClassInfo())) {
    GetSysBitmapParams(Params, static_cast<TSysBitmap*>(Bitmap));
    return true;
  }
  if (Bitmap->InheritsFrom(TDirectBitmap::ClassInfo())) {
    GetDirectBitmapParams(Params, static_cast<TDirectBitmap*>(Bitmap));
    return true;
  }
  return false;
}

void GetSysBitmapParams(TBitmapParams& Params, TSysBitmap* Bitmap) {
  Params.Width = Bitmap->GetWidth();
  Params.Height = Bitmap->GetHeight();
  Params.BitsPerPixel = Bitmap->GetPixelFormat() ? Bitmap->GetPixelFormat()->BitsPerPixel : 0;
  Params.ScanLines = Bitmap->GetScanLines();
}

namespace {
// Fills Params with the area (TopLeft, BottomRight) clipped to the bitmap (the
// zero rectangle when nothing is left); RowOf(Y) gives the start of row Y.
template <class TBitmapT, class TRowOf>
void FillBitmapParams(TBitmapParams& Params, TBitmapT* B, TPoint TopLeft, TPoint BottomRight, TRowOf RowOf) {
  TRect R;
  if (!IntersectRects(R, Rect(TopLeft, BottomRight), Rect(0, 0, B->GetWidth(), B->GetHeight()))) R = Rect(0, 0, 0, 0);
  TPixelFormat* F = B->GetPixelFormat();
  Params.Width = R.Right - R.Left;
  Params.Height = R.Bottom - R.Top;
  Params.BitsPerPixel = F ? F->BitsPerPixel : 0;
  const size_t Skip = size_t(R.Left) * size_t(BytesPerPixelOfBits(Params.BitsPerPixel));
  Params.ScanLines.resize(size_t(Params.Height));
  for (int32_t I = 0; I < Params.Height; ++I) Params.ScanLines[size_t(I)] = RowOf(R.Top + I) + Skip;
}
}  // namespace

void GetSysBitmapParamsRect(TBitmapParams& Params, TSysBitmap* Bitmap, TPoint TopLeft, TPoint BottomRight) {
  FillBitmapParams(Params, Bitmap, TopLeft, BottomRight, [Bitmap](int32_t Y) { return Bitmap->ScanLine(Y); });
}

void GetDirectBitmapParams(TBitmapParams& Params, TDirectBitmap* Bitmap, TPoint TopLeft, TPoint BottomRight) {
  FillBitmapParams(Params, Bitmap, TopLeft, BottomRight, [Bitmap](int32_t Y) { return Bitmap->RowBytes(Y); });
}

void GetDirectBitmapParams(TBitmapParams& Params, TDirectBitmap* Bitmap) {
  GetDirectBitmapParams(Params, Bitmap, TPoint{0, 0}, TPoint{Bitmap->GetWidth(), Bitmap->GetHeight()});
}

bool ResampleBilinear(TBitmap* Dst, TBitmap* Src) {
  if (!Dst || !Src || !Dst->GetPixelFormat() || Dst->GetPixelFormat() != Src->GetPixelFormat()) return false;
  TBitmapParams D, S;
  if (!GetBitmapParams(D, Dst) || !GetBitmapParams(S, Src)) return false;
  switch (Dst->GetPixelFormat()->BitsPerPixel) {
    case 8: ResampleBilinear8(D, S); return true;
    case 24: ResampleBilinear24(D, S); return true;
    case 32: ResampleBilinear32(D, S); return true;
    default: return false;
  }
}
