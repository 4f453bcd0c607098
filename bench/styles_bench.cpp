// Style images beside their peers, each making a fresh picture per
// iteration as the style code does once per size:
// - Box: a 200 x 32 box, radius 6, border 1.5 (the rasterised path of
//   TBoxGenerator) beside cairo filling and stroking the same rounded
//   rectangle on a new ARGB32 surface;
// - CheckOpt: the built-in "CheckOpt" icon rendered at 26 x 26 beside cairo
//   filling the same path (scaled 2x) on a new 26 x 26 surface;
// - BlendRect: a translucent colour over 256 x 256 premultiplied pixels
//   beside pixman's solid OVER fill of the same rectangle.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <string>

#include "drawing/kxControlStylesUtils.h"
#include "drawing/kxVectorIcons.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "imaging/kxRasterizerTypes.h"
#include "services/kxIni.h"
#include "services/kxStream.h"

namespace {

// Times the drawing of a box, an icon and a translucent rectangle, each beside a peer library
// given matching geometry. Generators, parsed icons and paths are prepared before the timed loops,
// so the loops measure drawing and, for box and icon, making and releasing the picture. The cairo
// runs share one routine that replays a TPath as cairo calls. The blend runs differ in keeping one
// buffer, so each pass blends over the result of the one before.
constexpr TColor Fill = 0xFFE1E1E1u, Border = 0xFF0078D7u;

void BM_Box_Ours(benchmark::State& State) {
  TBoxGenerator* G = New<TBoxGenerator>(1.0f);
  G->FillColour = Fill;
  G->BorderColour = Border;
  G->BorderWidth = 1.5f;
  G->Radius = 6;
  for (auto _ : State) {
    TImage* I = G->RenderImage(200, 32);
    benchmark::DoNotOptimize(I);
    ReleaseImage(I);
  }
  Free(G);
}

// Replays the items as cairo calls in user space, so a scale set on Cr beforehand applies to the
// path. Items with other command values are passed over.
void CairoPath(cairo_t* Cr, const TPath& Path) {
  cairo_new_path(Cr);
  for (int32_t I = 0; I < Path.Count; ++I) {
    const TPathItem& It = Path.Items[size_t(I)];
    if (It.Command == 0) cairo_move_to(Cr, It.Point.X, It.Point.Y);
    if (It.Command == 1) cairo_line_to(Cr, It.Point.X, It.Point.Y);
    if (It.Command == 3) {
      const TFloatPoint C2 = Path.Items[size_t(I + 1)].Point, E = Path.Items[size_t(I + 2)].Point;
      cairo_curve_to(Cr, It.Point.X, It.Point.Y, C2.X, C2.Y, E.X, E.Y);
      I += 2;
    }
    if (It.Command == 9) cairo_close_path(Cr);
  }
}

void BM_Box_Cairo(benchmark::State& State) {
  TPath Path;
  // A stroke lies half on each side of its path, so the outline is inset by 1.5 / 2 = 0.75 and is
  // 200 - 1.5 = 198.5 by 32 - 1.5 = 30.5. The border then reaches exactly to the surface's edges.
  PathAddRoundRectCubic(Path, 0.75f, 0.75f, 198.5f, 30.5f, 6);
  for (auto _ : State) {
    cairo_surface_t* S = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 32);
    cairo_t* Cr = cairo_create(S);
    CairoPath(Cr, Path);
    cairo_close_path(Cr);
    cairo_set_source_rgba(Cr, 0xE1 / 255.0, 0xE1 / 255.0, 0xE1 / 255.0, 1);
    // Keeps the path for the stroke below; a plain cairo_fill would clear it.
    cairo_fill_preserve(Cr);
    cairo_set_line_width(Cr, 1.5);
    cairo_set_source_rgba(Cr, 0, 0x78 / 255.0, 0xD7 / 255.0, 1);
    cairo_stroke(Cr);
    // cairo requires a flush before the pixels are read directly, so that pending drawing is
    // finished.
    cairo_surface_flush(S);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(S));
    cairo_destroy(Cr);
    cairo_surface_destroy(S);
  }
}

