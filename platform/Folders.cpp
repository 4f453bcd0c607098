// Tree removal: a depth-first walk by descriptor over the folders on the
// current path (the levels), the top first. Removing a folder's contents is
// the same walk with the top kept: the top is its first level, and where a
// folder would be removed the top is listed afresh instead. Invariants:
// - Every folder descriptor the walk holds was reached from the top's parent
//   by openat(O_DIRECTORY | O_NOFOLLOW) of one raw name after another, each
//   folder found to be the one first entered under that name (device, inode,
//   mount). So no link is ever entered, whether there from the start or
//   swapped in between a look and an open (the open fails with ELOOP or
//   ENOTDIR and the entry is unlinked as what it now is), and no folder moved
//   in while its level was closed is taken for the one that left.
// - No mount point inside the tree is entered, a bind mount of the same file
//   system included. Mount ids come from statx, and where it gives none
//   (before Linux 5.8, or where a sandbox's filter refuses it) from
//   name_to_handle_at, else from the descriptor's /proc/self/fdinfo entry.
//   A folder whose mount none of them tells counts as a mount point: a top
//   is not entered, nor a folder inside. What is not entered stays, so the
//   answer is False.
// - At most MaxOpenLevels levels hold a descriptor, fewer once the process
//   runs short of descriptors (an open of a level, or the fdinfo look above,
//   fails with EMFILE or ENFILE): from then on one fewer than held one then,
//   so that beside a new level's descriptor one stays free for that look.
//   Where no level can be closed to free one, the look tells nothing and the
//   folder counts as a mount point. Going deeper closes the shallowest open
//   level; a closed level needed again is reopened by name from the nearest
//   open one above it, with the identity check above. A level reads its
//   folder's whole listing when it starts a pass, so its place survives a
//   close.
// - Files and links go by unlinkat on the raw name, a folder by
//   unlinkat(AT_REMOVEDIR) from its parent once its entries are done. A folder
//   still not empty after a pass that removed something and left nothing
//   behind is read again (entries can slip past a listing while the folder
//   changes); otherwise it ends. A kept top counts as not empty when its
//   fresh listing finds anything. Success of a tree removal is judged at the
//   end by looking at the path itself; a kept top succeeds when a listing
//   found it empty.
// What depth costs: neither descriptors beyond the bound nor call stack, but
// memory for the names and listings of the levels on the path, and time: a
// chain D levels deep is walked down again by name about D / MaxOpenLevels
// times, some D * D / (2 * MaxOpenLevels) opens in all (more under a lower
// bound).
//
// The walks "below" a base reach the parent of their item the same way:
// from the base's descriptor, openat(O_DIRECTORY | O_NOFOLLOW) of one name
// after another, so a link on the way stops them before anything is touched;
// the item is then handled relative to that parent.
//
// Copying walks the source with an explicit stack too, so depth costs no call
// stack; it holds two descriptors (source and copy) per level of depth.

#include "platform/Folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/CarbonFiles.h"
#include "platform/FolderResolver.h"
#include "platform/PosixFiles.h"

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000  // Linux 5.8's statx attribute, for older headers
#endif

#ifndef KX_BUNDLE_ID
#define KX_BUNDLE_ID ""
#endif

