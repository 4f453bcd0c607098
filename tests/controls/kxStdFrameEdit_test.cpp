// The single-line editor: layout and scrolling, selection, undo, the context
// menu, keys, characters and the mouse.

#include "Src/Composite/Controls/kxStdFrameEdit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "app/kxTimer2.h"
#include "tests/controls/EditTestKit.h"

using namespace kxtest;

namespace {

// Each 16-bit unit becomes one char and nothing is encoded, which keeps ASCII text readable in
// messages.
std::string Utf8(const UnicodeString& S) { return std::string(S.begin(), S.end()); }

// Records what the editor reports to its undo object.
class TRecordingUndo : public TEditTextUndo {
  KX_CLASS(TRecordingUndo, TEditTextUndo)
 public:
  // Asked before an edit; with Answer set to false the editor must drop the edit. The call is
  // counted either way.
  bool BeforeReplace(const UnicodeString&) override {
    ++Replaces;
    return Answer;
  }
  void SelectionChanged(int32_t, int32_t) override { ++Selections; }
  bool Undo(bool) override { return false; }
  bool CanUndo(bool) override { return false; }
  int32_t Replaces = 0, Selections = 0;
  bool Answer = true;
};

// Counts the selection events of an input client.
struct TClientEvents {
  int32_t Count = 0;
  // The comparison adds 1 for a selection event and 0 for every other one.
  void On(TTextInputClient*, TTextInputClientEventID Id, TObject*) { Count += Id == ice_SelectionCange; }
};

}  // namespace

// ---- layout and scrolling ----

TEST_F(EditTest, PosFromXIsTheNearestBoundaryTiesLeft) {
  Device->Advance = 0;  // widths 4 + code mod 13: uneven boundaries
  for (THTextAlign Align : {hta_Left, hta_Center, hta_Right}) {
    for (const UnicodeString& Text : {UnicodeString(u"Wide mix of glyphs"), UnicodeString(u"a"), UnicodeString()}) {
      SCOPED_TRACE(Utf8(Text) + " align " + std::to_string(int(Align)));
      E->SetAlignment(Align);
      E->SetText(Text);
      TTextStore* S = E->GetStore();
      // Off is the room left of the text when it is centred or right-aligned.
      const int32_t Len = S->Length(), Off = E->AlignOffset();
      // The range starts left of the editor and ends well past its 100 pixels, so both ends of the
      // text are covered.
      for (int32_t X = -5; X < 260; ++X) {
        // Turns the editor's x into the text's own x: the scroll is added because the text has
        // moved left by it, the alignment offset taken off because the text starts further right.
        const int32_t Ex = X + E->GetScroll() - Off;
        int32_t Want = 0;
        // Past the end of the text the answer is Len + 1, one more than the last caret position.
        // Callers that place a caret have to allow for it.
        if (Ex > S->CharX(Len + 1)) {
          Want = Len + 1;
        } else {
          int32_t Best = 1 << 30;
          for (int32_t I = 0; I <= Len; ++I) {
            // CharX counts characters from 1, so boundary I, left of character I + 1, is at
            // CharX(I + 1).
            const int32_t D = std::abs(S->CharX(I + 1) - Ex);
            // The strict comparison keeps the earlier boundary on a tie: between boundaries at 0
            // and 10, x 5 gives the left one.
            if (D < Best) {
              Best = D;
              Want = I;
            }
          }
        }
        ASSERT_EQ(E->PosFromX(X), Want) << "x " << X;
      }
    }
  }
}

TEST_F(EditTest, CaretMovesScrollInStepsAndHomeScrollsBack) {
  // The caret's own pixel counts too: 1000 + 1 - 100 gives a scroll of 901, and the caret at 1000
  // then stands at 99, the last pixel of the view.
  Prepare(UnicodeString(100, u'a'), 100);  // 1000 px in a 100 px editor
  // v = 99, over = 901: at the end the text's end meets the right edge.
  EXPECT_EQ(E->GetScroll(), 901);
  EXPECT_EQ(E->GetCaretX(), 99);
  // Moving left scrolls only when the caret leaves the view, 64 at a time.
  struct {
    // Caret 91 is at x 910, still right of 901. Caret 90 is at 900, outside, so the scroll drops
    // by 64 to 837. Caret 84 at 840 is inside that view, and 83 at 830 needs another step, to 773.
    int32_t Caret, Scroll;
  } Steps[] = {{91, 901}, {90, 837}, {84, 837}, {83, 773}};
  for (auto S : Steps) {
    while (E->GetCaret() > S.Caret) Down(37);
    EXPECT_EQ(E->GetScroll(), S.Scroll) << "caret " << S.Caret;
  }
  Down(36);  // Home
  EXPECT_EQ(E->GetCaret(), 0);
  EXPECT_EQ(E->GetScroll(), 0);
  // Typing at the end keeps the caret at the right edge.
  Down(35);
  Type(u"bbb");
  // Three more characters make 1030 pixels, and 1030 + 1 - 100 is 931.
  EXPECT_EQ(E->GetScroll(), 931);
  EXPECT_EQ(E->GetCaretX(), 99);
  // A narrower editor steps by its width less one.
  TFrameEditText* N = NewEditor(30);
  N->SetFocus();
  N->SetText(UnicodeString(20, u'x'));  // caret 20, over 171
  // The same sum for the narrow editor: 200 + 1 - 30 is 171. A step is 29 here, since 64 would
  // jump over more than the whole view.
  EXPECT_EQ(N->GetScroll(), 171);
  N->SetSelection(16, 16);  // cx 160 < 171: one step of 29
  EXPECT_EQ(N->GetScroll(), 142);
}

TEST_F(EditTest, FittingTextKeepsScrollZeroAndAligns) {
  Prepare(u"abcd", 4);  // 40 px in 100
  EXPECT_EQ(E->GetScroll(), 0);
  EXPECT_EQ(E->AlignOffset(), 0);
  E->SetAlignment(hta_Center);
  EXPECT_EQ(E->AlignOffset(), 30);  // (101 - 40 - 1) div 2
  // Right alignment leaves the caret's pixel free: 101 - 40 - 1 is 60.
  E->SetAlignment(hta_Right);
  EXPECT_EQ(E->AlignOffset(), 60);  // the text ends at x 100
  TRef<TRecordingSurface> S = MakeRef<TRecordingSurface>();
  E->Paint(S.Get());
  ASSERT_FALSE(S->Calls.empty());
  EXPECT_EQ(S->Calls[0].Kind, TSurfaceCall::DrawTextElement);
  EXPECT_EQ(S->Calls[0].At, (TPoint{60, 0}));
  // The one-pixel caret sits right of the last character, still in the clip.
  const TSurfaceCall& Caret = S->Calls[1];
  EXPECT_EQ(Caret.Kind, TSurfaceCall::FillRect);
  // The text starts at 60 and is 40 wide, so the caret is at 100. That is one past the editor's
  // width, and it shows only because the text rectangle is 101 wide.
  EXPECT_EQ(Caret.Rect, MakeRect(100, 0, 101, 16));
  EXPECT_EQ(E->TextRect(), MakeRect(0, 0, 101, 16));
}

