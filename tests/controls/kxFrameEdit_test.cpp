// The edit box: its layout, the fades, the part images, the mouse and the
// repeat helper.

#include "Src/Composite/Controls/kxFrameEdit.h"

#include <gtest/gtest.h>

#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "tests/controls/EditTestKit.h"

using namespace kxtest;

// ---- fades ----

TEST(AniStateTest, FadesInOverTheDurationAndStops) {
  TEditClockGuard Clock;
  TAniState S;
  EXPECT_TRUE(AniStart(S, true, 50));
  EXPECT_TRUE(S.Active);
  EXPECT_FLOAT_EQ(AniValue(S), 0.0f);
  Clock.Pass(25);
  EXPECT_FLOAT_EQ(AniValue(S), 0.5f);
  Clock.Pass(25);
  EXPECT_FLOAT_EQ(AniValue(S), 1.0f);
  EXPECT_FALSE(S.Active);
  // The same direction again changes nothing.
  EXPECT_FALSE(AniStart(S, true, 50));
  EXPECT_FALSE(S.Active);
}

TEST(AniStateTest, AReversalContinuesFromTheCurrentValue) {
  TEditClockGuard Clock;
  TAniState S;
  AniStart(S, true, 50);
  Clock.Pass(40);  // 0.8 of the way in
  EXPECT_TRUE(AniStart(S, false, 30));
  EXPECT_NEAR(AniValue(S), 0.8f, 1e-6);
  // Out from 0.8 takes the remaining 0.8 x 30 = 24 ms.
  Clock.Pass(12);
  EXPECT_NEAR(AniValue(S), 0.4f, 1e-6);
  Clock.Pass(12);
  EXPECT_FLOAT_EQ(AniValue(S), 0.0f);
  EXPECT_FALSE(S.Active);
}

TEST(AniStateTest, ZeroDurationOrNothingLeftStopsAtOnce) {
  TEditClockGuard Clock;
  TAniState S;
  EXPECT_TRUE(AniStart(S, true, 0));
  EXPECT_FALSE(S.Active);
  EXPECT_FLOAT_EQ(AniValue(S), 1.0f);
  // Turning back with 0.4 ms left of a 1 ms fade: under one ms, stopped.
  TAniState T;
  AniStart(T, true, 100);
  Clock.Pass(1);
  EXPECT_TRUE(AniStart(T, false, 30));  // 0.01 x 30 = 0.3 ms remain
  EXPECT_FALSE(T.Active);
  EXPECT_FLOAT_EQ(AniValue(T), 0.0f);
}

// After days of uptime the milliseconds since boot no longer fit a float's
// mantissa, and across the wrap of the 32-bit tick a start taken as a float
// lay far from now: the fades jumped or never ended.
TEST(AniStateTest, FadesEndNormallyAcrossTheTickWrap) {
  for (uint64_t StartMs : {uint64_t(0xFFFFFFFFu) - 20, uint64_t(0x1FFFFFFF0u), uint64_t(86400000) * 40 + 7}) {
    SCOPED_TRACE(StartMs);
    TEditClockGuard Clock(StartMs);
    TAniState S;
    AniStart(S, true, 50);
    Clock.Pass(10);
    EXPECT_NEAR(AniValue(S), 0.2f, 1e-6);
    Clock.Pass(30);
    EXPECT_NEAR(AniValue(S), 0.8f, 1e-6);
    EXPECT_TRUE(S.Active);
    Clock.Pass(10);
    EXPECT_FLOAT_EQ(AniValue(S), 1.0f);
    EXPECT_FALSE(S.Active);
    AniStart(S, false, 30);
    Clock.Pass(15);
    EXPECT_NEAR(AniValue(S), 0.5f, 1e-6);
    Clock.Pass(15);
    EXPECT_FLOAT_EQ(AniValue(S), 0.0f);
    EXPECT_FALSE(S.Active);
  }
}

// ---- the edit box ----

