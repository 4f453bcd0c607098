/*
 * Keeps a tree of positioned, clippable frames in step with a device. Setters mark a frame and its
 * ancestors as changed; UpdateRegions later follows the marks down, works out device origins,
 * clips and showing flags, and invalidates old and new areas. Painting and mouse hit testing walk
 * the same tree in opposite child order. TFrameDevice sends mouse events to the hovered or
 * capturing frame and delivers ticks from two lists that it swaps. Handlers to be freed wait in a
 * file-wide queue until the outermost event bracket closes.
 */
#include "drawing/kxDrawFrames.h"

#include <utility>

#include "core/jdExceptions.h"

namespace {

constexpr const char* ModuleName = "kxDrawFrames";

// The vector's size is its capacity; the first PendingCount slots are the ones in use.
TFrameHandlerArray PendingHandlerFrees;
int32_t PendingCount = 0;
int32_t EventDepth = 0;
// Counts the calls of UpdateRegion; kxDrawFrames_Init does not reset it.
int64_t VisitCount = 0;

// Room for one more entry in a handler array of Count used slots: 64 at
// first, then doubled.
void GrowHandlerArray(TFrameHandlerArray& A, int32_t Count) {
  if (Count < int32_t(A.size())) return;
  A.resize(A.empty() ? 64 : A.size() * 2, nullptr);
  SYS_ASSERT(Count < int32_t(A.size()), "", ModuleName, 243);
}

// ---- the region pass ----

struct TRegionState {
  TClipRef* Ref;  // the clip region of the current subtree
  TPoint Origin;  // device position of the current parent coordinates
  bool Force;     // the device position changed above
};

// Invalidates the frame's last showing area.
void InvalidateRegion(TDrawFrame* F) {
  // The old area is worked out from PaintRect, DeviceOrigin and ClipRef, so this must run before a
  // caller replaces or clears them.
  if (!F->Device || !F->ClipRef || !F->Flags.Contains(dff_RgnIn)) return;
  TRect R = OffsetRect(F->PaintRect, F->DeviceOrigin);
  // dff_RgnIn together with dff_RgnOut means the clip cuts off part of the area, so R is reduced
  // to the part that showed.
  if (F->Flags.Contains(dff_RgnOut) && !IntersectRect(R, F->ClipRef->Rect)) return;
  F->Device->InvalidateRect(R);
}

// Invalidates the new showing area and sets dff_RgnIn / dff_RgnOut.
void UpdateRegionFlags(TDrawFrame* F) {
  const bool WasIn = F->Flags.Contains(dff_RgnIn);
  TDrawFrameFlagSet N = F->Flags - TDrawFrameFlagSet{dff_RgnIn, dff_RgnOut};
  if (F->ClipRef && !IsRectEmpty(F->PaintRect)) {
    const TRect B = OffsetRect(F->PaintRect, F->DeviceOrigin);
    TRect I = B;
    if (IntersectRect(I, F->ClipRef->Rect)) {
      if (F->Device) F->Device->InvalidateRect(I);
      N.Include(dff_RgnIn);
      if (!SameRect(I, B)) N.Include(dff_RgnOut);
    } else {
      N.Include(dff_RgnOut);
    }
  }
  F->Flags = N;
  const bool IsIn = N.Contains(dff_RgnIn);
  // The flags are stored before the call, so the handler finds the new state, and it is told only
  // when showing really changed.
  if (IsIn != WasIn && F->Handler) F->Handler->ShowingChanged(IsIn);
}

void ClearRegions(TDrawFrame* F) {
  if (F->ClipRef) {
    InvalidateRegion(F);
    ReleaseClipRef(F->ClipRef, ModuleName, 1026);
  } else if (!F->Flags.Contains(dff_Changed)) {
    // With neither a region nor a mark the frame counts as cleared already, and its subtree is not
    // walked.
    return;
  }
  const bool WasIn = F->Flags.Contains(dff_RgnIn);
  // dff_Refreshed and dff_Moved stay set for the pass in which the frame shows again.
  F->Flags = F->Flags - TDrawFrameFlagSet{dff_Changed, dff_RgnIn, dff_RgnOut};
  if (WasIn && F->Handler) F->Handler->ShowingChanged(false);
  for (int32_t I = 0; I < F->ChildCount; ++I)
    if (TDrawFrame* C = F->Children[size_t(I)]) ClearRegions(C);
}

// State describes the parent on entry and is narrowed for this subtree. The caller reuses it for
// the next sibling, so the saved values are put back before returning.
void UpdateRegion(TDrawFrame* F, TRegionState& State) {
  ++VisitCount;
  if (!F->IsVisible()) {
    ClearRegions(F);
    return;
  }
  const TRegionState Saved = State;
  TClipRef* Own = nullptr;  // a clip reference made for this subtree, held once
  AddPoint(State.Origin, F->Position);
  if (F->IsClipping()) {
    TRect C = OffsetRect(F->ClipRect, State.Origin);
    if (!IntersectRect(C, State.Ref->Rect)) {
      ClearRegions(F);
      State = Saved;
      return;
    }
    // When the cut clip equals the parent's, the subtree goes on sharing the parent's reference
    // and no new one is needed.
    if (!SameRect(State.Ref->Rect, C)) {
      AssignClipRefAt(Own, F->ClipRef && SameRect(F->ClipRef->Rect, C) ? F->ClipRef : New<TClipRef>(C),
                      ModuleName, 1027);
      State.Ref = Own;
    }
  }
  // Children must be revisited when this frame's device position changed
  // because it, or something above it, moved.
  const bool Force = (Saved.Force || F->Flags.Contains(dff_Moved)) && !SamePoint(F->DeviceOrigin, State.Origin);
  // If a parent moves by (5, 0) and its child by (-5, 0), the child's device origin comes out
  // unchanged. Force is then false for the child, and its own children are not visited on account
  // of the move.
  State.Force = Force;
  // Two different references with equal rectangles count as no change, so a clip that was merely
  // rebuilt does not cause a repaint.
  const bool NeedUpdate = Force || (F->ClipRef != State.Ref && !SameClipRect(F->ClipRef, State.Ref->Rect));

  if (F->Flags.Contains(dff_Refreshed)) {
    InvalidateRegion(F);
    F->DeviceOrigin = State.Origin;
    AssignClipRefAt(F->ClipRef, State.Ref, ModuleName, 1041);
    if (F->Handler) {
      // GetPaintBounds may leave the rectangle alone, as the base method does; starting from
      // ZeroRect, such a frame has no paint area.
      F->PaintRect = ZeroRect;
      F->Handler->GetPaintBounds(F->PaintRect);
      UpdateRegionFlags(F);
    }
  } else if (NeedUpdate) {
    InvalidateRegion(F);
    F->DeviceOrigin = State.Origin;
    AssignClipRefAt(F->ClipRef, State.Ref, ModuleName, 1050);
    UpdateRegionFlags(F);
  }

  if (NeedUpdate || F->Flags.Contains(dff_Changed)) {
    // Indexes are re-read each step: a handler's callback may change the tree.
    for (int32_t I = 0; I < F->ChildCount; ++I) {
      TDrawFrame* C = F->Children[size_t(I)];
      if (C && (NeedUpdate || C->Flags.Contains(dff_Changed))) UpdateRegion(C, State);
    }
  }
  F->Flags = F->Flags - TDrawFrameFlagSet{dff_Changed, dff_Refreshed, dff_Moved};
  State = Saved;
  ReleaseClipRef(Own, ModuleName, 1065);
}

// Unbinds a frame's handler as the frame goes: tick withdrawn, area
// invalidated, links and paint bounds cleared.
void DropHandler(TDrawFrame* F) {
  TFrameHandler* H = F->Handler;
  if (!H) return;
  if (F->Device) F->Device->RemoveTickRequest(H);
  // PaintRect and the handler link are cleared after this, because the area that showed is
  // computed from PaintRect.
  InvalidateRegion(F);
  if (H->Frame == F) H->Frame = nullptr;
  F->Handler = nullptr;
  F->PaintRect = ZeroRect;
}

}  // namespace

