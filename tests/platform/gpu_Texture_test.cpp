// Texture storage of the CPU renderer: a new level reads as transparent
// black, and what writers store (whole regions through ReplaceRegion or
// LevelBytesForOverwrite, partial ones through LevelBytes) reads back
// exactly, whatever the order of writes and reads. Held to a plain model of
// the level on seeded regions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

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

}  // namespace
