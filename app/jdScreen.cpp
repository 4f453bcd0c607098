/*
 * Reports displays, desktop size and cursor position in pixels, and can keep the displays awake.
 * Screen() makes the one TScreen on first use and FreeScreen ends it. The monitor list is taken
 * once, at that creation, while each monitor's rectangles are asked from the platform at every
 * call. Points become pixels with the scales from FirstWindowScaleFunc, or 1 without that hook.
 */
#include "app/jdScreen.h"

#include <algorithm>
#include <cmath>

#include "core/Rounding.h"
#include "core/macGeometry.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "platform/Displays.h"

THookSlot<TFirstWindowScaleFunc> FirstWindowScaleFunc;
THookSlot<TMouseLocationFunc> MouseLocationFunc;

namespace {

TScreen* TheScreen = nullptr;
constexpr uint32_t MaxDisplays = 1024;
constexpr int32_t BaseDpi = 96;

// When the hook returns False the callers use scale 1, whatever it wrote to the scales.
bool FirstWindowScales(double& ScaleX, double& ScaleY) {
  ScaleX = ScaleY = 1.0;
  return FirstWindowScaleFunc && FirstWindowScaleFunc(ScaleX, ScaleY);
}

}  // namespace

namespace jdScreen {

void TMonitor::Create(uint32_t ADisplayId, int32_t AIndex) {
  TObject::Create();
  DisplayId = ADisplayId;
  Index = AIndex;
}

namespace {

// A display rectangle in points as pixels of the first window's scales.
TRect ScaledRect(const platform::CGRect& C) {
  TRect R;
  CGRectToRect(C, R);
  double SX, SY;
  if (FirstWindowScales(SX, SY)) {
    // Edges are rounded one by one, not the width, so displays sharing an edge in points still
    // share it in pixels. At scale 1.5 an edge at 1003 gives 1504.5, rounded to the even 1504.
    R.Left = RoundHalfEven(R.Left * SX);
    R.Right = RoundHalfEven(R.Right * SX);
    R.Top = RoundHalfEven(R.Top * SY);
    R.Bottom = RoundHalfEven(R.Bottom * SY);
  }
  return R;
}

}  // namespace

TRect TMonitor::GetBounds() { return ScaledRect(platform::CurrentDisplays().DisplayBounds(DisplayId)); }

TRect TMonitor::GetWorkArea() { return ScaledRect(platform::CurrentDisplays().DisplayWorkArea(DisplayId)); }

bool TMonitor::IsMain() { return DisplayId == platform::CurrentDisplays().MainDisplayID(); }

}  // namespace jdScreen

void TScreen::Create() {
  TRefObject::Create();
  Monitors = New<TList>();
  const std::vector<platform::CGDirectDisplayID> Ids = platform::CurrentDisplays().ActiveDisplayList(MaxDisplays);
  for (size_t I = 0; I < Ids.size() && I < MaxDisplays; ++I)
    Monitors->Add(New<jdScreen::TMonitor>(Ids[I], int32_t(I)));
}

void TScreen::Dispose() {
  if (Monitors) {
    Monitors->Clear();
    Free(Monitors);
    Monitors = nullptr;
  }
  TRefObject::Dispose();
}

int32_t TScreen::GetMonitorCount() { return Monitors->GetCount(); }

jdScreen::TMonitor* TScreen::GetMonitor(int32_t Index) {
  return static_cast<jdScreen::TMonitor*>(Monitors->GetItem(Index));
}

// Nil only without monitors; an empty rectangle, or one that overlaps no display, gets the first
// monitor.
jdScreen::TMonitor* TScreen::MonitorFromRect(const TRect& R) {
  if (GetMonitorCount() == 0) return nullptr;
  const int32_t I = MonitorIndexFromRect(R);
  return GetMonitor(I < 0 ? 0 : I);
}

TSize TScreen::GetSize() {
  platform::Displays& D = platform::CurrentDisplays();
  const double S = GetBackingScale();
  return {RoundHalfEven(S * double(D.DisplayPixelsWide(MainDisplayId))),
          RoundHalfEven(S * double(D.DisplayPixelsHigh(MainDisplayId)))};
}

TRect TScreen::GetDesktopRect() { return SizeRect(GetSize()); }

TRect TScreen::CenterRect(int32_t Width, int32_t Height) {
  const TRect D = GetDesktopRect();
  // The 64-bit difference cannot overflow. On a desktop 1440 wide, a Width of 400 starts at 520
  // and one of 1600 at -80.
  const int32_t Left = int32_t(D.Left + (int64_t(D.Right) - D.Left - Width) / 2);
  const int32_t Top = int32_t(D.Top + (int64_t(D.Bottom) - D.Top - Height) / 2);
  return {Left, Top, Left + Width, Top + Height};
}

