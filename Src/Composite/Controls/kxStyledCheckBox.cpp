/*
 * Draws a check box as two stacked icons and turns pointer positions into hit codes that drive
 * toggling. Geometry and pictures live in a style object shared by the check boxes of one style
 * item and scale, while caption, hot code and press belong to each control. A caption change comes
 * back through HandleEvent, which resizes first and then lays the caption out, because the layout
 * depends on the final width. Pointer moves store the hit code that a later release consults. The
 * module's init and final swap the program's check box creator in and out.
 */
#include "Src/Composite/Controls/kxStyledCheckBox.h"

#include <algorithm>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "core/Rounding.h"
#include "drawing/kxDrawSurface.h"
#include "imaging/kxImage.h"

namespace {

// The creator found at init, put back by the final.
TCheckBoxCreatorFunc PrevCheckBoxCreator = nullptr;

}  // namespace

// ---- TCheckBoxStyle ----

void TCheckBoxStyle::Dispose() {
  for (auto& Row : Images)
    for (TImage*& I : Row) ReleaseImage(I);
  TCustomStyle::Dispose();
}

void TCheckBoxStyle::Init() {
  // Box and gap are rounded separately: at scale 1.5 the box is 19.5, rounded to 20, and the gap
  // 9; at 2.5 the box is 32.5, rounded to 32.
  const int32_t N = RoundHalfEven(13.0f * Scale);
  BoxRect = {0, 0, N, N};
  Gap = RoundHalfEven(6.0f * Scale);
}

UnicodeString TCheckBoxStyle::GetImageName(int32_t Kind) {
  switch (Kind) {
    case cbs_Neutral:
      return u"CheckNet";
    case cbs_Checked:
      return u"Check";
    default:
      return u"CheckBox";
  }
}

// Mirrors the box about the control's width: with W = 100 a box at 0 .. 13 moves to 87 .. 100.
TRect TCheckBoxStyle::GetBoxRect(int32_t W, bool RightToLeft) const {
  if (!RightToLeft) return BoxRect;
  return {W - BoxRect.Right, BoxRect.Top, W - BoxRect.Left, BoxRect.Bottom};
}

// With a 13 pixel box, gap 6, W = 100 and C = 50 the caption spans 19 .. 69, or 31 .. 81 with
// RightToLeft. A caption too wide is cut at the edge away from the box.
TRect TCheckBoxStyle::GetCaptionRect(int32_t W, bool RightToLeft, int32_t C) const {
  const TRect Box = GetBoxRect(W, RightToLeft);
  TRect R{0, Box.Top, 0, Box.Bottom};
  if (!RightToLeft) {
    R.Left = Box.Right + Gap;
    R.Right = std::min(R.Left + C, W);
  } else {
    R.Right = Box.Left - Gap;
    R.Left = std::max(R.Right - C, 0);
  }
  return R;
}

// The gap counts even for C = 0, so a box without a caption asks for 13 + 6 = 19 pixels at scale
// 1.
TPoint TCheckBoxStyle::GetCheckSize(int32_t C) const {
  return {RectWidth(BoxRect) + Gap + C, RectHeight(BoxRect)};
}

TImage* GetCheckImage(TCheckBoxStyle* Style, int32_t Kind, bool Enabled) {
  if (!Style || Kind < 0 || Kind > 2) return nullptr;
  // A reference into the style's table, so the assignment below fills the cache itself. The style
  // releases the picture in Dispose; callers must not.
  TImage*& Slot = Style->Images[Enabled ? 1 : 0][Kind];
  if (!Slot && Style->Store)
    Slot = Style->Store->GetIcon(Style->GetImageName(Kind), RectWidth(Style->BoxRect), RectHeight(Style->BoxRect),
                                 StyleRampColor(Style->Store, Enabled ? 1.0f : 0.5f), 0);
  return Slot;
}

void DrawImageCentered(TDrawSurface* Surface, const TRect& Rect, TImage* Image) {
  if (!Surface || !Image) return;
  // An icon larger than the rectangle gets a negative offset: 16 pixels in 13 gives -3 / 2 = -1,
  // so it starts one pixel before the edge.
  const int32_t X = Rect.Left + (RectWidth(Rect) - Image->Params.Size.CX) / 2;
  const int32_t Y = Rect.Top + (RectHeight(Rect) - Image->Params.Size.CY) / 2;
  Surface->DrawImage(Image, Rect, X, Y);
}

TFrameCaption* CreateCheckCaption(TFrameControl* Owner) {
  TFrameCaption* C = CreateFrameCaption(Owner->CreateChildFrame(), {});
  C->SetTextFilter(StripHotkeyFunc);
  C->SetTextAlign(cta_Center);
  C->GetEvents()->Subscribe(cnChanged, Owner);
  return C;
}

// ---- TStyledCheckBox ----

void TStyledCheckBox::Create(TDrawFrame* AFrame) {
  TFrameCheckBox::Create(AFrame);
  Style = GetCustomStyle<TCheckBoxStyle>(GetStyles(), u"checkbox");
  // The hook may be unset, leaving the helper nil; ShowsFocus then answers false.
  FocusHelper = FocusHelperFunc ? FocusHelperFunc(this) : nullptr;
  if (FocusHelper) FocusHelper->Subscribe(cnChanged, this);
  SetSize(Width, Height);
}

TFrameCaption* TStyledCheckBox::GetCaption() {
  if (!Caption) Caption = CreateCheckCaption(this);
  return Caption;
}

// Reads the Caption field rather than GetCaption, so measuring never creates a caption. The height
// is the box's whatever was asked; the width is replaced only with AutoSize.
void TStyledCheckBox::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  if (!Style) return;
  if (AutoSize) AWidth = Style->GetCheckSize(Caption ? Caption->GetPreferredWidth() : 0).X;
  AHeight = RectHeight(Style->BoxRect);
}

