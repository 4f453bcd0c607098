/*
 * Paints and samples bitmap pixels: clipped fills, frames, gradients, lines, tiled images and a
 * fade between two images. An area is cut before pixels are touched, while colours and tile
 * offsets are still worked out from the uncut rectangle or origin, so clipping does not shift the
 * picture. Multi-stop gradients run as a chain of two-colour ones, and a tiled frame as four tiled
 * strips. The animator needs both images set before a phase; each phase redraws one work bitmap,
 * and the image wrapping that bitmap is released before the bitmap is.
 */
#include "imaging/kxBitmapUtils.h"

#include <algorithm>
#include <cmath>

#include "core/Rounding.h"
#include "imaging/kxPixelFormat.h"

namespace {

constexpr const char* ModuleName = "kxBitmapUtils";

bool Clipped(TRect& R, const TRect& Rect, const TRect& Clip) { return IntersectRects(R, Rect, Clip); }

TRect BitmapRect(TDirectBitmap* B) { return {0, 0, B->GetWidth(), B->GetHeight()}; }

bool Is32(TDirectBitmap* B) { return B->GetPixelFormat() && B->GetPixelFormat()->BytesPerPixel == 4; }

// The four channel steps of a two-colour gradient, blue first.
struct TChannelRamp {
  TGradientStep Ch[4];

  TChannelRamp(TColor C1, TColor C2, int32_t Pos, int32_t Len) {
    for (int I = 0; I < 4; ++I) Ch[I] = GradientStep(uint8_t(C1 >> (8 * I)), uint8_t(C2 >> (8 * I)), Pos, Len);
  }
  // The current colour; then every channel moves one step.
  TColor Next() {
    TColor C = 0;
    for (int I = 0; I < 4; ++I) {
      // Value is 16.16 fixed point and the division drops the fraction: from 0 to 255 over 4 rows
      // each step adds 63.75, so the bytes are 0, 63, 127 and 191. The second colour belongs to
      // the row just past the end.
      C |= TColor(uint8_t(Ch[I].Value / 65536)) << (8 * I);
      Ch[I].Value += Ch[I].Step;
    }
    return C;
  }
};

// The two-colour gradient along rows (Vertical) or columns.
void FillGradient(TDirectBitmap* Bitmap, const TRect& Rect, const TRect& Clip, TColor Color1, TColor Color2,
                  bool Vertical) {
  if (!Bitmap) return;
  TRect R, Tmp;
  if (!Clipped(Tmp, Rect, Clip) || !IntersectRects(R, Tmp, BitmapRect(Bitmap))) return;
  // Len and the ramp's start are measured on the uncut Rect. With Rect.Top 10 and a clip from row
  // 30, Pos is 20, so the gradient does not restart at the clip edge.
  const int32_t Len = Vertical ? Rect.Bottom - Rect.Top : Rect.Right - Rect.Left;
  if (Len == 0) return;
  const int32_t First = Vertical ? R.Top : R.Left, Last = Vertical ? R.Bottom : R.Right;
  TChannelRamp Ramp(Color1, Color2, First - (Vertical ? Rect.Top : Rect.Left), Len);
  TPixelFormat* PF = Bitmap->GetPixelFormat();
  for (int32_t K = First; K < Last; ++K) {
    const TColor C = Ramp.Next();
    const TRect Line = Vertical ? TRect{R.Left, K, R.Right, K + 1} : TRect{K, R.Top, K + 1, R.Bottom};
    if (PF == pfA8R8G8B8) {
      const TFColorA P = ColorAOf(C);
      for (int32_t Y = Line.Top; Y < Line.Bottom; ++Y) {
        TFColorALine& Row = Bitmap->Pixels32[size_t(Y)];
        std::fill(Row.begin() + Line.Left, Row.begin() + Line.Right, P);
      }
    } else if (PF == pfR8G8B8) {
      const TFColor P = ExtractRGB(C);
      for (int32_t Y = Line.Top; Y < Line.Bottom; ++Y) {
        TFColorLine& Row = Bitmap->Pixels24[size_t(Y)];
        std::fill(Row.begin() + Line.Left, Row.begin() + Line.Right, P);
      }
    } else {
      FillBitmapRect(Bitmap, Line, C);
    }
  }
}

int32_t FillGradientStops(TDirectBitmap* Bitmap, const TRect& Rect, const TRect& Clip,
                          std::span<const TGradientItem> Stops, int32_t Count, bool Vertical) {
  const int64_t Have = int64_t(Stops.size());
  const int32_t N = int32_t(Count == -1 ? Have : std::clamp<int64_t>(Count, 0, Have));
  const int32_t Start = Vertical ? Rect.Top : Rect.Left;
  if (N == 0) return Start;
  // The minus one puts offset 1 on the last row instead of past it. For 100 rows from 0, stops at
  // 0, 0.5 and 1 land on rows 0, 50 (49.5 rounded to even) and 99.
  const float Span = float((Vertical ? Rect.Bottom - Rect.Top : Rect.Right - Rect.Left) - 1);
  int32_t P0 = Start + RoundHalfEven(Span * Stops[0].Offset);
  for (int32_t I = 1; I < N; ++I) {
    const int32_t P1 = Start + RoundHalfEven(Span * Stops[size_t(I)].Offset);
    // P1 + 1 takes in the second stop's row, where the ramp is still one step short of that stop's
    // colour. The next segment starts on the same row and repaints it with the exact colour.
    const TRect Part = Vertical ? TRect{Rect.Left, P0, Rect.Right, P1 + 1} : TRect{P0, Rect.Top, P1 + 1, Rect.Bottom};
    FillGradient(Bitmap, Part, Clip, ColorOf(Stops[size_t(I - 1)].Color), ColorOf(Stops[size_t(I)].Color),
                 Vertical);
    P0 = P1;
  }
  return P0;
}

}  // namespace

