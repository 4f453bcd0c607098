// The font layer on faces HarfBuzz cannot read itself. Its own program: the
// font configuration is read once a process, and this one offers Nimbus
// Sans as a Type 1 face (fonts-urw-base35's .t1, with its .afm beside it)
// and a bitmap-only face that cannot be used (tests/data/fonts-type1-bitmap.conf).
// The reference is the face's metrics file: advance widths, ink boxes and
// kerning pairs in units of 1/1000 em, read here with a small parser of its
// own.

#include "platform/text/Font.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/TextLine.h"

using platform::Font;
using platform::PrefixAdvances;
using platform::TextColour;
using platform::TextLine;

namespace {

constexpr const char* Type1File = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
constexpr const char* MetricsFile = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
// The same design as PostScript binary (.pfb) and as OpenType with CFF outlines.
constexpr const char* PfbFile = "/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb";
constexpr const char* CffFile = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

// What the metrics file says of the face, in 1/1000 em.
struct Metrics {
  struct Glyph {
    int Width = 0;
    int Box[4] = {};  // left, bottom, right, top
  };
  std::map<std::string, Glyph> Glyphs;                          // by glyph name
  std::map<std::pair<std::string, std::string>, int> Kerning;  // KPX pairs
  int BoxBottom = 0, BoxTop = 0, UnderlinePosition = 0, UnderlineThickness = 0;

  // Glyph names of the characters the tests use.
  static std::string NameOf(char16_t C) {
    static const char* const Digits[] = {"zero", "one", "two",   "three", "four",
                                         "five", "six", "seven", "eight", "nine"};
    if (C >= u'0' && C <= u'9') return Digits[C - u'0'];
    if (C == u' ') return "space";
    if (C == u',') return "comma";
    if (C == u'.') return "period";
    return std::string(1, char(C));
  }
  // The advance sum of an ASCII text with the kerning between neighbours.
  double Advance(std::u16string_view Text, bool Kerned) const {
    double Sum = 0;
    for (size_t I = 0; I < Text.size(); ++I) {
      Sum += Glyphs.at(NameOf(Text[I])).Width;
      if (!Kerned || I + 1 == Text.size()) continue;
      const auto K = Kerning.find({NameOf(Text[I]), NameOf(Text[I + 1])});
      if (K != Kerning.end()) Sum += K->second;
    }
    return Sum;
  }
};

Metrics ReadMetrics() {
  Metrics M;
  std::ifstream In(MetricsFile);
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream L(Line);
    std::string Key;
    L >> Key;
    if (Key == "FontBBox") {
      int Left = 0, Right = 0;
      L >> Left >> M.BoxBottom >> Right >> M.BoxTop;
    } else if (Key == "UnderlinePosition") {
      L >> M.UnderlinePosition;
    } else if (Key == "UnderlineThickness") {
      L >> M.UnderlineThickness;
    } else if (Key == "KPX") {
      std::string A, B;
      int V = 0;
      L >> A >> B >> V;
      M.Kerning[{A, B}] = V;
    } else if (Key == "C") {
      // C 65 ; WX 667 ; N A ; B 17 0 653 729 ;
      Metrics::Glyph G;
      std::string Name, Word;
      while (L >> Word) {
        if (Word == "WX") L >> G.Width;
        if (Word == "N") L >> Name;
        if (Word == "B") L >> G.Box[0] >> G.Box[1] >> G.Box[2] >> G.Box[3];
      }
      M.Glyphs[Name] = G;
    }
  }
  return M;
}

std::vector<uint8_t> FileBytes(const char* Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// A W x H block of 4-byte pixels, all (10, 20, 30, 77), and the box of the
// pixels a drawing changed.
struct Rows {
  int32_t W, H;
  std::vector<uint8_t> Px;
  Rows(int32_t AW, int32_t AH) : W(AW), H(AH), Px(size_t(AW) * size_t(AH) * 4) {
    for (size_t I = 0; I < Px.size(); I += 4) Px[I] = 10, Px[I + 1] = 20, Px[I + 2] = 30, Px[I + 3] = 77;
  }
  struct Ink {
    int32_t Pixels = 0, Left = 0, Top = 0, Right = -1, Bottom = -1;
  };
  Ink Drawn() const {
    Ink I{0, W, H, -1, -1};
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X) {
        const uint8_t* P = &Px[(size_t(Y) * size_t(W) + size_t(X)) * 4];
        if (P[0] == 10 && P[1] == 20 && P[2] == 30) continue;
        ++I.Pixels;
        I.Left = std::min(I.Left, X), I.Right = std::max(I.Right, X);
        I.Top = std::min(I.Top, Y), I.Bottom = std::max(I.Bottom, Y);
      }
    return I;
  }
};

