/*
 * Draws an edit box around a child text control and feeds pointer, focus and timer events into the
 * box's look. Layout turns size and button count into rectangles, and RenderPart caches one image
 * per part under a key built from its size, fade and states. Input handlers only change the hot,
 * pressed and fade state; while a fade runs, ticks invalidate the box and Paint renders the
 * current step, otherwise the parts are rendered at once. TRepeatHelper sits on top as a listener
 * and turns ticks during a held press into further click notifications.
 */
#include "Src/Composite/Controls/kxFrameEdit.h"

#include <algorithm>
#include <string>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "core/Rounding.h"
#include "core/kxLists.h"
#include "drawing/kxDrawSurface.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxBitmapUtils.h"
#include "imaging/kxImage.h"
#include "services/jdThreads2.h"

namespace {

UnicodeString IntText(int32_t V) {
  const std::string S = std::to_string(V);
  return UnicodeString(S.begin(), S.end());
}

TRect Shrunk(const TRect& R, int32_t D) { return MakeRect(R.Left + D, R.Top + D, R.Right - D, R.Bottom - D); }

}  // namespace

// ---- style ----

void TEditStyle::Create(TControlStyles* AStyles, TStyleItem* AItem) {
  Styles = AStyles;
  TCustomStyle::Create(AItem, true, AStyles ? float(AStyles->ScaleX) : 1.0f);
}

// Looks for a style of this class and scale already kept with the item before making one, so boxes
// of equal scale share a single object. Callers must not free it.
TEditStyle* GetEditStyle(TControlStyles* Styles) {
  if (!Styles) return nullptr;
  const float Scale = float(Styles->ScaleX);
  TStyleItem* Item = Styles->GetStyleItem(u"edit");
  if (!Item) return nullptr;
  if (TCustomStyle* Found = FindCustomStyle(Item, TEditStyle::ClassInfo(), Scale)) {
    // The style lives with the item, longer than the styles object it was
    // made for; it draws with the colours of the styles that ask for it now,
    // which are alive (any styles of this store and scale give the same).
    auto* Style = static_cast<TEditStyle*>(Found);
    Style->Styles = Styles;
    return Style;
  }
  return New<TEditStyle>(Styles, Item);
}

// With one button, a 100 x 24 box has the inner rectangle (2,2,98,22), so the button column is 20
// - 2 = 18 wide. The button becomes (80,2,98,22) and the text rectangle shrinks from (5,4,95,20)
// to (5,4,77,20).
void TEditStyle::Layout(TEditLayout& L, int32_t W, int32_t H, int32_t Buttons) {
  L = TEditLayout{};
  // The unsigned cast turns a negative count into a huge one, so it falls into the same no-button
  // case as 3 and above.
  L.PartCount = uint32_t(Buttons) <= 2 ? Buttons + 1 : 1;
  L.Parts[0].Rect = MakeRect(0, 0, W, H);
  L.TextRect = MakeRect(5, 4, W - 5, H - 4);
  L.InnerRect = MakeRect(2, 2, W - 2, H - 2);
  for (TEditPartLayout& P : L.Parts) {
    P.FadeOut = 30;
    P.FadeIn = 50;
  }
  if (L.PartCount < 2) return;
  const int32_t Bw = RectHeight(L.InnerRect) - 2;
  TRect Column = L.InnerRect;
  Column.Left = std::max(L.InnerRect.Right - Bw, L.InnerRect.Left);
  L.TextRect.Right -= Bw;
  L.InnerRect.Right -= Bw;
  if (L.PartCount == 2) {
    L.Parts[1].Rect = Column;
  } else {
    // An odd column height leaves one free row between the buttons: a height of 21 gives two
    // halves of 10.
    const int32_t Half = RectHeight(Column) / 2;
    L.Parts[2].Rect = MakeRect(Column.Left, Column.Top, Column.Right, Column.Top + Half);
    L.Parts[1].Rect = MakeRect(Column.Left, Column.Bottom - Half, Column.Right, Column.Bottom);
  }
}

