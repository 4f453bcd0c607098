#include "imaging/kxBiDiUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

const UnicodeString Hebrew = u"\u05E9\u05DC\u05D5\u05DD";  // shalom
const char16_t Alef = u'\u0627';                            // Arabic letter alef
const char16_t Acute = u'\u0301';                           // combining acute accent

std::vector<TBiDiRun> RunsOf(std::initializer_list<TBiDiType> Classes) {
  std::vector<TBiDiRun> Runs;
  for (TBiDiType T : Classes) Runs.push_back(TBiDiRun{0, T, T});
  return Runs;
}

std::vector<int> LevelsOf(const std::vector<TBiDiRun>& Runs) {
  std::vector<int> L;
  for (const TBiDiRun& R : Runs) L.push_back(R.Level);
  return L;
}

std::vector<int> TypesOf(const std::vector<TBiDiRun>& Runs) {
  std::vector<int> T;
  for (const TBiDiRun& R : Runs) T.push_back(R.BiDiType);
  return T;
}

struct TRangeRun {
  int32_t Start, Length, Class;
  bool operator==(const TRangeRun&) const = default;
};

void CollectRange(void* Data, int32_t Start, int32_t Length, const TBiDiRun& Info) {
  EXPECT_EQ(Info.Level, 0);
  EXPECT_EQ(Info.BiDiType, Info.OrigType);
  static_cast<std::vector<TRangeRun>*>(Data)->push_back({Start, Length, Info.BiDiType});
}

void CollectText(void* Data, const UnicodeString&, const TBiDiTextRun& Run, int32_t Length) {
  EXPECT_EQ(Run.Run.Level, 0);
  EXPECT_EQ(Run.Run.BiDiType, Run.Run.OrigType);
  static_cast<std::vector<TRangeRun>*>(Data)->push_back({Run.Start, Length, Run.Run.BiDiType});
}

}  // namespace

TEST(kxBiDiUtils, BaseLevelTakesTheFirstStrongCharacter) {
  struct Case {
    UnicodeString Text;
    int32_t Level;
  } Cases[] = {
      {Hebrew, 1},
      {u"Latin", 0},
      {u"0123456789", 0},
      {UnicodeString(u"123 ") + Alef, 1},
      {u"", 0},
      {u"., /" + Hebrew + u"abc", 1},
      {u"\u00E9" + Hebrew, 0},   // Latin-1 letter first
      {u"\u0660\u0661", 0},      // Arabic digits are not strong
      {u"\u202B\u202Eabc", 0},   // embedding controls are not strong either
      {u"\U0001D400" + Hebrew, 1},  // code points above U+FFFF count as ON
  };
  for (const Case& C : Cases) {
    int32_t Len = int32_t(C.Text.size());
    EXPECT_EQ(GetBaseLevel(C.Text, 1, Len), C.Level) << testing::PrintToString(C.Text);
    EXPECT_EQ(IsOddLevel(GetBaseLevel(C.Text, 1, Len)), C.Level == 1);
  }
  // Only the range counts.
  UnicodeString Mixed = u"ab" + Hebrew;
  EXPECT_EQ(GetBaseLevel(Mixed, 3, 2), 1);
  EXPECT_EQ(GetBaseLevel(Mixed, 1, 2), 0);
  EXPECT_EQ(GetBaseLevel(Mixed, 7, 0), 0);  // an empty range anywhere
}

TEST(kxBiDiUtils, BaseLevelOfARangeOutsideTheTextRaises) {
  EXPECT_THROW(GetBaseLevel(u"abc", 0, 1), ERangeError);
  EXPECT_THROW(GetBaseLevel(u"abc", 2, 3), ERangeError);
  EXPECT_THROW(GetBaseLevel(u"", 1, 1), ERangeError);
  EXPECT_THROW(GetBaseLevel(u"abc", INT_MAX, INT_MAX), ERangeError);
  static_assert(std::is_base_of_v<TCommonException, ERangeError>);
}

