#pragma once
// Windows, views and cursors on an X display (Xlib).
//
// A window is one top-level X window; its content view is that window and
// every subview a child window (kept at its distance from the superview's
// bottom edge), except image views, which the superview blends into the
// image it puts. Windows have the application's windows' visual (the
// screen's default one, or the TrueColor one chosen beside a PseudoColor
// or DirectColor default, with its colormap: X11Visual.h); a window asking
// for translucency has the server's 32-bit visual where there is one. Frames are Cocoa points from the main
// display's bottom-left corner; root pixel (x, y, w, h) of the content is
// ((x - mainX) / s, (mainY + mainH - y - h) / s, w / s, h / s) and the frame
// adds the window manager's _NET_FRAME_EXTENTS (none without a manager, or
// for borderless windows). A geometry cache answers Frame at once after
// SetFrame; ConfigureNotify corrects it.
//
// The style mask becomes _MOTIF_WM_HINTS (decorations only when titled; the
// functions the bits allow) and, without the resizable bit, size hints with
// min = max. A borderless window that may not become key (pop-ups, and every
// window at the pop-up menu level) is mapped override-redirect. An owned
// window names its owner in WM_TRANSIENT_FOR; one kept out of the taskbar
// carries _NET_WM_STATE_SKIP_TASKBAR. The window manager's WM_DELETE_WINDOW is a
// click on the close button: it calls the close target and the window
// stays. A window another client destroys (xdotool windowclose, xkill -id)
// is gone: nothing more is sent to it or its views' child windows, and it
// closes as through the close button; a window with no owner whose close is
// refused then asks the application to quit (as SIGTERM does), since the
// window cannot stay. Shown again, such a window makes a new X window with
// everything asked of it so far. Titles go out as UTF-8 in _NET_WM_NAME (and WM_NAME).
//
// Pointer events are located from their own window coordinates and the
// window's frame (X11InputTranslator's origin source): a window manager that
// reports a window's position wrongly cannot shift a click inside it.
//
// The desktop's conventions: every top-level window names its program in
// WM_CLASS (instance: $RESOURCE_NAME, else the program's name; class: the
// application's name with a capital first letter), its process in
// _NET_WM_PID with the host in WM_CLIENT_MACHINE, answers the window
// manager's _NET_WM_PING, and carries the application's icon in
// _NET_WM_ICON. A window at the modal panel level is typed
// _NET_WM_WINDOW_TYPE_DIALOG and marked _NET_WM_STATE_MODAL; others are
// typed NORMAL. Every top-level window has WM_HINTS asking for the keyboard
// input (the input hint) and naming the application's window group: its
// leader is a hidden window of its own, never mapped, that carries the
// program's WM_CLASS, host and process, as every window names in
// WM_CLIENT_LEADER. A window carries _NET_WM_USER_TIME, the server time of
// the user's last key or button press in it; a window mapped after the
// user's first press carries that press's time from the start, so a window
// manager that keeps new windows from stealing the focus can tell it was
// asked for. When the program was started with DESKTOP_STARTUP_ID (taken
// out of the environment before any thread starts, platform::TakeStartupId,
// so children do not inherit it), the first window shown carries the id as
// _NET_STARTUP_ID and completes that startup notification with a
// _NET_STARTUP_INFO "remove" message.
//
// Each view keeps its retained image and puts it again on every Expose,
// through its X11Drawable (MIT-SHM or XPutImage); its X11FrameSink makes a
// GpuView's frames that image.
// Cursors are font cursors or Xcursor images, defined on every top-level
// window; hiding and showing go through XFixes, which nests on the server,
// so each is sent only when the state changes.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Cursor.h"
#include "platform/View.h"
#include "platform/Window.h"
#include "platform/x11/X11App.h"
#include "platform/x11/X11Props.h"

struct _XDisplay;

namespace platform {

class X11Window;

class X11Windowing final : public Windowing {
 public:
  // The main display's root-pixel place and the backing scale. The names of
  // Ahead (atoms other parts intern next) go to the server in the same round
  // trip as the windows' own atoms.
  X11Windowing(X11App& App, int32_t MainX, int32_t MainY, int32_t MainHeight, int32_t Scale,
               std::span<const char* const> Ahead = {});
  ~X11Windowing() override;

  std::shared_ptr<Window> NewWindow(const CGRect& Content, uint32_t StyleMask) override;
  std::shared_ptr<View> NewView(const CGRect& Frame) override;
  CGRect ContentRectForFrameRect(const CGRect& Frame, uint32_t StyleMask) override;
  CGRect FrameRectForContentRect(const CGRect& Content, uint32_t StyleMask) override;
  std::shared_ptr<gpu::Device> SystemDefaultDevice() override;
  std::shared_ptr<Cursor> NewCursor(CursorShape Shape) override;
  std::shared_ptr<Cursor> NewImageCursor(const uint8_t* Pixels, uint32_t Width, uint32_t Height, size_t BytesPerRow,
                                         int32_t HotX, int32_t HotY) override;
  void SetCursor(Cursor& C) override;
  void HideCursor() override;
  void ShowCursor() override;
  void SetApplicationIconImage(const uint8_t* Pixels, uint32_t Width, uint32_t Height, size_t BytesPerRow) override;

