/*
 * Pins down the results of string helpers for searching, replacing, trimming, number parsing,
 * lists, hashing and GUID text. Most checks run a table of inputs through a function, while the
 * search and replace functions are also compared with simple reference loops on random texts.
 * Character positions count from 1, so the tests convert wherever they meet the zero-based indices
 * of the string class. The tests build their own data; the one thing they share is the global
 * IntListSeparator, which the test that changes it must set back.
 */
#include "core/kxStringUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/jdTypes.h"
#include "tests/TestSupport.h"

using ::testing::ElementsAre;

namespace {

// The edit box's word-boundary set: 0-32 and all ASCII punctuation.
TCodeSet EditBoxSet() {
  TCodeSet S;
  // The gaps between the ranges are the word characters: digits 48-57, capitals 65-90 and small
  // letters 97-122.
  S.IncludeRange(0, 47);
  S.IncludeRange(58, 64);
  S.IncludeRange(91, 96);
  S.IncludeRange(123, 127);
  return S;
}

// Cuts each unit to a char, which is enough for failure messages. Where the result is parsed, as
// for the good integers below, the texts are plain ASCII and lose nothing.
std::string Narrow(const UnicodeString& S) { return std::string(S.begin(), S.end()); }

}  // namespace

TEST(kxStringUtils, PosExAndPosBackEx) {
  struct Case {
    const char16_t* Sub;
    const char16_t* S;
    // First and Last are inclusive and must enclose the whole occurrence. In "abcbc" the text "bc"
    // lies at 2..3 and 4..5, so the range 2..3 finds the first one, while 3..4 cuts through both
    // and gives 0.
    int32_t First, Last, Pos, Back;
  } Cases[] = {
      {u"bc", u"abcbc", 1, 100, 2, 4},
      {u"bc", u"abcbc", 3, 100, 4, 4},
      {u"bc", u"abcbc", 3, 4, 0, 0},  // that occurrence ends at 5
      {u"bc", u"abcbc", 2, 3, 2, 2},
      {u"bc", u"abcbc", -7, 5, 2, 4},
      {u"", u"abc", 1, 3, 0, 0},
      {u"c", u"abcbc", 1, 5, 3, 5},
      {u"c", u"abcbc", 4, 4, 0, 0},
      {u"abcbc", u"abcbc", 1, 5, 1, 1},
      {u"abcbcx", u"abcbc", 1, 5, 0, 0},
      {u"ad", u"bcad", 1, 4, 3, 3},  // "bc" has the same sum as "ad"
      {u"bc", u"", 1, 0, 0, 0},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(PosEx(C.Sub, C.S, C.First, C.Last), C.Pos) << Narrow(C.Sub) << " in " << Narrow(C.S);
    EXPECT_EQ(PosBackEx(C.Sub, C.S, C.First, C.Last), C.Back) << Narrow(C.Sub) << " in " << Narrow(C.S);
  }
  EXPECT_EQ(PosEx(u"bc", u"abcbc"), 2);
  EXPECT_EQ(PosBackEx(u"bc", u"abcbc"), 4);
}

TEST(kxStringUtils, SearchesAgreeWithFindOnRandomTexts) {
  // The fixed seed makes every run use the same texts, so the Round printed on failure can be
  // reproduced.
  std::mt19937 Gen(77);
  for (int Round = 0; Round < 3000; ++Round) {
    // A small alphabet with units far apart, so that sums collide without a match.
    const char16_t Alphabet[] = {u'a', u'b', u'c', u'\u00FF', u'\uFFFF', u'\u0100'};
    auto Random = [&](size_t MaxLen) {
      UnicodeString T(Gen() % (MaxLen + 1), u' ');
      for (char16_t& C : T) C = Alphabet[Gen() % 6];
      return T;
    };
    UnicodeString S = Random(20), Sub = Random(4);
    // An empty Sub is left out because find would report it at index 0, hence position 1, while
    // PosEx gives 0 for it.
    if (Sub.empty()) continue;
    // Bounds run from -2 to 21 around texts of up to 20 characters, so ranges that start too
    // early, end too late or are empty all come up.
    int32_t First = int32_t(Gen() % 24) - 2, Last = int32_t(Gen() % 24) - 2;
    // The reference: occurrences entirely within First .. Last (clamped).
    int32_t F = std::max(First, 1), L = std::min<int32_t>(Last, int32_t(S.size()));
    int32_t Want = 0, WantBack = 0;
    // P + size - 1 is the last character of a candidate. With two characters and L = 5, the last
    // start tried is 4.
    for (int32_t P = F; P + int32_t(Sub.size()) - 1 <= L; ++P)
      if (S.compare(size_t(P - 1), Sub.size(), Sub) == 0) {
        // Want keeps the first hit only, whereas WantBack is overwritten by each later one and
        // ends as the last.
        if (!Want) Want = P;
        WantBack = P;
      }
    // ASSERT leaves the test at the first mismatch, so one error does not repeat through thousands
    // of rounds.
    ASSERT_EQ(PosEx(Sub, S, First, Last), Want) << Round;
    ASSERT_EQ(PosBackEx(Sub, S, First, Last), WantBack) << Round;
    // Over the whole text: find and rfind.
    size_t I = S.find(Sub), J = S.rfind(Sub);
    ASSERT_EQ(PosEx(Sub, S), I == UnicodeString::npos ? 0 : int32_t(I) + 1);
    ASSERT_EQ(PosBackEx(Sub, S), J == UnicodeString::npos ? 0 : int32_t(J) + 1);
  }
}