TEST(kxBiDiUtils, ClassTableBoundaries) {
  struct Case {
    uint32_t CodePoint;
    TBiDiType Class;
  } Cases[] = {
      {0x0000, bdON},   {0x0020, bdWS},  {0x002B, bdON},  {0x002C, bdCS},  {0x002D, bdON},
      {0x002E, bdCS},   {0x002F, bdCS},  {0x0030, bdEN},  {0x0039, bdEN},  {0x003A, bdON},
      {0x0040, bdON},   {0x0041, bdL},   {0x005A, bdL},   {0x005B, bdON},  {0x0061, bdL},
      {0x007A, bdL},    {0x00BF, bdON},  {0x00C0, bdL},   {0x00D7, bdL},   {0x00F6, bdL},
      {0x00F7, bdON},   {0x00F8, bdON},  {0x00F9, bdL},   {0x02A8, bdL},   {0x02A9, bdON},
      {0x02FF, bdON},   {0x0300, bdNSM}, {0x037F, bdNSM}, {0x0380, bdON},  {0x0400, bdON},
      {0x0401, bdL},    {0x044F, bdL},   {0x0450, bdON},  {0x0451, bdL},   {0x045C, bdL},
      {0x045D, bdON},   {0x045F, bdON},  {0x0590, bdON},  {0x0591, bdR},   {0x05F4, bdR},
      {0x05F5, bdON},   {0x0620, bdON},  {0x0621, bdAL},  {0x064A, bdAL},  {0x064B, bdNSM},
      {0x0652, bdNSM},  {0x0653, bdON},  {0x065F, bdON},  {0x0660, bdAN},  {0x0669, bdAN},
      {0x066A, bdON},   {0x066E, bdAL},  {0x06D3, bdAL},  {0x06D4, bdON},  {0x06F0, bdAN},
      {0x06F9, bdAN},   {0x06FA, bdON},  {0x2029, bdON},  {0x202A, bdLRE}, {0x202B, bdRLE},
      {0x202C, bdPDF},  {0x202D, bdLRO}, {0x202E, bdRLO}, {0x202F, bdCS},  {0x2030, bdON},
      {0xFFFF, bdON},   {0x10000, bdON}, {0x10FFFF, bdON},
  };
  for (const Case& C : Cases) EXPECT_EQ(BiDiClassOf(C.CodePoint), C.Class) << std::hex << C.CodePoint;
  // Nothing is ES, ET, BN, S or B.
  for (uint32_t C = 0; C <= 0xFFFF; ++C) {
    uint8_t T = BiDiClassTable[C];
    ASSERT_TRUE(T != bdES && T != bdET && T != bdBN && T != bdS && T != bdB) << std::hex << C;
  }
}

TEST(kxBiDiUtils, LevelArithmetic) {
  EXPECT_EQ(GreaterOddLevel(0), 1);
  EXPECT_EQ(GreaterOddLevel(1), 3);
  EXPECT_EQ(GreaterEvenLevel(0), 2);
  EXPECT_EQ(GreaterEvenLevel(1), 2);
  EXPECT_EQ(GreaterOddLevel(INT_MAX - 1), INT_MAX);
  EXPECT_THROW(GreaterOddLevel(INT_MAX), ERangeError);
  EXPECT_THROW(GreaterEvenLevel(INT_MAX - 1), ERangeError);
  EXPECT_EQ(EmbeddingDirection(0), bdL);
  EXPECT_EQ(EmbeddingDirection(3), bdR);
}

TEST(kxBiDiUtils, ResolveByMode) {
  struct Case {
    TRunDirectionOverride Mode;
    std::vector<int> Levels;
    TBiDiType Class;
  } Cases[] = {
      {rdoNone, {0, 0, 0}, bdL},
      {rdeR2L, {2, 2, 2}, bdL},
      {rdoR2L, {1, 1, 1}, bdR},
      {rdeL2R, {2, 2, 2}, bdL},
      {rdoL2R, {2, 2, 2}, bdL},
  };
  for (const Case& C : Cases) {
    std::vector<TBiDiRun> Runs = RunsOf({bdL, bdL, bdL});
    EXPECT_EQ(ResolveBiDiRuns(Runs, 0, 3, C.Mode), 3);
    EXPECT_EQ(LevelsOf(Runs), C.Levels) << int(C.Mode);
    EXPECT_THAT(TypesOf(Runs), ElementsAre(C.Class, C.Class, C.Class));
    for (const TBiDiRun& R : Runs) EXPECT_EQ(R.OrigType, bdL);  // never touched
  }
  // An override to L turns Hebrew letters left to right.
  std::vector<TBiDiRun> Runs = RunsOf({bdR, bdR});
  EXPECT_EQ(ResolveBiDiRuns(Runs, 0, 2, rdoL2R), 2);
  EXPECT_THAT(TypesOf(Runs), ElementsAre(bdL, bdL));
  EXPECT_EQ(RunDirectionChange(Runs[0]), 3);
}

