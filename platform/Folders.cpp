// The tree removal walks folders by descriptor. Each folder is entered with
// openat(O_DIRECTORY | O_NOFOLLOW) relative to its parent's descriptor, so a
// link is never entered, whether it was there from the start or was swapped in
// between the look at an entry and the open: the open fails with ELOOP or
// ENOTDIR and the entry is unlinked as the link (or file) it now is. Files and
// links are removed by unlinkat on the raw name, folders by
// unlinkat(AT_REMOVEDIR) from their parent once their descriptor walk is done.
// The stack of open folders is explicit, so depth costs no call stack, and each
// descriptor is closed when its folder is left. A folder whose removal fails
// as not empty after a pass that removed something is read again (entries can
// slip past a reader while its folder changes); a pass that removed nothing
// ends its folder. Success is judged at the end by looking at the path itself.

#include "platform/Folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/FolderResolver.h"

#ifndef KX_BUNDLE_ID
#define KX_BUNDLE_ID ""
#endif

namespace platform {

namespace {

constexpr int kFolderOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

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

class TreeRemover {
 public:
  explicit TreeRemover(int TopParent) : FTopParent(TopParent) {}
  ~TreeRemover() {
    for (Frame& F : FStack) closedir(F.Dir);
  }

  void Run(const char* Leaf) {
    RemoveEntry(FTopParent, Leaf, DT_UNKNOWN);
    while (!FStack.empty()) {
      Frame& F = FStack.back();
      errno = 0;
      if (const dirent* E = readdir(F.Dir)) {
        const char* N = E->d_name;
        if (N[0] == '.' && (N[1] == 0 || (N[1] == '.' && N[2] == 0))) continue;
        // d_name stays valid: nothing reads this folder again before the call returns.
        RemoveEntry(dirfd(F.Dir), N, E->d_type);
      } else {
        EndPass();
      }
    }
  }

 private:
  struct Frame {
    DIR* Dir;
    std::string Name;       // the folder's name in its parent
    bool Removed = false;   // something was removed in the current pass
  };

  int ParentFd() const {
    return FStack.size() >= 2 ? dirfd(FStack[FStack.size() - 2].Dir) : FTopParent;
  }
  void NoteRemoved() {
    if (!FStack.empty()) FStack.back().Removed = true;
  }

