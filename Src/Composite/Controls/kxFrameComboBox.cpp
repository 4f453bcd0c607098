/*
 * Attaches a drop-down item list to edits, push buttons and speed buttons, and keeps the control's
 * text and the list's active item in step. Notifications from an attached control reach the popup
 * helper, which looks up the record of that opener and either opens the popup or passes the event
 * to a virtual hook that the combo helper fills in. CurrentOpener marks the opening in progress:
 * ShowPopup sets it before it builds the menu, and the close event clears it before it hands over
 * the final text. The subscriptions to the menu list and to the text control's keys and changes
 * last for one opening. List rows and item texts share one index, on which searching, live
 * selection and the final choice depend. The module's init must run before the keyboard can open a
 * list.
 */
#include "Src/Composite/Controls/kxFrameComboBox.h"

#include <algorithm>
#include <array>
#include <utility>

#include "Src/Composite/Controls/kxCommFrameControls.h"
#include "Src/Composite/Controls/kxFrameCaption.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "Src/Composite/Controls/kxFrameEdit.h"
#include "Src/Composite/Controls/kxFrameList.h"
#include "Src/Composite/Controls/kxFrameListBox.h"
#include "Src/Composite/Controls/kxFrameScrollBox.h"
#include "Src/Composite/Controls/kxPopupForm.h"
#include "Src/Composite/Controls/kxStdFrameControls.h"
#include "app/jdScreen.h"
#include "app/kxFormServices.h"
#include "core/Rounding.h"
#include "core/kxCaseFolding.h"
#include "core/kxLists.h"
#include "core/kxStrings.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "services/jdThreads2.h"

// Zero and empty until kxFrameComboBox_Init runs. Both are compared for opening
// (TPopupHelper::DefaultKey) and for closing (TComboHelper::TextKeyEvent), so one change here
// alters both.
uint16_t ComboOpenKey = 0;
TShiftState ComboOpenShift;

namespace {

constexpr uint16_t KeyEscape = 27;
constexpr uint16_t KeyPageUp = 33, KeyPageDown = 34, KeyEnd = 35, KeyHome = 36, KeyUp = 38, KeyDown = 40;
// A click this soon after a close does not open the popup again (the click
// that closed it by deactivating the owner would otherwise reopen it).
constexpr uint32_t ReopenGuardMs = 200;
// Typed characters further apart start a new type-ahead prefix.
constexpr uint32_t TypeAheadPauseMs = 1000;

// S begins with Prefix, compared with case folding.
bool BeginsWithFolded(const UnicodeString& S, const UnicodeString& Prefix) {
  // The length test comes first, so an S shorter than Prefix fails without a comparison. "Apple"
  // with "ap" compares the first 2 characters and matches; "A" with "ap" does not.
  const int32_t L = int32_t(Prefix.size());
  return int32_t(S.size()) >= L && CompareTextFolded(S, Prefix, 1, 1, L, L) == 0;
}

TFrameControl* AsControl(TObject* Sender) {
  return Sender && Sender->InheritsFrom(TFrameControl::ClassInfo()) ? static_cast<TFrameControl*>(Sender) : nullptr;
}

// Gives empty text both for an empty control and for a record without GetText. Callers that must
// tell these apart test GetText themselves, as ShowPopup and IndexOfControlText do.
UnicodeString CurrentText(TComboData* D) {
  UnicodeString T;
  if (D && D->GetText) D->GetText(T, D->TextControl);
  return T;
}

void EditComboOpenClose(TFrameControl*, bool) {}

float StylesScaleX(TFrameControl* Control) {
  TControlStyles* S = Control ? Control->GetStyles() : nullptr;
  return S ? float(S->ScaleX) : 1.0f;
}

}  // namespace

// ---- TComboData ----

bool TComboData::CanOpen() { return !CanOpenFunc || CanOpenFunc(Opener); }

TComboData* NewComboData(TFrameControl* Opener, TFrameControl* TextControl, TComboGetTextProc GetText,
                         TComboSetTextProc SetText, TComboOpenCloseProc OpenClose) {
  // CanOpenFunc, FocusText and SavedText keep their defaults here; Attach sets FocusText and
  // AttachComboToEdit sets CanOpenFunc.
  TComboData* D = New<TComboData>();
  D->Opener = Opener;
  D->TextControl = TextControl;
  D->GetText = GetText;
  D->SetText = SetText;
  D->OpenClose = OpenClose;
  return D;
}

// ---- TPopupHelper ----

void TPopupHelper::Create(TFrameControl* AOwner) {
  TEventHandler::Create();
  Owner = AOwner;
  Records = New<TList>();
}

