/*
 * Draws frames, bevels and arrows as plain pixel fills, and keeps a cache of smooth arrow images.
 * The frame and bevel routines build on each other, and where strips overlap the later fill wins,
 * so their order decides the corner colours. GetArrowGlyph draws through one shared raster helper,
 * stores the picture with its size and colour, and hands out clones. FreeArrowGlyphs empties the
 * cache and drops the helper; a later request builds both again.
 */
#include "Src/Composite/Controls/kxThemedControlUtils.h"

#include <utility>
#include <vector>

#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "core/SysObj.h"
#include "core/kxFloatTypes.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxRasterizerUtils.h"

namespace {

// The size and colour are those of the last drawing and act as the cache key. They count only
// while Image is set, so an entry whose drawing failed is tried again.
struct TArrowGlyph {
  TImage* Image = nullptr;  // owned
  TColor Color = 0;
  int32_t Width = 0, Height = 0;
};

// Empty until the first GetArrowGlyph call sizes it to eight, and empty again after
// FreeArrowGlyphs.
std::vector<TArrowGlyph> ArrowGlyphs;
TRasterHelper* GlyphRaster = nullptr;  // owned

void Fill(TDirectBitmap* B, int32_t L, int32_t T, int32_t R, int32_t Bt, TColor C) {
  FillBitmapRect(B, TRect{L, T, R, Bt}, C);
}

}  // namespace

// The bottom and right strips run the full length and come last, so the top-right and bottom-left
// corners end up in BottomRight.
void DrawFrame(TDirectBitmap* Bitmap, const TRect& Rect, TColor TopLeft, TColor BottomRight) {
  const TRect& R = Rect;
  Fill(Bitmap, R.Left, R.Top, R.Right, R.Top + 1, TopLeft);
  Fill(Bitmap, R.Left, R.Top, R.Left + 1, R.Bottom, TopLeft);
  Fill(Bitmap, R.Left, R.Bottom - 1, R.Right, R.Bottom, BottomRight);
  Fill(Bitmap, R.Right - 1, R.Top, R.Right, R.Bottom, BottomRight);
}

void DrawFrame1(TDirectBitmap* Bitmap, const TRect& Rect, TColor Color) { DrawFrame(Bitmap, Rect, Color, Color); }

void DrawFrames(TDirectBitmap* Bitmap, const TRect& Rect, TColor TopLeft, TColor BottomRight, int32_t Count) {
  TRect R = Rect;
  for (int32_t I = 0; I < Count; ++I) {
    DrawFrame(Bitmap, R, TopLeft, BottomRight);
    R = {R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1};
  }
}

void DrawBevelBox(TDirectBitmap* Bitmap, const TRect& Rect, TColor TopLeft, TColor BottomRight, TColor AFill,
                  int32_t Width) {
  DrawFrames(Bitmap, Rect, TopLeft, BottomRight, Width);
  FillBitmapRect(Bitmap, {Rect.Left + Width, Rect.Top + Width, Rect.Right - Width, Rect.Bottom - Width}, AFill);
}

// Both rings follow the same rule: the bottom and right strips are filled after the top and left
// ones and take the two shared corners. The face starts two pixels in.
void DrawBevel3D(TDirectBitmap* Bitmap, TColor OuterTL, TColor InnerTL, TColor OuterBR, TColor InnerBR, TColor Face) {
  const int32_t W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  Fill(Bitmap, 0, 0, W, 1, OuterTL);
  Fill(Bitmap, 0, 1, 1, H, OuterTL);
  Fill(Bitmap, 1, 1, W - 1, 2, InnerTL);
  Fill(Bitmap, 1, 2, 2, H - 1, InnerTL);
  Fill(Bitmap, 0, H - 1, W, H, OuterBR);
  Fill(Bitmap, W - 1, 0, W, H, OuterBR);
  Fill(Bitmap, W - 2, 1, W - 1, H - 2, InnerBR);
  Fill(Bitmap, 1, H - 2, W - 1, H - 1, InnerBR);
  Fill(Bitmap, 2, 2, W - 2, H - 2, Face);
}

// With Size 7, N is 3: the rows from the top are 1, 2, 3, 3, 3, 2 and 1 pixels long. Pointing
// left, the rows keep their right end fixed instead of their left one.
void DrawArrowH(TDirectBitmap* Bitmap, int32_t X, int32_t Y, int32_t Size, TColor Color, bool PointsRight) {
  const int32_t N = Size / 2;
  for (int32_t J = 0; J < N; ++J) {
    const int32_t L = PointsRight ? X : X + N - 1 - J;
    const int32_t R = PointsRight ? X + J : X + N - 1;
    Fill(Bitmap, L, Y + J, R + 1, Y + J + 1, Color);
    Fill(Bitmap, L, Y + Size - 1 - J, R + 1, Y + Size - J, Color);
  }
  Fill(Bitmap, X, Y + N, X + N, Y + N + 1, Color);
}

