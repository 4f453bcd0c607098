/*
 * Builds and runs a modal message box with an icon, wrapped text lines, check boxes and a row of
 * buttons. BreakMessageText and LayoutMessageBox only compute, from a measuring callback and from
 * plain sizes; TFrameMessageBox creates the controls and applies the results in Relayout. Each
 * added line, check box or button triggers a new layout, which also resizes the window.
 * ShowMessageBox fills the box, runs it and turns the button click recorded in Result into the
 * returned index.
 */
#include "Src/Composite/Controls/kxFrameMessageBox.h"

#include <algorithm>
#include <utility>

#include "Src/Composite/Controls/kxFrameCaption.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "app/kxDrawFormServices.h"
#include "core/Rounding.h"
#include "core/kxLists.h"
#include "imaging/kxImage.h"

// Each ampersand goes, doubled ones too: "A&&B" becomes "AB".
UnicodeString StripAmpersands(const UnicodeString& Text) {
  UnicodeString R;
  R.reserve(Text.size());
  for (char16_t C : Text)
    if (C != u'&') R += C;
  return R;
}

// ---- wrapping ----

std::vector<int32_t> BreakMessageText(const UnicodeString& Text, int32_t WrapWidth, const TTextMeasure& Measure) {
  // The result holds line lengths in characters, blanks at line ends included, so they add up to
  // the text length and the caller can cut the text by summing them.
  const int32_t N = int32_t(Text.size());
  // Ends[0] = 0, then every place a line may end: after a blank that a
  // non-blank follows, and the end of the text.
  std::vector<int32_t> Ends{0};
  // Characters up to 32 count as blanks. For "ab", two blanks and "cd", the only break inside the
  // text is at 4, so Ends becomes 0, 4, 6.
  for (int32_t K = 1; K < N; ++K)
    if (Text[size_t(K - 1)] <= 32 && Text[size_t(K)] > 32) Ends.push_back(K);
  if (N > 0) Ends.push_back(N);
  const int32_t M = int32_t(Ends.size()) - 1;
  // An empty text still yields one line of length 0, which keeps blank paragraphs visible.
  if (M == 0) return {0};
  // Sums[J]: the estimated width up to Ends[J], each word measured once.
  std::vector<int64_t> Sums(size_t(M) + 1, 0);
  // A sum of separately measured words may differ from the width of the joined text, so it only
  // supplies a starting guess that Fits then corrects.
  for (int32_t J = 1; J <= M; ++J)
    Sums[size_t(J)] = Sums[size_t(J - 1)] + Measure(Ends[size_t(J - 1)], Ends[size_t(J)] - Ends[size_t(J - 1)]);

  std::vector<int32_t> Lines;
  int32_t S = 0;
  auto Fits = [&](int32_t J) { return Measure(Ends[size_t(S)], Ends[size_t(J)] - Ends[size_t(S)]) <= WrapWidth; };
  while (S < M) {
    // The last end whose estimate fits, at least the first one.
    const auto First = Sums.begin() + S + 1, Last = Sums.begin() + M + 1;
    // Finds the first sum above the limit and steps back one. With sums 0, 30, 70, 100 and a wrap
    // width of 75 the guess from the start is end 2.
    int32_t E = int32_t(std::upper_bound(First, Last, Sums[size_t(S)] + WrapWidth) - Sums.begin()) - 1;
    // A first word wider than WrapWidth gets a line of its own, unbroken. This also guarantees
    // that S advances and the outer loop ends.
    E = std::max(E, S + 1);
    bool Known = false;  // E is known to fit, or E + 1 known not to
    while (E > S + 1 && !Fits(E)) {
      --E;
      Known = true;
    }
    // After shrinking, the next end has just been measured as too wide, so growing is tried only
    // when the first guess held.
    if (!Known)
      while (E < M && Fits(E + 1)) ++E;
    Lines.push_back(Ends[size_t(E)] - Ends[size_t(S)]);
    S = E;
  }
  return Lines;
}

// ---- layout ----

