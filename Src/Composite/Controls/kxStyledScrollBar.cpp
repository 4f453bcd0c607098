/*
 * Turns presses, thumb drags and frame ticks into scroll position changes, and paints the arrows
 * and the track. MouseEvent chooses ActiveZone from the hit code, StepScrollZone moves the
 * position through SetParams, and ParamsChanged then lays the thumb out again. While a zone is
 * active TickRequests holds one request, which makes TickEvent repeat the step. Dragging runs the
 * other way: ScrollThumbDrag derives the position from the thumb's place, with Busy raised so that
 * the layout does not move the thumb in the middle of the drag.
 */
#include "Src/Composite/Controls/kxStyledScrollBar.h"

#include <algorithm>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "core/Rounding.h"
#include "drawing/kxControlStylesUtils.h"
#include "drawing/kxDrawSurface.h"
#include "imaging/kxImage.h"
#include "services/jdThreads2.h"

namespace {

TAllocFrameScrollBar PrevScrollBarCreator = nullptr;

// The first repeat step comes this long after the press, the later ones
// whenever more than RepeatInterval has passed since the last step.
constexpr int32_t RepeatDelay = 400;
constexpr int32_t RepeatInterval = 50;

// Right and bottom edges are outside, so rectangles that merely touch never share a point.
bool InRect(const TRect& R, int32_t X, int32_t Y) { return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom; }

}  // namespace

// ---- TScrollStyle ----

void TScrollStyle::Dispose() {
  for (auto& Row : Images)
    for (TImage*& I : Row) ReleaseImage(I);
  TCustomStyle::Dispose();
}

void TScrollStyle::Init() { Thickness = RoundHalfEven(16.0f * Scale); }

TScrollStyle* GetScrollStyle(TFrameControl* Control) {
  return Control ? GetCustomStyle<TScrollStyle>(Control->GetStyles(), u"scroll") : nullptr;
}

int32_t ScrollGlyphSize(int32_t T) {
  int32_t D = RoundHalfEven(float(T) * 0.5f);
  // T = 18 gives 9, which is odd against an even T, so the result is 10 with 4 pixels on either
  // side. T = 17 gives 8.5, rounded to 8, then 9.
  if ((D & 1) != (T & 1)) ++D;
  return D;
}

TImage* GetScrollArrowImage(TScrollStyle* Style, TSide Side, TIconState State) {
  if (!Style || !Style->Store) return nullptr;
  // The remainder keeps the row index below the four rows of Images. State is used as an index
  // unchecked, so it must be one of the three enum values.
  const int32_t S = Side % 4;
  TImage*& Slot = Style->Images[S][State];
  if (Slot) return Slot;
  TColor Color;
  switch (State) {
    case is_Hot:
      Color = Style->Store->ReadColor(u"selcolor", FColorAGray);
      break;
    case is_Disabled:
      Color = StyleRampColor(Style->Store, 0.5f);
      break;
    default:
      Color = StyleRampColor(Style->Store, 1.0f);
      break;
  }
  const int32_t D = ScrollGlyphSize(Style->Thickness);
  // The angle is a quarter turn per side: index 0 gives -180, index 2 gives 0 and index 3 gives
  // 90. If no icon comes back the slot stays null, and the next call tries again.
  Slot = Style->Store->GetIcon(u"Arrow", D, D, Color, S * 90 - 180);
  return Slot;
}

// ---- TStyledScrollBar ----

void TStyledScrollBar::Create(TDrawFrame* AFrame, TSide Kind) {
  TFrameScrollBar::Create(AFrame, Kind);
  Style = GetScrollStyle(this);
  // The thumb must not take the wheel either: the scrolled container does.
  --WheelAcceptCounter;
  try {
    // The constructor may throw, so the wheel counter is restored on both paths; otherwise the
    // decrement would outlast this call.
    Thumb = New<TStyledThumb>(CreateChildFrame(), Style);
  } catch (...) {
    ++WheelAcceptCounter;
    throw;
  }
  ++WheelAcceptCounter;
  Thumb->OnDrag = TThumbDragEvent::Bind<&TStyledScrollBar::ScrollThumbDrag>(this);
}

void TStyledScrollBar::Dispose() {
  ReleaseView(ArrowView1);
  ReleaseView(ArrowView2);
  Thumb = nullptr;  // a child: freed with the children
  TFrameScrollBar::Dispose();
}

int32_t TStyledScrollBar::Thickness() const { return Style ? Style->Thickness : 16; }

