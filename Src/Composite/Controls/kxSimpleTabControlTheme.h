#pragma once
// The simple tab theme: a classic bevelled look in the control styles' 3D
// colours. Every number is in pixels and unscaled, including the page
// rectangle, which keeps a fixed 22 + 4 pixels for the strip whatever the
// text height (so large fonts may overlap it). Its initialisation makes it
// DefaultTabThemeClass.
//
// Main thread only.

#include "Src/Composite/Controls/kxThemedTabControl.h"

class TSimpleTabControlTheme : public TFrameTabControlTheme {
  KX_CLASS(TSimpleTabControlTheme, TFrameTabControlTheme)
 public:
  void Init(TControlStyles* AStyles, TStyleItem* AItem) override;
  TTabAlign GetDefaultAlign() override;
  int32_t GetReservedInteger() override;
  void GetFont(TFontParams& Font) override;
  // The height of "Wg" in the default font + 4; 22 without a frame or text.
  int32_t GetTextHeight(TDrawFrame* Frame) override;
  TRect GetTabContentRect(TSize Size) override;
  void GetCaptionOffset(TTabPartState Flags, int32_t& DX, int32_t& DY) override;
  TRect GetPageRect(TSize Size, TTabsLocation Location) override;
  TRect GetArrowRect(TDrawFrame* Frame, TSize Size, int32_t AIndex, TTabsLocation Location) override;
  TRect GetTabsRect(TDrawFrame* Frame, TSize Size, bool WithArrows, TTabsLocation Location) override;
  int32_t GetTabWidth(int32_t TextWidth) override;
  // "b" at the bottom, then "s" selected (or pushed), "h" hot.
  void GetStateKey(std::string& Key, TTabPartState Flags, TTabsLocation Location) override;
  TImage* RenderBackground(const std::string& Key, int32_t StripHeight, TSize Size) override;
  TImage* RenderArrow(const std::string& Key, TTabArrow Direction, TSize Size) override;
  TImage* RenderTab(const std::string& Key, TTabPosition Position, TTabCutOff CutFlags, TSize Size,
                    TPoint& Offset) override;
  TObject* GetReservedObject() override;
};

void kxSimpleTabControlTheme_Init();
void kxSimpleTabControlTheme_Final();
