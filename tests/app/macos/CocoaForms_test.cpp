// The Cocoa form controller over the headless backend: geometry between
// pixels and points, full screen, cursors, activation with a modal child,
// closing with deferred freeing (once, however often a close comes), and the
// translation of scripted mouse, wheel and key events into the form's calls.
#include "app/macos/CocoaForms.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/jdScreen.h"
#include "app/kxCursorHook.h"
#include "app/macos/CocoaApplicationWrapper.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kxPixelFormat.h"
#include "platform/App.h"
#include "platform/Displays.h"
#include "app/macos/macInputClientEditView.h"
#include "app/macos/macMenuServices.h"
#include "platform/Menu.h"
#include "platform/headless/HeadlessMenus.h"
#include "services/kxActions.h"
#include "platform/headless/HeadlessDisplays.h"
#include "platform/headless/HeadlessInputContext.h"
#include "platform/headless/HeadlessWindows.h"
#include "tests/TestSupport.h"
#include "tests/app/CocoaTestSupport.h"
#include "tests/app/TestTextClient.h"
#include "tests/app/macos/OverlayTestKit.h"

using kxtest::ExpectAssertions;
using platform::CGRectMake;
using platform::Event;
using platform::EventType;

namespace {

// A form whose close answer the test sets; its disposal and close queries are logged.
class TTestForm : public TKxForm {
  KX_CLASS(TTestForm, TKxForm)
 public:
  void CloseQuery(TKxCloseAction& A) override {
    ++Queries;
    if (CloseLog) CloseLog->push_back(Name);
    A = Answer;
  }
  void Dispose() override {
    if (FreedLog) FreedLog->push_back(Name);
    TKxForm::Dispose();
  }
  TKxCloseAction Answer = caHide;
  int32_t Queries = 0;
  std::string Name;
  std::vector<std::string>* FreedLog = nullptr;
  std::vector<std::string>* CloseLog = nullptr;
};

// Logs the form's events as text and may act inside one.
class TListener : public TEventHandler {
  KX_CLASS(TListener, TEventHandler)
 public:
  void Create(TKxForm* AForm) {
    TEventHandler::Create();
    for (int32_t Id = 0; Id <= 23; ++Id) AForm->Events->Subscribe(Id, this);
  }
  void HandleEvent(TObject*, int32_t Code, TObject* Data) override {
    Ids.push_back(Code);
    if (Code == FormEventMouse) {
      auto* M = static_cast<kxForms::TMouseData*>(Data);
      static const char* Names[] = {"mMove", "mDown", "mUp", "mDblClick", "mWheel"};
      std::ostringstream S;
      S << Names[M->Action] << ' ' << M->Button << " (" << M->X << ',' << M->Y << ") " << int(M->Shift.Bits());
      Lines.push_back(S.str());
    } else if (Code == FormEventKey) {
      auto* K = static_cast<TKeybordData*>(Data);
      static const char* Names[] = {"kUp", "kDown", "kPress"};
      std::ostringstream S;
      S << Names[K->Action] << ' ' << K->Key << ' ' << int(K->Shift.Bits());
      Lines.push_back(S.str());
    } else if (Code == FormEventWheel) {
      Wheels.push_back(static_cast<TMouseWheelData*>(Data)->Params);
    }
    if (Action) Action(Code, Data);
  }
  std::vector<int32_t> Ids;
  std::vector<std::string> Lines;
  std::vector<TWheelParams> Wheels;
  std::function<void(int32_t, TObject*)> Action;
};

std::string Text(const TRect& R) {
  std::ostringstream S;
  S << '(' << R.Left << ',' << R.Top << ',' << R.Right << ',' << R.Bottom << ')';
  return S.str();
}

constexpr uint64_t Shift = platform::ModifierShift, Control = platform::ModifierControl,
                   Command = platform::ModifierCommand, Option = platform::ModifierOption,
                   Function = platform::ModifierFunction;

platform::InputFields Click() {
  platform::InputFields F;
  F.ClickCount = 1;
  return F;
}

// One main display of 1440 x 900 points; windows of backing scale 2, so the
// main display is S = 1800 pixels high.
class FormsTest : public kxtest::CocoaAppTest {
 protected:
  // Converters between pixel formats are made on first use and live as long
  // as the formats: make the overlay's before the tests count objects.
  static void SetUpTestSuite() { GetPixelConverter(pfA8B8G8R8, pfA8R8G8B8); }
  void SetUp() override {
    kxtest::CocoaAppTest::SetUp();
    Windows.BackingScale = 2;
    Displays.SetDisplays({platform::HeadlessDisplay{1, CGRectMake(0, 0, 1440, 900)}}, 1);
    FreeScreen();
  }
  void TearDown() override {
    for (TTestForm* F : Forms)
      if (F) Free(F);
    Forms.clear();
    if (ViewWrapperList) ViewWrapperList->Clear();
    FreeScreen();
    kxtest::CocoaAppTest::TearDown();
  }
  // A form the fixture frees at the end unless the test set its slot to nil.
  TTestForm* MakeForm(const std::string& Name = "", TKxCloseAction Answer = caHide) {
    auto* F = New<TTestForm>(CocoaFormControllerFactory);
    F->Name = Name;
    F->Answer = Answer;
    F->FreedLog = &Freed;
    Forms.push_back(F);
    return F;
  }
  // The form is freed by the code under test: the fixture forgets it.
  void Forget(TTestForm* F) {
    for (TTestForm*& S : Forms)
      if (S == F) S = nullptr;
  }
  static TCocoaFormController* Ctl(TKxForm* F) { return static_cast<TCocoaFormController*>(F->Controller); }
  static platform::Window& Win(TKxForm* F) { return Ctl(F)->Wrapper->Window->Native(); }
  // An input event for F's window with the pointer at (X, Y) screen points
  // and Buttons held (the location the pump remembers with each event).
  Event Input(TKxForm* F, EventType Type, uint64_t Flags, uint32_t Buttons, double X, double Y,
              platform::InputFields Fields = {}) {
    Backend.SetMouseState(X, Y, Buttons);
    Fields.ModifierFlags = Flags;
    Fields.X = 1;  // inside the content view, where the hit test looks
    Fields.Y = 1;
    return Event::Input(Type, Win(F).WindowNumber(), Fields);
  }
  void Send(const Event& E) { Backend.SendEvent(E); }

