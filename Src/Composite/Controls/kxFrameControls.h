#pragma once
// The base control and the control tree.
//
// A TFrameControl is the handler of exactly one drawing frame: the frame gives
// it position, visibility, clipping, painting and mouse routing. On top of the
// frame tree the controls keep a second tree (Parent, ordered Children, one
// ActiveChild) that carries focus, tab and arrow navigation, key routing,
// enabling, fonts and styles inherited from the parent, and a notification
// channel: the TControlNotification codes sent through the control's own
// TEventsWithTags.
//
// Invariants: for every child C of P, C.Parent = P and P.Children[C.Index] = C
// (Index -1 while not inserted); ActiveChild is nil or one of the children; a
// control with a frame is that frame's handler. A control made on a nil frame
// or on one that already has a handler reports it and stays unbound outside
// any tree: it paints nothing and is never hit.
//
// The root of a window's tree is its root control, which answers GetStyles
// and receives the window's keys and client size. A control outside any
// window tree scales by 1 and takes the default font of the current style
// store.
//
// Main thread only; notifications are synchronous.

#include <cstdint>
#include <vector>

#include "Src/Composite/Controls/kxDrawFrameUtils.h"
#include "app/kxEvents.h"
#include "core/EnumSet.h"
#include "core/KxTypes.h"
#include "core/jdTypes.h"
#include "core/kxByteString.h"
#include "drawing/kxDrawFrames.h"
#include "imaging/kxColorTypes.h"

class TColorStyles;
class TControlStyles;
class TList;
class TStylesStore;
class TFrameControl;

enum TEnableMode : uint8_t { em_Parent, em_Enable, em_Disable };

enum TTabStopMode : uint8_t { tsm_Tab, tsm_Arrows };
using TTabStopModes = TSet<TTabStopMode, uint8_t>;
static_assert(sizeof(TTabStopModes) == 1);

// Declared with the control tree; the controls take their text direction
// from their own text.
enum TBiDiMode : uint8_t { bdm_Parent, bdm_R2L, bdm_L2R, bdm_Auto };

// The codes a control sends to the listeners of its Events; Sender is the
// control, Data as listed.
enum TControlNotification : int32_t {
  cnDisposing = 0,              // first step of Dispose; nil
  cnChanged = 1,                // Changed(Data); Data
  cnTick = 2,                   // TickEvent; nil
  cnActivated = 3,              // became the parent's active child
  cnDeactivated = 4,            // stopped being it
  cnFocusChanged = 5,           // after Focused changed
  cnEnabledChanged = 6,         // after the effective enabled state changed
  cnBeforeResize = 7,           // before SetSize stores a new size
  cnResized = 8,                // after it is stored
  cnBeforeMove = 9,             // the frame is about to move
  cnAfterMove = 10,             // the frame has moved
  cnMouseEvent = 11,            // the TMouseData
  cnMouseLeave = 12,
  cnClick = 13,
  cnKeyEvent = 14,              // the TKeyboardData, at the deepest active control
  cnDefaultKeyEvent = 15,       // the TKeyboardData, deepest control upward
  cnChildAdded = 16,            // the child
  cnChildRemoved = 17,          // the child
  cnActiveChildChanged = 18,    // end of SetActiveChild
  cnActiveChildChanging = 19,   // start of SetActiveChild
  cnVisibleChanged = 20         // after the frame's visible flag changed
};

// A new control accepts wheel events when this is above 0 at its creation.
// A creator of a part that must not take the wheel decrements it around that
// creation.
extern int32_t WheelAcceptCounter;

// The listener table of one control plus its tag list: helper objects attach
// themselves to a control by adding themselves to Tags and are found again by
// class. The list owns them.
class TEventsWithTags : public TEvents {
  KX_CLASS(TEventsWithTags, TEvents)
 public:
  // Releases the tags (when the owner has not done it), then the base.
  void Dispose() override;

  TList* Tags = nullptr;  // owned, made on first use by TFrameControl.GetTags
};

class TFrameControl : public TFrameHandler {
  KX_CLASS(TFrameControl, TFrameHandler)
 public:
  // Binds to AFrame and joins the control tree: Parent is the control of the
  // nearest frame above AFrame; the index follows the frames' order when
  // AFrame was inserted before a sibling control's frame, else last. A nil
  // frame or one that already has a handler is reported and left alone.
  void Create(TDrawFrame* AFrame);
  // Notifies 0, frees the children, leaves the parent, unbinds and releases
  // the frame, releases tags and Events; exceptions are reported, not raised.
  void Dispose() override;