// With T = 16, Height = 200 and a thumb from 50 to 90, a vertical bar has zone 2 at 184..200, zone
// 3 at 8..58 and zone 4 at 82..192. Zones 3 to 5 depend on the thumb's current bounds, so they are
// valid only until the next layout.
TRect TStyledScrollBar::GetScrollZoneRect(int32_t Zone) {
  const int32_t T = Thickness(), H2 = T / 2;
  const bool V = IsVertical();
  // The rectangles are built for a vertical bar (Len along Y) and swapped
  // for a horizontal one.
  const int32_t Len = V ? Height : Width;
  const TRect ThumbR = Thumb ? Thumb->GetBounds() : TRect{};
  const int32_t ThumbA = V ? ThumbR.Top : ThumbR.Left, ThumbB = V ? ThumbR.Bottom : ThumbR.Right;
  TRect R{};
  switch (Zone) {
    case 1:
      R = {0, 0, T, T};
      break;
    case 2:
      R = {0, Len - T, T, Len};
      break;
    case 3:
      R = {0, T - H2, T, ThumbA + H2};
      break;
    case 4:
      R = {0, ThumbB - H2, T, Len - T + H2};
      break;
    case 5:
      return ThumbR;
    case 6:
      // Zone 6 is already built for the bar's own direction and must bypass the axis swap at the
      // end.
      if (V) return {-ScaleX(32), -ScaleY(128), Width + ScaleX(32), Height + ScaleY(128)};
      return {-ScaleX(128), -ScaleY(32), Width + ScaleX(128), Height + ScaleY(32)};
    default:
      return {};
  }
  if (V) return R;
  return {R.Top, R.Left, R.Bottom, R.Right};
}

bool TStyledScrollBar::OnThumb(int32_t X, int32_t Y) {
  if (!Thumb) return false;
  // The thumb tests points in its own coordinates, so its position is subtracted first.
  const TPoint P = Thumb->GetPosition();
  return Thumb->HitTest(X - P.X, Y - P.Y);
}

int32_t TStyledScrollBar::HitCode(int32_t X, int32_t Y) {
  if (!TFrameControl::HitTest(X, Y)) return 0;
  // Ascending order matters because the zones overlap: with T = 16 the point y = 10 lies in both
  // zone 1 and zone 3, and the arrow has to win.
  for (int32_t Zone = 1; Zone <= 4; ++Zone)
    if (InRect(GetScrollZoneRect(Zone), X, Y)) return OnThumb(X, Y) ? 0 : Zone;
  return 0;
}

// With Height = 200, T = 16 and PageSize = 0.25 the track is 168 long and the thumb 42. Position
// 0.5 then puts it at 16 + 126 * 0.5 = 79. The length never drops below T, so a tiny page still
// leaves a thumb to grab. Busy also stops a nested call while the thumb is being resized and
// moved.
void TStyledScrollBar::LayoutScrollThumb() {
  if (Busy > 0 || !Thumb) return;
  ++Busy;
  const int32_t T = Thickness();
  if (IsVertical()) {
    const int32_t L = std::max(RoundHalfEven(float(Height - 2 * T) * PageSize), T);
    Thumb->SetSize(Width, L);
    Thumb->SetPosition(0, T + RoundHalfEven(float(Height - L - 2 * T) * Position));
  } else {
    const int32_t L = std::max(RoundHalfEven(float(Width - 2 * T) * PageSize), T);
    Thumb->SetSize(L, Height);
    Thumb->SetPosition(T + RoundHalfEven(float(Width - L - 2 * T) * Position), 0);
  }
  --Busy;
}

// This is the inverse of LayoutScrollThumb. With a height of 200, a thumb of 42 and T = 16, Y = 79
// gives (79 - 16) / 126 = 0.5, while Y = 300 is first clamped to 142 and gives 1. X and Y are
// changed in place, so the caller receives the clamped point.
void TStyledScrollBar::ScrollThumbDrag(int32_t& X, int32_t& Y) {
  const int32_t T = Thickness();
  float P;
  if (IsVertical()) {
    X = 0;
    Y = Y < T ? T : std::min(Y, Height - Thumb->Height - T);
    const int32_t R = Height - Thumb->Height - 2 * T;
    // With no free track left the position is 0, which also avoids a division by zero.
    P = R <= 0 ? 0.0f : float(Y - T) / float(R);
  } else {
    Y = 0;
    X = X < T ? T : std::min(X, Width - Thumb->Width - T);
    const int32_t R = Width - Thumb->Width - 2 * T;
    P = R <= 0 ? 0.0f : float(X - T) / float(R);
  }
  // The point has been clamped by now even when Busy keeps the position from being set.
  if (Busy != 0) return;
  // The guard keeps ParamsChanged from laying the thumb out: the thumb
  // itself moves to the clamped point after this call.
  ++Busy;
  try {
    SetParams(true, P, PageSize);
  } catch (...) {
    --Busy;
    throw;
  }
  --Busy;
}

