/*
 * Implements a window as a pair: TDrawFormServices turns the general window operations into calls
 * on its TServiceForm, and the form hands its events back. Keys, moves and resizes travel through
 * hooks bound in Create, while closing, hiding and presses arrive through the form's overrides,
 * which also keep the owned-window lists in step. Each half points at the other, so either Dispose
 * cuts the other's pointer before letting go, and operations on the services test Form for nil.
 */
#include "app/kxDrawFormServices.h"

#include <utility>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "app/kxForms.h"
#include "app/kxFormsUtils.h"
#include "core/Rounding.h"
#include "core/kxLists.h"
#include "imaging/kxImage.h"

namespace {

// The windows do not take the mouse from their owner's owned windows, and
// no shadow is drawn around owned windows.
constexpr bool OwnedFormsTakeMouse = false;
constexpr bool OwnedFormShadow = false;

// One per theme (light 0, dark 1), made on first use, freed by the final.
TControlStyles* SharedStyles[2] = {nullptr, nullptr};

// A frame-event bracket on Form for the length of a scope.
class TEventBracket {
 public:
  // A nil form makes the bracket do nothing. It takes no reference, so the form must outlive the
  // scope.
  explicit TEventBracket(TDrawFrameForm* Form) : FForm(Form) {
    if (FForm) FForm->BeginEvents(1);
  }
  ~TEventBracket() {
    if (FForm) FForm->EndEvents();
  }
  TEventBracket(const TEventBracket&) = delete;
  TEventBracket& operator=(const TEventBracket&) = delete;

 private:
  TDrawFrameForm* FForm;
};

// The colour is set first because New already builds the form, inside TDrawFormServices::Create.
// It stays the default afterwards.
TFormServices* AllocDrawFormServices(TFrameFormStyle Style, TColor Color) {
  SetDefaultFormColor(Color);
  return New<TDrawFormServices>(Style);
}

// The factory found at init, put back by the final.
TAllocFormFunc PrevAllocForm = nullptr;

}  // namespace

TControlStyles* GetSharedRootStyles(uint8_t Theme) { return SharedStyles[Theme ? 1 : 0]; }

// ---- TRootControl ----

void TRootControl::GetPaintBounds(TRect& Rect) { Rect = {0, 0, 0, 0}; }

void TRootControl::Resized() { TFrameControl::Resized(); }

// SharedStyles keeps the reference New gave, and each root adds its own: two light windows that
// asked make three. A root keeps its cached styles even after FreeSharedRootStyles, while a later
// root gets a new object.
TControlStyles* TRootControl::GetStyles() {
  if (Styles) return Styles;
  TControlStyles*& Shared = SharedStyles[Theme ? 1 : 0];
  if (!Shared) {
    TDrawFrame* F = GetFrame();
    Shared = New<TControlStyles>(GetStylesStore(Theme ? 1 : 0), F ? F->Device : nullptr);
  }
  Styles = Shared;
  Styles->AddRef();
  return Styles;
}

// ---- TServiceForm ----

void TServiceForm::Dispose() {
  TDrawFormServices* S = Services;
  if (S) {
    // Owned windows go while this one is still whole, and the owner's list must lose its uncounted
    // entry before the services can be freed.
    S->CloseOwnedForms();
    S->LeaveOwner();
  }
  if (RootControl) {
    RootControl->FreeChildren();
    // The root leaves its frame: the frame form frees the frame tree itself.
    RootControl->SetFrame(nullptr);
    if (RootControl->Styles) std::exchange(RootControl->Styles, nullptr)->Release();
  }
  if (ShadowForm) Free(std::exchange(ShadowForm, nullptr));
  if (S) {
    Services = nullptr;
    if (S->Form == this) S->Form = nullptr;
    // The root goes with the form: the services no longer have one.
    if (S->Root == RootControl) S->SetRootControl(nullptr);
    // This may be the last reference and dispose the services. Their Form is nil by now, so they
    // do not free this form a second time.
    S->Release();
  }
  if (RootControl) std::exchange(RootControl, nullptr)->Release();
  TDrawFrameForm::Dispose();
}

