#pragma once
// Small raster routines on TDirectBitmap pixels: clipped fills and a bevelled
// one-pixel frame, two-colour and multi-stop gradients, a one-pixel line,
// image tiling, blending a 32-bit image onto a 24-bit bitmap, a pixel hit
// test on images, and TImageAnimator, which cross-fades two images.
//
// Rectangles have exclusive right and bottom edges. Gradients step each
// channel in 16.16 fixed point, so row k of a gradient over N rows is
// C1 + (C2 - C1) * k / N per channel (truncated), whatever part is clipped.

#include <cstdint>
#include <span>

#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxColorTypes.h"
#include "imaging/kxImage.h"
#include "imaging/kxRasterizerUtils.h"  // TGradientItem

using TDynGradientArray = std::vector<TGradientItem>;

inline TGradientItem MakeGradientItem(TColor Color, float Offset) { return {Offset, ColorAOf(Color)}; }

// A 16.16 fixed-point start value and step.
struct TGradientStep {
  int32_t Value, Step;
};
// Value = (C1 + (C2 - C1) * Pos / Len) * 65536 and Step = (C2 - C1) / Len * 65536,
// rounded half to even (Len 0 gives C1 and no step).
TGradientStep GradientStep(uint8_t C1, uint8_t C2, int32_t Pos, int32_t Len);

// FillBitmapRect of Rect within Clip; nothing when they do not overlap.
void FillRectClipped(TDirectBitmap* Bitmap, const TRect& Rect, TColor Color, const TRect& Clip);
// Left and top edges in TopLeftColor, then right and bottom edges (whole) in
// BottomRightColor, each clipped.
void DrawBevelFrame(TDirectBitmap* Bitmap, const TRect& Rect, TColor TopLeftColor, TColor BottomRightColor,
                    const TRect& Clip);

// Color1 at Rect's top (left) row (column) toward Color2 at its bottom
// (right), painted within Clip and the bitmap; alpha interpolates too.
void FillVerticalGradient(TDirectBitmap* Bitmap, const TRect& Rect, const TRect& Clip, TColor Color1,
                          TColor Color2);
void FillHorizontalGradient(TDirectBitmap* Bitmap, const TRect& Rect, const TRect& Clip, TColor Color1,
                            TColor Color2);
// Two-colour gradients between neighbouring stops (Count -1: all of Stops;
// more than Stops holds is cut to it). Neighbouring segments share their
// boundary row. The last segment's end row (Rect.Top when there are none).
int32_t FillVerticalGradientStops(TDirectBitmap* Bitmap, const TRect& Rect, const TRect& Clip,
                                  std::span<const TGradientItem> Stops, int32_t Count);
int32_t FillHorizontalGradientStops(TDirectBitmap* Bitmap, const TRect& Rect, const TRect& Clip,
                                    std::span<const TGradientItem> Stops, int32_t Count);

// A one-pixel line written without blending; only for 4-byte pixels (others
// are left alone).
void DrawLine32(TDirectBitmap* Bitmap, TPoint P1, TPoint P2, TColor Color);
// Blends the 32-bit Src at SrcPos onto the 24-bit Dst in DstRect (clipped to
// both): each colour byte becomes d + (s - d) * a div 256.
void BlendBitmap32Onto24(TDirectBitmap* Dst, TDirectBitmap* Src, const TRect& DstRect, TPoint SrcPos);

// Repeats Image over Rect so that Dst's pixel (x, y) shows the image's pixel
// ((x - Origin.X) mod W, (y - Origin.Y) mod H). An empty image draws nothing.
void TileImage(TDirectBitmap* Dst, const TRect& Rect, TImage* Image, TPoint Origin);
// TileImage on the one-pixel border of Rect, within Clip.
void TileImageFrame(TDirectBitmap* Dst, const TRect& Rect, TImage* Image, const TRect& Clip);
// True when (X, Y) lies in the image and its pixel is not fully transparent
// (always, for formats without alpha).
bool ImagePixelHit(TImage* Image, int32_t X, int32_t Y);

// One image of the animator.
struct TAniItem {
  TImage* Image = nullptr;  // a reference the animator releases
  TDirectBitmap* Bitmap = nullptr;
  bool OwnsBitmap = false;
  TPoint Pos{};
};

// Cross-fades two images placed at their positions: SetPhase(0) shows image
// 0, SetPhase(1) image 1. Read Image after SetPhase.
class TImageAnimator : public TRefObject {
  KX_CLASS(TImageAnimator, TRefObject)
 public:
  void Create();
  void Dispose() override;
  // Index 0 or 1. With KeepImage the animator takes over the caller's
  // reference to Image; otherwise it adds its own while it uses the image.
  void SetImage(int32_t Index, TImage* Image, TPoint Pos, bool KeepImage);
  void SetPhase(float Phase);
  // A copy of the current frame the caller owns (nil before any SetPhase).
  [[nodiscard]] TImage* CreateImage();

  TAniItem Items[2];
  TDirectBitmap* WorkBitmap = nullptr;  // owned
  TImage* Image = nullptr;              // owned; wraps WorkBitmap
  TPoint Origin{};
  bool Smooth = false;
  bool Bounce = false;

 private:
  void ClearAniItem(TAniItem& Item);
};
