/*
 * Builds a tree of controls on top of a tree of draw frames, where a control is the handler of its
 * frame and takes its position from it. A new control finds its parent by climbing the frames, and
 * parent and child then stay linked through the Children array, whose slots must agree with each
 * child's Index. Focus runs along the chain of ActiveChild pointers: requests climb to the root
 * and the focused flag flows back down, while keys go to the innermost active control and bubble
 * up until handled. State changes pass through overridable methods whose base versions notify the
 * listeners held in Events, which is created on demand. The end of the code looks up styles by
 * frame and caches one colour style object per theme.
 */
#include "Src/Composite/Controls/kxFrameControls.h"

#include <exception>
#include <string>
#include <utility>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "app/kxForms.h"
#include "core/Rounding.h"
#include "core/kxLists.h"

namespace {

constexpr const char* ModuleName = "kxFrameControls";

// Cached colour styles per theme (0 light, 1 dark).
TColorStyles* ThemeColorStyles[2] = {nullptr, nullptr};

// A frame can carry a handler that is not a control, so the class is checked before the cast; such
// a handler gives null, as does a missing one.
TFrameControl* AsControl(TFrameHandler* H) {
  return H && H->InheritsFrom(TFrameControl::ClassInfo()) ? static_cast<TFrameControl*>(H) : nullptr;
}

// Runs one disposal step; an exception is reported with the class name and
// the disposal goes on with the next step.
template <class F>
void DisposeStep(TFrameControl* Self, F&& Step) {
  try {
    Step();
  } catch (...) {
    SYS_ASSERT(false, std::string("Exception at FrameControl disposing ") + Self->ClassName(), ModuleName, 485);
  }
}

}  // namespace

// Read once by each control as it is created: a value above 0 lets that control take wheel events.
// Changing it later leaves existing controls as they are.
int32_t WheelAcceptCounter = 1;

// ---- TEventsWithTags ----

void TEventsWithTags::Dispose() {
  // The field is emptied before the list is cleared, so code reached from the clearing no longer
  // finds the tags here.
  if (TList* T = std::exchange(Tags, nullptr)) {
    T->ClearDetached();
    T->Release();
  }
  TEvents::Dispose();
}

// ---- construction and disposal ----

void TFrameControl::Create(TDrawFrame* AFrame) {
  TFrameHandler::Create();
  AcceptWheel = WheelAcceptCounter > 0;
  EnableMode = em_Parent;
  Baseline = -1;
  Index = -1;
  if (!AFrame || AFrame->Handler) {
    // Binding anyway would leave two handlers on one frame (or none to bind
    // to): the control stays unbound outside any tree and touches no frame.
    SYS_ASSERT(false, "", ModuleName, 417);
    return;
  }
  TFrameControl* P = nullptr;
  // Frames without a control are stepped over, so the parent is the nearest control above, which
  // may sit several frames up.
  for (TDrawFrame* F = AFrame->Parent; F && !P; F = F->Parent) P = AsControl(F->Handler);
  // A frame with no parent makes a root control. A frame that has a parent but no control above it
  // is reported, yet the control is still bound, without a Parent.
  if (!P && AFrame->Parent) SYS_ASSERT(false, "No root control", ModuleName, 427);
  if (P) {
    // Appending is the default. When the frame lies directly in the parent's frame, the control
    // goes before the first later sibling that belongs to the same parent, so child order follows
    // frame order. With A at index 0 and C at 1, a frame placed between them gives At = 1 and C
    // moves to 2.
    int32_t At = P->ChildCount;
    if (P->Frame == AFrame->Parent)
      for (TDrawFrame* S = AFrame->NextSibling(); S; S = S->NextSibling())
        if (TFrameControl* C = AsControl(S->Handler); C && C->Parent == P) {
          At = C->Index;
          break;
        }
    if (P->InsertChild(At, this))
      Parent = P;
    else
      SYS_ASSERT(false, "Can`t insert ctrl", ModuleName, 436);
  }
  // The frame is bound before ChildAdded, so whoever is told of the new child finds it complete,
  // with Parent, Index and Frame set.
  SetFrame(AFrame);
  if (Parent) Parent->ChildAdded(this);
}

