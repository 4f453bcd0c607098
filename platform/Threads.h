#pragma once
// Threads, the processor and the scheduler, over POSIX.

#include <sys/single_threaded.h>

#include <cstdint>

namespace platform {

using TThreadBody = void (*)(void* Arg);

// Starts Body(Arg) on a new thread. A detached thread releases its own
// resources when it ends; a joinable one is given back to the caller in
// *Handle and must be passed to JoinThread or DetachThread. False when the
// system refused to create it.
bool StartThread(TThreadBody Body, void* Arg, bool Detached, uint64_t* Handle = nullptr);
// Waits for a joinable thread to end and releases it.
void JoinThread(uint64_t Handle);
// Lets a joinable thread release itself when it ends.
void DetachThread(uint64_t Handle);
// An identity of the calling thread, unique among running threads.
uint64_t CurrentThreadId();

// True while the process has only ever had the calling thread (glibc's
// __libc_single_threaded). Only that thread could start another one, so while
// this holds, data that threads share needs no lock; decide once per guarded
// section, as a thread started inside it would see the section's writes only
// through its own start.
inline bool IsOnlyThread() { return __libc_single_threaded != 0; }

// Number of processors online as the system reports it (may be 0 or negative on error).
int32_t OnlineCpuCount();
// Gives up the processor once.
void YieldThread();
// Suspends the calling thread for Micros microseconds.
void SleepMicroseconds(uint32_t Micros);
// One nanosleep of Seconds and Nanoseconds; a signal ends it early.
void SleepOnce(uint32_t Seconds, uint32_t Nanoseconds);

// Masks all six floating-point exceptions in the x87 control word and the
// SSE control register of the calling thread; elsewhere does nothing.
void MaskFloatExceptions();
// The two control words, for tests: x87 in the low 16 bits, MXCSR in the high.
uint64_t FloatControlWords();

}  // namespace platform
