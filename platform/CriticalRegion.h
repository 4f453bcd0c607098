#pragma once
// A recursive mutex in storage that belongs to the caller (a global or a
// field), as Multiprocessing Services' critical regions are. The storage holds
// a pthread mutex; its size is checked where pthread.h is seen.

#include <cstdint>

namespace platform {

struct CriticalRegion {
  alignas(16) unsigned char Opaque[64];
};

// Prepares Region as a recursive mutex. Throws std::system_error when refused.
void CriticalRegionInit(CriticalRegion& Region);
// Frees the mutex; the region must not be held.
void CriticalRegionDestroy(CriticalRegion& Region);
// Locks without limit; the holding thread may enter again.
void CriticalRegionEnter(CriticalRegion& Region);
// Locks within TimeoutMs (CLOCK_MONOTONIC); -1 waits without limit, 0 only tries.
bool CriticalRegionEnterTimed(CriticalRegion& Region, int32_t TimeoutMs);
// Unlocks once. Throws std::system_error when the caller does not hold it.
void CriticalRegionLeave(CriticalRegion& Region);

}  // namespace platform
