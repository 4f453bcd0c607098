/*
 * Decodes, compares and hashes UTF-8 byte ranges and UTF-16 ranges in place, without converting
 * one form to the other. Each range is first clamped to its data, then a loop takes one code point
 * at a time, folds it when case is ignored, and compares it or feeds it to a hash. Comparisons and
 * the keyed hash share the same decoding and folding helpers, so ranges that compare equal
 * ignoring case get the same keyed hash. The 32-bit hashes feed surrogates as separate 3-byte
 * sequences, which makes UTF-8 and UTF-16 sources agree. The functions keep no state between
 * calls; the keyed hasher lives only for one call.
 */
#include "core/kxByteStringUtils.h"

#include <cstring>

#include "core/SysObj.h"
#include "core/kxCaseFolding.h"

namespace {

// (Start, End) cut to a length: 0 <= Start, End <= Len (End compared unsigned).
inline void ClampBytes(size_t Len, int32_t& Start, int64_t& End, int32_t EndIn) {
  // Start is not cut to Len; a Start past the end simply gives an empty range, because the loops
  // run only while it is below End.
  if (Start < 0) Start = 0;
  End = uint32_t(EndIn) > Len ? int64_t(Len) : int64_t(EndIn);
}

// A 1-based UTF-16 range as 0-based [First, Last).
inline void ClampUnits(const UnicodeString& S, int32_t Index, int32_t Count, int64_t& First, int64_t& Last) {
  // The sums are done in 64 bits, so a large Index plus a large Count cannot overflow before the
  // cut.
  First = Index < 1 ? 0 : int64_t(Index) - 1;
  if (First > int64_t(S.size())) First = int64_t(S.size());
  Last = Count <= 0 ? First : First + Count;
  if (Last > int64_t(S.size())) Last = int64_t(S.size());
}

inline bool IsHigh(uint32_t U) { return U >= 0xD800 && U <= 0xDBFF; }
// Callers remove -1 and decoded values above 0x10FFFF first, which keeps the page index C >> 8 at
// 0x10FF or less.
inline uint32_t FoldOne(uint32_t C) { return TCharPage::Fold(CasePages[C >> 8], C); }

// Length and first value bits of a lead byte; 0 for one that cannot lead.
inline int32_t LeadLength(uint8_t L, int32_t& Value) {
  // The XOR strips the length marker: C3 gives Value 3 and length 2. When the result is 0, Value
  // is left unset and must not be read.
  if (L >= 0xC0 && L <= 0xDF) return Value = L ^ 0xC0, 2;
  if (L >= 0xE0 && L <= 0xEF) return Value = L ^ 0xE0, 3;
  if (L >= 0xF0 && L <= 0xF7) return Value = L ^ 0xF0, 4;
  if (L >= 0xF8 && L <= 0xFB) return Value = L ^ 0xF8, 5;
  if (L >= 0xFC && L <= 0xFD) return Value = L ^ 0xFC, 6;
  return 0;
}

// One code point of a byte range: a byte below 0x80 directly, else decoded;
// -1 for an invalid sequence, one running past End or a value above U+10FFFF.
inline int32_t NextCodePoint(std::span<const uint8_t> B, int32_t& I, int64_t End) {
  const uint8_t L = B[size_t(I)];
  if (L < 0x80) {
    ++I;
    return L;
  }
  int32_t C = DecodeUTF8Char(B, I);
  if (I > End || C > 0x10FFFF) C = -1;
  return C;
}

// Byte side of the ignore-case comparisons.
inline int32_t FoldByteSide(int32_t C) {
  // -1 must pass through unfolded: it is no table index, and it has to stay below every real code
  // point.
  if (C < 0) return C;
  if (C < 0x80) return C >= 'A' && C <= 'Z' ? C + 32 : C;
  return int32_t(FoldOne(uint32_t(C)));
}

// One code point of a UTF-16 range, a pair inside the range joined.
inline uint32_t NextUnit(const UnicodeString& S, int64_t& I, int64_t Last) {
  uint32_t C = S[size_t(I++)];
  // A high surrogate that is the last unit of the range stays single, even if its partner follows
  // in the string.
  if (IsHigh(C) && I < Last && JoinSurrogate(C, S[size_t(I)])) ++I;
  return C;
}

template <bool Caseless>
int32_t CompareBytes(std::span<const uint8_t> A, std::span<const uint8_t> B, int32_t StartA, int32_t EndA,
                     int32_t StartB, int32_t EndB) {
  int64_t EA, EB;
  ClampBytes(A.size(), StartA, EA, EndA);
  ClampBytes(B.size(), StartB, EB, EndB);
  int32_t IA = StartA, IB = StartB;
  while (IA < EA && IB < EB) {
    int32_t CA = NextCodePoint(A, IA, EA), CB = NextCodePoint(B, IB, EB);
    if (Caseless) {
      CA = FoldByteSide(CA);
      CB = FoldByteSide(CB);
    }
    // Values lie between -1 and 0x10FFFF, so the difference cannot overflow. Two invalid sequences
    // both give -1 and count as equal, whatever their bytes.
    if (CA != CB) return CA - CB;
  }
  if (IA < EA) return 1;
  if (IB < EB) return -1;
  return 0;
}

template <bool Caseless>
int32_t CompareBytesUnits(std::span<const uint8_t> A, int32_t StartA, int32_t EndA, const UnicodeString& S,
                          int32_t Index, int32_t Count) {
  int64_t EA, First, Last;
  ClampBytes(A.size(), StartA, EA, EndA);
  ClampUnits(S, Index, Count, First, Last);
  int32_t IA = StartA;
  int64_t IS = First;
  while (IA < EA && IS < Last) {
    int32_t CA = NextCodePoint(A, IA, EA);
    int32_t CS = int32_t(NextUnit(S, IS, Last));
    if (Caseless) {
      CA = FoldByteSide(CA);
      // ASCII units go through the table here while the byte side lowers A-Z directly, so the
      // table has to give the same letters.
      CS = int32_t(FoldOne(uint32_t(CS)));
    }
    if (CA != CS) return CA - CS;
  }
  if (IA < EA) return 1;
  if (IS < Last) return -1;
  return 0;
}

}  // namespace

