#pragma once
// Four pixels at a time: the span stages of the CPU renderer keep a row's
// colours one array per channel and work on them four floats at once with
// the GCC and Clang vector types (SSE2 on x86-64). Every operation is the
// IEEE operation the per-pixel code does on each float (no contraction into
// fused multiply-adds: the build turns that off), so a span stage gives the
// per-pixel path's results bit for bit.

#include <cstdint>
#include <cstring>

#include "platform/gpu/GpuTypes.h"

namespace platform::gpu {

typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t LaneMask __attribute__((vector_size(16)));  // comparisons give 0 or -1
typedef uint32_t LaneWords __attribute__((vector_size(16)));  // four BGRA8 pixels

// Colours of up to SpanPixels pixels of a row, one array per channel
// (normalised floats); stages fill whole Lanes, 0 past the pixels.
constexpr int SpanPixels = 64;
struct SpanColours {
  alignas(16) float R[SpanPixels], G[SpanPixels], B[SpanPixels], A[SpanPixels];
};

// A span with Colour in every pixel (the colour a draw shades with).
inline SpanColours SplatColour(const Float4& Colour) {
  SpanColours S;
  for (int I = 0; I < SpanPixels; ++I) S.R[I] = Colour.X, S.G[I] = Colour.Y, S.B[I] = Colour.Z, S.A[I] = Colour.W;
  return S;
}

// N rounded up to whole Lanes.
constexpr int WholeLanes(int N) { return (N + 3) & ~3; }

[[gnu::always_inline]] inline Lanes LoadLanes(const float* P) {
  Lanes L;
  std::memcpy(&L, P, sizeof(L));
  return L;
}
[[gnu::always_inline]] inline void StoreLanes(float* P, Lanes L) { std::memcpy(P, &L, sizeof(L)); }
[[gnu::always_inline]] inline Lanes Splat(float V) { return Lanes{V, V, V, V}; }
[[gnu::always_inline]] inline Lanes Select(LaneMask M, Lanes A, Lanes B) { return M ? A : B; }

// True when every lane of M is set.
[[gnu::always_inline]] inline bool AllLanes(LaneMask M) {
  uint64_t H[2];
  std::memcpy(H, &M, sizeof(H));
  return (H[0] & H[1]) == ~uint64_t(0);
}

// 1 / 255 as a float of 12 significant bits plus the rest: for a byte k,
// k * ByteHigh is exact and k * ByteHigh + k * ByteLow rounds once from
// nearly k / 255, giving the float k / 255 for every byte (the pipeline
// tests check all 256) without a division.
constexpr float ByteHigh = 0x1.01p-8f, ByteLow = 0x1.010102p-24f;

// Four BGRA8 pixels (as little-endian words) to their channels, byte / 255
// as ByteToUnit holds it.
[[gnu::always_inline]] inline Lanes ByteLanes(LaneWords W) {
  const Lanes K = __builtin_convertvector(LaneMask(W & 255u), Lanes);
  return K * ByteHigh + K * ByteLow;
}
[[gnu::always_inline]] inline void UnpackLanes(LaneWords W, Lanes& R, Lanes& G, Lanes& B, Lanes& A) {
  B = ByteLanes(W), G = ByteLanes(W >> 8), R = ByteLanes(W >> 16), A = ByteLanes(W >> 24);
}
[[gnu::always_inline]] inline LaneWords LoadWords(const void* P) {
  LaneWords W;
  std::memcpy(&W, P, sizeof(W));
  return W;
}

// Eight pixels at a time where the processor has AVX2 (asked once, on
// first use): the same operations on twice the lanes, in functions built
// for AVX2 (__attribute__((target("avx2"))), which brings no fused
// multiply-adds), so a span gives the same floats either way. GCC only:
// clang asks every always-inlined level (the operators' templates among
// them) to be built for AVX2 itself, so its builds (the fuzz targets') take
// the four-lane path, which gives the same results.
#if defined(__x86_64__) && !defined(__clang__)
#define KX_HAS_AVX2_KERNELS 1
inline bool HasAvx2Kernels() {
  static const bool Has = __builtin_cpu_supports("avx2");
  return Has;
}
#endif
#ifdef KX_HAS_AVX2_KERNELS
// Always inlined (into AVX2 functions only), so no eight-lane value crosses
// a call built without AVX.
typedef float Lanes8 __attribute__((vector_size(32)));
typedef int32_t LaneMask8 __attribute__((vector_size(32)));
typedef uint32_t LaneWords8 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline Lanes8 LoadLanes8(const float* P) {
  Lanes8 L;
  std::memcpy(&L, P, sizeof(L));
  return L;
}
[[gnu::always_inline]] inline void StoreLanes8(float* P, Lanes8 L) { std::memcpy(P, &L, sizeof(L)); }
[[gnu::always_inline]] inline Lanes8 Splat8(float V) { return Lanes8{V, V, V, V, V, V, V, V}; }
[[gnu::always_inline]] inline Lanes8 Select(LaneMask8 M, Lanes8 A, Lanes8 B) { return M ? A : B; }
[[gnu::always_inline]] inline bool AllLanes(LaneMask8 M) {
  uint64_t H[4];
  std::memcpy(H, &M, sizeof(H));
  return (H[0] & H[1] & H[2] & H[3]) == ~uint64_t(0);
}
[[gnu::always_inline]] inline Lanes8 ByteLanes(LaneWords8 W) {
  const Lanes8 K = __builtin_convertvector(LaneMask8(W & 255u), Lanes8);
  return K * ByteHigh + K * ByteLow;
}
[[gnu::always_inline]] inline LaneWords8 LoadWords8(const void* P) {
  LaneWords8 W;
  std::memcpy(&W, P, sizeof(W));
  return W;
}
#endif

}  // namespace platform::gpu
