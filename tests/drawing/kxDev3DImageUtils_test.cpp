// Texture tiles and image textures on the GPU screen (CPU renderer,
// headless): the pool choice, cutting images into bordered tiles, filling
// them, reuse of given-back tiles, the image's texture store, and disposal of
// image, manager, screen and device in every order (objects counted, and the
// sanitizer watching for double frees). A recording renderer counts the
// device textures made and can free the manager while tiles are made.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/jdScreen.h"
#include "app/macos/CocoaFormManager.h"
#include "core/kxLists.h"
#include "drawing/Dev3DExt2.h"
#include "drawing/kxDev3DImageUtils.h"
#include "drawing/metal/ShaderTexts.h"
#include "drawing/metal/metalWrapper2.h"
#include "imaging/SysBitmap.h"
#include "imaging/jdLoadCallBack.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "platform/headless/HeadlessWindows.h"
#include "tests/TestSupport.h"

namespace {

using Bgra = std::array<uint8_t, 4>;

TTextureManager6* ManagerToFree = nullptr;  // freed by the renderer's next CreateTexture

class TTileRenderer : public TMetalRenderer {
  KX_CLASS(TTileRenderer, TMetalRenderer)
 public:
  T3DTexture* CreateTexture(TTextureType Kind, TSize Size, TSize TextureSize, bool Mipmapped) override {
    ++TexturesMade;
    if (TTextureManager6* M = std::exchange(ManagerToFree, nullptr)) Free(M);
    return TMetalRenderer::CreateTexture(Kind, Size, TextureSize, Mipmapped);
  }
  int32_t TexturesMade = 0;
};

class TTileEngine : public TMetalEngine {
  KX_CLASS(TTileEngine, TMetalEngine)
 public:
  T3DRenderer* CreateRenderer(TDrawDevice* ADevice, const TRendererParams&) override {
    return New<TTileRenderer>(ADevice);
  }
};
T3DEngine* NewTileEngine() { return New<TTileEngine>(); }

// Distinct opaque texels: B = x, G = y, R = (x * 7 + y * 13) & 255.
Bgra SourceTexel(int32_t X, int32_t Y) {
  return {uint8_t(X), uint8_t(Y), uint8_t((X * 7 + Y * 13) & 255), 255};
}

TImage* NewImage(int32_t W, int32_t H) {
  auto* B = New<TDirectBitmap>(W, H, pfA8R8G8B8);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const Bgra T = SourceTexel(X, Y);
      std::memcpy(&B->Pixels32[size_t(Y)][size_t(X)], T.data(), 4);
    }
  return ImageFromBitmapFunc(B, true, u"tiles");
}

// A window of W x H, its device, a screen on the tile engine and a manager.
class TileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShaderTexts::RegisterRendererTexts();
    ShaderTexts::RegisterOperatorTexts();
    FreeEngine();
    AllocEngineFunc = NewTileEngine;
  }
  void Open(int32_t W, int32_t H) {
    kxtest::HookGuard<platform::Windowing*> Keep(platform::WindowingHook);
    Wrapper = NewViewWrapper({}, {}, {}, {}, true);
    Wrapper->View->Native().SetFrame(platform::CGRectMake(0, 0, W, H));
    Device = New<TDrawDevice>(int64_t(Wrapper->Index));
    Device->SetViewport({0, 0, W, H}, {0, 0}, false);
    S = New<T3DScreen>();
    S->SetDrawDevice(Device);
    M = New<TTextureManager6>(S);
  }
  // Frees what is left of the window, device, screen and manager.
  void Close() {
    Free(std::exchange(M, nullptr));
    Free(std::exchange(S, nullptr));
    Free(std::exchange(Device, nullptr));
    Free(std::exchange(Wrapper, nullptr));
    FreeEngine();
    FreeScreen();  // read for the refresh rate
    while (ViewWrapperList->GetCount() > WrappersBefore) Free(ViewWrapperList->Extract(ViewWrapperList->GetCount() - 1));
  }
  void TearDown() override {
    Close();
    AllocEngineFunc = Saved;
  }
  TTileRenderer* R() { return static_cast<TTileRenderer*>(S->Renderer); }
  // The image's texture for this manager, drawn 1:1 at (X, Y) in one scene,
  // mipmapped as the GPU drawer draws.
  TImageTex* Draw(TImage* Image, float X, float Y) {
    TImageTex* T = GetImageTex(GetImageTexStore(Image), M, Image);
    T->Mipmapped = true;
    S->BeginScene();
    T->Draw({X, Y}, {0, 0}, {0, 0}, 1, {1, 0}, {0, 1});
    S->EndScene(true);
    return T;
  }
  Bgra Pixel(uint32_t X, uint32_t Y) {
    const auto& Sink = *static_cast<TMetalRenderer*>(S->Renderer)->GetContext()->Sink;
    const auto& F = Sink.ReadFrame();
    const size_t I = (size_t(Y) * Sink.FrameWidth() + X) * 4;
    return {F[I], F[I + 1], F[I + 2], F[I + 3]};
  }
  static Bgra Texel(TTextureTile* T, uint32_t X, uint32_t Y) {
    Bgra P{};
    static_cast<TMetalTex*>(T->DeviceTexture)->Texture->GetBytes(P.data(), 4, 0, platform::gpu::MakeRegion(X, Y, 1, 1),
                                                                0);
    return P;
  }

  const TAllocEngineFunc Saved = AllocEngineFunc;
  const int32_t WrappersBefore = ViewWrapperList->GetCount();
  TViewWrapper* Wrapper = nullptr;
  TDrawDevice* Device = nullptr;
  T3DScreen* S = nullptr;
  TTextureManager6* M = nullptr;
};

