#include "Src/Composite/Controls/kxSimpleTabControlTheme.h"

#include <utility>

#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "Src/Composite/Controls/kxThemedControlUtils.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxBitmapUtils.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "imaging/kxTextElement.h"

namespace {

TFrameControlThemeClass PrevTabThemeClass = nullptr;

// A transparent W x H bitmap; nil for an empty size.
TDirectBitmap* NewCanvas(int32_t W, int32_t H) {
  if (W <= 0 || H <= 0) return nullptr;
  return New<TDirectBitmap>(W, H, pfA8R8G8B8);
}

TImage* ToImage(TDirectBitmap* B) { return B ? ImageFromBitmapFunc(B, true, u"") : nullptr; }

bool HasFlag(const std::string& Key, char C) { return Key.find(C) != std::string::npos; }

}  // namespace

void TSimpleTabControlTheme::Init(TControlStyles* AStyles, TStyleItem* AItem) {
  TFrameTabControlTheme::Init(AStyles, AItem);
}

TTabAlign TSimpleTabControlTheme::GetDefaultAlign() { return tba_Left; }
int32_t TSimpleTabControlTheme::GetReservedInteger() { return 1; }
TObject* TSimpleTabControlTheme::GetReservedObject() { return nullptr; }

void TSimpleTabControlTheme::GetFont(TFontParams& Font) {
  if (Styles) Font = Styles->DefaultFont;
}

int32_t TSimpleTabControlTheme::GetTextHeight(TDrawFrame* Frame) {
  if (!Frame) return 22;
  TFontParams Font{};
  GetFont(Font);
  TTextElement* E = Frame->CreateTextElement(u"Wg", 1, 2, Font, 0);
  if (!E) return 22;
  const int32_t H = E->GetFontSize().Metrics[2] + 4;
  E->Release();
  return H;
}

TRect TSimpleTabControlTheme::GetTabsRect(TDrawFrame* Frame, TSize Size, bool WithArrows, TTabsLocation Location) {
  const int32_t T = GetTextHeight(Frame) + 2;
  TRect R = Location == tbl_Bottom ? TRect{0, Size.CY - T, Size.CX, Size.CY} : TRect{0, 0, Size.CX, T};
  if (WithArrows) R.Right -= 2 * (T - 2);
  return R;
}

TRect TSimpleTabControlTheme::GetArrowRect(TDrawFrame* Frame, TSize Size, int32_t AIndex, TTabsLocation Location) {
  const TRect S = GetTabsRect(Frame, Size, false, Location);
  const int32_t A = S.Bottom - S.Top - 2;
  const int32_t W = Size.CX;
  if (AIndex == 0) return {W - A, S.Top, W, S.Bottom - 2};
  return {W - 2 * A, S.Top, W - A, S.Bottom - 2};
}

TRect TSimpleTabControlTheme::GetPageRect(TSize Size, TTabsLocation Location) {
  if (Location == tbl_Bottom) return {6, 4, Size.CX - 6, Size.CY - 28};
  return {6, 26, Size.CX - 6, Size.CY - 6};
}

TRect TSimpleTabControlTheme::GetTabContentRect(TSize Size) { return {7, 2, Size.CX - 7, Size.CY}; }

int32_t TSimpleTabControlTheme::GetTabWidth(int32_t TextWidth) { return TextWidth + 14; }

void TSimpleTabControlTheme::GetCaptionOffset(TTabPartState Flags, int32_t& DX, int32_t& DY) {
  DX = 0;
  DY = Flags.Contains(tbs_Selected) ? -2 : 0;
}

void TSimpleTabControlTheme::GetStateKey(std::string& Key, TTabPartState Flags, TTabsLocation Location) {
  Key.clear();
  if (Location == tbl_Bottom) Key += 'b';
  if (Flags.Contains(tbs_Selected)) Key += 's';
  if (Flags.Contains(tbs_Hot)) Key += 'h';
}