// Lays out a trial box, then adds whatever the text rectangle fell short by. For 60 x 16 with one
// button the trial is 70 x 24 and leaves text 42 wide, so the width becomes 70 + 60 - 42 = 88. One
// correction is enough because the column width depends on the height alone, and the height is
// already right in the trial.
TPoint TEditStyle::SizeForContent(int32_t CW, int32_t CH, int32_t Buttons) {
  TEditLayout L;
  Layout(L, CW + 10, CH + 8, Buttons);
  const int32_t W = CW + 10 + CW - RectWidth(L.TextRect);
  const int32_t H = CH + 8 + CH - RectHeight(L.TextRect);
  Layout(L, W, H, Buttons);
  SYS_ASSERT(RectWidth(L.TextRect) == CW, "", "kxFrameEdit", 0);
  return {W, H};
}

bool TEditStyle::RenderPart(TImage*& Image, int32_t Part, int32_t W, int32_t H, int32_t, float Fade, bool Pressed,
                            bool Enabled) {
  // The fade is reduced to 257 steps (0.5 gives 128), so two calls that round to the same step
  // share a key and draw once.
  const int32_t F = std::clamp(RoundHalfEven(Fade * 256.0f), 0, 256);
  // The key does not name the part, so each part needs an Image slot of its own.
  const UnicodeString Key = u"DefEditTh:" + IntText(W) + u"," + IntText(H) + u"," + IntText(F) + u"," +
                            (Pressed ? u"T" : u"F") + (Enabled ? u"T" : u"F");
  if (Image && Image->Params.Name == Key) return false;
  const bool Released = ReleaseImage(Image);
  if (W <= 0 || H <= 0 || !Styles) return Released;

  TDirectBitmap* B = New<TDirectBitmap>(W, H, pfA8R8G8B8);
  TRect R = MakeRect(0, 0, W, H);
  const TRect All = R;
  const TColor SelFone = Store ? Store->ReadColor(u"selfone", Styles->SelBackColor) : Styles->SelBackColor;
  auto Lit = [&](TColor C) { return F > 0 ? BlendColorA(C, SelFone, F) : C; };
  if (Part == 0) {
    const TColor Border = Enabled ? Lit(Styles->TextFrameColor) : Styles->Shadow3D;
    DrawBevelFrame(B, R, Border, Border, All);
    R = Shrunk(R, 1);
    FillRectClipped(B, R, Styles->TextBackColor, All);
  } else {
    // Pressing swaps the light and shadow edges, which makes the button look sunken, and leaves
    // out the fade highlight. A disabled button gets the same colour on both edges and looks flat.
    if (Enabled && Pressed)
      DrawBevelFrame(B, R, Styles->Shadow3D, Styles->Light3D, All);
    else if (Enabled)
      DrawBevelFrame(B, R, Lit(Styles->Light3D), Lit(Styles->Shadow3D), All);
    else
      DrawBevelFrame(B, R, Styles->Light3D, Styles->Light3D, All);
    R = Shrunk(R, 1);
    FillRectClipped(B, R, Styles->BackColor, All);
    R = Shrunk(R, 1);
    const TPoint O = Pressed ? TPoint{1, 1} : TPoint{0, 0};
    const int32_t Rh = RectHeight(R);
    // The arrow has N + 1 rows. A button of 18 x 20 leaves Rh = 16, so N = 4 and part 1 gets rows
    // 9, 7, 5, 3 and 1 wide, pointing down; part 2 runs the other way and sits one pixel higher.
    // When Rh is below 2, N is negative and no arrow is drawn.
    const int32_t N = std::min(std::max(Rh / 4, 2), Rh - 2);
    const int32_t Y0 = (R.Top + R.Bottom - N) / 2 + O.Y - (Part == 2 ? 1 : 0);
    TColor Arrow = SetColorAlpha(Styles->TextFont.Colors.Color, 255);
    if (!Enabled) Arrow = AverageColorA(Arrow, Styles->BackColor);
    for (int32_t I = 0; I <= N; ++I) {
      const int32_t Wd = Part == 1 ? 2 * (N - I) + 1 : 2 * I + 1;
      const int32_t X = (R.Left + R.Right - Wd) / 2 + O.X;
      FillRectClipped(B, MakeRect(X, Y0 + I, X + Wd, Y0 + I + 1), Arrow, All);
    }
  }
  Image = ImageFromBitmapFunc ? ImageFromBitmapFunc(B, true, Key) : nullptr;
  // Without an image nobody has taken the bitmap over, so it is freed here. The result is still
  // true, and the part then stays unpainted.
  if (!Image) Free(B);
  return true;
}

// ---- edit box ----

