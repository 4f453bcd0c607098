#include "imaging/kxImageTextElement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <utility>
#include <vector>

#include "drawing/kxTextServices.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "platform/text/Font.h"
#include "tests/TestSupport.h"
#include "tests/platform/text/SeededTexts.h"

namespace {

using TRange = std::pair<int32_t, int32_t>;

// Font services whose characters are (code - 'a' + 1) * 10 pixels wide, so
// every range has its own width ("abcde": 10, 20, 30, 40, 50); they count
// every call. Overhangs 2 and 3; metrics baseline 12, line height 13;
// underline 2 below the baseline, 1 thick.
class TCountingFontUtils : public TFontUtils {
  KX_CLASS(TCountingFontUtils, TFontUtils)
 public:
  static int32_t RangeWidth(const UnicodeString& Text, int32_t Start, int32_t Count) {
    int32_t W = 0;
    for (int64_t I = std::max(Start, 1); I < int64_t(Start) + Count && I <= int64_t(Text.size()); ++I)
      W += (Text[size_t(I - 1)] - u'a' + 1) * 10;
    return W;
  }
  void GetFontSize(TFontSize& Size, const TFontParams&) override {
    ++FontSizeCalls;
    Size = {{12, 1, 13, 4, 5, 6}};
  }
  void GetUnderline(const TFontParams&, int32_t& Position, int32_t& Thickness) override {
    ++UnderlineCalls;
    Position = -2;
    Thickness = 1;
  }
  int32_t TextWidth(const TFontParams&, const UnicodeString& Text, int32_t Start, int32_t Count) override {
    WidthCalls.push_back({Start, Count});
    return RangeWidth(Text, Start, Count);
  }
  int32_t MeasureText(const TFontParams&, const UnicodeString& Text, int32_t Start, int32_t Count,
                      int32_t& LeftOverhang, int32_t& RightOverhang) override {
    ++MeasureCalls;
    LeftOverhang = 2;
    RightOverhang = 3;
    return RangeWidth(Text, Start, Count);
  }
  TImage* RenderText(const TFontParams& Font, const UnicodeString&, int32_t, int32_t, TPoint& Offset) override {
    Rendered.push_back(Font.Colors);
    Offset = {1, -1};
    return ImageFromBitmapFunc(New<TDirectBitmap>(4, 3, pfA8R8G8B8), true, u"");
  }

  int32_t FontSizeCalls = 0, UnderlineCalls = 0, MeasureCalls = 0;
  std::vector<TRange> WidthCalls;
  std::vector<TFontColors> Rendered;
};

// The same services with prefix widths from one layout, as the real ones
// have: they count the layouts made.
class TLayoutFontUtils : public TCountingFontUtils {
  KX_CLASS(TLayoutFontUtils, TCountingFontUtils)
 public:
  class TWidths : public TTextPrefixWidths {
    KX_CLASS(TWidths, TTextPrefixWidths)
   public:
    void Create(const UnicodeString& AText) {
      TTextPrefixWidths::Create();
      Text = AText;
    }
    int32_t Width(int32_t K) override { return RangeWidth(Text, 1, K); }
    UnicodeString Text;
  };
  TTextPrefixWidths* NewPrefixWidths(const TFontParams&, const UnicodeString& Text) override {
    ++Layouts;
    return New<TWidths>(Text);
  }
  int32_t Layouts = 0;
};

// The element with its colour cache in view.
class TProbeElement : public TImageTextElement {
  KX_CLASS(TProbeElement, TImageTextElement)
 public:
  int32_t Groups() const { return GroupCount; }
  const TFontColors& GroupColors(int32_t I) const { return TImageTextElement::Groups[I].Colors; }
};

// NextPos that counts its calls and answers Index - Step (or a fixed value).
int32_t NextPosCalls = 0;
int32_t NextPosStep = 1;
int32_t NextPosFixed = INT32_MIN;
int32_t CountingNextPos(TTextElement*, int32_t Index, bool GoForward) {
  EXPECT_FALSE(GoForward);
  ++NextPosCalls;
  return NextPosFixed != INT32_MIN ? NextPosFixed : Index - NextPosStep;
}

class ImageTextElementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NextPosCalls = 0;
    NextPosStep = 1;
    NextPosFixed = INT32_MIN;
    InitFontParams(Font, u"fake", 10.0f, {}, MakeRGB(0, 0, 0), MakeRGB(255, 255, 255), false);
  }
  void TearDown() override { Free(Fake); }
  TRef<TProbeElement> Element(const UnicodeString& Text, int32_t Start = 1, int32_t Count = INT32_MAX) {
    return MakeRef<TProbeElement>(Text, Start, Count, Font, 7);
  }

  TCountingFontUtils* Fake = New<TCountingFontUtils>();
  kxtest::HookGuard<TFontUtils*> Services{FontUtils, Fake};
  TFontParams Font;
};

