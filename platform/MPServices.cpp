/*
 * Builds blocking primitives from pthread mutexes and condition variables. Event groups,
 * semaphores and manual-reset events share one path: NewWaitable makes the object, its state
 * changes only under its own mutex, and a wait passes a readiness test to WaitUntil, which sleeps
 * on the condition until the test holds or time runs out. A critical region is a recursive mutex
 * alone and takes its timeout through the lock call. The MP functions answer a null ID with an
 * error status, while setting, resetting, querying or waiting on a manual-reset event needs a
 * valid one.
 */
#include "platform/MPServices.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <new>

#include "platform/posix/MonotonicDeadline.h"

namespace platform {

struct OpaqueMPCriticalRegion {
  pthread_mutex_t Mutex;
};

// The flag word, the mutex that guards it and the condition its waiters sleep on.
struct OpaqueMPEvent {
  pthread_mutex_t Mutex;
  pthread_cond_t Cond;
  MPEventFlags Flags;
};

// Count stays between 0 and Maximum; both the test and the change happen under Mutex.
struct OpaqueMPSemaphore {
  pthread_mutex_t Mutex;
  pthread_cond_t Cond;
  MPSemaphoreCount Count;
  MPSemaphoreCount Maximum;
};

// Generation counts the sets, so a waiter that slept through a set and a
// quick reset still returns true: every set wakes everyone waiting at the time.
struct OpaqueManualEvent {
  pthread_mutex_t Mutex;
  pthread_cond_t Cond;
  bool Set;
  uint64_t Generation;
};

namespace {

// Microseconds of a positive or negative duration (forever and 0 are handled by the callers).
int64_t DurationMicros(Duration D) { return D > 0 ? int64_t(D) * 1000 : -int64_t(D); }

// A condition variable whose timed waits run on CLOCK_MONOTONIC.
bool InitMonotonicCond(pthread_cond_t* Cond) {
  pthread_condattr_t Attr;
  if (pthread_condattr_init(&Attr) != 0) return false;
  int Err = pthread_condattr_setclock(&Attr, CLOCK_MONOTONIC);
  if (Err == 0) Err = pthread_cond_init(Cond, &Attr);
  // The attributes matter only while the condition is initialised, so they are released whether or
  // not that worked.
  pthread_condattr_destroy(&Attr);
  return Err == 0;
}

// A new waitable object with its mutex and condition ready; nullptr when the
// system refused either.
template <class T>
T* NewWaitable() {
  // The braces zero the members, so flags, counts and the generation start at 0 without further
  // code.
  auto* Obj = new (std::nothrow) T{};
  if (!Obj) return nullptr;
  if (pthread_mutex_init(&Obj->Mutex, nullptr) != 0) {
    delete Obj;
    return nullptr;
  }
  // The mutex is already live here, so it has to be destroyed before the memory goes.
  if (!InitMonotonicCond(&Obj->Cond)) {
    pthread_mutex_destroy(&Obj->Mutex);
    delete Obj;
    return nullptr;
  }
  return Obj;
}

template <class T>
void DestroyWaitable(T* Obj) {
  pthread_cond_destroy(&Obj->Cond);
  pthread_mutex_destroy(&Obj->Mutex);
  delete Obj;
}

// Waits on Obj's condition (its mutex held) until Ready() or Timeout; true when ready.
template <class T, class F>
bool WaitUntil(T* Obj, Duration Timeout, F Ready) {
  // Tested before the timeout is looked at, so a wait of 0 still succeeds when the state is
  // already there.
  if (Ready()) return true;
  if (Timeout == kDurationImmediate) return false;
  if (Timeout == kDurationForever) {
    while (!Ready()) pthread_cond_wait(&Obj->Cond, &Obj->Mutex);
    return true;
  }
  // One absolute deadline serves the whole loop, so early wake-ups do not lengthen the wait. A
  // Timeout of 5 becomes 5000 microseconds and one of -250 becomes 250.
  const timespec Deadline = posix::MonotonicDeadline(DurationMicros(Timeout));
  while (!Ready()) {
    // The mutex is held again after a timeout, and the state may have changed meanwhile, so Ready
    // has the last word. Any other return goes round the loop.
    if (pthread_cond_timedwait(&Obj->Cond, &Obj->Mutex, &Deadline) == ETIMEDOUT) return Ready();
  }
  return true;
}

}  // namespace

// ---- critical regions ----

OSStatus MPCreateCriticalRegion(MPCriticalRegionID* Region) {
  if (!Region) return paramErr;
  *Region = nullptr;
  auto* R = new (std::nothrow) OpaqueMPCriticalRegion;
  if (!R) return kMPInsufficientResourcesErr;
  pthread_mutexattr_t Attr;
  int Err = pthread_mutexattr_init(&Attr);
  if (Err == 0) {
    Err = pthread_mutexattr_settype(&Attr, PTHREAD_MUTEX_RECURSIVE);
    if (Err == 0) Err = pthread_mutex_init(&R->Mutex, &Attr);
    pthread_mutexattr_destroy(&Attr);
  }
  // Whichever step failed, no mutex was initialised, so only the memory is released and the
  // caller's ID stays null.
  if (Err != 0) {
    delete R;
    return kMPInsufficientResourcesErr;
  }
  *Region = R;
  return noErr;
}

OSStatus MPDeleteCriticalRegion(MPCriticalRegionID Region) {
  if (!Region) return kMPInvalidIDErr;
  pthread_mutex_destroy(&Region->Mutex);
  delete Region;
  return noErr;
}

OSStatus MPEnterCriticalRegion(MPCriticalRegionID Region, Duration Timeout) {
  if (!Region) return kMPInvalidIDErr;
  int Err;
  if (Timeout == kDurationForever) {
    Err = pthread_mutex_lock(&Region->Mutex);
  } else if (Timeout == kDurationImmediate) {
    // The mutex is recursive, so a thread that already holds the region gets in here too; EBUSY
    // means another thread has it.
    Err = pthread_mutex_trylock(&Region->Mutex);
    if (Err == EBUSY) return kMPTimeoutErr;
  } else {
    const timespec Deadline = posix::MonotonicDeadline(DurationMicros(Timeout));
    Err = posix::LockUntil(&Region->Mutex, Deadline);
    if (Err == ETIMEDOUT) return kMPTimeoutErr;
  }
  return Err == 0 ? noErr : kMPInsufficientResourcesErr;
}

OSStatus MPExitCriticalRegion(MPCriticalRegionID Region) {
  if (!Region) return kMPInvalidIDErr;
  return pthread_mutex_unlock(&Region->Mutex) == 0 ? noErr : kMPInsufficientResourcesErr;
}

// ---- event groups ----

OSStatus MPCreateEvent(MPEventID* Event) {
  if (!Event) return paramErr;
  *Event = nullptr;
  *Event = NewWaitable<OpaqueMPEvent>();
  return *Event ? noErr : kMPInsufficientResourcesErr;
}

OSStatus MPDeleteEvent(MPEventID Event) {
  if (!Event) return kMPInvalidIDErr;
  DestroyWaitable(Event);
  return noErr;
}

OSStatus MPSetEvent(MPEventID Event, MPEventFlags Flags) {
  if (!Event) return kMPInvalidIDErr;
  pthread_mutex_lock(&Event->Mutex);
  // Flags accumulate until a wait takes them: setting 1 and then 4 gives one waiter 5, and setting
  // 1 twice is seen once.
  Event->Flags |= Flags;
  // All waiters wake, but the first to get the mutex takes every flag; the others find 0 and sleep
  // on towards their own deadlines.
  pthread_cond_broadcast(&Event->Cond);
  pthread_mutex_unlock(&Event->Mutex);
  return noErr;
}

OSStatus MPWaitForEvent(MPEventID Event, MPEventFlags* Flags, Duration Timeout) {
  if (!Event) return kMPInvalidIDErr;
  pthread_mutex_lock(&Event->Mutex);
  const bool Got = WaitUntil(Event, Timeout, [Event] { return Event->Flags != 0; });
  MPEventFlags F = 0;
  if (Got) {
    // Read and cleared under the same hold of the mutex as the test, so a flag set by another
    // thread falls wholly before or after this and is not lost.
    F = Event->Flags;
    Event->Flags = 0;
  }
  pthread_mutex_unlock(&Event->Mutex);
  // After a timeout the caller receives 0. With no Flags pointer the flags are cleared all the
  // same.
  if (Flags) *Flags = F;
  return Got ? noErr : kMPTimeoutErr;
}

// ---- semaphores ----

OSStatus MPCreateSemaphore(MPSemaphoreCount Maximum, MPSemaphoreCount Initial,
                           MPSemaphoreID* Semaphore) {
  if (!Semaphore) return paramErr;
  *Semaphore = nullptr;
  if (Maximum == 0 || Initial > Maximum) return paramErr;
  auto* S = NewWaitable<OpaqueMPSemaphore>();
  if (!S) return kMPInsufficientResourcesErr;
  // Set without the mutex, since no other thread can know the semaphore before its ID is handed
  // out.
  S->Count = Initial;
  S->Maximum = Maximum;
  *Semaphore = S;
  return noErr;
}

OSStatus MPDeleteSemaphore(MPSemaphoreID Semaphore) {
  if (!Semaphore) return kMPInvalidIDErr;
  DestroyWaitable(Semaphore);
  return noErr;
}

OSStatus MPSignalSemaphore(MPSemaphoreID Semaphore) {
  if (!Semaphore) return kMPInvalidIDErr;
  pthread_mutex_lock(&Semaphore->Mutex);
  OSStatus Result = kMPInsufficientResourcesErr;
  if (Semaphore->Count < Semaphore->Maximum) {
    ++Semaphore->Count;
    // One unit was added, so waking one waiter is enough.
    pthread_cond_signal(&Semaphore->Cond);
    Result = noErr;
  }
  pthread_mutex_unlock(&Semaphore->Mutex);
  return Result;
}

OSStatus MPWaitOnSemaphore(MPSemaphoreID Semaphore, Duration Timeout) {
  if (!Semaphore) return kMPInvalidIDErr;
  pthread_mutex_lock(&Semaphore->Mutex);
  const bool Got = WaitUntil(Semaphore, Timeout, [Semaphore] { return Semaphore->Count > 0; });
  // Taken before the mutex is released, so two waiters cannot both claim the same unit.
  if (Got) --Semaphore->Count;
  pthread_mutex_unlock(&Semaphore->Mutex);
  return Got ? noErr : kMPTimeoutErr;
}

// ---- manual-reset event ----

ManualEventID ManualEventCreate() { return NewWaitable<OpaqueManualEvent>(); }

void ManualEventDelete(ManualEventID Event) {
  if (Event) DestroyWaitable(Event);
}

void ManualEventSet(ManualEventID Event) {
  pthread_mutex_lock(&Event->Mutex);
  // Only a change from clear to set counts as a generation and wakes threads; while the event is
  // set, a new wait returns at once.
  if (!Event->Set) {
    Event->Set = true;
    ++Event->Generation;
    pthread_cond_broadcast(&Event->Cond);
  }
  pthread_mutex_unlock(&Event->Mutex);
}

void ManualEventReset(ManualEventID Event) {
  pthread_mutex_lock(&Event->Mutex);
  // Generation is left alone, which lets a thread woken by the last set still notice it after this
  // reset.
  Event->Set = false;
  pthread_mutex_unlock(&Event->Mutex);
}

bool ManualEventIsSet(ManualEventID Event) {
  pthread_mutex_lock(&Event->Mutex);
  // A snapshot: another thread may change the event before the caller uses the answer.
  const bool S = Event->Set;
  pthread_mutex_unlock(&Event->Mutex);
  return S;
}

bool ManualEventWait(ManualEventID Event, Duration Timeout) {
  pthread_mutex_lock(&Event->Mutex);
  // Read before the mutex is first released in the wait, so no later set is missed. With Seen at
  // 4, a set makes it 5; even if a reset clears Set before this thread runs, 5 differs from 4 and
  // the wait returns true.
  const uint64_t Seen = Event->Generation;
  const bool Got =
      WaitUntil(Event, Timeout, [Event, Seen] { return Event->Set || Event->Generation != Seen; });
  pthread_mutex_unlock(&Event->Mutex);
  return Got;
}

}  // namespace platform
