/*
 * Wraps pthreads, the scheduler, nanosleep and the x86 floating-point control registers in plain
 * functions. A joinable thread's pthread_t leaves StartThread as a uint64_t and goes once to
 * either JoinThread or DetachThread. The body and its argument reach the new thread in a heap
 * record, which that thread frees.
 */
#include "platform/Threads.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace platform {

// Handles carry a pthread_t in 64 bits, so a wider one would be cut.
static_assert(sizeof(pthread_t) <= sizeof(uint64_t));

namespace {

struct StartRecord {
  TThreadBody Body;
  void* Arg;
};

void* ThreadEntry(void* P) {
  // Copied and freed first, so a body that ends through pthread_exit leaks no record.
  StartRecord R = *static_cast<StartRecord*>(P);
  delete static_cast<StartRecord*>(P);
  R.Body(R.Arg);
  return nullptr;
}

}  // namespace

bool StartThread(TThreadBody Body, void* Arg, bool Detached, uint64_t* Handle) {
  auto* R = new StartRecord{Body, Arg};
  pthread_attr_t Attr;
  if (pthread_attr_init(&Attr) != 0) {
    delete R;
    return false;
  }
  pthread_attr_setdetachstate(&Attr, Detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
  pthread_t T;
  int Err = pthread_create(&T, &Attr, ThreadEntry, R);
  pthread_attr_destroy(&Attr);
  if (Err != 0) {
    delete R;
    return false;
  }
  if (Handle) *Handle = uint64_t(T);
  return true;
}

void JoinThread(uint64_t Handle) { pthread_join(pthread_t(Handle), nullptr); }

void DetachThread(uint64_t Handle) { pthread_detach(pthread_t(Handle)); }

uint64_t CurrentThreadId() { return uint64_t(pthread_self()); }

int32_t OnlineCpuCount() { return int32_t(sysconf(_SC_NPROCESSORS_ONLN)); }

void YieldThread() { sched_yield(); }

void SleepMicroseconds(uint32_t Micros) {
  timespec Ts{time_t(Micros / 1000000u), long(Micros % 1000000u) * 1000L};
  // An interrupted nanosleep leaves the remaining time in Ts, so the loop sleeps only the rest.
  while (nanosleep(&Ts, &Ts) != 0 && errno == EINTR) {
  }
}

void SleepOnce(uint32_t Seconds, uint32_t Nanoseconds) {
  const timespec Ts{time_t(Seconds), long(Nanoseconds)};
  nanosleep(&Ts, nullptr);
}

void MaskFloatExceptions() {
#if defined(__x86_64__)
  uint16_t Cw;
  __asm__ volatile("fnstcw %0" : "=m"(Cw));
  // Bits are only added, so rounding and precision control stay as set.
  Cw = uint16_t(Cw | 0x3F);  // IM DM ZM OM UM PM
  __asm__ volatile("fldcw %0" : : "m"(Cw));
  _mm_setcsr(_mm_getcsr() | 0x1F80u);  // mask bits 7..12
#endif
}

uint64_t FloatControlWords() {
#if defined(__x86_64__)
  uint16_t Cw;
  __asm__ volatile("fnstcw %0" : "=m"(Cw));
  return uint64_t(Cw) | (uint64_t(_mm_getcsr()) << 16);
#else
  return 0;
#endif
}

}  // namespace platform
