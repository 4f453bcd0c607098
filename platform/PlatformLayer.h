#pragma once
// The platform layer's start-up: which backend serves the application, windows
// and displays, and the installation of that backend's services in their
// slots (platform::AppHook, ...).

namespace platform {

enum class Backend { Headless, X11 };

// The backend chosen at start from KX_PLATFORM ("x11" or "headless"); X11 when
// unset and a display is named, else headless.
Backend CurrentBackend();

}  // namespace platform

// Chooses the backend and installs its services. With X11 it blocks SIGTERM
// (before any thread exists, so every thread inherits the mask) and opens the
// display; a display that cannot be opened throws "Cannot open display".
void PlatformLayer_Init();
// Removes and frees the services and unblocks SIGTERM again.
void PlatformLayer_Final();
