// The text of the text benchmarks: words of window and file vocabulary in a
// seeded random order, cut to a length in UTF-16 units, the same on every
// run. The first call points fontconfig at the pinned fonts, before any font
// request.
#pragma once

#include <cstdlib>
#include <iterator>
#include <random>
#include <string>

namespace benchtext {

inline std::u16string WordText(size_t Units, unsigned Seed) {
  setenv("FONTCONFIG_FILE", KX_BENCH_FONTS_CONF, 1);
  const char16_t* Words[] = {u"Open", u"Save",   u"file",  u"Remove", u"all",    u"settings", u"of",
                             u"the",  u"Cancel", u"Apply", u"window", u"folder", u"caches",   u"support",
                             u"Quit", u"items",  u"AVA",   u"(beta)", u"1,024",  u"selected"};
  std::mt19937 Rng(Seed);
  std::uniform_int_distribution<int> Word(0, int(std::size(Words)) - 1);
  std::u16string S;
  while (S.size() < Units) {
    if (!S.empty()) S += u' ';
    S += Words[Word(Rng)];
  }
  S.resize(Units);
  return S;
}

// The UTF-8 form of a WordText (its vocabulary is ASCII).
inline std::string AsciiUtf8(const std::u16string& S) {
  std::string R;
  for (char16_t C : S) R += char(C);
  return R;
}

// A length in Pango units (1/1024 pixel) in whole pixels the way our text
// widths are made: the unrounded sum rounded half to even. (Pango's own
// pixel sizes round the logical rectangle outwards, and with glyph positions
// rounded it rounds every advance: set pango_context_set_round_glyph_positions
// to FALSE to measure like us.)
inline int PangoUnitsToPixels(int Units) {
  int Q = Units / 1024, R = Units % 1024;
  if (R < 0) R += 1024, --Q;
  return Q + (R > 512 || (R == 512 && (Q & 1)) ? 1 : 0);
}

}  // namespace benchtext
