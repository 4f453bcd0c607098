#pragma once
// Deadlines for timed waits, on CLOCK_MONOTONIC. Included by platform .cpp
// files only.

#include <pthread.h>
#include <time.h>

#include <cerrno>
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

// Locks Mutex unless Deadline (CLOCK_MONOTONIC) passes first: 0, ETIMEDOUT or
// another error number.
inline int LockUntil(pthread_mutex_t* Mutex, const timespec& Deadline) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer does not see pthread_mutex_clocklock take the lock, so its
  // builds try and sleep in small steps against the same deadline instead.
  for (;;) {
    const int Err = pthread_mutex_trylock(Mutex);
    if (Err != EBUSY) return Err;
    timespec Now;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    if (Now.tv_sec > Deadline.tv_sec ||
        (Now.tv_sec == Deadline.tv_sec && Now.tv_nsec >= Deadline.tv_nsec))
      return ETIMEDOUT;
    const timespec Step{0, 100000};
    nanosleep(&Step, nullptr);
  }
#else
  return pthread_mutex_clocklock(Mutex, CLOCK_MONOTONIC, &Deadline);
#endif
}

}  // namespace platform::posix
