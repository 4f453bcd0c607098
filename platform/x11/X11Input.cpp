#include "platform/x11/X11Input.h"

#include <array>
#include <cmath>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>

#include "platform/x11/EvdevKeys.h"

namespace platform {

uint64_t ModifierFlagsOfState(uint32_t State) {
  uint64_t F = 0;
  if (State & ShiftMask) F |= ModifierShift;
  if (State & LockMask) F |= ModifierCapsLock;
  if (State & ControlMask) F |= ModifierCommand;
  if (State & Mod1Mask) F |= ModifierOption;
  if (State & Mod4Mask) F |= ModifierControl;
  return F;
}

namespace {

// The layout's AltGr: the key whose first keysym is ISO_Level3_Shift or Mode_switch.
bool IsAltGr(XKeyEvent& K) {
  // Hand-made events (tests) carry no display: no keysym to look up.
  if (!K.display) return false;
  const KeySym S = XLookupKeysym(&K, 0);
  return S == XK_ISO_Level3_Shift || S == XK_Mode_switch;
}

}  // namespace

uint64_t ModifierFlagOfMacKey(uint8_t Mac) {
  switch (Mac) {
    case 56: case 60: return ModifierShift;
    case 55: case 54: return ModifierCommand;
    case 59: case 62: return ModifierControl;
    case 58: case 61: return ModifierOption;
    case 57: return ModifierCapsLock;
    default: return 0;
  }
}

bool IsFunctionMacKey(uint8_t Mac) {
  switch (Mac) {
    case 123: case 124: case 125: case 126:          // arrows
    case 115: case 119: case 116: case 121:          // Home, End, Page Up, Page Down
    case 117: case 114:                              // forward delete, Help
    case 122: case 120: case 99: case 118: case 96: case 97: case 98: case 100: case 101: case 109:
    case 103: case 111: case 105: case 107: case 113: case 106: case 64: case 79: case 80: case 90:  // F1 .. F20
      return true;
    default:
      return false;
  }
}

char32_t KeysymToUnicode(uint32_t Keysym) {
  switch (Keysym) {
    case XK_BackSpace: return 8;
    case XK_Tab: case XK_ISO_Left_Tab: case XK_KP_Tab: return 9;
    case XK_Return: case XK_KP_Enter: return 13;
    case XK_Escape: return 27;
    default: break;
  }
  // The Unicode keysyms below U+0100 duplicate the Latin-1 ones and are not
  // used for text.
  if (Keysym >= 0x1000000 && Keysym < 0x1000100) return 0;
  // The whole keysym table (Cyrillic, Greek, the euro sign, keypad keys...)
  // as libxkbcommon keeps it; other control characters are no text.
  const char32_t C = xkb_keysym_to_utf32(Keysym);
  if (C < 0x20 || (C >= 0x7F && C < 0xA0) || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) return 0;
  return C;
}

void X11InputTranslator::SetScreen(int32_t MainX, int32_t MainY, int32_t MainHeight, int32_t Scale) {
  FMainX = MainX;
  FMainY = MainY;
  FMainHeight = MainHeight;
  FScale = Scale < 1 ? 1 : Scale;
}

void X11InputTranslator::RootPixelOf(double X, double Y, int32_t& RootX, int32_t& RootY) const {
  RootX = int32_t(std::floor(X * FScale)) + FMainX;
  RootY = FMainHeight - 1 - int32_t(std::floor(Y * FScale)) + FMainY;
}

void X11InputTranslator::Locate(int32_t RootX, int32_t RootY) {
  FX = double(int64_t(RootX) - FMainX) / FScale;
  FY = double(int64_t(FMainHeight) - (int64_t(RootY) - FMainY) - 1) / FScale;
}

void X11InputTranslator::LocateIn(unsigned long Xid, int32_t X, int32_t Y, int32_t RootX, int32_t RootY) {
  int32_t OriginX = 0, OriginY = 0;
  if (FOriginProc && FOriginProc(FOriginObject, Xid, OriginX, OriginY))
    Locate(OriginX + X, OriginY + Y);
  else
    Locate(RootX, RootY);
}

namespace {

void AppendUtf16(std::u16string& S, char32_t C) {
  if (C < 0x10000) {
    S += char16_t(C);
  } else {
    C -= 0x10000;
    S += char16_t(0xD800 + (C >> 10));
    S += char16_t(0xDC00 + (C & 0x3FF));
  }
}

uint32_t ButtonBit(unsigned Button) { return Button == 1 ? 1 : Button == 3 ? 2 : 4; }

// The US layout's characters of the letter and digit keys, by Mac key code
// (the keys' places): what a key stands for when the keymap has no Latin
// group to ask.
constexpr std::array<char, 128> MakePlaceTable() {
  std::array<char, 128> T{};
  constexpr uint8_t Letters[26] = {0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46,
                                   45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6};
  constexpr uint8_t Digits[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
  for (int I = 0; I < 26; ++I) T[Letters[I]] = char('a' + I);
  for (int I = 0; I < 10; ++I) T[Digits[I]] = char('0' + I);
  return T;
}
constexpr std::array<char, 128> PlaceCharacters = MakePlaceTable();

// The place of pointer event From (a press, a move or a crossing).
template <typename T>
X11InputTranslator::Place PlaceOf(const T& From) {
  return {From.window, From.x, From.y, From.x_root, From.y_root, From.state};
}

// A move of the pointer to place P.
XEvent MotionAt(const X11InputTranslator::Place& P) {
  XEvent M{};
  XMotionEvent& To = M.xmotion;
  To.type = MotionNotify;
  To.window = P.Window;
  To.x = P.X;
  To.y = P.Y;
  To.x_root = P.RootX;
  To.y_root = P.RootY;
  To.state = P.State;
  To.is_hint = NotifyNormal;
  To.same_screen = True;
  return M;
}

// A group of the keymap is Latin when some key gives a Latin small letter in
// it without modifiers (a group the keymap lacks gives nothing at all).
bool IsLatinGroup(Display* D, int Group) {
  int Min = 0, Max = 0;
  XDisplayKeycodes(D, &Min, &Max);
  for (int Code = Min; Code <= Max; ++Code) {
    const KeySym S = XkbKeycodeToKeysym(D, KeyCode(Code), Group, 0);
    if (S >= XK_a && S <= XK_z) return true;
  }
  return false;
}

// What key K types without modifiers: its first level in the event's group
// when that group is Latin, else in the keymap's first Latin group, as X11
// desktops match shortcuts; with no Latin group at all, the key's place.
char32_t CharacterIgnoringModifiers(XKeyEvent& K, uint8_t Mac) {
  const char32_t Place = Mac < PlaceCharacters.size() ? char32_t(PlaceCharacters[Mac]) : 0;
  // Hand-made events (tests) carry no display: only the place is known.
  if (!K.display) return Place;
  Display* D = K.display;
  const KeyCode Code = KeyCode(K.keycode);
  const int Group = XkbGroupForCoreState(K.state);
  KeySym Own = XkbKeycodeToKeysym(D, Code, Group, 0);
  // A key with fewer groups than the event's: its first group.
  if (Own == NoSymbol) Own = XkbKeycodeToKeysym(D, Code, 0, 0);
  if (IsLatinGroup(D, Group)) return KeysymToUnicode(uint32_t(Own));
  for (int G = 0; G < XkbNumKbdGroups; ++G) {
    if (G == Group || !IsLatinGroup(D, G)) continue;
    if (const char32_t C = KeysymToUnicode(uint32_t(XkbKeycodeToKeysym(D, Code, G, 0)))) return C;
    break;
  }
  return Place ? Place : KeysymToUnicode(uint32_t(Own));
}

}  // namespace

void X11InputTranslator::Owe(const XEvent& E) {
  static_assert(sizeof E <= sizeof FOwed);
  std::memcpy(FOwed, &E, sizeof E);
  FOwes = true;
}

void X11InputTranslator::RetellPlace() {
  if (FPlace.Window != 0 && FButtons == 0 && !FOwes) Owe(MotionAt(FPlace));
}

bool X11InputTranslator::TakeOwed(Event& Out) {
  if (!FOwes) return false;
  FOwes = false;
  XEvent E;
  std::memcpy(&E, FOwed, sizeof E);
  return Translate(E, Out);
}

bool X11InputTranslator::Translate(XEvent& E, Event& Out) {
  InputFields F;
  EventType Type;
  switch (E.type) {
    case ButtonPress:
    case ButtonRelease: {
      const XButtonEvent& B = E.xbutton;
      if (E.type == ButtonPress && FButtons == 0 && !PlaceOf(B).SameAs(FPlace)) {
        // No move has told the window where this press is: one goes first,
        // and the press waits for it.
        Owe(E);
        XEvent Move = MotionAt(PlaceOf(B));
        return Translate(Move, Out);
      }
      LocateIn(B.window, B.x, B.y, B.x_root, B.y_root);
      F.ModifierFlags = ModifierFlagsOfState(B.state);
      const bool Press = E.type == ButtonPress;
      if (Press) FUserTime = uint32_t(B.time);
      if (B.button >= 4 && B.button <= 7) {
        if (!Press) return false;
        Type = EventType::ScrollWheel;
        F.DeltaY = B.button == 4 ? 1 : B.button == 5 ? -1 : 0;
        F.DeltaX = B.button == 6 ? 1 : B.button == 7 ? -1 : 0;
        break;
      }
      const uint32_t Bit = ButtonBit(B.button);
      if (Press) {
        const bool Near = std::abs(B.x_root - FClickX) <= DoubleClickDistance &&
                          std::abs(B.y_root - FClickY) <= DoubleClickDistance;
        if (FClickCount > 0 && B.button == FClickButton && Near && uint32_t(B.time - FClickTime) <= DoubleClickTime)
          ++FClickCount;
        else
          FClickCount = 1;
        FClickButton = B.button;
        FClickTime = uint32_t(B.time);
        FClickX = B.x_root;
        FClickY = B.y_root;
        FButtons |= Bit;
      } else {
        FButtons &= ~Bit;
      }
      F.ClickCount = B.button == FClickButton ? FClickCount : 1;
      if (B.button == 1)
        Type = Press ? EventType::LeftMouseDown : EventType::LeftMouseUp;
      else if (B.button == 3)
        Type = Press ? EventType::RightMouseDown : EventType::RightMouseUp;
      else
        Type = Press ? EventType::OtherMouseDown : EventType::OtherMouseUp;
      break;
    }
    case MotionNotify: {
      const XMotionEvent& M = E.xmotion;
      LocateIn(M.window, M.x, M.y, M.x_root, M.y_root);
      FPlace = PlaceOf(M);
      F.ModifierFlags = ModifierFlagsOfState(M.state);
      if (FButtons & 1)
        Type = EventType::LeftMouseDragged;
      else if (FButtons & 2)
        Type = EventType::RightMouseDragged;
      else if (FButtons & 4)
        Type = EventType::OtherMouseDragged;
      else
        Type = EventType::MouseMoved;
      break;
    }
    case EnterNotify:
    case LeaveNotify: {
      const XCrossingEvent& C = E.xcrossing;
      if (C.mode == NotifyGrab || C.mode == NotifyUngrab) {
        // The grab's window had the moves meanwhile, or a nested loop read them.
        ForgetPlace();
        return false;
      }
      if (C.detail == NotifyInferior) return false;
      LocateIn(C.window, C.x, C.y, C.x_root, C.y_root);
      F.ModifierFlags = ModifierFlagsOfState(C.state);
      if (E.type == EnterNotify) {
        // Also a window mapped under the pointer, or uncovered: no move
        // comes then, so the entry owes one.
        Type = EventType::MouseEntered;
        Owe(MotionAt(PlaceOf(C)));
      } else {
        Type = EventType::MouseExited;
        if (C.window == FPlace.Window) ForgetPlace();
      }
      break;
    }
    case KeyPress:
    case KeyRelease: {
      XKeyEvent& K = E.xkey;
      const bool Press = E.type == KeyPress;
      if (Press) FUserTime = uint32_t(K.time);
      const uint8_t Mac = XKeyCodeToMacKey(K.keycode);
      F.KeyCode = Mac == NoMacKey ? 0 : Mac;
      F.ModifierFlags = ModifierFlagsOfState(K.state);
      if (IsAltGr(K)) {
        // AltGr picks characters; it is not the Option key and changes no flag.
        Type = EventType::FlagsChanged;
        FKeysDown[K.keycode & 0xFF] = Press;
        break;
      }
      if (const uint64_t Own = ModifierFlagOfMacKey(Mac)) {
        if (Own == ModifierCapsLock) {
          if (Press) F.ModifierFlags ^= ModifierCapsLock;  // a press toggles the lock
        } else if (Press)
          F.ModifierFlags |= Own;
        else
          F.ModifierFlags &= ~Own;
        Type = EventType::FlagsChanged;
        FKeysDown[K.keycode & 0xFF] = Press;
        break;
      }
      if (!Press && (F.ModifierFlags & ModifierCommand)) {
        FKeysDown[K.keycode & 0xFF] = false;
        return false;
      }
      Type = Press ? EventType::KeyDown : EventType::KeyUp;
      F.IsARepeat = Press && FKeysDown[K.keycode & 0xFF];
      FKeysDown[K.keycode & 0xFF] = Press;
      if (IsFunctionMacKey(Mac)) {
        F.ModifierFlags |= ModifierFunction;
      } else {
        char Buf[32];
        KeySym Sym = NoSymbol;
        XLookupString(&K, Buf, sizeof Buf, &Sym, nullptr);
        if (const char32_t C = KeysymToUnicode(uint32_t(Sym))) AppendUtf16(F.Characters, C);
        if (const char32_t C = CharacterIgnoringModifiers(K, Mac))
          AppendUtf16(F.CharactersIgnoringModifiers, C);
        if (Sym >= XK_KP_Space && Sym <= XK_KP_9) F.ModifierFlags |= ModifierNumericPad;
      }
      break;
    }
    default:
      return false;
  }
  F.X = FX;
  F.Y = FY;
  Out = Event::Input(Type, E.xany.window, std::move(F));
  return true;
}

}  // namespace platform
