#include "services/kxLaunchUtils.h"

#include <atomic>

#include "core/kxCaseFolding.h"
#include "core/kxStringUtils.h"
#include "platform/PosixFiles.h"
#include "platform/StdOut.h"
#include "services/QorvMainConstants.h"
#include "services/jdSystemFolders.h"

using platform::SpawnOutcome;
using platform::SpawnRequest;

namespace {

const char* const OpenProgram = "xdg-open";

bool IsBlankCode(char16_t C) { return C <= 32; }

// Path made absolute against the current folder; "" for an empty path or when
// the current folder is unknown. The result always begins with "/", so it can
// never be taken for an option.
UnicodeString AbsolutePath(const UnicodeString& Path) {
  if (Path.empty()) return {};
  if (Path[0] == u'/') return Path;
  const UnicodeString Cwd = GetCurrentFolder(true);
  if (Cwd.empty() || Cwd[0] != u'/') return {};
  return Cwd + Path;
}

// The executable of the bundle at Bundle: <bundle>/Contents/MacOS/<name less
// ".app">; "" when it is not a file.
UnicodeString BundleExecutable(const UnicodeString& Bundle) {
  const UnicodeString Abs = AbsolutePath(Bundle);
  if (Abs.empty()) return {};
  const UnicodeString Name = ChangeFileExt(ExtractFileName(Abs), UnicodeString());
  if (Name.empty()) return {};
  UnicodeString Exe = Abs + u"/Contents/MacOS/" + Name;
  return IsFile(Exe) ? Exe : UnicodeString();
}

// Text as the bytes of one argument; False for a text that has none (U+0000).
bool AddArg(std::vector<std::string>& Args, const UnicodeString& Text) {
  std::string Sys;
  if (!PathToSystem(Text, Sys)) return false;
  Args.push_back(std::move(Sys));
  return true;
}

// A request for xdg-open with the one argument Target, which must be absolute
// or a web address.
bool PrepareOpen(const UnicodeString& Target, bool Wait, SpawnRequest& Process) {
  Process = SpawnRequest();
  if (Target.empty() || Target[0] == u'-') return false;
  Process.Program = OpenProgram;
  Process.NoConsole = true;
  Process.Wait = Wait;
  return AddArg(Process.Args, Target);
}

bool IsMacOpener(const UnicodeString& Program) {
  return Program == u"/usr/bin/open" || Program == u"/bin/open" || Program == u"open";
}

// Said once per process on standard error when xdg-open cannot be started:
// without it every link and document would open nothing, silently.
std::atomic<bool> OpenerMissingSaid{false};

bool Start(const SpawnRequest& Process, int32_t& ExitCode) {
  SpawnOutcome Outcome;
  if (!platform::CurrentSpawner().Spawn(Process, Outcome)) {
    if (Process.Program == OpenProgram && !OpenerMissingSaid.exchange(true)) {
      platform::WriteStdErrLine(
          "xdg-open could not be started (is xdg-utils installed?): links and documents cannot be opened.");
    }
    return false;
  }
  ExitCode = Outcome.ExitStatus;
  return true;
}

void StartQuietly(const SpawnRequest& Process) {
  int32_t Ignored = 0;
  Start(Process, Ignored);
}

// An executable file (any execute bit) at the absolute Path.
bool IsExecutableFile(const UnicodeString& Path) {
  std::string Sys;
  platform::PathFacts F;
  return PathToSystem(Path, Sys) && platform::StatPath(Sys.c_str(), true, F) && !F.IsDirectory &&
         (F.Mode & 0111) != 0;
}

}  // namespace

TStringList* SplitArgs(const UnicodeString& CommandLine) {
  TStringList* Words = New<TStringList>();
  const size_t N = CommandLine.size();
  size_t I = 0;
  for (;;) {
    while (I < N && IsBlankCode(CommandLine[I])) ++I;
    if (I >= N) break;
    size_t Start = I, End;
    if (CommandLine[I] == u'"') {
      Start = I + 1;
      End = CommandLine.find(u'"', Start);
      if (End == UnicodeString::npos) End = N;
      I = End < N ? End + 1 : N;
    } else {
      End = CommandLine.find(u' ', Start);
      if (End == UnicodeString::npos) End = N;
      I = End;
    }
    Words->Add(CommandLine.substr(Start, End - Start));
  }
  return Words;
}

UnicodeString StripQuotes(const UnicodeString& Text) {
  size_t Start = 0, End = Text.size();
  if (End > 0 && Text[0] == u'"') Start = 1;
  if (End > Start && Text[End - 1] == u'"') --End;
  return Text.substr(Start, End - Start);
}

bool EndsWithWord(const UnicodeString& Word, const UnicodeString& Text) {
  if (Word.empty()) return false;
  // Every occurrence counts: "/x.apps/Tool.app" ends with ".app" although its
  // first ".app" is followed by "s".
  for (int32_t P = PosEx(Word, Text, 1); P > 0; P = PosEx(Word, Text, P + 1)) {
    const size_t After = size_t(P - 1) + Word.size();
    if (After >= Text.size() || IsBlankCode(Text[After]) || Text[After] == u'"') return true;
  }
  return false;
}

