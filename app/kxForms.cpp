/*
 * Keeps the process's live forms in a list, holds each form's cached window state, and passes
 * requests to the platform through its controller. A setter tries the controller first, and only
 * when that declines does the request become a TFormUpdate record. Records from both sides meet in
 * ApplyFormUpdates, where ApplyOne compares each with the cache, so a record that changes nothing
 * notifies nobody. Modal showing runs a nested message loop in the controller until the form's
 * Visible cache turns False. Form and controller point at each other, and the form's disposal cuts
 * the controller's pointer first, so controller code checks Form before using it.
 */
#include "app/kxForms.h"

#include <vector>

#include "app/kxApplication.h"

uint8_t DarkTheme = 0;

namespace {

// Newest form first, chained through TKxForm::Next; the list holds no references.
TKxForm* FirstForm = nullptr;
int32_t FormCount = 0;
TFormControllerFactory ControllerFactory = nullptr;
TColor3 DefaultColor{255, 255, 255};
// Tells a stored white from no stored colour; DefaultColor alone could not.
bool DefaultColorSet = false;

// Clamps a 64-bit sum to the int32_t range: a left edge of 2147483000 with a width of 1000 gives
// 2147484000, which becomes 2147483647 instead of wrapping to a negative right edge.
int32_t Sat32(int64_t V) { return V > INT32_MAX ? INT32_MAX : (V < INT32_MIN ? INT32_MIN : int32_t(V)); }

// Packs the stored bytes with R in bits 16 to 23 and alpha forced to 255.
// SetDefaultFormColor(0x00112233) stores B 0x33, G 0x22 and R 0x11, which comes back here as
// 0xFF112233.
TColor DefaultFormColor() {
  TColor3 C;
  if (!GetDefaultFormColor(C)) return FColorAWhite;
  return 0xFF000000u | TColor(C.R) << 16 | TColor(C.G) << 8 | TColor(C.B);
}

// Walks the addresses of the links rather than the forms, so removing the head needs no case of
// its own. A form that is not in the list leaves FormCount as it is.
void UnlinkForm(TKxForm* Form) {
  for (TKxForm** P = &FirstForm; *P; P = &(*P)->Next)
    if (*P == Form) {
      *P = Form->Next;
      Form->Next = nullptr;
      --FormCount;
      return;
    }
}

// Applies one record to the form's cache; whether it changed the cache.
bool ApplyOne(TKxForm* Form, const TFormUpdate& U) {
  switch (U.Kind) {
    case fneActivate:
      if (Form->Active) return false;
      // An owner with a modal child must not become active: the child is raised and told instead.
      // Answering False leaves the owner's Active unset and sends no fneActivate to its
      // subscribers.
      if (Form->Controller && Form->Controller->ModalChild) {
        TFormController* Child = Form->Controller->ModalChild;
        Child->BringToFront();
        Child->OwnerActivated();
        return false;
      }
      Form->Active = true;
      return true;
    case fneDeactivate:
      if (!Form->Active) return false;
      Form->Active = false;
      return true;
    case fneCaptionChanged:
      if (Form->Caption == U.Caption) return false;
      Form->Caption = U.Caption;
      return true;
    case fneCaptureChanged:
      // Capture has no field in the cache, so such a record is reported and never notified.
      SYS_ASSERT(false, "", "kxForms", 893);
      return false;
    case fneCursorChanged:
      if (Form->Cursor == U.Cursor) return false;
      Form->Cursor = U.Cursor;
      return true;
    case fneVisibleChanged:
      if (Form->Visible == U.Visible) return false;
      Form->Visible = U.Visible;
      return true;
    case fneTaskBarVisibleChanged:
      if (Form->TaskbarVisible == U.TaskbarVisible) return false;
      Form->TaskbarVisible = U.TaskbarVisible;
      return true;
    case fneStayOntopChanged:
      if (Form->StayOnTop == U.StayOnTop) return false;
      Form->StayOnTop = U.StayOnTop;
      return true;
    case fneStateChanged:
      if (Form->State == U.State) return false;
      Form->State = U.State;
      return true;
    case fneStyleChanged:
      if (Form->Style == U.Style) return false;
      Form->Style = U.Style;
      return true;
    case fneBorderIconsChanged:
      if (Form->BorderIcons == U.BorderIcons) return false;
      Form->BorderIcons = U.BorderIcons;
      return true;
    case fnePosChanged: {
      TRect& B = Form->Bounds;
      if (U.Pos.X == B.Left && U.Pos.Y == B.Top) return false;
      // The size is taken before B is overwritten, in 64 bits because the difference of two
      // int32_t edges can exceed 32. A move keeps width and height unless an edge has to be
      // clamped.
      const int64_t W = int64_t(B.Right) - B.Left, H = int64_t(B.Bottom) - B.Top;
      B = {U.Pos.X, U.Pos.Y, Sat32(U.Pos.X + W), Sat32(U.Pos.Y + H)};
      return true;
    }
    case fneSizeChanged: {
      TRect& B = Form->Bounds;
      if (int64_t(U.Size.CX) == int64_t(B.Right) - B.Left && int64_t(U.Size.CY) == int64_t(B.Bottom) - B.Top)
        return false;
      B = Bounds(B.Left, B.Top, U.Size.CX, U.Size.CY);
      return true;
    }
    // fneNCClick ends here too: it describes no state that could be cached.
    default:
      SYS_ASSERT(false, "", "kxForms", 894);
      return false;
  }
}

}  // namespace

