#pragma once
// Small value types and free functions every module uses: numbers as text,
// tokens, GUIDs, integer helpers, points and rectangles, typed values in byte
// buffers, the growth rule of dynamic arrays and index ranges.
//
// Rectangles keep Right and Bottom exclusive. Sums that could leave the 32-bit
// range are taken in 64 bits and saturate, so no value wraps into a wrong sign.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/KxTypes.h"

class TObject;

struct TPoint {
  int32_t X, Y;
};
struct TSize {
  int32_t CX, CY;
};
struct TSmallPoint {
  int16_t X, Y;
};
struct TRect {
  int32_t Left, Top, Right, Bottom;
};
static_assert(sizeof(TPoint) == 8 && sizeof(TSize) == 8 && sizeof(TSmallPoint) == 4);
static_assert(sizeof(TRect) == 16);

using TDynStringArray = std::vector<UnicodeString>;
using TDynObjectArray = std::vector<TObject*>;

// The date and time record (operations in kxDateTimeUtils).
struct TDateComponents {
  uint16_t Year, Month, DayOfWeek, Day;
};
struct TTimeComponents {
  uint16_t Hour, Minute, Second, Millisecond;
};
struct TDateTime {
  TDateComponents Date;
  TTimeComponents Time;
};
static_assert(sizeof(TDateTime) == 16);

// An index range Start .. Start + Count - 1; empty when Count < 1.
struct TRange {
  int32_t Start = 0;
  int32_t Count = 0;

  void Init(int32_t AStart, int32_t ACount);
  void InitBounds(int32_t First, int32_t Last);
  void Clear();
  int32_t Last() const;
  bool IsEmpty() const;
  bool Equals(const TRange& Other) const;
  // R := Other; true when R was not equal to Other before.
  bool Assign(const TRange& Other);
  bool Contains(int32_t Index) const;
  void Intersect(const TRange& Other);
  void Include(int32_t Index);
  // "Empty", or "Start:Last".
  UnicodeString ToString() const;
};

inline constexpr TRect EmptyRect{2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1};
inline constexpr TRect ZeroRect{0, 0, 0, 0};
inline constexpr TSize ZeroSize{0, 0};
inline constexpr TPoint ZeroPoint{0, 0};

// ---- number text ----
UnicodeString IntToStr(int32_t Value);
UnicodeString Int64ToStr(int64_t Value);
// Upper-case hex, at least Digits digits (and at least one).
UnicodeString IntToHex(uint64_t Value, int32_t Digits);
// IntToStr(Value) with PadChar in front (of a minus sign too) up to Width.
UnicodeString IntToStrPadded(int32_t Value, int32_t Width, char16_t PadChar);
// Fixed-point with Decimals digits, trailing zeros (and a bare point) cut;
// Decimals < 0 gives exponent notation. Locale-free.
UnicodeString FloatToStrTrimmed(double Value, int32_t Decimals);

// ---- strings and tokens ----
// Count code units of Buffer from the 0-based Index (clamped to the buffer).
UnicodeString CharsToStr(std::span<const char16_t> Buffer, int32_t Index, int32_t Count);
// The next token of S at the 1-based Pos; see the module's description.
bool NextToken(const UnicodeString& S, int32_t& Pos, UnicodeString& Token, char16_t Delimiter);

// ---- GUIDs ----
bool IsEqualGUID(const TGUID& A, const TGUID& B);
bool SameBytes(const void* A, const void* B, size_t Length);
TGUID CreateGUID();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
UnicodeString GUIDToString(const TGUID& G);
// Write hex digits into S at the 1-based Pos; digits that would fall outside S are not written.
void PutHexByte(UnicodeString& S, int32_t Pos, uint8_t Value);
void PutHexWord(UnicodeString& S, int32_t Pos, uint16_t Value);
void PutHexLongWord(UnicodeString& S, int32_t Pos, uint32_t Value);
void PutGUIDText(UnicodeString& S, int32_t Pos, const TGUID& G);

// ---- integers ----
inline int32_t IntMin(int32_t A, int32_t B) { return A < B ? A : B; }
inline int32_t IntMax(int32_t A, int32_t B) { return A > B ? A : B; }
inline int32_t IntClamp(int32_t Value, int32_t Min, int32_t Max) {
  return Value < Min ? Min : (Value > Max ? Max : Value);
}
// A * B / C in 64 bits, toward zero. C = 0 asserts and gives 0.
int32_t MulDiv(int32_t A, int32_t B, int32_t C);
inline bool UIntLess(uint32_t A, uint32_t B) { return A < B; }
// Toward zero, plus 1 when a positive fraction remains; NaN gives 0.
int32_t CeilInt(float X);

