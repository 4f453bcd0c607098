/*
 * Assembles a radio button from a thumb for the circle and a caption made on demand, and puts its
 * factory into the global creator hook. Create looks up the style first, because sizing and layout
 * do nothing without it. Clicks reach FocusAndClick along two paths: MouseEvent for a press on the
 * caption, and HandleEvent for the thumb's click. Init and Final swap the hook and put the earlier
 * creator back.
 */
#include "Src/Composite/Controls/kxStyledRadioButton.h"

namespace {

TRadioButtonCreatorFunc PrevRadioButtonCreator = nullptr;

}  // namespace

UnicodeString TRadioButtonStyle::GetImageName(int32_t) { return u"CheckOpt"; }

void TStyledRadioButton::Create(TDrawFrame* AFrame) {
  TFrameRadioButton::Create(AFrame);
  Style = GetCustomStyle<TRadioButtonStyle>(GetStyles(), u"radiobtn");
  // The helper is optional: with no hook set it stays null, and its branch in HandleEvent cannot
  // match.
  FocusHelper = FocusHelperFunc ? FocusHelperFunc(this) : nullptr;
  if (FocusHelper) FocusHelper->Subscribe(cnChanged, this);
  Thumb = New<TStyledThumb>(CreateChildFrame(), Style);
  Thumb->ClickMode = cm_MouseDown;
  Thumb->GetEvents()->Subscribe(cnClick, this);
  SetSize(Width, Height);
}

TFrameCaption* TStyledRadioButton::GetCaption() {
  if (!Caption) Caption = CreateCheckCaption(this);
  return Caption;
}

void TStyledRadioButton::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  if (!Style) return;
  // Width follows the caption only under AutoSize, while the height is forced to the box height
  // either way.
  if (AutoSize) AWidth = Style->GetCheckSize(Caption ? Caption->GetPreferredWidth() : 0).X;
  AHeight = Style->BoxRect.Bottom - Style->BoxRect.Top;
}

void TStyledRadioButton::UpdateLayout() {
  if (!Style) return;
  if (Thumb) Thumb->SetBounds(Style->GetBoxRect(Width, RightToLeft));
  if (Caption) Caption->SetBounds(Style->GetCaptionRect(Width, RightToLeft, Caption->GetPreferredWidth()));
}

bool TStyledRadioButton::HitTest(int32_t X, int32_t Y) {
  return Caption && PtInRect(Caption->GetBounds(), X, Y);
}

void TStyledRadioButton::MouseEvent(TMouseData* Mouse) {
  if (IsEnabled() && Mouse->Action == mDown && Mouse->Button == 1) FocusAndClick(this);
}

void TStyledRadioButton::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  (void)Data;
  // The null tests on the parts keep a null Sender from matching a part that does not exist yet.
  if (Code == cnChanged && Caption && Sender == Caption) {
    SetSize(Width, Height);
    UpdateLayout();
    InvalidateFrameControl();
  } else if (Code == cnChanged && FocusHelper && Sender == FocusHelper) {
    InvalidateFrameControl();
  } else if (Code == cnClick && Thumb && Sender == Thumb) {
    if (IsEnabled()) FocusAndClick(this);
  }
}

void TStyledRadioButton::StateChanged() {
  if (Thumb) Thumb->SetOverlay(Checked ? GetCheckImage(Style, cbs_Checked, IsEnabled()) : nullptr);
  TFrameRadioButton::StateChanged();
}

TFrameRadioButton* CreateStyledRadioButton(TDrawFrame* Frame, const UnicodeString& Name) {
  TStyledRadioButton* R = New<TStyledRadioButton>(Frame);
  R->SetName(Name);
  return R;
}

void kxStyledRadioButton_Init() {
  // Run this once before Final: a second run would save this module's own creator as the previous
  // one.
  PrevRadioButtonCreator = RadioButtonCreator;
  RadioButtonCreator = CreateStyledRadioButton;
}

void kxStyledRadioButton_Final() {
  RadioButtonCreator = PrevRadioButtonCreator;
  PrevRadioButtonCreator = nullptr;
}
