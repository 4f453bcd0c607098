/*
 * Delivers events to subscribers by id, either at once on the calling thread or through a queue
 * that the main thread empties. Subscriptions hang in chains of a bucket table, and Dispatch
 * collects one id's matches before it calls them. Post and Send both queue through NewPostedItem
 * and then ask for a wake-up; that leads to DispatchPostedEvent, which takes the item out, runs
 * Notify between BeginDispatch and EndDispatch, settles the payload and keeps the item for reuse.
 * FLock guards the table and the free ids, FQueueLock the queue and the shared pool, FSendLock the
 * single completion event. The dispatch state, the notifier chain and the returned items have no
 * lock and belong to the main thread.
 */
#include "app/kxEventList.h"

#include <climits>

#include "core/jdExceptions.h"
#include "services/jdThreads2.h"

namespace {

// Enter/Leave of a TCriticalSection for one scope.
class TLocked {
 public:
  explicit TLocked(TCriticalSection* Lock) : FLock(Lock) { FLock->Enter(); }
  ~TLocked() { FLock->Leave(); }
  TLocked(const TLocked&) = delete;
  TLocked& operator=(const TLocked&) = delete;

 private:
  TCriticalSection* FLock;
};

}  // namespace

// Gives up one reference of a counted payload, so other holders keep it alive. Nil is accepted,
// and DispatchPostedEvent relies on that for sent items.
void ReleasePayload(TObject* Data) {
  if (!Data) return;
  if (Data->InheritsFrom(TRefObject::ClassInfo()))
    static_cast<TRefObject*>(Data)->Release();
  else
    Free(Data);
}

// ---- TEventListItem ----

void TEventListItem::Create(int32_t AEventId, TEventCallBack ACallBack) {
  TRefObject::Create();
  EventId = AEventId;
  CallBack = ACallBack;
}

// ---- TCustomEventList ----

int32_t TCustomEventList::RegisterHandler(TEventCallBack CallBack) {
  const int32_t Id = AllocEventId();
  Subscribe(Id, CallBack);
  return Id;
}

// Each id takes the lock on its own, so another thread may see only some of the ids subscribed. An
// id listed twice is subscribed twice and needs two removals.
void TCustomEventList::SubscribeIds(std::span<const int32_t> EventIds, TEventCallBack CallBack) {
  for (int32_t Id : EventIds) Subscribe(Id, CallBack);
}

void TCustomEventList::UnsubscribeIds(std::span<const int32_t> EventIds, TEventCallBack CallBack) {
  for (int32_t Id : EventIds) Unsubscribe(Id, CallBack);
}

// ---- TEventList ----

void TEventList::Create(int32_t Capacity, int32_t FirstId) {
  TCustomEventList::Create();
  FLock = New<TCriticalSection>();
  // At least one bucket must exist, since BucketOf divides by this count: a Capacity of 0 gives 1,
  // and 5000 gives 4096.
  FBucketCount = Capacity < 1 ? 1 : Capacity > 4096 ? 4096 : Capacity;
  FIdCounter = New<TInterlockedCounter>(FirstId);
}

void TEventList::Dispose() {
  // Clear enters FLock, so it has to run before the lock is freed.
  if (FLock) Clear();
  Free(FLock);
  FLock = nullptr;
  Free(FIdCounter);
  FIdCounter = nullptr;
  TCustomEventList::Dispose();
}

int32_t TEventList::AllocEventId() {
  {
    TLocked Guard(FLock);
    if (!FFreeIds.empty()) {
      const int32_t Id = FFreeIds.back();
      FFreeIds.pop_back();
      return Id;
    }
  }
  // Stepping back by one makes the first id FirstId itself.
  return FIdCounter->Increment() - 1;
}

// Subscriptions of the id are left in place, so remove them first or the next owner of the id
// inherits them. Release an id once: pushed twice, it would be handed out twice.
void TEventList::ReleaseEventId(int32_t EventId) {
  TLocked Guard(FLock);
  FFreeIds.push_back(EventId);
}

