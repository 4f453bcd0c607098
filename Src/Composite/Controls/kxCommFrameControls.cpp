/*
 * Implements two frame controls: a panel that paints a color or a tiled image under one line of
 * text, and an image control that draws a picture shifted, transformed or faded. Setters store the
 * new state and invalidate, and Paint draws from that state. On the panel a new text, font or size
 * goes through RebuildText, which makes the text element anew and lays it out. On the image
 * control Transform, Basis, ViewOffset, Shifted and Invertible describe one placement, so they
 * have to change together, through UpdateOffset or ResetTransform.
 */
#include "Src/Composite/Controls/kxCommFrameControls.h"

#include <algorithm>
#include <cmath>

#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "core/Rounding.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxTextElement.h"

namespace {

// The top byte of a color is its alpha; only alpha 0 counts as invisible.
bool IsColorVisible(TColor C) { return (C >> 24) != 0; }

// The untransformed image basis: origin 0, unit axes.
constexpr TBasis IdentityBasis{{0, 0}, {1, 0}, {0, 1}, 1};

// Font metrics: field 0 is the baseline below the line's top, field 2 the
// line height.
int32_t TextAscent(TTextElement* E) { return E->GetFontSize().Metrics[0]; }
int32_t TextHeight(TTextElement* E) { return E->GetFontSize().Metrics[2]; }

}  // namespace

// ---- TFramePanel ----

void TFramePanel::Create(TDrawFrame* AFrame) {
  TFrameControl::Create(AFrame);
  MouseMode = cmm_Custom;
}

// Each pointer is cleared before its object is freed, so code running during the free finds null
// and not a dying object.
void TFramePanel::Dispose() {
  Free(std::exchange(BackImage, nullptr));
  Free(std::exchange(TextElement, nullptr));
  TFrameControl::Dispose();
}

// While a back image is set the color is dropped, not stored. A visible color is invalidated
// before the change, while GetPaintBounds still covers the rectangle for it.
void TFramePanel::SetColor(TColor C) {
  if (C == Color || BackImage) return;
  const bool WasVisible = IsColorVisible(Color);
  if (WasVisible) InvalidateFrameControl();
  Color = C;
  if (!WasVisible && IsColorVisible(C)) {
    if (!HasOwnFont) UpdateChildrenFont();
    InvalidateFrameControl();
  }
}

// With TakeOver the caller's reference passes to the panel; without it the panel adds its own.
// Either way the panel ends up holding exactly one, also when the same image is set again.
void TFramePanel::SetBackImage(TImage* Image, bool TakeOver) {
  if (Image == BackImage) {
    // The panel already holds a reference of its own to this image.
    if (Image && TakeOver) Image->Release();
    return;
  }
  // The new reference is taken before the old one goes, so an image that is
  // only kept alive by the old reference cannot die in between.
  if (Image && !TakeOver) Image->AddRef();
  TImage* Old = std::exchange(BackImage, Image);
  InvalidateFrameControl();
  if (Old) Old->Release();
}

void TFramePanel::SetText(const UnicodeString& T) {
  if (T == Text) return;
  Text = T;
  RebuildText();
}

// Nothing here clears HasOwnFont again: from now on GetFont answers this font unchanged, whatever
// the enabled state or the panel's color.
void TFramePanel::SetFont(const TFontParams& Params) {
  if (HasOwnFont && SameFontParams(Params, OwnFont)) return;
  OwnFont = Params;
  HasOwnFont = true;
  RebuildText();
  UpdateChildrenFont();
}

void TFramePanel::SetTextAlign(THAlign A) {
  if (A == TextAlign) return;
  TextAlign = A;
  if (TextElement) {
    LayoutPanelText();
    InvalidateFrameControl();
  }
}

void TFramePanel::SetClip(bool V) {
  if (V == Clip) return;
  Clip = V;
  if (!Frame) return;
  // The rectangle is in place before clipping is switched on; Resized keeps it at the panel's size
  // afterwards.
  if (V) Frame->SetClipRect({0, 0, Width, Height});
  Frame->SetClipping(V);
}

