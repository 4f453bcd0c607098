#pragma once
// The command model: a TAction is one user command (an ID name, a caption
// key, shortcuts, check, radio, hidden and disabled states); a TActionsSet
// owns the actions of one area by index and by ID name, runs them through its
// execute handler, asks its update handler for their state and dispatches key
// presses to them; a TActionsList is an ordered selection of actions with
// separators and sub-lists from which menu descriptions are built;
// TMainMenuActionsHelper keeps a form's main-menu bar in step with a list.
//
// Every action also gets a process-wide id, its slot in a registry that only
// grows: a menu item carries the id as its command, which is how a click finds
// its action again. Ids are never reused; a freed action empties its slot.
// Nothing in this system creates actions: the module is the framework's
// interface for applications that do. Main thread only.
//
// Failures are assertions (module kxActions) that never stop the program.

#include <cstdint>
#include <vector>

#include "app/kxEvents.h"
#include "app/kxInputTypes.h"
#include "app/kxMenuServices.h"
#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/kxByteString.h"
#include "services/kxMaps.h"

class TAction;
class TActionsSet;
class TActionsList;
class TFormServices;
class TList;

using TShortcutArray = std::vector<uint32_t>;
using TActionsArray = std::vector<TAction*>;
// (Sender, the set; Action).
using TActionsCallback = TMethod<void(TObject* Sender, TAction* Action)>;
// Caption and Current of the Index-th menu item an action stands for.
using TActionGetItem = TMethod<void(UnicodeString& Caption, TAction* Action, int32_t Index, bool& Current)>;

// The largest index an action may have in its set.
inline constexpr int32_t MaxActionIndex = 0x1FFFFF;

class TAction : public TRefObject {
  KX_CLASS(TAction, TRefObject)
 public:
  // Registers the action under the next global id.
  void Create();
  // Empties its registry slot when the slot still holds it.
  void Dispose() override;

  UnicodeString GetIdName() const { return IdName.ToUnicode(); }
  // Caption := Key (a Section:Key, a key of the set's section, or "=" and a
  // literal text). The action, for chaining.
  TAction* SetCaption(const UnicodeString& Key);
  void SetLiteralCaption(const UnicodeString& Text) {
    Caption.assign(1, u'=');
    Caption += Text;
  }
  // The shown caption; see the module's file for the rules.
  UnicodeString GetCaption(bool KeepAmpersands) const;
  // The shortcuts Text lists (Separator between them); fields that do not
  // read as shortcuts are skipped. A change invalidates the set's table.
  void SetShortcutsText(const UnicodeString& Text, char16_t Separator);
  // Every shortcut in glyph form, joined by Separator.
  UnicodeString ShortcutsToText(char16_t Separator) const;
  bool ShortcutMatches(uint16_t Key, TShiftState Shift) const;
  bool HasShortcuts() const { return !Shortcuts.empty(); }
  // Asks the set's OnUpdate; not Disabled.
  bool Update();
  // AutoCheck: flips Checked when enabled. Otherwise runs OnExecute when
  // enabled; True only when it ran.
  bool Execute();

  int32_t GlobalId = 0;
  TAction* Next = nullptr;  // the set's chain
  TActionsSet* Set = nullptr;
  int32_t Index = 0;
  TByteString IdName;
  TShortcutArray Shortcuts;
  UnicodeString Caption;
  bool Checked = false, Hidden = false, RadioItem = false, Disabled = false, HideWhenDisabled = false,
       AutoCheck = false;
  int32_t SubIndex = 0;
  int32_t SubCount = 0;
  TActionGetItem OnGetItem;
};

// The registered action of Id; nil at or beyond the count (compared unsigned)
// or for a freed action.
TAction* GlobalAction(int32_t Id);
// The number of ids handed out.
int32_t GlobalActionCount();

class TActionsSet : public TEventHandler {
  KX_CLASS(TActionsSet, TEventHandler)
 public:
  // An empty set holding UnknownAction at index 0; with a parent, one of its
  // children.
  void Create(TActionsSet* Parent, const UnicodeString& AName);
  // Releases the child list, the lists and every action.
  void Dispose() override;