TEST_F(EditTest, EmptyEditorPaintsBackgroundAndFocusedTheCaret) {
  // Alpha is the last argument: 255 here fills the background, and 0 further down leaves it out.
  E->SetBackgroundColor(MakeARGB(200, 210, 220, 255));
  TRef<TRecordingSurface> S = MakeRef<TRecordingSurface>();
  E->Paint(S.Get());
  // Without the focus there is no caret, and empty text draws nothing, so the background is the
  // only call.
  ASSERT_EQ(S->Calls.size(), 1u);
  EXPECT_EQ(S->Calls[0].Rect, MakeRect(0, 0, 100, 16));
  E->SetFocus();
  S->Calls.clear();
  E->Paint(S.Get());
  ASSERT_EQ(S->Calls.size(), 2u);
  EXPECT_EQ(S->Calls[1].Kind, TSurfaceCall::FillRect);
  // With no text the caret stands at x 0, one pixel wide and as high as the line.
  EXPECT_EQ(S->Calls[1].Rect, MakeRect(0, 0, 1, 16));
  EXPECT_EQ(S->Calls[1].Colour, TFrameEditText::CaretColor(MakeARGB(200, 210, 220, 255)));
  // Without alpha nothing is filled behind the text.
  E->SetBackgroundColor(MakeARGB(200, 210, 220, 0));
  S->Calls.clear();
  E->Paint(S.Get());
  ASSERT_EQ(S->Calls.size(), 1u);
  EXPECT_EQ(S->Calls[0].Rect, MakeRect(0, 0, 1, 16));
}

TEST_F(EditTest, SelectionIsDrawnAgainInTheSelectedColours) {
  // Prepare takes the caret first and then the anchor, so 1 and 4 select the second to the fourth
  // character.
  Prepare(u"abcdef", 1, 4);
  TRef<TRecordingSurface> S = MakeRef<TRecordingSurface>();
  E->Paint(S.Get());
  ASSERT_GE(S->Calls.size(), 2u);
  EXPECT_EQ(S->Calls[1].Kind, TSurfaceCall::DrawTextElement);
  // The second drawing is clipped to the selection: at 10 pixels a character, 1 and 4 give x 10 to
  // 40.
  EXPECT_EQ(S->Calls[1].Rect, MakeRect(10, 0, 40, 16));
}

// ---- selection and state ----

TEST_F(EditTest, SetEditSelectionClampsAndReportsOnlyChanges) {
  Prepare(u"hello", 0);
  auto* U = New<TRecordingUndo>();
  // U is handed to the editor; the test only reads its counters and does not release it.
  E->ReplaceUndo(U);
  TClientEvents Events;
  E->GetInputClient()->SetHandler(TTextInputClientEventHandler::Bind<&TClientEvents::On>(&Events));
  // Each end is held in 0 to the text's length, so -5 becomes 0 and 99 becomes 5. The order is
  // kept, which leaves the caret before the anchor.
  EXPECT_TRUE(E->SetEditSelection(-5, 99));
  EXPECT_EQ(E->GetCaret(), 0);
  EXPECT_EQ(E->GetAnchor(), 5);
  EXPECT_EQ(U->Selections, 1);
  EXPECT_EQ(Events.Count, 1);
  // Make is given the anchor first and then the caret, the other way round from SetEditSelection.
  EXPECT_EQ(E->GetInputClient()->GetSelection(), TTextSelection::Make(5, 0));
  EXPECT_FALSE(E->SetEditSelection(0, 5));
  // Compared after clamping: -1 and 6 become 0 and 5, the selection already there, so neither the
  // undo object nor the input client hears of it.
  EXPECT_FALSE(E->SetEditSelection(-1, 6));
  EXPECT_EQ(U->Selections, 1);
  EXPECT_EQ(Events.Count, 1);
  // A refusing undo object cancels the edit.
  U->Answer = false;
  // The whole text is selected here, so without the refusal it would become "x".
  E->ReplaceEditSelection(u"x");
  EXPECT_EQ(E->GetText(), u"hello");
  // Events is a local that the handler points to, so the handler is taken off before the test
  // returns.
  E->GetInputClient()->SetHandler({});
}

TEST_F(EditTest, PasswordCharacterMasksTextAndClipboard) {
  Prepare(u"secret", 0, 6);
  E->SetPasswordChar(u'*');
  EXPECT_EQ(ElementText(E->GetStore()->GetLayout()), u"******");
  // The clipboard text is empty while a mask is set, but GetSelectedText still gives the real
  // characters, so code that copies has to use the former.
  EXPECT_EQ(E->GetClipboardText(), u"");
  EXPECT_EQ(E->GetSelectedText(), u"secret");
  // Text put there first shows that Ctrl+C on masked text empties the clipboard and does not leave
  // it alone.
  Clipboard->SetText(u"before");
  EXPECT_TRUE(Down(67, {ssCtrl}));
  EXPECT_EQ(ClipText(), u"");
  E->SetPasswordChar(31);  // below 32: none
  EXPECT_EQ(E->GetPasswordChar(), 0);
  EXPECT_EQ(ElementText(E->GetStore()->GetLayout()), u"secret");
  EXPECT_EQ(E->GetClipboardText(), u"secret");
}

TEST_F(EditTest, FocusByTabSelectsAll) {
  TFrameEditText* Other = NewEditor(100);
  Other->SetText(u"second");
  // The focus starts in the first editor, so the step of the tab order ends in the second.
  E->SetFocus();
  Root->FocusNext(tsm_Tab, false);
  ASSERT_TRUE(Other->Focused);
  // The caret goes to the end and the anchor to 0, as with a select-all.
  EXPECT_EQ(Other->GetCaret(), 6);
  EXPECT_EQ(Other->GetAnchor(), 0);
  EXPECT_EQ(Services->InputClient, Other->GetInputClient());
  ASSERT_FALSE(Services->Carets.empty());
  EXPECT_TRUE(Services->Carets.back().Active);
  // Other already has the focus, so this changes nothing; the input client then has to follow the
  // focus back to E.
  Other->SetFocus();
  E->SetFocus();
  EXPECT_EQ(Services->InputClient, E->GetInputClient());
}