  platform::HeadlessWindowing Windows;
  THookGuard<platform::Windowing*> WindowsGuard{platform::WindowingHook, &Windows};
  platform::HeadlessDisplays Displays;
  THookGuard<platform::Displays*> DisplaysGuard{platform::DisplaysHook, &Displays};
  std::vector<TTestForm*> Forms;
  std::vector<std::string> Freed;
};

TEST_F(FormsTest, FramesAndPixelBoundsConvertBothWays) {
  EXPECT_EQ(GetFormControllerFactory(), &CocoaFormControllerFactory);  // registered at start-up
  TTestForm* F = MakeForm();
  Win(F).SetFrame(CGRectMake(100, 200, 300, 400), true);
  EXPECT_EQ(Text(Ctl(F)->GetBounds()), "(200,600,800,1400)");
  EXPECT_EQ(Text(F->Bounds), "(200,600,800,1400)");  // the delegate's notices reached the form
  // The client area lies below the 28-point title bar.
  EXPECT_EQ(Text(F->GetClientRect()), "(0,0,600,744)");
  EXPECT_EQ(F->GetClientOrigin().Y, 656);
  EXPECT_EQ(F->ClientToScreen({10, 20}).X, 210);
  EXPECT_EQ(F->ScreenToClient({210, 676}).Y, 20);

  Win(F).SetFrame(CGRectMake(0, 0, 50, 50), true);
  EXPECT_TRUE(Ctl(F)->SetBounds({200, 600, 800, 1400}));
  const platform::CGRect Back = Win(F).Frame();
  EXPECT_EQ(Back.origin.x, 100);
  EXPECT_EQ(Back.origin.y, 200);
  EXPECT_EQ(Back.size.width, 300);
  EXPECT_EQ(Back.size.height, 400);

  // The current bounds again: nothing native, the form's local pass notifies
  // only the bounds adjustment.
  TRef<TListener> L = MakeRef<TListener>(F);
  EXPECT_FALSE(Ctl(F)->SetBounds({200, 600, 800, 1400}));
  F->SetBounds({200, 600, 800, 1400});
  EXPECT_EQ(L->Ids, std::vector<int32_t>{FormEventAdjustBounds});
  // Both empty: nothing either.
  Win(F).SetFrame(CGRectMake(10, 10, 0, 0), true);
  EXPECT_FALSE(Ctl(F)->SetBounds({5, 5, 5, 9}));
}

TEST_F(FormsTest, FullScreenComesBackToTheWindowOrToTheInsetDisplay) {
  struct TCase {
    TRect Start;
    const char* After;
  };
  const TCase Cases[] = {
      {{100, 100, 250, 400}, "(50,50,2830,1750)"},  // 150 x 300: too small to come back to
      {{10, 20, 410, 320}, "(10,20,410,320)"},
  };
  for (const TCase& C : Cases) {
    TTestForm* F = MakeForm();
    F->SetBounds(C.Start);
    F->SetFullScreen(true);
    EXPECT_EQ(Text(F->Bounds), "(0,0,2880,1800)");
    EXPECT_TRUE(F->IsFullScreen());
    EXPECT_TRUE(Win(F).InFullScreen());
    F->SetFullScreen(false);
    EXPECT_EQ(Text(F->Bounds), C.After) << Text(C.Start);
    EXPECT_FALSE(F->IsFullScreen());
    EXPECT_FALSE(Win(F).InFullScreen());
  }
  EXPECT_EQ(Windows.StateLog, (std::vector<std::string>{"fullscreen on", "fullscreen off", "fullscreen on",
                                                         "fullscreen off"}));
}

TEST_F(FormsTest, CoveringADisplayIsFullScreenOnlyWhenAskedOrBorderless) {
  TTestForm* F = MakeForm();
  F->SetBounds({0, 0, 2880, 1800});
  EXPECT_FALSE(F->IsFullScreen());
  F->SetBounds({-10, -10, 2890, 1810});
  EXPECT_FALSE(F->IsFullScreen());
  F->SetStyle(fsClear);
  EXPECT_TRUE(F->IsFullScreen());
  F->SetBounds({0, 0, 2000, 1000});
  EXPECT_FALSE(F->IsFullScreen());
}

TEST_F(FormsTest, SettersAnswerFalseForWhatIsAlreadySo) {
  TTestForm* F = MakeForm();
  TRef<TListener> L = MakeRef<TListener>(F);
  EXPECT_TRUE(Ctl(F)->SetStayOnTop(true));
  EXPECT_TRUE(F->StayOnTop);
  EXPECT_FALSE(Ctl(F)->SetStayOnTop(true));
  F->SetStayOnTop(true);
  EXPECT_EQ(L->Ids, std::vector<int32_t>{FormNotifyEventId(fneStayOntopChanged)});
  // Window states go to the window once each; asking again changes nothing.
  F->SetWindowState(TKxFormState().Include(wfMaximized));
  F->SetWindowState(TKxFormState().Include(wfMaximized));
  F->SetWindowState(TKxFormState().Include(wfMinimized));
  EXPECT_EQ(Windows.StateLog, (std::vector<std::string>{"zoom on", "miniaturize", "zoom off"}));
  EXPECT_TRUE(F->State.Contains(wfMinimized));
  // The taskbar flag reaches the window, and the form applies it too.
  EXPECT_FALSE(Ctl(F)->SetTaskbarVisible(true));
}

TEST_F(FormsTest, OwnersTaskbarFlagsAndPopUpsReachTheWindow) {
  TTestForm* Owner = MakeForm("owner");
  TTestForm* Popup = MakeForm("popup");
  TTestForm* Dialog = MakeForm("dialog");
  Owner->Show();
  ASSERT_TRUE(Win(Owner).IsKeyWindow());
  Windows.StateLog.clear();

  // A pop-up shown owned: parent window, no taskbar entry, the pop-up level,
  // and the keyboard stays with the owner.
  Popup->SetStyle(fsPopup);
  Popup->SetTaskbarVisible(false);
  Popup->ShowOwned(Owner);
  EXPECT_TRUE(Win(Popup).IsVisible());
  EXPECT_EQ(Win(Popup).ParentWindowNumber(), Win(Owner).WindowNumber());
  EXPECT_FALSE(Win(Popup).ShowsInTaskbar());
  EXPECT_EQ(Win(Popup).Level(), platform::WindowLevel::PopUpMenu);
  EXPECT_FALSE(Win(Popup).CanBecomeKeyWindow());
  EXPECT_TRUE(Win(Owner).IsKeyWindow());
  EXPECT_EQ(Windows.StateLog, (std::vector<std::string>{"level popup", "taskbar off",
                                                         "parent " + std::to_string(Win(Owner).WindowNumber())}));

  // Another style puts the window back at the normal level; shown without an
  // owner it has no parent.
  Dialog->SetStyle(fsPopup);
  Dialog->SetStyle(fsDialog);
  EXPECT_EQ(Win(Dialog).Level(), platform::WindowLevel::Normal);
  EXPECT_EQ(Win(Dialog).StyleMask(), 3u);  // not resizable: a fixed size
  Dialog->ShowOwned(nullptr);
  EXPECT_EQ(Win(Dialog).ParentWindowNumber(), 0u);
  EXPECT_TRUE(Win(Dialog).ShowsInTaskbar());
  EXPECT_TRUE(Win(Dialog).IsKeyWindow());
}

TEST_F(FormsTest, CursorIdsPickShapesAndCustomCursors) {
  TTestForm* F = MakeForm();
  auto* Bmp = New<TDirectBitmap>(4, 4, pfA8R8G8B8);
  TRef<TImage> Img = TRef<TImage>::Adopt(ImageFromBitmapFunc(Bmp, true, u"cursor"));
  EXPECT_EQ(AllocCursorFunc(Img.Get(), {1, 1}), 10u);
  struct TCase {
    int32_t Id;
    const char* Shown;
  };
  const TCase Cases[] = {{0, "set Arrow"},   {1, "set ResizeLeftRight"}, {2, "set ResizeUpDown"},
                         {3, "set IBeam"},   {4, "set PointingHand"},    {5, "set Crosshair"},
                         {6, "set ResizeNorthEastSouthWest"},            {7, "set ResizeNorthWestSouthEast"},
                         {8, "set Arrow"},   {10, "set Image"},          {11, "set Arrow"},
                         {12, "set Arrow"},  {20, "set Arrow"},          {-2, "set Arrow"}};
  for (const TCase& C : Cases) {
    Windows.CursorLog.clear();
    EXPECT_TRUE(Ctl(F)->SetCursor(C.Id));
    EXPECT_EQ(Windows.CursorLog, (std::vector<std::string>{"show", C.Shown})) << C.Id;
    EXPECT_EQ(F->Cursor, C.Id);
  }
  TRef<TListener> L = MakeRef<TListener>(F);
  Windows.CursorLog.clear();
  F->SetCursor(-1);
  EXPECT_EQ(Windows.CursorLog, std::vector<std::string>{"hide"});
  EXPECT_TRUE(Windows.CursorHidden);
  EXPECT_EQ(F->Cursor, -1);
  EXPECT_EQ(L->Ids, std::vector<int32_t>{FormNotifyEventId(fneCursorChanged)});
  CursorList->Clear();
}

TEST_F(FormsTest, TheOverlayKeepsItsPixelsRedFirstAndBorderIconsOnlyNotify) {
  TTestForm* F = MakeForm();
  auto* Bmp = New<TDirectBitmap>(2, 1, pfA8R8G8B8);
  Bmp->Pixels32[0][0] = {1, 2, 3, 255};  // B, G, R, A
  Bmp->Pixels32[0][1] = {10, 20, 30, 128};
  EXPECT_TRUE(F->Controller->SetOverlayImage(Bmp, 99));
  Free(Bmp);
  ASSERT_EQ(Ctl(F)->OverlayPixels.size(), 8u);
  EXPECT_EQ(Ctl(F)->OverlayPixels[0], 3);
  EXPECT_EQ(Ctl(F)->OverlayPixels[1], 2);
  EXPECT_EQ(Ctl(F)->OverlayPixels[2], 1);
  EXPECT_EQ(Ctl(F)->OverlayPixels[3], 255);
  EXPECT_EQ(Ctl(F)->OverlayPixels[4], 30);
  EXPECT_EQ(Win(F).AlphaValue(), 0.62);
  EXPECT_FALSE(Win(F).IsOpaque());
  // Maximise without minimise keeps the window out of full-screen tiling.
  TRef<TListener> L = MakeRef<TListener>(F);
  TKxBorderIcons Icons;
  Icons.Include(biSystemMenu).Include(biMaximize);
  EXPECT_FALSE(Ctl(F)->SetBorderIcons(Icons));
  EXPECT_EQ(Win(F).CollectionBehavior(), 768u);
  EXPECT_EQ(L->Ids, std::vector<int32_t>{FormNotifyEventId(fneBorderIconsChanged)});
}

TEST_F(FormsTest, ActivatingAnOwnerBringsItsModalChildForwardAndStillSendsTheMove) {
  TTestForm* Owner = MakeForm("owner");
  TTestForm* Child = MakeForm("child");
  Child->Show();
  Owner->Controller->ModalChild = Child->Controller;  // as the child's modal run sets it
  TRef<TListener> L = MakeRef<TListener>(Owner);
  Owner->Show();
  EXPECT_TRUE(Win(Child).IsKeyWindow());
  EXPECT_TRUE(Child->Active);
  EXPECT_FALSE(Owner->Active);
  ASSERT_EQ(L->Lines.size(), 1u);
  EXPECT_EQ(L->Lines[0], "mMove 1 (0,0) 0");
  Owner->Controller->ModalChild = nullptr;
}

TEST_F(FormsTest, AnUnexpectedCloseActionIsReportedAndNothingElse) {
  TTestForm* F = MakeForm("f", TKxCloseAction(7));
  F->Show();
  ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  F->Close();
  EXPECT_EQ(Expect.Count(), 1);
  EXPECT_NE(Out.Text().find("Assertion:  at CocoaForms line:669"), std::string::npos) << Out.Text();
  EXPECT_TRUE(F->Visible);
  App->ProcessMessages();
  EXPECT_TRUE(Freed.empty());
}

TEST_F(FormsTest, AFreeingFormHidesAtOnceAndIsFreedOnceByThePostedEvent) {
  TTestForm* F = MakeForm("f", caFree);
  F->Show();
  F->Close();
  EXPECT_FALSE(F->Visible);
  EXPECT_FALSE(Win(F).IsVisible());
  EXPECT_TRUE(Freed.empty());
  F->Close();  // before the dispatch: the form is gone for every purpose
  EXPECT_EQ(F->Queries, 1);
  Forget(F);
  App->ProcessMessages();
  EXPECT_EQ(Freed, std::vector<std::string>{"f"});
  App->ProcessMessages();
  EXPECT_EQ(Freed.size(), 1u);
}

TEST_F(FormsTest, AFormFreedWhileItsFreeIsQueuedIsNotFreedAgain) {
  TTestForm* F = MakeForm("f", caFree);
  TTestForm* Other = MakeForm("other");  // keeps the deferred-free subscription alive
  F->Show();
  F->Close();
  Free(F);
  Forget(F);
  EXPECT_EQ(Freed, std::vector<std::string>{"f"});
  App->ProcessMessages();
  EXPECT_EQ(Freed, std::vector<std::string>{"f"});
  EXPECT_EQ(GetFirstForm(), Other);
}

TEST_F(FormsTest, TheQuitWalkFreesEveryFormOnceEvenWhenAskedTwice) {
  TTestForm* A = MakeForm("a", caFree);
  TTestForm* B = MakeForm("b", caFree);
  A->Show();
  B->Show();
  TCocoaAppDelegate Delegate;
  EXPECT_EQ(Delegate.ShouldTerminate(), platform::TerminateCancel);
  EXPECT_EQ(Delegate.ShouldTerminate(), platform::TerminateCancel);
  Forget(A);
  Forget(B);
  App->ProcessMessages();
  App->ProcessMessages();
  EXPECT_EQ(Freed, (std::vector<std::string>{"b", "a"}));  // the last opened first
  EXPECT_EQ(GetFormCount(), 0);
}

// A quit request that comes before any window is open (a SIGTERM read by the
// start-up pump) is kept, not lost: the first pump after a window opens
// closes that window. Once acted on, the request is spent: a window opened
// later stays open.
TEST_F(FormsTest, AQuitRequestedBeforeAnyWindowClosesTheFirstWindowThatOpens) {
  EXPECT_EQ(Backend.RequestQuit(), platform::TerminateCancel);
  App->ProcessMessages();  // still nothing to close
  TTestForm* First = MakeForm("first", caHide);
  First->Show();
  for (int32_t I = 0; I < 3; ++I) App->ProcessMessages();
  EXPECT_EQ(First->Queries, 1) << "the kept request closes the window that opened";
  EXPECT_FALSE(First->Visible);
  TTestForm* Later = MakeForm("later", caHide);
  Later->Show();
  for (int32_t I = 0; I < 3; ++I) App->ProcessMessages();
  EXPECT_EQ(Later->Queries, 0) << "the request was spent on the first window";
  EXPECT_TRUE(Later->Visible);
  EXPECT_EQ(First->Queries, 1);
}

// Runs Proc from the platform queue: inside whichever modal loop pumps next.
struct TLater {
  std::function<void()> Proc;
  static void Run(void* Self) { static_cast<TLater*>(Self)->Proc(); }
};

TEST_F(FormsTest, AQuitInsideAThreeLevelModalChainClosesItInnermostFirst) {
  TTestForm* Outer = MakeForm("outer", caFree);
  TTestForm* Middle = MakeForm("middle", caFree);
  TTestForm* Inner = MakeForm("inner", caFree);
  Outer->Show();
  TCocoaAppDelegate Delegate;
  TLater ShowInner{[&] { Inner->ShowModal(Middle); }};
  TLater Quit{[&] { Delegate.ShouldTerminate(); }};
  Backend.PerformOnMain(&TLater::Run, &ShowInner);
  Backend.PerformOnMain(&TLater::Run, &Quit);
  Forget(Outer);
  Forget(Middle);
  Forget(Inner);
  std::vector<std::string> Closes;
  for (TTestForm* Form : {Outer, Middle, Inner}) Form->CloseLog = &Closes;
  Middle->ShowModal(Outer);  // returns once the quit closed the inner and then the middle form
  for (int32_t I = 0; I < 10 && GetFormCount() > 0; ++I) App->ProcessMessages();
  EXPECT_EQ(Freed, (std::vector<std::string>{"inner", "middle", "outer"}));
  // Each asked once: the middle form passes the quit on when it closes and
  // again when its modal run ends, and the second request finds the outer
  // form already waiting to be freed.
  EXPECT_EQ(Closes, (std::vector<std::string>{"inner", "middle", "outer"}));
  EXPECT_EQ(GetFormCount(), 0);
  EXPECT_EQ(Backend.Stalls, 0);
}

// A close request for a form with a modal form running over it (the window
// manager's close button, or the window destroyed) ends the modal run first,
// as the modal form's own close would, and then closes the owner: each is
// asked once, the modal form first, and both are freed.
TEST_F(FormsTest, ACloseRequestForAnOwnerEndsItsModalRunFirst) {
  TTestForm* Owner = MakeForm("owner", caFree);
  TTestForm* Child = MakeForm("child", caFree);
  Owner->Show();
  std::vector<std::string> Closes;
  Owner->CloseLog = &Closes;
  Child->CloseLog = &Closes;
  TLater CloseOwner{[&] { Ctl(Owner)->HandleViewClose(); }};
  Backend.PerformOnMain(&TLater::Run, &CloseOwner);
  Forget(Owner);
  Forget(Child);
  Child->ShowModal(Owner);  // returns once the request has closed the child
  EXPECT_EQ(Closes, std::vector<std::string>{"child"});
  // The owner's post box hands the close over through the postman's thread.
  const auto Until = std::chrono::steady_clock::now() + kxtest::WaitLimit;
  while (Freed.size() < 2 && std::chrono::steady_clock::now() < Until) {
    App->ProcessMessages();
    if (Freed.size() < 2) Backend.WaitForEvent(nullptr, 0, 100000);
  }
  EXPECT_EQ(Closes, (std::vector<std::string>{"child", "owner"}));
  EXPECT_EQ(Freed, (std::vector<std::string>{"child", "owner"}));
}

// A form freed while something still holds its controller (a handler on the
// stack, a nested loop) is out of the controller's reach: the window still
// tells the controller of focus and moves, and the controller passes them to
// no form (AddressSanitizer would see a freed one touched): nothing is made,
// printed or freed again, and the controller stays without a form.
TEST_F(FormsTest, AFreedFormIsOutOfItsHeldControllersReach) {
  TTestForm* F = MakeForm("f");
  F->Show();
  const TRef<TFormController> Held = TRef<TFormController>::Share(F->Controller);
  platform::Window& W = Win(F);
  Free(F);
  Forget(F);
  EXPECT_EQ(Held->Form, nullptr);
  EXPECT_EQ(Freed, std::vector<std::string>{"f"});
  ASSERT_NE(W.Delegate(), nullptr);  // the notices still reach the controller
  const int32_t Live = LiveInstanceCount();
  kxtest::StdOutCapture Out;
  W.Delegate()->WindowDidResignKey();
  W.Delegate()->WindowDidBecomeKey();
  W.Delegate()->WindowDidMove();
  W.Delegate()->WindowDidResize();
  EXPECT_EQ(Out.Lines(), std::vector<std::string>{});
  EXPECT_EQ(Held->Form, nullptr);
  EXPECT_EQ(Freed, std::vector<std::string>{"f"});
  EXPECT_EQ(LiveInstanceCount(), Live);
}

// ---- input ----

// The form's window at frame (100, 200, 300, 400) points: its content is
// (100, 200, 300, 372), whose top edge is y = 572.
class InputTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    F = MakeForm("f");
    Win(F).SetFrame(CGRectMake(100, 200, 300, 400), true);
    L = MakeRef<TListener>(F);
  }
  void TearDown() override {
    L = TRef<TListener>();
    FormsTest::TearDown();
  }
  // Where the pointer is, in points, over client pixel (C, R) at the window's
  // scale: the bottom edge of the pixel, as the platform reports it.
  static void PointOfPixel(double Scale, int32_t C, int32_t R, double& X, double& Y) {
    X = 100 + C / Scale;
    Y = 572 - (R + 1) / Scale;
  }
  Event Wheel(double DY, double DX = 0, uint64_t Flags = 0, bool Precise = false, uint32_t Phase = 0) {
    platform::InputFields Fields;
    Fields.DeltaY = DY;
    Fields.DeltaX = DX;
    Fields.HasPreciseScrollingDeltas = Precise;
    Fields.MomentumPhase = Phase;
    return Input(F, EventType::ScrollWheel, Flags, 0, 110, 500, Fields);
  }
  // A key event; Plain is what the key types with no modifier in the layout
  // (empty: the event says nothing, and the key goes by its place).
  Event Key(EventType Type, uint16_t Code, uint64_t Flags, std::u16string Chars, std::u16string Plain = u"") {
    platform::InputFields Fields;
    Fields.KeyCode = Code;
    Fields.Characters = std::move(Chars);
    Fields.CharactersIgnoringModifiers = std::move(Plain);
    return Input(F, Type, Flags, 0, 110, 500, Fields);
  }

  TTestForm* F = nullptr;
  TRef<TListener> L;
};

