// The editor's text store, selection, replacement, scrolling, painting,
// caret blinking and input client. Undo and the context menu live in
// kxStdFrameEditUndo.cpp, keys and mouse in kxStdFrameEditInput.cpp.

#include "Src/Composite/Controls/kxStdFrameEdit.h"

#include <algorithm>
#include <utility>

#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "core/Rounding.h"
#include "drawing/kxDrawSurface.h"
#include "imaging/kxImageTextElement.h"
#include "imaging/kxTextElement.h"
#include "services/jdThreads2.h"

namespace {
// Half a blink cycle in milliseconds: the timer's interval and the length of each phase, so a full
// cycle of shown and hidden lasts 1000.
constexpr int32_t BlinkTime = 500;
// Stands in for the view width while the control has no usable width, so that scrolling treats the
// text as fitting.
constexpr int32_t NoLimit = 134217727;
}  // namespace

// ---- text store ----

void TTextStore::Create(TDrawFrame* AFrame, const TFontParams& AFont) {
  TRefObject::Create();
  SYS_ASSERT(AFrame != nullptr, "", "kxStdFrameEdit", 0);
  Frame = AFrame;
  Font = AFont;
  if (Frame) Frame->GetFontSize(FontSize, Font);
}

void TTextStore::Dispose() {
  DropLayout();
  TRefObject::Dispose();
}

// The layout is a cache of text, font and mask. A change to one of these must come through here,
// or measuring and drawing go on with the old string.
void TTextStore::DropLayout() {
  if (Layout) {
    Layout->Release();
    Layout = nullptr;
  }
}

TTextElement* TTextStore::GetLayout() {
  if (!Layout && Frame) {
    // The masked string has one mask character per text character, so boundaries mean the same in
    // both: "abc" is laid out as three mask characters and CharX(3) is still the x after two of
    // them.
    if (PasswordChar != 0) {
      const UnicodeString Masked(Text.size(), PasswordChar);
      Layout = Frame->CreateTextElement(Masked, 1, int32_t(Masked.size()), Font, 0);
    } else {
      Layout = Frame->CreateTextElement(Text, 1, int32_t(Text.size()), Font, 0);
    }
  }
  return Layout;
}

int32_t TTextStore::TextWidth() {
  if (Text.empty()) return 0;
  TTextElement* L = GetLayout();
  return L ? L->GetWidth() : 0;
}

int32_t TTextStore::CharX(int32_t Index) {
  if (Text.empty() || Index < 0) return 0;
  const int32_t N = std::min(Index - 1, Length());
  if (N <= 0) return 0;
  TTextElement* L = GetLayout();
  return L ? L->GetCharExtent(N).Right : 0;
}

void TTextStore::Draw(TDrawSurface* Surface, TPoint Origin, const TRect& Clip) {
  if (Text.empty() || !Surface) return;
  if (TTextElement* L = GetLayout()) Surface->DrawTextElement(L, Origin, Clip);
}

void TTextStore::SetFont(const TFontParams& AFont) {
  if (AFont.Name == Font.Name && AFont.Size == Font.Size && AFont.Style == Font.Style) {
    SetFontColors(AFont.Colors);
    return;
  }
  DropLayout();
  Font = AFont;
  if (Frame) Frame->GetFontSize(FontSize, Font);
}

// The colours go into Font too, so that a layout made later starts with them. Paint relies on this
// cheap path to recolour the same layout several times in one pass.
void TTextStore::SetFontColors(const TFontColors& Colors) {
  Font.Colors = Colors;
  if (Layout && Layout->InheritsFrom(TImageTextElement::ClassInfo()))
    static_cast<TImageTextElement*>(Layout)->SetFontColors(Colors);
}

void TTextStore::SetText(const UnicodeString& AText) {
  DropLayout();
  Text = AText;
}

int32_t TTextStore::Replace(int32_t Start, int32_t Count, const UnicodeString& AText) {
  DropLayout();
  // A negative Count is turned into a forward range: Start 5 with Count -3 becomes Start 2 with
  // Count 3.
  if (Count < 0) {
    Start += Count;
    Count = -Count;
  }
  // Held inside the text: the editor's callers clamp, this keeps the store safe.
  Start = std::clamp(Start, 0, Length());
  // Start has to be clamped first, because the room left for Count depends on it: with length 5
  // and Start 3, a Count of 9 is cut to 2.
  Count = std::clamp(Count, 0, Length() - Start);
  Text.replace(size_t(Start), size_t(Count), AText);
  return Start + int32_t(AText.size());
}

