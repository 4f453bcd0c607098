#pragma once
// The configuration tree: a TIniFile holds the entries before its first
// section and its TIniSections; sections and the file hold keys, text entries
// (comments, blank lines) and TIniObject blocks, which nest. Every entry keeps
// its place, so a loaded, changed and saved file keeps its comments and order.
//
// Ownership: a list holds one reference to each child. InsertIniItem (and
// Append) take over the caller's reference when they succeed; RemoveIniItem
// and Detach hand the list's reference to the caller. Entries are released
// with Free, never destroyed directly.
//
// Names are found through a hash table per list, built by the first lookup
// that needs it: a power-of-two number of slots (at least 16 and at least the
// named children), each slot a chain through TIniItem.Next ordered by
// descending Index, so a lookup meets the last of equal names first. An
// insertion keeps the table while it has more slots than named children and
// drops it otherwise. Names compare ignoring case (Unicode simple folding) and
// hash alike from UTF-8 and UTF-16.
//
// Lookups and typed values take the list or entry as their first argument and
// accept nil there: they find nothing, return the default or do nothing.

#include <cstdint>
#include <span>
#include <vector>

#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/jdExceptions.h"
#include "core/kxByteString.h"
#include "core/kxByteStringLists.h"
#include "services/kxIniInterfaces.h"
#include "services/kxIniParser2.h"
#include "services/kxStream.h"

class TIniList;
class TIniObject;
class TIniSection;
class TIniFile;
class TObjectList;
class TSectionList;

// Object blocks nest at most this deep when text is parsed. An object line
// deeper than that is kept as a text entry while every "end" line still
// closes a block, so the tree is written as text that reads back as the same
// tree. The cap keeps trees read from text shallow enough for the recursive
// walks of writing and cloning; trees built through the interfaces can nest
// deeper, and those walks then recurse once per level. Releasing a tree does
// not recurse at any depth.
inline constexpr int32_t MaxIniObjectDepth = 256;

// The loaders' memory budget. A tree may always take IniTreeBudgetFloor
// (64 MiB) of heap, whatever the shape of its text: no text whose tree fits
// in that is refused, so 100,000 "key=value" lines, 50,000 "a=b" lines or
// 50,000 blank lines all load. Beyond the floor a tree may take this many
// bytes per byte of the text, and per byte of the tree's own written form
// (indentation left out); a text whose tree would take more is refused (the
// parse stops there and the loader answers false). The first bound keeps a
// load within a small multiple of its input (a tree entry takes about a
// hundred bytes, so 10 MB of blank lines would otherwise take a gigabyte);
// the second makes the answer a property of the tree, so that every tree that
// loads loads again from what it writes. Key lines of 14 bytes and more (the
// line end included) stay within the budget, whatever their number. Beyond
// the floor one list also holds at most one entry per 8 bytes of the text, so
// no array of the tree outgrows the text it was read from.
inline constexpr int64_t MaxIniTreeBytesPerTextByte = 14;
inline constexpr int64_t IniTreeBudgetFloor = int64_t(64) << 20;

class TIniItem : public TTextWriter {
  KX_CLASS(TIniItem, TTextWriter)
 public:
  TIniList* Owner = nullptr;
  int32_t Index = 0;         // position in Owner's children (0 without owner)
  TIniItem* Next = nullptr;  // the next entry in the same chain of Owner's table
  TByteString Name;          // UTF-8; empty for text entries
  TByteString Value;         // UTF-8, the raw bytes after "="
  // The hash of Name, set by the owner when it links the entry into its table
  // (a lookup then compares names only for entries of the same hash).
  uint32_t NameHash = 0;

  // Detaches from the owner first.
  void Dispose() override;
  // WriteIndented at indent 0.
  void WriteTo(TTextSaver* Saver) override;
  // The written form: the indent, the name and "=" when there is a name, the
  // value; an entry without name and value is an empty line.
  virtual void WriteIndented(TTextSaver* Saver, int32_t Indent);
  // True when Item is this list or lies below it; false for a plain entry.
  virtual bool IsAncestorOf(TIniItem* Item);
  // Called after insertion into a list (true) and before removal (false).
  virtual void OwnerChanged(bool Added);
  // A new entry of the same kind with the same name and value, no owner
  // (lists: a deep copy).
  [[nodiscard]] virtual TIniItem* Clone();
  // A plain entry with a non-empty name.
  virtual bool IsKey();