void TFrameEdit::Create(TDrawFrame* AFrame) {
  // The inherited Create must run first: it sets the parent, through which GetStyles finds the
  // styles, and binds the frame that CreateChildFrame extends.
  TFrameControl::Create(AFrame);
  Style = GetEditStyle(GetStyles());
  AutoHeight = true;
  if (Style) Font = Style->GetState(u"def")->Font;
  HotPart = PressedPart = -1;
  TextPart = CreateFrameEditText(CreateChildFrame(), UnicodeString());
  TEventsWithTags* E = TextPart->GetEvents();
  E->Subscribe(cnChanged, this);
  E->Subscribe(cnMouseEvent, this);
  E->Subscribe(cnMouseLeave, this);
  ButtonCount = 0;
}

void TFrameEdit::Dispose() {
  for (TEditPartState& P : PartStates) ReleaseImage(P.Image);
  TFrameControl::Dispose();
}

UnicodeString TFrameEdit::GetText() const { return TextPart ? TextPart->GetText() : UnicodeString(); }

void TFrameEdit::SetText(const UnicodeString& Text) {
  if (TextPart) TextPart->SetText(Text);
}

void TFrameEdit::SetButtonCount(int32_t N) {
  if (N < 0 || N > 2) N = 0;
  if (N == ButtonCount) return;
  ButtonCount = N;
  Relayout();
}

void TFrameEdit::SetAutoHeight(bool Value) {
  if (Value == AutoHeight) return;
  AutoHeight = Value;
  // SizeToWidth reaches ConstrainSize, which now replaces the height. Turning the option off keeps
  // the current height.
  if (Value) SizeToWidth(Width);
}

void TFrameEdit::SetFont(const TFontParams& AFont) {
  // Fonts that compare as the same still pass on their background colour, but the children are not
  // told.
  if (SameFontParams(AFont, Font)) {
    Font.Colors.Background = AFont.Colors.Background;
    return;
  }
  Font = AFont;
  UpdateChildrenFont();
}

void TFrameEdit::SetFontColors(const TFontColors& Colors) {
  if (SameFontColors(Colors, Font.Colors)) {
    Font.Colors.Background = Colors.Background;
    return;
  }
  Font.Colors = Colors;
  UpdateChildrenFont();
}

float TFrameEdit::GetPartFade(int32_t I) { return I >= 0 && I < 3 ? AniValue(PartStates[I].Fade) : 0.0f; }

// The text part is placed before the baseline is taken, because the baseline is the text's own
// plus its top: 12 in the text at top 4 gives 16 in the box.
void TFrameEdit::Relayout() {
  if (!Style) return;
  Style->Layout(FLayout, Width, Height, ButtonCount);
  if (TextPart) {
    TextPart->SetBounds(FLayout.TextRect);
    Baseline = TextPart->Baseline + TextPart->GetPosition().Y;
  }
  RenderParts(true);
}

void TFrameEdit::FinishFades() {
  for (TEditPartState& P : PartStates) P.Fade.Active = false;
  RenderParts(true);
}

bool TFrameEdit::RenderParts(bool Invalidate) {
  if (!Style) return false;
  bool Changed = false;
  const bool Enabled = IsEnabled();
  for (int32_t I = 0; I < 3; ++I) {
    TEditPartState& P = PartStates[I];
    if (I < FLayout.PartCount) {
      const TRect& R = FLayout.Parts[I].Rect;
      // A part looks pressed only while the pointer is also on it. Dragging off a held button
      // draws it raised, though PressedPart keeps it.
      Changed |= Style->RenderPart(P.Image, I, RectWidth(R), RectHeight(R), ButtonCount, AniValue(P.Fade),
                                   I == PressedPart && I == HotPart, Enabled);
    } else {
      // Parts beyond the current count give up their images, for example after going from two
      // buttons to one.
      Changed |= ReleaseImage(P.Image);
    }
  }
  if (Invalidate && Changed) InvalidateFrameControl();
  return Changed;
}

bool TFrameEdit::IsFrameHot() {
  return Focused || (TextPart && TextPart->Focused) || OverBox || OverText;
}

bool TFrameEdit::AnyFadeActive() {
  for (const TEditPartState& P : PartStates)
    if (P.Fade.Active) return true;
  return false;
}

