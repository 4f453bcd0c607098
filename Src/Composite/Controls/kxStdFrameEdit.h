#pragma once
// The self-drawn single-line text editor: TFrameEditText holds a text with a
// caret and a selection, draws it through one laid-out text element (kept by
// TTextStore), blinks the caret, scrolls horizontally to keep the caret in
// view, reports edits to an undo object and connects to the system text
// input through a TEditInputClient. Keys, characters, mouse and the edit
// context menu are handled here too.
//
// Positions are boundaries counted from 0 (0 before the first character,
// Length after the last); Pos + 1 is the 1-based character index the store's
// CharX and the word scans take. Invariant: 0 <= Caret, Anchor <= Length;
// Caret = Anchor means no selection.
//
// Undo (TStdUndo) records each replacement as one item: where it began (the
// start, negated when the selection ran rightwards), how much it put in and
// the text it took out. Undo swaps the item's range back; the item then
// holds the reverse step, so redo is the same operation again. Consecutive
// typing and consecutive Backspaces grow one item.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "Src/Composite/Controls/kxFrameControls.h"
#include "app/kxFormServices.h"
#include "app/kxTextInputClient.h"
#include "app/kxTimer2.h"
#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "imaging/kxColorTypes.h"

class TDrawSurface;
class TFrameEditText;
class TMenuDesc;
class TTextElement;

enum THTextAlign : uint8_t { hta_Left, hta_Right, hta_Center };

// The editor's text, font and cached layout.
class TTextStore : public TRefObject {
  KX_CLASS(TTextStore, TRefObject)
 public:
  // Asserts a frame; stores frame and font and measures the font.
  void Create(TDrawFrame* AFrame, const TFontParams& AFont);
  // Drops the layout.
  void Dispose() override;

  // The layout of the whole text (or of the password string), made on
  // demand; nil without text services. Owned by the store.
  TTextElement* GetLayout();
  // 0 for an empty text, else the layout's width.
  int32_t TextWidth();
  // The x reached after min(Index - 1, Length) characters; 0 for an empty
  // text or Index <= 1. CharX(Pos + 1) is the x of boundary Pos.
  int32_t CharX(int32_t Index);
  // Draws the layout with Origin as its top-left, clipped to Clip.
  void Draw(TDrawSurface* Surface, TPoint Origin, const TRect& Clip);
  // Same name, size and style: only the colours are taken; else the font is
  // replaced, the layout dropped and the font measured again.
  void SetFont(const TFontParams& AFont);
  // New colours for the store's font and the live layout, without a new layout.
  void SetFontColors(const TFontColors& Colors);
  void SetText(const UnicodeString& AText);
  // Replaces Count characters from the boundary Start (a negative Count
  // takes the characters before Start) with AText; the boundary after the
  // inserted text. The caller keeps the range inside the text.
  int32_t Replace(int32_t Start, int32_t Count, const UnicodeString& AText);
  void SetPasswordChar(char16_t Ch);
  // Drops the layout (made again on demand).
  void DropLayout();

  const UnicodeString& GetText() const { return Text; }
  int32_t Length() const { return int32_t(Text.size()); }
  const TFontSize& GetFontSize() const { return FontSize; }
  const TFontParams& GetFont() const { return Font; }

  TDrawFrame* Frame = nullptr;  // not owned
  TFontParams Font;
  UnicodeString Text;
  TTextElement* Layout = nullptr;  // owned
  TFontSize FontSize{};
  char16_t PasswordChar = 0;
};

// The receiver of an editor's edits and selection changes.
class TEditTextUndo : public TRefObject {
  KX_CLASS(TEditTextUndo, TRefObject)
 public:
  void Dispose() override;
  // Before the editor's selection is replaced by Text; False cancels the edit.
  virtual bool BeforeReplace(const UnicodeString& Text) = 0;
  // Before a changed selection is stored; the editor still holds the old one.
  virtual void SelectionChanged(int32_t Caret, int32_t Anchor) = 0;
  // Undoes (or redoes) one step; whether one was applied.
  virtual bool Undo(bool Redo) = 0;
  virtual bool CanUndo(bool Redo) = 0;
};

struct TUndoItem {
  int32_t Start = 0;   // where the edit began; negated when the anchor lay before the caret
  int32_t Length = 0;  // length of the text the edit put in
  UnicodeString Text;  // the text the edit removed
};

class TStdUndo : public TEditTextUndo {
  KX_CLASS(TStdUndo, TEditTextUndo)
 public:
  // Asserts an editor; frees the editor's undo object and installs itself.
  void Create(TFrameEditText* AEditor);

  bool BeforeReplace(const UnicodeString& Text) override;
  void SelectionChanged(int32_t Caret, int32_t Anchor) override;
  bool Undo(bool Redo) override;
  bool CanUndo(bool Redo) override;

