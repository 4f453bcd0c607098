#pragma once
// The platform layer's start-up: which backend serves windows and displays.

namespace platform {

enum class Backend { Headless, X11 };

// The backend chosen at start from KX_PLATFORM ("x11" or "headless"); X11 when
// unset and a display is named, else headless.
Backend CurrentBackend();

}  // namespace platform

void PlatformLayer_Init();
void PlatformLayer_Final();