  TActionsSet* SetHandlers(TActionsCallback AOnExecute, TActionsCallback AOnUpdate);
  // A new action at Index (0..MaxActionIndex; outside, an assertion and nil).
  // A filled slot or a known ID name is reported and taken over.
  TAction* AddAction(int32_t Index, const UnicodeString& AIdName, const UnicodeString& ACaption);
  // Its own slot, else the first child's answer, else nil.
  TAction* FindByIndex(int32_t Index) const;
  // By ID name (case-insensitive), else the children's; nil when none.
  TAction* FindByName(const UnicodeString& AIdName) const;
  // A new list of the set (the set holds its reference and releases it when
  // freed; a caller keeping the list longer adds its own); a missing index
  // becomes a separator.
  TActionsList* MakeListByIndexes(const std::vector<int32_t>& Indexes);
  // The same by names: "" or "-" a separator, an unknown name UnknownAction.
  TActionsList* MakeListByNames(const std::vector<UnicodeString>& Names);
  // Every action takes the shortcuts of its ID name's key in Section (none
  // when the key is absent). False when the file or section cannot be read.
  bool LoadShortcuts(const UnicodeString& FileName, const UnicodeString& Section);
  void InvalidateShortcuts() { ShortcutsValid = false; }
  // Runs the first enabled action of the key's bucket whose shortcut matches,
  // else asks the child sets in order. True when one ran.
  bool DispatchShortcut(uint16_t Key, TShiftState Shift);
  // A click (code 13) in a menu built from the set's lists.
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;

  const UnicodeString& GetName() const { return Name; }

  TActionsArray Actions;  // slots by index; its length is the capacity
  TObjMap IdMap;
  TAction* FirstAction = nullptr;  // the newest first
  TAction* UnknownAction = nullptr;
  TList* Lists = nullptr;     // of TActionsList
  TList* Children = nullptr;  // of TActionsSet, made on first need
  bool ShortcutsValid = false;
  TActionsArray ShortcutTable[32];  // the actions by shortcut value & 31
  UnicodeString Name;
  TActionsCallback OnExecute;
  TActionsCallback OnUpdate;

 private:
  void RebuildShortcuts();
  TActionsSet* FParent = nullptr;  // whose Children hold this set
};

struct TActionItem {
  TAction* Action = nullptr;  // nil for a separator
  TActionsList* SubList = nullptr;  // one reference
};
using TActionItemsArray = std::vector<TActionItem>;

class TActionsList : public TRefObject {
  KX_CLASS(TActionsList, TRefObject)
 public:
  // Joins Owner's lists when given.
  void Create(TActionsSet* Owner);
  // Releases the sub-lists.
  void Dispose() override;

  // Appends an item; the sub-list gets a reference unless TakeOwnership. The list.
  TActionsList* Add(TAction* Action, TActionsList* SubList, bool TakeOwnership);
  void AddSeparator() { Add(nullptr, nullptr, false); }
  TAction* GetAction(int32_t Index) const;
  // The first item holding Action gets SubList; False (and an owned SubList
  // released) when none does.
  bool SetSubList(TAction* Action, TActionsList* SubList, bool TakeOwnership);
  // Releases every sub-list and empties the items.
  void Clear();

  int32_t GetCount() const { return Count; }

  TActionItemsArray Items;  // its length is the capacity
  int32_t Count = 0;
  UnicodeString MenuName;
  TAction* CurrentAction = nullptr;
  TActionsSet* Owner = nullptr;
};

// A menu of List's shown actions (nil when none shows), subscribed to by the
// set of its first action.
[[nodiscard]] TMenuDesc* BuildMenuDesc(TActionsList* List);

class TMainMenuActionsHelper : public TEventHandler {
  KX_CLASS(TMainMenuActionsHelper, TEventHandler)
 public:
  // On MenuServices, else on FormServices' menu services.
  void Create(TFormServices* FormServices, TMenuServices* AMenuServices);
  // Releases its list.
  void Dispose() override;

  void SetActions(TActionsList* List, bool TakeOwnership);
  void AddAction(TAction* Action, TActionsList* SubList);
  int32_t Count() const;
  TActionItem GetItem(int32_t Index) const;
  void BeginUpdate();
  void EndUpdate();
  // Brings the bar's entries in step with the list.
  void Rebuild(TObject* Sender = nullptr);
  // A bar entry was picked.
  void ItemClick(TMainMenuItem* Item);

  TMenuServices* MenuServices = nullptr;
  TActionsList* Actions = nullptr;  // one reference
};

// Empties the registry; ids handed out later start again at 0. The module's
// final runs it; tests that start the framework more than once may too.
void ClearActionRegistry();

// The module's row sits in the app slice: the actions use the app library's
// events and menus, so programs of the lower libraries alone never start it.
void kxActions_Init();
void kxActions_Final();