// ---- points ----

void AddPoint(TPoint& P, TPoint D) { MovePoint(P, D); }
void SubPoint(TPoint& P, TPoint D) { MovePoint(P, -D.X, -D.Y); }

// ---- TDrawFrame ----

void TDrawFrame::Create(TFrameDevice* ADevice, TDrawFrame* AParent, int32_t AIndex, TDrawFrameFlagSet AFlags) {
  TRefObject::Create();
  Device = ADevice;
  Parent = AParent;
  Index = AIndex;
  Flags = AFlags;
}

void TDrawFrame::Dispose() {
  // DispatchMouse follows Hover without knowing whether the frame still exists, so the pointer
  // must not outlast it.
  if (Device && Device->Hover == this) Device->Hover = nullptr;
  if (Parent) {
    TDrawFrame* P = Parent;
    int32_t At = Index;
    if (P->GetChild(At) != this) {
      SYS_ASSERT(false, "TDrawFrame.fIndex mismatch", ModuleName, 677);
      // Find the slot that really holds this frame, so none is left dangling.
      At = -1;
      for (int32_t I = 0; I < P->ChildCount; ++I)
        if (P->Children[size_t(I)] == this) At = I;
    }
    if (At >= 0) P->RemoveChild(At);
    Parent = nullptr;
  }
  // This needs Device for the tick request and ClipRef for the invalidation, so both are given up
  // afterwards.
  DropHandler(this);
  Device = nullptr;
  Flags = {};
  ReleaseClipRef(ClipRef, ModuleName, 688);
  // The children go with the frame; each handler is unbound first and the
  // hover cleared while the device is still known.
  for (int32_t I = 0; I < ChildCount; ++I) {
    TDrawFrame* C = std::exchange(Children[size_t(I)], nullptr);
    if (!C) continue;
    // The child's handler is only unbound here, not freed; it lives on with a null Frame.
    DropHandler(C);
    if (C->Device && C->Device->Hover == C) C->Device->Hover = nullptr;
    // The child keeps its device until its own Dispose, so its children's
    // hover is cleared too; that Dispose then clears it.
    C->Parent = nullptr;
    // With Parent cleared, the child's Dispose does not call RemoveChild, so the list is not
    // shifted during this loop.
    Free(C);
  }
  ChildCount = 0;
  Children.clear();
  TRefObject::Dispose();
}