TEST_F(ImageTextElementTest, FitCharsWorksFromTheStartItIsGiven) {
  const struct {
    int32_t Start, MaxWidth;
    int32_t Fits, NextPosCalls;
    std::vector<TRange> Asked;  // widths asked of the services, in order
  } Cases[] = {
      // The whole text fits: answered from the text size, NextPos never asked.
      {1, 150, 5, 0, {}},
      {-4, 1000, 5, 0, {}},
      // From 3: "cde" = 120 does not fit 70, "cd" = 70 does.
      {3, 70, 2, 1, {{3, 3}, {3, 2}}},
      {3, 120, 3, 0, {{3, 3}}},
      // Beyond the end: from the last character, "e" = 50.
      {9, 50, 1, 0, {{5, 1}}},
      {9, 49, 0, 1, {{5, 1}}},
      // From 1 and too narrow: the prefix widths from 4 characters down.
      {1, 30, 2, 3, {{1, 4}, {1, 3}, {1, 2}}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << "Start " << C.Start << " MaxWidth " << C.MaxWidth);
    Fake->WidthCalls.clear();
    NextPosCalls = 0;
    TRef<TProbeElement> E = Element(u"abcde");
    EXPECT_EQ(E->FitChars(C.Start, C.MaxWidth, CountingNextPos), C.Fits);
    EXPECT_EQ(NextPosCalls, C.NextPosCalls);
    EXPECT_EQ(Fake->WidthCalls, C.Asked);
  }
}

