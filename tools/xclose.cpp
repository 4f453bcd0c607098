// xclose WINDOW
//
// Asks the X window WINDOW (its id, decimal or 0x hex) to close the way a
// window manager does: a WM_PROTOCOLS client message carrying
// WM_DELETE_WINDOW. Under a bare X server (Xvfb, no window manager) this is
// the only polite way to close a window; Debian 12's xdotool has no command
// for it. Exit 0 when the message was sent.

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include "tools/CloseRequest.h"

int main(int Argc, char** Argv) {
  char* End = nullptr;
  const unsigned long Id = Argc == 2 ? std::strtoul(Argv[1], &End, 0) : 0;
  if (Id == 0 || !End || *End != 0) {
    std::fprintf(stderr, "usage: xclose WINDOW\n");
    return 2;
  }
  Display* D = XOpenDisplay(nullptr);
  if (!D) {
    std::fprintf(stderr, "xclose: cannot open display\n");
    return 1;
  }
  const bool Sent = SendCloseRequest(D, Window(Id));
  XCloseDisplay(D);
  if (!Sent) {
    std::fprintf(stderr, "xclose: cannot send to window %s\n", Argv[1]);
    return 1;
  }
  return 0;
}
