#include "app/kxApplication.h"

#include "services/jdThreads2.h"

TApplication* Application = nullptr;
THookSlot<TAllocApplicationProc> AllocApplicationProc;

// ---- TCallHandle ----

void TCallHandle::Create(TAsyncCallEventProc AMethod, TObject* ASender, int32_t AEventId, TObject* AData) {
  TRefObject::Create();
  Method = AMethod;
  Sender = ASender;
  EventId = AEventId;
  Data = AData;
}

void TCallHandle::Dispose() {
  Free(Data);
  Data = nullptr;
  TRefObject::Dispose();
}

void TCallHandle::Destroy() {
  if (ClaimPosterReference()) TRefObject::Destroy();
}

int32_t TCallHandle::Release() {
  const int32_t Left = RefCount() - 1;
  TRefObject::Destroy();
  return Left;
}

// ---- TApplication ----

void TApplication::WaitForMessages() { SleepMs(1); }

void TApplication::Create() {
  SYS_ASSERT(Application == nullptr, "", "kxApplication", 86);
  TPostEventListEx::Create(1024, 1);
  FPostedCallId = RegisterHandler(TEventCallBack::Bind<&TApplication::RunPostedCall>(this));
  Application = this;
}

void TApplication::Dispose() {
  Unsubscribe(FPostedCallId, TEventCallBack::Bind<&TApplication::RunPostedCall>(this));
  if (Application == this) Application = nullptr;
  // While the subscriptions still stand: those who keep this application's
  // address forget it.
  Notify(this, ApplicationFreedId, nullptr);
  TPostEventListEx::Dispose();
}

void TApplication::Terminate() {
  if (FTerminated) return;
  FTerminated = true;
  if (OnTerminate.Assigned()) OnTerminate(this);
}

void TApplication::RunPostedCall(TRefObject* ASender, uint32_t EventID, TObject* EventData) {
  SYS_ASSERT(ASender == this, "", "kxApplication", 111);
  SYS_ASSERT(int32_t(EventID) == FPostedCallId, "", "kxApplication", 112);
  const bool IsHandle = EventData && EventData->InheritsFrom(TCallHandle::ClassInfo());
  SYS_ASSERT(IsHandle, "", "kxApplication", 113);
  if (!IsHandle) return;
  auto* H = static_cast<TCallHandle*>(EventData);
  // Cancelled: the poster has given its reference up (or is doing so now).
  if (H->RefCount() < 2 || !H->ClaimPosterReference()) return;
  try {
    if (H->Method.Assigned()) H->Method(H->Sender, H->EventId, H->Data);
  } catch (...) {
    // A call that raised has run all the same: its failure goes on to the
    // dispatch, which prints it, and the poster's reference is dropped.
    if (H->RefCount() > 1) H->Release();
    throw;
  }
  if (H->RefCount() > 1) H->Release();  // the poster's reference
}

// ---- PostCall ----

TCallHandle* PostCall(TAsyncCallEventProc Method, TObject* Sender, int32_t EventId, TObject* Data) {
  TCallHandle* H = New<TCallHandle>(Method, Sender, EventId, Data);
  H->AddRef();  // one reference for the queue, one for the poster
  TApplication* App = Application;
  if (App && App->Post(App->GetPostedCallId(), H)) return H;
  // The queue has given its reference up already (or never had it).
  if (!App) H->Release();
  H->Release();
  return nullptr;
}

void kxApplication_Init() {}

// A program that made an application frees it before this point.
void kxApplication_Final() { AllocApplicationProc.Reset(); }
