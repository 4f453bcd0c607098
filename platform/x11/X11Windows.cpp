#include "platform/x11/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>
// Xlib's query-size class constant, not our shape enumeration.
#undef CursorShape

#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "platform/Processes.h"
#include "platform/Utf8.h"
#include "platform/gpu/Device.h"
#include "platform/x11/X11App.h"
#include "platform/x11/X11Drawable.h"
#include "platform/x11/X11Visual.h"

namespace platform {

namespace {

// Whether a ConfigureNotify of window W waits in Xlib's queue (after reading
// what the connection holds, never blocking); the queue stays as it is.
bool ConfigureQueued(Display* D, ::Window W) {
  struct Seek {
    ::Window W;
    bool Found;
  } S{W, false};
  XEvent Unused;
  // The predicate only looks: it answers False, so nothing leaves the queue.
  XCheckIfEvent(
      D, &Unused,
      [](Display*, XEvent* E, XPointer Arg) -> Bool {
        auto* S = reinterpret_cast<Seek*>(Arg);
        if (E->type == ConfigureNotify && E->xconfigure.window == S->W) S->Found = true;
        return False;
      },
      reinterpret_cast<XPointer>(&S));
  return S.Found;
}

constexpr long InputMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                           EnterWindowMask | LeaveWindowMask | ExposureMask;

int32_t Pixels(double Points, int32_t Scale) { return int32_t(std::lround(Points * Scale)); }

class X11View final : public View {
 public:
  X11View(X11Windowing& Owner, const CGRect& Frame) : FOwner(Owner) {
    FFrame = Frame;
    FScale = Owner.Scale();
  }
  ~X11View() override {
    if (FSink) FSink->Detach();
    DestroyChild();
  }

  // The content view of Window: its X window is the top-level one.
  void BecomeContent(X11Window* Window) {
    FXid = Window->Xid();
    FOwnsXid = false;
  }
  // The window went away: so did this view's X window.
  void Orphan() {
    FDrawable.reset();
    FXid = 0;
    FOwnsXid = false;
    FWindow = nullptr;
    ForNativeSubviews([](X11View* S) { S->Orphan(); });
  }
  // The content view of a window about to be made again: the child windows
  // go (the deepest first) and the view forgets the top-level one.
  void ReleaseNative() {
    ForNativeSubviews([](X11View* S) { S->DestroyTree(); });
    FDrawable.reset();
    FXid = 0;
  }
  // Puts the images of this view's tree again (into new X windows).
  void ShowTree() {
    ShowImage();
    ForNativeSubviews([](X11View* S) { S->ShowTree(); });
  }
  unsigned long Xid() const { return FXid; }
  // Another client destroyed the top-level X window, and with it every
  // child: the views forget their X windows (and so draw nothing), staying
  // in their window.
  void Forget() {
    FDrawable.reset();
    if (FOwnsXid && FHost) FHost->RemoveChild(FXid);
    FXid = 0;
    FOwnsXid = false;
    ForNativeSubviews([](X11View* S) { S->Forget(); });
  }
  // Where this view's X window lies in its top-level window (pixels): the
  // places its child windows were given, added up to the content view.
  void OffsetInWindow(int32_t& X, int32_t& Y) const {
    X = Y = 0;
    for (const X11View* V = this; V && V->FOwnsXid; V = static_cast<const X11View*>(V->FSuperview)) {
      X += V->FPlaced[0];
      Y += V->FPlaced[1];
    }
  }

  void SetFrame(const CGRect& Frame) override {
    const double OldHeight = FFrame.size.height;
    View::SetFrame(Frame);
    Place();
    // Child windows keep their distance from the bottom edge, as subviews
    // of an unflipped view do: X measures it from the top.
    if (Frame.size.height != OldHeight)
      ForNativeSubviews([](X11View* S) { S->Place(); });
  }

  void ShowImage() override {
    if (!Drawable()) return;
    const PixelBlock& Shown = ShownImage();
    FDrawable->Update(Shown.data(), FImageWidth, FImageHeight, size_t(FImageWidth) * 4);
  }
  // The window system lost the view's pixels: put the retained image again.
  void Reshow() {
    if (FDrawable && FDrawable->Xid() == FXid)
      FDrawable->Put();
    else
      ShowImage();
  }

  void RemoveFromSuperview() override {
    if (!FSuperview) return;
    DestroyTree();
    View::RemoveFromSuperview();
  }

  std::shared_ptr<gpu::FrameSink> FrameSink() override {
    if (!FSink) FSink = std::make_shared<X11FrameSink>(this);
    return FSink;
  }

  // The view whose X window is Xid, in this view's tree.
  X11View* Find(unsigned long Xid) {
    if (FXid == Xid) return this;
    for (const auto& S : FSubviews)
      if (!S->DrawsIntoSuperview())
        if (X11View* V = static_cast<X11View*>(S.get())->Find(Xid)) return V;
    return nullptr;
  }

 protected:
  void JoinWindow(Window* Owner, View* Parent) override {
    View::JoinWindow(Owner, Parent);
    if (!Owner || !Parent || Parent->DrawsIntoSuperview() || FXid) return;
    auto* P = static_cast<X11View*>(Parent);
    if (!P->FXid) return;
    int32_t X, Y, W, H;
    ChildGeometry(X, Y, W, H);
    XSetWindowAttributes A{};
    A.event_mask = InputMask;
    A.background_pixmap = None;
    Display* D = FOwner.Display();
    FXid = XCreateWindow(D, P->FXid, X, Y, unsigned(std::max(W, 1)), unsigned(std::max(H, 1)), 0, CopyFromParent,
                         InputOutput, CopyFromParent, CWEventMask | CWBackPixmap, &A);
    FPlaced = {X, Y, W, H};
    FOwnsXid = true;
    FHost = static_cast<X11Window*>(Owner);
    FHost->AddChild(FXid);
    XMapWindow(D, FXid);
    // Subviews that joined before this view had its X window get theirs now.
    ForNativeSubviews([&](X11View* S) {
      if (!S->FXid) S->JoinWindow(Owner, this);
    });
  }

