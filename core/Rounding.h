#pragma once
// Every "rounded" of the framework rounds half to even in the default rounding
// mode (which nothing changes). Results outside the target type saturate and
// NaN gives 0, so no conversion is undefined.

#include <cmath>
#include <cstdint>
#include <limits>

namespace kx_detail {
template <class I, class F>
constexpr I SaturatingCast(F V) {
  if (V != V) return 0;
  if (V <= F(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (V >= F(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return I(V);
}
}  // namespace kx_detail

inline int32_t RoundHalfEven(double V) { return kx_detail::SaturatingCast<int32_t>(std::nearbyint(V)); }
inline int32_t RoundHalfEven(float V) { return kx_detail::SaturatingCast<int32_t>(std::nearbyint(V)); }
inline int64_t RoundHalfEven64(double V) { return kx_detail::SaturatingCast<int64_t>(std::nearbyint(V)); }

// Toward zero.
inline int32_t Trunc(double V) { return kx_detail::SaturatingCast<int32_t>(std::trunc(V)); }
inline int32_t Trunc(float V) { return kx_detail::SaturatingCast<int32_t>(std::trunc(V)); }
inline int64_t Trunc64(double V) { return kx_detail::SaturatingCast<int64_t>(std::trunc(V)); }
