// The uninstaller end to end: the program on a temporary user tree, on a
// virtual X server, driven like a user would (keys and clicks through
// xdotool, places found from the window's pixels), its folders listed
// before and after, its exit status and output checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <fstream>
#include <sstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <tuple>

#include "platform/Png.h"
#include "platform/x11/X11Input.h"
#include "tests/e2e/E2eSupport.h"

namespace {

using e2e::Band;
using e2e::Program;
using e2e::Screen;
using e2e::UserTree;
namespace fs = std::filesystem;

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

// A listing of the tree (UserTree::Listing) without what the default check
// boxes remove: the cache folder, Versions/11.0 and ProjectsExtraData.
std::vector<std::string> WithoutTheDefaultItems(const std::vector<std::string>& Before) {
  const std::string B = "home/.local/share/QorvaneStudio";
  std::vector<std::string> Left;
  for (const std::string& I : Before)
    if (I.rfind("home/.cache/QorvaneStudio", 0) != 0 && I.rfind(B + "/Versions/11.0", 0) != 0 &&
        I.rfind(B + "/ProjectsExtraData", 0) != 0)
      Left.push_back(I);
  return Left;
}

class Uninstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(S.Open()) << "no display: run under scripts/xvfb-test";
  }

  // Starts the program and waits for its painted window; the bands of its
  // content top first: title, the two check boxes, the button, the notice
  // with the link.
  void Start(const std::vector<std::string>& Unset = {}, const std::vector<std::string>& Extra = {}) {
    ASSERT_TRUE(P.Start(KX_UNINSTALLER, Tree, Unset, Extra));
    W = S.WaitWindow(MainTitle);
    ASSERT_NE(W, 0u) << P.Output();
    // The form's colour as the screen's visual keeps it.
    const uint32_t Form = S.AsShown(W, FormColour);
    const auto Shot = S.WaitPainted(W, Form);
    ASSERT_TRUE(Shot) << "no first paint";
    Layout = e2e::Bands(*Shot, Form);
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
    Window Question = 0;
    ASSERT_NO_FATAL_FAILURE(ClickAnswer(Index, Question));
    ASSERT_TRUE(S.WaitHidden(Question));
  }

  // Clicks button Index of the question box (Question), without waiting for
  // the box to go: the deletion that "Uninstall" starts may hold the
  // program first.
  void ClickAnswer(size_t Index, Window& Question) {
    std::vector<Band> Buttons;
    Question = Box(Buttons);
    ASSERT_NE(Question, 0u);
    ASSERT_EQ(Buttons.size(), 2u) << Describe(Buttons);
    ASSERT_TRUE(S.Click(Question, Buttons[Index].CentreX(), Buttons[Index].CentreY()));
  }

  // Closes the main window and expects a clean end.
  void CloseAndExpectCleanExit() {
    ASSERT_EQ(e2e::RunTool({KX_XCLOSE, std::to_string(W)}), 0);
    const auto ExitCode = P.WaitExit();
    ASSERT_TRUE(ExitCode) << "still running";
    EXPECT_EQ(*ExitCode, 0) << P.Output();
    EXPECT_EQ(P.Output().find("MemLeak:"), std::string::npos) << P.Output();
  }

  // The program ends as a close ends it: status 0, no X protocol error, no
  // leak line, and the folders as Before lists them.
  void ExpectCleanEnd(const std::vector<std::string>& Before, const char* NotEnded = "still running") {
    const auto ExitCode = P.WaitExit();
    ASSERT_TRUE(ExitCode) << NotEnded;
    EXPECT_EQ(*ExitCode, 0) << P.Output();
    EXPECT_EQ(P.Output().find("X error"), std::string::npos) << P.Output();
    EXPECT_EQ(P.Output().find("MemLeak:"), std::string::npos) << P.Output();
    EXPECT_EQ(Tree.Listing(), Before);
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

// The question box's client area is centred on the window's, the same way
// before and after the window has moved (under a window manager too, whose
// frame the window's place then counts): the box's centre keeps its offset
// from the window's within a pixel, and that offset is at most a pixel.
TEST_F(Uninstaller, TheQuestionIsCentredOnTheWindowBeforeAndAfterAMove) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Twice the offset of the open question's centre from the window's, in
  // pixels: (x, y).
  const auto Offset = [&](int& DX, int& DY) {
    ASSERT_NO_FATAL_FAILURE(ClickButton());
    std::vector<Band> Buttons;
    const Window Question = Box(Buttons);
    ASSERT_NE(Question, 0u);
    int WX = 0, WY = 0, WW = 0, WH = 0, BX = 0, BY = 0, BW = 0, BH = 0;
    ASSERT_TRUE(S.RootRect(W, WX, WY, WW, WH));
    ASSERT_TRUE(S.RootRect(Question, BX, BY, BW, BH));
    DX = (2 * BX + BW) - (2 * WX + WW);
    DY = (2 * BY + BH) - (2 * WY + WH);
    ASSERT_TRUE(S.Keys(Question, {"Escape"}));
    ASSERT_TRUE(S.WaitGone(BoxTitle));
  };
  int X0 = 0, Y0 = 0, Width = 0, Height = 0;
  ASSERT_TRUE(S.RootRect(W, X0, Y0, Width, Height));
  int BeforeX = 0, BeforeY = 0, AfterX = 0, AfterY = 0;
  ASSERT_NO_FATAL_FAILURE(Offset(BeforeX, BeforeY));
  ASSERT_EQ(e2e::RunTool({"xdotool", "windowmove", std::to_string(W), "300", "200"}), 0);
  ASSERT_TRUE(e2e::WaitFor([&] {
    int X = 0, Y = 0, Wd = 0, H = 0;
    return S.RootRect(W, X, Y, Wd, H) && (X != X0 || Y != Y0);
  })) << "the window did not move";
  ASSERT_NO_FATAL_FAILURE(Offset(AfterX, AfterY));
  EXPECT_LE(std::abs(AfterX - BeforeX), 2) << "x offsets (doubled) " << BeforeX << " then " << AfterX;
  EXPECT_LE(std::abs(AfterY - BeforeY), 2) << "y offsets (doubled) " << BeforeY << " then " << AfterY;
  for (const int Doubled : {BeforeX, BeforeY, AfterX, AfterY}) EXPECT_LE(std::abs(Doubled), 2);
  CloseAndExpectCleanExit();
}

