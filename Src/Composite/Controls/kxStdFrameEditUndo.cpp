// The editor's undo list and its context menu.

#include <algorithm>
#include <cstdlib>

#include "Src/Composite/Controls/kxStdFrameEdit.h"
#include "app/kxClipbrd.h"
#include "app/kxMenuServices.h"

// Template for the popup; each showing works on a copy. It is null before the module's init and
// after its final, so users test it first.
TMenuDesc* EditContextMenu = nullptr;

// ---- undo ----

void TEditTextUndo::Dispose() { TRefObject::Dispose(); }

void TStdUndo::Create(TFrameEditText* AEditor) {
  TEditTextUndo::Create();
  SYS_ASSERT(AEditor != nullptr, "", "kxStdFrameEdit", 0);
  Editor = AEditor;
  Items.reserve(4);
  if (Editor) Editor->ReplaceUndo(this);
}

// The undone items are the last RedoCount of the first Count. Lowering Count forgets them but
// leaves their slots in Items: Count 5 with RedoCount 2 becomes Count 3.
void TStdUndo::DropRedo() {
  if (RedoCount > 0) {
    Count -= RedoCount;
    RedoCount = 0;
  }
}

// Must run while the old selection is still in the editor, because it saves the selected text.
// Replacements made by Undo itself come in with Busy set and are not recorded.
bool TStdUndo::BeforeReplace(const UnicodeString& Text) {
  if (!Editor || Busy > 0) return true;
  DropRedo();
  const int32_t Caret = Editor->GetCaret(), Anchor = Editor->GetAnchor();
  const int32_t S = std::min(Anchor, Caret);
  const int32_t D = Anchor - Caret;
  TUndoItem* Last = Count > 0 ? &Items[size_t(Count - 1)] : nullptr;
  // Typing on right behind the last insert grows that item. Start 4 with Length 2 ends at 6, so a
  // character typed at caret 6 makes Length 3 and one undo removes the whole run.
  if (MergeMode == 1 && D == 0 && Last && S == std::abs(Last->Start) + Last->Length) {
    Last->Length += int32_t(Text.size());
    return true;
  }
  // Joins a run of Backspaces. Deleting the character between 4 and 5 stored Start -4; the next
  // one comes with caret 4 and anchor 3, so its character goes in front of Text and Start becomes
  // -3.
  if (MergeMode == 2 && Text.empty() && Last && Last->Length == 0 && Last->Start == -Caret) {
    Last->Text = Editor->GetSelectedText() + Last->Text;
    Last->Start += 1;
    MergeMode = 1;
    return true;
  }
  TUndoItem Item;
  Item.Text = Editor->GetSelectedText();
  // The sign keeps the direction of the selection: anchor 2 with caret 5 gives -2, and Undo then
  // puts the caret back at the far end.
  Item.Start = D < 0 ? -S : S;
  Item.Length = int32_t(Text.size());
  if (size_t(Count) == Items.size()) {
    if (Items.capacity() == Items.size()) Items.reserve(std::max<size_t>(4, Items.size() * 2));
    Items.push_back(std::move(Item));
  } else {
    // Reuses a slot that DropRedo left behind Count.
    Items[size_t(Count)] = std::move(Item);
  }
  ++Count;
  MergeMode = 1;
  return true;
}

// Has to be called before the editor stores the new selection: mode 2 needs a new range of one
// character in front of a caret that is still collapsed. It also drops the redo items, so a
// selection change after an undo ends the redo.
void TStdUndo::SelectionChanged(int32_t Caret, int32_t Anchor) {
  if (!Editor || Busy > 0) return;
  DropRedo();
  MergeMode = (Caret - 1 == Anchor && Editor->GetCaret() == Caret && Editor->GetAnchor() == Caret) ? 2 : 0;
}

bool TStdUndo::Undo(bool Redo) {
  if (Busy > 0 || !Editor) return false;
  if (Redo) {
    if (RedoCount == 0) return false;
    --RedoCount;
  }
  // Undo and redo meet at the same item. With Count 3 an undo takes index 2 and raises RedoCount
  // to 1; the redo first lowers it to 0 and gets index 2 again.
  const int32_t I = Count - RedoCount - 1;
  if (I < 0) return false;
  TUndoItem& Item = Items[size_t(I)];
  // While Busy is set BeforeReplace adds nothing to Items, so the reference Item stays valid
  // during the replacement.
  ++Busy;
  try {
    const int32_t Start = std::abs(Item.Start);
    UnicodeString Replaced = Editor->ReplaceRange(Start, Item.Length, Item.Text);
    const int32_t N = int32_t(Item.Text.size());
    if (Item.Start < 0)
      Editor->SetSelection(Start + N, Start);
    else
      Editor->SetSelection(Start, Start + N);
    // The item becomes its own inverse: undoing a typed "xyz" leaves Text "xyz" and Length 0, from
    // which redo puts it back.
    Item.Text = std::move(Replaced);
    Item.Length = N;
  } catch (...) {
    --Busy;
    throw;
  }
  --Busy;
  if (!Redo) ++RedoCount;
  MergeMode = 0;
  return true;
}