// Services that lay a text out once answer every prefix a fit tries from
// that layout: one layout per element, shared with the caret extents, and
// no prefix measured on its own. Fits that measure no prefix make none.
TEST_F(ImageTextElementTest, FitCharsTakesPrefixesFromOneLayout) {
  TLayoutFontUtils* Layout = New<TLayoutFontUtils>();
  kxtest::HookGuard<TFontUtils*> Services2{FontUtils, Layout};
  const struct {
    int32_t Start, MaxWidth, Fits, Layouts;
    std::vector<TRange> Asked;
  } Cases[] = {
      {1, 150, 5, 0, {}},               // the whole text fits: its size alone
      {3, 70, 2, 0, {{3, 3}, {3, 2}}},  // not from the first character
      {1, 30, 2, 1, {}},                // "abcd", "abc", "ab" from the layout
      {0, 0, 0, 1, {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << "Start " << C.Start << " MaxWidth " << C.MaxWidth);
    Layout->WidthCalls.clear();
    Layout->Layouts = 0;
    NextPosCalls = 0;
    TRef<TProbeElement> E = Element(u"abcde");
    EXPECT_EQ(E->FitChars(C.Start, C.MaxWidth, CountingNextPos), C.Fits);
    EXPECT_EQ(Layout->Layouts, C.Layouts);
    EXPECT_EQ(Layout->WidthCalls, C.Asked);
  }
  Layout->WidthCalls.clear();
  Layout->Layouts = 0;
  TRef<TProbeElement> E = Element(u"abcde");
  for (int32_t W = 0; W <= 160; W += 5) E->FitChars(1, W, nullptr);
  for (int32_t I = 0; I <= 5; ++I) E->GetCharExtent(I);
  EXPECT_EQ(E->GetTextPos(1, 3), 60);
  EXPECT_EQ(Layout->Layouts, 1);
  EXPECT_TRUE(Layout->WidthCalls.empty());
  // A range that is not a prefix is still measured on its own.
  EXPECT_EQ(E->GetTextPos(2, 2), 50);
  EXPECT_EQ(Layout->WidthCalls, (std::vector<TRange>{{2, 2}}));
  Free(Layout);
}

TEST_F(ImageTextElementTest, FitCharsEndsWhateverNextPosAnswers) {
  // A cut at or above the count that did not fit used to loop for ever; a
  // negative one counts as none. Nil NextPos takes one character off.
  const struct {
    int32_t Fixed;  // INT32_MIN: nil NextPos
    int32_t Fits, Calls;
  } Cases[] = {
      {5, 0, 5},    // the same count again: one less each time
      {99, 0, 5},   // more than there is
      {-7, 0, 1},   // negative: nothing fits
      {INT32_MIN, 0, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Fixed);
    NextPosCalls = 0;
    NextPosFixed = C.Fixed;
    TRef<TProbeElement> E = Element(u"abcde");
    EXPECT_EQ(E->FitChars(1, 5, C.Fixed == INT32_MIN ? nullptr : CountingNextPos), C.Fits);
    EXPECT_EQ(NextPosCalls, C.Calls);
  }
  // Nil NextPos still finds the longest prefix that fits: "ab" = 30.
  TRef<TProbeElement> E = Element(u"abcde");
  EXPECT_EQ(E->FitChars(1, 35, nullptr), 2);
}

TEST_F(ImageTextElementTest, FitCharsOnAnElementWithoutCharacters) {
  // The position caches of an empty element are empty: nothing may read them.
  TRef<TProbeElement> E = Element(u"");
  for (int32_t Start : {-1, 0, 1, 2, 100}) {
    EXPECT_EQ(E->FitChars(Start, 0, CountingNextPos), 0);
    EXPECT_EQ(E->FitChars(Start, -10, CountingNextPos), 0);
  }
  EXPECT_EQ(NextPosCalls, 0);
  EXPECT_TRUE(Fake->WidthCalls.empty());
}

TEST_F(ImageTextElementTest, EachMeasurementIsAskedOnce) {
  TRef<TProbeElement> E = Element(u"abcde");
  for (int I = 0; I < 3; ++I) {
    EXPECT_EQ(E->GetFontSize().Metrics[2], 13);
    const TTextSize S = E->GetTextSize();
    EXPECT_EQ(S.Left, 2);
    EXPECT_EQ(S.Middle, 145);
    EXPECT_EQ(S.Right, 3);
    EXPECT_EQ(S.Width, 150);
    EXPECT_EQ(E->GetWidth(), 150);
    EXPECT_EQ(E->GetUnderlinePosition(), -2);
    EXPECT_EQ(E->GetUnderlineThickness(), 1);
    // Fitting the same ranges again is answered from the prefix cache.
    EXPECT_EQ(E->FitChars(1, 60, CountingNextPos), 3);
  }
  EXPECT_EQ(Fake->FontSizeCalls, 1);
  EXPECT_EQ(Fake->MeasureCalls, 1);
  EXPECT_EQ(Fake->UnderlineCalls, 1);
  EXPECT_EQ(Fake->WidthCalls, (std::vector<TRange>{{1, 4}, {1, 3}}));
  // Caret extents share the prefix cache: a walk over the text asks only for
  // the prefixes not measured yet (the whole text is the text size).
  for (int I = 0; I < 2; ++I)
    for (int32_t Index = 0; Index <= 5; ++Index) E->GetCharExtent(Index);
  EXPECT_EQ(Fake->WidthCalls, (std::vector<TRange>{{1, 4}, {1, 3}, {1, 1}, {1, 2}}));
  EXPECT_EQ(Fake->MeasureCalls, 1);
  // A second element asks again: the caches are its own.
  TRef<TProbeElement> Other = Element(u"abcde");
  Other->GetFontSize();
  EXPECT_EQ(Fake->FontSizeCalls, 2);
}

TEST_F(ImageTextElementTest, TheSuffixCacheAnswersOnlyRangesEndingAtTheEnd) {
  TRef<TProbeElement> E = Element(u"abcde");
  // From 3: "cde" (120) and "cd" (70) measured; the suffix slot of 3 holds 120.
  EXPECT_EQ(E->FitChars(3, 70, CountingNextPos), 2);
  Fake->WidthCalls.clear();
  // From 2: "bcde" (140) is a suffix, measured; "bcd" (90) ends one before the
  // end and is three long like the cached "cde": it must be measured, and 90 fits.
  EXPECT_EQ(E->FitChars(2, 90, CountingNextPos), 3);
  EXPECT_EQ(Fake->WidthCalls, (std::vector<TRange>{{2, 4}, {2, 3}}));
  Fake->WidthCalls.clear();
  // "cde" again comes from the suffix cache.
  EXPECT_EQ(E->FitChars(3, 200, CountingNextPos), 3);
  EXPECT_TRUE(Fake->WidthCalls.empty());
}

TEST_F(ImageTextElementTest, ThreeColourSetsAreKeptWithTheNewestInTheLastPlace) {
  TRef<TProbeElement> E = Element(u"abc");
  const TFontColors A = MakeFontColors(MakeRGB(1, 0, 0), MakeRGB(255, 255, 255), false);
  const TFontColors B = MakeFontColors(MakeRGB(2, 0, 0), MakeRGB(255, 255, 255), false);
  const TFontColors C = MakeFontColors(MakeRGB(3, 0, 0), MakeRGB(255, 255, 255), false);
  const TFontColors D = MakeFontColors(MakeRGB(4, 0, 0), MakeRGB(255, 255, 255), false);
  auto Show = [&](const TFontColors& K) {
    E->SetFontColors(K);
    TPoint Offset{};
    TImage* I = E->GetImage(Offset);
    EXPECT_EQ(Offset.X, 1);
    EXPECT_EQ(Offset.Y, -1);
    return I;
  };
  TImage* ImageA = Show(A);
  Show(B);
  Show(C);
  ASSERT_EQ(Fake->Rendered.size(), 3u);
  EXPECT_TRUE(SameFontColors(Fake->Rendered[2], C));
  Show(D);  // replaces C in the last place
  ASSERT_EQ(Fake->Rendered.size(), 4u);
  EXPECT_TRUE(SameFontColors(Fake->Rendered[3], D));
  ASSERT_EQ(E->Groups(), 3);
  EXPECT_TRUE(SameFontColors(E->GroupColors(2), D));
  EXPECT_EQ(Show(A), ImageA);  // a hit, and already first
  EXPECT_TRUE(SameFontColors(E->GroupColors(0), A));
  Show(B);  // a hit moves to the front
  EXPECT_TRUE(SameFontColors(E->GroupColors(0), B));
  EXPECT_TRUE(SameFontColors(E->GroupColors(1), A));
  EXPECT_TRUE(SameFontColors(E->GroupColors(2), D));
  EXPECT_EQ(Fake->Rendered.size(), 4u);
  Show(C);  // C was dropped: rendered again, in D's place
  EXPECT_EQ(Fake->Rendered.size(), 5u);
  EXPECT_TRUE(SameFontColors(E->GroupColors(2), C));
}

TEST_F(ImageTextElementTest, CharExtentsClampTheIndex) {
  TRef<TProbeElement> E = Element(u"abcde");
  const struct {
    int32_t Index, Left, Right;
  } Cases[] = {{0, 0, 0}, {-3, 0, 0}, {INT32_MIN, 0, 0}, {1, 0, 10}, {2, 10, 30}, {5, 100, 150},
               {99, 100, 150}, {INT32_MAX, 100, 150}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Index);
    const TCaretPos P = E->GetCharExtent(C.Index);
    EXPECT_EQ(P.Left, C.Left);
    EXPECT_EQ(P.Right, C.Right);
  }
  // Nearest: 28 lies 2 from the right of "b"; 0 is the start itself.
  EXPECT_EQ(E->NearestCharExtent(28).Right, 30);
  int32_t Index = -1;
  EXPECT_TRUE(E->NearestCaret(28, Index));
  EXPECT_EQ(Index, 2);
  EXPECT_TRUE(E->NearestCaret(-50, Index));
  EXPECT_EQ(Index, 0);
}