TEST_F(TileTest, PoolChoiceCoversMostThenWastesLeastThenComesFirst) {
  Open(8, 8);
  struct Case {
    int32_t W, H, TileW, TileH;  // 0 x 0: no pool
  };
  for (const Case& C : {Case{22, 22, 64, 64}, Case{602, 102, 512, 256}, Case{92, 102, 256, 128},
                        Case{10, 2050, 256, 512}, Case{2050, 2050, 512, 512}, Case{0, 40, 0, 0}, Case{40, 0, 0, 0},
                        Case{-5, -5, 0, 0}}) {
    M->Lock->Enter();
    TTileManager* P = M->BestTilePool(C.W, C.H);
    M->Lock->Leave();
    if (C.TileW == 0) {
      EXPECT_EQ(P, nullptr) << C.W << " x " << C.H;
      continue;
    }
    ASSERT_NE(P, nullptr) << C.W << " x " << C.H;
    EXPECT_EQ(P->TileW, C.TileW) << C.W << " x " << C.H;
    EXPECT_EQ(P->TileH, C.TileH) << C.W << " x " << C.H;
  }
  // A later pool of the same size ties with the earlier one and loses.
  TTileManager* Again = M->AddPool(256, 128);
  EXPECT_EQ(M->PoolCount, 10);
  TTileManager* P = M->BestTilePool(92, 102);
  EXPECT_NE(P, Again);
  EXPECT_EQ(P, M->Pools[4]);
  // Sixteen at most.
  for (int I = 10; I < 16; ++I) EXPECT_NE(M->AddPool(32, 32), nullptr);
  kxtest::ExpectAssertions Expected;
  kxtest::StdOutCapture Out;
  EXPECT_EQ(M->AddPool(32, 32), nullptr);
  EXPECT_EQ(M->PoolCount, 16);
  EXPECT_NE(Out.Text().find("Dev3DExt2 line:285"), std::string::npos) << Out.Text();
}

