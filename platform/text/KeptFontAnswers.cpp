// The kept font answers' file. Its text, one entry a line, in this order:
//
//   kx-font-answers 1 <library version>
//   env <NAME> -                 a variable that was not set
//   env <NAME> =<value>          a variable's value (any bytes but newline)
//   size <16 hex digits>         a pixel size's IEEE bits
//   stamp <dev> <ino> <size> <mtime ns> <ctime ns> <path>
//   absent <path>
//   match <has family> <bold> <italic> <size bits> <found> <index> <face bold> <face italic>
//   family <text>                the request's family (after every match)
//   file <path>                  the matched file (found matches only)
//   face <text>                  the matched face's family (found matches only)
//   end
//
// Flags are 0 or 1, numbers decimal without signs or leading zeros (times may
// be negative). Paths are absolute. Anything else is an error.

#include "platform/text/KeptFontAnswers.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/FolderResolver.h"
#include "platform/PosixFiles.h"

// Turns a set of font matches into a strict line-based text and back, and decides whether a set
// read from disk may still be used. KeptFontAnswersText and ParseKeptFontAnswers are the two
// halves of the format, so a change to one needs the same change in the other. On the way in,
// ReadKeptFontAnswers loads and parses the file, and KeptFontAnswersHold then compares the result
// with the present environment, sizes and file stamps. Reading alone does not show that the
// answers are current, so a caller has to make both calls. On the way out, WriteKeptFontAnswers
// builds the whole text before it touches the disk.
extern char* program_invocation_name;

