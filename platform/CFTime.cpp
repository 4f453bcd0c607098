#include "platform/CFTime.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace platform {

namespace {

std::atomic<TTestAbsoluteClock> TestAbsoluteClock{nullptr};

// Days from 1970-01-01 to Year-Month-Day of the proleptic Gregorian calendar;
// Month is taken modulo 12 with the whole years carried.
int64_t DaysFromCivil(int64_t Year, int64_t Month, int64_t Day) {
  const int64_t M0 = Month - 1;
  const int64_t Carry = M0 >= 0 ? M0 / 12 : -((11 - M0) / 12);  // floor(M0 / 12)
  Year += Carry;
  const int64_t M = M0 - Carry * 12 + 1;
  Year -= M <= 2;
  const int64_t Era = (Year >= 0 ? Year : Year - 399) / 400;
  const int64_t Yoe = Year - Era * 400;
  const int64_t Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5;
  const int64_t Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
  return Era * 146097 + Doe - 719468 + (Day - 1);
}

}  // namespace

CFAbsoluteTime CFAbsoluteTimeGetCurrent() {
  if (TTestAbsoluteClock C = TestAbsoluteClock.load(std::memory_order_acquire)) return C();
  timespec Ts;
  clock_gettime(CLOCK_REALTIME, &Ts);
  return (double(Ts.tv_sec) - kCFAbsoluteTimeIntervalSince1970) + double(Ts.tv_nsec) * 1e-9;
}

void SetTestAbsoluteClock(TTestAbsoluteClock Clock) {
  TestAbsoluteClock.store(Clock, std::memory_order_release);
}

CFTimeZoneRef CFTimeZoneCopyDefault() {
  auto* Z = new CFTimeZone;
  Z->Local = true;
  return Z;
}

CFTimeZoneRef CFTimeZoneCopySystem() { return CFTimeZoneCopyDefault(); }

CFTimeZoneRef CFTimeZoneCreateGMT() { return new CFTimeZone; }

int32_t LocalZoneOffsetAt(int64_t UnixSeconds) {
  // localtime_r reads TZ only once unless told; tzset makes a changed TZ
  // count. tzset rewrites the C library's zone state, so callers on several
  // threads take turns.
  static std::mutex ZoneLock;
  const std::lock_guard<std::mutex> Hold(ZoneLock);
  tzset();
  const time_t T = time_t(UnixSeconds);
  tm Parts;
  if (!localtime_r(&T, &Parts)) return 0;
  return int32_t(Parts.tm_gmtoff);
}

CFTimeInterval CFTimeZoneGetSecondsFromGMT(CFTimeZoneRef Zone, CFAbsoluteTime At) {
  if (!Zone || !Zone->Local || !std::isfinite(At) || std::fabs(At) > 1e15) return 0;
  return LocalZoneOffsetAt(int64_t(std::floor(At + kCFAbsoluteTimeIntervalSince1970)));
}

CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate Date, CFTimeZoneRef Zone) {
  const int64_t Wall = DaysFromCivil(Date.year, Date.month, Date.day) * 86400 +
                       int64_t(Date.hour) * 3600 + int64_t(Date.minute) * 60;
  int64_t Unix = Wall;
  if (Zone && Zone->Local) {
    // The offsets a day before and a day after: a wall time is read with the
    // one that holds at the instant it names; the earlier instant when both do.
    const int32_t Before = LocalZoneOffsetAt(Wall - 86400);
    const int32_t After = LocalZoneOffsetAt(Wall + 86400);
    const int64_t TBefore = Wall - Before, TAfter = Wall - After;
    const bool BeforeHolds = LocalZoneOffsetAt(TBefore) == Before;
    const bool AfterHolds = LocalZoneOffsetAt(TAfter) == After;
    if (BeforeHolds && AfterHolds)
      Unix = TBefore < TAfter ? TBefore : TAfter;
    else if (AfterHolds)
      Unix = TAfter;
    else
      Unix = TBefore;
  }
  return (double(Unix) - kCFAbsoluteTimeIntervalSince1970) + Date.second;
}

}  // namespace platform
