#include "platform/PixelRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::RowKernel;

// The premultiplied form of one BGRA pixel, written out from its definition.
uint32_t Premultiplied(uint32_t P) {
  const uint32_t A = P >> 24;
  if (A == 255) return P;
  uint32_t Q = A << 24;
  for (int Shift = 0; Shift < 24; Shift += 8) Q |= ((P >> Shift & 255) * A >> 8) << Shift;
  return Q;
}

struct TKernelCase {
  RowKernel Kernel;
  const char* Name;
};
const TKernelCase Kernels[] = {{RowKernel::Plain, "plain"}, {RowKernel::Sse2, "SSE2"}, {RowKernel::Avx2, "AVX2"}};

// The kernels this build and processor cannot run, each name after a blank
// ("" when they run all): a test of every kernel checks the others, then
// skips naming them.
std::string KernelsNotRunHere() {
  std::string Names;
  for (const TKernelCase& K : Kernels)
    if (!platform::RowKernelAvailable(K.Kernel)) Names += std::string(" ") + K.Name;
  return Names;
}

// Every (channel, alpha) pair of bytes in each of the three colour positions,
// through every kernel this processor runs, into another row and in place;
// skipped, once those are checked, where a kernel cannot run.
TEST(PixelRows, PremultiplyGivesEveryChannelAlphaPairExactly) {
  std::vector<uint32_t> Src(256 * 256);
  for (uint32_t A = 0; A < 256; ++A)
    for (uint32_t C = 0; C < 256; ++C)
      Src[A * 256 + C] = A << 24 | ((C + 170) & 255) << 16 | ((C + 85) & 255) << 8 | C;
  for (const TKernelCase& K : Kernels) {
    if (!platform::RowKernelAvailable(K.Kernel)) continue;
    SCOPED_TRACE(K.Name);
    std::vector<uint32_t> Out(Src.size()), InPlace = Src;
    platform::PremultiplyRowBGRAWith(K.Kernel, reinterpret_cast<uint8_t*>(Out.data()),
                                     reinterpret_cast<const uint8_t*>(Src.data()), int32_t(Src.size()));
    platform::PremultiplyRowBGRAWith(K.Kernel, reinterpret_cast<uint8_t*>(InPlace.data()),
                                     reinterpret_cast<const uint8_t*>(InPlace.data()), int32_t(InPlace.size()));
    for (size_t I = 0; I < Src.size(); ++I) {
      ASSERT_EQ(Out[I], Premultiplied(Src[I])) << std::hex << "pixel " << Src[I];
      ASSERT_EQ(InPlace[I], Premultiplied(Src[I])) << std::hex << "pixel " << Src[I];
    }
  }
  const std::string NotRun = KernelsNotRunHere();
  if (!NotRun.empty()) GTEST_SKIP() << "kernels this build and processor cannot run, not checked:" << NotRun;
}

// Seeded rows of every length up to a few vector steps and some longer ones,
// at every byte offset of source and destination (so neither is 4-byte
// aligned in some runs), with alphas 0 and 255 made frequent: each kernel
// gives the plain loop's bytes and writes nothing outside its row. The
// selected kernel (the one every caller gets) is among those checked. Where a
// kernel cannot run, the test skips once the others are checked.
TEST(PixelRows, PremultiplyRowsOfAnyLengthAndAlignmentMatchThePlainLoop) {
  std::mt19937 Gen(59);
  platform::SelectRowKernels();
  const RowKernel Selected = platform::SelectedRowKernel();
  EXPECT_TRUE(platform::RowKernelAvailable(Selected));
  constexpr size_t Guard = 40;
  for (int32_t Count : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17, 23, 24, 25, 31, 32, 33, 63, 64, 65, 257,
                        1000, 1920})
    for (size_t SrcOff = 0; SrcOff < 4; ++SrcOff)
      for (size_t DstOff = 0; DstOff < 4; ++DstOff) {
        const size_t Bytes = size_t(Count) * 4;
        std::vector<uint8_t> Src(Bytes + 2 * Guard);
        for (uint8_t& B : Src) B = uint8_t(Gen());
        for (size_t I = 0; I < size_t(Count); ++I) {
          const uint32_t Pick = Gen() % 4;
          if (Pick < 2) Src[Guard + SrcOff + 4 * I + 3] = Pick == 0 ? 0 : 255;
        }
        // Bytes after the row that a kernel reading too far would see as
        // pixels; the reference ignores them.
        std::vector<uint8_t> Want(Bytes + 2 * Guard);
        for (uint8_t& B : Want) B = uint8_t(Gen());
        for (size_t I = 0; I < size_t(Count); ++I) {
          uint32_t P;
          std::memcpy(&P, &Src[Guard + SrcOff + 4 * I], 4);
          P = Premultiplied(P);
          std::memcpy(&Want[Guard + DstOff + 4 * I], &P, 4);
        }
        for (const TKernelCase& K : Kernels) {
          if (!platform::RowKernelAvailable(K.Kernel)) continue;
          std::vector<uint8_t> Dst = Want;
          std::memset(&Dst[Guard + DstOff], 0xA5, Bytes);
          platform::PremultiplyRowBGRAWith(K.Kernel, &Dst[Guard + DstOff], &Src[Guard + SrcOff], Count);
          ASSERT_EQ(Dst, Want) << K.Name << " count " << Count << " offsets " << SrcOff << ' ' << DstOff;
          if (K.Kernel != Selected) continue;
          Dst = Want;
          std::memset(&Dst[Guard + DstOff], 0xA5, Bytes);
          platform::PremultiplyRowBGRA(&Dst[Guard + DstOff], &Src[Guard + SrcOff], Count);
          ASSERT_EQ(Dst, Want) << "selected " << K.Name << " count " << Count;
        }
      }
  const std::string NotRun = KernelsNotRunHere();
  if (!NotRun.empty()) GTEST_SKIP() << "kernels this build and processor cannot run, not checked:" << NotRun;
}

// The start-up check picks AVX2 exactly where the processor has it, so the
// fast kernel is not left unused.
TEST(PixelRows, StartUpPicksTheWidestKernelTheProcessorRuns) {
  platform::SelectRowKernels();
  const RowKernel Want = platform::RowKernelAvailable(RowKernel::Avx2)   ? RowKernel::Avx2
                         : platform::RowKernelAvailable(RowKernel::Sse2) ? RowKernel::Sse2
                                                                         : RowKernel::Plain;
  EXPECT_EQ(platform::SelectedRowKernel(), Want);
}

}  // namespace
