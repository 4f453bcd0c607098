/*
 * Turns the argument vector into a lookup of switches and their values, and joins it into one text
 * for display. ParseCommandLineFrom drops the old model and decodes the bytes; ParseCommandArgs
 * then strips quotes into a string list, which BuildCommands sorts into a TCommandsStorage. That
 * storage is a hash of TCommand lists and also keeps Ordered, a walk cache that Count fills and
 * that making or destroying a command empties. The globals are shared state, so a pointer into the
 * model must not be held across another ParseCommandLineFrom.
 */
#include "services/jdCommandLine.h"

#include <vector>

#include "core/jdStringUtils.h"
#include "core/kxStringUtils.h"
#include "core/kxUTF8.h"
#include "platform/Processes.h"

UnicodeString ExeName;
UnicodeString CommandLineText;
TStringList* CommandArgs = nullptr;
TCommandsStorage* Commands = nullptr;

namespace {

constexpr int32_t CommandBuckets = 251;

// Process arguments arrive as bytes: UTF-8 as a rule, but any bytes may
// come, and a byte that does not decode stands for itself as U+FFFD without
// taking the text after it.
UnicodeString ArgFromSystem(const std::string& Bytes) {
  return UTF8ToUnicodeReplacing({reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()});
}

// The switches of the arguments in List into Storage.
void BuildCommands(TStringList* List, TCommandsStorage* Storage) {
  // Empty until a switch comes, so leading values land under the empty name. With "/bin/app",
  // "-Port", "80" the empty name holds "/bin/app" and "port" holds "80".
  UnicodeString Current;
  const int32_t N = List->GetCount();
  for (int32_t I = 0; I < N; ++I) {
    const UnicodeString Arg = List->Get(I);
    // Guards the Arg[0] test; an empty argument stays in List but gives no value.
    if (Arg.empty()) continue;
    if (Arg[0] == u'-') {
      // The copy counts from 1, so 2 skips the dash: "-Port" gives 4 characters from position 2,
      // "port", and a lone "-" gives the empty name. "-5" becomes a switch named "5", not a
      // negative value.
      Current = LocaleLowerCaseCopy(Arg, 2, int32_t(Arg.size()) - 1);
      // Registers the switch even when no value follows; a repeated one gathers further values
      // under the same name.
      Storage->GetOrAdd(Current);
    } else {
      Storage->GetOrAdd(Current)->Add(New<TCommandItem>(Arg));
    }
  }
}

void FreeModel() {
  Free(Commands);
  Commands = nullptr;
  Free(CommandArgs);
  CommandArgs = nullptr;
  UnicodeString().swap(ExeName);
  UnicodeString().swap(CommandLineText);
}

}  // namespace

// ---- TCommandItem ----

void TCommandItem::Create(const UnicodeString& AValue) {
  TRefObject::Create();
  Value = AValue;
}

int32_t TCommandItem::AsInteger(int32_t Default) const {
  int32_t V = 0;
  return TryStrToIntPos(Value, V) == 0 ? V : Default;
}

// ---- TCommand ----

TCommandItem* TCommand::GetItem(int32_t Index) const {
  TObject* Obj = TList::GetItem(Index);
  return Obj && Obj->InheritsFrom(TCommandItem::ClassInfo()) ? static_cast<TCommandItem*>(Obj) : nullptr;
}

void TCommand::BeforeDestruction() {
  THashList* Owner = GetHashList();
  if (Owner && Owner->InheritsFrom(TCommandsStorage::ClassInfo()))
    if (TList* Ordered = static_cast<TCommandsStorage*>(Owner)->Ordered) Ordered->ResetItems();
  TKeyItem::BeforeDestruction();
}

// ---- TCommandsStorage ----

void TCommandsStorage::Create(int32_t BucketCount) {
  THashList::Create(BucketCount);
  Ordered = New<TList>();
}

void TCommandsStorage::Dispose() {
  // Ordered must still exist here, since a command freed by Clear reaches it through
  // BeforeDestruction.
  Clear(true);
  if (Ordered) {
    Ordered->ResetItems();
    Free(Ordered);
    Ordered = nullptr;
  }
  THashList::Dispose();
}

TKeyItem* TCommandsStorage::CreateKeyItem(THashItem* Bucket, const UnicodeString& Key) {
  TKeyItem* Item = New<TCommand>(Bucket, Key);
  // Without this a filled Ordered would keep its old count, and Count would miss the new command.
  if (Ordered) Ordered->ResetItems();
  return Item;
}

void TCommandsStorage::ResetCache(TKeyItem* Item) {
  THashList::ResetCache(Item);
  if (Ordered) Ordered->ResetItems();
}

