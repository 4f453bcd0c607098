// Unicode 6.1 case folding.

#include "core/kxCaseFolding.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <random>

#include "tests/TestSupport.h"

TEST(kxCaseFolding, SimpleAndFullFolding) {
  struct Case {
    std::u16string In, Simple, Full;
  };
  const Case Cases[] = {
      {u"Stra\u00DFe", u"stra\u00DFe", u"strasse"},
      {u"\u1E9E", u"\u00DF", u"ss"},                     // S mapping; F gives ss
      {u"\u0130", u"\u0130", u"i\u0307"},                // no simple folding; F
      {u"I", u"i", u"i"},                                // no Turkic rule
      {u"\xD801\xDC00", u"\xD801\xDC28", u"\xD801\xDC28"},  // U+10400
      {u"\u037F", u"\u037F", u"\u037F"},                 // assigned after 6.1
      {u"\u13F8", u"\u13F8", u"\u13F8"},
      {u"\u1F88", u"\u1F80", u"\u1F00\u03B9"},           // S: less 8; F: two units
      {u"\u1FFC", u"\u1FF3", u"\u03C9\u03B9"},
      {u"\u0390", u"\u0390", u"\u03B9\u0308\u0301"},     // three units
      {u"\u01C5", u"\u01C6", u"\u01C6"},
      {u"\uFF21", u"\uFF41", u"\uFF41"},
      {u"\xD800", u"\xD800", u"\xD800"},                 // an unpaired surrogate stays
      {u"", u"", u""},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(FoldCase(C.In), C.Simple);
    EXPECT_EQ(FullFoldCase(C.In), C.Full);
  }
  EXPECT_EQ(FoldCase(u"ABCDEF", 0, 3), u"abc");
  EXPECT_EQ(FoldCase(u"ABCDEF", 5, 100), u"ef");
  EXPECT_EQ(FullFoldCase(u"x\u00DFy", 2, 1), u"ss");
}

// The tables hold exactly the 1027 C + 28 S simple and 104 F full mappings.
TEST(kxCaseFolding, TablesExpandToTheExpectedMappings) {
  int Simple = 0, Full = 0, Pages = 0;
  for (uint32_t C = 0; C <= 0x10FFFF; ++C)
    if (TCharPage::Fold(CasePages[C >> 8], C) != C) ++Simple;
  for (TCharPage* P = CasePageChain; P; P = P->NextPage) {
    ++Pages;
    for (uint32_t S = 0; S < P->FullCount; ++S)
      if (!P->FullTable[S].empty()) ++Full;
  }
  EXPECT_EQ(Simple, 1027 + 28);
  EXPECT_EQ(Full, 104);
  EXPECT_LT(Pages, 64);
}

// Against ICU's simple folding for every code point assigned by 6.1 whose
// folding in ICU's newer data was also assigned by 6.1.
TEST(kxCaseFolding, AgreesWithICUOnUnicode61) {
  int Compared = 0;
  for (UChar32 C = 0; C <= 0x10FFFF; ++C) {
    UVersionInfo Age;
    u_charAge(C, Age);
    if (Age[0] == 0 || Age[0] > 6 || (Age[0] == 6 && Age[1] > 1)) continue;
    const UChar32 Icu = u_foldCase(C, U_FOLD_CASE_DEFAULT);
    u_charAge(Icu, Age);
    if (Age[0] > 6 || (Age[0] == 6 && Age[1] > 1)) continue;
    // Cherokee lower-case letters (8.0) changed how older upper-case ones fold.
    if (C >= 0x13A0 && C <= 0x13F5) continue;
    ASSERT_EQ(TCharPage::Fold(CasePages[C >> 8], uint32_t(C)), uint32_t(Icu)) << std::hex << C;
    ++Compared;
  }
  EXPECT_GT(Compared, 100000);
}

