// Style images and the blends the box renderer uses.
//
// Box rendering: a square box whose border is a whole number of pixels is a
// plain bitmap (24-bit when the fill is opaque, else premultiplied 32-bit)
// filled with the fill colour, the border blended over it. Everything else
// goes through the shared rasteriser onto a transparent 32-bit target whose
// colour channels start as the fill colour, so anti-aliased corners blend
// toward the fill rather than black.

#include "drawing/kxControlStylesUtils.h"

#include <algorithm>
#include <cmath>

#include "core/Rounding.h"
#include "drawing/kxDrawSurface.h"
#include "imaging/kxBitmap.h"
#include "imaging/PixelVectors.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "imaging/kxRasterizerTypes.h"
#include "imaging/kxRasterizerUtils.h"

namespace {

// Stays null until a box needs the rasteriser; RenderPlain does not touch it.
TRasterHelper* SharedRaster = nullptr;

// One row of premultiplied pixels: each byte P := (P x Keep) shr 8 + the
// colour's byte, alpha included; a pixel of alpha 0 becomes the colour. Four
// pixels a step in 16-bit lanes (no lane overflows: 255 x 255 < 65536, and
// the sum stays within a byte because a premultiplied channel is at most its
// alpha).
void BlendRowPremul(TFColorA* Row, int32_t N, TFColorA PC) {
  using namespace pixvec;
  // The share of the old pixel that survives. With A = 128 Keep is 127, so a channel of 200
  // becomes (200 x 127) shr 8 = 99 before the colour's own premultiplied byte is added.
  const uint16_t Keep = uint16_t(255 - PC.A);
  const u16x8 K = {Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep};
  const u16x8 C = {PC.B, PC.G, PC.R, PC.A, PC.B, PC.G, PC.R, PC.A};
  const TColor Packed = ColorOf(PC);
  const u32x4 Colour = {Packed, Packed, Packed, Packed};
  const u32x4 Zero = {};
  int32_t X = 0;
  for (; X + 4 <= N; X += 4) {
    const u8x16 V = Load<u8x16>(Row + X);
    const u16x8 Lo = ((WidenLo(V) * K) >> 8) + C;
    const u16x8 Hi = ((WidenHi(V) * K) >> 8) + C;
    // Each 16-bit sum fits in its low byte, so taking the even bytes of both halves packs the four
    // pixels again without saturation.
    const u32x4 R = (u32x4)__builtin_shufflevector((u8x16)Lo, (u8x16)Hi, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20,
                                                   22, 24, 26, 28, 30);
    // The comparison gives all ones in each lane whose alpha is 0 and zero elsewhere, so the next
    // line picks the colour or the blend without a branch. Colour bytes left behind in a fully
    // transparent pixel therefore do not leak into the result.
    const u32x4 Clear = (u32x4)((((u32x4)V) >> 24) == Zero);
    Store(Row + X, (R & ~Clear) | (Colour & Clear));
  }
  // The last one to three pixels use the same arithmetic as the lanes, so a pixel's result does
  // not depend on its place in the row.
  for (; X < N; ++X) {
    TFColorA& Q = Row[X];
    if (Q.A == 0) {
      Q = PC;
      continue;
    }
    Q.A = uint8_t(((Q.A * Keep) >> 8) + PC.A);
    Q.B = uint8_t(((Q.B * Keep) >> 8) + PC.B);
    Q.G = uint8_t(((Q.G * Keep) >> 8) + PC.G);
    Q.R = uint8_t(((Q.R * Keep) >> 8) + PC.R);
  }
}

}  // namespace

// Finiteness is tested first because a NaN would pass through the clamp unchanged. An infinity
// gives Default, not the limit: 9000 becomes 4096, while infinity with Default 0 becomes 0.
// Negative values down to -4096 are kept, so callers must cope with them.
float SaneDesignUnits(double Value, float Default) {
  if (!std::isfinite(Value)) return Default;
  return float(std::clamp(Value, -double(MaxStyleDesignUnits), double(MaxStyleDesignUnits)));
}