void TFramePanel::RebuildText() {
  InvalidateFrameControl();
  Free(std::exchange(TextElement, nullptr));
  if (Frame && !Text.empty()) {
    TFontParams Font;
    GetFont(Font);
    // An own font knows nothing of the panel's color, so the color is blended into the text's
    // background by its alpha. For an inherited font GetFont has already put a visible color
    // there.
    if (Font.Colors.TransparentBack)
      Font.Colors.Background = BlendColor(Font.Colors.Background, ExtractRGB(Color), int32_t(Color >> 24));
    TextElement = Frame->CreateTextElement(Text, 1, int32_t(Text.size()), Font, 0);
  }
  LayoutPanelText();
  InvalidateFrameControl();
}

// In a panel 100 wide, a text of 40 starts at 60 when right-aligned and at 30 when centred. A text
// wider than the panel starts at 0, so its beginning stays in view. TextY has no such limit: a
// line of 30 in a height of 20 starts at -5 and sticks out evenly above and below.
void TFramePanel::LayoutPanelText() {
  if (!TextElement) return;
  const int32_t W = TextElement->GetWidth();
  switch (TextAlign) {
    case ha_Left: TextX = 0; break;
    case ha_Right: TextX = std::max(Width - W, 0); break;
    default: TextX = std::max((Width - W) / 2, 0); break;
  }
  TextY = (Height - TextHeight(TextElement)) / 2;
  Baseline = TextY + TextAscent(TextElement);
}

// Extends the rectangle passed in, and takes in the text's own bounds because the text can reach
// beyond the panel.
void TFramePanel::GetPaintBounds(TRect& Rect) {
  if (BackImage || IsColorVisible(Color)) UnionRect(Rect, {0, 0, Width, Height});
  if (TextElement) UnionRect(Rect, TextElement->GetBoundsRect({TextX, TextY}));
}

void TFramePanel::Paint(TDrawSurface* Surface) {
  const TRect Bounds{0, 0, Width, Height};
  if (BackImage)
    Surface->TileImage(Bounds, BackImage, {0, 0});
  else if (IsColorVisible(Color))
    Surface->FillRect(Bounds, Color);
  if (TextElement) {
    const TPoint At{TextX, TextY};
    Surface->DrawTextElement(TextElement, At, TextElement->GetBoundsRect(At));
  }
}

void TFramePanel::MouseEvent(TMouseData* Mouse) {
  // The click comes with the press of button 1, not its release. The base class gets the event in
  // either case.
  if (MouseMode == cmm_Click && Mouse->Action == mDown && Mouse->Button == 1 && !Mouse->Captured) Click();
  TFrameControl::MouseEvent(Mouse);
}

void TFramePanel::EnabledChanged() {
  // Only an inherited font changes with the enabled state (see GetFont), so an own font needs no
  // new text element.
  if (!HasOwnFont) {
    UpdateChildrenFont();
    if (TextElement) RebuildText();
  }
  TFrameControl::EnabledChanged();
}

void TFramePanel::Resized() {
  TFrameControl::Resized();
  if (Clip && Frame) Frame->SetClipRect({0, 0, Width, Height});
  if (!Text.empty()) RebuildText();
}

void TFramePanel::GetFont(TFontParams& Font) {
  if (HasOwnFont) {
    Font = OwnFont;
    return;
  }
  TFrameControl::GetFont(Font);
  // A disabled panel passes on the styles' shadow color as its text color; without styles the
  // inherited color stays.
  if (!IsEnabled())
    if (TControlStyles* S = GetStyles()) Font.Colors.Color = ExtractRGB(S->Shadow3D);
  if (IsColorVisible(Color) && Font.Colors.TransparentBack) Font.Colors.Background = ExtractRGB(Color);
}

bool TFramePanel::HitTest(int32_t X, int32_t Y) {
  return MouseMode != cmm_Transparent && TFrameControl::HitTest(X, Y);
}

