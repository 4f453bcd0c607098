/*
 * Scrolls a content panel behind a clipping viewport and keeps the bars, the viewport and the
 * offset in step. Realign is the hub: resizes of the box or strip, moves and resizes of the
 * content, and changed settings lead to it. The content panel's position is the only stored scroll
 * offset, so a bar's change just moves that panel, and the move event then runs Realign, which
 * writes the clamped offset back to the bar. Because Realign causes such events itself, it can
 * nest, and it writes a position only when it differs so that the nesting ends.
 */
#include "Src/Composite/Controls/kxFrameScrollBox.h"

#include <algorithm>

#include "core/Rounding.h"

namespace {

const char* const ModuleName = "kxFrameScrollBox";

// Bars never get shorter than this; the box clips them.
constexpr int32_t MinBarLength = 48;

// Realign settles after a few nested passes (a bar's new position moves the
// content, whose move realigns once more); a deeper nesting is a loop.
constexpr int32_t MaxRealignDepth = 8;

// The scroll offset of one axis: the content position negated, held to
// 0 .. Range.
int32_t ClampedOffset(int32_t ContentPos, int32_t Range) {
  // The inner max keeps the upper bound at 0 when the content is smaller than the viewport. With
  // Range 400, a content position of -450 gives 400 and one of 20 gives 0.
  return std::clamp(-ContentPos, 0, std::max(Range, 0));
}

}  // namespace

void ApplyScrollParams(TFrameScrollBar* Bar, int32_t Range, const TScrollParams& Params) {
  // The steps become fractions of the range, so 8 pixels over a range of 400 is 0.02. A range that
  // is not positive would divide by zero or turn the sign, so the bar then keeps its earlier
  // steps.
  if (!Bar || Range <= 0) return;
  Bar->SetSmallChange(float(double(Params.SmallStep) / double(Range)));
  Bar->SetLargeChange(float(double(Params.LargeStep) / double(Range)));
}

// ---- TTopPanel ----

void TTopPanel::Create(TDrawFrame* AFrame, TFrameScrollBox* AOwner) {
  TFramePanel::Create(AFrame);
  Owner = AOwner;
  SetClip(true);
  SetColor(0);
  SetMouseMode(cmm_Transparent);
}

void TTopPanel::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  TFramePanel::ConstrainSize(AWidth, AHeight);
  // The requested width is overridden, so callers can pass any width and only their height counts.
  if (Owner && Owner->ClientPanel) AWidth = Owner->ClientPanel->Width;
}

void TTopPanel::Resized() {
  // Realign also sizes this strip, so the two can call each other; RealignDepth bounds that.
  if (Owner) Owner->Realign();
  TFramePanel::Resized();
}

// ---- TFrameScrollBox ----

void TFrameScrollBox::Create(TDrawFrame* AFrame) {
  TFrameControl::Create(AFrame);
  BarCreator = ScrollBarCreator;
  AutoScrollBars = true;
  HorzScrollParams = DefaultScrollParams;
  VertScrollParams = DefaultScrollParams;
  // The inherited CreateChildFrame is named outright because the box's own override hands out
  // frames inside ContentPanel, which would make panels and bars scroll with the content.
  ClientPanel = New<TFramePanel>(TFrameControl::CreateChildFrame());
  ClientPanel->SetClip(true);
  ClientPanel->SetColor(0);
  ClientPanel->SetMouseMode(cmm_Transparent);
  ContentPanel = New<TFramePanel>(ClientPanel->CreateChildFrame());
  ContentPanel->SetColor(0);
  ContentPanel->SetMouseMode(cmm_Transparent);
  // Subscribed last, when both panels that HandleEvent and Realign work on exist.
  TEventsWithTags* E = ContentPanel->GetEvents();
  E->Subscribe(cnResized, this);
  E->Subscribe(cnAfterMove, this);
}

void TFrameScrollBox::SetAutoScrollBars(bool V) {
  if (V == AutoScrollBars) return;
  AutoScrollBars = V;
  Realign();
}

void TFrameScrollBox::SetScrollBars(TScrollBars V) {
  // With automatic bars the next Realign would rebuild the set anyway, so a value stored here
  // would be lost.
  if (AutoScrollBars || V == ScrollBars) return;
  ScrollBars = V;
  Realign();
  Changed(nullptr);
}

void TFrameScrollBox::SetHorzScrollParams(const TScrollParams& V) {
  if (SameScrollParams(V, HorzScrollParams)) return;
  HorzScrollParams = V;
  // Without a bar this does nothing; the stored steps reach a bar made later through Realign.
  ApplyScrollParams(HorzScrollBar, ContentPanel->Width - ClientPanel->Width, V);
}

void TFrameScrollBox::SetVertScrollParams(const TScrollParams& V) {
  if (SameScrollParams(V, VertScrollParams)) return;
  VertScrollParams = V;
  ApplyScrollParams(VertScrollBar, ContentPanel->Height - ClientPanel->Height, V);
}