TEST(kxBiDiUtils, ExplicitEmbeddings) {
  // L RLE L L PDF L: the embedded letters rise to 1, then 2 for L at an odd level.
  std::vector<TBiDiRun> Runs = RunsOf({bdL, bdRLE, bdL, bdL, bdPDF, bdL});
  ASSERT_EQ(ResolveBiDiRuns(Runs, 0, 6, rdoNone), 6);
  EXPECT_EQ(Runs[0].Level, 0);
  EXPECT_EQ(Runs[2].Level, 2);
  EXPECT_EQ(Runs[3].Level, 2);
  EXPECT_EQ(Runs[5].Level, 0);
  EXPECT_EQ(Runs[4].BiDiType, bdBN);

  // A PDF without an embedding is only a BN.
  Runs = RunsOf({bdL, bdPDF, bdL});
  ASSERT_EQ(ResolveBiDiRuns(Runs, 0, 3, rdoNone), 3);
  EXPECT_THAT(LevelsOf(Runs), ElementsAre(0, 0, 0));
  EXPECT_EQ(Runs[1].BiDiType, bdBN);

  // RLO overrides: letters inside become R at level 1 and stay there.
  Runs = RunsOf({bdL, bdRLO, bdL, bdL, bdPDF, bdL});
  ASSERT_EQ(ResolveBiDiRuns(Runs, 0, 6, rdoNone), 6);
  EXPECT_EQ(Runs[2].BiDiType, bdR);
  EXPECT_EQ(Runs[2].Level, 1);
  EXPECT_EQ(Runs[3].Level, 1);
  EXPECT_EQ(RunDirectionChange(Runs[2]), 4);
  EXPECT_EQ(Runs[5].BiDiType, bdL);
  EXPECT_EQ(Runs[5].Level, 0);

  // Only the range is resolved; the entries around it stay.
  Runs = RunsOf({bdR, bdL, bdL, bdR});
  ASSERT_EQ(ResolveBiDiRuns(Runs, 1, 2, rdeR2L), 2);
  EXPECT_THAT(LevelsOf(Runs), ElementsAre(0, 2, 2, 0));
}

TEST(kxBiDiUtils, EmbeddingsDeeperThanLevel62Fail) {
  // Alternating RLE and LRE raise the level by one each: 62 controls reach 62.
  auto Nested = [](int Depth) {
    std::vector<TBiDiRun> Runs;
    for (int i = 0; i < Depth; ++i) {
      TBiDiType T = i % 2 == 0 ? bdRLE : bdLRE;
      Runs.push_back(TBiDiRun{0, T, T});
    }
    Runs.push_back(TBiDiRun{0, bdL, bdL});
    return Runs;
  };
  std::vector<TBiDiRun> Runs = Nested(62);
  EXPECT_EQ(ResolveBiDiRuns(Runs, 0, 63, rdoNone), 63);
  EXPECT_EQ(Runs.back().Level, 62);

  Runs = Nested(63);
  kxtest::StdOutCapture Out;
  kxtest::ExpectAssertions Expect;
  EXPECT_EQ(ResolveBiDiRuns(Runs, 0, 64, rdoNone), 0);
  EXPECT_EQ(Expect.Count(), 1);
  EXPECT_THAT(Out.Text(), HasSubstr("Assertion:  Invalid charecter state  at kxBiDiUtils line:555"));
}