 private:
  // The subviews with X windows of their own (image views draw into this one).
  template <class F>
  void ForNativeSubviews(F&& Fn) const {
    for (const auto& S : FSubviews)
      if (!S->DrawsIntoSuperview()) Fn(static_cast<X11View*>(S.get()));
  }
  // Moves the child window where the frame now puts it (nothing when it is there).
  void Place() {
    if (!FOwnsXid || !FXid) return;
    int32_t X, Y, W, H;
    ChildGeometry(X, Y, W, H);
    if (FPlaced == std::array<int32_t, 4>{X, Y, W, H}) return;
    FPlaced = {X, Y, W, H};
    XMoveResizeWindow(FOwner.Display(), FXid, X, Y, unsigned(W), unsigned(H));
  }
  void ChildGeometry(int32_t& X, int32_t& Y, int32_t& W, int32_t& H) const {
    const int32_t S = FOwner.Scale();
    const double ParentH = FSuperview ? FSuperview->Frame().size.height : FFrame.size.height;
    X = Pixels(FFrame.origin.x, S);
    Y = Pixels(ParentH - FFrame.origin.y - FFrame.size.height, S);
    W = std::max(Pixels(FFrame.size.width, S), 1);
    H = std::max(Pixels(FFrame.size.height, S), 1);
  }
  // The drawable of the view's X window, made with the first image, of the
  // window's depth.
  X11Drawable* Drawable() {
    if (!FXid || FImage->empty() || !FWindow) return nullptr;
    if (!FDrawable || FDrawable->Xid() != FXid)
      FDrawable = std::make_unique<X11Drawable>(FOwner.Display(), FXid, static_cast<X11Window*>(FWindow)->Depth());
    return FDrawable.get();
  }
  // Destroys the child windows of this view's tree, the deepest first.
  void DestroyTree() {
    ForNativeSubviews([](X11View* S) { S->DestroyTree(); });
    DestroyChild();
  }
  void DestroyChild() {
    FDrawable.reset();
    if (!FOwnsXid || !FXid) return;
    if (FHost) FHost->RemoveChild(FXid);
    XDestroyWindow(FOwner.Display(), FXid);
    FXid = 0;
  }

  X11Windowing& FOwner;
  X11Window* FHost = nullptr;
  unsigned long FXid = 0;
  bool FOwnsXid = false;
  std::array<int32_t, 4> FPlaced{};  // the child window's x, y, width, height as last asked
  std::unique_ptr<X11Drawable> FDrawable;
  std::shared_ptr<X11FrameSink> FSink;
};

}  // namespace

class X11Cursor final : public Cursor {
 public:
  X11Cursor(X11Windowing& Owner, CursorShape Shape, unsigned long Xid, int32_t HotX = 0, int32_t HotY = 0)
      : Cursor(Shape, HotX, HotY), FOwner(Owner), FXid(Xid) {}
  ~X11Cursor() override {
    if (FOwner.FCursor == FXid) FOwner.FCursor = 0;
    if (FXid) XFreeCursor(FOwner.Display(), FXid);
  }
  unsigned long Xid() const { return FXid; }

 private:
  X11Windowing& FOwner;
  unsigned long FXid;
};

// ---- X11Windowing ----

X11Windowing::X11Windowing(X11App& App, int32_t MainX, int32_t MainY, int32_t MainHeight, int32_t Scale,
                           std::span<const char* const> Ahead)
    : FApp(App), FDisplay(App.Display()), FMainX(MainX), FMainY(MainY), FMainHeight(MainHeight), FScale(Scale) {
  // One round trip for all of them: each XInternAtom of a name the server
  // has not handed out to us yet would wait for its own reply.
  const std::pair<unsigned long*, const char*> Wanted[] = {
      {&FAtoms.WmProtocols, "WM_PROTOCOLS"},
      {&FAtoms.WmDeleteWindow, "WM_DELETE_WINDOW"},
      {&FAtoms.NetWmName, "_NET_WM_NAME"},
      {&FAtoms.Utf8String, "UTF8_STRING"},
      {&FAtoms.MotifWmHints, "_MOTIF_WM_HINTS"},
      {&FAtoms.NetFrameExtents, "_NET_FRAME_EXTENTS"},
      {&FAtoms.NetWmState, "_NET_WM_STATE"},
      {&FAtoms.NetWmStateFullscreen, "_NET_WM_STATE_FULLSCREEN"},
      {&FAtoms.NetWmStateMaximizedVert, "_NET_WM_STATE_MAXIMIZED_VERT"},
      {&FAtoms.NetWmStateMaximizedHorz, "_NET_WM_STATE_MAXIMIZED_HORZ"},
      {&FAtoms.NetWmStateHidden, "_NET_WM_STATE_HIDDEN"},
      {&FAtoms.NetWmStateSkipTaskbar, "_NET_WM_STATE_SKIP_TASKBAR"},
      {&FAtoms.GtkThemeVariant, "_GTK_THEME_VARIANT"},
      {&FAtoms.NetWmWindowOpacity, "_NET_WM_WINDOW_OPACITY"},
      {&FAtoms.NetWmPid, "_NET_WM_PID"},
      {&FAtoms.NetWmPing, "_NET_WM_PING"},
      {&FAtoms.NetWmIcon, "_NET_WM_ICON"},
      {&FAtoms.NetWmUserTime, "_NET_WM_USER_TIME"},
      {&FAtoms.WmClientLeader, "WM_CLIENT_LEADER"},
      {&FAtoms.NetWmWindowType, "_NET_WM_WINDOW_TYPE"},
      {&FAtoms.NetWmWindowTypeNormal, "_NET_WM_WINDOW_TYPE_NORMAL"},
      {&FAtoms.NetWmWindowTypeDialog, "_NET_WM_WINDOW_TYPE_DIALOG"},
      {&FAtoms.NetWmStateModal, "_NET_WM_STATE_MODAL"},
      {&FAtoms.NetStartupInfoBegin, "_NET_STARTUP_INFO_BEGIN"},
      {&FAtoms.NetStartupInfo, "_NET_STARTUP_INFO"},
  };
  InternAtoms(FDisplay, Wanted, Ahead);
  // The launcher's id, taken out of the environment by main before any
  // thread started (or now, by a program that did not).
  FStartupId = ClaimStartupId();
  // Pointer events in our windows are located from the windows' frames.
  X11InputTranslator& In = App.Input();
  FPreviousOriginProc = In.OriginSource();
  FPreviousOriginObject = In.OriginObject();
  In.SetOriginSource(
      [](void* Object, unsigned long Xid, int32_t& X, int32_t& Y) {
        return static_cast<const X11Windowing*>(Object)->RootOrigin(Xid, X, Y);
      },
      this);
  // Errors on our windows that another client destroyed are expected, and
  // closes of our windows end nested loops.
  FPreviousTests = App.GetWindowTests();
  X11App::WindowTests Tests;
  Tests.Owns = [](void* Object, unsigned long Xid) { return static_cast<const X11Windowing*>(Object)->OwnsWindow(Xid); };
  Tests.EndsLoops = [](void* Object, const XEvent& E) {
    return static_cast<const X11Windowing*>(Object)->EndsNestedLoops(E);
  };
  Tests.Object = this;
  App.SetWindowTests(Tests);
}

X11Windowing::~X11Windowing() {
  if (FHidden) ShowCursor();
  FStandard.clear();
  X11InputTranslator& In = FApp.Input();
  if (In.OriginObject() == this) In.SetOriginSource(FPreviousOriginProc, FPreviousOriginObject);
  if (FApp.GetWindowTests().Object == this) FApp.SetWindowTests(FPreviousTests);
  if (FLeader) {
    // Another client may have destroyed the leader: the connection then
    // takes the failure of this request as expected.
    const unsigned long Leader[] = {FLeader};
    FApp.NoteGoneWindows(Leader);
    XDestroyWindow(FDisplay, FLeader);
  }
  if (FArgb.Colormap) XFreeColormap(FDisplay, FArgb.Colormap);
}

const X11Windowing::ArgbVisual* X11Windowing::Argb() {
  if (!FArgbLooked) {
    FArgbLooked = true;
    // A 32-bit TrueColor visual keeps its top byte for alpha (the Render
    // extension's a8r8g8b8 format, which compositing managers blend).
    XVisualInfo Info{};
    if (XMatchVisualInfo(FDisplay, DefaultScreen(FDisplay), 32, TrueColor, &Info) &&
        (Info.red_mask | Info.green_mask | Info.blue_mask) == 0xFFFFFF) {
      FArgb.Visual = Info.visual;
      FArgb.Colormap = XCreateColormap(FDisplay, DefaultRootWindow(FDisplay), Info.visual, AllocNone);
    }
  }
  return FArgb.Visual ? &FArgb : nullptr;
}

unsigned long X11Windowing::GroupLeader() {
  if (FLeader) return FLeader;
  // As the desktop's toolkits do: a window that is never mapped, so the
  // group outlives any one of the application's windows.
  XSetWindowAttributes A{};
  FLeader = XCreateWindow(FDisplay, DefaultRootWindow(FDisplay), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &A);
  Describe(FLeader);
  XChangeProperty(FDisplay, FLeader, FAtoms.WmClientLeader, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&FLeader), 1);
  return FLeader;
}