void TTextStore::SetPasswordChar(char16_t Ch) {
  if (Ch == PasswordChar) return;
  PasswordChar = Ch;
  DropLayout();
}

// ---- input client ----

void TEditInputClient::Create(TFrameEditText* AEditor) {
  TTextInputClient::Create();
  Editor = AEditor;
}

// First is the anchor and Second the caret, matching the Make(Anchor, Caret) calls in the editor.
// SetEditSelection calls back into this method, but it has stored the new pair by then, so the
// nested call with the same pair finds no change and the recursion ends.
bool TEditInputClient::SetSelection(const TTextSelection& Range) {
  if (Editor) Editor->SetEditSelection(Range.Second, Range.First);
  return TTextInputClient::SetSelection(Range);
}

// Going through ReplaceRange makes system text input an ordinary edit: it is undoable, moves the
// caret and notifies listeners.
bool TEditInputClient::ReplaceText(const UnicodeString& Text, int32_t Start, int32_t Count) {
  if (Editor) Editor->ReplaceRange(Start, Count, Text);
  return true;
}

void TEditInputClient::GetSubText(UnicodeString& Text, int32_t Start, int32_t Count) {
  Text.clear();
  if (!Editor) return;
  // Start is 1-based here, as the editor's callers give it.
  const UnicodeString& S = Editor->GetText();
  // Start values of 1 and below all mean the first character. With a text of 5, Start 3 and Count
  // 10 give First 2 and the 3 characters that remain.
  const int64_t First = std::max<int64_t>(Start, 1) - 1;
  if (Count <= 0 || First >= int64_t(S.size())) return;
  Text = S.substr(size_t(First), size_t(std::min<int64_t>(Count, int64_t(S.size()) - First)));
}

int32_t TEditInputClient::GetTextLength() { return Editor ? Editor->GetTextLength() : 0; }

// ---- editor ----

void TFrameEditText::Create(TDrawFrame* AFrame) {
  TFrameControl::Create(AFrame);
  TFontParams F;
  GetFont(F);
  // The store measures the font as it is created, so the control's font must be fetched before it
  // and the baseline read after it.
  Store = New<TTextStore>(AFrame, F);
  Baseline = Store->FontSize.Metrics[0];
  if (TControlStyles* S = GetStyles()) BackgroundColor = S->TextBackColor;
  // Only the RGB part of the style colour is kept. Alpha 0 makes Paint skip the fill, yet the
  // colour still determines the caret's colour.
  BackgroundColor = SetColorAlpha(ExtractRGB(BackgroundColor), 0);
  SetTabStop(true);
  InputClient = New<TEditInputClient>(this);
  BlinkTimer.Init();
  BlinkTimer.SetInterval(BlinkTime);
  // The timer is only prepared here; ArmBlink switches it on once the editor is focused in an
  // active window.
  BlinkTimer.SetOnTimer(TTimerProc::Bind<&TFrameEditText::BlinkTimerTick>(this));
}

void TFrameEditText::Dispose() {
  if (TickRequests > 0) --TickRequests;
  // The timer and the window subscription end before the store is freed, so neither can call into
  // a half-dismantled editor.
  BlinkTimer.Done();
  WatchWindow(false);
  if (Store) Free(Store);
  Store = nullptr;
  if (Undo) Free(Undo);
  Undo = nullptr;
  if (InputClient) {
    // The form services may still use this client, so it is withdrawn there first, but only if it
    // is the current one. Clearing Editor then makes the client harmless to anyone still holding a
    // reference, since its methods test that pointer.
    if (TFormServices* S = GetFormServices(this))
      if (S->GetInputClient() == InputClient) S->SetInputClient(nullptr);
    InputClient->Editor = nullptr;
    InputClient->Release();
    InputClient = nullptr;
  }
  TFrameControl::Dispose();
}

// The result is a reference, so without a store it has to refer to something that outlives the
// call, hence the static empty string.
const UnicodeString& TFrameEditText::GetText() const {
  static const UnicodeString Empty;
  return Store ? Store->Text : Empty;
}

