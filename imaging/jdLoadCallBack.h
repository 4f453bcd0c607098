#pragma once
// The load-progress callback: long loads ask LoadCallBack between steps
// whether to go on. The preload mode chooses the callback: answer at once,
// give other threads the processor now and then, sleep a little now and
// then, or stop. The time of the last pause is one global shared by every
// loading thread; the pacing is a courtesy, not a schedule.

#include <cstdint>

#include "core/HookSlot.h"
#include "core/KxTypes.h"
#include "core/SysObj.h"

enum TPreloadMode : uint8_t { pm_Realtime, pm_Normal, pm_High, pm_Abort };

// True: go on; False: stop.
using TPreloadCallBack = TMethod<bool(TObject* Sender)>;

// The class whose class methods are the default callbacks; LoadCallBack is
// bound to its class record.
class TDefCallBack : public TObject {
  KX_CLASS(TDefCallBack, TObject)
 public:
  static bool RealtimeCallBack(TObject* Sender);
  // Yields the processor when more than 5 ms passed since the last pause.
  static bool NormalCallBack(TObject* Sender);
  // Sleeps 1 ms when more than 5 ms passed since the last pause.
  static bool HighCallBack(TObject* Sender);
  static bool AbortCallBack(TObject* Sender);
};

extern THookSlot<TPreloadCallBack> LoadCallBack;

// Switches the callback; the same mode again changes nothing. A value outside
// the four modes is reported and ignored.
void SetPreloadMode(TPreloadMode Mode);
TPreloadMode GetPreloadMode();

void jdLoadCallBack_Init();
void jdLoadCallBack_Final();
