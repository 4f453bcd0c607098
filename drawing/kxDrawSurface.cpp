#include "drawing/kxDrawSurface.h"

#include <cmath>

#include "core/Rounding.h"
#include "imaging/kxImage.h"

// ---- draw transforms ----

void InitDrawTransform(TDrawTransform& T) {
  T.Offset = {0.0f, 0.0f};
  T.AxisX = {1.0f, 0.0f};
  T.AxisY = {0.0f, 1.0f};
  T.Mode = tm_Shift;
  T.Owned = nullptr;
  T.Opacity = 1.0f;
  T.Nearest = false;
}

void FreeDrawTransform(TDrawTransform& T) {
  TObject* O = T.Owned;
  T.Owned = nullptr;
  Free(O);
}

void SetDrawTransformAxes(TDrawTransform& T, TFloatPoint AxisX, TFloatPoint AxisY) {
  T.AxisX = AxisX;
  T.AxisY = AxisY;
  // The tolerance is compared in extended precision, so a Single just inside
  // it is not rounded across it.
  constexpr long double Eps = 1e-6L;
  if (std::fabs((long double)AxisX.Y) >= Eps || std::fabs((long double)AxisY.X) >= Eps)
    T.Mode = tm_Affine;
  else if (std::fabs((long double)AxisX.X - 1.0L) < Eps && std::fabs((long double)AxisY.Y - 1.0L) < Eps)
    T.Mode = tm_Shift;
  else
    T.Mode = tm_Scale;
}

void ResetDrawTransformAxes(TDrawTransform& T) {
  T.AxisX = {1.0f, 0.0f};
  T.AxisY = {0.0f, 1.0f};
  T.Mode = tm_Shift;
}

void OffsetDrawTransform(TDrawTransform& T, float DX, float DY) {
  T.Offset.X += DX;
  T.Offset.Y += DY;
}

TFloatPoint DrawTransformPoint(const TDrawTransform& T, float X, float Y) {
  return {T.Offset.X + X * T.AxisX.X + Y * T.AxisY.X, T.Offset.Y + X * T.AxisX.Y + Y * T.AxisY.Y};
}

bool IsNearZero(float X) { return std::fabs((long double)X) < 1e-6L; }

namespace {
int32_t FloorI(float V) { return Trunc(std::floor(V)); }
int32_t CeilI(float V) { return Trunc(std::ceil(V)); }
}  // namespace

TRect TransformRectBounds(const TDrawTransform& T, int32_t W, int32_t H) {
  const float FW = float(W), FH = float(H);
  const float OX = T.Offset.X, OY = T.Offset.Y;
  switch (T.Mode) {
    case tm_Shift:
      return {FloorI(OX), FloorI(OY), CeilI(FW + OX), CeilI(FH + OY)};
    case tm_Scale: {
      TRect R;
      if (T.AxisX.X > 0.0f) {
        R.Left = FloorI(OX);
        R.Right = CeilI(FW * T.AxisX.X + OX);
      } else {
        R.Left = FloorI(FW * T.AxisX.X + OX);
        R.Right = CeilI(OX);
      }
      if (T.AxisY.Y > 0.0f) {
        R.Top = FloorI(OY);
        R.Bottom = CeilI(FH * T.AxisY.Y + OY);
      } else {
        R.Top = FloorI(FH * T.AxisY.Y + OY);
        R.Bottom = CeilI(OY);
      }
      return R;
    }
    case tm_Affine:
    default: {
      TRect R{FloorI(OX), FloorI(OY), CeilI(OX), CeilI(OY)};
      const TFloatPoint Corners[3] = {
          {OX + FW * T.AxisX.X, OY + FW * T.AxisX.Y},
          {OX + FH * T.AxisY.X, OY + FH * T.AxisY.Y},
          {OX + FW * T.AxisX.X + FH * T.AxisY.X, OY + FW * T.AxisX.Y + FH * T.AxisY.Y}};
      for (const TFloatPoint& C : Corners) {
        R.Left = std::min(R.Left, FloorI(C.X));
        R.Top = std::min(R.Top, FloorI(C.Y));
        R.Right = std::max(R.Right, CeilI(C.X));
        R.Bottom = std::max(R.Bottom, CeilI(C.Y));
      }
      return R;
    }
  }
}

// ---- the surface ----

bool TDrawSurface::IsRectVisible(const TRect&) { return true; }

