#pragma once
// Font services: the platform-neutral interface to the system's fonts
// (TFontUtils: default font, metrics, underline, measuring, rendering a run of
// text into an image) with its one instance FontUtils, and text shadows.
//
// FontUtils is nil until the platform's text module sets it in its
// initialisation; this module's finalisation frees it. Every user treats nil
// as "no font services": empty metrics, zero widths, no text images.
// Main thread only.

#include <cstdint>

#include "core/HookSlot.h"
#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "imaging/kxColorTypes.h"

class TImage;
class TDirectBitmap;

// The widths of every prefix of one text in one font, from one layout of
// the text (made by TFontUtils::NewPrefixWidths; the maker frees it).
class TTextPrefixWidths : public TRefObject {
  KX_CLASS(TTextPrefixWidths, TRefObject)
 public:
  // What TextWidth(Font, Text, 1, K) answers, K clamped to 0..length.
  virtual int32_t Width(int32_t K) = 0;
};

class TFontUtils : public TRefObject {
  KX_CLASS(TFontUtils, TRefObject)
 public:
  // "Arial" at 9.0, no style, black on white, transparent background.
  virtual void GetDefaultFont(TFontParams& Font);
  // The font's metrics: the implementation fills the fields it knows.
  virtual void GetFontSize(TFontSize& Size, const TFontParams& Font) = 0;
  // Underline position (negative below the baseline) and thickness, pixels.
  virtual void GetUnderline(const TFontParams& Font, int32_t& Position, int32_t& Thickness) = 0;
  // MeasureText with both overhangs dropped.
  virtual int32_t TextWidth(const TFontParams& Font, const UnicodeString& Text, int32_t Start, int32_t Count);
  // The typographic width of the Count UTF-16 units from the 1-based Start;
  // the ink reaching left of the origin and right of the advance, each >= 0.
  virtual int32_t MeasureText(const TFontParams& Font, const UnicodeString& Text, int32_t Start, int32_t Count,
                              int32_t& LeftOverhang, int32_t& RightOverhang) = 0;
  // The run drawn in the font's colours as a new image (the caller's
  // reference); Offset is where its top-left corner lies relative to the text
  // origin.
  [[nodiscard]] virtual TImage* RenderText(const TFontParams& Font, const UnicodeString& Text, int32_t Start,
                                           int32_t Count, TPoint& Offset) = 0;
  // The widths of Text's prefixes from one layout of it, for callers that
  // ask many of them (a caret over a long line); nil when the services
  // measure each prefix on its own, as this default does: ask TextWidth.
  [[nodiscard]] virtual TTextPrefixWidths* NewPrefixWidths(const TFontParams& Font, const UnicodeString& Text);
};

// The one instance (a counted reference), nil without font services.
extern THookSlot<TFontUtils*> FontUtils;

// FontUtils->RenderText when FontUtils is set; else nil with Offset (0, 0).
[[nodiscard]] TImage* RenderFontText(const TFontParams& Font, const UnicodeString& Text, int32_t Start,
                                     int32_t Count, TPoint& Offset);

// A blurred, coloured copy of a text's image for drawing a soft shadow under
// it. The image is rebuilt whenever the text, font, strength or colour
// changes; the record owns it (released by Clear, by a new text and when the
// record ends).
struct TTextShadow {
  UnicodeString Text;
  TFontParams Font;
  TFColor ShadowColour{};
  bool Strong = false;
  TFontSize FontSize{};   // Font's metrics, all zero without font services
  int32_t Width = 0;      // TextWidth of Text
  TImage* Image = nullptr;
  TPoint Offset{};        // the image's top-left relative to the text origin

  TTextShadow() = default;
  TTextShadow(const TTextShadow&) = delete;
  TTextShadow& operator=(const TTextShadow&) = delete;
  ~TTextShadow();

  // Takes the font and its metrics, then renders again.
  void Init(const TFontParams& AFont);
  // No text, no image, zero metrics.
  void Clear();
  // Rebuilds for AText unless it is the current text.
  void SetText(const UnicodeString& AText);
  void SetStrong(bool Value);
  void SetColour(TFColor Colour);
  // Rebuilds for the same text, when there is one.
  void ReRender();
  // Where to draw the image for the text centred in R.
  TPoint Position(const TRect& R) const;

 private:
  void Build(const UnicodeString& AText);
};

// One blur pass over a 4-byte-per-pixel bitmap: each row left to right,
// every pixel but the last the average of itself and its right neighbour;
// then from the second-to-last row upwards, row i + 1 the average of itself
// and row i; each byte (a + b) shr 1. Other formats are left alone.
void BlurShadowBitmap(TDirectBitmap* Bitmap);

void kxTextServices_Init();
void kxTextServices_Final();
