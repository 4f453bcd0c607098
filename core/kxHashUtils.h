#pragma once
// TIntHashList: a small hash table from narrow-string keys to 32-bit integers,
// held by value inside its owner and empty when zero-filled. The entries and
// the bucket heads share one array: bucket B's chain starts at entry
// Items[B].Head - 1 (Head is 1-based, 0 for an empty bucket) and follows the
// 0-based Next links (-1 ends a chain). The bucket count is a power of two (16,
// then doubling) and equals the array's length. Removed entries (Key "", Hash
// 1) form a free list through Next and are reused before the table grows, so a
// table with a stable key set stops allocating. New entries go to the front of
// their chain.
//
// Also here: the ELF string hash the framework uses, and a table of primes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/KxTypes.h"

struct TIntHashItem {
  std::string Key;
  uint32_t Hash = 0;  // StringHash(Key)
  int32_t Value = 0;
  int32_t Next = 0;   // 0-based next entry of the same bucket, -1 at the end
  int32_t Head = 0;   // 1-based first entry of bucket number <this index>, 0 when empty
};
using TDynHashItemArray = std::vector<TIntHashItem>;

struct TIntHashList {
  TDynHashItemArray Items;
  int32_t Size = 0;      // buckets (and the length of Items); 0 when empty
  int32_t Used = 0;      // entries 0 .. Used - 1 were handed out (live or free)
  int32_t FreeHead = 0;  // 1-based first free entry, 0 when none

  // The value stored for Key, or Default.
  int32_t GetValue(std::string_view Key, int32_t Default) const;
  // Replaces the value of Key, or adds Key.
  void SetValue(std::string_view Key, int32_t Value);
  // Stores Value and returns the old one; an absent Key is added and Default returned.
  int32_t ExchangeValue(std::string_view Key, int32_t Value, int32_t Default);
  bool Contains(std::string_view Key) const { return IndexOf(Key) >= 0; }
  // True when Key was present; its entry goes to the free list (keeping its Value).
  bool Remove(std::string_view Key);
  // The entry index of Key, or -1.
  int32_t IndexOf(std::string_view Key) const;
  void Clear();
  // SetValue and GetValue for a UTF-16 key, encoded with UnicodeToUTF8 first.
  void SetValueW(const UnicodeString& Key, int32_t Value);
  int32_t GetValueW(const UnicodeString& Key, int32_t Default) const;

 private:
  // IndexOf with the key's hash already computed.
  int32_t Find(std::string_view Key, uint32_t Hash) const;
  void Add(std::string_view Key, uint32_t Hash, int32_t Value);
  // Re-chains every handed-out entry over N buckets (a power of two).
  void Grow(int32_t N);
  bool DeleteEntry(int32_t I);
};

// The ELF hash of the bytes: below 2^28.
uint32_t StringHash(std::string_view S);
// The ELF hash of a short string: a length byte, then that many bytes.
uint32_t ShortStringHash(const uint8_t* S);
// The ELF hash of the low byte of each UTF-16 code unit.
uint32_t WideLowByteHash(const UnicodeString& S);
// WideLowByteHash modulo N; 0 when N is 0.
uint32_t WideLowByteHashMod(const UnicodeString& S, uint32_t N);

// Entry I: the largest prime not above 2^I (entry 0 is 1).
extern const int32_t HashPrimes[32];
// 0 when N < 1, else HashPrimes[index of the highest set bit of N].
int32_t PrimeForSize(int32_t N);