// The order matters: listeners hear of the disposal while everything still exists, children go
// before the frame that holds theirs, and Events goes last because the earlier steps still notify
// through it. Each part is its own step, so an exception in one does not skip the others.
void TFrameControl::Dispose() {
  DisposeStep(this, [&] { Notify(cnDisposing, nullptr); });
  DisposeStep(this, [&] { FreeChildren(); });
  DisposeStep(this, [&] {
    TFrameControl* P = Parent;
    // A child released by FreeChildren is already out of the parent's array and has been announced
    // as removed, so doing it again here would notify twice.
    if (FreedByParent || !P) return;
    // Deactivation goes through SetActiveChild while the control is still listed, so the usual
    // notifications are sent; RemoveChildAt would only clear the pointer.
    if (P->ActiveChild == this) P->SetActiveChild(nullptr);
    if (uint32_t(Index) < uint32_t(P->ChildCount) && P->Children[size_t(Index)] == this) {
      P->RemoveChildAt(Index);
    } else {
      SYS_ASSERT(false, "Ctrl`s Index mismatch", ModuleName, 464);
      // Leave from where the control really is (never take out another
      // child), so the parent keeps no pointer to freed storage.
      for (int32_t I = 0; I < P->ChildCount; ++I)
        if (P->Children[size_t(I)] == this) {
          P->RemoveChildAt(I);
          break;
        }
    }
    Parent = nullptr;
    P->ChildRemoved(this);
  });
  DisposeStep(this, [&] {
    // The pointer is kept in a local because the control lets go of the frame before freeing it;
    // the frame must not be destroyed with this handler still attached.
    if (TDrawFrame* F = Frame) {
      SetFrame(nullptr);
      Free(F);
    }
  });
  DisposeStep(this, [&] {
    if (Events && Events->Tags) {
      TList* T = Events->Tags;
      T->ClearDetached();
      Events->Tags = nullptr;
      T->Release();
    }
    if (TEventsWithTags* E = std::exchange(Events, nullptr)) E->Release();
  });
  TFrameHandler::Dispose();
}

// The array is swapped out and the count zeroed before any child is released, so callbacks that
// look at this control during the loop see it without children.
void TFrameControl::FreeChildren() {
  SetActiveChild(nullptr);
  std::vector<TFrameControl*> Former;
  Former.swap(Children);
  const int32_t N = std::exchange(ChildCount, 0);
  for (int32_t I = 0; I < N; ++I) {
    TFrameControl* C = Former[size_t(I)];
    if (!C) continue;
    C->Index = -1;
    // The removal is announced before the release, while the child is certain to be alive.
    ChildRemoved(C);
    // Tells the child's Dispose to skip its own step of leaving the parent.
    C->FreedByParent = true;
    C->Release();
    // The storage of a released handler waits for the outermost end of the
    // frame events, so the field may still be written.
    C->Parent = nullptr;
  }
}

// ---- tree ----

TFrameControl* TFrameControl::FirstChild() const { return ChildCount > 0 ? Children[0] : nullptr; }

TFrameControl* TFrameControl::LastChild() const {
  // Children may hold spare null slots past ChildCount, so the last child is found by the count
  // and not by the vector's end.
  return ChildCount > 0 ? Children[size_t(ChildCount - 1)] : nullptr;
}

TFrameControl* TFrameControl::NextSibling() const {
  if (!Parent) return nullptr;
  // Index is believed only if that slot really holds this control. The unsigned comparison also
  // rejects -1, the value of a control outside any array.
  if (uint32_t(Index) >= uint32_t(Parent->ChildCount) || Parent->Children[size_t(Index)] != this) {
    SYS_ASSERT(false, "", ModuleName, 802);
    return nullptr;
  }
  return Index + 1 < Parent->ChildCount ? Parent->Children[size_t(Index + 1)] : nullptr;
}

