// The shortcut column of a menu item as a Linux desktop shows it: the
// modifiers by the names on the keys in one order, then the key.
#include "platform/Menu.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

using namespace platform;

TEST(MenuKeyEquivalentText, ModifiersByTheirKeyNamesThenTheKey) {
  const struct {
    std::u16string Key;
    uint64_t Mask;
    std::u16string Want;
  } Cases[] = {
      {u"q", MenuCommandMask, u"Ctrl+Q"},  // Command is the Ctrl key
      {u"s", MenuCommandMask | MenuShiftMask, u"Ctrl+Shift+S"},
      {u"x", MenuShiftMask | MenuControlMask | MenuOptionMask | MenuCommandMask, u"Ctrl+Alt+Shift+Super+X"},
      {std::u16string(1, char16_t(MenuF1Key + 4)), MenuControlMask | MenuOptionMask, u"Alt+Super+F5"},
      {std::u16string(1, char16_t(MenuF1Key + 34)), 0, u"F35"},
      {std::u16string(1, MenuUpArrowKey), MenuShiftMask, u"Shift+Up"},
      {std::u16string(1, MenuDownArrowKey), 0, u"Down"},
      {std::u16string(1, MenuLeftArrowKey), 0, u"Left"},
      {std::u16string(1, MenuRightArrowKey), 0, u"Right"},
      {std::u16string(1, MenuPageUpKey), 0, u"PgUp"},
      {std::u16string(1, MenuPageDownKey), 0, u"PgDown"},
      {std::u16string(1, MenuInsertKey), 0, u"Ins"},
      {std::u16string(1, MenuDeleteKey), MenuCommandMask, u"Ctrl+Del"},
      {u"Q", MenuCommandMask, u"Ctrl+Q"},  // a key equivalent in upper case shows the same
      {u"7", MenuOptionMask, u"Alt+7"},
      {u"+", MenuCommandMask, u"Ctrl++"},
      {u",", 0, u","},
      {u"\u00E9", MenuCommandMask, u"Ctrl+\u00C9"},  // Latin-1 letters in upper case
      {u"\u00DF", 0, u"\u00DF"},                       // but the sharp s has none
      {u"\u00F7", 0, u"\u00F7"},                       // and the division sign is no letter
      {u"", MenuCommandMask, u""},
      {std::u16string(1, u'\0'), MenuCommandMask, u""},
  };
  for (size_t I = 0; I < std::size(Cases); ++I) {
    auto Item = MenuItem::New(u"Item", Cases[I].Key);
    Item->SetKeyEquivalentModifierMask(Cases[I].Mask);
    EXPECT_EQ(KeyEquivalentText(*Item), Cases[I].Want) << "case " << I;
  }
  // The application menu's Quit, as the menu shows it here.
  auto App = NewApplicationMenu(u"uninstaller");
  EXPECT_EQ(App->ItemAt(0)->Title(), u"Quit uninstaller");
  EXPECT_EQ(KeyEquivalentText(*App->ItemAt(0)), u"Ctrl+Q");
}

}  // namespace
