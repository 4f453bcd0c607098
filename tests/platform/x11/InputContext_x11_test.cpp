// The XIM input context on the X11 backend: the built-in local input method
// composing from the tests' own Compose file (one dead-key rule), keys typed
// by xdotool, and on-the-spot callbacks driven by the test.

#include <spawn.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "app/macos/macInputClientEditView.h"
#include "platform/Window.h"
#include "platform/x11/X11InputContext.h"
#include "tests/TestSupport.h"
#include "tests/app/TestTextClient.h"
#include "tests/X11TestSupport.h"

extern char** environ;

namespace {

using platform::Event;
using platform::TextRange;

bool RunTool(std::vector<const char*> Argv) {
  Argv.push_back(nullptr);
  pid_t Pid = -1;
  if (posix_spawnp(&Pid, Argv[0], nullptr, nullptr, const_cast<char**>(Argv.data()), environ) != 0) return false;
  int ExitStatus = 0;
  waitpid(Pid, &ExitStatus, 0);
  return WIFEXITED(ExitStatus) && WEXITSTATUS(ExitStatus) == 0;
}

// A borderless X11 window at (200, 300) points holding the input view at
// (10, 20), 100 x 16, as first responder, with the client "abcdefg" (caret
// at 3) attached. The client's handler plays the form controller: a
// selection change is echoed to the view, and a key offered to the input
// method goes to the view's context with the event being handled; keys the
// method leaves take the normal road (recorded).
class InputContextX11Test : public kxtest::X11Test {
 protected:
  static void SetUpTestSuite() {
    // Before the first context opens the input method.
    setenv("XCOMPOSEFILE", KX_SOURCE_DIR "/tests/data/Compose", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
  }
  void SetUp() override {
    kxtest::X11Test::SetUp();
    if (HasFatalFailure()) return;
    Win = platform::Window::Create(platform::CGRectMake(200, 300, 400, 300), platform::WindowStyleBorderless);
    View = TInputClientEditView::initWithFrame(platform::CGRectMake(10, 20, 100, 16));
    Win->ContentView().AddSubview(View->NativeView());
    ASSERT_TRUE(Win->MakeFirstResponder(&View->Native()));
    Client = MakeRef<TTestTextClient>(u"abcdefg");
    Client->SetHandler(TTextInputClientEventHandler::Bind<&InputContextX11Test::ClientEvent>(this));
    View->SetEdit(Client.Get());
    View->OnKey = TInputViewKeyEvent::Bind<&InputContextX11Test::Key>(this);
    Client->SetSelection(TTextSelection::Make(3, 3));
    Ctx = dynamic_cast<platform::X11InputContext*>(View->inputContext());
    ASSERT_NE(Ctx, nullptr);
  }
  void TearDown() override {
    if (View) View->SetEdit(nullptr);
    View.reset();
    Win.reset();
    kxtest::X11Test::TearDown();
  }
  void Key(const Event& E, bool Down) {
    if (!Down) return;
    Current = &E;
    if (!Client->TranslateKeyboard(E.KeyCode(), {})) Road.push_back(E.Characters());
    Current = nullptr;
  }
  void ClientEvent(TTextInputClient* Sender, TTextInputClientEventID Id, TObject*) {
    if (Id == ice_SelectionCange) View->setSelectionBegin(Sender->GetSelection().First, Sender->GetSelection().Second);
    if (Id == ice_TranslateKeyboard && Current && View->inputContext()->HandleEvent(*Current)) Client->SetKeyHandled();
  }
  // Shows the window and gives it the keyboard. The window is
  // override-redirect (borderless, never key), so no window manager gives it
  // the focus; one that still hands the focus elsewhere (for the last test's
  // window, gone with the focus) has done so before the focus is taken.
  bool ShowFocused() {
    Win->MakeKeyAndOrderFront();
    const ::Window Id = ::Window(Win->WindowNumber());
    return kxtest::SettleWindowManager() && Pump([&] {
      ::Window Focus = 0;
      int Revert = 0;
      XGetInputFocus(D, &Focus, &Revert);
      if (Focus != Id) XSetInputFocus(D, Id, RevertToParent, CurrentTime);
      return Focus == Id;
    });
  }

  std::shared_ptr<platform::Window> Win;
  std::shared_ptr<TInputClientEditView> View;
  TRef<TTestTextClient> Client;
  platform::X11InputContext* Ctx = nullptr;
  const Event* Current = nullptr;
  std::vector<std::u16string> Road;  // characters of the keys that took the normal road
};

// Maps dead_acute on a key code that has no symbol, so that xdotool types
// it without mapping (and unmapping, before we read the event) one itself.
bool MapDeadAcute(Display* D) {
  int Min = 0, Max = 0, Per = 0;
  XDisplayKeycodes(D, &Min, &Max);
  KeySym* Map = XGetKeyboardMapping(D, KeyCode(Min), Max - Min + 1, &Per);
  if (!Map) return false;
  int Free = 0;
  for (int K = Max; K >= Min && !Free; --K) {
    bool Empty = true;
    for (int I = 0; I < Per; ++I) Empty = Empty && Map[(K - Min) * Per + I] == NoSymbol;
    if (Empty) Free = K;
  }
  XFree(Map);
  if (!Free) return false;
  KeySym Dead = XStringToKeysym("dead_acute");
  XChangeKeyboardMapping(D, Free, 1, &Dead, 1);
  XSync(D, False);
  return true;
}

TEST_F(InputContextX11Test, DeadKeyThenLetterInsertsOneComposedCharacter) {
  ASSERT_TRUE(ShowFocused());
  ASSERT_TRUE(MapDeadAcute(D));
  Pump([] { return false; }, 5);  // the map's change notice
  ASSERT_TRUE(RunTool({"xdotool", "key", "--delay", "20", "dead_acute", "e"}));
  ASSERT_TRUE(Pump([&] { return Client->Text != u"abcdefg"; }));
  Pump([] { return false; }, 5);
  ASSERT_TRUE(Ctx->HasInputMethod());
  EXPECT_EQ(Client->Text, u"abc\u00e9defg");
  EXPECT_EQ(Client->Replaces, (std::vector<TTestTextClient::TReplace>{{u"\u00e9", 3, 0}}));
  // Neither the dead key nor the "e" took the key road.
  EXPECT_TRUE(Road.empty()) << Road.size();
  // A key outside any rule still goes the normal road.
  ASSERT_TRUE(RunTool({"xdotool", "key", "x"}));
  EXPECT_TRUE(Pump([&] { return !Road.empty(); }));
  EXPECT_EQ(Road, std::vector<std::u16string>{u"x"});
  EXPECT_EQ(Client->Text, u"abc\u00e9defg");
}

TEST_F(InputContextX11Test, TheSpotFollowsTheView) {
  ASSERT_TRUE(ShowFocused());
  // The context is made for the window on its first key.
  ASSERT_TRUE(RunTool({"xdotool", "key", "x"}));
  ASSERT_TRUE(Pump([&] { return Ctx->Style() != 0; }));
  int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  View->setFrame(platform::CGRectMake(10, 20, 100, 16));
  Ctx->Spot(X0, Y0);
  View->setFrame(platform::CGRectMake(50, 30, 100, 16));
  Ctx->Spot(X1, Y1);
  // Points are pixels at scale 1; y grows downwards in the window.
  EXPECT_EQ(X1 - X0, 40);
  EXPECT_EQ(Y1 - Y0, -10);
}

TEST_F(InputContextX11Test, OnTheSpotCallbacksBuildACompositionTheEchoKeeps) {
  // Characters of the preedit text, one outside the BMP: positions become
  // UTF-16 units before they reach the client.
  Ctx->PreeditStart();
  Ctx->PreeditDraw(1, 0, 0, U"k");
  Ctx->PreeditDraw(2, 1, 0, U"\U0001F600");
  EXPECT_EQ(Client->Text, u"abck\U0001F600defg");
  EXPECT_EQ(View->MarkedRange(), (TextRange{3, 3}));
  EXPECT_EQ(View->SelectedRange(), (TextRange{6, 0}));
  Ctx->PreeditDraw(1, 1, 1, U"a");  // replaces the emoji, caret after "k"
  EXPECT_EQ(Client->Text, u"abckadefg");
  EXPECT_EQ(View->MarkedRange(), (TextRange{3, 2}));
  // The selection the client echoed each time did not reset the method.
  EXPECT_EQ(Ctx->Discards(), 0);
  EXPECT_TRUE(View->HasMarkedText());
  // Out-of-range positions stay inside the preedit text.
  Ctx->PreeditDraw(99, 7, 99, U"n");
  EXPECT_EQ(Client->Text, u"abckandefg");
  Ctx->PreeditDone();
  EXPECT_FALSE(View->HasMarkedText());
  EXPECT_EQ(Client->Text, u"abckandefg");
  EXPECT_EQ(Ctx->Discards(), 0);
}

}  // namespace
