#pragma once
// The drawing-frame tree and its device.
//
// A TDrawFrame has no size of its own: a position in its parent, an optional
// clip, visibility, children in a fixed order and at most one TFrameHandler,
// the object that paints the frame and receives its mouse and timer callbacks.
// The tree belongs to a TFrameDevice (the window), which receives invalidated
// rectangles, routes the mouse and delivers ticks.
//
// Region pass: changes mark the frame and its ancestors dff_Changed (up to the
// first already marked); UpdateRegions then walks only the marked paths, plus
// whole subtrees whose device position or clip changed, invalidating each
// handler's old area before its new one. Clip rectangles are shared through
// counted TClipRefs, so equal clips compare by identity before by value.
//
// Deferred freeing: a handler's storage is never released inside the event
// that freed it. Dispose runs at once; the storage waits in a queue that the
// outermost EndFrameEvents empties, so a control may free itself (or a
// sibling) from its own mouse, key, paint or tick handler.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "Src/Composite/Controls/kxDrawFrameUtils.h"
#include "app/kxEvents.h"
#include "core/EnumSet.h"
#include "core/jdTypes.h"
#include "drawing/kxDrawSurface.h"
#include "imaging/kxColorTypes.h"

class TDrawFrame;
class TFrameHandler;
class TFrameDevice;

enum TDrawFrameFlags : uint8_t {
  dff_Changed,    // the frame or something below needs the region pass
  dff_Refreshed,  // paint bounds must be asked again and the area repainted
  dff_Moved,      // Position changed since the last pass
  dff_Visible,
  dff_Clipped,    // children, painting and hit tests limited to ClipRect
  dff_RgnIn,      // part of the paint bounds inside the clip region (showing)
  dff_RgnOut      // part of the paint bounds outside the clip region
};
using TDrawFrameFlagSet = TSet<TDrawFrameFlags, uint8_t>;
static_assert(sizeof(TDrawFrameFlagSet) == 1);

using TDrawFrameArray = std::vector<TDrawFrame*>;
using TFrameHandlerArray = std::vector<TFrameHandler*>;

class TDrawFrame : public TRefObject {
  KX_CLASS(TDrawFrame, TRefObject)
 public:
  void Create(TFrameDevice* ADevice, TDrawFrame* AParent, int32_t AIndex, TDrawFrameFlagSet AFlags);
  // Clears the device's hover, leaves the parent, unbinds the handler and
  // frees the children (their handlers unbound first).
  void Dispose() override;

  // A new visible child at Index (0 .. ChildCount), later children moving up;
  // nil for any other index. Nothing is invalidated until a handler binds.
  TDrawFrame* CreateChild(int32_t Index);
  // Right after Sibling when it is a child of this frame, else last.
  TDrawFrame* AddChildAfter(TDrawFrame* Sibling);
  // At Sibling's place when it is a child of this frame, else first.
  TDrawFrame* AddChildBefore(TDrawFrame* Sibling);
  // Takes the child at Index out (later children move down; its Parent is
  // cleared), or nil.
  TDrawFrame* RemoveChild(int32_t Index);
  TDrawFrame* GetChild(int32_t I) const;
  TDrawFrame* FirstChild() const { return GetChild(0); }
  TDrawFrame* LastChild() const { return GetChild(ChildCount - 1); }
  TDrawFrame* NextSibling() const { return Parent ? Parent->GetChild(Index + 1) : nullptr; }
  TDrawFrame* PrevSibling() const { return Parent ? Parent->GetChild(Index - 1) : nullptr; }

  // Marks this frame and its ancestors for the region pass; asks the device
  // for a pass when the marking reached the root.
  void MarkChanged();
  // BeforeMove, store, Moved; marks a frame that has a region or whose parent
  // has one.
  void SetPosition(int32_t X, int32_t Y);
  void SetPosition(TPoint P) { SetPosition(P.X, P.Y); }
  bool IsVisible() const { return Flags.Contains(dff_Visible); }
  bool IsClipping() const { return Flags.Contains(dff_Clipped); }
  void SetVisible(bool Value);
  // Clip to Rect (frame coordinates) or stop clipping; the same state again
  // changes nothing.
  void SetClip(const TRect& Rect, bool Enabled);
  void SetClipRect(const TRect& Rect) { SetClip(Rect, IsClipping()); }
  void SetClipping(bool Enabled);
  // Re-evaluates hover and cursor at the last mouse position.
  void UpdateMouse();