  _XDisplay* Display() const { return FDisplay; }
  int32_t Scale() const { return FScale; }
  // Content points to root pixels and back.
  void ContentToRoot(const CGRect& C, int32_t& X, int32_t& Y, int32_t& W, int32_t& H) const;
  CGRect RootToContent(int32_t X, int32_t Y, int32_t W, int32_t H) const;
  // Frame and content with extents E (pixels) around a decorated window.
  CGRect ContentOf(const CGRect& Frame, uint32_t StyleMask, const XFrameExtents& E) const;
  CGRect FrameOf(const CGRect& Content, uint32_t StyleMask, const XFrameExtents& E) const;

  // Interned atoms the windows use.
  struct Atoms {
    unsigned long WmProtocols, WmDeleteWindow, NetWmName, Utf8String, MotifWmHints, NetFrameExtents;
    unsigned long NetWmState, NetWmStateFullscreen, NetWmStateMaximizedVert, NetWmStateMaximizedHorz,
        NetWmStateHidden, NetWmStateSkipTaskbar, GtkThemeVariant, NetWmWindowOpacity;
    unsigned long NetWmPid, NetWmPing, NetWmIcon, NetWmWindowType, NetWmWindowTypeNormal, NetWmWindowTypeDialog,
        NetWmStateModal, NetStartupInfoBegin, NetStartupInfo;
    unsigned long NetWmUserTime, WmClientLeader;
  };
  const Atoms& GetAtoms() const { return FAtoms; }
  void Register(X11Window* W);
  void Unregister(X11Window* W);
  unsigned long CurrentCursor() const { return FCursor; }
  // Extents last read from any window: the class conversions use them.
  XFrameExtents LastExtents;
  // Writes WM_CLASS, WM_CLIENT_MACHINE, _NET_WM_PID and the icon on a new window.
  void Describe(unsigned long Xid);
  // The first window shown carries the startup notification's id as
  // _NET_STARTUP_ID (set before it is mapped, so the window manager sees it
  // at the map) and completes the notification (once, after the map); From
  // is the window the message comes from.
  void MarkStartupWindow(unsigned long Xid);
  void CompleteStartup(unsigned long From);
  // The server's 32-bit visual with an alpha channel and a colormap for it
  // (looked up once); nil where the server has none.
  struct ArgbVisual {
    void* Visual = nullptr;  // Xlib's Visual
    unsigned long Colormap = 0;
  };
  const ArgbVisual* Argb();
  // The application's window group leader: a window of its own, never
  // mapped, made with the first window that names it.
  unsigned long GroupLeader();
  // The server time of the user's last key or button press (0: none yet).
  uint32_t UserTime() const;
  // Where X window Xid (a window of ours or a view's child window) has its
  // top-left pixel on the root, as its window's frame places it; false for
  // another window.
  bool RootOrigin(unsigned long Xid, int32_t& X, int32_t& Y) const;
  // Whether X window Xid is a window of ours or a view's child window
  // (X11App's Owns test).
  bool OwnsWindow(unsigned long Xid) const;
  // The protocol a WM_PROTOCOLS message E names (WM_DELETE_WINDOW,
  // _NET_WM_PING); 0 for any other event.
  unsigned long ProtocolOf(const _XEvent& E) const;
  // Whether E is the window manager's request to close a window: the one
  // test of it, for a window's own handling and for EndsNestedLoops.
  bool IsCloseRequest(const _XEvent& E) const;
  // X11App's EndsLoops test: a close request for a window of ours, or the
  // DestroyNotify of one another client destroyed (OwnsWindow still claims
  // it then).
  bool EndsNestedLoops(const _XEvent& E) const;
  // Another client destroyed these X windows of ours.
  void NoteGone(std::span<const unsigned long> Xids);

 private:
  friend class X11Cursor;
  X11App& FApp;
  _XDisplay* FDisplay;
  int32_t FMainX, FMainY, FMainHeight, FScale;
  Atoms FAtoms{};
  std::vector<X11Window*> FWindows;
  std::map<CursorShape, std::shared_ptr<Cursor>> FStandard;
  unsigned long FCursor = 0;
  bool FHidden = false;
  std::shared_ptr<gpu::Device> FDevice;
  std::string FStartupId;                 // empty: none, or already completed
  std::vector<unsigned long> FIconItems;  // _NET_WM_ICON; empty: none
  ArgbVisual FArgb;
  bool FArgbLooked = false;
  unsigned long FLeader = 0;              // the group leader; 0 until made
  // The input translation's origin source and the application's window
  // tests before this one's.
  bool (*FPreviousOriginProc)(void*, unsigned long, int32_t&, int32_t&) = nullptr;
  void* FPreviousOriginObject = nullptr;
  X11App::WindowTests FPreviousTests;
};

class X11Window final : public Window {
 public:
  X11Window(X11Windowing& Owner, const CGRect& Content, uint32_t StyleMask);
  ~X11Window() override;

