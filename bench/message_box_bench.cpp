// Wrapping a 300-word message at the message box's wrap width (420 pixels at
// scale 1) in DejaVu Sans at 12 pixels, pinned through the tests' fontconfig
// file: the box's line breaking measured through the font services, beside
// Pango's word wrap (FreeType font map at 96 DPI, PANGO_WRAP_WORD) of the same
// text, font and width, with the lines counted.
#include <benchmark/benchmark.h>
#include <pango/pangoft2.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxFrameMessageBox.h"
#include "drawing/kxTextServices.h"

namespace {

constexpr int32_t Words = 300;
constexpr int32_t WrapWidth = 420;
constexpr float TextPixels = 12.0f;

const std::u16string& Text() {
  static const std::u16string T = [] {
    setenv("FONTCONFIG_FILE", KX_BENCH_FONTS_CONF, 1);  // before the first font request
    const char16_t* Vocabulary[] = {u"Are",     u"you",   u"sure",      u"want",    u"to",      u"uninstall",
                                    u"Qorvane", u"Studio", u"from",     u"this",    u"Mac",     u"settings",
                                    u"caches",  u"and",    u"support",  u"files",   u"will",    u"be",
                                    u"removed", u"(all)",  u"1,024",    u"items",   u"folder",  u"application"};
    std::mt19937 Rng(1215);
    std::uniform_int_distribution<int> Pick(0, int(std::size(Vocabulary)) - 1);
    std::u16string S;
    for (int32_t I = 0; I < Words; ++I) {
      if (I) S += u' ';
      S += Vocabulary[Pick(Rng)];
    }
    return S;
  }();
  return T;
}

std::string Utf8(const std::u16string& S) { return std::string(S.begin(), S.end()); }  // ASCII

void BM_WrapMessage_Ours(benchmark::State& State) {
  const std::u16string& T = Text();
  TFontUtils* Fonts = FontUtils;
  if (!Fonts) {
    State.SkipWithError("no font services");
    return;
  }
  TFontParams F;
  InitFontParams(F, u"DejaVu Sans", TextPixels, {}, MakeRGB(0, 0, 0), MakeRGB(255, 255, 255), true);
  const TTextMeasure Measure = [&](int32_t Start, int32_t Count) { return Fonts->TextWidth(F, T, Start + 1, Count); };
  size_t Lines = 0;
  for (auto _ : State) {
    const std::vector<int32_t> L = BreakMessageText(T, WrapWidth, Measure);
    Lines = L.size();
    benchmark::DoNotOptimize(L.data());
  }
  State.counters["lines"] = double(Lines);
}
BENCHMARK(BM_WrapMessage_Ours)->Unit(benchmark::kMicrosecond);

void BM_WrapMessage_Pango(benchmark::State& State) {
  const std::string T = Utf8(Text());
  PangoFontMap* Map = pango_ft2_font_map_new();
  pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(Map), 96, 96);
  PangoContext* Context = pango_font_map_create_context(Map);
  PangoFontDescription* Desc = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(Desc, double(TextPixels) * PANGO_SCALE);
  int Lines = 0;
  for (auto _ : State) {
    PangoLayout* L = pango_layout_new(Context);
    pango_layout_set_font_description(L, Desc);
    pango_layout_set_width(L, WrapWidth * PANGO_SCALE);
    pango_layout_set_wrap(L, PANGO_WRAP_WORD);
    pango_layout_set_text(L, T.data(), int(T.size()));
    Lines = pango_layout_get_line_count(L);
    benchmark::DoNotOptimize(Lines);
    g_object_unref(L);
  }
  State.counters["lines"] = double(Lines);
  pango_font_description_free(Desc);
  g_object_unref(Context);
  g_object_unref(Map);
}
BENCHMARK(BM_WrapMessage_Pango)->Unit(benchmark::kMicrosecond);

}  // namespace
