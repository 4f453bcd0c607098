/*
 * Implements a tab control whose strip, tabs, scroll arrows and background are measured and drawn
 * by a theme object. Relayout is the centre: it gives each visible tab its place, cut state and
 * position, and most property changes end there. Pictures are made lazily and kept until
 * DropImage, so a state change drops them and the next paint asks the theme again. Tab buttons
 * make their own pictures, but the control paints them so the selected one lies on top. Without a
 * theme, nothing is laid out or painted.
 */
#include "Src/Composite/Controls/kxThemedTabControl.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxFrameCaption.h"
#include "core/Rounding.h"
#include "core/kxLists.h"
#include "core/kxUTF8.h"
#include "imaging/kxImage.h"
#include "platform/StdOut.h"
#include "services/jdThreads2.h"

// Read whenever a tab control or a tab button is created. A null class makes GetControlTheme
// answer nil.
THookSlot<TFrameControlThemeClass> DefaultTabThemeClass;

namespace {

// The factory that was installed before Init, put back by Final.
TAllocTabControlFunc PrevAllocTabControl = nullptr;

// A clip that nothing reaches: hides a frame's contents without touching
// its visibility.
constexpr TRect FarAwayRect{INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX};

// Pixels a scrolled-in tab keeps from the strip's end (unscaled).
constexpr int32_t ScrollMargin = 12;


TRect ImageBounds(TImage* Image, TPoint Offset) {
  return {Offset.X, Offset.Y, Offset.X + Image->Params.Size.CX, Offset.Y + Image->Params.Size.CY};
}

// The page's rectangles of its children and their union.
TRect ChildrenBounds(TFrameControl* Page) {
  // Starting from the empty rectangle, each child adds its box in page coordinates: a child at
  // (10, 20) of 30 x 40 adds (10, 20, 40, 60).
  TRect R = EmptyRect;
  for (int32_t I = 0; I < Page->ChildCount; ++I) {
    TFrameControl* C = Page->Children[size_t(I)];
    const TPoint P = C->GetPosition();
    UnionRect(R, TRect{P.X, P.Y, P.X + C->Width, P.Y + C->Height});
  }
  return R;
}

// Lets a page hear when a child moves or changes size, which is how its content bounds and the
// automatic size follow the children.
void SubscribeToGeometry(TFrameControl* Child, TEventHandler* Page) {
  TEvents* E = Child->GetEvents();
  E->Subscribe(cnResized, Page);
  E->Subscribe(cnAfterMove, Page);
}

void AppendInt(std::string& S, int32_t V) {
  // The longest value, -2147483648, needs 11 characters. to_chars writes no terminator, so the
  // append stops at R.ptr.
  char Buf[16];
  const auto R = std::to_chars(Buf, Buf + sizeof(Buf), V);
  S.append(Buf, R.ptr);
}

// " x=..; y=..; cx=..; cy=.." of a rectangle.
void AppendBox(std::string& S, const TRect& R) {
  S += " x=";
  AppendInt(S, R.Left);
  S += "; y=";
  AppendInt(S, R.Top);
  S += "; cx=";
  AppendInt(S, RectWidth(R));
  S += "; cy=";
  AppendInt(S, RectHeight(R));
}

// A nil frame is reported as not clipped.
void AppendClip(std::string& S, TDrawFrame* F) {
  S += "    clip: ";
  const bool Clipped = F && F->IsClipping();
  S += Clipped ? "TRUE" : "FALSE";
  if (Clipped) AppendBox(S, F->ClipRect);
  S += "\n";
}

}  // namespace

// ---- TFrameTabControlTheme ----

int32_t TFrameTabControlTheme::GetRepeatInterval() { return 120; }

// Exact equality is meant: a tab that is scrolled partly past an end does not touch it.
bool TFrameTabControlTheme::IsAtEdge(const TRect& Strip, const TRect& Tab) {
  return Tab.Left == Strip.Left || Tab.Right == Strip.Right;
}

void TFrameTabControlTheme::GetStripInsets(int32_t& Left, int32_t& Right) {
  Left = 0;
  Right = 0;
}

TTabPosition TFrameTabControlTheme::GetSinglePosition() { return tbp_Single; }

// ---- TPushControl ----

void TPushControl::Create(TDrawFrame* AFrame) {
  TFrameControl::Create(AFrame);
  Shown = true;
}

void TPushControl::Dispose() {
  ReleaseImage(Image);
  TFrameControl::Dispose();
}

void TPushControl::DropImage(bool Invalidate) {
  // The repaint is requested first, while Image and ImageOffset still describe the old picture,
  // because GetPaintBounds is computed from them.
  if (Invalidate) InvalidateFrameControl();
  ReleaseImage(Image);
  ImageOffset = {0, 0};
}

// When GetStateImage answers nil, Image stays empty and the next call asks again.
void TPushControl::EnsureImage(bool Invalidate) {
  if (Image) return;
  Image = GetStateImage(ImageOffset);
  if (Invalidate) InvalidateFrameControl();
}

void TPushControl::SetShown(bool Value) {
  if (Value == Shown) return;
  // Dropped while the old Shown value still holds, so the area of the picture that disappears gets
  // repainted.
  DropImage(true);
  Shown = Value;
  if (Value) {
    EnsureImage(false);
    InvalidateFrameControl();
  }
}

void TPushControl::SetHot(bool Value) {
  if (Value == Hot) return;
  Hot = Value;
  DropImage(true);
}

TRect TPushControl::GetImageRect() { return Image ? ImageBounds(Image, ImageOffset) : TRect{0, 0, Width, Height}; }

// Clamps the picture's rectangle to the control. A 40 x 20 picture at offset (-4, 0) in a 32 x 20
// control gives (0, 0, 32, 20). With nothing left, the result is false and Rect is empty.
bool TPushControl::GetContentRect(TRect& Rect) {
  Rect = GetImageRect();
  Rect.Left = std::max(Rect.Left, 0);
  Rect.Top = std::max(Rect.Top, 0);
  Rect.Right = std::min(Rect.Right, Width);
  Rect.Bottom = std::min(Rect.Bottom, Height);
  if (!IsRectEmpty(Rect)) return true;
  Rect = EmptyRect;
  return false;
}