// ---- module functions ----

void SetFormControllerFactory(TFormControllerFactory Factory) {
  SYS_ASSERT(ControllerFactory == nullptr, "", "kxForms", 352);
  ControllerFactory = Factory;
}

TFormControllerFactory GetFormControllerFactory() { return ControllerFactory; }

int32_t GetFormCount() { return FormCount; }
TKxForm* GetFirstForm() { return FirstForm; }
TKxForm* GetNextForm(TKxForm* Form) { return Form ? Form->Next : nullptr; }

bool ModalRunUnderWay() {
  for (TKxForm* F = FirstForm; F; F = F->Next)
    if (F->Controller && F->Controller->InModalRun) return true;
  return false;
}

TKxForm* FindFormByHandle(intptr_t Handle) {
  for (TKxForm* F = FirstForm; F; F = F->Next)
    if (F->Controller && F->Controller->GetHandle() == Handle) return F;
  return nullptr;
}

void SetDefaultFormColor(TColor Color) {
  DefaultColor = {uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16)};
  DefaultColorSet = true;
}

// Color is written in both cases, so a caller may use it without looking at the answer.
bool GetDefaultFormColor(TColor3& Color) {
  Color = DefaultColorSet ? DefaultColor : TColor3{255, 255, 255};
  return DefaultColorSet;
}

// Form must not be nil; callers check. As the last record is applied first, the earlier of two
// records of the same kind wins: captions "A" then "B" leave "A" in the cache, and each notifies
// if it changed the cache when applied.
void ApplyFormUpdates(TKxForm* Form, const TFormUpdate* Updates, int32_t Count) {
  if (Count < 1) {
    SYS_ASSERT(false, "", "kxForms", 801);
    return;
  }
  // A subscriber may free the form while it is being notified.
  const TRef<TKxForm> Hold = TRef<TKxForm>::Share(Form);
  // Remembers which records took effect, since notifying has to wait until the whole batch is in
  // the cache.
  std::vector<uint8_t> Changed(size_t(Count), 0);
  for (int32_t I = Count - 1; I >= 0; --I) Changed[size_t(I)] = ApplyOne(Form, Updates[I]);
  for (int32_t I = 0; I < Count; ++I)
    if (Changed[size_t(I)]) Form->NotifyChange(Updates[I].Kind);
}

void kxForms_Init() {}

// Back to the start values; clearing the factory also lets a later registration pass the assertion
// in SetFormControllerFactory. Live forms are not touched.
void kxForms_Final() {
  ControllerFactory = nullptr;
  DefaultColorSet = false;
  DefaultColor = {255, 255, 255};
  DarkTheme = 0;
}

// ---- TKxForm ----

