/*
 * Implements the shared byte block, the string around it and the builder that fills one. A block
 * carries an atomic holder count in front of its bytes; new blocks are written while they have one
 * holder, and after that strings share them by raising the count. The string's range methods clamp
 * or convert their range first, then copy, scan or pass it to the UTF-8 routines for comparing and
 * hashing. Number readers start from ParseSign, while number writers go through
 * TByteStringBuilder, whose Finish moves its buffer into the result. Float output is tested
 * against this module's own reader, so a change to ToFloatDef can change the text that InsertFloat
 * writes.
 */
#include "core/kxByteString.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "core/kxByteStringUtils.h"
#include "core/kxUTF8.h"

TByteString EmptyByteString;

namespace {

constexpr int64_t MaxBytes = 2147483647;

// Index + Count with Count clamped at 0, held at 2147483647.
inline int32_t RangeEnd(int32_t Index, int32_t Count) {
  // The sum is formed in 64 bits because a Count of 2147483647, used to mean "to the end", would
  // overflow with any Index above 0.
  const int64_t E = int64_t(Index) + (Count < 0 ? 0 : Count);
  return E > MaxBytes ? int32_t(MaxBytes) : int32_t(E);
}

inline int32_t HexDigit(uint8_t B) {
  if (B >= '0' && B <= '9') return B - '0';
  if (B >= 'A' && B <= 'F') return B - 'A' + 10;
  if (B >= 'a' && B <= 'f') return B - 'a' + 10;
  return -1;
}

// 10^N in extended precision by square-and-multiply.
long double PowerOfTen(uint32_t N) {
  long double Result = 1.0L, Base = 10.0L;
  while (N != 0) {
    // Base runs through 10, 100, 10^4, 10^8 and so on, and Result takes those whose bit is set in
    // N: N = 5 takes 10 and 10^4. A large N ends in infinity, which ToFloatDef allows for.
    if (N & 1) Result *= Base;
    Base *= Base;
    N >>= 1;
  }
  return Result;
}

// Drops trailing zeros (and signs and exponent letters) after the point; the
// point too when nothing is left after it. A text with an exponent stays whole.
void TrimFraction(std::string& T) {
  size_t Lead = 0;
  while (Lead < T.size() && uint8_t(T[Lead]) <= 32) ++Lead;
  T.erase(0, Lead);
  // Without a point there is no fraction to trim, and the zeros of a whole number such as "100"
  // must stay.
  const size_t Dot = T.find('.');
  if (Dot == std::string::npos) return;
  size_t K = T.size();
  while (K - 1 > Dot && std::strchr("0+-Ee", T[K - 1])) --K;
  // "3.000" is cut back to the point and becomes "3"; "12.500" stops at the 5 and becomes "12.5"
  // in the branch below.
  if (K - 1 == Dot) {
    T.resize(Dot);
  } else if (K < T.size() && T.find_first_of("Ee", Dot + 1) >= K) {
    T.resize(K);
  }
}

// The fixed-point text of X (shortest round-trip digits, or rounded to
// Precision fraction digits), trimmed; a value that rounds to zero is written
// without a sign.
std::string FixedText(double X, int32_t Precision, bool Shortest) {
  // Has room for the longest text: a sign, 309 digits before the point, the point and the 1100
  // fraction digits FloatText allows make 1411 characters.
  char Buf[1500];
  const std::to_chars_result R =
      Shortest ? std::to_chars(Buf, Buf + sizeof Buf, X, std::chars_format::fixed)
               : std::to_chars(Buf, Buf + sizeof Buf, X, std::chars_format::fixed, Precision);
  std::string T(Buf, R.ptr);
  // Must come before the trimming or after it alike, but needs the rounded text, not X: -0.001 at
  // two digits is written "-0.00", loses its sign here and ends as "0".
  if (!T.empty() && T[0] == '-' && T.find_first_not_of("-0.") == std::string::npos) T.erase(0, 1);
  TrimFraction(T);
  return T;
}

bool ReadsBack(const std::string& T, double X) {
  // Goes through ToFloatDef on purpose, since the text has to survive this module's reader and not
  // a correctly rounding one.
  return TByteString::FromString(T).ToFloatDef(0, int32_t(T.size()), X + 1.0) == X;
}

// The trimmed fixed-point text of X with at most Digits fraction digits. The
// reader multiplies in extended precision and is not correctly rounded, so the
// shortest digits that read back as X are taken: the shortest round-trip
// digits, else one more digit at a time up to Digits.
std::string FloatText(double X, int32_t Digits) {
  constexpr int32_t MaxDigits = 1100;  // beyond this a double only adds zeros
  if (Digits < 0) Digits = 0;
  if (Digits > MaxDigits) Digits = MaxDigits;
  std::string T = FixedText(X, 0, true);
  const size_t Dot = T.find('.');
  const int32_t Fraction = Dot == std::string::npos ? 0 : int32_t(T.size() - Dot - 1);
  // Rounds X itself and not the shortest text, so the value is rounded once: 2.71828 with Digits 2
  // gives "2.72".
  if (Fraction > Digits) return FixedText(X, Digits, false);
  // Infinities and NaN leave here with the text to_chars gave them; reading them back could not
  // succeed.
  if (!std::isfinite(X) || ReadsBack(T, X)) return T;
  for (int32_t P = Fraction + 1; P <= Digits; ++P) {
    std::string U = FixedText(X, P, false);
    if (ReadsBack(U, X)) return U;
  }
  // No text within Digits read back exactly, so the shortest round-trip digits are the answer.
  return T;
}

}  // namespace

