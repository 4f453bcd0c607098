// The GPU screen on the Metal layer (CPU renderer, headless): pacing on the
// test clock with a recording sleep, scenes, the object registry, the camera,
// textures and their uploads, operator shaders, batches and quads, resizes
// and disposal orders. A recording renderer (a Metal renderer that notes
// what the screen hands it) shows what reaches the device; frames are read
// back from the view's sink.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/jdScreen.h"
#include "app/macos/CocoaFormManager.h"
#include "core/kxLists.h"
#include "drawing/Dev3DApp2.h"
#include "drawing/metal/ShaderTexts.h"
#include "drawing/metal/metalWrapper2.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxPixelFormat.h"
#include "platform/Clock.h"
#include "platform/headless/HeadlessDisplays.h"
#include "platform/headless/HeadlessWindows.h"
#include "tests/TestSupport.h"

namespace {

using Bgra = std::array<uint8_t, 4>;

// The cast holds only because these tests run on the headless platform, where the current displays
// object is a HeadlessDisplays.
platform::HeadlessDisplays& Displays() { return static_cast<platform::HeadlessDisplays&>(platform::CurrentDisplays()); }

// One draw as the renderer saw it.
struct TDraw {
  // The count handed to the call, not the size of the span, which may be longer.
  int32_t Textures = 0;
  // 0 stands for a draw without a shader; Blend then stays at bf_Alpha.
  uint8_t OperatorKind = 0;
  TSrcBlendFactor Blend = bf_Alpha;
  // A copy, so refilling the same vertex list for a later batch does not alter what was recorded.
  std::vector<TVertexParams> Vertices;
};

// Each override notes its arguments first and then calls the Metal renderer, so the frame is
// really drawn and a call that fails is still counted.
class TRecordingRenderer : public TMetalRenderer {
  KX_CLASS(TRecordingRenderer, TMetalRenderer)
 public:
  bool BeginScene() override {
    ++Scenes;
    return TMetalRenderer::BeginScene();
  }
  bool SetTransform(TMatrixType Kind, const TTransformMatrix& Matrix) override {
    // Only the latest matrix of each kind is kept, with the kind as the index into the three
    // slots.
    Transforms[Kind] = Matrix;
    return TMetalRenderer::SetTransform(Kind, Matrix);
  }
  bool DrawVertexList(std::span<T3DTexture* const> Textures, int32_t Count, T3DVertexList* List,
                      TDrawOperator* Shader) override {
    TDraw D;
    D.Textures = Count;
    D.OperatorKind = Shader ? Shader->OperatorKind : 0;
    D.Blend = Shader ? Shader->Kind : bf_Alpha;
    // Reads the vertices through the Metal list type, which holds because this renderer's lists
    // come from TMetalRenderer. It must happen before the forward call, while the batch is as the
    // screen sent it.
    D.Vertices = static_cast<TMetalVertexList*>(List)->Vertices;
    Draws.push_back(std::move(D));
    return TMetalRenderer::DrawVertexList(Textures, Count, List, Shader);
  }
  T3DTexture* CreateTexture(TTextureType Kind, TSize Size, TSize TextureSize, bool Mipmapped) override {
    ++TexturesMade;
    return TMetalRenderer::CreateTexture(Kind, Size, TextureSize, Mipmapped);
  }
  int32_t Scenes = 0;
  int32_t TexturesMade = 0;
  std::array<TTransformMatrix, 3> Transforms{};
  std::vector<TDraw> Draws;
};

class TRecordingEngine : public TMetalEngine {
  KX_CLASS(TRecordingEngine, TMetalEngine)
 public:
  // Creates the recording renderer in place of the plain Metal one; the casts in ScreenTest::R
  // rely on it.
  T3DRenderer* CreateRenderer(TDrawDevice* ADevice, const TRendererParams&) override {
    return New<TRecordingRenderer>(ADevice);
  }
};
T3DEngine* NewRecordingEngine() { return New<TRecordingEngine>(); }

// A texture of W x H distinct opaque texels (B = x * 12, G = y * 12,
// R = x + y * 20); counts its fills.
class TTestTexture : public TCustomTexture {
  KX_CLASS(TTestTexture, TCustomTexture)
 public:
  // Writes only the overlap of the texture's content size and the bitmap, so a larger allocation
  // keeps its remaining rows and columns untouched. Values are cut to a byte: at X = 19, Y = 19
  // red is 19 + 380 = 399, stored as 143.
  void Fill(TBitmap* Bitmap) override {
    ++Fills;
    auto* B = static_cast<TSysBitmap*>(Bitmap);
    for (int32_t Y = 0; Y < Size.CY && Y < B->GetHeight(); ++Y)
      for (int32_t X = 0; X < Size.CX && X < B->GetWidth(); ++X) {
        uint8_t* P = B->ScanLine(Y) + X * 4;
        P[0] = uint8_t(X * 12);
        P[1] = uint8_t(Y * 12);
        P[2] = uint8_t(X + Y * 20);
        P[3] = 255;
      }
  }
  int32_t Fills = 0;
};

// Global because the clock and sleep hooks take plain functions, which have no object to read
// from.
uint64_t Now = 0;  // microseconds of the test clock
uint64_t TestNow() { return Now; }
std::vector<uint32_t> Sleeps;
// Notes the requested time and returns at once. The test clock does not move during a sleep, so
// each step sets the next tick itself.
int32_t RecordSleep(uint32_t Ms) {
  Sleeps.push_back(Ms);
  return 0;
}

// A window of W x H, its device, and a screen bound to it on the recording engine.
class ScreenTest : public ::testing::Test {
 protected:
  // The current engine is dropped before the hook changes, so the next one to be made comes from
  // NewRecordingEngine.
  void SetUp() override {
    ShaderTexts::RegisterRendererTexts();
    ShaderTexts::RegisterOperatorTexts();
    FreeEngine();
    AllocEngineFunc = NewRecordingEngine;
  }
  // The wrapper comes first, because the device is made from its Index, and the screen last,
  // because it needs the device. The guard puts WindowingHook back when the method returns.
  void Open(double W, double H) {
    kxtest::HookGuard<platform::Windowing*> Keep(platform::WindowingHook);
    Wrapper = NewViewWrapper({}, {}, {}, {}, true);
    // Device is still null on a first opening, so this sets only the native frame; the viewport
    // follows once the device exists.
    Resize(W, H);
    Device = New<TDrawDevice>(int64_t(Wrapper->Index));
    Device->SetViewport({0, 0, int32_t(W), int32_t(H)}, {0, 0}, false);
    S = New<T3DScreen>();
    S->SetDrawDevice(Device);
  }
  // Keeps the native view and the device's viewport at the same size, leaving the origin and the
  // full screen flag as they were.
  void Resize(double W, double H) {
    Wrapper->View->Native().SetFrame(platform::CGRectMake(0, 0, W, H));
    if (Device) Device->SetViewport({0, 0, int32_t(W), int32_t(H)}, Device->Origin, Device->FullScreen);
  }
  // Goes from the screen down to the window. A test that frees one of these members itself must
  // set it to nullptr, or it would be freed a second time here.
  void TearDown() override {
    Free(S);
    Free(Device);
    Free(Wrapper);
    FreeEngine();
    AllocEngineFunc = Saved;
    FreeScreen();  // read for the refresh rate and the displays
    while (ViewWrapperList->GetCount() > WrappersBefore) Free(ViewWrapperList->Extract(ViewWrapperList->GetCount() - 1));
  }
  // Ask again after a resize or a switch to full screen: the screen may have made a new renderer,
  // and an older pointer would dangle.
  TRecordingRenderer* R() { return static_cast<TRecordingRenderer*>(S->Renderer); }
  // The frame is read as packed rows of four bytes per pixel. In a frame 48 wide, pixel (5, 7)
  // starts at byte (7 * 48 + 5) * 4 = 1364. The coordinates are not checked against the frame
  // size.
  Bgra Pixel(uint32_t X, uint32_t Y) {
    const auto& Sink = *static_cast<TMetalRenderer*>(S->Renderer)->GetContext()->Sink;
    const auto& F = Sink.ReadFrame();
    const size_t I = (size_t(Y) * Sink.FrameWidth() + X) * 4;
    return {F[I], F[I + 1], F[I + 2], F[I + 3]};
  }
  // Draws the whole content unscaled with its top left texel at (X, Y). A 20 x 20 texture is
  // allocated as 32 x 32, so its source rectangle runs from row 12 to row 32, and the anchor is
  // texel (0, 12).
  void DrawAt(TCustomTexture* T, float X, float Y) {
    const float H = float(T->TextureHeight);
    // Level 0's content lies in the bottom rows of the allocation.
    const TFloatRect Src{0, H - float(T->Size.CY), float(T->Size.CX), H};
    S->DrawTexture(T, Src, {X, Y, 0}, {0, Src.Top}, {1, 0, 0}, {0, 1, 0});
  }

