#pragma once
// The back end of a self-drawn window's surface: a device drawer keeps the
// window's target (view handle, origin, size) and the dirty rectangle that
// collects invalidations between paints, and turns the surface's already
// clipped calls (fill a rectangle, draw an image through a transform) into
// output. TDevDrawer is abstract; the GPU drawer (kxDev3DDrawer) is the one
// implementation.
//
// One paint: BeginPaint, the fills and images, EndPaint (hands back the dirty
// rectangle and resets it to (0, 0, 0, 0)), Refresh of what to present.
// Rectangles are device pixels of the target. Main thread only.

#include <cstdint>

#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "imaging/kxColorTypes.h"

class TImage;
struct TDrawTransform;

enum TDevDrawMode : uint8_t { ddm_Software, ddm_Hardware };

// What one present shows: the target's view handle and the device rectangle.
class TRefreshParams : public TRefObject {
  KX_CLASS(TRefreshParams, TRefObject)
 public:
  void Create(intptr_t AHandle, const TRect& ARect);
  intptr_t Handle = 0;
  TRect Rect{};
};

class TDevDrawer : public TRefObject {
  KX_CLASS(TDevDrawer, TRefObject)
 public:
  virtual TDevDrawMode GetMode() { return ddm_Software; }
  // Binds the drawer to a view handle and its rectangle: Origin is the
  // rectangle's top-left, Size its width and height.
  virtual void SetTarget(intptr_t AHandle, const TRect& Rect);
  // Unites Rect into DirtyRect (an empty Rect adds nothing).
  virtual void Invalidate(const TRect& Rect);
  // Start of one paint of Rect; nothing here.
  virtual void BeginPaint(const TRect& Rect);
  // Rect is in device coordinates and already clipped.
  virtual void FillRect(const TRect& Rect, TColor Colour) = 0;
  // Clip in device coordinates; Transform already moved to device coordinates.
  virtual void DrawImage(TImage* Image, const TRect& Clip, const TDrawTransform& Transform) = 0;
  // The dirty rectangle, which becomes (0, 0, 0, 0).
  virtual TRect EndPaint();
  // Presents Params.Rect; False here.
  virtual bool Refresh(TRefreshParams* Params);

  // (Origin, Origin + Size).
  TRect GetTargetRect() const;
  int32_t GetWidth() const { return Size.X; }
  int32_t GetHeight() const { return Size.Y; }

  TPoint Origin{0, 0};
  TPoint Size{0, 0};
  intptr_t Handle = 0;
  TRect DirtyRect{0, 0, 0, 0};
};

void kxDevDrawer_Init();
void kxDevDrawer_Final();