// ---- TByteDynArray ----

TByteDynArray::TByteDynArray(const TByteDynArray& Other) noexcept : FBlock(Other.FBlock) {
  // Relaxed order is enough for taking a share: Other already keeps the block alive during the
  // call.
  if (FBlock) FBlock->Refs.fetch_add(1, std::memory_order_relaxed);
}

TByteDynArray& TByteDynArray::operator=(const TByteDynArray& Other) noexcept {
  // The new share is taken before the old one is dropped. In the other order, assigning an array
  // to itself as sole holder would free the block and then go on using it.
  if (Other.FBlock) Other.FBlock->Refs.fetch_add(1, std::memory_order_relaxed);
  Release();
  FBlock = Other.FBlock;
  return *this;
}

TByteDynArray& TByteDynArray::operator=(TByteDynArray&& Other) noexcept {
  // Without this test a move onto itself would release the block and leave the array null.
  if (this != &Other) {
    Release();
    FBlock = Other.FBlock;
    Other.FBlock = nullptr;
  }
  return *this;
}

void TByteDynArray::Release() {
  TBlock* B = FBlock;
  FBlock = nullptr;
  // fetch_sub returns the count before the step, so 1 means this was the last holder. The
  // acquire-release order makes the other holders' use of the block happen before it is freed.
  if (B && B->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    B->~TBlock();
    std::free(B);
  }
}

TByteDynArray TByteDynArray::Make(int32_t Length) {
  TByteDynArray A;
  // Length 0 has no block at all. The other makers and resizers keep to this, so an empty array is
  // always null and SameBlock holds for two empty ones.
  if (Length <= 0) return A;
  void* P = std::calloc(1, sizeof(TBlock) + size_t(Length));
  if (!P) throw std::bad_alloc();
  // The header is built at the start of the raw memory and the bytes follow it directly, where
  // Bytes() looks for them; calloc has already zeroed them.
  A.FBlock = new (P) TBlock{{1}, Length, Length};
  return A;
}

TByteDynArray TByteDynArray::MakeUninitialised(int32_t Length) {
  TByteDynArray A;
  if (Length <= 0) return A;
  void* P = std::malloc(sizeof(TBlock) + size_t(Length));
  if (!P) throw std::bad_alloc();
  A.FBlock = new (P) TBlock{{1}, Length, Length};
  return A;
}

void TByteDynArray::Truncate(int32_t NewLength) {
  if (NewLength <= 0) {
    Release();
    return;
  }
  if (!FBlock || NewLength >= FBlock->Length) return;
  FBlock->Length = NewLength;
  // Allocated goes down too, so a later SetLength does not grow into storage that was given back.
  // If realloc fails, the old block is still valid and stays in use with the shorter length.
  FBlock->Allocated = NewLength;
  // Shrinking in place is the allocator's common case; should it move the
  // block instead, the bytes come along.
  if (void* P = std::realloc(FBlock, sizeof(TBlock) + size_t(NewLength))) FBlock = static_cast<TBlock*>(P);
}