  // The folder on top of the stack has been read to its end.
  void EndPass() {
    Frame& F = FStack.back();
    if (unlinkat(ParentFd(), F.Name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      if ((errno == ENOTEMPTY || errno == EEXIST) && F.Removed) {
        F.Removed = false;
        rewinddir(F.Dir);
        return;
      }
      closedir(F.Dir);
      FStack.pop_back();
      return;
    }
    closedir(F.Dir);
    FStack.pop_back();
    NoteRemoved();
  }

  // Removes entry Name of folder Fd: a file or link at once, a folder by
  // pushing it for the walk. Type is the entry's d_type (DT_UNKNOWN: look).
  void RemoveEntry(int Fd, const char* Name, unsigned char Type) {
    bool IsFolder = Type == DT_DIR;
    if (Type == DT_UNKNOWN) {
      struct stat St;
      if (fstatat(Fd, Name, &St, AT_SYMLINK_NOFOLLOW) != 0) return;  // gone, or left
      IsFolder = S_ISDIR(St.st_mode);
    }
    if (!IsFolder) {
      if (unlinkat(Fd, Name, 0) == 0) return NoteRemoved();
      if (errno != EISDIR) return;  // gone, or left in place
      // It became a folder since it was read: walk it like one.
    }
    const int Sub = openat(Fd, Name, kFolderOpen);
    if (Sub < 0) {
      if (errno == ELOOP || errno == ENOTDIR) {
        // A link or file now stands there: remove it as such, never follow it.
        if (unlinkat(Fd, Name, 0) == 0) NoteRemoved();
        return;
      }
      // Unreadable (or out of descriptors): an empty folder can still go.
      if (unlinkat(Fd, Name, AT_REMOVEDIR) == 0) NoteRemoved();
      return;
    }
    struct stat St;
    if (fstat(Sub, &St) != 0 || (FHaveDevice && St.st_dev != FDevice)) {
      close(Sub);  // a mount point inside the tree is never entered
      return;
    }
    if (!FHaveDevice) {
      FDevice = St.st_dev;
      FHaveDevice = true;
    }
    DIR* Dir = fdopendir(Sub);
    if (!Dir) {
      close(Sub);
      return;
    }
    FStack.push_back(Frame{Dir, Name});
  }

  int FTopParent;
  std::vector<Frame> FStack;
  dev_t FDevice = 0;
  bool FHaveDevice = false;
};

bool CopyAt(int SrcDir, const char* SrcName, int DstDir, const char* DstName);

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

bool CopyFolder(int Src, int Dst) {
  DIR* Dir = fdopendir(Src);
  if (!Dir) {
    close(Src);
    return false;
  }
  bool Ok = true;
  while (const dirent* E = readdir(Dir)) {
    const char* N = E->d_name;
    if (N[0] == '.' && (N[1] == 0 || (N[1] == '.' && N[2] == 0))) continue;
    if (!CopyAt(dirfd(Dir), N, Dst, N)) Ok = false;
  }
  closedir(Dir);
  return Ok;
}

bool CopyAt(int SrcDir, const char* SrcName, int DstDir, const char* DstName) {
  struct stat St;
  if (fstatat(SrcDir, SrcName, &St, AT_SYMLINK_NOFOLLOW) != 0) return false;
  const mode_t Perm = St.st_mode & 07777;
  if (S_ISLNK(St.st_mode)) {
    std::vector<char> Target(size_t(St.st_size > 0 ? St.st_size : 255) + 1);
    const ssize_t N = readlinkat(SrcDir, SrcName, Target.data(), Target.size());
    if (N < 0 || size_t(N) >= Target.size()) return false;
    Target[size_t(N)] = 0;
    return symlinkat(Target.data(), DstDir, DstName) == 0;
  }
  if (S_ISREG(St.st_mode)) {
    const int In = openat(SrcDir, SrcName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (In < 0) return false;
    const int Out = openat(DstDir, DstName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Perm);
    if (Out < 0) {
      close(In);
      return false;
    }
    bool Ok = CopyFileData(In, Out);
    Ok = fchmod(Out, Perm) == 0 && Ok;
    close(In);
    Ok = close(Out) == 0 && Ok;
    return Ok;
  }
  if (S_ISDIR(St.st_mode)) {
    if (mkdirat(DstDir, DstName, 0700) != 0) return false;
    const int Src = openat(SrcDir, SrcName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int Dst = openat(DstDir, DstName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool Ok = Src >= 0 && Dst >= 0;
    if (Ok) {
      Ok = CopyFolder(Src, Dst);  // takes Src
      Ok = fchmod(Dst, Perm) == 0 && Ok;
    } else if (Src >= 0) {
      close(Src);
    }
    if (Dst >= 0) close(Dst);
    return Ok;
  }
  return false;  // devices, pipes and sockets are not copied
}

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
  const int Parent = open(ParentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Parent < 0) return errno == ENOENT || errno == ENOTDIR;  // no parent: nothing is there
  {
    TreeRemover Remover(Parent);
    Remover.Run(Leaf.c_str());
  }
  struct stat St;
  const bool Gone = fstatat(Parent, Leaf.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
  close(Parent);
  return Gone;
}

bool Folders::CopyItem(const std::string& Source, const std::string& Dest) {
  if (Source.empty() || Dest.empty() || Source.find('\0') != std::string::npos ||
      Dest.find('\0') != std::string::npos)
    return false;
  struct stat St;
  if (lstat(Dest.c_str(), &St) == 0) return false;
  return CopyAt(AT_FDCWD, Source.c_str(), AT_FDCWD, Dest.c_str());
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