TRect TScreen::GetDisplaysUnion() {
  const int32_t Count = GetMonitorCount();
  if (Count == 0) return ZeroRect;
  // Starting from ZeroRect instead would always pull the point 0, 0 into the union.
  TRect U = GetMonitor(0)->GetBounds();
  for (int32_t I = 1; I < Count; ++I) {
    const TRect B = GetMonitor(I)->GetBounds();
    U.Left = std::min(U.Left, B.Left);
    U.Top = std::min(U.Top, B.Top);
    U.Right = std::max(U.Right, B.Right);
    U.Bottom = std::max(U.Bottom, B.Bottom);
  }
  return U;
}

int32_t TScreen::GetColorDepth() {
  const std::string Encoding = platform::CurrentDisplays().DisplayPixelEncoding(MainDisplayId);
  // Counts one bit per colour letter: eight each of R, G and B give 24; other characters add
  // nothing.
  return int32_t(std::count_if(Encoding.begin(), Encoding.end(), [](char C) { return C == 'R' || C == 'G' || C == 'B'; }));
}

int32_t TScreen::GetRefreshRate() {
  const double Rate = platform::CurrentDisplays().DisplayRefreshRate(MainDisplayId);
  return std::isfinite(Rate) && Rate > 0 ? RoundHalfEven(Rate) : 0;
}

TPoint TScreen::GetCursorPos() {
  platform::CGPoint P{0, 0};
  if (!MouseLocationFunc || !MouseLocationFunc(P)) return {0, 0};
  const TPoint Dpi = GetScreenDPI();
  const int32_t H = GetSize().CY;
  // P.y counts upwards from the bottom, so it is taken from the desktop height. At scale 2 and a
  // height of 1800 pixels, P.y 100 gives 1800 - 192 * 100 / 96 = 1600.
  return {RoundHalfEven(Dpi.X * P.x / BaseDpi), RoundHalfEven(H - Dpi.Y * P.y / BaseDpi)};
}

TScreen* Screen() {
  if (!TheScreen) {
    TheScreen = New<TScreen>();
    TheScreen->MainDisplayId = platform::CurrentDisplays().MainDisplayID();
  }
  return TheScreen;
}

// The screen must still be set during SetPreventSleep, which goes through Screen() and would
// otherwise create a new one.
void FreeScreen() {
  if (!TheScreen) return;
  // An activity still running would keep the displays awake after the screen is gone.
  SetPreventSleep(false);
  Free(TheScreen);
  TheScreen = nullptr;
}

int32_t MonitorIndexFromRect(const TRect& R) {
  if (RectEmpty(R)) return -1;
  TScreen* S = Screen();
  int32_t Best = -1;
  int64_t BestArea = 0;
  for (int32_t I = 0; I < S->GetMonitorCount(); ++I) {
    const TRect B = S->GetMonitor(I)->GetBounds();
    const int64_t W = std::min<int64_t>(R.Right, B.Right) - std::max<int64_t>(R.Left, B.Left);
    const int64_t H = std::min<int64_t>(R.Bottom, B.Bottom) - std::max<int64_t>(R.Top, B.Top);
    if (W <= 0 || H <= 0) continue;
    // Strictly greater, so of equal overlaps the lowest index wins; -1 remains when nothing
    // overlaps.
    if (W * H > BestArea) {
      BestArea = W * H;
      Best = I;
    }
  }
  return Best;
}

double GetBackingScale() {
  double SX, SY;
  return FirstWindowScales(SX, SY) ? SX : 1.0;
}

TPoint GetScreenDPI() {
  const double S = GetBackingScale();
  return {RoundHalfEven(BaseDpi * S), RoundHalfEven(BaseDpi * S)};
}

void SetPreventSleep(bool Value) {
  TScreen* S = Screen();
  // Requests are not counted: after two calls with True, a single False ends the activity.
  if (Value == S->PreventingSleep) return;
  platform::Displays& D = platform::CurrentDisplays();
  if (Value) {
    S->Activity = D.BeginActivity(platform::ActivityIdleDisplaySleepDisabled, u"Preventing Sleep");
  } else if (S->Activity) {
    D.EndActivity(S->Activity);
    S->Activity = 0;
  }
  S->PreventingSleep = Value;
}

TImage* ScreenColorImage(const TRect& R) {
  const int32_t W = std::max(2, RectWidth(R)), H = std::max(2, RectHeight(R));
  uint32_t Rgb = 0;
  if (!platform::CurrentDisplays().ScreenColorAt(RectToCGRect(R), Rgb)) Rgb = 0;
  TDirectBitmap* B = New<TDirectBitmap>(W, H, pfA8R8G8B8);
  // The whole bitmap, at least 2 by 2, gets one opaque colour, black when the platform call fails.
  FillBitmapRect(B, Rect(0, 0, W, H), TColor(0xFF000000u | (Rgb & 0xFFFFFFu)));
  return ImageFromBitmapFunc(B, true, u"CocoaScreenShot");
}

void jdScreen_Init() {}

void jdScreen_Final() { FreeScreen(); }