// Value is computed directly for Pos, so a clipped start carries no error from earlier steps. From
// 0 to 255 with Pos 2 and Len 4, Value is 127.5 * 65536 = 8355840 and Step is 63.75 * 65536 =
// 4177920.
TGradientStep GradientStep(uint8_t C1, uint8_t C2, int32_t Pos, int32_t Len) {
  if (Len == 0) return {int32_t(C1) * 65536, 0};
  const double D = double(int32_t(C2) - int32_t(C1));
  return {RoundHalfEven((double(C1) + D * double(Pos) / double(Len)) * 65536.0),
          RoundHalfEven(D / double(Len) * 65536.0)};
}

void FillRectClipped(TDirectBitmap* Bitmap, const TRect& Rect, TColor Color, const TRect& Clip) {
  TRect R;
  if (Bitmap && Clipped(R, Rect, Clip)) FillBitmapRect(Bitmap, R, Color);
}

void DrawBevelFrame(TDirectBitmap* Bitmap, const TRect& Rect, TColor TopLeftColor, TColor BottomRightColor,
                    const TRect& Clip) {
  const TRect& R = Rect;
  // The first two strips stop one pixel short and the last two run full length, so the top-right
  // and bottom-left corners take BottomRightColor.
  FillRectClipped(Bitmap, {R.Left, R.Top, R.Left + 1, R.Bottom - 1}, TopLeftColor, Clip);
  FillRectClipped(Bitmap, {R.Left, R.Top, R.Right - 1, R.Top + 1}, TopLeftColor, Clip);
  FillRectClipped(Bitmap, {R.Right - 1, R.Top, R.Right, R.Bottom}, BottomRightColor, Clip);
  FillRectClipped(Bitmap, {R.Left, R.Bottom - 1, R.Right, R.Bottom}, BottomRightColor, Clip);
}

void FillVerticalGradient(TDirectBitmap* Bitmap, const TRect& Rect, const TRect& Clip, TColor Color1,
                          TColor Color2) {
  FillGradient(Bitmap, Rect, Clip, Color1, Color2, true);
}

void FillHorizontalGradient(TDirectBitmap* Bitmap, const TRect& Rect, const TRect& Clip, TColor Color1,
                            TColor Color2) {
  FillGradient(Bitmap, Rect, Clip, Color1, Color2, false);
}

