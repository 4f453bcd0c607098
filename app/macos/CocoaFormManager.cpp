/*
 * Builds native windows with their Metal views and keeps their wrappers in one shared list.
 * CocoaFormManager_Init must run before a window is made, because CreateViewWrapper appends to
 * ViewWrapperList without a null check. CreateViewWrapper makes the window, looks up the GPU
 * device, hooks up the view and measures the backing scale, which jdScreen then reads through
 * FirstWrapperScale. The platform objects get raw pointers back to TMyWindow and TMyView, so both
 * detach themselves before they go.
 */
#include "app/macos/CocoaFormManager.h"

#include "app/jdScreen.h"
#include "core/kxUTF8.h"
#include "core/macGeometry.h"
#include "platform/StdOut.h"

TList* ViewWrapperList = nullptr;

namespace {

void PrintAlert(const UnicodeString& Message, const UnicodeString& Informative) {
  platform::WriteStdLine(UnicodeToUTF8(Message));
  platform::WriteStdLine(UnicodeToUTF8(Informative));
}

TFirstWindowScaleFunc PrevFirstWindowScale = nullptr;

// jdScreen's one backing scale: the first window's, when it is a view wrapper.
bool FirstWrapperScale(double& ScaleX, double& ScaleY) {
  // With no list or an empty one the answer is false, and ScaleX and ScaleY stay as the caller set
  // them.
  if (!ViewWrapperList || ViewWrapperList->GetCount() == 0) return false;
  TObject* First = ViewWrapperList->GetItem(0);
  if (!First || !First->ClassType()->InheritsFrom(TViewWrapper::ClassInfo())) return false;
  auto* W = static_cast<TViewWrapper*>(First);
  ScaleX = W->ScaleX;
  ScaleY = W->ScaleY;
  return true;
}

}  // namespace

THookSlot<TCriticalAlertProc> CriticalAlertProc(PrintAlert);

// ---- TMyWindow ----

TMyWindow* TMyWindow::initWithContentRect(const platform::CGRect& Content, uint32_t StyleMask) {
  auto* W = new TMyWindow;
  W->FNative = platform::Window::Create(Content, StyleMask);
  W->FNative->SetBehaviour(W);
  return W;
}

void TMyWindow::release() {
  // The behaviour pointer is raw: it is cleared before the delete, so that a native window still
  // held elsewhere cannot call into freed memory.
  FNative->SetBehaviour(nullptr);
  FNative->OrderOut();
  delete this;
}

// ---- TMyView ----

std::shared_ptr<TMyView> TMyView::initWithFrame(const platform::CGRect& Frame,
                                                std::shared_ptr<platform::gpu::Device> Device) {
  std::shared_ptr<TMyView> V(new TMyView);
  V->FNative = platform::View::Create(Frame);
  V->FNative->Device = std::move(Device);
  // The responder is a raw pointer that holds no reference; the destructor takes it back.
  V->FNative->SetResponder(V.get());
  return V;
}

TMyView::~TMyView() { FNative->SetResponder(nullptr); }

void TMyView::KeyDown(const platform::Event& E) {
  if (DoKey) DoKey(E, kDown);
}

void TMyView::KeyUp(const platform::Event& E) {
  if (DoKey) DoKey(E, kUp);
}

void TMyView::FlagsChanged(const platform::Event& E) {
  if (!DoKey) return;
  constexpr uint64_t Mask =
      platform::ModifierShift | platform::ModifierControl | platform::ModifierOption | platform::ModifierCommand;
  const uint64_t F = E.ModifierFlags();
  // One side keeps the bits that came on, the other those that went off. Going from Shift to
  // Option in one event gives kDown and then kUp; from Shift to Shift+Option gives kDown alone.
  if ((F & ~prevflags) & Mask) DoKey(E, kDown);
  // The handler may have released the view's owner; DoKey is read again.
  if ((prevflags & ~F) & Mask && DoKey) DoKey(E, kUp);
  prevflags = F;
}

