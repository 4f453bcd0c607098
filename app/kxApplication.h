#pragma once
// The platform-neutral application object. TApplication is itself the main
// thread's event list and posting queue (1024 buckets, ids from 1; id 0 is
// its end-of-run notice); the platform class supplies the wake-up and the run
// loop. Exactly one application exists at a time: Application.
//
// Its subscribers also hear of its end: once it is no longer Application,
// and before its queue and subscriptions go, it notifies ApplicationFreedId
// (Sender: itself), an id AllocEventId never hands out. One that keeps the
// application's address (the postman, which subscribes on first need)
// forgets it there, so it never takes a later application made at the same
// address for the one it subscribed to.
//
// PostCall runs a method later on the main thread. Its TCallHandle carries two
// references, the queue's and the poster's. The poster's reference goes once,
// to whichever comes first: the call (RunPostedCall claims it before calling
// and drops it afterwards) or the poster's Free of the handle before that,
// which cancels the call. The claim is atomic, so a worker may cancel while
// the main thread runs the call; once the call has run, the poster forgets the
// handle.

#include <atomic>
#include <cstdint>

#include "app/kxEventList.h"
#include "core/HookSlot.h"
#include "core/KxTypes.h"

// The target of a posted call: (Sneder, EventID, Data).
using TAsyncCallEventProc = TMethod<void(TObject* Sneder, int32_t EventID, TObject* Data)>;
// TApplication.OnTerminate: (Sender).
using TTerminateEvent = TMethod<void(TObject* Sender)>;
// Creates the platform application and initialises it.
using TAllocApplicationProc = void (*)();

// The id an application notifies as it is freed (see above).
constexpr int32_t ApplicationFreedId = -1;

class TCallHandle : public TRefObject {
  KX_CLASS(TCallHandle, TRefObject)
 public:
  // Takes Data over: it is freed when the handle is disposed.
  void Create(TAsyncCallEventProc Method, TObject* Sender, int32_t EventId, TObject* Data);
  void Dispose() override;
  // The poster's Free: gives up the poster's reference unless the call has
  // claimed it already (then it does nothing). Before the call this cancels it.
  void Destroy() override;
  // A plain release (the queue's, and the call's drop of the poster's
  // reference); it never claims.
  int32_t Release() override;
  // True for the first caller only: the poster's reference is then the
  // caller's to drop.
  bool ClaimPosterReference() { return !FClaimed.exchange(true); }

  TAsyncCallEventProc Method;
  TObject* Sender = nullptr;  // not owned
  int32_t EventId = 0;
  TObject* Data = nullptr;  // owned

 private:
  std::atomic<bool> FClaimed{false};
};

class TApplication : public TPostEventListEx {
  KX_CLASS(TApplication, TPostEventListEx)
 public:
  // Becomes Application (a second one is reported and still becomes it).
  void Create();
  void Dispose() override;

  // After the run loop: dispatches what is still queued, waiting a bounded
  // time for pending objects.
  virtual void DrainMessages() = 0;
  // True once the platform loop has been told to end.
  virtual bool GetTerminated() = 0;
  virtual UnicodeString GetProcessName() = 0;
  virtual void SetProcessName(const UnicodeString& Name) = 0;
  // Connects to the platform; called right after creation.
  virtual void Initialize() = 0;
  // Runs the main loop, then notifies id 0 and drains.
  virtual void Run() = 0;
  // Handles the waiting platform events without blocking.
  virtual void ProcessMessages() = 0;
  // Sleeps until a platform event, a posted item or a due timer is there for
  // the next ProcessMessages; at once when one already is. A modal loop calls
  // it between its passes. This base, for an application that has no way to
  // wait for its events, sleeps 1 ms.
  virtual void WaitForMessages();
  // The first call sets the terminated flag and calls OnTerminate; later
  // calls do nothing. Platform overrides call this first.
  virtual void Terminate();
  virtual void AddPendingObject(TObject* Obj) = 0;
  virtual void RemovePendingObject(TObject* Obj) = 0;

  int32_t GetPostedCallId() const { return FPostedCallId; }
  bool Terminated() const { return FTerminated; }

  TTerminateEvent OnTerminate;

 protected:
  // The subscriber of the posted-call id: performs the call unless it was
  // cancelled.
  void RunPostedCall(TRefObject* Sender, uint32_t EventID, TObject* EventData);

  bool FTerminated = false;
  int32_t FPostedCallId = 0;
};

extern TApplication* Application;
// Set by the platform module's init; called once by the main program.
extern THookSlot<TAllocApplicationProc> AllocApplicationProc;

// Asks for Method(Sender, EventId, Data) on the main thread, as an item of
// Application's queue. Any thread. The handle, or nil when the post failed
// (Data is then freed at once).
TCallHandle* PostCall(TAsyncCallEventProc Method, TObject* Sender, int32_t EventId, TObject* Data);

void kxApplication_Init();
void kxApplication_Final();
