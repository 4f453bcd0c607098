/*
 * Compares the bit tables and counting functions with compiler builtins, and the searches of
 * TBitSet with a plain scan, next to fixed edge values. The random generators have constant seeds,
 * so a failing value comes up again on the next run. TBitSet searches report a miss by a position
 * and not by -1, which shapes many of the expected numbers.
 */
#include "core/kxBitUtils.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/TestSupport.h"

using kxtest::ExpectAssertions;
using kxtest::StdOutCapture;

namespace {

TEST(BitTables, AgreeWithTheBuiltins) {
  for (uint32_t b = 0; b < 256; ++b) {
    uint8_t Rev = 0;
    for (int k = 0; k < 8; ++k)
      if (b & (1u << k)) Rev = uint8_t(Rev | (0x80u >> k));
    EXPECT_EQ(BitReverseTable[b], Rev) << b;
    EXPECT_EQ(BitCountTable[b], __builtin_popcount(b)) << b;
    EXPECT_EQ(PopCountParallel(b), uint32_t(__builtin_popcount(b))) << b;
    // The builtins count within 32 bits, so a byte's leading zeros are 24 fewer: b = 1 gives 31 -
    // 24 = 7. They are undefined for 0, hence the separate 8.
    EXPECT_EQ(BitIndexTable[b], b ? __builtin_clz(b) - 24 : 8) << b;
    EXPECT_EQ(BitIndexTable[256 + b], b ? __builtin_ctz(b) : 8) << b;
  }
  std::mt19937 Rng(5);
  for (int i = 0; i < 2000; ++i) {
    // The random shift spreads the values over all bit lengths; unshifted ones would seldom have
    // many leading zeros.
    uint32_t V = Rng() >> (Rng() % 32);
    EXPECT_EQ(PopCount(V), __builtin_popcount(V));
    EXPECT_EQ(LeadingZeros32(V), V ? __builtin_clz(V) : 32) << V;
    EXPECT_EQ(TrailingZeros32(V), V ? __builtin_ctz(V) : 32) << V;
    EXPECT_EQ(ReverseBits32(ReverseBits32(V)), V);
  }
}

TEST(BitTables, EdgeValues) {
  EXPECT_EQ(ReverseBits8(1), 128);
  EXPECT_EQ(ReverseBits8(0x101), 128);  // low 8 bits only
  EXPECT_EQ(ReverseBits16(0x0001), 0x8000);
  EXPECT_EQ(ReverseBits32(1), 0x80000000u);
  EXPECT_EQ(PopCount(0), 0);
  EXPECT_EQ(PopCount(0xFFFFFFFFu), 32);
  EXPECT_EQ(CountZeroBits(0xF0), 28);
  EXPECT_EQ(Parity8(3), 0);
  EXPECT_EQ(Parity8(7), 1);
  // Bit 16 lies outside the 16 bits counted; with it the parity would be 0.
  EXPECT_EQ(Parity16(0x10001), 1);
  EXPECT_EQ(Parity32(0x80000001u), 0);
  EXPECT_EQ(LeadingZeros32(0), 32);
  EXPECT_EQ(LeadingZeros32(1), 31);
  EXPECT_EQ(LeadingZeros32(0x80000000u), 0);
  EXPECT_EQ(TrailingZeros32(0), 32);
  EXPECT_EQ(TrailingZeros32(0x100), 8);
  EXPECT_EQ(TrailingZeros32(0x80000000u), 31);
}

TEST(NextPowerOfTwo, SignedComparisonAboveTwoToThe31) {
  // Zero stays 0, and 0 is also the result when the next power, 2 to the 32nd, no longer fits.
  struct {
    uint32_t In, Out;
  } Cases[] = {{0, 0},       {1, 1},        {2, 2},          {3, 4},          {1024, 1024}, {1025, 2048},
               {0x40000001u, 0x80000000u}, {0x80000000u, 0x80000000u}, {0x80000001u, 0}, {0xFFFFFFFFu, 0}};
  for (auto& C : Cases) EXPECT_EQ(NextPowerOfTwo(C.In), C.Out) << C.In;
  EXPECT_EQ(NextPowerOfTwo64(0), 0u);
  EXPECT_EQ(NextPowerOfTwo64(3), 4u);
  EXPECT_EQ(NextPowerOfTwo64(0x100000001ull), 0x200000000ull);
  EXPECT_EQ(NextPowerOfTwo64(0x8000000000000000ull), 0x8000000000000000ull);
  EXPECT_EQ(NextPowerOfTwo64(0x8000000000000001ull), 0u);
}

TEST(TBitSet, FindAndFindLast) {
  auto S = MakeRef<TBitSet>(10);
  S->SetBit(3, true);
  S->SetBit(9, true);
  S->SetBit(10, true);  // ignored
  S->SetBit(-1, true);
  EXPECT_FALSE(S->GetBit(10));
  EXPECT_FALSE(S->GetBit(-1));
  // A search that finds nothing returns the end of its range, cut to the size, or the start when
  // the range is empty.
  EXPECT_EQ(S->Find(true, 0, 100), 3);
  EXPECT_EQ(S->Find(true, 4, 100), 9);
  EXPECT_EQ(S->Find(true, -2, 5), 3);  // only bits 0 .. 2: the range's end
  EXPECT_EQ(S->Find(true, 10, 5), 10);
  EXPECT_EQ(S->Find(false, 3, 0), 3);
  EXPECT_EQ(S->FindLast(true), 9);
  EXPECT_EQ(S->FindLast(false), 8);

  // Growing again must not bring back bit 9, so shrinking has to clear what it drops.
  S->SetSize(5);
  EXPECT_FALSE(S->GetBit(9));
  S->SetSize(10);
  EXPECT_FALSE(S->GetBit(9));
  EXPECT_TRUE(S->GetBit(3));
  EXPECT_EQ(S->FindLast(true), 3);
  S->SetSize(0);
  EXPECT_EQ(S->GetSize(), 0);
  EXPECT_TRUE(S->GetData().empty());
  EXPECT_EQ(S->FindLast(true), 0);
  EXPECT_EQ(S->Find(true, 0, 10), 0);
}

TEST(TBitSet, SearchesMatchABitByBitScan) {
  std::mt19937 Rng(9);
  for (int Round = 0; Round < 60; ++Round) {
    int32_t Size = int32_t(Rng() % 200);
    auto S = MakeRef<TBitSet>(Size);
    int Density = int(Rng() % 4);  // sparse, dense, all clear, all set
    for (int32_t i = 0; i < Size; ++i) {
      bool V = Density == 0 ? Rng() % 40 == 0 : Density == 1 ? Rng() % 40 != 0 : Density == 3;
      S->SetBit(i, V);
    }
    for (bool Value : {false, true}) {
      for (int k = 0; k < 30; ++k) {
        int32_t Start = int32_t(Rng() % 240) - 20, Count = int32_t(Rng() % 240) - 20;
        int32_t St = Start, Cn = Count;
        // A negative Start uses up part of Count: -2 and 5 become 0 and 3. With Start above Size,
        // Size - St is negative and the expected answer is Start itself.
        if (St < 0) {
          Cn += St;
          St = 0;
        }
        int32_t End = St + std::min(Cn, Size - St), Expected = End <= St ? St : End;
        for (int32_t i = St; i < End; ++i)
          if (S->GetBit(i) == Value) {
            Expected = i;
            break;
          }
        EXPECT_EQ(S->Find(Value, Start, Count), Expected) << Size << " " << Start << " " << Count;
      }
      // FindLast answers Size when no bit matches, which is 0 for an empty set.
      int32_t Last = Size;
      for (int32_t i = Size - 1; i >= 0; --i)
        if (S->GetBit(i) == Value) {
          Last = i;
          break;
        }
      EXPECT_EQ(S->FindLast(Value), Last);
    }
    // Shrinking clears the dropped bits in whole bytes as well.
    S->SetSize(Size / 3);
    S->SetSize(Size);
    for (int32_t i = Size / 3; i < Size; ++i) EXPECT_FALSE(S->GetBit(i));
  }
}

TEST(TBitSet, SelfTestPassesSilently) {
  StdOutCapture Out;
  BitSetSelfTest();
  EXPECT_EQ(Out.Text(), "");
}

}  // namespace
