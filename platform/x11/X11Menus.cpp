#include "platform/x11/X11Menus.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/App.h"
#include "platform/Displays.h"
#include "platform/Window.h"
#include "platform/text/Font.h"
#include "platform/x11/X11Drawable.h"
#include "platform/text/TextLine.h"
#include "platform/x11/X11App.h"
#include "platform/x11/X11Displays.h"
#include "platform/x11/X11Pixels.h"
#include "platform/x11/X11Visual.h"
#include "platform/x11/X11Windows.h"

// Xlib's macros (None, Bool, Status, ...) after the project's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace platform {

namespace {

// Pixels by which a sub-menu overlaps its parent.
constexpr int32_t SubmenuOverlap = 2;

// The axis of a pop-up: at P when Size fits before Hi, else ending at P
// when that fits after Lo, else against Hi; never before Lo.
int32_t PlaceOnAxis(int32_t P, int32_t Size, int32_t Lo, int32_t Hi) {
  if (int64_t(P) + Size <= Hi) return std::max(P, Lo);
  if (int64_t(P) - Size >= Lo && P <= Hi) return P - Size;
  return int32_t(std::max<int64_t>(Lo, int64_t(Hi) - Size));
}

// The squared distance from (X, Y) to R, 0 inside it.
int64_t DistanceSquared(const RootRect& R, int32_t X, int32_t Y) {
  const int64_t DX = X < R.X ? int64_t(R.X) - X : X >= int64_t(R.X) + R.W ? int64_t(X) - R.X - R.W + 1 : 0;
  const int64_t DY = Y < R.Y ? int64_t(R.Y) - Y : Y >= int64_t(R.Y) + R.H ? int64_t(Y) - R.Y - R.H + 1 : 0;
  return DX * DX + DY * DY;
}

// One shown level of the menu: its window, its rows and the chosen row.
struct Level {
  Menu* M = nullptr;
  ::Window Win = 0;
  int32_t X = 0, Y = 0, W = 0, H = 0;  // root pixels
  std::vector<int32_t> Top;            // each item's first row, -1 when hidden
  std::vector<int32_t> Height;
  int32_t Selected = -1;
  bool Leftward = false;  // its sub-menus open to its left first
  bool Gone = false;      // another client destroyed its window: nothing is sent to it any more
  // The level's picture (BGRA rows) and its way into the window, which
  // converts it to the window's visual.
  std::vector<uint8_t> Pixels;
  std::unique_ptr<X11Drawable> Image;
};

class PopUpRun {
 public:
  PopUpRun(X11App& A, ::Window Owner, int32_t Scale, bool Dark)
      : FApp(A), FD(A.Display()), FOwner(Owner), FScale(Scale), FDark(Dark) {
    FFont = Font::Create(Font::SystemFontName(13.0 * Scale), u"", u"", 13.0 * Scale);
    InternAtoms(FD, std::to_array<std::pair<unsigned long*, const char*>>(
                        {{&FTypeAtom, "_NET_WM_WINDOW_TYPE"}, {&FPopUpMenuAtom, "_NET_WM_WINDOW_TYPE_POPUP_MENU"}}));
    // The menu's windows are the application's own until the run is over:
    // another client may destroy one before its DestroyNotify is read, and
    // the requests sent to it meanwhile fail as they must (the connection's
    // error handler passes over them), our XDestroyWindow included.
    // What ends nested loops stays as it was (the run reads its own
    // windows' events before it asks).
    FPreviousTests = A.GetWindowTests();
    X11App::WindowTests Tests;
    Tests.Owns = [](void* Object, unsigned long Xid) {
      const auto* Run = static_cast<const PopUpRun*>(Object);
      const X11App::WindowTests& P = Run->FPreviousTests;
      return Run->Mine(Xid) || (P.Owns && P.Owns(P.Object, Xid));
    };
    Tests.EndsLoops = [](void* Object, const XEvent& E) {
      const X11App::WindowTests& P = static_cast<const PopUpRun*>(Object)->FPreviousTests;
      return P.EndsLoops && P.EndsLoops(P.Object, E);
    };
    Tests.Object = this;
    A.SetWindowTests(Tests);
  }
  // Ungrabs and destroys on every way out; the errors of the last requests
  // to a window another client destroyed come back before the Owns
  // test is put back.
  ~PopUpRun() {
    if (FGrabbed) {
      XUngrabKeyboard(FD, CurrentTime);
      XUngrabPointer(FD, CurrentTime);
    }
    while (!FLevels.empty()) CloseLevel();
    XSync(FD, False);
    if (FApp.GetWindowTests().Object == this) FApp.SetWindowTests(FPreviousTests);
  }

