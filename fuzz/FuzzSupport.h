#pragma once
// Shared by the fuzz targets: a check that stops the run, the live-instance
// check around every input, module start-up with assertions that print
// nothing (they report and carry on by design), and the picture-size cap.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "core/Modules.h"
#include "core/SysObj.h"
#include "services/kxStream.h"

namespace kxfuzz {

inline void Check(bool Cond) {
  if (!Cond) std::abort();
}

inline void QuietAssert(std::string_view, const char*, int32_t, const void*) {}

// Runs one input through Body, then checks the framework's live-instance
// count: LeakSanitizer cannot see a leaked object while the live list points
// at it. A count that changed is given a second run of the same input, which
// must leave it as it found it: module start-up and what is built on first
// use and kept (pixel converters, for one) are in place by then, so only a
// leak changes it again. Every target's LLVMFuzzerTestOneInput is this call.
inline int RunChecked(int (*Body)(const uint8_t* Data, size_t Size), const uint8_t* Data, size_t Size) {
  const int32_t First = LiveInstanceCount();
  Body(Data, Size);
  const int32_t Before = LiveInstanceCount();  // where the second run starts
  if (Before == First) return 0;
  Body(Data, Size);
  const int32_t After = LiveInstanceCount();
  if (After == Before) return 0;
  std::fprintf(stderr, "live instances: %d before the input, %d after; now live:\n%s", Before, After,
               LeakReportText().c_str());
  std::abort();
}

// Starts the given module slices with assertions quiet; the targets call it
// once, from a static initialiser.
inline bool StartModulesQuietly(std::initializer_list<const TModuleSlice*> Slices) {
  AssertErrorProc = QuietAssert;
  InitModules(Slices);
  return true;
}

// Starts the core, services and imaging modules once, assertions quiet.
inline void StartImagingModules() {
  static const bool Started = StartModulesQuietly({&CoreModules, &ServicesModules, &ImagingModules});
  (void)Started;
}

// Starts the core and services modules once, assertions quiet.
inline void StartServicesModules() {
  static const bool Started = StartModulesQuietly({&CoreModules, &ServicesModules});
  (void)Started;
}

// The picture readers' targets skip headers claiming more pixels than this,
// so every run stays fast; the readers' own cap is larger.
constexpr int64_t FuzzPixelCap = int64_t(1) << 22;

// Little-endian unsigned of Bytes bytes at At; bytes past the input read as 0.
inline uint32_t LittleEndianAt(const uint8_t* Data, size_t Size, size_t At, size_t Bytes) {
  uint32_t V = 0;
  for (size_t I = Bytes; I-- > 0;) V = V << 8 | (At + I < Size ? Data[At + I] : 0);
  return V;
}

// The picture size a BMP file's header claims (core or info header) stays
// under the fuzz cap.
inline bool SmallBmpFile(const uint8_t* Data, size_t Size) {
  const bool Core = LittleEndianAt(Data, Size, 14, 4) == 12;
  // Each branch is widened by itself: a conditional of uint32_t and int32_t
  // would turn a negative width into a huge unsigned one.
  const int64_t W = Core ? int64_t(LittleEndianAt(Data, Size, 18, 2)) : int64_t(int32_t(LittleEndianAt(Data, Size, 18, 4)));
  int64_t H = Core ? int64_t(LittleEndianAt(Data, Size, 20, 2)) : int64_t(int32_t(LittleEndianAt(Data, Size, 22, 4)));
  if (H < 0) H = -H;
  return W * H <= FuzzPixelCap;
}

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
