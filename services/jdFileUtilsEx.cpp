/*
 * Lists folders, reads and sets the facts of single paths, and converts dates between records and
 * the catalog form. Both listings open the folder through OpenFolder and step a FolderReader;
 * ListFolder filters while it walks, whereas ListFolderInfosMasked lets ListFolderInfos fill the
 * list and prunes it afterwards. FillParams is the shared step that turns stat facts and a name
 * into a TFileParams. Date setting goes from local time to UTC, then to seconds since the 2001
 * epoch, then to the catalog date.
 */
#include "services/jdFileUtilsEx.h"

#include "core/jdStringUtils.h"
#include "core/kxDateTimeUtils.h"
#include "platform/PosixFiles.h"
#include "services/jdThreads2.h"
#include "services/kxFileMasks.h"
#include "services/macFileAPI.h"

using namespace platform;

namespace {

// Seconds from 0001-01-01 (day 1) to 2001-01-01, the catalog dates' epoch.
constexpr int64_t kAbsoluteEpochSeconds = 63113990400;

// An entry name from the system: UTF-8, or as much of it as decodes.
UnicodeString EntryName(const std::string& Bytes) {
  UnicodeString Text;
  if (FileNameToUTF16(Bytes, Text)) return Text;
  return AnsiToUnicode(Bytes);
}

bool IsDotEntry(const std::string& N) { return N == "." || N == ".."; }

void FillParams(const UnicodeString& Name, const PathFacts& Facts, TFileParams& Params) {
  // ListFolder passes one record for entry after entry, so the set starts empty to shed the flags
  // of the entry before.
  Params.Attributes = TFileAttributes();
  StoreFileFacts(Facts, Params);
  StoreFileName(Name, Params);
}

// The compiled mask, or nil for "*" and "*.*" (everything matches). False
// when the text cannot be parsed.
bool MakeMask(const UnicodeString& Mask, TRef<TCompoundFileMask>& Out) {
  // True with Out left empty means no filter, which is why ListFolder tests M before calling
  // Matches.
  if (Mask == u"*" || Mask == u"*.*") return true;
  Out = MakeRef<TCompoundFileMask>();
  try {
    Out->SetMask(Mask);
  } catch (const EFileMaskParsing&) {
    return false;
  }
  return true;
}

bool OpenFolder(const UnicodeString& Folder, FolderReader& Reader) {
  std::string Sys;
  return PathToSystem(IncludeTrailingSlash(Folder), Sys) && Reader.Open(Sys.c_str());
}

}  // namespace

UnicodeString TFileInfo::GetExtension() const {
  // ExtPos counts from 1: for "a.txt" it is 2, and substr(1) gives ".txt". The test also keeps
  // substr from throwing on a position past the name.
  if (Params.ExtPos < 1 || size_t(Params.ExtPos) > Params.Name.size()) return {};
  return Params.Name.substr(size_t(Params.ExtPos - 1));
}

bool ReadFileParams(const UnicodeString& Path, TFileParams& Params) {
  std::string Sys;
  PathFacts F;
  if (Path.empty() || !PathToSystem(Path, Sys) || !StatPath(Sys.c_str(), true, F)) return false;
  FillParams(ExtractFileName(Path), F, Params);
  return true;
}

bool GetFileParams(const UnicodeString& Path, TFileParams& Params) { return ReadFileParams(Path, Params); }

bool GetFileAttributes(const UnicodeString& Path, TFileAttributes& Attributes) {
  TFileParams P;
  if (!GetFileParams(Path, P)) return false;
  Attributes = P.Attributes;
  return true;
}

int32_t ListFolder(TObject* Sender, const UnicodeString& Folder, const UnicodeString& Mask,
                   TOnReadFile Callback) {
  TRef<TCompoundFileMask> M;
  if (!MakeMask(Mask, M)) return 0;
  FolderReader Reader;
  if (!OpenFolder(Folder, Reader)) return 0;
  int32_t Count = 0;
  bool Cancel = false;
  TFileParams Params;
  std::string Name;
  PathFacts Facts;
  bool HasFacts = false;
  while (Reader.Next(Name, Facts, HasFacts)) {
    if (IsDotEntry(Name) || !HasFacts) continue;  // no facts: the entry has gone
    FillParams(EntryName(Name), Facts, Params);
    if (M && !M->Matches(Params.Name)) continue;
    if (!Callback) {
      ++Count;
      continue;
    }
    // Index is the count accepted so far: when the second of three matches is declined, the
    // callback sees 0, 1, 1 and the result is 2. An entry that sets Cancel still counts when the
    // callback returns true.
    if (Callback(Sender, Count, Params, Cancel)) ++Count;
    if (Cancel) break;
  }
  return Count;
}