TEST(kxStringUtils, CharacterSearches) {
  // The result is the difference of the first unequal units: from position 2, "b" matches and "c"
  // against "d" gives -1.
  EXPECT_EQ(CompareAtPos(u"abcd", u"bd", 2), u'c' - u'd');
  EXPECT_EQ(CompareAtPos(u"abcd", u"bc", 2), 0);
  EXPECT_TRUE(MatchAt(u"cd", u"abcd", 3));
  EXPECT_FALSE(MatchAt(u"cd", u"abcd", 2));
  EXPECT_EQ(CharPos(u"a/b/c", u'/'), 2);
  EXPECT_EQ(LastCharPos(u"a/b/c", u'/'), 4);
  EXPECT_EQ(CharPos(u"abc", u'/'), 0);
  EXPECT_EQ(LastCharPos(u"", u'/'), 0);
  EXPECT_TRUE(IsDelimiter(u"/.", u"a.b", 2));
  EXPECT_FALSE(IsDelimiter(u"/.", u"a.b", 1));
  // Positions 0 and 4 lie just outside the three characters; both must give false instead of
  // reading there.
  EXPECT_FALSE(IsDelimiter(u"/.", u"a.b", 0));
  EXPECT_FALSE(IsDelimiter(u"/.", u"a.b", 4));
  EXPECT_EQ(LastDelimiter(u"/.", u"a/b.c/d"), 6);
  EXPECT_EQ(LastDelimiter(u"/.", u"abc"), 0);
  EXPECT_EQ(LastDelimiterAnsi("/.", "a/b.c"), 4);
  EXPECT_EQ(LastDelimiterAnsi("/", ""), 0);
}

TEST(kxStringUtils, CharacterSetScans) {
  const TCodeSet Set = EditBoxSet();
  const UnicodeString Text = u"  word, next";  // 1-2 blanks, 3-6 word, 7-8 ", ", 9-12 next
  struct Case {
    int32_t First, Last;
    bool Backwards;
    // Skip is the position of the first character outside the set, Find that of the first one
    // inside it, seen from First or, backwards, from Last. Backwards over 1..8, positions 8 and 7
    // are in the set, so Skip gives 6 while Find stops at 8 at once.
    int32_t Skip, Find;
  } Cases[] = {
      {1, 12, false, 3, 1},
      {3, 12, false, 3, 7},
      {7, 8, false, 9, 7},     // all in the set: Last + 1
      {3, 6, false, 3, 7},     // none in the set: Last + 1
      {1, 12, true, 12, 8},
      {1, 8, true, 6, 8},
      {7, 8, true, 6, 8},      // all in the set backwards: First - 1
      {3, 6, true, 6, 2},      // none in the set backwards: First - 1
      {-3, 100, false, 3, 1},  // First counts as 1, Last is cut to the length
      {-3, 100, true, 12, 8},
      {5, 4, false, 5, 5},     // empty range
      {5, 4, true, 4, 4},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(SkipCharsInSetEx(Text, Set, C.First, C.Last, C.Backwards), C.Skip)
        << C.First << ".." << C.Last << " back " << C.Backwards;
    EXPECT_EQ(FindCharInSetEx(Text, Set, C.First, C.Last, C.Backwards), C.Find)
        << C.First << ".." << C.Last << " back " << C.Backwards;
  }
  EXPECT_EQ(SkipCharsInSet(Text, Set, 0), 3);
  EXPECT_EQ(SkipCharsInSet(Text, Set, 7), 9);
  EXPECT_EQ(FindCharInSet(Text, Set, 3), 7);
  // Without a hit the result is the length plus one, here 4 + 1.
  EXPECT_EQ(FindCharInSet(u"word", Set), 5);
  EXPECT_EQ(SkipCharsInSet(u" ,.", Set), 4);

  // Only 0-255 can belong: 128-255 by their Latin-1 byte, nothing above.
  for (char16_t C : {u'\u00E9', u'\u4E00', u'\u0100', u'\u0120', u'\uFF0C'})
    EXPECT_FALSE(CharInSet(C, Set)) << int(C);
  TCodeSet All;
  All.IncludeRange(0, 255);
  EXPECT_TRUE(CharInSet(u'\u00E9', All));
  EXPECT_FALSE(CharInSet(u'\u4E00', All));
  // The low byte of this unit is 0, which is in the set, so membership must be decided on the
  // whole unit before it is cut to a byte.
  EXPECT_FALSE(CharInSet(u'\u0100', All));
  const UnicodeString Wide = u"\u00E9\u4E00,";
  // The middle unit has low byte 0, a member of Set; a scan looking only at low bytes would stop
  // at 2 instead of reaching the comma at 3.
  EXPECT_EQ(FindCharInSetEx(Wide, Set, 1, 3, false), 3);
  EXPECT_EQ(SkipCharsInSetEx(Wide, Set, 1, 3, true), 2);
}

