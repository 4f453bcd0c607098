#include "app/macos/CocoaApplicationWrapper.h"

#include <memory>
#include <utility>
#include <string>

#include "app/jdScreen.h"
#include "app/macos/CocoaFormManager.h"
#include "core/jdExceptions.h"
#include "platform/Menu.h"
#include "platform/StdOut.h"
#include "services/jdThreads2.h"

TNSAppExt* NSApp = nullptr;
UnicodeString LastOpenedFile;
TMethod<void(const UnicodeString& Path)> OnOpenFile;

namespace {

// Serialises terminate: and the wrapper's posting (made by the unit's init).
TCriticalSection* WrapperLock = nullptr;

// The wrapper that started last (its remembered mouse location answers jdScreen).
TCocoaApplicationWrapper* LiveWrapper = nullptr;
TMouseLocationFunc PrevMouseLocation = nullptr;

bool RememberedMouseLocation(platform::CGPoint& Location) {
  if (!LiveWrapper || LiveWrapper->MouseX == -2147483647.0) return false;
  Location = {LiveWrapper->MouseX, LiveWrapper->MouseY};
  return true;
}

// The selector receiveMessage: as the platform's entry procedure.
void ReceiveMessageEntry(void* Object) {
  auto* Entry = static_cast<TPostEventData*>(Object);
  Entry->owner->receiveMessage(Entry);
}

class TLockHold {
 public:
  explicit TLockHold(TCriticalSection* Lock) : FLock(Lock) { FLock->Enter(); }
  ~TLockHold() { FLock->Leave(); }
  TLockHold(const TLockHold&) = delete;
  TLockHold& operator=(const TLockHold&) = delete;

 private:
  TCriticalSection* FLock;
};

}  // namespace

// ---- TPostEventData ----

void TPostEventData::initWithApp(TNSAppExt* AOwner, int32_t AData) {
  owner = AOwner;
  next = nullptr;
  received = false;
  Data = AData;
  TLockHold Hold(owner->fPostCS);
  if (owner->fPostEventLast)
    owner->fPostEventLast->next = this;
  else
    owner->fPostEventFirst = this;
  owner->fPostEventLast = this;
}

void MakePostEntry(TNSAppExt* AOwner, int32_t Number, bool Terminate) {
  auto* Entry = new TPostEventData;
  Entry->initWithApp(AOwner, Number);
  Entry->terminate = Terminate;
  platform::App::Shared().PerformOnMain(AOwner->fPostSEL, Entry);
}

// ---- TNSAppExt ----

TNSAppExt* TNSAppExt::sharedApplication() {
  if (!NSApp) NSApp = new TNSAppExt;
  return NSApp;
}

void TNSAppExt::dealloc() {
  TNSAppExt* Self = NSApp;
  if (!Self) return;
  {
    TLockHold Hold(WrapperLock);
    NSApp = nullptr;
  }
  platform::App& Platform = platform::App::Shared();
  // The application menu finishing the launch made goes with the application.
  platform::SetApplicationMenu(nullptr);
  // Entries whose delivery is still pending are all in the queue below.
  (void)Platform.CancelPerforms(Self->fPostSEL);
  for (TPostEventData* E = Self->fPostEventFirst; E;) delete std::exchange(E, E->next);
  Platform.DiscardPostedEvents();
  Free(Self->fPostCS);
  delete Self;
}

void TNSAppExt::finishLaunching() { platform::App::Shared().FinishLaunching(); }

void TNSAppExt::run() {
  while (isRunning()) {
    try {
      HandleMessage(true);
    } catch (...) {
      ReportException();
    }
  }
}

void TNSAppExt::terminate(void*) {
  TLockHold Hold(WrapperLock);
  if (fTerminated.load()) return;
  fTerminated = true;
  MakePostEntry(this, 0, true);
}

void TNSAppExt::receiveMessage(TPostEventData* Entry) {
  ++ReceiveCalls;
  {
    TLockHold Hold(fPostCS);
    Entry->received = true;
  }
  for (;;) {
    std::unique_ptr<TPostEventData> Head;
    {
      TLockHold Hold(fPostCS);
      if (!fPostEventFirst || !fPostEventFirst->received) return;
      Head.reset(fPostEventFirst);
      fPostEventFirst = Head->next;
      if (!fPostEventFirst) fPostEventLast = nullptr;
    }
    if (Head->terminate) {
      ExitLoop = true;
      // The program is ending: its last lines wait on no reader.
      platform::EndStdStreamWaits();
      // The pump checks ExitLoop only between events: give a waiting pass
      // one, or it would sleep on with nothing left to come.
      platform::App::Shared().PostEvent(platform::Event::ApplicationDefined(668, 0, 0), true);
    } else if (MessageCallBack) {
      MessageCallBack(Head->Data);
    }
  }
}

// ---- TCocoaAppDelegate ----

// The window wrapper at I of ViewWrapperList when its view has a close
// method, else nil.
static TViewWrapper* ClosableWrapper(int32_t I) {
  TObject* Item = ViewWrapperList->GetItem(I);
  if (!Item || !Item->ClassType()->InheritsFrom(TViewWrapper::ClassInfo())) return nullptr;
  auto* W = static_cast<TViewWrapper*>(Item);
  return W->View && W->View->DoClose ? W : nullptr;
}

