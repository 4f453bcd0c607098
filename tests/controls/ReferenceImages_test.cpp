// Reference images: every case builds controls in a self-drawn window (a
// frame form) of the headless backend (DejaVu pinned, backing scales 1 and 2,
// light and dark styles), paints the window once through the form's event
// bracket, reads the presented frame back and
// compares it byte for byte with tests/data/reference/<case>_<theme>_<n>x.png.
//
// A mismatch fails and writes the frame and a difference image (differing
// pixels red, the rest the frame faded) into reference-actual/ of the build
// tree, naming both in the failure. A missing reference fails too. The
// references are rewritten only on request: KX_UPDATE_REFERENCES=1
// scripts/test. Nothing here depends on time: hover is set, not animated.
//
// Later control modules add their cases to the table at the end.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxCommFrameControls.h"
#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameCaption.h"
#include "Src/Composite/Controls/kxFrameCaptionUtils.h"
#include "Src/Composite/Controls/kxFrameComboBox.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "Src/Composite/Controls/kxFrameControls.h"
#include "Src/Composite/Controls/kxFrameEdit.h"
#include "Src/Composite/Controls/kxFrameList.h"
#include "Src/Composite/Controls/kxFrameListBox.h"
#include "Src/Composite/Controls/kxFrameMessageBox.h"
#include "Src/Composite/Controls/kxPopupForm.h"
#include "Src/Composite/Controls/kxStyledButton.h"
#include "Src/Composite/Controls/kxStyledCheckBox.h"
#include "Src/Composite/Controls/kxStyledRadioButton.h"
#include "Src/Composite/Controls/kxStyledScrollBar.h"
#include "Src/Composite/Controls/kxStyledSpeedButton.h"
#include "Src/Composite/Controls/kxThemedTabControl.h"
#include "app/kxDrawFrameForm.h"
#include "app/kxForms.h"
#include "drawing/kxControlStylesUtils.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxImageTextElement.h"
#include "platform/Png.h"
#include "tests/drawing/DrawFormTestKit.h"

namespace {

// What a case builds on: the window's background panel (dialog colour),
// whose ScaleX turns design units into pixels.
using TBuildCase = std::function<void(TFramePanel* Back)>;

struct TReferenceCase {
  const char* Name;
  int32_t Width, Height;  // design units
  TBuildCase Build;
};

// A device that only carries a DPI, for the styles of each scale.
class TReferenceDevice : public TFrameDevice {
  KX_CLASS(TReferenceDevice, TFrameDevice)
 public:
  void Create(float Scale) { TFrameDevice::Create(96.0f * Scale, 96.0f * Scale); }
  void SetTicking(bool) override {}
  TPoint GetScreenOrigin(TDrawFrame*) override { return {0, 0}; }
  void InvalidateRect(const TRect&) override {}
  TTextElement* CreateTextElement(const UnicodeString& Text, int32_t Start, int32_t Count, const TFontParams& Font,
                                  int32_t Flags) override {
    return NewImageTextElement(Text, Start, Count, Font, Flags);
  }
  void GetFontSize(TFontSize& Size, const TFontParams& Font) override { QueryFontSize(Size, Font); }
};

class TReferenceRoot : public TFrameControl {
  KX_CLASS(TReferenceRoot, TFrameControl)
 public:
  TControlStyles* GetStyles() override { return Styles; }
  TControlStyles* Styles = nullptr;  // not owned
};

// A W x H image: a diagonal colour ramp whose alpha falls from 255 at the
// left to 0 at the right, with an opaque frame.
TImage* MakeRampImage(int32_t W, int32_t H) {
  auto* B = New<TDirectBitmap>(W, H, pfA8R8G8B8);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      TFColorA& P = B->Pixels32[size_t(Y)][size_t(X)];
      const bool Edge = X == 0 || Y == 0 || X == W - 1 || Y == H - 1;
      P = {uint8_t(255 * X / W), uint8_t(255 * Y / H), 200, uint8_t(Edge ? 255 : 255 - 255 * X / W)};
    }
  return ImageFromBitmapFunc(B, true, u"ramp");
}

