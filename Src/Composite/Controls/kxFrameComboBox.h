#pragma once
// Combo boxes made of existing controls: a helper attached to an edit box
// (its button opens the item list, its text part shows the text), a push
// button or a speed button (the caption shows the text; an optional arrow
// image sits at the right end). The list opens in a popup menu under or
// above the control.
//
// TPopupHelper keeps one TComboData record per attached control (opener),
// listens to the openers' notifications and opens one popup at a time.
// TComboHelper adds the item texts, builds the popup list from them, steps
// through the items with keys and the wheel, follows typing with the active
// item and hands the chosen text to the control when the popup closes
// (Escape and other cancelling closes give back the text of the moment of
// opening). A helper lives in the tag list of the control it was attached
// to. TIconAnchorHelper keeps the arrow image at the right of its control.
//
// Item texts "-" stand for separators and keep their index: list index =
// item index. Searching compares case-insensitively with case folding.
// Main thread only.

#include <cstdint>
#include <span>

#include "Src/Composite/Controls/kxDrawFrameUtils.h"
#include "Src/Composite/Controls/kxFrameControls.h"
#include "app/kxEvents.h"
#include "app/kxInputTypes.h"
#include "core/KxTypes.h"
#include "core/SysObj.h"

class TFormServices;
class TFrameButton;
class TFrameEdit;
class TFrameImage;
class TFrameList;
class TFrameSpeedButton;
class TList;
class TPopupForm;
class TPopupMenu;
class TStringList;
class TComboHelper;

using TComboGetTextProc = void (*)(UnicodeString& Text, TFrameControl* Control);
using TComboSetTextProc = void (*)(TFrameControl* Opener, TFrameControl* Control, const UnicodeString& Text,
                                   bool Commit);
using TComboCanOpenFunc = bool (*)(TFrameControl* Opener);
using TComboOpenCloseProc = void (*)(TFrameControl* Opener, bool Opening);

using TComboItemCreator = TMethod<TFrameControl*(TFrameList* List, int32_t Index, const UnicodeString& Text)>;
using TComboSelectEvent =
    TMethod<void(TComboHelper* Sender, TFrameControl* TextControl, const UnicodeString& Text, bool Final)>;
using TComboOpenEvent = TMethod<void(TFrameControl* Opener)>;

// One attached control. Nil callbacks are skipped.
class TComboData : public TObject {
  KX_CLASS(TComboData, TObject)
 public:
  // The can-open callback's answer for Opener; True without one.
  bool CanOpen();

  TFrameControl* Opener = nullptr;
  TFrameControl* TextControl = nullptr;
  TComboGetTextProc GetText = nullptr;
  TComboSetTextProc SetText = nullptr;
  TComboCanOpenFunc CanOpenFunc = nullptr;
  bool FocusText = false;
  TComboOpenCloseProc OpenClose = nullptr;
  UnicodeString SavedText;  // the text when the popup opened
};

[[nodiscard]] TComboData* NewComboData(TFrameControl* Opener, TFrameControl* TextControl, TComboGetTextProc GetText,
                                       TComboSetTextProc SetText, TComboOpenCloseProc OpenClose);

class TPopupHelper : public TEventHandler {
  KX_CLASS(TPopupHelper, TEventHandler)
 public:
  void Create(TFrameControl* AOwner);
  // Drops the subscriptions on every opener, frees the records, gives the
  // popup window back, then the inherited clean-up.
  void Dispose() override;
  // Routes the openers' and text controls' notifications (see the .cpp).
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;

  // ---- virtual operations, in slot order ----
  // The open popup's text control changed; nothing here.
  virtual void TextChanged(TComboData* Data);
  // A key of the open popup's text control; nothing here.
  virtual void TextKeyEvent(TKeyboardData* Key);
  // Steps the text of Control by Delta items; nothing here.
  virtual void Step(TFrameControl* Control, int32_t Delta);
  // ComboOpenKey with exactly ComboOpenShift opens the popup (the can-open
  // callback is not asked) and is handled.
  virtual void DefaultKey(TFrameControl* Control, TKeyboardData* Key);
  // A typed character moves the active item; nothing here.
  virtual void TypeAhead(TFrameControl* Control, TKeyboardData* Key);
  virtual void ShowPopup(TComboData* Data) = 0;
  // A record for Opener, listening to code 11 of TextControl and codes 13,
  // 15, 0 and 11 of Opener; nil when Opener already has one.
  virtual TComboData* Attach(TFrameControl* Opener, TFrameControl* TextControl, TComboGetTextProc GetText,
                             TComboSetTextProc SetText, TComboOpenCloseProc OpenClose, bool FocusText);

  // Opener's record leaves, its subscriptions end and it is freed.
  void Detach(TFrameControl* Opener);
  // Searches the records from the last to the first.
  bool FindData(TFrameControl* Opener, int32_t& Index);
  TComboData* DataOf(TFrameControl* Opener);
  // Nil when the entry is not a record.
  TComboData* DataAt(int32_t Index);

  TFrameControl* CurrentOpener = nullptr;  // the opener whose popup is open
  TList* Records = nullptr;                // of TComboData, owned
  TPopupMenu* PopupMenu = nullptr;         // made on first use
  TFrameControl* Owner = nullptr;
  bool OpenAbove = false;
  bool AlignRight = false;
};

