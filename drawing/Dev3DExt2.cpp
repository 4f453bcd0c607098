/*
 * Draws a bitmap of any size as a set of texture tiles taken from pools of fixed sizes. SetSource
 * wraps the bitmap, AllocTiles cuts it into tiles, PrepareTiles has stale tiles filled through
 * UploadBitmap and Fill, and DrawTiles clips each tile and draws it. Released tiles can wait in
 * their pool for another image. Locks nest in one order: a multi texture's TileLock, then the
 * manager's lock, then a pool's lock. Parents clear the back pointers of their children before
 * they go, and the children keep their own reference to the shared lock.
 */
#include "drawing/Dev3DExt2.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "core/kxLists.h"
#include "imaging/TileBitmap.h"
#include "imaging/jdLoadCallBack.h"
#include "imaging/kxPixelFormat.h"
#include "platform/StdOut.h"
#include "services/jdThreads2.h"

namespace {

constexpr const char* ModuleName = "Dev3DExt2";

// The pools every manager starts with, in creation order.
constexpr std::array<std::pair<int32_t, int32_t>, 9> InitialPools = {
    {{512, 512}, {512, 256}, {256, 512}, {256, 256}, {256, 128}, {128, 256}, {256, 64}, {64, 256}, {64, 64}}};

// True when a long fill may go on (no callback: always).
bool GoOn(TObject* Sender) {
  // The test and the call use one copy of the callback.
  const TPreloadCallBack C = LoadCallBack;
  return !C.Assigned() || C(Sender);
}

}  // namespace

// ---- TTextureManager6 ----

void TTextureManager6::Create(T3DScreen* AScreen) {
  TRefObject::Create();
  SYS_ASSERT(AScreen, "", ModuleName, 291);
  Lock = New<TCriticalSection>();
  ScreenLink = New<TScreenEvent>(AScreen, nullptr, nullptr);
  MultiTextures = New<TList>();
  for (const auto& [W, H] : InitialPools) AddPool(W, H);
}

void TTextureManager6::Dispose() {
  if (AllocBusy.load() > 0) platform::WriteStdLine("!!!!!!!!!! TTextureManager6 Dispose due AllocTiles");
  if (MultiTextureCount != 0)
    SYS_ASSERT(false, "Error: Multi Textures Count = " + std::to_string(MultiTextureCount), ModuleName, 340);
  if (Lock) {
    Lock->Enter();
    // Multi textures may outlive the manager. With Manager nil they no longer touch its list or
    // pools, and their own reference keeps this lock alive.
    for (int32_t I = 0; I < MultiTextures->GetCount(); ++I)
      static_cast<TMultiTexture6*>(MultiTextures->GetItem(I))->Manager = nullptr;
    for (int32_t I = 0; I < PoolCount; ++I) {
      TTileManager* P = Pools[size_t(I)];
      P->Lock->Enter();
      P->Manager = nullptr;
      P->Lock->Leave();
    }
    Free(std::exchange(MultiTextures, nullptr));
    // Disposing a pool detaches its tiles; those still held by a multi texture live on and are
    // freed there.
    for (int32_t I = 0; I < PoolCount; ++I) Free(std::exchange(Pools[size_t(I)], nullptr));
    PoolCount = 0;
    Lock->Leave();
    ::Release(std::exchange(Lock, nullptr));
  }
  Free(std::exchange(ScreenLink, nullptr));
  TRefObject::Dispose();
}

TTileManager* TTextureManager6::AddPool(int32_t W, int32_t H) {
  if (PoolCount >= int32_t(Pools.size())) {
    SYS_ASSERT(false, "", ModuleName, 285);
    return nullptr;
  }
  TTileManager* P = New<TTileManager>(this, W, H);
  Pools[size_t(PoolCount++)] = P;
  return P;
}