int32_t FillVerticalGradientStops(TDirectBitmap* Bitmap, const TRect& Rect, const TRect& Clip,
                                  std::span<const TGradientItem> Stops, int32_t Count) {
  return FillGradientStops(Bitmap, Rect, Clip, Stops, Count, true);
}

int32_t FillHorizontalGradientStops(TDirectBitmap* Bitmap, const TRect& Rect, const TRect& Clip,
                                    std::span<const TGradientItem> Stops, int32_t Count) {
  return FillGradientStops(Bitmap, Rect, Clip, Stops, Count, false);
}

void DrawLine32(TDirectBitmap* Bitmap, TPoint P1, TPoint P2, TColor Color) {
  if (!Bitmap || !Is32(Bitmap)) return;  // the line is written as 4-byte pixels only
  const int32_t W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  const TRect Box{std::min(P1.X, P2.X), std::min(P1.Y, P2.Y), std::max(P1.X, P2.X) + 1, std::max(P1.Y, P2.Y) + 1};
  TRect R;
  if (!IntersectRects(R, Box, {0, 0, W, H})) return;
  const TFColorA C = ColorAOf(Color);
  const int64_t DX = int64_t(P2.X) - P1.X, DY = int64_t(P2.Y) - P1.Y;
  if (std::llabs(DY) < std::llabs(DX)) {
    const double Slope = double(DY) / double(DX);
    for (int32_t X = R.Left; X < R.Right; ++X) {
      const int64_t Y = P1.Y + RoundHalfEven64(double(int64_t(X) - P1.X) * Slope);
      if (Y >= 0 && Y < H) Bitmap->Pixels32[size_t(Y)][size_t(X)] = C;
    }
  } else {
    // DY is 0 here only when DX is 0 too, a single point; the test avoids dividing zero by zero.
    const double Slope = DY == 0 ? 0.0 : double(DX) / double(DY);
    for (int32_t Y = R.Top; Y < R.Bottom; ++Y) {
      const int64_t X = P1.X + RoundHalfEven64(double(int64_t(Y) - P1.Y) * Slope);
      if (X >= 0 && X < W) Bitmap->Pixels32[size_t(Y)][size_t(X)] = C;
    }
  }
}

void BlendBitmap32Onto24(TDirectBitmap* Dst, TDirectBitmap* Src, const TRect& DstRect, TPoint SrcPos) {
  const bool SrcOk = Src && Src->GetPixelFormat() && Src->GetPixelFormat()->BitsPerPixel == 32;
  const bool DstOk = Dst && Dst->GetPixelFormat() && Dst->GetPixelFormat()->BitsPerPixel == 24;
  SYS_ASSERT(SrcOk, "", ModuleName, 88);
  SYS_ASSERT(DstOk, "", ModuleName, 89);
  if (!SrcOk || !DstOk) return;  // other pixel sizes would be read and written out of place
  int32_t DX = DstRect.Left, DY = DstRect.Top, W = DstRect.Right - DstRect.Left, H = DstRect.Bottom - DstRect.Top;
  int32_t SX = SrcPos.X, SY = SrcPos.Y;
  // The loops below check nothing themselves: they need both start points and the size already cut
  // to the two bitmaps.
  if (!ClipCopyRect(DX, DY, W, H, SX, SY, {Dst->GetWidth(), Dst->GetHeight()}, {Src->GetWidth(), Src->GetHeight()}))
    return;
  for (int32_t Y = 0; Y < H; ++Y) {
    const TFColorA* S = Src->Pixels32[size_t(SY + Y)].data() + SX;
    TFColor* D = Dst->Pixels24[size_t(DY + Y)].data() + DX;
    for (int32_t X = 0; X < W; ++X) {
      // Alpha 0 leaves the target as it is; alpha 128 goes halfway, so 100 under 200 becomes 100 +
      // 100 * 128 / 256 = 150.
      const int32_t A = S[X].A;
      D[X].B = uint8_t(D[X].B + (S[X].B - D[X].B) * A / 256);
      D[X].G = uint8_t(D[X].G + (S[X].G - D[X].G) * A / 256);
      D[X].R = uint8_t(D[X].R + (S[X].R - D[X].R) * A / 256);
    }
  }
}

