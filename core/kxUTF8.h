#pragma once
// Conversion between the framework's UTF-16 strings and UTF-8 byte strings and
// buffers, byte and unit counts, classification of UTF-8 data, single code
// points and the case of UTF-8 strings.
//
// The encoder works on one UTF-16 code unit at a time: below U+0080 1 byte,
// below U+0800 2 bytes, every other unit 3 bytes, surrogates included, so a
// character above U+FFFF is written as two 3-byte sequences (CESU-8), never as
// one 4-byte sequence. Text for the system goes through the file-system
// representation (macStringUtils) or the standard encoder below (one 4-byte
// sequence per surrogate pair), which shares the encoder's block method. The decoder accepts 1- to 4-byte
// sequences: a 4-byte sequence gives a surrogate pair, a 3-byte sequence that
// encodes a surrogate gives that unit, so the encoder's text reads back
// unchanged. Overlong forms are not checked.
//
// UTF-16 and UTF-8 strings are 1-based, byte buffers 0-based. Every converter
// sizes its result once from a counting pass.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/KxTypes.h"

using TBytes = std::vector<uint8_t>;

enum TUTF8ScanResult : uint8_t { usr_Empty, usr_Ascii, usr_UTF8, usr_InvalidChar, usr_NotEnoughtData };

inline constexpr uint8_t UTF8BOMBytes[3] = {0xEF, 0xBB, 0xBF};
inline constexpr char UTF8BOM[] = "\xEF\xBB\xBF";
inline constexpr uint8_t UTF16LEBOM[2] = {0xFF, 0xFE};

// ---- encoding ----

// The UTF-8 of S, or of its range (Start below 1 counts as 1, Count cut to the end).
std::string UnicodeToUTF8(const UnicodeString& S);
std::string UnicodeToUTF8(const UnicodeString& S, int32_t Start, int32_t Count);
// Out sized to exactly the encoded length of the range and filled.
void UnicodeToUTF8Bytes(TBytes& Out, const UnicodeString& S, int32_t Start, int32_t Count);
// Encodes units of S from Start (1-based) into B from Offset, below
// min(Limit, B's length), never splitting a unit's bytes; advances Offset and
// returns the units encoded. A caller given fewer than it asked flushes and
// calls again from the next unit. Start below 1 or Offset below 0: 0.
int32_t UnicodeToUTF8Buf(const UnicodeString& S, int32_t Start, int32_t Count, std::span<uint8_t> B,
                         int32_t& Offset, int32_t Limit);
// The same over an array of units with a 0-based Start.
int32_t UnicodeToUTF8Buf0(std::span<const char16_t> S, int32_t Start, int32_t Count, std::span<uint8_t> B,
                          int32_t& Offset, int32_t Limit);
// Encodes all of S into Out, which the caller sized from UTF8Length0; the
// bytes written. Tuned for whole texts, whose scripts come in runs. Never
// writes past Out; a length other than the encoded one asserts (Out's content
// is then unspecified).
size_t UnicodeToUTF8Into(std::span<const char16_t> S, std::span<uint8_t> Out);
// Encodes N UTF-16 units stored as little-endian byte pairs from Units (at
// any alignment) into Out, which has room for 3 * N bytes; the bytes written.
// Tuned like UnicodeToUTF8Into.
size_t UTF16LEToUTF8(const uint8_t* Units, size_t N, uint8_t* Out);
// Standard UTF-8, as the system and other programs read it: as UnicodeToUTF8,
// except that a high surrogate directly followed by a low one becomes the one
// 4-byte sequence of their character; an unpaired surrogate keeps its 3 bytes.
std::string UnicodeToStandardUTF8(std::span<const char16_t> S);
// The bytes UnicodeToStandardUTF8 gives for S.
size_t StandardUTF8Length(std::span<const char16_t> S);
// Encodes S the same way into Out (room for StandardUTF8Length, or 3 bytes a
// unit); the bytes written. Too little room asserts, with the units that fit
// written.
size_t UnicodeToStandardUTF8Into(std::span<const char16_t> S, std::span<uint8_t> Out);
// The bytes the encoding of S (or of a clamped range) needs.
int32_t UTF8Length(const UnicodeString& S);
int32_t UTF8Length(const UnicodeString& S, int32_t Start, int32_t Count);
int32_t UTF8Length0(std::span<const char16_t> S, int32_t Start, int32_t Count);
// False with First = C when one unit suffices; true with a surrogate pair.
// Above U+10FFFF asserts "Invalud Unicode Range" and still forms a pair.
bool CodePointToUTF16(uint32_t C, char16_t& First, char16_t& Second);