// The picture is dropped even when the value stays the same.
void TPushControl::SetPushed(bool Value) {
  Pushed = Value;
  DropImage(true);
}

void TPushControl::GetPaintBounds(TRect& Rect) { UnionRect(Rect, GetImageRect()); }

void TPushControl::Paint(TDrawSurface* Surface) {
  if (!Shown) return;
  EnsureImage(false);
  if (Image) Surface->DrawImage(Image, {0, 0, Width, Height}, ImageOffset.X, ImageOffset.Y);
}

void TPushControl::MouseEvent(TMouseData* Mouse) {
  // A disabled control takes no press: a release only ends one that began
  // while it was enabled, without a click.
  const bool Enabled = IsEnabled();
  switch (Mouse->Action) {
    case mMove:
      if (Enabled) SetHot(Mouse->Hit != 0);
      break;
    case mDown:
      if (Enabled && Mouse->Button == 1) SetPushed(true);
      break;
    case mUp:
      if (Mouse->Button == 1 && Pushed) {
        // The pressed look ends before Click runs, so a click handler already sees the control
        // released. Hot decides whether the pointer is still over it.
        SetPushed(false);
        if (Hot && Enabled) Click();
      }
      break;
    default:
      break;
  }
  TFrameControl::MouseEvent(Mouse);
}

// Only Hot is cleared. Pushed stays set until the release, which then does not click unless the
// pointer has come back.
void TPushControl::MouseLeave() {
  SetHot(false);
  TFrameControl::MouseLeave();
}

// A control that is not shown lets the mouse through.
bool TPushControl::HitTest(int32_t X, int32_t Y) { return Shown && TFrameControl::HitTest(X, Y); }

// ---- TThemedTabButton ----

void TThemedTabButton::Create(TDrawFrame* AFrame, TThemedPage* APage) {
  TPushControl::Create(AFrame);
  Page = APage;
  Theme = static_cast<TFrameTabControlTheme*>(GetControlTheme(GetStyles(), u"tabctrl", DefaultTabThemeClass));
  // The hook may name any theme class, so the type is checked before the cast pointer is used.
  if (Theme && !Theme->InheritsFrom(TFrameTabControlTheme::ClassInfo())) Theme = nullptr;
  Caption = CreateFrameCaption(CreateChildFrame(), u"");
  LayoutTabCaption();
  if (Frame) Frame->SetClip({0, 0, Width, Height}, true);
}

// Places the caption in the theme's content rectangle, shifted for the selected state. The same
// shift is computed in TThemedPage::SetSelected, so the two must stay in step.
void TThemedTabButton::LayoutTabCaption() {
  if (!Caption || !Theme || !Page) return;
  const TRect R = Theme->GetTabContentRect({Width, Height});
  TTabPartState Flags;
  if (Page->Selected) Flags.Include(tbs_Selected);
  int32_t DX = 0, DY = 0;
  Theme->GetCaptionOffset(Flags, DX, DY);
  Caption->SetPosition(R.Left + DX, R.Top + DY);
  TDrawFrame* F = Caption->GetFrame();
  // Resets the clip first, because an earlier layout with a negative content width may have hidden
  // the caption with FarAwayRect.
  if (F) F->SetClip({0, 0, Width, Height}, true);
  if (RectWidth(R) > 0)
    Caption->SizeToWidth(RectWidth(R));
  else if (RectWidth(R) < 0 && F)
    F->SetClip(FarAwayRect, true);
}

void TThemedTabButton::SetTabPosition(TTabPosition Value) {
  if (Value == Position) return;
  // The position goes into the rendered picture, so a change makes the old one useless.
  DropImage(true);
  Position = Value;
}

void TThemedTabButton::Paint(TDrawSurface*) {
  // The tab control paints the pictures; the button only makes its own.
  if (Page && Page->Cut) return;
  if (Shown) EnsureImage(false);
}

// The requested size does not matter once the button belongs to a tab control: ConstrainTab
// replaces both values.
void TThemedTabButton::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  TPushControl::ConstrainSize(AWidth, AHeight);
  if (Page && Page->TabControl) Page->TabControl->ConstrainTab(this, AWidth, AHeight);
}

void TThemedTabButton::Resized() {
  TPushControl::Resized();
  LayoutTabCaption();
  // Relayout itself resizes the buttons and so comes back here. The InLayout test stops that from
  // starting another layout.
  if (Page && Page->TabControl && !Page->TabControl->InLayout) {
    DropImage(true);
    Page->TabControl->Relayout();
  }
}

bool TThemedTabButton::HitTest(int32_t X, int32_t Y) {
  if (Page && Page->Cut) return false;
  return TPushControl::HitTest(X, Y);
}

// The caption's width is passed through the theme, which turns it into a tab width. Without a
// theme the bare caption width counts.
int32_t TThemedTabButton::GetPreferredWidth() {
  const int32_t W = Caption ? Caption->GetPreferredWidth() : 0;
  return Theme ? Theme->GetTabWidth(W) : W;
}

// The picture depends on the selected and hot state, the strip's location, the position, the cut
// flags and the size. EnsureImage keeps an existing picture, so a change shows only after
// DropImage.
TImage* TThemedTabButton::GetStateImage(TPoint& Offset) {
  Offset = {0, 0};
  if (!Theme || !Page || Width <= 0 || Height <= 0) return nullptr;
  TTabPartState Flags;
  if (Page->Selected) Flags.Include(tbs_Selected);
  if (Hot) Flags.Include(tbs_Hot);
  std::string Key;
  Theme->GetStateKey(Key, Flags, Page->TabControl->TabsLocation);
  TImage* Result = Theme->RenderTab(Key, Position, CutFlags, {Width, Height}, Offset);
  // The picture of a cut tab can cover another area than the button, so the frame's clip follows
  // the picture.
  if (Result && !CutFlags.Empty() && Frame) Frame->SetClip(ImageBounds(Result, Offset), true);
  return Result;
}

// A press selects the page at once and leaves Pushed false, so the release does not click as it
// does on a plain push control.
void TThemedTabButton::SetPushed(bool) {
  if (Page && !Page->Cut && !Page->Selected) Page->TabControl->SelectPage(Page);
}

// ---- TThemedTabArrow ----

