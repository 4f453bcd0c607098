#pragma once
// The platform-neutral side of text input: TTextInputClient is what a text
// editor offers its window as the target of typing and of input-method
// compositions, and KeyToCaretMove maps navigation keys to caret moves.
//
// Positions exchanged with the input method are 0-based UTF-16 indices; a
// selection runs from the smaller of its two positions to the larger. The
// editor implements ReplaceText, GetSubText and GetTextLength over its own
// text; everything else is done here. Main thread only.

#include <cstdint>

#include "app/kxInputTypes.h"
#include "core/KxTypes.h"
#include "core/SysObj.h"

// Two 0-based positions; equal for a plain caret.
struct TTextSelection {
  int32_t First;
  int32_t Second;

  static TTextSelection Make(int32_t A, int32_t B) { return {A, B}; }
  // (Start, Start + Length), the sum held in the 32-bit range.
  static TTextSelection FromStartLength(int32_t Start, int32_t Length);
  bool IsEmpty() const { return First == Second; }
  int32_t Start() const { return First < Second ? First : Second; }
  int32_t End() const { return First < Second ? Second : First; }
  // End - Start, in 64 bits and held at 2147483647.
  int32_t Length() const;
  friend bool operator==(const TTextSelection& A, const TTextSelection& B) {
    return A.First == B.First && A.Second == B.Second;
  }
};

// The key being offered to the input method.
struct TKeyData {
  int32_t Key;
  TShiftState Shift;
};

enum TTextInputClientEventID : uint8_t { ice_SelectionCange, ice_BeginUpdate, ice_EndUpdate, ice_TranslateKeyboard };

enum TCaretMove : uint8_t {
  cm_None,
  cm_Left,
  cm_Right,
  cm_Up,
  cm_Down,
  cm_LineBegin,
  cm_LineEnd,
  cm_TextBegin,
  cm_TextEnd,
  cm_PageUp,
  cm_PageDown,
  cm_PrevWord,
  cm_NextWord
};

class TTextInputClient;
// (Sender, EventID, EventData); EventData is always nil.
using TTextInputClientEventHandler =
    TMethod<void(TTextInputClient* Sender, TTextInputClientEventID EventID, TObject* EventData)>;

class TTextInputClient : public TRefObject {
  KX_CLASS(TTextInputClient, TRefObject)
 public:
  // Stores Range and fires ice_SelectionCange; True when a handler was
  // called. Range equal to the current selection: True and nothing else.
  virtual bool SetSelection(const TTextSelection& Range);
  // Replaces Count units at the 0-based Start with Text; True when replaced.
  virtual bool ReplaceText(const UnicodeString& Text, int32_t Start, int32_t Count) = 0;
  // Text := Count units from the 0-based Start.
  virtual void GetSubText(UnicodeString& Text, int32_t Start, int32_t Count) = 0;
  virtual int32_t GetTextLength() = 0;

  // Replaces the selection with Text; when that succeeds the selection becomes
  // a caret after the inserted text. The result of ReplaceText.
  bool InsertText(const UnicodeString& Text);
  // Whether Key goes to the input method. False without an event for a
  // shortcut (ssCtrl), Tab, Enter, Escape and caret keys; otherwise the key is
  // stored and ice_TranslateKeyboard fired, and the answer is whether the
  // handler marked it handled (SetKeyHandled).
  bool TranslateKeyboard(int32_t Key, TShiftState Shift);
  // Called by the ice_TranslateKeyboard handler when the input method took the key.
  void SetKeyHandled() { FKeyHandled = true; }
  // The key offered last.
  TKeyData GetKey() const { return FKey; }
  // Installs Handler; the previous one.
  TTextInputClientEventHandler SetHandler(TTextInputClientEventHandler Handler);
  TTextInputClientEventHandler GetHandler() const { return FHandler; }
  const TTextSelection& GetSelection() const { return FSelection; }

 protected:
  // Calls the handler with (this, EventID, nil); True when one is set.
  bool FireEvent(TTextInputClientEventID EventID);

  TTextSelection FSelection{0, 0};
  TTextInputClientEventHandler FHandler;
  TKeyData FKey{0, TShiftState()};
  bool FKeyHandled = false;
};

// A range of 0-based UTF-16 positions as the input method names them;
// Location InputRangeNotFound means none.
struct TInputRange {
  int32_t Location;
  int32_t Length;
  friend bool operator==(const TInputRange& A, const TInputRange& B) {
    return A.Location == B.Location && A.Length == B.Length;
  }
};
inline constexpr int32_t InputRangeNotFound = INT32_MAX;

// What a text input view keeps for the input method: the selection it last
// gave the method, the range still being composed, and the road from the
// method's insertions and compositions to the attached client. The
// composition lives in the client's own text (the editor shows it like any
// other text); only its range is kept here. Ranges from the method are held
// inside the client's text.
//
// While an insertion or composition runs, the client's selection change
// comes back here as an echo (SetSelectionBeginEnd, through the form
// controller); that echo records the positions but does not unmark, or the
// method's composition would be reset in mid-word.
class TTextInputComposition {
 public:
  // The attached client (not owned); nil detaches.
  void SetClient(TTextInputClient* Client) { FClient = Client; }
  TTextInputClient* GetClient() const { return FClient; }

  // The method replaced Range (InputRangeNotFound: the composition when there
  // is one, else the selection) with Text: the client's text changes, the
  // caret goes after Text and the composition ends. Nothing without a client.
  void InsertText(const UnicodeString& Text, TInputRange Range);
  // The method composes Text over Range (as InsertText); empty Text ends the
  // composition. Selected is not used. A client must be attached (asserted).
  void SetMarkedText(const UnicodeString& Text, TInputRange Selected, TInputRange Range);
  // Ends the composition, and has the input context discard its own.
  void UnmarkText();
  // The client's selection as the view hears it: Begin and End (the caret);
  // a change from outside an insertion or composition ends the composition.
  void SetSelectionBeginEnd(int32_t Begin, int32_t End);
  // (the smaller of SelBegin and CaretPos, their distance).
  TInputRange SelectedRange() const;
  TInputRange MarkedRange() const { return FMarkedRange; }
  bool HasMarkedText() const { return FMarkedRange.Location != InputRangeNotFound; }
  int32_t GetCaretPos() const { return FCaretPos; }
  int32_t GetSelBegin() const { return FSelBegin; }

  // Called when the composition ends, to make the input context drop its own.
  TMethod<void()> OnDiscard;

 private:
  // Range with InputRangeNotFound resolved, then held inside the client's text.
  TInputRange Resolve(TInputRange Range) const;
  // Replaces Range with Text in the client and puts the caret after it.
  void Replace(const UnicodeString& Text, TInputRange Range);

  TTextInputClient* FClient = nullptr;
  int32_t FCaretPos = 0;
  int32_t FSelBegin = 0;
  TInputRange FMarkedRange{InputRangeNotFound, 0};
  bool FInCallback = false;  // an insertion or composition is running
};

// The caret move a navigation key stands for. ssCtrl is the Command key and
// ssCmd the Control key; Shift does not matter.
TCaretMove KeyToCaretMove(int32_t Key, TShiftState Shift);