void TFrameEdit::SetPartHot(int32_t Part, bool Hot) {
  TEditPartState& P = PartStates[Part];
  const TEditPartLayout& L = FLayout.Parts[Part];
  // A false answer from AniStart means there is nothing to do, so repeated pointer moves over the
  // same part cost no repaint.
  if (!AniStart(P.Fade, Hot, Hot ? L.FadeIn : L.FadeOut)) return;
  if (P.Fade.Active) {
    RequestTick();
    InvalidateFrameControl();
  } else {
    // Paint renders only while a fade is active, so a state reached without one has to be rendered
    // here.
    RenderParts(true);
  }
}

void TFrameEdit::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  if (Sender && Sender == TextPart) {
    switch (Code) {
      case cnChanged:
        Changed(Data);
        break;
      case cnMouseEvent:
      case cnMouseLeave:
        // The text part covers the middle of the box and receives the pointer there itself, so its
        // events keep the frame highlighted and set the hot part to 0.
        OverText = Code == cnMouseEvent;
        HotPart = OverText ? 0 : -1;
        SetPartHot(0, IsFrameHot());
        break;
      default:
        break;
    }
  }
  TFrameControl::HandleEvent(Sender, Code, Data);
}

void TFrameEdit::Paint(TDrawSurface* Surface) {
  if (!Surface) return;
  // Nothing is invalidated from inside painting; the ticks ask for the next repaint.
  if (AnyFadeActive()) RenderParts(false);
  for (int32_t I = 0; I < FLayout.PartCount; ++I) {
    const TRect& R = FLayout.Parts[I].Rect;
    if (PartStates[I].Image) Surface->DrawImage(PartStates[I].Image, R, R.Left, R.Top);
  }
}

int32_t TFrameEdit::MouseHitTest(TMouseData* Mouse) {
  // An unfocused box does not count as hit by the wheel.
  if (Mouse->Action == mWheel && !Focused) return 0;
  return HitTest(Mouse->Position.X, Mouse->Position.Y) ? 1 : 0;
}

void TFrameEdit::MouseEvent(TMouseData* Mouse) {
  if (!Mouse) return;
  // A disabled box drops any press and starts neither fades nor clicks, but the inherited handler
  // still gets the event.
  if (!IsEnabled()) {
    HotPart = 0;
    if (PressedPart != -1) {
      PressedPart = -1;
      RenderParts(true);
    }
    TFrameControl::MouseEvent(Mouse);
    return;
  }
  HotPart = 0;
  for (int32_t I = 0; I < 3; ++I) {
    if (I >= FLayout.PartCount) {
      // A fade left on a removed button would otherwise keep AnyFadeActive true and the ticks
      // running.
      PartStates[I].Fade.Active = false;
      continue;
    }
    const TRect& R = FLayout.Parts[I].Rect;
    const bool Inside = PtInRect(R, Mouse->Position);
    // Part 0 spans the whole box and is tested first, so a button containing the point overrides
    // it.
    if (Inside) HotPart = I;
    if (I == 0) {
      OverBox = Inside;
      SetPartHot(0, IsFrameHot());
    } else {
      SetPartHot(I, Inside);
    }
  }
  // Catches a press whose release never arrived here: the left button is no longer down.
  if (PressedPart != -1 && !Mouse->Shift.Contains(ssLeft)) {
    PressedPart = -1;
    RenderParts(true);
  }
  if (Mouse->Action == mDown && Mouse->Button == 1 && !Mouse->Captured) {
    // The click is sent on button down, after the pressed state is set, because TRepeatHelper
    // reads the hot part during the click and compares it with the pressed part on later ticks.
    PressedPart = HotPart;
    RenderParts(true);
    Click();
  } else if (Mouse->Action == mUp && Mouse->Button == 1) {
    PressedPart = -1;
    RenderParts(true);
  } else if (Mouse->Action == mMove && PressedPart != -1) {
    RenderParts(true);
  }
  TFrameControl::MouseEvent(Mouse);
}

void TFrameEdit::MouseLeave() {
  // No notification 12: listeners hear the pointer through the text part.
  HotPart = -1;
  OverBox = false;
  SetPartHot(0, IsFrameHot());
  for (int32_t I = 1; I < FLayout.PartCount; ++I) SetPartHot(I, false);
}

void TFrameEdit::EnabledChanged() {
  TFrameControl::EnabledChanged();
  if (TextPart) TextPart->SetReadOnly(!IsEnabled());
  // GetFont answers another text colour while disabled, so the children must fetch the font again.
  UpdateChildrenFont();
  Relayout();
}