void TThemedTabArrow::MouseEvent(TMouseData* Mouse) {
  // A press starts the repeat: Tracking keeps the ticks coming and PressTime marks the start of
  // the interval. The inherited handler sets Pushed and clicks at the release, so a short press
  // scrolls once.
  if (!IsEnabled()) {
    Tracking = false;
  } else if (Mouse->Action == mDown) {
    Tracking = true;
    RequestTick();
    PressTime = GetTickCount();
  } else if (Mouse->Action == mUp) {
    Tracking = false;
  }
  TPushControl::MouseEvent(Mouse);
}

void TThemedTabArrow::MouseLeave() {
  Tracking = false;
  TPushControl::MouseLeave();
}

void TThemedTabArrow::TickEvent() {
  if (!Tracking) return;
  if (!IsEnabled()) {  // disabled while held: the repeat stops
    Tracking = false;
    return;
  }
  // Each tick asks for the next one, so the chain ends as soon as Tracking is false.
  RequestTick();
  TPushControl::TickEvent();
  const uint32_t Now = GetTickCount();
  const int32_t Interval = Theme ? Theme->GetRepeatInterval() : 120;
  // A negative interval is held to 0, since the cast would turn -1 into 4294967295 and the repeat
  // would practically never come.
  if (Pushed && TicksElapsed(Now, PressTime) >= uint32_t(std::max(Interval, 0))) {
    Click();
    // Counted from this click and not from the planned moment, so a late tick does not cause a
    // burst of clicks.
    PressTime = Now;
  }
}

void TThemedTabArrow::Click() {
  if (TabControl) {
    if (Direction == tbr_PrevArrow)
      TabControl->ScrollPrev();
    else
      TabControl->ScrollNext();
  }
  TPushControl::Click();
}

TImage* TThemedTabArrow::GetStateImage(TPoint& Offset) {
  Offset = {0, 0};
  if (!Theme || !TabControl || Width <= 0 || Height <= 0) return nullptr;
  TTabPartState Flags;
  // For an arrow, the selected flag stands for the pressed look.
  if (Pushed) Flags.Include(tbs_Selected);
  if (Hot) Flags.Include(tbs_Hot);
  std::string Key;
  Theme->GetStateKey(Key, Flags, TabControl->TabsLocation);
  return Theme->RenderArrow(Key, Direction, {Width, Height});
}

// ---- TThemedPage ----

void TThemedPage::Create(TDrawFrame* AFrame, TDrawFrame* ButtonFrame, TThemedTabControl* ATabControl) {
  TFramePage::Create(AFrame);
  TabControl = ATabControl;
  TabButton = New<TThemedTabButton>(ButtonFrame, this);
  // The page listens to its caption, so HandleEvent can lay the strip out again when the text
  // changes.
  if (TabButton->Caption) TabButton->Caption->GetEvents()->Subscribe(cnChanged, this);
  TabVisible = true;
}

// Changes the caption's shift and the enabled state only. Showing the page and renewing the tab's
// picture are left to UpdateVisibility, which SelectPage calls once the new active page is set.
void TThemedPage::SetSelected(bool Value) {
  if (Value == Selected) return;
  Selected = Value;
  TFrameTabControlTheme* Theme = TabButton->Theme;
  if (Theme && TabButton->Caption) {
    const TRect R = Theme->GetTabContentRect({TabButton->Width, TabButton->Height});
    TTabPartState Flags;
    if (Value) Flags.Include(tbs_Selected);
    int32_t DX = 0, DY = 0;
    Theme->GetCaptionOffset(Flags, DX, DY);
    TabButton->Caption->SetPosition(R.Left + DX, R.Top + DY);
  }
  SetEnabled(Value);
}

void TThemedPage::UpdateVisibility() {
  SetVisible(Selected);
  if (TabButton) TabButton->DropImage(true);
}

void TThemedPage::UpdateContentBounds() { ContentBounds = ChildrenBounds(this); }

void TThemedPage::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  // The page's own notifications are ignored, because only changes of its children can alter the
  // content bounds.
  if (Sender == this) return;
  // A new caption changes the tab's width, scrolled out or not.
  if (TabButton && Sender == TabButton->Caption) {
    if (Code == cnChanged) TabControl->Relayout();
    return;
  }
  if (Cut) return;
  if (Code == cnResized || Code == cnAfterMove) {
    UpdateContentBounds();
    TabControl->ApplyAutoSize();
    return;
  }
  TFramePage::HandleEvent(Sender, Code, Data);
}

void TThemedPage::Paint(TDrawSurface*) {}

// The theme's page rectangle overrides whatever size was asked for, so a page cannot be sized
// freely while there is a theme.
void TThemedPage::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  if (TabControl && TabControl->Theme) {
    const TRect R = TabControl->Theme->GetPageRect(TabControl->Extent(), TabControl->TabsLocation);
    AWidth = RectWidth(R);
    AHeight = RectHeight(R);
  }
  TFramePage::ConstrainSize(AWidth, AHeight);
}

void TThemedPage::Resized() {
  TFramePage::Resized();
  UpdateVisibility();
}

void TThemedPage::ChildAdded(TFrameControl* Child) {
  TFramePage::ChildAdded(Child);
  SubscribeToGeometry(Child, this);
}

TFrameControl* TThemedPage::GetTabButton() { return TabButton; }
TFrameControl* TThemedPage::GetTabCaption() { return TabButton ? TabButton->Caption : nullptr; }
bool TThemedPage::GetTabVisible() { return TabVisible; }

// Only the strip changes. The page of a hidden tab stays selected if it was.
void TThemedPage::SetTabVisible(bool Value) {
  if (Value == TabVisible) return;
  TabVisible = Value;
  TabControl->Relayout();
}

// ---- TCommonThemedPage ----

void TCommonThemedPage::Create(TDrawFrame* AFrame, TThemedTabControl* ATabControl) {
  TFramePage::Create(AFrame);
  TabControl = ATabControl;
}

void TCommonThemedPage::UpdateContentBounds() { ContentBounds = ChildrenBounds(this); }

void TCommonThemedPage::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  if (Sender == this) return;
  if (Code == cnResized || Code == cnAfterMove) {
    UpdateContentBounds();
    if (TabControl) TabControl->ApplyAutoSize();
    return;
  }
  TFramePage::HandleEvent(Sender, Code, Data);
}