uint32_t X11Windowing::UserTime() const { return FApp.Input().UserTime(); }

bool X11Windowing::RootOrigin(unsigned long Xid, int32_t& X, int32_t& Y) const {
  for (const X11Window* W : FWindows)
    if (W->RootOrigin(Xid, X, Y)) return true;
  // Another windowing made earlier on the same application places its own.
  return FPreviousOriginProc && FPreviousOriginProc(FPreviousOriginObject, Xid, X, Y);
}

void X11Windowing::NoteGone(std::span<const unsigned long> Xids) { FApp.NoteGoneWindows(Xids); }

bool X11Windowing::OwnsWindow(unsigned long Xid) const {
  if (Xid == 0) return false;
  for (const X11Window* W : FWindows)
    if (W->Has(Xid)) return true;
  return FPreviousTests.Owns && FPreviousTests.Owns(FPreviousTests.Object, Xid);
}

unsigned long X11Windowing::ProtocolOf(const XEvent& E) const {
  if (E.type != ClientMessage || E.xclient.message_type != FAtoms.WmProtocols || E.xclient.format != 32) return 0;
  return static_cast<unsigned long>(E.xclient.data.l[0]);
}

bool X11Windowing::IsCloseRequest(const XEvent& E) const { return ProtocolOf(E) == FAtoms.WmDeleteWindow; }

bool X11Windowing::EndsNestedLoops(const XEvent& E) const {
  if (E.type == DestroyNotify) return OwnsWindow(E.xdestroywindow.window);
  return IsCloseRequest(E) && OwnsWindow(E.xclient.window);
}

std::shared_ptr<Window> X11Windowing::NewWindow(const CGRect& Content, uint32_t StyleMask) {
  return std::make_shared<X11Window>(*this, Content, StyleMask);
}

std::shared_ptr<View> X11Windowing::NewView(const CGRect& Frame) { return std::make_shared<X11View>(*this, Frame); }

void X11Windowing::ContentToRoot(const CGRect& C, int32_t& X, int32_t& Y, int32_t& W, int32_t& H) const {
  X = FMainX + Pixels(C.origin.x, FScale);
  W = std::max(Pixels(C.size.width, FScale), 1);
  H = std::max(Pixels(C.size.height, FScale), 1);
  Y = FMainY + FMainHeight - Pixels(C.origin.y, FScale) - H;
}

CGRect X11Windowing::RootToContent(int32_t X, int32_t Y, int32_t W, int32_t H) const {
  const double S = FScale;
  return CGRectMake((X - FMainX) / S, (int64_t(FMainY) + FMainHeight - Y - H) / S, W / S, H / S);
}

CGRect X11Windowing::ContentOf(const CGRect& F, uint32_t StyleMask, const XFrameExtents& E) const {
  if (StyleMask == WindowStyleBorderless) return F;
  const double S = FScale;
  return CGRectMake(F.origin.x + E.Left / S, F.origin.y + E.Bottom / S, F.size.width - (E.Left + E.Right) / S,
                    F.size.height - (E.Top + E.Bottom) / S);
}

CGRect X11Windowing::FrameOf(const CGRect& C, uint32_t StyleMask, const XFrameExtents& E) const {
  if (StyleMask == WindowStyleBorderless) return C;
  const double S = FScale;
  return CGRectMake(C.origin.x - E.Left / S, C.origin.y - E.Bottom / S, C.size.width + (E.Left + E.Right) / S,
                    C.size.height + (E.Top + E.Bottom) / S);
}

CGRect X11Windowing::ContentRectForFrameRect(const CGRect& Frame, uint32_t StyleMask) {
  return ContentOf(Frame, StyleMask, LastExtents);
}

CGRect X11Windowing::FrameRectForContentRect(const CGRect& Content, uint32_t StyleMask) {
  return FrameOf(Content, StyleMask, LastExtents);
}