void TServiceForm::NotifyChange(TFormNotifyEvent Kind) {
  {
    // Declared before the bracket and so destroyed after it: EndEvents still runs on a live form
    // when a handler drops the last other reference.
    const TRef<TServiceForm> Hold = TRef<TServiceForm>::Share(this);
    TEventBracket Bracket(this);
    if (Services) {
      switch (Kind) {
        case fneActivate:
        case fneDeactivate:
        case fneNCClick:
          Services->CloseOwnedForms();
          break;
        case fneVisibleChanged:
          if (!Visible) {
            if (ShadowForm) Free(std::exchange(ShadowForm, nullptr));
            Services->CloseOwnedForms();
            Services->LeaveOwner();
          }
          break;
        default:
          break;
      }
    }
    // Services is tested again after this call, because Dispose clears it.
    TDrawFrameForm::NotifyChange(Kind);
    // The window's activation changes reach the services' subscribers too
    // (a focused editor blinks its caret only in an active window).
    if ((Kind == fneActivate || Kind == fneDeactivate) && Services && Services->Events)
      Services->Events->Notify(FormNotifyEventId(Kind), nullptr);
  }
}

void TServiceForm::AdjustBounds(TRect& Rect) {
  TDrawFrameForm::AdjustBounds(Rect);
  if (!Services) return;
  const TSize Min = Services->MinSize;
  // The edge being dragged gives way: a left (top) edge moving right of
  // (below) where it is now is the one being dragged.
  if (int64_t(Rect.Right) - Rect.Left < Min.CX) {
    // With a minimum of 300 and a window at 100..500, dragging the left edge to 350 leaves 150;
    // 100 < 350, so Left becomes 500 - 300 = 200. Dragging the right edge to 250 leaves Left at
    // 100, so Right becomes 400.
    if (Bounds.Left < Rect.Left)
      Rect.Left = Rect.Right - Min.CX;
    else
      Rect.Right = Rect.Left + Min.CX;
  }
  // Same rule for the height. The difference is taken in 64 bits, so extreme coordinates cannot
  // overflow it.
  if (int64_t(Rect.Bottom) - Rect.Top < Min.CY) {
    if (Bounds.Top < Rect.Top)
      Rect.Top = Rect.Bottom - Min.CY;
    else
      Rect.Bottom = Rect.Top + Min.CY;
  }
}

void TServiceForm::CloseQuery(TKxCloseAction& Action) {
  if (Services && Services->OnCloseQuery && !Services->OnCloseQuery(Services)) {
    Action = caNone;
    return;
  }
  // A form without services is freed on closing.
  switch (Services ? Services->CloseMode : fcm_Free) {
    case fcm_Hide:
      Action = caHide;
      break;
    case fcm_Free:
      Action = caFree;
      break;
    default:
      Action = caHide;
      SYS_ASSERT(false, "", "kxDrawFormServices", 251);
      break;
  }
}

bool TServiceForm::DoMouse(TShiftState Shift, int32_t X, int32_t Y, int32_t Button, TMouseAction Action) {
  const bool Owning = Services && Services->OwnedList && Services->OwnedList->GetCount() > 0;
  if (OwnedFormsTakeMouse && Owning) {
    if (Action == mDown) Services->CloseOwnedForms();
    return false;
  }
  if (Action == mDown && Owning) Services->CloseOwnedForms();
  return TDrawFrameForm::DoMouse(Shift, X, Y, Button, Action);
}

// ---- TDrawFormServices ----

void TDrawFormServices::Create(TFrameFormStyle AStyle) {
  TFormServices::Create(AStyle);
  TServiceForm* F = New<TServiceForm>(PreferDeviceDrawer);
  bool InTaskbar = true;
  switch (AStyle) {
    case ffs_Standard:
      break;
    case ffs_Sizeable:
      F->SetBorderIcons(TKxBorderIcons(F->BorderIcons).Exclude(biMinimize));
      break;
    case ffs_Fixed:
      F->SetStyle(fsDialog);
      break;
    case ffs_Dialog:
      F->SetStyle(fsDialog);
      // Built from an empty set, so the system menu is the only icon left; the sizeable dialog
      // adds maximize in the same way.
      F->SetBorderIcons(TKxBorderIcons().Include(biSystemMenu));
      InTaskbar = false;
      break;
    case ffs_SizeableDialog:
      F->SetBorderIcons(TKxBorderIcons().Include(biSystemMenu).Include(biMaximize));
      InTaskbar = false;
      break;
    case ffs_Popup:
    case ffs_DragObject:
      F->SetStyle(fsPopup);
      InTaskbar = false;
      break;
  }
  F->SetTaskbarVisible(InTaskbar);
  PosHelper = New<TFormPosHelper>(F);
  TRootControl* R = New<TRootControl>(F->RootFrame);
  R->Theme = DarkTheme;
  // Keys take two steps: the form's OnKey calls HandleKey, which picks a window and calls that
  // window's KeyHandler. This lets an owner pass its keys to a pop-up's root.
  KeyHandler = TMethod<void(TKeyboardData*)>::Bind<&TFrameControl::DispatchKey>(R);
  F->OnKey = TMethod<void(TKeyboardData*)>::Bind<&TDrawFormServices::HandleKey>(this);
  F->OnClientResize = TMethod<void(int32_t, int32_t)>::Bind<&TFrameControl::SetSize>(R);
  F->OnMoved = TMethod<void()>::Bind<&TFrameHandler::Moved>(R);
  const TSize C = F->GetClientSize();
  // The form was made before OnClientResize was bound, so the root gets its first size by hand.
  R->SetSize(C.CX, C.CY);
  SetRootControl(R);
  F->RootControl = R;
  F->Services = this;
  // The reference behind F->Services, given back by TServiceForm::Dispose.
  AddRef();
  Form = F;
}