void TPopupHelper::Dispose() {
  if (Records) {
    for (int32_t I = Records->GetCount() - 1; I >= 0; --I) {
      auto* D = static_cast<TComboData*>(Records->GetItem(I));
      if (D && D->Opener) D->Opener->GetEvents()->UnsubscribeHandler(this);
      Free(D);
    }
    Free(std::exchange(Records, nullptr));
  }
  // With no current opener and no close event, freeing the popup cannot start the hand-over of a
  // text from records that are already gone.
  CurrentOpener = nullptr;
  if (TPopupMenu* M = std::exchange(PopupMenu, nullptr)) {
    // No close of the window may reach this helper any more.
    M->OnClose = TPopupCloseEvent();
    FreePopup(M);
  }
  TEventHandler::Dispose();
}

void TPopupHelper::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  TEventHandler::HandleEvent(Sender, Code, Data);
  TFrameControl* C = AsControl(Sender);
  if (!C) return;
  switch (Code) {
    case cnDisposing:
      // The opener is going: forget it before the popup closes, so the close
      // hands nothing to a control (or a helper) being freed.
      if (C == CurrentOpener) {
        // ComboPopupClosed finds no record for a nil opener and returns before it writes a text.
        // Detach below then ends the text control's subscriptions, which that early return leaves
        // in place.
        CurrentOpener = nullptr;
        ClosePopup(PopupMenu);
      }
      Detach(C);
      break;
    // Heard only between ShowPopup and the close, because the text control's cnChanged is
    // subscribed for that time. The comparison drops changes that come from other controls.
    case cnChanged:
      if (TComboData* D = DataOf(CurrentOpener))
        if (C == D->TextControl) TextChanged(D);
      break;
    case cnMouseEvent: {
      auto* M = Data && Data->InheritsFrom(TMouseData::ClassInfo()) ? static_cast<TMouseData*>(Data) : nullptr;
      // One item per event, whatever the number of wheel steps: 3 steps up give +1, 2 steps down
      // give -1.
      if (M && M->Action == mWheel && M->Wheel.GetStepsY() != 0) Step(C, M->Wheel.GetStepsY() > 0 ? 1 : -1);
      break;
    }
    // The can-open callback is asked on this path. For an edit it is EditComboCanOpen, so a click
    // outside hot part 1 leaves the list closed, while the open key in DefaultKey works
    // regardless.
    case cnClick:
      if (TComboData* D = DataOf(C))
        if (D->CanOpen()) ShowPopup(D);
      break;
    case cnKeyEvent:
      if (TComboData* D = DataOf(CurrentOpener))
        if (C == D->TextControl && Data && Data->InheritsFrom(TKeyboardData::ClassInfo()))
          TextKeyEvent(static_cast<TKeyboardData*>(Data));
      break;
    case cnDefaultKeyEvent:
      if (Data && Data->InheritsFrom(TKeyboardData::ClassInfo())) DefaultKey(C, static_cast<TKeyboardData*>(Data));
      break;
    default:
      break;
  }
}

void TPopupHelper::TextChanged(TComboData*) {}
void TPopupHelper::TextKeyEvent(TKeyboardData*) {}
void TPopupHelper::Step(TFrameControl*, int32_t) {}
void TPopupHelper::TypeAhead(TFrameControl*, TKeyboardData*) {}

void TPopupHelper::DefaultKey(TFrameControl* Control, TKeyboardData* Key) {
  if (!Key || Key->Action != kDown) return;
  TComboData* D = DataOf(Control);
  // With the values from the module's init, Alt+Down opens the popup. Plain Down fails the
  // modifier test and is left for TComboHelper::DefaultKey, which steps the text by one item.
  if (D && KeyModifiers(Key->Shift) == ComboOpenShift && Key->Key == ComboOpenKey) {
    ShowPopup(D);
    // Handled is set even when ShowPopup refuses or closes instead, so the derived DefaultKey does
    // not act on the same key again.
    Key->Handled = true;
  }
}

TComboData* TPopupHelper::Attach(TFrameControl* Opener, TFrameControl* TextControl, TComboGetTextProc GetText,
                                 TComboSetTextProc SetText, TComboOpenCloseProc OpenClose, bool FocusText) {
  int32_t I = 0;
  // One record per opener: DataOf and Detach deal with a single record, so a second one would
  // outlive the first Detach.
  if (!Opener || FindData(Opener, I)) return nullptr;
  TComboData* D = NewComboData(Opener, TextControl, GetText, SetText, OpenClose);
  D->FocusText = FocusText;
  Records->Add(D);
  // Only mouse events for now; ShowPopup adds keys and changes for the time the popup is open.
  if (TextControl) TextControl->GetEvents()->Subscribe(cnMouseEvent, this);
  static constexpr std::array<int32_t, 4> OpenerCodes{cnClick, cnDefaultKeyEvent, cnDisposing, cnMouseEvent};
  Opener->GetEvents()->SubscribeList(OpenerCodes, this);
  return D;
}