TEST_F(InputTest, ASuperClickIsARightClickFromPressToRelease) {
  double X, Y;
  PointOfPixel(2, 10, 20, X, Y);
  Send(Input(F, EventType::LeftMouseDown, Control, 1, X, Y, Click()));
  Send(Input(F, EventType::LeftMouseDragged, Control, 1, X, Y));
  Send(Input(F, EventType::LeftMouseUp, Control, 0, X, Y, Click()));
  Send(Input(F, EventType::LeftMouseDown, 0, 1, X, Y, Click()));
  Send(Input(F, EventType::LeftMouseUp, 0, 0, X, Y, Click()));
  // ssRight 32, ssLeft 16, ssCmd 1.
  EXPECT_EQ(L->Lines, (std::vector<std::string>{"mDown 4 (10,20) 32", "mMove 4 (10,20) 32", "mUp 4 (10,20) 0",
                                                 "mDown 1 (10,20) 16", "mUp 1 (10,20) 0"}));
  EXPECT_FALSE(Ctl(F)->RightClickByControl);
  EXPECT_FALSE(F->HasCapture());
  // Super held over a move is the Control key, not a click.
  L->Lines.clear();
  Send(Input(F, EventType::MouseMoved, Control, 0, X, Y));
  EXPECT_EQ(L->Lines, std::vector<std::string>{"mMove 0 (10,20) 1"});
}

