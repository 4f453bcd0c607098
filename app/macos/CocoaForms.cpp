#include "app/macos/CocoaForms.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "app/jdScreen.h"
#include "app/kxApplication.h"
#include "app/kxCursorHook.h"
#include "app/macos/macInputClientEditView.h"
#include "app/macos/macKeyCodes.h"
#include "core/Rounding.h"
#include "imaging/FastDIB.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "platform/App.h"
#include "platform/Cursor.h"
#include "platform/Menu.h"
#include "platform/View.h"

TList* CursorList = nullptr;

namespace {

int32_t DeferredFreeId = 0;
TCloseCatcher* CloseCatcher = nullptr;
TAllocCursorFunc PrevAllocCursor = nullptr;

using platform::CGRect;

int32_t NI(double V) { return int32_t(RoundHalfEven(V)); }

bool IsEmptyRect(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

// A form still in the live-form list (a freed one's storage is not read).
bool FormIsLive(TKxForm* Form) {
  for (TKxForm* F = GetFirstForm(); F; F = GetNextForm(F))
    if (F == Form) return true;
  return false;
}

// Call(*Form) with the form kept whole for the call; false without a form.
// A handler may free the form (a nested loop in it, a modal box's, runs the
// form's deferred free): it is then disposed on the way out of here, which
// clears the controller's Form, so a caller with more to pass on looks at
// Form again after each call.
template <class F>
bool CallForm(TKxForm* Form, F&& Call) {
  if (!Form) return false;
  const TRef<TKxForm> Hold = TRef<TKxForm>::Share(Form);
  Call(*Form);
  return true;
}

std::shared_ptr<platform::Cursor> StandardCursor(int32_t Id) {
  using platform::Cursor;
  switch (Id) {
    case 1: return Cursor::ResizeLeftRight();
    case 2: return Cursor::ResizeUpDown();
    case 3: return Cursor::IBeam();
    case 4: return Cursor::PointingHand();
    case 5: return Cursor::Crosshair();
    case 6: return Cursor::ResizeNorthEastSouthWest();
    case 7: return Cursor::ResizeNorthWestSouthEast();
    default: break;
  }
  if (Id >= 10 && Id <= 19 && CursorList && Id - 10 < CursorList->GetCount())
    if (auto* Item = static_cast<TCursorItem*>(CursorList->GetItem(Id - 10)); Item && Item->Cursor) return Item->Cursor;
  return Cursor::Arrow();
}

// The custom-cursor factory: the image's pixels as a 32-bit bitmap and a
// cursor over them; the answer is the id for SetCursor.
uint32_t AllocCocoaCursor(TImage* Image, TPoint HotSpot) {
  TBitmap* Source = Image ? Image->GetBitmap() : nullptr;
  if (!Source || !CursorList) return 0;
  const int32_t W = Source->GetWidth(), H = Source->GetHeight();
  if (W < 1 || H < 1) return 0;
  TDibBitmap* Bitmap = NewDibBitmap(W, H, 32);
  Bitmap->CopyFrom(Source);
  std::vector<uint8_t> Rows(size_t(W) * 4 * size_t(H));
  for (int32_t Y = 0; Y < H; ++Y) std::memcpy(&Rows[size_t(Y) * 4 * size_t(W)], Bitmap->ScanLine(Y), size_t(W) * 4);
  auto* Item = New<TCursorItem>();
  Item->Bitmap = Bitmap;
  Item->HotX = HotSpot.X;
  Item->HotY = double(H) - HotSpot.Y;
  Item->Cursor = platform::Cursor::FromImage(Rows.data(), uint32_t(W), uint32_t(H), size_t(W) * 4, HotSpot.X,
                                             H - HotSpot.Y);
  return uint32_t(CursorList->Add(Item) + 10);
}

}  // namespace

int32_t GetDeferredFreeId() { return DeferredFreeId; }

uint32_t MapFormStyleMask(TKxFormStyle Style) {
  switch (Style) {
    case fsNormal: return 15;
    case fsSizeToolWindow: return 4107;
    case fsFixedToolWindow: return 4099;
    case fsSingle: return 7;
    case fsDialog: return 3;
    case fsClear:
    case fsPopup: break;
  }
  return 0;
}

bool SetWindowAppearance(platform::Window* Window, const char* Name) {
  if (!Window) return false;
  const std::string A = Name ? Name : "NSAppearanceNameAqua";
  // The appearances there are: the light ones and the dark ones.
  if (A == "NSAppearanceNameAqua" || A == "NSAppearanceNameVibrantLight") {
    Window->SetAppearance(platform::Appearance::Light);
    return true;
  }
  if (A == "NSAppearanceNameDarkAqua" || A == "NSAppearanceNameVibrantDark") {
    Window->SetAppearance(platform::Appearance::Dark);
    return true;
  }
  return false;
}

// ---- TCursorItem, TCloseCatcher ----

void TCursorItem::Dispose() {
  Cursor.reset();
  if (Bitmap) Bitmap->Release();
  Bitmap = nullptr;
  TRefObject::Dispose();
}

void TCloseCatcher::FreeFormMessage(TRefObject*, uint32_t EventID, TObject* Data) {
  if (int32_t(EventID) != DeferredFreeId || !Data) return;
  if (!Data->ClassType()->InheritsFrom(TCocoaFormController::ClassInfo())) return;
  auto* C = static_cast<TCocoaFormController*>(Data);
  // The form may have been freed meanwhile (the controller lives on through
  // the queue's reference): only a live form that still waits is freed.
  if (!C->FreePending || !C->Form || !FormIsLive(C->Form) || C->Form->Controller != C) return;
  C->FreePending = false;
  Free(C->Form);
}

// ---- TCocoaFormController ----

TFormController* CocoaFormControllerFactory(TKxForm* Form) { return New<TCocoaFormController>(Form); }

void TCocoaFormController::Create(TKxForm* AForm) {
  TFormController::Create(AForm);
  EnsureWrapper();
  Delegate = std::make_unique<TEventDelegate>();
  Delegate->DoNotify = TSendNotification::Bind<&TCocoaFormController::HandleWindowNotify>(this);
  Delegate->DoInputGrabbed = TMethod<void()>::Bind<&TCocoaFormController::HandleInputGrabbed>(this);
  AForm->PointerExitsReported = platform::App::Shared().ReportsPointerExits();
  if (platform::Window* W = NativeWindow()) {
    W->SetDelegate(Delegate.get());
    if (DarkTheme) SetWindowAppearance(W, "NSAppearanceNameVibrantDark");
  }
  if (GetFormCount() == 0 && Application) {
    DeferredFreeId = Application->AllocEventId();
    if (!CloseCatcher) CloseCatcher = New<TCloseCatcher>();
    Application->Subscribe(DeferredFreeId,
                           TEventCallBack::Bind<&TCloseCatcher::FreeFormMessage>(CloseCatcher));
  }
  WheelAccumX = WheelAccumY = 0;
  Transition = tto_None;
  // The window is made titled, closable, miniaturizable and resizable, and
  // the form starts as fsNormal: a new window covering a display is not full screen.
  Style = fsNormal;
  if (Postman)
    PostBox = CreatePostBox(Postman, TReceiveProc::Bind<&TCocoaFormController::PostBoxCloseHandler>(this));
}

void TCocoaFormController::Dispose() {
  if (PostBox) {
    PostBox->Close();
    Free(std::exchange(PostBox, nullptr));
  }
  if (GetFormCount() == 0 && CloseCatcher) {
    if (Application && DeferredFreeId)
      Application->Unsubscribe(DeferredFreeId,
                               TEventCallBack::Bind<&TCloseCatcher::FreeFormMessage>(CloseCatcher));
    Free(std::exchange(CloseCatcher, nullptr));
  }
  // An input client still attached would call back into a controller that is going.
  if (InputClient) SetInputClient(nullptr);
  if (Wrapper) {
    if (Wrapper->Window) {
      Wrapper->Window->Native().SetDelegate(nullptr);
      Wrapper->Window->release();
      Wrapper->Window = nullptr;
    }
    if (Wrapper->View) {
      Wrapper->View->DoMouse = TSendMouse();
      Wrapper->View->DoKey = TSendKey();
      Wrapper->View->DoClose = TSendClose();
      Wrapper->View->DoRefresh = TSendRefresh();
    }
    Wrapper->Release();
    Wrapper = nullptr;
  }
  InputView.reset();
  OverlayView.reset();
  Delegate.reset();
  TFormController::Dispose();
}

void TCocoaFormController::EnsureWrapper() {
  if (Wrapper) return;
  Wrapper = NewViewWrapper(TSendMouse::Bind<&TCocoaFormController::HandleViewMouse>(this),
                           TSendKey::Bind<&TCocoaFormController::HandleViewKey>(this),
                           TSendClose::Bind<&TCocoaFormController::HandleViewClose>(this),
                           TSendRefresh::Bind<&TCocoaFormController::HandleViewRefresh>(this), true);
}

platform::Window* TCocoaFormController::NativeWindow() {
  return Wrapper && Wrapper->Window ? &Wrapper->Window->Native() : nullptr;
}

double TCocoaFormController::GetScaleX() { return Wrapper ? Wrapper->ScaleX : 1.0; }
double TCocoaFormController::GetScaleY() { return Wrapper ? Wrapper->ScaleY : 1.0; }

double TCocoaFormController::MainHeight() { return Screen()->GetSize().CY; }

TRect TCocoaFormController::FrameToBounds(const CGRect& F) {
  const double Sx = GetScaleX(), Sy = GetScaleY(), S = MainHeight();
  TRect R;
  R.Left = NI(Sx * F.origin.x);
  R.Top = NI(S - Sy * (F.origin.y + F.size.height));
  R.Right = R.Left + NI(Sx * F.size.width);
  R.Bottom = R.Top + NI(Sy * F.size.height);
  return R;
}

CGRect TCocoaFormController::BoundsToFrame(const TRect& R) {
  const double Sx = GetScaleX(), Sy = GetScaleY(), S = MainHeight();
  return platform::CGRectMake(R.Left / Sx, (S - R.Bottom) / Sy, (double(R.Right) - R.Left) / Sx,
                              (double(R.Bottom) - R.Top) / Sy);
}

TRect TCocoaFormController::GetBounds() {
  EnsureWrapper();
  platform::Window* W = NativeWindow();
  if (!W) return {0, 0, 0, 0};
  return FrameToBounds(W->Frame());
}

TRect TCocoaFormController::GetClientRect() {
  platform::Window* W = NativeWindow();
  if (!W) return {0, 0, 0, 0};
  const CGRect C = W->ContentRectForFrameRect(W->Frame());
  return {0, 0, NI(GetScaleX() * C.size.width), NI(GetScaleY() * C.size.height)};
}

TPoint TCocoaFormController::GetClientOrigin() {
  platform::Window* W = NativeWindow();
  if (!W) return {0, 0};
  const CGRect C = W->ContentRectForFrameRect(W->Frame());
  return {NI(GetScaleX() * C.origin.x), NI(MainHeight() - GetScaleY() * (C.origin.y + C.size.height))};
}

TPoint TCocoaFormController::ClientToScreen(TPoint P) {
  const TPoint O = GetClientOrigin();
  return {P.X + O.X, P.Y + O.Y};
}

TPoint TCocoaFormController::ScreenToClient(TPoint P) {
  const TPoint O = GetClientOrigin();
  return {P.X - O.X, P.Y - O.Y};
}

intptr_t TCocoaFormController::GetHandle() { return Wrapper ? Wrapper->Index : 0; }

void TCocoaFormController::RecordBounds(TFormNotifyEvent Kind) {
  const TRect B = GetBounds();
  TFormUpdate U;
  U.Kind = Kind;
  U.Pos = {B.Left, B.Top};
  U.Size = {B.Right - B.Left, B.Bottom - B.Top};
  Record(&U, 1);
}

bool TCocoaFormController::SetBounds(const TRect& R) {
  const TRect Current = GetBounds();
  if (SameRect(R, Current) || (IsEmptyRect(Current) && IsEmptyRect(R))) return false;
  platform::Window* W = NativeWindow();
  if (!W) return false;
  if (Transition == tto_Off) W->ToggleFullScreen();
  const CGRect F = BoundsToFrame(R);
  if (Transition == tto_On) {
    SetStyle(fsNormal);
    W->SetFrame(F, true);
    W->ToggleFullScreen();
  } else {
    W->SetFrame(F, true);
  }
  if (!IsFullScreen()) NormalBounds = R;
  TFormUpdate U[2];
  U[0].Kind = fneSizeChanged;
  U[0].Size = {R.Right - R.Left, R.Bottom - R.Top};
  U[1].Kind = fnePosChanged;
  U[1].Pos = {R.Left, R.Top};
  Record(U, 2);
  return true;
}

bool TCocoaFormController::SetCaption(const UnicodeString& Text) {
  if (platform::Window* W = NativeWindow()) W->SetTitle(Text);
  TFormUpdate U;
  U.Kind = fneCaptionChanged;
  U.Caption = Text;
  Record(&U, 1);
  return true;
}

bool TCocoaFormController::SetCursor(int32_t Id) {
  if (Id == -1) {
    platform::Cursor::Hide();
  } else {
    platform::Cursor::Show();
    StandardCursor(Id)->Set();
  }
  TFormUpdate U;
  U.Kind = fneCursorChanged;
  U.Cursor = Id;
  Record(&U, 1);
  return true;
}

bool TCocoaFormController::SetVisible(bool Value) {
  if (platform::Window* W = NativeWindow()) {
    if (Value)
      W->MakeKeyAndOrderFront();
    else
      W->OrderOut();
  }
  TFormUpdate U;
  U.Kind = fneVisibleChanged;
  U.Visible = Value;
  Record(&U, 1);
  return true;
}

bool TCocoaFormController::SetTaskbarVisible(bool Value) {
  if (platform::Window* W = NativeWindow()) W->SetShowsInTaskbar(Value);
  NotifyChange(fneTaskBarVisibleChanged);
  return false;
}

bool TCocoaFormController::SetStayOnTop(bool Value) {
  if (Value == StayOnTop) return false;
  StayOnTop = Value;
  TFormUpdate U;
  U.Kind = fneStayOntopChanged;
  U.StayOnTop = Value;
  Record(&U, 1);
  return true;
}

bool TCocoaFormController::SetWindowState(TKxFormState AState) {
  State = AState;
  platform::Window* W = NativeWindow();
  if (!W) return true;
  auto RecordState = [&] {
    const TRect B = GetBounds();
    TFormUpdate U[3];
    U[0].Kind = fneStateChanged;
    U[0].State = AState;
    U[1].Kind = fneSizeChanged;
    U[1].Size = {B.Right - B.Left, B.Bottom - B.Top};
    U[2].Kind = fnePosChanged;
    U[2].Pos = {B.Left, B.Top};
    Record(U, 3);
  };
  const bool Minimized = AState.Contains(wfMinimized);
  if (W->IsMiniaturized() != Minimized) {
    if (Minimized)
      W->Miniaturize();
    else
      W->Deminiaturize();
    RecordState();
  }
  if (W->IsZoomed() != AState.Contains(wfMaximized)) {
    W->Zoom();
    RecordState();
  }
  return true;
}

bool TCocoaFormController::SetStyle(TKxFormStyle AStyle) {
  Style = AStyle;
  if (platform::Window* W = NativeWindow()) {
    if (AStyle == fsPopup) W->MakeKeyWindow();
    W->SetStyleMask(MapFormStyleMask(AStyle));
    // A pop-up floats above its owner and leaves it the keyboard.
    W->SetLevel(AStyle == fsPopup ? platform::WindowLevel::PopUpMenu : platform::WindowLevel::Normal);
    if (AStyle != fsPopup && AStyle != fsClear) RebindCloseButton(Wrapper);
    if (Wrapper->View) W->MakeFirstResponder(&Wrapper->View->Native());
  }
  TFormUpdate U;
  U.Kind = fneStyleChanged;
  U.Style = AStyle;
  Record(&U, 1);
  return true;
}

bool TCocoaFormController::SetBorderIcons(TKxBorderIcons Icons) {
  if (Icons.Contains(biMaximize) && !Icons.Contains(biMinimize))
    if (platform::Window* W = NativeWindow()) W->SetCollectionBehavior(768);
  NotifyChange(fneBorderIconsChanged);
  return false;
}

bool TCocoaFormController::IsFullScreen() {
  const TRect B = GetBounds();
  TScreen* Scr = Screen();
  for (int32_t I = 0; I < Scr->GetMonitorCount(); ++I) {
    jdScreen::TMonitor* M = Scr->GetMonitor(I);
    if (!M) continue;
    const TRect D = M->GetBounds();
    if (B.Left <= D.Left && B.Top <= D.Top && B.Right >= D.Right && B.Bottom >= D.Bottom)
      return Style == fsClear || FullScreen;
  }
  return false;
}

void TCocoaFormController::SetFullScreen(bool Value) {
  if (IsFullScreen() == Value) return;
  FullScreen = Value;
  if (Value) {
    NormalBounds = GetBounds();
    jdScreen::TMonitor* D = Screen()->MonitorFromRect(NormalBounds);
    if (!D) return;
    const TRect DB = D->GetBounds();
    Transition = tto_On;
    SetBounds(DB);
    Transition = tto_None;
    if (NormalBounds.Right - NormalBounds.Left < 200 || NormalBounds.Bottom - NormalBounds.Top < 200)
      NormalBounds = {DB.Left + 50, DB.Top + 50, DB.Right - 50, DB.Bottom - 50};
  } else {
    Transition = tto_Off;
    SetBounds(NormalBounds);
    Transition = tto_None;
  }
}

void TCocoaFormController::BringToFront() {
  if (ModalChild) {
    if (platform::Window* W = NativeWindow()) W->OrderFront();
    ModalChild->BringToFront();
    return;
  }
  TFormUpdate U;
  U.Kind = fneActivate;
  Record(&U, 1);
  if (platform::Window* W = NativeWindow()) W->MakeKeyAndOrderFront();
}

void TCocoaFormController::Close() {
  // A form already waiting to be freed is hidden and gone for every purpose.
  if (FreePending) return;
  const TKxCloseAction A = CloseQuery();
  switch (A) {
    case caNone:
      break;
    case caHide:
      SetVisible(false);
      break;
    case caFree:
      SetVisible(false);
      if (!Application || !DeferredFreeId) break;
      FreePending = true;
      AddRef();
      if (!Application->Post(DeferredFreeId, this)) {
        FreePending = false;
        Release();
      }
      break;
    case caMinimize:
      SetWindowState(TKxFormState().Include(wfMinimized));
      break;
    default:
      SYS_ASSERT(false, "", "CocoaForms", 669);
      break;
  }
}

void TCocoaFormController::SetCapture() {
  ButtonsDown = true;
  NotifyChange(fneCaptureChanged);
}

void TCocoaFormController::ReleaseCapture() {
  ButtonsDown = false;
  NotifyChange(fneCaptureChanged);
}

void TCocoaFormController::Invalidate() {
  if (platform::Window* W = NativeWindow()) W->Update();
}

void TCocoaFormController::Update() {
  if (platform::Window* W = NativeWindow()) W->Update();
}

void TCocoaFormController::ShowModal(TFormController* Owner) {
  ModalOwner = Owner && Owner->InheritsFrom(TCocoaFormController::ClassInfo())
                   ? static_cast<TCocoaFormController*>(Owner)
                   : nullptr;
  // The owner may be closed (and freed) while the loop runs.
  const TRef<TFormController> HoldOwner = TRef<TFormController>::Share(ModalOwner);
  const TRef<TFormController> HoldSelf = TRef<TFormController>::Share(this);
  if (platform::Window* W = NativeWindow()) {
    W->SetParentWindow(OwnerWindow(ModalOwner));
    // A modal box: the desktop types it a dialog and marks it modal.
    W->SetLevel(platform::WindowLevel::ModalPanel);
  }
  if (ModalOwner && ModalOwner->OnMenuShowHide) ModalOwner->OnMenuShowHide(true);
  TFormController::ShowModal(Owner);
  if (platform::Window* W = NativeWindow()) W->SetLevel(platform::WindowLevel::Normal);
  TCocoaFormController* O = std::exchange(ModalOwner, nullptr);
  if (O && O->OnMenuShowHide) O->OnMenuShowHide(false);
  const bool PassOn = (Wrapper && Wrapper->QuitRequested) || std::exchange(CloseOwnerAfterRun, false);
  if (PassOn && O && O->PostBox) O->PostBox->TryPost(0, nullptr);
}

platform::Window* TCocoaFormController::OwnerWindow(TFormController* Owner) {
  if (!Owner || !Owner->InheritsFrom(TCocoaFormController::ClassInfo())) return nullptr;
  return static_cast<TCocoaFormController*>(Owner)->NativeWindow();
}

void TCocoaFormController::Show(TFormController* Owner) {
  if (Wrapper && Wrapper->Window) Wrapper->Window->DoNotForceAllowKey = true;
  // The owner (nil: none) keeps the window above it and out of its own taskbar entry.
  if (platform::Window* W = NativeWindow()) W->SetParentWindow(OwnerWindow(Owner));
  TFormController::Show(Owner);
}

void TCocoaFormController::HandleInputEvent(TTextInputClient* Client, TTextInputClientEventID EventId,
                                            TObject* Data) {
  if (EventId == ice_TranslateKeyboard && Client && InputView && CurrentKeyEvent && InputView->inputContext()) {
    if (InputView->inputContext()->HandleEvent(*CurrentKeyEvent)) {
      Client->SetKeyHandled();
      KeyTakenByInput = true;
    }
  }
  TFormController::HandleInputEvent(Client, EventId, Data);
}

void TCocoaFormController::SetInputSelection(TTextInputClient* Client) {
  if (!InputView || !Client) return;
  const TTextSelection S = Client->GetSelection();
  InputView->setSelectionBegin(S.First, S.Second);
}

void TCocoaFormController::SetInputClient(TTextInputClient* Client) {
  if (!InputView && Client && Wrapper && Wrapper->View) {
    InputView = TInputClientEditView::initWithFrame(platform::CGRectMake(-10, -10, 10, 10));
    InputView->OnKey = TInputViewKeyEvent::Bind<&TCocoaFormController::HandleInputViewKey>(this);
    Wrapper->View->Native().AddSubview(InputView->NativeView());
  }
  TFormController::SetInputClient(Client);
  if (!InputView) return;
  InputView->SetEdit(Client);
  platform::Window* W = NativeWindow();
  if (Client) {
    if (W) W->MakeFirstResponder(&InputView->Native());
    SetInputSelection(Client);
  } else if (W && Wrapper->View) {
    W->MakeFirstResponder(&Wrapper->View->Native());
  }
}

bool TCocoaFormController::SetOverlayImage(TBitmap* Bitmap, int32_t) {
  const int32_t W = Bitmap ? Bitmap->GetWidth() : 0, H = Bitmap ? Bitmap->GetHeight() : 0;
  platform::Window* Win = NativeWindow();
  if (W < 1 || H < 1) {
    // No image: the overlay goes and the window is opaque again.
    if (OverlayView) OverlayView->RemoveFromSuperview();
    OverlayView.reset();
    OverlayPixels.clear();
    if (Win) {
      Win->SetAlphaValue(1.0);
      Win->SetBackgroundColor(platform::DeviceColor{});
      Win->SetOpaque(true);
    }
    return true;
  }
  OverlayPixels.assign(size_t(W) * 4 * size_t(H), 0);
  TScanLines Rows(static_cast<size_t>(H));
  for (int32_t Y = 0; Y < H; ++Y) Rows[size_t(Y)] = &OverlayPixels[size_t(Y) * 4 * size_t(W)];
  TRefBitmap* Copy = New<TRefBitmap>(TSize{W, H}, pfA8B8G8R8, Rows, W * 4, nullptr, false);
  Copy->CopyFrom(Bitmap);
  Free(Copy);
  // The image view keeps blue, green, red, alpha in memory, the colours
  // premultiplied, as the window blends it: the image's are not.
  std::vector<uint8_t> Shown(OverlayPixels);
  for (size_t I = 0; I < Shown.size(); I += 4) {
    std::swap(Shown[I], Shown[I + 2]);
    const uint32_t A = Shown[I + 3];
    for (size_t C = I; C < I + 3; ++C) Shown[C] = uint8_t((Shown[C] * A + 127) / 255);
  }
  const bool Made = !OverlayView;
  if (Made) OverlayView = platform::ImageView::Create(platform::CGRect{});
  OverlayView->SetFrame(platform::CGRectMake(0, 0, double(W) / GetScaleX(), double(H) / GetScaleY()));
  OverlayView->SetImage(Shown.data(), uint32_t(W), uint32_t(H), size_t(W) * 4);
  if (Win) {
    Win->SetAlphaValue(0.62);
    Win->SetBackgroundColor(platform::DeviceColor{0, 0, 0, 0});
    Win->SetOpaque(false);
  }
  if (Made) {
    if (Wrapper && Wrapper->View)
      Wrapper->View->Native().AddSubview(OverlayView);
    else if (Win)
      Win->ContentView().AddSubview(OverlayView);
  }
  return true;
}

// ---- window notices ----

void TCocoaFormController::HandleViewClose() {
  // A modal form running over this one ends first, as its own close button
  // would end it, and passes the close on to this form once its run is over:
  // the loop of the run unwinds before this form goes.
  if (ModalChild && ModalChild->InheritsFrom(TCocoaFormController::ClassInfo())) {
    auto* Child = static_cast<TCocoaFormController*>(ModalChild);
    const TRef<TFormController> Hold = TRef<TFormController>::Share(Child);
    Child->CloseOwnerAfterRun = true;
    Child->HandleViewClose();
    // A box that stays open keeps the request from reaching this form later.
    if (Child->Form && Child->Form->Visible && !Child->FreePending) Child->CloseOwnerAfterRun = false;
    return;
  }
  if (Form) Form->Close();
}

void TCocoaFormController::HandleViewRefresh(const TRect& R) { Paint(R); }

void TCocoaFormController::HandleWindowNotify(TFormNotifyEvent Event) {
  switch (Event) {
    case fneActivate: {
      TFormUpdate U;
      U.Kind = fneActivate;
      Record(&U, 1);
      // No button in the shift state: a self-drawn form drops a capture left
      // from before the window lost the focus.
      if (Form) Form->DoMouse(TShiftState(), 0, 0, 1, mMove);
      break;
    }
    case fneDeactivate: {
      AltAlone = false;  // its release goes to another window
      TFormUpdate U;
      U.Kind = fneDeactivate;
      Record(&U, 1);
      break;
    }
    case fnePosChanged:
    case fneSizeChanged:
      RecordBounds(Event);
      break;
    default:
      break;
  }
}

void TCocoaFormController::PostBoxCloseHandler(int32_t, TObject*&) {
  // The controller may be freed by its own close; the hand-over needs it.
  const TRef<TFormController> Hold = TRef<TFormController>::Share(this);
  Close();
  if (Wrapper && Wrapper->QuitRequested && ModalOwner && ModalOwner->PostBox) ModalOwner->PostBox->TryPost(0, nullptr);
}

// ---- input translation ----

TShiftState TCocoaFormController::ShiftOf(const platform::Event& Event, bool ControlClick) {
  const uint64_t F = Event.ModifierFlags();
  const uint32_t Buttons = platform::App::Shared().PressedMouseButtons();
  TShiftState S;
  if (F & platform::ModifierShift) S.Include(ssShift);
  if ((F & platform::ModifierControl) && !ControlClick) S.Include(ssCmd);
  if (F & platform::ModifierOption) S.Include(ssAlt);
  if (F & platform::ModifierCommand) S.Include(ssCtrl);
  if (Buttons & 1) S.Include(ControlClick ? ssRight : ssLeft);
  if (Buttons & 2) S.Include(ssRight);
  if (Buttons & 4) S.Include(ssMiddle);
  return S;
}

void TCocoaFormController::HandleViewMouse(const platform::Event& Event, int32_t Button, TMouseAction Action) {
  // The form may be closed and freed by its own mouse handler.
  const TRef<TFormController> Hold = TRef<TFormController>::Share(this);
  if (Button == -1) {
    SetCursor(0);
    if (Form) Form->PointerExited();
    return;
  }
  platform::App& A = platform::App::Shared();
  const uint32_t Pressed = A.PressedMouseButtons();
  ButtonsDown = Pressed != 0;
  if (Action != mMove) AltAlone = false;  // Alt+click is no menu key

  bool E = RightClickByControl;
  if (E) {
    if (!(Pressed & 1)) {
      RightClickByControl = false;
      E = Action == mUp && Button == 1;
    }
  } else if (Action == mDown && Button == 1 && (Event.ModifierFlags() & platform::ModifierControl)) {
    RightClickByControl = true;
    E = true;
  }
  if (E && Button == 1) Button = 4;

  const TShiftState Shift = ShiftOf(Event, E);

  double PX = 0, PY = 0;
  A.MouseLocation(PX, PY);
  const float Px = float(PX), Py = float(PY);
  int32_t X = 0, Y = 0;
  if (platform::Window* W = NativeWindow()) {
    const CGRect C = W->ContentRectForFrameRect(W->Frame());
    X = Trunc((double(Px) - C.origin.x) * GetScaleX());
    Y = Trunc(GetScaleY() * (C.origin.y + C.size.height - double(Py))) - 1;
  }

  if (Action == mWheel) {
    const double DeltaX = Event.DeltaX(), DeltaY = Event.DeltaY();
    auto Sign = [](double V) { return std::fabs(V) <= 0.001 ? 0 : (V > 0 ? 1 : -1); };
    const int32_t DY = Sign(DeltaY), DX = Sign(DeltaX);
    const bool Precise = Event.HasPreciseScrollingDeltas();
    const float K = Precise ? 0.0625f : 0.25f;
    WheelAccumY += float(DeltaY) * K;
    WheelAccumX += float(DeltaX) * K;
    int32_t NY = Trunc(WheelAccumY), NX = Trunc(WheelAccumX);
    if (!Precise && NY == 0 && NX == 0 && DY == 0 && DX == 0) return;
    WheelAccumY -= float(NY);
    WheelAccumX -= float(NX);
    if (NY == 0) NY = DY;
    if (NX == 0) NX = DX;
    TObject* Owner = Wheel.Owner;
    if (Shift.Contains(ssShift))
      Wheel.Init(NX, NY, nullptr);
    else
      Wheel.Init(NY, NX, nullptr);
    if (Precise) {
      Wheel.Delta = {float(DeltaX), float(DeltaY)};
      Wheel.Precise = true;
      Wheel.Capture(Owner);
    }
    CallForm(Form, [&](TKxForm& To) { To.DoMouseWheel(Shift, X, Y, Wheel); });
    if ((MomentumPhase & 4) && !(Event.MomentumPhase() & 4)) Wheel.ReleaseCapture();
    MomentumPhase = Event.MomentumPhase();
  } else {
    CallForm(Form, [&](TKxForm& To) { To.DoMouse(Shift, X, Y, Button, Action); });
  }

  if (InputClient && InputView && Action != mMove)
    if (platform::Window* W = NativeWindow()) W->MakeFirstResponder(&InputView->Native());
}

namespace {

// The virtual keys of the punctuation a layout may put on a letter key's place.
uint16_t PunctuationVirtualKey(char16_t C) {
  switch (C) {
    case u';': return 186;
    case u'=': return 187;
    case u',': return 188;
    case u'-': return 189;
    case u'.': return 190;
    case u'/': return 191;
    case u'`': return 192;
    case u'[': return 219;
    case u'\\': return 220;
    case u']': return 221;
    case u'\'': return 222;
    default: return 0;
  }
}

// The virtual key of a key event. Letter keys follow the layout: the key is
// the letter it gives without modifiers (the event's characters ignoring
// modifiers), so Ctrl+A is the key labelled A on any layout, as Cocoa's key
// equivalents are, and a letter's place holding punctuation (the comma of an
// AZERTY layout) is that punctuation's key. Other keys go by their place.
uint16_t VirtualKeyOf(const platform::Event& Event) {
  const uint16_t ByPlace = MacKeyToVirtualKey[Event.KeyCode() & 0xFF];
  const std::u16string& C = Event.CharactersIgnoringModifiers();
  if (C.size() != 1) return ByPlace;
  if (C[0] >= u'a' && C[0] <= u'z') return uint16_t(C[0] - u'a' + 'A');
  if (C[0] >= u'A' && C[0] <= u'Z') return uint16_t(C[0]);
  if (ByPlace >= 'A' && ByPlace <= 'Z')
    if (const uint16_t P = PunctuationVirtualKey(C[0])) return P;
  return ByPlace;
}

}  // namespace

bool TCocoaFormController::TranslateKeyEvent(const platform::Event& Event, TKeyAction Action) {
  const TShiftState Shift = ShiftOf(Event, false);
  uint16_t Key = VirtualKeyOf(Event);
  if (Shift == TShiftState().Include(ssCtrl)) {
    // Command+Q never reaches the form. With an application menu its Quit
    // takes the key by the character the layout gives (as a Mac's menu takes
    // key equivalents before the window); without one the key labelled Q
    // closes this window.
    if (const std::shared_ptr<platform::Menu> AppMenu = platform::ApplicationMenu()) {
      if (AppMenu->PerformKeyEquivalent(Event)) return true;
    } else if (Key == 'Q') {
      Close();
      return true;
    }
  }
  if (Shift == TShiftState().Include(ssCmd).Include(ssCtrl) && Key == 'F') {
    if (Form) Form->SetFullScreen(!Form->IsFullScreen());
    return true;
  }
  if (!Form) return false;
  const auto DoKey = [&](TKeyAction A) { return CallForm(Form, [&](TKxForm& To) { To.DoKey(Shift, Key, A); }); };
  if (Action == kUp || Action == kDown) return DoKey(Action) && Key == 0;
  const uint64_t F = Event.ModifierFlags();
  if (Event.Type() != platform::EventType::KeyDown || Key == 8 || (F & platform::ModifierFunction) ||
      (F & platform::ModifierCommand))
    return false;
  if (Key == 9) return DoKey(kPress) && Key == 0;
  // Only characters are typed: a dead key (no characters) gives nothing, and
  // a character of two UTF-16 units gives both, one press each (while the
  // form is there: one freed by the first hears nothing of the second).
  const std::u16string& Chars = Event.Characters();
  bool Consumed = false;
  for (const char16_t Unit : Chars) {
    Key = uint16_t(Unit);
    if (!DoKey(kPress)) break;
    Consumed = Key == 0;
  }
  return Consumed;
}

bool TCocoaFormController::ShowMainMenu() {
  // A modal form holds the input: the main menu's items would act behind it.
  if (ModalRunUnderWay() || !Wrapper || !Wrapper->View) return false;
  platform::View& V = Wrapper->View->Native();
  return platform::PopUpMainMenu(&V, {0, V.Bounds().size.height});
}

bool TCocoaFormController::NoteAltAlone(const platform::Event& Event) {
  constexpr uint64_t Mods =
      platform::ModifierShift | platform::ModifierControl | platform::ModifierOption | platform::ModifierCommand;
  const uint64_t Held = Event.ModifierFlags() & Mods;
  if (Event.Type() == platform::EventType::FlagsChanged && (Event.KeyCode() == 58 || Event.KeyCode() == 61)) {
    if (Held == platform::ModifierOption) {
      AltAlone = true;
      return false;
    }
    const bool Released = AltAlone && Held == 0;
    AltAlone = false;
    return Released;
  }
  if (Event.Type() != platform::EventType::KeyUp) AltAlone = false;
  return false;
}

bool TCocoaFormController::MenuKey(const platform::Event& Event, bool FormUsed) {
  const bool AltReleased = NoteAltAlone(Event);
  // A modifier key has no virtual key for the form to take (it always comes
  // back as 0): only Alt alone counts for those.
  if (Event.Type() == platform::EventType::FlagsChanged) return AltReleased && ShowMainMenu();
  if (FormUsed) return false;
  if (Event.Type() == platform::EventType::KeyDown) {
    if (platform::PerformMainMenuKeyEquivalent(Event)) return true;
    constexpr uint64_t Mods =
        platform::ModifierShift | platform::ModifierControl | platform::ModifierOption | platform::ModifierCommand;
    return Event.KeyCode() == 109 && !(Event.ModifierFlags() & Mods) && ShowMainMenu();  // F10
  }
  return false;
}

void TCocoaFormController::HandleViewKey(const platform::Event& Event, TKeyAction Action) {
  // The form may be closed and freed by its own key handler (or the menu's
  // item): the controller stays readable, and once Form is nil the rest of
  // the key goes nowhere.
  const TRef<TFormController> Hold = TRef<TFormController>::Share(this);
  const bool R = TranslateKeyEvent(Event, Action);
  if (!Form) return;
  const bool M = MenuKey(Event, R);
  if (!R && !M && Action == kDown && Form) TranslateKeyEvent(Event, kPress);
}

void TCocoaFormController::HandleInputViewKey(const platform::Event& Event, bool KeyDown) {
  const TRef<TFormController> Hold = TRef<TFormController>::Share(this);
  const TKeyAction Action = KeyDown ? kDown : kUp;
  KeyTakenByInput = false;
  CurrentKeyEvent = &Event;
  const bool R = TranslateKeyEvent(Event, Action);
  const bool T = KeyTakenByInput;
  CurrentKeyEvent = nullptr;
  if (!Form) return;
  const bool M = MenuKey(Event, R || T);
  if (!T && !R && !M && Action == kDown && Form) TranslateKeyEvent(Event, kPress);
}

// ---- module ----

void CocoaForms_Init() {
  CursorList = New<TList>();
  SetFormControllerFactory(CocoaFormControllerFactory);
  PrevAllocCursor = AllocCursorFunc;
  AllocCursorFunc = AllocCocoaCursor;
}

void CocoaForms_Final() {
  AllocCursorFunc = PrevAllocCursor;
  PrevAllocCursor = nullptr;
  if (CursorList) {
    CursorList->Clear();
    Free(std::exchange(CursorList, nullptr));
  }
}
