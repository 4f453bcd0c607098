// Gives each keysym named on the command line a key of its own (a key code
// that has no symbol yet), so that xdotool types it without mapping a spare
// key for one press and undoing that right after: a program that reads the
// key map late (an input method's filter does) could see it undone.
// Exits 1 when the display cannot be opened or no free key code is left.
#include <X11/Xlib.h>

#include <cstdio>

int main(int Argc, char** Argv) {
  Display* D = XOpenDisplay(nullptr);
  if (!D) return 1;
  int Min = 0, Max = 0, Per = 0;
  XDisplayKeycodes(D, &Min, &Max);
  KeySym* Map = XGetKeyboardMapping(D, KeyCode(Min), Max - Min + 1, &Per);
  if (!Map) return 1;
  int Code = Max + 1;
  int Result = 0;
  for (int A = 1; A < Argc; ++A) {
    const KeySym Sym = XStringToKeysym(Argv[A]);
    if (Sym == NoSymbol) {
      std::fprintf(stderr, "unknown keysym %s\n", Argv[A]);
      Result = 1;
      continue;
    }
    // The next free key code from the top (the lowest ones are often special).
    for (--Code; Code >= Min; --Code) {
      bool Free = true;
      for (int I = 0; I < Per; ++I) Free = Free && Map[(Code - Min) * Per + I] == NoSymbol;
      if (Free && Code > Min) break;
    }
    if (Code <= Min) {
      Result = 1;
      break;
    }
    KeySym One = Sym;
    XChangeKeyboardMapping(D, Code, 1, &One, 1);
  }
  XFree(Map);
  XSync(D, False);
  XCloseDisplay(D);
  return Result;
}
