#include "app/macos/macKeyCodes.h"


namespace {

// The part of the forward table that holds before initialisation: Return,
// Tab, Escape and F1 to F12.
constexpr std::array<uint8_t, 256> MakeStartTable() {
  std::array<uint8_t, 256> T{};
  constexpr uint8_t Keys[][2] = {{36, 13},   {48, 9},    {53, 27},   {122, 112}, {120, 113},
                                 {99, 114},  {118, 115}, {96, 116},  {97, 117},  {98, 118},
                                 {100, 119}, {101, 120}, {109, 121}, {103, 122}, {111, 123}};
  for (const auto& K : Keys) T[K[0]] = K[1];
  return T;
}

constexpr std::array<uint8_t, 256> StartTable = MakeStartTable();

struct TKeyRun {
  uint8_t FirstKey;     // the virtual key of the first code
  uint8_t Count;
  uint8_t Codes[26];    // Mac codes for FirstKey, FirstKey + 1, ...
};

// Keys whose virtual keys run in sequence.
constexpr TKeyRun Runs[] = {
    {65, 26, {0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46, 45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6}},  // A .. Z
    {48, 10, {29, 18, 19, 20, 21, 23, 22, 26, 28, 25}},                                                         // 0 .. 9
    {96, 8, {82, 83, 84, 85, 86, 87, 88, 89}},                                                                  // keypad 0 .. 7
    {112, 12, {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111}},                                        // F1 .. F12
    {37, 2, {123, 126}},                                                                                        // Left, Up
    {39, 2, {124, 125}},                                                                                        // Right, Down
};

// Single keys: Mac code, virtual key.
constexpr uint8_t Singles[][2] = {
    {36, 13},  {48, 9},    {49, 32},   {51, 8},    {53, 27},             // Return Tab Space Delete Escape
    {24, 187}, {27, 189},  {30, 221},  {33, 219},  {39, 222},  {41, 186},  // = - ] [ ' ;
    {42, 220}, {43, 188},  {44, 191},  {47, 190},                        // \ , / .
    {65, 110}, {67, 106},  {69, 107},  {71, 144},  {75, 111},  {76, 13},   // keypad . * + clear / enter
    {78, 109}, {91, 104},  {92, 105},                                    // keypad - 8 9
    {105, 44}, {114, 45},  {115, 36},  {116, 33},  {117, 46},  {119, 35},  // F13 Help Home PgUp fwd-Del End
    {121, 34},                                                           // Page Down
};

}  // namespace

constinit std::array<uint8_t, 256> MacKeyToVirtualKey = StartTable;
constinit std::array<uint8_t, 256> VirtualKeyToMacKey{};
const int32_t MouseButtonNumbers[4] = {0, 1, 4, 5};

void InitKeyCodeTables() {
  for (const TKeyRun& R : Runs)
    for (uint8_t I = 0; I < R.Count; ++I) MacKeyToVirtualKey[R.Codes[I]] = uint8_t(R.FirstKey + I);
  for (const auto& S : Singles) MacKeyToVirtualKey[S[0]] = S[1];
  // Ascending, so the highest code of a shared key is the one kept.
  for (int C = 0; C < 256; ++C) VirtualKeyToMacKey[MacKeyToVirtualKey[C]] = uint8_t(C);
}

uint16_t MacKeyToVirtualKeyOf(uint8_t Code) { return MacKeyToVirtualKey[Code]; }
uint16_t VirtualKeyToMacKeyOf(uint8_t Key) { return VirtualKeyToMacKey[Key]; }
void SetMacKeyMapping(uint8_t Code, uint8_t Key) { MacKeyToVirtualKey[Code] = Key; }

TShiftState ModifiersToShiftState(uint32_t Flags) {
  TShiftState S;
  if (Flags & 0x200) S.Include(ssShift);
  if (Flags & 0x800) S.Include(ssAlt);
  if (Flags & 0x1000) S.Include(ssCtrl);
  if (Flags & 0x100) S.Include(ssCmd);
  return S;
}

uint8_t ShiftStateToMenuModifiers(TShiftState Shift) {
  uint8_t M = 0;
  if (Shift.Contains(ssShift)) M |= 1;
  if (Shift.Contains(ssAlt)) M |= 2;
  if (Shift.Contains(ssCtrl)) M |= 4;
  if (!Shift.Contains(ssCmd)) M |= 8;
  return M;
}

int32_t MouseButtonOfIndex(int16_t Index) { return Index >= 1 && Index <= 3 ? MouseButtonNumbers[Index] : 0; }

void macKeyCodes_Init() { InitKeyCodeTables(); }

// Back to the state before initialisation, so a later start builds the same tables.
void macKeyCodes_Final() {
  MacKeyToVirtualKey = StartTable;
  VirtualKeyToMacKey.fill(0);
}
