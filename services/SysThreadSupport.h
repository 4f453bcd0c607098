#pragma once
// The lowest layer of threading: atomic 32-bit and pointer operations,
// recursive critical sections in the caller's storage, counted worker threads
// that shutdown waits for, a sleep, a millisecond tick and floating-point
// exception masking. Every operation may be called from any thread.

#include <cstdint>

#include "platform/CriticalRegion.h"

// The caller's critical-section variable: a recursive mutex. Never destroyed here.
using TRTLCriticalSection = platform::CriticalRegion;

// ---- atomics: one locked instruction each, sequentially consistent ----
int32_t InterlockedIncrement(int32_t& Target);                 // the new value
int32_t InterlockedDecrement(int32_t& Target);                 // the new value
int32_t InterlockedExchange(int32_t& Target, int32_t Value);   // the previous value
int32_t InterlockedExchangeAdd(int32_t& Target, int32_t Value);  // the previous value
// Stores NewValue only when Target equals Comparand; the previous value.
int32_t InterlockedCompareExchange(int32_t& Target, int32_t NewValue, int32_t Comparand);
void* InterlockedCompareExchangePointer(void*& Target, void* NewValue, void* Comparand);

// ---- critical sections (two names for each operation) ----
// Raise std::system_error when the system refuses.
void InitCriticalSection(TRTLCriticalSection& CS);
void EnterCriticalSection(TRTLCriticalSection& CS);
void LeaveCriticalSection(TRTLCriticalSection& CS);
void InitializeCriticalSection(TRTLCriticalSection& CS);
void AcquireCriticalSection(TRTLCriticalSection& CS);
void ReleaseCriticalSection(TRTLCriticalSection& CS);

// ---- other operations ----
// Processors online, at least 1.
int32_t GetCpuCount();
// Ms <= 0 yields once; otherwise sleeps Ms milliseconds.
void SysSleep(int32_t Ms);
// The low 32 bits of the microsecond counter, div 1000: 0 .. 4294967, wrapping
// every 2^32 microseconds. Intervals are differences of two readings.
uint32_t SysTickCount();
// Masks all six floating-point exceptions for the calling thread (x86-64).
void MaskFloatExceptions();

// ---- counted worker threads ----
using TWorkerThreadProc = void (*)(void* Arg);
// Starts Proc(Arg) on a new detached thread that counts as running while the
// procedure runs; true when the thread was created.
bool StartWorkerThread(TWorkerThreadProc Proc, void* Arg);
int32_t WorkerThreadCount();
// False once finalisation has begun; otherwise counts one more worker.
bool BeginWorkerThread();
void EndWorkerThread();
// True once no counted worker runs; false when TimeoutMs passed first.
bool WaitForWorkerThreads(int32_t TimeoutMs);

extern int32_t WorkerExitTimeout;  // 5000 ms

void SysThreadSupport_Init();
void SysThreadSupport_Final();
