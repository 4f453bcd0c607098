// The GPU drawer on the recording renderer: the dirty rectangle, fills that
// become clears or quads, views set only when the clip changes, and the
// drawer factory with its chain to the previous factory.
#include "drawing/kxDev3DDrawer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "drawing/kxDev3DImageUtils.h"
#include "tests/drawing/DrawFormTestKit.h"

namespace {

using kxtest::Bgra;
using kxtest::TTestDrawForm;

using kxtest::Text;

class Dev3DDrawerTest : public kxtest::DrawFormTest {
 protected:
  // One paint of F with Body as its Draw, recorded from a clean renderer log.
  void PaintWith(TTestDrawForm* F, std::function<void(TDevDrawSurface*)> Body) {
    F->OnDraw = std::move(Body);
    Renderer(F)->Forget();
    F->Controller->Paint({0, 0, 1, 1});
  }
};

TEST_F(Dev3DDrawerTest, TheDirtyRectangleGrowsUntilEndPaintHandsItBack) {
  TTestDrawForm* F = MakeForm(60, 50);
  TDev3DDrawer* D = Drawer(F);
  struct Case {
    TRect Dirty, Add;
    const char* Want;
  };
  // An empty rectangle adds nothing (two empty ones give the empty rectangle).
  for (const Case& C : {Case{{0, 0, 0, 0}, {10, 10, 20, 20}, "(10,10,20,20)"},
                        Case{{10, 10, 20, 20}, {30, 30, 40, 40}, "(10,10,40,40)"},
                        Case{{10, 10, 20, 20}, {15, 0, 15, 90}, "(10,10,20,20)"},
                        Case{{0, 0, 0, 0}, {5, 5, 5, 5}, "(2147483647,2147483647,-2147483648,-2147483648)"}}) {
    D->DirtyRect = C.Dirty;
    D->Invalidate(C.Add);
    EXPECT_EQ(Text(D->DirtyRect), C.Want);
  }
  D->DirtyRect = {0, 0, 0, 0};
  D->Invalidate({10, 10, 20, 20});
  D->Invalidate({30, 30, 40, 40});
  D->BeginPaint({0, 0, 0, 0});
  EXPECT_EQ(Text(D->EndPaint()), "(10,10,40,40)");
  D->BeginPaint({0, 0, 0, 0});
  EXPECT_EQ(Text(D->EndPaint()), "(0,0,0,0)");
  EXPECT_EQ(D->Screen->SceneDepth, 0);
}

TEST_F(Dev3DDrawerTest, FillsBecomeAClearAQuadOrNothing) {
  TTestDrawForm* F = MakeForm(60, 50);
  struct Case {
    TRect Rect;
    TColor Colour;
    int32_t Clears, Quads;
    Bgra At;  // the pixel at (30, 25) afterwards, over white
  };
  const Bgra White{255, 255, 255, 255};
  for (const Case& C : {
           Case{{-5, -5, 65, 55}, 0x00FF0000u, 0, 0, White},            // transparent: nothing
           Case{{-5, -5, 65, 55}, 0xFF0000FFu, 1, 0, {255, 0, 0, 255}},  // opaque over everything: a clear
           Case{{0, 0, 60, 50}, 0xFF00FF00u, 1, 0, {0, 255, 0, 255}},    // exactly the target: a clear
           Case{{-5, -5, 65, 55}, 0xFE0000FFu, 0, 1, {255, 1, 1, 255}},  // alpha 254: a quad
           Case{{1, 0, 60, 50}, 0xFF0000FFu, 0, 1, {255, 0, 0, 255}},    // short of the left edge: a quad
       }) {
    PaintWith(F, [&](TDevDrawSurface* S) {
      S->FillRect({-10, -10, 100, 100}, 0xFFFFFFFFu);
      Renderer(F)->Forget();
      // The surface would cut the rectangle to the target: go to the drawer.
      S->Drawer->FillRect(C.Rect, C.Colour);
    });
    EXPECT_EQ(Renderer(F)->Clears, C.Clears) << Text(C.Rect) << " " << std::hex << C.Colour;
    EXPECT_EQ(Renderer(F)->DrawTextures.size(), size_t(C.Quads)) << Text(C.Rect) << " " << std::hex << C.Colour;
    EXPECT_EQ(Pixel(F, 30, 25), C.At) << Text(C.Rect) << " " << std::hex << C.Colour;
  }
}

TEST_F(Dev3DDrawerTest, TheViewIsSetOnlyWhenTheClipChanges) {
  TTestDrawForm* F = MakeForm(60, 50);
  TDev3DDrawer* D = Drawer(F);
  PaintWith(F, [&](TDevDrawSurface*) {
    const int32_t Start = D->ViewChanges;
    EXPECT_EQ(Text(D->CurrentClip), "(0,0,60,50)");  // every paint starts with the full view
    D->FillRect({5, 5, 10, 10}, 0xFF000000u);         // inside the clip: no change
    EXPECT_EQ(D->ViewChanges, Start);
    D->DrawImage(nullptr, {10, 10, 30, 30}, {});
    EXPECT_EQ(D->ViewChanges, Start + 1);
    D->DrawImage(nullptr, {10, 10, 30, 30}, {});  // the same clip: the view stays
    EXPECT_EQ(D->ViewChanges, Start + 1);
    EXPECT_EQ(Renderer(F)->Viewports.back().Left, 10);
    D->FillRect({0, 0, 20, 20}, 0xFF000000u);  // past the clip: the whole target again
    EXPECT_EQ(Text(D->CurrentClip), "(0,0,60,50)");
    EXPECT_EQ(D->ViewChanges, Start + 2);
    D->DrawImage(nullptr, {-20, 40, 100, 90}, {});  // cut on all four sides
    EXPECT_EQ(Text(D->CurrentClip), "(0,40,60,50)");
    D->DrawImage(nullptr, {70, 0, 90, 10}, {});  // cut to nothing: the view stays
    EXPECT_EQ(Text(D->CurrentClip), Text(EmptyRect));
    EXPECT_EQ(D->ViewChanges, Start + 3);
    D->DrawImage(nullptr, {5, 5, 5, 9}, {});  // both empty: nothing
    EXPECT_EQ(D->ViewChanges, Start + 3);
  });
}

TEST_F(Dev3DDrawerTest, ImagesAreDrawnFromTheirTilesAndTwoWithOneClipSetTheViewOnce) {
  TTestDrawForm* F = MakeForm(60, 50);
  TDev3DDrawer* D = Drawer(F);
  TRef<TImage> Img = TRef<TImage>::Adopt(kxtest::NewQuarters());
  int32_t Changes = 0;
  PaintWith(F, [&](TDevDrawSurface* S) {
    S->FillRect({0, 0, 60, 50}, 0xFFFFFFFFu);
    const int32_t Start = D->ViewChanges;
    // Both images lie past their clip: the drawer gets the same cut clip.
    S->DrawImage(Img.Get(), {0, 0, 12, 50}, 4, 4);
    S->DrawImage(Img.Get(), {0, 0, 12, 50}, 4, 24);
    Changes = D->ViewChanges - Start;
  });
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Text(Renderer(F)->Viewports.back()), "(0,0,12,50)");
  for (int32_t Y0 : {4, 24}) {
    EXPECT_EQ(Pixel(F, 4, Y0), kxtest::Red) << Y0;
    EXPECT_EQ(Pixel(F, 11, Y0 + 7), kxtest::Red) << Y0;
    EXPECT_EQ(Pixel(F, 4, Y0 + 8), kxtest::Blue) << Y0;
    EXPECT_EQ(Pixel(F, 12, Y0), kxtest::White) << Y0;  // cut by the clip
  }
  // The second paint draws from the same tiles: nothing is cut again.
  ASSERT_NE(D->Textures, nullptr);
  const int32_t Tiles = GetImageTex(GetImageTexStore(Img.Get()), D->Textures, Img.Get())->GetTileCount();
  EXPECT_EQ(Tiles, 1);
  PaintWith(F, [&](TDevDrawSurface* S) {
    TDrawTransform T;
    InitDrawTransform(T);
    T.Offset = {30, 10};
    T.Opacity = 0;  // draws nothing
    S->DrawImageTransformed(Img.Get(), {0, 0, 60, 50}, T);
    T.Opacity = 1;
    T.Offset = {40, 30};
    S->DrawImageTransformed(Img.Get(), {0, 0, 60, 50}, T);
  });
  EXPECT_EQ(Renderer(F)->DrawTextures, std::vector<int32_t>{1});
  EXPECT_EQ(Pixel(F, 40 + 15, 30 + 15), kxtest::White);
  EXPECT_EQ(Pixel(F, 40, 30 + 15), kxtest::Blue);
}

