/*
 * Answers bit questions about 32-bit words by looking their bytes up in tables, and keeps a
 * resizable bit set beside that. kxBitUtils_Init must run before the reversal, PopCount, parity
 * and zero-counting functions, because they read the tables it fills; PopCountParallel, the
 * power-of-two functions and TBitSet work without them. In TBitSet, SetSize clears the bits it
 * drops, and Find and FindLast rely on that when they step over whole bytes.
 */
#include "core/kxBitUtils.h"

#include <algorithm>

uint8_t BitReverseTable[256];
uint8_t BitCountTable[256];
uint8_t BitIndexTable[512];

namespace {
constexpr int32_t LineFindCrossedByte = 324;
constexpr int32_t LineSelfTest = 348;
}  // namespace

void kxBitUtils_Init() {
  static constexpr uint8_t NibbleReverse[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (uint32_t b = 0; b < 256; ++b) {
    // The nibbles swap places and each is reversed: 0x12 gives 4 above and 8 below, so 0x48.
    BitReverseTable[b] = uint8_t((NibbleReverse[b & 15] << 4) | NibbleReverse[b >> 4]);
    BitCountTable[b] = uint8_t(PopCountParallel(b));
  }
  // Every byte whose highest set bit is 7 - n has n leading zeros; its mirror
  // image has n trailing zeros.
  for (int32_t n = 8; n >= 0; --n)
    for (uint32_t b = 128u >> n; b <= (256u >> n) - 1; ++b) {
      BitIndexTable[b] = uint8_t(n);
      // Reads the finished BitReverseTable, so the loop above must have ended. For b = 16 and n =
      // 3 the mirror is 8, which has three trailing zeros.
      BitIndexTable[256 + BitReverseTable[b]] = uint8_t(n);
    }
}

void kxBitUtils_Final() {}

uint8_t ReverseBits8(uint32_t Value) { return BitReverseTable[Value & 0xFF]; }

uint16_t ReverseBits16(uint32_t Value) {
  return uint16_t((ReverseBits8(Value) << 8) | ReverseBits8(Value >> 8));
}

uint32_t ReverseBits32(uint32_t Value) {
  return (uint32_t(ReverseBits16(Value & 0xFFFF)) << 16) | ReverseBits16(Value >> 16);
}

uint32_t PopCountParallel(uint32_t X) {
  X = X - ((X >> 1) & 0x55555555u);
  X = (X & 0x33333333u) + ((X >> 2) & 0x33333333u);
  X = (X + (X >> 4)) & 0x0F0F0F0Fu;
  X = X + (X >> 8);
  X = X + (X >> 16);
  // The additions leave partial sums in the higher bits; the total is at most 32 and fits in the
  // low six.
  return X & 0x3F;
}

int32_t PopCount(uint32_t Value) {
  int32_t N = 0;
  for (; Value != 0; Value >>= 8) N += BitCountTable[Value & 0xFF];
  return N;
}

int32_t CountZeroBits(uint32_t Value) { return 32 - PopCount(Value); }
int32_t Parity8(uint32_t Value) { return PopCount(Value & 0xFF) & 1; }
int32_t Parity16(uint32_t Value) { return PopCount(Value & 0xFFFF) & 1; }
int32_t Parity32(uint32_t Value) { return PopCount(Value) & 1; }

int32_t LeadingZeros32(uint32_t Value) {
  // The highest non-zero byte is looked up and the zero bytes above it add 8 each: 0x1234 gives 3
  // for 0x12 plus 16, so 19.
  if (Value < 0x100) return BitIndexTable[Value] + 24;
  if (Value < 0x10000) return BitIndexTable[Value >> 8] + 16;
  if (Value < 0x1000000) return BitIndexTable[Value >> 16] + 8;
  return BitIndexTable[Value >> 24];
}

int32_t TrailingZeros32(uint32_t Value) {
  int32_t N = 0;
  for (int32_t k = 0; k < 4; ++k, Value >>= 8) {
    // A zero byte adds 8 and the loop goes on: 0x600 gives 8 + 1 = 9, and 0 adds up to 32.
    N += BitIndexTable[256 + (Value & 0xFF)];
    if (Value & 0xFF) break;
  }
  return N;
}

uint32_t NextPowerOfTwo(uint32_t Value) {
  uint32_t Mask = (Value >> 1) | (Value >> 2);
  Mask |= Mask >> 2;
  Mask |= Mask >> 4;
  Mask |= Mask >> 8;
  Mask |= Mask >> 16;
  // Mask now has every bit below the highest one set, so High keeps that bit alone: 5 gives High 4
  // and result 8, while 4 stays 4.
  uint32_t High = Value & ~Mask;
  return int32_t(Value) > int32_t(High) ? High << 1 : High;
}

uint64_t NextPowerOfTwo64(uint64_t Value) {
  uint64_t Mask = (Value >> 1) | (Value >> 2);
  Mask |= Mask >> 2;
  Mask |= Mask >> 4;
  Mask |= Mask >> 8;
  Mask |= Mask >> 16;
  Mask |= Mask >> 32;
  uint64_t High = Value & ~Mask;
  return int64_t(Value) > int64_t(High) ? High << 1 : High;
}

// ---- TBitSet ----

void TBitSet::Create(int32_t ASize) {
  TRefObject::Create();
  SetSize(ASize);
}

void TBitSet::Dispose() {
  Clear();
  TRefObject::Dispose();
}

void TBitSet::Clear() {
  FSize = 0;
  std::vector<uint8_t>().swap(FData);
}

void TBitSet::SetSize(int32_t N) {
  if (N == FSize) return;
  if (N <= 0) {
    Clear();
    return;
  }
  if (N < FSize) {
    int32_t I = N;
    // Single bits are cleared up to a byte boundary, whole bytes after it: going from 20 to 10
    // clears bits 10 to 15, then byte 2.
    for (; I < FSize && (I & 7) != 0; ++I) AndNotBits(FData[size_t(I >> 3)], uint8_t(1u << (I & 7)));
    if (I < FSize) std::fill(FData.begin() + (I >> 3), FData.begin() + ((FSize - 1) >> 3) + 1, 0);
  } else {
    size_t Bytes = size_t((N - 1) / 8 + 1);
    if (FData.size() < Bytes) FData.resize(Bytes, 0);
  }
  FSize = N;
}

bool TBitSet::GetBit(int32_t I) const {
  if (uint32_t(I) >= uint32_t(FSize)) return false;
  return (FData[size_t(I >> 3)] >> (I & 7)) & 1;
}

void TBitSet::SetBit(int32_t I, bool Value) {
  if (uint32_t(I) >= uint32_t(FSize)) return;
  uint8_t Mask = uint8_t(1u << (I & 7));
  if (Value)
    OrBits(FData[size_t(I >> 3)], Mask);
  else
    AndNotBits(FData[size_t(I >> 3)], Mask);
}

int32_t TBitSet::Find(bool Value, int32_t Start, int32_t Count) const {
  if (Start < 0) {
    Count += Start;
    Start = 0;
  }
  // Comparing Count with the room left avoids Start + Count, which would overflow for a Count of
  // 2147483647.
  int32_t End = Start + std::min(Count, FSize - Start);
  if (End <= Start) return Start;
  int32_t I = Start;
  for (; I < End && (I & 7) != 0; ++I)
    if (GetBit(I) == Value) return I;
  const uint8_t Skip = Value ? 0x00 : 0xFF;
  while (End - I >= 8 && FData[size_t(I >> 3)] == Skip) I += 8;
  // What is left lies in one byte: fewer than 8 bits before End, or a byte
  // that holds the value.
  for (int32_t First = I; I < End; ++I) {
    if (I > First && (I & 7) == 0) SYS_ASSERT(false, "", "kxBitUtils", LineFindCrossedByte);
    if (GetBit(I) == Value) return I;
  }
  return End;
}

int32_t TBitSet::FindLast(bool Value) const {
  int32_t I = FSize - 1;
  const uint8_t Skip = Value ? 0x00 : 0xFF;
  while (I >= 0) {
    // A whole byte below the top can be passed over when it cannot hold the value.
    if ((I & 7) == 7 && FData[size_t(I >> 3)] == Skip) {
      I -= 8;
      continue;
    }
    if (GetBit(I) == Value) return I;
    --I;
  }
  return FSize;
}

void BitSetSelfTest() {
  auto Set = MakeRef<TBitSet>(1000);
  for (int32_t i = 100; i <= 200; ++i) Set->SetBit(i, true);
  // Takes all paths of Find: bits 100 to 103 singly, bytes 13 to 24 skipped as 0xFF, then bits 200
  // and 201.
  int32_t Found = Set->Find(false, 100, 2147483647);
  Set.Reset();
  SYS_ASSERT(Found == 201, "BitTestError", "kxBitUtils", LineSelfTest);
}
