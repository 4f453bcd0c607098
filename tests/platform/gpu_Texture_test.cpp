// Texture storage of the CPU renderer: a new level reads as transparent
// black, and what writers store (whole regions through ReplaceRegion or
// LevelBytesForOverwrite, partial ones through LevelBytes) reads back
// exactly, whatever the order of writes and reads. Held to a plain model of
// the level on seeded regions.
#include <gtest/gtest.h>
#include <linux/perf_event.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <cstring>
#include <random>
#include <vector>

#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"

namespace {

using namespace platform::gpu;

// One level's bytes as a reader must see them.
struct LevelModel {
  uint32_t W, H, D;
  std::vector<uint8_t> Bytes;
};

Region RandomRegion(std::mt19937& Gen, const LevelModel& M) {
  Region R;
  R.Org.X = Gen() % M.W, R.Org.Y = Gen() % M.H, R.Org.Z = Gen() % M.D;
  R.Extent.Width = 1 + Gen() % (M.W - R.Org.X);
  R.Extent.Height = 1 + Gen() % (M.H - R.Org.Y);
  R.Extent.Depth = 1 + Gen() % (M.D - R.Org.Z);
  return R;
}

// Seeded sequences of whole-region writes (both ways), texel writes and
// reads on 2D levels with mips and on a 3D texture; every read, of any level
// at any time, gives the model's bytes (zero where nothing was written).
TEST(gpu_Texture, WritesAndReadsInAnyOrderMatchAPlainModel) {
  std::mt19937 Gen(59);
  for (int Round = 0; Round < 60; ++Round) {
    TextureDescriptor TD;
    const bool Is3D = Round % 4 == 3;
    TD.Type = Is3D ? TextureType3D : TextureType2D;
    TD.Format = Round % 5 == 1 ? PixelFormatR8Unorm : PixelFormatBGRA8Unorm;
    TD.Width = 1 + Gen() % 40, TD.Height = 1 + Gen() % 40, TD.Depth = Is3D ? 1 + Gen() % 5 : 1;
    TD.MipLevelCount = Is3D ? 1 : 1 + Gen() % 3;
    while (TD.MipLevelCount > 1 && (TD.Width >> (TD.MipLevelCount - 1)) == 0 && (TD.Height >> (TD.MipLevelCount - 1)) == 0)
      --TD.MipLevelCount;
    const auto T = Texture::Make(TD);
    ASSERT_TRUE(T) << Round;
    const size_t Bpp = T->BytesPerTexel();
    std::vector<LevelModel> Model;
    for (uint32_t L = 0; L < TD.MipLevelCount; ++L) {
      LevelModel M{T->LevelWidth(L), T->LevelHeight(L), T->LevelDepth(L), {}};
      M.Bytes.assign(size_t(M.W) * M.H * M.D * Bpp, 0);
      Model.push_back(std::move(M));
    }
    for (int Step = 0; Step < 12; ++Step) {
      const uint32_t L = Gen() % TD.MipLevelCount;
      LevelModel& M = Model[L];
      const size_t Row = size_t(M.W) * Bpp, Slice = Row * M.H;
      const Region R = RandomRegion(Gen, M);
      const size_t RegionRow = size_t(R.Extent.Width) * Bpp;
      switch (Gen() % 4) {
        case 0: {  // ReplaceRegion from a packed buffer
          std::vector<uint8_t> Src(RegionRow * R.Extent.Height * R.Extent.Depth);
          for (uint8_t& B : Src) B = uint8_t(Gen() | 1);
          ASSERT_TRUE(T->ReplaceRegion(R, L, Src.data(), RegionRow, RegionRow * R.Extent.Height));
          for (uint32_t Z = 0; Z < R.Extent.Depth; ++Z)
            for (uint32_t Y = 0; Y < R.Extent.Height; ++Y)
              std::memcpy(&M.Bytes[(R.Org.Z + Z) * Slice + (R.Org.Y + Y) * Row + R.Org.X * Bpp],
                          &Src[(size_t(Z) * R.Extent.Height + Y) * RegionRow], RegionRow);
          break;
        }
        case 1: {  // LevelBytesForOverwrite, every texel of R stored
          uint8_t* Base = T->LevelBytesForOverwrite(L, R);
          for (uint32_t Z = 0; Z < R.Extent.Depth; ++Z)
            for (uint32_t Y = 0; Y < R.Extent.Height; ++Y)
              for (size_t X = 0; X < RegionRow; ++X) {
                const size_t At = (R.Org.Z + Z) * Slice + (R.Org.Y + Y) * Row + R.Org.X * Bpp + X;
                Base[At] = M.Bytes[At] = uint8_t(Gen() | 1);
              }
          break;
        }
        case 2: {  // one texel through LevelBytes
          const size_t At = (R.Org.Z * Slice + R.Org.Y * Row + R.Org.X * Bpp);
          T->LevelBytes(L)[At] = M.Bytes[At] = uint8_t(Gen() | 1);
          break;
        }
        default: {  // a read of the whole level
          std::vector<uint8_t> Got(M.Bytes.size(), 0xEE);
          Region All = MakeRegion(0, 0, M.W, M.H);
          All.Extent.Depth = M.D;
          ASSERT_TRUE(T->GetBytes(Got.data(), Row, Slice, All, L));
          ASSERT_EQ(Got, M.Bytes) << "round " << Round << " step " << Step << " level " << L;
        }
      }
    }
    for (uint32_t L = 0; L < TD.MipLevelCount; ++L) {
      const LevelModel& M = Model[L];
      ASSERT_EQ(std::vector<uint8_t>(T->LevelBytes(L), T->LevelBytes(L) + M.Bytes.size()), M.Bytes)
          << "round " << Round << " level " << L;
    }
  }
}

// Counts the calling thread's page faults taken by its own instructions
// (the kernel's mapping in on request is not one of them); Open is false
// where the kernel does not let the test count.
class ThreadFaultCounter {
 public:
  ThreadFaultCounter() {
    perf_event_attr A{};
    A.type = PERF_TYPE_SOFTWARE;
    A.size = sizeof(A);
    A.config = PERF_COUNT_SW_PAGE_FAULTS;
    FFd = int(syscall(SYS_perf_event_open, &A, 0, -1, -1, 0));
  }
  ~ThreadFaultCounter() {
    if (FFd >= 0) close(FFd);
  }
  bool Open() const { return FFd >= 0; }
  long Count() const {
    uint64_t N = 0;
    return read(FFd, &N, sizeof(N)) == ssize_t(sizeof(N)) ? long(N) : -1;
  }