TEST_F(Dev3DDrawerTest, ImagesAndDrawersGoInEitherOrder) {
  TImage* Img = kxtest::NewQuarters();
  auto Draw = [&](TTestDrawForm* F) {
    PaintWith(F, [&](TDevDrawSurface* S) {
      S->FillRect({0, 0, 40, 40}, 0xFF000000u);
      S->DrawImage(Img, {0, 0, 40, 40}, 2, 2);
    });
  };
  // The drawer goes first: the image keeps a texture of a gone manager,
  // which the next drawer's first draw frees.
  TTestDrawForm* A = MakeForm(40, 40);
  Draw(A);
  EXPECT_EQ(Pixel(A, 2, 2), kxtest::Red);
  Forget(A);
  Free(A);
  TTestDrawForm* B = MakeForm(40, 40);
  Draw(B);
  EXPECT_EQ(Pixel(B, 17, 17), kxtest::White);
  EXPECT_EQ(GetImageTexStore(Img)->GetCount(), 1);
  // The image goes first: its tiles go back to the drawer's pools.
  Free(Img);
  Img = nullptr;
  PaintWith(B, [](TDevDrawSurface* S) { S->FillRect({0, 0, 40, 40}, 0xFF00FF00u); });
  EXPECT_EQ(Pixel(B, 2, 2), kxtest::Green);
}

