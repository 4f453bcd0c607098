// Self-drawn form services on the headless backend: window styles by form
// style, owned pop-ups (keys through the owner's hook, a click on the owner
// closing them, newest first), the minimum size, close queries and modes,
// and the styles shared per theme.
#include "app/kxDrawFormServices.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "app/jdScreen.h"
#include "drawing/Dev3DApp2.h"
#include "app/macos/CocoaForms.h"
#include "core/kxLists.h"
#include "platform/Displays.h"
#include "platform/headless/HeadlessDisplays.h"
#include "platform/headless/HeadlessWindows.h"
#include "tests/TestSupport.h"
#include "tests/app/CocoaTestSupport.h"

using platform::CGRectMake;

namespace {

std::string Text(const TRect& R) {
  std::ostringstream S;
  S << '(' << R.Left << ',' << R.Top << ',' << R.Right << ',' << R.Bottom << ')';
  return S.str();
}

// A component filling its root that logs the keys and mouse events it gets
// as "<name> key <key>" and "<name> <action> <button>".
class TLogComponent : public TFormComponent {
  KX_CLASS(TLogComponent, TFormComponent)
 public:
  void KeyEvent(TKeyboardData* Data) override {
    if (Log && Data->Action == kDown) Log->push_back(Name + " key " + std::to_string(Data->Key));
    Data->Handled = true;
  }
  void MouseEvent(TMouseData* Mouse) override {
    static const char* Names[] = {"mMove", "mDown", "mUp", "mDblClick", "mWheel"};
    if (Log && Mouse->Action != mMove) Log->push_back(Name + " " + Names[Mouse->Action] + " " + std::to_string(Mouse->Button));
    TFormComponent::MouseEvent(Mouse);
  }
  std::string Name;
  std::vector<std::string>* Log = nullptr;
};

std::vector<std::string>* QueryLog = nullptr;
bool QueryAnswer = true;
struct TQuery {
  std::string Name;
  bool Ask(TFormServices*) {
    if (QueryLog) QueryLog->push_back("query " + Name);
    return QueryAnswer;
  }
};

// One 1440 x 900 display, windows of scale 1, a fresh application.
class DrawServicesTest : public kxtest::CocoaAppTest {
 protected:
  // The style stores and the states they resolve are cached on first use and
  // kept to the modules' end: made before the tests count objects.
  static void SetUpTestSuite() {
    for (int32_t Theme = 0; Theme < 2; ++Theme) Free(New<TControlStyles>(GetStylesStore(Theme), nullptr));
  }
  void SetUp() override {
    kxtest::CocoaAppTest::SetUp();
    Displays.SetDisplays({platform::HeadlessDisplay{1, CGRectMake(0, 0, 1440, 900)}}, 1);
    FreeScreen();
    QueryLog = &Log;
    QueryAnswer = true;
  }
  void TearDown() override {
    for (TFormServices* S : Made) Close(S);
    Made.clear();
    Pump();
    // Made on first use and kept to the modules' end.
    FreeSharedRootStyles();
    FreeEngine();
    DarkTheme = 0;
    if (ViewWrapperList) ViewWrapperList->Clear();
    FreeScreen();
    QueryLog = nullptr;
    kxtest::CocoaAppTest::TearDown();
  }
  // Services the fixture frees (through their form) at the end.
  TDrawFormServices* Make(TFrameFormStyle Style, const std::string& Name = "") {
    TFormServices* S = AllocForm(Style, false);
    EXPECT_NE(S, nullptr);
    auto* D = static_cast<TDrawFormServices*>(S);
    D->SetBounds({100, 100, 500, 400});
    if (!Name.empty()) {
      auto* C = New<TLogComponent>(D->Root, true, false, true);
      C->Name = Name;
      C->Log = &Log;
    }
    Made.push_back(D);
    return D;
  }
  // Frees the services' form, which releases the form's reference; then the
  // fixture's own.
  void Close(TFormServices* S) {
    auto* D = static_cast<TDrawFormServices*>(S);
    const TRef<TDrawFormServices> Hold = TRef<TDrawFormServices>::Adopt(D);
    if (D->Form) Free(D->Form);
  }
  void Forget(TFormServices* S) {
    for (TFormServices*& M : Made)
      if (M == S) M = nullptr;
    std::erase(Made, nullptr);
  }
  void Pump() {
    if (Application) Application->ProcessMessages();
    FreePendingHandlers();
  }
  static platform::Window& Win(TDrawFormServices* S) {
    return static_cast<TCocoaFormController*>(S->Form->Controller)->Wrapper->Window->Native();
  }
  static TShiftState Left() { return TShiftState().Include(ssLeft); }

