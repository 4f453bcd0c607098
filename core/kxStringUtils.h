#pragma once
// General operations on UTF-16 strings (1-based positions; 0 means "not
// found") and, for a few of them, 8-bit strings: substring search with a
// rolling sum, character-set scans, trimming and quoting, "%n" argument
// formatting, strict number conversion, comma-separated lists, the ELF hash,
// hexadecimal fields and the text form of a GUID.
//
// Ranges: a First below 1 counts as 1 and a Last beyond the text is cut to its
// length, unless an operation says otherwise. Character sets are TCodeSet: a
// character from 0 to 255 is looked up by its value (128-255 as its Latin-1
// byte), a character from 256 up never belongs to a set.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/KxTypes.h"
#include "core/jdExceptions.h"
#include "core/kxByteString.h"

// Raised by the strict conversions and the list converters.
KX_EXCEPTION(EConvertError, TCommonException)

// The separators of ParseFloatList, ParseIntList and SplitList; each starts as ",".
extern char16_t FloatListSeparator;
extern char16_t IntListSeparator;
extern char16_t SplitListSeparator;

// True when C belongs to Chars.
inline bool CharInSet(char16_t C, const TCodeSet& Chars) { return C < 256 && Chars.Contains(uint8_t(C)); }

// ---- searching ----

// S[Index + k - 1] - Sub[k] of the first code units that differ, 0 when Sub
// matches at Index. Unchecked: the caller keeps Index .. Index + Length(Sub) - 1 within S.
int32_t CompareAtPos(const UnicodeString& S, const UnicodeString& Sub, int32_t Index);
// True when Sub occurs in S at Index (same precondition).
bool MatchAt(const UnicodeString& Sub, const UnicodeString& S, int32_t Index);
// The first (last) position P at which Sub lies entirely within S[First .. Last];
// 0 when there is none or Sub is empty.
int32_t PosEx(const UnicodeString& Sub, const UnicodeString& S, int32_t First = 1,
              int32_t Last = INT32_MAX);
int32_t PosBackEx(const UnicodeString& Sub, const UnicodeString& S, int32_t First = 1,
                  int32_t Last = INT32_MAX);
// The first (last) index of C in S.
int32_t CharPos(const UnicodeString& S, char16_t C);
int32_t LastCharPos(const UnicodeString& S, char16_t C);
// True when Index lies in S and S[Index] occurs in Delimiters.
bool IsDelimiter(const UnicodeString& Delimiters, const UnicodeString& S, int32_t Index);
// The last index of S whose character occurs in Delimiters; 0 when none.
int32_t LastDelimiter(const UnicodeString& Delimiters, const UnicodeString& S);
int32_t LastDelimiterAnsi(const std::string& Delimiters, const std::string& S);

// The first index from Start whose character is not (is) in Chars; Length + 1
// when there is none.
int32_t SkipCharsInSet(const UnicodeString& S, const TCodeSet& Chars, int32_t Start = 1);
int32_t FindCharInSet(const UnicodeString& S, const TCodeSet& Chars, int32_t Start = 1);
// Within First .. Last: forwards the first index whose character is not (is)
// in Chars, Last + 1 when none; backwards the last such index, First - 1 when none.
int32_t SkipCharsInSetEx(const UnicodeString& S, const TCodeSet& Chars, int32_t First, int32_t Last,
                         bool Backwards);
int32_t FindCharInSetEx(const UnicodeString& S, const TCodeSet& Chars, int32_t First, int32_t Last,
                        bool Backwards);

// ---- replacing, trimming, quoting ----

// S with every occurrence of Find replaced by Replace, left to right; an
// occurrence that overlaps one already replaced is left alone, and an empty
// Find gives S. With IgnoreCase the matching compares simple case foldings.
UnicodeString StringReplaceAll(const UnicodeString& S, const UnicodeString& Find,
                               const UnicodeString& Replace, bool IgnoreCase = false);
// Without leading and trailing spaces (only the space).
UnicodeString TrimBlanks(const UnicodeString& S);
// Without leading (trailing) characters of code 32 or less.
UnicodeString TrimLeft(const UnicodeString& S);
UnicodeString TrimRight(const UnicodeString& S);
// The length of S without trailing characters below 32 (a trailing space counts).
int32_t RightTrimmedLength(const UnicodeString& S);
// S when it is longer than one character and begins and ends with Q, else Q + S + Q.
UnicodeString QuoteString(const UnicodeString& S, char16_t Q);
// S without its first and last character when it is longer than one character
// and begins and ends with Q, else S.
UnicodeString UnquoteString(const UnicodeString& S, char16_t Q);
UnicodeString QuoteAnsi(const std::string& S, char Q);
UnicodeString UnquoteAnsi(const std::string& S, char Q);

