/*
 * Checks text lookup by key, size and number formatting, language names, month names and date
 * formatting against tables of expected results. The functions under test read global settings, so
 * the tests set such a global, call the function and compare. The fixture puts the language and
 * decimal separator back after each test and guards the translator hook. Month names and the date
 * converter lie outside the fixture, so the tests that change them restore them themselves.
 */
#include "services/kxLocal.h"

#include <gtest/gtest.h>

#include <string>

#include "core/kxDateTimeUtils.h"
#include "tests/TestSupport.h"

namespace {

using kxtest::U16;

// A translator that knows one key and answers the rest with the default it gets.
struct TFakeTranslator {
  // Compares section and key exactly and counts known and unknown keys alike, so a test can tell
  // from Calls whether a lookup got this far.
  UnicodeString Answer(const UnicodeString& Section, const UnicodeString& Key, const UnicodeString& Default) {
    ++Calls;
    if (Section == u"Messages" && Key == u"Hello") return u"Hallo";
    return Default;
  }
  int Calls = 0;
};

class LocalTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Other tests start from these values: ByteSizes needs the point in "1.5 KB", and
    // LanguageNames first expects "English".
    LanguageName = u"English";
    DecimalSeparator = u'.';
  }
  kxtest::HookGuard<TTranslatorHook> Translator{TranslatorHook};
};

