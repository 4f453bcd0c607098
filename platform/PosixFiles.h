#pragma once
// The POSIX file calls the framework's file streams, path facts and folder
// listings stand on. Paths are file-system representations: UTF-8 bytes, of
// which the caller has already refused any that cannot name a path. Every call
// retries when a signal interrupts it and makes its descriptors close-on-exec.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// ---- descriptors ----

struct OpenFlags {
  bool Write = false;      // read and write; otherwise read only
  bool Create = false;     // make the file when it is missing (mode 0666 less the umask)
  bool Truncate = false;   // cut an existing file to 0 bytes
  bool Exclusive = false;  // fail when the file exists
};

// A new descriptor, or -1.
int OpenFileDescriptor(const char* Path, OpenFlags Flags);
void CloseDescriptor(int Fd);
// The bytes read or written (0 at the end of a file), or -1 on an error.
int64_t ReadDescriptor(int Fd, void* Buffer, size_t Count);
int64_t WriteDescriptor(int Fd, const void* Buffer, size_t Count);
enum class SeekFrom { Start, Current, End };
// The new offset, or -1.
int64_t SeekDescriptor(int Fd, int64_t Offset, SeekFrom From);
// The size fstat reports, or -1.
int64_t DescriptorSize(int Fd);
bool TruncateDescriptor(int Fd, int64_t Size);

// ---- path facts ----

struct FileTime {
  int64_t Seconds = 0;  // since 1970-01-01 UTC
  int32_t Nanoseconds = 0;
};

struct PathFacts {
  bool IsDirectory = false;
  bool IsLink = false;  // only when links are not followed
  int64_t Size = 0;
  uint32_t Mode = 0;    // st_mode
  FileTime Access, Modify, Change;
};

// stat (FollowLinks) or lstat of Path; false when it fails.
bool StatPath(const char* Path, bool FollowLinks, PathFacts& Facts);
// chmod; false when it fails.
bool ChangeMode(const char* Path, uint32_t Mode);
// rename(2); false when it fails.
bool RenamePath(const char* OldPath, const char* NewPath);
// chdir; false when it fails.
bool ChangeDirectory(const char* Path);
// The environment variable's value; nullopt when it is unset.
std::optional<std::string> EnvironmentValue(const char* Name);

// ---- folder listing ----

// Reads one folder's entries in the system's order, "." and ".." included,
// and the facts of each through the folder's descriptor with its raw name
// (a link followed; a link whose target is missing gives the link's own facts).
class FolderReader {
 public:
  FolderReader() = default;
  ~FolderReader();
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;

  // False when the folder cannot be opened.
  bool Open(const char* Path);
  // The next entry's name; false at the end. HasFacts is false when the entry
  // vanished before its facts could be read.
  bool Next(std::string& Name, PathFacts& Facts, bool& HasFacts);
  // Next without the facts.
  bool NextName(std::string& Name);

 private:
  void* FDir = nullptr;  // DIR*
};

}  // namespace platform
