// The platform strings' UTF-8 conversions against ICU's (the library they
// replaced, so file names and texts convert exactly as before), and the
// operations ICU serves.

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/jdExceptions.h"
#include "platform/CFString.h"
#include "platform/IcuLibrary.h"
#include "tests/TestSupport.h"

namespace {

using namespace platform;

// Our reading of Bytes: the units, or nothing with Ok false.
std::u16string OursFromUtf8(const std::string& Bytes, bool& Ok) {
  CFStringRef S = CFStringCreateWithBytes(nullptr, reinterpret_cast<const uint8_t*>(Bytes.data()),
                                          CFIndex(Bytes.size()), kCFStringEncodingUTF8, false);
  Ok = S != nullptr;
  std::u16string Out;
  if (S) {
    Out.assign(CFStringGetCharactersPtr(S), size_t(CFStringGetLength(S)));
    CFRelease(S);
  }
  return Out;
}

std::u16string IcuFromUtf8(const std::string& Bytes, bool& Ok) {
  UErrorCode Err = U_ZERO_ERROR;
  int32_t N = 0;
  u_strFromUTF8(nullptr, 0, &N, Bytes.data(), int32_t(Bytes.size()), &Err);
  Ok = Err == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(Err);
  if (!Ok) return {};
  std::u16string Out(size_t(N), u'\0');
  Err = U_ZERO_ERROR;
  u_strFromUTF8(Out.data(), N, nullptr, Bytes.data(), int32_t(Bytes.size()), &Err);
  Ok = U_SUCCESS(Err);
  return Ok ? Out : std::u16string();
}

// Bytes that hit the edges of the well-formed ranges often: lead bytes of
// every length, the first and last continuation bytes, the bytes around the
// surrogate, overlong and U+10FFFF limits, ASCII and zero.
std::string RandomUtf8ish(std::mt19937& Rng) {
  static const uint8_t Pool[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5,
                                 0xF8, 0xFE, 0xFF};
  std::string S;
  const int N = int(Rng() % 12);
  for (int I = 0; I < N; ++I)
    S.push_back(char(Rng() % 4 == 0 ? uint8_t(Rng()) : Pool[Rng() % sizeof Pool]));
  return S;
}

TEST(CFStringUtf8, ReadsExactlyWhatIcuReads) {
  // Hand-picked edges of the standard's table of well-formed sequences.
  const struct {
    std::string Bytes;
    bool Ok;
  } Cases[] = {
      {"", true},
      {std::string("a\0b", 3), true},
      {"\xC2\x80", true},
      {"\xC1\xBF", false},              // overlong
      {"\xE0\xA0\x80", true},
      {"\xE0\x9F\xBF", false},          // overlong
      {"\xED\x9F\xBF", true},
      {"\xED\xA0\x80", false},          // a surrogate
      {"\xED\xA0\xBD\xED\xB8\x80", false},  // CESU-8 pair
      {"\xEF\xBF\xBF", true},           // a noncharacter is well-formed
      {"\xF0\x90\x80\x80", true},
      {"\xF0\x8F\xBF\xBF", false},      // overlong
      {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
      {"\xF4\x90\x80\x80", false},      // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xE2\x82", false},              // cut short
      {"a\x80", false},
      {"\xF0\x9F\x98\x80z", true},
  };
  for (const auto& C : Cases) {
    bool Ours = false, Icu = false;
    const std::u16string O = OursFromUtf8(C.Bytes, Ours), I = IcuFromUtf8(C.Bytes, Icu);
    EXPECT_EQ(Ours, C.Ok) << testing::PrintToString(C.Bytes);
    EXPECT_EQ(Icu, C.Ok) << testing::PrintToString(C.Bytes);
    EXPECT_EQ(O, I) << testing::PrintToString(C.Bytes);
  }
  std::mt19937 Rng(59);
  for (int Round = 0; Round < 200000; ++Round) {
    const std::string B = RandomUtf8ish(Rng);
    bool Ours = false, Icu = false;
    const std::u16string O = OursFromUtf8(B, Ours), I = IcuFromUtf8(B, Icu);
    ASSERT_EQ(Ours, Icu) << testing::PrintToString(B);
    ASSERT_EQ(O, I) << testing::PrintToString(B);
  }
}

// Units that hit every encoding length and all surrogate cases.
std::u16string RandomUnits(std::mt19937& Rng) {
  static const char16_t Pool[] = {0x0000, 0x0041, 0x007F, 0x0080, 0x07FF, 0x0800, 0xD7FF, 0xD800,
                                  0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
  std::u16string S;
  const int N = int(Rng() % 10);
  for (int I = 0; I < N; ++I) S.push_back(Rng() % 4 == 0 ? char16_t(Rng()) : Pool[Rng() % std::size(Pool)]);
  return S;
}

TEST(CFStringUtf8, WritesExactlyWhatIcuWrites) {
  std::mt19937 Rng(5959);
  for (int Round = 0; Round < 100000; ++Round) {
    const std::u16string T = RandomUnits(Rng);
    CFStringRef S = CFStringCreateWithCharacters(nullptr, T.data(), CFIndex(T.size()));
    // The file-system form: ICU's conversion of well-formed text, refused
    // with a zero unit or an unpaired surrogate.
    {
      char Ours[64];
      const bool Ok = CFStringGetFileSystemRepresentation(S, Ours, sizeof Ours);
      UErrorCode Err = U_ZERO_ERROR;
      char Icu[64];
      int32_t N = 0;
      u_strToUTF8(Icu, sizeof Icu, &N, T.data(), int32_t(T.size()), &Err);
      const bool IcuOk = U_SUCCESS(Err) && T.find(u'\0') == std::u16string::npos;
      ASSERT_EQ(Ok, IcuOk) << testing::PrintToString(T);
      if (Ok) {
        ASSERT_EQ(std::string(Ours), std::string(Icu, size_t(N))) << testing::PrintToString(T);
      }
    }
    // The byte form with each kind of loss byte: a zero loss byte stops at
    // the first unpaired surrogate, another one stands for it; ICU, given
    // the same units and the loss byte as its substitute, writes the same
    // bytes. A loss byte from 0x80 up has no one-byte form, and a text that
    // needs it gives nothing.
    for (const uint8_t Loss : {uint8_t(0), uint8_t('?'), uint8_t(0xFF)}) {
      if (T.empty()) continue;
      uint8_t Ours[64];
      CFIndex Used = -1;
      const CFIndex Units = CFStringGetBytes(S, CFRangeMake(0, CFIndex(T.size())), kCFStringEncodingUTF8, Loss, false,
                                             Ours, sizeof Ours, &Used);
      size_t Take = T.size();
      bool Lone = false;
      for (size_t K = 0; K < T.size(); ++K) {
        if (U16_IS_LEAD(T[K]) && K + 1 < T.size() && U16_IS_TRAIL(T[K + 1])) {
          ++K;
        } else if (U16_IS_SURROGATE(T[K])) {
          Lone = true;
          if (Loss == 0) Take = std::min(Take, K);
        }
      }
      char Icu[64];
      int32_t N = 0;
      UErrorCode Err = U_ZERO_ERROR;
      u_strToUTF8WithSub(Icu, sizeof Icu, &N, T.data(), int32_t(Take), Loss == 0 ? U_SENTINEL : Loss, nullptr, &Err);
      ASSERT_TRUE(U_SUCCESS(Err));
      if (Loss >= 0x80 && Lone) {
        EXPECT_EQ(Units, 0) << testing::PrintToString(T);
        EXPECT_EQ(Used, 0);
        continue;
      }
      ASSERT_EQ(size_t(Units), Take) << testing::PrintToString(T) << " loss " << int(Loss);
      ASSERT_EQ(std::string(reinterpret_cast<char*>(Ours), size_t(Used)), std::string(Icu, size_t(N)))
          << testing::PrintToString(T) << " loss " << int(Loss);
    }
    CFRelease(S);
  }
}

CFComparisonResult Compare(const std::u16string& A, const std::u16string& B, CFOptionFlags Options) {
  return CompareCharacters(A.data(), CFIndex(A.size()), B.data(), CFIndex(B.size()), Options);
}

std::u16string Mapped(const std::u16string& T, bool Upper) {
  CFMutableStringRef S = CFStringCreateMutable(nullptr, 0);
  CFStringAppendCharacters(S, T.data(), CFIndex(T.size()));
  if (Upper)
    CFStringUppercase(S, nullptr);
  else
    CFStringLowercase(S, nullptr);
  std::u16string Out(CFStringGetCharactersPtr(S), size_t(CFStringGetLength(S)));
  CFRelease(S);
  return Out;
}

std::u16string Lowered(const std::u16string& T) { return Mapped(T, false); }

// ICU's mapping in the root locale, which the platform's mapping follows.
std::u16string IcuMapped(const std::u16string& T, bool Upper) {
  auto* Mapper = Upper ? u_strToUpper : u_strToLower;
  UErrorCode Err = U_ZERO_ERROR;
  const int32_t N = Mapper(nullptr, 0, T.data(), int32_t(T.size()), "", &Err);
  std::u16string Out(size_t(N), u'\0');
  Err = U_ZERO_ERROR;
  Mapper(Out.data(), N, T.data(), int32_t(T.size()), "", &Err);
  EXPECT_TRUE(U_SUCCESS(Err));
  return Out;
}

// The localized and the caseless comparison and the case mapping are ICU's:
// the collation puts "a" before "B" where the code units do not, the
// caseless comparison folds, and lowering reaches beyond ASCII.
TEST(CFStringIcu, ComparisonAndCaseAreIcus) {
  SetCollationLocaleForTest("en_US");
  EXPECT_EQ(Compare(u"a", u"B", kCFCompareLocalized), kCFCompareLessThan);
  EXPECT_EQ(Compare(u"a", u"B", kCFCompareLocalized | kCFCompareCaseInsensitive), kCFCompareLessThan);
  EXPECT_EQ(Compare(u"a", u"B", 0), kCFCompareGreaterThan);  // the literal comparison: code units
  EXPECT_EQ(Compare(u"a", u"A", kCFCompareCaseInsensitive), kCFCompareEqualTo);
  EXPECT_EQ(Compare(u"stra\u00DFe", u"STRASSE", kCFCompareCaseInsensitive), kCFCompareEqualTo);
  EXPECT_EQ(Lowered(u"ABC\u00C9"), u"abc\u00E9");
  SetCollationLocaleForTest(nullptr);
}

// ASCII text is mapped without ICU and must map exactly as ICU maps it in the
// root locale: every ASCII character alone, and random ASCII texts; a text
// with one unit beyond ASCII goes to ICU, which maps the whole of it.
TEST(CFStringCase, AsciiMapsAsIcuDoes) {
  std::u16string All;
  for (char16_t U = 0; U < 0x80; ++U) All += U;
  std::vector<std::u16string> Texts = {All, u"I i J j", u"a", u"Z@[`{"};
  std::mt19937 Rng(7171);
  for (int N = 0; N < 500; ++N) {
    std::u16string T(size_t(Rng() % 40), u'\0');
    for (char16_t& U : T) U = char16_t(Rng() % 0x80);
    Texts.push_back(T);
  }
  for (const std::u16string& T : Texts)
    for (const bool Upper : {false, true})
      ASSERT_EQ(Mapped(T, Upper), IcuMapped(T, Upper)) << testing::PrintToString(T) << (Upper ? " upper" : " lower");
  // Beyond ASCII: the German sharp s grows to "SS", the Greek final sigma
  // stays itself, and the ASCII around them is mapped alike.
  for (const std::u16string T : {u"stra\u00DFe", u"\u039F\u0394\u039F\u03A3 ab", u"ABC\u00C9"})
    for (const bool Upper : {false, true})
      EXPECT_EQ(Mapped(T, Upper), IcuMapped(T, Upper)) << testing::PrintToString(T) << (Upper ? " upper" : " lower");
  EXPECT_EQ(Mapped(u"stra\u00DFe", true), u"STRASSE");
}

// The caseless comparison without the locale decides texts within ASCII
// (and past a common run of the same units, whatever they hold) without ICU,
// and must order them exactly as ICU's u_strCaseCompare with the default
// folding does: every pair of ASCII characters, and seeded texts over
// letters of both cases and the characters between and around the letter
// ranges (so folded and unfolded order differ), many sharing a prefix that
// may hold characters beyond ASCII, halves of a surrogate pair among them,
// some going on beyond ASCII after it or before the difference.
TEST(CFStringCase, AsciiCaselessComparisonIsIcus) {
  const auto IcuOrder = [](const std::u16string& A, const std::u16string& B) {
    UErrorCode Err = U_ZERO_ERROR;
    const int32_t R = u_strCaseCompare(A.data(), int32_t(A.size()), B.data(), int32_t(B.size()),
                                       U_FOLD_CASE_DEFAULT, &Err);
    EXPECT_TRUE(U_SUCCESS(Err));
    return R < 0 ? -1 : (R > 0 ? 1 : 0);
  };
  std::vector<std::pair<std::u16string, std::u16string>> Pairs;
  for (char16_t X = 0; X < 0x80; ++X)
    for (char16_t Y = 0; Y < 0x80; ++Y) Pairs.push_back({std::u16string(1, X), std::u16string(1, Y)});
  const std::u16string Alphabet = u"aAbByYzZ@[\\]^_`{|}~ 09";
  // é, É, ß, the Kelvin sign, İ, the ff ligature, Deseret's capital and
  // small long I (a pair each, the one folding to the other) and the lead
  // half they share alone.
  const std::vector<std::u16string> Beyond = {u"\u00E9", u"\u00C9", u"\u00DF", u"\u212A",     u"\u0130",
                                              u"\uFB00", u"\U00010400", u"\U00010428", u"\xD801"};
  std::mt19937 Rng(9090);
  const auto Text = [&](size_t Len) {
    std::u16string T(Len, u'\0');
    for (char16_t& U : T) U = Alphabet[Rng() % Alphabet.size()];
    return T;
  };
  for (int N = 0; N < 6000; ++N) {
    std::u16string Prefix = Text(Rng() % 6);
    if (Rng() % 3 == 0) Prefix.insert(Rng() % (Prefix.size() + 1), Beyond[Rng() % Beyond.size()]);
    std::u16string A = Prefix + Text(Rng() % 4), B = Prefix + Text(Rng() % 4);
    if (Rng() % 4 == 0) A += Beyond[Rng() % Beyond.size()];
    if (Rng() % 4 == 0) B.insert(Rng() % (B.size() + 1), Beyond[Rng() % Beyond.size()]);
    Pairs.push_back({A, B});
    if (Rng() % 8 == 0) Pairs.push_back({A, A});
  }
  for (const auto& [A, B] : Pairs)
    ASSERT_EQ(Compare(A, B, kCFCompareCaseInsensitive), IcuOrder(A, B))
        << testing::PrintToString(A) << " " << testing::PrintToString(B);
}

// A failed ICU call raises the framework's ICU error (installed by the run
// time's module), naming the library, the call and ICU's error; with the
// platform's own raiser, the platform's error.
TEST(CFStringIcu, AFailedCallRaisesTheClearError) {
  const std::string Want = std::string("ICU (") + IcuI18nLibraryName + ") failed in ucol_open: U_FILE_ACCESS_ERROR";
  try {
    RaiseIcuFailure("ucol_open", true, U_FILE_ACCESS_ERROR);
  } catch (const EIcuError& E) {
    EXPECT_EQ(E.Message(), Want);
  }
  kxtest::HookGuard Platform(RaiseIcuErrorFunc, RaiseIcuErrorFunc.Default());
  try {
    RaiseIcuFailure("u_strToUpper", false, U_MEMORY_ALLOCATION_ERROR);
  } catch (const IcuError& E) {
    EXPECT_EQ(std::string(E.what()),
              std::string("ICU (") + IcuUcLibraryName + ") failed in u_strToUpper: U_MEMORY_ALLOCATION_ERROR");
  }
}

// The loader names the library it could not open and what it serves, and
// fills every function when the libraries are there.
TEST(CFStringIcu, LoaderNamesWhatIsMissing) {
  TIcu Functions;
  const std::string Missing = LoadIcu(Functions, "libkx-no-such-icu.so.1", IcuI18nLibraryName);
  EXPECT_NE(Missing.find("ICU (libkx-no-such-icu.so.1) could not be loaded ("), std::string::npos) << Missing;
  EXPECT_NE(Missing.find("locale-aware comparison and case mapping beyond ASCII are unavailable"), std::string::npos)
      << Missing;
  EXPECT_EQ(Functions.ucol_open, nullptr);

  ASSERT_EQ(LoadIcu(Functions, IcuUcLibraryName, IcuI18nLibraryName), "");
  EXPECT_NE(Functions.ucol_open, nullptr);
  EXPECT_NE(Functions.uset_getItem, nullptr);
  EXPECT_EQ(Functions.u_strToUpper, &u_strToUpper);  // the same library the test links
}

}  // namespace
