#pragma once

// Kept font answers: the start-up font matches of one run, written to a small
// file in the user's cache folder with stamps of everything the answers
// depend on, so that the next start takes them from the file instead of
// reading fontconfig's whole configuration for them. The answers are only
// taken while every stamp still holds (see Font.cpp for what is stamped and
// why); otherwise the file is ignored and written afresh.
//
// The file is outside input: it is parsed strictly (bounded size, counts and
// lengths; absolute paths without NUL or newline) and any error gives no
// kept answers at all.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// One request as the font layer matches it, and its answer.
struct KeptMatch {
  std::string Family;  // UTF-8, as given to fontconfig
  bool HasFamily = false, Bold = false, Italic = false;
  double PixelSize = 0;
  bool Found = false;
  std::string File;        // absolute path (Found only)
  int32_t Index = 0;       // face index in File
  std::string FaceFamily;  // the matched face's family, UTF-8
  bool FaceBold = false, FaceItalic = false;
  bool operator==(const KeptMatch&) const = default;
};

// A file's or directory's identity and times (stat, following links), or
// its absence.
struct FileStamp {
  std::string Path;
  bool Present = false;
  uint64_t Dev = 0, Ino = 0, Size = 0;
  int64_t MTimeNs = 0, CTimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// A variable's value, or nullopt when it is not set.
using KeptVariable = std::pair<std::string, std::optional<std::string>>;

// The environment entry naming the program's own file (not a variable).
constexpr std::string_view KeptExecutableName = ":exe";

struct KeptFontAnswers {
  uint32_t LibraryVersion = 0;  // the font-matching library's version the program was built with
  std::vector<KeptVariable> Environment;
  std::vector<double> Sizes;  // the pixel sizes the start-up matches were made at
  std::vector<FileStamp> Stamps;
  std::vector<KeptMatch> Matches;
  bool operator==(const KeptFontAnswers&) const = default;
};

// Bounds of the file and of its parts.
constexpr size_t MaxKeptAnswersBytes = size_t(1) << 20;
constexpr size_t MaxKeptPathBytes = 4096;
constexpr size_t MaxKeptVariables = 32;
constexpr size_t MaxKeptSizes = 16;
constexpr size_t MaxKeptStamps = 4096;
constexpr size_t MaxKeptMatches = 64;

// The file's text; "" when an entry cannot be written (a path that is not
// absolute or holds a NUL or newline, a value with a newline, a bound
// exceeded), so such answers are never kept.
std::string KeptFontAnswersText(const KeptFontAnswers& A);

// Reads a file's text; false (Out undefined) on any error.
bool ParseKeptFontAnswers(std::string_view Text, KeptFontAnswers& Out);

// The stamp of Path now.
FileStamp StampOf(const std::string& Path);

// The environment the answers depend on, now: the variables fontconfig reads
// (configuration and sysroot paths, the default language, the user folders,
// the desktop name), the loader's library path and preloads (which choose
// the fontconfig that loads) and the program's name and path (fontconfig's prgname,
// which a configuration may test).
std::vector<KeptVariable> KeptFontEnvironment();

// The places a user's configuration can appear even when none was loaded:
// $XDG_CONFIG_HOME/fontconfig (default ~/.config), its fonts.conf and
// conf.d, ~/.fonts.conf and ~/.fonts.conf.d.
std::vector<std::string> UserFontConfigPlaces();

// The file's path: kx/font-answers in the user's cache folder as the folder
// resolver finds it ($XDG_CACHE_HOME, else ~/.cache); "" when there is none.
std::string KeptFontAnswersPath();

// Reads and parses the file at Path; false when it is missing, unreadable,
// not a regular file, too large or malformed.
bool ReadKeptFontAnswers(const std::string& Path, KeptFontAnswers& Out);

// Whether the answers were made by LibraryVersion at Sizes in Environment
// (KeptFontEnvironment's now) and every stamp still holds.
bool KeptFontAnswersHold(const KeptFontAnswers& A, uint32_t LibraryVersion, const std::vector<double>& Sizes,
                         const std::vector<KeptVariable>& Environment);

// Writes the file at Path: a temporary file (mode 0600) in the same folder
// renamed over it; missing folders on its way are made (0700).
// False on failure, which leaves no temporary file behind.
bool WriteKeptFontAnswers(const std::string& Path, const KeptFontAnswers& A);

}  // namespace platform
