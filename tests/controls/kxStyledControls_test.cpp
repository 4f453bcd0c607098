/*
 * Checks the parts the styled controls share: looking up custom styles kept in a style item's
 * list, reading states and views at a style's scale, the shared focus pattern and its frame, and
 * the draggable thumb. The focus pattern is made once for the whole suite and keeps the colour of
 * the first store, so SetUpTestSuite has to run before tests that pass a null style. Thumb tests
 * feed mouse records through Send, then read the shown state, the position, the cursor answer and
 * the clicks in Log. Several tests also pin down who owns a reference.
 */
#include "Src/Composite/Controls/kxStyledControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "core/kxLists.h"
#include "drawing/kxVectorIcons.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "tests/TestSupport.h"
#include "tests/controls/StylesTestKit.h"
#include "tests/controls/StyledTestKit.h"
#include "tests/drawing/FrameTestKit.h"

namespace {

using kxtest::StoreOf;

// Two kinds, the second a descendant of the first; Init counts its calls.
class TKindA : public TCustomStyle {
  KX_CLASS(TKindA, TCustomStyle)
 public:
  // Counting the calls lets a test see that construction ran Init exactly once.
  void Init() override { ++Inits; }
  int32_t Inits = 0;
};
class TKindB : public TKindA {
  KX_CLASS(TKindB, TKindA)
};
// A class that is no custom style.
class TNotAStyle : public TRefObject {
  KX_CLASS(TNotAStyle, TRefObject)
};

// A surface that lists the rectangles and origins TileImage is asked for.
class TTileSurface : public kxtest::TRecordingSurface {
  KX_CLASS(TTileSurface, kxtest::TRecordingSurface)
 public:
  // Records the origin beside the rectangle, because strips of one frame must agree on it for the
  // pattern to join up.
  void TileImage(const TRect& Rect, TImage* Image, TPoint Origin) override {
    Tiles.push_back(Rect);
    Origins.push_back(Origin);
    Images.push_back(Image);
  }
  std::vector<TRect> Tiles;
  std::vector<TPoint> Origins;
  std::vector<TImage*> Images;
};

class StyledBaseTest : public ::testing::Test {
 protected:
  // The focus pattern lives to the module's end: it is made here, before the
  // tests count their objects, from the built-in light store.
  static void SetUpTestSuite() {
    TRef<TStylesStore> S = StoreOf(DefaultStylesText, 0);
    TRef<TCustomStyle> Style = MakeRef<TCustomStyle>(S->GetItem(u"checkbox"), false, 1.0f);
    // Saved for later tests: the pattern outlives this store, so they need the colour it was made
    // with.
    PatternColour = StyleRampColor(S.Get(), 1.0f);
    (void)GetFocusPattern(Style.Get());
  }
  static inline TColor PatternColour = 0;
};

TEST_F(StyledBaseTest, OneObjectPerClassAndScaleInTheItemsList) {
  TRef<TStylesStore> S = StoreOf(DefaultStylesText, 0);
  TStyleItem* Item = S->GetItem(u"checkbox");
  // A lookup doesn't create anything; it gives null until a style has been added.
  EXPECT_EQ(FindCustomStyle(Item, TKindA::ClassInfo(), 1.0f), nullptr);

  // Passing true hands the new object to the item's list, so the test holds a plain pointer and
  // must not release it.
  TKindA* One = New<TKindA>(Item, true, 1.0f);
  EXPECT_EQ(One->Inits, 1) << "Create ends with Init";
  EXPECT_EQ(One->Store, S.Get());
  EXPECT_EQ(One->Item, Item);
  EXPECT_EQ(One->RefCount(), 1) << "the list holds the only reference";
  EXPECT_EQ(FindCustomStyle(Item, TKindA::ClassInfo(), 1.0f), One);
  // There is no nearest match: a style made for 1.0 is not offered at 1.5.
  EXPECT_EQ(FindCustomStyle(Item, TKindA::ClassInfo(), 1.5f), nullptr) << "the scale compares exactly";

  TKindA* Two = New<TKindA>(Item, true, 1.5f);
  TList* L = TStyleItem::GetObjects(Item);
  ASSERT_EQ(L->GetCount(), 2);
  EXPECT_EQ(L->GetItem(0), One);
  EXPECT_EQ(L->GetItem(1), Two);
  EXPECT_EQ(FindCustomStyle(Item, TKindA::ClassInfo(), 1.5f), Two);
  EXPECT_EQ(FindCustomStyle(Item, TKindB::ClassInfo(), 1.0f), nullptr) << "a parent does not match a descendant";

  // Without AddToItem the caller keeps the object and the list is untouched.
  TRef<TKindA> Loose = MakeRef<TKindA>(Item, false, 2.0f);
  EXPECT_EQ(L->GetCount(), 2);
  EXPECT_EQ(FindCustomStyle(Item, TKindA::ClassInfo(), 2.0f), nullptr);
}

TEST_F(StyledBaseTest, ADescendantMatchesTheLookupOfItsParentClass) {
  TRef<TStylesStore> S = StoreOf(DefaultStylesText, 0);
  TStyleItem* Item = S->GetItem(u"radiobtn");
  TKindB* B = New<TKindB>(Item, true, 2.0f);
  // An entry matches when its class is the requested one or descends from it, so B answers for
  // TKindA and for TCustomStyle as well.
  EXPECT_EQ(FindCustomStyle(Item, TKindA::ClassInfo(), 2.0f), B);
  EXPECT_EQ(FindCustomStyle(Item, TCustomStyle::ClassInfo(), 2.0f), B);
  // The walk goes on past an entry of the right class at another scale.
  TKindB* C = New<TKindB>(Item, true, 1.25f);
  EXPECT_EQ(FindCustomStyle(Item, TKindA::ClassInfo(), 1.25f), C);
}

TEST_F(StyledBaseTest, AClassThatIsNoCustomStyleAssertsAndGivesNil) {
  TRef<TStylesStore> S = StoreOf(DefaultStylesText, 0);
  TStyleItem* Item = S->GetItem(u"checkbox");
  (void)New<TKindA>(Item, true, 1.0f);
  // Both guards have to be in place before the lookups, as they count the assertions and catch the
  // printed text.
  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  EXPECT_EQ(FindCustomStyle(Item, TNotAStyle::ClassInfo(), 1.0f), nullptr);
  // The listed TKindA does descend from TRefObject, so without the check on the requested class
  // this lookup would return it.
  EXPECT_EQ(FindCustomStyle(Item, TRefObject::ClassInfo(), 1.0f), nullptr) << "an ancestor is no style class";
  EXPECT_EQ(Expect.Count(), 2);
  // The message is matched as a whole, including the number at its end, so a change to that text
  // must be repeated here.
  EXPECT_NE(Out.Text().find("Invalid CustomStyle Class at kxStyledControls line:122"), std::string::npos)
      << Out.Text();
}

TEST_F(StyledBaseTest, StateHelpersReadTheItemAtTheStylesScale) {
  TRef<TStylesStore> S = StoreOf(DefaultStylesText, 0);
  TStyleItem* Item = S->GetItem(u"radiobtn");
  TRef<TCustomStyle> Style = MakeRef<TCustomStyle>(Item, false, 2.0f);
  EXPECT_EQ(Style->GetState(u"hot"), Item->GetState(u"hot", 2.0f));
  // The caller gets a reference of its own and has to give it back with ReleaseView.
  TStageView* V = Style->GetStateView(u"def", 26, 26);
  ASSERT_NE(V, nullptr);
  EXPECT_EQ(V->KeyW, 26);
  TStageView* Held = nullptr;
  // True means the held pointer was replaced. Held then owns a second reference to the same view,
  // hence the two releases at the end.
  EXPECT_TRUE(Style->UpdateStateView(Held, u"def", 26, 26));
  EXPECT_EQ(Held, V) << "the generator's cached view";
  EXPECT_FALSE(Style->UpdateStateView(Held, u"def", 26, 26)) << "already held";
  ReleaseView(Held);
  ReleaseView(V);
}

TEST_F(StyledBaseTest, FocusPatternColoursTheEvenPixelsAndIsShared) {
  TRef<TStylesStore> Dark = StoreOf(DefaultStylesText, 1);
  TRef<TCustomStyle> Style = MakeRef<TCustomStyle>(Dark->GetItem(u"checkbox"), false, 1.0f);
  TImage* P = GetFocusPattern(Style.Get());
  ASSERT_NE(P, nullptr);
  // A null style works here because SetUpTestSuite has already made the image.
  EXPECT_EQ(GetFocusPattern(nullptr), P) << "one image, whatever the caller";
  TBitmap* B = P->GetBitmap();
  ASSERT_EQ(B->GetWidth(), 32);
  ASSERT_EQ(B->GetHeight(), 32);
  const TFColorA Dot = ColorAOf(PatternColour);
  // Also shows that the two stores differ in this colour; if they were equal, the pixel check
  // below could not tell which one was used.
  EXPECT_NE(PatternColour, StyleRampColor(Dark.Get(), 1.0f)) << "the first store's colour is kept";
  std::array<TFColorA, 32> Row{};
  // A checkerboard: (0, 0) has an even sum and is coloured, (0, 1) is clear. With an even side of
  // 32 the alternation carries on unbroken from one tile to the next.
  for (int32_t R = 0; R < 32; ++R) {
    B->GetPixels32(Row, 0, 0, R, 32);
    for (int32_t C = 0; C < 32; ++C)
      ASSERT_EQ(Row[size_t(C)], ((R + C) % 2 == 0 ? Dot : TFColorA{0, 0, 0, 0})) << R << "," << C;
  }
}

TEST_F(StyledBaseTest, PatternFrameStripsShareTheRectanglesOrigin) {
  struct TCase {
    TRect Rect;
    int32_t Width;
    std::vector<TRect> Strips;
  };
  // Strips come as top, left, right, bottom, and the sides leave out the corners so no pixel is
  // tiled twice. For 10, 20, 30, 26 at width 2 the top takes rows 20 to 22, the sides 22 to 24 and
  // the bottom 24 to 26. A side no longer than twice the width leaves no hole, so the whole
  // rectangle is one strip.
  const TCase Cases[] = {
      {{0, 0, 2, 10}, 1, {{0, 0, 2, 10}}},   // too narrow: one strip
      {{5, 5, 15, 7}, 1, {{5, 5, 15, 7}}},   // too low
      {{0, 0, 3, 3}, 1, {{0, 0, 3, 1}, {0, 1, 1, 2}, {2, 1, 3, 2}, {0, 2, 3, 3}}},
      {{10, 20, 30, 26}, 2, {{10, 20, 30, 22}, {10, 22, 12, 24}, {28, 22, 30, 24}, {10, 24, 30, 26}}},
  };
  TImage* Pattern = GetFocusPattern(nullptr);
  for (const TCase& C : Cases) {
    TRef<TTileSurface> S = MakeRef<TTileSurface>();
    DrawPatternFrame(S.Get(), C.Rect, C.Width, Pattern);
    EXPECT_EQ(S->Tiles, C.Strips) << C.Rect;
    // With one origin for the whole frame, the dots run on around the corners instead of
    // restarting in each strip.
    for (const TPoint& O : S->Origins) EXPECT_TRUE(O.X == C.Rect.Left && O.Y == C.Rect.Top) << C.Rect;
    for (TImage* I : S->Images) EXPECT_EQ(I, Pattern);
  }
  TRef<TTileSurface> S = MakeRef<TTileSurface>();
  DrawFocusRect(nullptr, S.Get(), {0, 0, 8, 8});
  EXPECT_EQ(S->Tiles.size(), 4u) << "a one-pixel frame";
  EXPECT_EQ(S->Images[0], Pattern);
}

// ---- the thumb ----

// Keeps the thumb inside a 55-pixel-wide track.
struct TTrack {
  // The thumb proposes a position and takes back whatever is left in X and Y, so a handler limits
  // a drag by changing them in place.
  void Drag(int32_t& X, int32_t& Y) {
    ++Calls;
    X = std::min(X, 55);
    (void)Y;
  }
  int32_t Calls = 0;
};

class ThumbTest : public kxtest::StyledControlTest {
 protected:
  void SetUp() override {
    // The base goes first, as Styles and Root, used below, come from it.
    StyledControlTest::SetUp();
    // "scroll" has distinct def, hot, press, down and disabled states.
    Style = GetCustomStyle<TCustomStyle>(Styles, u"scroll");
    ASSERT_NE(Style, nullptr);
    Thumb = New<TStyledThumb>(Root->CreateChildFrame(), Style);
    Thumb->SetPosition(50, 60);
    Thumb->SetSize(20, 20);
    Listen(Thumb, cnClick);
  }
  // The name of the state the thumb shows.
  std::string Shown() const {
    // Compares state pointers, so it can name a state only while the five are distinct objects. A
    // state outside the list reads as "?".
    for (const char16_t* N : {u"def", u"hot", u"press", u"down", u"disabled"})
      if (Thumb->State == Style->GetState(N)) return std::string(N, N + std::char_traits<char16_t>::length(N));
    return "?";
  }
  void Send(TMouseAction Action, TPoint Pos, int32_t Button = 0, bool Captured = false, TShiftState Shift = {}) {
    TRef<TMouseData> M = Mouse(Action, Pos, Button, Captured, Shift);
    Thumb->MouseEvent(M.Get());
    // The thumb writes its cursor into the record, which ends with this call, so the answer is
    // copied out here.
    LastCursor = M->Cursor;
  }
  int32_t Clicks() const { return Log->Count(Thumb, cnClick); }

