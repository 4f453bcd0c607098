// The message box on a real self-drawn window (headless backend): the modal
// run is the run loop's nested loop, ended by scripted clicks, keys and a
// close from the title bar that the platform queue delivers inside it.
#include "Src/Composite/Controls/kxFrameMessageBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "app/jdScreen.h"
#include "app/kxDrawFormServices.h"
#include "app/macos/CocoaForms.h"
#include "core/kxLists.h"
#include "drawing/Dev3DApp2.h"
#include "imaging/kxImage.h"
#include "platform/Displays.h"
#include "platform/headless/HeadlessDisplays.h"
#include "platform/headless/HeadlessWindows.h"
#include "tests/TestSupport.h"
#include "tests/app/CocoaTestSupport.h"

namespace {

// Runs Proc from the platform queue: inside whichever modal loop pumps next.
struct TLater {
  std::function<void()> Proc;
  static void Run(void* Self) { static_cast<TLater*>(Self)->Proc(); }
};

// The services the box's AllocForm made, kept for the scripts.
TDrawFormServices* Made = nullptr;
TAllocFormFunc RealAlloc = nullptr;
TFormServices* RecordingAlloc(TFrameFormStyle Style, TColor Color) {
  TFormServices* S = RealAlloc(Style, Color);
  Made = static_cast<TDrawFormServices*>(S);
  return S;
}

class MessageBoxFormTest : public kxtest::CocoaAppTest {
 protected:
  // What a box makes on first use and keeps to the modules' end (the styles
  // and their states, the style rasteriser, pixel converters, the icon
  // service) is made before the tests count objects, by one box shown and
  // clicked away in the fixture's surroundings.
  static void SetUpTestSuite() {
    kxtest::TStallCatcher Backend;
    THookGuard<TAllocTimerFunc> Timers{AllocTimerFunc, kxtest::AllocFakeTimer};
    THookGuard<platform::App*> BackendGuard{platform::AppHook, &Backend};
    platform::HeadlessWindowing Windows;
    THookGuard<platform::Windowing*> WindowsGuard{platform::WindowingHook, &Windows};
    platform::HeadlessDisplays Displays;
    THookGuard<platform::Displays*> DisplaysGuard{platform::DisplaysHook, &Displays};
    Displays.SetDisplays({platform::HeadlessDisplay{1, platform::CGRectMake(0, 0, 1440, 900)}}, 1);
    FreeScreen();
    kxTimer2_Final();
    CreateCocoaApplication();
    RealAlloc = AllocFormFunc;
    {
      THookGuard<TAllocFormFunc> Alloc{AllocFormFunc, RecordingAlloc};
      (void)ShowIn(Backend, [] { ClickOn(Box()->GetButton(1)); }, 1);
    }
    for (int32_t I = 0; I < 5; ++I) Application->ProcessMessages();
    FreePendingHandlers();
    FreeSharedRootStyles();
    FreeEngine();
    if (ViewWrapperList) ViewWrapperList->Clear();
    FreeScreen();
    Free(Application);
    kxTimer2_Final();
  }
  void SetUp() override {
    kxtest::CocoaAppTest::SetUp();
    Displays.SetDisplays({platform::HeadlessDisplay{1, platform::CGRectMake(0, 0, 1440, 900)}}, 1);
    FreeScreen();
    RealAlloc = AllocFormFunc;
    AllocGuard.emplace(AllocFormFunc, RecordingAlloc);
    Made = nullptr;
  }
  void TearDown() override {
    Pump();
    EXPECT_EQ(GetLiveFormServicesCount(), 0) << "no form is left";
    FreeSharedRootStyles();
    FreeEngine();
    if (ViewWrapperList) ViewWrapperList->Clear();
    FreeScreen();
    AllocGuard.reset();
    kxtest::CocoaAppTest::TearDown();
  }
  void Pump() {
    for (int32_t I = 0; I < 5 && Application; ++I) Application->ProcessMessages();
    FreePendingHandlers();
  }
  // The uninstaller's window, which outlives its boxes. Without it a box is
  // the last form: freeing it ends the application, and a later box's modal
  // loop (which stops on an ended application) would answer its cancel index
  // at once, its script never run.
  static TDrawFormServices* OpenWindow() {
    auto* Main = static_cast<TDrawFormServices*>(AllocForm(ffs_Fixed, true));
    if (!Main) return nullptr;
    Main->Show();
    Main->Release();  // the window's form holds its own reference, as the uninstaller's
    return Main;
  }
  static TFrameMessageBox* Box() { return static_cast<TFrameMessageBox*>(Made->Root->FirstChild()); }
  // A left click at the centre of Control, through the window's frame device.
  static void ClickOn(TFrameControl* Control) {
    TDrawFrame* Root = Made->Root->Frame;
    TPoint P = Control->LocalToScreen(Control->Width / 2, Control->Height / 2);
    const TPoint Origin = Made->Root->LocalToScreen(0, 0);
    const TPoint Local{P.X - Origin.X, P.Y - Origin.Y};
    BeginFrameEvents();
    Root->Device->DispatchMouse(Root, Local, P, {}, mMove, 0, true);
    Root->Device->DispatchMouse(Root, Local, P, TShiftState{ssLeft}, mDown, 1, true);
    Root->Device->DispatchMouse(Root, Local, P, {}, mUp, 1, true);
    EndFrameEvents();
  }
  static void PressKey(uint16_t Key) {
    TRef<TKeyboardData> D = MakeRef<TKeyboardData>();
    D->Key = Key;
    D->Action = kDown;
    BeginFrameEvents();
    Made->Root->DispatchKey(D.Get());
    EndFrameEvents();
  }
  int32_t Show(std::function<void()> Script, int32_t CancelIndex, int32_t DefaultIndex = 0) {
    return ShowIn(Backend, std::move(Script), CancelIndex, DefaultIndex);
  }
  // The uninstaller's question, Script run inside its modal loop. A box that
  // answered without running its script (a loop that ended at once answers
  // the cancel index) would let a test pass without testing: it fails here.
  static int32_t ShowIn(platform::App& App, std::function<void()> Script, int32_t CancelIndex,
                        int32_t DefaultIndex = 0) {
    int32_t Ran = 0;
    TLater Later{[&Ran, &Script] {
      ++Ran;
      Script();
    }};
    App.PerformOnMain(&TLater::Run, &Later);
    TIconImage Icon = GetMessageBoxIcon(dit_Question);
    const int32_t R = ShowSimpleMessageBox(
        nullptr, u"Are you sure you want to uninstall Qorvane Studio from this Mac?", u"Qorvane Studio",
        {u"Uninstall", u"Cancel"}, DefaultIndex, Icon.Image, {Icon.Size.CX, Icon.Size.CY}, CancelIndex);
    EXPECT_EQ(Ran, 1) << "the box's script ran once, inside its modal loop";
    return R;
  }

