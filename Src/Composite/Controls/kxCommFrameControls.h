#pragma once
// Two simple visual controls.
//
// TFramePanel is a rectangle filled with a colour or tiled with an image; it
// can show one line of text and hold child controls. Its font is the
// parent's (greyed while disabled, on the panel's colour) until SetFont gives
// it one of its own.
//
// TFrameImage shows a TImage through an optional affine transform (a basis
// mapping image space into control space, ViewOffset being the image point
// placed at the basis origin), with opacity, a background colour, a
// half-transparent look while disabled and hit testing by pixel alpha. With
// the default HitAlpha (256) an image control never takes the mouse.
//
// Main thread only.

#include <cstdint>

#include "Src/Composite/Controls/kxFrameControls.h"
#include "core/kxFloatTypes.h"
#include "drawing/kxDrawSurface.h"

class TImage;

enum THAlign : uint8_t { ha_Center, ha_Left, ha_Right };
// How a control answers the mouse: never hit, hit inside the bounds, or hit
// and a left press clicks.
enum TControlMouseMode : uint8_t { cmm_Transparent, cmm_Custom, cmm_Click };
// What TFrameImage.SetImage resets.
enum TImageSetMode : uint8_t { ism_ResetTransformAndAutoSize, ism_ResetTransformOnly, ism_NoReset };
enum TDisableImageMode : uint8_t { dim_Semitransparent, dim_None };

class TFramePanel : public TFrameControl {
  KX_CLASS(TFramePanel, TFrameControl)
 public:
  void Create(TDrawFrame* AFrame);
  void Dispose() override;

  // Nothing when C is the current colour or a BackImage is set.
  void SetColor(TColor C);
  // Tiles Image over the panel (Color is then ignored); nil removes it.
  // TakeOver hands the caller's reference to the panel. Setting the image the
  // panel already shows changes nothing (a handed-over reference is given
  // back).
  void SetBackImage(TImage* Image, bool TakeOver);
  void SetText(const UnicodeString& T);
  // Makes Params the panel's own font (children follow it).
  void SetFont(const TFontParams& Params);
  void SetTextAlign(THAlign A);
  // Clips the children to the panel's bounds.
  void SetClip(bool V);
  void SetMouseMode(TControlMouseMode M) { MouseMode = M; }
  bool IsMouseTransparent() const { return MouseMode == cmm_Transparent; }

  void GetPaintBounds(TRect& Rect) override;
  void Paint(TDrawSurface* Surface) override;
  void MouseEvent(TMouseData* Mouse) override;
  void EnabledChanged() override;
  void Resized() override;
  void GetFont(TFontParams& Font) override;
  bool HitTest(int32_t X, int32_t Y) override;
  int32_t GetPreferredWidth() override;
  int32_t GetHeightForWidth(int32_t AWidth) override;

  TImage* BackImage = nullptr;  // one reference
  TColor Color = 0;
  UnicodeString Text;
  TFontParams OwnFont;
  bool HasOwnFont = false;
  TTextElement* TextElement = nullptr;  // owned
  int32_t TextX = 0, TextY = 0;
  bool Clip = false;
  THAlign TextAlign = ha_Center;
  TControlMouseMode MouseMode = cmm_Custom;

 protected:
  // A new text element from the panel's font, then LayoutPanelText.
  void RebuildText();
  // TextX, TextY and Baseline from the alignment and the text's size.
  void LayoutPanelText();
};

class TFrameImage : public TFrameControl {
  KX_CLASS(TFrameImage, TFrameControl)
 public:
  void Create(TDrawFrame* AFrame);
  void Dispose() override;

  // Shows Image; Owns makes the control release it when it is replaced or
  // disposed. Mode says what is reset (see TImageSetMode).
  void SetImage(TImage* AImage, bool Owns, TImageSetMode Mode);
  void ResetTransform();
  // Image point ViewOffset lands at control point Origin; the image's axes
  // are AxisX and AxisY.
  void SetTransform(TFloatPoint Origin, TFloatPoint AViewOffset, TFlatVector AxisX, TFlatVector AxisY);
  // Scales by Scale about the fractions (FX, FY) of the control and image.
  void SetScaleAround(float Scale, float FX, float FY);
  // Sizes the control to the image at the device scale and scales the image
  // to it (nothing at scale 1 unless Force).
  void FitToDeviceScale(bool Force);
  void SetViewOffset(TFloatPoint P);
  void SetOrigin(TFloatPoint P);
  void SetNearest(bool V);
  void SetOpacity(float O);
  virtual void SetBackColor(TColor C);
  void SetHitAlpha(int32_t A) { HitAlpha = A; }
  void SetDisableMode(TDisableImageMode M);

  bool IsDrawable() const;
  // The image's rectangle in control coordinates (empty without an image or
  // with a transform that cannot be inverted).
  TRect GetImageBounds() const;
  // A control point in image coordinates.
  TFloatPoint ControlToImage(float X, float Y) const;
  // The half-alpha copy of the image, made once per image.
  TImage* GetDisabledImage();

  void EnabledChanged() override;
  void GetPaintBounds(TRect& Rect) override;
  void Paint(TDrawSurface* Surface) override;
  bool HitTest(int32_t X, int32_t Y) override;

  TImage* Image = nullptr;
  TImage* DisabledImage = nullptr;  // owned
  bool OwnsImage = false;
  TBasis Basis{};
  TFloatPoint ViewOffset{};
  bool Shifted = false;
  bool Invertible = false;
  TDrawTransform Transform{};
  TColor BackColor = 0;
  int32_t HitAlpha = 256;
  TDisableImageMode DisableMode = dim_Semitransparent;

 protected:
  // The transform's offset and Shifted from the basis and ViewOffset.
  void UpdateOffset();
  void Invalidate() { InvalidateFrameControl(); }
};

// A named panel on Frame.
TFramePanel* CreateFramePanel(TDrawFrame* Frame, const UnicodeString& Name);
// An image control on Frame.
TFrameImage* CreateFrameImage(TDrawFrame* Frame);
