// Font services on 10,000 captions of 5 to 40 characters at 12 points, on
// displays of backing scale 1 and 2 (12 and 24 pixels), pinned to DejaVu Sans
// through the tests' fontconfig file:
// - MeasureText through FontUtils beside HarfBuzz used directly (the caption
//   shaped with hb_shape and its advances summed);
// - RenderText through FontUtils (the caption shaped, measured and drawn
//   into a new 32-bit image on its background) beside cairo doing the same
//   work: the caption shaped with HarfBuzz, an ARGB32 image surface of the
//   same size painted with the background and the glyphs drawn with
//   cairo_show_glyphs in cairo's FreeType font face.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/jdScreen.h"
#include "app/macos/macTextServices.h"
#include "imaging/kxImage.h"

namespace {

// Both HarfBuzz and FreeType open this one file, so the glyph indices that shaping yields are
// valid for the face cairo draws with.
constexpr const char* FontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float CaptionPoints = 12.0f;

// Hook function that reports a backing scale of 2 on both axes; the product benchmarks install it
// for argument 2 and a null hook for argument 1.
bool Scale2(double& X, double& Y) {
  X = Y = 2.0;
  return true;
}

// 10,000 captions of words from a small vocabulary, 5 to 40 characters, the
// same on every run.
const std::vector<std::u16string>& Captions() {
  // Built once, on the first call. The product benchmarks call Captions() before they use
  // FontUtils, and that order matters because the initializer also sets the fontconfig variable.
  static const std::vector<std::u16string> List = [] {
    setenv("FONTCONFIG_FILE", KX_BENCH_FONTS_CONF, 1);  // before the first font request
    const char16_t* Words[] = {u"Open",   u"Save",    u"file",    u"Remove",  u"all",     u"settings", u"of",
                               u"the",    u"Cancel",  u"Apply",   u"window",  u"Größe",   u"naïve",    u"AVA",
                               u"folder", u"caches",  u"support", u"Quit",    u"Uninstall", u"preferences",
                               u"tab",    u"(beta)",  u"1,024",   u"items",   u"selected"};
    // The fixed seed repeats the list, but how uniform_int_distribution maps the generator's
    // numbers is left to the standard library, so another library may give other captions.
    std::mt19937 Rng(1234);
    std::uniform_int_distribution<int> Len(5, 40), Word(0, int(std::size(Words)) - 1);
    std::vector<std::u16string> L;
    for (int I = 0; I < 10000; ++I) {
      const size_t N = size_t(Len(Rng));
      std::u16string C;
      while (C.size() < N) {
        if (!C.empty()) C += u' ';
        C += Words[Word(Rng)];
      }
      // The loop stops at or past N, so the cut may fall inside a word or just after a space: with
      // N = 5, "Open" and "Save" make "Open Save", cut to "Open ". All the words lie in the BMP,
      // so no surrogate pair is split.
      C.resize(N);
      L.push_back(std::move(C));
    }
    return L;
  }();
  return List;
}

TFontParams CaptionFont() {
  TFontParams F;
  // The fontconfig file has to map this family to DejaVu Sans, or the two sides would work on
  // different fonts.
  InitFontParams(F, u"Helvetica", CaptionPoints, {}, MakeRGB(0, 0, 0), MakeRGB(255, 255, 255), false);
  return F;
}

// HarfBuzz and cairo on the font file itself.
struct TPeer {
  hb_blob_t* Blob = nullptr;
  hb_face_t* Face = nullptr;
  hb_font_t* Font = nullptr;
  hb_buffer_t* Buffer = hb_buffer_create();
  FT_Library Lib = nullptr;
  FT_Face FtFace = nullptr;
  cairo_font_face_t* CairoFace = nullptr;
  double Px;