// With the window moved near the screen's bottom-right corner, the question
// box comes up wholly inside the work area: the screen without a manager,
// above icewm's taskbar; under a manager with the frame it puts around it.
TEST_F(Uninstaller, TheQuestionComesUpInTheWorkAreaWithTheWindowNearTheCorner) {
  ASSERT_NO_FATAL_FAILURE(Start());
  int X0 = 0, Y0 = 0, Width = 0, Height = 0;
  ASSERT_TRUE(S.RootRect(W, X0, Y0, Width, Height));
  ASSERT_EQ(e2e::RunTool({"xdotool", "windowmove", std::to_string(W), "1000", "650"}), 0);
  // A manager may keep the window from going all the way.
  ASSERT_TRUE(e2e::WaitFor([&] {
    int X = 0, Y = 0, Wd = 0, H = 0;
    return S.RootRect(W, X, Y, Wd, H) && X != X0 && Y != Y0;
  })) << "the window did not move";
  // The button may lie below the screen's edge now: opened from the keyboard.
  ASSERT_TRUE(S.Keys(W, {"Tab", "Tab", "Tab", "space"}));
  std::vector<Band> Buttons;
  const Window Question = Box(Buttons);
  ASSERT_NE(Question, 0u);
  int X = 0, Y = 0, BW = 0, BH = 0;
  ASSERT_TRUE(S.RootRect(Question, X, Y, BW, BH));
  std::vector<unsigned long> Frame = S.Cardinals(Question, "_NET_FRAME_EXTENTS");  // left, right, top, bottom
  Frame.resize(4, 0);
  std::vector<unsigned long> Area = S.Cardinals(S.Root(), "_NET_WORKAREA");  // x, y, width, height first
  if (Area.size() < 4) Area = {0, 0, static_cast<unsigned long>(S.ScreenWidth()), static_cast<unsigned long>(S.ScreenHeight())};
  const long Left = X - long(Frame[0]), Top = Y - long(Frame[2]), Right = X + BW + long(Frame[1]),
             Bottom = Y + BH + long(Frame[3]);
  const std::string Where = "box frame (" + std::to_string(Left) + "," + std::to_string(Top) + ")-(" +
                            std::to_string(Right) + "," + std::to_string(Bottom) + "), work area " +
                            std::to_string(Area[0]) + "," + std::to_string(Area[1]) + " " + std::to_string(Area[2]) +
                            " x " + std::to_string(Area[3]);
  EXPECT_GE(Left, long(Area[0])) << Where;
  EXPECT_GE(Top, long(Area[1])) << Where;
  EXPECT_LE(Right, long(Area[0] + Area[2])) << Where;
  EXPECT_LE(Bottom, long(Area[1] + Area[3])) << Where;
  ASSERT_EQ(Buttons.size(), 2u) << Describe(Buttons);
  ASSERT_TRUE(S.Click(Question, Buttons[1].CentreX(), Buttons[1].CentreY()));  // "Cancel", reachable
  ASSERT_TRUE(S.WaitHidden(Question));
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
// while it shows and again once the program has ended: the folders asked
// for are gone and everything else in the home is as it was, with nothing
// added.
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
  const std::vector<std::string> Expected = WithoutTheDefaultItems(Before);
  EXPECT_EQ(Tree.Listing(), Expected);
  ASSERT_TRUE(S.Click(Result, Ok[0].CentreX(), Ok[0].CentreY()));
  EXPECT_TRUE(S.WaitGone(BoxTitle));
  CloseAndExpectCleanExit();
  EXPECT_EQ(Tree.Listing(), Expected);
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

// A fresh home without the product's folders: the whole run, closing
// included, leaves it as it was (no cache or settings of the program's own,
// nor fontconfig's).
TEST_F(Uninstaller, WithoutAnyFolderTheResultComesAndTheButtonIsDone) {
  const auto Before = Tree.Listing();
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
  CloseAndExpectCleanExit();
  EXPECT_EQ(Tree.Listing(), Before);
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
  Tree.MakeProductFolders();
  const auto Listed = Tree.Listing();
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
  EXPECT_TRUE(e2e::WaitFor([&] { auto Now = S.Capture(W); return Now && Now->Rgb == Before->Rgb; }));
  CloseAndExpectCleanExit();
  EXPECT_EQ(Tree.Listing(), Listed);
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
  ExpectCleanEnd(Before, "Ctrl with the key labelled Q did not end the program");
}

TEST_F(Uninstaller, ClosingBeforeUninstallingEndsCleanly) {
  Tree.MakeProductFolders();
  const auto Before = Tree.Listing();
  ASSERT_NO_FATAL_FAILURE(Start());
  CloseAndExpectCleanExit();
  EXPECT_EQ(Tree.Listing(), Before);
}

// Task bars and switchers show the application's icon: the window carries
// it as _NET_WM_ICON, 64 x 64 ARGB words, the carton's red badge among them.
TEST_F(Uninstaller, TheWindowCarriesTheApplicationsIcon) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::vector<unsigned long> Icon = S.Cardinals(W, "_NET_WM_ICON");
  ASSERT_EQ(Icon.size(), 2u + 64 * 64);
  EXPECT_EQ(Icon[0], 64u);
  EXPECT_EQ(Icon[1], 64u);
  // The badge above its white bar, (11.2, 9.5) of 16 units, is opaque red.
  EXPECT_EQ(Icon[2 + 38 * 64 + 45] & 0xFFFFFFFFu, 0xFFD93636u);
  // The corner above the lid is transparent.
  EXPECT_EQ(Icon[2] & 0xFF000000u, 0u);
  CloseAndExpectCleanExit();
}

// Another client destroying the window (xdotool windowclose: XDestroyWindow,
// no question asked) ends the program as closing it does: exit status 0, no
// X protocol error (nothing is sent to the window that is gone), nothing
// deleted; also after the hidden window that leads the program's window
// group went first. (With the question box or the menu open over the window:
// the close table below.)
TEST_F(Uninstaller, AWindowDestroyedByAnotherClientEndsTheProgramCleanly) {
  Tree.MakeProductFolders();
  const auto Before = Tree.Listing();
  for (const bool LeaderFirst : {false, true}) {
    SCOPED_TRACE(LeaderFirst ? "group leader first" : "the window alone");
    ASSERT_NO_FATAL_FAILURE(Start());
    if (LeaderFirst) {
      bool Input = false;
      Window Leader = 0;
      ASSERT_TRUE(S.Hints(W, Input, Leader));
      ASSERT_NE(Leader, 0u);
      ASSERT_EQ(e2e::RunTool({"xdotool", "windowclose", std::to_string(Leader)}), 0);
    }
    ASSERT_EQ(e2e::RunTool({"xdotool", "windowclose", std::to_string(W)}), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectCleanEnd(Before));
    EXPECT_TRUE(S.WaitGone(BoxTitle));
  }
}

// The close table: a close while a nested loop runs over the window, the
// main menu (F10) or the question box open, when the window manager asks to
// close the window (WM_DELETE_WINDOW, as a title bar's button or a logout
// sends it), when another client destroys it (xdotool windowclose), or at
// SIGTERM. The loop ends first (the menu with its grabs, the question as if
// cancelled), then the program ends as closing it does: status 0, no X
// protocol error (nothing is sent to a window that is gone), no leak line,
// nothing deleted, no menu or box left and the keyboard free for another
// client.
enum class TOpen { Menu, Question };
enum class TClose { CloseRequest, Destroyed, Sigterm };
void PrintTo(TOpen O, std::ostream* Out) { *Out << (O == TOpen::Menu ? "Menu" : "Question"); }
void PrintTo(TClose C, std::ostream* Out) {
  static const char* const Names[] = {"CloseRequest", "Destroyed", "Sigterm"};
  *Out << Names[int(C)];
}

class UninstallerClose : public Uninstaller, public ::testing::WithParamInterface<std::tuple<TOpen, TClose>> {
 public:
  static std::string Name(const ::testing::TestParamInfo<ParamType>& Info) {
    return ::testing::PrintToString(std::get<0>(Info.param)) + "_" + ::testing::PrintToString(std::get<1>(Info.param));
  }
};

TEST_P(UninstallerClose, WithTheMenuOrTheQuestionOpenEndsCleanly) {
  const auto [Open, Close] = GetParam();
  Tree.MakeProductFolders();
  const auto Before = Tree.Listing();
  // The pointer leaves the button the case before clicked: xdotool's
  // mousemove --sync to where the pointer already rests waits 15 s.
  ASSERT_TRUE(S.Xdotool({"mousemove", "0", "0"}));
  ASSERT_NO_FATAL_FAILURE(Start());
  if (Open == TOpen::Menu) {
    ASSERT_TRUE(S.Keys(W, {"F10"}));
    ASSERT_TRUE(e2e::WaitFor([&] { return S.Menus() == 1; })) << "F10 opened no menu";
  } else {
    ASSERT_NO_FATAL_FAILURE(ClickButton());
    std::vector<Band> Buttons;
    ASSERT_NE(Box(Buttons), 0u);
  }
  switch (Close) {
    case TClose::CloseRequest:
      ASSERT_EQ(e2e::RunTool({KX_XCLOSE, std::to_string(W)}), 0);
      break;
    case TClose::Destroyed:
      ASSERT_TRUE(S.Xdotool({"windowclose", std::to_string(W)}));
      break;
    case TClose::Sigterm:
      P.Signal(SIGTERM);
      break;
  }
  ASSERT_NO_FATAL_FAILURE(ExpectCleanEnd(Before));
  EXPECT_EQ(S.Menus(), 0);
  EXPECT_TRUE(S.WaitGone(BoxTitle));
  EXPECT_TRUE(S.CanGrabKeyboard());
}

INSTANTIATE_TEST_SUITE_P(Table, UninstallerClose,
                         ::testing::Combine(::testing::Values(TOpen::Menu, TOpen::Question),
                                            ::testing::Values(TClose::CloseRequest, TClose::Destroyed,
                                                              TClose::Sigterm)),
                         UninstallerClose::Name);

