/*
 * Expands %NAME% macros in paths, resolves relative paths, adjusts path texts and keeps a snapshot
 * of a folder's entries. ExpandPath turns backslashes into slashes, replaces macros from left to
 * right and resolves the result against AppFolder. A macro's value comes from the built-in table,
 * else from the registered macros, else from the environment. The registered macros and
 * MainRootFolder are module state used without a lock, set up by kxFileUtils_Init and released by
 * kxFileUtils_Final. TFolderSnapshot compares each new listing with the one before and tells its
 * hooks which entries came and went.
 */
#include "services/kxFileUtils.h"

#include <algorithm>

#include "core/kxCaseFolding.h"
#include "core/kxDateTimeUtils.h"
#include "core/kxStringUtils.h"
#include "core/kxUTF8.h"
#include "services/jdSystemFolders.h"

std::vector<TEnvItem> PathMacros;
// The entries in use; the length of PathMacros is only the capacity, and slots from this count on
// are blank.
int32_t PathMacroCount = 0;
UnicodeString MainRootFolder;

// The same characters that ReplaceInvalidNameChars tests by hand, so a change here needs one
// there.
constexpr TCodeSet MakeInvalidNameChars() {
  TCodeSet S = TCodeSet::Of("\\:/");
  S.IncludeRange(0, 31);
  return S;
}
constinit const TCodeSet InvalidNameChars = MakeInvalidNameChars();

namespace {

// The built-in macros in lookup order.
enum TBuiltInMacro { bm_Temp, bm_TargetOS, bm_AppName, bm_AppPath, bm_ExeName, bm_AppData, bm_LocalAppData,
                     // bm_None doubles as the number of built-ins and bounds the search in
                     // FindBuiltIn, so it must stay last.
                     bm_ProgramData, bm_SystemRoot, bm_None };
// Indexed by TBuiltInMacro: a new macro goes at the same place in both.
const char16_t* const BuiltInNames[] = {u"%TEMP%",    u"%TARGETOS%",     u"%APPNAME%",
                                        u"%APPPATH%", u"%EXENAME%",      u"%APPDATA%",
                                        u"%LOCALAPPDATA%", u"%PROGRAMDATA%", u"%SYSTEMROOT%"};

TBuiltInMacro FindBuiltIn(const UnicodeString& Macro) {
  for (int I = 0; I < bm_None; ++I)
    if (SameTextFolded(Macro, BuiltInNames[I])) return TBuiltInMacro(I);
  return bm_None;
}

// Some cases ignore Slash; ExpandPathMacros puts the ending right afterwards with SetPathSlash.
UnicodeString BuiltInValue(TBuiltInMacro M, bool Slash) {
  switch (M) {
    case bm_Temp: return GetTempFolder(Slash, false);
    case bm_TargetOS: return u"linux";  // the system the program runs on
    case bm_AppName: return ChangeFileExt(ExtractFileName(AppPath), UnicodeString());
    case bm_AppPath: return ExtractFileDir(AppPath, Slash);
    case bm_ExeName: return AppPath;
    case bm_AppData: return GetAppDataFolder(adft_SharedUser, Slash);
    case bm_LocalAppData: return GetAppDataFolder(adft_LocalUser, Slash);
    case bm_ProgramData: return GetAppDataFolder(adft_Common, Slash);
    case bm_SystemRoot: return GetSystemRootFolder(true);
    case bm_None: break;
  }
  return {};
}

// Listing callbacks of HasSubfolders: a folder ends the walk and is counted.
bool FolderFound(TObject*, int32_t, const TFileParams& Params, bool& Cancel) {
  // Files are neither counted nor end the walk, so it goes on to the next entry.
  if (!Params.IsDirectory) return false;
  Cancel = true;
  return true;
}

bool VisibleFolderFound(TObject* Sender, int32_t Index, const TFileParams& Params, bool& Cancel) {
  return !Params.Attributes.Contains(fa_Hidden) && FolderFound(Sender, Index, Params, Cancel);
}

}  // namespace

// ---- path macros ----

UnicodeString ExpandPath(const UnicodeString& Path) {
  UnicodeString R = Path;
  ExpandPathInPlace(R);
  return R;
}

