// The edit box: its layout, the fades, the part images, the mouse and the
// repeat helper.

#include "Src/Composite/Controls/kxFrameEdit.h"

#include <gtest/gtest.h>

#include "tests/controls/EditTestKit.h"

using namespace kxtest;

// ---- fades ----

TEST(AniStateTest, FadesInOverTheDurationAndStops) {
  TEditClockGuard Clock;
  TAniState S;
  EXPECT_TRUE(AniStart(S, true, 50));
  EXPECT_TRUE(S.Active);
  EXPECT_FLOAT_EQ(AniValue(S), 0.0f);
  Clock.Pass(25);
  EXPECT_FLOAT_EQ(AniValue(S), 0.5f);
  Clock.Pass(25);
  EXPECT_FLOAT_EQ(AniValue(S), 1.0f);
  EXPECT_FALSE(S.Active);
  // The same direction again changes nothing.
  EXPECT_FALSE(AniStart(S, true, 50));
  EXPECT_FALSE(S.Active);
}

TEST(AniStateTest, AReversalContinuesFromTheCurrentValue) {
  TEditClockGuard Clock;
  TAniState S;
  AniStart(S, true, 50);
  Clock.Pass(40);  // 0.8 of the way in
  EXPECT_TRUE(AniStart(S, false, 30));
  EXPECT_NEAR(AniValue(S), 0.8f, 1e-6);
  // Out from 0.8 takes the remaining 0.8 x 30 = 24 ms.
  Clock.Pass(12);
  EXPECT_NEAR(AniValue(S), 0.4f, 1e-6);
  Clock.Pass(12);
  EXPECT_FLOAT_EQ(AniValue(S), 0.0f);
  EXPECT_FALSE(S.Active);
}

TEST(AniStateTest, ZeroDurationOrNothingLeftStopsAtOnce) {
  TEditClockGuard Clock;
  TAniState S;
  EXPECT_TRUE(AniStart(S, true, 0));
  EXPECT_FALSE(S.Active);
  EXPECT_FLOAT_EQ(AniValue(S), 1.0f);
  // Turning back with 0.4 ms left of a 1 ms fade: under one ms, stopped.
  TAniState T;
  AniStart(T, true, 100);
  Clock.Pass(1);
  EXPECT_TRUE(AniStart(T, false, 30));  // 0.01 x 30 = 0.3 ms remain
  EXPECT_FALSE(T.Active);
  EXPECT_FLOAT_EQ(AniValue(T), 0.0f);
}

// After days of uptime the milliseconds since boot no longer fit a float's
// mantissa, and across the wrap of the 32-bit tick a start taken as a float
// lay far from now: the fades jumped or never ended.
TEST(AniStateTest, FadesEndNormallyAcrossTheTickWrap) {
  for (uint64_t StartMs : {uint64_t(0xFFFFFFFFu) - 20, uint64_t(0x1FFFFFFF0u), uint64_t(86400000) * 40 + 7}) {
    SCOPED_TRACE(StartMs);
    TEditClockGuard Clock(StartMs);
    TAniState S;
    AniStart(S, true, 50);
    Clock.Pass(10);
    EXPECT_NEAR(AniValue(S), 0.2f, 1e-6);
    Clock.Pass(30);
    EXPECT_NEAR(AniValue(S), 0.8f, 1e-6);
    EXPECT_TRUE(S.Active);
    Clock.Pass(10);
    EXPECT_FLOAT_EQ(AniValue(S), 1.0f);
    EXPECT_FALSE(S.Active);
    AniStart(S, false, 30);
    Clock.Pass(15);
    EXPECT_NEAR(AniValue(S), 0.5f, 1e-6);
    Clock.Pass(15);
    EXPECT_FLOAT_EQ(AniValue(S), 0.0f);
    EXPECT_FALSE(S.Active);
  }
}