int32_t TFrameEditText::GetTextLength() const { return Store ? Store->Length() : 0; }

void TFrameEditText::SetText(const UnicodeString& Text) {
  // Scroll is reset first because ScrollCaretIntoView moves on from the current value and would
  // otherwise start from the old text's position.
  Scroll = 0;
  ReplaceRange(0, GetTextLength(), Text);
  // Repeated here because the replacement returns early, without scrolling, when old and new text
  // are both empty or the undo object refuses the edit.
  ScrollCaretIntoView();
}

void TFrameEditText::SetPasswordChar(char16_t Ch) {
  if (Ch < 32) Ch = 0;
  if (Ch == PasswordChar) return;
  PasswordChar = Ch;
  if (Store) Store->SetPasswordChar(Ch);
  // Mask characters have other widths than the text, so the caret's x and the scroll are worked
  // out again.
  ScrollCaretIntoView();
}

void TFrameEditText::SetBackgroundColor(TColor Colour) {
  if (Colour == BackgroundColor) return;
  BackgroundColor = Colour;
  InvalidateFrameControl();
}

void TFrameEditText::SetPaintMargins(const TRect& R) {
  // Two empty rectangles count as equal even if their coordinates differ.
  if (SameRect(R, PaintMargins) || (IsRectEmpty(R) && IsRectEmpty(PaintMargins))) return;
  // The paint bounds depend on the margins, so the control is invalidated once with the old ones
  // and once with the new; otherwise a strip that only the old margins covered could stay
  // unpainted.
  InvalidateFrameControl();
  PaintMargins = R;
  InvalidateFrameControl();
}

void TFrameEditText::SetAlignment(THTextAlign A) {
  if (A == Alignment) return;
  Alignment = A;
  InvalidateFrameControl();
}

TEditTextUndo* TFrameEditText::SetUndo(TEditTextUndo* AUndo) {
  TEditTextUndo* Old = Undo;
  Undo = AUndo;
  return Old;
}

void TFrameEditText::ReplaceUndo(TEditTextUndo* AUndo) {
  TEditTextUndo* Old = SetUndo(AUndo);
  // Installing the object that is already in place must not free it, hence the comparison.
  if (Old && Old != AUndo) Free(Old);
}

bool TFrameEditText::SetEditSelection(int32_t ACaret, int32_t AAnchor) {
  const int32_t Len = GetTextLength();
  ACaret = std::clamp(ACaret, 0, Len);
  AAnchor = std::clamp(AAnchor, 0, Len);
  if (ACaret == Caret && AAnchor == Anchor) return false;
  // The undo object is told before the fields change so that it can still read the old selection
  // from the editor.
  if (!UndoSuspended && Undo) Undo->SelectionChanged(ACaret, AAnchor);
  Caret = ACaret;
  Anchor = AAnchor;
  if (InputClient) InputClient->SetSelection(TTextSelection::Make(Anchor, Caret));
  return true;
}

void TFrameEditText::SetSelection(int32_t ACaret, int32_t AAnchor) {
  const bool Changed = SetEditSelection(ACaret, AAnchor);
  ScrollCaretIntoView();
  if (Changed || NotifySelection) TFrameControl::Changed(nullptr);
}

void TFrameEditText::SelectRange(int32_t Start, int32_t Count) {
  const bool Changed = SetEditSelection(Start, int32_t(int64_t(Start) + Count));
  ScrollCaretIntoView();
  if (Changed && NotifySelection) TFrameControl::Changed(nullptr);
}

void TFrameEditText::MoveEditCaret(TShiftState Shift, int32_t Pos) {
  if (Shift.Contains(ssShift)) {
    Pos = std::clamp(Pos, 0, GetTextLength());
    // Count is chosen so that Start + Count lands on the old anchor: with length 5, Anchor 2 and
    // Pos 9, Pos becomes 5 and Count -3, which gives anchor 2 again.
    SelectRange(Pos, Anchor - Pos);
  } else {
    SelectRange(Pos, 0);
  }
}

// The caret goes to the end and the anchor to 0, so a following Shift movement shrinks or extends
// the selection from its right end.
void TFrameEditText::SelectAll() { SetSelection(GetTextLength(), 0); }

