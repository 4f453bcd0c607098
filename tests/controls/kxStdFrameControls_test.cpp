/*
 * Checks buttons, check boxes, radio buttons, speed buttons and scroll bars on the fixture's root
 * control, without their styled looks: small subclasses fill in the abstract caption with null.
 * Most keys go through DispatchRootKey, so that focus, tab order and the per-root button helper
 * take part in the result. Events are counted by recorders that Listen subscribes for one code and
 * that Recorders keeps until teardown. EnterClicksFocusedButton is a global the button tests
 * share, so a test that changes it has to set it back to true.
 */
#include "Src/Composite/Controls/kxStdFrameControls.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/kxLists.h"
#include "tests/TestSupport.h"
#include "tests/controls/CaptionTestKit.h"

namespace {

using kxtest::ControlTest;
using kxtest::TCodeRecorder;

// The abstract parts filled in, as the styled modules do.
class TTestCheckBox : public TFrameCheckBox {
  KX_CLASS(TTestCheckBox, TFrameCheckBox)
 public:
  TFrameCaption* GetCaption() override { return nullptr; }
};
class TTestRadio : public TFrameRadioButton {
  KX_CLASS(TTestRadio, TFrameRadioButton)
 public:
  TFrameCaption* GetCaption() override { return nullptr; }
};
class TTestSpeedButton : public TFrameSpeedButton {
  KX_CLASS(TTestSpeedButton, TFrameSpeedButton)
 public:
  TFrameCaption* GetCaption() override { return nullptr; }
};

class StdControlsTest : public ControlTest {
 protected:
  template <class T>
  T* Make(int32_t X = 0) {
    // Each control is 20 wide and 10 high, so steps of 30 in X leave a gap of 10 between
    // neighbours.
    T* C = New<T>(Root->CreateChildFrame());
    C->SetBounds({X, 0, X + 20, 10});
    return C;
  }
  // One key through the root, as the window sends it; whether it ended handled.
  bool Key(uint16_t Code, TKeyAction Action = kDown, TShiftState Shift = {}) {
    return DispatchRootKey(Root, Code, Action, Shift);
  }
  TCodeRecorder* Listen(TFrameControl* C, int32_t Code) {
    TCodeRecorder* R = New<TCodeRecorder>();
    // Adopt takes over the reference New made, so the list owns the recorder; the pointer Listen
    // returns is borrowed and ends when TearDown clears the list.
    Recorders.push_back(TRef<TCodeRecorder>::Adopt(R));
    C->GetEvents()->Subscribe(Code, R);
    return R;
  }
  void TearDown() override {
    Recorders.clear();
    ControlTest::TearDown();
  }
  std::vector<TRef<TCodeRecorder>> Recorders;
};

TEST_F(StdControlsTest, OneButtonHelperPerRootInItsTags) {
  TFrameButton* A = Make<TFrameButton>();
  TFrameButton* B = Make<TFrameButton>(30);
  ASSERT_NE(A->Helper, nullptr);
  EXPECT_EQ(A->Helper, B->Helper);
  // The helper is kept in the root's tags under its class, so the second button finds the first
  // one's helper and the tag count stays 1.
  EXPECT_EQ(Root->FindTag(TButtonHelper::ClassInfo()), A->Helper);
  EXPECT_EQ(Root->GetTags()->GetCount(), 1);
  EXPECT_TRUE(A->TabStop);
  EXPECT_EQ(A->AutoSizeWidth, 3);

  // A disposed button clears only the slots that hold it.
  A->SetDefault(true);
  B->SetCancel(true);
  // B now fills the cancel and the focused slot and A only the default one, so each release shows
  // which slots it clears.
  B->SetFocus();
  // Taken while B is alive, because H is still read after both buttons are gone.
  TButtonHelper* H = A->Helper;
  ASSERT_EQ(H->FocusedButton, B);
  A->Release();
  EXPECT_EQ(H->DefaultButton, nullptr);
  EXPECT_EQ(H->CancelButton, B);
  EXPECT_EQ(H->FocusedButton, B);
  B->Release();
  EXPECT_EQ(H->CancelButton, nullptr);
  EXPECT_EQ(H->FocusedButton, nullptr);
}

TEST_F(StdControlsTest, EnterClicksTheFocusedOrTheDefaultButton) {
  TFrameButton* Ok = Make<TFrameButton>();
  TFrameButton* Other = Make<TFrameButton>(30);
  TTestCheckBox* Check = Make<TTestCheckBox>(60);
  TCodeRecorder* OkClicks = Listen(Ok, cnClick);
  TCodeRecorder* OtherClicks = Listen(Other, cnClick);
  Ok->SetDefault(true);

  Check->SetFocus();
  EXPECT_TRUE(Key(13)) << "the default button, with a check box focused";
  EXPECT_EQ(OkClicks->CountOf(cnClick), 1);

  Other->SetFocus();
  EXPECT_TRUE(Key(13));
  EXPECT_EQ(OtherClicks->CountOf(cnClick), 1) << "the focused button first";
  EXPECT_EQ(OkClicks->CountOf(cnClick), 1);

  // The checks in between do not stop the test, so the global is set back even when one fails.
  EnterClicksFocusedButton = false;
  EXPECT_TRUE(Key(13));
  EnterClicksFocusedButton = true;
  EXPECT_EQ(OkClicks->CountOf(cnClick), 2) << "only the default one when focus does not count";

  Other->SetEnabled(false);
  Check->SetFocus();
  Ok->SetEnabled(false);
  EXPECT_FALSE(Key(13)) << "a disabled default button";
  EXPECT_EQ(OkClicks->CountOf(cnClick), 2);
  EXPECT_FALSE(Key(13, kUp)) << "key-up is ignored";
}

TEST_F(StdControlsTest, EscClicksAnEnabledCancelButtonAndStaysUnhandled) {
  TFrameButton* Cancel = Make<TFrameButton>();
  TTestCheckBox* Check = Make<TTestCheckBox>(30);
  TCodeRecorder* Clicks = Listen(Cancel, cnClick);
  Check->SetFocus();
  EXPECT_FALSE(Key(27));
  EXPECT_EQ(Clicks->CountOf(cnClick), 0) << "no cancel button yet";
  Cancel->SetCancel(true);
  EXPECT_TRUE(Cancel->IsCancel());
  EXPECT_FALSE(Key(27)) << "still unhandled";
  EXPECT_EQ(Clicks->CountOf(cnClick), 1);
  Cancel->SetEnabled(false);
  EXPECT_FALSE(Key(27));
  EXPECT_EQ(Clicks->CountOf(cnClick), 1);
  Cancel->SetCancel(false);
  EXPECT_FALSE(Cancel->IsCancel());
}

// While Enter clicks the focused button, the look follows the focus: {true, 2, 1} is false, since
// the other button has the focus although this one is the default. The default button gets the
// look only with nothing focused. With the switch off the focus does not count, so {false, 2, 1}
// is true.
TEST_F(StdControlsTest, DefaultLook) {
  struct TCase {
    bool EnterFocused;
    int Focused;  // 0 none, 1 this, 2 the other button
    int Default;  // 0 none, 1 this, 2 the other button
    bool Look;
  };
  const TCase Cases[] = {
      {true, 0, 0, false}, {true, 0, 1, true},  {true, 0, 2, false}, {true, 1, 0, true},  {true, 1, 2, true},
      {true, 2, 1, false}, {true, 2, 2, false}, {false, 0, 1, true}, {false, 1, 0, false}, {false, 2, 1, true},
      {false, 1, 2, false},
  };
  TFrameButton* This = Make<TFrameButton>();
  TFrameButton* Other = Make<TFrameButton>(30);
  TButtonHelper* H = This->Helper;
  for (const TCase& C : Cases) {
    EnterClicksFocusedButton = C.EnterFocused;
    TFrameButton* Pick[] = {nullptr, This, Other};
    // The slots are set directly, so no control has to take the focus; index 0 of Pick empties a
    // slot.
    H->SetFocusedButton(Pick[C.Focused]);
    H->SetDefaultButton(Pick[C.Default]);
    EXPECT_EQ(This->IsDefaultLook(), C.Look) << C.EnterFocused << C.Focused << C.Default;
  }
  EnterClicksFocusedButton = true;
}

// Grey-first goes unchecked, neutral, checked and back to unchecked; grey-later goes unchecked,
// checked, neutral and back. Without grey only checked and unchecked alternate, and a neutral box
// goes to unchecked.
TEST_F(StdControlsTest, ToggleTable) {
  struct TCase {
    TCheckBoxState From;
    TCheckBoxState GrayedFirst, GrayedLater, NoGrayed;
  };
  const TCase Cases[] = {
      {cbs_Unchecked, cbs_Neutral, cbs_Checked, cbs_Checked},
      {cbs_Neutral, cbs_Checked, cbs_Unchecked, cbs_Unchecked},  // no grey, not grey-first
      {cbs_Checked, cbs_Unchecked, cbs_Neutral, cbs_Unchecked},
  };
  TTestCheckBox* Box = Make<TTestCheckBox>();
  TCodeRecorder* Clicks = Listen(Box, cnClick);
  for (const TCase& C : Cases) {
    const struct {
      bool AllowGrayed, GrayedFirst;
      TCheckBoxState Want;
    } Columns[] = {{true, true, C.GrayedFirst}, {true, false, C.GrayedLater}, {false, false, C.NoGrayed}};
    for (const auto& Col : Columns) {
      Box->AllowGrayed = Col.AllowGrayed;
      Box->GrayedFirst = Col.GrayedFirst;
      Box->SetState(C.From);
      Box->Toggle();
      EXPECT_EQ(Box->State, Col.Want) << int(C.From) << Col.AllowGrayed << Col.GrayedFirst;
    }
  }
  // The fourth combination, grey-first without grey allowed, is not among the columns: from
  // neutral it goes to checked, not to unchecked.
  EXPECT_EQ(NextCheckBoxState(cbs_Neutral, false, true), cbs_Checked);
  // Three states times three columns make nine toggles with one click each; SetState adds none.
  EXPECT_EQ(Clicks->CountOf(cnClick), 9);
}

TEST_F(StdControlsTest, SpaceOnACheckBox) {
  TTestCheckBox* Box = Make<TTestCheckBox>();
  TCodeRecorder* R = Listen(Box, cnClick);
  Box->SetFocus();
  EXPECT_TRUE(Key(32));
  EXPECT_TRUE(Box->GetChecked());
  EXPECT_FALSE(Key(32, kUp));
  EXPECT_FALSE(Key(u' ', kPress));

  Box->AllowToggle = false;
  EXPECT_TRUE(Key(32));
  EXPECT_TRUE(Box->GetChecked()) << "the state stays";
  EXPECT_EQ(R->CountOf(cnClick), 2) << "a click still";

  Box->AllowToggle = true;
  Box->SetEnabled(false);
  // The key goes straight to the box, so the refusal tested is the box's own and does not depend
  // on how the root routes keys.
  TRef<TKeyboardData> D = MakeRef<TKeyboardData>();
  D->Key = 32;
  D->Action = kDown;
  Box->KeyEvent(D.Get());
  EXPECT_FALSE(D->Handled);
  EXPECT_TRUE(Box->GetChecked()) << "a disabled box does not toggle";
  EXPECT_EQ(R->CountOf(cnClick), 2);

  TFontParams F;
  Box->GetFont(F);
  EXPECT_EQ(F.Colors.Color, ExtractRGB(StylesOf(0, 0)->Shadow3D)) << "greyed while disabled";
}

TEST_F(StdControlsTest, RadioGroups) {
  TTestRadio* R[3];
  for (int I = 0; I < 3; ++I) R[I] = Make<TTestRadio>(30 * I);
  TTestCheckBox* After = Make<TTestCheckBox>(100);
  R[0]->SetChecked(true);
  R[2]->SetChecked(true);
  R[1]->SetChecked(true);
  EXPECT_FALSE(R[0]->Checked);
  EXPECT_TRUE(R[1]->Checked);
  EXPECT_FALSE(R[2]->Checked);
  EXPECT_EQ(R[0]->GetCheckedInGroup(), R[1]);
  // True looks backwards and false forwards. The search does not wrap: after R[2] there is no
  // neighbour, although After follows it as a child of the same root.
  EXPECT_EQ(R[1]->FindGroupNeighbour(true), R[0]);
  EXPECT_EQ(R[2]->FindGroupNeighbour(false), nullptr);
  EXPECT_EQ(R[0]->GetTabStopModes(), (TTabStopModes{tsm_Arrows}));
  EXPECT_EQ(R[1]->GetTabStopModes(), (TTabStopModes{tsm_Tab, tsm_Arrows}));

  // Tab enters the group only at the checked button.
  Root->SetFocused(true);
  After->SetFocus();
  // From After the tab order wraps to the start and passes R[0], which takes only arrows; the next
  // Tab passes R[2] for the same reason.
  EXPECT_TRUE(Key(9, kPress));
  EXPECT_EQ(Root->ActiveChild, R[1]) << "Tab skips the unchecked ones";
  EXPECT_TRUE(Key(9, kPress));
  EXPECT_EQ(Root->ActiveChild, After);

  // Arrows reach every button and move the check along.
  R[1]->SetFocus();
  EXPECT_TRUE(Key(39));
  EXPECT_EQ(Root->ActiveChild, R[2]);
  EXPECT_TRUE(R[2]->Checked);
  EXPECT_FALSE(R[1]->Checked);
  // The first Left goes from R[2] to R[1], the second to R[0]; each step moves the focus and the
  // check together.
  EXPECT_TRUE(Key(37));
  EXPECT_TRUE(Key(37));
  EXPECT_EQ(Root->ActiveChild, R[0]);
  EXPECT_TRUE(R[0]->Checked);

  // Unchecking the active button clears the parent's active child.
  R[0]->SetChecked(false);
  EXPECT_EQ(Root->ActiveChild, nullptr);
}

TEST_F(StdControlsTest, StripHotkey) {
  // A pair of ampersands gives one, and a single one is dropped, also at the end: in "&&&" the
  // first two give "&" and the third goes.
  const struct {
    const char16_t* In;
    const char16_t* Out;
  } Cases[] = {{u"&File", u"File"}, {u"A&&B", u"A&B"}, {u"&&&", u"&"},  {u"x&", u"x"},
               {u"", u""},          {u"&", u""},       {u"a&b&c", u"abc"}, {u"&&&&", u"&&"}};
  for (const auto& C : Cases) {
    // Old content shows that the result replaces the string, also when the input is empty.
    UnicodeString Out = u"junk";
    StripHotkey(Out, C.In);
    EXPECT_EQ(Out, C.Out);
  }
  EXPECT_EQ(StripHotkeyFunc.Get(), &StripHotkey) << "installed by the module";
  EXPECT_EQ(FocusHelperFunc.Get(), &GetFocusHelper);
  // The styled bar's module sets the creator (its tests make bars).
  kxtest::HookGuard<TAllocFrameScrollBar> NoBars{ScrollBarCreator, nullptr};
  EXPECT_EQ(CreateHorzScrollBar(Root->CreateChildFrame(), u"h"), nullptr) << "no bar without a creator";
}

TEST_F(StdControlsTest, ButtonCaptionStripsHotkeysAndReportsChanges) {
  TFrameButton* B = Make<TFrameButton>();
  TCodeRecorder* R = Listen(B, cnChanged);
  TFrameCaption* C = B->GetCaption();
  EXPECT_EQ(B->GetCaption(), C);
  EXPECT_EQ(C->Parent, B);
  EXPECT_EQ(C->TextAlign, cta_Center);
  C->SetText(u"&Open");
  EXPECT_EQ(C->Text, u"Open");
  EXPECT_EQ(R->CountOf(cnChanged), 1) << "the caption's change becomes the button's";
  B->SetAutoSizeWidth(1);
  // The same value again reports nothing, so the count is one for the text and one for the first
  // width change.
  B->SetAutoSizeWidth(1);
  EXPECT_EQ(R->CountOf(cnChanged), 2);
}

TEST_F(StdControlsTest, SpeedButtonClickSource) {
  TTestSpeedButton* S = Make<TTestSpeedButton>();
  EXPECT_TRUE(S->Flat);
  std::vector<int> Seen;
  bool Raise = false;
  TCodeRecorder* R = Listen(S, cnClick);
  // ClickSource is set only while the click is being reported, so it has to be read inside the
  // listener: 1 for the button, 2 for the drop-down part.
  R->OnEvent = [&](TObject*, int32_t, TObject*) {
    Seen.push_back(S->ClickSource);
    if (Raise) throw std::runtime_error("listener");
  };
  S->ButtonClick();
  S->DropDownClick();
  EXPECT_EQ(Seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(S->ClickSource, 0);
  Raise = true;
  // A throwing listener must not leave the source set, or a later reader would take it for a click
  // still running.
  EXPECT_THROW(S->ButtonClick(), std::runtime_error);
  EXPECT_EQ(S->ClickSource, 0);
  EXPECT_THROW(S->DropDownClick(), std::runtime_error);
  EXPECT_EQ(S->ClickSource, 0);
  Raise = false;

  S->Toggle = true;
  S->ButtonClick();
  EXPECT_TRUE(S->Down) << "a toggling button latches";
  S->SetDropDown(true);
  // Without the drop-down part this click would toggle Down back to false; with it the latch stays
  // as it was.
  S->ButtonClick();
  EXPECT_TRUE(S->Down) << "not with a drop-down part";
}

TEST_F(StdControlsTest, ScrollBarParams) {
  TFrameScrollBar* B = New<TFrameScrollBar>(Root->CreateChildFrame(), sRight);
  EXPECT_FALSE(B->AcceptWheel);
  EXPECT_TRUE(B->IsVertical());
  TCodeRecorder* R = Listen(B, cnChanged);
  // Both values are held in 0 to 1: 1.5 becomes 1 and -0.2 becomes 0. The next call is clamped to
  // the same pair, so it is no change.
  B->SetParams(true, 1.5f, -0.2f);
  EXPECT_EQ(B->Position, 1.0f);
  EXPECT_EQ(B->PageSize, 0.0f);
  EXPECT_EQ(R->CountOf(cnChanged), 1);
  B->SetParams(true, 2.0f, -1.0f);
  EXPECT_EQ(R->CountOf(cnChanged), 1) << "the same values after clamping";
  // With false the values are stored without a report: the count stays 1, yet the page size of 0.5
  // is there after SetPosition.
  B->SetParams(false, 0.25f, 0.5f);
  EXPECT_EQ(R->CountOf(cnChanged), 1);
  B->SetPosition(0.5f);
  EXPECT_EQ(B->Position, 0.5f);
  EXPECT_EQ(B->PageSize, 0.5f);
  EXPECT_EQ(R->CountOf(cnChanged), 2);
  B->SetPosition(3, 4);  // the control's own position is still reachable
  EXPECT_EQ(B->GetPosition().X, 3);
  B->Release();
}

TEST_F(StdControlsTest, FocusHelperPerRoot) {
  TTestCheckBox* Box = Make<TTestCheckBox>();
  TFocusHelper* H = GetFocusHelper(Box);
  ASSERT_NE(H, nullptr);
  // A control and its root lead to the same helper, which the root owns; null gives null.
  EXPECT_EQ(GetFocusHelper(Root), H);
  EXPECT_EQ(H->GetOwner(), Root);
  EXPECT_TRUE(H->IsFocusShown());
  EXPECT_EQ(GetFocusHelper(nullptr), nullptr);
}

}  // namespace
