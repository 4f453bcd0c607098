#pragma once
// The bridge between the framework's texts and records and the system calls
// that deal in file references, Gregorian dates, time zones and rectangles.
// Paths reach the system as standard UTF-8; names come back from it as raw
// bytes, and a name that is not UTF-8 reads as "" while its reference keeps
// the bytes, so callers make paths from references, never from Name.
// Nothing here raises: texts come back empty and Booleans false on failure,
// the rest hand back the system's result code (0 for success).

#include <cstdint>
#include <string>

#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "platform/CFTime.h"
#include "platform/CGGeometry.h"
#include "platform/CFString.h"
#include "platform/CarbonFiles.h"

using NSRect = platform::CGRect;

// What the catalog calls report about one item.
struct TMacOSFileInfo {
  platform::FSCatalogInfo CatalogInfo;  // nodeFlags 0x10 marks a folder
  UnicodeString Name;
  platform::FSSpec Spec;
  platform::FSRef Ref;
};

// The facts every catalog call asks for: text encoding, node flags, volume,
// parent, node id, the five dates, permissions, fork sizes, sharing flags,
// user privileges and access.
inline constexpr platform::FSCatalogInfoBitmap CatalogInfoSelection = 0xBC7FF;

// The Carbon fork calls as class operations; each returns the system's code.
class TFileAPI : public TObject {
  KX_CLASS(TFileAPI, TObject)
 public:
  // Only the data fork (ForkName "") exists.
  static platform::OSErr OpenFork(const platform::FSRef& Ref, const UnicodeString& ForkName,
                                  uint8_t Permissions, platform::FSIORefNum& ForkRefNum);
  static platform::OSErr CloseFork(platform::FSIORefNum ForkRefNum);
  static platform::OSErr SetForkSize(platform::FSIORefNum ForkRefNum, int64_t Size);
  static platform::OSErr GetForkSize(platform::FSIORefNum ForkRefNum, int64_t& Size);
  static platform::OSErr SetForkPosition(platform::FSIORefNum ForkRefNum, int64_t Position);
  static platform::OSErr GetForkPosition(platform::FSIORefNum ForkRefNum, int64_t& Position);
  // At the current mark; Count 0 gives Done 0 and 0 without a system call.
  static platform::OSErr ReadFork(platform::FSIORefNum ForkRefNum, uint32_t Count, void* Buffer,
                                  uint32_t& Done);
  static platform::OSErr WriteFork(platform::FSIORefNum ForkRefNum, uint32_t Count,
                                   const void* Buffer, uint32_t& Done);
};

// TFileAPI, recorded at the module's start.
extern TClass FileAPIClass;
// The process's current folder when the module started.
extern UnicodeString StartupFolder;

// ---- files and folders ----

// The UTF-8 bytes of Path, "/" for the empty path. False (Out empty) for a
// text no path can hold: one with U+0000 or an unpaired surrogate.
bool PathToUTF8(const UnicodeString& Path, std::string& Out);
// The folder of a four-character type code, made when missing; "" when none.
UnicodeString FindFolder(uint32_t FolderType);
// The preferences folder, not made; "" when none.
UnicodeString GetPreferencesFolder();
// The running executable's path; "" when the system cannot tell.
UnicodeString GetProcessBundlePath();
// The reference's path, any length; "" when it fails or is not UTF-8.
UnicodeString FSRefToUnicode(const platform::FSRef& Ref);
// The reference of the item at Path (a link itself, not its target).
platform::OSErr PathToRef(const UnicodeString& Path, platform::FSRef& Ref);
// The item's facts into Info; Info.Ref := Ref; Name only on success.
bool RefToInfo(const platform::FSRef& Ref, TMacOSFileInfo& Info);
bool GetPathInfo(const UnicodeString& Path, TMacOSFileInfo& Info);
bool GetParentRef(const platform::FSRef& Ref, platform::FSRef& Parent);
// nullptr when the folder cannot be opened.
platform::FSIterator OpenIterator(const platform::FSRef& FolderRef, platform::FSIteratorFlags Flags);
// The next entry into Info; a non-zero code ends the iteration.
platform::OSErr NextItemInfo(platform::FSIterator Iterator, TMacOSFileInfo& Info);
// Closes and clears Iterator.
void CloseIterator(platform::FSIterator& Iterator);
// A file, or an empty folder.
platform::OSErr DeleteRef(const platform::FSRef& Ref);
bool SameRef(const platform::FSRef& A, const platform::FSRef& B);
template <class T>
void SwapPointers(T*& A, T*& B) {
  T* C = A;
  A = B;
  B = C;
}
// The name's units, at most 255 of them whatever its count says.
UnicodeString HFSNameToText(const platform::HFSUniStr255& Name);

// ---- time ----

// Seconds east of GMT of the local zone now.
int32_t GetGMTOffset();
// The same at the instant UnixSeconds (the offsets of summer and winter differ).
int32_t GetGMTOffsetAt(int64_t UnixSeconds);
// Year, month, day, hour, minute and whole seconds; DayOfWeek and Millisecond unused.
platform::CFGregorianDate DateTimeRecToGregorian(const TDateTime& Rec);
platform::CFAbsoluteTime DateTimeRecToAbsoluteTime(const TDateTime& Rec,
                                                   platform::CFTimeZoneRef TimeZone);
platform::CFAbsoluteTime UtcDateTimeRecToAbsoluteTime(const TDateTime& Rec);
platform::CFAbsoluteTime LocalDateTimeRecToAbsoluteTime(const TDateTime& Rec);
// "Y/M/D h:m:s.ms" in plain decimals, one line on standard output.
void PrintDateTimeRec(const TDateTime& Rec);

// ---- strings ----

// A new system string with a copy of Text's units; the caller releases it
// with ReleaseCFObject.
platform::CFStringRef UnicodeToCFString(const UnicodeString& Text);
// The same object under its Cocoa name.
platform::CFStringRef UnicodeToNSString(const UnicodeString& Text);
// The string's units; "" for nullptr.
UnicodeString CFStringToUnicode(platform::CFStringRef S);
// The same; Encoding does not change the result.
UnicodeString CFStringToUnicodeEnc(platform::CFStringRef S, platform::CFStringEncoding Encoding);

// ---- rectangles ----

// Left and Top truncated; Right = x + width and Bottom = y + height rounded,
// halves to even. NaN gives 0 and values beyond 32 bits saturate.
TRect NSRectToRect(const NSRect& R);
NSRect RectToNSRect(const TRect& R);

void macFileAPI_Init();
void macFileAPI_Final();
