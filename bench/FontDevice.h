// A window stand-in for the text benchmarks: a frame device of scale 1 whose
// text elements and font sizes come from the font services, with no screen.
#pragma once

#include "drawing/kxDrawFrames.h"
#include "imaging/kxImageTextElement.h"

namespace benchtext {

class TBenchDevice : public TFrameDevice {
  KX_CLASS(TBenchDevice, TFrameDevice)
 public:
  void Create() { TFrameDevice::Create(96.0f, 96.0f); }
  void SetTicking(bool) override {}
  TPoint GetScreenOrigin(TDrawFrame*) override { return {0, 0}; }
  void InvalidateRect(const TRect&) override {}
  TTextElement* CreateTextElement(const UnicodeString& T, int32_t Start, int32_t Count, const TFontParams& Font,
                                  int32_t Flags) override {
    return NewImageTextElement(T, Start, Count, Font, Flags);
  }
  void GetFontSize(TFontSize& Size, const TFontParams& Font) override { QueryFontSize(Size, Font); }
};

}  // namespace benchtext
