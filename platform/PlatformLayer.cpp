#include "platform/PlatformLayer.h"

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
Backend Chosen = Backend::Headless;
}

Backend CurrentBackend() { return Chosen; }

}  // namespace platform

void PlatformLayer_Init() {
  const char* Name = std::getenv("KX_PLATFORM");
  if (Name && std::strcmp(Name, "headless") == 0)
    platform::Chosen = platform::Backend::Headless;
  else if (Name && std::strcmp(Name, "x11") == 0)
    platform::Chosen = platform::Backend::X11;
  else
    platform::Chosen = std::getenv("DISPLAY") ? platform::Backend::X11 : platform::Backend::Headless;
}

void PlatformLayer_Final() { platform::Chosen = platform::Backend::Headless; }