int32_t IntToDecimalBytes(int32_t Value, std::span<uint8_t> Buffer, int32_t Pos, int32_t Limit) {
  if (Pos < 0) Pos = 0;
  uint8_t Digits[16];
  int32_t N = 0;
  // Negating in unsigned arithmetic also handles the lowest value: -2147483648 gives the magnitude
  // 2147483648, which int32_t cannot hold.
  uint32_t Mag = Value < 0 ? 0u - uint32_t(Value) : uint32_t(Value);
  do {
    // Digits come out lowest first and are copied back in reverse. The loop body runs at least
    // once, so 0 yields one digit.
    Digits[N++] = uint8_t('0' + Mag % 10);
    Mag /= 10;
  } while (Mag != 0);
  SYS_ASSERT(N <= 10, "", "kxByteStringUtils", 76);
  const int32_t Len = N + (Value < 0 ? 1 : 0);
  const int64_t End = Limit < int64_t(Buffer.size()) ? Limit : int64_t(Buffer.size());
  // With Value -45, Pos 0 and Limit 2, Len is 3 and does not fit, so -3 is returned and the buffer
  // stays untouched.
  if (int64_t(Pos) + Len > End) return -Len;
  uint8_t* D = Buffer.data() + Pos;
  if (Value < 0) *D++ = '-';
  while (N > 0) *D++ = Digits[--N];
  return Len;
}

int32_t DecodeUTF8Char(std::span<const uint8_t> Bytes, int32_t& Pos) {
  const int64_t Len = int64_t(Bytes.size());
  if (Pos < 0 || Pos >= Len) return -1;
  const uint8_t* P = Bytes.data();
  const uint8_t L = P[Pos++];
  if (L < 0x80) return L;
  int32_t Value;
  const int32_t N = LeadLength(L, Value);
  // A stray continuation byte or an impossible lead takes all continuation bytes after it along,
  // so the whole run reads as one invalid sequence.
  if (N == 0) {
    while (Pos < Len && (P[Pos] & 0xC0) == 0x80) ++Pos;
    return -1;
  }
  const int64_t SeqEnd = int64_t(Pos) - 1 + N;
  if (SeqEnd > Len) {
    // Pos may now exceed the length, so callers must test it with less-than, not for equality.
    Pos = int32_t(SeqEnd);
    return -1;
  }
  for (int32_t K = 1; K < N; ++K) {
    const uint8_t C = P[Pos];
    if ((C & 0xC0) != 0x80) return -1;
    // E2 82 AC goes 2, 0x82, 0x20AC. The longest form carries 1 + 5 * 6 = 31 bits, so Value never
    // turns negative. Overlong forms are accepted.
    Value = (Value << 6) | (C & 0x3F);
    ++Pos;
  }
  if (Value >= 0xD800 && Value <= 0xDBFF && Pos < Len) {
    // A pair written as two 3-byte sequences reads as one code point.
    int32_t Low;
    // The following sequence is only examined ahead; Pos moves past it only if it proves to be a
    // low surrogate. Otherwise the high surrogate is returned alone and the next call reads that
    // sequence.
    const int32_t N2 = P[Pos] >= 0xE0 ? LeadLength(P[Pos], Low) : 0;
    if (N2 > 0 && int64_t(Pos) + N2 <= Len) {
      bool Valid = true;
      for (int32_t K = 1; K < N2 && Valid; ++K) {
        const uint8_t C = P[Pos + K];
        Valid = (C & 0xC0) == 0x80;
        Low = (Low << 6) | (C & 0x3F);
      }
      if (Valid && Low >= 0xDC00 && Low <= 0xDFFF) {
        Pos += N2;
        // ED A0 BD ED B8 80 decodes to D83D and DE00, giving 0x10000 + 0xF400 + 0x200 = 0x1F600.
        return 0x10000 + ((Value & 0x3FF) << 10) + (Low - 0xDC00);
      }
    }
  }
  return Value;
}