  // Shows M with its top-left at root pixel (X, Y), or as near as keeps it
  // in the work area of the monitor there; the clicked item or nil.
  std::shared_ptr<MenuItem> Run(Menu& M, int32_t X, int32_t Y) {
    std::vector<RootRect> Bounds, Areas;
    ReadMonitors(Bounds, Areas);
    FArea = WorkAreaAt(Bounds, Areas, X, Y);
    Level L = Layout(M);
    const RootRect At = PlacePopUpMenu(X, Y, L.W, L.H, FArea);
    L.X = At.X;
    L.Y = At.Y;
    if (!Show(std::move(L))) return nullptr;
    const ::Window W = FLevels[0].Win;
    FGrabbed = true;  // released even when only one grab took
    const int P = XGrabPointer(FD, W, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                               GrabModeAsync, 0, 0, CurrentTime);
    const int K = XGrabKeyboard(FD, W, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (P != GrabSuccess || K != GrabSuccess) return nullptr;  // a failed grab means dismissed
    FOpen = true;
    Step(1);  // the first item starts chosen
    while (FOpen) Turn();
    return FPicked;
  }

 private:
  double Px(double Points) const { return Points * FScale; }

  // The RandR monitors as the displays read them, else the screen, and
  // each one's work area (the part the desktop's panels leave free).
  void ReadMonitors(std::vector<RootRect>& Bounds, std::vector<RootRect>& Areas) const {
    if (auto* Ds = dynamic_cast<X11Displays*>(DisplaysHook.Get()))
      for (const X11Displays::Monitor& M : Ds->Monitors()) {
        Bounds.push_back({M.X, M.Y, M.Width, M.Height});
        const XPixelRect W = Ds->WorkAreaPixels(M.Id);
        Areas.push_back({W.X, W.Y, W.Width, W.Height});
      }
    if (Bounds.empty()) {
      const int S = DefaultScreen(FD);
      Bounds.push_back({0, 0, DisplayWidth(FD, S), DisplayHeight(FD, S)});
      Areas = Bounds;
    }
  }

  // M's rows and size; its delegate is told first, as it may rebuild the
  // menu.
  Level Layout(Menu& M) {
    if (M.Delegate()) M.Delegate()->MenuWillOpen(M);
    Level L;
    L.M = &M;
    int32_t Row = int32_t(Px(MenuPadding));
    double Width = 120;
    for (int32_t I = 0; I < M.NumberOfItems(); ++I) {
      auto Item = M.ItemAt(I);
      if (Item->Hidden()) {
        L.Top.push_back(-1);
        L.Height.push_back(0);
        continue;
      }
      const int32_t H = int32_t(Px(Item->IsSeparator() ? MenuSeparatorHeight : MenuRowHeight));
      L.Top.push_back(Row);
      L.Height.push_back(H);
      Row += H;
      if (!Item->IsSeparator() && FFont.IsValid()) {
        double T = TextLine::Create(FFont, Item->Title()).TypographicWidth() / FScale;
        const std::u16string Key = KeyEquivalentText(*Item);
        if (!Key.empty()) T += 24 + TextLine::Create(FFont, Key).TypographicWidth() / FScale;
        Width = std::max(Width, T + 48);
      }
    }
    L.W = int32_t(Px(Width));
    L.H = Row + int32_t(Px(MenuPadding));
    return L;
  }

  // Makes, maps and draws the window of a placed level.
  bool Show(Level L) {
    const int S = DefaultScreen(FD);
    XSetWindowAttributes Attr{};
    Attr.override_redirect = True;
    // StructureNotifyMask: a DestroyNotify tells of another client's XDestroyWindow.
    Attr.event_mask =
        ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | StructureNotifyMask;
    // The application windows' visual, and its colormap where that is not
    // the root's; the background is the menu's colour in its pixels.
    const X11WindowVisual Windows = WindowVisualOf(FD);
    const uint8_t Back = FDark ? 0x2B : 0xF2;
    Attr.background_pixel = X11PixelConverter(Windows.Layout).Pixel(Back, Back, Back);
    unsigned long Mask = CWOverrideRedirect | CWEventMask | CWBackPixel;
    int Depth = CopyFromParent;
    Visual* V = nullptr;  // CopyFromParent
    if (!Windows.IsDefault) {
      Depth = Windows.Depth;
      V = static_cast<Visual*>(Windows.Visual);
      Attr.colormap = Windows.Colormap;
      Attr.border_pixel = 0;
      Mask |= CWColormap | CWBorderPixel;
    }
    L.Win = XCreateWindow(FD, RootWindow(FD, S), L.X, L.Y, unsigned(L.W), unsigned(L.H), 0, Depth, InputOutput, V,
                          Mask, &Attr);
    if (!L.Win) {
      if (L.M->Delegate()) L.M->Delegate()->MenuDidClose(*L.M);
      return false;
    }
    // What it is, for a compositing manager's shadows and effects, and whose.
    if (FTypeAtom && FPopUpMenuAtom)
      XChangeProperty(FD, L.Win, FTypeAtom, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&FPopUpMenuAtom), 1);
    if (FOwner) XSetTransientForHint(FD, L.Win, FOwner);
    XMapRaised(FD, L.Win);
    FLevels.push_back(std::move(L));
    Draw(FLevels.back());
    return true;
  }

