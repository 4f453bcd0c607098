#pragma once
// Where things are: the user's standard folders, the folders of the
// application bundle, the application's own path fixed at start and the
// bundle identifier; path texts in which "/" is the only separator; the stat
// facts of a path; creating, copying, renaming and deleting files and folders.
//
// Nothing here raises. A failed lookup gives "" (never a bare "/" base), a
// failed predicate or operation False. Deletion never follows a symbolic link:
// DeleteTree removes a link itself, DeleteEmptyFolder and DeleteFolderContents
// refuse one. Texts are UTF-16; paths reach the system only as their
// file-system representation, so a path that no file name can hold (one with
// U+0000) fails instead of acting on a shorter path.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/EnumSet.h"
#include "core/KxTypes.h"
#include "core/jdTypes.h"
#include "platform/CarbonFiles.h"
#include "platform/Folders.h"
#include "platform/PosixFiles.h"

enum TAppDataFolderType : uint8_t { adft_Common, adft_LocalUser, adft_SharedUser };
enum TUserFolderType : uint8_t { uft_Documents, uft_Pictures, uft_Music, uft_Video };

enum TFileAttribute : uint8_t {
  fa_ReadOnly,
  fa_Hidden,
  fa_System,
  fa_Directory,
  fa_Archive,
  fa_Device,
  fa_Temprorary,
  fa_SparseFile,
  fa_ReparsePt,
  fa_Compressed,
  fa_Offline,
  fa_Encrypted
};
using TFileAttributes = TSet<TFileAttribute, uint16_t>;

// The stat facts of one path. Only fa_Directory and fa_Hidden are ever set.
struct TFileParams {
  UnicodeString Name;     // the last part of the path
  int32_t ExtPos = 0;     // 1-based position of the last "." in Name; length + 1 when none
  UnicodeString AltName;  // left empty
  TFileAttributes Attributes;
  bool IsDirectory = false;
  int64_t FileSize = 0;
  int64_t Reserved = 0;   // left 0
  TDateTime CreationTime{};    // the status-change time, local
  TDateTime LastAccessTime{};  // local
  TDateTime LastWriteTime{};   // local
};

// Set by the module's start (InitAppPaths); released at its end.
extern UnicodeString AppPath;       // the bundle, or the executable
extern UnicodeString AppFolder;     // the folder holding AppPath, no trailing slash
extern UnicodeString AppPathSlash;  // AppPath with one trailing slash
extern UnicodeString AppRootFolder; // filled by the first GetAppRootFolder

// ---- the uninstaller's operations ----

// The user's Caches folder with one trailing slash, followed by the bundle
// identifier (no slash after it) unless NoBundleId. "" when there is none.
UnicodeString GetCachesFolder(bool NoBundleId);
// The same for the user's Application Support folder.
UnicodeString GetAppSupportFolder(bool NoBundleId);
// "/" for "", the path itself when it ends with "/", else path + "/".
UnicodeString IncludeTrailingSlash(const UnicodeString& Path);
// stat (links followed) succeeds and reports a folder.
bool IsFolder(const UnicodeString& Path);
// Removes the item at Path with everything below it without ever following a
// link or entering a mount point, the item itself included (see
// platform::Folders::RemoveTree). True when nothing is left at Path, also
// when nothing was there. "", "/", a path ending in "." or ".." and one
// holding U+0000 are refused: False, nothing touched.
[[nodiscard]] bool DeleteTree(const UnicodeString& Path);
// Deletes Path when it is a folder (not a link to one) with nothing in it;
// True when deleted.
[[nodiscard]] bool DeleteEmptyFolder(const UnicodeString& Path);

