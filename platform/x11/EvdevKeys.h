#pragma once
// Kernel input key codes (evdev) to Mac virtual key codes, by key position.
//
// An X server with the evdev or libinput driver reports key code = evdev code
// + 8. The framework speaks Mac key codes (the ANSI layout's hardware codes),
// so each physical key is given the code of the key at the same place on a
// Mac keyboard; the layout's characters come separately from the keysym.
// Where the PC keyboard has a key the Mac keyboard lacks, the key in its place
// stands in: Insert is Help, Print Screen F13, Scroll Lock F14, Pause F15,
// Num Lock the keypad's Clear. Left and right Ctrl are the Command keys and
// the Super keys the Control keys, as the key translation treats them.

#include <cstdint>

namespace platform {

// The answer for a key without a Mac counterpart (no Mac key has this code).
inline constexpr uint8_t NoMacKey = 0xFF;

// The Mac key code of evdev code Code, or NoMacKey.
uint8_t EvdevToMacKey(uint32_t Code);

// The Mac key code of X key code KeyCode (evdev + 8), or NoMacKey.
inline uint8_t XKeyCodeToMacKey(uint32_t KeyCode) { return KeyCode < 8 ? NoMacKey : EvdevToMacKey(KeyCode - 8); }

}  // namespace platform