std::shared_ptr<gpu::Device> X11Windowing::SystemDefaultDevice() {
  if (!FDevice) FDevice = gpu::Device::CreateSystemDefaultDevice();
  return FDevice;
}

std::shared_ptr<Cursor> X11Windowing::NewCursor(CursorShape Shape) {
  auto It = FStandard.find(Shape);
  if (It != FStandard.end()) return It->second;
  unsigned Font = XC_left_ptr;
  switch (Shape) {
    case CursorShape::IBeam: Font = XC_xterm; break;
    case CursorShape::PointingHand: Font = XC_hand2; break;
    case CursorShape::Crosshair: Font = XC_crosshair; break;
    case CursorShape::ResizeLeftRight: Font = XC_sb_h_double_arrow; break;
    case CursorShape::ResizeUpDown: Font = XC_sb_v_double_arrow; break;
    case CursorShape::ResizeNorthEastSouthWest: Font = XC_bottom_left_corner; break;
    case CursorShape::ResizeNorthWestSouthEast: Font = XC_bottom_right_corner; break;
    default: break;
  }
  auto C = std::make_shared<X11Cursor>(*this, Shape, XCreateFontCursor(FDisplay, Font));
  FStandard[Shape] = C;
  return C;
}

std::shared_ptr<Cursor> X11Windowing::NewImageCursor(const uint8_t* Pixels, uint32_t Width, uint32_t Height,
                                                     size_t BytesPerRow, int32_t HotX, int32_t HotY) {
  if (Width == 0 || Height == 0 || Width > 0x7FFF || Height > 0x7FFF) return NewCursor(CursorShape::Arrow);
  XcursorImage* I = XcursorImageCreate(int(Width), int(Height));
  if (!I) return NewCursor(CursorShape::Arrow);  // out of memory
  I->xhot = unsigned(std::clamp<int32_t>(HotX, 0, int32_t(Width) - 1));
  I->yhot = unsigned(std::clamp<int32_t>(HotY, 0, int32_t(Height) - 1));
  // BGRA bytes are the little-endian ARGB words Xcursor wants (premultiplied both).
  for (uint32_t Y = 0; Y < Height; ++Y) std::memcpy(I->pixels + size_t(Y) * Width, Pixels + Y * BytesPerRow, Width * 4);
  const unsigned long Xid = XcursorImageLoadCursor(FDisplay, I);
  XcursorImageDestroy(I);
  return std::make_shared<X11Cursor>(*this, CursorShape::Image, Xid, HotX, HotY);
}

void X11Windowing::SetCursor(Cursor& C) {
  FCursor = static_cast<X11Cursor&>(C).Xid();
  for (X11Window* W : FWindows) W->DefineCursor(FCursor);
  XFlush(FDisplay);
}

void X11Windowing::HideCursor() {
  if (FHidden) return;
  XFixesHideCursor(FDisplay, DefaultRootWindow(FDisplay));
  XFlush(FDisplay);
  FHidden = true;
}

void X11Windowing::ShowCursor() {
  if (!FHidden) return;
  XFixesShowCursor(FDisplay, DefaultRootWindow(FDisplay));
  XFlush(FDisplay);
  FHidden = false;
}

void X11Windowing::SetApplicationIconImage(const uint8_t* Pixels, uint32_t Width, uint32_t Height,
                                           size_t BytesPerRow) {
  FIconItems = IconPropertyItems(Pixels, Width, Height, BytesPerRow);
  std::vector<unsigned long> Carriers;
  for (const X11Window* W : FWindows)
    if (!W->Gone()) Carriers.push_back(W->Xid());
  if (FLeader) Carriers.push_back(FLeader);
  for (const unsigned long Xid : Carriers) {
    if (FIconItems.empty())
      XDeleteProperty(FDisplay, Xid, FAtoms.NetWmIcon);
    else
      XChangeProperty(FDisplay, Xid, FAtoms.NetWmIcon, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(FIconItems.data()), int(FIconItems.size()));
  }
  XFlush(FDisplay);
}

void X11Windowing::Describe(unsigned long Xid) {
  std::string Instance;
  if (const char* R = std::getenv("RESOURCE_NAME"); R && *R) Instance = R;
  if (Instance.empty()) Instance = program_invocation_short_name;
  std::string Class = AppHook.Get() ? Utf8FromText(App::Shared().ProcessName()) : Instance;
  if (Class.empty()) Class = Instance;
  if (Class[0] >= 'a' && Class[0] <= 'z') Class[0] = char(Class[0] - 'a' + 'A');
  // WM_CLASS is two texts, each ending with its zero byte.
  const std::string ClassText = Instance + '\0' + Class + '\0';
  XChangeProperty(FDisplay, Xid, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(ClassText.data()), int(ClassText.size()));
  char Host[256] = {};
  if (gethostname(Host, sizeof Host - 1) == 0 && Host[0])
    XChangeProperty(FDisplay, Xid, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(Host), int(std::strlen(Host)));
  const unsigned long Pid = static_cast<unsigned long>(getpid());
  XChangeProperty(FDisplay, Xid, FAtoms.NetWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&Pid), 1);
  if (!FIconItems.empty())
    XChangeProperty(FDisplay, Xid, FAtoms.NetWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(FIconItems.data()), int(FIconItems.size()));
}

void X11Windowing::MarkStartupWindow(unsigned long Xid) {
  if (FStartupId.empty()) return;
  XChangeProperty(FDisplay, Xid, XInternAtom(FDisplay, "_NET_STARTUP_ID", False), FAtoms.Utf8String, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(FStartupId.data()), int(FStartupId.size()));
}

void X11Windowing::CompleteStartup(unsigned long From) {
  if (FStartupId.empty()) return;
  const std::string Message = StartupRemoveMessage(FStartupId);
  FStartupId.clear();
  // The message goes out in pieces of 20 bytes, its zero byte included: the
  // first typed _NET_STARTUP_INFO_BEGIN, the rest _NET_STARTUP_INFO.
  const size_t Size = Message.size() + 1;
  for (size_t At = 0; At < Size; At += 20) {
    XEvent E{};
    E.xclient.type = ClientMessage;
    E.xclient.window = From;
    E.xclient.message_type = At == 0 ? FAtoms.NetStartupInfoBegin : FAtoms.NetStartupInfo;
    E.xclient.format = 8;
    std::memcpy(E.xclient.data.b, Message.c_str() + At, std::min<size_t>(20, Size - At));
    XSendEvent(FDisplay, DefaultRootWindow(FDisplay), False, PropertyChangeMask, &E);
  }
  XFlush(FDisplay);
}

