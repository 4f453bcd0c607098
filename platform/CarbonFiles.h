#pragma once
// The Carbon File Manager and the Process Manager's bundle location over
// POSIX. A file reference is the path it was made from together with the
// (device, inode) identity of the item found there; every call checks that the
// path still names that item, so a reference never acts on something swapped
// in after it was made. Symbolic links are never followed: catalog facts come
// from lstat/statx without following, the iterator reads raw names from the
// folder's descriptor and deletion is unlinkat on the parent's descriptor.
// Names are the system's raw bytes; a name that is not UTF-8 reads as an empty
// Unicode name while the reference keeps its bytes.

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/CFTime.h"
#include "platform/FolderResolver.h"
#include "platform/MacErrors.h"

namespace platform {

// A device number as statx reports it (major in the high word): the one form
// every file identity of this layer holds, whichever call produced it.
inline uint64_t DeviceNumber(uint32_t Major, uint32_t Minor) { return (uint64_t(Major) << 32) | Minor; }

// Whether Err, from a failed statx, means the call is not there to answer:
// ENOSYS from a kernel older than Linux 4.11, EPERM from a sandbox whose
// seccomp filter does not list it (older container runtimes answer so).
// statx itself never gives EPERM, so the caller then asks fstat/fstatat,
// which would give any error of the item's own again.
inline bool StatxUnavailable(int Err) { return Err == ENOSYS || Err == EPERM; }

struct FSRef {
  std::string Path;     // the bytes the reference was made from, no trailing slash
  uint64_t Device = 0;  // DeviceNumber(major, minor) of st_dev
  uint64_t Inode = 0;   // st_ino
};

// Seconds since 1904-01-01 00:00:00 UTC in 48 bits, and a 16-bit fraction.
struct UTCDateTime {
  uint16_t highSeconds;
  uint32_t lowSeconds;
  uint16_t fraction;
};

struct FSPermissionInfo {
  uint32_t userID;
  uint32_t groupID;
  uint8_t reserved1;
  uint8_t userAccess;
  uint16_t mode;  // st_mode: type bits and permissions
  uintptr_t fileSec;
};

// The catalog facts of one item. volume, parentDirID and nodeID are the
// device and inode numbers, hence wider than on the Mac.
struct FSCatalogInfo {
  uint16_t nodeFlags;
  uint64_t volume;
  uint64_t parentDirID;
  uint64_t nodeID;
  uint8_t sharingFlags;
  uint8_t userPrivileges;
  uint8_t reserved1;
  uint8_t reserved2;
  UTCDateTime createDate;  // birth time where the file system records it, else 0
  UTCDateTime contentModDate;
  UTCDateTime attributeModDate;
  UTCDateTime accessDate;
  UTCDateTime backupDate;
  FSPermissionInfo permissions;
  uint8_t finderInfo[16];
  uint8_t extFinderInfo[16];
  uint64_t dataLogicalSize;
  uint64_t dataPhysicalSize;
  uint64_t rsrcLogicalSize;
  uint64_t rsrcPhysicalSize;
  uint32_t valence;
  uint32_t textEncodingHint;
};

struct HFSUniStr255 {
  uint16_t length;
  char16_t unicode[255];
};

struct FSSpec {
  int16_t vRefNum;
  int32_t parID;
  uint8_t name[64];  // length byte, then up to 63 bytes of the raw name
};

inline constexpr uint16_t kFSNodeLockedMask = 0x0001;
inline constexpr uint16_t kFSNodeIsDirectoryMask = 0x0010;

using FSCatalogInfoBitmap = uint32_t;
inline constexpr FSCatalogInfoBitmap kFSCatInfoNone = 0;
inline constexpr FSCatalogInfoBitmap kFSCatInfoParentDirID = 0x00000008;
inline constexpr FSCatalogInfoBitmap kFSCatInfoCreateDate = 0x00000020;
inline constexpr FSCatalogInfoBitmap kFSCatInfoContentMod = 0x00000040;
inline constexpr FSCatalogInfoBitmap kFSCatInfoAccessDate = 0x00000100;

// ---- references and catalog facts ----

// The reference of the item at Path (the item itself when it is a link).
// fnfErr when nothing is there; *IsDirectory tells whether it is a folder.
OSStatus FSPathMakeRef(const char* Path, FSRef* Ref, bool* IsDirectory);
// The reference's path into Path (zero-terminated); pathTooLongErr when it
// does not fit in MaxPathSize bytes with its zero.
OSStatus FSRefMakePath(const FSRef* Ref, uint8_t* Path, uint32_t MaxPathSize);
// The same without a length limit.
OSStatus FSRefCopyPath(const FSRef* Ref, std::string& Path);
// noErr when both refer to the same item, errFSRefsDifferent otherwise.
OSErr FSCompareFSRefs(const FSRef* A, const FSRef* B);
// The item's facts, Unicode name, spec and parent reference, each when asked
// for (nullptr skips it). The root's parent is fnfErr.
OSErr FSGetCatalogInfo(const FSRef* Ref, FSCatalogInfoBitmap WhichInfo, FSCatalogInfo* Info,
                       HFSUniStr255* OutName, FSSpec* Spec, FSRef* ParentRef);
// Sets the content-modification and access dates asked for (the creation date
// cannot be set here and is passed over); a link's own dates, not its target's.
OSErr FSSetCatalogInfo(const FSRef* Ref, FSCatalogInfoBitmap WhichInfo, const FSCatalogInfo* Info);

// ---- iterating a folder ----
struct OpaqueFSIterator;
using FSIterator = OpaqueFSIterator*;
using FSIteratorFlags = uint32_t;
inline constexpr FSIteratorFlags kFSIterateFlat = 0;
inline constexpr FSIteratorFlags kFSIterateSubtree = 1;  // not offered here: errFSBadIteratorFlags

OSErr FSOpenIterator(const FSRef* Container, FSIteratorFlags Flags, FSIterator* Iterator);
OSErr FSCloseIterator(FSIterator Iterator);
// The next entries (every name once, hidden ones too, "." and ".." never);
// errFSNoMoreItems when none is left. The arrays hold MaximumObjects items.
OSErr FSGetCatalogInfoBulk(FSIterator Iterator, uint32_t MaximumObjects, uint32_t* ActualObjects,
                           bool* ContainerChanged, FSCatalogInfoBitmap WhichInfo,
                           FSCatalogInfo* CatalogInfos, FSRef* Refs, FSSpec* Specs,
                           HFSUniStr255* Names);

// ---- making and deleting ----

// A file, or an empty folder (fBsyErr when it holds anything). Never the root.
OSErr FSDeleteObject(const FSRef* Ref);
// A new empty file (dupFNErr when the name exists) in Parent.
OSErr FSCreateFileUnicode(const FSRef* Parent, uint32_t NameLength, const char16_t* Name,
                          FSCatalogInfoBitmap WhichInfo, const FSCatalogInfo* Info, FSRef* NewRef,
                          FSSpec* NewSpec);
// A new folder in Parent; *NewDirID gets its inode number (low 32 bits).
OSErr FSCreateDirectoryUnicode(const FSRef* Parent, uint32_t NameLength, const char16_t* Name,
                               FSCatalogInfoBitmap WhichInfo, const FSCatalogInfo* Info,
                               FSRef* NewRef, FSSpec* NewSpec, uint32_t* NewDirID);

// ---- forks: only the data fork (the empty fork name) exists ----
using FSIORefNum = int32_t;
inline constexpr int8_t fsCurPerm = 0, fsRdPerm = 1, fsWrPerm = 2, fsRdWrPerm = 3;
inline constexpr uint16_t fsAtMark = 0, fsFromStart = 1, fsFromLEOF = 2, fsFromMark = 3;

OSErr FSOpenFork(const FSRef* Ref, uint32_t ForkNameLength, const char16_t* ForkName,
                 int8_t Permissions, FSIORefNum* ForkRefNum);
OSErr FSCloseFork(FSIORefNum ForkRefNum);
OSErr FSSetForkSize(FSIORefNum ForkRefNum, uint16_t PositionMode, int64_t PositionOffset);
OSErr FSGetForkSize(FSIORefNum ForkRefNum, int64_t* ForkSize);
OSErr FSSetForkPosition(FSIORefNum ForkRefNum, uint16_t PositionMode, int64_t PositionOffset);
OSErr FSGetForkPosition(FSIORefNum ForkRefNum, int64_t* Position);
// eofErr when the fork ended before RequestCount bytes; *ActualCount is what was read.
OSErr FSReadFork(FSIORefNum ForkRefNum, uint16_t PositionMode, int64_t PositionOffset,
                 uint32_t RequestCount, void* Buffer, uint32_t* ActualCount);
OSErr FSWriteFork(FSIORefNum ForkRefNum, uint16_t PositionMode, int64_t PositionOffset,
                  uint32_t RequestCount, const void* Buffer, uint32_t* ActualCount);

// ---- folders and the process ----
inline constexpr int16_t kOnAppropriateDisk = -32767;
inline constexpr int16_t kUserDomain = -32763;
inline constexpr bool kCreateFolder = true, kDontCreateFolder = false;

// The reference of the folder the resolver gives for FolderType under the
// process's environment, made (mode 0700) first when CreateFolder is set.
// fnfErr when there is no such folder.
OSErr FSFindFolder(int16_t VRefNum, OSType FolderType, bool CreateFolder, FSRef* Ref);

struct ProcessSerialNumber {
  uint32_t highLongOfPSN;
  uint32_t lowLongOfPSN;
};
inline constexpr uint32_t kCurrentProcess = 2;
OSErr GetCurrentProcess(ProcessSerialNumber* PSN);
// The executable of the current process (/proc/self/exe); procNotFound for others.
OSStatus GetProcessBundleLocation(const ProcessSerialNumber* PSN, FSRef* Location);
// The process's current folder as bytes; "" when the system cannot tell.
std::string CurrentDirectoryBytes();

// ---- dates ----
OSStatus UCConvertCFAbsoluteTimeToUTCDateTime(CFAbsoluteTime Time, UTCDateTime* Out);
OSStatus UCConvertUTCDateTimeToCFAbsoluteTime(const UTCDateTime* In, CFAbsoluteTime* Out);

// ---- names: the system's file-name encoding is standard UTF-8 ----
// Strict decoding; false (Out empty) for bytes that are not UTF-8.
bool FileNameToUTF16(std::string_view Bytes, std::u16string& Out);
// Standard UTF-8 (a surrogate pair is one 4-byte sequence); false (Out empty)
// for an unpaired surrogate or U+0000, which no path can hold.
bool UTF16ToFileName(std::u16string_view Text, std::string& Out);

}  // namespace platform
