#include "imaging/kxImageTextElement.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "drawing/kxTextServices.h"
#include "imaging/kxImage.h"

namespace {

bool IsHighSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool IsLowSurrogate(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

// The element's text: from Start (1 when below 1), at most Count units, cut
// at the text's end; a boundary inside a surrogate pair moves outwards.
UnicodeString ElementText(const UnicodeString& Text, int32_t Start, int32_t Count) {
  const int64_t Len = int64_t(Text.size());
  int64_t First = std::max<int64_t>(Start, 1) - 1;
  if (First >= Len || Count <= 0) return {};
  int64_t End = std::min<int64_t>(First + Count, Len);
  if (First > 0 && IsLowSurrogate(Text[size_t(First)]) && IsHighSurrogate(Text[size_t(First - 1)])) --First;
  if (End < Len && IsLowSurrogate(Text[size_t(End)]) && IsHighSurrogate(Text[size_t(End - 1)])) ++End;
  return Text.substr(size_t(First), size_t(End - First));
}

}  // namespace

void TImageTextElement::Create(const UnicodeString& AText, int32_t Start, int32_t ACount,
                               const TFontParams& AFontParams, int32_t AFlags) {
  TTextElement::Create(AFontParams, AFlags);
  Text = ElementText(AText, Start, ACount);
  Count = int32_t(Text.size());
  UnderlineThickness = INT32_MAX;
}

void TImageTextElement::Dispose() {
  Free(std::exchange(PrefixWidths, nullptr));
  for (TTextColorGroup& G : Groups) ReleaseImage(G.Image);
  GroupCount = 0;
  TTextElement::Dispose();
}

TFontSize TImageTextElement::GetFontSize() {
  if (!Known.Contains(tkp_FontSize)) {
    if (TFontUtils* U = FontUtils) U->GetFontSize(FontSizeCache, FontParams);
    Known.Include(tkp_FontSize);
  }
  return FontSizeCache;
}

TTextSize TImageTextElement::GetTextSize() {
  if (!Known.Contains(tkp_TextSize)) {
    int32_t Left = 0, Right = 0, W = 0;
    if (TFontUtils* U = FontUtils) W = U->MeasureText(FontParams, Text, 1, Count, Left, Right);
    TextSizeCache = {Left, W - Left - Right, Right, W};
    Known.Include(tkp_TextSize);
  }
  return TextSizeCache;
}

int32_t TImageTextElement::GetTextPos(int32_t Start, int32_t ACount) {
  // A range from the first character is a prefix: its width is what
  // TextWidth answers for it, read from the one layout when there is one.
  if (PrefixWidths && Start <= 1) return ACount > 0 ? PrefixWidths->Width(ACount) : 0;
  TFontUtils* U = FontUtils;
  return U ? U->TextWidth(FontParams, Text, Start, ACount) : 0;
}

void TImageTextElement::EnsurePrefixWidths() {
  if (PrefixWidthsAsked) return;
  if (TFontUtils* U = FontUtils) PrefixWidths = U->NewPrefixWidths(FontParams, Text);
  PrefixWidthsAsked = true;
}

int32_t TImageTextElement::FitChars(int32_t Start, int32_t MaxWidth, TNextPos NextPos) {
  // Only a fit from the first character of a text too wide for MaxWidth
  // measures prefixes; every other fit asks for no width beyond GetWidth.
  if (Count > 0 && Start <= 1 && GetWidth() > MaxWidth) EnsurePrefixWidths();
  return TTextElement::FitChars(Start, MaxWidth, NextPos);
}

TCaretPos TImageTextElement::GetCharExtent(int32_t Index) {
  // Both edges are prefix widths. Services that lay the text out once for
  // all of them answer from that layout (made on the first ask, kept with
  // the element); others are asked each prefix once per element (the prefix
  // cache FitChars uses too), so a caret walk over the text costs one
  // measurement per character.
  const int32_t E = std::clamp(Index, 0, Count);
  if (E > 0) EnsurePrefixWidths();
  const auto At = [this](int32_t K) { return PrefixWidths ? PrefixWidths->Width(K) : CachedTextPos(1, K); };
  const int32_t R = At(E);
  if (E < 1) return {R, R};
  return {At(E - 1), R};
}

void TImageTextElement::EnsureUnderline() {
  if (UnderlineThickness != INT32_MAX) return;
  TFontUtils* U = FontUtils;
  if (U)
    U->GetUnderline(FontParams, UnderlinePosition, UnderlineThickness);
  else
    UnderlinePosition = UnderlineThickness = 0;
}

int32_t TImageTextElement::GetUnderlineThickness() {
  EnsureUnderline();
  return UnderlineThickness;
}

int32_t TImageTextElement::GetUnderlinePosition() {
  EnsureUnderline();
  return UnderlinePosition;
}

TTextElement* TImageTextElement::SubElement(int32_t Start, int32_t ACount) {
  return New<TImageTextElement>(Text, Start, ACount, FontParams, Flags);
}

int32_t TImageTextElement::FindColorGroup(const TFontColors& Colors) {
  for (int32_t I = 0; I < GroupCount; ++I) {
    if (!SameFontColors(Groups[I].Colors, Colors)) continue;
    if (I > 0) {
      const TTextColorGroup Hit = Groups[I];
      std::move_backward(Groups, Groups + I, Groups + I + 1);
      Groups[0] = Hit;
    }
    return 0;
  }
  if (GroupCount < 3) ++GroupCount;
  TTextColorGroup& Last = Groups[GroupCount - 1];
  ReleaseImage(Last.Image);
  Last.Colors = Colors;
  return GroupCount - 1;
}

TImage* TImageTextElement::GetImage(TPoint& Offset) {
  if (Text.empty()) {
    Offset = ImageOffset;
    return nullptr;
  }
  TTextColorGroup& G = Groups[FindColorGroup(FontParams.Colors)];
  if (!G.Image) {
    if (TFontUtils* U = FontUtils) G.Image = U->RenderText(FontParams, Text, 1, Count, ImageOffset);
  }
  Offset = ImageOffset;
  return G.Image;
}

TTextElement* NewImageTextElement(const UnicodeString& Text, int32_t Start, int32_t Count,
                                  const TFontParams& FontParams, int32_t Flags) {
  if (!FontUtils) return nullptr;
  return New<TImageTextElement>(Text, Start, Count, FontParams, Flags);
}

void QueryFontSize(TFontSize& Size, const TFontParams& FontParams) {
  Size = EmptyFontSize;
  if (TFontUtils* U = FontUtils) U->GetFontSize(Size, FontParams);
}