// Picks the pool whose tile covers most of W x H, and among equals the one that wastes least. For
// 302 x 202, both 512 x 512 and 512 x 256 cover 61004 texels; the first wastes 201140 and the
// second 70068, so 512 x 256 wins. On a full tie the pool added earlier stays.
TTileManager* TTextureManager6::BestTilePool(int32_t W, int32_t H) const {
  // Negative sides would multiply into a positive cover.
  if (W <= 0 || H <= 0) return nullptr;
  TTileManager* Best = nullptr;
  int64_t BestCovered = 0, BestWaste = 0;
  for (int32_t I = 0; I < PoolCount; ++I) {
    TTileManager* P = Pools[size_t(I)];
    const int64_t Covered = int64_t(std::min(W, P->TileW)) * std::min(H, P->TileH);
    const int64_t Waste = int64_t(P->TileW) * P->TileH - Covered;
    if (Covered > BestCovered || (Best && Covered == BestCovered && Waste < BestWaste)) {
      Best = P;
      BestCovered = Covered;
      BestWaste = Waste;
    }
  }
  return BestCovered > 0 ? Best : nullptr;
}

uint32_t TTextureManager6::GetFrame() const {
  T3DScreen* S = GetScreen();
  return S ? S->FrameCounter : 0;
}

// ---- TTileManager ----

void TTileManager::Create(TTextureManager6* AManager, int32_t W, int32_t H) {
  TRefObject::Create();
  SYS_ASSERT(AManager, "", ModuleName, 396);
  Lock = New<TCriticalSection>();
  Manager = AManager;
  TileW = W;
  TileH = H;
  FreeTiles = New<TList>();
  AllTiles = New<TList>();
}

void TTileManager::Dispose() {
  if (Lock) {
    Lock->Enter();
    // Tiles in use are detached too; a nil Pool tells ReleaseTiles to free them itself.
    for (int32_t I = 0; I < AllTiles->GetCount(); ++I) static_cast<TTextureTile*>(AllTiles->GetItem(I))->Pool = nullptr;
    // The free tiles have no other owner; their Pool is already nil, so they
    // leave no list while they go.
    FreeTiles->Clear();
    Free(std::exchange(FreeTiles, nullptr));
    Free(std::exchange(AllTiles, nullptr));
    Lock->Leave();
    ::Release(std::exchange(Lock, nullptr));
  }
  Manager = nullptr;
  TRefObject::Dispose();
}

// Returns nil when the manager or its screen is gone. Otherwise takes a free tile that has rested
// long enough, or makes a new one; AllTiles lists both used and free tiles.
TTextureTile* TTileManager::GetTile(int32_t W, int32_t H) {
  TTextureTile* T = nullptr;
  Lock->Enter();
  T3DScreen* S = Manager ? Manager->GetScreen() : nullptr;
  if (S) {
    const uint32_t Now = S->FrameCounter;
    for (int32_t I = FreeTiles->GetCount() - 1; I >= 0; --I) {
      auto* F = static_cast<TTextureTile*>(FreeTiles->GetItem(I));
      // Unsigned subtraction keeps the age right when the frame counter wraps: now 2, released at
      // 0xFFFFFFFE, gives 4.
      if (Now - F->ReleasedFrame >= TileReuseDelay) {
        T = F;
        FreeTiles->Delete(I);
        break;
      }
    }
    if (!T) {
      T = New<TTextureTile>(this, S);
      AllTiles->Add(T);
    }
    // May be smaller than the tile, and SplitIntoTiles steps by it: 302 x 202 in a 512 x 256 tile
    // uses {302, 202}, while a width of 1002 is cut to 512.
    T->UsedSize = {std::min(W, TileW), std::min(H, TileH)};
  }
  Lock->Leave();
  return T;
}

void TTileManager::ReleaseTile(TTextureTile* Tile) {
  if (!Tile) return;
  Lock->Enter();
  // The texels belong to the former image, so the next owner must have the tile filled again.
  Tile->Owner = nullptr;
  Tile->NeedsFill = true;
  Tile->Loaded = false;
  if (TileReuse) {
    Tile->ReleasedFrame = Manager ? Manager->GetFrame() : 0;
    FreeTiles->Add(Tile);
    Lock->Leave();
  } else {
    Lock->Leave();
    Free(Tile);  // leaves AllTiles itself
  }
}

