#pragma once
// Paths as configuration and code write them, turned into absolute paths:
// written with "\" or "/", possibly relative, possibly holding macros such as
// "%TEMP%" or "%LIBPATH%". ExpandPath turns backslashes into slashes, replaces
// the macros by their values and resolves a relative result against the
// application's folder, leading "../" parts climbing up.
//
// A macro is looked up among the built-in names first (case folded), then
// among the registered macros, then in the environment. A macro without a
// value stays as written, and inserted values are never searched for macros
// again, so expansion always ends and a value cannot smuggle in another macro.
//
// Also here: the registry of named path macros, path-text operations, a folder
// test, the cleaning of file names, and TFolderSnapshot, a folder listing that
// reports what was added and removed between two looks.
//
// Texts use 1-based positions. The registry has no lock: macros are
// registered during start-up and only read afterwards.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/kxByteString.h"
#include "core/kxHashUtils.h"
#include "core/kxLists.h"
#include "services/jdFileUtilsEx.h"

// One registered macro: its name with both "%" signs, as registered, and its value.
struct TEnvItem {
  UnicodeString Name;
  UnicodeString Value;
};

// The registered macros: PathMacroCount items are in use. Items are never
// removed; names compare with Unicode case folding.
extern std::vector<TEnvItem> PathMacros;
extern int32_t PathMacroCount;
// The fallback base folder of the icon service; "%KXROOT%\QorvX\Main\" at start.
extern UnicodeString MainRootFolder;
// The codes ReplaceInvalidNameChars replaces: 0 to 31, "\", ":" and "/".
extern const TCodeSet InvalidNameChars;

// ---- path macros ----

// A copy of Path passed through ExpandPathInPlace.
UnicodeString ExpandPath(const UnicodeString& Path);
// Backslashes become slashes, macros anywhere are replaced, and a relative
// result is resolved against AppFolder.
void ExpandPathInPlace(UnicodeString& Path);
// The value of one macro ("%NAME%", or "NAME", which is wrapped): built-in
// names first (case folded), then registered macros, then the environment
// variable NAME. The value ends with "/" exactly when Slash is set, except for
// a bare "NAME", whose value never does; "" when there is none (also for ""
// and "%").
UnicodeString ExpandPathMacros(const UnicodeString& Macro, bool Slash);
// Registers Name (given with or without its "%" signs) with Value; False for
// an empty Name. With ExpandValue the value is ExpandPath(Value) without a
// trailing slash, stored only when it is an existing folder (else False).
bool RegisterPathMacro(const UnicodeString& Name, const UnicodeString& Value, bool ExpandValue);
// The registry index of Name ("%" signs added where missing); when absent and
// Add is set, Name is appended and its index returned; otherwise -1. An empty
// Name gives -1.
int32_t PathMacroIndex(const UnicodeString& Name, bool Add);
// The stored value of Name; False when it is not registered.
bool GetRegisteredPathMacro(const UnicodeString& Name, UnicodeString& Value);
// Finds the next "%...%" from Pos (AnyPosition), or only at position 1. On
// success Macro holds it with both signs (case folded with FoldCase) and Pos
// the position after it; without a closing "%" Pos moves past the end.
bool FindPathMacro(const UnicodeString& Path, int32_t& Pos, UnicodeString& Macro, bool FoldCase,
                   bool AnyPosition);
// Replaces the macros of Path (only one at position 1 with AtStartOnly) by
// their values; a macro without a value stays. True when one was replaced.
bool ExpandMacrosInPlace(UnicodeString& Path, bool AtStartOnly);

// ---- relative paths ----