TEST(kxBiDiUtils, WeakAndNeutralResolution) {
  struct Case {
    std::vector<TBiDiType> In;
    TRunDirectionOverride Mode;
    std::vector<int> Out;
  } Cases[] = {
      {{bdAL, bdEN}, rdeL2R, {bdR, bdAN}},           // W2, W3
      {{bdR, bdET, bdEN}, rdeL2R, {bdR, bdEN, bdEN}},  // W5
      {{bdEN, bdCS, bdEN}, rdeL2R, {bdL, bdL, bdL}},   // W4, W7
      {{bdEN, bdCS, bdEN}, rdeR2L, {bdEN, bdEN, bdEN}},
      {{bdAN, bdCS, bdAN}, rdeL2R, {bdAN, bdAN, bdAN}},
      {{bdL, bdON, bdR}, rdeL2R, {bdL, bdL, bdR}},     // N1 falls back to the embedding
      {{bdR, bdON, bdR}, rdeL2R, {bdR, bdR, bdR}},     // N1
      {{bdR, bdWS, bdL}, rdeL2R, {bdR, bdL, bdL}},     // N2: the embedding's direction
      {{bdR, bdNSM}, rdeL2R, {bdR, bdR}},              // W1
      {{bdL, bdEN, bdES, bdEN}, rdeL2R, {bdL, bdL, bdL, bdL}},
      {{bdR, bdEN, bdES, bdEN}, rdeL2R, {bdR, bdEN, bdEN, bdEN}},
      {{bdR, bdEN, bdCS}, rdeR2L, {bdR, bdEN, bdR}},   // a trailing separator is neutral
      {{bdCS}, rdeR2L, {bdR}},                         // a lone separator is an ON
  };
  for (const Case& C : Cases) {
    std::vector<TBiDiRun> Runs;
    for (TBiDiType T : C.In) Runs.push_back(TBiDiRun{0, T, T});
    // The modes with an explicit level: rdeL2R works at level 2, an even level like 0.
    ASSERT_EQ(ResolveBiDiRuns(Runs, 0, int32_t(Runs.size()), C.Mode), int32_t(Runs.size()));
    EXPECT_EQ(TypesOf(Runs), C.Out) << testing::PrintToString(std::vector<int>(C.In.begin(), C.In.end()));
  }
  // Level 0 through rdoNone, where the first strong character decides.
  std::vector<TBiDiRun> Runs = RunsOf({bdAL, bdEN});
  ASSERT_EQ(ResolveBiDiRuns(Runs, 0, 2, rdoNone), 2);
  EXPECT_THAT(TypesOf(Runs), ElementsAre(bdR, bdAN));
  EXPECT_THAT(LevelsOf(Runs), ElementsAre(1, 2));
  Runs = RunsOf({bdEN, bdCS, bdEN});
  ASSERT_EQ(ResolveBiDiRuns(Runs, 0, 3, rdoNone), 3);
  EXPECT_THAT(TypesOf(Runs), ElementsAre(bdL, bdL, bdL));
  EXPECT_THAT(LevelsOf(Runs), ElementsAre(0, 0, 0));
}

TEST(kxBiDiUtils, LeftoverTerminatorIsReportedByTheNeutralStep) {
  // A terminator at the end stays deferred in the weak step; the neutral step
  // reports it with its position in the range and goes on.
  std::vector<TBiDiRun> Runs = RunsOf({bdR, bdET});
  kxtest::StdOutCapture Out;
  kxtest::ExpectAssertions Expect;
  EXPECT_EQ(ResolveBiDiRuns(Runs, 0, 2, rdoNone), 2);
  EXPECT_EQ(Expect.Count(), 1);
  EXPECT_THAT(Out.Text(),
              HasSubstr("Assertion: Value of Runs[APos + i].BiDiType is Incorect 1 at kxBiDiUtils line:707"));
}

TEST(kxBiDiUtils, ResolutionOutsideTheArrayFails) {
  std::vector<TBiDiRun> Runs = RunsOf({bdL, bdL, bdL});
  EXPECT_EQ(ResolveBiDiRuns(Runs, 2, 5, rdeR2L), 0);
  EXPECT_EQ(Runs[2].Level, 1);  // got as far as the explicit step
  EXPECT_EQ(ResolveBiDiRuns(Runs, -1, 2, rdoNone), 0);
  EXPECT_EQ(ResolveBiDiRuns(Runs, 0, 0, rdoNone), 0);
  // Classes past the last code are explicit codes left over: the resolution fails.
  Runs = RunsOf({bdL, TBiDiType(19), bdL});
  kxtest::ExpectAssertions Expect;
  EXPECT_EQ(ResolveBiDiRuns(Runs, 0, 3, rdoNone), 0);
}

TEST(kxBiDiUtils, RunsBaseLevel) {
  std::vector<TBiDiRun> Runs = RunsOf({bdON, bdEN, bdAL, bdL});
  EXPECT_EQ(GetRunsBaseLevel(Runs, 0, 4), 1);
  EXPECT_EQ(GetRunsBaseLevel(Runs, 3, 1), 0);
  EXPECT_EQ(GetRunsBaseLevel(Runs, 0, 2), 0);
  EXPECT_THROW(GetRunsBaseLevel(Runs, 3, 2), ERangeError);
}