// The main menu opens for Alt pressed and released with nothing between,
// never for Alt held through a click or a drag (under a window manager its
// Alt+drag moves the window, and the program sees only the manager's grab),
// and neither Alt nor F10 opens it while the question box is open.
TEST_F(Uninstaller, AltOpensTheMenuOnlyWhenPressedAlone) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const auto NoMenuComes = [&] { return !e2e::WaitFor([&] { return S.Menus() > 0; }, 1.0); };
  ASSERT_TRUE(S.Keys(W, {"alt"}));
  ASSERT_TRUE(e2e::WaitFor([&] { return S.Menus() == 1; })) << "Alt alone opened no menu";
  ASSERT_TRUE(S.Xdotool({"key", "Escape"}));
  ASSERT_TRUE(e2e::WaitFor([&] { return S.Menus() == 0; }));
  const std::string Id = std::to_string(W);
  struct TCase {
    const char* Name;
    std::vector<std::string> Steps;  // xdotool's, after the pointer is put at (20, 20) of the window
  };
  for (const TCase& C :
       {TCase{"Alt+click", {"keydown", "alt", "sleep", "0.1", "click", "1", "sleep", "0.1", "keyup", "alt"}},
        TCase{"Alt+drag",
              {"keydown", "alt", "sleep", "0.1", "mousedown", "1", "sleep", "0.1", "mousemove_relative", "30", "30",
               "sleep", "0.1", "mousemove_relative", "30", "30", "sleep", "0.1", "mouseup", "1", "sleep", "0.1",
               "keyup", "alt"}}}) {
    SCOPED_TRACE(C.Name);
    std::vector<std::string> Argv = {"windowfocus", "--sync", Id, "mousemove", "--sync", "--window", Id, "20", "20"};
    Argv.insert(Argv.end(), C.Steps.begin(), C.Steps.end());
    ASSERT_TRUE(S.Xdotool(Argv));
    EXPECT_TRUE(NoMenuComes());
    if (S.Menus() > 0) {
      ASSERT_TRUE(S.Xdotool({"key", "Escape"}));
    }
  }
  ASSERT_NO_FATAL_FAILURE(ClickButton());
  std::vector<Band> Buttons;
  const Window Question = Box(Buttons);
  ASSERT_NE(Question, 0u);
  for (const char* Key : {"F10", "alt"}) {
    SCOPED_TRACE(Key);
    ASSERT_TRUE(S.Keys(Question, {Key}));
    EXPECT_TRUE(NoMenuComes());
    if (S.Menus() > 0) {
      ASSERT_TRUE(S.Xdotool({"key", "Escape"}));
    }
  }
  ASSERT_TRUE(S.Keys(Question, {"Escape"}));
  ASSERT_TRUE(S.WaitHidden(Question));
  CloseAndExpectCleanExit();
}

// Another client destroying an open menu's window (xdotool windowclose, of
// the main menu F10 opens or of the sub-menu a click opens from it) ends the
// menu as Escape would: no menu window is left, the keyboard is free, the
// next keys reach the window (Tab to the button and Return open the
// question at the first try), and nothing touches the gone window later:
// no X error, up to the end of the program.
TEST_F(Uninstaller, AMenuWindowDestroyedByAnotherClientEndsTheMenuAsEscapeWould) {
  for (const bool Submenu : {false, true}) {
    SCOPED_TRACE(Submenu ? "sub-menu destroyed" : "menu destroyed");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(S.Keys(W, {"F10"}));
    std::vector<Window> Menus;
    ASSERT_TRUE(e2e::WaitFor([&] { return (Menus = S.MenuWindows()).size() == 1; })) << "F10 opened no menu";
    if (Submenu) {
      // A click on the first entry (the application menu) opens its sub-menu;
      // the menu's window takes the pointer's events even before its grab.
      ASSERT_TRUE(S.Click(Menus[0], 20, 15));
      ASSERT_TRUE(e2e::WaitFor([&] { return (Menus = S.MenuWindows()).size() == 2; })) << "no sub-menu opened";
    }
    ASSERT_TRUE(S.Xdotool({"windowclose", std::to_string(Menus.back())}));
    EXPECT_TRUE(e2e::WaitFor([&] { return S.Menus() == 0; })) << "a menu window stayed";
    EXPECT_TRUE(e2e::WaitFor([&] { return S.CanGrabKeyboard(); })) << "the keyboard stayed held";
    ASSERT_TRUE(S.Keys(W, {"Tab", "Tab", "Tab", "Return"}));
    std::vector<Band> Buttons;
    const Window Question = Box(Buttons);
    ASSERT_NE(Question, 0u) << "the keys after the menu did not open the question";
    ASSERT_TRUE(S.Keys(Question, {"Escape"}));
    ASSERT_TRUE(S.WaitHidden(Question));
    ASSERT_NO_FATAL_FAILURE(CloseAndExpectCleanExit());
    EXPECT_EQ(P.Output().find("X error"), std::string::npos) << P.Output();
  }
}

// What a window manager reads to focus and group the windows: both windows
// ask for the keyboard (WM_HINTS input) and name one window group, led by a
// window that is neither; each carries the server time of the user's last
// press in it (_NET_WM_USER_TIME), and the question box opened by a click
// carries that click's time from the start.
TEST_F(Uninstaller, TheWindowsCarryInputGroupAndUserTimeHints) {
  ASSERT_NO_FATAL_FAILURE(Start());
  bool Input = false;
  Window Group = 0;
  ASSERT_TRUE(S.Hints(W, Input, Group));
  EXPECT_TRUE(Input);
  EXPECT_NE(Group, 0u);
  EXPECT_NE(Group, W);
  ASSERT_NO_FATAL_FAILURE(ClickButton());
  ASSERT_TRUE(e2e::WaitFor([&] { return !S.Cardinals(W, "_NET_WM_USER_TIME").empty(); }));
  const std::vector<unsigned long> Clicked = S.Cardinals(W, "_NET_WM_USER_TIME");
  ASSERT_EQ(Clicked.size(), 1u);
  EXPECT_NE(Clicked[0], 0u);
  const Window Question = S.WaitWindow(BoxTitle);
  ASSERT_NE(Question, 0u);
  Window BoxGroup = 0;
  ASSERT_TRUE(S.Hints(Question, Input, BoxGroup));
  EXPECT_TRUE(Input);
  EXPECT_EQ(BoxGroup, Group);
  EXPECT_EQ(S.Cardinals(Question, "_NET_WM_USER_TIME"), Clicked);
  // A key in the box is a later press.
  ASSERT_TRUE(S.Keys(Question, {"Tab"}));
  EXPECT_TRUE(e2e::WaitFor([&] {
    const std::vector<unsigned long> Now = S.Cardinals(Question, "_NET_WM_USER_TIME");
    return Now.size() == 1 && Now[0] > Clicked[0];
  }));
  ASSERT_TRUE(S.Keys(Question, {"Escape"}));
  ASSERT_TRUE(S.WaitGone(BoxTitle));
  CloseAndExpectCleanExit();
}

// The pixels of S inside B, as 0xRRGGBB rows.
std::vector<uint32_t> Crop(const e2e::Shot& S, const Band& B) {
  std::vector<uint32_t> Out;
  for (int Y = B.Top; Y <= B.Bottom; ++Y)
    for (int X = B.Left; X <= B.Right; ++X) Out.push_back(S.At(X, Y));
  return Out;
}

// The PNG file at Path as a shot (alpha dropped).
std::optional<e2e::Shot> ReadPng(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  const std::vector<uint8_t> Bytes{std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>()};
  platform::PngImage I;
  if (Bytes.empty() || !platform::DecodePng(Bytes, int64_t(1) << 24, 4096, I)) return std::nullopt;
  e2e::Shot S{I.Width, I.Height, {}};
  for (size_t P = 0; P + 3 < I.Rgba.size(); P += 4)
    S.Rgb.push_back(uint32_t(I.Rgba[P]) << 16 | uint32_t(I.Rgba[P + 1]) << 8 | I.Rgba[P + 2]);
  return S;
}

// A reference picture of the controls' tests as a shot.
std::optional<e2e::Shot> ReadReference(const std::string& Name) {
  return ReadPng(std::string(KX_REFERENCE_DIR) + "/" + Name);
}

// Writes Shot to Path as a PNG file; false when it could not.
bool WritePng(const e2e::Shot& Shot, const std::string& Path) {
  std::vector<uint8_t> Rgba;
  Rgba.reserve(Shot.Rgb.size() * 4);
  for (const uint32_t P : Shot.Rgb)
    for (const uint8_t B : {uint8_t(P >> 16), uint8_t(P >> 8), uint8_t(P), uint8_t(255)}) Rgba.push_back(B);
  std::vector<uint8_t> Png;
  if (!platform::EncodePng(Rgba.data(), Shot.Width, Shot.Height, size_t(Shot.Width) * 4, Png)) return false;
  std::ofstream F(Path, std::ios::binary);
  F.write(reinterpret_cast<const char*>(Png.data()), std::streamsize(Png.size()));
  return bool(F);
}