namespace {

class FrameEditTest : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    Box = CreateFrameEdit(Root->CreateChildFrame());
    Box->SetBounds(MakeRect(0, 100, 100, 124));
  }
  TRef<TMouseData> At(TMouseAction Action, TPoint P, int32_t Button = 0, TShiftState Shift = {}) {
    return Mouse(Action, P, Button, false, Shift);
  }
  void MouseTo(TPoint P, TShiftState Shift = {}) { Box->MouseEvent(At(mMove, P, 0, Shift).Get()); }
  // A pixel of the given piece's image (0 the box, 1 and 2 its buttons).
  TFColorA Pixel(int32_t Part, int32_t X, int32_t Y) {
    TDirectBitmap* B = GetImageDirectBitmap(Box->GetPartImage(Part));
    return B ? B->Pixels32[size_t(Y)][size_t(X)] : TFColorA{};
  }
  // The widths of the runs of Colour in each row of the given piece's image.
  std::vector<int32_t> RowRuns(int32_t Part, TColor Colour) {
    std::vector<int32_t> Runs;
    TDirectBitmap* B = GetImageDirectBitmap(Box->GetPartImage(Part));
    if (!B) return Runs;
    for (const TFColorALine& Row : B->Pixels32) {
      int32_t N = 0;
      for (const TFColorA& P : Row) N += P == ColorAOf(Colour);
      if (N > 0) Runs.push_back(N);
    }
    return Runs;
  }

  TFrameEdit* Box = nullptr;
};

}  // namespace

TEST_F(FrameEditTest, LayoutOfA100By24Box) {
  struct {
    int32_t Buttons, Parts;
    TRect Text, Inner, Part1, Part2;
  } Cases[] = {
      {0, 1, MakeRect(5, 4, 95, 20), MakeRect(2, 2, 98, 22), {}, {}},
      {1, 2, MakeRect(5, 4, 77, 20), MakeRect(2, 2, 80, 22), MakeRect(80, 2, 98, 22), {}},
      {2, 3, MakeRect(5, 4, 77, 20), MakeRect(2, 2, 80, 22), MakeRect(80, 12, 98, 22), MakeRect(80, 2, 98, 12)},
      {3, 1, MakeRect(5, 4, 95, 20), MakeRect(2, 2, 98, 22), {}, {}},
      {-1, 1, MakeRect(5, 4, 95, 20), MakeRect(2, 2, 98, 22), {}, {}},
  };
  ASSERT_EQ(Box->Height, 24);  // automatic: the 16-pixel text plus 8
  for (auto C : Cases) {
    SCOPED_TRACE(C.Buttons);
    Box->SetButtonCount(C.Buttons);
    const TEditLayout& L = Box->GetLayout();
    EXPECT_EQ(L.PartCount, C.Parts);
    EXPECT_EQ(L.Parts[0].Rect, MakeRect(0, 0, 100, 24));
    EXPECT_EQ(L.TextRect, C.Text);
    EXPECT_EQ(L.InnerRect, C.Inner);
    if (C.Parts > 1) {
      EXPECT_EQ(L.Parts[1].Rect, C.Part1);
    }
    if (C.Parts > 2) {
      EXPECT_EQ(L.Parts[2].Rect, C.Part2);
    }
    for (const TEditPartLayout& P : L.Parts) {
      EXPECT_EQ(P.FadeIn, 50u);
      EXPECT_EQ(P.FadeOut, 30u);
    }
    EXPECT_EQ(Box->GetTextPart()->GetBounds(), C.Text);
    EXPECT_EQ(Box->GetButtonCount(), C.Parts - 1);
  }
}