TEventListItem* TEventList::GetBucket(int32_t Index) {
  // As unsigned, a negative index becomes huge and also answers nil.
  return uint32_t(Index) < FBuckets.size() ? FBuckets[size_t(Index)] : nullptr;
}

void TEventList::SetBucket(int32_t Index, TEventListItem* Item) {
  if (Index < 0) return;
  const size_t I = size_t(Index);
  // Only the last slot is cut off. With 6 slots, emptying bucket 5 leaves 5, even if bucket 4 is
  // empty too.
  if (!Item && I + 1 == FBuckets.size()) {
    FBuckets.resize(I);
    return;
  }
  if (I >= FBuckets.size()) {
    if (!Item) return;
    FBuckets.resize(I + 1, nullptr);
  }
  FBuckets[I] = Item;
}

int32_t TEventList::BucketArrayLength() {
  TLocked Guard(FLock);
  return int32_t(FBuckets.size());
}

void TEventList::Subscribe(int32_t EventId, TEventCallBack CallBack) {
  // Made before the lock is entered, which keeps the allocation outside it. The creating reference
  // becomes the list's own.
  TEventListItem* Item = New<TEventListItem>(EventId, CallBack);
  TLocked Guard(FLock);
  const int32_t B = BucketOf(EventId);
  Item->Next = GetBucket(B);
  SetBucket(B, Item);
}

void TEventList::Unsubscribe(int32_t EventId, TEventCallBack CallBack) {
  TEventListItem* Found;
  {
    TLocked Guard(FLock);
    const int32_t B = BucketOf(EventId);
    TEventListItem* Prev = nullptr;
    Found = GetBucket(B);
    while (Found && !(Found->EventId == EventId && Found->CallBack == CallBack)) {
      Prev = Found;
      Found = Found->Next;
    }
    if (!Found) return;
    if (Prev)
      Prev->Next = Found->Next;
    else
      SetBucket(B, Found->Next);
    // Safe for a running Dispatch, which works from its own array and no longer follows Next.
    Found->Next = nullptr;
  }
  // Drops the list's reference outside the lock. A Dispatch that collected the item still holds
  // one, so the item lives on until that call lets it go.
  Found->Release();
}

void TEventList::Notify(TRefObject* Sender, int32_t EventId, TObject* Data) {
  Dispatch(Sender, EventId, Data);
}

void TEventList::Dispatch(TRefObject* Sender, int32_t EventId, TObject* Data) {
  // The matches, head (newest) first: a few inline, more on the heap.
  constexpr size_t InlineCount = 16;
  TEventListItem* Inline[InlineCount];
  std::vector<TEventListItem*> More;
  size_t N = 0;
  {
    TLocked Guard(FLock);
    for (TEventListItem* It = GetBucket(BucketOf(EventId)); It; It = It->Next) {
      if (It->EventId != EventId) continue;
      // The reference keeps the item valid once the lock is left, even if a subscriber
      // unsubscribes itself or others.
      It->AddRef();
      if (N < InlineCount) {
        Inline[N] = It;
      } else {
        // At the 17th match the 16 inline entries are copied over first, so More holds the whole
        // sequence and Items can point to one array.
        if (More.empty()) More.assign(Inline, Inline + InlineCount);
        More.push_back(It);
      }
      ++N;
    }
  }
  TEventListItem** Items = N > InlineCount ? More.data() : Inline;
  // From the tail back to the head: the oldest subscriber first.
  while (N > 0) {
    TEventListItem* It = Items[N - 1];
    try {
      // N still counts this item during the call, so the handler below releases it together with
      // those not yet called.
      if (It->RefCount() > 1 && It->CallBack.Assigned()) It->CallBack(Sender, uint32_t(EventId), Data);
    } catch (...) {
      while (N > 0) Items[--N]->Release();
      throw;
    }
    --N;
    It->Release();
  }
}

void TEventList::Clear() {
  std::vector<TEventListItem*> Buckets;
  {
    TLocked Guard(FLock);
    // The table is emptied in one step under the lock; the releases then run without it.
    Buckets.swap(FBuckets);
  }
  for (TEventListItem* It : Buckets)
    while (It) {
      TEventListItem* Next = It->Next;
      It->Next = nullptr;
      It->Release();
      It = Next;
    }
}