  void CloseLevel() {
    Level& L = FLevels.back();
    L.Image.reset();
    if (!L.Gone) XDestroyWindow(FD, L.Win);
    FClosed.push_back(L.Win);
    if (L.M->Delegate()) L.M->Delegate()->MenuDidClose(*L.M);
    FLevels.pop_back();
  }

  void Draw(Level& L) {
    if (L.Gone) return;
    std::vector<uint8_t>& Px4 = L.Pixels;
    Px4.resize(size_t(L.W) * size_t(L.H) * 4);
    const uint8_t Back = FDark ? 0x2B : 0xF2, Text = FDark ? 0xF0 : 0x10, Dim = 0x80;
    for (size_t I = 0; I < Px4.size(); I += 4) Px4[I] = Px4[I + 1] = Px4[I + 2] = Back, Px4[I + 3] = 255;
    const ptrdiff_t Stride = ptrdiff_t(L.W) * 4;
    for (int32_t I = 0; I < L.M->NumberOfItems(); ++I) {
      if (L.Top[size_t(I)] < 0) continue;
      auto Item = L.M->ItemAt(I);
      const int32_t Top = L.Top[size_t(I)], H = L.Height[size_t(I)];
      if (Item->IsSeparator()) {
        uint8_t* Row = Px4.data() + ptrdiff_t(Top + H / 2) * Stride;
        for (int32_t X = int32_t(Px(8)); X < L.W - int32_t(Px(8)); ++X) Row[X * 4] = Row[X * 4 + 1] = Row[X * 4 + 2] = Dim;
        continue;
      }
      const bool Sel = I == L.Selected && Item->Enabled();
      if (Sel)
        for (int32_t Y = Top; Y < Top + H; ++Y)
          for (int32_t X = 0; X < L.W; ++X) {
            uint8_t* P = Px4.data() + ptrdiff_t(Y) * Stride + X * 4;
            P[0] = 0xD6, P[1] = 0x64, P[2] = 0x1E;  // selection blue (BGR)
          }
      if (!FFont.IsValid()) continue;
      const double C = Sel ? 255 : Item->Enabled() ? Text : Dim;
      const TextColour Colour{C / 255, C / 255, C / 255};
      const double Base = Top + (H + FFont.Ascent() - FFont.Descent()) / 2;
      if (Item->State()) TextLine::Create(FFont, u"\u2713").Draw(Px4.data(), Stride, L.W, L.H, Px(6), Base, Colour);
      TextLine::Create(FFont, Item->Title()).Draw(Px4.data(), Stride, L.W, L.H, Px(22), Base, Colour);
      std::u16string Right = Item->Submenu() ? u"\u25B8" : KeyEquivalentText(*Item);
      if (!Right.empty()) {
        const TextLine T = TextLine::Create(FFont, Right);
        T.Draw(Px4.data(), Stride, L.W, L.H, L.W - Px(10) - T.TypographicWidth(), Base, Colour);
      }
    }
    if (!L.Image) L.Image = std::make_unique<X11Drawable>(FD, L.Win);
    L.Image->Update(Px4.data(), uint32_t(L.W), uint32_t(L.H), size_t(Stride));
  }

