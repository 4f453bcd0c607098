/*
 * Runs a push button whose look and measures come from the "btn" style item. A TButtonStyle kept
 * in that item's object list supplies width, margins and text height, while the item's named
 * states supply the pictures. Mouse, keyboard and focus handlers set flags and call
 * UpdateButtonState, which picks the state, drops the old picture and places the caption.
 * EnsureView makes the new picture when painting or its bounds need it, and a separate hit view
 * decides where the pointer counts as inside. The module's init installs this button as the global
 * creator and its final puts the earlier one back.
 */
#include "Src/Composite/Controls/kxStyledButton.h"

#include <algorithm>
#include <cmath>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "core/Rounding.h"
#include "core/kxLists.h"
#include "drawing/kxControlStylesUtils.h"
#include "services/kxIni.h"

namespace {

TButtonCreatorFunc PrevButtonCreator = nullptr;

// Part Index of a comma-separated list of numbers; missing, unreadable and
// non-finite parts give Default, the others are held to +-4096 units.
float ListNumber(TIniItem* Key, int32_t Index, float Default) {
  if (!Key) return Default;
  const TByteString& V = Key->Value;
  const int32_t Len = V.Length();
  int32_t Start = 0;
  // Steps over Index commas. In "3,,7" index 2 starts at offset 3 and reads 7, while index 1 finds
  // an empty part and gives Default.
  for (int32_t I = 0; I < Index; ++I) {
    while (Start < Len && V.ByteAt(Start) != ',') ++Start;
    if (Start >= Len) return Default;
    ++Start;
  }
  int32_t End = Start;
  while (End < Len && V.ByteAt(End) != ',') ++End;
  if (End <= Start) return Default;
  // NaN marks text that cannot be read, which SaneDesignUnits then turns into Default.
  return SaneDesignUnits(V.ToFloatDef(Start, End - Start, std::nan("")), Default);
}

}  // namespace

// ---- TButtonStyle ----

void TButtonStyle::Init(TStyleItem* AItem) {
  Item = AItem;
  TIniList* Section = AItem ? AItem->Section : nullptr;
  const int32_t W = TIniItem::ReadInteger(TIniList::FindKey(Section, u"def_w"), 85);
  DefWidth = std::clamp(W, -int32_t(MaxStyleDesignUnits), int32_t(MaxStyleDesignUnits));
  TIniItem* Marg = TIniList::FindKey(Section, u"content_marg");
  // The order is left, top, right, bottom, in unscaled units. A list "8,3" gives 8, 3, 5, 5, and a
  // missing key gives 5 for all four.
  for (int32_t I = 0; I < 4; ++I) ContentMargins[I] = ListNumber(Marg, I, 5.0f);
}

int32_t TButtonStyle::MarginX(double ScaleX) const {
  return RoundHalfEven((double(ContentMargins[0]) + ContentMargins[2]) * ScaleX);
}

int32_t TButtonStyle::MarginY(double ScaleY) const {
  return RoundHalfEven((double(ContentMargins[1]) + ContentMargins[3]) * ScaleY);
}

// The right and bottom edges come from the summed margins, so the content is exactly W - MarginX
// wide, the reverse of what ContentWidth adds. With margins of 5 at scale 1.5 and W 100, Left is 8
// (7.5 rounded), MarginX is 15 and Right is 93; rounding each side alone would take 16.
TRect TButtonStyle::GetContentRect(int32_t W, int32_t H, double ScaleX, double ScaleY) const {
  TRect R;
  R.Left = RoundHalfEven(ContentMargins[0] * ScaleX);
  R.Top = RoundHalfEven(ContentMargins[1] * ScaleY);
  R.Right = R.Left + W - MarginX(ScaleX);
  R.Bottom = R.Top + H - MarginY(ScaleY);
  return R;
}

