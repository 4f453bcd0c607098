#include "Src/Composite/Controls/kxFrameCaption.h"

#include <algorithm>
#include <array>

#include "Src/Composite/Controls/kxCommFrameControls.h"
#include "imaging/kxBiDiUtils.h"
#include "imaging/kxTextElement.h"

namespace {

constexpr char16_t EllipsisChar = u'\u2026';

bool IsHighSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }

// The cut of a long text. FitChars steps down from the whole text one
// character at a time, measuring every prefix it passes: for a long text in
// a narrow caption that is thousands of measurements. Prefix widths do not
// shrink as the count grows, so bisection finds the largest prefix within
// MaxWidth in a few measurements, the count the plain walk stops at;
// FitChars is handed it as its first cut (and steps on one character at a
// time from there should that prefix not fit after all). Elements lay their
// text out in logical order, so the right edge of character N is the width
// of the first N characters: GetCharExtent reads it from the element's
// prefix cache, which FitChars fills too, so later cuts of the same text
// (a caption being resized) measure little.
thread_local int32_t CutHint = -1;  // -1: none

int32_t HintedCut(TTextElement*, int32_t Index, bool) {
  const int32_t Hint = std::exchange(CutHint, -1);
  return Hint >= 0 && Hint < Index ? Hint : Index - 1;
}

int32_t FitPrefix(TTextElement* E, int32_t MaxWidth) {
  int32_t Fits = 0, TooWide = E->GetCount();  // the whole text is known not to fit
  while (TooWide - Fits > 1) {
    const int32_t Mid = Fits + (TooWide - Fits) / 2;
    if (E->GetCharExtent(Mid).Right <= MaxWidth)
      Fits = Mid;
    else
      TooWide = Mid;
  }
  CutHint = Fits;
  const int32_t Count = E->FitChars(1, MaxWidth, HintedCut);
  CutHint = -1;
  return Count;
}

// What the visible children need: their total width, the largest baseline
// and depth below it of those with a baseline, the largest height of the
// others, and the band they fill together.
struct TChildMetrics {
  int32_t Width = 0;
  int32_t Ascent = 0, Descent = 0;
  int32_t Height = 0;
};

TChildMetrics MeasureChildren(const TFrameControl* Caption) {
  TChildMetrics M;
  int32_t Plain = 0;
  bool AnyBaseline = false;
  for (int32_t I = 0; I < Caption->ChildCount; ++I) {
    TFrameControl* C = Caption->Children[size_t(I)];
    if (!C->IsVisible()) continue;
    M.Width += C->Width;
    if (C->Baseline >= 0) {
      AnyBaseline = true;
      M.Ascent = std::max(M.Ascent, C->Baseline);
      M.Descent = std::max(M.Descent, C->Height - C->Baseline);
    } else {
      Plain = std::max(Plain, C->Height);
    }
  }
  M.Height = AnyBaseline ? std::max(Plain, M.Ascent + M.Descent) : Plain;
  return M;
}

// The pieces of a cut text left to right on screen: the kept prefix, then
// the ellipsis; mirrored for right-to-left text.
std::array<TTextElement*, 2> CutParts(const TFrameCaption& C) {
  if (C.RightToLeft) return {C.EllipsisElement, C.TruncatedElement};
  return {C.TruncatedElement, C.EllipsisElement};
}

}  // namespace

int32_t CaptionTextX(TCaptionTextAlign Align, bool RightToLeft, int32_t Start, int32_t Right, int32_t W) {
  if (Align == cta_TextDefault) Align = RightToLeft ? cta_Right : cta_Left;
  switch (Align) {
    case cta_Center: return Start + (Right - Start - W) / 2;
    case cta_Left: return Start;
    case cta_Right: return Right - W;
    default: SYS_ASSERT(false, "", "kxFrameCaption", 164); return Start;
  }
}

void TFrameCaption::Create(TDrawFrame* AFrame) {
  TFrameControl::Create(AFrame);
  MouseTransparent = true;
  Ellipsis = true;
  TFrameControl::GetFont(Font);
  InheritMask = AllFontParams;
}

void TFrameCaption::Dispose() {
  Disposing = true;
  Free(std::exchange(TextElement, nullptr));
  Free(std::exchange(TruncatedElement, nullptr));
  Free(std::exchange(EllipsisElement, nullptr));
  TFrameControl::Dispose();
}

void TFrameCaption::SetText(const UnicodeString& T) {
  UnicodeString Shown;
  if (TextFilter)
    TextFilter(Shown, T);
  else
    Shown = T;
  if (Shown == Text) return;
  Text = std::move(Shown);
  RightToLeft = IsOddLevel(GetBaseLevel(Text, 1, int32_t(Text.size())));
  RebuildText(true, false);
}

void TFrameCaption::SetFont(const TFontParams& Params, TFontParamSet Mask) {
  InheritMask = Mask * AllFontParams;
  const TFontParams Old = Font;
  Font = Params;
  AssignFontParams(Font, Old, InheritMask);
  if (!SameFontNameSizeStyle(Font, Old) || !SameFontParamColors(Font, Old)) RebuildText(true, true);
  UpdateChildrenFont();
}