// ---- TPostEventListEx ----

void TPostEventListEx::Create(int32_t Capacity, int32_t FirstId) {
  TPostEventList::Create(Capacity, FirstId);
  FQueueLock = New<TCriticalSection>();
  FSendLock = New<TSafeCriticalSection>();
  FCompletion = New<TEventMPSemaphore>();
}

void TPostEventListEx::Dispose() {
  if (FSendLock) {
    // Send holds this lock from the reset of FCompletion to the end of its wait, so the event is
    // not freed under a waiting sender.
    TLocked Guard(FSendLock);
    Free(FCompletion);
    FCompletion = nullptr;
  }
  Free(FSendLock);
  FSendLock = nullptr;
  // Nothing dispatches any more: what is still queued goes undelivered.
  for (TEventItem* It = FHead; It;) {
    TEventItem* Next = It->Next;
    // A sent item's payload belongs to its sender and is left alone.
    if (!It->Completion) ReleasePayload(It->Data);
    Free(It);
    It = Next;
  }
  FHead = FTail = nullptr;
  for (TEventItem* Chain : {FPool, FReturned})
    while (TEventItem* It = Chain) {
      Chain = It->Next;
      CountPooledInstances(-1);
      Free(It);
    }
  FPool = FReturned = FReturnedTail = nullptr;
  FPoolCount = 0;
  FReturnedCount = 0;
  Free(FQueueLock);
  FQueueLock = nullptr;
  while (TNotifyItem* N = FNotifiers) {
    if (!UnlinkNotifyItem(N, FNotifiers)) {
      // Stop here: the same head would come up again and the loop would not end.
      SYS_ASSERT(false, "", "kxEventList", 401);
      break;
    }
    // A notifier that outlives the list must not reach into it from its own Dispose.
    if (N->InheritsFrom(TEventNotifier::ClassInfo())) static_cast<TEventNotifier*>(N)->FList = nullptr;
  }
  TPostEventList::Dispose();
}

bool TPostEventListEx::IsMainThread() { return ::IsMainThread(); }

TEventItem* TPostEventListEx::NewPostedItem(int32_t EventId, TObject* Data,
                                            TEventMPSemaphore* Completion, int32_t& Sequence) {
  // A new item is made before the lock when the pool looks empty, so the
  // queue lock is never held across an allocation in the usual case.
  TEventItem* Item = FPoolCount.load(std::memory_order_relaxed) > 0 ? nullptr : New<TEventItem>();
  TLocked Guard(FQueueLock);
  if (!Item) {
    Item = FPool;
    if (Item) {
      FPool = Item->Next;
      FPoolCount.fetch_sub(1, std::memory_order_relaxed);
      CountPooledInstances(-1);
    } else {
      // Other threads emptied the pool between the unlocked look and the lock.
      Item = New<TEventItem>();
    }
  }
  Item->EventId = EventId;
  Item->Data = Data;
  Item->Completion = Completion;
  Item->Next = nullptr;
  Item->Sequence = Sequence = FNextSequence;
  // Numbers stay non-negative: INT32_MAX is followed by 0.
  FNextSequence = FNextSequence == INT32_MAX ? 0 : FNextSequence + 1;
  if (Completion) {
    Item->Next = FHead;
    FHead = Item;
    if (!FTail) FTail = Item;
  } else {
    if (FTail)
      FTail->Next = Item;
    else
      FHead = Item;
    FTail = Item;
  }
  // Once the lock is left, a dispatch may take the item and recycle or free it, so callers may
  // compare this pointer but not follow it.
  return Item;
}