  // The level and row under root pixel (X, Y); false when outside every level.
  bool HitTest(int32_t X, int32_t Y, size_t& LevelIndex, int32_t& Item) const {
    for (size_t I = FLevels.size(); I-- > 0;) {
      const Level& L = FLevels[I];
      if (X < L.X || Y < L.Y || X >= L.X + L.W || Y >= L.Y + L.H) continue;
      LevelIndex = I;
      Item = -1;
      for (size_t R = 0; R < L.Top.size(); ++R)
        if (L.Top[R] >= 0 && Y - L.Y >= L.Top[R] && Y - L.Y < L.Top[R] + L.Height[R]) Item = int32_t(R);
      return true;
    }
    return false;
  }

  bool Usable(const Level& L, int32_t I) const {
    if (I < 0 || I >= L.M->NumberOfItems() || L.Top[size_t(I)] < 0) return false;
    auto Item = L.M->ItemAt(I);
    return !Item->IsSeparator() && Item->Enabled();
  }

  void Select(size_t LevelIndex, int32_t I) {
    while (FLevels.size() > LevelIndex + 1) CloseLevel();
    Level& L = FLevels[LevelIndex];
    if (L.Selected == I) return;
    L.Selected = I;
    Draw(L);
  }

  // Opens the selected item's sub-menu beside it.
  void OpenSub() {
    const Level& L = FLevels.back();
    if (!Usable(L, L.Selected)) return;
    auto Sub = L.M->ItemAt(L.Selected)->Submenu();
    if (!Sub || Sub->NumberOfItems() == 0) return;
    FHeld.push_back(Sub);
    const RootRect Parent{L.X, L.Y, L.W, L.H};
    const int32_t RowY = L.Y + L.Top[size_t(L.Selected)];
    bool Leftward = L.Leftward;
    Level S = Layout(*Sub);  // L may move: the levels grow below
    const RootRect At = PlaceSubmenu(Parent, RowY - int32_t(Px(MenuPadding)), S.W, S.H, FArea, Leftward);
    S.X = At.X;
    S.Y = At.Y;
    S.Leftward = Leftward;
    Show(std::move(S));
  }

  // The chosen item: a sub-menu opens, anything else closes the menu.
  void Choose(size_t LevelIndex, int32_t I) {
    Level& L = FLevels[LevelIndex];
    if (!Usable(L, I)) return;
    Select(LevelIndex, I);
    if (L.M->ItemAt(I)->Submenu()) {
      OpenSub();
      return;
    }
    FPicked = L.M->ItemAt(I);
    FOpen = false;
  }

  void Step(int32_t Dir) {
    Level& L = FLevels.back();
    const int32_t N = L.M->NumberOfItems();
    int32_t I = L.Selected;
    for (int32_t Tries = 0; Tries < N; ++Tries) {
      I = I < 0 ? (Dir > 0 ? 0 : N - 1) : (I + Dir + N) % N;
      if (Usable(L, I)) {
        Select(FLevels.size() - 1, I);
        return;
      }
    }
  }

  void Key(XKeyEvent& E) {
    const KeySym S = XLookupKeysym(&E, 0);
    switch (S) {
      case XK_Down: Step(1); break;
      case XK_Up: Step(-1); break;
      case XK_Right: {
        const size_t Before = FLevels.size();
        OpenSub();
        if (FLevels.size() > Before) Step(1);  // from the keyboard, its first item starts chosen
        break;
      }
      case XK_Left:
        if (FLevels.size() > 1) CloseLevel();
        break;
      case XK_Return:
      case XK_KP_Enter:
      case XK_space: {
        const size_t Before = FLevels.size();
        Choose(FLevels.size() - 1, FLevels.back().Selected);
        if (FOpen && FLevels.size() > Before) Step(1);  // a sub-menu opened from the keyboard, as with Right
        break;
      }
      case XK_Escape: FOpen = false; break;
      default: break;
    }
  }