namespace platform {

namespace {

constexpr int kFolderOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr size_t MaxOpenLevels = 64;

bool IsDotOrDotDot(const char* N) { return N[0] == '.' && (N[1] == 0 || (N[1] == '.' && N[2] == 0)); }

// Path split into its parent folder and its last part, trailing slashes
// ignored. False for a path that names no removable item: "", the root, or a
// last part "." or "..".
bool SplitItemPath(const std::string& Path, std::string& Parent, std::string& Leaf) {
  if (Path.empty() || Path.find('\0') != std::string::npos) return false;
  std::string_view Rest(Path);
  while (!Rest.empty() && Rest.back() == '/') Rest.remove_suffix(1);
  if (Rest.empty()) return false;
  const size_t Slash = Rest.rfind('/');
  const std::string_view Last = Slash == std::string_view::npos ? Rest : Rest.substr(Slash + 1);
  if (Last == "." || Last == "..") return false;
  Leaf.assign(Last);
  if (Slash == std::string_view::npos) {
    Parent.assign(1, '.');
    return true;
  }
  std::string_view Head = Rest.substr(0, Slash);
  while (!Head.empty() && Head.back() == '/') Head.remove_suffix(1);
  if (Head.empty())
    Parent.assign(1, '/');
  else
    Parent.assign(Head);
  return true;
}

// What makes a folder the same folder: device, inode and mount id (0 while
// MountKnown is false: nothing could tell it); and whether the kernel says
// it is the root of a mount (false where it cannot tell).
struct FolderId {
  uint64_t Device = 0, Inode = 0, Mount = 0;
  bool MountKnown = false;
  bool MountRoot = false;
  bool operator==(const FolderId&) const = default;
  // Only two known mounts can be the same: a folder whose mount is unknown
  // may be a bind mount of the same file system, which the device number
  // does not tell apart.
  bool OnSameMount(const FolderId& O) const {
    return MountKnown && O.MountKnown && Device == O.Device && Mount == O.Mount;
  }
};

// The mount id of the item of descriptor Fd (an O_PATH one too) where statx
// gives none: the number statx gives as STATX_MNT_ID, from the kernel's
// older interfaces. name_to_handle_at comes first, asked for no handle
// bytes: it fills the mount id even when the handle does not fit
// (EOVERFLOW), and fails without one on a file system that has no handles
// (EOPNOTSUPP), a kernel without the call or a sandbox that refuses it
// (ENOSYS, EPERM: any failure will do). Then the "mnt_id:" line of the
// descriptor's /proc/self/fdinfo entry. False when neither tells; that look
// needs a descriptor of its own, so it tells nothing while the process has
// none free (NoDescriptor then set, so the caller can free one and ask
// again), and the folder stays as a possible mount point.
bool MountIdOf(int Fd, uint64_t& Mount, bool& NoDescriptor) {
  NoDescriptor = false;
  file_handle Handle{};  // handle_bytes 0
  int HandleMount = -1;
  if ((name_to_handle_at(Fd, "", &Handle, &HandleMount, AT_EMPTY_PATH) == 0 || errno == EOVERFLOW) &&
      HandleMount >= 0) {
    Mount = uint64_t(HandleMount);
    return true;
  }
  const int Info = open(("/proc/self/fdinfo/" + std::to_string(Fd)).c_str(), O_RDONLY | O_CLOEXEC);
  if (Info < 0) {
    NoDescriptor = errno == EMFILE || errno == ENFILE;
    return false;
  }
  char Text[1024];  // a folder's entry is a few short lines: pos, flags, mnt_id, ino
  size_t Got = 0;
  int64_t N;
  while (Got < sizeof Text && (N = ReadDescriptor(Info, Text + Got, sizeof Text - Got)) > 0) Got += size_t(N);
  close(Info);
  // "mnt_id:" is never the first line (that is "pos:").
  const std::string_view All(Text, Got);
  size_t At = All.find("\nmnt_id:");
  if (At == std::string_view::npos) return false;
  At = All.find_first_not_of(" \t", At + sizeof "\nmnt_id:" - 1);
  if (At == std::string_view::npos) return false;
  return std::from_chars(All.data() + At, All.data() + All.size(), Mount).ec == std::errc();
}

// The identity of the folder of descriptor Fd. statx tells everything since
// Linux 5.8; before, the mount id comes from MountIdOf (statx missing
// entirely before 4.11, or refused by a sandbox's filter: the rest from
// fstat). False when the folder cannot be looked at. NoDescriptor tells
// whether the mount is unknown only for want of a free descriptor.
bool IdOf(int Fd, FolderId& Id, bool& NoDescriptor) {
  Id = {};
  NoDescriptor = false;
  struct statx X;
  if (statx(Fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &X) == 0) {
    Id.Device = DeviceNumber(X.stx_dev_major, X.stx_dev_minor);
    Id.Inode = X.stx_ino;
    Id.MountRoot = (X.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (X.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    if (X.stx_mask & STATX_MNT_ID) {
      Id.Mount = X.stx_mnt_id;
      Id.MountKnown = true;
      return true;
    }
  } else {
    struct stat S;
    if (!StatxUnavailable(errno) || fstat(Fd, &S) != 0) return false;
    Id.Device = DeviceNumber(major(S.st_dev), minor(S.st_dev));
    Id.Inode = uint64_t(S.st_ino);
  }
  Id.MountKnown = MountIdOf(Fd, Id.Mount, NoDescriptor);
  return true;
}

// Whether the folder of Id, an entry of the folder FolderFd, is a mount
// point there, or may be: the kernel says so, it lies on another mount
// (another file system, or the same one bound there), or the mount of
// either cannot be told.
bool IsMountPointIn(const FolderId& Id, int FolderFd) {
  FolderId Holder;
  bool NoDescriptor;  // ignored: asked for the top's parent, while no level is open to close
  return Id.MountRoot || !IdOf(FolderFd, Holder, NoDescriptor) || !Id.OnSameMount(Holder);
}

class TreeRemover {
 public:
  explicit TreeRemover(int TopParent) : FTopParent(TopParent) {}
  ~TreeRemover() {
    for (Level& L : FLevels)
      if (L.Dir) closedir(L.Dir);
  }

  // Removes the item Leaf of the top's parent. A top that is a mount point
  // is not entered, like one inside: it stays whole.
  void Run(const char* Leaf) {
    RemoveEntry(FTopParent, Leaf, DT_UNKNOWN);
    Walk();
  }

  // Removes what is inside the folder Leaf of the top's parent and keeps it;
  // true when it was found empty at the end. A link or file at Leaf, or a
  // folder other than Expected, is left alone.
  bool RunKeepingTop(const char* Leaf, const std::optional<Folders::ItemId>& Expected) {
    FKeepTop = true;
    const int Fd = OpenLevel(-1, Leaf);
    if (Fd < 0 || !Enter(Fd, Leaf)) return false;
    const FolderId& Top = FLevels[0].Id;
    if (Expected && (Top.Device != Expected->Device || Top.Inode != Expected->Inode)) {
      Pop();
      return false;
    }
    Walk();
    return FTopEmpty;
  }

 private:
  void Walk() {
    while (!FLevels.empty()) {
      const size_t Deepest = FLevels.size() - 1;
      if (!Reach(Deepest)) continue;
      Level& L = FLevels[Deepest];
      if (L.Next == L.Entries.size()) {
        EndPass();
        continue;
      }
      const Entry E = std::move(L.Entries[L.Next++]);
      RemoveEntry(dirfd(L.Dir), E.Name.c_str(), E.Type);
    }
  }

  struct Entry {
    std::string Name;
    unsigned char Type;  // d_type
  };
  struct Level {
    std::string Name;            // in the folder above
    FolderId Id;                 // as first entered
    DIR* Dir = nullptr;          // null while closed
    std::vector<Entry> Entries;  // this pass's listing
    size_t Next = 0;             // the next entry to remove
    bool Removed = false;        // this pass removed an entry
    bool Left = false;           // this pass left an entry in place
  };

  // The descriptor of level Index - 1 (the top's parent for 0); it must be open.
  int ParentFd(size_t Index) const { return Index ? dirfd(FLevels[Index - 1].Dir) : FTopParent; }

  // The outcome for an entry of the deepest level.
  void Note(bool Gone) {
    if (FLevels.empty()) return;
    (Gone ? FLevels.back().Removed : FLevels.back().Left) = true;
  }

  // Starts a pass over the folder of L, which is open.
  static void List(Level& L) {
    L.Entries.clear();
    L.Next = 0;
    L.Removed = L.Left = false;
    rewinddir(L.Dir);
    errno = 0;
    while (const dirent* E = readdir(L.Dir)) {
      if (!IsDotOrDotDot(E->d_name)) L.Entries.push_back({E->d_name, E->d_type});
      errno = 0;
    }
    if (errno != 0) L.Left = true;  // unseen entries: no second pass will see them either
  }

  void Close(Level& L) {
    closedir(L.Dir);
    L.Dir = nullptr;
    --FOpen;
  }

  // Closes the shallowest open level above level Below; false when none is open.
  bool CloseShallowest(size_t Below) {
    for (size_t I = 0; I < Below; ++I)
      if (FLevels[I].Dir) {
        Close(FLevels[I]);
        return true;
      }
    return false;
  }

  // Opens folder Name of the folder of level Parent (-1: the top's parent) as
  // a new level's descriptor, closing levels above Parent to stay in bounds,
  // and more where the process has run out of descriptors (LowerBoundAndClose).
  int OpenLevel(ptrdiff_t Parent, const char* Name) {
    const size_t Below = Parent < 0 ? 0 : size_t(Parent);
    CloseToBound(Below);
    for (;;) {
      const int Fd = openat(Parent < 0 ? FTopParent : dirfd(FLevels[size_t(Parent)].Dir), Name, kFolderOpen);
      if (Fd >= 0 || (errno != EMFILE && errno != ENFILE)) return Fd;
      if (!LowerBoundAndClose(Below, FOpen)) {
        errno = EMFILE;
        return -1;
      }
    }
  }

  // For when the process holds all the descriptors it may while Held levels
  // hold one (a new level's counted): lowers the bound so that from now on
  // at most Held - 1 do, leaving one free beside a new level's descriptor for
  // IdOf's look at /proc/self/fdinfo, and closes open levels above level
  // Below to get under it; false when none could be closed.
  bool LowerBoundAndClose(size_t Below, size_t Held) {
    FMaxOpen = std::min(FMaxOpen, Held > 0 ? Held - 1 : 0);
    return CloseToBound(Below);
  }

  // Closes the shallowest open levels above level Below until a new level
  // fits under FMaxOpen, or none is left to close; whether any was closed.
  bool CloseToBound(size_t Below) {
    bool Closed = false;
    while (FOpen >= FMaxOpen && CloseShallowest(Below)) Closed = true;
    return Closed;
  }

  // IdOf for Fd, a new level's descriptor that OpenLevel(Parent, ...) gave.
  // Where the mount is unknown for want of a descriptor for the look at
  // /proc/self/fdinfo, the process holds all it may: levels above Parent are
  // closed to free one, and the look is made again. Where none can be
  // closed, the mount stays unknown.
  bool NewLevelIdOf(ptrdiff_t Parent, int Fd, FolderId& Id) {
    const size_t Below = Parent < 0 ? 0 : size_t(Parent);
    bool NoDescriptor;
    if (!IdOf(Fd, Id, NoDescriptor)) return false;
    while (NoDescriptor && LowerBoundAndClose(Below, FOpen + 1))
      if (!IdOf(Fd, Id, NoDescriptor)) return false;
    return true;
  }

  // Makes level Index open, reopening the closed levels down to it. False
  // when one of them is no longer there: the path is cut above it.
  bool Reach(size_t Index) {
    size_t I = Index + 1;
    while (I > 0 && !FLevels[I - 1].Dir) --I;
    for (; I <= Index; ++I) {
      Level& L = FLevels[I];
      const int Fd = OpenLevel(ptrdiff_t(I) - 1, L.Name.c_str());
      FolderId Id;
      if (Fd >= 0 && NewLevelIdOf(ptrdiff_t(I) - 1, Fd, Id) && Id == L.Id) L.Dir = fdopendir(Fd);
      if (!L.Dir) {
        if (Fd >= 0) close(Fd);
        while (FLevels.size() > I) Pop();
        return false;
      }
      ++FOpen;
    }
    return true;
  }

  void Pop() {
    if (FLevels.back().Dir) Close(FLevels.back());
    FLevels.pop_back();
  }

  // The deepest level's listing is done: remove its folder, or list it again.
  void EndPass() {
    const size_t Index = FLevels.size() - 1;
    if (Index == 0 && FKeepTop) return EndTopPass();
    if (Index > 0 && !FLevels[Index - 1].Dir) {
      Close(FLevels[Index]);  // not needed to remove it: room to reopen the parent
      if (!Reach(Index - 1)) return;
    }
    Level& L = FLevels[Index];
    if (unlinkat(ParentFd(Index), L.Name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
      Pop();
      return Note(true);
    }
    if ((errno == ENOTEMPTY || errno == EEXIST) && L.Removed && !L.Left) {
      if (Reach(Index)) List(L);
      return;
    }
    Pop();
    Note(false);
  }

  // The kept top's listing is done (it is open, as the deepest level): the
  // walk ends when a fresh listing finds it empty, and otherwise goes on with
  // that listing on the terms of a folder that would not go.
  void EndTopPass() {
    Level& L = FLevels[0];
    const bool Again = L.Removed && !L.Left;
    List(L);
    if (L.Entries.empty() && !L.Left) {
      FTopEmpty = true;
      Pop();
    } else if (!Again) {
      Pop();
    }
  }

  // Removes entry Name of the deepest level's folder Fd (of the top's parent
  // for the top): a file or link at once, a folder by making it a level.
  // Type is the entry's d_type (DT_UNKNOWN: look).
  void RemoveEntry(int Fd, const char* Name, unsigned char Type) {
    bool IsFolder = Type == DT_DIR;
    if (Type == DT_UNKNOWN) {
      struct stat St;
      if (fstatat(Fd, Name, &St, AT_SYMLINK_NOFOLLOW) != 0) return Note(errno == ENOENT);
      IsFolder = S_ISDIR(St.st_mode);
    }
    if (!IsFolder) {
      if (unlinkat(Fd, Name, 0) == 0 || errno == ENOENT) return Note(true);
      if (errno != EISDIR) return Note(false);
      // It became a folder since it was listed: walk it like one.
    }
    const int Sub = OpenLevel(ptrdiff_t(FLevels.size()) - 1, Name);
    if (Sub < 0) {
      if (errno == ELOOP || errno == ENOTDIR)  // a link or file now: remove it as such
        return Note(unlinkat(Fd, Name, 0) == 0 || errno == ENOENT);
      // Unreadable, or no descriptor to be had: an empty folder can still go.
      return Note(unlinkat(Fd, Name, AT_REMOVEDIR) == 0 || errno == ENOENT);
    }
    if (!Enter(Sub, Name)) Note(false);
  }

  // Makes the folder of descriptor Fd, entry Name of the deepest level's
  // folder (of the top's parent for the top), the new deepest level and lists
  // it. False, with Fd closed, for a mount point inside the tree, which is
  // never entered, and for a top that is a mount point when the top is
  // removed (not only emptied); a folder whose mount cannot be told counts
  // as one. So a kept top of unknown mount is emptied of all but its folders.
  bool Enter(int Fd, const char* Name) {
    FolderId Id;
    DIR* Dir = nullptr;
    if (NewLevelIdOf(ptrdiff_t(FLevels.size()) - 1, Fd, Id) &&
        (FLevels.empty() ? FKeepTop || !IsMountPointIn(Id, FTopParent) : Id.OnSameMount(FLevels.front().Id)))
      Dir = fdopendir(Fd);
    if (!Dir) {
      close(Fd);
      return false;
    }
    Level& L = FLevels.emplace_back();
    L.Name = Name;
    L.Id = Id;
    L.Dir = Dir;
    ++FOpen;
    List(L);
    return true;
  }

  int FTopParent;
  std::vector<Level> FLevels;       // the folders on the current path, the top first
  size_t FOpen = 0;                 // levels holding a descriptor
  size_t FMaxOpen = MaxOpenLevels;  // the bound on FOpen, lowered by LowerBoundAndClose
  bool FKeepTop = false;            // the top is emptied (entered even when a mount point), not removed
  bool FTopEmpty = false;           // a listing found the kept top empty
};

// Removes the item Leaf of the folder Parent with the tree walk; true when
// nothing is left there afterwards.
bool RemoveTreeAt(int Parent, const char* Leaf) {
  {
    TreeRemover Remover(Parent);
    Remover.Run(Leaf);
  }
  struct stat St;
  return fstatat(Parent, Leaf, &St, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

enum class BelowWalk { Open, Missing, Blocked, Refused };

bool IsPlainName(const std::string& N) {
  return !N.empty() && N != "." && N != ".." && N.find('/') == std::string::npos &&
         N.find('\0') == std::string::npos;
}

// Whether an error of a look-up means that nothing is there: the name is
// missing, or something that is no folder stands where a folder was needed.
bool MeansMissing(int Err) { return Err == ENOENT || Err == ENOTDIR; }

// Opens the folder at Path, links followed, one part at a time from the root
// (or the working folder for a relative path), so a path of any length is
// reached as long as each part is a name the file system takes. The
// descriptor only locates (O_PATH): like a path look-up it needs the right to
// search each folder, not to read it, and serves as the folder of the *at
// calls. -1 with errno set when a part cannot be opened as a folder.
int OpenFolderByParts(const std::string& Path) {
  constexpr int Flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  int Fd = open(Path.empty() || Path[0] != '/' ? "." : "/", Flags);
  size_t Pos = 0;
  while (Fd >= 0 && Pos < Path.size()) {
    const size_t Slash = Path.find('/', Pos);
    const size_t End = Slash == std::string::npos ? Path.size() : Slash;
    const std::string Part = Path.substr(Pos, End - Pos);
    Pos = End + 1;
    if (Part.empty() || Part == ".") continue;
    const int Next = openat(Fd, Part.c_str(), Flags);
    const int Err = errno;
    close(Fd);
    errno = Err;
    Fd = Next;
  }
  return Fd;
}

// What stands at Name in Parent where the walk wanted a folder that is no
// link, the open having failed with ENOTDIR: Missing for a file or a link to
// no folder, Blocked for a link to a folder (the walk never goes through it)
// or when the look fails.
BelowWalk NoFolderAt(int Parent, const char* Name) {
  struct stat St;
  if (fstatat(Parent, Name, &St, AT_SYMLINK_NOFOLLOW) != 0) return MeansMissing(errno) ? BelowWalk::Missing : BelowWalk::Blocked;
  if (!S_ISLNK(St.st_mode)) return BelowWalk::Missing;
  if (fstatat(Parent, Name, &St, 0) != 0) return MeansMissing(errno) ? BelowWalk::Missing : BelowWalk::Blocked;
  return S_ISDIR(St.st_mode) ? BelowWalk::Blocked : BelowWalk::Missing;
}

// Opens the folder that holds the last of Names below Base: Base by its parts
// (OpenFolderByParts), then each further name from the folder before it,
// never through a link. Open: Parent holds the descriptor. Missing: a name on
// the way is not there, or is a file or a link to no folder. Blocked: a name
// on the way is a link to a folder, or could not be looked at (any other
// error). Refused: an empty Base or Names, or a name that is no plain entry
// name.
BelowWalk OpenParentBelow(const std::string& Base, std::span<const std::string> Names, int& Parent) {
  if (Base.empty() || Base.find('\0') != std::string::npos || Names.empty()) return BelowWalk::Refused;
  for (const std::string& N : Names)
    if (!IsPlainName(N)) return BelowWalk::Refused;
  int Fd = OpenFolderByParts(Base);
  if (Fd < 0) return MeansMissing(errno) ? BelowWalk::Missing : BelowWalk::Blocked;
  for (size_t I = 0; I + 1 < Names.size(); ++I) {
    // Locating only, as a path look-up would: searching a folder on the way
    // needs no right to read it.
    const int Next = openat(Fd, Names[I].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    BelowWalk Why = BelowWalk::Open;
    if (Next < 0) Why = errno == ENOTDIR ? NoFolderAt(Fd, Names[I].c_str()) : MeansMissing(errno) ? BelowWalk::Missing : BelowWalk::Blocked;
    close(Fd);
    if (Next < 0) return Why;
    Fd = Next;
  }
  Parent = Fd;
  return BelowWalk::Open;
}

// Whether the folder Name of Parent holds nothing: nullopt when it cannot be
// opened or read to the end. A final link is followed only with Follow.
std::optional<bool> IsEmptyFolderAt(int Parent, const char* Name, bool Follow = false) {
  const int Fd = openat(Parent, Name, Follow ? kFolderOpen & ~O_NOFOLLOW : kFolderOpen);
  if (Fd < 0) return std::nullopt;
  DIR* Dir = fdopendir(Fd);
  if (!Dir) {
    close(Fd);
    return std::nullopt;
  }
  std::optional<bool> Empty = true;
  errno = 0;
  while (const dirent* E = readdir(Dir)) {
    if (!IsDotOrDotDot(E->d_name)) {
      Empty = false;
      break;
    }
    errno = 0;
  }
  if (Empty == true && errno != 0) Empty.reset();  // a failed read, not the listing's end
  closedir(Dir);
  return Empty;
}

bool CopyFileData(int In, int Out) {
  std::vector<char> Buf(1 << 16);
  for (;;) {
    ssize_t N;
    do N = read(In, Buf.data(), Buf.size());
    while (N < 0 && errno == EINTR);
    if (N < 0) return false;
    if (N == 0) return true;
    for (ssize_t Done = 0; Done < N;) {
      ssize_t W = write(Out, Buf.data() + Done, size_t(N - Done));
      if (W < 0 && errno == EINTR) continue;
      if (W <= 0) return false;
      Done += W;
    }
  }
}

// Copies an item with everything in it, by an explicit stack of the folders
// being copied. A failed entry makes the answer false; the rest is copied.
class TreeCopier {
 public:
  ~TreeCopier() {
    for (Pair& P : FStack) {
      closedir(P.Src);
      close(P.Dst);
    }
  }

  bool Run(int SrcDir, const char* SrcName, int DstDir, const char* DstName) {
    CopyEntry(SrcDir, SrcName, DstDir, DstName);
    while (!FStack.empty()) {
      Pair& P = FStack.back();
      errno = 0;
      if (const dirent* E = readdir(P.Src)) {
        // d_name stays valid: nothing reads this folder again before the call returns.
        if (!IsDotOrDotDot(E->d_name)) CopyEntry(dirfd(P.Src), E->d_name, P.Dst, E->d_name);
        continue;
      }
      FOk = errno == 0 && fchmod(P.Dst, P.Perm) == 0 && FOk;
      closedir(P.Src);
      FOk = close(P.Dst) == 0 && FOk;
      FStack.pop_back();
    }
    return FOk;
  }

 private:
  struct Pair {
    DIR* Src;
    int Dst;
    mode_t Perm;  // the copy's permission bits, set once it is filled
  };

  // Copies a file or link at once; makes a folder and stacks it to be filled.
  void CopyEntry(int SrcDir, const char* SrcName, int DstDir, const char* DstName) {
    struct stat St;
    if (fstatat(SrcDir, SrcName, &St, AT_SYMLINK_NOFOLLOW) != 0) {
      FOk = false;
      return;
    }
    const mode_t Perm = St.st_mode & 07777;
    if (S_ISLNK(St.st_mode)) {
      std::vector<char> Target(size_t(St.st_size > 0 ? St.st_size : 255) + 1);
      const ssize_t N = readlinkat(SrcDir, SrcName, Target.data(), Target.size());
      if (N < 0 || size_t(N) >= Target.size()) {
        FOk = false;
        return;
      }
      Target[size_t(N)] = 0;
      FOk = symlinkat(Target.data(), DstDir, DstName) == 0 && FOk;
    } else if (S_ISREG(St.st_mode)) {
      const int In = openat(SrcDir, SrcName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      const int Out =
          In < 0 ? -1 : openat(DstDir, DstName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Perm);
      bool Ok = Out >= 0 && CopyFileData(In, Out);
      Ok = Out >= 0 && fchmod(Out, Perm) == 0 && Ok;
      if (In >= 0) close(In);
      if (Out >= 0) Ok = close(Out) == 0 && Ok;
      FOk = Ok && FOk;
    } else if (S_ISDIR(St.st_mode)) {
      if (mkdirat(DstDir, DstName, 0700) != 0) {
        FOk = false;
        return;
      }
      const int Src = openat(SrcDir, SrcName, kFolderOpen);
      const int Dst = openat(DstDir, DstName, kFolderOpen);
      DIR* Dir = Src >= 0 && Dst >= 0 ? fdopendir(Src) : nullptr;
      if (!Dir) {
        if (Src >= 0) close(Src);
        if (Dst >= 0) close(Dst);
        FOk = false;
        return;
      }
      FStack.push_back({Dir, Dst, Perm});
    } else {
      FOk = false;  // devices, pipes and sockets are not copied
    }
  }

  std::vector<Pair> FStack;
  bool FOk = true;
};

}  // namespace

std::string Folders::StandardFolder(uint32_t Directory, uint32_t DomainMask) {
  if ((DomainMask & NSUserDomainMask) == 0) return {};
  OSType Type;
  switch (Directory) {
    case NSDocumentDirectory: Type = kDocumentsFolderType; break;
    case NSCachesDirectory: Type = kCachedDataFolderType; break;
    case NSApplicationSupportDirectory: Type = kApplicationSupportFolderType; break;
    default: return {};
  }
  return ResolveFolderPath(Type, ProcessFolderEnvironment());
}

std::string Folders::Home() {
  return ResolveFolderPath(kCurrentUserFolderType, ProcessFolderEnvironment());
}

std::string Folders::BundleId() { return KX_BUNDLE_ID; }

bool Folders::RemoveTree(const std::string& Path) {
  std::string ParentPath, Leaf;
  if (!SplitItemPath(Path, ParentPath, Leaf)) return false;
  const int Parent = OpenFolderByParts(ParentPath);
  if (Parent < 0) return MeansMissing(errno);  // no parent: nothing is there
  const bool Gone = RemoveTreeAt(Parent, Leaf.c_str());
  close(Parent);
  return Gone;
}

bool Folders::RemoveTreeBelow(const std::string& Base, std::span<const std::string> Names) {
  int Parent = -1;
  switch (OpenParentBelow(Base, Names, Parent)) {
    case BelowWalk::Refused:
    case BelowWalk::Blocked: return false;
    case BelowWalk::Missing: return true;
    case BelowWalk::Open: break;
  }
  const bool Gone = RemoveTreeAt(Parent, Names.back().c_str());
  close(Parent);
  return Gone;
}

namespace {

// One unlinkat of the last name with Flags, relative to its parent as the
// walk below Base reaches it; true when it removed the name.
bool UnlinkBelow(const std::string& Base, std::span<const std::string> Names, int Flags) {
  int Parent = -1;
  if (OpenParentBelow(Base, Names, Parent) != BelowWalk::Open) return false;
  const bool Removed = unlinkat(Parent, Names.back().c_str(), Flags) == 0;
  close(Parent);
  return Removed;
}

}  // namespace

bool Folders::RemoveEmptyFolderBelow(const std::string& Base, std::span<const std::string> Names) {
  // AT_REMOVEDIR takes only an empty folder and never a link (ENOTDIR).
  return UnlinkBelow(Base, Names, AT_REMOVEDIR);
}

bool Folders::RemoveNonFolderBelow(const std::string& Base, std::span<const std::string> Names) {
  // Without AT_REMOVEDIR a folder is refused (EISDIR); a link goes itself.
  return UnlinkBelow(Base, Names, 0);
}

Folders::ItemKind Folders::KindBelow(const std::string& Base, std::span<const std::string> Names, bool ListFolder) {
  int Parent = -1;
  switch (OpenParentBelow(Base, Names, Parent)) {
    case BelowWalk::Refused:
    case BelowWalk::Blocked: return ItemKind::Unknown;
    case BelowWalk::Missing: return ItemKind::None;
    case BelowWalk::Open: break;
  }
  const char* Leaf = Names.back().c_str();
  ItemKind Kind = ItemKind::Other;
  struct stat St;
  if (fstatat(Parent, Leaf, &St, AT_SYMLINK_NOFOLLOW) != 0) {
    Kind = MeansMissing(errno) ? ItemKind::None : ItemKind::Unknown;
  } else if (S_ISDIR(St.st_mode)) {
    Kind = ItemKind::Folder;
    if (ListFolder) {
      const std::optional<bool> Empty = IsEmptyFolderAt(Parent, Leaf);
      Kind = !Empty ? ItemKind::Unknown : *Empty ? ItemKind::EmptyFolder : ItemKind::Folder;
    }
  } else if (ListFolder && S_ISLNK(St.st_mode)) {
    // What the link leads to is looked at, read only: a folder that holds
    // something makes it a FolderLink.
    if (fstatat(Parent, Leaf, &St, 0) != 0) {
      if (!MeansMissing(errno) && errno != ELOOP) Kind = ItemKind::Unknown;
    } else if (S_ISDIR(St.st_mode)) {
      const std::optional<bool> Empty = IsEmptyFolderAt(Parent, Leaf, true);
      Kind = !Empty ? ItemKind::Unknown : *Empty ? ItemKind::Other : ItemKind::FolderLink;
    }
  }
  close(Parent);
  return Kind;
}

bool Folders::RemoveContents(const std::string& Path, std::optional<ItemId> Expected) {
  std::string ParentPath, Leaf;
  if (!SplitItemPath(Path, ParentPath, Leaf)) return false;
  const int Parent = OpenFolderByParts(ParentPath);
  if (Parent < 0) return false;
  bool Empty;
  {
    TreeRemover Remover(Parent);
    Empty = Remover.RunKeepingTop(Leaf.c_str(), Expected);
  }
  close(Parent);
  return Empty;
}

bool Folders::CopyItem(const std::string& Source, const std::string& Dest) {
  if (Source.empty() || Dest.empty() || Source.find('\0') != std::string::npos ||
      Dest.find('\0') != std::string::npos)
    return false;
  struct stat St;
  if (lstat(Dest.c_str(), &St) == 0) return false;
  return TreeCopier().Run(AT_FDCWD, Source.c_str(), AT_FDCWD, Dest.c_str());
}

std::optional<std::string> Folders::LocalizedName(const std::string& Path) {
  struct stat St;
  if (Path.empty() || Path.find('\0') != std::string::npos || lstat(Path.c_str(), &St) != 0)
    return std::nullopt;
  std::string Parent, Leaf;
  if (!SplitItemPath(Path, Parent, Leaf)) return std::nullopt;
  return Leaf;
}

}  // namespace platform