void TPopupHelper::Detach(TFrameControl* Opener) {
  int32_t I = 0;
  if (!FindData(Opener, I)) return;
  auto* D = static_cast<TComboData*>(Records->GetItem(I));
  // The record leaves the list before it is freed, so no lookup can return it. Its TextControl
  // must be nil or still alive here, since its events are used next.
  Records->Delete(I);
  if (D->TextControl) D->TextControl->GetEvents()->UnsubscribeHandler(this);
  D->Opener->GetEvents()->UnsubscribeHandler(this);
  Free(D);
}

bool TPopupHelper::FindData(TFrameControl* Opener, int32_t& Index) {
  if (Records)
    for (Index = Records->GetCount() - 1; Index >= 0; --Index) {
      TComboData* D = DataAt(Index);
      if (D && D->Opener == Opener) return true;
    }
  // A miss leaves -1 in Index, also when Records is already nil during disposal.
  Index = -1;
  return false;
}

TComboData* TPopupHelper::DataOf(TFrameControl* Opener) {
  int32_t I = 0;
  return Opener && FindData(Opener, I) ? DataAt(I) : nullptr;
}

TComboData* TPopupHelper::DataAt(int32_t Index) {
  TObject* O = Records ? static_cast<TObject*>(Records->GetItem(Index)) : nullptr;
  return O && O->InheritsFrom(TComboData::ClassInfo()) ? static_cast<TComboData*>(O) : nullptr;
}

// ---- TComboHelper ----

void TComboHelper::Create(TFrameControl* AOwner) {
  TPopupHelper::Create(AOwner);
  Items = New<TStringList>();
  // This setting serves the whole-text search in IndexOfControlText; FindComboItem does its own
  // case folding.
  Items->SetCaseInsensitive(true);
}

void TComboHelper::Dispose() {
  if (Items) {
    // Clears the objects while the list still exists. After the next line Items is nil, for which
    // GetItemText gives empty text and FindComboItem gives -1.
    if (OwnsObjects) Items->ClearObjects(true);
    Free(std::exchange(Items, nullptr));
  }
  TPopupHelper::Dispose();
}

void TComboHelper::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  TPopupHelper::HandleEvent(Sender, Code, Data);
  // Tested after the inherited routing, because that may just have closed the popup and cleared
  // CurrentOpener. The rest concerns events of the menu's own list.
  if (!PopupMenu || !CurrentOpener || Sender != PopupMenu->MenuList()) return;
  if (Code == cnKeyEvent) {
    // The window's keys reach the open pop-up (the owner's key hook hands
    // them to it), so the list reports them before it acts on them.
    if (Data && Data->InheritsFrom(TKeyboardData::ClassInfo())) TextKeyEvent(static_cast<TKeyboardData*>(Data));
    return;
  }
  if (Code != cnChanged && Code != cnActiveChildChanged) return;
  TComboData* D = DataOf(CurrentOpener);
  if (!D) return;
  TFrameList* List = PopupMenu->MenuList();
  TFrameListItem* Active = List->ActiveItem();
  // With KeepWhilePointing, moving the active item by pointer leaves the control's text alone;
  // moves by key still count.
  const bool ByPointer = KeepWhilePointing && List->SelectingByPointer && Code == cnActiveChildChanged;
  // cnChanged counts only during type-ahead. Typing is passed on as Commit: an arrow move hands
  // over an uncommitted text, which EditComboSetText ignores and CaptionComboSetText shows, while
  // a type-ahead match reaches both.
  if (Active && (Typing || Code == cnActiveChildChanged) && LiveSelect && !ByPointer)
    HandText(D, GetItemText(List->ActiveIndex()), false, Typing);
}

// OnSelect replaces the record's SetText and is told Final but not Commit; SetText is told Commit
// but not Final. Neither may free the text control, as its events are used again after the call.
void TComboHelper::HandText(TComboData* D, const UnicodeString& Text, bool Final, bool Commit) {
  // Not hearing our own change: TextChanged would move the active item,
  // which would hand a text over again.
  TEvents* E = D->TextControl ? D->TextControl->GetEvents() : nullptr;
  const bool Listening = E && E->Unsubscribe(cnChanged, this);
  if (OnSelect)
    OnSelect(this, D->TextControl, Text, Final);
  else if (D->SetText)
    D->SetText(D->Opener, D->TextControl, Text, Commit);
  // Only a subscription that was there is put back. At the final hand-over ComboPopupClosed has
  // already ended it, so the closed popup does not start listening again.
  if (Listening) E->Subscribe(cnChanged, this);
}