void TByteDynArray::SetLength(int32_t NewLength) {
  if (NewLength <= 0) {
    Release();
    return;
  }
  if (!FBlock) {
    *this = Make(NewLength);
    return;
  }
  if (NewLength <= FBlock->Allocated) {
    // A shrink leaves the old bytes in the storage, so bytes that come back into the length must
    // be zeroed again.
    if (NewLength > FBlock->Length)
      std::memset(Bytes(FBlock) + FBlock->Length, 0, size_t(NewLength - FBlock->Length));
    FBlock->Length = NewLength;
    return;
  }
  void* P = std::realloc(FBlock, sizeof(TBlock) + size_t(NewLength));
  // FBlock has not been changed yet, so after the exception the array still holds its old block
  // and bytes.
  if (!P) throw std::bad_alloc();
  FBlock = static_cast<TBlock*>(P);
  // realloc keeps the old header, so Length is still the old one here and marks where the new
  // bytes begin; it may be updated only after this.
  std::memset(Bytes(FBlock) + FBlock->Length, 0, size_t(NewLength - FBlock->Length));
  FBlock->Length = NewLength;
  FBlock->Allocated = NewLength;
}

// ---- TByteString ----

void TByteString::ClampRange(int32_t& Index, int32_t& Count) const {
  // A negative Index moves to 0 without shortening Count. An Index past the end is left as it is
  // with Count 0, so callers have to look at Count before they read.
  if (Index < 0) Index = 0;
  Count = AvailableCount(Index, Count);
}

TByteString TByteString::FromUnicode(const UnicodeString& S, int32_t Index, int32_t Count) {
  TByteString R;
  if (Index < 1) Index = 1;
  // The text is measured first and encoded second, with the same Index and Count both times, so
  // the array is made at its exact size.
  const int32_t N = UTF8Length(S, Index, Count);
  if (N <= 0) return R;
  R.Data = TByteDynArray::Make(N);
  int32_t Offset = 0;
  UnicodeToUTF8Buf(S, Index, Count, {R.Data.MutableData(), size_t(N)}, Offset, N);
  return R;
}

TByteString TByteString::FromBytes(const TByteDynArray& A) {
  TByteString R;
  R.Data = A;
  return R;
}

TByteString TByteString::FromBuffer(std::span<const uint8_t> B, int32_t Index, int32_t Count) {
  if (Index < 0) Index = 0;
  if (size_t(Index) >= B.size() || Count <= 0) return {};
  // The rest is kept as size_t because a span may be longer than an int32_t can tell; after the
  // minimum with Count the cast cannot lose anything.
  const size_t Left = B.size() - size_t(Index);
  return FromBuffer(B.data() + Index, int32_t(size_t(Count) < Left ? size_t(Count) : Left));
}

TByteString TByteString::FromBuffer(const void* P, int32_t Count) {
  TByteString R;
  if (!P || Count <= 0) return R;
  R.Data = TByteDynArray::Make(Count);
  std::memcpy(R.Data.MutableData(), P, size_t(Count));
  return R;
}

int32_t TByteString::AvailableCount(int32_t Index, int32_t Count) const {
  // Left can go negative, and it is signed 64-bit for that: with 10 bytes, Index 7 and Count 100
  // give 3, while Index 12 gives Left -2 and so 0.
  const int64_t Left = int64_t(Length()) - (Index < 0 ? 0 : Index);
  const int64_t N = Count < Left ? Count : Left;
  return N < 0 ? 0 : int32_t(N);
}

uint8_t TByteString::ByteAt(int32_t Index) const {
  if (Index < 0 || Index >= Length()) {
    SYS_ASSERT(false, "Index out of range", "kxByteString", 0);
    return 0;
  }
  return Data.Data()[Index];
}

TByteString TByteString::Copy(int32_t Index, int32_t Count, bool ForceCopy) const {
  ClampRange(Index, Count);
  if (Count == 0) return {};
  // Sharing is cheap but keeps the same block; ForceCopy is for a caller that needs an array of
  // its own.
  if (Index == 0 && Count == Length() && !ForceCopy) return *this;
  return FromBuffer(Data.Data() + Index, Count);
}

int32_t TByteString::CopyToBuffer(int32_t Index, int32_t Count, std::span<uint8_t> Dest, int32_t DestPos) const {
  ClampRange(Index, Count);
  if (DestPos < 0) DestPos = 0;
  if (size_t(DestPos) >= Dest.size()) return 0;
  const size_t Room = Dest.size() - size_t(DestPos);
  // The source range is already clamped, so this second minimum keeps the write inside Dest: 8
  // bytes into a 10-byte Dest at position 6 copies 4.
  const size_t N = size_t(Count) < Room ? size_t(Count) : Room;
  if (N > 0) std::memcpy(Dest.data() + DestPos, Data.Data() + Index, N);
  return int32_t(N);
}