void X11Windowing::Register(X11Window* W) { FWindows.push_back(W); }

void X11Windowing::Unregister(X11Window* W) { FWindows.erase(std::remove(FWindows.begin(), FWindows.end(), W), FWindows.end()); }

// ---- X11Window ----

X11Window::X11Window(X11Windowing& Owner, const CGRect& Content, uint32_t StyleMask) : FOwner(Owner) {
  FStyle = StyleMask;
  FExtents = Owner.LastExtents;
  FFrame = Owner.FrameOf(Content, StyleMask, FExtents);
  MakeNative();
  Owner.Register(this);
  auto ContentView = std::static_pointer_cast<X11View>(Owner.NewView(CGRectMake(0, 0, Content.size.width, Content.size.height)));
  ContentView->BecomeContent(this);
  Attach(FXid, ContentView);
}

X11Window::~X11Window() {
  *FAlive = false;
  static_cast<X11View*>(FContent.get())->Orphan();
  for (unsigned long C : FChildren)
    if (AppHook.Get()) App::Shared().SetWindowSink(C, nullptr);
  FOwner.Unregister(this);
  Detach();
  if (FGone) return;
  XDestroyWindow(FOwner.Display(), FXid);
  XFlush(FOwner.Display());
}

void X11Window::MakeNative() {
  Display* D = FOwner.Display();
  int32_t X, Y, W, H;
  FOwner.ContentToRoot(ContentRect(), X, Y, W, H);
  XSetWindowAttributes A{};
  A.event_mask = InputMask | StructureNotifyMask | FocusChangeMask | PropertyChangeMask;
  A.background_pixmap = None;
  unsigned long Mask = CWEventMask | CWBackPixmap;
  int Depth = CopyFromParent;
  Visual* V = nullptr;  // CopyFromParent
  FArgb = false;
  // A visual other than the root's needs a colormap of its own and a border
  // pixel: the parent's border pixmap has the wrong depth.
  const X11WindowVisual Windows = WindowVisualOf(D);
  if (!Windows.IsDefault) {
    Depth = Windows.Depth;
    V = static_cast<Visual*>(Windows.Visual);
    A.colormap = Windows.Colormap;
    A.border_pixel = 0;
    Mask |= CWColormap | CWBorderPixel;
  }
  if (WantsTranslucency()) {
    if (const X11Windowing::ArgbVisual* Argb = FOwner.Argb()) {
      Depth = 32;
      V = static_cast<Visual*>(Argb->Visual);
      A.colormap = Argb->Colormap;
      A.border_pixel = 0;
      Mask |= CWColormap | CWBorderPixel;
      FArgb = true;
    }
  }
  FXid = XCreateWindow(D, DefaultRootWindow(D), X, Y, unsigned(W), unsigned(H), 0, Depth, InputOutput, V, Mask, &A);
  Atom Protocols[] = {Atom(FOwner.GetAtoms().WmDeleteWindow), Atom(FOwner.GetAtoms().NetWmPing)};
  XSetWMProtocols(D, FXid, Protocols, 2);
  FOwner.Describe(FXid);
  // The window takes the keyboard when the manager gives it the focus, and
  // belongs to the application's group.
  XWMHints Hints{};
  Hints.flags = InputHint | WindowGroupHint;
  Hints.input = True;
  Hints.window_group = FOwner.GroupLeader();
  XSetWMHints(D, FXid, &Hints);
  XChangeProperty(D, FXid, FOwner.GetAtoms().WmClientLeader, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&Hints.window_group), 1);
  ApplyHints();
  if (FOwner.CurrentCursor()) XDefineCursor(D, FXid, FOwner.CurrentCursor());
}

int32_t X11Window::Depth() const { return FArgb ? 32 : WindowVisualOf(FOwner.Display()).Depth; }

void X11Window::SetOpaque(bool Opaque) {
  Window::SetOpaque(Opaque);
  MatchVisual();
}

void X11Window::SetBackgroundColor(const DeviceColor& Color) {
  Window::SetBackgroundColor(Color);
  MatchVisual();
}

void X11Window::MatchVisual() {
  // A window another client destroyed gets the visual asked for when it is
  // made again, on being shown.
  if (FGone) return;
  if ((WantsTranslucency() && FOwner.Argb()) != FArgb) Remake();
}

void X11Window::Remake() {
  Display* D = FOwner.Display();
  const bool Shown = FVisible, Key = FKey;
  auto* Content = static_cast<X11View*>(FContent.get());
  Content->ReleaseNative();
  Detach();
  // One another client destroyed is gone already; the new one is ours to
  // destroy at the end.
  if (!FGone) XDestroyWindow(D, FXid);
  FGone = false;
  FMapped = FWantFocus = FOverride = FVisible = false;
  const uint32_t UserTime = FUserTime;
  FUserTime = 0;
  FStates.clear();
  FStatesOwn = true;
  MakeNative();
  Content->BecomeContent(this);
  Attach(FXid, FContent);  // the subviews make their child windows again
  // What was asked of the old window.
  if (!FTitle.empty()) SetTitle(FTitle);
  if (FAppearanceSet) SetAppearance(FAppearance);
  if (AlphaValue() < 1) SetAlphaValue(AlphaValue());
  if (ParentWindowNumber()) XSetTransientForHint(D, FXid, ::Window(ParentWindowNumber()));
  const auto& A = FOwner.GetAtoms();
  if (!ShowsInTaskbar()) RequestState(true, A.NetWmStateSkipTaskbar, 0);
  if (FFullScreen) RequestState(true, A.NetWmStateFullscreen, 0);
  if (FZoomed) RequestState(true, A.NetWmStateMaximizedVert, A.NetWmStateMaximizedHorz);
  if (FMiniaturized) RequestState(true, A.NetWmStateHidden, 0);
  NoteUserTime(UserTime);
  Content->ShowTree();
  if (Shown) Map(Key);
  XFlush(D);
}