  // Initialised when the fixture is constructed, before SetUp replaces the hook, so TearDown can
  // restore the real value.
  const TAllocEngineFunc Saved = AllocEngineFunc;
  // Also taken before the test body runs; TearDown removes only wrappers added beyond this count.
  const int32_t WrappersBefore = ViewWrapperList->GetCount();
  TViewWrapper* Wrapper = nullptr;
  TDrawDevice* Device = nullptr;
  T3DScreen* S = nullptr;
};

// The expected intervals equal 1000 / Hz cut to whole milliseconds, less one: 144 Hz gives 6.94,
// then 6, then 5. A rate of 0 gives the same 15 as 60 Hz.
TEST(Dev3DApp2Pacing, FrameIntervalFromTheMainDisplaysRate) {
  struct Case {
    double Hz;
    uint32_t Ms;
  };
  for (const Case& C : {Case{0, 15}, Case{60, 15}, Case{61, 15}, Case{120, 7}, Case{144, 5}, Case{240, 3},
                        Case{334, 1}, Case{500, 1}}) {
    platform::HeadlessDisplay D;
    D.RefreshRate = C.Hz;
    Displays().SetDisplays({D}, D.Id);
    // The shared screen object is dropped after the displays change, so the new T3DScreen sees
    // this case's rate and not the previous one.
    FreeScreen();
    T3DScreen* S = New<T3DScreen>();
    EXPECT_EQ(S->FrameInterval, C.Ms) << C.Hz;
    Free(S);
  }
  // Puts a default display back for the tests that follow.
  Displays().SetDisplays({platform::HeadlessDisplay{}}, 1);
  FreeScreen();
}

// The expected sleeps equal 15 less the time since the last present, less one more. From 1000 to
// 1004 that is 15 - 4 - 1 = 10, and from 1030 to 1044 it is 0, which still calls the sleep
// function. A gap of 26, from 1004 to 1030, makes no call. Across the 32-bit wrap, 0xFFFFFFF0 to
// 0x100000010 counts as 32 ms, so again none.
TEST(Dev3DApp2Pacing, PresentSleepsTheRestOfTheIntervalOnTheWrappingTick) {
  kxtest::HookGuard<platform::TTestClock> Clock(platform::TestClock, TestNow);
  kxtest::HookGuard<TPresentSleepFunc> Sleep(PresentSleep, RecordSleep);
  T3DScreen* S = New<T3DScreen>();  // 60 Hz: 15 ms
  struct Step {
    uint64_t Ms;            // tick of this present
    std::vector<uint32_t> Want;  // sleeps it makes
  };
  // No renderer: Present answers False but paces all the same.
  for (const Step& St : {Step{1000, {}}, Step{1004, {10}}, Step{1030, {}}, Step{1044, {0}},
                         Step{0xFFFFFFF0ull, {}}, Step{0x100000010ull, {}}, Step{0x100000013ull, {11}}}) {
    // The steps are in milliseconds and the test clock in microseconds.
    Now = St.Ms * 1000;
    Sleeps.clear();
    EXPECT_FALSE(S->Present({0, 0, 1, 1}, 0));
    EXPECT_EQ(Sleeps, St.Want) << St.Ms;
  }
  Free(S);  FreeScreen();  // read for the refresh rate
}

// Only the outermost pair reaches the renderer and moves FrameCounter: two BeginScene calls give
// one recorded scene, and the inner EndScene succeeds without counting.
TEST_F(ScreenTest, NestedScenesDrawAndCountOnceAndAnExtraEndAsserts) {
  Open(40, 30);
  ASSERT_NE(R(), nullptr);
  S->BeginScene();
  S->BeginScene();
  EXPECT_TRUE(S->EndScene(false));  // still nested
  EXPECT_EQ(S->FrameCounter, 0u);
  EXPECT_TRUE(S->EndScene(true));
  EXPECT_EQ(S->FrameCounter, 1u);
  EXPECT_EQ(R()->Scenes, 1);
  kxtest::ExpectAssertions Expected;
  kxtest::StdOutCapture Out;
  // There is no open scene left, so this call must assert and leave the counter at 1.
  S->EndScene(false);
  EXPECT_NE(Out.Text().find(" at Dev3DApp2 line:785"), std::string::npos) << Out.Text();
  EXPECT_EQ(S->FrameCounter, 1u);
}

// Skips Open, so Device and Wrapper stay null and the screen never gets a renderer. Calls must
// then fail quietly, even between BeginScene and EndScene.
TEST_F(ScreenTest, NotReadyDrawsNothing) {
  S = New<T3DScreen>();  // no device, no renderer
  S->BeginScene();
  EXPECT_FALSE(S->ClearRect(0xFF000000u, {0, 0, 4, 4}));
  EXPECT_FALSE(S->SetScreenState({}));
  EXPECT_FALSE(S->EndScene(false));
  auto* T = New<TTestTexture>(S);
  T->SetSize(4, 4);
  EXPECT_EQ(T->CreateDeviceTexture(), nullptr);
  // Without a renderer the request stops before the texture is asked for its texels.
  EXPECT_EQ(T->Fills, 0);
  Free(T);
}

// Removing an object moves the last one into its place and corrects that object's Index, so the
// order of ObjList is not stable. With three textures at Base to Base + 2, freeing the first puts
// the third at Base and leaves the second alone.
TEST_F(ScreenTest, ObjectsSwapRemoveAndOutliveTheScreen) {
  Open(8, 8);
  const int32_t Base = S->ObjList->GetCount();  // the two vertex buffers
  TTestTexture* T[3];
  for (auto*& X : T) X = New<TTestTexture>(S);
  EXPECT_EQ(T[2]->Index, Base + 2);
  Free(T[0]);
  EXPECT_EQ(S->ObjList->GetItem(Base), T[2]);
  EXPECT_EQ(T[2]->Index, Base);
  EXPECT_EQ(T[1]->Index, Base + 1);
  EXPECT_EQ(S->ObjList->GetCount(), Base + 2);

  // One texture gets a device texture, so that the screen's disposal has something to drop while
  // the object itself lives on.
  T[1]->SetSize(8, 8);
  S->BeginScene();
  ASSERT_NE(T[1]->CreateDeviceTexture(), nullptr);
  S->EndScene(true);
  Free(S);  // drops the device texture, clears the objects' screen, frees nothing
  S = nullptr;
  EXPECT_EQ(T[1]->Screen, nullptr);
  EXPECT_EQ(T[1]->DeviceTexture, nullptr);
  Free(T[1]);
  Free(T[2]);
}

// A new origin alone keeps the renderer, since the size of its target is unchanged. Full screen
// changes the target and costs a new renderer.
TEST_F(ScreenTest, MovingToAnotherDisplayKeepsTheRendererFullScreenRemakesIt) {
  Open(64, 48);
  S->BeginScene();
  S->EndScene(false);
  EXPECT_EQ(S->RenderersMade, 1);
  Device->SetViewport(Device->Viewport, {1920, 0}, false);  // same size elsewhere
  S->BeginScene();
  S->EndScene(false);
  EXPECT_EQ(S->RenderersMade, 1);
  Device->SetViewport(Device->Viewport, {0, 0}, true);
  S->BeginScene();
  S->EndScene(false);
  EXPECT_EQ(S->RenderersMade, 2);
  // The target is now 1920 wide although the viewport passed in is still 64 wide, so full screen
  // takes its size from the display.
  EXPECT_EQ(S->TargetRect.Right, 1920);
}

// Projection x View x World applied to (x, y, z, 1).
std::array<float, 4> Apply(const std::array<TTransformMatrix, 3>& M, float X, float Y, float Z) {
  std::array<float, 4> V{X, Y, Z, 1};
  // The order matters: each matrix works on the result of the one before. The value returned is
  // not divided by w; callers do that.
  for (int K : {mt_World, mt_View, mt_Projection}) {
    std::array<float, 4> O{};
    // Elements are read as m[Col * 4 + Row], so the fourth column, which carries a translation,
    // sits in m[12] to m[14].
    for (int Row = 0; Row < 4; ++Row)
      for (int Col = 0; Col < 4; ++Col) O[size_t(Row)] += M[size_t(K)].m[Col * 4 + Row] * V[size_t(Col)];
    V = O;
  }
  return V;
}

// World units at z = 0 are pixels with y downwards, while device coordinates run from -1 to 1 with
// y upwards. In an 800 x 600 view, (200, 450) must land at (-0.5, -0.5).
TEST_F(ScreenTest, CameraMapsPixelsToDeviceCoordinates) {
  Open(800, 600);
  S->BeginScene();
  for (auto [X, Y] : {std::pair{0.0f, 0.0f}, {800.0f, 600.0f}, {200.0f, 450.0f}}) {
    const auto V = Apply(R()->Transforms, X, Y, 0);
    EXPECT_NEAR(V[0] / V[3], 2 * X / 800 - 1, 1e-6) << X;
    EXPECT_NEAR(V[1] / V[3], 1 - 2 * Y / 600, 1e-6) << Y;
    EXPECT_NEAR(V[2] / V[3], 0.99f, 1e-6);
  }
  // Reads w before the division, as the perspective of a point off the z = 0 plane shows there.
  EXPECT_NEAR(Apply(R()->Transforms, 0, 0, 10)[3], 1.0096225f, 1e-6);
  S->EndScene(false);
}

// Compares all 400 pixels without tolerance, so a shift of half a texel or any filtering between
// neighbours would show.
TEST_F(ScreenTest, ImageDrawnOneToOneLandsByteExact) {
  Open(48, 40);
  auto* T = New<TTestTexture>(S);
  T->SetSize(20, 20);
  S->BeginScene();
  DrawAt(T, 5, 7);
  S->EndScene(true);
  for (uint32_t Y = 0; Y < 20; ++Y)
    for (uint32_t X = 0; X < 20; ++X)
      ASSERT_EQ(Pixel(5 + X, 7 + Y), (Bgra{uint8_t(X * 12), uint8_t(Y * 12), uint8_t(X + Y * 20), 255}))
          << X << "," << Y;
  // The image covers x 5 to 24 and y 7 to 26. These two pixels lie just outside its left edge and
  // its lower right corner and must keep the white background.
  EXPECT_EQ(Pixel(4, 7), (Bgra{255, 255, 255, 255}));
  EXPECT_EQ(Pixel(25, 27), (Bgra{255, 255, 255, 255}));
  Free(T);
}

// Each side is rounded up to a power of two and to at least 32, so 33 x 100 becomes 64 x 128, but
// a side of 0 stays 0. The second half makes an upload fail and then lets it succeed.
TEST_F(ScreenTest, TextureAllocationAndLockRetry) {
  Open(8, 8);
  struct Case {
    int32_t W, H, TW, TH;
  };
  auto* T = New<TTestTexture>(S);
  S->BeginScene();
  for (const Case& C : {Case{1, 1, 32, 32}, Case{33, 100, 64, 128}, Case{0, 10, 0, 32}}) {
    T->SetSize(C.W, C.H);
    EXPECT_EQ(T->TextureWidth, C.TW) << C.W;
    EXPECT_EQ(T->TextureHeight, C.TH) << C.H;
  }
  const int32_t Made = R()->TexturesMade;
  EXPECT_EQ(T->CreateDeviceTexture(), nullptr);  // 0 x 10: nothing ever
  // No device texture may even be requested for an empty size, so the renderer's counter stands
  // still.
  EXPECT_EQ(R()->TexturesMade, Made);

  // A lock that fails leaves the texture to be uploaded at the next draw.
  T->SetSize(8, 8);
  ASSERT_NE(T->CreateDeviceTexture(), nullptr);
  T->ReleaseDeviceObjects();
  // Fetched after the release, because the earlier device texture is gone. Making it again fills
  // it again, which brings Fills to 2.
  auto* Dev = static_cast<TMetalTex*>(T->CreateDeviceTexture());
  EXPECT_EQ(T->Fills, 2);
  // Clearing the flag asks for a new upload, and taking the native texture away makes the lock
  // fail. Fill is not reached, so the count stays at 2 and the flag stays false.
  T->Uploaded = false;
  auto Kept = std::exchange(Dev->Texture, nullptr);
  T->CreateDeviceTexture();
  EXPECT_FALSE(T->Uploaded);
  EXPECT_EQ(T->Fills, 2);
  // With the native texture back, the same call retries the upload and fills a third time.
  Dev->Texture = Kept;
  T->CreateDeviceTexture();
  EXPECT_TRUE(T->Uploaded);
  EXPECT_EQ(T->Fills, 3);
  S->EndScene(false);
  Free(T);
}

// Turning mipmapping on needs a device texture with a full chain, so the first switch makes one.
// Turning it off and on again keeps that texture.
TEST_F(ScreenTest, MipmappingFirstSwitchRemakesTheDeviceTextureOnce) {
  Open(8, 8);
  auto* T = New<TTestTexture>(S);
  T->SetSize(64, 64);
  S->BeginScene();
  const int32_t Base = R()->TexturesMade;
  T->PreLoad();
  EXPECT_EQ(R()->TexturesMade, Base + 1);
  T->SetMipmapping(true);
  T->PreLoad();
  EXPECT_EQ(R()->TexturesMade, Base + 2);
  // 64, 32, 16, 8, 4, 2 and 1 make seven levels.
  EXPECT_EQ(T->DeviceTexture->GetLevelCount(), 7);
  // Level 1 of the uploaded chain is the 2 x 2 average of level 0.
  uint8_t Texel[4];
  // Reads the single texel (3, 5) of level 1, which covers columns 6 and 7 and rows 10 and 11 of
  // level 0.
  static_cast<TMetalTex*>(T->DeviceTexture)->Texture->GetBytes(Texel, 4, 0, platform::gpu::MakeRegion(3, 5, 1, 1), 1);
  // Level 0 rows 10, 11 hold texel rows 10, 11 (the content fills the allocation).
  const int X0 = 6, Y0 = 10;
  // Each value is cut to a byte before it is summed, as the stored texels are. Red sums 206 + 207
  // + 226 + 227 = 866, and the shift gives 216 where rounding would give 217.
  auto Sum = [&](auto F) { return (F(X0, Y0) + F(X0 + 1, Y0) + F(X0, Y0 + 1) + F(X0 + 1, Y0 + 1)) >> 2; };
  EXPECT_EQ(Texel[0], Sum([](int X, int) { return (X * 12) & 255; }));
  EXPECT_EQ(Texel[1], Sum([](int, int Y) { return (Y * 12) & 255; }));
  EXPECT_EQ(Texel[2], Sum([](int X, int Y) { return (X + Y * 20) & 255; }));
  T->SetMipmapping(false);
  T->SetMipmapping(true);
  T->PreLoad();
  EXPECT_EQ(R()->TexturesMade, Base + 2);
  S->EndScene(false);
  Free(T);
}

TEST(Dev3DApp2Mips, ExactHalvingSumsFourAndShifts) {
  TSysBitmap* Src = NewSysBitmap(2, 2, pfA8R8G8B8);
  TSysBitmap* Dst = NewSysBitmap(1, 1, pfA8R8G8B8);
  // Per channel sums 11, 7, 1020, 3: shr 2 gives 2, 1, 255, 0 (rounding would give 3, 2, 255, 1).
  const uint8_t Q[4][4] = {{3, 1, 255, 0}, {3, 2, 255, 1}, {3, 2, 255, 1}, {2, 2, 255, 1}};
  // Each copy moves two pixels of four bytes: Q[0] and Q[1] form the upper row, Q[2] and Q[3] the
  // lower one.
  std::memcpy(Src->ScanLine(0), Q[0], 8);
  std::memcpy(Src->ScanLine(1), Q[2], 8);
  MakeMipLevel(Dst, Src);
  EXPECT_EQ((Bgra{Dst->ScanLine(0)[0], Dst->ScanLine(0)[1], Dst->ScanLine(0)[2], Dst->ScanLine(0)[3]}),
            (Bgra{2, 1, 255, 0}));
  Free(Src);
  Free(Dst);
}

TEST(Dev3DApp2Mips, EveryWidthHalvesEveryPixelByTheTruncatedSum) {
  // Widths around the four-pixel groups, so whole groups and the rest meet.
  std::mt19937 Rng(408);
  // Widths 1 to 3 hold only a rest, 4 and 8 only whole groups, and the others both. The fixed seed
  // makes a failure repeatable.
  for (int32_t W = 1; W <= 11; ++W) {
    const int32_t H = 3;
    TSysBitmap* Src = NewSysBitmap(2 * W, 2 * H, pfA8R8G8B8);
    TSysBitmap* Dst = NewSysBitmap(W, H, pfA8R8G8B8);
    // About a quarter of the bytes are forced to 255, so sums well beyond eight bits are common.
    for (int32_t Y = 0; Y < 2 * H; ++Y)
      for (int32_t I = 0; I < 8 * W; ++I) Src->ScanLine(Y)[I] = uint8_t(Rng() % 4 == 0 ? 255 : Rng());
    MakeMipLevel(Dst, Src);
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t I = 0; I < 4 * W; ++I) {
        // Splits the byte index into pixel and channel: byte 13 is channel 1 of pixel 3, which
        // comes from source columns 6 and 7.
        const int32_t X = I / 4, C = I % 4;
        auto At = [&](int32_t Row, int32_t Col) { return int(Src->ScanLine(Row)[Col * 4 + C]); };
        const int Sum = At(2 * Y, 2 * X) + At(2 * Y, 2 * X + 1) + At(2 * Y + 1, 2 * X) + At(2 * Y + 1, 2 * X + 1);
        ASSERT_EQ(Dst->ScanLine(Y)[I], Sum >> 2) << "width " << W << " row " << Y << " byte " << I;
      }
    Free(Src);
    Free(Dst);
  }
}

