#pragma once
// Deadlines for timed waits, on CLOCK_MONOTONIC. Included by platform .cpp
// files only.

#include <time.h>

#include <cstdint>

namespace platform::posix {

// Now plus Micros microseconds on CLOCK_MONOTONIC.
inline timespec MonotonicDeadline(int64_t Micros) {
  timespec T;
  clock_gettime(CLOCK_MONOTONIC, &T);
  T.tv_sec += time_t(Micros / 1000000);
  T.tv_nsec += long(Micros % 1000000) * 1000L;
  if (T.tv_nsec >= 1000000000L) {
    T.tv_sec += 1;
    T.tv_nsec -= 1000000000L;
  }
  return T;
}

}  // namespace platform::posix