TEST_F(FrameEditTest, SizeForContentGivesThatTextRectangle) {
  TEditStyle* S = Box->GetStyle();
  for (int32_t B = 0; B <= 2; ++B)
    for (int32_t Cw : {1, 40, 133})
      for (int32_t Ch : {10, 16, 31}) {
        const TPoint Size = S->SizeForContent(Cw, Ch, B);
        TEditLayout L;
        S->Layout(L, Size.X, Size.Y, B);
        EXPECT_EQ(L.TextRect.Right - L.TextRect.Left, Cw) << B << " " << Cw << " " << Ch;
        EXPECT_EQ(L.TextRect.Bottom - L.TextRect.Top, Ch) << B << " " << Cw << " " << Ch;
      }
  Box->SetText(u"abcdef");  // 60 pixels
  EXPECT_EQ(Box->GetPreferredWidth(), 70);
  Box->SetButtonCount(1);
  EXPECT_EQ(Box->GetPreferredWidth(), 88);
}

TEST_F(FrameEditTest, ButtonsFadeInAndOutReversingFromTheCurrentValue) {
  Box->SetButtonCount(1);
  MouseTo({90, 10});  // on the button
  EXPECT_EQ(Box->GetHotPart(), 1);
  EXPECT_FLOAT_EQ(Box->GetPartFade(1), 0.0f);
  Clock.Pass(25);
  EXPECT_FLOAT_EQ(Box->GetPartFade(1), 0.5f);
  EXPECT_FLOAT_EQ(Box->GetPartFade(0), 0.5f);  // the box is hot too
  Clock.Pass(25);
  EXPECT_FLOAT_EQ(Box->GetPartFade(1), 1.0f);
  MouseTo({50, 10});  // off the button, still on the box
  EXPECT_EQ(Box->GetHotPart(), 0);
  Clock.Pass(15);
  EXPECT_FLOAT_EQ(Box->GetPartFade(1), 0.5f);
  MouseTo({90, 10});  // back mid-fade: in from 0.5 over the remaining 25 ms
  Clock.Pass(10);
  EXPECT_NEAR(Box->GetPartFade(1), 0.7f, 1e-6);
  Clock.Pass(15);
  EXPECT_FLOAT_EQ(Box->GetPartFade(1), 1.0f);
  // Leaving the box: everything fades out; no notification 12.
  Listen(Box, cnMouseLeave);
  Box->MouseLeave();
  EXPECT_EQ(Box->GetHotPart(), -1);
  EXPECT_EQ(Log->Count(Box, cnMouseLeave), 0);
  Clock.Pass(30);
  EXPECT_FLOAT_EQ(Box->GetPartFade(0), 0.0f);
  EXPECT_FLOAT_EQ(Box->GetPartFade(1), 0.0f);
}

TEST_F(FrameEditTest, PartImagesAreNamedAndNotDrawnAgain) {
  Box->SetButtonCount(2);
  EXPECT_EQ(Box->GetPartImage(0)->Params.Name, u"DefEditTh:100,24,0,FT");
  EXPECT_EQ(Box->GetPartImage(1)->Params.Name, u"DefEditTh:18,10,0,FT");
  TImage* Before = Box->GetPartImage(0);
  EXPECT_FALSE(Box->RenderParts(true));
  EXPECT_EQ(Box->GetPartImage(0), Before);
  TImage* Image = nullptr;
  TEditStyle* S = Box->GetStyle();
  EXPECT_TRUE(S->RenderPart(Image, 0, 30, 20, 0, 0.5f, true, false));
  EXPECT_EQ(Image->Params.Name, u"DefEditTh:30,20,128,TF");
  EXPECT_FALSE(S->RenderPart(Image, 0, 30, 20, 0, 0.5f, true, false));
  EXPECT_TRUE(S->RenderPart(Image, 0, 30, 20, 0, 2.0f, true, false));
  EXPECT_EQ(Image->Params.Name, u"DefEditTh:30,20,256,TF");
  EXPECT_TRUE(S->RenderPart(Image, 0, 0, 20, 0, 2.0f, true, false));  // released
  EXPECT_EQ(Image, nullptr);
  EXPECT_FALSE(S->RenderPart(Image, 0, 0, 20, 0, 2.0f, true, false));
  // Fewer buttons release the images beyond the count.
  Box->SetButtonCount(0);
  EXPECT_EQ(Box->GetPartImage(1), nullptr);
  EXPECT_EQ(Box->GetPartImage(2), nullptr);
}

