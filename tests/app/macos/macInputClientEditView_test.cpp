// The input view between a scripted input method and a text client: keys
// arrive through the window, go the key road (OnKey, the client's
// TranslateKeyboard), are offered to the input context, and what the method
// makes of them reaches the client as compositions and insertions.

#include "app/macos/macInputClientEditView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/App.h"
#include "platform/Window.h"
#include "platform/headless/HeadlessApp.h"
#include "platform/headless/HeadlessInputContext.h"
#include "platform/headless/HeadlessWindows.h"
#include "platform/x11/X11InputContext.h"
#include "tests/TestSupport.h"
#include "tests/app/TestTextClient.h"

namespace {

using platform::Event;
using platform::EventType;
using platform::ImeCall;
using platform::ImeCallKind;
using platform::TextRange;

constexpr TextRange None{platform::NotFound, 0};

ImeCall Mark(std::u16string T) { return {ImeCallKind::Mark, std::move(T), None}; }
ImeCall Insert(std::u16string T) { return {ImeCallKind::Insert, std::move(T), None}; }

// A borderless window at (200, 300) points whose content holds the input
// view at (10, 20), 100 x 16, as first responder; the client "abcdefg" is
// attached. The client's handler plays the form controller: a selection
// change is echoed to the view, and a key offered to the input method goes
// to the view's context with the event being handled.
class InputViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Win = platform::Window::Create(platform::CGRectMake(200, 300, 400, 300), platform::WindowStyleBorderless);
    View = TInputClientEditView::initWithFrame(platform::CGRectMake(10, 20, 100, 16));
    Win->ContentView().AddSubview(View->NativeView());
    ASSERT_TRUE(Win->MakeFirstResponder(&View->Native()));
    Client = MakeRef<TTestTextClient>(u"abcdefg");
    Client->SetHandler(TTextInputClientEventHandler::Bind<&InputViewTest::ClientEvent>(this));
    View->SetEdit(Client.Get());
    View->OnKey = TInputViewKeyEvent::Bind<&InputViewTest::Key>(this);
  }
  void TearDown() override {
    View->SetEdit(nullptr);
    View.reset();
    Win.reset();
  }
  platform::HeadlessInputContext& Ime() { return static_cast<platform::HeadlessInputContext&>(*View->inputContext()); }

  // The form controller's part of the key road.
  void Key(const Event& E, bool Down) {
    if (!Down) return;
    Current = &E;
    if (!Client->TranslateKeyboard(E.KeyCode(), {})) Road.push_back(E.KeyCode());
    Current = nullptr;
  }
  void ClientEvent(TTextInputClient* Sender, TTextInputClientEventID Id, TObject*) {
    if (Id == ice_SelectionCange) View->setSelectionBegin(Sender->GetSelection().First, Sender->GetSelection().Second);
    if (Id == ice_TranslateKeyboard && Current && View->inputContext()->HandleEvent(*Current)) Client->SetKeyHandled();
  }
  // A key press and release in the window (Key: the virtual key the
  // translation would give; a letter unless the test says otherwise).
  void Type(uint16_t Code) {
    platform::InputFields F;
    F.KeyCode = Code;
    Win->HandleEvent(Event::Input(EventType::KeyDown, Win->WindowNumber(), F));
    Win->HandleEvent(Event::Input(EventType::KeyUp, Win->WindowNumber(), F));
  }

  platform::HeadlessWindowing Windows;
  THookGuard<platform::Windowing*> WindowsGuard{platform::WindowingHook, &Windows};
  platform::HeadlessApp Platform;
  THookGuard<platform::App*> PlatformGuard{platform::AppHook, &Platform};
  THookGuard<platform::NewInputContextProc> ContextGuard{platform::NewInputContextFunc,
                                                          platform::NewHeadlessInputContext};
  std::shared_ptr<platform::Window> Win;
  std::shared_ptr<TInputClientEditView> View;
  TRef<TTestTextClient> Client;
  const Event* Current = nullptr;
  std::vector<uint16_t> Road;  // keys that took the normal road
};