// DeleteTree of Base/Names[0]/.../Names[n-1] with no link followed below
// Base: Base is opened as given, each further folder on the way from the one
// before it and never through a link; the last name is removed relative to
// its parent as DeleteTree removes a path (a final link goes itself; an item
// that is a mount point is not entered and stays whole: False). A link
// to a folder on the way, or a folder on the way that cannot be searched,
// answers False and touches nothing; a missing folder on the way, or a file
// or a link to no folder there, answers True (nothing is there). An empty
// Base or Names, or a name that is "", ".", "..", or holds "/" or U+0000, is
// refused: False.
[[nodiscard]] bool DeleteTreeBelow(const UnicodeString& Base, const std::vector<UnicodeString>& Names);
// DeleteEmptyFolder of the same item with the same walk: True when the last
// name was a folder (not a link to one) with nothing in it and is deleted.
[[nodiscard]] bool DeleteEmptyFolderBelow(const UnicodeString& Base, const std::vector<UnicodeString>& Names);
// The same walk; deletes the last name itself when it is no folder (a link
// of any kind, never followed, a file, a FIFO, a socket, a device): True
// when deleted. A folder is never deleted.
[[nodiscard]] bool DeleteNonFolderBelow(const UnicodeString& Base, const std::vector<UnicodeString>& Names);
// What stands at that item itself, looked at by the same walk without a
// change (see platform::Folders::KindBelow): a folder (no link), an empty
// folder when ListFolder, nothing, a link to a folder that holds something
// when ListFolder (FolderLink: what it leads to is read, never changed),
// anything else (a link of any other kind, a file, ...), or Unknown when
// the look failed (an unreadable folder on the way, a path part the system
// refuses, a link to a folder on the way, a name with no file-system form).
// A caller must take Unknown as a failure, not as absence.
using TItemKind = platform::Folders::ItemKind;
TItemKind ItemKindBelow(const UnicodeString& Base, const std::vector<UnicodeString>& Names, bool ListFolder = false);

// ---- user folders ----

// The first path of the standard directory lookup; "" when there is none.
UnicodeString GetStandardFolder(uint32_t Directory, uint32_t DomainMask);
// The user's folder of Directory as a message shows it: its path with one
// trailing slash, each byte that is not UTF-8 written as \xHH, so a path
// with no text form is still named (GetStandardFolder gives "" then); ""
// when there is no folder.
UnicodeString ShownUserFolder(uint32_t Directory);
// The Documents folder for every kind, shaped by Slash; "" when there is none.
UnicodeString GetDocumentsFolder(TUserFolderType Kind, bool Slash);
// The home folder with one trailing slash; "" when there is none.
UnicodeString GetHomeFolder();
// GetCachesFolder(False) with UseAppCaches, else the system's temporary
// folder; "/var/tmp" when empty; shaped by Slash.
UnicodeString GetTempFolder(bool Slash, bool UseAppCaches);
// The user's Preferences folder (made when missing) for every type; "" when none.
UnicodeString GetAppDataFolder(TAppDataFolderType FolderType, bool Slash);
UnicodeString GetAppDataFolderCommon(bool Common, bool Slash);
// The shared user-data folder (none here) or the user's documents; "" when none.
UnicodeString FindDocumentsFolder(bool Shared, bool Slash);
// "/" (or "" without Slash).
UnicodeString GetSystemRootFolder(bool Slash);
// The item's display name; the path itself when it cannot be read.
UnicodeString GetLocalizedName(const UnicodeString& Path);

// ---- bundle and application ----

// The bundle identifier; "testappkx" when there is none.
UnicodeString GetBundleIdentifier();
UnicodeString GetBundleResourcesFolder();
UnicodeString GetBundleFrameworksFolder();
UnicodeString GetBundleExecutableFolder();
// The parent of AppFolder with a slash, computed once.
UnicodeString GetAppRootFolder();
// "" gives AppRootFolder; a relative path is appended to it; an absolute one stays.
UnicodeString ExpandAppRelativePath(const UnicodeString& Path);
// Fixes AppPath, AppFolder and AppPathSlash and moves the current folder to AppFolder.
void InitAppPaths();

// ---- path texts ("/" only; nothing checked against the disk) ----

