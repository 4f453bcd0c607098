// The X input translation on hand-made X events (no display needed for
// buttons, motion, crossings and keys that need no keysym), and the pure
// helpers of the X11 displays.
#include "platform/x11/X11Input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/x11/X11Displays.h"
#include "tests/TestSupport.h"

// Last: Xlib's macros (None, Bool) clash with other names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using platform::Event;
using platform::EventType;

constexpr uint32_t KeyLeft = 105 + 8, KeyHome = 102 + 8, KeyF1 = 59 + 8, KeyLeftCtrl = 29 + 8,
                   KeyLeftShift = 42 + 8, KeyLeftSuper = 125 + 8, KeyRightAlt = 100 + 8, KeyCapsLock = 58 + 8;

XEvent Button(int Type, unsigned Number, unsigned long Time, int X = 100, int Y = 50, unsigned State = 0) {
  XEvent E{};
  E.type = Type;
  E.xbutton.window = 7;
  E.xbutton.button = Number;
  E.xbutton.time = Time;
  E.xbutton.x_root = X;
  E.xbutton.y_root = Y;
  E.xbutton.state = State;
  return E;
}

XEvent Key(int Type, uint32_t Code, unsigned State = 0) {
  XEvent E{};
  E.type = Type;
  E.xkey.window = 7;
  E.xkey.keycode = Code;
  E.xkey.state = State;
  return E;
}

XEvent Motion(int X, int Y, unsigned long Window = 7) {
  XEvent E{};
  E.type = MotionNotify;
  E.xmotion.window = Window;
  E.xmotion.x_root = X;
  E.xmotion.y_root = Y;
  return E;
}

XEvent Crossing(int Type, int X, int Y, int Mode = NotifyNormal, unsigned long Window = 7) {
  XEvent E{};
  E.type = Type;
  E.xcrossing.window = Window;
  E.xcrossing.x_root = X;
  E.xcrossing.y_root = Y;
  E.xcrossing.mode = Mode;
  E.xcrossing.detail = NotifyAncestor;
  return E;
}

class X11InputTest : public ::testing::Test {
 protected:
  void SetUp() override { T.SetScreen(0, 0, 800, 1); }
  // Every event the translation of E gives, the ones it owes included.
  std::vector<Event> TranslateAll(XEvent E) {
    std::vector<Event> All;
    Event Out;
    if (T.Translate(E, Out)) All.push_back(Out);
    TakeOwed(All);
    return All;
  }
  // Adds the events the translator owes to All.
  void TakeOwed(std::vector<Event>& All) {
    Event Out;
    while (T.TakeOwed(Out)) All.push_back(Out);
  }
  // The event of E itself, or an Empty one when the translation dropped it:
  // the moves it adds to tell the views where the pointer is are left out
  // (they have tests of their own).
  Event Translate(XEvent E) {
    for (const Event& Out : TranslateAll(E))
      if (E.type == MotionNotify || Out.Type() != EventType::MouseMoved) return Out;
    return Event();
  }
  platform::X11InputTranslator T;
};

TEST_F(X11InputTest, PressesCountClicksByButtonTimeAndPlace) {
  struct TStep {
    int Type;
    unsigned Button;
    unsigned long Time;
    int X;
    EventType Expected;
    int32_t Clicks;
  };
  const TStep Steps[] = {
      {ButtonPress, 1, 1000, 100, EventType::LeftMouseDown, 1},
      {ButtonRelease, 1, 1050, 100, EventType::LeftMouseUp, 1},
      {ButtonPress, 1, 1200, 102, EventType::LeftMouseDown, 2},   // near and soon
      {ButtonRelease, 1, 1250, 102, EventType::LeftMouseUp, 2},
      {ButtonPress, 1, 1400, 100, EventType::LeftMouseDown, 3},
      {ButtonPress, 1, 2000, 100, EventType::LeftMouseDown, 1},   // too late
      {ButtonPress, 1, 2100, 120, EventType::LeftMouseDown, 1},   // too far
      {ButtonPress, 3, 2200, 120, EventType::RightMouseDown, 1},  // another button
      {ButtonRelease, 3, 2250, 120, EventType::RightMouseUp, 1},
      {ButtonPress, 2, 2300, 120, EventType::OtherMouseDown, 1},
      {ButtonPress, 2, 2350, 120, EventType::OtherMouseDown, 2},
  };
  for (const TStep& S : Steps) {
    const Event E = Translate(Button(S.Type, S.Button, S.Time, S.X));
    EXPECT_EQ(E.Type(), S.Expected) << "time " << S.Time;
    EXPECT_EQ(E.ClickCount(), S.Clicks) << "time " << S.Time;
    EXPECT_EQ(E.WindowNumber(), 7u);
  }
}