TEST_F(EditTest, CaretBlinksInHalfSecondPhases) {
  // The clock is set before the focus, because the blink phase counts from the moment the focus
  // arrives.
  Clock.Set(5000);
  E->SetFocus();  // blink start 5000
  struct {
    uint64_t At;
    bool Shown;
  } Phases[] = {{5000, true}, {5499, true}, {5500, false}, {5999, false}, {6000, true}, {7700, false}};
  for (auto P : Phases) {
    Clock.Set(P.At);
    E->Tick();
    // An even number of full 500 ms phases since the start shows the caret, an odd number hides
    // it: at 7700 it is 2700 / 500 = 5, so hidden.
    EXPECT_EQ(E->GetCaretShown(), P.Shown) << P.At;
  }
  // A caret move shows the caret at once and restarts the phase.
  E->SetText(u"ab");
  EXPECT_TRUE(E->GetCaretShown());
  // One millisecond short of a phase: had the move not restarted it, the caret would still be
  // hidden, as it was at 7700.
  Clock.Pass(499);
  E->Tick();
  EXPECT_TRUE(E->GetCaretShown());
}

// The phase changes come from a timer at the blink time, not from a frame
// tick asked for again at every tick: the display's tick stops after the
// first delivery, nothing runs between two changes, a caret move restarts
// the phase, and losing the focus stops the timer.
TEST_F(EditTest, CaretBlinksOnItsOwnTimerAndLetsTheFrameTickStop) {
  Clock.Set(5000);
  E->SetFocus();  // blink start 5000
  // Taking the focus asks for one frame tick. Delivering it must not ask for another, which the
  // next check shows.
  ASSERT_TRUE(Device->Ticking);
  Device->DeliverTicks();
  EXPECT_FALSE(Device->Ticking);
  EXPECT_TRUE(E->GetCaretShown());
  TMultiTimer* M = SharedMultiTimer();
  ASSERT_NE(M, nullptr);
  struct {
    // At is the time of the pass and Shown the caret's state after it.
    uint64_t At;
    bool Shown;
    int32_t NextIn;  // the platform timer's interval after the pass
  } Passes[] = {{5499, true, 1}, {5500, false, 500}, {6000, true, 500}, {6500, false, 500}};
  for (const auto& P : Passes) {
    SCOPED_TRACE(P.At);
    Clock.Set(P.At);
    // The pass at 5499 is one millisecond early: the caret stays and the timer is set to the 1 ms
    // left. From 5500 on the passes are exactly on time and ask for the full 500.
    M->GetTimer()->DoTimer();
    EXPECT_EQ(E->GetCaretShown(), P.Shown);
    EXPECT_EQ(M->GetTimer()->GetInterval(), P.NextIn);
    EXPECT_FALSE(Device->Ticking);
  }
  // The move at 6600 starts a new phase, so the next change is due at 7100 and no longer at 7000;
  // 7099 still shows the caret.
  Clock.Set(6600);
  E->SetText(u"ab");
  EXPECT_TRUE(E->GetCaretShown());
  for (uint64_t At : {uint64_t(7099), uint64_t(7100)}) {
    Clock.Set(At);
    M->GetTimer()->DoTimer();
    EXPECT_EQ(E->GetCaretShown(), At < 7100) << At;
  }
  TFrameEditText* Other = NewEditor(50);
  Other->SetFocus();
  EXPECT_FALSE(E->GetCaretShown());
  // Losing the focus has to take E's event out of the shared timer, or two would be left.
  EXPECT_EQ(M->GetEvents()->GetCount(), 1);  // the other editor's blink only
}

// The caret blinks only while the editor's window has the focus: an
// inactive window shows it steadily with no timer running, and activation
// shows it and blinks again from then. An editor that lost the focus no
// longer hears its window.
TEST_F(EditTest, CaretStaysShownWithoutATimerWhileTheWindowIsInactive) {
  Clock.Set(5000);
  E->SetFocus();
  Device->DeliverTicks();
  TMultiTimer* M = SharedMultiTimer();
  ASSERT_NE(M, nullptr);
  Clock.Set(5500);
  // Half a second after the focus the caret is hidden, so the deactivation that follows has to
  // bring it back to pass.
  M->GetTimer()->DoTimer();
  ASSERT_FALSE(E->GetCaretShown());
  Services->SetActive(false);
  EXPECT_TRUE(E->GetCaretShown());
  EXPECT_EQ(M->GetEventCount(), 0);
  // With no event left the shared timer turns its platform timer off too.
  EXPECT_FALSE(M->GetTimer()->GetEnabled());
  for (uint64_t At : {uint64_t(6000), uint64_t(6500), uint64_t(7250)}) {
    Clock.Set(At);
    E->Tick();  // a frame tick (a repaint's) neither hides the caret nor arms the timer
    EXPECT_TRUE(E->GetCaretShown()) << At;
    EXPECT_EQ(M->GetEventCount(), 0) << At;
  }
  E->SetText(u"ab");  // a caret move in the inactive window arms nothing either
  EXPECT_EQ(M->GetEventCount(), 0);
  Clock.Set(8000);
  // The phase counts from the activation at 8000 and not from the focus at 5000, so the caret is
  // hidden at 8500 and back at 9000.
  Services->SetActive(true);
  EXPECT_TRUE(E->GetCaretShown());
  ASSERT_EQ(M->GetEventCount(), 1);
  for (uint64_t At : {uint64_t(8499), uint64_t(8500), uint64_t(9000)}) {
    Clock.Set(At);
    M->GetTimer()->DoTimer();
    EXPECT_EQ(E->GetCaretShown(), At != 8500) << At;
  }
  TFrameEditText* Other = NewEditor(50);
  Other->SetFocus();
  // Both changes of the window must pass E by: it has no focus, so its caret stays hidden and it
  // adds no event.
  Services->SetActive(false);
  Services->SetActive(true);
  EXPECT_FALSE(E->GetCaretShown());
  EXPECT_EQ(M->GetEventCount(), 1);  // the other editor's blink only
}

