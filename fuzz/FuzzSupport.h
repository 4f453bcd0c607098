#pragma once
// Shared by the fuzz targets: a check that stops the run, and module start-up
// with assertions that print nothing (they report and carry on by design).

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/Modules.h"
#include "core/SysObj.h"

namespace kxfuzz {

inline void Check(bool Cond) {
  if (!Cond) std::abort();
}

inline void QuietAssert(std::string_view, const char*, int32_t, const void*) {}

// Starts the core, services and imaging modules once, assertions quiet.
inline void StartImagingModules() {
  static bool Done = false;
  if (Done) return;
  Done = true;
  AssertErrorProc = QuietAssert;
  InitModules({&CoreModules, &ServicesModules, &ImagingModules});
}

}  // namespace kxfuzz
