/*
 * Answers where the user's and the application's folders are, takes path texts apart and puts them
 * together, and creates, inspects and deletes files. Text paths mostly go to the system as bytes
 * through PathToSystem, and looked-up folders come back through FromSystem, where "" stands for
 * failure. InitAppPaths has to run before the bundle folder functions, because they append to
 * AppPathSlash. The deletions first refuse paths with no plain last name or no byte form and leave
 * the walk itself to platform::Folders or DeleteRef. The path-text functions work on strings alone
 * and count positions from 1 where they return an int32_t.
 */
#include "services/jdSystemFolders.h"

#include <vector>

#include "core/jdStringUtils.h"
#include "core/kxCaseFolding.h"
#include "core/macStringUtils.h"
#include "platform/Folders.h"
#include "platform/Utf8.h"
#include "services/jdThreads2.h"
#include "services/macFileAPI.h"

using namespace platform;

UnicodeString AppPath;
UnicodeString AppFolder;
UnicodeString AppPathSlash;
UnicodeString AppRootFolder;

namespace {

// Bytes from the system as text; "" when they are not UTF-8.
UnicodeString FromSystem(const std::string& Bytes) {
  UnicodeString Text;
  if (!FileNameToUTF16(Bytes, Text)) return {};
  return Text;
}

// A looked-up folder shaped by Slash; a failed lookup stays "" instead of
// becoming a "/" that callers would take for a real base.
UnicodeString ShapedFolder(UnicodeString Folder, bool Slash) {
  if (!Folder.empty()) SetTrailingSlash(Folder, Slash);
  return Folder;
}

// The folder with one trailing slash, then the bundle identifier unless NoBundleId.
UnicodeString UserFolder(uint32_t Directory, bool NoBundleId) {
  // The lookup is tested before a slash is added, since IncludeTrailingSlash would turn "" into
  // "/". GetBundleIdentifier falls back to a fixed name and so never gives "", which means that a
  // result asked for with the identifier is never the bare shared folder.
  UnicodeString Base = GetStandardFolder(Directory, NSUserDomainMask);
  if (Base.empty()) return {};
  Base = IncludeTrailingSlash(Base);
  if (!NoBundleId) Base += GetBundleIdentifier();
  return Base;
}

bool StatOf(const UnicodeString& Path, bool Follow, PathFacts& Facts) {
  std::string Sys;
  return PathToSystem(Path, Sys) && StatPath(Sys.c_str(), Follow, Facts);
}

// The path is "", "/" or ends in a "." or ".." part: nothing a deletion may take.
bool IsUndeletablePath(const UnicodeString& Path) {
  // Trailing slashes are dropped first so that they cannot hide the last part: "/a/../" has 6
  // units, End stops at 5, the slash before the leaf is at 2, and the leaf is "..". Only the last
  // part is judged, so "/a/../b" passes.
  size_t End = Path.size();
  while (End > 0 && Path[End - 1] == u'/') --End;
  if (End == 0) return true;
  const size_t Slash = Path.rfind(u'/', End - 1);
  const size_t Start = Slash == UnicodeString::npos ? 0 : Slash + 1;
  const std::u16string_view Leaf(Path.data() + Start, End - Start);
  return Leaf == u"." || Leaf == u"..";
}

// The reference of the folder that holds Path: the root for "/x", the current
// folder for a relative name without a folder part.
OSErr ParentRefOf(const UnicodeString& Path, FSRef& Ref) {
  UnicodeString Dir = ExtractFileDir(Path, false);
  // ExtractFileDir without its slash gives "" both for "/x" and for "x", so the first character of
  // Path decides between the root and the current folder.
  if (Dir.empty()) Dir = IsAbsolutePath(Path) ? u"/" : u".";
  return PathToRef(Dir, Ref);
}

TDateTime LocalFileTime(const FileTime& T) {
  TDateTime D{};
  UnixTimeToDateTimeRec(T.Seconds, D, true);
  // The division truncates, so 987654321 ns gives 987 and the value stays below 1000 for
  // nanoseconds under one second.
  D.Time.Millisecond = uint16_t(T.Nanoseconds / 1000000);
  return D;
}

// The non-empty parts between slashes: "/a//b/" gives "a" and "b". Leading, doubled and trailing
// slashes therefore make no difference when MakeRelativePath compares two paths.
std::vector<UnicodeString> SplitParts(const UnicodeString& Path) {
  std::vector<UnicodeString> Parts;
  size_t Start = 0;
  while (Start <= Path.size()) {
    size_t End = Path.find(u'/', Start);
    if (End == UnicodeString::npos) End = Path.size();
    if (End > Start) Parts.push_back(Path.substr(Start, End - Start));
    // For the last part End is the size, so Start becomes size + 1 and ends the loop.
    Start = End + 1;
  }
  return Parts;
}

}  // namespace

