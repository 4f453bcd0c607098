#pragma once
// Premultiplied source-over of BGRA8 words in integer steps: each channel
// stores s + round(d * (255 - a) / 255), at most 255 (see StoreOverWordsBGRA8
// in Pipeline.h for why that equals the float steps). One word at a time,
// four with SSE2, or eight with AVX2 (the same steps in each 128-bit half;
// callers check the processor first).

#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include "platform/gpu/Lanes.h"
#ifdef KX_HAS_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace platform::gpu {

[[gnu::always_inline]] inline uint32_t OverWord(uint32_t S, uint32_t D) {
  const uint32_t Keep = 255 - (S >> 24);
  uint32_t Out = 0;
  for (int Shift = 0; Shift < 32; Shift += 8) {
    const uint32_t T = (D >> Shift & 255) * Keep + 128;
    const uint32_t V = (S >> Shift & 255) + ((T + (T >> 8)) >> 8);
    Out |= (V < 255 ? V : 255) << Shift;
  }
  return Out;
}

#ifdef __SSE2__
// x / 255 rounded in 16-bit lanes, given T = x + 128: (t + (t >> 8)) >> 8,
// exact for x up to 255 * 255.
[[gnu::always_inline]] inline __m128i RoundedDiv255(__m128i T) {
  return _mm_srli_epi16(_mm_add_epi16(T, _mm_srli_epi16(T, 8)), 8);
}
// Two pixels' channels as 16-bit lanes: d * (255 - a) / 255 rounded.
[[gnu::always_inline]] inline __m128i OverHalf(__m128i S16, __m128i D16) {
  __m128i A = _mm_shufflelo_epi16(S16, _MM_SHUFFLE(3, 3, 3, 3));
  A = _mm_shufflehi_epi16(A, _MM_SHUFFLE(3, 3, 3, 3));
  const __m128i Keep = _mm_xor_si128(A, _mm_set1_epi16(255));
  return RoundedDiv255(_mm_add_epi16(_mm_mullo_epi16(D16, Keep), _mm_set1_epi16(128)));
}
[[gnu::always_inline]] inline __m128i OverFour(__m128i S, __m128i D) {
  const __m128i Zero = _mm_setzero_si128();
  const __m128i Lo = OverHalf(_mm_unpacklo_epi8(S, Zero), _mm_unpacklo_epi8(D, Zero));
  const __m128i Hi = OverHalf(_mm_unpackhi_epi8(S, Zero), _mm_unpackhi_epi8(D, Zero));
  return _mm_adds_epu8(S, _mm_packus_epi16(Lo, Hi));  // s + that, at most 255
}
[[gnu::always_inline]] inline __m128i Load16(const uint8_t* P) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
}
#endif

#ifdef __SSE2__
// True when each of the four words in W has its red, green and blue at most
// its alpha: the alpha spread over its word's four bytes leaves nothing of a
// channel under a saturating subtraction.
[[gnu::always_inline]] inline bool PremultipliedFour(__m128i W) {
  __m128i A = _mm_srli_epi32(W, 24);
  A = _mm_or_si128(A, _mm_slli_epi32(A, 8));
  A = _mm_or_si128(A, _mm_slli_epi32(A, 16));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(W, A), _mm_setzero_si128())) == 0xFFFF;
}
#endif

#ifdef KX_HAS_AVX2_KERNELS
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i OverHalfAvx2(__m256i S16, __m256i D16) {
  __m256i A = _mm256_shufflelo_epi16(S16, _MM_SHUFFLE(3, 3, 3, 3));
  A = _mm256_shufflehi_epi16(A, _MM_SHUFFLE(3, 3, 3, 3));
  const __m256i Keep = _mm256_xor_si256(A, _mm256_set1_epi16(255));
  const __m256i T = _mm256_add_epi16(_mm256_mullo_epi16(D16, Keep), _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(T, _mm256_srli_epi16(T, 8)), 8);
}
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i OverEight(__m256i S, __m256i D) {
  const __m256i Zero = _mm256_setzero_si256();
  const __m256i Lo = OverHalfAvx2(_mm256_unpacklo_epi8(S, Zero), _mm256_unpacklo_epi8(D, Zero));
  const __m256i Hi = OverHalfAvx2(_mm256_unpackhi_epi8(S, Zero), _mm256_unpackhi_epi8(D, Zero));
  return _mm256_adds_epu8(S, _mm256_packus_epi16(Lo, Hi));
}
[[gnu::always_inline]] __attribute__((target("avx2"))) inline bool PremultipliedEight(__m256i W) {
  __m256i A = _mm256_srli_epi32(W, 24);
  A = _mm256_or_si256(A, _mm256_slli_epi32(A, 8));
  A = _mm256_or_si256(A, _mm256_slli_epi32(A, 16));
  return _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_subs_epu8(W, A), _mm256_setzero_si256())) == -1;
}
#endif

[[gnu::always_inline]] inline bool PremultipliedWord(uint32_t W) {
  const uint32_t A = W >> 24;
  return (W & 255) <= A && (W >> 8 & 255) <= A && (W >> 16 & 255) <= A;
}

}  // namespace platform::gpu
