// The combo helpers: the item search, stepping through the items with keys
// and the wheel, the drop-down arrow; the popup's opening and closing,
// live selection and type-ahead on real self-drawn windows (headless).
#include "Src/Composite/Controls/kxFrameComboBox.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxCommFrameControls.h"
#include "Src/Composite/Controls/kxFrameCaption.h"
#include "Src/Composite/Controls/kxFrameEdit.h"
#include "Src/Composite/Controls/kxStdFrameEdit.h"
#include "Src/Composite/Controls/kxFrameList.h"
#include "Src/Composite/Controls/kxPopupForm.h"
#include "Src/Composite/Controls/kxStdFrameControls.h"
#include "core/kxStrings.h"
#include "core/kxUTF8.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "tests/TestSupport.h"
#include "tests/controls/PopupTestKit.h"
#include "tests/controls/StyledTestKit.h"

namespace {

// UTF-8 makes the texts comparable with plain string literals and readable in failure messages.
std::string Narrow(const UnicodeString& S) { return UnicodeToUTF8(S); }

// The items most fixtures attach.
const UnicodeString Letters[] = {u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H"};

// A typed character handed to Helper's type-ahead for Control.
void TypeAhead(TComboHelper* Helper, TFrameControl* Control, char16_t Ch) {
  // The temporary record lives until the end of the full expression, so the raw pointer stays
  // valid for the whole call.
  Helper->TypeAhead(Control, kxtest::KeyRecord(Ch, kPress).Get());
}

// The caller owns the list and must Free it. It ignores case, as the search cases below expect.
TStringList* MakeItems(std::initializer_list<const char16_t*> Texts) {
  TStringList* L = New<TStringList>();
  L->SetCaseInsensitive(true);
  for (const char16_t* T : Texts) L->Add(T);
  return L;
}

// ---- the search ----

struct TFindCase {
  // The prefix to look for. Expected is the index of the item found, or -1 for none.
  const char16_t* Text;
  int32_t Start;
  int32_t Expected;
};

TEST(FindComboItemTest, FirstItemFromStartThatBeginsWithTheTextIgnoringCase) {
  TStringList* Items = MakeItems({u"Apple", u"apricot", u"Banana", u"-", u"\u00C4rger", u"\u00E4sen", u"STRASSE"});
  const TFindCase Cases[] = {
      {u"", 0, 0},       {u"", 3, 3},          {u"", 6, 6},        {u"", 7, -1},  // "" answers a valid Start
      {u"ap", 0, 0},     {u"AP", 1, 1},        {u"apr", 0, 1},     {u"APPLE", 0, 0},
      {u"apple pie", 0, -1},                                                      // the item is shorter
      {u"b", 0, 2},      {u"b", 3, -1},        {u"b", -5, 2},                     // a negative start is 0
      {u"\u00E4", 0, 4}, {u"\u00C4S", 0, 5},   {u"strasse", 0, 6}, {u"stra\u00DFe", 0, -1},
      {u"-", 0, 3},      {u"x", 0, -1},        {u"a", 9, -1},
  };
  for (const TFindCase& C : Cases)
    EXPECT_EQ(FindComboItem(Items, C.Text, C.Start), C.Expected) << Narrow(C.Text) << " from " << C.Start;
  // Without a list even the empty text finds nothing, though it answers any valid start in a real
  // one.
  EXPECT_EQ(FindComboItem(nullptr, u"", 0), -1);
  Free(Items);
}

// ---- placement preferences on two displays ----

class ComboPlacementTest : public kxtest::TwoDisplaysTest {};

struct TPreferCase {
  const char* Name;
  TPoint Q;  // the opener's bottom-left corner
  int32_t OpenerHeight;
  // Width and height of the popup to be placed.
  TSize Size;
  bool Above, AlignRight;  // preferred
  bool ExpectAbove, ExpectRight;
};

TEST_F(ComboPlacementTest, APopupOpensAboveOnlyWhenItsWholeHeightFitsThere) {
  // Room above is Q.Y less the opener's height. With Q.Y 820 that is 800, just enough for a popup
  // 800 high; with 819 it is 799, so the popup stays below although it passes the bottom. A popup
  // ending at y 1000 turns upwards at x 100 but not at x 1500, where it lies over the taller
  // display.
  const TPreferCase Cases[] = {
      {"fits below", {100, 300}, 20, {150, 200}, false, false, false, false},
      {"passes the bottom, fits above", {100, 800}, 20, {150, 200}, false, false, true, false},
      {"passes the bottom, room above exactly its height", {100, 820}, 20, {150, 800}, false, false, true, false},
      {"passes the bottom, one pixel short above", {100, 819}, 20, {150, 800}, false, false, false, false},
      {"passes the right edge of the second display", {2600, 100}, 20, {150, 200}, false, false, false, true},
      {"a preference that is on stays on", {100, 300}, 20, {150, 200}, true, true, true, true},
      {"the taller display decides the bottom", {1500, 850}, 20, {150, 150}, false, false, false, false},
  };
  for (const TPreferCase& C : Cases) {
    // Both flags go in as the preference and come back as the decision, so each case needs its own
    // copies.
    bool Above = C.Above, Right = C.AlignRight;
    ComboPlacement(C.Q, C.OpenerHeight, C.Size, Above, Right);
    EXPECT_EQ(Above, C.ExpectAbove) << C.Name;
    EXPECT_EQ(Right, C.ExpectRight) << C.Name;
  }
}

// ---- stepping, on an opener outside any window ----

UnicodeString FakeText;
// Shared with the callbacks below, which are plain functions and have no object to keep state in.
// SetUp empties both variables, so no test sees the log of another.
std::vector<std::string> SetLog;

void FakeGetText(UnicodeString& Text, TFrameControl*) { Text = FakeText; }
// Behaves like a real control by keeping the new text, so the next step starts from it. The log
// tells a committed text from a passing one.
void FakeSetText(TFrameControl*, TFrameControl*, const UnicodeString& Text, bool Commit) {
  FakeText = Text;
  SetLog.push_back(Narrow(Text) + (Commit ? " commit" : ""));
}

// A root with an opener (focused) whose child control holds the text,
// attached to a helper with the items A .. H.
class ComboStepTest : public kxtest::StyledControlTest {
 protected:
  // The focus must be on the opener before a test starts, because a step changes the text only of
  // a focused opener. Text and log are cleared last, so nothing that happens during the set-up is
  // counted.
  void SetUp() override {
    StyledControlTest::SetUp();
    Opener = New<TGroupControl>(Root->CreateChildFrame());
    Opener->SetSize(100, 20);
    TextPart = New<TGroupControl>(Opener->CreateChildFrame());
    Helper = New<TComboHelper>(Root);
    Helper->AddItems(Letters);
    ASSERT_NE(Helper->Attach(Opener, TextPart, FakeGetText, FakeSetText, nullptr, false), nullptr);
    Opener->GetTags()->Add(Helper);  // the opener's tags hold the helper, as the attachments do
    Opener->SetFocus();
    FakeText.clear();
    SetLog.clear();
  }
  // A key down through the root, as the window's key handler sends it;
  // whether it was handled.
  bool Press(uint16_t Code, TShiftState Shift = {}) { return kxtest::DispatchRootKey(Root, Code, kDown, Shift); }

  TGroupControl* Opener = nullptr;
  TGroupControl* TextPart = nullptr;
  TComboHelper* Helper = nullptr;
};

struct TStepCase {
  const char16_t* Start;
  // Virtual key codes: 33 and 34 are Page Up and Page Down, 35 and 36 End and Home, 37 Left, 38
  // and 40 Up and Down.
  uint16_t Key;
  const char* Expected;
};

TEST_F(ComboStepTest, KeysStepThroughTheItemsWithoutWrapping) {
  ASSERT_TRUE(Opener->Focused);
  // A page is four items: C at index 2 goes to 6, G, while F at 5 would reach 9 and stops at 7, H.
  // A text that no item begins with counts as standing before the list, so both arrows lead to A.
  const TStepCase Cases[] = {
      {u"C", 40, "D"},  {u"C", 38, "B"},   {u"C", 34, "G"},  {u"F", 34, "H"},  // Page Down stops at the end
      {u"C", 33, "A"},  {u"E", 33, "A"},   {u"H", 40, "H"},  {u"A", 38, "A"},  // no wrap either way
      {u"D", 36, "A"},  {u"D", 35, "H"},   {u"c", 40, "D"},                    // Home, End; any case
      {u"zz", 40, "A"}, {u"zz", 38, "A"},  {u"", 40, "B"},                     // "" begins item 0
  };
  for (const TStepCase& C : Cases) {
    FakeText = C.Start;
    EXPECT_TRUE(Press(C.Key)) << Narrow(C.Start) << " key " << C.Key;
    EXPECT_EQ(Narrow(FakeText), C.Expected) << Narrow(C.Start) << " key " << C.Key;
  }
  // Each step commits its text once.
  EXPECT_EQ(SetLog.size(), std::size(Cases));
  // The count above includes steps that could not move: Down on H sets H again and still commits
  // it.
  EXPECT_EQ(SetLog.back(), "B commit");
}

TEST_F(ComboStepTest, StepsStayAtOrAboveTheFirstIndex) {
  // The limit holds for every way of stepping. Down from A would give index 1 and Page Up from E
  // index 0, and both end at 2, C.
  Helper->FirstIndex = 2;
  const TStepCase Cases[] = {{u"A", 38, "C"}, {u"A", 40, "C"}, {u"D", 36, "C"}, {u"E", 33, "C"}, {u"G", 34, "H"}};
  for (const TStepCase& C : Cases) {
    FakeText = C.Start;
    Press(C.Key);
    EXPECT_EQ(Narrow(FakeText), C.Expected) << Narrow(C.Start) << " key " << C.Key;
  }
}

TEST_F(ComboStepTest, OtherKeysModifiersAndUnfocusedOpenersLeaveTheTextAlone) {
  // Straight to the opener's default-key stage: the root would navigate
  // with the arrows the helper leaves.
  const auto Default = [&](uint16_t Code, TShiftState Shift, TKeyAction Action = kDown) {
    // The record is kept in a reference here because its Handled flag is read after the call.
    TRef<TKeyboardData> K = kxtest::KeyRecord(Code, Action, Shift);
    Opener->DefaultKeyEvent(K.Get());
    return K->Handled;
  };
  FakeText = u"C";
  EXPECT_FALSE(Default(37, {}));                         // Left is not a step key
  EXPECT_FALSE(Default(40, TShiftState{ssShift}));       // a modifier is held
  EXPECT_FALSE(Default(40, TShiftState{ssCtrl}));
  EXPECT_TRUE(Default(40, TShiftState{ssLeft}));         // a mouse button is no modifier:
  EXPECT_EQ(Narrow(FakeText), "D");                      // that one steps
  EXPECT_FALSE(Default(38, {}, kUp));                    // key ups do nothing
  // Of the five keys so far, only Down with the mouse button held has set a text; the key up of 38
  // did not step back.
  EXPECT_EQ(SetLog.size(), 1u);
  SetLog.clear();
  FakeText = u"C";
  // Unfocused: the key is still taken, the text stays.
  Root->SetActiveChild(nullptr);
  ASSERT_FALSE(Opener->Focused);
  EXPECT_TRUE(Default(40, {}));
  EXPECT_TRUE(SetLog.empty());
  EXPECT_EQ(Narrow(FakeText), "C");
}

TEST_F(ComboStepTest, WithoutItemsAStepGivesTheEmptyText) {
  // The helper stays attached with an empty list, so there is no index to step to, yet the key
  // still sets a text once.
  Helper->Items->Clear();
  FakeText = u"X";
  Press(40);
  EXPECT_EQ(FakeText, u"");
  ASSERT_EQ(SetLog.size(), 1u);
}

TEST_F(ComboStepTest, TheWheelStepsOneItemPerEventBySign) {
  const auto Wheel = [&](int32_t Steps) {
    TRef<TMouseData> M = Mouse(mWheel, {5, 5});
    // The first number is the vertical movement, the second the horizontal one.
    M->Wheel.Init(Steps, 0, nullptr);
    TextPart->Notify(cnMouseEvent, M.Get());  // on the text part
  };
  FakeText = u"C";
  Wheel(3);
  EXPECT_EQ(FakeText, u"C") << "the text part is no opener: only the opener steps";
  TRef<TMouseData> M = Mouse(mWheel, {5, 5});
  // A movement of 3 still goes on by one item only, from C to D; a positive sign means towards the
  // end of the list. The same record is filled again for the next two events.
  M->Wheel.Init(3, 0, nullptr);
  Opener->Notify(cnMouseEvent, M.Get());
  EXPECT_EQ(FakeText, u"D");
  M->Wheel.Init(-2, 0, nullptr);
  Opener->Notify(cnMouseEvent, M.Get());
  EXPECT_EQ(FakeText, u"C");
  M->Wheel.Init(0, 4, nullptr);  // horizontal only
  Opener->Notify(cnMouseEvent, M.Get());
  EXPECT_EQ(FakeText, u"C");
  // The event on the text part and the horizontal one have set nothing.
  EXPECT_EQ(SetLog.size(), 2u);
}

TEST_F(ComboStepTest, OnSelectTakesTheTextInPlaceOfTheSetTextCallback) {
  struct TSink {
    std::vector<std::string> Log;
    // Notes a missing control as nil, so the plain "C" expected below also shows that the control
    // was passed and that a key step is not final.
    void On(TComboHelper*, TFrameControl* C, const UnicodeString& T, bool Final) {
      Log.push_back(Narrow(T) + (Final ? " final" : "") + (C ? "" : " nil"));
    }
  } Sink;
  Helper->OnSelect = TComboSelectEvent::Bind<&TSink::On>(&Sink);
  FakeText = u"B";
  Press(40);
  EXPECT_EQ(Sink.Log, std::vector<std::string>{"C"});
  EXPECT_TRUE(SetLog.empty());
}

TEST_F(ComboStepTest, AttachingTwiceAndDetachingByDisposal) {
  // A control can be attached once: the second try returns null and leaves the single record in
  // place.
  EXPECT_EQ(Helper->Attach(Opener, TextPart, FakeGetText, FakeSetText, nullptr, false), nullptr);
  EXPECT_EQ(Helper->Records->GetCount(), 1);
  EXPECT_EQ(FindComboHelper(Opener), Helper);
  // The text is still empty here, and an empty text has no index. Stepping treats it differently:
  // there it counts as the first item, so Down leads to B.
  EXPECT_EQ(Helper->IndexOfControlText(Opener), -1);
  FakeText = u"e";
  EXPECT_EQ(Helper->IndexOfControlText(Opener), 4);
  // A second opener on the same helper; freeing it detaches it.
  TGroupControl* Other = New<TGroupControl>(Root->CreateChildFrame());
  ASSERT_NE(Helper->Attach(Other, nullptr, FakeGetText, FakeSetText, nullptr, false), nullptr);
  EXPECT_EQ(Helper->Records->GetCount(), 2);
  Free(Other);
  EXPECT_EQ(Helper->Records->GetCount(), 1);
  // The freed control's record is gone while the other opener on the same helper keeps its own.
  EXPECT_EQ(Helper->DataOf(Other), nullptr);
  EXPECT_NE(Helper->DataOf(Opener), nullptr);
}

// ---- the arrow ----

struct TArrowCase {
  // Gap is the distance from the arrow to the button's right edge, in pixels already scaled.
  double Scale;
  int32_t W, H, Gap;
};

TEST_F(ComboStepTest, TheArrowIsADownTriangleAtTheRightFollowingEveryResize) {
  const TArrowCase Cases[] = {{1.0, 7, 4, 8}, {1.5, 10, 6, 12}, {2.0, 14, 8, 16}};
  for (const TArrowCase& C : Cases) {
    SCOPED_TRACE(C.Scale);
    // Replaces the root for each scale, so the button and the styles read below belong to the new
    // one.
    MakeRoot(C.Scale, 0, DefaultStylesText);
    TGroupControl* Button = New<TGroupControl>(Root->CreateChildFrame());
    Button->SetSize(100, 30);
    TFrameImage* Arrow = MakeDropDownArrow(Button);
    ASSERT_NE(Arrow, nullptr);
    EXPECT_EQ(Arrow->Width, C.W);
    EXPECT_EQ(Arrow->Height, C.H);
    // At scale 1 that is x 100 - 7 - 8 = 85 and y (30 - 4) / 2 = 13. After the resize it is 106
    // and 18, without any further call on the arrow.
    EXPECT_EQ(Arrow->GetPosition(), (TPoint{100 - C.W - C.Gap, (30 - C.H) / 2}));
    Button->SetSize(121, 41);
    EXPECT_EQ(Arrow->GetPosition(), (TPoint{121 - C.W - C.Gap, (41 - C.H) / 2}));

    TDirectBitmap* B = GetImageDirectBitmap(Arrow->Image);
    ASSERT_NE(B, nullptr);
    ASSERT_EQ(B->GetWidth(), C.W);
    const TFColorA Ink = ColorAOf(Styles->TextFrameColor);
    for (int32_t R = 0; R < C.H; ++R)
      for (int32_t X = 0; X < C.W; ++X) {
        // Each row loses one pixel on both sides. With width 7 the rows hold 7, 5, 3 and 1 pixels;
        // with width 10 and height 6 the fifth row holds 2 and the last none.
        const bool In = X >= R && X <= C.W - 1 - R;
        // Outside the triangle the colour parts must be zero as well as the alpha.
        const TFColorA Want = In ? Ink : TFColorA{0, 0, 0, 0};
        EXPECT_EQ(B->Pixels32[size_t(R)][size_t(X)], Want) << R << "," << X;
      }
  }
}

// ---- opening and closing on windows ----

// Logs what OnSelect receives: "<text>" plus " final" for a close.
struct TSelectLog {
  // In order of arrival. A text without the suffix is a live change while the list is still open.
  std::vector<std::string> Lines;
  void On(TComboHelper*, TFrameControl*, const UnicodeString& T, bool Final) {
    Lines.push_back(Narrow(T) + (Final ? " final" : ""));
  }
};

// A combo button in the owner window: caption "C", items A .. H, the clock
// well past any close.
class ComboWindowTest : public kxtest::PopupWindowTest {
 protected:
  static void SetUpTestSuite() {
    // Runs the click, keyboard, repaint and item paths once before the suite's tests, so anything
    // made on first use exists by then.
    WarmUp([](PopupWindowTest& W) {
      TFrameButton* B = ButtonCreator(W.Owner->Root->CreateChildFrame(), u"warm");
      TComboHelper* H = AttachComboToButton(static_cast<TFrameControl*>(nullptr), B, true);
      H->Items->Add(u"A");
      H->Items->Add(u"-");
      B->SetBounds({20, 60, 140, 84});
      B->SetFocus();
      W.OwnerClick(B);
      W.OwnerClick(B);
      W.OwnerKey(40, TShiftState{ssAlt});
      // Without a popup the lines below would use a null pointer, so the warm-up ends here.
      if (!H->PopupMenu) return;
      H->PopupMenu->Services->Repaint();
      W.OwnerKey(40);
      ClickOn(H->PopupMenu->MenuList()->GetItem(0));
      TFrameSpeedButton* S = SpeedButtonCreator(W.Owner->Root->CreateChildFrame(), u"warm");
      S->SetBounds({200, 60, 300, 84});
      S->GetCaption()->SetText(u"A");
      W.Owner->Repaint();
    });
  }
  void SetUp() override {
    PopupWindowTest::SetUp();
    Button = ButtonCreator(Owner->Root->CreateChildFrame(), u"combo");
    ASSERT_NE(Button, nullptr);
    Button->SetBounds({20, 60, 140, 84});
    Button->GetCaption()->SetText(u"C");
    // The cast gives the null owner its type. The helper then belongs to the root of the button's
    // window, as the first test checks.
    Helper = AttachComboToButton(static_cast<TFrameControl*>(nullptr), Button, true);
    ASSERT_NE(Helper, nullptr);
    Helper->AddItems(Letters);
  }
  TPopupMenu* Menu() { return Helper->PopupMenu; }
  // The menu is created by the first opening and stays after a close, so its existence alone does
  // not mean that the list is showing.
  bool Open() { return Menu() && Menu()->Services && Menu()->Services->IsVisible(); }
  std::string Caption() { return Narrow(Button->GetCaption()->GetText()); }
  // Valid only after the list has been opened once; until then Menu() is null.
  TFrameListItem* Item(int32_t I) { return Menu()->MenuList()->GetItem(I); }

  TFrameButton* Button = nullptr;
  TComboHelper* Helper = nullptr;
  TSelectLog Log;  // outlives the windows, whose closing may still report
};

TEST_F(ComboWindowTest, AClickOpensTheListBelowOnTheCurrentTextWithTheButtonDown) {
  EXPECT_EQ(FindComboHelper(Button), Helper);
  // A repeated attach returns the existing helper rather than null, unlike a second
  // TComboHelper::Attach of the same control.
  EXPECT_EQ(AttachComboToButton(static_cast<TFrameControl*>(nullptr), Button, true), Helper) << "attached once";
  EXPECT_EQ(Helper->Owner, Owner->Root);
  ASSERT_NE(Helper->ArrowImage, nullptr);
  OwnerClick(Button);
  ASSERT_TRUE(Open());
  EXPECT_EQ(Helper->CurrentOpener, Button);
  EXPECT_TRUE(Button->Down);
  EXPECT_EQ(Menu()->SelectedIndex(), 2) << "the item of the current text";
  EXPECT_TRUE(Menu()->MenuList()->Focused);
  EXPECT_EQ(Menu()->MenuList()->Count(), 8);
  EXPECT_GE(Menu()->Width, Button->Width) << "at least as wide as the opener";
  const TRect B = Menu()->Services->GetBounds();
  // The popup's bounds are in screen coordinates, so the button's bottom-left corner has to be
  // converted before the two are compared.
  const TPoint Q = Button->LocalToScreen(0, Button->Height);
  EXPECT_EQ(B.Left, Q.X);
  EXPECT_EQ(B.Top, Q.Y);
  // The list has the focus within its own window, yet the owner remains the active window.
  EXPECT_TRUE(Owner->IsActive());
}

TEST_F(ComboWindowTest, AClickOnAnItemHandsItOverAndASecondClickOnTheOpenerCloses) {
  OwnerClick(Button);
  ASSERT_TRUE(Open());
  ClickOn(Item(5));
  EXPECT_FALSE(Open());
  EXPECT_EQ(Caption(), "F");
  EXPECT_EQ(Narrow(Helper->SelectedText), "F");
  EXPECT_FALSE(Button->Down);
  EXPECT_EQ(Helper->CurrentOpener, nullptr);
  // The close time is the clock cut to 32 bits, and the next tests compute with it that way.
  EXPECT_EQ(Helper->LastClose, uint32_t(kxtest::PopupClockMs.load()));

  // Moves past the 200 ms in which a click after a close is ignored; otherwise the next click
  // would not open.
  kxtest::PopupClockMs += 1000;
  OwnerClick(Button);
  ASSERT_TRUE(Open());
  // The press on the owner closes the pop-up; the release's click comes
  // within 200 ms of that close and does not reopen it.
  OwnerClick(Button);
  EXPECT_FALSE(Open());
  EXPECT_EQ(Caption(), "F") << "cancelled: the text of the opening";
  // A click on the opener while open (no press on the owner first) closes.
  kxtest::PopupClockMs += 1000;
  // Click() sends no press to the owner, so the list is still open when it is called again, and
  // the helper itself has to close it.
  Button->Click();
  ASSERT_TRUE(Open());
  Button->Click();
  EXPECT_FALSE(Open());
}

TEST_F(ComboWindowTest, AClickWithin200MsOfACloseDoesNotReopen) {
  OwnerClick(Button);
  ASSERT_TRUE(Open());
  OwnerKey(27);
  ASSERT_FALSE(Open());
  const uint32_t Closed = Helper->LastClose;
  EXPECT_EQ(Closed, uint32_t(kxtest::PopupClockMs.load()));
  // The clock is set from the saved close time, not advanced, so the cases do not add up. The
  // click at exactly 200 ms opens, which also shows that ignored clicks do not renew the close
  // time.
  for (uint32_t Later : {1u, 199u}) {
    kxtest::PopupClockMs = uint64_t(Closed) + Later;
    Button->Click();
    EXPECT_FALSE(Open()) << Later << " ms after the close";
  }
  kxtest::PopupClockMs = uint64_t(Closed) + 200;
  Button->Click();
  EXPECT_TRUE(Open());
}

TEST_F(ComboWindowTest, AFirstCloseAtTickZeroStillCountsAsLongAgoAcrossTheWrap) {
  // The clock has passed 2^31 ms and no popup ever closed (last close 0):
  // the elapsed time is unsigned, so the click opens.
  kxtest::PopupClockMs = (uint64_t(1) << 31) + 5;
  Button->Click();
  EXPECT_TRUE(Open());
  // Closes the list again and makes the close time 2^31 + 5, far enough before the next clock
  // value for the click there to open.
  Button->Click();
  // Across the 32-bit wrap the guard still holds for 200 ms.
  kxtest::PopupClockMs = (uint64_t(1) << 32) - 50;
  Button->Click();
  ASSERT_TRUE(Open());
  // The close is noted as 2^32 - 50. 100 ms later the low 32 bits of the clock read 50, and
  // unsigned 50 - (2^32 - 50) is again 100, so the click is ignored; at 150 the difference is 200
  // and the list opens.
  OwnerKey(27);
  kxtest::PopupClockMs += 100;  // past the wrap, 100 ms after the close
  Button->Click();
  EXPECT_FALSE(Open());
  kxtest::PopupClockMs += 100;
  Button->Click();
  EXPECT_TRUE(Open());
}

TEST_F(ComboWindowTest, EscapeAndTheOpenKeyGiveBackTheTextOfTheOpening) {
  // With live select the caption has already changed to D when the list closes, so cancelling must
  // write C back and cannot simply leave the caption alone.
  Helper->LiveSelect = true;
  for (bool UseEscape : {true, false}) {
    SCOPED_TRACE(UseEscape ? "Escape" : "Alt+Down");
    // The second round opens after the close of the first, so it must be more than 200 ms later.
    kxtest::PopupClockMs += 1000;
    Button->GetCaption()->SetText(u"C");
    Button->Click();
    ASSERT_TRUE(Open());
    OwnerKey(40);  // live: the caption follows the active item
    EXPECT_EQ(Caption(), "D");
    OwnerKey(UseEscape ? 27 : 40, UseEscape ? TShiftState{} : TShiftState{ssAlt});  // through the owner's key hook
    EXPECT_FALSE(Open());
    EXPECT_EQ(Caption(), "C");
    EXPECT_TRUE(Menu()->Cancelled);
  }
}

TEST_F(ComboWindowTest, TheTextControlsKeysWhileOpenCloseOnEscapeAndConsumeEveryEscape) {
  Button->Click();
  ASSERT_TRUE(Open());
  // The keys go straight to the caption's own event here, not through the owner window, so it is
  // the helper's subscription on the text control that answers.
  TFrameCaption* Text = Button->GetCaption();
  TRef<TKeyboardData> Up = kxtest::KeyRecord(27, kUp);
  Text->Notify(cnKeyEvent, Up.Get());
  EXPECT_TRUE(Up->Handled) << "a key up of Escape is consumed too";
  EXPECT_TRUE(Open());
  TRef<TKeyboardData> Other = kxtest::KeyRecord(65);
  Text->Notify(cnKeyEvent, Other.Get());
  EXPECT_FALSE(Other->Handled);
  TRef<TKeyboardData> Esc = kxtest::KeyRecord(27);
  // The same key as a press closes and cancels, where its key up was only swallowed.
  Text->Notify(cnKeyEvent, Esc.Get());
  EXPECT_TRUE(Esc->Handled);
  EXPECT_FALSE(Open());
  EXPECT_TRUE(Menu()->Cancelled);
  // Closed: the helper no longer listens to the text control's keys.
  TRef<TKeyboardData> Late = kxtest::KeyRecord(27);
  Text->Notify(cnKeyEvent, Late.Get());
  // The subscription ends with the close, so a later Escape is free for other handlers.
  EXPECT_FALSE(Late->Handled);
}

TEST_F(ComboWindowTest, AltDownOpensFromTheKeyboardAndReturnHandsTheActiveItemOver) {
  Button->SetFocus();
  OwnerKey(40, TShiftState{ssAlt});
  ASSERT_TRUE(Open());
  // Two steps from C reach E. They move only the list's active item, and the caption takes it over
  // at Return.
  OwnerKey(40);
  OwnerKey(40);
  EXPECT_EQ(Caption(), "C") << "live select is off";
  uint16_t Return = 13;
  Owner->Form->DoKey({}, Return, kPress);
  EXPECT_FALSE(Open());
  EXPECT_EQ(Caption(), "E");
  EXPECT_FALSE(Menu()->Cancelled);
}

TEST_F(ComboWindowTest, LiveSelectFollowsKeysAndThePointerUnlessKeptWhilePointing) {
  // With this handler set the button's caption is not written, so each opening below starts from C
  // again.
  Helper->OnSelect = TComboSelectEvent::Bind<&TSelectLog::On>(&Log);
  Helper->LiveSelect = true;
  Button->Click();
  ASSERT_TRUE(Open());
  OwnerKey(40);
  PointAt(Item(6));
  // Neither line is final, since both the key and the pointer only moved the active item.
  EXPECT_EQ(Log.Lines, (std::vector<std::string>{"D", "G"}));
  OwnerKey(27);
  EXPECT_EQ(Log.Lines.back(), "C final") << "cancelled: the saved text goes back, final";

  Log.Lines.clear();
  Helper->KeepWhilePointing = true;
  kxtest::PopupClockMs += 1000;
  Button->Click();
  ASSERT_TRUE(Open());
  PointAt(Item(5));
  EXPECT_TRUE(Log.Lines.empty()) << "the pointer leaves the text alone";
  // Pointing at item 5 was silent but did move the active item, so Down continues from F and
  // reports G rather than D.
  OwnerKey(40);
  EXPECT_EQ(Log.Lines, std::vector<std::string>{"G"});
  ClickOn(Item(1));
  // A click hands its item over even while the pointer alone is ignored.
  EXPECT_EQ(Log.Lines.back(), "B final");

  Log.Lines.clear();
  Helper->LiveSelect = false;
  kxtest::PopupClockMs += 1000;
  Button->Click();
  OwnerKey(40);
  PointAt(Item(7));
  EXPECT_TRUE(Log.Lines.empty()) << "off: only a click or Return hands over";
}

TEST_F(ComboWindowTest, TypeAheadExtendsThePrefixWithin1000MsAndStartsAgainAfter) {
  Helper->Items->Clear();
  const UnicodeString Texts[] = {u"Apple", u"Banana", u"Bandit", u"Berry", u"Cherry"};
  Helper->AddItems(Texts);
  Button->GetCaption()->SetText(u"Apple");
  Helper->LiveSelect = true;
  Button->Click();
  ASSERT_TRUE(Open());
  const auto Type = [&](char16_t Ch) { TypeAhead(Helper, Button, Ch); };
  Type(u'b');
  EXPECT_EQ(Menu()->SelectedIndex(), 1);
  // Each pause is measured from the previous character, not the first: 999, 500 and 1000 ms all
  // extend the prefix although they add up to 2499. 1001 ms starts a new one.
  kxtest::PopupClockMs += 999;
  Type(u'a');
  kxtest::PopupClockMs += 500;
  Type(u'n');
  kxtest::PopupClockMs += 1000;
  Type(u'd');
  EXPECT_EQ(Narrow(Helper->TypedPrefix), "band");
  // "b", "ba" and "ban" all fit Banana, and only "band" moves on to Bandit.
  EXPECT_EQ(Menu()->SelectedIndex(), 2);
  EXPECT_EQ(Caption(), "Bandit") << "live select takes type-ahead over";
  kxtest::PopupClockMs += 1001;
  Type(u'c');
  EXPECT_EQ(Narrow(Helper->TypedPrefix), "c");
  EXPECT_EQ(Menu()->SelectedIndex(), 4);
  // The flag is down again once the character has been dealt with.
  EXPECT_FALSE(Helper->Typing);
  // A prefix the selected item still begins with keeps it.
  kxtest::PopupClockMs += 100;
  Type(u'h');
  EXPECT_EQ(Menu()->SelectedIndex(), 4);
  kxtest::PopupClockMs += 100;
  Type(u'x');
  // A prefix without a match leaves the selection where it was instead of clearing it.
  EXPECT_EQ(Menu()->SelectedIndex(), 4) << "no item begins with chx";
}

TEST_F(ComboWindowTest, SeparatorItemsKeepTheIndexesAligned) {
  Helper->Items->Clear();
  const UnicodeString Texts[] = {u"One", u"-", u"Two", u"-", u"Three"};
  Helper->AddItems(Texts);
  Button->Click();
  ASSERT_TRUE(Open());
  ASSERT_EQ(Menu()->MenuList()->Count(), 5);
  // A "-" becomes a divider that takes up an index of its own. Leaving it out would shift later
  // items, and a click on Three at 4 would then hand over another text.
  EXPECT_TRUE(Item(1)->InheritsFrom(TDivItem::ClassInfo()));
  ClickOn(Item(4));
  EXPECT_EQ(Caption(), "Three");
  EXPECT_EQ(Helper->GetItemText(Menu()->SelectedIndex()), u"Three");
}

TEST_F(ComboWindowTest, TheTextFollowedWhileOpenMovesTheActiveItem) {
  Button->Click();
  ASSERT_TRUE(Open());
  ASSERT_EQ(Menu()->SelectedIndex(), 2);
  Button->GetCaption()->SetText(u"f");  // the caption reports code 1
  // The search ignores case, so "f" finds F at index 5, here with live select off.
  EXPECT_EQ(Menu()->SelectedIndex(), 5);
  Button->GetCaption()->SetText(u"F");  // the selected item still begins with it
  EXPECT_EQ(Menu()->SelectedIndex(), 5);
  Button->GetCaption()->SetText(u"zz");
  EXPECT_EQ(Menu()->SelectedIndex(), 5) << "no item: the active item stays";
}

TEST_F(ComboWindowTest, DisposingTheOpenerWhileOpenClosesWithoutHandingAnythingOver) {
  Helper->OnSelect = TComboSelectEvent::Bind<&TSelectLog::On>(&Log);
  Button->Click();
  ASSERT_TRUE(Open());
  TDrawFormServices* PopupWindow = static_cast<TDrawFormServices*>(Menu()->Services);
  // The popup's window is in the owner's list while the helper lives, which makes the count of 0
  // below meaningful.
  ASSERT_EQ(Owner->OwnedList->GetCount(), 1);
  Free(Button);  // the helper goes with the button's tags
  // Handles waiting messages before the log is read, so a late report would still be caught.
  Pump();
  EXPECT_TRUE(Log.Lines.empty()) << "nothing reaches the control being freed";
  EXPECT_EQ(Owner->OwnedList->GetCount(), 0);
  (void)PopupWindow;
  // The owner still works: a press closes nothing and raises nothing.
  OwnerClick(Anchor);
}

TEST_F(ComboWindowTest, AHelperFreedWhileItsPopupIsOpenHearsNoClose) {
  Button->Click();
  ASSERT_TRUE(Open());
  Button->GetTags()->Clear();  // the tags held the helper's only reference
  // The helper is gone at this point and the fixture's Helper pointer must not be used; the helper
  // is looked up from the button instead.
  EXPECT_EQ(FindComboHelper(Button), nullptr);
  EXPECT_EQ(Owner->OwnedList->GetCount(), 0) << "its pop-up window went with it";
  // The button is still alive, so the click and the Escape show that no handler of the freed
  // helper is left behind.
  OwnerClick(Button);
  OwnerKey(27);
}

TEST_F(ComboWindowTest, ASpeedButtonLooksDownWhileItsListIsOpenAndTakesTheItem) {
  TFrameSpeedButton* Speed = SpeedButtonCreator(Owner->Root->CreateChildFrame(), u"speed");
  ASSERT_NE(Speed, nullptr);
  Speed->SetBounds({200, 60, 300, 84});
  Speed->GetCaption()->SetText(u"One");
  // Attached through the owner window this time, and with false no arrow is made.
  TComboHelper* H = AttachComboToSpeedButton(Owner, Speed, false);
  ASSERT_NE(H, nullptr);
  EXPECT_EQ(H->Owner, Owner->Root) << "the window's root owns it";
  EXPECT_EQ(H->ArrowImage, nullptr);
  // The helper exists already, so the different arrow argument does not create a second one.
  EXPECT_EQ(AttachComboToSpeedButton(Owner, Speed, true), H);
  const UnicodeString Texts[] = {u"One", u"Two", u"Three"};
  H->AddItems(Texts, 2);
  EXPECT_EQ(H->Items->GetCount(), 2) << "the first Count texts";
  Speed->Click();
  ASSERT_NE(H->PopupMenu, nullptr);
  EXPECT_TRUE(H->PopupMenu->Services->IsVisible());
  EXPECT_TRUE(Speed->Down);
  ClickOn(H->PopupMenu->MenuList()->GetItem(1));
  // The click on the item releases the button's down state along with the list.
  EXPECT_FALSE(Speed->Down);
  EXPECT_EQ(Narrow(Speed->GetCaption()->GetText()), "Two");
}

// Stands in for the function that allocates popup windows and fails the way a real one can, by
// throwing.
TFormServices* NoWindow(TFrameFormStyle, TColor) { throw std::runtime_error("no window"); }

TEST_F(ComboWindowTest, APopupWindowThatCannotBeMadeLeavesNothingOpen) {
  {
    // The guard puts the normal function back at the end of the block, so the last click in this
    // test can get a window.
    THookGuard<TAllocFormFunc> Alloc{AllocFormFunc, NoWindow};
    EXPECT_THROW(Button->Click(), std::runtime_error);
  }
  EXPECT_EQ(Helper->CurrentOpener, nullptr);
  // The exception passes through Click(), and no half-made menu or opener may remain, or the next
  // click would take the list for open.
  EXPECT_EQ(Helper->PopupMenu, nullptr);
  Button->Click();
  EXPECT_TRUE(Open()) << "the next click opens";
}

// ---- an edit box with a drop-down button ----

class ComboEditTest : public kxtest::PopupWindowTest {
 protected:
  static void SetUpTestSuite() {
    // Runs attaching, clicking, typing and opening on an edit box once before the suite's tests.
    WarmUp([](PopupWindowTest& W) {
      TFrameEdit* E = CreateFrameEdit(W.Owner->Root->CreateChildFrame());
      E->SetBounds({20, 100, 220, 124});
      TComboHelper* H = AttachComboToEdit(static_cast<TFrameControl*>(nullptr), E, true);
      H->Items->Add(u"A");
      E->GetTextPart()->SetFocus();
      W.OwnerClick(E->GetTextPart());
      W.OwnerKey(36);
      W.OwnerKey(65);
      W.OwnerKey(40, TShiftState{ssAlt});
      W.OwnerKey(27);
    });
  }
  void SetUp() override {
    PopupWindowTest::SetUp();
    Edit = CreateFrameEdit(Owner->Root->CreateChildFrame());
    ASSERT_NE(Edit, nullptr);
    Edit->SetBounds({20, 100, 220, 124});
    Edit->SetText(u"C");
    Helper = AttachComboToEdit(static_cast<TFrameControl*>(nullptr), Edit, true);
    ASSERT_NE(Helper, nullptr);
    Helper->AddItems(Letters);
    // The keys sent to the window must reach the text part, so it takes the focus last, after the
    // text and the items are in place.
    Edit->GetTextPart()->SetFocus();
  }
  bool Open() { return Helper->PopupMenu && Helper->PopupMenu->Services->IsVisible(); }
  std::string Text() { return Narrow(Edit->GetText()); }
  // A press and release at the centre of the box's button.
  void ClickButton() {
    // Part 1 of the box's layout is its drop-down button. The rectangle is relative to the box, so
    // its centre is converted to screen coordinates for the click.
    const TRect R = Edit->GetLayout().Parts[1].Rect;
    OwnerClickAt(Edit->LocalToScreen((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2));
  }
  void Type(char16_t Ch) { TypeAhead(Helper, Edit, Ch); }

  TFrameEdit* Edit = nullptr;
  TComboHelper* Helper = nullptr;
};

TEST_F(ComboEditTest, OpensFromItsButtonOnlyAndASecondClickCloses) {
  // The box made in SetUp has exactly this one button after attaching, and the repeated attach
  // below must not add another.
  EXPECT_EQ(Edit->GetButtonCount(), 1);
  EXPECT_EQ(AttachComboToEdit(static_cast<TFrameControl*>(nullptr), Edit, true), Helper);
  OwnerClick(Edit->GetTextPart());
  EXPECT_FALSE(Open()) << "a click on the text part";
  ClickButton();
  ASSERT_TRUE(Open());
  EXPECT_EQ(Helper->CurrentOpener, Edit);
  EXPECT_EQ(Helper->PopupMenu->SelectedIndex(), 2);
  // The list does not take the focus from an edit box, so typing goes on in the text.
  EXPECT_TRUE(Edit->GetTextPart()->Focused) << "the text keeps the focus";
  ClickButton();  // the press closes the pop-up; its click comes within 200 ms
  EXPECT_FALSE(Open());
  // Past the 200 ms after the close, so this click opens again.
  kxtest::PopupClockMs += 300;
  ClickButton();
  EXPECT_TRUE(Open());
}

TEST_F(ComboEditTest, UpAndDownStepWhileHomeAndEndStayWithTheEditor) {
  ASSERT_TRUE(Edit->Focused);
  OwnerKey(40);
  EXPECT_EQ(Text(), "D");
  OwnerKey(38);
  OwnerKey(38);
  EXPECT_EQ(Text(), "B");
  // B is index 1, and a page of four leads to 5, F.
  OwnerKey(34);
  EXPECT_EQ(Text(), "F");
  OwnerKey(36);  // Home: the editor's caret
  EXPECT_EQ(Text(), "F");
  EXPECT_EQ(Edit->GetTextPart()->GetCaret(), 0);
  OwnerKey(35);  // End
  EXPECT_EQ(Text(), "F");
  // The text is the single letter F, so the caret's end position is 1.
  EXPECT_EQ(Edit->GetTextPart()->GetCaret(), 1);
  EXPECT_FALSE(Open());
}

TEST_F(ComboEditTest, TheTextFollowsTypeAheadOnlyAndEscapeGivesBackTheTextOfTheOpening) {
  // Live select is on and the arrow key below still leaves the text alone, so in an edit box the
  // setting covers type-ahead and not moves in the list.
  Helper->LiveSelect = true;
  OwnerKey(40, TShiftState{ssAlt});
  ASSERT_TRUE(Open());
  OwnerKey(40);  // the list's active item moves: an edit box keeps its text
  EXPECT_EQ(Helper->PopupMenu->SelectedIndex(), 3);
  EXPECT_EQ(Text(), "C");
  Type(u'f');
  EXPECT_EQ(Text(), "F") << "type-ahead hands the text over";
  EXPECT_EQ(Helper->PopupMenu->SelectedIndex(), 5);
  // The text is F by now, so giving back C needs the text saved at the opening.
  OwnerKey(27);
  EXPECT_FALSE(Open());
  EXPECT_EQ(Text(), "C");
  EXPECT_EQ(Narrow(Helper->SelectedText), "C");
}

TEST_F(ComboEditTest, AChosenTextExtendingTheTypedOneSelectsTheAddedTail) {
  TFrameEditText* T = Edit->GetTextPart();
  T->SetText(u"ba");
  // An empty selection behind "ba" is the state after typing those two letters.
  T->SetSelection(2, 2);
  EditComboSetText(Edit, T, u"Banana", true);
  EXPECT_EQ(Narrow(T->GetText()), "Banana");
  // The caret stays behind the typed part and the anchor goes to the end, so the added "nana" is
  // selected and the next typed letter replaces it.
  EXPECT_EQ(T->GetCaret(), 2);
  EXPECT_EQ(T->GetAnchor(), 6);
  // Not extending: no selection is made for it.
  EditComboSetText(Edit, T, u"Cherry", true);
  EXPECT_EQ(Narrow(T->GetText()), "Cherry");
  // Cherry also has six letters, so the same range from 2 to 6 would be possible here and must not
  // be selected.
  EXPECT_FALSE(T->HasSelection() && T->GetAnchor() == 6 && T->GetCaret() == 2);
  // Without Commit nothing changes.
  EditComboSetText(Edit, T, u"Damson", false);
  EXPECT_EQ(Narrow(T->GetText()), "Cherry");
}

}  // namespace