// Without a text the present width is the answer, so sizing to the preferred width then changes
// nothing.
int32_t TFramePanel::GetPreferredWidth() { return TextElement ? TextElement->GetWidth() : Width; }

// The width is ignored because the text is a single line that does not wrap.
int32_t TFramePanel::GetHeightForWidth(int32_t) { return TextElement ? TextHeight(TextElement) : Height; }

TFramePanel* CreateFramePanel(TDrawFrame* Frame, const UnicodeString& Name) {
  TFramePanel* P = New<TFramePanel>(Frame);
  P->SetName(Name);
  return P;
}

// ---- TFrameImage ----

void TFrameImage::Create(TDrawFrame* AFrame) {
  TFrameControl::Create(AFrame);
  // 256 is above any alpha, so HitTest answers false and the mouse passes through until HitAlpha
  // is lowered.
  HitAlpha = 256;
  InitDrawTransform(Transform);
  Basis = IdentityBasis;
}

void TFrameImage::Dispose() {
  FreeDrawTransform(Transform);
  Free(std::exchange(DisabledImage, nullptr));
  TImage* Old = std::exchange(Image, nullptr);
  if (OwnsImage) Free(Old);
  TFrameControl::Dispose();
}

// No reference is added: with Owns the control frees the image later, without it the caller has to
// keep the image alive while it is set here. Setting the same image again changes only the
// ownership and, by Mode, the transform and size.
void TFrameImage::SetImage(TImage* AImage, bool Owns, TImageSetMode Mode) {
  if (AImage != Image) {
    Free(std::exchange(DisabledImage, nullptr));
    TImage* Old = std::exchange(Image, AImage);
    // OwnsImage still speaks of the old image here, so it may be updated only after this.
    if (OwnsImage) Free(Old);
    if (Image && !IsEnabled()) GetDisabledImage();
  }
  OwnsImage = Image && Owns;
  if (Mode == ism_ResetTransformAndAutoSize || Mode == ism_ResetTransformOnly) ResetTransform();
  if (Mode == ism_ResetTransformAndAutoSize) {
    if (Image)
      SetSize(Image->Params.Size.CX, Image->Params.Size.CY);
    else
      SetSize(0, 0);
  }
  Invalidate();
}

void TFrameImage::ResetTransform() {
  Shifted = false;
  Invertible = false;
  ViewOffset = {0, 0};
  Basis = IdentityBasis;
  Transform.Offset = {0, 0};
  ResetDrawTransformAxes(Transform);
  Invalidate();
}

// Derives where the image's top left corner lands, given that the image point ViewOffset sits on
// the basis origin. In shift mode an origin of (50, 40) and a view offset of (20, 10) give (30,
// 30). Shifted is false only for a pure shift by nothing, which lets Paint and GetImageBounds take
// their plain paths.
void TFrameImage::UpdateOffset() {
  if (Transform.Mode == tm_Shift) {
    Transform.Offset = {Basis.Origin.X - ViewOffset.X, Basis.Origin.Y - ViewOffset.Y};
    Shifted = Transform.Offset.X != 0.0f || Transform.Offset.Y != 0.0f;
  } else {
    Transform.Offset = Invertible ? BasisPointToGlobal(Basis, {-ViewOffset.X, -ViewOffset.Y}) : TFloatPoint{0, 0};
    Shifted = true;
  }
}

void TFrameImage::SetTransform(TFloatPoint Origin, TFloatPoint AViewOffset, TFlatVector AxisX, TFlatVector AxisY) {
  ViewOffset = AViewOffset;
  // The axes go in first because the Mode tested next depends on them. In shift mode the axes of
  // Basis are left as they were, so they must not be read then.
  SetDrawTransformAxes(Transform, {AxisX.X, AxisX.Y}, {AxisY.X, AxisY.Y});
  if (Transform.Mode != tm_Shift) {
    Invertible = BasisInit(Basis, Origin, AxisX, AxisY);
  } else {
    Basis.Origin = Origin;
    Invertible = false;
  }
  UpdateOffset();
  Invalidate();
}

