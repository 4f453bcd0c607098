// Mapping in fresh memory before it is written whole: exactly the pages
// wholly inside the range become resident, the bytes already there stay, and
// small ranges are left to fault as before. Frame blocks (those sharing huge
// pages and those mapped apart) are disjoint, read as zeros also where an
// earlier block lay, and the shared pages go back once empty.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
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

// Blocks of sizes around the shared pages' limit, made, written, partly
// given back and made again: each keeps its own bytes, and a new block reads
// as zeros even where a written one lay.
TEST(MemoryPagesTest, FrameBlocksAreDisjointAndReadAsZerosWhereEarlierBlocksLay) {
  constexpr size_t Shared = platform::FrameBlocksShareUpTo;
  const size_t Sizes[] = {platform::ZeroedPagesFrom, platform::ZeroedPagesFrom + 1, 300 * 1024, 548864,
                          Shared, Shared + 1, 3 << 20};
  struct Block {
    uint8_t* P;
    size_t Bytes;
  };
  std::vector<Block> Blocks;
  auto Make = [&](size_t Bytes) {
    auto* P = static_cast<uint8_t*>(platform::AllocFrameBlock(Bytes));
    EXPECT_TRUE(P);
    if (!P) return;
    for (size_t I = 0; I < Bytes; I += Page / 2) ASSERT_EQ(P[I], 0) << Bytes << " bytes, byte " << I;
    ASSERT_EQ(P[Bytes - 1], 0) << Bytes << " bytes, last byte";
    Blocks.push_back({P, Bytes});
  };
  auto Fill = [](const Block& B, size_t K) { std::memset(B.P, int(0x11 + K), B.Bytes); };
  auto Holds = [](const Block& B, size_t K) {
    for (size_t I = 0; I < B.Bytes; I += Page / 4)
      if (B.P[I] != uint8_t(0x11 + K)) return false;
    return B.P[B.Bytes - 1] == uint8_t(0x11 + K);
  };
  for (int Round = 0; Round < 3; ++Round) {
    SCOPED_TRACE(Round);
    for (size_t Bytes : Sizes) Make(Bytes);
    for (size_t K = 0; K < Blocks.size(); ++K) Fill(Blocks[K], K);
    for (size_t K = 0; K < Blocks.size(); ++K) ASSERT_TRUE(Holds(Blocks[K], K)) << "block " << K;
    // Every other block goes; the next round's blocks land in their places.
    std::vector<Block> Kept;
    for (size_t K = 0; K < Blocks.size(); ++K) {
      if (K % 2 == 0) {
        platform::FreeZeroedPages(Blocks[K].P, Blocks[K].Bytes);
      } else {
        Kept.push_back(Blocks[K]);
        Fill(Kept.back(), Kept.size() - 1);
      }
    }
    Blocks = Kept;
  }
  for (const Block& B : Blocks) platform::FreeZeroedPages(B.P, B.Bytes);
}

// Blocks filling two huge pages, all given back: at most one of the two
// pages stays mapped for the next block.
TEST(MemoryPagesTest, EmptySharedPagesGoBackButOne) {
  constexpr size_t Huge = size_t(2) << 20, Half = platform::FrameBlocksShareUpTo;
  static_assert(2 * Half == Huge);
  std::vector<void*> Blocks;
  for (int I = 0; I < 4; ++I) Blocks.push_back(platform::AllocFrameBlock(Half));
  std::vector<uintptr_t> Pages;
  for (void* B : Blocks) {
    ASSERT_TRUE(B);
    const uintptr_t P = uintptr_t(B) & ~(Huge - 1);
    if (std::find(Pages.begin(), Pages.end(), P) == Pages.end()) Pages.push_back(P);
  }
  ASSERT_EQ(Pages.size(), 2u) << "two blocks a huge page";
  for (void* B : Blocks) platform::FreeZeroedPages(B, Half);
  int Mapped = 0;
  for (uintptr_t P : Pages) {
    unsigned char V = 0;
    Mapped += mincore(reinterpret_cast<void*>(P), Page, &V) == 0;
  }
  EXPECT_LE(Mapped, 1);
}

}  // namespace
