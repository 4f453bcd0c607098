/*
 * Puts File Manager forks, catalogue lookups and folder iteration, and Core Foundation dates and
 * strings, behind calls that use the program's own types. A path becomes UTF-8 bytes, then an
 * FSRef, and from that ref come the catalogue data, the parent or a path again. File calls report
 * failure through an OSErr, false, null or empty text. Two globals hold state between calls;
 * macFileAPI_Init fills them and macFileAPI_Final resets them.
 */
#include "services/macFileAPI.h"

#include <cmath>

#include "core/Rounding.h"
#include "platform/StdOut.h"

using namespace platform;

TClass FileAPIClass = nullptr;
UnicodeString StartupFolder;

// ---- forks ----

OSErr TFileAPI::OpenFork(const FSRef& Ref, const UnicodeString& ForkName, uint8_t Permissions,
                         FSIORefNum& ForkRefNum) {
  // The name goes over as a counted run of UTF-16 units, so it needs no terminator; an empty name
  // means the data fork.
  return FSOpenFork(&Ref, uint32_t(ForkName.size()), ForkName.data(), int8_t(Permissions),
                    &ForkRefNum);
}

OSErr TFileAPI::CloseFork(FSIORefNum ForkRefNum) { return FSCloseFork(ForkRefNum); }

OSErr TFileAPI::SetForkSize(FSIORefNum ForkRefNum, int64_t Size) {
  // fsFromStart makes Size the new absolute length, not a change to the old one.
  return FSSetForkSize(ForkRefNum, fsFromStart, Size);
}

OSErr TFileAPI::GetForkSize(FSIORefNum ForkRefNum, int64_t& Size) {
  return FSGetForkSize(ForkRefNum, &Size);
}

OSErr TFileAPI::SetForkPosition(FSIORefNum ForkRefNum, int64_t Position) {
  return FSSetForkPosition(ForkRefNum, fsFromStart, Position);
}

OSErr TFileAPI::GetForkPosition(FSIORefNum ForkRefNum, int64_t& Position) {
  return FSGetForkPosition(ForkRefNum, &Position);
}

OSErr TFileAPI::ReadFork(FSIORefNum ForkRefNum, uint32_t Count, void* Buffer, uint32_t& Done) {
  // Cleared first so that a zero Count, which succeeds without touching the fork, still leaves a
  // defined count.
  Done = 0;
  if (Count == 0) return noErr;
  // fsAtMark with offset 0 continues from the fork's current position and moves it on. Reaching
  // the end early gives eofErr, with Done holding the bytes that did arrive.
  return FSReadFork(ForkRefNum, fsAtMark, 0, Count, Buffer, &Done);
}

OSErr TFileAPI::WriteFork(FSIORefNum ForkRefNum, uint32_t Count, const void* Buffer,
                          uint32_t& Done) {
  Done = 0;
  if (Count == 0) return noErr;
  return FSWriteFork(ForkRefNum, fsAtMark, 0, Count, Buffer, &Done);
}

// ---- files and folders ----

bool PathToUTF8(const UnicodeString& Path, std::string& Out) {
  // An empty path means the root folder. FSRefToUnicode returns empty text on failure, so test its
  // result before using it as a path.
  if (Path.empty()) {
    Out.assign(1, '/');
    return true;
  }
  return UTF16ToFileName(Path, Out);
}

UnicodeString FSRefToUnicode(const FSRef& Ref) {
  std::string Bytes;
  UnicodeString Text;
  if (FSRefCopyPath(&Ref, Bytes) != noErr || !FileNameToUTF16(Bytes, Text)) return {};
  return Text;
}

UnicodeString FindFolder(uint32_t FolderType) {
  FSRef Ref;
  if (FSFindFolder(kOnAppropriateDisk, FolderType, kCreateFolder, &Ref) != noErr) return {};
  return FSRefToUnicode(Ref);
}