void TDrawFormServices::Dispose() {
  // Must come first: detaching needs the form and its controller to close open brackets and give
  // the client its old handler back.
  SetInputClient(nullptr);
  if (PosHelper) Free(std::exchange(PosHelper, nullptr));
  CloseOwnedForms();
  LeaveOwner();
  if (TServiceForm* F = std::exchange(Form, nullptr)) {
    // Cut the form's tie first: its disposal must not release these services again.
    F->Services = nullptr;
    Free(F);
  }
  TFormServices::Dispose();
  if (OwnedList) Free(std::exchange(OwnedList, nullptr));
  if (MenuServices) Free(std::exchange(MenuServices, nullptr));
}

void TDrawFormServices::SetEnabled(bool Value) {
  if (Value == Enabled) return;
  Enabled = Value;
  // The form checks InputDisabled for the mouse and the wheel but not in DoKey; keys are stopped
  // by the Enabled test in HandleKey.
  if (Form) Form->InputDisabled = !Value;
}

UnicodeString TDrawFormServices::GetCaption() { return Form ? Form->Caption : UnicodeString(); }

void TDrawFormServices::SetCaption(const UnicodeString& Text) {
  if (Form) Form->SetCaption(Text);
}

bool TDrawFormServices::GetFlag(TFrameFormFlag Flag) {
  if (!Form) return false;
  switch (Flag) {
    case fff_Vsible: return Form->Visible;
    case fff_Minimized: return Form->State.Contains(wfMinimized);
    case fff_Maximized: return Form->State.Contains(wfMaximized);
    case fff_FullScreen: return Form->IsFullScreen();
    case fff_HWAccelerated: return Form->GetDrawMode() == ddm_Hardware;
  }
  return false;
}

void TDrawFormServices::SetFlag(TFrameFormFlag Flag, bool Value) {
  if (!Form) return;
  switch (Flag) {
    case fff_Vsible:
      if (Form->Visible != Value) Form->SetVisible(Value);
      break;
    case fff_Minimized:
    case fff_Maximized: {
      const TWindowFlags Bit = Flag == fff_Minimized ? wfMinimized : wfMaximized;
      // Works on a copy and changes one flag, so the others survive: minimizing a maximized window
      // asks for both flags.
      TKxFormState S = Form->State;
      if (Value)
        S.Include(Bit);
      else
        S.Exclude(Bit);
      Form->SetWindowState(S);
      break;
    }
    case fff_FullScreen:
      if (Form->IsFullScreen() != Value) {
        Form->SetFullScreen(Value);
        // Form is read again because the switch can run handlers, and the form's disposal sets it
        // to nil.
        if (Form && Form->RootControl) {
          const TSize C = Form->GetClientSize();
          Form->RootControl->SetSize(C.CX, C.CY);
        }
      }
      break;
    case fff_HWAccelerated:
      Form->SetDrawMode(Value ? ddm_Hardware : ddm_Software);
      break;
  }
}

TRect TDrawFormServices::GetBounds() { return Form ? Form->Bounds : TRect{0, 0, 0, 0}; }

void TDrawFormServices::SetBounds(const TRect& R) {
  if (Form) Form->SetBounds(R);
}

