#include "app/kxDrawFrameForm.h"

#include <utility>

#include "app/jdScreen.h"
#include "app/kxApplication.h"
#include "app/kxEventList.h"
#include "app/kxThreadTimer.h"
#include "core/jdExceptions.h"
#include "imaging/kxImageTextElement.h"
#include "services/jdThreads2.h"
#include "services/kxLog.h"

namespace {

constexpr const char* ModuleName = "kxDrawFrameForm";
constexpr int32_t MouseWatchInterval = 50;

// The module's discarding log; nothing writes to it.
TDumpLog* DumpLog = nullptr;

// A reference on the form for a scope, so a handler that frees the form
// (closing the window) cannot pull it away before the scope ends. A form
// already being disposed is not held: its count is 0 and a release would
// dispose it again.
class THold {
 public:
  explicit THold(TRefObject* Obj) : FObj(Obj->RefCount() > 0 ? Obj : nullptr) {
    if (FObj) FObj->AddRef();
  }
  ~THold() {
    if (FObj) FObj->Release();
  }
  THold(const THold&) = delete;
  THold& operator=(const THold&) = delete;

 private:
  TRefObject* FObj;
};

// One frame-event bracket, optionally with the input locked, the form held.
class TBracket {
 public:
  TBracket(TDrawFrameForm* Form, bool Lock) : FHold(Form), FForm(Form), FLock(Lock) {
    FForm->BeginEvents(1);
    if (FLock) ++FForm->InputLock;
  }
  ~TBracket() {
    if (FLock) --FForm->InputLock;
    FForm->EndEvents();
  }
  TBracket(const TBracket&) = delete;
  TBracket& operator=(const TBracket&) = delete;

 private:
  THold FHold;  // released last
  TDrawFrameForm* FForm;
  bool FLock;
};

// The device's modifier bit of a key; -1 for any other key.
int32_t ModifierBit(uint16_t Key) {
  switch (Key) {
    case 16: return 1;  // shift
    case 17: return 3;  // control
    case 18: return 2;  // alt
    case 91:
    case 92: return 0;  // the left and right system keys
    default: return -1;
  }
}

}  // namespace

// ---- TFormDevice ----

void TFormDevice::SetTicking(bool Active) {
  if (Form && Form->FrameTimer) Form->FrameTimer->SetEnabled(Active);
}

int32_t TFormDevice::UpdateMouse(TDrawFrame* Root) {
  ModifierChanged = false;
  const int32_t C = TFrameDevice::UpdateMouse(Root);
  if (Form) Form->SetCursor(C);
  return C;
}

TPoint TFormDevice::GetScreenOrigin(TDrawFrame*) { return Form ? Form->ClientToScreen({0, 0}) : TPoint{0, 0}; }

void TFormDevice::InvalidateRect(const TRect& Rect) {
  if (!Form || !Form->Surface || PaintDepth > 0) return;
  if (IsRectEmpty(Rect)) {
    UpdateRequested = true;
    return;
  }
  Form->Surface->Origin = {0, 0};
  Form->Surface->InvalidateRect(Rect);
  Invalidated = true;
}

TTextElement* TFormDevice::CreateTextElement(const UnicodeString& Text, int32_t Start, int32_t Count,
                                             const TFontParams& Font, int32_t Flags) {
  return NewImageTextElement(Text, Start, Count, Font, Flags);
}

void TFormDevice::GetFontSize(TFontSize& Size, const TFontParams& Font) { QueryFontSize(Size, Font); }

// ---- TExtraDrawCallback ----

void TExtraDrawCallback::Create(TDrawFrameForm* AForm) {
  TRefObject::Create();
  if (!AForm) return;
  Form = AForm;
  Next = AForm->ExtraDraws;
  AForm->ExtraDraws = this;
}

void TExtraDrawCallback::Dispose() {
  if (Form) {
    for (TExtraDrawCallback** P = &Form->ExtraDraws; *P; P = &(*P)->Next)
      if (*P == this) {
        *P = Next;
        break;
      }
    Form = nullptr;
    Next = nullptr;
  }
  TRefObject::Dispose();
}

