#pragma once
// Subscription tables of the main thread: a reporter owns a TEvents table,
// listeners derive from TEventHandler, and TEvents.Notify calls HandleEvent of
// every handler subscribed to an event id.
//
// Every subscription is one slot of the table's array and sits on two chains:
// the bucket chain of its event id inside the table (newest first) and the
// chain of its handler across every table it listens to. Neither side counts
// references on the other; each side's Dispose cuts all of its chains, so
// either may be freed first, also in the middle of a notification.
//
// Index conventions: bucket heads, the notification cursor and the cached slot
// hold index + 1 (0 = none); a slot's previous field is -1 at the head of its
// bucket; a next field outside the array ends a chain. A free slot carries the
// event id FreeEventId and chains the free list through its next field.
//
// Single-threaded: main thread only, no lock.

#include <cstdint>
#include <span>
#include <vector>

#include "core/KxTypes.h"
#include "core/SysObj.h"

class TEvents;
class TEventHandler;

// A forwarded handler: (Sender, EventID, Data).
using TEventProc = TMethod<void(TObject* Sender, int32_t EventID, TObject* Data)>;

// One subscription seen from its handler: the table holding it and its slot.
struct TEventLink {
  TEvents* Events;  // nil ends the handler's chain
  int32_t Index;
};

namespace kxEvents {
// One subscription slot of a TEvents table. (kxEventList's queued item owns
// the global name TEventItem.)
struct TEventItem {
  int32_t EventId;  // FreeEventId marks a free slot
  int32_t Code;     // what the handler receives
  TEventHandler* Handler;
  int32_t Next;  // bucket chain, or the free chain while free
  int32_t Prev;  // -1 at the head of the bucket
  TEventLink NextLink;
  TEventLink PrevLink;  // Events nil at the head of the handler's chain
};
}  // namespace kxEvents

class TEvents : public TRefObject {
  KX_CLASS(TEvents, TRefObject)
 public:
  static constexpr int32_t FreeEventId = int32_t(0x80000001u);

  // Owner is passed as Sender to every handler; every table of the system is
  // made with 16 buckets.
  void Create(TObject* Owner, int32_t BucketCount);
  // Unlinks every slot (without Changed) so each handler forgets this table.
  void Dispose() override;

  // SubscribeAs with the id as its own code.
  void Subscribe(int32_t EventId, TEventHandler* Handler);
  // Subscribe for each id, in order.
  void SubscribeList(std::span<const int32_t> EventIds, TEventHandler* Handler);
  // Adds one subscription under Code, at the head of its bucket and of the
  // handler's chain; a pair may be subscribed more than once. A nil handler is
  // reported and nothing is subscribed. Calls Changed.
  void SubscribeAs(int32_t EventId, int32_t Code, TEventHandler* Handler);
  // Removes the first subscription of Handler to EventId, walking the id's
  // slots newest first; calls Changed. True when one was removed.
  bool Unsubscribe(int32_t EventId, TEventHandler* Handler);
  // Removes every subscription of Handler held by this table; Changed once
  // when any went. True when any went.
  bool UnsubscribeHandler(TEventHandler* Handler);
  // Answered from a one-entry cache when asked again for the same id.
  bool HasSubscribers(int32_t EventId);
  // Calls HandleEvent(Owner, code, Data) of each subscriber of EventId, newest
  // first; handlers may subscribe, unsubscribe and free themselves, other
  // handlers or the table meanwhile. A handler's exception ends the pass and
  // reaches the caller. True when the id had subscribers.
  bool Notify(int32_t EventId, TObject* Data);
  // Notify with Sender as the owner for its duration (restored also when a
  // handler raises).
  bool NotifyFrom(TObject* Sender, int32_t EventId, TObject* Data);

  TObject* GetOwner() const { return FOwner; }
  // The length of the slot array (grows 4, 8, 16, ...; never shrinks).
  int32_t SlotCount() const { return int32_t(FItems.size()); }

 protected:
  // Called after the subscriptions changed; the base does nothing.
  virtual void Changed();

  // A free slot, growing the array by doubling when none is left.
  int32_t AllocLink();
  // Threads slot I onto its bucket chain and the handler's chain.
  void LinkItem(int32_t I, int32_t EventId, TEventHandler* Handler);
  // Takes slot I off both chains and frees it; moves a notification's cursor
  // on when it pointed at I.
  void UnlinkItem(int32_t I, bool CallChanged);
  // The next slot from Start (Start itself unless SkipStart) along its chain
  // whose event id is EventId; -1 when none.
  int32_t FindNext(int32_t Start, int32_t EventId, bool SkipStart) const;

 private:
  friend class TEventHandler;
  bool InArray(int32_t I) const { return uint32_t(I) < uint32_t(FItems.size()); }
  int32_t BucketOf(int32_t EventId) const { return int32_t(uint32_t(EventId) % uint32_t(FBucketCount)); }

  TObject* FOwner = nullptr;
  std::vector<kxEvents::TEventItem> FItems;
  int32_t FFreeSlot = 0;
  std::vector<int32_t> FBuckets;  // first slot + 1; 0 = empty
  int32_t FBucketCount = 0;
  int32_t FCursor = 0;  // slot + 1 the running notification visits next
  int32_t FCachedId = 0;
  int32_t FCachedSlot = 0;  // first slot + 1 of FCachedId; 0 = no cache
};

class TEventHandler : public TRefObject {
  KX_CLASS(TEventHandler, TRefObject)
 public:
  // Removes every subscription of this handler from every table, each table's
  // Changed called.
  void Dispose() override;
  // Called by TEvents.Notify; the base does nothing.
  virtual void HandleEvent(TObject* Sender, int32_t Code, TObject* Data);

  // The head of the handler's chain; Events nil when it listens to nothing.
  const TEventLink& FirstLink() const { return FFirstLink; }

 private:
  friend class TEvents;
  TEventLink FFirstLink{nullptr, 0};
};

// A handler that forwards to a method.
class TProxyHandler : public TEventHandler {
  KX_CLASS(TProxyHandler, TEventHandler)
 public:
  void Create(TEventProc Proc);
  // Forwards (Sender, Code, Data) to the method when one is assigned.
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;

 private:
  TEventProc FProc;
};