// B leaves the caller's hands on every path and must not be used afterwards except through the
// returned image.
TImage* ImageOwningBitmap(TDirectBitmap* B) {
  if (!B) return nullptr;
  TImage* Image = ImageFromBitmapFunc ? ImageFromBitmapFunc(B, true, u"") : nullptr;
  if (!Image) Free(B);
  return Image;
}

TRasterHelper* SharedStyleRaster() {
  if (!SharedRaster) SharedRaster = New<TRasterHelper>();
  return SharedRaster;
}

// ---- views ----

void TStageView::Dispose() {
  // Must come before the base Dispose, while the keys that lead to the bucket are still readable.
  // Owner is null here when the generator was disposed first, and then there is no chain left to
  // leave.
  if (Owner) Owner->Unlink(this);
  Owner = nullptr;
  ReleaseImage(Image);
  TRefObject::Dispose();
}

TImage* TStageView::GetImage() {
  // Renders at the requested size, not Width x Height, which an override of CreateView may set
  // differently. A nil result is not remembered, so the next call asks the owner again.
  if (!Image && Owner) Image = Owner->RenderImage(KeyW, KeyH);
  return Image;
}

bool TStageView::HitTest(TStageView* View, int32_t X, int32_t Y) {
  if (!View) return false;
  if (X < View->OffsetX || X >= View->Width || Y < View->OffsetY || Y >= View->Height) return false;
  // Answered before GetImage, so hit testing a solid view never causes a render.
  if (View->Solid) return true;
  TImage* I = View->GetImage();
  if (!I || !I->Store) return false;
  // Level 0 read as 32-bit; the store keeps the converted copy.
  TBitmap* B = I->Store->GetLevelBitmap(0, pfA8R8G8B8, nullptr);
  // From view to image coordinates. The bounds are checked again below because the bitmap may be
  // smaller than the view rectangle.
  const int32_t PX = X - View->OffsetX, PY = Y - View->OffsetY;
  if (!B || PX >= B->GetWidth() || PY >= B->GetHeight()) return false;
  TFColorA P{};
  B->GetPixels32({&P, 1}, 0, PX, PY, 1);
  return P.A >= 128;
}

void TStageView::Draw(TDrawSurface* Surface, int32_t X, int32_t Y, const TRect& Clip) {
  if (Surface) Surface->DrawImage(GetImage(), Clip, X - OffsetX, Y - OffsetY);
}

// ---- generators ----

void TStageGenerator::Create(float AScale) {
  TRefObject::Create();
  Scale = AScale;
}

void TStageGenerator::Dispose() {
  // Clearing Owner keeps a surviving view from calling Unlink on a freed generator later. Head
  // refers to the bucket itself, so it has to advance before V->Next is cleared or the rest of the
  // chain would be lost.
  for (TStageView*& Head : Buckets)
    while (Head) {
      TStageView* V = Head;
      Head = V->Next;
      V->Next = nullptr;
      V->Owner = nullptr;
    }
  TRefObject::Dispose();
}

int32_t TStageGenerator::BucketOf(int32_t W, int32_t H) {
  // The sum is 64-bit so that two large sizes cannot overflow. The remainder takes the sign of the
  // sum, hence the second step: -70 and 5 give -65, remainder -1, bucket 63. Sizes 100 x 30 and 30
  // x 100 both land in bucket 2, which is why GetView compares both keys.
  const int64_t Sum = int64_t(W) + H;
  return int32_t(((Sum % 64) + 64) % 64);
}

TStageView* TStageGenerator::GetView(int32_t W, int32_t H) {
  TStageView*& Head = Buckets[BucketOf(W, H)];
  for (TStageView* V = Head; V; V = V->Next)
    if (V->KeyW == W && V->KeyH == H) {
      V->AddRef();
      return V;
    }
  TStageView* V = CreateView(W, H);
  V->Owner = this;
  // The keys are set here, so overrides of CreateView need not do it. They must not change while
  // the view is linked, because Unlink works out the bucket from them again.
  V->KeyW = W;
  V->KeyH = H;
  V->Next = Head;
  Head = V;
  return V;
}

