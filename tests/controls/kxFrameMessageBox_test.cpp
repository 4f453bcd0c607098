#include "Src/Composite/Controls/kxFrameMessageBox.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/Rounding.h"
#include "tests/controls/StyledTestKit.h"

namespace {

// Widths of a fixed advance per character (float advances summed, then
// rounded, as a font's would be), with a kerning-like pair that narrows.
struct TAdvances {
  std::vector<float> Of = std::vector<float>(128, 7.0f);
  int32_t Width(const UnicodeString& T, int32_t Start, int32_t Count) const {
    float W = 0;
    for (int32_t I = Start; I < Start + Count; ++I) {
      const char16_t C = T[size_t(I)];
      W += Of[C < 128 ? C : 'x'];
      if (I > Start && T[size_t(I - 1)] == u'A' && C == u'V') W -= 0.75f;
    }
    return RoundHalfEven(W);
  }
};

// The wrapping loop as the box's text lines describe it: the whole line is
// measured, and while it is too wide its last word moves to the front of the
// rest, unless that would empty it.
std::vector<int32_t> ReferenceBreak(const UnicodeString& Text, int32_t WrapWidth, const TAdvances& A) {
  std::vector<int32_t> Lines;
  UnicodeString Rest = Text;
  do {
    UnicodeString Line = Rest;
    Rest.clear();
    while (A.Width(Line, 0, int32_t(Line.size())) > WrapWidth) {
      size_t I = Line.size();
      while (I > 0 && Line[I - 1] <= 32) --I;
      while (I > 0 && Line[I - 1] > 32) --I;
      if (I == 0) break;
      Rest = Line.substr(I) + Rest;
      Line.resize(I);
    }
    Lines.push_back(int32_t(Line.size()));
  } while (!Rest.empty());
  return Lines;
}

std::vector<int32_t> Break(const UnicodeString& Text, int32_t WrapWidth, const TAdvances& A, int32_t* Calls = nullptr) {
  return BreakMessageText(Text, WrapWidth, [&](int32_t Start, int32_t Count) {
    if (Calls) ++*Calls;
    return A.Width(Text, Start, Count);
  });
}

TEST(MessageBoxText, BreaksAtTheLastFittingWordEnd) {
  const TAdvances A;  // 7 pixels a character
  struct TCase {
    const char16_t* Text;
    int32_t Wrap;
    std::vector<int32_t> Lines;
  };
  const TCase Cases[] = {
      {u"", 100, {0}},
      {u"short", 100, {5}},
      {u"aaaa bbbb cccc", 70, {10, 4}},                  // "aaaa bbbb " is 70 wide: it fits
      {u"aaaa bbbb cccc", 69, {5, 9}},                   // the blank stays with the line
      {u"aaaa  bbbb", 35, {6, 4}},                       // a word keeps its trailing blanks
      {u"wordthatiswiderthanthebox x", 70, {26, 1}},     // a too wide word stays alone
      {u"a wordthatiswiderthanthebox", 70, {2, 25}},
      {u"  lead", 14, {2, 4}},                           // leading blanks make a line of their own
      {u"trail   ", 14, {8}},                            // trailing blanks are no place to cut
      {u"x\ty z", 21, {2, 3}},                           // every character up to 32 is a blank
  };
  for (const TCase& C : Cases) {
    const UnicodeString T = C.Text;
    EXPECT_EQ(Break(T, C.Wrap, A), C.Lines) << std::string(T.begin(), T.end()) << " at " << C.Wrap;
    EXPECT_EQ(ReferenceBreak(T, C.Wrap, A), C.Lines) << "the table itself";
  }
}

// Seeded texts of words of random lengths and blanks of random runs, with
// random advances and wrap widths: the same lines as the word-by-word loop.
TEST(MessageBoxText, SameLinesAsTheWordByWordLoop) {
  std::mt19937 Rng(20261215);
  for (int32_t Round = 0; Round < 400; ++Round) {
    TAdvances A;
    for (float& W : A.Of) W = float(std::uniform_int_distribution<int>(2, 40)(Rng)) / 4.0f;
    UnicodeString T;
    const int32_t Words = std::uniform_int_distribution<int>(0, 60)(Rng);
    if (Rng() % 4 == 0) T += u' ';
    for (int32_t W = 0; W < Words; ++W) {
      const int32_t Len = std::uniform_int_distribution<int>(1, Rng() % 10 ? 9 : 40)(Rng);
      for (int32_t I = 0; I < Len; ++I) T += char16_t(Rng() % 5 == 0 ? u'A' + Rng() % 26 : (Rng() % 7 ? u'a' + Rng() % 26 : u'V'));
      const int32_t Blanks = Rng() % 6 ? 1 : std::uniform_int_distribution<int>(2, 4)(Rng);
      for (int32_t I = 0; I < Blanks; ++I) T += Rng() % 8 ? u' ' : u'\t';
    }
    if (Rng() % 2) while (!T.empty() && T.back() <= 32) T.pop_back();
    const int32_t Wrap = std::uniform_int_distribution<int>(0, 400)(Rng);
    const std::vector<int32_t> Want = ReferenceBreak(T, Wrap, A);
    ASSERT_EQ(Break(T, Wrap, A), Want) << "round " << Round << ": " << std::string(T.begin(), T.end()) << " at " << Wrap;
  }
}

TEST(MessageBoxText, MeasuresEachWordOnceAndAFewLinesPerLine) {
  const TAdvances A;
  UnicodeString T;
  for (int32_t I = 0; I < 300; ++I) T += u"word ";
  int32_t Calls = 0;
  const std::vector<int32_t> Lines = Break(T, 420, A, &Calls);
  ASSERT_EQ(Lines.size(), 25u);  // twelve words of 35 pixels a line
  EXPECT_LE(Calls, 300 + 3 * 25) << "not every shorter prefix of every line";
}

TEST(MessageBoxText, StripAmpersandsRemovesEveryOne) {
  EXPECT_EQ(StripAmpersands(u"&Uninstall"), u"Uninstall");
  EXPECT_EQ(StripAmpersands(u"A && B&"), u"A  B");
  EXPECT_EQ(StripAmpersands(u""), u"");
}

// The layout of the box's parts; numbers worked out by hand from the margins
// (24 around the content, 16 after the icon and the text, 10 and 8 around and
// between the buttons, 15 before the check boxes) and the 250 minimum.
TEST(MessageBoxLayout, IconLineAndTwoButtonsAtScaleOne) {
  TMessageBoxParts In;
  In.Icon = {32, 32};
  In.Lines = {{100, 16}};
  In.Buttons = {{85, 27}, {85, 27}};
  const TMessageBoxPlaces P = LayoutMessageBox(In);
  EXPECT_EQ(P.MinWidth, 198);
  EXPECT_EQ(P.IconPos, (TPoint{24, 24}));
  EXPECT_EQ(P.TextX, 72);
  ASSERT_EQ(P.Lines.size(), 1u);
  EXPECT_EQ(P.Lines[0], (TPoint{72, 32}));
  EXPECT_EQ(P.PanelHeight, 80);
  EXPECT_EQ(P.Width, 250);
  EXPECT_EQ(P.ButtonPanelSize, (TPoint{250, 54}));
  EXPECT_EQ(P.ButtonPanelPos, (TPoint{0, 80}));
  ASSERT_EQ(P.Buttons.size(), 2u);
  EXPECT_EQ(P.Buttons[0], (TPoint{62, 13}));
  EXPECT_EQ(P.Buttons[1], (TPoint{155, 13}));
  EXPECT_EQ(P.ClientSize, (TPoint{250, 134}));
}

TEST(MessageBoxLayout, OddSizesGrowAndWideContentWidensTheBox) {
  struct TCase {
    TMessageBoxParts In;
    int32_t Width, PanelHeight;
    TPoint FirstLine, Check;
  };
  TCase Cases[] = {
      // No icon: text at 16; one 17-high line: 17 + 48 = 65 grows to 66.
      {{1, {}, {{100, 17}}, {}, {{85, 27}}}, 250, 66, {16, 24}, {}},
      // A 301-wide line: 16 + 301 + 16 = 333 grows to 334.
      {{1, {}, {{301, 16}}, {}, {{85, 27}}}, 334, 64, {16, 24}, {}},
      // Lines shorter than the icon are centred on it: (48 - 32) div 2 = 8.
      {{1, {48, 48}, {{50, 16}, {60, 16}}, {}, {{85, 27}}}, 250, 96, {88, 32}, {}},
      // A check box below: content 48 + 1, at 24 + 15 + 49; then 49 + 13 = 62.
      {{1, {48, 48}, {{50, 16}}, {{260, 13}}, {{85, 27}}}, 364, 110, {88, 40}, {88, 88}},
      // Many buttons: 10 + 3 x 8 + 10 + 4 x 85 = 384.
      {{1, {}, {{10, 16}}, {}, {{85, 27}, {85, 27}, {85, 27}, {85, 27}}}, 384, 64, {16, 24}, {}},
      // Scale 2: every margin doubles, the minimum is 500.
      {{2, {64, 64}, {{200, 32}}, {}, {{170, 54}}}, 500, 160, {144, 64}, {}},
      // Scale 1.25: S(24) = 30, S(16) = 20, S(250) = 312 (312.5 to even).
      {{1.25, {}, {{100, 20}}, {}, {{106, 34}}}, 312, 80, {20, 30}, {}},
  };
  for (const TCase& C : Cases) {
    const TMessageBoxPlaces P = LayoutMessageBox(C.In);
    EXPECT_EQ(P.Width, C.Width) << C.In.Scale;
    EXPECT_EQ(P.PanelHeight, C.PanelHeight) << C.In.Scale;
    EXPECT_EQ(P.Width % 2, 0);
    ASSERT_FALSE(P.Lines.empty());
    EXPECT_EQ(P.Lines[0], C.FirstLine) << C.In.Scale;
    if (!C.In.CheckBoxes.empty()) {
      EXPECT_EQ(P.CheckBoxes[0], C.Check);
    }
    EXPECT_EQ(P.ButtonPanelSize.Y, 2 * C.In.Buttons[0].Y) << "twice the first button's height";
    EXPECT_EQ(P.Buttons.back().X + C.In.Buttons.back().X, P.Width - RoundHalfEven(10 * C.In.Scale));
  }
}

TEST(MessageBoxLayout, WithoutButtonsThePanelIsEmpty) {
  TMessageBoxParts In;
  In.Lines = {{20, 16}};
  const TMessageBoxPlaces P = LayoutMessageBox(In);
  EXPECT_EQ(P.ButtonPanelSize, (TPoint{250, 0}));
  EXPECT_EQ(P.ClientSize, (TPoint{250, 64}));
}

}  // namespace
