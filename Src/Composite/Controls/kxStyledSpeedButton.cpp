/*
 * Shows a button whose look follows its enabled, down, hot and pressed flags, with an optional
 * drop-down part at the right edge. Changes to those flags lead to UpdateSpeedButtonState, which
 * picks a named style state and drops the cached view; EnsureView builds a new one when painting
 * needs it. Hit testing uses a separate "hittest" view that does not depend on the state. Caption
 * and drop-down changes go through UpdateSize first and the caption layout second, since the
 * layout reads the final size.
 */
#include "Src/Composite/Controls/kxStyledSpeedButton.h"

#include <algorithm>
#include <cmath>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "core/Rounding.h"
#include "drawing/kxControlStylesUtils.h"
#include "drawing/kxDrawSurface.h"
#include "imaging/kxImage.h"
#include "services/kxIni.h"

namespace {

TSpeedButtonCreatorFunc PrevSpeedButtonCreator = nullptr;

// An integer key of Section held to +-4096 design units; missing or
// unreadable gives Default.
int32_t DesignInteger(TIniList* Section, const UnicodeString& Key, int32_t Default) {
  const int32_t V = TIniItem::ReadInteger(TIniList::FindKey(Section, Key), Default);
  return std::clamp(V, -int32_t(MaxStyleDesignUnits), int32_t(MaxStyleDesignUnits));
}

// Part Index of a comma-separated list of numbers; missing, unreadable and
// non-finite parts give Default, the others are held to +-4096 units.
float ListNumber(TIniItem* Key, int32_t Index, float Default) {
  // For "4,,6", index 1 finds an empty part and gives Default, and index 2 gives 6. An index past
  // the last comma also gives Default.
  if (!Key) return Default;
  const TByteString& V = Key->Value;
  const int32_t Len = V.Length();
  int32_t Start = 0;
  for (int32_t I = 0; I < Index; ++I) {
    while (Start < Len && V.ByteAt(Start) != ',') ++Start;
    if (Start >= Len) return Default;
    ++Start;
  }
  int32_t End = Start;
  while (End < Len && V.ByteAt(End) != ',') ++End;
  if (End <= Start) return Default;
  // NaN stands for text that does not parse, so SaneDesignUnits handles it together with the other
  // non-finite values.
  return SaneDesignUnits(V.ToFloatDef(Start, End - Start, std::nan("")), Default);
}

}  // namespace

// ---- TSpeedButtonStyle ----

void TSpeedButtonStyle::Dispose() {
  for (TImage*& G : Glyphs) ReleaseImage(G);
  TCustomStyle::Dispose();
}

void TSpeedButtonStyle::Init() {
  TIniList* Section = Item ? Item->Section : nullptr;
  // Integers scaled in single precision, margins in double; each rounded.
  DefWidth = RoundHalfEven(float(DesignInteger(Section, u"def_w", 32)) * Scale);
  DefHeight = RoundHalfEven(float(DesignInteger(Section, u"def_h", 32)) * Scale);
  DropWidth = RoundHalfEven(float(DesignInteger(Section, u"drop_w", 16)) * Scale);
  TIniItem* Marg = TIniList::FindKey(Section, u"content_marg");
  for (int32_t I = 0; I < 4; ++I)
    ContentMargins[I] = float(RoundHalfEven(double(ListNumber(Marg, I, 5.0f)) * double(Scale)));
}

TPoint TSpeedButtonStyle::GetMinSize(bool DropDown) const {
  return {DefWidth + (DropDown ? DropWidth : 0), DefHeight};
}

// Margins are ordered left, top, right, bottom. At Scale 1 with the default margins, a 40 x 16
// caption with a drop-down part needs 40 + 10 + 16 = 66 by 26.
TPoint TSpeedButtonStyle::GetContentSize(int32_t CW, int32_t CH, bool DropDown) const {
  const int32_t D = DropDown ? DropWidth : 0;
  return {CW + RoundHalfEven(ContentMargins[0] + ContentMargins[2]) + D,
          CH + RoundHalfEven(ContentMargins[1] + ContentMargins[3])};
}

