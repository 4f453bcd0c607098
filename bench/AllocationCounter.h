// The whole program's operator new, counted: include from exactly one source
// file of a benchmark program that reports allocations per iteration.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace benchalloc {
inline std::atomic<uint64_t> Allocations{0};
// Out of line, so GCC does not pair the inlined free with the operator new
// of a BENCHMARK registration and call it a mismatch.
[[gnu::noinline]] inline void Release(void* P) noexcept { std::free(P); }
}  // namespace benchalloc

void* operator new(size_t N) {
  benchalloc::Allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* P = std::malloc(N ? N : 1)) return P;
  throw std::bad_alloc();
}
void operator delete(void* P) noexcept { benchalloc::Release(P); }
void operator delete(void* P, size_t) noexcept { benchalloc::Release(P); }