void TCommandsStorage::AddOrdered(THashList*, TKeyItem* Item, bool&) { Ordered->Add(Item); }

int32_t TCommandsStorage::Count() {
  if (Ordered->GetCount() == 0) EnumItems(TEnumItemsCallBack::Bind<&TCommandsStorage::AddOrdered>(this));
  return Ordered->GetCount();
}

TCommand* TCommandsStorage::GetCommand(int32_t Index) {
  // Count() also fills Ordered, so it must run before GetItem reads from it.
  if (Index < 0 || Index >= Count()) return nullptr;
  TObject* Obj = Ordered->GetItem(Index);
  return Obj && Obj->InheritsFrom(TCommand::ClassInfo()) ? static_cast<TCommand*>(Obj) : nullptr;
}

TCommand* TCommandsStorage::FindCommand(const UnicodeString& Name) {
  TKeyItem* Item = nullptr;
  if (!Find(Name, Item) || !Item->InheritsFrom(TCommand::ClassInfo())) return nullptr;
  return static_cast<TCommand*>(Item);
}

// ---- texts ----

UnicodeString UnquoteArg(const UnicodeString& Text) {
  size_t Start = 0, End = Text.size();
  if (End > 0 && Text[0] == u'"') Start = 1;
  // End > Start keeps a lone quote from being taken off twice: Start and End are then both 1 and
  // the result is empty, where a further step would make End - Start wrap around.
  if (End > Start && Text[End - 1] == u'"') --End;
  UnicodeString R;
  R.reserve(End - Start);
  for (size_t I = Start; I < End; ++I)
    if (Text[I] != u'"') R += Text[I];
  return R;
}

UnicodeString QuoteArg(const UnicodeString& Text) {
  if (Text.find(u' ') == UnicodeString::npos) return Text;
  return u'"' + Text + u'"';
}

void SplitCommandLine(const UnicodeString& Text, TStringList* List) {
  const size_t N = Text.size();
  bool Inside = false;  // carried from one argument to the next
  size_t I = 0;
  for (;;) {
    while (I < N && Text[I] <= 32) ++I;
    if (I >= N) break;
    const size_t Start = I;
    for (; I < N; ++I) {
      // Quotes stay in the slice and UnquoteArg removes them afterwards: a "b c" d gives a, b c
      // and d. An unclosed quote runs the argument to the end of Text.
      if (Text[I] == u'"') Inside = !Inside;
      else if (Text[I] <= 32 && !Inside) break;
    }
    List->Add(UnquoteArg(Text.substr(Start, I - Start)));
  }
}

void ParseCommandLineText(const UnicodeString& Text, TStringList* List, TCommandsStorage* Storage) {
  SplitCommandLine(Text, List);
  BuildCommands(List, Storage);
}

void ParseCommandArgs(std::span<const UnicodeString> Args, TStringList* List, TCommandsStorage* Storage) {
  for (const UnicodeString& A : Args) List->Add(UnquoteArg(A));
  // BuildCommands reads the whole List, so entries it held before the call are sorted into Storage
  // too.
  BuildCommands(List, Storage);
}

UnicodeString BuildCommandLine(std::span<const UnicodeString> Args) {
  UnicodeString R;
  for (size_t I = 0; I < Args.size(); ++I) {
    if (I > 0) R += u' ';
    R += QuoteArg(Args[I]);
  }
  return R;
}

UnicodeString BuildCommandLine() {
  std::vector<UnicodeString> Args;
  for (const std::string& A : platform::ProcessArguments()) Args.push_back(ArgFromSystem(A));
  return BuildCommandLine(Args);
}

void ParseCommandLineFrom(std::span<const std::string> Argv) {
  FreeModel();
  std::vector<UnicodeString> Args;
  Args.reserve(Argv.size());
  for (const std::string& A : Argv) Args.push_back(ArgFromSystem(A));
  // Taken before UnquoteArg, so ExeName and CommandLineText keep quotes that CommandArgs loses.
  if (!Args.empty()) ExeName = Args[0];
  CommandLineText = BuildCommandLine(Args);
  CommandArgs = New<TStringList>();
  Commands = New<TCommandsStorage>(CommandBuckets);
  try {
    ParseCommandArgs(Args, CommandArgs, Commands);
  } catch (...) {
    // A switch whose name cannot be lowered (ICU missing) leaves no half-made
    // model behind: the module's start fails, and its final does not run.
    FreeModel();
    throw;
  }
}

void ParseCommandLine() {
  const std::vector<std::string> Argv = platform::ProcessArguments();
  ParseCommandLineFrom(Argv);
}

// ---- module ----

void jdCommandLine_Init() { ParseCommandLine(); }

void jdCommandLine_Final() { FreeModel(); }