TEventItem* TPostEventListEx::TakeForDispatch(int32_t Sequence) {
  TLocked Guard(FQueueLock);
  if (FReturned) {
    // The whole returned chain is put before the pool in one step through its tail, however long
    // it is.
    FReturnedTail->Next = FPool;
    FPool = FReturned;
    FPoolCount.fetch_add(FReturnedCount, std::memory_order_relaxed);
    FReturned = FReturnedTail = nullptr;
    FReturnedCount = 0;
  }
  // TakePosted enters FQueueLock again on this thread, so the lock has to be re-entrant.
  return TakePosted(Sequence);
}

void TPostEventListEx::GiveBack(TEventItem* Item) {
  Item->Data = nullptr;
  Item->Completion = nullptr;
  // The pool's count is read without the lock: an estimate is enough here.
  if (FReturnedCount + FPoolCount.load(std::memory_order_relaxed) >= MaxPooledItems) {
    Free(Item);
    return;
  }
  CountPooledInstances(1);
  Item->Next = FReturned;
  FReturned = Item;
  if (!FReturnedTail) FReturnedTail = Item;
  ++FReturnedCount;
}

TEventItem* TPostEventListEx::TakePosted(int32_t Sequence) {
  TLocked Guard(FQueueLock);
  TEventItem* Prev = nullptr;
  for (TEventItem* It = FHead; It; Prev = It, It = It->Next) {
    if (It->Sequence != Sequence) continue;
    if (Prev)
      Prev->Next = It->Next;
    else
      FHead = It->Next;
    // For a sole item Prev is nil, so head and tail both end up nil.
    if (FTail == It) FTail = Prev;
    It->Next = nullptr;
    return It;
  }
  return nullptr;
}

int32_t TPostEventListEx::WithdrawPosted(int32_t EventId, TObject* Data) {
  TEventItem* Taken = nullptr;
  int32_t N = 0;
  {
    TLocked Guard(FQueueLock);
    TEventItem* Prev = nullptr;
    for (TEventItem* It = FHead; It;) {
      TEventItem* Next = It->Next;
      // Sent items are passed over because their sender is waiting for the completion signal.
      if (It->EventId == EventId && It->Data == Data && !It->Completion) {
        if (Prev)
          Prev->Next = Next;
        else
          FHead = Next;
        if (FTail == It) FTail = Prev;
        It->Next = Taken;
        Taken = It;
        ++N;
      } else {
        // Prev moves on only past items that stay, so neighbouring matches unlink correctly.
        Prev = It;
      }
      It = Next;
    }
  }
  // Their wake-ups find no item any more and dispatch nothing.
  while (TEventItem* It = Taken) {
    Taken = It->Next;
    // Data is not released here; the caller takes over one payload reference for each item
    // counted.
    Free(It);
  }
  return N;
}

bool TPostEventListEx::HeadSequence(int32_t& Sequence) {
  TLocked Guard(FQueueLock);
  if (!FHead) return false;
  Sequence = FHead->Sequence;
  return true;
}

bool TPostEventListEx::HasPosted() {
  TLocked Guard(FQueueLock);
  return FHead != nullptr;
}

int32_t TPostEventListEx::GetNextSequence() {
  TLocked Guard(FQueueLock);
  return FNextSequence;
}

void TPostEventListEx::SetNextSequence(int32_t Sequence) {
  TLocked Guard(FQueueLock);
  FNextSequence = Sequence;
}

bool TPostEventListEx::Post(int32_t EventId, TObject* Data) {
  int32_t Sequence;
  // Queued before the wake-up is asked for, so the dispatch finds the item even if it runs at
  // once.
  TEventItem* Item = NewPostedItem(EventId, Data, nullptr, Sequence);
  if (PostMessage(Sequence)) return true;
  // No wake-up: take the item back and give it up with its payload.
  TEventItem* Back = TakePosted(Sequence);
  SYS_ASSERT(Back == Item, "", "kxEventList", 443);
  if (Back) {
    ReleasePayload(Back->Data);
    Free(Back);
  }
  return false;
}

