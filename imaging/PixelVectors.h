#pragma once
// Small fixed-size vectors for the pixel kernels (GCC/Clang vector extensions:
// SSE2 on x86-64, NEON on ARM, plain code elsewhere), with unaligned loads and
// stores through memcpy so no alignment or aliasing rule is bent.

#include <cstdint>
#include <cstring>

namespace pixvec {

using u8x8 = uint8_t __attribute__((vector_size(8)));
using u8x16 = uint8_t __attribute__((vector_size(16)));
using u16x8 = uint16_t __attribute__((vector_size(16)));
using u32x4 = uint32_t __attribute__((vector_size(16)));
using i32x4 = int32_t __attribute__((vector_size(16)));
using u64x2 = uint64_t __attribute__((vector_size(16)));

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

// Bytes widened to 16-bit lanes and back (the back conversion keeps the low byte).
inline u16x8 Widen(u8x8 V) { return __builtin_convertvector(V, u16x8); }
inline u8x8 Narrow(u16x8 V) { return __builtin_convertvector(V, u8x8); }

}  // namespace pixvec
