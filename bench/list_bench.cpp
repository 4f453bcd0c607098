// Filling a list box with 10,000 text items inside one BeginUpdate/EndUpdate
// and laying it out (every item measured, the content sized, the items
// stacked), with the fonts pinned through the tests' fontconfig file on a
// device of scale 1, beside Pango (FreeType font map at 96 DPI) doing the
// same work for the same 10,000 strings in the same font: one layout made and
// kept per item (as a list keeps its items' text), each measured
// (pango_layout_get_pixel_size), the widest found and the items stacked;
// the layouts are freed outside the timing, as ours frees its box. Each
// item's text width is checked to agree once per run.
#include <benchmark/benchmark.h>
#include <pango/pangoft2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameCaption.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "Src/Composite/Controls/kxFrameListBox.h"
#include "bench/BenchPairs.h"
#include "bench/FontDevice.h"
#include "bench/WordText.h"
#include "drawing/kxDrawFrames.h"

namespace {

constexpr int32_t Items = 10000;
// Our advances are whole 1/64 pixels, Pango's 1/1024: the sums of a few dozen
// may round to neighbouring pixels.
constexpr int64_t WidthTolerance = 1;

// The item texts: runs of 8 to 40 units cut from one seeded word text.
const std::vector<std::u16string>& Texts() {
  static const std::vector<std::u16string> T = [] {
    const std::u16string All = benchtext::WordText(size_t(Items) * 48, 4141);
    std::vector<std::u16string> R;
    size_t At = 0;
    for (int32_t I = 0; I < Items; ++I) {
      const size_t N = size_t(8 + (I * 7) % 33);
      R.push_back(All.substr(At, N));
      At += N;
    }
    return R;
  }();
  return T;
}

using benchtext::TBenchDevice;

// A window's root: answers the styles.
class TBenchRoot : public TFrameControl {
  KX_CLASS(TBenchRoot, TFrameControl)
 public:
  TControlStyles* GetStyles() override { return Styles; }
  TControlStyles* Styles = nullptr;
};

// The item font of the current styles (the list theme's).
TFontParams ItemFont() {
  TFontParams F;
  if (TStylesStore* S = GetCurrentStylesStore()) {
    TControlStyles* Styles = New<TControlStyles>(S, nullptr);
    F = Styles->TextFont;
    Free(Styles);
  }
  return F;
}

void BM_FillListBox_Ours(benchmark::State& State) {
  const std::vector<std::u16string>& T = Texts();
  TBenchDevice* Device = New<TBenchDevice>();
  TControlStyles* Styles = New<TControlStyles>(GetCurrentStylesStore(), Device);
  TBenchRoot* Root = New<TBenchRoot>(Device->CreateRootFrame());
  Root->Styles = Styles;
  Root->SetSize(800, 600);
  int64_t Height = 0;
  std::vector<int64_t> Widths;  // each item's text width, from the first fill
  for (auto _ : State) {
    TFrameListBox* Box = CreateFrameListBox(Root->CreateChildFrame(), u"box");
    Box->SetSize(300, 400);
    TFrameList* L = Box->List;
    L->BeginUpdate();
    for (const std::u16string& S : T) L->AddItem(S);
    L->EndUpdate();
    Height = Box->GetContentPanel() ? Box->GetContentPanel()->Height : 0;
    benchmark::DoNotOptimize(Height);
    State.PauseTiming();
    if (Widths.empty())
      for (int32_t I = 0; I < L->Count(); ++I) {
        TFrameCaption* C = L->GetItem(I)->GetCaption(false);
        Widths.push_back(C && C->TextElement ? C->TextElement->GetWidth() : -1);
      }
    Free(Box);
    FreePendingHandlers();
    State.ResumeTiming();
  }
  State.counters["height"] = double(Height);
  if (Height <= 0)
    State.SkipWithError("no font services");
  else if (benchpairs::NeedsOutput("FillListBox", "Ours"))
    benchpairs::RecordNumbers(State, "FillListBox", "Ours", Widths, WidthTolerance);
  Free(Root);
  Free(Styles);
  Free(Device);
  FreePendingHandlers();
}
BENCHMARK(BM_FillListBox_Ours)->Unit(benchmark::kMillisecond);

void BM_FillListBox_Pango(benchmark::State& State) {
  std::vector<std::string> T;
  for (const std::u16string& S : Texts()) T.push_back(benchtext::AsciiUtf8(S));
  const TFontParams F = ItemFont();
  PangoFontMap* Map = pango_ft2_font_map_new();
  pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(Map), 96, 96);
  PangoContext* Context = pango_font_map_create_context(Map);
  pango_context_set_round_glyph_positions(Context, FALSE);
  const std::string Family(F.Name.begin(), F.Name.end());
  PangoFontDescription* Desc = pango_font_description_from_string(Family.empty() ? "DejaVu Sans" : Family.c_str());
  pango_font_description_set_absolute_size(Desc, double(F.Size > 0 ? F.Size : 12.0f) * PANGO_SCALE);
  int64_t Height = 0;
  std::vector<int64_t> Widths;  // each item's text width, from the first fill
  std::vector<PangoLayout*> Rows;
  std::vector<int> Tops;
  for (auto _ : State) {
    Rows.reserve(T.size());
    Tops.reserve(T.size());
    int Y = 0, MaxW = 0;
    for (const std::string& S : T) {
      PangoLayout* Row = pango_layout_new(Context);
      pango_layout_set_font_description(Row, Desc);
      pango_layout_set_text(Row, S.data(), int(S.size()));
      int W = 0, H = 0;
      pango_layout_get_pixel_size(Row, &W, &H);
      MaxW = std::max(MaxW, W);
      Rows.push_back(Row);
      Tops.push_back(Y);
      Y += H;
    }
    Height = Y;
    benchmark::DoNotOptimize(MaxW);
    State.PauseTiming();
    if (Widths.empty())
      for (PangoLayout* Row : Rows) {
        int W = 0, H = 0;
        pango_layout_get_size(Row, &W, &H);
        Widths.push_back(benchtext::PangoUnitsToPixels(W));
      }
    for (PangoLayout* Row : Rows) g_object_unref(Row);
    Rows.clear();
    Tops.clear();
    State.ResumeTiming();
  }
  State.counters["height"] = double(Height);
  State.SetLabel(Family + " " + std::to_string(F.Size));
  if (benchpairs::NeedsOutput("FillListBox", "Pango"))
    benchpairs::RecordNumbers(State, "FillListBox", "Pango", Widths, WidthTolerance);
  pango_font_description_free(Desc);
  g_object_unref(Context);
  g_object_unref(Map);
}
BENCHMARK(BM_FillListBox_Pango)->Unit(benchmark::kMillisecond);

}  // namespace
