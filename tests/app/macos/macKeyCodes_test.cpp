#include "app/macos/macKeyCodes.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <array>
#include <initializer_list>
#include <map>
#include <vector>

#include "platform/x11/EvdevKeys.h"

namespace {

// The complete Mac key code -> virtual key table, written as the keyboard
// groups it (codes in key order, the first virtual key of the run); every
// other code gives 0.
std::array<uint8_t, 256> ExpectedMacTable() {
  struct TRow {
    std::vector<int> Codes;
    int FirstKey;
  };
  const TRow Rows[] = {
      {{0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46, 45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6}, 65},  // A-Z
      {{29, 18, 19, 20, 21, 23, 22, 26, 28, 25}, 48},                                                         // 0-9
      {{36}, 13}, {{48}, 9},    {{49}, 32},   {{51}, 8},    {{53}, 27},  {{24}, 187}, {{27}, 189},
      {{30}, 221}, {{33}, 219}, {{39}, 222},  {{41}, 186},  {{42}, 220}, {{43}, 188}, {{44}, 191},
      {{47}, 190}, {{65}, 110}, {{67}, 106},  {{69}, 107},  {{71}, 144}, {{75}, 111}, {{76}, 13},
      {{78}, 109}, {{82, 83, 84, 85, 86, 87, 88, 89}, 96},  {{91}, 104}, {{92}, 105},
      {{122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111}, 112},                                       // F1-F12
      {{105}, 44}, {{114}, 45}, {{115}, 36},  {{116}, 33},  {{117}, 46}, {{119}, 35}, {{121}, 34},
      {{123}, 37}, {{124}, 39}, {{125}, 40},  {{126}, 38},
  };
  std::array<uint8_t, 256> T{};
  for (const TRow& R : Rows)
    for (size_t I = 0; I < R.Codes.size(); ++I) T[size_t(R.Codes[I])] = uint8_t(R.FirstKey + int(I));
  return T;
}

// Puts the tables back as the module's start left them.
class KeyCodeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    macKeyCodes_Final();
    macKeyCodes_Init();
  }
};

TEST_F(KeyCodeTest, EveryMacCodeGivesItsVirtualKey) {
  const std::array<uint8_t, 256> Expected = ExpectedMacTable();
  for (int C = 0; C < 256; ++C) EXPECT_EQ(MacKeyToVirtualKeyOf(uint8_t(C)), Expected[size_t(C)]) << "Mac code " << C;

  // The cases that name keys: Q, A, F1, the unassigned 90, keypad 8 and 9,
  // F13 as print screen, Help as insert, keypad clear as num lock.
  const std::pair<int, int> Named[] = {{12, 81}, {0, 65},   {122, 112}, {90, 0},  {91, 104},
                                       {92, 105}, {105, 44}, {114, 45},  {71, 144}};
  for (auto [Code, Key] : Named) EXPECT_EQ(MacKeyToVirtualKeyOf(uint8_t(Code)), Key) << "Mac code " << Code;
  // Modifiers, the grave accent and keypad = have no virtual key.
  for (int Code : {54, 55, 56, 57, 58, 59, 60, 61, 62, 50, 81}) EXPECT_EQ(MacKeyToVirtualKeyOf(uint8_t(Code)), 0);
}

TEST_F(KeyCodeTest, ReverseTableKeepsTheHighestCodeOfAKey) {
  const std::array<uint8_t, 256> Expected = ExpectedMacTable();
  std::map<int, int> Highest;
  for (int C = 0; C < 256; ++C) Highest[Expected[size_t(C)]] = C;
  for (int K = 0; K < 256; ++K) {
    const auto It = Highest.find(K);
    EXPECT_EQ(VirtualKeyToMacKeyOf(uint8_t(K)), It == Highest.end() ? 0 : It->second) << "virtual key " << K;
  }
  EXPECT_EQ(VirtualKeyToMacKeyOf(13), 76);   // keypad enter over Return
  EXPECT_EQ(VirtualKeyToMacKeyOf(0), 255);
  EXPECT_EQ(VirtualKeyToMacKeyOf(81), 12);   // Q
}

