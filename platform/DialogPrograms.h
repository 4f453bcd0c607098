#pragma once
// File panels through a dialog program: zenity when it is on PATH, else
// kdialog, else none (the panel answers Cancel and the log line "No file
// dialog program (zenity or kdialog) found" is written).
//
// The program is started through the launcher's spawner from an argument
// vector: never a shell, and no text is built into a command line. Its
// standard output is read as bytes while it runs; meanwhile the main thread's
// queue keeps running (posted work, native events such as repaints), input to
// our windows is dropped, and application-defined events are kept and posted
// again afterwards. Exit status 0 with at least one path is OK.
//
// A close of one of our windows (App::EndsNestedLoops) or a request to quit
// from outside (SIGTERM, SIGINT or SIGHUP, held for the wait) cancels the
// dialog: the program gets SIGTERM, and SIGKILL 2 s later when it is still
// running, then the close or the quit is handled by the loop below once the
// dialog's caller has returned. Without a pidfd the same wait sleeps in
// turns of at most 10 ms.
// Where the process ends during the wait through exit (Xlib's end when the
// X connection is lost or killed), the program gets the same SIGTERM, then
// SIGKILL, at the exit, and is reaped.
//
// The output is outside input: lines are split at "\n"; a line that is not an
// absolute path is ignored, and so is a path holding a zero byte. At most
// MaxDialogOutput bytes are kept.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Panels.h"

namespace platform {

inline constexpr size_t MaxDialogOutput = size_t(1) << 20;

// The path of the program to run (zenity's, else kdialog's) as PATH finds it,
// and its name in Name; "" when neither is there.
std::string FindDialogProgram(std::string& Name);
// The arguments (after the program's name) that ask Program ("zenity" or
// "kdialog") for Request.
std::vector<std::string> DialogProgramArgs(const std::string& Program, const PanelRequest& Request);
// The absolute paths of a program's output, in order.
std::vector<std::string> SplitDialogOutput(std::string_view Bytes);
// PanelRunFunc of the X11 backend.
int32_t RunDialogProgram(const PanelRequest& Request, std::vector<std::string>& Paths);

}  // namespace platform