bool X11Window::RootOrigin(unsigned long Xid, int32_t& X, int32_t& Y) const {
  if (FGone) return false;
  int32_t OffsetX = 0, OffsetY = 0;
  if (Xid != FXid) {
    if (std::find(FChildren.begin(), FChildren.end(), Xid) == FChildren.end()) return false;
    const X11View* V = static_cast<X11View*>(FContent.get())->Find(Xid);
    if (!V) return false;
    V->OffsetInWindow(OffsetX, OffsetY);
  }
  int32_t W, H;
  FOwner.ContentToRoot(ContentRect(), X, Y, W, H);
  X += OffsetX;
  Y += OffsetY;
  return true;
}

void X11Window::NoteUserTime(uint32_t Time) {
  if (FGone || Time == 0 || Time == FUserTime) return;
  FUserTime = Time;
  const long Value = long(Time);
  XChangeProperty(FOwner.Display(), FXid, FOwner.GetAtoms().NetWmUserTime, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&Value), 1);
}

bool X11Window::Has(unsigned long Xid) const {
  return !FGone && (Xid == FXid || std::find(FChildren.begin(), FChildren.end(), Xid) != FChildren.end());
}

void X11Window::LoseWindow() {
  FGone = true;
  FMapped = false;
  FWantFocus = false;
  // Requests sent to them before this notice was read fail yet.
  std::vector<unsigned long> Destroyed = FChildren;
  Destroyed.push_back(FXid);
  FOwner.NoteGone(Destroyed);
  static_cast<X11View*>(FContent.get())->Forget();
  // Views' child windows not in a view any more (none, normally) went too.
  for (unsigned long C : FChildren)
    if (AppHook.Get()) App::Shared().SetWindowSink(C, nullptr);
  FChildren.clear();
  // The road of the manager's delete request; a close the target refuses
  // cannot keep a window that is gone, so for a window of its own (no
  // owner to decide for it) the application is asked to quit. The close may
  // free this window: whether it still exists is asked of a token it drops.
  const std::shared_ptr<bool> Alive = FAlive;
  PerformCloseClick();
  if (*Alive && FVisible && !ParentWindowNumber() && AppHook.Get()) App::Shared().RequestQuit();
}

void X11Window::AddChild(unsigned long Xid) {
  FChildren.push_back(Xid);
  if (AppHook.Get()) App::Shared().SetWindowSink(Xid, this);
}

void X11Window::RemoveChild(unsigned long Xid) {
  FChildren.erase(std::remove(FChildren.begin(), FChildren.end(), Xid), FChildren.end());
  if (AppHook.Get()) App::Shared().SetWindowSink(Xid, nullptr);
}

void X11Window::DefineCursor(unsigned long Cursor) {
  if (!FGone) XDefineCursor(FOwner.Display(), FXid, Cursor);
}

void X11Window::SetTitle(const std::u16string& Title) {
  FTitle = Title;
  if (FGone) return;
  const std::string U = Utf8FromText(Title);
  Display* D = FOwner.Display();
  XChangeProperty(D, FXid, FOwner.GetAtoms().NetWmName, FOwner.GetAtoms().Utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(U.data()), int(U.size()));
  XStoreName(D, FXid, U.c_str());
  FlushShown();
}

void X11Window::ApplyHints() {
  if (FGone) return;
  Display* D = FOwner.Display();
  // _MOTIF_WM_HINTS: flags (functions 1, decorations 2), functions, decorations, input mode, status.
  long Motif[5] = {1 | 2, 4 /* move */, (FStyle & WindowStyleTitled) ? 1 : 0, 0, 0};
  if (FStyle & WindowStyleResizable) Motif[1] |= 2 | 16;  // resize, maximise
  if (FStyle & WindowStyleMiniaturizable) Motif[1] |= 8;
  if (FStyle & WindowStyleClosable) Motif[1] |= 32;
  XChangeProperty(D, FXid, FOwner.GetAtoms().MotifWmHints, FOwner.GetAtoms().MotifWmHints, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(Motif), 5);
  XSizeHints* H = XAllocSizeHints();
  int32_t X, Y, W, Hh;
  FOwner.ContentToRoot(ContentRect(), X, Y, W, Hh);
  H->flags = USPosition | PPosition | PWinGravity;
  H->x = X;
  H->y = Y;
  H->win_gravity = StaticGravity;  // positions are the client area's
  if (!(FStyle & WindowStyleResizable)) {
    H->flags |= PMinSize | PMaxSize;
    H->min_width = H->max_width = W;
    H->min_height = H->max_height = Hh;
  }
  XSetWMNormalHints(D, FXid, H);
  XFree(H);
}

void X11Window::FlushShown() const {
  if (FVisible) XFlush(FOwner.Display());
}

void X11Window::SetStyleMask(uint32_t StyleMask) {
  Window::SetStyleMask(StyleMask);
  ApplyHints();
  FlushShown();
}

void X11Window::Map(bool Focus) {
  if (FGone) {
    // Another client destroyed the X window: a new one is made with all
    // that was asked of this window (shown here, with the focus asked now).
    FVisible = false;
    Remake();
  }
  Display* D = FOwner.Display();
  const bool Override = FStyle == WindowStyleBorderless && !CanBecomeKeyWindow();
  if (!FMapped && Override != FOverride) {
    XSetWindowAttributes A{};
    A.override_redirect = Override;
    XChangeWindowAttributes(D, FXid, CWOverrideRedirect, &A);
    FOverride = Override;
  }
  if (!FMapped && !Override) {
    const auto& A = FOwner.GetAtoms();
    const bool Modal = Level() == WindowLevel::ModalPanel;
    const Atom Type = Modal ? A.NetWmWindowTypeDialog : A.NetWmWindowTypeNormal;
    XChangeProperty(D, FXid, A.NetWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&Type), 1);
    RequestState(!ShowsInTaskbar(), A.NetWmStateSkipTaskbar, 0);
    RequestState(Modal, A.NetWmStateModal, 0);
    // Shown after the user's last press (a box a click opened): that press
    // asked for it.
    NoteUserTime(FOwner.UserTime());
  }
  if (!Override) FOwner.MarkStartupWindow(FXid);
  XMapRaised(D, FXid);
  FStatesOwn = false;  // a window manager may change _NET_WM_STATE from now on
  if (!Override) FOwner.CompleteStartup(FXid);
  FVisible = true;
  if (Focus && CanBecomeKeyWindow()) {
    if (FMapped)
      XSetInputFocus(D, FXid, RevertToParent, CurrentTime);
    else
      FWantFocus = true;
  }
  XFlush(D);
}

