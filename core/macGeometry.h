#pragma once
// Conversions between the framework's integer TRect and TPoint and the Core
// Graphics and QuickDraw forms, and four-character codes as text. Roundings
// go half to even; Double sums never reach a conversion out of range (they
// saturate). QuickDraw fields are cut to their low 16 bits on the way in and
// sign-extended on the way out.

#include <cstdint>
#include <string>

#include "core/EnumSet.h"
#include "core/jdTypes.h"
#include "platform/CGGeometry.h"

using platform::CGPoint;
using platform::CGRect;
using platform::CGSize;
using platform::QDPoint;
using platform::QDRect;
using platform::RGBColor;

// (round(x), round(y), round(x + width), round(y + height)), sums in Double.
void CGRectToRect(const CGRect& R, TRect& Out);
// x = Left, y = Top, width = Right - Left, height = Bottom - Top (64-bit differences).
CGRect RectToCGRect(const TRect& R);
void RectToCGRect(CGRect& Out, const TRect& R);
void CGRectFromSingles(CGRect& Out, float X, float Y, float Width, float Height);
// (round(x + DX), round(y + DY)), sums in Double.
TPoint OffsetCGPointToPoint(CGPoint P, float DX, float DY);

// X = h, Y = v, each sign-extended.
TPoint QDPointToPoint(uint32_t P);
TPoint QDPointToPoint(QDPoint P);
void QDRectToRect(const QDRect& R, TRect& Out);
TRect QDRectToRect(const QDRect& R);
void RectToQDRect(const TRect& R, QDRect& Out);
QDRect RectToQDRect(const TRect& R);
// (Top, Left, Top + Height, Left + Width), each cut to 16 bits.
QDRect QDRectFromBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height);
// Moves R by (DX, DY); coordinates saturate at the 32-bit range.
void OffsetRectXY(TRect& R, int32_t DX, int32_t DY);
// All four fields equal (no special rule for empty rectangles).
bool RectsEqual(const TRect& A, const TRect& B);

// The code's four bytes, most significant first, each below 32 as "_".
std::string FourCCToString(uint32_t Code);
// 0x00RRGGBB into three words of 0 .. 255 (not scaled).
void RGBToWords(int32_t Color, RGBColor& Out);
void RGBToWords(uint32_t Color, RGBColor& Out);

// Bits 0, 1 and 2 of a value as a set.
enum TLowFlag : uint8_t { lf_Bit0, lf_Bit1, lf_Bit2 };
using TLowFlags = TSet<TLowFlag, uint8_t>;
TLowFlags LowFlagSet(int32_t Value);