TFrameControl* TFrameControl::PrevSibling() const {
  if (!Parent) return nullptr;
  if (uint32_t(Index) >= uint32_t(Parent->ChildCount) || Parent->Children[size_t(Index)] != this) {
    SYS_ASSERT(false, "", ModuleName, 811);
    return nullptr;
  }
  return Index > 0 ? Parent->Children[size_t(Index - 1)] : nullptr;
}

TFrameControl* TFrameControl::GetRoot(TFrameControl* Control) {
  while (Control && Control->Parent) Control = Control->Parent;
  return Control;
}

// Places the child and numbers it, but leaves Child->Parent to the caller, which sets it only on
// success. AIndex may equal ChildCount, which appends.
bool TFrameControl::InsertChild(int32_t AIndex, TFrameControl* Child) {
  if (AIndex < 0 || AIndex > ChildCount || !Child) return false;
  if (ChildCount >= int32_t(Children.size())) {
    // The vector's size serves as capacity and ChildCount as the used part, so the size grows 4,
    // 8, 16 and so on. The limit keeps the array's byte size within int32_t: with 8-byte pointers,
    // doubling from 134217728 slots is refused.
    const int64_t Capacity = Children.empty() ? 4 : int64_t(Children.size()) * 2;
    if (Capacity > INT32_MAX / int64_t(sizeof(TFrameControl*))) {
      SYS_ASSERT(false, "", ModuleName, 742);
      return false;
    }
    Children.resize(size_t(Capacity), nullptr);
  }
  // Runs from the end downwards so that no slot is overwritten before it has been copied,
  // renumbering each moved child on the way.
  for (int32_t I = ChildCount; I > AIndex; --I) {
    Children[size_t(I)] = Children[size_t(I - 1)];
    Children[size_t(I)]->Index = I;
  }
  Children[size_t(AIndex)] = Child;
  Child->Index = AIndex;
  ++ChildCount;
  return true;
}

// Only unlinks: nothing is released and no listener is told, which is left to the caller. An index
// out of range, negative ones included, gives null.
TFrameControl* TFrameControl::RemoveChildAt(int32_t AIndex) {
  if (uint32_t(AIndex) >= uint32_t(ChildCount)) return nullptr;
  TFrameControl* C = Children[size_t(AIndex)];
  if (ActiveChild == C) ActiveChild = nullptr;
  C->Parent = nullptr;
  C->Index = -1;
  for (int32_t I = AIndex; I + 1 < ChildCount; ++I) {
    Children[size_t(I)] = Children[size_t(I + 1)];
    Children[size_t(I)]->Index = I;
  }
  Children[size_t(--ChildCount)] = nullptr;
  return C;
}

void TFrameControl::SetIndex(int32_t NewIndex) {
  if (!Parent || NewIndex == Index || NewIndex < 0 || NewIndex >= Parent->ChildCount) return;
  std::vector<TFrameControl*>& A = Parent->Children;
  int32_t I = Index;
  for (; I < NewIndex; ++I) {
    A[size_t(I)] = A[size_t(I + 1)];
    A[size_t(I)]->Index = I;
  }
  for (; I > NewIndex; --I) {
    A[size_t(I)] = A[size_t(I - 1)];
    A[size_t(I)]->Index = I;
  }
  A[size_t(NewIndex)] = this;
  Index = NewIndex;
}

// Searches depth first and tests Control itself before its children, so with duplicate names the
// outermost on the first matching branch wins.
TFrameControl* TFrameControl::FindControl(TFrameControl* Control, const UnicodeString& AName, bool IgnoreCase) {
  if (!Control) return nullptr;
  const int32_t Len = int32_t(AName.size());
  const int32_t Cmp = IgnoreCase ? Control->Name.CompareUnicodeText(AName, 1, Len)
                                 : Control->Name.CompareUnicode(AName, 1, Len);
  if (Cmp == 0) return Control;
  for (int32_t I = 0; I < Control->ChildCount; ++I)
    if (TFrameControl* R = FindControl(Control->Children[size_t(I)], AName, IgnoreCase)) return R;
  return nullptr;
}