namespace platform {

namespace {

constexpr std::string_view Magic = "kx-font-answers 1 ";

// The variables fontconfig reads for its configuration and its default
// pattern elements, and those that choose which fontconfig library loads.
constexpr const char* FontVariables[] = {
    "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "FC_LANG",        "LC_ALL",
    "LC_CTYPE",        "LANG",            "HOME",               "XDG_CONFIG_HOME", "XDG_DATA_HOME",
    "XDG_CACHE_HOME",  "XDG_CURRENT_DESKTOP", "LD_LIBRARY_PATH", "LD_PRELOAD"};

// A NUL or newline inside a value would break the one-entry-a-line format, since the text has no
// escapes. Spaces are fine because such a value is the last field on its line.
bool IsLineText(std::string_view T) {
  return T.size() <= MaxKeptPathBytes && T.find('\0') == std::string_view::npos &&
         T.find('\n') == std::string_view::npos;
}

bool IsAbsolutePath(std::string_view P) { return !P.empty() && P[0] == '/' && IsLineText(P); }

// The colon is let through for the two entries that are not variables, :argv0 and :exe. A space
// must stay out, as it ends the name on an env line.
bool IsVariableName(std::string_view N) {
  if (N.empty() || N.size() > 64) return false;
  for (const char C : N)
    if (!((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_' || C == ':'))
      return false;
  return true;
}

template <class T>
void PutNumber(std::string& S, T V) {
  // The longest 64-bit value takes 20 characters, sign included, and to_chars adds no NUL, so 24
  // bytes are enough.
  char Buf[24];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
  S.append(Buf, R.ptr);
}

// Writing the bits instead of a decimal brings back the very same double. 12.0, for example,
// becomes 4028000000000000, highest digit first.
void PutBits(std::string& S, double D) {
  static constexpr char Hex[] = "0123456789abcdef";
  const uint64_t B = std::bit_cast<uint64_t>(D);
  for (int Shift = 60; Shift >= 0; Shift -= 4) S += Hex[(B >> Shift) & 15];
}

// Reads the line's space-separated fields in turn; the last one may be the
// rest of the line.
struct Fields {
  std::string_view Rest;
  bool Ok = true;

  std::string_view Word() {
    const size_t Sp = Rest.find(' ');
    // No space means that the line ended early, and a space at the front means an empty field or a
    // doubled space. Both are errors, so Word cannot read a line's last field.
    if (Sp == std::string_view::npos || Sp == 0) {
      Ok = false;
      return {};
    }
    const std::string_view W = Rest.substr(0, Sp);
    Rest.remove_prefix(Sp + 1);
    return W;
  }
  // The last field: the rest of the line.
  std::string_view Tail() {
    const std::string_view T = Rest;
    Rest = {};
    return T;
  }
  template <class T>
  T Number(std::string_view W) {
    T V{};
    // Each number has one spelling: 0 and -5 pass, while 007, -0 and a lone minus fail. from_chars
    // itself refuses a plus sign, and a minus sign for unsigned types.
    if (W.empty() || (W.size() > 1 && W[0] == '0') || (W[0] == '-' && (W.size() == 1 || W[1] == '0'))) {
      Ok = false;
      return V;
    }
    const auto R = std::from_chars(W.data(), W.data() + W.size(), V);
    if (R.ec != std::errc() || R.ptr != W.data() + W.size()) Ok = false;
    return V;
  }
  template <class T>
  T Next() {
    return Number<T>(Word());
  }
  bool Flag(std::string_view W) {
    if (W == "1") return true;
    if (W != "0") Ok = false;
    return false;
  }
  bool NextFlag() { return Flag(Word()); }
  double Bits(std::string_view W) {
    uint64_t B = 0;
    if (W.size() != 16) Ok = false;
    for (const char C : W) {
      int D;
      if (C >= '0' && C <= '9')
        D = C - '0';
      else if (C >= 'a' && C <= 'f')
        D = C - 'a' + 10;
      else {
        Ok = false;
        return 0;
      }
      B = (B << 4) | uint64_t(D);
    }
    return std::bit_cast<double>(B);
  }
};

std::string CurrentExecutable() {
  char Buf[MaxKeptPathBytes + 1];
  const ssize_t N = readlink("/proc/self/exe", Buf, sizeof Buf);
  // readlink cuts a long path without saying so. The buffer has one byte more than the limit, so a
  // result of 4097 bytes shows a path that is too long and gives an empty string.
  if (N <= 0 || size_t(N) > MaxKeptPathBytes) return {};
  return std::string(Buf, size_t(N));
}

// An absolute value of a variable, else "".
std::string AbsoluteVariable(const char* Name) {
  const char* V = getenv(Name);
  return V && V[0] == '/' ? std::string(V) : std::string();
}

}  // namespace

std::string KeptFontAnswersText(const KeptFontAnswers& A) {
  if (A.Environment.size() > MaxKeptVariables || A.Sizes.size() > MaxKeptSizes ||
      A.Stamps.size() > MaxKeptStamps || A.Matches.size() > MaxKeptMatches)
    return {};
  std::string S(Magic);
  PutNumber(S, A.LibraryVersion);
  S += '\n';
  for (const auto& [Name, Value] : A.Environment) {
    if (!IsVariableName(Name) || (Value && !IsLineText(*Value))) return {};
    S += "env ";
    S += Name;
    // The = or - mark keeps a variable set to nothing (env NAME =) apart from one that is not set
    // (env NAME -).
    if (Value) {
      S += " =";
      S += *Value;
    } else {
      S += " -";
    }
    S += '\n';
  }
  for (const double Px : A.Sizes) {
    S += "size ";
    PutBits(S, Px);
    S += '\n';
  }
  for (const FileStamp& T : A.Stamps) {
    if (!IsAbsolutePath(T.Path)) return {};
    if (T.Present) {
      S += "stamp ";
      for (const uint64_t V : {T.Dev, T.Ino, T.Size}) {
        PutNumber(S, V);
        S += ' ';
      }
      for (const int64_t V : {T.MTimeNs, T.CTimeNs}) {
        PutNumber(S, V);
        S += ' ';
      }
    } else {
      S += "absent ";
    }
    S += T.Path;
    S += '\n';
  }
  for (const KeptMatch& M : A.Matches) {
    if (!IsLineText(M.Family) || M.Index < 0) return {};
    if (M.Found && (!IsAbsolutePath(M.File) || !IsLineText(M.FaceFamily))) return {};
    S += "match ";
    for (const bool F : {M.HasFamily, M.Bold, M.Italic}) S += F ? "1 " : "0 ";
    PutBits(S, M.PixelSize);
    S += M.Found ? " 1 " : " 0 ";
    // The parser refuses a match that was not found but has an index or a face flag, so leftover
    // values in M are written as 0.
    PutNumber(S, M.Found ? M.Index : 0);
    S += M.Found && M.FaceBold ? " 1" : " 0";
    S += M.Found && M.FaceItalic ? " 1" : " 0";
    S += "\nfamily ";
    S += M.Family;
    S += '\n';
    if (M.Found) {
      S += "file ";
      S += M.File;
      S += "\nface ";
      S += M.FaceFamily;
      S += '\n';
    }
  }
  S += "end\n";
  return S.size() <= MaxKeptAnswersBytes ? S : std::string();
}

bool ParseKeptFontAnswers(std::string_view Text, KeptFontAnswers& Out) {
  Out = KeptFontAnswers();
  if (Text.size() > MaxKeptAnswersBytes || Text.empty() || Text.back() != '\n' ||
      Text.find('\0') != std::string_view::npos)
    return false;
  // Without the final newline, the last line is the one with no newline after it, which is how
  // NextLine knows to clear More.
  Text.remove_suffix(1);
  // The lines, each without its newline.
  size_t At = 0;
  bool More = true;
  auto NextLine = [&](std::string_view& L) {
    if (!More) return false;
    const size_t Nl = Text.find('\n', At);
    if (Nl == std::string_view::npos) {
      L = Text.substr(At);
      More = false;
    } else {
      L = Text.substr(At, Nl - At);
      At = Nl + 1;
    }
    return true;
  };
  auto Tag = [](std::string_view L, std::string_view T, Fields& F) {
    // The length test comes first so that L[T.size()] exists. A tag with nothing after its space
    // still counts: an empty family gives an empty Rest.
    if (L.size() <= T.size() || L.substr(0, T.size()) != T || L[T.size()] != ' ') return false;
    F.Rest = L.substr(T.size() + 1);
    return true;
  };

  std::string_view L;
  if (!NextLine(L) || L.substr(0, Magic.size()) != Magic) return false;
  {
    Fields F{L.substr(Magic.size())};
    Out.LibraryVersion = F.Number<uint32_t>(F.Tail());
    if (!F.Ok) return false;
  }
  // Section only moves forward, which enforces the order env, size, stamp or absent, match. A size
  // line after a stamp fails because InStamps is greater than InSizes.
  enum { InEnv, InSizes, InStamps, InMatches } Section = InEnv;
  Fields F;
  while (NextLine(L)) {
    // More is false only on the last line, so text after end is refused, and a file cut short
    // fails for want of this line.
    if (L == "end") return !More;
    if (Tag(L, "env", F)) {
      if (Section != InEnv || Out.Environment.size() >= MaxKeptVariables) return false;
      const std::string_view Name = F.Word();
      const std::string_view Value = F.Tail();
      if (!F.Ok || !IsVariableName(Name) || Value.empty()) return false;
      if (Value == "-")
        Out.Environment.emplace_back(std::string(Name), std::nullopt);
      else if (Value[0] == '=')
        Out.Environment.emplace_back(std::string(Name), std::string(Value.substr(1)));
      else
        return false;
      if (Out.Environment.back().second && Out.Environment.back().second->size() > MaxKeptPathBytes) return false;
    } else if (Tag(L, "size", F)) {
      if (Section > InSizes || Out.Sizes.size() >= MaxKeptSizes) return false;
      Section = InSizes;
      Out.Sizes.push_back(F.Bits(F.Tail()));
      if (!F.Ok) return false;
    } else if (Tag(L, "stamp", F) || Tag(L, "absent", F)) {
      if (Section > InStamps || Out.Stamps.size() >= MaxKeptStamps) return false;
      Section = InStamps;
      FileStamp T;
      T.Present = L[0] == 's';
      if (T.Present) {
        T.Dev = F.Next<uint64_t>();
        T.Ino = F.Next<uint64_t>();
        T.Size = F.Next<uint64_t>();
        T.MTimeNs = F.Next<int64_t>();
        T.CTimeNs = F.Next<int64_t>();
      }
      const std::string_view P = F.Tail();
      if (!F.Ok || !IsAbsolutePath(P)) return false;
      T.Path = std::string(P);
      Out.Stamps.push_back(std::move(T));
    } else if (Tag(L, "match", F)) {
      if (Out.Matches.size() >= MaxKeptMatches) return false;
      Section = InMatches;
      KeptMatch M;
      M.HasFamily = F.NextFlag();
      M.Bold = F.NextFlag();
      M.Italic = F.NextFlag();
      M.PixelSize = F.Bits(F.Word());
      M.Found = F.NextFlag();
      M.Index = F.Next<int32_t>();
      M.FaceBold = F.NextFlag();
      M.FaceItalic = F.Flag(F.Tail());
      if (!F.Ok || M.Index < 0 || (!M.Found && (M.Index != 0 || M.FaceBold || M.FaceItalic))) return false;
      if (!NextLine(L) || !Tag(L, "family", F)) return false;
      M.Family = std::string(F.Tail());
      if (M.Found) {
        if (!NextLine(L) || !Tag(L, "file", F) || !IsAbsolutePath(F.Rest)) return false;
        M.File = std::string(F.Tail());
        if (!NextLine(L) || !Tag(L, "face", F)) return false;
        M.FaceFamily = std::string(F.Tail());
      }
      Out.Matches.push_back(std::move(M));
    } else {
      return false;
    }
  }
  return false;  // no "end"
}

FileStamp StampOf(const std::string& Path) {
  FileStamp T;
  T.Path = Path;
  struct stat St;
  // Any failure of stat counts as absent, not only a missing file. The numbers then stay 0, which
  // equals what the parser makes of an absent line.
  if (stat(Path.c_str(), &St) != 0) return T;
  T.Present = true;
  T.Dev = uint64_t(St.st_dev);
  T.Ino = uint64_t(St.st_ino);
  T.Size = uint64_t(St.st_size);
  T.MTimeNs = int64_t(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
  T.CTimeNs = int64_t(St.st_ctim.tv_sec) * 1000000000 + St.st_ctim.tv_nsec;
  return T;
}

// The order is fixed because KeptFontAnswersHold compares the lists entry by entry. The 14
// variables and 2 added entries make 16, within the limit of 32 that KeptFontAnswersText enforces.
std::vector<KeptVariable> KeptFontEnvironment() {
  std::vector<KeptVariable> R;
  R.reserve(std::size(FontVariables) + 2);
  for (const char* Name : FontVariables) R.emplace_back(Name, EnvironmentValue(Name));
  R.emplace_back(":argv0", program_invocation_name ? std::optional<std::string>(program_invocation_name)
                                                   : std::nullopt);
  R.emplace_back(KeptExecutableName, CurrentExecutable());
  return R;
}

std::vector<std::string> UserFontConfigPlaces() {
  std::vector<std::string> R;
  const std::string Home = AbsoluteVariable("HOME");
  std::string Config = AbsoluteVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME counts as unset, so with HOME=/home/u the folder is
  // /home/u/.config.
  if (Config.empty() && !Home.empty()) Config = Home + "/.config";
  if (!Config.empty()) {
    R.push_back(Config + "/fontconfig");
    R.push_back(Config + "/fontconfig/fonts.conf");
    R.push_back(Config + "/fontconfig/conf.d");
  }
  if (!Home.empty()) {
    R.push_back(Home + "/.fonts.conf");
    R.push_back(Home + "/.fonts.conf.d");
  }
  return R;
}

std::string KeptFontAnswersPath() {
  const std::string Cache = ResolveFolderPath(kCachedDataFolderType, ProcessFolderEnvironment());
  return Cache.empty() ? std::string() : Cache + "/kx/font-answers";
}

bool ReadKeptFontAnswers(const std::string& Path, KeptFontAnswers& Out) {
  if (Path.empty()) return false;
  // O_NOFOLLOW refuses a symbolic link as the last part of the path. O_NONBLOCK keeps open from
  // waiting for a writer if the path is a FIFO, which S_ISREG then turns down.
  const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (Fd < 0) return false;
  struct stat St;
  // fstat looks at the opened file itself, so the checks hold for what is read even if the path is
  // replaced meanwhile. The size limit comes before the resize and so bounds the memory used.
  bool Ok = fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && St.st_size > 0 &&
            uint64_t(St.st_size) <= MaxKeptAnswersBytes;
  std::string Text;
  if (Ok) {
    Text.resize(size_t(St.st_size));
    size_t Got = 0;
    while (Got < Text.size()) {
      const int64_t N = ReadDescriptor(Fd, Text.data() + Got, Text.size() - Got);
      if (N <= 0) break;
      Got += size_t(N);
    }
    Ok = Got == Text.size();
  }
  close(Fd);
  return Ok && ParseKeptFontAnswers(Text, Out);
}

bool KeptFontAnswersHold(const KeptFontAnswers& A, uint32_t LibraryVersion, const std::vector<double>& Sizes,
                         const std::vector<KeptVariable>& Environment) {
  if (A.LibraryVersion != LibraryVersion || A.Sizes.size() != Sizes.size()) return false;
  // Sizes are compared as bits and in order, so 0.0 and -0.0 differ and a NaN equals itself.
  for (size_t I = 0; I < Sizes.size(); ++I)
    if (std::bit_cast<uint64_t>(A.Sizes[I]) != std::bit_cast<uint64_t>(Sizes[I])) return false;
  if (A.Environment != Environment) return false;
  // Every matched file is stamped, so a replaced font file is seen.
  for (const KeptMatch& M : A.Matches)
    if (M.Found && std::none_of(A.Stamps.begin(), A.Stamps.end(),
                                [&](const FileStamp& T) { return T.Present && T.Path == M.File; }))
      return false;
  // An absent stamp holds only while the path stays absent, so a configuration file that appears
  // later also makes the answers void.
  for (const FileStamp& T : A.Stamps)
    if (!(StampOf(T.Path) == T)) return false;
  return true;
}

bool WriteKeptFontAnswers(const std::string& Path, const KeptFontAnswers& A) {
  const std::string Text = KeptFontAnswersText(A);
  const size_t Slash = Path.rfind('/');
  if (Text.empty() || Slash == std::string::npos || Slash == 0) return false;
  const std::string Folder = Path.substr(0, Slash);
  if (!CreateFolderPath(Folder)) return false;
  // rename replaces the old file in one step only within a file system, hence the same folder.
  // mkostemp overwrites the X characters in Temp, so rename and unlink get the real name.
  std::string Temp = Folder + "/.font-answers-XXXXXX";
  const int Fd = mkostemp(Temp.data(), O_CLOEXEC);  // mode 0600
  if (Fd < 0) return false;
  size_t Put = 0;
  while (Put < Text.size()) {
    const int64_t N = WriteDescriptor(Fd, Text.data() + Put, Text.size() - Put);
    if (N <= 0) break;
    Put += size_t(N);
  }
  // The order matters: a write error may show only at close, and rename runs only if all bytes
  // went in, so a failure leaves the old file as it was.
  const bool Ok = close(Fd) == 0 && Put == Text.size() && rename(Temp.c_str(), Path.c_str()) == 0;
  if (!Ok) unlink(Temp.c_str());
  return Ok;
}

}  // namespace platform