TEST(EditCaretColour, SwapsChannelsOfTheInvertedBackground) {
  // The background is inverted, red and green change places, and the result is opaque: 10, 20, 30
  // gives 245, 235, 225 and then 235, 245, 225.
  struct {
    TColor Back, Want;
  } Cases[] = {
      {MakeARGB(255, 0, 0, 255), MakeARGB(255, 0, 255, 255)},
      {MakeARGB(0, 0, 0, 0), MakeARGB(255, 255, 255, 255)},
      {MakeARGB(10, 20, 30, 128), MakeARGB(235, 245, 225, 255)},
  };
  for (auto C : Cases) EXPECT_EQ(TFrameEditText::CaretColor(C.Back), C.Want);
}

TEST_F(EditTest, SetTextCanBeUndone) {
  E->SetText(u"first");
  // Each SetText is a step of its own and does not merge with the one before, so two undos lead
  // back to the empty text.
  E->SetText(u"second");
  EXPECT_EQ(E->GetCaret(), 6);
  EXPECT_TRUE(ExecuteUndo(E, false));
  EXPECT_EQ(E->GetText(), u"first");
  EXPECT_TRUE(ExecuteUndo(E, false));
  EXPECT_EQ(E->GetText(), u"");
}

// ---- undo ----

TEST_F(EditTest, TypedCharactersMakeOneItem) {
  Prepare(u"xy", 1);
  Type(u"abc");
  EXPECT_EQ(E->GetText(), u"xabcy");
  // The cast relies on the undo object the editor makes for itself, with no other one put in by
  // ReplaceUndo.
  auto* U = static_cast<TStdUndo*>(E->GetUndo());
  EXPECT_EQ(U->GetCount(), 1);
  EXPECT_TRUE(Down(90, {ssCtrl}));
  EXPECT_EQ(E->GetText(), u"xy");
  EXPECT_EQ(E->GetCaret(), 1);
  EXPECT_EQ(E->GetAnchor(), 1);
  // Ctrl+Z with Shift is the redo. It leaves the restored text selected with the caret at its
  // start, so the caret is 1 and the anchor 4, while the undo left both at 1.
  EXPECT_TRUE(Down(90, {ssCtrl, ssShift}));
  EXPECT_EQ(E->GetText(), u"xabcy");
  EXPECT_EQ(E->GetCaret(), 1);
  EXPECT_EQ(E->GetAnchor(), 4);
}

TEST_F(EditTest, MovingAwayAndBackStartsANewItem) {
  Prepare(u"", 0);
  Type(u"ab");
  // Left and then Right bring the caret back to where it was. The place alone would let the typing
  // merge, so the move itself has to end the item.
  Down(37);
  Down(39);
  Type(u"cd");
  EXPECT_EQ(static_cast<TStdUndo*>(E->GetUndo())->GetCount(), 2);
  ExecuteUndo(E, false);
  EXPECT_EQ(E->GetText(), u"ab");
}

TEST_F(EditTest, BackspacesMergeDeletesDoNot) {
  Prepare(u"abcdef", 5);
  // The keys take e, d and c in turn and make one item, so one undo brings all three back.
  for (int I = 0; I < 3; ++I) Down(8);
  EXPECT_EQ(E->GetText(), u"abf");
  auto* U = static_cast<TStdUndo*>(E->GetUndo());
  EXPECT_EQ(U->GetCount(), 1);
  ExecuteUndo(E, false);
  EXPECT_EQ(E->GetText(), u"abcdef");
  EXPECT_EQ(E->GetAnchor(), 2);
  EXPECT_EQ(E->GetCaret(), 5);  // selected, the caret at their end

  Prepare(u"abcdef", 1);
  // The deletes take b, c and d, and each stays its own item. The count is 3 and not 4 because
  // Prepare starts without the earlier items.
  for (int I = 0; I < 3; ++I) Down(46);
  EXPECT_EQ(E->GetText(), u"aef");
  EXPECT_EQ(static_cast<TStdUndo*>(E->GetUndo())->GetCount(), 3);
}

TEST_F(EditTest, ArrowAfterUndoDropsRedo) {
  Prepare(u"xy", 2);
  Type(u"abc");
  ExecuteUndo(E, false);
  ASSERT_EQ(E->GetText(), u"xy");
  // Command 2 is Redo and command 1 Undo, as in the context menu.
  EXPECT_TRUE(EditCommandEnabled(E, 2));
  Down(8, {ssAlt, ssShift});  // handled, but no edit and no move
  EXPECT_TRUE(EditCommandEnabled(E, 2));
  Down(37);
  EXPECT_FALSE(EditCommandEnabled(E, 2));
  EXPECT_TRUE(ExecuteUndo(E, true));  // answers True, does nothing
  EXPECT_EQ(E->GetText(), u"xy");
}

TEST_F(EditTest, LeftwardSelectionReplacedAndUndoneKeepsItsDirection) {
  // Caret 0 and anchor 5, so the selection runs leftwards and the undo has to bring back both ends
  // in that order.
  Prepare(u"hello world", 0, 5);  // anchor after the caret
  Type(u"J");
  EXPECT_EQ(E->GetText(), u"J world");
  ExecuteUndo(E, false);
  EXPECT_EQ(E->GetText(), u"hello world");
  EXPECT_EQ(E->GetCaret(), 0);
  EXPECT_EQ(E->GetAnchor(), 5);
  // The other way round the caret comes back at the end (a start of 0
  // cannot carry the direction, so this one starts later).
  Prepare(u"hello world", 11, 6);
  // The caret is 11 and the anchor 6: "world" is replaced and comes back with the caret at its
  // end.
  Type(u"J");
  EXPECT_EQ(E->GetText(), u"hello J");
  ExecuteUndo(E, false);
  EXPECT_EQ(E->GetCaret(), 11);
  EXPECT_EQ(E->GetAnchor(), 6);
}

TEST_F(EditTest, UndoWithNothingToUndoChangesNothing) {
  Prepare(u"abc", 2);
  // Before the first edit Ctrl+Z is left unhandled; once there is an undo object the key is taken
  // even when it changes nothing.
  EXPECT_FALSE(Down(90, {ssCtrl}));  // no undo object yet
  Type(u"x");
  ExecuteUndo(E, false);
  ASSERT_EQ(E->GetText(), u"abc");
  const int32_t Caret = E->GetCaret(), Anchor = E->GetAnchor();
  EXPECT_TRUE(Down(90, {ssCtrl}));  // handled, though nothing is left
  EXPECT_EQ(E->GetText(), u"abc");
  EXPECT_EQ(E->GetCaret(), Caret);
  EXPECT_EQ(E->GetAnchor(), Anchor);
  // Suspended, the command reports False, unlike the empty undo above, which was handled.
  E->SetUndoSuspended(true);
  EXPECT_FALSE(ExecuteUndo(E, false));
}

