#pragma once
// Where the user's standard folders are on Linux, by Carbon folder type code.
// An environment value counts only when it is an absolute path without ".."
// parts that names more than the root ("/." and "/./" are the root too); its
// "." parts and extra slashes are dropped. Otherwise the fallback below it is
// used:
//   'temp' $TMPDIR, else /tmp            'pref' $XDG_CONFIG_HOME, else $HOME/.config
//   'cach' $XDG_CACHE_HOME, else $HOME/.cache
//   'asup' $XDG_DATA_HOME, else $HOME/.local/share
//   'docs' $HOME/Documents               'root', 'cusr' $HOME
// Any other code ('sdat' among them) has no folder. A lookup that finds none
// gives "", never "/".

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

using OSType = uint32_t;

constexpr OSType FourCharCode(const char (&S)[5]) {
  return OSType(uint8_t(S[0])) << 24 | OSType(uint8_t(S[1])) << 16 | OSType(uint8_t(S[2])) << 8 |
         OSType(uint8_t(S[3]));
}

inline constexpr OSType kTemporaryFolderType = FourCharCode("temp");
inline constexpr OSType kPreferencesFolderType = FourCharCode("pref");
inline constexpr OSType kDocumentsFolderType = FourCharCode("docs");
inline constexpr OSType kRootFolderType = FourCharCode("root");
inline constexpr OSType kCurrentUserFolderType = FourCharCode("cusr");
inline constexpr OSType kCachedDataFolderType = FourCharCode("cach");
inline constexpr OSType kApplicationSupportFolderType = FourCharCode("asup");
inline constexpr OSType kSharedUserDataFolderType = FourCharCode("sdat");

// The environment values the lookups read; nullopt for an unset variable.
struct FolderEnvironment {
  std::optional<std::string> Home, TmpDir, ConfigHome, CacheHome, DataHome;
};

// The process's current values.
FolderEnvironment ProcessFolderEnvironment();

// The folder of FolderType under Env: an absolute path without a trailing
// slash, or "" when there is none. A pure function of its arguments.
std::string ResolveFolderPath(OSType FolderType, const FolderEnvironment& Env);

// Makes Path and any missing folder above it, each with mode 0700. True when
// Path is a folder afterwards (a link to a folder counts).
bool CreateFolderPath(const std::string& Path);

}  // namespace platform
