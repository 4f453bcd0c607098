#include "imaging/SysBitmapAlphaUtils.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "imaging/PixelVectors.h"
#include "imaging/kxPixelFormat.h"

THookSlot<TMixBytesAlpha> MixBytesAlpha;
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

// The lane algorithm, worked out so that it vectorises. In one pair (low lane
// l, high lane h, d = Src2 - Src1 of each) the pair's share is
// trunc(A * (dh * 65536 + dl) / 256) = A * dh * 256 + floor((A * dl + bias) / 256),
// bias = 255 when the pair's difference is negative, i.e. when the pair read as
// one number is smaller in Src2. The low lane's new value stays within 0..255,
// so no carry reaches the high lane, which therefore gets floor(A * dh / 256).
// With s1 + floor(A * d / 256) = floor((A * s2 + (256 - A) * s1) / 256) each
// lane's sum is at most 65280 + 255 and stays inside its 16 bits of the word.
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
    using namespace pixvec;
    const uint32_t A = uint32_t(Alpha256), B = 256u - uint32_t(Alpha256);
    const u32x4 Mask = {0x00FF00FFu, 0x00FF00FFu, 0x00FF00FFu, 0x00FF00FFu};
    const uint16_t A16 = uint16_t(A), B16 = uint16_t(B);
    int32_t W = 0;
    for (; W + 4 <= Words; W += 4) {  // four words at a time, the same arithmetic
      const u32x4 W1 = Load<u32x4>(S1 + 4 * size_t(W)), W2 = Load<u32x4>(S2 + 4 * size_t(W));
      const u32x4 L1 = W1 & Mask, L2 = W2 & Mask;
      const u32x4 H1 = (W1 >> 8) & Mask, H2 = (W2 >> 8) & Mask;
      const u32x4 BiasL = u32x4((i32x4)L2 < (i32x4)L1) & 0xFFu;
      const u32x4 BiasH = u32x4((i32x4)H2 < (i32x4)H1) & 0xFFu;
      // 16-bit lanes: each product and sum fits, as shown above.
      const u16x8 Low = ((u16x8)L2 * A16 + (u16x8)L1 * B16 + (u16x8)BiasL) >> 8;
      const u16x8 High = ((u16x8)H2 * A16 + (u16x8)H1 * B16 + (u16x8)BiasH) & 0xFF00;
      Store(D + 4 * size_t(W), Low | High);
    }
    for (; W < Words; ++W) {
      uint32_t W1, W2;
      std::memcpy(&W1, S1 + 4 * size_t(W), 4);
      std::memcpy(&W2, S2 + 4 * size_t(W), 4);
      const uint32_t L1 = W1 & 0x00FF00FFu, L2 = W2 & 0x00FF00FFu;
      const uint32_t H1 = (W1 >> 8) & 0x00FF00FFu, H2 = (W2 >> 8) & 0x00FF00FFu;
      const uint32_t BiasL = int32_t(L2) < int32_t(L1) ? 0xFFu : 0u;
      const uint32_t BiasH = int32_t(H2) < int32_t(H1) ? 0xFFu : 0u;
      const uint32_t Low = ((L2 * A + L1 * B + BiasL) >> 8) & 0x00FF00FFu;
      const uint32_t High = (H2 * A + H1 * B + BiasH) & 0xFF00FF00u;
      const uint32_t R = Low | High;
      std::memcpy(D + 4 * size_t(W), &R, 4);
    }
  }
  const int32_t Done = Words * 4;
  if (Size > Done) MixBytesAlphaBytewise(D + Done, S2 + Done, S1 + Done, Size - Done, Alpha256);
}

// ---- bitmaps ----

