// Byte-level UTF-8 routines and string hashes.

#include "core/kxByteStringUtils.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/kxCaseFolding.h"
#include "core/kxUTF8.h"
#include "tests/TestSupport.h"

namespace {

std::span<const uint8_t> B(const std::string& S) { return {reinterpret_cast<const uint8_t*>(S.data()), S.size()}; }
int32_t Len(const std::string& S) { return int32_t(S.size()); }

}  // namespace

TEST(kxByteStringUtils, HashBytes) {
  EXPECT_EQ(HashBytes(B(""), 0, 0), 0u);
  EXPECT_EQ(HashStep(0, 'a'), 0xFFF3E061u);
  EXPECT_EQ(HashStep(0xFFF3E061u, 'b'), 0x83DB60C5u);
  EXPECT_EQ(HashBytes(B("abc"), 0, 3), 0x17B650ADu);
  EXPECT_EQ(HashBytes(B("xabcx"), 1, 4), 0x17B650ADu);
  EXPECT_EQ(HashBytes(B("abc"), -5, -1), 0x17B650ADu);  // a negative End reaches the end
  EXPECT_EQ(HashBytes(0x83DB60C5u, B("c"), 0, 1), 0x17B650ADu);
  EXPECT_EQ(HashInteger(-2147483647 - 1), HashBytes(B("-2147483648"), 0, 11));
  EXPECT_EQ(HashInteger(0), HashUTF8(B("0"), 0, 1));
}

TEST(kxByteStringUtils, UTF8AndUTF16HashAlike) {
  const uint32_t H = 0x8670E105u;
  EXPECT_EQ(HashUTF8(B("\xF0\x9F\x98\x80"), 0, 4), H);
  EXPECT_EQ(HashUTF8(B("\xED\xA0\xBD\xED\xB8\x80"), 0, 6), H);
  EXPECT_EQ(HashUnicode(u"\xD83D\xDE00", 1, 2), H);
  EXPECT_EQ(HashCodePoint(0, 0x1F600), H);
  EXPECT_EQ(HashCodePoint(7, 0x110000), 7u);
  EXPECT_EQ(HashCodePoint(7, uint32_t(-1)), 7u);
  // Ignore case: ASCII lowered, the rest folded.
  const uint32_t I = HashUTF8IgnoreCase(B("abc"), 0, 3);
  EXPECT_EQ(HashUTF8IgnoreCase(B("ABC"), 0, 3), I);
  EXPECT_EQ(HashUnicodeIgnoreCase(u"aBc", 1, 3), I);
  EXPECT_EQ(HashUTF8IgnoreCase(B("STRA\xE1\xBA\x9E"), 0, 8), HashUnicodeIgnoreCase(u"stra\u00DF", 1, 5));
  EXPECT_EQ(HashUTF8IgnoreCase(B("\xF0\x90\x90\x80"), 0, 4), HashUnicodeIgnoreCase(u"\xD801\xDC28", 1, 2));
  // An invalid sequence leaves the hash as it was.
  EXPECT_EQ(HashUTF8(B("a\x80\x80" "b"), 0, 4), HashUTF8(B("ab"), 0, 2));
}

// Random UTF-16 texts: the UTF-8 of the framework and the standard form hash as the units do.
TEST(kxByteStringUtils, HashesAgreeOnRandomTexts) {
  std::mt19937 Rng(99);
  for (int Round = 0; Round < 300; ++Round) {
    std::u16string S;
    for (int i = Round % 25; i > 0; --i) {
      const uint32_t R = Rng();
      if (R % 5 == 0)
        S += u"\xD83D\xDE00";
      else if (R % 5 == 1)
        S += char16_t(u'A' + R % 26);
      else
        S += char16_t(R >> 16);
    }
    const std::string U = UnicodeToUTF8(S);
    const int32_t N = int32_t(S.size());
    ASSERT_EQ(HashUTF8(B(U), 0, Len(U)), HashUnicode(S, 1, N));
    ASSERT_EQ(HashUTF8IgnoreCase(B(U), 0, Len(U)), HashUnicodeIgnoreCase(S, 1, N));
    ASSERT_EQ(HashUnicodeIgnoreCase(S, 1, N), HashUnicode(FoldCase(S), 1, N));
    ASSERT_EQ(CompareUTF8Unicode(B(U), 0, Len(U), S, 1, N), 0);
  }
}