// ---- points, sizes, rectangles ----
inline TPoint Point(int32_t X, int32_t Y) { return {X, Y}; }
inline TSize Size(int32_t CX, int32_t CY) { return {CX, CY}; }
inline TSmallPoint SmallPoint(int16_t X, int16_t Y) { return {X, Y}; }
inline TRect Rect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  return {Left, Top, Right, Bottom};
}
inline TRect Rect(TPoint TopLeft, TPoint BottomRight) {
  return {TopLeft.X, TopLeft.Y, BottomRight.X, BottomRight.Y};
}
TRect Bounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height);
TRect Bounds(TPoint TopLeft, TSize ASize);
inline TRect SizeRect(TSize S) { return {0, 0, S.CX, S.CY}; }
inline bool PtInRect(const TRect& R, int32_t X, int32_t Y) {
  return R.Left <= X && X < R.Right && R.Top <= Y && Y < R.Bottom;
}
inline bool PtInRect(const TRect& R, TPoint P) { return PtInRect(R, P.X, P.Y); }
bool RectContains(const TRect& Outer, const TRect& Inner);
inline bool RectEmpty(const TRect& R) { return !(R.Left < R.Right && R.Top < R.Bottom); }
bool IntersectRects(TRect& R, const TRect& A, const TRect& B);
bool RectsIntersect(const TRect& A, const TRect& B);
bool UnionRects(TRect& R, const TRect& A, const TRect& B);
bool SameRect(const TRect& A, const TRect& B);
void MoveRect(TRect& R, int32_t DX, int32_t DY);
void InflateRect(TRect& R, int32_t DX, int32_t DY);
TRect InflatedRect(const TRect& R, int32_t DX, int32_t DY);
TPoint CenterPoint(const TRect& R);
int32_t RectWidth(const TRect& R);
int32_t RectHeight(const TRect& R);
inline int32_t RectSizeX(const TRect& R) { return RectWidth(R); }
inline int32_t RectSizeY(const TRect& R) { return RectHeight(R); }
inline TSize RectSize(const TRect& R) { return {RectWidth(R), RectHeight(R)}; }
void MovePoint(TPoint& P, int32_t DX, int32_t DY);
void MovePoint(TPoint& P, TPoint D);
inline bool SamePoint(TPoint A, TPoint B) { return A.X == B.X && A.Y == B.Y; }
inline bool SameSize(TSize A, TSize B) { return A.CX == B.CX && A.CY == B.CY; }
inline bool SameSmallPoint(TSmallPoint A, TSmallPoint B) { return A.X == B.X && A.Y == B.Y; }
inline bool IsZeroPoint(TPoint P) { return P.X == 0 && P.Y == 0; }
inline bool IsZeroSize(TSize S) { return S.CX == 0 && S.CY == 0; }
inline bool IsZeroSmallPoint(TSmallPoint P) { return P.X == 0 && P.Y == 0; }
inline TPoint MinPoint(TPoint A, TPoint B) { return {IntMin(A.X, B.X), IntMin(A.Y, B.Y)}; }
inline TPoint MaxPoint(TPoint A, TPoint B) { return {IntMax(A.X, B.X), IntMax(A.Y, B.Y)}; }

// ---- typed values in byte buffers ----
// An access outside the buffer asserts; a read then gives 0, a write writes nothing.
uint32_t GetBufLongWord(std::span<const uint8_t> Buf, int64_t Index);
void SetBufLongInt(std::span<uint8_t> Buf, int64_t Index, int32_t Value);
uint32_t GetBufLongWordBE(std::span<const uint8_t> Buf, int64_t Index);
int64_t GetBufInt64(std::span<const uint8_t> Buf, int64_t Index);
void SetBufInt64(std::span<uint8_t> Buf, int64_t Index, int64_t Value);
int64_t GetBufInt64BE(std::span<const uint8_t> Buf, int64_t Index);
float GetBufSingle(std::span<const uint8_t> Buf, int64_t Index);
void SetBufSingle(std::span<uint8_t> Buf, int64_t Index, float Value);
double GetBufDouble(std::span<const uint8_t> Buf, int64_t Index);
void SetBufDouble(std::span<uint8_t> Buf, int64_t Index, double Value);

// ---- capacity growth ----
// false when Needed < Capacity; else Capacity starts at 8, 4 or 2 slots by
// ItemSize (<= 8, <= 16, larger) and doubles until Needed < Capacity.
bool GrowCapacity(int32_t Needed, int32_t& Capacity, int32_t ItemSize);
inline bool GrowCapacity(int32_t Needed, int32_t& Capacity) { return GrowCapacity(Needed, Capacity, 8); }
bool GrowCapacity(int64_t Needed, int64_t& Capacity);

// Holds blocks of BlockSize bytes (halving while they land above 4 GiB) until
// the module's final; the number of blocks held.
int32_t OccupyLowAddressSpace(int32_t BlockSize);

void jdTypes_Init();
void jdTypes_Final();
