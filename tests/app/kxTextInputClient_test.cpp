/*
 * Tests the path text and keys take from an input method into a text client: selections,
 * replacements, keys offered to a handler, and compositions that are replaced until they are
 * committed. The test client keeps a real string and logs each replacement and event, so the tests
 * compare the resulting text as well as the calls. The composition fixture sends each selection
 * change straight back to the composition, which must tell its own edits from a move made
 * elsewhere. A last table fixes how keys and modifiers map to caret moves.
 */
#include "app/kxTextInputClient.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/TestSupport.h"
#include "tests/app/TestTextClient.h"

namespace {

TShiftState Shifts(std::initializer_list<TShifts> L) {
  TShiftState S;
  for (TShifts X : L) S.Include(X);
  return S;
}

TEST(TextSelection, StartEndLengthFollowTheSmallerAndTheLarger) {
  // First and Second keep the order given, here 7 and 3; only Start, End and Length sort them.
  const TTextSelection Back = TTextSelection::Make(7, 3);
  EXPECT_EQ(Back.Start(), 3);
  EXPECT_EQ(Back.End(), 7);
  EXPECT_EQ(Back.Length(), 4);
  EXPECT_FALSE(Back.IsEmpty());
  EXPECT_TRUE(TTextSelection::FromStartLength(4, 0).IsEmpty());
  EXPECT_EQ(TTextSelection::FromStartLength(2, 3), TTextSelection::Make(2, 5));
  // Hostile positions from an input method neither wrap nor trap.
  EXPECT_EQ(TTextSelection::FromStartLength(INT32_MAX - 1, 10).Second, INT32_MAX);
  // Sums and differences stop at the largest value. This span is wider than int32_t can hold, so
  // its length is cut to INT32_MAX.
  EXPECT_EQ(TTextSelection::Make(INT32_MIN, INT32_MAX).Length(), INT32_MAX);
}

TEST(TextInputClient, InsertTextReplacesTheSelectionAndLeavesACaretAfterIt) {
  TRef<TTestTextClient> C = MakeRef<TTestTextClient>(u"abcdefg");
  C->Listen();
  ASSERT_TRUE(C->SetSelection(TTextSelection::Make(5, 2)));  // backwards: start 2, length 3
  // The selection change above has fired an event too; clearing leaves only what InsertText
  // causes.
  C->Events.clear();
  EXPECT_TRUE(C->InsertText(u"x"));
  EXPECT_EQ(C->Replaces, (std::vector<TTestTextClient::TReplace>{{u"x", 2, 3}}));
  EXPECT_EQ(C->Text, u"abxfg");
  // The caret lands at the start plus the inserted length, 2 + 1 = 3, whichever way the old
  // selection ran.
  EXPECT_EQ(C->GetSelection(), TTextSelection::Make(3, 3));
  EXPECT_EQ(C->Events, std::vector<TTextInputClientEventID>{ice_SelectionCange});
}

TEST(TextInputClient, RefusedReplacementKeepsTheSelection) {
  TRef<TTestTextClient> C = MakeRef<TTestTextClient>(u"abcdefg");
  // False means that no handler took the event, not that the selection was refused: (1, 4) is
  // stored and read back below.
  ASSERT_FALSE(C->SetSelection(TTextSelection::Make(1, 4)));  // no handler: nothing was called
  C->Refuse = true;
  EXPECT_FALSE(C->InsertText(u"zz"));
  EXPECT_EQ(C->GetSelection(), TTextSelection::Make(1, 4));
  EXPECT_EQ(C->Text, u"abcdefg");
}

TEST(TextInputClient, SetSelectionFiresOnlyForAChange) {
  TRef<TTestTextClient> C = MakeRef<TTestTextClient>(u"abc");
  C->Listen();
  EXPECT_TRUE(C->SetSelection(TTextSelection::Make(0, 0)));  // the current one
  EXPECT_TRUE(C->Events.empty());
  EXPECT_TRUE(C->SetSelection(TTextSelection::Make(1, 2)));
  EXPECT_TRUE(C->SetSelection(TTextSelection::Make(1, 2)));
  // (2, 1) covers the same text but is another selection (the caret moved).
  EXPECT_TRUE(C->SetSelection(TTextSelection::Make(2, 1)));
  // Four calls give two events: the first repeats the initial (0, 0) and the third repeats (1, 2).
  EXPECT_EQ(C->Events, (std::vector<TTextInputClientEventID>{ice_SelectionCange, ice_SelectionCange}));
}

TEST(TextInputClient, SetHandlerHandsBackThePreviousOne) {
  TRef<TTestTextClient> A = MakeRef<TTestTextClient>(u"");
  TRef<TTestTextClient> B = MakeRef<TTestTextClient>(u"");
  // Both handlers bind the same method and differ only in the object, so the comparisons below
  // must take the object into account.
  const auto HA = TTextInputClientEventHandler::Bind<&TTestTextClient::OnEvent>(A.Get());
  const auto HB = TTextInputClientEventHandler::Bind<&TTestTextClient::OnEvent>(B.Get());
  EXPECT_FALSE(A->SetHandler(HA).Assigned());
  EXPECT_TRUE(A->SetHandler(HB) == HA);
  EXPECT_TRUE(A->GetHandler() == HB);
}

TEST(TextInputClient, TranslateKeyboardKeepsShortcutsAndNavigationOnTheKeyRoad) {
  struct TCase {
    int32_t Key;
    TShiftState Shift;
  };
  // These keys must come back as False before the handler is asked. HandleKeys is on, so an
  // offered key would return True and also leave an event.
  const TCase Road[] = {
      {65, Shifts({ssCtrl})},  // Command+A on the Mac, Ctrl+A here
      {65, Shifts({ssCtrl, ssShift})},
      {9, {}}, {13, {}}, {27, {}}, {9, Shifts({ssShift})},
      {33, {}}, {34, {}}, {35, {}}, {36, {}}, {37, {}}, {38, {}}, {39, {}}, {40, {}},
      {37, Shifts({ssAlt})}, {39, Shifts({ssShift})},
  };
  TRef<TTestTextClient> C = MakeRef<TTestTextClient>(u"");
  C->Listen();
  C->HandleKeys = true;
  for (const TCase& K : Road) {
    SCOPED_TRACE(K.Key);
    EXPECT_FALSE(C->TranslateKeyboard(K.Key, K.Shift));
  }
  EXPECT_TRUE(C->Events.empty());
}

TEST(TextInputClient, TranslateKeyboardOffersOtherKeysToTheHandler) {
  TRef<TTestTextClient> C = MakeRef<TTestTextClient>(u"");
  // Without a handler nothing can take the key.
  EXPECT_FALSE(C->TranslateKeyboard(65, {}));
  C->Listen();
  // The handler saw it but the input method left it: False.
  EXPECT_FALSE(C->TranslateKeyboard(65, Shifts({ssShift})));
  // The key and its modifiers stay readable after the call, even though nobody took the key.
  EXPECT_EQ(C->GetKey().Key, 65);
  EXPECT_EQ(C->GetKey().Shift, Shifts({ssShift}));
  C->HandleKeys = true;
  EXPECT_TRUE(C->TranslateKeyboard(66, Shifts({ssAlt})));
  // A key handled earlier does not count for the next one.
  C->HandleKeys = false;
  EXPECT_FALSE(C->TranslateKeyboard(67, {}));
  // Three events for four calls, since the first call came before Listen.
  EXPECT_EQ(C->Events, std::vector<TTextInputClientEventID>(3, ice_TranslateKeyboard));
}

// A composition over a test client whose handler echoes every selection
// change back, as the form controller does through the input view, and
// counts the input context's discards.
class CompositionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Client = MakeRef<TTestTextClient>(u"abcdefg");
    // This takes the place of Listen, so selection changes reach Echo and are not logged in the
    // client's Events.
    Client->SetHandler(TTextInputClientEventHandler::Bind<&CompositionTest::Echo>(this));
    Comp.SetClient(Client.Get());
    Comp.OnDiscard = TMethod<void()>::Bind<&CompositionTest::Discard>(this);
  }
  // Runs inside the client's own selection change, so the composition hears of a caret move while
  // its edit is still under way. First and Second are passed unsorted, which keeps the direction.
  void Echo(TTextInputClient* Sender, TTextInputClientEventID Id, TObject*) {
    if (Id != ice_SelectionCange) return;
    ++Echoes;
    Comp.SetSelectionBeginEnd(Sender->GetSelection().First, Sender->GetSelection().Second);
  }
  void Discard() { ++Discards; }
  // The client's selection, told to the view as the controller would.
  void Select(int32_t A, int32_t B) { Client->SetSelection(TTextSelection::Make(A, B)); }

  // As an argument it means that no range is given; as a result of MarkedRange it means that
  // nothing is marked.
  static constexpr TInputRange None{InputRangeNotFound, 0};
  // Declared before Comp, so the client is still there while Comp is destroyed.
  TRef<TTestTextClient> Client;
  TTextInputComposition Comp;
  int32_t Echoes = 0;
  int32_t Discards = 0;
};