TFrameCaption* AddCaption(TFramePanel* Back, int32_t X, int32_t Y, int32_t W, int32_t H, const UnicodeString& Text) {
  TFrameCaption* C = CreateFrameCaption(Back->CreateChildFrame(), u"caption");
  C->SetBounds({Back->ScaleX(X), Back->ScaleY(Y), Back->ScaleX(X + W), Back->ScaleY(Y + H)});
  C->SetText(Text);
  return C;
}

const UnicodeString HebrewText = u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05D5\u05DE\u05D4 "
                                 u"\u05E9\u05DC\u05D5\u05DE\u05DA \u05D4\u05D9\u05D5\u05DD";

void AddLink(TFramePanel* Back, bool Hovered) {
  TFrameCaption* C = AddCaption(Back, 4, 4, 120, 18, u"www.example.com");
  THyperlinkHelper* H = GetHyperlinkHelper(C);
  H->SetHovered(Hovered);
}

// ---- styled controls and the message box ----

// A styled button with Caption at (X, Y) design units.
TStyledButton* AddButton(TFramePanel* Back, int32_t X, int32_t Y, const UnicodeString& Caption) {
  auto* B = static_cast<TStyledButton*>(ButtonCreator(Back->CreateChildFrame(), u"b"));
  B->GetCaption()->SetText(Caption);
  B->SetPosition(Back->ScaleX(X), Back->ScaleY(Y));
  return B;
}

// Every look of a button: rest, hot, pressed, focused, disabled, default.
void BuildButtons(TFramePanel* Back) {
  AddButton(Back, 8, 8, u"Rest");
  TStyledButton* Hot = AddButton(Back, 101, 8, u"Hot");
  Hot->SetHot(true);
  TStyledButton* Down = AddButton(Back, 194, 8, u"Down");
  Down->SetDown(true);
  TStyledButton* Focused = AddButton(Back, 8, 48, u"Focused");
  TStyledButton* Disabled = AddButton(Back, 101, 48, u"Disabled");
  Disabled->SetEnabled(false);
  TStyledButton* Fitted = AddButton(Back, 194, 48, u"&Uninstall");
  Fitted->SetAutoSizeWidth(4);
  Focused->SetFocus();
}

// No button focused: the default one shows the default look.
void BuildDefaultButton(TFramePanel* Back) {
  AddButton(Back, 8, 8, u"Cancel");
  AddButton(Back, 101, 8, u"Ok")->SetDefault(true);
}

TFrameCheckBox* AddCheck(TFramePanel* Back, int32_t X, int32_t Y, const UnicodeString& Caption,
                         TCheckBoxState State) {
  TFrameCheckBox* C = CheckBoxCreator(Back->CreateChildFrame(), u"c");
  C->GetCaption()->SetText(Caption);
  C->SetState(State);
  C->SetPosition(Back->ScaleX(X), Back->ScaleY(Y));
  return C;
}

// Unchecked, neutral and checked; enabled, disabled, then focused.
void BuildCheckBoxes(TFramePanel* Back) {
  const TCheckBoxState States[] = {cbs_Unchecked, cbs_Neutral, cbs_Checked};
  const char16_t* Names[] = {u"Off", u"Mixed", u"On"};
  for (int32_t Row = 0; Row < 3; ++Row)
    for (int32_t I = 0; I < 3; ++I) {
      TFrameCheckBox* C = AddCheck(Back, 8 + 80 * I, 8 + 22 * Row, Names[I], States[I]);
      if (Row == 1) C->SetEnabled(false);
      if (Row == 2 && I == 2) C->SetFocus();
    }
}

// The uninstaller's second check box as its window shows it: on the form's
// colour, unchecked, as wide as its caption needs (the end-to-end test
// compares the program's 2x window with this picture).
void BuildUninstallerCheckBox(TFramePanel* Back) {
  Back->SetColor(0xFF383838u);
  TFrameCheckBox* C = CheckBoxCreator(Back->CreateChildFrame(), u"");
  C->SetPosition(Back->ScaleX(8), Back->ScaleY(6));
  C->GetCaption()->SetText(u"Remove custom styles and templates");
  C->SizeToWidth(C->GetPreferredWidth());
  C->SetAutoSize(true);
  C->SetChecked(false);
}

