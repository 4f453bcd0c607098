#pragma once
// UTF-8 byte strings: TByteString, an immutable value around one shared,
// reference-counted byte array (copies share the array; every operation that
// yields other bytes makes a new one, so any thread may read a string while
// others hold it), the byte set TCodeSet that scans them, and the builder
// TByteStringBuilder that assembles bytes in place and hands the result over
// without a copy.
//
// Positions in a byte string are 0-based. A range is (Index, Count): Index
// below 0 counts as 0, Count is cut to the bytes from Index; no bytes is empty.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/KxTypes.h"

// A set of byte values: 256 bits in 32 bytes; byte b is bit (b mod 8) of byte (b div 8).
struct TCodeSet {
  uint8_t Bits[32] = {};

  constexpr bool Contains(uint8_t B) const { return (Bits[B >> 3] >> (B & 7)) & 1; }
  constexpr void Include(uint8_t B) { Bits[B >> 3] = uint8_t(Bits[B >> 3] | (1u << (B & 7))); }
  constexpr void Exclude(uint8_t B) { Bits[B >> 3] = uint8_t(Bits[B >> 3] & ~(1u << (B & 7))); }
  // Includes every value from First to Last.
  constexpr void IncludeRange(uint8_t First, uint8_t Last) {
    for (unsigned B = First; B <= Last; ++B) Include(uint8_t(B));
  }
  // The set of the bytes of Chars.
  static constexpr TCodeSet Of(std::string_view Chars) {
    TCodeSet S;
    for (char C : Chars) S.Include(uint8_t(C));
    return S;
  }
};
static_assert(sizeof(TCodeSet) == 32);

// A shared byte array: a counted block with the bytes, or null for none.
// Copies share the block (atomic count); the bytes are freed with the last holder.
class TByteDynArray {
 public:
  TByteDynArray() = default;
  TByteDynArray(const TByteDynArray& Other) noexcept;
  TByteDynArray(TByteDynArray&& Other) noexcept : FBlock(Other.FBlock) { Other.FBlock = nullptr; }
  TByteDynArray& operator=(const TByteDynArray& Other) noexcept;
  TByteDynArray& operator=(TByteDynArray&& Other) noexcept;
  ~TByteDynArray() { Release(); }

  // A new zero-filled array of Length bytes (null for 0 or less).
  static TByteDynArray Make(int32_t Length);
  // A new array of Length bytes left unwritten (null for 0 or less), for a
  // maker that writes every byte it keeps before anyone reads the array.
  static TByteDynArray MakeUninitialised(int32_t Length);
  int32_t Length() const { return FBlock ? FBlock->Length : 0; }
  bool IsNull() const { return FBlock == nullptr; }
  const uint8_t* Data() const { return FBlock ? Bytes(FBlock) : nullptr; }
  // Writable bytes, for the one holder that owns the array alone (a builder).
  uint8_t* MutableData() { return FBlock ? Bytes(FBlock) : nullptr; }
  std::span<const uint8_t> Span() const { return {Data(), size_t(Length())}; }
  // Changes the length in place when the storage allows (new bytes zero),
  // else moves the bytes to larger storage. Only for a sole holder.
  void SetLength(int32_t NewLength);
  // Cuts the array to NewLength bytes and gives the storage past them back
  // (0 or less: released; not below the length: unchanged). Only for a sole
  // holder, such as a maker that wrote into a worst-case array.
  void Truncate(int32_t NewLength);
  void Clear() { Release(); }
  bool SameBlock(const TByteDynArray& Other) const { return FBlock == Other.FBlock; }
  int32_t RefCount() const { return FBlock ? FBlock->Refs.load() : 0; }

 private:
  struct TBlock {
    std::atomic<int32_t> Refs;
    int32_t Length;
    int32_t Allocated;
  };
  static uint8_t* Bytes(TBlock* B) { return reinterpret_cast<uint8_t*>(B + 1); }
  void Release();
  TBlock* FBlock = nullptr;
};

class TByteString;
using TByteStringArray = std::vector<TByteString>;

class TByteString {
 public:
  TByteDynArray Data;

  // The framework UTF-8 of the UTF-16 range (Index 1-based).
  static TByteString FromUnicode(const UnicodeString& S, int32_t Index, int32_t Count);
  static TByteString FromUnicode(const UnicodeString& S) { return FromUnicode(S, 1, int32_t(S.size())); }
  // A byte string holding that very array (no copy).
  static TByteString FromBytes(const TByteDynArray& A);
  // A copy of the range of B; empty when nothing is left.
  static TByteString FromBuffer(std::span<const uint8_t> B, int32_t Index, int32_t Count);
  // A copy of Count bytes at P, whose length the caller vouches for.
  static TByteString FromBuffer(const void* P, int32_t Count);
  // Convenience for literals and narrow strings: a copy of the bytes.
  static TByteString FromString(std::string_view S) { return FromBuffer(S.data(), int32_t(S.size())); }