  void SetTitle(const std::u16string& Title) override;
  void MakeKeyAndOrderFront() override;
  void OrderFront() override;
  void OrderOut() override;
  void MakeKeyWindow() override;
  CGRect Frame() override { return FFrame; }
  // With this window's own frame extents, whatever other windows have.
  CGRect ContentRectForFrameRect(const CGRect& Frame) override { return FOwner.ContentOf(Frame, FStyle, FExtents); }
  void SetFrame(const CGRect& Frame, bool Display) override;
  void SetStyleMask(uint32_t StyleMask) override;
  void HandleEvent(const Event& E) override;
  // _NET_WM_STATE requests to the window manager (the property itself while
  // the window is not mapped); XIconifyWindow to miniaturize.
  void ToggleFullScreen() override;
  void Miniaturize() override;
  void Deminiaturize() override;
  void Zoom() override;
  // _GTK_THEME_VARIANT "dark" or "light".
  void SetAppearance(platform::Appearance A) override;
  // _NET_WM_WINDOW_OPACITY: Alpha times 0xFFFFFFFF, rounded (removed at 1).
  void SetAlphaValue(double Alpha) override;
  // WM_TRANSIENT_FOR naming the parent's X window (removed for nil).
  void SetParentWindow(const platform::Window* Parent) override;
  // _NET_WM_STATE_SKIP_TASKBAR off or on (written again before each mapping:
  // a window manager drops the state of a withdrawn window).
  void SetShowsInTaskbar(bool Value) override;
  // A window asking for translucency gets the server's 32-bit visual (with
  // its own colormap), one that no longer asks the screen's own: an X
  // window's visual is fixed, so the window is made again (see Remake).
  void SetOpaque(bool Opaque) override;
  void SetBackgroundColor(const DeviceColor& Color) override;
  // The depth of the window's visual: 32 with an alpha channel, else that of
  // the application's windows' visual (X11Visual.h).
  int32_t Depth() const;

  unsigned long Xid() const { return FXid; }
  X11Windowing& Owner() { return FOwner; }
  // A child window of a view joined this window, or left it.
  void AddChild(unsigned long Xid);
  void RemoveChild(unsigned long Xid);
  // Applies the current cursor.
  void DefineCursor(unsigned long Cursor);
  // Where X window Xid (this window or one of its views' child windows) has
  // its top-left pixel on the root as the frame places it; false when Xid
  // is neither, or the window is gone.
  bool RootOrigin(unsigned long Xid, int32_t& X, int32_t& Y) const;
  // Another client destroyed the X window: nothing is sent to it any more.
  // Shown again (MakeKeyAndOrderFront, OrderFront), the window makes a new
  // X window as Remake does, and is no longer gone.
  bool Gone() const { return FGone; }
  // Whether Xid is this window's X window or one of its views' child
  // windows (false once gone).
  bool Has(unsigned long Xid) const;

 private:
  void HandleNative(const void* Record);
  // Makes the X window for the frame, with the visual the window asks for,
  // and gives it what every new window gets (protocols, class, process,
  // icon, hints, cursor).
  void MakeNative();
  // Remakes the window when its visual no longer matches what it asks for.
  void MatchVisual();
  // Replaces the X window with a new one of the visual asked for: the child
  // windows of the views are made again inside it, the title, look,
  // opacity, owner and states asked for so far are written on it, the views'
  // images put again, and a shown window is shown again (and focused when it
  // was key). The window number changes. Also makes a window another client
  // destroyed anew (only the new X window is destroyed then).
  void Remake();
  void ApplyHints();
  // Sends the requests made so far once the window is shown. Before that
  // no other client reads its properties: mapping sends them, and a reader
  // of its own (a test) syncs first.
  void FlushShown() const;
  void ReadExtents();
  // Tells the delegate how the frame differs from Old: its size, then its place.
  void NoteFrameChange(const CGRect& Old);
  void Map(bool Focus);
  // Writes _NET_WM_USER_TIME when Time (nonzero) is not the one written last.
  void NoteUserTime(uint32_t Time);
  // The X window was destroyed by another client: the window and its views
  // forget their X windows, and the window closes.
  void LoseWindow();
  // Adds (On) or removes the states First and Second (0: none) of _NET_WM_STATE.
  void RequestState(bool On, unsigned long First, unsigned long Second);
  CGRect ContentRect() const { return FOwner.ContentOf(FFrame, FStyle, FExtents); }

  X11Windowing& FOwner;
  unsigned long FXid = 0;
  CGRect FFrame{};
  XFrameExtents FExtents;
  bool FMapped = false, FWantFocus = false, FOverride = false, FGone = false;
  bool FArgb = false;           // made with the 32-bit visual
  bool FAppearanceSet = false;  // _GTK_THEME_VARIANT was written
  uint32_t FUserTime = 0;  // _NET_WM_USER_TIME as last written
  // False once the window is destroyed, for a caller that may outlive it.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  std::vector<unsigned long> FChildren;
  // _NET_WM_STATE as this client last wrote it (the longs Xlib takes), used
  // instead of reading it back while no window manager can have changed it:
  // until the window is first mapped.
  std::vector<unsigned long> FStates;
  bool FStatesOwn = true;
};

}  // namespace platform