void X11Window::MakeKeyAndOrderFront() { Map(true); }

void X11Window::OrderFront() { Map(false); }

void X11Window::OrderOut() {
  FVisible = false;
  FWantFocus = false;
  if (FGone) return;
  Display* D = FOwner.Display();
  XWithdrawWindow(D, FXid, DefaultScreen(D));
  XFlush(D);
}

void X11Window::MakeKeyWindow() {
  if (FGone || !FVisible || !CanBecomeKeyWindow()) return;
  if (FMapped)
    XSetInputFocus(FOwner.Display(), FXid, RevertToParent, CurrentTime);
  else
    FWantFocus = true;
}

void X11Window::SetFrame(const CGRect& Frame, bool) {
  const CGRect Old = FFrame;
  FFrame = Frame;
  int32_t X, Y, W, H;
  FOwner.ContentToRoot(ContentRect(), X, Y, W, H);
  ApplyHints();
  if (!FGone) XMoveResizeWindow(FOwner.Display(), FXid, X, Y, unsigned(W), unsigned(H));
  FlushShown();
  FContent->SetFrame(CGRectMake(0, 0, ContentRect().size.width, ContentRect().size.height));
  if (Old.origin.x != Frame.origin.x || Old.origin.y != Frame.origin.y) NoteMoved();
  if (Old.size.width != Frame.size.width || Old.size.height != Frame.size.height) NoteResized();
}

void X11Window::RequestState(bool On, unsigned long First, unsigned long Second) {
  if (FGone) return;
  Display* D = FOwner.Display();
  const Atom StateAtom = FOwner.GetAtoms().NetWmState;
  if (FMapped) {
    // EWMH: a client message to the root; a window manager changes the state
    // and the property, and answers with a ConfigureNotify when the frame moves.
    XEvent E{};
    E.xclient.type = ClientMessage;
    E.xclient.window = FXid;
    E.xclient.message_type = StateAtom;
    E.xclient.format = 32;
    E.xclient.data.l[0] = On ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
    E.xclient.data.l[1] = long(First);
    E.xclient.data.l[2] = long(Second);
    E.xclient.data.l[3] = 1;  // a normal application
    XSendEvent(D, DefaultRootWindow(D), False, SubstructureRedirectMask | SubstructureNotifyMask, &E);
  } else {
    // Before mapping the client keeps the property itself; the window manager reads it on mapping.
    // Until the first mapping only this client writes it, so the copy kept
    // of what it wrote is the property and no round trip reads it back.
    Atom Type = 0;
    int Format = 0;
    unsigned long Count = 0, After = 0;
    unsigned char* Data = nullptr;
    XPropertyData Read;
    if (FStatesOwn) {
      if (!FStates.empty())
        Read = {uint32_t(XA_ATOM), 32, FStates.size(), reinterpret_cast<const uint8_t*>(FStates.data()),
                FStates.size() * XPropertyItemBytes(32)};
    } else if (XGetWindowProperty(D, FXid, StateAtom, 0, 64, False, XA_ATOM, &Type, &Format, &Count, &After, &Data) ==
               Success) {
      Read = {uint32_t(Type), Format, Count, Data, Data ? size_t(Count) * XPropertyItemBytes(Format) : 0};
    }
    const std::vector<uint32_t> Changed = ChangeAtomList(Read, On, uint32_t(First), uint32_t(Second));
    if (Data) XFree(Data);
    // Format 32 goes to Xlib as C longs.
    const std::vector<Atom> States(Changed.begin(), Changed.end());
    XChangeProperty(D, FXid, StateAtom, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(States.data()), int(States.size()));
    FStates.assign(States.begin(), States.end());
  }
  FlushShown();
}

void X11Window::ToggleFullScreen() {
  Window::ToggleFullScreen();
  RequestState(FFullScreen, FOwner.GetAtoms().NetWmStateFullscreen, 0);
}

void X11Window::Miniaturize() {
  Window::Miniaturize();
  Display* D = FOwner.Display();
  if (FVisible && !FGone) XIconifyWindow(D, FXid, DefaultScreen(D));
  RequestState(true, FOwner.GetAtoms().NetWmStateHidden, 0);
}

void X11Window::Deminiaturize() {
  Window::Deminiaturize();
  RequestState(false, FOwner.GetAtoms().NetWmStateHidden, 0);
  // ICCCM: mapping an iconic window asks for its normal state again.
  if (FVisible && !FGone) XMapRaised(FOwner.Display(), FXid);
  XFlush(FOwner.Display());
}

void X11Window::Zoom() {
  Window::Zoom();
  RequestState(FZoomed, FOwner.GetAtoms().NetWmStateMaximizedVert, FOwner.GetAtoms().NetWmStateMaximizedHorz);
}

void X11Window::SetAppearance(platform::Appearance A) {
  Window::SetAppearance(A);
  FAppearanceSet = true;
  if (FGone) return;
  const std::string Variant = A == platform::Appearance::Dark ? "dark" : "light";
  Display* D = FOwner.Display();
  XChangeProperty(D, FXid, FOwner.GetAtoms().GtkThemeVariant, FOwner.GetAtoms().Utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(Variant.data()), int(Variant.size()));
  FlushShown();
}

void X11Window::SetAlphaValue(double Alpha) {
  Alpha = std::clamp(Alpha, 0.0, 1.0);
  Window::SetAlphaValue(Alpha);
  if (FGone) return;
  Display* D = FOwner.Display();
  if (Alpha >= 1.0) {
    XDeleteProperty(D, FXid, FOwner.GetAtoms().NetWmWindowOpacity);
  } else {
    // A 32-bit property goes out as longs, one CARDINAL each.
    const long Value = long(std::nearbyint(Alpha * 4294967295.0));
    XChangeProperty(D, FXid, FOwner.GetAtoms().NetWmWindowOpacity, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&Value), 1);
  }
  FlushShown();
}

void X11Window::SetParentWindow(const platform::Window* Parent) {
  Window::SetParentWindow(Parent);
  if (FGone) return;
  Display* D = FOwner.Display();
  if (ParentWindowNumber())
    XSetTransientForHint(D, FXid, ::Window(ParentWindowNumber()));
  else
    XDeleteProperty(D, FXid, XA_WM_TRANSIENT_FOR);
  FlushShown();
}

void X11Window::SetShowsInTaskbar(bool Value) {
  Window::SetShowsInTaskbar(Value);
  RequestState(!Value, FOwner.GetAtoms().NetWmStateSkipTaskbar, 0);
}