// An empty conversion result means failure, since a successful one holds at least the terminating
// zero. That zero is removed because std::string keeps its own, and a counted zero would become
// part of the name.
bool PathToSystem(const UnicodeString& Path, std::string& Out) {
  Out = UnicodeToFileSystemRepresentation(Path);
  if (Out.empty()) return false;
  Out.pop_back();  // the terminating zero
  return true;
}

// ---- the uninstaller's operations ----

UnicodeString GetCachesFolder(bool NoBundleId) { return UserFolder(NSCachesDirectory, NoBundleId); }

UnicodeString GetAppSupportFolder(bool NoBundleId) {
  return UserFolder(NSApplicationSupportDirectory, NoBundleId);
}

UnicodeString IncludeTrailingSlash(const UnicodeString& Path) {
  if (Path.empty()) return u"/";
  if (Path.back() == u'/') return Path;
  return Path + u'/';
}

bool IsFolder(const UnicodeString& Path) {
  PathFacts F;
  return !Path.empty() && StatOf(Path, true, F) && F.IsDirectory;
}

bool DeleteTree(const UnicodeString& Path) {
  std::string Sys;
  // The leaf is checked on the text, before conversion, so a refused path never reaches
  // RemoveTree.
  if (IsUndeletablePath(Path) || !PathToSystem(Path, Sys)) return false;
  return Folders::RemoveTree(Sys);
}

bool DeleteEmptyFolder(const UnicodeString& Path) {
  if (IsUndeletablePath(Path)) return false;
  std::string Sys;
  // Sys is not used afterwards; the conversion only turns away a path with no file-system form
  // before its item is looked up.
  if (!PathToSystem(Path, Sys)) return false;
  TMacOSFileInfo Info;
  // The reference is the item itself, so a link to a folder is no folder here.
  if (!GetPathInfo(Path, Info)) return false;
  // DeleteRef also takes files, as its use in DeletePathItem shows, so this test is what limits
  // the function to folders. Whether the folder is empty is not tested here; that is left to the
  // result of DeleteRef.
  if ((Info.CatalogInfo.nodeFlags & kFSNodeIsDirectoryMask) == 0) return false;
  return DeleteRef(Info.Ref) == noErr;
}

namespace {

// Base and Names as the system's bytes; false when one has no representation.
bool BelowToSystem(const UnicodeString& Base, const std::vector<UnicodeString>& Names, std::string& SysBase,
                   std::vector<std::string>& SysNames) {
  if (!PathToSystem(Base, SysBase)) return false;
  SysNames.resize(Names.size());
  // Each name is converted on its own and not joined to the base, so the platform walk gets the
  // parts one by one. On False, SysNames may be only partly filled and must not be used.
  for (size_t I = 0; I < Names.size(); ++I)
    if (Names[I].empty() || !PathToSystem(Names[I], SysNames[I])) return false;
  return true;
}

// One of platform::Folders' deletions below a base, on Base and Names as
// the system's bytes; false when one has no representation.
using TRemoveBelow = bool (*)(const std::string& Base, std::span<const std::string> Names);
bool DeleteBelow(const UnicodeString& Base, const std::vector<UnicodeString>& Names, TRemoveBelow Remove) {
  std::string SysBase;
  std::vector<std::string> SysNames;
  // The && keeps Remove from running on a half-converted list; one bad name stops the whole
  // deletion.
  return BelowToSystem(Base, Names, SysBase, SysNames) && Remove(SysBase, SysNames);
}

}  // namespace