 private:
  int FFd = -1;
};

// Whether this kernel maps pages in on request (5.14 and later).
bool KernelPopulates() {
  const size_t Page = size_t(sysconf(_SC_PAGESIZE));
  void* P = mmap(nullptr, Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (P == MAP_FAILED) return false;
  const bool Known = madvise(P, Page, MADV_POPULATE_WRITE) == 0 || errno != EINVAL;
  munmap(P, Page);
  return Known;
}

// A new level written whole (a render pass clearing it, a writer of every
// row, the clearing of what an upload left) gets its pages in one call, not
// one fault per page: on a virtual machine each fault costs more than the
// page's write. The bound leaves room for the sanitiser's shadow pages; a
// fault per page is four times over it. The bytes are the same either way.
TEST(gpu_Texture, ANewLevelWrittenWholeIsNotFaultedInPageByPage) {
  if (!KernelPopulates()) GTEST_SKIP() << "the kernel has no MADV_POPULATE_WRITE";
  const ThreadFaultCounter Faults;
  if (!Faults.Open()) GTEST_SKIP() << "page faults cannot be counted here";
  constexpr uint32_t W = 1024, H = 1024;  // 4 MiB, 1024 pages of 4 KiB
  const long Pages = long(size_t(W) * H * 4 / size_t(sysconf(_SC_PAGESIZE)));
  struct Case {
    const char* Name;
    std::function<void(Texture&)> Write;
    uint8_t Corner;  // the first byte afterwards
  };
  const Case Cases[] = {
      {"render pass clearing it",
       [](Texture& T) {
         RenderPassDescriptor Pass;
         Pass.ColorAttachments[0].Tex = std::shared_ptr<Texture>(&T, [](Texture*) {});
         Pass.ColorAttachments[0].Load = LoadActionClear;
         Pass.ColorAttachments[0].Clear = {0, 0, 1, 1};
         CommandBuffer CB;
         CB.RenderCommandEncoder(Pass)->EndEncoding();
       },
       255},
      {"writer of every row",
       [](Texture& T) {
         uint8_t* P = T.LevelBytesForOverwrite(0, MakeRegion(0, 0, W, H));
         std::memset(P, 7, T.RowBytes(0) * H);
       },
       7},
      {"writer of a region narrower than the level, row by row",
       [](Texture& T) {
         // The region's rows leave gaps under a page between them, so every
         // page from its first row to its last gets written.
         constexpr uint32_t X = 100, RW = 700;
         uint8_t* P = T.LevelBytesForOverwrite(0, MakeRegion(X, 0, RW, H));
         for (uint32_t Y = 0; Y < H; ++Y) std::memset(P + Y * T.RowBytes(0) + X * 4, 9, RW * 4);
         (void)T.LevelBytes(0);
       },
       0},
      {"the rest of a small upload, cleared when read",
       [](Texture& T) {
         const uint32_t Texel = 0x01020304;
         ASSERT_TRUE(T.ReplaceRegion(MakeRegion(W - 1, H - 1, 1, 1), 0, &Texel, 4));
         (void)T.LevelBytes(0);
       },
       0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto T = Texture::Make({.Format = PixelFormatBGRA8Unorm, .Width = W, .Height = H});
    ASSERT_TRUE(T);
    const long Before = Faults.Count();
    C.Write(*T);
    EXPECT_LT(Faults.Count() - Before, Pages / 4);
    EXPECT_EQ(T->LevelBytes(0)[0], C.Corner);
  }
}

// A large level of which a writer stored only a region (an image's texels
// in a larger tile) reads as transparent black around it, yet the rest is
// never mapped in: the pages away from the region stay out of memory after
// the level is read, so a tile costs what its image uses.
TEST(gpu_Texture, TheRestOfARegionWrittenOnceIsNeverMappedIn) {
  const size_t Page = size_t(sysconf(_SC_PAGESIZE));
  constexpr uint32_t W = 512, H = 256;  // 512 KiB: rows of 2 KiB
  auto T = Texture::Make({.Format = PixelFormatBGRA8Unorm, .Width = W, .Height = H});
  ASSERT_TRUE(T);
  // The region: 300 x 20 texels at the top-left, as a line of text uploads.
  std::vector<uint8_t> Texels(300 * 20 * 4, 0xAB);
  ASSERT_TRUE(T->ReplaceRegion(MakeRegion(0, 0, 300, 20), 0, Texels.data(), 300 * 4));
  const uint8_t* Base = T->LevelBytes(0);
  EXPECT_EQ(Base[0], 0xAB);
  EXPECT_EQ(Base[300 * 4], 0) << "beside the region";
  EXPECT_EQ(Base[size_t(20) * T->RowBytes(0)], 0) << "below the region";
  // The pages wholly from row 32 on hold no texel of the region.
  const uintptr_t From = (uintptr_t(Base) + size_t(32) * T->RowBytes(0) + Page - 1) / Page * Page;
  const uintptr_t To = (uintptr_t(Base) + size_t(W) * H * 4) / Page * Page;
  std::vector<unsigned char> Resident((To - From) / Page);
  ASSERT_EQ(mincore(reinterpret_cast<void*>(From), To - From, Resident.data()), 0);
  size_t Mapped = 0;
  for (unsigned char R : Resident) Mapped += R & 1;
  EXPECT_EQ(Mapped, 0u) << "of " << Resident.size() << " pages away from the region";
  // Reads there see zeros all the same.
  EXPECT_EQ(Base[size_t(H - 1) * T->RowBytes(0) + 4 * (W - 1)], 0);
}

}  // namespace

namespace {

// A large level's block, once its texture is gone, serves the next level of
// its size (a repaint that makes and drops tiles reuses mapped-in pages):
// whatever the last owner wrote there, the new texture reads as transparent
// black, around an upload too, and the upload reads back exactly.
TEST(gpu_Texture, ALevelOnTheBlockOfOneGoneReadsAsNew) {
  constexpr uint32_t W = 256, H = 128;  // 128 KiB
  struct Case {
    const char* Name;
    bool Upload;     // a region stored first, the rest cleared when read
    uint32_t Usage;  // a render target's levels are frame blocks
  };
  const Case Cases[] = {{"read as it is", false, 0},
                        {"after an upload", true, 0},
                        {"a render target", false, TextureUsageRenderTarget},
                        {"a render target after an upload", true, TextureUsageRenderTarget}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    for (int Round = 0; Round < 3; ++Round) {
      auto Old = Texture::Make({.Format = PixelFormatBGRA8Unorm, .Width = W, .Height = H, .Usage = C.Usage});
      ASSERT_TRUE(Old);
      std::memset(Old->LevelBytes(0), 0xC3, size_t(W) * H * 4);
      Old.reset();
      auto T = Texture::Make({.Format = PixelFormatBGRA8Unorm, .Width = W, .Height = H, .Usage = C.Usage});
      ASSERT_TRUE(T);
      std::vector<uint8_t> Want(size_t(W) * H * 4, 0);
      if (C.Upload) {
        const std::vector<uint8_t> Texels(10 * 6 * 4, 0x21);
        ASSERT_TRUE(T->ReplaceRegion(MakeRegion(3, 2, 10, 6), 0, Texels.data(), 10 * 4));
        for (uint32_t Y = 2; Y < 8; ++Y) std::memset(&Want[(size_t(Y) * W + 3) * 4], 0x21, 10 * 4);
      }
      std::vector<uint8_t> Got(Want.size());
      ASSERT_TRUE(T->GetBytes(Got.data(), W * 4, 0, MakeRegion(0, 0, W, H), 0));
      EXPECT_EQ(Got, Want) << "round " << Round;
    }
  }
}

}  // namespace