// The size comes from the theme as for a normal page. When it is empty, the clip moves out of
// reach so that no child shows.
void TCommonThemedPage::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  if (TabControl && TabControl->Theme) {
    const TRect R = TabControl->Theme->GetPageRect(TabControl->Extent(), TabControl->TabsLocation);
    AWidth = RectWidth(R);
    AHeight = RectHeight(R);
  }
  TFramePage::ConstrainSize(AWidth, AHeight);
  if (Frame) Frame->SetClip(AWidth < 1 || AHeight < 1 ? FarAwayRect : TRect{0, 0, AWidth, AHeight}, true);
}

void TCommonThemedPage::ChildAdded(TFrameControl* Child) {
  TFramePage::ChildAdded(Child);
  SubscribeToGeometry(Child, this);
}

// ---- TThemedTabControl ----

void TThemedTabControl::Create(TDrawFrame* AFrame) {
  TFrameTabControl::Create(AFrame);
  Theme = static_cast<TFrameTabControlTheme*>(GetControlTheme(GetStyles(), u"tabctrl", DefaultTabThemeClass));
  if (Theme && !Theme->InheritsFrom(TFrameTabControlTheme::ClassInfo())) Theme = nullptr;
  // The list must exist before the Relayout at the end, which does nothing without it.
  Pages = New<TList>();
  TabAlign = Theme ? Theme->GetDefaultAlign() : tba_Left;
  if (Frame) {
    // The page area and both arrows are made once, here. AddPage inserts its frames relative to
    // theirs and refuses to work without them.
    PageArea = New<TCommonThemedPage>(Frame->AddChildBefore(nullptr), this);
    for (int32_t J = 0; J < 2; ++J) {
      TThemedTabArrow* A = New<TThemedTabArrow>(CreateChildFrame());
      A->TabControl = this;
      A->Theme = Theme;
      A->Direction = TTabArrow(J);
      // Set directly instead of through SetShown, as there is no picture to drop or make yet.
      A->Shown = false;
      Arrows[J] = A;
    }
  }
  LayoutMode = tlm_Standard;
  Relayout();
}

void TThemedTabControl::Dispose() {
  // The pages are children: the inherited clean-up frees them.
  Free(std::exchange(Pages, nullptr));
  ReleaseImage(Background);
  ActivePage = nullptr;
  // Pages and ActivePage are already nil here, so a method called during the clean-up finds no
  // list instead of freed pages.
  TFrameTabControl::Dispose();
}

TThemedPage* TThemedTabControl::PageAt(int32_t AIndex) const {
  return Pages ? static_cast<TThemedPage*>(Pages->GetItem(AIndex)) : nullptr;
}

int32_t TThemedTabControl::TextHeight() { return Theme ? Theme->GetTextHeight(Frame) : 0; }

bool TThemedTabControl::ArrowsShown() const { return Arrows[0] && Arrows[0]->Shown; }

TRect TThemedTabControl::GetStripRect(bool WithArrows) {
  if (!Theme) return {0, 0, 0, 0};
  TRect R = Theme->GetTabsRect(Frame, Extent(), WithArrows, TabsLocation);
  // Keeps the width from going negative when the arrows need more room than there is. The layout
  // then works with a width of 0.
  if (R.Right < R.Left) R.Right = R.Left;
  return R;
}

// Moves the selection from the old page to Page. The order matters: the old page is deselected,
// the new one is set and laid out if needed, Changed is reported, and only then do both pages
// switch visibility. A nil Page leaves nothing selected.
void TThemedTabControl::SelectPage(TThemedPage* Page) {
  if (Page == ActivePage) return;
  // Read before the old page is disabled, because that may move the active child away from it.
  const bool WasActiveChild = ActivePage && ActiveChild == ActivePage;
  TThemedPage* Old = ActivePage;
  if (Old) Old->SetSelected(false);
  // A tab that is wholly or partly out of view is scrolled in, which needs a new layout. A fully
  // visible tab keeps its place, so no layout is done.
  if (Page && (Page->Cut || !Page->TabButton->CutFlags.Empty())) {
    ScrollToPage(Page);
    Page->SetSelected(true);
    ActivePage = Page;
    Relayout();
  } else {
    if (Page) Page->SetSelected(true);
    ActivePage = Page;
  }
  Changed(nullptr);
  if (Old) Old->UpdateVisibility();
  if (ActivePage) ActivePage->UpdateVisibility();
  InvalidateFrameControl();
  if (ActivePage && Theme) {
    const TRect R = Theme->GetPageRect(Extent(), TabsLocation);
    // Resized adjusts only the active page, so this one may still have the size of an earlier
    // control size.
    ActivePage->SetSize(RectWidth(R), RectHeight(R));
  }
  if (ActivePage && (WasActiveChild || FocusSelectedPage)) SetActiveChild(ActivePage);
}

// InLayout marks the time in which button size changes come from the layout itself. It is cleared
// on an exception too, or later changes would no longer trigger a layout.
void TThemedTabControl::Relayout() {
  InLayout = true;
  try {
    if (LayoutMode == tlm_AllTabs)
      LayoutAllTabs();
    else
      LayoutStandard();
  } catch (...) {
    InLayout = false;
    throw;
  }
  InLayout = false;
}

void TThemedTabControl::ConstrainTab(TThemedTabButton* Button, int32_t& AWidth, int32_t& AHeight) {
  AHeight = TextHeight();
  // The shared width applies while all tabs are squeezed in. Otherwise a positive TabWidth fixes
  // the width, and without one the caption decides.
  if (!StandardLayout)
    AWidth = Button->AllTabsWidth;
  else if (TabWidth > 0)
    AWidth = TabWidth;
  else
    AWidth = Button->GetPreferredWidth();
}