void TKxForm::Create(TFormControllerFactory Factory) {
  TRefObject::Create();
  // Objects and Events must exist before the factory runs, because a controller may already report
  // updates, and those notify through Events.
  Objects = New<TList>();
  Events = New<TEvents>(this, 16);
  if (!Factory) Factory = ControllerFactory;
  SYS_ASSERT(Factory != nullptr, "", "kxForms", 392);
  // The factory's result is not used: TFormController::Create stores the controller in the form,
  // and the next assertion checks that it did.
  if (Factory) Factory(this);
  SYS_ASSERT(Controller != nullptr, "", "kxForms", 395);
  Color = Controller ? Controller->GetDefaultColor() : DefaultFormColor();
  // Set directly, without notification, and after the factory: whatever the controller reported
  // for these five fields while being made is replaced. Bounds, Caption and Visible keep what it
  // reported.
  State = TKxFormState();
  Style = fsNormal;
  StayOnTop = false;
  Cursor = 0;
  BorderIcons = TKxBorderIcons::FromBits(7);
  AdjustData = New<TAdjustBoundsData>();
  Next = FirstForm;
  FirstForm = this;
  ++FormCount;
}

void TKxForm::Dispose() {
  // Done first, so that neither GetFirstForm nor FindFormByHandle can find the form while it is
  // being torn down, and subscribers of event 0 already see the lower count.
  UnlinkForm(this);
  // A handler on the stack may keep the controller alive past this form:
  // from here on it passes nothing to the form, also none of the notices
  // that tearing the form down may raise (a capture released, a repaint).
  // Every road from the controller to the form checks Form at each call;
  // one that calls into the form more than once holds the form for each
  // call and looks at Form again afterwards.
  if (Controller) Controller->Form = nullptr;
  if (Events) Events->Notify(FormEventDisposing, nullptr);
  if (Objects) {
    Objects->Clear();
    Free(std::exchange(Objects, nullptr));
  }
  // Each field is nil before its object is freed, so code running during the free finds no
  // dangling pointer. Events goes after Objects and Controller.
  Free(std::exchange(Controller, nullptr));
  Free(std::exchange(Events, nullptr));
  Free(std::exchange(KeyData, nullptr));
  Free(std::exchange(MouseData, nullptr));
  Free(std::exchange(WheelData, nullptr));
  Free(std::exchange(AdjustData, nullptr));
  TRefObject::Dispose();
}

void TKxForm::Paint(const TRect&) {}

// Subscribers hear of the new size before the form's own Resized runs.
void TKxForm::NotifyChange(TFormNotifyEvent Kind) {
  Events->Notify(FormNotifyEventId(Kind), nullptr);
  if (Kind == fneSizeChanged) Resized();
}

// Reached from SetBounds only when the controller declined. The rectangle travels in AdjustData,
// and whatever the subscribers leave there is handed back.
void TKxForm::AdjustBounds(TRect& Rect) {
  AdjustData->Rect = Rect;
  Events->Notify(FormEventAdjustBounds, AdjustData);
  Rect = AdjustData->Rect;
}

void TKxForm::CloseQuery(TKxCloseAction& Action) { Action = caHide; }

void TKxForm::Resized() {}

void TKxForm::DoKey(TShiftState Shift, uint16_t& Key, TKeyAction Action) {
  if (!KeyData) KeyData = New<TKeybordData>();
  KeyData->Shift = Shift;
  KeyData->Key = Key;
  KeyData->Action = Action;
  Events->Notify(FormEventKey, KeyData);
  Key = KeyData->Key;
}

bool TKxForm::DoMouse(TShiftState Shift, int32_t X, int32_t Y, int32_t Button, TMouseAction Action) {
  if (!MouseData) MouseData = New<kxForms::TMouseData>();
  MouseData->Shift = Shift;
  MouseData->X = X;
  MouseData->Y = Y;
  MouseData->Button = Button;
  MouseData->Action = Action;
  return Events->Notify(FormEventMouse, MouseData);
}

void TKxForm::DoMouseWheel(TShiftState Shift, int32_t X, int32_t Y, TWheelParams& Params) {
  if (!WheelData) WheelData = New<TMouseWheelData>();
  WheelData->Shift = Shift;
  WheelData->X = X;
  WheelData->Y = Y;
  WheelData->Params = Params;
  Events->Notify(FormEventWheel, WheelData);
  // The record holds a copy of Params, so a capture made by a subscriber has to be carried back to
  // the caller's Params.
  Params.Capture(WheelData->Params.Owner);
}

