#pragma once
// Fonts (Core Text's font and font descriptor): a face matched from a family
// name, a style text and a size, with its metrics, its character-to-glyph map
// and the bounds of its glyphs. The same in every backend: fontconfig matches
// the family, FreeType reads the face's metrics and draws glyph coverage,
// HarfBuzz maps characters and shapes text (TextLine), through FreeType for
// the formats it cannot read itself (Type 1).
//
// The cascade (Core Text's font fallback): a character the face lacks is
// taken from the first face of fontconfig's sorted list for the same request
// (family, style, size) that has it. SplitByCoverage cuts a text into runs of
// one face each; TextLine and PrefixAdvances shape, measure and draw the runs
// as one line. Text the face covers is one run and costs no look-up.
//
// Sizes are device pixels. A size that is not finite or not above 0 gives
// DefaultPixelSize; others are clamped to MinPixelSize..MaxPixelSize before
// FreeType sees them. Fonts are cached per descriptor and size and
// faces per font file, so repeated requests cost a table look-up; the caches
// are bounded and main-thread only, like every font object.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr double DefaultPixelSize = 12.0;
inline constexpr double MinPixelSize = 1.0;
inline constexpr double MaxPixelSize = 1000.0;
// The largest font file read from memory (HarfBuzz counts bytes in 32 bits).
inline constexpr size_t MaxFontFileBytes = size_t(1) << 30;

// A rectangle in pixels, y up from the baseline (Core Graphics' glyph space).
struct FontRect {
  double X = 0, Y = 0, Width = 0, Height = 0;
};

// One glyph of a shaped run: advances and offsets in 1/64 pixel, Cluster the
// 0-based UTF-16 index of the first code unit it came from.
struct ShapedGlyph {
  uint32_t Id = 0;
  uint32_t Cluster = 0;
  int32_t XAdvance = 0;
  int32_t XOffset = 0;
  int32_t YOffset = 0;
};

// A glyph's coverage (0..255 per pixel, Width bytes a row, top row first);
// Left is the ink's first column right of the pen, Top its first row above
// the baseline.
struct GlyphImage {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  std::vector<uint8_t> Coverage;
};

struct FontData;
struct FontRun;

// Starts reading fontconfig's configuration and font list on a thread of its
// own, so that a program overlaps it with the rest of its start-up (the
// display connection, the module inits); the first font made waits for it
// instead of reading them itself. The thread then also matches the system
// font at each of SystemFontSizes (pixels): the requests SystemFontName and
// a Create of the name it gives (no style words) make, which then take the
// thread's answer, the same fontconfig would give them then. The thread
// takes no signal. Call on the main thread before any font is made; later
// calls do nothing.
void PreloadFontConfiguration(std::span<const double> SystemFontSizes = {});

// How many fontconfig matches fonts have made when asked (the preload
// thread's matches not counted), for tests and start-up measurements.
uint64_t FontMatchesMade();

class Font {
 public:
  // Horizontal glyph positions are kept to 1/SubpixelSteps of a pixel.
  static constexpr int32_t SubpixelSteps = 4;

  // An empty font (IsValid false); every metric 0.
  Font() = default;

  // The font for a descriptor of family name, style text and size text, made
  // at Size pixels (Size wins over the size text, as a font made from a
  // descriptor at a given size). The style words "bold" and "italic" (any
  // case, separated by spaces) choose weight and slant; other words do not
  // change the face. A family that is not installed gives what fontconfig
  // falls back to (the system face with the pinned configuration). A match
  // that cannot be used (not scalable, unreadable, no Unicode or symbol
  // character map) gives the next usable face of fontconfig's sorted list.
  // Never fails while a usable font is installed; IsValid tells. With none,
  // the first failure says so on standard error, once a process.
  static Font Create(std::u16string_view Family, std::u16string_view StyleText,
                     std::u16string_view SizeText, double Size);
  // A font read from the bytes of a font file (its face Index) at Size
  // pixels, for faces that do not come through fontconfig; kept in no cache.
  // Any scalable format FreeType reads (TrueType, OpenType, Type 1, ...).
  // Invalid when the bytes hold no usable face (as Create) or are more than
  // MaxFontFileBytes.
  static Font FromFileBytes(std::span<const uint8_t> Bytes, int32_t Index, double Size);
  // The family name of the system face: the match of "sans-serif" at Size.
  static std::u16string SystemFontName(double Size);
  // Drops the cached matches and faces (fonts still held stay usable).
  static void ClearCache();

  bool IsValid() const { return FData != nullptr; }
  // The descriptor's attributes as given.
  std::u16string RequestedFamily() const;
  std::u16string StyleText() const;
  std::u16string SizeText() const;
  // The matched face: family name, FreeType style name ("Book", "Bold"),
  // whether its weight is bold or more and its slant italic or oblique.
  std::u16string FamilyName() const;
  std::u16string FaceStyleName() const;
  bool IsBold() const;
  bool IsItalic() const;
  // The size in pixels the face is set to (after the default and the clamp).
  double PixelSize() const;

  // Scaled from the face's design units at the pixel size (unhinted):
  // ascent and descent both positive; underline position negative below the
  // baseline.
  double Ascent() const;
  double Descent() const;
  double UnderlinePosition() const;
  double UnderlineThickness() const;

