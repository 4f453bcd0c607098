#include "imaging/SysBitmapAlphaUtils.h"

#include <atomic>
#include <cstring>
#include <mutex>

TMixBytesAlpha MixBytesAlpha = nullptr;
int32_t AlphaReciprocal[256];

namespace {
std::once_flag AlphaReciprocalOnce;
}

void BuildAlphaReciprocal() {
  std::call_once(AlphaReciprocalOnce, [] {
    AlphaReciprocal[0] = 256;
    for (int32_t I = 1; I < 256; ++I) AlphaReciprocal[I] = 65280 / I;
  });
}

void MixBytesAlphaBytewise(void* Dst, const void* Src2, const void* Src1, int32_t Size,
                           int32_t Alpha256) {
  auto* D = static_cast<uint8_t*>(Dst);
  auto* S2 = static_cast<const uint8_t*>(Src2);
  auto* S1 = static_cast<const uint8_t*>(Src1);
  for (int32_t I = 0; I < Size; ++I)
    D[I] = uint8_t(S1[I] + (Alpha256 * (int32_t(S2[I]) - int32_t(S1[I]))) / 256);
}

// The lane algorithm, worked out per byte so that it vectorises. In one pair
// (low lane l, high lane h, d = Src2 - Src1 of each) the pair's share is
// trunc(A * (dh * 65536 + dl) / 256) = A * dh * 256 + floor((A * dl + bias) / 256),
// bias = 255 when the pair's difference is negative (dh < 0, or dh = 0 and
// dl < 0). The low lane's new value stays within 0..255, so no carry reaches
// the high lane, which therefore gets floor(A * dh / 256). With
// s1 + floor(A * d / 256) = floor((A * s2 + (256 - A) * s1) / 256) every lane
// fits in 16 unsigned bits (at most 65280 + 255).
void MixBytesAlpha32(void* Dst, const void* Src2, const void* Src1, int32_t Size, int32_t Alpha256) {
  auto* D = static_cast<uint8_t*>(Dst);
  auto* S2 = static_cast<const uint8_t*>(Src2);
  auto* S1 = static_cast<const uint8_t*>(Src1);
  const int32_t Words = Size >= 0 ? Size / 4 : 0;
  if (Words == 0) {
  } else if (Alpha256 == 0 || Alpha256 == 256) {
    // Exact: the whole words are Src1 or Src2 (memmove: Dst may be either source).
    std::memmove(D, Alpha256 == 0 ? S1 : S2, size_t(Words) * 4);
  } else {
    const uint32_t A = uint32_t(Alpha256), B = 256u - uint32_t(Alpha256);
    for (int32_t W = 0; W < Words; ++W) {
      const uint8_t* P1 = S1 + 4 * W;
      const uint8_t* P2 = S2 + 4 * W;
      const uint32_t a0 = P1[0], a1 = P1[1], a2 = P1[2], a3 = P1[3];
      const uint32_t b0 = P2[0], b1 = P2[1], b2 = P2[2], b3 = P2[3];
      const uint32_t Bias0 = (b2 < a2 || (b2 == a2 && b0 < a0)) ? 255u : 0u;
      const uint32_t Bias1 = (b3 < a3 || (b3 == a3 && b1 < a1)) ? 255u : 0u;
      uint8_t* Q = D + 4 * W;
      Q[0] = uint8_t((A * b0 + B * a0 + Bias0) >> 8);
      Q[1] = uint8_t((A * b1 + B * a1 + Bias1) >> 8);
      Q[2] = uint8_t((A * b2 + B * a2) >> 8);
      Q[3] = uint8_t((A * b3 + B * a3) >> 8);
    }
  }
  const int32_t Done = Words * 4;
  if (Size > Done) MixBytesAlphaBytewise(D + Done, S2 + Done, S1 + Done, Size - Done, Alpha256);
}

void SysBitmapAlphaUtils_Init() { MixBytesAlpha = MixBytesAlpha32; }
void SysBitmapAlphaUtils_Final() {}