// Backspace at 0 and Delete at the end used to record an empty item, drop
// the redo steps and report a change.
TEST_F(EditTest, EmptyReplacementIsNoEdit) {
  Listen(E, cnChanged);
  struct {
    // Backspace is tried with the caret at 0 and Delete with it at 3, the end of "abc", so neither
    // has anything to remove.
    int32_t Caret;
    uint16_t Key;
  } Cases[] = {{0, 8}, {3, 46}};
  for (auto C : Cases) {
    SCOPED_TRACE(C.Key);
    Prepare(u"abc", C.Caret);
    // Typing and undoing leaves one step to redo, which an edit would drop; that makes a wrongly
    // recorded item visible.
    Type(u"x");
    ExecuteUndo(E, false);  // the caret is back where the x went
    ASSERT_EQ(E->GetCaret(), C.Caret);
    auto* U = static_cast<TStdUndo*>(E->GetUndo());
    // The typing and the undo have reported changes of their own, so the log is emptied before the
    // part that is counted.
    Log->Entries.clear();
    EXPECT_TRUE(Down(C.Key));
    E->ReplaceEditSelection(UnicodeString());
    EXPECT_EQ(Log->Count(E, cnChanged), 0);
    // GetCount includes the undone step, so it is 1 together with a redo count of 1.
    EXPECT_EQ(U->GetCount(), 1);
    EXPECT_EQ(U->GetRedoCount(), 1);
    EXPECT_TRUE(ExecuteUndo(E, true));
    // The redo puts the x back at the caret it was typed at: in front for 0, at the end for 3.
    EXPECT_EQ(E->GetText(), C.Caret == 0 ? u"xabc" : u"abcx");
  }
}

// Random edits through keys and characters; undoing everything gives the
// first text back, passing through earlier states in reverse order, and
// redoing everything gives the last text.
TEST_F(EditTest, RandomEditsUndoAndRedoCompletely) {
  for (uint32_t Seed = 1; Seed <= 40; ++Seed) {
    SCOPED_TRACE(Seed);
    std::mt19937 Rng(Seed);
    // Gives a number from 0 to N - 1, so N must be above 0; the calls below that use a length add
    // 1 for that reason.
    auto Pick = [&](int32_t N) { return int32_t(Rng() % uint32_t(N)); };
    const UnicodeString First = u"the quick_brown fox";
    Prepare(First, Pick(int32_t(First.size()) + 1));
    Clipboard->SetText(u"PASTE");
    // Holds each text that differs from the one before, starting with the first; the undo part
    // walks back through it.
    std::vector<UnicodeString> History{First};
    for (int32_t Step = 0; Step < 60; ++Step) {
      // Letters have two of the nine cases, so typing is the commonest step and merged items come
      // up.
      switch (Pick(9)) {
        case 0:
        case 1: Char(char16_t(u'a' + Pick(26))); break;
        case 2: Char(u' '); break;
        case 3: Down(8); break;
        case 4: Down(46); break;
        // 37 + 2 * 0 is Left and 37 + 2 * 1 is Right; half of these moves extend the selection by
        // Shift.
        case 5: Down(uint16_t(37 + 2 * Pick(2)), Pick(2) ? TShiftState{ssShift} : TShiftState{}); break;
        case 6: E->SetSelection(Pick(E->GetTextLength() + 1), Pick(E->GetTextLength() + 1)); break;
        // Ctrl+V inserts the "PASTE" put on the clipboard before the loop, unless Backspace or
        // Delete over a selection has put other text there since.
        case 7: Down(86, {ssCtrl}); break;
        case 8: Down(uint16_t(Pick(2) ? 8 : 46), {ssAlt}); break;
      }
      ASSERT_LE(E->GetCaret(), E->GetTextLength());
      ASSERT_LE(E->GetAnchor(), E->GetTextLength());
      // Moves and edits that change nothing add no entry, so neighbours in the list differ.
      if (History.back() != E->GetText()) History.push_back(E->GetText());
    }
    const UnicodeString Last = E->GetText();
    // One undo may go back over several entries, as typed characters merge. At therefore moves
    // down to the first match and never up, which also checks the order; at 0 without a match the
    // assertion fails.
    size_t At = History.size() - 1;
    while (EditCommandEnabled(E, 1)) {
      ASSERT_TRUE(ExecuteUndo(E, false));
      while (At > 0 && History[At] != E->GetText()) --At;
      ASSERT_EQ(History[At], E->GetText()) << "an undo left a text never seen";
    }
    EXPECT_EQ(E->GetText(), First);
    while (EditCommandEnabled(E, 2)) ASSERT_TRUE(ExecuteUndo(E, true));
    EXPECT_EQ(E->GetText(), Last);
  }
}

// ---- context menu ----

TEST_F(EditTest, ContextMenuTemplate) {
  ASSERT_NE(EditContextMenu, nullptr);
  EXPECT_EQ(EditContextMenu->GetName(), u"EditContextMenu");
  struct {
    const char16_t* Caption;
    int32_t Id;
  } Want[] = {{u"Undo", 1}, {u"Redo", 2},   {u"-", 0},      {u"Cut", 3},        {u"Copy", 4},
              {u"Paste", 5}, {u"Delete", 6}, {u"-", 0}, {u"Select All", 7}};
  // The count is asserted first, because the loop indexes nine items.
  ASSERT_EQ(EditContextMenu->GetCount(), 9);
  for (size_t I = 0; I < 9; ++I) {
    const TMenuItemDesc& Item = EditContextMenu->Items[I];
    EXPECT_EQ(Item.Caption, Want[I].Caption);
    EXPECT_EQ(Item.CommandId, Want[I].Id);
    EXPECT_TRUE(Item.Name.IsEmpty());
    EXPECT_FALSE(Item.Disabled);
  }
}