TEST_F(LocalTest, KeysWithoutTranslator) {
  // The number of colons decides: one means section and key, two add a default text, and none or
  // three leave the text as it is. Without a translator the default wins, and with no default the
  // "?Key@Section" marker appears.
  const struct {
    const char* Text;
    const char* Want;
  } Cases[] = {
      {"Messages:Hello", "?Hello@Messages"},
      {"Messages:Hello:Hi", "Hi"},
      {"Hello", "Hello"},
      {"a:b:c:d", "a:b:c:d"},
      {"Common:Size_KB:KB", "KB"},
      {"", ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(LocalizeText(U16(C.Text)), U16(C.Want)) << C.Text;
  EXPECT_EQ(TranslateText(u"S", u"K", u"D"), u"D");
  EXPECT_EQ(TranslateOrMark(u"S", u"K"), u"?K@S");
}

TEST_F(LocalTest, KeysThroughTranslator) {
  TFakeTranslator T;
  // The binding gets the address of the local T, so T has to outlive the lookups below.
  TranslatorHook = TTranslatorHook::Bind<&TFakeTranslator::Answer>(&T);
  EXPECT_EQ(LocalizeText(u"Messages:Hello"), u"Hallo");
  EXPECT_EQ(LocalizeText(u"Messages:Hello:Hi"), u"Hallo");
  EXPECT_EQ(LocalizeText(u"Messages:Other:Fallback"), u"Fallback");
  // The translator hands back "-notranslation-": the marker form.
  EXPECT_EQ(LocalizeText(u"Messages:Other"), u"?Other@Messages");
  // Texts that are not keys never reach the translator.
  int Before = T.Calls;
  EXPECT_EQ(LocalizeText(u"a:b:c:d"), u"a:b:c:d");
  EXPECT_EQ(T.Calls, Before);
}

TEST_F(LocalTest, ByteSizes) {
  // The unit follows from the raw byte count, before rounding. 1048575 is one byte short of a
  // megabyte, so it stays in KB, where 1023.999 rounds to "1024 KB".
  const struct {
    int64_t Bytes;
    const char* Want;
  } Cases[] = {
      {0, "0 byte"},          {500, "500 byte"},         {1023, "1023 byte"},
      {1024, "1 KB"},         {1536, "1.5 KB"},          {10240, "10 KB"},
      {1048575, "1024 KB"},   {1048576, "1 MB"},         {15728640, "15 MB"},
      {1073741823, "1024 MB"}, {1073741824, "1 GB"},     {5368709120LL, "5 GB"},
  };
  for (const auto& C : Cases) EXPECT_EQ(FormatByteSize(C.Bytes), U16(C.Want)) << C.Bytes;
}

TEST_F(LocalTest, SizeValuesAndDecimals) {
  // Values keep about three digits: two decimals below 10, one below 100, none above. 9.999 rounds
  // to 10.00 and loses its trailing zeros.
  EXPECT_EQ(FormatSizeValue(u"KB", 9.999f), u"10 KB");
  EXPECT_EQ(FormatSizeValue(u"KB", 1.234f), u"1.23 KB");
  EXPECT_EQ(FormatSizeValue(u"KB", 12.34f), u"12.3 KB");
  EXPECT_EQ(FormatSizeValue(u"KB", 123.4f), u"123 KB");
  DecimalSeparator = u',';
  EXPECT_EQ(FormatSizeValue(u"MB", 1.5f), u"1,5 MB");
  EXPECT_EQ(FloatToStrLocal(2, u'.', 2.25), u"2.25");
  // A separator of 0 means the global DecimalSeparator, which is the comma set above.
  EXPECT_EQ(FloatToStrLocal(2, 0, 2.25), u"2,25");
  EXPECT_EQ(FloatToStrLocal(2, u'\'', 3.0), u"3");
}

TEST_F(LocalTest, ReadsLocalNumbers) {
  const struct {
    const char* Text;
    bool Ok;
    double Value;
  } Cases[] = {
      {"1,5", true, 1.5}, {"1.5", true, 1.5}, {"-2,25", true, -2.25}, {"1,2,3", false, 0},
      {"", false, 0},     {"abc", false, 0},  {"7", true, 7},
  };
  // Comma and point are both read as the decimal mark although DecimalSeparator is a point here.
  // The expected values are exact in binary, so comparing with EXPECT_EQ holds.
  for (const auto& C : Cases) {
    double V = -1;
    EXPECT_EQ(StrToFloatLocal(U16(C.Text), V), C.Ok) << C.Text;
    if (C.Ok) {
      EXPECT_EQ(V, C.Value) << C.Text;
    }
  }
}

TEST_F(LocalTest, LanguageNames) {
  EXPECT_EQ(GetLanguageName(), u"English");
  EXPECT_EQ(GetLanguageSubName(), u"");
  LanguageName = u"Deutsch (German)";
  EXPECT_EQ(GetLanguageName(), u"Deutsch");
  EXPECT_EQ(GetLanguageSubName(), u"German");
  // A missing closing parenthesis still ends the sub-name at the end of the text.
  LanguageName = u"X(Y";
  EXPECT_EQ(GetLanguageName(), u"X");
  EXPECT_EQ(GetLanguageSubName(), u"Y");
}

TEST_F(LocalTest, DateNames) {
  UnicodeString Saved[12];
  for (int I = 0; I < 12; ++I) Saved[I] = LongMonthNames[I];
  // One name short of a year: the whole array is refused and the old names stay.
  TByteStringArray Eleven(11, TByteString::FromUnicode(u"x", 0, 1));
  SetDateNames(1, Eleven);
  for (int I = 0; I < 12; ++I) EXPECT_EQ(LongMonthNames[I], Saved[I]);

  TByteStringArray Twelve;
  for (int I = 0; I < 12; ++I) {
    // Entry 4 is empty to show that an empty name keeps the old one; the others run from "Mäa" for
    // 0 to "Mäl" for 11.
    UnicodeString N = I == 4 ? UnicodeString() : u"M\u00e4" + UnicodeString(1, char16_t(u'a' + I));
    Twelve.push_back(TByteString::FromUnicode(N, 0, int32_t(N.size())));
  }
  SetDateNames(1, Twelve);
  EXPECT_EQ(LongMonthNames[0], u"M\u00e4a");
  EXPECT_EQ(LongMonthNames[4], Saved[4]);
  EXPECT_EQ(LongMonthNames[11], u"M\u00e4l");
  for (int I = 0; I < 12; ++I) LongMonthNames[I] = Saved[I];

  // Kind 4 is not accepted: the call raises one assertion and prints a message, so both have to be
  // captured before it.
  kxtest::ExpectAssertions Guard;
  kxtest::StdOutCapture Out;
  SetDateNames(4, Twelve);
  EXPECT_EQ(Guard.Count(), 1);
  EXPECT_NE(Out.Text().find("kxLocal"), std::string::npos);
}

TEST_F(LocalTest, DateConverters) {
  TDateComponents D{};
  D.Year = 2024;
  D.Month = 3;
  D.Day = 7;
  EXPECT_EQ(FormatDateLocal(D, false), FormatDate(D, UnicodeString()));
  // With a converter installed its format applies, unless the second argument is true, which gives
  // the default format again.
  DateConverter = NewBy<TDateConverter>(&TDateConverter::Create, UnicodeString(u"YYYY-MM-DD"));
  EXPECT_EQ(FormatDateLocal(D, false), FormatDate(D, u"YYYY-MM-DD"));
  EXPECT_EQ(FormatDateLocal(D, true), FormatDate(D, UnicodeString()));
  Free(DateConverter);
  // The pointer is global, so it must not keep the freed converter for later tests.
  DateConverter = nullptr;
}

}  // namespace