// ---- TTextureTile ----

void TTextureTile::Create(TTileManager* APool, T3DScreen* AScreen) {
  TCustomTexture::Create(AScreen);
  SYS_ASSERT(APool, "", ModuleName, 489);
  if (APool) {
    Pool = APool;
    // Sharing the pool's lock by reference lets the tile still lock after the pool has gone.
    Lock = APool->Lock;
    ::AddRef(Lock);
    SetSize(APool->TileW, APool->TileH);
  }
  NeedsFill = true;
}

void TTextureTile::Dispose() {
  if (Lock) {
    Lock->Enter();
    // Tested under the lock, because the pool's Dispose clears this field under the same lock.
    if (Pool) {
      Pool->AllTiles->Remove(this);
      Pool->FreeTiles->Remove(this);
      Pool = nullptr;
    }
    Lock->Leave();
    ::Release(std::exchange(Lock, nullptr));
  }
  Owner = nullptr;
  TCustomTexture::Dispose();
}

// Fills level 0 from the source and makes each further level from the one before. All levels
// therefore stay locked until the loop ends. HoldUpload lets AllocTiles make the device texture
// without its content.
void TTextureTile::UploadBitmap() {
  if (HoldUpload || Uploaded) return;
  Uploaded = true;
  // Only the used area of each level is filled, mipmapped and uploaded: an
  // edge tile of a large image uses a few rows or columns of its texture, and
  // the rest keeps the device texture's transparent black. The fill and the
  // halving write every texel of the used area, so the levels are locked
  // for overwriting (a new texture clears only the rest).
  const int32_t L = std::min(DeviceTexture->GetLevelCount(), 16);
  std::array<TBitmap*, 16> Locked{};
  int32_t N = 0;
  TSysBitmapPrem* View = nullptr;
  int32_t W = std::clamp(UsedSize.X, 1, TextureWidth), H = std::clamp(UsedSize.Y, 1, TextureHeight);
  for (int32_t I = 0; I < L; ++I) {
    if (I > 0) {
      // Rounding up keeps the last odd row or column: a used width of 302 gives 151, 76, 38, and a
      // height of 202 gives 101, 51, 26.
      W = std::max((W + 1) / 2, 1);
      H = std::max((H + 1) / 2, 1);
    }
    // Rows count from the top of the texture: LockLevel takes bottom-up
    // rectangles of the level-0 height.
    TBitmap* B = nullptr;
    // With TextureHeight 256 and a used area of 302 x 202, level 0 locks {0, 54, 302, 256} and
    // level 1 locks {0, 155, 151, 256}.
    if (!LockLevel({0, TextureHeight - H, W, TextureHeight}, I, B, Kind == tt_Managed)) {
      // Lets a later call try again; the levels locked so far are still unlocked below.
      Uploaded = false;
      break;
    }
    Locked[size_t(N++)] = B;
    if (I > 0) {
      auto* Up = static_cast<TSysBitmap*>(Locked[size_t(I) - 1]);
      if (B->InheritsFrom(TSysBitmap::ClassInfo()) && Up->InheritsFrom(TSysBitmap::ClassInfo()) &&
          GetBytesPerPixel(B) == 4 && GetBytesPerPixel(Up) == 4)
        HalveTileLevel(static_cast<TSysBitmap*>(B), Up);
      else
        MakeMipLevel(B, Up);
      continue;
    }
    auto* SB = B->InheritsFrom(TSysBitmap::ClassInfo()) ? static_cast<TSysBitmap*>(B) : nullptr;
    if (Premultiplied && SB && GetBytesPerPixel(B) == 4) {
      // The view lies over the locked level's own scan lines, so Fill writes straight into the
      // level but in the premultiplied format.
      View = New<TSysBitmapPrem>(TSize{B->GetWidth(), B->GetHeight()}, pfA8R8G8B8Premul, SB->GetScanLines(),
                                 SB->GetStride());
      Fill(View);
    } else {
      Fill(B);
    }
  }
  while (N > 0) {
    --N;
    UnlockLevel(Locked[size_t(N)], N);
  }
  Free(View);
}