UnicodeString TFrameEditText::GetSelectedText() const {
  const int32_t A = std::min(Caret, Anchor), B = std::max(Caret, Anchor);
  const UnicodeString& T = GetText();
  if (A >= B || size_t(B) > T.size()) return UnicodeString();
  return T.substr(size_t(A), size_t(B - A));
}

UnicodeString TFrameEditText::GetClipboardText() const {
  return PasswordChar != 0 ? UnicodeString() : GetSelectedText();
}

void TFrameEditText::ReplaceEditSelection(const UnicodeString& Text) {
  // Nothing to take out and nothing to put in: no edit, so no undo item
  // (which would drop the redo steps) and no change notice.
  if (Text.empty() && Caret == Anchor) return;
  if (!UndoSuspended) {
    if (!Undo) (void)New<TStdUndo>(this);  // installs itself as the editor's undo
    // BeforeReplace must run while the old text and selection are in place, as the undo object
    // takes the removed text from them. A refusal leaves text and selection as they were.
    if (Undo && !Undo->BeforeReplace(Text)) return;
  }
  // The signed distance works for both directions: caret 5 and anchor 2 pass Count -3, which the
  // store turns into the range 2 to 5.
  const int32_t P = Store ? Store->Replace(Caret, Anchor - Caret, Text) : 0;
  // The fields are written directly, not through SetEditSelection, so the undo object does not
  // hear the caret's jump as a separate selection change. They must be set before the client is
  // told, since its call back into the editor then finds nothing changed.
  Caret = Anchor = P;
  if (InputClient) InputClient->SetSelection(TTextSelection::Make(P, P));
  ScrollCaretIntoView();
  TFrameControl::Changed(nullptr);
}

UnicodeString TFrameEditText::ReplaceRange(int32_t Start, int32_t Count, const UnicodeString& Text) {
  SetEditSelection(Start, int32_t(int64_t(Start) + Count));
  // The old text is read between selecting and replacing, as the replacement destroys it. It is
  // returned even when the undo object cancels the edit.
  UnicodeString Old = GetSelectedText();
  ReplaceEditSelection(Text);
  return Old;
}

// The side allowances match the caret, which is centred on its boundary. With a caret 3 wide, H is
// 1: at x 0 it covers -1 to 2 and at x Width it covers Width - 1 to Width + 2, just what the
// rectangle admits.
TRect TFrameEditText::TextRect() {
  const int32_t W = ScaleX(1);
  const int32_t H = W / 2;
  const TRect& M = PaintMargins;
  return MakeRect(-std::max(H, M.Left), -M.Top, Width + std::max(W - H, M.Right), Height + M.Bottom);
}

// Alignment applies only to unscrolled text. With Width 100, a scale of 1 and no margins the
// rectangle is 101 wide, so a text of 40 leaves 60: right alignment starts at 60 and ends at 100,
// centring starts at 30.
int32_t TFrameEditText::AlignOffset() {
  if (Alignment == hta_Left || Scroll != 0 || !Store) return 0;
  const TRect R = TextRect();
  const int32_t Free = std::max(R.Right - R.Left - Store->TextWidth() - 1, 0);
  return Alignment == hta_Right ? Free : Free / 2;
}

