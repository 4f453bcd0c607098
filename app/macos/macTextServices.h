#pragma once
// The framework's font services on the platform's fonts (platform::Font,
// platform::TextLine): default font, metrics, underline, measuring and
// rendering a run of text into a 32-bit image. The module's initialisation
// makes the one instance and stores it in FontUtils.
//
// A request's font: size 0 (or any size that is not finite or not above 0)
// means 12; the size in points at 96 per inch becomes device pixels through
// the screen's DPI (96 times the first window's backing scale); the name
// "default" or "" is the system face, or "Helvetica" when a style bit is set.
// The font is asked for by family, style words and the size as text; the
// font layer caches it, so repeated requests do not match again.
// Main thread only.

#include <cstdint>

#include "drawing/kxTextServices.h"
#include "imaging/kxColorTypes.h"
#include "platform/text/Font.h"

class TMacFontUtils : public TFontUtils {
  KX_CLASS(TMacFontUtils, TFontUtils)
 public:
  // "default" at 12.0, no style, black on white, transparent background.
  void GetDefaultFont(TFontParams& Font) override;
  // With A and D the ascent and descent rounded half to even: A + D, D,
  // A + 2D in the first three fields; the other three are left alone.
  void GetFontSize(TFontSize& Size, const TFontParams& Font) override;
  // The font's underline position and thickness rounded half to even.
  void GetUnderline(const TFontParams& Font, int32_t& Position, int32_t& Thickness) override;
  // The typographic width rounded; the overhangs of the ink beyond the
  // glyphs' optical boxes, 0 when a character has no glyph.
  int32_t MeasureText(const TFontParams& Font, const UnicodeString& Text, int32_t Start, int32_t Count,
                      int32_t& LeftOverhang, int32_t& RightOverhang) override;
  // MeasureText's width without looking at the ink (text elements ask for
  // every prefix of a line).
  int32_t TextWidth(const TFontParams& Font, const UnicodeString& Text, int32_t Start, int32_t Count) override;
  // max(width, 1) x round(ascent + 2 descent) pixels of the background with
  // the text on a baseline descent above the bottom; control characters show
  // as "?"; the background keyed to transparency with the flag; Offset (0, 0).
  [[nodiscard]] TImage* RenderText(const TFontParams& Font, const UnicodeString& Text, int32_t Start,
                                   int32_t Count, TPoint& Offset) override;
  // One shaping of the whole text (platform::PrefixAdvances); each width is
  // TextWidth's, a boundary inside a surrogate pair moved past the pair.
  [[nodiscard]] TTextPrefixWidths* NewPrefixWidths(const TFontParams& Font, const UnicodeString& Text) override;
};

// "bold", "italic", "underline", "strikeout" for the set bits, in that order,
// joined by one space; "" for none.
UnicodeString FontStyleToText(TFontStyleSet Style);
// The platform font for a request (see the file comment).
platform::Font CreateFontRef(const TFontParams& Font);
// The Count UTF-16 units from the 1-based Start, clamped to the text; a
// boundary inside a surrogate pair is moved out so the pair stays whole.
UnicodeString FontSubText(const UnicodeString& Text, int32_t Start, int32_t Count);

// Background to transparency, per channel and per pixel: P the pixel's
// channel, B the background's.
// round((P - B) * 255 / (255 - B)) above the background, round((B - P) * 255 / B)
// below it, 0 on it.
int32_t TextChannelAlpha(uint8_t P, uint8_t B);
// round((P - B) * 255 / Alpha + B) clamped to 0..255; 0 when Alpha is 0.
uint8_t TextChannelColour(uint8_t P, uint8_t B, int32_t Alpha);
// The background colour: alpha 0, colour kept; the text colour: alpha 255;
// otherwise the largest channel alpha and the colours recovered from it.
void TextPixelToAlpha(TFColorA& Pixel, TFColor Background, TFColor Colour);

void macTextServices_Init();
void macTextServices_Final();