// Copies the tile's part of the source and repeats the source's outer texels over the rest of the
// used area. Every early return leaves NeedsFill set, so PrepareTiles fills the tile again next
// time.
void TTextureTile::Fill(TBitmap* Bitmap) {
  auto* B = Bitmap && Bitmap->InheritsFrom(TSysBitmap::ClassInfo()) && GetBytesPerPixel(Bitmap) == 4
                ? static_cast<TSysBitmap*>(Bitmap)
                : nullptr;
  TBitmap* Src = Owner ? Owner->Source : nullptr;
  // With no usable bitmap both sizes are 0, so ClearRows loops over nothing and never touches the
  // nil B.
  const int32_t UW = B ? std::min(UsedSize.X, B->GetWidth()) : 0, UH = B ? std::min(UsedSize.Y, B->GetHeight()) : 0;
  // The part of the used area the source covers (which the copy writes);
  // the rest repeats its edge.
  TRect R{};
  // The source's bounds in tile coordinates. A 300 x 200 source at SourcePos {-1, -1} gives {1, 1,
  // 301, 201}; in a used area of 302 x 202 that leaves a border of one texel on each side to be
  // repeated.
  const TRect Covered{-SourcePos.X, -SourcePos.Y, Src ? Src->GetWidth() - SourcePos.X : 0,
                      Src ? Src->GetHeight() - SourcePos.Y : 0};
  const bool Covers = Src && IntersectRects(R, {0, 0, UW, UH}, Covered);
  // Every texel of the used area is written, so the bitmap may be the
  // texture's own memory as it was: where a fill stops (or no source
  // covers) the unwritten texels become transparent black. Clears rows
  // [Y0, Y1), but for their covered texels where KeepCovered.
  auto ClearRows = [&](int32_t Y0, int32_t Y1, bool KeepCovered) {
    for (int32_t Y = Y0; Y < Y1; ++Y) {
      uint8_t* Row = B->ScanLine(Y);
      if (KeepCovered && Covers && Y >= R.Top && Y < R.Bottom) {
        std::memset(Row, 0, size_t(R.Left) * 4);
        std::memset(Row + size_t(R.Right) * 4, 0, size_t(UW - R.Right) * 4);
      } else {
        std::memset(Row, 0, size_t(UW) * 4);
      }
    }
  };
  if (!GoOn(this)) return ClearRows(0, UH, false);
  if (!B) {
    SYS_ASSERT(false, "", ModuleName, 195);
    return;
  }
  if (Src) B->CopyRect({0, 0, UW, UH}, Src, SourcePos, 0);
  // The covered texels are valid after the copy, so a stop from here on keeps them.
  if (Src && !GoOn(this)) return ClearRows(0, UH, true);
  if (Covers) {
    // Asked before every row, so a caller can stop a long fill.
    for (int32_t Y = R.Top; Y < R.Bottom; ++Y) {
      if (!GoOn(this)) {
        // Rows from R.Top up to Y are complete. Those above have not been written yet, and those
        // from Y on lack their sides.
        ClearRows(0, R.Top, false);
        return ClearRows(Y, UH, true);
      }
      auto* Row = reinterpret_cast<uint32_t*>(B->ScanLine(Y));
      std::fill(Row, Row + R.Left, Row[R.Left]);
      std::fill(Row + R.Right, Row + UW, Row[R.Right - 1]);
    }
    const size_t RowBytes = size_t(UW) * 4;
    // Row R.Top already has its sides filled, so copying it whole fills the corners as well.
    for (int32_t Y = 0; Y < R.Top; ++Y) {
      if (!GoOn(this)) {
        ClearRows(Y, R.Top, false);
        return ClearRows(R.Bottom, UH, false);
      }
      std::memcpy(B->ScanLine(Y), B->ScanLine(R.Top), RowBytes);
    }
    for (int32_t Y = R.Bottom; Y < UH; ++Y) {
      if (!GoOn(this)) return ClearRows(Y, UH, false);
      std::memcpy(B->ScanLine(Y), B->ScanLine(R.Bottom - 1), RowBytes);
    }
  } else {
    ClearRows(0, UH, false);
  }
  // Reached when the whole used area is written, also when it is all transparent for want of a
  // source. New content must be preloaded again.
  NeedsFill = false;
  Loaded = false;
}