TEST_F(InputTest, LeavingTheViewOnlyResetsTheCursor) {
  F->SetCursor(3);
  Windows.CursorLog.clear();
  L->Ids.clear();
  Send(Input(F, EventType::MouseExited, 0, 0, 50, 50));
  EXPECT_EQ(Windows.CursorLog, (std::vector<std::string>{"show", "set Arrow"}));
  EXPECT_EQ(L->Ids, std::vector<int32_t>{FormNotifyEventId(fneCursorChanged)});
  EXPECT_TRUE(L->Lines.empty());
}

TEST_F(InputTest, ClientPixelsArriveAsThemselvesAtScalesOneAndTwo) {
  // The top edge of the content itself is row -1; one point lower is row trunc(scale) - 1.
  Send(Input(F, EventType::MouseMoved, 0, 0, 100, 572));
  Send(Input(F, EventType::MouseMoved, 0, 0, 100, 571));
  EXPECT_EQ(L->Lines, (std::vector<std::string>{"mMove 0 (0,-1) 0", "mMove 0 (0,1) 0"}));
  for (const double Scale : {1.0, 2.0}) {
    Windows.BackingScale = Scale;
    TTestForm* G = MakeForm();
    Win(G).SetFrame(CGRectMake(100, 200, 300, 400), true);
    TRef<TListener> GL = MakeRef<TListener>(G);
    const TPoint Pixels[] = {{0, 0}, {10, 20}, {299, 371}, {1, 1}};
    for (const TPoint P : Pixels) {
      double X, Y;
      PointOfPixel(Scale, P.X, P.Y, X, Y);
      GL->Lines.clear();
      Send(Input(G, EventType::MouseMoved, 0, 0, X, Y));
      std::ostringstream Expected;
      Expected << "mMove 0 (" << P.X << ',' << P.Y << ") 0";
      EXPECT_EQ(GL->Lines, std::vector<std::string>{Expected.str()}) << "scale " << Scale;
    }
  }
}