int32_t ListFolderInfos(const UnicodeString& Folder, TList* List) {
  FolderReader Reader;
  if (!OpenFolder(Folder, Reader)) return 0;
  int32_t Count = 0;
  std::string Name;
  PathFacts Facts;
  bool HasFacts = false;
  while (Reader.Next(Name, Facts, HasFacts)) {
    // Counted before the skip, so a folder of three files gives 5 when the reader delivers "." and
    // "..", though List gains 3 items.
    ++Count;
    if (IsDotEntry(Name) || !List) continue;
    TFileInfo* Info = New<TFileInfo>();
    const UnicodeString Text = EntryName(Name);
    if (HasFacts) FillParams(Text, Facts, Info->Params);
    // Set here as well because FillParams is skipped without facts. ListFolder drops such an
    // entry; this function lists it by name.
    Info->Params.Name = Text;
    List->Add(Info);
  }
  return Count;
}

int32_t ListFolderInfosMasked(const UnicodeString& Folder, const UnicodeString& Mask, TList* List) {
  if (!List) return 0;
  TRef<TCompoundFileMask> M = MakeRef<TCompoundFileMask>();
  try {
    // Parsed before the listing, so a bad mask leaves List as it was.
    M->SetMask(Mask);
  } catch (const EFileMaskParsing&) {
    return 0;
  }
  ListFolderInfos(Folder, List);
  // Runs backwards because Delete moves the later items down. Items that were in List before the
  // call are tested too, and anything that is not a TFileInfo goes.
  for (int32_t I = List->GetCount() - 1; I >= 0; --I) {
    TObject* Item = List->GetItem(I);
    const bool Keep = Item && Item->InheritsFrom(TFileInfo::ClassInfo()) &&
                      M->Matches(static_cast<TFileInfo*>(Item)->Params.Name);
    if (Keep) continue;
    List->Delete(I);
    Free(Item);
  }
  return List->GetCount();
}

bool HasNoExtension(const UnicodeString& Path) { return ExtractFileExt(Path).empty(); }

bool MakeExecutable(const UnicodeString& Path) {
  if (!HasNoExtension(Path) || !IsFile(Path)) return true;
  std::string Sys;
  return PathToSystem(Path, Sys) && ChangeMode(Sys.c_str(), 0755);
}

bool SetFileDates(const UnicodeString& Path, const TDateTime& Creation, const TDateTime& LastAccess,
                  const TDateTime& LastWrite) {
  FSRef Ref;
  if (Path.empty() || PathToRef(Path, Ref) != noErr) return false;
  FSCatalogInfo Info{};
  LocalDateTimeRecToUTCDateTime(Creation, Info.createDate);
  LocalDateTimeRecToUTCDateTime(LastAccess, Info.accessDate);
  LocalDateTimeRecToUTCDateTime(LastWrite, Info.contentModDate);
  return FSSetCatalogInfo(&Ref, kFSCatInfoCreateDate | kFSCatInfoContentMod | kFSCatInfoAccessDate,
                          &Info) == noErr;
}

UnicodeString FindUserFolder(uint32_t FolderType) {
  FSRef Ref;
  if (FSFindFolder(kUserDomain, FolderType, kCreateFolder, &Ref) != noErr) return {};
  return ExcludeTrailingSlash(RefToPath(Ref));
}

UnicodeString GetSystemLocation(TSystemLocation Location) {
  switch (Location) {
    case sl_UserHome: return FindUserFolder(kRootFolderType);
    case sl_Temp: return FindUserFolder(kTemporaryFolderType);
  }
  return {};
}

TFileAttributes NodeFlagsToAttributes(uint16_t Flags) {
  return (Flags & kFSNodeIsDirectoryMask) ? TFileAttributes{fa_Directory} : TFileAttributes();
}

std::string DateTimeRecToText(const TDateTime& Rec) {
  const auto N = [](uint16_t V) { return std::to_string(V); };
  // No zero padding: 5 March 2024, 07:04:09 gives "5/3/2024  7:4:9".
  return N(Rec.Date.Day) + "/" + N(Rec.Date.Month) + "/" + N(Rec.Date.Year) + "  " + N(Rec.Time.Hour) +
         ":" + N(Rec.Time.Minute) + ":" + N(Rec.Time.Second);
}

void DateTimeRecToUTCDateTime(const TDateTime& Rec, UTCDateTime& Out, bool WithMs) {
  // Days count from 1, so 2001-01-01 is day 730486, and 730486 * 86400 is exactly the epoch
  // constant: that midnight gives 0, and 2001-01-02 00:01:05 gives 86400 + 65 = 86465. Earlier
  // dates come out negative. The casts to 64 bits come before the products, which would overflow
  // 32 bits.
  const int64_t Seconds = int64_t(DateToDayNumber(Rec.Date)) * 86400 + int64_t(Rec.Time.Hour) * 3600 +
                          int64_t(Rec.Time.Minute) * 60 + Rec.Time.Second - kAbsoluteEpochSeconds;
  double T = double(Seconds);
  if (WithMs) T += double(Rec.Time.Millisecond) / 1000.0;
  UCConvertCFAbsoluteTimeToUTCDateTime(T, &Out);
}

void LocalDateTimeRecToUTCDateTime(const TDateTime& Rec, UTCDateTime& Out) {
  // The shift to UTC must come first, because DateTimeRecToUTCDateTime takes the fields as they
  // stand and applies no time zone.
  DateTimeRecToUTCDateTime(LocalToUtc(Rec), Out, true);
}
