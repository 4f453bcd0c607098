#include "platform/x11/EvdevKeys.h"

#include <array>
#include <cstddef>

namespace platform {

namespace {

struct TKeyPair {
  uint16_t Evdev;
  uint8_t Mac;
};

// Evdev code, Mac code; the evdev numbers are the kernel's KEY_ constants
// (linux/input-event-codes.h), written out so no kernel header is needed.
constexpr TKeyPair Pairs[] = {
    {1, 53},     // Esc
    {2, 18},     {3, 19},  {4, 20},  {5, 21}, {6, 23}, {7, 22}, {8, 26}, {9, 28}, {10, 25}, {11, 29},  // 1 .. 0
    {12, 27},    // -
    {13, 24},    // =
    {14, 51},    // Backspace = Delete
    {15, 48},    // Tab
    {16, 12},    {17, 13}, {18, 14}, {19, 15}, {20, 17}, {21, 16}, {22, 32}, {23, 34}, {24, 31}, {25, 35},  // Q .. P
    {26, 33},    // [
    {27, 30},    // ]
    {28, 36},    // Return
    {29, 55},    // left Ctrl = Command
    {30, 0},     {31, 1},  {32, 2},  {33, 3},  {34, 5},  {35, 4},  {36, 38}, {37, 40}, {38, 37},  // A .. L
    {39, 41},    // ;
    {40, 39},    // '
    {41, 50},    // `
    {42, 56},    // left Shift
    {43, 42},    // backslash
    {44, 6},     {45, 7},  {46, 8},  {47, 9},  {48, 11}, {49, 45}, {50, 46},  // Z .. M
    {51, 43},    // ,
    {52, 47},    // .
    {53, 44},    // /
    {54, 60},    // right Shift
    {55, 67},    // keypad *
    {56, 58},    // left Alt = Option
    {57, 49},    // Space
    {58, 57},    // Caps Lock
    {59, 122},   {60, 120}, {61, 99}, {62, 118}, {63, 96}, {64, 97}, {65, 98}, {66, 100}, {67, 101}, {68, 109},  // F1 .. F10
    {69, 71},    // Num Lock = keypad Clear
    {70, 107},   // Scroll Lock = F14
    {71, 89},    {72, 91}, {73, 92},  // keypad 7 8 9
    {74, 78},    // keypad -
    {75, 86},    {76, 87}, {77, 88},  // keypad 4 5 6
    {78, 69},    // keypad +
    {79, 83},    {80, 84}, {81, 85},  // keypad 1 2 3
    {82, 82},    // keypad 0
    {83, 65},    // keypad .
    {86, 10},    // the ISO key beside left Shift
    {87, 103},   // F11
    {88, 111},   // F12
    {89, 94},    // JIS Ro (underscore)
    {92, 104},   // Henkan = Kana
    {94, 102},   // Muhenkan = Eisu
    {95, 95},    // JIS keypad ,
    {96, 76},    // keypad Enter
    {97, 54},    // right Ctrl = right Command
    {98, 75},    // keypad /
    {99, 105},   // Print Screen (SysRq) = F13
    {100, 61},   // right Alt = right Option
    {102, 115},  // Home
    {103, 126},  // Up
    {104, 116},  // Page Up
    {105, 123},  // Left
    {106, 124},  // Right
    {107, 119},  // End
    {108, 125},  // Down
    {109, 121},  // Page Down
    {110, 114},  // Insert = Help
    {111, 117},  // Delete = forward delete
    {113, 74},   // Mute
    {114, 73},   // Volume Down
    {115, 72},   // Volume Up
    {117, 81},   // keypad =
    {119, 113},  // Pause = F15
    {121, 95},   // keypad ,
    {122, 104},  // Hangeul = Kana
    {123, 102},  // Hanja = Eisu
    {124, 93},   // Yen
    {125, 59},   // left Super = Control
    {126, 62},   // right Super = right Control
    {127, 110},  // Compose (the menu key)
    {138, 114},  // Help
    {183, 105},  {184, 107}, {185, 113}, {186, 106}, {187, 64}, {188, 79}, {189, 80}, {190, 90},  // F13 .. F20
};

constexpr std::array<uint8_t, 256> MakeTable() {
  std::array<uint8_t, 256> T{};
  for (uint8_t& M : T) M = NoMacKey;
  for (const TKeyPair& P : Pairs) T[P.Evdev] = P.Mac;
  return T;
}

constexpr std::array<uint8_t, 256> EvdevTable = MakeTable();

}  // namespace

uint8_t EvdevToMacKey(uint32_t Code) { return Code < EvdevTable.size() ? EvdevTable[Code] : NoMacKey; }

}  // namespace platform
