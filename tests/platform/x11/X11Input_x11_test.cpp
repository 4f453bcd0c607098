// The X input translation of keys against the server's real keymaps,
// switched with setxkbmap: the characters a key types in each layout, and
// the characters ignoring modifiers that shortcuts match (the layout's own
// letter, the first Latin group's for a layout without Latin letters, the
// key's place when the keymap has no Latin group at all).
#include "platform/x11/X11Input.h"

#include <string>

#include "tests/X11TestSupport.h"

namespace {

using platform::Event;
using platform::EventType;

// X key codes (evdev + 8) by their place on a US keyboard.
constexpr unsigned PlaceQ = 24, PlaceE = 26, PlaceA = 38, PlaceZ = 52, PlaceC = 54, PlaceM = 58,
                   PlaceSemicolon = 47;

class X11KeymapTest : public kxtest::X11Test {
 protected:
  void TearDown() override {
    if (D) {
      EXPECT_TRUE(kxtest::SetKeyboardLayout(D, "us"));
    }
    kxtest::X11Test::TearDown();
  }
  // The key-down of Code with State as the server would send it.
  Event Press(unsigned Code, unsigned State) {
    XEvent E{};
    E.type = KeyPress;
    E.xkey.display = D;
    E.xkey.window = 7;
    E.xkey.keycode = Code;
    E.xkey.state = State;
    Event Out;
    platform::X11InputTranslator T;
    T.SetScreen(0, 0, 800, 1);
    EXPECT_TRUE(T.Translate(E, Out));
    return Out;
  }
};

TEST_F(X11KeymapTest, KeysTypeTheirLayoutsCharactersAndShortcutsFollowTheLayoutsLetters) {
  constexpr unsigned Group2 = 1u << 13;
  struct TCase {
    const char* Layout;
    unsigned Code, State;
    std::u16string Characters, IgnoringModifiers;
  };
  const TCase Cases[] = {
      {"us", PlaceA, 0, u"a", u"a"},
      {"us", PlaceA, ShiftMask, u"A", u"a"},
      // AZERTY: the key labelled A is in Q's place, and gives "a" with Ctrl too.
      {"fr", PlaceQ, 0, u"a", u"a"},
      {"fr", PlaceA, ControlMask, u"q", u"q"},
      {"fr", PlaceSemicolon, ControlMask, u"m", u"m"},
      {"fr", PlaceM, 0, u",", u","},
      {"fr", PlaceE, Mod5Mask, u"\u20AC", u"e"},    // AltGr+E
      {"de", PlaceE, Mod5Mask, u"\u20AC", u"e"},
      // A keymap with no Latin group: the key's place.
      {"ru", PlaceC, 0, u"\u0441", u"c"},
      {"ru", PlaceC, ControlMask, u"\u0441", u"c"},
      {"ru", PlaceZ, 0, u"\u044F", u"z"},
      {"gr", PlaceA, 0, u"\u03B1", u"a"},
      // The keymap's first Latin group, wherever it is.
      {"ru,fr", PlaceQ, 0, u"\u0439", u"a"},
      {"us,ru", PlaceC, Group2, u"\u0441", u"c"},
      {"us,ru", PlaceC, Group2 | ShiftMask, u"\u0421", u"c"},
  };
  std::string Layout;
  for (const TCase& C : Cases) {
    if (Layout != C.Layout) {
      Layout = C.Layout;
      ASSERT_TRUE(kxtest::SetKeyboardLayout(D, C.Layout)) << "setxkbmap " << C.Layout;
    }
    const Event E = Press(C.Code, C.State);
    EXPECT_EQ(E.Type(), EventType::KeyDown);
    EXPECT_EQ(E.Characters(), C.Characters) << C.Layout << " key " << C.Code << " state " << C.State;
    EXPECT_EQ(E.CharactersIgnoringModifiers(), C.IgnoringModifiers)
        << C.Layout << " key " << C.Code << " state " << C.State;
  }
}

}  // namespace
