// UTF-8 and UTF-16 conversion.

#include "core/kxUTF8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/SysObj.h"
#include "core/jdStringUtils.h"
#include "tests/TestSupport.h"

namespace {

std::span<const uint8_t> Bytes(const std::string& S) { return {reinterpret_cast<const uint8_t*>(S.data()), S.size()}; }

}  // namespace

TEST(kxUTF8, EncoderWritesEachUnitByItself) {
  struct Case {
    std::u16string In;
    std::string Out;
  };
  const Case Cases[] = {
      {u"A", "A"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u07FF", "\xDF\xBF"},
      {u"\u0800", "\xE0\xA0\x80"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},  // CESU-8, never 4 bytes
      {u"", ""},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(UnicodeToUTF8(C.In), C.Out);
    EXPECT_EQ(UTF8Length(C.In), int32_t(C.Out.size()));
    TBytes B;
    UnicodeToUTF8Bytes(B, C.In, 1, int32_t(C.In.size()));
    EXPECT_EQ(std::string(B.begin(), B.end()), C.Out);
  }
  EXPECT_EQ(UnicodeToUTF8(u"abcdef", 0, 2), "ab");  // Start below 1 counts as 1
  EXPECT_EQ(UnicodeToUTF8(u"abcdef", 5, 100), "ef");
  EXPECT_EQ(UnicodeToUTF8(u"abc", 9, 1), "");
  EXPECT_EQ(UTF8Length0(std::u16string_view(u"x\u20ACy"), 1, 5), 4);
}

TEST(kxUTF8, BufferEncoderNeverSplitsAUnit) {
  uint8_t Buf[8] = {};
  int32_t Offset = 5;
  // Two bytes left below the limit and a 3-byte unit next: nothing more.
  EXPECT_EQ(UnicodeToUTF8Buf(u"a\u20AC", 1, 2, Buf, Offset, 7), 1);
  EXPECT_EQ(Offset, 6);
  EXPECT_EQ(Buf[5], 'a');
  Offset = 0;
  EXPECT_EQ(UnicodeToUTF8Buf(u"\u20AC\u20AC\u20AC", 1, 3, Buf, Offset, 100), 2);  // the buffer's length rules
  EXPECT_EQ(Offset, 6);
  Offset = -1;
  EXPECT_EQ(UnicodeToUTF8Buf(u"a", 1, 1, Buf, Offset, 8), 0);
  Offset = 0;
  EXPECT_EQ(UnicodeToUTF8Buf(u"a", 0, 1, Buf, Offset, 8), 0);
  const char16_t Units[] = {u'x', u'\u00E9', u'z'};
  Offset = 0;
  EXPECT_EQ(UnicodeToUTF8Buf0(Units, 1, 5, Buf, Offset, 8), 2);
  EXPECT_EQ(std::string(Buf, Buf + Offset), "\xC3\xA9z");
}

TEST(kxUTF8, StrictDecoder) {
  EXPECT_EQ(UTF8StringToUnicode("\xF0\x9F\x98\x80"), u"\xD83D\xDE00");
  EXPECT_EQ(UTF8StringToUnicode("\xED\xA0\xBD\xED\xB8\x80"), u"\xD83D\xDE00");
  EXPECT_EQ(UTF8StringToUnicode("a\xC3\xA9\xE2\x82\xAC"), u"a\u00E9\u20AC");
  EXPECT_EQ(UTF8ToUnicode("xxabcxx", 3, 3), u"abc");
  EXPECT_EQ(UTF8ToUnicode("abc", -4, 2), u"ab");
  const std::string Buf = "..\xC3\xA9..";
  EXPECT_EQ(UTF8BufToUnicode(Bytes(Buf), 2, 2), u"\u00E9");
  UnicodeString Out = u"stale";
  EXPECT_TRUE(TryUTF8BufToUnicode(Bytes(Buf), 0, 100, Out));
  EXPECT_EQ(Out, u"..\u00E9..");
}

TEST(kxUTF8, StrictDecoderReportsEachValueAboveTheUnicodeRange) {
  // Valid data: each 4-byte value above U+10FFFF asserts once and still gives
  // the pair its bits make.
  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  EXPECT_EQ(UTF8StringToUnicode("\xF4\x90\x80\x80" "a\xF7\xBF\xBF\xBF"), u"\xDC00\xDC00" u"a\xDFBF\xDFFF");
  ASSERT_EQ(Out.Lines().size(), 2u);
  for (const std::string& L : Out.Lines()) EXPECT_EQ(L.rfind("Assertion: Invalud Unicode Range at kxUTF8", 0), 0u);
  UnicodeString T;
  EXPECT_TRUE(TryUTF8BufToUnicode(Bytes("\xF4\x90\x80\x80"), 0, 4, T));  // silent
  EXPECT_EQ(T, u"\xDC00\xDC00");
  EXPECT_EQ(Expect.Count(), 2);
}

TEST(kxUTF8, StrictDecoderRefusesBrokenDataWithOneMessage) {
  struct Case {
    std::string In;
    const char* Message;
  };
  const Case Cases[] = {
      {"a\x80" "b", "Invalid UTF8 Char"},
      {"a\xC3" "b", "Invalid UTF8 Char"},
      {"a\xFF", "Invalid UTF8 Char"},
      {"a\xE2\x82", "Not Enought UTF8 Data"},
      // A value above U+10FFFF before the fault: the data is refused unconverted.
      {"\xF4\x90\x80\x80\x80", "Invalid UTF8 Char"},
      {"\xF4\x90\x80\x80" "a\xE2\x82", "Not Enought UTF8 Data"},
  };
  for (const Case& C : Cases) {
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    EXPECT_EQ(UTF8StringToUnicode(C.In), u"");
    ASSERT_EQ(Out.Lines().size(), 1u) << C.In;
    EXPECT_EQ(Out.Lines()[0].rfind(std::string("Assertion: ") + C.Message + " at kxUTF8", 0), 0u);
    UnicodeString T = u"x";
    EXPECT_FALSE(TryUTF8BufToUnicode(Bytes(C.In), 0, int32_t(C.In.size()), T));
    EXPECT_EQ(T, u"");
    EXPECT_EQ(Expect.Count(), 1);  // the Try form printed nothing
  }
}

TEST(kxUTF8, Classify) {
  struct Case {
    std::string In;
    TUTF8ScanResult R;
    int32_t Count;
    int32_t Pos;
  };
  const Case Cases[] = {
      {"a\x80" "b", usr_InvalidChar, -1, 1},
      {"a\xE2\x82", usr_NotEnoughtData, -1, 1},
      {"ab", usr_Ascii, 2, 2},
      {"", usr_Empty, 0, 0},
      {"a\xF0\x9F\x98\x80", usr_UTF8, 3, 5},
      {"0123456789abcdef\xC3\xA9", usr_UTF8, 17, 18},  // past the 8-byte fast path
      {"a\xE2\x82" "b", usr_InvalidChar, -1, 1},
  };
  for (const Case& C : Cases) {
    int32_t Pos = 0, Count = -7;
    EXPECT_EQ(ClassifyUTF8(Bytes(C.In), int32_t(C.In.size()) - 1, Pos, Count, int32_t(C.In.size())), C.R)
        << C.In;
    if (C.Count >= 0) {
      EXPECT_EQ(Count, C.Count) << C.In;
    }
    EXPECT_EQ(Pos, C.Pos) << C.In;
  }
  // The scan ends at min(EndPos, High + 1) and never past the bytes present.
  const std::string S = "ab\xC3\xA9";
  int32_t Pos = 0, Count = 0;
  EXPECT_EQ(ClassifyUTF8(Bytes(S), 100, Pos, Count, 100), usr_UTF8);
  Pos = 0;
  EXPECT_EQ(ClassifyUTF8(Bytes(S), 2, Pos, Count, 100), usr_NotEnoughtData);
  Pos = 9;
  EXPECT_EQ(ClassifyUTF8(Bytes(S), 3, Pos, Count, 4), usr_NotEnoughtData);  // start beyond the end
  Pos = -3;
  EXPECT_EQ(ClassifyUTF8(Bytes(S), 3, Pos, Count, 2), usr_Ascii);
}

TEST(kxUTF8, CodePointToUTF16) {
  char16_t A = 0, B = 0;
  EXPECT_FALSE(CodePointToUTF16(0x41, A, B));
  EXPECT_EQ(A, 0x41);
  EXPECT_TRUE(CodePointToUTF16(0x10FFFF, A, B));
  EXPECT_EQ(A, 0xDBFF);
  EXPECT_EQ(B, 0xDFFF);
  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  EXPECT_TRUE(CodePointToUTF16(0x110000, A, B));
  EXPECT_EQ(Out.Text().rfind("Assertion: Invalud Unicode Range at kxUTF8", 0), 0u);
}

TEST(kxUTF8, UTF16LengthAndCharLength) {
  EXPECT_EQ(UTF16Length("a\xC3\xA9\xF0\x9F\x98\x80"), 4);
  EXPECT_EQ(UTF16Length(std::string("xx\xE2\x82\xACyy"), 3, 3), 1);
  const std::string B = "\xE2\x82\xAC" "a";
  EXPECT_EQ(UTF16Length(Bytes(B), 0, 4), 2);
  EXPECT_EQ(UTF8CharLength(0x7F), 1);
  EXPECT_EQ(UTF8CharLength(0xDF), 2);
  EXPECT_EQ(UTF8CharLength(0xEF), 3);
  EXPECT_EQ(UTF8CharLength(0xF7), 4);
  kxtest::ExpectAssertions Expect;
  EXPECT_EQ(UTF8CharLength(0x80), 0);
  EXPECT_EQ(UTF8CharLength(0xF8), 0);
  EXPECT_EQ(Expect.Count(), 2);
  EXPECT_EQ(UTF16Length("a\x80" "b"), 3);  // one message, counted as one unit
  EXPECT_EQ(Expect.Count(), 3);
  EXPECT_EQ(UTF16Length("a\xE2\x82"), 2);  // runs past the end: one more message
  EXPECT_EQ(Expect.Count(), 4);
}

TEST(kxUTF8, ReadUTF8CodePoint) {
  const std::string S = "a\xC3\xA9\xF0\x9F\x98\x80";
  int32_t Pos = 1;
  EXPECT_EQ(ReadUTF8CodePoint(S, Pos), 0x61u);
  EXPECT_EQ(ReadUTF8CodePoint(S, Pos), 0xE9u);
  EXPECT_EQ(ReadUTF8CodePoint(S, Pos), 0x1F600u);  // not split
  EXPECT_EQ(Pos, 8);
  EXPECT_EQ(ReadUTF8CodePoint(S, Pos), 0u);  // past the end: nothing read
  EXPECT_EQ(Pos, 8);

  kxtest::ExpectAssertions Expect;
  // Cut off by the end: the bits so far, never a byte beyond the string.
  const std::string Cut = "\xE2\x82";
  Pos = 1;
  EXPECT_EQ(ReadUTF8CodePoint(Cut, Pos), (0x2u << 6) | 0x02u);
  EXPECT_EQ(Pos, 3);
  EXPECT_EQ(Expect.Count(), 1);
  // A bad continuation byte is skipped without its bits.
  const std::string Bad = "\xC3" "A";
  Pos = 1;
  EXPECT_EQ(ReadUTF8CodePoint(Bad, Pos), 0x3u);
  EXPECT_EQ(Pos, 3);
  Pos = 1;
  EXPECT_EQ(ReadUTF8CodePoint("\x80", Pos), 0x80u);
}

TEST(kxUTF8, CaseOfUTF8Strings) {
  EXPECT_EQ(UTF8UpperCase("abc"), "ABC");
  EXPECT_EQ(UTF8LowerCase("ABC-1"), "abc-1");
  EXPECT_EQ(UTF8UpperCase("abc\xC3\xA9\xC3\x9F"), "ABC\xC3\x89SS");  // the rest through the locale
  EXPECT_EQ(UTF8LowerCase("XY\xC3\x89Z"), "xy\xC3\xA9z");
  EXPECT_EQ(UTF8UpperCase("xxabcxx", 3, 3), "ABC");
  EXPECT_EQ(UTF8UpperCase("abc", 5, 3), "");
  // A tail that is no Unicode text is kept as it is, neither dropped nor
  // mapped in part; the ASCII before it is mapped. Up to U+10FFFF the tail is
  // text (written back by the framework's writer, a pair as two sequences).
  const struct {
    const char *In, *Upper, *Lower;
  } Tails[] = {
      {"ab\x80z", "AB\x80z", "ab\x80z"},                                  // a continuation byte first
      {"Ab\xE2\x82", "AB\xE2\x82", "ab\xE2\x82"},                          // cut off by the end
      {"Ab\xF8\x88\x80\x80\x80", "AB\xF8\x88\x80\x80\x80", "ab\xF8\x88\x80\x80\x80"},  // no lead byte
      {"Ab\xF4\x90\x80\x80", "AB\xF4\x90\x80\x80", "ab\xF4\x90\x80\x80"},  // U+110000, past the last
      // The largest 4-byte value, after a character that alone would map.
      {"\xC3\xA9\xF7\xBF\xBF\xBFz", "\xC3\xA9\xF7\xBF\xBF\xBFz", "\xC3\xA9\xF7\xBF\xBF\xBFz"},
      {"a\xF4\x8F\xBF\xBF", "A\xED\xAF\xBF\xED\xBF\xBF", "a\xED\xAF\xBF\xED\xBF\xBF"},  // U+10FFFF, the last
  };
  for (const auto& T : Tails) {
    EXPECT_EQ(UTF8UpperCase(T.In), T.Upper) << testing::PrintToString(std::string(T.In));
    EXPECT_EQ(UTF8LowerCase(T.In), T.Lower) << testing::PrintToString(std::string(T.In));
  }
}

TEST(kxUTF8, ReEncoding) {
  EXPECT_EQ(UTF8ToAnsi("\xED\xA0\xBD\xED\xB8\x80"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(AnsiToUTF8("\xF0\x9F\x98\x80"), "\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_EQ(AnsiToUTF8("ab\x80z"), "ab");
  EXPECT_EQ(AnsiToUTF8("xx\xC3\xA9yy", 3, 2), "\xC3\xA9");
  EXPECT_EQ(UTF8ToAnsi("xxabyy", 3, 2), "ab");
}

TEST(kxUTF8, ReplacingDecoderKeepsTheTextAroundBadBytes) {
  struct Case {
    std::string In;
    std::u16string Out;
  };
  const Case Cases[] = {
      {"caf\xE9/file", u"caf\uFFFD/file"},       // a Latin-1 byte takes nothing after it
      {"a\x80" "b", u"a\uFFFDb"},                // a continuation byte first
      {"\xFF-\xF8", u"\uFFFD-\uFFFD"},            // bytes that start nothing
      {"x\xE2\x82" "y", u"x\uFFFD\uFFFDy"},       // a sequence broken off: each byte stands alone
      {"\xC3\xA9t\xC3", u"\u00E9t\uFFFD"},        // cut off by the end
      {"\xF0\x9F\x98", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x9F\x98\x80\xE9", u"\xD83D\xDE00\uFFFD"},
      {"\xED\xA0\xBD", u"\xD83D"},                 // valid here, as for the strict decoder
      {"", u""},
  };
  for (const Case& C : Cases) EXPECT_EQ(UTF8ToUnicodeReplacing(Bytes(C.In)), C.Out) << C.In;

  // Whatever the strict decoder accepts decodes the same.
  std::mt19937 Rng(77);
  const uint8_t Alphabet[] = {'a', 0x80, 0xBF, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0xF4, 0x90, 0xFF};
  std::uniform_int_distribution<size_t> Pick(0, sizeof Alphabet - 1), Length(0, 10);
  int Valid = 0;
  for (int Round = 0; Round < 20000; ++Round) {
    std::string In;
    for (size_t N = Length(Rng); N > 0; --N) In.push_back(char(Alphabet[Pick(Rng)]));
    UnicodeString Strict;
    const UnicodeString Replacing = UTF8ToUnicodeReplacing(Bytes(In));
    if (TryUTF8BufToUnicode(Bytes(In), 0, int32_t(In.size()), Strict)) {
      ++Valid;
      EXPECT_EQ(Replacing, Strict);
    } else {
      EXPECT_NE(Replacing.find(u'\uFFFD'), std::u16string::npos);
    }
  }
  EXPECT_GT(Valid, 500);
}

// Every UTF-16 text, surrogates paired or not, reads back unchanged.
TEST(kxUTF8, RandomTextsRoundTrip) {
  std::mt19937 Rng(1234);
  std::uniform_int_distribution<int> Kind(0, 5), Unit(0, 0xFFFF);
  for (int Round = 0; Round < 500; ++Round) {
    std::u16string S;
    const int N = Round % 40;
    for (int i = 0; i < N; ++i) {
      switch (Kind(Rng)) {
        case 0: S += char16_t(Unit(Rng) & 0x7F); break;
        case 1: S += char16_t(0x80 + Unit(Rng) % 0x780); break;
        case 2: S += u"\xD83D\xDE00"; break;
        default: S += char16_t(Unit(Rng)); break;
      }
    }
    const std::string U = UnicodeToUTF8(S);
    ASSERT_EQ(int32_t(U.size()), UTF8Length(S));
    ASSERT_EQ(UTF8StringToUnicode(U), S);
    ASSERT_EQ(UTF16Length(U), int32_t(S.size()));
  }
}

namespace {

// The plain encoder the fast paths stand for: each unit by itself, 1 to 3 bytes.
std::string EncodeSimply(std::u16string_view S) {
  std::string R;
  for (const char16_t U : S) {
    if (U < 0x80) {
      R += char(U);
    } else if (U < 0x800) {
      R += char(0xC0 | (U >> 6));
      R += char(0x80 | (U & 0x3F));
    } else {
      R += char(0xE0 | (U >> 12));
      R += char(0x80 | ((U >> 6) & 0x3F));
      R += char(0x80 | (U & 0x3F));
    }
  }
  return R;
}

// Texts of ASCII runs around the eight-unit blocks, mixed with 2- and 3-byte
// units and surrogates.
std::u16string RandomUnits(std::mt19937& Rng) {
  std::u16string S;
  const int Pieces = int(Rng() % 12);
  for (int K = 0; K < Pieces; ++K) {
    const uint32_t Len = Rng() % 20;
    for (uint32_t I = 0; I < Len; ++I) {
      switch (Rng() % 6) {
        case 0: S += char16_t(0x80 + Rng() % 0x780); break;
        case 1: S += char16_t(0x800 + Rng() % 0xF800); break;
        case 2: S += char16_t(0xD800 + Rng() % 0x800); break;
        default: S += char16_t(Rng() % 0x80); break;
      }
    }
    S.append(Rng() % 24, char16_t('a' + Rng() % 26));  // an ASCII run
  }
  return S;
}

}  // namespace

// Every encoder entry point against the plain encoder on seeded random texts:
// whole strings, ranges, exact spans, and buffers of every room, where the
// encoding stops before a unit that does not fit and no byte outside the
// encoded ones changes.
TEST(kxUTF8, FastEncodersMatchThePlainEncoder) {
  std::mt19937 Rng(20240918);
  for (int Round = 0; Round < 2000; ++Round) {
    const std::u16string S = RandomUnits(Rng);
    const std::u16string_view View(S);
    const std::string Want = EncodeSimply(S);
    ASSERT_EQ(UnicodeToUTF8(S), Want);
    ASSERT_EQ(UTF8Length(S), int32_t(Want.size()));

    const int32_t Start = int32_t(Rng() % (S.size() + 2)), Count = int32_t(Rng() % (S.size() + 2));
    const size_t From = std::min(S.size(), size_t(std::max(Start, 1) - 1));
    const std::string Part = EncodeSimply(View.substr(From, size_t(Count)));
    ASSERT_EQ(UnicodeToUTF8(S, Start, Count), Part);
    TBytes Out;
    UnicodeToUTF8Bytes(Out, S, Start, Count);
    ASSERT_EQ(std::string(Out.begin(), Out.end()), Part);

    std::vector<uint8_t> Exact(Want.size());
    ASSERT_EQ(UnicodeToUTF8Into(S, Exact), Want.size());
    ASSERT_EQ(std::string(Exact.begin(), Exact.end()), Want);

    // A buffer with room for part of the text, from an offset.
    const int32_t Offset0 = int32_t(Rng() % 4);
    const int32_t Limit = Offset0 + int32_t(Rng() % (Want.size() + 8));
    std::vector<uint8_t> Buf(size_t(Limit) + 8, 0xEE);
    int32_t Offset = Offset0;
    const int32_t Done = UnicodeToUTF8Buf0(S, 0, int32_t(S.size()), Buf, Offset, Limit);
    const std::string Fit = EncodeSimply(View.substr(0, size_t(Done)));
    ASSERT_EQ(Offset, Offset0 + int32_t(Fit.size()));
    ASSERT_EQ(std::string(Buf.begin() + Offset0, Buf.begin() + Offset), Fit);
    if (size_t(Done) < S.size()) {
      ASSERT_GT(Offset + int32_t(EncodeSimply(View.substr(size_t(Done), 1)).size()), Limit);
    }
    auto Untouched = [](uint8_t B) { return B == 0xEE; };
    ASSERT_TRUE(std::all_of(Buf.begin(), Buf.begin() + Offset0, Untouched));
    ASSERT_TRUE(std::all_of(Buf.begin() + Offset, Buf.end(), Untouched));
  }
}

namespace {

// The plain standard encoder: a high surrogate directly followed by a low one
// as one 4-byte sequence, every other unit as the plain encoder writes it.
std::string EncodeStandardSimply(std::u16string_view S) {
  std::string R;
  for (size_t I = 0; I < S.size(); ++I) {
    const uint32_t U = S[I];
    if (U >= 0xD800 && U <= 0xDBFF && I + 1 < S.size() && S[I + 1] >= 0xDC00 && S[I + 1] <= 0xDFFF) {
      const uint32_t C = 0x10000 + ((U - 0xD800) << 10) + (S[I + 1] - 0xDC00u);
      R += char(0xF0 | (C >> 18));
      R += char(0x80 | ((C >> 12) & 0x3F));
      R += char(0x80 | ((C >> 6) & 0x3F));
      R += char(0x80 | (C & 0x3F));
      ++I;
    } else {
      R += EncodeSimply(S.substr(I, 1));
    }
  }
  return R;
}

// RandomUnits with surrogates as they come in text: pairs, and now and then a
// lone high or low one, or a high one last.
std::u16string RandomUnitsWithPairs(std::mt19937& Rng) {
  std::u16string S = RandomUnits(Rng);
  const int Inserts = int(Rng() % 6);
  for (int K = 0; K < Inserts; ++K) {
    const size_t At = Rng() % (S.size() + 1);
    const char16_t Hi = char16_t(0xD800 + Rng() % 0x400), Lo = char16_t(0xDC00 + Rng() % 0x400);
    switch (Rng() % 4) {
      case 0: S.insert(At, 1, Hi); break;
      case 1: S.insert(At, 1, Lo); break;
      default: S.insert(At, std::u16string{Hi, Lo}); break;
    }
  }
  if (Rng() % 8 == 0) S += char16_t(0xD800 + Rng() % 0x400);
  return S;
}

}  // namespace

// The standard encoder and the system-string bridge against the plain standard
// encoder on seeded random texts: whole strings, ranges (a range may cut a
// pair), the length, and buffers of exact and of worst-case room, where no
// byte past the encoding changes.
TEST(kxUTF8, StandardEncoderMatchesThePlainEncoder) {
  std::mt19937 Rng(20261215);
  int Joined = 0;
  for (int Round = 0; Round < 3000; ++Round) {
    const std::u16string S = RandomUnitsWithPairs(Rng);
    const std::u16string_view View(S);
    const std::string Want = EncodeStandardSimply(S);
    if (Want.size() != EncodeSimply(S).size()) ++Joined;
    ASSERT_EQ(UnicodeToStandardUTF8(S), Want);
    ASSERT_EQ(StandardUTF8Length(S), Want.size());
    ASSERT_EQ(UnicodeToAnsi(S), Want);

    const int32_t Start = int32_t(Rng() % (S.size() + 2)), Count = int32_t(Rng() % (S.size() + 2));
    const size_t From = std::min(S.size(), size_t(std::max(Start, 1) - 1));
    ASSERT_EQ(UnicodeToAnsi(S, Start, Count), EncodeStandardSimply(View.substr(From, size_t(Count))));

    for (const size_t Room : {Want.size(), 3 * S.size()}) {
      std::vector<uint8_t> Buf(Room + 8, 0xEE);
      ASSERT_EQ(UnicodeToStandardUTF8Into(S, std::span<uint8_t>(Buf.data(), Room)), Want.size());
      ASSERT_EQ(std::string(Buf.begin(), Buf.begin() + std::ptrdiff_t(Want.size())), Want);
      ASSERT_TRUE(std::all_of(Buf.begin() + std::ptrdiff_t(Want.size()), Buf.end(), [](uint8_t B) { return B == 0xEE; }));
    }
  }
  EXPECT_GT(Joined, 1000);  // the texts did hold pairs
}

// Pairs on every position around the four-unit steps and the end of the
// text, where the encoder's block loop hands over to its tail.
TEST(kxUTF8, StandardEncoderPairsAtEveryPosition) {
  for (size_t Len = 1; Len < 40; ++Len)
    for (size_t At = 0; At + 1 < Len; ++At) {
      std::u16string S(Len, u'a');
      S[At] = 0xD83D, S[At + 1] = 0xDE00;
      if (Len % 3 == 0 && At > 0) S[0] = u'\u00E9';
      ASSERT_EQ(UnicodeToStandardUTF8(S), EncodeStandardSimply(S)) << Len << " " << At;
      std::u16string Cut = S.substr(0, At + 1);  // the pair cut: a lone high surrogate last
      ASSERT_EQ(UnicodeToStandardUTF8(Cut), EncodeStandardSimply(Cut)) << Len << " " << At;
    }
}