// Lays the tabs out in a row that can scroll. With a 300 pixel strip that shrinks to 260 beside
// the arrows, and four tabs of 100 at offset 0, the first two are whole, the third is cut at its
// end and the fourth is out of view.
void TThemedTabControl::LayoutStandard() {
  StandardLayout = true;
  if (!Theme || !Pages) return;
  TRect Strip = GetStripRect(false);
  int32_t Avail = RectWidth(Strip);
  const int32_t TH = TextHeight();
  // The tabs touch the page: at the strip's bottom when the strip is on top, otherwise at its top.
  const int32_t RowY = TabsLocation == tbl_Top ? Strip.Bottom - TH : Strip.Top;
  // Each tab at the width this layout gives it: a caption changed since the
  // last layout counts with its new width.
  std::vector<int32_t> Widths(size_t(Pages->GetCount()), 0);
  int32_t Total = 0;
  for (int32_t I = 0; I < Pages->GetCount(); ++I) {
    TThemedPage* P = PageAt(I);
    if (!P->TabVisible) continue;
    int32_t W = 0, H = 0;
    ConstrainTab(P->TabButton, W, H);
    Widths[size_t(I)] = W;
    Total += W;
  }
  TTabAlign Align = TabAlign;
  // Too many tabs: the arrows take part of the strip, so the room is measured again. A scrolled
  // row cannot be centred, so the alignment changes as well.
  if (Total > Avail) {
    if (Align == tba_Center) Align = tba_ByTextDir;
    Strip = GetStripRect(true);
    Avail = RectWidth(Strip);
  } else if (Align != tba_Center) {
    // The whole row fits, so nothing may stay scrolled out.
    ScrollOffset = 0;
  }
  const bool NeedArrows = Total > Avail;
  for (TThemedTabArrow* A : Arrows)
    if (A) A->SetShown(NeedArrows);
  int32_t Start = Strip.Left;
  if (Align == tba_Center) {
    // A row of 200 in a strip of 300 starts 50 pixels in.
    Start = Strip.Left + (Avail - Total) / 2;
    ScrollOffset = 0;
  }
  int32_t Right = ScrollOffset + Avail;
  int32_t LeftInset = 0, RightInset = 0;
  Theme->GetStripInsets(LeftInset, RightInset);
  // Pulls the row back when it would leave a gap at its end. With Total 400, Avail 260 and offset
  // 200, Right is 460, so the offset drops by 60 to 140 and Right becomes 400.
  if (ScrollOffset > 0 && Total < Right) {
    ScrollOffset -= Right - Total;
    Right = ScrollOffset + Avail;
  }
  bool RowCut = false;
  try {
    int32_t X = 0;
    for (int32_t I = 0; I < Pages->GetCount(); ++I) {
      TThemedPage* P = PageAt(I);
      TThemedTabButton* B = P->TabButton;
      if (!P->TabVisible) {
        UpdateTabClip(P);
        continue;
      }
      const int32_t W = Widths[size_t(I)];
      // X runs in row coordinates, before scrolling. A tab is out of view when it starts at or
      // after the visible end, or ends before the visible start.
      const bool Cut = X >= Right || W + LeftInset + X < ScrollOffset;
      P->Cut = Cut;
      if (!Cut) {
        TTabCutOff Flags;
        if (ScrollOffset > X) Flags.Include(tbc_CutPrev);
        if (X + W > Right) Flags.Include(tbc_CutNext);
        if (!(Flags == B->CutFlags)) {
          B->SetCutFlags(Flags);
          // The cut is part of the picture, so new flags need a new one.
          B->DropImage(true);
        }
      }
      B->SetPosition(X - ScrollOffset + Start + LeftInset, RowY);
      B->SetSize(W, TH);
      UpdateTabClip(P);
      // Advances by the width the button really took, which its size constraints may have changed.
      X += B->Width;
      if (Cut || !B->CutFlags.Empty()) RowCut = true;
    }
  } catch (...) {
    AssignTabPositions();
    throw;
  }
  // Done after all tabs are placed, because the edge test reads their final bounds.
  AssignTabPositions();
  // The arrows get their bounds only here, when at least one tab is cut or out of view.
  if (RowCut)
    for (int32_t J = 0; J < 2; ++J) {
      if (!Arrows[J]) continue;
      Arrows[J]->SetBounds(Theme->GetArrowRect(Frame, Extent(), J, TabsLocation));
      Arrows[J]->SetShown(true);
    }
}

// Squeezes all visible tabs into the strip in equal shares, without scrolling. When their
// preferred widths fit, the standard layout is used instead.
void TThemedTabControl::LayoutAllTabs() {
  if (!Theme || !Pages || Pages->GetCount() == 0) return;
  int32_t Sum = 0, N = 0;
  for (int32_t I = 0; I < Pages->GetCount(); ++I) {
    TThemedPage* P = PageAt(I);
    if (!P->TabVisible) continue;
    Sum += P->TabButton->GetPreferredWidth();
    ++N;
  }
  TRect Strip = GetStripRect(false);
  int32_t LeftInset = 0, RightInset = 0;
  Theme->GetStripInsets(LeftInset, RightInset);
  Strip.Left += LeftInset;
  Strip.Right -= RightInset;
  if (RectWidth(Strip) >= Sum) {
    LayoutStandard();
    return;
  }
  const int32_t TH = TextHeight();
  const int32_t RowY = TabsLocation == tbl_Top ? GetStripRect(false).Bottom - TH : GetStripRect(false).Top;
  for (int32_t I = 0; I < Pages->GetCount(); ++I) {
    TThemedTabButton* B = PageAt(I)->TabButton;
    // Nothing is scrolled out in this layout, so cut marks left by an earlier standard layout are
    // removed together with their pictures.
    if (!B->CutFlags.Empty()) {
      B->SetCutFlags({});
      B->DropImage(true);
    }
  }
  for (TThemedTabArrow* A : Arrows)
    if (A) A->SetShown(false);
  // From here ConstrainTab answers AllTabsWidth instead of the preferred width.
  StandardLayout = false;
  // Shares in single precision: tab k spans round(k W) .. round((k + 1) W).
  const float W = float(double(RectWidth(Strip)) / N);
  TThemedTabButton* Prev = nullptr;
  int32_t K = 0;
  auto Place = [&](TThemedTabButton* B, int32_t X, int32_t Width) {
    // Must be set before SetSize, which asks ConstrainTab for the width and gets this value back.
    B->AllTabsWidth = Width;
    B->SetPosition(X, RowY);
    if (B->Width != Width) {
      B->SetSize(Width, TH);
      B->DropImage(true);
    }
  };
  for (int32_t I = 0; I < Pages->GetCount(); ++I) {
    TThemedPage* P = PageAt(I);
    if (!P->TabVisible) {
      UpdateTabClip(P);
      continue;
    }
    P->Cut = false;
    TThemedTabButton* B = P->TabButton;
    const float FK = float(K);
    int32_t Width = RoundHalfEven((FK + 1.0f) * W - FK * W);
    int32_t X = RoundHalfEven(float(Strip.Left) + FK * W);
    // Each tab starts where the previous one ends, so rounding leaves no gap or overlap. For 100
    // pixels and three tabs, the third would start at 67, but the second ends at 66, so it starts
    // at 66 and its width grows from 33 to 34.
    if (Prev) {
      const int32_t Edge = Prev->GetPosition().X + Prev->AllTabsWidth;
      Width -= Edge - X;
      X = Edge;
    }
    Place(B, X, Width);
    UpdateTabClip(P);
    Prev = B;
    ++K;
  }
  // The last tab is stretched or shrunk to end exactly at the strip's right side, taking up any
  // rounding left over.
  if (Prev) {
    const int32_t X = Prev->GetPosition().X;
    Place(Prev, X, Strip.Right - X);
    UpdateTabClip(Prev->Page);
  }
  AssignTabPositions();
}

