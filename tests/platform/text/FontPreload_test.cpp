// The font configuration's preload thread and the system-font matches it
// makes ahead of the first fonts. Its own program: the preload runs once a
// process, before any font is made.

#include "platform/text/Font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

using platform::Font;

namespace {

// What a font made from a request shows of its match and of its face.
struct FontFacts {
  std::u16string SystemName, Family, FaceStyle;
  bool Bold = false, Italic = false;
  double PixelSize = 0, Ascent = 0, Descent = 0, UnderlinePosition = 0;

  bool operator==(const FontFacts&) const = default;
};

// The system font's name at Size and the font of that name (no style
// words), as a caption's text services ask for them.
FontFacts SystemFont(double Size) {
  FontFacts R;
  R.SystemName = Font::SystemFontName(Size);
  const Font F = Font::Create(R.SystemName, u"", u"", Size);
  EXPECT_TRUE(F.IsValid()) << Size;
  R.Family = F.FamilyName();
  R.FaceStyle = F.FaceStyleName();
  R.Bold = F.IsBold();
  R.Italic = F.IsItalic();
  R.PixelSize = F.PixelSize();
  R.Ascent = F.Ascent();
  R.Descent = F.Descent();
  R.UnderlinePosition = F.UnderlinePosition();
  return R;
}

// The requests the thread matched take its answers, which are the ones
// fontconfig gives when asked later; other requests are matched as asked.
TEST(FontPreload, SystemFontsTakeTheThreadsMatchesAndMatchAlike) {
  // Sizes as a program may give them: a repeat, a size the fonts read as the
  // default (0 and not finite), one they clamp, a fractional one.
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> Sizes = {12.0, 18.0, 12.0, 0.0, NaN, 2000.0, 7.25};
  platform::PreloadFontConfiguration(Sizes);

  std::vector<FontFacts> Early;
  for (const double S : Sizes) Early.push_back(SystemFont(S));
  EXPECT_EQ(platform::FontMatchesMade(), 0u) << "a preloaded request was matched again";

  // The same requests with the caches cleared: fontconfig matches each now
  // (two requests at each of the four pixel sizes 12, 18, 1000 and 7.25).
  Font::ClearCache();
  for (size_t I = 0; I < Sizes.size(); ++I) EXPECT_EQ(SystemFont(Sizes[I]), Early[I]) << "size " << Sizes[I];
  EXPECT_EQ(platform::FontMatchesMade(), 8u);

  // A request the thread did not make is matched when asked.
  const Font Bold = Font::Create(Early[0].SystemName, u"bold", u"", 12.0);
  EXPECT_TRUE(Bold.IsBold());
  EXPECT_EQ(platform::FontMatchesMade(), 9u);

  // A later preload does nothing: the configuration is read.
  platform::PreloadFontConfiguration(Sizes);
  Font::ClearCache();
  (void)Font::SystemFontName(12.0);
  EXPECT_EQ(platform::FontMatchesMade(), 10u);
}

}  // namespace