TFrameRadioButton* AddRadio(TFramePanel* Parent, int32_t X, int32_t Y, const UnicodeString& Caption) {
  TFrameRadioButton* R = RadioButtonCreator(Parent->CreateChildFrame(), u"r");
  R->GetCaption()->SetText(Caption);
  R->SetPosition(Parent->ScaleX(X), Parent->ScaleY(Y));
  return R;
}

// A group with its second button checked and focused, and a disabled group.
void BuildRadioButtons(TFramePanel* Back) {
  TFramePanel* Groups[2];
  for (int32_t G = 0; G < 2; ++G) {
    Groups[G] = CreateFramePanel(Back->CreateChildFrame(), u"group");
    Groups[G]->SetBounds({Back->ScaleX(4 + 120 * G), Back->ScaleY(4), Back->ScaleX(120 + 120 * G), Back->ScaleY(70)});
    AddRadio(Groups[G], 4, 4, u"Keep");
    TFrameRadioButton* Second = AddRadio(Groups[G], 4, 26, u"Remove");
    AddRadio(Groups[G], 4, 48, u"Ask");
    Second->SetChecked(true);
    if (G == 0) Second->SetFocus();
  }
  Groups[1]->SetEnabled(false);
}

// The message box's component on the case's panel (no window of its own).
void BuildMessageBox(TFramePanel* Back, const UnicodeString& Text, const UnicodeString& CheckText,
                     std::vector<UnicodeString> Buttons) {
  auto* Box = New<TFrameMessageBox>(Back, false, true, true);
  if (!CheckText.empty()) {
    TFrameCheckBox* C = CheckBoxCreator(Box->TextPanel->CreateChildFrame(), {});
    C->GetCaption()->SetText(StripAmpersands(CheckText));
    C->SetChecked(true);
    Box->AddCheckBox(C);
  }
  const TIconImage Icon = GetMessageBoxIcon(dit_Question);
  SetMessageBoxIcon(Box->IconImage, Icon.Image, {Icon.Size.CX, Icon.Size.CY}, true);
  for (size_t I = 0; I < Buttons.size(); ++I) {
    TFrameButton* B = Box->AddButton(Buttons[I]);
    if (I == 0) {
      B->SetDefault(true);
      B->SetFocus();
    }
  }
  Box->AddText(Text, u'\r', Box->Scale(420));
}

// ---- tab controls ----

// A tab control of the hook at (4, 4) design units, W x H, with one page per
// caption; the page Selected is shown with a caption on it. Setup runs before
// the size is given (alignment and layout mode take effect at that layout).
TThemedTabControl* AddTabs(TFramePanel* Back, int32_t W, int32_t H, std::vector<UnicodeString> Captions,
                           int32_t Selected, const std::function<void(TThemedTabControl*)>& Setup = {}) {
  auto* T = static_cast<TThemedTabControl*>(AllocTabControlFunc(Back->CreateChildFrame()));
  if (Setup) Setup(T);
  T->SetBounds({Back->ScaleX(4), Back->ScaleY(4), Back->ScaleX(4 + W), Back->ScaleY(4 + H)});
  for (const UnicodeString& C : Captions)
    static_cast<TFrameCaption*>(T->AddPage()->GetTabCaption())->SetText(C);
  TFramePage* P = T->GetPage(Selected);
  T->SetActivePage(P);
  TFrameCaption* Text = CreateFrameCaption(P->CreateChildFrame(), u"text");
  Text->SetBounds({4, 4, P->Width - 4, 4 + Back->ScaleY(18)});
  Text->SetText(u"Page " + Captions[size_t(Selected)]);
  return T;
}

const std::vector<UnicodeString> TabCaptions = {u"General", u"Files", u"Advanced", u"Log", u"About", u"Help"};

// ---- popup menu and combo boxes ----

