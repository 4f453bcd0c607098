/*
 * Converts text between UTF-16 and UTF-8 and hands localized comparison and case mapping to the
 * system's string services. Narrow-string comparisons decode both operands in full and then join
 * the UTF-16 path. Decoding takes two passes: CountUTF8Units walks the lead bytes to size the
 * result and shorten the range, then UTF8BytesToUnicode fills the result and relies on that
 * shortened end to stay inside the buffer. The functions share no state.
 */
#include "core/jdStringUtils.h"

#include "core/SysObj.h"
#include "core/kxUTF8.h"
#include "core/macStringUtils.h"

using namespace platform;

namespace {

// The 1-based range cut to the length: Start >= 1, Count >= 0.
void ClampRange(int64_t Len, int32_t& Start, int32_t& Count) {
  // Start is settled before Count, because the cut of Count measures from the final Start. With
  // Len 5, Start 4 and Count 10, 3 + 10 exceeds 5, so Count becomes 2.
  if (Start < 1) Start = 1;
  // Len + 1 is the position just past the text: an empty range there still gives a valid pointer.
  if (Start > Len + 1) Start = int32_t(Len + 1);
  if (Count < 0) Count = 0;
  // The sum is taken in 64 bits, since a caller may pass a huge Count to mean "to the end".
  if (int64_t(Start) - 1 + Count > Len) Count = int32_t(Len - (Start - 1));
}

// A range the caller must keep inside its string: outside, assert, then cut.
void CheckRange(int64_t Len, int32_t& Start, int32_t& Count) {
  if (Start < 1 || Count < 0 || int64_t(Start) - 1 + Count > Len)
    SYS_ASSERT(false, "Range outside the string", "jdStringUtils", 0);
  // The cut follows the assert, so the callers' pointer arithmetic stays inside the string if
  // execution goes on.
  ClampRange(Len, Start, Count);
}

}  // namespace

// ---- comparison ----

int32_t LocaleCompareStr(const UnicodeString& S1, int32_t Start1, int32_t Count1, const UnicodeString& S2,
                         int32_t Start2, int32_t Count2, bool IgnoreCase) {
  CheckRange(int64_t(S1.size()), Start1, Count1);
  CheckRange(int64_t(S2.size()), Start2, Count2);
  // The system compares the two ranges where they lie: making and releasing a
  // system string of each would only copy them (sorting compares often).
  const CFOptionFlags Options = kCFCompareLocalized | (IgnoreCase ? kCFCompareCaseInsensitive : 0);
  return CompareCharacters(S1.data() + (Start1 - 1), Count1, S2.data() + (Start2 - 1), Count2, Options);
}

int32_t LocaleCompareStr(const UnicodeString& S1, const UnicodeString& S2, bool IgnoreCase) {
  // Whole strings need no range check.
  const CFOptionFlags Options = kCFCompareLocalized | (IgnoreCase ? kCFCompareCaseInsensitive : 0);
  return CompareCharacters(S1.data(), CFIndex(S1.size()), S2.data(), CFIndex(S2.size()), Options);
}

int32_t LocaleCompareStr(const UnicodeString& S1, int32_t Count1, const UnicodeString& S2, int32_t Count2,
                         bool IgnoreCase) {
  // This goes through the checked overload, so a count longer than its string asserts instead of
  // being cut silently.
  return LocaleCompareStr(S1, 1, Count1, S2, 1, Count2, IgnoreCase);
}

int32_t LocaleCompareAnsi(const std::string& S1, const std::string& S2, bool IgnoreCase) {
  // Decoding ends at a byte that cannot start a sequence, so text behind such a byte takes no part
  // in the comparison.
  return LocaleCompareStr(AnsiToUnicode(S1), AnsiToUnicode(S2), IgnoreCase);
}

int32_t LocaleCompareAnsi(const std::string& S1, int32_t Count1, const std::string& S2, int32_t Count2,
                          bool IgnoreCase) {
  // The whole strings are converted before any range applies: the counts are UTF-16 units, and
  // cutting the bytes first could split a sequence.
  return LocaleCompareStr(AnsiToUnicode(S1), Count1, AnsiToUnicode(S2), Count2, IgnoreCase);
}

int32_t LocaleCompareAnsi(const std::string& S1, int32_t Start1, int32_t Count1, const std::string& S2,
                          int32_t Start2, int32_t Count2, bool IgnoreCase) {
  return LocaleCompareStr(AnsiToUnicode(S1), Start1, Count1, AnsiToUnicode(S2), Start2, Count2, IgnoreCase);
}

// ---- case ----

UnicodeString LocaleUpperCase(const UnicodeString& S) { return CFUpperCase(S, 1, int32_t(S.size())); }
UnicodeString LocaleUpperCase(const UnicodeString& S, int32_t Count) { return CFUpperCase(S, 1, Count); }
UnicodeString LocaleUpperCase(const UnicodeString& S, int32_t Start, int32_t Count) {
  return CFUpperCase(S, Start, Count);
}
UnicodeString LocaleLowerCase(const UnicodeString& S) { return CFLowerCase(S, 1, int32_t(S.size())); }
UnicodeString LocaleLowerCase(const UnicodeString& S, int32_t Count) { return CFLowerCase(S, 1, Count); }
UnicodeString LocaleLowerCaseCopy(const UnicodeString& S, int32_t Start, int32_t Count) {
  return CFLowerCase(S, Start, Count);
}

