/*
 * Implements a vertical list control together with its items and dividers. Mouse input lands on an
 * item, which sets the list's SelectionMode for the moment and changes the active child; keys
 * travel from the item to the list, which does the same. ActiveChildChanging and
 * ActiveChildChanged bracket that switch in one update and turn the mode into Selected flags.
 * Changes to flags, captions or the array end in TFrameList::Changed, which merely marks the list
 * while UpdateCount is positive and otherwise restacks the items and notifies. Measuring runs the
 * other way: the list asks its items, which cache their answers under a stamp compared with
 * MeasureGeneration.
 */
#include "Src/Composite/Controls/kxFrameList.h"

#include <algorithm>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameCaption.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "core/kxLists.h"
#include "drawing/kxDrawSurface.h"

namespace {
constexpr const char* ModuleName = "kxFrameList";

// Virtual keys the list answers.
constexpr uint16_t VK_Return = 13;
constexpr uint16_t VK_Space = 32;
constexpr uint16_t VK_End = 35;
constexpr uint16_t VK_Home = 36;
constexpr uint16_t VK_Left = 37;
constexpr uint16_t VK_Up = 38;
constexpr uint16_t VK_Right = 39;
constexpr uint16_t VK_Down = 40;

bool IsCaption(TFrameControl* C) { return C && C->InheritsFrom(TFrameCaption::ClassInfo()); }

// Marks every item of the array as outside any list, before the array lets
// them go all at once.
void DetachItems(TList* Items) {
  for (int32_t I = 0; I < Items->GetCount(); ++I)
    if (auto* It = static_cast<TFrameListItem*>(Items->GetItem(I))) {
      // With List cleared, the item's later Dispose skips RemoveItem, which would need the array.
      It->List = nullptr;
      It->ItemIndex = -1;
    }
}

// Keeps a list inside one update for a scope, also when a listener raises.
class TUpdateScope {
 public:
  explicit TUpdateScope(TFrameList* L) : FList(L) { FList->BeginUpdate(); }
  // EndUpdate may send the change, whose listeners may raise.
  ~TUpdateScope() noexcept(false) { FList->EndUpdate(); }
  // A copy would call EndUpdate a second time for a single BeginUpdate.
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

 private:
  // Not owned; the list must outlive the scope.
  TFrameList* FList;
};
}  // namespace

// ==== TFrameListItem ====

void TFrameListItem::Create(TFrameList* AList, int32_t AIndex) {
  TDrawFrame* F = nullptr;
  if (!AList) {
    SYS_ASSERT(false, "No list", ModuleName, 120);
  } else if (TFrameListItem* At = AList->GetItem(AIndex); At && At->Frame && AList->Frame) {
    F = AList->Frame->AddChildBefore(At->Frame);
  } else {
    // Reached when there is no item at AIndex, for example -1 or Count(), so the frame is simply
    // added to the list's frame.
    F = AList->CreateChildFrame();
  }
  TFrameControl::Create(F);
  ItemIndex = -1;
  Selectable = true;
  // Clamped because InsertItemAt ignores an index above Count: in a list of 3, an AIndex of 10
  // becomes 3 and the item goes last.
  if (AList && AIndex >= 0 && Parent == AList) AList->InsertItemAt(this, std::min(AIndex, AList->Count()));
  SetSelectable(true);
}

void TFrameListItem::Dispose() {
  // Must come before the inherited clean-up: RemoveItem still reads this item's index and
  // visibility to find the next active item.
  if (List) List->RemoveItem(this);
  TFrameControl::Dispose();
}

void TFrameListItem::SetIndex(int32_t AIndex) {
  if (AIndex < 0) {
    if (List) List->RemoveItem(this);
    return;
  }
  if (List) {
    // A move leaves the count as it is, so the last valid place is Count - 1: with 4 items, 9
    // becomes 3. The insertion below adds an item and may therefore go to Count itself.
    List->InsertItemAt(this, std::min(AIndex, List->Count() - 1));
  } else if (Parent && Parent->InheritsFrom(TFrameList::ClassInfo())) {
    auto* L = static_cast<TFrameList*>(Parent);
    L->InsertItemAt(this, std::min(AIndex, L->Count()));
  }
}

TFrameCaption* TFrameListItem::GetCaption(bool Create) {
  for (int32_t I = 0; I < ChildCount; ++I)
    if (IsCaption(Children[size_t(I)])) return static_cast<TFrameCaption*>(Children[size_t(I)]);
  if (!Create || !Parent) return nullptr;
  TFrameCaption* C = CreateFrameCaption(CreateChildFrame(), u"");
  InvalidateMeasure();
  InvalidateFrameControl();
  return C;
}

TListItemFlagSet TFrameListItem::GetFlags() const {
  return List ? List->GetItemFlags(ItemIndex) : TListItemFlagSet{};
}

