/*
 * Checks the animation helpers on their own: text turned into one time per frame, parameter sets
 * compared by value, and the rectangle of one cell in a grid of frames.
 */
#include "imaging/ImageAnimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ImageAnimation, ParseFrameTimes) {
  // The last entry repeats for frames without one, surplus entries are dropped, and an empty or
  // non-numeric entry counts as 0. Wholly empty text gives 100 per frame.
  struct Case {
    int32_t FrameCount;
    const char* Text;
    std::vector<int32_t> Want;
  } Cases[] = {
      {5, "40,80", {40, 80, 80, 80, 80}},
      {3, "10,,x,20,30", {10, 0, 0}},
      {4, "", {100, 100, 100, 100}},
      {0, "1,2", {}},
      {-3, "1,2", {}},  // a negative count makes no frames
      {2, ",", {0, 0}},
      {3, "7", {7, 7, 7}},
      {3, "5,x", {5, 0, 0}},
  };
  for (const Case& C : Cases) {
    TImageAnimationParams P;
    P.FrameCount = C.FrameCount;
    // Old times, longer than any expected list, must be replaced even when no frames result.
    P.FrameTimes = {9, 9, 9, 9, 9, 9, 9};
    ParseFrameTimes(TByteString::FromString(C.Text), P);
    EXPECT_EQ(P.FrameTimes, C.Want) << C.FrameCount << " \"" << C.Text << '"';
  }
}

TEST(ImageAnimation, SameParams) {
  TImageAnimationParams A;
  A.Enabled = true;
  A.Columns = 4;
  A.FrameCount = 2;
  A.FrameTimes = {1, 2};
  A.Speed = 1.5;
  TImageAnimationParams B = A;
  EXPECT_TRUE(SameImageAnimationParams(A, B));
  B.FrameTimes = {1, 2, 2};  // only the length differs
  EXPECT_FALSE(SameImageAnimationParams(A, B));
  B = A;
  B.LoopCount = 1;
  EXPECT_FALSE(SameImageAnimationParams(A, B));
  A.Speed = B.Speed = std::numeric_limits<double>::quiet_NaN();
  B.LoopCount = 0;
  EXPECT_FALSE(SameImageAnimationParams(A, B));
  // NaN differs from itself, so even one object compared with itself is unequal.
  EXPECT_FALSE(SameImageAnimationParams(A, A));
  EXPECT_TRUE(SameIntArrays({}, {}));
  EXPECT_FALSE(SameIntArrays({1}, {2}));
}

TEST(ImageAnimation, FrameCells) {
  // Cells are 100 / 4 = 25 wide and 50 / 2 = 25 high, so column 3, row 1 starts at (75, 25).
  const TFloatRect R = FrameCellRect(100, 50, 4, 2, 3, 1);
  EXPECT_EQ(R.Left, 75.0f);
  EXPECT_EQ(R.Top, 25.0f);
  EXPECT_EQ(R.Right, 100.0f);
  EXPECT_EQ(R.Bottom, 50.0f);
  const TFloatRect T = FrameCellRect(10, 10, 3, 1, 1, 0);
  EXPECT_EQ(T.Left, float(10.0 / 3.0));
  EXPECT_EQ(T.Right, float(20.0 / 3.0));
  // Column + 1 does not overflow.
  const TFloatRect M = FrameCellRect(1, 1, 1, 1, std::numeric_limits<int32_t>::max(), 0);
  EXPECT_EQ(M.Right, float(2147483648.0));
}

}  // namespace