void TThemedTabControl::AssignTabPositions() {
  if (!Theme || !Pages) return;
  std::vector<TThemedTabButton*> Tabs;
  // Hidden tabs are left out, so the first and last visible ones get the end shapes.
  for (int32_t I = 0; I < Pages->GetCount(); ++I)
    if (PageAt(I)->TabVisible) Tabs.push_back(PageAt(I)->TabButton);
  if (Tabs.empty()) return;
  if (Tabs.size() == 1) {
    Tabs[0]->SetTabPosition(Theme->GetSinglePosition());
    return;
  }
  const TRect Strip = GetStripRect(ArrowsShown());
  for (size_t I = 0; I < Tabs.size(); ++I) {
    TTabPosition Pos = tbp_Middle;
    if (I == 0)
      Pos = Theme->IsAtEdge(Strip, Tabs[I]->GetBounds()) ? tbp_LeftEdge : tbp_Left;
    else if (I + 1 == Tabs.size())
      Pos = Theme->IsAtEdge(Strip, Tabs[I]->GetBounds()) ? tbp_RightEdge : tbp_Right;
    Tabs[I]->SetTabPosition(Pos);
  }
}

// Changes only ScrollOffset, so the caller has to lay out again. A tab that is fully in view
// leaves it alone.
void TThemedTabControl::ScrollToPage(TThemedPage* Page) {
  if (!Page || !Pages || (!Page->Cut && Page->TabButton->CutFlags.Empty())) return;
  const int32_t V = RectWidth(GetStripRect(ArrowsShown()));
  int32_t S = 0;
  for (int32_t I = 0; I < Pages->GetCount() && PageAt(I) != Page; ++I)
    if (PageAt(I)->TabVisible) S += PageAt(I)->TabButton->Width;
  const int32_t W = Page->TabButton->Width;
  const int32_t Index = Pages->IndexOf(Page);
  // Scrolling towards the end: with V = 260 and offset 0, a middle tab at 200 of width 100 gives
  // 300 - 260 + 12 = 52. The last page gets no margin. Towards the start, a tab at 100 with offset
  // 140 gives 88.
  if (S >= ScrollOffset) {
    if (S + W <= ScrollOffset + V || V + ScrollOffset <= 0) return;
    ScrollOffset = S + W - V + (Index == Pages->GetCount() - 1 ? 0 : ScrollMargin);
  } else {
    // Never before the row's start (a first visible tab on a later page).
    ScrollOffset = std::max(S - (Index == 0 ? 0 : ScrollMargin), 0);
  }
}

// Looks from the left for the first tab in view. If its start is cut, that tab is scrolled in;
// otherwise it is the nearest one out of view before it. At the row's start there is no target and
// nothing happens.
void TThemedTabControl::ScrollPrev() {
  if (!Pages) return;
  TThemedPage* Target = nullptr;
  TThemedPage* Out = nullptr;
  for (int32_t I = 0; I < Pages->GetCount(); ++I) {
    TThemedPage* P = PageAt(I);
    if (!P->TabVisible) continue;
    if (P->Cut) {
      Out = P;
      continue;
    }
    Target = P->TabButton->CutFlags.Contains(tbc_CutPrev) ? P : Out;
    break;
  }
  if (!Target) return;
  ScrollToPage(Target);
  Relayout();
  InvalidateFrameControl();
}

void TThemedTabControl::ScrollNext() {
  if (!Pages) return;
  TThemedPage* Target = nullptr;
  TThemedPage* Out = nullptr;
  // The mirror of ScrollPrev: searching from the right end finds the last tab in view and the
  // nearest one hidden after it.
  for (int32_t I = Pages->GetCount() - 1; I >= 0; --I) {
    TThemedPage* P = PageAt(I);
    if (!P->TabVisible) continue;
    if (P->Cut) {
      Out = P;
      continue;
    }
    Target = P->TabButton->CutFlags.Contains(tbc_CutNext) ? P : Out;
    break;
  }
  if (!Target) return;
  ScrollToPage(Target);
  Relayout();
  InvalidateFrameControl();
}

TThemedPage* TThemedTabControl::NextPage(bool Forward, TThemedPage* From) {
  if (!Pages || Pages->GetCount() == 0) return nullptr;
  if (!From) From = ActivePage;
  const int32_t Count = Pages->GetCount();
  const int32_t Start = From ? Pages->IndexOf(From) : -1;
  // With no starting page, or one that is not in the list, the first visible tab is the answer,
  // whatever the direction.
  if (Start < 0) {
    for (int32_t I = 0; I < Count; ++I)
      if (PageAt(I)->TabVisible) return PageAt(I);
    return nullptr;
  }
  // Adding Count - 1 steps back without going negative: from 0 of 3 pages, (0 + 2) % 3 is 2. After
  // a full round without another visible tab, From is returned.
  for (int32_t I = (Start + (Forward ? 1 : Count - 1)) % Count; I != Start; I = (I + (Forward ? 1 : Count - 1)) % Count)
    if (PageAt(I)->TabVisible) return PageAt(I);
  return From;
}

