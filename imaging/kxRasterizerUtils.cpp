#include "imaging/kxRasterizerUtils.h"

#include <algorithm>
#include <cmath>

#include "core/Rounding.h"
#include "imaging/PixelVectors.h"
#include "imaging/kxPixelFormat.h"
#include "imaging/kxSvgUtils.h"

namespace {

constexpr float CoordLimit = 67108864.0f;  // 2^26
constexpr float MinStrokeWidth = 1e-4f;
constexpr int32_t TableLast = 1024;

// The formats whose pixels are 4 bytes, painted as blue, green, red, alpha.
bool IsPaintableFormat(TPixelFormat* PF) {
  return PF == pfA8R8G8B8 || PF == pfA8B8G8R8 || PF == pfA8R8G8B8Premul;
}

// Whether the eight coverage cells from K are all 256.
inline bool AllFull8(const int16_t* K) {
  const pixvec::u16x8 Full = pixvec::u16x8{} + 256;
  const pixvec::u64x2 Differ = pixvec::u64x2(pixvec::Load<pixvec::u16x8>(K) ^ Full);
  return (Differ[0] | Differ[1]) == 0;
}

// An opaque Colour over the pixels X1 .. X2 of P with coverage K[X] (1 ..
// 256): BlendPixelOver(P[X], Colour's channels with alpha 255 * K[X] shr 8)
// for each, so a full cell takes the colour itself. Glyph rows mix full and
// partial cells in short stretches, so rather than looking for runs (whose
// ends branch at random) the pixels go two at a time, one formula for both:
// over opaque pixels ((256 - a) * d + a * s) >> 8 per channel, BlendPixelOver's
// opaque branch, with a = 256 for a full cell, which gives s exactly, as its
// opaque-source branch does. Eight full cells in a row are filled at once.
void PaintOpaqueSpan(TFColorA* P, const int16_t* K, int32_t X1, int32_t X2, TColor Colour) {
  using namespace pixvec;
  const TFColorA S = ColorAOf(Colour);
  const TFColorA Pair[2] = {S, S};
  const u16x8 Source = Widen(Load<u8x8>(Pair));
  const u8x8 OpaqueAlpha = {0, 0, 0, 255, 0, 0, 0, 255};
  const TColor Rgb = Colour & 0x00FFFFFFu;
  int32_t X = X1;
  while (X < X2) {
    if (X + 8 <= X2 + 1 && AllFull8(K + X)) {
      pixvec::Fill(P + X, 8, S);
      X += 8;
      continue;
    }
    const uint32_t K0 = uint32_t(K[X]), K1 = uint32_t(K[X + 1]);
    if ((P[X].A & P[X + 1].A) != 255) {
      BlendPixelOver(P[X], Rgb | ((255u * K0) >> 8) << 24);
      BlendPixelOver(P[X + 1], Rgb | ((255u * K1) >> 8) << 24);
      X += 2;
      continue;
    }
    const uint16_t A0 = uint16_t(((255u * K0) >> 8) + (K0 >> 8)), A1 = uint16_t(((255u * K1) >> 8) + (K1 >> 8));
    const u16x8 A = {A0, A0, A0, A0, A1, A1, A1, A1};
    const u16x8 D = Widen(Load<u8x8>(P + X));
    Store(P + X, Narrow((D * (uint16_t(256) - A) + Source * A) >> 8) | OpaqueAlpha);
    X += 2;
  }
  if (X == X2) BlendPixelOver(P[X], Rgb | ((255u * uint32_t(K[X])) >> 8) << 24);
}

bool IsFinitePoint(const TFloatPoint& P) { return std::isfinite(P.X) && std::isfinite(P.Y); }

TColor ApplyOpacity(TFColorA C, float Opacity) {
  const int32_t A = std::clamp(RoundHalfEven(float(C.A) * Opacity), 0, 255);
  C.A = uint8_t(A);
  return ColorOf(C);
}

}  // namespace

TFloatPoint ClampPoint(TFloatPoint P) {
  if (std::fabs(P.X) > CoordLimit) P.X = P.X > 0.0f ? CoordLimit : -CoordLimit;
  if (std::fabs(P.Y) > CoordLimit) P.Y = P.Y > 0.0f ? CoordLimit : -CoordLimit;
  return P;
}