// Undoes GetContentSize: 66 x 26 with a drop-down part gives left 5, top 5, right 45 and bottom
// 21, again 40 x 16. Keep the rounding of the margin sums the same in both, or an automatically
// sized caption could lose a pixel.
TRect TSpeedButtonStyle::GetContentRect(int32_t W, int32_t H, bool DropDown) const {
  const int32_t D = DropDown ? DropWidth : 0;
  TRect R;
  R.Left = RoundHalfEven(ContentMargins[0]);
  R.Top = RoundHalfEven(ContentMargins[1]);
  R.Right = R.Left + W - RoundHalfEven(ContentMargins[0] + ContentMargins[2]) - D;
  R.Bottom = R.Top + H - RoundHalfEven(ContentMargins[1] + ContentMargins[3]);
  return R;
}

TSpeedButtonStyle* GetSpeedButtonStyle(TFrameControl* Control) {
  return Control ? GetCustomStyle<TSpeedButtonStyle>(Control->GetStyles(), u"spdbtn") : nullptr;
}

// Index 0 is the arrow and 1 the separator, both requested at the same size so that Paint can draw
// them at one origin. A null result is not remembered, so a later call asks for the icon again.
TImage* GetSpeedButtonGlyph(TSpeedButtonStyle* Style, int32_t Index) {
  if (!Style || !Style->Store || Index < 0 || Index > 1) return nullptr;
  TImage*& Slot = Style->Glyphs[Index];
  if (!Slot)
    Slot = Style->Store->GetIcon(Index == 0 ? u"DropDown" : u"DropDownSep", Style->DropWidth, Style->DefHeight,
                                 StyleRampColor(Style->Store, 1.0f), 0);
  return Slot;
}

// ---- TStyledSpeedButton ----

void TStyledSpeedButton::Create(TDrawFrame* AFrame) {
  TFrameSpeedButton::Create(AFrame);
  TabStop = false;
  Style = GetSpeedButtonStyle(this);
  UpdateSpeedButtonState();
  UpdateSize();
}

void TStyledSpeedButton::Dispose() {
  ReleaseView(HitView);
  ReleaseView(View);
  // The state is only forgotten, not released, unlike the two views.
  State = nullptr;
  TFrameSpeedButton::Dispose();
}

// Disabled outranks down, and down outranks hot. A flat button has no state while idle or
// disabled, so it paints no background then.
void TStyledSpeedButton::UpdateSpeedButtonState() {
  const char16_t* Name = nullptr;
  if (!IsEnabled())
    Name = Flat ? nullptr : u"disabled";
  else if (IsSpeedButtonShownDown())
    Name = u"down";
  else if (Hot || MouseDown)
    Name = u"hot";
  else
    Name = Flat ? nullptr : u"def";
  TStyleState* S = Name && Style ? Style->GetState(Name) : nullptr;
  if (S == State) return;
  State = S;
  // EnsureView compares only sizes, so a view of the old state would go on being drawn if it were
  // kept.
  ReleaseView(View);
  InvalidateFrameControl();
  LayoutSpeedButtonCaption();
}

void TStyledSpeedButton::LayoutSpeedButtonCaption() {
  if (!Caption) {
    Baseline = -1;
    return;
  }
  if (Style) Caption->SetBounds(Style->GetContentRect(Width, Height, DropDown));
  // Converts the caption's baseline to button coordinates: a caption at y = 5 with baseline 12
  // gives 17. The value -1 means there is none.
  Baseline = Caption->Baseline < 0 ? -1 : Caption->GetPosition().Y + Caption->Baseline;
}

bool TStyledSpeedButton::EnsureView() {
  if (!State || Width <= 0 || Height <= 0) {
    ReleaseView(View);
    return false;
  }
  if (!View || View->KeyW != Width || View->KeyH != Height) TStyleState::UpdateView(State, View, Width, Height);
  return View != nullptr;
}

// Depends on Style rather than State, so a flat button with no background can still be hit.
bool TStyledSpeedButton::EnsureHitView() {
  if (!Style || Width <= 0 || Height <= 0) {
    ReleaseView(HitView);
    return false;
  }
  if (!HitView || HitView->KeyW != Width || HitView->KeyH != Height)
    Style->UpdateStateView(HitView, u"hittest", Width, Height);
  return HitView != nullptr;
}

