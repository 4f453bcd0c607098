// The uninstaller end to end: the program on a temporary user tree, on a
// virtual X server, driven like a user would (keys and clicks through
// xdotool, places found from the window's pixels), its folders listed
// before and after, its exit status and output checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/e2e/E2eSupport.h"

namespace {

using e2e::Band;
using e2e::Program;
using e2e::Screen;
using e2e::UserTree;

std::string Describe(const std::vector<Band>& Bands) {
  std::string T;
  for (const Band& B : Bands)
    T += "(" + std::to_string(B.Left) + "," + std::to_string(B.Top) + "," + std::to_string(B.Right) + "," +
         std::to_string(B.Bottom) + ") ";
  return T;
}

const std::string MainTitle = "Uninstall Qorvane Studio 11.0";
const std::string BoxTitle = "Qorvane Studio";
constexpr uint32_t FormColour = 0x383838;

class Uninstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(S.Open()) << "no display: run under scripts/xvfb-test";
  }

  // Starts the program and waits for its painted window; the bands of its
  // content top first: title, the two check boxes, the button, the notice
  // with the link.
  void Start(const std::vector<std::string>& Unset = {}) {
    ASSERT_TRUE(P.Start(KX_UNINSTALLER, Tree, Unset));
    W = S.WaitWindow(MainTitle);
    ASSERT_NE(W, 0u) << P.Output();
    const auto Shot = S.WaitPainted(W, FormColour);
    ASSERT_TRUE(Shot) << "no first paint";
    Layout = e2e::Bands(*Shot, FormColour);
    ASSERT_EQ(Layout.size(), 5u) << "title, two boxes, button, notice and link";
  }
  void ClickButton() { ASSERT_TRUE(S.Click(W, Layout[3].CentreX(), Layout[3].CentreY())); }

  // The newest box window and its buttons, left first: the runs of columns
  // that differ from the button panel's colour (its bottom-left pixel) in
  // the box's last band of content.
  Window Box(std::vector<Band>& Buttons) {
    const Window B = S.WaitWindow(BoxTitle);
    if (!B) return 0;
    const auto Shot = S.WaitSettled(B);
    if (!Shot) return 0;
    const auto Rows = e2e::Bands(*Shot, Shot->At(1, 1));
    if (Rows.empty()) return 0;
    Buttons = e2e::Columns(*Shot, Rows.back(), Shot->At(1, Shot->Height - 2), 6);
    return B;
  }

  // Presses button Index of the question box with the mouse and waits for
  // the box to go.
  void Answer(size_t Index) {
    std::vector<Band> Buttons;
    const Window Question = Box(Buttons);
    ASSERT_NE(Question, 0u);
    ASSERT_EQ(Buttons.size(), 2u) << Describe(Buttons);
    ASSERT_TRUE(S.Click(Question, Buttons[Index].CentreX(), Buttons[Index].CentreY()));
    ASSERT_TRUE(S.WaitHidden(Question));
  }

  // Closes the main window and expects a clean end.
  void CloseAndExpectCleanExit() {
    ASSERT_EQ(e2e::RunTool({KX_XCLOSE, std::to_string(W)}), 0);
    const auto ExitCode = P.WaitExit();
    ASSERT_TRUE(ExitCode) << "still running";
    EXPECT_EQ(*ExitCode, 0) << P.Output();
    EXPECT_EQ(P.Output().find("MemLeak:"), std::string::npos) << P.Output();
  }

  Screen S;
  UserTree Tree;
  Program P;
  Window W = 0;
  std::vector<Band> Layout;
};

// The window opens centred on the screen (its 900 x 600 placement shrinks to
// the content around the same centre) and wholly on it, also on a screen
// narrower than that placement.
TEST_F(Uninstaller, TheWindowOpensCentredAndWhollyOnTheScreen) {
  Start();
  int X = 0, Y = 0, Width = 0, Height = 0;
  ASSERT_TRUE(S.RootRect(W, X, Y, Width, Height));
  const int ScreenW = S.ScreenWidth(), ScreenH = S.ScreenHeight();
  EXPECT_GE(X, 0);
  EXPECT_GE(Y, 0);
  EXPECT_LE(X + Width, ScreenW);
  EXPECT_LE(Y + Height, ScreenH);
  // The content's centre; a window manager's title bar may push it down.
  EXPECT_LE(std::abs(2 * X + Width - ScreenW), 4) << X << "+" << Width << " on " << ScreenW;
  EXPECT_LE(std::abs(2 * Y + Height - ScreenH), 64) << Y << "+" << Height << " on " << ScreenH;
  CloseAndExpectCleanExit();
}

