// A clipboard manager for the tests: owns CLIPBOARD_MANAGER and, asked to
// save (a SAVE_TARGETS request from the CLIPBOARD's owner), reads TARGETS and
// UTF8_STRING from that owner, answers, and once the CLIPBOARD has no owner
// (the program that copied has ended) takes it and offers the saved text as
// UTF8_STRING, until it is killed. With --silent it never answers anything.
// Prints "keeper" once it owns CLIPBOARD_MANAGER and "saved" after each
// save. Exits 1 when the display cannot be opened or the selection not taken.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Asks the CLIPBOARD's owner for Target into a property of W; its bytes.
// Other events meanwhile are dropped (a test's keeper has no other duty).
bool Fetch(Display* D, Window W, Atom Target, std::string& Bytes) {
  const Atom Clip = XInternAtom(D, "CLIPBOARD", False), Prop = XInternAtom(D, "KEEPER", False);
  XConvertSelection(D, Clip, Target, Prop, W, CurrentTime);
  XEvent E;
  do XNextEvent(D, &E);
  while (E.type != SelectionNotify);
  if (E.xselection.property == None) return false;
  Atom Type;
  int Format;
  unsigned long Count, After;
  unsigned char* Data = nullptr;
  if (XGetWindowProperty(D, W, Prop, 0, 1 << 20, True, AnyPropertyType, &Type, &Format, &Count, &After, &Data) !=
          Success ||
      !Data)
    return false;
  Bytes.assign(reinterpret_cast<char*>(Data), Format == 32 ? Count * sizeof(long) : Count);
  XFree(Data);
  return true;
}

}  // namespace

int main(int Argc, char** Argv) {
  const bool Silent = Argc > 1 && std::strcmp(Argv[1], "--silent") == 0;
  Display* D = XOpenDisplay(nullptr);
  if (!D) return 1;
  const Atom Clip = XInternAtom(D, "CLIPBOARD", False), Manager = XInternAtom(D, "CLIPBOARD_MANAGER", False),
             Save = XInternAtom(D, "SAVE_TARGETS", False), Targets = XInternAtom(D, "TARGETS", False),
             Utf8 = XInternAtom(D, "UTF8_STRING", False);
  const Window W = XCreateSimpleWindow(D, DefaultRootWindow(D), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(D, Manager, W, CurrentTime);
  if (XGetSelectionOwner(D, Manager) != W) return 1;
  std::printf("keeper\n");
  std::fflush(stdout);
  std::string Saved;
  bool Have = false, Owner = false;
  for (;;) {
    if (Have && !Owner && XGetSelectionOwner(D, Clip) == None) {
      XSetSelectionOwner(D, Clip, W, CurrentTime);
      Owner = true;
    }
    if (!XPending(D)) {
      usleep(5000);
      continue;
    }
    XEvent E;
    XNextEvent(D, &E);
    if (E.type == SelectionClear && E.xselectionclear.selection == Clip) Owner = Have = false;
    if (E.type != SelectionRequest || Silent) continue;
    const XSelectionRequestEvent R = E.xselectionrequest;
    XSelectionEvent N{};
    N.type = SelectionNotify;
    N.requestor = R.requestor;
    N.selection = R.selection;
    N.target = R.target;
    N.time = R.time;
    N.property = None;
    std::string List;
    if (R.selection == Manager && R.target == Save) {
      Owner = false;
      Have = Fetch(D, W, Targets, List) && Fetch(D, W, Utf8, Saved);
      if (Have) {
        N.property = R.property;
        std::printf("saved\n");
        std::fflush(stdout);
      }
    } else if (R.selection == Clip && Owner && R.target == Utf8) {
      XChangeProperty(D, R.requestor, R.property, Utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(Saved.data()), int(Saved.size()));
      N.property = R.property;
    } else if (R.selection == Clip && Owner && R.target == Targets) {
      const long Offered[2] = {long(Targets), long(Utf8)};
      XChangeProperty(D, R.requestor, R.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(Offered), 2);
      N.property = R.property;
    }
    XSendEvent(D, R.requestor, False, 0, reinterpret_cast<XEvent*>(&N));
    XFlush(D);
  }
}