  // Texts of numbers and GUIDs, and joined lists (through a builder).
  static TByteString FromInteger(int32_t Value);
  static TByteString FromFloat(int32_t Digits, double Value);
  static TByteString FromGuid(const TGUID& G);
  // Up to Count items from Index (clamped) with Separator between neighbours.
  static TByteString JoinIntegers(std::span<const int32_t> Items, int32_t Index, int32_t Count,
                                  uint8_t Separator);
  static TByteString JoinFloats(std::span<const double> Items, int32_t Digits, int32_t Index, int32_t Count,
                                uint8_t Separator);

  int32_t Length() const { return Data.Length(); }
  std::span<const uint8_t> Bytes() const { return Data.Span(); }
  // min(Count, Length - max(Index, 0)), never below 0.
  int32_t AvailableCount(int32_t Index, int32_t Count) const;
  // The byte at Index; outside 0 .. Length - 1 it asserts and gives 0.
  uint8_t ByteAt(int32_t Index) const;
  bool IsEmpty() const { return Data.Length() == 0; }
  void Clear() { Data.Clear(); }
  // True when both hold the same array (two empty texts included).
  static bool SameData(const TByteString& A, const TByteString& B) { return A.Data.SameBlock(B.Data); }
  // The range; the whole text without ForceCopy shares the array.
  TByteString Copy(int32_t Index, int32_t Count, bool ForceCopy = false) const;
  // Copies the range to Dest at DestPos (below 0 counts as 0), cut to the room
  // left; the bytes copied.
  int32_t CopyToBuffer(int32_t Index, int32_t Count, std::span<uint8_t> Dest, int32_t DestPos) const;
  // The bytes of the range, unconverted.
  std::string ToAnsi(int32_t Index, int32_t Count) const;
  std::string ToAnsi() const { return ToAnsi(0, Length()); }
  // The strict decoding of the range (kxUTF8).
  UnicodeString ToUnicode(int32_t Index, int32_t Count) const;
  UnicodeString ToUnicode() const { return ToUnicode(0, Length()); }

  // The first position at or after Start whose byte is (is not) in Set;
  // Length when none; Start itself at or past the end. A negative Start
  // asserts and gives Length.
  int32_t FindInSet(int32_t Start, const TCodeSet& Set) const;
  int32_t SkipInSet(int32_t Start, const TCodeSet& Set) const;

  // Self equals the range of Other byte for byte (the same array: exactly when
  // the range is the whole text).
  bool Equals(const TByteString& Other, int32_t Index, int32_t Count) const;
  bool Equals(std::span<const uint8_t> B, int32_t Index, int32_t Count) const;
  // CompareUTF8 of the whole of Self with the range (a negative Count counts as 0).
  int32_t Compare(const TByteString& Other, int32_t Index, int32_t Count) const;
  int32_t Compare(std::span<const uint8_t> B, int32_t Index, int32_t Count) const;
  int32_t CompareText(const TByteString& Other, int32_t Index, int32_t Count) const;
  int32_t CompareText(std::span<const uint8_t> B, int32_t Index, int32_t Count) const;
  // The whole of Self against the UTF-16 range (Index 1-based); 0 = equal.
  int32_t CompareUnicode(const UnicodeString& S, int32_t Index, int32_t Count) const;
  int32_t CompareUnicodeText(const UnicodeString& S, int32_t Index, int32_t Count) const;
  int32_t CompareRangeUnicode(int32_t Index, int32_t Count, const UnicodeString& S, int32_t SIndex,
                              int32_t SCount) const;
  int32_t CompareRangeUnicodeText(int32_t Index, int32_t Count, const UnicodeString& S, int32_t SIndex,
                                  int32_t SCount) const;
  // HashUTF8 (ignoring case) from Index to Index + Count, held at 2147483647.
  uint32_t Hash(int32_t Index, int32_t Count) const;
  uint32_t HashIgnoreCase(int32_t Index, int32_t Count) const;

