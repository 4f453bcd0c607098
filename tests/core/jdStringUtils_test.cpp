// Locale text services and the system string bridge.

#include "core/jdStringUtils.h"

#include <gtest/gtest.h>


#include "core/kxUTF8.h"
#include "core/macStringUtils.h"
#include "tests/TestSupport.h"

namespace {

std::span<const uint8_t> Bytes(const std::string& S) { return {reinterpret_cast<const uint8_t*>(S.data()), S.size()}; }

// Pins the collation locale for one test and puts the environment back after.
class PinnedLocale {
 public:
  explicit PinnedLocale(const char* Name) { platform::SetCollationLocaleForTest(Name); }
  ~PinnedLocale() { platform::SetCollationLocaleForTest(nullptr); }
};

}  // namespace

TEST(jdStringUtils, LocaleCompareFollowsThePinnedLocale) {
  PinnedLocale Pin("en_US");
  EXPECT_EQ(LocaleCompareStr(u"abc", u"ABC", true), 0);
  EXPECT_NE(LocaleCompareStr(u"abc", u"ABC", false), 0);
  EXPECT_EQ(LocaleCompareStr(u"abc", u"abd", false), -1);
  EXPECT_EQ(LocaleCompareStr(u"b", u"a", true), 1);
  // Accents still count when case does not (secondary strength).
  EXPECT_NE(LocaleCompareStr(u"resume", u"résumé", true), 0);
  // Collation, not code units: "a" < "B" although 'B' < 'a' as units.
  EXPECT_EQ(LocaleCompareStr(u"a", u"B", false), -1);
  // Range forms.
  EXPECT_EQ(LocaleCompareStr(u"abcX", 3, u"ABCY", 3, true), 0);
  EXPECT_EQ(LocaleCompareStr(u"xxabc", 3, 3, u"ABC", 1, 3, true), 0);
  EXPECT_EQ(LocaleCompareAnsi("stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", true), 0);
}

TEST(jdStringUtils, LocaleDecidesTheOrder) {
  {
    PinnedLocale Pin("sv_SE");  // Swedish sorts ä after z
    EXPECT_EQ(LocaleCompareStr(u"\u00E4", u"z", false), 1);
  }
  PinnedLocale Pin("de_DE");  // German sorts ä with a
  EXPECT_EQ(LocaleCompareStr(u"\u00E4", u"z", false), -1);
}

TEST(jdStringUtils, RangesOutsideTheStringAssertAndAreCut) {
  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  EXPECT_EQ(LocaleCompareStr(u"abc", 2, 10, u"bc", 1, 2, false), 0);
  EXPECT_EQ(LocaleCompareStr(u"abc", -5, 2, u"ab", 1, 2, false), 0);
  EXPECT_EQ(Expect.Count(), 2);
  EXPECT_NE(Out.Text().find("Assertion: Range outside the string at jdStringUtils"), std::string::npos);
}

TEST(jdStringUtils, CaseMappingUsesNoLanguageRules) {
  EXPECT_EQ(LocaleUpperCase(u"stra\u00DFe"), u"STRASSE");
  EXPECT_EQ(LocaleLowerCase(u"\u0130"), u"i\u0307");  // root locale: no Turkic dotless rules
  EXPECT_EQ(LocaleUpperCase(u"abcdef", 3), u"ABC");
  EXPECT_EQ(LocaleUpperCase(u"abcdef", 2, 2), u"BC");
  EXPECT_EQ(LocaleLowerCaseCopy(u"ABCDEF", 5, 100), u"ef");
  EXPECT_EQ(LocaleLowerCase(u"\U00010400"), u"\U00010428");
  EXPECT_EQ(LocaleUpperCase(u""), u"");
}

TEST(jdStringUtils, LenientDecoderStopsAtTheFirstBrokenSequence) {
  struct Case {
    std::string In;
    std::u16string Out;
  };
  const Case Cases[] = {
      {"ab\x80" "c", u"ab"},                // a byte that cannot start a sequence
      {"a\xE2\x82", u"a"},                  // cut off by the end
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // 4 bytes: a pair
      {"\xED\xA0\xBD\xED\xB8\x80", u"\xD83D\xDE00"},
      {"x\xF8y", u"x"},
      {"", u""},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(UTF8BytesToUnicode(Bytes(C.In), 0, int32_t(C.In.size())), C.Out) << C.In;
    EXPECT_EQ(AnsiToUnicode(C.In), C.Out);
  }
  // The strict decoder refuses both broken inputs.
  kxtest::ExpectAssertions Expect;
  EXPECT_EQ(UTF8StringToUnicode("ab\x80" "c"), u"");
  EXPECT_EQ(UTF8StringToUnicode("a\xE2\x82"), u"");
  // Ranges are clamped to the buffer.
  const std::string S = "hello";
  EXPECT_EQ(UTF8BytesToUnicode(Bytes(S), -2, 3), u"hel");
  EXPECT_EQ(UTF8BytesToUnicode(Bytes(S), 3, 100), u"lo");
  EXPECT_EQ(UTF8BytesToUnicode(Bytes(S), 9, 1), u"");
}