TDrawFrame* TDrawFrame::CreateChild(int32_t AIndex) {
  // AIndex equal to ChildCount is valid and appends.
  if (AIndex < 0 || AIndex > ChildCount) return nullptr;
  SYS_ASSERT(ChildCount <= int32_t(Children.size()), "", ModuleName, 716);
  if (ChildCount >= int32_t(Children.size())) Children.resize(Children.empty() ? 4 : Children.size() * 2, nullptr);
  // Going from the end down moves an entry before its slot is overwritten. Inserting at 1 into A,
  // B, C gives A, new, B, C, with B and C renumbered to 2 and 3.
  for (int32_t I = ChildCount; I > AIndex; --I) {
    Children[size_t(I)] = Children[size_t(I - 1)];
    Children[size_t(I)]->Index = I;
  }
  // dff_Visible is passed in directly, not through SetVisible, so no pass is requested yet; that
  // comes when a handler takes the frame in SetFrame.
  TDrawFrame* C = New<TDrawFrame>(Device, this, AIndex, TDrawFrameFlagSet{dff_Visible});
  Children[size_t(AIndex)] = C;
  ++ChildCount;
  return C;
}

TDrawFrame* TDrawFrame::AddChildAfter(TDrawFrame* Sibling) {
  if (Sibling && Sibling->Parent == this) return CreateChild(Sibling->Index + 1);
  // Without a sibling in this frame the child goes last, where PaintTree paints it over the others
  // and HitTest asks it first.
  return CreateChild(ChildCount);
}

TDrawFrame* TDrawFrame::AddChildBefore(TDrawFrame* Sibling) {
  if (Sibling && Sibling->Parent == this) return CreateChild(Sibling->Index);
  // Slot 0 is painted first and hit-tested last, so the child lies behind its siblings.
  return CreateChild(0);
}

// Takes the frame out of the list and closes the gap. The frame is returned, not freed, and keeps
// its Device, so the caller decides what becomes of it.
TDrawFrame* TDrawFrame::RemoveChild(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= ChildCount) return nullptr;
  TDrawFrame* C = Children[size_t(AIndex)];
  for (int32_t I = AIndex; I < ChildCount - 1; ++I) {
    Children[size_t(I)] = Children[size_t(I + 1)];
    Children[size_t(I)]->Index = I;
  }
  --ChildCount;
  Children[size_t(ChildCount)] = nullptr;
  C->Parent = nullptr;  // it no longer has a slot to leave
  return C;
}

TDrawFrame* TDrawFrame::GetChild(int32_t I) const {
  return I >= 0 && I < ChildCount ? Children[size_t(I)] : nullptr;
}

void TDrawFrame::MarkChanged() {
  TDrawFrame* Root = this;
  for (TDrawFrame* F = this; F; F = F->Parent) {
    // An ancestor already marked means a pass is pending.
    if (F->Flags.Contains(dff_Changed)) return;
    F->Flags.Include(dff_Changed);
    Root = F;
  }
  // The areas are not known until the region pass, so the device gets an empty rectangle. This is
  // reached only if no frame on the way up was marked before.
  if (Root->Device) Root->Device->InvalidateRect(ZeroRect);
}