TEST_F(EditTest, RightReleaseShowsTheMenuAtTheScreenPoint) {
  Clipboard->SetText(u"clip");
  TRef<TMouseData> M = Mouse(mDown, {30, 5}, 4);
  E->MouseEvent(M.Get());
  EXPECT_TRUE(E->Focused);
  // Press and release are one pixel apart, so the position checked below tells which of them the
  // menu uses.
  M = Mouse(mUp, {31, 6}, 4, true);
  // The event goes straight to the editor and not through the root, so the captured button is
  // filled in by hand.
  M->CapturedButton = 4;
  E->MouseEvent(M.Get());
  // The menu is not shown inside MouseEvent; it comes up while the application handles its queue.
  App->Pump();
  ASSERT_NE(LastMenuServices, nullptr);
  ASSERT_EQ(LastMenuServices->Shown.size(), 1u);
  const TShownMenu& S = LastMenuServices->Shown[0];
  // The release at 31, 6 becomes 1031, 2006 on the screen, as the editor's corner is at 1000,
  // 2000.
  EXPECT_EQ(S.X, 1031);
  EXPECT_EQ(S.Y, 2006);
  EXPECT_EQ(S.Name, u"EditContextMenu");
  // An empty, unedited editor: only Paste (the clipboard has text) and the separators.
  std::vector<bool> Enabled;
  // Turned round from Disabled, in the template's order: index 5 is Paste, 2 and 7 are the
  // separators.
  for (const TMenuItemDesc& Item : S.Items) Enabled.push_back(!Item.Disabled);
  EXPECT_EQ(Enabled, (std::vector<bool>{false, false, true, false, false, true, false, true, false}));
  // Without clipboard text Paste is off too.
  Clipboard->SetText(UnicodeString());
  ShowEditContextMenu(E, 0, 0);
  App->Pump();
  ASSERT_EQ(LastMenuServices->Shown.size(), 2u);
  EXPECT_TRUE(LastMenuServices->Shown[1].Items[5].Disabled);
}

TEST_F(EditTest, MenuCommandsAct) {
  // Each row starts with "hello" selected, the caret at 5 and the anchor at 0, and with "CLIP" on
  // the clipboard. Delete leaves that text there, unlike the Delete key, which copies a selection
  // first.
  struct {
    int32_t Command;
    const char16_t* Text;
    const char16_t* Clip;
    int32_t Caret, Anchor;
  } Cases[] = {
      {3, u" world", u"hello", 0, 0},         // cut
      {4, u"hello world", u"hello", 5, 0},    // copy
      {5, u"CLIP world", u"CLIP", 4, 4},      // paste
      {6, u" world", u"CLIP", 0, 0},          // delete
      {7, u"hello world", u"CLIP", 11, 0},    // select all
  };
  for (auto C : Cases) {
    SCOPED_TRACE(C.Command);
    Prepare(u"hello world", 5, 0);
    Clipboard->SetText(u"CLIP");
    ShowEditContextMenu(E, 0, 0);
    ASSERT_NE(Services->GetMenuServices(), nullptr);
    // The pick has to be set before Pump, because the menu is run there.
    LastMenuServices->PickCommand = C.Command;
    App->Pump();
    EXPECT_EQ(E->GetText(), C.Text);
    EXPECT_EQ(ClipText(), C.Clip);
    EXPECT_EQ(E->GetCaret(), C.Caret);
    EXPECT_EQ(E->GetAnchor(), C.Anchor);
  }
  // Undo and redo through the menu, also on a read-only editor.
  Prepare(u"", 0);
  Type(u"ab");
  // Set after the typing, which a read-only editor would refuse; undo and redo still change its
  // text.
  E->SetReadOnly(true);
  LastMenuServices->PickCommand = 1;
  ShowEditContextMenu(E, 0, 0);
  App->Pump();
  EXPECT_EQ(E->GetText(), u"");
  LastMenuServices->PickCommand = 2;
  ShowEditContextMenu(E, 0, 0);
  App->Pump();
  EXPECT_EQ(E->GetText(), u"ab");
}

// ---- keys ----