// "" when Got shows Want within Got's precision: each channel of each pixel
// off by less than 2^(8 - bits) of its visual's field; else how many pixels
// are off, and the first.
std::string Mismatch(const e2e::Shot& Got, const e2e::Shot& Want) {
  if (Got.Width != Want.Width || Got.Height != Want.Height)
    return "size " + std::to_string(Got.Width) + " x " + std::to_string(Got.Height) + ", want " +
           std::to_string(Want.Width) + " x " + std::to_string(Want.Height);
  int Limit[3];
  for (int C = 0; C < 3; ++C) Limit[C] = Got.Bits[C] >= 8 ? 1 : 1 << (8 - Got.Bits[C]);
  size_t Off = 0;
  std::string First;
  for (int Y = 0; Y < Got.Height; ++Y)
    for (int X = 0; X < Got.Width; ++X) {
      const uint32_t A = Got.At(X, Y), B = Want.At(X, Y);
      bool Bad = false;
      for (int C = 0; C < 3; ++C) {
        const int Shift = 16 - 8 * C;
        Bad = Bad || std::abs(int((A >> Shift) & 0xFF) - int((B >> Shift) & 0xFF)) >= Limit[C];
      }
      if (!Bad) continue;
      if (Off++ == 0) {
        char Text[96];
        std::snprintf(Text, sizeof Text, "first at (%d, %d): %06x, want %06x", X, Y, unsigned(A), unsigned(B));
        First = Text;
      }
    }
  return Off ? std::to_string(Off) + " of " + std::to_string(Got.Rgb.size()) + " pixels off, " + First : "";
}

// At Xft.dpi 192 the window has backing scale 2, and its second check box
// (unchecked, on the form's colour) is pixel for pixel the 2x reference
// picture the controls' tests render of that control: the references show
// what a real 2x window shows, text size included.
TEST_F(Uninstaller, AtDoubleScaleTheCheckBoxIsItsReferencePicture) {
  struct Restore {
    const Screen& On;
    ~Restore() { On.SetResources(""); }  // the next case's program connects at scale 1
  } Guard{S};
  S.SetResources("Xft.dpi:\t192\n");
  ASSERT_NO_FATAL_FAILURE(Start({}, {std::string("FONTCONFIG_FILE=") + KX_TEST_FONTS_CONF}));
  const auto Shot = S.WaitSettled(W);
  ASSERT_TRUE(Shot);
  const Band Box = Layout[2];

  const auto Want = ReadReference("uninstaller_check_box_dark_2x.png");
  ASSERT_TRUE(Want) << "no reference picture";
  const auto WantRows = e2e::Bands(*Want, Want->At(1, 1));
  ASSERT_EQ(WantRows.size(), 1u) << Describe(WantRows);
  const Band Ref = WantRows[0];
  EXPECT_EQ(Box.Right - Box.Left, Ref.Right - Ref.Left) << "window " << Describe({Box}) << "reference "
                                                         << Describe({Ref});
  ASSERT_EQ(Box.Bottom - Box.Top, Ref.Bottom - Ref.Top) << "window " << Describe({Box}) << "reference "
                                                        << Describe({Ref});
  if (Box.Right - Box.Left == Ref.Right - Ref.Left) {
    const std::vector<uint32_t> Real = Crop(*Shot, Box), Drawn = Crop(*Want, Ref);
    const auto Differing = std::inner_product(Real.begin(), Real.end(), Drawn.begin(), size_t(0), std::plus<>(),
                                              [](uint32_t A, uint32_t B) { return size_t(A != B); });
    EXPECT_EQ(Differing, 0u) << "of " << Real.size() << " pixels";
  }
  CloseAndExpectCleanExit();
}

// With fontconfig offering only a Type 1 face (Nimbus Sans as .t1, which
// HarfBuzz does not read itself), every text of the window is drawn: the
// title's words, each check box's label beside its box, the words on the
// button's face, the notice and its link.
TEST_F(Uninstaller, WithOnlyAType1FaceTheTextsAreDrawn) {
  ASSERT_NO_FATAL_FAILURE(Start({}, {std::string("FONTCONFIG_FILE=") + KX_TYPE1_FONTS_CONF}));
  const auto Shot = S.WaitSettled(W);
  ASSERT_TRUE(Shot);
  // Words: runs of columns with 3 or more background columns between (a
  // word may count as more where its letters stand apart).
  const auto Words = [&](const Band& B, uint32_t Background) {
    return e2e::Columns(*Shot, B, Background, 3).size();
  };
  EXPECT_GE(Words(Layout[0], FormColour), 4u) << "Uninstall Qorvane Studio 11.0";
  EXPECT_GE(Words(Layout[1], FormColour), 5u) << "the box and Reset Qorvane Studio configuration";
  EXPECT_GE(Words(Layout[2], FormColour), 6u) << "the box and Remove custom styles and templates";
  EXPECT_GE(Words(Layout[4], FormColour), 8u) << "the notice and the link";
  // Inside the button's frame, on its face's colour.
  const Band& B = Layout[3];
  const Band Face{B.Top + 3, B.Bottom - 3, B.Left + 3, B.Right - 3};
  EXPECT_GE(Words(Face, Shot->At(Face.Left, Face.Top)), 4u) << "Uninstall Qorvane Studio 11.0 on the button";
  CloseAndExpectCleanExit();
}

// With no font at all the program says so in one line on standard error
// and runs on without its texts: its keys work (the question opens from the
// keyboard, Escape closes it) and Ctrl+Q ends it with exit status 0.
TEST_F(Uninstaller, WithNoFontItSaysSoOnceAndItsKeysWork) {
  Tree.MakeProductFolders();
  const auto Before = Tree.Listing();
  ASSERT_TRUE(P.Start(KX_UNINSTALLER, Tree, {}, {std::string("FONTCONFIG_FILE=") + KX_NO_FONTS_CONF}));
  W = S.WaitWindow(MainTitle);
  ASSERT_NE(W, 0u) << P.Output();
  ASSERT_TRUE(S.WaitPainted(W, FormColour)) << "no first paint";
  ASSERT_TRUE(S.Keys(W, {"Tab", "Tab", "Tab", "space"}));
  const Window Question = S.WaitWindow(BoxTitle);
  ASSERT_NE(Question, 0u) << "the keys opened no question";
  ASSERT_TRUE(S.Keys(Question, {"Escape"}));
  ASSERT_TRUE(S.WaitGone(BoxTitle));
  ASSERT_TRUE(S.Keys(W, {"ctrl+q"}));
  const auto ExitCode = P.WaitExit();
  ASSERT_TRUE(ExitCode) << "Ctrl+Q did not end the program";
  EXPECT_EQ(*ExitCode, 0) << P.Output();
  const std::string Out = P.Output();
  EXPECT_EQ(Out.rfind("No usable font found", 0), 0u) << Out;
  EXPECT_EQ(std::count(Out.begin(), Out.end(), '\n'), 1) << Out;
  EXPECT_EQ(Tree.Listing(), Before);
}

// The program on a screen of another depth (scripts/xvfb-test with
// KX_TEST_SCREEN=WxHxDEPTH: 16 bits of 5-6-5, 30 of 10-10-10, 8 through the
// screen's 3-3-2 TrueColor visual, 24 itself): the window, the question box
// and the open menu each match what a depth-24 screen of the same size
// shows, over the whole window, each channel within the precision of this
// screen's visual. The depth-24 pictures come from this test run again on a
// server of its own, which, with KX_DEPTH_SHOTS naming a folder, writes its
// pictures there as PNG files instead of comparing.
class UninstallerDepth : public Uninstaller {};