// X and Y are relative to this control, so each child is asked with its position subtracted: (30,
// 20) becomes (20, 15) for a child at (10, 5). Children come first and in index order, so the
// lowest index wins an overlap, and a child reaching outside this control can still be found. On a
// miss Hit is 0 and Local is left alone.
TFrameControl* TFrameControl::FindControlAt(int32_t X, int32_t Y, TPoint& Local, int32_t& Hit) {
  for (int32_t I = 0; I < ChildCount; ++I) {
    TFrameControl* C = Children[size_t(I)];
    const TPoint P = C->GetPosition();
    if (TFrameControl* R = C->FindControlAt(X - P.X, Y - P.Y, Local, Hit)) return R;
  }
  Hit = HitTest(X, Y) ? 1 : 0;
  if (Hit == 0) return nullptr;
  Local = {X, Y};
  return this;
}

TDrawFrame* TFrameControl::ReplaceFrame(TDrawFrame* NewFrame) {
  TDrawFrame* Old = Frame;
  // Read before the swap, because the position lives in the old frame.
  const TPoint Pos = GetPosition();
  SetFrame(NewFrame);
  if (Frame) Frame->SetPosition(Pos);
  for (int32_t I = 0; I < ChildCount; ++I) {
    TFrameControl* C = Children[size_t(I)];
    // Each child moves to a new frame made under the new one, and its old frame is freed as the
    // recursion returns. Only the topmost old frame is handed back, for the caller to free.
    Free(C->ReplaceFrame(CreateChildFrame()));
  }
  return Old;
}

// ---- name ----

void TFrameControl::SetName(const UnicodeString& Text) { Name = TByteString::FromUnicode(Text); }

UnicodeString TFrameControl::GetName(const TFrameControl* Control) {
  return Control ? Control->Name.ToUnicode() : UnicodeString();
}

// ---- geometry ----

void TFrameControl::SetSize(int32_t W, int32_t H) {
  // Constraining comes before the comparison, so a request that is clamped to the current size
  // raises no events. With the base limits, -5 by 20 becomes 0 by 20.
  ConstrainSize(W, H);
  if (W == Width && H == Height) return;
  // Called while Width and Height still hold the old size; Resized sees the new one.
  BeforeResize();
  Width = W;
  Height = H;
  Resized();
}

void TFrameControl::SetPosition(int32_t X, int32_t Y) {
  if (Frame) Frame->SetPosition(X, Y);
}

TPoint TFrameControl::GetPosition() const { return Frame ? Frame->Position : TPoint{0, 0}; }

TRect TFrameControl::GetBounds() const {
  const TPoint P = GetPosition();
  return {P.X, P.Y, P.X + Width, P.Y + Height};
}

void TFrameControl::SetBounds(const TRect& R) {
  SetPosition(R.Left, R.Top);
  SetSize(R.Right - R.Left, R.Bottom - R.Top);
}

// The returned height is the one computed for W, before SetSize constrains it.
int32_t TFrameControl::SizeToWidth(int32_t W) {
  const int32_t H = GetHeightForWidth(W);
  SetSize(W, H);
  return H;
}

TPoint TFrameControl::LocalToScreen(const TFrameControl* Control, int32_t X, int32_t Y) {
  if (!Control || !Control->Frame) return {0, 0};
  return Control->Frame->ClientToScreen({X, Y});
}

TPoint TFrameControl::ScreenToLocal(int32_t X, int32_t Y) const {
  // Subtracts the screen position of the control's origin: with the origin at (100, 50), the point
  // (130, 70) becomes (30, 20). Without a frame the origin counts as (0, 0) and the point comes
  // back unchanged.
  const TPoint O = LocalToScreen(0, 0);
  return {X - O.X, Y - O.Y};
}

void TFrameControl::SetScreenPosition(int32_t X, int32_t Y) {
  // The position lives in the coordinates of the frame's parent, which is
  // the parent control's frame unless that control places children elsewhere.
  TPoint P{X, Y};
  if (Frame && Frame->Parent)
    P = Frame->Parent->ScreenToClient(P);
  else if (Parent)
    P = Parent->ScreenToLocal(P);
  SetPositionPoint(P);
}

