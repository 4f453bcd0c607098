/* The smallest Xlib program the first-paint benchmark compares the
 * uninstaller with: it maps a 900 x 600 window named "xrect", fills one
 * rectangle of the form colour (#383838) on the first Expose, and exits when
 * it is asked to close (WM_DELETE_WINDOW) or its connection ends. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

int main(void) {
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
  int Painted = 0;
  for (;;) {
    XEvent E;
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
