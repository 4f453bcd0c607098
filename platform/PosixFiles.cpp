/*
 * Wraps POSIX calls on descriptors, paths and folders, reporting failure as -1, false or nullopt.
 * Facts about a single path and about folder entries both pass through FillFacts, so they have the
 * same form. Only FolderReader keeps state between calls: the open directory stream its methods
 * share.
 */
#include "platform/PosixFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

FileTime ToFileTime(const timespec& T) { return FileTime{int64_t(T.tv_sec), int32_t(T.tv_nsec)}; }

void FillFacts(const struct stat& St, PathFacts& F) {
  F.IsDirectory = S_ISDIR(St.st_mode);
  F.IsLink = S_ISLNK(St.st_mode);
  F.Size = int64_t(St.st_size);
  F.Mode = uint32_t(St.st_mode);
  F.Access = ToFileTime(St.st_atim);
  F.Modify = ToFileTime(St.st_mtim);
  F.Change = ToFileTime(St.st_ctim);
}

}  // namespace

// ---- descriptors ----

int OpenFileDescriptor(const char* Path, OpenFlags Flags) {
  // O_CLOEXEC goes into open itself, so no other thread can fork and exec while the descriptor is
  // still inheritable.
  int Mode = (Flags.Write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  if (Flags.Create) Mode |= O_CREAT;
  if (Flags.Truncate) Mode |= O_TRUNC;
  if (Flags.Exclusive) Mode |= O_EXCL;
  int Fd;
  do Fd = open(Path, Mode, 0666);
  while (Fd < 0 && errno == EINTR);
  return Fd;
}

void CloseDescriptor(int Fd) {
  // Linux releases the descriptor even when close reports EINTR: never retry.
  if (Fd >= 0) close(Fd);
}

int64_t ReadDescriptor(int Fd, void* Buffer, size_t Count) {
  ssize_t N;
  // EINTR means no byte was moved, so a retry neither skips nor repeats data. A short count is
  // returned as it is.
  do N = read(Fd, Buffer, Count);
  while (N < 0 && errno == EINTR);
  return int64_t(N);
}

int64_t WriteDescriptor(int Fd, const void* Buffer, size_t Count) {
  ssize_t N;
  do N = write(Fd, Buffer, Count);
  while (N < 0 && errno == EINTR);
  return int64_t(N);
}

// Offset may be negative from Current or End: -10 from the End of a 100-byte file gives 90.
int64_t SeekDescriptor(int Fd, int64_t Offset, SeekFrom From) {
  const int Whence = From == SeekFrom::Start ? SEEK_SET : From == SeekFrom::End ? SEEK_END : SEEK_CUR;
  return int64_t(lseek(Fd, off_t(Offset), Whence));
}

int64_t DescriptorSize(int Fd) {
  struct stat St;
  if (fstat(Fd, &St) != 0) return -1;
  return int64_t(St.st_size);
}

// A Size above the present length extends the file with zero bytes; the descriptor's offset stays
// put.
bool TruncateDescriptor(int Fd, int64_t Size) {
  int R;
  do R = ftruncate(Fd, off_t(Size));
  while (R != 0 && errno == EINTR);
  return R == 0;
}

// ---- path facts ----

bool StatPath(const char* Path, bool FollowLinks, PathFacts& Facts) {
  struct stat St;
  if ((FollowLinks ? stat(Path, &St) : lstat(Path, &St)) != 0) return false;
  FillFacts(St, Facts);
  return true;
}

bool ChangeMode(const char* Path, uint32_t Mode) { return chmod(Path, mode_t(Mode)) == 0; }

bool RenamePath(const char* OldPath, const char* NewPath) { return rename(OldPath, NewPath) == 0; }

bool ChangeDirectory(const char* Path) { return chdir(Path) == 0; }

std::optional<std::string> EnvironmentValue(const char* Name) {
  const char* V = std::getenv(Name);
  if (!V) return std::nullopt;
  return std::string(V);
}

// ---- folder listing ----

FolderReader::~FolderReader() {
  if (FDir) closedir(static_cast<DIR*>(FDir));
}

bool FolderReader::Open(const char* Path) {
  if (FDir) closedir(static_cast<DIR*>(FDir));
  FDir = nullptr;
  const int Fd = open(Path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return false;
  FDir = fdopendir(Fd);
  // Once fdopendir succeeds the stream owns Fd and closedir closes it; only on failure must it be
  // closed here.
  if (!FDir) close(Fd);
  return FDir != nullptr;
}

bool FolderReader::NextName(std::string& Name) {
  if (!FDir) return false;
  const dirent* E = readdir(static_cast<DIR*>(FDir));
  if (!E) return false;
  Name.assign(E->d_name);
  return true;
}

bool FolderReader::Next(std::string& Name, PathFacts& Facts, bool& HasFacts) {
  if (!NextName(Name)) return false;
  const int Fd = dirfd(static_cast<DIR*>(FDir));
  struct stat St;
  // The second call serves links that cannot be followed, so IsLink is true only for those.
  // Without facts, Facts keeps its earlier values.
  HasFacts = fstatat(Fd, Name.c_str(), &St, 0) == 0 ||
             fstatat(Fd, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0;
  if (HasFacts) FillFacts(St, Facts);
  return true;
}

}  // namespace platform