TEST_F(InputViewTest, ACompositionReachesTheClientAsMarkedTextThenOneInsert) {
  Client->SetSelection(TTextSelection::Make(2, 5));
  Ime().QueueKey({Mark(u"k")});
  Ime().QueueKey({Mark(u"ka")});
  Ime().QueueKey({Insert(u"\u304b")});  // the method commits "ka" as one kana
  Type(75);
  EXPECT_EQ(Client->Text, u"abkfg");
  EXPECT_EQ(View->MarkedRange(), (TextRange{2, 1}));
  Type(65);
  EXPECT_EQ(Client->Text, u"abkafg");
  EXPECT_EQ(View->MarkedRange(), (TextRange{2, 2}));
  EXPECT_TRUE(View->HasMarkedText());
  Client->Replaces.clear();
  Type(76);
  EXPECT_EQ(Client->Replaces, (std::vector<TTestTextClient::TReplace>{{u"\u304b", 2, 2}}));
  EXPECT_EQ(Client->Text, u"ab\u304bfg");
  EXPECT_EQ(Client->GetSelection(), TTextSelection::Make(3, 3));
  EXPECT_EQ(View->SelectedRange(), (TextRange{3, 0}));
  EXPECT_FALSE(View->HasMarkedText());
  EXPECT_EQ(View->MarkedRange(), None);
  // Every key went to the method; none took the normal road.
  EXPECT_TRUE(Road.empty());
  // With the script done, keys take the normal road again.
  Type(88);
  EXPECT_EQ(Road, std::vector<uint16_t>{88});
}

// The selection the client echoes while the method composes must not make the
// view drop the method's composition.
TEST_F(InputViewTest, TheClientsEchoDoesNotResetTheComposition) {
  Client->SetSelection(TTextSelection::Make(3, 3));
  Ime().QueueKey({Mark(u"n")});
  Ime().QueueKey({Mark(u"ni")});
  Type(78);
  Type(73);
  EXPECT_EQ(Ime().Discards, 0);
  EXPECT_TRUE(Ime().Composing);
  EXPECT_EQ(View->MarkedRange(), (TextRange{3, 2}));
  EXPECT_EQ(Client->Text, u"abcnidefg");
}

TEST_F(InputViewTest, DiscardingClearsTheMarkedRange) {
  Client->SetSelection(TTextSelection::Make(1, 1));
  Ime().QueueKey({Mark(u"xy")});
  Ime().QueueKey({{ImeCallKind::Cancel, u"", None}});
  Type(88);
  ASSERT_TRUE(View->HasMarkedText());
  Type(8);  // Backspace over the last composed letter: the method cancels: the composition goes
  EXPECT_FALSE(View->HasMarkedText());
  EXPECT_EQ(Client->Text, u"abcdefg");
  EXPECT_EQ(Client->GetSelection(), TTextSelection::Make(1, 1));

  // The view ending a composition has the context drop its own.
  Ime().Perform(Mark(u"z"));
  const int32_t Before = Ime().Discards;
  View->UnmarkText();
  EXPECT_FALSE(View->HasMarkedText());
  EXPECT_EQ(Ime().Discards, Before + 1);
  EXPECT_FALSE(Ime().Composing);
  // A click elsewhere in the editor (a selection from outside) does the same.
  Ime().Perform(Mark(u"q"));
  Client->SetSelection(TTextSelection::Make(0, 0));
  EXPECT_FALSE(View->HasMarkedText());
  EXPECT_EQ(Ime().Discards, Before + 2);
}