// Picks a stamp that differs from the one the measuring methods compare with: at MeasureGeneration
// 1 the stamp becomes 0, so the next request measures afresh. Outside a list it just steps down,
// and InsertItemAt calls this again once List is set.
void TFrameListItem::InvalidateMeasure() { MeasureStamp = List ? List->MeasureGeneration - 1 : MeasureStamp - 1; }

void TFrameListItem::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  TFrameControl::HandleEvent(Sender, Code, Data);
  // A child's change (a caption's new text) changes the item's size.
  if (Code == cnChanged && Sender != this) {
    // Has to precede Changed, which may lay the list out at once and would then read the old
    // cached height.
    InvalidateMeasure();
    Changed(nullptr);
  }
}

void TFrameListItem::Paint(TDrawSurface* Surface) {
  if (!List || List->PlainItems || !List->Theme) return;
  // The neighbours' flags go along so that the theme can draw this item in relation to them. At
  // the ends they are empty: for item 0 the index -1 finds no item.
  List->Theme->DrawItemBackground(List->Focused || List->FocusLook, IsEnabled(), List->GetItemFlags(ItemIndex),
                                  List->GetItemFlags(ItemIndex - 1), List->GetItemFlags(ItemIndex + 1), Surface,
                                  TRect{0, 0, Width, Height});
}

void TFrameListItem::MouseEvent(TMouseData* Mouse) {
  if (Mouse->Action == mWheel && List) {
    // The list's listeners (a list box) scroll.
    List->MouseEvent(Mouse);
    return;
  }
  // A divider or a disabled item stops here, before selection, the inherited handling and the
  // clicks.
  if (!GetSelectable() || !IsEnabled()) return;
  if (TFrameList* L = List) {
    const bool Press = Mouse->Action == mDown && Mouse->Button == 1 && !Mouse->Captured;
    if (Press) L->SetFocus();
    // Any new press drops a deferral left over from an earlier one, whichever button it came from.
    if (Mouse->Action == mDown) SelectOnRelease = false;
    // Pressing one item of a multiple selection keeps the selection until the
    // release, so that a drag could start from it.
    if (Press) SelectOnRelease = Selected && !Focused;
    // With HotTracking a mere move selects like a press does, even while a deferred press is
    // waiting for its release.
    const bool HotMove = Mouse->Action == mMove && L->HotTracking;
    if (Press || HotMove) {
      if (!SelectOnRelease || HotMove) SelectByPointer(Mouse);
    } else if (Mouse->Action == mUp && Mouse->Button == 1 && SelectOnRelease) {
      SelectByPointer(Mouse);
      SelectOnRelease = false;
    }
  }
  TFrameControl::MouseEvent(Mouse);
  // A click needs the release of the same button whose press captured the mouse. A single click is
  // reported by the item, a double click by the list.
  if (Mouse->Action == mUp && Mouse->Button == 1 && Mouse->Captured && Mouse->CapturedButton == 1) {
    Click();
  } else if (Mouse->Action == mDblClick && Mouse->Button == 1 && (!Mouse->Captured || Mouse->CapturedButton == 1)) {
    if (List) List->Click();
  }
}

void TFrameListItem::SelectByPointer(TMouseData* Mouse) {
  TFrameList* L = List;
  if (!L) return;
  // The modifiers set the mode just for this call: none gives 0, Shift 1, Ctrl 2 with a toggle.
  // Other combinations keep the list's current mode. ActiveChildChanged reads the mode during
  // SetActiveChild, so the old value can be put back at the end.
  const int32_t Saved = L->SelectionMode;
  bool Toggle = false;
  const TShiftState Mods = KeyModifiers(Mouse->Shift);
  if (Mods.Empty()) {
    L->SelectionMode = 0;
  } else if (Mods == TShiftState{ssShift}) {
    L->SelectionMode = 1;
  } else if (Mods == TShiftState{ssCtrl}) {
    L->SelectionMode = 2;
    Toggle = true;
  }
  L->SelectingByPointer = L->HotTracking && Mouse->Action == mMove;
  TFrameListItem* Target = nullptr;
  if (HitTest(Mouse->Position.X, Mouse->Position.Y)) {
    Target = this;
  } else {
    // The event can arrive here with the pointer outside this item, as during a capture, so the
    // other items are tried in screen coordinates. The bounds are half open: a width of 100
    // accepts X from 0 to 99.
    for (int32_t I = 0; I < L->Count() && !Target; ++I) {
      TFrameListItem* It = L->GetItem(I);
      if (!It->IsVisible()) continue;
      const TPoint P = It->ScreenToLocal(Mouse->ScreenPosition);
      if (P.X >= 0 && P.Y >= 0 && P.X < It->Width && P.Y < It->Height) Target = It;
    }
  }
  // With no item under the pointer Target is null, and the list is left without an active item.
  if (!Target || L->ActiveChild != Target) {
    L->SetActiveChild(Target);
  } else {
    // The item is active already, so the selection rules would not run by themselves. Counting
    // stops at 2 because it only matters whether more than one item is selected.
    int32_t SelectedCount = 0;
    for (int32_t I = 0; I < L->Count() && SelectedCount < 2; ++I)
      if (L->GetItem(I)->Selected) ++SelectedCount;
    if (SelectedCount > 1) {
      // Collapse the selection to the item pressed.
      L->SetActiveChild(nullptr);
      // Passing through null turns this into a real change of active child, so ActiveChildChanged
      // applies the mode again.
      L->SetActiveChild(Target);
    }
  }
  L->SelectingByPointer = false;
  // Comes after the switch: mode 2 left the flags alone there, so this toggle is the one change to
  // the selection. Without MultiSelect the switch has already selected the single item.
  if (Toggle && L->MultiSelect && Target) Target->SetSelected(!Target->Selected);
  L->SelectionMode = Saved;
}

