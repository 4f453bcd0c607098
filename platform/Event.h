#pragma once
// One event of the application's queue, shaped as the Cocoa event the
// framework's pump reads: a type, and for application-defined events a
// subtype and two data words. Events of the display (input, exposure, window
// changes) carry the window they are for and the backend's own record, which
// only that backend's SendEvent reads. Input events (mouse, keys, modifier
// changes, wheel) carry the fields the framework's input translation reads,
// with Cocoa's meanings: modifier flags after the event, the click count,
// the Mac key code, the characters typed, wheel deltas.

#include <array>
#include <cstdint>
#include <string>

namespace platform {

enum class EventType : int32_t {
  Empty = 0,                // a default-made event
  ApplicationDefined = 15,  // made by PostEvent; Subtype, Data1, Data2
  // Input, numbered as Cocoa's event types.
  LeftMouseDown = 1,
  LeftMouseUp = 2,
  RightMouseDown = 3,
  RightMouseUp = 4,
  MouseMoved = 5,
  LeftMouseDragged = 6,
  RightMouseDragged = 7,
  MouseEntered = 8,
  MouseExited = 9,
  KeyDown = 10,
  KeyUp = 11,
  FlagsChanged = 12,
  ScrollWheel = 22,
  OtherMouseDown = 25,
  OtherMouseUp = 26,
  OtherMouseDragged = 27,
  Native = 100,             // from the display: Window and Native hold it
};

// Modifier flags of input events (Cocoa's bits).
enum ModifierFlag : uint64_t {
  ModifierCapsLock = uint64_t(1) << 16,
  ModifierShift = uint64_t(1) << 17,
  ModifierControl = uint64_t(1) << 18,
  ModifierOption = uint64_t(1) << 19,
  ModifierCommand = uint64_t(1) << 20,
  ModifierNumericPad = uint64_t(1) << 21,
  ModifierFunction = uint64_t(1) << 23,
};

// The mouse and keyboard fields of an input event.
struct InputFields {
  uint64_t ModifierFlags = 0;  // after the event
  int32_t ClickCount = 0;      // mouse presses and releases: 1 single, 2 double, ...
  uint16_t KeyCode = 0;        // keys and modifier changes: the Mac key code
  bool IsARepeat = false;      // a key held down
  std::u16string Characters;   // keys: the text typed, empty for none
  // Keys: what the key types in the current layout with no modifier (Cocoa's
  // charactersIgnoringModifiers); a layout without Latin letters gives the
  // keymap's first Latin group's. Key equivalents and Ctrl+letter commands
  // match this, so they follow the layout, not the physical key.
  std::u16string CharactersIgnoringModifiers;
  double X = 0, Y = 0;         // where, in the window's content, points from the bottom-left
  double DeltaX = 0, DeltaY = 0;  // wheel steps (or points when precise)
  bool HasPreciseScrollingDeltas = false;
  uint32_t MomentumPhase = 0;
};

class Event {
 public:
  Event() = default;
  // An application-defined event (the framework's 668 and 669, and any other).
  static Event ApplicationDefined(int16_t Subtype, int64_t Data1, int64_t Data2) {
    Event E;
    E.FType = EventType::ApplicationDefined;
    E.FSubtype = Subtype;
    E.FData1 = Data1;
    E.FData2 = Data2;
    return E;
  }
  // An event of the display for window Window; Raw is the backend's record.
  static Event Native(uint64_t Window, const void* Raw, size_t Size);
  // An input event of Type for window Window.
  static Event Input(EventType Type, uint64_t Window, InputFields Fields) {
    Event E;
    E.FType = Type;
    E.FWindow = Window;
    E.FInput = std::move(Fields);
    return E;
  }

  EventType Type() const { return FType; }
  int16_t Subtype() const { return FSubtype; }
  int64_t Data1() const { return FData1; }
  int64_t Data2() const { return FData2; }
  // The native window number the event is for (0 when none).
  uint64_t WindowNumber() const { return FWindow; }
  // The backend's record of a native event (its first bytes are the
  // backend's event structure).
  const void* NativeRecord() const { return FNative.data(); }

  // An input event's fields (all zero for other events).
  const InputFields& Input() const { return FInput; }
  uint64_t ModifierFlags() const { return FInput.ModifierFlags; }
  int32_t ClickCount() const { return FInput.ClickCount; }
  uint16_t KeyCode() const { return FInput.KeyCode; }
  const std::u16string& Characters() const { return FInput.Characters; }
  const std::u16string& CharactersIgnoringModifiers() const { return FInput.CharactersIgnoringModifiers; }
  double DeltaX() const { return FInput.DeltaX; }
  double DeltaY() const { return FInput.DeltaY; }
  bool HasPreciseScrollingDeltas() const { return FInput.HasPreciseScrollingDeltas; }
  uint32_t MomentumPhase() const { return FInput.MomentumPhase; }

 private:
  EventType FType = EventType::Empty;
  int16_t FSubtype = 0;
  int64_t FData1 = 0, FData2 = 0;
  uint64_t FWindow = 0;
  std::array<int64_t, 24> FNative{};
  InputFields FInput;
};

}  // namespace platform
