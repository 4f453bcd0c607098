/*
 * Shows a list inside a scroll box and draws a thin frame around a single child control. A change
 * of the list, a resize of the box or a changed width or fill flag leads to UpdateContent, which
 * measures the list, sizes the content panel against the viewport and then sizes the list. Events
 * of the list arrive in HandleEvent, which passes them on to relayout, wheel scrolling, paging or
 * bringing the active item into view. Scrolling is held in the position of the content panel,
 * whose Y is zero or negative: -40 means that the first 40 pixels are above the viewport.
 */
#include "Src/Composite/Controls/kxFrameListBox.h"

#include <algorithm>

#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "core/Rounding.h"
#include "drawing/kxDrawSurface.h"

namespace {
constexpr uint16_t VK_Prior = 33;  // Page Up
constexpr uint16_t VK_Next = 34;   // Page Down
constexpr uint16_t VK_A = 65;

// Control's top-left in the coordinates of Ancestor (one of its ancestors).
TPoint PositionIn(TFrameControl* Control, TFrameControl* Ancestor) {
  TPoint P{0, 0};
  // The walk stops before Ancestor, so Ancestor's own position is not added. With ContentPanel as
  // Ancestor the result is therefore independent of scrolling. If Ancestor is not on the parent
  // chain, the sum runs up to the root.
  for (TFrameControl* C = Control; C && C != Ancestor; C = C->Parent) {
    const TPoint Q = C->GetPosition();
    P.X += Q.X;
    P.Y += Q.Y;
  }
  return P;
}
}  // namespace

// ==== TFrameListBox ====

void TFrameListBox::Create(TDrawFrame* AFrame) {
  TFrameScrollBox::Create(AFrame);
  if (ClientPanel)
    if (TControlStyles* S = GetStyles()) ClientPanel->SetColor(S->TextBackColor);
  // The list is a child of the content panel's side of the box, and CreateList is virtual so a
  // subclass can supply its own list class. Without a list the subscriptions are skipped, and the
  // other methods check List for null.
  List = CreateList(CreateChildFrame());
  if (!List) return;
  List->SetName(u"list");
  List->SetBackgroundColor(0);
  ListFillsContent = false;
  TEventsWithTags* E = List->GetEvents();
  // HandleEvent depends on these four subscriptions: without them the box would not follow
  // changes, wheel, keys or the active item of the list.
  E->Subscribe(cnChanged, this);
  E->Subscribe(cnMouseEvent, this);
  E->Subscribe(cnDefaultKeyEvent, this);
  E->Subscribe(cnActiveChildChanged, this);
}

TFrameList* TFrameListBox::CreateList(TDrawFrame* Frame) { return New<TFrameList>(Frame); }

void TFrameListBox::SetListFillsContent(bool V) {
  if (ListFillsContent == V) return;
  ListFillsContent = V;
  UpdateContent();
}

void TFrameListBox::SetFitWidth(bool V) {
  if (FitWidth == V) return;
  FitWidth = V;
  UpdateContent();
}

void TFrameListBox::SetLimitWidth(bool V) {
  if (LimitWidth == V) return;
  LimitWidth = V;
  UpdateContent();
}

void TFrameListBox::UpdateContent() {
  if (!List || !ContentPanel || !ClientPanel) return;
  // The height depends on the width, so the width is asked for first.
  const int32_t PW = List->GetPreferredWidth();
  const int32_t PH = List->GetHeightForWidth(PW);
  ContentPanel->SetSize(PW, PH);
  // Size is what the list itself gets when ListFillsContent is off. Example: a 150 x 300 list in a
  // viewport left 184 wide by the vertical bar gets a 184 x 300 content panel but stays 150 wide.
  TPoint Size{PW, PH};
  // The content panel's resize has realigned the box: the client size below
  // already allows for the bars it brought.
  if (ContentPanel->Width < ClientPanel->Width) {
    ContentPanel->SetSize(ClientPanel->Width, PH);
    ContentPanel->SetPosition(0, ContentPanel->GetPosition().Y);
  } else if (FitWidth && ContentPanel->Width > ClientPanel->Width) {
    ContentPanel->SetSize(ClientPanel->Width, PH);
    ContentPanel->SetPosition(0, ContentPanel->GetPosition().Y);
    // Only narrowing by FitWidth makes the list follow the panel; widening leaves Size alone.
    Size = TPoint{ContentPanel->Width, ContentPanel->Height};
  }
  // Content that fits has nothing to scroll, so an old vertical offset is dropped.
  if (ContentPanel->Height <= ClientPanel->Height) ContentPanel->SetPosition(ContentPanel->GetPosition().X, 0);
  if (ListFillsContent)
    List->SetSize(ContentPanel->Width, ContentPanel->Height);
  else
    List->SetSize(Size.X, Size.Y);
  // Runs after the list was sized, so only the panel is narrowed: with a 300 wide list and a 200
  // wide viewport the panel becomes 200 and the list stays 300.
  if (LimitWidth && ClientPanel->Width < Size.X) ContentPanel->SetSize(ClientPanel->Width, ContentPanel->Height);
  // The count check also guards the division. Ten items on a 300 pixel panel give a small step of
  // 30.
  if ((Options & lbo_ItemScrollParams) && List->Count() > 0)
    SetVertScrollParams(ScrollParams(ContentPanel->Height / List->Count(), ClientPanel->Height));
}

