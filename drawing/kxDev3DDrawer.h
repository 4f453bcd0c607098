#pragma once
// The GPU drawer: a device drawer that draws through the GPU screen of its
// window. Rectangles become coloured quads, or a clear when an opaque one
// covers the whole target; images become textured tiles of the drawer's
// texture manager. The module installs CreateHardwareDrawer as the drawer
// factory of every self-drawn form (AllocDrawerFunc): its init keeps the
// previous factory, which the new one calls after its own attempt, and its
// final puts the previous one back, so no call after shutdown reaches this
// finalised module.
//
// The GPU view (scissor and projection) is set only when the clip really
// changes; drawing coordinates are device coordinates of the target.
// Main thread only.

#include <cstdint>

#include "drawing/Dev3DCore.h"
#include "drawing/kxDevDrawer.h"

class T3DScreen;
class TDrawForm;
class TTextureManager6;

// The drawing device of one self-drawn form.
class TDrawDevice2 : public TDrawDevice {
  KX_CLASS(TDrawDevice2, TDrawDevice)
 public:
  // On the form controller's native handle.
  void Create(TDrawForm* AForm);
  TDrawForm* Form = nullptr;  // not owned
};

class TDev3DDrawer : public TDevDrawer {
  KX_CLASS(TDev3DDrawer, TDevDrawer)
 public:
  // Takes ADevice (owned; nil is an internal error) and binds a new screen to it.
  void Create(TDrawDevice2* ADevice);
  // Frees Textures, Screen and Device, in that order.
  void Dispose() override;
  TDevDrawMode GetMode() override { return ddm_Hardware; }
  // Also moves the device's viewport to Rect at its place on the screen.
  void SetTarget(intptr_t AHandle, const TRect& Rect) override;
  // Opens a scene with the full view; Rect is not used.
  void BeginPaint(const TRect& Rect) override;
  void FillRect(const TRect& Rect, TColor Colour) override;
  void DrawImage(TImage* Image, const TRect& Clip, const TDrawTransform& Transform) override;
  // Closes the scene without presenting and hands back the dirty rectangle.
  TRect EndPaint() override;
  // Presents Params.Rect, paced to the display's frame interval.
  bool Refresh(TRefreshParams* Params) override;

  TDrawDevice2* Device = nullptr;          // owned
  T3DScreen* Screen = nullptr;             // owned
  TTextureManager6* Textures = nullptr;    // owned, made on the first image drawn
  TRect CurrentClip{0, 0, 0, 0};           // the clip the GPU view was last set to
  int32_t ViewChanges = 0;                 // times SetClip set the view (diagnostics)

 private:
  // Sets the GPU view to Rect cut to the target, unless that is the current
  // clip or both are empty; an empty cut leaves the view as it was.
  void SetClip(const TRect& Rect);
};

// The drawer factory: a GPU drawer when Accelerated and an engine is there,
// then the previous factory's answer; a software request nobody served is
// asked again as an accelerated one.
bool CreateHardwareDrawer(TDrawForm* Form, bool Accelerated);

void kxDev3DDrawer_Init();
void kxDev3DDrawer_Final();
