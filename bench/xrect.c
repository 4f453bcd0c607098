/* The smallest Xlib program the first-paint and idle benchmarks compare the
 * framework's programs with: it maps a 900 x 600 window named "xrect", fills
 * one rectangle of the form colour (#383838) on the first Expose, and exits
 * when it is asked to close (WM_DELETE_WINDOW) or its connection ends.
 * With the argument "blink" it also blinks a 1 x 20 caret, shown and hidden
 * for 500 ms each, sleeping in poll between the changes as a lean editor
 * would. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <string.h>
#include <time.h>

static long long NowMs(void) {
  struct timespec T;
  clock_gettime(CLOCK_MONOTONIC, &T);
  return (long long)T.tv_sec * 1000 + T.tv_nsec / 1000000;
}

int main(int Argc, char** Argv) {
  const int Blink = Argc > 1 && strcmp(Argv[1], "blink") == 0;
  Display* D = XOpenDisplay(0);
  if (!D) return 1;
  const int S = DefaultScreen(D);
  Window W = XCreateSimpleWindow(D, RootWindow(D, S), 0, 0, 900, 600, 0, 0, 0);
  XSetWindowAttributes A;
  A.background_pixmap = None; /* nothing is drawn before the program draws */
  XChangeWindowAttributes(D, W, CWBackPixmap, &A);
  XStoreName(D, W, "xrect");
  Atom Delete = XInternAtom(D, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(D, W, &Delete, 1);
  XSelectInput(D, W, ExposureMask);
  GC G = XCreateGC(D, W, 0, 0);
  XSetForeground(D, G, 0x383838);
  XMapWindow(D, W);
  int Painted = 0, Shown = 0;
  long long Next = NowMs() + 500;
  for (;;) {
    XEvent E;
    if (Blink && !XPending(D)) {
      long long Left = Next - NowMs();
      if (Left > 0) {
        struct pollfd P = {ConnectionNumber(D), POLLIN, 0};
        poll(&P, 1, (int)Left);
      }
      if (NowMs() >= Next) {
        Shown = !Shown;
        XSetForeground(D, G, Shown ? 0xFFFFFF : 0x383838);
        XFillRectangle(D, W, G, 20, 20, 1, 20);
        XSetForeground(D, G, 0x383838);
        XFlush(D);
        Next += 500;
      }
      continue;
    }
    XNextEvent(D, &E);
    if (E.type == Expose && !Painted) {
      XFillRectangle(D, W, G, 0, 0, 900, 600);
      XFlush(D);
      Painted = 1;
    } else if (E.type == ClientMessage && (Atom)E.xclient.data.l[0] == Delete) {
      break;
    }
  }
  XFreeGC(D, G);
  XDestroyWindow(D, W);
  XCloseDisplay(D);
  return 0;
}