  explicit TPeer(double APx) : Px(APx) {
    Blob = hb_blob_create_from_file(FontFile);
    Face = hb_face_create(Blob, 0);
    Font = hb_font_create(Face);
    // 64 units per pixel: 768 at 12 pixels and 1536 at 24. Every position read from the buffer is
    // therefore divided by 64 to get pixels.
    hb_font_set_scale(Font, int(Px * 64), int(Px * 64));
    FT_Init_FreeType(&Lib);
    FT_New_Face(Lib, FontFile, 0, &FtFace);
    // Without hinting the outlines keep their linearly scaled shape, in line with the unhinted
    // advances used to place them.
    CairoFace = cairo_ft_font_face_create_for_ft_face(FtFace, FT_LOAD_NO_HINTING);
  }
  ~TPeer() {
    cairo_font_face_destroy(CairoFace);
    FT_Done_Face(FtFace);
    FT_Done_FreeType(Lib);
    hb_buffer_destroy(Buffer);
    hb_font_destroy(Font);
    hb_face_destroy(Face);
    hb_blob_destroy(Blob);
  }
  // Replaces the buffer's contents with the shaped glyphs of Text; Width() and the glyph getters
  // then read that result, until the next call.
  void Shape(const std::u16string& Text) {
    hb_buffer_clear_contents(Buffer);
    hb_buffer_add_utf16(Buffer, reinterpret_cast<const uint16_t*>(Text.data()), int(Text.size()), 0,
                        int(Text.size()));
    // Clearing the buffer also dropped its direction, script and language, and hb_shape needs a
    // direction, so they are guessed again for each caption.
    hb_buffer_guess_segment_properties(Buffer);
    hb_shape(Font, Buffer, nullptr, 0);
  }
  // Width of the last shaped text in 1/64 pixels, not rounded.
  int64_t Width() {
    unsigned N = 0;
    const hb_glyph_position_t* Pos = hb_buffer_get_glyph_positions(Buffer, &N);
    int64_t Sum = 0;
    for (unsigned I = 0; I < N; ++I) Sum += Pos[I].x_advance;
    return Sum;
  }
};

void BM_MeasureText_Ours(benchmark::State& State) {
  const auto& List = Captions();
  THookGuard<TFirstWindowScaleFunc> Scale(FirstWindowScaleFunc, State.range(0) == 2 ? Scale2 : nullptr);
  const TFontParams F = CaptionFont();
  TFontUtils* U = FontUtils;
  for (auto _ : State) {
    int64_t Sum = 0;
    for (const std::u16string& C : List) {
      int32_t L, R;
      // Positions count from 1, so 1 and the size cover the whole caption. L and R are outputs
      // that the benchmark ignores.
      Sum += U->MeasureText(F, C, 1, int32_t(C.size()), L, R);
    }
    benchmark::DoNotOptimize(Sum);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(List.size()));
}

void BM_MeasureText_HarfBuzz(benchmark::State& State) {
  const auto& List = Captions();
  // 12 or 24 pixels; the font is loaded here, outside the timed loop.
  TPeer P(CaptionPoints * double(State.range(0)));
  for (auto _ : State) {
    int64_t Sum = 0;
    for (const std::u16string& C : List) {
      P.Shape(C);
      // Rounded per caption to whole pixels before summing: 6431 units are 100.48 pixels and count
      // as 100.
      Sum += std::lround(double(P.Width()) / 64);
    }
    benchmark::DoNotOptimize(Sum);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(List.size()));
}

void BM_RenderText_Ours(benchmark::State& State) {
  const auto& List = Captions();
  THookGuard<TFirstWindowScaleFunc> Scale(FirstWindowScaleFunc, State.range(0) == 2 ? Scale2 : nullptr);
  const TFontParams F = CaptionFont();
  TFontUtils* U = FontUtils;
  for (auto _ : State) {
    for (const std::u16string& C : List) {
      TPoint Offset;
      TImage* I = U->RenderText(F, C, 1, int32_t(C.size()), Offset);
      benchmark::DoNotOptimize(I);
      // Released inside the loop, so the image's release is timed, as the surface's destruction is
      // on the cairo side.
      ReleaseImage(I);
    }
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(List.size()));
}

void BM_RenderText_Cairo(benchmark::State& State) {
  const auto& List = Captions();
  TPeer P(CaptionPoints * double(State.range(0)));
  const double Ascent = 1901 * P.Px / 2048, Descent = 483 * P.Px / 2048;
  // At 12 pixels 11.14 + 2 * 2.83 = 16.80 gives 17 rows, at 24 pixels 33.60 gives 34. The baseline
  // lies one descent above the bottom edge, at 14.17 and 28.34.
  const int H = int(std::nearbyint(Ascent + 2 * Descent));
  std::vector<cairo_glyph_t> Glyphs;
  for (auto _ : State) {
    for (const std::u16string& C : List) {
      P.Shape(C);
      unsigned N = 0;
      const hb_glyph_info_t* Info = hb_buffer_get_glyph_infos(P.Buffer, &N);
      const hb_glyph_position_t* Pos = hb_buffer_get_glyph_positions(P.Buffer, nullptr);
      Glyphs.resize(N);
      double X = 0;
      const double Baseline = H - Descent;
      for (unsigned I = 0; I < N; ++I) {
        // After shaping, codepoint holds a glyph index, not a character. HarfBuzz's y grows
        // upwards and cairo's downwards, hence the subtraction.
        Glyphs[I] = {Info[I].codepoint, X + Pos[I].x_offset / 64.0, Baseline - Pos[I].y_offset / 64.0};
        X += Pos[I].x_advance / 64.0;
      }
      // At least one pixel wide, even if the advances round to zero.
      const int W = std::max(int(std::nearbyint(X)), 1);
      cairo_surface_t* S = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
      cairo_t* Cr = cairo_create(S);
      cairo_set_source_rgb(Cr, 1, 1, 1);
      cairo_paint(Cr);
      cairo_set_source_rgb(Cr, 0, 0, 0);
      cairo_set_font_face(Cr, P.CairoFace);
      cairo_set_font_size(Cr, P.Px);
      cairo_show_glyphs(Cr, Glyphs.data(), int(N));
      cairo_destroy(Cr);
      // Cairo requires a flush before the pixel data is accessed directly, so that pending drawing
      // has reached it.
      cairo_surface_flush(S);
      benchmark::DoNotOptimize(cairo_image_surface_get_data(S));
      cairo_surface_destroy(S);
    }
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(List.size()));
}

// The argument is the backing scale, read through State.range(0); both sides run with 1 and 2 so
// that their results pair up.
BENCHMARK(BM_MeasureText_Ours)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureText_HarfBuzz)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderText_Ours)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderText_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
