#include "platform/MemoryPages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// The constant has been in the kernel since 5.14; older C libraries lack it.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace platform {

namespace {
// Cleared when the kernel does not know the advice (EINVAL): it will not
// learn it later, so the call is not made again.
std::atomic<bool> Supported{true};

size_t PageBytes() {
  static const size_t Page = size_t(sysconf(_SC_PAGESIZE));
  return Page;
}

size_t RoundToPages(size_t Bytes) { return (Bytes + PageBytes() - 1) & ~(PageBytes() - 1); }

// Frame blocks of up to half a huge page share huge pages: a 2 MiB page is
// mapped in with one fault, where its 512 small pages cost one each (on a virtual
// machine about ten microseconds apiece, populated or not). Each chunk is one
// aligned huge page advised as such; its free ranges are kept in address
// order, and a range once used is cleared when it is handed out again, so
// every block reads as zeros. A chunk all of whose blocks are gone is given
// back, except one kept for the next block (a block made and dropped again
// and again would otherwise map in and clear a whole huge page each time).
// Where the kernel has no huge pages for it the chunk's small pages fault in
// as they are touched, as a mapping of its own would.
constexpr size_t HugePageBytes = size_t(2) << 20;
constexpr size_t PooledUpTo = FrameBlocksShareUpTo;
static_assert(PooledUpTo <= HugePageBytes);

struct FreeRange {
  uintptr_t Begin, End;
  bool Used;  // held a block once: not zeros any more
};
struct Chunk {
  uintptr_t Base;
  size_t Held = 0;  // bytes handed out
  std::vector<FreeRange> Free;
};
std::mutex PoolLock;
std::vector<Chunk> Chunks;

// A fresh huge-page-aligned chunk, or nil when the system refuses.
void* MapChunk() {
  void* Span = mmap(nullptr, 2 * HugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Span == MAP_FAILED) return nullptr;
  const uintptr_t Start = uintptr_t(Span);
  const uintptr_t Base = (Start + HugePageBytes - 1) & ~(HugePageBytes - 1);
  if (Base > Start) munmap(Span, Base - Start);
  if (const uintptr_t End = Start + 2 * HugePageBytes; End > Base + HugePageBytes)
    munmap(reinterpret_cast<void*>(Base + HugePageBytes), End - (Base + HugePageBytes));
  madvise(reinterpret_cast<void*>(Base), HugePageBytes, MADV_HUGEPAGE);  // refused without huge pages: harmless
  return reinterpret_cast<void*>(Base);
}

// Bytes from the first of C's free ranges that holds them, or nil.
void* CarveFrom(Chunk& C, size_t Bytes) {
  for (auto R = C.Free.begin(); R != C.Free.end(); ++R) {
    if (R->End - R->Begin < Bytes) continue;
    void* P = reinterpret_cast<void*>(R->Begin);
    if (R->Used) std::memset(P, 0, Bytes);
    R->Begin += Bytes;
    if (R->Begin == R->End) C.Free.erase(R);
    C.Held += Bytes;
    return P;
  }
  return nullptr;
}

void* TakeFromPool(size_t Bytes) {
  std::lock_guard<std::mutex> Hold(PoolLock);
  for (Chunk& C : Chunks)
    if (void* P = CarveFrom(C, Bytes)) return P;
  void* Base = MapChunk();
  if (!Base) return nullptr;
  Chunk& C = Chunks.emplace_back();
  C.Base = uintptr_t(Base);
  C.Free.push_back({C.Base, C.Base + HugePageBytes, false});
  return CarveFrom(C, Bytes);
}

// Gives Block back to its chunk; false when no chunk holds it.
bool GiveToPool(void* Block, size_t Bytes) {
  const uintptr_t B = uintptr_t(Block), E = B + Bytes;
  void* Gone = nullptr;
  {
    std::lock_guard<std::mutex> Hold(PoolLock);
    size_t K = 0;
    while (K < Chunks.size() && !(B >= Chunks[K].Base && B < Chunks[K].Base + HugePageBytes)) ++K;
    if (K == Chunks.size()) return false;
    Chunk& C = Chunks[K];
    C.Held -= Bytes;
    if (C.Held == 0 &&
        std::any_of(Chunks.begin(), Chunks.end(), [&](const Chunk& O) { return &O != &C && O.Held == 0; })) {
      Gone = reinterpret_cast<void*>(C.Base);
      Chunks.erase(Chunks.begin() + ptrdiff_t(K));
    } else {
      auto& F = C.Free;
      size_t I = 0;
      while (I < F.size() && F[I].Begin < B) ++I;
      F.insert(F.begin() + ptrdiff_t(I), {B, E, true});
      // Joined with the ranges it touches; the joined range counts as used.
      if (I + 1 < F.size() && F[I + 1].Begin == E) {
        F[I].End = F[I + 1].End;
        F.erase(F.begin() + ptrdiff_t(I + 1));
      }
      if (I > 0 && F[I - 1].End == B) {
        F[I - 1].End = F[I].End;
        F[I - 1].Used = true;
        F.erase(F.begin() + ptrdiff_t(I));
      }
    }
  }
  if (Gone) munmap(Gone, HugePageBytes);
  return true;
}

}  // namespace

void PopulateForWrite(void* Begin, size_t Bytes) {
  if (Bytes < MinPopulateBytes || !Supported.load(std::memory_order_relaxed)) return;
  const uintptr_t Page = PageBytes();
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
  if (Rows > 1 && (Stride < RowBytes || Stride - RowBytes >= PageBytes())) return false;
  PopulateForWrite(First, (Rows - 1) * Stride + RowBytes);
  return true;
}

void* AllocZeroedPages(size_t Bytes) {
  if (Bytes == 0) return nullptr;
  void* P = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return P == MAP_FAILED ? nullptr : P;
}

void FreeZeroedPages(void* Block, size_t Bytes) {
  if (!Block) return;
  // A frame block goes back to its shared page; the chunk's address tells.
  if (const size_t Rounded = RoundToPages(Bytes); Rounded <= PooledUpTo && GiveToPool(Block, Rounded)) return;
  munmap(Block, Bytes);
}

void* AllocFrameBlock(size_t Bytes) {
  if (Bytes == 0) return nullptr;
  if (const size_t Rounded = RoundToPages(Bytes); Rounded <= PooledUpTo)
    if (void* P = TakeFromPool(Rounded)) return P;
  return AllocZeroedPages(Bytes);
}

}  // namespace platform
