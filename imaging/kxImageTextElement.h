#pragma once
// The text element on the font services (FontUtils of the drawing layer):
// every measurement is asked of them once and cached (font size, text size,
// underline; the position caches of TTextElement for fitting), and rendered
// images are kept for up to three colour sets. A colour set seen again moves
// to the front; a new one takes the last place.
//
// An element's text is fixed at creation: the part of the given text from
// Start (1 when below 1) of at most Count units, widened so that no surrogate
// pair is cut in two. Main thread only.

#include <cstdint>

#include "imaging/kxTextElement.h"

class TTextPrefixWidths;

class TImageTextElement : public TTextElement {
  KX_CLASS(TImageTextElement, TTextElement)
 public:
  void Create(const UnicodeString& AText, int32_t Start, int32_t ACount, const TFontParams& AFontParams,
              int32_t AFlags);
  // Releases the three images.
  void Dispose() override;

  TFontSize GetFontSize() override;
  // Index clamped to 0..Count: (P, P) with P the width of nothing below 1,
  // else (width of the first Index - 1 characters, of the first Index); the
  // widths come from the font services' prefix widths of the text when they
  // have them (one layout for every prefix), else through the prefix cache.
  TCaretPos GetCharExtent(int32_t Index) override;
  bool QueryFlag() override { return false; }
  int32_t GetUnderlineThickness() override;
  int32_t GetUnderlinePosition() override;
  // TextWidth of the font services, not cached here; a range from the first
  // character is read from the prefix widths once an extent or a fit has
  // made them (the same widths, from one layout of the text).
  int32_t GetTextPos(int32_t Start, int32_t ACount) override;
  // The inherited fitting; when it has to measure prefixes (from the first
  // character, the whole text too wide) it first makes the prefix widths, so
  // the many prefixes it may try cost one layout, not one each.
  int32_t FitChars(int32_t Start, int32_t MaxWidth, TNextPos NextPos) override;
  TTextSize GetTextSize() override;
  [[nodiscard]] TTextElement* SubElement(int32_t Start, int32_t ACount) override;

  bool HasText() const { return !Text.empty(); }
  // The text in the element's colours (the element keeps it); nil for an
  // empty text. Offset is where the image lies relative to the text origin.
  TImage* GetImage(TPoint& Offset);
  const UnicodeString& GetText() const { return Text; }
  // The colours the next GetImage draws in; the measurements stay.
  void SetFontColors(const TFontColors& Colors) { FontParams.Colors = Colors; }

 protected:
  // The cache slot for Colors: a hit moves to the front (slot 0); a miss
  // takes the last slot (growing to three) with its image released.
  int32_t FindColorGroup(const TFontColors& Colors);
  void EnsureUnderline();
  // Asks the font services once for the prefix widths of the text.
  void EnsurePrefixWidths();

  UnicodeString Text;
  TTextColorGroup Groups[3]{};
  int32_t GroupCount = 0;
  TPoint ImageOffset{};
  int32_t UnderlinePosition = 0;
  int32_t UnderlineThickness = 0;
  TFontSize FontSizeCache{};
  TTextSize TextSizeCache{};
  TTextKnownParamSet Known;
  TTextPrefixWidths* PrefixWidths = nullptr;  // owned; nil until asked or without them
  bool PrefixWidthsAsked = false;
};

// A TImageTextElement when FontUtils is set, else nil.
[[nodiscard]] TTextElement* NewImageTextElement(const UnicodeString& Text, int32_t Start, int32_t Count,
                                                const TFontParams& FontParams, int32_t Flags);
// The font's metrics from FontUtils; EmptyFontSize (all zero) without font services.
void QueryFontSize(TFontSize& Size, const TFontParams& FontParams);