// The first texture's Premultiplied flag picks between two texts of the same kind and sets the
// blend to match, bf_One for premultiplied colour and bf_Alpha otherwise. Kinds without a ready
// text are generated and passed through ShaderTextFunc.
TEST_F(ScreenTest, OperatorShadersByKindAndFirstTexture) {
  Open(8, 8);
  S->BeginScene();
  // Made directly on the renderer, so the test owns both device textures and frees them at the
  // end.
  T3DTexture* Straight = S->Renderer->CreateTexture(tt_Managed, {4, 4}, {4, 4}, false);
  T3DTexture* Premul = S->Renderer->CreateTexture(tt_Managed, {4, 4}, {4, 4}, false);
  Premul->Premultiplied = true;
  struct Case {
    int32_t Kind;
    T3DTexture* First;
    const char* Text;
    TSrcBlendFactor Blend;
  };
  for (const Case& C : {Case{7, Straight, ShaderTexts::OperatorTextureColourText7, bf_Alpha},
                        Case{7, Premul, ShaderTexts::OperatorPremulTextureColourText7, bf_One},
                        Case{5, Straight, ShaderTexts::OperatorTextureAlphaText, bf_Alpha},
                        Case{5, Premul, ShaderTexts::OperatorPremulTextureAlphaText, bf_One},
                        Case{1, Straight, ShaderTexts::OperatorTextureColourText1, bf_Alpha},
                        Case{1, Premul, ShaderTexts::OperatorPremulTextureColourText1, bf_One},
                        Case{6, nullptr, ShaderTexts::OperatorColourText, bf_Alpha}}) {
    T3DTexture* const Tx[1] = {C.First};
    TShader* Sh = S->GetOperatorShader(C.Kind, Tx, C.First ? 1 : 0);
    ASSERT_NE(Sh, nullptr);
    EXPECT_EQ(Sh->Source, C.Text) << C.Kind;
    EXPECT_EQ(Sh->Kind, C.Blend) << C.Kind;
    ASSERT_NE(Sh->DeviceShader, nullptr);
    EXPECT_EQ(Sh->DeviceShader->OperatorKind, C.Kind);
    EXPECT_EQ(S->GetOperatorShader(C.Kind, Tx, C.First ? 1 : 0), Sh);  // cached
  }

  T3DTexture* const Two[2] = {Premul, Straight};
  EXPECT_EQ(S->GetOperatorShader(3, Two, 2), nullptr);  // no ShaderTextFunc
  // Static, so that the lambdas can write it without a capture.
  static std::string Seen;
  {
    // Keeps the generated source for comparison and answers with a text known to build, so a
    // shader results whatever the source says.
    kxtest::HookGuard<TShaderTextFunc> F(ShaderTextFunc, [](const std::string& T) {
      Seen = T;
      return std::string(ShaderTexts::OperatorColourText);
    });
    TShader* Sh = S->GetOperatorShader(3, Two, 2);  // kind 3: sample, multiply
    ASSERT_NE(Sh, nullptr);
    // Only the premultiplied first texture is divided by its alpha; the straight second one is
    // used as it is. The closing multiplication makes the result premultiplied again, as bf_One
    // needs.
    EXPECT_EQ(Seen,
              "sampler s0: register(s0);sampler s1: register(s1);"
              "float4 main_ps(float2 coord: TEXCOORD0, float4 cl: COLOR0): COLOR{ float4 res=cl;"
              "float4 c0=tex2D(s0, coord);c0.rgb=c0.rgb/c0.a;res= c0*res;"
              "float4 c1=tex2D(s1, coord);res= c1*res;"
              "res.rgb=res.rgb*res.a;return res;}");
    EXPECT_EQ(Sh->Kind, bf_One);
    EXPECT_EQ(Sh->DeviceShader->OperatorKind, 3);
    Free(Sh);
    T3DTexture* const One[1] = {Straight};
    TShader* Alpha = S->GetOperatorShader(4, One, 1);
    EXPECT_NE(Alpha, nullptr);
    Free(Alpha);
    // Kind 4 declares no sampler although a texture is passed, since it changes only alpha. With a
    // straight first texture there is no closing multiplication either.
    EXPECT_EQ(Seen, "float4 main_ps(float2 coord: TEXCOORD0, float4 cl: COLOR0): COLOR{ float4 res=cl;"
                    "res=float4(res.rgb, res.a*cl.a);return res;}");
  }
  {
    // An error text in place of a shader text must give a null shader.
    kxtest::HookGuard<TShaderTextFunc> F(ShaderTextFunc, [](const std::string&) { return std::string("Error: no"); });
    EXPECT_EQ(S->GetOperatorShader(2, Two, 2), nullptr);
  }
  S->EndScene(false);
  Free(Straight);
  Free(Premul);
}

