#pragma once
// Small fixed-size vectors for the pixel kernels (GCC/Clang vector extensions:
// SSE2 on x86-64, NEON on ARM, plain code elsewhere), with unaligned loads and
// stores through memcpy so no alignment or aliasing rule is bent.

#include <cstdint>
#include <cstring>

// Marks a kernel to be compiled twice, for AVX2 and for the baseline, with
// the choice made once by the loader (an ifunc resolver). ThreadSanitizer
// builds get the baseline only: the resolver runs while the program is being
// relocated, before the sanitizer's runtime exists, and its instrumented code
// would crash there.
#if defined(__SANITIZE_THREAD__)
#define KX_AVX2_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KX_AVX2_CLONES
#endif
#endif
#ifndef KX_AVX2_CLONES
#if defined(__x86_64__)
#define KX_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KX_AVX2_CLONES
#endif
#endif

namespace pixvec {

using u8x8 = uint8_t __attribute__((vector_size(8)));
using u8x16 = uint8_t __attribute__((vector_size(16)));
using u16x8 = uint16_t __attribute__((vector_size(16)));
using u32x4 = uint32_t __attribute__((vector_size(16)));
using i32x4 = int32_t __attribute__((vector_size(16)));
using u64x2 = uint64_t __attribute__((vector_size(16)));
using f32x4 = float __attribute__((vector_size(16)));

template <class V>
inline V Load(const void* P) {
  V R;
  std::memcpy(&R, P, sizeof R);
  return R;
}
template <class V>
inline void Store(void* P, V V0) {
  std::memcpy(P, &V0, sizeof V0);
}

// Sets the N values from P to V (a plain value of 1, 2, 4 or 8 bytes), 16
// bytes a store; a tail shorter than a store is covered by one last store
// that overlaps the one before it.
template <class T>
inline void Fill(T* P, size_t N, const T& V) {
  static_assert(16 % sizeof(T) == 0);
  constexpr size_t PerStore = 16 / sizeof(T);
  if (N < PerStore) {
    for (size_t I = 0; I < N; ++I) P[I] = V;
    return;
  }
  T Block[PerStore];
  for (T& B : Block) B = V;
  const u8x16 Pattern = Load<u8x16>(Block);
  for (size_t I = 0; I + PerStore <= N; I += PerStore) Store(P + I, Pattern);
  Store(P + N - PerStore, Pattern);
}

// Bytes widened to 16-bit lanes and back (the back conversion keeps the low byte).
inline u16x8 Widen(u8x8 V) { return __builtin_convertvector(V, u16x8); }
inline u8x8 Narrow(u16x8 V) { return __builtin_convertvector(V, u8x8); }

// The low and high 8 bytes of V widened to 16-bit lanes (little-endian interleave with zero).
inline u16x8 WidenLo(u8x16 V) {
  const u8x16 Z = {};
  return (u16x8)__builtin_shufflevector(V, Z, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
inline u16x8 WidenHi(u8x16 V) {
  const u8x16 Z = {};
  return (u16x8)__builtin_shufflevector(V, Z, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}

}  // namespace pixvec
