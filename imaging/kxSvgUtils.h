#pragma once
// The parser of SVG path data into a TPath.
//
// Supported: M L H V C S Q T Z in either case (lower case relative); arcs stop
// the parse at their letter. Numbers are separated by whitespace (codes 0 to
// 32) or one comma; a number is the greedy run of + - . 0-9 E e and must
// convert as a whole, so 10-5 and 0.5.5 are errors. Positions are 1-based.
// The parser never raises and never reads outside the text.

#include <cstdint>

#include "core/KxTypes.h"
#include "core/kxByteString.h"
#include "imaging/kxRasterizerTypes.h"

// The first position from Pos on whose character is not in Set (a character
// of code 256 or more never is); Length + 1 when all up to the end are; Pos
// itself when Pos > Length. A Pos below 1 scans from 1.
int32_t SkipCharSet(const UnicodeString& Text, const TCodeSet& Set, int32_t Pos);
// The same with the test reversed: the first position whose character is in Set.
int32_t FindCharSet(const UnicodeString& Text, const TCodeSet& Set, int32_t Pos);

// Skips whitespace and reads one number. On success Pos moves past the number,
// the whitespace after it and one comma. On failure Pos is left after the
// whitespace (no number there) or at the place the conversion stopped. A
// number that is not finite as Single fails; one too small for Single is 0.
[[nodiscard]] bool ParseSvgNumber(const UnicodeString& Text, int32_t& Pos, float& Value);
// Two numbers, X then Y; false as soon as one fails.
[[nodiscard]] bool ParseSvgPoint(const UnicodeString& Text, int32_t& Pos, TFloatPoint& Point);

// Appends the commands of Text to Path: 0 when all of Text was read, else the
// 1-based position at which reading stopped (Length + 1 when the text ends
// inside a command). Items appended before a failure stay. With ChainRelative
// > 0 each point of a relative multi-point command is relative to the one
// before it, otherwise all are relative to the current point.
int32_t ParseSvgPath(const UnicodeString& Text, TPath& Path, int32_t ChainRelative);
