// Font services and text shadows.
//
// A shadow is built from the text rendered black on white: copied with a
// 4-pixel margin on every side into a direct bitmap, recoloured to the
// shadow colour with the text's alpha kept as its shape, blurred twice (four
// times when strong), and placed so its text lands 1 pixel right of and
// 1 pixel above the text (2 and 2 when strong).

#include "drawing/kxTextServices.h"

#include <utility>

#include "drawing/kxControlStylesUtils.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"

THookSlot<TFontUtils*> FontUtils;

namespace {
constexpr int32_t ShadowMargin = 4;
}

void TFontUtils::GetDefaultFont(TFontParams& Font) {
  InitFontParams(Font, u"Arial", 9.0f, TFontStyleSet{}, MakeRGB(0, 0, 0), MakeRGB(255, 255, 255), true);
}

int32_t TFontUtils::TextWidth(const TFontParams& Font, const UnicodeString& Text, int32_t Start, int32_t Count) {
  int32_t Left = 0, Right = 0;
  return MeasureText(Font, Text, Start, Count, Left, Right);
}

TTextPrefixWidths* TFontUtils::NewPrefixWidths(const TFontParams&, const UnicodeString&) { return nullptr; }

TImage* RenderFontText(const TFontParams& Font, const UnicodeString& Text, int32_t Start, int32_t Count,
                       TPoint& Offset) {
  Offset = {0, 0};
  TFontUtils* U = FontUtils;
  return U ? U->RenderText(Font, Text, Start, Count, Offset) : nullptr;
}

void BlurShadowBitmap(TDirectBitmap* Bitmap) {
  if (!Bitmap || Bitmap->Pixels32.empty()) return;
  auto& Rows = Bitmap->Pixels32;
  const auto Avg = [](TFColorA& A, const TFColorA& B) {
    A.B = uint8_t((A.B + B.B) >> 1);
    A.G = uint8_t((A.G + B.G) >> 1);
    A.R = uint8_t((A.R + B.R) >> 1);
    A.A = uint8_t((A.A + B.A) >> 1);
  };
  for (TFColorALine& Row : Rows)
    for (size_t X = 0; X + 1 < Row.size(); ++X) Avg(Row[X], Row[X + 1]);
  for (size_t I = Rows.size() - 1; I-- > 0;)
    for (size_t X = 0; X < Rows[I + 1].size(); ++X) Avg(Rows[I + 1][X], Rows[I][X]);
}

TTextShadow::~TTextShadow() { ReleaseImage(Image); }

void TTextShadow::Init(const TFontParams& AFont) {
  Font = AFont;
  FontSize = EmptyFontSize;
  if (TFontUtils* U = FontUtils) U->GetFontSize(FontSize, Font);
  ReRender();
}

void TTextShadow::Clear() {
  SetText(u"");
  FontSize = EmptyFontSize;
}

void TTextShadow::SetText(const UnicodeString& AText) {
  if (AText == Text) return;
  Build(AText);
}

void TTextShadow::SetStrong(bool Value) {
  if (Value == Strong) return;
  Strong = Value;
  ReRender();
}

void TTextShadow::SetColour(TFColor Colour) {
  if (Colour == ShadowColour) return;
  ShadowColour = Colour;
  ReRender();
}

void TTextShadow::ReRender() {
  // The copy keeps Build's parameter from being a reference to Text, which Build assigns.
  if (!Text.empty()) Build(UnicodeString(Text));
}

// With R from 10 to 110, Width 40 and Offset.X -3, X is -3 + 10 + (100 - 40) / 2 = 37.
TPoint TTextShadow::Position(const TRect& R) const {
  return {Offset.X + R.Left + ((R.Right - R.Left) - Width) / 2,
          Offset.Y + R.Top + ((R.Bottom - R.Top) - FontSize.Metrics[2]) / 2};
}

void TTextShadow::Build(const UnicodeString& AText) {
  Text = AText;
  Width = 0;
  Offset = {0, 0};
  ReleaseImage(Image);
  TFontUtils* U = FontUtils;
  if (!U || Text.empty()) return;
  TFontParams Black = Font;
  Black.Colors.Color = MakeRGB(0, 0, 0);
  Black.Colors.Background = MakeRGB(255, 255, 255);
  const int32_t Len = int32_t(Text.size());
  TImage* I = U->RenderText(Black, Text, 1, Len, Offset);
  if (!I) return;
  Width = U->TextWidth(Font, Text, 1, Len);
  TBitmap* Src = I->GetBitmap();
  if (!Src) {
    ReleaseImage(I);
    return;
  }
  const int32_t W = Src->GetWidth() + 2 * ShadowMargin, H = Src->GetHeight() + 2 * ShadowMargin;
  TDirectBitmap* B = New<TDirectBitmap>(W, H, Src->GetPixelFormat());
  // A 20 x 10 source gives a 28 x 18 bitmap and the target rectangle {4, 4, 24, 14}.
  B->CopyRect({ShadowMargin, ShadowMargin, W - ShadowMargin, H - ShadowMargin}, Src, {0, 0});
  ReleaseImage(I);
  if (B->Pixels32.empty()) {  // not a 4-byte format: nothing to shade
    Free(B);
    return;
  }
  // The margin is recoloured too, so the blur averages equal colour bytes, (c + c) >> 1 = c, and
  // only the alpha fades.
  for (TFColorALine& Row : B->Pixels32)
    for (TFColorA& P : Row) P.B = ShadowColour.B, P.G = ShadowColour.G, P.R = ShadowColour.R;
  // Each pass carries ink one pixel further left and one row further on, so four passes just fill
  // the 4-pixel margin; more passes need a larger ShadowMargin.
  const int32_t Passes = Strong ? 4 : 2;
  for (int32_t Pass = 0; Pass < Passes; ++Pass) BlurShadowBitmap(B);
  if (Strong) Offset = {Offset.X + 1, Offset.Y - 1};
  Image = ImageOwningBitmap(B);
  if (!Image) return;
  // Takes the margin back and adds the shift: -4 + 1 = -3 and -4 - 1 = -5. The strong case has
  // already added its extra pixel each way.
  Offset = {Offset.X - 3, Offset.Y - 5};
}

void kxTextServices_Init() {}

void kxTextServices_Final() {
  // The slot is emptied before the object is freed, so FontUtils does not point at it during its
  // destruction.
  if (TFontUtils* U = FontUtils.Exchange(nullptr)) Free(U);
}