void TComboHelper::TextChanged(TComboData* Data) {
  if (!Data || !Data->GetText || !PopupMenu) return;
  const UnicodeString T = CurrentText(Data);
  const int32_t Sel = PopupMenu->SelectedIndex();
  // An active item that still fits stays active, even if an earlier one fits too. With "Apple" and
  // "Apricot" and the second active, the text "ap" changes nothing; "app" no longer fits and moves
  // to "Apple". Without a match the active item stays.
  if (BeginsWithFolded(Sel >= 0 ? GetItemText(Sel) : UnicodeString(), T)) return;
  const int32_t I = FindComboItem(Items, T, FirstIndex);
  if (TFrameListItem* Item = I >= 0 ? PopupMenu->MenuList()->GetItem(I) : nullptr) Item->SetFocus();
}

void TComboHelper::TextKeyEvent(TKeyboardData* Key) {
  if (!Key) return;
  if (Key->Action == kDown &&
      (Key->Key == KeyEscape || (Key->Key == ComboOpenKey && KeyModifiers(Key->Shift) == ComboOpenShift))) {
    // Must be set before ClosePopup, because ComboPopupClosed reads it to choose between the saved
    // text and the selected item. The open key leaves it unset and so accepts the selection.
    if (Key->Key == KeyEscape && PopupMenu) PopupMenu->Cancelled = true;
    ClosePopup(PopupMenu);
    Key->Handled = true;
  }
  if (Key->Key == KeyEscape) Key->Handled = true;
}

void TComboHelper::Step(TFrameControl* Control, int32_t Delta) {
  // An unfocused control is not stepped, so a wheel turn over it leaves its text unchanged.
  TComboData* D = Control && Control->Focused ? DataOf(Control) : nullptr;
  if (!D) return;
  // A text that no item begins with gives -1, so Delta 1 leads to item 0. With three items,
  // FirstIndex 0 and the text of item 1, Delta 4 gives 5, held to 2, and Delta -4 gives -3, held
  // to 0.
  int32_t I = FindComboItem(Items, CurrentText(D), FirstIndex) + Delta;
  I = I < FirstIndex ? FirstIndex : std::min(I, Items->GetCount() - 1);
  HandText(D, GetItemText(I), false, true);
}

void TComboHelper::DefaultKey(TFrameControl* Control, TKeyboardData* Key) {
  // The open key has precedence; when it was taken, Handled ends this method before any stepping.
  TPopupHelper::DefaultKey(Control, Key);
  if (!Key || Key->Handled || Key->Action != kDown || !DataOf(Control) || !KeyModifiers(Key->Shift).Empty()) return;
  // The count is a large enough step to reach either end from anywhere, as Step holds the result
  // in range. With 10 items and item 3 current, End gives 13, held to 9, and Home gives -7, held
  // to FirstIndex.
  const int32_t N = Items->GetCount();
  int32_t Delta = 0;
  switch (Key->Key) {
    case KeyPageUp: Delta = -4; break;
    case KeyPageDown: Delta = 4; break;
    case KeyEnd: Delta = N; break;
    case KeyHome: Delta = -N; break;
    case KeyUp: Delta = -1; break;
    case KeyDown: Delta = 1; break;
    default: return;
  }
  Key->Handled = true;
  // Zero occurs for End and Home with an empty item list; the key still counts as handled.
  if (Delta != 0) Step(Control, Delta);
}

void TComboHelper::TypeAhead(TFrameControl*, TKeyboardData* Key) {
  if (!Key) return;
  // "Has the pause passed since the last key": an elapsed time, never
  // ahead, so the unsigned difference (a last key of 0 is long ago).
  const uint32_t Now = GetTickCount();
  // A gap of exactly 1000 ms still extends the prefix; 1001 ms starts a new one.
  if (TicksElapsed(Now, LastKey) > TypeAheadPauseMs) TypedPrefix.clear();
  LastKey = Now;
  // Key is taken as a character code, so callers must pass typed characters here. The prefix grows
  // even with no popup made yet.
  TypedPrefix.push_back(char16_t(Key->Key));
  if (!PopupMenu) return;
  const int32_t Sel = PopupMenu->SelectedIndex();
  // As in TextChanged, an active item that still fits is kept, so adding letters does not jump
  // back to an earlier match.
  if (Sel >= 0 && BeginsWithFolded(GetItemText(Sel), TypedPrefix)) return;
  const int32_t I = FindComboItem(Items, TypedPrefix, FirstIndex);
  if (TFrameListItem* Item = I >= 0 ? PopupMenu->MenuList()->GetItem(I) : nullptr) {
    // Resets Typing even if SetFocus throws. Left set, it would make later arrow moves commit
    // their text through HandleEvent.
    struct TTyping {
      bool& Flag;
      ~TTyping() { Flag = false; }
    } Guard{Typing};
    Typing = true;
    Item->SetFocus();
  }
}

