#include "Src/Composite/Controls/kxStdFrameControls.h"

#include <algorithm>

#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "core/kxLists.h"

bool RightToLeftLayout = false;
uint8_t ButtonAutoSizeDefault = 3;
bool SpeedButtonFlatDefault = true;
bool EnterClicksFocusedButton = true;

THookSlot<TButtonCreatorFunc> ButtonCreator;
THookSlot<TCheckBoxCreatorFunc> CheckBoxCreator;
THookSlot<TRadioButtonCreatorFunc> RadioButtonCreator;
THookSlot<TSpeedButtonCreatorFunc> SpeedButtonCreator;
THookSlot<TAllocFrameScrollBar> ScrollBarCreator;
THookSlot<TStripHotkeyFunc> StripHotkeyFunc;
THookSlot<TFocusHelperFunc> FocusHelperFunc;

namespace {

constexpr uint16_t KeyEnter = 13;
constexpr uint16_t KeyEscape = 27;
constexpr uint16_t KeySpace = 32;

void GreyWhenDisabled(TFrameControl* Control, TFontParams& Font) {
  if (Control->IsEnabled()) return;
  if (TControlStyles* S = Control->GetStyles()) Font.Colors.Color = ExtractRGB(S->Shadow3D);
}

}  // namespace

// ---- TStdControl ----

void TStdControl::Create(TDrawFrame* AFrame) {
  TFrameControl::Create(AFrame);
  RightToLeft = RightToLeftLayout;
}

// ---- TButtonHelper ----

void TButtonHelper::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  TEventHandler::HandleEvent(Sender, Code, Data);
  if (Code != cnDefaultKeyEvent || !Data || !Data->InheritsFrom(TKeyboardData::ClassInfo())) return;
  auto* Key = static_cast<TKeyboardData*>(Data);
  if (Key->Action != kDown) return;
  if (Key->Key == KeyEnter) {
    TFrameButton* Target = EnterClicksFocusedButton && FocusedButton ? FocusedButton : DefaultButton;
    if (Target && Target->IsEnabled()) {
      Target->Click();
      Key->Handled = true;
    }
  } else if (Key->Key == KeyEscape) {
    // The key stays unhandled: the platform still sees Esc.
    if (CancelButton && CancelButton->IsEnabled()) CancelButton->Click();
  }
}

void TButtonHelper::SetFocusedButton(TFrameButton* B) {
  if (B == FocusedButton) return;
  TFrameButton* Prev = std::exchange(FocusedButton, B);
  if (Prev) Prev->InvalidateFrameControl();
  if (B) B->DefaultChanged();
  if (DefaultButton) DefaultButton->DefaultChanged();
}

void TButtonHelper::SetDefaultButton(TFrameButton* B) {
  if (B == DefaultButton) return;
  TFrameButton* Prev = std::exchange(DefaultButton, B);
  if (Prev) Prev->DefaultChanged();
  if (B) B->DefaultChanged();
}

// ---- TFocusHelper ----

bool TFocusHelper::IsFocusShown() { return true; }

TFocusHelper* GetFocusHelper(TFrameControl* Control) {
  if (!Control) return nullptr;
  TFrameControl* Root = Control->GetRoot();
  if (auto* H = static_cast<TFocusHelper*>(Root->FindTag(TFocusHelper::ClassInfo()))) return H;
  TFocusHelper* H = New<TFocusHelper>(Root, 16);
  Root->GetTags()->Add(H);
  return H;
}

// ---- TFrameButton ----

void TFrameButton::Create(TDrawFrame* AFrame) {
  TStdControl::Create(AFrame);
  AutoSizeWidth = ButtonAutoSizeDefault;
  AutoSizeHeight = ButtonAutoSizeDefault;
  TabStop = true;
  TFrameControl* Root = GetRoot();
  Helper = static_cast<TButtonHelper*>(Root->FindTag(TButtonHelper::ClassInfo()));
  if (!Helper) {
    Helper = New<TButtonHelper>();
    Root->GetEvents()->Subscribe(cnDefaultKeyEvent, Helper);
    Root->GetTags()->Add(Helper);
  }
}