void TFrameListItem::MouseLeave() {
  // The check for this item keeps a late leave from clearing another item that has become active
  // meanwhile.
  if (List && List->HotTracking && List->ActiveChild == this) List->SetActiveChild(nullptr);
  TFrameControl::MouseLeave();
}

void TFrameListItem::EnabledChanged() {
  TFrameControl::EnabledChanged();
  // GetFont picks its colours by IsEnabled, so the children's fonts have to be worked out again.
  UpdateChildrenFont();
  InvalidateFrameControl();
}

void TFrameListItem::VisibleChanged() {
  // Relayout skips hidden items, so those below move up or down.
  if (List) List->Changed(nullptr);
  TFrameControl::VisibleChanged();
}

void TFrameListItem::Resized() {
  if (TFrameCaption* C = GetCaption(false)) {
    const TRect M = GetMargins();
    C->SetPosition(M.Left, M.Top);
    // The caption fills the item inside the margins: a width of 100 with margins 4 and 6 leaves it
    // 90.
    C->SetSize(Width - M.Left - M.Right, Height - M.Top - M.Bottom);
  }
  TFrameControl::Resized();
}

void TFrameListItem::FocusChanged() {
  TFrameControl::FocusChanged();
  // Plain items draw no background and take the inherited font, so the focus changes nothing here.
  if (List && List->PlainItems) return;
  UpdateChildrenFont();
  InvalidateFrameControl();
}

void TFrameListItem::ChildAdded(TFrameControl* Child) {
  TFrameControl::ChildAdded(Child);
  // This subscription is what brings a caption's new text to HandleEvent; ChildRemoved ends it.
  Child->GetEvents()->Subscribe(cnChanged, this);
  InvalidateMeasure();
}

void TFrameListItem::ChildRemoved(TFrameControl* Child) {
  if (Child->Events) Child->Events->Unsubscribe(cnChanged, this);
  TFrameControl::ChildRemoved(Child);
  InvalidateMeasure();
}

void TFrameListItem::Changed(TObject* Data) {
  TFrameControl::Changed(Data);
  // The item's own listeners are told first, then the list, which lays out now or marks itself
  // inside an update.
  if (List) List->Changed(nullptr);
}

void TFrameListItem::KeyEvent(TKeyboardData* Data) {
  TFrameControl::KeyEvent(Data);
  if (List && !Data->Handled) List->KeyEvent(Data);
}

void TFrameListItem::GetFont(TFontParams& Font) {
  if (!List || List->PlainItems || !List->Theme) {
    TFrameControl::GetFont(Font);
    return;
  }
  // Starts from the styles' default font; the theme then sets the colours for the item's state.
  if (TControlStyles* S = GetStyles()) Font = S->DefaultFont;
  List->Theme->GetItemColors(List->Focused, IsEnabled(), List->GetItemFlags(ItemIndex), Font);
}

int32_t TFrameListItem::GetPreferredWidth() {
  if (!List) return TFrameControl::GetPreferredWidth();
  // The width and the heights share one stamp, so whichever measuring method runs first must empty
  // both caches. Otherwise the other one would find a current stamp over old values. A width of -1
  // means not measured yet.
  if (MeasureStamp != List->MeasureGeneration) {
    MeasureStamp = List->MeasureGeneration;
    CachedPreferredWidth = -1;
    HeightCacheCount = 0;
  }
  if (CachedPreferredWidth < 0) {
    const TRect M = GetMargins();
    int32_t W = M.Left + M.Right;
    if (TFrameCaption* C = GetCaption(false); C && C->IsVisible()) W += C->GetPreferredWidth();
    CachedPreferredWidth = W;
  }
  return CachedPreferredWidth;
}