bool TPostEventListEx::Send(int32_t EventId, TObject* Data) {
  if (IsMainThread()) {
    // This direct call skips BeginDispatch and EndDispatch, so no notifier phase runs and FState
    // stays as it is. A subscriber's exception reaches the caller here, whereas for a queued item
    // it is reported on the main thread and Send still answers true.
    Notify(this, EventId, Data);
    return true;
  }
  TLocked Guard(FSendLock);
  // Reset before the item is queued; afterwards it could wipe out a signal already given.
  FCompletion->ResetEvent();
  int32_t Sequence;
  NewPostedItem(EventId, Data, FCompletion, Sequence);
  if (!PostMessage(Sequence)) {
    if (TEventItem* Back = TakePosted(Sequence)) {
      Back->Data = nullptr;  // the sender's
      Free(Back);
      return false;
    }
    // A drain took it meanwhile; it signals when done.
  }
  FCompletion->WaitFor(-1);
  return true;
}

void TPostEventListEx::BeginDispatch(TEventHandlerState& Saved, int32_t EventId, TObject* Data) {
  Saved = FState;
  int32_t Level = -1;
  if (FNotifiers) {
    // Read before the enter phase, so notifiers linked during it have newer stamps and get no
    // leave phase.
    Level = FNotifiers->GetStamp();
    try {
      if (!NotifyChainUnlessSilent(FNotifiers, event_EventEnter, EventId, Data)) Level = -1;
    } catch (...) {
      ReportException();
      Level = -1;
    }
  }
  FState = TEventHandlerState{Saved.Depth + 1, EventId, Level};
}

void TPostEventListEx::EndDispatch(const TEventHandlerState& Saved, int32_t EventId) {
  SYS_ASSERT(FState.Depth > 0, "", "kxEventList", 516);
  if (FState.Level >= 0) {
    // Notifiers linked after the enter phase sit at the head with newer stamps.
    TNotifyItem* N = FNotifiers;
    while (N && N->GetStamp() > FState.Level) N = N->GetNext();
    try {
      NotifyChainUnlessSilent(N, event_EventLeave, EventId, nullptr);
    } catch (...) {
      ReportException();
    }
  }
  FState = Saved;
}

bool DispatchPostedEvent(TPostEventListEx* List, int32_t Sequence) {
  // The item leaves the queue before its subscribers run, so a nested drain cannot dispatch it
  // again. Nil is normal for a wake-up whose item was drained or withdrawn earlier.
  TEventItem* Item = List->TakeForDispatch(Sequence);
  if (!Item) return false;
  TEventHandlerState Saved;
  List->BeginDispatch(Saved, Item->EventId, Item->Data);
  try {
    List->Notify(List, Item->EventId, Item->Data);
  } catch (...) {
    // The queue goes on; the failure is printed as the run loop prints one.
    ReportException();
  }
  List->EndDispatch(Saved, Item->EventId);
  if (Item->Completion) {
    // Once signalled, the sender may free its payload, so the pointer is dropped first and
    // ReleasePayload below gets nil.
    Item->Data = nullptr;
    Item->Completion->SetEvent();
  }
  ReleasePayload(Item->Data);
  List->GiveBack(Item);
  return true;
}

void DrainPostedEvents(TPostEventListEx* List) {
  int32_t Sequence;
  // The head is read anew each round, so events posted by subscribers meanwhile are dispatched in
  // the same drain.
  while (List->HeadSequence(Sequence))
    if (!DispatchPostedEvent(List, Sequence)) SYS_ASSERT(false, "", "kxEventList", 558);
}

// ---- TEventNotifier ----

void TEventNotifier::Create(TPostEventListEx* List) {
  TCallbackNotifyItem::Create();
  SYS_ASSERT(List != nullptr, "", "kxEventList", 567);
  if (!List) return;
  FList = List;
  LinkNotifyItem(this, List->Notifiers());
}

void TEventNotifier::Dispose() {
  // FList is nil when the list was disposed first or none was given; there is then no chain to
  // leave.
  if (FList && !UnlinkNotifyItem(this, FList->Notifiers()))
    SYS_ASSERT(false, "AppPostman: Notifier not found", "kxEventList", 576);
  CallBack = TEventNotifyProc();
  FList = nullptr;
  TCallbackNotifyItem::Dispose();
}
