/*
 * Turns clipboard writes and outside changes into change notices. A put hands its data to the
 * platform's override and starts the check timer; the tick runs CheckChanged, which compares the
 * platform's change count with the last one seen.
 */
#include "app/kxClipbrd.h"

#include <utility>

#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"

TClipbrd* Clipboard = nullptr;

void TClipbrd::Create() {
  TEvents::Create(this, 16);
  // One below the current count, so the first check reports a change.
  FLastChangeCount = GetChangeCount() - 1;
  FCheckTimer.Init();
  FCheckTimer.SetOnTimer(TTimerProc::Bind<&TClipbrd::TimerTick>(this));
  FCheckTimer.SetInterval(CheckInterval);
}

void TClipbrd::Dispose() {
  FCheckTimer.Done();
  TEvents::Dispose();
}

UnicodeString TClipbrd::GetText() {
  UnicodeString Text;
  GetText(Text);
  return Text;
}

void TClipbrd::RequestCheck() {
  FCheckPending = true;
  FCheckTimer.SetEnabled(true);
}

void TClipbrd::SetText(const UnicodeString& Text) {
  PutText(Text);
  RequestCheck();
}

bool TClipbrd::SetImage(TImage* Image) {
  if (!Image || Image->Params.Size.CX < 1 || Image->Params.Size.CY < 1) return false;
  const int32_t Before = GetChangeCount();
  PutImage(Image);
  RequestCheck();
  return GetChangeCount() != Before;
}

bool TClipbrd::SetBitmap(TBitmap* Bitmap, const UnicodeString& Name) {
  if (!Bitmap || !ImageFromBitmapFunc) return false;
  // Adopt takes over the new image's reference, so it is released on return; a nil image makes
  // SetImage answer False.
  TRef<TImage> Image = TRef<TImage>::Adopt(ImageFromBitmapFunc(Bitmap, false, Name));
  return SetImage(Image.Get());
}

bool TClipbrd::CheckChanged() {
  const int32_t Count = GetChangeCount();
  if (Count == FLastChangeCount) return false;
  // Stored before notifying, so a subscriber calling CheckChanged from its handler gets no second
  // notice for the same count.
  FLastChangeCount = Count;
  Notify(ChangedEvent, nullptr);
  return true;
}

bool TClipbrd::HasFormat(const UnicodeString& Format, bool& Answer) {
  Answer = HasFormat(Format);
  return true;
}

void TClipbrd::TimerTick(TTimerEvent*) {
  bool Notice = std::exchange(FNotifyPending, false);
  if (FCheckPending) {
    FCheckPending = false;
    if (CheckChanged()) Notice = false;  // it has notified already
  }
  if (Notice) Notify(ChangedEvent, nullptr);
  if (!FNotifyPending) FCheckTimer.SetEnabled(false);
}

void kxClipbrd_Init() {}

// The global is nil before the object is freed, so code run by its disposal finds no clipboard.
void kxClipbrd_Final() { Free(std::exchange(Clipboard, nullptr)); }