void TComboHelper::ShowPopup(TComboData* Data) {
  // "Has 200 ms passed since the last close": an elapsed time, so the
  // unsigned difference (a signed one would refuse for ever once the clock
  // passes 2^31 ms with a last close of 0).
  if (!Data || TicksElapsed(GetTickCount(), LastClose) < ReopenGuardMs) return;
  // Any request while a popup is open closes it, also one from another opener; opening that one
  // takes a further request.
  if (CurrentOpener) {
    ClosePopup(PopupMenu);
    return;
  }
  TFrameControl* Opener = Data->Opener;
  CurrentOpener = Opener;
  TPopupMenu* Menu = nullptr;
  try {
    // OnOpen runs before the menu is built, so items it adds or changes appear in this opening,
    // provided RebuildOnOpen is set.
    if (OnOpen) OnOpen(Opener);
    Menu = BuildMenu(RebuildOnOpen);
  } catch (...) {
    // No popup (its window could not be made): nothing is open, so a
    // later click must not take itself for the closing one.
    CurrentOpener = nullptr;
    throw;
  }
  TFrameList* List = Menu->MenuList();
  // The list is not heard while it is sized and its first active item is set. Otherwise, with
  // LiveSelect, that positioning would be handed to the control as a choice. Listening starts
  // again once the popup is up.
  List->GetEvents()->UnsubscribeHandler(this);
  Menu->FitSize(Opener->Width);
  if (Data->GetText) {
    // Searches from 0, not FirstIndex, so a current text that stands before FirstIndex is still
    // found and made active.
    const int32_t I = FindComboItem(Items, CurrentText(Data), 0);
    if (TFrameListItem* Item = I >= 0 ? List->GetItem(I) : nullptr) Item->SetFocus();
    // Taken before anything is handed over, since this is the text a cancelled close gives back.
    Data->SavedText = CurrentText(Data);
  } else {
    Data->SavedText.clear();
  }
  if (TFrameControl* T = Data->TextControl) {
    // These two subscriptions are ended in ComboPopupClosed; a new way of closing must pass
    // through there.
    T->GetEvents()->Subscribe(cnKeyEvent, this);
    T->GetEvents()->Subscribe(cnChanged, this);
    if (Data->FocusText) T->SetFocus();
  }
  if (Data->OpenClose) Data->OpenClose(Opener, true);
  // Clears the mark of an earlier Escape, which would make this opening end as cancelled.
  Menu->Cancelled = false;

  // Copies, so the adjustment for this screen position does not change the helper's own
  // preferences for later openings.
  bool Above = OpenAbove, Right = AlignRight;
  const TRect B = TFormServices::GetBoundsRect(Menu->Services);
  ComboPlacement(TFrameControl::LocalToScreen(Opener, 0, Opener->Height), Opener->Height,
                 {B.Right - B.Left, B.Bottom - B.Top}, Above, Right);
  if (!PopupAt(Menu, Opener, Above, Right)) {
    // Not shown (the opener has no window): end the opening as a cancelled
    // close, so the helper is not left waiting for a close that never comes.
    Menu->Cancelled = true;
    ComboPopupClosed(Menu);
    return;
  }
  if (Data->FocusText) Opener->SetFocus();
  List->GetEvents()->Subscribe(cnChanged, this);
  List->GetEvents()->Subscribe(cnActiveChildChanged, this);
  List->GetEvents()->Subscribe(cnKeyEvent, this);
  List->SetFocus();
  if (List->Count() > 0) {
    // A large step leaves one row of overlap: a 200 pixel list box with 20 pixel rows gives 20 and
    // 180. If less than a row remains, two rows are used: 30 with 20 leaves 10, so the large step
    // is 40.
    const int32_t Small = List->GetItem(0)->Height;
    int32_t Large = Menu->ListBox->Height - Small;
    if (Large < Small) Large = 2 * Small;
    Menu->ListBox->SetVertScrollParams({Small, Large});
  }
}

// An override must call this one, since LastClose starts the 200 ms during which ShowPopup
// refuses.
void TComboHelper::PopupClosed(bool, const UnicodeString&) { LastClose = GetTickCount(); }

UnicodeString TComboHelper::GetItemText(int32_t Index) { return Items ? Items->Get(Index) : UnicodeString(); }

void TComboHelper::AddItems(std::span<const UnicodeString> Texts, int32_t Count) {
  // A Count beyond the texts is cut: 5 with three texts adds three, 0 adds none.
  const size_t N = Count < 0 ? Texts.size() : std::min(Texts.size(), size_t(Count));
  for (size_t I = 0; I < N; ++I) Items->Add(Texts[I]);
}