// The popup menu's list box (as its window shows it, one pixel in) with a
// separator, the second item active (selected) and focused.
void BuildPopupMenu(TFramePanel* Back) {
  TFrameListBox* Box = CreateMenuListBox(Back->CreateChildFrame());
  TFrameList* L = Box->List;
  for (const char16_t* T : {u"Open", u"Save", u"-", u"Close"}) {
    if (UnicodeString(T) == u"-")
      L->InsertDivider(L->Count(), -1);
    else
      L->AddItem(T);
  }
  Box->SetPosition(1, 1);
  L->SizeToWidth(Back->Width - 2);
  Box->SetSize(Back->Width - 2, Back->Height - 2);
  L->GetItem(1)->SetFocus();
}

// An edit box with its drop-down button and a push button with the arrow.
void BuildComboBoxes(TFramePanel* Back) {
  TFrameEdit* E = CreateFrameEdit(Back->CreateChildFrame());
  E->SetBounds({Back->ScaleX(8), Back->ScaleY(8), Back->ScaleX(148), Back->ScaleY(30)});
  E->SetText(u"Keep settings");
  AttachComboToEdit(static_cast<TFrameControl*>(nullptr), E, true);
  auto* B = static_cast<TStyledButton*>(ButtonCreator(Back->CreateChildFrame(), u"b"));
  B->GetCaption()->SetText(u"Remove");
  B->SetBounds({Back->ScaleX(160), Back->ScaleY(6), Back->ScaleX(272), Back->ScaleY(32)});
  AttachComboToButton(static_cast<TFrameControl*>(nullptr), B, true);
}

// ---- scroll bars and speed buttons ----

TStyledScrollBar* AddScrollBar(TFramePanel* Back, TSide Side, int32_t X, int32_t Y, int32_t Length, float Pos) {
  auto* B = static_cast<TStyledScrollBar*>(ScrollBarCreator(Back->CreateChildFrame(), Side, u"bar"));
  if (B->IsVertical())
    B->SetSize(0, Back->ScaleY(Length));
  else
    B->SetSize(Back->ScaleX(Length), 0);
  B->SetPosition(Back->ScaleX(X), Back->ScaleY(Y));
  B->SetParams(false, Pos, 0.3f);
  return B;
}

// Idle, a hovered arrow, the track pressed after the thumb (one page
// stepped, still held), disabled; a horizontal bar below them.
void BuildScrollBars(TFramePanel* Back) {
  AddScrollBar(Back, sRight, 8, 8, 100, 0.2f);
  AddScrollBar(Back, sRight, 32, 8, 100, 0.2f)->SetHot(true);
  TStyledScrollBar* Paged = AddScrollBar(Back, sRight, 56, 8, 100, 0.2f);
  Paged->LastMouse = {Paged->Width / 2, Paged->Height - Paged->Thickness() - 2};
  Paged->ActiveZone = 4;
  Paged->StepScrollZone();
  AddScrollBar(Back, sRight, 80, 8, 100, 0.2f)->SetEnabled(false);
  AddScrollBar(Back, sBottom, 8, 116, 120, 0.6f);
}

TStyledSpeedButton* AddSpeedButton(TFramePanel* Back, int32_t X, const UnicodeString& Caption) {
  auto* B = static_cast<TStyledSpeedButton*>(SpeedButtonCreator(Back->CreateChildFrame(), u"s"));
  // Automatic width first: the caption's change then sizes the button.
  B->SetAutoWidth(true);
  B->GetCaption()->SetText(Caption);
  B->SetPosition(Back->ScaleX(X), Back->ScaleY(6));
  return B;
}

// Flat at rest, hovered, latched down, with the drop-down part at rest and
// hovered, and a non-flat disabled one.
void BuildSpeedButtons(TFramePanel* Back) {
  AddSpeedButton(Back, 6, u"Flat");
  AddSpeedButton(Back, 56, u"Hot")->SetHot(true);
  AddSpeedButton(Back, 104, u"Down")->SetDown(true);
  AddSpeedButton(Back, 162, u"Menu")->SetDropDown(true);
  TStyledSpeedButton* DropHot = AddSpeedButton(Back, 236, u"Menu");
  DropHot->SetDropDown(true);
  DropHot->SetHot(true);
  TStyledSpeedButton* Disabled = AddSpeedButton(Back, 310, u"Off");
  Disabled->SetFlat(false);
  Disabled->SetEnabled(false);
}