TEST_F(CompositionTest, InsertWithoutARangeReplacesTheSelection) {
  Select(2, 5);
  // The composition learned this only through Echo: the selection from 2 to 5 becomes location 2,
  // length 3.
  EXPECT_EQ(Comp.SelectedRange(), (TInputRange{2, 3}));
  Client->Replaces.clear();
  Comp.InsertText(u"x", None);
  EXPECT_EQ(Client->Replaces, (std::vector<TTestTextClient::TReplace>{{u"x", 2, 3}}));
  EXPECT_EQ(Client->GetSelection(), TTextSelection::Make(3, 3));
  EXPECT_EQ(Comp.SelectedRange(), (TInputRange{3, 0}));
  EXPECT_FALSE(Comp.HasMarkedText());
}

TEST_F(CompositionTest, CommitReplacesTheCompositionNotTheSelection) {
  Select(2, 5);
  Comp.SetMarkedText(u"a", None, None);  // replaces the selection "cde"
  Comp.SetMarkedText(u"ab", None, None);  // replaces the composition "a"
  // Marking "a" over "cde" gives "abafg"; marking "ab" over that "a" gives "ababfg". The marked
  // range is then 2 to 4 with the caret at its end.
  EXPECT_EQ(Client->Text, u"ababfg");
  EXPECT_EQ(Comp.MarkedRange(), (TInputRange{2, 2}));
  EXPECT_EQ(Comp.SelectedRange(), (TInputRange{4, 0}));
  Comp.InsertText(u"c", None);
  EXPECT_EQ(Client->Text, u"abcfg");
  // The commit covers the two marked characters at 2, although the selection is an empty caret at
  // 4.
  EXPECT_EQ(Client->Replaces.back(), (TTestTextClient::TReplace{u"c", 2, 2}));
  EXPECT_EQ(Client->GetSelection(), TTextSelection::Make(3, 3));
  EXPECT_FALSE(Comp.HasMarkedText());
  EXPECT_EQ(Comp.MarkedRange(), None);
}