namespace {

// The first tile position at or before Start that lies a whole number of
// tiles from Origin.
int32_t FirstTile(int32_t Start, int32_t Origin, int32_t Size) {
  // Origin 3, Start 10 and Size 4 give D = -7; adding one tile makes -3, so the first tile is at
  // 7. Origin 5 and Start 0 give D = 5; taking off two tiles makes -3, the tile's position. Size
  // must be above 0.
  int64_t D = int64_t(Origin) - Start;
  if (D > 0)
    D -= (D / Size + 1) * Size;
  else if (D < 0)
    D += ((-D) / Size) * Size;
  return int32_t(Start + D);
}

// Copies Rect from Source, taken as a tile whose top-left lies at (TX, TY).
void CopyTile(TDirectBitmap* Dst, const TRect& Rect, TBitmap* Source, bool Blend, int32_t TX, int32_t TY) {
  // Each tile is given the whole area and the copy has to cut it to the tile's pixels. With an
  // area from 10, a tile at 7 starts at source x 3 and the next, at 11, at source x -1.
  const TPoint SrcPos{Rect.Left - TX, Rect.Top - TY};
  if (Blend)
    BlendBitmap32Onto24(Dst, static_cast<TDirectBitmap*>(Source), Rect, SrcPos);
  else
    Dst->CopyRect(Rect, Source, SrcPos);
}

}  // namespace

void TileImage(TDirectBitmap* Dst, const TRect& Rect, TImage* Image, TPoint Origin) {
  if (!Dst || !Image || !Image->Store) return;
  const int32_t W = Image->Params.Size.CX, H = Image->Params.Size.CY;
  if (W <= 0 || H <= 0 || RectEmpty(Rect)) return;  // an empty image has no tiles
  TPixelFormat* ImagePF = Image->Params.PixelFormat;
  // Only this pairing is blended; other pairs ask the store for a level in the target's format and
  // go through CopyRect.
  const bool Blend = ImagePF == pfA8R8G8B8 && Dst->GetPixelFormat() == pfR8G8B8;
  TBitmap* Source = Blend ? Image->Store->GetLevelBitmap(0, pfA8R8G8B8, TDirectBitmap::ClassInfo())
                          : Image->Store->GetLevelBitmap(0, Dst->GetPixelFormat(), nullptr);
  if (!Source || (Blend && !Source->InheritsFrom(TDirectBitmap::ClassInfo()))) return;
  // Only the tiles that meet the bitmap matter.
  TRect Area;
  if (!IntersectRects(Area, Rect, BitmapRect(Dst))) return;
  // The counters are 64 bits wide so that stepping past the last tile cannot overflow.
  for (int64_t TY = FirstTile(Area.Top, Origin.Y, H); TY < Area.Bottom; TY += H)
    for (int64_t TX = FirstTile(Area.Left, Origin.X, W); TX < Area.Right; TX += W)
      CopyTile(Dst, Area, Source, Blend, int32_t(TX), int32_t(TY));
}

void TileImageFrame(TDirectBitmap* Dst, const TRect& Rect, TImage* Image, const TRect& Clip) {
  const TRect& R = Rect;
  const TRect Strips[4] = {{R.Left, R.Top, R.Right, R.Top + 1},
                           {R.Left, R.Top, R.Left + 1, R.Bottom},
                           {R.Right - 1, R.Top + 1, R.Right, R.Bottom},
                           {R.Left + 1, R.Bottom - 1, R.Right - 1, R.Bottom}};
  for (const TRect& S : Strips) {
    TRect Part;
    // One origin for all four strips makes the pattern line up as if Rect were tiled whole.
    if (IntersectRects(Part, S, Clip)) TileImage(Dst, Part, Image, {R.Left, R.Top});
  }
}