void TKxForm::ShowModal(TKxForm* Owner) {
  if (Visible) return;
  ShownOwned = false;
  if (Controller) Controller->ShowModal(Owner ? Owner->Controller : nullptr);
}

void TKxForm::ShowOwned(TKxForm* Owner) {
  if (Visible) return;
  if (Controller) Controller->Show(Owner ? Owner->Controller : nullptr);
  // Must follow the controller's Show: the base Show goes through SetVisible, which clears the
  // flag.
  ShownOwned = true;
}

// Fill sets only the field that belongs to Kind; the batch of one then takes the same compare and
// notify path as the controller's reports.
template <class F>
void TKxForm::ApplyLocal(TFormNotifyEvent Kind, F Fill) {
  TFormUpdate U;
  U.Kind = Kind;
  Fill(U);
  ApplyFormUpdates(this, &U, 1);
}

// Size stands before position, so position is applied first and size is notified first. From
// (10,10,110,60) to (30,40,230,140), the move gives (30,40,130,90) and the size 200 x 100 then
// gives the target. Event 8 goes out, Resized runs, then event 7. A pure move sends event 7 alone.
void TKxForm::SetBounds(const TRect& Rect) {
  if (Controller && Controller->SetBounds(Rect)) return;
  TRect R = Rect;
  AdjustBounds(R);
  TFormUpdate U[2];
  U[0].Kind = fneSizeChanged;
  U[0].Size = RectSize(R);
  U[1].Kind = fnePosChanged;
  U[1].Pos = {R.Left, R.Top};
  ApplyFormUpdates(this, U, 2);
}

void TKxForm::SetCaption(const UnicodeString& Text) {
  if (Controller && Controller->SetCaption(Text)) return;
  ApplyLocal(fneCaptionChanged, [&](TFormUpdate& U) { U.Caption = Text; });
}

void TKxForm::SetCursor(int32_t Id) {
  if (Controller && Controller->SetCursor(Id)) return;
  ApplyLocal(fneCursorChanged, [&](TFormUpdate& U) { U.Cursor = Id; });
}

void TKxForm::SetVisible(bool Value) {
  ShownOwned = false;
  if (Controller && Controller->SetVisible(Value)) return;
  ApplyLocal(fneVisibleChanged, [&](TFormUpdate& U) { U.Visible = Value; });
}

void TKxForm::SetTaskbarVisible(bool Value) {
  if (Controller && Controller->SetTaskbarVisible(Value)) return;
  ApplyLocal(fneTaskBarVisibleChanged, [&](TFormUpdate& U) { U.TaskbarVisible = Value; });
}

void TKxForm::SetStayOnTop(bool Value) {
  if (Controller && Controller->SetStayOnTop(Value)) return;
  ApplyLocal(fneStayOntopChanged, [&](TFormUpdate& U) { U.StayOnTop = Value; });
}

void TKxForm::SetWindowState(TKxFormState AState) {
  if (Controller && Controller->SetWindowState(AState)) return;
  ApplyLocal(fneStateChanged, [&](TFormUpdate& U) { U.State = AState; });
}

void TKxForm::SetStyle(TKxFormStyle AStyle) {
  if (Controller && Controller->SetStyle(AStyle)) return;
  ApplyLocal(fneStyleChanged, [&](TFormUpdate& U) { U.Style = AStyle; });
}

void TKxForm::SetBorderIcons(TKxBorderIcons Icons) {
  if (Controller && Controller->SetBorderIcons(Icons)) return;
  ApplyLocal(fneBorderIconsChanged, [&](TFormUpdate& U) { U.BorderIcons = Icons; });
}

void TKxForm::SetBoundsXYWH(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  SetBounds(::Bounds(Left, Top, Width, Height));
}

TSize TKxForm::GetClientSize() { return RectSize(GetClientRect()); }

