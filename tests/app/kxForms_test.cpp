#include "app/kxForms.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/kxApplication.h"
#include "app/kxTimer2.h"
#include "app/macos/CocoaApplication.h"
#include "platform/App.h"
#include "platform/headless/HeadlessApp.h"
#include "tests/TestSupport.h"
#include "tests/app/FakeFormController.h"
#include "tests/app/TestApplication.h"
#include "tests/app/TestTextClient.h"

using kxtest::ExpectAssertions;

namespace {

// One notification as a subscriber saw it, with the form's bounds then.
struct TSeen {
  int32_t Id;
  TRect Bounds;
};

// Logs every form event it is subscribed to and may act inside one.
class TFormListener : public TEventHandler {
  KX_CLASS(TFormListener, TEventHandler)
 public:
  void Create(TKxForm* AForm) {
    TEventHandler::Create();
    Form = AForm;
    for (int32_t Id = 0; Id <= 23; ++Id) AForm->Events->Subscribe(Id, this);
  }
  void HandleEvent(TObject*, int32_t Code, TObject* Data) override {
    Seen.push_back({Code, Form->Bounds});
    if (Action) Action(Code, Data);
  }
  std::vector<int32_t> Ids() const {
    std::vector<int32_t> R;
    for (const TSeen& S : Seen) R.push_back(S.Id);
    return R;
  }
  TKxForm* Form = nullptr;
  std::vector<TSeen> Seen;
  std::function<void(int32_t, TObject*)> Action;
};

// Counts Resized.
class TResizeForm : public TKxForm {
  KX_CLASS(TResizeForm, TKxForm)
 public:
  void Resized() override { ++ResizedCount; }
  int32_t ResizedCount = 0;
};

bool SameRectAs(const TRect& A, const TRect& B) {
  return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
}

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TFakeFormController::NextBounds = {100, 80, 1000, 680};
    Form = MakeForm();
    Listener = MakeRef<TFormListener>(Form.Get());
  }
  static TRef<TKxForm> MakeForm() { return MakeRef<TKxForm>(FakeFormControllerFactory); }
  TFakeFormController* Fake() const { return FakeOf(Form.Get()); }

  TRef<TKxForm> Form;
  TRef<TFormListener> Listener;
};

TEST_F(FormTest, CreationReadsTheWindowAndSetsTheDefaults) {
  EXPECT_TRUE(SameRectAs(Form->Bounds, {100, 80, 1000, 680}));
  EXPECT_EQ(Form->GetWidth(), 900);
  EXPECT_EQ(Form->GetHeight(), 600);
  EXPECT_EQ(Form->Style, fsNormal);
  EXPECT_EQ(Form->BorderIcons.Bits(), 7);
  EXPECT_EQ(Form->State.Bits(), 0);
  EXPECT_EQ(Form->Color, 0xFFFFFFFFu);
  EXPECT_EQ(Fake()->Form, Form.Get());
}

