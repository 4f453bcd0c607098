#pragma once
// The platform layer's start-up: which backend serves the application, windows
// and displays, and the installation of that backend's services in their
// slots (platform::AppHook, ...).

#include <stdexcept>

namespace platform {

enum class Backend { Headless, X11 };

// The backend chosen at start from KX_PLATFORM: "headless" only when asked for
// (tests, fuzzing, tools); X11 otherwise, so a program never runs unseen.
Backend CurrentBackend();

// Raised when the X11 backend finds no display to open (DISPLAY unset or
// naming no reachable server) or one it cannot draw on (a screen with no
// TrueColor visual). Its message is one plain line for the user,
// saying what is missing and what to do; the module start-up prints it alone
// on standard error.
class NoDisplayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace platform

// Chooses the backend and installs its services. It ignores SIGPIPE for the
// rest of the process (a write to a closed pipe fails instead). With X11 it
// blocks the quit signals SIGTERM, SIGINT and SIGHUP (before any thread
// exists, so every thread inherits the mask) and opens the display; without
// a display to open it raises platform::NoDisplayError.
void PlatformLayer_Init();
// Removes and frees the services. The quit signals stay blocked to the
// process's end, those waiting dropped: once the application ends, a late
// one changes nothing.
void PlatformLayer_Final();