  platform::HeadlessWindowing Windows;
  THookGuard<platform::Windowing*> WindowsGuard{platform::WindowingHook, &Windows};
  platform::HeadlessDisplays Displays;
  THookGuard<platform::Displays*> DisplaysGuard{platform::DisplaysHook, &Displays};
  std::optional<THookGuard<TAllocFormFunc>> AllocGuard;  // made once the real hook is kept
};

TEST_F(MessageBoxFormTest, AClickInTheNestedLoopAnswersItsButton) {
  bool Seen = false;
  const int32_t R = Show([&] {
    ASSERT_NE(Made, nullptr);
    EXPECT_TRUE(Made->IsVisible());
    EXPECT_EQ(Made->GetCaption(), u"Qorvane Studio");
    EXPECT_EQ(Made->Root->Width, Box()->Width) << "the client area fits the box";
    Seen = true;
    ClickOn(Box()->GetButton(1));
  }, -1);
  EXPECT_TRUE(Seen);
  EXPECT_EQ(R, 1);
  EXPECT_TRUE(PreferDeviceDrawer);
}

// Two boxes in turn under one window: the second runs its own loop.
TEST_F(MessageBoxFormTest, KeysEndTheRun) {
  TDrawFormServices* Main = OpenWindow();
  ASSERT_NE(Main, nullptr);
  EXPECT_EQ(Show([] { PressKey(13); }, 1), 0) << "Enter: the default, focused button";
  Pump();
  ASSERT_FALSE(Application->GetTerminated()) << "the window keeps the application";
  EXPECT_EQ(Show([] {
    PressKey(27);
    EXPECT_EQ(Box()->Result, 1) << "Esc clicked the button, not only closed the window";
  }, 1), 1) << "Esc: the cancel button";
  Main->Form->Close();
}

// As the uninstaller asks: "Cancel" is both the default and the cancel
// button, and Esc clicks it. The window is closed (which answers the same
// index) only when the key did not click it.
TEST_F(MessageBoxFormTest, EscClicksTheCancelButtonThatIsAlsoTheDefault) {
  bool Clicked = false;
  EXPECT_EQ(Show([&] {
    PressKey(27);
    Clicked = Box()->Result == 1;
    if (!Clicked) Made->Form->Close();
  }, 1, 1), 1);
  EXPECT_TRUE(Clicked);
}

TEST_F(MessageBoxFormTest, ClosingTheWindowAnswersCancelIndex) {
  TDrawFormServices* Main = OpenWindow();
  ASSERT_NE(Main, nullptr);
  EXPECT_EQ(Show([] { Made->Form->Close(); }, -1), -1);
  Pump();
  ASSERT_FALSE(Application->GetTerminated()) << "the window keeps the application";
  EXPECT_EQ(Show([] { Made->Form->Close(); }, 1), 1);
  Main->Form->Close();
}

// A box with no other form is the last form: its end ends the application.
// A box shown after that answers its cancel index at once, without a modal
// loop to run in (a loop that ran would never end here: nothing closes it).
TEST_F(MessageBoxFormTest, ABoxAloneEndsTheApplicationAndALaterBoxHasNoLoop) {
  EXPECT_EQ(Show([] { ClickOn(Box()->GetButton(0)); }, 1), 0);
  EXPECT_EQ(GetFormCount(), 0);
  EXPECT_TRUE(Application->GetTerminated()) << "the box was the last form";
  EXPECT_EQ(ShowSimpleMessageBox(nullptr, u"Sure?", u"Qorvane Studio", {u"Uninstall", u"Cancel"}, 0, nullptr,
                                 {0, 0}, 1),
            1);
  EXPECT_EQ(GetFormCount(), 0) << "the later box's form is freed when it returns";
}

// The uninstaller's window and its box: when the box has answered, its form
// is gone at once (no pump), so closing the window, the last form, ends the
// application.
TEST_F(MessageBoxFormTest, NoFormIsLeftOnceTheBoxHasAnswered) {
  auto* Main = static_cast<TDrawFormServices*>(AllocForm(ffs_Fixed, true));
  ASSERT_NE(Main, nullptr);
  Main->Show();
  Main->Release();  // the window's form holds its own reference, as the uninstaller's
  const int32_t Before = GetFormCount();
  int32_t Ran = 0;
  TLater Later{[&Ran] {
    ++Ran;
    ClickOn(Box()->GetButton(0));
  }};
  Backend.PerformOnMain(&TLater::Run, &Later);
  const int32_t R = ShowSimpleMessageBox(Main, u"Sure?", u"Qorvane Studio", {u"Uninstall", u"Cancel"}, 0, nullptr,
                                         {0, 0}, 1);
  EXPECT_EQ(Ran, 1) << "the click ran inside the box's loop";
  EXPECT_EQ(R, 0);
  EXPECT_EQ(GetFormCount(), Before) << "the box's form is freed when the box returns";
  EXPECT_FALSE(Application->GetTerminated());
  Main->Form->Close();
  for (int32_t I = 0; I < 5 && GetFormCount() > 0; ++I) Application->ProcessMessages();
  EXPECT_EQ(GetFormCount(), 0);
  EXPECT_TRUE(Application->GetTerminated()) << "the last form gone ends the application";
}

// A request to quit while the box is open (SIGTERM on X11) closes the box and
// then the window: the box answers its cancel index, the modal loop ends, and
// once the window is freed nothing is left and the application ends.
TEST_F(MessageBoxFormTest, AQuitRequestInsideTheBoxEndsTheLoopAndTheApplication) {
  TFormServices* Main = AllocForm(ffs_Fixed, true);
  ASSERT_NE(Main, nullptr);
  Main->Show();
  Main->Release();  // the window's form holds its own reference, as the uninstaller's
  bool Asked = false;
  TLater Later{[&] {
    Asked = true;
    EXPECT_EQ(Backend.RequestQuit(), platform::TerminateCancel) << "the application ends by its last form";
  }};
  Backend.PerformOnMain(&TLater::Run, &Later);
  const int32_t R = ShowSimpleMessageBox(Main, u"Sure?", u"Qorvane Studio", {u"Uninstall", u"Cancel"}, 0, nullptr,
                                         {0, 0}, 1);
  EXPECT_TRUE(Asked);
  EXPECT_EQ(R, 1) << "the cancel index: nothing is to be done";
  for (int32_t I = 0; I < 5 && GetFormCount() > 0; ++I) Application->ProcessMessages();
  EXPECT_EQ(GetFormCount(), 0);
  EXPECT_TRUE(Application->GetTerminated());
}

}  // namespace