  int32_t GetCount() const { return Count; }
  int32_t GetRedoCount() const { return RedoCount; }
  const TUndoItem& GetItem(int32_t I) const { return Items[size_t(I)]; }

  TFrameEditText* Editor = nullptr;  // not owned
  std::vector<TUndoItem> Items;      // capacity 4, doubled when full
  int32_t Count = 0;
  int32_t RedoCount = 0;
  int32_t MergeMode = 0;  // 0 none, 1 typing may grow the last item, 2 a Backspace is pending
  int32_t Busy = 0;

 private:
  void DropRedo();
};

// The editor's side of the system text input; positions 0-based.
class TEditInputClient : public TTextInputClient {
  KX_CLASS(TEditInputClient, TTextInputClient)
 public:
  void Create(TFrameEditText* AEditor);
  // SetEditSelection(Range.Second, Range.First), then the inherited call.
  bool SetSelection(const TTextSelection& Range) override;
  bool ReplaceText(const UnicodeString& Text, int32_t Start, int32_t Count) override;
  void GetSubText(UnicodeString& Text, int32_t Start, int32_t Count) override;
  int32_t GetTextLength() override;

  TFrameEditText* Editor = nullptr;  // not owned
};

class TFrameEditText : public TFrameControl {
  KX_CLASS(TFrameEditText, TFrameControl)
 public:
  // The store in the control's font, baseline from its metrics, the "txt"
  // "def" background with alpha 0 (nothing filled), a tab stop, the client.
  void Create(TDrawFrame* AFrame);
  void Dispose() override;

  const UnicodeString& GetText() const;
  // An undoable replacement of the whole text; the caret ends after it and
  // the scroll starts from 0.
  void SetText(const UnicodeString& Text);
  int32_t GetTextLength() const;
  // Below 32 counts as 0 (none).
  void SetPasswordChar(char16_t Ch);
  char16_t GetPasswordChar() const { return PasswordChar; }
  void SetBackgroundColor(TColor Colour);
  TColor GetBackgroundColor() const { return BackgroundColor; }
  void SetReadOnly(bool Value) { ReadOnly = Value; }
  bool GetReadOnly() const { return ReadOnly; }
  void SetPaintMargins(const TRect& R);
  void SetAlignment(THTextAlign A);
  THTextAlign GetAlignment() const { return Alignment; }
  void SetUndoSuspended(bool V) { UndoSuspended = V; }
  bool GetUndoSuspended() const { return UndoSuspended; }
  void SetNotifySelection(bool V) { NotifySelection = V; }
  // Installs Undo and hands back the previous one (the caller's now).
  [[nodiscard]] TEditTextUndo* SetUndo(TEditTextUndo* AUndo);
  // Installs Undo and frees the previous one.
  void ReplaceUndo(TEditTextUndo* AUndo);
  TEditTextUndo* GetUndo() const { return Undo; }
  TTextStore* GetStore() const { return Store; }
  TEditInputClient* GetInputClient() const { return InputClient; }

  // ---- selection ----
  int32_t GetCaret() const { return Caret; }
  int32_t GetAnchor() const { return Anchor; }
  // Clamps both to 0..Length; False when nothing changes. Otherwise tells
  // the undo object (unless suspended), stores them and tells the client.
  bool SetEditSelection(int32_t ACaret, int32_t AAnchor);
  // SetEditSelection, scroll, Changed(nil) when changed or NotifySelection.
  void SetSelection(int32_t ACaret, int32_t AAnchor);
  // Caret := Start, Anchor := Start + Count; Changed(nil) only when changed
  // and NotifySelection.
  void SelectRange(int32_t Start, int32_t Count);
  // With ssShift the anchor stays; else the selection collapses at Pos.
  void MoveEditCaret(TShiftState Shift, int32_t Pos);
  void SelectAll();
  UnicodeString GetSelectedText() const;
  // The selection, or "" while a password character is set.
  UnicodeString GetClipboardText() const;
  bool HasSelection() const { return Caret != Anchor; }

  // ---- editing ----
  // Replaces the selection by Text (through the undo object unless
  // suspended); the caret ends after Text.
  void ReplaceEditSelection(const UnicodeString& Text);
  // Selects Start .. Start + Count and replaces it by Text; the old text.
  UnicodeString ReplaceRange(int32_t Start, int32_t Count, const UnicodeString& Text);

  // ---- geometry ----
  void ScrollCaretIntoView();
  // The clip of all text drawing: the control plus half a caret width on
  // each side, or the paint margins where larger.
  TRect TextRect();
  int32_t AlignOffset();
  // The boundary nearest to X (control coordinates), a tie going left;
  // Length + 1 past the end (callers clamp).
  int32_t PosFromX(int32_t X);
  int32_t GetScroll() const { return Scroll; }
  int32_t GetCaretX() const { return CaretX; }
  bool GetCaretShown() const { return CaretShown; }
  // The caret colour of a background: alpha 255 and the channels swapped as
  // the editor draws them.
  static TColor CaretColor(TColor Background);

