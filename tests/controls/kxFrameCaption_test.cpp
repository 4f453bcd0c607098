/*
 * Checks how a frame caption lays out, draws, measures and hit-tests a line of text that may have
 * child controls beside it. The tests build captions under the fixture's root, change text, size,
 * font or alignment, and then read the caption's layout fields directly. What is drawn is checked
 * separately, by painting into a surface that notes each text element with its x, so a right field
 * with a wrong drawing still fails. The expected pixel values rest on the test kit's fixed text
 * metrics, and a change to those moves nearly all of them. A caption from MakeCaption must be
 * released by the test that asked for it.
 */
#include "Src/Composite/Controls/kxFrameCaption.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Composite/Controls/kxCommFrameControls.h"
#include "tests/TestSupport.h"
#include "tests/controls/CaptionTestKit.h"

namespace {

using kxtest::ControlTest;
using kxtest::ElementText;
using kxtest::TCodeRecorder;

// Ten right-to-left letters of one UTF-16 unit each, so the whole string is 100 pixels wide and
// its first four letters are 40.
const UnicodeString Hebrew10 = u"\u05D0\u05D1\u05D2\u05D3\u05D4\u05D5\u05D6\u05D7\u05D8\u05D9";

// Records the text and place of every element drawn.
class TTextSurface : public kxtest::TRecordingSurface {
  KX_CLASS(TTextSurface, kxtest::TRecordingSurface)
 public:
  // The base class still records the element first; the override only adds the text and x. Clip is
  // not kept, so these tests say nothing about clipping.
  void DrawTextElement(TTextElement* E, TPoint Pos, const TRect& Clip) override {
    kxtest::TRecordingSurface::DrawTextElement(E, Pos, Clip);
    Drawn.push_back({ElementText(E), Pos.X});
  }
  struct TDrawn {
    UnicodeString Text;
    int32_t X;
    // The defaulted comparison lets EXPECT_EQ compare whole vectors of drawn elements, including
    // their order.
    bool operator==(const TDrawn&) const = default;
  };
  std::vector<TDrawn> Drawn;
};

class CaptionTest : public ControlTest {
 protected:
  // Returns a caption that the caller must Release. The default height of 20 leaves 2 pixels above
  // and below the 16-pixel text line, which is where y 2..18 in the tests comes from.
  TFrameCaption* MakeCaption(int32_t W, int32_t H = 20) {
    TFrameCaption* C = CreateFrameCaption(Root->CreateChildFrame(), u"c");
    C->SetSize(W, H);
    return C;
  }
  // Each call paints into a fresh surface, so earlier paints never show up in the result. The list
  // is returned by value because the surface goes away with S.
  std::vector<TTextSurface::TDrawn> Painted(TFrameCaption* C) {
    TRef<TTextSurface> S = MakeRef<TTextSurface>();
    C->Paint(S.Get());
    return S->Drawn;
  }
};

// Advances: 10 per UTF-16 unit, 8 for the ellipsis.
TEST_F(CaptionTest, LayoutFitsCutsAndAligns) {
  struct TCase {
    const char* Name;
    UnicodeString Text;
    int32_t Width;
    TCaptionTextAlign Align;
    // 0 when nothing is drawn, 1 when the whole text fits, 2 when it is cut and an ellipsis stands
    // for the rest.
    int32_t Mode;
    // The left edge of what is drawn. For cut right-to-left text that is the ellipsis, not the
    // first letter.
    int32_t TextX;
    std::vector<TTextSurface::TDrawn> Drawn;
  };
  const UnicodeString Hebrew4 = Hebrew10.substr(0, 4);
  // A cut keeps as many units as fit beside the ellipsis: at width 55, 55 - 8 = 47 leaves four
  // units, 40 pixels. Width 48 still holds those four exactly, while 47 leaves 39 pixels and so
  // three. Right to left, the 40 + 8 pixels end at the right edge, so the ellipsis starts at 55 -
  // 48 = 7 and the text at 15. At width 45 three units would fit, but the third is the first half
  // of a surrogate pair, so the cut goes back to two.
  const TCase Cases[] = {
      {"fits", u"abcde", 100, cta_TextDefault, 1, 0, {{u"abcde", 0}}},
      {"fits exactly", u"abcde", 50, cta_TextDefault, 1, 0, {{u"abcde", 0}}},
      {"rtl right-aligned", Hebrew4, 100, cta_TextDefault, 1, 60, {{Hebrew4, 60}}},
      {"rtl with cta_Left", Hebrew4, 100, cta_Left, 1, 0, {{Hebrew4, 0}}},
      {"centred", u"abcde", 101, cta_Center, 1, 25, {{u"abcde", 25}}},
      {"cut", u"abcdefghij", 55, cta_TextDefault, 2, 0, {{u"abcd", 0}, {u"\u2026", 40}}},
      {"cut at the exact fit", u"abcdefghij", 48, cta_TextDefault, 2, 0, {{u"abcd", 0}, {u"\u2026", 40}}},
      {"cut one below", u"abcdefghij", 47, cta_TextDefault, 2, 0, {{u"abc", 0}, {u"\u2026", 30}}},
      {"rtl cut", Hebrew10, 55, cta_TextDefault, 2, 7, {{u"\u2026", 7}, {Hebrew4, 15}}},
      {"ellipsis and nothing else", u"abcdefghij", 17, cta_TextDefault, 2, 0, {{u"\u2026", 0}}},
      {"narrower than the ellipsis", u"abcdefghij", 6, cta_TextDefault, 2, 0, {{u"\u2026", 0}}},
      {"rtl narrower than the ellipsis", Hebrew10, 6, cta_TextDefault, 2, 0, {{u"\u2026", 0}}},
      {"no width", u"abc", 0, cta_TextDefault, 0, 0, {}},
      {"empty", u"", 100, cta_TextDefault, 0, 0, {}},
      {"surrogate pair not cut", u"ab\U0001F600cd", 45, cta_TextDefault, 2, 0, {{u"ab", 0}, {u"\u2026", 20}}},
      {"surrogate pair kept whole", u"ab\U0001F600cd", 55, cta_TextDefault, 2, 0,
       {{u"ab\U0001F600", 0}, {u"\u2026", 40}}},
      {"lone surrogate", u"ab\xD800", 25, cta_TextDefault, 2, 0, {{u"a", 0}, {u"\u2026", 10}}},
  };
  for (const TCase& C : Cases) {
    TFrameCaption* Caption = MakeCaption(C.Width);
    Caption->SetTextAlign(C.Align);
    Caption->SetText(C.Text);
    EXPECT_EQ(Caption->LayoutMode, C.Mode) << C.Name;
    EXPECT_EQ(Caption->TextX, C.TextX) << C.Name;
    EXPECT_EQ(Painted(Caption), C.Drawn) << C.Name;
    // Filled with other values first, so that the empty layouts must really write the zeros
    // expected below.
    TRect R{1, 2, 3, 4};
    Caption->GetPaintBounds(R);
    // Whole text reports just its own box, cut text the full area of the caption, and an empty
    // layout an empty rectangle.
    const TRect Want = C.Mode == 0   ? TRect{0, 0, 0, 0}
                       : C.Mode == 2 ? TRect{0, 0, C.Width, 20}
                                     : TRect{C.TextX, 2, C.TextX + 10 * int32_t(C.Text.size()), 18};
    EXPECT_EQ(R, Want) << C.Name;
    Caption->Release();
  }
}

TEST_F(CaptionTest, WideningShowsTheWholeTextAgainAndTheCutChangesOnlyWithItsCount) {
  TFrameCaption* C = MakeCaption(55);
  C->SetText(u"abcdefghij");
  ASSERT_EQ(C->LayoutMode, 2);
  TTextElement* Cut = C->TruncatedElement;
  TTextElement* Dots = C->EllipsisElement;
  // 57 - 8 = 49 pixels still hold four units, so the same element must stay; one pixel more gives
  // 50 and the fifth unit.
  C->SetSize(57, 20);  // still four characters
  EXPECT_EQ(C->TruncatedElement, Cut);
  C->SetSize(58, 20);  // five
  EXPECT_NE(C->TruncatedElement, Cut);
  EXPECT_EQ(ElementText(C->TruncatedElement), u"abcde");
  EXPECT_EQ(C->EllipsisElement, Dots) << "the ellipsis lives until the font changes";
  C->SetSize(200, 20);
  EXPECT_EQ(C->LayoutMode, 1);
  EXPECT_EQ(C->TruncatedElement, nullptr);
  EXPECT_EQ(Painted(C), (std::vector<TTextSurface::TDrawn>{{u"abcdefghij", 0}}));
  C->Release();
}

TEST_F(CaptionTest, HostileTexts) {
  TFrameCaption* C = MakeCaption(95);
  // 95 - 8 = 87 pixels leave room for eight of the 200000 units.
  const UnicodeString Huge(200000, u'x');
  C->SetText(Huge);
  EXPECT_EQ(C->LayoutMode, 2);
  EXPECT_EQ(ElementText(C->TruncatedElement), UnicodeString(8, u'x'));
  C->SetText(UnicodeString(3, char16_t(0xDC00)));  // lone low surrogates
  EXPECT_EQ(C->LayoutMode, 1);
  C->SetText(u"\xD800");
  // The lone surrogate is 10 pixels wide, so 9 is too narrow for it, and beside the ellipsis only
  // 1 pixel is left.
  C->SetSize(9, 20);
  EXPECT_EQ(C->LayoutMode, 2);
  EXPECT_EQ(C->TruncatedElement, nullptr) << "a cut before a lone high surrogate keeps nothing";
  // A negative width is stored as 0, which gives the same empty layout as a caption without width.
  C->SetSize(-5, 20);
  EXPECT_EQ(C->Width, 0);
  EXPECT_EQ(C->LayoutMode, 0);
  C->Release();
}

TEST_F(CaptionTest, EmptyCaptionMeasuresItsChildren) {
  TFrameCaption* C = MakeCaption(100);
  TRef<TImage> Image = TRef<TImage>::Adopt(kxtest::MakeSizedImage(12, 9));
  // The local reference keeps its own hold on the image, hence false here; the test that creates
  // its image within the call passes true.
  C->AddImage(Image.Get(), false);
  EXPECT_EQ(C->LayoutMode, 0);
  EXPECT_EQ(C->GetPreferredWidth(), 12);
  TRect R{1, 1, 5, 5};
  C->GetPaintBounds(R);
  EXPECT_EQ(R, (TRect{0, 0, 0, 0}));
  C->SetText(u"abc");
  // 12 for the image plus 30 for the text; no gap has been set.
  EXPECT_EQ(C->GetPreferredWidth(), 42);
  EXPECT_EQ(C->GetHeightForWidth(0), kxtest::FixedLineHeight);
  C->Release();
}

TEST_F(CaptionTest, ChildrenGoBeforeOrAfterTheTextInReadingOrder) {
  struct TCase {
    const char* Name;
    UnicodeString Text;
    TCaptionControlsAlign Align;
    // Before left-to-right text the child takes 0..12 and the text starts after the gap at 16.
    // Before right-to-left text it takes 88..100, so the text ends at 84 and starts at 54. After
    // right-to-left text, the text takes 70..100 and the child ends at 66. The edge alignments
    // ignore the reading order.
    int32_t TextX, ChildX;
  };
  // Width 100, gap 4, a 12-pixel image, text 30 pixels wide.
  const TCase Cases[] = {
      {"before, ltr", u"abc", cca_BeforeText, 16, 0},
      {"after, ltr", u"abc", cca_AfterText, 0, 34},
      {"before, rtl", u"\u05D0\u05D1\u05D2", cca_BeforeText, 54, 88},
      {"after, rtl", u"\u05D0\u05D1\u05D2", cca_AfterText, 70, 54},
      {"left edge", u"abc", cca_Left, 16, 0},
      {"right edge, ltr", u"abc", cca_Right, 0, 88},
      {"right edge, rtl", u"\u05D0\u05D1\u05D2", cca_Right, 54, 88},
  };
  for (const TCase& C : Cases) {
    TFrameCaption* Caption = MakeCaption(100);
    Caption->SetGap(4);
    TFrameImage* I = Caption->AddImage(kxtest::MakeSizedImage(12, 12), true);
    Caption->SetControlsAlign(C.Align);
    Caption->SetText(C.Text);
    EXPECT_EQ(Caption->TextX, C.TextX) << C.Name;
    EXPECT_EQ(I->GetPosition().X, C.ChildX) << C.Name;
    EXPECT_EQ(I->GetPosition().Y, 4) << C.Name << ": centred in 20";
    Caption->Release();
  }
}

// A child with a baseline sits on the caption's baseline also when the
// children and text together are lower than the caption.
TEST_F(CaptionTest, ChildBaselineMeetsTheCaptionBaseline) {
  // 16 is exactly the line height, 20 and 40 leave an even rest, and 41 leaves 25, which the
  // division rounds down to 12 above the line.
  for (int32_t H : {16, 20, 40, 41}) {
    TFrameCaption* C = MakeCaption(100, H);
    C->SetText(u"abc");
    TGroupControl* Child = New<TGroupControl>(C->CreateChildFrame());
    // Set ahead of the size, so that the layout after the resize already sees this baseline.
    Child->Baseline = 8;
    Child->SetSize(20, 10);
    EXPECT_EQ(C->Baseline, (H - kxtest::FixedLineHeight) / 2 + kxtest::FixedAscent) << H;
    EXPECT_EQ(Child->GetPosition().Y + Child->Baseline, C->Baseline) << "height " << H;
    C->Release();
  }
}

TEST_F(CaptionTest, ChangedOnlyWhenTheShownTextChanges) {
  TFrameCaption* C = MakeCaption(100);
  TRef<TCodeRecorder> R = MakeRef<TCodeRecorder>();
  C->GetEvents()->Subscribe(cnChanged, R.Get());
  C->SetText(u"File");
  C->SetText(u"File");
  EXPECT_EQ(R->CountOf(cnChanged), 1);
  // A filter that drops "&" maps "&File" to the current text: nothing.
  C->SetTextFilter([](UnicodeString& Out, const UnicodeString& In) {
    // The filter appends to Out, so it has to empty it first, or text already there would stay in
    // front.
    Out.clear();
    for (char16_t Ch : In)
      if (Ch != u'&') Out += Ch;
  });
  C->SetText(u"&File");
  EXPECT_EQ(R->CountOf(cnChanged), 1);
  EXPECT_EQ(C->Text, u"File");
  C->SetText(u"&Edit");
  EXPECT_EQ(R->CountOf(cnChanged), 2);
  EXPECT_EQ(C->Text, u"Edit");
  C->Release();
}

// Counts the font changes that reach it from its parent.
class TFontProbe : public TFrameControl {
  KX_CLASS(TFontProbe, TFrameControl)
 public:
  // Passing the call to the base class keeps normal inheritance working while it is counted.
  void ParentFontChanged(bool& Propagate) override {
    ++Calls;
    TFrameControl::ParentFontChanged(Propagate);
  }
  int32_t Calls = 0;
};

TEST_F(CaptionTest, OwnFontEndsInheritanceAndPropagation) {
  TFramePanel* Panel = CreateFramePanel(Root->CreateChildFrame(), u"p");
  TFrameCaption* C = CreateFrameCaption(Panel->CreateChildFrame(), u"c");
  TFontProbe* Probe = New<TFontProbe>(C->CreateChildFrame());
  C->SetText(u"abc");
  TFontParams Big;
  Panel->GetFont(Big);
  Big.Size = 30;
  Panel->SetFont(Big);
  EXPECT_EQ(C->Font.Size, 30.0f) << "inherited";
  EXPECT_GT(Probe->Calls, 0);

  TFontParams Own = C->Font;
  Own.Size = 11;
  C->SetFont(Own, {});
  EXPECT_TRUE(C->InheritMask.Empty());
  // Taken after SetFont, which may build new elements itself; from here on a parent change must
  // add none.
  const int32_t Made = Device->ElementsMade;
  const int32_t ProbeCalls = Probe->Calls;
  Big.Size = 40;
  Panel->SetFont(Big);
  EXPECT_EQ(C->Font.Size, 11.0f);
  EXPECT_EQ(Device->ElementsMade, Made) << "no rebuild";
  EXPECT_EQ(Probe->Calls, ProbeCalls) << "the caption stops the propagation";

  // Inheriting only the size again follows the parent's size, keeps the rest.
  Own.Colors.Color = {1, 2, 3};
  // The mask names the parts that follow the parent. The caption keeps size 11 at this call and
  // takes 50 only when the panel's font next changes, while the colour stays its own.
  C->SetFont(Own, {fp_Size});
  EXPECT_EQ(C->Font.Size, 11.0f) << "the inherited part keeps its old value until the parent changes";
  Big.Size = 50;
  Panel->SetFont(Big);
  EXPECT_EQ(C->Font.Size, 50.0f);
  EXPECT_EQ(C->Font.Colors.Color, (TFColor{1, 2, 3}));
  Panel->Release();
}

TEST_F(CaptionTest, HitsOnlyOnDrawnTextUnlessTransparent) {
  TFrameCaption* C = MakeCaption(100);
  // The offset separates the two coordinate systems: HitTest takes points within the caption,
  // DispatchMouse points in the root, so {5, 15} below is the caption's (5, 5).
  C->SetPosition(0, 10);
  C->SetText(u"abc");  // x 0..30, y 2..18
  TRef<TCodeRecorder> R = MakeRef<TCodeRecorder>();
  C->GetEvents()->Subscribe(cnClick, R.Get());
  EXPECT_FALSE(C->HitTest(5, 5));
  Device->DispatchMouse(RootFrame, {5, 15}, {}, {}, mDown, 1, true);
  Device->DispatchMouse(RootFrame, {5, 15}, {}, {}, mUp, 1, true);
  EXPECT_EQ(R->CountOf(cnClick), 0) << "transparent by default";

  C->SetMouseTransparent(false);
  struct TCase {
    int32_t X, Y;
    bool Hit;
  };
  // The right and bottom edges are outside: 29 and 17 hit, 30 and 18 miss.
  for (const TCase& P : {TCase{0, 2, true}, TCase{29, 17, true}, TCase{30, 5, false}, TCase{5, 1, false},
                         TCase{5, 18, false}, TCase{60, 10, false}})
    EXPECT_EQ(C->HitTest(P.X, P.Y), P.Hit) << P.X << "," << P.Y;
  Device->DispatchMouse(RootFrame, {5, 15}, {}, {}, mDown, 1, true);
  Device->DispatchMouse(RootFrame, {5, 15}, {}, {}, mUp, 1, true);
  EXPECT_EQ(R->CountOf(cnClick), 1);
  Device->DispatchMouse(RootFrame, {60, 15}, {}, {}, mDown, 1, true);
  Device->DispatchMouse(RootFrame, {60, 15}, {}, {}, mUp, 1, true);
  EXPECT_EQ(R->CountOf(cnClick), 1) << "beside the text";
  Device->DispatchMouse(RootFrame, {5, 15}, {}, {}, mDown, 4, true);
  Device->DispatchMouse(RootFrame, {5, 15}, {}, {}, mUp, 4, true);
  EXPECT_EQ(R->CountOf(cnClick), 1) << "right button";

  // Cut text: the truncated part and the ellipsis both count.
  C->SetText(u"abcdefghijklmnopqrstuvwxyz");  // 0..90 text, 90..98 ellipsis
  // 100 - 8 = 92 pixels hold nine letters, so the ellipsis ends at 98. x 99 misses although the
  // paint bounds of cut text reach the full width, so the hit area is not the paint bounds.
  EXPECT_TRUE(C->HitTest(95, 5));
  EXPECT_FALSE(C->HitTest(99, 5));
  C->Release();
}

TEST_F(CaptionTest, CaptionTextXAssertsOnAnUnknownAlignment) {
  kxtest::ExpectAssertions Guard;
  // An unknown alignment raises one assertion and then falls back to the given x of 7. The guard
  // collects the assertion so that it can be counted.
  EXPECT_EQ(CaptionTextX(TCaptionTextAlign(9), false, 7, 100, 10), 7);
  EXPECT_EQ(Guard.Count(), 1);
  // The text is 5 wider than the room, and -5 / 2 is -2 in C++; a shift to the right would give
  // -3.
  EXPECT_EQ(CaptionTextX(cta_Center, false, 0, 10, 15), -2) << "div 2 truncates toward zero";
}

}  // namespace