TEST(kxBiDiUtils, RunDirectionChange) {
  struct Case {
    TBiDiType Orig, Now;
    int32_t Want;
  } Cases[] = {
      {bdR, bdL, 3}, {bdAL, bdL, 3}, {bdR, bdR, 0},  {bdAL, bdR, 0},
      {bdL, bdR, 4}, {bdEN, bdR, 4}, {bdON, bdR, 4}, {bdL, bdL, 0}, {bdEN, bdAN, 0},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(RunDirectionChange(TBiDiRun{0, C.Now, C.Orig}), C.Want) << int(C.Orig) << " " << int(C.Now);
}

TEST(kxBiDiUtils, Reorder) {
  auto WithLevels = [](std::initializer_list<int> Levels) {
    std::vector<TBiDiRun> Runs;
    for (int L : Levels) Runs.push_back(TBiDiRun{uint16_t(L), bdL, bdL});
    return Runs;
  };
  std::vector<int32_t> Map;
  EXPECT_EQ(ReorderBiDiRuns(WithLevels({0, 1, 1, 0}), 0, 4, Map), 4);
  EXPECT_THAT(Map, ElementsAre(0, 2, 1, 3));
  ReorderBiDiRuns(WithLevels({0, 1, 2, 2, 1, 0}), 0, 6, Map);
  EXPECT_THAT(Map, ElementsAre(0, 4, 2, 3, 1, 5));
  ReorderBiDiRuns(WithLevels({1, 1, 1}), 0, 3, Map);
  EXPECT_THAT(Map, ElementsAre(2, 1, 0));
  ReorderBiDiRuns(WithLevels({2, 2, 2}), 0, 3, Map);
  EXPECT_THAT(Map, ElementsAre(0, 1, 2));
  // Indexes refer to the whole array.
  ReorderBiDiRuns(WithLevels({0, 0, 1, 1}), 2, 2, Map);
  EXPECT_THAT(Map, ElementsAre(3, 2));
  EXPECT_EQ(ReorderBiDiRuns(WithLevels({0}), 0, 0, Map), 0);
  EXPECT_TRUE(Map.empty());
  EXPECT_THROW(ReorderBiDiRuns(WithLevels({0, 1}), 1, 2, Map), ERangeError);
}

TEST(kxBiDiUtils, ReorderMatchesLevelByLevelReversal) {
  // The reorder visits only the levels that occur; the plain method reverses
  // once per level from the highest down to 1.
  std::mt19937 Gen(20240611);
  for (int Round = 0; Round < 300; ++Round) {
    int Count = int(Gen() % 24) + 1;
    int MaxLevel = Round % 3 == 0 ? 70 : 5;
    std::vector<TBiDiRun> Runs(size_t(Count) + 2);
    for (TBiDiRun& R : Runs) R = TBiDiRun{uint16_t(Gen() % (MaxLevel + 1)), bdL, bdL};
    std::vector<int32_t> Want(static_cast<size_t>(Count));
    int Highest = 0;
    for (int k = 0; k < Count; ++k) {
      Want[size_t(k)] = 1 + k;
      Highest = std::max<int>(Highest, Runs[size_t(1 + k)].Level);
    }
    for (int Level = Highest; Level >= 1; --Level) {
      for (int k = 0; k < Count;) {
        if (Runs[size_t(Want[size_t(k)])].Level < Level) {
          ++k;
          continue;
        }
        int First = k;
        while (k < Count && Runs[size_t(Want[size_t(k)])].Level >= Level) ++k;
        std::reverse(Want.begin() + First, Want.begin() + k);
      }
    }
    std::vector<int32_t> Map;
    ReorderBiDiRuns(Runs, 1, Count, Map);
    ASSERT_EQ(Map, Want) << "round " << Round;
  }
}

TEST(kxBiDiUtils, SplitRangeKeepsMarksWithTheirRun) {
  struct Case {
    UnicodeString Text;
    int32_t Index, Count;
    std::vector<TRangeRun> Want;
  } Cases[] = {
      {UnicodeString(u"e") + Acute, 1, 2, {{1, 2, bdL}}},
      {u"ab" + Hebrew + u"c", 1, 7, {{1, 2, bdL}, {3, 4, bdR}, {7, 1, bdL}}},
      {Hebrew + u"x", 1, 5, {{1, 4, bdR}, {5, 1, bdL}}},  // no empty L run first
      {UnicodeString(1, Acute) + u"a", 1, 2, {{1, 2, bdL}}},
      {u"a1 " + Hebrew, 2, 3, {{2, 1, bdEN}, {3, 1, bdWS}, {4, 1, bdR}}},
      {u"abc", 2, 0, {}},
  };
  for (const Case& C : Cases) {
    std::vector<TRangeRun> Got;
    EXPECT_EQ(SplitBiDiRunsRange(C.Text, C.Index, C.Count, CollectRange, &Got), C.Count);
    EXPECT_EQ(Got, C.Want) << testing::PrintToString(C.Text);
  }
  std::vector<TRangeRun> Got;
  EXPECT_EQ(SplitBiDiRunsRange(u"abc", 1, 3, nullptr, &Got), 0);
  EXPECT_THROW(SplitBiDiRunsRange(u"abc", 2, 3, CollectRange, &Got), ERangeError);
  EXPECT_TRUE(Got.empty());
}

TEST(kxBiDiUtils, SplitRangeOfUTF8CountsBytes) {
  // "a" U+0301 (2 bytes) U+05D0 U+05D1 (2 bytes each) "1" U+1D400 (4 bytes, ON)
  const std::string Text = "a\xCC\x81\xD7\x90\xD7\x91" "1" "\xF0\x9D\x90\x80";
  struct Case {
    int32_t Start, Count, Read;
    std::vector<TRangeRun> Want;
  } Cases[] = {
      {1, 12, 12, {{1, 3, bdL}, {4, 4, bdR}, {8, 1, bdEN}, {9, 4, bdON}}},
      {4, 2, 2, {{4, 2, bdR}}},
      {4, 1, 2, {{4, 2, bdR}}},  // a sequence started in the range is read whole
      {2, 2, 2, {{2, 2, bdL}}},  // a leading mark joins the starting L run
      {1, 0, 0, {}},
  };
  for (const Case& C : Cases) {
    std::vector<TRangeRun> Got;
    EXPECT_EQ(SplitBiDiRunsUTF8(Text, C.Start, C.Count, CollectRange, &Got), C.Read) << C.Start;
    EXPECT_EQ(Got, C.Want) << C.Start << " " << C.Count;
  }
  std::vector<TRangeRun> Got;
  EXPECT_EQ(SplitBiDiRunsUTF8(Text, 1, 3, nullptr, &Got), 0);
  EXPECT_THROW(SplitBiDiRunsUTF8(Text, 10, 4, CollectRange, &Got), ERangeError);
  EXPECT_THROW(SplitBiDiRunsUTF8(Text, 0, 1, CollectRange, &Got), ERangeError);

  // A sequence cut off by the end of the text: the reader asserts, nothing is
  // read beyond the text.
  kxtest::ExpectAssertions Expect;
  Got.clear();
  EXPECT_EQ(SplitBiDiRunsUTF8("a\xD7", 1, 2, CollectRange, &Got), 2);
  EXPECT_EQ(Got, (std::vector<TRangeRun>{{1, 1, bdL}, {2, 1, bdON}}));
  EXPECT_GE(Expect.Count(), 1);
}

TEST(kxBiDiUtils, SplitRuns) {
  UnicodeString Marks = UnicodeString(u"\u0301\u0302") + u"ab" + Hebrew;
  struct Case {
    int32_t Start, Count;
    bool SplitMarks;
    int32_t Walked;
    std::vector<TRangeRun> Want;
  } Cases[] = {
      // Leading marks join the letter that ends them; the next letter starts a run.
      {1, 8, false, 8, {{1, 3, bdL}, {4, 1, bdL}, {5, 4, bdR}}},
      {1, 8, true, 8, {{1, 2, bdNSM}, {3, 2, bdL}, {5, 4, bdR}}},
      {-5, 100, false, 8, {{1, 3, bdL}, {4, 1, bdL}, {5, 4, bdR}}},
      {4, 3, false, 3, {{4, 1, bdL}, {5, 2, bdR}}},
      {1, 2, false, 2, {{1, 2, bdNSM}}},  // marks alone stay marks
      {9, 5, false, 0, {}},
  };
  for (const Case& C : Cases) {
    std::vector<TRangeRun> Got;
    EXPECT_EQ(SplitBiDiRuns(Marks, C.Start, C.Count, CollectText, &Got, C.SplitMarks), C.Walked);
    EXPECT_EQ(Got, C.Want) << C.Start << " " << C.Count << " " << C.SplitMarks;
  }
  // Marks after a letter stay with it either way they are split.
  std::vector<TRangeRun> Got;
  SplitBiDiRuns(UnicodeString(u"a") + Acute + u"b", 1, 3, CollectText, &Got, false);
  EXPECT_EQ(Got, (std::vector<TRangeRun>{{1, 3, bdL}}));
  Got.clear();
  EXPECT_EQ(SplitBiDiRuns(u"abc", 1, 3, nullptr, &Got, false), 0);
}

namespace {

// Bidi class of each code point by the Unicode data (UnicodeData.txt field 4,
// with its First/Last ranges).
class TUnicodeBidi {
 public:
  bool Load(const std::string& Path) {
    std::ifstream In(Path);
    if (!In) return false;
    std::string Line;
    uint32_t RangeStart = 0;
    while (std::getline(In, Line)) {
      std::vector<std::string> F;
      std::stringstream SS(Line);
      std::string Field;
      while (std::getline(SS, Field, ';')) F.push_back(Field);
      if (F.size() < 5) continue;
      uint32_t CP = uint32_t(std::stoul(F[0], nullptr, 16));
      if (F[1].find(", First>") != std::string::npos) {
        RangeStart = CP;
        continue;
      }
      uint32_t From = F[1].find(", Last>") != std::string::npos ? RangeStart : CP;
      FClass[CP] = {From, F[4]};
    }
    return true;
  }
  std::string ClassOf(uint32_t CP) const {
    auto It = FClass.lower_bound(CP);
    return It == FClass.end() || It->second.first > CP ? "" : It->second.second;
  }

 private:
  std::map<uint32_t, std::pair<uint32_t, std::string>> FClass;  // last -> (first, class)
};

// 0 for L, 1 for R and AL, 2 for anything else.
int Strength(const std::string& Class) { return Class == "L" ? 0 : (Class == "R" || Class == "AL") ? 1 : 2; }
int Strength(uint8_t Class) { return Class == bdL ? 0 : (Class == bdR || Class == bdAL) ? 1 : 2; }

}  // namespace

TEST(kxBiDiUtils, BaseLevelAgreesWithTheUnicodeTestData) {
  TUnicodeBidi Data;
  std::ifstream In("/usr/share/unicode/BidiCharacterTest.txt");
  if (!In || !Data.Load("/usr/share/unicode/UnicodeData.txt")) GTEST_SKIP() << "unicode-data is not installed";
  std::string Line;
  int Auto = 0, Checked = 0;
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#') continue;
    size_t Semi = Line.find(';');
    if (Line.compare(Semi + 1, 2, "2;") != 0) continue;  // not an auto line
    std::vector<std::string> F;
    std::stringstream SS(Line);
    std::string Field;
    while (std::getline(SS, Field, ';')) F.push_back(Field);
    if (F.size() < 3 || F[1] != "2") continue;
    ++Auto;
    std::vector<uint32_t> CPs;
    std::stringstream Hex(F[0]);
    std::string H;
    while (Hex >> H) CPs.push_back(uint32_t(std::stoul(H, nullptr, 16)));
    // Only lines whose decisive prefix the small table classifies like the data.
    bool Usable = true;
    for (uint32_t CP : CPs) {
      std::string Class = Data.ClassOf(CP);
      if (CP >= 0x2066 && CP <= 0x2069) Usable = false;
      if (Strength(Class) != Strength(BiDiClassOf(CP))) Usable = false;
      if (!Usable || Strength(Class) != 2) break;
    }
    if (!Usable) continue;
    UnicodeString Text;
    for (uint32_t CP : CPs) {
      if (CP > 0xFFFF) {
        Text += char16_t(0xD800 + ((CP - 0x10000) >> 10));
        Text += char16_t(0xDC00 + ((CP - 0x10000) & 0x3FF));
      } else {
        Text += char16_t(CP);
      }
    }
    ++Checked;
    EXPECT_EQ(GetBaseLevel(Text, 1, int32_t(Text.size())), std::stoi(F[2])) << Line;
  }
  EXPECT_EQ(Auto, 28);
  EXPECT_EQ(Checked, 26);
}