TEST_F(X11InputTest, ButtonsHeldAfterTheEventDecideDragsAndTheWheelStepsByOne) {
  EXPECT_EQ(Translate(Button(ButtonPress, 3, 10)).Type(), EventType::RightMouseDown);
  EXPECT_EQ(T.Buttons(), 2u);  // the press counts already, though X's state has it only later
  XEvent Move{};
  Move.type = MotionNotify;
  EXPECT_EQ(Translate(Move).Type(), EventType::RightMouseDragged);
  Translate(Button(ButtonPress, 1, 20));
  EXPECT_EQ(T.Buttons(), 3u);
  EXPECT_EQ(Translate(Move).Type(), EventType::LeftMouseDragged);
  Translate(Button(ButtonRelease, 1, 30));
  Translate(Button(ButtonRelease, 3, 40));
  EXPECT_EQ(T.Buttons(), 0u);
  EXPECT_EQ(Translate(Move).Type(), EventType::MouseMoved);

  struct TWheel {
    unsigned Button;
    double DX, DY;
  };
  for (const TWheel& W : {TWheel{4, 0, 1}, TWheel{5, 0, -1}, TWheel{6, 1, 0}, TWheel{7, -1, 0}}) {
    const Event E = Translate(Button(ButtonPress, W.Button, 50));
    EXPECT_EQ(E.Type(), EventType::ScrollWheel);
    EXPECT_EQ(E.DeltaX(), W.DX);
    EXPECT_EQ(E.DeltaY(), W.DY);
    EXPECT_FALSE(E.HasPreciseScrollingDeltas());
    EXPECT_EQ(Translate(Button(ButtonRelease, W.Button, 51)).Type(), EventType::Empty);
  }
  EXPECT_EQ(T.Buttons(), 0u);
}

TEST_F(X11InputTest, LocationsAreScreenPointsFromTheMainDisplaysBottom) {
  // Main display at root (100, 40), 800 pixels high, scale 2.
  T.SetScreen(100, 40, 800, 2);
  const Event E = Translate(Button(ButtonPress, 1, 10, 300, 40));
  EXPECT_EQ(E.Input().X, 100.0);
  EXPECT_EQ(E.Input().Y, 399.5);  // the top row is (800 - 0 - 1) / 2
  EXPECT_EQ(T.LastY(), 399.5);
  Translate(Button(ButtonPress, 1, 10, 100, 839));
  EXPECT_EQ(T.LastX(), 0.0);
  EXPECT_EQ(T.LastY(), 0.0);
}

TEST_F(X11InputTest, GrabAndInferiorCrossingsAreNotReported) {
  struct TCase {
    int Type, Mode, Detail;
    EventType Expected;
  };
  const TCase Cases[] = {
      {EnterNotify, NotifyNormal, NotifyAncestor, EventType::MouseEntered},
      {LeaveNotify, NotifyNormal, NotifyAncestor, EventType::MouseExited},
      {LeaveNotify, NotifyNormal, NotifyInferior, EventType::Empty},
      {LeaveNotify, NotifyGrab, NotifyAncestor, EventType::Empty},
      {EnterNotify, NotifyUngrab, NotifyAncestor, EventType::Empty},
  };
  for (const TCase& C : Cases) {
    XEvent E{};
    E.type = C.Type;
    E.xcrossing.mode = C.Mode;
    E.xcrossing.detail = C.Detail;
    EXPECT_EQ(Translate(E).Type(), C.Expected) << C.Type << " " << C.Mode << " " << C.Detail;
  }
}