// Macros are expanded before the path is resolved, because a value may itself be absolute. A value
// may also bring in new backslashes; passing the backslash as separator makes ResolveRelativePath
// turn those into slashes too.
void ExpandPathInPlace(UnicodeString& Path) {
  BackslashesToSlashes(Path);
  ExpandMacrosInPlace(Path, false);
  Path = ResolveAppRelativePath(Path, u'\\');
}

// Built-in names are tried first, so a registered macro of the same name never hides one. An empty
// result means no value was found, which ExpandMacrosInPlace takes as a reason to leave the macro
// as written.
UnicodeString ExpandPathMacros(const UnicodeString& Macro, bool Slash) {
  if (Macro.empty() || Macro == u"%") return {};
  // A bare name is wrapped and looked up without the slash, whatever Slash says.
  if (Macro.front() != u'%' && Macro.back() != u'%') return ExpandPathMacros(u'%' + Macro + u'%', false);
  UnicodeString Value;
  if (const TBuiltInMacro M = FindBuiltIn(Macro); M != bm_None)
    Value = BuiltInValue(M, Slash);
  else if (!GetRegisteredPathMacro(Macro, Value))
    Value = GetEnvVar(Macro);
  SetPathSlash(Value, Slash);
  return Value;
}

// Registering a known name again replaces its value. With ExpandValue the folder is checked before
// the name is looked up, so a refused value leaves no blank entry behind.
bool RegisterPathMacro(const UnicodeString& Name, const UnicodeString& Value, bool ExpandValue) {
  if (Name.empty()) return false;
  UnicodeString V = Value;
  if (ExpandValue) {
    V = ExcludeTrailingSlash(ExpandPath(Value));
    if (!IsFolder(V)) return false;
  }
  const int32_t I = PathMacroIndex(Name, true);
  if (I < 0) return false;
  PathMacros[size_t(I)].Value = std::move(V);
  return true;
}

// Names are stored with both percent signs and compared without case, so LIB, %LIB and %lib% reach
// one entry. With Add, a new entry starts with an empty value that the caller fills in.
int32_t PathMacroIndex(const UnicodeString& Name, bool Add) {
  if (Name.empty()) return -1;
  UnicodeString N = Name;
  if (N.front() != u'%') N.insert(N.begin(), u'%');
  if (N.back() != u'%') N += u'%';
  for (int32_t I = 0; I < PathMacroCount; ++I)
    if (SameTextFolded(PathMacros[size_t(I)].Name, N)) return I;
  if (!Add) return -1;
  // Capacity goes 0, 8, 16, 32 and so on.
  if (PathMacroCount >= int32_t(PathMacros.size()))
    PathMacros.resize(size_t(std::max(8, 2 * PathMacroCount)));
  PathMacros[size_t(PathMacroCount)] = TEnvItem{std::move(N), UnicodeString()};
  return PathMacroCount++;
}

bool GetRegisteredPathMacro(const UnicodeString& Name, UnicodeString& Value) {
  const int32_t I = PathMacroIndex(Name, false);
  if (I < 0) return false;
  Value = PathMacros[size_t(I)].Value;
  return true;
}

// Pos is 1-based and moves on to where the next search starts. In "a%X%b" from 1, the signs are
// found at 2 and 4, Macro becomes "%X%" and Pos becomes 5. Without AnyPosition only a macro at the
// very start counts, so a second call with the advanced Pos fails.
bool FindPathMacro(const UnicodeString& Path, int32_t& Pos, UnicodeString& Macro, bool FoldCase,
                   bool AnyPosition) {
  const int64_t Len = int64_t(Path.size());
  int64_t I = std::max<int64_t>(Pos, 1);
  if (AnyPosition) {
    while (I <= Len - 1 && Path[size_t(I - 1)] != u'%') ++I;
  } else if (I != 1 || Len == 0 || Path[0] != u'%') {
    return false;
  }
  int64_t J = I + 1;
  while (J <= Len && Path[size_t(J - 1)] != u'%') ++J;
  // No closing sign: Pos is left beyond the text, so a further search finds nothing.
  if (J > Len) {
    Pos = int32_t(std::min<int64_t>(J, INT32_MAX));
    return false;
  }
  Pos = int32_t(J + 1);
  Macro = Path.substr(size_t(I - 1), size_t(J - I + 1));
  if (FoldCase) Macro = ::FoldCase(Macro);
  return true;
}

