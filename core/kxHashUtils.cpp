/*
 * Hashes strings with the ELF function, looks up primes by size, and keeps a chained table from
 * strings to integers. Lookups go through Find; SetValue and ExchangeValue hand the hash they
 * computed on to Add when the key is absent. Add takes a freed slot first, then an unused one, and
 * calls Grow only when neither is left. Chains link by index, so they survive a reallocation of
 * Items, while references into Items do not.
 */
#include "core/kxHashUtils.h"

#include "core/SysObj.h"
#include "core/kxBitUtils.h"
#include "core/kxUTF8.h"

namespace {

// Assertion lines of this module.
constexpr int32_t LineNoRoom = 118;
constexpr int32_t LineNotPowerOfTwo = 142;
constexpr int32_t LineBrokenChain = 183;
constexpr int32_t LineRemoveFailed = 214;

inline uint32_t ElfStep(uint32_t H, uint8_t C) {
  H = (H << 4) + C;
  // The top four bits are folded into bits 4 to 7 and then cleared, keeping H below 2^28:
  // 0xABCDEF41 becomes 0x0BCDEFE1.
  if (H >= 0x10000000u) H = (H ^ ((H >> 28) << 4)) & 0x0FFFFFFFu;
  return H;
}

}  // namespace

const int32_t HashPrimes[32] = {
    1,        2,        3,        7,         13,        31,        61,        127,
    251,      509,      1021,     2039,      4093,      8191,      16381,     32749,
    65521,    131071,   262139,   524287,    1048573,   2097143,   4194301,   8388593,
    16777213, 33554393, 67108859, 134217689, 268435399, 536870909, 1073741789, 2147483647};

uint32_t StringHash(std::string_view S) {
  uint32_t H = 0;
  for (char C : S) H = ElfStep(H, uint8_t(C));
  return H;
}

uint32_t ShortStringHash(const uint8_t* S) {
  uint32_t H = 0;
  if (!S) return H;
  // The 32-bit counter lets the loop end at length 255, where an 8-bit one would wrap to 0.
  for (uint32_t i = 1; i <= S[0]; ++i) H = ElfStep(H, S[i]);
  return H;
}

uint32_t WideLowByteHash(const UnicodeString& S) {
  uint32_t H = 0;
  // Characters that differ only in the high byte hash alike: U+0141 and U+0041 both contribute
  // 0x41.
  for (char16_t C : S) H = ElfStep(H, uint8_t(C & 0xFF));
  return H;
}

uint32_t WideLowByteHashMod(const UnicodeString& S, uint32_t N) {
  return N == 0 ? 0 : WideLowByteHash(S) % N;
}

int32_t PrimeForSize(int32_t N) {
  if (N < 1) return 0;
  // N 100 has highest bit 6, so the result is 61; it can be smaller than N.
  return HashPrimes[31 - LeadingZeros32(uint32_t(N))];
}

// ---- TIntHashList ----

int32_t TIntHashList::IndexOf(std::string_view Key) const { return Size == 0 ? -1 : Find(Key, StringHash(Key)); }

int32_t TIntHashList::Find(std::string_view Key, uint32_t H) const {
  // With Size 0 the mask below would be all ones and would index an empty array.
  if (Size == 0) return -1;
  // Equal keys have equal hashes, so the stored hash only spares byte compares.
  for (int32_t I = Items[H & uint32_t(Size - 1)].Head - 1; I >= 0; I = Items[size_t(I)].Next) {
    const TIntHashItem& E = Items[size_t(I)];
    if (E.Hash == H && E.Key == Key) return I;
  }
  return -1;
}

int32_t TIntHashList::GetValue(std::string_view Key, int32_t Default) const {
  int32_t I = IndexOf(Key);
  return I >= 0 ? Items[size_t(I)].Value : Default;
}

void TIntHashList::SetValue(std::string_view Key, int32_t Value) {
  const uint32_t H = StringHash(Key);
  int32_t I = Find(Key, H);
  if (I >= 0)
    Items[size_t(I)].Value = Value;
  else
    Add(Key, H, Value);
}

