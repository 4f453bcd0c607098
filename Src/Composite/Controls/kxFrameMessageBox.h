#pragma once
// The modal, self-drawn message box: an optional icon, text broken into lines
// at carriage returns and wrapped to a fixed width, an optional check box and
// a row of buttons, sized to its content and centred on its owner or the
// screen. It answers the index of the pressed button.
//
// Wrapping: a line too wide for the wrap width gives up its last word (the
// word keeps its trailing blanks, the line the blank before it) until it fits
// or would be left empty, and what it gave up starts the next line. So a line
// ends at a blank followed by a non-blank, or at the end of the text, and it
// is the longest such prefix that fits; a single word too wide stays alone.
// BreakMessageText gives the same lines without measuring every shorter
// prefix: each word (with its trailing blanks) is measured once, the sums
// estimate where a line ends, and the estimate is confirmed by measuring the
// line and the next longer one. Text widths grow with the text, so the
// longest fitting prefix is the one whose next longer prefix does not fit.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/jdTypes.h"
#include "core/KxTypes.h"

// Text with every "&" removed (doubled ones too).
UnicodeString StripAmpersands(const UnicodeString& Text);

// The width in pixels of Count UTF-16 units of the text from the 0-based Start.
using TTextMeasure = std::function<int32_t(int32_t Start, int32_t Count)>;
// The lengths of the visual lines Text (no carriage returns) breaks into at
// WrapWidth, in order; they add up to Text's length. An empty text is one
// empty line.
std::vector<int32_t> BreakMessageText(const UnicodeString& Text, int32_t WrapWidth, const TTextMeasure& Measure);

// What the message box lays out, all in device pixels, and the design-unit
// scale (S(n) = n x Scale rounded half to even).
struct TMessageBoxParts {
  double Scale = 1;
  TPoint Icon{};  // width below 1: no icon
  std::vector<TPoint> Lines;
  std::vector<TPoint> CheckBoxes;
  std::vector<TPoint> Buttons;
};
// Where it goes.
struct TMessageBoxPlaces {
  int32_t MinWidth = 0;
  TPoint IconPos{};
  int32_t TextX = 0;
  std::vector<TPoint> Lines;
  std::vector<TPoint> CheckBoxes;
  int32_t Width = 0;        // of the box, even
  int32_t PanelHeight = 0;  // of the text panel, even
  TPoint ButtonPanelSize{};
  TPoint ButtonPanelPos{};
  std::vector<TPoint> Buttons;
  TPoint ClientSize{};
};
// The message box's layout of Parts.
TMessageBoxPlaces LayoutMessageBox(const TMessageBoxParts& Parts);