void TStyledCheckBox::UpdateLayout() {
  if (!Caption || !Style) return;
  Caption->SetBounds(Style->GetCaptionRect(Width, RightToLeft, Caption->GetPreferredWidth()));
}

int32_t TStyledCheckBox::HitCode(int32_t X, int32_t Y) {
  if (!Style) return 0;
  const TPoint P{X, Y};
  const TRect Box = Style->GetBoxRect(Width, RightToLeft);
  if (PtInRect(Box, P)) return 2;
  if (!Caption) return 0;
  const TRect C = Caption->GetBounds();
  if (PtInRect(C, P)) return 3;
  // The gap strip is as tall as the higher of box and caption, so the pointer can cross from one
  // to the other without leaving the control.
  TRect G{0, std::min(Box.Top, C.Top), 0, std::max(Box.Bottom, C.Bottom)};
  if (!RightToLeft) {
    G.Left = Box.Right;
    G.Right = C.Left;
  } else {
    G.Left = C.Right;
    G.Right = Box.Left;
  }
  return PtInRect(G, P) ? 1 : 0;
}

bool TStyledCheckBox::HitTest(int32_t X, int32_t Y) { return HitCode(X, Y) != 0; }

int32_t TStyledCheckBox::MouseHitTest(TMouseData* Mouse) {
  if (Mouse->Action == mWheel && !AcceptWheel) return 0;
  return HitCode(Mouse->Position.X, Mouse->Position.Y);
}

void TStyledCheckBox::MouseEvent(TMouseData* Mouse) {
  TFrameCheckBox::MouseEvent(Mouse);
  if (!IsEnabled()) return;
  switch (Mouse->Action) {
    case mMove:
      // Neither the hot code nor the press repaints, since Paint reads neither.
      SetHot(uint8_t(Mouse->Hit));
      break;
    case mDown:
      if (Mouse->Button == 1) {
        SetPressed(true);
        if (GetTabStop()) SetFocus();
      }
      break;
    case mUp:
      if (Mouse->Button == 1 && Pressed) {
        // The press ends before Toggle, so code that Toggle runs already sees the button released.
        // Hot is the code of the last move: a press dragged off (0) does nothing, one dragged back
        // onto the caption (3) toggles.
        SetPressed(false);
        if (Hot) Toggle();
      }
      break;
    default:
      break;
  }
}

void TStyledCheckBox::MouseLeave() {
  TFrameCheckBox::MouseLeave();
  // A release after the pointer has left finds 0 here and does not toggle.
  SetHot(0);
}

bool TStyledCheckBox::ShowsFocus() { return Focused && Caption && FocusHelper && FocusHelper->IsFocusShown(); }

// Needs a caption, so callers ask ShowsFocus first. A 17 pixel line in a 13 pixel row at 0 gives
// top (13 - 17) / 2 = -2 and bottom 15.
TRect TStyledCheckBox::FocusRect() {
  const TRect C = Caption->GetBounds();
  const int32_t TextHeight = Caption->GetHeightForWidth(Caption->Width);
  const int32_t Top = C.Top + (RectHeight(C) - TextHeight) / 2;
  return {C.Left, Top, C.Right, Top + TextHeight};
}

void TStyledCheckBox::GetPaintBounds(TRect& Rect) {
  if (!Style) return;
  UnionRect(Rect, Style->GetBoxRect(Width, RightToLeft));
  if (!ShowsFocus()) return;
  UnionRect(Rect, Caption->GetBounds());
  // The ring is one text line high, centred on the caption: a line taller
  // than the caption's row puts its edges outside the caption, and what was
  // painted outside the paint bounds is never repainted when focus leaves.
  UnionRect(Rect, FocusRect());
}

void TStyledCheckBox::Paint(TDrawSurface* Surface) {
  if (!Style) return;
  const bool E = IsEnabled();
  const TRect Box = Style->GetBoxRect(Width, RightToLeft);
  // The empty box goes down first and the mark of the state over it, so the order matters.
  DrawImageCentered(Surface, Box, GetCheckImage(Style, cbs_Unchecked, E));
  DrawImageCentered(Surface, Box, GetCheckImage(Style, State, E));
  if (ShowsFocus()) DrawFocusRect(Style, Surface, FocusRect());
}

void TStyledCheckBox::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  TFrameCheckBox::HandleEvent(Sender, Code, Data);
  if (Code != cnChanged) return;
  // The second test keeps a nil Sender from matching a caption that has not been made yet.
  if (Sender == Caption && Caption) {
    SetSize(Width, Height);
    UpdateLayout();
    InvalidateFrameControl();
  } else if (Sender == FocusHelper && FocusHelper) {
    InvalidateFrameControl();
  }
}

void TStyledCheckBox::StateChanged() {
  InvalidateFrameControl();
  TFrameCheckBox::StateChanged();
}

TFrameCheckBox* CreateStyledCheckBox(TDrawFrame* Frame, const UnicodeString& Name) {
  TStyledCheckBox* C = New<TStyledCheckBox>(Frame);
  C->SetName(Name);
  return C;
}

// ---- module ----

void kxStyledCheckBox_Init() {
  // Init must run once before the final: the saved value is the only record of the earlier
  // creator.
  PrevCheckBoxCreator = CheckBoxCreator;
  CheckBoxCreator = CreateStyledCheckBox;
}

void kxStyledCheckBox_Final() {
  CheckBoxCreator = PrevCheckBoxCreator;
  PrevCheckBoxCreator = nullptr;
}
