/*
 * Provides the arithmetic and formatting behind the basic value types: number text, tokens, GUIDs,
 * rectangles, typed buffer access, array growth and index ranges. Coordinate sums are widened to
 * 64 bits and brought back through Sat32, while the buffer accessors pass InBuf before the
 * unchecked LoadLE and StoreLE. Most functions depend on their arguments alone. The exceptions are
 * CreateGUID, with a fallback generator per thread, and OccupyLowAddressSpace, whose block list
 * lives until jdTypes_Final releases it.
 */
#include "core/jdTypes.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <random>

#include "core/SysObj.h"
#include "platform/Clock.h"

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// Callers must widen an operand before the arithmetic, or the sum has already wrapped when it gets
// here. 2147483600 + 100 comes out as 2147483647.
int32_t Sat32(int64_t V) {
  if (V < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (V > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return int32_t(V);
}

// Each char becomes one code unit, which is right only for ASCII, such as the output of
// std::to_chars.
UnicodeString Widen(const char* P, size_t N) { return UnicodeString(P, P + N); }

// Byte-buffer bounds: [Index, Index + N) must lie within Len.
bool InBuf(size_t Len, int64_t Index, int64_t N, int32_t Line) {
  // N is compared with the room left rather than adding it to Index, so a huge Index cannot
  // overflow. With Len 10 and Index 7, four bytes fail because only three remain.
  if (Index >= 0 && Index <= int64_t(Len) && N <= int64_t(Len) - Index) return true;
  SYS_ASSERT(false, "buffer index out of range", "jdTypes", Line);
  return false;
}

template <class T>
T LoadLE(std::span<const uint8_t> Buf, int64_t Index) {
  T V;
  // Copying the bytes allows any Index, aligned or not.
  std::memcpy(&V, Buf.data() + Index, sizeof V);  // x86-64 and the formats are little-endian
  return V;
}

template <class T>
void StoreLE(std::span<uint8_t> Buf, int64_t Index, T V) {
  std::memcpy(Buf.data() + Index, &V, sizeof V);
}

}  // namespace

// ---- number text ----

UnicodeString IntToStr(int32_t Value) { return Int64ToStr(Value); }

UnicodeString Int64ToStr(int64_t Value) {
  // The longest value, -9223372036854775808, takes 20 characters. std::to_chars writes no
  // terminator, so the length comes from R.ptr.
  char Buf[24];
  auto R = std::to_chars(Buf, Buf + sizeof Buf, Value);
  return Widen(Buf, size_t(R.ptr - Buf));
}

UnicodeString IntToHex(uint64_t Value, int32_t Digits) {
  char Buf[16];
  int N = 0;
  // The body runs before the test so that zero still yields one digit. Digits arrive lowest first
  // and are read back in reverse: 0x1A3 with Digits 6 is stored as "3A1", gets three zeros in
  // front and ends as "0001A3".
  do {
    Buf[N++] = HexDigits[Value & 15];
    Value >>= 4;
  } while (Value != 0);
  UnicodeString S;
  if (Digits > N) S.assign(size_t(Digits - N), u'0');
  while (N > 0) S.push_back(char16_t(Buf[--N]));
  return S;
}

UnicodeString IntToStrPadded(int32_t Value, int32_t Width, char16_t PadChar) {
  UnicodeString S = IntToStr(Value);
  if (Width > int32_t(S.size())) S.insert(0, size_t(Width) - S.size(), PadChar);
  return S;
}

UnicodeString FloatToStrTrimmed(double Value, int32_t Decimals) {
  // More digits than a double can show after the point only add zeros,
  // which the trimming below removes again.
  constexpr int32_t MaxDecimals = 1100;
  // Large enough for the widest fixed output: a sign, 309 integer digits, the point and
  // MaxDecimals digits.
  std::string Buf(2048, '\0');
  std::to_chars_result R;
  // Without a precision, std::to_chars gives the shortest digits that read back as the same
  // double.
  if (Decimals < 0)
    R = std::to_chars(Buf.data(), Buf.data() + Buf.size(), Value, std::chars_format::scientific);
  else
    R = std::to_chars(Buf.data(), Buf.data() + Buf.size(), Value, std::chars_format::fixed,
                      Decimals > MaxDecimals ? MaxDecimals : Decimals);
  Buf.resize(size_t(R.ptr - Buf.data()));
  // With Decimals 0 there is no point, and trimming would turn "100" into "1".
  if (Decimals > 0) {
    size_t Last = Buf.find_last_not_of('0');
    if (Last != std::string::npos && Last + 1 < Buf.size()) {
      // "3.000" loses its point as well and becomes "3", while "2.500" goes the other way and
      // becomes "2.5".
      if (Buf[Last] == '.') {
        Buf.resize(Last);
      } else {
        // Zeros are cut only when the nearest mark before them is a decimal point, which protects
        // those of an exponent or a whole number.
        size_t Mark = Buf.find_last_of(".Ee", Last);
        if (Mark != std::string::npos && Buf[Mark] == '.') Buf.resize(Last + 1);
      }
    }
  }
  return Widen(Buf.data(), Buf.size());
}

// ---- strings and tokens ----

UnicodeString CharsToStr(std::span<const char16_t> Buffer, int32_t Index, int32_t Count) {
  if (Index < 0 || Count <= 0 || size_t(Index) >= Buffer.size()) return {};
  // Working from the remaining length avoids the sum Index + Count, which could overflow.
  size_t N = Buffer.size() - size_t(Index);
  if (size_t(Count) < N) N = size_t(Count);
  return UnicodeString(Buffer.data() + Index, N);
}

// Start a scan with Pos = 0. Each call leaves Pos on the delimiter that ended the token, or past
// the end, and the next call steps over that one delimiter. "a,,b" gives "a", "" and "b" with Pos
// 2, 3 and 5, then false. Starting at 1 instead would skip a leading delimiter and lose the empty
// token before it. A trailing delimiter yields a last empty token.
bool NextToken(const UnicodeString& S, int32_t& Pos, UnicodeString& Token, char16_t Delimiter) {
  const int64_t Len = int64_t(S.size());
  if (Len == 0 || Pos > Len) return false;
  if (Pos < 1)
    Pos = 1;
  else if (S[size_t(Pos - 1)] == Delimiter)
    ++Pos;
  int64_t I = Pos;
  while (I <= Len && S[size_t(I - 1)] != Delimiter) ++I;
  Token = S.substr(size_t(Pos - 1), size_t(I - Pos));
  Pos = int32_t(I);
  return true;
}

// ---- GUIDs ----

bool IsEqualGUID(const TGUID& A, const TGUID& B) { return std::memcmp(&A, &B, sizeof(TGUID)) == 0; }

bool SameBytes(const void* A, const void* B, size_t Length) {
  // With Length 0 the pointers are not touched, so they may be null; std::memcmp does not allow
  // that even for no bytes.
  return Length == 0 || std::memcmp(A, B, Length) == 0;
}

TGUID CreateGUID() {
  TGUID G;
  // A nonzero result selects the fallback, which fills the whole GUID from a pseudo-random
  // generator.
  if (CreateSystemGUID(G) != 0) {
    // Seeded once per thread, at its first fallback. The stack address helps to separate threads
    // that get here in the same microsecond.
    thread_local std::mt19937 Gen(uint32_t(platform::MicroSeconds()) ^
                                  uint32_t(reinterpret_cast<uintptr_t>(&G)));
    std::uniform_int_distribution<int> Byte(0, 255);
    auto* P = reinterpret_cast<uint8_t*>(&G);
    for (size_t i = 0; i < sizeof G; ++i) P[i] = uint8_t(Byte(Gen));
  }
  return G;
}

namespace {
// Digits hex digits of Value, most significant first, at the 1-based Pos;
// digits that would fall outside S are not written.
void PutHex(UnicodeString& S, int32_t Pos, uint32_t Value, int32_t Digits) {
  // Runs from the rightmost digit to the left, taking the low four bits each time: 0x2F at Pos 3
  // puts F at 4, then 2 at 3. Higher bits that do not fit in Digits are dropped.
  for (int32_t i = Digits - 1; i >= 0; --i, Value >>= 4) {
    int64_t At = int64_t(Pos) + i;
    if (At >= 1 && At <= int64_t(S.size())) S[size_t(At - 1)] = char16_t(HexDigits[Value & 15]);
  }
}
}  // namespace

void PutHexByte(UnicodeString& S, int32_t Pos, uint8_t Value) { PutHex(S, Pos, Value, 2); }
void PutHexWord(UnicodeString& S, int32_t Pos, uint16_t Value) { PutHex(S, Pos, Value, 4); }
void PutHexLongWord(UnicodeString& S, int32_t Pos, uint32_t Value) { PutHex(S, Pos, Value, 8); }

// Overwrites 36 characters in place and never lengthens S. The dashes stand at offsets 8, 13, 18
// and 23, and D4 is split into two bytes before the last dash and six after it.
void PutGUIDText(UnicodeString& S, int32_t Pos, const TGUID& G) {
  auto Put = [&](int32_t Offset, char16_t C) {
    int64_t At = int64_t(Pos) + Offset;
    if (At >= 1 && At <= int64_t(S.size())) S[size_t(At - 1)] = C;
  };
  PutHexLongWord(S, Pos, G.D1);
  Put(8, u'-');
  PutHexWord(S, Pos + 9, G.D2);
  Put(13, u'-');
  PutHexWord(S, Pos + 14, G.D3);
  Put(18, u'-');
  PutHexByte(S, Pos + 19, G.D4[0]);
  PutHexByte(S, Pos + 21, G.D4[1]);
  Put(23, u'-');
  for (int i = 2; i < 8; ++i) PutHexByte(S, Pos + 24 + (i - 2) * 2, G.D4[i]);
}

UnicodeString GUIDToString(const TGUID& G) {
  // The string needs its full length first, 36 characters plus two braces, because PutGUIDText
  // drops whatever falls outside.
  UnicodeString S(38, u' ');
  S[0] = u'{';
  S[37] = u'}';
  PutGUIDText(S, 2, G);
  return S;
}

// ---- integers ----

int32_t MulDiv(int32_t A, int32_t B, int32_t C) {
  if (C == 0) {
    SYS_ASSERT(false, "MulDiv by zero", "jdTypes", 1);
    return 0;
  }
  // The 64-bit product keeps intermediate values exact: 100000 * 30000 / 1000 passes through
  // 3000000000 and gives 3000000.
  return int32_t(int64_t(A) * int64_t(B) / int64_t(C));  // wraps as a 32-bit value
}

int32_t CeilInt(float X) {
  // NaN fails both range tests below and would reach the integer conversion, which is undefined
  // for it.
  if (X != X) return 0;
  // As a float this constant is 2147483648, so every value that passes both tests fits the
  // conversion.
  if (X >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (X <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  int32_t I = int32_t(X);  // toward zero
  // 2.25 gives 3 and -1.5 gives -1. The increment cannot overflow, as floats of that size have no
  // fraction.
  return (X - float(I) > 0.0f) ? I + 1 : I;
}

// ---- rectangles ----

TRect Bounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  return {Left, Top, Sat32(int64_t(Left) + Width), Sat32(int64_t(Top) + Height)};
}

TRect Bounds(TPoint TopLeft, TSize ASize) { return Bounds(TopLeft.X, TopLeft.Y, ASize.CX, ASize.CY); }

// EmptyRect counts as inside every rectangle, since its edges are the reversed extremes.
bool RectContains(const TRect& Outer, const TRect& Inner) {
  return Inner.Left >= Outer.Left && Inner.Top >= Outer.Top && Inner.Right <= Outer.Right &&
         Inner.Bottom <= Outer.Bottom;
}

bool IntersectRects(TRect& R, const TRect& A, const TRect& B) {
  // The four edges are computed before R is assigned, so R may be the same object as A or B.
  R = {IntMax(A.Left, B.Left), IntMax(A.Top, B.Top), IntMin(A.Right, B.Right),
       IntMin(A.Bottom, B.Bottom)};
  // Right and Bottom are exclusive, so rectangles that only share an edge do not intersect.
  if (R.Left < R.Right && R.Top < R.Bottom) return true;
  R = EmptyRect;
  return false;
}

bool RectsIntersect(const TRect& A, const TRect& B) {
  TRect R;
  return IntersectRects(R, A, B);
}

bool UnionRects(TRect& R, const TRect& A, const TRect& B) {
  // Empty inputs are left out rather than merged: joining {10,10,20,20} with ZeroRect keeps the
  // first instead of stretching it to the origin.
  bool AE = RectEmpty(A), BE = RectEmpty(B);
  if (!AE && !BE)
    R = {IntMin(A.Left, B.Left), IntMin(A.Top, B.Top), IntMax(A.Right, B.Right),
         IntMax(A.Bottom, B.Bottom)};
  else if (!AE)
    R = A;
  else if (!BE)
    R = B;
  else {
    R = EmptyRect;
    return false;
  }
  return true;
}

bool SameRect(const TRect& A, const TRect& B) {
  // Two empty rectangles count as the same whatever their coordinates.
  return (A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom) ||
         (RectEmpty(A) && RectEmpty(B));
}

void MoveRect(TRect& R, int32_t DX, int32_t DY) {
  // Each edge saturates by itself, so a rectangle pushed against the limit becomes narrower.
  R = {Sat32(int64_t(R.Left) + DX), Sat32(int64_t(R.Top) + DY), Sat32(int64_t(R.Right) + DX),
       Sat32(int64_t(R.Bottom) + DY)};
}

void InflateRect(TRect& R, int32_t DX, int32_t DY) {
  // Negative amounts shrink. Taking 6 from each side of {0,0,10,10} gives {6,6,4,4}, which
  // RectEmpty reports as empty.
  R = {Sat32(int64_t(R.Left) - DX), Sat32(int64_t(R.Top) - DY), Sat32(int64_t(R.Right) + DX),
       Sat32(int64_t(R.Bottom) + DY)};
}

TRect InflatedRect(const TRect& R, int32_t DX, int32_t DY) {
  TRect N = R;
  InflateRect(N, DX, DY);
  return N;
}

TPoint CenterPoint(const TRect& R) {
  // The midpoint lies between the two edges, so it always fits.
  return {int32_t(R.Left + (int64_t(R.Right) - R.Left) / 2),
          int32_t(R.Top + (int64_t(R.Bottom) - R.Top) / 2)};
}

// The result is negative when the edges are reversed; EmptyRect saturates to the smallest 32-bit
// value.
int32_t RectWidth(const TRect& R) { return Sat32(int64_t(R.Right) - R.Left); }
int32_t RectHeight(const TRect& R) { return Sat32(int64_t(R.Bottom) - R.Top); }

void MovePoint(TPoint& P, int32_t DX, int32_t DY) {
  P = {Sat32(int64_t(P.X) + DX), Sat32(int64_t(P.Y) + DY)};
}

void MovePoint(TPoint& P, TPoint D) { MovePoint(P, D.X, D.Y); }

// ---- byte buffers ----

uint32_t GetBufLongWord(std::span<const uint8_t> Buf, int64_t Index) {
  return InBuf(Buf.size(), Index, 4, 2) ? LoadLE<uint32_t>(Buf, Index) : 0;
}

void SetBufLongInt(std::span<uint8_t> Buf, int64_t Index, int32_t Value) {
  if (InBuf(Buf.size(), Index, 4, 3)) StoreLE(Buf, Index, Value);
}

uint32_t GetBufLongWordBE(std::span<const uint8_t> Buf, int64_t Index) {
  // The swap undoes the little-endian load: the bytes 00 00 01 02 load as 0x02010000 and return as
  // 0x102.
  return InBuf(Buf.size(), Index, 4, 4) ? __builtin_bswap32(LoadLE<uint32_t>(Buf, Index)) : 0;
}

int64_t GetBufInt64(std::span<const uint8_t> Buf, int64_t Index) {
  return InBuf(Buf.size(), Index, 8, 5) ? LoadLE<int64_t>(Buf, Index) : 0;
}

void SetBufInt64(std::span<uint8_t> Buf, int64_t Index, int64_t Value) {
  if (InBuf(Buf.size(), Index, 8, 6)) StoreLE(Buf, Index, Value);
}

int64_t GetBufInt64BE(std::span<const uint8_t> Buf, int64_t Index) {
  if (!InBuf(Buf.size(), Index, 8, 7)) return 0;
  // Each half is widened to 64 bits before the shift; the first four bytes are the high half.
  uint64_t Hi = __builtin_bswap32(LoadLE<uint32_t>(Buf, Index));
  uint64_t Lo = __builtin_bswap32(LoadLE<uint32_t>(Buf, Index + 4));
  return int64_t((Hi << 32) | Lo);
}

float GetBufSingle(std::span<const uint8_t> Buf, int64_t Index) {
  return InBuf(Buf.size(), Index, 4, 8) ? LoadLE<float>(Buf, Index) : 0.0f;
}

void SetBufSingle(std::span<uint8_t> Buf, int64_t Index, float Value) {
  if (InBuf(Buf.size(), Index, 4, 9)) StoreLE(Buf, Index, Value);
}

double GetBufDouble(std::span<const uint8_t> Buf, int64_t Index) {
  return InBuf(Buf.size(), Index, 8, 10) ? LoadLE<double>(Buf, Index) : 0.0;
}

void SetBufDouble(std::span<uint8_t> Buf, int64_t Index, double Value) {
  if (InBuf(Buf.size(), Index, 8, 11)) StoreLE(Buf, Index, Value);
}

// ---- capacity ----

bool GrowCapacity(int32_t Needed, int32_t& Capacity, int32_t ItemSize) {
  // The comparison is strict, so Needed can serve as the index of the next item. Only the count
  // changes here; on true the caller has to resize its storage.
  if (Needed < Capacity) return false;
  if (Capacity < 1) Capacity = ItemSize <= 8 ? 8 : (ItemSize <= 16 ? 4 : 2);
  // The doubling comes before the test, so a first growth also doubles: Needed 0 with Capacity 0
  // and ItemSize 8 gives 16.
  do {
    // Stops before the doubling would overflow. The break is required, because a Needed equal to
    // the maximum never satisfies the loop's exit test.
    if (Capacity > std::numeric_limits<int32_t>::max() / 2) {
      Capacity = std::numeric_limits<int32_t>::max();  // no larger count exists
      break;
    }
    Capacity *= 2;
  } while (!(Needed < Capacity));
  return true;
}

bool GrowCapacity(int64_t Needed, int64_t& Capacity) {
  if (Needed < Capacity) return false;
  if (Capacity < 1) Capacity = 8;
  do {
    // The same stop as in the 32-bit overload, at the 64-bit maximum.
    if (Capacity > std::numeric_limits<int64_t>::max() / 2) {
      Capacity = std::numeric_limits<int64_t>::max();
      break;
    }
    Capacity *= 2;
  } while (!(Needed < Capacity));
  return true;
}

// ---- TRange ----

void TRange::Init(int32_t AStart, int32_t ACount) {
  Start = AStart;
  Count = ACount;
}

void TRange::InitBounds(int32_t First, int32_t Last) {
  Start = First;
  // Last is inclusive: 3 to 7 gives Count 5, and Last = First - 1 gives an empty range.
  Count = Sat32(int64_t(Last) - First + 1);
}

void TRange::Clear() { Start = Count = 0; }

int32_t TRange::Last() const { return Sat32(int64_t(Start) + Count - 1); }

bool TRange::IsEmpty() const { return int64_t(Start) + Count - 1 < Start; }

bool TRange::Equals(const TRange& Other) const {
  // All empty ranges are equal, wherever they start.
  if (Count < 1) return Other.Count < 1;
  return Start == Other.Start && Count == Other.Count;
}

bool TRange::Assign(const TRange& Other) {
  // Compared before the copy. Replacing one empty range with another reports no change, although
  // Start may be different afterwards.
  bool Changed = !Equals(Other);
  *this = Other;
  return Changed;
}

bool TRange::Contains(int32_t Index) const {
  return Start <= Index && int64_t(Index) < int64_t(Start) + Count;
}

void TRange::Intersect(const TRange& Other) {
  int64_t NewStart = IntMax(Start, Other.Start);
  int64_t L1 = int64_t(Start) + Count - 1, L2 = int64_t(Other.Start) + Other.Count - 1;
  Start = int32_t(NewStart);
  // Ranges that do not meet leave Count at zero or below, which reads as empty: 0..2 with 10..11
  // gives 2 - 10 + 1 = -7. Overlapping 2..6 and 5..14 give Start 5 and Count 2.
  Count = Sat32((L1 < L2 ? L1 : L2) - NewStart + 1);
}

void TRange::Include(int32_t Index) {
  if (Count > 0) {
    int64_t L = int64_t(Start) + Count - 1;
    int64_t First = Index < Start ? Index : Start;
    // The range grows to reach Index and takes in the gap: Start 5, Count 2 with Index 9 becomes
    // Start 5, Count 5.
    int64_t NewLast = Index > L ? Index : L;
    Start = int32_t(First);
    Count = Sat32(NewLast - First + 1);
  } else {
    // An empty range has no position worth keeping, so its old Start is ignored.
    Start = Index;
    Count = 1;
  }
}

UnicodeString TRange::ToString() const {
  if (IsEmpty()) return u"Empty";
  return IntToStr(Start) + u":" + IntToStr(int32_t(int64_t(Start) + Count - 1));
}

// ---- low address space ----

namespace {
constexpr int32_t LowBlockSlots = 32768;
std::vector<uint8_t*>* LowBlocks = nullptr;
}  // namespace

int32_t OccupyLowAddressSpace(int32_t BlockSize) {
  if (!LowBlocks) LowBlocks = new std::vector<uint8_t*>();
  // With the room reserved first, push_back does not reallocate, so a fresh block is recorded
  // without another allocation that might throw.
  LowBlocks->reserve(LowBlockSlots);
  int32_t Size = BlockSize;
  // The limit applies to the whole list, so repeated calls share the slots. A BlockSize of zero or
  // less adds nothing.
  while (int32_t(LowBlocks->size()) < LowBlockSlots && Size > 0) {
    uint8_t* Block;
    try {
      Block = new uint8_t[size_t(Size)]();
    } catch (const std::bad_alloc&) {
      break;
    }
    LowBlocks->push_back(Block);
    // A block above 4 GiB is still kept, but the next request is halved so that it may fit a
    // smaller gap lower down. The search ends once the size falls below 4.
    if (reinterpret_cast<uintptr_t>(Block) > (uintptr_t(1) << 32)) {
      Size /= 2;
      if (Size < 4) break;
    }
  }
  return int32_t(LowBlocks->size());
}

// ---- module ----

void jdTypes_Init() {}

void jdTypes_Final() {
  if (!LowBlocks) return;
  for (uint8_t* B : *LowBlocks) delete[] B;
  delete LowBlocks;
  // Cleared so that a second call does nothing and a later OccupyLowAddressSpace starts with a new
  // list.
  LowBlocks = nullptr;
}
