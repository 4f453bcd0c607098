// The drawing form and its device surface: the paint road (platform paint
// requests, repaints of what was invalidated, exceptions from Draw), the
// surface's clipping and forwarding rules on a recording drawer, the default
// font's contrast, and the end of the application with its last form. Forms
// live in headless windows on the GPU drawer; frames are read back.
#include "drawing/kxDrawForm.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/kxApplication.h"
#include "drawing/kxTextServices.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxImageTextElement.h"
#include "imaging/kxPixelFormat.h"
#include "tests/drawing/DrawFormTestKit.h"

using kxtest::Bgra;
using kxtest::TTestDrawForm;

namespace {

using kxtest::Text;

// A drawer that records the clipped calls it gets; Refresh may raise.
class TRecordingDrawer : public TDevDrawer {
  KX_CLASS(TRecordingDrawer, TDevDrawer)
 public:
  void FillRect(const TRect& Rect, TColor) override { Calls.push_back("fill " + Text(Rect)); }
  void DrawImage(TImage*, const TRect& Clip, const TDrawTransform& T) override {
    std::ostringstream S;
    S << "image " << Text(Clip) << " at " << T.Offset.X << ',' << T.Offset.Y;
    Calls.push_back(S.str());
  }
  bool Refresh(TRefreshParams* Params) override {
    Calls.push_back("refresh " + Text(Params->Rect));
    if (RaiseOnRefresh) throw std::runtime_error("refresh failed");
    return true;
  }
  std::vector<std::string> Calls;
  bool RaiseOnRefresh = false;
};

// A drawer that draws nothing and allocates nothing; with Keep it holds a
// reference to every TRefreshParams it is handed, and the rectangle it showed.
class TKeepingDrawer : public TDevDrawer {
  KX_CLASS(TKeepingDrawer, TDevDrawer)
 public:
  void Dispose() override {
    Kept.clear();
    TDevDrawer::Dispose();
  }
  void FillRect(const TRect&, TColor) override {}
  void DrawImage(TImage*, const TRect&, const TDrawTransform&) override {}
  bool Refresh(TRefreshParams* Params) override {
    ++Presents;
    if (Keep) Kept.push_back({TRef<TRefreshParams>::Share(Params), Text(Params->Rect)});
    return true;
  }
  int32_t Presents = 0;
  bool Keep = false;
  std::vector<std::pair<TRef<TRefreshParams>, std::string>> Kept;
};

TImage* NewImage(int32_t W, int32_t H, TColor Colour) {
  auto* B = New<TDirectBitmap>(W, H, pfA8R8G8B8);
  for (TFColorALine& Row : B->Pixels32)
    for (TFColorA& P : Row) P = {uint8_t(Colour), uint8_t(Colour >> 8), uint8_t(Colour >> 16), uint8_t(Colour >> 24)};
  return ImageFromBitmapFunc(B, true, u"");
}

// Font services with a default font the test sets and a fixed 10 x 10 text
// image whose top-left lies at (7, -2) from the text origin.
class TFakeFontUtils : public TFontUtils {
  KX_CLASS(TFakeFontUtils, TFontUtils)
 public:
  void GetDefaultFont(TFontParams& Font) override {
    TFontUtils::GetDefaultFont(Font);
    Font.Colors.Color = First;
    Font.Colors.Background = Second;
    Font.Colors.TransparentBack = false;
  }
  void GetFontSize(TFontSize& Size, const TFontParams&) override { Size = EmptyFontSize; }
  void GetUnderline(const TFontParams&, int32_t& Position, int32_t& Thickness) override { Position = Thickness = 0; }
  int32_t MeasureText(const TFontParams&, const UnicodeString&, int32_t, int32_t, int32_t& L, int32_t& R) override {
    L = R = 0;
    return 10;
  }
  TImage* RenderText(const TFontParams&, const UnicodeString&, int32_t, int32_t, TPoint& Offset) override {
    Offset = {7, -2};
    return NewImage(10, 10, 0xFF000000u);
  }
  TFColor First{0, 0, 0}, Second{255, 255, 255};
};

// A text element of another kind than the image text element.
class TForeignElement : public TTextElement {
  KX_CLASS(TForeignElement, TTextElement)
 public:
  TFontSize GetFontSize() override { return EmptyFontSize; }
  TCaretPos GetCharExtent(int32_t) override { return {0, 0}; }
  bool QueryFlag() override { return false; }
  int32_t GetUnderlineThickness() override { return 0; }
  int32_t GetUnderlinePosition() override { return 0; }
  int32_t GetTextPos(int32_t, int32_t) override { return 0; }
  TTextSize GetTextSize() override { return {}; }
  TTextElement* SubElement(int32_t, int32_t) override { return nullptr; }
};

class DrawFormTest : public kxtest::DrawFormTest {
 protected:
  // A form whose surface sits on a recording drawer of 100 x 60 with the
  // dirty rectangle Dirty, painted with Origin and ClipRect as given.
  TRecordingDrawer* AttachRecorder(TTestDrawForm* F) {
    auto* D = New<TRecordingDrawer>();
    TDevDrawSurface* Old = F->Surface;
    F->AttachSurface(New<TDevDrawSurface>(D));
    Free(Old);
    D->SetTarget(0, {0, 0, 100, 60});
    return D;
  }
};

TEST_F(DrawFormTest, APlatformPaintRequestRepaintsAndPresentsTheWholeClient) {
  TTestDrawForm* F = MakeForm(120, 80);
  F->OnDraw = [](TDevDrawSurface* S) {
    S->FillRect({0, 0, 120, 80}, 0xFF0000FFu);   // blue
    S->FillRect({10, 20, 30, 40}, 0xFFFF0000u);  // red
  };
  const uint32_t Before = Presents(F);
  const int32_t Draws = F->Draws;
  // Nothing was invalidated and the request names one pixel: all of it.
  F->Controller->Paint({0, 0, 1, 1});
  EXPECT_EQ(F->Draws, Draws + 1);
  EXPECT_EQ(Text(F->LastUpdate), "(0,0,120,80)");
  EXPECT_EQ(Presents(F), Before + 1);
  EXPECT_EQ(Pixel(F, 0, 0), (Bgra{255, 0, 0, 255}));
  EXPECT_EQ(Pixel(F, 119, 79), (Bgra{255, 0, 0, 255}));
  EXPECT_EQ(Pixel(F, 10, 20), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(Pixel(F, 29, 39), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(Pixel(F, 30, 40), (Bgra{255, 0, 0, 255}));
}

TEST_F(DrawFormTest, ARepaintPresentsWhatWasInvalidatedAndNothingWhenNothingWas) {
  TTestDrawForm* F = MakeForm(120, 80);
  TDevDrawSurface* S = F->Surface;
  ASSERT_NE(S, nullptr);
  const uint32_t Before = Presents(F);
  S->RenderForm({0, 0, 0, 0});
  EXPECT_EQ(Text(F->LastUpdate), Text(EmptyRect));
  EXPECT_EQ(Presents(F), Before);

  // The origin is not applied; the rectangle is cut to the drawer.
  S->Origin = {50, 50};
  S->InvalidateRect({-5, 70, 200, 90});
  S->InvalidateRect({30, 30, 30, 90});  // empty: nothing
  EXPECT_EQ(Text(S->Drawer->DirtyRect), "(0,70,120,80)");
  S->RenderForm({0, 0, 0, 0});
  EXPECT_EQ(Text(F->LastUpdate), "(0,70,120,80)");
  EXPECT_EQ(Presents(F), Before + 1);
  EXPECT_EQ(Text(S->Drawer->DirtyRect), "(0,0,0,0)");
  EXPECT_EQ(Text(S->ClipRect), "(0,0,0,0)");
}

TEST_F(DrawFormTest, AnExceptionInDrawConsumesTheDirtyRectangleAndPresentsNothing) {
  TTestDrawForm* F = MakeForm(120, 80);
  F->OnDraw = [](TDevDrawSurface* S) {
    S->FillRect({0, 0, 120, 80}, 0xFF00FF00u);
    throw std::runtime_error("draw failed");
  };
  const uint32_t Before = Presents(F);
  EXPECT_THROW(F->Controller->Paint({0, 0, 120, 80}), std::runtime_error);
  EXPECT_EQ(Presents(F), Before);
  EXPECT_EQ(Text(F->Surface->Drawer->DirtyRect), "(0,0,0,0)");
  EXPECT_EQ(Text(F->Surface->ClipRect), "(0,0,0,0)");
  // The scene was closed: the next paint presents normally.
  F->OnDraw = [](TDevDrawSurface* S) { S->FillRect({0, 0, 120, 80}, 0xFF00FF00u); };
  F->Controller->Paint({0, 0, 120, 80});
  EXPECT_EQ(Presents(F), Before + 1);
  EXPECT_EQ(Pixel(F, 60, 40), (Bgra{0, 255, 0, 255}));
  EXPECT_EQ(Drawer(F)->Screen->SceneDepth, 0);
}

TEST_F(DrawFormTest, ARaisingPresentStillFreesItsRefreshParams) {
  TTestDrawForm* F = MakeForm(120, 80);
  TRecordingDrawer* D = AttachRecorder(F);
  D->RaiseOnRefresh = true;
  const int32_t Live = LiveInstanceCount();
  EXPECT_THROW(F->Surface->RenderForm({0, 0, 10, 10}), std::runtime_error);
  EXPECT_EQ(D->Calls, std::vector<std::string>{"refresh (0,0,10,10)"});
  EXPECT_EQ(LiveInstanceCount(), Live);
}

TEST_F(DrawFormTest, ARepaintAfterTheFirstAllocatesNothingYetKeptRefreshParamsStayAsGiven) {
  TTestDrawForm* F = MakeForm(120, 80);
  auto* D = New<TKeepingDrawer>();
  TDevDrawSurface* Old = F->Surface;
  F->AttachSurface(New<TDevDrawSurface>(D));
  Free(Old);
  D->SetTarget(0, {0, 0, 100, 60});
  F->OnDraw = [](TDevDrawSurface* S) { S->FillRect({0, 0, 100, 60}, 0xFF00FF00u); };
  F->Surface->RenderForm({0, 0, 100, 60});
  {
    // The repaints run in every build; only a sanitizer build can count
    // their heap use.
    kxtest::AllocationMeter Meter;
    for (int32_t I = 0; I < 3; ++I) F->Surface->RenderForm({0, 0, 100, 60});
    if (kxtest::AllocationMeter::Available()) {
      EXPECT_EQ(Meter.Peak(), 0);
    }
  }
  EXPECT_EQ(D->Presents, 4);

  // A drawer that holds on to what it was handed sees it unchanged by later
  // presents, each of which gets params of its own.
  D->Keep = true;
  F->Surface->RenderForm({0, 0, 10, 10});
  F->Surface->RenderForm({0, 0, 20, 30});
  F->Surface->RenderForm({5, 5, 40, 40});
  ASSERT_EQ(D->Kept.size(), 3u);
  for (const auto& [Params, Shown] : D->Kept) EXPECT_EQ(Text(Params->Rect), Shown);
  EXPECT_NE(D->Kept[0].first.Get(), D->Kept[1].first.Get());
  EXPECT_NE(D->Kept[1].first.Get(), D->Kept[2].first.Get());
}

TEST_F(DrawFormTest, FreeingTheLastFormEndsTheApplicationAndClosingFreesAForm) {
  TTestDrawForm* A = MakeForm(50, 50);
  TTestDrawForm* B = MakeForm(50, 50);
  TKxCloseAction Action = caNone;
  B->CloseQuery(Action);
  EXPECT_EQ(Action, caFree);
  EXPECT_FALSE(B->Visible);
  Forget(B);
  Free(B);
  EXPECT_FALSE(Application->Terminated());
  Forget(A);
  Free(A);
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(DrawFormTest, WithoutASurfaceEveryPaintEntryDoesNothing) {
  kxtest::HookGuard<TAllocDrawerFunc> NoDrawer(AllocDrawerFunc, nullptr);
  TTestDrawForm* F = MakeForm(50, 50);
  EXPECT_EQ(F->Surface, nullptr);
  F->Controller->Paint({0, 0, 50, 50});
  F->UpdateSurface(true);
  F->SetDrawMode(ddm_Hardware);
  EXPECT_EQ(F->Draws, 0);
  EXPECT_EQ(F->GetDrawMode(), ddm_Software);
}

TEST_F(DrawFormTest, CallsAreClippedToTheSurfaceClipAndTheDirtyArea) {
  TTestDrawForm* F = MakeForm(100, 60);
  TRecordingDrawer* D = AttachRecorder(F);
  kxtest::HookGuard<TAllocDrawerFunc> NoDrawer(AllocDrawerFunc, nullptr);
  TRef<TImage> Img = TRef<TImage>::Adopt(NewImage(20, 10, 0xFFFFFFFFu));
  F->OnDraw = [&](TDevDrawSurface* S) {
    // The frame tree's state while it paints a child at (10, 5).
    S->Origin = {10, 5};
    S->ClipRect = {10, 5, 70, 45};
    EXPECT_TRUE(S->IsRectVisible({0, 0, 1, 1}));
    EXPECT_FALSE(S->IsRectVisible({60, 0, 70, 10}));  // right of the clip
    S->FillRect({-10, -10, 100, 100}, 0xFF000000u);   // cut to U
    S->FillRect({0, 0, 5, 5}, 0x00000000u);           // the drawer decides on colours
    S->FillRect({70, 0, 80, 10}, 0xFF000000u);        // outside: no call
    // Inside its clip: limited by U only.
    S->DrawImage(Img.Get(), {0, 0, 40, 40}, 2, 3);
    // Past its clip: U and the clip moved by Origin.
    S->DrawImage(Img.Get(), {0, 0, 10, 8}, 2, 3);
    // A clip away from the image: no call.
    S->DrawImage(Img.Get(), {30, 30, 40, 40}, 2, 3);
    S->DrawImage(nullptr, {0, 0, 40, 40}, 0, 0);
  };
  F->Surface->InvalidateRect({0, 0, 100, 30});
  F->Surface->RenderForm({0, 0, 0, 0});
  EXPECT_EQ(D->Calls, (std::vector<std::string>{"fill (10,5,70,30)", "fill (10,5,15,10)",
                                                "image (10,5,70,30) at 12,8", "image (10,5,20,13) at 12,8",
                                                "refresh (0,0,100,30)"}));
  // DrawImage keeps the offset it was given in the surface's transform.
  EXPECT_EQ(F->Surface->Transform.Offset.X, 2.0f);
  EXPECT_EQ(F->Surface->Transform.Offset.Y, 3.0f);
}

TEST_F(DrawFormTest, DrawingWithATransformLeavesTheCallersOffsetAsItWas) {
  TTestDrawForm* F = MakeForm(100, 60);
  TRecordingDrawer* D = AttachRecorder(F);
  TRef<TImage> Img = TRef<TImage>::Adopt(NewImage(20, 10, 0xFFFFFFFFu));
  TDrawTransform T;
  InitDrawTransform(T);
  T.Offset = {4.25f, 6.5f};
  SetDrawTransformAxes(T, {2, 0}, {0, 2});
  F->OnDraw = [&](TDevDrawSurface* S) {
    S->Origin = {30, 20};
    S->DrawImageTransformed(Img.Get(), {0, 0, 100, 100}, T);
  };
  F->Surface->RenderForm({0, 0, 100, 60});
  EXPECT_EQ(T.Offset.X, 4.25f);
  EXPECT_EQ(T.Offset.Y, 6.5f);
  EXPECT_EQ(D->Calls.at(0), "image (0,0,100,60) at 34.25,26.5");
}

TEST_F(DrawFormTest, TextElementsDrawTheirImageAndAForeignOneIsReported) {
  TTestDrawForm* F = MakeForm(100, 60);
  TRecordingDrawer* D = AttachRecorder(F);
  TRef<TFakeFontUtils> Fonts = MakeRef<TFakeFontUtils>();
  kxtest::HookGuard<TFontUtils*> UseFonts(FontUtils, Fonts.Get());
  TFontParams Font;
  Fonts->GetDefaultFont(Font);
  TRef<TTextElement> E = TRef<TTextElement>::Adopt(F->Surface->CreateTextElement(u"Hi", 1, 2, Font, 0));
  ASSERT_TRUE(E);
  TRef<TForeignElement> Foreign = MakeRef<TForeignElement>(Font, 0);
  std::string Printed;
  F->OnDraw = [&](TDevDrawSurface* S) {
    S->Origin = {10, 10};
    S->DrawTextElement(E.Get(), {5, 5}, {0, 0, 50, 50});  // image at (12, 3): inside
    S->DrawTextElement(E.Get(), {5, 5}, {0, 0, 15, 50});  // cut by the clip
    S->DrawTextElement(E.Get(), {5, 5}, {40, 0, 50, 50});  // nothing left
    S->DrawTextElement(nullptr, {5, 5}, {0, 0, 50, 50});
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    S->DrawTextElement(Foreign.Get(), {5, 5}, {0, 0, 50, 50});
    EXPECT_EQ(Expect.Count(), 1);
    Printed = Out.Text();
  };
  F->Surface->RenderForm({0, 0, 100, 60});
  EXPECT_EQ(D->Calls, (std::vector<std::string>{"image (0,0,100,60) at 22,13", "image (10,10,25,60) at 22,13",
                                                "refresh (0,0,100,60)"}));
  EXPECT_NE(Printed.find("Wrong TextElement type: TForeignElement"), std::string::npos) << Printed;
  EXPECT_NE(Printed.find("kxDrawForm line:405"), std::string::npos) << Printed;
}

TEST_F(DrawFormTest, AfterAResizeImagesAreDrawnRightByANewRenderer) {
  TTestDrawForm* F = MakeForm(80, 60);
  TRef<TImage> Img = TRef<TImage>::Adopt(kxtest::NewQuarters());
  bool Nearest = false;
  F->OnDraw = [&](TDevDrawSurface* S) {
    S->FillRect({0, 0, 200, 200}, 0xFF000000u);
    TDrawTransform T;
    InitDrawTransform(T);
    T.Offset = {10, 10};
    T.Nearest = Nearest;
    SetDrawTransformAxes(T, {2, 0}, {0, 2});  // 32 x 32
    S->DrawImageTransformed(Img.Get(), {0, 0, 200, 200}, T);
  };
  F->Controller->Paint({0, 0, 80, 60});
  const int32_t Renderers = Drawer(F)->Screen->RenderersMade;
  // Bilinear: the middle of the image mixes all four quarters.
  const Bgra Mid = Pixel(F, 10 + 16, 10 + 16);
  EXPECT_NE(Mid, kxtest::White);
  EXPECT_NE(Mid, kxtest::Red);

  F->SetClientSize({120, 90});  // rebinds and repaints
  EXPECT_EQ(Sink(F).FrameWidth(), 120u);
  EXPECT_EQ(Sink(F).FrameHeight(), 90u);
  EXPECT_EQ(Drawer(F)->Screen->RenderersMade, Renderers + 1);
  Nearest = true;
  F->Controller->Paint({0, 0, 1, 1});
  struct Case {
    uint32_t X, Y;
    Bgra Want;
  };
  for (const Case& C : {Case{10, 10, kxtest::Red}, Case{25, 25, kxtest::Red}, Case{26, 25, kxtest::Green},
                        Case{25, 26, kxtest::Blue}, Case{26, 26, kxtest::White}, Case{41, 41, kxtest::White},
                        Case{42, 42, Bgra{0, 0, 0, 255}}, Case{119, 89, Bgra{0, 0, 0, 255}}})
    EXPECT_EQ(Pixel(F, C.X, C.Y), C.Want) << C.X << "," << C.Y;
}

TEST_F(DrawFormTest, TheDefaultFontsColoursAreSwappedWhenTheyWouldNotContrastWithTheForm) {
  TRef<TFakeFontUtils> Fonts = MakeRef<TFakeFontUtils>();
  kxtest::HookGuard<TFontUtils*> UseFonts(FontUtils, Fonts.Get());
  const TFColor White{255, 255, 255}, Black{0, 0, 0}, Grey127{127, 127, 128}, Grey128{128, 128, 128};
  struct Case {
    TFColor Text;
    TColor Form;
    bool Swapped;
  };
  for (const Case& C : {Case{White, 0xFFFFFFFFu, true}, Case{Black, 0xFFFFFFFFu, false},
                        Case{White, 0xFF202020u, false}, Case{Black, 0xFF000000u, true},
                        Case{Grey127, 0xFF808080u, false}, Case{Grey128, 0xFF808080u, true}}) {
    SetDefaultFormColor(C.Form);
    Fonts->First = C.Text;
    Fonts->Second = {1, 2, 3};
    TRef<TDevDrawSurface> S = MakeRef<TDevDrawSurface>(nullptr);
    const TFColor Want = C.Swapped ? TFColor{1, 2, 3} : C.Text;
    EXPECT_TRUE(S->Font.Colors.Color == Want) << int(C.Text.R) << " on " << C.Form;
    EXPECT_TRUE(S->Font.Colors.TransparentBack);
  }
  SetDefaultFormColor(0xFFFFFFFFu);
}

}  // namespace