void TFrameButton::Dispose() {
  if (Helper) {
    if (Helper->FocusedButton == this) Helper->SetFocusedButton(nullptr);
    if (Helper->CancelButton == this) Helper->SetCancelButton(nullptr);
    if (Helper->DefaultButton == this) Helper->SetDefaultButton(nullptr);
    Helper = nullptr;
  }
  TStdControl::Dispose();
}

TFrameCaption* TFrameButton::GetCaption() {
  if (!Caption) {
    Caption = CreateFrameCaption(CreateChildFrame(), {});
    Caption->SetTextFilter(StripHotkeyFunc);
    Caption->SetTextAlign(cta_Center);
    Caption->GetEvents()->Subscribe(cnChanged, this);
  }
  return Caption;
}

void TFrameButton::SetDown(bool V) {
  if (V == Down) return;
  Down = V;
  DownChanged();
}

void TFrameButton::SetDefault(bool V) {
  if (!Helper) return;
  if (V)
    Helper->SetDefaultButton(this);
  else if (Helper->DefaultButton == this)
    Helper->SetDefaultButton(nullptr);
}

void TFrameButton::SetCancel(bool V) {
  if (!Helper) return;
  if (V)
    Helper->SetCancelButton(this);
  else if (Helper->CancelButton == this)
    Helper->SetCancelButton(nullptr);
}

bool TFrameButton::IsDefault() const { return Helper && Helper->DefaultButton == this; }

bool TFrameButton::IsCancel() const { return Helper && Helper->CancelButton == this; }

bool TFrameButton::IsDefaultLook() const {
  if (!EnterClicksFocusedButton) return IsDefault();
  if (!Helper) return false;
  return Helper->FocusedButton == this || (!Helper->FocusedButton && Helper->DefaultButton == this);
}

void TFrameButton::CaptionChanged() { Changed(nullptr); }

void TFrameButton::DefaultChanged() { InvalidateFrameControl(); }

void TFrameButton::DownChanged() { InvalidateFrameControl(); }

void TFrameButton::SetAutoSizeWidth(uint8_t Flags) {
  if (Flags == AutoSizeWidth) return;
  AutoSizeWidth = Flags;
  Changed(nullptr);
}

void TFrameButton::SetAutoSizeHeight(uint8_t Flags) {
  if (Flags == AutoSizeHeight) return;
  AutoSizeHeight = Flags;
  Changed(nullptr);
}

void TFrameButton::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  TStdControl::HandleEvent(Sender, Code, Data);
  if (Sender && Sender == Caption) CaptionChanged();
}

void TFrameButton::FocusChanged() {
  if (Helper) {
    if (Focused)
      Helper->SetFocusedButton(this);
    else if (Helper->FocusedButton == this)
      Helper->SetFocusedButton(nullptr);
  }
  TStdControl::FocusChanged();
}

// ---- TFrameCheckBox ----

TCheckBoxState NextCheckBoxState(TCheckBoxState Current, bool AllowGrayed, bool GrayedFirst) {
  switch (Current) {
    case cbs_Unchecked: return AllowGrayed && GrayedFirst ? cbs_Neutral : cbs_Checked;
    case cbs_Neutral: return GrayedFirst ? cbs_Checked : cbs_Unchecked;
    default: return AllowGrayed && !GrayedFirst ? cbs_Neutral : cbs_Unchecked;
  }
}

void TFrameCheckBox::Create(TDrawFrame* AFrame) {
  TStdControl::Create(AFrame);
  AllowToggle = true;
  AutoSize = true;
  TabStop = true;
}

void TFrameCheckBox::SetState(TCheckBoxState S) {
  if (S == State) return;
  State = S;
  StateChanged();
}

void TFrameCheckBox::SetAutoSize(bool V) {
  if (V == AutoSize) return;
  AutoSize = V;
  SetSize(Width, Height);
}

void TFrameCheckBox::Toggle() {
  if (AllowToggle) SetState(NextCheckBoxState(State, AllowGrayed, GrayedFirst));
  Click();
}

