#pragma once
// Core Foundation strings as far as the framework uses them: UTF-16 text held
// as a copy, as a growable mutable copy, or over the caller's storage without a
// copy; localized comparison through a collator of the user's locale; case
// mapping with the root locale; file-system representations (standard UTF-8,
// no normalisation) and UTF-8 conversions. Every Create call hands a string to
// its caller, who gives it back with CFRelease.

#include <cstdint>
#include <string>

#include "platform/CFBase.h"

namespace platform {

using CFIndex = int64_t;
using UniChar = char16_t;
using CFOptionFlags = uint64_t;
using CFStringEncoding = uint32_t;
using CFComparisonResult = int32_t;

struct CFRange {
  CFIndex location;
  CFIndex length;
};
inline CFRange CFRangeMake(CFIndex Location, CFIndex Length) { return {Location, Length}; }

inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
inline constexpr CFOptionFlags kCFCompareCaseInsensitive = 1;
inline constexpr CFOptionFlags kCFCompareLocalized = 16;
inline constexpr CFComparisonResult kCFCompareLessThan = -1;
inline constexpr CFComparisonResult kCFCompareEqualTo = 0;
inline constexpr CFComparisonResult kCFCompareGreaterThan = 1;
// The allocator that frees nothing: no-copy strings over storage the caller keeps.
inline const CFAllocatorRef kCFAllocatorNull = reinterpret_cast<CFAllocatorRef>(uintptr_t(1));

// A string's code units live either in Own or, for no-copy strings, in the
// caller's storage at External. A mutation of a no-copy string first moves its
// text into Own, so the caller's storage is never written.
class CFString final : public CFType {
 public:
  const UniChar* Chars() const { return External ? External : Own.data(); }
  CFIndex Length() const { return External ? ExternalLength : CFIndex(Own.size()); }

  std::u16string Own;
  const UniChar* External = nullptr;
  CFIndex ExternalLength = 0;
  bool Mutable = false;
};
using CFStringRef = const CFString*;
using CFMutableStringRef = CFString*;

// A locale for case mapping. Only the system (root) locale exists; it is never released.
class CFLocale final : public CFType {};
using CFLocaleRef = const CFLocale*;
CFLocaleRef CFLocaleGetSystem();

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef Alloc, const UniChar* Chars, CFIndex NumChars);
// Keeps Chars (which must outlive the string) instead of copying them.
CFStringRef CFStringCreateWithCharactersNoCopy(CFAllocatorRef Alloc, const UniChar* Chars,
                                               CFIndex NumChars, CFAllocatorRef Deallocator);
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef Alloc, CFIndex MaxLength);
CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef Alloc, CFIndex MaxLength, CFStringRef Str);
// A mutable string over Chars; the first mutation copies them away.
CFMutableStringRef CFStringCreateMutableWithExternalCharactersNoCopy(
    CFAllocatorRef Alloc, UniChar* Chars, CFIndex NumChars, CFIndex Capacity,
    CFAllocatorRef ExternalCharactersAllocator);
void CFStringAppendCharacters(CFMutableStringRef Str, const UniChar* Chars, CFIndex NumChars);

CFIndex CFStringGetLength(CFStringRef Str);
// Copies the range (kept inside the string by the caller) into Buffer.
void CFStringGetCharacters(CFStringRef Str, CFRange Range, UniChar* Buffer);
const UniChar* CFStringGetCharactersPtr(CFStringRef Str);

// Code-unit order, or with kCFCompareLocalized the collation of the user's
// locale (tertiary; secondary with kCFCompareCaseInsensitive): -1, 0 or 1.
// Without kCFCompareLocalized, kCFCompareCaseInsensitive compares the texts'
// case foldings in code-unit order; texts decided within ASCII need no ICU.
CFComparisonResult CFStringCompare(CFStringRef A, CFStringRef B, CFOptionFlags Options);
// The same over two ranges of the strings' code units.
CFComparisonResult CompareCharacters(const UniChar* A, CFIndex LenA, const UniChar* B, CFIndex LenB,
                                     CFOptionFlags Options);

// Full case mapping (the result may be longer) with no language rules.
// ASCII text is mapped without ICU. Operations that need ICU raise its error
// (platform/IcuError.h) when it cannot serve them.
void CFStringUppercase(CFMutableStringRef Str, CFLocaleRef Locale);
void CFStringLowercase(CFMutableStringRef Str, CFLocaleRef Locale);

CFIndex CFStringGetMaximumSizeOfFileSystemRepresentation(CFStringRef Str);
// Standard UTF-8 and a zero byte into Buffer; false when the string holds
// U+0000 or an unpaired surrogate, or the buffer is too small.
bool CFStringGetFileSystemRepresentation(CFStringRef Str, char* Buffer, CFIndex MaxBufLen);
// Strict UTF-8 up to the first zero byte; nullptr when the bytes are not UTF-8.
CFStringRef CFStringCreateWithFileSystemRepresentation(CFAllocatorRef Alloc, const char* Buffer);

// Converts the range to UTF-8 (surrogate pairs as 4-byte sequences) into
// Buffer, or only counts the bytes when Buffer is nullptr. Conversion stops at
// an unpaired surrogate when LossByte is 0, else writes LossByte for it.
// Returns the code units converted; UsedBufLen gets the bytes.
CFIndex CFStringGetBytes(CFStringRef Str, CFRange Range, CFStringEncoding Encoding, uint8_t LossByte,
                         bool IsExternalRepresentation, uint8_t* Buffer, CFIndex MaxBufLen,
                         CFIndex* UsedBufLen);
// A string of the UTF-8 bytes (the bytes are not kept); nullptr when they are not UTF-8.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef Alloc, const uint8_t* Bytes, CFIndex NumBytes,
                                    CFStringEncoding Encoding, bool IsExternalRepresentation);

// The locale the localized comparison uses: LC_ALL, else LC_COLLATE, else
// LANG; "C", "POSIX" or unset means the root collation.
std::string CollationLocaleName();
// Test hook: pins the collation locale for every thread ("" = root); nullptr
// goes back to the environment. Each thread's collator follows on its next compare.
void SetCollationLocaleForTest(const char* Locale);

}  // namespace platform
