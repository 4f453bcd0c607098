/*
 * Converts rectangles and points between 32-bit integer, floating-point and 16-bit forms, and
 * takes colours and four-character codes apart. The functions share no state and can be called in
 * any order. Integer sums that may leave the 32-bit range are formed in 64 bits first and then
 * narrowed by one of two helpers: Sat32 stops at the limit, Cut16 wraps.
 */
#include "core/macGeometry.h"

#include <limits>

#include "core/Rounding.h"

namespace {

int32_t Sat32(int64_t V) {
  if (V < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (V > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return int32_t(V);
}

// 40000 comes out as 40000 - 65536 = -25536.
int16_t Cut16(int64_t V) { return int16_t(uint16_t(uint64_t(V) & 0xFFFF)); }

}  // namespace

void CGRectToRect(const CGRect& R, TRect& Out) {
  Out.Left = RoundHalfEven(R.origin.x);
  Out.Top = RoundHalfEven(R.origin.y);
  // The edge is rounded from the sum, not from a rounded width: x 0.5 and width 1 give Left 0 and
  // Right 2.
  Out.Right = RoundHalfEven(R.origin.x + R.size.width);
  Out.Bottom = RoundHalfEven(R.origin.y + R.size.height);
}

CGRect RectToCGRect(const TRect& R) {
  return platform::CGRectMake(R.Left, R.Top, double(int64_t(R.Right) - R.Left),
                              double(int64_t(R.Bottom) - R.Top));
}

void RectToCGRect(CGRect& Out, const TRect& R) { Out = RectToCGRect(R); }

void CGRectFromSingles(CGRect& Out, float X, float Y, float Width, float Height) {
  Out = platform::CGRectMake(X, Y, Width, Height);
}

TPoint OffsetCGPointToPoint(CGPoint P, float DX, float DY) {
  return {RoundHalfEven(P.x + double(DX)), RoundHalfEven(P.y + double(DY))};
}

// The high half is X and the low half Y, so 0x0001FFFF gives (1, -1).
TPoint QDPointToPoint(uint32_t P) { return {int16_t(uint16_t(P >> 16)), int16_t(uint16_t(P))}; }

TPoint QDPointToPoint(QDPoint P) { return {P.h, P.v}; }

void QDRectToRect(const QDRect& R, TRect& Out) { Out = {R.left, R.top, R.right, R.bottom}; }

TRect QDRectToRect(const QDRect& R) { return {R.left, R.top, R.right, R.bottom}; }

void RectToQDRect(const TRect& R, QDRect& Out) { Out = RectToQDRect(R); }

QDRect RectToQDRect(const TRect& R) { return {Cut16(R.Top), Cut16(R.Left), Cut16(R.Bottom), Cut16(R.Right)}; }

QDRect QDRectFromBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  return {Cut16(Top), Cut16(Left), Cut16(int64_t(Top) + Height), Cut16(int64_t(Left) + Width)};
}

void OffsetRectXY(TRect& R, int32_t DX, int32_t DY) {
  R = {Sat32(int64_t(R.Left) + DX), Sat32(int64_t(R.Top) + DY), Sat32(int64_t(R.Right) + DX),
       Sat32(int64_t(R.Bottom) + DY)};
}

bool RectsEqual(const TRect& A, const TRect& B) {
  return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
}

std::string FourCCToString(uint32_t Code) {
  std::string S(4, '_');
  for (int i = 0; i < 4; ++i) {
    // The shift runs 24, 16, 8, 0, so 0x41420043 gives "AB_C".
    uint8_t B = uint8_t(Code >> (24 - 8 * i));
    if (B >= 32) S[i] = char(B);
  }
  return S;
}

void RGBToWords(uint32_t Color, RGBColor& Out) {
  Out.red = uint16_t((Color >> 16) & 0xFF);
  Out.green = uint16_t((Color >> 8) & 0xFF);
  Out.blue = uint16_t(Color & 0xFF);
}

void RGBToWords(int32_t Color, RGBColor& Out) { RGBToWords(uint32_t(Color), Out); }

// 13 & 7 is 5: bits 0 and 2 are set, bit 3 is dropped.
TLowFlags LowFlagSet(int32_t Value) { return TLowFlags::FromBits(uint8_t(Value & 7)); }