void TFrameCheckBox::UpdateLayout() {}

void TFrameCheckBox::StateChanged() { Changed(nullptr); }

void TFrameCheckBox::EnabledChanged() {
  TStdControl::EnabledChanged();
  UpdateChildrenFont();
  InvalidateFrameControl();
}

void TFrameCheckBox::Resized() {
  UpdateLayout();
  TStdControl::Resized();
}

void TFrameCheckBox::FocusChanged() {
  TStdControl::FocusChanged();
  InvalidateFrameControl();
}

void TFrameCheckBox::KeyEvent(TKeyboardData* Data) {
  if (IsEnabled() && Data->Action == kDown && Data->Key == KeySpace) {
    Data->Handled = true;
    Toggle();
  }
  TStdControl::KeyEvent(Data);
}

void TFrameCheckBox::GetFont(TFontParams& Font) {
  TStdControl::GetFont(Font);
  GreyWhenDisabled(this, Font);
}

// ---- TFrameRadioButton ----

void TFrameRadioButton::Create(TDrawFrame* AFrame) {
  TStdControl::Create(AFrame);
  AutoSize = true;
  TabStop = true;
}

void TFrameRadioButton::SetChecked(bool V) {
  if (V == Checked) return;
  Checked = V;
  if (TFrameControl* P = Parent) {
    if (V) {
      for (int32_t I = 0; I < P->ChildCount; ++I) {
        TFrameControl* C = P->Children[size_t(I)];
        if (C != this && C->InheritsFrom(TFrameRadioButton::ClassInfo()))
          static_cast<TFrameRadioButton*>(C)->SetChecked(false);
      }
    } else if (P->ActiveChild == this) {
      P->SetActiveChild(nullptr);
    }
  }
  StateChanged();
}

void TFrameRadioButton::SetAutoSize(bool V) {
  if (V == AutoSize) return;
  AutoSize = V;
  SetSize(Width, Height);
}

TFrameRadioButton* TFrameRadioButton::GetCheckedInGroup() {
  if (!Parent) return nullptr;
  for (int32_t I = 0; I < Parent->ChildCount; ++I) {
    TFrameControl* C = Parent->Children[size_t(I)];
    if (C->InheritsFrom(TFrameRadioButton::ClassInfo()) && static_cast<TFrameRadioButton*>(C)->Checked)
      return static_cast<TFrameRadioButton*>(C);
  }
  return nullptr;
}

TFrameRadioButton* TFrameRadioButton::FindGroupNeighbour(bool Backward) {
  for (TFrameControl* C = Backward ? PrevSibling() : NextSibling(); C;
       C = Backward ? C->PrevSibling() : C->NextSibling())
    if (C->InheritsFrom(TFrameRadioButton::ClassInfo())) return static_cast<TFrameRadioButton*>(C);
  return nullptr;
}

void TFrameRadioButton::UpdateLayout() {}

void TFrameRadioButton::StateChanged() { Changed(nullptr); }

void TFrameRadioButton::EnabledChanged() {
  TStdControl::EnabledChanged();
  UpdateChildrenFont();
  InvalidateFrameControl();
}

void TFrameRadioButton::Resized() {
  UpdateLayout();
  TStdControl::Resized();
}

void TFrameRadioButton::GetFont(TFontParams& Font) {
  TStdControl::GetFont(Font);
  GreyWhenDisabled(this, Font);
}

void TFrameRadioButton::ActiveChanged(bool Active) {
  TStdControl::ActiveChanged(Active);
  if (Active) SetChecked(true);
  InvalidateFrameControl();
}

TTabStopModes TFrameRadioButton::GetTabStopModes() {
  return Checked ? TTabStopModes{tsm_Tab, tsm_Arrows} : TTabStopModes{tsm_Arrows};
}

void FocusAndClick(TFrameControl* Control) {
  if (!Control) return;
  Control->SetFocus();
  Control->Click();
}

// ---- TFrameSpeedButton ----

