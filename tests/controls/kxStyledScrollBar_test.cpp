#include "Src/Composite/Controls/kxStyledScrollBar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "platform/Clock.h"
#include "tests/controls/StyledTestKit.h"

namespace {

using kxtest::StyledControlTest;

// The injected clock, in milliseconds.
uint64_t ClockMs = 1000;
uint64_t TestClockNow() { return ClockMs * 1000; }

// Lists the images drawn, where and with which clip.
class TGlyphSurface : public kxtest::TRecordingSurface {
  KX_CLASS(TGlyphSurface, kxtest::TRecordingSurface)
 public:
  void DrawImage(TImage* Image, const TRect& Clip, int32_t X, int32_t Y) override {
    kxtest::TRecordingSurface::DrawImage(Image, Clip, X, Y);
    Images.push_back(Image);
  }
  std::vector<TImage*> Images;
};

// Keeps the clock reading at every position change of one bar.
class TStepLog : public TEventHandler {
  KX_CLASS(TStepLog, TEventHandler)
 public:
  void HandleEvent(TObject*, int32_t Code, TObject*) override {
    if (Code == cnChanged) Times.push_back(ClockMs);
  }
  std::vector<uint64_t> Times;
};

class StyledScrollBarTest : public StyledControlTest {
 protected:
  void TearDown() override {
    Free(Steps);
    StyledControlTest::TearDown();
  }
  TStyledScrollBar* AddBar(TSide Side, int32_t Length, float Page = 0.5f, float Pos = 0) {
    TFrameScrollBar* B = ScrollBarCreator(Root->CreateChildFrame(), Side, u"bar");
    EXPECT_TRUE(B->InheritsFrom(TStyledScrollBar::ClassInfo()));
    if (B->IsVertical())
      B->SetSize(0, Length);
    else
      B->SetSize(Length, 0);
    B->SetParams(false, Pos, Page);
    return static_cast<TStyledScrollBar*>(B);
  }
  // Sends a mouse record with the hit code the frame layer would give it.
  void Send(TStyledScrollBar* B, TMouseAction Action, TPoint Pos, int32_t Button = 0, bool Captured = false,
            int32_t CapturedHit = 0) {
    TRef<TMouseData> M = Mouse(Action, Pos, Button, Captured);
    M->Hit = B->HitCode(Pos.X, Pos.Y);
    M->CapturedButton = Captured ? 1 : 0;
    M->CapturedHit = CapturedHit;
    B->MouseEvent(M.Get());
  }
  // Records the clock at each step of B.
  void LogSteps(TStyledScrollBar* B) {
    Steps = New<TStepLog>();
    B->GetEvents()->Subscribe(cnChanged, Steps);
  }
  // Device ticks at 60 Hz from Start until Until milliseconds after it.
  void TickUntil(uint64_t Start, uint64_t Frame0, uint64_t Frame1) {
    for (uint64_t K = Frame0; K <= Frame1; ++K) {
      ClockMs = Start + (K * 1000 + 30) / 60;
      Device->DeliverTicks();
    }
  }