std::string TByteString::ToAnsi(int32_t Index, int32_t Count) const {
  ClampRange(Index, Count);
  if (Count == 0) return {};
  return std::string(reinterpret_cast<const char*>(Data.Data()) + Index, size_t(Count));
}

UnicodeString TByteString::ToUnicode(int32_t Index, int32_t Count) const {
  return UTF8BufToUnicode(Bytes(), Index, Count);
}

namespace {

// The first position at or after Start whose byte's membership in Set is
// Wanted; the end rules of FindInSet and SkipInSet.
int32_t ScanSet(const TByteString& S, int32_t Start, const TCodeSet& Set, bool Wanted) {
  const int32_t Len = S.Length();
  if (Start < 0) {
    SYS_ASSERT(false, "Negative start", "kxByteString", 0);
    return Len;
  }
  // A Start past the end comes back unchanged and is not pulled back to Len, so a scanning
  // position never moves backwards here.
  if (Start >= Len) return Start;
  const uint8_t* P = S.Data.Data();
  for (int32_t I = Start; I < Len; ++I)
    if (Set.Contains(P[I]) == Wanted) return I;
  return Len;
}

}  // namespace

int32_t TByteString::FindInSet(int32_t Start, const TCodeSet& Set) const { return ScanSet(*this, Start, Set, true); }

int32_t TByteString::SkipInSet(int32_t Start, const TCodeSet& Set) const { return ScanSet(*this, Start, Set, false); }

bool TByteString::Equals(const TByteString& Other, int32_t Index, int32_t Count) const {
  // One shared array needs no byte comparison: of a 5-byte text the range 0, 5 is the text itself,
  // while 1, 4 is shorter and cannot equal it.
  if (SameData(*this, Other)) return Index <= 0 && Count >= Length();
  return Equals(Other.Bytes(), Index, Count);
}

bool TByteString::Equals(std::span<const uint8_t> B, int32_t Index, int32_t Count) const {
  if (Index < 0) Index = 0;
  const int64_t Left = int64_t(B.size()) - Index;
  const int64_t N = Left < 0 ? 0 : (Count < Left ? (Count < 0 ? 0 : Count) : Left);
  // The lengths must agree before memcmp runs, which keeps its reads inside both sides; the N == 0
  // test below keeps null pointers away from it.
  if (N != Length()) return false;
  return N == 0 || std::memcmp(Data.Data(), B.data() + Index, size_t(N)) == 0;
}

int32_t TByteString::Compare(std::span<const uint8_t> B, int32_t Index, int32_t Count) const {
  if (Index < 0) Index = 0;
  // The comparison takes start and end positions, not counts: Index 3 and Count 4 are passed on as
  // 3 and 7.
  return CompareUTF8(Bytes(), B, 0, Length(), Index, RangeEnd(Index, Count));
}

int32_t TByteString::Compare(const TByteString& Other, int32_t Index, int32_t Count) const {
  return Compare(Other.Bytes(), Index, Count);
}

int32_t TByteString::CompareText(std::span<const uint8_t> B, int32_t Index, int32_t Count) const {
  if (Index < 0) Index = 0;
  return CompareUTF8IgnoreCase(Bytes(), B, 0, Length(), Index, RangeEnd(Index, Count));
}

int32_t TByteString::CompareText(const TByteString& Other, int32_t Index, int32_t Count) const {
  return CompareText(Other.Bytes(), Index, Count);
}

int32_t TByteString::CompareUnicode(const UnicodeString& S, int32_t Index, int32_t Count) const {
  return CompareUTF8Unicode(Bytes(), 0, Length(), S, Index, Count);
}

int32_t TByteString::CompareUnicodeText(const UnicodeString& S, int32_t Index, int32_t Count) const {
  return CompareUTF8UnicodeIgnoreCase(Bytes(), 0, Length(), S, Index, Count);
}

int32_t TByteString::CompareRangeUnicode(int32_t Index, int32_t Count, const UnicodeString& S, int32_t SIndex,
                                         int32_t SCount) const {
  // Clamping the own range first also makes Index + Count below free of overflow. The range of S
  // is passed on as given.
  ClampRange(Index, Count);
  return CompareUTF8Unicode(Bytes(), Index, Index + Count, S, SIndex, SCount);
}

