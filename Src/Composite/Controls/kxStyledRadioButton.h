#pragma once
// The styled radio button that RadioButtonCreator makes: its circle is a
// styled thumb painted from the "radiobtn" states (def, hot, down, press,
// disabled, the "hittest" shape) with the "CheckOpt" mark as the thumb's
// overlay while checked; the caption sits beside it as in the check box. A
// left press on the circle or the caption focuses the button, which checks
// it, and clicks. A disabled radio button ignores presses and thumb clicks.
//
// Main thread only.

#include <cstdint>

#include "Src/Composite/Controls/kxStyledCheckBox.h"

class TRadioButtonStyle : public TCheckBoxStyle {
  KX_CLASS(TRadioButtonStyle, TCheckBoxStyle)
 public:
  // "CheckOpt" for every kind.
  UnicodeString GetImageName(int32_t Kind) override;
};

class TStyledRadioButton : public TFrameRadioButton {
  KX_CLASS(TStyledRadioButton, TFrameRadioButton)
 public:
  // The standard radio button, its style, the focus helper's notice, the
  // thumb (clicking at the press) and the automatic size.
  void Create(TDrawFrame* AFrame);

  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  void MouseEvent(TMouseData* Mouse) override;
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;
  // Only the caption; the thumb takes the hits on the circle.
  bool HitTest(int32_t X, int32_t Y) override;
  TFrameCaption* GetCaption() override;
  void UpdateLayout() override;
  // The mark in the colour of the enabled state at this moment.
  void StateChanged() override;

  TRadioButtonStyle* Style = nullptr;  // not owned
  TFocusHelper* FocusHelper = nullptr;
  TFrameCaption* Caption = nullptr;  // a child, made on first request
  TStyledThumb* Thumb = nullptr;     // a child
};

TFrameRadioButton* CreateStyledRadioButton(TDrawFrame* Frame, const UnicodeString& Name);

void kxStyledRadioButton_Init();
void kxStyledRadioButton_Final();
