/*
 * Carries messages from any thread to receiver methods on the main thread. A posted message
 * becomes an item that is linked into the postman's list, queued on the application under one
 * event id, then unlinked by the dispatch, which calls the box's receiver. A sent item goes to the
 * application directly and is never listed. The postman's lock guards the list, its counts and the
 * subscription. Items hold a reference on their box and boxes one on the postman, so both last as
 * long as a message needs them.
 */
#include "app/kxAppPostman.h"

#include <string>
#include <utility>

#include "app/kxApplication.h"

TAppPostman* Postman = nullptr;

// ---- TAppPostman ----

void TAppPostman::Create() { TMonitor::Create(); }

void TAppPostman::Link(TMessageItem* Item) {
  Item->FPrev = FLast;
  Item->FNext = nullptr;
  if (FLast)
    FLast->FNext = Item;
  else
    FFirst = Item;
  FLast = Item;
  Item->FListed = true;
  ++FMessageCount;
}

void TAppPostman::Unlink(TMessageItem* Item) {
  // Sent items come through the dispatch too without having been linked; leaving here keeps the
  // count right for them.
  if (!Item->FListed) return;
  if (Item->FPrev)
    Item->FPrev->FNext = Item->FNext;
  else
    FFirst = Item->FNext;
  if (Item->FNext)
    Item->FNext->FPrev = Item->FPrev;
  else
    FLast = Item->FPrev;
  Item->FPrev = Item->FNext = nullptr;
  Item->FListed = false;
  --FMessageCount;
}

void TAppPostman::Dispose() {
  while (TNotifyItem* N = FNotifiers) {
    // The loop rereads the head on each pass, so a failed unlink has to end it or it would spin on
    // the same notifier.
    if (!UnlinkNotifyItem(N, FNotifiers)) break;
    // With its pointer cleared, the notifier's own Dispose later skips both the unlinking and the
    // release of this postman.
    if (N->InheritsFrom(TPostmanEventNotifier::ClassInfo())) static_cast<TPostmanEventNotifier*>(N)->FPostman = nullptr;
  }
  Lock();
  Unsubscribe();
  Unlock();
  // Items still listed belong to the application's queue: only forget them.
  const int32_t Left = FMessageCount + FUndelivered;
  FFirst = FLast = nullptr;
  FMessageCount = 0;
  if (Left != 0) {
    const std::string Message = std::string("Invalid Messages List at ") + ClassName() + ".Dispose";
    SYS_ASSERT(false, Message, "kxAppPostman", 140);
  }
  TMonitor::Dispose();
}

void TAppPostman::Unsubscribe() {
  // The exchange makes a second call harmless, while FEventId keeps its value until both
  // subscriptions are ended with it.
  if (TApplication* App = std::exchange(FSubscribedTo, nullptr)) {
    App->Unsubscribe(FEventId, TEventCallBack::Bind<&TAppPostman::PostmanDispatch>(this));
    App->Unsubscribe(ApplicationFreedId, TEventCallBack::Bind<&TAppPostman::ApplicationFreed>(this));
  }
  FEventId = 0;
}

void TAppPostman::EnsureEventId() {
  TApplication* App = Application;
  // Application must be set here; PostmanPost and PostmanSend test it before they call.
  if (FSubscribedTo == App) return;
  Unsubscribe();  // an application still there beside the current one
  FEventId = App->AllocEventId();
  App->Subscribe(FEventId, TEventCallBack::Bind<&TAppPostman::PostmanDispatch>(this));
  App->Subscribe(ApplicationFreedId, TEventCallBack::Bind<&TAppPostman::ApplicationFreed>(this));
  FSubscribedTo = App;
}

void TAppPostman::ApplicationFreed(TRefObject* Sender, uint32_t, TObject*) {
  Lock();
  // The application's subscriptions go with it: nothing to end there.
  if (Sender && Sender == FSubscribedTo) {
    FSubscribedTo = nullptr;
    FEventId = 0;
  }
  Unlock();
}