int32_t CompareUTF8(std::span<const uint8_t> A, std::span<const uint8_t> B, int32_t StartA, int32_t EndA,
                    int32_t StartB, int32_t EndB) {
  return CompareBytes<false>(A, B, StartA, EndA, StartB, EndB);
}

int32_t CompareUTF8IgnoreCase(std::span<const uint8_t> A, std::span<const uint8_t> B, int32_t StartA,
                              int32_t EndA, int32_t StartB, int32_t EndB) {
  // Folding to lower case also affects the order: 'Z' against '_' gives 0x7A - 0x5F = 27 here, but
  // -5 in the case-sensitive comparison.
  return CompareBytes<true>(A, B, StartA, EndA, StartB, EndB);
}

int32_t CompareUTF8Unicode(std::span<const uint8_t> A, int32_t StartA, int32_t EndA, const UnicodeString& S,
                           int32_t Index, int32_t Count) {
  return CompareBytesUnits<false>(A, StartA, EndA, S, Index, Count);
}

int32_t CompareUTF8UnicodeIgnoreCase(std::span<const uint8_t> A, int32_t StartA, int32_t EndA,
                                     const UnicodeString& S, int32_t Index, int32_t Count) {
  return CompareBytesUnits<true>(A, StartA, EndA, S, Index, Count);
}

// ---- hashes ----

uint32_t HashBytes(uint32_t Seed, std::span<const uint8_t> Bytes, int32_t Start, int32_t End) {
  int64_t E;
  ClampBytes(Bytes.size(), Start, E, End);
  // Passing the hash of one piece as Seed for the next gives the same result as hashing both
  // pieces as one text.
  uint32_t H = Seed;
  for (int64_t I = Start; I < E; ++I) H = HashStep(H, Bytes[size_t(I)]);
  return H;
}

uint32_t HashBytes(std::span<const uint8_t> Bytes, int32_t Start, int32_t End) {
  return HashBytes(0, Bytes, Start, End);
}

uint32_t HashInteger(int32_t Value) {
  // Eleven bytes hold the longest text, a sign and ten digits, so N is always a positive length
  // here.
  uint8_t Buffer[11];
  const int32_t N = IntToDecimalBytes(Value, Buffer, 0, 2147483647);
  return HashBytes(0, Buffer, 0, N);
}

uint32_t HashCodePoint(uint32_t H, uint32_t C) {
  if (C <= 0x7F) return HashStep(H, uint8_t(C));
  if (C <= 0x7FF) return HashStep(HashStep(H, uint8_t(0xC0 | (C >> 6))), uint8_t(0x80 | (C & 0x3F)));
  if (C <= 0xFFFF) {
    H = HashStep(H, uint8_t(0xE0 | (C >> 12)));
    H = HashStep(H, uint8_t(0x80 | ((C >> 6) & 0x3F)));
    return HashStep(H, uint8_t(0x80 | (C & 0x3F)));
  }
  if (C <= 0x10FFFF) {
    const uint32_t D = C - 0x10000;
    // U+1F600 has D = 0xF600 and is hashed as D83D then DE00. Both halves are below 0x10000, so
    // the recursion goes one level deep.
    return HashCodePoint(HashCodePoint(H, 0xD800 | (D >> 10)), 0xDC00 | (D & 0x3FF));
  }
  return H;
}