// Tab moves the focus ring through the check boxes to the button: with the
// ring on the button, the rows from the title to the button look exactly as
// before any ring was drawn, with no piece of a check box's ring left behind
// (at 1x and at 2x).
TEST_F(Uninstaller, TabCyclesLeaveNoFocusRingBehind) {
  for (const char* Dpi : {"96", "192"}) {
    SCOPED_TRACE(std::string("Xft.dpi ") + Dpi);
    S.SetResources(std::string("Xft.dpi:\t") + Dpi + "\n");
    Start();
    const auto Initial = S.WaitSettled(W);
    ASSERT_TRUE(Initial);
    // Rows [From, To) of A and B are the same.
    const auto SameRows = [](const e2e::Shot& A, const e2e::Shot& B, int From, int To) {
      return A.Width == B.Width && std::equal(A.Rgb.begin() + ptrdiff_t(From) * A.Width,
                                              A.Rgb.begin() + ptrdiff_t(To) * A.Width, B.Rgb.begin() + ptrdiff_t(From) * B.Width);
    };
    const int BoxesFrom = Layout[0].Bottom + 1, BoxesTo = Layout[3].Top;
    const int ButtonFrom = Layout[3].Top, ButtonTo = Layout[3].Bottom + 1;
    bool RingOnABox = false;
    int Checked = 0;
    for (int I = 0; I < 8; ++I) {
      ASSERT_TRUE(S.Keys(W, {"Tab"}));
      const auto Shot = S.WaitSettled(W);
      ASSERT_TRUE(Shot);
      ASSERT_EQ(Shot->Width, Initial->Width);
      const bool OnButton = !SameRows(*Shot, *Initial, ButtonFrom, ButtonTo);
      if (!OnButton) {
        RingOnABox = RingOnABox || !SameRows(*Shot, *Initial, BoxesFrom, BoxesTo);
        continue;
      }
      if (!RingOnABox) continue;
      EXPECT_TRUE(SameRows(*Shot, *Initial, BoxesFrom, BoxesTo)) << "a ring left behind after Tab " << I + 1;
      ++Checked;
    }
    EXPECT_GT(Checked, 0) << "the ring never went from a check box to the button";
    CloseAndExpectCleanExit();
    S.SetResources("");
    if (HasFailure()) return;
  }
}

// The result box after confirming with the mouse; the listing is checked
// while it shows.
TEST_F(Uninstaller, ConfirmingWithTheDefaultsDeletesExactlyTheExpectedSet) {
  Tree.MakeProductFolders();
  const auto Before = Tree.Listing();
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(ClickButton());
  ASSERT_NO_FATAL_FAILURE(Answer(0));  // "Uninstall"
  // The result comes in a second box of the same title once the first is gone.
  std::vector<Band> Ok;
  const Window Result = Box(Ok);
  ASSERT_NE(Result, 0u);
  ASSERT_EQ(Ok.size(), 1u) << Describe(Ok);
  const std::string B = "home/.local/share/QorvaneStudio";
  std::vector<std::string> Expected;
  for (const std::string& I : Before)
    if (I.rfind("home/.cache/QorvaneStudio", 0) != 0 && I.rfind(B + "/Versions/11.0", 0) != 0 &&
        I.rfind(B + "/ProjectsExtraData", 0) != 0)
      Expected.push_back(I);
  EXPECT_EQ(Tree.Listing(), Expected);
  ASSERT_TRUE(S.Click(Result, Ok[0].CentreX(), Ok[0].CentreY()));
  EXPECT_TRUE(S.WaitGone(BoxTitle));
}

// Cancel with the mouse, the question opened by the keyboard too (Tab to the
// button, space).
TEST_F(Uninstaller, CancelChangesNothingAndTheButtonStillAsks) {
  Tree.MakeProductFolders();
  const auto Before = Tree.Listing();
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const bool ByKeys : {false, true}) {
    if (ByKeys)
      ASSERT_TRUE(S.Keys(W, {"Tab", "Tab", "Tab", "space"}));
    else
      ASSERT_NO_FATAL_FAILURE(ClickButton());
    ASSERT_NO_FATAL_FAILURE(Answer(1)) << "keys " << ByKeys;  // "Cancel"
    EXPECT_EQ(Tree.Listing(), Before);
  }
}

TEST_F(Uninstaller, WithoutAnyFolderTheResultComesAndTheButtonIsDone) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(ClickButton());
  ASSERT_NO_FATAL_FAILURE(Answer(0));
  std::vector<Band> Ok;
  const Window Result = Box(Ok);
  ASSERT_NE(Result, 0u);
  ASSERT_EQ(Ok.size(), 1u);
  ASSERT_TRUE(S.Click(Result, Ok[0].CentreX(), Ok[0].CentreY()));
  ASSERT_TRUE(S.WaitGone(BoxTitle));
  // The button is disabled now: a click opens no question within a second.
  ASSERT_NO_FATAL_FAILURE(ClickButton());
  EXPECT_FALSE(e2e::WaitFor([&] { return !S.Windows(BoxTitle).empty(); }, 1.0));
}