// Each setter with its cached value: the controller declines, the local
// update finds nothing changed, nobody hears of it. With a new value the
// local update notifies exactly the setter's event.
TEST_F(FormTest, SettersNotifyOnlyRealLocalChanges) {
  struct TCase {
    const char* Name;
    TFormNotifyEvent Kind;
    std::function<void(TKxForm*)> Same, Other;
    std::function<bool(TKxForm*)> Applied;
  };
  const TCase Cases[] = {
      {"SetCaption", fneCaptionChanged, [](TKxForm* F) { F->SetCaption(u""); },
       [](TKxForm* F) { F->SetCaption(u"Title"); }, [](TKxForm* F) { return F->Caption == u"Title"; }},
      {"SetCursor", fneCursorChanged, [](TKxForm* F) { F->SetCursor(0); }, [](TKxForm* F) { F->SetCursor(3); },
       [](TKxForm* F) { return F->Cursor == 3; }},
      {"SetVisible", fneVisibleChanged, [](TKxForm* F) { F->SetVisible(false); },
       [](TKxForm* F) { F->SetVisible(true); }, [](TKxForm* F) { return F->Visible; }},
      {"SetTaskbarVisible", fneTaskBarVisibleChanged, [](TKxForm* F) { F->SetTaskbarVisible(false); },
       [](TKxForm* F) { F->SetTaskbarVisible(true); }, [](TKxForm* F) { return F->TaskbarVisible; }},
      {"SetStayOnTop", fneStayOntopChanged, [](TKxForm* F) { F->SetStayOnTop(false); },
       [](TKxForm* F) { F->SetStayOnTop(true); }, [](TKxForm* F) { return F->StayOnTop; }},
      {"SetWindowState", fneStateChanged, [](TKxForm* F) { F->SetWindowState({}); },
       [](TKxForm* F) { F->SetWindowState(TKxFormState::FromBits(2)); },
       [](TKxForm* F) { return F->State.Contains(wfMaximized); }},
      {"SetStyle", fneStyleChanged, [](TKxForm* F) { F->SetStyle(fsNormal); },
       [](TKxForm* F) { F->SetStyle(fsDialog); }, [](TKxForm* F) { return F->Style == fsDialog; }},
      {"SetBorderIcons", fneBorderIconsChanged, [](TKxForm* F) { F->SetBorderIcons(TKxBorderIcons::FromBits(7)); },
       [](TKxForm* F) { F->SetBorderIcons(TKxBorderIcons::FromBits(1)); },
       [](TKxForm* F) { return F->BorderIcons.Bits() == 1; }},
      {"SetBounds", fneSizeChanged, [](TKxForm* F) { F->SetBounds({100, 80, 1000, 680}); },
       [](TKxForm* F) { F->SetBounds({100, 80, 500, 680}); }, [](TKxForm* F) { return F->GetWidth() == 400; }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRef<TKxForm> F = MakeForm();
    TRef<TFormListener> L = MakeRef<TFormListener>(F.Get());
    C.Same(F.Get());
    EXPECT_EQ(FakeOf(F.Get())->CallCount(C.Name), 1);
    // The bounds setter notifies the adjustment (23) before it applies.
    std::vector<int32_t> Ids = L->Ids();
    std::erase(Ids, FormEventAdjustBounds);
    EXPECT_TRUE(Ids.empty());
    L->Seen.clear();
    C.Other(F.Get());
    EXPECT_TRUE(C.Applied(F.Get()));
    Ids = L->Ids();
    std::erase(Ids, FormEventAdjustBounds);
    EXPECT_EQ(Ids, std::vector<int32_t>{FormNotifyEventId(C.Kind)});
  }
}

TEST_F(FormTest, AControllerThatDidItNativelyLeavesTheCacheToItsReport) {
  Fake()->Answer = true;
  Fake()->ReportBack = false;
  Form->SetCaption(u"Native");
  Form->SetBounds({0, 0, 10, 10});
  EXPECT_EQ(Form->Caption, u"");
  EXPECT_TRUE(SameRectAs(Form->Bounds, {100, 80, 1000, 680}));
  EXPECT_TRUE(Listener->Seen.empty());
}

TEST_F(FormTest, LocalBoundsNotifySizeThenPositionBothSeeingTheFinalBounds) {
  // A subscriber of 23 holds a minimum size.
  Listener->Action = [](int32_t Id, TObject* Data) {
    if (Id != FormEventAdjustBounds) return;
    TRect& R = static_cast<TAdjustBoundsData*>(Data)->Rect;
    if (R.Right - R.Left < 200) R.Right = R.Left + 200;
  };
  Form->SetBounds({10, 20, 110, 320});
  const TRect Final{10, 20, 210, 320};
  EXPECT_TRUE(SameRectAs(Form->Bounds, Final));
  ASSERT_EQ(Listener->Ids(), (std::vector<int32_t>{23, 8, 7}));
  EXPECT_TRUE(SameRectAs(Listener->Seen[0].Bounds, {100, 80, 1000, 680}));  // not yet applied
  EXPECT_TRUE(SameRectAs(Listener->Seen[1].Bounds, Final));
  EXPECT_TRUE(SameRectAs(Listener->Seen[2].Bounds, Final));

  // A move alone, a size alone.
  Listener->Seen.clear();
  Form->SetBoundsXYWH(0, 0, 200, 300);
  Form->SetBoundsXYWH(0, 0, 250, 300);
  EXPECT_EQ(Listener->Ids(), (std::vector<int32_t>{23, 7, 23, 8}));
}

TEST_F(FormTest, ExtremeBoundsSaturateInsteadOfWrapping) {
  Form->SetBounds({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
  EXPECT_EQ(Form->Bounds.Left, INT32_MIN);
  EXPECT_EQ(Form->Bounds.Right, -1);  // left + the width held at INT32_MAX
  TFormUpdate Move;
  Move.Kind = fnePosChanged;
  Move.Pos = {INT32_MAX, INT32_MAX};
  ApplyFormUpdates(Form.Get(), &Move, 1);
  EXPECT_EQ(Form->Bounds.Right, INT32_MAX);
  Form->SetBoundsXYWH(INT32_MAX, 0, INT32_MAX, 5);
  EXPECT_EQ(Form->Bounds.Right, INT32_MAX);
}

TEST_F(FormTest, UpdatesApplyLastToFirstAndNotifyFirstToLast) {
  TFormUpdate U[3];
  U[0].Kind = fnePosChanged;
  U[0].Pos = {5, 6};
  U[1].Kind = fneCaptionChanged;
  U[1].Caption = u"first";
  U[2].Kind = fneCaptionChanged;
  U[2].Caption = u"last";
  Listener->Action = [&](int32_t, TObject*) { EXPECT_EQ(Form->Bounds.Left, 5); };
  Fake()->ApplyUpdates(U, 3);
  // "last" went in first and "first" over it: the first record wins.
  EXPECT_EQ(Form->Caption, u"first");
  EXPECT_EQ(Listener->Ids(), (std::vector<int32_t>{7, 3, 3}));
  EXPECT_TRUE(SameRectAs(Form->Bounds, {5, 6, 905, 606}));
}

TEST_F(FormTest, UpdatesThatMustNotComeFromTheControllerAreReported) {
  TFormUpdate Capture, Click;
  Capture.Kind = fneCaptureChanged;
  Click.Kind = fneNCClick;
  ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  ApplyFormUpdates(Form.Get(), &Capture, 1);
  ApplyFormUpdates(Form.Get(), &Click, 1);
  ApplyFormUpdates(Form.Get(), &Click, 0);
  EXPECT_EQ(Expect.Count(), 3);
  EXPECT_NE(Out.Text().find("kxForms line:893"), std::string::npos) << Out.Text();
  EXPECT_NE(Out.Text().find("kxForms line:894"), std::string::npos);
  EXPECT_NE(Out.Text().find("kxForms line:801"), std::string::npos);
  EXPECT_TRUE(Listener->Seen.empty());
}

TEST(FormResized, OnlyTheSizeNotificationCallsResized) {
  TRef<TResizeForm> F = MakeRef<TResizeForm>(FakeFormControllerFactory);
  for (int32_t K = fneActivate; K <= fneNCClick; ++K)
    if (K != fneSizeChanged) F->NotifyChange(TFormNotifyEvent(K));
  EXPECT_EQ(F->ResizedCount, 0);
  F->NotifyChange(fneSizeChanged);
  EXPECT_EQ(F->ResizedCount, 1);
  F->SetBounds({0, 0, 1, 1});
  EXPECT_EQ(F->ResizedCount, 2);
}

TEST_F(FormTest, AModalChildTakesActivationAndBlocksClosing) {
  TRef<TKxForm> Child = MakeForm();
  Fake()->ModalChild = FakeOf(Child.Get());
  TFormUpdate Activate;
  Activate.Kind = fneActivate;
  Fake()->ApplyUpdates(&Activate, 1);
  EXPECT_EQ(FakeOf(Child.Get())->Calls,
            (std::vector<std::string>{"GetBounds", "BringToFront", "OwnerActivated"}));
  EXPECT_FALSE(Form->Active);
  EXPECT_FALSE(Form->IsActive());
  EXPECT_TRUE(Listener->Seen.empty());
  Form->Close();
  EXPECT_EQ(Fake()->CallCount("Close"), 0);
  EXPECT_EQ(Fake()->CloseQuery(), caNone);

  Fake()->ModalChild = nullptr;
  Fake()->ApplyUpdates(&Activate, 1);
  EXPECT_TRUE(Form->Active);
  EXPECT_EQ(Listener->Ids(), std::vector<int32_t>{1});
  Form->Close();
  EXPECT_EQ(Fake()->CallCount("Close"), 1);
  EXPECT_EQ(Fake()->CloseQuery(), caHide);
}

TEST_F(FormTest, ShowModalReturnsAtOnceForAVisibleFormOrABusyOwner) {
  Form->Show();
  Fake()->Calls.clear();
  Form->ShowModal(nullptr);
  EXPECT_TRUE(Fake()->Calls.empty());

  // A second modal child of the same owner is not shown.
  TRef<TKxForm> First = MakeForm(), Second = MakeForm();
  Fake()->ModalChild = FakeOf(First.Get());
  Second->ShowModal(Form.Get());
  EXPECT_FALSE(Second->Visible);
  EXPECT_EQ(FakeOf(Second.Get())->CallCount("SetVisible"), 0);
  EXPECT_EQ(Fake()->ModalChild, FakeOf(First.Get()));
  Fake()->ModalChild = nullptr;
}

TEST_F(FormTest, TheModalLoopRunsUntilTheFormIsHidden) {
  TTestApplication* App = New<TTestApplication>();
  TRef<TKxForm> Child = MakeForm();
  struct TCloser {
    TKxForm* Child;
    TFormController* OwnerController;
    bool SawModalChild = false;
    void Call(TObject*, int32_t, TObject*) {
      SawModalChild = OwnerController->ModalChild == Child->Controller;
      Child->Hide();
    }
  } Closer{Child.Get(), Fake()};
  // The poster's reference goes with the call (freeing it before would cancel it).
  ASSERT_NE(PostCall(TAsyncCallEventProc::Bind<&TCloser::Call>(&Closer), nullptr, 0, nullptr), nullptr);
  Child->ShowModal(Form.Get());
  EXPECT_TRUE(Closer.SawModalChild);
  EXPECT_FALSE(Child->Visible);
  EXPECT_EQ(Fake()->ModalChild, nullptr);
  EXPECT_EQ(Fake()->CallCount("BringToFront"), 1);
  Free(App);
}

// The platform application the modal loop runs on: counts the passes of
// the pump (each looks for native events once) and the sleeps with their time
// limits. OnWait runs at each sleep, before it. A loop that never sleeps is
// ended after GuardPasses passes by hiding Hidden, so a loop that polls fails
// its counts instead of running on.
class TModalBackend : public platform::HeadlessApp {
 public:
  static constexpr int32_t GuardPasses = 200;
  int32_t Passes = 0;
  std::vector<int64_t> Timeouts;
  std::function<void()> OnWait;
  TKxForm* Hidden = nullptr;

 protected:
  bool PollNative(platform::Event& Out) override {
    if (++Passes == GuardPasses && Hidden) Hidden->Hide();
    return HeadlessApp::PollNative(Out);
  }
  void WaitForActivity(int64_t TimeoutUs, pollfd* Extra, int Count) override {
    Timeouts.push_back(TimeoutUs);
    if (OnWait) OnWait();
    HeadlessApp::WaitForActivity(TimeoutUs, Extra, Count);
  }
};

class TFakeModalTimer : public TCustomTimer {
  KX_CLASS(TFakeModalTimer, TCustomTimer)
};
TCustomTimer* AllocFakeModalTimer() { return New<TFakeModalTimer>(0); }

// While nothing happens the modal loop sleeps in the run loop's wait, as long
// as the next timer allows (without one, without a limit), instead of
// polling; a posted item or a due timer ends that sleep, and the pass after
// it does the work that hides the form.
TEST_F(FormTest, TheModalLoopSleepsUntilAPostedItemOrADueTimer) {
  struct TCase {
    const char* Name;
    bool ByTimer;
  };
  for (const TCase& C : {TCase{"posted item", false}, TCase{"due timer", true}}) {
    SCOPED_TRACE(C.Name);
    TModalBackend Backend;
    THookGuard<platform::App*> BackendGuard{platform::AppHook, &Backend};
    THookGuard<TAllocTimerFunc> Timers{AllocTimerFunc, AllocFakeModalTimer};
    kxTimer2_Final();  // a multiplexer left by an earlier test goes
    CreateCocoaApplication();
    ASSERT_NE(Application, nullptr);
    TRef<TKxForm> Child = MakeForm();
    Backend.Hidden = Child.Get();
    struct THider {
      TKxForm* Child;
      const int32_t* Passes;
      int32_t Calls = 0;
      int32_t PassesBeforeTick = -1;  // the pump's passes done when the timer ran
      void Call(TObject*, int32_t, TObject*) { ++Calls, Child->Hide(); }
      static void Tick(void* Object) {
        auto* H = static_cast<THider*>(Object);
        ++H->Calls;
        H->PassesBeforeTick = *H->Passes;
        H->Child->Hide();
        platform::App::Shared().SetTimer(H, nullptr, 0);
      }
    } Hider{Child.Get(), &Backend.Passes};
    const int32_t PassesBefore = Backend.Passes;
    if (C.ByTimer) {
      Backend.SetTimer(&Hider, &THider::Tick, 20);
    } else {
      // Posted while the loop is about to sleep: the item, not a time limit,
      // ends the sleep.
      Backend.OnWait = [&] {
        if (Backend.Timeouts.size() == 1) {
          ASSERT_NE(PostCall(TAsyncCallEventProc::Bind<&THider::Call>(&Hider), nullptr, 0, nullptr), nullptr);
        }
      };
    }
    Child->ShowModal(Form.Get());
    EXPECT_FALSE(Child->Visible);
    EXPECT_EQ(Hider.Calls, 1);
    EXPECT_LT(Backend.Passes, 5);
    if (C.ByTimer && Backend.Timeouts.empty()) {
      // A busy machine can bring the loop to its first sleep after the due
      // time: it then goes on without sleeping, which is right only if the
      // timer runs in the pass right after (a loop that skipped a sleep
      // before the due time would pass again and again before it ran).
      EXPECT_LE(Hider.PassesBeforeTick - PassesBefore, 1) << "a sleep was skipped before the timer was due";
    } else {
      ASSERT_GE(Backend.Timeouts.size(), 1u);
    }
    EXPECT_LE(Backend.Timeouts.size(), 3u);
    for (int64_t T : Backend.Timeouts) {
      if (C.ByTimer) {
        EXPECT_GE(T, 0);
        EXPECT_LE(T, 20000);
      } else {
        EXPECT_EQ(T, -1);
      }
    }
    Backend.SetTimer(&Hider, nullptr, 0);
    Free(Application);
    kxTimer2_Final();
  }
}

// An application whose message pass raises.
class TRaisingApplication : public TTestApplication {
  KX_CLASS(TRaisingApplication, TTestApplication)
 public:
  void ProcessMessages() override { throw std::runtime_error("boom"); }
};

TEST_F(FormTest, AnExceptionInTheModalLoopStillReleasesTheOwner) {
  TTestApplication* App = New<TRaisingApplication>();
  TRef<TKxForm> Child = MakeForm();
  EXPECT_THROW(Child->ShowModal(Form.Get()), std::runtime_error);
  EXPECT_EQ(Fake()->ModalChild, nullptr);
  EXPECT_EQ(Fake()->CallCount("BringToFront"), 1);
  Free(App);
}

TEST_F(FormTest, MinimizeMaximizeAndRestoreShowAHiddenForm) {
  Form->Minimize();
  EXPECT_TRUE(Form->State.Contains(wfMinimized));
  EXPECT_TRUE(Form->Visible);
  EXPECT_EQ(Listener->Ids(), (std::vector<int32_t>{11, 6}));
  Form->Maximize();
  EXPECT_EQ(Form->State, TKxFormState::FromBits(2));  // the minimized flag went
  Form->Restore();
  EXPECT_EQ(Form->State.Bits(), 0);
  EXPECT_EQ(Listener->Ids(), (std::vector<int32_t>{11, 6, 11, 11}));
}

TEST_F(FormTest, ShowOwnedAndSetVisibleTrackShownOwned) {
  TRef<TKxForm> Owner = MakeForm();
  Form->ShowOwned(Owner.Get());
  EXPECT_TRUE(Form->Visible);
  EXPECT_TRUE(Form->ShownOwned);
  Form->Hide();
  EXPECT_FALSE(Form->ShownOwned);
}

TEST_F(FormTest, KeyMouseAndWheelReachSubscribersThroughTheFormsData) {
  Listener->Action = [](int32_t Id, TObject* Data) {
    if (Id == FormEventKey && static_cast<TKeybordData*>(Data)->Key == 'Q') static_cast<TKeybordData*>(Data)->Key = 0;
    if (Id == FormEventWheel) static_cast<TMouseWheelData*>(Data)->Params.Capture(Data);
  };
  uint16_t Key = 'Q';
  Form->DoKey(TShiftState::FromBits(2), Key, kDown);
  EXPECT_EQ(Key, 0);
  Key = 'W';
  Form->DoKey({}, Key, kPress);
  EXPECT_EQ(Key, 'W');
  EXPECT_EQ(Form->KeyData->Action, kPress);

  EXPECT_TRUE(Form->DoMouse({}, 3, 4, 1, mDown));
  EXPECT_EQ(Form->MouseData->X, 3);
  EXPECT_EQ(Form->MouseData->Button, 1);

  TWheelParams P;
  P.Init(2, 0, nullptr);
  Form->DoMouseWheel({}, 1, 1, P);
  // The receiver that captured the gesture became the caller's owner too.
  EXPECT_EQ(P.Owner, Form->WheelData);
  Form->DoMouseWheelSteps({}, 0, 0, -3);
  EXPECT_EQ(Form->WheelData->Params.VerticalSteps, -3);
  EXPECT_EQ(Listener->Ids(), (std::vector<int32_t>{20, 20, 21, 22, 22}));
}

TEST(FormDefaultColor, WhiteUntilSetThenTheStoredBytesOpaque) {
  TColor3 C;
  ASSERT_FALSE(GetDefaultFormColor(C));
  EXPECT_EQ(C.R, 255);
  EXPECT_EQ(C.G, 255);
  EXPECT_EQ(C.B, 255);
  TRef<TKxForm> F = MakeRef<TKxForm>(FakeFormControllerFactory);
  EXPECT_EQ(F->Controller->GetDefaultColor(), 0xFFFFFFFFu);
  SetDefaultFormColor(0x40123456u);  // the alpha byte is not kept
  EXPECT_TRUE(GetDefaultFormColor(C));
  EXPECT_EQ(C.R, 0x12);
  EXPECT_EQ(C.G, 0x34);
  EXPECT_EQ(C.B, 0x56);
  EXPECT_EQ(F->Controller->GetDefaultColor(), 0xFF123456u);
  TRef<TKxForm> G = MakeRef<TKxForm>(FakeFormControllerFactory);
  EXPECT_EQ(G->Color, 0xFF123456u);
  // Forget it again for the other tests (the platform's factory stays).
  const TFormControllerFactory Registered = GetFormControllerFactory();
  kxForms_Final();
  if (Registered) SetFormControllerFactory(Registered);
}

TEST(FormList, FormsAreListedNewestFirstAndLeaveOnDisposal) {
  const int32_t Before = GetFormCount();
  int32_t SeenInFactory = -1;
  static int32_t* Seen;
  Seen = &SeenInFactory;
  auto Factory = [](TKxForm* F) -> TFormController* {
    *Seen = GetFormCount();
    return FakeFormControllerFactory(F);
  };
  TKxForm* A = New<TKxForm>(Factory);
  EXPECT_EQ(SeenInFactory, Before);  // not yet counted while its controller is made
  TKxForm* B = New<TKxForm>(FakeFormControllerFactory);
  FakeOf(A)->Handle = 0xA;
  FakeOf(B)->Handle = 0xB;
  EXPECT_EQ(GetFormCount(), Before + 2);
  EXPECT_EQ(GetFirstForm(), B);
  EXPECT_EQ(GetNextForm(B), A);
  EXPECT_EQ(GetNextForm(nullptr), nullptr);
  EXPECT_EQ(FindFormByHandle(0xA), A);
  EXPECT_EQ(FindFormByHandle(0xC), nullptr);

  // Disposal: event 0 with the form already unlinked, the owned objects released.
  int32_t CountAtZero = -1;
  TRef<TFormListener> L = MakeRef<TFormListener>(A);
  L->Action = [&](int32_t Id, TObject*) {
    if (Id == 0) CountAtZero = GetFormCount();
  };
  TList* Keep = New<TList>();
  A->Objects->Add(Keep);
  Keep->AddRef();
  Free(A);
  EXPECT_EQ(CountAtZero, Before + 1);
  EXPECT_EQ(L->Ids(), std::vector<int32_t>{0});
  EXPECT_EQ(Keep->RefCount(), 1);
  Free(Keep);
  EXPECT_EQ(GetFirstForm(), B);
  Free(B);
  EXPECT_EQ(GetFormCount(), Before);
}

TEST(FormFactory, TheRegisteredFactoryServesAFormWithoutOneAndASecondIsReported) {
  // The platform's factory, registered at start-up, comes back afterwards.
  const TFormControllerFactory Registered = GetFormControllerFactory();
  kxForms_Final();
  ASSERT_EQ(GetFormControllerFactory(), nullptr);
  {
    ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    TKxForm* F = New<TKxForm>();  // no factory anywhere: reported twice, still a form
    EXPECT_EQ(F->Controller, nullptr);
    EXPECT_EQ(F->Color, 0xFFFFFFFFu);
    Free(F);
    EXPECT_EQ(Expect.Count(), 2);
    EXPECT_NE(Out.Text().find("kxForms line:392"), std::string::npos) << Out.Text();
    EXPECT_NE(Out.Text().find("kxForms line:395"), std::string::npos);
  }
  SetFormControllerFactory(FakeFormControllerFactory);
  TRef<TKxForm> F = MakeRef<TKxForm>();
  EXPECT_TRUE(F->Controller->InheritsFrom(TFakeFormController::ClassInfo()));
  {
    ExpectAssertions Expect;
    SetFormControllerFactory(FakeFormControllerFactory);
    EXPECT_EQ(Expect.Count(), 1);
  }
  kxForms_Final();
  EXPECT_EQ(GetFormControllerFactory(), nullptr);
  if (Registered) SetFormControllerFactory(Registered);
}

TEST_F(FormTest, PtInClientTakesScreenPixels) {
  Fake()->ClientRect = {0, 0, 50, 40};
  struct TCase {
    int32_t X, Y;
    bool In;
  };
  const TCase Cases[] = {{100, 80, true}, {149, 119, true}, {150, 80, false},
                         {100, 120, false}, {99, 90, false}, {120, 79, false}};
  for (const TCase& C : Cases) EXPECT_EQ(Form->PtInClient(C.X, C.Y), C.In) << C.X << "," << C.Y;
  // The client size decides a client-size change.
  Fake()->ClientRect = {0, 0, 880, 560};
  Form->SetClientSize({100, 50});
  EXPECT_TRUE(SameRectAs(Form->Bounds, {100, 80, 220, 170}));
}

// Attaching input clients: the controller's handler goes in front of each
// client's own and is taken out again, so the client's chain is intact.
TEST_F(FormTest, InputClientsGetTheirOwnHandlersBack) {
  TRef<TTestTextClient> A = MakeRef<TTestTextClient>(u"abc");
  TRef<TTestTextClient> B = MakeRef<TTestTextClient>(u"xyz");
  A->Listen();
  const TTextInputClientEventHandler Own = A->GetHandler();
  Fake()->SetInputClient(A.Get());
  EXPECT_FALSE(A->GetHandler() == Own);
  A->SetSelection(TTextSelection::Make(1, 2));
  // The controller passed the selection on, then the client's own handler ran.
  ASSERT_EQ(Fake()->Selections.size(), 1u);
  EXPECT_EQ(Fake()->Selections[0], TTextSelection::Make(1, 2));
  EXPECT_EQ(A->Events, std::vector<TTextInputClientEventID>{ice_SelectionCange});
  A->HandleKeys = true;
  EXPECT_TRUE(A->TranslateKeyboard(65, {}));
  EXPECT_EQ(Fake()->Selections.size(), 1u);

  Fake()->SetInputClient(B.Get());
  EXPECT_TRUE(A->GetHandler() == Own);
  EXPECT_EQ(Fake()->InputClient, B.Get());
  EXPECT_FALSE(Fake()->PrevInputHandler.Assigned());
  Fake()->SetInputClient(B.Get());  // the attached one: nothing
  EXPECT_EQ(Fake()->InputClient, B.Get());

  // Someone replaced the controller's handler behind its back.
  B->SetHandler(Own);
  {
    ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    Fake()->SetInputClient(nullptr);
    EXPECT_EQ(Expect.Count(), 1);
    EXPECT_NE(Out.Text().find("Invalid InputClient handler"), std::string::npos) << Out.Text();
  }
  EXPECT_EQ(Fake()->InputClient, nullptr);
}

TEST_F(FormTest, DisposingTheControllerDetachesItsInputClient) {
  TRef<TTestTextClient> A = MakeRef<TTestTextClient>(u"abc");
  Fake()->SetInputClient(A.Get());
  Form.Reset();
  EXPECT_FALSE(A->GetHandler().Assigned());
  A->SetSelection(TTextSelection::Make(0, 1));  // would reach a freed controller
}

}  // namespace