int32_t TFrameEditText::PosFromX(int32_t X) {
  if (!Store) return 0;
  // Control x becomes text x by undoing the origin Paint draws with, which is AlignOffset() -
  // Scroll.
  const int32_t E = X + Scroll - AlignOffset();
  const int32_t Len = Store->Length();
  if (E <= 0 || Len == 0) return E > 0 ? Len + 1 : 0;
  TTextElement* L = Store->GetLayout();
  if (!L) return Len + 1;
  // Boundary x are prefix widths, read from the layout's one shaping of the
  // line (a boundary inside a cluster shaped again once), and they never
  // fall as the index grows. The search keeps x(Lo) < E <=
  // x(Hi), guesses the index from the average advance between them, and asks
  // one character's extent, which gives two neighbouring boundaries at once;
  // every other step bisects, so uneven widths cannot make it linear.
  int32_t Lo = 0, Hi = Len, XLo = 0, XHi = L->GetWidth();
  if (E > XHi) return Len + 1;
  for (int32_t Step = 0; Hi - Lo > 1; ++Step) {
    int32_t G;
    // The guess rounds up. With ten characters of width 8 and E 25 it is (25 * 10 + 79) / 80 = 4;
    // character 4 spans 24 to 32, so Lo becomes 3 and Hi 4 at once, and boundary 3 is returned as
    // the nearer one.
    if (Step % 2 == 0 && XHi > XLo)
      G = Lo + int32_t((int64_t(E - XLo) * (Hi - Lo) + (XHi - XLo) - 1) / (XHi - XLo));
    else
      G = Lo + (Hi - Lo + 1) / 2;
    // Keeping G above Lo and at most Hi makes it a valid 1-based character index and lets each
    // step narrow the interval, so the loop ends.
    G = std::clamp(G, Lo + 1, Hi);
    const TCaretPos C = L->GetCharExtent(G);  // x(G - 1), x(G)
    if (C.Right < E) {
      Lo = G;
      XLo = C.Right;
    } else if (C.Left >= E) {
      Hi = G - 1;
      XHi = C.Left;
    } else {
      Lo = G - 1;
      XLo = C.Left;
      Hi = G;
      XHi = C.Right;
    }
  }
  // Hi is the first boundary at or right of E: the nearer of it and the one
  // before, a tie going left.
  return XHi - E >= E - XLo ? Lo : Hi;
}

// Brings scroll, caret position, blink phase and input caret up to date together, then
// invalidates. The editor calls it after changes to text, selection, font, size or focus; without
// focus the scroll stays as it is and the caret is hidden.
void TFrameEditText::ScrollCaretIntoView() {
  if (Focused && Store) {
    const int32_t Cx = std::max(Store->CharX(Caret + 1), 0);
    // One pixel of the width is kept back, so a caret after the last character still has room.
    int32_t V = Width - 1;
    if (V <= 0) V = NoLimit;
    const int32_t Over = Store->TextWidth() - V;
    if (Over <= 0) {
      Scroll = 0;
    } else {
      // Capping at Over pulls the text back after a deletion instead of leaving a gap at its
      // right.
      Scroll = std::min(Scroll, Over);
      // Steps of up to 64 reveal some context beyond the caret, and a step no larger than the view
      // cannot carry the caret out of the other side. With V 100, a text of 400 and the caret at
      // 250, Scroll runs 0, 64, 128, 192 and CaretX becomes 58. The limits 0 and Over, also used
      // in the conditions, guarantee that both loops end.
      const int32_t Step = std::min(64, V);
      while (std::min(Cx, Over) < Scroll) Scroll = std::max(Scroll - Step, 0);
      while (std::min(Cx - V, Over) > Scroll) Scroll = std::min(Scroll + Step, Over);
    }
    // CaretX leaves out the alignment offset; Paint adds it when drawing the caret.
    CaretX = Cx - Scroll;
    // Restarting the phase keeps the caret visible right after a move or an edit.
    BlinkStart = GetTickCount();
    CaretShown = true;
    ArmBlink();
  } else {
    CaretShown = false;
  }
  UpdateInputCaret();
  InvalidateFrameControl();
}

void TFrameEditText::UpdateInputCaret() {
  TFormServices* S = GetFormServices(this);
  // InputCaret.Active still holds the last reported state, so losing the focus sends one final
  // inactive report and later calls send nothing.
  if (!S || !(Focused || InputCaret.Active)) return;
  InputCaret.Active = Focused;
  if (Focused) {
    InputCaret.Caret = LocalToScreen(CaretX, 0);
    GetFont(InputCaret.Font);
  }
  S->SetInputCaret(InputCaret);
}

TColor TFrameEditText::CaretColor(TColor Background) {
  const TFColor C = ExtractRGB(Background);
  // The channels come out swapped against a plain inversion; kept as the
  // look the editor has always had.
  return MakeARGB(uint8_t(255 - C.G), uint8_t(255 - C.R), uint8_t(255 - C.B), 255);
}

void TFrameEditText::GetPaintBounds(TRect& Rect) {
  TFrameControl::GetPaintBounds(Rect);
  // The caret and the paint margins can reach outside the control, so the bounds must cover the
  // text rectangle as well.
  UnionRect(Rect, TextRect());
}