bool DeleteTreeBelow(const UnicodeString& Base, const std::vector<UnicodeString>& Names) {
  return DeleteBelow(Base, Names, Folders::RemoveTreeBelow);
}

bool DeleteEmptyFolderBelow(const UnicodeString& Base, const std::vector<UnicodeString>& Names) {
  return DeleteBelow(Base, Names, Folders::RemoveEmptyFolderBelow);
}

bool DeleteNonFolderBelow(const UnicodeString& Base, const std::vector<UnicodeString>& Names) {
  return DeleteBelow(Base, Names, Folders::RemoveNonFolderBelow);
}

TItemKind ItemKindBelow(const UnicodeString& Base, const std::vector<UnicodeString>& Names, bool ListFolder) {
  std::string SysBase;
  std::vector<std::string> SysNames;
  // A failed conversion must not look like an absent item, so it gives Unknown.
  if (!BelowToSystem(Base, Names, SysBase, SysNames)) return TItemKind::Unknown;
  return Folders::KindBelow(SysBase, SysNames, ListFolder);
}

// ---- user folders ----

UnicodeString GetStandardFolder(uint32_t Directory, uint32_t DomainMask) {
  return FromSystem(Folders::StandardFolder(Directory, DomainMask));
}

UnicodeString ShownUserFolder(uint32_t Directory) {
  const std::string Bytes = Folders::StandardFolder(Directory, NSUserDomainMask);
  // The raw bytes are tested before the slash is added, otherwise a missing folder would be shown
  // as "/".
  if (Bytes.empty()) return {};
  return IncludeTrailingSlash(TextFromBytesEscaped(Bytes));
}

UnicodeString GetDocumentsFolder(TUserFolderType, bool Slash) {
  return ShapedFolder(GetStandardFolder(NSDocumentDirectory, NSUserDomainMask), Slash);
}

UnicodeString GetHomeFolder() {
  const UnicodeString Home = FromSystem(Folders::Home());
  return Home.empty() ? Home : IncludeTrailingSlash(Home);
}

UnicodeString GetTempFolder(bool Slash, bool UseAppCaches) {
  UnicodeString Folder = UseAppCaches ? GetCachesFolder(false) : FindFolder(kTemporaryFolderType);
  // Folder is never "" after this line, so SetTrailingSlash can be called directly, without the
  // guard in ShapedFolder.
  if (Folder.empty()) Folder = u"/var/tmp";
  SetTrailingSlash(Folder, Slash);
  return Folder;
}

UnicodeString GetAppDataFolder(TAppDataFolderType, bool Slash) {
  return ShapedFolder(FindFolder(kPreferencesFolderType), Slash);
}

UnicodeString GetAppDataFolderCommon(bool Common, bool Slash) {
  return GetAppDataFolder(Common ? adft_Common : adft_SharedUser, Slash);
}

UnicodeString FindDocumentsFolder(bool Shared, bool Slash) {
  return ShapedFolder(FindFolder(Shared ? kSharedUserDataFolderType : kDocumentsFolderType), Slash);
}

UnicodeString GetSystemRootFolder(bool) { return u"/"; }

UnicodeString GetLocalizedName(const UnicodeString& Path) {
  std::string Sys;
  // Each way to fail (no byte form, no display name, a name that is not UTF-8) falls back to Path,
  // so the result is empty only when Path is.
  if (!PathToSystem(Path, Sys)) return Path;
  const std::optional<std::string> Name = Folders::LocalizedName(Sys);
  if (!Name) return Path;
  const UnicodeString Text = FromSystem(*Name);
  return Text.empty() ? Path : Text;
}