void TDrawSurface::TileImage(const TRect& Rect, TImage* Image, TPoint Origin) {
  // Without pixels the grid would not advance.
  if (!Image) return;
  const int64_t W = Image->Params.Size.CX, H = Image->Params.Size.CY;
  if (W < 1 || H < 1) return;
  // The last grid line at or before the rectangle's edge (floor division);
  // 64-bit, so no step past the edge wraps.
  auto GridStart = [](int64_t Edge, int64_t Anchor, int64_t Step) {
    int64_t D = Edge - Anchor;
    int64_t Q = D / Step;
    if (D % Step != 0 && D < 0) --Q;
    return Anchor + Q * Step;
  };
  const int64_t X0 = GridStart(Rect.Left, Origin.X, W);
  for (int64_t Y = GridStart(Rect.Top, Origin.Y, H); Y < Rect.Bottom; Y += H)
    for (int64_t X = X0; X < Rect.Right; X += W) DrawImage(Image, Rect, int32_t(X), int32_t(Y));
}

TColor ScaleColorAlpha(TColor Colour, int32_t Cover) {
  if (Cover >= 256) return Colour;
  const uint32_t A = Cover <= 0 ? 0 : ((Colour >> 24) * uint32_t(Cover)) / 256;
  return (Colour & 0x00FFFFFFu) | (A << 24);
}

namespace {

// One axis of a fractional fill: the pixels First .. Last - 1 and the
// coverage (of 256) of the first and the last of them.
struct TFillSpan {
  int32_t First, Last;
  int32_t StartCover, EndCover;
  bool Empty() const { return First >= Last; }
  bool OnePixel() const { return Last - First == 1; }
};

TFillSpan MakeSpan(float Start, float End) {
  // The floor of values above -1000000 through a truncation of a positive
  // number, in single precision.
  constexpr float Bias = 1000000.0f;
  TFillSpan S;
  S.First = Trunc(Start + Bias) - 1000000;
  const int32_t L = Trunc(End + Bias) - 1000000;
  // The end's partial pixel counts when End lies past its floor; comparing
  // with the truncation instead would drop it for a negative fractional End.
  S.Last = End - float(L) > 0.0f ? L + 1 : L;
  S.StartCover = 256 - RoundHalfEven((Start - float(S.First)) * 256.0f);
  S.EndCover = RoundHalfEven((End - float(L)) * 256.0f);
  if (S.EndCover == 0) S.EndCover = 256;
  return S;
}

}  // namespace

void TDrawSurface::FillRectF(TColor Colour, TFloatPoint TopLeft, TFloatPoint BottomRight) {
  const TFillSpan H = MakeSpan(TopLeft.X, BottomRight.X);
  const TFillSpan V = MakeSpan(TopLeft.Y, BottomRight.Y);
  if (H.Empty() || V.Empty()) return;

  TColor Single = 0, First = 0, Last = 0;
  const bool OneColumn = H.OnePixel();
  if (OneColumn) {
    const int32_t C = H.EndCover + H.StartCover - 256;
    if (C <= 0) return;
    Single = ScaleColorAlpha(Colour, C);
  } else {
    First = ScaleColorAlpha(Colour, H.StartCover);
    Last = ScaleColorAlpha(Colour, H.EndCover);
  }

  // One group of rows: every column group, scaled again by the row coverage,
  // so corner pixels get both coverages multiplied.
  auto FillRows = [&](int32_t Top, int32_t Bottom, int32_t RowCover) {
    if (Top >= Bottom || RowCover <= 0) return;
    if (OneColumn) {
      FillRect({H.First, Top, H.First + 1, Bottom}, ScaleColorAlpha(Single, RowCover));
      return;
    }
    int32_t MidL = H.First, MidR = H.Last;
    if (H.StartCover < 256) {
      FillRect({H.First, Top, H.First + 1, Bottom}, ScaleColorAlpha(First, RowCover));
      ++MidL;
    }
    if (H.EndCover <= 255) --MidR;
    if (MidL < MidR) FillRect({MidL, Top, MidR, Bottom}, ScaleColorAlpha(Colour, RowCover));
    if (H.EndCover <= 255)
      FillRect({H.Last - 1, Top, H.Last, Bottom}, ScaleColorAlpha(Last, RowCover));
  };

  if (V.OnePixel()) {
    FillRows(V.First, V.Last, V.EndCover + V.StartCover - 256);
    return;
  }
  int32_t Top = V.First, Bottom = V.Last;
  if (V.StartCover < 256) {
    FillRows(V.First, V.First + 1, V.StartCover);
    ++Top;
  }
  if (V.EndCover <= 255) --Bottom;
  FillRows(Top, Bottom, 256);
  if (V.EndCover <= 255) FillRows(V.Last - 1, V.Last, V.EndCover);
}