TPoint TButtonStyle::GetPreferredSize(TDrawFrame* Frame, double ScaleX, double ScaleY) {
  // Measured once and kept without the scale, so later calls at other scales only multiply: 24
  // measured at 1.5 is kept as 16 and gives 32 at 2.0. Until there is an item, a frame and a
  // positive scale it stays 0 and is tried again on the next call.
  if (TextHeight == 0 && Item && Frame && ScaleY > 0) {
    TStyleState* Def = Item->GetState(u"def", float(ScaleY));
    TFontSize Size = EmptyFontSize;
    Frame->GetFontSize(Size, Def->Font);
    TextHeight = Size.Metrics[2] / ScaleY;
  }
  return {RoundHalfEven(DefWidth * ScaleX), RoundHalfEven(ScaleY * TextHeight) + MarginY(ScaleY)};
}

// Buttons that share a style item share one TButtonStyle, found by class in the item's list and
// added on first use. The result is null without styles or without that list, so users of Style
// test it.
TButtonStyle* GetButtonStyle(TFrameControl* Button) {
  TControlStyles* Styles = Button ? Button->GetStyles() : nullptr;
  if (!Styles) return nullptr;
  TStyleItem* Item = Styles->GetStyleItem(u"btn");
  TList* L = TStyleItem::GetObjects(Item);
  if (!L) return nullptr;
  int32_t I = 0;
  if (L->FindClass(TButtonStyle::ClassInfo(), I)) return static_cast<TButtonStyle*>(L->GetItem(I));
  TButtonStyle* S = New<TButtonStyle>();
  S->Init(Item);
  L->Add(S);
  return S;
}

// ---- TStyledButton ----

void TStyledButton::Create(TDrawFrame* AFrame) {
  TFrameButton::Create(AFrame);
  // Style has to be set before UpdateSize, as ConstrainSize leaves the size to the base class
  // without it.
  Style = GetButtonStyle(this);
  FocusHelper = FocusHelperFunc ? FocusHelperFunc(this) : nullptr;
  if (FocusHelper) FocusHelper->Subscribe(cnChanged, this);
  UpdateSize();
}

void TStyledButton::Dispose() {
  TFrameButton::Dispose();
  ReleaseView(HitView);
  ReleaseView(View);
  State = nullptr;
}

double TStyledButton::GetScaleX() {
  TControlStyles* S = GetStyles();
  return S ? S->ScaleX : 1.0;
}

double TStyledButton::GetScaleY() {
  TControlStyles* S = GetStyles();
  return S ? S->ScaleY : 1.0;
}

int32_t TStyledButton::ContentWidth() {
  const int32_t MX = Style ? Style->MarginX(GetScaleX()) : 0;
  return (Caption ? Caption->GetPreferredWidth() : 0) + MX;
}

// W is the outer width: the margins come off before the caption is measured and the vertical ones
// are added to its height.
int32_t TStyledButton::ContentHeight(int32_t W) {
  const int32_t MX = Style ? Style->MarginX(GetScaleX()) : 0;
  const int32_t MY = Style ? Style->MarginY(GetScaleY()) : 0;
  return (Caption ? Caption->GetHeightForWidth(W - MX) : 0) + MY;
}

void TStyledButton::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  TFrameButton::ConstrainSize(AWidth, AHeight);
  if (!Style) return;
  const TPoint P = Style->GetPreferredSize(Frame, GetScaleX(), GetScaleY());
  // Bit 4 fits the size to the content, bit 1 makes the preferred size a minimum and bit 2 a
  // maximum; 1 and 2 together force it. With flags 5 and a preferred width of 85, content of 60
  // gives 85 and content of 120 stays 120.
  const uint8_t FW = AutoSizeWidth, FH = AutoSizeHeight;
  if (FW & 4) AWidth = ContentWidth();
  if (FW & 1) AWidth = std::max(AWidth, P.X);
  if (FW & 2) AWidth = std::min(AWidth, P.X);
  // Comes after the width is settled, because the caption's height depends on it.
  if (FH & 4) AHeight = ContentHeight(AWidth);
  if (FH & 1) AHeight = std::max(AHeight, P.Y);
  if (FH & 2) AHeight = std::min(AHeight, P.Y);
}