int32_t TComboHelper::IndexOfControlText(TFrameControl* Opener) {
  TComboData* D = DataOf(Opener);
  if (!D || !D->GetText) return -1;
  // Needs the whole text to match an item, unlike FindComboItem, which accepts a beginning.
  return Items->IndexOf(CurrentText(D));
}

TPopupMenu* TComboHelper::GetPopupMenu() {
  if (!PopupMenu) {
    PopupMenu = New<TPopupMenu>(GetFormServices(Owner));
    PopupMenu->OnClose = TPopupCloseEvent::Bind<&TComboHelper::ComboPopupClosed>(this);
    // Two thirds of the menu's own limit, in whole pixels: 100 becomes 66. It runs once, as the
    // menu is made once; repeating it would shrink the limit each time.
    PopupMenu->MaxHeight = (PopupMenu->MaxHeight / 3) * 2;
  }
  return PopupMenu;
}

TPopupMenu* TComboHelper::BuildMenu(bool Rebuild) {
  TPopupMenu* Menu = GetPopupMenu();
  if (!Rebuild) return Menu;
  TFrameList* List = Menu->MenuList();
  List->Clear();
  List->BeginUpdate();
  // Ends the update even if an item creator throws, so the list is not left in its updating state.
  struct TEnd {
    TFrameList* L;
    ~TEnd() { L->EndUpdate(); }
  } End{List};
  const int32_t N = Items->GetCount();
  // Each item must give exactly one row, because list and item indexes are used interchangeably.
  // ItemCreator therefore has to put its control into List itself; nothing is added for it here.
  // It also receives "-" texts, being asked before the separator test.
  for (int32_t I = 0; I < N; ++I) {
    const UnicodeString T = Items->Get(I);
    if (ItemCreator) {
      // A custom item closes the popup on a click as a text item does.
      if (TFrameControl* C = ItemCreator(List, List->Count(), T)) C->GetEvents()->Subscribe(cnClick, Menu);
    } else if (T == u"-") {
      Menu->AddSeparator();
    } else {
      Menu->AddItem(T);
    }
  }
  return Menu;
}

TFrameList* TComboHelper::GetMenuList() {
  // Fills a new menu even with RebuildOnOpen off, so callers who maintain the list themselves
  // start from the items. An existing menu is returned as it stands.
  if (!PopupMenu) BuildMenu(true);
  return PopupMenu->MenuList();
}

void TComboHelper::ComboPopupClosed(TPopupForm*) {
  if (!PopupMenu) return;
  PopupMenu->MenuList()->GetEvents()->UnsubscribeHandler(this);
  TComboData* D = DataOf(CurrentOpener);
  // Cleared before the callbacks below, so that they see no popup as open. The record was looked
  // up first because the lookup needs the opener.
  CurrentOpener = nullptr;
  if (!D) return;
  if (D->OpenClose) D->OpenClose(D->Opener, false);
  if (TFrameControl* T = D->TextControl) {
    T->GetEvents()->Unsubscribe(cnKeyEvent, this);
    T->GetEvents()->Unsubscribe(cnChanged, this);
  }
  // If the popup opened on "Red" and live selection moved to "Blue", a cancelled close hands back
  // "Red" and an accepted one confirms "Blue". Without a selected item nothing is handed over and
  // SelectedText keeps its earlier value.
  if (PopupMenu->Cancelled) {
    SelectedText = D->SavedText;
    HandText(D, SelectedText, true, true);
    PopupClosed(true, SelectedText);
  } else if (const int32_t I = PopupMenu->SelectedIndex(); I >= 0) {
    SelectedText = GetItemText(I);
    HandText(D, SelectedText, true, true);
    PopupClosed(false, SelectedText);
  }
}

// ---- TIconAnchorHelper ----

void TIconAnchorHelper::Create(TFrameControl* AControl, TFrameImage* AImage) {
  TEventHandler::Create();
  Control = AControl;
  Image = AImage;
  if (Control) {
    Control->GetEvents()->Subscribe(cnResized, this);
    // Places the image at once instead of at the first real resize. The notification also goes to
    // the control's other cnResized listeners.
    Control->Notify(cnResized, nullptr);
  }
}

void TIconAnchorHelper::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  TEventHandler::HandleEvent(Sender, Code, Data);
  if (Code != cnResized || !Control || !Image || Sender != Control) return;
  // At scale 1 a 7 x 4 image in a 100 x 24 control lands at X = 100 - 7 - 8 = 85, Y = 10; at scale
  // 1.5 the gap is 12.
  const int32_t Gap = int32_t(Trunc(8.0f * StylesScaleX(Control)));
  Image->SetPosition(Control->Width - Image->Width - Gap, (Control->Height - Image->Height) / 2);
}

// ---- attaching ----