TEST_F(TileTest, SmallImageIsOneBorderedTileDrawnExactly) {
  Open(40, 40);
  TImage* Img = NewImage(20, 20);
  TImageTex* T = Draw(Img, 7, 9);
  ASSERT_EQ(T->GetTileCount(), 1);
  TTextureTile* Tile = T->GetTile(0);
  EXPECT_EQ(Tile->Pool->TileW, 64);
  EXPECT_EQ(Tile->Pool->TileH, 64);
  EXPECT_EQ(Tile->UsedSize.X, 22);
  EXPECT_EQ(Tile->UsedSize.Y, 22);
  EXPECT_EQ(Tile->SourcePos.X, -1);
  EXPECT_EQ(Tile->SourcePos.Y, -1);
  EXPECT_FALSE(Tile->NeedsFill);
  EXPECT_TRUE(Tile->Loaded);
  // Interior = the image; the border repeats the edge texels, corners too.
  for (uint32_t Y = 0; Y < 22; ++Y)
    for (uint32_t X = 0; X < 22; ++X) {
      const int32_t SX = std::clamp<int32_t>(int32_t(X) - 1, 0, 19), SY = std::clamp<int32_t>(int32_t(Y) - 1, 0, 19);
      ASSERT_EQ(Texel(Tile, X, Y), SourceTexel(SX, SY)) << X << "," << Y;
    }
  for (uint32_t Y = 0; Y < 20; ++Y)
    for (uint32_t X = 0; X < 20; ++X) ASSERT_EQ(Pixel(7 + X, 9 + Y), SourceTexel(int32_t(X), int32_t(Y))) << X << "," << Y;
  // Mipmapped over the used area: level 1 texel (3, 4) is the mean of tile
  // texels (6..7, 8..9), that is image texels (5..6, 7..8).
  ASSERT_EQ(Tile->DeviceTexture->GetLevelCount(), 7);
  Bgra L1{};
  static_cast<TMetalTex*>(Tile->DeviceTexture)->Texture->GetBytes(L1.data(), 4, 0, platform::gpu::MakeRegion(3, 4, 1, 1), 1);
  for (size_t C = 0; C < 4; ++C)
    EXPECT_EQ(L1[C], (SourceTexel(5, 7)[C] + SourceTexel(6, 7)[C] + SourceTexel(5, 8)[C] + SourceTexel(6, 8)[C]) >> 2) << C;
  EXPECT_EQ(Pixel(6, 9), (Bgra{255, 255, 255, 255}));
  EXPECT_EQ(Pixel(27, 28), (Bgra{255, 255, 255, 255}));
  // The one entry of this manager is found again.
  EXPECT_EQ(GetImageTex(GetImageTexStore(Img), M, Img), T);
  EXPECT_EQ(GetImageTexStore(Img)->GetCount(), 1);
  Free(Img);
}

TEST_F(TileTest, WideImageIsCutIntoBandsLeftToRightWithoutSeams) {
  Open(640, 120);
  TImage* Img = NewImage(600, 100);
  TImageTex* T = Draw(Img, 3, 5);
  struct Want {
    int32_t TileW, TileH, UsedW, UsedH, SourceX, SourceY;
  };
  const std::vector<Want> Tiles = {{512, 256, 512, 102, -1, -1}, {256, 128, 92, 102, 509, -1}};
  ASSERT_EQ(T->GetTileCount(), int32_t(Tiles.size()));
  for (size_t I = 0; I < Tiles.size(); ++I) {
    TTextureTile* Tile = T->GetTile(int32_t(I));
    EXPECT_EQ(Tile->Pool->TileW, Tiles[I].TileW) << I;
    EXPECT_EQ(Tile->Pool->TileH, Tiles[I].TileH) << I;
    EXPECT_EQ(Tile->UsedSize.X, Tiles[I].UsedW) << I;
    EXPECT_EQ(Tile->UsedSize.Y, Tiles[I].UsedH) << I;
    EXPECT_EQ(Tile->SourcePos.X, Tiles[I].SourceX) << I;
    EXPECT_EQ(Tile->SourcePos.Y, Tiles[I].SourceY) << I;
  }
  // The neighbours' borders hold each other's edge texels.
  EXPECT_EQ(Texel(T->GetTile(0), 511, 40), SourceTexel(510, 39));
  EXPECT_EQ(Texel(T->GetTile(1), 0, 40), SourceTexel(509, 39));
  for (uint32_t Y = 0; Y < 100; ++Y)
    for (uint32_t X = 0; X < 600; ++X) ASSERT_EQ(Pixel(3 + X, 5 + Y), SourceTexel(int32_t(X), int32_t(Y))) << X << "," << Y;
  kxtest::ExpectAssertions Expected;
  kxtest::StdOutCapture Out;
  EXPECT_EQ(T->GetTile(2), nullptr);
  EXPECT_EQ(T->GetTile(-1), nullptr);
  EXPECT_EQ(Expected.Count(), 2);
  EXPECT_NE(Out.Text().find("Dev3DExt2 line:909"), std::string::npos) << Out.Text();
  Free(Img);
}

// The load callback answers from a script: True while Allowed > 0 (counting
// down), then False.
int32_t Allowed = 0, Asked = 0;
bool ScriptedCallBack(void*, TObject*) {
  ++Asked;
  return Allowed-- > 0;
}