  // Takes the entry out of its owner (the caller takes over the owner's
  // reference); false without owner.
  [[nodiscard]] bool Detach();
  // Renames, keeping the entry's place in its owner (see the .cpp).
  void SetName(const TByteString& AName);
  void SetNameText(const UnicodeString& AName);
  UnicodeString GetNameText() const { return Name.ToUnicode(); }

  // ---- values of one entry (Item may be nil) ----
  static void GetRawValue(const TIniItem* Item, TByteString& AValue);
  static UnicodeString ReadString(const TIniItem* Item);
  static void WriteString(TIniItem* Item, const UnicodeString& Text);
  // The value split at Separator; for nil the empty text split at ",".
  static void ReadList(const TIniItem* Item, TCommaList& List, uint8_t Separator);
  // The value equals Text exactly, or ignoring case without CaseSensitive.
  static bool ValueEquals(const TIniItem* Item, const UnicodeString& Text, bool CaseSensitive);
  // The index of the first element equal to the value, else Default.
  static int32_t ValueIndex(const TIniItem* Item, std::span<const UnicodeString> Values, bool IgnoreCase,
                            int32_t Default);
  // Optional leading blanks, one sign, decimal digits to the very end; anything
  // else, an empty value or an overflow gives Default.
  static int32_t ReadInteger(const TIniItem* Item, int32_t Default);
  static int64_t ReadInt64(const TIniItem* Item, int64_t Default);
  static void WriteInteger(TIniItem* Item, int32_t N);
  static void WriteInt64(TIniItem* Item, int64_t N);
  static double ReadFloat(const TIniItem* Item, double Default);
  // 16 fraction digits, trailing zeros and a bare "." removed.
  static void WriteFloat(TIniItem* Item, double X);
  // Exactly "0" false, exactly "1" true, anything else Default.
  static bool ReadBool(const TIniItem* Item, bool Default);
  static void WriteBool(TIniItem* Item, bool B);
};

using TIniItemArray = std::vector<TIniItem*>;

class TIniList : public TIniItem {
  KX_CLASS(TIniList, TIniItem)
 public:
  TIniItemArray Items;              // the children; nil beyond Count
  int32_t Count = 0;
  std::vector<TIniItem*> Buckets;   // the hash table; empty until needed
  int32_t NamedCount = 0;           // children with a non-empty name
  int32_t InsertPos = 0;            // where new keys go
  TObjectList* Objects = nullptr;   // the child objects in document order
  int32_t ListIndex = 0;            // position in the owner's object or section list

  // Clear, then the inherited disposal.
  void Dispose() override;
  // Its children only (a list without header).
  void WriteIndented(TTextSaver* Saver, int32_t Indent) override;
  bool IsAncestorOf(TIniItem* Item) override;
  // NewEmpty with the same name and value, clones of the children, the same InsertPos.
  [[nodiscard]] TIniItem* Clone() override;
  bool IsKey() override { return false; }
  // A new empty list of the same kind.
  [[nodiscard]] virtual TIniList* NewEmpty();
  // Removes all children: first every child is detached (Owner nil, Index 0,
  // without OwnerChanged), then each is released. A child list released
  // within hands its own children to the outermost Clear of the thread, so
  // no depth of tree nests the calls.
  virtual void Clear();
  // Replaces the children with Source's content (nil: none).
  virtual void LoadFrom(TTextWriter* Source);

  // InsertIniItem at Count; the new index, or -1.
  [[nodiscard]] int32_t Append(TIniItem* Item);
  TIniItem* GetItem(int32_t I) const { return uint32_t(I) < uint32_t(Count) ? Items[size_t(I)] : nullptr; }
  // WriteIndented of every child in order.
  void WriteChildren(TTextSaver* Saver, int32_t Indent);
  // Appends a clone of every child of Source.
  void AppendClones(TIniList* Source);
  // Makes the hash table ready; its number of slots (0: no named children).
  int32_t BuildIniHash();
  // The slot of Hash in a table of Mask + 1 slots. The name hashes vary little
  // in their low bits for names that differ only in a trailing number, so the
  // high bits are folded in before masking; only the slot depends on this.
  static uint32_t SlotOf(uint32_t Hash, uint32_t Mask) { return (((Hash * 0x9E3779B9u) >> 16) ^ Hash) & Mask; }

