/*
 * Draws a form's rectangles and images on a GPU screen and puts itself in front of the existing
 * drawer factory. For a frame, SetTarget places the viewport, BeginPaint opens the scene, FillRect
 * and DrawImage add to it, EndPaint closes it, and Refresh brings the result to the window. The
 * drawing calls share CurrentClip, which records the last clip so that the GPU view is changed
 * only when needed.
 */
#include "drawing/kxDev3DDrawer.h"

#include <algorithm>
#include <utility>

#include "core/Rounding.h"
#include "drawing/Dev3DApp2.h"
#include "drawing/Dev3DExt2.h"
#include "drawing/kxDev3DImageUtils.h"
#include "drawing/kxDrawForm.h"

namespace {

TAllocDrawerFunc PrevAllocDrawer = nullptr;

}  // namespace

void TDrawDevice2::Create(TDrawForm* AForm) {
  // Without a form or controller the device starts on handle 0; SetTarget assigns the handle again
  // in any case.
  TDrawDevice::Create(AForm && AForm->Controller ? int64_t(AForm->Controller->GetHandle()) : 0);
  Form = AForm;
}

void TDev3DDrawer::Create(TDrawDevice2* ADevice) {
  TDevDrawer::Create();
  SYS_ASSERT(ADevice, "", "kxDev3DDrawer", 120);
  Device = ADevice;
  Screen = New<T3DScreen>();
  if (Device) Screen->SetDrawDevice(Device);
}

void TDev3DDrawer::Dispose() {
  // The texture manager was made on the screen and the screen is bound to the device, so the
  // dependents go first. Each field is null before its object is freed.
  Free(std::exchange(Textures, nullptr));
  Free(std::exchange(Screen, nullptr));
  Free(std::exchange(Device, nullptr));
  TDevDrawer::Dispose();
}

void TDev3DDrawer::SetTarget(intptr_t AHandle, const TRect& Rect) {
  TDevDrawer::SetTarget(AHandle, Rect);
  if (!Device) return;
  Device->Handle = int64_t(AHandle);
  const TPoint At = Device->Form ? Device->Form->ClientToScreen({Rect.Left, Rect.Top}) : TPoint{Rect.Left, Rect.Top};
  Device->SetViewport(Rect, At, false);
}

void TDev3DDrawer::SetClip(const TRect& Rect) {
  if (SameRect(Rect, CurrentClip) || (RectEmpty(Rect) && RectEmpty(CurrentClip))) return;
  const TRect R{std::max(Rect.Left, 0), std::max(Rect.Top, 0), std::min(Rect.Right, Size.X),
                std::min(Rect.Bottom, Size.Y)};
  if (RectEmpty(R)) {
    // Recording the empty clip makes the next non-empty one set the view again, even if it equals
    // the clip before this one.
    CurrentClip = EmptyRect;
    return;
  }
  CurrentClip = R;
  const float W = float(R.Right - R.Left), H = float(R.Bottom - R.Top);
  Screen->SetScreenState({R, {0.0f, 0.0f, W, H}, {W, H}, {0.0f, 0.0f}, 0.0, 0.0});
  ++ViewChanges;
}

void TDev3DDrawer::BeginPaint(const TRect&) {
  Screen->BeginScene();
  // Forgets the last frame's clip. Otherwise a frame that ended on the full view would make
  // SetClip return early and the new scene would get no view of its own.
  CurrentClip = EmptyRect;
  SetClip({0, 0, Size.X, Size.Y});
}

void TDev3DDrawer::FillRect(const TRect& Rect, TColor Colour) {
  const uint32_t Alpha = Colour >> 24;
  if (Alpha == 0) return;
  // A fill is not bound by the clip of an earlier image: if it reaches outside, the view widens to
  // the whole target. A fill inside the clip keeps the view and saves a change.
  if (!RectContains(CurrentClip, Rect)) SetClip({0, 0, Size.X, Size.Y});
  if (Alpha == 255 && Rect.Left <= 0 && Rect.Top <= 0 && Rect.Right >= Size.X && Rect.Bottom >= Size.Y) {
    Screen->ClearTarget(Colour, false);
    return;
  }
  const float L = float(Rect.Left), T = float(Rect.Top), R = float(Rect.Right), B = float(Rect.Bottom);
  Screen->FillQuad(Colour, Colour, Colour, Colour, {L, T, 0.0f}, {R, T, 0.0f}, {L, B, 0.0f}, {R, B, 0.0f});
}

void TDev3DDrawer::DrawImage(TImage* Image, const TRect& Clip, const TDrawTransform& Transform) {
  SetClip(Clip);
  if (!Image) return;
  if (!Textures) Textures = New<TTextureManager6>(Screen);
  // The image keeps its tiles for this drawer's manager in its own store, so
  // a cached image is cut, filled and uploaded once.
  TImageTex* Tex = GetImageTex(GetImageTexStore(Image), Textures, Image);
  if (!Tex) return;
  // The tiles stay cached with the image, so each property is set anew or the last draw's value
  // would persist. Opacity 0.5 gives alpha 128.
  Tex->Alpha = RoundHalfEven(Transform.Opacity * 255.0f);
  Tex->Nearest = Transform.Nearest;
  Tex->Mipmapped = true;
  Tex->EdgeSmoothing = false;
  Tex->Tinted = false;
  const float W = float(Clip.Right - Clip.Left), H = float(Clip.Bottom - Clip.Top);
  Tex->Draw(Transform.Offset, {0.0f, 0.0f}, {W / 2.0f, H / 2.0f}, -H, Transform.AxisX, Transform.AxisY);
}

TRect TDev3DDrawer::EndPaint() {
  Screen->EndScene(false);
  return TDevDrawer::EndPaint();
}

bool TDev3DDrawer::Refresh(TRefreshParams* Params) {
  return Params && Screen->Present(Params->Rect, 0);
}

bool CreateHardwareDrawer(TDrawForm* Form, bool Accelerated) {
  for (;;) {
    bool Made = false;
    TDevDrawSurface* Ours = nullptr;
    if (Form && Accelerated && EngineAvailableFunc && EngineAvailableFunc()) {
      Ours = New<TDevDrawSurface>(New<TDev3DDrawer>(New<TDrawDevice2>(Form)));
      Form->AttachSurface(Ours);
      Made = true;
    }
    if (PrevAllocDrawer) {
      Made = PrevAllocDrawer(Form, Accelerated);
      // A surface the previous factory attached over ours replaced it: ours
      // is detached and would otherwise be lost.
      if (Ours && Form->Surface != Ours) Free(Ours);
    }
    // Ends after two rounds at most, because the second always runs with Accelerated true.
    if (Made || Accelerated) return Made;
    Accelerated = true;  // a software drawer was asked for and nobody made one
  }
}

// Must run once per Final: a second run would store this factory as its own predecessor and it
// would call itself without end.
void kxDev3DDrawer_Init() { PrevAllocDrawer = AllocDrawerFunc.Exchange(CreateHardwareDrawer); }

void kxDev3DDrawer_Final() {
  // Puts back the factory found at init, whatever is installed now, so modules that chain
  // factories must finalise in reverse order.
  AllocDrawerFunc = PrevAllocDrawer;
  PrevAllocDrawer = nullptr;
}