  kxtest::HookGuard<platform::TTestClock> Clock{platform::TestClock, TestClockNow};
  TStepLog* Steps = nullptr;
};

// ---- geometry ----

TEST_F(StyledScrollBarTest, ThicknessAndGlyphFollowTheScale) {
  struct TCase {
    double Scale;
    int32_t T, Glyph;
  };
  for (const TCase& C : {TCase{1, 16, 8}, TCase{1.25, 20, 10}, TCase{1.5, 24, 12}}) {
    MakeRoot(C.Scale, 0, DefaultStylesText);
    TStyledScrollBar* V = AddBar(sRight, 200);
    EXPECT_EQ(V->Width, C.T) << C.Scale;
    EXPECT_EQ(V->Height, 200);
    TStyledScrollBar* H = AddBar(sBottom, 200);
    EXPECT_EQ(H->Height, C.T) << C.Scale;
    EXPECT_EQ(H->Width, 200);
    EXPECT_EQ(V->GetScrollZoneRect(1), (TRect{0, 0, C.T, C.T}));
    EXPECT_EQ(V->GetScrollZoneRect(2), (TRect{0, 200 - C.T, C.T, 200}));
    EXPECT_EQ(H->GetScrollZoneRect(2), (TRect{200 - C.T, 0, 200, C.T}));
    TImage* G = GetScrollArrowImage(V->Style, sTop, is_Normal);
    ASSERT_NE(G, nullptr);
    // The icon keeps its proportions inside the D x D box: D along its base.
    EXPECT_EQ(G->Params.Size.CX, C.Glyph) << C.Scale;
    EXPECT_LT(G->Params.Size.CY, C.Glyph) << C.Scale;
  }
  // The glyph keeps the thickness' parity so that it centres exactly.
  struct TParity {
    int32_t T, Glyph;
  };
  for (const TParity& P : {TParity{16, 8}, TParity{17, 9}, TParity{15, 9}, TParity{18, 10}, TParity{19, 11}})
    EXPECT_EQ(ScrollGlyphSize(P.T), P.Glyph) << P.T;
}

TEST_F(StyledScrollBarTest, TheThumbShowsPageAndPosition) {
  TStyledScrollBar* V = AddBar(sRight, 116, 0.5f, 1.0f);
  EXPECT_EQ(V->Thumb->GetBounds(), (TRect{0, 58, 16, 100}));  // 42 long
  V->SetParams(false, 0, 0.5f);
  EXPECT_EQ(V->Thumb->GetBounds(), (TRect{0, 16, 16, 58}));
  // A tiny page on a short bar still gives a thumb as long as the bar is thick.
  TStyledScrollBar* Short = AddBar(sLeft, 60, 0.05f, 1.0f);
  EXPECT_EQ(Short->Thumb->GetBounds(), (TRect{0, 28, 16, 44}));
  // A horizontal bar lays out along X.
  TStyledScrollBar* H = AddBar(sBottom, 116, 0.5f, 1.0f);
  EXPECT_EQ(H->Thumb->GetBounds(), (TRect{58, 0, 100, 16}));
  // A resize lays the thumb out again.
  V->SetSize(0, 216);
  EXPECT_EQ(V->Thumb->GetBounds(), (TRect{0, 16, 16, 108}));  // round(184 x 0.5) = 92
}

TEST_F(StyledScrollBarTest, DraggingTheThumbClampsItToTheTrack) {
  TStyledScrollBar* V = AddBar(sRight, 116, 0.5f, 0);
  Listen(V, cnChanged);
  struct TCase {
    int32_t X, Y, WantY;
    float Pos;
  };
  // Track 16 .. 58 for the thumb's top (R = 42).
  const TCase Cases[] = {{5, -30, 16, 0}, {5, 16, 16, 0}, {-9, 37, 37, 0.5f}, {3, 58, 58, 1}, {0, 90, 58, 1}};
  for (const TCase& C : Cases) {
    int32_t X = C.X, Y = C.Y;
    V->ScrollThumbDrag(X, Y);
    EXPECT_EQ(X, 0) << C.Y;
    EXPECT_EQ(Y, C.WantY) << C.Y;
    EXPECT_FLOAT_EQ(V->Position, C.Pos) << C.Y;
  }
  EXPECT_EQ(Log->Count(V, cnChanged), 2) << "0.5, then 1; the unchanged ones do not notify";
  // A horizontal bar clamps X the same way and zeroes Y.
  TStyledScrollBar* H = AddBar(sBottom, 116, 0.5f, 0);
  int32_t X = 47, Y = 7;
  H->ScrollThumbDrag(X, Y);
  EXPECT_EQ(X, 47);
  EXPECT_EQ(Y, 0);
  EXPECT_FLOAT_EQ(H->Position, 31.0f / 42.0f);
  // No free track: the position is 0 whatever the drag.
  TStyledScrollBar* Full = AddBar(sRight, 48, 1.0f, 0.5f);
  X = 0, Y = 30;
  Full->ScrollThumbDrag(X, Y);
  EXPECT_EQ(Full->Position, 0.0f);
}

TEST_F(StyledScrollBarTest, ADragThroughTheThumbMovesItAndThePosition) {
  TStyledScrollBar* V = AddBar(sRight, 116, 0.5f, 0);
  TStyledThumb* Th = V->Thumb;
  // The thumb's records are in its own coordinates; the screen is offset.
  TRef<TMouseData> M = Mouse(mMove, {8, 10});
  Th->MouseEvent(M.Get());
  M = Mouse(mDown, {8, 10}, 1);
  Th->MouseEvent(M.Get());
  M = Mouse(mMove, {8, 31}, 0, true, TShiftState{ssLeft});  // 21 pixels down
  Th->MouseEvent(M.Get());
  EXPECT_EQ(Th->GetPosition(), (TPoint{0, 37}));
  EXPECT_FLOAT_EQ(V->Position, 0.5f);
  M = Mouse(mMove, {8, 500}, 0, true, TShiftState{ssLeft});
  Th->MouseEvent(M.Get());
  EXPECT_EQ(Th->GetPosition(), (TPoint{0, 58}));
  EXPECT_FLOAT_EQ(V->Position, 1.0f);
}

TEST_F(StyledScrollBarTest, HitCodesTryTheZonesInOrderAndLeaveTheThumbToItself) {
  // Thumb at 37 .. 79; zone 3 reaches 8 .. 45, zone 4 71 .. 108.
  TStyledScrollBar* V = AddBar(sRight, 116, 0.5f, 0.5f);
  ASSERT_EQ(V->Thumb->GetBounds(), (TRect{0, 37, 16, 79}));
  struct TCase {
    int32_t X, Y, Hit;
  };
  const TCase Cases[] = {
      {8, 0, 1},    {8, 15, 1},   // the first arrow wins over zone 3's top
      {8, 16, 3},   {8, 36, 3},   // the track before the thumb
      {8, 50, 0},   {8, 75, 0},   // on the thumb
      {8, 80, 4},   {8, 99, 4},   // the track after it
      {8, 100, 2},  {8, 115, 2},  // the second arrow wins over zone 4's end
      {8, 116, 0},  {16, 50, 0},  {-1, 5, 0},  // outside the control
  };
  for (const TCase& C : Cases) EXPECT_EQ(V->HitCode(C.X, C.Y), C.Hit) << C.X << "," << C.Y;
  EXPECT_TRUE(V->HitTest(8, 20));
  EXPECT_FALSE(V->HitTest(8, 50));
  // The same along X for a horizontal bar.
  TStyledScrollBar* H = AddBar(sBottom, 116, 0.5f, 0.5f);
  for (const TCase& C : Cases) EXPECT_EQ(H->HitCode(C.Y, C.X), C.Hit) << C.Y << "," << C.X;
  // The tracking area surrounds the bar.
  EXPECT_EQ(V->GetScrollZoneRect(6), (TRect{-32, -128, 48, 244}));
  EXPECT_EQ(H->GetScrollZoneRect(6), (TRect{-128, -32, 244, 48}));
  EXPECT_EQ(V->GetScrollZoneRect(5), V->Thumb->GetBounds());
  EXPECT_EQ(V->GetScrollZoneRect(7), (TRect{}));
}

TEST_F(StyledScrollBarTest, ArrowGlyphsPointTowardTheirSide) {
  TStyledScrollBar* V = AddBar(sRight, 116);
  // The arrow is a filled triangle: its weight lies toward its base, away
  // from the side it points to.
  struct TCase {
    TSide Side;
    int32_t DX, DY;  // the direction it points
  };
  for (const TCase& C : {TCase{sLeft, -1, 0}, TCase{sTop, 0, -1}, TCase{sRight, 1, 0}, TCase{sBottom, 0, 1}}) {
    TImage* G = GetScrollArrowImage(V->Style, C.Side, is_Normal);
    ASSERT_NE(G, nullptr);
    TBitmap* B = G->GetBitmap();
    const int32_t W = B->GetWidth(), H = B->GetHeight();
    std::vector<TFColorA> Row(static_cast<size_t>(W));
    double Sum = 0, SX = 0, SY = 0;
    for (int32_t Y = 0; Y < H; ++Y) {
      B->GetPixels32(Row, 0, 0, Y, W);
      for (int32_t X = 0; X < W; ++X) {
        const double A = Row[size_t(X)].A;
        Sum += A;
        SX += A * (X + 0.5 - W / 2.0);
        SY += A * (Y + 0.5 - H / 2.0);
      }
    }
    ASSERT_GT(Sum, 0);
    const double CX = SX / Sum, CY = SY / Sum;
    if (C.DX != 0) {
      EXPECT_LT(CX * C.DX, -0.5) << int(C.Side);
      EXPECT_NEAR(CY, 0, 0.25) << int(C.Side);
    } else {
      EXPECT_LT(CY * C.DY, -0.5) << int(C.Side);
      EXPECT_NEAR(CX, 0, 0.25) << int(C.Side);
    }
  }
  // Each glyph is made once and kept.
  EXPECT_EQ(GetScrollArrowImage(V->Style, sLeft, is_Normal), V->Style->Images[sLeft][is_Normal]);
  EXPECT_NE(GetScrollArrowImage(V->Style, sLeft, is_Disabled), V->Style->Images[sLeft][is_Normal]);
}

// ---- auto-repeat ----

TEST_F(StyledScrollBarTest, AHeldArrowStepsAtThePressThenAfter450AndEvery50Ms) {
  // Start times: an ordinary one and one just before the 32-bit tick counter
  // wraps, where the press's deadline lies after the wrap.
  for (const uint64_t Start : {uint64_t(1000), (uint64_t(1) << 32) - 200}) {
    MakeRoot(1, 0, DefaultStylesText);
    Free(std::exchange(Steps, nullptr));
    ClockMs = Start;
    TStyledScrollBar* V = AddBar(sRight, 116, 0.1f, 0);
    LogSteps(V);
    Send(V, mMove, {8, 110});
    Send(V, mDown, {8, 110}, 1);
    EXPECT_EQ(V->ActiveZone, 2);
    TickUntil(Start, 1, 60);  // one second at 60 frames per second
    // Frames fall at 16.7 ms: exactly 50 ms after the last step is not enough.
    const std::vector<uint64_t> Want = {0, 467, 533, 600, 667, 733, 800, 867, 933, 1000};
    std::vector<uint64_t> Got;
    for (uint64_t T : Steps->Times) Got.push_back(T - Start);
    EXPECT_EQ(Got, Want) << Start;
    EXPECT_FLOAT_EQ(V->Position, 0.1f) << "ten small changes";
    Send(V, mUp, {8, 110}, 1);
    EXPECT_EQ(V->ActiveZone, 0);
    EXPECT_EQ(V->TickRequests, 0);
    TickUntil(Start, 61, 120);
    EXPECT_EQ(Steps->Times.size(), Want.size()) << "released: no more steps";
  }
}

TEST_F(StyledScrollBarTest, LeavingTheZonePausesAndComingBackResumes) {
  const uint64_t Start = 5000;
  ClockMs = Start;
  TStyledScrollBar* V = AddBar(sRight, 116, 0.1f, 0);
  LogSteps(V);
  Send(V, mDown, {8, 5}, 1);  // the first arrow: position 0 stays 0, no notice
  Send(V, mUp, {8, 5}, 1);
  V->SetParams(false, 0.5f, 0.1f);
  Send(V, mDown, {8, 110}, 1);
  ASSERT_EQ(Steps->Times.size(), 1u);
  TickUntil(Start, 1, 30);  // 500 ms: one more step at 467
  ASSERT_EQ(Steps->Times.size(), 2u);
  // Off the pressed zone (onto the track) while captured: paused.
  Send(V, mMove, {8, 90}, 0, true, 2);
  EXPECT_EQ(V->ActiveZone, 0);
  TickUntil(Start, 31, 60);
  EXPECT_EQ(Steps->Times.size(), 2u);
  // Back over it: a step at once, then the repeat goes on, timed from the
  // last timed step (467).
  Send(V, mMove, {8, 112}, 0, true, 2);
  EXPECT_EQ(V->ActiveZone, 2);
  EXPECT_EQ(Steps->Times.size(), 3u);
  EXPECT_EQ(Steps->Times.back(), Start + 1000);
  TickUntil(Start, 61, 65);  // 1017 .. 1083
  ASSERT_EQ(Steps->Times.size(), 5u);
  EXPECT_EQ(Steps->Times[3], Start + 1017);
  EXPECT_EQ(Steps->Times[4], Start + 1083);
}

TEST_F(StyledScrollBarTest, PagingStopsOnceTheThumbCoversThePointer) {
  const uint64_t Start = 1000;
  ClockMs = Start;
  TStyledScrollBar* V = AddBar(sRight, 116, 0.1f, 0);
  ASSERT_EQ(V->Thumb->GetBounds(), (TRect{0, 16, 16, 32}));
  Send(V, mDown, {8, 60}, 1);
  EXPECT_EQ(V->ActiveZone, 4);
  TickUntil(Start, 1, 180);
  // Steps of 0.1 until the thumb (16 + round(68 p): 50 .. 66 at 0.5) lies
  // under y = 60.
  EXPECT_NEAR(V->Position, 0.5f, 1e-5f);
  EXPECT_EQ(V->Thumb->GetBounds(), (TRect{0, 50, 16, 66}));
  EXPECT_EQ(V->ActiveZone, 0);
  EXPECT_EQ(V->TickRequests, 0);
  EXPECT_EQ(V->HitCode(8, 60), 0);
  // Paging up from under the thumb's start goes the other way.
  Send(V, mUp, {8, 60}, 1);
  Send(V, mDown, {8, 40}, 1);
  EXPECT_EQ(V->ActiveZone, 3);
  TickUntil(Start, 181, 400);
  EXPECT_EQ(V->ActiveZone, 0);
  EXPECT_NEAR(V->Position, 0.3f, 1e-5f);
  EXPECT_LE(V->Thumb->GetBounds().Top, 40);
  EXPECT_GT(V->Thumb->GetBounds().Bottom, 40);
}

TEST_F(StyledScrollBarTest, ADisabledBarIgnoresPressesAndDrawsDimArrows) {
  TStyledScrollBar* V = AddBar(sRight, 116, 0.1f, 0.5f);
  Listen(V, cnChanged);
  V->SetEnabled(false);
  Send(V, mMove, {8, 110});
  Send(V, mDown, {8, 110}, 1);
  EXPECT_EQ(V->ActiveZone, 0);
  EXPECT_EQ(V->TickRequests, 0);
  EXPECT_EQ(Log->Count(V, cnChanged), 0);
  TRef<TGlyphSurface> S = MakeRef<TGlyphSurface>();
  V->Paint(S.Get());
  const auto Drawn = [&S](TImage* I) { return I && std::count(S->Images.begin(), S->Images.end(), I) == 1; };
  EXPECT_TRUE(Drawn(V->Style->Images[sTop][is_Disabled]));
  EXPECT_TRUE(Drawn(V->Style->Images[sBottom][is_Disabled]));
  // Enabled and hovered, the arrows are drawn in full; a pressed arrow moves
  // by a pixel and each glyph sits round(scale) toward its side.
  V->SetEnabled(true);
  Send(V, mMove, {8, 110});
  Send(V, mDown, {8, 110}, 1);
  S = MakeRef<TGlyphSurface>();
  V->Paint(S.Get());
  std::vector<kxtest::TSurfaceCall> Glyphs;
  for (const kxtest::TSurfaceCall& C : S->Calls)
    if (C.Kind == kxtest::TSurfaceCall::DrawImage && C.Rect.Right - C.Rect.Left == 16 &&
        C.Rect.Bottom - C.Rect.Top == 16)
      Glyphs.push_back(C);
  ASSERT_EQ(S->Images.back(), V->Style->Images[sBottom][is_Normal]);
  ASSERT_FALSE(Glyphs.empty());
  // The glyph of the second arrow (8 x 4): centred, +1 pressed, +1 down.
  EXPECT_EQ(Glyphs.back().At, (TPoint{4 + 1, 100 + 6 + 1 + 1}));
  EXPECT_EQ(Glyphs.back().Rect, (TRect{0, 100, 16, 116})) << "clipped to the arrow";
  EXPECT_EQ(V->PaintedZone, 2);
  EXPECT_TRUE(V->PaintedHot);
  EXPECT_TRUE(V->PaintedEnabled);
}

TEST_F(StyledScrollBarTest, TheCreatorMakesBarsAndThumbsThatLeaveTheWheelAlone) {
  TFrameScrollBar* B = ScrollBarCreator(Root->CreateChildFrame(), sBottom, u"hbar");
  ASSERT_TRUE(B->InheritsFrom(TStyledScrollBar::ClassInfo()));
  EXPECT_EQ(B->GetName(), u"hbar");
  EXPECT_EQ(B->Side, sBottom);
  EXPECT_FALSE(B->AcceptWheel);
  EXPECT_FALSE(static_cast<TStyledScrollBar*>(B)->Thumb->AcceptWheel);
  EXPECT_EQ(WheelAcceptCounter, 1) << "restored after the thumb";
  // A wheel record over the bar is left to the scrolled container.
  TStyledScrollBar* V = AddBar(sRight, 116, 0.5f, 0);
  TRef<TMouseData> Wheel = Mouse(mWheel, {8, 90});
  Wheel->Wheel.VerticalSteps = 1;
  EXPECT_EQ(V->MouseHitTest(Wheel.Get()), 0);
  TRef<TMouseData> Move = Mouse(mMove, {8, 90});
  EXPECT_EQ(V->MouseHitTest(Move.Get()), 4);
  EXPECT_TRUE(AddBar(sRight, 50)->Thumb->OnDrag.Assigned());
  // The standard bar makers go through it.
  TFrameScrollBar* H = CreateHorzScrollBar(Root->CreateChildFrame(), u"h");
  ASSERT_NE(H, nullptr);
  EXPECT_TRUE(H->InheritsFrom(TStyledScrollBar::ClassInfo()));
  EXPECT_EQ(H->Side, sBottom);
  EXPECT_EQ(CreateVertScrollBar(Root->CreateChildFrame(), u"v")->Side, sRight);
}

}  // namespace