  // ---- overrides ----
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  void GetPaintBounds(TRect& Rect) override;
  void Paint(TDrawSurface* Surface) override;
  int32_t MouseHitTest(TMouseData* Mouse) override;
  void MouseEvent(TMouseData* Mouse) override;
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;
  void Resized() override;
  void FocusChanged() override;
  void ActiveChanged(bool Active) override;
  void TickEvent() override;
  void KeyEvent(TKeyboardData* Data) override;
  void ParentFontChanged(bool& Propagate) override;
  int32_t GetPreferredWidth() override;
  int32_t GetHeightForWidth(int32_t AWidth) override;

  // The handler code under which the editor hears its context menu.
  static constexpr int32_t MenuClickCode = 100;
  // The codes under which a focused editor hears its window's activation
  // changes and the end of the window's services.
  static constexpr int32_t WindowActivityCode = 101;
  static constexpr int32_t ServicesGoneCode = 102;

 protected:
  void KeyDown(TKeyboardData* Data);
  void KeyChar(TKeyboardData* Data);
  void StartBlink();
  void StopBlink();
  void UpdateInputCaret();
  // The caret's phase from the blink start; invalidates on a change.
  void UpdateBlink();
  // (Re)starts the blink timer at the blink start, so that it fires at each
  // phase change; stops it when the caret does not blink.
  void ArmBlink();
  // The blink timer: one phase change.
  void BlinkTimerTick(TTimerEvent* Event);
  // Whether the editor's window has the focus (true without a window): the
  // caret blinks only then and stays shown steadily otherwise.
  bool WindowActive();
  // Starts or stops hearing the window's activation changes (while focused).
  void WatchWindow(bool On);
  // The window gained or lost the focus: the caret is shown and blinks again
  // from now, or stays shown without a timer.
  void WindowActivityChanged();

  TTextStore* Store = nullptr;  // owned
  int32_t Anchor = 0;
  int32_t Caret = 0;
  TEditInputClient* InputClient = nullptr;  // owned
  bool CaretShown = false;
  bool WasFocused = false;
  uint32_t BlinkStart = 0;
  int32_t Scroll = 0;
  int32_t CaretX = 0;
  TColor BackgroundColor = 0;
  TEditTextUndo* Undo = nullptr;  // owned
  TRect PaintMargins{};
  bool ReadOnly = false;
  bool DragSelectBlocked = false;
  char16_t PasswordChar = 0;
  TInputCaretState InputCaret;
  int32_t TickRequests = 0;
  int32_t TickGuard = 0;
  // Wakes the editor at each phase change (every blink time from the blink
  // start) while the caret blinks, instead of a frame tick at the display's
  // rate that would find a change only once in 30 ticks.
  TTimerHelper BlinkTimer{};
  // The services whose activation notices the editor hears (not owned; the
  // services' end notice clears it).
  TFormServices* WatchedServices = nullptr;
  THTextAlign Alignment = hta_Left;
  bool UndoSuspended = false;
  bool NotifySelection = false;
};

// An editor on Frame named Name.
TFrameEditText* CreateFrameEditText(TDrawFrame* Frame, const UnicodeString& Name);

// With the editor's undo not suspended and an undo object present: its Undo
// (Redo) and True whatever that did; otherwise False.
bool ExecuteUndo(TFrameEditText* Editor, bool Redo);

// The "EditContextMenu" template: Undo 1, Redo 2, -, Cut 3, Copy 4, Paste 5,
// Delete 6, -, Select All 7. Made by the module's init, freed by its final.
extern TMenuDesc* EditContextMenu;
void BuildEditContextMenu();
// Whether the command can run now (0, a separator, always can).
bool EditCommandEnabled(TFrameEditText* Editor, int32_t CommandId);
// A copy of the template with the commands that cannot run disabled, shown
// at the screen point through the editor's form services; nothing without
// them.
void ShowEditContextMenu(TFrameEditText* Editor, int32_t X, int32_t Y);

// Word scans on 1-based indexes. Delimiters: every character below 128 but
// digits and ASCII letters; 128..255 by their Latin-1 byte; never 256 and up.
bool IsWordDelimiter(char16_t C);
// The 1-based index of the delimiter in front of the word before Pos (0 when
// that word starts the text).
int32_t WordStartBefore(const UnicodeString& Text, int32_t Pos);
// From Pos: past delimiters, past the word, past the delimiters after it;
// the index of the next word's first character (Length + 1 at the end).
int32_t WordEndAfter(const UnicodeString& Text, int32_t Pos);

void kxStdFrameEdit_Init();
void kxStdFrameEdit_Final();