// With Size 7 the rows are 7, 5, 3 and 1 pixels wide. With Size 6 they are 6, 4 and 2, and the
// last fill is empty.
void DrawArrowV(TDirectBitmap* Bitmap, int32_t X, int32_t Y, int32_t Size, TColor Color, bool PointsDown) {
  const int32_t N = Size / 2;
  for (int32_t K = 0; K <= N; ++K) {
    const int32_t Row = PointsDown ? Y + K : Y + N - K;
    Fill(Bitmap, X + K, Row, X + Size - K, Row + 1, Color);
  }
}

void DrawRaised(TColorStyles* S, TDirectBitmap* Bitmap, const TRect& Rect, TColor AFill) {
  DrawFrame(Bitmap, Rect, S->BackColor, S->DkShadow3D);
  DrawBevelBox(Bitmap, {Rect.Left + 1, Rect.Top + 1, Rect.Right - 1, Rect.Bottom - 1}, S->HiLight3D, S->Shadow3D,
               AFill, 1);
}

void DrawSunken(TColorStyles* S, TDirectBitmap* Bitmap, const TRect& Rect, TColor AFill) {
  DrawFrame(Bitmap, Rect, S->DkShadow3D, S->BackColor);
  DrawBevelBox(Bitmap, {Rect.Left + 1, Rect.Top + 1, Rect.Right - 1, Rect.Bottom - 1}, S->Shadow3D, S->HiLight3D,
               AFill, 1);
}

void DrawButtonFace(TColorStyles* S, TDirectBitmap* Bitmap, const TRect& Rect, bool Pushed) {
  if (!Pushed) {
    DrawRaised(S, Bitmap, Rect, S->BackColor);
    return;
  }
  DrawFrame(Bitmap, Rect, S->DkShadow3D, S->DkShadow3D);
  DrawBevelBox(Bitmap, {Rect.Left + 1, Rect.Top + 1, Rect.Right - 1, Rect.Bottom - 1}, S->Shadow3D, S->DkShadow3D,
               S->BackColor, 1);
}

TImage* GetArrowGlyph(int32_t Width, int32_t Height, TColor Color, int32_t Index) {
  if (ArrowGlyphs.size() != 8) ArrowGlyphs.resize(8);
  if (Index < 0 || Index > 7) {
    SYS_ASSERT(false, "", "kxThemedControlUtils", 53);
    return nullptr;  // the cache has no such entry
  }
  TArrowGlyph& E = ArrowGlyphs[size_t(Index)];
  // A missing image never counts as a match, even when the stored size and colour agree.
  const bool Reuse = E.Image && E.Width == Width && E.Height == Height && SameColor(E.Color, Color, false);
  if (!Reuse) {
    if (!GlyphRaster) GlyphRaster = New<TRasterHelper>();
    GlyphRaster->Color = Color;
    GlyphRaster->BeginPaintClear(Width, Height);
    const float W = float(Width) / 2.0f, H = float(Height) / 2.0f;
    const float FW = float(Width), FH = float(Height);
    const float DH = FH - 9.0f, DW = FW - 9.0f;
    TFloatPoint P[3];
    const int32_t Shape = Index % 4;
    SYS_ASSERT(Shape >= 0, "", "kxThemedControlUtils", 66);
    // Each tip is a right angle, because half the base equals the height. At 16 x 16, shape 0 has
    // W = 8 and DH = 7, which gives (8, 4), (15, 11) and (1, 11).
    switch (Shape) {
      case 0:
        P[0] = {W, 4.0f}, P[1] = {W + DH, FH - 5.0f}, P[2] = {W - DH, FH - 5.0f};
        break;
      case 1:
        P[0] = {W, FH - 4.0f}, P[1] = {W - DH, 5.0f}, P[2] = {W + DH, 5.0f};
        break;
      case 2:
        P[0] = {4.0f, H}, P[1] = {FW - 5.0f, H - DW}, P[2] = {FW - 5.0f, H + DW};
        break;
      default:
        P[0] = {FW - 4.0f, H}, P[1] = {5.0f, H + DW}, P[2] = {5.0f, H - DW};
        break;
    }
    GlyphRaster->FillPolygon(P, 3, false);
    TDirectBitmap* B = GlyphRaster->EndPaint();
    TImage* Image = B ? ImageFromBitmapFunc(B, true, u"") : nullptr;
    ReleaseImage(E.Image);
    E.Image = Image;
    E.Color = Color;
    E.Width = Width;
    E.Height = Height;
  }
  // The caller gets its own image, so redrawing or freeing the entry does not take it away.
  return E.Image ? E.Image->Clone() : nullptr;
}

TImage* PeekArrowGlyph(int32_t Index) {
  // The unsigned cast turns -1 into 4294967295, so one comparison rejects negative and too large
  // indexes, and an empty cache as well.
  return uint32_t(Index) < ArrowGlyphs.size() ? ArrowGlyphs[size_t(Index)].Image : nullptr;
}

void FreeArrowGlyphs() {
  for (TArrowGlyph& E : ArrowGlyphs) ReleaseImage(E.Image);
  ArrowGlyphs.clear();
  ArrowGlyphs.shrink_to_fit();
  // The pointer is cleared along with the release, so the next GetArrowGlyph makes a new helper.
  Free(std::exchange(GlyphRaster, nullptr));
}

void kxThemedControlUtils_Init() {}
void kxThemedControlUtils_Final() { FreeArrowGlyphs(); }