// The frame's share of the window stays the same. With bounds (0,0,816,639) and a client area of
// 800 x 600, asking for 1000 x 700 gives a right edge of 816 + 1000 - 800 = 1016 and a bottom of
// 739.
void TKxForm::SetClientSize(TSize Size) {
  const TSize C = GetClientSize();
  SetBounds({Bounds.Left, Bounds.Top, Sat32(int64_t(Bounds.Right) + Size.CX - C.CX),
             Sat32(int64_t(Bounds.Bottom) + Size.CY - C.CY)});
}

void TKxForm::Minimize() {
  // Works on a copy: changing State itself would make ApplyOne see no difference and skip the
  // notification. A maximized form keeps wfMaximized beside wfMinimized, whereas Maximize starts
  // from an empty set.
  TKxFormState S = State;
  SetWindowState(S.Include(wfMinimized));
  if (!Visible) Show();
}

void TKxForm::Maximize() {
  SetWindowState(TKxFormState().Include(wfMaximized));
  if (!Visible) Show();
}

void TKxForm::Restore() {
  SetWindowState(TKxFormState());
  if (!Visible) Show();
}

void TKxForm::Close() {
  if (Controller && !Controller->ModalChild) Controller->Close();
}

void TKxForm::SetColor(TColor AColor) {
  Color = AColor;
  if (Controller) Controller->SetColor(AColor);
}

void TKxForm::DoMouseWheelSteps(TShiftState Shift, int32_t X, int32_t Y, int32_t Steps) {
  TWheelParams P;
  P.Init(Steps, 0, nullptr);
  DoMouseWheel(Shift, X, Y, P);
}

bool TKxForm::IsFullScreen() { return Controller && Controller->IsFullScreen(); }
void TKxForm::SetFullScreen(bool Value) {
  if (Controller) Controller->SetFullScreen(Value);
}
bool TKxForm::IsActive() { return Controller && Controller->IsActive(); }
bool TKxForm::HasCapture() { return Controller && Controller->HasCapture(); }
// Without a controller the rectangle and origin are zero, and the two point conversions below
// return P unchanged.
TRect TKxForm::GetClientRect() { return Controller ? Controller->GetClientRect() : ZeroRect; }
TPoint TKxForm::GetClientOrigin() { return Controller ? Controller->GetClientOrigin() : ZeroPoint; }
void TKxForm::BringToFront() {
  if (Controller) Controller->BringToFront();
}
TPoint TKxForm::ClientToScreen(TPoint P) { return Controller ? Controller->ClientToScreen(P) : P; }
TPoint TKxForm::ScreenToClient(TPoint P) { return Controller ? Controller->ScreenToClient(P) : P; }
bool TKxForm::PtInClient(int32_t X, int32_t Y) { return Controller && Controller->PtInClient({X, Y}); }
void TKxForm::SetCapture() {
  if (Controller) Controller->SetCapture();
}
void TKxForm::ReleaseCapture() {
  if (Controller) Controller->ReleaseCapture();
}
void TKxForm::Invalidate() {
  if (Controller) Controller->Invalidate();
}
void TKxForm::Update() {
  if (Controller) Controller->Update();
}

// ---- TFormController ----

void TFormController::Create(TKxForm* AForm) {
  TRefObject::Create();
  SYS_ASSERT(AForm != nullptr, "", "kxForms", 937);
  if (!AForm) return;
  Form = AForm;
  AForm->Controller = this;
  // Written straight into the cache, with no notification.
  AForm->Bounds = GetBounds();
}

void TFormController::Dispose() {
  // A client still attached would keep calling a freed controller.
  if (InputClient) SetInputClient(nullptr);
  TRefObject::Dispose();
}

double TFormController::GetScaleX() { return 1.0; }
double TFormController::GetScaleY() { return 1.0; }

// The far edges are outside: in an 800 x 600 client area (799, 599) is in and (800, 0) is not. An
// empty client area contains no point.
bool TFormController::PtInClient(TPoint P) {
  const TPoint C = ScreenToClient(P);
  if (C.X < 0 || C.Y < 0) return false;
  const TRect R = GetClientRect();
  return C.X < int64_t(R.Right) - R.Left && C.Y < int64_t(R.Bottom) - R.Top;
}

void TFormController::OwnerActivated() {}

bool TFormController::IsActive() { return Form && Form->Active; }

