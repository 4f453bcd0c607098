#pragma once
// Thread-safe event lists and the posting queue of the main thread.
//
// TEventList maps event ids to method subscribers in a bucket table under one
// lock, hands ids out on demand and calls the subscribers of an id without
// holding the lock: it references the matches under the lock, leaves it once
// and calls them oldest first, skipping an item whose count has dropped to 1
// (unsubscribed meanwhile, the list's reference gone).
//
// TPostEventListEx adds a queue through which any thread posts an item for the
// main thread (Post) or sends one and waits (Send). Each queued item has a
// sequence number; PostMessage, supplied by the platform, must make the main
// thread call DispatchPostedEvent with that number. Wake-ups dispatch in
// posting order; only DrainPostedEvents, which runs from the head, lets a sent
// item (queued at the head) overtake earlier posts. A posted payload belongs to
// the queue and is given up after its dispatch (released when counted, freed
// otherwise); a sent payload stays the sender's.
//
// Each dispatch runs the notifier chain's enter phase before the subscribers
// and, for the notifiers that existed then, the leave phase after them; the
// dispatch state is saved and restored so dispatches may nest.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "app/kxEventUtils.h"
#include "core/KxTypes.h"
#include "core/SysObj.h"

class TCriticalSection;
class TSafeCriticalSection;
class TEventMPSemaphore;
class TInterlockedCounter;

// A subscriber of an event list: (Sender, EventID, EventData).
using TEventCallBack = TMethod<void(TRefObject* Sender, uint32_t EventID, TObject* EventData)>;

// One subscription.
class TEventListItem : public TRefObject {
  KX_CLASS(TEventListItem, TRefObject)
 public:
  void Create(int32_t EventId, TEventCallBack CallBack);

  TEventListItem* Next = nullptr;  // bucket chain
  int32_t EventId = 0;
  TEventCallBack CallBack;
};

class TCustomEventList : public TRefObject {
  KX_CLASS(TCustomEventList, TRefObject)
 public:
  // A new event id: the latest released one, else the next of the counter.
  virtual int32_t AllocEventId() = 0;
  // Adds CallBack as the newest subscriber of EventId.
  virtual void Subscribe(int32_t EventId, TEventCallBack CallBack) = 0;
  // Removes the first subscription of EventId with the same method.
  virtual void Unsubscribe(int32_t EventId, TEventCallBack CallBack) = 0;
  // Calls every subscriber of EventId with (Sender, EventId, Data).
  virtual void Notify(TRefObject* Sender, int32_t EventId, TObject* Data) = 0;

  // A new id with CallBack subscribed to it.
  int32_t RegisterHandler(TEventCallBack CallBack);
  void SubscribeIds(std::span<const int32_t> EventIds, TEventCallBack CallBack);
  void UnsubscribeIds(std::span<const int32_t> EventIds, TEventCallBack CallBack);
};

class TEventList : public TCustomEventList {
  KX_CLASS(TEventList, TCustomEventList)
 public:
  // Capacity is clamped to 1 .. 4096 buckets; ids count up from FirstId.
  void Create(int32_t Capacity, int32_t FirstId);
  void Dispose() override;

  int32_t AllocEventId() override;
  void Subscribe(int32_t EventId, TEventCallBack CallBack) override;
  void Unsubscribe(int32_t EventId, TEventCallBack CallBack) override;
  // Dispatch. Any thread; a subscriber's exception releases the items still
  // held and reaches the caller.
  void Notify(TRefObject* Sender, int32_t EventId, TObject* Data) override;

  // The body of Notify.
  virtual void Dispatch(TRefObject* Sender, int32_t EventId, TObject* Data);
  // Releases every subscription and empties the bucket array.
  virtual void Clear();
  // Puts EventId on the stack of free ids.
  virtual void ReleaseEventId(int32_t EventId);

  int32_t GetBucketCount() const { return FBucketCount; }
  // The length of the bucket array: up to the highest bucket in use.
  int32_t BucketArrayLength();

 protected:
  // Call under the lock. Beyond the array GetBucket answers nil; SetBucket
  // grows the array to reach Index, and shortens it when the last bucket
  // becomes empty.
  virtual TEventListItem* GetBucket(int32_t Index);
  virtual void SetBucket(int32_t Index, TEventListItem* Item);
  int32_t BucketOf(int32_t EventId) const {
    return int32_t(uint32_t(EventId) % uint32_t(FBucketCount));
  }

  TCriticalSection* FLock = nullptr;

 private:
  std::vector<TEventListItem*> FBuckets;
  int32_t FBucketCount = 1;
  TInterlockedCounter* FIdCounter = nullptr;
  std::vector<int32_t> FFreeIds;  // a stack: the latest released id last
};

// One queued event (the posting queue's item).
class TEventItem : public TRefObject {
  KX_CLASS(TEventItem, TRefObject)
 public:
  int32_t Sequence = 0;
  int32_t EventId = 0;
  TObject* Data = nullptr;
  TEventMPSemaphore* Completion = nullptr;  // set for a sent item
  TEventItem* Next = nullptr;
};