bool ExpandMacrosInPlace(UnicodeString& Path, bool AtStartOnly) {
  bool Replaced = false;
  int32_t Pos = 1;
  UnicodeString Macro;
  while (FindPathMacro(Path, Pos, Macro, false, !AtStartOnly)) {
    const UnicodeString Value = ExpandPathMacros(Macro, false);
    if (Value.empty()) continue;  // stays as written; the search goes on after it
    // Pos stands just after the macro. For "a%X%b" it is 5, so At is 5 - 1 - 3 = 1; with the value
    // "cd" the path becomes "acdb" and Pos becomes 4, the "b".
    const size_t At = size_t(Pos) - 1 - Macro.size();  // 0-based start of the macro
    Path.replace(At, Macro.size(), Value);
    // The search goes on after the inserted text: a value is never expanded again.
    Pos = int32_t(At + Value.size() + 1);
    Replaced = true;
  }
  return Replaced;
}

// ---- relative paths ----

UnicodeString ResolveRelativePath(const UnicodeString& Base, const UnicodeString& Path, char16_t Sep) {
  // Both texts are converted when either holds Sep, so the rest of the work sees slashes only; the
  // result then has slashes as well.
  if (Sep != u'/' && (Base.find(Sep) != UnicodeString::npos || Path.find(Sep) != UnicodeString::npos)) {
    UnicodeString B = Base, P = Path;
    std::replace(B.begin(), B.end(), Sep, u'/');
    std::replace(P.begin(), P.end(), Sep, u'/');
    return ResolveRelativePath(B, P, u'/');
  }
  if (!ExtractPathRoot(Path).empty()) return Path;
  // Leading "../" groups; positions 1-based as the climbing rule is stated.
  const size_t Len = Path.size();
  size_t I = 1, Up = 0;
  while (I < Len && I + 2 <= Len && Path.compare(I - 1, 3, u"../") == 0) {
    ++Up;
    I += 3;
  }
  // Skips one extra slash after the groups, as in "..//x", so the remainder joins as a relative
  // path.
  if (I < Len && Path[I - 1] == u'/') ++I;
  // C is how much of Base is kept. For "/a/b/c/" and "../../x" the final slash is dropped first,
  // then the walk back passes the slash before "c" and stops at the one before "b": C is 3 and the
  // result "/a/x". Climbing beyond the start leaves C at 0.
  size_t C = Base.size();
  if (Up > 0) {
    if (C > 0 && Base[C - 1] == u'/') --C;
    for (; C > 0; --C)
      if (Base[C - 1] == u'/' && --Up == 0) break;
  }
  // Nothing follows the groups, or Path is empty: the answer is the folder itself, without its
  // final slash.
  if (I > Len) {
    UnicodeString R = Base.substr(0, C);
    if (!R.empty() && R.back() == u'/') R.pop_back();
    return R;
  }
  return JoinPath(Base.substr(0, C), Path.substr(I - 1));
}

UnicodeString ResolveAppRelativePath(const UnicodeString& Path, char16_t Sep) {
  return ResolveRelativePath(AppFolder, Path, Sep);
}

UnicodeString ResolveRelativeToFolder(const UnicodeString& Path, bool FromAppFolder, char16_t Sep) {
  return ResolveRelativePath(FromAppFolder ? AppFolder : GetCurrentFolder(true), Path, Sep);
}

// False leaves Out untouched, so the caller goes on using S.
bool ReplaceCharCopy(UnicodeString& Out, const UnicodeString& S, char16_t NewChar, char16_t OldChar) {
  if (S.find(OldChar) == UnicodeString::npos) return false;
  Out = S;
  std::replace(Out.begin(), Out.end(), OldChar, NewChar);
  return true;
}

// ---- path texts ----

void BackslashesToSlashes(UnicodeString& S) { ReplaceWithSlash(S, u'\\'); }

void ReplaceWithSlash(UnicodeString& S, char16_t Ch) { std::replace(S.begin(), S.end(), Ch, u'/'); }

