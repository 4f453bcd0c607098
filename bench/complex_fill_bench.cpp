// Fills of complex shapes, ours (BeginPaintBitmap + DrawPath + EndPaint on a
// ready ARGB canvas) beside AGG (rasterizer_scanline_aa, scanline_u8 and a
// solid renderer on a BGRA buffer) and cairo (an ARGB32 surface, default
// antialiasing), each with the nonzero and the even-odd rule:
// - a page of 1,900 glyph outlines of the pinned DejaVu Sans read through
//   FreeType at em 24 (lines of 1,024 pixels) and at em 160 (a 2,048 x 2,048
//   canvas the lines fill again and again, each layer shifted a little, so
//   rows meet well over a thousand edges);
// - a closed polyline through 1,000 seeded random points on 1,024 x 1,024,
//   which crosses itself everywhere.
// All three take the same polygons: the outlines' curves are flattened here
// once (to a quarter pixel), so every rasteriser scans the same edges. Each
// paints onto its own buffer again and again in the timed loop; once per run
// each side also paints a fresh transparent buffer once, and the coverage
// (the alpha byte of every pixel: ours counts 16 x 16 sub-samples, AGG and
// cairo compute areas) is compared, ours against each peer, pixel by pixel.
// Only AGG on the shapes that cross themselves is compared by its total
// coverage: AGG sums the signed areas of all the edges in a cell and clamps
// (nonzero) or folds (even-odd) the sum, which is not the fill rule's
// coverage where edges cross inside a pixel (up to 200 levels off there, in
// thousands of pixels; cairo agrees with ours everywhere).
// Run pinned and interleaved, e.g.
//   taskset -c 3 bench_complex_fill --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <random>
#include <vector>

#include "WordText.h"
#include "bench/AllocationCounter.h"
#include "bench/BenchPairs.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kxRasterizerUtils.h"

