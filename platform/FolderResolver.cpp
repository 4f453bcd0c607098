#include "platform/FolderResolver.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "platform/PosixFiles.h"

namespace platform {

namespace {

// Value as a folder path: absolute, without its "." parts and its repeated and
// trailing slashes, when it names more than the root and holds no ".." part;
// "" otherwise. A ".." is refused, not resolved: where it leads depends on the
// links on the way ("/a/b/.." is the root when b links to "/x"), and a lookup
// reads no file system.
std::string UsableBase(const std::optional<std::string>& Value) {
  if (!Value || Value->empty() || (*Value)[0] != '/' || Value->find('\0') != std::string::npos) return {};
  std::string Out;
  for (std::string_view Rest(*Value); !Rest.empty();) {
    const size_t Slash = Rest.find('/');
    const std::string_view Part = Rest.substr(0, Slash);
    Rest.remove_prefix(Slash == std::string_view::npos ? Rest.size() : Slash + 1);
    if (Part.empty() || Part == ".") continue;
    if (Part == "..") return {};
    Out += '/';
    Out += Part;
  }
  return Out;  // "" for the root, however spelled
}

// The XDG value when it counts, else $HOME + Fallback, else "".
std::string XdgOrHome(const std::optional<std::string>& Xdg, const FolderEnvironment& E,
                      const char* Fallback) {
  std::string Base = UsableBase(Xdg);
  if (!Base.empty()) return Base;
  Base = UsableBase(E.Home);
  return Base.empty() ? std::string() : Base + Fallback;
}

}  // namespace

FolderEnvironment ProcessFolderEnvironment() {
  return {EnvironmentValue("HOME"), EnvironmentValue("TMPDIR"), EnvironmentValue("XDG_CONFIG_HOME"),
          EnvironmentValue("XDG_CACHE_HOME"), EnvironmentValue("XDG_DATA_HOME")};
}

std::string ResolveFolderPath(OSType FolderType, const FolderEnvironment& E) {
  switch (FolderType) {
    case kTemporaryFolderType: {
      std::string Base = UsableBase(E.TmpDir);
      return Base.empty() ? std::string("/tmp") : Base;
    }
    case kPreferencesFolderType: return XdgOrHome(E.ConfigHome, E, "/.config");
    case kCachedDataFolderType: return XdgOrHome(E.CacheHome, E, "/.cache");
    case kApplicationSupportFolderType: return XdgOrHome(E.DataHome, E, "/.local/share");
    case kDocumentsFolderType: {
      std::string Base = UsableBase(E.Home);
      return Base.empty() ? std::string() : Base + "/Documents";
    }
    case kRootFolderType:
    case kCurrentUserFolderType: return UsableBase(E.Home);
    default: return {};
  }
}

bool CreateFolderPath(const std::string& Path) {
  if (Path.empty()) return false;
  struct stat St;
  if (stat(Path.c_str(), &St) == 0) return S_ISDIR(St.st_mode);
  // Each missing folder from the top down; one that appeared meanwhile is fine.
  for (size_t Pos = Path.find('/', 1);; Pos = Path.find('/', Pos + 1)) {
    const std::string Part = Path.substr(0, Pos);
    if (mkdir(Part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (Pos == std::string::npos) break;
  }
  return stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

}  // namespace platform