// ---- bundle and application ----

UnicodeString GetBundleIdentifier() {
  const UnicodeString Id = FromSystem(Folders::BundleId());
  return Id.empty() ? UnicodeString(u"testappkx") : Id;
}

UnicodeString GetBundleResourcesFolder() { return AppPathSlash + u"Contents/Resources"; }
UnicodeString GetBundleFrameworksFolder() { return AppPathSlash + u"Contents/Frameworks"; }
UnicodeString GetBundleExecutableFolder() { return AppPathSlash + u"Contents/MacOS"; }

UnicodeString GetAppRootFolder() {
  // Two steps up from the bundle: "/Apps/Sub/X.app" gives "/Apps/Sub", then "/Apps/" with its
  // slash. An empty result is not remembered as done, so the next call computes it again.
  if (AppRootFolder.empty())
    AppRootFolder = ExtractFileDir(ExtractFileDir(GetProcessBundlePath(), false), true);
  return AppRootFolder;
}

UnicodeString ExpandAppRelativePath(const UnicodeString& Path) {
  if (Path.empty()) return AppRootFolder;
  if (Path[0] != u'/') return AppRootFolder + Path;
  return Path;
}

void InitAppPaths() {
  AppPath = GetProcessBundlePath();
  // When the process path is no folder, a bundle of the same name beside it is preferred: for
  // "/A/Tool" the folder "/A/Tool.app" is tried, and AppPath stays as it was if there is none.
  if (!IsFolder(AppPath)) {
    const UnicodeString Bundle = ChangeFileExt(AppPath, u".app");
    if (IsFolder(Bundle)) AppPath = Bundle;
  }
  AppFolder = ExtractFileDir(AppPath, false);
  AppPathSlash = IncludeTrailingSlash(AppPath);
  std::string Sys;
  // This moves the current folder of the whole process, so relative paths used later start at
  // AppFolder. A failed change is ignored.
  if (!AppFolder.empty() && PathToSystem(AppFolder, Sys)) ChangeDirectory(Sys.c_str());
}

// ---- path texts ----

void SetTrailingSlash(UnicodeString& Path, bool Slash) {
  // Slash turns "" into "/", so a folder that may be missing goes through ShapedFolder instead.
  Path = Slash ? IncludeTrailingSlash(Path) : ExcludeTrailingSlash(Path);
}

UnicodeString ExcludeTrailingSlash(const UnicodeString& Path) {
  if (!Path.empty() && Path.back() == u'/') return Path.substr(0, Path.size() - 1);
  return Path;
}

int32_t GetExtensionPos(const UnicodeString& Path) {
  const int32_t Len = int32_t(Path.size());
  for (int32_t I = Len; I >= 1; --I) {
    if (Path[size_t(I - 1)] == u'.') return I;
    // A "." in a folder name is no extension: "/a.b/c" stops at the last slash and gives 7, one
    // past its 6 units.
    if (Path[size_t(I - 1)] == u'/') break;
  }
  return Len + 1;
}

int32_t GetExtensionLength(const UnicodeString& Path) {
  const int32_t Len = int32_t(Path.size());
  const int32_t Pos = GetExtensionPos(Path);
  // "a.txt" has Len 5 and Pos 2, so the length is 4 with the dot. A final dot has Pos equal to Len
  // and no dot at all has Len + 1; both give 0.
  return Pos < Len ? Len - Pos + 1 : 0;
}

UnicodeString ExtractFileExt(const UnicodeString& Path) {
  const int32_t N = GetExtensionLength(Path);
  return N > 0 ? Path.substr(Path.size() - size_t(N)) : UnicodeString();
}