// An empty text stays empty, since adding a slash would turn it into the root. At most one slash
// is removed.
void SetPathSlash(UnicodeString& S, bool WithSlash) {
  if (S.empty()) return;
  if (WithSlash && S.back() != u'/') S += u'/';
  else if (!WithSlash && S.back() == u'/') S.pop_back();
}

bool EndsWithSlash(const UnicodeString& S) { return !S.empty() && S.back() == u'/'; }

bool IsRootPath(const UnicodeString& S) {
  return (S.size() == 1 && S[0] == u'/') || (S.size() == 2 && S[0] == u'/' && S[1] == u'/');
}

char16_t PathDelimiterOf(const UnicodeString& S) { return S.empty() || S[0] == u'/' ? u'/' : u'\\'; }

// The callback cancels at the first folder it counts, so a large folder is not listed to its end.
// Exceptions that PassIcuError lets through count as no subfolders.
bool HasSubfolders(const UnicodeString& Path, bool IncludeHidden) {
  try {
    if (!IsFolder(Path)) return false;
    return ListFolder(nullptr, Path, u"*.*", IncludeHidden ? FolderFound : VisibleFolderFound) > 0;
  } catch (...) {
    PassIcuError();
    return false;
  }
}

int32_t ReplaceInvalidNameChars(UnicodeString& Name, char16_t Replacement) {
  // A replacement from the invalid set would put back what the loop removes.
  if (CharInSet(Replacement, InvalidNameChars)) SYS_ASSERT(false, "", "kxFileUtils", 159);
  int32_t Count = 0;
  for (char16_t& C : Name) {
    // Control characters become a blank whatever Replacement is, but are counted too.
    if (C < 32) {
      C = u' ';
      ++Count;
    } else if (C == u'\\' || C == u':' || C == u'/') {
      C = Replacement;
      ++Count;
    }
  }
  return Count;
}

// DestLast is the last index of Dest that may be written, and Start is 1-based. For "abc" with
// Start 2, Count 5 and room for 10, N is min(5, 2, 10) = 2 and "BC" is written. No terminator is
// added; the result is the number of bytes written.
int32_t CopyUpperAscii(std::span<uint8_t> Dest, int32_t DestLast, const UnicodeString& S, int32_t Start,
                       int32_t Count, uint8_t Substitute) {
  if (Start < 1) Start = 1;
  const int64_t N = std::min({int64_t(Count), int64_t(S.size()) - Start + 1, int64_t(DestLast) + 1,
                              int64_t(Dest.size())});
  if (N <= 0) return 0;
  for (int64_t K = 0; K < N; ++K) {
    const char16_t C = S[size_t(Start - 1 + K)];
    Dest[size_t(K)] = C >= 128 ? Substitute : (C >= u'a' && C <= u'z') ? uint8_t(C - 32) : uint8_t(C);
  }
  return int32_t(N);
}

// ---- TFolderSnapshot ----

void TFolderSnapshot::Create() {
  TRefObject::Create();
  FItems = New<TList>();
}

void TFolderSnapshot::Dispose() {
  if (FItems) {
    FItems->Clear();
    Free(FItems);
    FItems = nullptr;
  }
  FIndex.Clear();
  TRefObject::Dispose();
}

void TFolderSnapshot::KeyOf(std::string& Key, const UnicodeString& Name) {
  // The exact name: a lowered key would make "A.txt" and "a.txt" one entry, and
  // the second would take the first one's place in the list.
  Key = UnicodeToUTF8(Name);
}

bool TFolderSnapshot::Accept(TFileInfo*) { return true; }

bool TFolderSnapshot::IsChanged(TFileInfo* Old, TFileInfo* New) {
  return Old->Params.Name != New->Params.Name || Old->Params.FileSize != New->Params.FileSize;
}

void TFolderSnapshot::ItemAdded(TFileInfo*) {}

void TFolderSnapshot::ItemRemoved(TFileInfo*) {}

// Oldest first; equal times are ordered by name, so the order does not depend on how the folder
// was listed.
int32_t TFolderSnapshot::Compare(TFileInfo* A, TFileInfo* B) {
  const int32_t D = CompareDateTime(A->Params.CreationTime, B->Params.CreationTime);
  if (D != 0) return D < 0 ? -1 : 1;
  const int R = A->Params.Name.compare(B->Params.Name);
  return R == 0 ? 0 : R < 0 ? -1 : 1;
}