bool IsChordFlat(float dx, float dy, float) { return std::fabs(dx) < 2.0f && std::fabs(dy) < 2.0f; }

// ---- TLinearGradient ----

void TLinearGradient::AddStop(TColor Color, float Offset) {
  if (size_t(Stops.Count) >= Stops.Items.size())
    Stops.Items.resize(Stops.Items.empty() ? 4 : Stops.Items.size() * 2);
  int32_t I = Stops.Count++;
  Stops.Items[size_t(I)] = TGradientItem{Offset, ColorAOf(Color)};
  for (; I > 0 && Stops.Items[size_t(I - 1)].Offset > Stops.Items[size_t(I)].Offset; --I)
    std::swap(Stops.Items[size_t(I - 1)], Stops.Items[size_t(I)]);
}

void TLinearGradient::Build(float Opacity) {
  const TColor F = ApplyOpacity(Stops.Count > 0 ? Stops.Items[0].Color : ColorAOf(FColorABlack), Opacity);
  if (Stops.Count <= 1) {
    std::fill(std::begin(Table), std::end(Table), F);
    return;
  }
  for (int32_t I = 1; I < Stops.Count; ++I) {
    const TGradientItem& A = Stops.Items[size_t(I - 1)];
    const TGradientItem& B = Stops.Items[size_t(I)];
    FillRange(ApplyOpacity(A.Color, Opacity), ApplyOpacity(B.Color, Opacity), A.Offset, B.Offset);
  }
}

void TLinearGradient::FillRange(TColor C1, TColor C2, float O1, float O2) {
  const int32_t I1 = RoundHalfEven(O1 * 1024.0f);
  const int64_t N = int64_t(RoundHalfEven(O2 * 1024.0f)) - I1;
  if (I1 < 0 || N < 0 || I1 + N > TableLast) {
    SYS_ASSERT(false, "", "kxRasterizerUtils", 239);
    if (N < 0) return;
  }
  if (N == 0) {
    if (I1 >= 0 && I1 <= TableLast) Table[I1] = C2;
    return;
  }
  // Only the part of the range inside the table is written.
  const int64_t KFirst = std::max<int64_t>(0, -int64_t(I1));
  const int64_t KLast = std::min<int64_t>(N, TableLast - int64_t(I1));
  for (int64_t K = KFirst; K <= KLast; ++K)
    Table[I1 + K] = BlendColorA(C1, C2, RoundHalfEven(double(K) * 256.0 / double(N)));
}

void TLinearGradient::SetLine(TFloatPoint A, TFloatPoint B) {
  const TFlatVector Axis{(B.X - A.X) / 1024.0f, (B.Y - A.Y) / 1024.0f};
  BasisInit(Basis, A, Axis, FlatVectorRotate270(Axis));
}

TColor TLinearGradient::ColorAt(TFloatPoint P) const {
  const float Cross = (P.X - Basis.Origin.X) * Basis.AxisY.Y - (P.Y - Basis.Origin.Y) * Basis.AxisY.X;
  const int32_t T = std::clamp(RoundHalfEven(double(Cross) * Basis.InvDet), 0, TableLast);
  return Table[T];
}

// ---- TRasterHelper ----

void TRasterHelper::Create() {
  TRefObject::Create();
  Rasterizer = New<TRasterizer>();
  Outline = New<TOutline>();
  Outline->OnSpan = TSpanEvent::Bind<&TRasterHelper::PaintSpan>(this);
  Color = 0xFFFFFFFFu;
  ClipRect = {0, 0, INT32_MAX, INT32_MAX};
  ResetMatrix();
}

void TRasterHelper::Dispose() {
  if (Target) {
    SYS_ASSERT(false, "Previous TRasterHelper.BeginPaint not Closed", "kxRasterizerUtils", 318);
    DropTarget();
  }
  Free(Outline);
  Outline = nullptr;
  Free(Rasterizer);
  Rasterizer = nullptr;
  TRefObject::Dispose();
}

void TRasterHelper::DropTarget() {
  if (FOwnsTarget) Free(Target);
  Target = nullptr;
  FOwnsTarget = false;
}