void TTextureTile::PreLoad() {
  // UploadBitmap returns at once while Uploaded is set, so a stale tile must clear it first.
  if (NeedsFill) Uploaded = false;
  if (!CreateDeviceTexture() || Loaded) return;
  TCustomTexture::PreLoad();
  SleepMs(1);
  Loaded = true;
  // Reports the tile to the callback; the answer is not used here.
  GoOn(this);
}

void TTextureTile::Draw(const T3DBasis& Basis, TFloatPoint Pos, const TFloatRect& I) {
  if (Opacity == 0 || !Owner || !Screen || !Screen->IsReady()) return;
  // Maps tile texels to space. Pos is the position less SourcePos, so with Position 0 and
  // SourcePos 509, texel 1 becomes 510 steps along AxisX.
  auto Map = [&](float X, float Y) {
    X -= Pos.X;
    Y -= Pos.Y;
    return T3DPoint{Basis.Origin.X + X * Basis.AxisX.X + Y * Basis.AxisY.X,
                    Basis.Origin.Y + X * Basis.AxisX.Y + Y * Basis.AxisY.Y,
                    Basis.Origin.Z + X * Basis.AxisX.Z + Y * Basis.AxisY.Z};
  };
  const TColor C = TColor(Opacity) << 24 | Owner->TintColour();
  Nearest = Owner->Nearest;
  TVertexBuffer* VB = Screen->QuadBuffer;
  // The quad buffer belongs to the screen, so Modulate is put back to false after the flush.
  VB->Modulate = Owner->Tinted;
  TCustomTexture* const Tx[1] = {this};
  VB->Begin(Tx, 1);
  // Corners as the screen's coloured quads take them: (left, bottom),
  // (left, top), (right, bottom), (right, top).
  const TFloatPoint T0{I.Left, I.Bottom}, T1{I.Left, I.Top}, T2{I.Right, I.Bottom}, T3{I.Right, I.Top};
  const T3DPoint P0 = Map(T0.X, T0.Y), P1 = Map(T1.X, T1.Y), P2 = Map(T2.X, T2.Y), P3 = Map(T3.X, T3.Y);
  // The two triangles share the edge from T1 to T2 and wind the same way.
  VB->AddTexturedTriangle({&T0, 1}, {&T1, 1}, {&T2, 1}, P0, P1, P2, C, C, C, 1);
  VB->AddTexturedTriangle({&T2, 1}, {&T1, 1}, {&T3, 1}, P2, P1, P3, C, C, C, 1);
  VB->Flush();
  VB->Modulate = false;
  Loaded = true;
}

// ---- TMultiTexture6 ----

void TMultiTexture6::Create(TTextureManager6* AManager) {
  TRefObject::Create();
  SYS_ASSERT(AManager, "", ModuleName, 671);
  TileLock = New<TCriticalSection>();
  Tiles = New<TList>();
  Alpha = 255;
  // Without a manager ManagerLock stays nil, which AllocTiles and Dispose test.
  if (!AManager) return;
  Manager = AManager;
  ManagerLock = AManager->Lock;
  ::AddRef(ManagerLock);
  ManagerLock->Enter();
  // The place in the list is kept so that Dispose can leave without a search; when the removal
  // moves another multi texture into the gap, that one's Index is updated.
  Index = AManager->MultiTextures->Add(this);
  ManagerLock->Leave();
}