  bool Ours(::Window W) const {
    return W && std::any_of(FLevels.begin(), FLevels.end(), [W](const Level& L) { return L.Win == W; });
  }
  // A window of a level shown now or closed during this run.
  bool Mine(::Window W) const {
    return Ours(W) || (W && std::find(FClosed.begin(), FClosed.end(), W) != FClosed.end());
  }

  // The DestroyNotify of a level's window, which only another client can
  // have sent (ours are destroyed after the loop): the menu ends as Escape
  // ends it, and the window is never named in a request again. The server
  // has released the grabs already when the first level's window went.
  bool LoseWindow(::Window W) {
    for (Level& L : FLevels)
      if (L.Win == W && !L.Gone) {
        L.Gone = true;
        const unsigned long Xid[] = {W};
        FApp.NoteGoneWindows(Xid);
        FOpen = false;
        return true;
      }
    return false;
  }

  // One turn: the display's events, then the main thread's queue.
  void Turn() {
    while (FOpen && XPending(FD) > 0) {
      XEvent E;
      XNextEvent(FD, &E);
      switch (E.type) {
        case Expose:
          for (Level& L : FLevels)
            if (L.Win == E.xexpose.window && E.xexpose.count == 0) Draw(L);
          if (!Mine(E.xany.window)) FApp.SendEvent(Event::Native(E.xany.window, &E, sizeof E));
          break;
        case MotionNotify: {
          size_t LI;
          int32_t I;
          if (HitTest(E.xmotion.x_root, E.xmotion.y_root, LI, I) && I != FLevels[LI].Selected) {
            Select(LI, Usable(FLevels[LI], I) ? I : -1);
            if (Usable(FLevels[LI], I) && FLevels[LI].M->ItemAt(I)->Submenu()) OpenSub();
          }
          break;
        }
        case ButtonPress: {
          size_t LI;
          int32_t I;
          if (!HitTest(E.xbutton.x_root, E.xbutton.y_root, LI, I)) FOpen = false;  // a click outside
          break;
        }
        case ButtonRelease: {
          size_t LI;
          int32_t I;
          // The release of the press that opened the menu lands before any move.
          if (HitTest(E.xbutton.x_root, E.xbutton.y_root, LI, I) && I >= 0) Choose(LI, I);
          break;
        }
        case KeyPress: Key(E.xkey); break;
        case KeyRelease:
        case EnterNotify:
        case LeaveNotify: break;  // input: ours needs none, other windows get none
        default: {
          if (E.type == DestroyNotify && LoseWindow(E.xdestroywindow.window)) break;
          if (X11Drawable::TakeCompletion(&E) || Mine(E.xany.window)) break;
          const Event Native = Event::Native(E.xany.window, &E, sizeof E);
          if (FApp.EndsNestedLoops(Native)) {
            // A window closed or destroyed under the menu: the menu goes
            // first, and the pump reads the event again once it has.
            XPutBackEvent(FD, &E);
            FOpen = false;
            break;
          }
          FApp.SendEvent(Native);
          break;
        }
      }
    }
    if (!FOpen) return;
    FApp.RunPerforms();
    FApp.RunTimers();
    FApp.UpdateWindows();
    if (!FOpen) return;
    // A SIGTERM closes the menu; the pump then reads it as a request to quit.
    if (FApp.WaitInNestedLoop()) FOpen = false;
  }

  X11App& FApp;
  _XDisplay* FD;
  ::Window FOwner;
  X11App::WindowTests FPreviousTests;  // the application's before the run's
  unsigned long FTypeAtom = 0, FPopUpMenuAtom = 0;
  RootRect FArea;  // where every level stays: the work area of the monitor the menu opens on
  int32_t FScale;
  bool FDark;
  Font FFont;
  std::vector<Level> FLevels;
  std::vector<unsigned long> FClosed;  // windows of the levels closed so far
  std::vector<std::shared_ptr<Menu>> FHeld;  // opened sub-menus stay alive
  std::shared_ptr<MenuItem> FPicked;
  bool FGrabbed = false, FOpen = false;
};

}  // namespace