// A frame with a region needs a pass after a move or a clip change; so does
// one whose own clip left it without a region while its parent has one, or it
// would stay hidden after being moved or re-clipped back into view.
bool TDrawFrame::NeedsPassOnChange() const { return ClipRef || !Parent || Parent->ClipRef; }

void TDrawFrame::SetPosition(int32_t X, int32_t Y) {
  if (Position.X == X && Position.Y == Y) return;
  // BeforeMove still finds the old Position; Moved below finds the new one.
  if (Handler) Handler->BeforeMove(X, Y);
  Position = {X, Y};
  // Set even when no pass is requested, so the pass that next visits the frame knows that it
  // moved.
  Flags.Include(dff_Moved);
  if (NeedsPassOnChange()) MarkChanged();
  if (Handler) Handler->Moved();
}

void TDrawFrame::SetVisible(bool Value) {
  if (IsVisible() == Value) return;
  if (Value)
    Flags.Include(dff_Visible);
  else
    Flags.Exclude(dff_Visible);
  // Under a parent without a region the frame cannot show. Once the parent gets one, UpdateRegion
  // visits its children whether they are marked or not.
  if (!Parent || Parent->ClipRef) MarkChanged();
}


void TDrawFrame::SetClip(const TRect& Rect, bool Enabled) {
  if (Enabled) {
    // Two empty rectangles clip everything away alike, so differing coordinates between them do
    // not count as a change.
    const bool Same = SameRect(ClipRect, Rect) || (IsRectEmpty(ClipRect) && IsRectEmpty(Rect));
    if (Same && IsClipping()) return;
    ClipRect = Rect;
    Flags.Include(dff_Clipped);
  } else {
    // The rectangle is kept although clipping is off, so SetClipping(true) can bring it back.
    ClipRect = Rect;
    if (!IsClipping()) return;
    Flags.Exclude(dff_Clipped);
  }
  if (NeedsPassOnChange()) MarkChanged();
}

void TDrawFrame::SetClipping(bool Enabled) {
  if (IsClipping() == Enabled) return;
  SetClip(ClipRect, Enabled);
}

void TDrawFrame::UpdateMouse() {
  TDrawFrame* Root = this;
  while (Root->Parent) Root = Root->Parent;
  if (Root->Device) Root->Device->UpdateMouse(Root);
}

TPoint TDrawFrame::GetScreenOrigin() const {
  TPoint P{0, 0};
  if (Parent)
    P = Parent->GetScreenOrigin();
  else if (Device)
    P = Device->GetScreenOrigin(const_cast<TDrawFrame*>(this));
  // A device origin of (200, 100), a root at (0, 0) and a child at (10, 5) add up to (210, 105)
  // for the child.
  AddPoint(P, Position);
  return P;
}

TPoint TDrawFrame::ClientToScreen(TPoint P) const {
  AddPoint(P, GetScreenOrigin());
  return P;
}

TPoint TDrawFrame::ScreenToClient(TPoint P) const {
  SubPoint(P, GetScreenOrigin());
  return P;
}

TTextElement* TDrawFrame::CreateTextElement(const UnicodeString& Text, int32_t Start, int32_t Count,
                                            const TFontParams& Font, int32_t TextFlags) {
  return Device ? Device->CreateTextElement(Text, Start, Count, Font, TextFlags) : nullptr;
}

void TDrawFrame::GetFontSize(TFontSize& Size, const TFontParams& Font) const {
  if (Device)
    Device->GetFontSize(Size, Font);
  else
    Size = EmptyFontSize;
}

void TDrawFrame::GetScaledFontSize(TFontSize& Size, const TFontParams& Font, float Factor) const {
  if (!Device) {
    Size = EmptyFontSize;
    return;
  }
  TFontParams F = Font;
  // Size 24 with ScaleY 2 and Factor 1.5 is queried as 24 / 2 * 1.5 = 18. A scale of zero or less
  // is left out of the calculation.
  if (Device->ScaleY > 0.0f) F.Size = F.Size / Device->ScaleY;
  F.Size = F.Size * Factor;
  Device->GetFontSize(Size, F);
}

void TDrawFrame::UpdateRegions(TPoint Origin, const TRect& AClipRect) {
  if (IsRectEmpty(AClipRect)) {
    ClearRegions(this);
    return;
  }
  TClipRef* Ref = nullptr;
  AssignClipRefAt(Ref, ClipRef && SameRect(ClipRef->Rect, AClipRect) ? ClipRef : New<TClipRef>(AClipRect),
                  ModuleName, 986);
  // Force starts out true so that a changed Origin reaches the whole tree; with an unchanged
  // device origin UpdateRegion turns it off again.
  TRegionState State{Ref, Origin, true};
  UpdateRegion(this, State);
  ReleaseClipRef(Ref, ModuleName, 1077);
}