namespace {

// The class codes by their names in the Unicode data.
bool ClassByName(const std::string& Name, TBiDiType& T) {
  static const std::map<std::string, TBiDiType> Names = {
      {"L", bdL},   {"R", bdR},   {"AL", bdAL},   {"EN", bdEN}, {"ES", bdES},
      {"ET", bdET}, {"AN", bdAN}, {"CS", bdCS},   {"NSM", bdNSM}, {"ON", bdON},
      {"BN", bdBN}, {"PDF", bdPDF},
  };
  auto It = Names.find(Name);
  if (It == Names.end()) return false;
  T = It->second;
  return true;
}

}  // namespace

// A boundary neutral outside a deferred run starts none: the weak step must
// not hand it, and the characters counted after it, to a later run.
TEST(kxBiDiUtils, BoundaryNeutralBeforeAWeakRunStaysOutOfIt) {
  // BN R ET L, left to right: the R keeps its class and rises one level.
  std::vector<TBiDiRun> Runs = RunsOf({bdBN, bdR, bdET, bdL});
  ASSERT_EQ(ResolveBiDiRuns(Runs, 0, 4, rdeL2R), 4);
  EXPECT_EQ(Runs[1].BiDiType, bdR);
  EXPECT_EQ(Runs[1].Level, 3);  // level 2 is this mode's even level
  EXPECT_EQ(Runs[3].Level, 2);

  // A stray PDF before "12,a" in a right-to-left paragraph: both digits stay
  // numbers at level 2, so "12" reads as 12.
  const UnicodeString Text = u"\u202C" u"12,a";
  Runs.clear();
  for (char16_t C : Text) Runs.push_back(TBiDiRun{0, BiDiClassTable[C], BiDiClassTable[C]});
  ASSERT_EQ(ResolveBiDiRuns(Runs, 0, 5, rdeR2L), 5);
  EXPECT_THAT(LevelsOf(Runs), ElementsAre(1, 2, 2, 1, 2));  // the PDF's level is its run's
  std::vector<int32_t> Map;
  ReorderBiDiRuns(Runs, 1, 4, Map);
  EXPECT_THAT(Map, ElementsAre(4, 3, 1, 2));  // a , 1 2 from the left
}