int32_t TFrameListItem::GetHeightForWidth(int32_t AWidth) {
  if (!List) return TFrameControl::GetHeightForWidth(AWidth);
  if (MeasureStamp != List->MeasureGeneration) {
    MeasureStamp = List->MeasureGeneration;
    CachedPreferredWidth = -1;
    HeightCacheCount = 0;
  }
  for (int32_t I = 0; I < HeightCacheCount; ++I)
    if (HeightCache[I].X == AWidth) return HeightCache[I].Y;
  // An item without a visible caption keeps its present height as the answer.
  int32_t H = Height;
  if (TFrameCaption* C = GetCaption(false); C && C->IsVisible()) {
    const TRect M = GetMargins();
    // The caption gets the width between the margins, and not below 0: for a width of 8 with
    // margins 4 and 6 it is asked for 0.
    H = C->GetHeightForWidth(std::max(AWidth - M.Left - M.Right, 0)) + M.Top + M.Bottom;
  }
  // Makes room by dropping the older pair: holding widths 100 and 200, a request for 300 leaves
  // 200 and 300.
  if (HeightCacheCount == 2) {
    HeightCache[0] = HeightCache[1];
    HeightCacheCount = 1;
  }
  HeightCache[HeightCacheCount++] = TPoint{AWidth, H};
  return H;
}

TRect TFrameListItem::GetContentBounds() {
  TRect R{};
  for (int32_t I = 0; I < ChildCount; ++I)
    if (TFrameControl* C = Children[size_t(I)]; !IsCaption(C)) UnionRect(R, C->GetBounds());
  return R;
}

void TFrameListItem::SetSelectable(bool Value) { Selectable = Value; }

void TFrameListItem::SetSelected(bool Value) {
  // ActiveChildChanged calls this on whole ranges of items; returning here spares the unchanged
  // ones a repaint and a notification.
  if (Selected == Value) return;
  Selected = Value;
  UpdateChildrenFont();
  InvalidateFrameControl();
  // The item below frames itself against this one.
  if (List)
    if (TFrameListItem* Next = List->GetItem(ItemIndex + 1)) Next->InvalidateFrameControl();
  Changed(nullptr);
}

bool TFrameListItem::GetSelectable() { return Selectable; }

TRect TFrameListItem::GetMargins() { return List ? List->ItemMargins() : TRect{}; }

void TFrameListItem::LayoutColumns(const int32_t* Widths, int32_t Count) {
  const TRect M = GetMargins();
  int32_t ColumnStart = 0;
  int32_t X = M.Left;
  // A is the largest height above the baseline and D the largest below it, over the children that
  // have one; O adds up the heights of those without.
  int32_t A = -1, D = 0, O = 0;
  // Runs: [RunStart, RunEnd) of the children, each in one column.
  struct TRun {
    int32_t First, Last, Start;
  };
  std::vector<TRun> Runs;
  int32_t I = 0;
  for (int32_t Column = 0; Column < Count && I < ChildCount; ++Column) {
    const int32_t First = I;
    const int32_t End = ColumnStart + Widths[Column];
    X = M.Left + ColumnStart;
    // The first child is taken unchecked, so a caption can open its run and the loop always
    // advances. With widths 80 and 60 and margins 4 and 2, column 0 starts at X 4 with 74 to give,
    // and column 1 at 84 with 54. Children past the last column keep their size and place.
    do {
      TFrameControl* C = Children[size_t(I)];
      C->SizeToWidth(std::max(std::min(C->GetPreferredWidth(), End - X - M.Right), 0));
      X += C->Width;
      if (C->Baseline >= 0) {
        A = std::max(A, C->Baseline);
        D = std::max(D, C->Height - C->Baseline);
      } else {
        O += C->Height;
      }
      ++I;
    } while (I < ChildCount && !IsCaption(Children[size_t(I)]));
    Runs.push_back({First, I, ColumnStart});
    ColumnStart = End;
  }
  const int32_t AA = std::max(A, 0);
  SetSize(X, std::max(AA + D + M.Top + M.Bottom, O));
  // Centres the text block in the height. With A 12, D 4, margins of 2 and O no larger, Height is
  // 20 and Baseline 14, so the text spans 2 to 18. Without a baseline among the children it is -1.
  Baseline = A >= 0 ? (Height + A - D) / 2 : -1;
  for (const TRun& R : Runs) {
    int32_t CX = M.Left + R.Start;
    for (int32_t J = R.First; J < R.Last; ++J) {
      TFrameControl* C = Children[size_t(J)];
      // Children with a baseline sit on the common one; the others are centred in the height.
      const int32_t Y = (C->Baseline >= 0 && Baseline >= 0) ? Baseline - C->Baseline : (Height - C->Height) / 2;
      C->SetPosition(CX, Y);
      CX += C->Width;
    }
  }
}

// ==== TDivItem ====

void TDivItem::Create(TFrameList* AList, int32_t AIndex, int32_t AHeight) {
  // Stored before the inherited Create, which puts the item into the array and may lay the list
  // out, asking for this height.
  DivHeight = AHeight;
  TFrameListItem::Create(AList, AIndex);
  // The qualified call gets past the override below, which ignores its argument. The inherited
  // Create has left the flag true, and the arrow keys would otherwise stop at the divider.
  TFrameListItem::SetSelectable(false);
}