void TStyledScrollBar::StepScrollZone() {
  const int32_t Zone = ActiveZone;
  if (Zone == 3 || Zone == 4) InvalidateFrameControl();
  switch (Zone) {
    case 1:
      SetParams(true, Position - SmallChange, PageSize);
      break;
    case 2:
      SetParams(true, Position + SmallChange, PageSize);
      break;
    case 3:
      SetParams(true, Position - LargeChange, PageSize);
      break;
    case 4:
      SetParams(true, Position + LargeChange, PageSize);
      break;
    default:
      break;
  }
  if (Zone == 3 || Zone == 4) InvalidateFrameControl();
  // Paging ends once the thumb has reached the pointer.
  if (ActiveZone > 0 &&
      (!InRect(GetScrollZoneRect(ActiveZone), LastMouse.X, LastMouse.Y) || OnThumb(LastMouse.X, LastMouse.Y))) {
    // Ending the repeat here must give back the request taken when the zone became active.
    // Clearing ActiveZone afterwards keeps MouseEvent from giving it back a second time.
    StopScrollRepeat();
    InvalidateFrameControl();
    ActiveZone = 0;
  }
}

void TStyledScrollBar::StartScrollRepeat() {
  // Inside TickEvent no tick is requested here, because TickEvent asks for the next one itself as
  // it ends.
  if (TickRequests == 0 && InTick == 0) RequestTick();
  ++TickRequests;
}

// Must be paired with one StartScrollRepeat; the callers ensure this by testing ActiveZone > 0
// first.
void TStyledScrollBar::StopScrollRepeat() { --TickRequests; }

void TStyledScrollBar::SetHot(bool V) {
  if (V == Hot) return;
  Hot = V;
  InvalidateFrameControl();
}

void TStyledScrollBar::HandleEvent(TObject*, int32_t, TObject*) {}

void TStyledScrollBar::PaintScrollArrow(TDrawSurface* Surface, int32_t Zone, TStageView*& View) {
  const TRect R = GetScrollZoneRect(Zone);
  const int32_t W = R.Right - R.Left, H = R.Bottom - R.Top;
  const bool Enabled = IsEnabled();
  if (Enabled != PaintedEnabled) ReleaseView(View);
  // The cached view is kept until the size, the hot state or this arrow's pressed state differs
  // from what was last painted.
  if (!View || View->KeyW != W || View->KeyH != H || (ActiveZone == Zone) != (PaintedZone == Zone) ||
      Hot != PaintedHot) {
    ReleaseView(View);
    if (Style) View = Style->GetStateView(u"disabled", W, H);
  }
  if (View) View->Draw(Surface, R.Left, R.Top, {0, 0, Width, Height});
  const bool First = Zone == 1;
  const TSide Side = IsVertical() ? (First ? sTop : sBottom) : (First ? sLeft : sRight);
  TImage* Glyph = GetScrollArrowImage(Style, Side, !Enabled || !Hot ? is_Disabled : is_Normal);
  if (!Glyph) return;
  int32_t X = R.Left + (W - Glyph->Params.Size.CX) / 2;
  int32_t Y = R.Top + (H - Glyph->Params.Size.CY) / 2;
  // A pressed glyph moves one pixel right and down. The later shift moves it toward the side it
  // points to: at Scale 1 with T = 16 and an 8 pixel glyph, a pressed left arrow lands at (4, 5).
  if (ActiveZone == Zone) {
    ++X;
    ++Y;
  }
  const int32_t Shift = Style ? RoundHalfEven(Style->Scale) : 1;
  switch (Side) {
    case sLeft:
      X -= Shift;
      break;
    case sTop:
      Y -= Shift;
      break;
    case sRight:
      X += Shift;
      break;
    case sBottom:
      Y += Shift;
      break;
  }
  Surface->DrawImage(Glyph, R, X, Y);
}

void TStyledScrollBar::Paint(TDrawSurface* Surface) {
  const TColor Back = GetStyles() ? GetStyles()->BackColor : 0;
  // The track goes first because it reaches under the arrow squares, which then paint over it.
  Surface->FillRect(GetScrollZoneRect(3), Back);
  Surface->FillRect(GetScrollZoneRect(4), Back);
  PaintScrollArrow(Surface, 1, ArrowView1);
  PaintScrollArrow(Surface, 2, ArrowView2);
  // These are recorded only after both arrows are drawn. Updating them between the two calls would
  // hide the change from the second arrow and leave its old view in place.
  PaintedZone = ActiveZone;
  PaintedHot = Hot;
  PaintedEnabled = IsEnabled();
}

