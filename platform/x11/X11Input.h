#pragma once
// X input events as the framework's input events (Cocoa's meanings).
//
// - Modifier flags are those after the event: X reports the state before it,
//   so a modifier key's own press or release is added or taken out. The Ctrl
//   keys play the Mac's Command, Super its Control, Alt its Option.
// - Key codes are Mac key codes, by key position (evdev code = X code - 8);
//   arrows, Home, End, Page Up and Down, forward Delete, Help and the F-keys
//   carry the Function bit and no characters. Other keys' characters come
//   from XLookupString's keysym as its Unicode value (libxkbcommon's whole
//   keysym table: Cyrillic, Greek, the euro sign, ...).
// - The characters ignoring modifiers are the key's first level in the
//   event's group when that group has Latin letters, else in the keymap's
//   first group that has them (ru, gr: Ctrl+C stays Ctrl+C); a keymap
//   without Latin letters gives the US layout's letter or digit of the key's
//   place. So shortcuts follow the layout (fr: the key labelled Q gives "q").
// - A modifier key gives a flags-changed event; a key held down repeats as
//   key downs marked as repeats (detectable auto-repeat); a key release
//   other than a modifier's while Ctrl is held is dropped, as the Mac sends
//   none while Command is held.
// - Buttons 1, 2, 3 are left, other, right; 4 to 7 are wheel steps of 1 (up,
//   down, left, right), not precise. Presses of one button in quick
//   succession at one place count up the click count.
// - Crossings caused by grabs or into a child window are not reported.
// - The views are told where the pointer is before anything happens there,
//   as a Mac's tracking areas tell them, though X reports no move when a
//   window comes out under a resting pointer or the one above it goes: an
//   entry is followed by a move to the same place, and a press or wheel
//   step where no move has placed the pointer in its window (none since the
//   window was entered, left or a grab began or ended; pointer input a
//   nested loop read itself never reached here) comes after a move there.
//   The owner may have the place told again (RetellPlace). No move is added
//   while a button is held: the press's grab keeps the pointer in its
//   window, and every move was reported as a drag. A double click's second
//   press, at the first one's place, needs none.
//
// Locations are screen points from the bottom-left corner of the main
// display: root pixel (px, py) relative to the main display's top-left is
// (px / s, (mainH - py - 1) / s). The pixel of a pointer event is the event
// window's origin, as the origin source places that window, plus the
// event's own coordinates in it: so the location less the window's frame is
// the exact place in the window, whatever a window manager reported of the
// window's position. A window the source does not know (or no source) is
// located by the event's root coordinates.
//
// The time of the last key or button press is the application's user time
// (EWMH's _NET_WM_USER_TIME).

#include <bitset>
#include <cstdint>

#include "platform/Event.h"

union _XEvent;

namespace platform {

// The after-event flags of an X state word (Shift, Lock, Control, Mod1, Mod4).
uint64_t ModifierFlagsOfState(uint32_t State);
// The flag a modifier key sets (Mac key code), 0 for other keys.
uint64_t ModifierFlagOfMacKey(uint8_t Mac);
// True for the keys that carry the Function bit.
bool IsFunctionMacKey(uint8_t Mac);
// The character of a keysym: every keysym with a character (keypad keys
// give theirs), Backspace 8, Tab 9, Return and keypad Enter 13, Escape 27;
// 0 for none, for other control characters and for the Unicode keysyms
// below U+0100.
char32_t KeysymToUnicode(uint32_t Keysym);

class X11InputTranslator {
 public:
  // Where a move last placed the pointer: in which window, at which pixel
  // of it and of the root, with which key and button state (X's).
  struct Place {
    unsigned long Window = 0;  // 0: no window knows
    int32_t X = 0, Y = 0, RootX = 0, RootY = 0;
    uint32_t State = 0;
    // The same window and pixel (the state aside).
    bool SameAs(const Place& O) const {
      return Window == O.Window && X == O.X && Y == O.Y && RootX == O.RootX && RootY == O.RootY;
    }
  };

  // Where the main display is in root pixels, and the backing scale.
  void SetScreen(int32_t MainX, int32_t MainY, int32_t MainHeight, int32_t Scale);
  // The input event of X event E; false for events that are not input or
  // are dropped. Out's location is in screen points (see above). The
  // translation may owe a second event, taken with TakeOwed before the
  // next X event is translated: after an entry its move, and after the move
  // a press waited for, the press itself.
  bool Translate(_XEvent& E, Event& Out);
  // The event the last translation owes, translated; false when none is owed.
  bool TakeOwed(Event& Out);
  // The pointer's place is no longer known in any window (a grab took it).
  void ForgetPlace() { FPlace = Place{}; }
  // When the pointer's place is known and no button is held, another move
  // there is owed: the views may have been told otherwise meanwhile (a
  // window becoming key re-evaluates its own).
  void RetellPlace();
  // The root-window pixel of screen point (X, Y) (the inverse of the
  // locations above).
  void RootPixelOf(double X, double Y, int32_t& RootX, int32_t& RootY) const;
  // Where X window Xid's top-left pixel lies on the root as the program
  // places it; false for a window it does not place.
  using OriginProc = bool (*)(void* Object, unsigned long Xid, int32_t& RootX, int32_t& RootY);
  void SetOriginSource(OriginProc Proc, void* Object) {
    FOriginProc = Proc;
    FOriginObject = Object;
  }
  OriginProc OriginSource() const { return FOriginProc; }
  void* OriginObject() const { return FOriginObject; }
  // The buttons held after the last event (bit 0 left, 1 right, 2 other).
  uint32_t Buttons() const { return FButtons; }
  // The server time of the last key or button press (0 before the first).
  uint32_t UserTime() const { return FUserTime; }
  double LastX() const { return FX; }
  double LastY() const { return FY; }

  // Presses closer in time (ms) and place (pixels) than these count up.
  static constexpr uint32_t DoubleClickTime = 500;
  static constexpr int32_t DoubleClickDistance = 4;

 private:
  void Locate(int32_t RootX, int32_t RootY);
  // Locates (X, Y) of window Xid, or the root pixel when its origin is unknown.
  void LocateIn(unsigned long Xid, int32_t X, int32_t Y, int32_t RootX, int32_t RootY);
  // Keeps E to be translated by TakeOwed.
  void Owe(const _XEvent& E);

  int32_t FMainX = 0, FMainY = 0, FMainHeight = 0, FScale = 1;
  uint32_t FButtons = 0;
  uint32_t FUserTime = 0;
  OriginProc FOriginProc = nullptr;
  void* FOriginObject = nullptr;
  double FX = 0, FY = 0;
  std::bitset<256> FKeysDown;
  // The last press, for click counting.
  uint32_t FClickButton = 0, FClickTime = 0;
  int32_t FClickX = 0, FClickY = 0, FClickCount = 0;
  Place FPlace;
  // The X event owed after the last translation (an XEvent), if any.
  alignas(8) unsigned char FOwed[192] = {};
  bool FOwes = false;
};

}  // namespace platform