TEST_F(TileTest, LoadCallBackStopsTheFillAndTheNextDrawFinishesIt) {
  Open(40, 40);
  TImage* Img = NewImage(20, 20);
  TImageTex* T = GetImageTex(GetImageTexStore(Img), M, Img);
  kxtest::HookGuard<TPreloadCallBack> Guard(LoadCallBack, TPreloadCallBack(nullptr, ScriptedCallBack));
  T->AllocTiles();
  TTextureTile* Tile = T->GetTile(0);
  const Bgra Clear{};
  // The fill asks before the copy, before the edge, before each of the 20
  // covered rows (their left and right borders), then before the top and
  // the bottom border rows. A stopped fill leaves what it did not write of
  // the used area transparent, whatever the texture held (the first fill
  // writes into a new texture's memory; later ones over bytes planted here).
  const struct {
    int32_t Allowed;
    Bgra Inside, Left, Top, Bottom;  // texels (6, 6), (0, 6), (6, 0), (6, 21)
  } Cases[] = {
      {0, Clear, Clear, Clear, Clear},
      {2, SourceTexel(5, 5), Clear, Clear, Clear},
      {22, SourceTexel(5, 5), SourceTexel(0, 5), Clear, Clear},
      {23, SourceTexel(5, 5), SourceTexel(0, 5), SourceTexel(5, 0), Clear},
  };
  for (const auto& C : Cases) {
    if (Tile->DeviceTexture) {
      const std::vector<uint8_t> Planted(64 * 64 * 4, 0xEE);
      static_cast<TMetalTex*>(Tile->DeviceTexture)
          ->Texture->ReplaceRegion(platform::gpu::MakeRegion(0, 0, 64, 64), 0, Planted.data(), 64 * 4);
    }
    Allowed = C.Allowed;
    Asked = 0;
    T->UpdateTiles();
    EXPECT_TRUE(Tile->NeedsFill) << C.Allowed;
    EXPECT_EQ(Asked, C.Allowed + 1) << C.Allowed;
    EXPECT_EQ(Texel(Tile, 6, 6), C.Inside) << C.Allowed;
    EXPECT_EQ(Texel(Tile, 0, 6), C.Left) << C.Allowed;
    EXPECT_EQ(Texel(Tile, 6, 0), C.Top) << C.Allowed;
    EXPECT_EQ(Texel(Tile, 6, 21), C.Bottom) << C.Allowed;
  }
  Allowed = 1000;
  T->UpdateTiles();
  EXPECT_FALSE(Tile->NeedsFill);
  EXPECT_EQ(Texel(Tile, 0, 21), SourceTexel(0, 19));
  Free(Img);
}

TEST_F(TileTest, PreLoadUploadsOnceUntilTheNextFill) {
  Open(40, 40);
  TImage* Img = NewImage(20, 20);
  TImageTex* T = GetImageTex(GetImageTexStore(Img), M, Img);
  Allowed = 1000;
  Asked = 0;
  kxtest::HookGuard<TPreloadCallBack> Guard(LoadCallBack, TPreloadCallBack(nullptr, ScriptedCallBack));
  T->PreLoadTiles();
  TTextureTile* Tile = T->GetTile(0);
  EXPECT_FALSE(Tile->NeedsFill);
  EXPECT_TRUE(Tile->Loaded);
  EXPECT_EQ(Texel(Tile, 1, 1), SourceTexel(0, 0));
  // The fill asks before the copy, before the edge and before each of its
  // 22 rows; the pre-load once more.
  EXPECT_EQ(Asked, 1 + 1 + 22 + 1);
  const int32_t Made = R()->TexturesMade;
  T->PreLoadTiles();
  EXPECT_EQ(Asked, 25);  // loaded already: nothing again
  EXPECT_EQ(R()->TexturesMade, Made);
  Free(Img);
}

