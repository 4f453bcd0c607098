// Mapping in fresh memory before it is written whole: exactly the pages
// wholly inside the range become resident, the bytes already there stay, and
// small ranges are left to fault as before. A reserved heap top is resident
// and serves small blocks without growing.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/MemoryPages.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

const size_t Page = size_t(sysconf(_SC_PAGESIZE));

// A private anonymous mapping of Pages pages, none touched yet.
struct FreshPages {
  explicit FreshPages(size_t Pages) : Size(Pages * Page) {
    void* P = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    Base = P == MAP_FAILED ? nullptr : static_cast<uint8_t*>(P);
  }
  ~FreshPages() {
    if (Base) munmap(Base, Size);
  }
  // Which pages are resident, one flag a page.
  std::vector<bool> Resident() const {
    std::vector<unsigned char> V(Size / Page);
    EXPECT_EQ(mincore(Base, Size, V.data()), 0);
    std::vector<bool> R;
    for (unsigned char C : V) R.push_back(C & 1);
    return R;
  }
  uint8_t* Base = nullptr;
  size_t Size;
};

// Whether this kernel knows the advice at all (5.14 and later).
bool KernelPopulates() {
  FreshPages Probe(1);
  return Probe.Base && (madvise(Probe.Base, Page, MADV_POPULATE_WRITE) == 0 || errno != EINVAL);
}

TEST(MemoryPagesTest, MapsInOnlyThePagesWhollyInsideTheRange) {
  if (!KernelPopulates()) GTEST_SKIP() << "the kernel has no MADV_POPULATE_WRITE";
  const size_t RangePages = platform::MinPopulateBytes / Page + 8;
  struct Case {
    const char* Name;
    size_t Offset;  // from the mapping's start
    size_t Bytes;
    size_t First, End;  // the pages expected resident
  };
  const Case Cases[] = {
      {"page-aligned", Page, RangePages * Page, 1, 1 + RangePages},
      {"starts and ends inside a page", Page + 100, RangePages * Page, 2, 1 + RangePages},
      {"ends one byte short of a page", 2 * Page, RangePages * Page - 1, 2, 1 + RangePages},
      {"under the smallest range", Page, platform::MinPopulateBytes - 1, 0, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    FreshPages M(RangePages + 4);
    ASSERT_TRUE(M.Base);
    platform::PopulateForWrite(M.Base + C.Offset, C.Bytes);
    const std::vector<bool> R = M.Resident();
    for (size_t I = 0; I < R.size(); ++I) EXPECT_EQ(R[I], I >= C.First && I < C.End) << "page " << I;
  }
}

TEST(MemoryPagesTest, KeepsTheBytesOfPagesAlreadyWritten) {
  const size_t Pages = platform::MinPopulateBytes / Page + 4;
  FreshPages M(Pages);
  ASSERT_TRUE(M.Base);
  // Every other page written before the call, the rest fresh.
  for (size_t I = 0; I < Pages; I += 2) std::memset(M.Base + I * Page, int(0x40 + I % 64), Page);
  platform::PopulateForWrite(M.Base, M.Size);
  for (size_t I = 0; I < Pages; ++I) {
    const uint8_t Want = I % 2 == 0 ? uint8_t(0x40 + I % 64) : 0;
    for (size_t B = 0; B < Page; B += 511) ASSERT_EQ(M.Base[I * Page + B], Want) << "page " << I << " byte " << B;
  }
}

// The sanitizers bring their own allocator: the C library's heap is not the
// one blocks come from.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool OwnHeap = false;
#else
constexpr bool OwnHeap = true;
#endif

TEST(MemoryPagesTest, AReservedHeapTopIsMappedInAndServesSmallBlocks) {
#ifndef __GLIBC__
  GTEST_SKIP() << "the heap is reserved with the GNU C library only";
#endif
  if (!OwnHeap) GTEST_SKIP() << "a sanitizer's allocator serves the blocks";
  if (!KernelPopulates()) GTEST_SKIP() << "the kernel has no MADV_POPULATE_WRITE";
  constexpr size_t Reserve = 1 << 20;
  platform::ReserveHeap(Reserve);
  const size_t Top = mallinfo2().keepcost;
  EXPECT_GE(Top, Reserve);
  // Every page wholly inside the free top is resident.
  char* const End = static_cast<char*>(sbrk(0));
  const uintptr_t First = (uintptr_t(End - Top) + Page - 1) & ~(Page - 1);
  std::vector<unsigned char> V((uintptr_t(End) - First) / Page);
  ASSERT_EQ(mincore(reinterpret_cast<void*>(First), V.size() * Page, V.data()), 0);
  for (size_t I = 0; I < V.size(); ++I) ASSERT_TRUE(V[I] & 1) << "page " << I << " of the top";
  // Half a megabyte of small blocks comes from it: the break stays.
  std::vector<void*> Blocks;
  for (int I = 0; I < 512; ++I) Blocks.push_back(std::malloc(1000));
  EXPECT_EQ(sbrk(0), End);
  for (void* B : Blocks) std::free(B);
}

}  // namespace