void TRasterHelper::BeginPaint(int32_t Width, int32_t Height, TColor FillColor) {
  if (Target) {
    SYS_ASSERT(false, "Previous TRasterHelper.BeginPaint not Closed", "kxRasterizerUtils", 332);
    DropTarget();
  }
  if (Width <= 0 || Height <= 0) {
    SYS_ASSERT(false, "TRasterHelper.BeginPaint: W or H = 0", "kxRasterizerUtils", 336);
    return;
  }
  Target = New<TDirectBitmap>(Width, Height, pfA8R8G8B8);
  FOwnsTarget = true;
  FillBitmapRect(Target, TRect{0, 0, Width, Height}, FillColor);
}

void TRasterHelper::BeginPaintClear(int32_t Width, int32_t Height) {
  BeginPaint(Width, Height, SetColorAlpha(ExtractRGB(Color), 0));
}

void TRasterHelper::BeginPaintBitmap(TDirectBitmap* Bitmap) {
  if (Target) {
    SYS_ASSERT(false, "Previous TRasterHelper.BeginPaint not Closed", "kxRasterizerUtils", 341);
    DropTarget();
  }
  if (!Bitmap) {
    SYS_ASSERT(false, "ABitmap Parameter Not Assigned", "kxRasterizerUtils", 342);
    return;
  }
  if (!IsPaintableFormat(Bitmap->GetPixelFormat())) {
    // Painting 4-byte pixels into rows of another size would write past them.
    SYS_ASSERT(false, "Ivalid ABitmap PixelFormat", "kxRasterizerUtils", 343);
    return;
  }
  Target = Bitmap;
  FOwnsTarget = false;
}

TDirectBitmap* TRasterHelper::EndPaint() {
  if (!Target) {
    SYS_ASSERT(false, "No Previous Call of TRasterHelper.BeginPaint", "kxRasterizerUtils", 360);
    return nullptr;
  }
  TDirectBitmap* Result = Target;
  Target = nullptr;
  FOwnsTarget = false;
  return Result;
}

void TRasterHelper::SetMatrix(const TMatrix& M) {
  Matrix = M;
  Transform = TTransformFunc::Bind<&TRasterHelper::MatrixTransform>(this);
  HasMatrix = true;
}

void TRasterHelper::ResetMatrix() {
  Transform = TTransformFunc::Bind<&TRasterHelper::IdentityTransform>(this);
  HasMatrix = false;
}

void TRasterHelper::ConcatMatrix(const TMatrix& M) {
  if (!HasMatrix) SetMatrix(IdentityMatrix);
  Matrix = MultiplyMatrix(Matrix, M);
}

TFloatPoint TRasterHelper::IdentityTransform(TObject*, const TFloatPoint& P) { return P; }

TFloatPoint TRasterHelper::MatrixTransform(TObject*, const TFloatPoint& P) {
  return TransformPoint(Matrix, P.X, P.Y);
}

bool TRasterHelper::MapPoint(const TFloatPoint& P, TFloatPoint& Out) {
  const TFloatPoint M = Transform(this, P);
  if (!IsFinitePoint(M)) return false;
  Out = ClampPoint(M);
  return true;
}

void TRasterHelper::FillLineTo(const TFloatPoint& P) { Outline->LineTo(P); }

void TRasterHelper::StrokeMoveTo(const TFloatPoint& P) {
  FlushStroke();
  AddStrokePoint(P);
}

void TRasterHelper::AddStrokePoint(const TFloatPoint& P) {
  if (size_t(StrokeCount) >= StrokePoints.size())
    StrokePoints.resize(StrokePoints.empty() ? 64 : StrokePoints.size() * 2);
  StrokePoints[size_t(StrokeCount++)] = P;
}

void TRasterHelper::FlushStroke() {
  const int32_t N = StrokeCount;
  StrokeCount = 0;
  if (N < 2 || !(StrokeWidth > MinStrokeWidth)) return;
  const float Half = StrokeWidth / 2.0f;
  auto Offset = [Half](TFloatPoint A, TFloatPoint B) {
    return FlatVectorWithLength(TFlatVector{B.Y - A.Y, A.X - B.X}, Half);
  };
  const TFloatPoint* P = StrokePoints.data();
  for (int32_t J = 1; J < N; ++J) {
    const TFloatPoint A = P[J - 1], B = P[J];
    const TFlatVector Nv = Offset(A, B);
    const TFloatPoint From{A.X + Nv.X, A.Y + Nv.Y};
    if (J == 1)
      Outline->MoveTo(From);
    else
      Outline->LineTo(From);
    Outline->LineTo({B.X + Nv.X, B.Y + Nv.Y});
  }
  for (int32_t J = 1; J < N; ++J) {
    const TFloatPoint A = P[N - J], B = P[N - J - 1];
    const TFlatVector Nv = Offset(A, B);
    const TFloatPoint From{A.X + Nv.X, A.Y + Nv.Y};
    if (J == 1 && StrokeMode == 1)
      Outline->MoveTo(From);
    else
      Outline->LineTo(From);
    Outline->LineTo({B.X + Nv.X, B.Y + Nv.Y});
  }
}

