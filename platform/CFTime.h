#pragma once
// Core Foundation time: absolute time (seconds since 2001-01-01 00:00:00 UTC),
// time zones and Gregorian dates. The local zone is the C library's (TZ, else
// /etc/localtime); its offset is taken at the instant asked about, so dates on
// either side of a daylight-saving change get their own offsets.

#include <cstdint>

#include "platform/CFBase.h"

namespace platform {

using CFAbsoluteTime = double;
using CFTimeInterval = double;

// Seconds from 1970-01-01 to 2001-01-01.
inline constexpr CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;

// The wall clock (CLOCK_REALTIME) as absolute time, or the test clock's reading.
CFAbsoluteTime CFAbsoluteTimeGetCurrent();
// Tests: Clock replaces the wall clock read by CFAbsoluteTimeGetCurrent; nullptr restores it.
using TTestAbsoluteClock = CFAbsoluteTime (*)();
void SetTestAbsoluteClock(TTestAbsoluteClock Clock);

// A time zone: GMT, or the process's local zone.
class CFTimeZone final : public CFType {
 public:
  bool Local = false;
};
using CFTimeZoneRef = const CFTimeZone*;

// The local zone; the caller releases it.
CFTimeZoneRef CFTimeZoneCopyDefault();
CFTimeZoneRef CFTimeZoneCopySystem();
// GMT; the caller releases it.
CFTimeZoneRef CFTimeZoneCreateGMT();
// Seconds east of GMT of Zone at the instant At; nullptr means GMT (0).
CFTimeInterval CFTimeZoneGetSecondsFromGMT(CFTimeZoneRef Zone, CFAbsoluteTime At);

// Seconds east of GMT of the local zone at the instant UnixSeconds (tm_gmtoff
// of localtime_r); 0 when the C library cannot place the instant.
int32_t LocalZoneOffsetAt(int64_t UnixSeconds);

struct CFGregorianDate {
  int32_t year;
  int8_t month;
  int8_t day;
  int8_t hour;
  int8_t minute;
  double second;
};

// The instant at which the wall clocks of Zone (nullptr: GMT) show Date. A
// local time that falls twice (clocks going back) gives the first; one that
// does not exist (clocks going forward) is read with the offset before the change.
CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate Date, CFTimeZoneRef Zone);

}  // namespace platform