  // ---- lookups (List may be nil; Class nil means any entry) ----
  // The last child of Class (or a descendant) named Name.
  static TIniItem* FindChild(TIniList* List, const UnicodeString& Name, TClass Class);
  // The same with the name Str[Index .. Index + Count - 1] (1-based); Count <= 0 gives nil.
  static TIniItem* FindChildRange(TIniList* List, const UnicodeString& Str, int32_t Index, int32_t Count,
                                  TClass Class);
  // The same with the name as a byte range.
  static TIniItem* FindChildBytes(TIniList* List, const TByteString& Bytes, int32_t Index, int32_t Count,
                                  TClass Class);
  // The last key (plain entry with a name) named Name.
  static TIniItem* FindKey(TIniList* List, const UnicodeString& Name);
  static TIniItem* FindKeyBytes(TIniList* List, const TByteString& Bytes, int32_t Index, int32_t Count);
  // The last key named Name, else a new one inserted at InsertPos; nil for a
  // nil List or an empty Name. The list keeps the new key's reference.
  static TIniItem* FindOrAddKey(TIniList* List, const UnicodeString& Name);
  static TIniItem* FindOrAddKeyBytes(TIniList* List, const TByteString& Bytes, int32_t Index, int32_t Count);
  // Names made of Name and the decimal digits of N (name ignoring case, digits exactly).
  static TIniItem* FindIndexedChild(TIniList* List, const UnicodeString& Name, int32_t N, TClass Class);
  static TIniItem* FindIndexedKey(TIniList* List, const UnicodeString& Name, int32_t N);
  static TIniItem* FindOrAddIndexedKey(TIniList* List, const UnicodeString& Name, int32_t N);
  static TIniObject* FindObject(TIniList* List, const UnicodeString& Name);
  // The first child object in document order whose class name equals ClassName (ignoring case).
  static TIniObject* FindObjectByClass(TIniList* List, const UnicodeString& ClassName);
  // Of the child objects named Name, from the last backwards, the first of that class.
  static TIniObject* FindObjectByNameAndClass(TIniList* List, const UnicodeString& Name,
                                              const UnicodeString& ClassName);
  // The child objects in document order. NextObject expects a child of List
  // (an assertion reports otherwise) and answers the object after it in its
  // own owner's list.
  static TIniObject* FirstObject(TIniList* List);
  static TIniObject* NextObject(TIniList* List, TIniObject* Object);

  // ---- values by name ----
  // ReadString of FindKey; Default when there is no such key.
  static void ReadStringKey(TIniList* List, UnicodeString& Text, const UnicodeString& AName,
                            const UnicodeString& Default);
  static bool ReadBoolKey(TIniList* List, const UnicodeString& AName, bool Default);
  static void WriteStringKey(TIniList* List, const UnicodeString& AName, const UnicodeString& Text);

 protected:
  // The common start of LoadFrom: Clear, then clones of a list source's
  // children. True when Source is another writer, P then holding its written form.
  bool BeginLoad(TTextWriter* Source, TIniParserParams& P);
};

// The child objects (or a file's sections) of a list in document order, each
// with ListIndex = its position. It does not hold references.
class TObjectList : public TRefObject {
  KX_CLASS(TObjectList, TRefObject)
 public:
  std::vector<TIniList*> Items;  // 8 at first, doubled when full
  int32_t Count = 0;

  // Inserts Obj after every entry whose Index is not above Obj's.
  void AddInOrder(TIniList* Obj);
  // Removes entry I, renumbering the rest; out of range does nothing.
  void Delete(int32_t I);
  // 0 for a nil list.
  static int32_t GetCount(const TObjectList* List) { return List ? List->Count : 0; }
  // nil outside 0 .. Count - 1.
  static TIniObject* GetObject(const TObjectList* List, int32_t I);
};

class TSectionList : public TObjectList {
  KX_CLASS(TSectionList, TObjectList)
 public:
  static TIniSection* GetSection(const TSectionList* List, int32_t I);
};

class TIniSection : public TIniList {
  KX_CLASS(TIniSection, TIniList)
 public:
  // With AddBlank, one empty entry is appended at once (keys go before it).
  void Create(bool AddBlank);
  // "[", the name, "]" on a line of its own, then the children at Indent.
  void WriteIndented(TTextSaver* Saver, int32_t Indent) override;
  // Keeps the owning file's section list.
  void OwnerChanged(bool Added) override;
  [[nodiscard]] TIniList* NewEmpty() override;
};