TEST_F(UninstallerDepth, TheWindowTheQuestionAndTheMenuMatchTheDepth24Pictures) {
  ASSERT_NO_FATAL_FAILURE(Start({}, {std::string("FONTCONFIG_FILE=") + KX_TEST_FONTS_CONF}));
  std::vector<std::pair<std::string, e2e::Shot>> Shots;
  const auto Main = S.WaitSettled(W);
  ASSERT_TRUE(Main);
  Shots.emplace_back("window", *Main);
  // The main menu as a pop-up, its first item chosen.
  ASSERT_TRUE(S.Keys(W, {"F10"}));
  Window Menu = 0;
  ASSERT_TRUE(e2e::WaitFor([&] {
    const auto All = S.MenuWindows();
    Menu = All.empty() ? 0 : All.front();
    return Menu != 0;
  })) << "no menu";
  const auto MenuShot = S.WaitSettled(Menu);
  ASSERT_TRUE(MenuShot);
  Shots.emplace_back("menu", *MenuShot);
  ASSERT_TRUE(S.Xdotool({"key", "Escape"}));
  ASSERT_TRUE(e2e::WaitFor([&] { return S.Menus() == 0; })) << "the menu stayed";
  // The question, opened from the keyboard: the pointer stays where the
  // server put it, over the same place on both screens.
  ASSERT_TRUE(S.Keys(W, {"Tab", "Tab", "Tab", "space"}));
  std::vector<Band> Buttons;
  const Window Question = Box(Buttons);
  ASSERT_NE(Question, 0u);
  const auto QuestionShot = S.WaitSettled(Question);
  ASSERT_TRUE(QuestionShot);
  Shots.emplace_back("question", *QuestionShot);
  ASSERT_TRUE(S.Keys(Question, {"Escape"}));
  ASSERT_TRUE(S.WaitGone(BoxTitle));
  CloseAndExpectCleanExit();

  if (const char* Folder = std::getenv("KX_DEPTH_SHOTS")) {
    for (const auto& [Name, Shot] : Shots) EXPECT_TRUE(WritePng(Shot, std::string(Folder) + "/" + Name + ".png")) << Name;
    return;
  }
  // The same steps on a depth-24 server of this screen's size (and window
  // manager, which KX_TEST_WM passes on).
  const std::string Folder = Tree.Root + "/depth24";
  fs::create_directories(Folder);
  const std::string Size = std::to_string(S.ScreenWidth()) + "x" + std::to_string(S.ScreenHeight()) + "x24";
  const char* Was = std::getenv("KX_TEST_SCREEN");
  const std::string Before = Was ? Was : "";
  setenv("KX_TEST_SCREEN", Size.c_str(), 1);
  setenv("KX_DEPTH_SHOTS", Folder.c_str(), 1);
  const int Ended = e2e::RunTool({KX_XVFB_TEST, fs::read_symlink("/proc/self/exe").string(),
                                   "--gtest_filter=UninstallerDepth.*"});
  unsetenv("KX_DEPTH_SHOTS");
  if (Was)
    setenv("KX_TEST_SCREEN", Before.c_str(), 1);
  else
    unsetenv("KX_TEST_SCREEN");
  ASSERT_EQ(Ended, 0) << "the depth-24 run";
  for (const auto& [Name, Shot] : Shots) {
    const auto Want = ReadPng(Folder + "/" + Name + ".png");
    ASSERT_TRUE(Want) << Name;
    EXPECT_EQ(Mismatch(Shot, *Want), "") << Name << " at " << Shot.Bits[0] << "-" << Shot.Bits[1] << "-"
                                         << Shot.Bits[2] << " bits";
  }
}

// A click where the pointer rests, with no move before it: on the window
// that opened under the pointer, and again once the question box that came
// over it has closed. Each opens the question: a window that comes out
// under the pointer, or is uncovered, or becomes key, learns where the
// pointer rests, as a move would have told it.
TEST_F(Uninstaller, AClickWhereThePointerRestsOpensTheQuestion) {
  // The window opens at the same place each time: a first run shows where
  // its button comes.
  ASSERT_NO_FATAL_FAILURE(Start());
  int X = 0, Y = 0, Width = 0, Height = 0;
  ASSERT_TRUE(S.RootRect(W, X, Y, Width, Height));
  const int RestX = X + Layout[3].CentreX(), RestY = Y + Layout[3].CentreY();
  ASSERT_NO_FATAL_FAILURE(CloseAndExpectCleanExit());
  // The pointer is put there before the window opens, by a connection of
  // the test's own (xdotool's mousemove --sync waits 15 s for a move that
  // never comes when the pointer rests where it is sent already).
  const std::unique_ptr<Display, int (*)(Display*)> Own(XOpenDisplay(nullptr), XCloseDisplay);
  ASSERT_TRUE(Own);
  XWarpPointer(Own.get(), None, DefaultRootWindow(Own.get()), 0, 0, 0, 0, RestX, RestY);
  XSync(Own.get(), False);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(S.RootRect(W, X, Y, Width, Height));
  Window Root = 0, Child = 0;
  int PointerX = 0, PointerY = 0, InX = 0, InY = 0;
  unsigned Mask = 0;
  ASSERT_TRUE(XQueryPointer(Own.get(), DefaultRootWindow(Own.get()), &Root, &Child, &PointerX, &PointerY, &InX, &InY,
                            &Mask));
  ASSERT_TRUE(PointerX >= X + Layout[3].Left && PointerX <= X + Layout[3].Right && PointerY >= Y + Layout[3].Top &&
              PointerY <= Y + Layout[3].Bottom)
      << "the pointer at (" << PointerX << "," << PointerY << ") is not on the button " << Describe({Layout[3]})
      << " of the window at (" << X << "," << Y << ")";
  // A second click at one place within the double-click time is a double
  // click, which presses no button: the clicks lie further apart, as a
  // user's would.
  const auto Apart = std::chrono::milliseconds(platform::X11InputTranslator::DoubleClickTime + 100);
  std::chrono::steady_clock::time_point Clicked;
  for (const char* When : {"the window opened under the pointer", "the question over the pointer closed"}) {
    SCOPED_TRACE(When);
    std::this_thread::sleep_until(Clicked + Apart);
    Clicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(S.Xdotool({"click", "1"}));
    std::vector<Band> Buttons;
    const Window Question = Box(Buttons);
    ASSERT_NE(Question, 0u) << "the click opened no question";
    ASSERT_TRUE(S.Keys(Question, {"Escape"}));
    ASSERT_TRUE(S.WaitGone(BoxTitle));
  }
  CloseAndExpectCleanExit();
}

}  // namespace

// Ctrl+Q is the application menu's Quit: the window closes and the program
// ends as after closing it, on a US keyboard and on a French one, where the
// key labelled Q sits where a US keyboard has A.
class UninstallerQuit : public Uninstaller, public ::testing::WithParamInterface<const char*> {
 protected:
  void TearDown() override { e2e::RunTool({"setxkbmap", "-layout", "us"}); }
};

TEST_P(UninstallerQuit, CtrlQQuitsWithExitCodeZero) {
  ASSERT_EQ(e2e::RunTool({"setxkbmap", "-layout", GetParam()}), 0) << "setxkbmap";
  Tree.MakeProductFolders();
  const auto Before = Tree.Listing();
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(S.Keys(W, {"ctrl+q"}));
  ExpectCleanEnd(Before);
}

INSTANTIATE_TEST_SUITE_P(Layouts, UninstallerQuit, ::testing::Values("us", "fr"));

// What the result box says must be true for a user whose folders the
// program cannot fully look into. The program runs unprivileged (as another
// user when the tests run as root) on a tree with one folder at mode 600
// (readable, not searchable), or under a home deeper than the kernel takes
// as one path. Each item it could not reach is logged and the box warns;
// every item it could reach is gone.
struct UnexaminableCase {
  const char* Name;
  const char* Locked;                // below home/, mode 600 during the run; "" for none
  std::vector<std::string> Failed;   // the items logged, below home/
  std::vector<std::string> Gone;     // the items removed, below home/
};

namespace fs = std::filesystem;

void PrintTo(const UnexaminableCase& C, std::ostream* Out) { *Out << C.Name; }