void TFrameCaption::ResetFont() { SetFont(Font, AllFontParams); }

void TFrameCaption::SetFontExcept(const TFontParams& Params, TFontParamSet Own) {
  SetFont(Params, AllFontParams - Own);
}

void TFrameCaption::SetFontColor(TColor Color) {
  TFontParams F = Font;
  F.Colors.Color = ExtractRGB(Color);
  SetFontExcept(F, {fp_Color});
}

void TFrameCaption::SetFontBackColor(TColor Color) {
  TFontParams F = Font;
  F.Colors.Background = ExtractRGB(Color);
  SetFontExcept(F, {fp_Color});
}

void TFrameCaption::SetTextAlign(TCaptionTextAlign A) {
  if (A == TextAlign) return;
  TextAlign = A;
  LayoutText();
}

void TFrameCaption::SetControlsAlign(TCaptionControlsAlign A) {
  if (A == ControlsAlign) return;
  ControlsAlign = A;
  LayoutText();
}

void TFrameCaption::SetGap(int32_t G) {
  if (G == Gap) return;
  Gap = G;
  LayoutText();
}

void TFrameCaption::SetEllipsis(bool V) {
  if (V == Ellipsis) return;
  Ellipsis = V;
  LayoutText();
}

void TFrameCaption::GetFontSize(TFontSize& Size) {
  if (TextElement)
    Size = TextElement->GetFontSize();
  else if (Frame)
    Frame->GetFontSize(Size, Font);
  else
    Size = EmptyFontSize;
}

TFrameImage* TFrameCaption::AddImage(TImage* Image, bool OwnsImage) {
  TFrameImage* I = CreateFrameImage(CreateChildFrame());
  I->SetImage(Image, OwnsImage, ism_ResetTransformAndAutoSize);
  return I;
}

void TFrameCaption::CopyInheritedFont() {
  TFontParams P;
  TFrameControl::GetFont(P);
  AssignFontParams(Font, P, InheritMask);
}

void TFrameCaption::RebuildText(bool NotifyChanged, bool ResetAll) {
  InvalidateFrameControl();
  Free(std::exchange(TextElement, nullptr));
  Free(std::exchange(TruncatedElement, nullptr));
  if (ResetAll) Free(std::exchange(EllipsisElement, nullptr));
  if (Frame && !Text.empty()) TextElement = Frame->CreateTextElement(Text, 1, int32_t(Text.size()), Font, 0);
  LayoutText();
  if (ResetAll) UpdateChildrenFont();
  if (NotifyChanged) Changed(nullptr);
}

void TFrameCaption::LayoutText() {
  if (!Frame) return;
  InvalidateFrameControl();
  TChildMetrics M = MeasureChildren(this);
  const int32_t Block = M.Width > 0 ? M.Width + Gap : 0;

  // Vertical place of the text, from the text's metrics or the font's.
  TFontSize FS;
  GetFontSize(FS);
  const int32_t TextAscent = FS.Metrics[0], TextHeight = FS.Metrics[2];
  TextY = (Height - TextHeight) / 2;
  Baseline = TextY + TextAscent;

  const int32_t Available = Width - Block;
  int32_t E = 0;
  if (!TextElement || Available <= 0) {
    LayoutMode = 0;
  } else if (Ellipsis && Available < TextElement->GetWidth()) {
    LayoutMode = 2;
    if (!EllipsisElement) EllipsisElement = Frame->CreateTextElement(UnicodeString(1, EllipsisChar), 1, 1, Font, 0);
    const int32_t EW = EllipsisElement ? EllipsisElement->GetWidth() : 0;
    if (EW < Available) {
      int32_t Count = FitPrefix(TextElement, Available - EW);
      // A cut between the halves of a surrogate pair drops the whole pair.
      if (Count > 0 && size_t(Count) <= Text.size() && IsHighSurrogate(Text[size_t(Count) - 1])) --Count;
      const int32_t Had = TruncatedElement ? TruncatedElement->GetCount() : 0;
      if (Count != Had) {
        Free(std::exchange(TruncatedElement, nullptr));
        if (Count > 0) TruncatedElement = TextElement->SubElement(1, Count);
      }
      E = EW + (TruncatedElement ? TruncatedElement->GetWidth() : 0);
    } else {
      Free(std::exchange(TruncatedElement, nullptr));
      E = Available;
    }
  } else {
    LayoutMode = 1;
    E = TextElement->GetWidth();
    Free(std::exchange(TruncatedElement, nullptr));
  }

  int32_t ChildX = 0;
  switch (ControlsAlign) {
    case cca_Left:
      TextX = CaptionTextX(TextAlign, RightToLeft, Block, Width, E);
      ChildX = 0;
      break;
    case cca_Right:
      TextX = CaptionTextX(TextAlign, RightToLeft, 0, Width - Block, E);
      ChildX = Width - M.Width;
      break;
    default: {
      const int32_t G = CaptionTextX(TextAlign, RightToLeft, 0, Width, E + Block);
      const bool ChildrenAfter = (ControlsAlign == cca_AfterText) != RightToLeft;
      if (ChildrenAfter) {
        TextX = G;
        ChildX = G + E + Gap;
      } else {
        ChildX = G;
        TextX = G + Block;
      }
      break;
    }
  }

  // A child with a baseline shares the caption's; the others are centred in
  // the children's band.
  for (int32_t I = 0; I < ChildCount; ++I) {
    TFrameControl* C = Children[size_t(I)];
    if (!C->IsVisible()) continue;
    const int32_t Y = C->Baseline >= 0 ? Baseline - C->Baseline
                                       : (Height - M.Height) / 2 + (M.Height - C->Height) / 2;
    C->SetPosition(ChildX, Y);
    ChildX += C->Width;
  }
  InvalidateFrameControl();
}