void TMultiTexture6::Dispose() {
  if (TileLock) {
    // Tiles go back first, while their pools can still take them, and TileLock is freed last
    // because the steps before need it.
    TileLock->Enter();
    ReleaseTiles();
    TileLock->Leave();
  }
  Free(std::exchange(Tiles, nullptr));
  Free(std::exchange(Source, nullptr));
  if (ManagerLock) {
    ManagerLock->Enter();
    if (Manager)
      SwapRemove(Manager->MultiTextures, this, Index, ModuleName, 701,
                 [](TObject* Moved, int32_t At) { static_cast<TMultiTexture6*>(Moved)->Index = At; });
    Manager = nullptr;
    ManagerLock->Leave();
    ::Release(std::exchange(ManagerLock, nullptr));
  }
  Free(std::exchange(TileLock, nullptr));
  TRefObject::Dispose();
}

// The caller holds TileLock. Each tile goes back to its pool, or is freed if the pool has gone.
void TMultiTexture6::ReleaseTiles() {
  if (!Tiles) return;
  for (int32_t I = 0; I < Tiles->GetCount(); ++I) {
    auto* T = static_cast<TTextureTile*>(Tiles->GetItem(I));
    if (!T) continue;
    // The pool's lock keeps the pool from going while the tile joins it.
    TCriticalSection* L = T->Lock;
    // L is a local copy because ReleaseTile may free the tile, and the lock must still be left
    // afterwards. ReleaseTile enters the same lock again, so it has to be recursive.
    if (L) L->Enter();
    TTileManager* P = T->Pool;
    if (P) P->ReleaseTile(T);
    if (L) L->Leave();
    // The tile may hold the last reference to the lock, so it is freed after the lock is left.
    if (!P) Free(T);
  }
  // An empty list is also what makes AllocTiles split the source anew.
  Tiles->ResetItems();
}

void TMultiTexture6::SetSource(TSysBitmap* Bitmap, bool AOwnsSource, const TRect& ASourceRect, int32_t Cols,
                               int32_t Rows, bool APremultiplied, bool Tiled) {
  const bool Empty = ASourceRect.Right <= ASourceRect.Left || ASourceRect.Bottom <= ASourceRect.Top;
  const bool Inside = Bitmap && ASourceRect.Left >= 0 && ASourceRect.Top >= 0 &&
                      ASourceRect.Right <= Bitmap->GetWidth() && ASourceRect.Bottom <= Bitmap->GetHeight();
  // A refused call leaves the old source and tiles in place. An owned bitmap is freed even then,
  // so the caller must not use it afterwards.
  if (!Bitmap || Empty || !Inside) {
    SYS_ASSERT(Bitmap, "", ModuleName, 741);
    if (Bitmap) SYS_ASSERT(!Empty, "", ModuleName, 742);
    if (Bitmap && !Empty) SYS_ASSERT(Inside, "", ModuleName, 743);
    if (AOwnsSource) Free(Bitmap);
    return;
  }
  TileLock->Enter();
  ReleaseTiles();
  Free(std::exchange(Source, nullptr));
  OwnsSource = AOwnsSource;
  SourceRect = ASourceRect;
  Premultiplied = APremultiplied;
  if (Tiled)
    Source = New<TTileBitmap>(Bitmap, Cols, Rows, AOwnsSource);
  else
    Source = New<TCropBitmap>(ASourceRect, Bitmap, AOwnsSource);
  TileLock->Leave();
}

