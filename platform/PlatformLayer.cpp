#include "platform/PlatformLayer.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/App.h"
#include "platform/DialogPrograms.h"
#include "platform/Displays.h"
#include "platform/InputContext.h"
#include "platform/Menu.h"
#include "platform/Panels.h"
#include "platform/Pasteboard.h"
#include "platform/StdOut.h"
#include "platform/Window.h"
#include "platform/headless/HeadlessApp.h"
#include "platform/headless/HeadlessInputContext.h"
#include "platform/headless/HeadlessMenus.h"
#include "platform/headless/HeadlessWindows.h"
#include "platform/x11/X11App.h"
#include "platform/x11/X11Displays.h"
#include "platform/x11/X11InputContext.h"
#include "platform/x11/X11Menus.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Windows.h"

namespace platform {

namespace {
Backend Chosen = Backend::Headless;
App* Installed = nullptr;  // what the init put into AppHook
Displays* InstalledDisplays = nullptr;
Windowing* InstalledWindowing = nullptr;
X11Pasteboard* InstalledPasteboard = nullptr;

Pasteboard* X11GeneralPasteboard() { return InstalledPasteboard; }
}

Backend CurrentBackend() { return Chosen; }

}  // namespace platform

void PlatformLayer_Init() {
  using namespace platform;
  // A standard descriptor left closed would be taken by the next one the
  // program opens (the X connection, say), and the log written into it.
  if (!StandardDescriptorsHeld())
    throw std::runtime_error("A standard descriptor closed at start could not be held: the process has none to spare");
  // A write to a pipe nobody reads any more (standard output of a program
  // run as "uninstaller | true", or by a launcher that closed its end) fails
  // with EPIPE instead of ending the process: a log line never cuts work
  // short. It stays so to the process's end, whose leak report comes after
  // this layer's; programs we start get SIGPIPE at its default.
  signal(SIGPIPE, SIG_IGN);
  // The headless backend only when asked for: a program started without a
  // display must say so rather than run an invisible window.
  const char* Name = std::getenv("KX_PLATFORM");
  Chosen = Name && std::strcmp(Name, "headless") == 0 ? Backend::Headless : Backend::X11;

  if (Chosen == Backend::X11) {
    const char* Display = std::getenv("DISPLAY");
    if (!Display || !*Display) {
      Chosen = Backend::Headless;
      throw NoDisplayError(
          "No X display found (DISPLAY is not set): run the program from a graphical desktop session, "
          "or set DISPLAY to a running X server.");
    }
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
  if (Chosen == Backend::X11) {
    auto* X11 = static_cast<X11App*>(Installed);
    auto* D = new X11Displays(X11->Display());
    const X11Displays::Monitor& Main = D->Monitors().front();
    X11->Input().SetScreen(Main.X, Main.Y, Main.Height, D->Scale());
    InstalledDisplays = D;
    // The pasteboard's atoms ride in the windowing's round trip.
    InstalledWindowing = new X11Windowing(*X11, Main.X, Main.Y, Main.Height, D->Scale(), X11Pasteboard::AtomNames());
    InstalledPasteboard = new X11Pasteboard(X11->Display(), X11);
    GeneralPasteboardFunc = X11GeneralPasteboard;
  } else {
    InstalledWindowing = new HeadlessWindowing();
  }
  DisplaysHook = InstalledDisplays;
  WindowingHook = InstalledWindowing;
  NewInputContextFunc = Chosen == Backend::X11 ? NewX11InputContext : NewHeadlessInputContext;
  MenuPopUpFunc = Chosen == Backend::X11 ? X11MenuPopUp : HeadlessMenuPopUp;
  PanelRunFunc = Chosen == Backend::X11 ? RunDialogProgram : HeadlessRunPanel;
}

void PlatformLayer_Final() {
  using namespace platform;
  NewInputContextFunc.Reset();
  if (Chosen == Backend::X11) CloseX11InputMethod();
  GeneralPasteboardFunc.Reset();
  delete InstalledPasteboard;
  InstalledPasteboard = nullptr;
  MenuPopUpFunc.Reset();
  PanelRunFunc.Reset();
  SetMainMenu(nullptr);
  SetApplicationMenu(nullptr);
  WindowingHook.Reset();
  delete InstalledWindowing;
  InstalledWindowing = nullptr;
  DisplaysHook.Reset();
  delete InstalledDisplays;
  InstalledDisplays = nullptr;
  AppHook.Reset();
  delete Installed;
  Installed = nullptr;
  // The quit signals stay blocked: the application is ending, and a late
  // one (a second SIGTERM, the terminal's SIGHUP after the shell's) must not
  // end it by its default action before its leak report. Those already
  // waiting are dropped, so a later start does not read them.
  if (Chosen == Backend::X11) DiscardTerminateSignals();
  Chosen = Backend::Headless;
}