bool CallExtraDraws(TExtraDrawCallback* Item, TRect& Rect) {
  if (!Item) return false;
  bool R = CallExtraDraws(Item->Next, Rect);
  if (Item->Callback.Assigned() && Item->Callback(Rect)) R = true;
  return R;
}

// ---- TDrawFrameForm: life ----

int32_t TDrawFrameForm::FrameInterval(int32_t RefreshRate) {
  const int32_t R = RefreshRate < 60 ? 60 : RefreshRate > 1000 ? 1000 : RefreshRate;
  return 1000 / R;
}

void TDrawFrameForm::Create(bool Accelerated, TFormControllerFactory Factory) {
  TDrawForm::Create(Accelerated, Factory);
  KeyboardData = New<TKeyboardData>();
  if (Application) {
    FrameTimer = New<TThreadTimer>(static_cast<TPostEventListEx*>(Application), 0, -1);
    FrameTimer->SetInterval(FrameInterval(Screen()->GetRefreshRate()));
    FrameTimer->SetOnTimer(TTimerNotifyEvent::Bind<&TDrawFrameForm::FrameTimerTick>(this));
  }
  MouseTimer.Init();
  MouseTimer.SetInterval(MouseWatchInterval);
  MouseTimer.SetOnTimer(TTimerProc::Bind<&TDrawFrameForm::MouseWatch>(this));
  const TPoint Dpi = GetScreenDPI();
  Device = New<TFormDevice>(float(Dpi.X), float(Dpi.Y));
  Device->Form = this;
  RootFrame = Device->CreateRootFrame();
  DefaultCursor = 0;
  if (Application) {
    Notifier = New<TEventNotifier>(static_cast<TPostEventListEx*>(Application));
    Notifier->CallBack = TEventNotifyProc::Bind<&TDrawFrameForm::NotifierEvent>(this);
  }
}

void TDrawFrameForm::Dispose() {
  if (TEventNotifier* N = std::exchange(Notifier, nullptr)) {
    N->CallBack = {};
    Free(N);
  }
  for (TExtraDrawCallback* E = std::exchange(ExtraDraws, nullptr); E;) {
    TExtraDrawCallback* Next = E->Next;
    E->Next = nullptr;
    E->Form = nullptr;
    E = Next;
  }
  if (TThreadTimer* T = std::exchange(FrameTimer, nullptr)) {
    T->SetEnabled(false);
    Free(T);
  }
  MouseTimer.Done();
  Free(std::exchange(RootFrame, nullptr));
  if (TFormDevice* D = std::exchange(Device, nullptr)) {
    D->Form = nullptr;
    Free(D);
  }
  TDrawForm::Dispose();
  Free(std::exchange(KeyboardData, nullptr));
}

// ---- the bracket ----

void TDrawFrameForm::BeginEvents(int32_t N) {
  FrameEventDepth += N;
  BeginFrameEvents();
}

void TDrawFrameForm::EndEvents() {
  if (FrameEventDepth < 1) {
    // Closing what was never opened would drive both depths below zero and
    // keep every later bracket from reaching its outermost close.
    SYS_ASSERT(false, "", ModuleName, 449);
    return;
  }
  if (FrameEventDepth == 1 && Device && (Device->Invalidated || Device->UpdateRequested || TickPending)) {
    try {
      Device->DeliverTicks();
      LastTickTime = GetTickCount();
      TickPending = false;
      if ((Device->Invalidated || Device->UpdateRequested) && Surface && Visible) Surface->RenderForm(EmptyRect);
    } catch (...) {
      // Tick and paint failures end here, printed: the event itself went through.
      ReportException();
    }
  }
  EndFrameEvents();
  --FrameEventDepth;
}

int32_t TDrawFrameForm::UnwindEvents() {
  const int32_t D = FrameEventDepth;
  if (D > 0) {
    FrameEventDepth = 1;
    EndEvents();
  }
  return D;
}

TDrawFrame* TDrawFrameForm::AddRootChildFrame() { return RootFrame ? RootFrame->AddChildAfter(nullptr) : nullptr; }

