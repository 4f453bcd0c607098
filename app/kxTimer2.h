#pragma once
// Timers that run their handlers on the main thread. TCustomTimer is the
// abstract platform timer that AllocTimerFunc makes (the platform application
// installs the thread timer). One shared TMultiTimer drives any number of
// periodic events over a single platform timer; each event is owned by a
// TTimerHelper record embedded in its client.
//
// Tick arithmetic is on the framework's 32-bit millisecond ticks, which wrap
// every 2^32 ms: the time left is int32(due - now), and the periods a late
// event has to make up are (now - due) div interval + 1, in unsigned
// arithmetic. After each pass the shared platform interval is the time left to
// the nearest due time (at least 1 ms), up as well as down, so an idle
// program wakes only when an event is due; with no event the platform timer
// is off. A pass at most a millisecond late measures from the due time that
// woke it, so a steady period keeps one interval.

#include <cstdint>

#include "core/HookSlot.h"
#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/kxLists.h"

// A timer's handler: (Sender).
using TTimerNotifyEvent = TMethod<void(TObject* Sender)>;

class TCustomTimer : public TRefObject {
  KX_CLASS(TCustomTimer, TRefObject)
 public:
  void Create(int32_t AInterval);
  // Disables an enabled timer first.
  void Dispose() override;

  // Each stores a changed value and calls UpdateTimer; an unchanged value
  // does nothing (a handler only when both old and new are unassigned).
  virtual void SetEnabled(bool Value);
  virtual void SetInterval(int32_t Value);
  virtual void SetOnTimer(TTimerNotifyEvent Value);
  // Applies the settings to the platform; the base does nothing.
  virtual void UpdateTimer() {}
  // Calls OnTimer when enabled and assigned.
  void DoTimer();

  bool GetEnabled() const { return FEnabled; }
  int32_t GetInterval() const { return FInterval; }
  TTimerNotifyEvent GetOnTimer() const { return FOnTimer; }

 protected:
  int32_t FInterval = 0;
  bool FEnabled = false;
  TTimerNotifyEvent FOnTimer;
};

class TTimerEvent;
// A timer record's handler: (Event).
using TTimerProc = TMethod<void(TTimerEvent* Event)>;

class TTimerEvent : public TRefObject {
  KX_CLASS(TTimerEvent, TRefObject)
 public:
  int32_t Interval = 0;   // ms
  int32_t Tag = 0;        // the client's value
  TTimerProc OnTimer;
  int32_t TickCount = 0;  // periods elapsed so far
  int32_t Missed = 0;     // periods skipped at the latest call
};

class TMultiTimerEvent : public TTimerEvent {
  KX_CLASS(TMultiTimerEvent, TTimerEvent)
 public:
  int32_t UseCount = 0;
  uint32_t StartTick = 0;  // GetTickCount at creation
  uint32_t DueTick = 0;    // start + interval, then advanced by whole intervals
};

class TMultiTimer : public TRefObject {
  KX_CLASS(TMultiTimer, TRefObject)
 public:
  // Makes the platform timer through AllocTimerFunc, ticking into Tick.
  void Create();
  // Reports events still listed; frees them, the list and the platform timer.
  void Dispose() override;

  // A new event due Interval ms from now (use count 1), or nil for an
  // interval below 1 or no handler. Lowers the platform interval as needed.
  TMultiTimerEvent* AddEvent(int32_t Interval, int32_t Tag, TTimerProc OnTimer);
  // Lowers the use count; at 0 the event leaves and is freed, and an empty
  // list disables the platform timer.
  void RemoveEvent(TMultiTimerEvent* Event);
  // The platform timer's handler (main thread): calls each due event once.
  void Tick(TObject* Sender);

  TCustomTimer* GetTimer() const { return FTimer; }
  int32_t GetEventCount() const { return FEvents ? FEvents->GetCount() : 0; }
  TMultiTimerEvent* GetEvent(int32_t Index) const;
  // The events in the order Tick visits them.
  TList* GetEvents() const { return FEvents; }

 private:
  TCustomTimer* FTimer = nullptr;
  TList* FEvents = nullptr;
  uint32_t FNextDue = 0xFFFFFFFFu;
};

// A periodic handler on the shared multiplexer, embedded in its client. Main
// thread only.
struct TTimerHelper {
  TMultiTimerEvent* Event = nullptr;  // while enabled
  TTimerProc OnTimer;
  int32_t Interval = 0;
  int32_t Tag = 0;

  // Clears every field.
  void Init();
  // Disables.
  void Done();
  bool Enabled() const { return Event != nullptr; }
  // True adds an event when OnTimer is assigned and the interval is not 0;
  // False removes it.
  void SetEnabled(bool Value);
  // Each stores the value and, while enabled, restarts the period.
  void SetOnTimer(TTimerProc Value);
  void SetInterval(int32_t Value);
  void SetTag(int32_t Value);

 private:
  // While enabled, removes the event and adds a new one with the fields.
  void Restart();
};

// Makes a platform timer; set by the platform application.
using TAllocTimerFunc = TCustomTimer* (*)();
extern THookSlot<TAllocTimerFunc> AllocTimerFunc;

// Adds an event to the shared multiplexer, making it on first use.
TMultiTimerEvent* AddTimerEvent(int32_t Interval, int32_t Tag, TTimerProc OnTimer);
// Removes Event from the shared multiplexer and clears it.
void RemoveTimerEvent(TMultiTimerEvent*& Event);
// The shared multiplexer; nil before first use.
TMultiTimer* SharedMultiTimer();

void kxTimer2_Init();
void kxTimer2_Final();