TEST_F(InputTest, WheelEventsScrollAtLeastOneStepAndCarryTheirFractions) {
  struct TCase {
    const char* Name;
    std::vector<Event> Events;
    std::vector<std::pair<int32_t, int32_t>> Steps;  // vertical, horizontal per event
  };
  const std::vector<TCase> Cases = {
      {"1.0 each", {Wheel(1), Wheel(1), Wheel(1), Wheel(1), Wheel(1)}, {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}},
      {"8.0", {Wheel(8)}, {{2, 0}}},
      {"down", {Wheel(-1), Wheel(-6)}, {{-1, 0}, {-1, 0}}},
      {"shift", {Wheel(1, 0, Shift), Wheel(0, 8, Shift)}, {{0, 1}, {2, 0}}},
      {"tiny", {Wheel(0.0005)}, {}},
  };
  for (const TCase& C : Cases) {
    Ctl(F)->WheelAccumX = Ctl(F)->WheelAccumY = 0;
    L->Wheels.clear();
    for (const Event& E : C.Events) Send(E);
    ASSERT_EQ(L->Wheels.size(), C.Steps.size()) << C.Name;
    for (size_t I = 0; I < C.Steps.size(); ++I) {
      EXPECT_EQ(L->Wheels[I].VerticalSteps, C.Steps[I].first) << C.Name << " " << I;
      EXPECT_EQ(L->Wheels[I].HorizontalSteps, C.Steps[I].second) << C.Name << " " << I;
      EXPECT_FALSE(L->Wheels[I].Precise);
      EXPECT_EQ(L->Wheels[I].Owner, nullptr);
    }
  }
  // The fourth 1.0 took its step from the accumulator, which started again.
  Ctl(F)->WheelAccumY = 0;
  for (int32_t I = 0; I < 4; ++I) Send(Wheel(1));
  EXPECT_EQ(Ctl(F)->WheelAccumY, 0.0f);
  Send(Wheel(1));
  EXPECT_EQ(Ctl(F)->WheelAccumY, 0.25f);
}

TEST_F(InputTest, ATrackpadGestureKeepsItsOwnerUntilTheMomentumEnds) {
  TRef<TListener> Catcher = MakeRef<TListener>(F);
  std::vector<const TObject*> OwnerOnArrival;
  Catcher->Action = [&](int32_t Code, TObject* Data) {
    if (Code != FormEventWheel) return;
    TWheelParams& P = static_cast<TMouseWheelData*>(Data)->Params;
    OwnerOnArrival.push_back(P.Owner);
    P.Capture(Catcher.Get());
  };
  // A gesture, its inertia (phase bit 4), its end, and a new gesture.
  Send(Wheel(0.5, 0, 0, true));
  Send(Wheel(0.5, 0, 0, true, 4));
  Send(Wheel(0.5, 0, 0, true, 4));
  Send(Wheel(0.5, 0, 0, true, 0));  // the inertia ended: released after this event
  Send(Wheel(0.5, 0, 0, true));
  EXPECT_EQ(OwnerOnArrival, (std::vector<const TObject*>{nullptr, Catcher.Get(), Catcher.Get(), Catcher.Get(),
                                                         nullptr}));
  ASSERT_EQ(Catcher->Wheels.size(), 5u);
  for (const TWheelParams& P : Catcher->Wheels) {
    EXPECT_TRUE(P.Precise);
    EXPECT_EQ(P.Delta.Y, 0.5f);
    EXPECT_EQ(P.VerticalSteps, 1);
  }
  EXPECT_EQ(Ctl(F)->Wheel.Owner, Catcher.Get());  // the new gesture was captured again
  // A mouse wheel's events start without an owner each.
  Send(Wheel(1));
  EXPECT_EQ(OwnerOnArrival.back(), nullptr);
}

TEST_F(InputTest, KeysBecomeKeyDownAndCharacterPresses) {
  struct TCase {
    const char* Name;
    uint16_t Code;
    uint64_t Flags;
    std::u16string Chars;
    std::vector<std::string> Expected;  // action, key, shift bits
  };
  const TCase Cases[] = {
      {"a", 0, 0, u"a", {"kDown 65 0", "kPress 97 0"}},
      {"A", 0, Shift, u"A", {"kDown 65 2", "kPress 65 2"}},
      {"back space", 51, 0, u"\b", {"kDown 8 0"}},
      {"tab", 48, 0, u"\t", {"kDown 9 0", "kPress 9 0"}},
      {"ctrl+a", 0, Command, u"a", {"kDown 65 8"}},
      {"super+a", 0, Control, u"a", {"kDown 65 1", "kPress 97 1"}},
      {"dead key", 39, 0, u"", {"kDown 222 0"}},
      {"outside the BMP", 0, 0, u"\U0001F600", {"kDown 65 0", "kPress 55357 0", "kPress 56832 0"}},
      {"F1", 122, platform::ModifierFunction, u"", {"kDown 112 0"}},
  };
  for (const TCase& C : Cases) {
    L->Lines.clear();
    Send(Key(EventType::KeyDown, C.Code, C.Flags, C.Chars));
    EXPECT_EQ(L->Lines, C.Expected) << C.Name;
  }
  L->Lines.clear();
  Send(Key(EventType::KeyUp, 0, 0, u"a"));
  EXPECT_EQ(L->Lines, std::vector<std::string>{"kUp 65 0"});
  // A consumed key-down gives no press.
  L->Action = [](int32_t Code, TObject* Data) {
    if (Code == FormEventKey) static_cast<TKeybordData*>(Data)->Key = 0;
  };
  L->Lines.clear();
  Send(Key(EventType::KeyDown, 0, 0, u"a"));
  EXPECT_EQ(L->Lines, std::vector<std::string>{"kDown 65 0"});
}