int32_t TStyledSpeedButton::HitCode(int32_t X, int32_t Y) {
  if (!EnsureHitView() || !TStageView::HitTest(HitView, X, Y)) return 0;
  // Code 2 is the drop-down part: with Width = 66 and DropWidth = 16 it begins at X = 50. Points
  // outside the shape give 0 on either part.
  return DropDown && Style && X >= Width - Style->DropWidth ? 2 : 1;
}

void TStyledSpeedButton::SetHot(bool V) {
  if (V == Hot) return;
  Hot = V;
  UpdateSpeedButtonState();
  // The separator of the drop-down part shows only while hot.
  if (DropDown) InvalidateFrameControl();
}

void TStyledSpeedButton::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  TFrameSpeedButton::HandleEvent(Sender, Code, Data);
  if (Caption && Sender == Caption) {
    UpdateSize();
    // Needed even when the size stays the same, since the caption's own baseline may have changed.
    LayoutSpeedButtonCaption();
  }
}

TPoint TStyledSpeedButton::GlyphOrigin(TImage* Glyph) const {
  const int32_t DW = Style ? Style->DropWidth : 0;
  // Centres the glyph within the drop-down strip; a 16 wide glyph in a 16 wide strip of a 66 wide
  // button starts at X = 50.
  return {(DW - Glyph->Params.Size.CX) / 2 + Width - DW, (Height - Glyph->Params.Size.CY) / 2};
}

void TStyledSpeedButton::GetPaintBounds(TRect& Rect) {
  if (EnsureView()) UnionRect(Rect, {0, 0, View->Width, View->Height});
  if (!DropDown) return;
  if (TImage* G = GetSpeedButtonGlyph(Style, 0)) {
    const TPoint P = GlyphOrigin(G);
    UnionRect(Rect, {P.X, P.Y, P.X + G->Params.Size.CX, P.Y + G->Params.Size.CY});
  }
}

void TStyledSpeedButton::Paint(TDrawSurface* Surface) {
  const TRect Clip{0, 0, Width, Height};
  if (EnsureView()) View->Draw(Surface, 0, 0, Clip);
  if (!DropDown) return;
  TImage* G = GetSpeedButtonGlyph(Style, 0);
  if (!G) return;
  const TPoint P = GlyphOrigin(G);
  Surface->DrawImage(G, Clip, P.X, P.Y);
  if (Hot)
    if (TImage* Sep = GetSpeedButtonGlyph(Style, 1)) Surface->DrawImage(Sep, Clip, P.X, P.Y);
}

int32_t TStyledSpeedButton::MouseHitTest(TMouseData* Mouse) {
  if (Mouse->Action == mWheel && !AcceptWheel) return 0;
  return HitCode(Mouse->Position.X, Mouse->Position.Y);
}

void TStyledSpeedButton::MouseEvent(TMouseData* Mouse) {
  TFrameSpeedButton::MouseEvent(Mouse);
  if (!IsEnabled()) return;
  switch (Mouse->Action) {
    case mMove:
      // Tests the shape itself rather than the hit code, so Hot follows the pointer's real place
      // while a button is held.
      SetHot(EnsureHitView() && TStageView::HitTest(HitView, Mouse->Position.X, Mouse->Position.Y));
      break;
    case mDown:
      if (Mouse->Captured || Mouse->Button != 1) break;
      // The drop-down part acts on the press and leaves MouseDown unset, so the release that
      // follows does not click.
      if (DropDown && Mouse->Hit == 2) {
        DropDownClick();
        break;
      }
      // Hot is set by an earlier move over the shape, and without it a press is ignored.
      if (Hot) {
        MouseDown = true;
        if (GetTabStop()) SetFocus();
        UpdateSpeedButtonState();
      }
      break;
    case mUp:
      if (Mouse->Button == 1 && MouseDown) {
        // The pressed state is cleared before the click, so code run by ButtonClick finds the
        // button already released. The click needs Hot, so letting go outside the shape cancels
        // it.
        MouseDown = false;
        UpdateSpeedButtonState();
        if (Hot) ButtonClick();
      }
      break;
    default:
      break;
  }
}