bool TStdUndo::CanUndo(bool Redo) {
  if (Busy > 0) return false;
  return Redo ? RedoCount > 0 : Count - RedoCount - 1 >= 0;
}

// True means that the editor has a working undo list, not that the text changed.
bool ExecuteUndo(TFrameEditText* Editor, bool Redo) {
  if (!Editor || Editor->GetUndoSuspended() || !Editor->GetUndo()) return false;
  (void)Editor->GetUndo()->Undo(Redo);
  return true;
}

// ---- context menu ----

void BuildEditContextMenu() {
  // The command numbers must agree with the cases in EditCommandEnabled and
  // TFrameEditText::HandleEvent.
  if (EditContextMenu) return;
  TMenuDesc* M = New<TMenuDesc>(u"EditContextMenu");
  M->AddCommand(u"Undo", 1, true);
  M->AddCommand(u"Redo", 2, true);
  M->Add(u"-", u"", true);
  M->AddCommand(u"Cut", 3, true);
  M->AddCommand(u"Copy", 4, true);
  M->AddCommand(u"Paste", 5, true);
  M->AddCommand(u"Delete", 6, true);
  M->Add(u"-", u"", true);
  M->AddCommand(u"Select All", 7, true);
  EditContextMenu = M;
}

bool EditCommandEnabled(TFrameEditText* Editor, int32_t CommandId) {
  switch (CommandId) {
    case 0:
      return true;
    case 1:
    case 2: {
      TEditTextUndo* U = Editor ? Editor->GetUndo() : nullptr;
      return U && U->CanUndo(CommandId == 2);
    }
    case 3:
    case 4:
    case 6:
      return Editor && Editor->HasSelection();
    case 5:
      return Clipboard && !Clipboard->GetText().empty();
    case 7:
      // Off when everything is selected, and also for an empty text, where both sides are 0.
      return Editor && std::abs(Editor->GetCaret() - Editor->GetAnchor()) != Editor->GetTextLength();
    default:
      return false;
  }
}

void ShowEditContextMenu(TFrameEditText* Editor, int32_t X, int32_t Y) {
  TFormServices* S = GetFormServices(Editor);
  if (!S || !EditContextMenu) return;
  TMenuDesc* M = New<TMenuDesc>(EditContextMenu->GetName());
  M->Assign(EditContextMenu);
  for (TMenuItemDesc& Item : M->Items) Item.Disabled = !EditCommandEnabled(Editor, Item.CommandId);
  // A click comes back to the editor's HandleEvent as MenuClickCode, with the menu as sender.
  M->SubscribeClick(Editor, true, TFrameEditText::MenuClickCode);
  ShowPopupMenu(S, M, X, Y, true);
}

void TFrameEditText::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  if (Code == WindowActivityCode) {
    WindowActivityChanged();
    return;
  }
  if (Code == ServicesGoneCode) {
    WatchedServices = nullptr;
    return;
  }
  if (Code == MenuClickCode && Sender && Sender->InheritsFrom(TMenuDesc::ClassInfo())) {
    switch (static_cast<TMenuDesc*>(Sender)->GetClickedCommand()) {
      case 1:
        ExecuteUndo(this, false);
        break;
      case 2:
        ExecuteUndo(this, true);
        break;
      case 3:
        // Without a clipboard Cut deletes nothing, so the text is not lost.
        if (Clipboard) {
          if (HasSelection()) Clipboard->SetText(GetClipboardText());
          ReplaceEditSelection(UnicodeString());
        }
        break;
      case 4:
        if (Clipboard && HasSelection()) Clipboard->SetText(GetClipboardText());
        break;
      case 5:
        if (Clipboard) ReplaceEditSelection(Clipboard->GetText());
        break;
      case 6:
        ReplaceEditSelection(UnicodeString());
        break;
      case 7:
        SelectAll();
        break;
      default:
        break;
    }
  }
  TFrameControl::HandleEvent(Sender, Code, Data);
}

void kxStdFrameEdit_Init() { BuildEditContextMenu(); }

void kxStdFrameEdit_Final() {
  if (EditContextMenu) {
    EditContextMenu->Release();
    EditContextMenu = nullptr;
  }
}