  // The glyph of every UTF-16 code unit of Text (a surrogate pair's glyph at
  // its first unit, 0 at its second); true when every character has one. A
  // lone surrogate has none.
  bool HasGlyphs(std::u16string_view Text, std::vector<uint32_t>& Glyphs) const;
  // The union of the glyphs' ink boxes, each glyph at its own origin; glyph 0
  // entries after a surrogate pair's first unit are skipped, an empty list
  // gives a zero rectangle.
  FontRect GlyphBounds(std::span<const uint32_t> Glyphs) const;
  // The union of the glyphs' optical boxes (advance wide, descent to ascent
  // high), each at its own origin, with the same rules.
  FontRect OpticalBounds(std::span<const uint32_t> Glyphs) const;

  // Shapes Text (UTF-16; clusters are code-unit indices; a lone surrogate is
  // shaped as U+FFFD) left to right in logical order of the glyphs HarfBuzz gives.
  void Shape(std::u16string_view Text, std::vector<ShapedGlyph>& Glyphs) const;
  // Shapes units Start..End of Text in this face alone and appends the
  // glyphs: the units before Start are context, nothing after End is (so a
  // run shapes the same in a line and in any prefix of it that holds it
  // whole); direction and script are guessed from the run's own units;
  // clusters index Text. Start = 0, End = size is Shape.
  void ShapeRun(std::u16string_view Text, size_t Start, size_t End, std::vector<ShapedGlyph>& Glyphs) const;

  // The face the cascade sets code point C in: this font when it covers C
  // (HarfBuzz can draw it from its glyphs), else the first face of
  // fontconfig's sorted list for this font's request, at the same size and
  // style, that covers it; an invalid font when no installed face does.
  // Looked up once per font and character (a bounded cache). A face the
  // cascade gave has no cascade of its own (invalid for what it lacks).
  Font FaceFor(char32_t C) const;
  // Cuts Text into runs of one face each, in logical order, covering it
  // whole. A character this font covers stays in it; a missing one goes to
  // FaceFor. A mark or a zero-width joiner, variation selector or other
  // format character goes with the character before it when that face
  // covers it (a cluster stays in one face), and so does a character this
  // font has no glyph of its own for (a space HarfBuzz would make up) when
  // the fallback face before it has one; a character no face covers stays in
  // this font (drawn as its .notdef). Every run is one face
  // different from its neighbours'. Only looks backwards: the runs of a
  // prefix are the text's runs cut at the prefix's end.
  void SplitByCoverage(std::u16string_view Text, std::vector<FontRun>& Runs) const;
  // Whether this and Other are the same face at the same size.
  bool SameFace(const Font& Other) const { return FData == Other.FData; }
  // The coverage of glyph Id with its origin SubpixelPhase/SubpixelSteps of a
  // pixel right of a pixel edge; nil when FreeType cannot draw it or its ink
  // box is more than 8 ems (plus 64 pixels) on a side or 16 MiB. Cached;
  // the pointer stays valid until the next RenderGlyph call on this font.
  const GlyphImage* RenderGlyph(uint32_t Id, int32_t SubpixelPhase) const;

 private:
  friend class PrefixAdvances;
  std::shared_ptr<FontData> FData;
};

// Units Start..End of a text set in Face (see Font::SplitByCoverage).
struct FontRun {
  size_t Start = 0, End = 0;
  Font Face;
};

// The advance of every prefix of one text from one shaping of the whole
// text: At(K) is the width TextLine gives for the first K code units set on
// their own, exactly (1/64 pixel).
//
// A text the font covers is one run. Otherwise the text is cut by coverage
// (Font::SplitByCoverage) and each run measured on its own: a run shapes
// the same in the line and in a prefix that holds it whole, so a prefix's
// advance is the sum of the whole runs before its end plus the advance of
// the prefix of the run it ends in, found as below within that run. A
// prefix that cuts a surrogate pair ends in a lone half, set as U+FFFD in
// the face that has that: when it is not the pair's face, that last piece
// is shaped as the prefix's own run.
//
// A prefix ending where HarfBuzz says the line may be broken (a cluster
// start without the unsafe-to-break flag) has the whole line's glyphs before
// the break, so its advance is a running sum. Any other prefix (inside a
// ligature, a base with its marks or a surrogate pair, before a kerned or
// joined character) is shaped again, once, when first asked: from the
// nearest cluster start before it that is not unsafe to concatenate at
// (whose left side nothing on its right can change), with the text before
// it as context and the whole line's direction and script, moving further
// back while the run shaped from there is unsafe to concatenate at its start.
// A prefix without a character of a real script is shaped on its own (its
// direction is guessed from nothing, as Shape does).
class PrefixAdvances {
 public:
  void Assign(const Font& AFont, std::u16string_view Text);
  size_t Length() const { return FText.size(); }
  // K clamped to 0..Length().
  int64_t At(size_t K);

 private:
  static constexpr int64_t Unknown = INT64_MIN;
  // One run: its units Start..End of the text, in Face.
  struct Run {
    Font Face;
    size_t Start = 0, End = 0;
    int64_t Before = 0;            // the advance of the runs before it
    std::vector<int64_t> Advance;  // per boundary from Start, Unknown until measured
    std::vector<uint8_t> Cut;      // per boundary: safe to concatenate at (its advance known)
    int64_t FirstStrong = -1;      // the first unit of a real script in the run, -1 for none
    uint32_t Direction = 0, Script = 0;
    const void* Language = nullptr;
  };
  // Shapes the run once and fills what that shaping tells; false when a
  // glyph came out as .notdef.
  bool Measure(Run& R);
  int64_t At(Run& R, size_t K);

  Font FFont;
  std::u16string FText;
  std::vector<Run> FRuns;
};

}  // namespace platform
