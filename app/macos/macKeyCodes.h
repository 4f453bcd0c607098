#pragma once
// Key codes of the Mac keyboard (the ANSI layout's hardware codes that
// NSEvent.keyCode reports) against the framework's virtual keys, which follow
// the Windows numbering; classic modifier masks and menu modifier bytes; the
// framework's numbers of the native mouse buttons.
//
// The forward table starts as a constant with Return, Tab, Escape and F1 to
// F12; the module's initialisation adds the other keys and builds the reverse
// table. The input translation reads MacKeyToVirtualKey directly.

#include <array>
#include <cstdint>

#include "app/kxInputTypes.h"

// Mac key code -> virtual key; 0: no virtual key.
extern std::array<uint8_t, 256> MacKeyToVirtualKey;
// Virtual key -> Mac key code, the highest code where several share a key;
// entry 0 holds 255.
extern std::array<uint8_t, 256> VirtualKeyToMacKey;
// The framework's button numbers for native button indexes 0 to 3 (left is 1).
extern const int32_t MouseButtonNumbers[4];

// Fills both tables; run by the module's initialisation.
void InitKeyCodeTables();
uint16_t MacKeyToVirtualKeyOf(uint8_t Code);
uint16_t VirtualKeyToMacKeyOf(uint8_t Key);
// Writes one entry of MacKeyToVirtualKey; the reverse table stays as it is.
void SetMacKeyMapping(uint8_t Code, uint8_t Key);
// A classic modifier mask (Shift 0x200, Option 0x800, Control 0x1000,
// Command 0x100) as a shift state; Command gives ssCmd here.
TShiftState ModifiersToShiftState(uint32_t Flags);
// Menu modifier byte: bit 0 Shift, bit 1 Alt, bit 2 Ctrl, bit 3 set without ssCmd.
uint8_t ShiftStateToMenuModifiers(TShiftState Shift);
// MouseButtonNumbers[Index] for Index 1 to 3, else 0.
int32_t MouseButtonOfIndex(int16_t Index);

void macKeyCodes_Init();
void macKeyCodes_Final();
