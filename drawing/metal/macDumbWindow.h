#pragma once
// The hidden window an off-screen drawing device stands on: a view wrapper
// made through the window manager without a view, and the bounds its device
// gives it (the native window is never resized). The wrapper stays with the
// window manager's list when this object goes.

#include <cstdint>

#include "core/SysObj.h"
#include "core/jdTypes.h"

class TViewWrapper;

class TDumbWindow : public TRefObject {
  KX_CLASS(TDumbWindow, TRefObject)
 public:
  // Makes the wrapper (handlers that do nothing, no view) and keeps its index.
  void Create();
  void Dispose() override;
  void SetBounds(const TRect& R) { Bounds = R; }
  TRect GetBounds() const { return Bounds; }

  TRect Bounds{};
  int64_t Index = 0;  // the wrapper's index in ViewWrapperList
  TViewWrapper* Wrapper = nullptr;  // one reference, given back on dispose
};