void TDrawFrame::PaintTree(TDrawSurfaceEx* Surface) {
  if (!IsVisible() || (!Handler && ChildCount == 0)) return;
  const TPoint SavedOrigin = Surface->Origin;
  const TRect SavedClip = Surface->ClipRect;
  TPoint O = SavedOrigin;
  AddPoint(O, Position);
  if (IsClipping()) {
    TRect C = OffsetRect(ClipRect, O);
    // The surface has not been changed yet, so there is nothing to restore.
    if (!IntersectRect(C, Surface->ClipRect)) return;
    Surface->ClipRect = C;
  }
  Surface->Origin = O;
  if (Handler) {
    TRect R = PaintRect;
    // A pending refresh makes the stored PaintRect out of date, so the handler is asked again. The
    // result is not stored, which is left to the region pass.
    if (Flags.Contains(dff_Refreshed)) {
      R = ZeroRect;
      Handler->GetPaintBounds(R);
    }
    // IsRectVisible moves R by the surface's Origin, so Origin has to be set before this.
    if (Surface->IsRectVisible(R)) Handler->Paint(Surface);
  }
  for (int32_t I = 0; I < ChildCount; ++I)
    if (TDrawFrame* C = Children[size_t(I)]) C->PaintTree(Surface);
  // A handler that raises skips these two lines; PaintFrames then puts back the surface's values
  // from before the walk.
  Surface->Origin = SavedOrigin;
  Surface->ClipRect = SavedClip;
}

// On a hit Mouse->Position stays in the coordinates of the frame that was hit, ready for its
// MouseEvent; on a miss it is restored. A frame at (10, 10) sees (25, 12) as (15, 2).
int32_t TDrawFrame::HitTest(TMouseData* Mouse, TDrawFrame*& Hit) {
  if (!IsVisible()) return 0;
  const TPoint Saved = Mouse->Position;
  SubPoint(Mouse->Position, Position);
  if (IsClipping() && !PtInRect(ClipRect, Mouse->Position)) {
    Mouse->Position = Saved;
    return 0;
  }
  // The last child is painted on top, so it is asked first; a frame's own handler comes after its
  // children.
  for (int32_t I = ChildCount - 1; I >= 0; --I) {
    TDrawFrame* C = GetChild(I);
    if (!C) continue;
    if (int32_t R = C->HitTest(Mouse, Hit)) return R;
  }
  if (Handler) {
    if (int32_t R = Handler->MouseHitTest(Mouse)) {
      Hit = this;
      return R;
    }
  }
  Mouse->Position = Saved;
  return 0;
}

// ---- free functions ----

void RefreshDrawFrame(TDrawFrame* Frame) {
  // A refresh already pending covers this one, so repeated calls before a pass cost nothing more.
  if (!Frame || Frame->Flags.Contains(dff_Refreshed)) return;
  Frame->Flags.Include(dff_Refreshed);
  Frame->MarkChanged();
}

void SendDeviceChanged(TDrawFrame* Frame) {
  if (!Frame) return;
  if (Frame->Handler) Frame->Handler->DeviceChanged();
  for (int32_t I = 0; I < Frame->ChildCount; ++I) SendDeviceChanged(Frame->GetChild(I));
}

// ---- TFrameHandler ----

void TFrameHandler::Dispose() {
  TDrawFrame* Old = Frame;
  // Unbinding comes first so that the frame's Dispose finds no handler to drop; the frame is then
  // freed along with its handler.
  SetFrame(nullptr);
  Free(Old);
  TEventHandler::Dispose();
}

void TFrameHandler::SetFrame(TDrawFrame* AFrame) {
  if (AFrame && AFrame->Handler) {
    SYS_ASSERT(false, "", ModuleName, 651);
    // Two handlers on one frame would both paint and both be unbound by it:
    // refuse the second and stay unbound.
    if (AFrame->Handler != this) AFrame = nullptr;
  }
  TFrameDevice* OldDevice = nullptr;
  if (TDrawFrame* F = Frame) {
    OldDevice = F->Device;
    SYS_ASSERT(F->Handler == this, "", ModuleName, 654);
    InvalidateRegion(F);
    const bool WasIn = F->Flags.Contains(dff_RgnIn);
    F->PaintRect = ZeroRect;
    F->Flags = F->Flags - TDrawFrameFlagSet{dff_RgnIn, dff_RgnOut};
    if (WasIn) ShowingChanged(false);
    if (F->Handler == this) F->Handler = nullptr;
  }
  Frame = AFrame;
  if (AFrame) {
    AFrame->Handler = this;
    RefreshDrawFrame(AFrame);
  }
  TFrameDevice* NewDevice = AFrame ? AFrame->Device : nullptr;
  // A pending tick request moves to the new device. RemoveTickRequest returns true only if there
  // was one, so a handler that did not ask for a tick gets none.
  if (OldDevice && OldDevice != NewDevice && OldDevice->RemoveTickRequest(this) && NewDevice)
    NewDevice->AddTickRequest(this);
}