TMessageBoxPlaces LayoutMessageBox(const TMessageBoxParts& Parts) {
  // Every fixed distance is scaled and rounded on its own; the sizes in Parts are used as they
  // come, already in pixels.
  const auto Sc = [&](int32_t V) { return RoundHalfEven(double(V) * Parts.Scale); };
  TMessageBoxPlaces P;
  const int32_t NB = int32_t(Parts.Buttons.size());
  // Margins at both ends plus the gaps between buttons. Two 80 wide buttons at scale 1 need 10 + 8
  // + 10 + 160 = 188.
  P.MinWidth = Sc(10) + (NB - 1) * Sc(8) + Sc(10);
  for (const TPoint& B : Parts.Buttons) P.MinWidth += B.X;

  int32_t LinesHeight = 0, TextWidth = 0;
  for (const TPoint& L : Parts.Lines) {
    LinesHeight += L.Y;
    TextWidth = std::max(TextWidth, L.X);
  }
  int32_t ContentHeight;
  if (Parts.Icon.X >= 1) {
    // Icon and text block are centred on each other within the taller one. At scale 1, a 32 x 32
    // icon beside one 20 pixel line puts the icon at (24, 24) and the text at (72, 30).
    ContentHeight = std::max(Parts.Icon.Y, LinesHeight);
    P.IconPos = {Sc(24), Sc(24) + (ContentHeight - Parts.Icon.Y) / 2};
    P.TextX = Sc(24) + Parts.Icon.X + Sc(16);
  } else {
    ContentHeight = LinesHeight;
    P.TextX = Sc(16);
  }
  int32_t Y = Sc(24) + (ContentHeight - LinesHeight) / 2;
  for (const TPoint& L : Parts.Lines) {
    P.Lines.push_back({P.TextX, Y});
    Y += L.Y;
  }
  if (!Parts.CheckBoxes.empty()) {
    // From here ContentHeight doubles as the running position of the check boxes. Continuing the
    // example with 32, the first box lands at 24 + 15 + 33 = 72.
    ++ContentHeight;
    for (const TPoint& C : Parts.CheckBoxes) {
      P.CheckBoxes.push_back({P.TextX, Sc(24) + Sc(15) + ContentHeight});
      ContentHeight += C.Y;
      TextWidth = std::max(TextWidth, C.X);
    }
  }
  P.PanelHeight = ContentHeight + Sc(24) + Sc(24);
  P.Width = std::max({P.TextX + TextWidth + Sc(16), P.MinWidth, Sc(250)});
  // Odd sizes grow by one pixel. This must come before the button panel is placed, as its width,
  // its top and the button positions derive from these values.
  if (P.Width % 2) ++P.Width;
  if (P.PanelHeight % 2) ++P.PanelHeight;

  // The panel is twice as high as the first button; with no buttons it has no height.
  P.ButtonPanelSize = {P.Width, NB ? 2 * Parts.Buttons[0].Y : 0};
  P.ButtonPanelPos = {0, P.PanelHeight};
  P.Buttons.resize(size_t(NB));
  // Buttons are placed from the right edge leftward, so the last one is rightmost. With a width of
  // 288 and two 80 wide buttons, the last starts at 198 and the first at 110.
  int32_t X = P.Width - Sc(10);
  for (int32_t I = NB - 1; I >= 0; --I) {
    const TPoint& B = Parts.Buttons[size_t(I)];
    X -= B.X;
    P.Buttons[size_t(I)] = {X, (P.ButtonPanelSize.Y - B.Y) / 2};
    X -= Sc(8);
  }
  P.ClientSize = {P.Width, P.ButtonPanelPos.Y + P.ButtonPanelSize.Y};
  return P;
}

// ---- the component ----

namespace {

template <class T>
T* ItemOf(TList* L, int32_t I) {
  // The cast is unchecked, so a list must hold only objects of the class it is read as.
  return L ? static_cast<T*>(L->GetItem(I)) : nullptr;
}

int32_t CountOf(TList* L) { return L ? L->GetCount() : 0; }

}  // namespace

void TFrameMessageBox::Dispose() {
  // Each field is cleared before its list is freed, so code running during the teardown finds
  // null, which CountOf and HandleEvent accept.
  Free(std::exchange(Buttons, nullptr));
  Free(std::exchange(Lines, nullptr));
  Free(std::exchange(CheckBoxes, nullptr));
  TFormComponent::Dispose();
}