UnicodeString GetPreferencesFolder() {
  FSRef Ref;
  // Unlike FindFolder, this lookup must not create the folder as a side effect.
  if (FSFindFolder(kOnAppropriateDisk, kPreferencesFolderType, kDontCreateFolder, &Ref) != noErr)
    return {};
  return FSRefToUnicode(Ref);
}

UnicodeString GetProcessBundlePath() {
  ProcessSerialNumber PSN;
  FSRef Ref;
  if (GetCurrentProcess(&PSN) != noErr || GetProcessBundleLocation(&PSN, &Ref) != noErr) return {};
  return FSRefToUnicode(Ref);
}

OSErr PathToRef(const UnicodeString& Path, FSRef& Ref) {
  std::string Bytes;
  // Text that has no file name form is reported as a bad name before the File Manager is asked.
  if (!PathToUTF8(Path, Bytes)) return bdNamErr;
  return OSErr(FSPathMakeRef(Bytes.c_str(), &Ref, nullptr));
}

bool RefToInfo(const FSRef& Ref, TMacOSFileInfo& Info) {
  HFSUniStr255 Name;
  const OSErr E =
      FSGetCatalogInfo(&Ref, CatalogInfoSelection, &Info.CatalogInfo, &Name, &Info.Spec, nullptr);
  // Set even when the lookup fails; Name, in contrast, keeps its old value then.
  Info.Ref = Ref;
  if (E != noErr) return false;
  Info.Name = HFSNameToText(Name);
  return true;
}

bool GetPathInfo(const UnicodeString& Path, TMacOSFileInfo& Info) {
  FSRef Ref;
  if (PathToRef(Path, Ref) != noErr) return false;
  return RefToInfo(Ref, Info);
}

bool GetParentRef(const FSRef& Ref, FSRef& Parent) {
  return FSGetCatalogInfo(&Ref, kFSCatInfoNone, nullptr, nullptr, nullptr, &Parent) == noErr;
}

FSIterator OpenIterator(const FSRef& FolderRef, FSIteratorFlags Flags) {
  FSIterator It = nullptr;
  if (FSOpenIterator(&FolderRef, Flags, &It) != noErr) return nullptr;
  return It;
}

OSErr NextItemInfo(FSIterator Iterator, TMacOSFileInfo& Info) {
  uint32_t Actual = 0;
  HFSUniStr255 Name;
  // Asks for one item per call, so the caller loops until the result is not noErr;
  // errFSNoMoreItems marks the normal end.
  const OSErr E = FSGetCatalogInfoBulk(Iterator, 1, &Actual, nullptr, CatalogInfoSelection,
                                       &Info.CatalogInfo, &Info.Ref, &Info.Spec, &Name);
  if (E == noErr) Info.Name = HFSNameToText(Name);
  return E;
}

void CloseIterator(FSIterator& Iterator) {
  if (Iterator) FSCloseIterator(Iterator);
  // Nulling the caller's variable makes a second close harmless.
  Iterator = nullptr;
}

OSErr DeleteRef(const FSRef& Ref) { return FSDeleteObject(&Ref); }

bool SameRef(const FSRef& A, const FSRef& B) { return FSCompareFSRefs(&A, &B) == noErr; }

UnicodeString HFSNameToText(const HFSUniStr255& Name) {
  // Caps the length at the 255 units the array holds, so a larger count cannot read past it.
  const size_t N = Name.length < 255 ? Name.length : 255;
  return UnicodeString(Name.unicode, N);
}

// ---- time ----

int32_t GetGMTOffsetAt(int64_t UnixSeconds) { return LocalZoneOffsetAt(UnixSeconds); }

int32_t GetGMTOffset() {
  CFTimeZoneRef Zone = CFTimeZoneCopyDefault();
  const double Offset = CFTimeZoneGetSecondsFromGMT(Zone, CFAbsoluteTimeGetCurrent());
  // A Copy function hands over a reference, which must be released once the offset is read.
  CFRelease(Zone);
  return int32_t(Offset);
}

