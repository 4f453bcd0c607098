/*
 * Keeps a recursive pthread mutex inside the caller's opaque bytes and casts them back to it on
 * each call, so a region must be initialised before any other use. Failures of init, lock and
 * unlock are thrown as std::system_error, while a timed entry that finds the region busy or runs
 * out of time returns false.
 */
#include "platform/CriticalRegion.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <system_error>

#include "platform/posix/MonotonicDeadline.h"

namespace platform {

static_assert(sizeof(pthread_mutex_t) <= sizeof(CriticalRegion::Opaque));
static_assert(alignof(pthread_mutex_t) <= alignof(CriticalRegion));

namespace {

pthread_mutex_t* Mutex(CriticalRegion& R) { return reinterpret_cast<pthread_mutex_t*>(R.Opaque); }

[[noreturn, gnu::cold, gnu::noinline]] void Fail(int Err, const char* What) {
  throw std::system_error(Err, std::generic_category(), What);
}

inline void Check(int Err, const char* What) {
  if (Err != 0) [[unlikely]]
    Fail(Err, What);
}

}  // namespace

void CriticalRegionInit(CriticalRegion& Region) {
  pthread_mutexattr_t Attr;
  Check(pthread_mutexattr_init(&Attr), "pthread_mutexattr_init");
  // Err carries the first failure past the destroy call, so the attribute object is released
  // before Check can throw.
  int Err = pthread_mutexattr_settype(&Attr, PTHREAD_MUTEX_RECURSIVE);
  if (Err == 0) Err = pthread_mutex_init(Mutex(Region), &Attr);
  pthread_mutexattr_destroy(&Attr);
  Check(Err, "pthread_mutex_init");
}

void CriticalRegionDestroy(CriticalRegion& Region) { pthread_mutex_destroy(Mutex(Region)); }

void CriticalRegionEnter(CriticalRegion& Region) {
  Check(pthread_mutex_lock(Mutex(Region)), "pthread_mutex_lock");
}

bool CriticalRegionEnterTimed(CriticalRegion& Region, int32_t TimeoutMs) {
  if (TimeoutMs < 0) {
    CriticalRegionEnter(Region);
    return true;
  }
  if (TimeoutMs == 0) {
    int Err = pthread_mutex_trylock(Mutex(Region));
    // EBUSY means another thread holds the region; the holder itself succeeds, as the mutex is
    // recursive.
    if (Err == EBUSY) return false;
    Check(Err, "pthread_mutex_trylock");
    return true;
  }
  // Widened before multiplying: 3000000 ms is 3000000000 us, more than int32_t can hold.
  timespec Deadline = posix::MonotonicDeadline(int64_t(TimeoutMs) * 1000);
  int Err = posix::LockUntil(Mutex(Region), Deadline);
  if (Err == ETIMEDOUT) return false;
  Check(Err, "pthread_mutex_clocklock");
  return true;
}

void CriticalRegionLeave(CriticalRegion& Region) {
  Check(pthread_mutex_unlock(Mutex(Region)), "pthread_mutex_unlock");
}

}  // namespace platform
