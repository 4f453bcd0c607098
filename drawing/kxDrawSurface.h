#pragma once
// The two-dimensional drawing interface every frame handler paints on. A
// surface fills rectangles, places images (at a point or through a transform),
// draws laid-out text elements, tiles images and fills rectangles with
// fractional edges; everything a control draws reduces to these calls. The base
// implements tiling and fractional fills in terms of the other operations.
//
// Colours are TColor (alpha in the top byte); images are TImage, whose pixel
// size is its Params.Size.

#include <cstdint>

#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "core/kxFloatTypes.h"
#include "imaging/kxColorTypes.h"

class TImage;
class TTextElement;  // laid-out text of one font; made by the frame device

enum TTransformMode : uint8_t { tm_Shift, tm_Scale, tm_Affine };

// Reserved for a filter a transform could carry; nothing creates or reads one.
class TDrawFilter : public TRefObject {
  KX_CLASS(TDrawFilter, TRefObject)
};

// How an image is placed: image point (X, Y) lands at Offset + X*AxisX + Y*AxisY.
struct TDrawTransform {
  TFloatPoint Offset;
  TFloatPoint AxisX;
  TFloatPoint AxisY;
  TTransformMode Mode;  // derived from the axes by SetDrawTransformAxes
  TObject* Owned;       // freed by FreeDrawTransform
  float Opacity;        // 0..1, multiplies the image's alpha
  bool Nearest;         // nearest-neighbour instead of bilinear sampling
  TDrawFilter* Filter;  // reserved
};

// Identity axes, Offset (0, 0), Opacity 1, nothing owned; Filter is left alone.
void InitDrawTransform(TDrawTransform& T);
// Frees Owned and clears it.
void FreeDrawTransform(TDrawTransform& T);
// Stores both axes and derives Mode: any cross term of 1e-6 or more is
// tm_Affine; both diagonal terms within 1e-6 of 1 is tm_Shift; else tm_Scale.
void SetDrawTransformAxes(TDrawTransform& T, TFloatPoint AxisX, TFloatPoint AxisY);
// Identity axes and tm_Shift; the other fields stay.
void ResetDrawTransformAxes(TDrawTransform& T);
// Moves the offset by (DX, DY): into a surface's origin and back.
void OffsetDrawTransform(TDrawTransform& T, float DX, float DY);
// Where image point (X, Y) lands.
TFloatPoint DrawTransformPoint(const TDrawTransform& T, float X, float Y);
// The integer bounds of the image rectangle (0, 0, W, H) after the transform.
TRect TransformRectBounds(const TDrawTransform& T, int32_t W, int32_t H);
// |X| < 1e-6.
bool IsNearZero(float X);

class TDrawSurface : public TRefObject {
  KX_CLASS(TDrawSurface, TRefObject)
 public:
  // Whether anything of Rect (surface coordinates) can be painted; the base
  // answers true.
  virtual bool IsRectVisible(const TRect& Rect);
  virtual void FillRect(const TRect& Rect, TColor Colour) = 0;
  // Tiles of the image's size on a grid anchored at Origin, drawn with
  // DrawImage and clipped to Rect. A nil image or one without pixels draws
  // nothing.
  virtual void TileImage(const TRect& Rect, TImage* Image, TPoint Origin);
  // Fills the rectangle with edges at fractional positions through FillRect:
  // edge pixels get their share of the colour's alpha in steps of 1/256.
  virtual void FillRectF(TColor Colour, TFloatPoint TopLeft, TFloatPoint BottomRight);
  virtual void DrawTextElement(TTextElement* Element, TPoint Pos, const TRect& Clip) = 0;
  // Draws the image with its top-left at (X, Y), limited to Clip.
  virtual void DrawImage(TImage* Image, const TRect& Clip, int32_t X, int32_t Y) = 0;
  virtual void DrawImageTransformed(TImage* Image, const TRect& Clip, const TDrawTransform& Transform) = 0;
};

// A surface with a position and a clip on the device: the frame tree moves
// Origin and narrows ClipRect while it paints.
class TDrawSurfaceEx : public TDrawSurface {
  KX_CLASS(TDrawSurfaceEx, TDrawSurface)
 public:
  TPoint Origin{};    // device position of surface point (0, 0)
  TRect ClipRect{};   // device coordinates
};

// A colour with its alpha scaled by Cover/256 (unchanged from 256 up, alpha 0
// at 0 and below).
TColor ScaleColorAlpha(TColor Colour, int32_t Cover);