class UnexaminableBase : public Uninstaller {
 protected:
  // Runs the uninstall with the default check boxes and reads the result
  // box: its picture's warning-yellow and information-blue pixel counts.
  void UninstallAndReadTheResult(int& Yellow, int& Blue) {
    ASSERT_NO_FATAL_FAILURE(ClickButton());
    ASSERT_NO_FATAL_FAILURE(Answer(0));
    std::vector<Band> Ok;
    const Window Result = Box(Ok);
    ASSERT_NE(Result, 0u) << "no result box";
    ASSERT_EQ(Ok.size(), 1u) << Describe(Ok);
    const auto Shot = S.WaitSettled(Result);
    ASSERT_TRUE(Shot);
    Yellow = Blue = 0;
    for (const uint32_t C : Shot->Rgb) {
      const int R = int(C >> 16), G = int(C >> 8 & 0xFF), B = int(C & 0xFF);
      Yellow += R > 200 && G > 150 && B < 80;                          // the warning sign's 0xF5C400
      Blue += std::abs(R - 0x2A) < 40 && std::abs(G - 0x9B) < 40 && B > 150;  // the information sign's 0x2A9BBF
    }
    ASSERT_TRUE(S.Keys(Result, {"Return"}));
    ASSERT_TRUE(S.WaitGone(BoxTitle));
    CloseAndExpectCleanExit();
  }

  // The log lines the program wrote, in order.
  std::vector<std::string> LoggedFailures() const {
    std::vector<std::string> Lines;
    std::istringstream In(P.Output());
    for (std::string L; std::getline(In, L);)
      if (L.rfind("Could not remove: ", 0) == 0) Lines.push_back(L);
    return Lines;
  }
};

class UninstallerUnexaminable : public UnexaminableBase,
                                public ::testing::WithParamInterface<UnexaminableCase> {};
class UninstallerLongHome : public UnexaminableBase {};

TEST_P(UninstallerUnexaminable, EachItemLeftIsReportedAndTheRestIsGone) {
  const UnexaminableCase& C = GetParam();
  Tree.MakeProductFolders();
  const auto Before = Tree.Listing();
  Tree.GiveToUnprivileged();
  const std::string Locked = Tree.Home + "/" + C.Locked;
  ASSERT_EQ(chmod(Locked.c_str(), 0600), 0);
  P.Unprivileged = true;
  ASSERT_NO_FATAL_FAILURE(Start());
  int Yellow = 0, Blue = 0;
  ASSERT_NO_FATAL_FAILURE(UninstallAndReadTheResult(Yellow, Blue));
  ASSERT_EQ(chmod(Locked.c_str(), 0755), 0);
  std::vector<std::string> Expected;
  for (const std::string& F : C.Failed) Expected.push_back("Could not remove: " + Tree.Home + "/" + F);
  EXPECT_EQ(LoggedFailures(), Expected) << P.Output();
  EXPECT_GT(Yellow, 20) << "the warning sign";
  EXPECT_EQ(Blue, 0) << "no information sign";
  std::vector<std::string> Left;
  for (const std::string& I : Before) {
    bool Removed = false;
    for (const std::string& G : C.Gone) Removed |= I.rfind("home/" + G + " ", 0) == 0 || I.rfind("home/" + G + "/", 0) == 0;
    if (!Removed) Left.push_back(I);
  }
  const auto After = Tree.Listing();
  EXPECT_EQ(After, Left);
}

const std::string ProductData = ".local/share/QorvaneStudio";
INSTANTIATE_TEST_SUITE_P(
    Folders, UninstallerUnexaminable,
    ::testing::Values(
        UnexaminableCase{"ProductFolder", ".local/share/QorvaneStudio",
                         {ProductData + "/Versions/11.0", ProductData + "/Versions", ProductData + "/ProjectsExtraData"},
                         {".cache/QorvaneStudio"}},
        UnexaminableCase{"Versions", ".local/share/QorvaneStudio/Versions", {ProductData + "/Versions/11.0"},
                         {".cache/QorvaneStudio", ProductData + "/ProjectsExtraData"}},
        UnexaminableCase{"Cache", ".cache", {".cache/QorvaneStudio"},
                         {ProductData + "/Versions/11.0", ProductData + "/ProjectsExtraData"}}),
    [](const ::testing::TestParamInfo<UnexaminableCase>& I) { return std::string(I.param.Name); });

// A home of some 4,200 characters holding the product's folders: every item
// is reached from its base folder one name at a time, so all go and the box
// says so truly.
TEST_F(UninstallerLongHome, AHomeLongerThanOnePathIsEmptiedWhole) {
  const std::string Part(200, 'h');
  const std::string Top = Tree.Root + "/deep";
  std::string Home = Top;
  fs::create_directories(Top);
  const int Saved = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(Saved, 0);
  ASSERT_EQ(chdir(Top.c_str()), 0);
  const bool Root = geteuid() == 0;
  for (int I = 0; I < 21; ++I) {
    ASSERT_EQ(mkdir(Part.c_str(), 0755), 0);
    ASSERT_TRUE(!Root || lchown(Part.c_str(), e2e::UnprivilegedId, e2e::UnprivilegedId) == 0);
    ASSERT_EQ(chdir(Part.c_str()), 0);
    Home += "/" + Part;
  }
  ASSERT_GT(Home.size(), size_t(4096));
  const std::vector<std::string> Files = {".cache/QorvaneStudio/c", ProductData + "/Versions/11.0/v", ProductData + "/Versions/10.0/v",
                                          ProductData + "/ProjectsExtraData/p", ProductData + "/Templates/t", ProductData + "/other/o"};
  for (const std::string& F : Files) {
    fs::create_directories(fs::path(F).parent_path());
    std::ofstream(F) << "x";
  }
  // The tree's own hand-over goes by whole paths, too long down here.
  std::error_code Ec;
  for (auto It = fs::recursive_directory_iterator(".", Ec); Root && !Ec && It != fs::recursive_directory_iterator();
       It.increment(Ec))
    ASSERT_EQ(lchown(It->path().c_str(), e2e::UnprivilegedId, e2e::UnprivilegedId), 0);
  ASSERT_EQ(fchdir(Saved), 0);
  Tree.GiveToUnprivileged();
  P.Unprivileged = true;
  ASSERT_NO_FATAL_FAILURE(Start({"HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}, {"HOME=" + Home}));
  int Yellow = 0, Blue = 0;
  ASSERT_NO_FATAL_FAILURE(UninstallAndReadTheResult(Yellow, Blue));
  EXPECT_EQ(LoggedFailures(), std::vector<std::string>{}) << P.Output();
  EXPECT_EQ(Yellow, 0) << "no warning sign";
  EXPECT_GT(Blue, 20) << "the information sign";
  // What is left, listed from inside the home.
  ASSERT_EQ(chdir(Top.c_str()), 0);
  for (int I = 0; I < 21; ++I) ASSERT_EQ(chdir(Part.c_str()), 0);
  std::vector<std::string> Left;
  for (const fs::directory_entry& E : fs::recursive_directory_iterator(".")) Left.push_back(E.path().string().substr(2));
  ASSERT_EQ(fchdir(Saved), 0);
  close(Saved);
  std::sort(Left.begin(), Left.end());
  EXPECT_EQ(Left, (std::vector<std::string>{".cache", ".local", ".local/share", ProductData, ProductData + "/Templates",
                                            ProductData + "/Templates/t", ProductData + "/Versions", ProductData + "/Versions/10.0",
                                            ProductData + "/Versions/10.0/v", ProductData + "/other", ProductData + "/other/o"}));
}

// What standard error says when Lines items could not be removed.
std::string FailuresLine(size_t Lines) {
  return "Some Qorvane Studio files could not be removed. See the " + std::to_string(Lines) +
         " \"Could not remove: \" line" + (Lines == 1 ? "" : "s") + " of the log.\n";
}
const std::string StdErrLine = FailuresLine(1);

// Standard output a pipe nobody reads (the program run as "uninstaller |
// true", or by a launcher that closed its end) or no descriptor at all
// ("uninstaller >&-"), and the first step's item cannot go: the log line's
// failed write ends nothing, and no descriptor the program opens takes
// standard output's place (it is /dev/null). Every step runs, the result
// box warns, standard error says what is left, and the program ends with 0.
class UninstallerClosedStdOut : public UnexaminableBase,
                                public ::testing::WithParamInterface<Program::StdOutKind> {};

TEST_P(UninstallerClosedStdOut, EveryStepRunsAndTheFailureIsSaid) {
  Tree.File("home/.cache/QorvaneStudio/locked/kept");
  Tree.MakeProductFolders();
  const auto Before = Tree.Listing();
  Tree.GiveToUnprivileged();
  const std::string Locked = Tree.Cache + "/QorvaneStudio/locked";
  ASSERT_EQ(chmod(Locked.c_str(), 0555), 0);
  P.Unprivileged = true;
  P.StdOut = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start());
  if (GetParam() == Program::StdOutKind::Closed) {
    std::error_code Ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(P.Pid()) + "/fd/1", Ec).string(), "/dev/null");
  }
  int Yellow = 0, Blue = 0;
  ASSERT_NO_FATAL_FAILURE(UninstallAndReadTheResult(Yellow, Blue));
  ASSERT_EQ(chmod(Locked.c_str(), 0755), 0);
  EXPECT_GT(Yellow, 20) << "the warning sign";
  // Standard error holds the line first (a sanitizer's summary may follow).
  EXPECT_EQ(P.Output().rfind(StdErrLine, 0), 0u) << P.Output();
  // Left: the locked folder with what it holds, and the cache folder around it.
  std::vector<std::string> Expected = WithoutTheDefaultItems(Before);
  for (const std::string& I : Before)
    if (I.rfind("home/.cache/QorvaneStudio ", 0) == 0 || I.rfind("home/.cache/QorvaneStudio/locked", 0) == 0)
      Expected.push_back(I);
  std::sort(Expected.begin(), Expected.end());
  EXPECT_EQ(Tree.Listing(), Expected);
}

