#pragma once
// The bridge to the system's string objects: system strings made from UTF-16
// strings and back, mutable copies, case mapping with the root locale, file-system
// representations and UTF-8 through the system. Every function that makes a
// system string either hands it to its caller (who releases it with
// ReleaseCFObject) or releases it before returning, also when an exception passes.

#include <cstdint>
#include <span>
#include <string>

#include "core/KxTypes.h"
#include "platform/CFString.h"

using platform::CFMutableStringRef;
using platform::CFStringRef;
using platform::CFTypeRef;

// A new immutable system string with a copy of S (empty S: an empty string).
CFStringRef MakeCFString(const UnicodeString& S);
// The same for the range Start (1-based), Count of S. A range reaching outside S
// asserts and is cut to S.
CFStringRef UnicodeRangeToCFString(const UnicodeString& S, int32_t Start, int32_t Count);
// A mutable system string over S's own storage (no copy); S must stay alive and
// unchanged while the system string lives.
CFMutableStringRef UnicodeToCFStringNoCopy(const UnicodeString& S);
// A new mutable system string holding a copy of S; nullptr after the assertion
// "cannot create mutable string" when the system cannot make one.
CFMutableStringRef CreateMutableCFString(const UnicodeString& S);
// The code units of Str (empty for nullptr); releases Str when ReleaseIt.
UnicodeString CFStringToUTF16(CFStringRef Str, bool ReleaseIt);
inline UnicodeString CFStringToUTF16(CFStringRef Str) { return CFStringToUTF16(Str, true); }
// Releases a system object; nullptr is ignored.
void ReleaseCFObject(CFTypeRef Obj);

// The path a file-system representation denotes (strict UTF-8 up to the first
// zero byte); empty when the bytes are not UTF-8. Start is 0-based; the range is
// clamped to the bytes.
UnicodeString FileSystemRepresentationToUnicode(std::span<const uint8_t> Bytes, int32_t Start, int32_t Count);
UnicodeString FileSystemRepresentationToUnicode(const std::string& Bytes);
// The file-system representation of S: standard UTF-8 and a terminating zero
// byte; "" gives one zero byte. A text holding U+0000 gives no bytes at all, so
// a file call made with it fails instead of acting on a shorter path.
std::string UnicodeToFileSystemRepresentation(const UnicodeString& S);

// The range (Start 1-based, Count; clamped to S) upper- or lower-cased by the
// system with its root locale; the result may be longer (U+00DF -> "SS").
UnicodeString CFUpperCase(const UnicodeString& S, int32_t Start, int32_t Count);
UnicodeString CFLowerCase(const UnicodeString& S, int32_t Start, int32_t Count);

// The system's standard UTF-8 of the range (pairs as 4-byte sequences); the
// conversion stops before an unpaired surrogate. Empty when nothing converts.
std::string UnicodeToUTF8ViaCF(const UnicodeString& S, int32_t Start, int32_t Count);
// The UTF-16 text the system decodes from A as UTF-8; empty when A is empty or
// not valid UTF-8. The range form takes a 1-based Start, clamped to A.
UnicodeString UTF8ToUnicodeViaCF(const std::string& A);
UnicodeString UTF8ToUnicodeViaCF(const std::string& A, int32_t Start, int32_t Count);