// A framed list box (the frame's shadow on the right and bottom) whose
// list has two runs of selected items, the second holding the active item,
// split by an automatic divider; the list is not focused.
void BuildListBox(TFramePanel* Back) {
  TListBoxFrame* F = CreateListBoxFrame(Back->CreateChildFrame(), u"frame");
  F->SetBounds({Back->ScaleX(6), Back->ScaleY(6), Back->ScaleX(156), Back->ScaleY(146)});
  TFrameListBox* Box = CreateFrameListBox(F->CreateChildFrame(), u"box");
  Box->SetListFillsContent(true);
  TFrameList* L = Box->List;
  L->SetMultiSelect(true);
  L->BeginUpdate();
  for (const char16_t* T : {u"Open", u"Save", u"Remove", u"Apply", u"Cancel"}) L->AddItem(T);
  L->InsertDivider(2, -1);
  L->EndUpdate();
  L->SetActiveChild(L->GetItem(4));
  for (int32_t I : {0, 1, 3}) L->GetItem(I)->SetSelected(true);
}

// ---- edit boxes ----

// An edit box holding Text at (X, Y) design units, W wide, its height its own.
TFrameEdit* AddEdit(TFramePanel* Back, int32_t X, int32_t Y, int32_t W, const UnicodeString& Text,
                    int32_t Buttons = 0) {
  TFrameEdit* E = CreateFrameEdit(Back->CreateChildFrame());
  E->SetButtonCount(Buttons);
  E->SetBounds({Back->ScaleX(X), Back->ScaleY(Y), Back->ScaleX(X + W), Back->ScaleY(Y + 24)});
  E->SetText(Text);
  return E;
}

// The pointer at (X, Y) of the box, its highlight already at its end.
void Hover(TFrameEdit* E, int32_t X, int32_t Y) {
  TRef<TMouseData> M = MakeRef<TMouseData>();
  M->Action = mMove;
  M->Position = {X, Y};
  E->MouseEvent(M.Get());
  E->FinishFades();
}

// Idle, hot, focused with a selection, disabled.
void BuildEditBoxes(TFramePanel* Back) {
  AddEdit(Back, 8, 8, 110, u"Idle text");
  TFrameEdit* Hot = AddEdit(Back, 128, 8, 110, u"Hot box");
  Hover(Hot, 20, 8);
  TFrameEdit* Disabled = AddEdit(Back, 128, 40, 110, u"Disabled");
  Disabled->SetEnabled(false);
  TFrameEdit* Focused = AddEdit(Back, 8, 40, 110, u"Selected words");
  Focused->GetTextPart()->SetFocus();
  Focused->GetTextPart()->SetSelection(9, 2);
  Focused->FinishFades();
}

// One button, two buttons with the upper one hot, and a disabled pair.
void BuildEditButtons(TFramePanel* Back) {
  AddEdit(Back, 8, 8, 110, u"Drop-down", 1);
  TFrameEdit* Spin = AddEdit(Back, 128, 8, 80, u"42", 2);
  Hover(Spin, Spin->Width - Spin->ScaleX(5), Spin->ScaleY(5));
  AddEdit(Back, 8, 40, 110, u"Off", 2)->SetEnabled(false);
}