int32_t TByteString::CompareRangeUnicodeText(int32_t Index, int32_t Count, const UnicodeString& S,
                                             int32_t SIndex, int32_t SCount) const {
  ClampRange(Index, Count);
  return CompareUTF8UnicodeIgnoreCase(Bytes(), Index, Index + Count, S, SIndex, SCount);
}

uint32_t TByteString::Hash(int32_t Index, int32_t Count) const {
  // Added in 64 bits so that a Count of 2147483647 with a positive Index is held at the maximum
  // and does not wrap to a negative end.
  const int64_t E = int64_t(Index) + Count;
  return HashUTF8(Bytes(), Index, E > MaxBytes ? int32_t(MaxBytes) : int32_t(E));
}

uint32_t TByteString::HashIgnoreCase(int32_t Index, int32_t Count) const {
  const int64_t E = int64_t(Index) + Count;
  return HashUTF8IgnoreCase(Bytes(), Index, E > MaxBytes ? int32_t(MaxBytes) : int32_t(E));
}

// ---- numbers ----

bool TByteString::ParseSign(int32_t& Index, int32_t& Count) const {
  ClampRange(Index, Count);
  const uint8_t* P = Data.Data();
  // Index and Count belong to the caller and move together, so on return they describe what
  // follows the sign. A second sign is left in place, and the decimal readers then reject it as a
  // non-digit.
  while (Count > 0 && (P[Index] == 8 || P[Index] == 32)) {
    ++Index;
    --Count;
  }
  if (Count > 0 && (P[Index] == '+' || P[Index] == '-')) {
    const bool Minus = P[Index] == '-';
    ++Index;
    --Count;
    return Minus;
  }
  return false;
}

int32_t TByteString::ToIntDef(int32_t Default, int32_t Index, int32_t Count) const {
  const bool Minus = ParseSign(Index, Count);
  if (Count <= 0) return Default;
  const uint8_t* P = Data.Data() + Index;
  uint32_t Value = 0;
  for (int32_t I = 0; I < Count; ++I) {
    const uint8_t B = P[I];
    if (B < '0' || B > '9') return Default;
    // Up to 214748363 any further digit still fits. "2147483648" reaches 214748364 with one digit
    // left, and the 64-bit sum accepts it with a minus and gives Default without one.
    if (Value > 214748363) {
      // Only a last digit may follow; the sum decides in 64 bits.
      if (I != Count - 1) return Default;
      const int64_t Wide = int64_t(Value) * 10 + (B - '0');
      if (Minus) return Wide <= 2147483648LL ? int32_t(-Wide) : Default;
      return Wide <= 2147483647LL ? int32_t(Wide) : Default;
    }
    Value = Value * 10 + (B - '0');
  }
  return Minus ? -int32_t(Value) : int32_t(Value);
}

int64_t TByteString::ToInt64Def(int64_t Default, int32_t Index, int32_t Count) const {
  const bool Minus = ParseSign(Index, Count);
  if (Count <= 0) return Default;
  const uint8_t* P = Data.Data() + Index;
  constexpr uint64_t Max = 9223372036854775807ull;
  uint64_t Value = 0;
  for (int32_t I = 0; I < Count; ++I) {
    const uint8_t B = P[I];
    if (B < '0' || B > '9') return Default;
    const uint64_t D = uint64_t(B - '0');
    // Tests before multiplying, so Value never passes Max: after 922337203685477580 a digit 7 is
    // accepted and an 8 gives Default.
    if (Value > (Max - D) / 10) return Default;
    Value = Value * 10 + D;
  }
  return Minus ? -int64_t(Value) : int64_t(Value);
}

bool TByteString::ToBoolDef(bool Default, int32_t Index, int32_t Count) const {
  // Has to come before ClampRange, which would turn a negative Index into 0 and read the first
  // byte.
  if (Index < 0) return Default;
  ClampRange(Index, Count);
  if (Count != 1) return Default;
  const uint8_t B = Data.Data()[Index];
  return B == '1' ? true : (B == '0' ? false : Default);
}

