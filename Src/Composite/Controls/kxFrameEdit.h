#pragma once
// The edit box: a frame drawn around a TFrameEditText, with zero, one or two
// small buttons at its right end (a drop-down button, or an upper and a lower
// button as in a spin box). TEditStyle, kept in the style item "edit", lays
// the parts out and draws each one procedurally into a small image named by
// its size, fade and states, so an unchanged part is not drawn again. The
// frame and the buttons fade their highlight in over 50 ms and out over
// 30 ms. TRepeatHelper turns a held button into repeated clicks.
//
// Parts: 0 the whole box, 1 the (lower) button, 2 the upper button.
// Main thread only.

#include <cstdint>

#include "Src/Composite/Controls/kxAniState.h"
#include "Src/Composite/Controls/kxStdFrameEdit.h"
#include "Src/Composite/Controls/kxStyledControls.h"

class TImage;
class TControlStyles;

struct TEditPartLayout {
  TRect Rect;
  uint32_t FadeOut;
  uint32_t FadeIn;
};

struct TEditLayout {
  TEditPartLayout Parts[3];
  int32_t PartCount;
  TRect TextRect;
  TRect InnerRect;  // the box less its border and the button column
};

class TEditStyle : public TCustomStyle {
  KX_CLASS(TEditStyle, TCustomStyle)
 public:
  // The style of AItem for AStyles' scale, added to the item's objects.
  void Create(TControlStyles* AStyles, TStyleItem* AItem);

  // The box size whose text rectangle is exactly CW x CH.
  virtual TPoint SizeForContent(int32_t CW, int32_t CH, int32_t Buttons);
  // The parts of a W x H box with Buttons buttons (0..2; others give none).
  virtual void Layout(TEditLayout& L, int32_t W, int32_t H, int32_t Buttons);
  // Draws the given piece (0 the box, 1 and 2 its buttons) at W x H into
  // Image unless Image already shows exactly this size, fade and states;
  // whether Image changed. Fade 0..1.
  virtual bool RenderPart(TImage*& Image, int32_t Part, int32_t W, int32_t H, int32_t Buttons, float Fade,
                          bool Pressed, bool Enabled);

  TControlStyles* Styles = nullptr;  // not owned
};

// The edit style of Styles' scale from the item "edit", made on first use;
// nil without styles.
TEditStyle* GetEditStyle(TControlStyles* Styles);

struct TEditPartState {
  TImage* Image = nullptr;  // one reference
  TAniState Fade;
};

class TFrameEdit : public TFrameControl {
  KX_CLASS(TFrameEdit, TFrameControl)
 public:
  // The style, the "def" font, the text part as a child (whose changes and
  // pointer notices the box hears); no buttons, automatic height.
  void Create(TDrawFrame* AFrame);
  // Releases the part images, then the inherited clean-up.
  void Dispose() override;

  UnicodeString GetText() const;
  void SetText(const UnicodeString& Text);
  // 0..2; other values give 0. A change lays the box out again.
  void SetButtonCount(int32_t N);
  int32_t GetButtonCount() const { return ButtonCount; }
  // Turning it on sizes the box to its width again.
  void SetAutoHeight(bool Value);
  bool GetAutoHeight() const { return AutoHeight; }
  void SetFont(const TFontParams& AFont);
  void SetFontColors(const TFontColors& Colors);
  TFrameEditText* GetTextPart() const { return TextPart; }
  const TEditLayout& GetLayout() const { return FLayout; }
  TEditStyle* GetStyle() const { return Style; }
  // The part under the pointer (-1 none) and the part held by the left button.
  int32_t GetHotPart() const { return HotPart; }
  int32_t GetPressedPart() const { return PressedPart; }
  // The fade value of part I.
  float GetPartFade(int32_t I);
  TImage* GetPartImage(int32_t I) const { return PartStates[I].Image; }

  // Lays out for the current size and buttons, places the text part and
  // renders the parts.
  void Relayout();
  // Every running fade jumps to its end, then the parts are rendered: for
  // pictures that must not depend on the clock.
  void FinishFades();
  // Renders every part; invalidates when asked and something changed.
  // Whether something changed.
  bool RenderParts(bool Invalidate);

  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  void Paint(TDrawSurface* Surface) override;
  int32_t MouseHitTest(TMouseData* Mouse) override;
  void MouseEvent(TMouseData* Mouse) override;
  void MouseLeave() override;
  void EnabledChanged() override;
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;
  void Resized() override;
  void FocusChanged() override;
  void TickEvent() override;
  void GetFont(TFontParams& AFont) override;
  int32_t GetPreferredWidth() override;
  int32_t GetHeightForWidth(int32_t AWidth) override;

 protected:
  // Fades the given piece towards Hot; a running fade ticks, a stopped one renders now.
  void SetPartHot(int32_t Part, bool Hot);
  // Focused (the box or its text part), or the pointer over box or text.
  bool IsFrameHot();
  bool AnyFadeActive();

  TEditStyle* Style = nullptr;  // shared, not owned
  TEditLayout FLayout{};
  TEditPartState PartStates[3];
  bool OverBox = false;
  bool OverText = false;
  int32_t PressedPart = -1;
  TFrameEditText* TextPart = nullptr;  // child control
  bool AutoHeight = true;
  TFontParams Font;
  int32_t ButtonCount = 0;
  int32_t HotPart = -1;
};

TFrameEdit* CreateFrameEdit(TDrawFrame* Frame);
// True when Obj is an editor; Edit is then its parent when that is an edit
// box, else nil.
bool GetEditOfText(TObject* Obj, TFrameEdit*& Edit);

// Repeats a held button's click: the first at once (the box's own), the
// next after Delay, then every Interval while the pointer stays on it.
class TRepeatHelper : public TEventHandler {
  KX_CLASS(TRepeatHelper, TEventHandler)
 public:
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;

  TFrameEdit* Edit = nullptr;  // not owned; the helper lives in its tags
  uint32_t Delay = 500;
  uint32_t Interval = 100;
  uint32_t LastTime = 0;
  bool Running = false;
  int32_t Part = 0;
};

// The box's helper (made and added to its tags when missing), listening to
// its clicks and ticks; Delay 0 means 500 ms and Interval 0 100 ms.
TRepeatHelper* AttachRepeatHelper(TFrameEdit* Edit, uint32_t Delay, uint32_t Interval);