  platform::HeadlessWindowing Windows;
  THookGuard<platform::Windowing*> WindowsGuard{platform::WindowingHook, &Windows};
  platform::HeadlessDisplays Displays;
  THookGuard<platform::Displays*> DisplaysGuard{platform::DisplaysHook, &Displays};
  std::vector<TFormServices*> Made;
  std::vector<std::string> Log;
};

TEST_F(DrawServicesTest, FormStylesGiveTheirWindowsStyleIconsAndTaskbarEntry) {
  ASSERT_EQ(AllocFormFunc.Get() != nullptr, true);
  struct TCase {
    TFrameFormStyle Style;
    TKxFormStyle Want;
    uint8_t Icons;  // 0xFF: the form's default set
    bool Taskbar;
    uint32_t Mask;
    platform::WindowLevel Level;
  };
  const uint8_t Sys = TKxBorderIcons().Include(biSystemMenu).Bits();
  const uint8_t SysMax = TKxBorderIcons().Include(biSystemMenu).Include(biMaximize).Bits();
  const TCase Cases[] = {
      {ffs_Standard, fsNormal, 0xFF, true, 15, platform::WindowLevel::Normal},
      {ffs_Fixed, fsDialog, 0xFF, true, 3, platform::WindowLevel::Normal},
      {ffs_Dialog, fsDialog, Sys, false, 3, platform::WindowLevel::Normal},
      {ffs_SizeableDialog, fsNormal, SysMax, false, 15, platform::WindowLevel::Normal},
      {ffs_Popup, fsPopup, 0xFF, false, 0, platform::WindowLevel::PopUpMenu},
      {ffs_DragObject, fsPopup, 0xFF, false, 0, platform::WindowLevel::PopUpMenu},
  };
  for (const TCase& C : Cases) {
    TDrawFormServices* S = Make(C.Style);
    ASSERT_NE(S->Form, nullptr);
    EXPECT_EQ(S->Form->Style, C.Want) << int(C.Style);
    if (C.Icons != 0xFF) {
      EXPECT_EQ(S->Form->BorderIcons.Bits(), C.Icons) << int(C.Style);
    }
    EXPECT_EQ(S->Form->TaskbarVisible, C.Taskbar) << int(C.Style);
    EXPECT_EQ(Win(S).ShowsInTaskbar(), C.Taskbar) << int(C.Style);
    EXPECT_EQ(Win(S).StyleMask(), C.Mask) << int(C.Style);
    EXPECT_EQ(Win(S).Level(), C.Level) << int(C.Style);
    EXPECT_EQ(GetFormServices(S->Root), S);
    EXPECT_EQ(S->Root->GetBounds().Right, S->Form->GetClientSize().CX);
  }
  // A sizeable window has no minimize icon.
  TDrawFormServices* Sz = Make(ffs_Sizeable);
  EXPECT_FALSE(Sz->Form->BorderIcons.Contains(biMinimize));
}

TEST_F(DrawServicesTest, CloseModesFollowTheLiveCountAndAFreedWindowFreesItsServices) {
  TDrawFormServices* Main = Make(ffs_Standard, "main");
  TDrawFormServices* Other = Make(ffs_Standard, "other");
  EXPECT_EQ(Main->CloseMode, fcm_Free);
  EXPECT_EQ(Other->CloseMode, fcm_Hide);
  Other->Show();
  Other->Form->Close();
  EXPECT_FALSE(Other->IsVisible());
  EXPECT_NE(Other->Form, nullptr);  // hidden, not freed
  // The main window frees itself through the posted event; the services go
  // with it once the caller's reference is gone too.
  Main->Show();
  Forget(Main);
  const int32_t Live = GetLiveFormServicesCount();
  Main->Release();  // the form holds the services now
  EXPECT_EQ(GetLiveFormServicesCount(), Live);
  Main->Form->Close();
  Pump();
  EXPECT_EQ(GetLiveFormServicesCount(), Live - 1);
}

// The uninstaller's start: a quit requested while the application starts
// (a SIGTERM read by the start-up pump), before any window exists, then its
// one window made and shown. The kept request closes the window at the next
// pump, and with the last form freed the application ends.
TEST_F(DrawServicesTest, AQuitRequestedBeforeTheMainWindowExistsEndsTheApplication) {
  EXPECT_EQ(Backend.RequestQuit(), platform::TerminateCancel);
  Pump();
  TFormServices* Main = AllocForm(ffs_Fixed, true);
  ASSERT_NE(Main, nullptr);
  Main->Show();
  Main->Release();  // the window's form holds its own reference, as the uninstaller's
  for (int32_t I = 0; I < 5 && GetFormCount() > 0; ++I) Pump();
  EXPECT_EQ(GetFormCount(), 0) << "the main window outlived the request";
  EXPECT_TRUE(App->GetTerminated()) << "the last form gone ends the application";
  while (TKxForm* F = GetFirstForm()) Free(F);  // what a failure left
}

TEST_F(DrawServicesTest, ServicesFreedBeforeTheirFormCloseItsPopupsAndFreeTheFormOnce) {
  TDrawFormServices* S = Make(ffs_Standard, "owner");
  TDrawFormServices* P = Make(ffs_Popup, "p");
  S->Show();
  ASSERT_TRUE(P->SetOwner(S));
  Forget(S);
  const int32_t Live = GetLiveFormServicesCount();
  // The form gives its reference up without being freed: the services go
  // first and take the form with them.
  S->Form->Services = nullptr;
  S->Release();
  S->Release();
  EXPECT_EQ(GetLiveFormServicesCount(), Live - 1);
  EXPECT_FALSE(P->IsVisible());
  EXPECT_EQ(P->OwnerServices, nullptr);
  Pump();
}

TEST_F(DrawServicesTest, OnCloseQueryAnsweringFalseKeepsTheWindowWhateverTheMode) {
  for (const TFormCloseMode Mode : {fcm_Hide, fcm_Free}) {
    TDrawFormServices* S = Make(ffs_Standard);
    TQuery Q{"s"};
    S->OnCloseQuery = TFormCloseQueryEvent::Bind<&TQuery::Ask>(&Q);
    S->CloseMode = Mode;
    S->Show();
    QueryAnswer = false;
    S->Form->Close();
    Pump();
    EXPECT_TRUE(S->IsVisible()) << int(Mode);
    ASSERT_NE(S->Form, nullptr);
    QueryAnswer = true;
  }
  // A mode outside the two hides and reports.
  TDrawFormServices* S = Make(ffs_Standard);
  S->Show();
  S->CloseMode = TFormCloseMode(7);
  kxtest::StdOutCapture Out;
  kxtest::ExpectAssertions Expect;
  S->Form->Close();
  EXPECT_EQ(Expect.Count(), 1);
  EXPECT_NE(Out.Text().find("kxDrawFormServices line:251"), std::string::npos);
  EXPECT_FALSE(S->IsVisible());
}

TEST_F(DrawServicesTest, OwnedPopupsTakeTheOwnersKeysAndAClickOnTheOwnerClosesThem) {
  TDrawFormServices* Owner = Make(ffs_Standard, "owner");
  TDrawFormServices* P1 = Make(ffs_Popup, "p1");
  TDrawFormServices* P2 = Make(ffs_Popup, "p2");
  TQuery Q1{"p1"}, Q2{"p2"};
  P1->OnCloseQuery = TFormCloseQueryEvent::Bind<&TQuery::Ask>(&Q1);
  P2->OnCloseQuery = TFormCloseQueryEvent::Bind<&TQuery::Ask>(&Q2);
  Owner->Show();
  ASSERT_TRUE(Owner->IsActive());
  P1->SetBounds({120, 120, 220, 220});
  ASSERT_TRUE(P1->SetOwner(Owner));
  ASSERT_TRUE(P2->SetOwner(Owner));
  ASSERT_NE(Owner->OwnedList, nullptr);
  EXPECT_EQ(Owner->OwnedList->GetCount(), 2);
  EXPECT_EQ(P2->OwnerServices, Owner);
  // The pop-ups never took the focus.
  EXPECT_TRUE(Owner->IsActive());
  EXPECT_FALSE(P1->IsActive());
  EXPECT_EQ(Win(P1).ParentWindowNumber(), Win(Owner).WindowNumber());

  // A visible window cannot be given an owner again.
  EXPECT_FALSE(P1->SetOwner(P2));
  EXPECT_EQ(P1->OwnerServices, Owner);
  EXPECT_EQ(P2->OwnedList, nullptr);

  // Keys typed in the owner go to the newest pop-up.
  uint16_t Key = 'A';
  Owner->Form->DoKey(TShiftState(), Key, kDown);
  EXPECT_EQ(Key, 0);  // consumed by the pop-up's control
  EXPECT_EQ(Log, std::vector<std::string>{"p2 key 65"});
  Log.clear();

  // A click on the owner closes the pop-ups, newest first, and still reaches the owner.
  Owner->Form->DoMouse(Left(), 50, 50, 1, mDown);
  EXPECT_EQ(Log, (std::vector<std::string>{"query p2", "query p1", "owner mDown 1"}));
  EXPECT_FALSE(P1->IsVisible());
  EXPECT_FALSE(P2->IsVisible());
  EXPECT_EQ(Owner->OwnedList->GetCount(), 0);
  EXPECT_EQ(P1->OwnerServices, nullptr);
  Owner->Form->DoMouse(TShiftState(), 50, 50, 1, mUp);
  Log.clear();

  // Keys reach the owner again.
  Key = 'B';
  Owner->Form->DoKey(TShiftState(), Key, kDown);
  EXPECT_EQ(Log, std::vector<std::string>{"owner key 66"});
}

// The window's activation changes reach the services' own subscribers under
// the form's ids, in order, and only when the activation really changed.
TEST_F(DrawServicesTest, ActivationChangesAreNotifiedOnTheServicesEvents) {
  TDrawFormServices* First = Make(ffs_Standard, "first");
  TDrawFormServices* Second = Make(ffs_Standard, "second");
  kxtest::TEventLog Seen;
  TRef<TProxyHandler> Handler = TRef<TProxyHandler>::Adopt(New<TProxyHandler>(
      TEventProc::Bind<&kxtest::TEventLog::OnProc>(&Seen)));
  for (TFormNotifyEvent K : {fneActivate, fneDeactivate}) First->Events->Subscribe(FormNotifyEventId(K), Handler.Get());
  const std::string Activate = "id" + std::to_string(FormNotifyEventId(fneActivate));
  const std::string Deactivate = "id" + std::to_string(FormNotifyEventId(fneDeactivate));
  First->Show();
  ASSERT_TRUE(First->IsActive());
  EXPECT_EQ(Seen.Lines, std::vector<std::string>{Activate});
  Second->Show();
  ASSERT_FALSE(First->IsActive());
  EXPECT_EQ(Seen.Lines, (std::vector<std::string>{Activate, Deactivate}));
  Win(First).MakeKeyWindow();
  Pump();
  EXPECT_TRUE(First->IsActive());
  EXPECT_EQ(Seen.Lines, (std::vector<std::string>{Activate, Deactivate, Activate}));
  First->Events->UnsubscribeHandler(Handler.Get());
}

TEST_F(DrawServicesTest, HidingAnOwnedWindowTakesItOutOfItsOwnersList) {
  TDrawFormServices* Owner = Make(ffs_Standard, "owner");
  TDrawFormServices* P = Make(ffs_Popup, "p");
  Owner->Show();
  ASSERT_TRUE(P->SetOwner(Owner));
  ASSERT_EQ(Owner->OwnedList->GetCount(), 1);
  P->SetFlag(fff_Vsible, false);
  EXPECT_EQ(Owner->OwnedList->GetCount(), 0);
  EXPECT_EQ(P->OwnerServices, nullptr);
  // A disabled pop-up gets no keys, and they do not reach the owner either.
  ASSERT_TRUE(P->SetOwner(Owner));
  P->SetEnabled(false);
  uint16_t Key = 'C';
  Owner->Form->DoKey(TShiftState(), Key, kDown);
  EXPECT_TRUE(Log.empty());
  // Freeing a visible owned window also leaves the list.
  P->SetEnabled(true);
  Forget(P);
  Close(P);
  EXPECT_EQ(Owner->OwnedList->GetCount(), 0);
}

TEST_F(DrawServicesTest, TheMinimumSizeKeepsTheEdgeThatIsNotDragged) {
  TDrawFormServices* S = Make(ffs_Standard);
  S->SetMinSize(300, 200);
  ASSERT_EQ(Text(S->Form->Bounds), "(100,100,500,400)");
  struct TCase {
    const char* Name;
    TRect Asked;
    const char* Want;
  };
  const TCase Cases[] = {
      {"left edge dragged to 250 wide", {250, 100, 500, 400}, "(200,100,500,400)"},
      {"right edge dragged to 250 wide", {100, 100, 350, 400}, "(100,100,400,400)"},
      {"top edge dragged to 150 high", {100, 250, 500, 400}, "(100,200,500,400)"},
      {"bottom edge dragged to 150 high", {100, 100, 500, 250}, "(100,100,500,300)"},
      {"wide enough", {150, 100, 500, 400}, "(150,100,500,400)"},
  };
  for (const TCase& C : Cases) {
    TRect R = C.Asked;
    S->Form->AdjustBounds(R);
    EXPECT_EQ(Text(R), C.Want) << C.Name;
  }
}

TEST_F(DrawServicesTest, WindowsOfOneThemeShareTheirStyles) {
  TDrawFormServices* A = Make(ffs_Standard);
  TDrawFormServices* B = Make(ffs_Dialog);
  TControlStyles* SA = A->Root->GetStyles();
  ASSERT_NE(SA, nullptr);
  EXPECT_EQ(B->Root->GetStyles(), SA);
  EXPECT_EQ(GetSharedRootStyles(0), SA);
  EXPECT_FALSE(SA->IsDark());
  DarkTheme = 1;
  TDrawFormServices* C = Make(ffs_Standard);
  TControlStyles* SC = C->Root->GetStyles();
  EXPECT_NE(SC, SA);
  EXPECT_EQ(GetSharedRootStyles(1), SC);
  EXPECT_EQ(A->Root->GetStyles(), SA);  // a root keeps the theme it was made in
  DarkTheme = 0;
}

TEST_F(DrawServicesTest, TheRootFollowsTheClientSize) {
  TDrawFormServices* S = Make(ffs_Standard, "c");
  S->SetBounds({0, 0, 640, 480});
  const TSize C = S->Form->GetClientSize();
  EXPECT_EQ(S->Root->Width, C.CX);
  EXPECT_EQ(S->Root->Height, C.CY);
  TFrameControl* Comp = S->Root->FirstChild();
  ASSERT_NE(Comp, nullptr);
  EXPECT_EQ(Comp->Width, C.CX);
  S->SetDefaultCursor(4);
  EXPECT_EQ(S->Form->DefaultCursor, 4);
  EXPECT_EQ(S->DefaultCursor, 4);
  S->SetCaption(u"Probe");
  EXPECT_EQ(S->GetCaption(), u"Probe");
  EXPECT_EQ(Win(S).Title(), u"Probe");
}

TEST_F(DrawServicesTest, AHostilePlacementTextLeavesAShownWindowUsable) {
  TDrawFormServices* S = Make(ffs_Standard, "c");
  S->Show();
  for (const char* T : {"0,0,100000,100000", "2147483647,-2147483648,2147483647,2147483647", "0,0,-1,-1,1"}) {
    RestorePlacementText(S, TByteString::FromString(T), {0, 0, 0, 0}, 640, 480);
    const TRect B = S->GetBounds();
    EXPECT_LE(B.Left, B.Right) << T;
    EXPECT_LE(B.Top, B.Bottom) << T;
    S->Repaint();  // a surface too large for a texture paints nothing
    Pump();
  }
  EXPECT_TRUE(S->IsMaximized());
}

}  // namespace