void SetTrailingSlash(UnicodeString& Path, bool Slash);
// Without one final "/"; "/" gives "".
UnicodeString ExcludeTrailingSlash(const UnicodeString& Path);
// From the end, the position of the first "." before any "/"; length + 1 when none.
int32_t GetExtensionPos(const UnicodeString& Path);
// The extension's length with its "."; 0 when none or when the path ends with ".".
int32_t GetExtensionLength(const UnicodeString& Path);
// The extension with its "."; "" when none.
UnicodeString ExtractFileExt(const UnicodeString& Path);
// The path before its extension, then Ext (a "." is put before an Ext without one).
UnicodeString ChangeFileExt(const UnicodeString& Path, const UnicodeString& Ext);
// ExtractFileExt(Path) equals Ext, case ignored (localized comparison).
bool HasExtension(const UnicodeString& Path, const UnicodeString& Ext);
// Up to the last "/" before the final character (with it when WithSlash); "" when none.
UnicodeString ExtractFileDir(const UnicodeString& Path, bool WithSlash);
// After the last "/", one trailing "/" ignored.
UnicodeString ExtractFileName(const UnicodeString& Path);
bool IsAbsolutePath(const UnicodeString& Path);
UnicodeString ExtractPathRoot(const UnicodeString& Path);
UnicodeString ToSystemPath(const UnicodeString& Path);
// A and B with exactly one "/" between them; B when A is "".
UnicodeString JoinPath(const UnicodeString& A, const UnicodeString& B);
// The parts with a "/" after each but the last (after the last too with TrailingSlash).
UnicodeString JoinPaths(std::span<const UnicodeString> Parts, bool TrailingSlash);
// Rel against the folder Base, "." and ".." parts resolved; an absolute Rel stays.
UnicodeString ExpandRelativePath(const UnicodeString& Base, const UnicodeString& Rel);
// Target relative to the folder Base: the parts both share (case ignored by
// folding) dropped, one "../" for each remaining part of Base. Target itself
// when either path is relative.
UnicodeString MakeRelativePath(const UnicodeString& Base, const UnicodeString& Target);
// Equal under simple case folding.
bool SameFileName(const UnicodeString& A, const UnicodeString& B);

// ---- file facts, creation, copy, rename, deletion, environment ----

// stat (links followed); False when it fails. Attributes are added to what
// Params holds.
bool QueryFileParams(const UnicodeString& Path, TFileParams& Params);
// The 1-based position of the last "." in Name; its length + 1 when none.
int32_t NameExtPos(const UnicodeString& Name);
// Adds fa_Directory for a folder and stores the size and the three times
// (local, milliseconds from the nanoseconds).
void StoreFileFacts(const platform::PathFacts& Facts, TFileParams& Params);
// Name, ExtPos, fa_Hidden for a name beginning with ".", and IsDirectory.
void StoreFileName(const UnicodeString& Name, TFileParams& Params);
// The file-system representation of Path without its terminating zero into
// Out; False (Out empty) for a path no file name can hold.
bool PathToSystem(const UnicodeString& Path, std::string& Out);
// stat succeeds and the path is not a folder.
bool IsFile(const UnicodeString& Path);
// The reference's path; "" when it cannot be made.
UnicodeString RefToPath(const platform::FSRef& Ref);
// A new empty file in its existing folder; its reference in Ref. False when the
// folder cannot be found or the file exists.
[[nodiscard]] bool CreateEmptyFile(const UnicodeString& Path, platform::FSRef& Ref);
[[nodiscard]] bool CreateFolderIn(const platform::FSRef& ParentRef, const UnicodeString& Name);
// Makes Path and the missing folders above it; False when Path already exists.
[[nodiscard]] bool ForceFolders(const UnicodeString& Path);
// True when Path is or becomes a folder; False for "".
[[nodiscard]] bool CreateFolder(const UnicodeString& Path);
// Copies a file, link or folder tree; False when Dest exists or the copy fails.
[[nodiscard]] bool CopyFile(const UnicodeString& Source, const UnicodeString& Dest);
[[nodiscard]] bool RenameFile(const UnicodeString& OldPath, const UnicodeString& NewPath);
// Deletes a file or empty folder; the system's result code (0 on success).
int32_t DeletePathItem(const UnicodeString& Path);
// Empties the folder of Ref depth first, keeping the folder, by the walk of
// DeleteTree: no link is followed and no mount point inside is entered. True
// when it was emptied; False when it cannot be read (the reference's item is
// a link, a file or gone) or entries were left.
[[nodiscard]] bool DeleteFolderContents(const platform::FSRef& Ref);
// The current folder shaped by Slash; "" stays "".
UnicodeString GetCurrentFolder(bool Slash);
// The environment variable's value; "%NAME%" reads NAME; "" and "%" give "".
UnicodeString GetEnvVar(const UnicodeString& Name);

void jdSystemFolders_Init();
void jdSystemFolders_Final();
