/*
 * Drives the styled speed button directly and compares its size, shown state, hit codes, clicks
 * and paint calls with expected values. The fixture puts each button in a child frame of the root,
 * subscribes a shared click log to it and sends mouse data straight to its MouseEvent. Most
 * numbers rest on the default style item: 29 x 27 for the button and 16 for the drop-down part.
 */
#include "Src/Composite/Controls/kxStyledSpeedButton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/controls/StyledTestKit.h"

namespace {

using kxtest::StyledControlTest;

// Styles without any "spdbtn" key.
constexpr std::string_view BareStyles =
    "[lightcolors]\r\nmin=#000000\r\nmax=#FFFFFF\r\n[darkcolors]\r\nmin=#FFFFFF\r\nmax=#000000\r\n"
    "[default]\r\nobject def\r\n  fone=0\r\n  color=1\r\n  frame=1\r\n  round=0\r\nend\r\n";

// Keeps the click source at every click of a speed button.
class TClickLog : public TEventHandler {
  KX_CLASS(TClickLog, TEventHandler)
 public:
  void HandleEvent(TObject* Sender, int32_t Code, TObject*) override {
    // The source has to be read during the event, because the button sets ClickSource back to 0
    // once the click is over.
    if (Code == cnClick) Sources.push_back(static_cast<TFrameSpeedButton*>(Sender)->ClickSource);
  }
  std::vector<int32_t> Sources;
};

class StyledSpeedButtonTest : public StyledControlTest {
 protected:
  void TearDown() override {
    Free(Clicks);
    StyledControlTest::TearDown();
  }
  // Each call builds under the current Root, so a test can call it again after MakeRoot. The first
  // call makes the log and later ones share it, so Sources runs on across buttons.
  TStyledSpeedButton* AddButton(const UnicodeString& Caption = {}) {
    TFrameSpeedButton* B = SpeedButtonCreator(Root->CreateChildFrame(), u"s");
    EXPECT_TRUE(B->InheritsFrom(TStyledSpeedButton::ClassInfo()));
    if (!Caption.empty()) B->GetCaption()->SetText(Caption);
    if (!Clicks) Clicks = New<TClickLog>();
    B->GetEvents()->Subscribe(cnClick, Clicks);
    return static_cast<TStyledSpeedButton*>(B);
  }
  // The state shown, by name; "" for none.
  static std::string Shown(TStyledSpeedButton* B) {
    if (!B->State) return "";
    for (const char16_t* N : {u"def", u"hot", u"down", u"disabled"})
      if (B->State == B->Style->GetState(N)) return std::string(N, N + std::char_traits<char16_t>::length(N));
    // A state that matches none of the names must not look like no state at all.
    return "?";
  }
  void Send(TStyledSpeedButton* B, TMouseAction Action, TPoint Pos, int32_t Button = 0) {
    TRef<TMouseData> M = Mouse(Action, Pos, Button);
    // The hit code is filled in here because the event goes straight to the button. Pos is in the
    // button's own coordinates: on a 29 x 27 button (10, 10) is inside and (100, 100) outside.
    M->Hit = B->HitCode(Pos.X, Pos.Y);
    B->MouseEvent(M.Get());
  }
  TClickLog* Clicks = nullptr;
};

TEST_F(StyledSpeedButtonTest, SizesComeFromTheStyleItem) {
  TStyledSpeedButton* B = AddButton();
  EXPECT_EQ((TPoint{B->Width, B->Height}), (TPoint{29, 27}));
  EXPECT_FALSE(B->GetTabStop());
  EXPECT_TRUE(B->Flat);
  B->SetDropDown(true);
  EXPECT_EQ((TPoint{B->Width, B->Height}), (TPoint{45, 27}));
  // The caption sits inside the margins, left of the drop-down part.
  B->GetCaption()->SetText(u"abc");
  // The right side is 10 + 45 - 20 - 16 = 19, which leaves the margin of 10 before the part begins
  // at 45 - 16 = 29.
  EXPECT_EQ(B->GetCaption()->GetBounds(), (TRect{10, 6, 10 + 45 - 20 - 16, 6 + 27 - 12}));
  // Automatic width: the caption (30) + the margins (20) + the part (16).
  B->SetAutoWidth(true);
  B->UpdateSize();
  EXPECT_EQ(B->Width, 66);
  // The minimum holds only without a fixed size.
  B->SetAutoWidth(false);
  B->SetFixedSize(true);
  B->SetSize(10, 10);
  EXPECT_EQ((TPoint{B->Width, B->Height}), (TPoint{10, 10}));
  B->SetFixedSize(false);
  // Giving up the fixed size brings the minimum back at once, without a call of UpdateSize.
  EXPECT_EQ((TPoint{B->Width, B->Height}), (TPoint{45, 27}));

  MakeRoot(1, 0, BareStyles);
  TStyledSpeedButton* Bare = AddButton();
  // Without the keys the button falls back to 32 x 32 and a part 16 wide, so the drop-down makes
  // it 32 + 16 = 48.
  EXPECT_EQ((TPoint{Bare->Width, Bare->Height}), (TPoint{32, 32}));
  EXPECT_EQ(Bare->Style->DropWidth, 16);
  Bare->SetDropDown(true);
  EXPECT_EQ(Bare->Width, 48);
}

TEST_F(StyledSpeedButtonTest, ScaledSizesRoundEachValueHalfToEven) {
  MakeRoot(1.25, 0, DefaultStylesText);
  TStyledSpeedButton* B = AddButton(u"abc");
  // 29 x 1.25 = 36.25, 27 x 1.25 = 33.75, 16 x 1.25 = 20; margins 12.5 -> 12
  // and 7.5 -> 8 each.
  EXPECT_EQ(B->Style->DefWidth, 36);
  EXPECT_EQ(B->Style->DefHeight, 34);
  EXPECT_EQ(B->Style->DropWidth, 20);
  EXPECT_EQ(B->GetCaption()->GetBounds(), (TRect{12, 8, 12 + 36 - 24, 8 + 34 - 16}));
  B->SetAutoWidth(true);
  B->SetAutoHeight(true);
  B->UpdateSize();
  // Automatic sizes still respect the minimum: 54 is above 36, but 32 is below 34, so the height
  // stays 34.
  EXPECT_EQ((TPoint{B->Width, B->Height}), (TPoint{54, 34})) << "30 + 24 wide; 16 + 16 is under the minimum";
}

// "def_w", "def_h", "drop_w" and "content_marg" come from the styles text:
// values that are out of range or not numbers are held or replaced before
// they are scaled and rounded.
TEST_F(StyledSpeedButtonTest, StyleKeysAreClampedBeforeRounding) {
  const std::string Text = std::string(BareStyles) +
                           "[spdbtn]\r\ndef_w=99999\r\ndef_h=-99999\r\ndrop_w=x\r\n"
                           "content_marg=1e30,nan,-inf,7\r\n";
  MakeRoot(1, 0, Text);
  TStyledSpeedButton* B = AddButton();
  EXPECT_EQ(B->Style->DefWidth, 4096);
  EXPECT_EQ(B->Style->DefHeight, -4096);
  EXPECT_EQ(B->Style->DropWidth, 16);
  EXPECT_EQ(B->Style->ContentMargins[0], 4096.0f);
  // Clamping would turn -inf into -4096, but it is replaced by 5 just like nan. The finite 1e30 is
  // clamped to 4096.
  EXPECT_EQ(B->Style->ContentMargins[1], 5.0f);
  EXPECT_EQ(B->Style->ContentMargins[2], 5.0f);
  EXPECT_EQ(B->Style->ContentMargins[3], 7.0f);
  // A negative height from the style ends as 0 on the button.
  EXPECT_EQ((TPoint{B->Width, B->Height}), (TPoint{4096, 0}));
}

TEST_F(StyledSpeedButtonTest, AFlatButtonShowsOnlyItsCaptionUntilHovered) {
  TStyledSpeedButton* B = AddButton(u"Tool");
  EXPECT_EQ(Shown(B), "");
  EXPECT_FALSE(B->EnsureView());
  Send(B, mMove, {10, 10});
  EXPECT_TRUE(B->Hot);
  EXPECT_EQ(Shown(B), "hot");
  EXPECT_TRUE(B->EnsureView());
  B->MouseLeave();
  EXPECT_EQ(Shown(B), "");
  B->SetFlat(false);
  EXPECT_EQ(Shown(B), "def");
  B->SetEnabled(false);
  EXPECT_EQ(Shown(B), "disabled");
  B->SetFlat(true);
  EXPECT_EQ(Shown(B), "") << "a flat disabled button shows nothing either";
}

TEST_F(StyledSpeedButtonTest, TheButtonPartClicksAtReleaseOverTheShape) {
  TStyledSpeedButton* B = AddButton(u"Tool");
  Send(B, mMove, {10, 10});
  Send(B, mDown, {10, 10}, 1);
  EXPECT_TRUE(B->MouseDown);
  EXPECT_EQ(Shown(B), "down");
  EXPECT_TRUE(Clicks->Sources.empty());
  // Dragged off: "hot" (still pressed), and no click at a release there.
  Send(B, mMove, {100, 100});
  EXPECT_EQ(Shown(B), "hot");
  // The release ends the press even outside the shape, and with the pointer away the flat button
  // shows nothing again.
  Send(B, mUp, {100, 100}, 1);
  EXPECT_TRUE(Clicks->Sources.empty());
  EXPECT_EQ(Shown(B), "");
  // Released over it: one click from the button part.
  Send(B, mMove, {10, 10});
  Send(B, mDown, {10, 10}, 1);
  Send(B, mUp, {10, 10}, 1);
  EXPECT_EQ(Clicks->Sources, (std::vector<int32_t>{1}));
  EXPECT_EQ(B->ClickSource, 0);
  // Disabled: nothing.
  B->SetEnabled(false);
  Send(B, mMove, {10, 10});
  Send(B, mDown, {10, 10}, 1);
  Send(B, mUp, {10, 10}, 1);
  EXPECT_EQ(Clicks->Sources.size(), 1u);
}

TEST_F(StyledSpeedButtonTest, TheDropDownPartClicksAtThePressWithoutAPressedLook) {
  TStyledSpeedButton* B = AddButton(u"Tool");
  B->SetDropDown(true);
  // The positions below depend on this width, so the test stops here if it is wrong.
  ASSERT_EQ(B->Width, 45);
  // Hit 2 exactly from Width - DropWidth on, inside the shape.
  struct TCase {
    int32_t X, Y, Hit;
  };
  // Right and bottom edges are exclusive: x 44 is still in the part and 45 is outside, as is y 27
  // on a button 27 high.
  for (const TCase& C : {TCase{0, 13, 1}, TCase{28, 13, 1}, TCase{29, 13, 2}, TCase{44, 13, 2}, TCase{45, 13, 0},
                         TCase{29, 27, 0}, TCase{-1, 13, 0}})
    EXPECT_EQ(B->HitCode(C.X, C.Y), C.Hit) << C.X << "," << C.Y;
  Send(B, mMove, {35, 10});
  Send(B, mDown, {35, 10}, 1);
  EXPECT_EQ(Clicks->Sources, (std::vector<int32_t>{2}));
  EXPECT_EQ(B->ClickSource, 0);
  EXPECT_FALSE(B->MouseDown);
  EXPECT_EQ(Shown(B), "hot");
  Send(B, mUp, {35, 10}, 1);
  EXPECT_EQ(Clicks->Sources.size(), 1u) << "nothing more at the release";
  // Toggle does not latch with a drop-down part.
  B->Toggle = true;
  Send(B, mDown, {10, 10}, 1);
  Send(B, mUp, {10, 10}, 1);
  EXPECT_EQ(Clicks->Sources, (std::vector<int32_t>{2, 1}));
  EXPECT_FALSE(B->Down);
}

// Each full click flips Down and sends one cnChanged. The latch outranks the flat look: after the
// mouse leaves, "down" stays where an unlatched flat button would show nothing.
TEST_F(StyledSpeedButtonTest, ToggleLatchesDown) {
  TStyledSpeedButton* B = AddButton(u"Bold");
  Listen(B, cnChanged);
  B->Toggle = true;
  Send(B, mMove, {10, 10});
  Send(B, mDown, {10, 10}, 1);
  Send(B, mUp, {10, 10}, 1);
  EXPECT_TRUE(B->Down);
  B->MouseLeave();
  EXPECT_EQ(Shown(B), "down") << "latched";
  Send(B, mMove, {10, 10});
  Send(B, mDown, {10, 10}, 1);
  Send(B, mUp, {10, 10}, 1);
  EXPECT_FALSE(B->Down);
  EXPECT_EQ(Shown(B), "hot");
  EXPECT_EQ(Log->Count(B, cnChanged), 2);
  EXPECT_EQ(Clicks->Sources, (std::vector<int32_t>{1, 1}));
}

TEST_F(StyledSpeedButtonTest, TheDropDownGlyphIsCentredInItsPart) {
  TStyledSpeedButton* B = AddButton();
  B->SetDropDown(true);
  TRef<kxtest::TRecordingSurface> S = MakeRef<kxtest::TRecordingSurface>();
  B->Paint(S.Get());
  TImage* G = GetSpeedButtonGlyph(B->Style, 0);
  ASSERT_NE(G, nullptr);
  ASSERT_EQ(S->Calls.size(), 1u) << "flat and idle: the arrow alone";
  // The arrow is centred in the 16 pixels from x = 45 - 16 = 29 on, and in the full height of 27.
  const TPoint At{(16 - G->Params.Size.CX) / 2 + 29, (27 - G->Params.Size.CY) / 2};
  EXPECT_EQ(S->Calls[0].At, At);
  // Hovered: the background, the arrow and the separator at the same point.
  Send(B, mMove, {10, 10});
  S = MakeRef<kxtest::TRecordingSurface>();
  B->Paint(S.Get());
  // The background may take more than one call, so the arrow and the separator are looked up from
  // the end of the list.
  ASSERT_GE(S->Calls.size(), 3u);
  EXPECT_EQ(S->Calls[S->Calls.size() - 2].At, At);
  EXPECT_EQ(S->Calls.back().At, At);
  TRect R{};
  B->GetPaintBounds(R);
  EXPECT_EQ(R, (TRect{0, 0, 45, 27}));
}

}  // namespace