// Exact comparison is right here, because the points compared are copied and not computed a second
// time.
bool SamePoint(const T3DPoint& A, const T3DPoint& B) { return A.X == B.X && A.Y == B.Y && A.Z == B.Z; }

// A quad goes out as the triangles P0 P1 P2 and P1 P3 P2. The kind depends on the number of
// textures, the first texture's premultiplied flag and Modulate.
TEST_F(ScreenTest, QuadBatchesAndTheOperatorKindTheyPick) {
  Open(16, 16);
  S->BeginScene();
  const T3DPoint P0{0, 0, 0}, P1{8, 0, 0}, P2{0, 8, 0}, P3{8, 8, 0};
  S->FillQuad(0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u, P0, P1, P2, P3);
  ASSERT_EQ(R()->Draws.size(), 1u);
  // Refers into Draws, so it must not be used once that vector is cleared below.
  const TDraw& D = R()->Draws[0];
  EXPECT_EQ(D.OperatorKind, 6);
  ASSERT_EQ(D.Vertices.size(), 6u);
  const T3DPoint Want[6] = {P0, P1, P2, P1, P3, P2};
  for (size_t I = 0; I < 6; ++I) EXPECT_TRUE(SamePoint(D.Vertices[I].Position, Want[I])) << I;
  EXPECT_EQ(D.Vertices[4].Diffuse.B, 4);  // P3 carries C3

  // A third triangle on the untextured quad batch sends the first two.
  R()->Draws.clear();
  // An untextured batch holds two triangles here. The third addition first sends six vertices, and
  // Flush then sends the remaining three.
  S->QuadBuffer->Begin({}, 0);
  for (int I = 0; I < 3; ++I) S->QuadBuffer->AddTriangle(0, 0, 0, P0, P1, P2, {}, {}, {});
  EXPECT_EQ(R()->Draws.size(), 1u);
  S->QuadBuffer->Flush();
  ASSERT_EQ(R()->Draws.size(), 2u);
  EXPECT_EQ(R()->Draws[0].Vertices.size(), 6u);
  EXPECT_EQ(R()->Draws[1].Vertices.size(), 3u);

  // One texture: 5; two: 1; a premultiplied first texture or a modulated batch: 7.
  auto* A = New<TTestTexture>(S);
  auto* B = New<TTestTexture>(S);
  A->SetSize(4, 4);
  B->SetSize(4, 4);
  // One texture coordinate per texture for a single vertex; all three vertices share it.
  const TFloatPoint T[2] = {{4, 4}, {4, 4}};
  struct Case {
    int32_t Count;
    bool Premul, Modulate;
    uint8_t Kind;
  };
  for (const Case& C : {Case{1, false, false, 5}, Case{2, false, false, 1}, Case{2, true, false, 7},
                        Case{1, false, true, 7}}) {
    R()->Draws.clear();
    // Only the first texture is switched, since that is the one that decides the kind.
    A->SetPremultiplied(C.Premul);
    TCustomTexture* const Tx[2] = {A, B};
    S->QuadBuffer->Modulate = C.Modulate;
    S->QuadBuffer->Begin(Tx, C.Count);
    S->QuadBuffer->AddTexturedTriangle(T, T, T, P0, P1, P2, 0, 0, 0, C.Count);
    S->QuadBuffer->Flush();
    // QuadBuffer belongs to the screen and lasts beyond this case, so the flag is put back for the
    // next one.
    S->QuadBuffer->Modulate = false;
    ASSERT_EQ(R()->Draws.size(), 1u);
    EXPECT_EQ(R()->Draws[0].OperatorKind, C.Kind) << C.Count << C.Premul << C.Modulate;
    EXPECT_EQ(R()->Draws[0].Textures, C.Count);
    // Texels map into texture space: 4 / 32.
    EXPECT_FLOAT_EQ(R()->Draws[0].Vertices[1].TexCoords[C.Count - 1].X, 0.125f);
  }
  S->EndScene(false);
  Free(A);
  Free(B);
}