// ---- default code page ----

std::string UnicodeToAnsi(const UnicodeString& S, int32_t Start, int32_t Count) {
  ClampRange(int64_t(S.size()), Start, Count);
  return UnicodeToStandardUTF8(std::span<const char16_t>(S.data() + (Start - 1), size_t(Count)));
}

std::string UnicodeToAnsi(const UnicodeString& S) { return UnicodeToAnsi(S, 1, int32_t(S.size())); }

UnicodeString AnsiToUnicode(const std::string& A) {
  return UTF8BytesToUnicode({reinterpret_cast<const uint8_t*>(A.data()), A.size()}, 0, int32_t(A.size()));
}

UnicodeString AnsiToUnicode(const std::string& A, int32_t Start, int32_t Count) {
  // A Start below 1 is raised without shortening Count, as ClampRange does.
  if (Start < 1) Start = 1;
  return UTF8BytesToUnicode({reinterpret_cast<const uint8_t*>(A.data()), A.size()}, Start - 1, Count);
}

// ---- UTF-8 ----

void EncodeUTF8Bytes(TBytes& Out, const UnicodeString& S, int32_t Start, int32_t Count) {
  UnicodeToUTF8Bytes(Out, S, Start, Count);
}

bool SplitCodePoint(uint32_t C, char16_t& First, char16_t& Second) {
  if (C < 0x10000) {
    First = char16_t(C);
    return false;
  }
  // For C = 0x1F600, V is 0xF600: its upper bits give 0xD83D and its low ten bits 0xDE00.
  const uint32_t V = C - 0x10000;
  First = char16_t(0xD800 | (V >> 10));
  Second = char16_t(0xDC00 | (V & 0x3FF));
  return true;
}

int32_t CountUTF8Units(std::span<const uint8_t> B, int32_t Start, int32_t& End) {
  if (Start < 0) Start = 0;
  if (End < 0) End = 0;
  if (size_t(End) > B.size()) End = int32_t(B.size());
  int32_t N = 0;
  // The position is 64-bit so that I + Len cannot overflow near the largest End.
  int64_t I = Start;
  while (I < End) {
    const uint8_t L = B[size_t(I)];
    int32_t Len, Units = 1;
    if (L < 0x80) {
      Len = 1;
    } else if (L < 0xC0 || L >= 0xF8) {
      End = int32_t(I);
      break;
    } else if (L < 0xE0) {
      Len = 2;
    } else if (L < 0xF0) {
      Len = 3;
    } else {
      Len = 4;
      // A code point from 0x10000 up needs a surrogate pair, hence two units.
      Units = 2;
    }
    // For the bytes 41 C3 A9 E2 82, the last sequence needs three bytes but has two: End moves
    // back to 3 and the count is 2.
    if (I + Len > End) {
      End = int32_t(I);
      break;
    }
    N += Units;
    I += Len;
  }
  return N;
}

UnicodeString UTF8BytesToUnicode(std::span<const uint8_t> B, int32_t Start, int32_t Count) {
  if (Start < 0) Start = 0;
  if (Count <= 0 || size_t(Start) >= B.size()) return {};
  int64_t E = int64_t(Start) + Count;
  int32_t End = E > int64_t(B.size()) ? int32_t(B.size()) : int32_t(E);
  // This must run before the loop: it cuts End to whole sequences, so the unchecked reads of
  // continuation bytes below cannot pass the buffer.
  const int32_t N = CountUTF8Units(B, Start, End);
  UnicodeString R(size_t(N), u'\0');
  size_t O = 0;
  for (int32_t I = Start; I < End;) {
    const uint8_t L = B[size_t(I++)];
    uint32_t C;
    int32_t More;
    if (L < 0x80) {
      R[O++] = L;
      continue;
    } else if (L >= 0xC0 && L < 0xE0) {
      C = L & 0x1F;
      More = 1;
    } else if (L >= 0xE0 && L < 0xF0) {
      C = L & 0x0F;
      More = 2;
    } else if (L >= 0xF0 && L < 0xF8) {
      C = L & 0x07;
      More = 3;
    } else {
      // Cannot happen: the count ends the range before such a byte.
      SYS_ASSERT(false, "Invalid UTF8 Char", "jdStringUtils", 0);
      if (O < R.size()) R[O++] = L;
      continue;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
    for (; More > 0; --More) C = (C << 6) | (B[size_t(I++)] & 0x3Fu);
    char16_t First, Second;
    if (SplitCodePoint(C, First, Second)) {
      R[O++] = First;
      R[O++] = Second;
    } else {
      R[O++] = First;
    }
  }
  return R;
}

UnicodeString UTF8BytesToUnicode(std::span<const uint8_t> B, int32_t Start, int32_t Count, uint32_t) {
  return UTF8BytesToUnicode(B, Start, Count);
}