// The views learn where the pointer is before anything happens there: an
// entry (a window mapped under a resting pointer, or uncovered) brings a
// move to its place, and a press or wheel step where no move has placed the
// pointer in its window comes after one; a window becoming key hears the
// place again. Each case starts afresh; its events are written as
// "kind window (root x, y)", with the click count of presses.
TEST_F(X11InputTest, TheViewsLearnWhereThePointerIsBeforeItActs) {
  constexpr int Retell = -1;  // a step that is RetellPlace, not an X event
  struct TStep {
    XEvent E;
    std::vector<std::string> Expected;
  };
  struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
  };
  XEvent RetellStep{};
  RetellStep.type = Retell;
  const TCase Cases[] = {
      {"a press with no move before it",
       {{Button(ButtonPress, 1, 10, 100, 50), {"moved 7 (100, 50)", "down 7 (100, 50) x1"}},
        {Button(ButtonRelease, 1, 20, 100, 50), {"up 7 (100, 50) x1"}}}},
      {"a press where a move put the pointer",
       {{Motion(100, 50), {"moved 7 (100, 50)"}}, {Button(ButtonPress, 1, 10, 100, 50), {"down 7 (100, 50) x1"}}}},
      {"a press away from the last move",
       {{Motion(100, 50), {"moved 7 (100, 50)"}},
        {Button(ButtonPress, 1, 10, 101, 50), {"moved 7 (101, 50)", "down 7 (101, 50) x1"}}}},
      {"a press in another window than the move's",
       {{Motion(100, 50, 8), {"moved 8 (100, 50)"}},
        {Button(ButtonPress, 1, 10, 100, 50), {"moved 7 (100, 50)", "down 7 (100, 50) x1"}}}},
      {"a window mapped under the pointer, then a press",
       {{Crossing(EnterNotify, 100, 50), {"entered 7 (100, 50)", "moved 7 (100, 50)"}},
        {Button(ButtonPress, 1, 10, 100, 50), {"down 7 (100, 50) x1"}}}},
      {"a press after the pointer left and came back unseen",
       {{Motion(100, 50), {"moved 7 (100, 50)"}},
        {Crossing(LeaveNotify, 100, 50), {"exited 7 (100, 50)"}},
        {Button(ButtonPress, 1, 10, 100, 50), {"moved 7 (100, 50)", "down 7 (100, 50) x1"}}}},
      {"a press after a grab had the pointer",
       {{Motion(100, 50), {"moved 7 (100, 50)"}},
        {Crossing(LeaveNotify, 100, 50, NotifyGrab), {}},
        {Crossing(EnterNotify, 100, 50, NotifyUngrab), {}},
        {Button(ButtonPress, 1, 10, 100, 50), {"moved 7 (100, 50)", "down 7 (100, 50) x1"}}}},
      {"a wheel step with no move before it",
       {{Button(ButtonPress, 4, 10, 100, 50), {"moved 7 (100, 50)", "wheel 7 (100, 50)"}}}},
      {"a double click: the second press at the first one's place",
       {{Button(ButtonPress, 1, 10, 100, 50), {"moved 7 (100, 50)", "down 7 (100, 50) x1"}},
        {Button(ButtonRelease, 1, 20, 100, 50), {"up 7 (100, 50) x1"}},
        {Button(ButtonPress, 1, 30, 100, 50), {"down 7 (100, 50) x2"}},
        {Button(ButtonRelease, 1, 40, 100, 50), {"up 7 (100, 50) x2"}}}},
      {"a second button pressed while the first is held",
       {{Button(ButtonPress, 1, 10, 100, 50), {"moved 7 (100, 50)", "down 7 (100, 50) x1"}},
        {Button(ButtonPress, 3, 20, 100, 50, Button1Mask), {"right down 7 (100, 50) x1"}},
        {Button(ButtonPress, 3, 30, 120, 60, Button1Mask), {"right down 7 (120, 60) x1"}}}},
      {"the place told again when a window becomes key",
       {{Motion(100, 50), {"moved 7 (100, 50)"}}, {RetellStep, {"moved 7 (100, 50)"}}}},
      {"no place to tell again after the pointer left",
       {{Motion(100, 50), {"moved 7 (100, 50)"}},
        {Crossing(LeaveNotify, 100, 50), {"exited 7 (100, 50)"}},
        {RetellStep, {}}}},
      {"none told again while a button is held",
       {{Button(ButtonPress, 1, 10, 100, 50), {"moved 7 (100, 50)", "down 7 (100, 50) x1"}}, {RetellStep, {}}}},
  };
  const auto Describe = [&](const Event& E) {
    std::string Kind;
    switch (E.Type()) {
      case EventType::MouseMoved: Kind = "moved"; break;
      case EventType::LeftMouseDown: Kind = "down"; break;
      case EventType::LeftMouseUp: Kind = "up"; break;
      case EventType::RightMouseDown: Kind = "right down"; break;
      case EventType::MouseEntered: Kind = "entered"; break;
      case EventType::MouseExited: Kind = "exited"; break;
      case EventType::ScrollWheel: Kind = "wheel"; break;
      default: Kind = "type " + std::to_string(int(E.Type())); break;
    }
    int32_t X = 0, Y = 0;
    T.RootPixelOf(E.Input().X, E.Input().Y, X, Y);
    std::string Text = Kind + " " + std::to_string(E.WindowNumber()) + " (" + std::to_string(X) + ", " +
                       std::to_string(Y) + ")";
    const bool Press = E.Type() == EventType::LeftMouseDown || E.Type() == EventType::LeftMouseUp ||
                       E.Type() == EventType::RightMouseDown;
    return Press ? Text + " x" + std::to_string(E.ClickCount()) : Text;
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    T = platform::X11InputTranslator();
    T.SetScreen(0, 0, 800, 1);
    for (size_t I = 0; I < C.Steps.size(); ++I) {
      const TStep& S = C.Steps[I];
      std::vector<Event> Got;
      if (S.E.type == Retell) {
        T.RetellPlace();
        TakeOwed(Got);
      } else {
        Got = TranslateAll(S.E);
      }
      std::vector<std::string> Said;
      for (const Event& E : Got) Said.push_back(Describe(E));
      EXPECT_EQ(Said, S.Expected) << "step " << I + 1;
    }
  }
}