TEST_F(InputTest, CtrlQClosesAndCtrlSuperFTogglesFullScreenWithoutReachingTheForm) {
  F->Show();
  L->Lines.clear();  // the activation's synthetic move
  Send(Key(EventType::KeyDown, 12, Command, u"q"));
  EXPECT_EQ(F->Queries, 1);
  EXPECT_FALSE(F->Visible);
  Send(Key(EventType::KeyDown, 3, Command | Control, u"f"));
  EXPECT_TRUE(F->IsFullScreen());
  Send(Key(EventType::KeyDown, 3, Command | Control, u"f"));
  EXPECT_FALSE(F->IsFullScreen());
  EXPECT_TRUE(L->Lines.empty());
  // Q with Shift too is an ordinary key.
  Send(Key(EventType::KeyDown, 12, Command | Shift, u"Q"));
  EXPECT_EQ(F->Queries, 1);
  EXPECT_EQ(L->Lines, std::vector<std::string>{"kDown 81 10"});
}

// Letter keys are the letters the layout gives them, not their places: on an
// AZERTY layout the key in Q's place is A (Ctrl+A reaches the form, an edit
// selects all) and the key in A's place is Q (Ctrl+Q closes); a Russian key
// is its first Latin group's letter; a letter's place holding punctuation is
// that punctuation's key. Keys whose event names no plain character keep
// their places.
TEST_F(InputTest, LetterKeysFollowTheLayout) {
  F->Show();
  struct TCase {
    const char* Name;
    uint16_t Code;
    uint64_t Flags;
    std::u16string Chars, Plain;
    std::vector<std::string> Expected;
  };
  const TCase Cases[] = {
      {"fr ctrl+a", 12, Command, u"a", u"a", {"kDown 65 8"}},
      {"fr a", 12, 0, u"a", u"a", {"kDown 65 0", "kPress 97 0"}},
      {"fr ctrl+w", 6, Command, u"w", u"w", {"kDown 87 8"}},
      {"ru ctrl+c", 8, Command, u"\u0441", u"c", {"kDown 67 8"}},
      {"ru shift+c", 8, Shift, u"\u0421", u"c", {"kDown 67 2", "kPress 1057 2"}},
      {"fr comma in M's place", 46, Command, u",", u",", {"kDown 188 8"}},
      {"fr digit row", 18, Command, u"&", u"&", {"kDown 49 8"}},
      {"no plain character", 0, Command, u"a", u"", {"kDown 65 8"}},
  };
  for (const TCase& C : Cases) {
    L->Lines.clear();
    Send(Key(EventType::KeyDown, C.Code, C.Flags, C.Chars, C.Plain));
    EXPECT_EQ(L->Lines, C.Expected) << C.Name;
  }
  // The key up names the same key as its down.
  L->Lines.clear();
  Send(Key(EventType::KeyUp, 12, 0, u"a", u"a"));
  EXPECT_EQ(L->Lines, std::vector<std::string>{"kUp 65 0"});
  EXPECT_EQ(F->Queries, 0);
  EXPECT_TRUE(F->Visible);
  // The key labelled Q, in A's place, closes.
  Send(Key(EventType::KeyDown, 0, Command, u"q", u"q"));
  EXPECT_EQ(F->Queries, 1);
  EXPECT_FALSE(F->Visible);
}

// With a text-input client the keys go through the input view: a key the
// input method takes is not typed again, others take the normal road, and a
// click gives the keyboard back to the input view.
TEST_F(InputTest, AnAttachedInputClientSeesKeysThroughTheInputMethodFirst) {
  THookGuard<platform::NewInputContextProc> Contexts{platform::NewInputContextFunc,
                                                      platform::NewHeadlessInputContext};
  TRef<TTestTextClient> Client = MakeRef<TTestTextClient>(u"abc");
  Client->SetSelection({1, 2});
  TCocoaFormController* C = Ctl(F);
  C->SetInputClient(Client.Get());
  ASSERT_NE(C->InputView, nullptr);
  EXPECT_EQ(Win(F).FirstResponder(), &C->InputView->Native());
  // The form's focused control offers each key down to its client, as an edit does.
  L->Action = [&](int32_t Code, TObject* Data) {
    if (Code != FormEventKey) return;
    auto* K = static_cast<TKeybordData*>(Data);
    if (K->Action == kDown && Client->TranslateKeyboard(K->Key, K->Shift)) K->Key = 0;
  };
  auto& Ime = static_cast<platform::HeadlessInputContext&>(*C->InputView->inputContext());
  Ime.QueueKey({{platform::ImeCallKind::Insert, u"\u00E9", {platform::NotFound, 0}}});
  Send(Key(EventType::KeyDown, 14, 0, u"e"));  // taken by the input method
  Send(Key(EventType::KeyDown, 0, 0, u"a"));   // the method has nothing: typed
  EXPECT_EQ(L->Lines, (std::vector<std::string>{"kDown 69 0", "kDown 65 0", "kPress 97 0"}));
  EXPECT_EQ(Client->Text, u"a\u00E9c");
  EXPECT_EQ(C->CurrentKeyEvent, nullptr);
  // A click on the form gives the keyboard back to the input view.
  Win(F).MakeFirstResponder(&C->Wrapper->View->Native());
  Send(Input(F, EventType::LeftMouseDown, 0, 1, 110, 500, Click()));
  EXPECT_EQ(Win(F).FirstResponder(), &C->InputView->Native());
  C->SetInputClient(nullptr);
  EXPECT_EQ(Win(F).FirstResponder(), &C->Wrapper->View->Native());
  EXPECT_EQ(Client->GetHandler(), TTextInputClientEventHandler());
}

// The clicked items of a menu description, by index.
class TMenuClicks : public TEventHandler {
  KX_CLASS(TMenuClicks, TEventHandler)
 public:
  void HandleEvent(TObject* Sender, int32_t Code, TObject*) override {
    if (Code == 13) Clicked.push_back(static_cast<TMenuDesc*>(Sender)->ItemIndex);
  }
  std::vector<int32_t> Clicked;
};

// A form with a main menu: File with Open (Ctrl+O), Delete (Ctrl+D,
// disabled), Mark (Ctrl+A) and Reload (F5), through the form's menu
// services, under a launched application (so with its application menu).
class MainMenuTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    platform::ResetHeadlessMenus();
    F->Show();
    L->Lines.clear();
    Services = AllocMenuServicesFunc(F->Controller->GetHandle(), nullptr);
    ASSERT_NE(Services, nullptr);
    auto* File = New<TMenuDesc>(u"file");
    File->AddCommand(u"&Open", 1, true)->AddCommand(u"Delete", 2, false)->AddCommand(u"Mark", 3, true);
    File->AddCommand(u"Reload", 4, true);
    File->SetShortCut('O', TShiftState{ssCtrl}, 0);
    File->SetShortCut('D', TShiftState{ssCtrl}, 1);
    File->SetShortCut('A', TShiftState{ssCtrl}, 2);
    File->SetShortCut(116, TShiftState{}, 3);  // F5
    Clicks = New<TMenuClicks>();
    File->SubscribeClick(Clicks, true, 13);
    ASSERT_NE(Services->AddMainMenuItem(u"&File", File, true), nullptr);
  }
  void TearDown() override {
    if (Services) Release(Services);
    if (Clicks) Release(Clicks);
    platform::ResetHeadlessMenus();
    InputTest::TearDown();
  }
  // A key down as the keyboard layout gives it: the Mac key code of its
  // position, the characters ignoring modifiers and the characters typed.
  Event LayoutKey(uint16_t Code, uint64_t Flags, std::u16string Ignoring, std::u16string Chars) {
    platform::InputFields Fields;
    Fields.KeyCode = Code;
    Fields.CharactersIgnoringModifiers = std::move(Ignoring);
    Fields.Characters = std::move(Chars);
    return Input(F, EventType::KeyDown, Flags, 0, 110, 500, Fields);
  }
  Event Flags(uint16_t Code, uint64_t After) { return Key(EventType::FlagsChanged, Code, After, u""); }

  TMenuServices* Services = nullptr;
  TMenuClicks* Clicks = nullptr;
};