TEST_F(ScreenTest, FullBatchesOfSeveralTexturesFlushInsteadOfOverrunning) {
  Open(16, 16);
  S->BeginScene();
  auto* A = New<TTestTexture>(S);
  auto* B = New<TTestTexture>(S);
  A->SetSize(4, 4);
  B->SetSize(4, 4);
  TCustomTexture* const Tx[2] = {A, B};
  // Each array is one vertex, with element 0 for A and element 1 for B. The two differ, so
  // coordinates put in the wrong slot would be noticed.
  const TFloatPoint T0[2] = {{0, 0}, {1, 1}}, T1[2] = {{4, 0}, {2, 2}}, T2[2] = {{0, 4}, {3, 3}};
  S->QuadBuffer->Begin(Tx, 2);
  for (int I = 0; I < 5; ++I) S->QuadBuffer->AddTexturedTriangle(T0, T1, T2, {}, {}, {}, 0, 0, 0, 2);
  S->QuadBuffer->Flush();
  ASSERT_EQ(R()->Draws.size(), 3u);  // 2 + 2 + 1
  for (const TDraw& D : R()->Draws) {
    EXPECT_EQ(D.Textures, 2);
    // Vertex 2 has y = 3 in the second texture, whose allocation is 32 high.
    EXPECT_FLOAT_EQ(D.Vertices[2].TexCoords[1].Y, 3.0f / 32);
  }
  EXPECT_EQ(R()->Draws[2].Vertices.size(), 3u);
  S->EndScene(false);
  Free(A);
  Free(B);
}