void TFrameHandler::InvalidateFrameControl() { RefreshDrawFrame(Frame); }

bool TFrameHandler::RequestTick() {
  if (!Frame || !Frame->Device) return false;
  return Frame->Device->AddTickRequest(this);
}

TDrawFrame* TFrameHandler::CreateChildFrame() { return Frame ? Frame->CreateChild(Frame->ChildCount) : nullptr; }

void TFrameHandler::DeviceChanged() {}
void TFrameHandler::BeforeMove(int32_t, int32_t) {}
void TFrameHandler::Moved() {}
void TFrameHandler::ShowingChanged(bool) {}
void TFrameHandler::GetPaintBounds(TRect&) {}
void TFrameHandler::Paint(TDrawSurface*) {}
// Zero means no hit, and HitTest goes on to the frames behind.
int32_t TFrameHandler::MouseHitTest(TMouseData*) { return 0; }
void TFrameHandler::MouseEvent(TMouseData*) {}
void TFrameHandler::MouseLeave() {}
void TFrameHandler::TimerTick() {}

// Queues the handler rather than freeing it, so callbacks still running on it can finish.
// FreeQueued keeps a second request from entering it twice.
void TFrameHandler::FreeInstance() {
  if (FreeQueued) return;
  GrowHandlerArray(PendingHandlerFrees, PendingCount);
  if (PendingCount >= int32_t(PendingHandlerFrees.size())) return;
  PendingHandlerFrees[size_t(PendingCount++)] = this;
  FreeQueued = true;
}

// ---- the event bracket ----

void BeginFrameEvents() { ++EventDepth; }

// Brackets nest: going from depth 2 to 1 frees nothing, from 1 to 0 empties the queue. An
// unmatched end resets the depth to zero, so that later brackets count correctly.
void EndFrameEvents() {
  --EventDepth;
  if (EventDepth >= 1) return;
  if (EventDepth < 0) {
    SYS_ASSERT(false, "", ModuleName, 286);
    EventDepth = 0;
  }
  FreePendingHandlers();
}

void FreePendingHandlers() {
  // PendingCount is read anew each round, so a handler queued while another is being released is
  // handled in the same loop.
  for (int32_t I = 0; I < PendingCount; ++I)
    if (TFrameHandler* H = std::exchange(PendingHandlerFrees[size_t(I)], nullptr)) H->ReleaseQueuedInstance();
  PendingCount = 0;
}

int32_t PendingHandlerCount() { return PendingCount; }
int32_t FrameEventDepth() { return EventDepth; }
int64_t RegionPassVisits() { return VisitCount; }

void kxDrawFrames_Init() {
  PendingCount = 0;
  EventDepth = 0;
}

void kxDrawFrames_Final() {
  FreePendingHandlers();
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  TFrameHandlerArray().swap(PendingHandlerFrees);
}

// ---- TFrameDevice ----

void TFrameDevice::Create(float AScaleX, float AScaleY) {
  TRefObject::Create();
  ScaleX = AScaleX;
  ScaleY = AScaleY;
  Mouse = New<TMouseEx>();
  Cursor = 0;
}

void TFrameDevice::Dispose() {
  Free(std::exchange(Mouse, nullptr));
  TRefObject::Dispose();
}

TDrawFrame* TFrameDevice::CreateRootFrame() {
  TDrawFrame* F = New<TDrawFrame>(this, nullptr, 0, TDrawFrameFlagSet{});
  // The frame is made without dff_Visible so that SetVisible sees a change and, through
  // MarkChanged, requests the first region pass.
  F->SetVisible(true);
  return F;
}

namespace {
// Whether the captured button is still down by the held-button bits; buttons
// without a bit count as held.
bool CapturedButtonHeld(int32_t Button, TShiftState Shift) {
  switch (Button) {
    case 1: return Shift.Contains(ssLeft);
    case 4: return Shift.Contains(ssRight);
    case 5: return Shift.Contains(ssMiddle);
    default: return true;
  }
}

void DeliverMouse(TDrawFrame* F, TMouseData* M) {
  if (F && F->Handler) F->Handler->MouseEvent(M);
}
}  // namespace