namespace {
// Puts ClickSource back to 0 on every exit.
struct TClickSourceScope {
  uint8_t& Source;
  TClickSourceScope(uint8_t& S, uint8_t Value) : Source(S) { Source = Value; }
  ~TClickSourceScope() { Source = 0; }
  TClickSourceScope(const TClickSourceScope&) = delete;
  TClickSourceScope& operator=(const TClickSourceScope&) = delete;
};
}  // namespace

void TFrameSpeedButton::Create(TDrawFrame* AFrame) {
  TStdControl::Create(AFrame);
  SetFlat(SpeedButtonFlatDefault);
}

void TFrameSpeedButton::SetDown(bool V) {
  if (V == Down) return;
  Down = V;
  DownChanged();
}

void TFrameSpeedButton::SetDropDown(bool V) {
  if (V == DropDown) return;
  DropDown = V;
  DropDownChanged();
}

void TFrameSpeedButton::SetAutoWidth(bool V) {
  if (V == AutoWidth) return;
  AutoWidth = V;
  AutoWidthChanged();
}

void TFrameSpeedButton::SetAutoHeight(bool V) {
  if (V == AutoHeight) return;
  AutoHeight = V;
  AutoHeightChanged();
}

void TFrameSpeedButton::SetFixedSize(bool V) { FixedSize = V; }

void TFrameSpeedButton::SetFlat(bool V) { Flat = V; }

void TFrameSpeedButton::AutoWidthChanged() {}

void TFrameSpeedButton::AutoHeightChanged() {}

void TFrameSpeedButton::DownChanged() { Changed(nullptr); }

void TFrameSpeedButton::DropDownChanged() {}

void TFrameSpeedButton::DropDownClick() {
  TClickSourceScope Scope(ClickSource, 2);
  Notify(cnClick, nullptr);
}

void TFrameSpeedButton::ButtonClick() {
  if (!DropDown && Toggle) SetDown(!Down);
  Click();
}

void TFrameSpeedButton::Click() {
  TClickSourceScope Scope(ClickSource, 1);
  TStdControl::Click();
}

// ---- TFrameScrollBar ----

void TFrameScrollBar::Create(TDrawFrame* AFrame, TSide ASide) {
  TFrameControl::Create(AFrame);
  AcceptWheel = false;
  Side = ASide;
  SmallChange = 0.01f;
  LargeChange = 0.1f;
}

void TFrameScrollBar::SetSmallChange(float V) {
  if (V == SmallChange) return;
  SmallChange = V;
  Changed(nullptr);
}

void TFrameScrollBar::SetLargeChange(float V) {
  if (V == LargeChange) return;
  LargeChange = V;
  Changed(nullptr);
}

void TFrameScrollBar::ParamsChanged() {}

void TFrameScrollBar::SetParams(bool Notify, float P, float S) {
  P = std::clamp(P, 0.0f, 1.0f);
  S = std::clamp(S, 0.0f, 1.0f);
  if (P == Position && S == PageSize) return;
  Position = P;
  PageSize = S;
  ParamsChanged();
  if (Notify) Changed(nullptr);
}

// ---- free functions ----

void StripHotkey(UnicodeString& Result, const UnicodeString& Text) {
  Result.clear();
  Result.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] != u'&') {
      Result += Text[I];
      continue;
    }
    // The "&" goes; the character after it is kept without being examined.
    if (++I < Text.size()) Result += Text[I];
  }
}

TFrameScrollBar* CreateHorzScrollBar(TDrawFrame* Frame, const UnicodeString& ID) {
  return ScrollBarCreator ? ScrollBarCreator(Frame, sBottom, ID) : nullptr;
}

TFrameScrollBar* CreateVertScrollBar(TDrawFrame* Frame, const UnicodeString& ID) {
  return ScrollBarCreator ? ScrollBarCreator(Frame, RightToLeftLayout ? sLeft : sRight, ID) : nullptr;
}

void kxStdFrameControls_Init() {
  StripHotkeyFunc = StripHotkey;
  FocusHelperFunc = GetFocusHelper;
}

void kxStdFrameControls_Final() {
  StripHotkeyFunc = nullptr;
  FocusHelperFunc = nullptr;
}