void TRasterHelper::RasterizeTo(int32_t Width, int32_t Height) {
  if (Width > 0 && Height > 0) Rasterizer->RasterizeOutline(Outline, Width, Height);
}

// Why a chord may stand for a piece lying wholly beyond one side of the
// painted area (0, 0) - (Width, Height), as the rasteriser scans it: a
// crossing left of column 0 adds no coverage, only its direction to the
// winding; every crossing at or right of the width closes the row there
// alone, and the winding it meets is all that matters; rows above 0 and from
// the height on are never scanned. So the piece's crossings count only by
// their sum per sub-scanline, and the polyline from the piece's start to its
// end gives the same sum as the chord between them (the half-open spans of
// its edges telescope). The piece's points lie within its box up to the
// rounding of single floats, and the rasteriser's x of a long edge is off by
// at most a few units in 2^22 of its size, so the bounds keep a margin of 32
// pixels plus 2^-18 of the largest coordinate (272 pixels at the clamp);
// strokes add half their width, since a stroke's outline lies within half the
// width of its points. A closed stroke's two sides close back to their first
// points with edges that may cross the canvas, so there the segments at
// either end of a curve (one may start or end the stroke) always follow the
// flatness rule.
TFloatRect TRasterHelper::FarCurveBounds(const T2DSplineParams& Params, bool Cubic, int32_t Width,
                                         int32_t Height) const {
  double Largest = 0.0;
  for (const TFloatPoint& P : {Params.P0, Params.P1, Params.P2, Cubic ? Params.P3 : Params.P2})
    Largest = std::max({Largest, std::fabs(double(P.X)), std::fabs(double(P.Y))});
  const double Half = StrokeMode != 0 ? double(StrokeWidth) / 2.0 : 0.0;
  const double Margin = 32.0 + Half * (1.0 + 1.0 / 1024.0) + Largest / 262144.0;
  return TFloatRect{float(-Margin), float(-Margin), float(double(Width) + Margin), float(double(Height) + Margin)};
}

