/*
 * Delivers event ids from a table to its subscribed handlers, with subscribing, unsubscribing and
 * freeing allowed while a delivery runs. SubscribeAs takes a slot from AllocLink, and LinkItem
 * threads it onto a bucket chain and the handler's chain; the removals and both Dispose methods go
 * through UnlinkItem, which takes it off both. Notify starts at the slot HasSubscribers cached and
 * moves by FCursor, which UnlinkItem steps past a slot being removed. Create must run before
 * subscribing, as the bucket choice divides by the bucket count.
 */
#include "app/kxEvents.h"

using kxEvents::TEventItem;

// ---- TEvents ----

void TEvents::Create(TObject* Owner, int32_t BucketCount) {
  TRefObject::Create();
  FOwner = Owner;
  FBucketCount = BucketCount > 0 ? BucketCount : 1;
  FBuckets.assign(size_t(FBucketCount), 0);
}

void TEvents::Dispose() {
  for (size_t B = 0; B < FBuckets.size(); ++B)
    while (FBuckets[B] > 0) {
      const int32_t Head = FBuckets[B];
      UnlinkItem(Head - 1, false);
      if (FBuckets[B] == Head) break;  // a broken chain was reported; do not spin on it
    }
  FItems.clear();
  FBuckets.clear();
  FFreeSlot = 0;
  FCursor = 0;
  FCachedSlot = 0;
  TRefObject::Dispose();
}

void TEvents::Changed() {}

int32_t TEvents::AllocLink() {
  if (InArray(FFreeSlot)) {
    const int32_t I = FFreeSlot;
    FFreeSlot = FItems[size_t(I)].Next;
    return I;
  }
  // Growth comes only when the free list is empty, so no free slot still carries the old length as
  // its end mark, which would name a real slot in the larger array. Growing from 4 to 8 returns
  // slot 4 and leaves 5, 6 and 7 free, with 8 ending the list.
  const size_t Old = FItems.size();
  const size_t Grown = Old ? Old * 2 : 4;
  FItems.resize(Grown);
  for (size_t I = Old; I < Grown; ++I) {
    FItems[I].EventId = FreeEventId;
    FItems[I].Next = int32_t(I + 1);  // the last one's equals the length: the chain ends
  }
  FFreeSlot = int32_t(Old + 1);
  return int32_t(Old);
}

void TEvents::LinkItem(int32_t I, int32_t EventId, TEventHandler* Handler) {
  // The new slot becomes the first for its id; a cached older one would make Notify start behind
  // it.
  if (EventId == FCachedId) FCachedSlot = 0;
  TEventItem& It = FItems[size_t(I)];
  It.EventId = EventId;
  It.Handler = Handler;
  It.Prev = -1;
  const int32_t B = BucketOf(EventId);
  // An empty bucket holds 0, so Next becomes -1, which InArray rejects because it compares
  // unsigned.
  It.Next = FBuckets[size_t(B)] - 1;
  if (InArray(It.Next)) FItems[size_t(It.Next)].Prev = I;
  FBuckets[size_t(B)] = I + 1;

  It.PrevLink = TEventLink{nullptr, 0};
  It.NextLink = Handler->FFirstLink;
  Handler->FFirstLink = TEventLink{this, I};
  if (It.NextLink.Events)
    It.NextLink.Events->FItems[size_t(It.NextLink.Index)].PrevLink = TEventLink{this, I};
}

void TEvents::UnlinkItem(int32_t I, bool CallChanged) {
  if (I + 1 == FCachedSlot) FCachedSlot = 0;
  // The running notification would visit this slot next: step it on.
  if (I + 1 == FCursor) FCursor = FindNext(I, FItems[size_t(I)].EventId, true) + 1;

  TEventItem& It = FItems[size_t(I)];
  if (It.Prev == -1) {
    const int32_t B = BucketOf(It.EventId);
    SYS_ASSERT(FBuckets[size_t(B)] == I + 1, "", "kxEvents", 138);
    if (FBuckets[size_t(B)] == I + 1) FBuckets[size_t(B)] = InArray(It.Next) ? It.Next + 1 : 0;
  } else {
    FItems[size_t(It.Prev)].Next = It.Next;
  }
  if (InArray(It.Next)) FItems[size_t(It.Next)].Prev = It.Prev;

  // Neighbours on the handler's chain may lie in other tables, so each is reached through the
  // table named in its link.
  if (It.PrevLink.Events) {
    It.PrevLink.Events->FItems[size_t(It.PrevLink.Index)].NextLink = It.NextLink;
  } else {
    TEventHandler* H = It.Handler;
    SYS_ASSERT(H->FFirstLink.Events == this, "", "kxEvents", 149);
    SYS_ASSERT(H->FFirstLink.Index == I, "", "kxEvents", 150);
    if (H->FFirstLink.Events == this && H->FFirstLink.Index == I) H->FFirstLink = It.NextLink;
  }
  if (It.NextLink.Events)
    It.NextLink.Events->FItems[size_t(It.NextLink.Index)].PrevLink = It.PrevLink;

  // The slot's fields are overwritten only now, since the steps above still need its bucket,
  // handler and successor.
  It.EventId = FreeEventId;
  It.Handler = nullptr;
  It.Next = FFreeSlot;
  FFreeSlot = I;
  if (CallChanged) Changed();
}