TColor TFormController::GetDefaultColor() { return DefaultFormColor(); }

void TFormController::SetColor(const TColor&) {}

void TFormController::ShowModal(TFormController* Owner) {
  if (Owner) {
    if (Owner->ModalChild) return;
    Owner->ModalChild = this;
  }
  // The loop runs messages that may free either form; both stay readable
  // until it has ended.
  const TRef<TFormController> HoldSelf = TRef<TFormController>::Share(this);
  const TRef<TFormController> HoldOwner = TRef<TFormController>::Share(Owner);
  const TRef<TKxForm> HoldForm = TRef<TKxForm>::Share(Form);
  InModalRun = true;
  // Runs on the normal and the exception path, so neither InModalRun nor the owner's ModalChild
  // outlasts the run.
  auto Finish = [&] {
    InModalRun = false;
    if (!Owner) return;
    // Cleared before the owner is raised; otherwise ApplyOne would answer the owner's activation
    // by raising this child again.
    Owner->ModalChild = nullptr;
    // The owner's form may have been disposed during the loop, which leaves the held controller
    // with a nil Form.
    if (Owner->Form) Owner->Form->BringToFront();
  };
  try {
    if (Form) {
      Form->SetVisible(true);
      // Without an application nothing could hide the form: no loop then.
      // Between passes the loop sleeps until the platform has something for
      // the next one, so a question left open costs no wake-ups of its own.
      while (Form->Visible && Application && !Application->GetTerminated()) {
        Application->ProcessMessages();
        // The messages just handled may have hidden the form or ended the application; waiting
        // then would sleep although the run is over.
        if (!Form->Visible || !Application || Application->GetTerminated()) break;
        Application->WaitForMessages();
      }
    }
  } catch (...) {
    Finish();
    throw;
  }
  Finish();
}

// Ignores the owner here; a controller that supports owned windows overrides this.
void TFormController::Show(TFormController*) {
  if (Form) Form->SetVisible(true);
}

void TFormController::HandleInputEvent(TTextInputClient* Client, TTextInputClientEventID EventId, TObject* Data) {
  if (EventId == ice_SelectionCange) SetInputSelection(Client);
  if (PrevInputHandler) PrevInputHandler(Client, EventId, Data);
}

void TFormController::SetInputSelection(TTextInputClient*) {}

TTextInputClientEventHandler TFormController::InputHandler() {
  return TTextInputClientEventHandler::Bind<&TFormController::HandleInputEvent>(this);
}

// Say client A had handler H. Attaching A saves H; switching to B gives H back to A and saves B's
// own handler. The old client must be served first, because PrevInputHandler holds only one
// handler.
void TFormController::SetInputClient(TTextInputClient* Client) {
  if (Client == InputClient) return;
  if (InputClient) {
    const TTextInputClientEventHandler Ours = InputClient->SetHandler(PrevInputHandler);
    SYS_ASSERT(Ours == InputHandler(), "Invalid InputClient handler", "kxForms", 1024);
  }
  InputClient = Client;
  PrevInputHandler = Client ? Client->SetHandler(InputHandler()) : TTextInputClientEventHandler();
}

bool TFormController::SetProgressValue(uint16_t) { return false; }
bool TFormController::SetProgressState(TKxFormProgressState) { return false; }
bool TFormController::SetOverlayImage(TBitmap*, int32_t) { return false; }

// This and the next two do nothing once the form's disposal has cleared Form, so late platform
// reports are dropped.
void TFormController::NotifyChange(TFormNotifyEvent Kind) {
  if (Form) Form->NotifyChange(Kind);
}

void TFormController::ApplyUpdates(const TFormUpdate* Updates, int32_t Count) {
  if (Form) ApplyFormUpdates(Form, Updates, Count);
}

void TFormController::Paint(const TRect& Rect) {
  if (Form) Form->Paint(Rect);
}

// Starting from caNone means a controller without a form refuses to close, while the base
// TKxForm::CloseQuery turns the answer into caHide.
TKxCloseAction TFormController::CloseQuery() {
  if (ModalChild) return caNone;
  TKxCloseAction Action = caNone;
  if (Form) Form->CloseQuery(Action);
  return Action;
}
