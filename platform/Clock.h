#pragma once
// The microsecond counter (Core Services' clock): microseconds since an
// arbitrary start, never going back. Tests can replace it.

#include <cstdint>

#include "core/HookSlot.h"

namespace platform {

// Microseconds of CLOCK_MONOTONIC, or the test clock's reading when one is set.
uint64_t MicroSeconds();

// Microseconds of CLOCK_MONOTONIC, never the test clock: for waits that must
// really end (thread joins, worker shutdown).
uint64_t MonotonicMicroSeconds();

// Tests: a clock set here replaces the counter read by MicroSeconds(); nil
// (the default) reads CLOCK_MONOTONIC.
using TTestClock = uint64_t (*)();
extern THookSlot<TTestClock> TestClock;

}  // namespace platform