// Key equivalents match by the characters the layout gives (ignoring
// modifiers first), with exactly the item's modifiers, only for enabled
// items, and only for keys the form left alone.
TEST_F(MainMenuTest, AKeyTheFormLeavesRunsTheMatchingEnabledItemOnce) {
  const struct {
    const char* Name;
    Event E;
    std::vector<int32_t> Clicked;
  } Cases[] = {
      {"Ctrl+O at the O key", LayoutKey(31, Command, u"o", u"o"), {0}},
      {"Ctrl+O where another layout has O", LayoutKey(2, Command, u"o", u"o"), {0}},
      {"the layout's characters win over those typed", LayoutKey(2, Command, u"o", u"x"), {0}},
      {"typed characters when nothing else is known", LayoutKey(40, Command, u"", u"O"), {0}},
      {"Ctrl+Shift+O is another key", LayoutKey(31, Command | Shift, u"O", u"O"), {}},
      {"plain O is typing", LayoutKey(31, 0, u"o", u"o"), {}},
      {"a disabled item does not run", LayoutKey(2, Command, u"d", u"d"), {}},
      {"F5 by its key code", LayoutKey(96, Function, u"", u""), {3}},
  };
  for (const auto& C : Cases) {
    Clicks->Clicked.clear();
    L->Lines.clear();
    Send(C.E);
    EXPECT_EQ(Clicks->Clicked, C.Clicked) << C.Name;
    // The form saw the key down first either way.
    ASSERT_FALSE(L->Lines.empty()) << C.Name;
    EXPECT_EQ(L->Lines[0].rfind("kDown ", 0), 0u) << C.Name;
  }
  // A key the focused control uses stays with it.
  L->Action = [](int32_t Code, TObject* Data) {
    auto* K = static_cast<TKeybordData*>(Data);
    if (Code == FormEventKey && K->Action == kDown && K->Key == 65) K->Key = 0;
  };
  Clicks->Clicked.clear();
  Send(LayoutKey(0, Command, u"a", u"a"));
  EXPECT_TRUE(Clicks->Clicked.empty());
  L->Action = nullptr;
  Send(LayoutKey(0, Command, u"a", u"a"));
  EXPECT_EQ(Clicks->Clicked, std::vector<int32_t>{2});
}

// The application menu's Quit takes Ctrl+Q by the character the layout
// gives: on a French keyboard the Q is where a US keyboard has A, and the key
// in the Q position types A.
TEST_F(MainMenuTest, QuitFollowsTheLayoutAndNeverReachesTheForm) {
  ASSERT_NE(platform::ApplicationMenu(), nullptr);
  Send(LayoutKey(12, Command, u"a", u"a"));  // French: A in the Q position
  EXPECT_EQ(F->Queries, 0);
  EXPECT_EQ(L->Lines[0], "kDown 65 8");  // Ctrl+A, as the layout labels it
  L->Lines.clear();
  Send(LayoutKey(0, Command, u"q", u"q"));  // French: Q in the A position
  EXPECT_EQ(F->Queries, 1);
  EXPECT_FALSE(F->Visible);
  EXPECT_TRUE(L->Lines.empty());
}

// An item's state is brought up to date before its key is matched: an action
// enabled after the menu was built runs, one disabled since does not.
TEST_F(MainMenuTest, TheMenuUpdatesBeforeItsKeysAreMatched) {
  auto* Set = New<TActionsSet>(nullptr, u"test");
  bool Enabled = false;
  int32_t Runs = 0;
  struct THandlers {
    bool* Enabled;
    int32_t* Runs;
    void Execute(TObject*, TAction*) { ++*Runs; }
    void Update(TObject*, TAction* A) { A->Disabled = !*Enabled; }
  } H{&Enabled, &Runs};
  Set->SetHandlers(TActionsCallback::Bind<&THandlers::Execute>(&H), TActionsCallback::Bind<&THandlers::Update>(&H));
  TAction* Edit = Set->AddAction(1, u"edit", u"=Edit");
  TAction* Go = Set->AddAction(2, u"go", u"=Go");
  Go->SetShortcutsText(u"Ctrl+G", u',');
  TActionsList* Sub = Set->MakeListByIndexes({2});
  auto* Helper = New<TMainMenuActionsHelper>(nullptr, Services);
  Helper->AddAction(Edit, Sub);
  Release(Sub);
  ASSERT_EQ(Runs, 0);
  Enabled = true;  // the menu was built with Go disabled
  Send(LayoutKey(5, Command, u"g", u"g"));
  EXPECT_EQ(Runs, 1);
  Enabled = false;
  Send(LayoutKey(5, Command, u"g", u"g"));
  EXPECT_EQ(Runs, 1);
  Release(Helper);
  Release(Set);
}

// While a modal form runs neither F10 nor Alt alone shows the main menu,
// from the modal form or from the window under it; once it has ended they
// do again.
TEST_F(MainMenuTest, NoMainMenuWhileAModalFormRuns) {
  TTestForm* Box = MakeForm("box");
  const auto To = [&](TKxForm* Form, const Event& E) {
    return Event::Input(E.Type(), Win(Form).WindowNumber(), E.Input());
  };
  std::vector<size_t> Shown;
  TLater Keys{[&] {
    for (TKxForm* Form : {static_cast<TKxForm*>(Box), static_cast<TKxForm*>(F)}) {
      platform::ResetHeadlessMenus();
      Send(To(Form, LayoutKey(109, Function, u"", u"")));
      Send(To(Form, Flags(58, Option)));
      Send(To(Form, Flags(58, 0)));
      Shown.push_back(platform::HeadlessPopUps().size());
    }
    Box->Close();
  }};
  Backend.PerformOnMain(&TLater::Run, &Keys);
  Box->ShowModal(F);
  EXPECT_EQ(Shown, (std::vector<size_t>{0, 0}));
  platform::ResetHeadlessMenus();
  Send(LayoutKey(109, Function, u"", u""));
  EXPECT_EQ(platform::HeadlessPopUps().size(), 1u);
}

