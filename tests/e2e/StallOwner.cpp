// Takes the CLIPBOARD selection with a window of its own and then never reads
// its events, so every request for the clipboard's content goes unanswered:
// the owner that stalls. Prints "owner" once it holds the selection and waits
// until it is killed (the server then drops the ownership with the window).
// Exits 1 when the display cannot be opened or the selection not taken.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

int main() {
  Display* D = XOpenDisplay(nullptr);
  if (!D) return 1;
  const Window W = XCreateSimpleWindow(D, DefaultRootWindow(D), 0, 0, 1, 1, 0, 0, 0);
  const Atom Clipboard = XInternAtom(D, "CLIPBOARD", False);
  XSetSelectionOwner(D, Clipboard, W, CurrentTime);
  if (XGetSelectionOwner(D, Clipboard) != W) return 1;
  std::printf("owner\n");
  std::fflush(stdout);
  for (;;) pause();
}