TImage* TSimpleTabControlTheme::RenderBackground(const std::string&, int32_t StripHeight, TSize Size) {
  TDirectBitmap* B = NewCanvas(Size.CX, Size.CY);
  if (!B || !Styles) return ToImage(B);
  const TRect Clip{0, 0, Size.CX, Size.CY};
  TRect R{0, StripHeight, Size.CX, Size.CY};
  DrawBevelFrame(B, R, Styles->HiLight3D, Styles->FrameColor, Clip);
  R = {R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1};
  DrawBevelFrame(B, R, Styles->Light3D, Styles->Shadow3D, Clip);
  R = {R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1};
  FillBitmapRect(B, R, Styles->BackColor);
  return ToImage(B);
}

TImage* TSimpleTabControlTheme::RenderArrow(const std::string& Key, TTabArrow Direction, TSize Size) {
  TDirectBitmap* B = NewCanvas(Size.CX, Size.CY);
  if (!B || !Styles) return ToImage(B);
  const TColorStyles* S = Styles;
  const bool Pushed = HasFlag(Key, 's');
  if (Pushed)
    DrawBevel3D(B, S->Shadow3D, S->DkShadow3D, S->HiLight3D, S->BackColor, S->BackColor);
  else
    DrawBevel3D(B, S->BackColor, S->HiLight3D, S->DkShadow3D, S->Shadow3D, S->BackColor);
  const int32_t W = Size.CX;
  int32_t X = W / 2 - W / 8, Y = W / 4;
  if (Pushed) {
    ++X;
    ++Y;
  }
  if (Direction == tbr_PrevArrow) --X;
  DrawArrowH(B, X, Y, Size.CY / 2, FColorABlack, Direction == tbr_NextArrow);
  return ToImage(B);
}

TImage* TSimpleTabControlTheme::RenderTab(const std::string& Key, TTabPosition Position, TTabCutOff CutFlags,
                                          TSize Size, TPoint& Offset) {
  int32_t W = Size.CX, H = Size.CY, Y0 = 0, Y1 = H;
  Offset = {0, 0};
  if (HasFlag(Key, 's')) {
    Offset = {-2, -2};
    if (Position == tbp_LeftEdge)
      Offset.X = 0;
    else
      W += 4;
    H += 4;
    Y1 = H - 2;
  }
  TDirectBitmap* B = NewCanvas(W, H);
  if (!B || !Styles) return ToImage(B);
  const TColorStyles* S = Styles;
  int32_t X0 = 0, XW = W;
  if (!CutFlags.Contains(tbc_CutPrev)) {
    FillBitmapRect(B, {0, Y0 + 2, 1, Y1 + 1}, S->HiLight3D);
    FillBitmapRect(B, {1, Y0 + 1, 2, Y0 + 2}, S->HiLight3D);
    FillBitmapRect(B, {1, Y0 + 2, 2, Y1 + 1}, S->BackColor);
    X0 += 2;
    XW -= 2;
  }
  if (!CutFlags.Contains(tbc_CutNext)) {
    FillBitmapRect(B, {W - 1, Y0 + 2, W, Y1 + 1}, S->FrameColor);
    FillBitmapRect(B, {W - 2, Y0 + 1, W - 1, Y0 + 2}, S->FrameColor);
    FillBitmapRect(B, {W - 2, Y0 + 2, W - 1, Y1 + 1}, S->DkShadow3D);
    XW -= 2;
  }
  FillBitmapRect(B, {X0, Y0, X0 + XW, Y0 + 1}, S->HiLight3D);
  FillBitmapRect(B, {X0, Y0 + 1, X0 + XW, H + 2}, S->BackColor);
  return ToImage(B);
}

void kxSimpleTabControlTheme_Init() {
  PrevTabThemeClass = DefaultTabThemeClass;
  DefaultTabThemeClass = ThemeClassOf<TSimpleTabControlTheme>();
}

void kxSimpleTabControlTheme_Final() { DefaultTabThemeClass = std::exchange(PrevTabThemeClass, nullptr); }