const std::vector<TReferenceCase>& Cases() {
  static const std::vector<TReferenceCase> Table = {
      {"caption_fits", 160, 26, [](TFramePanel* B) { AddCaption(B, 4, 4, 152, 18, u"Remove all settings"); }},
      {"caption_cut_ltr", 100, 26,
       [](TFramePanel* B) { AddCaption(B, 4, 4, 80, 18, u"Remove all settings of the program"); }},
      {"caption_cut_rtl", 100, 26, [](TFramePanel* B) { AddCaption(B, 4, 4, 80, 18, HebrewText); }},
      {"caption_ellipsis_only", 30, 26, [](TFramePanel* B) { AddCaption(B, 4, 4, 5, 18, u"Remove"); }},
      {"link_rest", 130, 26, [](TFramePanel* B) { AddLink(B, false); }},
      {"link_hovered", 130, 26, [](TFramePanel* B) { AddLink(B, true); }},
      {"link_disabled", 130, 26,
       [](TFramePanel* B) {
         AddLink(B, true);
         B->SetEnabled(false);
       }},
      {"panel_color_text", 120, 40,
       [](TFramePanel* B) {
         TFramePanel* P = CreateFramePanel(B->CreateChildFrame(), u"p");
         P->SetBounds({B->ScaleX(4), B->ScaleY(4), B->ScaleX(116), B->ScaleY(36)});
         P->SetColor(0xFF3070B0u);
         P->SetText(u"Panel text");
       }},
      {"panel_image_text", 120, 40,
       [](TFramePanel* B) {
         TFramePanel* P = CreateFramePanel(B->CreateChildFrame(), u"p");
         P->SetBounds({B->ScaleX(4), B->ScaleY(4), B->ScaleX(116), B->ScaleY(36)});
         P->SetBackImage(MakeRampImage(24, 12), true);
         P->SetTextAlign(ha_Left);
         P->SetText(u"Tiled");
       }},
      {"image_disabled", 60, 40,
       [](TFramePanel* B) {
         TFrameImage* I = CreateFrameImage(B->CreateChildFrame());
         I->SetImage(MakeRampImage(24, 16), true, ism_ResetTransformAndAutoSize);
         I->SetPosition(B->ScaleX(4), B->ScaleY(4));
         I->FitToDeviceScale(false);
         TFrameImage* D = CreateFrameImage(B->CreateChildFrame());
         D->SetImage(MakeRampImage(24, 16), true, ism_ResetTransformAndAutoSize);
         D->SetPosition(B->ScaleX(32), B->ScaleY(4));
         D->FitToDeviceScale(false);
         D->SetEnabled(false);
       }},
      {"button_states", 287, 84, BuildButtons},
      {"button_default", 194, 44, BuildDefaultButton},
      {"checkbox_states", 248, 72, BuildCheckBoxes},
      {"uninstaller_check_box", 320, 30, BuildUninstallerCheckBox},
      {"radio_states", 248, 74, BuildRadioButtons},
      {"list_box", 164, 154, BuildListBox},
      {"edit_states", 246, 72, BuildEditBoxes},
      {"edit_buttons", 216, 72, BuildEditButtons},
      {"message_box_question", 520, 140,
       [](TFramePanel* B) {
         BuildMessageBox(B, u"Are you sure you want to uninstall Qorvane Studio from this Mac?", {},
                         {u"Uninstall", u"Cancel"});
       }},
      {"message_box_wrapped", 520, 190,
       [](TFramePanel* B) {
         BuildMessageBox(B,
                         u"Qorvane Studio was removed. Some files could not be deleted because another "
                         u"program still uses them; remove them by hand after a restart.\rSee the log "
                         u"for the list of files.",
                         u"&Open the log now", {u"Ok"});
       }},
      {"tabs_left", 230, 90,
       [](TFramePanel* B) { AddTabs(B, 222, 82, {TabCaptions.begin(), TabCaptions.begin() + 3}, 1); }},
      {"tabs_centred", 230, 90,
       [](TFramePanel* B) {
         AddTabs(B, 222, 82, {TabCaptions.begin(), TabCaptions.begin() + 3}, 0,
                 [](TThemedTabControl* T) { T->SetTabAlign(tba_Center); });
       }},
      {"tabs_scrolled", 150, 90,
       [](TFramePanel* B) {
         TThemedTabControl* T = AddTabs(B, 142, 82, TabCaptions, 2);
         T->Arrows[0]->Click();
       }},
      {"tabs_all", 150, 90,
       [](TFramePanel* B) {
         AddTabs(B, 142, 82, TabCaptions, 4, [](TThemedTabControl* T) { T->SetLayoutMode(tlm_AllTabs); });
       }},
      {"popup_menu", 90, 90, BuildPopupMenu},
      {"combo_boxes", 280, 38, BuildComboBoxes},
      {"scrollbar_states", 136, 140, BuildScrollBars},
      {"speedbutton_states", 366, 40, BuildSpeedButtons},
  };
  return Table;
}

