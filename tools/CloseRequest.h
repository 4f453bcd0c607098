#pragma once
// Asks an X window to close the way a window manager does: a WM_PROTOCOLS
// client message carrying WM_DELETE_WINDOW, sent to the window and synced.
// False when it could not be sent.

#include <X11/Xlib.h>

inline bool SendCloseRequest(Display* D, Window W) {
  XEvent E{};
  E.xclient.type = ClientMessage;
  E.xclient.window = W;
  E.xclient.message_type = XInternAtom(D, "WM_PROTOCOLS", False);
  E.xclient.format = 32;
  E.xclient.data.l[0] = long(XInternAtom(D, "WM_DELETE_WINDOW", False));
  E.xclient.data.l[1] = CurrentTime;
  const Status Sent = XSendEvent(D, W, False, NoEventMask, &E);
  XSync(D, False);
  return Sent != 0;
}