void TDivItem::Paint(TDrawSurface* Surface) {
  // A divider given a height, even 0, stays blank; the two lines belong to the automatic height.
  if (DivHeight >= 0 || !List || !List->Theme || !List->Theme->Store) return;
  const TRect M = GetMargins();
  TStylesStore* Store = List->Theme->Store;
  const bool Dark = List->Theme->IsDark();
  const TColor Upper = StyleRampColor(Store, Dark ? -0.2f : 0.4f);
  const TColor Lower = StyleRampColor(Store, Dark ? 0.5f : -0.1f);
  Surface->FillRect(TRect{M.Left, M.Top, Width - M.Right, M.Top + 1}, Upper);
  Surface->FillRect(TRect{M.Left, M.Top + 1, Width - M.Right, M.Top + 2}, Lower);
}

int32_t TDivItem::GetHeightForWidth(int32_t) {
  if (DivHeight >= 0) return DivHeight;
  if (!List) return 2;
  const TRect M = GetMargins();
  return M.Top + M.Bottom + 2;
}

void TDivItem::SetSelectable(bool) {}
// Empty so that loops selecting a whole range, as in ActiveChildChanged, can pass over dividers
// without marking them.
void TDivItem::SetSelected(bool) {}

// ==== TFrameList ====

void TFrameList::Create(TDrawFrame* AFrame) {
  TFrameControl::Create(AFrame);
  Theme = GetListTheme(GetStyles());
  ::AddRef(Theme);
  Items = New<TList>();
  // Starting at 1 makes the initial MeasureStamp of 0 in a new item stale.
  MeasureGeneration = 1;
  if (TControlStyles* S = GetStyles())
    BackgroundColor = S->TextBackColor;
  else if (Theme)
    BackgroundColor = Theme->TextBackColor;
  SelectionFollowsActive = true;
  SetTabStop(true);
}

void TFrameList::Dispose() {
  // An update left open: a list being freed sends no more changes.
  ++UpdateCount;
  // Runs while the array still exists, because ActiveChildChanged walks it. The raised count keeps
  // the matching EndUpdate from sending anything.
  SetActiveChild(nullptr);
  // The items leave the array here, all at once; disposing them later finds
  // them outside it.
  if (Items) {
    DetachItems(Items);
    Free(Items);
    Items = nullptr;
  }
  AnchorItem = nullptr;
  ::Release(Theme);
  Theme = nullptr;
  TFrameControl::Dispose();
}

void TFrameList::BeginUpdate() { ++UpdateCount; }

void TFrameList::EndUpdate() {
  if (UpdateCount <= 0) {
    SYS_ASSERT(false, "EndUpdate without BeginUpdate", ModuleName, 630);
    return;
  }
  if (--UpdateCount > 0) return;
  if (ChangePending) {
    // Both flags are cleared before Changed, so a change made by a listener is recorded anew and
    // not wiped afterwards. Changed lays out too, which covers a pending layout.
    ChangePending = false;
    LayoutPending = false;
    Changed(nullptr);
  } else if (LayoutPending) {
    LayoutPending = false;
    const int32_t Old = ContentHeight;
    Relayout();
    if (ContentHeight != Old) Changed(nullptr);
  }
}

int32_t TFrameList::Count() const { return Items ? Items->GetCount() : 0; }

TFrameListItem* TFrameList::GetItem(int32_t AIndex) const {
  return Items ? static_cast<TFrameListItem*>(Items->GetItem(AIndex)) : nullptr;
}

TFrameListItem* TFrameList::InsertItem(int32_t AIndex, const UnicodeString& Text) {
  if (AIndex < 0 || AIndex > Count()) return nullptr;
  // Entering the array and receiving the text each report a change; the scope joins them into one.
  TUpdateScope Update(this);
  auto* Item = New<TFrameListItem>(this, AIndex);
  if (TFrameCaption* C = Item->Caption()) C->SetText(Text);
  return Item;
}

TDivItem* TFrameList::InsertDivider(int32_t AIndex, int32_t AHeight) {
  if (AIndex < 0 || AIndex > Count()) return nullptr;
  TUpdateScope Update(this);
  return New<TDivItem>(this, AIndex, AHeight);
}

void TFrameList::Clear() {
  TUpdateScope Update(this);
  SetActiveChild(nullptr);
  // Emptying the array first spares each item's removal a renumbering.
  if (Items) {
    DetachItems(Items);
    Items->Clear();
  }
  // The anchor is a bare pointer and would outlive the item it names.
  AnchorItem = nullptr;
  FreeChildren();
  // Detached items no longer report to the list, so it marks the change itself.
  Changed(nullptr);
}

int32_t TFrameList::DeleteSelected() {
  TUpdateScope Update(this);
  const bool Follows = SelectionFollowsActive;
  // Freeing the active item makes RemoveItem activate a neighbour, which must not become selected
  // in turn. With items 0 to 2 and 2 selected and active, freeing 2 activates 1; were 1 selected
  // by that, the loop would free it next, and then 0 as well.
  SelectionFollowsActive = false;
  SelectionMode = 2;
  int32_t Freed = 0;
  try {
    // Runs from the end because a removal renumbers the items behind it; those still to be visited
    // keep their indexes.
    for (int32_t I = Count() - 1; I >= 0; --I) {
      TFrameListItem* It = GetItem(I);
      if (It && It->Selected) {
        Free(It);
        ++Freed;
      }
    }
  } catch (...) {
    SelectionFollowsActive = Follows;
    SelectionMode = 0;
    throw;
  }
  SelectionFollowsActive = Follows;
  // Catches up on what was held back above: the item that ended up active is selected now.
  if (Follows)
    if (TFrameListItem* A = ActiveItem()) A->SetSelected(true);
  SelectionMode = 0;
  return Freed;
}

