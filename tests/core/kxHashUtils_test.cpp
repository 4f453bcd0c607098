/*
 * Checks the string hashes, the choice of a prime for a size, and a hash list from strings to
 * integers. The hash is compared with a plain reference on random bytes, and the list with a
 * std::map under random edits. Some tests read the list's fields directly, so they also fix how
 * entries are handed out, freed and reused.
 */
#include "core/kxHashUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

// The hash by its definition, with the wrap in 64 bits made explicit.
uint32_t ElfReference(const std::string& S) {
  uint64_t H = 0;
  for (unsigned char C : S) {
    H = ((H << 4) + C) & 0xFFFFFFFFu;
    // Once bits 28 to 31 are in use, they are folded into bits 4 to 7 and cleared, which keeps the
    // hash below 2^28.
    if (H >= 0x10000000u) H = (H ^ ((H >> 28) << 4)) & 0x0FFFFFFFu;
  }
  return uint32_t(H);
}

TEST(StringHash, ElfHash) {
  EXPECT_EQ(StringHash(""), 0u);
  // The steps are 0x61, then 0x610 + 0x62 = 0x672, then 0x6720 + 0x63 = 0x6783.
  EXPECT_EQ(StringHash("abc"), 0x6783u);
  std::mt19937 Rng(4);
  for (int i = 0; i < 500; ++i) {
    std::string S(Rng() % 40, ' ');
    for (char& C : S) C = char(Rng());
    EXPECT_EQ(StringHash(S), ElfReference(S));
    EXPECT_LT(StringHash(S), 0x10000000u);
  }
  // The first byte is the length, so the trailing z must not be hashed.
  const uint8_t Short[] = {3, 'a', 'b', 'c', 'z'};
  EXPECT_EQ(ShortStringHash(Short), 0x6783u);
  EXPECT_EQ(WideLowByteHash(u"\u0161\u0262c"), 0x6783u);  // low bytes 61 62 63
  EXPECT_EQ(WideLowByteHashMod(u"abc", 100), 0x6783u % 100);
  // A modulus of 0 gives 0 instead of a division by zero.
  EXPECT_EQ(WideLowByteHashMod(u"abc", 0), 0u);
}

TEST(PrimeForSize, HighestBitPicksThePrime) {
  EXPECT_EQ(PrimeForSize(0), 0);
  EXPECT_EQ(PrimeForSize(-5), 0);
  EXPECT_EQ(PrimeForSize(1), 1);
  // The highest bit of 100 is 64, and 61 is the prime just below it, so the result can be smaller
  // than the size asked for.
  EXPECT_EQ(PrimeForSize(100), 61);
  EXPECT_EQ(PrimeForSize(1024), 1021);
  EXPECT_EQ(PrimeForSize(2147483647), 1073741789);
  EXPECT_EQ(HashPrimes[31], 2147483647);
}

TEST(TIntHashList, ZeroFilledTableAndGrowth) {
  TIntHashList T;
  EXPECT_EQ(T.GetValue("a", -7), -7);
  EXPECT_EQ(T.IndexOf("a"), -1);
  EXPECT_FALSE(T.Remove("a"));
  T.SetValue("k0", 0);
  EXPECT_EQ(T.Size, 16);
  for (int i = 1; i < 16; ++i) T.SetValue(std::string("k").append(std::to_string(i)), i);
  EXPECT_EQ(T.Size, 16);
  // The first 16 keys fill the table; the seventeenth doubles it, and the earlier keys must still
  // be found.
  T.SetValue("k16", 16);
  EXPECT_EQ(T.Size, 32);
  EXPECT_EQ(T.Items.size(), 32u);
  for (int i = 0; i <= 16; ++i) EXPECT_EQ(T.GetValue(std::string("k").append(std::to_string(i)), -1), i);
  T.SetValue("k3", 33);
  EXPECT_EQ(T.GetValue("k3", -1), 33);
  EXPECT_EQ(T.Used, 17);
}

TEST(TIntHashList, RemovedEntriesAreReused) {
  TIntHashList T;
  for (const char* K : {"a", "b", "c"}) T.SetValue(K, 1);
  int32_t Index = T.IndexOf("b");
  EXPECT_TRUE(T.Remove("b"));
  EXPECT_FALSE(T.Contains("b"));
  EXPECT_FALSE(T.Remove("b"));
  EXPECT_EQ(T.Items[size_t(Index)].Key, "");
  EXPECT_EQ(T.Items[size_t(Index)].Hash, 1u);
  EXPECT_EQ(T.Items[size_t(Index)].Value, 1);  // a freed entry keeps its value
  // FreeHead holds the index plus one, so 0 can mean that nothing is free.
  EXPECT_EQ(T.FreeHead, Index + 1);
  T.SetValue("d", 4);
  EXPECT_EQ(T.IndexOf("d"), Index);
  // Used counts entries handed out, live or freed, so reusing one leaves it at 3.
  EXPECT_EQ(T.Used, 3);
  EXPECT_EQ(T.FreeHead, 0);
  EXPECT_EQ(T.ExchangeValue("e", 5, -1), -1);
  EXPECT_EQ(T.ExchangeValue("e", 6, -1), 5);
  EXPECT_EQ(T.GetValue("e", 0), 6);
  // Wide keys share the table with byte keys through UTF-8: U+00E9 is stored as C3 A9.
  T.SetValueW(u"\u00e9", 11);
  EXPECT_EQ(T.GetValue("\xC3\xA9", 0), 11);
  EXPECT_EQ(T.GetValueW(u"\u00e9", 0), 11);
  EXPECT_EQ(T.GetValueW(u"\U0001F600", -3), -3);
  T.Clear();
  EXPECT_EQ(T.Size, 0);
  EXPECT_EQ(T.GetValue("a", 9), 9);
}

TEST(TIntHashList, BehavesAsAMapUnderRandomEdits) {
  std::mt19937 Rng(8);
  TIntHashList T;
  std::map<std::string, int32_t> Ref;
  for (int Step = 0; Step < 20000; ++Step) {
    std::string Key = std::string("k").append(std::to_string(Rng() % 300));
    if (Step % 1000 == 0) Key = "";  // the empty key is an ordinary key
    switch (Rng() % 3) {
      case 0:
        T.SetValue(Key, Step);
        Ref[Key] = Step;
        break;
      case 1:
        EXPECT_EQ(T.Remove(Key), Ref.erase(Key) == 1);
        break;
      default:
        EXPECT_EQ(T.GetValue(Key, -1), Ref.count(Key) ? Ref[Key] : -1);
    }
  }
  for (auto& [K, V] : Ref) EXPECT_EQ(T.GetValue(K, -1), V);
  // Live entries plus the free list account for every handed-out entry.
  int32_t Free = 0;
  // FreeHead is one-based, but Next holds a plain index and ends the chain with a negative value.
  for (int32_t I = T.FreeHead - 1; I >= 0; I = T.Items[size_t(I)].Next) ++Free;
  EXPECT_EQ(int32_t(Ref.size()) + Free, T.Used);
  // With at most 301 different keys and freed entries reused, doubling from 16 has to stop at 512.
  EXPECT_LE(T.Size, 512);
}

}  // namespace