TStageView* TStageGenerator::CreateView(int32_t W, int32_t H) {
  TStageView* V = New<TStageView>();
  V->Width = W;
  V->Height = H;
  return V;
}

bool TStageGenerator::Unlink(TStageView* View) {
  // P points at the link that leads to the view, so removing the head and removing a later view
  // are the same assignment.
  for (TStageView** P = &Buckets[BucketOf(View->KeyW, View->KeyH)]; *P; P = &(*P)->Next)
    if (*P == View) {
      *P = View->Next;
      View->Next = nullptr;
      return true;
    }
  SYS_ASSERT(false, "No View in ImageGenerator", "kxControlStylesUtils", 293);
  return false;
}

void TBoxGenerator::Create(float AScale) { TStageGenerator::Create(AScale); }

TStageView* TBoxGenerator::CreateView(int32_t W, int32_t H) {
  TStageView* V = TStageGenerator::CreateView(W, H);
  // Decided once, when the view is made: set Radius before calling GetView, as a later change does
  // not reach cached views.
  V->Solid = Radius == 0.0f;
  return V;
}

float TBoxGenerator::CornerRadius(int32_t H) const {
  const float Border = SaneDesignUnits(BorderWidth, 0.0f) * Scale;
  const float R = SaneDesignUnits(Radius, 0.0f) * Scale;
  // The outline runs along the middle of the border, so it is H - Border high and half of that is
  // the largest radius that fits. With H = 20, a border of 2 and a radius of 30 the result is 9; a
  // border thicker than the box gives 0.
  return std::max(0.0f, std::min(R, (float(H) - Border) * 0.5f));
}

TImage* TBoxGenerator::RenderImage(int32_t W, int32_t H) {
  if ((FillColour >> 24) == 0 && (BorderColour >> 24) == 0) return nullptr;
  if (W < 1 || H < 1 || !BitmapSizeAllowed(W, H) || !std::isfinite(Scale)) return nullptr;
  const float Border = SaneDesignUnits(BorderWidth, 0.0f);
  const float R = SaneDesignUnits(Radius, 0.0f);
  // The fraction is taken in design units, before Scale: 2.005 counts as whole, 1.995 does not. A
  // negative radius counts as square.
  const bool Plain = R < 1e-5f && Border - std::floor(Border) < 0.01f;
  return ImageOwningBitmap(Plain ? RenderPlain(W, H, Border) : RenderRasterised(W, H, Border));
}

TDirectBitmap* TBoxGenerator::RenderPlain(int32_t W, int32_t H, float Border) {
  const bool Opaque = (FillColour >> 24) == 255;
  TDirectBitmap* B = New<TDirectBitmap>(W, H, Opaque ? pfR8G8B8 : pfA8R8G8B8Premul);
  // A plain fill: premultiplied targets store premultiplied bytes.
  FillBitmapRect(B, {0, 0, W, H}, Opaque ? FillColour : PremultiplyColor(FillColour));
  // The scaled width is rounded to whole pixels here, so 1 unit at scale 1.25 gives a 1-pixel
  // frame.
  const int32_t T = RoundHalfEven(Border * Scale);
  FrameRect(B, {0, 0, W, H}, T, T, BorderColour);
  return B;
}