// What a dispatch saves and restores.
struct TEventHandlerState {
  int32_t Depth;
  int32_t EventId;
  int32_t Level;  // stamp of the newest notifier at the enter phase; -1 = no leave phase
};

class TPostEventList : public TEventList {
  KX_CLASS(TPostEventList, TEventList)
 public:
  // Any thread; queues Data for the main thread, which gives it up after the
  // dispatch. False when the main thread could not be woken: the payload has
  // then been given up already.
  virtual bool Post(int32_t EventId, TObject* Data) = 0;
  // Any thread; returns after the subscribers ran. Data stays the caller's.
  // False when the main thread could not be woken (nothing ran).
  virtual bool Send(int32_t EventId, TObject* Data) = 0;
};

class TPostEventListEx : public TPostEventList {
  KX_CLASS(TPostEventListEx, TPostEventList)
 public:
  void Create(int32_t Capacity, int32_t FirstId);
  // Items still queued are freed without a dispatch.
  void Dispose() override;

  bool Post(int32_t EventId, TObject* Data) override;
  // On the main thread the subscribers run at once and the queue is not
  // touched. From another thread one sender at a time queues the item at the
  // head and waits without a time-out; so a worker must not send while the
  // main thread waits for it.
  bool Send(int32_t EventId, TObject* Data) override;
  virtual bool IsMainThread();
  // Arranges that DispatchPostedEvent(this, Sequence) runs on the main thread;
  // false when it cannot.
  virtual bool PostMessage(int32_t Sequence) = 0;

  // Takes the item with that number out of the queue; nil when none.
  [[nodiscard]] TEventItem* TakePosted(int32_t Sequence);
  // Takes the posted (not sent) items of EventId carrying Data out of the
  // queue, so they are never dispatched; how many. Their payload references
  // become the caller's.
  [[nodiscard]] int32_t WithdrawPosted(int32_t EventId, TObject* Data);
  bool HasPosted();
  int32_t GetNextSequence();
  const TEventHandlerState& GetState() const { return FState; }
  // The head of the notifier chain (main thread).
  TNotifyItem*& Notifiers() { return FNotifiers; }

  // The enter phase and the new state; Saved receives the old one.
  void BeginDispatch(TEventHandlerState& Saved, int32_t EventId, TObject* Data);
  // The leave phase for the notifiers of the enter phase, then Saved again.
  void EndDispatch(const TEventHandlerState& Saved, int32_t EventId);

 protected:
  // Queues a new item under the queue lock: at the tail, or at the head when
  // it carries a completion event. Its number in Sequence.
  TEventItem* NewPostedItem(int32_t EventId, TObject* Data, TEventMPSemaphore* Completion,
                            int32_t& Sequence);
  void SetNextSequence(int32_t Sequence);

 private:
  friend bool DispatchPostedEvent(TPostEventListEx* List, int32_t Sequence);
  friend void DrainPostedEvents(TPostEventListEx* List);
  // The head's number; false when the queue is empty.
  bool HeadSequence(int32_t& Sequence);
  // TakePosted for the dispatch (main thread): also hands the items that
  // dispatches gave back to the shared pool, under the same lock.
  TEventItem* TakeForDispatch(int32_t Sequence);
  // Main thread: keeps a dispatched item for reuse (or frees it when the pool is full).
  void GiveBack(TEventItem* Item);
  static constexpr int32_t MaxPooledItems = 4096;

  TCriticalSection* FQueueLock = nullptr;
  TSafeCriticalSection* FSendLock = nullptr;
  TEventMPSemaphore* FCompletion = nullptr;
  int32_t FNextSequence = 0;
  TEventItem* FHead = nullptr;
  TEventItem* FTail = nullptr;
  TNotifyItem* FNotifiers = nullptr;
  TEventHandlerState FState{0, 0, 0};
  // Queue items are reused: posting takes them from the pool (queue lock);
  // dispatches collect them in the returned chain (main thread only) until
  // the next dispatch moves that chain into the pool.
  TEventItem* FPool = nullptr;
  std::atomic<int32_t> FPoolCount{0};  // read without the lock by GiveBack
  TEventItem* FReturned = nullptr;
  TEventItem* FReturnedTail = nullptr;
  int32_t FReturnedCount = 0;
};

// A notifier linked into a list's chain for its life.
class TEventNotifier : public TCallbackNotifyItem {
  KX_CLASS(TEventNotifier, TCallbackNotifyItem)
 public:
  // List must be given; the owner then sets CallBack.
  void Create(TPostEventListEx* List);
  void Dispose() override;
  TPostEventListEx* GetList() const { return FList; }

 private:
  friend class TPostEventListEx;
  TPostEventListEx* FList = nullptr;
};

// Main thread: dispatches the queued item with that number; false when none.
bool DispatchPostedEvent(TPostEventListEx* List, int32_t Sequence);
// Main thread: dispatches from the head until the queue is empty.
void DrainPostedEvents(TPostEventListEx* List);
// How the queue gives up a payload: released when counted, freed otherwise.
void ReleasePayload(TObject* Data);
