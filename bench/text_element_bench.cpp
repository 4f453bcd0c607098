// A text element of 2,000 characters (words of a small vocabulary, one line)
// at 12 points in DejaVu Sans, pinned through the tests' fontconfig file, on a
// display of backing scale 1 (12 pixels): the element made, GetCharExtent of
// every character, then FitChars from the start at 100 widths spread over the
// text's width. Beside Pango (FreeType font map at 96 DPI) on the same text
// and font at the same pixel size: a layout made, pango_layout_index_to_pos
// at every character and pango_layout_xy_to_index at the same 100 widths.
#include <benchmark/benchmark.h>
#include <pango/pangoft2.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "drawing/kxTextServices.h"
#include "bench/WordText.h"
#include "imaging/kxImageTextElement.h"

namespace {

constexpr int32_t TextUnits = 2000;
constexpr int32_t Widths = 100;
constexpr float TextPoints = 12.0f;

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
}
BENCHMARK(BM_TextElement_Ours)->Unit(benchmark::kMillisecond);

void BM_TextElement_Pango(benchmark::State& State) {
  const std::string T = benchtext::AsciiUtf8(Text());
  PangoFontMap* Map = pango_ft2_font_map_new();
  pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(Map), 96, 96);
  PangoContext* Context = pango_font_map_create_context(Map);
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
  pango_font_description_free(Desc);
  g_object_unref(Context);
  g_object_unref(Map);
}
BENCHMARK(BM_TextElement_Pango)->Unit(benchmark::kMillisecond);

}  // namespace