void TThemedTabControl::ApplyAutoSize() {
  if (AutoSize.Empty() || !Theme || !Pages) return;
  TRect Content = EmptyRect;
  // The content of all pages counts, not just the active one's, so changing pages does not resize
  // the control.
  for (int32_t I = 0; I < Pages->GetCount(); ++I) UnionRect(Content, PageAt(I)->ContentBounds);
  if (PageArea) UnionRect(Content, PageArea->ContentBounds);
  if (IsRectEmpty(Content)) return;  // nothing to follow
  const TRect P = Theme->GetPageRect(Extent(), TabsLocation);
  // The spare room beside the content: a page 200 wide with content ending at 150 gives 50, and
  // the control becomes 50 narrower. Content that sticks out gives a negative value and widens it.
  const int32_t DW = AutoSize.Contains(tca_Horz) ? RectWidth(P) - Content.Right : 0;
  const int32_t DH = AutoSize.Contains(tca_Vert) ? RectHeight(P) - Content.Bottom : 0;
  if (DW == 0 && DH == 0) return;
  SetSize(std::max(Width - DW, 50), std::max(Height - DH, 50));
}

// Only the order in the list changes. The tabs keep their places until the next layout.
void TThemedTabControl::SwapPages(TThemedPage* A, TThemedPage* B) {
  if (!Pages || A == B) return;
  const int32_t IA = Pages->IndexOf(A), IB = Pages->IndexOf(B);
  if (IA >= 0 && IB >= 0) Pages->Exchange(IA, IB);
}

void TThemedTabControl::DropImages(bool Tabs) {
  ReleaseImage(Background);
  BackgroundOffset = {0, 0};
  if (!Tabs) return;
  if (Pages)
    for (int32_t I = 0; I < Pages->GetCount(); ++I) PageAt(I)->TabButton->DropImage(true);
  for (TThemedTabArrow* A : Arrows)
    if (A) A->DropImage(true);
}

void TThemedTabControl::RenderBackground() {
  if (!Theme || Width <= 0 || Height <= 0) return;
  std::string Key;
  Theme->GetStateKey(Key, {}, TabsLocation);
  const TRect Strip = GetStripRect(ArrowsShown());
  ReleaseImage(Background);
  Background = Theme->RenderBackground(Key, RectHeight(Strip), Extent());
  BackgroundOffset = {0, 0};
}

void TThemedTabControl::GetPaintBounds(TRect& Rect) {
  UnionRect(Rect, TRect{0, 0, Width, Height});
  UnionRect(Rect, GetStripRect(ArrowsShown()));
}

void TThemedTabControl::Paint(TDrawSurface* Surface) {
  if (!Theme || !Pages) return;
  if (!Background) RenderBackground();
  if (Background) Surface->DrawImage(Background, {0, 0, Width, Height}, BackgroundOffset.X, BackgroundOffset.Y);
  const TRect Strip = GetStripRect(ArrowsShown());
  TThemedTabButton* Selected = nullptr;
  for (int32_t I = 0; I < Pages->GetCount(); ++I) {
    TThemedPage* P = PageAt(I);
    if (!P->TabVisible || P->Cut) continue;
    TThemedTabButton* B = P->TabButton;
    B->EnsureImage(false);
    // Held back and drawn after the loop, so it lies over its neighbours.
    if (P->Selected) {
      Selected = B;
      continue;
    }
    if (!B->Image) continue;
    const TPoint Pos = B->GetPosition();
    Surface->DrawImage(B->Image, Strip, Pos.X + B->ImageOffset.X, Pos.Y + B->ImageOffset.Y);
  }
  // The selected tab reaches over the page frame: clipped horizontally only.
  if (Selected && Selected->Image) {
    const TPoint Pos = Selected->GetPosition();
    // The limits are halved so the height still fits an int32: 1073741823 + 1073741824 is
    // 2147483647.
    const TRect Clip{Strip.Left, INT32_MIN / 2, Strip.Right, INT32_MAX / 2};
    Surface->DrawImage(Selected->Image, Clip, Pos.X + Selected->ImageOffset.X, Pos.Y + Selected->ImageOffset.Y);
  }
}

void TThemedTabControl::Resized() {
  // The layout comes first, because the strip and cut states must match the new size before
  // pictures are made for it.
  Relayout();
  DropImages(true);
  if (Theme) {
    const TRect R = Theme->GetPageRect(Extent(), TabsLocation);
    if (PageArea) {
      PageArea->SetPosition(R.Left, R.Top);
      PageArea->SetSize(RectWidth(R), RectHeight(R));
    }
    if (ActivePage) ActivePage->SetSize(RectWidth(R), RectHeight(R));
  }
  TFrameTabControl::Resized();
  if (Frame) Frame->SetClip({0, 0, Width, Height}, true);
}

// The modifiers must match exactly: Ctrl+Tab goes forward and Ctrl+Shift+Tab back, while an added
// Alt makes it no switch key. Forward is meaningful only when the result is true.
bool TThemedTabControl::IsPageSwitchKey(TKeyboardData* Data, bool& Forward) {
  const TShiftState Mods = KeyModifiers(Data->Shift);
  Forward = Mods == TShiftState{ssCtrl};
  return Data->Key == 9 && (Forward || Mods == TShiftState{ssCtrl, ssShift});
}

void TThemedTabControl::DefaultKeyEvent(TKeyboardData* Data) {
  TFrameTabControl::DefaultKeyEvent(Data);
  if (Data->Handled) return;
  bool Forward = true;
  if (!IsPageSwitchKey(Data, Forward) || Data->Action != kPress) return;
  if (TThemedPage* P = NextPage(Forward)) SelectPage(P);
  // The key counts as used even when there is no page to go to.
  Data->Handled = true;
}

TFramePage* TThemedTabControl::GetPage(int32_t AIndex) { return PageAt(AIndex); }
int32_t TThemedTabControl::GetPageCount() { return Pages ? Pages->GetCount() : 0; }

void TThemedTabControl::SetTabsLocation(TTabsLocation Value) {
  if (Value == TabsLocation) return;
  TabsLocation = Value;
  DropImages(true);
  // Both the strip and the page rectangle depend on the location, so the full resize path runs
  // although the size is the same.
  Resized();
}

TFramePage* TThemedTabControl::GetActivePage() { return ActivePage; }