// ---- decoding ----

// Classifies Data[Pos .. min(EndPos, High + 1) - 1]. Count gets the UTF-16
// units the data needs (meaningful for usr_Ascii and usr_UTF8); Pos ends after
// the last complete character examined. Never reads past Data.
TUTF8ScanResult ClassifyUTF8(std::span<const uint8_t> Data, int32_t High, int32_t& Pos, int32_t& Count,
                             int32_t EndPos);
// The strict decoder: invalid or cut-off data asserts "Invalid UTF8 Char" or
// "Not Enought UTF8 Data" and gives "". Start below 1 counts as 1; Count is cut.
UnicodeString UTF8ToUnicode(const std::string& S, int32_t Start, int32_t Count);
UnicodeString UTF8StringToUnicode(const std::string& S);
// The same over a byte buffer (Start 0-based, clamped).
UnicodeString UTF8BufToUnicode(std::span<const uint8_t> B, int32_t Start, int32_t Count);
// True with the text, or false with "" when the data is invalid or cut off; silent.
[[nodiscard]] bool TryUTF8BufToUnicode(std::span<const uint8_t> B, int32_t Start, int32_t Count, UnicodeString& Out);
// Text from the system that should be UTF-8 but need not be (process
// arguments): decoded as the strict decoder decodes valid data, except that a
// byte that does not begin a whole sequence becomes U+FFFD and decoding goes
// on with the byte after it, so no valid text is lost. Silent.
UnicodeString UTF8ToUnicodeReplacing(std::span<const uint8_t> B);
// The UTF-16 units the data needs (a 4-byte sequence counts 2). A byte that
// cannot start a sequence asserts "Invalid UTF8 Char" and counts 1; a last
// sequence running past the end asserts once more.
int32_t UTF16Length(const std::string& S);
int32_t UTF16Length(const std::string& S, int32_t Start, int32_t Count);
int32_t UTF16Length(std::span<const uint8_t> B, int32_t Start, int32_t Count);
// 1 to 4 by the first byte; 0 after "Invalid UTF8 Char" for a byte that cannot start one.
int32_t UTF8CharLength(uint8_t B);
// The code point at the 1-based Pos (up to 21 bits, not split); Pos moves past
// its sequence. A sequence cut off by the end asserts and gives the bits read,
// with Pos at the length + 1. A Pos outside the string gives 0 and stays.
uint32_t ReadUTF8CodePoint(const std::string& S, int32_t& Pos);

// ---- case ----

// ASCII letters are mapped byte by byte; from the first byte of 0x80 or above
// the rest goes through the locale's case mapping. A rest that is not valid
// UTF-8, or holds a value above U+10FFFF, is copied unchanged.
std::string UTF8UpperCase(const std::string& S);
std::string UTF8UpperCase(const std::string& S, int32_t First, int32_t Count);
std::string UTF8LowerCase(const std::string& S);
std::string UTF8LowerCase(const std::string& S, int32_t First, int32_t Count);

// ---- re-encoding ----

// Strictly decoded, then written in the default code page (UTF-8 here).
std::string UTF8ToAnsi(const std::string& S);
std::string UTF8ToAnsi(const std::string& S, int32_t Start, int32_t Count);
// Leniently decoded from the default code page, then written by UnicodeToUTF8.
std::string AnsiToUTF8(const std::string& A);
std::string AnsiToUTF8(const std::string& A, int32_t Start, int32_t Count);