TEST(jdStringUtils, CountUTF8UnitsMovesEndBack) {
  const std::string S = "a\xC3\xA9\xF0\x9F\x98\x80" "b\x80z";
  int32_t End = int32_t(S.size());
  EXPECT_EQ(CountUTF8Units(Bytes(S), 0, End), 5);  // a, é, pair, b
  EXPECT_EQ(End, 8);                               // on the 80
  End = 5;                                         // inside the 4-byte sequence
  EXPECT_EQ(CountUTF8Units(Bytes(S), 0, End), 2);
  EXPECT_EQ(End, 3);
}

TEST(jdStringUtils, DefaultCodePageIsStandardUTF8) {
  EXPECT_EQ(UnicodeToAnsi(u"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(UnicodeToAnsi(u"abcdef", 2, 3), "bcd");
  // An unpaired surrogate keeps its own 3 bytes, so the text reads back.
  const std::u16string Lone = u"a\xD800z";
  EXPECT_EQ(AnsiToUnicode(UnicodeToAnsi(Lone)), Lone);
  TBytes Out;
  EncodeUTF8Bytes(Out, u"\U0001F600", 1, 2);
  EXPECT_EQ(Out, (TBytes{0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}));
  char16_t A = 0, B = 0;
  EXPECT_FALSE(SplitCodePoint(0xFFFF, A, B));
  EXPECT_EQ(A, 0xFFFF);
  EXPECT_TRUE(SplitCodePoint(0x1F600, A, B));
  EXPECT_EQ(A, 0xD83D);
  EXPECT_EQ(B, 0xDE00);
}

TEST(macStringUtils, FileSystemRepresentation) {
  EXPECT_EQ(UnicodeToFileSystemRepresentation(u""), std::string(1, '\0'));
  EXPECT_EQ(UnicodeToFileSystemRepresentation(u"\U0001F600"), std::string("\xF0\x9F\x98\x80", 4) + '\0');
  // No normalisation: a decomposed é stays decomposed.
  EXPECT_EQ(UnicodeToFileSystemRepresentation(u"e\u0301"), std::string("e\xCC\x81") + '\0');
  // A zero inside the text would cut the path: no bytes at all.
  EXPECT_EQ(UnicodeToFileSystemRepresentation(std::u16string(u"/tmp/a\0b", 8)), "");
  EXPECT_EQ(UnicodeToFileSystemRepresentation(std::u16string(u"/tmp/a\0/etc", 11)), "");

  // Back: strict, empty when invalid.
  EXPECT_EQ(FileSystemRepresentationToUnicode("/home/\xC3\xA9t\xC3\xA9"), u"/home/\u00E9t\u00E9");
  EXPECT_EQ(FileSystemRepresentationToUnicode("bad\x80name"), u"");
  EXPECT_EQ(FileSystemRepresentationToUnicode("\xED\xA0\xBD\xED\xB8\x80"), u"");  // CESU is not standard
  EXPECT_EQ(FileSystemRepresentationToUnicode(""), u"");
  const std::string Raw = "xx/p\xC3\xA9" "yy";
  EXPECT_EQ(FileSystemRepresentationToUnicode(Bytes(Raw), 2, 4), u"/p\u00E9");
  EXPECT_EQ(FileSystemRepresentationToUnicode(Bytes(Raw), 2, 1000), u"/p\u00E9yy");
  const std::string WithZero("ab\0cd", 5);
  EXPECT_EQ(FileSystemRepresentationToUnicode(Bytes(WithZero), 0, 5), u"ab");
}

TEST(macStringUtils, SystemStringsRoundTrip) {
  EXPECT_EQ(CFStringToUTF16(MakeCFString(u"h\u00E9llo")), u"h\u00E9llo");
  EXPECT_EQ(CFStringToUTF16(UnicodeRangeToCFString(u"hello", 2, 3)), u"ell");
  EXPECT_EQ(CFStringToUTF16(nullptr), u"");
  // No-copy strings read the caller's storage; a mutation copies first.
  const std::u16string Base = u"keep me";
  CFMutableStringRef M = UnicodeToCFStringNoCopy(Base);
  EXPECT_EQ(platform::CFStringGetCharactersPtr(M), Base.data());
  platform::CFStringUppercase(M, platform::CFLocaleGetSystem());
  EXPECT_EQ(CFStringToUTF16(M, false), u"KEEP ME");
  EXPECT_EQ(Base, u"keep me");
  ReleaseCFObject(M);
  CFMutableStringRef C = CreateMutableCFString(u"x");
  ASSERT_NE(C, nullptr);
  platform::CFStringAppendCharacters(C, u"yz", 2);
  EXPECT_EQ(CFStringToUTF16(C), u"xyz");
  ReleaseCFObject(nullptr);
}

TEST(macStringUtils, UTF8ThroughTheSystem) {
  EXPECT_EQ(UnicodeToUTF8ViaCF(u"a\U0001F600", 1, 3), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(UnicodeToUTF8ViaCF(u"", 1, 0), "");
  EXPECT_EQ(UnicodeToUTF8ViaCF(u"ab\xDC00" u"cd", 1, 5), "ab");  // stops at the unpaired surrogate
  EXPECT_EQ(UTF8ToUnicodeViaCF("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(UTF8ToUnicodeViaCF("a\x80"), u"");
  EXPECT_EQ(UTF8ToUnicodeViaCF("hello", 2, 3), u"ell");
  EXPECT_EQ(CFUpperCase(u"abc", 2, 5), u"BC");
  EXPECT_EQ(CFLowerCase(u"\u03A3", 1, 1), u"\u03C3");
}
