// Font services over the platform font layer.
//
// Rendering: the sub-text (control characters as "?") is laid out as one
// line; the image is a bottom-up 32-bit DIB filled with the opaque
// background, and the line is drawn in logical rows (row 0 at the top) with
// its origin at the left overhang and its baseline descent pixels above the
// bottom edge. The text colour's bytes are scaled by 1/256, as the platform
// colour the original drew with (white lands as 254). With the transparent
// flag the background is keyed out afterwards; the underline is filled last,
// from the font's own position and thickness: the font is already at device
// pixels, so they are not scaled again.

#include "app/macos/macTextServices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/jdScreen.h"
#include "core/Rounding.h"
#include "imaging/FastDIB.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"
#include "platform/text/TextLine.h"

namespace {

constexpr float DefaultFontSize = 12.0f;
constexpr float DesignDpi = 96.0f;

bool IsHigh(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool IsLow(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

struct TMeasure {
  double Width = 0;
  int32_t Left = 0, Right = 0;
};

TMeasure Measure(const platform::Font& F, const platform::TextLine& Line, std::u16string_view Sub) {
  TMeasure M;
  M.Width = Line.TypographicWidth();
  static auto* GlyphList = new std::vector<uint32_t>;  // reused: main thread only
  std::vector<uint32_t>& Glyphs = *GlyphList;
  if (F.HasGlyphs(Sub, Glyphs)) {
    const platform::FontRect B = F.GlyphBounds(Glyphs);
    const platform::FontRect O = F.OpticalBounds(Glyphs);
    M.Left = std::max(0, RoundHalfEven(O.X - B.X));
    M.Right = std::max(0, RoundHalfEven(B.X + B.Width - O.X - O.Width));
  }
  return M;
}

}  // namespace

UnicodeString FontStyleToText(TFontStyleSet Style) {
  static constexpr const char16_t* Words[] = {u"bold", u"italic", u"underline", u"strikeout"};
  UnicodeString R;
  for (int I = 0; I < 4; ++I) {
    if (!Style.Contains(TFontStyle(I))) continue;
    if (!R.empty()) R += u' ';
    R += Words[I];
  }
  return R;
}

namespace {

// The last request and its font: captions ask for one font many times in a
// row, and the answer depends only on name, style, size and the screen's DPI.
struct TLastFont {
  UnicodeString Name;
  float Size = 0;
  TFontStyleSet Style;
  int32_t Dpi = 0;
  bool Valid = false;
  platform::Font Font;
};

TLastFont& LastFont() {
  static TLastFont* L = new TLastFont;
  return *L;
}

platform::Font MakeFontRef(const TFontParams& Font);

}  // namespace

platform::Font CreateFontRef(const TFontParams& Font) {
  TLastFont& L = LastFont();
  const int32_t Dpi = GetScreenDPI().Y;
  // Sizes compare by bits, so a NaN request matches itself.
  if (L.Valid && L.Dpi == Dpi && L.Style == Font.Style && std::memcmp(&L.Size, &Font.Size, sizeof(float)) == 0 &&
      L.Name == Font.Name)
    return L.Font;
  L.Font = MakeFontRef(Font);
  L.Name = Font.Name;
  L.Size = Font.Size;
  L.Style = Font.Style;
  L.Dpi = Dpi;
  L.Valid = true;
  return L.Font;
}

namespace {

platform::Font MakeFontRef(const TFontParams& Font) {
  float Size = Font.Size;
  // A size from a style file is outside input: 0, negative and not finite
  // all mean the default.
  if (!std::isfinite(Size) || Size <= 0) Size = DefaultFontSize;
  Size = Size * float(GetScreenDPI().Y) / DesignDpi;
  UnicodeString Name = Font.Name;
  if (Name.empty() || Name == u"default")
    Name = Font.Style.Empty() ? platform::Font::SystemFontName(Size) : UnicodeString(u"Helvetica");
  return platform::Font::Create(Name, FontStyleToText(Font.Style), FloatToStrTrimmed(Size, 1), Size);
}

}  // namespace

namespace {

std::u16string_view SubTextView(const UnicodeString& Text, int32_t Start, int32_t Count) {
  const int64_t Len = int64_t(Text.size());
  int64_t First = std::max<int64_t>(Start, 1) - 1;
  if (First >= Len || Count <= 0) return {};
  int64_t End = std::min<int64_t>(First + Count, Len);
  if (First > 0 && IsLow(Text[size_t(First)]) && IsHigh(Text[size_t(First - 1)])) --First;
  if (End < Len && IsLow(Text[size_t(End)]) && IsHigh(Text[size_t(End - 1)])) ++End;
  return std::u16string_view(Text).substr(size_t(First), size_t(End - First));
}

}  // namespace

UnicodeString FontSubText(const UnicodeString& Text, int32_t Start, int32_t Count) {
  return UnicodeString(SubTextView(Text, Start, Count));
}

int32_t TextChannelAlpha(uint8_t P, uint8_t B) {
  if (P > B) return RoundHalfEven(double(P - B) * 255.0 / double(255 - B));
  if (P < B) return RoundHalfEven(double(B - P) * 255.0 / double(B));
  return 0;
}

uint8_t TextChannelColour(uint8_t P, uint8_t B, int32_t Alpha) {
  if (Alpha == 0) return 0;
  return uint8_t(std::clamp(RoundHalfEven(double(int32_t(P) - int32_t(B)) * 255.0 / double(Alpha) + B), 0, 255));
}

void TextPixelToAlpha(TFColorA& Pixel, TFColor Background, TFColor Colour) {
  const TFColor P{Pixel.B, Pixel.G, Pixel.R};
  if (P == Background) {
    Pixel.A = 0;
    return;
  }
  if (P == Colour) {
    Pixel.A = 255;
    return;
  }
  const int32_t Alpha = std::max({TextChannelAlpha(P.B, Background.B), TextChannelAlpha(P.G, Background.G),
                                  TextChannelAlpha(P.R, Background.R)});
  Pixel.B = TextChannelColour(P.B, Background.B, Alpha);
  Pixel.G = TextChannelColour(P.G, Background.G, Alpha);
  Pixel.R = TextChannelColour(P.R, Background.R, Alpha);
  Pixel.A = uint8_t(Alpha);
}

void TMacFontUtils::GetDefaultFont(TFontParams& Font) {
  InitFontParams(Font, u"default", 12.0f, TFontStyleSet{}, MakeRGB(0, 0, 0), MakeRGB(255, 255, 255), true);
}

void TMacFontUtils::GetFontSize(TFontSize& Size, const TFontParams& Font) {
  const platform::Font F = CreateFontRef(Font);
  const int32_t A = RoundHalfEven(F.Ascent()), D = RoundHalfEven(F.Descent());
  Size.Metrics[0] = A + D;
  Size.Metrics[1] = D;
  Size.Metrics[2] = A + 2 * D;
}

void TMacFontUtils::GetUnderline(const TFontParams& Font, int32_t& Position, int32_t& Thickness) {
  const platform::Font F = CreateFontRef(Font);
  Position = RoundHalfEven(F.UnderlinePosition());
  Thickness = RoundHalfEven(F.UnderlineThickness());
}

namespace {

// The one line measuring reuses: main thread only.
platform::TextLine& MeasureLine() {
  static auto* Line = new platform::TextLine;
  return *Line;
}

}  // namespace

int32_t TMacFontUtils::TextWidth(const TFontParams& Font, const UnicodeString& Text, int32_t Start,
                                 int32_t Count) {
  const std::u16string_view Sub = SubTextView(Text, Start, Count);
  platform::TextLine& Line = MeasureLine();
  Line.Assign(CreateFontRef(Font), Sub);
  return RoundHalfEven(Line.TypographicWidth());
}

int32_t TMacFontUtils::MeasureText(const TFontParams& Font, const UnicodeString& Text, int32_t Start,
                                   int32_t Count, int32_t& LeftOverhang, int32_t& RightOverhang) {
  const std::u16string_view Sub = SubTextView(Text, Start, Count);
  const platform::Font F = CreateFontRef(Font);
  platform::TextLine& Line = MeasureLine();
  Line.Assign(F, Sub);
  const TMeasure M = Measure(F, Line, Sub);
  LeftOverhang = M.Left;
  RightOverhang = M.Right;
  return RoundHalfEven(M.Width);
}

TImage* TMacFontUtils::RenderText(const TFontParams& Font, const UnicodeString& Text, int32_t Start,
                                  int32_t Count, TPoint& Offset) {
  Offset = {0, 0};
  UnicodeString Sub = FontSubText(Text, Start, Count);
  for (char16_t& C : Sub)
    if (C < 32 || C == 127) C = u'?';
  const TFontColors& Colors = Font.Colors;
  constexpr double ByteScale = 1.0 / 256.0;
  const platform::TextColour Colour{Colors.Color.B * ByteScale, Colors.Color.G * ByteScale,
                                    Colors.Color.R * ByteScale};
  const platform::Font F = CreateFontRef(Font);
  const platform::TextLine Line = platform::TextLine::Create(F, Sub);
  const TMeasure M = Measure(F, Line, Sub);
  const int32_t W = std::max(RoundHalfEven(M.Width), 1);
  const int32_t H = std::max(RoundHalfEven(F.Ascent() + 2 * F.Descent()), 1);
  if (!BitmapSizeAllowed(W, H)) return nullptr;
  TDibBitmap* B = NewDibBitmap(W, H, 32);
  FillSysBitmapRect(B, {0, 0, W, H}, SetColorAlpha(Colors.Background, 255));
  const ptrdiff_t Stride = H > 1 ? B->ScanLine(1) - B->ScanLine(0) : ptrdiff_t(W) * 4;
  Line.Draw(B->ScanLine(0), Stride, W, H, M.Left, H - F.Descent(), Colour);
  if (Colors.TransparentBack)
    for (int32_t Y = 0; Y < H; ++Y) {
      TFColorA* Row = B->Pixels32(Y);
      for (int32_t X = 0; X < W; ++X) TextPixelToAlpha(Row[X], Colors.Background, Colors.Color);
    }
  if (Font.Style.Contains(fs_Underline)) {
    int32_t P = 0, T = 0;
    GetUnderline(Font, P, T);
    const int32_t D = Trunc(F.Descent());
    const int32_t Top = H - D - P;
    FillSysBitmapRect(B, {0, Top, W - 1, Top + T}, SetColorAlpha(Colors.Color, 255));
  }
  TImage* Image = ImageFromBitmapFunc ? ImageFromBitmapFunc(B, true, u"") : nullptr;
  if (!Image) Free(B);
  return Image;
}

namespace {

class TMacPrefixWidths : public TTextPrefixWidths {
  KX_CLASS(TMacPrefixWidths, TTextPrefixWidths)
 public:
  void Assign(const platform::Font& F, const UnicodeString& AText) {
    Text = AText;
    Advances.Assign(F, Text);
  }
  int32_t Width(int32_t K) override {
    const int32_t Len = int32_t(Text.size());
    K = std::clamp(K, 0, Len);
    // TextWidth keeps a surrogate pair whole.
    if (K > 0 && K < Len && IsLow(Text[size_t(K)]) && IsHigh(Text[size_t(K - 1)])) ++K;
    return RoundHalfEven(double(Advances.At(size_t(K))) / 64.0);
  }

 private:
  UnicodeString Text;
  platform::PrefixAdvances Advances;
};

}  // namespace

TTextPrefixWidths* TMacFontUtils::NewPrefixWidths(const TFontParams& Font, const UnicodeString& Text) {
  TMacPrefixWidths* W = New<TMacPrefixWidths>();
  W->Assign(CreateFontRef(Font), Text);
  return W;
}

void macTextServices_Init() { FontUtils = New<TMacFontUtils>(); }

void macTextServices_Final() {
  // The font services module frees the instance in its own finalisation; a
  // program that does not start that module still must not leak it.
  TFontUtils* U = FontUtils;
  if (U && U->InheritsFrom(TMacFontUtils::ClassInfo())) {
    FontUtils = nullptr;
    Free(U);
  }
}