// The assertion already comes at 8 textures, yet all eight are drawn. With 9 the list is cut to
// eight, so slot 7 is the last coordinate written.
TEST_F(ScreenTest, TooManyTexturesAssertAndStayWithinTheVertex) {
  Open(16, 16);
  S->BeginScene();
  std::vector<TCustomTexture*> Tx;
  // Nine entries, so that the larger count still has a rectangle for each texture.
  std::vector<TFloatRect> Rects(9, TFloatRect{0, 0, 4, 4});
  for (int I = 0; I < 9; ++I) {
    auto* T = New<TTestTexture>(S);
    T->SetSize(4, 4);
    Tx.push_back(T);
  }
  for (int32_t Count : {8, 9}) {
    R()->Draws.clear();
    kxtest::ExpectAssertions Expected;
    kxtest::StdOutCapture Out;
    S->DrawColoredQuad(Tx, Count, Rects, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, ~0u, ~0u, ~0u, ~0u);
    EXPECT_NE(Out.Text().find("Too Many Textures at T3DScreen.DrawColoredQuad at Dev3DApp2 line:957"),
              std::string::npos)
        << Out.Text();
    ASSERT_EQ(R()->Draws.size(), 1u);
    EXPECT_EQ(R()->Draws[0].Textures, 8);
    EXPECT_FLOAT_EQ(R()->Draws[0].Vertices[0].TexCoords[7].Y, 4.0f / 32);
  }
  S->EndScene(false);
  for (TCustomTexture* T : Tx) Free(T);
}

