// A text element of 2,000 characters (words of a small vocabulary, one line)
// at 12 points in DejaVu Sans, pinned through the tests' fontconfig file, on a
// display of backing scale 1 (12 pixels): the element made, GetCharExtent of
// every character, then FitChars from the start at 100 widths spread over the
// text's width. Beside Pango (FreeType font map at 96 DPI, glyph positions
// not rounded, as ours are not) on the same text and font at the same pixel
// size: a layout made, pango_layout_index_to_pos at every character and
// pango_layout_xy_to_index at the same 100 widths. Once per run both sides'
// outputs are checked to agree: the left edge of every character in pixels
// and the number of characters that fit each width (Pango's: the index of
// the character under the width's right edge).
#include <benchmark/benchmark.h>
#include <pango/pangoft2.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchPairs.h"
#include "bench/WordText.h"
#include "drawing/kxTextServices.h"
#include "imaging/kxImageTextElement.h"

namespace {

constexpr int32_t TextUnits = 2000;
constexpr int32_t Widths = 100;
constexpr float TextPoints = 12.0f;
// Our advances are whole 1/64 pixels, Pango's 1/1024: over 2,000 glyphs an
// edge may part by a few pixels, and as each side spreads the 100 widths
// over its own text width, a fit may move by one character.
constexpr int64_t EdgeTolerance = 4, FitTolerance = 1;

const std::u16string& Text() {
  static const std::u16string T = benchtext::WordText(size_t(TextUnits), 4321);
  return T;
}

TFontParams ElementFont() {
  TFontParams F;
  InitFontParams(F, u"DejaVu Sans", TextPoints, {}, MakeRGB(0, 0, 0), MakeRGB(255, 255, 255), true);
  return F;
}

void BM_TextElement_Ours(benchmark::State& State) {
  const std::u16string& T = Text();
  const TFontParams F = ElementFont();
  int32_t Total = 0;
  {
    TTextElement* E = NewImageTextElement(T, 1, TextUnits, F, 0);
    Total = E ? E->GetWidth() : 0;
    if (E) E->Release();
  }
  if (Total <= 0) {
    State.SkipWithError("no font services");
    return;
  }
  for (auto _ : State) {
    TTextElement* E = NewImageTextElement(T, 1, TextUnits, F, 0);
    int64_t Sum = 0;
    for (int32_t I = 1; I <= TextUnits; ++I) Sum += E->GetCharExtent(I).Left;
    for (int32_t K = 1; K <= Widths; ++K) Sum += E->FitChars(1, Total * K / Widths, nullptr);
    benchmark::DoNotOptimize(Sum);
    E->Release();
  }
  if (benchpairs::NeedsOutput("TextElement", "Ours")) {
    TTextElement* E = NewImageTextElement(T, 1, TextUnits, F, 0);
    std::vector<int64_t> Edges, Fits;
    for (int32_t I = 1; I <= TextUnits; ++I) Edges.push_back(E->GetCharExtent(I).Left);
    for (int32_t K = 1; K <= Widths; ++K) Fits.push_back(E->FitChars(1, Total * K / Widths, nullptr));
    E->Release();
    benchpairs::RecordNumbers(State, "TextElement edges", "Ours", Edges, EdgeTolerance);
    benchpairs::RecordNumbers(State, "TextElement", "Ours", Fits, FitTolerance);
  }
}
BENCHMARK(BM_TextElement_Ours)->Unit(benchmark::kMillisecond);

void BM_TextElement_Pango(benchmark::State& State) {
  const std::string T = benchtext::AsciiUtf8(Text());
  PangoFontMap* Map = pango_ft2_font_map_new();
  pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(Map), 96, 96);
  PangoContext* Context = pango_font_map_create_context(Map);
  pango_context_set_round_glyph_positions(Context, FALSE);
  // Our 12 points are 12 pixels at 96 DPI (scale 1): the same pixel size here.
  PangoFontDescription* Desc = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(Desc, double(TextPoints) * PANGO_SCALE);
  int Total = 0;
  for (auto _ : State) {
    PangoLayout* L = pango_layout_new(Context);
    pango_layout_set_font_description(L, Desc);
    pango_layout_set_text(L, T.data(), int(T.size()));
    int W = 0, H = 0;
    pango_layout_get_pixel_size(L, &W, &H);
    Total = W;
    int64_t Sum = 0;
    PangoRectangle Pos;
    for (int I = 0; I < TextUnits; ++I) {
      pango_layout_index_to_pos(L, I, &Pos);
      Sum += Pos.x;
    }
    for (int K = 1; K <= Widths; ++K) {
      int Index = 0, Trailing = 0;
      pango_layout_xy_to_index(L, Total * K / Widths * PANGO_SCALE, 0, &Index, &Trailing);
      Sum += Index + Trailing;
    }
    benchmark::DoNotOptimize(Sum);
    g_object_unref(L);
  }
  if (benchpairs::NeedsOutput("TextElement", "Pango")) {
    PangoLayout* L = pango_layout_new(Context);
    pango_layout_set_font_description(L, Desc);
    pango_layout_set_text(L, T.data(), int(T.size()));
    int W = 0, H = 0;
    pango_layout_get_size(L, &W, &H);
    const int Whole = benchtext::PangoUnitsToPixels(W);
    std::vector<int64_t> Edges, Fits;
    PangoRectangle Pos;
    for (int I = 0; I < TextUnits; ++I) {
      pango_layout_index_to_pos(L, I, &Pos);
      Edges.push_back(benchtext::PangoUnitsToPixels(Pos.x));
    }
    for (int K = 1; K <= Widths; ++K) {
      // Ours rounds each prefix width to whole pixels: a prefix fits Width
      // when it ends before Width + 1/2 pixel.
      const int Width = Whole * K / Widths;
      int Index = 0, Trailing = 0;
      const bool Inside = pango_layout_xy_to_index(L, Width * PANGO_SCALE + PANGO_SCALE / 2 - 1, 0, &Index, &Trailing);
      Fits.push_back(Inside ? Index : TextUnits);
    }
    g_object_unref(L);
    benchpairs::RecordNumbers(State, "TextElement edges", "Pango", Edges, EdgeTolerance);
    benchpairs::RecordNumbers(State, "TextElement", "Pango", Fits, FitTolerance);
  }
  pango_font_description_free(Desc);
  g_object_unref(Context);
  g_object_unref(Map);
}
BENCHMARK(BM_TextElement_Pango)->Unit(benchmark::kMillisecond);

}  // namespace