class TIniObject : public TIniList {
  KX_CLASS(TIniObject, TIniList)
 public:
  using TIniList::Create;
  // Both texts stored as UTF-8. With an Owner the object is inserted right
  // after Owner's last child object, or at Owner's InsertPos when it has none;
  // the owner then holds the object's reference.
  void Create(TIniList* AOwner, const UnicodeString& AName, const UnicodeString& AClassName);
  // "object[ name[:class]]", the children at Indent + 2, then "end".
  void WriteIndented(TTextSaver* Saver, int32_t Indent) override;
  // Keeps the owner's object list.
  void OwnerChanged(bool Added) override;
  [[nodiscard]] TIniList* NewEmpty() override;
  UnicodeString GetClassNameText() const { return Value.ToUnicode(); }
};

class TIniFile : public TIniSection {
  KX_CLASS(TIniFile, TIniSection)
 public:
  TSectionList* Sections = nullptr;

  // No blank entry, an empty section list.
  void Create();
  void Dispose() override;
  // Its children only.
  void WriteIndented(TTextSaver* Saver, int32_t Indent) override;
  [[nodiscard]] TIniList* NewEmpty() override;
  void Clear() override;
  // Clones the children of a list; parses any other source's written form
  // with the file itself as the file.
  void LoadFrom(TTextWriter* Source) override;

  // ---- sections ----
  // File itself for a nil File or an empty Name; else the last section so named, or nil.
  static TIniList* FindSection(TIniFile* File, const UnicodeString& AName);
  // The same, adding a new section (with its blank entry) at the end when missing.
  static TIniList* FindOrAddSection(TIniFile* File, const UnicodeString& AName);
  static TIniSection* FindIndexedSection(TIniFile* File, const UnicodeString& AName, int32_t N);
  static TIniSection* FindOrAddIndexedSection(TIniFile* File, const UnicodeString& AName, int32_t N);

  // ---- values by section and key: Default when either is missing; an
  // empty Section means the keys before the first section. Writes make the
  // section and key as needed; an empty Key writes nothing. ----
  static UnicodeString ReadString(TIniFile* File, const UnicodeString& Section, const UnicodeString& Key,
                                  const UnicodeString& Default);
  static int32_t ReadInteger(TIniFile* File, const UnicodeString& Section, const UnicodeString& Key,
                             int32_t Default);
  static double ReadFloat(TIniFile* File, const UnicodeString& Section, const UnicodeString& Key, double Default);
  static bool ReadBool(TIniFile* File, const UnicodeString& Section, const UnicodeString& Key, bool Default);
  static void ReadList(TIniFile* File, TCommaList& List, const UnicodeString& Section, const UnicodeString& Key,
                       uint8_t Separator);
  static void WriteString(TIniFile* File, const UnicodeString& Section, const UnicodeString& Key,
                          const UnicodeString& Text);
  static void WriteInteger(TIniFile* File, const UnicodeString& Section, const UnicodeString& Key, int32_t N);
  static void WriteFloat(TIniFile* File, const UnicodeString& Section, const UnicodeString& Key, double X);
  static void WriteBool(TIniFile* File, const UnicodeString& Section, const UnicodeString& Key, bool B);
};

// A bytes saver that escapes: backslashes are written twice and a line end
// is written as backslash and "n", so a whole tree becomes one line.
class TValueTextSaver : public TBytesTextSaver {
  KX_CLASS(TValueTextSaver, TBytesTextSaver)
 public:
  void WriteText(const UnicodeString& S, int32_t Index, int32_t Count) override;
  void WriteBytes(std::span<const uint8_t> Bytes, int32_t Start, int32_t Count) override;
  void NewLine() override;
  using TTextSaver::WriteText;
};

// ---- the tree ----

// Inserts Item at Index (0 .. Count), moving it when it has an owner. False
// (nothing changed) for a nil Item, an Index out of range, or a List that is
// Item or lies below it. A section for anything but a TIniFile raises
// EInvalidCast before anything changes.
[[nodiscard]] bool InsertIniItem(TIniList* List, int32_t Index, TIniItem* Item);
// Takes the child at Index out and returns it (not released); nil out of range.
[[nodiscard]] TIniItem* RemoveIniItem(TIniList* List, int32_t Index);
// List when List is Item or one of its owners up the chain, else nil.
TIniList* IsInOwnerChain(TIniItem* Item, TIniList* List);
// Builds entries from the lines at Params.Pos into List. File receives new
// sections (a section line ends the parse when it is nil, as does an "end"
// line outside every block). A repeated section header costs about one name
// comparison, whatever the names: the parser's section index hashes names
// under a key drawn at random once per process, so no text can make names
// meet there. No memory budget: that is the loaders' part.
void ParseIniList(TIniList* List, TIniParserParams& Params, TIniList* File);
// How often ParseIniList has compared the name of a section line with a
// section's name on this thread (names are compared only when their keyed
// hashes agree). Tests read it to see that parsing stays linear whatever
// names a text holds.
int64_t IniSectionNameComparisons();

