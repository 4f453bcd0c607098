#pragma once
// The styled push button that ButtonCreator makes: a state image of the "btn"
// style item ("disabled", "down", "hot", "focused", "def", first match wins)
// generated for exactly the button's size, a hit shape from the item's
// "hittest" state, sizes from the item's keys and the caption placed inside
// the scaled content margins. A press dragged off the shape shows "hot" and
// clicks only when released back over it; Space held shows "down" and clicks
// once at its release. Enter and Esc are the window's button helper's.
//
// Main thread only.

#include <cstdint>

#include "Src/Composite/Controls/kxStdFrameControls.h"

class TStageView;
class TStyleItem;
class TStyleState;

// The parsed "btn" item: unscaled values only, so one object serves every
// scale; found in the item's object list by class and released with it.
// "def_w" and "content_marg" come from the styles text: a missing, unreadable
// or non-finite value gives the default (85, and 5 for each margin) and
// every value is held to +-4096 design units.
class TButtonStyle : public TRefObject {
  KX_CLASS(TButtonStyle, TRefObject)
 public:
  // Reads the item's keys.
  void Init(TStyleItem* AItem);
  // The margins' pixel sums: round((left + right) x ScaleX), round((top +
  // bottom) x ScaleY).
  int32_t MarginX(double ScaleX) const;
  int32_t MarginY(double ScaleY) const;
  // The caption's rectangle inside a button of W x H.
  TRect GetContentRect(int32_t W, int32_t H, double ScaleX, double ScaleY) const;
  // (W0, H0): the scaled default width and the text height plus the margins.
  // The text height is measured through Frame once (a frame without a
  // device answers 0, so it is measured again next time).
  TPoint GetPreferredSize(TDrawFrame* Frame, double ScaleX, double ScaleY);

  TStyleItem* Item = nullptr;  // not owned
  int32_t DefWidth = 85;
  double TextHeight = 0;  // design units; 0 until measured
  float ContentMargins[4] = {5, 5, 5, 5};  // left, top, right, bottom
};

class TStyledButton : public TFrameButton {
  KX_CLASS(TStyledButton, TFrameButton)
 public:
  // The standard button, its style, the focus helper's notice, and the size
  // the style gives.
  void Create(TDrawFrame* AFrame);
  // The inherited clean-up, then the views.
  void Dispose() override;

  // SetSize(Width, Height): applies the automatic size.
  void UpdateSize() { SetSize(Width, Height); }
  // Chooses the state; a new state or size drops the view, lays the caption
  // out and repaints.
  void UpdateButtonState();
  // The caption at the content rectangle; the baseline follows it.
  void LayoutButtonCaption();
  // The view of the state at the button's size, fetched when missing;
  // whether there is one.
  bool EnsureView();
  void SetHot(bool V);
  double GetScaleX();
  double GetScaleY();

  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  void DeviceChanged() override;
  void GetPaintBounds(TRect& Rect) override;
  void Paint(TDrawSurface* Surface) override;
  void MouseEvent(TMouseData* Mouse) override;
  void MouseLeave() override;
  void EnabledChanged() override;
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;
  void Resized() override;
  void FocusChanged() override;
  void KeyEvent(TKeyboardData* Data) override;
  void GetFont(TFontParams& Font) override;
  bool HitTest(int32_t X, int32_t Y) override;
  int32_t GetPreferredWidth() override;
  int32_t GetHeightForWidth(int32_t AWidth) override;
  void CaptionChanged() override;
  void DefaultChanged() override;
  void DownChanged() override;
  void SetAutoSizeWidth(uint8_t Flags) override;
  void SetAutoSizeHeight(uint8_t Flags) override;

  TButtonStyle* Style = nullptr;  // not owned
  TStyleState* State = nullptr;
  TStageView* View = nullptr;     // one reference
  TStageView* HitView = nullptr;  // one reference
  bool Hot = false;
  bool MouseDown = false;
  bool KeyDown = false;
  TFocusHelper* FocusHelper = nullptr;  // the root's

 private:
  int32_t ContentWidth();
  int32_t ContentHeight(int32_t W);
};

// The "btn" item's TButtonStyle for Button's styles, made on first request;
// nil without styles.
TButtonStyle* GetButtonStyle(TFrameControl* Button);
// A styled button on Frame named Name (ButtonCreator).
TFrameButton* CreateStyledButton(TDrawFrame* Frame, const UnicodeString& Name);

void kxStyledButton_Init();
void kxStyledButton_Final();
