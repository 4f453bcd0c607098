#pragma once
// Notifier chains: observers that learn when a posted event starts (enter
// phase) and finishes (leave phase) on the main thread. A chain is a singly
// linked list, newest first; each item carries the stamp of its linking, from
// a unit-wide counter, so a dispatch can tell which notifiers already existed
// at its enter phase. A chain runs oldest first. Main thread only.

#include <cstdint>

#include "core/KxTypes.h"
#include "core/SysObj.h"

enum TEventPhase : uint8_t { event_EventEnter, event_EventLeave };

// The notifier callback: (phase, event id, payload).
using TEventNotifyProc = TMethod<void(TEventPhase Phase, int32_t EventId, TObject* Data)>;

class TNotifyItem : public TRefObject {
  KX_CLASS(TNotifyItem, TRefObject)
 public:
  // One phase of a posted event; the leave phase carries a nil payload.
  virtual void Notify(TEventPhase Phase, int32_t EventId, TObject* Data) = 0;

  TNotifyItem* GetNext() const { return FNext; }
  int32_t GetStamp() const { return FStamp; }

 private:
  friend void LinkNotifyItem(TNotifyItem* Item, TNotifyItem*& Head);
  friend bool UnlinkNotifyItem(TNotifyItem* Item, TNotifyItem*& Head);
  TNotifyItem* FNext = nullptr;
  int32_t FStamp = 0;
};

// A notifier that forwards to its callback when one is set.
class TCallbackNotifyItem : public TNotifyItem {
  KX_CLASS(TCallbackNotifyItem, TNotifyItem)
 public:
  void Notify(TEventPhase Phase, int32_t EventId, TObject* Data) override;
  TEventNotifyProc CallBack;
};

// A payload of this class (or a subclass) is dispatched without notifier phases.
class TSilentData : public TRefObject {
  KX_CLASS(TSilentData, TRefObject)
};

// Puts Item at the head of the chain with the next stamp (the first is 1). A
// nil item is reported and not linked.
void LinkNotifyItem(TNotifyItem* Item, TNotifyItem*& Head);
// Takes Item out of the chain; true when it was there.
bool UnlinkNotifyItem(TNotifyItem* Item, TNotifyItem*& Head);
// Runs Item's successors, then Item (so the oldest first), each held by a
// reference while it runs. True when Item was not nil.
bool NotifyChain(TNotifyItem* Item, TEventPhase Phase, int32_t EventId, TObject* Data);
// NotifyChain unless Item is nil or Data is a TSilentData; true when it ran.
bool NotifyChainUnlessSilent(TNotifyItem* Item, TEventPhase Phase, int32_t EventId, TObject* Data);

void kxEventUtils_Init();
void kxEventUtils_Final();