void TFrameList::Renumber(int32_t From, int32_t To) {
  for (int32_t I = std::max(From, 0); I <= To && I < Count(); ++I) GetItem(I)->ItemIndex = I;
}

void TFrameList::InsertItemAt(TFrameListItem* Item, int32_t AIndex) {
  if (!Item || Item->Parent != this) {
    SYS_ASSERT(false, "Item of another parent", ModuleName, 700);
    return;
  }
  if (!Items) return;
  // Both links have to agree before the item counts as present; else it is treated as new.
  if (Item->List == this && GetItem(Item->ItemIndex) == Item) {
    const int32_t Old = Item->ItemIndex;
    if (AIndex == Old || AIndex < 0 || AIndex >= Count()) return;
    Items->Move(Old, AIndex);
    // Only the span between the two places has shifted: a move from 4 to 1 renumbers 1 to 4.
    Renumber(std::min(Old, AIndex), std::max(Old, AIndex));
  } else {
    if (AIndex < 0 || AIndex > Count()) return;
    // If the insertion fails, List stays unset and the item remains outside the array.
    if (!Items->Insert(AIndex, Item)) return;
    Item->List = this;
    Item->InvalidateMeasure();
    Renumber(AIndex, Count() - 1);
  }
  Changed(nullptr);
}

void TFrameList::RemoveItem(TFrameListItem* Item) {
  if (!Item || Item->List != this || GetItem(Item->ItemIndex) != Item) {
    SYS_ASSERT(false, "Item not in list", ModuleName, 730);
    return;
  }
  if (AnchorItem == Item) AnchorItem = nullptr;
  if (ActiveChild == Item) {
    // The replacement is sought while Item still has its index, from which the search starts. The
    // item below is preferred, then the one above; with neither, the list has no active item.
    TFrameListItem* Next = FindNextItem(Item, true);
    if (!Next) Next = FindPrevItem(Item, true);
    SetActiveChild(Next);
  }
  const int32_t At = Item->ItemIndex;
  Item->List = nullptr;
  Items->Delete(At);
  Item->ItemIndex = -1;
  // The items behind the gap have moved down by one: after removing index 2, the former 3 becomes
  // 2.
  Renumber(At, Count() - 1);
  Changed(nullptr);
}

bool TFrameList::GetActiveItem(TFrameListItem*& Item) const {
  if (ActiveChild && ActiveChild->InheritsFrom(TFrameListItem::ClassInfo())) {
    Item = static_cast<TFrameListItem*>(ActiveChild);
    return true;
  }
  Item = nullptr;
  return false;
}

TFrameListItem* TFrameList::ActiveItem() const {
  TFrameListItem* Item = nullptr;
  GetActiveItem(Item);
  return Item;
}

int32_t TFrameList::ActiveIndex() const {
  TFrameListItem* Item = ActiveItem();
  // An active item that is outside the array also gives -1.
  return Item && Item->List == this ? Item->ItemIndex : -1;
}

TFrameListItem* TFrameList::FindPrevItem(TFrameListItem* From, bool SelectableOnly) const {
  // A From of null or of another list starts at the last item. From item 0 the start is -1, so the
  // loop does not run and the result is null.
  const int32_t Start = From && From->List == this ? From->ItemIndex - 1 : Count() - 1;
  for (int32_t I = Start; I >= 0; --I) {
    TFrameListItem* It = GetItem(I);
    if (It->IsVisible() && (!SelectableOnly || It->GetSelectable())) return It;
  }
  return nullptr;
}

TFrameListItem* TFrameList::FindNextItem(TFrameListItem* From, bool SelectableOnly) const {
  const int32_t Start = From && From->List == this ? From->ItemIndex + 1 : 0;
  for (int32_t I = Start; I < Count(); ++I) {
    TFrameListItem* It = GetItem(I);
    if (It->IsVisible() && (!SelectableOnly || It->GetSelectable())) return It;
  }
  return nullptr;
}

TListItemFlagSet TFrameList::GetItemFlags(int32_t AIndex) const {
  TListItemFlagSet Flags;
  TFrameListItem* It = GetItem(AIndex);
  if (!It) return Flags;
  if (It == ActiveChild) Flags.Include(lif_Selected);
  if (It->Selected) Flags.Include(lif_Checked);
  return Flags;
}

void TFrameList::SetBackgroundColor(TColor Color) {
  if (Color == BackgroundColor) return;
  BackgroundColor = Color;
  InvalidateFrameControl();
}

