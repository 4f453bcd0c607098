// One fill of a ready canvas, ours (BeginPaintBitmap + DrawPath + EndPaint)
// beside cairo (the same path appended to an ARGB32 surface of the same size
// and filled with the default antialiasing and the winding rule): a 120 x 32
// rounded box, an icon from SVG path data at 24 and 64 pixels (quadratics
// given to cairo as cubics), and a 1000-point star on 1024 x 1024.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <vector>

#include "imaging/SysPixelFormat.h"
#include "imaging/kxRasterizerUtils.h"
#include "imaging/kxSvgUtils.h"

namespace {

// A waste-bin icon on a 24 x 24 grid: lines, quadratics (plain and reflected)
// and cubics; absolute H and V so parsing prints nothing.
const char16_t IconText[] =
    u"M 9 3 H 15 q 1 0 1 1 V 5 H 20 q 1 0 1 1 t -1 1 H 19 l -1 13 c 0 1.1 -0.9 2 -2 2 H 8 "
    u"c -1.1 0 -2 -0.9 -2 -2 l -1 -13 H 4 q -1 0 -1 -1 t 1 -1 H 8 V 4 q 0 -1 1 -1 z "
    u"M 10 10 V 18 H 11 V 10 z M 13 10 V 18 H 14 V 10 z";

enum TShape { shRoundBox, shIcon24, shIcon64, shStar };

struct TScene {
  int32_t Size[2];
  TPath Path;
  TMatrix Matrix = IdentityMatrix;
};

TScene MakeScene(TShape Shape) {
  TScene S;
  switch (Shape) {
    case shRoundBox:
      S.Size[0] = 120, S.Size[1] = 32;
      PathAddRoundRect(S.Path, 0.5f, 0.5f, 119, 31, 6);
      break;
    case shIcon24:
    case shIcon64: {
      const int32_t N = Shape == shIcon24 ? 24 : 64;
      S.Size[0] = N, S.Size[1] = N;
      ParseSvgPath(IconText, S.Path, 1);
      S.Matrix = ScaleMatrix(float(N) / 24.0f, float(N) / 24.0f);
      break;
    }
    case shStar:
      S.Size[0] = 1024, S.Size[1] = 1024;
      for (int I = 0; I < 1000; ++I) {
        const double A = 2 * M_PI * I / 1000;
        const double R = I % 2 == 0 ? 500 : 200;
        PathAddPoint(S.Path, I == 0 ? 0 : 1, float(512 + R * std::cos(A)), float(512 + R * std::sin(A)));
      }
      break;
  }
  return S;
}

void BM_Fill_Ours(benchmark::State& State) {
  const TScene S = MakeScene(TShape(State.range(0)));
  TDirectBitmap* Canvas = New<TDirectBitmap>(S.Size[0], S.Size[1], pfA8R8G8B8);
  FillBitmapRect(Canvas, {0, 0, S.Size[0], S.Size[1]}, FColorATransparent);
  TRasterHelper* H = New<TRasterHelper>();
  H->Color = 0xFF3060C0u;
  for (auto _ : State) {
    H->BeginPaintBitmap(Canvas);
    H->SetMatrix(S.Matrix);
    benchmark::DoNotOptimize(H->DrawPath(S.Path.Items, S.Path.Count, false));
    (void)H->EndPaint();  // Canvas itself, which the benchmark keeps
  }
  Free(H);
  Free(Canvas);
}

void AppendCairoPath(cairo_t* Cr, const TPath& Path) {
  cairo_new_path(Cr);
  TFloatPoint Cur{0, 0};
  for (int32_t I = 0; I < Path.Count; ++I) {
    const TPathItem& It = Path.Items[size_t(I)];
    switch (It.Command) {
      case 0:
        cairo_move_to(Cr, It.Point.X, It.Point.Y);
        Cur = It.Point;
        break;
      case 1:
        cairo_line_to(Cr, It.Point.X, It.Point.Y);
        Cur = It.Point;
        break;
      case 2: {
        const TFloatPoint C = It.Point, E = Path.Items[size_t(I + 1)].Point;
        cairo_curve_to(Cr, Cur.X + 2.0 / 3 * (C.X - Cur.X), Cur.Y + 2.0 / 3 * (C.Y - Cur.Y),
                       E.X + 2.0 / 3 * (C.X - E.X), E.Y + 2.0 / 3 * (C.Y - E.Y), E.X, E.Y);
        Cur = E;
        I += 1;
        break;
      }
      case 3: {
        const TFloatPoint C2 = Path.Items[size_t(I + 1)].Point, E = Path.Items[size_t(I + 2)].Point;
        cairo_curve_to(Cr, It.Point.X, It.Point.Y, C2.X, C2.Y, E.X, E.Y);
        Cur = E;
        I += 2;
        break;
      }
      case 9:
        cairo_close_path(Cr);
        break;
    }
  }
}

void BM_Fill_Cairo(benchmark::State& State) {
  const TScene S = MakeScene(TShape(State.range(0)));
  cairo_surface_t* Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, S.Size[0], S.Size[1]);
  cairo_t* Cr = cairo_create(Surface);
  cairo_set_fill_rule(Cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_source_rgba(Cr, 0x30 / 255.0, 0x60 / 255.0, 0xC0 / 255.0, 1.0);
  const cairo_matrix_t M{S.Matrix.M0, S.Matrix.M1, S.Matrix.M3, S.Matrix.M4, S.Matrix.M6, S.Matrix.M7};
  cairo_set_matrix(Cr, &M);
  for (auto _ : State) {
    AppendCairoPath(Cr, S.Path);
    cairo_fill(Cr);
  }
  cairo_surface_flush(Surface);
  cairo_destroy(Cr);
  cairo_surface_destroy(Surface);
}

void Shapes(benchmark::internal::Benchmark* B) {
  B->ArgName("shape");
  for (int S : {shRoundBox, shIcon24, shIcon64, shStar}) B->Arg(S);
}

}  // namespace

BENCHMARK(BM_Fill_Ours)->Apply(Shapes);
BENCHMARK(BM_Fill_Cairo)->Apply(Shapes);