  // The sign step of the number readers: clamps the range, skips bytes 8 and
  // 32, then at most one "+" or "-"; true for "-".
  bool ParseSign(int32_t& Index, int32_t& Count) const;
  // Signed 32-bit decimal of the whole range, or Default.
  int32_t ToIntDef(int32_t Default, int32_t Index, int32_t Count) const;
  int32_t ToIntDef(int32_t Index, int32_t Count) const { return ToIntDef(0, Index, Count); }
  int64_t ToInt64Def(int64_t Default, int32_t Index, int32_t Count) const;
  int64_t ToInt64Def(int32_t Index, int32_t Count) const { return ToInt64Def(0, Index, Count); }
  // False for exactly "0", true for exactly "1", else Default.
  bool ToBoolDef(bool Default, int32_t Index, int32_t Count) const;
  bool ToBoolDef(int32_t Index, int32_t Count) const { return ToBoolDef(false, Index, Count); }
  // Decimal with optional fraction and exponent, computed in extended precision.
  double ToFloatDef(int32_t Index, int32_t Count, double Default) const;
  double ToFloatDef(int32_t Index, int32_t Count) const { return ToFloatDef(Index, Count, 0.0); }
  // Hexadecimal digits only (an empty range gives 0), or Default.
  uint32_t HexToIntDef(uint32_t Default, int32_t Index, int32_t Count) const;
  uint32_t HexToIntDef(int32_t Index, int32_t Count) const { return HexToIntDef(0, Index, Count); }

 private:
  // The range clamped: 0 <= Index, 0 <= Count <= Length - Index.
  void ClampRange(int32_t& Index, int32_t& Count) const;
};

// The shared empty byte string other modules give as their empty result.
extern TByteString EmptyByteString;

// Assembles bytes in a growing buffer it owns alone and hands them over as a
// TByteString without copying. Positions are 0-based; a Pos of -1 or beyond
// Used means the end. Inserts return where their bytes begin. The text is
// limited to 2147483647 bytes: an insert past it asserts, inserts nothing and
// returns -1.
struct TByteStringBuilder {
  TByteDynArray Data;  // its length is the capacity; null: no buffer
  int32_t Used = 0;    // bytes written, meaningful only with a buffer

  TByteStringBuilder() = default;
  TByteStringBuilder(const TByteStringBuilder&) = delete;
  TByteStringBuilder& operator=(const TByteStringBuilder&) = delete;
  TByteStringBuilder(TByteStringBuilder&&) = default;
  TByteStringBuilder& operator=(TByteStringBuilder&&) = default;

  // Starts over with Used 0: a fresh zero-filled buffer of Capacity bytes (none
  // for 0 or less), or, at the same capacity, the first Used bytes cleared.
  void Init(int32_t Capacity);
  // Hands the buffer, cut to Used, to Result and becomes empty again.
  void Finish(TByteString& Result);
  int32_t Count() const { return Data.IsNull() ? 0 : Used; }
  int32_t Capacity() const { return Data.Length(); }
  // Opens Len bytes at Pos: Fill 0-255 sets them when they lie before a tail,
  // 1-255 also at the end; any other Fill leaves them as they were.
  int32_t InsertSpace(int32_t Pos, int32_t Len, int32_t Fill);
  int32_t AddByte(uint8_t B);
  int32_t InsertBytes(int32_t Pos, std::span<const uint8_t> B, int32_t Index, int32_t Count);
  int32_t InsertByteString(int32_t Pos, const TByteString& S, int32_t Index, int32_t Count);
  int32_t InsertWord(int32_t Pos, uint16_t Value);     // low byte first
  int32_t InsertDWord(int32_t Pos, uint32_t Value);    // lowest byte first
  int32_t InsertUnicode(int32_t Pos, const UnicodeString& S, int32_t Index, int32_t Count);
  int32_t InsertInteger(int32_t Pos, int32_t Value);
  int32_t InsertInt64(int32_t Pos, int64_t Value);
  // Fixed point with Digits fraction digits, trailing zeros and a bare point cut.
  int32_t InsertFloat(int32_t Pos, int32_t Digits, double X);
  // Exactly Digits upper-case hex digits of the low 4 * Digits bits.
  int32_t InsertHex(int32_t Pos, uint32_t Value, int32_t Digits);
  // The 38-character GUID text.
  int32_t InsertGuid(int32_t Pos, const TGUID& G);
  // Removes up to Count bytes at Index; the number removed.
  int32_t Delete(int32_t Index, int32_t Count);
  UnicodeString GetUnicode(int32_t Index, int32_t Count) const;
  // A new array with the bytes of the range.
  void CopyRange(int32_t Index, int32_t Count, TByteString& Result) const;
};

void kxByteString_Init();
void kxByteString_Final();