void TStyledSpeedButton::MouseLeave() {
  TFrameSpeedButton::MouseLeave();
  SetHot(false);
}

void TStyledSpeedButton::EnabledChanged() {
  TFrameSpeedButton::EnabledChanged();
  // GetFont answers differently for a disabled button, so the children must pick up their font
  // again.
  UpdateChildrenFont();
  UpdateSpeedButtonState();
}

void TStyledSpeedButton::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  if (!FixedSize && Style) {
    if (AutoWidth || AutoHeight) {
      const int32_t CW = Caption ? Caption->GetPreferredWidth() : 0;
      const int32_t CH = Caption ? Caption->GetHeightForWidth(CW) : 0;
      const TPoint C = Style->GetContentSize(CW, CH, DropDown);
      if (AutoWidth) AWidth = C.X;
      if (AutoHeight) AHeight = C.Y;
    }
    // The minimum applies even without automatic sizing. At Scale 1 with the defaults, a computed
    // 66 x 26 becomes 66 x 32, because the minimum with a drop-down part is 48 x 32. FixedSize
    // skips both steps.
    const TPoint Min = Style->GetMinSize(DropDown);
    AWidth = std::max(AWidth, Min.X);
    AHeight = std::max(AHeight, Min.Y);
  }
  TFrameSpeedButton::ConstrainSize(AWidth, AHeight);
}

void TStyledSpeedButton::Resized() {
  ReleaseView(HitView);
  LayoutSpeedButtonCaption();
  InvalidateFrameControl();
  TFrameSpeedButton::Resized();
}

void TStyledSpeedButton::GetFont(TFontParams& Font) {
  TFrameSpeedButton::GetFont(Font);
  if (IsEnabled()) return;
  if (TControlStyles* S = GetStyles()) Font.Colors.Color = ExtractRGB(S->Shadow3D);
}

bool TStyledSpeedButton::HitTest(int32_t X, int32_t Y) { return HitCode(X, Y) != 0; }

void TStyledSpeedButton::SetFixedSize(bool V) {
  if (V == FixedSize) return;
  // The inherited call comes before UpdateSize so that ConstrainSize sees the new flag.
  TFrameSpeedButton::SetFixedSize(V);
  UpdateSize();
}

void TStyledSpeedButton::SetFlat(bool V) {
  if (V == Flat) return;
  TFrameSpeedButton::SetFlat(V);
  UpdateSpeedButtonState();
}

void TStyledSpeedButton::DownChanged() {
  UpdateSpeedButtonState();
  TFrameSpeedButton::DownChanged();
}

void TStyledSpeedButton::DropDownChanged() {
  UpdateSize();
  // Done explicitly because the caption's room changes with the drop-down part even where the
  // button keeps its size, as under FixedSize.
  LayoutSpeedButtonCaption();
  InvalidateFrameControl();
}

TFrameCaption* TStyledSpeedButton::GetCaption() {
  if (!Caption) {
    Caption = CreateFrameCaption(CreateChildFrame(), {});
    Caption->SetTextAlign(cta_Center);
    Caption->SetTextFilter(nullptr);
    TEventsWithTags* E = Caption->GetEvents();
    // HandleEvent does not look at the code for this sender, so all three notices lead to the same
    // resize and layout.
    E->Subscribe(cnChanged, this);
    E->Subscribe(cnChildAdded, this);
    E->Subscribe(cnChildRemoved, this);
    LayoutSpeedButtonCaption();
  }
  return Caption;
}

TFrameSpeedButton* CreateStyledSpeedButton(TDrawFrame* Frame, const UnicodeString& Name) {
  TStyledSpeedButton* B = New<TStyledSpeedButton>(Frame);
  B->SetName(Name);
  return B;
}

// ---- module ----

void kxStyledSpeedButton_Init() {
  // Save before replacing: Final puts this pointer back, so modules that chain on the same hook
  // must be undone in reverse order.
  PrevSpeedButtonCreator = SpeedButtonCreator;
  SpeedButtonCreator = CreateStyledSpeedButton;
}

void kxStyledSpeedButton_Final() {
  SpeedButtonCreator = PrevSpeedButtonCreator;
  PrevSpeedButtonCreator = nullptr;
}
