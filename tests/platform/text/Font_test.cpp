// The font layer on the pinned configuration (tests/data/fonts.conf: DejaVu,
// with Droid Sans Fallback and Symbola for what DejaVu lacks; Helvetica,
// Arial and sans-serif name DejaVu Sans).

#include "platform/text/Font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "platform/text/TextLine.h"
#include "tests/platform/text/HbReference.h"
#include "tests/platform/text/SeededTexts.h"

using platform::Font;
using platform::PrefixAdvances;
using platform::TextColour;
using platform::TextLine;

namespace {

// DejaVu Sans has 2048 units to the em: at 32 pixels a unit is 1/64 pixel,
// so the face's design values read directly as 26.6 numbers.
constexpr double UnitPx = 32.0;

TEST(Font, MatchesFamilyWeightAndSizeFromThePattern) {
  struct Case {
    const char16_t* Family;
    const char16_t* Style;
    double Size;
    const char16_t* Face;
    bool Bold;
    const char16_t* FaceStyle;
    double Px;
  };
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const Case Cases[] = {
      {u"Helvetica", u"bold", 24, u"DejaVu Sans", true, u"Bold", 24},
      {u"Helvetica", u"BOLD italic underline", 13.5, u"DejaVu Sans", true, u"Bold", 13.5},
      {u"DejaVu Serif", u"", 10, u"DejaVu Serif", false, u"Book", 10},
      {u"DejaVu Sans Mono", u"bold", 10, u"DejaVu Sans Mono", true, u"Bold", 10},
      {u"Arial", u"underline strikeout", 9, u"DejaVu Sans", false, u"Book", 9},
      // Not installed: the fallback, the system face.
      {u"No Such Family", u"", 12, u"DejaVu Sans", false, u"Book", 12},
      // Pattern syntax in a name stays part of the name: parsed as pattern
      // text ":bold" would ask for the bold weight, "Serif-40" for 40 pixels.
      {u":bold", u"", 12, u"DejaVu Sans", false, u"Book", 12},
      {u"DejaVu Serif-40", u"", 12, u"DejaVu Sans", false, u"Book", 12},
      {u"x:weight=200:pixelsize=99", u"", 12, u"DejaVu Sans", false, u"Book", 12},
      // Sizes that are not finite or not above 0 give the default; others are clamped.
      {u"Arial", u"", 0, u"DejaVu Sans", false, u"Book", 12},
      {u"Arial", u"", -3, u"DejaVu Sans", false, u"Book", 12},
      {u"Arial", u"", NaN, u"DejaVu Sans", false, u"Book", 12},
      {u"Arial", u"", std::numeric_limits<double>::infinity(), u"DejaVu Sans", false, u"Book", 12},
      {u"Arial", u"", 1e9, u"DejaVu Sans", false, u"Book", 1000},
      {u"Arial", u"", 0.01, u"DejaVu Sans", false, u"Book", 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << "size " << C.Size);
    const Font F = Font::Create(C.Family, C.Style, u"x", C.Size);
    ASSERT_TRUE(F.IsValid());
    EXPECT_EQ(F.FamilyName(), C.Face);
    EXPECT_EQ(F.IsBold(), C.Bold);
    EXPECT_EQ(F.FaceStyleName(), C.FaceStyle);
    EXPECT_EQ(F.PixelSize(), C.Px);
    EXPECT_EQ(F.RequestedFamily(), C.Family);
    EXPECT_EQ(F.StyleText(), C.Style);
    EXPECT_EQ(F.SizeText(), u"x");
    EXPECT_TRUE(std::isfinite(F.Ascent()) && F.Ascent() > 0);
  }
  EXPECT_EQ(Font::SystemFontName(12), u"DejaVu Sans");
}

TEST(Font, MetricsAreTheFaceValuesScaledUnhinted) {
  const Font F = Font::Create(u"Helvetica", u"", u"32", UnitPx);
  EXPECT_EQ(F.Ascent(), 1901 / 64.0);
  EXPECT_EQ(F.Descent(), 483 / 64.0);
  EXPECT_EQ(F.UnderlinePosition(), -85 / 64.0);
  EXPECT_EQ(F.UnderlineThickness(), 90 / 64.0);
  // Fractional sizes are not snapped to whole pixels.
  const Font Half = Font::Create(u"Helvetica", u"", u"16", UnitPx / 2);
  EXPECT_NEAR(Half.Ascent(), F.Ascent() / 2, 1 / 64.0);
  const Font Odd = Font::Create(u"Helvetica", u"", u"13.5", 13.5);
  EXPECT_NEAR(Odd.Ascent(), 1901 * 13.5 / 2048, 1 / 64.0);
}

// A face read from a file's bytes is the matched face: same names, metrics
// and shaping; it keeps its own copy of the bytes; bytes that hold no
// scalable face give an invalid font.
TEST(Font, AFaceFromFileBytesIsTheFileAndKeepsItsOwnCopy) {
  const Font Matched = Font::Create(u"DejaVu Sans", u"", u"32", UnitPx);
  std::vector<uint8_t> Bytes;
  {
    std::ifstream In("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    Bytes.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }
  ASSERT_FALSE(Bytes.empty());
  const Font F = Font::FromFileBytes(Bytes, 0, UnitPx);
  std::fill(Bytes.begin(), Bytes.end(), uint8_t(0));  // the font must not read the caller's bytes again
  ASSERT_TRUE(F.IsValid());
  EXPECT_EQ(F.FamilyName(), u"DejaVu Sans");
  EXPECT_EQ(F.FaceStyleName(), Matched.FaceStyleName());
  EXPECT_FALSE(F.IsBold());
  EXPECT_EQ(F.PixelSize(), UnitPx);
  EXPECT_EQ(F.Ascent(), Matched.Ascent());
  EXPECT_EQ(F.Descent(), Matched.Descent());
  EXPECT_EQ(TextLine::Create(F, u"Remove all settings").TypographicWidth(),
            TextLine::Create(Matched, u"Remove all settings").TypographicWidth());
  ASSERT_NE(F.RenderGlyph(TextLine::Create(F, u"R").Glyphs().at(0).Id, 0), nullptr);

  Bytes.assign(4096, 0);
  const std::vector<std::vector<uint8_t>> NoFaces = {
      {}, Bytes, {0, 1, 0, 0}, {'O', 'T', 'T', 'O', 0, 0, 0, 0, 0, 0, 0, 0}};
  for (const auto& B : NoFaces) EXPECT_FALSE(Font::FromFileBytes(B, 0, UnitPx).IsValid()) << B.size();
}

// A face whose units per em were damaged to 16 scales DejaVu's glyphs 128
// times: at 16 pixels they would be about 2000 pixels a side, seconds and
// megabytes each to rasterise. Such glyphs are not drawn; glyphs of a sound
// face are, up to the largest size.
TEST(Font, GlyphsFarLargerThanTheEmAreNotDrawn) {
  std::vector<uint8_t> Bytes;
  {
    std::ifstream In("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    Bytes.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(Bytes.size(), 12u);
  const auto Be = [&](size_t At, int N) {
    uint32_t V = 0;
    for (int I = 0; I < N; ++I) V = V << 8 | Bytes[At + size_t(I)];
    return V;
  };
  size_t Head = 0;
  for (uint32_t T = 0; T < Be(4, 2); ++T)
    if (std::memcmp(&Bytes[12 + 16 * T], "head", 4) == 0) Head = Be(12 + 16 * T + 8, 4);
  ASSERT_NE(Head, 0u);
  Bytes[Head + 18] = 0;  // unitsPerEm 2048 -> 16
  Bytes[Head + 19] = 16;
  const Font Damaged = Font::FromFileBytes(Bytes, 0, 16);
  ASSERT_TRUE(Damaged.IsValid());
  const TextLine Line = TextLine::Create(Damaged, u"R");
  ASSERT_EQ(Line.Glyphs().size(), 1u);
  EXPECT_EQ(Damaged.RenderGlyph(Line.Glyphs()[0].Id, 0), nullptr);
  std::vector<uint8_t> Pixels(16 * 16 * 4, 7);
  Line.Draw(Pixels.data(), 16 * 4, 16, 16, 0, 12, {});
  EXPECT_TRUE(std::all_of(Pixels.begin(), Pixels.end(), [](uint8_t B) { return B == 7; }));

  const Font Largest = Font::Create(u"DejaVu Sans", u"", u"", platform::MaxPixelSize);
  const TextLine W = TextLine::Create(Largest, u"W");
  const platform::GlyphImage* Big = Largest.RenderGlyph(W.Glyphs().at(0).Id, 0);
  ASSERT_NE(Big, nullptr);
  EXPECT_GT(Big->Width, 900);
}

TEST(Font, GlyphsOfCodeUnitsAndBounds) {
  const Font F = Font::Create(u"Helvetica", u"", u"32", UnitPx);
  std::vector<uint32_t> G;
  // A surrogate pair's glyph sits at its first unit, 0 at the second.
  EXPECT_TRUE(F.HasGlyphs(u"j\U0001F600f", G));
  ASSERT_EQ(G.size(), 4u);
  EXPECT_NE(G[0], 0u);
  EXPECT_NE(G[1], 0u);
  EXPECT_EQ(G[2], 0u);
  EXPECT_NE(G[3], 0u);
  // Missing: a private-use character, lone surrogates of either half.
  const std::u16string Missing[] = {u"a\uE000", std::u16string(u"a") + char16_t(0xD800),
                                    std::u16string(1, char16_t(0xDC00)) + u"b"};
  for (const std::u16string& M : Missing) {
    EXPECT_FALSE(F.HasGlyphs(M, G));
    EXPECT_EQ(G.size(), M.size());
  }
  EXPECT_TRUE(F.HasGlyphs(u"", G));
  EXPECT_TRUE(G.empty());

  // Each glyph at its own origin: "j" reaches 37 units left of it, "W" is
  // 2025 units wide; the union spans both.
  F.HasGlyphs(u"jW", G);
  const platform::FontRect B = F.GlyphBounds(G);
  EXPECT_EQ(B.X, -37 / 64.0);
  EXPECT_EQ(B.X + B.Width, (68 + 1890) / 64.0);
  const platform::FontRect O = F.OpticalBounds(G);
  EXPECT_EQ(O.X, 0);
  EXPECT_EQ(O.Width, 2025 / 64.0);
  EXPECT_EQ(O.Y, -F.Descent());
  // A space has no ink: its box stays out of the union.
  F.HasGlyphs(u" ", G);
  EXPECT_EQ(F.GlyphBounds(G).Width, 0);
  EXPECT_EQ(F.OpticalBounds(G).Width, 651 / 64.0);
}

// Every glyph's ink box and advance, asked for in a seeded random order (so
// the extents are filled in any order), against HarfBuzz on the file
// directly; ids past the face's last glyph have neither.
TEST(Font, EveryGlyphsBoundsInAnyOrderAreTheFaceValues) {
  constexpr double Px = 13.0;
  const Font F = Font::Create(u"DejaVu Sans", u"", u"", Px);
  ASSERT_TRUE(F.IsValid());
  hb_blob_t* Blob = hb_blob_create_from_file(kxtest::DejaVuSansFile);
  hb_face_t* Face = hb_face_create(Blob, 0);
  hb_font_t* Ref = hb_font_create(Face);
  const int Scale = int(Px * 64 + 0.5);
  hb_font_set_scale(Ref, Scale, Scale);
  const uint32_t Count = hb_face_get_glyph_count(Face);
  ASSERT_GT(Count, 1000u);
  std::vector<uint32_t> Ids(Count + 3);
  std::iota(Ids.begin(), Ids.end(), 0u);
  std::mt19937 Rng(59);
  std::shuffle(Ids.begin() + 1, Ids.end(), Rng);  // glyph 0 is skipped by the bounds
  for (size_t I = 1; I < Ids.size(); ++I) {
    const uint32_t G[] = {Ids[I]};
    const platform::FontRect Ink = F.GlyphBounds(G), Optical = F.OpticalBounds(G);
    if (Ids[I] >= Count) {
      EXPECT_EQ(Ink.Width, 0) << Ids[I];
      EXPECT_EQ(Optical.Width, 0) << Ids[I];
      continue;
    }
    hb_glyph_extents_t X{};
    const bool HasInk = hb_font_get_glyph_extents(Ref, Ids[I], &X) && (X.width != 0 || X.height != 0);
    EXPECT_EQ(Optical.Width, float(hb_font_get_glyph_h_advance(Ref, Ids[I])) / 64.0f) << Ids[I];
    if (!HasInk) {
      EXPECT_EQ(Ink.Width, 0) << Ids[I];
      continue;
    }
    const float A = float(X.x_bearing) / 64.0f, B = float(X.x_bearing + X.width) / 64.0f;
    EXPECT_EQ(Ink.X, std::min(A, B)) << Ids[I];
    EXPECT_EQ(Ink.Width, double(std::max(A, B)) - std::min(A, B)) << Ids[I];
  }
  hb_font_destroy(Ref);
  hb_face_destroy(Face);
  hb_blob_destroy(Blob);
}

TEST(TextLine, WidthIsTheAdvanceSumWithUtf16Clusters) {
  const std::u16string Texts[] = {u"Hello, world", u"AVAVA Ta", u"j\U0001F600f", u"\u05E9\u05DC\u05D5\u05DD",
                                  std::u16string(u"x") + char16_t(0xD800) + u"y"};
  for (double Px : {9.0, 13.5, 24.0}) {
    const Font F = Font::Create(u"Helvetica", u"", u"", Px);
    for (const std::u16string& T : Texts) {
      const TextLine L = TextLine::Create(F, T);
      EXPECT_EQ(L.TypographicWidth() * 64, double(kxtest::HbAdvanceSum(kxtest::DejaVuSansFile, Px, T)));
    }
  }
  const TextLine L = TextLine::Create(Font::Create(u"Arial", u"", u"", 12), u"a\U0001F600b");
  ASSERT_EQ(L.Glyphs().size(), 3u);
  EXPECT_EQ(L.Glyphs()[0].Cluster, 0u);
  EXPECT_EQ(L.Glyphs()[1].Cluster, 1u);
  EXPECT_EQ(L.Glyphs()[2].Cluster, 3u);
  EXPECT_EQ(TextLine::Create(Font(), u"abc").TypographicWidth(), 0);
}

// A W x H block of 4-byte pixels, each (10, 20, 30, 77).
struct Rows {
  int32_t W, H;
  std::vector<uint8_t> Px;
  Rows(int32_t AW, int32_t AH) : W(AW), H(AH), Px(size_t(AW) * size_t(AH) * 4) {
    for (size_t I = 0; I < Px.size(); I += 4) Px[I] = 10, Px[I + 1] = 20, Px[I + 2] = 30, Px[I + 3] = 77;
  }
  const uint8_t* At(int32_t X, int32_t Y) const { return &Px[(size_t(Y) * size_t(W) + size_t(X)) * 4]; }
};

TEST(TextLine, DrawBlendsCoverageInByteOrderAndClips) {
  const Font F = Font::Create(u"Helvetica", u"", u"", 20);
  const TextLine L = TextLine::Create(F, u"HI");
  Rows R(40, 30);
  const int32_t Baseline = 22;
  L.Draw(R.Px.data(), R.W * 4, R.W, R.H, 2, Baseline, TextColour{1, 0, 255.0 / 256});
  bool Full = false;
  int32_t InkTop = R.H, InkBottom = -1;
  for (int32_t Y = 0; Y < R.H; ++Y)
    for (int32_t X = 0; X < R.W; ++X) {
      const uint8_t* P = R.At(X, Y);
      EXPECT_EQ(P[3], 77);  // the fourth byte is never touched
      if (P[0] == 10 && P[1] == 20 && P[2] == 30) continue;
      InkTop = std::min(InkTop, Y), InkBottom = std::max(InkBottom, Y);
      // Full coverage: the first component in the first byte; 255/256 lands as 254.
      if (P[0] == 255 && P[1] == 0 && P[2] == 254) Full = true;
    }
  EXPECT_TRUE(Full);
  // "H" and "I" stand on the baseline and are cap-height tall (1493 units).
  EXPECT_EQ(InkBottom, Baseline - 1);
  EXPECT_NEAR(InkTop, Baseline - 1493 * 20 / 2048.0, 1.0);

  // The same line into rows stored bottom-up (Row0 the last row in memory,
  // a negative stride) gives the same logical picture.
  Rows Up(40, 30);
  std::vector<uint8_t> Flipped(Up.Px.size());
  L.Draw(Up.Px.data() + size_t(Up.H - 1) * Up.W * 4, -ptrdiff_t(Up.W) * 4, Up.W, Up.H, 2, Baseline,
         TextColour{1, 0, 255.0 / 256});
  for (int32_t Y = 0; Y < Up.H; ++Y)
    std::copy_n(Up.At(0, Up.H - 1 - Y), Up.W * 4, Flipped.begin() + ptrdiff_t(Y) * Up.W * 4);
  EXPECT_EQ(Flipped, R.Px);

  // Positions off the rows on any side, or not finite, draw nothing and touch nothing.
  const double Nan = std::numeric_limits<double>::quiet_NaN();
  const double Places[][2] = {{-200, 20}, {60, 20}, {2, -30}, {2, 80}, {Nan, 20}, {2, 1e300}};
  for (const auto& P : Places) {
    Rows Off(40, 30);
    const std::vector<uint8_t> Before = Off.Px;
    L.Draw(Off.Px.data(), Off.W * 4, Off.W, Off.H, P[0], P[1], TextColour{0, 0, 0});
    EXPECT_EQ(Off.Px, Before);
  }
  // Partly off the left and top edges: clipped, drawn where the rows are.
  Rows Part(10, 10);
  L.Draw(Part.Px.data(), Part.W * 4, Part.W, Part.H, -3, 5, TextColour{0, 0, 0});
  EXPECT_NE(Part.Px, Rows(10, 10).Px);
}

// Every boundary of every seeded line, asked in a shuffled order (a
// boundary measured again must not rest on one measured before it): the
// advance is exactly that of the prefix shaped on its own.
TEST(PrefixAdvances, EveryBoundaryIsThePrefixShapedOnItsOwn) {
  std::mt19937 Random(42);
  for (double Px : {12.0, 13.5}) {
    const Font F = Font::Create(u"Helvetica", u"", u"", Px);
    for (const std::u16string& T : kxtest::SeededShapingTexts()) {
      PrefixAdvances A;
      A.Assign(F, T);
      ASSERT_EQ(A.Length(), T.size());
      std::vector<size_t> Order(T.size() + 1);
      std::iota(Order.begin(), Order.end(), size_t(0));
      std::shuffle(Order.begin(), Order.end(), Random);
      for (size_t K : Order)
        EXPECT_EQ(double(A.At(K)), TextLine::Create(F, T.substr(0, K)).TypographicWidth() * 64)
            << "size " << Px << ", line " << std::string(T.begin(), T.end()) << ", boundary " << K;
      EXPECT_EQ(A.At(T.size() + 5), A.At(T.size()));
    }
  }
  // No font, no text: nothing but zeros.
  PrefixAdvances None;
  None.Assign(Font(), u"abc");
  EXPECT_EQ(None.At(2), 0);
  PrefixAdvances Empty;
  EXPECT_EQ(Empty.At(3), 0);
  Empty.Assign(Font::Create(u"Helvetica", u"", u"", 12), u"");
  EXPECT_EQ(Empty.At(0), 0);
}

// The cascade's tests need its two faces; without them they skip.
bool HaveCascadeFaces() {
  return Font::Create(u"Droid Sans Fallback", u"", u"", 12).FamilyName() == u"Droid Sans Fallback" &&
         Font::Create(u"Symbola", u"", u"", 12).FamilyName() == u"Symbola";
}
#define SKIP_WITHOUT_CASCADE_FACES()                                                                      \
  if (!HaveCascadeFaces()) {                                                                              \
    GTEST_SKIP() << "fontconfig finds no Droid Sans Fallback or Symbola (fonts-droid-fallback, fonts-symbola)"; \
  }

std::string Narrow(const std::u16string& S) { return std::string(S.begin(), S.end()); }

const char* FileOfFamily(const std::u16string& Family) {
  if (Family == u"Droid Sans Fallback") return kxtest::DroidFallbackFile;
  if (Family == u"Symbola") return kxtest::SymbolaFile;
  return kxtest::DejaVuSansFile;
}

TEST(FontCascade, SplitsTextIntoRunsByCoverage) {
  SKIP_WITHOUT_CASCADE_FACES();
  struct Piece {
    size_t Start, End;
    const char16_t* Family;
  };
  struct Case {
    std::u16string Text;
    std::vector<Piece> Runs;
  };
  const char16_t* Sans = u"DejaVu Sans";
  const char16_t* Cjk = u"Droid Sans Fallback";
  const char16_t* Sym = u"Symbola";
  const Case Cases[] = {
      {u"Hello", {{0, 5, Sans}}},
      {u"\u65E5\u672C\u8A9E \U0001F642", {{0, 3, Cjk}, {3, 4, Sans}, {4, 6, Sym}}},
      {u"a\u65E5b", {{0, 1, Sans}, {1, 2, Cjk}, {2, 3, Sans}}},
      // An ideographic space DejaVu lacks stays with the ideographs.
      {u"\u65E5\u3000\u672C", {{0, 3, Cjk}}},
      // A skin tone and a variation selector stay with their emoji.
      {u"\U0001F642\U0001F3FB\uFE0F!", {{0, 5, Sym}, {5, 6, Sans}}},
      // A joiner before anything stays in the font; a mark the ideograph's
      // face lacks goes back to the font that has it.
      {u"\u200D\u65E5", {{0, 1, Sans}, {1, 2, Cjk}}},
      {u"e\u0301\u65E5\u0301", {{0, 2, Sans}, {2, 3, Cjk}, {3, 4, Sans}}},
      // No face has U+10FFFD: it stays in the font, after a fallback run too.
      {u"a\U0010FFFDb", {{0, 4, Sans}}},
      {u"\u65E5\U0010FFFD", {{0, 1, Cjk}, {1, 3, Sans}}},
      // A lone half is U+FFFD, which DejaVu has.
      {std::u16string(u"x") + char16_t(0xD800) + u"\u65E5", {{0, 2, Sans}, {2, 3, Cjk}}},
      {u"", {}},
  };
  const Font F = Font::Create(u"Helvetica", u"", u"", 13.5);
  std::vector<platform::FontRun> Runs;
  for (const Case& C : Cases) {
    SCOPED_TRACE(Narrow(C.Text));
    F.SplitByCoverage(C.Text, Runs);
    ASSERT_EQ(Runs.size(), C.Runs.size());
    for (size_t I = 0; I < Runs.size(); ++I) {
      EXPECT_EQ(Runs[I].Start, C.Runs[I].Start);
      EXPECT_EQ(Runs[I].End, C.Runs[I].End);
      EXPECT_EQ(Runs[I].Face.FamilyName(), C.Runs[I].Family);
      // Same size; text the font covers stays in the font itself.
      EXPECT_EQ(Runs[I].Face.PixelSize(), 13.5);
      if (C.Runs[I].Family == Sans) {
        EXPECT_TRUE(Runs[I].Face.SameFace(F));
      }
    }
  }
  // The fallback is the same face each time it is asked for, the same size
  // and style request; a character no face has gives an invalid font.
  const Font Bold = Font::Create(u"Helvetica", u"bold", u"", 20);
  EXPECT_TRUE(Bold.FaceFor(U'\u65E5').SameFace(Bold.FaceFor(U'\u672C')));
  EXPECT_EQ(Bold.FaceFor(U'\u65E5').PixelSize(), 20);
  EXPECT_TRUE(Bold.FaceFor(U'a').SameFace(Bold));
  EXPECT_FALSE(Bold.FaceFor(U'\U0010FFFD').IsValid());
  EXPECT_FALSE(Bold.FaceFor(U'\u65E5').FaceFor(U'\U0001F642').IsValid());
  EXPECT_FALSE(Font().FaceFor(U'a').IsValid());
}

// A line with characters DejaVu lacks is its runs, each shaped in its own
// face: the width is the sum of the pieces' advances as HarfBuzz gives them
// on the face files directly, and no glyph is a .notdef. Text DejaVu covers
// stays one run in the font.
TEST(FontCascade, MixedLineIsItsRunsShapedInTheirFaces) {
  SKIP_WITHOUT_CASCADE_FACES();
  const std::u16string Texts[] = {u"\u65E5\u672C\u8A9E \U0001F642", u"AV \u65E5\u672C\u8A9E AV \U0001F642!",
                                  u"\U0001F642\u65E5To"};
  for (double Px : {12.0, 13.5, 24.0}) {
    const Font F = Font::Create(u"Helvetica", u"", u"", Px);
    for (const std::u16string& T : Texts) {
      SCOPED_TRACE(testing::Message() << "size " << Px << ", line " << Narrow(T));
      const TextLine L = TextLine::Create(F, T);
      ASSERT_GE(L.Runs().size(), 2u);
      int64_t Sum = 0;
      size_t NextGlyph = 0, NextUnit = 0;
      for (const TextLine::Run& R : L.Runs()) {
        EXPECT_EQ(R.Start, NextUnit);
        EXPECT_EQ(R.FirstGlyph, NextGlyph);
        NextUnit = R.End, NextGlyph = R.EndGlyph;
        Sum += kxtest::HbAdvanceSum(FileOfFamily(R.Face.FamilyName()), Px, T.substr(R.Start, R.End - R.Start));
        for (size_t G = R.FirstGlyph; G < R.EndGlyph; ++G) {
          EXPECT_NE(L.Glyphs()[G].Id, 0u);
          EXPECT_GE(L.Glyphs()[G].Cluster, R.Start);
          EXPECT_LT(L.Glyphs()[G].Cluster, R.End);
        }
      }
      EXPECT_EQ(NextUnit, T.size());
      EXPECT_EQ(NextGlyph, L.Glyphs().size());
      EXPECT_EQ(L.TypographicWidth() * 64, double(Sum));
    }
    const TextLine Covered = TextLine::Create(F, u"AVAVA Ta");
    ASSERT_EQ(Covered.Runs().size(), 1u);
    EXPECT_TRUE(Covered.Runs()[0].Face.SameFace(F));
  }
}

// Carets and drawing agree on a mixed line: every prefix measures what the
// prefix set on its own measures, each cluster's caret is the pen position
// its glyphs are drawn at, and the drawn ink of each character lies between
// its carets, with a clear gap where the space is. The three ideographs draw
// three different glyphs (.notdef boxes would draw the same box three times).
TEST(FontCascade, CaretsSitOnTheDrawnGlyphs) {
  SKIP_WITHOUT_CASCADE_FACES();
  const std::u16string T = u"\u65E5\u672C\u8A9E \U0001F642";
  const double Px = 16;
  const Font F = Font::Create(u"Helvetica", u"", u"", Px);
  const TextLine L = TextLine::Create(F, T);
  PrefixAdvances A;
  A.Assign(F, T);
  for (size_t K = 0; K <= T.size(); ++K)
    EXPECT_EQ(double(A.At(K)), TextLine::Create(F, T.substr(0, K)).TypographicWidth() * 64) << "boundary " << K;
  int64_t Pen = 0;
  uint32_t LastCluster = UINT32_MAX;
  for (const platform::ShapedGlyph& G : L.Glyphs()) {
    if (G.Cluster != LastCluster) {
      EXPECT_EQ(A.At(G.Cluster), Pen) << "cluster " << G.Cluster;
    }
    LastCluster = G.Cluster;
    Pen += G.XAdvance;
  }
  EXPECT_EQ(A.At(T.size()), Pen);

  const double X0 = 3;
  Rows R(int32_t(L.TypographicWidth()) + 10, 30);
  const Rows Blank(R.W, R.H);
  L.Draw(R.Px.data(), R.W * 4, R.W, R.H, X0, 22, TextColour{0, 0, 0});
  auto Inked = [&](int32_t X) {
    for (int32_t Y = 0; Y < R.H; ++Y)
      if (!std::equal(R.At(X, Y), R.At(X, Y) + 4, Blank.At(X, Y))) return true;
    return false;
  };
  auto Caret = [&](size_t K) { return X0 + double(A.At(K)) / 64.0; };
  const size_t Starts[] = {0, 1, 2, 4};  // the ideographs and the emoji
  const size_t Ends[] = {1, 2, 3, 6};
  for (size_t I = 0; I < 4; ++I) {
    int32_t First = R.W, Last = -1;
    for (int32_t X = 0; X < R.W; ++X)
      if (Inked(X) && X >= Caret(Starts[I]) - 1 && X < Caret(Ends[I]) + 1) First = std::min(First, X), Last = X;
    EXPECT_LE(First, Last) << "no ink for character at " << Starts[I];
  }
  const int32_t SpaceMiddle = int32_t((Caret(3) + Caret(4)) / 2);
  EXPECT_FALSE(Inked(SpaceMiddle));
  // Each ideograph's cell (its carets are whole pixels at 16 pixels an em).
  std::vector<std::vector<uint8_t>> Cells;
  for (size_t I = 0; I < 3; ++I) {
    ASSERT_EQ(std::fmod(Caret(I), 1.0), 0.0);
    std::vector<uint8_t> Cell;
    for (int32_t Y = 0; Y < R.H; ++Y)
      for (int32_t X = int32_t(Caret(I)); X < int32_t(Caret(I + 1)); ++X) Cell.push_back(R.At(X, Y)[0]);
    Cells.push_back(Cell);
  }
  EXPECT_NE(Cells[0], Cells[1]);
  EXPECT_NE(Cells[1], Cells[2]);
  EXPECT_NE(Cells[0], Cells[2]);
}

// A right-to-left line draws its runs from the last: the emoji at the end of
// a Hebrew word stands at the line's left, drawn as on its own there.
TEST(FontCascade, RightToLeftLineDrawsItsLastRunLeftmost) {
  SKIP_WITHOUT_CASCADE_FACES();
  const Font F = Font::Create(u"Helvetica", u"", u"", 16);
  const TextLine L = TextLine::Create(F, u"\u05E9\u05DC\u05D5\u05DD\U0001F642");
  ASSERT_EQ(L.Runs().size(), 2u);
  const TextLine Emoji = TextLine::Create(F, u"\U0001F642");
  Rows Line(80, 30), Alone(80, 30);
  L.Draw(Line.Px.data(), Line.W * 4, Line.W, Line.H, 2, 22, TextColour{0, 0, 0});
  Emoji.Draw(Alone.Px.data(), Alone.W * 4, Alone.W, Alone.H, 2, 22, TextColour{0, 0, 0});
  const int32_t Width = int32_t(Emoji.TypographicWidth());
  ASSERT_GT(Width, 4);
  bool Ink = false;
  int32_t Different = 0;
  for (int32_t Y = 0; Y < Line.H; ++Y)
    for (int32_t X = 2; X < 2 + Width - 1; ++X) {
      Different += !std::equal(Line.At(X, Y), Line.At(X, Y) + 4, Alone.At(X, Y));
      Ink = Ink || Alone.At(X, Y)[0] != 10;
    }
  EXPECT_TRUE(Ink);
  EXPECT_EQ(Different, 0);
}

// A character no installed face has is the font's .notdef, measured and
// drawn like any glyph, alone and after a fallback run, and asked for
// again (the failed look-up is remembered, not repeated into a fault).
TEST(FontCascade, CharacterNoFaceHasIsTheNotdef) {
  const Font F = Font::Create(u"Helvetica", u"", u"", 12);
  for (const std::u16string& T : {std::u16string(u"a\U0010FFFDb"), std::u16string(u"\u65E5\U0010FFFD")}) {
    for (int Again = 0; Again < 2; ++Again) {
      const TextLine L = TextLine::Create(F, T);
      const auto Notdef = std::find_if(L.Glyphs().begin(), L.Glyphs().end(),
                                       [](const platform::ShapedGlyph& G) { return G.Cluster == 1; });
      ASSERT_NE(Notdef, L.Glyphs().end());
      EXPECT_EQ(Notdef->Id, 0u);
      EXPECT_GT(Notdef->XAdvance, 0);
      PrefixAdvances A;
      A.Assign(F, T);
      EXPECT_EQ(double(A.At(T.size())), L.TypographicWidth() * 64);
      Rows R(60, 20);
      L.Draw(R.Px.data(), R.W * 4, R.W, R.H, 1, 15, TextColour{0, 0, 0});
      EXPECT_NE(R.Px, Rows(60, 20).Px);
    }
  }
  EXPECT_EQ(TextLine::Create(F, u"a\U0010FFFDb").TypographicWidth() * 64,
            double(kxtest::HbAdvanceSum(kxtest::DejaVuSansFile, 12, u"a\U0010FFFDb")));
}

}  // namespace