TEST(kxCaseFolding, Compare) {
  EXPECT_TRUE(SameTextFolded(u"ABC", u"abc"));
  EXPECT_FALSE(SameTextFolded(u"ABC", u"abcd"));
  EXPECT_TRUE(SameTextFolded(u"", u""));
  EXPECT_TRUE(SameTextFolded(u"\xD801\xDC00x", u"\xD801\xDC28X"));
  EXPECT_LT(CompareTextFolded(u"abc", u"ABD", 1, 1, 3, 3), 0);
  EXPECT_EQ(CompareTextFolded(u"abc", u"ABCDE", 1, 1, 3, 5), -2);
  EXPECT_EQ(CompareTextFolded(u"abcde", u"ABC", 1, 1, 5, 3), 2);
  EXPECT_EQ(CompareTextFolded(u"xxabc", u"ABC", 3, 0, 100, 3), 0);
  // A difference in the second half of a pair compares the whole characters.
  EXPECT_LT(CompareTextFolded(u"\xD801\xDC00", u"\xD801\xDC29", 1, 1, 2, 2), 0);
  EXPECT_EQ(CompareTextFolded(u"\xD801\xDC00", u"\xD801\xDC28", 1, 1, 2, 2), 0);
  uint32_t H = 0xD83D;
  EXPECT_TRUE(JoinSurrogate(H, 0xDE00));
  EXPECT_EQ(H, 0x1F600u);
  H = 0xD83D;
  EXPECT_FALSE(JoinSurrogate(H, u'a'));
  EXPECT_EQ(H, 0xD83Du);
}

TEST(kxCaseFolding, LongStringsFoldInPassesAsInOnePiece) {
  std::u16string S;
  std::mt19937 Rng(7);
  const char16_t Pool[] = {u'A', u'z', u'\u00DF', u'\u1E9E', u'\u0130', u'\u0390', u'\u03A3', u'\xD801'};
  while (S.size() < 3000) {
    char16_t U = Pool[Rng() % 8];
    S += U;
    if (U == u'\xD801') S += u'\xDC00';
  }
  S.resize(3000);
  const std::u16string Simple = FoldCase(S), Full = FullFoldCase(S);
  // Piece by piece with a buffer so small that pairs and full texts hit its end.
  using TStep = int32_t (*)(const UnicodeString&, int32_t, int32_t, std::span<char16_t>, int32_t&, int32_t);
  const TStep Simple1 = &FoldChars, Full1 = &FullFoldChars;
  for (TStep Step : {Simple1, Full1}) {
    std::u16string Pieces;
    int32_t Start = 1, Count = int32_t(S.size()), Passes = 0;
    while (Count > 0) {
      char16_t Buf[7];
      int32_t DestPos = 0;
      const int32_t Done = (*Step)(S, Start, Count, std::span<char16_t>(Buf), DestPos, 100);
      ASSERT_GT(Done, 0);
      Pieces.append(Buf, size_t(DestPos));
      Start += Done;
      Count -= Done;
      ++Passes;
    }
    EXPECT_EQ(Pieces, Step == Simple1 ? Simple : Full);
    EXPECT_GT(Passes, 3000 / 7);
  }
  EXPECT_EQ(Simple.size(), S.size());  // simple folding keeps the length here
  EXPECT_GT(Full.size(), S.size());
}

TEST(kxCaseFolding, FoldCharsStopsBeforeAPairThatDoesNotFit) {
  char16_t Buf[4] = {};
  int32_t DestPos = 0;
  EXPECT_EQ(FoldChars(u"a\xD801\xDC00", 1, 3, std::span<char16_t>(Buf), DestPos, 2), 1);
  EXPECT_EQ(DestPos, 1);
  DestPos = 0;
  EXPECT_EQ(FullFoldChars(u"x\u0390", 1, 2, std::span<char16_t>(Buf), DestPos, 3), 1);
  EXPECT_EQ(DestPos, 1);
  // TCharPage::FullFold writes nothing when the text does not fit.
  EXPECT_EQ(TCharPage::FullFold(CasePages[0], 0xDF, Buf, 3, 3, 4), 0);
  EXPECT_EQ(TCharPage::FullFold(CasePages[0], 0xDF, Buf, 3, 2, 4), 2);
  EXPECT_EQ(TCharPage::FullFold(nullptr, 0x4E00, Buf, 3, 0, 4), 1);
  EXPECT_EQ(Buf[0], 0x4E00);
}