int32_t TAppPostman::GetEventId() {
  Lock();
  const int32_t Id = FEventId;
  Unlock();
  return Id;
}

int32_t TAppPostman::GetMessageCount() {
  Lock();
  const int32_t N = FMessageCount;
  Unlock();
  return N;
}

void TAppPostman::PostmanDispatch(TRefObject*, uint32_t EventID, TObject* Data) {
  // The id may have had another owner before: only message items are ours.
  if (!Data || !Data->InheritsFrom(TMessageItem::ClassInfo())) return;
  auto* Item = static_cast<TMessageItem*>(Data);
  NotifyChainUnlessSilent(FNotifiers, event_EventEnter, int32_t(EventID), Item);
  try {
    Lock();
    // The item leaves the list before its receiver runs, and the lock is free by then, so a slow
    // receiver does not hold up threads that post.
    Unlink(Item);
    Unlock();
    TAppPostBox* Box = Item->Box;
    if (Box && Box->FReceiver.Assigned()) Box->FReceiver(Item->MessageId, Item->Data);
    Item->Handled = true;
  } catch (...) {
    // Observers get the leave call after a failed receiver too, before the exception travels on.
    NotifyChainUnlessSilent(FNotifiers, event_EventLeave, int32_t(EventID), nullptr);
    throw;
  }
  NotifyChainUnlessSilent(FNotifiers, event_EventLeave, int32_t(EventID), nullptr);
}

TAppPostBox* CreatePostBox(TAppPostman* APostman, TReceiveProc AReceiver) {
  if (!APostman) return nullptr;
  APostman->Lock();
  TAppPostBox* Box = nullptr;
  try {
    Box = New<TAppPostBox>(APostman, AReceiver);
  } catch (...) {
    APostman->Unlock();
    throw;
  }
  APostman->Unlock();
  return Box;
}

bool PostmanPost(TAppPostman* APostman, TMessageItem* Item) {
  APostman->Lock();
  TApplication* App = Application;
  if (!App || App->GetTerminated()) {
    APostman->Unlock();
    return false;
  }
  // Listing, queueing and a possible undo happen under one lock, so a refusal takes the count from
  // 3 to 4 and back to 3 before another thread can read it.
  APostman->Link(Item);
  APostman->EnsureEventId();
  // A reference of our own keeps a refused item alive for the caller. On
  // success it is dropped before the lock: the dispatch takes this lock first,
  // so the queue's reference is still there and ours is never the last.
  Item->AddRef();
  // The item has two references now; a refusal uses up the queue's, leaving one for the caller to
  // free.
  const bool Posted = App->Post(APostman->FEventId, Item);
  if (Posted)
    Item->Release();
  else
    APostman->Unlink(Item);  // the queue has given its reference up
  APostman->Unlock();
  return Posted;
}

void PostmanSend(TAppPostman* APostman, TMessageItem* Item) {
  APostman->Lock();
  TApplication* App = Application;
  const bool Open = App && !App->GetTerminated();
  if (Open) APostman->EnsureEventId();
  const int32_t Id = APostman->FEventId;
  // The lock must be given up before Send: a worker waits there for the main thread, whose
  // dispatch takes this same lock.
  APostman->Unlock();
  if (Open) App->Send(Id, Item);
}

// ---- TAppPostBox ----

void TAppPostBox::Create(TAppPostman* APostman, TReceiveProc AReceiver) {
  TPostBox::Create();
  FPostman = APostman;
  FPostman->AddRef();
  FReceiver = AReceiver;
}

void TAppPostBox::Dispose() {
  ::Release(FPostman);
  FPostman = nullptr;
  TPostBox::Dispose();
}

bool TAppPostBox::Post(int32_t EventId, TObject* Data) {
  if (!FReceiver.Assigned()) return false;
  TMessageItem* Item = New<TMessageItem>(EventId, Data, this);
  if (PostmanPost(FPostman, Item)) return true;
  // Otherwise the item's Dispose would give up the data together with the item.
  Item->Data = nullptr;  // still the caller's
  Free(Item);
  return false;
}

