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

#include "Src/Composite/Controls/kxCommFrameControls.h"
#include "Src/Composite/Controls/kxStdFrameControls.h"
#include "app/kxFormServices.h"
#include "core/KxTypes.h"
#include "core/jdTypes.h"
#include "services/kxIconUtils.h"

class TImage;
class TList;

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

// The root component of a message box's form: the text panel (icon, lines,
// check boxes) over the button panel. A button's index in Buttons is the
// answer it gives.
class TFrameMessageBox : public TFormComponent {
  KX_CLASS(TFrameMessageBox, TFormComponent)
 public:
  // The three lists (not the controls, which the tree owns), then the base.
  void Dispose() override;
  // The panels and the icon control; listens to the root's size.
  void InitControls() override;
  // The root's code 8 lays the box out again; a button's click ends the
  // modal run with its index.
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;

  // A button of ButtonCreator fitting its caption (at least the preferred
  // width), "&"s removed; appended to Buttons.
  TFrameButton* AddButton(const UnicodeString& Text);
  // Text ("&"s removed) as one or more visual lines no wider than WrapWidth
  // (see the header comment), one caption each.
  void AddTextLine(const UnicodeString& Text, int32_t WrapWidth);
  // Text cut at every Separator, each piece through AddTextLine; the number
  // of visual lines added.
  int32_t AddText(const UnicodeString& Text, char16_t Separator, int32_t WrapWidth);
  // CheckBox (made on a child frame of TextPanel) joins the layout.
  void AddCheckBox(TFrameCheckBox* CheckBox);
  TFrameButton* GetButton(int32_t AIndex) const;
  // Places everything (LayoutMessageBox) and sizes the form's client area.
  void Relayout();

  TFramePanel* TextPanel = nullptr;
  TFramePanel* ButtonPanel = nullptr;
  TList* Buttons = nullptr;     // of TFrameButton, owned list
  TFrameImage* IconImage = nullptr;
  TList* Lines = nullptr;       // of TFrameCaption, owned list, made on the first line
  TList* CheckBoxes = nullptr;  // of TFrameCheckBox, owned list, made on the first
  int32_t Result = -1;
};

// The form of a message box (a dialog, made while PreferDeviceDrawer is
// False, which is put back on every path) with its component laid out; nil
// when no form can be made.
[[nodiscard]] TFrameMessageBox* CreateMessageBoxForm();
// Icon (owned by the control from now on) shown at its own size, scaled to
// IconSize when both sides are positive and differ; nil clears the control.
void SetMessageBoxIcon(TFrameImage* ImageControl, TImage* Icon, TPoint IconSize, bool OwnsIcon);
// The icon service's standard icon of Kind at its own size; the caller's reference.
[[nodiscard]] TIconImage GetMessageBoxIcon(TDlgIconType Kind);

// Shows a modal message box centred on Owner (when given and visible) or the
// screen and answers the index of the pressed button; closing the box
// another way answers CancelIndex. Icon becomes the box's. No buttons give
// one "Ok"; a single button is also the cancel button. With CheckBoxText a
// check box shows Checked and writes its state back.
int32_t ShowMessageBox(TFormServices* Owner, const UnicodeString& Text, const UnicodeString& Caption,
                       const UnicodeString& CheckBoxText, const std::vector<UnicodeString>& ButtonTexts,
                       bool& Checked, TImage* Icon, TPoint IconSize, int32_t DefaultIndex, int32_t CancelIndex);
int32_t ShowSimpleMessageBox(TFormServices* Owner, const UnicodeString& Text, const UnicodeString& Caption,
                             const std::vector<UnicodeString>& ButtonTexts, int32_t DefaultIndex, TImage* Icon,
                             TPoint IconSize, int32_t CancelIndex);
