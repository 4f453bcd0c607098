#include "platform/Clock.h"

#include <time.h>

#include <atomic>

namespace platform {

namespace {
std::atomic<TTestClock> TestClock{nullptr};
}

uint64_t MonotonicMicroSeconds() {
  timespec Ts;
  clock_gettime(CLOCK_MONOTONIC, &Ts);
  return uint64_t(Ts.tv_sec) * 1000000u + uint64_t(Ts.tv_nsec) / 1000u;
}

uint64_t MicroSeconds() {
  if (TTestClock C = TestClock.load(std::memory_order_acquire)) return C();
  return MonotonicMicroSeconds();
}

void SetTestClock(TTestClock Clock) { TestClock.store(Clock, std::memory_order_release); }

}  // namespace platform
