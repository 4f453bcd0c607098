// The font layer with no font installed (tests/data/fonts-none.conf offers
// none). Its own program: the font configuration is read once a process.

#include "platform/text/Font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/text/TextLine.h"

using platform::Font;
using platform::PrefixAdvances;
using platform::TextColour;
using platform::TextLine;

namespace {

// Every font request fails; standard error says so in one line, at the
// first, and no request after it says it again; texts in the failed fonts
// measure as nothing and draw nothing, and every operation answers.
TEST(NoFont, RequestsFailSayingSoOnceAndTextsAreEmpty) {
  setenv("FONTCONFIG_FILE", KX_NO_FONTS_CONF, 1);  // before the first font of the process
  testing::internal::CaptureStderr();
  std::vector<Font> Fonts;
  for (const char16_t* Family : {u"Helvetica", u"sans-serif", u""})
    for (const char16_t* Style : {u"", u"bold italic"})
      for (const double Px : {12.0, 30.0}) Fonts.push_back(Font::Create(Family, Style, u"", Px));
  Fonts.push_back(Font::Create(Font::SystemFontName(12), u"", u"", 12));
  Font::ClearCache();
  Fonts.push_back(Font::Create(u"Helvetica", u"", u"", 12));
  const std::string Said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(Said.begin(), Said.end(), '\n'), 1) << Said;
  EXPECT_EQ(Said.rfind("No usable font found", 0), 0u) << Said;
  EXPECT_EQ(Font::SystemFontName(12), u"");

  const std::u16string Text = u"Remove all settings \U0001F600";
  for (const Font& F : Fonts) {
    ASSERT_FALSE(F.IsValid());
    EXPECT_EQ(F.Ascent() + F.Descent(), 0);
    std::vector<uint32_t> Glyphs;
    EXPECT_FALSE(F.HasGlyphs(Text, Glyphs));
    EXPECT_FALSE(F.FaceFor(U'R').IsValid());
    const TextLine L = TextLine::Create(F, Text);
    EXPECT_EQ(L.TypographicWidth(), 0);
    EXPECT_TRUE(L.Glyphs().empty());
    std::vector<uint8_t> Rows(40 * 20 * 4, 0x5A);
    L.Draw(Rows.data(), 40 * 4, 40, 20, 2, 15, TextColour{1, 1, 1});
    EXPECT_TRUE(std::all_of(Rows.begin(), Rows.end(), [](uint8_t B) { return B == 0x5A; }));
    PrefixAdvances P;
    P.Assign(F, Text);
    for (size_t K = 0; K <= Text.size(); ++K) EXPECT_EQ(P.At(K), 0) << K;
  }
}

// A face from a file's bytes does not come through fontconfig: it is made
// and draws with no font installed.
TEST(NoFont, AFaceFromFileBytesStillDraws) {
  std::ifstream In("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  const std::vector<uint8_t> Bytes{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(Bytes.empty());
  const Font F = Font::FromFileBytes(Bytes, 0, 20);
  ASSERT_TRUE(F.IsValid());
  const TextLine L = TextLine::Create(F, u"Remove");
  EXPECT_GT(L.TypographicWidth(), 40);
  std::vector<uint8_t> Rows(100 * 30 * 4, 0);
  L.Draw(Rows.data(), 100 * 4, 100, 30, 2, 22, TextColour{1, 1, 1});
  EXPECT_TRUE(std::any_of(Rows.begin(), Rows.end(), [](uint8_t B) { return B != 0; }));
}

}  // namespace