int32_t TIntHashList::ExchangeValue(std::string_view Key, int32_t Value, int32_t Default) {
  const uint32_t H = StringHash(Key);
  int32_t I = Find(Key, H);
  if (I < 0) {
    Add(Key, H, Value);
    return Default;
  }
  int32_t Old = Items[size_t(I)].Value;
  Items[size_t(I)].Value = Value;
  return Old;
}

bool TIntHashList::Remove(std::string_view Key) {
  int32_t I = IndexOf(Key);
  if (I < 0) return false;
  bool Done = DeleteEntry(I);
  SYS_ASSERT(Done, "", "kxHashUtils", LineRemoveFailed);
  return Done;
}

void TIntHashList::SetValueW(const UnicodeString& Key, int32_t Value) { SetValue(UnicodeToUTF8(Key), Value); }

int32_t TIntHashList::GetValueW(const UnicodeString& Key, int32_t Default) const {
  return GetValue(UnicodeToUTF8(Key), Default);
}

void TIntHashList::Clear() {
  // Swapping with a temporary gives the memory back, which clear alone need not do.
  TDynHashItemArray().swap(Items);
  Size = 0;
  Used = 0;
  FreeHead = 0;
}

void TIntHashList::Add(std::string_view Key, uint32_t Hash, int32_t Value) {
  int32_t Slot;
  if (FreeHead > 0) {
    Slot = FreeHead - 1;
    // Next is 0-based and FreeHead 1-based, so the last free entry's -1 becomes 0, an empty list.
    FreeHead = Items[size_t(Slot)].Next + 1;
  } else {
    if (Used >= Size) Grow(Size == 0 ? 16 : Size * 2);
    if (Used >= Size) {
      SYS_ASSERT(false, "", "kxHashUtils", LineNoRoom);
      return;
    }
    Slot = Used++;
  }
  // These references are taken after Grow because its resize may move the array.
  TIntHashItem& Bucket = Items[Hash & uint32_t(Size - 1)];
  TIntHashItem& E = Items[size_t(Slot)];
  // The entry's own Head belongs to bucket number Slot and stays.
  E.Key.assign(Key);
  E.Hash = Hash;
  E.Value = Value;
  E.Next = Bucket.Head - 1;
  Bucket.Head = Slot + 1;
}

void TIntHashList::Grow(int32_t N) {
  if (N <= 0 || (N & (N - 1)) != 0) {
    SYS_ASSERT(false, "", "kxHashUtils", LineNotPowerOfTwo);
    return;
  }
  for (int32_t i = 0; i < Size; ++i) Items[size_t(i)].Head = 0;
  Size = N;
  Items.resize(size_t(N));
  // Growth happens only with an empty free list, so every entry here is live.
  for (int32_t J = 0; J < Used; ++J) {
    // A key with hash 0x672 sits in bucket 2 of 16 but in bucket 18 of 32, so each chain is
    // rebuilt.
    TIntHashItem& Bucket = Items[Items[size_t(J)].Hash & uint32_t(N - 1)];
    Items[size_t(J)].Next = Bucket.Head - 1;
    Bucket.Head = J + 1;
  }
}

bool TIntHashList::DeleteEntry(int32_t I) {
  if (I < 0 || I >= Used) return false;
  TIntHashItem& E = Items[size_t(I)];
  // A live empty key has hash 0, so hash 1 tells a freed entry from it.
  if (E.Key.empty() && E.Hash == 1) return false;  // already free
  TIntHashItem& Bucket = Items[E.Hash & uint32_t(Size - 1)];
  if (Bucket.Head - 1 == I) {
    Bucket.Head = E.Next + 1;
  } else {
    // Links run one way only, so the predecessor must be found by walking from the head.
    int32_t P = Bucket.Head - 1;
    while (P >= 0 && Items[size_t(P)].Next != I) P = Items[size_t(P)].Next;
    if (P < 0) {
      SYS_ASSERT(false, "", "kxHashUtils", LineBrokenChain);
      return false;
    }
    Items[size_t(P)].Next = E.Next;
  }
  // Head stays untouched because it belongs to bucket number I, whose chain may still be in use.
  E.Key.clear();
  E.Hash = 1;
  E.Next = FreeHead - 1;
  FreeHead = I + 1;
  return true;
}
