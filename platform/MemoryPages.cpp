#include "platform/MemoryPages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

// The constant has been in the kernel since 5.14; older C libraries lack it.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace platform {

namespace {
// Cleared when the kernel does not know the advice (EINVAL): it will not
// learn it later, so the call is not made again.
std::atomic<bool> Supported{true};
}  // namespace

void PopulateForWrite(void* Begin, size_t Bytes) {
  if (Bytes < MinPopulateBytes || !Supported.load(std::memory_order_relaxed)) return;
  const uintptr_t Page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t First = (uintptr_t(Begin) + Page - 1) & ~(Page - 1);
  const uintptr_t End = (uintptr_t(Begin) + Bytes) & ~(Page - 1);
  if (First >= End) return;
  // Any failure leaves the pages to fault in as they are written; only a
  // kernel without the advice stops further calls (ENOMEM, EFAULT and the
  // like belong to this range alone).
  if (madvise(reinterpret_cast<void*>(First), End - First, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
    Supported.store(false, std::memory_order_relaxed);
}

bool PopulateRowsForWrite(void* First, size_t Rows, size_t RowBytes, size_t Stride) {
  if (Rows == 0 || RowBytes == 0) return false;
  if (Rows > 1 && (Stride < RowBytes || Stride - RowBytes >= size_t(sysconf(_SC_PAGESIZE)))) return false;
  PopulateForWrite(First, (Rows - 1) * Stride + RowBytes);
  return true;
}

void* AllocZeroedPages(size_t Bytes) {
  if (Bytes == 0) return nullptr;
  void* P = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return P == MAP_FAILED ? nullptr : P;
}

void FreeZeroedPages(void* Block, size_t Bytes) {
  if (Block) munmap(Block, Bytes);
}

void ReserveHeap(size_t Bytes) {
#ifdef __GLIBC__
  if (Bytes == 0 || Bytes > size_t(INT32_MAX)) return;
  mallopt(M_TOP_PAD, int(Bytes));
  // A block just larger than the free top makes the heap grow, by Bytes
  // more; freed, it joins the top again. (A block from the mapping
  // threshold on would be mapped apart: then the top stays as it is.)
  if (const size_t Free = mallinfo2().keepcost; Free < Bytes) {
    void* volatile Probe = malloc(Free + 4096);
    free(Probe);
  }
  // The main heap's free top ends at the break.
  const size_t Top = mallinfo2().keepcost;
  char* const End = static_cast<char*>(sbrk(0));
  if (End != reinterpret_cast<char*>(-1) && Top <= 2 * Bytes + (1u << 20)) PopulateForWrite(End - Top, Top);
#else
  (void)Bytes;
#endif
}

}  // namespace platform
