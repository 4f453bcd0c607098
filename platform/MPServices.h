#pragma once
// Multiprocessing Services over pthreads: critical regions (recursive, timed
// entry), event groups (a flag word whose wait returns and clears the flags)
// and counting semaphores, plus a manual-reset event for the framework's own
// event class. Every timed wait runs on CLOCK_MONOTONIC, so a change of the
// wall clock does not stretch or cut it.
//
// Durations as Multiprocessing Services counts them: kDurationForever waits
// without limit, 0 does not wait, a positive value is milliseconds and a
// negative one microseconds.

#include <cstdint>

#include "platform/MacErrors.h"

namespace platform {

using Duration = int32_t;

inline constexpr OSStatus kMPTimeoutErr = -29296;
inline constexpr OSStatus kMPInsufficientResourcesErr = -29298;
inline constexpr OSStatus kMPInvalidIDErr = -29299;

inline constexpr Duration kDurationImmediate = 0;
inline constexpr Duration kDurationForever = 0x7FFFFFFF;
inline constexpr Duration kDurationMillisecond = 1;
inline constexpr Duration kDurationMicrosecond = -1;

struct OpaqueMPCriticalRegion;
struct OpaqueMPEvent;
struct OpaqueMPSemaphore;
using MPCriticalRegionID = OpaqueMPCriticalRegion*;
using MPEventID = OpaqueMPEvent*;
using MPSemaphoreID = OpaqueMPSemaphore*;
using MPEventFlags = uint32_t;
using MPSemaphoreCount = uint32_t;

// ---- critical regions: recursive; each successful entry needs one exit ----
OSStatus MPCreateCriticalRegion(MPCriticalRegionID* Region);
// The region must not be held.
OSStatus MPDeleteCriticalRegion(MPCriticalRegionID Region);
// kMPTimeoutErr when Timeout passed first.
OSStatus MPEnterCriticalRegion(MPCriticalRegionID Region, Duration Timeout);
// kMPInsufficientResourcesErr when the caller does not hold the region.
OSStatus MPExitCriticalRegion(MPCriticalRegionID Region);

// ---- event groups: 32 flags; a wait returns the set flags and clears them ----
OSStatus MPCreateEvent(MPEventID* Event);
// No thread may be waiting on the event.
OSStatus MPDeleteEvent(MPEventID Event);
// Adds Flags to the group and wakes the waiters.
OSStatus MPSetEvent(MPEventID Event, MPEventFlags Flags);
// Waits until a flag is set; hands the flags over in *Flags (when given) and
// clears them. kMPTimeoutErr when Timeout passed first.
OSStatus MPWaitForEvent(MPEventID Event, MPEventFlags* Flags, Duration Timeout);

// ---- semaphores: a count between 0 and a maximum ----
OSStatus MPCreateSemaphore(MPSemaphoreCount Maximum, MPSemaphoreCount Initial,
                           MPSemaphoreID* Semaphore);
// No thread may be waiting on the semaphore.
OSStatus MPDeleteSemaphore(MPSemaphoreID Semaphore);
// Adds one to the count; kMPInsufficientResourcesErr when it is at the maximum.
OSStatus MPSignalSemaphore(MPSemaphoreID Semaphore);
// Takes one from the count, waiting while it is 0; kMPTimeoutErr when Timeout passed first.
OSStatus MPWaitOnSemaphore(MPSemaphoreID Semaphore, Duration Timeout);

// ---- manual-reset event: set until reset, however many waiters see it ----
struct OpaqueManualEvent;
using ManualEventID = OpaqueManualEvent*;

// A new event, not set; nullptr when the system refused.
ManualEventID ManualEventCreate();
// No thread may be waiting on the event.
void ManualEventDelete(ManualEventID Event);
// Sets the event and wakes every waiter.
void ManualEventSet(ManualEventID Event);
// Clears the event. Threads that were waiting when it was set still return true.
void ManualEventReset(ManualEventID Event);
bool ManualEventIsSet(ManualEventID Event);
// True when the event is set within Timeout (a Multiprocessing Services duration).
bool ManualEventWait(ManualEventID Event, Duration Timeout);

}  // namespace platform