// The grid of a 10 x 10 tile at (100, 100) on the flat basis, no smoothing
// lost to the camera (one pixel = one unit).
struct GridCase {
  // Bits for the edges to smooth: 1 left, 2 top, 4 right, 8 bottom.
  int32_t Flags;
  // The order counts as well, as the whole list is compared.
  std::vector<int> Triangles;  // grid indices, three per triangle
};

TEST_F(ScreenTest, SmoothQuadsDrawTheTrianglesOfTheirFlags) {
  Open(300, 300);
  S->BeginScene();
  T3DBasis Basis{{100, 100, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1};
  TSmoothGrid G;
  // All four edges are flagged, so the ring is offset on every side. The 16 points form rows of
  // four from the top left: 5, 6, 9 and 10 are the tile's corners, the others the ring.
  S->BuildSmoothGrid(G, Basis, 15, {0, 0}, {150, 150}, 300, {0, 0}, {10, 10});
  // Each ring point lies one pixel out from its inner point.
  EXPECT_FLOAT_EQ(G.Points[4].X, G.Points[5].X - 1);
  EXPECT_FLOAT_EQ(G.Points[1].Y, G.Points[5].Y - 1);
  EXPECT_FLOAT_EQ(G.Points[15].X, G.Points[10].X + 1);
  EXPECT_FLOAT_EQ(G.Points[15].Y, G.Points[10].Y + 1);
  // Splits a quad along its B-D diagonal: 9, 5, 6, 10 becomes 9 5 10 and 10 5 6.
  auto Quad = [](std::vector<int>& V, int A, int B, int C, int D) { V.insert(V.end(), {A, B, D, D, B, C}); };
  std::vector<GridCase> Cases;
  {
    // With no flag or one, the inner quad comes first and the edge strip after it. With two
    // adjoining edges, the corner and the strips come first and the inner quad last.
    GridCase C{0, {}};
    Quad(C.Triangles, 9, 5, 6, 10);
    Cases.push_back(C);
    C = {1, {}};
    Quad(C.Triangles, 9, 5, 6, 10);
    Quad(C.Triangles, 8, 4, 5, 9);
    Cases.push_back(C);
    C = {8, {}};
    Quad(C.Triangles, 9, 5, 6, 10);
    Quad(C.Triangles, 14, 13, 9, 10);
    Cases.push_back(C);
    C = {3, {}};  // left and top
    Quad(C.Triangles, 4, 0, 1, 5);
    Quad(C.Triangles, 5, 1, 2, 6);
    Quad(C.Triangles, 8, 4, 5, 9);
    C.Triangles.insert(C.Triangles.end(), {9, 5, 10, 10, 5, 6});
    Cases.push_back(C);
    C = {12, {}};  // right and bottom
    Quad(C.Triangles, 14, 10, 11, 15);
    Quad(C.Triangles, 10, 6, 7, 11);
    Quad(C.Triangles, 13, 9, 10, 14);
    C.Triangles.insert(C.Triangles.end(), {9, 5, 10, 10, 5, 6});
    Cases.push_back(C);
  }
  for (const GridCase& C : Cases) {
    R()->Draws.clear();
    S->DrawSmoothQuad({}, 0, G, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF808080u, C.Flags);
    std::vector<int> Got;
    // Turns each vertex back into a grid index by its position, which needs the 16 points to
    // differ. A vertex that matches none adds nothing, so the comparison below then fails.
    for (const TDraw& D : R()->Draws)
      for (const TVertexParams& V : D.Vertices)
        for (int I = 0; I < 16; ++I)
          if (SamePoint(V.Position, G.Points[size_t(I)])) {
            Got.push_back(I);
            // Ring points fade out.
            const bool Inner = I == 5 || I == 6 || I == 9 || I == 10;
            EXPECT_EQ(V.Diffuse.A, Inner ? 255 : 0) << I;
            break;
          }
    EXPECT_EQ(Got, C.Triangles) << C.Flags;
  }
  // 15: four corners, four edges, the inner quad.
  R()->Draws.clear();
  S->DrawSmoothQuad({}, 0, G, 0, 0, 0, 0, 15);
  size_t N = 0;
  for (const TDraw& D : R()->Draws) N += D.Vertices.size();
  // Nine quads make 18 triangles of three vertices.
  EXPECT_EQ(N, 18u * 3);
  S->EndScene(false);
}

TEST_F(ScreenTest, SmoothGridSliversAndTilesSeenFromBehind) {
  Open(300, 300);
  S->BeginScene();
  TSmoothGrid G;
  // A sliver 0.05 pixel high: no ring offsets at all.
  S->BuildSmoothGrid(G, {{100, 100, 0}, {1, 0, 0}, {0, 0.005f, 0}, {0, 0, 1}, 1}, 15, {0, 0}, {150, 150}, 300, {0, 0},
                     {10, 10});
  // In each pair the ring point must coincide with its inner point, which leaves the edge strips
  // without area.
  for (auto [Ring, Inner] : {std::pair{0, 5}, {4, 5}, {7, 6}, {14, 10}})
    EXPECT_TRUE(SamePoint(G.Points[size_t(Ring)], G.Points[size_t(Inner)])) << Ring;
  // Mirrored in y (seen from behind): the left edge still moves outward, to smaller x.
  for (float Ay : {1.0f, -1.0f}) {
    // Flipping the y axis and the normal together reverses the winding. Only the left edge is
    // flagged, so the offset must still go to smaller x.
    S->BuildSmoothGrid(G, {{100, 100, 0}, {1, 0, 0}, {0, Ay, 0}, {0, 0, Ay}, 1}, 1, {0, 0}, {150, 150}, 300, {0, 0},
                       {10, 10});
    EXPECT_FLOAT_EQ(G.Points[4].X, G.Points[5].X - 1) << Ay;
    EXPECT_FLOAT_EQ(G.Points[8].X, G.Points[9].X - 1) << Ay;
    EXPECT_TRUE(SamePoint(G.Points[1], G.Points[5])) << Ay;  // top not flagged
  }
  S->EndScene(false);
}

// A new size makes a new renderer, and textures that belonged to the old one are made and filled
// again at their next draw.
TEST_F(ScreenTest, ResizeRemakesAndUploadsAgainOnTheNewRenderer) {
  Open(40, 40);
  auto* T = New<TTestTexture>(S);
  T->SetSize(20, 20);
  S->BeginScene();
  DrawAt(T, 2, 3);
  S->EndScene(true);
  Device->SetViewport({0, 0, 50, 44}, {0, 0}, false);
  Resize(50, 44);
  S->BeginScene();
  EXPECT_EQ(S->RenderersMade, 2);
  DrawAt(T, 30, 20);
  S->EndScene(true);
  // Made again by the new renderer.
  EXPECT_EQ(static_cast<TMetalTex*>(T->DeviceTexture)->Renderer, S->Renderer);
  EXPECT_EQ(T->Fills, 2);
  EXPECT_EQ(Pixel(30, 20), (Bgra{0, 0, 0, 255}));
  // The last texel, (19, 19), lands at 30 + 19 and 20 + 19, in the last column of the 50-pixel
  // frame that only the new size has.
  EXPECT_EQ(Pixel(49, 39), (Bgra{uint8_t(19 * 12), uint8_t(19 * 12), uint8_t(19 + 19 * 20), 255}));
  Free(T);
}

TEST_F(ScreenTest, DisposalInEveryOrder) {
  // 0 = screen, 1 = texture, 2 = shader, 3 = device.
  const std::vector<std::array<int, 4>> Orders = {
      {0, 1, 2, 3}, {1, 2, 0, 3}, {3, 0, 2, 1}, {3, 1, 2, 0}, {2, 3, 1, 0}, {1, 0, 3, 2}};
  // Each of the four objects goes first in at least one order and last in at least one. Every
  // round opens a fresh set, and the one before has left all members null.
  for (const auto& O : Orders) {
    Open(16, 16);
    auto* T = New<TTestTexture>(S);
    T->SetSize(4, 4);
    S->BeginScene();
    TShader* Sh = New<TShader>(S, std::string(ShaderTexts::OperatorColourText), bf_Alpha, 1);
    // Textured and plain draws put device objects behind the texture, the shaders and the vertex
    // buffers before the disposals start.
    DrawAt(T, 0, 0);
    S->FillQuad(~0u, ~0u, ~0u, ~0u, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0});
    S->EndScene(true);
    for (int Step : O) {
      // The exchange sets the variable to null, so TearDown finds nothing left to free.
      if (Step == 0) Free(std::exchange(S, nullptr));
      if (Step == 1) Free(std::exchange(T, nullptr));
      if (Step == 2) Free(std::exchange(Sh, nullptr));
      if (Step == 3) Free(std::exchange(Device, nullptr));
    }
    // The window goes last in every order, as the device was made from its index.
    Free(std::exchange(Wrapper, nullptr));
  }
}

}  // namespace

