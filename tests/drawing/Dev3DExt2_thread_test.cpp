// Tiles cut on a loader thread while the main thread cuts, frees and finally
// drops the texture manager: the locks (TileLock, manager, pool) in one
// order, tiles handed between threads through the pools, and the manager
// going while an allocation is under way. Run under ThreadSanitizer in the
// threads build. The screen has no device, so no device texture is made off
// the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <vector>

#include "app/jdScreen.h"
#include "core/kxLists.h"
#include "drawing/Dev3DExt2.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxPixelFormat.h"
#include "services/jdThreads2.h"
#include "tests/TestSupport.h"

namespace {

class TLoader : public TThread {
  KX_CLASS(TLoader, TThread)
 public:
  void Create(std::vector<TMultiTexture6*>* ATextures, TSysBitmap* ASource) {
    TThread::Create(u"Loader:Tiles");
    Textures = ATextures;
    Source = ASource;
  }
  void Execute() override {
    // Each round gives the tiles back (a new source) and cuts again.
    while (!Terminated()) {
      for (size_t I = 0; I < Textures->size(); ++I) {
        const int32_t W = 60 + int32_t((Rounds + I * 37) % 240);
        (*Textures)[I]->SetSource(Source, false, {0, 0, W, 70}, 1, 1, true, false);
        (*Textures)[I]->AllocTiles();
      }
      Rounds.fetch_add(1);
    }
  }
  std::vector<TMultiTexture6*>* Textures = nullptr;
  TSysBitmap* Source = nullptr;
  std::atomic<int32_t> Rounds{0};
};

TEST(TileThreads, LoaderCutsWhileTheMainThreadCutsFreesAndDropsTheManager) {
  kxtest::StdOutCapture Out;  // the manager may go during an allocation
  const int32_t Base = LiveInstanceCount();
  T3DScreen* S = New<T3DScreen>();
  auto* M = New<TTextureManager6>(S);
  TSysBitmap* Source = NewSysBitmap(300, 70, pfA8R8G8B8Premul);
  std::vector<TMultiTexture6*> Loaded;
  for (int I = 0; I < 4; ++I) Loaded.push_back(New<TMultiTexture6>(M));
  auto* Loader = New<TLoader>(&Loaded, Source);
  ASSERT_TRUE(Loader->Start());
  while (Loader->Rounds.load() < 2) SleepMs(1);
  // The main thread's own multi-textures join and leave the manager's list
  // and take tiles from the same pools.
  for (int Round = 0; Round < 60; ++Round) {
    auto* T = New<TMultiTexture6>(M);
    T->SetSource(Source, false, {0, 0, 40 + Round * 4, 10 + Round}, 1, 1, true, false);
    T->AllocTiles();
    EXPECT_GT(T->GetTileCount(), 0);
    Free(T);
  }
  Free(std::exchange(M, nullptr));
  // Counted once the free returned: the loader may hold the manager's lock
  // for a while first.
  const int32_t Before = Loader->Rounds.load();
  while (Loader->Rounds.load() < Before + 2) SleepMs(1);
  Loader->Terminate();
  Loader->WaitFor();
  for (TMultiTexture6* T : Loaded) {
    EXPECT_EQ(T->Manager, nullptr);
    EXPECT_EQ(T->GetTileCount(), 0);  // nothing cut without a manager
    Free(T);
  }
  Free(Loader);
  Free(Source);
  Free(S);
  FreeScreen();
  // The loader's body gives up its own reference just after it ends.
  for (int I = 0; I < 5000 && LiveInstanceCount() != Base; ++I) SleepMs(1);
  EXPECT_EQ(LiveInstanceCount(), Base);
}

}  // namespace