// ---- scaling ----

int32_t TFrameControl::ScaleX(int32_t V) {
  TControlStyles* S = GetStyles();
  // Halves go to the even neighbour: at a scale of 1.5, 3 gives 4.5 and becomes 4, while 5 gives
  // 7.5 and becomes 8. Without styles the value is returned unscaled.
  return S ? RoundHalfEven(double(V) * S->ScaleX) : V;
}

int32_t TFrameControl::ScaleY(int32_t V) {
  TControlStyles* S = GetStyles();
  return S ? RoundHalfEven(double(V) * S->ScaleY) : V;
}

// ---- state ----

bool TFrameControl::IsVisible() const { return Frame && Frame->IsVisible(); }

void TFrameControl::SetVisible(bool V) {
  if (!Frame || Frame->IsVisible() == V) return;
  Frame->SetVisible(V);
  VisibleChanged();
}

// Only em_Parent looks upwards, so an em_Enable control counts as enabled even inside a disabled
// parent. A root in em_Parent mode is enabled.
bool TFrameControl::IsEnabled() const {
  switch (EnableMode) {
    case em_Enable: return true;
    case em_Disable: return false;
    default: return Parent ? Parent->IsEnabled() : true;
  }
}

// Passing true returns to following the parent and does not force the control on, so under a
// disabled parent it stays disabled.
void TFrameControl::SetEnabled(bool V) { SetEnableMode(V ? em_Parent : em_Disable); }

void TFrameControl::SetEnableMode(TEnableMode M) {
  if (M == EnableMode) return;
  const bool Was = IsEnabled();
  EnableMode = M;
  // Only a change of the effective state is announced: going from em_Parent to em_Enable under an
  // enabled parent is silent.
  if (IsEnabled() != Was) EnabledChanged();
}

// ---- focus ----

void TFrameControl::SetActiveChild(TFrameControl* Child) {
  if (Child == ActiveChild) return;
  // Null is accepted and means no active child; a control with another parent is ignored.
  if (Child && Child->Parent != this) return;
  ActiveChildChanging(Child);
  // Once ActiveChildChanging has returned, ActiveChildChanged follows even if a callback in
  // between throws, so the two stay paired.
  try {
    if (TFrameControl* Old = ActiveChild) {
      // Cleared before the old child hears of it, so its callbacks find no active child here.
      ActiveChild = nullptr;
      Old->ActiveChanged(false);
      if (Old->Focused) Old->SetFocused(false);
    }
    if (Child) {
      ActiveChild = Child;
      Child->ActiveChanged(true);
      // The new child gets the focus only if this control has it; otherwise it is merely
      // remembered as active until focus arrives.
      if (Focused && !Child->Focused) Child->SetFocused(true);
    }
  } catch (...) {
    ActiveChildChanged();
    throw;
  }
  ActiveChildChanged();
}

void TFrameControl::SetFocused(bool V) {
  if (Focused == V) return;
  // The flag changes before FocusChanged and before the active child is told, so a nested call
  // with the same value returns at once.
  Focused = V;
  FocusChanged();
  if (V) {
    if (ActiveChild && !ActiveChild->Focused) ActiveChild->SetFocused(true);
  } else if (ActiveChild && ActiveChild->Focused) {
    ActiveChild->SetFocused(false);
  }
}

// Climbs to the root, making each control the active child of its parent, and the root's
// SetFocused then passes the focus down that chain. For A holding B holding C, C->SetFocus()
// activates C in B and B in A, then focuses A, B and C in turn. The climb stops early at an
// ancestor that is already focused, since activating a child there focuses it directly.
void TFrameControl::SetFocus() {
  if (Focused) return;
  if (Parent) {
    if (Parent->ActiveChild != this) Parent->SetActiveChild(this);
    Parent->SetFocus();
  } else {
    SetFocused(true);
  }
}

