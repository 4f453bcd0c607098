#include "platform/gpu/Texture.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/MemoryPages.h"

namespace platform::gpu {

namespace {
constexpr uint32_t MaxSide = 16384;

// Blocks of levels gone, kept for the next level of their size: textures
// made and dropped again and again (a large image's tiles drawn anew) reuse
// pages already mapped in, as the C library's heap would give them, instead
// of fresh ones, each of which costs a fault. A reused block is not zeros.
// At most CachedBytes are kept, the oldest given back first.
constexpr size_t CachedBytes = 32 << 20;
struct CachedBlock {
  void* Block;
  size_t Bytes;
  size_t MappedFrom, MappedTo;  // the bytes whose pages are mapped in
  bool Frame;                   // a frame block (AllocFrameBlock's): served to levels of its kind only
};
std::mutex CacheLock;
std::vector<CachedBlock> CachedBlocks;
size_t CachedTotal = 0;

// A kept block of exactly Bytes and of the kind asked, or nil.
CachedBlock TakeCachedBlock(size_t Bytes, bool Frame) {
  std::lock_guard<std::mutex> Hold(CacheLock);
  for (size_t I = CachedBlocks.size(); I-- > 0;)
    if (CachedBlocks[I].Bytes == Bytes && CachedBlocks[I].Frame == Frame) {
      const CachedBlock C = CachedBlocks[I];
      CachedBlocks.erase(CachedBlocks.begin() + ptrdiff_t(I));
      CachedTotal -= Bytes;
      return C;
    }
  return {nullptr, 0, 0, 0, false};
}

void KeepBlock(const CachedBlock& C) {
  std::vector<CachedBlock> Gone;
  {
    std::lock_guard<std::mutex> Hold(CacheLock);
    CachedBlocks.push_back(C);
    CachedTotal += C.Bytes;
    size_t Drop = 0;
    while (CachedTotal > CachedBytes && Drop < CachedBlocks.size()) CachedTotal -= CachedBlocks[Drop++].Bytes;
    Gone.assign(CachedBlocks.begin(), CachedBlocks.begin() + ptrdiff_t(Drop));
    CachedBlocks.erase(CachedBlocks.begin(), CachedBlocks.begin() + ptrdiff_t(Drop));
  }
  for (const CachedBlock& G : Gone) FreeZeroedPages(G.Block, G.Bytes);
}

constexpr float UnitOf(int B) { return float(B) / 255.0f; }
}  // namespace

// Each entry is the division itself, so the table and byte / 255.0f agree.
const float ByteToUnit[256] = {
#define KX_U4(B) UnitOf(B), UnitOf(B + 1), UnitOf(B + 2), UnitOf(B + 3)
#define KX_U16(B) KX_U4(B), KX_U4(B + 4), KX_U4(B + 8), KX_U4(B + 12)
#define KX_U64(B) KX_U16(B), KX_U16(B + 16), KX_U16(B + 32), KX_U16(B + 48)
    KX_U64(0), KX_U64(64), KX_U64(128), KX_U64(192)
#undef KX_U64
#undef KX_U16
#undef KX_U4
};

size_t BytesPerPixel(PixelFormat Format) {
  switch (Format) {
    case PixelFormatR8Unorm: return 1;
    case PixelFormatBGRA8Unorm: return 4;
    case PixelFormatRGBA16Unorm: return 8;
    default: return 0;
  }
}

namespace {

// The bytes of one texel of D, or 0 when D describes no texture: a
// colourless format, an empty or oversized side, or more levels than the
// sides allow.
size_t CheckedTexelBytes(const TextureDescriptor& D) {
  const size_t Bpp = BytesPerPixel(D.Format);
  const bool Is3D = D.Type == TextureType3D;
  if (Bpp == 0 || (D.Type != TextureType2D && !Is3D)) return 0;
  if (D.Width == 0 || D.Height == 0 || D.Depth == 0 || D.Width > MaxSide || D.Height > MaxSide) return 0;
  if (Is3D ? D.Depth > 2048 : D.Depth != 1) return 0;
  uint32_t Largest = D.Width > D.Height ? D.Width : D.Height;
  if (Is3D && D.Depth > Largest) Largest = D.Depth;
  uint32_t MaxLevels = 1;
  while (Largest >>= 1) ++MaxLevels;
  return D.MipLevelCount == 0 || D.MipLevelCount > MaxLevels ? 0 : Bpp;
}

}  // namespace

std::shared_ptr<Texture> Texture::Make(const TextureDescriptor& D) {
  const size_t Bpp = CheckedTexelBytes(D);
  if (Bpp == 0) return nullptr;
  auto T = std::shared_ptr<Texture>(new Texture());
  T->FDesc = D;
  T->FBytesPerPixel = Bpp;
  T->FLevels.resize(D.MipLevelCount);
  // A render target's levels are drawn whole: frame blocks. Other textures
  // may be written in part (a line of text in a tile), and the pages no one
  // writes stay out of memory.
  const bool Frame = (D.Usage & TextureUsageRenderTarget) != 0;
  for (uint32_t L = 0; L < D.MipLevelCount; ++L) {
    LevelStore& S = T->FLevels[L];
    S.Size = T->RowBytes(L) * T->LevelHeight(L) * T->LevelDepth(L);
    uint8_t* Block = nullptr;
    bool Own = false;
    CachedBlock C{};
    if (S.Size >= ZeroedPagesFrom) {
      C = TakeCachedBlock(S.Size, Frame);
      Block = static_cast<uint8_t*>(C.Block);
      if (!Block)
        S.ReadsAsZeros =
            (Block = static_cast<uint8_t*>(Frame ? AllocFrameBlock(S.Size) : AllocZeroedPages(S.Size))) != nullptr;
      Own = Block != nullptr;
    }
    if (!Block) Block = new uint8_t[S.Size];
    S.Bytes =
        std::unique_ptr<uint8_t[], LevelFree>(Block, LevelFree{S.Size, Own, false, Frame, C.MappedFrom, C.MappedTo});
  }
  return T;
}

std::shared_ptr<Texture> Texture::MakeOver(const TextureDescriptor& D, std::shared_ptr<PixelBlock> Store) {
  if (!Store || D.Type != TextureType2D || D.MipLevelCount != 1) return nullptr;
  const size_t Bpp = CheckedTexelBytes(D);
  if (Bpp == 0 || Store->size() != size_t(D.Width) * Bpp * D.Height) return nullptr;
  auto T = std::shared_ptr<Texture>(new Texture());
  T->FDesc = D;
  T->FBytesPerPixel = Bpp;
  T->FLevels.resize(1);
  LevelStore& S = T->FLevels[0];
  S.Size = Store->size();
  S.Bytes = std::unique_ptr<uint8_t[], LevelFree>(Store->data(), LevelFree{S.Size, false, true, false, 0, 0});
  T->FStore = std::move(Store);
  return T;
}

void Texture::LevelFree::operator()(uint8_t* P) const {
  if (Borrowed) return;
  if (Mapped)
    KeepBlock({P, Size, MappedFrom, MappedTo, Frame});
  else
    delete[] P;
}

void Texture::NoteMappedIn(LevelFree& F, size_t From, size_t To) {
  if (To < F.MappedFrom || From > F.MappedTo) {
    if (To - From > F.MappedTo - F.MappedFrom) F.MappedFrom = From, F.MappedTo = To;
    return;
  }
  F.MappedFrom = std::min(F.MappedFrom, From);
  F.MappedTo = std::max(F.MappedTo, To);
}

void Texture::MapIn(LevelStore& L, size_t First, size_t Rows, size_t RowBytes, size_t Stride) {
  LevelFree& F = L.Bytes.get_deleter();
  if (F.Borrowed || Rows == 0 || RowBytes == 0) return;
  const size_t End = First + (Rows - 1) * Stride + RowBytes;
  if (First >= F.MappedFrom && End <= F.MappedTo) return;
  if (PopulateRowsForWrite(L.Bytes.get() + First, Rows, RowBytes, Stride)) NoteMappedIn(F, First, End);
}

void Texture::Clear(uint32_t Level) const {
  LevelStore& L = FLevels[Level];
  uint8_t* const Base = L.Bytes.get();
  L.Cleared = true;
  if (!L.KeepWritten) {
    // A fresh level in use is most likely drawn into whole (a render
    // target, a frame): it is mapped in with one call rather than a fault
    // per page. Fresh pages from the system are zeros already.
    MapIn(L, 0, 1, L.Size, L.Size);  // the whole level
    if (!L.ReadsAsZeros) std::memset(Base, 0, L.Size);
    return;
  }
  L.KeepWritten = false;
  const Region& R = L.Written;
  // A writer of every byte left nothing to clear.
  if (size_t(R.Extent.Width) * R.Extent.Height * R.Extent.Depth * FBytesPerPixel == L.Size) return;
  // Only the writer's region was written: the rest of fresh pages still
  // reads as zeros, and stays unmapped until someone touches it.
  if (L.ReadsAsZeros) return;
  const size_t Stride = RowBytes(Level), Rows = LevelHeight(Level), Slice = Stride * Rows;
  // Every byte outside R is written now, and R's bytes were written by their
  // writer: the level's pages not mapped yet are mapped in with one call
  // (those holding R's bytes keep them).
  MapIn(L, 0, 1, L.Size, L.Size);  // the whole level
  // The slices before and after R, then in each of R's slices the rows
  // above and below it, then the texels left and right of it in its rows.
  std::memset(Base, 0, R.Org.Z * Slice);
  const size_t End = (size_t(R.Org.Z) + R.Extent.Depth) * Slice;
  std::memset(Base + End, 0, L.Size - End);
  const size_t Left = R.Org.X * FBytesPerPixel, Width = R.Extent.Width * FBytesPerPixel;
  for (uint32_t Z = R.Org.Z; Z < R.Org.Z + R.Extent.Depth; ++Z) {
    uint8_t* const S = Base + Z * Slice;
    std::memset(S, 0, R.Org.Y * Stride);
    std::memset(S + (size_t(R.Org.Y) + R.Extent.Height) * Stride, 0, (Rows - R.Org.Y - R.Extent.Height) * Stride);
    if (Width == Stride) continue;
    for (uint32_t Y = R.Org.Y; Y < R.Org.Y + R.Extent.Height; ++Y) {
      std::memset(S + Y * Stride, 0, Left);
      std::memset(S + Y * Stride + Left + Width, 0, Stride - Left - Width);
    }
  }
}

uint8_t* Texture::LevelBytesForOverwrite(uint32_t Level, const Region& R) {
  LevelStore& L = FLevels[Level];
  // A second writer before any read: the first one's region is kept and the
  // rest cleared now, then the second one writes over its own region.
  if (!L.Cleared && L.KeepWritten) Clear(Level);
  if (!L.Cleared) {
    L.KeepWritten = true;
    L.Written = R;
    // The writer stores every byte of R: where R's rows lie close enough
    // that each page between them gets some (one slice), its fresh pages
    // are mapped in with one call rather than a fault per page (a borrowed
    // block's owner has mapped it in already).
    if (R.Extent.Depth == 1) {
      const size_t Stride = RowBytes(Level);
      MapIn(L, (size_t(R.Org.Z) * LevelHeight(Level) + R.Org.Y) * Stride + size_t(R.Org.X) * FBytesPerPixel,
            R.Extent.Height, size_t(R.Extent.Width) * FBytesPerPixel, Stride);
    }
  }
  return L.Bytes.get();
}

bool Texture::RegionFits(const Region& R, uint32_t Level) const {
  if (Level >= FDesc.MipLevelCount) return false;
  return uint64_t(R.Org.X) + R.Extent.Width <= LevelWidth(Level) &&
         uint64_t(R.Org.Y) + R.Extent.Height <= LevelHeight(Level) &&
         uint64_t(R.Org.Z) + R.Extent.Depth <= LevelDepth(Level);
}

bool Texture::ReplaceRegion(const Region& R, uint32_t Level, const void* Bytes, size_t BytesPerRow,
                            size_t BytesPerImage) {
  const size_t Row = size_t(R.Extent.Width) * FBytesPerPixel;
  if (!Bytes || !RegionFits(R, Level) || BytesPerRow < Row) return false;
  if (R.Extent.Depth > 1 && BytesPerImage < BytesPerRow * R.Extent.Height) return false;
  const uint8_t* Src = static_cast<const uint8_t*>(Bytes);
  uint8_t* Base = LevelBytesForOverwrite(Level, R);
  const size_t Stride = RowBytes(Level), Slice = Stride * LevelHeight(Level);
  for (uint32_t Z = 0; Z < R.Extent.Depth; ++Z)
    for (uint32_t Y = 0; Y < R.Extent.Height; ++Y)
      std::memcpy(Base + (R.Org.Z + Z) * Slice + (R.Org.Y + Y) * Stride + R.Org.X * FBytesPerPixel,
                  Src + Z * BytesPerImage + Y * BytesPerRow, Row);
  return true;
}

bool Texture::GetBytes(void* Out, size_t BytesPerRow, size_t BytesPerImage, const Region& R, uint32_t Level) const {
  const size_t Row = size_t(R.Extent.Width) * FBytesPerPixel;
  if (!Out || !RegionFits(R, Level) || BytesPerRow < Row) return false;
  if (R.Extent.Depth > 1 && BytesPerImage < BytesPerRow * R.Extent.Height) return false;
  uint8_t* Dst = static_cast<uint8_t*>(Out);
  const uint8_t* Base = LevelBytes(Level);
  const size_t Stride = RowBytes(Level), Slice = Stride * LevelHeight(Level);
  for (uint32_t Z = 0; Z < R.Extent.Depth; ++Z)
    for (uint32_t Y = 0; Y < R.Extent.Height; ++Y)
      std::memcpy(Dst + Z * BytesPerImage + Y * BytesPerRow,
                  Base + (R.Org.Z + Z) * Slice + (R.Org.Y + Y) * Stride + R.Org.X * FBytesPerPixel, Row);
  return true;
}

Float4 LoadTexel(const Texture& T, uint32_t Level, uint32_t X, uint32_t Y, uint32_t Z) {
  const uint8_t* P = T.LevelBytes(Level) + (size_t(Z) * T.LevelHeight(Level) + Y) * T.RowBytes(Level) +
                     size_t(X) * T.BytesPerTexel();
  switch (T.GetPixelFormat()) {
    case PixelFormatBGRA8Unorm: return LoadBGRA8(P);
    case PixelFormatR8Unorm: return {ByteToUnit[P[0]], 0.0f, 0.0f, 1.0f};
    case PixelFormatRGBA16Unorm: {
      uint16_t W[4];
      std::memcpy(W, P, 8);
      return {float(W[0]) / 65535.0f, float(W[1]) / 65535.0f, float(W[2]) / 65535.0f, float(W[3]) / 65535.0f};
    }
    default: return {};
  }
}

}  // namespace platform::gpu