namespace {

// Key is a key code for kDown and kUp and a character for kPress: 8 is Backspace either way, but
// 46 is Delete only as a key.
struct TKeyCase {
  const char* Name;
  TKeyAction Action;
  uint16_t Key;
  uint8_t Shift;  // the exact shift byte
  bool ReadOnly;
  const char16_t* Text;
  int32_t Caret, Anchor;
  bool Handled;
  const char16_t* WantText;
  int32_t WantCaret, WantAnchor;
  const char16_t* WantClip;  // nullptr: unchanged ("old")
};

// Bits of the shift byte that FromBits takes; rows join them with |.
constexpr uint8_t Cmd = 1, Shf = 2, Alt = 4, Ctl = 8;

// The editor's key table; the clipboard holds "old" before each row.
const TKeyCase KeyCases[] = {
    {"left", kDown, 37, 0, false, u"abc def", 3, 3, true, u"abc def", 2, 2, nullptr},
    {"right", kDown, 39, 0, false, u"abc def", 3, 3, true, u"abc def", 4, 4, nullptr},
    {"shift left extends", kDown, 37, Shf, false, u"abc def", 3, 3, true, u"abc def", 2, 3, nullptr},
    {"ctrl left to 0", kDown, 37, Ctl, false, u"abc def", 5, 5, true, u"abc def", 0, 0, nullptr},
    {"cmd right to end", kDown, 39, Cmd, false, u"abc def", 1, 1, true, u"abc def", 7, 7, nullptr},
    {"ctrl alt left to 0", kDown, 37, Ctl | Alt, false, u"abc def", 5, 5, true, u"abc def", 0, 0, nullptr},
    {"alt left word", kDown, 37, Alt, false, u"abc def", 6, 6, true, u"abc def", 4, 4, nullptr},
    {"alt right word", kDown, 39, Alt, false, u"abc def", 1, 1, true, u"abc def", 4, 4, nullptr},
    {"home", kDown, 36, Shf, false, u"abc def", 5, 5, true, u"abc def", 0, 5, nullptr},
    {"end", kDown, 35, Alt, false, u"abc def", 1, 1, true, u"abc def", 7, 7, nullptr},
    // At caret 0, Left is still a move: it drops a selection and is handled.
    {"left at 0 drops the selection", kDown, 37, 0, false, u"abc def", 0, 5, true, u"abc def", 0, 0, nullptr},
    {"left at 0", kDown, 37, 0, false, u"abc def", 0, 0, true, u"abc def", 0, 0, nullptr},
    {"shift left at 0 keeps the selection", kDown, 37, Shf, false, u"abc def", 0, 5, true, u"abc def", 0, 5, nullptr},
    {"ro left at 0", kDown, 37, 0, true, u"abc def", 0, 3, true, u"abc def", 0, 0, nullptr},
    {"ctrl up", kDown, 38, Ctl, false, u"abc def", 5, 5, true, u"abc def", 0, 0, nullptr},
    {"ctrl down", kDown, 40, Ctl, false, u"abc def", 1, 1, true, u"abc def", 7, 7, nullptr},
    {"up unhandled", kDown, 38, 0, false, u"abc def", 5, 5, false, u"abc def", 5, 5, nullptr},
    {"page up unhandled", kDown, 33, Ctl, false, u"abc def", 5, 5, false, u"abc def", 5, 5, nullptr},
    {"page down unhandled", kDown, 34, 0, false, u"abc def", 5, 5, false, u"abc def", 5, 5, nullptr},
    {"backspace", kDown, 8, 0, false, u"abc def", 3, 3, true, u"ab def", 2, 2, nullptr},
    {"delete", kDown, 46, 0, false, u"abc def", 3, 3, true, u"abcdef", 3, 3, nullptr},
    {"shift delete is backspace", kDown, 46, Shf, false, u"abc def", 3, 3, true, u"ab def", 2, 2, nullptr},
    {"delete copies selection", kDown, 46, 0, false, u"abc def", 1, 3, true, u"a def", 1, 1, u"bc"},
    {"backspace copies selection", kDown, 8, 0, false, u"abc def", 3, 1, true, u"a def", 1, 1, u"bc"},
    {"alt backspace word", kDown, 8, Alt, false, u"abc def", 7, 7, true, u"abc ", 4, 4, nullptr},
    {"alt delete word", kDown, 46, Alt, false, u"abc def", 0, 0, true, u"def", 0, 0, nullptr},
    {"alt backspace selection", kDown, 8, Alt, false, u"abc def", 1, 3, true, u"abc def", 1, 3, nullptr},
    {"alt delete selection", kDown, 46, Alt, false, u"abc def", 1, 3, true, u"a def", 1, 1, nullptr},
    {"alt shift backspace", kDown, 8, Alt | Shf, false, u"abc def", 7, 7, true, u"abc def", 7, 7, nullptr},
    {"select all", kDown, 65, Ctl, false, u"abc def", 3, 3, true, u"abc def", 7, 0, nullptr},
    {"ctrl shift a", kDown, 65, Ctl | Shf, false, u"abc def", 3, 3, false, u"abc def", 3, 3, nullptr},
    {"copy", kDown, 67, Ctl, false, u"abc def", 0, 3, true, u"abc def", 0, 3, u"abc"},
    {"copy insert", kDown, 45, Ctl, false, u"abc def", 0, 3, true, u"abc def", 0, 3, u"abc"},
    {"copy nothing", kDown, 67, Ctl, false, u"abc def", 2, 2, true, u"abc def", 2, 2, nullptr},
    {"paste", kDown, 86, Ctl, false, u"abc def", 0, 3, true, u"old def", 3, 3, nullptr},
    {"paste insert", kDown, 45, Shf, false, u"abc def", 7, 7, true, u"abc defold", 10, 10, nullptr},
    {"ctrl shift v", kDown, 86, Ctl | Shf, false, u"abc def", 7, 7, false, u"abc def", 7, 7, nullptr},
    // Read-only: no edit; Backspace and Delete reach only moves and the input method.
    {"ro backspace", kDown, 8, 0, true, u"abc def", 3, 3, false, u"abc def", 3, 3, nullptr},
    {"ro delete", kDown, 46, 0, true, u"abc def", 3, 3, false, u"abc def", 3, 3, nullptr},
    {"ro paste", kDown, 86, Ctl, true, u"abc def", 3, 3, false, u"abc def", 3, 3, nullptr},
    {"ro copy", kDown, 67, Ctl, true, u"abc def", 0, 3, true, u"abc def", 0, 3, u"abc"},
    {"ro left", kDown, 37, 0, true, u"abc def", 3, 3, true, u"abc def", 2, 2, nullptr},
    {"ro char", kPress, u'x', 0, true, u"abc def", 3, 3, false, u"abc def", 3, 3, nullptr},
    {"ro ctrl 8", kPress, 8, Ctl, true, u"abc def", 3, 3, true, u"abc def", 3, 3, nullptr},
    // Characters.
    {"char", kPress, u'x', 0, false, u"abc def", 3, 3, true, u"abcx def", 4, 4, nullptr},
    {"shift char", kPress, u'X', Shf, false, u"abc", 1, 3, true, u"aX", 2, 2, nullptr},
    {"non-latin char", kPress, 0x3B1, 0, false, u"", 0, 0, true, u"\u03B1", 1, 1, nullptr},
    {"alt char swallowed", kPress, u'x', Alt, false, u"abc", 3, 3, true, u"abc", 3, 3, nullptr},
    {"ctrl char unhandled", kPress, u'x', Ctl, false, u"abc", 3, 3, false, u"abc", 3, 3, nullptr},
    {"ctrl 8 deletes back", kPress, 8, Ctl, false, u"abc", 3, 3, true, u"ab", 2, 2, nullptr},
    {"ctrl 8 on selection", kPress, 8, Ctl, false, u"abc", 1, 3, true, u"abc", 1, 3, nullptr},
    {"control code unhandled", kPress, 13, 0, false, u"abc", 3, 3, false, u"abc", 3, 3, nullptr},
    {"code 31 unhandled", kPress, 31, 0, false, u"abc", 3, 3, false, u"abc", 3, 3, nullptr},
    {"ctrl alt char", kPress, u'x', Ctl | Alt, false, u"abc", 3, 3, true, u"abcx", 4, 4, nullptr},
    // Key up.
    {"alt backspace up", kUp, 8, Alt, false, u"abc", 3, 3, true, u"abc", 3, 3, nullptr},
    {"backspace up", kUp, 8, 0, false, u"abc", 3, 3, false, u"abc", 3, 3, nullptr},
};

}  // namespace

TEST_F(EditTest, KeyTable) {
  for (const TKeyCase& C : KeyCases) {
    SCOPED_TRACE(C.Name);
    // Read-only is switched off before Prepare, as the row before may have left it on, and set to
    // the row's value only once the text is in.
    E->SetReadOnly(false);
    Prepare(C.Text, C.Caret, C.Anchor);
    E->SetReadOnly(C.ReadOnly);
    // Put there again for each row, since copies and some deletions of the row before overwrite
    // it.
    Clipboard->SetText(u"old");
    EXPECT_EQ(Send(C.Action, C.Key, TShiftState::FromBits(C.Shift)), C.Handled);
    EXPECT_EQ(Utf8(E->GetText()), Utf8(C.WantText));
    EXPECT_EQ(E->GetCaret(), C.WantCaret);
    EXPECT_EQ(E->GetAnchor(), C.WantAnchor);
    // A null WantClip stands for the "old" set above, so each row also checks that the clipboard
    // was left alone.
    EXPECT_EQ(Utf8(ClipText()), Utf8(C.WantClip ? C.WantClip : u"old"));
  }
}