TEST_F(TileTest, TintAndAlphaColourTheDraw) {
  Open(40, 40);
  auto* B = New<TDirectBitmap>(10, 10, pfA8R8G8B8);
  for (auto& Row : B->Pixels32)
    for (auto& P : Row) std::memcpy(&P, Bgra{255, 255, 255, 255}.data(), 4);
  TImage* Img = ImageFromBitmapFunc(B, true, u"white");
  TImageTex* T = GetImageTex(GetImageTexStore(Img), M, Img);
  struct Case {
    bool Tinted;
    int32_t Alpha;
    Bgra Want;  // on a target cleared to black
  };
  for (const Case& C : {Case{true, 255, {0x20, 0x80, 0xF0, 255}}, Case{false, 255, {255, 255, 255, 255}},
                        Case{true, 0, {0, 0, 0, 255}}}) {
    T->Tinted = C.Tinted;
    T->Tint = {0x20, 0x80, 0xF0};
    T->Alpha = C.Alpha;
    S->BeginScene();
    S->ClearTarget(0xFF000000u, false);
    T->Draw({5, 5}, {0, 0}, {20, 20}, -40, {1, 0}, {0, 1});
    S->EndScene(true);
    EXPECT_EQ(Pixel(9, 9), C.Want) << C.Tinted << " " << C.Alpha;
    EXPECT_EQ(Pixel(2, 2), (Bgra{0, 0, 0, 255}));
  }
  Free(Img);
}

TEST_F(TileTest, GivenBackTilesServeTheNextImageMostRecentFirst) {
  Open(64, 64);
  TImage* A = NewImage(20, 20);
  TImage* B = NewImage(30, 24);
  TTextureTile* TileA = Draw(A, 0, 0)->GetTile(0);
  TTextureTile* TileB = Draw(B, 0, 0)->GetTile(0);
  ASSERT_EQ(TileA->Pool, TileB->Pool);
  TTileManager* Pool = TileA->Pool;
  const int32_t Made = R()->TexturesMade;
  Free(A);
  Free(B);
  // Back in the pool, stale and ownerless.
  EXPECT_EQ(Pool->FreeTiles->GetCount(), 2);
  EXPECT_TRUE(TileB->NeedsFill);
  EXPECT_FALSE(TileB->Loaded);
  EXPECT_EQ(TileB->Owner, nullptr);
  TImage* C = NewImage(40, 40);
  TImage* D = NewImage(18, 18);
  TImageTex* TC = Draw(C, 0, 0);
  TImageTex* TD = Draw(D, 0, 0);
  EXPECT_EQ(TC->GetTile(0), TileB);
  EXPECT_EQ(TD->GetTile(0), TileA);
  EXPECT_EQ(R()->TexturesMade, Made);  // their device textures serve again
  EXPECT_EQ(Pool->AllTiles->GetCount(), 2);
  EXPECT_EQ(Pixel(17, 17), SourceTexel(17, 17));  // D's, filled anew
  EXPECT_EQ(Pixel(30, 30), SourceTexel(30, 30));  // C's
  Free(C);
  Free(D);
}

TEST_F(TileTest, AlphaZeroDrawsNothingAndCutsNothing) {
  Open(40, 40);
  TImage* Img = NewImage(20, 20);
  TImageTex* T = GetImageTex(GetImageTexStore(Img), M, Img);
  T->Alpha = 0;
  const int32_t Flushes = S->QuadBuffer->Flushes;
  S->BeginScene();
  T->Draw({0, 0}, {0, 0}, {20, 20}, -40, {1, 0}, {0, 1});
  S->EndScene(true);
  EXPECT_EQ(T->GetTileCount(), 0);
  EXPECT_EQ(S->QuadBuffer->Flushes, Flushes);
  EXPECT_EQ(Pixel(5, 5), (Bgra{255, 255, 255, 255}));  // the empty frame
  Free(Img);
}

TEST_F(TileTest, EdgeFlagsOnlyWithSmoothingAndWithoutNearest) {
  Open(700, 120);
  TImage* Img = NewImage(600, 100);
  TImageTex* T = GetImageTex(GetImageTexStore(Img), M, Img);
  struct Case {
    bool Smoothing, Nearest;
    int32_t Flags;  // or-ed over both tiles
    int32_t SmoothQuads;
  };
  for (const Case& C : {Case{false, false, 0, 0}, Case{true, true, 0, 0}, Case{true, false, 15, 2}}) {
    T->EdgeSmoothing = C.Smoothing;
    T->Nearest = C.Nearest;
    const int32_t Grid = S->GridBuffer->Flushes, Quads = S->QuadBuffer->Flushes;
    S->BeginScene();
    T->Draw({10, 10}, {0, 0}, {350, 60}, -120, {1, 0}, {0, 1});
    S->EndScene(true);
    EXPECT_EQ(T->LastEdgeFlags, C.Flags) << C.Smoothing << C.Nearest;
    EXPECT_EQ(S->GridBuffer->Flushes - Grid, C.SmoothQuads) << C.Smoothing << C.Nearest;
    EXPECT_EQ(S->QuadBuffer->Flushes - Quads, 2 - C.SmoothQuads) << C.Smoothing << C.Nearest;
  }
  Free(Img);
}

