#pragma once
// TTileBitmap: a read-only view of a TSysBitmap cut into a grid of equal
// tiles, each framed by a one-pixel border repeating the tile's edge pixels,
// so that a texture made from it gives every tile its own clamp-to-edge
// margin. 32-bit reads make the border pixels fully transparent. Nothing is
// copied: every read maps its coordinates back onto the source.
//
// Column x of the view: cell = x div (TileWidth + 2), m = x mod (TileWidth + 2);
// m = 0 is the left border (the tile's first column), m = TileWidth + 1 the
// right border (its last column), else source column cell * TileWidth + m - 1.
// Rows map the same way. Source columns left over after the last whole cell
// follow as a further cell with a left border only.

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/SysBitmap.h"

class TTileBitmap : public TBitmap {
  KX_CLASS(TTileBitmap, TBitmap)
 public:
  // Cols and Rows are held between 1 and the source's width and height, so
  // every tile is at least one pixel; an empty source gives an empty view.
  void Create(TSysBitmap* ASource, int32_t Cols, int32_t Rows, bool AOwnsSource);
  void Dispose() override;

  int32_t GetPixels(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  // The caller keeps the run inside the view; a run outside copies nothing.
  void GetPixels8(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels16(std::span<uint16_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels24(std::span<TFColor> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels32(std::span<TFColorA> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;

  TSysBitmap* Source = nullptr;
  int32_t TileWidth = 0, TileHeight = 0;
  bool OwnsSource = false;
  std::vector<bool> BorderColumns;  // one per column of the view

 private:
  // The source pixel of (X, Y) and whether Y is a border row.
  void MapTileCoord(int32_t X, int32_t Y, int32_t& SrcX, int32_t& SrcY, bool& BorderRow) const;
  template <class T>
  bool CopyRun(std::span<T> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count, int32_t Line);
};
