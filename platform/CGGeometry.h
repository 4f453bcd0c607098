#pragma once
// The geometry records of the Core Graphics and QuickDraw interfaces, as plain
// values: Core Graphics rectangles in Double, QuickDraw rectangles and points
// in signed 16-bit fields, colour words. No system call is involved.

#include <cstdint>

namespace platform {

struct CGPoint {
  double x, y;
};
struct CGSize {
  double width, height;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};
static_assert(sizeof(CGRect) == 32);

inline CGRect CGRectMake(double X, double Y, double Width, double Height) {
  return {{X, Y}, {Width, Height}};
}

// A QuickDraw rectangle: top, left, bottom, right (8 bytes).
struct QDRect {
  int16_t top, left, bottom, right;
};
// A QuickDraw point; in its 32-bit form v is the low half and h the high.
struct QDPoint {
  int16_t v, h;
};
// A QuickDraw colour: three 16-bit words.
struct RGBColor {
  uint16_t red, green, blue;
};
static_assert(sizeof(QDRect) == 8 && sizeof(QDPoint) == 4 && sizeof(RGBColor) == 6);

}  // namespace platform
