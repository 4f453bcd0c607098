/*
 * Checks conversions of rectangles and points between 32-bit integers, CoreGraphics doubles and
 * QuickDraw's 16-bit values, then four-character codes, colours and flag bits. Show prints a
 * rectangle as left, top, right, bottom, so one string comparison covers all four edges. Many
 * inputs sit at the limits: halves, NaN and values too large for the target type.
 */
#include "core/macGeometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
std::string Show(const TRect& R) {
  return std::to_string(R.Left) + "," + std::to_string(R.Top) + "," + std::to_string(R.Right) + "," +
         std::to_string(R.Bottom);
}
}  // namespace

TEST(macGeometry, CoreGraphicsRoundsHalfToEven) {
  // Each edge is rounded by itself, not the size: 2.5 gives 2, while 2.5 + 0.25 gives 3. Values
  // out of range stop at the 32-bit limits, and NaN becomes 0.
  struct Case {
    CGRect In;
    const char* Want;
  } Cases[] = {
      {platform::CGRectMake(0.5, 1.5, 2, 2), "0,2,2,4"},
      {platform::CGRectMake(-0.5, -1.5, 1, 1), "0,-2,0,0"},
      {platform::CGRectMake(2.5, 3.5, 0.25, 0.75), "2,4,3,4"},
      {platform::CGRectMake(1e300, -1e300, 1e300, 0), "2147483647,-2147483648,2147483647,-2147483648"},
      {platform::CGRectMake(std::numeric_limits<double>::quiet_NaN(), 0, 1, 1), "0,0,0,1"},
  };
  for (const Case& C : Cases) {
    TRect R;
    CGRectToRect(C.In, R);
    EXPECT_EQ(Show(R), C.Want);
  }
  CGRect G = RectToCGRect(Rect(-2147483647 - 1, 0, 2147483647, 10));
  EXPECT_EQ(G.origin.x, -2147483648.0);
  EXPECT_EQ(G.size.width, 4294967295.0) << "the difference is taken in 64 bits";
  EXPECT_EQ(G.size.height, 10.0);
  CGRect H;
  RectToCGRect(H, Rect(1, 2, 4, 8));
  EXPECT_EQ(H.size.width, 3.0);
  CGRectFromSingles(H, 0.1f, 1, 2, 3);
  EXPECT_EQ(H.origin.x, double(0.1f));
  // The offset is added before rounding: 0.25 + 0.25 is 0.5 and gives 0, 1.0 + 0.5 is 1.5 and
  // gives 2.
  TPoint P = OffsetCGPointToPoint({0.25, 1.0}, 0.25f, 0.5f);
  EXPECT_EQ(P.X, 0);
  EXPECT_EQ(P.Y, 2);
}

TEST(macGeometry, QuickDraw) {
  TPoint P = QDPointToPoint(0xFFFF0002u);
  EXPECT_EQ(P.X, -1);
  EXPECT_EQ(P.Y, 2);
  P = QDPointToPoint(QDPoint{2, -1});
  EXPECT_EQ(P.X, -1);
  EXPECT_EQ(P.Y, 2);

  // Just the low 16 bits are kept, read as signed: 70000 becomes 4464 and -40000 becomes 25536.
  QDRect Q = RectToQDRect(Rect(1, 2, 70000, -40000));  // top, left, bottom, right
  EXPECT_EQ(Q.top, 2);
  EXPECT_EQ(Q.left, 1);
  EXPECT_EQ(Q.bottom, -40000 + 65536);
  EXPECT_EQ(Q.right, 70000 - 65536);
  EXPECT_EQ(Show(QDRectToRect(QDRect{-1, -2, 3, 4})), "-2,-1,4,3");
  TRect R;
  QDRectToRect(QDRect{10, 20, 30, 40}, R);
  EXPECT_EQ(Show(R), "20,10,40,30");
  RectToQDRect(R, Q);
  EXPECT_EQ(Show(QDRectToRect(Q)), "20,10,40,30");
  Q = QDRectFromBounds(10, 20, 30, 40);
  EXPECT_EQ(Show(QDRectToRect(Q)), "10,20,40,60");
  // 2147483647 + 1 is 0x80000000, whose low 16 bits are 0.
  Q = QDRectFromBounds(2147483647, 0, 1, 0);  // cut, never overflowing
  EXPECT_EQ(Q.right, 0);

  R = Rect(1, 2, 3, 4);
  OffsetRectXY(R, 10, -10);
  EXPECT_EQ(Show(R), "11,-8,13,-6");
  R = Rect(0, 0, 2147483647, 0);
  OffsetRectXY(R, 1, 0);
  EXPECT_EQ(R.Right, 2147483647);
  EXPECT_TRUE(RectsEqual(Rect(1, 2, 3, 4), Rect(1, 2, 3, 4)));
  EXPECT_FALSE(RectsEqual(Rect(0, 0, 0, 0), Rect(5, 5, 5, 5))) << "empty rectangles differ too";
}

TEST(macGeometry, CodesColoursAndFlags) {
  EXPECT_EQ(FourCCToString(0x54455854), "TEXT");
  EXPECT_EQ(FourCCToString(0x540A5854), "T_XT");
  EXPECT_EQ(FourCCToString(0x00001F20), "___ ");
  EXPECT_EQ(FourCCToString(0xFF414243), "\xFF" "ABC");
  RGBColor C;
  // Components keep their 8-bit value, 0x12 and not 0x1212, and the top byte is ignored.
  RGBToWords(0x00123456, C);
  EXPECT_EQ(C.red, 0x12);
  EXPECT_EQ(C.green, 0x34);
  EXPECT_EQ(C.blue, 0x56);
  RGBToWords(0xFFABCDEFu, C);
  EXPECT_EQ(C.red, 0xAB);
  EXPECT_EQ(C.blue, 0xEF);
  // 0x7D is 1111101 in binary; the low three bits, 101, remain.
  EXPECT_EQ(LowFlagSet(0x7D).Bits(), 5);
  EXPECT_TRUE(LowFlagSet(-1).Contains(lf_Bit2));
}