TEST(kxByteStringUtils, DecodeUTF8Char) {
  struct Step {
    int32_t Value;
    int32_t Pos;
  };
  struct Case {
    std::string In;
    std::vector<Step> Steps;
  };
  const Case Cases[] = {
      {"\xED\xA0\xBD\xED\xB8\x80", {{0x1F600, 6}}},
      {"\xED\xA0\xBD" "A", {{0xD83D, 3}, {0x41, 4}}},
      {"\x80\x80" "A", {{-1, 2}, {0x41, 3}}},
      {"\xC3", {{-1, 2}}},  // length + 1
      {"\xC3" "A", {{-1, 1}, {0x41, 2}}},
      {"\xF0\x9F\x98\x80", {{0x1F600, 4}}},
      {"\xED\xB8\x80", {{0xDE00, 3}}},  // a lone low surrogate as it is
      {"\xC0\x80", {{0, 2}}},           // overlong forms are accepted
      {"\xFC\x84\x80\x80\x80\x80", {{0x4000000, 6}}},
      {"\xFE" "a", {{-1, 1}, {'a', 2}}},
      {"\xED\xA0\xBD\xED\xB8", {{0xD83D, 3}, {-1, 6}}},  // the low half is cut off
  };
  for (const Case& C : Cases) {
    int32_t Pos = 0;
    for (const Step& S : C.Steps) {
      EXPECT_EQ(DecodeUTF8Char(B(C.In), Pos), S.Value) << C.In;
      EXPECT_EQ(Pos, S.Pos) << C.In;
    }
  }
  int32_t Pos = 4;
  EXPECT_EQ(DecodeUTF8Char(B("ab"), Pos), -1);
  EXPECT_EQ(Pos, 4);
}

