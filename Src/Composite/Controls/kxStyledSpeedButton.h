#pragma once
// The styled tool button that SpeedButtonCreator makes. Its sizes come from
// the "spdbtn" style item (the light theme answers it from its own section):
// the minimum size (def_w + the drop-down part, def_h), the drop-down part's
// width and the caption's margins, all scaled. The state image ("disabled",
// "down", "hot", "def"; a flat button shows none while idle or disabled) is
// made for exactly the button's size; the "hittest" state gives its shape.
//
// Hit codes: 2 on the drop-down part (X >= Width - DropWidth, with the part
// on), 1 elsewhere on the shape, 0 off it. A left press on the drop-down part
// clicks it at once (ClickSource 2) without a pressed look; a press on the
// button part clicks at the release over the shape (ClickSource 1).
//
// Main thread only.

#include <cstdint>

#include "Src/Composite/Controls/kxStdFrameControls.h"
#include "Src/Composite/Controls/kxStyledControls.h"

class TImage;
class TStageView;
class TStyleState;

// The parsed "spdbtn" item at one scale, in device pixels. The keys come
// from the styles text: a missing, unreadable or non-finite value gives the
// default and every value is held to +-4096 design units before scaling.
class TSpeedButtonStyle : public TCustomStyle {
  KX_CLASS(TSpeedButtonStyle, TCustomStyle)
 public:
  // Both glyphs, then the inherited clean-up.
  void Dispose() override;
  // Reads "def_w", "def_h", "drop_w" (integers, scaled in single precision)
  // and "content_marg" (scaled in double precision), each rounded.
  void Init() override;

  // (DefWidth + D, DefHeight), D the drop-down part's width or 0.
  TPoint GetMinSize(bool DropDown) const;
  // A caption of (CW, CH) plus the margins and the drop-down part.
  TPoint GetContentSize(int32_t CW, int32_t CH, bool DropDown) const;
  // The caption's rectangle inside a button of W x H.
  TRect GetContentRect(int32_t W, int32_t H, bool DropDown) const;

  int32_t DefWidth = 32;
  int32_t DefHeight = 32;
  int32_t DropWidth = 16;
  float ContentMargins[4] = {5, 5, 5, 5};  // left, top, right, bottom; whole pixels
  TImage* Glyphs[2] = {};                  // "DropDown", "DropDownSep"; owned
};

// The "spdbtn" item's style for Control's styles at their scale; nil without
// styles.
TSpeedButtonStyle* GetSpeedButtonStyle(TFrameControl* Control);
// Glyph Index (0 the arrow, 1 the separator) at DropWidth x DefHeight in the
// "max" ramp colour, made once and kept by Style; nil without the icon.
TImage* GetSpeedButtonGlyph(TSpeedButtonStyle* Style, int32_t Index);

class TStyledSpeedButton : public TFrameSpeedButton {
  KX_CLASS(TStyledSpeedButton, TFrameSpeedButton)
 public:
  // The standard speed button (flat, no tab stop), its style and its state.
  void Create(TDrawFrame* AFrame);
  // The views go and the state is forgotten, then the inherited clean-up.
  void Dispose() override;

  // SetSize(Width, Height): applies the minimum and automatic sizes.
  void UpdateSize() { SetSize(Width, Height); }
  // Chooses the state (see the header comment); a new one drops the view,
  // repaints and lays the caption out.
  void UpdateSpeedButtonState();
  // The caption at the content rectangle; the baseline follows it.
  void LayoutSpeedButtonCaption();
  // Latched down, or pressed with the pointer over the shape.
  bool IsSpeedButtonShownDown() const { return Down || (MouseDown && Hot); }
  // The state's view at the button's size; whether there is one.
  bool EnsureView();
  // The "hittest" view at the button's size; whether there is one.
  bool EnsureHitView();
  // The hit code of a control point (see the header comment).
  int32_t HitCode(int32_t X, int32_t Y);
  void SetHot(bool V);

  // Caption notifications resize the button and lay the caption out.
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  void GetPaintBounds(TRect& Rect) override;
  void Paint(TDrawSurface* Surface) override;
  int32_t MouseHitTest(TMouseData* Mouse) override;
  void MouseEvent(TMouseData* Mouse) override;
  void MouseLeave() override;
  void EnabledChanged() override;
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;
  void Resized() override;
  void GetFont(TFontParams& Font) override;
  bool HitTest(int32_t X, int32_t Y) override;
  void SetFixedSize(bool V) override;
  void SetFlat(bool V) override;
  void DownChanged() override;
  void DropDownChanged() override;
  // Made on first call: centred, no text filter, listened to (1, 16, 17).
  TFrameCaption* GetCaption() override;

  TSpeedButtonStyle* Style = nullptr;  // not owned
  TFrameCaption* Caption = nullptr;    // a child, made on first request
  TStyleState* State = nullptr;        // nil: no background
  TStageView* View = nullptr;          // one reference
  TStageView* HitView = nullptr;       // one reference
  bool Hot = false;
  bool MouseDown = false;

 private:
  // The drop-down glyph's top-left.
  TPoint GlyphOrigin(TImage* Glyph) const;
};

// A styled speed button on Frame named Name (SpeedButtonCreator).
TFrameSpeedButton* CreateStyledSpeedButton(TDrawFrame* Frame, const UnicodeString& Name);

void kxStyledSpeedButton_Init();
void kxStyledSpeedButton_Final();
