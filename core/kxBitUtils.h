#pragma once
// Bit counting, bit reversal and bit searches through three 256-entry tables
// that the module's init fills once, powers of two, and TBitSet, a growable
// array of bits whose searches skip whole bytes.
//
// TBitSet invariants: bit i is bit (i mod 8) of byte (i div 8); while Size > 0
// the bytes hold at least (Size - 1) div 8 + 1 of them, and every bit at or above
// Size that lies in the bytes is 0 (so a search can test whole bytes).

#include <cstdint>
#include <vector>

#include "core/SysObj.h"

// Entry b: b with its eight bits in reverse order.
extern uint8_t BitReverseTable[256];
// Entry b: the number of set bits of b.
extern uint8_t BitCountTable[256];
// Entries 0 .. 255: leading zero bits of b in 8 bits; 256 .. 511: trailing zero
// bits of b (8 for 0 in both halves).
extern uint8_t BitIndexTable[512];

uint8_t ReverseBits8(uint32_t Value);
uint16_t ReverseBits16(uint32_t Value);
uint32_t ReverseBits32(uint32_t Value);
// The number of set bits by the parallel (SWAR) method.
uint32_t PopCountParallel(uint32_t X);
// The number of set bits through BitCountTable, one look-up per non-zero byte.
int32_t PopCount(uint32_t Value);
int32_t CountZeroBits(uint32_t Value);
// 1 when the low 8, 16 or 32 bits hold an odd number of set bits, else 0.
int32_t Parity8(uint32_t Value);
int32_t Parity16(uint32_t Value);
int32_t Parity32(uint32_t Value);
// 32 for 0.
int32_t LeadingZeros32(uint32_t Value);
int32_t TrailingZeros32(uint32_t Value);
// The smallest power of two not below Value; 0 gives 0. The comparison with the
// highest bit is signed, so every value from 2^31 + 1 up gives 0.
uint32_t NextPowerOfTwo(uint32_t Value);
uint64_t NextPowerOfTwo64(uint64_t Value);

inline void OrBits(uint8_t& B, uint8_t Mask) { B = uint8_t(B | Mask); }
inline void AndNotBits(uint8_t& B, uint8_t Mask) { B = uint8_t(B & ~Mask); }

class TBitSet : public TRefObject {
  KX_CLASS(TBitSet, TRefObject)
 public:
  // Size bits, all 0; none when Size <= 0.
  void Create(int32_t ASize);
  void Dispose() override;

  // Size := 0 and the bytes are released.
  void Clear();
  // Shrinking clears the dropped bits (the bytes keep their length); growing
  // adds zero bytes. N <= 0 clears the set.
  void SetSize(int32_t N);
  int32_t GetSize() const { return FSize; }
  // False outside 0 .. Size - 1.
  bool GetBit(int32_t I) const;
  // Ignored outside 0 .. Size - 1.
  void SetBit(int32_t I, bool Value);
  // The first index of Start .. Start + Count - 1 (cut to the set) whose bit is
  // Value, or the range's end when none; a negative Start moves to 0 and takes
  // Count down with it; an empty range gives Start.
  int32_t Find(bool Value, int32_t Start, int32_t Count) const;
  // The highest index whose bit is Value, or Size when none.
  int32_t FindLast(bool Value) const;
  const std::vector<uint8_t>& GetData() const { return FData; }

 private:
  int32_t FSize = 0;
  std::vector<uint8_t> FData;
};

// A 1000-bit set with bits 100 .. 200 set must answer 201 for the first clear
// bit from 100; any other answer asserts "BitTestError".
void BitSetSelfTest();

void kxBitUtils_Init();
void kxBitUtils_Final();