void TFrameListBox::ScrollIntoView(TFrameControl* Control) {
  if (!Control || !ContentPanel || !ClientPanel) return;
  const int32_t Top = PositionIn(Control, ContentPanel).Y;
  const int32_t Bottom = Top + Control->Height;
  const TPoint C = ContentPanel->GetPosition();
  // The top edge is tested first. Example for the lower edge: in a 100 pixel viewport at offset 0,
  // a control at 120 to 140 moves the panel to 100 - 140 = -40. A bottom exactly on the edge also
  // enters that branch but yields the position the panel already has.
  if (Top + C.Y < 0)
    ContentPanel->SetPosition(C.X, -Top);
  else if (Bottom + C.Y >= ClientPanel->Height)
    ContentPanel->SetPosition(C.X, ClientPanel->Height - Bottom);
}

void TFrameListBox::ScrollToActive() {
  if (List)
    if (TFrameListItem* A = List->ActiveItem()) ScrollIntoView(A);
}

// Top and AHeight describe a window in content coordinates. With 20 pixel items, a window of 0 to
// 100 and the first item active, the bottoms 20 to 100 qualify, 120 ends the walk and the fifth
// item is returned. If the active item itself is outside the window, the result is null.
TFrameListItem* TFrameListBox::PageDownTarget(int32_t Top, int32_t AHeight) {
  TFrameListItem* Active = List ? List->ActiveItem() : nullptr;
  TFrameListItem* Best = nullptr;
  int32_t BestBottom = 0;
  for (TFrameListItem* It = Active; It; It = List->FindNextItem(It, true)) {
    const int32_t Bottom = PositionIn(It, ContentPanel).Y + It->Height;
    if (Bottom < Top || Bottom > Top + AHeight) break;
    // Only a strictly lower bottom replaces the best item, so a walk that continues at the top of
    // the list cannot pull the target upward.
    if (!Best || Bottom > BestBottom) {
      Best = It;
      BestBottom = Bottom;
    }
    // Ends the walk when it comes round to the start; otherwise a list lying wholly within the
    // window could loop forever.
    if (List->FindNextItem(It, true) == Active) break;
  }
  return Best;
}

// Mirror of PageDownTarget that compares top edges. With 20 pixel items, a window of 100 to 200
// and the active item at 180, the tops 180 down to 100 qualify and the item at 100 is returned.
TFrameListItem* TFrameListBox::PageUpTarget(int32_t Top, int32_t AHeight) {
  TFrameListItem* Active = List ? List->ActiveItem() : nullptr;
  TFrameListItem* Best = nullptr;
  int32_t BestTop = 0;
  for (TFrameListItem* It = Active; It; It = List->FindPrevItem(It, true)) {
    const int32_t ItemTop = PositionIn(It, ContentPanel).Y;
    if (ItemTop < Top || ItemTop > Top + AHeight) break;
    if (!Best || ItemTop < BestTop) {
      Best = It;
      BestTop = ItemTop;
    }
    if (List->FindPrevItem(It, true) == Active) break;
  }
  return Best;
}

void TFrameListBox::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  TFrameScrollBox::HandleEvent(Sender, Code, Data);
  // The base class has already seen the event; only events sent by the list itself go further.
  if (!List || Sender != List) return;
  switch (Code) {
    case cnChanged:
      UpdateContent();
      break;
    case cnActiveChildChanged:
      ScrollToActive();
      break;
    case cnMouseEvent:
      if (Data && Data->InheritsFrom(TMouseData::ClassInfo())) ListWheel(static_cast<TMouseData*>(Data));
      break;
    case cnDefaultKeyEvent:
      if (Data && Data->InheritsFrom(TKeyboardData::ClassInfo())) ListDefaultKey(static_cast<TKeyboardData*>(Data));
      break;
    default:
      break;
  }
}