namespace {

// The pre-order walk of FocusNext: candidates in order, and where the
// current control fell among them.
struct TTabWalk {
  TFrameControl* Current;
  TTabStopMode Mode;
  std::vector<TFrameControl*> Candidates;
  int32_t CurrentPos = -1;  // candidates seen before Current; -1 = not visited
  bool CurrentIsCandidate = false;

  void Visit(TFrameControl* C) {
    // Skips the whole branch, so an em_Enable control inside a disabled one is not reached, and
    // Current may go unvisited.
    if (!C->IsVisible() || !C->IsEnabled()) return;
    const bool IsCandidate = C->TabStop && C->GetTabStopModes().Contains(Mode);
    if (C == Current) {
      // Taken before Current is added, so this is its own index if it is a candidate and the index
      // of the next candidate if it is not.
      CurrentPos = int32_t(Candidates.size());
      CurrentIsCandidate = IsCandidate;
    }
    if (IsCandidate) Candidates.push_back(C);
    for (int32_t I = 0; I < C->ChildCount; ++I) Visit(C->Children[size_t(I)]);
  }
};

}  // namespace

// Starts from the innermost active control and searches only the tree below this one, wrapping at
// both ends.
void TFrameControl::FocusNext(TTabStopMode Mode, bool Backward) {
  TFrameControl* Current = this;
  while (Current->ActiveChild) Current = Current->ActiveChild;
  TTabWalk W{Current, Mode, {}};
  W.Visit(this);
  const int32_t N = int32_t(W.Candidates.size());
  if (N == 0) return;
  TFrameControl* Chosen;
  if (Backward) {
    // With candidates A, B, C, position 1 steps back to A, while 0 and the unvisited -1 both go to
    // C.
    Chosen = W.CurrentPos > 0 ? W.Candidates[size_t(W.CurrentPos - 1)] : W.Candidates[size_t(N - 1)];
  } else {
    // A current candidate must be stepped over, so B at 1 leads to 2. A non-candidate at 1 leads
    // to 1 itself, the first candidate after it. An unvisited control gives N, which wraps to the
    // first.
    const int32_t Next = W.CurrentPos < 0 ? N : W.CurrentPos + (W.CurrentIsCandidate ? 1 : 0);
    Chosen = Next < N ? W.Candidates[size_t(Next)] : W.Candidates[0];
  }
  // Without this the focus would run on from the chosen control into the child it last had active.
  Chosen->SetActiveChild(nullptr);
  Chosen->SetFocus();
}

// ---- keys ----

void TFrameControl::DispatchKey(TKeyboardData* Data) {
  // The recursion reaches the innermost active control, which alone gets KeyEvent. As the calls
  // return, DefaultKeyEvent is offered to it and then to each ancestor until one sets Handled.
  if (ActiveChild)
    ActiveChild->DispatchKey(Data);
  else
    KeyEvent(Data);
  if (!Data->Handled) DefaultKeyEvent(Data);
}

void TFrameControl::HandleNavigationKey(TKeyboardData* Data) {
  constexpr uint8_t ShiftBit = uint8_t(1u << ssShift);
  const uint8_t Shift = Data->Shift.Bits();
  // Accepts the key bare or with Shift alone, where Shift reverses the direction; other modifiers
  // leave the event unhandled. The arrow branch below ignores modifiers.
  if (Data->Action == kPress && Data->Key == 9 && (Shift & ~ShiftBit) == 0) {
    FocusNext(tsm_Tab, Shift == ShiftBit);
    Data->Handled = true;
  } else if (Data->Action == kDown && Data->Key >= 37 && Data->Key <= 40) {
    FocusNext(tsm_Arrows, Data->Key == 37 || Data->Key == 38);
    Data->Handled = true;
  }
}

// ---- fonts ----

void TFrameControl::UpdateFont() {
  bool Propagate = true;
  // An override can clear Propagate to keep the font change from its children; the base version
  // leaves it true.
  ParentFontChanged(Propagate);
  if (Propagate) UpdateChildrenFont();
}

void TFrameControl::UpdateChildrenFont() {
  for (int32_t I = 0; I < ChildCount; ++I) Children[size_t(I)]->UpdateFont();
}

