/*
 * Carbon file calls turned into POSIX ones, with errno values mapped to OSErr codes. StatAt
 * gathers an item's facts, MakeRef stores its identity in a reference, and later calls compare
 * that identity again, through CheckedFacts or on a freshly opened descriptor, before they act.
 * Catalog calls turn the same facts into Mac records. A fork number is a plain file descriptor
 * listed in a shared set under a mutex: FSOpenFork adds it, the other fork calls refuse numbers
 * not listed, and FSCloseFork removes it. Names cross between raw bytes and UTF-16 through the
 * CFString bridge, and dates are moved between the 1904, 1970 and Core Foundation epochs.
 */
#include "platform/CarbonFiles.h"

#include "platform/CFString.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

namespace platform {

// Made by FSOpenIterator and freed by FSCloseIterator; it owns Dir, and through it the folder's
// descriptor.
struct OpaqueFSIterator {
  DIR* Dir;
  std::string Path;  // the folder's path, the prefix of its entries' references
  uint64_t Device;
  // Given out as the parent's number for the entries, so the folder needs no further stat.
  uint64_t Inode;
};

namespace {

// Seconds from 1904-01-01 (the Mac's epoch) to 1970-01-01.
constexpr int64_t kMacEpochToUnix = 2082844800;

// The facts of one item, from statx where the kernel has it and lets it be called.
struct Facts {
  uint32_t Mode = 0, Uid = 0, Gid = 0;
  uint64_t Device = 0, Inode = 0, Size = 0, Blocks = 0;
  timespec Access{}, Modify{}, Change{}, Birth{};
  // Stays false when the facts come from fstatat, which has no birth time; the creation date is
  // then left zero.
  bool HasBirth = false;
};

// Several errno values share one code. ELOOP counts as not found because opening a link with
// O_NOFOLLOW fails that way; anything unlisted becomes ioErr.
OSErr ErrnoToOSErr(int E) {
  switch (E) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP: return fnfErr;
    case EACCES:
    case EPERM: return afpAccessDenied;
    case EEXIST: return dupFNErr;
    case ENOTEMPTY:
    case EBUSY: return fBsyErr;
    case ENAMETOOLONG:
    case EINVAL: return bdNamErr;
    case EROFS: return wPrErr;
    case ENOSPC:
    case EDQUOT: return dskFulErr;
    case ENOMEM: return memFullErr;
    default: return ioErr;
  }
}

// Facts of Name in folder DirFd (AT_FDCWD: Name is a path), never following a
// final link. An errno value, or 0.
int StatAt(int DirFd, const char* Name, Facts& F) {
  struct statx X;
  // AT_NO_AUTOMOUNT keeps a mere look at an item from mounting a file system there.
  if (statx(DirFd, Name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME,
            &X) == 0) {
    F.Mode = X.stx_mode;
    F.Uid = X.stx_uid;
    F.Gid = X.stx_gid;
    F.Device = DeviceNumber(X.stx_dev_major, X.stx_dev_minor);
    F.Inode = X.stx_ino;
    F.Size = X.stx_size;
    F.Blocks = X.stx_blocks;
    F.Access = {time_t(X.stx_atime.tv_sec), long(X.stx_atime.tv_nsec)};
    F.Modify = {time_t(X.stx_mtime.tv_sec), long(X.stx_mtime.tv_nsec)};
    F.Change = {time_t(X.stx_ctime.tv_sec), long(X.stx_ctime.tv_nsec)};
    // The kernel sets this mask bit only when the file system supplied a birth time, so the field
    // is not read without it.
    F.HasBirth = (X.stx_mask & STATX_BTIME) != 0;
    if (F.HasBirth) F.Birth = {time_t(X.stx_btime.tv_sec), long(X.stx_btime.tv_nsec)};
    return 0;
  }
  // A real error of the item ends here; only a statx that cannot be called falls through to
  // fstatat.
  if (!StatxUnavailable(errno)) return errno;
  struct stat S;
  if (fstatat(DirFd, Name, &S, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  F.Mode = S.st_mode;
  F.Uid = S.st_uid;
  F.Gid = S.st_gid;
  // st_dev packs major and minor differently from statx, so it is split and rebuilt; otherwise a
  // reference made by one call would not match facts from the other.
  F.Device = DeviceNumber(major(S.st_dev), minor(S.st_dev));
  F.Inode = uint64_t(S.st_ino);
  F.Size = uint64_t(S.st_size);
  F.Blocks = uint64_t(S.st_blocks);
  F.Access = S.st_atim;
  F.Modify = S.st_mtim;
  F.Change = S.st_ctim;
  return 0;
}

// The device number in the form statx reports it, for descriptors.
uint64_t DeviceOf(const struct stat& S) { return DeviceNumber(major(S.st_dev), minor(S.st_dev)); }

// Shifts the epoch to 1904 and splits the seconds into 16 high and 32 low bits. The Unix time 0 s
// and 500000000 ns gives high 0, low 2082844800 and fraction (500000000 << 16) / 1000000000 =
// 32768. Times before 1904 become zero, and those beyond 48 bits stop at the largest value.
UTCDateTime ToUTCDateTime(const timespec& T) {
  int64_t S = int64_t(T.tv_sec) + kMacEpochToUnix;
  if (S < 0) return {0, 0, 0};
  if (S > 0xFFFFFFFFFFFFLL) S = 0xFFFFFFFFFFFFLL;
  return {uint16_t(S >> 32), uint32_t(S), uint16_t((uint64_t(T.tv_nsec) << 16) / 1000000000u)};
}

// The reverse of ToUTCDateTime, rounding down. Fraction 32768 gives 500000000 ns, and the largest,
// 65535, gives 999984741, so the result stays below a full second and cannot equal UTIME_OMIT.
timespec FromUTCDateTime(const UTCDateTime& D) {
  const int64_t S = (int64_t(D.highSeconds) << 32 | D.lowSeconds) - kMacEpochToUnix;
  return {time_t(S), long((uint64_t(D.fraction) * 1000000000u) >> 16)};
}

// Path without trailing slashes; the root stays "/".
std::string TrimSlashes(std::string_view P) {
  while (P.size() > 1 && P.back() == '/') P.remove_suffix(1);
  return std::string(P);
}

std::string JoinPath(const std::string& Folder, std::string_view Name) {
  std::string R = Folder;
  // The root already ends in a slash: "/" and "a" give "/a", while "/x" and "a" give "/x/a".
  if (R.empty() || R.back() != '/') R += '/';
  R.append(Name);
  return R;
}

// The last component of a trimmed path, and the folder holding it.
std::string_view LeafOf(const std::string& P) {
  // The result is a view into P, so P must outlive it and stay unchanged.
  const size_t Slash = P.rfind('/');
  return Slash == std::string::npos ? std::string_view(P) : std::string_view(P).substr(Slash + 1);
}
// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".", the folder a relative name is
// looked up in.
std::string ParentOf(const std::string& P) {
  const size_t Slash = P.rfind('/');
  if (Slash == std::string::npos) return ".";
  return Slash == 0 ? std::string("/") : P.substr(0, Slash);
}

bool IsRootPath(const std::string& P) { return P == "/"; }

// Facts of the reference's item after checking that its path still names it.
OSErr CheckedFacts(const FSRef* Ref, Facts& F) {
  if (!Ref || Ref->Path.empty()) return paramErr;
  if (int E = StatAt(AT_FDCWD, Ref->Path.c_str(), F)) return ErrnoToOSErr(E);
  // Another item now sits at the path, so the one referred to counts as not found.
  if (F.Device != Ref->Device || F.Inode != Ref->Inode) return fnfErr;
  return noErr;
}

// Clears the whole record first, so fields with no POSIX source read as zero. That includes
// parentDirID, which callers must set after this call, not before.
void FillInfo(const Facts& F, FSCatalogInfo& I) {
  std::memset(&I, 0, sizeof I);
  I.nodeFlags = S_ISDIR(F.Mode) ? kFSNodeIsDirectoryMask : 0;
  I.volume = F.Device;
  I.nodeID = F.Inode;
  if (F.HasBirth) I.createDate = ToUTCDateTime(F.Birth);
  I.contentModDate = ToUTCDateTime(F.Modify);
  I.attributeModDate = ToUTCDateTime(F.Change);
  I.accessDate = ToUTCDateTime(F.Access);
  I.permissions.userID = F.Uid;
  I.permissions.groupID = F.Gid;
  I.permissions.mode = uint16_t(F.Mode);
  if (!S_ISDIR(F.Mode)) {
    I.dataLogicalSize = F.Size;
    // The block count is in units of 512 bytes whatever the file system's block size: 8 blocks are
    // 4096 bytes. A sparse file can have less here than its logical size.
    I.dataPhysicalSize = F.Blocks * 512u;
  }
}

void FillName(std::string_view Leaf, HFSUniStr255& N) {
  std::u16string U;
  N.length = 0;
  // A name that cannot be decoded or is too long leaves length 0, and the unicode array is then
  // not written.
  if (!FileNameToUTF16(Leaf, U) || U.size() > 255) return;
  N.length = uint16_t(U.size());
  std::memcpy(N.unicode, U.data(), U.size() * sizeof(char16_t));
}

void FillSpec(std::string_view Leaf, uint64_t ParentInode, FSSpec& S) {
  std::memset(&S, 0, sizeof S);
  S.vRefNum = -1;
  // Only the low 32 bits of the inode number fit here.
  S.parID = int32_t(uint32_t(ParentInode));
  // The name is cut by bytes, so a long one may end inside a multi-byte UTF-8 character.
  const size_t N = Leaf.size() < 63 ? Leaf.size() : 63;
  S.name[0] = uint8_t(N);
  std::memcpy(S.name + 1, Leaf.data(), N);
}

FSRef MakeRef(std::string Path, const Facts& F) { return FSRef{std::move(Path), F.Device, F.Inode}; }

// ---- fork reference numbers: only descriptors this module opened are accepted ----

std::mutex& ForkLock() {
  static std::mutex M;
  return M;
}
// To be touched only while ForkLock is held.
std::set<int>& OpenForks() {
  static std::set<int> S;
  return S;
}
bool IsOpenFork(FSIORefNum N) {
  std::lock_guard<std::mutex> G(ForkLock());
  return OpenForks().count(N) != 0;
}

// Moves the fork's mark as a Carbon position mode asks; errors as OSErr.
OSErr Seek(int Fd, uint16_t Mode, int64_t Offset) {
  int Whence;
  // Only the low two bits choose the base; higher bits of the mode are ignored. fsAtMark leaves
  // the mark alone and disregards Offset, and the default case is fsFromMark.
  switch (Mode & 3) {
    case fsAtMark: return noErr;
    case fsFromStart: Whence = SEEK_SET; break;
    case fsFromLEOF: Whence = SEEK_END; break;
    default: Whence = SEEK_CUR; break;
  }
  return lseek(Fd, off_t(Offset), Whence) < 0 ? posErr : noErr;
}

// Reads into Into or writes From (the other is nullptr) at the position the
// mode gives, until Count bytes moved, the end of the fork (eofErr) or an error.
OSErr TransferFork(FSIORefNum Fork, uint16_t Mode, int64_t Offset, uint32_t Count, uint8_t* Into,
                   const uint8_t* From, uint32_t* ActualCount) {
  // Cleared before the checks, so a call refused early reports no bytes moved.
  if (ActualCount) *ActualCount = 0;
  if (!IsOpenFork(Fork)) return rfNumErr;
  // Null buffers are accepted for a count of zero; such a call only moves the mark.
  if (!Into && !From && Count) return paramErr;
  if (OSErr E = Seek(Fork, Mode, Offset)) return E;
  uint32_t Done = 0;
  OSErr Result = noErr;
  // One system call may move fewer bytes than asked, so the loop goes on from Done. Reading 16
  // bytes from the start of a 10-byte file takes 10, then gets 0 and ends with eofErr and an
  // actual count of 10.
  while (Done < Count) {
    const ssize_t N = Into ? read(Fork, Into + Done, Count - Done)
                           : write(Fork, From + Done, Count - Done);
    if (N < 0) {
      // A signal interrupted the call before any byte moved, so it is simply repeated.
      if (errno == EINTR) continue;
      Result = ErrnoToOSErr(errno);
      break;
    }
    if (N == 0) {
      Result = eofErr;
      break;
    }
    Done += uint32_t(N);
  }
  // Set after an error too, since earlier rounds may have moved bytes.
  if (ActualCount) *ActualCount = Done;
  return Result;
}

// A new item named by UTF-16 Name in Parent: its path, or an error.
OSErr ChildPath(const FSRef* Parent, uint32_t NameLength, const char16_t* Name, std::string& Out) {
  Facts F;
  if (OSErr E = CheckedFacts(Parent, F)) return E;
  if (!S_ISDIR(F.Mode)) return dirNFErr;
  if (NameLength == 0 || NameLength > 255 || !Name) return bdNamErr;
  std::string Bytes;
  if (!UTF16ToFileName(std::u16string_view(Name, NameLength), Bytes)) return bdNamErr;
  // These names would lead to the folder itself, to its parent or into another folder instead of
  // naming a direct child.
  if (Bytes == "." || Bytes == ".." || Bytes.find('/') != std::string::npos) return bdNamErr;
  Out = JoinPath(Parent->Path, Bytes);
  return noErr;
}

// Looks at the item just created to learn its identity. The outputs are written only once that
// worked, and each may be null.
OSErr RefOfNew(const std::string& Path, FSRef* NewRef, FSSpec* NewSpec, uint64_t ParentInode,
               uint64_t* Inode) {
  Facts F;
  if (int E = StatAt(AT_FDCWD, Path.c_str(), F)) return ErrnoToOSErr(E);
  if (NewSpec) FillSpec(LeafOf(Path), ParentInode, *NewSpec);
  if (Inode) *Inode = F.Inode;
  if (NewRef) *NewRef = MakeRef(Path, F);
  return noErr;
}

}  // namespace

// ---- names ----

// Both directions go through the system string bridge, whose file-system
// conversions are the strict standard UTF-8 ones.
bool FileNameToUTF16(std::string_view B, std::u16string& Out) {
  Out.clear();
  CFStringRef S = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const uint8_t*>(B.data()),
                                          CFIndex(B.size()), kCFStringEncodingUTF8, false);
  if (!S) return false;
  Out.resize(size_t(CFStringGetLength(S)));
  // The length counts UTF-16 units, so Out has the exact size and gets no terminator.
  if (!Out.empty()) CFStringGetCharacters(S, CFRangeMake(0, CFIndex(Out.size())), Out.data());
  CFRelease(S);
  return true;
}

bool UTF16ToFileName(std::u16string_view T, std::string& Out) {
  // The string borrows T's characters, and kCFAllocatorNull keeps it from freeing them; it is
  // released before the function returns, while T is still valid.
  CFStringRef S =
      CFStringCreateWithCharactersNoCopy(kCFAllocatorDefault, T.data(), CFIndex(T.size()), kCFAllocatorNull);
  // Sized for the longest possible result, then cut below to the bytes up to the terminator, or to
  // nothing on failure.
  Out.resize(size_t(CFStringGetMaximumSizeOfFileSystemRepresentation(S)));
  const bool Ok = CFStringGetFileSystemRepresentation(S, Out.data(), CFIndex(Out.size()));
  CFRelease(S);
  Out.resize(Ok ? std::strlen(Out.c_str()) : 0);
  return Ok;
}

// ---- references and catalog facts ----

OSStatus FSPathMakeRef(const char* Path, FSRef* Ref, bool* IsDirectory) {
  if (!Path || !*Path || !Ref) return paramErr;
  // A trailing slash would make the system follow a final link.
  std::string P = TrimSlashes(Path);
  Facts F;
  if (int E = StatAt(AT_FDCWD, P.c_str(), F)) return ErrnoToOSErr(E);
  if (IsDirectory) *IsDirectory = S_ISDIR(F.Mode);
  *Ref = MakeRef(std::move(P), F);
  return noErr;
}

OSStatus FSRefCopyPath(const FSRef* Ref, std::string& Path) {
  Facts F;
  if (OSErr E = CheckedFacts(Ref, F)) return E;
  Path = Ref->Path;
  return noErr;
}

OSStatus FSRefMakePath(const FSRef* Ref, uint8_t* Path, uint32_t MaxPathSize) {
  if (!Path || MaxPathSize == 0) return paramErr;
  std::string P;
  if (OSStatus E = FSRefCopyPath(Ref, P)) return E;
  // The terminator needs a byte as well: a path of 4 bytes takes a MaxPathSize of at least 5.
  if (P.size() >= MaxPathSize) return pathTooLongErr;
  std::memcpy(Path, P.c_str(), P.size() + 1);
  return noErr;
}

// Compares the stored identities without asking the file system. Paths play no part, so two hard
// links to one file count as the same item.
OSErr FSCompareFSRefs(const FSRef* A, const FSRef* B) {
  if (!A || !B) return paramErr;
  return A->Device == B->Device && A->Inode == B->Inode ? noErr : errFSRefsDifferent;
}

OSErr FSGetCatalogInfo(const FSRef* Ref, FSCatalogInfoBitmap WhichInfo, FSCatalogInfo* Info,
                       HFSUniStr255* OutName, FSSpec* Spec, FSRef* ParentRef) {
  Facts F;
  if (OSErr E = CheckedFacts(Ref, F)) return E;
  const bool Root = IsRootPath(Ref->Path);
  Facts Parent;
  // The parent costs a second stat, so it is looked up only for an output that uses it. WhichInfo
  // decides nothing else: the other facts are filled in whenever Info is given.
  const bool WantParent = ParentRef || Spec || (Info && (WhichInfo & kFSCatInfoParentDirID));
  if (WantParent && !Root) {
    if (int E = StatAt(AT_FDCWD, ParentOf(Ref->Path).c_str(), Parent)) return ErrnoToOSErr(E);
  }
  if (Info) {
    FillInfo(F, *Info);
    // Zero when the parent was not asked for.
    if (!Root) Info->parentDirID = Parent.Inode;
  }
  const std::string_view Leaf = Root ? std::string_view("/") : LeafOf(Ref->Path);
  // The root has an empty Unicode name but appears as "/" in the spec.
  if (OutName) FillName(Root ? std::string_view() : Leaf, *OutName);
  if (Spec) FillSpec(Leaf, Parent.Inode, *Spec);
  // Must stay last: Leaf points into Ref->Path, which is replaced here when a caller passes one
  // reference as both Ref and ParentRef to walk upwards. For the root, the other outputs are
  // already filled when fnfErr is returned.
  if (ParentRef) {
    if (Root) return fnfErr;
    *ParentRef = MakeRef(ParentOf(Ref->Path), Parent);
  }
  return noErr;
}

OSErr FSSetCatalogInfo(const FSRef* Ref, FSCatalogInfoBitmap WhichInfo, const FSCatalogInfo* Info) {
  if (!Info) return paramErr;
  Facts F;
  if (OSErr E = CheckedFacts(Ref, F)) return E;
  // UTIME_OMIT tells utimensat to leave that date alone, so setting one date does not disturb the
  // other.
  timespec Times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (WhichInfo & kFSCatInfoAccessDate) Times[0] = FromUTCDateTime(Info->accessDate);
  if (WhichInfo & kFSCatInfoContentMod) Times[1] = FromUTCDateTime(Info->contentModDate);
  // Neither supported date was asked for, which counts as success.
  if (Times[0].tv_nsec == UTIME_OMIT && Times[1].tv_nsec == UTIME_OMIT) return noErr;
  if (utimensat(AT_FDCWD, Ref->Path.c_str(), Times, AT_SYMLINK_NOFOLLOW) != 0)
    return ErrnoToOSErr(errno);
  return noErr;
}

// ---- iterating ----

OSErr FSOpenIterator(const FSRef* Container, FSIteratorFlags Flags, FSIterator* Iterator) {
  if (!Iterator) return paramErr;
  *Iterator = nullptr;
  if (Flags != kFSIterateFlat) return errFSBadIteratorFlags;
  if (!Container || Container->Path.empty()) return paramErr;
  const int Fd = open(Container->Path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // With these flags a final link or a plain file fails to open, and both are reported as not
  // being a folder.
  if (Fd < 0) return errno == ENOTDIR || errno == ELOOP ? dirNFErr : ErrnoToOSErr(errno);
  struct stat S;
  // The identity is checked on the open descriptor, so a change of the path after the open cannot
  // matter.
  if (fstat(Fd, &S) != 0 || DeviceOf(S) != Container->Device || S.st_ino != Container->Inode) {
    close(Fd);
    return fnfErr;
  }
  // On success the DIR owns Fd and closedir closes it; on failure Fd is still ours to close.
  DIR* D = fdopendir(Fd);
  if (!D) {
    close(Fd);
    return memFullErr;
  }
  auto* It = new (std::nothrow) OpaqueFSIterator{D, Container->Path, Container->Device,
                                                 Container->Inode};
  if (!It) {
    closedir(D);
    return memFullErr;
  }
  *Iterator = It;
  return noErr;
}

OSErr FSCloseIterator(FSIterator Iterator) {
  if (!Iterator) return paramErr;
  closedir(Iterator->Dir);
  delete Iterator;
  return noErr;
}

OSErr FSGetCatalogInfoBulk(FSIterator Iterator, uint32_t MaximumObjects, uint32_t* ActualObjects,
                           bool* ContainerChanged, FSCatalogInfoBitmap, FSCatalogInfo* CatalogInfos,
                           FSRef* Refs, FSSpec* Specs, HFSUniStr255* Names) {
  if (ActualObjects) *ActualObjects = 0;
  if (ContainerChanged) *ContainerChanged = false;
  if (!Iterator) return paramErr;
  if (MaximumObjects == 0) return errFSBadItemCount;
  // Entries are looked up relative to this descriptor, so their facts come from the opened folder
  // even if its path has changed.
  const int Fd = dirfd(Iterator->Dir);
  uint32_t N = 0;
  while (N < MaximumObjects) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    dirent* E = readdir(Iterator->Dir);
    if (!E) {
      // With entries already gathered, an error ends the batch and those entries are still
      // delivered.
      if (errno != 0 && N == 0) return ErrnoToOSErr(errno);
      break;
    }
    const std::string_view Name(E->d_name);
    if (Name == "." || Name == "..") continue;
    Facts F;
    if (StatAt(Fd, E->d_name, F) != 0) continue;  // gone since it was listed
    if (CatalogInfos) {
      FillInfo(F, CatalogInfos[N]);
      CatalogInfos[N].parentDirID = Iterator->Inode;
    }
    if (Names) FillName(Name, Names[N]);
    if (Specs) FillSpec(Name, Iterator->Inode, Specs[N]);
    if (Refs) Refs[N] = MakeRef(JoinPath(Iterator->Path, Name), F);
    // Counted only here, so skipped entries leave no gaps in the arrays.
    ++N;
  }
  if (ActualObjects) *ActualObjects = N;
  // A short last batch is still noErr. Five entries read two at a time give 2, 2 and 1, and the
  // fourth call gives errFSNoMoreItems.
  return N == 0 ? errFSNoMoreItems : noErr;
}

// ---- making and deleting ----

OSErr FSDeleteObject(const FSRef* Ref) {
  if (!Ref || Ref->Path.empty()) return paramErr;
  const std::string& P = Ref->Path;
  if (IsRootPath(P)) return fBsyErr;
  const std::string_view Leaf = LeafOf(P);
  // Such a path has no name of its own for the item that could be removed from the parent.
  if (Leaf.empty() || Leaf == "." || Leaf == "..") return bdNamErr;
  // The check and the unlink go through one descriptor of the parent, so the
  // item deleted is the one checked even when the parent's path changes meanwhile.
  const int Parent = open(ParentOf(P).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Parent < 0) return ErrnoToOSErr(errno);
  const std::string LeafZ(Leaf);
  Facts F;
  OSErr Result = noErr;
  if (int E = StatAt(Parent, LeafZ.c_str(), F)) {
    Result = ErrnoToOSErr(E);
  } else if (F.Device != Ref->Device || F.Inode != Ref->Inode) {
    Result = fnfErr;
  } else if (unlinkat(Parent, LeafZ.c_str(), S_ISDIR(F.Mode) ? AT_REMOVEDIR : 0) != 0) {
    Result = ErrnoToOSErr(errno);
  }
  close(Parent);
  return Result;
}

OSErr FSCreateFileUnicode(const FSRef* Parent, uint32_t NameLength, const char16_t* Name,
                          FSCatalogInfoBitmap, const FSCatalogInfo*, FSRef* NewRef,
                          FSSpec* NewSpec) {
  std::string Path;
  if (OSErr E = ChildPath(Parent, NameLength, Name, Path)) return E;
  // O_EXCL makes creation fail when the name exists, even as a dangling link, so nothing is
  // overwritten. The process's umask reduces the mode.
  const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (Fd < 0) return ErrnoToOSErr(errno);
  close(Fd);
  return RefOfNew(Path, NewRef, NewSpec, Parent->Inode, nullptr);
}

OSErr FSCreateDirectoryUnicode(const FSRef* Parent, uint32_t NameLength, const char16_t* Name,
                               FSCatalogInfoBitmap, const FSCatalogInfo*, FSRef* NewRef,
                               FSSpec* NewSpec, uint32_t* NewDirID) {
  std::string Path;
  if (OSErr E = ChildPath(Parent, NameLength, Name, Path)) return E;
  if (mkdir(Path.c_str(), 0777) != 0) return ErrnoToOSErr(errno);
  uint64_t Inode = 0;
  OSErr E = RefOfNew(Path, NewRef, NewSpec, Parent->Inode, &Inode);
  // Inode 4294967301 (2^32 + 5) is given as 5.
  if (E == noErr && NewDirID) *NewDirID = uint32_t(Inode);
  return E;
}

// ---- forks ----

OSErr FSOpenFork(const FSRef* Ref, uint32_t ForkNameLength, const char16_t*, int8_t Permissions,
                 FSIORefNum* ForkRefNum) {
  if (!ForkRefNum) return paramErr;
  *ForkRefNum = -1;
  if (ForkNameLength != 0) return errFSForkNotFound;
  Facts F;
  if (OSErr E = CheckedFacts(Ref, F)) return E;
  if (!S_ISREG(F.Mode)) return notAFileErr;
  int Flags;
  // fsCurPerm and fsRdWrPerm both try reading and writing first; only fsCurPerm may settle for
  // reading below.
  switch (Permissions & 3) {
    case fsRdPerm: Flags = O_RDONLY; break;
    case fsWrPerm: Flags = O_WRONLY; break;
    default: Flags = O_RDWR; break;
  }
  int Fd = open(Ref->Path.c_str(), Flags | O_NOFOLLOW | O_CLOEXEC);
  if (Fd < 0 && (Permissions & 3) == fsCurPerm && (errno == EACCES || errno == EROFS))
    Fd = open(Ref->Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (Fd < 0) return ErrnoToOSErr(errno);
  struct stat S;
  // The item may have been swapped between CheckedFacts and the open, so the opened file itself is
  // compared.
  if (fstat(Fd, &S) != 0 || DeviceOf(S) != Ref->Device || S.st_ino != Ref->Inode) {
    close(Fd);
    return fnfErr;
  }
  {
    // Listed before the number is handed out, as the other fork calls refuse unlisted ones.
    std::lock_guard<std::mutex> G(ForkLock());
    OpenForks().insert(Fd);
  }
  *ForkRefNum = Fd;
  return noErr;
}

OSErr FSCloseFork(FSIORefNum ForkRefNum) {
  {
    std::lock_guard<std::mutex> G(ForkLock());
    // Taken off the list before the close: once closed, the kernel may give the same number to
    // another FSOpenFork, whose entry a later erase would remove.
    if (OpenForks().erase(ForkRefNum) == 0) return rfNumErr;
  }
  return close(ForkRefNum) == 0 ? noErr : ioErr;
}

OSErr FSSetForkSize(FSIORefNum ForkRefNum, uint16_t PositionMode, int64_t PositionOffset) {
  if (!IsOpenFork(ForkRefNum)) return rfNumErr;
  int64_t Size = PositionOffset;
  // Turns the mode into an absolute size. For a 100-byte fork, fsFromLEOF with offset -20 gives
  // 80.
  switch (PositionMode & 3) {
    case fsFromStart: break;
    case fsFromLEOF: {
      struct stat S;
      if (fstat(ForkRefNum, &S) != 0) return ioErr;
      Size = int64_t(S.st_size) + PositionOffset;
      break;
    }
    default: {
      const off_t Mark = lseek(ForkRefNum, 0, SEEK_CUR);
      if (Mark < 0) return posErr;
      // fsAtMark makes the mark itself the new size and ignores the offset.
      Size = int64_t(Mark) + ((PositionMode & 3) == fsFromMark ? PositionOffset : 0);
      break;
    }
  }
  if (Size < 0) return posErr;
  // Growing fills the new part with zeros; the mark does not move in either case.
  return ftruncate(ForkRefNum, off_t(Size)) == 0 ? noErr : ErrnoToOSErr(errno);
}

OSErr FSGetForkSize(FSIORefNum ForkRefNum, int64_t* ForkSize) {
  if (!ForkSize) return paramErr;
  if (!IsOpenFork(ForkRefNum)) return rfNumErr;
  struct stat S;
  if (fstat(ForkRefNum, &S) != 0) return ioErr;
  *ForkSize = int64_t(S.st_size);
  return noErr;
}

OSErr FSSetForkPosition(FSIORefNum ForkRefNum, uint16_t PositionMode, int64_t PositionOffset) {
  if (!IsOpenFork(ForkRefNum)) return rfNumErr;
  // Seek would take fsAtMark as "do not move", so it becomes fsFromMark here and the offset counts
  // from the mark.
  return Seek(ForkRefNum, PositionMode == fsAtMark ? fsFromMark : PositionMode, PositionOffset);
}

OSErr FSGetForkPosition(FSIORefNum ForkRefNum, int64_t* Position) {
  if (!Position) return paramErr;
  if (!IsOpenFork(ForkRefNum)) return rfNumErr;
  // Seeking by zero from the current place moves nothing and returns the mark.
  const off_t Mark = lseek(ForkRefNum, 0, SEEK_CUR);
  if (Mark < 0) return posErr;
  *Position = int64_t(Mark);
  return noErr;
}

OSErr FSReadFork(FSIORefNum ForkRefNum, uint16_t PositionMode, int64_t PositionOffset,
                 uint32_t RequestCount, void* Buffer, uint32_t* ActualCount) {
  // The null From makes TransferFork read; FSWriteFork passes a null Into instead.
  return TransferFork(ForkRefNum, PositionMode, PositionOffset, RequestCount,
                      static_cast<uint8_t*>(Buffer), nullptr, ActualCount);
}

OSErr FSWriteFork(FSIORefNum ForkRefNum, uint16_t PositionMode, int64_t PositionOffset,
                  uint32_t RequestCount, const void* Buffer, uint32_t* ActualCount) {
  return TransferFork(ForkRefNum, PositionMode, PositionOffset, RequestCount, nullptr,
                      static_cast<const uint8_t*>(Buffer), ActualCount);
}

// ---- folders and the process ----

OSErr FSFindFolder(int16_t, OSType FolderType, bool CreateFolder, FSRef* Ref) {
  if (!Ref) return paramErr;
  const std::string Path = ResolveFolderPath(FolderType, ProcessFolderEnvironment());
  if (Path.empty()) return fnfErr;
  // Has to come before the reference is made, since FSPathMakeRef needs an existing item.
  if (CreateFolder && !CreateFolderPath(Path)) return dirNFErr;
  return OSErr(FSPathMakeRef(Path.c_str(), Ref, nullptr));
}

OSErr GetCurrentProcess(ProcessSerialNumber* PSN) {
  if (!PSN) return paramErr;
  *PSN = {0, kCurrentProcess};
  return noErr;
}

OSStatus GetProcessBundleLocation(const ProcessSerialNumber* PSN, FSRef* Location) {
  if (!PSN || !Location) return paramErr;
  if (PSN->highLongOfPSN != 0 || PSN->lowLongOfPSN != kCurrentProcess) return procNotFound;
  std::string Buf(256, '\0');
  for (;;) {
    const ssize_t N = readlink("/proc/self/exe", Buf.data(), Buf.size());
    if (N < 0) return procNotFound;
    // readlink cuts a long target silently and adds no terminator, so a completely filled buffer
    // may hold only part of it. The size is then doubled, 256 to 512 and so on, and the link read
    // again.
    if (size_t(N) < Buf.size()) {
      Buf.resize(size_t(N));
      break;
    }
    Buf.resize(Buf.size() * 2);
  }
  return FSPathMakeRef(Buf.c_str(), Location, nullptr);
}

std::string CurrentDirectoryBytes() {
  std::string Buf(256, '\0');
  for (;;) {
    if (getcwd(Buf.data(), Buf.size())) return std::string(Buf.c_str());
    // ERANGE means the buffer was too small and is worth another try; other errors give up with an
    // empty string.
    if (errno != ERANGE) return {};
    Buf.resize(Buf.size() * 2);
  }
}

// ---- dates ----

OSStatus UCConvertCFAbsoluteTimeToUTCDateTime(CFAbsoluteTime Time, UTCDateTime* Out) {
  if (!Out) return paramErr;
  // Seconds since 1904 in 48 bits with a 16-bit fraction.
  const double Since1904 = Time + double(kMacEpochToUnix) + kCFAbsoluteTimeIntervalSince1970;
  // Written as a negation so that NaN is refused too. The upper bound is 2^48, the first value the
  // 48-bit seconds cannot hold.
  if (!(Since1904 >= 0.0) || Since1904 >= 281474976710656.0) return paramErr;
  // Time 0.5 is 2082844800 + 978307200 = 3061152000 whole seconds, which fit in the low word, and
  // a fraction of 0.5 * 65536 = 32768.
  const uint64_t Whole = uint64_t(Since1904);
  *Out = {uint16_t(Whole >> 32), uint32_t(Whole),
          uint16_t((Since1904 - double(Whole)) * 65536.0)};
  return noErr;
}

OSStatus UCConvertUTCDateTimeToCFAbsoluteTime(const UTCDateTime* In, CFAbsoluteTime* Out) {
  if (!In || !Out) return paramErr;
  // Whole seconds below 2^48 are exact in a double, so the epochs are subtracted first and the
  // small fraction is added last, where it loses the least precision.
  const uint64_t Whole = uint64_t(In->highSeconds) << 32 | In->lowSeconds;
  *Out = (double(Whole) - double(kMacEpochToUnix) - kCFAbsoluteTimeIntervalSince1970) +
         double(In->fraction) / 65536.0;
  return noErr;
}

}  // namespace platform