UnicodeString ChangeFileExt(const UnicodeString& Path, const UnicodeString& Ext) {
  // With no extension the position is length + 1, so the whole path is kept and Ext is appended.
  // An empty Ext removes the old extension together with its dot.
  UnicodeString R = Path.substr(0, size_t(GetExtensionPos(Path) - 1));
  if (!Ext.empty() && Ext[0] != u'.') R += u'.';
  return R + Ext;
}

bool HasExtension(const UnicodeString& Path, const UnicodeString& Ext) {
  // Ext needs its own "." here, unlike in ChangeFileExt: "txt" does not match "a.txt". An empty
  // Ext matches a path without an extension.
  return LocaleCompareStr(ExtractFileExt(Path), Ext, true) == 0;
}

UnicodeString ExtractFileDir(const UnicodeString& Path, bool WithSlash) {
  if (Path.size() < 2) return {};
  // The search starts at the last but one character, so a trailing slash does not count: "/a/b/"
  // gives "/a", or "/a/" WithSlash. The size test above keeps size - 2 from wrapping.
  const size_t Slash = Path.rfind(u'/', Path.size() - 2);
  if (Slash == UnicodeString::npos) return {};
  return Path.substr(0, Slash + (WithSlash ? 1 : 0));
}

UnicodeString ExtractFileName(const UnicodeString& Path) {
  size_t End = Path.size();
  if (End > 0 && Path[End - 1] == u'/') --End;
  // For "" and "/" End is 0 and End - 1 would wrap around, so the search is skipped and the name
  // is "".
  const size_t Slash = End == 0 ? UnicodeString::npos : Path.rfind(u'/', End - 1);
  const size_t Start = Slash == UnicodeString::npos ? 0 : Slash + 1;
  return Path.substr(Start, End - Start);
}

bool IsAbsolutePath(const UnicodeString& Path) { return !Path.empty() && Path[0] == u'/'; }

UnicodeString ExtractPathRoot(const UnicodeString& Path) {
  return IsAbsolutePath(Path) ? UnicodeString(u"/") : UnicodeString();
}

UnicodeString ToSystemPath(const UnicodeString& Path) { return Path; }

UnicodeString JoinPath(const UnicodeString& A, const UnicodeString& B) {
  if (A.empty()) return B;
  const bool ASlash = A.back() == u'/';
  const bool BSlash = !B.empty() && B[0] == u'/';
  if (ASlash && BSlash) return A.substr(0, A.size() - 1) + B;
  if (ASlash || BSlash) return A + B;
  return A + u'/' + B;
}

UnicodeString JoinPaths(std::span<const UnicodeString> Parts, bool TrailingSlash) {
  UnicodeString R;
  for (size_t I = 0; I < Parts.size(); ++I) {
    R += Parts[I];
    // IncludeTrailingSlash adds nothing after an existing slash, so an empty part in the middle
    // leaves no double slash, while an empty first part makes the result absolute: "" and "a" give
    // "/a".
    if (I + 1 < Parts.size() || TrailingSlash) R = IncludeTrailingSlash(R);
  }
  return R;
}

UnicodeString ExpandRelativePath(const UnicodeString& Base, const UnicodeString& Rel) {
  if (!Rel.empty() && Rel[0] == u'/') return Rel;
  // R ends with a slash before each named part, which lets names be appended directly and lets
  // ExtractFileDir drop exactly one folder for "..". Base "/a/b" with "../c" goes from "/a/b/" to
  // "/a/" to "/a/c/", and the final slash is removed at the end.
  UnicodeString R = IncludeTrailingSlash(Base);
  size_t Start = 0;
  for (;;) {
    size_t End = Rel.find(u'/', Start);
    const bool Last = End == UnicodeString::npos;
    if (Last) End = Rel.size();
    const std::u16string_view Part(Rel.data() + Start, End - Start);
    if (Part.empty()) {
      // An empty part comes from a doubled or final slash and is kept as a slash: "b/" ends as
      // "/a/b//" under "/a", and the one slash removed at the end leaves "/a/b/".
      R += u'/';
    } else if (Part == u"..") {
      R = ExtractFileDir(R, true);
    } else if (Part != u".") {
      R.append(Part);
      R += u'/';
    }
    if (Last) break;
    Start = End + 1;
  }
  return ExcludeTrailingSlash(R);
}