// ---- listeners and tags ----

TEventsWithTags* TFrameControl::GetEvents() {
  // Created on first request, so Notify and HasListeners cost only a null test for a control
  // nobody listens to.
  if (!Events) Events = New<TEventsWithTags>(static_cast<TObject*>(this), 16);
  return Events;
}

void TFrameControl::Notify(int32_t Code, TObject* Data) {
  if (Events) Events->Notify(Code, Data);
}

bool TFrameControl::HasListeners(int32_t Code) { return Events && Events->HasSubscribers(Code); }

TList* TFrameControl::GetTags() {
  TEventsWithTags* E = GetEvents();
  if (!E->Tags) E->Tags = New<TList>();
  return E->Tags;
}

TObject* TFrameControl::FindTag(TFrameControl* Control, TClass AClass) {
  // Looks without creating anything, unlike GetTags, which makes both the events object and the
  // list.
  if (!Control || !Control->Events || !Control->Events->Tags) return nullptr;
  int32_t I = 0;
  return Control->Events->Tags->FindClass(AClass, I) ? Control->Events->Tags->GetItem(I) : nullptr;
}

// ---- frame services ----

void TFrameControl::InvalidateCursor() {
  if (Frame) Frame->UpdateMouse();
}

bool TFrameControl::RequestTick(TFrameControl* Control) {
  return Control ? Control->TFrameHandler::RequestTick() : false;
}

// ---- virtual operations ----

void TFrameControl::EnabledChanged() {
  Notify(cnEnabledChanged, nullptr);
  // Children with a mode of their own are passed over, because their effective state does not
  // depend on this control.
  for (int32_t I = 0; I < ChildCount; ++I)
    if (TFrameControl* C = Children[size_t(I)]; C->EnableMode == em_Parent) C->EnabledChanged();
}

void TFrameControl::VisibleChanged() { Notify(cnVisibleChanged, nullptr); }

void TFrameControl::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  if (AWidth < 0) AWidth = 0;
  if (AHeight < 0) AHeight = 0;
}

void TFrameControl::BeforeResize() { Notify(cnBeforeResize, nullptr); }

void TFrameControl::Resized() {
  InvalidateFrameControl();
  Notify(cnResized, nullptr);
}

void TFrameControl::FocusChanged() { Notify(cnFocusChanged, nullptr); }
void TFrameControl::ActiveChanged(bool Active) { Notify(Active ? cnActivated : cnDeactivated, nullptr); }
void TFrameControl::ActiveChildChanging(TFrameControl*) { Notify(cnActiveChildChanging, nullptr); }
void TFrameControl::ActiveChildChanged() { Notify(cnActiveChildChanged, nullptr); }
void TFrameControl::ChildAdded(TFrameControl* Child) { Notify(cnChildAdded, Child); }
void TFrameControl::ChildRemoved(TFrameControl* Child) { Notify(cnChildRemoved, Child); }
void TFrameControl::TickEvent() { Notify(cnTick, nullptr); }
void TFrameControl::Changed(TObject* Data) { Notify(cnChanged, Data); }
void TFrameControl::Click() { Notify(cnClick, nullptr); }
bool TFrameControl::GetTabStop() { return TabStop; }
void TFrameControl::SetTabStop(bool Value) { TabStop = Value; }
TTabStopModes TFrameControl::GetTabStopModes() { return TTabStopModes{tsm_Tab, tsm_Arrows}; }
void TFrameControl::KeyEvent(TKeyboardData* Data) { Notify(cnKeyEvent, Data); }

void TFrameControl::DefaultKeyEvent(TKeyboardData* Data) {
  Notify(cnDefaultKeyEvent, Data);
  // Only the root navigates, after its listeners have had the chance to set Handled, so the focus
  // walk covers the whole tree.
  if (!Data->Handled && !Parent) HandleNavigationKey(Data);
}