TEST_F(InputViewTest, FirstRectIsTheViewsPlaceOnTheScreen) {
  TextRange Actual{0, 0};
  platform::CGRect R = View->FirstRect({2, 1}, Actual);
  EXPECT_EQ(Actual, (TextRange{2, 1}));
  EXPECT_DOUBLE_EQ(R.origin.x, 210);
  EXPECT_DOUBLE_EQ(R.origin.y, 320);
  EXPECT_DOUBLE_EQ(R.size.height, 16);
  // The controller moves the view to the caret: the context hears of it.
  const int32_t Before = Ime().Invalidations;
  View->setFrame(platform::CGRectMake(50, 60, 100, 24));
  EXPECT_EQ(Ime().Invalidations, Before + 1);
  R = View->FirstRect({0, 0}, Actual);
  EXPECT_DOUBLE_EQ(R.origin.x, 250);
  EXPECT_DOUBLE_EQ(R.origin.y, 360);
  EXPECT_DOUBLE_EQ(R.size.height, 24);
  EXPECT_DOUBLE_EQ(View->lineHeight(), 14);  // a 12-point font's line
}

TEST_F(InputViewTest, HostileRangesFromTheMethodStayInsideTheText) {
  struct TCase {
    TextRange Range;
    TTestTextClient::TReplace Expected;
  };
  const TCase Cases[] = {
      {{int64_t(1) << 40, 5}, {u"!", 7, 0}},
      {{-(int64_t(1) << 40), int64_t(1) << 40}, {u"!", 0, 7}},
      {{platform::NotFound - 1, 1}, {u"!", 7, 0}},
      {{3, -1}, {u"!", 3, 0}},
  };
  for (const TCase& C : Cases) {
    Client->Text = u"abcdefg";
    Client->Replaces.clear();
    View->InsertText(u"!", C.Range);
    ASSERT_EQ(Client->Replaces.size(), 1u);
    EXPECT_EQ(Client->Replaces[0], C.Expected) << C.Range.Location;
  }
}

TEST_F(InputViewTest, MouseEventsGoToTheContextAndKeysWithoutAClientTakeTheRoad) {
  platform::InputFields F;
  F.X = 15;
  F.Y = 25;
  F.ClickCount = 1;
  Win->HandleEvent(Event::Input(EventType::LeftMouseDown, Win->WindowNumber(), F));
  EXPECT_EQ(Ime().EventsSeen, 1);
  EXPECT_EQ(Ime().Queued(), 0u);
  // Without an editor nothing is inserted, whatever the method does.
  View->SetEdit(nullptr);
  Ime().Perform(Insert(u"x"));
  EXPECT_EQ(Client->Text, u"abcdefg");
}

// Without an X11 application (headless) the X11 context has no input
// method and consumes nothing.
TEST(PlainInputContext, ConsumesNothing) {
  struct TNoClient : platform::TextInputClient {
    void InsertText(const std::u16string&, TextRange) override {}
    void SetMarkedText(const std::u16string&, TextRange, TextRange) override {}
    void UnmarkText() override {}
    TextRange SelectedRange() override { return {0, 0}; }
    TextRange MarkedRange() override { return None; }
    bool HasMarkedText() override { return false; }
    platform::CGRect FirstRect(TextRange, TextRange& A) override { return A = None, platform::CGRect{}; }
  } C;
  platform::InputFields F;
  F.Characters = u"a";
  const Event Down = Event::Input(EventType::KeyDown, 1, F);
  {
    THookGuard<platform::NewInputContextProc> Guard{platform::NewInputContextFunc, platform::NewX11InputContext};
    std::unique_ptr<platform::InputContext> Ctx = platform::InputContext::Create(&C);
    EXPECT_FALSE(Ctx->HandleEvent(Down));
    EXPECT_EQ(Ctx->Client(), &C);
  }
  // No factory installed: the plain context.
  THookGuard<platform::NewInputContextProc> Guard{platform::NewInputContextFunc, nullptr};
  std::unique_ptr<platform::InputContext> Ctx = platform::InputContext::Create(&C);
  EXPECT_FALSE(Ctx->HandleEvent(Down));
}

}  // namespace
