// Pop-up menus on the X11 backend under a virtual X server (no window
// manager), driven with XTest input sent from inside the menu's own loop
// (a posted entry, which the loop keeps running): keys choose, Escape and a
// click outside dismiss, a menu near the window's bottom opens lifted,
// neither grab outlives the menu, and a SIGTERM closes it.
#include "app/macos/macMenuServices.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "app/macos/CocoaFormManager.h"
#include "app/macos/CocoaForms.h"
#include "platform/App.h"
#include "platform/PlatformLayer.h"
#include "platform/x11/X11App.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/X11TestSupport.h"

// From app/jdScreen.h, whose Screen() clashes with Xlib's Screen type.
void FreeScreen();

namespace {

class TClicks : public TEventHandler {
  KX_CLASS(TClicks, TEventHandler)
 public:
  void HandleEvent(TObject* Sender, int32_t Code, TObject*) override {
    if (Code == 13) Clicked.push_back(static_cast<TMenuDesc*>(Sender)->ItemIndex);
  }
  std::vector<int32_t> Clicked;
};

class X11MenuTest : public kxtest::X11PeerTest {
 protected:
  void SetUp() override {
    X11PeerTest::SetUp();
    if (HasFatalFailure()) return;
    FreeScreen();
    // Client area at root pixels (100, 200), 200 x 150.
    Form = New<TKxForm>(CocoaFormControllerFactory);
    platform::Window& W = static_cast<TCocoaFormController*>(Form->Controller)->Wrapper->Window->Native();
    const int32_t ScreenH = DisplayHeight(D, DefaultScreen(D));
    W.SetFrame(W.ContentRectForFrameRect(platform::CGRectMake(100, ScreenH - 200 - 150, 200, 150)), true);
    Form->Show();
    ASSERT_TRUE(Pump([&] { return W.IsKeyWindow(); }));
    Services = AllocMenuServicesFunc(Form->Controller->GetHandle(), nullptr);
    ASSERT_NE(Services, nullptr);
    Menu = New<TMenuDesc>(u"m");
    Menu->AddCommand(u"&Open", 1, true)->AddCommand(u"Save", 2, true);
    Menu->AddSeparator();
    Menu->AddCommand(u"More", 4, true);
    auto* Sub = New<TMenuDesc>(u"sub");
    Sub->AddCommand(u"One", 5, true)->AddCommand(u"Two", 6, true);
    Menu->SetSubMenu(Sub, 3);
    Menu->SetShortCut('S', TShiftState{ssCtrl}, 1);
    Menu->SubscribeClick(Clicks, true, 13);
  }
  void TearDown() override {
    if (Menu) Release(Menu);
    if (Services) Release(Services);
    if (Clicks) Release(Clicks);
    if (Form) Free(Form);
    if (ViewWrapperList) ViewWrapperList->Clear();
    FreeScreen();
    X11PeerTest::TearDown();
  }
  // Runs Input inside the menu's loop, then shows the menu at root (X, Y).
  // The loop starts once the menu is mapped and holds both grabs (the grab
  // requests wait for the server's answers), so the input meets the menu.
  void PopUpWith(int32_t X, int32_t Y, std::function<void()> Input) {
    During = std::move(Input);
    platform::App::Shared().PerformOnMain(
        [](void* P) {
          auto* T = static_cast<X11MenuTest*>(P);
          T->During();
          XSync(T->Other, False);
        },
        this);
    Services->ShowPopup(X, Y, Menu);
  }
  void Key(KeySym S) {
    XTestFakeKeyEvent(Other, XKeysymToKeycode(Other, S), True, 0);
    XTestFakeKeyEvent(Other, XKeysymToKeycode(Other, S), False, 0);
  }
  // Another client can take both grabs: ours are gone.
  void ExpectNoGrabs() {
    const ::Window Root = DefaultRootWindow(Other);
    EXPECT_EQ(XGrabPointer(Other, Root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime),
              GrabSuccess);
    EXPECT_EQ(XGrabKeyboard(Other, Root, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XUngrabPointer(Other, CurrentTime);
    XUngrabKeyboard(Other, CurrentTime);
    XSync(Other, False);
  }
  // The top-most mapped override-redirect window: the open menu.
  bool MenuGeometry(int& X, int& Y) {
    ::Window Root, Parent, *Children = nullptr;
    unsigned N = 0;
    if (!XQueryTree(Other, DefaultRootWindow(Other), &Root, &Parent, &Children, &N)) return false;
    bool Found = false;
    for (unsigned I = N; I-- > 0 && !Found;) {
      XWindowAttributes A;
      if (XGetWindowAttributes(Other, Children[I], &A) && A.map_state == IsViewable && A.override_redirect) {
        X = A.x;
        Y = A.y;
        Found = true;
      }
    }
    if (Children) XFree(Children);
    return Found;
  }

  TKxForm* Form = nullptr;
  TMenuServices* Services = nullptr;
  TMenuDesc* Menu = nullptr;
  TClicks* Clicks = New<TClicks>();
  std::function<void()> During;
};

TEST_F(X11MenuTest, DownAndReturnClickTheSecondItem) {
  PopUpWith(150, 250, [&] {
    Key(XK_Down);
    Key(XK_Return);
  });
  EXPECT_EQ(Clicks->Clicked, (std::vector<int32_t>{1}));
  ExpectNoGrabs();
  // Into the sub-menu: Up wraps to the last item, Right opens it on its
  // first item, Down goes to the second.
  PopUpWith(150, 250, [&] {
    Key(XK_Up);
    Key(XK_Right);
    Key(XK_Down);
    Key(XK_Return);
  });
  EXPECT_EQ(Clicks->Clicked, (std::vector<int32_t>{1, 1}));
  ExpectNoGrabs();
}

TEST_F(X11MenuTest, EscapeOrAClickOutsideDismissesWithoutAClick) {
  PopUpWith(150, 250, [&] { Key(XK_Escape); });
  ExpectNoGrabs();
  PopUpWith(150, 250, [&] {
    XTestFakeMotionEvent(Other, DefaultScreen(Other), 20, 20, 0);
    XTestFakeButtonEvent(Other, 1, True, 0);
    XTestFakeButtonEvent(Other, 1, False, 0);
  });
  EXPECT_TRUE(Clicks->Clicked.empty());
  ExpectNoGrabs();
  Pump([] { return false; }, 5);  // the release reached nobody's handler
}

TEST_F(X11MenuTest, AClickOnAnItemChoosesIt) {
  if (kxtest::WindowManagerRunning(D)) GTEST_SKIP() << "expects the window's content at the root place it asked for";
  int MX = 0, MY = 0;
  PopUpWith(150, 250, [&] {
    ASSERT_TRUE(MenuGeometry(MX, MY));
    XTestFakeMotionEvent(Other, DefaultScreen(Other), MX + 20, MY + 4 + 22 + 5, 0);  // the second row
    XTestFakeButtonEvent(Other, 1, True, 0);
    XTestFakeButtonEvent(Other, 1, False, 0);
  });
  EXPECT_EQ(MX, 150);
  EXPECT_EQ(MY, 250 - 2);  // two points up, as the menu services place it
  EXPECT_EQ(Clicks->Clicked, (std::vector<int32_t>{1}));
  ExpectNoGrabs();
}

TEST_F(X11MenuTest, NearTheBottomTheMenuOpensLifted) {
  if (kxtest::WindowManagerRunning(D)) GTEST_SKIP() << "expects the window's content at the root place it asked for";
  // 4 + 22 + 22 + 11 + 22 + 4 = 85 pixels high: 20 pixels above the window's
  // bottom (root 350) it would not fit, so its top goes 85 + 2 above the bottom.
  int MX = 0, MY = 0;
  PopUpWith(150, 330, [&] {
    MenuGeometry(MX, MY);
    Key(XK_Escape);
  });
  EXPECT_EQ(MX, 150);
  EXPECT_EQ(MY, 350 - 85 - 2);
  EXPECT_TRUE(Clicks->Clicked.empty());
  ExpectNoGrabs();
}

// The menu sleeps with no time-out of its own, yet a SIGTERM still reaches
// it: it closes without a click, and the pump reads the signal afterwards,
// so the delegate hears the request once, with the grabs gone. (Should the
// signal go unseen, Escape closes the menu after twenty seconds.)
TEST_F(X11MenuTest, ASigtermClosesTheMenuAndReachesTheDelegateAfterIt) {
  kxtest::TQuitCounter Count;
  platform::App& A = platform::App::Shared();
  platform::AppDelegate* const Inner = A.Delegate();
  A.SetDelegate(&Count);
  bool Escaped = false;
  std::function<void()> Escape = [&] {
    Escaped = true;
    Key(XK_Escape);
    XSync(Other, False);
  };
  A.SetTimer(&Escape, [](void* P) { (*static_cast<std::function<void()>*>(P))(); }, 20000);
  // Blocked in every thread: the signal waits in the signalfd.
  PopUpWith(150, 250, [&] { ASSERT_EQ(kill(getpid(), SIGTERM), 0); });
  A.SetTimer(&Escape, nullptr, 0);
  EXPECT_FALSE(Escaped) << "the menu did not see the SIGTERM";
  EXPECT_EQ(Count.Asked, 0) << "the request ran inside the menu";
  ExpectNoGrabs();
  Pump([&] { return Count.Asked > 0; });
  A.SetDelegate(Inner);
  EXPECT_EQ(Count.Asked, 1);
  EXPECT_TRUE(Clicks->Clicked.empty());
}

}  // namespace