TEST_F(CompositionTest, MarkingEmptyTextUnmarks) {
  Select(1, 1);
  Comp.SetMarkedText(u"xy", None, None);
  ASSERT_EQ(Comp.MarkedRange(), (TInputRange{1, 2}));
  // Empty text removes the two characters at 1 and ends the composition, with one discard for the
  // input context.
  Comp.SetMarkedText(u"", None, None);
  EXPECT_FALSE(Comp.HasMarkedText());
  EXPECT_EQ(Client->Text, u"abcdefg");  // the composition's text went too
  EXPECT_EQ(Discards, 1);
}

// The selection echoed back while the method composes must not end the
// composition: a discard in mid-word resets the input method's state.
TEST_F(CompositionTest, EchoWhileComposingKeepsTheComposition) {
  Select(3, 3);
  Comp.SetMarkedText(u"k", None, None);
  Comp.SetMarkedText(u"ka", None, None);
  Comp.SetMarkedText(u"kan", None, None);
  // Proves that echoes really arrived; without them the zero discards below would show nothing.
  EXPECT_GE(Echoes, 3);
  EXPECT_EQ(Discards, 0);
  EXPECT_EQ(Comp.MarkedRange(), (TInputRange{3, 3}));
  EXPECT_EQ(Client->Text, u"abckandefg");
  // A selection change from elsewhere (a click) still ends it.
  Select(0, 0);
  EXPECT_FALSE(Comp.HasMarkedText());
  EXPECT_EQ(Discards, 1);
}