std::vector<uint8_t> ReadBytes(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>()};
}

bool WriteBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  std::error_code Ec;
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path(), Ec);
  std::ofstream F(Path, std::ios::binary | std::ios::trunc);
  F.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
  return bool(F);
}

bool WritePng(const std::string& Path, const platform::PngImage& I) {
  std::vector<uint8_t> Bytes;
  return platform::EncodePng(I.Rgba.data(), I.Width, I.Height, size_t(I.Width) * 4, Bytes) && WriteBytes(Path, Bytes);
}

// Differing pixels opaque red; the others the actual pixel at a quarter alpha.
platform::PngImage Difference(const platform::PngImage& Actual, const platform::PngImage& Want) {
  platform::PngImage D = Actual;
  for (size_t I = 0; I + 3 < D.Rgba.size(); I += 4) {
    const bool Same = Want.Width == Actual.Width && Want.Height == Actual.Height &&
                      std::equal(D.Rgba.begin() + std::ptrdiff_t(I), D.Rgba.begin() + std::ptrdiff_t(I + 4),
                                 Want.Rgba.begin() + std::ptrdiff_t(I));
    if (Same) {
      D.Rgba[I + 3] = uint8_t(D.Rgba[I + 3] / 4);
    } else {
      D.Rgba[I] = 255;
      D.Rgba[I + 1] = 0;
      D.Rgba[I + 2] = 0;
      D.Rgba[I + 3] = 255;
    }
  }
  return D;
}

class ReferenceImagesTest : public kxtest::DrawFormTest {
 protected:
  // Styles and their cached states are made before the tests count objects.
  static void SetUpTestSuite() {
    (void)SharedStyleRaster();
    // Pixel converters are made on first use and kept with their formats.
    for (TPixelFormat* F : {pfA8R8G8B8, pfR8G8B8, pfA8R8G8B8Premul, pfA8}) (void)GetPixelConverter(F, F);
    // The icon service and its package, and the focus pattern.
    TImage* Icon = GetMessageBoxIcon(dit_Question).Image;
    ReleaseImage(Icon);
    TRef<TCustomStyle> Style = MakeRef<TCustomStyle>(GetStylesStore(0)->GetItem(u"checkbox"), false, 1.0f);
    (void)GetFocusPattern(Style.Get());
    StyleDevice = New<TReferenceDevice>(1.0f);
    for (int32_t Theme = 0; Theme < 2; ++Theme)
      for (int32_t S = 1; S <= 2; ++S) {
        StyleDevice->ScaleX = StyleDevice->ScaleY = 96.0f * float(S);
        Styles[Theme][S - 1] = New<TControlStyles>(GetStylesStore(Theme), StyleDevice);
      }
  }
  static void TearDownTestSuite() {
    for (auto& T : Styles)
      for (TControlStyles*& S : T) Free(std::exchange(S, nullptr));
    Free(std::exchange(StyleDevice, nullptr));
  }