double TByteString::ToFloatDef(int32_t Index, int32_t Count, double Default) const {
  const bool Minus = ParseSign(Index, Count);
  if (Count <= 0) return Default;
  const uint8_t* P = Data.Data() + Index;
  long double M = 0.0L;
  int64_t Fraction = 0;
  bool Dot = false;
  int32_t I = 0;
  for (; I < Count; ++I) {
    const uint8_t B = P[I];
    if (B >= '0' && B <= '9') {
      // All digits go into one whole number and the point is only counted, to be settled later as
      // a power of ten.
      M = M * 10.0L + (B - '0');
      if (Dot) ++Fraction;
    } else if (B == '.') {
      if (Dot) return Default;
      Dot = true;
    } else {
      break;
    }
  }
  int64_t Exponent = 0;
  if (I < Count) {
    if ((P[I] != 'E' && P[I] != 'e') || I + 1 >= Count) return Default;
    // 2147483647 doubles as the failure mark, so an exponent of exactly that value is refused as
    // well. The sign of the exponent is handled by ToIntDef.
    Exponent = ToIntDef(2147483647, Index + I + 1, Count - I - 1);
    if (Exponent == 2147483647) return Default;
  }
  // "1.25" gives M = 125 and Scale -2; "12.5e1" gives M = 125 and 1 - 1 = 0, so no power is
  // needed.
  const int64_t Scale = Exponent - Fraction;
  double Result;
  if (Scale == 0 || M == 0.0L) {
    // Zero stays zero at any scale (an infinite power must not make it NaN).
    Result = double(M);
  } else {
    const uint64_t Mag = Scale < 0 ? uint64_t(-Scale) : uint64_t(Scale);
    const long double Power = PowerOfTen(Mag > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(Mag));
    Result = double(Scale > 0 ? M * Power : M * (1.0L / Power));
  }
  return Minus ? -Result : Result;
}

uint32_t TByteString::HexToIntDef(uint32_t Default, int32_t Index, int32_t Count) const {
  ClampRange(Index, Count);
  const uint8_t* P = Data.Data() + Index;
  uint32_t Value = 0;
  for (int32_t I = 0; I < Count; ++I) {
    const int32_t D = HexDigit(P[I]);
    if (D < 0) return Default;
    // Each digit shifts the earlier ones up by four bits, so of more than eight digits the last
    // eight remain. Signs, spaces and prefixes are not digits and give Default.
    Value = (Value << 4) | uint32_t(D);
  }
  return Value;
}

// ---- texts made through a builder ----

TByteString TByteString::FromInteger(int32_t Value) {
  TByteStringBuilder B;
  B.InsertInteger(0, Value);
  TByteString R;
  B.Finish(R);
  return R;
}

TByteString TByteString::FromFloat(int32_t Digits, double Value) {
  TByteStringBuilder B;
  B.InsertFloat(0, Digits, Value);
  TByteString R;
  B.Finish(R);
  return R;
}

TByteString TByteString::FromGuid(const TGUID& G) {
  TByteStringBuilder B;
  B.InsertGuid(0, G);
  TByteString R;
  B.Finish(R);
  return R;
}

TByteString TByteString::JoinIntegers(std::span<const int32_t> Items, int32_t Index, int32_t Count,
                                      uint8_t Separator) {
  if (Index < 0) Index = 0;
  TByteStringBuilder B;
  for (int64_t I = Index; I < int64_t(Items.size()) && I - Index < Count; ++I) {
    if (I > Index) B.AddByte(Separator);
    B.InsertInteger(-1, Items[size_t(I)]);
  }
  TByteString R;
  B.Finish(R);
  return R;
}

TByteString TByteString::JoinFloats(std::span<const double> Items, int32_t Digits, int32_t Index, int32_t Count,
                                    uint8_t Separator) {
  if (Index < 0) Index = 0;
  TByteStringBuilder B;
  for (int64_t I = Index; I < int64_t(Items.size()) && I - Index < Count; ++I) {
    if (I > Index) B.AddByte(Separator);
    B.InsertFloat(-1, Digits, Items[size_t(I)]);
  }
  TByteString R;
  B.Finish(R);
  return R;
}

// ---- TByteStringBuilder ----

void TByteStringBuilder::Init(int32_t Capacity) {
  if (Capacity != Data.Length()) {
    Data = TByteDynArray::Make(Capacity);
  } else if (Capacity > 0 && Used > 0) {
    std::memset(Data.MutableData(), 0, size_t(Used < Capacity ? Used : Capacity));
  }
  Used = 0;
}