TEST(kxStringUtils, StringReplaceAll) {
  constexpr bool Exact = false, Caseless = true;
  // Replacement is one pass from the left that goes on behind each match. In "aaa" the first "aa"
  // becomes "b" and the single "a" left over stays, giving "ba". Inserted text is not searched
  // again, so "-" can become "--" without end trouble.
  struct Case {
    const char16_t *S, *Find, *Replace;
    bool IgnoreCase;
    const char16_t* Want;
  } Cases[] = {
      {u"a-b-c", u"-", u"+", Exact, u"a+b+c"},
      {u"a-b-c", u"-", u"", Exact, u"abc"},
      {u"a-b-c", u"-", u"--", Exact, u"a--b--c"},
      {u"abcabc", u"bc", u"X", Exact, u"aXaX"},
      {u"abc", u"abcd", u"X", Exact, u"abc"},
      {u"abc", u"", u"X", Exact, u"abc"},       // an empty Find gives S
      {u"aaa", u"aa", u"b", Exact, u"ba"},      // the overlapping occurrence is skipped
      {u"aaaa", u"aa", u"b", Exact, u"bb"},
      {u"aaaa", u"aa", u"xyz", Exact, u"xyzxyz"},
      {u"aaa", u"aa", u"", Exact, u"a"},
      {u"", u"a", u"b", Exact, u""},
      {u"ad bc", u"bc", u"!", Exact, u"ad !"},  // equal sums, no match at "ad"
      {u"aXa", u"x", u"y", Exact, u"aXa"},
      {u"aXa", u"X", u"y", Caseless, u"aya"},
      {u"axa", u"X", u"y", Caseless, u"aya"},
      {u"Straße STRASSE", u"straße", u"-", Caseless, u"- STRASSE"},  // simple folding: no "ss"
      {u"\u0130x", u"\u0130X", u"!", Caseless, u"!"},  // folded alike, replaced in the unfolded text
      {u"\u0391\u03B1\u0391", u"\u03B1", u"a", Caseless, u"aaa"},  // Greek alpha in both cases
      {u"AbAB", u"ab", u"xyz", Caseless, u"xyzxyz"},
      {u"aaa", u"AA", u"b", Caseless, u"ba"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(StringReplaceAll(C.S, C.Find, C.Replace, C.IgnoreCase), C.Want)
        << Narrow(C.S) << " " << Narrow(C.Find) << " -> " << Narrow(C.Replace) << " " << C.IgnoreCase;
}

TEST(kxStringUtils, EightBitForms) {
  EXPECT_EQ(QuoteAnsi("abc", '\''), u"'abc'");
  // A text that already has the quote at both ends is returned as it is, so quoting twice does no
  // harm.
  EXPECT_EQ(QuoteAnsi("'abc'", '\''), u"'abc'");
  // The bytes C3 A9 are the UTF-8 form of one character, so the result must hold one unit between
  // the quotes, not two.
  EXPECT_EQ(QuoteAnsi("\xC3\xA9", '"'), u"\"\u00E9\"");
  EXPECT_EQ(UnquoteAnsi("'\xC3\xA9'", '\''), u"\u00E9");
  // A single quote character cannot be the opening and the closing mark at once, so it is not
  // removed.
  EXPECT_EQ(UnquoteAnsi("'", '\''), u"'");
  EXPECT_EQ(FormatArgsAnsi("%1 = %2%%", {"caf\xC3\xA9", "1"}), u"caf\u00E9 = 1%");
  // Blank, sign and base prefix may be combined in this order: hexadecimal 1f is 31, then negated.
  EXPECT_EQ(StrToIntStrictAnsi(" -$1f"), -31);
  EXPECT_EQ(StrToInt64StrictAnsi("4294967296"), 4294967296LL);
  EXPECT_EQ(StrToFloatStrictAnsi("-0.5"), -0.5);
  EXPECT_THROW(StrToInt64StrictAnsi("x"), EConvertError);
  EXPECT_THROW(StrToFloatStrictAnsi("1.5 "), EConvertError);
  // No length limit on 8-bit texts; the 32-bit range still holds.
  EXPECT_EQ(StrToIntStrictAnsi(std::string(300, '0') + "7"), 7);
  EXPECT_THROW(StrToIntStrictAnsi("2147483648"), EConvertError);
  try {
    StrToIntStrictAnsi("12\xC3\xA9");
    // Reached only when nothing was thrown; without it a missing exception would let the test
    // pass.
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& E) {
    EXPECT_STREQ(E.what(), "\"12\xC3\xA9\" is not a valid integer value");
  }
  // A bad byte is no digit: the whole text is refused, not the part before it.
  EXPECT_THROW(StrToIntStrictAnsi("12\x80"), EConvertError);
}

TEST(kxStringUtils, StringReplaceAllAgreesWithLeftToRightReplacement) {
  std::mt19937 Gen(5);
  for (int Round = 0; Round < 2000; ++Round) {
    auto Random = [&](size_t MinLen, size_t MaxLen) {
      UnicodeString T(MinLen + Gen() % (MaxLen - MinLen + 1), u' ');
      // With only two letters, overlapping occurrences such as "aa" in "aaa" are frequent.
      for (char16_t& C : T) C = u"ab"[Gen() % 2];
      return T;
    };
    // Find has at least one character. With an empty one the reference loop below would match and
    // add 0 to P without end.
    UnicodeString S = Random(0, 16), Find = Random(1, 3), Replace = Random(0, 4);
    UnicodeString Want;
    for (size_t P = 0; P < S.size();) {
      // Near the end compare takes fewer characters than Find has; a shorter piece is never equal,
      // so no bounds check is needed.
      if (S.compare(P, Find.size(), Find) == 0) {
        Want += Replace;
        P += Find.size();
      } else {
        Want += S[P++];
      }
    }
    ASSERT_EQ(StringReplaceAll(S, Find, Replace), Want) << Narrow(S) << " " << Narrow(Find);
  }
}

TEST(kxStringUtils, TrimmingAndQuoting) {
  struct Case {
    const char16_t* S;
    // The functions strip different things: TrimBlanks only spaces, TrimLeft and TrimRight control
    // characters as well, and RightTrimmedLength only trailing characters below 32. For "a \r\n"
    // TrimBlanks changes nothing, TrimRight leaves "a", and the length is 2 because the space
    // stops the count.
    const char16_t *Blanks, *Left, *Right;
    int32_t RightLen;
  } Cases[] = {
      {u"  a b  ", u"a b", u"a b  ", u"  a b", 7},
      {u"\t a \t", u"\t a \t", u"a \t", u"\t a", 4},  // tabs below 32 are not counted by RightTrimmedLength
      {u"a \r\n", u"a \r\n", u"a \r\n", u"a", 2},      // a trailing space counts
      {u"   ", u"", u"", u"", 3},
      {u"", u"", u"", u"", 0},
      {u"\x01x\x1F", u"\x01x\x1F", u"x\x1F", u"\x01x", 2},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(TrimBlanks(C.S), C.Blanks) << Narrow(C.S);
    EXPECT_EQ(TrimLeft(C.S), C.Left) << Narrow(C.S);
    EXPECT_EQ(TrimRight(C.S), C.Right) << Narrow(C.S);
    EXPECT_EQ(RightTrimmedLength(C.S), C.RightLen) << Narrow(C.S);
  }
  EXPECT_EQ(QuoteString(u"abc", u'"'), u"\"abc\"");
  EXPECT_EQ(QuoteString(u"\"abc\"", u'"'), u"\"abc\"");
  // A lone quote does not count as already quoted, so it gets a pair around it and becomes three.
  EXPECT_EQ(QuoteString(u"\"", u'"'), u"\"\"\"");
  EXPECT_EQ(QuoteString(u"", u'\''), u"''");
  // A quote at one end only is not enough either. The pair is added and the inner quote is not
  // doubled.
  EXPECT_EQ(QuoteString(u"\"abc", u'"'), u"\"\"abc\"");
  EXPECT_EQ(UnquoteString(u"\"abc\"", u'"'), u"abc");
  EXPECT_EQ(UnquoteString(u"\"\"", u'"'), u"");
  EXPECT_EQ(UnquoteString(u"\"", u'"'), u"\"");
  EXPECT_EQ(UnquoteString(u"'abc\"", u'"'), u"'abc\"");
}

TEST(kxStringUtils, FormatArgs) {
  struct Case {
    const char16_t* Template;
    // Arguments count from 1, and the digits after "%" form one number: "%01" is argument 1, and
    // "%10" asks for argument 10 rather than argument 1 followed by "0". A number without an
    // argument inserts nothing, and the text directly behind it is not examined, which is why "%1"
    // survives in two rows.
    std::vector<UnicodeString> Args;
    const char16_t* Want;
  } Cases[] = {
      {u"%1 and %2", {u"x", u"y"}, u"x and y"},
      {u"%2%1", {u"x", u"y"}, u"yx"},
      {u"100%%", {}, u"100%"},
      {u"%9%1", {u"x"}, u"%1"},         // the scan steps over what followed %9
      {u"%a", {u"x"}, u"a"},
      {u"%", {u"x"}, u""},
      {u"%0", {u"x"}, u""},
      {u"%1", {u"%1"}, u"%1"},          // an inserted argument is not examined
      {u"%01", {u"x"}, u"x"},
      {u"%10", {u"x"}, u""},
      {u"%99999999999999999999999999x%1", {u"y"}, u"x%1"},  // no overflow into a valid number
      {u"a%1b%1c", {u"-"}, u"a-b-c"},
      {u"%4294967297", {u"x"}, u""},    // 2^32 + 1 does not wrap to 1
  };
  for (const Case& C : Cases) EXPECT_EQ(FormatArgs(C.Template, C.Args), C.Want) << Narrow(C.Template);
}

TEST(kxStringUtils, StrictIntegers) {
  // The prefix picks the base: $, x and 0x mean hexadecimal, % binary and & octal, so "%101" is 5
  // and "&17" is 8 + 7 = 15. Blanks, tabs and one sign may come before it.
  struct Case {
    const char16_t* S;
    int64_t Value;
  } Good[] = {
      {u"12", 12},       {u"$FF", 255},     {u"$ff", 255},      {u"0x10", 16},    {u"0X10", 16},
      {u"x1f", 31},      {u"X1F", 31},      {u"%101", 5},       {u"&17", 15},     {u" -12", -12},
      {u"\t+7", 7},      {u"0", 0},         {u"-0", 0},         {u"000012", 12},  {u"$0000FF", 255},
      {u"2147483647", 2147483647},          {u"-2147483648", -2147483647LL - 1},
      {u"$7FFFFFFF", 2147483647},           {u"-$80000000", -2147483647LL - 1},
  };
  for (const Case& C : Good) {
    EXPECT_EQ(StrToIntStrict(C.S), C.Value) << Narrow(C.S);
    EXPECT_EQ(StrToInt64Strict(C.S), C.Value) << Narrow(C.S);
    EXPECT_EQ(StrToIntDefault(C.S, 7), C.Value) << Narrow(C.S);
    EXPECT_EQ(StrToIntDefaultAnsi(Narrow(C.S), 7), C.Value) << Narrow(C.S);
  }
  // Refused are trailing blanks, a second sign, a prefix without digits and digits too large for
  // the base, such as 8 in "&18". "$80000000" is 2^31 and must not turn negative, though the same
  // digits with a minus are the lowest valid value. The last row is a digit in Unicode but not in
  // ASCII.
  const char16_t* Bad[] = {u"12 ",  u"",    u" ",    u"-",   u"+",   u"$",     u"0x",  u"abc", u"1a",
                           u"%102", u"&18", u"--1",  u"+-1", u"1-",  u"1.0",   u"$FG", u"1 2", u"12\r",
                           u"2147483648", u"-2147483649", u"$80000000", u"0x", u"\u0661"};
  for (const char16_t* S : Bad) {
    EXPECT_THROW(StrToIntStrict(S), EConvertError) << Narrow(S);
    EXPECT_EQ(StrToIntDefault(S, 7), 7) << Narrow(S);
  }
  try {
    // The second character takes two UTF-16 units. The message has to join them into the four
    // bytes F0 9F 98 80 instead of encoding each half alone.
    StrToIntStrict(u"\u00E9\U0001F600");
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& E) {
    EXPECT_STREQ(E.what(), "\"\xC3\xA9\xF0\x9F\x98\x80\" is not a valid integer value");  // standard UTF-8
  }
  try {
    StrToIntStrict(u"12 ");
    ADD_FAILURE() << "no exception";
  } catch (const TCommonException& E) {
    EXPECT_STREQ(E.what(), "\"12 \" is not a valid integer value");
    // E is caught as the base type, so the name has to come from the thrown object itself.
    EXPECT_STREQ(E.ClassName(), "EConvertError");
  }
  // 64 bits take what 32 bits refuse.
  EXPECT_EQ(StrToInt64Strict(u"2147483648"), 2147483648LL);
  EXPECT_EQ(StrToInt64Strict(u"-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(StrToInt64Strict(u"$7FFFFFFFFFFFFFFF"), std::numeric_limits<int64_t>::max());
  EXPECT_THROW(StrToInt64Strict(u"9223372036854775808"), EConvertError);
  EXPECT_THROW(StrToInt64Strict(u"99999999999999999999999"), EConvertError);
  // 256 characters or more are refused, even when they spell a small number.
  EXPECT_EQ(StrToIntStrict(UnicodeString(254, u'0') + u"1"), 1);
  EXPECT_THROW(StrToIntStrict(UnicodeString(255, u'0') + u"1"), EConvertError);
  EXPECT_EQ(StrToIntDefault(u"abc", 7), 7);
  EXPECT_EQ(StrToIntDefaultAnsi("12\xC3\xA9", 7), 7);
}

TEST(kxStringUtils, StrictFloats) {
  EXPECT_EQ(StrToFloatStrict(u"1.5"), 1.5);
  EXPECT_EQ(StrToFloatStrict(u"-2e3"), -2000.0);
  EXPECT_EQ(StrToFloatStrict(u".25"), 0.25);
  // Floats are stricter than integers: "+1" and " 1" fail here, although StrToIntStrict takes a
  // leading plus and blank. "1e999" is well formed but too large for a double.
  for (const char16_t* S : {u"", u"+1", u" 1", u"1 ", u"1,5", u"x", u"1e999", u"1.5\u00E9"}) {
    EXPECT_THROW(StrToFloatStrict(S), EConvertError) << Narrow(S);
  }
  try {
    StrToFloatStrict(u"1,5");
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& E) {
    EXPECT_STREQ(E.what(), "\"1,5\" is not a valid integer value");  // the integer message, as for all
  }
  // The code is 0 on success, otherwise the position of the first character that does not fit: in
  // "2.5x" that is 4. The -1 shows that a failure leaves V unchanged.
  double V = -1;
  EXPECT_EQ(TryStrToFloatCode(u"2.5", V), 0);
  EXPECT_EQ(V, 2.5);
  V = -1;
  EXPECT_EQ(TryStrToFloatCode(u"2.5x", V), 4);
  EXPECT_EQ(V, -1);
  EXPECT_EQ(TryStrToFloatCode(u"x", V), 1);
  EXPECT_EQ(TryStrToFloatCode(u"", V), 1);
  EXPECT_EQ(TryStrToFloatCode(u"12\u00E9", V), 3);
}

TEST(kxStringUtils, IntegersAtPositions) {
  struct Case {
    const char16_t* S;
    // Code is 0 on success and otherwise a position. A number out of range is reported one past
    // its last character: "2147483648" has 10 digits and gives 11. A line end after the digits is
    // accepted, a blank is not.
    int32_t Code, Value;
  } Cases[] = {
      {u"42\r\n", 0, 42}, {u"4x", 2, 0},           {u"", 1, 0},        {u"-17", 0, -17},
      {u" 4", 1, 0},      {u"42 ", 3, 0},          {u"-", 1, 0},       {u"--1", 1, 0},
      {u"2147483647", 0, 2147483647},              {u"2147483648", 11, 0},
      {u"-2147483648", 0, -2147483647 - 1},        {u"\r\n", 1, 0},
      {u"0000000000002147483647", 0, 2147483647},  // leading zeros add nothing
      // Beyond 64 bits the reading wraps: 2^64 + 5 is still out of range.
      {u"18446744073709551621", 21, 0},            {u"-18446744073709551611", 22, 0},
  };
  for (const Case& C : Cases) {
    // No row expects -99, so a V left unwritten cannot pass for the 0 that a failure has to store.
    int32_t V = -99;
    EXPECT_EQ(TryStrToIntPos(C.S, V), C.Code) << Narrow(C.S);
    EXPECT_EQ(V, C.Value) << Narrow(C.S);  // 0 on failure
  }
  int64_t V64 = 0;
  EXPECT_EQ(TryStrToInt64Pos(u"2147483648", V64), 0);
  EXPECT_EQ(V64, 2147483648LL);
  EXPECT_EQ(TryStrToInt64Pos(u"18446744073709551617", V64), 0);  // wraps, no range check
  // The text is 2^64 + 1, of which 64 bits keep 1.
  EXPECT_EQ(V64, 1);

  // The reading starts at the minus sign in position 3, takes "-12" and leaves Pos at 6, on the
  // semicolon.
  int32_t Pos = 3;
  EXPECT_EQ(ParseIntAt(u"a=-12;", Pos), -12);
  EXPECT_EQ(Pos, 6);
  Pos = 1;
  EXPECT_EQ(ParseIntAt(u"-x", Pos), 0);  // "-" only before a digit
  EXPECT_EQ(Pos, 1);
  Pos = 0;
  EXPECT_EQ(ParseIntAt(u"", Pos), 0);
  // A start below 1 reads from the beginning of the text.
  EXPECT_EQ(ParseIntAt(u"7", Pos = -4), 7);
}

TEST(kxStringUtils, ListFields) {
  // Pos carries the scan from one call to the next and has to start at 1. Start counts from 1 as
  // well, hence the - 1 for substr.
  auto Fields = [](const UnicodeString& S, bool Trim) {
    std::vector<UnicodeString> Got;
    int32_t Pos = 1, Start = 0, Len = 0;
    while (NextListField(S, Pos, Start, Len, Trim)) Got.push_back(S.substr(size_t(Start - 1), size_t(Len)));
    return Got;
  };
  EXPECT_THAT(Fields(u"1, 2,,3", true), ElementsAre(u"1", u"2", u"", u"3"));
  EXPECT_THAT(Fields(u"1, 2,,3", false), ElementsAre(u"1", u" 2", u"", u"3"));
  EXPECT_THAT(Fields(u"a,", true), ElementsAre(u"a"));  // a trailing "," adds nothing
  // A comma ends a field instead of standing between two, so two commas make two empty fields and
  // no third.
  EXPECT_THAT(Fields(u",,", true), ElementsAre(u"", u""));
  EXPECT_THAT(Fields(u" \t , x ", true), ElementsAre(u" ", u"x"));  // one blank of an all-blank field
  EXPECT_TRUE(Fields(u"", true).empty());
  EXPECT_EQ(CountListFields(u"1, 2,,3", true), 4);
  EXPECT_EQ(CountListFields(u"", true), 0);

  EXPECT_THAT(ListToIntegers(u"1, $10 ,-3"), ElementsAre(1, 16, -3));
  // Values are cut to their low byte without an error: 256 becomes 0 and -1 becomes 255.
  EXPECT_THAT(ListToBytes(u"1,255,256,-1"), ElementsAre(1, 255, 0, 255));
  EXPECT_THAT(ListToSingles(u"0.5, -2"), ElementsAre(0.5f, -2.0f));
  // 1e300 fits a double but not a float, so narrowing gives an infinity that keeps the sign.
  std::vector<float> Huge = ListToSingles(u"1e300,-1e300");
  EXPECT_TRUE(std::isinf(Huge[0]) && Huge[0] > 0);
  EXPECT_TRUE(std::isinf(Huge[1]) && Huge[1] < 0);
  EXPECT_TRUE(ListToIntegers(u"").empty());
  EXPECT_THROW(ListToIntegers(u"1,x"), EConvertError);
  EXPECT_THROW(ListToIntegers(u"1,,2"), EConvertError);  // an empty field is no number
  EXPECT_THROW(ListToSingles(u"1,+2"), EConvertError);
}

TEST(kxStringUtils, ParseLists) {
  int32_t Ints[3] = {-1, -1, -1};
  // An error comes back as the negated position of the offending character; "x" is the fifth one
  // here.
  EXPECT_EQ(ParseIntList(u"1,2,x", Ints), -5);
  // An empty field counts and stores 0, replacing the -1 put there beforehand.
  EXPECT_EQ(ParseIntList(u"1,,3", Ints), 3);
  EXPECT_THAT(Ints, ElementsAre(1, 0, 3));
  EXPECT_EQ(ParseIntList(u" 4,\t5, 6,7,8", Ints), 5);  // counting goes on past the array
  EXPECT_THAT(Ints, ElementsAre(4, 5, 6));
  // A blank may come before a number but not after it: the one at position 2 is refused.
  EXPECT_EQ(ParseIntList(u"1 ,2", Ints), -2);
  // This -1 is an error position and not the parsed value, since a minus sign is refused at
  // character 1.
  EXPECT_EQ(ParseIntList(u"-1", Ints), -1);
  EXPECT_EQ(ParseIntList(u"", Ints), 0);
  EXPECT_EQ(ParseIntList(u"1,2,", Ints), 2);

  double D[3] = {0, 0, 0};
  // The last argument is the value for empty or blank fields, here 9 for the second one.
  EXPECT_EQ(ParseFloatList(u"1.5, ,-2", D, 9), 3);
  EXPECT_THAT(D, ElementsAre(1.5, 9.0, -2.0));
  EXPECT_EQ(ParseFloatList(u"1,2,", D, 9), 2);
  EXPECT_EQ(ParseFloatList(u"1,2x", D, 9), -4);
  EXPECT_EQ(ParseFloatList(u"1, x", D, 9), -4);
  EXPECT_EQ(ParseFloatList(u"", D, 9), 0);
  EXPECT_EQ(ParseFloatList(u",", D, 9), 1);
  // The span exposes one element only, so just one value may be stored, yet all four fields are
  // counted.
  EXPECT_EQ(ParseFloatList(u"1,2,3,4", std::span<double>(D, 1), 9), 4);

  UnicodeString Items[2];
  EXPECT_EQ(SplitList(u"a, b", Items), 2);
  EXPECT_THAT(Items, ElementsAre(u"a", u"b"));
  // Unlike ParseIntList, which finds no field in an empty text, SplitList reports one empty item.
  EXPECT_EQ(SplitList(u"", Items), 1);
  EXPECT_EQ(Items[0], u"");
  EXPECT_EQ(SplitList(u"\tx ,y,z", Items), 3);
  EXPECT_THAT(Items, ElementsAre(u"x ", u"y"));  // trailing blanks stay
  // The trailing comma opens a further, empty item here, while the number lists above ignore it.
  EXPECT_EQ(SplitList(u"a,", Items), 2);
  EXPECT_THAT(Items, ElementsAre(u"a", u""));
}

TEST(kxStringUtils, ListSeparatorsAreSeparate) {
  IntListSeparator = u';';
  int32_t Ints[2] = {};
  EXPECT_EQ(ParseIntList(u"1;2", Ints), 2);
  double D[2] = {};
  EXPECT_EQ(ParseFloatList(u"1,2", D, 0), 2);  // still ","
  // The separator is global, so it is set back for the other tests in this process. A failed
  // EXPECT does not leave the test, so this line is still reached.
  IntListSeparator = u',';
}

TEST(kxStringUtils, ElfHash) {
  // Each step shifts the hash left by four bits and adds the next byte: 61, then 610 + 62 = 672,
  // then 6720 + 63 = 6783, all hexadecimal.
  EXPECT_EQ(ElfHash(u"abc"), 0x6783u);
  EXPECT_EQ(ElfHash(u""), 0u);
  // Only the low byte of each unit counts; the result stays below 2^28.
  EXPECT_EQ(ElfHash(u"\u0161\u0162\u0163"), 0x6783u);
  std::mt19937 Gen(1);
  for (int i = 0; i < 200; ++i) {
    // Up to 39 units at four bits each overrun 32 bits by far, so the limit is tested on long
    // texts too.
    UnicodeString S(Gen() % 40, u' ');
    for (char16_t& C : S) C = char16_t(Gen());
    EXPECT_LT(ElfHash(S), 1u << 28);
  }
}

TEST(kxStringUtils, HexFields) {
  uint32_t V = 0;
  // The numbers are a start position and a digit count: from 2, four digits skip the "x" and read
  // "1aF9" in mixed case.
  EXPECT_TRUE(HexToInt(u"x1aF9", 2, 4, V));
  EXPECT_EQ(V, 0x1AF9u);
  EXPECT_FALSE(HexToInt(u"12g4", 1, 4, V));
  EXPECT_TRUE(HexToInt(u"FFFFFFFF", 1, 8, V));
  EXPECT_EQ(V, 0xFFFFFFFFu);
  // Past the end of the text: false, nothing read beyond it.
  EXPECT_FALSE(HexToInt(u"12", 1, 3, V));
  // Start 3 lies behind the text, start 0 before it, and -1 is no digit count; none of them may be
  // read.
  EXPECT_FALSE(HexToInt(u"12", 3, 1, V));
  EXPECT_FALSE(HexToInt(u"12", 0, 1, V));
  EXPECT_FALSE(HexToInt(u"12", 2, -1, V));
  uint16_t W = 0x5555;
  EXPECT_FALSE(HexToWord(u"12", 1, 4, W));
  EXPECT_EQ(W, 0x5555);  // written only on success
  EXPECT_TRUE(HexToWord(u"beef", 1, 4, W));
  EXPECT_EQ(W, 0xBEEF);
  uint8_t B = 0x55;
  EXPECT_FALSE(HexToByte(u"1", 1, 2, B));
  EXPECT_EQ(B, 0x55);
  EXPECT_TRUE(HexToByte(u"7f", 1, 2, B));
  EXPECT_EQ(B, 0x7F);
}

TEST(kxStringUtils, StringToGuid) {
  TGUID G;
  auto* Bytes = reinterpret_cast<uint8_t*>(&G);
  // Gives the bytes 0B, 1B up to FB. They all differ, so swapped bytes would show, and each
  // contains a hex letter for the lower-case check.
  for (int i = 0; i < 16; ++i) Bytes[i] = uint8_t(0x10 * i + 0x0B);
  const UnicodeString Text = GUIDToString(G);
  TGUID Back{};
  ASSERT_TRUE(StringToGuid(Text, Back));
  EXPECT_TRUE(IsEqualGUID(G, Back));
  UnicodeString Lower = Text;
  for (char16_t& C : Lower) {
    if (C >= u'A' && C <= u'F') C = char16_t(C + 32);
  }
  // Cleared so that the value from the first conversion cannot satisfy the next comparison.
  Back = TGUID{};
  ASSERT_TRUE(StringToGuid(Lower, Back));
  EXPECT_TRUE(IsEqualGUID(G, Back));
  for (int i = 0; i < 20; ++i) {
    TGUID R = CreateGUID(), RB{};
    EXPECT_TRUE(StringToGuid(GUIDToString(R), RB) && IsEqualGUID(R, RB));
  }

  // Apart from the empty text, each entry is the valid 38-character form damaged in one place.
  // substr counts from 0, so the hyphen at character 10 has index 9, and substr(0, 9) and
  // substr(10) keep everything around it.
  UnicodeString Bad[] = {
      Text.substr(0, 37),                        // 37 characters
      Text.substr(0, 37) + u"}" + u"}",          // 39
      Text.substr(0, 9) + u"0" + Text.substr(10),  // hyphen at 10 missing
      Text.substr(0, 24) + u"0" + Text.substr(25), // hyphen at 25 missing
      UnicodeString(u"(").append(Text, 1),
      Text.substr(0, 37) + u")",
      Text.substr(0, 36) + u"G}",
      Text.substr(0, 1) + u"X" + Text.substr(2),
      u"",
  };
  for (const UnicodeString& S : Bad) EXPECT_FALSE(StringToGuid(S, Back)) << Narrow(S);
}