TEST_F(X11InputTest, ModifierKeysGiveTheFlagsAfterTheEvent) {
  using namespace platform;
  struct TCase {
    int Type;
    uint32_t Code;
    unsigned State;  // before the event, as X reports it
    uint64_t Flags;
    uint16_t MacCode;
  };
  const TCase Cases[] = {
      {KeyPress, KeyLeftCtrl, 0, ModifierCommand, 55},  // Ctrl plays Command
      {KeyRelease, KeyLeftCtrl, ControlMask, 0, 55},
      {KeyPress, KeyLeftShift, ControlMask, ModifierCommand | ModifierShift, 56},
      {KeyPress, KeyLeftSuper, 0, ModifierControl, 59},  // Super plays Control
      {KeyRelease, KeyRightAlt, Mod1Mask | ShiftMask, ModifierShift, 61},
      {KeyPress, KeyCapsLock, 0, ModifierCapsLock, 57},
      {KeyPress, KeyCapsLock, LockMask, 0, 57},
  };
  for (const TCase& C : Cases) {
    const Event E = Translate(Key(C.Type, C.Code, C.State));
    EXPECT_EQ(E.Type(), EventType::FlagsChanged) << C.Code;
    EXPECT_EQ(E.ModifierFlags(), C.Flags) << C.Code << " state " << C.State;
    EXPECT_EQ(E.KeyCode(), C.MacCode);
  }
}

TEST_F(X11InputTest, FunctionKeysCarryTheFunctionBitAndNoCharacters) {
  for (uint32_t Code : {KeyLeft, KeyHome, KeyF1}) {
    const Event E = Translate(Key(KeyPress, Code));
    EXPECT_EQ(E.Type(), EventType::KeyDown);
    EXPECT_TRUE(E.ModifierFlags() & platform::ModifierFunction) << Code;
    EXPECT_TRUE(E.Characters().empty()) << Code;
    EXPECT_FALSE(E.Input().IsARepeat);
    // Held down: the next press is a repeat (detectable auto-repeat sends no releases).
    EXPECT_TRUE(Translate(Key(KeyPress, Code)).Input().IsARepeat);
    EXPECT_EQ(Translate(Key(KeyRelease, Code)).Type(), EventType::KeyUp);
  }
  EXPECT_EQ(Translate(Key(KeyPress, KeyLeft)).KeyCode(), 123);
  EXPECT_EQ(Translate(Key(KeyPress, KeyHome)).KeyCode(), 115);
  EXPECT_EQ(Translate(Key(KeyPress, KeyF1)).KeyCode(), 122);
}