bool X11MenuPopUp(Menu& M, View* InView, const CGPoint& Location) {
  auto* A = dynamic_cast<X11App*>(&App::Shared());
  auto* Ws = dynamic_cast<X11Windowing*>(WindowingHook.Get());
  Window* W = InView ? InView->GetWindow() : nullptr;
  auto* XW = dynamic_cast<X11Window*>(W);
  if (!A || !Ws || !XW || M.NumberOfItems() == 0) return false;
  _XDisplay* D = A->Display();
  const int32_t Scale = Ws->Scale();
  XWindowAttributes Attr{};
  if (!XGetWindowAttributes(D, XW->Xid(), &Attr)) return false;
  int RootX = 0, RootY = 0;
  ::Window Child = 0;
  XTranslateCoordinates(D, XW->Xid(), DefaultRootWindow(D), int(Location.x * Scale),
                        int(Attr.height - Location.y * Scale), &RootX, &RootY, &Child);
  std::shared_ptr<MenuItem> Picked;
  {
    PopUpRun Run(*A, XW->Xid(), Scale, W->GetAppearance() == Appearance::Dark);
    Picked = Run.Run(M, RootX, RootY);
  }
  // The menu is gone and the grabs released when the action runs.
  if (Picked) Picked->PerformAction();
  return true;
}

namespace {

// The index in Monitors (not empty) of the one holding (X, Y), else of the nearest.
size_t MonitorIndexAt(const std::vector<RootRect>& Monitors, int32_t X, int32_t Y) {
  size_t Best = 0;
  for (size_t I = 1; I < Monitors.size(); ++I)
    if (DistanceSquared(Monitors[I], X, Y) < DistanceSquared(Monitors[Best], X, Y)) Best = I;
  return Best;
}

}  // namespace

RootRect MonitorAt(const std::vector<RootRect>& Monitors, int32_t X, int32_t Y) {
  return Monitors[MonitorIndexAt(Monitors, X, Y)];
}

RootRect WorkAreaAt(const std::vector<RootRect>& Monitors, const std::vector<RootRect>& WorkAreas, int32_t X,
                    int32_t Y) {
  const size_t I = MonitorIndexAt(Monitors, X, Y);
  if (I < WorkAreas.size() && WorkAreas[I].W > 0 && WorkAreas[I].H > 0) return WorkAreas[I];
  return Monitors[I];
}

RootRect PlacePopUpMenu(int32_t X, int32_t Y, int32_t W, int32_t H, const RootRect& Monitor) {
  return {PlaceOnAxis(X, W, Monitor.X, Monitor.X + Monitor.W), PlaceOnAxis(Y, H, Monitor.Y, Monitor.Y + Monitor.H), W,
          H};
}

RootRect PlaceSubmenu(const RootRect& Parent, int32_t RowY, int32_t W, int32_t H, const RootRect& Monitor,
                      bool& Leftward) {
  const int64_t Lo = Monitor.X, Hi = int64_t(Monitor.X) + Monitor.W;
  const int64_t Right = int64_t(Parent.X) + Parent.W - SubmenuOverlap, Left = int64_t(Parent.X) - W + SubmenuOverlap;
  const bool RightFits = Right >= Lo && Right + W <= Hi, LeftFits = Left >= Lo && Left + W <= Hi;
  int64_t X;
  if (Leftward ? LeftFits : RightFits) {
    X = Leftward ? Left : Right;
  } else if (Leftward ? RightFits : LeftFits) {
    Leftward = !Leftward;
    X = Leftward ? Left : Right;
  } else {
    // Room on neither side: over the parent, against the edge it points to.
    X = Leftward ? Lo : std::max(Lo, Hi - W);
  }
  const int64_t Y = std::max<int64_t>(Monitor.Y, std::min<int64_t>(RowY, int64_t(Monitor.Y) + Monitor.H - H));
  return {int32_t(X), int32_t(Y), W, H};
}

}  // namespace platform
