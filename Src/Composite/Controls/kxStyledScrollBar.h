#pragma once
// The styled scroll bar that ScrollBarCreator makes: two arrow squares at the
// ends, a track between them and a styled thumb whose length shows the page
// size. T is the style's thickness, round(16 x Scale): a vertical bar is T
// wide (a horizontal one T high) and its arrows are T x T.
//
// Zones of a vertical bar of height H (a horizontal bar swaps the axes):
// 1 the first arrow (0, 0, T, T), 2 the second (0, H - T, T, H), 3 the track
// before the thumb and 4 the track after it (each reaching half a thickness
// under the arrows and the thumb), 5 the thumb, 6 a tracking area around the
// bar (not used by the bar itself). The hit code of a point is the first of
// zones 1..4 holding it, 0 when the point lies on the thumb's shape (the
// thumb takes it) or in no zone.
//
// A left press on a zone steps once at once (arrows by the small change,
// track by the large change), again at the first device tick more than
// 450 ms later and then at each tick more than 50 ms after the last step.
// Leaving the zone pauses the repeat, coming back resumes it; paging stops
// once the thumb covers the pointer. Ticks are one-shot frame ticks, asked
// for again while a repeat is outstanding. Dragging the thumb sets the
// position from its place on the track.
//
// Main thread only.

#include <cstdint>

#include "Src/Composite/Controls/kxStdFrameControls.h"
#include "Src/Composite/Controls/kxStyledControls.h"

class TImage;
class TStageView;

enum TIconState : uint8_t { is_Normal, is_Hot, is_Disabled };

// The parsed "scroll" item at one scale: the thickness and the arrow glyphs.
class TScrollStyle : public TCustomStyle {
  KX_CLASS(TScrollStyle, TCustomStyle)
 public:
  // The twelve glyphs, then the inherited clean-up.
  void Dispose() override;
  // Thickness := round(16 x Scale) in single precision, halves to even.
  void Init() override;

  TImage* Images[4][3] = {};  // [TSide][TIconState], owned, made on first use
  int32_t Thickness = 0;
};

// The "scroll" item's style for Control's styles at their scale; nil without
// styles.
TScrollStyle* GetScrollStyle(TFrameControl* Control);
// The side of an arrow glyph for a thickness T: round(T / 2) in single
// precision, one more when its parity differs from T's so the glyph centres
// exactly.
int32_t ScrollGlyphSize(int32_t T);
// The arrow glyph pointing toward Side (left, up, right, down) in the colour
// of State ("max" ramp colour at 1.0, at 0.5 when disabled, "selcolor" when
// hot); made once and kept by Style. nil without a style or the icon.
TImage* GetScrollArrowImage(TScrollStyle* Style, TSide Side, TIconState State);

class TStyledScrollBar : public TFrameScrollBar {
  KX_CLASS(TStyledScrollBar, TFrameScrollBar)
 public:
  // The bar of Kind (no wheel events), its style and its thumb, made on the
  // bar's child frame without wheel events either, dragging through
  // ScrollThumbDrag.
  void Create(TDrawFrame* AFrame, TSide Kind);
  // The arrow views and the thumb reference go, then the inherited clean-up.
  void Dispose() override;

  // The thickness of the style; 16 without one.
  int32_t Thickness() const;
  // The rectangle of zone 1..6 in control coordinates; empty for others.
  TRect GetScrollZoneRect(int32_t Zone);
  // The hit code of a control point (see the header comment).
  int32_t HitCode(int32_t X, int32_t Y);
  // Places and sizes the thumb from the position and the page size; nothing
  // while Busy.
  void LayoutScrollThumb();
  // The thumb's OnDrag: clamps (X, Y) onto the track and sets the position.
  void ScrollThumbDrag(int32_t& X, int32_t& Y);
  // One step of the active zone; ends the repeat once the pointer has left
  // the zone or lies on the thumb.
  void StepScrollZone();
  void StartScrollRepeat();
  void StopScrollRepeat();
  // Hot := V, repainting the arrows when it changed.
  void SetHot(bool V);

  // Does nothing, not even the inherited handling.
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  void Paint(TDrawSurface* Surface) override;
  int32_t MouseHitTest(TMouseData* Mouse) override;
  void MouseEvent(TMouseData* Mouse) override;
  void MouseLeave() override;
  void EnabledChanged() override;
  // A vertical bar is Thickness wide, a horizontal one Thickness high.
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;
  void Resized() override;
  // The repeat step; no inherited call.
  void TickEvent() override;
  bool HitTest(int32_t X, int32_t Y) override;
  void ParamsChanged() override;

  TScrollStyle* Style = nullptr;      // not owned
  TStageView* ArrowView1 = nullptr;   // one reference
  TStageView* ArrowView2 = nullptr;   // one reference
  TStyledThumb* Thumb = nullptr;      // a child
  int32_t Busy = 0;
  bool Hot = false;
  bool PaintedHot = false;
  bool PaintedEnabled = false;
  int32_t ActiveZone = 0;
  int32_t PaintedZone = 0;
  TPoint LastMouse{};
  int32_t LastStep = 0;
  int32_t TickRequests = 0;
  int32_t InTick = 0;

 private:
  // Zone 1 or 2's background view and glyph.
  void PaintScrollArrow(TDrawSurface* Surface, int32_t Zone, TStageView*& View);
  // Whether (X, Y) lies on the thumb's hit shape.
  bool OnThumb(int32_t X, int32_t Y);
};

// A styled bar on Frame on side Kind named Name (ScrollBarCreator).
TFrameScrollBar* CreateStyledScrollBar(TDrawFrame* Frame, TSide Kind, const UnicodeString& Name);

void kxStyledScrollBar_Init();
void kxStyledScrollBar_Final();
