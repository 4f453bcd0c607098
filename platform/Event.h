#pragma once
// One event of the application's queue, shaped as the Cocoa event the
// framework's pump reads: a type, and for application-defined events a
// subtype and two data words. Events of the display (input, exposure, window
// changes) carry the window they are for and the backend's own record, which
// only that backend's SendEvent reads.

#include <array>
#include <cstdint>

namespace platform {

enum class EventType : int32_t {
  Empty = 0,                // a default-made event
  ApplicationDefined = 15,  // made by PostEvent; Subtype, Data1, Data2
  Native = 100,             // from the display: Window and Native hold it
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

  EventType Type() const { return FType; }
  int16_t Subtype() const { return FSubtype; }
  int64_t Data1() const { return FData1; }
  int64_t Data2() const { return FData2; }
  // The native window number the event is for (0 when none).
  uint64_t WindowNumber() const { return FWindow; }
  // The backend's record of a native event (its first bytes are the
  // backend's event structure).
  const void* NativeRecord() const { return FNative.data(); }

 private:
  EventType FType = EventType::Empty;
  int16_t FSubtype = 0;
  int64_t FData1 = 0, FData2 = 0;
  uint64_t FWindow = 0;
  std::array<int64_t, 24> FNative{};
};

}  // namespace platform