class Type1Face : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Before the first font of the process: the configuration is read then.
    setenv("FONTCONFIG_FILE", KX_TYPE1_FONTS_CONF, 1);
  }
  const Metrics& Afm() {
    static const Metrics M = ReadMetrics();
    return M;
  }
};

// Every request gets the Type 1 face, with the face's own metrics scaled to
// the size: the family, ascent and descent from its bounding box, the
// underline from its font information.
TEST_F(Type1Face, EveryRequestGetsItWithItsMetrics) {
  ASSERT_FALSE(Afm().Glyphs.empty()) << MetricsFile;
  for (const char16_t* Family : {u"Helvetica", u"sans-serif", u"Nimbus Sans", u"No Such Family", u""}) {
    for (const double Px : {12.0, 100.0}) {
      SCOPED_TRACE(testing::Message() << "size " << Px);
      const Font F = Font::Create(Family, u"", u"", Px);
      ASSERT_TRUE(F.IsValid());
      EXPECT_EQ(F.FamilyName(), u"Nimbus Sans");
      EXPECT_EQ(F.PixelSize(), Px);
      const double Unit = Px / 1000;
      EXPECT_NEAR(F.Ascent(), Afm().BoxTop * Unit, 1 / 64.0);
      EXPECT_NEAR(F.Descent(), -Afm().BoxBottom * Unit, 1 / 64.0);
      EXPECT_NEAR(F.UnderlinePosition(), Afm().UnderlinePosition * Unit, 1 / 64.0);
      EXPECT_NEAR(F.UnderlineThickness(), Afm().UnderlineThickness * Unit, 1 / 64.0);
    }
  }
  EXPECT_EQ(Font::Create(Font::SystemFontName(12), u"", u"", 12).FamilyName(), u"Nimbus Sans");
}

// Widths are the face's advance widths with its kerning pairs (FreeType
// reads them from the metrics file beside the face), each glyph's advance
// within 1/64 pixel; prefixes measure as the line does.
TEST_F(Type1Face, WidthsAreTheAdvancesWithTheKerningPairs) {
  const double Px = 100;
  const Font F = Font::Create(u"Helvetica", u"", u"", Px);
  ASSERT_TRUE(F.IsValid());
  const std::u16string Texts[] = {u"Uninstall Qorvane Studio 11.0", u"AV", u"To, Ty. Wa", u"Remove all settings"};
  for (const std::u16string& T : Texts) {
    SCOPED_TRACE(std::string(T.begin(), T.end()));
    const TextLine L = TextLine::Create(F, T);
    ASSERT_EQ(L.Glyphs().size(), T.size());
    for (const platform::ShapedGlyph& G : L.Glyphs()) EXPECT_NE(G.Id, 0u) << "a .notdef";
    EXPECT_NEAR(L.TypographicWidth(), Afm().Advance(T, true) * Px / 1000, double(T.size()) / 64);
    PrefixAdvances P;
    P.Assign(F, T);
    EXPECT_EQ(double(P.At(T.size())), L.TypographicWidth() * 64);
    for (size_t K = 1; K < T.size(); ++K) EXPECT_LE(P.At(K - 1), P.At(K) + 64 * 2) << K;  // kerning only
  }
  // The pair's kerning is real: "AV" is narrower than "A" and "V" apart.
  const double Apart = TextLine::Create(F, u"A").TypographicWidth() + TextLine::Create(F, u"V").TypographicWidth();
  EXPECT_LT(TextLine::Create(F, u"AV").TypographicWidth(), Apart - 5);
}