void TFrameListBox::ListWheel(TMouseData* Mouse) {
  if (Mouse->Action != mWheel || !ContentPanel || !ClientPanel) return;
  // Content no taller than the viewport does not react to the wheel.
  if (ContentPanel->Height <= ClientPanel->Height) return;
  int32_t DY;
  if (Mouse->Wheel.Precise) {
    TControlStyles* S = GetStyles();
    const float Scale = S ? float(S->ScaleY) : 1.0f;
    // Halves round to the even neighbour: a delta of 10 at scale 1.25 is 12.5 and moves 12 pixels.
    DY = int32_t(RoundHalfEven(Mouse->Wheel.GetScrollY(this) * Scale));
  } else {
    const int32_t Step = (Options & lbo_WheelBySmallStep) ? VertScrollParams.SmallStep
                                                          : ListItemHeight(List->Theme, List->Frame);
    // A positive DY moves the panel down and so reveals earlier items. Without a theme
    // ListItemHeight is 0 and whole steps do not move the content.
    DY = Mouse->Wheel.GetStepsY() * Step;
  }
  const TPoint C = ContentPanel->GetPosition();
  // The scroll box clamps the new position and moves its bar.
  ContentPanel->SetPosition(C.X, C.Y + DY);
}

void TFrameListBox::ListDefaultKey(TKeyboardData* Data) {
  if (Data->Action != kDown || Data->Handled) return;
  const TShiftState Mods = KeyModifiers(Data->Shift);
  // Ctrl with a page key is left unhandled; other modifiers do not prevent paging.
  if ((Data->Key == VK_Next || Data->Key == VK_Prior) && !Mods.Contains(ssCtrl)) {
    const bool Down = Data->Key == VK_Next;
    TFrameListItem* Active = List->ActiveItem();
    // With no active item, both page keys just activate the item where a forward walk begins.
    if (!Active) {
      List->SetActiveChild(List->FindNextItem(nullptr, true));
    } else {
      // The active item must be in view before the window is computed, because the target searches
      // give up at once when it lies outside.
      ScrollToActive();
      const int32_t Top = -ContentPanel->GetPosition().Y;
      const int32_t CH = ClientPanel->Height;
      TFrameListItem* Target = Down ? PageDownTarget(Top, CH) : PageUpTarget(Top, CH);
      // The active item is already the last one in view in that direction, so the window moves by
      // a page with the active item at its far edge. Example for Page Down: viewport 100, 20 pixel
      // items, active at 80 to 100. The first search returns it again; the second uses 80 to 180
      // and finds the item at 160.
      if (Target == Active) {
        const int32_t ActiveTop = PositionIn(Active, ContentPanel).Y;
        Target = Down ? PageDownTarget(ActiveTop, CH) : PageUpTarget(ActiveTop + Active->Height - CH, CH);
      }
      // Activating the target does not scroll here; the list's cnActiveChildChanged event does
      // that through ScrollToActive.
      if (Target) List->SetActiveChild(Target);
    }
    // Set even when the active item did not move, so a page key at either end of the list still
    // counts as used.
    Data->Handled = true;
  } else if (Data->Key == VK_A && Mods == TShiftState{ssCtrl} && List->MultiSelect) {
    List->SelectAll();
    Data->Handled = true;
  }
}

void TFrameListBox::MouseEvent(TMouseData* Mouse) {
  TFrameScrollBox::MouseEvent(Mouse);
  // A plain press of button 1 on the box hands the focus to the list. HitTest refuses every point
  // while BoxTakesClicks is off.
  if (BoxTakesClicks && Mouse->Action == mDown && Mouse->Button == 1 && !Mouse->Captured && List &&
      List->GetTabStop())
    List->SetFocus();
}

void TFrameListBox::Resized() {
  // The base class goes first because UpdateContent measures against the viewport.
  TFrameScrollBox::Resized();
  UpdateContent();
}

bool TFrameListBox::HitTest(int32_t X, int32_t Y) { return BoxTakesClicks && TFrameControl::HitTest(X, Y); }