namespace {

using TPolygon = std::vector<TFloatPoint>;

enum TShape { shGlyphs24, shGlyphs160, shPolyline };

struct TScene {
  int32_t Width = 0, Height = 0;
  std::vector<TPolygon> Polygons;
  TPath Path;  // the polygons as moves and lines
  int32_t Outlines = 0;
};

// A glyph's contours in page pixels while FreeType decomposes it.
struct TGlyphSink {
  std::vector<TPolygon>* Out;
  float Scale, X0, Y0;  // font units to pixels; the pen on the baseline
  TFloatPoint Cur;
  TFloatPoint Map(const FT_Vector* V) const { return {X0 + float(V->x) * Scale, Y0 - float(V->y) * Scale}; }
};

// The segments a curve needs for a quarter-pixel deviation.
int32_t Segments(float Deviation) {
  return std::clamp(int32_t(std::ceil(std::sqrt(Deviation / 0.25f))), 1, 64);
}

int MoveTo(const FT_Vector* To, void* User) {
  auto* S = static_cast<TGlyphSink*>(User);
  S->Out->emplace_back();
  S->Cur = S->Map(To);
  S->Out->back().push_back(S->Cur);
  return 0;
}

int LineTo(const FT_Vector* To, void* User) {
  auto* S = static_cast<TGlyphSink*>(User);
  S->Cur = S->Map(To);
  S->Out->back().push_back(S->Cur);
  return 0;
}

int ConicTo(const FT_Vector* Control, const FT_Vector* To, void* User) {
  auto* S = static_cast<TGlyphSink*>(User);
  const TFloatPoint P0 = S->Cur, C = S->Map(Control), P2 = S->Map(To);
  const int32_t N = Segments(std::hypot(P0.X - 2 * C.X + P2.X, P0.Y - 2 * C.Y + P2.Y) / 4);
  for (int32_t I = 1; I <= N; ++I) {
    const float T = float(I) / float(N), U = 1 - T;
    S->Out->back().push_back({U * U * P0.X + 2 * U * T * C.X + T * T * P2.X,
                              U * U * P0.Y + 2 * U * T * C.Y + T * T * P2.Y});
  }
  S->Cur = P2;
  return 0;
}

int CubicTo(const FT_Vector* C1V, const FT_Vector* C2V, const FT_Vector* To, void* User) {
  auto* S = static_cast<TGlyphSink*>(User);
  const TFloatPoint P0 = S->Cur, C1 = S->Map(C1V), C2 = S->Map(C2V), P3 = S->Map(To);
  const float D = std::max(std::hypot(P0.X - 2 * C1.X + C2.X, P0.Y - 2 * C1.Y + C2.Y),
                           std::hypot(C1.X - 2 * C2.X + P3.X, C1.Y - 2 * C2.Y + P3.Y));
  const int32_t N = Segments(D * 0.75f);
  for (int32_t I = 1; I <= N; ++I) {
    const float T = float(I) / float(N), U = 1 - T;
    const float A = U * U * U, B = 3 * U * U * T, Cc = 3 * U * T * T, E = T * T * T;
    S->Out->back().push_back(
        {A * P0.X + B * C1.X + Cc * C2.X + E * P3.X, A * P0.Y + B * C1.Y + Cc * C2.Y + E * P3.Y});
  }
  S->Cur = P3;
  return 0;
}

void GlyphPage(TScene& S, float Em) {
  constexpr int32_t Outlines = 1900;
  FT_Library Lib = nullptr;
  FT_Face Face = nullptr;
  if (FT_Init_FreeType(&Lib) != 0 ||
      FT_New_Face(Lib, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &Face) != 0) {
    std::fprintf(stderr, "complex_fill: DejaVu Sans (fonts-dejavu-core) is missing\n");
    std::abort();
  }
  const float Scale = Em / float(Face->units_per_EM);
  const bool Big = Em > 100;
  S.Width = Big ? 2048 : 1024;
  const float Pitch = std::round(Em * 1.2f);
  const std::u16string Text = benchtext::WordText(4000, 47);
  const FT_Outline_Funcs Funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
  TGlyphSink Sink{&S.Polygons, Scale, 0, 0, {}};
  int32_t Layer = 0;
  float PenX = 0, Baseline = std::round(Em);
  for (size_t I = 0; S.Outlines < Outlines && I < Text.size(); ++I) {
    if (FT_Load_Char(Face, Text[I], FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) continue;
    const float Advance = float(Face->glyph->metrics.horiAdvance) * Scale;
    if (PenX + Advance > float(S.Width)) {
      PenX = float(Layer) * Em / 7;
      Baseline += Pitch;
      if (Big && Baseline + Em * 0.3f > float(S.Width)) {
        // The canvas is full: the next layer, a little right of and below the last.
        ++Layer;
        PenX = float(Layer) * Em / 7;
        Baseline = std::round(Em) + float(Layer) * Em / 9;
      }
    }
    if (Face->glyph->outline.n_contours > 0) {
      Sink.X0 = PenX;
      Sink.Y0 = Baseline;
      FT_Outline_Decompose(&Face->glyph->outline, &Funcs, &Sink);
      ++S.Outlines;
    }
    PenX += Advance;
  }
  S.Height = Big ? 2048 : int32_t(Baseline + Em * 0.3f) + 1;
  FT_Done_Face(Face);
  FT_Done_FreeType(Lib);
}

TScene MakeScene(TShape Shape) {
  TScene S;
  if (Shape == shPolyline) {
    S.Width = S.Height = 1024;
    std::mt19937 Rng(1000);
    std::uniform_real_distribution<float> Coord(0.0f, 1024.0f);
    S.Polygons.emplace_back();
    for (int I = 0; I < 1000; ++I) {
      const float X = Coord(Rng);
      S.Polygons.back().push_back({X, Coord(Rng)});
    }
    S.Outlines = 1;
  } else {
    GlyphPage(S, Shape == shGlyphs24 ? 24.0f : 160.0f);
  }
  for (const TPolygon& P : S.Polygons)
    for (size_t I = 0; I < P.size(); ++I) PathAddPoint(S.Path, I == 0 ? 0 : 1, P[I].X, P[I].Y);
  return S;
}

const TScene& Scene(TShape Shape) {
  static const TScene Scenes[] = {MakeScene(shGlyphs24), MakeScene(shGlyphs160), MakeScene(shPolyline)};
  return Scenes[Shape];
}

// The largest difference of coverage (alpha, 0 .. 255) between our 16 x 16
// sub-sample count and a peer's computed area that still counts as the same
// fill: a sub-sample grid misses up to a sixteenth of a pixel along each edge
// a pixel meets. A missing glyph or a wrong fill rule differs by up to 255.
constexpr int CoverageTolerance = 40;

// The largest difference of total coverage, in parts of the total, for the
// shapes AGG is compared with by the total alone.
constexpr int64_t TotalCoverageParts = 200;

// Whether a case against Peer is compared by its total coverage alone.
bool ByTotal(const benchmark::State& State, const char* Peer) {
  return std::string_view(Peer) == "AGG" && State.range(0) != shGlyphs24;
}

// The output check's name of a case against one peer.
std::string CheckName(const benchmark::State& State, const char* Peer) {
  return "ComplexFill/shape:" + std::to_string(State.range(0)) + "/evenodd:" + std::to_string(State.range(1)) +
         " vs " + Peer + (ByTotal(State, Peer) ? " (total)" : "");
}

// The alpha bytes of W x H pixels of 4 bytes (alpha last), Stride bytes a row.
std::string AlphaBytes(const uint8_t* Rows, int64_t Stride, int32_t W, int32_t H) {
  std::string Out;
  Out.reserve(size_t(W) * size_t(H));
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) Out.push_back(char(Rows[Stride * Y + X * 4 + 3]));
  return Out;
}

// Hands a side's coverage to the check against Peer: the alpha bytes, or
// for AGG on the shapes that cross themselves their sum.
void RecordCoverage(benchmark::State& State, const char* Peer, const char* Side, const uint8_t* Rows, int64_t Stride,
                    const TScene& S) {
  std::string Alpha = AlphaBytes(Rows, Stride, S.Width, S.Height);
  if (ByTotal(State, Peer)) {
    int64_t Sum = 0;
    for (const char C : Alpha) Sum += uint8_t(C);
    benchpairs::RecordNumbers(State, CheckName(State, Peer), Side, {Sum}, Sum / TotalCoverageParts);
    return;
  }
  benchpairs::RecordOutput(State, CheckName(State, Peer), Side, std::move(Alpha), CoverageTolerance);
}

void Count(benchmark::State& State, const TScene& S) {
  size_t Points = 0;
  for (const TPolygon& P : S.Polygons) Points += P.size();
  State.counters["outlines"] = double(S.Outlines);
  State.counters["edges"] = double(Points);
}

void BM_ComplexFill_Ours(benchmark::State& State) {
  const TScene& S = Scene(TShape(State.range(0)));
  const bool EvenOdd = State.range(1) != 0;
  TDirectBitmap* Canvas = New<TDirectBitmap>(S.Width, S.Height, pfA8R8G8B8);
  FillBitmapRect(Canvas, {0, 0, S.Width, S.Height}, FColorATransparent);
  TRasterHelper* H = New<TRasterHelper>();
  H->Color = 0xFF3060C0u;
  // The first fill sizes the rasteriser's tables; the timed ones reuse them.
  H->BeginPaintBitmap(Canvas);
  (void)H->DrawPath(S.Path.Items, S.Path.Count, EvenOdd);
  (void)H->EndPaint();
  const uint64_t Before = benchalloc::Allocations.load();
  uint64_t Fills = 0;
  for (auto _ : State) {
    H->BeginPaintBitmap(Canvas);
    benchmark::DoNotOptimize(H->DrawPath(S.Path.Items, S.Path.Count, EvenOdd));
    (void)H->EndPaint();  // Canvas itself, which the benchmark keeps
    ++Fills;
  }
  State.counters["allocs_per_fill"] = double(benchalloc::Allocations.load() - Before) / double(Fills ? Fills : 1);
  Count(State, S);
  for (const char* Peer : {"AGG", "Cairo"})
    if (benchpairs::NeedsOutput(CheckName(State, Peer), "Ours")) {
      TDirectBitmap* Fresh = New<TDirectBitmap>(S.Width, S.Height, pfA8R8G8B8);
      FillBitmapRect(Fresh, {0, 0, S.Width, S.Height}, FColorATransparent);
      H->BeginPaintBitmap(Fresh);
      (void)H->DrawPath(S.Path.Items, S.Path.Count, EvenOdd);
      (void)H->EndPaint();
      std::vector<uint8_t> Rows(size_t(S.Width) * size_t(S.Height) * 4);
      for (int32_t Y = 0; Y < S.Height; ++Y)
        std::memcpy(&Rows[size_t(Y) * size_t(S.Width) * 4], Fresh->Pixels32[size_t(Y)].data(), size_t(S.Width) * 4);
      RecordCoverage(State, Peer, "Ours", Rows.data(), S.Width * 4, S);
      Free(Fresh);
    }
  // The share of pixel rows the rasteriser scanned at once (the rest went
  // sub-scanline by sub-scanline).
  State.counters["at_once"] = double(H->Rasterizer->RowsAtOnce) / double(S.Height);
  Free(H);
  Free(Canvas);
}

void BM_ComplexFill_AGG(benchmark::State& State) {
  const TScene& S = Scene(TShape(State.range(0)));
  std::vector<uint8_t> Pixels(size_t(S.Width) * size_t(S.Height) * 4, 0);
  agg::rendering_buffer Buffer(Pixels.data(), unsigned(S.Width), unsigned(S.Height), S.Width * 4);
  agg::pixfmt_bgra32 Format(Buffer);
  agg::renderer_base<agg::pixfmt_bgra32> Base(Format);
  agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_bgra32>> Solid(Base);
  Solid.color(agg::rgba8(0x30, 0x60, 0xC0, 0xFF));
  agg::rasterizer_scanline_aa<> Ras;
  agg::scanline_u8 Line;
  Ras.filling_rule(State.range(1) != 0 ? agg::fill_even_odd : agg::fill_non_zero);
  const auto Paint = [&] {
    Ras.reset();
    Ras.clip_box(0, 0, S.Width, S.Height);
    for (const TPolygon& P : S.Polygons) {
      Ras.move_to_d(P[0].X, P[0].Y);
      for (size_t I = 1; I < P.size(); ++I) Ras.line_to_d(P[I].X, P[I].Y);
      Ras.close_polygon();
    }
    agg::render_scanlines(Ras, Line, Solid);
  };
  Paint();  // AGG's cell blocks, kept by reset(), as our tables are
  const uint64_t Before = benchalloc::Allocations.load();
  uint64_t Fills = 0;
  for (auto _ : State) {
    Paint();
    benchmark::DoNotOptimize(Pixels.data());
    ++Fills;
  }
  State.counters["allocs_per_fill"] = double(benchalloc::Allocations.load() - Before) / double(Fills ? Fills : 1);
  Count(State, S);
  if (benchpairs::NeedsOutput(CheckName(State, "AGG"), "AGG")) {
    std::fill(Pixels.begin(), Pixels.end(), uint8_t(0));
    Paint();
    RecordCoverage(State, "AGG", "AGG", Pixels.data(), S.Width * 4, S);
  }
}

void BM_ComplexFill_Cairo(benchmark::State& State) {
  const TScene& S = Scene(TShape(State.range(0)));
  cairo_surface_t* Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, S.Width, S.Height);
  cairo_t* Cr = cairo_create(Surface);
  cairo_set_fill_rule(Cr, State.range(1) != 0 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_set_source_rgba(Cr, 0x30 / 255.0, 0x60 / 255.0, 0xC0 / 255.0, 1.0);
  const auto Paint = [&] {
    cairo_new_path(Cr);
    for (const TPolygon& P : S.Polygons) {
      cairo_move_to(Cr, P[0].X, P[0].Y);
      for (size_t I = 1; I < P.size(); ++I) cairo_line_to(Cr, P[I].X, P[I].Y);
      cairo_close_path(Cr);
    }
    cairo_fill(Cr);
  };
  for (auto _ : State) Paint();
  cairo_surface_flush(Surface);
  Count(State, S);
  if (benchpairs::NeedsOutput(CheckName(State, "Cairo"), "Cairo")) {
    // A fresh transparent surface: the timed loop's one holds many layers.
    cairo_save(Cr);
    cairo_set_operator(Cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(Cr);
    cairo_restore(Cr);
    Paint();
    cairo_surface_flush(Surface);
    RecordCoverage(State, "Cairo", "Cairo", cairo_image_surface_get_data(Surface),
                   cairo_image_surface_get_stride(Surface), S);
  }
  cairo_destroy(Cr);
  cairo_surface_destroy(Surface);
}

void Cases(benchmark::internal::Benchmark* B) {
  B->ArgNames({"shape", "evenodd"});
  for (int S : {shGlyphs24, shGlyphs160, shPolyline})
    for (int Rule : {0, 1}) B->Args({S, Rule});
  B->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_ComplexFill_Ours)->Apply(Cases);
BENCHMARK(BM_ComplexFill_AGG)->Apply(Cases);
BENCHMARK(BM_ComplexFill_Cairo)->Apply(Cases);
