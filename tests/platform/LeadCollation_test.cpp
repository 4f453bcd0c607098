// The first-unit shortcut of the localized comparison against ICU's collator.
#include "platform/LeadCollation.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <random>
#include <string>

#include "core/jdStringUtils.h"
#include "platform/CFString.h"

namespace {

// First units from many scripts and classes: letters that open contractions
// in some locale (Czech "ch", Danish "aa", Hungarian "cs", the root's "L·",
// Thai prevowels, Japanese kana before the prolonged sound mark), ignorable
// and variable characters, combining marks, digits, Hangul syllables and
// conjoining jamo (which Korean search collation joins), Han, a surrogate
// pair and the non-characters at the end of the plane.
const std::u16string Firsts =
    u"aAcCdDhHlLsSzZ019 -.\u0001\u00AD\u00E9\u00E5\u00C5\u00E4\u00F6\u010D\u00DF\u0301\u0327\u0416\u0451\u03A9"
    u"\u4E2D\u6F22\u304B\u30AB\u30FC\u0E40\u0E01\uD55C\uAC00\u1100\u1161\u11A8\u0639\u05E9\uFFFE\uFFFF" +
    std::u16string(1, char16_t(0xD83D));  // a high surrogate: a pair when a low one follows
// Units that join the first one in some locale's contractions or context rules.
const std::u16string Followers =
    u"hsaAz\u00B7\u0301\u0308\u030A\u0E01\u30FC\u3099\u1161\u11A8" + std::u16string(1, char16_t(0xDE00));

std::u16string RandomText(std::mt19937& Rng) {
  std::u16string S(1, Firsts[Rng() % Firsts.size()]);
  if (Rng() % 2) S.push_back(Followers[Rng() % Followers.size()]);
  for (uint32_t n = Rng() % 4; n > 0; --n) S.push_back(Firsts[Rng() % Firsts.size()]);
  return S;
}

int32_t Icu(UCollator* C, const std::u16string& A, const std::u16string& B) {
  return int32_t(ucol_strcoll(C, A.data(), int32_t(A.size()), B.data(), int32_t(B.size())));
}

const char* const Locales[] = {"",      "en_US", "de_DE", "fr_CA", "da_DK", "hu_HU",
                               "cs_CZ", "sv_SE", "ja_JP", "th_TH", "ko_KR", "ko@collation=search"};

// Seeded texts: whenever the first units decide, they decide as the collator
// does, at both strengths, in every locale, and they decide often.
TEST(LeadCollation, DecidesAsTheCollatorDoes) {
  std::mt19937 Rng(2059);
  for (const char* Locale : Locales)
    for (const UCollationStrength Strength : {UCOL_TERTIARY, UCOL_SECONDARY}) {
      UErrorCode Err = U_ZERO_ERROR;
      UCollator* C = ucol_open(Locale, &Err);
      ASSERT_TRUE(U_SUCCESS(Err)) << Locale;
      ucol_setStrength(C, Strength);
      platform::LeadCollation Table;
      Table.Build(C);
      ASSERT_TRUE(Table.Usable()) << Locale;
      int32_t Decided = 0, Mismatches = 0;
      for (int i = 0; i < 4000; ++i) {
        const std::u16string A = RandomText(Rng), B = RandomText(Rng);
        const int32_t R = Table.Compare(A[0], B[0]);
        if (R == platform::LeadCollation::Undecided) continue;
        ++Decided;
        const int32_t Expected = Icu(C, A, B);
        if (R != Expected && ++Mismatches <= 5)
          ADD_FAILURE() << Locale << " strength " << int(Strength) << ": shortcut " << R << ", collator "
                        << Expected << " for texts " << i;
      }
      EXPECT_GT(Decided, 1000) << Locale;
      ucol_close(C);
    }
}

// A text may open with a combining mark that a later mark of a lower class
// moves behind it: the locales that normalize (Thai, Tibetan) then weigh the
// later mark first, so a first unit that is not a starter cannot decide.
TEST(LeadCollation, MarksThatNormalizationReordersDoNotDecide) {
  struct Case {
    const char* Locale;
    std::u16string A, B;
  };
  const Case Cases[] = {
      {"th_TH", u"\u0363\u0E38a", u"\u0E38b"},
      {"th_TH", u"\u0364\u0F72a", u"\u0F72b"},
      {"bo", u"\u0363\u0F72a", u"\u0F72b"},
      {"bo", u"\u0F72\u0F71a", u"\u0F71\u0F72b"},
      {"bo", u"\u0363\u0F80a", u"\u0F80b"},
  };
  for (const Case& K : Cases) {
    UErrorCode Err = U_ZERO_ERROR;
    UCollator* C = ucol_open(K.Locale, &Err);
    ASSERT_TRUE(U_SUCCESS(Err)) << K.Locale;
    platform::LeadCollation Table;
    Table.Build(C);
    const int32_t R = Table.Compare(K.A[0], K.B[0]);
    if (R != platform::LeadCollation::Undecided) {
      EXPECT_EQ(R, Icu(C, K.A, K.B)) << K.Locale << " " << std::hex << int(K.A[0]) << " against " << int(K.B[0]);
    }
    ucol_close(C);
  }
}

// Numeric ordering weighs whole digit runs, which the first unit cannot:
// such a collator is not followed.
TEST(LeadCollation, NumericOrderingIsNotFollowed) {
  UErrorCode Err = U_ZERO_ERROR;
  UCollator* C = ucol_open("en_US", &Err);
  ASSERT_TRUE(U_SUCCESS(Err));
  ucol_setAttribute(C, UCOL_NUMERIC_COLLATION, UCOL_ON, &Err);
  platform::LeadCollation Table;
  Table.Build(C);
  EXPECT_FALSE(Table.Usable());
  EXPECT_EQ(Table.Compare(u'9', u'1'), platform::LeadCollation::Undecided);
  ucol_close(C);
}

// The framework's comparison takes the shortcut once the collator has been
// busy; it must keep agreeing with the collator through and after that point.
TEST(LeadCollation, LocaleCompareAgreesThroughTheSwitch) {
  std::mt19937 Rng(2060);
  for (const char* Locale : {"cs_CZ", "ja_JP"}) {
    platform::SetCollationLocaleForTest(Locale);
    UErrorCode Err = U_ZERO_ERROR;
    UCollator* C = ucol_open(Locale, &Err);
    ASSERT_TRUE(U_SUCCESS(Err));
    ucol_setStrength(C, UCOL_TERTIARY);
    int32_t Mismatches = 0;
    for (int i = 0; i < 24000; ++i) {
      const std::u16string A = RandomText(Rng), B = RandomText(Rng);
      const int32_t Expected = Icu(C, A, B);
      if (LocaleCompareStr(A, B, false) != Expected && ++Mismatches <= 5)
        ADD_FAILURE() << Locale << ": texts " << i << " compare unlike the collator";
    }
    ucol_close(C);
  }
  platform::SetCollationLocaleForTest(nullptr);
}

}  // namespace