namespace {

inline uint8_t LowerAscii(uint32_t C) { return uint8_t(C >= 'A' && C <= 'Z' ? C + 32 : C); }

// The code points of the byte range into the hash; Caseless lowers A-Z and
// folds the rest. An invalid sequence (-1) leaves the hash unchanged.
template <bool Caseless>
uint32_t HashCodePoints(std::span<const uint8_t> Bytes, int32_t Start, int32_t End) {
  int64_t E;
  ClampBytes(Bytes.size(), Start, E, End);
  uint32_t H = 0;
  int32_t I = Start;
  while (I < E) {
    const uint8_t L = Bytes[size_t(I)];
    if (L < 0x80) {
      H = HashStep(H, Caseless ? LowerAscii(L) : L);
      ++I;
      continue;
    }
    const int32_t C = DecodeUTF8Char(Bytes, I);
    if (!Caseless) {
      // An invalid -1 becomes 0xFFFFFFFF, which HashCodePoint ignores because it is above
      // 0x10FFFF.
      H = HashCodePoint(H, uint32_t(C));
    } else if (C >= 0 && C < 0x80) {  // an overlong form of an ASCII character
      // For example C1 81 decodes to 0x41 and is hashed as 'a', the same as a plain 'A'.
      H = HashStep(H, LowerAscii(uint32_t(C)));
    } else if (C >= 0x80 && C <= 0x10FFFF) {
      H = HashCodePoint(H, FoldOne(uint32_t(C)));
    }
  }
  return H;
}

}  // namespace

uint32_t HashUTF8(std::span<const uint8_t> Bytes, int32_t Start, int32_t End) {
  return HashCodePoints<false>(Bytes, Start, End);
}

uint32_t HashUTF8IgnoreCase(std::span<const uint8_t> Bytes, int32_t Start, int32_t End) {
  return HashCodePoints<true>(Bytes, Start, End);
}

uint32_t HashUnicode(const UnicodeString& S, int32_t Index, int32_t Count) {
  int64_t First, Last;
  ClampUnits(S, Index, Count, First, Last);
  uint32_t H = 0;
  // Units need no joining, since HashCodePoint would split a joined pair into the same two
  // surrogates again.
  for (int64_t I = First; I < Last; ++I) H = HashCodePoint(H, S[size_t(I)]);
  return H;
}

uint32_t HashUnicodeIgnoreCase(const UnicodeString& S, int32_t Index, int32_t Count) {
  int64_t First, Last;
  ClampUnits(S, Index, Count, First, Last);
  uint32_t H = 0;
  int64_t I = First;
  while (I < Last) {
    const char16_t U = S[size_t(I)];
    if (U < 0x80) {
      H = HashStep(H, LowerAscii(U));
      ++I;
      continue;
    }
    // Here pairs must be joined, because case folding applies to the whole code point;
    // HashCodePoint splits the folded result again.
    H = HashCodePoint(H, FoldOne(NextUnit(S, I, Last)));
  }
  return H;
}

// ---- the keyed name hash ----

namespace {

// B must be 1 to 63, as a shift by 64 is undefined.
inline uint64_t Rotl(uint64_t X, int B) { return (X << B) | (X >> (64 - B)); }

// SipHash with one compression round per word and three finishing rounds,
// fed a byte stream in pieces: whole 8-byte words straight, single bytes
// gathered into the next word.
class TSipHasher {
 public:
  // The key enters only here and Finish changes the state, so a hasher serves one text.
  explicit TSipHasher(const TNameHashKey& Key)
      : V0(Key.K0 ^ 0x736f6d6570736575u), V1(Key.K1 ^ 0x646f72616e646f6du), V2(Key.K0 ^ 0x6c7967656e657261u),
        V3(Key.K1 ^ 0x7465646279746573u) {}
  // Eight bytes, the first in the low byte; only while no single byte waits.
  void Word(uint64_t M) {
    V3 ^= M;
    Round();
    V0 ^= M;
    Length += 8;
  }
  void Byte(uint8_t B) {
    // The first byte goes lowest, so eight Byte calls leave the same state as one Word call. The
    // hash therefore does not depend on which path fed the text.
    Tail |= uint64_t(B) << (8 * Filled);
    ++Length;
    if (++Filled == 8) {
      V3 ^= Tail;
      Round();
      V0 ^= Tail;
      Tail = 0;
      Filled = 0;
    }
  }
  // Word ignores Tail, so calling it while bytes wait there would mix them in after later ones.
  bool Aligned() const { return Filled == 0; }
  uint64_t Finish() {
    // Tail holds at most seven bytes here, leaving the top byte free for the length modulo 256.
    // After 11 bytes it is 0x0B above three waiting bytes, so trailing zero bytes still change the
    // hash.
    const uint64_t B = (Length << 56) | Tail;
    V3 ^= B;
    Round();
    V0 ^= B;
    V2 ^= 0xFF;
    Round();
    Round();
    Round();
    return V0 ^ V1 ^ V2 ^ V3;
  }