TEST_F(KeyCodeTest, BeforeInitialisationOnlyReturnTabEscapeAndF1ToF12AreMapped) {
  macKeyCodes_Final();
  const std::array<uint8_t, 256> Expected = ExpectedMacTable();
  for (int C = 0; C < 256; ++C) {
    const int Key = Expected[size_t(C)];
    const bool Constant = C == 36 || C == 48 || C == 53 || (Key >= 112 && Key <= 123);
    EXPECT_EQ(MacKeyToVirtualKeyOf(uint8_t(C)), Constant ? Key : 0) << "Mac code " << C;
  }
  EXPECT_EQ(VirtualKeyToMacKeyOf(13), 0);
  InitKeyCodeTables();
  EXPECT_EQ(MacKeyToVirtualKeyOf(12), 81);
  EXPECT_EQ(VirtualKeyToMacKeyOf(13), 76);
}

TEST_F(KeyCodeTest, SetMacKeyMappingChangesOnlyTheForwardEntry) {
  SetMacKeyMapping(50, 192);  // grave accent as VK_OEM_3
  EXPECT_EQ(MacKeyToVirtualKeyOf(50), 192);
  EXPECT_EQ(VirtualKeyToMacKeyOf(192), 0);
  SetMacKeyMapping(12, 0);
  EXPECT_EQ(MacKeyToVirtualKeyOf(12), 0);
  EXPECT_EQ(VirtualKeyToMacKeyOf(81), 12);
}

TEST(KeyCodeModifiers, ClassicMasksAndMenuModifierBytes) {
  struct TMaskCase {
    uint32_t Flags;
    TShiftState Shift;
  };
  const TMaskCase Masks[] = {
      {0, {}},
      {0x200, {ssShift}},
      {0x800, {ssAlt}},
      {0x1000, {ssCtrl}},
      {0x100, {ssCmd}},
      {0x1B00, {ssCmd, ssShift, ssAlt, ssCtrl}},
      {0xFFFFE0FFu, {}},            // every other bit is ignored
      {0x400 | 0x2000 | 0x200, {ssShift}},  // right-hand and Caps Lock bits are not modifiers here
  };
  for (const TMaskCase& M : Masks)
    EXPECT_EQ(ModifiersToShiftState(M.Flags).Bits(), M.Shift.Bits()) << std::hex << M.Flags;

  struct TMenuCase {
    TShiftState Shift;
    uint8_t Menu;
  };
  const TMenuCase Menus[] = {
      {{}, 8},
      {{ssCmd, ssShift}, 1},
      {{ssCmd}, 0},
      {{ssAlt}, 2 | 8},
      {{ssCtrl}, 4 | 8},
      {{ssCmd, ssShift, ssAlt, ssCtrl}, 7},
      {{ssCmd, ssLeft, ssRight, ssMiddle}, 0},  // mouse buttons do not count
  };
  for (const TMenuCase& M : Menus) EXPECT_EQ(ShiftStateToMenuModifiers(M.Shift), M.Menu) << int(M.Shift.Bits());
}

TEST(KeyCodeMouse, NativeButtonIndexesGiveFrameworkButtons) {
  const std::pair<int16_t, int32_t> Cases[] = {{1, 1}, {2, 4}, {3, 5}, {0, 0}, {4, 0}, {-1, 0}, {32767, 0}};
  for (auto [Index, Button] : Cases) EXPECT_EQ(MouseButtonOfIndex(Index), Button) << Index;
}