// ---- loading: false leaves the list empty; so does a text over the memory
// budget or a heap that runs out. The budget: the tree may take 64 MiB
// (IniTreeBudgetFloor) whatever its text, and beyond that 14 bytes
// (MaxIniTreeBytesPerTextByte) per byte of its text and of its written form,
// and one list then holds at most one entry per 8 bytes of the text ----
[[nodiscard]] bool LoadIniFromStream(TIniList* List, TStream* Stream);
// Through the ReadFile hook; the stream is freed.
[[nodiscard]] bool LoadIniFromFile(TIniList* List, const UnicodeString& FileName);
// A new file, or nil when it cannot be loaded (the caller frees it).
[[nodiscard]] TIniFile* LoadIniFile(const UnicodeString& FileName);
// The bytes Start .. Start + Count - 1 of Text, without sections.
[[nodiscard]] bool LoadIniFromBytes(TIniList* List, const TByteString& Text, int32_t Start, int32_t Count);
// Count bytes from the stream's position, raw (no byte-order mark handling),
// without sections. At most MaxTextStreamSize bytes.
[[nodiscard]] bool LoadIniFromStreamPart(TIniList* List, TStream* Stream, int64_t Count);
// The whole text unescaped, then parsed; false for an invalid escape.
[[nodiscard]] bool LoadIniFromEscapedText(TIniList* List, const TByteString& Text);

// ---- saving: false on failure, nothing raised ----
// Writer's written form to Stream (EF BB BF first when WithBOM). The last
// bytes are flushed inside the guard, so a write error anywhere answers false.
[[nodiscard]] bool SaveIniToStream(TIniItem* Writer, TStream* Stream, bool WithBOM);
// Through the WriteFile hook, with the byte-order mark; the file is written
// in place and then cut to what was written. The stream is always freed.
[[nodiscard]] bool SaveIniToFile(TIniItem* Writer, const UnicodeString& FileName);
[[nodiscard]] bool SaveIniToSaver(TTextSaver* Saver, TIniList* List);
// List's children to Stream, no byte-order mark.
[[nodiscard]] bool SaveIniChildrenToStream(TStream* Stream, TIniList* List);
// Writer's written form escaped into one line of bytes.
[[nodiscard]] bool SaveIniToEscapedBytes(TIniItem* Writer, TByteString& Bytes);
// Writer's written form as the parser's text (Pos 0, End its length).
void WriterToIniParams(TIniParserParams& Params, TTextWriter* Writer);

// ---- paths ----
// Walks Path cut at Separator: segments before a separator name sections (at
// a file) or objects, the last one an entry of any kind; with Create the
// missing nodes (and the last key) are made. An empty Path answers List; a
// Path ending in the separator answers the node reached.
TIniItem* FindIniPath(TIniList* List, const UnicodeString& Path, char16_t Separator, bool Create);
// FindIniPath with ":" and Create.
TIniItem* FindOrAddIniPath(TIniList* List, const UnicodeString& Path);

// ---- escapes: "\\" stands for a backslash, "\n" for CR LF ----
// S as UTF-8 with backslashes doubled, CR, LF, CR LF and LF CR as "\n", and
// every other character below U+0020 dropped.
void EncodeIniValue(TByteString& Result, const UnicodeString& S);
// The range unescaped; EmptyByteString for an invalid escape.
void DecodeIniValue(TByteString& Result, const TByteString& Source, int32_t Start, int32_t Count);
void DecodeIniValueText(UnicodeString& Result, const TByteString& Source);
// Unescapes the range of Source (clamped) into Target from 0; the bytes
// written, or -1 for an invalid escape or a Target too small.
int32_t DecodeIniEscapes(std::span<const uint8_t> Source, std::span<uint8_t> Target, int32_t Start, int32_t Count);
