// The editor's keys, typed characters, mouse and word scans.

#include <algorithm>

#include "Src/Composite/Controls/kxStdFrameEdit.h"
#include "app/kxClipbrd.h"
#include "core/KxTypes.h"
#include "core/kxStringUtils.h"

namespace {

constexpr uint16_t KeyBackspace = 8, KeyDelete = 46, KeyInsert = 45;
constexpr uint16_t KeyA = 65, KeyC = 67, KeyV = 86, KeyY = 89, KeyZ = 90;
constexpr int32_t CursorIBeam = 3;

// Every character below 128 but the digits and the ASCII letters.
const TCodeSet& WordDelimiters() {
  // Built once, on the first call. Underscore and punctuation split words, while codes from 128 up
  // are not put in the set, so an accented letter such as é counts as part of a word.
  static const TCodeSet Set = [] {
    TCodeSet S;
    for (int32_t C = 0; C < 128; ++C)
      if (!((C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'))) S.Include(uint8_t(C));
    return S;
  }();
  return Set;
}

// Compares the whole set, so one extra modifier makes it fail: Ctrl+Shift+A does not match
// {ssCtrl}.
bool Exactly(TShiftState Shift, TShiftState Want) { return Shift == Want; }

}  // namespace

bool IsWordDelimiter(char16_t C) { return CharInSet(C, WordDelimiters()); }

// Pos is a caret position, which is also the 1-based index of the character before the caret. In
// "ab cd" caret 5 gives 3, the place in front of "cd", and caret 3 gives 0.
int32_t WordStartBefore(const UnicodeString& Text, int32_t Pos) {
  Pos = std::min<int32_t>(Pos, int32_t(Text.size()));
  if (Pos < 1) return 0;
  // Back over the delimiters, then over the word; the index reached is the
  // delimiter in front of it (0 at the start of the text).
  const int32_t WordEnd = SkipCharsInSetEx(Text, WordDelimiters(), 1, Pos, true);
  if (WordEnd < 1) return 0;
  const int32_t Before = FindCharInSetEx(Text, WordDelimiters(), 1, WordEnd, true);
  return Before < 1 ? 0 : Before;
}

// Takes and returns 1-based character indexes, so callers pass Caret + 1 and subtract 1 from the
// result. Delimiters after the word are skipped too: in "ab cd" caret 0 passes 1, the scan stops
// at the space at 3, then at "c" at 4, and the caret lands on 3.
int32_t WordEndAfter(const UnicodeString& Text, int32_t Pos) {
  const int32_t Len = int32_t(Text.size());
  if (Pos < 1) Pos = 1;
  if (Pos > Len) return Len + 1;
  int32_t I = SkipCharsInSetEx(Text, WordDelimiters(), Pos, Len, false);
  I = FindCharInSetEx(Text, WordDelimiters(), I, Len, false);
  return SkipCharsInSetEx(Text, WordDelimiters(), I, Len, false);
}

void TFrameEditText::KeyEvent(TKeyboardData* Data) {
  TFrameControl::KeyEvent(Data);
  // A key the base class has already handled must not edit the text as well.
  if (!Data || Data->Handled) return;
  switch (Data->Action) {
    case kDown:
      KeyDown(Data);
      break;
    case kPress:
      KeyChar(Data);
      break;
    case kUp:
      if (Data->Key == KeyBackspace && Exactly(Data->Shift, {ssAlt})) Data->Handled = true;
      break;
  }
}

// Tries deletion, then the shortcuts, then caret moves and last the input client; a stage that
// handles the key ends the search. In a read-only editor Backspace and Delete pass over the first
// stage and go on to the later ones.
void TFrameEditText::KeyDown(TKeyboardData* Data) {
  const uint16_t Key = Data->Key;
  const TShiftState Shift = Data->Shift;
  if ((Key == KeyBackspace || Key == KeyDelete) && !ReadOnly) {
    Data->Handled = true;
    if (Shift.Contains(ssAlt)) {
      if (Shift.Contains(ssShift)) return;
      if (!HasSelection()) {
        const UnicodeString& T = GetText();
        if (Key == KeyBackspace) {
          const int32_t From = WordStartBefore(T, Caret);
          ReplaceRange(From, Caret - From, UnicodeString());
        } else {
          // From caret 0 in "ab cd" To is 3, so the space after the word is removed with it.
          const int32_t To = WordEndAfter(T, Caret + 1) - 1;
          ReplaceRange(Caret, To - Caret, UnicodeString());
        }
      } else if (Key == KeyDelete) {
        ReplaceEditSelection(UnicodeString());
      }
      return;
    }
    if (!HasSelection()) {
      // A negative count removes the character before the caret, so without a selection
      // Shift+Delete works like Backspace.
      ReplaceRange(Caret, (Key == KeyBackspace || Shift.Contains(ssShift)) ? -1 : 1, UnicodeString());
    } else {
      if (Clipboard) Clipboard->SetText(GetClipboardText());
      ReplaceEditSelection(UnicodeString());
    }
    return;
  }

  if (Exactly(Shift, {ssCtrl}) && Key == KeyA) {
    SelectAll();
    Data->Handled = true;
  } else if ((Exactly(Shift, {ssCtrl}) || Exactly(Shift, {ssCtrl, ssShift})) && Key == KeyZ) {
    // ExecuteUndo returns true even when there was nothing to undo, so the key goes further only
    // if the editor has no undo list or undo is suspended.
    Data->Handled = ExecuteUndo(this, Shift.Contains(ssShift));
  } else if (Exactly(Shift, {ssCtrl}) && Key == KeyY) {
    Data->Handled = ExecuteUndo(this, true);
  } else if (Clipboard) {
    if (Exactly(Shift, {ssCtrl}) && (Key == KeyInsert || Key == KeyC)) {
      // Without a selection the key still counts as handled, but the clipboard keeps what it
      // holds.
      if (HasSelection()) Clipboard->SetText(GetClipboardText());
      Data->Handled = true;
    } else if (((Exactly(Shift, {ssCtrl}) && Key == KeyV) || (Exactly(Shift, {ssShift}) && Key == KeyInsert)) &&
               !ReadOnly) {
      ReplaceEditSelection(Clipboard->GetText());
      Data->Handled = true;
    }
  }
  if (Data->Handled) return;

  // A move is handled even where its target lies outside the text: Left at
  // caret 0 still drops a selection, as MoveEditCaret clamps the target.
  bool Moves = true;
  int32_t Target = 0;
  switch (KeyToCaretMove(Key, Shift)) {
    case cm_Left: Target = Caret - 1; break;
    case cm_Right: Target = Caret + 1; break;
    case cm_LineBegin:
    case cm_TextBegin: Target = 0; break;
    case cm_LineEnd:
    case cm_TextEnd: Target = GetTextLength(); break;
    case cm_PrevWord: Target = WordStartBefore(GetText(), Caret); break;
    case cm_NextWord: Target = WordEndAfter(GetText(), Caret + 1) - 1; break;
    default: Moves = false; break;
  }
  if (Moves) {
    MoveEditCaret(Shift, std::max(Target, 0));
    Data->Handled = true;
    return;
  }
  if (InputClient) Data->Handled = InputClient->TranslateKeyboard(Key, Shift);
}

void TFrameEditText::KeyChar(TKeyboardData* Data) {
  const uint16_t Ch = Data->Key;
  if (Exactly(Data->Shift, {ssAlt})) {
    if (Ch == KeyBackspace) (void)ExecuteUndo(this, false);
    // Option-typed characters are never inserted here.
    Data->Handled = true;
  } else if (Exactly(Data->Shift, {ssCtrl})) {
    if (Ch == KeyBackspace) {
      if (!HasSelection() && !ReadOnly) ReplaceRange(Caret, -1, UnicodeString());
      Data->Handled = true;
    }
  } else if (!ReadOnly && Ch >= 32) {
    // Ctrl+Alt matches neither exact test above, so a character typed with both is inserted. Codes
    // below 32 do not get here and stay unhandled.
    ReplaceEditSelection(UnicodeString(1, char16_t(Ch)));
    Data->Handled = true;
  }
}

void TFrameEditText::MouseEvent(TMouseData* Mouse) {
  TFrameControl::MouseEvent(Mouse);
  if (!Mouse || !IsEnabled()) return;
  const int32_t X = Mouse->Position.X;
  switch (Mouse->Action) {
    case mDown:
      if (Focused) {
        if (Mouse->Button == 1) MoveEditCaret(Mouse->Shift, PosFromX(X));
      } else if (Mouse->Button == 1 && !Mouse->Shift.Contains(ssShift) && !Mouse->Shift.Contains(ssCtrl)) {
        SelectRange(PosFromX(X), 0);
        // Keeps the click that brings focus from turning into a drag selection; the release of the
        // captured button clears the flag.
        if (!Mouse->Captured) DragSelectBlocked = true;
        SetFocus();
      } else {
        SetFocus();
      }
      break;
    case mMove:
      if (Mouse->Captured && Mouse->CapturedHit == 1 && !DragSelectBlocked)
        MoveEditCaret({ssShift}, PosFromX(X));
      break;
    case mUp:
      if (Mouse->Captured && Mouse->Button == Mouse->CapturedButton) {
        DragSelectBlocked = false;
        if (Mouse->Button == 4 && EditContextMenu && GetFormServices(this))
          ShowEditContextMenu(this, Mouse->ScreenPosition.X, Mouse->ScreenPosition.Y);
      }
      break;
    case mDblClick:
      if (Mouse->Button == 1) {
        // The first move drops the selection and puts Caret at the word start; the second reads
        // that new Caret and extends from it. In "ab cd" a double click at caret 1 selects 0 to 3,
        // the space included.
        MoveEditCaret({}, WordStartBefore(GetText(), Caret));
        MoveEditCaret({ssShift}, WordEndAfter(GetText(), Caret + 1) - 1);
      }
      break;
    default:
      break;
  }
  // A disabled editor has returned above and keeps the cursor the base class left.
  Mouse->Cursor = CursorIBeam;
}