void TFrameEditText::Paint(TDrawSurface* Surface) {
  if (!Frame || !Store || !Surface) return;
  const TRect R = TextRect();
  if ((BackgroundColor >> 24) != 0) Surface->FillRect(MakeRect(0, 0, Width, Height), BackgroundColor);
  int32_t Lh = Store->FontSize.Metrics[2];
  if (Lh == 0) Lh = Height;
  const TPoint Origin{AlignOffset() - Scroll, 0};
  TFontParams F;
  GetFont(F);
  // The colours are fetched at each paint, so a changed text colour shows without a new layout.
  Store->SetFontColors(F.Colors);
  Store->Draw(Surface, Origin, R);
  const TFontColors Normal = F.Colors;
  // The selection is kept without focus but is drawn only with it. The same layout is drawn again
  // over the plain text, clipped to the selected span.
  if (Focused && Caret != Anchor) {
    const int32_t X1 = Store->CharX(Caret + 1), X2 = Store->CharX(Anchor + 1);
    TRect Sel = MakeRect(Origin.X + std::min(X1, X2), 0, Origin.X + std::max(X1, X2), Lh);
    if (IntersectRect(Sel, R)) {
      TFontColors C = Normal;
      if (TControlStyles* S = GetStyles()) C = S->SelectedFont.Colors;
      // An opaque background makes the second drawing cover the plain glyphs beneath it.
      C.TransparentBack = false;
      Store->SetFontColors(C);
      Store->Draw(Surface, Origin, Sel);
      // The layout is shared by all drawing here, so the normal colours have to be put back after
      // each special pass.
      Store->SetFontColors(Normal);
    }
  }
  if (Focused && CaretShown) {
    const int32_t Cw = ScaleX(1);
    const int32_t Left = AlignOffset() + CaretX - Cw / 2;
    TRect CaretRect = MakeRect(Left, 0, Left + Cw, Lh);
    if (IntersectRect(CaretRect, R)) {
      const TColor CC = CaretColor(BackgroundColor);
      Surface->FillRect(CaretRect, CC);
      // The part of a glyph under the caret is redrawn in the background colour on the caret's
      // colour, so it stays readable.
      TFontColors C;
      C.Color = ExtractRGB(BackgroundColor);
      C.Background = ExtractRGB(CC);
      C.TransparentBack = false;
      Store->SetFontColors(C);
      Store->Draw(Surface, Origin, CaretRect);
      Store->SetFontColors(Normal);
    }
  }
}

int32_t TFrameEditText::MouseHitTest(TMouseData* Mouse) {
  // An unfocused editor does not claim the wheel.
  if (Mouse->Action == mWheel && !Focused) return 0;
  return HitTest(Mouse->Position.X, Mouse->Position.Y) ? 1 : 0;
}

void TFrameEditText::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  TFrameControl::ConstrainSize(AWidth, AHeight);
  // Widths below 5 become 4, which keeps the view width in ScrollCaretIntoView positive at 3.
  if (AWidth < 5) AWidth = 4;
}

void TFrameEditText::Resized() {
  ScrollCaretIntoView();
  TFrameControl::Resized();
}

void TFrameEditText::StartBlink() {
  // Only the first request asks for a frame tick, and none is asked for from within a tick, where
  // TickGuard is set. The count must be raised before ArmBlink will enable the timer.
  if (TickRequests == 0 && TickGuard == 0) RequestTick();
  ++TickRequests;
}

void TFrameEditText::StopBlink() {
  if (TickRequests > 0) --TickRequests;
  ArmBlink();
}

void TFrameEditText::ArmBlink() {
  // Switching off first restarts the interval, which keeps the timer in step with a BlinkStart
  // that was just reset.
  BlinkTimer.SetEnabled(false);
  if (TickRequests > 0 && WindowActive()) BlinkTimer.SetEnabled(true);
}

void TFrameEditText::UpdateBlink() {
  // The phase comes from the elapsed time, not from counting ticks, so a late tick still finds the
  // right one: 1300 ms gives 300, shown; 1700 ms gives 700, hidden.
  const int32_t Phase = int32_t(TicksElapsed(GetTickCount(), BlinkStart) % uint32_t(2 * BlinkTime));
  const bool Shown = Phase < BlinkTime || !WindowActive();
  if (Shown != CaretShown) {
    CaretShown = Shown;
    InvalidateFrameControl();
  }
}

