/*
 * Checks that a styled button takes its size, state, clicks and image from a styles text, its
 * caption and the mouse and key events sent to it. The fixture creates buttons under a shared
 * root, sends them made-up events and reads the result from the button's fields and the event log.
 * Tests that need another scale or styles text call MakeRoot before adding buttons, since new
 * buttons become children of the current Root. The expected pixel numbers rest on a test device
 * whose text is 16 pixels high.
 */
#include "Src/Composite/Controls/kxStyledButton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kxLists.h"
#include "drawing/kxVectorIcons.h"
#include "tests/controls/StyledTestKit.h"

namespace {

using kxtest::StyledControlTest;

// Styles without "def_w" and "content_marg" anywhere.
constexpr std::string_view BareStyles =
    "[lightcolors]\r\nmin=#000000\r\nmax=#FFFFFF\r\n[darkcolors]\r\nmin=#FFFFFF\r\nmax=#000000\r\n"
    "[default]\r\nobject def\r\n  fone=0\r\n  color=1\r\n  frame=1\r\n  round=0\r\nend\r\n";

class StyledButtonTest : public StyledControlTest {
 protected:
  // Goes through ButtonCreator, so the creator's choice of class is checked along with the button.
  // With an empty Caption the text is left alone, and cnClick is logged from the start so that
  // Clicks can count it.
  TStyledButton* AddButton(const UnicodeString& Caption = {}) {
    TFrameButton* B = ButtonCreator(Root->CreateChildFrame(), u"b");
    EXPECT_TRUE(B->InheritsFrom(TStyledButton::ClassInfo()));
    if (!Caption.empty()) B->GetCaption()->SetText(Caption);
    Listen(B, cnClick);
    return static_cast<TStyledButton*>(B);
  }
  // The state the button shows, by name.
  static std::string Shown(TStyledButton* B) {
    // State is compared by pointer, so this relies on GetState returning the same object for the
    // same name and scale. The scale must therefore be the button's own.
    for (const char16_t* N : {u"def", u"hot", u"down", u"focused", u"disabled"})
      if (B->State == B->Style->Item->GetState(N, float(B->GetScaleX())))
        return std::string(N, N + std::char_traits<char16_t>::length(N));
    return "?";
  }
  void Send(TStyledButton* B, TMouseAction Action, TPoint Pos, int32_t Button = 0, bool Captured = false) {
    TRef<TMouseData> M = Mouse(Action, Pos, Button, Captured);
    B->MouseEvent(M.Get());
  }
  // Returns whether the button took the key. The local reference keeps the event alive after
  // KeyEvent, so Handled can still be read.
  bool SendKey(TStyledButton* B, TKeyAction Action) {
    TRef<TKeyboardData> K = Key(32, Action);
    B->KeyEvent(K.Get());
    return K->Handled;
  }
  // The count runs over the whole test and is not reset between steps, so later checks expect the
  // running total.
  int32_t Clicks(TStyledButton* B) const { return Log->Count(B, cnClick); }
};

TEST_F(StyledButtonTest, SizesFollowTheStyleAtEveryScale) {
  struct TCase {
    double Scale;
    int32_t W0, H0, Fitted;  // Fitted: width flags 4 with a 100-pixel caption
  };
  // W0 = round(85 s); H0 = the 16-pixel text + round(12 s); Fitted = 100 + round(20 s).
  const TCase Cases[] = {{1, 85, 28, 120}, {1.25, 106, 31, 125}, {1.5, 128, 34, 130}, {2, 170, 40, 140}};
  for (const TCase& C : Cases) {
    MakeRoot(C.Scale, 0, DefaultStylesText);
    TStyledButton* Empty = AddButton();
    EXPECT_EQ(Empty->Width, C.W0) << C.Scale;
    EXPECT_EQ(Empty->Height, C.H0) << C.Scale;
    // The ten characters measure 100 pixels at each scale here; only the margins and the default
    // width grow.
    TStyledButton* Fit = AddButton(u"0123456789");
    EXPECT_EQ(Fit->Width, C.W0) << "flags 3: exactly the preferred size";
    Fit->SetAutoSizeWidth(4);
    EXPECT_EQ(Fit->Width, C.Fitted) << C.Scale;
    EXPECT_EQ(Fit->Height, C.H0);
    EXPECT_EQ(Fit->GetPreferredWidth(), C.Fitted);
    Fit->SetAutoSizeWidth(5);  // at least the preferred width
    // The one-letter caption with its margins needs less than the default width, so the width
    // falls back to W0 instead of shrinking to the text.
    Fit->GetCaption()->SetText(u"x");
    EXPECT_EQ(Fit->Width, C.W0) << C.Scale;
    // The caption sits in the content margins.
    const TRect R = Fit->GetCaption()->GetBounds();
    EXPECT_EQ(R.Left, RoundHalfEven(10 * C.Scale));
    EXPECT_EQ(R.Top, RoundHalfEven(6 * C.Scale));
    // The two side margins are rounded as one sum, not one by one. At scale 1.25 the left is 12.5,
    // rounded to 12, and the sum is 25, so Right is 106 - 25 + 12 = 93, leaving 13 on the right.
    EXPECT_EQ(R.Right, Fit->Width - RoundHalfEven(20 * C.Scale) + R.Left);
  }
}

TEST_F(StyledButtonTest, OneUnscaledStylePerItemMeasuredOnce) {
  TStyledButton* A = AddButton();
  TStyledButton* B = AddButton();
  EXPECT_EQ(A->Style, B->Style);
  EXPECT_DOUBLE_EQ(A->Style->TextHeight, 16.0);
  // The same store at scale 2: the same object, its text height not measured again.
  TRef<kxtest::TTextDevice> Device2 = MakeRef<kxtest::TTextDevice>();
  // 192 dots per inch is twice the usual 96, hence scale 2.
  Device2->ScaleX = Device2->ScaleY = 192;
  TRef<TControlStyles> Styles2 = MakeRef<TControlStyles>(Store.Get(), Device2.Get());
  kxtest::TStyledRoot* Root2 = New<kxtest::TStyledRoot>(Device2->CreateRootFrame());
  Root2->Styles = Styles2.Get();
  auto* C = static_cast<TStyledButton*>(ButtonCreator(Root2->CreateChildFrame(), u"c"));
  EXPECT_EQ(C->Style, A->Style);
  EXPECT_EQ(C->Width, 170);
  EXPECT_EQ(C->Height, 32 + 24) << "2 x the 16 measured at scale 1, + round(12 x 2); measured again it would be 40";
  // Root2 is held by a plain pointer, so the test frees it itself, while Styles2 and Device2 are
  // still referenced.
  Free(Root2);
  FreePendingHandlers();
}

TEST_F(StyledButtonTest, MissingKeysGiveTheDefaults) {
  MakeRoot(1, 0, BareStyles);
  TStyledButton* B = AddButton(u"0123456789");
  EXPECT_EQ(B->Style->DefWidth, 85);
  for (float M : B->Style->ContentMargins) EXPECT_EQ(M, 5.0f);
  EXPECT_EQ(B->Width, 85);
  // The default margins of 5 above and below add 10 to the text height; in the same way the fitted
  // width below is 100 + 10.
  EXPECT_EQ(B->Height, 16 + 10);
  B->SetAutoSizeWidth(4);
  EXPECT_EQ(B->Width, 110);
}

// "def_w" and "content_marg" come from the styles text: unreadable and
// non-finite numbers give the defaults and every value is held to +-4096.
TEST_F(StyledButtonTest, StyleKeysAreHeldToSaneValues) {
  struct TCase {
    const char* DefW;
    const char* Margins;
    int32_t Width;
    float L, T, R, B;
  };
  // 1e30 is finite and gets clamped to 4096, while 1e400 is too large for a number and gives the
  // default 5. A margin that is empty, unreadable or absent falls back alone: "3,,x" keeps its 3
  // and fills the other three with 5.
  const TCase Cases[] = {
      {"99999999", "1e30,6,-1e30,6", 4096, 4096, 6, -4096, 6},
      {"-7000", "nan,inf,-inf,1e400", -4096, 5, 5, 5, 5},
      {"abc", "3,,x", 85, 3, 5, 5, 5},
      {"120", "1.5,2,3,4", 120, 1.5f, 2, 3, 4},
      {"120", "1, 2 ,3", 120, 1, 5, 3, 5},  // blanks make no number
  };
  for (const TCase& C : Cases) {
    const std::string Text = std::string(BareStyles) + "[btn]\r\ndef_w=" + C.DefW + "\r\ncontent_marg=" + C.Margins + "\r\n";
    TRef<TStylesStore> S = kxtest::StoreOf(Text, 1);  // dark: no light section override
    // The style is initialised directly from the item, so no button, scale or rounding affects the
    // values compared.
    TRef<TButtonStyle> Style = MakeRef<TButtonStyle>();
    Style->Init(S->GetItem(u"btn"));
    EXPECT_EQ(Style->DefWidth, C.Width) << C.DefW;
    EXPECT_EQ(Style->ContentMargins[0], C.L) << C.Margins;
    EXPECT_EQ(Style->ContentMargins[1], C.T) << C.Margins;
    EXPECT_EQ(Style->ContentMargins[2], C.R) << C.Margins;
    EXPECT_EQ(Style->ContentMargins[3], C.B) << C.Margins;
  }
}

TEST_F(StyledButtonTest, StatePriority) {
  TStyledButton* B = AddButton();
  TStyledButton* Other = AddButton();
  struct TCase {
    bool Disabled, Down, KeyDown, MouseDown, Hot, Focus, Default;
    const char* Want;
  };
  // Rows run from the strongest state to the weakest. A mouse press shows "down" only while Hot is
  // also set; MouseDown alone shows "hot". Down and KeyDown need no pointer over the button.
  const TCase Cases[] = {
      {true, true, true, true, true, true, true, "disabled"},
      {false, true, false, false, false, true, true, "down"},
      {false, false, true, false, false, true, false, "down"},
      {false, false, false, true, true, true, false, "down"},
      {false, false, false, true, false, true, false, "hot"},
      {false, false, false, false, true, true, true, "hot"},
      {false, false, false, false, false, true, false, "focused"},
      {false, false, false, false, false, false, true, "focused"},
      {false, false, false, false, false, false, false, "def"},
  };
  for (const TCase& C : Cases) {
    // Focus is moved before the flags are written, because losing the focus clears KeyDown.
    if (C.Focus)
      B->SetFocus();
    else
      Other->SetFocus();
    B->SetDefault(C.Default);
    if (!C.Focus) Root->SetActiveChild(nullptr);  // no focused button: the default one looks default
    B->SetEnabled(!C.Disabled);
    B->SetDown(C.Down);
    B->KeyDown = C.KeyDown;
    B->MouseDown = C.MouseDown;
    B->Hot = C.Hot;
    // The flags above are plain field writes, so the state has to be worked out again by hand
    // before it is read.
    B->UpdateButtonState();
    EXPECT_EQ(Shown(B), C.Want) << "case " << (&C - Cases);
  }
}

TEST_F(StyledButtonTest, PressDraggedOffAndOutsideTheShape) {
  TStyledButton* B = AddButton();
  B->SetPosition(10, 10);
  Send(B, mMove, {20, 10});
  EXPECT_EQ(Shown(B), "hot");
  Send(B, mDown, {20, 10}, 1);
  EXPECT_EQ(Shown(B), "down");
  EXPECT_TRUE(B->Focused) << "a tab stop takes the focus";
  // 200 lies well past the 85-pixel width, and Captured stands for the mouse still being held by
  // the pressed button.
  Send(B, mMove, {200, 10}, 0, true);  // off the shape
  EXPECT_EQ(Shown(B), "hot") << "pressed, pointer outside";
  Send(B, mUp, {200, 10}, 1, true);
  EXPECT_EQ(Clicks(B), 0);

  Send(B, mMove, {20, 10});
  // The release outside ended the first press, so a click needs a new press and release, both over
  // the shape.
  Send(B, mDown, {20, 10}, 1);
  Send(B, mUp, {20, 10}, 1, true);
  EXPECT_EQ(Clicks(B), 1) << "released over it";

  // The corner lies inside the rectangle but outside the rounded shape.
  TStyledButton* C = AddButton();
  EXPECT_FALSE(C->HitTest(0, 0));
  Send(C, mMove, {0, 0});
  Send(C, mDown, {0, 0}, 1);
  // The press at the corner never starts, so the release that follows has nothing to turn into a
  // click.
  EXPECT_FALSE(C->MouseDown);
  EXPECT_FALSE(C->Focused);
  Send(C, mUp, {0, 0}, 1);
  EXPECT_EQ(Clicks(C), 0);

  // A disabled button ignores the mouse.
  C->SetEnabled(false);
  Send(C, mMove, {20, 10});
  Send(C, mDown, {20, 10}, 1);
  Send(C, mUp, {20, 10}, 1);
  EXPECT_EQ(Clicks(C), 0);
  EXPECT_EQ(Shown(C), "disabled");
}

TEST_F(StyledButtonTest, SpaceHoldsDownAndClicksOnceAtRelease) {
  TStyledButton* B = AddButton();
  TStyledButton* Other = AddButton();
  B->SetFocus();
  EXPECT_TRUE(SendKey(B, kDown));
  EXPECT_EQ(Shown(B), "down");
  EXPECT_TRUE(SendKey(B, kDown)) << "repeats are swallowed";
  EXPECT_TRUE(SendKey(B, kDown));
  EXPECT_EQ(Clicks(B), 0);
  // Three key-downs and one release make a single click, since the click comes from the release.
  EXPECT_TRUE(SendKey(B, kUp));
  EXPECT_EQ(Clicks(B), 1);
  EXPECT_EQ(Shown(B), "focused");

  EXPECT_TRUE(SendKey(B, kDown));
  // Losing the focus cancels the press without a click, so the later release is not handled and
  // the total stays at 1.
  Other->SetFocus();  // the focus goes while Space is held
  EXPECT_FALSE(B->KeyDown);
  EXPECT_EQ(Shown(B), "def");
  EXPECT_FALSE(SendKey(B, kUp)) << "no press left to end";
  EXPECT_EQ(Clicks(B), 1);

  TRef<TKeyboardData> Enter = Key(13, kDown);
  B->KeyEvent(Enter.Get());
  EXPECT_FALSE(Enter->Handled) << "Enter is the button helper's";
}

TEST_F(StyledButtonTest, FocusedAndDefaultButtonsLookFocused) {
  TStyledButton* A = AddButton();
  TStyledButton* B = AddButton();
  B->SetDefault(true);
  EXPECT_EQ(Shown(B), "focused") << "no button focused: the default looks default";
  EXPECT_EQ(Shown(A), "def");
  A->SetFocus();
  EXPECT_EQ(Shown(A), "focused");
  EXPECT_EQ(Shown(B), "def") << "the focused button takes the default look";
}

TEST_F(StyledButtonTest, DisabledCaptionIsShadow3D) {
  TStyledButton* B = AddButton(u"Cancel");
  TFontParams F;
  B->GetCaption()->GetFont(F);
  // Makes sure the enabled colour differs first; otherwise the check after disabling would pass
  // without any change.
  EXPECT_NE(F.Colors.Color, ExtractRGB(Styles->Shadow3D));
  B->SetEnabled(false);
  B->GetCaption()->GetFont(F);
  EXPECT_EQ(F.Colors.Color, ExtractRGB(Styles->Shadow3D));
  EXPECT_EQ(Shown(B), "disabled");
}

TEST_F(StyledButtonTest, PaintsTheStateImageAtItsSize) {
  TStyledButton* B = AddButton(u"Ok");
  TRef<kxtest::TRecordingSurface> S = MakeRef<kxtest::TRecordingSurface>();
  B->Paint(S.Get());
  // Stops the test here if nothing was drawn, because the next line reads Calls[0]. The caption
  // adds no call of its own to the button's Paint.
  ASSERT_EQ(S->Calls.size(), 1u);
  EXPECT_EQ(S->Calls[0].Kind, kxtest::TSurfaceCall::DrawImage);
  ASSERT_NE(B->View, nullptr);
  // The view is keyed by the pixel size it was made for, which must match the button's current
  // size.
  EXPECT_EQ(B->View->KeyW, B->Width);
  EXPECT_EQ(B->View->KeyH, B->Height);
  TStageView* Old = B->View;
  // Flags 4 fit the width to the two-letter caption in place of the default 85, which changes the
  // size and so the key.
  B->SetAutoSizeWidth(4);
  EXPECT_NE(B->View, Old) << "a new size drops the view";
  TRect R{0, 0, 0, 0};
  B->GetPaintBounds(R);
  EXPECT_EQ(R, (TRect{0, 0, B->Width, B->Height}));
}

}  // namespace