TEST(kxByteStringUtils, CompareUTF8) {
  struct Case {
    std::string A, Bs;
    int32_t R;
  };
  const Case Cases[] = {
      {"a", "ab", -1},
      {"ab", "a", 1},
      {"b", "a", 1},
      {"", "", 0},
      {"\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80", 0},
      {"\x80", "\x01", -2},  // an invalid sequence sorts before any valid character
      {"\xC3\xA9", "e", 0xE9 - 'e'},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(CompareUTF8(B(C.A), B(C.Bs), 0, Len(C.A), 0, Len(C.Bs)), C.R) << C.A << "|" << C.Bs;
  // A sequence running past its side's End counts as invalid.
  EXPECT_EQ(CompareUTF8(B("\xC3\xA9"), B("\xC3\xA9"), 0, 1, 0, 2), -1 - 0xE9);
  EXPECT_EQ(CompareUTF8IgnoreCase(B("HELLO"), B("hello"), 0, 5, 0, 5), 0);
  EXPECT_EQ(CompareUTF8IgnoreCase(B("\xC3\x89"), B("\xC3\xA9"), 0, 2, 0, 2), 0);
  EXPECT_EQ(CompareUTF8IgnoreCase(B("["), B("{"), 0, 1, 0, 1), '[' - '{');  // only letters are lowered
  EXPECT_EQ(CompareUTF8Unicode(B("\xED\xA0\xBD\xED\xB8\x80"), 0, 6, u"\xD83D\xDE00", 1, 2), 0);
  EXPECT_EQ(CompareUTF8Unicode(B("ab"), 0, 2, u"abc", 1, 3), -1);
  EXPECT_EQ(CompareUTF8Unicode(B("abc"), 0, 3, u"xab", 2, 2), 1);
  EXPECT_EQ(CompareUTF8UnicodeIgnoreCase(B("Stra\xC3\x9F" "e"), 0, 7, u"STRA\u00DFE", 1, 6), 0);
  EXPECT_EQ(CompareUTF8UnicodeIgnoreCase(B("\xF0\x90\x90\x80"), 0, 4, u"\xD801\xDC28", 1, 2), 0);
}

TEST(kxByteStringUtils, IntToDecimalBytes) {
  uint8_t Buf[12] = {};
  EXPECT_EQ(IntToDecimalBytes(-2147483647 - 1, Buf, 0, 100), 11);
  EXPECT_EQ(std::string(Buf, Buf + 11), "-2147483648");
  EXPECT_EQ(IntToDecimalBytes(12345, Buf, 8, 100), -5);  // does not fit: nothing written
  EXPECT_EQ(Buf[8], '6');  // still the first text
  EXPECT_EQ(IntToDecimalBytes(0, Buf, -3, 1), 1);
  EXPECT_EQ(Buf[0], '0');
  EXPECT_EQ(IntToDecimalBytes(42, Buf, 0, 1), -2);
}

// The keyed name hash must agree with the ignore-case comparison: ranges that
// compare equal hash alike under any key, whatever path the bytes take (whole
// ASCII words, single code points, a word cut by a non-ASCII byte).
TEST(kxByteStringUtils, KeyedHashFollowsTheIgnoreCaseComparison) {
  const TNameHashKey Keys[] = {{0, 0}, {0x0123456789ABCDEFu, 0xFEDCBA9876543210u}};
  const auto Hash = [](const TNameHashKey& K, const std::string& S) {
    bool Ascii = false;
    return KeyedHashUTF8IgnoreCase(K, B(S), 0, Len(S), Ascii);
  };
  const struct {
    std::string A, B;
  } Equal[] = {
      {"", ""},
      {"Section", "sECTION"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{", "abcdefghijklmnopqrstuvwxyz@[`{"},  // letters and their neighbours
      {"QorvaneStudio.\xC3\x89t\xC3\xA9-Settings", "qorvanestudio.\xC3\xA9T\xC3\x89-settings"},
      {"abcdefg\xC3\x89HIJKLMNOP", "ABCDEFG\xC3\xA9hijklmnop"},    // a word cut by a two-byte letter
      {"\xC1\x81" "bcdefghij", "Abcdefghij"},                       // an overlong "A"
      {"x\xF0\x9F\x98\x80y", "X\xED\xA0\xBD\xED\xB8\x80Y"},      // the 4-byte form and the surrogate form
      {"ab\xFF" "cd", "AB\xFE" "CD"},                               // invalid bytes alike
      {"\xCE\xA3\xCE\xA3\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83\xCF\x83\xCF\x83"},  // Greek sigma
  };
  for (const TNameHashKey& K : Keys)
    for (const auto& C : Equal) {
      SCOPED_TRACE(C.A + " / " + C.B);
      ASSERT_EQ(CompareUTF8IgnoreCase(B(C.A), B(C.B), 0, Len(C.A), 0, Len(C.B)), 0);
      EXPECT_EQ(Hash(K, C.A), Hash(K, C.B));
    }
  bool Ascii = false;
  const std::string Text = "[NameInText]";
  EXPECT_EQ(KeyedHashUTF8IgnoreCase(Keys[1], B(Text), 1, 11, Ascii), Hash(Keys[1], "nameintext"));
  EXPECT_TRUE(Ascii);
  KeyedHashUTF8IgnoreCase(Keys[1], B("abcdefgh\xC3\xA9"), 0, 10, Ascii);
  EXPECT_FALSE(Ascii);
  // Different texts, and one text under different keys, hash apart.
  EXPECT_NE(Hash(Keys[1], "section1"), Hash(Keys[1], "section2"));
  EXPECT_NE(Hash(Keys[1], "abcdefgh"), Hash(Keys[1], "abcdefgh\xFF"));
  EXPECT_NE(Hash(Keys[0], "section"), Hash(Keys[1], "section"));

  // Seeded names from pieces where the paths part: ASCII letters in both
  // cases, letters that fold, invalid and overlong bytes, surrogate forms.
  const std::string Pieces[] = {"a", "A", "Zz", "0", "[", "@", "\xC3\x89", "\xC3\xA9", "\xFF", "\xC1\x81",
                                "\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80", "\xE1\xBA\x9E", "\xC3\x9F"};
  std::mt19937 Rng(59);
  std::vector<std::string> Names;
  for (int I = 0; I < 400; ++I) {
    std::string N;
    const int Count = std::uniform_int_distribution<int>(0, 14)(Rng);
    for (int P = 0; P < Count; ++P) N += Pieces[std::uniform_int_distribution<size_t>(0, std::size(Pieces) - 1)(Rng)];
    Names.push_back(N);
  }
  int64_t EqualPairs = 0;
  for (const std::string& X : Names)
    for (const std::string& Y : Names) {
      const bool Same = CompareUTF8IgnoreCase(B(X), B(Y), 0, Len(X), 0, Len(Y)) == 0;
      EqualPairs += Same && X != Y;
      EXPECT_EQ(Hash(Keys[1], X) == Hash(Keys[1], Y), Same) << X << " / " << Y;
    }
  EXPECT_GT(EqualPairs, 0);  // the pieces do make equal names from different bytes
}
