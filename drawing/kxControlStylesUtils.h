#pragma once
// Style images: a generator makes one picture per requested size and hands it
// out through counted views (TStageView) that draw it and answer hit tests by
// its alpha; TBoxGenerator is the generator of filled, bordered and optionally
// rounded boxes the style store makes from style descriptions. Also the
// blending operations the box renderer uses on plain bitmaps.
//
// The view cache: 64 buckets indexed by (width + height) mod 64, each a chain
// of the generator's live views. The cache holds no reference of its own; a
// view unlinks itself when its last reference goes. A generator must outlive
// its views; one freed first detaches the views it still has (they keep their
// images and no longer unlink).
//
// Main thread only: the shared rasteriser is one object for the process.

#include <cstdint>

#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "imaging/kxColorTypes.h"

class TDirectBitmap;
class TDrawSurface;
class TImage;
class TRasterHelper;
class TStageGenerator;

// Border widths and radii are design units; a value that is not finite
// counts as 0 and one beyond this many units in either direction is held
// there, so a hostile style text cannot ask the rasteriser for absurd sizes.
inline constexpr float MaxStyleDesignUnits = 4096.0f;
// Value when finite (held to +-MaxStyleDesignUnits), else Default.
float SaneDesignUnits(double Value, float Default);

class TStageView : public TRefObject {
  KX_CLASS(TStageView, TRefObject)
 public:
  // Unlinks from the owner's bucket and releases the image.
  void Dispose() override;
  // The picture, rendered by the owner on first use; nil when the owner
  // renders nothing (or is gone).
  TImage* GetImage();
  // False for a nil view or a point outside OffsetX <= X < Width, OffsetY <=
  // Y < Height; true when Solid; else the image's pixel there hits at alpha
  // 128 or more.
  static bool HitTest(TStageView* View, int32_t X, int32_t Y);
  // Draws the image with its top-left at (X - OffsetX, Y - OffsetY), clipped.
  void Draw(TDrawSurface* Surface, int32_t X, int32_t Y, const TRect& Clip);

  TStageGenerator* Owner = nullptr;
  TStageView* Next = nullptr;  // bucket chain
  int32_t KeyW = 0, KeyH = 0;  // the requested size
  int32_t OffsetX = 0, OffsetY = 0;
  int32_t Width = 0, Height = 0;
  TImage* Image = nullptr;  // owned, made on first use
  bool Solid = false;       // every point of the view rectangle hits
};

class TStageGenerator : public TRefObject {
  KX_CLASS(TStageGenerator, TRefObject)
 public:
  void Create(float AScale);
  // Detaches the views still alive (see the header comment).
  void Dispose() override;
  // The cached view of W x H with one more reference, else a new one linked
  // at the head of its bucket; the caller holds one reference either way.
  [[nodiscard]] TStageView* GetView(int32_t W, int32_t H);
  // The bucket of a size: (W + H) mod 64, never negative.
  static int32_t BucketOf(int32_t W, int32_t H);

  // A new view of W x H with offset (0, 0); not yet linked.
  [[nodiscard]] virtual TStageView* CreateView(int32_t W, int32_t H);
  // The picture of a view of W x H pixels, or nil.
  [[nodiscard]] virtual TImage* RenderImage(int32_t W, int32_t H) = 0;

  float Scale = 0;  // design units to pixels
  TStageView* Buckets[64] = {};

 private:
  friend class TStageView;
  // Takes View out of its bucket; false (and the assertion) when it is not there.
  bool Unlink(TStageView* View);
};

class TBoxGenerator : public TStageGenerator {
  KX_CLASS(TBoxGenerator, TStageGenerator)
 public:
  // Stores Scale; colours, width and radius start at 0.
  void Create(float AScale);
  // The base view, Solid when Radius is exactly 0.
  [[nodiscard]] TStageView* CreateView(int32_t W, int32_t H) override;
  // See the .cpp: nil for a fully transparent box, a plain bitmap for square
  // boxes with whole-pixel borders, the rasteriser otherwise.
  [[nodiscard]] TImage* RenderImage(int32_t W, int32_t H) override;
  // The corner radius in pixels for a box H pixels high: Radius x Scale,
  // limited by the height alone to (H - border) / 2, never negative.
  float CornerRadius(int32_t H) const;

  TColor FillColour = 0;
  TColor BorderColour = 0;
  float BorderWidth = 0;  // design units
  float Radius = 0;       // design units

 private:
  [[nodiscard]] TDirectBitmap* RenderPlain(int32_t W, int32_t H, float Border);
  [[nodiscard]] TDirectBitmap* RenderRasterised(int32_t W, int32_t H, float Border);
};

// A new image owning B; nil, with B freed, when there are no image services
// (and for a nil B).
[[nodiscard]] TImage* ImageOwningBitmap(TDirectBitmap* B);

// The process's one rasteriser for style images, made on first use and freed
// by this module's finalisation.
TRasterHelper* SharedStyleRaster();

// Fills Rect (cut to the bitmap) with Colour blended over the pixels:
// nothing at alpha 0, a plain fill at 255. Otherwise, with A the alpha and C
// the premultiplied channels, pfR8G8B8 pixels get P := (P x (255 - A)) shr 8
// + C; pfA8R8G8B8Premul pixels the same with alpha := (alpha x (255 - A)) shr
// 8 + A, and a pixel of alpha 0 becomes the premultiplied colour. Any other
// format asserts "Unsupported format" and is left alone.
void BlendRect(TDirectBitmap* Bitmap, const TRect& Rect, TColor Colour);
// BlendRect of four bands TX wide at the sides and TY high at top and bottom.
void FrameRect(TDirectBitmap* Bitmap, const TRect& Rect, int32_t TX, int32_t TY, TColor Colour);
// The same four bands filled on a surface, each cut to Clip.
void FrameRect(TDrawSurface* Surface, const TRect& Rect, int32_t TX, int32_t TY, TColor Colour, const TRect& Clip);
// One 3-byte pixel of BlendRect: Premul is the premultiplied colour, A its alpha.
inline void BlendPixel24(TFColor& P, TColor Premul, uint8_t A) {
  const uint32_t Keep = 255u - A;
  P.B = uint8_t(((P.B * Keep) >> 8) + (Premul & 0xFF));
  P.G = uint8_t(((P.G * Keep) >> 8) + ((Premul >> 8) & 0xFF));
  P.R = uint8_t(((P.R * Keep) >> 8) + ((Premul >> 16) & 0xFF));
}

void kxControlStylesUtils_Init();
void kxControlStylesUtils_Final();