TTopPanel* TFrameScrollBox::GetTopPanel() {
  if (!TopPanel) {
    TopPanel = New<TTopPanel>(TFrameControl::CreateChildFrame(), this);
    Realign();
  }
  return TopPanel;
}

TPoint TFrameScrollBox::GetScrollOffset() const {
  const TPoint P = ContentPanel ? ContentPanel->GetPosition() : TPoint{};
  return {-P.X, -P.Y};
}

TFrameScrollBar* TFrameScrollBox::MakeBar(TSide Side) {
  if (!BarCreator) {
    // The styled bar's module has not started: the box lays its content out
    // without bars rather than calling nothing.
    if (!MissingCreatorReported) {
      // Set before the report, so a report that throws is still not repeated on the next Realign.
      MissingCreatorReported = true;
      SYS_ASSERT(false, "No scroll bar creator", ModuleName, 61);
    }
    return nullptr;
  }
  TFrameScrollBar* Bar = BarCreator(TFrameControl::CreateChildFrame(), Side, {});
  if (!Bar) return nullptr;
  Bar->GetEvents()->Subscribe(cnChanged, this);
  // Spans the whole box for now; Realign shortens the bar once it knows whether the other one
  // shows.
  if (Bar->IsVertical())
    Bar->SetSize(0, Height);
  else
    Bar->SetSize(Width, 0);
  return Bar;
}

void TFrameScrollBox::FreeBar(TFrameScrollBar*& Bar) {
  // The field is cleared before the bar is freed, so an event raised during disposal finds no bar
  // here.
  if (TFrameScrollBar* B = std::exchange(Bar, nullptr)) Free(B);
}

void TFrameScrollBox::Realign() {
  // The box can be resized before Create has made both panels.
  if (!ClientPanel || !ContentPanel) return;
  if (RealignDepth >= MaxRealignDepth) {
    SYS_ASSERT(false, "Realign nested too deeply", ModuleName, 62);
    return;
  }
  ++RealignDepth;
  try {
    const int32_t W = Width, H = Height;
    const int32_t CW = ContentPanel->Width, CH = ContentPanel->Height;
    const int32_t TopH = TopPanel ? TopPanel->Height : 0;

    // 1. Automatic bars: a bar shows when the content is strictly larger
    // than the length left for it; each bar shortens the other axis.
    if (AutoScrollBars) {
      int32_t AW = W, AH = H - TopH;
      ScrollBars = {};
      // Ends because each bar enters the set once, even if MakeBar gave nil. A new vertical bar
      // needs another round, as the lost width may call for the horizontal one. In a 100 x 100 box
      // with 10-pixel bars and content of 95 x 120, the width fits at first, the vertical bar
      // leaves 90, and the second round adds the horizontal bar.
      for (;;) {
        if (AW < CW && !ScrollBars.Contains(orHorizontal)) {
          ScrollBars.Include(orHorizontal);
          if (!HorzScrollBar) HorzScrollBar = MakeBar(sBottom);
          if (HorzScrollBar) AH -= HorzScrollBar->Height;
        }
        if (AH < CH && !ScrollBars.Contains(orVertical)) {
          ScrollBars.Include(orVertical);
          if (!VertScrollBar) VertScrollBar = MakeBar(sRight);
          if (VertScrollBar) AW -= VertScrollBar->Width;
          continue;
        }
        break;
      }
    }

    // 2. The bars follow the set.
    if (ScrollBars.Contains(orHorizontal)) {
      if (!HorzScrollBar) HorzScrollBar = MakeBar(sBottom);
    } else {
      FreeBar(HorzScrollBar);
    }
    if (ScrollBars.Contains(orVertical)) {
      if (!VertScrollBar) VertScrollBar = MakeBar(sRight);
    } else {
      FreeBar(VertScrollBar);
    }

    // 3. Lengths, never below the minimum; 4. places and the client size.
    const int32_t VW = VertScrollBar ? VertScrollBar->Width : 0;
    const int32_t HH = HorzScrollBar ? HorzScrollBar->Height : 0;
    if (VertScrollBar) VertScrollBar->SetSize(VW, std::max(H - HH, MinBarLength));
    if (HorzScrollBar) HorzScrollBar->SetSize(std::max(W - VW, MinBarLength), HH);
    int32_t ClientW = W, ClientH = H;
    if (VertScrollBar) {
      // The vertical bar starts at the box's top edge and runs beside the strip; only the viewport
      // gives up the strip's height.
      VertScrollBar->SetPosition(W - VertScrollBar->Width, 0);
      ClientW = W - VertScrollBar->Width;
    }
    if (HorzScrollBar) {
      HorzScrollBar->SetPosition(0, H - HorzScrollBar->Height);
      ClientH = H - HorzScrollBar->Height;
    }
    if (TopPanel) ClientH -= TopPanel->Height;

    // 5. The viewport, and the strip above it at the viewport's width.
    ClientPanel->SetSize(ClientW, ClientH);
    if (TopPanel) {
      ClientPanel->SetPosition(0, TopPanel->Height);
      // The width passed is only a placeholder: ConstrainSize replaces it with the viewport's,
      // which is why ClientPanel is sized first.
      TopPanel->SetSize(TopPanel->Width, TopPanel->Height);
    }
    // Read back so that the ranges below rest on the size the panel really took.
    ClientW = ClientPanel->Width;
    ClientH = ClientPanel->Height;

    // 6. Vertical. The offset is held to the range with or without a bar,
    // so content that shrank is never left scrolled past its end.
    {
      const int32_t Range = CH - ClientH;
      const int32_t Offset = ClampedOffset(ContentPanel->GetPosition().Y, Range);
      // Moving the content raises cnAfterMove and so a nested Realign; skipping an equal position
      // is what lets it settle.
      if (ContentPanel->GetPosition().Y != -Offset) ContentPanel->SetPosition(ContentPanel->GetPosition().X, -Offset);
      if (VertScrollBar) {
        const bool Enabled = Range > 0 && CH > 0;
        VertScrollBar->SetEnabled(Enabled);
        // Enabled guards both divisions. Content of 500 in a viewport of 100 at offset 200 has a
        // range of 400, giving position 0.5 and a visible share of 0.2.
        if (Enabled) VertScrollBar->SetParams(true, float(Offset) / float(Range), float(ClientH) / float(CH));
        ApplyScrollParams(VertScrollBar, CH - ClientH, VertScrollParams);
      }
    }
    // 7. Horizontal: a disabled bar is left alone after its state.
    {
      const int32_t Range = CW - ClientW;
      const int32_t Offset = ClampedOffset(ContentPanel->GetPosition().X, Range);
      if (ContentPanel->GetPosition().X != -Offset) ContentPanel->SetPosition(-Offset, ContentPanel->GetPosition().Y);
      if (HorzScrollBar) {
        const bool Enabled = Range > 0 && CW > 0;
        HorzScrollBar->SetEnabled(Enabled);
        if (Enabled) {
          HorzScrollBar->SetParams(true, float(Offset) / float(Range), float(ClientW) / float(CW));
          ApplyScrollParams(HorzScrollBar, CW - ClientW, HorzScrollParams);
        }
      }
    }
  } catch (...) {
    // The depth must drop on this path too, or repeated exceptions would use up the limit and
    // Realign would stop laying out.
    --RealignDepth;
    throw;
  }
  --RealignDepth;
}