int32_t TStyledButton::GetPreferredWidth() {
  int32_t W = ContentWidth();
  if (!Style || !(AutoSizeWidth & 3)) return W;
  const TPoint P = Style->GetPreferredSize(Frame, GetScaleX(), GetScaleY());
  if (AutoSizeWidth & 1) W = std::max(W, P.X);
  if (AutoSizeWidth & 2) W = std::min(W, P.X);
  return W;
}

int32_t TStyledButton::GetHeightForWidth(int32_t AWidth) {
  if (!Style) return ContentHeight(AWidth);
  const TPoint P = Style->GetPreferredSize(Frame, GetScaleX(), GetScaleY());
  // Minimum and maximum together leave only the preferred height, so the caption need not be
  // measured.
  if ((AutoSizeHeight & 3) == 3) return P.Y;
  int32_t H = ContentHeight(AWidth);
  if (AutoSizeHeight & 1) H = std::max(H, P.Y);
  if (AutoSizeHeight & 2) H = std::min(H, P.Y);
  return H;
}

// The first matching condition wins, so disabled beats pressed and pressed beats hot. A mouse
// press dragged off the button shows "hot" instead of "down" until the pointer returns.
void TStyledButton::UpdateButtonState() {
  if (!Style || !Style->Item) return;
  const char16_t* Name;
  if (!IsEnabled())
    Name = u"disabled";
  else if (Down || KeyDown || (MouseDown && Hot))
    Name = u"down";
  else if (Hot || MouseDown)
    Name = u"hot";
  else if ((Focused && FocusHelper && FocusHelper->IsFocusShown()) || IsDefaultLook())
    Name = u"focused";
  else
    Name = u"def";
  TStyleState* S = Style->Item->GetState(Name, float(GetScaleX()));
  // Nothing needs redoing only if the state is the same and the picture was made for the current
  // size.
  if (S == State && View && View->KeyW == Width && View->KeyH == Height) return;
  State = S;
  if (!View && (Width <= 0 || Height <= 0)) return;
  // The old picture belongs to another state or size; EnsureView makes the next one from State.
  ReleaseView(View);
  LayoutButtonCaption();
  InvalidateFrameControl();
}

void TStyledButton::LayoutButtonCaption() {
  if (!Caption || !Style) return;
  const TRect R = Style->GetContentRect(Width, Height, GetScaleX(), GetScaleY());
  Caption->SetExtent({R.Right - R.Left, R.Bottom - R.Top});
  Caption->SetPosition(R.Left, R.Top);
  // A negative caption baseline means none and is passed on as -1; otherwise the top margin is
  // added, so 12 inside the caption with Top 5 gives 17.
  Baseline = Caption->Baseline < 0 ? -1 : R.Top + Caption->Baseline;
}

bool TStyledButton::EnsureView() {
  if (State && !View && Width > 0 && Height > 0) View = State->GetView(Width, Height);
  return View != nullptr;
}

void TStyledButton::SetHot(bool V) {
  if (V == Hot) return;
  Hot = V;
  UpdateButtonState();
}

void TStyledButton::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  TFrameButton::HandleEvent(Sender, Code, Data);
  if (Sender == FocusHelper && Code == cnChanged) UpdateButtonState();
}

void TStyledButton::DeviceChanged() {
  UpdateSize();
  UpdateButtonState();
}

void TStyledButton::GetPaintBounds(TRect& Rect) {
  if (EnsureView()) UnionRect(Rect, {0, 0, View->Width, View->Height});
}

void TStyledButton::Paint(TDrawSurface* Surface) {
  if (EnsureView()) View->Draw(Surface, 0, 0, {0, 0, Width, Height});
}

