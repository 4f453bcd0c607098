#pragma once
// Pop-up menus on an X display: our own override-redirect window, drawn with
// the platform's Font and TextLine (items, the shortcut column as Linux
// names the keys, check marks, separators, sub-menu arrows), light or dark
// like the window it opens over. While it is up it holds the pointer and keyboard grabs and runs a
// nested loop: arrows move, Right and Left open and close sub-menus, Return
// or Space chooses, Escape or a click outside dismisses, the pointer hovers
// and a release chooses; sub-menus cascade to the right. The loop reads the
// display itself: repaints and other native events reach their windows,
// input to other windows is dropped, and the main thread's queue keeps
// running. A failed grab means dismissed. Both grabs are released and the
// windows destroyed on every way out, before the chosen item's action runs.

#include "platform/Menu.h"

namespace platform {

// MenuPopUpFunc of the X11 backend.
bool X11MenuPopUp(Menu& M, View* InView, const CGPoint& Location);

}  // namespace platform