int32_t TFolderSnapshot::CompareItems(TObject* A, TObject* B) {
  return Compare(static_cast<TFileInfo*>(A), static_cast<TFileInfo*>(B));
}

TFileInfo* TFolderSnapshot::Items(int32_t Index) const { return static_cast<TFileInfo*>(FItems->GetItem(Index)); }

int32_t TFolderSnapshot::IndexOf(const UnicodeString& Name) {
  std::string Key;
  KeyOf(Key, Name);
  return FIndex.GetValue(Key, -1);
}

// The new listing is appended behind the old entries, matched against them by key, and the emptied
// slots are then packed away. With old entries a, b and a listing of b, c, the old b moves into
// the new part, c is added and a is removed, leaving b, c. When Folder is not a folder, every old
// entry is removed. The hooks run midway: the list may hold empty slots and IndexOf still answers
// from the previous listing.
bool TFolderSnapshot::Update(const UnicodeString& Folder) {
  bool Changed = false;
  const int32_t Old = FItems->GetCount();
  if (IsFolder(Folder)) {
    ListFolderInfos(Folder, FItems);
    FItems->SortRangeBy(Old, FItems->GetCount() - 1, TListSortCompare2::Bind<&TFolderSnapshot::CompareItems>(this));
  }
  // The index is built afresh, so it knows only the names of this listing; the
  // previous one tells where each name stood before. A position is taken only
  // from the old part of the list and only while its entry is still there.
  TIntHashList Index;
  std::string Key;
  // The position an accepted entry will have after Pack: by then all old slots and the rejected
  // ones are empty, so the K-th accepted entry lands at K.
  int32_t K = 0;
  for (int32_t I = Old; I < FItems->GetCount(); ++I) {
    TFileInfo* Entry = static_cast<TFileInfo*>(FItems->GetItem(I));
    if (!Accept(Entry)) {
      FItems->SetItem(I, nullptr);
      Free(Entry);
      continue;
    }
    KeyOf(Key, Entry->Params.Name);
    const bool Repeated = Index.Contains(Key);  // only a KeyOf that merges names gives one key twice
    if (!Repeated) Index.SetValue(Key, K);
    ++K;
    const int32_t Prev = Repeated ? -1 : FIndex.GetValue(Key, -1);
    TFileInfo* OldEntry = Prev >= 0 && Prev < Old ? static_cast<TFileInfo*>(FItems->GetItem(Prev)) : nullptr;
    if (!OldEntry) {
      ItemAdded(Entry);
      Changed = true;
      continue;
    }
    // Emptied so that the removal loop below does not take this entry for a vanished one.
    FItems->SetItem(Prev, nullptr);
    if (IsChanged(OldEntry, Entry)) {
      Free(OldEntry);
    } else {
      // An unchanged entry keeps its old object, moved to its new sorted place, so pointers to it
      // stay valid.
      FItems->SetItem(I, OldEntry);
      Free(Entry);
    }
  }
  for (int32_t I = 0; I < Old; ++I) {
    TFileInfo* Gone = static_cast<TFileInfo*>(FItems->GetItem(I));
    if (!Gone) continue;
    FItems->SetItem(I, nullptr);
    ItemRemoved(Gone);
    Changed = true;
    Free(Gone);
  }
  FItems->Pack();
  // Replaced only now, because the matching loop needs the previous positions.
  FIndex = std::move(Index);
  return Changed;
}

// ---- module ----

void kxFileUtils_Init() {
  // Stored unexpanded, so it has to pass through ExpandPath before it is used as a path.
  MainRootFolder = u"%KXROOT%\\QorvX\\Main\\";
  RegisterPathMacro(u"%LIBPATH%", u"%KXROOT%\\QorvX\\Common", true);
}

void kxFileUtils_Final() {
  UnicodeString().swap(MainRootFolder);
  std::vector<TEnvItem>().swap(PathMacros);
  // Must go to zero along with the array, as PathMacroIndex reads that many entries.
  PathMacroCount = 0;
}