TRect TFrameList::ItemMargins() {
  if (!Theme) return TRect{};
  return TRect{ScaleX(Theme->MarginLeftTop.X), ScaleY(Theme->MarginLeftTop.Y), ScaleX(Theme->MarginRightBottom.X),
               ScaleY(Theme->MarginRightBottom.Y)};
}

void TFrameList::LayoutColumns(const int32_t* Widths, int32_t ACount) {
  for (int32_t I = 0; I < Count(); ++I) GetItem(I)->LayoutColumns(Widths, ACount);
}

void TFrameList::Relayout() {
  int32_t Y = 0;
  for (int32_t I = 0; I < Count(); ++I) {
    TFrameListItem* It = GetItem(I);
    if (!It->IsVisible()) continue;
    It->SetPosition(0, Y);
    // SizeToWidth gives the item's resulting height. Heights of 20 and 30 with a hidden item
    // between them put the items at 0 and 20 and make ContentHeight 50.
    Y += It->SizeToWidth(Width);
  }
  ContentHeight = Y;
}

void TFrameList::SetFocusLook(bool V) {
  if (FocusLook == V) return;
  FocusLook = V;
  // Repainting is enough: FocusLook affects the backgrounds, while GetFont goes by Focused alone.
  for (int32_t I = 0; I < Count(); ++I) GetItem(I)->InvalidateFrameControl();
}

void TFrameList::SetPlainItems(bool V) {
  if (PlainItems == V) return;
  PlainItems = V;
  UpdateChildrenFont();
  InvalidateFrameControl();
}

void TFrameList::Paint(TDrawSurface* Surface) {
  if ((BackgroundColor >> 24) != 0) Surface->FillRect(TRect{0, 0, Width, Height}, BackgroundColor);
}

void TFrameList::Resized() {
  if (UpdateCount > 0)
    LayoutPending = true;
  else
    Relayout();
  TFrameControl::Resized();
}

void TFrameList::FocusChanged() {
  TFrameControl::FocusChanged();
  if (PlainItems) return;
  // The focused look changes every highlighted item.
  UpdateChildrenFont();
  for (int32_t I = 0; I < Count(); ++I)
    if (TFrameListItem* It = GetItem(I); It->Selected || It == ActiveChild) It->InvalidateFrameControl();
}

void TFrameList::ActiveChildChanging(TFrameControl* NewChild) {
  TFrameControl::ActiveChildChanging(NewChild);
  // Stays open across the switch and is closed by the EndUpdate in ActiveChildChanged. The two
  // methods must run as a pair, or the list would stay inside an update.
  BeginUpdate();
  if (TFrameListItem* Old = ActiveItem()) {
    Old->SetTabStop(false);
    Old->InvalidateFrameControl();
    if (TFrameListItem* Next = GetItem(Old->ItemIndex + 1)) Next->InvalidateFrameControl();
  }
}

void TFrameList::ActiveChildChanged() {
  UpdateTabStop();
  TFrameListItem* Active = ActiveItem();
  if (Active) {
    Active->SetTabStop(OwnTabStop);
    Active->InvalidateFrameControl();
    if (TFrameListItem* Next = GetItem(Active->ItemIndex + 1)) Next->InvalidateFrameControl();
  }
  // Without MultiSelect any mode counts as 0, so at most the active item is selected through here.
  const int32_t Mode = MultiSelect ? SelectionMode : 0;
  switch (Mode) {
    case 0:
      if (SelectionFollowsActive)
        for (int32_t I = 0; I < Count(); ++I) GetItem(I)->SetSelected(GetItem(I) == Active);
      // The anchor follows even when the selection does not, so a later Shift range starts from
      // this item.
      AnchorItem = Active;
      break;
    case 1:
      if (SelectionFollowsActive) {
        const int32_t A = AnchorItem && AnchorItem->List == this ? AnchorItem->ItemIndex : -1;
        const int32_t B = Active && Active->List == this ? Active->ItemIndex : -1;
        // The anchor stays put, so the range pivots on it: with anchor 2, going to 5 selects 2 to
        // 5, and then going to 1 selects 1 to 2. If either end is missing, Lo is -1 and everything
        // is deselected.
        const int32_t Lo = std::min(A, B), Hi = std::max(A, B);
        for (int32_t I = 0; I < Count(); ++I) GetItem(I)->SetSelected(Lo >= 0 && I >= Lo && I <= Hi);
      }
      break;
    case 2:
      break;
    case 3:
      // Items outside the range keep their state, unlike in mode 1: with a selected anchor at 2,
      // going to 4 and back to 3 leaves 4 selected.
      if (SelectionFollowsActive && AnchorItem && Active && AnchorItem->List == this && Active->List == this) {
        const bool State = AnchorItem->Selected;
        const int32_t Lo = std::min(AnchorItem->ItemIndex, Active->ItemIndex);
        const int32_t Hi = std::max(AnchorItem->ItemIndex, Active->ItemIndex);
        for (int32_t I = Lo; I <= Hi; ++I) GetItem(I)->SetSelected(State);
      }
      break;
    default:
      SYS_ASSERT(false, "Invalid selection mode", ModuleName, 880);
  }
  EndUpdate();
  TFrameControl::ActiveChildChanged();
}

