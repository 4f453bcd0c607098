/*
 * Carries the macOS application from start-up to shutdown, leaving the event pump to a wrapper and
 * keeping the end-of-run work here. Initialize has to come before Run: it starts the wrapper and
 * hands over the callback through which posted numbers return for dispatch. Objects registered as
 * pending hold up the drain that follows the pump, and one lock guards their list. Outside
 * clipboard changes arrive either as a posted check or through a poll on the shared timer.
 */
#include "app/macos/CocoaApplication.h"

#include <cstdlib>
#include <exception>
#include <utility>

#include "app/kxClipbrd.h"
#include "app/kxThreadTimer.h"
#include "app/macos/RunLoopTimer.h"
#include "app/macos/CocoaApplicationWrapper.h"
#include "core/kxLists.h"
#include "platform/Pasteboard.h"
#include "services/jdThreads2.h"

int32_t ExitCode = 0;

namespace {

// The application this unit made.
TCocoaApplication* CocoaApp = nullptr;
// Both hold the hook values found at init, so that the final procedure can put them back.
TAllocTimerFunc PrevAllocTimerFunc = nullptr;
TAllocApplicationProc PrevAllocApplicationProc = nullptr;
// The application whose clipboard check the pasteboard's reports post.
TCocoaApplication* ClipboardWatcher = nullptr;


constexpr uint32_t DrainLimitMs = 30000;
constexpr int32_t DrainWaitMs = 100;

// Holds the lock for a scope, so the early returns in RemovePendingObject release it too.
class TPendingHold {
 public:
  explicit TPendingHold(TSafeCriticalSection* Lock) : FLock(Lock) { FLock->Enter(); }
  ~TPendingHold() { FLock->Leave(); }
  TPendingHold(const TPendingHold&) = delete;
  TPendingHold& operator=(const TPendingHold&) = delete;

 private:
  TSafeCriticalSection* FLock;
};

}  // namespace

void TCocoaApplication::Create() {
  TApplication::Create();
  FWrapper = New<TCocoaApplicationWrapper>();
  FDrainEvent = New<TEventMPSemaphore>();
  FPendingLock = New<TSafeCriticalSection>();
}

void TCocoaApplication::Dispose() {
  FClipboardPoll.Done();
  if (FClipboardCheckId != -1) {
    if (ClipboardWatcher == this) {
      ClipboardWatcher = nullptr;
      platform::PasteboardChangedFunc.Reset();
    }
    Unsubscribe(FClipboardCheckId, TEventCallBack::Bind<&TCocoaApplication::ClipboardCheckEvent>(this));
    // A check still queued would reach the id's next owner.
    (void)WithdrawPosted(FClipboardCheckId, nullptr);
    ReleaseEventId(std::exchange(FClipboardCheckId, -1));
  }
  // The notice goes out while the wrapper still exists; after a finished Run the flag keeps it
  // from being sent twice.
  if (FWrapper && !FEndNotified) NotifyEnd();
  Free(std::exchange(FWrapper, nullptr));
  Free(std::exchange(FPendingLock, nullptr));
  Free(std::exchange(FDrainEvent, nullptr));
  Free(std::exchange(FPendingList, nullptr));
  if (CocoaApp == this) CocoaApp = nullptr;
  TApplication::Dispose();
}

bool TCocoaApplication::PostMessage(int32_t Sequence) { return FWrapper && FWrapper->Post(Sequence); }

int32_t TCocoaApplication::PendingCount() {
  TPendingHold Hold(FPendingLock);
  return FPendingList ? FPendingList->GetCount() : 0;
}

void TCocoaApplication::DrainMessages() {
  uint32_t Start = GetTickCount();
  bool TimedOut = true;
  // Unsigned subtraction survives a wrap of the tick count: a start of 0xFFFFFFF0 and a current
  // tick of 0x10 give 32 ms.
  while (GetTickCount() - Start < DrainLimitMs) {
    // Dispatch comes before the count, because a queued item may be what lets a pending object go.
    DrainPostedEvents(this);
    if (PendingCount() == 0) {
      TimedOut = false;
      break;
    }
    // The wait ends after 100 ms at the latest, so newly queued items are dispatched even if
    // nothing sets the event.
    if (FDrainEvent->WaitFor(DrainWaitMs)) FDrainEvent->ResetEvent();
  }
  // Catches items queued between the last dispatch and the count that ended the loop.
  DrainPostedEvents(this);
  if (TimedOut) {
    SYS_ASSERT(false, "", "CocoaApplication", 250);
    // Leaves without running destructors or exit handlers, which could touch objects still
    // pending.
    std::_Exit(ExitCode);
  }
}

bool TCocoaApplication::GetTerminated() { return NSApp && NSApp->fTerminated.load(); }

UnicodeString TCocoaApplication::GetProcessName() { return platform::App::Shared().ProcessName(); }

void TCocoaApplication::SetProcessName(const UnicodeString& Name) {
  platform::App::Shared().SetProcessName(Name);
}