bool ImagePixelHit(TImage* Image, int32_t X, int32_t Y) {
  if (!Image || X < 0 || Y < 0 || X >= Image->Params.Size.CX || Y >= Image->Params.Size.CY) return false;
  // A format without alpha is answered before a bitmap is fetched.
  if (!Image->Params.PixelFormat || !Image->Params.PixelFormat->HasAlpha) return true;
  TBitmap* B = Image->Store ? Image->Store->GetLevelBitmap(0, pfA8R8G8B8, nullptr) : nullptr;
  if (!B || X >= B->GetWidth() || Y >= B->GetHeight()) return false;
  TFColorA P{};
  B->GetPixels32(std::span<TFColorA>(&P, 1), 0, X, Y, 1);
  return P.A != 0;
}

// ---- TImageAnimator ----

void TImageAnimator::Create() { TRefObject::Create(); }

void TImageAnimator::Dispose() {
  ClearAniItem(Items[0]);
  ClearAniItem(Items[1]);
  // Image wraps WorkBitmap, so it goes first.
  Free(Image);
  Image = nullptr;
  Free(WorkBitmap);
  WorkBitmap = nullptr;
  TRefObject::Dispose();
}

void TImageAnimator::ClearAniItem(TAniItem& Item) {
  Free(Item.Image);
  Item.Image = nullptr;
  // A borrowed bitmap belongs to the store of the image, so only a private copy is freed here.
  if (Item.OwnsBitmap) Free(Item.Bitmap);
  Item.Bitmap = nullptr;
  Item.OwnsBitmap = false;
}

// Fills a slot with the pfA8R8G8B8 bitmap that SetPhase reads. An image with alpha lends its
// store's bitmap; one without is copied into a bitmap the slot owns, so the image need not be
// held. If neither yields a bitmap, the slot stays empty and SetPhase does nothing but assert.
void TImageAnimator::SetImage(int32_t Index, TImage* AImage, TPoint Pos, bool KeepImage) {
  if (Index < 0 || Index > 1) {
    SYS_ASSERT(false, "TImageAnimator.SetImage: Index must be in [0,1]", ModuleName, 208);
    return;
  }
  TAniItem& Item = Items[Index];
  ClearAniItem(Item);
  if (AImage && AImage->Store) {
    const TSize Size = AImage->Params.Size;
    if (AImage->Params.PixelFormat && AImage->Params.PixelFormat->HasAlpha) {
      TBitmap* B = AImage->Store->GetLevelBitmap(0, pfA8R8G8B8, TDirectBitmap::ClassInfo());
      if (B && B->InheritsFrom(TDirectBitmap::ClassInfo())) Item.Bitmap = static_cast<TDirectBitmap*>(B);
      // The bitmap belongs to the image's store: hold the image while it is borrowed.
      if (Item.Bitmap && !KeepImage) {
        AImage->AddRef();
        Item.Image = AImage;
      }
    } else if (Size.CX > 0 && Size.CY > 0) {
      TBitmap* Level = AImage->Store->GetLevelBitmap(0, nullptr, nullptr);
      if (Level) {
        Item.Bitmap = New<TDirectBitmap>(Size.CX, Size.CY, pfA8R8G8B8);
        Item.Bitmap->CopyRect({0, 0, Size.CX, Size.CY}, Level, {0, 0});
        Item.OwnsBitmap = true;
      }
    }
  }
  // The handed-over reference is stored even when no bitmap came out, so that ClearAniItem
  // releases it later.
  if (KeepImage) Item.Image = AImage;
  Item.Pos = Pos;
}