void TByteStringBuilder::Finish(TByteString& Result) {
  // No buffer was ever made, as after joining zero items, so the result is the empty string.
  if (Data.IsNull()) {
    Result.Clear();
    return;
  }
  if (Data.Length() > Used) Data.SetLength(Used);  // in place: the storage stays
  // Moving leaves the builder without a share in the array. This matters because later inserts
  // would otherwise write into a string that readers take as fixed.
  Result.Data = std::move(Data);
  Data.Clear();
  Used = 0;
}

int32_t TByteStringBuilder::InsertSpace(int32_t Pos, int32_t Len, int32_t Fill) {
  if (Data.IsNull()) {
    if (Len <= 0) {
      Used = 0;
      return 0;
    }
    // The first buffer holds at least 16 bytes, so short texts such as integers need no growth.
    // Pos is not looked at, since there is nothing to insert before.
    Data = TByteDynArray::Make(Len > 16 ? Len : 16);
    Used = Len;
    if (Fill >= 1 && Fill <= 255) std::memset(Data.MutableData(), Fill, size_t(Len));
    return 0;
  }
  // As unsigned, -1 is larger than any Used, so one comparison sends both negative and too large
  // positions to the end.
  const int32_t P = uint32_t(Pos) <= uint32_t(Used) ? Pos : Used;
  if (Len <= 0) return P;
  const int64_t NewUsed = int64_t(Used) + Len;
  if (NewUsed > MaxBytes) {
    SYS_ASSERT(false, "Byte string too long", "kxByteString", 0);
    return -1;
  }
  if (Data.Length() < NewUsed) {
    // A buffer that exists has a length of at least 1, so doubling always gets there: 16 bytes
    // with 35 needed go to 32 and then 64.
    int64_t Capacity = Data.Length();
    while (Capacity < NewUsed) Capacity *= 2;
    Data.SetLength(int32_t(Capacity > MaxBytes ? MaxBytes : Capacity));
  }
  const int32_t Tail = Used - P;
  Used = int32_t(NewUsed);
  // Fetched after SetLength, because growing may move the block and leave an earlier pointer
  // dangling.
  uint8_t* D = Data.MutableData();
  if (Tail > 0) {
    // The tail and its new place can overlap, which memmove permits and memcpy does not.
    std::memmove(D + P + Len, D + P, size_t(Tail));
    if (Fill >= 0 && Fill <= 255) std::memset(D + P, Fill, size_t(Len));
  } else if (Fill >= 1 && Fill <= 255) {
    std::memset(D + P, Fill, size_t(Len));
  }
  return P;
}

int32_t TByteStringBuilder::AddByte(uint8_t B) {
  // Most appends find room and end here without the checks of InsertSpace; only a missing or full
  // buffer takes the longer way.
  if (!Data.IsNull() && Used < Data.Length()) {
    Data.MutableData()[Used] = B;
    return Used++;
  }
  const int32_t P = InsertSpace(-1, 1, -1);
  if (P >= 0) Data.MutableData()[P] = B;
  return P;
}

int32_t TByteStringBuilder::InsertBytes(int32_t Pos, std::span<const uint8_t> B, int32_t Index, int32_t Count) {
  if (Index < 0) Index = 0;
  int64_t N = int64_t(B.size()) - Index;
  if (Count < N) N = Count;
  if (N < 0) N = 0;
  // B must not point into this builder's own buffer: opening the gap can move the storage or shift
  // the tail before the bytes are copied.
  const int32_t P = InsertSpace(Pos, int32_t(N), -1);
  if (P >= 0 && N > 0) std::memcpy(Data.MutableData() + P, B.data() + Index, size_t(N));
  return P;
}

int32_t TByteStringBuilder::InsertByteString(int32_t Pos, const TByteString& S, int32_t Index, int32_t Count) {
  return InsertBytes(Pos, S.Bytes(), Index, Count);
}

int32_t TByteStringBuilder::InsertWord(int32_t Pos, uint16_t Value) {
  const uint8_t B[2] = {uint8_t(Value), uint8_t(Value >> 8)};
  return InsertBytes(Pos, B, 0, 2);
}

int32_t TByteStringBuilder::InsertDWord(int32_t Pos, uint32_t Value) {
  const uint8_t B[4] = {uint8_t(Value), uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(Value >> 24)};
  return InsertBytes(Pos, B, 0, 4);
}