void TThemedTabControl::SetActivePage(TFramePage* Page) {
  // Nil and pages of another class are ignored, so the selection cannot be cleared through this
  // setter.
  if (Page && Page->InheritsFrom(TThemedPage::ClassInfo())) SelectPage(static_cast<TThemedPage*>(Page));
}

void TThemedTabControl::SetLayoutMode(TTabLayoutMode Value) {
  if (Value == LayoutMode) return;
  LayoutMode = Value;
  Relayout();
}

void TThemedTabControl::SetTabWidth(int32_t Value) {
  if (Value == TabWidth) return;
  TabWidth = Value;
  Relayout();
}

void TThemedTabControl::SetAutoSize(TTabContentAlign Value) {
  if (Value == AutoSize) return;
  AutoSize = Value;
  ApplyAutoSize();
}

TFrameControl* TThemedTabControl::GetPageArea() { return PageArea; }

// The new page starts hidden and disabled, and its tab is laid out with the others. It is not
// selected, not even when it is the first. Returns nil when the control was made without a frame.
TFramePage* TThemedTabControl::AddPage() {
  if (!Frame || !PageArea || !Arrows[0]) return nullptr;
  TDrawFrame* ButtonFrame = Frame->AddChildBefore(Arrows[0]->GetFrame());
  TDrawFrame* PageFrame = Frame->AddChildAfter(PageArea->GetFrame());
  TThemedPage* P = New<TThemedPage>(PageFrame, ButtonFrame, this);
  if (Theme) {
    const TRect R = Theme->GetPageRect(Extent(), TabsLocation);
    P->SetPosition(R.Left, R.Top);
    P->SetSize(RectWidth(R), RectHeight(R));
  }
  P->SetVisible(false);
  P->SetEnabled(false);
  Pages->Add(P);
  if (InLayout) {
    P->TabButton->SetPosition(0, 0);
    P->TabButton->SetSize(30, TextHeight());
  }
  InvalidateFrameControl();
  Relayout();
  return P;
}

// ---- free functions ----

TFrameTabControl* CreateThemedTabControl(TDrawFrame* Frame) { return New<TThemedTabControl>(Frame); }

// The letters come in a fixed order, so equal states give equal text: hot and selected is always
// "hs".
void TabStateToString(std::string& Text, TTabPartState State) {
  if (State.Contains(tbs_Focused)) Text += 'f';
  if (State.Contains(tbs_Hot)) Text += 'h';
  if (State.Contains(tbs_Selected)) Text += 's';
  if (State.Contains(tbs_Animated)) Text += 'a';
}

// Accepts the letters in any order and skips unknown ones.
TTabPartState StringToTabState(const std::string& Text) {
  TTabPartState S;
  for (const char C : Text) {
    if (C == 'a') S.Include(tbs_Animated);
    if (C == 'f') S.Include(tbs_Focused);
    if (C == 's') S.Include(tbs_Selected);
    if (C == 'h') S.Include(tbs_Hot);
  }
  return S;
}

// Keeps a button's frame clip in step with its tab: out of reach when hidden or scrolled out, the
// picture's area when partly cut, and otherwise the whole button. The layouts call it after
// placing each tab.
void UpdateTabClip(TThemedPage* Page) {
  TThemedTabButton* B = Page ? Page->TabButton : nullptr;
  TDrawFrame* F = B ? B->GetFrame() : nullptr;
  if (!F) return;
  if (!Page->TabVisible || Page->Cut) {
    F->SetClip(FarAwayRect, true);
  } else if (!B->CutFlags.Empty()) {
    B->EnsureImage(false);
    F->SetClip(B->GetImageRect(), true);
  } else {
    F->SetClip({0, 0, B->Width, B->Height}, true);
  }
}

void ReapplySizeOnChanged(TFrameControl* Control, int32_t Code) {
  // Setting the same size again runs the size constraints, which may give another result after the
  // change.
  if (Control && Code == cnChanged) Control->SetSize(Control->Width, Control->Height);
}

// Writes the clip state of the control and the bounds and clips of each tab and caption to
// standard output.
void DumpTabControl(TThemedTabControl* Control) {
  std::string S = "painting tabcontorl.begin\n";
  TDrawFrame* F = Control->GetFrame();
  const bool Clipped = F && F->IsClipping();
  S += "  tab control frame clipping: ";
  S += Clipped ? "TRUE\n" : "FALSE\n";
  if (Clipped) {
    S += "  tab control frame cliprect: w=";
    AppendInt(S, RectWidth(F->ClipRect));
    S += " h=";
    AppendInt(S, RectHeight(F->ClipRect));
    S += "\n";
  }
  S += "  pages count=";
  AppendInt(S, Control->GetPageCount());
  S += "\n\n";
  for (int32_t I = 0; I < Control->GetPageCount(); ++I) {
    TThemedTabButton* B = Control->PageAt(I)->TabButton;
    TFrameCaption* C = B->Caption;
    S += "  page: ";
    AppendInt(S, I);
    S += " \"" + UnicodeToUTF8(C ? C->GetText() : UnicodeString()) + "\"\n";
    S += "  page button frame:   ";
    AppendBox(S, B->GetBounds());
    S += "\n";
    AppendClip(S, B->GetFrame());
    S += "  page button caption: ";
    AppendBox(S, C ? C->GetBounds() : ZeroRect);
    S += "\n";
    AppendClip(S, C ? C->GetFrame() : nullptr);
    S += "\n";
  }
  S += "paitning tabcontrol.end\n";
  // One line at a time, so the dump never mixes with another thread's lines.
  size_t Start = 0;
  // Relies on the text ending in a line break. Without it, find would answer npos, End + 1 would
  // wrap to 0, and the loop would start over.
  while (Start < S.size()) {
    const size_t End = S.find('\n', Start);
    platform::WriteStdLine(std::string_view(S).substr(Start, End - Start));
    Start = End + 1;
  }
}

void kxThemedTabControl_Init() {
  // The old factory is saved before being replaced, so Final can restore it. Calling Init twice
  // would save this module's own factory and lose the earlier one.
  PrevAllocTabControl = AllocTabControlFunc;
  AllocTabControlFunc = CreateThemedTabControl;
}

void kxThemedTabControl_Final() {
  AllocTabControlFunc = PrevAllocTabControl;
  PrevAllocTabControl = nullptr;
}