void TFrameMessageBox::InitControls() {
  // Buttons exists from the start because AddButton uses it without a check; Lines and CheckBoxes
  // are created on first use.
  Buttons = New<TList>();
  TControlStyles* Styles = GetStyles();
  TextPanel = CreateFramePanel(CreateChildFrame(), {});
  if (Styles) TextPanel->SetColor(Styles->DialogColor);
  ButtonPanel = CreateFramePanel(CreateChildFrame(), {});
  if (Styles) ButtonPanel->SetColor(Styles->BackColor);
  IconImage = CreateFrameImage(TextPanel->CreateChildFrame());
  if (Root) Root->GetEvents()->Subscribe(cnResized, this);
}

void TFrameMessageBox::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  TFormComponent::HandleEvent(Sender, Code, Data);
  if (Code == cnResized && Sender == Root) {
    Relayout();
  } else if (Code == cnClick && Sender && Sender->InheritsFrom(TFrameButton::ClassInfo())) {
    // Only clicks of buttons in the Buttons list end the dialog.
    const int32_t I = Buttons ? Buttons->IndexOf(Sender) : -1;
    if (I >= 0) {
      // Stored before EndModal, since ShowMessageBox reads Result once the modal loop returns.
      Result = I;
      if (Services) Services->EndModal(1);
    }
  }
}

TFrameButton* TFrameMessageBox::AddButton(const UnicodeString& Text) {
  if (!ButtonCreator || !ButtonPanel) return nullptr;
  TFrameButton* B = ButtonCreator(ButtonPanel->CreateChildFrame(), {});
  if (!B) return nullptr;
  B->SetAutoSizeWidth(5);
  B->GetCaption()->SetText(StripAmpersands(Text));
  B->GetEvents()->Subscribe(cnClick, this);
  // The position in this list becomes Result on a click, so the order of the AddButton calls
  // determines the answers.
  Buttons->Add(B);
  Relayout();
  return B;
}

void TFrameMessageBox::AddTextLine(const UnicodeString& Text, int32_t WrapWidth) {
  if (!TextPanel) return;
  const UnicodeString Line = StripAmpersands(Text);
  if (!Lines) Lines = New<TList>();
  // This caption serves first as the measuring tool for BreakMessageText and then as the first
  // line. At least one length comes back, so it is not left over unused.
  TFrameCaption* C = CreateFrameCaption(TextPanel->CreateChildFrame(), {});
  const std::vector<int32_t> Lengths = BreakMessageText(Line, WrapWidth, [&](int32_t Start, int32_t Count) {
    C->SetText(Line.substr(size_t(Start), size_t(Count)));
    return C->GetPreferredWidth();
  });
  int32_t Start = 0;
  for (size_t I = 0; I < Lengths.size(); ++I) {
    if (I > 0) C = CreateFrameCaption(TextPanel->CreateChildFrame(), {});
    C->SetText(Line.substr(size_t(Start), size_t(Lengths[I])));
    // The caption needs its final size now, because Relayout reads only Width and Height.
    C->SizeToWidth(C->GetPreferredWidth());
    Lines->Add(C);
    Start += Lengths[I];
  }
  Relayout();
}

int32_t TFrameMessageBox::AddText(const UnicodeString& Text, char16_t Separator, int32_t WrapWidth) {
  const int32_t Before = CountOf(Lines);
  size_t Start = 0;
  for (;;) {
    // Each separator starts a new line, so two in a row produce an empty line and one at the end
    // adds an empty last line.
    const size_t End = Text.find(Separator, Start);
    AddTextLine(Text.substr(Start, End == UnicodeString::npos ? UnicodeString::npos : End - Start), WrapWidth);
    if (End == UnicodeString::npos) break;
    Start = End + 1;
  }
  // Counts captions after wrapping, which can be more than the number of separated parts.
  return CountOf(Lines) - Before;
}

void TFrameMessageBox::AddCheckBox(TFrameCheckBox* CheckBox) {
  if (!CheckBox) return;
  if (!CheckBoxes) CheckBoxes = New<TList>();
  // The check box should already have its size and be a child of TextPanel: the layout gives it a
  // position relative to that panel and does not resize it.
  CheckBoxes->Add(CheckBox);
  Relayout();
}

TFrameButton* TFrameMessageBox::GetButton(int32_t AIndex) const { return ItemOf<TFrameButton>(Buttons, AIndex); }

