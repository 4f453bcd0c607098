#pragma once
// The Cocoa side of the application: the shared application object TNSAppExt
// (our subclass of the platform's App, as a C++ class over platform::App: its
// instance variables are fields, its selectors member functions), the entries
// that carry posted items to the main thread (TPostEventData), the
// application's delegate, and the wrapper that starts, runs and posts.
//
// The pump reads one event at a time from platform::App: an
// application-defined event with subtype 668 ends the loop, 669 marks
// start-up as done, and every application-defined event other than 668 (669
// included) hands its data2 to MessageCallBack as a posted item's number; any
// other event goes to SendEvent. Posted items do not travel as events: each
// Post makes an entry, queues it in the owner's list and asks the platform to
// run receiveMessage on the main thread; receiveMessage hands the entries on
// strictly in the order they were queued.
//
// terminate: queues a terminate entry; receiving it sets ExitLoop and posts a
// 668 event at the front of the queue, so a pump waiting for events sees one
// and stops even when nothing else will ever arrive.

#include <atomic>
#include <cstdint>

#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "platform/App.h"

class TCriticalSection;
class TNSAppExt;

// Receives the number of each delivered entry (main thread).
using TMessageCallBack = TMethod<void(int32_t data)>;
// The pump: one pass, waiting for events or not.
using THandleMessage = TMethod<void(bool Wait)>;

// One entry on its way to the main thread (a Cocoa object: allocated and
// released by the wrapper, not a framework object).
class TPostEventData {
 public:
  // Owner := AOwner, Data := AData, and appended to the owner's queue.
  void initWithApp(TNSAppExt* AOwner, int32_t AData);

  TNSAppExt* owner = nullptr;
  TPostEventData* next = nullptr;
  bool received = false;
  bool terminate = false;
  int32_t Data = 0;
};

class TNSAppExt {
 public:
  // NSApp, made on the first call.
  static TNSAppExt* sharedApplication();
  // Frees NSApp: entries not yet delivered are dropped (their platform
  // entries cancelled), the delegate taken back.
  static void dealloc();

  void finishLaunching();
  // Runs HandleMessage(true) while isRunning; an exception escaping a pass is
  // printed (ReportException: "exception with message "...", or "unknown
  // exception!!!") and the loop goes on.
  void run();
  // Any thread: the first call sets fTerminated and queues a terminate entry.
  void terminate(void* Sender);
  bool isRunning() const { return !ExitLoop; }
  // Main thread: marks Entry received and hands on the received entries at
  // the head of the queue.
  void receiveMessage(TPostEventData* Entry);

  THandleMessage HandleMessage;
  bool fInited = false;
  std::atomic<bool> fTerminated{false};
  platform::PerformProc fPostSEL = nullptr;
  TCriticalSection* fPostCS = nullptr;
  TPostEventData* fPostEventFirst = nullptr;
  TPostEventData* fPostEventLast = nullptr;
  bool ExitLoop = false;
  TMessageCallBack MessageCallBack;
  // receiveMessage calls so far (one per entry made).
  int64_t ReceiveCalls = 0;

 private:
  TNSAppExt() = default;
};

extern TNSAppExt* NSApp;

// Makes an entry for NSApp-like owner AOwner and asks for its delivery.
void MakePostEntry(TNSAppExt* AOwner, int32_t Number, bool Terminate);

// The application's delegate: a request to quit closes the windows and is
// answered with cancel; the application ends when its last form goes. A
// request that finds no window with a close method (one read by a pump
// during start-up, before the main form exists) is kept, and the pump makes
// it again as soon as such a window is open.
class TCocoaAppDelegate : public platform::AppDelegate {
 public:
  platform::TerminateReply ShouldTerminate() override;
  bool OpenFile(const std::u16string& Path) override;
  // Main thread: whether a kept request waits for a window to close.
  bool QuitPending() const { return FQuitPending; }
  // Main thread: makes the kept request once more, through the platform's
  // delegate, when a window with a close method is open now.
  void RetryPendingQuit();

 private:
  bool FQuitPending = false;
};

// The path of the last file the platform asked to open.
extern UnicodeString LastOpenedFile;
// Called with each such path when assigned (nothing here assigns it).
extern TMethod<void(const UnicodeString& Path)> OnOpenFile;

class TCocoaApplicationWrapper : public TRefObject {
  KX_CLASS(TCocoaApplicationWrapper, TRefObject)
 public:
  void Create();
  // Frees NSApp and the delegate.
  void Dispose() override;

  // Start-up: NSApp, the callback, the delegate, a 669 event; returns once
  // the 669 event came back through the pump.
  void Startup(TMessageCallBack CallBack);
  // Any thread: an entry for Number; false once terminated or without NSApp.
  bool Post(int32_t Number);
  // The run loop: clears fTerminated and runs NSApp until ExitLoop.
  void Run();
  // One pass of the pump (main thread); a kept quit request is made again
  // there once a window is open.
  void ProcessMessages(bool Wait);

  TCocoaAppDelegate* GetDelegate() const { return FDelegate; }
  // Where the pointer was at the last event sent on; X is -2147483647 before
  // the first such event.
  double MouseX = -2147483647.0, MouseY = 0.0;

 private:
  TCocoaAppDelegate* FDelegate = nullptr;
};

void CocoaApplicationWrapper_Init();
void CocoaApplicationWrapper_Final();
