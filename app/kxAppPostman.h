#pragma once
// The postman: private mailboxes on the main thread for objects that are not
// controls. An owner asks the postman for a TAppPostBox bound to one of its
// methods; any thread then posts or sends (id, object) messages to the box.
// All boxes' messages travel over one event id of Application's queue; the
// postman keeps the messages in flight in a list and hands each to its box's
// method on the main thread.
//
// Ownership: a posted message item belongs to Application's queue, which
// frees it after the dispatch; the item owns its data unless the receiver
// takes it by clearing the Data argument. A sent item stays the sender's.

#include <cstdint>

#include "app/kxEventList.h"
#include "app/kxMonitors.h"
#include "core/KxTypes.h"

class TApplication;

// A box's receiver: (message id, data). Clearing Data takes the object over.
using TReceiveProc = TMethod<void(int32_t EventID, TObject*& Data)>;

class TAppPostBox;
class TMessageItem;

class TAppPostman : public TMonitor {
  KX_CLASS(TAppPostman, TMonitor)
 public:
  void Create();
  // Unlinks the notifiers (without freeing them) and reports messages still
  // undelivered.
  void Dispose() override;

  // The subscriber of the postman's event id (main thread): delivers one item.
  void PostmanDispatch(TRefObject* Sender, uint32_t EventID, TObject* Data);
  // The subscriber of the application's freed id (main thread): the
  // subscription ends with the application, which is forgotten.
  void ApplicationFreed(TRefObject* Sender, uint32_t EventID, TObject* Data);

  // The event id on Application's queue; 0 before the first post or send.
  int32_t GetEventId();
  // The messages posted and not yet delivered.
  int32_t GetMessageCount();

 private:
  friend class TPostmanEventNotifier;
  friend class TMessageItem;
  friend bool PostmanPost(TAppPostman* Postman, TMessageItem* Item);
  friend void PostmanSend(TAppPostman* Postman, TMessageItem* Item);
  // Under the lock: the event id on Application, subscribing on first need
  // (and again once the application subscribed to has been freed).
  void EnsureEventId();
  // Under the lock: ends the subscription on the application subscribed to.
  void Unsubscribe();
  // The messages list, under the lock. Linked through the items, so taking
  // one out costs the same however many are in flight; Unlink of an item
  // not in the list does nothing.
  void Link(TMessageItem* Item);
  void Unlink(TMessageItem* Item);

  TNotifyItem* FNotifiers = nullptr;
  TMessageItem* FFirst = nullptr;  // oldest first
  TMessageItem* FLast = nullptr;
  int32_t FMessageCount = 0;
  int32_t FUndelivered = 0;  // items freed while still listed
  int32_t FEventId = 0;
  // Under the lock; cleared by that application's freed notice, so it never
  // outlives the application.
  TApplication* FSubscribedTo = nullptr;
};

class TAppPostBox : public TPostBox {
  KX_CLASS(TAppPostBox, TPostBox)
 public:
  // Takes a reference on APostman.
  void Create(TAppPostman* APostman, TReceiveProc AReceiver);
  void Dispose() override;
  // Any thread. False at once once disconnected; otherwise the message goes to
  // the postman. A refused message's data stays the caller's.
  bool Post(int32_t EventId, TObject* Data) override;
  // Clears the receiver: later posts are refused, queued ones reach nobody.
  void Disconnect() override;
  // Delivers (at once on the main thread, else waits for the main thread);
  // whether it was delivered. Data is freed afterwards unless the receiver
  // took it.
  bool Send(int32_t EventId, TObject* Data) override;

  TAppPostman* GetPostman() const { return FPostman; }

 private:
  friend class TAppPostman;
  TAppPostman* FPostman = nullptr;
  TReceiveProc FReceiver;
};

// One message in flight.
class TMessageItem : public TRefObject {
  KX_CLASS(TMessageItem, TRefObject)
 public:
  void Create(int32_t AMessageId, TObject* AData, TAppPostBox* ABox);
  // Gives up the data (unless cleared) and releases the box. An item freed
  // undelivered leaves the postman's list and is counted there as lost.
  void Dispose() override;

  bool Handled = false;
  int32_t MessageId = 0;
  TObject* Data = nullptr;      // owned
  TAppPostBox* Box = nullptr;   // referenced

 private:
  friend class TAppPostman;
  // The postman's messages list, under its lock.
  TMessageItem* FPrev = nullptr;
  TMessageItem* FNext = nullptr;
  bool FListed = false;
};

// A worker monitor with its own box on Postman.
class TAppPostMonitor : public TActiveMonitor {
  KX_CLASS(TAppPostMonitor, TActiveMonitor)
 public:
  void Create(bool AStart);
  void Dispose() override;
  // Closes the box first, so nothing more arrives.
  void Terminate() override;
  // The box's receiver (main thread).
  virtual void HandleMessage(int32_t EventID, TObject*& Data) = 0;
  // Runs Execute on the worker thread.
  bool Start();
  // The worker procedure.
  virtual void Execute() = 0;

  TAppPostBox* GetBox() const { return FBox; }

 private:
  TAppPostBox* FBox = nullptr;
};

// An observer of the postman's deliveries (enter and leave phases).
class TPostmanEventNotifier : public TCallbackNotifyItem {
  KX_CLASS(TPostmanEventNotifier, TCallbackNotifyItem)
 public:
  // Links itself at the head of APostman's chain (APostman must be given).
  void Create(TAppPostman* APostman);
  void Dispose() override;

 private:
  friend class TAppPostman;
  TAppPostman* FPostman = nullptr;
};

// The one postman, from the unit's initialisation to its finalisation.
extern TAppPostman* Postman;

// A new box on APostman delivering to AReceiver. Any thread.
[[nodiscard]] TAppPostBox* CreatePostBox(TAppPostman* APostman, TReceiveProc AReceiver);
// Any thread: queues Item on Application. False when refused (no application,
// terminated, or no wake-up): Item is then still the caller's.
bool PostmanPost(TAppPostman* APostman, TMessageItem* Item);
// Any thread: delivers Item (waits for the main thread); Item stays the caller's.
void PostmanSend(TAppPostman* APostman, TMessageItem* Item);
// Terminates Monitor, waits until its worker stopped and frees it.
void StopPostMonitor(TAppPostMonitor* Monitor);

void kxAppPostman_Init();
void kxAppPostman_Final();