namespace {

// A point on a tilted plane, projected to the screen and cast back onto the
// plane, comes back; the pixel form scales and offsets the projection.
TEST_F(ScreenTest, ProjectionAndUnprojectionAreInverse) {
  Open(40, 30);
  const TFloatPoint Eye{50, 40};
  const float EyeDistance = 500;
  // The x axis has length one and leans into depth, so different local x values are projected at
  // different depths.
  const T3DBasis Plane{{10, 10, 20}, {0.8f, 0, 0.6f}, {0, 1, 0}, {0, 0, 1}, 1};
  for (const TFloatPoint Local : {TFloatPoint{0, 0}, TFloatPoint{30, -12}, TFloatPoint{-70, 45}}) {
    // Local (30, -12) becomes (10 + 24, 10 - 12, 20 + 18) = (34, -2, 38).
    const T3DPoint P{Plane.Origin.X + Local.X * Plane.AxisX.X, Plane.Origin.Y + Local.Y,
                     Plane.Origin.Z + Local.X * Plane.AxisX.Z};
    const T3DPoint OnScreen = Project3DPoint(P, Eye, EyeDistance, 1);
    const T3DPoint Back = Unproject3DPoint(Plane, {OnScreen.X, OnScreen.Y}, Eye, EyeDistance);
    EXPECT_NEAR(Back.X, P.X, 1e-3) << Local.X << "," << Local.Y;
    EXPECT_NEAR(Back.Y, P.Y, 1e-3);
    EXPECT_NEAR(Back.Z, P.Z, 1e-3);

    // The scales differ in size and sign, so a mixed-up axis or an offset added before scaling
    // would change the result.
    S->ScaleX = 2, S->ScaleY = -1.5, S->OffsetX = 3, S->OffsetY = 7;
    const TFloatPoint Pixel = S->WorldToPixel(P, Eye, EyeDistance);
    EXPECT_FLOAT_EQ(Pixel.X, float(OnScreen.X * 2.0 + 3.0));
    EXPECT_FLOAT_EQ(Pixel.Y, float(OnScreen.Y * -1.5 + 7.0));
  }
  kxtest::ExpectAssertions Expected;
  kxtest::StdOutCapture Out;
  // An eye distance of 0 leaves no usable ray, so the call must report it; the returned point is
  // not checked.
  Unproject3DPoint(Plane, {1, 2}, Eye, 0);
  EXPECT_NE(Out.Text().find("  Camera.Z = 0   at Dev3DApp2 line:451"), std::string::npos) << Out.Text();
}

}  // namespace