void TFrameCaption::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  TFrameControl::HandleEvent(Sender, Code, Data);
  if (Disposing || Code != cnResized) return;
  if (Sender && Sender->InheritsFrom(TFrameControl::ClassInfo()) &&
      static_cast<TFrameControl*>(Sender)->Parent == this) {
    LayoutText();
    Changed(nullptr);
  }
}

void TFrameCaption::DeviceChanged() {
  TFrameControl::DeviceChanged();
  if (InheritMask.Empty()) return;
  CopyInheritedFont();
  RebuildText(false, true);
}

void TFrameCaption::GetPaintBounds(TRect& Rect) {
  switch (LayoutMode) {
    case 1: Rect = TextElement->GetBoundsRect({TextX, TextY}); break;
    case 2: Rect = {0, 0, Width, Height}; break;
    default: Rect = ZeroRect; break;
  }
}

void TFrameCaption::Paint(TDrawSurface* Surface) {
  if (LayoutMode == 1) {
    const TPoint At{TextX, TextY};
    Surface->DrawTextElement(TextElement, At, TextElement->GetBoundsRect(At));
    return;
  }
  if (LayoutMode != 2) return;
  const TRect Clip{0, 0, Width, Height};
  int32_t X = TextX;
  for (TTextElement* P : CutParts(*this)) {
    if (!P) continue;
    Surface->DrawTextElement(P, {X, TextY}, Clip);
    X += P->GetWidth();
  }
}

void TFrameCaption::MouseEvent(TMouseData* Mouse) {
  if (Mouse->Action == mDown && Mouse->Button == 1 && !Mouse->Captured) Click();
  TFrameControl::MouseEvent(Mouse);
}

void TFrameCaption::Resized() {
  LayoutText();
  if (Frame) Frame->SetClipRect({0, 0, Width, Height});
  TFrameControl::Resized();
}

void TFrameCaption::ChildAdded(TFrameControl* Child) {
  TFrameControl::ChildAdded(Child);
  if (Disposing) return;
  Child->GetEvents()->Subscribe(cnResized, this);
  LayoutText();
  Changed(nullptr);
}

void TFrameCaption::ChildRemoved(TFrameControl* Child) {
  TFrameControl::ChildRemoved(Child);
  if (Disposing) return;
  if (Child->Events) Child->Events->Unsubscribe(cnResized, this);
  LayoutText();
  Changed(nullptr);
}

void TFrameCaption::GetFont(TFontParams& AFont) { AFont = Font; }

void TFrameCaption::ParentFontChanged(bool& Propagate) {
  if (InheritMask.Empty()) {
    Propagate = false;
    return;
  }
  CopyInheritedFont();
  RebuildText(false, true);
  Propagate = true;
}

bool TFrameCaption::HitTest(int32_t X, int32_t Y) {
  if (MouseTransparent) return false;
  if (LayoutMode == 1) return PtInRect(TextElement->GetLineRect({TextX, TextY}), X, Y);
  if (LayoutMode != 2) return false;
  int32_t At = TextX;
  for (TTextElement* P : CutParts(*this)) {
    if (!P) continue;
    if (PtInRect(P->GetLineRect({At, TextY}), X, Y)) return true;
    At += P->GetWidth();
  }
  return false;
}

int32_t TFrameCaption::GetPreferredWidth() {
  return MeasureChildren(this).Width + (TextElement ? TextElement->GetWidth() : 0);
}

int32_t TFrameCaption::GetHeightForWidth(int32_t) {
  if (!Frame) return 0;
  TFontSize FS;
  GetFontSize(FS);
  const TChildMetrics M = MeasureChildren(this);
  return std::max({FS.Metrics[2], M.Height, M.Ascent + M.Descent});
}

TFrameCaption* CreateFrameCaption(TDrawFrame* Frame, const UnicodeString& Name) {
  TFrameCaption* C = New<TFrameCaption>(Frame);
  C->SetName(Name);
  return C;
}
