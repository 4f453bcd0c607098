/*
 * Exercises the containers and scanners built on byte strings: delimited fields, line walking,
 * field replacement, interned texts, growing lists and a parser of name and value pairs. The
 * parser delivers its values into a TByteStringList, in the slot given by the id registered with
 * each name, so its tests lean on the list's behaviour too. Some tests read fields such as Seps,
 * Positions, Items and Ids directly, because the storage form does not show in the methods'
 * results. Expected assertions are caught by an ExpectAssertions that must exist before the faulty
 * call.
 */
#include "core/kxByteStringLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestSupport.h"

using kxtest::ExpectAssertions;
using kxtest::StdOutCapture;

namespace {

TByteString BS(std::string_view S) { return TByteString::FromString(S); }
std::string Str(const TByteString& S) { return S.ToAnsi(); }

// ---- TCommaList ----

TEST(TCommaList, FieldsOfABCWithAnEmptyField) {
  TCommaList C;
  C.Init(BS("a,b,,c"), ',');
  EXPECT_EQ(C.Count(), 4);
  // Result is false for an empty field as well as for an index outside the list. In "a,b,,c" field
  // 2 is the gap at 4, index 4 gives the text's length 6, and a negative index gives 0.
  struct {
    int32_t Index;
    bool Result;
    int32_t Start, Len;
  } Cases[] = {{0, true, 0, 1}, {1, true, 2, 1}, {2, false, 4, 0}, {3, true, 5, 1},
               {4, false, 6, 0}, {-1, false, 0, 0}, {-2147483647 - 1, false, 0, 0}};
  for (auto& K : Cases) {
    // The -9 marks show that both outputs are written even when the result is false.
    int32_t Start = -9, Len = -9;
    EXPECT_EQ(C.GetField(K.Index, Start, Len), K.Result) << K.Index;
    EXPECT_EQ(Start, K.Start) << K.Index;
    EXPECT_EQ(Len, K.Len) << K.Index;
  }
  EXPECT_TRUE(TByteString::SameData(C.GetByteString(2), EmptyByteString));
  EXPECT_EQ(C.GetIntDef(2, 7), 7);
  EXPECT_EQ(C.GetUnicode(3), u"c");
  EXPECT_EQ(C.GetUnicode(2, u"dflt"), u"dflt");
  EXPECT_EQ(C.GetUnicode(9), u"");
  EXPECT_EQ(Str(C.GetByteString(1)), "b");
}

TEST(TCommaList, TypedReaders) {
  TCommaList C;
  C.Init(BS("12, -3,1.5e3,1,01,x"), ',');
  EXPECT_EQ(C.GetIntDef(0, 0), 12);
  EXPECT_EQ(C.GetIntDef(1, 0), -3);  // a leading blank is skipped by the number reader
  EXPECT_EQ(C.GetIntDef(5, 4), 4);
  EXPECT_DOUBLE_EQ(C.GetFloatDef(2, 0), 1500.0);
  EXPECT_DOUBLE_EQ(C.GetFloatDef(5, 2.5), 2.5);
  EXPECT_TRUE(C.GetBoolDef(3, false));
  EXPECT_FALSE(C.GetBoolDef(4, false));  // "01" is not a boolean
  // Asking again with the other default shows that the default comes back and not a parsed false.
  EXPECT_TRUE(C.GetBoolDef(4, true));
  EXPECT_TRUE(C.GetBoolDef(99, true));

  TCommaList One;
  TByteString Whole = BS("whole");
  One.Init(Whole, ',');
  EXPECT_TRUE(TByteString::SameData(One.GetByteString(0), Whole));  // one field shares the text

  TCommaList Empty;
  Empty.Init(TByteString(), ',');
  EXPECT_EQ(Empty.Count(), 0);
  int32_t S, L;
  EXPECT_FALSE(Empty.GetField(0, S, L));
  Empty.InitUnicode(u"x:\u00e9", ':');
  EXPECT_EQ(Empty.Count(), 2);
  EXPECT_EQ(Empty.GetUnicode(1), u"\u00e9");
}

TEST(TCommaList, PackedAndArrayFormsReadTheSame) {
  // Three packed positions: slots past them read -1.
  TCommaList C;
  C.Init(BS("a,b,c,d"), ',');
  EXPECT_LT(C.Seps, 0);
  EXPECT_TRUE(C.Positions.empty());
  EXPECT_EQ(C.SeparatorPos(0), 1);
  EXPECT_EQ(C.SeparatorPos(2), 5);
  for (int32_t I : {3, 4, 5, -1}) EXPECT_EQ(C.SeparatorPos(I), -1) << I;

  // A negative Seps marks the packed form. Five separators still pack and six do not; position 62
  // still packs and 63 does not. In the last row only two separators exist, but the second stands
  // at 63, so the array is used.
  struct {
    std::string Text;
    bool Packed;
  } Cases[] = {
      {std::string(5, ','), true},
      {std::string(6, ','), false},
      {std::string(70, ','), false},
      {std::string(62, 'x') + ",", true},
      {std::string(63, 'x') + ",", false},
      {"a," + std::string(61, 'x') + ",b", false},
  };
  for (auto& K : Cases) {
    TCommaList L;
    L.Init(BS(K.Text), ',');
    EXPECT_EQ(L.Seps < 0, K.Packed) << K.Text.size();
    std::vector<int32_t> Expected;
    for (size_t i = 0; i < K.Text.size(); ++i)
      if (K.Text[i] == ',') Expected.push_back(int32_t(i));
    ASSERT_EQ(L.Count(), int32_t(Expected.size()) + 1);
    for (size_t i = 0; i < Expected.size(); ++i) EXPECT_EQ(L.SeparatorPos(int32_t(i)), Expected[i]);
    EXPECT_EQ(L.SeparatorPos(int32_t(Expected.size())), -1);
  }
}

TEST(TCommaList, InitFromAStartPosition) {
  TCommaList C;
  C.Init(BS("key=a,b"), ',', 3);  // the '=' at 3 counts as a separator
  EXPECT_EQ(C.Count(), 3);
  EXPECT_EQ(C.GetUnicode(0), u"key");
  EXPECT_EQ(C.GetUnicode(1), u"a");
  EXPECT_EQ(C.GetUnicode(2), u"b");
  // A start at the text's length finds no separator and leaves one field, and a negative start
  // searches the whole text.
  C.Init(BS("abc"), ',', 3);
  EXPECT_EQ(C.Count(), 1);
  C.Init(BS("a,b"), ',', -4);
  EXPECT_EQ(C.Count(), 2);
  C.Clear();
  EXPECT_EQ(C.Count(), 0);
}

// ---- lines ----

std::vector<std::string> Lines(const std::string& Text) {
  TByteString T = BS(Text);
  std::vector<std::string> R;
  int32_t Pos = 0, Len = 0;
  // FindLineEnd has to measure the first line before the loop, since NextLine moves on from a Pos
  // and Len that already describe a line. It fails on an empty text, which therefore has no lines.
  if (!FindLineEnd(T, 0, Len)) return R;
  do {
    R.push_back(Text.substr(size_t(Pos), size_t(Len)));
  } while (NextLine(T, Pos, Len));
  return R;
}

TEST(LineWalk, LineEnds) {
  using V = std::vector<std::string>;
  // A mixed pair, \r\n or \n\r, is one line end, while the same character twice is two. A line end
  // at the close of the text adds an empty last line.
  struct {
    std::string Text;
    V Expected;
  } Cases[] = {
      {"a\r\n\r\nb", {"a", "", "b"}}, {"a\n\rb", {"a", "b"}}, {"a\r\rb", {"a", "", "b"}},
      {"a\n\nb", {"a", "", "b"}},     {"a\n", {"a", ""}},     {"\r\n", {"", ""}},
      {"", {}},                       {"abc", {"abc"}},
  };
  for (auto& K : Cases) EXPECT_EQ(Lines(K.Text), K.Expected) << K.Text;
}

TEST(LineWalk, BadPositions) {
  TByteString T = BS("ab\ncd");
  int32_t Len = 5;
  EXPECT_FALSE(FindLineEnd(T, -1, Len));  // refused, no read before the text
  EXPECT_EQ(Len, 0);
  EXPECT_FALSE(FindLineEnd(T, 5, Len));
  EXPECT_TRUE(FindLineEnd(T, 3, Len));
  EXPECT_EQ(Len, 2);

  StdOutCapture Out;
  ExpectAssertions Expect;
  int32_t Pos = 0;
  Len = 1;  // not a whole line: the byte after it is 'b'
  EXPECT_FALSE(NextLine(T, Pos, Len));
  EXPECT_EQ(Expect.Count(), 1);
  // The message carries a fixed unit name and number, so this check fails if the assertion's text
  // changes.
  EXPECT_NE(Out.Text().find(" at kxByteStringLists line:193"), std::string::npos);
  EXPECT_EQ(Pos, 1);
  EXPECT_EQ(Len, 1);
  Pos = 3;
  Len = 1000;  // past the end: held to the text
  EXPECT_FALSE(NextLine(T, Pos, Len));
  EXPECT_EQ(Pos, 5);
  EXPECT_EQ(Len, 0);
}

TEST(SetDelimitedField, ReplacesOrAppendsFields) {
  // Fields count from 0, and missing separators are added: "a" with N = 3 gets three commas and
  // then X. An empty value keeps its separators, so "a,bb,c" becomes "a,,c".
  struct {
    std::string Text;
    int32_t N;
    std::string Value, Expected;
  } Cases[] = {
      {"a,b,c", 1, "X", "a,X,c"}, {"a,b,c", 0, "X", "X,b,c"}, {"a,b,c", 2, "X", "a,b,X"},
      {"a,b,c", 3, "X", "a,b,c,X"}, {"a", 3, "X", "a,,,X"}, {"", 2, "v", ",,v"},
      {"", 0, "X", "X"},          {"a,,c", 1, "", "a,,c"},  {"a,bb,c", 1, "", "a,,c"},
  };
  for (auto& K : Cases) {
    TByteString T = BS(K.Text);
    EXPECT_TRUE(SetDelimitedField(T, K.N, BS(K.Value), ','));
    EXPECT_EQ(Str(T), K.Expected) << K.Text << " " << K.N;
  }
  TByteString T = BS("a,b");
  EXPECT_FALSE(SetDelimitedField(T, -1, BS("X"), ','));
  EXPECT_EQ(Str(T), "a,b");
}

// ---- TStringIntern ----

TEST(TStringIntern, FindsOneTextFromEveryForm) {
  TStringIntern I;
  const UnicodeString Text = u"x\U0001F600y";
  TByteString A = I.InternUnicode(Text, 1, 100);
  // Start counts from 1, and 0 is read as 1 without shortening the count. The text has four UTF-16
  // units, so a shortened count would lose the y and give a second entry.
  TByteString B = I.InternUnicode(Text, 0, 4);
  EXPECT_TRUE(TByteString::SameData(A, B));
  EXPECT_EQ(I.Count(), 1);

  // The same character as two 3-byte surrogates and as one 4-byte sequence. Both spans must lead
  // to entry 0, although their bytes and lengths (8 and 6) differ.
  const std::vector<uint8_t> Cesu = {'x', 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 'y'};
  const std::vector<uint8_t> Four = {'-', 'x', 0xF0, 0x9F, 0x98, 0x80, 'y', '-'};
  EXPECT_EQ(I.IndexOfBytes(Cesu, 0, 8), 0);
  EXPECT_EQ(I.IndexOfBytes(Four, 1, 6), 0);
  EXPECT_EQ(I.IndexOfBytes(Four, 0, 7), -1);
  EXPECT_TRUE(TByteString::SameData(I.InternBytes(Four, 1, 6), A));
  EXPECT_EQ(I.IndexOf(A, 0, A.Length()), 0);
  EXPECT_EQ(I.IndexOfUnicode(u"x", 1, 1), -1);
  EXPECT_EQ(I.Count(), 1);

  // A whole byte string is stored sharing its array, a part as a copy.
  TByteString W = BS("whole");
  EXPECT_TRUE(TByteString::SameData(I.Intern(W, 0, 5), W));
  TByteString Part = I.Intern(W, 1, 3);
  EXPECT_EQ(Str(Part), "hol");
  EXPECT_FALSE(TByteString::SameData(Part, W));
  // The text is already stored, so the earlier array comes back and the new one is not kept.
  EXPECT_TRUE(TByteString::SameData(I.Intern(BS("hol"), 0, 3), Part));
  EXPECT_EQ(I.Count(), 3);
}

TEST(TStringIntern, GrowsAndKeepsEveryText) {
  TStringIntern I;
  // Letter and digit together make 65 distinct texts, from textA0 for k = 0 to textM2 for k = 64.
  for (int32_t k = 0; k < 65; ++k) I.InternUnicode(u"text" + UnicodeString(1, char16_t(u'A' + k % 26)) +
                                                       UnicodeString(1, char16_t(u'0' + k / 26)),
                                                   1, 100);
  EXPECT_EQ(I.Count(), 65);
  EXPECT_EQ(I.ReserveBuckets(10), 128);  // more texts than 10: the present count
  for (int32_t k = 0; k < 65; ++k) {
    UnicodeString S = u"text" + UnicodeString(1, char16_t(u'A' + k % 26)) + UnicodeString(1, char16_t(u'0' + k / 26));
    EXPECT_EQ(I.IndexOfUnicode(S, 1, 100), k);
    TByteString B = TByteString::FromUnicode(S);
    EXPECT_EQ(I.IndexOf(B, 0, B.Length()), k);
  }
  // Add files without looking: the newer copy comes first in its chain.
  EXPECT_EQ(I.AddUnicode(u"textA0", 1, 6), 65);
  EXPECT_EQ(I.IndexOfUnicode(u"textA0", 1, 6), 65);
  I.Clear();
  EXPECT_EQ(I.Count(), 0);
  EXPECT_EQ(I.IndexOfUnicode(u"textA0", 1, 6), -1);
}

TEST(TStringIntern, ReserveBucketsBringsTheItemsAlong) {
  TStringIntern I;
  // Bucket counts are powers of two, with 16 as the result for a small request; 100 is raised to
  // 128.
  EXPECT_EQ(I.ReserveBuckets(3), 16);
  EXPECT_EQ(I.ReserveBuckets(100), 128);
  auto Key = [](int32_t k) {
    std::string S = std::string("z").append(std::to_string(k));
    return std::vector<uint8_t>(S.begin(), S.end());
  };
  for (int32_t k = 0; k < 200; ++k) I.AddBytes(Key(k), 0, 100);
  for (int32_t k = 0; k < 200; ++k) EXPECT_EQ(I.IndexOfBytes(Key(k), 0, 100), k);
  // Byte spans compare by code points: every invalid sequence reads as the
  // same mark, so two texts that differ only there are the same text.
  EXPECT_EQ(I.InternBytes(std::vector<uint8_t>{0x80, 'q'}, 0, 2).Length(), 2);
  // Index 200 is the entry added just above, after the keys 0 to 199.
  EXPECT_EQ(I.IndexOfBytes(std::vector<uint8_t>{0x81, 'q'}, 0, 2), 200);
}

// ---- TByteStringList and its class ----

std::vector<std::string> Texts(const TByteStringList& L) {
  std::vector<std::string> R;
  // Items can hold spare slots beyond the texts, so the loop must stop at Count and not at
  // Items.size().
  for (int32_t i = 0; i < L.Count(); ++i) R.push_back(Str(L.Items[size_t(i)]));
  return R;
}

TEST(TByteStringList, EditingAndGrowth) {
  TByteStringList L;
  EXPECT_EQ(L.Count(), 0);
  EXPECT_EQ(L.Add(BS("a")), 0);
  EXPECT_EQ(L.Items.size(), 16u);
  EXPECT_TRUE(L.Insert(1, BS("c")));  // at Count: appends
  EXPECT_FALSE(L.Insert(3, BS("x")));
  EXPECT_TRUE(L.Insert(1, BS("b")));
  EXPECT_EQ(Texts(L), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Str(L.Extract(-1)), "");
  EXPECT_EQ(Str(L.Extract(1)), "b");
  EXPECT_TRUE(L.Items[2].IsEmpty());  // the freed last slot
  for (int32_t i = 0; i < 20; ++i) L.Add(BS(std::to_string(i)));
  EXPECT_EQ(L.Count(), 22);
  EXPECT_EQ(L.Items.size(), 32u);
  // "a" and "c" are still in front, so "7" stands at 2 + 7 = 9.
  EXPECT_EQ(L.IndexOf(BS("7")), 9);
  EXPECT_EQ(L.IndexOf(BS("77")), -1);
  EXPECT_EQ(L.GetIntDef(9, -1), 7);
  EXPECT_EQ(L.GetIntDef(0, -1), -1);
  EXPECT_EQ(L.GetIntDef(22, -2), -2);
  EXPECT_DOUBLE_EQ(L.GetFloatDef(3, 0), 1.0);
  EXPECT_DOUBLE_EQ(L.GetFloatDef(-1, 0.5), 0.5);

  TByteStringList P;
  for (const char* S : {"a", "", "b", ""}) P.Add(BS(S));
  EXPECT_EQ(P.Pack(), 2);
  EXPECT_EQ(Texts(P), (std::vector<std::string>{"a", "b"}));
  L.Clear();
  EXPECT_EQ(L.Count(), 0);
}

TEST(TByteStringListClass, SortsByCodePoints) {
  auto* C = New<TByteStringListClass>();
  TByteStringList L;
  for (const char* S : {"b", "\xC3\xA9", "B", "a", "", "ab"}) L.Add(BS(S));
  C->SetList(L);
  // An empty compare function selects the code point order, and bounds outside the list are cut to
  // it. Capital B (0x42) therefore precedes a (0x61), and é (0xE9) comes last.
  C->Sort(TCompareItemsFunc(), -5, 100);
  EXPECT_EQ(Texts(C->List), (std::vector<std::string>{"", "B", "a", "ab", "b", "\xC3\xA9"}));
  EXPECT_EQ(Str(C->Get(3)), "ab");
  EXPECT_EQ(Str(C->Get(6)), "");
  EXPECT_EQ(Str(C->Extract(0)), "");
  EXPECT_EQ(C->IndexOf(BS("b")), 3);
  C->SetList(TByteStringList());
  EXPECT_EQ(C->Count(), 0);
  Free(C);
}

// ---- TPListParser ----

class PListFixture : public ::testing::Test {
 protected:
  // The ids leave a gap from 2 to 4, so a parse yields six slots, the highest id plus one, with
  // the gap left empty.
  void SetUp() override {
    P.AddName(u"a", 0);
    P.AddName(u"b", 1);
    P.AddName(u"c", 5);
  }
  TPListParser P;
  TByteStringList Values;
};

TEST_F(PListFixture, ParsesPairsIntoIdSlots) {
  EXPECT_EQ(P.Parse(Values, BS("a = 1 ; c = x y ;"), '=', ';'), 2);
  ASSERT_EQ(Values.Count(), 6);
  EXPECT_EQ(Str(Values.Items[0]), "1");
  EXPECT_EQ(Str(Values.Items[5]), "x y");
  for (int32_t i : {1, 2, 3, 4}) EXPECT_TRUE(Values.Items[size_t(i)].IsEmpty());
}

TEST_F(PListFixture, ResultsAndErrorPositions) {
  // A positive result counts the pairs read; a negative one is the error position counted from 1.
  // In "c=1;a=2" the second name starts at offset 4, hence -5. Names are expected in the order
  // they were added, and their case is ignored.
  struct {
    const char* Text;
    int32_t Result;
  } Cases[] = {
      {"c=1;a=2", -5},  // a is not found after c
      {"a=1; ", -6},    // blanks after the last pair
      {"a=1;", 1},      {"A=1", 1},  {"x=1", -1}, {"a", -1}, {"", 0},
      {"a=1;a=2;b=;c=a=b", 4},       // a name may repeat; a value may hold Sep
  };
  for (auto& K : Cases) EXPECT_EQ(P.Parse(Values, BS(K.Text), '=', ';'), K.Result) << K.Text;
  // Values still holds the outcome of the last row, so that row must stay last. The second a
  // replaced the first, and only the first '=' of "c=a=b" split the pair.
  EXPECT_EQ(Str(Values.Items[0]), "2");
  EXPECT_TRUE(Values.Items[1].IsEmpty());  // an empty value leaves its slot empty
  EXPECT_EQ(Str(Values.Items[5]), "a=b");
}

TEST_F(PListFixture, ValuesAreClearedAndCutToTheSlots) {
  for (int32_t i = 0; i < 9; ++i) Values.Add(BS("old"));
  EXPECT_EQ(P.Parse(Values, BS("b=2"), '=', ';'), 1);
  EXPECT_EQ(Texts(Values), (std::vector<std::string>{"", "2", "", "", "", ""}));
}

TEST(TPListParser, IdsFollowIndexesUntilOneJumps) {
  TPListParser P;
  P.AddName(u"a", 0);
  P.AddName(u"b", 1);
  // While each id equals its index no array is needed. Id 4 at index 2 breaks this, and the
  // earlier ids must then be filled in as well.
  EXPECT_TRUE(P.Ids.empty());
  P.AddName(u"c", 4);
  ASSERT_GE(P.Ids.size(), 3u);
  EXPECT_EQ(P.Ids[0], 0);
  EXPECT_EQ(P.Ids[1], 1);
  EXPECT_EQ(P.Ids[2], 4);

  StdOutCapture Out;
  ExpectAssertions Expect;
  P.AddName(u"d", 2);  // not above the last id
  EXPECT_EQ(Expect.Count(), 1);
  EXPECT_NE(Out.Text().find(" at kxByteStringLists line:720"), std::string::npos);
  // The parse stays inside its slots even so.
  TByteStringList Values;
  // Both pairs are counted, so d was added in spite of the assertion.
  EXPECT_EQ(P.Parse(Values, BS("c=1;d=2"), '=', ';'), 2);
}

}  // namespace
