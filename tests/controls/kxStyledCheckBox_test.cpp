/*
 * Drives check boxes and radio buttons, made through their creators, and compares layout, hit
 * codes, clicks, painted images and the focus ring with worked pixel values. Mouse input goes
 * through Send, which asks the control for its hit code before delivering the event; presses on a
 * radio button's circle go straight to its Thumb instead. Clicks are read back from Log, so a
 * control has to pass through Listen first, which the Add helpers see to. Painting is checked by
 * handing Paint a fresh TImageSurface and reading its lists.
 */
#include "Src/Composite/Controls/kxStyledCheckBox.h"

#include <gtest/gtest.h>

#include <vector>

#include "Src/Composite/Controls/kxStyledRadioButton.h"
#include "drawing/kxVectorIcons.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "tests/controls/StyledTestKit.h"

namespace {

using kxtest::StyledControlTest;

// Lists the images drawn and where.
class TImageSurface : public kxtest::TRecordingSurface {
  KX_CLASS(TImageSurface, kxtest::TRecordingSurface)
 public:
  // The base call comes first to keep Calls filled, which tests read for the position; Images adds
  // the pointer, so that a test can tell which picture was drawn.
  void DrawImage(TImage* Image, const TRect& Clip, int32_t X, int32_t Y) override {
    kxtest::TRecordingSurface::DrawImage(Image, Clip, X, Y);
    Images.push_back(Image);
  }
  // Not forwarded to the base: pieces of the focus ring land in Tiles alone and don't mix with the
  // images.
  void TileImage(const TRect& Rect, TImage*, TPoint) override { Tiles.push_back(Rect); }
  std::vector<TImage*> Images;
  std::vector<TRect> Tiles;
};

class StyledCheckTest : public StyledControlTest {
 protected:
  TStyledCheckBox* AddCheckBox(const UnicodeString& Caption) {
    TFrameCheckBox* C = CheckBoxCreator(Root->CreateChildFrame(), u"c");
    EXPECT_TRUE(C->InheritsFrom(TStyledCheckBox::ClassInfo()));
    // An empty caption skips GetCaption altogether, so a test can check that sizing leaves Caption
    // null.
    if (!Caption.empty()) C->GetCaption()->SetText(Caption);
    Listen(C, cnClick);
    return static_cast<TStyledCheckBox*>(C);
  }
  TStyledRadioButton* AddRadio(const UnicodeString& Caption) {
    TFrameRadioButton* R = RadioButtonCreator(Root->CreateChildFrame(), u"r");
    EXPECT_TRUE(R->InheritsFrom(TStyledRadioButton::ClassInfo()));
    R->GetCaption()->SetText(Caption);
    Listen(R, cnClick);
    return static_cast<TStyledRadioButton*>(R);
  }
  // A mouse event with the hit code the device would have found.
  static void Send(TFrameControl* C, TMouseAction Action, TPoint Pos, int32_t Button = 0) {
    TRef<TMouseData> M = Mouse(Action, Pos, Button);
    // The hit code must be in the record before MouseEvent runs, since the control judges presses
    // and releases by it.
    M->Hit = C->MouseHitTest(M.Get());
    C->MouseEvent(M.Get());
  }
};

TEST_F(StyledCheckTest, BoxAndGapFollowTheScale) {
  struct TCase {
    float Scale;
    int32_t Box, Gap;
  };
  // Sizes are 13 and 6 times the scale, rounded to the nearest pixel: at 1.5 the box is 19.5, so
  // 20, and at 1.25 the gap is 7.5, so 8.
  const TCase Cases[] = {{1, 13, 6}, {2, 26, 12}, {1.5f, 20, 9}, {1.25f, 16, 8}};
  for (const TCase& C : Cases) {
    // Passing false keeps the style out of the item's list, so the TRef is its owner and it goes
    // away with this iteration.
    TRef<TCheckBoxStyle> S = MakeRef<TCheckBoxStyle>(Store->GetItem(u"checkbox"), false, C.Scale);
    EXPECT_EQ(S->BoxRect, (TRect{0, 0, C.Box, C.Box})) << C.Scale;
    EXPECT_EQ(S->Gap, C.Gap) << C.Scale;
  }
  TRef<TRadioButtonStyle> R = MakeRef<TRadioButtonStyle>(Store->GetItem(u"radiobtn"), false, 1.0f);
  for (int32_t K = 0; K < 3; ++K) EXPECT_EQ(R->GetImageName(K), u"CheckOpt");
  TRef<TCheckBoxStyle> S = MakeRef<TCheckBoxStyle>(Store->GetItem(u"checkbox"), false, 1.0f);
  EXPECT_EQ(S->GetImageName(cbs_Unchecked), u"CheckBox");
  EXPECT_EQ(S->GetImageName(cbs_Neutral), u"CheckNet");
  EXPECT_EQ(S->GetImageName(cbs_Checked), u"Check");
}

TEST_F(StyledCheckTest, AutoSizeAndRightToLeftPlaces) {
  TStyledCheckBox* C = AddCheckBox(u"12345678");  // 80 pixels
  // Box 13, gap 6 and caption 80 make 99.
  EXPECT_EQ(C->Width, 99);
  EXPECT_EQ(C->Height, 13);
  EXPECT_EQ(C->Caption->GetBounds(), (TRect{19, 0, 99, 13}));
  EXPECT_EQ(C->Style, AddCheckBox(u"x")->Style) << "one style per kind and scale";

  C->RightToLeft = true;
  // Auto size goes off so that the width can be 120 instead of the 99 the caption needs.
  C->SetAutoSize(false);
  C->SetSize(120, 40);
  EXPECT_EQ(C->Height, 13) << "the row is the box's height";
  C->UpdateLayout();
  // Mirrored, the box ends at the right edge: 120 - 13 = 107. The caption ends one gap before it,
  // 107 - 6 = 101, and starts at 101 - 80 = 21, so x = 104 is gap and x = 10 lies outside.
  EXPECT_EQ(C->Style->GetBoxRect(120, true), (TRect{107, 0, 120, 13}));
  EXPECT_EQ(C->Caption->GetBounds(), (TRect{21, 0, 101, 13}));
  EXPECT_EQ(C->HitCode(110, 5), 2);
  EXPECT_EQ(C->HitCode(104, 5), 1);
  EXPECT_EQ(C->HitCode(50, 5), 3);
  EXPECT_EQ(C->HitCode(10, 5), 0);
  // A caption wider than the room is cut at the left edge.
  EXPECT_EQ(C->Style->GetCaptionRect(120, true, 500), (TRect{0, 0, 101, 13}));
  EXPECT_EQ(C->Style->GetCaptionRect(50, false, 500), (TRect{19, 0, 50, 13}));
}

TEST_F(StyledCheckTest, HitCodesOfBoxCaptionAndGap) {
  TStyledCheckBox* C = AddCheckBox(u"12345678");
  struct TCase {
    TPoint P;
    int32_t Code;
  };
  // The points sit on both sides of each border along x. Right and bottom edges are exclusive: 12
  // is the last box pixel, 13 to 18 are gap, 19 to 98 caption, and 99 is outside.
  for (const TCase& T : {TCase{{0, 0}, 2}, TCase{{12, 12}, 2}, TCase{{13, 6}, 1}, TCase{{18, 6}, 1},
                         TCase{{19, 6}, 3}, TCase{{98, 12}, 3}, TCase{{99, 6}, 0}, TCase{{5, 13}, 0}}) {
    EXPECT_EQ(C->HitCode(T.P.X, T.P.Y), T.Code) << T.P.X << "," << T.P.Y;
    TRef<TMouseData> M = Mouse(mMove, T.P);
    EXPECT_EQ(C->MouseHitTest(M.Get()), T.Code) << "the code reaches the mouse data";
  }
  TStyledCheckBox* Bare = AddCheckBox({});
  EXPECT_EQ(Bare->Width, 19) << "box and gap";
  EXPECT_EQ(Bare->HitCode(5, 5), 2);
  EXPECT_EQ(Bare->HitCode(15, 5), 0) << "without a caption only the box hits";
  EXPECT_EQ(Bare->Caption, nullptr) << "sizing made no caption";
}

TEST_F(StyledCheckTest, TogglesAtReleaseOnlyOverTheControl) {
  TStyledCheckBox* C = AddCheckBox(u"12345678");
  Send(C, mMove, {50, 5});
  Send(C, mDown, {50, 5}, 1);
  EXPECT_TRUE(C->Focused);
  EXPECT_EQ(C->State, cbs_Unchecked) << "nothing at the press";
  Send(C, mUp, {50, 5}, 1);
  EXPECT_EQ(C->State, cbs_Checked);
  EXPECT_EQ(Log->Count(C, cnClick), 1);

  Send(C, mMove, {5, 5});
  Send(C, mDown, {5, 5}, 1);
  Send(C, mMove, {150, 5});  // moved off: hit 0
  Send(C, mUp, {150, 5}, 1);
  EXPECT_EQ(C->State, cbs_Checked) << "released off the control";

  Send(C, mMove, {5, 5});
  Send(C, mDown, {5, 5}, 1);
  // The release below lands on the box again with a valid hit code, so it is MouseLeave alone that
  // has to cancel the press.
  C->MouseLeave();
  Send(C, mUp, {5, 5}, 1);
  EXPECT_EQ(C->State, cbs_Checked) << "the pointer left";
  Send(C, mDown, {5, 5}, 4);
  Send(C, mUp, {5, 5}, 4);
  // The count still being 1 covers the two cancelled presses above as well as button 4.
  EXPECT_EQ(Log->Count(C, cnClick), 1) << "other buttons do nothing";
}

TEST_F(StyledCheckTest, DisabledBoxIsGreyAndIgnoresTheMouse) {
  TStyledCheckBox* C = AddCheckBox(u"12345678");
  C->SetChecked(true);
  TRef<TImageSurface> S = MakeRef<TImageSurface>();
  C->Paint(S.Get());
  ASSERT_EQ(S->Images.size(), 2u);
  // The first index of Images is 1 for enabled and 0 for disabled. A checked box paints two
  // layers: the unchecked picture, then the mark over it.
  EXPECT_EQ(S->Images[0], C->Style->Images[1][cbs_Unchecked]);
  EXPECT_EQ(S->Images[1], C->Style->Images[1][cbs_Checked]);
  EXPECT_EQ(S->Calls[0].At, (TPoint{0, 0})) << "centred in the box";

  C->SetEnabled(false);
  // A new surface is needed because the lists keep growing from one Paint to the next.
  S = MakeRef<TImageSurface>();
  C->Paint(S.Get());
  ASSERT_EQ(S->Images.size(), 2u);
  EXPECT_EQ(S->Images[0], C->Style->Images[0][cbs_Unchecked]);
  EXPECT_EQ(S->Images[1], C->Style->Images[0][cbs_Checked]);
  // The grey pictures are the ramp's colour at 0.5.
  TBitmap* B = C->Style->Images[0][cbs_Checked]->GetBitmap();
  const TFColorA Grey = ColorAOf(StyleRampColor(Store.Get(), 0.5f));
  bool Found = false;
  std::vector<TFColorA> Row(size_t(B->GetWidth()));
  // Looks for the first fully opaque pixel and compares its colour alone. Found makes the test
  // fail, not pass silently, if the mark has no such pixel.
  for (int32_t Y = 0; Y < B->GetHeight() && !Found; ++Y) {
    B->GetPixels32(Row, 0, 0, Y, B->GetWidth());
    for (const TFColorA& P : Row)
      if (P.A == 255) {
        EXPECT_EQ((TFColor{P.B, P.G, P.R}), (TFColor{Grey.B, Grey.G, Grey.R}));
        Found = true;
        break;
      }
  }
  EXPECT_TRUE(Found) << "an opaque pixel of the mark";

  // The same move, press and release toggle an enabled box.
  Send(C, mMove, {5, 5});
  Send(C, mDown, {5, 5}, 1);
  Send(C, mUp, {5, 5}, 1);
  EXPECT_TRUE(C->GetChecked());
  EXPECT_EQ(Log->Count(C, cnClick), 0);
}

TEST_F(StyledCheckTest, FocusFrameAroundTheCaptionLine) {
  TStyledCheckBox* C = AddCheckBox(u"12345678");
  C->SetFocus();
  TRef<TImageSurface> S = MakeRef<TImageSurface>();
  C->Paint(S.Get());
  // The caption is one 16-pixel line in a 13-pixel row: top (13 - 16) div 2 = -1.
  ASSERT_EQ(S->Tiles.size(), 4u);
  EXPECT_EQ(S->Tiles[0], (TRect{19, -1, 99, 0}));
  // The paint bounds hold the whole ring (the area repainted when focus
  // leaves): a line left outside them stays behind on the screen.
  TRect R{0, 0, 0, 0};
  C->GetPaintBounds(R);
  // The union of the box, 0 to 13, and the caption line, which runs from -1 to -1 + 16 = 15.
  EXPECT_EQ(R, (TRect{0, -1, 99, 15}));
  for (const TRect& T : S->Tiles) {
    TRect Inside = T;
    // Clipping a piece to the bounds leaves it unchanged only if it lies wholly inside them.
    EXPECT_TRUE(IntersectRect(Inside, R) && Inside == T) << "ring piece outside the paint bounds";
  }
  Root->SetActiveChild(nullptr);
  S = MakeRef<TImageSurface>();
  C->Paint(S.Get());
  EXPECT_TRUE(S->Tiles.empty());
}

TEST_F(StyledCheckTest, RadioChecksAtThePressOnCircleOrCaption) {
  TStyledRadioButton* A = AddRadio(u"first");
  TStyledRadioButton* B = AddRadio(u"second");
  B->SetPosition(0, 20);
  EXPECT_EQ(A->Width, 13 + 6 + 50);
  EXPECT_EQ(A->Thumb->GetBounds(), (TRect{0, 0, 13, 13}));
  EXPECT_FALSE(A->HitTest(5, 5)) << "the circle is the thumb's";
  EXPECT_TRUE(A->HitTest(30, 5));

  // The circle: the thumb clicks at its press.
  TRef<TMouseData> M = Mouse(mDown, {6, 6}, 1);
  // Delivered to the thumb directly, in the thumb's own coordinates, because the radio button
  // itself reports no hit on the circle.
  A->Thumb->MouseEvent(M.Get());
  EXPECT_TRUE(A->Checked) << "at the press, not the release";
  EXPECT_EQ(Log->Count(A, cnClick), 1);
  EXPECT_EQ(A->Thumb->Overlay, A->Style->Images[1][cbs_Checked]);

  Send(B, mDown, {30, 5}, 1);  // the caption
  EXPECT_TRUE(B->Checked);
  EXPECT_FALSE(A->Checked) << "one of the group";
  // Losing the check also takes the mark off, as the mark is the thumb's overlay.
  EXPECT_EQ(A->Thumb->Overlay, nullptr);
  EXPECT_EQ(Log->Count(B, cnClick), 1);
}

// A disabled radio button ignores presses on its caption and its circle.
TEST_F(StyledCheckTest, DisabledRadioIgnoresPresses) {
  TStyledRadioButton* A = AddRadio(u"first");
  A->SetEnabled(false);
  Send(A, mDown, {30, 5}, 1);
  TRef<TMouseData> M = Mouse(mDown, {6, 6}, 1);
  // Disabling the radio button has to reach its thumb too, since this press bypasses the button's
  // own MouseEvent.
  A->Thumb->MouseEvent(M.Get());
  EXPECT_FALSE(A->Checked);
  EXPECT_FALSE(A->Focused);
  EXPECT_EQ(Log->Count(A, cnClick), 0);
}

TEST_F(StyledCheckTest, RadioKeepsItsMarkColourUntilItsStateChanges) {
  TStyledRadioButton* A = AddRadio(u"first");
  A->SetChecked(true);
  TImage* Enabled = A->Thumb->Overlay;
  ASSERT_NE(Enabled, nullptr);
  A->SetEnabled(false);
  EXPECT_EQ(A->Thumb->Overlay, Enabled) << "disabling keeps the mark";
  // Going through false makes the next SetChecked a real change, which is when the overlay is
  // picked again, now from the disabled row of Images.
  A->SetChecked(false);
  A->SetChecked(true);
  EXPECT_EQ(A->Thumb->Overlay, A->Style->Images[0][cbs_Checked]) << "the grey mark after a change";
}

}  // namespace