bool TRasterHelper::DrawPath(std::span<const TPathItem> Items, int32_t Count, bool EvenOdd) {
  if (!Transform.Assigned()) {
    SYS_ASSERT(false, "", "kxRasterizerUtils", 528);
    return false;
  }
  if (!Target) return false;  // idle: there is nothing to paint into
  Outline->Reset();
  StrokeCount = 0;
  T2DSplineParams Params;
  if (StrokeMode == 0) {
    Outline->EvenOdd = EvenOdd;
    Params.OnPoint = TAddPointProc::Bind<&TRasterHelper::FillLineTo>(this);
  } else {
    if (StrokeWidth < MinStrokeWidth) return true;
    Outline->EvenOdd = false;
    Params.OnPoint = TAddPointProc::Bind<&TRasterHelper::AddStrokePoint>(this);
  }
  Params.IsFlat = IsChordFlat;
  const int32_t N = std::clamp(Count, 0, int32_t(std::min<size_t>(Items.size(), INT32_MAX)));
  // A fill through the identity transform adds its lines straight to the
  // outline: the same mapping, check and clamp without the two calls
  // through bound methods per point.
  const bool Direct = StrokeMode == 0 && Transform == TTransformFunc::Bind<&TRasterHelper::IdentityTransform>(this);
  TFloatPoint Current{0.0f, 0.0f};
  bool MoveRequired = true;
  // The area the rasteriser will scan; curve pieces far outside it go as chords.
  const int32_t PaintWidth = std::min(ClipRect.Right, Target->GetWidth());
  const int32_t PaintHeight = std::min(ClipRect.Bottom, Target->GetHeight());
  Params.Bounded = CurvePieces == cpFarAsChords;
  Params.KeepEndPieces = StrokeMode == 1;
  for (int32_t I = 0; I < N; ++I) {
    const int32_t C = Items[size_t(I)].Command;
    if (MoveRequired) {
      if (C != 0) return false;
      MoveRequired = false;
    }
    if (C == 9) {
      MoveRequired = true;
      continue;
    }
    if (Direct && C == 1) {
      const TFloatPoint& Q = Items[size_t(I)].Point;
      if (!IsFinitePoint(Q)) return false;
      Current = ClampPoint(Q);
      Outline->LineTo(Current);
      continue;
    }
    TFloatPoint P;
    if (!MapPoint(Items[size_t(I)].Point, P)) return false;
    switch (C) {
      case 0:
        if (StrokeMode == 0)
          Outline->MoveTo(P);
        else
          StrokeMoveTo(P);
        break;
      case 1:
        Params.OnPoint(P);
        break;
      case 2: {
        if (I + 1 >= N) return false;
        TFloatPoint End;
        if (!MapPoint(Items[size_t(I + 1)].Point, End)) return false;
        Params.P0 = Current, Params.P1 = P, Params.P2 = End;
        if (Params.Bounded) Params.Bounds = FarCurveBounds(Params, false, PaintWidth, PaintHeight);
        FlattenQuadBezier(Params, 32, Current, End, 0.0, 1.0);
        P = End;
        I += 1;
        break;
      }
      case 3: {
        if (I + 2 >= N) return false;
        TFloatPoint C2, End;
        if (!MapPoint(Items[size_t(I + 1)].Point, C2) || !MapPoint(Items[size_t(I + 2)].Point, End)) return false;
        Params.P0 = Current, Params.P1 = P, Params.P2 = C2, Params.P3 = End;
        if (Params.Bounded) Params.Bounds = FarCurveBounds(Params, true, PaintWidth, PaintHeight);
        FlattenCubicBezier(Params, 32, Current, End, 0.0, 1.0);
        P = End;
        I += 2;
        break;
      }
      default:
        SYS_ASSERT(false, "Unknown Path Command", "kxRasterizerUtils", 586);
        break;
    }
    Current = P;
  }
  if (StrokeMode != 0) FlushStroke();
  RasterizeTo(PaintWidth, PaintHeight);
  return true;
}

bool TRasterHelper::StrokePath(std::span<const TPathItem> Items, int32_t Count, bool Closed, float Width) {
  struct TRestore {
    int32_t& Mode;
    ~TRestore() { Mode = 0; }
  } Restore{StrokeMode};
  StrokeWidth = Width;
  StrokeMode = Closed ? 1 : 2;
  return DrawPath(Items, Count, false);
}

void TRasterHelper::FillPolygon(std::span<const TFloatPoint> Points, int32_t Count, bool EvenOdd) {
  const int32_t N = std::clamp(Count, 0, int32_t(std::min<size_t>(Points.size(), INT32_MAX)));
  if (Count < 2 || N < 2 || !Target || !Transform.Assigned()) return;
  Outline->Reset();
  Outline->EvenOdd = EvenOdd;
  for (int32_t I = 0; I < N; ++I) {
    TFloatPoint P;
    if (!MapPoint(Points[size_t(I)], P)) {
      Outline->Reset();
      return;
    }
    if (I == 0)
      Outline->MoveTo(P);
    else
      Outline->LineTo(P);
  }
  RasterizeTo(Target->GetWidth(), Target->GetHeight());
}