TEST_F(ImageTextElementTest, BoundsCoverTheInkOrTheAdvanceBox) {
  const TPoint O{100, 50};
  const struct {
    bool Transparent;
    TFontStyleSet Style;
    TRect Bounds;
  } Cases[] = {
      // Ink only: from the left overhang, the middle width, one more pixel.
      {true, {}, {102, 50, 248, 63}},
      {true, {fs_Bold}, {102, 50, 248, 63}},
      // An opaque background or a line: at least the advance box from O.X.
      {false, {}, {100, 50, 251, 63}},
      {true, {fs_StrikeOut}, {100, 50, 251, 63}},
      // The underline reaches 12 + 2 + 1 = 15 below O.Y.
      {true, {fs_Underline}, {100, 50, 251, 65}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Transparent << " " << int(C.Style.Bits()));
    Font.Colors.TransparentBack = C.Transparent;
    Font.Style = C.Style;
    TRef<TProbeElement> E = Element(u"abcde");
    const TRect R = E->GetBoundsRect(O);
    EXPECT_EQ(R.Left, C.Bounds.Left);
    EXPECT_EQ(R.Top, C.Bounds.Top);
    EXPECT_EQ(R.Right, C.Bounds.Right);
    EXPECT_EQ(R.Bottom, C.Bounds.Bottom);
    const TRect L = E->GetLineRect(O);
    EXPECT_EQ(L.Right, 250);
    EXPECT_EQ(L.Bottom, 63);
  }
}