int32_t TFrameDevice::DispatchMouse(TDrawFrame* Root, TPoint Pos, TPoint ScreenPos, TShiftState Shift,
                                    TMouseAction Action, int32_t Button, bool ACanHit) {
  TMouseEx* M = Mouse;
  LastPos = Pos;
  M->Position = Pos;
  M->ScreenPosition = ScreenPos;
  M->Action = Action;
  M->Shift = Shift;
  if (Action == mMove || Action == mWheel) {
    M->Button = 0;
  } else {
    M->Button = Button;
    M->Wheel = TWheelParams{};
  }
  // Set when a capture ends within this call; the event may then be handled twice, first for the
  // capturing frame and then as a fresh hit test.
  bool Synthetic = false;

  if (M->Captured) {
    // Everything goes to the capturing frame, in its coordinates.
    for (TDrawFrame* F = Hover; F && F != Root; F = F->Parent) SubPoint(M->Position, F->Position);
    if (Hover && Hover->Handler) M->Hit = Hover->Handler->MouseHitTest(M);
    TMouseAction Continue = Action;
    // The capture ends once Shift no longer shows its button. If a move arrives without ssLeft
    // while button 1 is captured, the frame first gets an mUp for button 1, and the move is then
    // hit-tested as usual.
    if (!CapturedButtonHeld(M->CapturedButton, Shift)) {
      if (Action == mUp && Button == M->CapturedButton) {
        Continue = mMove;  // the real up goes as it is; the rest is a move
      } else {
        M->Action = mUp;
        M->Button = M->CapturedButton;
      }
      Synthetic = true;
    }
    M->Cursor = Cursor;
    DeliverMouse(Hover, M);
    if (Synthetic) {
      M->Captured = false;
      M->CapturedHit = 0;
      M->Action = Continue;
      M->Button = Button;
    }
    // The hit test below starts from root coordinates again.
    M->Position = Pos;
  }

  if (!M->Captured) {
    M->CapturedButton = 0;
    CanHit = ACanHit;
    TDrawFrame* HitFrame = nullptr;
    M->Hit = ACanHit ? Root->HitTest(M, HitFrame) : 0;
    // After a synthetic up the frame that held the capture is not given the
    // same event twice.
    if (HitFrame != Hover || !Synthetic) {
      // The old frame is told to leave before the new one gets the event.
      if (HitFrame != Hover && Hover && Hover->Handler) Hover->Handler->MouseLeave();
      Hover = HitFrame;
      M->Cursor = 0;
      DeliverMouse(Hover, M);
      // These are the buttons CapturedButtonHeld can check. It reports others as held, so a
      // capture by one of them would not end there.
      if (!Synthetic && M->Action == mDown && (M->Button == 1 || M->Button == 4 || M->Button == 5)) {
        M->Captured = true;
        M->CapturedButton = M->Button;
        M->CapturedHit = M->Hit;
      }
    }
    M->Position = Pos;
  }
  SYS_ASSERT(SamePoint(M->Position, LastPos), "", ModuleName, 486);
  return M->Cursor;
}

void TFrameDevice::MouseWheel(TDrawFrame* Root, TShiftState Shift, TWheelParams& Wheel) {
  // Stored before the dispatch, which leaves Wheel alone for mWheel but clears it for button
  // events.
  Mouse->Wheel = Wheel;
  // The upper four bits stay as stored and the lower four come from Shift: 0x15 stored and 0x22
  // given make 0x12.
  Mouse->Shift = TShiftState::FromBits(uint8_t((Mouse->Shift.Bits() & 0xF0) | (Shift.Bits() & 0x0F)));
  DispatchMouse(Root, LastPos, Mouse->ScreenPosition, Mouse->Shift, mWheel, 0, CanHit);
  Wheel.Capture(Mouse->Wheel.Owner);
}

void TFrameDevice::MouseMoveOutside(TDrawFrame* Root, TPoint Pos, TPoint ScreenPos) {
  // Without hit testing no frame is found, so the hovered one gets MouseLeave; a capturing frame
  // still receives the move.
  DispatchMouse(Root, Pos, ScreenPos, Mouse->Shift, mMove, 0, false);
}

int32_t TFrameDevice::UpdateMouse(TDrawFrame* Root) {
  // Replaying the last position as a move lets Hover follow frames that changed under a resting
  // pointer.
  return DispatchMouse(Root, LastPos, Mouse->ScreenPosition, Mouse->Shift, mMove, 0, CanHit);
}

