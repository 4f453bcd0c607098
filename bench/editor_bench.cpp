// The single-line editor on a line of 10,000 characters (words of a small
// vocabulary) at 12 points in DejaVu Sans, pinned through the tests'
// fontconfig file, on a device of scale 1, focused with the caret at the end:
//   TypeAtEnd - one character typed at the end and taken out again with
//               Backspace: each edit replaces the text, lays it out again
//               (a new text element, measured up to the caret) and scrolls;
//   PosFromX  - the boundary nearest to 100 x positions spread over the
//               text's width, on the laid-out line.
// Beside Pango (FreeType font map at 96 DPI) on the same text and font at the
// same pixel size: pango_layout_set_text and pango_layout_get_pixel_size of
// the text with the character and without it, and pango_layout_xy_to_index
// at the same 100 positions.
#include <benchmark/benchmark.h>
#include <pango/pangoft2.h>

#include <cstdlib>
#include <string>

#include "Src/Composite/Controls/kxStdFrameEdit.h"
#include "bench/FontDevice.h"
#include "bench/WordText.h"
#include "drawing/kxDrawFrames.h"

namespace {

constexpr int32_t TextUnits = 10000;
constexpr int32_t Positions = 100;
constexpr float TextPoints = 12.0f;

const std::u16string& Text() {
  static const std::u16string T = [] {
    setenv("FONTCONFIG_FILE", KX_BENCH_FONTS_CONF, 1);  // before the first font request
    return benchtext::WordText(size_t(TextUnits), 1357);
  }();
  return T;
}

using benchtext::TBenchDevice;

// A root that answers the bench font, with one focused editor holding the text.
class TBenchRoot : public TFrameControl {
  KX_CLASS(TBenchRoot, TFrameControl)
 public:
  void GetFont(TFontParams& Font) override {
    InitFontParams(Font, u"DejaVu Sans", TextPoints, {}, MakeRGB(0, 0, 0), MakeRGB(255, 255, 255), true);
  }
};

struct TBenchEditor {
  TBenchEditor() {
    Device = New<TBenchDevice>();
    Root = New<TBenchRoot>(Device->CreateRootFrame());
    Root->SetSize(400, 20);
    Editor = CreateFrameEditText(Root->CreateChildFrame(), u"bench");
    Editor->SetBounds({0, 0, 400, 16});
    Editor->SetText(Text());
    Editor->SetFocus();  // selects all: the caret at the end
    Editor->SetSelection(Editor->GetTextLength(), Editor->GetTextLength());
  }
  ~TBenchEditor() {
    Root->Release();
    FreePendingHandlers();
    Device->Release();
  }
  TBenchDevice* Device = nullptr;
  TBenchRoot* Root = nullptr;
  TFrameEditText* Editor = nullptr;
};

void SendKey(TFrameEditText* E, TKeyAction Action, uint16_t Key) {
  TRef<TKeyboardData> D = MakeRef<TKeyboardData>();
  D->Action = Action;
  D->Key = Key;
  E->KeyEvent(D.Get());
}

struct TPangoLine {
  TPangoLine() {
    Map = pango_ft2_font_map_new();
    pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(Map), 96, 96);
    Context = pango_font_map_create_context(Map);
    Desc = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(Desc, double(TextPoints) * PANGO_SCALE);
    Layout = pango_layout_new(Context);
    pango_layout_set_font_description(Layout, Desc);
    pango_layout_set_single_paragraph_mode(Layout, TRUE);
  }
  ~TPangoLine() {
    g_object_unref(Layout);
    pango_font_description_free(Desc);
    g_object_unref(Context);
    g_object_unref(Map);
  }
  PangoFontMap* Map;
  PangoContext* Context;
  PangoFontDescription* Desc;
  PangoLayout* Layout;
};

void BM_TypeAtEnd_Ours(benchmark::State& State) {
  TBenchEditor B;
  if (B.Editor->GetStore()->TextWidth() <= 0) State.SkipWithError("no font services");
  for (auto _ : State) {
    SendKey(B.Editor, kPress, u'x');
    SendKey(B.Editor, kDown, 8);
    benchmark::DoNotOptimize(B.Editor->GetScroll());
  }
  if (B.Editor->GetTextLength() != TextUnits) State.SkipWithError("the text did not come back");
}
BENCHMARK(BM_TypeAtEnd_Ours)->Unit(benchmark::kMillisecond);

void BM_TypeAtEnd_Pango(benchmark::State& State) {
  const std::string T = benchtext::AsciiUtf8(Text());
  const std::string Typed = T + "x";
  TPangoLine P;
  for (auto _ : State) {
    int W = 0, H = 0;
    pango_layout_set_text(P.Layout, Typed.data(), int(Typed.size()));
    pango_layout_get_pixel_size(P.Layout, &W, &H);
    benchmark::DoNotOptimize(W);
    pango_layout_set_text(P.Layout, T.data(), int(T.size()));
    pango_layout_get_pixel_size(P.Layout, &W, &H);
    benchmark::DoNotOptimize(W);
  }
}
BENCHMARK(BM_TypeAtEnd_Pango)->Unit(benchmark::kMillisecond);

void BM_PosFromX_Ours(benchmark::State& State) {
  TBenchEditor B;
  B.Editor->SetSelection(0, 0);  // scroll 0: x is the text's own
  const int32_t Total = B.Editor->GetStore()->TextWidth();
  if (Total <= 0) State.SkipWithError("no font services");
  for (auto _ : State) {
    int64_t Sum = 0;
    for (int32_t K = 1; K <= Positions; ++K) Sum += B.Editor->PosFromX(int32_t(int64_t(Total) * K / (Positions + 1)));
    benchmark::DoNotOptimize(Sum);
  }
}
BENCHMARK(BM_PosFromX_Ours)->Unit(benchmark::kMicrosecond);

void BM_PosFromX_Pango(benchmark::State& State) {
  const std::string T = benchtext::AsciiUtf8(Text());
  TPangoLine P;
  pango_layout_set_text(P.Layout, T.data(), int(T.size()));
  int Total = 0, H = 0;
  pango_layout_get_pixel_size(P.Layout, &Total, &H);
  for (auto _ : State) {
    int64_t Sum = 0;
    for (int K = 1; K <= Positions; ++K) {
      int Index = 0, Trailing = 0;
      pango_layout_xy_to_index(P.Layout, int(int64_t(Total) * K / (Positions + 1)) * PANGO_SCALE, 0, &Index,
                               &Trailing);
      Sum += Index + Trailing;
    }
    benchmark::DoNotOptimize(Sum);
  }
}
BENCHMARK(BM_PosFromX_Pango)->Unit(benchmark::kMicrosecond);

}  // namespace
