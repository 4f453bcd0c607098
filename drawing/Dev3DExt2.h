#pragma once
// Images on the GPU in tiles. A texture manager belongs to one GPU drawer and
// keeps pools of fixed-size textures (512 x 512 down to 64 x 64); a
// multi-texture cuts its source bitmap into tiles from those pools. Each tile
// carries a one-texel border holding its neighbours' edge texels (or the
// image's own edge repeated), so bilinear sampling never shows a seam; tiles
// given back by one image are reused by the next, most recently released
// first.
//
// Ownership (one counted reference per object, so every order of disposal
// releases each object exactly once):
// - the manager owns its pools and its lock; its MultiTextures list only
//   points (every multi-texture belongs to its creator, for images the image's
//   texture store);
// - a tile's one reference lies in its owner's Tiles while used and in its
//   pool's FreeTiles while free; AllTiles only points. A tile whose pool is
//   gone is freed by whoever gives it back;
// - the screen is not owned: the manager follows it through a screen event,
//   whose Screen the screen clears when it goes.
// Back references (a tile's Pool, a pool's and a multi-texture's Manager) are
// cleared by the object that goes, under its lock; the locks themselves are
// shared by counted reference, so the side that stays can still take them.
//
// Lock order: a multi-texture's TileLock, then the manager's Lock, then a
// pool's Lock (which is also its tiles' Lock). Drawing runs on the main thread;
// cutting and filling may also run on a loader thread.

#include <array>
#include <atomic>
#include <cstdint>

#include "core/SysObj.h"
#include "core/kxFloatTypes.h"
#include "core/kxLists.h"
#include "drawing/Dev3DApp2.h"

class TTextureManager6;
class TTileManager;
class TTextureTile;
class TMultiTexture6;

// The two treatments of an image's outer edge: smoothed by edge geometry, or
// the last texels repeated into the border. Tile borders always hold repeated
// edge texels; the multi-texture's EdgeSmoothing switch carries the choice.
enum TTextureBorderMode : uint8_t { tbm_Antialiase, tbm_RepeatLast };

class TTextureManager6 : public TRefObject {
  KX_CLASS(TTextureManager6, TRefObject)
 public:
  // The lock, the list and the nine pools; a nil screen asserts.
  void Create(T3DScreen* AScreen);
  // Multi-textures and pools lose their manager; the pools go (tiles in use
  // stay with their owners).
  void Dispose() override;

  // Appends a pool of W x H tiles; a seventeenth asserts and gives nil.
  TTileManager* AddPool(int32_t W, int32_t H);
  // The pool covering most of W x H (border included), then the least waste,
  // then the earliest; nil when nothing is covered. Caller holds Lock.
  TTileManager* BestTilePool(int32_t W, int32_t H) const;
  // The screen, nil once it is gone.
  T3DScreen* GetScreen() const { return ScreenLink ? ScreenLink->Screen : nullptr; }
  // The screen's frame counter (0 without a screen).
  uint32_t GetFrame() const;

  TCriticalSection* Lock = nullptr;
  TScreenEvent* ScreenLink = nullptr;  // owned; tells whether the screen lives
  int32_t MultiTextureCount = 0;       // must be 0 at disposal; nothing changes it
  std::array<TTileManager*, 16> Pools{};
  int32_t PoolCount = 0;
  TList* MultiTextures = nullptr;  // not owning; each knows its Index
  std::atomic<int32_t> AllocBusy{0};
};

// A pool of tiles of one size.
class TTileManager : public TRefObject {
  KX_CLASS(TTileManager, TRefObject)
 public:
  // A nil manager asserts.
  void Create(TTextureManager6* AManager, int32_t W, int32_t H);
  // Tiles lose their pool; the free ones are freed.
  void Dispose() override;
  // The most recently released free tile old enough, else a new one; UsedSize
  // := (min(W, TileW), min(H, TileH)). nil without manager or screen. The
  // caller gets the tile's reference.
  TTextureTile* GetTile(int32_t W, int32_t H);
  // Takes the caller's reference: the tile waits in FreeTiles (stale, not
  // loaded) for the next GetTile.
  void ReleaseTile(TTextureTile* Tile);

  TCriticalSection* Lock = nullptr;
  TTextureManager6* Manager = nullptr;  // nil once the manager is gone
  int32_t TileW = 0, TileH = 0;
  TList* FreeTiles = nullptr;  // owning
  TList* AllTiles = nullptr;   // not owning
};

// One texture of a pool; its content is a part of its owner's source.
class TTextureTile : public TCustomTexture {
  KX_CLASS(TTextureTile, TCustomTexture)
 public:
  // A TileW x TileH texture of the manager's screen, stale; a nil pool asserts.
  void Create(TTileManager* APool, T3DScreen* AScreen);
  // Leaves the pool's lists.
  void Dispose() override;
  // Copies the owner's source at SourcePos and repeats its edge texels into
  // the rest of UsedSize; LoadCallBack may stop it.
  void Fill(TBitmap* Bitmap) override;
  // Nothing while HoldUpload is set (the device texture is made first and
  // filled later).
  void UploadBitmap() override;
  // Makes the device texture (again when stale), then once per fill uploads
  // it ahead of drawing.
  void PreLoad() override;
  // Two textured triangles of the tile rectangle I (tile texels); image point
  // texel - Pos lands at Origin + x AxisX + y AxisY.
  void Draw(const T3DBasis& Basis, TFloatPoint Pos, const TFloatRect& I);