platform::TerminateReply TCocoaAppDelegate::ShouldTerminate() {
  // Every window with a close method is closed, the last opened first, each
  // marked QuitRequested so that its controller passes the request on to a
  // modal owner; the application ends when its last form is freed, never at
  // this request.
  bool Closed = false;
  if (ViewWrapperList) {
    for (int32_t I = ViewWrapperList->GetCount() - 1; I >= 0; --I) {
      if (I >= ViewWrapperList->GetCount()) continue;  // a close shortened the list
      TViewWrapper* W = ClosableWrapper(I);
      if (!W) continue;
      W->QuitRequested = true;
      Closed = true;
      W->View->DoClose();
    }
  }
  // With nothing to close the request would be lost, and the main form,
  // made later, would keep the application running: it waits instead.
  FQuitPending = !Closed;
  return platform::TerminateCancel;
}

void TCocoaAppDelegate::RetryPendingQuit() {
  if (!FQuitPending || !ViewWrapperList) return;
  for (int32_t I = 0; I < ViewWrapperList->GetCount(); ++I) {
    if (!ClosableWrapper(I)) continue;
    FQuitPending = false;
    platform::App::Shared().RequestQuit();
    return;
  }
}

bool TCocoaAppDelegate::OpenFile(const std::u16string& Path) {
  LastOpenedFile = Path;
  if (OnOpenFile) OnOpenFile(LastOpenedFile);
  return true;
}

// ---- TCocoaApplicationWrapper ----

void TCocoaApplicationWrapper::Create() { TRefObject::Create(); }

void TCocoaApplicationWrapper::Dispose() {
  if (LiveWrapper == this) LiveWrapper = nullptr;
  platform::App& Platform = platform::App::Shared();
  if (FDelegate && Platform.Delegate() == FDelegate) Platform.SetDelegate(nullptr);
  TNSAppExt::dealloc();
  delete std::exchange(FDelegate, nullptr);
  TRefObject::Dispose();
}

void TCocoaApplicationWrapper::Startup(TMessageCallBack CallBack) {
  LiveWrapper = this;
  TNSAppExt* App = TNSAppExt::sharedApplication();
  App->MessageCallBack = CallBack;
  App->ExitLoop = false;
  App->fPostEventFirst = App->fPostEventLast = nullptr;
  if (!App->fPostCS) App->fPostCS = New<TCriticalSection>();
  App->fPostSEL = ReceiveMessageEntry;

  if (!FDelegate) FDelegate = new TCocoaAppDelegate;
  platform::App& Platform = platform::App::Shared();
  Platform.SetDelegate(FDelegate);
  App->finishLaunching();

  Platform.PostEvent(platform::Event::ApplicationDefined(669, 0, 0), false);
  while (!App->fInited) {
    ProcessMessages(false);
    SleepMs(0);
  }
}

bool TCocoaApplicationWrapper::Post(int32_t Number) {
  TLockHold Hold(WrapperLock);
  if (!NSApp || NSApp->fTerminated.load()) return false;
  MakePostEntry(NSApp, Number, false);
  return true;
}

void TCocoaApplicationWrapper::Run() {
  TNSAppExt* App = NSApp;
  if (!App) return;
  App->fTerminated = false;
  App->HandleMessage = THandleMessage::Bind<&TCocoaApplicationWrapper::ProcessMessages>(this);
  App->run();
}

void TCocoaApplicationWrapper::ProcessMessages(bool Wait) {
  platform::App& Platform = platform::App::Shared();
  for (;;) {
    TNSAppExt* App = NSApp;
    if (!App || App->ExitLoop) return;
    if (FDelegate && FDelegate->QuitPending()) {
      FDelegate->RetryPendingQuit();
      if (!NSApp || NSApp->ExitLoop) return;
    }
    platform::Event E;
    if (!Platform.NextEvent(Wait, E)) return;
    if (E.Type() == platform::EventType::ApplicationDefined) {
      if (E.Subtype() == 668) {
        App->ExitLoop = true;
        return;
      }
      if (E.Subtype() == 669) App->fInited = true;
      // A number that matches no queued item dispatches nothing.
      if (App->MessageCallBack) App->MessageCallBack(int32_t(E.Data2()));
    } else {
      Platform.MouseLocation(MouseX, MouseY);
      Platform.SendEvent(E);
    }
    Platform.UpdateWindows();
  }
}

void CocoaApplicationWrapper_Init() {
  WrapperLock = New<TCriticalSection>();
  PrevMouseLocation = MouseLocationFunc;
  MouseLocationFunc = RememberedMouseLocation;
}

void CocoaApplicationWrapper_Final() {
  MouseLocationFunc = PrevMouseLocation;
  PrevMouseLocation = nullptr;
  Free(WrapperLock);
  WrapperLock = nullptr;
  LastOpenedFile.clear();
  LastOpenedFile.shrink_to_fit();
}