// F10, and Alt pressed and released with nothing between, show the main
// menu (the application menu, then File) at the window's top-left corner;
// choosing from it runs the item.
TEST_F(MainMenuTest, F10AndAltAloneShowTheMainMenuAtTheTopLeft) {
  const struct {
    const char* Name;
    std::vector<Event> Keys;
    bool Shown;
  } Cases[] = {
      {"F10", {LayoutKey(109, Function, u"", u"")}, true},
      {"Ctrl+F10", {LayoutKey(109, Function | Command, u"", u"")}, false},
      {"Alt alone", {Flags(58, Option), Flags(58, 0)}, true},
      {"right Alt alone", {Flags(61, Option), Flags(61, 0)}, true},
      {"Alt with a key between", {Flags(58, Option), LayoutKey(0, Option, u"a", u"a"), Flags(58, 0)}, false},
      {"Alt with Shift", {Flags(58, Option), Flags(56, Option | Shift), Flags(56, Option), Flags(58, 0)}, false},
  };
  for (const auto& C : Cases) {
    platform::ResetHeadlessMenus();
    for (const Event& E : C.Keys) Send(E);
    ASSERT_EQ(platform::HeadlessPopUps().size(), C.Shown ? 1u : 0u) << C.Name;
  }
  // Alt then a click is no menu key either.
  platform::ResetHeadlessMenus();
  Send(Flags(58, Option));
  Send(Input(F, EventType::LeftMouseDown, Option, 1, 110, 500, Click()));
  Send(Input(F, EventType::LeftMouseUp, Option, 0, 110, 500, Click()));
  Send(Flags(58, 0));
  EXPECT_TRUE(platform::HeadlessPopUps().empty());
  // Nor is Alt held through another client's grab: a window manager's
  // Alt+drag, of which the window hears only that its input was taken.
  platform::ResetHeadlessMenus();
  Send(Flags(58, Option));
  Win(F).Delegate()->WindowInputGrabbed();
  Send(Flags(58, 0));
  EXPECT_TRUE(platform::HeadlessPopUps().empty());

  platform::ResetHeadlessMenus();
  platform::ScriptMenuChoice({1, 0});  // File, Open
  Send(LayoutKey(109, Function, u"", u""));
  ASSERT_EQ(platform::HeadlessPopUps().size(), 1u);
  const platform::HeadlessPopUp& P = platform::HeadlessPopUps()[0];
  EXPECT_EQ(P.Titles, (std::vector<std::u16string>{platform::App::Shared().ProcessName(), u"File"}));
  EXPECT_EQ(P.InView, &Ctl(F)->Wrapper->View->Native());
  EXPECT_EQ(P.Location.x, 0);
  EXPECT_EQ(P.Location.y, Ctl(F)->Wrapper->View->Native().Bounds().size.height);
  EXPECT_EQ(Clicks->Clicked, std::vector<int32_t>{0});
  // With a text-input client attached the keys go to the input view; Alt
  // alone still reaches the form and opens the menu.
  THookGuard<platform::NewInputContextProc> Contexts{platform::NewInputContextFunc,
                                                      platform::NewHeadlessInputContext};
  TRef<TTestTextClient> Client = MakeRef<TTestTextClient>(u"abc");
  Ctl(F)->SetInputClient(Client.Get());
  platform::ResetHeadlessMenus();
  Send(Flags(58, Option));
  Send(Flags(58, 0));
  EXPECT_EQ(platform::HeadlessPopUps().size(), 1u);
  Ctl(F)->SetInputClient(nullptr);
  // Its Quit quits.
  platform::ScriptMenuChoice({0, 0});
  Send(LayoutKey(109, Function, u"", u""));
  EXPECT_EQ(F->Queries, 1);
}

// The overlay is a child view over the content showing the image's pixels
// (blue first, as views keep them) at one pixel per backing pixel; a second
// image replaces it in the same view, nil takes it away, and clicks over it
// still reach the form.
TEST_F(InputTest, TheOverlayIsAChildViewThatIsReplacedAndTakenAway) {
  auto Image = [](int32_t W, uint8_t Red) {
    auto* Bmp = New<TDirectBitmap>(W, 2, pfA8R8G8B8);
    for (int32_t Y = 0; Y < 2; ++Y)
      for (int32_t X = 0; X < W; ++X) Bmp->Pixels32[Y][X] = {uint8_t(X), 7, Red, 255};  // B, G, R, A
    return Bmp;
  };
  TCocoaFormController* C = Ctl(F);
  platform::View& Content = C->Wrapper->View->Native();
  auto* First = Image(4, 200);
  EXPECT_TRUE(C->SetOverlayImage(First, 0));
  Free(First);
  ASSERT_NE(C->OverlayView, nullptr);
  const std::shared_ptr<platform::View> View = C->OverlayView;
  EXPECT_EQ(View->Superview(), &Content);
  EXPECT_EQ(View->GetWindow(), &Win(F));
  EXPECT_EQ(View->Frame().size.width, 2);  // 4 pixels at scale 2
  EXPECT_EQ(View->Frame().size.height, 1);
  ASSERT_EQ(View->ImageWidth(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(View->Image().begin() + 12, View->Image().begin() + 16),
            (std::vector<uint8_t>{3, 7, 200, 255}));
  EXPECT_EQ(Win(F).AlphaValue(), 0.62);

  auto* Second = Image(6, 9);
  EXPECT_TRUE(C->SetOverlayImage(Second, 0));
  Free(Second);
  EXPECT_EQ(C->OverlayView, View);
  EXPECT_EQ(Content.Subviews().size(), 1u);
  EXPECT_EQ(View->Frame().size.width, 3);
  EXPECT_EQ(View->Image()[2], 9);

  Send(Input(F, EventType::LeftMouseDown, 0, 1, 110, 500, Click()));
  EXPECT_EQ(L->Lines.size(), 1u);

  EXPECT_TRUE(C->SetOverlayImage(nullptr, 0));
  EXPECT_EQ(C->OverlayView, nullptr);
  EXPECT_TRUE(Content.Subviews().empty());
  EXPECT_EQ(View->Superview(), nullptr);
  EXPECT_EQ(Win(F).AlphaValue(), 1.0);
  EXPECT_TRUE(Win(F).IsOpaque());
  EXPECT_FALSE(Win(F).WantsTranslucency());
}

// What the form's view shows is its frame with the overlay blended over it
// with the overlay's own alpha (a clear overlay pixel shows the form, not
// black), the overlay's bottom-left corner on the content's at the asked
// size, grown and shrunk; the frame the renderer keeps drawing into is left
// as it drew it. The window asks for translucency meanwhile.
TEST_F(InputTest, TheOverlayIsBlendedAtTheContentsBottomLeftThroughResizes) {
  TCocoaFormController* C = Ctl(F);
  platform::View& Content = C->Wrapper->View->Native();
  std::vector<uint8_t> Frame;
  uint32_t W = 0, H = 0;
  auto Present = [&] {
    const platform::CGRect B = Content.ConvertRectToBacking(Content.Bounds());
    W = uint32_t(B.size.width), H = uint32_t(B.size.height);
    Frame = overlaytest::FormFrame(W, H);
    Content.SetImage(Frame.data(), W, H, size_t(W) * 4);
  };
  Present();
  TDirectBitmap* Bmp = overlaytest::NewOverlayBitmap();
  EXPECT_TRUE(C->SetOverlayImage(Bmp, 0));
  Free(Bmp);
  EXPECT_TRUE(Win(F).WantsTranslucency());
  for (const platform::CGSize Size : {platform::CGSize{300, 400}, {420, 520}, {150, 100}}) {
    Win(F).SetFrame(CGRectMake(100, 200, Size.width, Size.height), true);
    Present();  // the form draws itself at its new size
    ASSERT_EQ(W, uint32_t(Size.width * 2));
    const platform::PixelBlock& Shown = Content.ShownImage();
    ASSERT_EQ(Shown.size(), Frame.size());
    for (const overlaytest::Case& K : overlaytest::Cases) {
      const uint8_t* P = &Shown[(size_t(H - 1 - uint32_t(K.Up)) * W + uint32_t(K.X)) * 4];
      EXPECT_EQ(overlaytest::Difference({P[0], P[1], P[2], P[3]}, overlaytest::Expected(K), true), "")
          << K.What << " at " << Size.width << " x " << Size.height;
    }
    EXPECT_TRUE(std::equal(Frame.begin(), Frame.end(), Content.Image().begin())) << "the retained frame changed";
  }
  EXPECT_TRUE(C->SetOverlayImage(nullptr, 0));
  EXPECT_EQ(&Content.ShownImage(), &Content.Image());
}

}  // namespace