// Covers the area row by row, recursing to the right of each tile at that tile's height. The 2
// extra texels are a border of one on each side, holding the neighbouring texels for filtering
// across seams. For 1000 x 700 the first tile is 512 x 512 and shows 510 x 510; the rest of its
// row is 490 wide. The next row starts at 510, is 190 high and takes 512 x 256 tiles, four tiles
// in all. The caller holds TileLock and ManagerLock.
void TMultiTexture6::SplitIntoTiles(int32_t X, int32_t Y, int32_t W, int32_t H) {
  while (H > 0 && Manager) {
    TTileManager* Pool = Manager->BestTilePool(W + 2, H + 2);
    if (!Pool || !Pool->Manager) return;
    TTextureTile* T = Pool->GetTile(W + 2, H + 2);
    if (!T) {
      SYS_ASSERT(false, "", ModuleName, 772);
      return;
    }
    // A reused tile still has its former owner's settings, so they are replaced before its device
    // texture is asked for.
    T->SetMipmapping(Mipmapped);
    T->SetPremultiplied(Premultiplied);
    T->Owner = this;
    T->SourcePos = {X - 1, Y - 1};
    Tiles->Add(T);
    const int32_t TW = T->UsedSize.X - 2, TH = T->UsedSize.Y - 2;
    if (TW < W) SplitIntoTiles(X + TW, Y, W - TW, TH);
    Y += TH;
    H -= TH;
  }
}

void TMultiTexture6::AllocTiles() {
  if (!ManagerLock) return;
  ManagerLock->Enter();
  const bool HasManager = Manager != nullptr;
  if (HasManager) Manager->AllocBusy.fetch_add(1);
  // Left before TileLock is taken: PrepareTiles comes here holding TileLock, so waiting for it
  // with ManagerLock held could deadlock.
  ManagerLock->Leave();
  if (!HasManager) return;
  TileLock->Enter();
  if (Tiles->GetCount() == 0 && Source) {
    ManagerLock->Enter();
    // Manager is tested again because it may have been disposed while the lock was free.
    if (Manager) SplitIntoTiles(0, 0, Source->GetWidth(), Source->GetHeight());
    ManagerLock->Leave();
    // Device textures now, their content at the next UpdateTiles.
    for (int32_t I = 0; I < Tiles->GetCount(); ++I) {
      auto* T = static_cast<TTextureTile*>(Tiles->GetItem(I));
      T->HoldUpload = true;
      try {
        T->CreateDeviceTexture();
      } catch (...) {
        // The tile stays without a device texture and is made at the next draw.
      }
      // Reset after a failure too, or the tile would never upload its content.
      T->HoldUpload = false;
    }
  }
  TileLock->Leave();
  ManagerLock->Enter();
  if (Manager)
    Manager->AllocBusy.fetch_sub(1);
  else
    platform::WriteStdLine("!!!!!!!!!! fTexMan removed due AllocTiles");
  ManagerLock->Leave();
}

void TMultiTexture6::PrepareTiles(bool Preload) {
  TileLock->Enter();
  // AllocTiles enters TileLock again on the same thread, so this lock must be recursive as well.
  if (Tiles->GetCount() == 0) AllocTiles();
  for (int32_t I = 0; I < Tiles->GetCount(); ++I) {
    auto* T = static_cast<TTextureTile*>(Tiles->GetItem(I));
    // Passed on each time, so changed settings also reach tiles that already exist.
    T->SetMipmapping(Mipmapped);
    T->MipBias = Bias;
    T->SetPremultiplied(Premultiplied);
    try {
      if (Preload) {
        T->PreLoad();
      } else if (T->NeedsFill) {
        T->Uploaded = false;
        T->CreateDeviceTexture();
      }
    } catch (...) {
      // Stays stale; tried again at the next draw.
    }
  }
  TileLock->Leave();
}

void TMultiTexture6::UpdateTiles() { PrepareTiles(false); }

void TMultiTexture6::PreLoadTiles() { PrepareTiles(true); }