void TMyView::UpdateTrackingAreas() {
  // The old area goes first, otherwise each update would add another one and keep outdated bounds.
  FNative->RemoveTrackingAreas();
  FNative->AddTrackingArea({FNative->Bounds(), ViewTrackingOptions});
}

void TMyView::HandleCloseClick() {
  if (DoClose) DoClose();
}

// ---- TViewWrapper ----

void TViewWrapper::Create() { TRefObject::Create(); }

// Window is already nil when the form's controller has released it itself, so the test prevents a
// second release.
void TViewWrapper::Dispose() {
  if (Window) {
    Window->release();
    Window = nullptr;
  }
  View.reset();
  Device.reset();
  TRefObject::Dispose();
}

TViewWrapper* NewViewWrapper(TSendMouse DoMouse, TSendKey DoKey, TSendClose DoClose, TSendRefresh DoRefresh,
                             bool CreateView) {
  return CreateViewWrapper(DoMouse, DoKey, DoClose, DoRefresh, CreateView);
}

TViewWrapper* CreateViewWrapper(TSendMouse DoMouse, TSendKey DoKey, TSendClose DoClose, TSendRefresh DoRefresh,
                                bool CreateView) {
  using namespace platform;
  constexpr uint32_t Style = WindowStyleTitled | WindowStyleClosable | WindowStyleMiniaturizable | WindowStyleResizable;
  // The size is provisional but must not be zero, since the scale below is divided by the
  // content's width and height.
  TMyWindow* Win = TMyWindow::initWithContentRect(CGRectMake(0, 0, 10, 10), Style);

  TViewWrapper* W = New<TViewWrapper>();
  W->Window = Win;
  // Add answers the position, which stays valid as a handle only while no earlier entry is removed
  // from the list.
  W->Index = ViewWrapperList->Add(W);
  W->AddRef();  // the list's reference

  Window& Native = Win->Native();
  const CGRect C = Native.ContentRectForFrameRect(Native.Frame());
  W->Device = CurrentWindowing().SystemDefaultDevice();
  SYS_ASSERT(W->Device != nullptr, "", "CocoaFormManager", 214);

  if (CreateView) {
    std::shared_ptr<TMyView> V = TMyView::initWithFrame(CGRectMake(0, 0, 0, 0), W->Device);
    V->Native().SetAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
    V->DoMouse = DoMouse;
    V->DoKey = DoKey;
    V->DoClose = DoClose;
    V->DoRefresh = DoRefresh;
    View& Content = Native.ContentView();
    V->Native().SetFrame(Content.Bounds());
    Content.AddSubview(V->NativeView());
    Native.SetCloseButtonTarget(V.get());
    // Converts the content rectangle from points to device pixels: 10 points that become 20 pixels
    // give a scale of 2.
    const CGRect B = V->Native().ConvertRectToBacking(C);
    W->ScaleX = B.size.width / C.size.width;
    W->ScaleY = B.size.height / C.size.height;
    V->prevflags = 0;
    W->View = std::move(V);
  }
  return W;
}

void RebindCloseButton(TViewWrapper* Wrapper) {
  if (Wrapper && Wrapper->Window) Wrapper->Window->Native().SetCloseButtonTarget(Wrapper->View.get());
}

bool CheckMetalSupport() {
  if (platform::CurrentWindowing().SystemDefaultDevice()) return true;
  CriticalAlertProc(u"Error", u"This Mac does not support Metal graphics.\rMac 2012 Late or newer is required.");
  return false;
}

void CocoaFormManager_Init() {
  ViewWrapperList = New<TList>();
  // The earlier hook is saved before it is replaced, so that CocoaFormManager_Final can put it
  // back.
  PrevFirstWindowScale = FirstWindowScaleFunc;
  FirstWindowScaleFunc = FirstWrapperScale;
}

void CocoaFormManager_Final() {
  FirstWindowScaleFunc = PrevFirstWindowScale;
  PrevFirstWindowScale = nullptr;
  if (ViewWrapperList) {
    ViewWrapperList->Clear();
    Free(ViewWrapperList);
    ViewWrapperList = nullptr;
  }
}