TEST_F(TileTest, SwapRemovesRenumberTheMovedEntry) {
  Open(16, 16);
  std::vector<TMultiTexture6*> T;
  for (int I = 0; I < 3; ++I) T.push_back(New<TMultiTexture6>(M));
  Free(T[0]);  // T[2] moves to slot 0
  EXPECT_EQ(T[2]->Index, 0);
  EXPECT_EQ(M->MultiTextures->GetItem(0), T[2]);
  Free(T[2]);  // found at its new slot: no assertion
  EXPECT_EQ(M->MultiTextures->GetItem(0), T[1]);
  EXPECT_EQ(T[1]->Index, 0);
  Free(T[1]);
  EXPECT_EQ(M->MultiTextures->GetCount(), 0);
}

TEST_F(TileTest, GetImageTexFreesEntriesOfGoneManagersAndResumesInPlace) {
  Open(16, 16);
  TImage* Img = NewImage(8, 8);
  TImageTexStore* Store = GetImageTexStore(Img);
  EXPECT_EQ(GetImageTexStore(Img), Store);
  auto* M1 = New<TTextureManager6>(S);
  auto* M3 = New<TTextureManager6>(S);
  TImageTex* E1 = GetImageTex(Store, M1, Img);
  TImageTex* E2 = GetImageTex(Store, M, Img);
  TImageTex* E3 = GetImageTex(Store, M3, Img);
  EXPECT_EQ(E3->StoreIndex, 2);
  EXPECT_EQ(E1->Source->GetWidth(), 8);
  EXPECT_TRUE(E1->Premultiplied);
  Free(M1);
  Free(M3);
  // E1 goes and E3 moves into slot 0; E3 goes too and E2 moves there.
  EXPECT_EQ(GetImageTex(Store, M, Img), E2);
  EXPECT_EQ(Store->GetCount(), 1);
  EXPECT_EQ(E2->StoreIndex, 0);
  // A second entry, then the first freed directly: it leaves the store and
  // the moved entry is renumbered.
  auto* M4 = New<TTextureManager6>(S);
  TImageTex* E4 = GetImageTex(Store, M4, Img);
  Free(E2);
  EXPECT_EQ(Store->GetCount(), 1);
  EXPECT_EQ(E4->StoreIndex, 0);
  EXPECT_EQ(GetImageTex(Store, M4, Img), E4);
  Free(Img);
  Free(M4);
}

TEST_F(TileTest, BadSourcesAssert) {
  Open(16, 16);
  TSysBitmap* B = NewSysBitmap(10, 10, pfA8R8G8B8Premul);
  auto* T = New<TMultiTexture6>(M);
  struct Case {
    TSysBitmap* Bitmap;
    TRect Rect;
    const char* Line;
  };
  for (const Case& C : {Case{nullptr, {0, 0, 4, 4}, "line:741"}, Case{B, {3, 3, 3, 8}, "line:742"},
                        Case{B, {2, 2, 11, 5}, "line:743"}, Case{B, {-1, 0, 5, 5}, "line:743"}}) {
    kxtest::ExpectAssertions Expected;
    kxtest::StdOutCapture Out;
    T->SetSource(C.Bitmap, false, C.Rect, 1, 1, true, false);
    EXPECT_EQ(Expected.Count(), 1) << C.Line;
    EXPECT_NE(Out.Text().find(std::string("Dev3DExt2 ") + C.Line), std::string::npos) << Out.Text();
    EXPECT_EQ(T->Source, nullptr);
  }
  T->SetSource(B, true, {2, 3, 7, 9}, 1, 1, true, false);
  EXPECT_EQ(T->Source->GetWidth(), 5);
  EXPECT_EQ(T->Source->GetHeight(), 6);
  Free(T);  // frees B through its view
}

