/*
 * Maps BGRA bytes to the bit fields of an X visual, maps such pixels back to colours and ranks
 * visuals. A converter's constructor fills the channel tables and settles the byte swap and the
 * computed 16-bit loop; Convert only reads that state and picks one row loop for the whole image.
 * The loops check no buffer sizes, so Src and Dst must hold H rows at the given strides.
 */
#include "platform/x11/X11Pixels.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

constexpr bool HostMsbFirst = std::endian::native == std::endian::big;

// The value V (0..255) scaled to a field of Max + 1 levels, rounded to
// nearest: V * Max / 255.
uint32_t Scale(uint32_t V, uint32_t Max) { return (V * Max + 127) / 255; }

// The table of one channel: its 256 values placed in the field of Mask.
void FillTable(uint32_t (&Table)[256], uint32_t Mask) {
  // An absent field adds nothing to the or-ed pixel. It must leave here: countr_zero(0) is 32, and
  // shifting a 32-bit value that far is undefined.
  if (Mask == 0) {
    std::memset(Table, 0, sizeof Table);
    return;
  }
  // For the mask 0x7E0, Shift is 5 and Max 63: V = 128 scales to 32 and is stored as 0x400.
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
    // The source is read byte by byte, so its B, G, R, A order holds on a host of either byte
    // order. Row padding in Dst is left untouched.
    for (uint32_t X = 0; X < W; ++X, S += 4, D += PixelBytes) Store(D, B[S[0]] | G[S[1]] | R[S[2]] | A[S[3]]);
  }
}

// The two 16-bit layouts screens run (5-6-5 and 5-5-5, red high), with the
// fields known when compiled: X / 255 rounded is (X + 128 + ((X + 128) >> 8))
// >> 8 for X below 65536, the same as the tables give. Every value fits 16
// bits, so on x86-64 eight pixels go at a time in SSE2's 16-bit lanes (part
// of every x86-64 processor); the rest, and other processors, one at a time.
template <uint32_t Bits>
inline uint32_t Scaled(uint32_t V) {
  // With 5 bits, V = 128 gives X = 4096, then (4096 + 16) >> 8 = 16.
  const uint32_t X = V * ((1u << Bits) - 1) + 128;
  return (X + (X >> 8)) >> 8;
}

#if defined(__SSE2__)
// The channel at Shift of eight BGRA pixels (two vectors) in 16-bit lanes,
// scaled to Bits.
template <uint32_t Bits, int Shift>
inline __m128i ScaledLanes(__m128i A, __m128i B) {
  const __m128i Byte = _mm_set1_epi32(0xFF);
  // The mask leaves 0..255 in each lane, so the signed saturation of the pack never alters a
  // value. A's four pixels land before B's, which keeps the row order.
  const __m128i V = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(A, Shift), Byte),
                                    _mm_and_si128(_mm_srli_epi32(B, Shift), Byte));
  const __m128i X =
      _mm_add_epi16(_mm_mullo_epi16(V, _mm_set1_epi16(int16_t((1u << Bits) - 1))), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(X, _mm_srli_epi16(X, 8)), 8);
}
#endif

template <uint32_t GreenBits, bool Swap>
void ConvertRows16(const uint8_t* Src, size_t SrcStride, uint32_t W, uint32_t H, uint8_t* Dst, size_t DstStride) {
  for (uint32_t Y = 0; Y < H; ++Y) {
    const uint8_t* S = Src + size_t(Y) * SrcStride;
    uint8_t* D = Dst + size_t(Y) * DstStride;
    uint32_t X = 0;
#if defined(__SSE2__)
    // Takes whole groups of eight only, so no load passes the end of the row: for W = 19 it stops
    // at X = 16 and the loop below does the last three. Loads and stores are the unaligned kind,
    // as the strides promise no alignment.
    for (; X + 8 <= W; X += 8) {
      const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + size_t(X) * 4));
      const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + size_t(X) * 4 + 16));
      __m128i Q = _mm_or_si128(_mm_or_si128(ScaledLanes<5, 0>(A, B), _mm_slli_epi16(ScaledLanes<GreenBits, 8>(A, B), 5)),
                               _mm_slli_epi16(ScaledLanes<5, 16>(A, B), 5 + GreenBits));
      if constexpr (Swap) Q = _mm_or_si128(_mm_srli_epi16(Q, 8), _mm_slli_epi16(Q, 8));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(D + size_t(X) * 2), Q);
    }