// The levels of BidiTest.txt for every line whose classes the resolution
// treats as the data does: no isolates; no separators or white space, whose
// levels the line rules (not part of the resolution) reset; no embeddings or
// overrides, which the resolution handles as the algorithm's reference
// implementation of old did (the BN that closes an embedding stands for its
// end), where today's data removes them first. A PDF without an embedding is
// a BN. Explicit codes and BN have no level in the data.
TEST(kxBiDiUtils, LevelsAgreeWithTheUnicodeTestData) {
  std::ifstream In("/usr/share/unicode/BidiTest.txt");
  if (!In) GTEST_SKIP() << "unicode-data is not installed";
  std::string Line;
  std::vector<std::string> Levels;
  int Checked = 0, Wrong = 0;
  kxtest::ExpectAssertions Expect;  // a terminator left at the end is reported
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#') continue;
    if (Line.rfind("@Levels:", 0) == 0) {
      Levels.clear();
      std::stringstream SS(Line.substr(8));
      std::string L;
      while (SS >> L) Levels.push_back(L);
      continue;
    }
    if (Line[0] == '@') continue;
    const size_t Semi = Line.find(';');
    std::stringstream SS(Line.substr(0, Semi));
    std::vector<TBiDiType> Classes;
    std::string Name;
    bool Usable = true;
    while (Usable && SS >> Name) {
      TBiDiType T = bdON;
      Usable = ClassByName(Name, T);
      Classes.push_back(T);
    }
    if (!Usable || Classes.size() != Levels.size()) continue;
    const int Bits = std::stoi(Line.substr(Semi + 1));
    const struct {
      int Bit;
      TRunDirectionOverride Mode;
      int Base;  // the explicit left-to-right mode works at level 2, an even level like 0
    } Modes[] = {{1, rdoNone, 0}, {2, rdeL2R, 2}, {4, rdeR2L, 0}};
    for (const auto& M : Modes) {
      if (!(Bits & M.Bit)) continue;
      std::vector<TBiDiRun> Runs;
      for (TBiDiType T : Classes) Runs.push_back(TBiDiRun{0, T, T});
      ++Checked;
      const int32_t N = int32_t(Runs.size());
      bool Same = ResolveBiDiRuns(Runs, 0, N, M.Mode) == N;
      for (size_t i = 0; Same && i < Levels.size(); ++i)
        if (Levels[i] != "x" && std::stoi(Levels[i]) + M.Base != Runs[i].Level) Same = false;
      if (!Same && ++Wrong <= 10)
        ADD_FAILURE() << Line << " (bit " << M.Bit << "): " << testing::PrintToString(LevelsOf(Runs));
    }
  }
  EXPECT_EQ(Wrong, 0);
  EXPECT_GT(Checked, 50000);
}
