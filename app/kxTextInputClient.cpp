/*
 * Carries typed and composed text into an editor's text and keeps the selection in step. The
 * client stores the selection and reports changes and offered keys through one handler, while the
 * editor's own ReplaceText alters the text. The composition turns each range from the input method
 * into one inside that text, replaces it and puts the caret behind the result. A busy flag held
 * meanwhile tells the selection's echo from an outside move, which would end the composition.
 */
#include "app/kxTextInputClient.h"

namespace {

int32_t Clamp32(int64_t V) {
  return V > INT32_MAX ? INT32_MAX : (V < INT32_MIN ? INT32_MIN : int32_t(V));
}

}  // namespace

TTextSelection TTextSelection::FromStartLength(int32_t Start, int32_t Length) {
  return {Start, Clamp32(int64_t(Start) + Length)};
}

int32_t TTextSelection::Length() const { return Clamp32(int64_t(End()) - Start()); }

bool TTextInputClient::SetSelection(const TTextSelection& Range) {
  // The order of the two positions counts: (5, 2) after (2, 5) covers the same text but is stored
  // and fires the event.
  if (Range == FSelection) return true;
  FSelection = Range;
  return FireEvent(ice_SelectionCange);
}

bool TTextInputClient::InsertText(const UnicodeString& Text) {
  // Start is read before ReplaceText, since an editor may move the selection while it replaces.
  const int32_t Start = FSelection.Start();
  if (!ReplaceText(Text, Start, FSelection.Length())) return false;
  const int32_t Caret = Clamp32(int64_t(Start) + int64_t(Text.size()));
  SetSelection(TTextSelection::Make(Caret, Caret));
  return true;
}

bool TTextInputClient::TranslateKeyboard(int32_t Key, TShiftState Shift) {
  if (Shift.Contains(ssCtrl) || Key == 9 || Key == 13 || Key == 27) return false;
  if (KeyToCaretMove(Key, Shift) != cm_None) return false;
  FKey = {Key, Shift};
  // Cleared before the event, so an answer given for an earlier key cannot count for this one.
  FKeyHandled = false;
  return FireEvent(ice_TranslateKeyboard) && FKeyHandled;
}

TTextInputClientEventHandler TTextInputClient::SetHandler(TTextInputClientEventHandler Handler) {
  const TTextInputClientEventHandler Prev = FHandler;
  FHandler = Handler;
  return Prev;
}

bool TTextInputClient::FireEvent(TTextInputClientEventID EventID) {
  if (!FHandler) return false;
  FHandler(this, EventID, nullptr);
  return true;
}

TCaretMove KeyToCaretMove(int32_t Key, TShiftState Shift) {
  // Either key wins over ssAlt on the left and right arrows; up and down look at ssCtrl alone.
  const bool Line = Shift.Contains(ssCtrl) || Shift.Contains(ssCmd);
  switch (Key) {
    case 33: return cm_PageUp;
    case 34: return cm_PageDown;
    case 35: return cm_TextEnd;
    case 36: return cm_TextBegin;
    case 37: return Line ? cm_LineBegin : (Shift.Contains(ssAlt) ? cm_PrevWord : cm_Left);
    case 38: return Shift.Contains(ssCtrl) ? cm_TextBegin : cm_Up;
    case 39: return Line ? cm_LineEnd : (Shift.Contains(ssAlt) ? cm_NextWord : cm_Right);
    case 40: return Shift.Contains(ssCtrl) ? cm_TextEnd : cm_Down;
    default: return cm_None;
  }
}

// ---- TTextInputComposition ----

namespace {

// Sets Flag for the life of the scope and puts its old value back.
class TFlagScope {
 public:
  explicit TFlagScope(bool& Flag) : FFlag(Flag), FOld(Flag) { Flag = true; }
  // Restoring the old value, not false, keeps an outer scope busy when a nested one ends.
  ~TFlagScope() { FFlag = FOld; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
  bool FOld;
};

}  // namespace

TInputRange TTextInputComposition::Resolve(TInputRange Range) const {
  if (Range.Location == InputRangeNotFound) Range = HasMarkedText() ? FMarkedRange : SelectedRange();
  const int64_t Len = FClient ? FClient->GetTextLength() : 0;
  // With 10 units of text, (8, 5) becomes (8, 2) and (12, 3) becomes (10, 0); without a client the
  // result is (0, 0).
  const int64_t Loc = Range.Location < 0 ? 0 : (Range.Location > Len ? Len : Range.Location);
  int64_t Count = Range.Length < 0 ? 0 : Range.Length;
  if (Loc + Count > Len) Count = Len - Loc;
  return {int32_t(Loc), int32_t(Count)};
}

void TTextInputComposition::Replace(const UnicodeString& Text, TInputRange Range) {
  FClient->ReplaceText(Text, Range.Location, Range.Length);
  const int32_t Caret = Clamp32(int64_t(Range.Location) + int64_t(Text.size()));
  FClient->SetSelection(TTextSelection::Make(Caret, Caret));
  // The echo of that selection may not come (no controller in between).
  FSelBegin = FCaretPos = Caret;
}

void TTextInputComposition::InsertText(const UnicodeString& Text, TInputRange Range) {
  if (!FClient) return;
  TFlagScope Busy(FInCallback);
  Replace(Text, Resolve(Range));
  UnmarkText();
}

void TTextInputComposition::SetMarkedText(const UnicodeString& Text, TInputRange, TInputRange Range) {
  SYS_ASSERT(FClient != nullptr, "", "macInputClientEditView", 269);
  if (!FClient) return;
  TFlagScope Busy(FInCallback);
  // With (4, 2) marked and no range given, R is (4, 2); three new units replace it and (4, 3)
  // becomes the marked range.
  const TInputRange R = Resolve(Range);
  Replace(Text, R);
  if (Text.empty())
    UnmarkText();
  else
    FMarkedRange = {R.Location, Clamp32(int64_t(Text.size()))};
}

void TTextInputComposition::UnmarkText() {
  if (!HasMarkedText()) return;
  // Cleared before OnDiscard, so a call back into UnmarkText from there returns at once.
  FMarkedRange = {InputRangeNotFound, 0};
  if (OnDiscard) OnDiscard();
}

void TTextInputComposition::SetSelectionBeginEnd(int32_t Begin, int32_t End) {
  FSelBegin = Begin;
  FCaretPos = End;
  if (!FInCallback) UnmarkText();
}

TInputRange TTextInputComposition::SelectedRange() const {
  const int32_t Lo = FSelBegin < FCaretPos ? FSelBegin : FCaretPos;
  const int32_t Hi = FSelBegin < FCaretPos ? FCaretPos : FSelBegin;
  return {Lo, Clamp32(int64_t(Hi) - Lo)};
}