TEST_F(CompositionTest, RangesFromTheMethodAreHeldInsideTheText) {
  struct TCase {
    TInputRange Range;
    TTestTextClient::TReplace Expected;
  };
  // A range is clamped to the seven characters. {5, 100} keeps 7 - 5 = 2 of its length, and a
  // start past the end becomes 7 with length 0. A negative start moves to 0 but keeps its length,
  // and a negative length counts as 0. The INT32_MAX rows would overflow if location and length
  // were simply added.
  const TCase Cases[] = {
      {{5, 100}, {u"z", 5, 2}},
      {{100, 3}, {u"z", 7, 0}},
      {{-4, 2}, {u"z", 0, 2}},
      {{2, -1}, {u"z", 2, 0}},
      {{INT32_MAX - 1, INT32_MAX}, {u"z", 7, 0}},
      {{1, INT32_MAX}, {u"z", 1, 6}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Range.Location);
    // Each insertion changes the text, so it is restored to let every row start from length 7.
    Client->Text = u"abcdefg";
    Client->Replaces.clear();
    Comp.InsertText(u"z", C.Range);
    ASSERT_EQ(Client->Replaces.size(), 1u);
    EXPECT_EQ(Client->Replaces[0], C.Expected);
  }
}

TEST_F(CompositionTest, WithoutAClientNothingHappens) {
  // Only the composition lets go of the client; the fixture still holds it and can check that
  // nothing was replaced.
  Comp.SetClient(nullptr);
  Comp.InsertText(u"x", None);
  {
    // SetMarkedText without a client raises an assertion, while InsertText above just does
    // nothing.
    kxtest::ExpectAssertions Expect;
    Comp.SetMarkedText(u"x", None, None);
    EXPECT_EQ(Expect.Count(), 1);
  }
  EXPECT_FALSE(Comp.HasMarkedText());
  EXPECT_TRUE(Client->Replaces.empty());
}

TEST(KeyToCaretMove, Table) {
  struct TCase {
    int32_t Key;
    TShiftState Shift;
    TCaretMove Move;
  };
  // The names follow the Mac keys: ssCtrl is Command, as in the table of shortcut keys above, so
  // ssCmd is given the name Ctl.
  const TShiftState Cmd = Shifts({ssCtrl}), Ctl = Shifts({ssCmd}), Opt = Shifts({ssAlt}), Sh = Shifts({ssShift});
  // Shift never changes the move. On left and right, Command or Control wins over Option: 37 with
  // Cmd + Opt gives the line begin, not the previous word. On up and down only Command counts. 37
  // + 65536 has the same low 16 bits as 37, so a key cut to 16 bits would wrongly match.
  const TCase Cases[] = {
      {33, {}, cm_PageUp},          {34, {}, cm_PageDown},          {35, {}, cm_TextEnd},
      {36, {}, cm_TextBegin},       {35, Cmd, cm_TextEnd},          {36, Opt, cm_TextBegin},
      {37, {}, cm_Left},            {37, Opt, cm_PrevWord},         {37, Cmd, cm_LineBegin},
      {37, Ctl, cm_LineBegin},      {37, Cmd + Opt, cm_LineBegin},  {37, Sh, cm_Left},
      {37, Sh + Opt, cm_PrevWord},  {39, {}, cm_Right},             {39, Opt, cm_NextWord},
      {39, Cmd, cm_LineEnd},        {39, Ctl, cm_LineEnd},          {39, Ctl + Opt, cm_LineEnd},
      {38, {}, cm_Up},              {38, Cmd, cm_TextBegin},        {38, Ctl, cm_Up},
      {38, Opt, cm_Up},             {40, {}, cm_Down},              {40, Cmd, cm_TextEnd},
      {40, Ctl, cm_Down},           {40, Sh, cm_Down},              {41, {}, cm_None},
      {32, {}, cm_None},            {65, Cmd, cm_None},             {0, {}, cm_None},
      {37 + 65536, {}, cm_None},    {-37, {}, cm_None},
  };
  for (const TCase& C : Cases) {
    // The same key appears in several rows, so the shift bits are needed to tell which one failed.
    SCOPED_TRACE(testing::Message() << "key " << C.Key << " shift " << int(C.Shift.Bits()));
    EXPECT_EQ(KeyToCaretMove(C.Key, C.Shift), C.Move);
  }
}

}  // namespace