TEST_F(ImageTextElementTest, EmptyElementHasNoImage) {
  TRef<TProbeElement> E = Element(u"abc", 4, 2);
  EXPECT_EQ(E->GetCount(), 0);
  EXPECT_FALSE(E->HasText());
  TPoint Offset{5, 5};
  EXPECT_EQ(E->GetImage(Offset), nullptr);
  EXPECT_EQ(Offset.X, 0);
  EXPECT_TRUE(Fake->Rendered.empty());
}

TEST_F(ImageTextElementTest, CreationCutsTheTextAndKeepsFontAndFlags) {
  const struct {
    int32_t Start, Count;
    const char16_t* Text;
  } Cases[] = {{1, 5, u"abcde"}, {2, 2, u"bc"}, {-5, 2, u"ab"}, {0, 99, u"abcde"}, {4, INT32_MAX, u"de"},
               {6, 1, u""},      {3, 0, u""},   {3, -4, u""},   {INT32_MIN, INT32_MIN, u""}, {INT32_MAX, 1, u""}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Start << " " << C.Count);
    TRef<TProbeElement> E = Element(u"abcde", C.Start, C.Count);
    EXPECT_EQ(E->GetText(), C.Text);
    EXPECT_EQ(E->GetCount(), int32_t(E->GetText().size()));
    EXPECT_EQ(E->GetFlags(), 7);
    EXPECT_EQ(E->GetFontParams().Name, u"fake");
  }
  // A sub-element keeps font and flags and cuts this element's text.
  TRef<TProbeElement> E = Element(u"abcde", 2);
  TRef<TTextElement> Sub = TRef<TTextElement>::Adopt(E->SubElement(2, 2));
  EXPECT_EQ(static_cast<TImageTextElement*>(Sub.Get())->GetText(), u"cd");
  EXPECT_EQ(Sub->GetFlags(), 7);
  EXPECT_TRUE(SameTextFontParams(Sub->GetFontParams(), Font));
}

TEST(SameTextFontParams, ComparesNameSizeStyleAndBothColoursButNotTheFlag) {
  TFontParams A;
  InitFontParams(A, u"DejaVu Sans", 11.0f, {fs_Bold}, MakeRGB(1, 2, 3), MakeRGB(4, 5, 6), false);
  EXPECT_TRUE(SameTextFontParams(A, A));
  TFontParams B = A;
  B.Colors.TransparentBack = true;
  EXPECT_TRUE(SameTextFontParams(A, B));
  const std::vector<void (*)(TFontParams&)> Changes = {
      [](TFontParams& F) { F.Name = u"dejavu sans"; },
      [](TFontParams& F) { F.Size = 11.5f; },
      [](TFontParams& F) { F.Style = {fs_Italic}; },
      [](TFontParams& F) { F.Colors.Color.R = 9; },
      [](TFontParams& F) { F.Colors.Background.B = 9; },
  };
  for (auto Change : Changes) {
    TFontParams C = A;
    Change(C);
    EXPECT_FALSE(SameTextFontParams(A, C));
  }
}

TEST(ImageTextElementWithoutServices, NoElementAndZeroMetrics) {
  kxtest::HookGuard<TFontUtils*> None(FontUtils, nullptr);
  TFontParams F;
  InitFontParams(F, u"DejaVu Sans", 12.0f, {}, MakeRGB(0, 0, 0), MakeRGB(255, 255, 255), true);
  EXPECT_EQ(NewImageTextElement(u"abc", 1, 3, F, 0), nullptr);
  TFontSize S{{1, 2, 3, 4, 5, 6}};
  QueryFontSize(S, F);
  for (int32_t V : S.Metrics) EXPECT_EQ(V, 0);
}

// ---- on the real font services, with the pinned font ----