TEST_F(EditTest, AltCharacterBackspaceRunsUndo) {
  Prepare(u"", 0);
  Type(u"ab");
  // Backspace with Alt that arrives as a character runs the undo, while the same key as kDown
  // deletes a word.
  EXPECT_TRUE(Char(8, {ssAlt}));
  EXPECT_EQ(E->GetText(), u"");
}

TEST(EditWordScans, DelimitersAndJumps) {
  for (char16_t C : std::u16string(u" _.,;:!?'\"()[]{}-+*/\\|@#$%^&~`<>=\t\x7f"))
    EXPECT_TRUE(IsWordDelimiter(C)) << int(C);
  for (char16_t C : std::u16string(u"09azAZ\u00e9\u00f6\u00df\u0100\u03b1\u0416\u4e2d\u00aa"))
    EXPECT_FALSE(IsWordDelimiter(C)) << int(C);
  // 128..255 go by their Latin-1 byte, which the set never holds.
  EXPECT_FALSE(IsWordDelimiter(u'\u00a0'));
  EXPECT_FALSE(IsWordDelimiter(u'\u00bf'));
  // WordStartBefore(Text, Pos) and WordEndAfter(Text, From).
  struct {
    // Pos is a caret position from 0 and From a character number from 1. In "abc def" Pos 7 goes
    // back to 4, where "def" starts, and From 1 gives 5, its first character. Delimiters are
    // skipped with the word, so "abc  def" gives 0 for Pos 5 and 6 for From 2. Values past the end
    // are allowed: 9 in "abc" gives 0 and 4.
    const char16_t* Text;
    int32_t Pos, Start, From, End;
  } Cases[] = {
      {u"abc def", 7, 4, 1, 5},
      {u"abc def", 1, 0, 4, 8},
      {u"abc  def", 5, 0, 2, 6},
      {u"a_b c", 5, 4, 1, 3},
      {u"h\u00e9llo w\u00f6rld", 11, 6, 1, 7},
      {u"\u03b1\u03b2 \u4e2d\u6587", 5, 3, 1, 4},
      {u"", 0, 0, 1, 1},
      {u"   ", 3, 0, 1, 4},
      {u"foo.bar", 7, 4, 5, 8},
      {u"abc", 9, 0, 9, 4},
  };
  for (auto C : Cases) {
    SCOPED_TRACE(Utf8(C.Text));
    EXPECT_EQ(WordStartBefore(C.Text, C.Pos), C.Start);
    EXPECT_EQ(WordEndAfter(C.Text, C.From), C.End);
  }
}

// ---- mouse ----

TEST_F(EditTest, ClickIntoUnfocusedEditorSelectsAllAndDragKeepsIt) {
  E->SetText(u"abcdef");
  // SetText may come without the focus, but the first part needs an editor that does not have it,
  // so the root takes it first.
  Root->SetFocus();
  ASSERT_FALSE(E->Focused);
  TRef<TMouseData> M = Mouse(mDown, {22, 5}, 1, false, {ssLeft});
  E->MouseEvent(M.Get());
  EXPECT_EQ(M->Cursor, 3);
  EXPECT_TRUE(E->Focused);
  EXPECT_EQ(E->GetCaret(), 6);
  EXPECT_EQ(E->GetAnchor(), 0);
  // The button is still down from the click that gave the focus, so this drag must not break the
  // selection of the whole text.
  M = Mouse(mMove, {45, 5}, 0, true, {ssLeft});
  M->CapturedHit = 1;
  M->CapturedButton = 1;
  E->MouseEvent(M.Get());
  EXPECT_EQ(M->Cursor, 3);
  EXPECT_EQ(E->GetCaret(), 6);
  EXPECT_EQ(E->GetAnchor(), 0);
  // The release ends that first click; only a press after it counts as one into a focused editor.
  M = Mouse(mUp, {45, 5}, 1, true);
  M->CapturedButton = 1;
  E->MouseEvent(M.Get());
  // Focused now: a click places the caret and a drag selects.
  M = Mouse(mDown, {22, 5}, 1, false, {ssLeft});
  E->MouseEvent(M.Get());
  // At 10 pixels a character, x 22 is nearest to the boundary at 20, so the caret is 2.
  EXPECT_EQ(E->GetCaret(), 2);
  EXPECT_EQ(E->GetAnchor(), 2);
  // x 46 is nearer to 50 than to 40 and gives 5; at 45 the tie would go left, to 4.
  M = Mouse(mMove, {46, 5}, 0, true, {ssLeft});
  M->CapturedHit = 1;
  M->CapturedButton = 1;
  E->MouseEvent(M.Get());
  EXPECT_EQ(E->GetCaret(), 5);
  EXPECT_EQ(E->GetAnchor(), 2);
  // A shift-click extends from the anchor.
  M = Mouse(mDown, {0, 5}, 1, false, {ssLeft, ssShift});
  // Only the caret moves, to 0; the anchor keeps the 2 of the click before, so the selection now
  // runs leftwards.
  E->MouseEvent(M.Get());
  EXPECT_EQ(E->GetCaret(), 0);
  EXPECT_EQ(E->GetAnchor(), 2);
  // A double click selects the word and the delimiters after it.
  E->SetText(u"abc  def");
  E->SetSelection(1, 1);
  // x 10 lies in "abc", and the two spaces after it belong to the selection, so it ends at 5,
  // where "def" starts.
  M = Mouse(mDblClick, {10, 5}, 1);
  E->MouseEvent(M.Get());
  EXPECT_EQ(E->GetAnchor(), 0);
  EXPECT_EQ(E->GetCaret(), 5);
}

TEST_F(EditTest, WheelReachesOnlyAFocusedEditor) {
  Root->SetFocus();
  TRef<TMouseData> M = Mouse(mWheel, {5, 5});
  // The same event data is used again with another action: a wheel event misses the unfocused
  // editor, so it is left to others, while a move hits it.
  EXPECT_EQ(E->MouseHitTest(M.Get()), 0);
  M->Action = mMove;
  EXPECT_NE(E->MouseHitTest(M.Get()), 0);
  E->SetFocus();
  M->Action = mWheel;
  EXPECT_NE(E->MouseHitTest(M.Get()), 0);
}

TEST_F(EditTest, DisabledEditorIgnoresTheMouse) {
  E->SetText(u"abc");
  // The focus is taken away first, so Focused can be true afterwards only if the disabled editor
  // reacted to the press.
  Root->SetFocus();
  E->SetEnabled(false);
  TRef<TMouseData> M = Mouse(mDown, {5, 5}, 1);
  E->MouseEvent(M.Get());
  EXPECT_FALSE(E->Focused);
  EXPECT_EQ(M->Cursor, 0);
}