  TPoint GetScreenOrigin() const;
  TPoint ClientToScreen(TPoint P) const;
  TPoint ScreenToClient(TPoint P) const;

  // Text services through the device: nil and EmptyFontSize without one.
  [[nodiscard]] TTextElement* CreateTextElement(const UnicodeString& Text, int32_t Start, int32_t Count,
                                                const TFontParams& Font, int32_t Flags);
  void GetFontSize(TFontSize& Size, const TFontParams& Font) const;
  // GetFontSize of the font with its size divided by the device's vertical
  // scale (when above 0) and multiplied by Factor.
  void GetScaledFontSize(TFontSize& Size, const TFontParams& Font, float Factor) const;

  // The region pass from this root: Origin is the device position of the
  // root's parent coordinates, ClipRect the device area being updated.
  void UpdateRegions(TPoint Origin, const TRect& ClipRect);
  // Paints this frame and its subtree; the surface's origin and clip move
  // while it runs and are put back on return.
  void PaintTree(TDrawSurfaceEx* Surface);
  // The deepest visible frame under Mouse.Position (frame's parent
  // coordinates): last child first, then the handler. On a hit Hit names the
  // frame and Position is left in its coordinates; on a miss it is restored.
  int32_t HitTest(TMouseData* Mouse, TDrawFrame*& Hit);
  // Whether a move or a clip change must mark the frame for a pass.
  bool NeedsPassOnChange() const;

  TFrameDevice* Device = nullptr;  // not owned; the same for the whole tree
  TDrawFrame* Parent = nullptr;    // not owned; nil for the root
  int32_t Index = 0;               // position among the parent's children
  TDrawFrameArray Children;        // owned; capacity 4, then doubled
  int32_t ChildCount = 0;
  TFrameHandler* Handler = nullptr;  // not owned
  TDrawFrameFlagSet Flags;
  TPoint Position{};           // top-left in parent coordinates
  TRect ClipRect{};            // frame coordinates, used with dff_Clipped
  TPoint DeviceOrigin{};       // device position of the origin at the last pass
  TClipRef* ClipRef = nullptr;  // the region the frame was last updated under
  TRect PaintRect{};           // the handler's paint bounds as last asked
};

// Every control is a TFrameHandler bound to one frame; the handler owns it.
class TFrameHandler : public TEventHandler {
  KX_CLASS(TFrameHandler, TEventHandler)
 public:
  // SetFrame(nil), frees the former frame with its subtree, then the base.
  void Dispose() override;

  // Binds to Frame (nil unbinds): the old frame's area is invalidated and its
  // region reset, the new one refreshed; a pending tick request follows the
  // handler to the new frame's device. A frame that already has another
  // handler is refused (assertion) and the handler stays unbound.
  void SetFrame(TDrawFrame* AFrame);
  TDrawFrame* GetFrame() const { return Frame; }
  // Refreshes the bound frame; nothing without one.
  void InvalidateFrameControl();
  // One TimerTick at the next tick; False without a frame or device.
  bool RequestTick();
  // A child appended to the handler's frame; nil without a frame.
  TDrawFrame* CreateChildFrame();

  // ---- hooks; the base does nothing ----
  virtual void DeviceChanged();
  virtual void BeforeMove(int32_t X, int32_t Y);
  virtual void Moved();
  // dff_RgnIn flipped; Showing is its new state.
  virtual void ShowingChanged(bool Showing);
  // The painted area in frame coordinates; Rect arrives as (0, 0, 0, 0).
  virtual void GetPaintBounds(TRect& Rect);
  virtual void Paint(TDrawSurface* Surface);
  // 0 = the point misses the handler; the base answers 0.
  virtual int32_t MouseHitTest(TMouseData* Mouse);
  virtual void MouseEvent(TMouseData* Mouse);
  virtual void MouseLeave();
  virtual void TimerTick();

  TDrawFrame* Frame = nullptr;
  bool FreeQueued = false;  // the storage waits in the pending queue
  int32_t TickIndex = 0;    // 1-based slot in the device's tick list; 0 = none

 protected:
  // Queues the storage instead of releasing it (once; a second call is
  // ignored). The outermost EndFrameEvents releases it.
  void FreeInstance() override;

 private:
  friend void FreePendingHandlers();
  void ReleaseQueuedInstance() { TEventHandler::FreeInstance(); }
};