namespace {

TFrameControl* OwnerOf(TFrameControl* Owner, TFrameControl* Control) {
  return Owner ? Owner : TFrameControl::GetRoot(Control);
}

TComboHelper* AttachToCaption(TFrameControl* Owner, TFrameControl* Button, TFrameCaption* Caption, bool WithArrow) {
  if (!Button) return nullptr;
  // Checked before the arrow is made, or a second call would add another arrow. The existing
  // helper comes back as it is and WithArrow has no effect on it.
  if (TComboHelper* H = FindComboHelper(Button)) return H;
  TFrameImage* Arrow = WithArrow ? MakeDropDownArrow(Button) : nullptr;
  TComboHelper* H = New<TComboHelper>(OwnerOf(Owner, Button));
  H->ArrowImage = Arrow;
  H->Attach(Button, Caption, CaptionComboGetText, CaptionComboSetText, ButtonComboOpenClose, false);
  // The tags are also where FindComboHelper looks, so without this the next attach would make a
  // second helper for the button.
  Button->GetTags()->Add(H);
  return H;
}

}  // namespace

TComboHelper* AttachComboToEdit(TFrameControl* Owner, TFrameEdit* Edit, bool WithButton) {
  if (!Edit) return nullptr;
  if (TComboHelper* H = FindComboHelper(Edit)) return H;
  TComboHelper* H = New<TComboHelper>(OwnerOf(Owner, Edit));
  if (WithButton) Edit->SetButtonCount(1);
  TComboData* D =
      H->Attach(Edit, Edit->GetTextPart(), EditComboGetText, EditComboSetText, EditComboOpenClose, true);
  Edit->GetTags()->Add(H);
  if (D) D->CanOpenFunc = EditComboCanOpen;
  return H;
}

TComboHelper* AttachComboToButton(TFrameControl* Owner, TFrameButton* Button, bool WithArrow) {
  return AttachToCaption(Owner, Button, Button ? Button->GetCaption() : nullptr, WithArrow);
}

TComboHelper* AttachComboToSpeedButton(TFrameControl* Owner, TFrameSpeedButton* Button, bool WithArrow) {
  return AttachToCaption(Owner, Button, Button ? Button->GetCaption() : nullptr, WithArrow);
}

TComboHelper* AttachComboToEdit(TFormServices* Owner, TFrameEdit* Edit, bool WithButton) {
  // Nil services become a nil owner, for which OwnerOf takes the control's topmost ancestor.
  return AttachComboToEdit(Owner ? Owner->Root : nullptr, Edit, WithButton);
}

TComboHelper* AttachComboToButton(TFormServices* Owner, TFrameButton* Button, bool WithArrow) {
  return AttachComboToButton(Owner ? Owner->Root : nullptr, Button, WithArrow);
}

TComboHelper* AttachComboToSpeedButton(TFormServices* Owner, TFrameSpeedButton* Button, bool WithArrow) {
  return AttachComboToSpeedButton(Owner ? Owner->Root : nullptr, Button, WithArrow);
}

TComboHelper* FindComboHelper(TFrameControl* Control) {
  return static_cast<TComboHelper*>(TFrameControl::FindTag(Control, TComboHelper::ClassInfo()));
}

TFrameImage* MakeDropDownArrow(TFrameControl* Control) {
  if (!Control) return nullptr;
  TControlStyles* Styles = Control->GetStyles();
  const float S = StylesScaleX(Control);
  const int32_t W = int32_t(Trunc(7.0f * S)), H = int32_t(Trunc(4.0f * S));
  TDirectBitmap* B = New<TDirectBitmap>(W, H, pfA8R8G8B8);
  const TFColorA Ink = ColorAOf(Styles ? Styles->TextFrameColor : 0);
  // At 7 x 4 the rows cover columns 0..6, 1..5, 2..4 and 3. At scale 1.5 the size is 10 x 6; row 4
  // covers 4..5, and row 5 would run from 5 to 4, so it stays transparent.
  for (int32_t R = 0; R < H; ++R) {
    TFColorALine& Row = B->Pixels32[size_t(R)];
    std::fill(Row.begin(), Row.end(), TFColorA{0, 0, 0, 0});
    // A triangle pointing down: row R spans columns R .. W - 1 - R.
    for (int32_t C = R; C <= W - 1 - R; ++C) Row[size_t(C)] = Ink;
  }
  TFrameImage* Img = CreateFrameImage(Control->CreateChildFrame());
  TImage* Image = ImageFromBitmapFunc ? ImageFromBitmapFunc(B, true, UnicodeString()) : nullptr;
  // The bitmap is freed here only when no image was made from it; otherwise it is left to the
  // image.
  if (!Image) Free(B);
  if (!Img) {
    if (Image) Image->Release();
    return nullptr;
  }
  Img->SetImage(Image, true, ism_ResetTransformAndAutoSize);
  // The anchor helper sits in the image's tags, not the control's, although it listens to the
  // control.
  Img->GetTags()->Add(New<TIconAnchorHelper>(Control, Img));
  return Img;
}