  // ---- tree ----
  TFrameControl* FirstChild() const;
  TFrameControl* LastChild() const;
  // nil at the ends or without a parent.
  TFrameControl* NextSibling() const;
  TFrameControl* PrevSibling() const;
  // The topmost ancestor; nil for nil.
  static TFrameControl* GetRoot(TFrameControl* Control);
  TFrameControl* GetRoot() { return GetRoot(this); }
  // Stores Child at Index (0 .. ChildCount), later children moving up; the
  // caller sets Child.Parent. False for a bad index or a nil child.
  bool InsertChild(int32_t AIndex, TFrameControl* Child);
  // Takes the child at Index out (Parent nil, Index -1); nil for a bad index.
  TFrameControl* RemoveChildAt(int32_t AIndex);
  // Moves the control among its siblings; the frames keep their order (so
  // painting stays, tab order changes).
  void SetIndex(int32_t NewIndex);
  // Depth first, the control itself first; nil for nil or no match.
  static TFrameControl* FindControl(TFrameControl* Control, const UnicodeString& AName, bool IgnoreCase);
  TFrameControl* FindControl(const UnicodeString& AName, bool IgnoreCase) { return FindControl(this, AName, IgnoreCase); }
  // The deepest control whose HitTest answers for (X, Y) (control
  // coordinates), children first; Local is the point in its coordinates.
  // Visibility is not consulted.
  TFrameControl* FindControlAt(int32_t X, int32_t Y, TPoint& Local, int32_t& Hit);
  // Moves the control (and its children, onto new child frames) to NewFrame;
  // the previous frame comes back to the caller.
  [[nodiscard]] TDrawFrame* ReplaceFrame(TDrawFrame* NewFrame);
  // Releases every child in index order (see the .cpp for the order).
  void FreeChildren();

  // ---- name ----
  void SetName(const UnicodeString& Text);
  static UnicodeString GetName(const TFrameControl* Control);
  UnicodeString GetName() const { return GetName(this); }

  // ---- geometry ----
  // ConstrainSize, then BeforeResize, store, Resized unless the size is unchanged.
  void SetSize(int32_t W, int32_t H);
  void SetExtent(TPoint Size) { SetSize(Size.X, Size.Y); }
  void SetPosition(int32_t X, int32_t Y);
  void SetPositionPoint(TPoint P) { SetPosition(P.X, P.Y); }
  // The frame's position in parent coordinates; (0, 0) without a frame.
  TPoint GetPosition() const;
  TRect GetBounds() const;
  void SetBounds(const TRect& R);
  // SetSize(W, GetHeightForWidth(W)); the height.
  int32_t SizeToWidth(int32_t W);
  // Control point to screen; (0, 0) for nil or without a frame.
  static TPoint LocalToScreen(const TFrameControl* Control, int32_t X, int32_t Y);
  TPoint LocalToScreen(int32_t X, int32_t Y) const { return LocalToScreen(this, X, Y); }
  TPoint ScreenToLocal(int32_t X, int32_t Y) const;
  TPoint ScreenToLocal(TPoint P) const { return ScreenToLocal(P.X, P.Y); }
  // Moves the control so that its origin lies at the screen point.
  void SetScreenPosition(int32_t X, int32_t Y);

  // ---- scaling: V times the styles' scale, halves to even; scale 1 without styles ----
  int32_t ScaleX(int32_t V);
  int32_t ScaleY(int32_t V);
  int32_t Scale(int32_t V) { return ScaleX(V); }

  // ---- state ----
  // Has a frame and the frame is visible.
  bool IsVisible() const;
  void SetVisible(bool V);
  bool IsEnabled() const;
  // True inherits (em_Parent), False disables.
  void SetEnabled(bool V);
  void SetEnableMode(TEnableMode M);

  // ---- focus ----
  void SetActiveChild(TFrameControl* Child);
  void SetFocused(bool V);
  void SetFocus();
  // On the root: focus to the next (or previous) tab stop of Mode, wrapping.
  void FocusNext(TTabStopMode Mode, bool Backward);

  // ---- keys ----
  // The window's key handler on the root: the deepest active control first,
  // then DefaultKeyEvent upward until handled.
  void DispatchKey(TKeyboardData* Data);
  // Tab (kPress, key 9, no modifier but Shift) and arrows (kDown, 37..40)
  // move the focus; the key is then handled.
  void HandleNavigationKey(TKeyboardData* Data);

  // ---- fonts ----
  void UpdateFont();
  void UpdateChildrenFont();

