#pragma once
// Byte-level routines beneath TByteString: one UTF-8 decoding step, code-point
// comparisons of UTF-8 and UTF-16 ranges (also ignoring case, by simple case
// folding) and the framework's 32-bit string hash.
//
// The hash of a text is the hash of the bytes of its framework UTF-8 form
// (kxUTF8: each UTF-16 unit by itself, so a character above U+FFFF as its two
// 3-byte surrogate sequences), whatever form it is read from: the standard
// 4-byte form, the surrogate form or UTF-16 units all hash alike. Keyed stores
// rely on this to look UTF-16 strings up among UTF-8 keys without converting.
//
// Byte ranges are (Start, End) with End exclusive: Start below 0 counts as 0,
// End is cut to the bytes (compared unsigned, so a negative End reaches the
// end). UTF-16 ranges are (Index 1-based, Count): Index below 1 counts as 1,
// Count is cut. Hash arithmetic wraps modulo 2^32; every text hash seeds with 0.

#include <cstdint>
#include <span>

#include "core/KxTypes.h"

// Writes the decimal text of Value at Pos (below 0 counts as 0). When it does
// not fit before min(Limit, Buffer's length) nothing is written and the result
// is minus its length; otherwise its length.
int32_t IntToDecimalBytes(int32_t Value, std::span<uint8_t> Buffer, int32_t Pos, int32_t Limit);
// One code point at Pos, or -1 for an invalid sequence; Pos moves past what was
// read. Reads up to the bytes' own length (past a caller's End), joins a
// surrogate pair written as two 3-byte sequences and takes 5- and 6-byte leads
// (values above U+10FFFF are the caller's to refuse). A sequence cut off by
// the end sets Pos to where it would end; a bad continuation byte leaves Pos on it.
int32_t DecodeUTF8Char(std::span<const uint8_t> Bytes, int32_t& Pos);

// Order of two byte ranges by code points: the first difference (signed), else
// 1 or -1 for the range that has bytes left, else 0. An invalid sequence, or
// one running past its End, counts as -1 and sorts first.
int32_t CompareUTF8(std::span<const uint8_t> A, std::span<const uint8_t> B, int32_t StartA, int32_t EndA,
                    int32_t StartB, int32_t EndB);
int32_t CompareUTF8IgnoreCase(std::span<const uint8_t> A, std::span<const uint8_t> B, int32_t StartA,
                              int32_t EndA, int32_t StartB, int32_t EndB);
// The same with a UTF-16 range as the second side (a pair joined into one code point).
int32_t CompareUTF8Unicode(std::span<const uint8_t> A, int32_t StartA, int32_t EndA, const UnicodeString& S,
                           int32_t Index, int32_t Count);
int32_t CompareUTF8UnicodeIgnoreCase(std::span<const uint8_t> A, int32_t StartA, int32_t EndA,
                                     const UnicodeString& S, int32_t Index, int32_t Count);

// h := h + b; h := h - rol(h, 13).
inline uint32_t HashStep(uint32_t H, uint8_t B) {
  H += B;
  return H - ((H << 13) | (H >> 19));
}
uint32_t HashBytes(uint32_t Seed, std::span<const uint8_t> Bytes, int32_t Start, int32_t End);
uint32_t HashBytes(std::span<const uint8_t> Bytes, int32_t Start, int32_t End);
// HashBytes of the decimal text of Value.
uint32_t HashInteger(int32_t Value);
// H advanced by the framework UTF-8 bytes of C; above U+10FFFF (and -1) H is unchanged.
uint32_t HashCodePoint(uint32_t H, uint32_t C);
uint32_t HashUTF8(std::span<const uint8_t> Bytes, int32_t Start, int32_t End);
// Lowers A-Z among ASCII, folds every other code point by simple case folding.
uint32_t HashUTF8IgnoreCase(std::span<const uint8_t> Bytes, int32_t Start, int32_t End);
uint32_t HashUnicode(const UnicodeString& S, int32_t Index, int32_t Count);
uint32_t HashUnicodeIgnoreCase(const UnicodeString& S, int32_t Index, int32_t Count);

// The key of KeyedHashUTF8IgnoreCase: 128 bits a table draws at random, so
// that no text can choose names that share a hash value.
struct TNameHashKey {
  uint64_t K0 = 0, K1 = 0;
};
// A 64-bit hash (SipHash-1-3 under Key) of the code points that
// CompareUTF8IgnoreCase compares for the byte range, folded as it folds them
// (an invalid sequence counting as one -1): two ranges that compare equal
// hash alike. Each folded code point is fed as its standard UTF-8 bytes and
// -1 as the byte FF, so different sequences feed different bytes. AllAscii
// tells whether every byte of the range was below 0x80.
uint64_t KeyedHashUTF8IgnoreCase(const TNameHashKey& Key, std::span<const uint8_t> Bytes, int32_t Start,
                                 int32_t End, bool& AllAscii);
