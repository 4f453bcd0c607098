#pragma once
// The styled check box that CheckBoxCreator makes, and the box geometry and
// pictures it shares with the styled radio button. The box is a square of
// 13 design units, the caption starts 6 units after it (before it, and the
// box flush right, with RightToLeft); the row is the box's height. The
// pictures are vector icons of the style store in the ramp's colour at 1.0,
// or 0.5 while disabled: the empty box ("CheckBox"), then the mark of the
// state ("CheckNet" neutral, "Check" checked, "CheckBox" again unchecked).
//
// Hit codes: 2 the box, 3 the caption, 1 the gap between them, 0 none. A
// press and a release of the left button toggle when the last pointer move
// was over the control.
//
// Main thread only.

#include <cstdint>

#include "Src/Composite/Controls/kxStdFrameControls.h"
#include "Src/Composite/Controls/kxStyledControls.h"

class TCheckBoxStyle : public TCustomStyle {
  KX_CLASS(TCheckBoxStyle, TCustomStyle)
 public:
  // The six pictures, then the inherited clean-up.
  void Dispose() override;
  // BoxRect and Gap at Scale (single precision, halves to even).
  void Init() override;
  // The icon of a picture kind (a TCheckBoxState): "CheckNet", "Check",
  // else "CheckBox".
  virtual UnicodeString GetImageName(int32_t Kind);

  // The box in a control W wide; flush right with RightToLeft.
  TRect GetBoxRect(int32_t W, bool RightToLeft) const;
  // The caption's place for a caption C wide, kept inside 0 .. W.
  TRect GetCaptionRect(int32_t W, bool RightToLeft, int32_t C) const;
  // Box, gap and caption side by side.
  TPoint GetCheckSize(int32_t C) const;

  TRect BoxRect{};
  int32_t Gap = 0;
  TImage* Images[2][3] = {};  // [enabled][kind], owned, made on first use
};

class TStyledCheckBox : public TFrameCheckBox {
  KX_CLASS(TStyledCheckBox, TFrameCheckBox)
 public:
  // The standard check box, its style, the focus helper's notice and the
  // automatic size.
  void Create(TDrawFrame* AFrame);

  // The hit code of a point (see the header comment).
  int32_t HitCode(int32_t X, int32_t Y);
  void SetHot(uint8_t V) { Hot = V; }
  void SetPressed(bool V) { Pressed = V; }

  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  void GetPaintBounds(TRect& Rect) override;
  void Paint(TDrawSurface* Surface) override;
  int32_t MouseHitTest(TMouseData* Mouse) override;
  void MouseEvent(TMouseData* Mouse) override;
  void MouseLeave() override;
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;
  bool HitTest(int32_t X, int32_t Y) override;
  TFrameCaption* GetCaption() override;
  void UpdateLayout() override;
  void StateChanged() override;

  TCheckBoxStyle* Style = nullptr;  // not owned
  TFrameCaption* Caption = nullptr;  // a child, made on first request
  TFocusHelper* FocusHelper = nullptr;
  uint8_t Hot = 0;
  bool Pressed = false;

 private:
  // Focused, with a caption, and the focus shown.
  bool ShowsFocus();
  // The caption's text line, where the focus frame goes.
  TRect FocusRect();
};

// The picture of Kind for the enabled state, made on first use and kept by
// the style (nil when the icon is missing; it is asked for again next time).
TImage* GetCheckImage(TCheckBoxStyle* Style, int32_t Kind, bool Enabled);
// Image centred in Rect (halves toward zero), clipped to it; nothing for nil.
void DrawImageCentered(TDrawSurface* Surface, const TRect& Rect, TImage* Image);
// A caption for a check box or radio button: centred, hot keys stripped, its
// code 1 going to Owner.
TFrameCaption* CreateCheckCaption(TFrameControl* Owner);
TFrameCheckBox* CreateStyledCheckBox(TDrawFrame* Frame, const UnicodeString& Name);

void kxStyledCheckBox_Init();
void kxStyledCheckBox_Final();
