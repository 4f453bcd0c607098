// Any bytes as one text for the path, launch, command-line and key code: an
// input whose first byte is odd is read as UTF-16LE after that byte (any code
// unit, U+0000 and lone surrogates included), otherwise as UTF-8, leniently.
// A newline splits the text into a base and a path for ResolveRelativePath.
//
// Launching goes through a recording spawner, so nothing is ever started.
// Checks beyond "no crash": ExpandPath leaves no backslash; xdg-open never
// gets an argument beginning with "-", the opening operations give it exactly
// one, and a video path handed to it is absolute; no request names the Mac's
// opener; the command model holds at most one value per argument. The bytes
// as a cache folder's path are shown whole, as well-formed text, each byte
// that is not UTF-8 escaped.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/Modules.h"
#include "core/SysObj.h"
#include "core/jdStringUtils.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Processes.h"
#include "platform/Utf8.h"
#include "services/jdSystemFolders.h"
#include "services/QorvMainConstants.h"
#include "services/jdCommandLine.h"
#include "services/kxFileUtils.h"
#include "services/kxLaunchUtils.h"
#include "services/kxLocal.h"

namespace {

using kxfuzz::Check;

platform::RecordingSpawner Recorder;
std::string Home;

// XDG_CACHE_HOME's entry while an input is the cache folder, handed to the
// environment with putenv, which keeps this very buffer rather than a copy:
// every input overwrites it, so memory stays flat over a run (setenv keeps
// each value it was ever given, which grows with every input until a long
// run ends in a false out-of-memory report). Room for "/" and the longest
// input.
char CacheHomeEntry[sizeof "XDG_CACHE_HOME=/" + 4096];

void RemoveHome() {
  std::error_code Ec;
  if (!Home.empty()) std::filesystem::remove_all(Home, Ec);
}

// The user's folders point into a fresh temporary folder, so the folder
// lookups behind the macros never touch the real home.
void Start() {
  static bool Started = false;
  if (Started) return;
  Started = true;
  std::string Pattern = (std::filesystem::temp_directory_path() / "kxfuzz-paths-XXXXXX").string();
  if (!mkdtemp(Pattern.data())) std::abort();
  Home = Pattern;
  std::atexit(RemoveHome);
  setenv("HOME", Home.c_str(), 1);
  setenv("TMPDIR", Home.c_str(), 1);
  for (const char* Var : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) unsetenv(Var);
  AssertErrorProc = kxfuzz::QuietAssert;
  InitModules({&CoreModules, &ServicesModules});
  platform::SpawnerHook = &Recorder;
}

UnicodeString TextOf(const uint8_t* Data, size_t Size) {
  if (Size > 0 && (Data[0] & 1)) {
    UnicodeString T;
    for (size_t I = 1; I + 1 < Size; I += 2) T += char16_t(Data[I] | (Data[I + 1] << 8));
    return T;
  }
  return AnsiToUnicode(std::string(reinterpret_cast<const char*>(Data), Size));
}

// OnlyOpener: the requests came from the opening operations, which give
// xdg-open exactly one argument; a command line may name xdg-open itself.
void CheckRequests(bool OnlyOpener) {
  for (const platform::SpawnRequest& R : Recorder.Requests) {
    Check(R.Program != "/usr/bin/open" && R.Program != "open" && !R.Program.empty());
    const size_t Slash = R.Program.rfind('/');
    if (R.Program.substr(Slash == std::string::npos ? 0 : Slash + 1) == "xdg-open") {
      for (const std::string& A : R.Args) Check(A.empty() || A[0] != '-');
    }
    if (OnlyOpener && R.Program == "xdg-open") Check(R.Args.size() == 1 && !R.Args[0].empty());
  }
  Recorder.Requests.clear();
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  Start();
  if (Size > 4096) Size = 4096;
  const UnicodeString Text = TextOf(Data, Size);

  // Paths and macros.
  const UnicodeString Expanded = ExpandPath(Text);
  Check(Expanded.find(u'\\') == UnicodeString::npos);
  const size_t Cut = Text.find(u'\n');
  const UnicodeString Base = Cut == UnicodeString::npos ? UnicodeString(u"/a/b/c") : Text.substr(0, Cut);
  const UnicodeString Rel = Cut == UnicodeString::npos ? Text : Text.substr(Cut + 1);
  ResolveRelativePath(Base, Rel, u'/');
  ResolveRelativePath(Base, Rel, u'\\');
  UnicodeString Name = Text;
  const int32_t Replaced = ReplaceInvalidNameChars(Name, u'_');
  Check(Replaced >= 0 && size_t(Replaced) <= Name.size() && Name.size() == Text.size());
  for (char16_t C : Name) Check(C >= 32 && C != u'\\' && C != u':' && C != u'/');

  // The raw bytes as the user's cache folder: a message names it whole,
  // each byte that is not UTF-8 as \xHH, in well-formed text, and a path
  // that is UTF-8 unchanged.
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  const std::u16string Escaped = platform::TextFromBytesEscaped(Bytes);
  Check(platform::TextFromUtf8(platform::Utf8FromText(Escaped)) == Escaped);
  const bool IsUtf8 = platform::Utf8FromText(platform::TextFromUtf8(Bytes)) == Bytes;
  Check(!IsUtf8 || Escaped == platform::TextFromUtf8(Bytes));
  if (Bytes.find('\0') == std::string::npos) {
    constexpr std::string_view Name = "XDG_CACHE_HOME=/";
    std::memcpy(CacheHomeEntry, Name.data(), Name.size());
    std::memcpy(CacheHomeEntry + Name.size(), Bytes.data(), Bytes.size());
    CacheHomeEntry[Name.size() + Bytes.size()] = '\0';
    putenv(CacheHomeEntry);
    const UnicodeString Shown = ShownUserFolder(platform::NSCachesDirectory);
    Check(!Shown.empty() && Shown[0] == u'/' && Shown.back() == u'/');
    unsetenv("XDG_CACHE_HOME");  // the environment as Start left it, the buffer out of it
  }

  // Launching, through the recorder.
  TStringList* Words = SplitArgs(Text);
  const int32_t WordCount = Words->GetCount();
  const bool Video = WordCount > 0 && ExtensionInList(Words->Get(0), VideoExtensions) >= 0;
  Free(Words);
  platform::SpawnRequest Request;
  if (PrepareLaunch(Text, false, Request)) {
    Check(WordCount > 0);
    if (Video) Check(Request.Program == "xdg-open" && Request.Args.size() == 1 && Request.Args[0][0] == '/');
    Check(Request.Program != "/usr/bin/open");
  }
  LaunchCommandLine(nullptr, Text, nullptr);
  int32_t Code = 0;
  RunCommandLineAndWait(nullptr, Text, Code);
  CheckRequests(false);
  const bool Opened = OpenURL(Text);
  Check(!Opened || HasURLScheme(Text));
  OpenDocument(Text, UnicodeString(), true);
  OpenDocument(Text, u"viewer", false);
  RevealInFinder(Text);
  CheckRequests(true);

  // The command line, into a fresh model.
  TStringList* Args = New<TStringList>();
  TCommandsStorage* Storage = New<TCommandsStorage>(251);
  ParseCommandLineText(Text, Args, Storage);
  int32_t Values = 0;
  for (int32_t I = 0; I < Storage->Count(); ++I) {
    TCommand* C = Storage->GetCommand(I);
    Check(C != nullptr);
    Values += C->Count();
  }
  Check(Values <= Args->GetCount());
  Free(Storage);
  Free(Args);

  LocalizeText(Text);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
