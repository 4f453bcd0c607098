#pragma once
// A line of text (Core Text's line): a run of UTF-16 text shaped in a font
// and, for the characters the font lacks, the faces its cascade takes them
// from; its typographic width, and drawing it into 32-bit rows. The same in
// every backend.
//
// Text the font covers is shaped whole, once. A text with a character the
// font lacks is cut by coverage (Font::SplitByCoverage) and each run shaped
// on its own in its face (Font::ShapeRun); the runs' glyphs are in one list
// in logical order of the runs, and they are drawn left to right in that
// order, or from the last run when the line shapes right to left (a Hebrew
// line with an emoji at its end has it at its left), so width and drawing
// are one line's. A run shapes alike in a line and in
// any prefix holding it whole, which keeps PrefixAdvances (carets) on the
// drawn glyphs.
//
// Drawing blends each glyph's coverage onto the rows, which are taken as
// opaque: every colour byte moves from the row's value toward the text
// colour's by coverage / 255; the fourth byte is left alone. The colour's
// components (0..1) land as round(component * 255) in the bytes in their
// order: the first component in each pixel's first byte, with no reordering.
// Pen positions keep 1/Font::SubpixelSteps of a pixel; the baseline is put
// on the nearest pixel row.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/text/Font.h"

namespace platform {

struct TextColour {
  double C0 = 0, C1 = 0, C2 = 0;
};

class TextLine {
 public:
  TextLine() = default;
  // Shapes Text in AFont (an invalid font gives an empty line).
  static TextLine Create(const Font& AFont, std::u16string_view Text);
  // The same on this line, reusing its storage (for a line kept to measure
  // many texts).
  void Assign(const Font& AFont, std::u16string_view Text);

  // The units Start..End of the text set in Face, with its glyphs
  // FirstGlyph..EndGlyph of Glyphs().
  struct Run {
    Font Face;
    size_t Start = 0, End = 0;
    size_t FirstGlyph = 0, EndGlyph = 0;
  };

  // The sum of the glyphs' advances, in pixels.
  double TypographicWidth() const { return double(FAdvance) / 64.0; }
  // Every run's glyphs in order; clusters index the whole text.
  const std::vector<ShapedGlyph>& Glyphs() const { return FGlyphs; }
  // One run for text the font covers (none for an empty line).
  const std::vector<Run>& Runs() const { return FRuns; }

  // Draws the line with its origin at X and its baseline on row Baseline
  // (both in pixels, from the left edge and from row 0) into Width x Height
  // pixels of 4 bytes; Row0 is row 0 and Stride the byte distance from one
  // row to the next (negative for rows stored bottom-up). Ink outside the
  // rows is clipped.
  void Draw(uint8_t* Row0, ptrdiff_t Stride, int32_t Width, int32_t Height, double X, double Baseline,
            TextColour Colour) const;

 private:
  std::vector<ShapedGlyph> FGlyphs;
  std::vector<Run> FRuns;
  bool FRightToLeft = false;  // the runs are drawn last first
  int64_t FAdvance = 0;  // 1/64 pixel
};

}  // namespace platform