int32_t TEvents::FindNext(int32_t Start, int32_t EventId, bool SkipStart) const {
  if (!InArray(Start)) return -1;
  int32_t I = SkipStart ? FItems[size_t(Start)].Next : Start;
  while (InArray(I)) {
    if (FItems[size_t(I)].EventId == EventId) return I;
    I = FItems[size_t(I)].Next;
  }
  return -1;
}

void TEvents::Subscribe(int32_t EventId, TEventHandler* Handler) { SubscribeAs(EventId, EventId, Handler); }

void TEvents::SubscribeList(std::span<const int32_t> EventIds, TEventHandler* Handler) {
  for (int32_t Id : EventIds) SubscribeAs(Id, Id, Handler);
}

void TEvents::SubscribeAs(int32_t EventId, int32_t Code, TEventHandler* Handler) {
  SYS_ASSERT(Handler != nullptr, "", "kxEvents", 261);
  if (!Handler) return;  // its chain cannot be threaded
  const int32_t I = AllocLink();
  LinkItem(I, EventId, Handler);
  FItems[size_t(I)].Code = Code;
  Changed();
}

bool TEvents::Unsubscribe(int32_t EventId, TEventHandler* Handler) {
  int32_t I = FindNext(FBuckets[size_t(BucketOf(EventId))] - 1, EventId, false);
  while (I >= 0 && FItems[size_t(I)].Handler != Handler) I = FindNext(I, EventId, true);
  if (I < 0) {
    // Changed is called here too, so an override cannot take the call as proof that a subscription
    // went.
    Changed();
    return false;
  }
  UnlinkItem(I, true);
  return true;
}

bool TEvents::UnsubscribeHandler(TEventHandler* Handler) {
  if (!Handler) return false;
  bool Any = false;
  TEventLink L = Handler->FFirstLink;
  while (L.Events) {
    // Copied before the slot can go to the free list; the walk also passes through slots of other
    // tables, which stay linked.
    const TEventLink Next = L.Events->FItems[size_t(L.Index)].NextLink;
    if (L.Events == this) {
      UnlinkItem(L.Index, false);
      Any = true;
    }
    L = Next;
  }
  if (Any) Changed();
  return Any;
}

bool TEvents::HasSubscribers(int32_t EventId) {
  if (EventId == FCachedId && FCachedSlot > 0 && FCachedSlot <= int32_t(FItems.size())) return true;
  FCachedId = EventId;
  // A miss stores 0, which the test above does not accept, so an id without subscribers is
  // searched for again each time.
  FCachedSlot = FindNext(FBuckets[size_t(BucketOf(EventId))] - 1, EventId, false) + 1;
  return FCachedSlot > 0;
}

bool TEvents::Notify(int32_t EventId, TObject* Data) {
  SYS_ASSERT(FOwner != nullptr, "", "kxEvents", 374);
  if (!HasSubscribers(EventId)) return false;
  // HasSubscribers leaves the first slot here whether it searched or answered from its cache.
  int32_t Current = FCachedSlot - 1;

  // The enclosing notification's next slot, and the id it carries now.
  const int32_t Outer = FCursor - 1;
  const int32_t OuterId = InArray(Outer) ? FItems[size_t(Outer)].EventId : 0;
  const bool Held = RefCount() > 0;
  if (Held) AddRef();

  // On every way out: put back the enclosing notification's cursor (or stop
  // it when its next slot went) and give up the reference.
  struct TScope {
    TEvents* Self;
    int32_t Outer, OuterId;
    bool Held;
    ~TScope() {
      Self->FCursor =
          Self->InArray(Outer) && Self->FItems[size_t(Outer)].EventId == OuterId ? Outer + 1 : 0;
      if (Held) Self->Release();
    }
  } Scope{this, Outer, OuterId, Held};

  do {
    // The successor is fixed before the handler runs. With slots 5, 3 and 1 for the id, the cursor
    // holds 4 while slot 5 runs; if that handler removes slot 3, UnlinkItem sets it to 2 and slot
    // 1 comes next. New subscriptions join at the bucket head, which the pass has already left.
    FCursor = FindNext(Current, EventId, true) + 1;
    const TEventItem& It = FItems[size_t(Current)];
    if (It.EventId == EventId) {
      // Neither It nor Handler may be used after the call: the handler may free itself or make the
      // slot array grow.
      TEventHandler* Handler = It.Handler;
      Handler->HandleEvent(FOwner, It.Code, Data);
    }
    Current = FCursor - 1;
  } while (InArray(Current));
  return true;
}

bool TEvents::NotifyFrom(TObject* Sender, int32_t EventId, TObject* Data) {
  struct TOwnerScope {
    TObject*& Owner;
    TObject* Saved;
    ~TOwnerScope() { Owner = Saved; }
  } Scope{FOwner, FOwner};
  FOwner = Sender;
  return Notify(EventId, Data);
}

// ---- TEventHandler ----

void TEventHandler::Dispose() {
  // Unlinking the head moves FFirstLink to the next subscription, which may be in another table.
  while (FFirstLink.Events) {
    const TEventLink L = FFirstLink;
    L.Events->UnlinkItem(L.Index, true);
    if (FFirstLink.Events == L.Events && FFirstLink.Index == L.Index) break;  // reported as broken
  }
  TRefObject::Dispose();
}

void TEventHandler::HandleEvent(TObject*, int32_t, TObject*) {}

// ---- TProxyHandler ----

void TProxyHandler::Create(TEventProc Proc) {
  TEventHandler::Create();
  FProc = Proc;
}

void TProxyHandler::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  if (FProc.Assigned()) FProc(Sender, Code, Data);
}
