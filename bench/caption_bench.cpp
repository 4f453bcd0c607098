// A caption of 2,000 characters (words of a small vocabulary, one line) at
// 12 points in DejaVu Sans, pinned through the tests' fontconfig file, on a
// device of scale 1: the text set (its element made and laid out), then the
// caption sized to 100 widths spread over the text's width, each cut with
// the ellipsis. Beside Pango (FreeType font map at 96 DPI) doing the same
// work on the same text and font at the same pixel size: the text shaped
// once into a layout, the ellipsis measured, and at each of the 100 widths
// the longest prefix that fits beside the ellipsis found from the shaped
// line's positions (pango_layout_line_index_to_x), as ours finds it from its
// element. The kept lengths at the 100 widths are checked to agree once per
// run.
#include <benchmark/benchmark.h>
#include <pango/pangoft2.h>

#include <cstdlib>
#include <string>

#include "Src/Composite/Controls/kxFrameCaption.h"
#include "bench/BenchPairs.h"
#include "bench/FontDevice.h"
#include "bench/WordText.h"
#include "drawing/kxDrawFrames.h"

namespace {

constexpr int32_t TextUnits = 2000;
constexpr int32_t Widths = 100;
constexpr float TextPoints = 12.0f;
// Our advances are whole 1/64 pixels, Pango's 1/1024: over 2,000 glyphs the
// text's width may differ by a few pixels, and as each side spreads the 100
// widths over its own text width, a cut may move by one character.
constexpr int64_t WidthTolerance = 4, CutTolerance = 1;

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
  // The text's own width (the preferred width adds the caption's margins),
  // which Pango's side measures too.
  const int32_t Total = C->TextElement ? C->TextElement->GetWidth() : 0;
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
    if (benchpairs::NeedsOutput("Caption", "Ours")) {
      std::vector<int64_t> Kept;
      C->SetSize(100000, 20);
      C->SetText(T);
      for (int32_t K = 1; K <= Widths; ++K) {
        C->SetSize(Total * K / (Widths + 1), 20);
        const int64_t N = C->LayoutMode == 1 ? int64_t(T.size()) : C->TruncatedElement ? C->TruncatedElement->GetCount() : 0;
        Kept.push_back(N);
      }
      benchpairs::RecordNumbers(State, "Caption width", "Ours", {Total}, WidthTolerance);
      benchpairs::RecordNumbers(State, "Caption", "Ours", Kept, CutTolerance);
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
  pango_context_set_round_glyph_positions(Context, FALSE);
  PangoFontDescription* Desc = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(Desc, double(TextPoints) * PANGO_SCALE);
  int Total = 0;
  {
    PangoLayout* L = pango_layout_new(Context);
    pango_layout_set_font_description(L, Desc);
    pango_layout_set_text(L, T.data(), int(T.size()));
    int H = 0;
    pango_layout_get_size(L, &Total, &H);
    Total = benchtext::PangoUnitsToPixels(Total);
    g_object_unref(L);
  }
  // The ellipsis' width in pixels.
  int EllipsisW = 0;
  {
    PangoLayout* L = pango_layout_new(Context);
    pango_layout_set_font_description(L, Desc);
    pango_layout_set_text(L, "\u2026", -1);
    int H = 0;
    pango_layout_get_size(L, &EllipsisW, &H);
    EllipsisW = benchtext::PangoUnitsToPixels(EllipsisW);
    g_object_unref(L);
  }
  // The number of bytes (= characters: the text is ASCII) kept at Width.
  auto Kept = [&](PangoLayoutLine* Line, int Length, int Whole, int Width) {
    if (Width >= Whole) return Length;
    const int Room = Width - EllipsisW;
    if (Room <= 0) return 0;
    int Fits = 0, TooWide = Length;
    while (TooWide - Fits > 1) {
      const int Mid = Fits + (TooWide - Fits) / 2;
      int X = 0;
      pango_layout_line_index_to_x(Line, Mid, FALSE, &X);
      (benchtext::PangoUnitsToPixels(X) <= Room ? Fits : TooWide) = Mid;
    }
    return Fits;
  };
  auto Shape = [&](const std::string& Shown) {
    PangoLayout* L = pango_layout_new(Context);
    pango_layout_set_font_description(L, Desc);
    pango_layout_set_single_paragraph_mode(L, TRUE);
    pango_layout_set_text(L, Shown.data(), int(Shown.size()));
    return L;
  };
  int Flip = 0;
  for (auto _ : State) {
    const std::string Shown = Flip++ & 1 ? T : T + " ";
    PangoLayout* L = Shape(Shown);
    PangoLayoutLine* Line = pango_layout_get_line_readonly(L, 0);
    int Whole = 0, H = 0;
    pango_layout_get_size(L, &Whole, &H);
    Whole = benchtext::PangoUnitsToPixels(Whole);
    int64_t Sum = 0;
    for (int K = 1; K <= Widths; ++K) Sum += Kept(Line, int(Shown.size()), Whole, Total * K / (Widths + 1));
    benchmark::DoNotOptimize(Sum);
    g_object_unref(L);
  }
  if (benchpairs::NeedsOutput("Caption", "Pango")) {
    PangoLayout* L = Shape(T);
    PangoLayoutLine* Line = pango_layout_get_line_readonly(L, 0);
    int Whole = 0, H = 0;
    pango_layout_get_size(L, &Whole, &H);
    Whole = benchtext::PangoUnitsToPixels(Whole);
    std::vector<int64_t> Out;
    for (int K = 1; K <= Widths; ++K) Out.push_back(Kept(Line, int(T.size()), Whole, Total * K / (Widths + 1)));
    g_object_unref(L);
    benchpairs::RecordNumbers(State, "Caption width", "Pango", {Total}, WidthTolerance);
    benchpairs::RecordNumbers(State, "Caption", "Pango", Out, CutTolerance);
  }
  pango_font_description_free(Desc);
  g_object_unref(Context);
  g_object_unref(Map);
}
BENCHMARK(BM_Caption_Pango)->Unit(benchmark::kMillisecond);

}  // namespace