bool TFrameDevice::SetModifier(int32_t Bit, bool Down) {
  const uint8_t Old = Mouse->Shift.Bits();
  // Bit is reduced to the range 0 to 7; 2 gives the mask 0x04.
  const uint8_t Mask = uint8_t(1u << (uint32_t(Bit) & 7));
  const uint8_t New = Down ? uint8_t(Old | Mask) : uint8_t(Old & ~Mask);
  Mouse->Shift = TShiftState::FromBits(New);
  return New != Old;
}

void TFrameDevice::UpdateRegions(TDrawFrame* Root, TPoint Origin, const TRect& AClipRect) {
  Root->UpdateRegions(Origin, AClipRect);
}

void TFrameDevice::PaintFrames(TDrawSurfaceEx* Surface, TDrawFrame* Root, TPoint Origin, const TRect& AClipRect) {
  const TPoint SavedOrigin = Surface->Origin;
  const TRect SavedClip = Surface->ClipRect;
  Surface->Origin = Origin;
  Surface->ClipRect = AClipRect;
  try {
    Root->PaintTree(Surface);
  } catch (...) {
    // A failing handler ends this pass, printed; the next pass paints again.
    ReportException();
  }
  Surface->Origin = SavedOrigin;
  Surface->ClipRect = SavedClip;
}

bool TFrameDevice::AddTickRequest(TFrameHandler* Handler) {
  if (!Handler) return false;
  // TickIndex is the slot plus one, so 0 means no request. The slot's content is checked as well,
  // because the index alone does not prove that the handler is listed.
  const int32_t Slot = Handler->TickIndex - 1;
  if (Slot >= 0 && Slot < TickCount && TickList[size_t(Slot)] == Handler) return true;
  GrowHandlerArray(TickList, TickCount);
  if (TickCount >= int32_t(TickList.size())) return false;
  TickList[size_t(TickCount++)] = Handler;
  Handler->TickIndex = TickCount;
  if (!Ticking) {
    Ticking = true;
    SetTicking(true);
  }
  return true;
}

bool TFrameDevice::RemoveTickRequest(TFrameHandler* Handler) {
  if (!Handler) return false;
  // A delivery in progress must not reach a handler withdrawn meanwhile
  // (typically one freed by an earlier handler's tick).
  for (int32_t I = 0; I < FDeliverCount; ++I)
    if (SpareTicks[size_t(I)] == Handler) SpareTicks[size_t(I)] = nullptr;
  const int32_t Slot = Handler->TickIndex - 1;
  if (Slot < 0 || Slot >= TickCount) return false;
  if (TickList[size_t(Slot)] != Handler) {
    SYS_ASSERT(false, "", ModuleName, 539);
    return false;
  }
  // The slot is emptied rather than closed up, since moving later entries would make their
  // TickIndex wrong; DeliverTicks skips the hole.
  TickList[size_t(Slot)] = nullptr;
  Handler->TickIndex = 0;
  return true;
}

void TFrameDevice::DeliverTicks() {
  // FDeliverCount is negative between deliveries, so a call made from within a tick returns here.
  if (!Ticking || FDeliverCount >= 0) return;
  // Take the current list; requests made during the delivery go to the other.
  std::swap(TickList, SpareTicks);
  const int32_t Count = TickCount;
  TickCount = 0;
  int32_t N = 0;
  // Closes the holes left by withdrawn requests: A, null, C becomes A, C with N = 2. N does not
  // pass I, so no unread slot is overwritten.
  for (int32_t I = 0; I < Count; ++I) {
    TFrameHandler* H = std::exchange(SpareTicks[size_t(I)], nullptr);
    if (!H) continue;
    SYS_ASSERT(H->TickIndex == I + 1, "", ModuleName, 560);
    H->TickIndex = 0;  // so that it may ask again from its tick
    SpareTicks[size_t(N++)] = H;
  }
  FDeliverCount = N;
  for (int32_t I = 0; I < N; ++I) {
    // Read at its turn, because an earlier tick may have emptied the slot through
    // RemoveTickRequest.
    TFrameHandler* H = SpareTicks[size_t(I)];
    if (!H) continue;
    try {
      H->TimerTick();
    } catch (...) {
      // One failing handler, printed, does not cost the others their tick.
      ReportException();
    }
  }
  for (int32_t I = 0; I < N; ++I) SpareTicks[size_t(I)] = nullptr;
  FDeliverCount = -1;
  // A handler that asked again during the loop makes TickCount positive and keeps the ticking on.
  if (Ticking && TickCount == 0) {
    Ticking = false;
    SetTicking(false);
  }
}
