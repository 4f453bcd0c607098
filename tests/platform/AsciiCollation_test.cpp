// The ASCII shortcut of the localized comparison against ICU's collator.
#include "platform/AsciiCollation.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "core/jdStringUtils.h"
#include "platform/CFString.h"

namespace {

// Mostly ASCII (letters of both cases, digits, punctuation, space, controls),
// with some text the shortcut must leave to the collator: accents precomposed
// and combining, the middle dot of the root's "L·" contraction, ß, Cyrillic,
// Han, dotless i and a surrogate pair.
std::u16string RandomText(std::mt19937& Rng) {
  static const std::u16string Other = u"\u00E9\u0301\u00B7\u00DF\u0416\u4E2D\u00C5\u0131\u0327";
  std::u16string S;
  const uint32_t Len = Rng() % 9;
  for (uint32_t i = 0; i < Len; ++i) {
    const uint32_t Pick = Rng() % 100;
    if (Pick < 72)
      S.push_back(char16_t(0x20 + Rng() % 95));
    else if (Pick < 80)
      S.push_back(char16_t(Pick < 78 ? Rng() % 0x20 : 0x7F));
    else if (Pick < 97)
      S.push_back(Other[Rng() % Other.size()]);
    else
      S += u"\U0001F600";
  }
  return S;
}

// A near copy: one unit changed in case, replaced, inserted or removed, so
// the texts agree long enough to reach the tertiary level.
std::u16string Mutate(std::u16string S, std::mt19937& Rng) {
  const size_t At = S.empty() ? 0 : Rng() % S.size();
  switch (Rng() % 4) {
    case 0:
      if (!S.empty() && S[At] < 128 && std::isalpha(int(S[At]))) S[At] ^= 0x20;
      break;
    case 1:
      if (!S.empty()) S[At] = char16_t(0x20 + Rng() % 95);
      break;
    case 2:
      S.insert(S.begin() + std::ptrdiff_t(At), char16_t(0x20 + Rng() % 95));
      break;
    default:
      if (!S.empty()) S.erase(S.begin() + std::ptrdiff_t(At));
  }
  return S;
}

int32_t Icu(UCollator* C, const std::u16string& A, const std::u16string& B) {
  return int32_t(ucol_strcoll(C, A.data(), int32_t(A.size()), B.data(), int32_t(B.size())));
}

struct TLocaleCase {
  const char* Locale;
  bool Shortcut;  // the shortcut follows this locale's collator
};

// Root-ordered locales take the shortcut; those with rules of their own
// (contractions such as Danish "aa", Hungarian "ccs", Czech "ch") or
// backwards accents (Canadian French) do not.
const TLocaleCase Locales[] = {{"", true},       {"en_US", true},  {"de_DE", true},  {"fr_FR", true},
                               {"fr_CA", false}, {"da_DK", false}, {"hu_HU", false}, {"cs_CZ", false},
                               {"sv_SE", false}, {"ja_JP", false}};

// Seeded texts and near copies: whenever the shortcut decides, it decides as
// the collator does, at both strengths, in every locale; and the framework's
// comparison (shortcut or collator) always agrees with the collator.
TEST(AsciiCollation, DecidesAsTheCollatorDoes) {
  std::mt19937 Rng(1059);
  for (const TLocaleCase& L : Locales) {
    platform::SetCollationLocaleForTest(L.Locale);
    for (const UCollationStrength Strength : {UCOL_TERTIARY, UCOL_SECONDARY}) {
      UErrorCode Err = U_ZERO_ERROR;
      UCollator* C = ucol_open(L.Locale, &Err);
      ASSERT_TRUE(U_SUCCESS(Err)) << L.Locale;
      ucol_setStrength(C, Strength);
      platform::AsciiCollation Table;
      Table.Build(C);
      EXPECT_EQ(Table.Usable(), L.Shortcut) << L.Locale;
      int32_t Decided = 0, Mismatches = 0;
      for (int i = 0; i < 6000; ++i) {
        const std::u16string A = RandomText(Rng);
        const std::u16string B = i % 2 ? Mutate(A, Rng) : RandomText(Rng);
        const int32_t Expected = Icu(C, A, B);
        if (Table.Usable()) {
          const int32_t R = Table.Compare(A.data(), int64_t(A.size()), B.data(), int64_t(B.size()));
          if (R != platform::AsciiCollation::Undecided) {
            ++Decided;
            if (R != Expected && ++Mismatches <= 5)
              ADD_FAILURE() << L.Locale << " strength " << int(Strength) << ": shortcut " << R << ", collator "
                            << Expected << " for texts " << i;
          }
        }
        EXPECT_EQ(LocaleCompareStr(A, B, Strength == UCOL_SECONDARY), Expected) << L.Locale << " texts " << i;
      }
      if (L.Shortcut) {
        EXPECT_GT(Decided, 2000) << L.Locale;  // the shortcut did the work it is there for
      }
      ucol_close(C);
    }
  }
  platform::SetCollationLocaleForTest(nullptr);
}

// Hand-picked texts at the shortcut's edges, in the root collation: case and
// ignorable controls, punctuation that is not ignored, a primary difference
// decided although non-ASCII text follows it later, and text that leaves
// ASCII at or right after the point where it would decide.
TEST(AsciiCollation, EdgesInTheRootCollation) {
  UErrorCode Err = U_ZERO_ERROR;
  UCollator* C = ucol_open("", &Err);
  ASSERT_TRUE(U_SUCCESS(Err));
  platform::AsciiCollation Table;
  Table.Build(C);
  ASSERT_TRUE(Table.Usable());
  struct TCase {
    std::u16string A, B;
    int32_t Expected;  // -1, 0, 1, or Undecided
  };
  constexpr int32_t U = platform::AsciiCollation::Undecided;
  const TCase Cases[] = {
      {u"abc", u"ABC", -1},           {u"ABC", u"abc", 1},         {u"a\u0001b", u"ab", 0},
      {u"", u"\u0002", 0},            {u"a", u"", 1},              {u"ab", u"abc", -1},
      {u"W", u"w", 1},                {u"a-b", u"ab", -1},         {u"abx\u00E9", u"acx", -1},
      {u"ab\u00E9", u"ac", U},          {u"L\u00B7", u"M", U},       {u"Hello", u"\u041F", U},
      {u"x\U0001F600", u"x", U},      {u"1", u"a", -1},            {u" ", u"!", -1},
  };
  for (const TCase& K : Cases) {
    const int32_t R = Table.Compare(K.A.data(), int64_t(K.A.size()), K.B.data(), int64_t(K.B.size()));
    EXPECT_EQ(R, K.Expected) << std::string(K.A.begin(), K.A.end());
    if (R != U) {
      EXPECT_EQ(R, Icu(C, K.A, K.B));
    }
  }
  ucol_close(C);
}

}  // namespace
