#pragma once
// A counted object for the app tests: its disposal adds one to the caller's
// counter, so a test sees when (and how often) the last reference went.

#include <cstdint>

#include "core/SysObj.h"

namespace kxtest {

class TCountedPayload : public TRefObject {
  KX_CLASS(TCountedPayload, TRefObject)
 public:
  void Create(int32_t* ADisposed) {
    TRefObject::Create();
    Disposed = ADisposed;
  }
  void Dispose() override {
    if (Disposed) ++*Disposed;
    TRefObject::Dispose();
  }
  int32_t* Disposed = nullptr;
};

}  // namespace kxtest