// Every kernel key code reaches, through our Mac code, the virtual key of the
// key at its place. The kernel's header is the oracle for the evdev numbers;
// the virtual keys are those of the Mac keys at the same positions.
TEST(EvdevKeys, EveryKernelKeyReachesItsVirtualKey) {
  std::map<int, int> Expected = {
      {KEY_ESC, 27},        {KEY_TAB, 9},         {KEY_ENTER, 13},      {KEY_SPACE, 32},     {KEY_BACKSPACE, 8},
      {KEY_MINUS, 189},     {KEY_EQUAL, 187},     {KEY_LEFTBRACE, 219}, {KEY_RIGHTBRACE, 221},
      {KEY_SEMICOLON, 186}, {KEY_APOSTROPHE, 222}, {KEY_BACKSLASH, 220}, {KEY_COMMA, 188},   {KEY_DOT, 190},
      {KEY_SLASH, 191},     {KEY_KPDOT, 110},     {KEY_KPASTERISK, 106}, {KEY_KPPLUS, 107},  {KEY_KPMINUS, 109},
      {KEY_KPSLASH, 111},   {KEY_KPENTER, 13},    {KEY_NUMLOCK, 144},   {KEY_KP0, 96},       {KEY_KP1, 97},
      {KEY_KP2, 98},        {KEY_KP3, 99},        {KEY_KP4, 100},       {KEY_KP5, 101},      {KEY_KP6, 102},
      {KEY_KP7, 103},       {KEY_KP8, 104},       {KEY_KP9, 105},       {KEY_SYSRQ, 44},     {KEY_F13, 44},
      {KEY_INSERT, 45},     {KEY_HELP, 45},       {KEY_HOME, 36},       {KEY_PAGEUP, 33},    {KEY_DELETE, 46},
      {KEY_END, 35},        {KEY_PAGEDOWN, 34},   {KEY_LEFT, 37},       {KEY_UP, 38},        {KEY_RIGHT, 39},
      {KEY_DOWN, 40},
  };
  const int Letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
                         KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
  for (int I = 0; I < 26; ++I) Expected[Letters[I]] = 65 + I;
  const int Digits[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
  for (int I = 0; I < 10; ++I) Expected[Digits[I]] = 48 + I;
  const int FKeys[] = {KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12};
  for (int I = 0; I < 12; ++I) Expected[FKeys[I]] = 112 + I;

  for (int Code = 0; Code < 256; ++Code) {
    const uint8_t Mac = platform::EvdevToMacKey(uint32_t(Code));
    const int Key = Mac == platform::NoMacKey ? 0 : MacKeyToVirtualKeyOf(Mac);
    const auto It = Expected.find(Code);
    EXPECT_EQ(Key, It == Expected.end() ? 0 : It->second) << "evdev code " << Code << ", Mac code " << int(Mac);
  }
  EXPECT_EQ(platform::EvdevToMacKey(KEY_MAX), platform::NoMacKey);
  EXPECT_EQ(platform::EvdevToMacKey(0xFFFFFFFFu), platform::NoMacKey);
}

// Keys without a virtual key still need their Mac codes: flags-changed events
// name the modifier, and the Ctrl key plays the Command key.
TEST(EvdevKeys, ModifiersAndXKeyCodesReachTheirMacCodes) {
  const std::pair<int, int> Modifiers[] = {
      {KEY_LEFTCTRL, 55},  {KEY_RIGHTCTRL, 54}, {KEY_LEFTMETA, 59}, {KEY_RIGHTMETA, 62}, {KEY_LEFTSHIFT, 56},
      {KEY_RIGHTSHIFT, 60}, {KEY_LEFTALT, 58},  {KEY_RIGHTALT, 61}, {KEY_CAPSLOCK, 57},  {KEY_GRAVE, 50},
      {KEY_102ND, 10},     {KEY_KPEQUAL, 81},   {KEY_RESERVED, platform::NoMacKey},
  };
  for (auto [Code, Mac] : Modifiers) EXPECT_EQ(platform::EvdevToMacKey(uint32_t(Code)), Mac) << "evdev code " << Code;

  // An X key code is the evdev code + 8.
  EXPECT_EQ(platform::XKeyCodeToMacKey(KEY_Q + 8), 12);
  EXPECT_EQ(platform::XKeyCodeToMacKey(KEY_LEFT + 8), 123);
  EXPECT_EQ(platform::XKeyCodeToMacKey(7), platform::NoMacKey);
  EXPECT_EQ(platform::XKeyCodeToMacKey(0), platform::NoMacKey);
}

}  // namespace