// The style is cached in the store's item and outlives the styles object it
// was made for: a lookup through other styles of the same store and scale
// finds it and draws with those, never with freed ones.
TEST_F(FrameEditTest, CachedStyleFollowsTheLiveStyles) {
  TControlStyles* Other = New<TControlStyles>(Store.Get(), Device);
  TEditStyle* S = GetEditStyle(Other);
  EXPECT_EQ(S, Box->GetStyle());
  EXPECT_EQ(S->Styles, Other);
  Free(Other);
  EXPECT_EQ(GetEditStyle(Styles), S);
  EXPECT_EQ(S->Styles, Styles);
  Box->SetButtonCount(1);  // draws every part again with the live styles
  EXPECT_NE(Box->GetPartImage(1), nullptr);
}

TEST_F(FrameEditTest, ArrowsPointDownAndUp) {
  const TColor Arrow = SetColorAlpha(Styles->TextFont.Colors.Color, 255);
  Box->SetButtonCount(1);  // 18 x 20: inside 14 x 16, n = 4
  EXPECT_EQ(RowRuns(1, Arrow), (std::vector<int32_t>{9, 7, 5, 3, 1}));
  Box->SetButtonCount(2);  // 18 x 10: inside 14 x 6, n = 2
  EXPECT_EQ(RowRuns(1, Arrow), (std::vector<int32_t>{5, 3, 1}));
  EXPECT_EQ(RowRuns(2, Arrow), (std::vector<int32_t>{1, 3, 5}));
  // A pressed button shows its arrow one pixel right and down.
  TImage* Image = nullptr;
  Box->GetStyle()->RenderPart(Image, 1, 18, 20, 1, 0, false, true);
  TImage* Pressed = nullptr;
  Box->GetStyle()->RenderPart(Pressed, 1, 18, 20, 1, 0, true, true);
  TDirectBitmap* A = GetImageDirectBitmap(Image);
  TDirectBitmap* B = GetImageDirectBitmap(Pressed);
  EXPECT_EQ(A->Pixels32[8][5], ColorAOf(Arrow));
  EXPECT_EQ(B->Pixels32[9][6], ColorAOf(Arrow));
  ReleaseImage(Image);
  ReleaseImage(Pressed);
}

TEST_F(FrameEditTest, DisabledBoxIsGreyFlatAndReadOnly) {
  Box->SetButtonCount(1);
  Box->SetText(u"abc");
  EXPECT_EQ(Pixel(0, 0, 0), ColorAOf(Styles->TextFrameColor));
  Box->SetEnabled(false);
  EXPECT_TRUE(Box->GetTextPart()->GetReadOnly());
  EXPECT_EQ(Pixel(0, 0, 0), ColorAOf(Styles->Shadow3D));
  EXPECT_EQ(Pixel(0, 99, 23), ColorAOf(Styles->Shadow3D));
  for (TPoint P : {TPoint{0, 0}, TPoint{17, 0}, TPoint{0, 19}, TPoint{17, 19}})
    EXPECT_EQ(Pixel(1, P.X, P.Y), ColorAOf(Styles->Light3D)) << P;
  EXPECT_EQ(Box->GetPartImage(1)->Params.Name, u"DefEditTh:18,20,0,FF");
  TFontParams F;
  Box->GetTextPart()->GetFont(F);
  EXPECT_EQ(F.Colors.Color, ExtractRGB(Styles->Shadow3D));
  // Keys cannot edit it.
  Box->GetTextPart()->SetFocus();
  TRef<TKeyboardData> D = Key(u'x', kPress);
  Box->GetTextPart()->KeyEvent(D.Get());
  EXPECT_EQ(Box->GetText(), u"abc");
  Box->SetEnabled(true);
  EXPECT_FALSE(Box->GetTextPart()->GetReadOnly());
}