// ---- callbacks ----

void EditComboGetText(UnicodeString& Text, TFrameControl* Control) {
  Text.clear();
  if (Control && Control->InheritsFrom(TFrameEditText::ClassInfo()))
    Text = static_cast<TFrameEditText*>(Control)->GetText();
}

void EditComboSetText(TFrameControl*, TFrameControl* Control, const UnicodeString& Text, bool Commit) {
  // Uncommitted texts come from moving through the open list with LiveSelect; dropping them keeps
  // what the user typed until a choice is committed.
  if (!Commit || !Control || !Control->InheritsFrom(TFrameEditText::ClassInfo())) return;
  auto* E = static_cast<TFrameEditText*>(Control);
  const UnicodeString Old = E->GetText();
  // The user typed Old with the caret at its end: the added tail is
  // selected and the caret stays where the typing ended.
  const bool Extends = BeginsWithFolded(Text, Old);
  // Read before SetText, which replaces the text the position belongs to. With "ap" typed and
  // "Apple" arriving, the anchor is 2 and the selection runs from 2 to 5, covering "ple". A text
  // that does not extend the old one gets no selection.
  const int32_t Anchor = Extends ? E->GetAnchor() : 0;
  E->SetText(Text);
  if (Extends) E->SetSelection(Anchor, int32_t(Text.size()));
}

bool EditComboCanOpen(TFrameControl* Opener) {
  return Opener && Opener->InheritsFrom(TFrameEdit::ClassInfo()) && static_cast<TFrameEdit*>(Opener)->GetHotPart() == 1;
}

void CaptionComboGetText(UnicodeString& Text, TFrameControl* Control) {
  Text.clear();
  if (Control && Control->InheritsFrom(TFrameCaption::ClassInfo()))
    Text = static_cast<TFrameCaption*>(Control)->GetText();
}

void CaptionComboSetText(TFrameControl*, TFrameControl* Control, const UnicodeString& Text, bool) {
  // Commit is ignored: a caption holds no typing to protect, so live selection shows in it
  // directly.
  if (Control && Control->InheritsFrom(TFrameCaption::ClassInfo())) static_cast<TFrameCaption*>(Control)->SetText(Text);
}

void ButtonComboOpenClose(TFrameControl* Opener, bool Opening) {
  if (!Opener) return;
  if (Opener->InheritsFrom(TFrameButton::ClassInfo()))
    static_cast<TFrameButton*>(Opener)->SetDown(Opening);
  else if (Opener->InheritsFrom(TFrameSpeedButton::ClassInfo()))
    static_cast<TFrameSpeedButton*>(Opener)->SetDown(Opening);
}

// ---- placement and search ----

void ComboPlacement(TPoint Q, int32_t OpenerHeight, TSize Size, bool& Above, bool& AlignRight) {
  // The popup's rectangle in its default place, below the opener with left edges aligned; both
  // tests measure how far this passes the display.
  const TRect R{Q.X, Q.Y, Q.X + Size.CX, Q.Y + Size.CY};
  jdScreen::TMonitor* M = Screen()->MonitorFromRect(R);
  if (!M) return;
  const TRect B = M->GetBounds();
  if (!AlignRight && R.Right > B.Right) AlignRight = true;
  // With Q.Y 1060, an opener 24 high, a popup 300 high and a display from 0 to 1080, the bottom
  // would be 1360 and the room above is 1036, so it opens above. With Q.Y 200 on a display 400
  // high the room is 176, so it stays below. The 64-bit sum keeps extreme coordinates from
  // overflowing.
  if (!Above && R.Bottom > B.Bottom && int64_t(Q.Y) - OpenerHeight - B.Top >= Size.CY) Above = true;
}

int32_t FindComboItem(TStringList* Items, const UnicodeString& Text, int32_t Start) {
  if (!Items) return -1;
  const int32_t N = Items->GetCount();
  // A negative Start counts as 0. For "Apple", "Apricot", "Banana" and the text "ap", Start 0
  // gives 0, Start 1 gives 1 and Start 2 gives -1.
  for (int32_t I = std::max(Start, 0); I < N; ++I) {
    TStringItem* Item = Items->GetItem(I);
    // A nil entry counts as an empty text, so it matches only an empty search text.
    if (Item ? BeginsWithFolded(Item->Text, Text) : Text.empty()) return I;
  }
  return -1;
}

// ---- module ----

void kxFrameComboBox_Init() {
  ComboOpenKey = KeyDown;
  // Compared for equality with the pressed modifiers, so Alt together with another modifier does
  // not open the list.
  ComboOpenShift = TShiftState().Include(ssAlt);
}

void kxFrameComboBox_Final() {}
