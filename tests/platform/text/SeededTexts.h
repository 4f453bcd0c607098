#pragma once
// Texts for the tests that compare prefix widths from one shaping of a line
// with each prefix shaped on its own: lines drawn with a fixed seed from
// pieces where the two could part (kerned pairs, ligatures, base letters
// with marks, Hebrew points, Arabic joining and lam-alef, surrogate pairs and
// lone halves, lines that start with digits or spaces before a script's
// first letter, characters only the cascade's faces have), plus a few fixed
// lines.

#include <random>
#include <string>
#include <vector>

namespace kxtest {

inline std::vector<std::u16string> SeededShapingTexts() {
  const std::u16string Lone[] = {std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC00))};
  const std::vector<std::vector<std::u16string>> Families = {
      // Latin: kerning, the f ligatures, punctuation.
      {u"AVAVA", u"Ta", u"To", u"Wave", u"office", u"ffi", u"fl", u"LT", u"Yo", u" ", u".", u", ", u"1234"},
      // Base letters with combining marks, one mark with no base.
      {u"e\u0301", u"a\u0308\u0323", u"n\u0303", u"\u0301", u"o\u0336", u"x", u" ", u"fi\u0301"},
      // Hebrew with points, digits and spaces between.
      {u"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD", u"\u05D0\u05D1", u"\u05D2\u05BC", u" ", u"123", u"."},
      // Arabic: joining letters, lam-alef, a kasra, spaces and digits.
      {u"\u0627\u0644\u0639\u0631\u0628\u064A\u0629", u"\u0633\u0644\u0627\u0645", u"\u0644\u0627",
       u"\u0628\u0650", u"\u0645", u" ", u"42"},
      // Surrogate pairs (a face without the glyph too) and lone halves.
      {u"\U0001F600", u"\U0001D400", u"\U0001D11E", u"x", u"f", Lone[0], Lone[1], u" "},
      // Everything at once, so a line may change script or start weak.
      {u" ", u"12", u"AV", u"ffi", u"e\u0301", u"\u05D0\u05B8", u"\u0644\u0627", u"\u0633\u0644", u"\U0001F600",
       Lone[0], u"To", u"-"},
      // Characters DejaVu lacks, from the cascade's faces: ideographs with an
      // ideographic space, emoji with a skin tone and a variation selector,
      // a mark after an ideograph, a character no face has, beside kerned
      // Latin, Arabic and lone halves.
      {u"\u65E5\u672C\u8A9E", u"\u3000", u"\U0001F642", u"\U0001F642\U0001F3FB\uFE0F", u"\u672C\u0301",
       u"\U0010FFFD", u"AV", u" ", u"\u0644\u0627", Lone[0], Lone[1], u"\u200D"},
  };
  std::vector<std::u16string> Texts = {
      u"", u"A", u"ffi", u"AVAVA Ta office", u"12 \u05E9\u05DC\u05D5\u05DD", u"  \u0627\u0644\u0639\u0631\u0628\u064A\u0629",
      u"\u0301\u0301x", u"a\U0001F600b\U0001D11E",
  };
  std::mt19937 Random(20261215u);
  for (const std::vector<std::u16string>& Pieces : Families)
    for (int Line = 0; Line < 6; ++Line) {
      std::u16string T;
      const int Count = 3 + int(Random() % 14u);
      for (int I = 0; I < Count; ++I) T += Pieces[Random() % Pieces.size()];
      Texts.push_back(T);
    }
  return Texts;
}

}  // namespace kxtest