void TImageAnimator::SetPhase(float Phase) {
  if (!Items[0].Bitmap || !Items[1].Bitmap) {
    SYS_ASSERT(false, "TImageAnimator.SetPhase: Images not Set", ModuleName, 235);
    return;
  }
  TRect Rects[2];
  for (int I = 0; I < 2; ++I)
    Rects[I] = {Items[I].Pos.X, Items[I].Pos.Y, Items[I].Pos.X + Items[I].Bitmap->GetWidth(),
                Items[I].Pos.Y + Items[I].Bitmap->GetHeight()};
  TRect U;
  UnionRects(U, Rects[0], Rects[1]);
  Origin = {U.Left, U.Top};
  const int32_t UW = U.Right - U.Left, UH = U.Bottom - U.Top;
  if (!WorkBitmap || WorkBitmap->GetWidth() != UW || WorkBitmap->GetHeight() != UH) {
    Free(Image);  // it wraps the old work bitmap
    Image = nullptr;
    Free(WorkBitmap);
    WorkBitmap = New<TDirectBitmap>(UW, UH, pfA8R8G8B8);
  }
  if (Phase < 0.0f) Phase = 0.0f;
  // Bounce runs there and back within one unit: 0.25 gives 0.5, 0.5 gives 1 and 0.75 gives 0.5
  // again. Phases from 1 up wrap, so 1.25 acts like 0.25.
  if (Bounce) {
    if (Phase >= 1.0f) Phase = Phase - std::floor(Phase);
    Phase = Phase < 0.5f ? 2.0f * Phase : 2.0f - 2.0f * Phase;
  } else if (Phase > 1.0f) {
    Phase = 1.0f;
  }
  // Two parabolas meet at the middle and ease both ends: 0.25 gives Q = 64 * 64 / 128 = 32, or
  // 0.125, and 0.75 gives 256 - 32 = 224, or 0.875.
  if (Smooth) {
    float Q = Phase * 256.0f;
    Q = Q < 128.0f ? Q * Q / 128.0f : 256.0f - (256.0f - Q) * (256.0f - Q) / 128.0f;
    Phase = Q / 256.0f;
  }
  Free(Image);
  Image = nullptr;
  // Both images are added to what the bitmap holds, so the previous frame must be wiped first.
  FillBitmapRect(WorkBitmap, {0, 0, UW, UH}, FColorATransparent);
  // The weights sum to 256, which keeps the sum of both shares within a byte: at 128 each, two
  // bytes of 255 give 127 + 127 = 254.
  const int32_t W1 = RoundHalfEven(Phase * 256.0f);
  const int32_t Weights[2] = {256 - W1, W1};
  for (int I = 0; I < 2; ++I) {
    if (Weights[I] <= 0) continue;
    TRect R;
    const TRect Local{Rects[I].Left - Origin.X, Rects[I].Top - Origin.Y, Rects[I].Right - Origin.X,
                      Rects[I].Bottom - Origin.Y};
    if (!IntersectRects(R, Local, {0, 0, UW, UH})) continue;
    const int32_t Wt = Weights[I];
    for (int32_t Y = R.Top; Y < R.Bottom; ++Y) {
      // S is moved back by Local.Left so that X indexes both rows: for an image starting at column
      // 5, S[5] is its first pixel.
      const TFColorA* S = Items[I].Bitmap->Pixels32[size_t(Y - Local.Top)].data() - Local.Left;
      TFColorA* D = WorkBitmap->Pixels32[size_t(Y)].data();
      for (int32_t X = R.Left; X < R.Right; ++X) {
        D[X].B = uint8_t(D[X].B + S[X].B * Wt / 256);
        D[X].G = uint8_t(D[X].G + S[X].G * Wt / 256);
        D[X].R = uint8_t(D[X].R + S[X].R * Wt / 256);
        D[X].A = uint8_t(D[X].A + S[X].A * Wt / 256);
      }
    }
  }
  // WorkBitmap stays with the animator, which draws into it again; without the hook Image stays
  // nil.
  if (ImageFromBitmapFunc) Image = ImageFromBitmapFunc(WorkBitmap, false, UnicodeString());
}

TImage* TImageAnimator::CreateImage() {
  if (!WorkBitmap || !ImageFromBitmapFunc) return nullptr;
  // The next SetPhase draws over WorkBitmap, so a lasting frame needs its own copy.
  TBitmap* Copy = ConvertBitmap(WorkBitmap, pfA8R8G8B8, nullptr, TOnBitmapProgress());
  if (!Copy) return nullptr;
  return ImageFromBitmapFunc(Copy, true, UnicodeString());
}