int32_t MapViewerPath(UnicodeString& Path) {
  static constexpr char16_t From[] = u"Main/QorvaneStudio.app/Contents/Resources/QorvViewerX.app";
  static constexpr char16_t To[] = u"QorvViewer/QorvViewerX.app";
  const int32_t P = PosEx(From, Path, 1);
  if (P > 0) Path.replace(size_t(P - 1), std::char_traits<char16_t>::length(From), To);
  return P;
}

bool PrepareLaunch(const UnicodeString& CommandLine, bool Wait, SpawnRequest& Process) {
  Process = SpawnRequest();
  TRef<TStringList> Words = TRef<TStringList>::Adopt(SplitArgs(CommandLine));
  const int32_t Count = Words->GetCount();
  if (Count == 0) return false;
  const UnicodeString First = Words->Get(0);
  if (ExtractFileExt(First) == u".app") {
    const UnicodeString Exe = BundleExecutable(First);
    if (Exe.empty()) return false;
    Process.NoConsole = true;
    if (!PathToSystem(Exe, Process.Program)) return false;
  } else if (ExtensionInList(First, VideoExtensions) >= 0) {
    // A player gets the file alone: xdg-open takes exactly one argument.
    return PrepareOpen(AbsolutePath(First), Wait, Process);
  } else {
    // A command line written for the Mac may name its opener, which on Linux
    // is another tool (openvt): it is never run.
    if (IsMacOpener(First) || !PathToSystem(First, Process.Program) || Process.Program.empty()) return false;
  }
  Process.Wait = Wait;
  const bool ToOpener = ExtractFileName(First) == u"xdg-open";
  for (int32_t I = 1; I < Count; ++I) {
    const UnicodeString Arg = Words->Get(I);
    // xdg-open takes no options: a word beginning with "-" is refused, not passed.
    if ((ToOpener && !Arg.empty() && Arg[0] == u'-') || !AddArg(Process.Args, Arg)) return false;
  }
  return true;
}

void LaunchCommandLine(TObject*, const UnicodeString& CommandLine, void*) {
  SpawnRequest Process;
  if (PrepareLaunch(CommandLine, false, Process)) StartQuietly(Process);
}

bool RunCommandLineAndWait(TObject*, const UnicodeString& CommandLine, int32_t& ExitCode) {
  ExitCode = -1;
  SpawnRequest Process;
  return PrepareLaunch(CommandLine, true, Process) && Start(Process, ExitCode);
}

bool HasURLScheme(const UnicodeString& URL) {
  for (char16_t C : URL)
    if (C <= 32 || C == 127) return false;
  auto IsAlpha = [](char16_t C) { return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z'); };
  if (URL.empty() || !IsAlpha(URL[0])) return false;
  for (size_t I = 1; I < URL.size(); ++I) {
    const char16_t C = URL[I];
    if (C == u':') return true;
    if (!IsAlpha(C) && !(C >= u'0' && C <= u'9') && C != u'+' && C != u'-' && C != u'.') return false;
  }
  return false;
}

bool OpenURL(const UnicodeString& URL) {
  if (!HasURLScheme(URL)) return false;
  SpawnRequest Process;
  int32_t Ignored = 0;
  return PrepareOpen(URL, false, Process) && Start(Process, Ignored);
}

void RevealInFinder(const UnicodeString& Path) {
  const UnicodeString Abs = AbsolutePath(StripQuotes(Path));
  if (Abs.empty()) return;
  UnicodeString Folder = ExtractFileDir(Abs, false);
  if (Folder.empty()) Folder = u"/";
  SpawnRequest Process;
  if (PrepareOpen(Folder, false, Process)) StartQuietly(Process);
}

void OpenDocument(const UnicodeString& Path, const UnicodeString& App, bool NoApps) {
  const UnicodeString Abs = AbsolutePath(StripQuotes(Path));
  if (Abs.empty()) return;
  if (NoApps) {
    const UnicodeString Folded = FoldCase(Path);
    if (EndsWithWord(u".app", Folded) || PosEx(u"/contents/macos/", Folded, 1) > 0 ||
        EndsWithWord(u".desktop", Folded) || IsExecutableFile(Abs))
      return;
  }
  SpawnRequest Process;
  const UnicodeString Program = StripQuotes(App);
  if (Program.empty()) {
    if (PrepareOpen(Abs, false, Process)) StartQuietly(Process);
    return;
  }
  if (IsMacOpener(Program)) return;
  const UnicodeString Exe = ExtractFileExt(Program) == u".app" ? BundleExecutable(Program) : Program;
  if (Exe.empty() || !PathToSystem(Exe, Process.Program) || !AddArg(Process.Args, Abs)) return;
  Process.NoConsole = true;
  StartQuietly(Process);
}