class ImageTextElementFontTest : public ::testing::Test {
 protected:
  // Reading a text image's pixels makes the pixel converter the run keeps
  // from then on: made here, it is not taken for a test's leak.
  static void SetUpTestSuite() {
    TFontParams F;
    TPoint Offset{};
    if (TImage* I = RenderFontText(F, u"x", 1, 1, Offset)) {
      GetImageDirectBitmap(I);
      ReleaseImage(I);
    }
  }
  void SetUp() override {
    ASSERT_NE(FontUtils.Get(), nullptr);
    InitFontParams(Font, u"DejaVu Sans", 12.0f, {}, MakeRGB(20, 40, 60), MakeRGB(255, 255, 255), true);
  }
  TRef<TTextElement> Make(const UnicodeString& Text, int32_t Start = 1, int32_t Count = INT32_MAX) {
    return TRef<TTextElement>::Adopt(NewImageTextElement(Text, Start, Count, Font, 0));
  }
  static std::vector<uint8_t> Pixels(TImage* I) {
    std::vector<uint8_t> P;
    TDirectBitmap* B = GetImageDirectBitmap(I);
    if (!B) return P;
    // The store keeps the bitmap.
    const int32_t Bpp = B->Pixels32.empty() ? 3 : 4;
    P.push_back(uint8_t(B->GetWidth()));
    P.push_back(uint8_t(B->GetHeight()));
    for (int32_t Y = 0; Y < B->GetHeight(); ++Y) {
      const uint8_t* R = B->RowBytes(Y);
      P.insert(P.end(), R, R + Bpp * B->GetWidth());
    }
    return P;
  }
  TFontParams Font;
};

TEST_F(ImageTextElementFontTest, MeasuresAndImagesAreThoseOfTheFontServices) {
  const UnicodeString Text = u"Wave, flag: AVA \u00e9t\u00e9 \U0001F600.";
  TRef<TTextElement> E = Make(Text, 1, int32_t(Text.size()));
  ASSERT_TRUE(E);
  TFontUtils* U = FontUtils;
  TFontSize Expected{};
  U->GetFontSize(Expected, Font);
  TFontSize Queried{};
  QueryFontSize(Queried, Font);
  EXPECT_EQ(E->GetFontSize().Metrics[2], Expected.Metrics[2]);
  EXPECT_EQ(Queried.Metrics[0], Expected.Metrics[0]);
  int32_t L = 0, R = 0;
  const int32_t W = U->MeasureText(Font, Text, 1, int32_t(Text.size()), L, R);
  EXPECT_GT(W, 0);
  EXPECT_EQ(E->GetWidth(), W);
  EXPECT_EQ(E->GetTextSize().Left, L);
  EXPECT_EQ(E->GetTextSize().Right, R);
  for (int32_t N = 0; N <= E->GetCount(); ++N) {
    EXPECT_EQ(E->GetTextPos(1, N), U->TextWidth(Font, Text, 1, N)) << N;
    EXPECT_EQ(E->GetCharExtent(N).Right, U->TextWidth(Font, Text, 1, N)) << N;
  }
  // Fitting agrees with measuring: the answer fits, one more does not.
  for (int32_t MaxWidth : {0, 10, 40, W / 2, W - 1, W}) {
    const int32_t N = E->FitChars(1, MaxWidth, nullptr);
    if (N > 0) {
      EXPECT_LE(U->TextWidth(Font, Text, 1, N), MaxWidth);
    }
    if (N < E->GetCount()) {
      EXPECT_GT(U->TextWidth(Font, Text, 1, N + 1), MaxWidth);
    }
  }
  TPoint Offset{}, Direct{};
  TImage* Mine = static_cast<TImageTextElement*>(E.Get())->GetImage(Offset);
  TImage* Theirs = U->RenderText(Font, Text, 1, int32_t(Text.size()), Direct);
  ASSERT_NE(Mine, nullptr);
  ASSERT_NE(Theirs, nullptr);
  EXPECT_EQ(Pixels(Mine), Pixels(Theirs));
  EXPECT_EQ(Offset.X, Direct.X);
  EXPECT_EQ(Offset.Y, Direct.Y);
  ReleaseImage(Theirs);
}

// The extents come from one layout of the line now; each edge must still be
// what measuring that prefix on its own gives, over lines where the two
// could part (kerning, ligatures, marks, Hebrew, Arabic, surrogate pairs).
TEST_F(ImageTextElementFontTest, CharExtentsAreThePrefixWidthsMeasuredOneByOne) {
  for (const UnicodeString& Text : kxtest::SeededShapingTexts()) {
    SCOPED_TRACE(std::string(Text.begin(), Text.end()));
    TRef<TTextElement> E = Make(Text);
    ASSERT_TRUE(E);
    TFontUtils* U = FontUtils;
    for (int32_t N = E->GetCount(); N >= 0; --N) {
      const TCaretPos P = E->GetCharExtent(N);
      EXPECT_EQ(P.Right, U->TextWidth(Font, Text, 1, N)) << N;
      EXPECT_EQ(P.Left, N > 0 ? U->TextWidth(Font, Text, 1, N - 1) : P.Right) << N;
    }
  }
}