TEST_F(Dev3DDrawerTest, WithoutAnEngineTheFactoryAttachesNothing) {
  kxtest::HookGuard<TEngineAvailableFunc> NoEngine(EngineAvailableFunc, [] { return false; });
  for (bool Accelerated : {true, false}) {
    TTestDrawForm* F = MakeForm(20, 20, Accelerated);
    EXPECT_EQ(F->Surface, nullptr);
    EXPECT_FALSE(CreateHardwareDrawer(F, Accelerated));
    EXPECT_EQ(F->Surface, nullptr);
  }
  EXPECT_FALSE(CreateHardwareDrawer(nullptr, true));
}

TEST_F(Dev3DDrawerTest, ASoftwareDrawerRequestGivesTheGpuDrawer) {
  TTestDrawForm* F = MakeForm(20, 20, false);
  ASSERT_NE(F->Surface, nullptr);
  EXPECT_EQ(F->GetDrawMode(), ddm_Hardware);
  TDevDrawSurface* Before = F->Surface;
  F->SetDrawMode(ddm_Hardware);  // the same mode: nothing
  EXPECT_EQ(F->Surface, Before);
  F->SetDrawMode(ddm_Software);  // remade, and again the GPU drawer
  EXPECT_EQ(F->GetDrawMode(), ddm_Hardware);
  EXPECT_EQ(Drawer(F)->Size.X, 20);  // rebound to the client area
}

// The previous factory in the chain, as an earlier module would install it.
int32_t PrevCalls = 0;
bool PrevAnswer = false;
bool PrevFactory(TDrawForm*, bool) {
  ++PrevCalls;
  return PrevAnswer;
}

bool AttachingFactory(TDrawForm* Form, bool) {
  Form->AttachSurface(New<TDevDrawSurface>(nullptr));
  return true;
}

TEST_F(Dev3DDrawerTest, TheFactoryChainsToThePreviousOneAndItsFinalPutsItBack) {
  ASSERT_EQ(AllocDrawerFunc.Get(), &CreateHardwareDrawer);
  {
    kxtest::HookGuard<TAllocDrawerFunc> Prev(AllocDrawerFunc, PrevFactory);
    kxDev3DDrawer_Init();
    EXPECT_EQ(AllocDrawerFunc.Get(), &CreateHardwareDrawer);
    PrevCalls = 0;
    PrevAnswer = false;
    // The previous factory's answer replaces ours; a software request nobody
    // served is asked again as an accelerated one.
    TTestDrawForm* F = MakeForm(20, 20, true);
    EXPECT_EQ(PrevCalls, 1);
    EXPECT_NE(F->Surface, nullptr);
    EXPECT_FALSE(CreateHardwareDrawer(nullptr, false));
    EXPECT_EQ(PrevCalls, 3);
    PrevAnswer = true;
    EXPECT_TRUE(CreateHardwareDrawer(nullptr, false));
    EXPECT_EQ(PrevCalls, 4);
    kxDev3DDrawer_Final();
    // After the module's end no call reaches it.
    EXPECT_EQ(AllocDrawerFunc.Get(), &PrevFactory);
  }
  {
    // A previous factory that attaches its own surface replaces ours, which
    // is freed rather than lost.
    kxtest::HookGuard<TAllocDrawerFunc> Prev(AllocDrawerFunc, AttachingFactory);
    kxDev3DDrawer_Init();
    TTestDrawForm* F = MakeForm(20, 20, true);
    ASSERT_NE(F->Surface, nullptr);
    EXPECT_EQ(F->Surface->Drawer, nullptr);
    TDevDrawSurface* Old = F->Surface;
    const int32_t Live = LiveInstanceCount();
    EXPECT_TRUE(CreateHardwareDrawer(F, true));
    EXPECT_EQ(LiveInstanceCount(), Live + 1);  // only the previous factory's surface
    EXPECT_EQ(F->Surface->Drawer, nullptr);
    Free(Old);  // detached: the caller's
    kxDev3DDrawer_Final();
    EXPECT_EQ(AllocDrawerFunc.Get(), &AttachingFactory);
  }
  EXPECT_EQ(AllocDrawerFunc.Get(), &CreateHardwareDrawer);
}

}  // namespace