class TComboHelper : public TPopupHelper {
  KX_CLASS(TComboHelper, TPopupHelper)
 public:
  // Items case-insensitive, rebuild on open.
  void Create(TFrameControl* AOwner);
  // The items' objects go (freed with OwnsObjects), the items list is
  // freed, then the popup helper's clean-up.
  void Dispose() override;
  // After the routing: live selection from the menu list's codes 1 and 18.
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  // Follows the edited text with the active item.
  void TextChanged(TComboData* Data) override;
  // Escape (cancelling) or the open key closes the popup; every Escape
  // event is handled.
  void TextKeyEvent(TKeyboardData* Key) override;
  // In a focused, attached Control: the text becomes the item Delta from
  // the current one, held between FirstIndex and the last item.
  void Step(TFrameControl* Control, int32_t Delta) override;
  // The inherited open key; then, without modifiers, Page Up/Down (-/+4),
  // End/Home (+/- the count) and Up/Down (-/+1) step the text.
  void DefaultKey(TFrameControl* Control, TKeyboardData* Key) override;
  // The typed character extends the prefix (a new one after 1000 ms) and
  // the first item it begins takes the focus in the list.
  void TypeAhead(TFrameControl* Control, TKeyboardData* Key) override;
  // Opens the popup for Data's opener, or closes the open one.
  void ShowPopup(TComboData* Data) override;

  // LastClose := now.
  virtual void PopupClosed(bool Cancelled, const UnicodeString& Text);
  // The item text; empty out of range.
  virtual UnicodeString GetItemText(int32_t Index);

  // The first Count texts (all for a negative Count) appended to the items.
  void AddItems(std::span<const UnicodeString> Texts, int32_t Count = -1);
  // The item equal to Opener's text; -1 without a get-text callback or match.
  int32_t IndexOfControlText(TFrameControl* Opener);
  // Made on first use for the owner's window.
  TPopupMenu* GetPopupMenu();
  // The popup menu, its list made afresh from the items when Rebuild.
  TPopupMenu* BuildMenu(bool Rebuild);
  // The menu list; a new menu is filled from the items first.
  TFrameList* GetMenuList();

  TStringList* Items = nullptr;  // owned, case-insensitive
  bool OwnsObjects = false;
  uint32_t LastClose = 0;  // GetTickCount
  uint32_t LastKey = 0;    // GetTickCount
  UnicodeString SelectedText;
  TFrameImage* ArrowImage = nullptr;  // the button's child
  int32_t FirstIndex = 0;
  UnicodeString TypedPrefix;
  bool Typing = false;
  TComboItemCreator ItemCreator;
  TComboSelectEvent OnSelect;
  TComboOpenEvent OnOpen;
  bool RebuildOnOpen = true;
  bool LiveSelect = false;
  bool KeepWhilePointing = false;

 private:
  // The popup menu's close event.
  void ComboPopupClosed(TPopupForm* Sender);
  // Writes Text to Data's text control without hearing its code 1: OnSelect
  // (Final) when set, else the record's set-text callback (Commit).
  void HandText(TComboData* Data, const UnicodeString& Text, bool Final, bool Commit);
};

// Keeps Image at the right end of Control, vertically centred, on every
// resize of Control.
class TIconAnchorHelper : public TEventHandler {
  KX_CLASS(TIconAnchorHelper, TEventHandler)
 public:
  // Listens to code 8 of AControl and sends it once.
  void Create(TFrameControl* AControl, TFrameImage* AImage);
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;

  TFrameControl* Control = nullptr;
  TFrameImage* Image = nullptr;
};

// The key that opens a popup from the keyboard (Down) and its modifiers
// (ssAlt), set by the module's init.
extern uint16_t ComboOpenKey;
extern TShiftState ComboOpenShift;

// Attaching: the control's existing helper, or a new one (owned by Owner,
// or by the control's topmost ancestor when Owner is nil).
TComboHelper* AttachComboToEdit(TFrameControl* Owner, TFrameEdit* Edit, bool WithButton);
TComboHelper* AttachComboToButton(TFrameControl* Owner, TFrameButton* Button, bool WithArrow);
TComboHelper* AttachComboToSpeedButton(TFrameControl* Owner, TFrameSpeedButton* Button, bool WithArrow);
// The same with a window's root control as the owner.
TComboHelper* AttachComboToEdit(TFormServices* Owner, TFrameEdit* Edit, bool WithButton);
TComboHelper* AttachComboToButton(TFormServices* Owner, TFrameButton* Button, bool WithArrow);
TComboHelper* AttachComboToSpeedButton(TFormServices* Owner, TFrameSpeedButton* Button, bool WithArrow);
// The first TComboHelper in Control's tags, or nil.
TComboHelper* FindComboHelper(TFrameControl* Control);
// A down-pointing triangle image (7 x 4 at scale 1) kept at Control's right
// end.
TFrameImage* MakeDropDownArrow(TFrameControl* Control);

// The callbacks the attachments install.
void EditComboGetText(UnicodeString& Text, TFrameControl* Control);
void EditComboSetText(TFrameControl* Opener, TFrameControl* Control, const UnicodeString& Text, bool Commit);
bool EditComboCanOpen(TFrameControl* Opener);
void CaptionComboGetText(UnicodeString& Text, TFrameControl* Control);
void CaptionComboSetText(TFrameControl* Opener, TFrameControl* Control, const UnicodeString& Text, bool Commit);
void ButtonComboOpenClose(TFrameControl* Opener, bool Opening);

// The placement preferences of a popup of Size opening below an opener of
// OpenerHeight whose bottom-left corner is Q (screen pixels), on the display
// that overlaps it most: AlignRight turns on when it would pass the right
// edge, Above when it would pass the bottom and its whole height fits above
// the opener. A preference already on stays on.
void ComboPlacement(TPoint Q, int32_t OpenerHeight, TSize Size, bool& Above, bool& AlignRight);
// The first index from Start whose item begins with Text (case folded, the
// item at least as long); -1 when none does or Start is past the end.
int32_t FindComboItem(TStringList* Items, const UnicodeString& Text, int32_t Start);

void kxFrameComboBox_Init();
void kxFrameComboBox_Final();
