#pragma once
// Text services that depend on the user's language: localized comparison (with
// or without case), upper and lower casing; conversions between UTF-16 strings
// and narrow strings of the system's default code page (UTF-8 here); and a UTF-8
// decoder that is lenient where kxUTF8's is strict: it returns the text up to
// the first byte that cannot start a sequence, or up to a sequence cut off by
// the end, without any message.
//
// UTF-16 strings are 1-based, narrow strings are byte strings with 1-based
// positions, byte buffers are 0-based.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/KxTypes.h"

using TBytes = std::vector<uint8_t>;

// -1, 0 or 1 by the collation of the user's locale; IgnoreCase compares at the
// secondary strength (accents count, case does not).
int32_t LocaleCompareStr(const UnicodeString& S1, const UnicodeString& S2, bool IgnoreCase);
// The first Count1 and Count2 code units of S1 and S2.
int32_t LocaleCompareStr(const UnicodeString& S1, int32_t Count1, const UnicodeString& S2, int32_t Count2,
                         bool IgnoreCase);
// Any two ranges (Start 1-based). A range reaching outside its string asserts
// and is cut to the string.
int32_t LocaleCompareStr(const UnicodeString& S1, int32_t Start1, int32_t Count1, const UnicodeString& S2,
                         int32_t Start2, int32_t Count2, bool IgnoreCase);
// The same for narrow strings, both converted to UTF-16 first (ranges in code units).
int32_t LocaleCompareAnsi(const std::string& S1, const std::string& S2, bool IgnoreCase);
int32_t LocaleCompareAnsi(const std::string& S1, int32_t Count1, const std::string& S2, int32_t Count2,
                          bool IgnoreCase);
int32_t LocaleCompareAnsi(const std::string& S1, int32_t Start1, int32_t Count1, const std::string& S2,
                          int32_t Start2, int32_t Count2, bool IgnoreCase);

// Case mapping with no language rules (the result may be longer: "ß" -> "SS").
// (S, Count): the first Count units; (S, Start, Count): that range, clamped.
UnicodeString LocaleUpperCase(const UnicodeString& S);
UnicodeString LocaleUpperCase(const UnicodeString& S, int32_t Count);
UnicodeString LocaleUpperCase(const UnicodeString& S, int32_t Start, int32_t Count);
UnicodeString LocaleLowerCase(const UnicodeString& S);
UnicodeString LocaleLowerCase(const UnicodeString& S, int32_t Count);
UnicodeString LocaleLowerCaseCopy(const UnicodeString& S, int32_t Start, int32_t Count);

// UTF-16 to the default code page: standard UTF-8 (a pair as 4 bytes, an
// unpaired surrogate as its own 3 bytes). Start is 1-based; ranges are clamped.
std::string UnicodeToAnsi(const UnicodeString& S);
std::string UnicodeToAnsi(const UnicodeString& S, int32_t Start, int32_t Count);
// The default code page to UTF-16 through the lenient decoder (Start 1-based, in bytes).
UnicodeString AnsiToUnicode(const std::string& A);
UnicodeString AnsiToUnicode(const std::string& A, int32_t Start, int32_t Count);

// The framework's UTF-8 (each code unit by itself, so a pair becomes two 3-byte
// sequences) of the range Start (1-based), Count, into Out sized exactly.
void EncodeUTF8Bytes(TBytes& Out, const UnicodeString& S, int32_t Start, int32_t Count);
// False with First = C for one unit; true with a surrogate pair. No range check.
bool SplitCodePoint(uint32_t C, char16_t& First, char16_t& Second);
// The UTF-16 units the bytes Start .. End - 1 decode to, walking sequences by
// their first byte only. End moves back to a byte that cannot start a sequence
// or to the start of a sequence that runs past End.
int32_t CountUTF8Units(std::span<const uint8_t> B, int32_t Start, int32_t& End);
// The lenient decoder (Start 0-based, Count cut to the buffer).
UnicodeString UTF8BytesToUnicode(std::span<const uint8_t> B, int32_t Start, int32_t Count);
// The same for the text loader, which hands its code page along: the bytes are
// taken as UTF-8 whatever it says.
UnicodeString UTF8BytesToUnicode(std::span<const uint8_t> B, int32_t Start, int32_t Count, uint32_t CodePage);
