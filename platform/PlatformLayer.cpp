#include "platform/PlatformLayer.h"

#include <cstdlib>
#include <cstring>

#include "platform/App.h"
#include "platform/headless/HeadlessApp.h"
#include "platform/x11/X11App.h"

namespace platform {

namespace {
Backend Chosen = Backend::Headless;
App* Installed = nullptr;  // what the init put into AppHook
}

Backend CurrentBackend() { return Chosen; }

}  // namespace platform

void PlatformLayer_Init() {
  using namespace platform;
  const char* Name = std::getenv("KX_PLATFORM");
  if (Name && std::strcmp(Name, "headless") == 0)
    Chosen = Backend::Headless;
  else if (Name && std::strcmp(Name, "x11") == 0)
    Chosen = Backend::X11;
  else
    Chosen = std::getenv("DISPLAY") ? Backend::X11 : Backend::Headless;

  if (Chosen == Backend::X11) {
    BlockTerminateSignal();
    try {
      Installed = new X11App(nullptr);
    } catch (...) {
      UnblockTerminateSignal();
      Chosen = Backend::Headless;
      throw;
    }
  } else {
    Installed = new HeadlessApp();
  }
  AppHook = Installed;
}

void PlatformLayer_Final() {
  using namespace platform;
  AppHook.Reset();
  delete Installed;
  Installed = nullptr;
  if (Chosen == Backend::X11) UnblockTerminateSignal();
  Chosen = Backend::Headless;
}