// FX and FY are fractions of both sizes: that point of the image is pinned to the same point of
// the control. With a control 100 wide, an image 40 wide, Scale 2 and FX 0.5, the origin is 50 and
// the view offset 20, so the image spans 10 to 90.
void TFrameImage::SetScaleAround(float Scale, float FX, float FY) {
  TFloatPoint View{0, 0};
  if (Image) View = {float(Image->Params.Size.CX) * FX, float(Image->Params.Size.CY) * FY};
  SetTransform({float(Width) * FX, float(Height) * FY}, View, {Scale, 0}, {0, Scale});
}

void TFrameImage::FitToDeviceScale(bool Force) {
  TControlStyles* S = GetStyles();
  const float Scale = S ? float(S->ScaleX) : 1.0f;
  if (!Force && std::fabs(Scale - 1.0f) < 0.0001f) return;
  if (!Image) {
    SetSize(0, 0);
    return;
  }
  // Rounding up keeps the scaled image inside the control: 33 pixels at 1.5 are 49.5, the control
  // becomes 50 wide and the centring leaves 0.25 on each side.
  SetSize(CeilInt(float(Image->Params.Size.CX) * Scale), CeilInt(float(Image->Params.Size.CY) * Scale));
  SetScaleAround(Scale, 0.5f, 0.5f);
}

void TFrameImage::SetViewOffset(TFloatPoint P) {
  if (P.X == ViewOffset.X && P.Y == ViewOffset.Y) return;
  ViewOffset = P;
  UpdateOffset();
  Invalidate();
}

void TFrameImage::SetOrigin(TFloatPoint P) {
  if (P.X == Basis.Origin.X && P.Y == Basis.Origin.Y) return;
  if (Transform.Mode != tm_Shift) {
    Invertible = BasisInit(Basis, P, Basis.AxisX, Basis.AxisY);
    // The axes have not changed, so this holds whenever SetTransform was given axes that can be
    // inverted.
    SYS_ASSERT(Invertible, "", "kxCommFrameControls", 510);
  } else {
    Basis.Origin = P;
  }
  UpdateOffset();
  Invalidate();
}

void TFrameImage::SetNearest(bool V) {
  if (V == Transform.Nearest) return;
  Transform.Nearest = V;
  Invalidate();
}

void TFrameImage::SetOpacity(float O) {
  if (O == Transform.Opacity) return;
  Transform.Opacity = O;
  Invalidate();
}

void TFrameImage::SetBackColor(TColor C) {
  if (C == BackColor) return;
  BackColor = C;
  Invalidate();
}

void TFrameImage::SetDisableMode(TDisableImageMode M) {
  if (M == DisableMode) return;
  DisableMode = M;
  if (!IsEnabled()) Invalidate();
}

// Axes that cannot be inverted, such as a scale of 0, leave nothing to draw.
bool TFrameImage::IsDrawable() const {
  return Frame && Image && (Transform.Mode == tm_Shift || Invertible) && Transform.Opacity > 0.0f;
}

TRect TFrameImage::GetImageBounds() const {
  if (!Image || (Transform.Mode != tm_Shift && !Invertible)) return ZeroRect;
  const int32_t W = Image->Params.Size.CX, H = Image->Params.Size.CY;
  if (Shifted) return TransformRectBounds(Transform, W, H);
  return {0, 0, W, H};
}

// The way back from UpdateOffset's mapping: with origin (50, 40) and view offset (20, 10), the
// control point (50, 40) is the image point (20, 10).
TFloatPoint TFrameImage::ControlToImage(float X, float Y) const {
  if (Transform.Mode == tm_Shift) return {X - Basis.Origin.X + ViewOffset.X, Y - Basis.Origin.Y + ViewOffset.Y};
  if (Invertible) {
    const TFloatPoint L = BasisPointToLocal(Basis, {X, Y});
    return {L.X + ViewOffset.X, L.Y + ViewOffset.Y};
  }
  return {0, 0};
}