// The item is looked up inside F, so F has to stay alive while the item is used; both callers free
// it last. The load's result is dropped here.
TIniList* CheckOptItem(TIniFile* F) {
  TRef<TStringStream> S = MakeRef<TStringStream>(std::string(DefaultStylesText));
  (void)LoadIniFromStream(F, S.Get());
  return TIniList::FindObject(TIniFile::FindSection(F, u"icons"), u"CheckOpt");
}

void BM_CheckOpt_Ours(benchmark::State& State) {
  TIniFile* F = New<TIniFile>();
  TIniList* Item = CheckOptItem(F);
  TVectorIcon* Icon = New<TVectorIcon>();
  // After SkipWithError the loop body does not run, but the frees below still do.
  if (!LoadVectorIcon(Icon, Item)) State.SkipWithError("CheckOpt did not load");
  for (auto _ : State) {
    TImage* I = RenderVectorIcon(Icon, 26, 26, 0xFF000000u, 0);
    benchmark::DoNotOptimize(I);
    ReleaseImage(I);
  }
  Free(Icon);
  Free(F);
}

void BM_CheckOpt_Cairo(benchmark::State& State) {
  TIniFile* F = New<TIniFile>();
  TVectorIcon* Icon = New<TVectorIcon>();
  if (!LoadVectorIcon(Icon, CheckOptItem(F))) State.SkipWithError("CheckOpt did not load");
  // Copies the path of the first layer only, so the cairo side draws that one layer.
  const TPath Path = static_cast<TIconLayer*>(Icon->Layers->GetItem(0))->Path;
  for (auto _ : State) {
    cairo_surface_t* S = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 26, 26);
    cairo_t* Cr = cairo_create(S);
    // The path is laid out on a 13 x 13 grid: point (6.5, 6.5) lands at (13, 13), the middle of
    // the surface.
    cairo_scale(Cr, 2, 2);
    CairoPath(Cr, Path);
    cairo_set_source_rgba(Cr, 0, 0, 0, 1);
    cairo_fill(Cr);
    cairo_surface_flush(S);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(S));
    cairo_destroy(Cr);
    cairo_surface_destroy(S);
  }
  Free(Icon);
  Free(F);
}

constexpr TColor Translucent = 0x80306090u;

void BM_BlendRect_Ours(benchmark::State& State) {
  TDirectBitmap* B = New<TDirectBitmap>(256, 256, pfA8R8G8B8Premul);
  FillBitmapRect(B, {0, 0, 256, 256}, 0xC0404040u);
  for (auto _ : State) {
    BlendRect(B, {0, 0, 256, 256}, Translucent);
    benchmark::DoNotOptimize(B->Pixels32[0].data());
  }
  Free(B);
}

void BM_BlendRect_Pixman(benchmark::State& State) {
  std::vector<uint32_t> Bits(256 * 256, 0xC0404040u);
  pixman_image_t* Dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, 256, 256, Bits.data(), 256 * 4);
  // pixman takes 16 bits a channel, so each byte of Translucent is doubled: 0x30 * 257 = 0x3030. A
  // change to Translucent has to be repeated here.
  const pixman_color_t C{0x3030, 0x6060, 0x9090, 0x8080};
  const pixman_rectangle16_t R{0, 0, 256, 256};
  for (auto _ : State) {
    pixman_image_fill_rectangles(PIXMAN_OP_OVER, Dst, &C, 1, &R);
    benchmark::DoNotOptimize(Bits.data());
  }
  pixman_image_unref(Dst);
}

}  // namespace

BENCHMARK(BM_Box_Ours);
BENCHMARK(BM_Box_Cairo);
BENCHMARK(BM_CheckOpt_Ours);
BENCHMARK(BM_CheckOpt_Cairo);
BENCHMARK(BM_BlendRect_Ours);
BENCHMARK(BM_BlendRect_Pixman);