  TCustomStyle* Style = nullptr;
  TStyledThumb* Thumb = nullptr;
  int32_t LastCursor = -1;
  const TShiftState Left{ssLeft};
};

TEST_F(ThumbTest, StatesFollowThePressAndThePointer) {
  Thumb->ClickMode = cm_MouseUp;
  EXPECT_EQ(Shown(), "def") << "chosen at the first resize";
  std::vector<std::string> Seen;
  Send(mDown, {10, 10}, 1);
  Seen.push_back(Shown());
  // (30, 30) is outside the 20 by 20 thumb, but the capture keeps the press alive: "press" is
  // shown while held off the shape, "down" while over it.
  Send(mMove, {30, 30}, 0, true, Left);  // dragged off the shape
  Seen.push_back(Shown());
  Send(mMove, {10, 10}, 0, true, Left);  // back over it
  Seen.push_back(Shown());
  Send(mUp, {10, 10}, 1, true);          // still captured, the left button up
  Seen.push_back(Shown());
  EXPECT_EQ(Seen, (std::vector<std::string>{"down", "press", "down", "hot"}));
  EXPECT_EQ(Clicks(), 1) << "released over the shape";
  EXPECT_EQ(Thumb->GetPosition().X, 50) << "no OnDrag: no move";

  Send(mDown, {10, 10}, 1);
  Send(mMove, {30, 30}, 0, true, Left);
  Send(mUp, {30, 30}, 1, true);
  EXPECT_EQ(Shown(), "def");
  EXPECT_EQ(Clicks(), 1) << "released outside: no click";

  Send(mMove, {10, 10});
  EXPECT_EQ(Shown(), "hot");
  Thumb->MouseLeave();
  EXPECT_EQ(Shown(), "def");
}

TEST_F(ThumbTest, ClickModes) {
  struct TCase {
    TClickMode Mode;
    int32_t AtPress, AtRelease;
  };
  // AtRelease counts from the start of the press, so 1 and 1 for cm_MouseDown means that the
  // release adds no second click.
  for (const TCase& C : {TCase{kxStyledControls::cm_None, 0, 0}, TCase{cm_MouseUp, 0, 1}, TCase{cm_MouseDown, 1, 1}}) {
    Log->Entries.clear();
    Thumb->ClickMode = C.Mode;
    Send(mDown, {10, 10}, 1);
    EXPECT_EQ(Clicks(), C.AtPress) << C.Mode;
    Send(mUp, {10, 10}, 1, true);
    EXPECT_EQ(Clicks(), C.AtRelease) << C.Mode;
  }
  // A right press, or a left press while another button holds the capture,
  // starts nothing.
  Log->Entries.clear();
  Thumb->ClickMode = cm_MouseDown;
  Send(mDown, {10, 10}, 4);
  Send(mDown, {10, 10}, 1, true, TShiftState{ssRight});
  EXPECT_EQ(Clicks(), 0);
  EXPECT_EQ(Thumb->Flags & TStyledThumb::tfDown, 0u);
  // The pointer is still over the thumb, so it shows hot although neither press was taken.
  EXPECT_EQ(Shown(), "hot");
}

TEST_F(ThumbTest, DragsThroughOnDragAndAnswersItsCursorWhileEnabled) {
  TTrack Track;
  Thumb->OnDrag = TThumbDragEvent::Bind<&TTrack::Drag>(&Track);
  Thumb->Cursor = 7;
  Send(mDown, {10, 10}, 1);  // screen (1010, 2010); the thumb at (50, 60)
  EXPECT_EQ(LastCursor, 7);
  // The offset is the screen point of the press minus the thumb's position: 1010 - 50 = 960 and
  // 2010 - 60 = 1950.
  EXPECT_EQ(Thumb->DragOffsetX, 960);
  EXPECT_EQ(Thumb->DragOffsetY, 1950);
  Send(mMove, {13, 14}, 0, true, Left);
  // New position is screen point minus offset: 1013 - 960 = 53 and 2014 - 1950 = 64. The next move
  // asks for 1040 - 960 = 80, which Drag cuts to 55.
  EXPECT_EQ(Thumb->GetPosition().X, 53);
  EXPECT_EQ(Thumb->GetPosition().Y, 64);
  Send(mMove, {40, 9}, 0, true, Left);  // off the shape, still dragging
  EXPECT_EQ(Thumb->GetPosition().X, 55) << "OnDrag holds it in the track";
  EXPECT_EQ(Thumb->GetPosition().Y, 59);
  EXPECT_EQ(Track.Calls, 2);
  // The record has neither capture nor left button, so the thumb drops the press without calling
  // OnDrag.
  Send(mMove, {41, 9});  // no capture any more: the drag ends
  EXPECT_EQ(Thumb->Flags & TStyledThumb::tfDown, 0u);
  EXPECT_EQ(Track.Calls, 2);

  Thumb->SetEnabled(false);
  EXPECT_EQ(Shown(), "disabled");
  // Taken after disabling, so the comparison below covers just the press and move sent to the
  // disabled thumb.
  const TPoint Before = Thumb->GetPosition();
  Send(mDown, {5, 5}, 1);
  EXPECT_EQ(LastCursor, 0) << "a disabled thumb answers cursor 0";
  Send(mMove, {15, 15}, 0, true, Left);
  EXPECT_EQ(Thumb->GetPosition().X, Before.X) << "and does not move";
  EXPECT_EQ(Thumb->GetPosition().Y, Before.Y);
  EXPECT_EQ(Track.Calls, 2);
  EXPECT_EQ(Shown(), "disabled");
  Thumb->SetEnabled(true);
  EXPECT_NE(Shown(), "disabled");
}

TEST_F(ThumbTest, PaintsTheStateViewThenTheOverlay) {
  EXPECT_TRUE(Thumb->HitTest(10, 10));
  // The right edge is exclusive: a 20-pixel thumb is hit up to x = 19.
  EXPECT_FALSE(Thumb->HitTest(20, 10)) << "outside the hittest view";
  TImage* Overlay = kxtest::MakeSizedImage(8, 8);
  Thumb->SetOverlay(Overlay);
  EXPECT_EQ(Overlay->RefCount(), 2) << "the thumb's own reference";
  TRef<kxtest::TRecordingSurface> S = MakeRef<kxtest::TRecordingSurface>();
  Thumb->Paint(S.Get());
  ASSERT_EQ(S->Calls.size(), 2u);
  EXPECT_EQ(S->Calls[0].Kind, kxtest::TSurfaceCall::DrawImage);
  // The clip is the whole thumb, not the 8 by 8 size of the image.
  EXPECT_EQ(S->Calls[1].Rect, (TRect{0, 0, 20, 20})) << "the overlay clipped to the thumb";
  TRect Bounds{0, 0, 0, 0};
  Thumb->GetPaintBounds(Bounds);
  EXPECT_EQ(Bounds, (TRect{0, 0, 20, 20}));
  Thumb->SetOverlay(nullptr);
  // Back to the test's own reference, so clearing the overlay released the thumb's.
  EXPECT_EQ(Overlay->RefCount(), 1);
  // Set again so that the thumb is the last owner once the test gives up its reference.
  Thumb->SetOverlay(Overlay);
  ReleaseImage(Overlay);  // the thumb's disposal gives back the last one
}

}  // namespace