// Image, manager, screen and device freed in every order, after tiles were
// cut, drawn, and some given back: every object goes exactly once.
TEST_F(TileTest, DisposalInEveryOrder) {
  std::array<int, 4> Order = {0, 1, 2, 3};  // image, manager, screen, device
  int Orders = 0;
  do {
    const int32_t Live = LiveInstanceCount();
    Open(64, 64);
    TImage* Img = NewImage(600, 100);
    TImage* Gone = NewImage(30, 30);
    Draw(Gone, 0, 0);
    Draw(Img, 0, 0);
    Free(Gone);  // its tile waits in the pool
    for (int Step : Order) {
      if (Step == 0) Free(std::exchange(Img, nullptr));
      if (Step == 1) Free(std::exchange(M, nullptr));
      if (Step == 2) Free(std::exchange(S, nullptr));
      if (Step == 3) Free(std::exchange(Device, nullptr));
    }
    Close();
    EXPECT_EQ(LiveInstanceCount(), Live) << Order[0] << Order[1] << Order[2] << Order[3];
    ++Orders;
  } while (std::next_permutation(Order.begin(), Order.end()));
  EXPECT_EQ(Orders, 24);
}

// The manager freed while its tiles are being made (here by the renderer, in
// a real program by another thread): both lines, exactly, and the tiles
// already cut stay with the image until it goes.
TEST_F(TileTest, ManagerFreedDuringAllocTiles) {
  Open(64, 64);
  TImage* Img = NewImage(600, 100);
  TImageTex* T = GetImageTex(GetImageTexStore(Img), M, Img);
  S->BeginScene();
  ManagerToFree = std::exchange(M, nullptr);
  kxtest::StdOutCapture Out;
  T->AllocTiles();
  EXPECT_EQ(Out.Lines(), (std::vector<std::string>{"!!!!!!!!!! TTextureManager6 Dispose due AllocTiles",
                                                   "!!!!!!!!!! fTexMan removed due AllocTiles"}));
  S->EndScene(false);
  EXPECT_EQ(ManagerToFree, nullptr);
  EXPECT_EQ(T->Manager, nullptr);
  EXPECT_EQ(T->GetTileCount(), 2);
  EXPECT_EQ(T->GetTile(0)->Pool, nullptr);
  // The entry of the gone manager is dropped at the next look-up.
  auto* M2 = New<TTextureManager6>(S);
  TImageTex* T2 = GetImageTex(GetImageTexStore(Img), M2, Img);
  EXPECT_EQ(T2->Manager, M2);
  EXPECT_EQ(GetImageTexStore(Img)->GetCount(), 1);
  Free(Img);
  Free(M2);
}

}  // namespace

namespace {

// The tile halving against a per-texel reference on seeded random texels:
// even and odd sides, the vector run and its tail.
TEST(TileMips, HalvingMatchesTheMeanOfEachBlockWithOddEdgesPairedWithThemselves) {
  std::mt19937 Rng(5);
  for (const auto& [W, H] : {std::pair{16, 8}, std::pair{22, 22}, std::pair{11, 7}, std::pair{1, 1}, std::pair{9, 1},
                            std::pair{512, 3}}) {
    TSysBitmap* Src = NewSysBitmap(W, H, pfA8R8G8B8);
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W * 4; ++X) Src->ScanLine(Y)[X] = uint8_t(Rng());
    const int32_t DW = (W + 1) / 2, DH = (H + 1) / 2;
    TSysBitmap* Dst = NewSysBitmap(DW, DH, pfA8R8G8B8);
    HalveTileLevel(Dst, Src);
    for (int32_t Y = 0; Y < DH; ++Y)
      for (int32_t X = 0; X < DW; ++X)
        for (int32_t C = 0; C < 4; ++C) {
          const int32_t X0 = 2 * X, X1 = std::min(2 * X + 1, W - 1), Y0 = 2 * Y, Y1 = std::min(2 * Y + 1, H - 1);
          const int32_t Sum = Src->ScanLine(Y0)[X0 * 4 + C] + Src->ScanLine(Y0)[X1 * 4 + C] +
                              Src->ScanLine(Y1)[X0 * 4 + C] + Src->ScanLine(Y1)[X1 * 4 + C];
          ASSERT_EQ(Dst->ScanLine(Y)[X * 4 + C], Sum >> 2) << W << "x" << H << " at " << X << "," << Y << "/" << C;
        }
    Free(Src);
    Free(Dst);
  }
}

}  // namespace