UnicodeString MakeRelativePath(const UnicodeString& Base, const UnicodeString& Target) {
  if (!IsAbsolutePath(Base) || !IsAbsolutePath(Target)) return Target;
  const std::vector<UnicodeString> B = SplitParts(Base), T = SplitParts(Target);
  size_t Common = 0;
  while (Common < B.size() && Common < T.size() && SameFileName(B[Common], T[Common])) ++Common;
  UnicodeString R;
  // Base "/a/b" and Target "/a/c/d" share one part, so one "../" is followed by "c/d". Base counts
  // as a folder even without a trailing slash, and equal paths give "".
  for (size_t I = Common; I < B.size(); ++I) R += u"../";
  for (size_t I = Common; I < T.size(); ++I) {
    R += T[I];
    if (I + 1 < T.size()) R += u'/';
  }
  // SplitParts lost the target's trailing slash, so it is put back here, except on an empty
  // result, where it would mean the root.
  if (Target.back() == u'/' && !R.empty() && R.back() != u'/') R += u'/';
  return R;
}

bool SameFileName(const UnicodeString& A, const UnicodeString& B) { return SameTextFolded(A, B); }

// ---- file facts ----

int32_t NameExtPos(const UnicodeString& Name) {
  // Unlike GetExtensionPos this does not stop at "/", so it expects a bare name. ".profile" gives
  // 1, and "notes" gives 6.
  const size_t Dot = Name.rfind(u'.');
  return Dot == UnicodeString::npos ? int32_t(Name.size()) + 1 : int32_t(Dot) + 1;
}

void StoreFileFacts(const PathFacts& Facts, TFileParams& Params) {
  if (Facts.IsDirectory) Params.Attributes.Include(fa_Directory);
  Params.FileSize = Facts.Size;
  Params.CreationTime = LocalFileTime(Facts.Change);
  Params.LastAccessTime = LocalFileTime(Facts.Access);
  Params.LastWriteTime = LocalFileTime(Facts.Modify);
}

void StoreFileName(const UnicodeString& Name, TFileParams& Params) {
  Params.Name = Name;
  Params.ExtPos = NameExtPos(Name);
  if (!Name.empty() && Name[0] == u'.') Params.Attributes.Include(fa_Hidden);
  // IsDirectory is derived from Attributes, so StoreFileFacts has to run before this function.
  // Attributes are only added to: a record reused from a folder would keep fa_Directory and report
  // a file as one.
  Params.IsDirectory = Params.Attributes.Contains(fa_Directory);
}

bool QueryFileParams(const UnicodeString& Path, TFileParams& Params) {
  PathFacts F;
  // A failed stat returns before Params is touched.
  if (Path.empty() || !StatOf(Path, true, F)) return false;
  StoreFileFacts(F, Params);
  StoreFileName(ExtractFileName(Path), Params);
  return true;
}

bool IsFile(const UnicodeString& Path) {
  PathFacts F;
  // Links are followed, so a link to a folder is no file and a dangling link fails the stat.
  // Anything else that is not a folder counts, devices and FIFOs included.
  return !Path.empty() && StatOf(Path, true, F) && !F.IsDirectory;
}

UnicodeString RefToPath(const FSRef& Ref) {
  uint8_t Buf[1024];
  if (FSRefMakePath(&Ref, Buf, sizeof Buf) != noErr) return {};
  size_t N = 0;
  while (N < sizeof Buf && Buf[N] != 0) ++N;
  return FromSystem(std::string(reinterpret_cast<const char*>(Buf), N));
}