int32_t TFrameListBox::GetPreferredWidth() {
  if (!List) return Width;
  // Example: a 150 wide list in a 200 wide box with a 184 wide viewport gives 150 + 200 - 184 =
  // 166.
  return List->GetPreferredWidth() + Width - (ClientPanel ? ClientPanel->Width : Width);
}

TFrameListBox* CreateFrameListBox(TDrawFrame* Frame, const UnicodeString& Name) {
  auto* B = New<TFrameListBox>(Frame);
  B->SetName(Name);
  return B;
}

// ==== TListBoxFrame ====

void TListBoxFrame::Create(TDrawFrame* AFrame, TListTheme* ATheme) {
  TFrameControl::Create(AFrame);
  const int32_t M = Scale(2);
  InnerMargin = TRect{M, M, M, M};
  BackgroundColor = 0;
  Theme = ATheme ? ATheme : GetListTheme(GetStyles());
}

void TListBoxFrame::SetBackgroundColor(TColor Color) {
  const bool AlphaChanged = (Color >> 24) != (BackgroundColor >> 24);
  // The paint bounds depend on the background: invalidate them before and after.
  if (AlphaChanged) InvalidateFrameControl();
  BackgroundColor = Color;
  if (AlphaChanged) InvalidateFrameControl();
}

void TListBoxFrame::SetFrameColor(TColor Color) {
  // Taken before the fields change, since FrameColor reads both of them.
  const TColor Old = FrameColor();
  OwnFrameColor = Color;
  OwnFrameColorSet = true;
  const TColor New = FrameColor();
  const bool BothClear = (Old >> 24) == 0 && (New >> 24) == 0;
  if (!BothClear && !SameRGB(ExtractRGB(Old), ExtractRGB(New))) InvalidateFrameControl();
}

TColor TListBoxFrame::FrameColor() const {
  if (OwnFrameColorSet) return OwnFrameColor;
  return Theme ? Theme->FrameColor : 0;
}

void TListBoxFrame::DeviceChanged() {
  TFrameControl::DeviceChanged();
  InvalidateFrameControl();
}

void TListBoxFrame::GetPaintBounds(TRect& Rect) {
  // The shadow lies outside the size; with a background the whole area counts.
  const int32_t Extra = (BackgroundColor >> 24) != 0 || !OwnFrameColorSet ? 1 : 0;
  UnionRect(Rect, TRect{0, 0, Width + Extra, Height + Extra});
}

void TListBoxFrame::Paint(TDrawSurface* Surface) {
  const int32_t W = Width, H = Height;
  if ((BackgroundColor >> 24) != 0) Surface->FillRect(TRect{0, 0, W, H}, BackgroundColor);
  const TColor F = FrameColor();
  Surface->FillRect(TRect{0, 0, W, 1}, F);
  // The sides leave out the top and bottom rows, so no border pixel is filled twice, which would
  // show with a translucent colour.
  Surface->FillRect(TRect{0, 1, 1, H - 1}, F);
  Surface->FillRect(TRect{W - 1, 1, W, H - 1}, F);
  Surface->FillRect(TRect{0, H - 1, W, H}, F);
  if (!OwnFrameColorSet && Theme) {
    // The strips start one pixel in, so the shadow looks like the border's right and bottom edges
    // shifted by one pixel both ways.
    Surface->FillRect(TRect{W, 1, W + 1, H + 1}, Theme->HiLight3D);
    Surface->FillRect(TRect{1, H, W + 1, H + 1}, Theme->HiLight3D);
  }
}

void TListBoxFrame::Resized() {
  TFrameControl::Resized();
  LayoutChild();
}

void TListBoxFrame::ChildAdded(TFrameControl* Child) {
  TFrameControl::ChildAdded(Child);
  LayoutChild();
}

void TListBoxFrame::LayoutChild() {
  // Only the first child is laid out; further children keep their own place and size.
  TFrameControl* C = FirstChild();
  if (!C) return;
  C->SetPosition(InnerMargin.Left, InnerMargin.Top);
  // With margins of 2, a 100 x 50 frame gives its child 96 x 46 at (2, 2).
  C->SetSize(Width - InnerMargin.Left - InnerMargin.Right, Height - InnerMargin.Top - InnerMargin.Bottom);
}

TListBoxFrame* CreateListBoxFrame(TDrawFrame* Frame, const UnicodeString& Name) {
  auto* F = New<TListBoxFrame>(Frame, nullptr);
  F->SetName(Name);
  return F;
}