  TTileManager* Pool = nullptr;      // nil when the pool is gone
  TCriticalSection* Lock = nullptr;  // the pool's lock, a reference held
  TMultiTexture6* Owner = nullptr;
  TPoint SourcePos{};  // source position of texel (0, 0); the interior starts at (1, 1)
  TPoint UsedSize{};   // texels used, border included
  bool NeedsFill = false;
  bool Loaded = false;
  uint32_t ReleasedFrame = 0;
  bool HoldUpload = false;
};

class TMultiTexture6 : public TRefObject {
  KX_CLASS(TMultiTexture6, TRefObject)
 public:
  // Joins the manager's list; a nil manager asserts.
  void Create(TTextureManager6* AManager);
  // Gives the tiles back, frees the source and leaves the manager's list.
  void Dispose() override;

  // Source := a crop view of SourceRect of Bitmap (with Tiled, a view of
  // Bitmap cut into Cols x Rows tiles with borders); the old source and tiles
  // go, new tiles are cut at the next use. OwnsSource: the view owns Bitmap.
  void SetSource(TSysBitmap* Bitmap, bool AOwnsSource, const TRect& ASourceRect, int32_t Cols, int32_t Rows,
                 bool APremultiplied, bool Tiled);
  // Cuts the source into tiles (when there are none) and makes their device
  // textures without content.
  void AllocTiles();
  // Before every draw: cuts when needed, passes the switches on and fills the
  // stale tiles.
  void UpdateTiles();
  // UpdateTiles with uploads ahead of drawing instead of fills.
  void PreLoadTiles();
  // Draws SourceRect with image point Position at Offset and the two axes
  // (drawing units per source texel); Eye and EyeZ serve the smoothed edges.
  void Draw(TFloatPoint Offset, TFloatPoint Position, TFloatPoint Eye, float EyeZ, TFloatPoint AxisX,
            TFloatPoint AxisY);
  // Draws the source rectangle (SrcTL, SrcBR) through Basis.
  void DrawTiles(const T3DBasis& Basis, TFloatPoint Position, TFloatPoint Eye, float EyeZ, TFloatPoint SrcTL,
                 TFloatPoint SrcBR);
  // The modulation colour: Tint as 0x00RRGGBB when Tinted, else white.
  TColor TintColour() const;
  int32_t GetTileCount() const;
  // An index outside 0 .. count - 1 asserts and gives nil.
  TTextureTile* GetTile(int32_t Index) const;

  TTextureManager6* Manager = nullptr;     // nil once the manager is gone
  TCriticalSection* ManagerLock = nullptr;  // a reference held
  int32_t Index = -1;
  TList* Tiles = nullptr;  // owning, in cutting order
  bool Premultiplied = false;
  bool OwnsSource = false;
  TRect SourceRect{};
  TBitmap* Source = nullptr;  // owned view
  TCriticalSection* TileLock = nullptr;
  int32_t Alpha = 255;
  bool Nearest = false;
  bool Mipmapped = false;
  float Bias = 0;
  bool EdgeSmoothing = false;
  bool Tinted = false;
  std::array<uint8_t, 3> Tint{};  // blue, green, red
  int32_t LastEdgeFlags = 0;      // the edge flags of the last DrawTiles, or-ed (diagnostics)

 private:
  // Cuts [X, X + W) x [Y, Y + H) in bands, each left to right. Caller holds
  // TileLock and ManagerLock with a live manager.
  void SplitIntoTiles(int32_t X, int32_t Y, int32_t W, int32_t H);
  // Gives every tile back to its pool (or frees it when the pool is gone).
  void ReleaseTiles();
  // Shared by UpdateTiles and PreLoadTiles.
  void PrepareTiles(bool Preload);
};

// Swap-removes Item from L at its Index (the last entry moves into the slot
// and is renumbered through Renumber); an entry not at its index asserts with
// Line and is looked up instead, so the list never keeps a freed pointer.
template <class TRenumber>
void SwapRemove(TList* L, TObject* Item, int32_t Index, const char* Module, int32_t Line, TRenumber Renumber) {
  if (Index < 0 || Index >= L->GetCount() || L->GetItem(Index) != Item) {
    SYS_ASSERT(false, "", Module, Line);
    Index = L->IndexOf(Item);
    if (Index < 0) return;
  }
  const int32_t LastIndex = L->GetCount() - 1;
  TObject* Last = L->GetItem(LastIndex);
  L->SetItem(Index, Last);
  if (Last != Item) Renumber(Last, Index);
  L->Delete(LastIndex);
}

// Tile reuse: on in this system, with no delay in frames.
inline constexpr bool TileReuse = true;
inline constexpr uint32_t TileReuseDelay = 0;