void TFrameEdit::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  TFrameControl::ConstrainSize(AWidth, AHeight);
  if (AutoHeight) AHeight = GetHeightForWidth(AWidth);
}

void TFrameEdit::Resized() {
  // Laying out first lets listeners of the resize notification find the text part already in
  // place.
  Relayout();
  TFrameControl::Resized();
}

void TFrameEdit::FocusChanged() {
  SetPartHot(0, IsFrameHot());
  TFrameControl::FocusChanged();
}

void TFrameEdit::TickEvent() {
  if (AnyFadeActive()) {
    // Each tick requests the next one while a fade runs, so ticking ends by itself.
    RequestTick();
    InvalidateFrameControl();
  }
  TFrameControl::TickEvent();
}

void TFrameEdit::GetFont(TFontParams& AFont) {
  AFont = Font;
  // Only the answer is recoloured; the stored font keeps its colour for when the box is enabled
  // again.
  if (!IsEnabled())
    if (TControlStyles* S = GetStyles()) AFont.Colors.Color = ExtractRGB(S->Shadow3D);
}

int32_t TFrameEdit::GetPreferredWidth() {
  if (!Style || !TextPart) return Width;
  return Style->SizeForContent(TextPart->GetPreferredWidth(), TextPart->Height, ButtonCount).X;
}

int32_t TFrameEdit::GetHeightForWidth(int32_t AWidth) {
  if (!Style || !TextPart) return Height;
  // Only the height is used here, and it does not depend on the width passed as content: text 16
  // high gives 24.
  return Style->SizeForContent(AWidth, TextPart->GetHeightForWidth(AWidth), ButtonCount).Y;
}

TFrameEdit* CreateFrameEdit(TDrawFrame* Frame) { return New<TFrameEdit>(Frame); }

bool GetEditOfText(TObject* Obj, TFrameEdit*& Edit) {
  Edit = nullptr;
  if (!Obj || !Obj->InheritsFrom(TFrameEditText::ClassInfo())) return false;
  TFrameControl* P = static_cast<TFrameEditText*>(Obj)->Parent;
  if (P && P->InheritsFrom(TFrameEdit::ClassInfo())) Edit = static_cast<TFrameEdit*>(P);
  return true;
}

// ---- repeat helper ----

void TRepeatHelper::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  if (Edit && Sender == Edit) {
    const uint32_t Now = GetTickCount();
    // The repeats sent below arrive here as clicks too; Running keeps them from restarting the
    // delay.
    if (Code == cnClick && !Running) {
      Part = Edit->GetHotPart();
      // The first repeat falls due Delay after this click.
      LastTime = Now - Interval + Delay;
      Edit->RequestTick();
      Running = true;
    } else if (Code == cnTick && Running) {
      if (Edit->GetPressedPart() == Part) {
        // With a click at 10000, Delay 500 and Interval 100, LastTime starts at 10400 and this
        // first holds at 10500. While the pointer is off the held part no click is sent but
        // ticking goes on, so repeating resumes on return.
        if (Part == Edit->GetHotPart() && TicksDelta(Now, LastTime) >= int32_t(Interval)) {
          // Counting from now means a late tick yields one click, not one for each missed
          // interval.
          LastTime = Now;
          Edit->Notify(cnClick, nullptr);
        }
        Edit->RequestTick();
      } else {
        Running = false;
      }
    }
  }
  TEventHandler::HandleEvent(Sender, Code, Data);
}

TRepeatHelper* AttachRepeatHelper(TFrameEdit* Edit, uint32_t Delay, uint32_t Interval) {
  if (!Edit) return nullptr;
  auto* H = static_cast<TRepeatHelper*>(Edit->FindTag(TRepeatHelper::ClassInfo()));
  // A second call finds the existing helper and only changes its times, so the box is never
  // subscribed twice.
  if (!H) {
    H = New<TRepeatHelper>();
    H->Edit = Edit;
    Edit->GetTags()->Add(H);
    Edit->GetEvents()->Subscribe(cnClick, H);
    Edit->GetEvents()->Subscribe(cnTick, H);
  }
  H->Delay = Delay == 0 ? 500 : Delay;
  H->Interval = Interval == 0 ? 100 : Interval;
  return H;
}