// ---- formatting and numbers ----

// Template with each "%n" (n from 1) replaced by Args[n - 1]; "%" with no
// argument number or an unknown one is dropped and the characters after it are
// kept unexamined: "%%" gives "%".
UnicodeString FormatArgs(const UnicodeString& Template, const std::vector<UnicodeString>& Args);
UnicodeString FormatArgsAnsi(const std::string& Template, const std::vector<std::string>& Args);

// The value of the whole text: blanks and tabs, an optional sign, an optional
// base prefix ($, x, X, 0x, 0X hexadecimal, & octal, % binary), digits to the
// end. Raise EConvertError ("\"S\" is not a valid integer value") otherwise.
int32_t StrToIntStrict(const UnicodeString& S);
int32_t StrToIntStrictAnsi(const std::string& S);
int64_t StrToInt64Strict(const UnicodeString& S);
int64_t StrToInt64StrictAnsi(const std::string& S);
// A decimal floating-point text, all of it (no locale, no leading blanks or "+").
double StrToFloatStrict(const UnicodeString& S);
double StrToFloatStrictAnsi(const std::string& S);
// StrToIntStrict's value, or Default when the text is not a valid integer.
int32_t StrToIntDefault(const UnicodeString& S, int32_t Default);
int32_t StrToIntDefaultAnsi(const std::string& S, int32_t Default);

// Reads an optional "-" (when a digit follows) and decimal digits at Pos, moves
// Pos past them and returns the value (wrapping, no overflow check).
int64_t ParseIntAt(const UnicodeString& S, int32_t& Pos);
// 0 and the value when S up to RightTrimmedLength is an optional "-" and digits
// within 32 bits; otherwise the position where reading stopped (1 for an
// empty S, with Value 0).
[[nodiscard]] int32_t TryStrToIntPos(const UnicodeString& S, int32_t& Value);
// The same for 64 bits, wrapping instead of a range check.
[[nodiscard]] int32_t TryStrToInt64Pos(const UnicodeString& S, int64_t& Value);
// 0 and the value of the whole text, or the 1-based position where the
// conversion failed.
[[nodiscard]] int32_t TryStrToFloatCode(const UnicodeString& S, double& Value);

// ---- lists, hash, hexadecimal, GUID ----

// The next ","-separated field of S from Pos: Start and Len give it (blanks and
// tabs trimmed with Trim, keeping one of an all-blank field), Pos moves past
// its ",". False when Pos is past the end.
bool NextListField(const UnicodeString& S, int32_t& Pos, int32_t& Start, int32_t& Len, bool Trim);
int32_t CountListFields(const UnicodeString& S, bool Trim);
// One element per field, each converted strictly (bytes keep the low 8 bits);
// a bad field raises EConvertError.
std::vector<uint8_t> ListToBytes(const UnicodeString& S);
std::vector<int32_t> ListToIntegers(const UnicodeString& S);
std::vector<float> ListToSingles(const UnicodeString& S);
// Numbers separated by FloatListSeparator (an empty field is Default), stored
// while Values has room. The number of fields, or minus the 1-based position of
// the character where a conversion failed.
int32_t ParseFloatList(const UnicodeString& S, std::span<double> Values, double Default);
// Unsigned decimal numbers separated by IntListSeparator (an empty field is 0).
int32_t ParseIntList(const UnicodeString& S, std::span<int32_t> Values);
// The fields between SplitListSeparator, leading blanks and tabs skipped; the
// number of fields (the empty text has one).
int32_t SplitList(const UnicodeString& S, std::span<UnicodeString> Items);
// The 28-bit ELF hash of the low bytes of the code units.
uint32_t ElfHash(const UnicodeString& S);
// True when the Count characters from Index are hexadecimal digits, all inside
// S; Value gets 4 bits per digit. HexToWord and HexToByte write Value only on success.
bool HexToInt(const UnicodeString& S, int32_t Index, int32_t Count, uint32_t& Value);
bool HexToWord(const UnicodeString& S, int32_t Index, int32_t Count, uint16_t& Value);
bool HexToByte(const UnicodeString& S, int32_t Index, int32_t Count, uint8_t& Value);
// Reads "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (either case); false for any
// other text (the fields read before the failure stay written).
bool StringToGuid(const UnicodeString& S, TGUID& GUID);