// The device's mouse record: a TMouseData with no fields of its own.
class TMouseEx : public TMouseData {
  KX_CLASS(TMouseEx, TMouseData)
};

// The owner of one frame tree: the window. Routes the mouse with capture,
// turns the result into a cursor and delivers one-shot ticks.
class TFrameDevice : public TRefObject {
  KX_CLASS(TFrameDevice, TRefObject)
 public:
  // Stores the scales and makes the mouse record.
  void Create(float AScaleX, float AScaleY);
  void Dispose() override;

  // A visible root frame of this device.
  [[nodiscard]] TDrawFrame* CreateRootFrame();
  // Routes one mouse event (Pos in root coordinates) to the captured or the
  // hit frame; the cursor to show, 0 for the window's default.
  int32_t DispatchMouse(TDrawFrame* Root, TPoint Pos, TPoint ScreenPos, TShiftState Shift, TMouseAction Action,
                        int32_t Button, bool ACanHit);
  // A wheel event at the last position; the handler that consumed it comes
  // back as Wheel's owner.
  void MouseWheel(TDrawFrame* Root, TShiftState Shift, TWheelParams& Wheel);
  // The pointer left the client area.
  void MouseMoveOutside(TDrawFrame* Root, TPoint Pos, TPoint ScreenPos);
  // Sets or clears bit (1 shl Bit) of the record's Shift; True when it changed.
  bool SetModifier(int32_t Bit, bool Down);
  void UpdateRegions(TDrawFrame* Root, TPoint Origin, const TRect& AClipRect);
  // Paints Root's tree on Surface at Origin within AClipRect; an exception
  // ends the pass and is swallowed; Surface's origin and clip are put back.
  void PaintFrames(TDrawSurfaceEx* Surface, TDrawFrame* Root, TPoint Origin, const TRect& AClipRect);
  // One tick for Handler (one request per handler); starts the tick source.
  bool AddTickRequest(TFrameHandler* Handler);
  // Withdraws Handler's request, also from a delivery in progress.
  bool RemoveTickRequest(TFrameHandler* Handler);
  // One tick to each handler that asked; stops the source when nobody asks again.
  void DeliverTicks();

  // ---- hooks ----
  virtual void SetTicking(bool Active) = 0;
  // Re-runs the routing at the last position without a real event.
  virtual int32_t UpdateMouse(TDrawFrame* Root);
  virtual TPoint GetScreenOrigin(TDrawFrame* Root) = 0;
  // Adds a device rectangle to repaint; an empty one only asks for a pass.
  virtual void InvalidateRect(const TRect& Rect) = 0;
  [[nodiscard]] virtual TTextElement* CreateTextElement(const UnicodeString& Text, int32_t Start, int32_t Count,
                                                        const TFontParams& Font, int32_t Flags) = 0;
  virtual void GetFontSize(TFontSize& Size, const TFontParams& Font) = 0;

  TMouseEx* Mouse = nullptr;  // owned
  TPoint LastPos{};
  bool CanHit = false;
  TDrawFrame* Hover = nullptr;  // under the pointer, or capturing
  float ScaleX = 0, ScaleY = 0;
  bool Ticking = false;
  int32_t TickCount = 0;
  TFrameHandlerArray TickList;
  TFrameHandlerArray SpareTicks;
  int32_t Cursor = 0;  // the window's current cursor

 private:
  // The list taken by a delivery in progress (SpareTicks) and its length.
  int32_t FDeliverCount = -1;  // -1: no delivery running
};

// Sets Frame's dff_Refreshed and marks it changed; nil does nothing.
void RefreshDrawFrame(TDrawFrame* Frame);
// DeviceChanged to the handler of Frame and of every descendant, parents first.
void SendDeviceChanged(TDrawFrame* Frame);
void AddPoint(TPoint& P, TPoint D);
void SubPoint(TPoint& P, TPoint D);

// The event bracket the window puts around every input, paint and timer event.
void BeginFrameEvents();
// The outermost end releases the queued handler storage.
void EndFrameEvents();
void FreePendingHandlers();
int32_t PendingHandlerCount();
int32_t FrameEventDepth();
// Frames visited by region passes so far (diagnostics: the pass should only
// walk changed paths).
int64_t RegionPassVisits();

void kxDrawFrames_Init();
void kxDrawFrames_Final();