INSTANTIATE_TEST_SUITE_P(Table, UninstallerClosedStdOut,
                         ::testing::Values(Program::StdOutKind::UnreadPipe, Program::StdOutKind::Closed),
                         [](const ::testing::TestParamInfo<Program::StdOutKind>& I) {
                           return I.param == Program::StdOutKind::Closed ? "Closed" : "UnreadPipe";
                         });

// Standard output held open by a reader that never reads it (a launcher
// that never drains it): a pipe, or a terminal in its usual modes or raw.
// The log lines are longer than it holds: a base folder that is a path of
// bytes that are not UTF-8 is not used, and each step below it fails and is
// logged with the path escaped (four characters a byte). A line waits for
// the reader a bounded time and is cut, the lines after it are dropped; every
// step runs, the box warns, standard error says what failed and how many log
// lines were lost, and a close ends the program with 0. Once it has ended,
// the reader finds the lines that went whole, then the start of the one cut:
// no line cut part way runs into another.
struct HeldCase {
  const char* Name;
  Program::StdOutKind StdOut;
  size_t CacheBytes;    // the cache base: "/" and so many bytes 0xFF
  size_t DataBytes;     // the data base likewise; 0 for the tree's own
  const char* LineEnd;  // a line end as the reader gets it
};

void PrintTo(const HeldCase& C, std::ostream* Out) { *Out << C.Name; }

class UninstallerHeldStdOut : public UnexaminableBase, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(UninstallerHeldStdOut, ALogNobodyReadsHoldsTheProgramNoLonger) {
  const HeldCase& C = GetParam();
  if (C.StdOut != Program::StdOutKind::HeldPipe) {
    const std::string Why = e2e::NoPseudoTerminal();
    if (!Why.empty()) GTEST_SKIP() << Why;
  }
  Tree.MakeProductFolders();
  const auto Before = Tree.Listing();
  // The log lines the steps give, in order, and the environment that
  // points the bases elsewhere.
  const auto Shown = [](size_t Bytes) {
    std::string T = "/";
    for (size_t I = 0; I < Bytes; ++I) T += "\\xFF";
    return T + "/";
  };
  std::vector<std::string> Lines, Unset, Extra;
  if (C.CacheBytes > 0) {
    Lines.push_back("Could not remove: " + Shown(C.CacheBytes) + "QorvaneStudio");
    Unset.push_back("XDG_CACHE_HOME");
    Extra.push_back("XDG_CACHE_HOME=/" + std::string(C.CacheBytes, '\xFF'));
  }
  if (C.DataBytes > 0) {
    for (const char* Step : {"/Versions/11.0", "/Versions", "/ProjectsExtraData", ""})
      Lines.push_back("Could not remove: " + Shown(C.DataBytes) + "QorvaneStudio" + Step);
    Unset.push_back("XDG_DATA_HOME");
    Extra.push_back("XDG_DATA_HOME=/" + std::string(C.DataBytes, '\xFF'));
  }
  P.StdOut = C.StdOut;
  ASSERT_NO_FATAL_FAILURE(Start(Unset, Extra)) << P.State();
  int Yellow = 0, Blue = 0;
  // A program that sleeps in a write nobody takes shows no result box:
  // the waits end, and the message says where it sleeps.
  ASSERT_NO_FATAL_FAILURE(UninstallAndReadTheResult(Yellow, Blue)) << P.State();
  EXPECT_GT(Yellow, 20) << "the warning sign";
  const std::string Output = P.Output();
  EXPECT_NE(Output.find(FailuresLine(Lines.size())), std::string::npos) << Output;
  // "N line(s) of the log could not be written to standard output."
  std::smatch Said;
  ASSERT_TRUE(std::regex_search(Output, Said,
                                std::regex("\n([0-9]+) (lines?) of the log could not be written to standard output\\.\n")))
      << Output;
  const size_t Lost = std::stoul(Said[1].str());
  EXPECT_GE(Lost, 1u);
  EXPECT_EQ(Said[2].str(), Lost == 1 ? "line" : "lines");
  // The reader has a start of the lines as the stream gives them, each whole
  // one with its line end; the lines not all there are the lost ones.
  const std::string Held = P.HeldOutput();
  std::string Stream;
  size_t Whole = 0;
  for (const std::string& L : Lines) {
    Stream += L + C.LineEnd;
    Whole += Stream.size() <= Held.size();
  }
  const size_t Same = size_t(std::mismatch(Held.begin(), Held.begin() + ptrdiff_t(std::min(Held.size(), Stream.size())),
                                           Stream.begin())
                                 .first -
                             Held.begin());
  EXPECT_FALSE(Held.empty()) << "nothing reached the reader";
  EXPECT_EQ(Same, Held.size()) << "the reader's " << Held.size() << " bytes differ from the lines at byte " << Same
                               << ": \"" << Held.substr(Same, 40) << "\"";
  EXPECT_LT(Held.size(), Stream.size()) << "the reader had room for every line";
  EXPECT_EQ(Lost, Lines.size() - Whole) << Whole << " of " << Lines.size() << " lines reached the reader whole";
  // Left: the product's folders below a base that was not used.
  const std::vector<std::string> Kept = WithoutTheDefaultItems(Before);
  std::vector<std::string> Expected;
  for (const std::string& I : Before)
    if (std::find(Kept.begin(), Kept.end(), I) != Kept.end() ||
        (C.CacheBytes > 0 && I.rfind("home/.cache/QorvaneStudio", 0) == 0) ||
        (C.DataBytes > 0 && I.rfind("home/.local/share/QorvaneStudio", 0) == 0))
      Expected.push_back(I);
  EXPECT_EQ(Tree.Listing(), Expected);
}

// The pipe: one line of some 80,000 bytes, more than its 64 KiB. A
// terminal: a first line of some 2,800 bytes, which goes whole, then four
// of some 80,000 each, far more than a terminal holds (a Linux one some
// tens of KiB at most).
INSTANTIATE_TEST_SUITE_P(Table, UninstallerHeldStdOut,
                         ::testing::Values(HeldCase{"Pipe", Program::StdOutKind::HeldPipe, 20000, 0, "\n"},
                                           HeldCase{"Terminal", Program::StdOutKind::HeldTerminal, 700, 20000, "\r\n"},
                                           HeldCase{"RawTerminal", Program::StdOutKind::HeldRawTerminal, 700, 20000, "\n"}),
                         [](const ::testing::TestParamInfo<HeldCase>& I) { return std::string(I.param.Name); });

// Standard output and standard error on one pipe ("uninstaller 2>&1 |
// reader") whose reader stops reading for a while, and a log line longer
// than the pipe holds (the cache base unusable, as above): the line waits
// with the pipe full until a SIGTERM ends the wait and cuts it. The reader
// takes what the pipe holds while the program is stopped in that wait, so
// the pipe has room for what follows the cut: standard error's lines each
// start a line of their own after the cut one, with no blank line, and the
// program ends with 0 once the deletion has run.
class UninstallerHeldStdOutAndErr : public Uninstaller {};

