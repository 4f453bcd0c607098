// Two outside pixel-format names (up to the first zero byte, then up to the
// second) as private formats, not interned, and the rest of the input as a
// row of source pixels: the converter between them writes exactly its run
// into a guarded destination and reads only the source pixels.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "imaging/SysPixelFormat.h"

namespace {

using kxfuzz::Check;

void Prepare() { kxfuzz::StartImagingModules(); }

// The bytes up to the next zero (or the end), advancing past it.
TByteString NextName(const uint8_t*& P, const uint8_t* End) {
  const uint8_t* Start = P;
  while (P < End && *P != 0 && P - Start < 64) ++P;
  TByteString N = TByteString::FromBuffer(Start, int32_t(P - Start));
  if (P < End) ++P;
  return N;
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  Prepare();
  const uint8_t* P = Data;
  const uint8_t* End = Data + Size;
  const TByteString DstName = NextName(P, End);
  const TByteString SrcName = NextName(P, End);
  TCommonPixelFormat* Dst = New<TCommonPixelFormat>(DstName);
  TCommonPixelFormat* Src = New<TCommonPixelFormat>(SrcName);
  const int32_t Count = int32_t((End - P) / Src->BytesPerPixel);
  if (Count > 0) {
    // Exactly the source pixels, so a read past them is a heap overflow.
    std::vector<uint8_t> In(P, P + size_t(Count) * size_t(Src->BytesPerPixel));
    constexpr size_t Margin = 32;
    const size_t Run = size_t(Count) * size_t(Dst->BytesPerPixel);
    std::vector<uint8_t> Out(Run + 2 * Margin, 0xA5);
    TPixelConverter* C = GetPixelConverter(Dst, Src);
    Check(C != nullptr);
    C->ConvertLine8(Out, In, int32_t(Margin), 0, Count);
    for (size_t I = 0; I < Margin; ++I) Check(Out[I] == 0xA5 && Out[Margin + Run + I] == 0xA5);
    Check(GetPixelConverter(Dst, Src) == C);
  }
  Free(Src);
  Free(Dst);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
