#pragma once
// The framework's clipboard: TClipbrd reads and writes text and images and
// tells its subscribers (event 1, Data nil) when the content changed. It is
// its own event table (owner self, 16 buckets). Clipboard holds the one
// instance, made by the platform module's init and freed by this module's
// final.
//
// Change notices: a put asks for a check at the next tick of a 100 ms timer,
// so two puts within one period give one notice; the application's
// once-a-second poll (CheckChanged) catches changes made elsewhere. The first
// check after creation always reports a change. Main thread only.

#include <cstdint>

#include "app/kxEvents.h"
#include "app/kxTimer2.h"
#include "core/KxTypes.h"
#include "core/SysObj.h"

class TImage;
class TBitmap;

class TClipbrd : public TEvents {
  KX_CLASS(TClipbrd, TEvents)
 public:
  static constexpr int32_t ChangedEvent = 1;
  static constexpr int32_t CheckInterval = 100;  // ms

  // The event table, the last change count one below the current one, the
  // check timer set up but inactive.
  void Create();
  // Stops the check timer, then the table's clean-up.
  void Dispose() override;

  // The clipboard's text; empty when it holds none.
  virtual void GetText(UnicodeString& Text) = 0;
  virtual void PutText(const UnicodeString& Text) = 0;
  // Puts level 0 of Image; the caller keeps Image.
  virtual void PutImage(TImage* Image) = 0;
  virtual int32_t GetChangeCount() = 0;
  // True when the clipboard's text contains Format.
  virtual bool HasFormat(const UnicodeString& Format) = 0;
  // The clipboard's image, a 0 x 0 image when it holds none; the caller owns it.
  [[nodiscard]] virtual TImage* GetImage() = 0;

  UnicodeString GetText();
  // PutText, then a check at the next tick.
  void SetText(const UnicodeString& Text);
  // False, doing nothing, for a nil image or a side below 1. Otherwise
  // PutImage and a check at the next tick; True when the pasteboard took it
  // (its change count moved).
  bool SetImage(TImage* Image);
  // SetImage of an image over Bitmap (which stays the caller's) named Name.
  bool SetBitmap(TBitmap* Bitmap, const UnicodeString& Name);
  // When the change count differs from the last one seen: remembers it,
  // notifies event 1 and answers True.
  bool CheckChanged();
  // HasFormat with the answer in Answer; True.
  bool HasFormat(const UnicodeString& Format, bool& Answer);

 protected:
  // The check timer's handler.
  void TimerTick(TTimerEvent* Event);

 private:
  void RequestCheck();

  TTimerHelper FCheckTimer{};
  bool FNotifyPending = false;
  bool FCheckPending = false;
  int32_t FLastChangeCount = 0;
};

// The one clipboard; nil before the platform module's init.
extern TClipbrd* Clipboard;

void kxClipbrd_Init();
void kxClipbrd_Final();