 private:
  void Round() {
    // Each step uses the results of the ones before it, so the order is part of the hash.
    V0 += V1;
    V1 = Rotl(V1, 13);
    V1 ^= V0;
    V0 = Rotl(V0, 32);
    V2 += V3;
    V3 = Rotl(V3, 16);
    V3 ^= V2;
    V0 += V3;
    V3 = Rotl(V3, 21);
    V3 ^= V0;
    V2 += V1;
    V1 = Rotl(V1, 17);
    V1 ^= V2;
    V2 = Rotl(V2, 32);
  }

  uint64_t V0, V1, V2, V3;
  uint64_t Tail = 0;
  uint64_t Length = 0;
  // Number of bytes waiting in Tail, 0 to 7 between calls.
  int32_t Filled = 0;
};

// Eight ASCII bytes with A-Z lowered: per byte, b + 0x3F reaches the high bit
// from 'A' on and b + 0x25 from '[' on; no byte carries into the next.
inline uint64_t LowerAsciiWord(uint64_t W) {
  constexpr uint64_t Ones = 0x0101010101010101u;
  // 'A' gives 0x80 and 0x66, so its high bit is kept; '[' gives 0x9A and 0x80, so it is cleared.
  // Shifting 0x80 right by 2 makes 0x20, the case bit. Every byte must be below 0x80, or the sums
  // could carry.
  const uint64_t Upper = (W + 0x3F * Ones) & ~(W + 0x25 * Ones) & (0x80 * Ones);
  return W | (Upper >> 2);
}

}  // namespace

uint64_t KeyedHashUTF8IgnoreCase(const TNameHashKey& Key, std::span<const uint8_t> Bytes, int32_t Start,
                                 int32_t End, bool& AllAscii) {
  int64_t E;
  ClampBytes(Bytes.size(), Start, E, End);
  TSipHasher H(Key);
  // An empty range leaves this true. The test looks at source bytes, so an overlong form that
  // folds to an ASCII letter still clears it.
  AllAscii = true;
  int32_t I = Start;
  const uint8_t* P = Bytes.data();
  while (I < E) {
    // After a two-byte character, six more bytes go singly before whole words are possible again.
    if (H.Aligned() && E - I >= 8) {
      uint64_t W;
      // Copying avoids an unaligned read. The first byte lands lowest on a little-endian machine,
      // which is the order Word expects.
      std::memcpy(&W, P + I, 8);
      if ((W & 0x8080808080808080u) == 0) {  // the usual case: eight ASCII bytes
        H.Word(LowerAsciiWord(W));
        I += 8;
        continue;
      }
    }
    // One code point, exactly as CompareUTF8IgnoreCase reads and folds it.
    if (P[I] >= 0x80) AllAscii = false;
    const int32_t C = FoldByteSide(NextCodePoint(Bytes, I, E));
    if (C < 0) {
      // FF cannot arise from the encodings below, whose lead bytes end at F4, so an invalid
      // sequence never looks like a character.
      H.Byte(0xFF);
    } else if (C < 0x80) {
      H.Byte(uint8_t(C));
    } else if (C < 0x800) {
      H.Byte(uint8_t(0xC0 | (C >> 6)));
      H.Byte(uint8_t(0x80 | (C & 0x3F)));
    } else if (C < 0x10000) {
      H.Byte(uint8_t(0xE0 | (C >> 12)));
      H.Byte(uint8_t(0x80 | ((C >> 6) & 0x3F)));
      H.Byte(uint8_t(0x80 | (C & 0x3F)));
    } else {
      // Unlike HashCodePoint, this keeps the code point whole. The decoder has already joined
      // surrogates, so both spellings of U+1F600 feed F0 9F 98 80.
      H.Byte(uint8_t(0xF0 | (C >> 18)));
      H.Byte(uint8_t(0x80 | ((C >> 12) & 0x3F)));
      H.Byte(uint8_t(0x80 | ((C >> 6) & 0x3F)));
      H.Byte(uint8_t(0x80 | (C & 0x3F)));
    }
  }
  return H.Finish();
}