TEST_F(FrameEditTest, EnabledButtonsAreRaisedAndSunkenWhenPressed) {
  Box->SetButtonCount(1);
  EXPECT_EQ(Pixel(1, 0, 0), ColorAOf(Styles->Light3D));
  EXPECT_EQ(Pixel(1, 17, 19), ColorAOf(Styles->Shadow3D));
  Box->MouseEvent(At(mDown, {90, 10}, 1, {ssLeft}).Get());
  EXPECT_EQ(Box->GetPressedPart(), 1);
  Clock.Pass(100);  // the fade done, the pressed image shows
  Box->RenderParts(true);
  EXPECT_EQ(Pixel(1, 0, 0), ColorAOf(Styles->Shadow3D));
  EXPECT_EQ(Pixel(1, 17, 19), ColorAOf(Styles->Light3D));
  Box->MouseEvent(At(mUp, {90, 10}, 1).Get());
  EXPECT_EQ(Box->GetPressedPart(), -1);
}

TEST_F(FrameEditTest, RepeatHelperClicksAtOnceAfter500ThenEvery100) {
  Box->SetButtonCount(2);
  TRepeatHelper* H = AttachRepeatHelper(Box, 0, 0);
  EXPECT_EQ(AttachRepeatHelper(Box, 0, 0), H);
  EXPECT_EQ(H->Delay, 500u);
  EXPECT_EQ(H->Interval, 100u);
  Listen(Box, cnClick);
  Clock.Set(uint64_t(0xFFFFFFFFu) - 250);  // the repeats run across the tick wrap
  const uint64_t T0 = EditClockMs;
  Box->MouseEvent(At(mDown, {90, 5}, 1, {ssLeft}).Get());  // the upper button
  EXPECT_EQ(Box->GetPressedPart(), 2);
  auto ClicksAt = [&](uint64_t Ms) {
    Clock.Set(T0 + Ms);
    Box->Tick();
    return Log->Count(Box, cnClick);
  };
  EXPECT_EQ(ClicksAt(0), 1);
  EXPECT_EQ(ClicksAt(499), 1);
  EXPECT_EQ(ClicksAt(500), 2);
  EXPECT_EQ(ClicksAt(599), 2);
  EXPECT_EQ(ClicksAt(600), 3);
  EXPECT_EQ(ClicksAt(700), 4);
  // Off the button (still held): paused; back on it: resumed.
  MouseTo({50, 5}, {ssLeft});
  EXPECT_EQ(ClicksAt(900), 4);
  MouseTo({90, 5}, {ssLeft});
  EXPECT_EQ(ClicksAt(950), 5);
  EXPECT_EQ(ClicksAt(1000), 5);
  EXPECT_EQ(ClicksAt(1050), 6);
  // Released: the helper stops.
  Box->MouseEvent(At(mUp, {90, 5}, 1).Get());
  EXPECT_EQ(ClicksAt(2000), 6);
  EXPECT_FALSE(H->Running);
}

TEST_F(FrameEditTest, TextPartChangesAndPointerReachTheBox) {
  Listen(Box, cnChanged);
  Box->SetText(u"abc");
  EXPECT_GE(Log->Count(Box, cnChanged), 1);
  TFrameEdit* Found = nullptr;
  EXPECT_TRUE(GetEditOfText(Box->GetTextPart(), Found));
  EXPECT_EQ(Found, Box);
  EXPECT_FALSE(GetEditOfText(Box, Found));
  EXPECT_EQ(Found, nullptr);
  EXPECT_TRUE(GetEditOfText(E, Found));
  EXPECT_EQ(Found, nullptr);
  // The pointer over the text part lights the box.
  Box->GetTextPart()->MouseEvent(At(mMove, {3, 3}).Get());
  EXPECT_EQ(Box->GetHotPart(), 0);
  Clock.Pass(50);
  EXPECT_FLOAT_EQ(Box->GetPartFade(0), 1.0f);
  // A wheel misses an unfocused box.
  TRef<TMouseData> W = At(mWheel, {3, 3});
  EXPECT_EQ(Box->MouseHitTest(W.Get()), 0);
}