  // The case painted at Theme (0 light, 1 dark) and Scale, as RGBA: one
  // frame-event bracket of a shown frame form paints it.
  //
  // The screen has one backing scale, that of the first window made (font
  // sizes and the form's DPI follow it), and a window's wrapper stays in the
  // list after its form is gone. So every picture's window is the first one
  // of its own: the wrappers it made go with it, as in a program whose only
  // window has that scale.
  platform::PngImage Render(const TReferenceCase& Case, int32_t Theme, int32_t Scale) {
    Windows.BackingScale = Scale;
    const uint8_t OldDark = DarkTheme;
    DarkTheme = uint8_t(Theme);
    EXPECT_EQ(ViewWrapperList->GetCount(), 0) << "a window made before the picture's decides its scale";
    auto* F = New<TDrawFrameForm>(true);
    Forms.push_back(F);
    F->SetClientSize({Case.Width * Scale, Case.Height * Scale});
    F->Show();
    EXPECT_EQ(GetScreenDPI().Y, 96 * Scale) << Case.Name;
    EXPECT_EQ(F->Device->ScaleY, 96.0f * float(Scale)) << Case.Name;
    TReferenceRoot* Root = New<TReferenceRoot>(F->RootFrame);
    // A store of its own for every picture: what the styled controls keep in
    // a store's items (parsed styles, pictures with their textures) goes
    // with it.
    TStylesStore* Store = LoadStylesStore(Theme);
    StyleDevice->ScaleX = StyleDevice->ScaleY = 96.0f * float(Scale);
    TControlStyles* Own = New<TControlStyles>(Store, StyleDevice);
    Store->Release();
    Root->Styles = Own;
    Root->SetSize(Root->ScaleX(Case.Width), Root->ScaleY(Case.Height));
    TFramePanel* Back = CreateFramePanel(Root->CreateChildFrame(), u"back");
    Back->SetSize(Root->Width, Root->Height);
    Back->SetColor(Root->Styles->DialogColor);
    Case.Build(Back);
    F->BeginEvents(1);
    F->EndEvents();
    platform::PngImage Out;
    const auto& Sink = this->Sink(F);
    Out.Width = int32_t(Sink.FrameWidth());
    Out.Height = int32_t(Sink.FrameHeight());
    Out.Rgba.assign(Sink.ReadFrame().begin(), Sink.ReadFrame().end());
    for (size_t I = 0; I + 3 < Out.Rgba.size(); I += 4) std::swap(Out.Rgba[I], Out.Rgba[I + 2]);  // BGRA
    Root->SetFrame(nullptr);  // the form keeps its root frame
    Root->Release();
    Own->Release();
    Forget(F);
    Free(F);
    while (ViewWrapperList->GetCount() > 0) Free(ViewWrapperList->Extract(ViewWrapperList->GetCount() - 1));
    FreeEngine();
    FreeScreen();
    FreePendingHandlers();
    DarkTheme = OldDark;
    return Out;
  }

  static inline TReferenceDevice* StyleDevice = nullptr;
  static inline TControlStyles* Styles[2][2] = {};
};

TEST_F(ReferenceImagesTest, EveryCaseMatchesItsReference) {
  const bool Update = [] {
    const char* V = std::getenv("KX_UPDATE_REFERENCES");
    return V && std::string(V) == "1";
  }();
  const std::string RefDir = std::string(KX_SOURCE_DIR) + "/tests/data/reference/";
  const std::string OutDir = std::string(KX_REFERENCE_OUT_DIR) + "/";
  for (const TReferenceCase& C : Cases())
    for (int32_t Theme = 0; Theme < 2; ++Theme)
      for (int32_t Scale = 1; Scale <= 2; ++Scale) {
        const std::string Name =
            std::string(C.Name) + (Theme ? "_dark_" : "_light_") + std::to_string(Scale) + "x.png";
        const platform::PngImage Actual = Render(C, Theme, Scale);
        ASSERT_EQ(Actual.Width, C.Width * Scale) << Name;
        ASSERT_EQ(Actual.Height, C.Height * Scale) << Name;
        if (Update) {
          EXPECT_TRUE(WritePng(RefDir + Name, Actual)) << RefDir + Name;
          continue;
        }
        platform::PngImage Want;
        const std::vector<uint8_t> Bytes = ReadBytes(RefDir + Name);
        const bool Read = !Bytes.empty() && platform::DecodePng(Bytes, int64_t(1) << 24, 4096, Want);
        if (Read && Want.Width == Actual.Width && Want.Height == Actual.Height && Want.Rgba == Actual.Rgba) continue;
        const std::string ActualPath = OutDir + Name, DiffPath = OutDir + "diff_" + Name;
        WritePng(ActualPath, Actual);
        if (Read) WritePng(DiffPath, Difference(Actual, Want));
        ADD_FAILURE() << Name << (Read ? " differs from its reference" : " has no readable reference")
                      << "; actual: " << ActualPath << (Read ? "; difference: " + DiffPath : std::string())
                      << " (KX_UPDATE_REFERENCES=1 scripts/test rewrites the references)";
      }
  // The shared focus pattern took a texture store at its first draw.
  ReleaseFocusPattern();
}

}  // namespace