#endif
    for (; X < W; ++X) {
      const uint8_t* P = S + size_t(X) * 4;
      uint32_t Q = Scaled<5>(P[0]) | Scaled<GreenBits>(P[1]) << 5 | Scaled<5>(P[2]) << (5 + GreenBits);
      // Q is 32 bits wide here, so the high byte shifted up must be masked off: 0xF800 becomes
      // 0x00F8. The vector lanes above drop it by themselves.
      if constexpr (Swap) Q = (Q >> 8 | Q << 8) & 0xFFFF;
      const uint16_t Out = uint16_t(Q);
      std::memcpy(D + size_t(X) * 2, &Out, 2);
    }
  }
}

}  // namespace

bool X11PixelLayout::IsHostBgra() const {
  return BitsPerPixel == 32 && MsbFirst == HostMsbFirst && Red == 0xFF0000 && Green == 0xFF00 && Blue == 0xFF &&
         (Alpha == 0 || Alpha == 0xFF000000u);
}

size_t X11PixelLayout::RowBytes(uint32_t Width) const {
  // A pad below 8 bits counts as one byte, so the division below never meets zero. Five pixels of
  // 24 bits take 15 bytes, which a pad of 32 rounds up to 16.
  const size_t Pad = ScanlinePad >= 8 ? ScanlinePad / 8 : 1;
  const size_t Bytes = (size_t(Width) * BitsPerPixel + 7) / 8;
  return (Bytes + Pad - 1) / Pad * Pad;
}

bool X11PixelLayout::Usable() const {
  const bool Size = BitsPerPixel == 8 || BitsPerPixel == 16 || BitsPerPixel == 24 || BitsPerPixel == 32;
  const uint64_t Room = BitsPerPixel == 32 ? 0xFFFFFFFFull : (1ull << BitsPerPixel) - 1;
  // The colour masks must be present, inside the pixel and disjoint, or or-ing the fields would
  // mix channels. Alpha may be 0 but must fit too.
  return Size && Red && Green && Blue && ((uint64_t(Red) | Green | Blue | Alpha) & ~Room) == 0 &&
         (Red & Green) == 0 && (Red & Blue) == 0 && (Green & Blue) == 0;
}

X11PixelConverter::X11PixelConverter(const X11PixelLayout& Layout) : FLayout(Layout) {
  FSwap = Layout.MsbFirst != HostMsbFirst;
  // The tables are filled even when F16 is set below, because Pixel reads them for every layout.
  FillTable(FRed, Layout.Red);
  FillTable(FGreen, Layout.Green);
  FillTable(FBlue, Layout.Blue);
  FillTable(FAlpha, Layout.Alpha);
  // Only blue-low layouts without alpha qualify, since ConvertRows16 fixes the field positions; a
  // 16-bit layout with red low stays on the tables.
  if (Layout.BitsPerPixel == 16 && Layout.Alpha == 0 && Layout.Blue == 0x1F) {
    if (Layout.Red == 0xF800 && Layout.Green == 0x7E0) F16 = 6;
    if (Layout.Red == 0x7C00 && Layout.Green == 0x3E0) F16 = 5;
  }
}

void X11PixelConverter::Convert(const uint8_t* Src, size_t SrcStride, uint32_t W, uint32_t H, uint8_t* Dst,
                                size_t DstStride) const {
  const bool Swap = FSwap;
  if (F16) {
    if (F16 == 6)
      (Swap ? ConvertRows16<6, true> : ConvertRows16<6, false>)(Src, SrcStride, W, H, Dst, DstStride);
    else
      (Swap ? ConvertRows16<5, true> : ConvertRows16<5, false>)(Src, SrcStride, W, H, Dst, DstStride);
    return;
  }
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
                    // Picking bytes by shifts makes the result independent of the host's order, so
                    // FSwap plays no part: 0x112233 is stored as 11 22 33 for MSB first, else 33
                    // 22 11.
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
    // Other sizes, which Usable refuses, leave Dst unwritten.
    default:
      break;
  }
}

int32_t MaskBits(uint32_t Mask) { return Mask ? std::popcount(Mask >> std::countr_zero(Mask)) : 0; }

uint32_t RgbOfPixel(const X11PixelLayout& Masks, uint32_t Pixel) {
  const auto Channel = [Pixel](uint32_t Mask) -> uint32_t {
    if (!Mask) return 0;
    const int Shift = std::countr_zero(Mask);
    // 64 bits keep V * 255 from wrapping in wide fields. A 10-bit 512 gives (130560 + 511) / 1023
    // = 128.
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
      // Kept for the ranking below; it stays 0 when DefaultId is not in the list.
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
    // The strict comparison keeps the earliest of equally ranked visuals. Without a match for the
    // default depth, depth 30 ranks 130, depth 24 ranks 124 and depth 32 only 32.
    if (Best < 0 || Rank(V) > Rank(Visuals[size_t(Best)])) Best = int32_t(I);
  }
  return Best;
}

}  // namespace platform
