/*
 * Turns CLOCK_MONOTONIC readings into whole microseconds, dropping the remainder: 2 s and 1999 ns
 * give 2000001.
 */
#include "platform/Clock.h"

#include <time.h>

namespace platform {

THookSlot<TTestClock> TestClock;

uint64_t MonotonicMicroSeconds() {
  timespec Ts;
  clock_gettime(CLOCK_MONOTONIC, &Ts);
  return uint64_t(Ts.tv_sec) * 1000000u + uint64_t(Ts.tv_nsec) / 1000u;
}

uint64_t MicroSeconds() {
  // The hook is read once, so the pointer tested is the pointer called.
  if (TTestClock C = TestClock) return C();
  return MonotonicMicroSeconds();
}

}  // namespace platform