void TDrawFrameForm::NotifierEvent(TEventPhase Phase, int32_t, TObject*) {
  switch (Phase) {
    case event_EventEnter: BeginEvents(1); break;
    case event_EventLeave: EndEvents(); break;
    default: SYS_ASSERT(false, "Unknown Notifier event", ModuleName, 309);
  }
}

// ---- timers ----

void TDrawFrameForm::FrameTimerTick(TObject*) {
  TBracket B(this, false);
  const uint32_t Since = GetTickCount() - LastTickTime;
  if (FrameTimer && uint32_t(FrameTimer->GetInterval()) < 2u * Since) TickPending = true;
}

void TDrawFrameForm::MouseWatch(TTimerEvent*) {
  if (InputDisabled || InputLock > 0 || !Device) return;
  THold Hold(this);
  const TPoint S = Screen()->GetCursorPos();
  const TPoint O = Device->GetScreenOrigin(RootFrame);
  const TPoint P{S.X - O.X, S.Y - O.Y};
  const bool I = InClient(P, S);
  if (Captured && !HasCapture()) {
    Captured = false;
    TBracket B(this, true);
    SetCursor(Device->DispatchMouse(RootFrame, P, S, TShiftState{}, mUp, CaptureButton, I));
  }
  if (!(InputLock == 0 && (Captured || (I && !PointerExitsReported)))) {
    MouseTimer.SetEnabled(false);
    if (!I && Device) {
      TBracket B(this, true);
      Device->MouseMoveOutside(RootFrame, P, S);
    }
  }
}

void TDrawFrameForm::PointerExited() {
  if (!Captured) MouseWatch(nullptr);
}

// ---- input ----

bool TDrawFrameForm::InClient(TPoint P, TPoint S) {
  return P.X >= 0 && P.Y >= 0 && PtInRect(GetClientRect(), P) && PtInClient(S.X, S.Y);
}

void TDrawFrameForm::RouteMouse(TShiftState Shift, TPoint P, int32_t Button, TMouseAction Action) {
  if (!Device) return;
  const TPoint O = Device->GetScreenOrigin(RootFrame);
  const TPoint S{O.X + P.X, O.Y + P.Y};
  const bool W = Captured;
  const bool I = InClient(P, S);
  if (Captured && !Shift.Contains(ssLeft) && !Shift.Contains(ssRight) && !Shift.Contains(ssMiddle)) Captured = false;
  if (!Captured && Action == mDown && (Button == 1 || Button == 4 || Button == 5)) {
    Captured = I;
    CaptureButton = Button;
  }
  if (!(Captured || I || W)) return;
  Device->Cursor = DefaultCursor;
  SetCursor(Device->DispatchMouse(RootFrame, P, S, Shift, Action, Button, I));
  // While the pointer merely rests inside, a platform that reports its
  // leaving lets the watch sleep; a capture is watched for a release outside.
  if ((Captured || (I && !PointerExitsReported)) && !MouseTimer.Enabled()) MouseTimer.SetEnabled(true);
}

bool TDrawFrameForm::DoMouse(TShiftState Shift, int32_t X, int32_t Y, int32_t Button, TMouseAction Action) {
  if (InputDisabled || InputLock > 0) return false;
  TBracket B(this, true);
  RouteMouse(Shift, {X, Y}, Button, Action);
  return TDrawForm::DoMouse(Shift, X, Y, Button, Action);
}

void TDrawFrameForm::DoMouseWheel(TShiftState Shift, int32_t X, int32_t Y, TWheelParams& Params) {
  if (InputDisabled || InputLock > 0) return;
  {
    TBracket B(this, false);
    if (Device) Device->MouseWheel(RootFrame, Shift, Params);
  }
  TDrawForm::DoMouseWheel(Shift, X, Y, Params);
}