void TRasterHelper::DrawLine(bool SquareCaps, TFloatPoint P1, TFloatPoint P2, float Width) {
  if (!Target || !Transform.Assigned()) return;
  const TFloatPoint A = Transform(this, P1), B = Transform(this, P2);
  TFlatVector V = FlatVectorBetween(A, B);
  const TFlatVector N = FlatVectorWithLength(FlatVectorRotate90(V), Width / 2.0f);
  TFloatPoint Q1 = FloatPointOffset(A, N.X, N.Y), Q0 = FloatPointOffset(A, -N.X, -N.Y);
  if (SquareCaps) {
    const TFlatVector E = FlatVectorWithLength(V, -Width / 2.0f);
    Q0 = FloatPointOffset(Q0, E.X, E.Y);
    Q1 = FloatPointOffset(Q1, E.X, E.Y);
    V = {V.X - 2.0f * E.X, V.Y - 2.0f * E.Y};
  }
  const TFloatPoint Corners[4] = {Q0, FloatPointOffset(Q0, V.X, V.Y), FloatPointOffset(Q1, V.X, V.Y), Q1};
  for (const TFloatPoint& P : Corners)
    if (!IsFinitePoint(P)) return;
  Outline->Reset();
  Outline->MoveTo(ClampPoint(Corners[0]));
  for (int I = 1; I < 4; ++I) Outline->LineTo(ClampPoint(Corners[I]));
  RasterizeTo(Target->GetWidth(), Target->GetHeight());
}

void TRasterHelper::PaintSpan(TOutline*, int32_t Y, int32_t X1, int32_t X2, std::span<const int16_t> Coverage) {
  if (Y < ClipRect.Top || !Target || size_t(Y) >= Target->Pixels32.size()) return;
  X1 = std::max(X1, ClipRect.Left);
  TFColorALine& Row = Target->Pixels32[size_t(Y)];
  X2 = std::min(X2, int32_t(Row.size()) - 1);
  if (X1 < 0) X1 = 0;
  if (!Gradient && (Color >> 24) == 255) {
    PaintOpaqueSpan(Row.data(), Coverage.data(), X1, X2, Color);
    return;
  }
  for (int32_t X = X1; X <= X2; ++X) {
    const int32_t K = Coverage[size_t(X)];
    if (K <= 0) continue;
    TColor S = Gradient ? Gradient->ColorAt({float(X), float(Y)}) : Color;
    if (K < 256) S = (S & 0x00FFFFFFu) | (((S >> 24) * uint32_t(K)) >> 8) << 24;
    BlendPixelOver(Row[size_t(X)], S);
  }
}

// ---- SVG path text ----

bool RenderSvgPath(TDirectBitmap* Bitmap, const UnicodeString& Text, const TRect& Rect, TColor Color,
                   int32_t ChainRelative) {
  if (!Bitmap || !(Rect.Left < Rect.Right && Rect.Top < Rect.Bottom) || Rect.Left < 0 || Rect.Top < 0 ||
      Rect.Right > Bitmap->GetWidth() || Rect.Bottom > Bitmap->GetHeight())
    return false;
  // Only 4-byte pixels can be painted; anything else would be refused later
  // with nothing painted.
  if (!IsPaintableFormat(Bitmap->GetPixelFormat())) return false;
  TPath Path;
  if (ParseSvgPath(Text, Path, ChainRelative) > 0) return false;
  const TFloatRect B = PathBounds(Path.Items, Path.Count);
  const float W = B.Right - B.Left, H = B.Bottom - B.Top;
  if (!(W > 0.0f) || !(H > 0.0f)) return false;
  const TMatrix M1 = TranslateMatrix(-B.Left, -B.Top);
  TMatrix M2 = ScaleMatrix(float(Rect.Right - Rect.Left) / W, float(Rect.Bottom - Rect.Top) / H);
  if (Rect.Left > 0 || Rect.Top > 0) M2 = MultiplyMatrix(M2, TranslateMatrix(float(Rect.Left), float(Rect.Top)));
  TRasterHelper* Helper = New<TRasterHelper>();
  Helper->Color = Color;
  Helper->BeginPaintBitmap(Bitmap);
  Helper->SetMatrix(MultiplyMatrix(M1, M2));
  const bool Painted = Helper->DrawPath(Path.Items, Path.Count, false);
  (void)Helper->EndPaint();  // Bitmap itself, which stays the caller's
  Free(Helper);
  return Painted;
}

TImage* CreateSvgPathImage(const UnicodeString& Text, int32_t Width, int32_t Height, TColor Color,
                           int32_t ChainRelative) {
  TDirectBitmap* Bitmap = New<TDirectBitmap>(Width, Height, pfA8R8G8B8);
  RenderSvgPath(Bitmap, Text, TRect{0, 0, Width, Height}, Color, ChainRelative);
  if (!ImageFromBitmapFunc) {
    Free(Bitmap);
    return nullptr;
  }
  return ImageFromBitmapFunc(Bitmap, true, UnicodeString());
}
