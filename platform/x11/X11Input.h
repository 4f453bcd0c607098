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
  // Where the main display is in root pixels, and the backing scale.
  void SetScreen(int32_t MainX, int32_t MainY, int32_t MainHeight, int32_t Scale);
  // The input event of X event E; false for events that are not input or
  // are dropped. Out's location is in screen points (see above).
  bool Translate(_XEvent& E, Event& Out);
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
};

}  // namespace platform
