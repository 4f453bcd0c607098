#pragma once
// Colour and control styles: the ready-made states, fonts and named colours
// every control needs from one style store (TColorStyles), plus the device
// scale and the checker pattern (TControlStyles, what a frame control's
// GetStyles answers). Immutable after construction but for the pattern, made
// on first request. Main thread only.

#include <cstdint>

#include "core/SysObj.h"
#include "imaging/kxColorTypes.h"

class TFrameDevice;
class TImage;
class TStageView;
class TStyleItem;
class TStyleState;
class TStylesStore;

class TColorStyles : public TRefObject {
  KX_CLASS(TColorStyles, TRefObject)
 public:
  // Keeps a reference to Store (nil: every colour stays 0) and resolves at Scale.
  void Create(TStylesStore* AStore, float Scale);
  void Dispose() override;
  // Reads the standard states at Scale and derives the fonts and colours.
  void Resolve(float Scale);

  TStylesStore* Store = nullptr;  // one reference
  TStyleState* DefState = nullptr;
  TStyleState* TextState = nullptr;
  TStyleState* SelState = nullptr;
  TStyleState* InfoState = nullptr;
  TFontParams DefaultFont;
  TFontParams TextFont;
  TFontParams SelectedFont;
  TFontParams DialogLinkFont;
  TFontParams LinkFont;
  TColor BackColor = 0;
  TColor TextBackColor = 0;
  TColor SelBackColor = 0;
  TColor FrameColor = 0;
  TColor TextFrameColor = 0;
  TColor SelFrameColor = 0;
  TColor Light3D = 0;
  TColor HiLight3D = 0;
  TColor Shadow3D = 0;  // the text colour of disabled controls
  TColor DkShadow3D = 0;
  TColor InfoBackColor = 0;
  TColor DialogColor = 0;
  TColor ShadeColor = 0;
  TColor TintColor = 0;
};

class TControlStyles : public TColorStyles {
  KX_CLASS(TControlStyles, TColorStyles)
 public:
  // Resolves unscaled first, then at the device's scale (its DPI x (1/96)).
  void Create(TStylesStore* AStore, TFrameDevice* Device);
  // Releases the pattern, then the inherited clean-up.
  void Dispose() override;
  TStyleItem* GetStyleItem(const UnicodeString& Name);
  // The state at ScaleX.
  TStyleState* GetStyleState(const UnicodeString& ItemName, const UnicodeString& StateName);
  [[nodiscard]] TImage* GetIcon(const UnicodeString& Name, int32_t Width, int32_t Height, TColor Color,
                                int32_t Angle);
  bool IsDark() const;
  // A 32 x 32 checkerboard of single pixels in the "max" colour on
  // transparent black, (0, 0) coloured; made on first request, kept.
  TImage* GetPatternImage();

  double ScaleX = 0, ScaleY = 0;
  TImage* Pattern = nullptr;  // owned
};
