#pragma once
// The process arguments as a model of switches and values, built once at
// module start: an argument that begins with "-" opens a switch (its name
// lower-cased, without the "-"), every other argument is a value of the switch
// opened last. Values before the first switch, the program path first among
// them, belong to the switch with the empty name; "-" alone switches back to
// it.
//
// The model is built from the argument vector itself (/proc/self/cmdline),
// one argument one value with its double quotes removed, so a TAB or a lone
// quote inside an argument can neither split it nor swallow the next one.
// CommandLineText keeps the joined form for display; SplitCommandLine and
// ParseCommandLineText read such a text.

#include <cstdint>
#include <span>
#include <string>

#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/kxLists.h"
#include "core/kxStrings.h"
#include "services/kxHashLists.h"

// One value as given, its double quotes removed.
class TCommandItem : public TRefObject {
  KX_CLASS(TCommandItem, TRefObject)
 public:
  void Create(const UnicodeString& AValue);
  // Value as a signed 32-bit decimal integer (an optional "-", digits);
  // Default when it is not one.
  int32_t AsInteger(int32_t Default) const;

  UnicodeString Value;
};

// One switch: its key is the name, its list the values in command-line order
// (owned).
class TCommand : public TKeyItem {
  KX_CLASS(TCommand, TKeyItem)
 public:
  int32_t Count() const { return GetCount(); }
  // The value at Index; nil out of range.
  TCommandItem* GetItem(int32_t Index) const;
  // Empties the storage's walk order, which must never hold a freed command
  // (the inherited cache reset runs only for the last looked-up item).
  void BeforeDestruction() override;
};

// The switches, keyed by name (251 buckets).
class TCommandsStorage : public THashList {
  KX_CLASS(TCommandsStorage, THashList)
 public:
  void Create(int32_t BucketCount);
  // Clears every command's values, then frees the commands.
  void Dispose() override;
  // Makes a TCommand and forgets the walk order.
  TKeyItem* CreateKeyItem(THashItem* Bucket, const UnicodeString& Key) override;
  void ResetCache(TKeyItem* Item) override;

  // The number of switches (the empty name included once it exists).
  int32_t Count();
  // The switch at Index of the hash walk (not the command-line order); nil out of range.
  TCommand* GetCommand(int32_t Index);
  // The switch named exactly Name (names are stored lower case), or nil.
  TCommand* FindCommand(const UnicodeString& Name);

  // The commands in EnumItems order; built when first needed, emptied when a
  // command is made.
  TList* Ordered = nullptr;

 private:
  void AddOrdered(THashList* Sender, TKeyItem* Item, bool& Cancel);
};

// Set by the module start and released by its end.
extern UnicodeString ExeName;          // argument 0
extern UnicodeString CommandLineText;  // BuildCommandLine's text
extern TStringList* CommandArgs;       // one item per argument, quotes removed
extern TCommandsStorage* Commands;

// Text without its double quotes: a leading and a trailing one first, then any left inside.
UnicodeString UnquoteArg(const UnicodeString& Text);
// Text in double quotes when it holds a blank (U+0020), else Text.
UnicodeString QuoteArg(const UnicodeString& Text);
// Splits Text into List: codes up to 32 are blanks; an argument runs to the
// next blank outside double quotes (every quote toggles, and the state
// carries over to the next argument); each is added through UnquoteArg.
void SplitCommandLine(const UnicodeString& Text, TStringList* List);
// SplitCommandLine(Text, List), then the switches of List into Storage.
void ParseCommandLineText(const UnicodeString& Text, TStringList* List, TCommandsStorage* Storage);
// Each argument through UnquoteArg into List, then the switches into Storage.
void ParseCommandArgs(std::span<const UnicodeString> Args, TStringList* List, TCommandsStorage* Storage);
// The process arguments joined with one blank, each through QuoteArg.
UnicodeString BuildCommandLine();
UnicodeString BuildCommandLine(std::span<const UnicodeString> Args);
// Replaces the module's model with one built from Argv (UTF-8, argument 0
// first). The module start calls it with the process arguments; tests call
// it with their own.
void ParseCommandLineFrom(std::span<const std::string> Argv);
// ParseCommandLineFrom with the process arguments.
void ParseCommandLine();

void jdCommandLine_Init();
void jdCommandLine_Final();
