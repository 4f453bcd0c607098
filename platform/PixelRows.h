#pragma once
// Row kernels over 32-bit BGRA pixels that use the processor's vector units
// directly: SSE2 (the x86-64 baseline) or AVX2 where the processor has it,
// with a plain loop everywhere else. The choice is made once, by
// SelectRowKernels at the pixel formats' start-up; until then the SSE2 code
// runs, which every x86-64 processor has. Every kernel gives the plain loop's
// bytes exactly.

#include <cstdint>

namespace platform {

// The code a row kernel runs.
enum class RowKernel : uint8_t { Plain, Sse2, Avx2 };

// Checks the processor once and picks the best kernel it runs. Safe to call
// again (same answer).
void SelectRowKernels();

// The kernel SelectRowKernels picked (Sse2 before it ran, on x86-64).
RowKernel SelectedRowKernel();

// True when this build and processor can run Kernel (Plain always).
bool RowKernelAvailable(RowKernel Kernel);

// Premultiplies Count BGRA pixels: each colour channel becomes c * a shr 8,
// alpha stays; a pixel of alpha 255 stays as it is (so alpha 0 gives all zero
// and an opaque pixel keeps its colour). Dst may equal Src; otherwise the two
// must not overlap. Nothing past Count pixels is read or written.
void PremultiplyRowBGRA(uint8_t* Dst, const uint8_t* Src, int32_t Count);

// The same through Kernel, for the tests that hold the vector code to the
// plain loop; a kernel that is not available runs the plain loop.
void PremultiplyRowBGRAWith(RowKernel Kernel, uint8_t* Dst, const uint8_t* Src, int32_t Count);

}  // namespace platform
