#pragma once
// Textures of the CPU renderer: 2D (with mip levels) and 3D images of one of
// three colour formats, held in memory the CPU reads directly. A new texture
// (a new back buffer too) reads as transparent black: each level is cleared
// at its first use, except for a region a writer is about to store whole
// (ReplaceRegion, LevelBytesForOverwrite), where only the rest is cleared,
// so an image uploaded into a new texture is written once, not twice; that
// rest is cleared when the level is first read or written otherwise, so a
// level that is never read (the fine levels of a tile drawn small) is never
// cleared. A level of 64 KiB or more lives in pages of its own: fresh
// from the system, which read as zeros, so its clear writes nothing and the
// rest of a region written once (the texture of a small image in a large
// tile) is never mapped in; or, where a level of its size went before, that
// level's (up to 32 MiB of them are kept), already mapped in and cleared as
// usual.
// Region copies check the region against the level's size and do nothing
// when it does not fit. Main thread only (a first read clears).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/MemoryPages.h"
#include "platform/gpu/GpuTypes.h"

namespace platform::gpu {

struct TextureDescriptor {
  TextureType Type = TextureType2D;
  PixelFormat Format = PixelFormatBGRA8Unorm;
  uint32_t Width = 1, Height = 1, Depth = 1;
  uint32_t MipLevelCount = 1;
  StorageMode Storage = StorageModeManaged;
  uint32_t Usage = 0;  // TextureUsage* bits
};

// Usage bits: sampled by shaders; drawn into as a render target.
constexpr uint32_t TextureUsageShaderRead = 1, TextureUsageRenderTarget = 4;

class Texture {
 public:
  // Nil for a colourless format, an empty or oversized side (above 16384),
  // or more levels than the sides allow.
  [[nodiscard]] static std::shared_ptr<Texture> Make(const TextureDescriptor& D);
  // A 2D texture of one level whose texels are Store's bytes (a frame sink's
  // block, held as long as the texture): what is drawn into it lies there.
  // It reads as a new texture does until written. Nil where Make would give
  // nil or where Store's size is not the level's.
  [[nodiscard]] static std::shared_ptr<Texture> MakeOver(const TextureDescriptor& D,
                                                         std::shared_ptr<PixelBlock> Store);

  PixelFormat GetPixelFormat() const { return FDesc.Format; }
  TextureType GetTextureType() const { return FDesc.Type; }
  uint32_t GetWidth() const { return FDesc.Width; }
  uint32_t GetHeight() const { return FDesc.Height; }
  uint32_t GetDepth() const { return FDesc.Depth; }
  uint32_t GetMipmapLevelCount() const { return FDesc.MipLevelCount; }
  StorageMode GetStorageMode() const { return FDesc.Storage; }

  // Copies the region from Bytes (rows BytesPerRow apart, slices
  // BytesPerImage apart) into Level. False, with nothing written, when the
  // level does not exist or the region leaves it.
  bool ReplaceRegion(const Region& R, uint32_t Level, const void* Bytes, size_t BytesPerRow, size_t BytesPerImage = 0);
  // Copies the region of Level into Out; false, with nothing read, as above.
  bool GetBytes(void* Out, size_t BytesPerRow, size_t BytesPerImage, const Region& R, uint32_t Level) const;

  // For the renderer: the size of a level, its rows and a check of a region.
  uint32_t LevelWidth(uint32_t Level) const { return Side(FDesc.Width, Level); }
  uint32_t LevelHeight(uint32_t Level) const { return Side(FDesc.Height, Level); }
  uint32_t LevelDepth(uint32_t Level) const { return FDesc.Type == TextureType3D ? Side(FDesc.Depth, Level) : 1; }
  size_t RowBytes(uint32_t Level) const { return size_t(LevelWidth(Level)) * FBytesPerPixel; }
  size_t BytesPerTexel() const { return FBytesPerPixel; }
  uint8_t* LevelBytes(uint32_t Level) { return Used(Level); }
  const uint8_t* LevelBytes(uint32_t Level) const { return Used(Level); }
  // Level's bytes for a writer that stores every texel of R before anything
  // reads the level: the first use of a level clears only the rest of it.
  // R must fit the level (RegionFits).
  uint8_t* LevelBytesForOverwrite(uint32_t Level, const Region& R);
  bool RegionFits(const Region& R, uint32_t Level) const;

 private:
  // Frees a level's block the way it was allocated.
  struct LevelFree {
    size_t Size;
    bool Mapped;    // pages of our own (kept for reuse when freed)
    bool Borrowed;  // the bytes of FStore
    bool Frame;     // a frame block (a render target's level)
    // The bytes [MappedFrom, MappedTo) of a Mapped block whose pages are all
    // mapped in (populated, or written before): mapping them in again would
    // only walk their page tables.
    size_t MappedFrom, MappedTo;
    void operator()(uint8_t* P) const;
  };
  struct LevelStore {
    std::unique_ptr<uint8_t[], LevelFree> Bytes;  // not cleared until the level's first use
    size_t Size = 0;
    // Fresh pages from the system (large levels, unless a block of a level
    // gone serves again): they read as zeros, so a clear writes nothing and
    // the part no one writes is never mapped in.
    bool ReadsAsZeros = false;
    bool Cleared = false;
    bool KeepWritten = false;  // not cleared yet, and Written is to be kept then
    Region Written{};          // what an overwriting writer stored
  };
  static uint32_t Side(uint32_t S, uint32_t Level) { return S >> Level ? S >> Level : 1; }
  uint8_t* Used(uint32_t Level) const {
    LevelStore& L = FLevels[Level];
    if (!L.Cleared) Clear(Level);
    return L.Bytes.get();
  }
  // Clears the level, all but its Written region when KeepWritten.
  void Clear(uint32_t Level) const;
  // For a writer of Rows rows of RowBytes bytes, Stride apart from byte First
  // of L's own block: maps in their pages as PopulateRowsForWrite does,
  // unless they are known to be mapped in already.
  static void MapIn(LevelStore& L, size_t First, size_t Rows, size_t RowBytes, size_t Stride);
  // Widens F's known mapped-in range by [From, To), or takes the new one
  // when the two are apart and it is the larger.
  static void NoteMappedIn(LevelFree& F, size_t From, size_t To);
  TextureDescriptor FDesc;
  size_t FBytesPerPixel = 0;
  mutable std::vector<LevelStore> FLevels;
  std::shared_ptr<PixelBlock> FStore;  // MakeOver's block
};

// Texels as normalised floats: byte / 255 (word / 65535), R8 as (r, 0, 0, 1).
extern const float ByteToUnit[256];
Float4 LoadTexel(const Texture& T, uint32_t Level, uint32_t X, uint32_t Y, uint32_t Z = 0);
[[gnu::always_inline]] inline Float4 LoadBGRA8(const uint8_t* P) {
  return {ByteToUnit[P[2]], ByteToUnit[P[1]], ByteToUnit[P[0]], ByteToUnit[P[3]]};
}

}  // namespace platform::gpu