  // ---- listeners and tags ----
  TEventsWithTags* GetEvents();
  // Nothing while no Events object exists.
  void Notify(int32_t Code, TObject* Data);
  bool HasListeners(int32_t Code);
  TList* GetTags();
  // The first tag that is an instance of AClass; nil for a nil control, no
  // Events or no Tags.
  static TObject* FindTag(TFrameControl* Control, TClass AClass);
  TObject* FindTag(TClass AClass) { return FindTag(this, AClass); }

  // ---- frame services ----
  // Re-evaluates hover and cursor at the last mouse position.
  void InvalidateCursor();
  static bool RequestTick(TFrameControl* Control);
  bool RequestTick() { return RequestTick(this); }
  // TimerTick goes here: TickEvent.
  void Tick() { TickEvent(); }

  // ---- virtual operations, in slot order ----
  // Notify 6, then EnabledChanged of every child inheriting its state.
  virtual void EnabledChanged();
  virtual void VisibleChanged();
  // Clamps negatives to 0; descendants compute automatic sizes here.
  virtual void ConstrainSize(int32_t& AWidth, int32_t& AHeight);
  virtual void BeforeResize();
  // Refreshes the frame, then Notify 8.
  virtual void Resized();
  virtual void FocusChanged();
  virtual void ActiveChanged(bool Active);
  virtual void ActiveChildChanging(TFrameControl* NewChild);
  virtual void ActiveChildChanged();
  virtual void ChildAdded(TFrameControl* Child);
  virtual void ChildRemoved(TFrameControl* Child);
  virtual void TickEvent();
  virtual void Changed(TObject* Data);
  virtual void Click();
  virtual bool GetTabStop();
  virtual void SetTabStop(bool Value);
  // Both modes.
  virtual TTabStopModes GetTabStopModes();
  virtual void KeyEvent(TKeyboardData* Data);
  // Notify 15; at a parentless control an unhandled key then navigates.
  virtual void DefaultKeyEvent(TKeyboardData* Data);
  // The parent's font; at a root the default font of GetStyles.
  virtual void GetFont(TFontParams& Font);
  // A control that keeps its own font answers here and sets Propagate.
  virtual void ParentFontChanged(bool& Propagate);
  // The parent's; nil at a parentless control (the window's root overrides it).
  virtual TControlStyles* GetStyles();
  // A child frame appended to the control's frame; nil without one. Child
  // controls are created on the frame this answers.
  virtual TDrawFrame* CreateChildFrame();
  // 0 <= X < Width and 0 <= Y < Height.
  virtual bool HitTest(int32_t X, int32_t Y);
  virtual int32_t GetPreferredWidth();
  virtual int32_t GetHeightForWidth(int32_t AWidth);

  // ---- frame handler overrides ----
  void BeforeMove(int32_t X, int32_t Y) override;
  // Notify 10 (the control's AfterMove).
  void Moved() override;
  void GetPaintBounds(TRect& Rect) override;
  int32_t MouseHitTest(TMouseData* Mouse) override;
  void MouseEvent(TMouseData* Mouse) override;
  void MouseLeave() override;
  void TimerTick() override;

  TByteString Name;  // UTF-8
  TFrameControl* Parent = nullptr;
  int32_t Index = -1;
  bool FreedByParent = false;
  std::vector<TFrameControl*> Children;  // capacity 4, then doubling
  int32_t ChildCount = 0;
  TFrameControl* ActiveChild = nullptr;
  bool Focused = false;
  bool TabStop = false;
  bool AcceptWheel = false;
  TEnableMode EnableMode = em_Parent;
  int32_t Width = 0, Height = 0;
  TEventsWithTags* Events = nullptr;  // owned, made on first use
  int32_t Baseline = -1;
};

// A plain container: paints nothing of its own.
class TGroupControl : public TFrameControl {
  KX_CLASS(TGroupControl, TFrameControl)
 public:
  void GetPaintBounds(TRect& Rect) override;
};

// From Frame upward, the styles of the first frame whose handler is a
// control; nil when none.
TControlStyles* GetFrameStyles(TDrawFrame* Frame);
// The colour styles of the current theme, made on first use (scale 0) and
// kept until the module's finalisation.
TColorStyles* GetThemeColorStyles();
// Blue, green and red each through the store's ramp; alpha copied.
TColor MapColorThroughRamp(TStylesStore* Store, TColor Color);
TRect MakeRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);

void kxFrameControls_Init();
void kxFrameControls_Final();
