/*
 * Serves pixel runs from a source bitmap as if each of its tiles had a one-pixel frame, working
 * out the pixels on demand. Create fixes the tile size, view size and border column table, so it
 * must come before the reads. The typed getters go straight to CopyRun, which maps the start of a
 * run once and then steps along one source row; GetPixels picks the element type from the pixel
 * size and ends up there too.
 */
#include "imaging/TileBitmap.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr const char* kModule = "TileBitmap";

// Inserted border lines before the source line of view line V.
int32_t Inserted(int32_t V, int32_t Tile, bool& Border) {
  const int32_t Cell = V / (Tile + 2), M = V % (Tile + 2);
  Border = M == 0 || M == Tile + 1;
  return 2 * Cell + (M == 0 ? 0 : M == Tile + 1 ? 2 : 1);
}

}  // namespace

void TTileBitmap::Create(TSysBitmap* ASource, int32_t Cols, int32_t Rows, bool AOwnsSource) {
  TBitmap::Create();
  // Set before the early return, so Dispose still frees an owned source that is empty.
  Source = ASource;
  OwnsSource = AOwnsSource;
  if (!ASource || ASource->GetWidth() < 1 || ASource->GetHeight() < 1) return;
  // More cells than source pixels would give empty tiles reading outside the source.
  Cols = std::clamp(Cols, 1, ASource->GetWidth());
  Rows = std::clamp(Rows, 1, ASource->GetHeight());
  TileWidth = ASource->GetWidth() / Cols;
  TileHeight = ASource->GetHeight() / Rows;
  FWidth = ASource->GetWidth() + 2 * Cols;
  FHeight = ASource->GetHeight() + 2 * Rows;
  FPixelFormat = ASource->GetPixelFormat();
  BorderColumns.resize(size_t(FWidth));
  for (int32_t X = 0; X < FWidth; ++X) {
    const int32_t M = X % (TileWidth + 2);
    // Must agree with the border test in Inserted, because CopyRun starts from that mapping but
    // steps by this table.
    BorderColumns[size_t(X)] = M == 0 || M == TileWidth + 1;
  }
}

void TTileBitmap::Dispose() {
  if (OwnsSource) Free(Source);
  Source = nullptr;
  TBitmap::Dispose();
}

void TTileBitmap::MapTileCoord(int32_t X, int32_t Y, int32_t& SrcX, int32_t& SrcY, bool& BorderRow) const {
  bool BorderColumn;
  SrcX = X - Inserted(X, TileWidth, BorderColumn);
  SrcY = Y - Inserted(Y, TileHeight, BorderRow);
}

template <class T>
bool TTileBitmap::CopyRun(std::span<T> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count, int32_t Line) {
  if (int64_t(Offset) + Count > int64_t(Buffer.size())) {
    SYS_ASSERT(false, "", kModule, Line);
    return false;
  }
  if (Count <= 0 || Offset < 0 || X < 0 || Y < 0 || int64_t(X) + Count > FWidth || Y >= FHeight) return false;
  if (!FPixelFormat || FPixelFormat->BytesPerPixel != int32_t(sizeof(T))) return false;
  int32_t SX, SY;
  bool BorderRow;
  MapTileCoord(X, Y, SX, SY, BorderRow);
  const T* S = reinterpret_cast<const T*>(Source->ScanLine(SY)) + SX;
  // S stands still where the flag changes, as a border repeats its neighbour, and advances from a
  // right border to the next left one, where both flags are set. With TileWidth 4, view columns 0
  // to 7 read source columns 0 0 1 2 3 3 4 4.
  for (int32_t I = 0; I < Count; ++I) {
    Buffer[size_t(Offset + I)] = *S;
    // The last pixel of the run reads nothing further.
    if (I + 1 < Count && BorderColumns[size_t(X + I)] == BorderColumns[size_t(X + I + 1)]) ++S;
  }
  if constexpr (sizeof(T) == 4) {
    // Only alpha is cleared; the repeated edge colour stays.
    for (int32_t I = 0; I < Count; ++I)
      if (BorderRow || BorderColumns[size_t(X + I)]) Buffer[size_t(Offset + I)].A = 0;
  }
  return true;
}

void TTileBitmap::GetPixels8(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) {
  CopyRun(Buffer, Offset, X, Y, Count, 176);
}
void TTileBitmap::GetPixels16(std::span<uint16_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) {
  CopyRun(Buffer, Offset, X, Y, Count, 131);
}
void TTileBitmap::GetPixels24(std::span<TFColor> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) {
  CopyRun(Buffer, Offset, X, Y, Count, 145);
}
void TTileBitmap::GetPixels32(std::span<TFColorA> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) {
  CopyRun(Buffer, Offset, X, Y, Count, 160);
}

int32_t TTileBitmap::GetPixels(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) {
  const int64_t Bytes = CheckPixelRun(Buffer.size(), Offset, X, Y, Count, kModule, {85, 86, 91});
  if (Bytes == 0) return 0;
  const int32_t Bpp = FPixelFormat->BytesPerPixel;
  const int32_t N = int32_t(Bytes / Bpp);
  // The typed scratch run avoids writing T elements through a byte buffer whose Offset may not be
  // aligned for them.
  auto CopyOut = [&](auto Scratch) {
    using T = typename decltype(Scratch)::value_type;
    if (!CopyRun(std::span<T>(Scratch), 0, X, Y, N, 0)) return;
    std::memcpy(Buffer.data() + Offset, Scratch.data(), size_t(Bytes));
  };
  switch (Bpp) {
    case 1: GetPixels8(Buffer, Offset, X, Y, N); break;
    case 2: CopyOut(std::vector<uint16_t>(size_t(N))); break;
    case 3: CopyOut(std::vector<TFColor>(size_t(N))); break;
    case 4: CopyOut(std::vector<TFColorA>(size_t(N))); break;
    default: SYS_ASSERT(false, "", kModule, 121); return 0;
  }
  return int32_t(Bytes);
}
