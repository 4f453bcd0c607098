#pragma once
// Starting other programs and documents from a command-line text, revealing
// files and opening web addresses.
//
// Nothing here runs a shell or parses a command text a second time: a command
// line is split into words once (SplitArgs) and the words become the argument
// vector of the process (platform::CurrentSpawner). "/usr/bin/open" is never
// run, since on Linux that name can belong to another tool. The first word
// decides what starts:
//   - a bundle ("x.app", extension compared exactly) runs its executable
//     x.app/Contents/MacOS/x with the remaining words; nothing when it is missing;
//   - a video (by extension, case ignored) is handed to xdg-open;
//   - any other word is the program itself, looked up in PATH when it has no "/";
//     "open", "/bin/open" and "/usr/bin/open" are refused, and so is a word
//     beginning with "-" after "xdg-open".
// Documents without an application, revealed files and web addresses go to
// xdg-open with exactly one argument, which is never a text beginning with
// "-": paths are made absolute, web addresses must begin with a scheme.
//
// No operation raises; a program that cannot be started is passed over
// quietly, and only RunCommandLineAndWait reports it (False).

#include <cstdint>

#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/kxStrings.h"
#include "platform/Processes.h"

// The request for CommandLine: False when there is nothing to start (no word,
// a missing bundle executable, a text no argument can hold). Programs started
// through xdg-open and bundle executables get no console; with Wait every
// process is waited for.
bool PrepareLaunch(const UnicodeString& CommandLine, bool Wait, platform::SpawnRequest& Process);
// Starts what CommandLine names without waiting; failures are swallowed.
// Sender and Data are not used.
void LaunchCommandLine(TObject* Sender, const UnicodeString& CommandLine, void* Data);
// Starts what CommandLine names and waits for it; its exit status in ExitCode
// (-1 when nothing was started). False when there is nothing to start or
// starting fails.
bool RunCommandLineAndWait(TObject* Sender, const UnicodeString& CommandLine, int32_t& ExitCode);
// Hands URL to xdg-open, not waiting. False for a text that does not begin
// with a scheme (see HasURLScheme) or when xdg-open cannot be started.
bool OpenURL(const UnicodeString& URL);
// True when URL begins with an RFC 3986 scheme and ":" (a letter, then
// letters, digits, "+", "-" or "."), and holds no blank or control character.
bool HasURLScheme(const UnicodeString& URL);
// Opens the folder that holds Path (quotes stripped, made absolute) through
// xdg-open, not waiting; failures are swallowed.
void RevealInFinder(const UnicodeString& Path);
// Opens the document at Path (quotes stripped, made absolute): with App (quotes
// stripped; the Mac's opener is refused) that program with the path, else
// xdg-open with the path; no console, not waiting, failures swallowed. With
// NoApps nothing starts when the path names an application: it ends with the
// word ".app" (case ignored), holds "/Contents/MacOS/" (case ignored), ends
// with ".desktop" or is an executable file.
void OpenDocument(const UnicodeString& Path, const UnicodeString& App, bool NoApps);
// The words of CommandLine: codes up to 32 are skipped before a word; a word
// beginning with a double quote runs to the next one (or the end) and is kept
// without its quotes; any other word runs to the next blank (U+0020) or the
// end. The caller owns the list.
[[nodiscard]] TStringList* SplitArgs(const UnicodeString& CommandLine);
// Text without a leading and a trailing double quote (each when present); a
// lone double quote gives "".
UnicodeString StripQuotes(const UnicodeString& Text);
// True when some occurrence of Word in Text is followed by the end of Text, a
// code up to 32 or a double quote. "" never matches.
bool EndsWithWord(const UnicodeString& Word, const UnicodeString& Text);
// Replaces "Main/QorvaneStudio.app/Contents/Resources/QorvViewerX.app" in Path
// with "QorvViewer/QorvViewerX.app"; the 1-based position of the match, 0
// when there is none.
int32_t MapViewerPath(UnicodeString& Path);
