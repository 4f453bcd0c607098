#pragma once
// Shared by the fuzz targets: a check that stops the run, and module start-up
// with assertions that print nothing (they report and carry on by design).

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/Modules.h"
#include "core/SysObj.h"
#include "services/kxStream.h"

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

// The picture readers' targets skip headers claiming more pixels than this,
// so every run stays fast; the readers' own cap is larger.
constexpr int64_t FuzzPixelCap = int64_t(1) << 22;

// A memory stream holding the input after Lead zero bytes, positioned at the
// input, so readers that start mid-stream are exercised too.
inline TMemoryStream* StreamOver(const uint8_t* Data, size_t Size, int64_t Lead) {
  auto* S = New<TMemoryStream>();
  S->SetSize(Lead + int64_t(Size));
  S->SetPosition(Lead);
  S->WriteBuf({Data, Size}, int32_t(Size));
  S->SetPosition(Lead);
  return S;
}

}  // namespace kxfuzz
