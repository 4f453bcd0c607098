#pragma once
// Pop-up menus on an X display: our own override-redirect window (typed
// _NET_WM_WINDOW_TYPE_POPUP_MENU, transient for the window it opens over),
// drawn with the platform's Font and TextLine (items, the shortcut column as
// Linux names the keys, check marks, separators, sub-menu arrows), light or
// dark like the window it opens over. While it is up it holds the pointer
// and keyboard grabs and runs a nested loop: arrows move, Right and Left
// open and close sub-menus, Return or Space chooses, Escape or a click
// outside dismisses, the pointer hovers and a release chooses. Every level
// stays in the work area of the monitor the menu opens on (the monitor less
// the panels _NET_WORKAREA leaves out): a menu flips left or up at the
// area's edges, a sub-menu opens on the other side of its parent when there
// is no room (and goes on that way), or moves up.
//
// The loop reads the display itself: repaints and other native events reach
// their windows, input to other windows is dropped, and the main thread's
// entries and timers keep running; between passes it sleeps on the
// connection, the wake eventfd and the signalfd with no time-out of its own.
// A SIGTERM dismisses the menu, and the pump reads it afterwards as a
// request to quit. A failed grab means dismissed. A level's window that
// another client destroys (its DestroyNotify) ends the menu as Escape does,
// and that window is named in no request again. Both grabs are released
// and the windows destroyed on every way out, before the chosen item's
// action runs.

#include <cstdint>
#include <vector>

#include "platform/Menu.h"

namespace platform {

// MenuPopUpFunc of the X11 backend.
bool X11MenuPopUp(Menu& M, View* InView, const CGPoint& Location);

// A rectangle of root pixels.
struct RootRect {
  int32_t X = 0, Y = 0, W = 0, H = 0;
  bool operator==(const RootRect&) const = default;
};

// The monitor holding root pixel (X, Y), else the one nearest to it.
// Monitors must not be empty.
RootRect MonitorAt(const std::vector<RootRect>& Monitors, int32_t X, int32_t Y);
// The work area of the monitor MonitorAt gives for (X, Y), WorkAreas[I]
// being that of Monitors[I]; the monitor itself when its area is missing or
// empty. A point on a panel belongs to the monitor under the panel.
RootRect WorkAreaAt(const std::vector<RootRect>& Monitors, const std::vector<RootRect>& WorkAreas, int32_t X,
                    int32_t Y);
// Where a menu of W x H pixels asked for with its top-left corner at (X, Y)
// goes on Monitor: at the point when it fits, else flipped to end at the
// point (left of it, above it), else against the monitor's right or bottom
// edge; never before the monitor's left or top edge (a menu larger than the
// monitor runs off its right or bottom).
RootRect PlacePopUpMenu(int32_t X, int32_t Y, int32_t W, int32_t H, const RootRect& Monitor);
// Where a sub-menu of W x H pixels goes beside Parent, its first row level
// with the parent's row at root y RowY: on the side Leftward names when it
// fits, else on the other side, else against the monitor's far edge; moved
// up as far as the monitor's bottom needs, never above its top. Leftward
// comes back as the side taken, for the sub-menu's own sub-menus.
RootRect PlaceSubmenu(const RootRect& Parent, int32_t RowY, int32_t W, int32_t H, const RootRect& Monitor,
                      bool& Leftward);

}  // namespace platform