void TFrameScrollBox::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  TFrameControl::HandleEvent(Sender, Code, Data);
  if (!ContentPanel || !ClientPanel) return;
  if (Code == cnChanged && Sender != nullptr && (Sender == HorzScrollBar || Sender == VertScrollBar)) {
    auto* Bar = static_cast<TFrameScrollBar*>(Sender);
    const bool Horz = Bar == HorzScrollBar;
    const int32_t Range =
        Horz ? ContentPanel->Width - ClientPanel->Width : ContentPanel->Height - ClientPanel->Height;
    // The max covers content smaller than the viewport, where the range is negative. A range of
    // 400 at position 0.5 gives offset 200, so the content goes to -200.
    const int32_t Offset = std::max(RoundHalfEven(float(Range) * Bar->Position), 0);
    const TPoint P = ContentPanel->GetPosition();
    if (Horz && P.X != -Offset) ContentPanel->SetPosition(-Offset, P.Y);
    if (!Horz && P.Y != -Offset) ContentPanel->SetPosition(P.X, -Offset);
    // No Changed here: moving the content comes back as cnAfterMove, which realigns and notifies
    // below.
    return;
  }
  if (Sender == ContentPanel && (Code == cnResized || Code == cnAfterMove)) {
    Realign();
    Changed(nullptr);
  }
}

void TFrameScrollBox::Resized() {
  Realign();
  // Cuts off bars held at MinBarLength in a box shorter than that.
  if (Frame) Frame->SetClip({0, 0, Width, Height}, true);
  TFrameControl::Resized();
}

TDrawFrame* TFrameScrollBox::CreateChildFrame() {
  // The fallback serves calls made before Create has set ContentPanel.
  return ContentPanel ? ContentPanel->CreateChildFrame() : TFrameControl::CreateChildFrame();
}

bool TFrameScrollBox::HitTest(int32_t, int32_t) { return false; }

TFrameScrollBox* CreateFrameScrollBox(TDrawFrame* Frame, const UnicodeString& Name) {
  TFrameScrollBox* B = New<TFrameScrollBox>(Frame);
  B->SetName(Name);
  return B;
}