int32_t TStyledScrollBar::MouseHitTest(TMouseData* Mouse) {
  if (Mouse->Action == mWheel && !AcceptWheel) return 0;
  return HitCode(Mouse->Position.X, Mouse->Position.Y);
}

void TStyledScrollBar::MouseEvent(TMouseData* Mouse) {
  TFrameScrollBar::MouseEvent(Mouse);
  // A disabled bar takes no press: its candidate zone stays 0.
  const bool Enabled = IsEnabled();
  int32_t Z = Enabled ? ActiveZone : 0;
  switch (Mouse->Action) {
    case mMove:
      SetHot(Mouse->Hit == 1 || Mouse->Hit == 2);
      if (Enabled && Mouse->Captured && Mouse->CapturedButton == 1) {
        LastMouse = Mouse->Position;
        // With the button held, only the zone where the press began can be active. Moving off it
        // gives 0, and moving back gives the zone again, which steps at once below.
        Z = Mouse->Hit == Mouse->CapturedHit ? Mouse->Hit : 0;
      }
      break;
    case mDown:
      if (Enabled && !Mouse->Captured && Mouse->Button == 1) {
        LastMouse = Mouse->Position;
        Z = Mouse->Hit;
        // A press at tick 1000 stores 1400, so the difference first exceeds 50 at tick 1451.
        LastStep = int32_t(GetTickCount() + RepeatDelay);
      }
      break;
    case mUp:
      if (Mouse->Button == 1) Z = 0;
      break;
    default:
      break;
  }
  // Moves within the same zone end here; without this test each of them would add a step.
  if (Z == ActiveZone) return;
  // The old zone's request is returned before a new one is taken, so the count stays balanced when
  // the zone changes directly.
  if (ActiveZone > 0) {
    StopScrollRepeat();
    InvalidateFrameControl();
  }
  ActiveZone = Z;
  if (Z > 0) {
    StartScrollRepeat();
    InvalidateFrameControl();
  }
  // Runs last because it reads ActiveZone and LastMouse, and may clear the zone again. With zone 0
  // it does nothing.
  StepScrollZone();
}

void TStyledScrollBar::MouseLeave() {
  SetHot(false);
  TFrameScrollBar::MouseLeave();
}

void TStyledScrollBar::EnabledChanged() {
  InvalidateFrameControl();
  TFrameScrollBar::EnabledChanged();
}

void TStyledScrollBar::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  // The inherited limits come first so that the style's thickness has the final word across the
  // bar.
  TFrameScrollBar::ConstrainSize(AWidth, AHeight);
  if (IsVertical())
    AWidth = Thickness();
  else
    AHeight = Thickness();
}

void TStyledScrollBar::Resized() {
  LayoutScrollThumb();
  TFrameScrollBar::Resized();
}

void TStyledScrollBar::TickEvent() {
  if (TickRequests != 0) {
    ++InTick;
    try {
      const uint32_t Now = GetTickCount();
      // Signed: LastStep lies 400 ms ahead of the press.
      if (ActiveZone > 0 && TicksDelta(Now, uint32_t(LastStep)) > RepeatInterval) {
        // The time is stored before the step, so the next interval counts from this tick even if
        // the step throws.
        LastStep = int32_t(Now);
        StepScrollZone();
      }
    } catch (...) {
      --InTick;
      // The exception skips the request at the end, so it is repeated here to keep an outstanding
      // repeat running.
      if (TickRequests > 0) RequestTick();
      throw;
    }
    --InTick;
  }
  // Frame ticks are one-shot: ask again while a repeat is outstanding.
  if (TickRequests > 0) RequestTick();
}

bool TStyledScrollBar::HitTest(int32_t X, int32_t Y) { return HitCode(X, Y) != 0; }

void TStyledScrollBar::ParamsChanged() { LayoutScrollThumb(); }

TFrameScrollBar* CreateStyledScrollBar(TDrawFrame* Frame, TSide Kind, const UnicodeString& Name) {
  TStyledScrollBar* B = New<TStyledScrollBar>(Frame, Kind);
  B->SetName(Name);
  return B;
}

// ---- module ----

void kxStyledScrollBar_Init() {
  PrevScrollBarCreator = ScrollBarCreator;
  ScrollBarCreator = CreateStyledScrollBar;
}

void kxStyledScrollBar_Final() {
  ScrollBarCreator = PrevScrollBarCreator;
  PrevScrollBarCreator = nullptr;
}