bool CreateEmptyFile(const UnicodeString& Path, FSRef& Ref) {
  FSRef Parent;
  const UnicodeString Name = ExtractFileName(Path);
  // The name and the parent are both taken from Path with one trailing slash ignored, so they
  // always describe the same item. The name's length is passed in UTF-16 units, not bytes.
  if (Name.empty() || ParentRefOf(Path, Parent) != noErr) return false;
  return FSCreateFileUnicode(&Parent, uint32_t(Name.size()), Name.data(), kFSCatInfoNone, nullptr,
                             &Ref, nullptr) == noErr;
}

bool CreateFolderIn(const FSRef& ParentRef, const UnicodeString& Name) {
  if (Name.empty()) return false;
  FSRef NewRef;
  return FSCreateDirectoryUnicode(&ParentRef, uint32_t(Name.size()), Name.data(), kFSCatInfoNone,
                                  nullptr, &NewRef, nullptr, nullptr) == noErr;
}

bool ForceFolders(const UnicodeString& Path) {
  const UnicodeString Parent = ExtractFileDir(Path, false);
  // Recurses up to the nearest existing folder and creates on the way back: with only "/a"
  // present, "/a/b/c" makes "b" and then "c". If a later step fails, the folders already made
  // stay.
  if (!Parent.empty() && Parent != u"/" && !IsFolder(Parent) && !ForceFolders(Parent)) return false;
  FSRef Ref;
  if (ParentRefOf(Path, Ref) != noErr) return false;
  return CreateFolderIn(Ref, ExtractFileName(Path));
}

bool CreateFolder(const UnicodeString& Path) {
  if (Path.empty()) return false;
  // An existing folder has to be accepted here, because ForceFolders fails when its last part is
  // already there.
  if (IsFolder(Path)) return true;
  return ForceFolders(ExcludeTrailingSlash(Path));
}

bool CopyFile(const UnicodeString& Source, const UnicodeString& Dest) {
  std::string S, D;
  return PathToSystem(Source, S) && PathToSystem(Dest, D) && Folders::CopyItem(S, D);
}

bool RenameFile(const UnicodeString& OldPath, const UnicodeString& NewPath) {
  std::string O, N;
  return PathToSystem(OldPath, O) && PathToSystem(NewPath, N) && RenamePath(O.c_str(), N.c_str());
}

int32_t DeletePathItem(const UnicodeString& Path) {
  if (Path.empty()) return paramErr;
  FSRef Ref;
  // A failed lookup returns its own code, so the caller can tell it from a refused deletion only
  // by the value.
  if (const OSErr E = PathToRef(Path, Ref)) return E;
  return DeleteRef(Ref);
}

bool DeleteFolderContents(const FSRef& Ref) {
  // The folder is the reference's item, never a link's target nor whatever
  // took its path since the reference was made.
  return Folders::RemoveContents(Ref.Path, Folders::ItemId{Ref.Device, Ref.Inode});
}

UnicodeString GetCurrentFolder(bool Slash) {
  return ShapedFolder(FromSystem(CurrentDirectoryBytes()), Slash);
}

UnicodeString GetEnvVar(const UnicodeString& Name) {
  if (Name.empty() || Name == u"%") return {};
  // The size test keeps a single "%" from counting as both ends. Each call strips one pair, so
  // "%%" becomes "" and then gives "".
  if (Name.size() >= 2 && Name.front() == u'%' && Name.back() == u'%')
    return GetEnvVar(Name.substr(1, Name.size() - 2));
  std::string Sys;
  if (!PathToSystem(Name, Sys)) return {};
  const std::optional<std::string> V = EnvironmentValue(Sys.c_str());
  return V ? AnsiToUnicode(*V) : UnicodeString();
}

// ---- module ----

void jdSystemFolders_Init() { InitAppPaths(); }

void jdSystemFolders_Final() {
  // Swapping with an empty temporary releases the text's memory here, where clear() may keep the
  // buffer until static destruction.
  UnicodeString().swap(AppPath);
  UnicodeString().swap(AppFolder);
  UnicodeString().swap(AppPathSlash);
  UnicodeString().swap(AppRootFolder);
}