void TFrameMessageBox::Relayout() {
  // Nothing can be placed before both panels exist.
  if (!TextPanel || !ButtonPanel) return;
  TMessageBoxParts In;
  TControlStyles* Styles = GetStyles();
  In.Scale = Styles ? Styles->ScaleX : 1.0;
  if (IconImage) In.Icon = {IconImage->Width, IconImage->Height};
  const auto SizeOf = [](TFrameControl* C) { return TPoint{C->Width, C->Height}; };
  for (int32_t I = 0; I < CountOf(Lines); ++I) In.Lines.push_back(SizeOf(ItemOf<TFrameControl>(Lines, I)));
  for (int32_t I = 0; I < CountOf(CheckBoxes); ++I)
    In.CheckBoxes.push_back(SizeOf(ItemOf<TFrameControl>(CheckBoxes, I)));
  for (int32_t I = 0; I < CountOf(Buttons); ++I) In.Buttons.push_back(SizeOf(ItemOf<TFrameControl>(Buttons, I)));
  // Places come back in the order of the sizes passed in, one for each, so the loops below can use
  // the same index for control and position.
  const TMessageBoxPlaces P = LayoutMessageBox(In);

  if (IconImage && In.Icon.X >= 1) IconImage->SetPositionPoint(P.IconPos);
  for (int32_t I = 0; I < CountOf(Lines); ++I) ItemOf<TFrameControl>(Lines, I)->SetPositionPoint(P.Lines[size_t(I)]);
  for (int32_t I = 0; I < CountOf(CheckBoxes); ++I)
    ItemOf<TFrameControl>(CheckBoxes, I)->SetPositionPoint(P.CheckBoxes[size_t(I)]);
  TextPanel->SetSize(P.Width, P.PanelHeight);
  ButtonPanel->SetExtent(P.ButtonPanelSize);
  ButtonPanel->SetPositionPoint(P.ButtonPanelPos);
  for (int32_t I = 0; I < CountOf(Buttons); ++I)
    ItemOf<TFrameControl>(Buttons, I)->SetPositionPoint(P.Buttons[size_t(I)]);
  SetExtent(P.ClientSize);
  // The window follows the content, so the box grows as parts are added.
  if (Services) Services->SetClientSize(P.ClientSize.X, P.ClientSize.Y);
}

// ---- the form and the call ----

TFrameMessageBox* CreateMessageBoxForm() {
  const bool OldPrefer = PreferDeviceDrawer;
  // The global flag is off only while the form is allocated. It is restored on the exception path
  // as well, so that other forms are not affected.
  PreferDeviceDrawer = false;
  TFormServices* Services = nullptr;
  try {
    Services = AllocForm(ffs_Dialog, true);
  } catch (...) {
    PreferDeviceDrawer = OldPrefer;
    throw;
  }
  PreferDeviceDrawer = OldPrefer;
  if (!Services || !Services->Root) {
    Free(Services);
    return nullptr;
  }
  TFrameMessageBox* Box = New<TFrameMessageBox>(Services->Root, false, true, true);
  // Gives the empty box a valid size before anything is added.
  Box->Relayout();
  return Box;
}

void SetMessageBoxIcon(TFrameImage* ImageControl, TImage* Icon, TPoint IconSize, bool OwnsIcon) {
  if (!ImageControl) {
    // An owned icon is consumed by this call even when there is no control to take it.
    if (OwnsIcon) ReleaseImage(Icon);
    return;
  }
  ImageControl->SetImage(Icon, OwnsIcon, ism_ResetTransformAndAutoSize);
  if (!Icon) return;
  const int32_t W = Icon->Params.Size.CX, H = Icon->Params.Size.CY;
  if (IconSize.X > 0 && IconSize.Y > 0 && W > 0 && H > 0 && (IconSize.X != W || IconSize.Y != H)) {
    // The image is scaled by the ratio of wanted to natural size: a 32 x 32 icon shown at 48 x 48
    // gets a factor of 1.5 on each axis.
    ImageControl->SetTransform({0, 0}, {0, 0}, FlatVector(float(IconSize.X) / float(W), 0),
                               FlatVector(0, float(IconSize.Y) / float(H)));
    // The control's extent must match the scaled picture, since Relayout takes the icon size from
    // it. This function does not lay out the box itself; the next added part does.
    ImageControl->SetExtent(IconSize);
  }
}

