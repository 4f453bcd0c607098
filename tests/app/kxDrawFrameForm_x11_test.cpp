// The frame form in a real window on the X11 backend under a virtual X
// server, driven with XTest: a press on a control, a drag out of the window
// and a release outside reach the control (the moves, then the release as
// mUp of the pressed button), and closing the window frees the form, its
// tree and its timers.
#include "app/kxDrawFrameForm.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxFrameControls.h"
#include "app/kxApplication.h"
#include "app/kxTimer2.h"
#include "app/macos/CocoaApplication.h"
#include "app/macos/CocoaForms.h"
#include "core/kxLists.h"
#include "drawing/Dev3DApp2.h"
#include "platform/App.h"
#include "platform/PlatformLayer.h"
#include "platform/x11/X11App.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "tests/X11TestSupport.h"

// From app/jdScreen.h, whose Screen() clashes with Xlib's Screen type.
void FreeScreen();

namespace {

// Logs the mouse notifications of the control it listens to.
class TMouseLog : public TEventHandler {
  KX_CLASS(TMouseLog, TEventHandler)
 public:
  void HandleEvent(TObject*, int32_t Code, TObject* Data) override {
    std::ostringstream S;
    if (Code == cnMouseLeave) {
      S << "leave";
    } else {
      auto* M = static_cast<TMouseData*>(Data);
      static const char* const Names[] = {"move", "down", "up", "dbl", "wheel"};
      S << Names[M->Action] << ' ' << M->Button << " (" << M->Position.X << ',' << M->Position.Y << ')';
    }
    Lines.push_back(S.str());
  }
  bool Has(const std::string& Prefix) const {
    for (const std::string& L : Lines)
      if (L.rfind(Prefix, 0) == 0) return true;
    return false;
  }
  std::vector<std::string> Lines;
};

class X11FrameFormTest : public kxtest::X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Application, nullptr);
    kxTimer2_Final();
    CreateCocoaApplication();
    ASSERT_NE(Application, nullptr);
    FreeScreen();
  }
  void TearDown() override {
    if (Form) Free(Form);
    if (Log) Free(Log);
    if (ViewWrapperList) ViewWrapperList->Clear();
    FreeEngine();
    FreeScreen();
    if (Application) Free(Application);
    kxTimer2_Final();
    FreePendingHandlers();
    X11Test::TearDown();
  }

  TDrawFrameForm* Form = nullptr;
  TMouseLog* Log = nullptr;
};

TEST_F(X11FrameFormTest, ADragOutOfTheWindowEndsWithTheReleaseOfThePressedButton) {
  if (kxtest::WindowManagerRunning(D)) GTEST_SKIP() << "expects the client area at the root place it asked for";
  Form = New<TDrawFrameForm>(true, CocoaFormControllerFactory);
  platform::Window& W = static_cast<TCocoaFormController*>(Form->Controller)->Wrapper->Window->Native();
  // The client area at root pixels (100, 200), 200 x 150 (the screen is 800 high).
  W.SetFrame(W.ContentRectForFrameRect(platform::CGRectMake(100, 800 - 200 - 150, 200, 150)), true);
  Form->Show();
  ASSERT_TRUE(Pump([&] { return W.IsKeyWindow(); }));

  // The window's root control, as the form services make it, and a control.
  TFrameControl* Root = New<TFrameControl>(Form->RootFrame);
  TFrameControl* C = New<TFrameControl>(Root->CreateChildFrame());
  C->SetBounds({10, 10, 110, 110});
  Log = New<TMouseLog>();
  C->GetEvents()->Subscribe(cnMouseEvent, Log);
  C->GetEvents()->Subscribe(cnMouseLeave, Log);

  XTestFakeMotionEvent(D, -1, 100 + 20, 200 + 30, 0);
  ASSERT_TRUE(Pump([&] { return Log->Has("move"); }));
  XTestFakeButtonEvent(D, 1, True, 0);
  ASSERT_TRUE(Pump([&] { return Log->Has("down"); })) << ::testing::PrintToString(Log->Lines);
  EXPECT_TRUE(Form->Captured);
  // Out of the window, to the right and below it.
  XTestFakeMotionEvent(D, -1, 100 + 250, 200 + 180, 0);
  XTestFakeMotionEvent(D, -1, 100 + 400, 200 + 300, 0);
  ASSERT_TRUE(Pump([&] { return Log->Has("move 0 (390,290)"); })) << ::testing::PrintToString(Log->Lines);
  XTestFakeButtonEvent(D, 1, False, 0);
  ASSERT_TRUE(Pump([&] { return Log->Has("up"); })) << ::testing::PrintToString(Log->Lines);
  EXPECT_TRUE(Log->Has("up 1 (390,290)")) << ::testing::PrintToString(Log->Lines);
  EXPECT_FALSE(Form->Captured);
  // Outside with no button held: the control learns it left, and the
  // pointer watch stops.
  ASSERT_TRUE(Pump([&] { return Log->Has("leave"); })) << ::testing::PrintToString(Log->Lines);
  EXPECT_TRUE(Pump([&] { return !Form->MouseTimer.Enabled(); }));
  EXPECT_EQ(Form->FrameEventDepth, 0);
  EXPECT_EQ(FrameEventDepth(), 0);

  // Closing the window frees the form and its frame tree (the controls'
  // frames unbound first); the controls are released here.
  TDrawFrameForm* F = std::exchange(Form, nullptr);
  F->Close();
  ASSERT_TRUE(Pump([&] { return GetFormCount() == 0; }));
  EXPECT_EQ(Root->Frame, nullptr);
  EXPECT_EQ(C->Frame, nullptr);
  Free(Root);
}

}  // namespace