// Path against the folder Base: an absolute Path stays; leading "../" groups
// climb up Base (more than Base has leave an empty base part, so the rest is
// relative); other "." and ".." parts stay in the text. With Sep other than
// "/", every Sep in both texts becomes "/" first.
UnicodeString ResolveRelativePath(const UnicodeString& Base, const UnicodeString& Path, char16_t Sep);
// ResolveRelativePath against AppFolder.
UnicodeString ResolveAppRelativePath(const UnicodeString& Path, char16_t Sep);
// Against AppFolder, or against the current folder when not FromAppFolder.
UnicodeString ResolveRelativeToFolder(const UnicodeString& Path, bool FromAppFolder, char16_t Sep);
// False (Out untouched) when S holds no OldChar; else Out := S with every
// OldChar replaced by NewChar.
bool ReplaceCharCopy(UnicodeString& Out, const UnicodeString& S, char16_t NewChar, char16_t OldChar);

// ---- path texts ----

void BackslashesToSlashes(UnicodeString& S);
void ReplaceWithSlash(UnicodeString& S, char16_t Ch);
// For a non-empty S: one trailing "/" added (WithSlash) or the last one
// removed; "" stays "" and "/" without slash becomes "".
void SetPathSlash(UnicodeString& S, bool WithSlash);
bool EndsWithSlash(const UnicodeString& S);
// "/" and any two characters ending with "/" beginning with "/" ("//").
bool IsRootPath(const UnicodeString& S);
// "/" for "" and for a text beginning with "/", else "\".
char16_t PathDelimiterOf(const UnicodeString& S);
// Path is a folder holding a folder (hidden ones only with IncludeHidden).
// False when it cannot be listed.
bool HasSubfolders(const UnicodeString& Path, bool IncludeHidden);
// Control characters become a blank, "\", ":" and "/" become Replacement; the
// number replaced. A Replacement that is itself such a character asserts
// first, and the replacement still happens.
int32_t ReplaceInvalidNameChars(UnicodeString& Name, char16_t Replacement);
// Copies min(Count, Length(S) - Start + 1, DestLast + 1) characters of S from
// Start (below 1 counts as 1) into Dest as bytes: a-z as A-Z, codes from 128
// as Substitute. Never writes past Dest. The number copied.
int32_t CopyUpperAscii(std::span<uint8_t> Dest, int32_t DestLast, const UnicodeString& S, int32_t Start,
                       int32_t Count, uint8_t Substitute);

// ---- folder snapshots ----

// The entries of a folder at the last Update, sorted by Compare, with a name
// index, so a second look tells what was added, what went and what changed.
// Names are keyed exactly (case counts): a folder on a case-sensitive file
// system may hold "A.txt" and "a.txt" side by side.
class TFolderSnapshot : public TRefObject {
  KX_CLASS(TFolderSnapshot, TRefObject)
 public:
  void Create();
  void Dispose() override;

  // The index key of Name: its UTF-8 bytes.
  virtual void KeyOf(std::string& Key, const UnicodeString& Name);
  // Whether an entry stays in the snapshot; all do here.
  virtual bool Accept(TFileInfo* Item);
  // The names differ (case counts) or the sizes do.
  virtual bool IsChanged(TFileInfo* Old, TFileInfo* New);
  // Notifications from Update; nothing here.
  virtual void ItemAdded(TFileInfo* Item);
  virtual void ItemRemoved(TFileInfo* Item);
  // By creation time, then names by code unit: -1, 0 or 1.
  virtual int32_t Compare(TFileInfo* A, TFileInfo* B);

  int32_t Count() const { return FItems->GetCount(); }
  // nil out of range.
  TFileInfo* Items(int32_t Index) const;
  // The position of Name, or -1.
  int32_t IndexOf(const UnicodeString& Name);
  // Lists Folder again (nothing when it is not a folder). True when an entry
  // was added or removed; a changed entry is replaced without counting.
  bool Update(const UnicodeString& Folder);

 private:
  int32_t CompareItems(TObject* A, TObject* B);

  TList* FItems = nullptr;
  TIntHashList FIndex;
};

void kxFileUtils_Init();
void kxFileUtils_Final();