TIconImage GetMessageBoxIcon(TDlgIconType Kind) {
  UnicodeString Name;
  if (TIconUtils* U = GetIconUtils()) U->StdIconName(Name, Kind);
  return LoadIconImage(Name, 0, 0);
}

namespace {

// Gives the box's form services back on every way out. A self-drawn form
// holds a reference to its services: it is freed first, which frees the
// control tree and gives that reference back.
struct TServicesRelease {
  TFormServices* Services;
  ~TServicesRelease() {
    if (Services && Services->InheritsFrom(TDrawFormServices::ClassInfo()))
      Free(static_cast<TDrawFormServices*>(Services)->Form);
    Free(Services);
  }
};

}  // namespace

int32_t ShowMessageBox(TFormServices* Owner, const UnicodeString& Text, const UnicodeString& Caption,
                       const UnicodeString& CheckBoxText, const std::vector<UnicodeString>& ButtonTexts,
                       bool& Checked, TImage* Icon, TPoint IconSize, int32_t DefaultIndex, int32_t CancelIndex) {
  TFrameMessageBox* Box = CreateMessageBoxForm();
  if (!Box) {
    // The function owns Icon from the moment it is called, so it is released here too.
    ReleaseImage(Icon);
    return CancelIndex;
  }
  // From here on each return or exception frees the form services, so nothing of the box may be
  // used after this function.
  TServicesRelease Release{Box->Services};
  TFormServices* Services = Box->Services;
  Services->SetCaption(Caption);
  Services->CloseMode = fcm_Hide;

  TFrameCheckBox* Check = nullptr;
  // Without a text or a creator there is no check box, and Checked keeps the caller's value.
  if (!CheckBoxText.empty() && CheckBoxCreator) {
    Check = CheckBoxCreator(Box->TextPanel->CreateChildFrame(), {});
    Check->GetCaption()->SetText(StripAmpersands(CheckBoxText));
    Check->SetChecked(Checked);
    Box->AddCheckBox(Check);
  }
  SetMessageBoxIcon(Box->IconImage, Icon, IconSize, true);

  for (size_t I = 0; I < ButtonTexts.size(); ++I) {
    TFrameButton* B = Box->AddButton(ButtonTexts[I]);
    if (!B) continue;
    if (int32_t(I) == DefaultIndex) {
      B->SetDefault(true);
      B->SetFocus();
    }
    // One button may be both: a question whose safe answer is the default
    // still answers it on Esc.
    if (int32_t(I) == CancelIndex) B->SetCancel(true);
  }
  // A box without button texts gets a single button with index 0, made the default only when
  // DefaultIndex is 0.
  if (ButtonTexts.empty())
    if (TFrameButton* B = Box->AddButton(u"Ok"); B && DefaultIndex == 0) {
      B->SetDefault(true);
      B->SetFocus();
    }
  // A sole button also takes the cancel role, whatever CancelIndex says.
  if (CountOf(Box->Buttons) == 1) Box->GetButton(0)->SetCancel(true);

  // Added after the icon and the buttons; its relayouts therefore produce the final size, which
  // the centring below relies on.
  Box->AddText(Text, u'\r', Box->Scale(420));

  if (Owner && Owner->IsVisible())
    Services->CenterInRect(Owner->GetBounds());
  else
    Services->CenterOnScreen();

  Box->Result = -1;
  const bool ByButton = Services->RunModal(Owner) != 0;
  // RunModal returns nonzero after a button click ended the loop through EndModal(1). Any other
  // way of closing gives CancelIndex.
  const int32_t Answer = ByButton ? Box->Result : CancelIndex;
  // Read before the return, because Release then frees the controls. The state is passed back on
  // cancelling as well.
  if (Check) Checked = Check->GetChecked();
  return Answer;
}

// Same box without a check box. Icon is handed over to ShowMessageBox, which releases it. Note
// that the parameter order differs: DefaultIndex comes before Icon here.
int32_t ShowSimpleMessageBox(TFormServices* Owner, const UnicodeString& Text, const UnicodeString& Caption,
                             const std::vector<UnicodeString>& ButtonTexts, int32_t DefaultIndex, TImage* Icon,
                             TPoint IconSize, int32_t CancelIndex) {
  bool Checked = false;
  return ShowMessageBox(Owner, Text, Caption, {}, ButtonTexts, Checked, Icon, IconSize, DefaultIndex, CancelIndex);
}
