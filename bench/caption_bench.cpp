// A caption of 2,000 characters (words of a small vocabulary, one line) at
// 12 points in DejaVu Sans, pinned through the tests' fontconfig file, on a
// device of scale 1: the text set (its element made and laid out), then the
// caption sized to 100 widths spread over the text's width, each cut with
// the ellipsis. Beside Pango (FreeType font map at 96 DPI) on the same text
// and font at the same pixel size: a layout made with PANGO_ELLIPSIZE_END and
// laid out at the same 100 widths.
#include <benchmark/benchmark.h>
#include <pango/pangoft2.h>

#include <cstdlib>
#include <string>

#include "Src/Composite/Controls/kxFrameCaption.h"
#include "bench/FontDevice.h"
#include "bench/WordText.h"
#include "drawing/kxDrawFrames.h"

namespace {

constexpr int32_t TextUnits = 2000;
constexpr int32_t Widths = 100;
constexpr float TextPoints = 12.0f;

const std::u16string& Text() {
  static const std::u16string T = benchtext::WordText(size_t(TextUnits), 2468);
  return T;
}

using benchtext::TBenchDevice;

void BM_Caption_Ours(benchmark::State& State) {
  const std::u16string& T = Text();
  TFontParams F;
  InitFontParams(F, u"DejaVu Sans", TextPoints, {}, MakeRGB(0, 0, 0), MakeRGB(255, 255, 255), true);
  TBenchDevice* Device = New<TBenchDevice>();
  TFrameCaption* C = CreateFrameCaption(Device->CreateRootFrame(), u"bench");
  C->SetFont(F, {});
  C->SetSize(100000, 20);
  C->SetText(T);
  const int32_t Total = C->GetPreferredWidth();
  if (Total <= 0) {
    State.SkipWithError("no font services");
  } else {
    int32_t Flip = 0;
    for (auto _ : State) {
      C->SetSize(100000, 20);
      C->SetText(Flip++ & 1 ? T : T + u" ");  // a new element each time
      int64_t Sum = 0;
      for (int32_t K = 1; K <= Widths; ++K) {
        C->SetSize(Total * K / (Widths + 1), 20);
        Sum += C->LayoutMode + C->TextX;
      }
      benchmark::DoNotOptimize(Sum);
    }
  }
  C->Release();
  Device->Release();
  FreePendingHandlers();
}
BENCHMARK(BM_Caption_Ours)->Unit(benchmark::kMillisecond);

void BM_Caption_Pango(benchmark::State& State) {
  const std::string T = benchtext::AsciiUtf8(Text());
  PangoFontMap* Map = pango_ft2_font_map_new();
  pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(Map), 96, 96);
  PangoContext* Context = pango_font_map_create_context(Map);
  PangoFontDescription* Desc = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(Desc, double(TextPoints) * PANGO_SCALE);
  int Total = 0;
  {
    PangoLayout* L = pango_layout_new(Context);
    pango_layout_set_font_description(L, Desc);
    pango_layout_set_text(L, T.data(), int(T.size()));
    int H = 0;
    pango_layout_get_pixel_size(L, &Total, &H);
    g_object_unref(L);
  }
  int Flip = 0;
  for (auto _ : State) {
    const std::string Shown = Flip++ & 1 ? T : T + " ";
    PangoLayout* L = pango_layout_new(Context);
    pango_layout_set_font_description(L, Desc);
    pango_layout_set_single_paragraph_mode(L, TRUE);
    pango_layout_set_ellipsize(L, PANGO_ELLIPSIZE_END);
    pango_layout_set_text(L, Shown.data(), int(Shown.size()));
    int64_t Sum = 0;
    for (int K = 1; K <= Widths; ++K) {
      pango_layout_set_width(L, Total * K / (Widths + 1) * PANGO_SCALE);
      int W = 0, H = 0;
      pango_layout_get_pixel_size(L, &W, &H);
      Sum += W;
    }
    benchmark::DoNotOptimize(Sum);
    g_object_unref(L);
  }
  pango_font_description_free(Desc);
  g_object_unref(Context);
  g_object_unref(Map);
}
BENCHMARK(BM_Caption_Pango)->Unit(benchmark::kMillisecond);

}  // namespace