void TAppPostBox::Disconnect() { FReceiver = TReceiveProc(); }

bool TAppPostBox::Send(int32_t EventId, TObject* Data) {
  TMessageItem* Item = New<TMessageItem>(EventId, Data, this);
  try {
    PostmanSend(FPostman, Item);
  } catch (...) {
    Free(Item);
    throw;
  }
  // Read before the item is freed; it is still false when the application was absent or
  // terminated.
  const bool Handled = Item->Handled;
  Free(Item);
  return Handled;
}

// ---- TMessageItem ----

void TMessageItem::Create(int32_t AMessageId, TObject* AData, TAppPostBox* ABox) {
  TRefObject::Create();
  MessageId = AMessageId;
  Data = AData;
  Box = ABox;
  // Keeps the box valid for the dispatch even if its owner lets go of it while the message is
  // queued.
  if (Box) Box->AddRef();
}

void TMessageItem::Dispose() {
  if (FListed && Box && Box->GetPostman()) {
    TAppPostman* P = Box->GetPostman();
    P->Lock();
    // Tested again because the dispatch may have unlinked the item before the lock was obtained.
    if (FListed) {
      P->Unlink(this);
      ++P->FUndelivered;
    }
    P->Unlock();
  }
  ReleasePayload(Data);
  Data = nullptr;
  ::Release(Box);
  Box = nullptr;
  TRefObject::Dispose();
}

// ---- TAppPostMonitor ----

namespace {
void PostMonitorProc(void* Arg) { static_cast<TAppPostMonitor*>(Arg)->Execute(); }
}  // namespace

void TAppPostMonitor::Create(bool AStart) {
  TActiveMonitor::Create();
  // The box exists before the worker starts, so Execute can use it from its first line.
  FBox = CreatePostBox(Postman, TReceiveProc::Bind<&TAppPostMonitor::HandleMessage>(this));
  if (AStart) Start();
}

void TAppPostMonitor::Dispose() {
  TAppPostBox* Box = FBox;
  FBox = nullptr;
  TActiveMonitor::Dispose();  // the worker has ended after this
  // Freed last, since a worker that fetched the box earlier may use it until it ends.
  Free(Box);
}

void TAppPostMonitor::Terminate() {
  if (FBox) FBox->Close();
  TActiveMonitor::Terminate();
}

bool TAppPostMonitor::Start() { return TActiveMonitor::Start(PostMonitorProc, this, false); }

void StopPostMonitor(TAppPostMonitor* Monitor) {
  if (!Monitor) return;
  Monitor->Terminate();
  // Execute runs on this object, so it must have returned before the object is freed.
  Monitor->WaitUntilStopped();
  Free(Monitor);
}

// ---- TPostmanEventNotifier ----

void TPostmanEventNotifier::Create(TAppPostman* APostman) {
  TCallbackNotifyItem::Create();
  SYS_ASSERT(APostman != nullptr, "", "kxAppPostman", 298);
  if (!APostman) return;
  FPostman = APostman;
  FPostman->AddRef();
  LinkNotifyItem(this, FPostman->FNotifiers);
}

void TPostmanEventNotifier::Dispose() {
  if (TAppPostman* P = FPostman) {
    // Already null when the postman was disposed first and detached this notifier.
    FPostman = nullptr;
    if (!UnlinkNotifyItem(this, P->FNotifiers))
      SYS_ASSERT(false, "AppPostman: Notifier not found", "kxAppPostman", 308);
    P->Release();
  }
  TCallbackNotifyItem::Dispose();
}

// ---- unit ----

void kxAppPostman_Init() { Postman = New<TAppPostman>(); }

void kxAppPostman_Final() {
  TAppPostman* P = Postman;
  // Cleared first, so CreatePostBox called with the global during the disposal returns nil.
  Postman = nullptr;
  Free(P);
}
