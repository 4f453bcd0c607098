#pragma once
// A container whose children live on a content panel larger than the visible
// area, moved inside a clipping viewport (the client panel). Up to two scroll
// bars from ScrollBarCreator sit on the right and bottom edges; with
// automatic bars (the default) a bar shows only when the content is strictly
// larger than the length left for it, each bar shortening the other axis. An
// optional top panel is a fixed strip above the viewport that always has
// the viewport's width.
//
// The scroll offset of an axis is the content panel's negated position,
// always within 0 .. content - client; a bar's position p gives the offset
// round((content - client) x p), halves to even. Moving or resizing the
// content panel from outside re-runs Realign, which clamps the offset and
// updates the bars; the box then notifies code 1 (Changed). The box itself
// is never hit; its children are. It handles no wheel events.
//
// Without a scroll bar creator (the styled bar's module not started) the box
// reports it once per box, makes no bar and still lays out its content.
//
// Main thread only.

#include <cstdint>

#include "Src/Composite/Controls/kxCommFrameControls.h"
#include "Src/Composite/Controls/kxStdFrameControls.h"
#include "core/EnumSet.h"

class TFrameScrollBox;

// orHorizontal: the bottom bar is shown; orVertical: the right bar.
using TScrollBars = TSet<TOrientation, uint8_t>;
static_assert(sizeof(TScrollBars) == 1);

// The steps of one scroll bar in pixels of content.
struct TScrollParams {
  int32_t SmallStep;
  int32_t LargeStep;
};
static_assert(sizeof(TScrollParams) == 8);

inline TScrollParams ScrollParams(int32_t SmallStep, int32_t LargeStep) { return {SmallStep, LargeStep}; }
inline bool SameScrollParams(const TScrollParams& A, const TScrollParams& B) {
  return A.SmallStep == B.SmallStep && A.LargeStep == B.LargeStep;
}
inline constexpr TScrollParams DefaultScrollParams{8, 64};

// The bar's small and large change as fractions of Range (the content size
// minus the client size of the bar's axis); nothing for a nil bar or a range
// that is not positive.
void ApplyScrollParams(TFrameScrollBar* Bar, int32_t Range, const TScrollParams& Params);

// The strip above the viewport: clipping, transparent, never hit; its width
// always follows the client panel's.
class TTopPanel : public TFramePanel {
  KX_CLASS(TTopPanel, TFramePanel)
 public:
  void Create(TDrawFrame* AFrame, TFrameScrollBox* AOwner);

  // Inherited, then the width := the client panel's width.
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;
  // The owner's Realign (the viewport moves under the strip), then inherited.
  void Resized() override;

  TFrameScrollBox* Owner = nullptr;  // not owned
};

class TFrameScrollBox : public TFrameControl {
  KX_CLASS(TFrameScrollBox, TFrameControl)
 public:
  // The client panel (clipping) and the content panel inside it, both
  // transparent and never hit; listens to the content panel's resizes and
  // moves. No bar exists before the first Realign.
  void Create(TDrawFrame* AFrame);

  // Realigns when the value changes.
  void SetAutoScrollBars(bool V);
  // Ignored with automatic bars; else, when it changes, stores it, realigns
  // and notifies code 1.
  void SetScrollBars(TScrollBars V);
  TScrollBars GetScrollBars() const { return ScrollBars; }
  // Stores a new value and applies it to that axis' bar at once.
  void SetHorzScrollParams(const TScrollParams& V);
  void SetVertScrollParams(const TScrollParams& V);
  // The strip above the viewport, made (and the box realigned) on first call.
  TTopPanel* GetTopPanel();
  TFramePanel* GetClientPanel() const { return ClientPanel; }
  TFramePanel* GetContentPanel() const { return ContentPanel; }
  TFrameScrollBar* GetHorzScrollBar() const { return HorzScrollBar; }
  TFrameScrollBar* GetVertScrollBar() const { return VertScrollBar; }
  // The scroll offset (the content panel's negated position).
  TPoint GetScrollOffset() const;

  // Bar positions move the content; content moves and resizes realign and
  // notify code 1.
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  // Realign, clip the frame to the box, then inherited.
  void Resized() override;
  // Every child control of the box is made inside the content panel.
  TDrawFrame* CreateChildFrame() override;
  // Never: the box's children take the hits.
  bool HitTest(int32_t X, int32_t Y) override;
  // Chooses the bars, places bars and panels and clamps the offset (see the
  // header comment).
  virtual void Realign();

  TScrollBars ScrollBars;
  TFrameScrollBar* HorzScrollBar = nullptr;  // a child, or nil
  TFrameScrollBar* VertScrollBar = nullptr;  // a child, or nil
  bool AutoScrollBars = true;
  TFramePanel* ClientPanel = nullptr;   // a child
  TFramePanel* ContentPanel = nullptr;  // a child of ClientPanel
  TTopPanel* TopPanel = nullptr;        // a child, or nil
  TScrollParams HorzScrollParams = DefaultScrollParams;
  TScrollParams VertScrollParams = DefaultScrollParams;
  TAllocFrameScrollBar BarCreator = nullptr;

 private:
  // The bar of Side made through BarCreator on a new child frame, listened
  // to; nil (reported once) without a creator.
  TFrameScrollBar* MakeBar(TSide Side);
  void FreeBar(TFrameScrollBar*& Bar);
  bool MissingCreatorReported = false;
  int32_t RealignDepth = 0;
};

// A named scroll box on Frame.
TFrameScrollBox* CreateFrameScrollBox(TDrawFrame* Frame, const UnicodeString& Name);