void TCocoaApplication::Initialize() {
  FWrapper->Startup(TMessageCallBack::Bind<&TCocoaApplication::CocoaMessageCallback>(this));
  FClipboardPoll.Init();
  FClipboardPoll.SetInterval(1000);
  FClipboardPoll.SetOnTimer(TTimerProc::Bind<&TCocoaApplication::ClipboardPollTick>(this));
  // A pasteboard that reports other programs' changes needs no poll, so an
  // idle program is not woken every second for nothing.
  platform::Pasteboard* Board = platform::Pasteboard::General();
  // There is one report hook, so a second application falls back to polling while another is the
  // watcher.
  if (Board && Board->ReportsChanges() && !ClipboardWatcher) {
    ClipboardWatcher = this;
    FClipboardCheckId = AllocEventId();
    Subscribe(FClipboardCheckId, TEventCallBack::Bind<&TCocoaApplication::ClipboardCheckEvent>(this));
    // Installed last, when the id and its subscription are ready for the first report.
    platform::PasteboardChangedFunc = &TCocoaApplication::PasteboardChanged;
  } else {
    FClipboardPoll.SetEnabled(true);
  }
}

void TCocoaApplication::ClipboardPollTick(TTimerEvent*) {
  if (Clipboard) Clipboard->CheckChanged();
}

void TCocoaApplication::PasteboardChanged() {
  TCocoaApplication* App = ClipboardWatcher;
  // Three reports before the check runs give one post; if posting fails the flag stays false and
  // the next report tries again.
  if (!App || App->FClipboardCheckId == -1 || App->FClipboardCheckPosted) return;
  // Posted rather than run here: the check's subscribers then run as every
  // posted event does, inside the forms' event brackets.
  App->FClipboardCheckPosted = App->Post(App->FClipboardCheckId, nullptr);
}

void TCocoaApplication::ClipboardCheckEvent(TRefObject* Sender, uint32_t, TObject*) {
  if (Sender != this) return;
  // Cleared before the check, so a change reported during it posts another.
  FClipboardCheckPosted = false;
  if (Clipboard) Clipboard->CheckChanged();
}

void TCocoaApplication::NotifyEnd() {
  FEndNotified = true;
  Notify(this, 0, nullptr);
}

void TCocoaApplication::CocoaMessageCallback(int32_t Number) { DispatchPostedEvent(this, Number); }

void TCocoaApplication::Run() {
  try {
    FWrapper->Run();
  } catch (...) {
    NotifyEnd();
    DrainMessages();
    throw;
  }
  NotifyEnd();
  DrainMessages();
}

void TCocoaApplication::ProcessMessages() {
  if (!FWrapper || !NSApp) return;
  // The wrapper's pump returns at once after ExitLoop, so it would dispatch nothing.
  if (NSApp->ExitLoop)
    DrainPostedEvents(this);
  else
    FWrapper->ProcessMessages(false);
}

void TCocoaApplication::WaitForMessages() {
  if (!FWrapper || !NSApp || NSApp->ExitLoop) {
    SleepMs(1);
    return;
  }
  platform::App::Shared().WaitForEvent();
}

void TCocoaApplication::Terminate() {
  TApplication::Terminate();
  // Queues a terminate entry behind the items already posted, which are therefore dispatched
  // before the loop ends.
  if (NSApp) NSApp->terminate(nullptr);
}

void TCocoaApplication::AddPendingObject(TObject* Obj) {
  TPendingHold Hold(FPendingLock);
  if (!FPendingList) FPendingList = New<TList>();
  FPendingList->Add(Obj);
}

void TCocoaApplication::RemovePendingObject(TObject* Obj) {
  TPendingHold Hold(FPendingLock);
  SYS_ASSERT(FPendingList, "", "CocoaApplication", 206);
  if (!FPendingList) return;
  int32_t Index = FPendingList->IndexOf(Obj);
  SYS_ASSERT(Index >= 0, "", "CocoaApplication", 208);
  if (Index < 0) return;
  // Removes one entry, so an object added twice must be removed twice.
  FPendingList->Delete(Index);
  if (FPendingList->GetCount() == 0) Free(std::exchange(FPendingList, nullptr));
}

void CreateCocoaApplication() {
  if (CocoaApp) return;
  if (Application) Free(Application);
  // Assigned before Initialize pumps events, so a nested call returns early.
  CocoaApp = New<TCocoaApplication>();
  CocoaApp->Initialize();
}

void CocoaApplication_Init() {
  PrevAllocApplicationProc = AllocApplicationProc.Exchange(CreateCocoaApplication);
  PrevAllocTimerFunc = AllocTimerFunc.Exchange(CreateRunLoopTimer);
}

void CocoaApplication_Final() {
  if (CocoaApp) Free(CocoaApp);
  CocoaApp = nullptr;
  AllocTimerFunc = std::exchange(PrevAllocTimerFunc, nullptr);
  AllocApplicationProc = std::exchange(PrevAllocApplicationProc, nullptr);
}
