#pragma once
// The application object on the Cocoa-shaped platform: TCocoaApplication
// implements TApplication over the wrapper's pump. Posted items wake the main
// thread through the wrapper's entries; Run pumps until ExitLoop, then
// notifies id 0 and drains: it dispatches what is still queued and waits (at
// most 30000 ms) for the pending objects to go. A drain that times out is an
// assertion and stops the process at once with its current exit code.
//
// The unit's init installs AllocApplicationProc := CreateCocoaApplication and
// AllocTimerFunc := CreateRunLoopTimer (the main thread's run loop waits for
// the timer multiplexer itself); its final frees the application it made.

#include <cstdint>

#include "app/kxApplication.h"
#include "app/kxTimer2.h"

class TCocoaApplicationWrapper;
class TSafeCriticalSection;
class TEventMPSemaphore;
class TList;

class TCocoaApplication : public TApplication {
  KX_CLASS(TCocoaApplication, TApplication)
 public:
  // TApplication.Create, then the wrapper, the drain event and the pending lock.
  void Create();
  // Finishes the clipboard poll or watch; an application that never ran notifies id 0
  // now (so the thread timers bound to it stop before it goes); then frees the
  // wrapper (and with it NSApp), the pending lock and the drain event.
  void Dispose() override;

  bool PostMessage(int32_t Sequence) override;
  void DrainMessages() override;
  bool GetTerminated() override;
  UnicodeString GetProcessName() override;
  void SetProcessName(const UnicodeString& Name) override;
  // Start-up through the wrapper (returns once the 669 event came back), then
  // the clipboard's watch for outside changes: where the pasteboard reports
  // them itself, each report posts a check; otherwise the 1000 ms poll.
  void Initialize() override;
  // The wrapper's run; then, also when it raised, the id 0 notice and the drain.
  void Run() override;
  // Nothing without wrapper or NSApp; after ExitLoop the queue is drained
  // directly; otherwise one pass of the pump without waiting.
  void ProcessMessages() override;
  // The platform's wait for the next event, entry or due timer (the run
  // loop's own); once the loop has ended, a short sleep, as posted items are
  // then all that is left to dispatch.
  void WaitForMessages() override;
  // TApplication.Terminate, then terminate: on NSApp.
  void Terminate() override;
  void AddPendingObject(TObject* Obj) override;
  // The object must be registered ("CocoaApplication" lines 206 and 208).
  void RemovePendingObject(TObject* Obj) override;

  TCocoaApplicationWrapper* GetWrapper() const { return FWrapper; }
  int32_t PendingCount();

 private:
  // MessageCallBack: the posted item with that number.
  void CocoaMessageCallback(int32_t Number);
  // Every 1000 ms on the main thread: the clipboard's check for outside changes.
  void ClipboardPollTick(TTimerEvent* Event);
  // The pasteboard's change report (main thread): posts one check, however
  // many reports come before it runs.
  static void PasteboardChanged();
  // The posted check: the clipboard compares its change count.
  void ClipboardCheckEvent(TRefObject* Sender, uint32_t EventID, TObject* Data);
  // The end-of-run notice (id 0), once.
  void NotifyEnd();

  TCocoaApplicationWrapper* FWrapper = nullptr;
  TSafeCriticalSection* FPendingLock = nullptr;
  TEventMPSemaphore* FDrainEvent = nullptr;
  TList* FPendingList = nullptr;
  TTimerHelper FClipboardPoll{};
  int32_t FClipboardCheckId = -1;  // the posted check's event id; -1 while polling
  bool FClipboardCheckPosted = false;
  bool FEndNotified = false;
};

// AllocApplicationProc: nothing when this unit's application exists; else
// frees Application (if any), makes a TCocoaApplication and initialises it.
void CreateCocoaApplication();

// The status the process ends with when it must stop at once (the drain's
// time-out); 0 unless the program set it.
extern int32_t ExitCode;

void CocoaApplication_Init();
void CocoaApplication_Final();