void TMultiTexture6::Draw(TFloatPoint Offset, TFloatPoint Position, TFloatPoint Eye, float EyeZ, TFloatPoint AxisX,
                          TFloatPoint AxisY) {
  T3DBasis B{};
  // The image lies flat at depth 0. The last vector is the cross product of the axes: (2, 0) and
  // (0, 3) give a depth component of 6.
  Basis3DInit(B, {Offset.X, Offset.Y, 0}, {AxisX.X, AxisX.Y, 0}, {AxisY.X, AxisY.Y, 0},
              {0, 0, AxisX.X * AxisY.Y - AxisX.Y * AxisY.X});
  DrawTiles(B, Position, Eye, EyeZ, {float(SourceRect.Left), float(SourceRect.Top)},
            {float(SourceRect.Right), float(SourceRect.Bottom)});
}

void TMultiTexture6::DrawTiles(const T3DBasis& Basis, TFloatPoint Position, TFloatPoint Eye, float EyeZ,
                               TFloatPoint SrcTL, TFloatPoint SrcBR) {
  LastEdgeFlags = 0;
  if (Alpha == 0) return;
  UpdateTiles();
  TileLock->Enter();
  const TColor RGB = TintColour();
  for (int32_t K = 0; K < Tiles->GetCount(); ++K) {
    auto* T = static_cast<TTextureTile*>(Tiles->GetItem(K));
    T->Opacity = uint8_t(std::clamp(Alpha, 0, 255));
    const float SX = float(T->SourcePos.X), SY = float(T->SourcePos.Y);
    const TFloatRect R{SrcTL.X - SX, SrcTL.Y - SY, SrcBR.X - SX, SrcBR.Y - SY};
    const TFloatRect I{std::max(R.Left, 1.0f), std::max(R.Top, 1.0f), std::min(R.Right, float(T->UsedSize.X - 1)),
                       std::min(R.Bottom, float(T->UsedSize.Y - 1))};
    if (I.Right <= I.Left || I.Bottom <= I.Top) continue;
    int32_t Flags = 0;
    if (EdgeSmoothing && !Nearest) {
      // A flag is set where the image's own edge lies in this tile, so seams between tiles are not
      // smoothed. In the example above the first tile gets the left flag and the second the right
      // one.
      if (R.Left >= 1) Flags |= 1;
      if (R.Top >= 1) Flags |= 2;
      if (R.Right <= float(T->UsedSize.X - 1)) Flags |= 4;
      if (R.Bottom <= float(T->UsedSize.Y - 1)) Flags |= 8;
    }
    LastEdgeFlags |= Flags;
    const TFloatPoint Pos{Position.X - SX, Position.Y - SY};
    T3DScreen* S = T->Screen;
    if (Flags && S && S->IsReady()) {
      TSmoothGrid G;
      S->BuildSmoothGrid(G, Basis, Flags, Pos, Eye, EyeZ, I.TopLeft(), I.BottomRight());
      const TColor C = TColor(T->Opacity) << 24 | RGB;
      T->Nearest = Nearest;
      TCustomTexture* const Tx[1] = {T};
      S->DrawSmoothQuad(Tx, 1, G, C, C, C, C, Flags);
      T->Loaded = true;
    } else if (!Flags) {
      T->Draw(Basis, Pos, I);
    }
  }
  TileLock->Leave();
}

// Tint[0] is the lowest byte: {1, 2, 3} gives 0x030201. The top byte is left at 0 for the callers,
// who put the opacity there.
TColor TMultiTexture6::TintColour() const {
  return Tinted ? (TColor(Tint[2]) << 16 | TColor(Tint[1]) << 8 | Tint[0]) : 0xFFFFFFu;
}

int32_t TMultiTexture6::GetTileCount() const { return Tiles ? Tiles->GetCount() : 0; }

// Takes no lock and passes no ownership, so the result holds only until the tiles are next
// released.
TTextureTile* TMultiTexture6::GetTile(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= GetTileCount()) {
    SYS_ASSERT(false, "", ModuleName, 909);
    return nullptr;
  }
  return static_cast<TTextureTile*>(Tiles->GetItem(AIndex));
}
