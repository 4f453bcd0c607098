#include "platform/x11/X11Pixels.h"

#include <bit>
#include <cstring>

namespace platform {

namespace {

constexpr bool HostMsbFirst = std::endian::native == std::endian::big;

// The value V (0..255) scaled to a field of Max + 1 levels, rounded to
// nearest: V * Max / 255.
uint32_t Scale(uint32_t V, uint32_t Max) { return (V * Max + 127) / 255; }

// The table of one channel: its 256 values placed in the field of Mask.
void FillTable(uint32_t (&Table)[256], uint32_t Mask) {
  if (Mask == 0) {
    std::memset(Table, 0, sizeof Table);
    return;
  }
  const int Shift = std::countr_zero(Mask);
  const uint32_t Max = Mask >> Shift;
  for (uint32_t V = 0; V < 256; ++V) Table[V] = (Scale(V, Max) << Shift) & Mask;
}

// The rows of one store width and byte order: Store(Dst, Pixel) writes a pixel.
template <class StoreFn>
void ConvertRows(const uint32_t* R, const uint32_t* G, const uint32_t* B, const uint32_t* A, const uint8_t* Src,
                 size_t SrcStride, uint32_t W, uint32_t H, uint8_t* Dst, size_t DstStride, size_t PixelBytes,
                 StoreFn Store) {
  for (uint32_t Y = 0; Y < H; ++Y) {
    const uint8_t* S = Src + size_t(Y) * SrcStride;
    uint8_t* D = Dst + size_t(Y) * DstStride;
    for (uint32_t X = 0; X < W; ++X, S += 4, D += PixelBytes) Store(D, B[S[0]] | G[S[1]] | R[S[2]] | A[S[3]]);
  }
}

}  // namespace

bool X11PixelLayout::IsHostBgra() const {
  return BitsPerPixel == 32 && MsbFirst == HostMsbFirst && Red == 0xFF0000 && Green == 0xFF00 && Blue == 0xFF &&
         (Alpha == 0 || Alpha == 0xFF000000u);
}

size_t X11PixelLayout::RowBytes(uint32_t Width) const {
  const size_t Pad = ScanlinePad >= 8 ? ScanlinePad / 8 : 1;
  const size_t Bytes = (size_t(Width) * BitsPerPixel + 7) / 8;
  return (Bytes + Pad - 1) / Pad * Pad;
}

bool X11PixelLayout::Usable() const {
  const bool Size = BitsPerPixel == 8 || BitsPerPixel == 16 || BitsPerPixel == 24 || BitsPerPixel == 32;
  const uint64_t Room = BitsPerPixel == 32 ? 0xFFFFFFFFull : (1ull << BitsPerPixel) - 1;
  return Size && Red && Green && Blue && ((uint64_t(Red) | Green | Blue | Alpha) & ~Room) == 0 &&
         (Red & Green) == 0 && (Red & Blue) == 0 && (Green & Blue) == 0;
}

X11PixelConverter::X11PixelConverter(const X11PixelLayout& Layout) : FLayout(Layout) {
  FSwap = Layout.MsbFirst != HostMsbFirst;
  FillTable(FRed, Layout.Red);
  FillTable(FGreen, Layout.Green);
  FillTable(FBlue, Layout.Blue);
  FillTable(FAlpha, Layout.Alpha);
}

void X11PixelConverter::Convert(const uint8_t* Src, size_t SrcStride, uint32_t W, uint32_t H, uint8_t* Dst,
                                size_t DstStride) const {
  const bool Swap = FSwap;
  switch (FLayout.BitsPerPixel) {
    case 32:
      ConvertRows(FRed, FGreen, FBlue, FAlpha, Src, SrcStride, W, H, Dst, DstStride, 4, [Swap](uint8_t* D, uint32_t P) {
        P = Swap ? __builtin_bswap32(P) : P;
        std::memcpy(D, &P, 4);
      });
      break;
    case 24:
      // Packed: the most significant byte first for an MSB-first server.
      ConvertRows(FRed, FGreen, FBlue, FAlpha, Src, SrcStride, W, H, Dst, DstStride, 3,
                  [Msb = FLayout.MsbFirst](uint8_t* D, uint32_t P) {
                    D[Msb ? 2 : 0] = uint8_t(P);
                    D[1] = uint8_t(P >> 8);
                    D[Msb ? 0 : 2] = uint8_t(P >> 16);
                  });
      break;
    case 16:
      ConvertRows(FRed, FGreen, FBlue, FAlpha, Src, SrcStride, W, H, Dst, DstStride, 2, [Swap](uint8_t* D, uint32_t P) {
        uint16_t Q = uint16_t(P);
        Q = Swap ? uint16_t(Q >> 8 | Q << 8) : Q;
        std::memcpy(D, &Q, 2);
      });
      break;
    case 8:
      ConvertRows(FRed, FGreen, FBlue, FAlpha, Src, SrcStride, W, H, Dst, DstStride, 1,
                  [](uint8_t* D, uint32_t P) { *D = uint8_t(P); });
      break;
    default:
      break;
  }
}

int32_t MaskBits(uint32_t Mask) { return Mask ? std::popcount(Mask >> std::countr_zero(Mask)) : 0; }

uint32_t RgbOfPixel(const X11PixelLayout& Masks, uint32_t Pixel) {
  const auto Channel = [Pixel](uint32_t Mask) -> uint32_t {
    if (!Mask) return 0;
    const int Shift = std::countr_zero(Mask);
    const uint64_t Max = Mask >> Shift, V = (Pixel & Mask) >> Shift;
    return uint32_t((V * 255 + Max / 2) / Max);
  };
  return Channel(Masks.Red) << 16 | Channel(Masks.Green) << 8 | Channel(Masks.Blue);
}

int32_t ChooseWindowVisual(std::span<const X11VisualCandidate> Visuals, unsigned long DefaultId) {
  int32_t DefaultDepth = 0;
  for (size_t I = 0; I < Visuals.size(); ++I)
    if (Visuals[I].Id == DefaultId) {
      if (Visuals[I].Class == X11VisualCandidate::TrueColour) return int32_t(I);
      DefaultDepth = Visuals[I].Depth;
    }
  int32_t Best = -1;
  const auto Rank = [DefaultDepth](const X11VisualCandidate& V) {
    // The default depth first, then any depth below 32 (deeper first), then 32.
    return V.Depth == DefaultDepth ? 1000 : V.Depth < 32 ? 100 + V.Depth : V.Depth;
  };
  for (size_t I = 0; I < Visuals.size(); ++I) {
    const X11VisualCandidate& V = Visuals[I];
    if (V.Class != X11VisualCandidate::TrueColour || !V.Red || !V.Green || !V.Blue) continue;
    if (Best < 0 || Rank(V) > Rank(Visuals[size_t(Best)])) Best = int32_t(I);
  }
  return Best;
}

}  // namespace platform