namespace {

constexpr const char* ModuleName = "SysBitmapAlphaUtils";

inline bool Fails(bool Ok, int32_t Line) {
  if (!Ok) RaiseAssertion("", ModuleName, Line, __builtin_frame_address(0));
  return !Ok;
}
// Reported when B is not one of the expected format objects; usable when its
// pixel size is Bpp.
bool FormatFits(TSysBitmap* B, TPixelFormat* F1, TPixelFormat* F2, int32_t Bpp, int32_t Line) {
  if (!B) return Fails(false, Line), false;
  TPixelFormat* F = B->GetPixelFormat();
  if (F && (F == F1 || F == F2)) return true;
  Fails(false, Line);
  return F && F->BytesPerPixel == Bpp;
}

void BlackWhite(TSysBitmap* OnBlack, TSysBitmap* OnWhite, int32_t Width, int32_t Height, TColor Fill,
                bool Premultiplied) {
  const bool BlackOk = Premultiplied ? FormatFits(OnBlack, pfA8R8G8B8, pfA8R8G8B8Premul, 4, 120)
                                     : FormatFits(OnBlack, pfA8R8G8B8, nullptr, 4, 91);
  const bool WhiteOk = FormatFits(OnWhite, pfR8G8B8, nullptr, 3, Premultiplied ? 121 : 92);
  if (!BlackOk || !WhiteOk) return;
  // Never beyond either bitmap, whatever the caller passed.
  const int32_t W = std::min({Width, OnBlack->GetWidth(), OnWhite->GetWidth()});
  const int32_t H = std::min({Height, OnBlack->GetHeight(), OnWhite->GetHeight()});
  BuildAlphaReciprocal();
  for (int32_t Y = 0; Y < H; ++Y) {
    uint8_t* B = OnBlack->ScanLine(Y);
    const uint8_t* Wh = OnWhite->ScanLine(Y);
    for (int32_t X = 0; X < W; ++X, B += 4, Wh += 3) {
      int32_t M = -2147483647;
      for (int32_t C = 0; C < 3; ++C) M = std::max(M, int32_t(B[C]) - int32_t(Wh[C]) + 255);
      if (M >= 255) {
        B[3] = 255;
      } else if (M > 0) {
        if (!Premultiplied)
          for (int32_t C = 0; C < 3; ++C) B[C] = uint8_t((B[C] * AlphaReciprocal[M]) / 256);
        B[3] = uint8_t(M);
      } else {
        const uint32_t V = Premultiplied ? 0u : Fill;
        std::memcpy(B, &V, 4);
      }
    }
  }
}

}  // namespace

void AlphaFromBlackWhite(TSysBitmap* OnBlack, TSysBitmap* OnWhite, int32_t Width, int32_t Height, TColor Fill) {
  BlackWhite(OnBlack, OnWhite, Width, Height, Fill, false);
}

void AlphaFromBlackWhitePremultiplied(TSysBitmap* OnBlack, TSysBitmap* OnWhite, int32_t Width, int32_t Height) {
  BlackWhite(OnBlack, OnWhite, Width, Height, 0, true);
}

void AlphaFromBlackWhiteBitmap(TSysBitmap* OnBlack, TSysBitmap* OnWhite, TColor Fill) {
  if (!OnBlack || !OnWhite) return;
  AlphaFromBlackWhite(OnBlack, OnWhite, std::min(OnBlack->GetWidth(), OnWhite->GetWidth()),
                      std::min(OnBlack->GetHeight(), OnWhite->GetHeight()), Fill);
}

void AlphaFromBlackWhitePremultipliedBitmap(TSysBitmap* OnBlack, TSysBitmap* OnWhite) {
  if (!OnBlack || !OnWhite) return;
  AlphaFromBlackWhitePremultiplied(OnBlack, OnWhite, std::min(OnBlack->GetWidth(), OnWhite->GetWidth()),
                                   std::min(OnBlack->GetHeight(), OnWhite->GetHeight()));
}

void UnpremultiplyAlpha(TSysBitmap* Bitmap, TColor Fill) {
  if (!FormatFits(Bitmap, pfA8R8G8B8, nullptr, 4, 141)) return;
  BuildAlphaReciprocal();
  for (int32_t Y = 0; Y < Bitmap->GetHeight(); ++Y) {
    uint8_t* P = Bitmap->ScanLine(Y);
    for (int32_t X = 0; X < Bitmap->GetWidth(); ++X, P += 4) {
      const int32_t A = P[3];
      if (A == 0)
        std::memcpy(P, &Fill, 4);
      else if (A != 255)
        for (int32_t C = 0; C < 3; ++C) P[C] = uint8_t((P[C] * AlphaReciprocal[A]) / 256);
    }
  }
}

bool ScanAlpha(TSysBitmap* Bitmap, bool& AllZero) {
  AllZero = true;
  if (!FormatFits(Bitmap, pfA8R8G8B8, pfA8R8G8B8Premul, 4, 164)) return false;
  for (int32_t Y = 0; Y < Bitmap->GetHeight(); ++Y) {
    const uint8_t* P = Bitmap->ScanLine(Y);
    for (int32_t X = 0; X < Bitmap->GetWidth(); ++X, P += 4) {
      uint32_t V;
      std::memcpy(&V, P, 4);
      if (V == 0) continue;
      AllZero = false;
      if (P[3] != 0) return true;
    }
  }
  return false;
}

bool FixTransparentBitmap(TSysBitmap* Bitmap, TColor Fill) {
  bool AllZero;
  const bool HasAlpha = ScanAlpha(Bitmap, AllZero);
  if (!Bitmap || Bitmap->GetPixelFormat() == nullptr || Bitmap->GetPixelFormat()->BytesPerPixel != 4) return false;
  if (!HasAlpha && !AllZero) return false;
  if (AllZero)
    FillSysBitmapRect(Bitmap, Rect(0, 0, Bitmap->GetWidth(), Bitmap->GetHeight()), Fill);
  else
    UnpremultiplyAlpha(Bitmap, Fill);
  return true;
}

void SysBitmapAlphaUtils_Init() { MixBytesAlpha = MixBytesAlpha32; }
void SysBitmapAlphaUtils_Final() {}