// Fitting reads its prefixes from the one layout of the line; what it
// answers must be what measuring each prefix on its own gives: the longest
// prefix (or NextPos cut) whose TextWidth fits, on seeded lines and widths.
TEST_F(ImageTextElementFontTest, FitsAreThoseOfPrefixesMeasuredOneByOne) {
  TFontUtils* U = FontUtils;
  std::mt19937 Rng(20261215);
  for (const UnicodeString& Text : kxtest::SeededShapingTexts()) {
    SCOPED_TRACE(std::string(Text.begin(), Text.end()));
    const int32_t Len = int32_t(Text.size());
    const int32_t Whole = U->TextWidth(Font, Text, 1, Len);
    for (int Round = 0; Round < 6; ++Round) {
      const int32_t MaxWidth = std::uniform_int_distribution<int32_t>(-2, Whole + 2)(Rng);
      const int32_t Step = Round % 2 ? 2 : 1;  // every count, or every other one
      // The reference: from the whole text down by Step, measured one by one.
      int32_t Expected = Len, Left = 0, Right = 0;
      if (U->MeasureText(Font, Text, 1, Len, Left, Right) > MaxWidth) {
        while (Expected > 0 && U->TextWidth(Font, Text, 1, Expected) > MaxWidth)
          Expected = std::max(Expected - Step, 0);
      }
      TRef<TTextElement> E = Make(Text);
      ASSERT_TRUE(E);
      TNextPos Next = nullptr;
      if (Step == 2) Next = [](TTextElement*, int32_t I, bool) { return I - 2; };
      EXPECT_EQ(E->FitChars(1, MaxWidth, Next), Expected) << "width " << MaxWidth << ", step " << Step;
      for (int32_t K = 0; K <= Len; K += 3) EXPECT_EQ(E->GetTextPos(1, K), U->TextWidth(Font, Text, 1, K)) << K;
    }
  }
}

TEST_F(ImageTextElementFontTest, SubElementsNeverSplitASurrogatePair) {
  // "a", U+1F600 as the pair at 2-3, "b", U+1D11E as the pair at 5-6.
  const UnicodeString Text = u"a\U0001F600b\U0001D11E";
  TRef<TTextElement> E = Make(Text);
  ASSERT_EQ(E->GetCount(), 6);
  const struct {
    int32_t Start, Count;
    UnicodeString Text;
  } Cases[] = {
      {1, 2, u"a\U0001F600"},       // ends inside the first pair
      {3, 1, u"\U0001F600"},        // starts inside it
      {3, 2, u"\U0001F600b"},
      {2, 1, u"\U0001F600"},        // the high half alone
      {6, 5, u"\U0001D11E"},        // starts inside the last pair
      {4, 2, u"b\U0001D11E"},
      {4, 1, u"b"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Start << " " << C.Count);
    TRef<TTextElement> Sub = TRef<TTextElement>::Adopt(E->SubElement(C.Start, C.Count));
    EXPECT_EQ(static_cast<TImageTextElement*>(Sub.Get())->GetText(), C.Text);
    EXPECT_EQ(Sub->GetWidth(), FontUtils->TextWidth(Font, C.Text, 1, int32_t(C.Text.size())));
  }
}

