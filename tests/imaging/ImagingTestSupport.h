#pragma once
// Shared by the imaging tests. Formats and converters live until the modules
// stop, so a suite that uses the standard ones makes them all before its first
// test (ImagingTest::SetUpTestSuite); the per-test object count then sees only
// what a test makes itself.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/SysPixelFormat.h"
#include "imaging/kxColorProfile.h"
#include "tests/TestSupport.h"

namespace kxtest {

// The standard formats and the two 16-bit sources of the fixed converters.
inline std::vector<TPixelFormat*> StandardFormats() {
  return {pfY8, pfA8, pfR8G8B8, pfA8R8G8B8, pfX8B8G8R8, pfB8G8R8, pfA8B8G8R8, pfB5G6R5, pfB5G5R5X1,
          pfA8R8G8B8Premul, pfA8B8G8R8Premul, pfA16R16G16B16,
          PixelFormatByName(TByteString::FromString("R5G6B5")),
          PixelFormatByName(TByteString::FromString("X1R5G5B5"))};
}

// Makes the converter of every pair of standard formats.
inline void MakeStandardConverters() {
  for (TPixelFormat* D : StandardFormats())
    for (TPixelFormat* S : StandardFormats()) GetPixelConverter(D, S);
}

class ImagingTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { MakeStandardConverters(); }
};

// A colour transform that inverts every byte of the 24-bit bitmap it is given.
class TInvertTransform : public TColorTransform {
  KX_CLASS(TInvertTransform, TColorTransform)
 public:
  void TransformBitmap(TSysBitmap* B) override {
    for (int32_t Y = 0; Y < B->GetHeight(); ++Y)
      for (int32_t I = 0; I < 3 * B->GetWidth(); ++I) B->ScanLine(Y)[I] = uint8_t(255 - B->ScanLine(Y)[I]);
  }
};

// True when the captured output holds an assertion line with that message, module and line.
inline bool HasAssertion(const StdOutCapture& Out, const std::string& Message, const std::string& Module,
                         int Line) {
  const std::string Want = "Assertion: " + Message + " at " + Module + " line:" + std::to_string(Line) + " ";
  for (const std::string& L : Out.Lines())
    if (L.rfind(Want, 0) == 0) return true;
  return false;
}

}  // namespace kxtest