TEST_F(UninstallerHeldStdOutAndErr, AQuitCutsTheWaitingLogLineAndStdErrStartsALineOfItsOwn) {
  Tree.MakeProductFolders();
  const auto Before = Tree.Listing();
  constexpr size_t BaseBytes = 20000;
  std::string Line = "Could not remove: /";
  for (size_t I = 0; I < BaseBytes; ++I) Line += "\\xFF";
  Line += "/QorvaneStudio";
  P.StdOut = Program::StdOutKind::HeldPipeWithStdErr;
  ASSERT_NO_FATAL_FAILURE(Start({"XDG_CACHE_HOME"}, {"XDG_CACHE_HOME=/" + std::string(BaseBytes, '\xFF')})) << P.State();
  const int Capacity = P.HeldCapacity();
  ASSERT_LT(size_t(Capacity), Line.size());
  ASSERT_NO_FATAL_FAILURE(ClickButton());
  Window Question = 0;
  ASSERT_NO_FATAL_FAILURE(ClickAnswer(0, Question));
  // The line waits: the pipe full and the program running.
  ASSERT_TRUE(e2e::WaitFor([&] { return P.HeldUnread() == Capacity; }))
      << P.HeldUnread() << " of " << Capacity << " bytes in the pipe; " << P.State();
  // The program stopped where the line waits for room, in poll (it also
  // tries the write again between waits: then it goes on a little).
  const std::string Proc = "/proc/" + std::to_string(P.Pid());
  bool InWait = false;
  for (int Try = 0; Try < 100 && !InWait; ++Try) {
    P.Signal(SIGSTOP);
    ASSERT_TRUE(e2e::WaitFor([&] { return kxtest::ProcState(Proc) == 'T'; })) << P.State();
    const std::vector<std::string> Call = kxtest::ProcCall(Proc);
    InWait = !Call.empty() && (Call[0] == std::to_string(SYS_poll) || Call[0] == std::to_string(SYS_ppoll));
    if (!InWait) {
      P.Signal(SIGCONT);
      std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
  }
  ASSERT_TRUE(InWait) << "the program never stopped in its wait; " << P.State();
  // A quit comes, and the reader takes everything, while the program stands
  // still: when it goes on, its wait sees both, and the quit ends it.
  P.Signal(SIGTERM);
  const std::string Early = P.HeldOutput();
  P.Signal(SIGCONT);
  const auto ExitCode = P.WaitExit();
  ASSERT_TRUE(ExitCode) << P.State();
  const std::string Late = P.HeldOutput();
  EXPECT_EQ(*ExitCode, 0) << Late;
  // The pipe held the start of the log line; then come a line end and
  // standard error's lines (the failure, the log's lost line), nothing else.
  ASSERT_EQ(Early.size(), size_t(Capacity));
  const size_t Same = size_t(std::mismatch(Early.begin(), Early.end(), Line.begin()).first - Early.begin());
  EXPECT_EQ(Same, Early.size()) << "the log line differs at byte " << Same << ": \"" << Early.substr(Same, 40) << "\"";
  EXPECT_EQ(Early.substr(Early.size() - 8) + Late,
            Line.substr(Early.size() - 8, 8) + "\n" + StdErrLine +
                "1 line of the log could not be written to standard output.\n");
  // Left: the product's cache below the unused base, and in the data folder
  // what the default check boxes do not cover.
  std::vector<std::string> Expected;
  for (const std::string& I : Before)
    if (I.rfind("home/.local/share/QorvaneStudio/Versions/11.0", 0) != 0 &&
        I.rfind("home/.local/share/QorvaneStudio/ProjectsExtraData", 0) != 0)
      Expected.push_back(I);
  EXPECT_EQ(Tree.Listing(), Expected);
}

// A cache moved to a drive that is not mounted leaves a dangling link where
// the cache folder was: the link goes, never followed, and the box says so
// truly, with the information sign.
class UninstallerNonFolder : public UnexaminableBase {};

TEST_F(UninstallerNonFolder, ADanglingCacheLinkGoesAndTheBoxSaysRemoved) {
  Tree.MakeProductFolders();
  fs::remove_all(Tree.Cache + "/QorvaneStudio");
  ASSERT_EQ(symlink((Tree.Root + "/unmounted/QorvaneStudio").c_str(), (Tree.Cache + "/QorvaneStudio").c_str()), 0);
  const auto Before = Tree.Listing();
  ASSERT_NO_FATAL_FAILURE(Start());
  int Yellow = 0, Blue = 0;
  ASSERT_NO_FATAL_FAILURE(UninstallAndReadTheResult(Yellow, Blue));
  EXPECT_EQ(LoggedFailures(), std::vector<std::string>{}) << P.Output();
  EXPECT_EQ(Yellow, 0) << "no warning sign";
  EXPECT_GT(Blue, 20) << "the information sign";
  const std::vector<std::string> Expected = WithoutTheDefaultItems(Before);
  EXPECT_EQ(Tree.Listing(), Expected);
}

// A close request or a SIGTERM that comes while the deletion runs (a large
// cache, one folder in it that the user cannot change): the deletion
// finishes, the program ends as a close ends it, and the item that stays is
// said on standard error as well as logged, so the closed window hides no
// failure.
class UninstallerCloseWhileDeleting : public UnexaminableBase, public ::testing::WithParamInterface<TClose> {};

TEST_P(UninstallerCloseWhileDeleting, TheDeletionFinishesAndAFailureIsSaid) {
  constexpr int Folders = 200, FilesEach = 100;
  const std::string Product = Tree.Cache + "/QorvaneStudio";
  for (int I = 0; I < Folders; ++I) {
    const std::string F = Product + "/f" + std::to_string(I);
    fs::create_directories(F);
    for (int J = 0; J < FilesEach; ++J) std::ofstream(F + "/" + std::to_string(J)) << "x";
  }
  Tree.File("home/.cache/QorvaneStudio/locked/kept");
  Tree.MakeProductFolders();
  Tree.GiveToUnprivileged();
  ASSERT_EQ(chmod((Product + "/locked").c_str(), 0555), 0);
  P.Unprivileged = true;
  ASSERT_TRUE(S.Xdotool({"mousemove", "0", "0"}));
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(ClickButton());
  Window Question = 0;
  ASSERT_NO_FATAL_FAILURE(ClickAnswer(0, Question));
  // The deletion is under way once a folder of the cache has gone.
  const auto Left = [&] {
    std::error_code Ec;
    return std::distance(fs::directory_iterator(Product, Ec), fs::directory_iterator());
  };
  EXPECT_TRUE(e2e::WaitFor([&] { return Left() < Folders + 1; }, e2e::WaitSeconds)) << "no deletion";
  if (GetParam() == TClose::CloseRequest)
    ASSERT_TRUE(S.RequestClose(W));
  else
    P.Signal(SIGTERM);
  const auto ExitCode = P.WaitExit();
  ASSERT_TRUE(ExitCode) << "still running";
  EXPECT_EQ(*ExitCode, 0) << P.Output();
  EXPECT_EQ(P.Output().find("X error"), std::string::npos) << P.Output();
  EXPECT_EQ(P.Output().find("MemLeak:"), std::string::npos) << P.Output();
  EXPECT_TRUE(S.WaitGone(BoxTitle));
  ASSERT_EQ(chmod((Product + "/locked").c_str(), 0755), 0);
  EXPECT_EQ(LoggedFailures(), std::vector<std::string>{"Could not remove: " + Product}) << P.Output();
  EXPECT_NE(P.Output().find(StdErrLine), std::string::npos) << P.Output();
  // Everything else the answer covers is gone.
  std::vector<std::string> Cache;
  for (const fs::directory_entry& E : fs::recursive_directory_iterator(Tree.Cache))
    Cache.push_back(E.path().string().substr(Tree.Cache.size() + 1));
  std::sort(Cache.begin(), Cache.end());
  EXPECT_EQ(Cache, (std::vector<std::string>{"QorvaneStudio", "QorvaneStudio/locked", "QorvaneStudio/locked/kept"}));
  const std::string B = Tree.Data + "/QorvaneStudio";
  EXPECT_FALSE(fs::exists(B + "/Versions/11.0"));
  EXPECT_FALSE(fs::exists(B + "/ProjectsExtraData"));
  EXPECT_TRUE(fs::exists(B + "/Templates/t"));
}

INSTANTIATE_TEST_SUITE_P(Table, UninstallerCloseWhileDeleting,
                         ::testing::Values(TClose::CloseRequest, TClose::Sigterm),
                         [](const ::testing::TestParamInfo<TClose>& I) { return ::testing::PrintToString(I.param); });