// Glyph boxes are the ink boxes of the metrics file, and a line draws its
// glyphs' outlines.
TEST_F(Type1Face, GlyphBoxesAndDrawingAreTheOutlines) {
  const double Px = 100, Unit = Px / 1000;
  const Font F = Font::Create(u"Helvetica", u"", u"", Px);
  std::vector<uint32_t> Glyphs;
  ASSERT_TRUE(F.HasGlyphs(u"HIV", Glyphs));
  for (size_t I = 0; I < Glyphs.size(); ++I) {
    const Metrics::Glyph& G = Afm().Glyphs.at(std::string(1, "HIV"[I]));
    const platform::FontRect B = F.GlyphBounds(std::span(Glyphs).subspan(I, 1));
    EXPECT_NEAR(B.X, G.Box[0] * Unit, 1 / 64.0) << I;
    EXPECT_NEAR(B.Y, G.Box[1] * Unit, 1 / 64.0) << I;
    EXPECT_NEAR(B.X + B.Width, G.Box[2] * Unit, 1 / 64.0) << I;
    EXPECT_NEAR(B.Y + B.Height, G.Box[3] * Unit, 1 / 64.0) << I;
    EXPECT_NEAR(F.OpticalBounds(std::span(Glyphs).subspan(I, 1)).Width, G.Width * Unit, 1 / 64.0) << I;
  }

  // Drawn, "HIVH" stands on the baseline (flat feet) and reaches the cap
  // height; its ink begins and ends with the stems of its H's.
  const TextLine L = TextLine::Create(F, u"HIVH");
  Rows R(320, 120);
  const int32_t Baseline = 100;
  L.Draw(R.Px.data(), R.W * 4, R.W, R.H, 5, Baseline, TextColour{1, 1, 1});
  const Rows::Ink Ink = R.Drawn();
  const Metrics::Glyph& H = Afm().Glyphs.at("H");
  EXPECT_GT(Ink.Pixels, 1000);
  EXPECT_EQ(Ink.Bottom, Baseline - 1);
  EXPECT_NEAR(Ink.Top, Baseline - H.Box[3] * Unit, 1.0);
  EXPECT_NEAR(Ink.Left, 5 + H.Box[0] * Unit, 1.0);
  EXPECT_NEAR(Ink.Right, 5 + L.TypographicWidth() - (H.Width - H.Box[2]) * Unit, 1.0);
}

// The face as file bytes, as a binary Type 1 file and as OpenType with CFF
// outlines (which HarfBuzz reads itself): each valid, measured with the
// face's advances (without a metrics file beside them, no kerning; the
// OpenType face has its own) and drawn.
TEST_F(Type1Face, TheSameDesignInOtherFormatsFromFileBytes) {
  const double Px = 50;
  for (const char* File : {Type1File, PfbFile, CffFile}) {
    SCOPED_TRACE(File);
    const std::vector<uint8_t> Bytes = FileBytes(File);
    ASSERT_FALSE(Bytes.empty());
    const Font F = Font::FromFileBytes(Bytes, 0, Px);
    ASSERT_TRUE(F.IsValid());
    EXPECT_EQ(F.FamilyName(), u"Nimbus Sans");
    const std::u16string Text = u"Remove all settings";
    const TextLine L = TextLine::Create(F, Text);
    if (File != CffFile) {
      EXPECT_NEAR(L.TypographicWidth(), Afm().Advance(Text, false) * Px / 1000, double(Text.size()) / 64);
    }
    EXPECT_GT(L.TypographicWidth(), Px * 5);
    Rows R(int32_t(L.TypographicWidth()) + 10, 80);
    L.Draw(R.Px.data(), R.W * 4, R.W, R.H, 2, 60, TextColour{1, 1, 1});
    const Rows::Ink Ink = R.Drawn();
    EXPECT_GT(Ink.Pixels, 500);
    EXPECT_NEAR(Ink.Top, 60 - 729 * Px / 1000, 1.5);  // "R" and "l" reach the cap height
  }
}

// A face that cannot be used is passed over for the next of the sorted list:
// asked for by name or as the system face, the bitmap-only face gives the
// Type 1 face, and a character it alone has stays the Type 1 face's .notdef
// rather than come from it.
TEST_F(Type1Face, AFaceThatCannotBeUsedIsPassedOver) {
  for (const char16_t* Family : {u"Blocky Bitmap", u"sans-serif"}) {
    for (const char16_t* Style : {u"", u"bold"}) {
      const Font F = Font::Create(Family, Style, u"", 13);
      ASSERT_TRUE(F.IsValid());
      EXPECT_EQ(F.FamilyName(), u"Nimbus Sans");
      EXPECT_GT(TextLine::Create(F, u"Remove").TypographicWidth(), 20);
    }
  }
  const Font F = Font::Create(u"Helvetica", u"", u"", 13);
  EXPECT_FALSE(F.FaceFor(U'\u2603').IsValid());
  const TextLine L = TextLine::Create(F, u"a\u2603");
  ASSERT_EQ(L.Runs().size(), 1u);
  EXPECT_TRUE(L.Runs()[0].Face.SameFace(F));
}

}  // namespace