void TStyledButton::MouseEvent(TMouseData* Mouse) {
  TFrameButton::MouseEvent(Mouse);
  if (!IsEnabled()) return;
  switch (Mouse->Action) {
    case mMove:
      // Tested against the hit view, not the rectangle, so Hot follows the shape of the button.
      SetHot(TStageView::HitTest(HitView, Mouse->Position.X, Mouse->Position.Y));
      break;
    case mDown:
      if (!Mouse->Captured && Mouse->Button == 1 && Hot) {
        MouseDown = true;
        if (GetTabStop()) SetFocus();
        UpdateButtonState();
      }
      break;
    case mUp:
      if (Mouse->Button == 1 && MouseDown) {
        // The pressed look is cleared before Click runs. If the pointer has left the button Hot is
        // false, and the release ends the press without a click.
        MouseDown = false;
        UpdateButtonState();
        if (Hot) Click();
      }
      break;
    default:
      break;
  }
}

void TStyledButton::MouseLeave() {
  TFrameButton::MouseLeave();
  SetHot(false);
}

void TStyledButton::EnabledChanged() {
  TFrameButton::EnabledChanged();
  // GetFont gives a disabled button another text colour, so the caption has to fetch its font
  // again.
  UpdateChildrenFont();
  UpdateButtonState();
}

void TStyledButton::Resized() {
  // The hit view is made for one size and must be replaced on each resize; with an empty size
  // there is none.
  ReleaseView(HitView);
  if (Style && Style->Item && Width > 0 && Height > 0)
    HitView = Style->Item->GetState(u"hittest", float(GetScaleX()))->GetView(Width, Height);
  UpdateButtonState();
  TFrameButton::Resized();
}

void TStyledButton::FocusChanged() {
  // Losing focus cancels a press under way, so a later release of the mouse or the space key does
  // not click.
  if (!Focused) {
    MouseDown = false;
    KeyDown = false;
  }
  TFrameButton::FocusChanged();
  UpdateButtonState();
}

void TStyledButton::KeyEvent(TKeyboardData* Data) {
  TFrameButton::KeyEvent(Data);
  if (!IsEnabled() || Data->Handled || Data->Key != 32) return;
  if (Data->Action == kDown) {
    Data->Handled = true;
    // Repeated down events while the key is held are handled but change nothing. The click comes
    // on release, and only if the press was seen here.
    if (!KeyDown) {
      KeyDown = true;
      UpdateButtonState();
    }
  } else if (Data->Action == kUp && KeyDown) {
    Data->Handled = true;
    KeyDown = false;
    UpdateButtonState();
    Click();
  }
}

void TStyledButton::GetFont(TFontParams& Font) {
  TFrameButton::GetFont(Font);
  if (IsEnabled()) return;
  if (TControlStyles* S = GetStyles()) Font.Colors.Color = ExtractRGB(S->Shadow3D);
}

bool TStyledButton::HitTest(int32_t X, int32_t Y) { return TStageView::HitTest(HitView, X, Y); }

void TStyledButton::CaptionChanged() {
  TFrameButton::CaptionChanged();
  // The caption's measures feed ContentWidth and ContentHeight, so new text can change the
  // button's size.
  UpdateSize();
}

void TStyledButton::DefaultChanged() { UpdateButtonState(); }

void TStyledButton::DownChanged() { UpdateButtonState(); }

void TStyledButton::SetAutoSizeWidth(uint8_t Flags) {
  TFrameButton::SetAutoSizeWidth(Flags);
  UpdateSize();
}

void TStyledButton::SetAutoSizeHeight(uint8_t Flags) {
  TFrameButton::SetAutoSizeHeight(Flags);
  UpdateSize();
}

TFrameButton* CreateStyledButton(TDrawFrame* Frame, const UnicodeString& Name) {
  TStyledButton* B = New<TStyledButton>(Frame);
  B->SetName(Name);
  return B;
}

// ---- module ----

void kxStyledButton_Init() {
  // Saved so that final can put it back. Modules that replace ButtonCreator must finish in reverse
  // order, or final would overwrite a creator installed later.
  PrevButtonCreator = ButtonCreator;
  ButtonCreator = CreateStyledButton;
}

void kxStyledButton_Final() {
  ButtonCreator = PrevButtonCreator;
  PrevButtonCreator = nullptr;
}