void TDrawFrameForm::DoKey(TShiftState Shift, uint16_t& Key, TKeyAction Action) {
  if (InputLock > 0 || !OnKey.Assigned() || !Device) return;
  TBracket B(this, false);
  // Hover and cursor follow a modifier change, also when OnKey raises.
  struct TAfterKey {
    TDrawFrameForm* Form;
    ~TAfterKey() {
      if (Form->Device && Form->Device->ModifierChanged) Form->Device->UpdateMouse(Form->RootFrame);
    }
  } After{this};
  bool Changed = false;
  if (Action == kUp || Action == kDown)
    if (const int32_t Bit = ModifierBit(Key); Bit >= 0) Changed = Device->SetModifier(Bit, Action == kDown);
  Device->ModifierChanged = Changed;
  KeyboardData->Key = Key;
  KeyboardData->Shift = Shift;
  KeyboardData->Action = Action;
  KeyboardData->Handled = false;
  OnKey(KeyboardData);
  if (KeyboardData->Handled) Key = 0;
}

void TDrawFrameForm::ShowModal(TKxForm* Owner) {
  if (!Owner || !Owner->InheritsFrom(TDrawFrameForm::ClassInfo())) {
    TDrawForm::ShowModal(Owner);
    return;
  }
  auto* O = static_cast<TDrawFrameForm*>(Owner);
  THold Hold(O);
  const int32_t D = O->UnwindEvents();
  ++O->InputLock;
  // The owner's pointer watch does nothing while its input is locked: it
  // rests for the modal run (a capture left by the click that opened the
  // form would otherwise tick for nothing all along) and goes on afterwards.
  const bool Watching = O->MouseTimer.Enabled();
  if (Watching) O->MouseTimer.SetEnabled(false);
  struct TRestore {
    TDrawFrameForm* Owner;
    int32_t Depth;
    bool Watching;
    ~TRestore() {
      --Owner->InputLock;
      if (Watching && Owner->InputLock == 0 && !Owner->MouseTimer.Enabled()) Owner->MouseTimer.SetEnabled(true);
      // Reopened only when there was something to reopen: BeginEvents(0)
      // would raise the global depth with nothing to close it.
      if (Depth > 0) Owner->BeginEvents(Depth);
    }
  } Restore{O, D, Watching};
  TDrawForm::ShowModal(Owner);
}

void TDrawFrameForm::Moved() {
  if (!OnMoved.Assigned() || !Device) return;
  TBracket B(this, false);
  OnMoved();
}

void TDrawFrameForm::UpdateClient(bool) {
  if (!Device) {  // while the form is made or disposed: no tree to paint
    TDrawForm::UpdateClient(false);
    return;
  }
  TBracket B(this, false);
  TDrawForm::UpdateClient(false);
  const TSize S = GetClientSize();
  if (Device) {
    Device->InvalidateRect({0, 0, S.CX, S.CY});
    Device->UpdateRequested = true;
  }
  if (OnClientResize.Assigned()) OnClientResize(S.CX, S.CY);
}

// ---- painting ----

void TDrawFrameForm::Draw(TDevDrawSurface* ASurface) {
  if (!Device || !ASurface) return;
  TRect U{};
  if (ASurface->GetUpdateRect(U)) Device->Invalidated = true;
  if (Device->UpdateRequested && ASurface->Drawer)
    Device->UpdateRegions(RootFrame, {0, 0}, {0, 0, ASurface->Drawer->GetWidth(), ASurface->Drawer->GetHeight()});
  // Read again: the region pass may have invalidated more, and all of it is
  // presented when the paint ends.
  if (Device->Invalidated && ASurface->GetUpdateRect(U)) {
    if (ExtraDraws && CallExtraDraws(ExtraDraws, U)) {
      Device->InvalidateRect(U);
      ASurface->GetUpdateRect(U);
    }
    ASurface->FillRect({0, 0, GetWidth(), GetHeight()}, Color);
    struct TPaintDepth {
      TFormDevice* Device;
      explicit TPaintDepth(TFormDevice* D) : Device(D) { ++Device->PaintDepth; }
      ~TPaintDepth() { --Device->PaintDepth; }
    } Depth(Device);
    Device->PaintFrames(ASurface, RootFrame, {0, 0}, U);
  }
  Device->UpdateRequested = false;
  Device->Invalidated = false;
}

void kxDrawFrameForm_Init() { DumpLog = New<TDumpLog>(); }

void kxDrawFrameForm_Final() { Free(std::exchange(DumpLog, nullptr)); }
