/*
 * Checks the parsing of SVG path text at three levels: character-set scans, single numbers and
 * points, and whole paths. Positions are 1-based throughout; the number and point parsers move the
 * position they are given, while the path parser returns 0 for text read to its end or else the
 * place where it stopped. Tables pair a text with the expected outcome, and ItemsOf turns a path
 * into values that compare and print. Random text is checked only for bounds and command numbers.
 */
#include "imaging/kxSvgUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace {

struct TItem {
  // In the expected items 0 is a move, 1 a line or a curve's end point, and 2 or 3 a control
  // point: a cubic gives 3, 2, 1 and a quadratic 2, 1.
  int32_t Command;
  float X, Y;
  bool operator==(const TItem&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of TItem.
void PrintTo(const TItem& I, std::ostream* OS) { *OS << "{" << I.Command << ", " << I.X << ", " << I.Y << "}"; }

std::vector<TItem> ItemsOf(const TPath& Path) {
  std::vector<TItem> R;
  for (const TPathItem& I : Path.Used()) R.push_back({I.Command, I.Point.X, I.Point.Y});
  return R;
}

struct TParseCase {
  const char16_t* Text;
  // 0, or the 1-based place of the stop: "M 10-5" gives 5, the '-' that no separator precedes.
  int32_t Result;
  // Items appended before the stop remain in the path, even the first points of an unfinished
  // curve.
  std::vector<TItem> Items;
};

TEST(ParseSvgPath, CommandsAndStoppingPositions) {
  kxtest::StdOutCapture Out;  // the h and v numbers are traced
  // S and T mirror the previous item's point about the current one, 2 * current - previous: after
  // Q 1 2 3 4 the control point of T is (2*3-1, 2*4-2) = (5, 6). After a line the mirrored point
  // is the line's start, so L 2 0 from the origin gives (4, 0).
  const TParseCase Cases[] = {
      {u"", 0, {}},
      {u" \t\r\n ", 0, {}},
      {u"M 1 2 Z", 0, {{0, 1, 2}}},
      {u"M 1 2 3 4", 0, {{0, 1, 2}, {1, 3, 4}}},
      {u"m 1 2 3 4", 0, {{0, 1, 2}, {1, 4, 6}}},
      {u"M0,0 L10,0 Z L5,5", 15, {{0, 0, 0}, {1, 10, 0}}},
      {u"Z", 2, {}},
      {u"L 1 2", 2, {}},
      {u"M 10-5", 5, {}},
      {u"M 10 -5", 0, {{0, 10, -5}}},
      {u"M 0 0 S 1 1 2 2", 8, {{0, 0, 0}}},
      {u"M 0 0 L 2 0 S 3 1 4 0", 0, {{0, 0, 0}, {1, 2, 0}, {3, 4, 0}, {2, 3, 1}, {1, 4, 0}}},
      {u"M 0 0 A 1 1 0 0 0 2 2", 7, {{0, 0, 0}}},
      {u"A", 1, {}},
      {u"M 1 2 H 5 V 7 h -1 v -2", 0, {{0, 1, 2}, {1, 5, 2}, {1, 5, 7}, {1, 4, 7}, {1, 4, 5}}},
      {u"M 0 0 Q 1 2 3 4 T 5 4", 0, {{0, 0, 0}, {2, 1, 2}, {1, 3, 4}, {2, 5, 6}, {1, 5, 4}}},
      {u"M0 0C1 1 2 2 3 3S5 5 6 6", 0,
       {{0, 0, 0}, {3, 1, 1}, {2, 2, 2}, {1, 3, 3}, {3, 4, 4}, {2, 5, 5}, {1, 6, 6}}},
      // A repeated S reflects like the letter itself.
      {u"M 0 0 L 1 0 S 2 0 3 0 4 0 5 0", 0,
       {{0, 0, 0}, {1, 1, 0}, {3, 2, 0}, {2, 2, 0}, {1, 3, 0}, {3, 4, 0}, {2, 4, 0}, {1, 5, 0}}},
      // Z keeps the current point; the next figure must start with a move.
      {u"m 1 1 l 1 0 z m 1 1", 0, {{0, 1, 1}, {1, 2, 1}, {0, 3, 2}}},
      {u"M 1 1 Z 2 2", 9, {{0, 1, 1}}},
      // '+' starts a number only after a letter.
      {u"M +1 +2", 0, {{0, 1, 2}}},
      {u"M 1 2 +3 4", 7, {{0, 1, 2}}},
      {u"M 1 2 .5 .5", 0, {{0, 1, 2}, {1, 0.5f, 0.5f}}},
      // Text ending inside a command: its length + 1.
      {u"M 1", 4, {}},
      {u"M 1 2 C 1 2 3", 14, {{0, 1, 2}, {3, 1, 2}}},
      {u"M 1 2 C 1 2 3 4", 16, {{0, 1, 2}, {3, 1, 2}, {2, 3, 4}}},
      // T after a move has no previous curve or line.
      {u"M 1 2 T 3 4", 8, {{0, 1, 2}}},
      {u"M 0.5.5 1", 6, {}},
      {u"M 1e 2", 5, {}},
      {u"M 1e39 0", 3, {}},
      {u"M 1e-50 -1e-60", 0, {{0, 0, 0}}},
      {u"M 1E2 2.5e-1", 0, {{0, 100, 0.25f}}},
      {u"M 1,,2", 5, {}},
      {u"M 1 2 x", 7, {{0, 1, 2}}},
      {u"M 1 2 \u0660", 7, {{0, 1, 2}}},
  };
  for (const TParseCase& C : Cases) {
    TPath P;
    EXPECT_EQ(ParseSvgPath(C.Text, P, 0), C.Result) << std::string(C.Text, C.Text + std::char_traits<char16_t>::length(C.Text));
    EXPECT_EQ(ItemsOf(P), C.Items) << std::string(C.Text, C.Text + std::char_traits<char16_t>::length(C.Text));
  }
}

TEST(ParseSvgPath, ChainedAndUnchainedRelativePoints) {
  const UnicodeString Text = u"m 10,6.5 c 0,1.932 -1.932,1.568 -1.568,0";
  TPath Chained, Plain;
  EXPECT_EQ(ParseSvgPath(Text, Chained, 1), 0);
  EXPECT_EQ(ParseSvgPath(Text, Plain, 0), 0);
  ASSERT_EQ(Chained.Count, 4);
  ASSERT_EQ(Plain.Count, 4);
  // Chained, each pair starts from the one before it: (10, 6.5), (10, 8.432), (8.068, 10), (6.5,
  // 10). Unchained, all three pairs of c start from (10, 6.5), so the end is (8.432, 6.5).
  EXPECT_FLOAT_EQ(Chained.Items[3].Point.X, 6.5f);
  EXPECT_FLOAT_EQ(Chained.Items[3].Point.Y, 10.0f);
  EXPECT_FLOAT_EQ(Plain.Items[3].Point.X, 8.432f);
  EXPECT_FLOAT_EQ(Plain.Items[3].Point.Y, 6.5f);
  // With chaining the second control point is relative to the first.
  EXPECT_FLOAT_EQ(Chained.Items[2].Point.X, 8.068f);
  EXPECT_FLOAT_EQ(Plain.Items[2].Point.X, 8.068f);
  EXPECT_FLOAT_EQ(Chained.Items[2].Point.Y, 10.0f);
  EXPECT_FLOAT_EQ(Plain.Items[2].Point.Y, 8.068f);

  // A reflected point keeps the base: s's first number pair is relative to the
  // segment's start (2, 0), not to the reflected point (4, 0).
  TPath S;
  EXPECT_EQ(ParseSvgPath(u"M 0 0 l 2 0 s 1 1 2 0", S, 1), 0);
  // The pair 1 1 gives (3, 1) from (2, 0), and chaining then puts the end 2 0 at (5, 1).
  EXPECT_EQ(ItemsOf(S), (std::vector<TItem>{{0, 0, 0}, {1, 2, 0}, {3, 4, 0}, {2, 3, 1}, {1, 5, 1}}));
}

TEST(ParseSvgPath, AppendsToWhatThePathHolds) {
  TPath P;
  PathAddRect(P, 0, 0, 1, 1);
  // The rectangle fills items 0 to 4, so the move lands at 5. Q lacks its numbers, which gives the
  // text's length 13 plus 1.
  EXPECT_EQ(ParseSvgPath(u"M 5 5 L 6 6 Q", P, 0), 14);
  EXPECT_EQ(P.Count, 7);
  EXPECT_EQ(P.Items[5].Point.X, 5.0f);
}

TEST(ParseSvgPath, RelativeHorizontalAndVerticalNumbersAreTraced) {
  kxtest::StdOutCapture Out;
  TPath P;
  EXPECT_EQ(ParseSvgPath(u"M 0 0 h 1.932 H 4 v -2.5 V 1", P, 0), 0);
  EXPECT_THAT(Out.Lines(), ::testing::ElementsAre("p.X 1.93200004", "p.Y -2.5"));
}

TEST(SvgNumbers, ConversionAndPositions) {
  struct TCase {
    const char16_t* Text;
    bool Ok;
    float Value;
    // On success this is past the number and any blanks and one comma after it: "3,," ends at 3,
    // the second comma. A malformed number leaves it at the offending character, one too large for
    // a float at the number's start.
    int32_t Pos;
  };
  const TCase Cases[] = {
      {u"12", true, 12, 3},          {u"  -1.5 , 7", true, -1.5f, 9}, {u"3,,", true, 3, 3},
      {u".5e1x", true, 5, 5},        {u"5.", true, 5, 3},              {u"", false, 0, 1},
      {u"   ", false, 0, 4},         {u" x", false, 0, 2},             {u"10-5", false, 0, 3},
      {u"+-1", false, 0, 2},         {u"1e+", false, 0, 4},            {u"-", false, 0, 2},
      {u".e5", false, 0, 2},         {u"1e5e5", false, 0, 4},          {u"3.5e38", false, 0, 1},
      {u"-1e39", false, 0, 1},       {u"1e-9999999999", true, 0, 14},   {u"0e99999", true, 0, 8},
  };
  for (const TCase& C : Cases) {
    int32_t Pos = 1;
    // No case expects this value, so a parse that reports success without storing a number fails
    // the comparison.
    float V = -99;
    const bool Ok = ParseSvgNumber(C.Text, Pos, V);
    const std::string Name(C.Text, C.Text + std::char_traits<char16_t>::length(C.Text));
    EXPECT_EQ(Ok, C.Ok) << Name;
    EXPECT_EQ(Pos, C.Pos) << Name;
    if (C.Ok) {
      EXPECT_EQ(V, C.Value) << Name;
    }
  }
  // 255 characters convert, 256 do not.
  int32_t Pos = 1;
  float V;
  EXPECT_TRUE(ParseSvgNumber(u"0." + UnicodeString(253, u'0'), Pos, V));
  Pos = 1;
  EXPECT_FALSE(ParseSvgNumber(u"0." + UnicodeString(254, u'0'), Pos, V));
  EXPECT_EQ(Pos, 1);

  TFloatPoint P;
  Pos = 1;
  EXPECT_TRUE(ParseSvgPoint(u"1,2", Pos, P));
  EXPECT_EQ(P.X, 1.0f);
  EXPECT_EQ(P.Y, 2.0f);
  Pos = 1;
  EXPECT_FALSE(ParseSvgPoint(u"1 ", Pos, P));
  EXPECT_EQ(Pos, 3);
}

TEST(SvgNumbers, CharacterSetScans) {
  const TCodeSet Digits = TCodeSet::Of("0123456789");
  // '1' is at 1, 'a' at 3, U+0131 at 4, the blank at 5 and '9' at 6; a scan that runs off the end
  // gives 7.
  const UnicodeString S = u"12a\u0131 9";
  EXPECT_EQ(SkipCharSet(S, Digits, 1), 3);
  EXPECT_EQ(SkipCharSet(S, Digits, 3), 3);
  EXPECT_EQ(SkipCharSet(S, Digits, 6), 7);
  EXPECT_EQ(SkipCharSet(S, Digits, 7), 7);
  // A start beyond the text comes back unchanged, and one below 1 counts as 1.
  EXPECT_EQ(SkipCharSet(S, Digits, 20), 20);
  EXPECT_EQ(SkipCharSet(S, Digits, -3), 3);
  EXPECT_EQ(FindCharSet(S, Digits, 3), 6);
  EXPECT_EQ(FindCharSet(S, Digits, 7), 7);
  EXPECT_EQ(FindCharSet(S, TCodeSet::Of("x"), 1), 7);
  // A character above 255 is never in a set, even when its low byte is.
  TCodeSet Low;
  Low.Include(0x31);
  EXPECT_EQ(FindCharSet(S, Low, 1), 1);
  EXPECT_EQ(FindCharSet(S, Low, 2), 7);
}

// Garbage and near-misses: the result is a position in 0 .. Length + 1 and
// only commands 0 to 3 are appended (the sanitizers watch the reads).
TEST(ParseSvgPath, RandomTextStaysInBounds) {
  kxtest::StdOutCapture Out;
  std::mt19937 Rng(12);
  const char16_t Alphabet[] = u"MmLlHhVvCcSsQqTtZzAaEe+-.,0123456789  \t\u00A0\u0100x";
  // The distribution includes both ends and the array closes with a null, so the last usable index
  // is size - 2.
  std::uniform_int_distribution<size_t> Pick(0, std::size(Alphabet) - 2);
  std::uniform_int_distribution<int> Len(0, 40);
  for (int Round = 0; Round < 3000; ++Round) {
    UnicodeString T(size_t(Len(Rng)), u' ');
    for (char16_t& C : T) C = Alphabet[Pick(Rng)];
    // Gives a third of the texts a valid opening move, so that the later commands are reached as
    // well.
    if (Round % 3 == 0) T = u"M 1 2 " + T;
    for (int32_t Chain = 0; Chain <= 1; ++Chain) {
      TPath P;
      const int32_t R = ParseSvgPath(T, P, Chain);
      ASSERT_GE(R, 0);
      ASSERT_LE(R, int32_t(T.size()) + 1);
      if (R == 0 && !P.Used().empty()) {
        ASSERT_EQ(P.Items[0].Command, 0);
      }
      for (const TPathItem& I : P.Used()) ASSERT_TRUE(I.Command >= 0 && I.Command <= 3);
    }
  }
}

}  // namespace