TDirectBitmap* TBoxGenerator::RenderRasterised(int32_t W, int32_t H, float Border) {
  TRasterHelper* Raster = SharedStyleRaster();
  const float Width = Border * Scale;
  // Half the border, so that a stroke centred on the path ends at the bitmap's edge. For W = 100,
  // a border of 2 and scale 1.5, Width is 3, Inset 1.5 and BW 97, and the left stroke covers 0 to
  // 3.
  const float Inset = Border * 0.5f * Scale;
  const float BW = float(W) - 2 * Inset, BH = float(H) - 2 * Inset;
  // Set before BeginPaintClear so that the cleared target starts with the fill's colour channels.
  Raster->Color = FillColour;
  Raster->BeginPaintClear(W, H);
  TPath Path;
  if (SaneDesignUnits(Radius, 0.0f) > 0) {
    PathAddRoundRectCubic(Path, Inset, Inset, BW, BH, CornerRadius(H));
    (void)Raster->DrawPath(Path.Used(), Path.Count, false);
    if (Border > 0) {
      Raster->Color = BorderColour;
      (void)Raster->StrokePath(Path.Used(), Path.Count, true, Width);
    }
  } else {
    PathAddRect(Path, Inset, Inset, BW, BH);
    (void)Raster->DrawPath(Path.Used(), Path.Count, false);
    if (Border > 0) {
      TPath Frame;
      PathAddFrame(Frame, Inset, Inset, BW, BH, Inset);
      Raster->Color = BorderColour;
      (void)Raster->DrawPath(Frame.Used(), Frame.Count, false);
    }
  }
  return Raster->EndPaint();
}

// ---- blends ----

void BlendRect(TDirectBitmap* Bitmap, const TRect& Rect, TColor Colour) {
  if (!Bitmap) return;
  const uint8_t A = uint8_t(Colour >> 24);
  if (A == 0) return;
  if (A == 255) {
    FillBitmapRect(Bitmap, Rect, Colour);
    return;
  }
  TRect R;
  // The loops below index rows and pixels directly, so the rectangle has to lie inside the bitmap
  // from here on.
  if (!IntersectRects(R, Rect, {0, 0, Bitmap->GetWidth(), Bitmap->GetHeight()})) return;
  const TColor C = PremultiplyColor(Colour);
  const TPixelFormat* F = Bitmap->GetPixelFormat();
  if (F == pfR8G8B8) {
    for (int32_t Y = R.Top; Y < R.Bottom; ++Y) {
      TFColor* P = Bitmap->Pixels24[size_t(Y)].data();
      for (int32_t X = R.Left; X < R.Right; ++X) BlendPixel24(P[X], C, A);
    }
  } else if (F == pfA8R8G8B8Premul) {
    for (int32_t Y = R.Top; Y < R.Bottom; ++Y)
      BlendRowPremul(Bitmap->Pixels32[size_t(Y)].data() + R.Left, R.Right - R.Left, ColorAOf(C));
  } else {
    SYS_ASSERT(false, "Unsupported format", "kxControlStylesUtils", 138);
  }
}

namespace {
// The four bands of a frame: top, left, right, bottom.
void FrameBands(const TRect& R, int32_t TX, int32_t TY, TRect (&Bands)[4]) {
  // Top and bottom take the corners and the sides run only between them, since an overlap would
  // blend a translucent colour twice. In a box 10 high with TY = 2 the bands cover rows 0-2, 2-8
  // and 8-10.
  Bands[0] = {R.Left, R.Top, R.Right, R.Top + TY};
  Bands[1] = {R.Left, R.Top + TY, R.Left + TX, R.Bottom - TY};
  Bands[2] = {R.Right - TX, R.Top + TY, R.Right, R.Bottom - TY};
  Bands[3] = {R.Left, R.Bottom - TY, R.Right, R.Bottom};
}
}  // namespace

void FrameRect(TDirectBitmap* Bitmap, const TRect& Rect, int32_t TX, int32_t TY, TColor Colour) {
  TRect Bands[4];
  FrameBands(Rect, TX, TY, Bands);
  for (const TRect& B : Bands) BlendRect(Bitmap, B, Colour);
}

void FrameRect(TDrawSurface* Surface, const TRect& Rect, int32_t TX, int32_t TY, TColor Colour, const TRect& Clip) {
  if (!Surface) return;
  TRect Bands[4];
  FrameBands(Rect, TX, TY, Bands);
  for (const TRect& B : Bands) {
    TRect R;
    if (IntersectRects(R, B, Clip)) Surface->FillRect(R, Colour);
  }
}

void kxControlStylesUtils_Init() {}

void kxControlStylesUtils_Final() {
  Free(SharedRaster);
  // Cleared so that a later SharedStyleRaster call would not hand out the freed object.
  SharedRaster = nullptr;
}