// The request climbs to the root, whose styles decide unless an override answers on the way. With
// neither styles nor a current store, Font keeps what the caller put in it.
void TFrameControl::GetFont(TFontParams& Font) {
  if (Parent) {
    Parent->GetFont(Font);
  } else if (TControlStyles* S = GetStyles()) {
    Font = S->DefaultFont;
  } else if (TStylesStore* Store = GetCurrentStylesStore()) {
    // Outside any window tree: the default font of the current store.
    Font = Store->DefaultFont;
  }
}

void TFrameControl::ParentFontChanged(bool&) {}

TControlStyles* TFrameControl::GetStyles() { return Parent ? Parent->GetStyles() : nullptr; }

TDrawFrame* TFrameControl::CreateChildFrame() { return Frame ? Frame->AddChildAfter(nullptr) : nullptr; }

bool TFrameControl::HitTest(int32_t X, int32_t Y) {
  // A negative coordinate turns into a huge unsigned value, so one comparison checks both ends. A
  // width of 10 accepts 0 to 9.
  return uint32_t(X) < uint32_t(Width) && uint32_t(Y) < uint32_t(Height);
}

int32_t TFrameControl::GetPreferredWidth() { return Width; }
int32_t TFrameControl::GetHeightForWidth(int32_t) { return Height; }

// ---- frame handler overrides ----

void TFrameControl::BeforeMove(int32_t, int32_t) { Notify(cnBeforeMove, nullptr); }
void TFrameControl::Moved() { Notify(cnAfterMove, nullptr); }

// Extends the given rectangle by the control's own area and never shrinks it.
void TFrameControl::GetPaintBounds(TRect& Rect) { UnionRect(Rect, TRect{0, 0, Width, Height}); }

int32_t TFrameControl::MouseHitTest(TMouseData* Mouse) {
  if (Mouse->Action == mWheel && !AcceptWheel) return 0;
  return HitTest(Mouse->Position.X, Mouse->Position.Y) ? 1 : 0;
}

void TFrameControl::MouseEvent(TMouseData* Mouse) { Notify(cnMouseEvent, Mouse); }
void TFrameControl::MouseLeave() { Notify(cnMouseLeave, nullptr); }
void TFrameControl::TimerTick() { Tick(); }

// ---- TGroupControl ----

void TGroupControl::GetPaintBounds(TRect&) {}

// ---- free functions ----

TControlStyles* GetFrameStyles(TDrawFrame* Frame) {
  // The nearest control decides, even if its styles are null; the climb does not go on past it.
  for (; Frame; Frame = Frame->Parent)
    if (TFrameControl* C = AsControl(Frame->Handler)) return C->GetStyles();
  return nullptr;
}

// DarkTheme is read on each call, so a theme switch simply selects the other cached object. The
// cache keeps the reference and drops it in kxFrameControls_Final, so callers must not release the
// result.
TColorStyles* GetThemeColorStyles() {
  const int32_t Theme = DarkTheme ? 1 : 0;
  if (!ThemeColorStyles[Theme]) ThemeColorStyles[Theme] = New<TColorStyles>(GetStylesStore(Theme), 0.0f);
  return ThemeColorStyles[Theme];
}

// Each of the three low channels is looked up on its own: its value over 255 is the ramp position,
// and only the same channel of the ramp colour is kept. A channel of 51 reads the ramp at 0.2. The
// top byte passes through unchanged.
TColor MapColorThroughRamp(TStylesStore* Store, TColor Color) {
  TColor R = Color & 0xFF000000u;
  for (int32_t Shift = 0; Shift <= 16; Shift += 8) {
    const uint32_t C = (Color >> Shift) & 0xFFu;
    const TColor Ramp = StyleRampColor(Store, float(C) / 255.0f);
    R |= Ramp & (0xFFu << Shift);
  }
  return R;
}

TRect MakeRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) { return TRect{Left, Top, Right, Bottom}; }

void kxFrameControls_Init() { WheelAcceptCounter = 1; }

void kxFrameControls_Final() {
  // Each slot is emptied before its object is released, so the cache never points at a released
  // one.
  for (TColorStyles*& S : ThemeColorStyles)
    if (TColorStyles* Old = std::exchange(S, nullptr)) Old->Release();
}
