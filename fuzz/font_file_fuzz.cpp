// Font files are outside input: a face the user installed can be damaged or
// made to harm. One input is either a whole font file (it starts with an
// sfnt tag: 00 01 00 00, "true", "OTTO" or "ttcf", which HarfBuzz reads; or
// is PostScript Type 1, "%!" or the binary segments' 80 01, which only
// FreeType reads and HarfBuzz shapes through it) or changes to a copy of
// the test font (DejaVu Sans):
//   byte 0     the pixel size: 4 + b / 5 below 250, else 100 * (b - 249)
//   then       records of 5 bytes: a table (its index in the font's table
//              directory, mod the table count), a byte offset in it
//              (3 bytes, little-endian, mod the table's length) and the
//              byte written there
// The font is read through the font layer (Font::FromFileBytes), measured
// (metrics, glyph map, bounds, shaping, prefix advances) and drawn (a text
// line into a small picture, every shaped glyph at every sub-pixel phase).
// Checks beyond "no crash, no sanitizer report": the metrics are finite; a
// glyph's coverage holds width x height bytes; the prefix advances begin at 0
// and end at the shaped line's width; drawing leaves the fourth byte of
// every pixel alone.

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/text/Font.h"
#include "platform/text/TextLine.h"

namespace {

using kxfuzz::Check;
using kxfuzz::LittleEndianAt;

const std::vector<uint8_t>& TestFont() {
  static const std::vector<uint8_t> Bytes = [] {
    std::ifstream F(KX_FUZZ_TEST_FONT, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>());
  }();
  return Bytes;
}

uint32_t BigEndianAt(const std::vector<uint8_t>& B, size_t At, size_t Bytes) {
  uint32_t V = 0;
  for (size_t I = 0; I < Bytes; ++I) V = V << 8 | (At + I < B.size() ? B[At + I] : 0);
  return V;
}

bool IsWholeFile(const uint8_t* Data, size_t Size) {
  if (Size >= 2 && ((Data[0] == '%' && Data[1] == '!') || (Data[0] == 0x80 && Data[1] == 0x01))) return true;
  if (Size < 4) return false;
  const std::string Tag(reinterpret_cast<const char*>(Data), 4);
  return Tag == std::string("\0\1\0\0", 4) || Tag == "true" || Tag == "OTTO" || Tag == "ttcf";
}

// The test font with the input's changes, each inside the table it names.
std::vector<uint8_t> Mutated(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> Font = TestFont();
  const uint32_t Tables = BigEndianAt(Font, 4, 2);
  if (Tables == 0) return Font;
  for (size_t At = 1; At + 5 <= Size; At += 5) {
    const size_t Record = 12 + 16 * size_t(Data[At] % Tables);
    const uint32_t Offset = BigEndianAt(Font, Record + 8, 4), Length = BigEndianAt(Font, Record + 12, 4);
    if (Length == 0) continue;
    const size_t Byte = size_t(Offset) + LittleEndianAt(Data, Size, At + 1, 3) % Length;
    if (Byte < Font.size()) Font[Byte] = Data[At + 4];
  }
  return Font;
}

void Measure(const platform::Font& F, const std::u16string& Text) {
  std::vector<uint32_t> Glyphs;
  F.HasGlyphs(Text, Glyphs);
  Check(Glyphs.size() == Text.size());
  for (const platform::FontRect& R : {F.GlyphBounds(Glyphs), F.OpticalBounds(Glyphs)})
    Check(std::isfinite(R.X) && std::isfinite(R.Y) && std::isfinite(R.Width) && std::isfinite(R.Height));

  const platform::TextLine Line = platform::TextLine::Create(F, Text);
  int64_t Sum = 0;
  for (const platform::ShapedGlyph& G : Line.Glyphs()) {
    Sum += G.XAdvance;
    Check(G.Cluster < Text.size());
    for (int32_t Phase = 0; Phase < platform::Font::SubpixelSteps; ++Phase)
      if (const platform::GlyphImage* I = F.RenderGlyph(G.Id, Phase))
        Check(I->Width >= 0 && I->Height >= 0 && I->Coverage.size() == size_t(I->Width) * size_t(I->Height));
  }

  platform::PrefixAdvances P;
  P.Assign(F, Text);
  Check(P.At(0) == 0);
  for (size_t K = 1; K < Text.size(); ++K) (void)P.At(K);
  Check(P.At(Text.size()) == Sum);

  // Rows top-down and bottom-up; the fourth byte marks every pixel.
  constexpr int32_t W = 48, H = 24;
  std::vector<uint8_t> Pixels(size_t(W) * H * 4, 0x5A);
  Line.Draw(Pixels.data(), W * 4, W, H, 1.25, 17, {0.1, 0.5, 0.9});
  Line.Draw(Pixels.data() + size_t(H - 1) * W * 4, -W * 4, W, H, -3.5, 30, {1, 0, 0});
  for (size_t I = 3; I < Pixels.size(); I += 4) Check(Pixels[I] == 0x5A);
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  if (Size > (size_t(1) << 20)) return 0;
  std::vector<uint8_t> Bytes;
  double Pixels = 12;
  if (IsWholeFile(Data, Size)) {
    Bytes.assign(Data, Data + Size);
  } else {
    const uint8_t B = Size > 0 ? Data[0] : 60;
    Pixels = B < 250 ? 4 + B / 5 : 100.0 * (B - 249);
    Bytes = Mutated(Data, Size);
  }
  const platform::Font F = platform::Font::FromFileBytes(Bytes, 0, Pixels);
  if (!F.IsValid()) return 0;
  for (const double V : {F.PixelSize(), F.Ascent(), F.Descent(), F.UnderlinePosition(), F.UnderlineThickness()})
    Check(std::isfinite(V));
  Measure(F, u"Remove all settings");
  Measure(F, u"ffi fl \u0301a\u0308 \u05E9\u05DC\u05D5\u05DD \u0627\u0644\u0633\u0644\u0627\u0645 \U0001F600");
  Measure(F, u"\xD800x\xDC00");
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