void X11Window::ReadExtents() {
  Atom Type = 0;
  int Format = 0;
  unsigned long Count = 0, After = 0;
  unsigned char* Data = nullptr;
  XFrameExtents E;
  if (XGetWindowProperty(FOwner.Display(), FXid, FOwner.GetAtoms().NetFrameExtents, 0, 16, False, AnyPropertyType,
                         &Type, &Format, &Count, &After, &Data) == Success) {
    XPropertyData P{uint32_t(Type), Format, Count, Data, size_t(Count) * XPropertyItemBytes(Format)};
    E = DecodeFrameExtents(P);
  }
  if (Data) XFree(Data);
  if (E == FExtents) return;
  // The content stays where it is; the frame grows around it.
  const CGRect C = ContentRect();
  FExtents = E;
  // Only a decorated window tells what the manager puts around the next
  // ones: a pop-up's or a borderless window's extents (none) would make the
  // conversions of every titled window drop their title bar.
  if (FStyle & WindowStyleTitled) FOwner.LastExtents = E;
  const CGRect Old = FFrame;
  FFrame = FOwner.FrameOf(C, FStyle, FExtents);
  // The frame moved and changed its size: told as any other change of the
  // frame, so whoever keeps the frame's place and size (a form's bounds)
  // never holds the client's size with the frame's origin.
  NoteFrameChange(Old);
}

void X11Window::NoteFrameChange(const CGRect& Old) {
  if (Old.size.width != FFrame.size.width || Old.size.height != FFrame.size.height) NoteResized();
  if (Old.origin.x != FFrame.origin.x || Old.origin.y != FFrame.origin.y) NoteMoved();
}

void X11Window::HandleNative(const void* Record) {
  const XEvent& E = *static_cast<const XEvent*>(Record);
  Display* D = FOwner.Display();
  switch (E.type) {
    case Expose:
      if (E.xexpose.count == 0)
        if (auto* V = static_cast<X11View*>(FContent.get())->Find(E.xexpose.window)) V->Reshow();
      break;
    case MapNotify:
      if (E.xmap.window != FXid) break;
      FMapped = true;
      ReadExtents();
      if (FWantFocus) XSetInputFocus(D, FXid, RevertToParent, CurrentTime);
      FWantFocus = false;
      break;
    case UnmapNotify:
      if (E.xunmap.window == FXid) FMapped = false;
      break;
    case DestroyNotify:
      // Ours are destroyed after the window left the event table: this is
      // another client's doing.
      if (E.xdestroywindow.window == FXid && !FGone) LoseWindow();
      break;
    case ConfigureNotify: {
      if (E.xconfigure.window != FXid) break;
      // Geometry asked for in a row (the size, the centring, the client
      // size before the window is shown) comes back as one notice each; a
      // notice with a later one of this window already queued tells a
      // geometry the window has left, and taking it would lay out and draw
      // the window at that stale size before the later notice sets it back.
      if (ConfigureQueued(D, FXid)) break;
      // A real notice's place is relative to the parent (a manager's
      // frame); a manager's synthetic one claims root coordinates, but
      // icewm's put a dialog 19 pixels below where it is. The server says
      // where the window really is; the notice gives the size.
      int X = E.xconfigure.x, Y = E.xconfigure.y;
      ::Window Child;
      if (!XTranslateCoordinates(D, FXid, DefaultRootWindow(D), 0, 0, &X, &Y, &Child)) break;
      const CGRect C = FOwner.RootToContent(X, Y, E.xconfigure.width, E.xconfigure.height);
      const CGRect Old = FFrame;
      FFrame = FOwner.FrameOf(C, FStyle, FExtents);
      if (Old.size.width != FFrame.size.width || Old.size.height != FFrame.size.height)
        FContent->SetFrame(CGRectMake(0, 0, C.size.width, C.size.height));
      NoteFrameChange(Old);
      break;
    }
    case PropertyNotify:
      // A manager deletes the extents from a window it lets go (icewm, as a
      // box hides): that tells nothing of the frame the window has when
      // shown, and read as no frame it taught the next box, which starts
      // from LastExtents, a frame of nothing, so that box was centred by its
      // client area. A shown window's extents are read afresh as it maps.
      if (E.xproperty.atom == FOwner.GetAtoms().NetFrameExtents && (FMapped || E.xproperty.state != PropertyDelete))
        ReadExtents();
      break;
    case ClientMessage:
      if (FOwner.IsCloseRequest(E)) {
        PerformCloseClick();
      } else if (FOwner.ProtocolOf(E) == FOwner.GetAtoms().NetWmPing) {
        // Alive: the same message back to the root, where the manager waits for it.
        XEvent Reply = E;
        Reply.xclient.window = DefaultRootWindow(D);
        XSendEvent(D, DefaultRootWindow(D), False, SubstructureNotifyMask | SubstructureRedirectMask, &Reply);
        XFlush(D);
      }
      break;
    case LeaveNotify:
      if (E.xcrossing.mode == NotifyGrab) NoteInputGrabbed();
      break;
    case FocusIn:
    case FocusOut:
      // Another client's grab moves the focus for its length only: the
      // window stays key, but what it followed of the keys was cut.
      if (E.type == FocusOut && E.xfocus.mode == NotifyGrab) NoteInputGrabbed();
      if (E.xfocus.mode == NotifyGrab || E.xfocus.mode == NotifyUngrab) break;
      if (E.xfocus.detail == NotifyInferior || E.xfocus.detail == NotifyPointer) break;
      NoteKey(E.type == FocusIn);
      break;
    default:
      break;
  }
}

void X11Window::HandleEvent(const Event& E) {
  if (E.Type() == EventType::Native) {
    HandleNative(E.NativeRecord());
    return;
  }
  switch (E.Type()) {
    case EventType::KeyDown:
    case EventType::FlagsChanged:
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown:
    case EventType::OtherMouseDown:
    case EventType::ScrollWheel:
      NoteUserTime(FOwner.UserTime());
      break;
    default:
      break;
  }
  // Screen points to the content's own (bottom-left origin).
  const CGRect C = ContentRect();
  InputFields F = E.Input();
  F.X -= C.origin.x;
  F.Y -= C.origin.y;
  Window::HandleEvent(Event::Input(E.Type(), E.WindowNumber(), std::move(F)));
}

}  // namespace platform