bool TDrawFormServices::IsActive() { return Form && Form->IsActive(); }

TMenuServices* TDrawFormServices::GetMenuServices() {
  // While the hook is nil nothing is remembered, so a later call tries again.
  if (MenuServices || !AllocMenuServicesFunc) return MenuServices;
  const intptr_t Handle = Form && Form->Controller ? Form->Controller->GetHandle() : 0;
  MenuServices = AllocMenuServicesFunc(Handle, Root ? Root->GetStyles() : nullptr);
  if (MenuServices) MenuServices->OnMenuUpdate = TMenuUpdateProc::Bind<&TDrawFormServices::MenuChanged>(this);
  return MenuServices;
}

void TDrawFormServices::MenuChanged(TObject* Sender) {
  // UpdateClient marks the whole client area for painting and sends its size to the root through
  // OnClientResize.
  if (Sender && Sender == MenuServices && Form) Form->UpdateClient(true);
}

void TDrawFormServices::SetDefaultCursor(int32_t Id) {
  TFormServices::SetDefaultCursor(Id);
  // The form copies this to the device before each mouse dispatch, so a new cursor shows with the
  // next routed mouse action.
  if (Form) Form->DefaultCursor = Id;
}

uint8_t TDrawFormServices::ShowModal(TFormServices* Owner) {
  // Cleared first, so a window closed without EndModal answers 0.
  ModalResult = 0;
  if (!Form) return 0;
  TKxForm* OwnerForm = nullptr;
  // The cast needs this class check; with an owner of another kind the form runs without one.
  if (Owner && Owner->InheritsFrom(TDrawFormServices::ClassInfo()))
    OwnerForm = static_cast<TDrawFormServices*>(Owner)->Form;
  // A caFree close drops the form's reference while the modal loop runs. Without this one,
  // ModalResult could be read from freed services.
  const TRef<TDrawFormServices> Hold = TRef<TDrawFormServices>::Share(this);
  Form->ShowModal(OwnerForm);
  return ModalResult;
}

void TDrawFormServices::SetInputClient(TTextInputClient* Client) {
  TFormController* C = Form ? Form->Controller : nullptr;
  if (!C || Client == C->InputClient) return;
  if (TTextInputClient* Old = C->InputClient) {
    // Once detached, the old client's ice_EndUpdate no longer matches in HandleInput. Brackets it
    // left open are closed here, or the form would stay inside them and not paint.
    for (; InputBracketDepth > 0; --InputBracketDepth) Form->EndEvents();
    Old->SetHandler(PrevInputHandler);
  }
  // The controller attaches first, so that SetHandler below returns the controller's handler,
  // which HandleInput then calls on.
  C->SetInputClient(Client);
  if (Client)
    PrevInputHandler = Client->SetHandler(TTextInputClientEventHandler::Bind<&TDrawFormServices::HandleInput>(this));
  else
    PrevInputHandler = TTextInputClientEventHandler();
}

TTextInputClient* TDrawFormServices::GetInputClient() {
  return Form && Form->Controller ? Form->Controller->InputClient : nullptr;
}

void TDrawFormServices::HandleInput(TTextInputClient* Client, TTextInputClientEventID EventId, TObject* Data) {
  TTextInputClient* Attached = GetInputClient();
  // Brackets follow the attached client only, and an end without a begin is ignored, so
  // InputBracketDepth does not fall below zero. The event is passed on in either case.
  if (Form && Client && Client == Attached) {
    if (EventId == ice_BeginUpdate) {
      Form->BeginEvents(1);
      ++InputBracketDepth;
    } else if (EventId == ice_EndUpdate && InputBracketDepth > 0) {
      --InputBracketDepth;
      Form->EndEvents();
    }
  }
  if (PrevInputHandler) PrevInputHandler(Client, EventId, Data);
}

void TDrawFormServices::Repaint() {
  if (!Form) return;
  // Closing the empty bracket does the painting. Inside an outer bracket nothing is painted here;
  // it waits for the outermost EndEvents.
  TEventBracket Bracket(Form);
}

