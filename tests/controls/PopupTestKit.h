#pragma once
// Pop-up windows on the headless backend: a fresh application per test, two
// displays side by side (the main one 1440 x 900 at the origin, a second
// 1280 x 1024 to its right), windows of scale 1, an owner window at
// (100, 100)-(600, 500) with a 120 x 24 control at (20, 30) of its client
// area, and the injected clock (ClockMs).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "Src/Composite/Controls/kxFrameControls.h"
#include "app/jdScreen.h"
#include "app/kxDrawFormServices.h"
#include "app/kxForms.h"
#include "app/macos/CocoaForms.h"
#include "drawing/Dev3DApp2.h"
#include "platform/Clock.h"
#include "platform/Displays.h"
#include "platform/headless/HeadlessDisplays.h"
#include "platform/headless/HeadlessWindows.h"
#include "tests/TestSupport.h"
#include "tests/app/CocoaTestSupport.h"

namespace kxtest {

// Read by timer threads too (the editor's caret and fades).
inline std::atomic<uint64_t> PopupClockMs{100000};
inline uint64_t PopupClockNow() { return PopupClockMs.load() * 1000; }

inline void SetTwoDisplays(platform::HeadlessDisplays& Displays) {
  Displays.SetDisplays({platform::HeadlessDisplay{1, platform::CGRectMake(0, 0, 1440, 900)},
                        platform::HeadlessDisplay{2, platform::CGRectMake(1440, 0, 1280, 1024)}},
                       1);
  FreeScreen();
}

// The two displays alone, for placement maths without windows.
class TwoDisplaysTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTwoDisplays(Displays); }
  void TearDown() override { FreeScreen(); }

  platform::HeadlessDisplays Displays;
  THookGuard<platform::Displays*> DisplaysGuard{platform::DisplaysHook, &Displays};
};

class PopupWindowTest : public CocoaAppTest {
 public:
  void TestBody() override {}

 protected:
  // What windows, lists and fonts make on first use and keep to the
  // modules' end is made before the tests count objects: Body runs once on
  // the fixture's windows in the suite's set-up.
  static void WarmUp(const std::function<void(PopupWindowTest&)>& Body) {
    for (int32_t Theme = 0; Theme < 2; ++Theme) Free(New<TControlStyles>(GetStylesStore(Theme), nullptr));
    PopupWindowTest W;
    W.SetUp();
    if (W.Owner) Body(W);
    W.TearDown();
  }
  void SetUp() override {
    CocoaAppTest::SetUp();
    PopupClockMs = 100000;
    SetTwoDisplays(Displays);
    Owner = static_cast<TDrawFormServices*>(AllocForm(ffs_Standard, false));
    ASSERT_NE(Owner, nullptr);
    Owner->SetBounds({100, 100, 600, 500});
    Owner->Show();
    Anchor = New<TGroupControl>(Owner->Root->CreateChildFrame());
    Anchor->SetBounds({20, 30, 140, 54});
  }
  void TearDown() override {
    if (Owner) {
      const TRef<TDrawFormServices> Hold = TRef<TDrawFormServices>::Adopt(Owner);
      if (Owner->Form) Free(Owner->Form);
      Owner = nullptr;
    }
    Pump();
    EXPECT_EQ(GetLiveFormServicesCount(), 0) << "no window is left";
    // The shared root styles stay, as in a running program: the edit box's
    // cached style keeps a plain pointer to the styles it was made for.
    FreeEngine();
    DarkTheme = 0;
    if (ViewWrapperList) ViewWrapperList->Clear();
    FreeScreen();
    CocoaAppTest::TearDown();
  }
  void Pump() {
    for (int32_t I = 0; I < 3 && Application; ++I) Application->ProcessMessages();
    FreePendingHandlers();
  }

 public:
  // A key down through the owner window's key handler (where the window
  // sends its keys, and which hands them to the newest pop-up).
  void OwnerKey(uint16_t Key, TShiftState Shift = {}) { Owner->Form->DoKey(Shift, Key, kDown); }
  // A press and release on Control through the owner window, as the
  // platform delivers them (a press on the owner first closes its pop-ups).
  void OwnerClick(TFrameControl* Control) { OwnerClickAt(Centre(Control)); }
  // The same at the screen point P.
  void OwnerClickAt(TPoint P) {
    const TPoint O = Owner->Root->LocalToScreen(0, 0);
    Owner->Repaint();  // a styled button is hit through its painted view
    Owner->Form->DoMouse({}, P.X - O.X, P.Y - O.Y, 0, mMove);
    Owner->Form->DoMouse(TShiftState{ssLeft}, P.X - O.X, P.Y - O.Y, 1, mDown);
    Owner->Form->DoMouse({}, P.X - O.X, P.Y - O.Y, 1, mUp);
  }

 protected:
  // The pointer moved onto Control's centre, pressed and released there,
  // through the frame device of Control's window.
  static void ClickOn(TFrameControl* Control, bool Release = true) { PointerAt(Control, true, Release); }
  // The pointer moved onto Control's centre.
  static void PointAt(TFrameControl* Control) { PointerAt(Control, false, false); }

  // Control's centre on the screen.
  static TPoint Centre(TFrameControl* Control) {
    return Control->LocalToScreen(Control->Width / 2, Control->Height / 2);
  }
  // The pointer moved onto Control's centre, then pressed there with Press
  // and released with Release, through the frame device of Control's window.
  static void PointerAt(TFrameControl* Control, bool Press, bool Release) {
    TFrameControl* Root = TFrameControl::GetRoot(Control);
    TDrawFrame* F = Root->Frame;
    const TPoint P = Centre(Control);
    const TPoint Origin = Root->LocalToScreen(0, 0);
    const TPoint Local{P.X - Origin.X, P.Y - Origin.Y};
    BeginFrameEvents();
    F->Device->DispatchMouse(F, Local, P, {}, mMove, 0, true);
    if (Press) F->Device->DispatchMouse(F, Local, P, TShiftState{ssLeft}, mDown, 1, true);
    if (Release) F->Device->DispatchMouse(F, Local, P, {}, mUp, 1, true);
    EndFrameEvents();
  }

  platform::HeadlessWindowing Windows;
  THookGuard<platform::Windowing*> WindowsGuard{platform::WindowingHook, &Windows};
  platform::HeadlessDisplays Displays;
  THookGuard<platform::Displays*> DisplaysGuard{platform::DisplaysHook, &Displays};
  HookGuard<platform::TTestClock> Clock{platform::TestClock, PopupClockNow};

 public:
  TDrawFormServices* Owner = nullptr;  // one reference, given back by TearDown
  TGroupControl* Anchor = nullptr;
};

}  // namespace kxtest