// Made on first need and kept until SetImage brings another image. Null when there is no bitmap to
// copy or no function to wrap it; Paint then draws no picture.
TImage* TFrameImage::GetDisabledImage() {
  if (DisabledImage || !Image) return DisabledImage;
  TDirectBitmap* Source = GetImageDirectBitmap(Image);
  if (!Source || !ImageFromBitmapFunc) return nullptr;
  auto* Copy = static_cast<TDirectBitmap*>(ConvertBitmap(Source, pfA8R8G8B8, TDirectBitmap::ClassInfo(), {}));
  if (!Copy) return nullptr;
  // Halving the alpha makes the picture look faded: 255 becomes 127, and 0 stays 0.
  for (TFColorALine& Row : Copy->Pixels32)
    for (TFColorA& P : Row) P.A = uint8_t(P.A >> 1);
  DisabledImage = ImageFromBitmapFunc(Copy, true, Image->Params.Name);
  return DisabledImage;
}

void TFrameImage::EnabledChanged() {
  TFrameControl::EnabledChanged();
  if (DisableMode != dim_None) Invalidate();
}

// Replaces the rectangle passed in, unlike the panel's version. The image's bounds may lie outside
// the control.
void TFrameImage::GetPaintBounds(TRect& Rect) {
  Rect = IsColorVisible(BackColor) ? TRect{0, 0, Width, Height} : ZeroRect;
  if (Transform.Opacity > 0.0f) UnionRect(Rect, GetImageBounds());
}

void TFrameImage::Paint(TDrawSurface* Surface) {
  if (IsColorVisible(BackColor)) Surface->FillRect({0, 0, Width, Height}, BackColor);
  if (!IsDrawable()) return;
  TImage* Picture = DisableMode == dim_None || IsEnabled() ? Image : GetDisabledImage();
  if (!Picture) return;
  const int32_t W = Image->Params.Size.CX, H = Image->Params.Size.CY;
  // An image neither moved nor faded takes the plain draw call; everything else goes through the
  // transform.
  if (Transform.Mode == tm_Shift && !Shifted && Transform.Opacity >= 1.0f)
    Surface->DrawImage(Picture, {0, 0, W, H}, 0, 0);
  else
    Surface->DrawImageTransformed(Picture, TransformRectBounds(Transform, W, H), Transform);
}

// HitAlpha is the least alpha that counts as a hit: 0 or less accepts whatever the base class
// does, 256 or more nothing. In between, a back color that is opaque enough hits first, then the
// image pixel decides, even where the base test fails.
bool TFrameImage::HitTest(int32_t X, int32_t Y) {
  if (HitAlpha <= 0) return TFrameControl::HitTest(X, Y);
  if (HitAlpha >= 256) return false;
  if (TFrameControl::HitTest(X, Y) && int32_t(BackColor >> 24) >= HitAlpha) return true;
  if (!Image) return false;
  int32_t IX = X, IY = Y;
  if (Transform.Mode != tm_Shift || Shifted) {
    const TFloatPoint P = ControlToImage(float(X), float(Y));
    IX = RoundHalfEven(P.X);
    IY = RoundHalfEven(P.Y);
  }
  int32_t Alpha = 0;
  TDirectBitmap* B = GetImageDirectBitmap(Image);
  // A point outside the bitmap keeps alpha 0 and misses; a format other than pfA8R8G8B8 counts as
  // opaque.
  if (B && IX >= 0 && IY >= 0 && IX < B->GetWidth() && IY < B->GetHeight())
    Alpha = B->GetPixelFormat() == pfA8R8G8B8 ? B->Pixels32[size_t(IY)][size_t(IX)].A : 255;
  // Opacity counts too: a pixel of alpha 200 at opacity 0.5 gives 100 and misses a HitAlpha of
  // 128.
  return RoundHalfEven(float(Alpha) * Transform.Opacity) >= HitAlpha;
}

TFrameImage* CreateFrameImage(TDrawFrame* Frame) { return New<TFrameImage>(Frame); }