int32_t TByteStringBuilder::InsertUnicode(int32_t Pos, const UnicodeString& S, int32_t Index, int32_t Count) {
  if (Index < 1) Index = 1;
  const int64_t Left = int64_t(S.size()) - (int64_t(Index) - 1);
  // Count is cut to the units that exist, since the first check after encoding expects exactly
  // Count of them to be used up.
  if (Count > Left) Count = int32_t(Left < 0 ? 0 : Left);
  if (Count < 0) Count = 0;
  const int32_t N = UTF8Length(S, Index, Count);
  const int32_t P = InsertSpace(Pos, N, -1);
  if (P < 0 || N == 0) return P;
  int32_t Offset = P;
  // Encoding starts at P and is given P + N as its end, the gap just opened; the tail of the text
  // begins right behind it.
  const int32_t Done =
      UnicodeToUTF8Buf(S, Index, Count, {Data.MutableData(), size_t(Data.Length())}, Offset, P + N);
  SYS_ASSERT(Done == Count, "", "kxByteString", 809);
  // Together the two checks confirm that measuring and encoding agreed. A difference would leave
  // part of the gap holding bytes that are not text.
  SYS_ASSERT(Offset == P + N, "", "kxByteString", 809);
  return P;
}

namespace {
// The decimal text of an integer (the most negative value included), inserted
// whole at Pos; to_chars has room for every 64-bit value and its sign.
template <class T>
int32_t InsertDecimal(TByteStringBuilder& B, int32_t Pos, T Value) {
  char Buf[21];
  const int32_t N = int32_t(std::to_chars(Buf, Buf + sizeof Buf, Value).ptr - Buf);
  return B.InsertBytes(Pos, {reinterpret_cast<const uint8_t*>(Buf), size_t(N)}, 0, N);
}
}  // namespace

int32_t TByteStringBuilder::InsertInteger(int32_t Pos, int32_t Value) { return InsertDecimal(*this, Pos, Value); }

int32_t TByteStringBuilder::InsertInt64(int32_t Pos, int64_t Value) { return InsertDecimal(*this, Pos, Value); }

int32_t TByteStringBuilder::InsertFloat(int32_t Pos, int32_t Digits, double X) {
  const std::string T = FloatText(X, Digits);
  return InsertBytes(Pos, {reinterpret_cast<const uint8_t*>(T.data()), T.size()}, 0, int32_t(T.size()));
}

int32_t TByteStringBuilder::InsertHex(int32_t Pos, uint32_t Value, int32_t Digits) {
  if (Digits < 0) Digits = 0;
  const int32_t P = InsertSpace(Pos, Digits, -1);
  if (P < 0) return P;
  uint8_t* D = Data.MutableData();
  // Filled from the last digit backwards, taking the low four bits each time: 0xAB with 4 digits
  // gives "00AB", with 1 digit just "B".
  for (int32_t I = Digits - 1; I >= 0; --I) {
    D[P + I] = uint8_t("0123456789ABCDEF"[Value & 15]);
    Value >>= 4;
  }
  return P;
}

int32_t TByteStringBuilder::InsertGuid(int32_t Pos, const TGUID& G) {
  return InsertUnicode(Pos, GUIDToString(G), 1, 38);
}

int32_t TByteStringBuilder::Delete(int32_t Index, int32_t Count) {
  if (Data.IsNull() || Index < 0 || Index >= Used || Count < 1) return 0;
  // With Used 10 and Index 8 a Count of 5 becomes 2. Comparing with Used - Index avoids the
  // overflow Index + Count could have.
  const int32_t N = Count < Used - Index ? Count : Used - Index;
  uint8_t* D = Data.MutableData();
  std::memmove(D + Index, D + Index + N, size_t(Used - Index - N));
  Used -= N;
  return N;
}

UnicodeString TByteStringBuilder::GetUnicode(int32_t Index, int32_t Count) const {
  if (Data.IsNull()) return {};
  // The view ends at Used, not at the capacity, so unused buffer bytes never reach the text.
  return UTF8BufToUnicode({Data.Data(), size_t(Used)}, Index, Count);
}

void TByteStringBuilder::CopyRange(int32_t Index, int32_t Count, TByteString& Result) const {
  if (Data.IsNull()) {
    Result.Clear();
    return;
  }
  // Copies and does not share, so the builder stays the sole holder of its buffer and may go on
  // writing.
  Result = TByteString::FromBuffer({Data.Data(), size_t(Used)}, Index, Count);
}

// ---- module ----

void kxByteString_Init() { EmptyByteString.Clear(); }
void kxByteString_Final() { EmptyByteString.Clear(); }