bool TDrawFormServices::SetOwner(TFormServices* Owner) {
  if (!Form || Form->Visible) return false;
  if (!Owner || !Owner->InheritsFrom(TDrawFormServices::ClassInfo())) {
    Form->ShowOwned(nullptr);
    return true;
  }
  auto* O = static_cast<TDrawFormServices*>(Owner);
  OwnerServices = O;
  if (!O->OwnedList) O->OwnedList = New<TList>();
  Form->ShowOwned(O->Form);
  // Listed only after the show, and only if still visible. Notices that make the owner close its
  // windows during the show therefore miss this one, and a window hidden at once leaves no entry.
  if (Form && Form->Visible) {
    // OwnedFormShadow is off: no shadow window is made.
    static_assert(!OwnedFormShadow);
    if (O->OwnedList->IndexOf(this) < 0) O->OwnedList->Add(this);
  }
  return true;
}

void TDrawFormServices::LeaveOwner() {
  // Clearing the pointer first makes a second call harmless; hiding and both Dispose methods come
  // through here.
  if (TDrawFormServices* O = std::exchange(OwnerServices, nullptr))
    if (O->OwnedList) O->OwnedList->Remove(this);
}

void TDrawFormServices::CloseOwnedForms() {
  while (OwnedList && OwnedList->GetCount() > 0) {
    // Taken off the list before closing, so the loop advances even if OnCloseQuery refuses. The
    // count is read anew each round because Close can run code that changes the list. With A and
    // then B listed, B closes first.
    auto* E = static_cast<TDrawFormServices*>(OwnedList->Extract(OwnedList->GetCount() - 1));
    E->OwnerServices = nullptr;
    if (TServiceForm* F = E->Form) {
      if (F->ShadowForm) Free(std::exchange(F->ShadowForm, nullptr));
      F->Close();
    }
  }
}

void TDrawFormServices::EndModal(uint8_t Result) {
  if (!Form) {
    ModalResult = 0;
    return;
  }
  // Closing may free the form and drop its reference on these services. During a modal run,
  // ShowModal's Hold keeps them alive for the write below.
  Form->Close();
  ModalResult = Result;
}

TRect TDrawFormServices::GetNormalBounds() {
  return PosHelper ? PosHelper->GetNormalRect() : GetBoundsRect(this);
}

bool TDrawFormServices::SetProgressValue(uint16_t Value) {
  return Form && Form->Controller && Form->Controller->SetProgressValue(Value);
}

void TDrawFormServices::SetOverlayImage(TImage* Image, bool OwnsImage, float Alpha) {
  // Alpha is scaled to 256 steps: 0.5 gives 128 and 1.0 gives 256.
  if (Form && Form->Controller)
    Form->Controller->SetOverlayImage(Image ? Image->GetBitmap() : nullptr, RoundHalfEven(Alpha * 256.0f));
  // An owned image is released even when no form or controller took the overlay, so the caller
  // gives up its reference in every case.
  if (OwnsImage && Image) Image->Release();
}

void TDrawFormServices::SetProgressState(TFormProgressState State) {
  if (Form && Form->Controller) Form->Controller->SetProgressState(State);
}

void TDrawFormServices::InvalidateAll() {
  if (Root)
    for (int32_t I = 0; I < Root->ChildCount; ++I)
      if (TFrameControl* C = Root->Children[size_t(I)]) C->InvalidateFrameControl();
  Repaint();
}

void TDrawFormServices::HandleKey(TKeyboardData* Data) {
  if (OwnedList && OwnedList->GetCount() > 0) {
    // Only this window's own list is consulted. The newest entry gets the key, and if it is
    // disabled the key is dropped rather than given to the owner.
    auto* P = static_cast<TDrawFormServices*>(OwnedList->Last());
    const TRef<TDrawFormServices> Hold = TRef<TDrawFormServices>::Share(P);
    // The form's key handling has opened a bracket on the owner only; this one lets the pop-up
    // repaint after the key.
    TEventBracket Bracket(P->Form);
    if (P->Enabled && P->KeyHandler) P->KeyHandler(Data);
    return;
  }
  if (Enabled && KeyHandler) KeyHandler(Data);
}

// ---- module ----

void kxDrawFormServices_Init() {
  PrevAllocForm = AllocFormFunc;
  AllocFormFunc = AllocDrawFormServices;
}

void FreeSharedRootStyles() {
  // Each slot is nil before its release, so the next root to ask builds new styles.
  for (TControlStyles*& S : SharedStyles)
    if (S) std::exchange(S, nullptr)->Release();
}

void kxDrawFormServices_Final() {
  AllocFormFunc = PrevAllocForm;
  PrevAllocForm = nullptr;
  FreeSharedRootStyles();
}
