#include "platform/PixelRows.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Premultiplying, the method: for a < 255 each colour byte c becomes
// floor(c * a / 256). With c shifted into the high byte of a 16-bit lane
// (c * 256) and a in the low byte of another, the high half of their 32-bit
// product is exactly floor(c * 256 * a / 65536) = floor(c * a / 256), one
// multiply-high per lane and no shift or rounding term. The alpha lane is
// multiplied too and then replaced, together with every pixel whose alpha is
// 255, by the source's bytes in one select. The vector loops go sixteen
// (AVX2) or eight (SSE2) pixels a step, two independent halves that keep
// more loads in flight, reading a whole step before writing it, so
// Dst == Src works; what is left of a row is done pixel by pixel.

namespace platform {
namespace {

inline void PremultiplyPlain(uint8_t* Dst, const uint8_t* Src, int32_t Count) {
  for (int32_t I = 0; I < Count; ++I) {
    uint32_t P;
    std::memcpy(&P, Src + 4 * size_t(I), 4);
    const uint32_t A = P >> 24;
    const uint32_t B = ((P & 255) * A) >> 8;
    const uint32_t G = (((P >> 8) & 255) * A) >> 8;
    const uint32_t R = (((P >> 16) & 255) * A) >> 8;
    const uint32_t Q = A == 255 ? P : (B | G << 8 | R << 16 | A << 24);
    std::memcpy(Dst + 4 * size_t(I), &Q, 4);
  }
}

#if defined(__x86_64__)

// Four pixels: the colour bytes times alpha shr 8, then alpha and the opaque
// pixels taken from P.
[[gnu::always_inline]] inline __m128i PremultiplyFour(__m128i P) {
  const __m128i Zero = _mm_setzero_si128();
  const __m128i Lo = _mm_unpacklo_epi8(Zero, P);  // c * 256, pixels 0 and 1
  const __m128i Hi = _mm_unpackhi_epi8(Zero, P);  // pixels 2 and 3
  // Each pixel's alpha word (a * 256) spread over its four lanes, down to a.
  const __m128i ALo = _mm_srli_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(Lo, 0xFF), 0xFF), 8);
  const __m128i AHi = _mm_srli_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(Hi, 0xFF), 0xFF), 8);
  const __m128i R = _mm_packus_epi16(_mm_mulhi_epu16(Lo, ALo), _mm_mulhi_epu16(Hi, AHi));
  const __m128i Ones = _mm_cmpeq_epi32(Zero, Zero);
  const __m128i Opaque = _mm_cmpeq_epi32(_mm_or_si128(P, _mm_srli_epi32(Ones, 8)), Ones);
  const __m128i FromP = _mm_or_si128(Opaque, _mm_slli_epi32(Ones, 24));
  return _mm_or_si128(_mm_and_si128(FromP, P), _mm_andnot_si128(FromP, R));
}

void PremultiplySse2(uint8_t* Dst, const uint8_t* Src, int32_t Count) {
  int32_t I = 0;
  for (; I + 8 <= Count; I += 8) {
    const __m128i P0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 4 * size_t(I)));
    const __m128i P1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 4 * size_t(I) + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 4 * size_t(I)), PremultiplyFour(P0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 4 * size_t(I) + 16), PremultiplyFour(P1));
  }
  if (I + 4 <= Count) {
    const __m128i P = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 4 * size_t(I)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 4 * size_t(I)), PremultiplyFour(P));
    I += 4;
  }
  PremultiplyPlain(Dst + 4 * size_t(I), Src + 4 * size_t(I), Count - I);
}

// Eight pixels: as PremultiplyFour in each 128-bit half; the alpha lanes come
// from one byte shuffle of P (a in the low byte, 0 in the high one).
__attribute__((target("avx2"), always_inline)) inline __m256i PremultiplyEight(__m256i P) {
  const __m256i Zero = _mm256_setzero_si256();
  const __m256i Ones = _mm256_cmpeq_epi32(Zero, Zero);
  const __m256i PickLo = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1,  //
                                          3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
  const __m256i PickHi = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1,  //
                                          11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
  const __m256i Lo = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(Zero, P), _mm256_shuffle_epi8(P, PickLo));
  const __m256i Hi = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(Zero, P), _mm256_shuffle_epi8(P, PickHi));
  const __m256i FromP =
      _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_or_si256(P, _mm256_srli_epi32(Ones, 8)), Ones), _mm256_slli_epi32(Ones, 24));
  return _mm256_blendv_epi8(_mm256_packus_epi16(Lo, Hi), P, FromP);
}

// Sixteen pixels a step, both loads before either store.
__attribute__((target("avx2"))) void PremultiplyAvx2(uint8_t* Dst, const uint8_t* Src, int32_t Count) {
  int32_t I = 0;
  for (; I + 16 <= Count; I += 16) {
    const __m256i P0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + 4 * size_t(I)));
    const __m256i P1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + 4 * size_t(I) + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + 4 * size_t(I)), PremultiplyEight(P0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + 4 * size_t(I) + 32), PremultiplyEight(P1));
  }
  if (I + 8 <= Count) {
    const __m256i P = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + 4 * size_t(I)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + 4 * size_t(I)), PremultiplyEight(P));
    I += 8;
  }
  PremultiplySse2(Dst + 4 * size_t(I), Src + 4 * size_t(I), Count - I);
}

bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

constexpr RowKernel Baseline = RowKernel::Sse2;

#else

void PremultiplySse2(uint8_t* Dst, const uint8_t* Src, int32_t Count) { PremultiplyPlain(Dst, Src, Count); }
void PremultiplyAvx2(uint8_t* Dst, const uint8_t* Src, int32_t Count) { PremultiplyPlain(Dst, Src, Count); }
bool ProcessorHasAvx2() { return false; }
constexpr RowKernel Baseline = RowKernel::Plain;

#endif

// Written once at start-up (before any thread uses the kernels) and read on
// every row; relaxed is enough, the value only picks between equal results.
std::atomic<RowKernel> Selected{Baseline};

}  // namespace

void SelectRowKernels() {
  Selected.store(ProcessorHasAvx2() ? RowKernel::Avx2 : Baseline, std::memory_order_relaxed);
}

RowKernel SelectedRowKernel() { return Selected.load(std::memory_order_relaxed); }

bool RowKernelAvailable(RowKernel Kernel) {
  switch (Kernel) {
    case RowKernel::Plain: return true;
    case RowKernel::Sse2: return Baseline == RowKernel::Sse2;
    case RowKernel::Avx2: return ProcessorHasAvx2();
  }
  return false;
}

void PremultiplyRowBGRA(uint8_t* Dst, const uint8_t* Src, int32_t Count) {
  if (Count <= 0) return;
  switch (Selected.load(std::memory_order_relaxed)) {
    case RowKernel::Avx2: PremultiplyAvx2(Dst, Src, Count); break;
    case RowKernel::Sse2: PremultiplySse2(Dst, Src, Count); break;
    case RowKernel::Plain: PremultiplyPlain(Dst, Src, Count); break;
  }
}

void PremultiplyRowBGRAWith(RowKernel Kernel, uint8_t* Dst, const uint8_t* Src, int32_t Count) {
  if (Count <= 0) return;
  if (!RowKernelAvailable(Kernel)) Kernel = RowKernel::Plain;
  switch (Kernel) {
    case RowKernel::Avx2: PremultiplyAvx2(Dst, Src, Count); break;
    case RowKernel::Sse2: PremultiplySse2(Dst, Src, Count); break;
    case RowKernel::Plain: PremultiplyPlain(Dst, Src, Count); break;
  }
}

}  // namespace platform