void TFrameEditText::BlinkTimerTick(TTimerEvent*) {
  if (TickRequests <= 0) {
    BlinkTimer.SetEnabled(false);
    return;
  }
  ++TickGuard;
  UpdateBlink();
  --TickGuard;
}

void TFrameEditText::FocusChanged() {
  TFrameControl::FocusChanged();
  if (TFormServices* S = GetFormServices(this)) {
    // When the focus is lost the client is withdrawn only if it is still the current one, as the
    // newly focused editor may already have installed its own.
    if (Focused)
      S->SetInputClient(InputClient);
    else if (S->GetInputClient() == InputClient)
      S->SetInputClient(nullptr);
  }
  // The comparison with WasFocused keeps StartBlink and StopBlink paired when this is called
  // without a real change. StartBlink precedes SelectAll because the scrolling in SelectAll arms
  // the timer, which needs a pending request.
  if (Focused != WasFocused) {
    WatchWindow(Focused);
    if (Focused) {
      StartBlink();
      SelectAll();
    } else {
      StopBlink();
    }
  }
  WasFocused = Focused;
  // After a loss of focus this call hides the caret and reports the input caret as inactive.
  ScrollCaretIntoView();
}

void TFrameEditText::ActiveChanged(bool Active) { TFrameControl::ActiveChanged(Active); }

bool TFrameEditText::WindowActive() {
  TFormServices* S = GetFormServices(this);
  return !S || S->IsActive();
}

void TFrameEditText::WatchWindow(bool On) {
  if (!On) {
    // Unsubscribing uses the remembered services, not the control's present ones, which may differ
    // by now. The field is cleared first, so a repeated call does nothing.
    if (TFormServices* S = std::exchange(WatchedServices, nullptr))
      if (S->Events) S->Events->UnsubscribeHandler(this);
    return;
  }
  // Already watching: a second subscription would deliver each notice twice.
  if (WatchedServices) return;
  TFormServices* S = GetFormServices(this);
  if (!S || !S->Events) return;
  S->Events->SubscribeAs(FormNotifyEventId(fneActivate), WindowActivityCode, this);
  S->Events->SubscribeAs(FormNotifyEventId(fneDeactivate), WindowActivityCode, this);
  S->Events->SubscribeAs(0, ServicesGoneCode, this);
  WatchedServices = S;
}

void TFrameEditText::WindowActivityChanged() {
  if (!Focused) return;
  // The phase restarts in both directions: a window gaining the focus begins with a full shown
  // phase, and one losing it keeps the caret steady, as ArmBlink then leaves the timer off.
  BlinkStart = GetTickCount();
  if (!CaretShown) {
    CaretShown = true;
    InvalidateFrameControl();
  }
  ArmBlink();
}

void TFrameEditText::TickEvent() {
  if (TickRequests > 0) {
    ++TickGuard;
    UpdateBlink();
    // The blink timer brings the next phase change; asking for the next
    // frame tick here would keep the display's tick running while the editor
    // has the focus.
    if (TickRequests > 0 && !BlinkTimer.Enabled()) ArmBlink();
    --TickGuard;
  }
  TFrameControl::TickEvent();
}

void TFrameEditText::ParentFontChanged(bool& Propagate) {
  TFrameControl::ParentFontChanged(Propagate);
  if (!Store) return;
  TFontParams F;
  GetFont(F);
  Store->SetFont(F);
  // Baseline is a copy of the store's metric, so it has to follow each new measurement. The
  // caret's x depends on the font as well and is refreshed next.
  Baseline = Store->FontSize.Metrics[0];
  ScrollCaretIntoView();
}

int32_t TFrameEditText::GetPreferredWidth() {
  if (!Frame || !Store) return Width;
  return Store->TextWidth();
}

// A single line never wraps, so the width is ignored and the line height from the font metrics is
// the answer.
int32_t TFrameEditText::GetHeightForWidth(int32_t) {
  if (!Frame || !Store) return 0;
  return Store->FontSize.Metrics[2];
}

TFrameEditText* CreateFrameEditText(TDrawFrame* Frame, const UnicodeString& Name) {
  TFrameEditText* E = New<TFrameEditText>(Frame);
  E->SetName(Name);
  return E;
}