// Escape answers the question's cancel button (also its default), Return the
// result box's only button.
TEST_F(Uninstaller, EscapeAndReturnAnswerTheBoxes) {
  Tree.MakeProductFolders();
  const auto Before = Tree.Listing();
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(ClickButton());
  std::vector<Band> Buttons;
  const Window Question = Box(Buttons);
  ASSERT_NE(Question, 0u);
  ASSERT_TRUE(S.Keys(Question, {"Escape"}));
  ASSERT_TRUE(S.WaitGone(BoxTitle));
  EXPECT_EQ(Tree.Listing(), Before);
  ASSERT_NO_FATAL_FAILURE(ClickButton());
  ASSERT_NO_FATAL_FAILURE(Answer(0));
  const Window Result = Box(Buttons);
  ASSERT_NE(Result, 0u);
  ASSERT_TRUE(S.Keys(Result, {"Return"}));
  EXPECT_TRUE(S.WaitGone(BoxTitle));
}

TEST_F(Uninstaller, ClosingAfterABoxEndsCleanly) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(ClickButton());
  ASSERT_NO_FATAL_FAILURE(Answer(1));
  ASSERT_NO_FATAL_FAILURE(ClickButton());
  ASSERT_NO_FATAL_FAILURE(Answer(0));
  std::vector<Band> Ok;
  const Window Result = Box(Ok);
  ASSERT_NE(Result, 0u);
  ASSERT_EQ(Ok.size(), 1u);
  ASSERT_TRUE(S.Click(Result, Ok[0].CentreX(), Ok[0].CentreY()));
  ASSERT_TRUE(S.WaitGone(BoxTitle));
  CloseAndExpectCleanExit();
}

TEST_F(Uninstaller, TheLinkOpensTheConfiguredAddressAndChangesNothing) {
  Tree.RecordingStub("xdg-open");
  ASSERT_NO_FATAL_FAILURE(Start());
  const auto Before = S.Capture(W);
  const auto Words = e2e::Columns(*Before, Layout[4], FormColour, 8);
  ASSERT_GE(Words.size(), 2u);
  ASSERT_TRUE(S.Click(W, Words.back().CentreX(), Words.back().CentreY()));
  const std::string Args = Tree.Root + "/xdg-open.args";
  ASSERT_TRUE(e2e::WaitFor([&] { return e2e::fs::exists(Args) && e2e::fs::file_size(Args) > 0; }));
  std::ifstream In(Args);
  std::stringstream Got;
  Got << In.rdbuf();
  EXPECT_EQ(Got.str(), std::string(KX_MAKER_URL) + "\n");
  // Away from the link (no hover), the window looks as it did.
  ASSERT_TRUE(S.Click(W, 2, 2));
  EXPECT_TRUE(e2e::WaitFor([&] { auto Now = S.Capture(W); return Now && Now->Rgb == Before->Rgb; }, 5));
  CloseAndExpectCleanExit();
}

// Shortcuts follow the keyboard layout: on AZERTY (setxkbmap fr) Ctrl with
// the key labelled A leaves the program running, Ctrl with the key labelled
// Q ends it cleanly, and nothing is deleted.
TEST_F(Uninstaller, OnAnAzertyLayoutCtrlQQuitsAndCtrlADoesNot) {
  struct UsLayout {
    ~UsLayout() { e2e::RunTool({"setxkbmap", "-layout", "us"}); }
  } Restore;
  Tree.MakeProductFolders();
  const auto Before = Tree.Listing();
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(e2e::RunTool({"setxkbmap", "-layout", "fr"}), 0);
  ASSERT_TRUE(S.Keys(W, {"ctrl+a"}));
  EXPECT_FALSE(P.WaitExit(1.0)) << "Ctrl with the key labelled A ended the program";
  ASSERT_TRUE(S.Keys(W, {"ctrl+q"}));
  const auto ExitCode = P.WaitExit();
  ASSERT_TRUE(ExitCode) << "Ctrl with the key labelled Q did not end the program";
  EXPECT_EQ(*ExitCode, 0) << P.Output();
  EXPECT_EQ(P.Output().find("MemLeak:"), std::string::npos) << P.Output();
  EXPECT_EQ(Tree.Listing(), Before);
}

TEST_F(Uninstaller, ClosingBeforeUninstallingEndsCleanly) {
  Tree.MakeProductFolders();
  const auto Before = Tree.Listing();
  ASSERT_NO_FATAL_FAILURE(Start());
  CloseAndExpectCleanExit();
  EXPECT_EQ(Tree.Listing(), Before);
}

TEST_F(Uninstaller, SigtermWhileTheQuestionIsOpenDeletesNothing) {
  Tree.MakeProductFolders();
  const auto Before = Tree.Listing();
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(ClickButton());
  std::vector<Band> Buttons;
  ASSERT_NE(Box(Buttons), 0u);
  P.Signal(SIGTERM);
  const auto ExitCode = P.WaitExit();
  ASSERT_TRUE(ExitCode) << "still running";
  EXPECT_EQ(*ExitCode, 0) << P.Output();
  EXPECT_EQ(Tree.Listing(), Before);
}

}  // namespace