CFGregorianDate DateTimeRecToGregorian(const TDateTime& Rec) {
  CFGregorianDate G;
  G.year = Rec.Date.Year;
  G.month = int8_t(Rec.Date.Month);
  G.day = int8_t(Rec.Date.Day);
  G.hour = int8_t(Rec.Time.Hour);
  G.minute = int8_t(Rec.Time.Minute);
  // Milliseconds are not carried over: 45 s and 678 ms becomes 45.0.
  G.second = double(Rec.Time.Second);
  return G;
}

CFAbsoluteTime DateTimeRecToAbsoluteTime(const TDateTime& Rec, CFTimeZoneRef TimeZone) {
  return CFGregorianDateGetAbsoluteTime(DateTimeRecToGregorian(Rec), TimeZone);
}

CFAbsoluteTime UtcDateTimeRecToAbsoluteTime(const TDateTime& Rec) {
  // A null time zone makes Core Foundation take the fields as GMT.
  return DateTimeRecToAbsoluteTime(Rec, nullptr);
}

CFAbsoluteTime LocalDateTimeRecToAbsoluteTime(const TDateTime& Rec) {
  CFTimeZoneRef Zone = CFTimeZoneCopyDefault();
  const CFAbsoluteTime T = DateTimeRecToAbsoluteTime(Rec, Zone);
  CFRelease(Zone);
  return T;
}

void PrintDateTimeRec(const TDateTime& Rec) {
  auto Num = [](uint16_t V) { return std::to_string(V); };
  WriteStdLine(Num(Rec.Date.Year) + "/" + Num(Rec.Date.Month) + "/" + Num(Rec.Date.Day) + " " +
               Num(Rec.Time.Hour) + ":" + Num(Rec.Time.Minute) + ":" + Num(Rec.Time.Second) + "." +
               Num(Rec.Time.Millisecond));
}

// ---- strings ----

CFStringRef UnicodeToCFString(const UnicodeString& Text) {
  // The caller owns the new string and must release it.
  return CFStringCreateWithCharacters(kCFAllocatorDefault, Text.data(), CFIndex(Text.size()));
}

CFStringRef UnicodeToNSString(const UnicodeString& Text) { return UnicodeToCFString(Text); }

UnicodeString CFStringToUnicode(CFStringRef S) {
  const CFIndex N = CFStringGetLength(S);
  if (N <= 0) return {};
  UnicodeString R(size_t(N), u'\0');
  CFStringGetCharacters(S, CFRangeMake(0, N), R.data());
  return R;
}

// The encoding is ignored because the characters are fetched as UTF-16 units.
UnicodeString CFStringToUnicodeEnc(CFStringRef S, CFStringEncoding) { return CFStringToUnicode(S); }

// ---- rectangles ----

TRect NSRectToRect(const NSRect& R) {
  // The far edges are rounded from origin plus size, not from the truncated origin: x 10.7 with
  // width 5.8 gives left 10 and right 16 (16.5 to even).
  return TRect{Trunc(R.origin.x), Trunc(R.origin.y), RoundHalfEven(R.origin.x + R.size.width),
               RoundHalfEven(R.origin.y + R.size.height)};
}

NSRect RectToNSRect(const TRect& R) {
  // Widened before subtracting, since edges of -2000000000 and 2000000000 are further apart than
  // 32 bits can hold.
  return CGRectMake(R.Left, R.Top, double(int64_t(R.Right) - R.Left),
                    double(int64_t(R.Bottom) - R.Top));
}

// ---- module ----

void macFileAPI_Init() {
  FileAPIClass = TFileAPI::ClassInfo();
  UnicodeString Cwd;
  if (FileNameToUTF16(CurrentDirectoryBytes(), Cwd)) StartupFolder = std::move(Cwd);
}

void macFileAPI_Final() {
  // Swapping with a temporary releases the text's storage here instead of at static destruction.
  UnicodeString().swap(StartupFolder);
  FileAPIClass = nullptr;
}