// Ideographs and an emoji the pinned DejaVu Sans lacks, as an edit box shows
// them: the element's image has each character's ink within the caret
// extent the element reports for it, none in the middle of the space, and
// the ideographs are the fallback face's glyphs, not .notdef boxes.
TEST_F(ImageTextElementFontTest, TextTheFontLacksDrawsItsGlyphsBetweenItsCarets) {
  if (platform::Font::Create(u"Droid Sans Fallback", u"", u"", 16).FamilyName() != u"Droid Sans Fallback" ||
      platform::Font::Create(u"Symbola", u"", u"", 16).FamilyName() != u"Symbola") {
    GTEST_SKIP() << "fontconfig finds no Droid Sans Fallback or Symbola (fonts-droid-fallback, fonts-symbola)";
  }
  Font.Size = 16.0f;
  const UnicodeString Text = u"\u65E5\u672C\u8A9E \U0001F642";
  TRef<TTextElement> E = Make(Text);
  ASSERT_TRUE(E);
  TPoint Offset{};
  TImage* I = static_cast<TImageTextElement*>(E.Get())->GetImage(Offset);
  ASSERT_NE(I, nullptr);
  TDirectBitmap* B = GetImageDirectBitmap(I);
  ASSERT_NE(B, nullptr);
  ASSERT_FALSE(B->Pixels32.empty());  // the transparent flag keys the background to alpha 0
  EXPECT_EQ(B->GetWidth(), E->GetWidth());
  // Whether the column at text position X has ink.
  auto Inked = [&](int32_t X) {
    const int32_t Column = X - Offset.X;
    if (Column < 0 || Column >= B->GetWidth()) return false;
    for (int32_t Y = 0; Y < B->GetHeight(); ++Y)
      if (B->RowBytes(Y)[Column * 4 + 3] != 0) return true;
    return false;
  };
  // The characters by 1-based index: the emoji is the pair at 5-6, whose
  // inner boundary measures the whole pair.
  for (int32_t N : {1, 2, 3, 5}) {
    const TCaretPos P = E->GetCharExtent(N);
    bool Any = false;
    for (int32_t X = P.Left; X < P.Right; ++X) Any = Any || Inked(X);
    EXPECT_TRUE(Any) << "no ink between the carets of character " << N;
  }
  const TCaretPos Space = E->GetCharExtent(4);
  ASSERT_GT(Space.Right - Space.Left, 2);
  for (int32_t X = Space.Left + 1; X < Space.Right - 1; ++X) EXPECT_FALSE(Inked(X)) << X;
  // The ideographs are Droid Sans Fallback's own glyphs: column by column
  // the same ink as the three drawn in that face (a whole pixel each at 16
  // pixels an em, so both start on the same sub-pixel phase).
  TFontParams Cjk = Font;
  Cjk.Name = u"Droid Sans Fallback";
  TPoint At{};
  TImage* Own = RenderFontText(Cjk, Text, 1, 3, At);
  ASSERT_NE(Own, nullptr);
  TDirectBitmap* O = GetImageDirectBitmap(Own);
  ASSERT_NE(O, nullptr);
  const int32_t Cells = E->GetCharExtent(3).Right;
  EXPECT_EQ(O->GetWidth(), Cells);
  for (int32_t X = 0; X < std::min({Cells, O->GetWidth(), B->GetWidth() + Offset.X}); ++X) {
    int32_t Line = 0, Face = 0;
    for (int32_t Y = 0; Y < B->GetHeight(); ++Y) Line += B->RowBytes(Y)[(X - Offset.X) * 4 + 3];
    for (int32_t Y = 0; Y < O->GetHeight(); ++Y) Face += O->RowBytes(Y)[X * 4 + 3];
    EXPECT_EQ(Line, Face) << "column " << X;
  }
  ReleaseImage(Own);
}

TEST_F(ImageTextElementFontTest, BadInputNeverFails) {
  const struct {
    UnicodeString Text;
    int32_t Start, Count;
  } Cases[] = {
      {u"\xD800", 1, 1},                 // a lone high surrogate
      {u"x\xDC00y", 1, 3},               // a lone low surrogate
      {u"\xDC00\xD800", 1, 2},           // both, the wrong way round
      {u"abc\xD83D", 4, 1},              // a high surrogate at the very end
      {u"abc", 0, 3},
      {u"abc", -100, 2},
      {u"abc", 4, 1},                    // past the end
      {u"abc", INT32_MAX, INT32_MAX},
      {u"abc", 1, -1},
      {u"abc", 2, INT32_MAX},
      {u"abc", 1, INT32_MIN},
      {u"", 1, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Start << " " << C.Count);
    TRef<TTextElement> E = Make(C.Text, C.Start, C.Count);
    ASSERT_TRUE(E);
    EXPECT_GE(E->GetCount(), 0);
    EXPECT_LE(E->GetCount(), int32_t(C.Text.size()));
    EXPECT_GE(E->GetWidth(), 0);
    for (int32_t S : {INT32_MIN, -1, 0, 1, 2, 5, INT32_MAX})
      for (int32_t M : {INT32_MIN, 0, 7, INT32_MAX}) {
        const int32_t N = E->FitChars(S, M, CountingNextPos);
        EXPECT_GE(N, 0);
        EXPECT_LE(N, E->GetCount());
      }
    for (int32_t I : {INT32_MIN, -1, 0, 1, 3, INT32_MAX}) {
      const TCaretPos P = E->GetCharExtent(I);
      EXPECT_LE(0, P.Left);
      EXPECT_LE(P.Left, P.Right);
    }
    const TRect R = E->GetBoundsRect({0, 0});
    EXPECT_LE(R.Left, R.Right);
    TPoint Offset{};
    TImage* I = static_cast<TImageTextElement*>(E.Get())->GetImage(Offset);
    EXPECT_EQ(I != nullptr, E->GetCount() > 0);
  }
}

}  // namespace