void TFrameList::Changed(TObject* Data) {
  if (UpdateCount > 0) {
    // Data is not kept; EndUpdate sends the joined change with null.
    ChangePending = true;
    return;
  }
  // Laying out first lets listeners read the new ContentHeight.
  Relayout();
  TFrameControl::Changed(Data);
}

// Returns the list's own setting, since the inherited one is False while an item is active.
bool TFrameList::GetTabStop() { return OwnTabStop; }

void TFrameList::SetTabStop(bool Value) {
  OwnTabStop = Value;
  if (TFrameListItem* A = ActiveItem()) A->SetTabStop(Value);
  UpdateTabStop();
}

void TFrameList::UpdateTabStop() { TFrameControl::SetTabStop(ActiveItem() ? false : OwnTabStop); }

void TFrameList::KeyEvent(TKeyboardData* Data) {
  // Moving the active item can change many flags; the scope sends one change for the whole key.
  TUpdateScope Update(this);
  TFrameControl::KeyEvent(Data);
  if (Data->Action == kDown) {
    SelectionMode = 0;
    if (MultiSelect) {
      const TShiftState Mods = KeyModifiers(Data->Shift);
      // Both keys are tested first, because the test for Shift alone would also accept Shift with
      // Ctrl.
      if (Mods.Contains(ssShift) && Mods.Contains(ssCtrl))
        SelectionMode = 3;
      else if (Mods.Contains(ssShift))
        SelectionMode = 1;
      else if (Mods == TShiftState{ssCtrl})
        SelectionMode = 2;
    }
    try {
      switch (Data->Key) {
        case VK_Home:
        case VK_End:
          if (Count() > 0) {
            SetActiveChild(Data->Key == VK_Home ? FindNextItem(nullptr, true) : FindPrevItem(nullptr, true));
            Data->Handled = true;
          }
          break;
        case VK_Up:
        case VK_Down: {
          const bool Up = Data->Key == VK_Up;
          TFrameListItem* A = ActiveItem();
          TFrameListItem* T = Up ? FindPrevItem(A, true) : FindNextItem(A, true);
          // Null restarts the search from the other end: Down on the last item goes to the first
          // selectable one. Without Wrap the active item stays, and the key still counts as
          // handled.
          if (!T && Wrap) T = Up ? FindPrevItem(nullptr, true) : FindNextItem(nullptr, true);
          if (T) SetActiveChild(T);
          Data->Handled = true;
          break;
        }
        case VK_Left:
        case VK_Right:
          Data->Handled = true;
          break;
        case VK_Space:
          if (KeyModifiers(Data->Shift) == TShiftState{ssCtrl})
            if (TFrameListItem* A = ActiveItem()) {
              if (A->GetSelectable()) A->SetSelected(!A->Selected);
              // The toggled item becomes the anchor, so a following Ctrl+Shift move spreads its
              // new state.
              AnchorItem = A;
              Data->Handled = true;
            }
          break;
        default:
          break;
      }
    } catch (...) {
      SelectionMode = 0;
      throw;
    }
    // The mode must not outlast the key, or a later SetActiveChild from code would still extend a
    // range.
    SelectionMode = 0;
  } else if (Data->Action == kPress && Data->Key == VK_Return) {
    if (TFrameListItem* A = ActiveItem()) A->Click();
    Data->Handled = true;
  }
}

bool TFrameList::HitTest(int32_t, int32_t) { return false; }

int32_t TFrameList::GetPreferredWidth() {
  int32_t W = 0;
  // Hidden items count as well, so showing or hiding one leaves this width unchanged.
  for (int32_t I = 0; I < Count(); ++I) W = std::max(W, GetItem(I)->GetPreferredWidth());
  return W;
}

int32_t TFrameList::GetHeightForWidth(int32_t AWidth) {
  int32_t H = 0;
  // Measures through the items' caches without moving or sizing anything, so a width can be tried
  // before it is applied.
  for (int32_t I = 0; I < Count(); ++I)
    if (TFrameListItem* It = GetItem(I); It->IsVisible()) H += It->GetHeightForWidth(AWidth);
  return H;
}

void TFrameList::SetAllSelected(bool Value) {
  TUpdateScope Update(this);
  for (int32_t I = 0; I < Count(); ++I)
    if (TFrameListItem* It = GetItem(I); It->GetSelectable()) It->SetSelected(Value);
}

void TFrameList::SelectAll() { SetAllSelected(true); }
void TFrameList::ClearSelection() { SetAllSelected(false); }

TFrameList* CreateFrameList(TDrawFrame* Frame, const UnicodeString& Name) {
  auto* L = New<TFrameList>(Frame);
  L->SetName(Name);
  return L;
}