TEST_F(X11InputTest, AKeyReleaseWhileCtrlIsHeldIsDropped) {
  // Ctrl+Left: the press arrives, its release does not (a Mac sends none
  // while Command is held), so a shortcut acting on key-ups cannot run twice.
  EXPECT_EQ(Translate(Key(KeyPress, KeyLeft, ControlMask)).Type(), EventType::KeyDown);
  EXPECT_EQ(Translate(Key(KeyRelease, KeyLeft, ControlMask)).Type(), EventType::Empty);
  // The key counts as released: pressing it again is no repeat.
  EXPECT_FALSE(Translate(Key(KeyPress, KeyLeft)).Input().IsARepeat);
  EXPECT_EQ(Translate(Key(KeyRelease, KeyLeft, ControlMask)).Type(), EventType::Empty);
  // The modifier's own release still goes through.
  EXPECT_EQ(Translate(Key(KeyRelease, KeyLeftCtrl, ControlMask)).Type(), EventType::FlagsChanged);
}

TEST(X11KeysymTest, CharactersOfKeysyms) {
  struct TCase {
    uint32_t Keysym;
    char32_t Expected;
  };
  const TCase Cases[] = {
      {XK_a, U'a'},           {XK_Q, U'Q'},           {XK_udiaeresis, 0xFC}, {0x10020AC, 0x20AC},
      {0x101F600, 0x1F600},   {XK_BackSpace, 8},      {XK_Tab, 9},           {XK_ISO_Left_Tab, 9},
      {XK_Return, 13},        {XK_KP_Enter, 13},      {XK_Escape, 27},       {XK_KP_7, U'7'},
      {XK_KP_Decimal, U'.'},  {XK_Left, 0},           {XK_F1, 0},            {XK_Shift_L, 0},
      {0x1000000, 0},         {0x1110000, 0},         {0x7F, 0},             {0x1000041, 0},
      // The rest of the keysym table: the euro sign, Cyrillic, Greek, keypad
      // operators, legacy Latin-2 and Hebrew keysyms.
      {XK_EuroSign, 0x20AC},  {XK_Cyrillic_ya, 0x44F}, {XK_Cyrillic_ES, 0x421}, {XK_Greek_alpha, 0x3B1},
      {XK_KP_Add, U'+'},      {XK_aogonek, 0x105},    {XK_hebrew_aleph, 0x5D0}, {0x100D800, 0},
      {XK_Linefeed, 0},       {XK_Delete, 0},
  };
  for (const TCase& C : Cases) EXPECT_EQ(platform::KeysymToUnicode(C.Keysym), C.Expected) << std::hex << C.Keysym;
}

TEST(X11DisplaysTest, ModeRatesCountInterlaceAndDoubleScan) {
  struct TCase {
    uint64_t Clock;
    uint32_t HTotal, VTotal;
    bool Interlace, DoubleScan;
    double Expected;
  };
  const TCase Cases[] = {
      {148500000, 2200, 1125, false, false, 60.0},
      {148351648, 2200, 1125, false, false, 148351648.0 / (2200.0 * 1125)},  // 59.94
      {74250000, 2200, 1125, true, false, 60.0},                             // 1080i: fields a second
      {25175000, 800, 525, false, true, 25175000.0 / (800.0 * 1050)},
      {0, 2200, 1125, false, false, 0},
      {148500000, 0, 1125, false, false, 0},
      // Totals whose product overflows 32 bits.
      {uint64_t(1) << 40, 65535, 65535, false, false, double(uint64_t(1) << 40) / (65535.0 * 65535.0)},
  };
  for (const TCase& C : Cases)
    EXPECT_DOUBLE_EQ(platform::ModeRefreshRate(C.Clock, C.HTotal, C.VTotal, C.Interlace, C.DoubleScan), C.Expected)
        << C.Clock;
}

TEST(X11DisplaysTest, PixelEncodingOfChannelMasks) {
  EXPECT_EQ(platform::PixelEncodingOfMasks(0xFF0000, 0xFF00, 0xFF), "--------RRRRRRRRGGGGGGGGBBBBBBBB");
  EXPECT_EQ(platform::PixelEncodingOfMasks(0xF800, 0x7E0, 0x1F), "----------------RRRRRGGGGGGBBBBB");
  EXPECT_EQ(platform::PixelEncodingOfMasks(0x3FF00000, 0xFFC00, 0x3FF), "--RRRRRRRRRRGGGGGGGGGGBBBBBBBBBB");
}

}  // namespace
