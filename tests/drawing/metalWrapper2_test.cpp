// The Metal layer on the CPU renderer, headless: frames read back from the
// view's sink (ReadFrame), textures, the engine, the error messages and the
// mended faults.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/jdScreen.h"
#include "app/macos/CocoaFormManager.h"
#include "core/jdExceptions.h"
#include "core/kxLists.h"
#include "drawing/metal/ShaderTexts.h"
#include "drawing/metal/macDumbWindow.h"
#include "drawing/metal/metalWrapper2.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxPixelFormat.h"
#include "platform/headless/HeadlessDisplays.h"
#include "platform/headless/HeadlessWindows.h"
#include "tests/TestSupport.h"

namespace {

platform::HeadlessWindowing& Headless() { return static_cast<platform::HeadlessWindowing&>(platform::CurrentWindowing()); }

// A Metal renderer that counts the device's viewport notices.
class TCountingRenderer : public TMetalRenderer {
  KX_CLASS(TCountingRenderer, TMetalRenderer)
 public:
  void ViewportChanged() override { ++Changes; }
  int Changes = 0;
};

// One window with a view of W x H points at the given backing scale, its
// device and a renderer on it.
class MetalTest : public ::testing::Test {
 protected:
  // The module's init registered the renderer texts; another suite may have
  // taken them out since. Registering again replaces them.
  void SetUp() override { ShaderTexts::RegisterRendererTexts(); }
  void Open(double W, double H, double Scale = 1) {
    kxtest::HookGuard<platform::Windowing*> Keep(platform::WindowingHook);
    const double Saved = Headless().BackingScale;
    Headless().BackingScale = Scale;
    Wrapper = NewViewWrapper({}, {}, {}, {}, true);
    Headless().BackingScale = Saved;
    Wrapper->View->Native().SetFrame(platform::CGRectMake(0, 0, W, H));
    Device = New<TDrawDevice>(int64_t(Wrapper->Index));
    Renderer = static_cast<TMetalRenderer*>(Engine->CreateRenderer(Device, {}));
  }
  void TearDown() override {
    Free(Renderer);
    Free(Device);
    Free(Wrapper);
    Free(Engine);
    // The window manager's list keeps its wrappers: give back the ones made here.
    while (ViewWrapperList->GetCount() > WrappersBefore) Free(ViewWrapperList->Extract(ViewWrapperList->GetCount() - 1));
  }
  const platform::gpu::HeadlessFrameSink& Sink() { return *Renderer->GetContext()->Sink; }
  // BGRA of the presented frame at (X, Y).
  std::array<uint8_t, 4> Pixel(uint32_t X, uint32_t Y) {
    const auto& F = Sink().ReadFrame();
    const size_t I = (size_t(Y) * Sink().FrameWidth() + X) * 4;
    return {F[I], F[I + 1], F[I + 2], F[I + 3]};
  }
  void Frame(const std::function<void()>& Body) {
    ASSERT_TRUE(Renderer->BeginScene());
    const TSize S = Renderer->GetBackBufferTexture()->TextureSize;
    Renderer->SetViewport({0, 0, S.CX, S.CY}, 0, 1);
    Body();
    ASSERT_TRUE(Renderer->EndScene());
    ASSERT_TRUE(Renderer->Present({}, {}, 0));
  }
  TVertexParams Vertex(float X, float Y, TColor C, float U = 0, float V = 0) {
    TVertexParams P{};
    P.Position = {X, Y, 0};
    P.TexCoords[0] = {U, V};
    P.Diffuse = ColorAOf(C);
    return P;
  }

  const int32_t WrappersBefore = ViewWrapperList->GetCount();
  T3DEngine* Engine = AllocEngineFunc();
  TViewWrapper* Wrapper = nullptr;
  TDrawDevice* Device = nullptr;
  TMetalRenderer* Renderer = nullptr;
};

using Bgra = std::array<uint8_t, 4>;

TEST_F(MetalTest, BackBufferFollowsTheViewAndPresentsOntoWhite) {
  Open(101, 51, 1.5);  // 151.5 x 76.5: halves to even, 152 x 76
  Frame([] {});
  EXPECT_EQ(Sink().FrameWidth(), 152u);
  EXPECT_EQ(Sink().FrameHeight(), 76u);
  // A new back buffer is transparent black: the view's white shows through.
  EXPECT_EQ(Pixel(10, 10), (Bgra{255, 255, 255, 255}));
  Frame([] {});
  EXPECT_EQ(Renderer->BackBuffersMade, 1);
  // A size change remakes the back buffer once, at the next scene.
  Wrapper->View->Native().SetFrame(platform::CGRectMake(0, 0, 103, 51));  // 154.5: 154
  EXPECT_EQ(Renderer->BackBuffersMade, 1);
  Frame([] {});
  Frame([] {});
  EXPECT_EQ(Renderer->BackBuffersMade, 2);
  EXPECT_EQ(Sink().FrameWidth(), 154u);
}

TEST_F(MetalTest, ClearFillsTheRowsItNames) {
  Open(40, 30);
  const TRect Top{0, 0, 40, 10};
  Frame([&] { ASSERT_TRUE(Renderer->Clear({&Top, 1}, 1, 0xFF0000FFu, 1, 0)); });
  EXPECT_EQ(Pixel(5, 0), (Bgra{255, 0, 0, 255}));
  EXPECT_EQ(Pixel(39, 9), (Bgra{255, 0, 0, 255}));
  EXPECT_EQ(Pixel(5, 10), (Bgra{255, 255, 255, 255}));
  EXPECT_EQ(Pixel(5, 29), (Bgra{255, 255, 255, 255}));
}

// A clear over the whole target with an opaque colour is stored without
// drawing; its bytes must be the fill's. Seeded colours (opaque and not) and
// prior contents, on the back buffer and on a render target, against the same
// clear drawn as two halves; and with a viewport smaller than the target,
// where the whole-target rectangle must still reach only the viewport's
// mapping of it.
TEST_F(MetalTest, WholeTargetClearGivesTheBytesOfTheFillDrawnInHalves) {
  Open(37, 23);
  std::mt19937 Gen(59);
  T3DTexture* Target = Renderer->CreateTexture(tt_AlphaRenderTarget, {37, 23}, {37, 23}, false);
  // The back buffer (or Target) after a seeded partial clear, then Colour
  // over Rects, as read back.
  auto Draw = [&](bool ToTarget, TRect View, uint32_t Seed, TColor Colour, std::vector<TRect> Rects) {
    std::mt19937 Prior(Seed);
    Frame([&] {
      if (ToTarget) {
        ASSERT_TRUE(Renderer->SetRenderTarget(Target->GetSurface(0), false));
      }
      // Every texel set first (drawn in halves), then a seeded corner over it.
      const TRect Base[2] = {{0, 0, 37, 11}, {0, 11, 37, 23}};
      Renderer->Clear(Base, 2, TColor(Prior()) | 0xFF000000u, 1, 0);
      const TRect Part{int32_t(Prior() % 20), int32_t(Prior() % 12), 37, 23};
      Renderer->Clear({&Part, 1}, 1, TColor(Prior()), 1, 0);
      Renderer->SetViewport(View, 0, 1);
      Renderer->Clear(Rects, int32_t(Rects.size()), Colour, 1, 0);
    });
    TSysBitmap* B = NewSysBitmap(37, 23, pfA8R8G8B8);
    T3DSurface* Back = Target->GetSurface(0);
    if (!ToTarget) {
      EXPECT_TRUE(Renderer->GetBackBuffer(Back));
    }
    EXPECT_TRUE(Back->ReadBack(B));
    std::vector<uint8_t> Bytes;
    for (int32_t Y = 0; Y < 23; ++Y) Bytes.insert(Bytes.end(), B->ScanLine(Y), B->ScanLine(Y) + 37 * 4);
    Free(B);
    return Bytes;
  };
  const TRect All{0, 0, 37, 23}, Beyond{-5, -3, 50, 30}, TopHalf{0, 0, 37, 11}, BottomHalf{0, 11, 37, 23};
  const TRect Inner{3, 2, 30, 20};
  for (int I = 0; I < 12; ++I) {
    const uint32_t Seed = uint32_t(Gen());
    TColor Colour = TColor(Gen());
    if (I % 3 != 2) Colour |= 0xFF000000u;  // mostly opaque; the rest translucent
    for (bool ToTarget : {false, true}) {
      SCOPED_TRACE(testing::Message() << "colour " << std::hex << Colour << (ToTarget ? " target" : " back buffer"));
      const auto Halves = Draw(ToTarget, All, Seed, Colour, {TopHalf, BottomHalf});
      EXPECT_EQ(Draw(ToTarget, All, Seed, Colour, {All}), Halves);
      EXPECT_EQ(Draw(ToTarget, All, Seed, Colour, {Beyond}), Halves);
      EXPECT_EQ(Draw(ToTarget, Inner, Seed, Colour, {All}),
                Draw(ToTarget, Inner, Seed, Colour, {TopHalf, BottomHalf}));
    }
  }
  Free(Target);
}

TEST_F(MetalTest, BlendKindsOnOnePixel) {
  Open(4, 4);
  // Destination (R, G, B, A) = (0, 0, 255, 255) blue; source colour 0x80 red
  // with alpha 0x80 (0.50196).
  struct Case {
    TSrcBlendFactor Kind;
    Bgra Want;
  };
  // a = 128/255. Alpha: rgb = src*a + dst*(1-a); One: src + dst*(1-a); Bokeh: src.
  for (const Case& C : {Case{bf_Alpha, {127, 0, 64, 255}}, Case{bf_One, {127, 0, 128, 255}},
                        Case{bf_Bokeh, {0, 0, 128, 128}}}) {
    TDrawOperator* Op = Renderer->CreateShader(ShaderTexts::RendererFillText, C.Kind, 0);
    T3DVertexList* L = Renderer->CreateVertexList(4, true, 0);
    // The fill program's pixel stage: positions from the centre, y upwards.
    const TVertexParams V[4] = {Vertex(-2, 2, 0x80800000u), Vertex(-2, -2, 0x80800000u), Vertex(2, 2, 0x80800000u),
                                Vertex(2, -2, 0x80800000u)};
    L->SetVertices(V, 0, 4);
    L->SetPrimitives(0, 2, pt_TriangleStrip);
    const TRect All{0, 0, 4, 4};
    Frame([&] {
      Renderer->Clear({&All, 1}, 1, 0xFF0000FFu, 1, 0);
      const uint32_t Size[2] = {4, 4};
      Renderer->SetShaderParams(1, {reinterpret_cast<const float*>(Size), 2}, 0, true);
      ASSERT_TRUE(Renderer->DrawVertexList({}, 0, L, Op));
    });
    // The back buffer itself (the present pass would blend a translucent pixel onto white).
    TSysBitmap* B = NewSysBitmap(4, 4, pfA8R8G8B8);
    T3DSurface* Back = nullptr;
    ASSERT_TRUE(Renderer->GetBackBuffer(Back));
    ASSERT_TRUE(Back->ReadBack(B));
    const TFColorA P = B->Pixels32(1)[1];
    EXPECT_EQ((Bgra{P.B, P.G, P.R, P.A}), C.Want) << int(C.Kind);
    Free(B);
    Free(L);
    Free(Op);
  }
}

TEST_F(MetalTest, VertexListsInlineUpTo85AndFansDrawNothing) {
  Open(8, 8);
  TDrawOperator* Op = Renderer->CreateShader(ShaderTexts::RendererFillText, bf_Alpha, 0);
  T3DVertexList* L = Renderer->CreateVertexList(0, true, 0);
  std::vector<TVertexParams> V(86, Vertex(0, 0, 0xFF00FF00u));
  Frame([&] {
    L->SetPrimitives(0, 0, pt_PointList);
    L->SetVertices(V, 0, 85);
    ASSERT_TRUE(Renderer->DrawVertexList({}, 0, L, Op));
    EXPECT_EQ(Renderer->VertexBuffersMade, 0);
    L->SetVertices(V, 0, 86);
    ASSERT_TRUE(Renderer->DrawVertexList({}, 0, L, Op));
    EXPECT_EQ(Renderer->VertexBuffersMade, 1);

    // A fan: the assertion, nothing drawn, True.
    const TVertexParams Fan[4] = {Vertex(-4, 4, 0xFFFF0000u), Vertex(-4, -4, 0xFFFF0000u),
                                  Vertex(4, -4, 0xFFFF0000u), Vertex(4, 4, 0xFFFF0000u)};
    L->SetVertices(Fan, 0, 4);
    L->SetPrimitives(0, 2, pt_TriangleFan);
    kxtest::ExpectAssertions Expected;
    kxtest::StdOutCapture Out;
    EXPECT_TRUE(Renderer->DrawVertexList({}, 0, L, Op));
    EXPECT_NE(Out.Text().find("no trianglefan in metal at metalWrapper2 line:732"), std::string::npos) << Out.Text();
  });
  EXPECT_EQ(Pixel(2, 2), (Bgra{255, 255, 255, 255}));
  Free(L);
  Free(Op);
}

TEST_F(MetalTest, RenderTargetSwitchKeepsTheBackBuffer) {
  Open(16, 16);
  T3DTexture* T = Renderer->CreateTexture(tt_AlphaRenderTarget, {16, 16}, {16, 16}, false);
  const TRect TopRows{0, 0, 16, 4}, Left{0, 0, 8, 16};
  Frame([&] {
    Renderer->Clear({&Left, 1}, 1, 0xFFFF0000u, 1, 0);
    ASSERT_TRUE(Renderer->SetRenderTarget(T->GetSurface(0), false));
    EXPECT_EQ(Renderer->GetRenderTarget(), T->GetSurface(0));
    Renderer->Clear({&TopRows, 1}, 1, 0xFF00FF00u, 1, 0);
    ASSERT_TRUE(Renderer->SetRenderTarget(nullptr, false));
    T3DSurface* Back = nullptr;
    ASSERT_TRUE(Renderer->GetBackBuffer(Back));
    EXPECT_EQ(Renderer->GetRenderTarget(), Back);
  });
  // The red half drawn before the switch is still there; the green went to the texture.
  EXPECT_EQ(Pixel(2, 2), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(Pixel(12, 2), (Bgra{255, 255, 255, 255}));
  // Read back upright: the texture's top rows are green, the rest keeps the
  // opaque black an alpha target is cleared to.
  TSysBitmap* B = NewSysBitmap(16, 16, pfA8R8G8B8);
  ASSERT_TRUE(T->GetSurface(0)->ReadBack(B));
  EXPECT_EQ(B->Pixels32(0)[3], (TFColorA{0, 255, 0, 255}));
  EXPECT_EQ(B->Pixels32(3)[15], (TFColorA{0, 255, 0, 255}));
  EXPECT_EQ(B->Pixels32(4)[3], (TFColorA{0, 0, 0, 255}));
  EXPECT_EQ(B->Pixels32(15)[3], (TFColorA{0, 0, 0, 255}));
  Free(B);
  Free(T);
}

TEST_F(MetalTest, PipelinesFollowWideAndAttachmentCount) {
  Open(8, 8);
  auto* Op = static_cast<TMetalShader*>(Renderer->CreateShader(ShaderTexts::RendererFillText, bf_Alpha, 0));
  EXPECT_EQ(Op->PipelineBuilds, 1);
  T3DTexture* Wide = Renderer->CreateTexture(tt_RT64bit, {8, 8}, {8, 8}, false);
  T3DTexture* A = Renderer->CreateTexture(tt_AlphaRenderTarget, {8, 8}, {8, 8}, false);
  T3DTexture* B = Renderer->CreateTexture(tt_AlphaRenderTarget, {8, 8}, {8, 8}, false);
  T3DVertexList* L = Renderer->CreateVertexList(0, true, 0);
  const TVertexParams V[1] = {Vertex(0, 0, 0xFFFFFFFFu)};
  L->SetVertices(V, 0, 1);
  Frame([&] {
    ASSERT_TRUE(Renderer->DrawVertexList({}, 0, L, Op));
    EXPECT_EQ(Op->PipelineBuilds, 1);  // the state it was made for
    ASSERT_TRUE(Renderer->SetRenderTarget(Wide->GetSurface(0), false));
    ASSERT_TRUE(Renderer->DrawVertexList({}, 0, L, Op));
    ASSERT_TRUE(Renderer->DrawVertexList({}, 0, L, Op));
    EXPECT_TRUE(Op->Wide);
    EXPECT_EQ(Op->PipelineBuilds, 2);
    // Several targets: Wide False (even for 64-bit ones), two attachments,
    // each setter rebuilding once.
    T3DSurface* const Targets[2] = {A->GetSurface(0), B->GetSurface(0)};
    ASSERT_TRUE(Renderer->SetRenderTargets(Targets, 2));
    EXPECT_EQ(Renderer->GetRenderTarget(), A->GetSurface(0));
    ASSERT_TRUE(Renderer->DrawVertexList({}, 0, L, Op));
    EXPECT_FALSE(Op->Wide);
    EXPECT_EQ(Op->AttachmentCount, 2);
    EXPECT_EQ(Op->PipelineBuilds, 4);
    ASSERT_TRUE(Renderer->SetRenderTarget(nullptr, false));
    ASSERT_TRUE(Renderer->DrawVertexList({}, 0, L, Op));
    EXPECT_EQ(Op->PipelineBuilds, 5);
  });
  Free(L);
  Free(B);
  Free(A);
  Free(Wide);
  Free(Op);
}

TEST_F(MetalTest, TexturesLevelsSamplersAndLocks) {
  Open(8, 8);
  struct Levels {
    int32_t W, H;
    bool Mip;
    int32_t Want;
  };
  for (const Levels& C : {Levels{512, 512, true, 9}, Levels{4096, 64, true, 7}, Levels{2048, 2048, true, 9},
                          Levels{32, 32, true, 6}, Levels{512, 512, false, 1}}) {
    T3DTexture* T = Renderer->CreateTexture(tt_Managed, {C.W, C.H}, {C.W, C.H}, C.Mip);
    EXPECT_EQ(T->GetLevelCount(), C.Want) << C.W << "x" << C.H;
    Free(T);
  }

  auto* T = static_cast<TMetalTex*>(Renderer->CreateTexture(tt_Managed, {4, 4}, {4, 4}, false));
  ASSERT_NE(T->GetSamplerState(), nullptr);
  EXPECT_EQ(T->SamplerBuilds, 1);
  T->SetAddressMode(tam_Wrap, tam_Wrap);
  T->SetFiltering(tf_Nearest);
  T->SetMipmapping(false);
  T->SetMipBias(2.5f);
  T->GetSamplerState();
  EXPECT_EQ(T->SamplerBuilds, 1);
  T->SetAddressMode(tam_Clamp, tam_Mirror);
  T->SetFiltering(tf_Bilinear);
  EXPECT_EQ(T->SamplerBuilds, 1);  // not before the next use
  const auto S = T->GetSamplerState();
  T->GetSamplerState();
  EXPECT_EQ(T->SamplerBuilds, 2);
  EXPECT_EQ(S->Descriptor().SAddressMode, platform::gpu::SamplerAddressModeClampToEdge);
  EXPECT_EQ(S->Descriptor().TAddressMode, platform::gpu::SamplerAddressModeMirrorRepeat);
  EXPECT_EQ(S->Descriptor().MagFilter, platform::gpu::SamplerMinMagFilterLinear);

  // Lock is write-only; an Unlock with another size keeps the bitmap.
  T3DSurface* Surface = T->GetSurface(0);
  TBitmap* B = Surface->Lock({1, 1, 3, 3});
  ASSERT_NE(B, nullptr);
  TBitmap* Other = NewSysBitmap(3, 2, pfA8R8G8B8);
  EXPECT_FALSE(Surface->Unlock(Other));
  EXPECT_EQ(Other->RefCount(), 1);
  Free(Other);
  static_cast<TSysBitmap*>(B)->Pixels32(0)[0] = {1, 2, 3, 4};
  EXPECT_TRUE(Surface->Unlock(B));
  uint8_t Texel[4];
  T->Texture->GetBytes(Texel, 4, 0, platform::gpu::MakeRegion(1, 1, 1, 1), 0);
  EXPECT_EQ((Bgra{Texel[0], Texel[1], Texel[2], Texel[3]}), (Bgra{1, 2, 3, 4}));
  Free(T);

  // A 64-bit texture's lock buffer holds the bitmap's 8-byte pixels.
  T3DTexture* Wide = Renderer->CreateTexture(tt_RT64bit, {3, 2}, {3, 2}, false);
  B = Wide->GetSurface(0)->Lock({0, 0, 3, 2});
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->GetPixelFormat(), pfA16R16G16B16);
  std::memset(static_cast<TSysBitmap*>(B)->ScanLine(1), 0xFF, 3 * 8);
  EXPECT_TRUE(Wide->GetSurface(0)->Unlock(B));
  uint16_t Words[4];
  static_cast<TMetalTex*>(Wide)->Texture->GetBytes(Words, 8, 0, platform::gpu::MakeRegion(2, 1, 1, 1), 0);
  EXPECT_EQ(Words[3], 0xFFFF);
  Free(Wide);
}

TEST_F(MetalTest, OffscreenDeviceSizesAndItsRenderer) {
  Open(8, 8);  // a first window, handle 0
  TRendererDevice* D = Engine->CreateOffscreenDevice(0, 0);
  // The hidden window's wrapper, not the first window (handle 0).
  EXPECT_NE(D->Handle, 0);
  EXPECT_EQ(D->Handle, static_cast<TMacOffscreenDevice*>(D)->Window->Index);
  auto* R = New<TCountingRenderer>(D);
  EXPECT_EQ(R->GetContext()->View, nullptr);
  ASSERT_TRUE(R->BeginScene());
  EXPECT_EQ(R->GetBackBufferTexture()->TextureSize.CX, 64);
  EXPECT_EQ(R->GetBackBufferTexture()->TextureSize.CY, 64);
  ASSERT_TRUE(R->EndScene());

  // SetSize: the same size does nothing; a new one reaches the renderers.
  const int32_t Before = R->BackBuffersMade;
  D->SetSize(0, 0);
  EXPECT_EQ(R->Changes, 0);
  D->SetSize(30, 20);
  EXPECT_EQ(D->Viewport.Right, 30);
  EXPECT_EQ(R->Changes, 1);
  D->SetSize(30, 20);
  EXPECT_EQ(R->Changes, 1);
  ASSERT_TRUE(R->BeginScene());
  EXPECT_EQ(R->GetBackBufferTexture()->TextureSize.CX, 30);
  EXPECT_EQ(R->BackBuffersMade, Before + 1);
  ASSERT_TRUE(R->EndScene());
  Free(R);
  Free(D);
}

TEST_F(MetalTest, EngineCapabilitiesAndMonitors) {
  struct Cap {
    const char* Name;
    int32_t Want;
  };
  for (const Cap& C : {Cap{"MaxTexWidth", 4096}, Cap{"MaxTexHeight", 4096}, Cap{"Vendor", -1}, Cap{"vendor", 0},
                       Cap{"", 0}})
    EXPECT_EQ(Engine->GetCapability(C.Name), C.Want) << C.Name;
  // Whether a drawable can be opened: headless, unless the device is taken away.
  EXPECT_TRUE(EngineAvailableFunc());
  Headless().NoDevice = true;
  EXPECT_FALSE(EngineAvailableFunc());
  Headless().NoDevice = false;

  platform::HeadlessDisplays Displays;
  kxtest::HookGuard<platform::Displays*> Guard(platform::DisplaysHook, &Displays);
  kxtest::HookGuard<TFirstWindowScaleFunc> Scale(FirstWindowScaleFunc, nullptr);
  FreeScreen();
  Displays.SetDisplays({{5, {{0, 0}, {100, 100}}}, {6, {{100, 0}, {100, 100}}}, {7, {{0, 100}, {100, 100}}}}, 5);
  struct Hit {
    TRect R;
    uint32_t Want;
  };
  for (const Hit& H : {Hit{{10, 10, 20, 20}, 5}, Hit{{50, 0, 150, 10}, 5},   // equal areas: the earlier display
                       Hit{{50, 0, 151, 10}, 6}, Hit{{0, 90, 10, 200}, 7}, Hit{{300, 300, 400, 400}, 0}})
    EXPECT_EQ(Engine->MonitorFromRect(H.R), H.Want) << H.R.Left << "," << H.R.Top << "," << H.R.Right;
  FreeScreen();
}

TEST_F(MetalTest, CreationFailuresPrintAndRaiseFatal) {
  Open(8, 8);
  struct Case {
    const char* Source;
    std::string Name, Line;
  };
  const std::string Unregistered = "kernel void nothing() {}";
  std::string Desc;
  EXPECT_EQ(platform::gpu::Library::MakeFromSource(Unregistered, &Desc), nullptr);
  ShaderTexts::RegisterOperatorTexts();
  // A library file is read whole and compiled as its text is.
  const std::string File = kxtest::TempHome() + "/unregistered.metal";
  kxtest::WriteFileText(File, Unregistered);
  for (const Case& C :
       {Case{Unregistered.c_str(), "", "error compiling library:  -> " + Desc},
        Case{nullptr, File, "error compiling library:  -> " + Desc},
        Case{nullptr, File + ".missing.metal", "error loading library file"},
        Case{nullptr, "shaders.metallib", "no metal shaders could be loaded."},
        Case{nullptr, "", "no metal shaders could be loaded."}, Case{nullptr, "x.txt", "invalid library name"}}) {
    kxtest::StdOutCapture Out;
    try {
      std::unique_ptr<TMetalLibrary> L(LoadMetalLibrary(C.Name, C.Source ? C.Source : ""));
      ADD_FAILURE() << "no exception for " << C.Line;
    } catch (const Exception& E) {
      EXPECT_STREQ(E.what(), "fatal");
    }
    EXPECT_EQ(Out.Text(), C.Line + "\n");
  }
  for (auto [Vertex, Fragment, Line] : {std::tuple{"main", "fragmentShader", "vertex function not found."},
                                        std::tuple{"vertexShader", "main", "fragment function not found."}}) {
    kxtest::StdOutCapture Out;
    TMetalPipelineOptions O;
    O.LibrarySource = ShaderTexts::OperatorColourText;
    O.VertexFunction = Vertex;
    O.FragmentFunction = Fragment;
    EXPECT_THROW(CreateMetalPipeline(O), Exception);
    EXPECT_EQ(Out.Text(), std::string(Line) + "\n");
  }
  ShaderTexts::UnregisterOperatorTexts();
  // An unregistered text as a renderer's shader: the same fatal failure.
  kxtest::StdOutCapture Out;
  EXPECT_THROW((void)Renderer->CreateShader(Unregistered, bf_Alpha, 0), Exception);
}

TEST_F(MetalTest, CountsPastTheArrayAssertAndTouchNothing) {
  Open(8, 8);
  T3DTexture* T = Renderer->CreateTexture(tt_AlphaRenderTarget, {8, 8}, {8, 8}, false);
  T3DVertexList* L = Renderer->CreateVertexList(0, true, 0);
  const TVertexParams V[2] = {Vertex(1, 1, 0xFFFFFFFFu), Vertex(2, 2, 0xFFFFFFFFu)};
  ASSERT_TRUE(L->SetVertices(V, 0, 2));
  const TRect One{0, 0, 8, 8};
  Frame([&] {
    kxtest::ExpectAssertions Expected;
    kxtest::StdOutCapture Out;
    EXPECT_FALSE(Renderer->Clear({&One, 1}, 2, 0xFF000000u, 1, 0));
    T3DSurface* const Surfaces[1] = {T->GetSurface(0)};
    EXPECT_FALSE(Renderer->SetRenderTargets(Surfaces, 2));
    T3DSurface* const Foreign[2] = {T->GetSurface(0), nullptr};
    EXPECT_FALSE(Renderer->SetRenderTargets(Foreign, 2));
    EXPECT_FALSE(L->SetVertices(V, 1, 2));
    EXPECT_FALSE(L->SetVertices(V, -1, 1));
    const std::string Text = Out.Text();
    for (int Line : {1418, 1079, 1084, 1494})
      EXPECT_NE(Text.find("at metalWrapper2 line:" + std::to_string(Line)), std::string::npos) << Line;
    EXPECT_EQ(Expected.Count(), 5);
    // Nothing changed: still drawing on the back buffer, the list keeps its two vertices.
    T3DSurface* Back = nullptr;
    Renderer->GetBackBuffer(Back);
    EXPECT_EQ(Renderer->GetRenderTarget(), Back);
  });
  EXPECT_EQ(static_cast<TMetalVertexList*>(L)->Vertices.size(), 2u);
  EXPECT_EQ(Pixel(4, 4), (Bgra{255, 255, 255, 255}));  // the clear never ran
  Free(L);
  Free(T);
}

TEST_F(MetalTest, NilDeviceAndTexturesOutlivingTheirRenderer) {
  {
    kxtest::ExpectAssertions Expected;
    kxtest::StdOutCapture Out;
    auto* R = static_cast<TMetalRenderer*>(Engine->CreateRenderer(nullptr, {}));
    EXPECT_NE(Out.Text().find("at metalWrapper2 line:747"), std::string::npos);
    EXPECT_EQ(R->GetContext(), nullptr);
    const TRect One{0, 0, 1, 1};
    EXPECT_FALSE(R->BeginScene());
    EXPECT_FALSE(R->Clear({&One, 1}, 1, 0, 1, 0));
    EXPECT_FALSE(R->SetRenderTarget(nullptr, false));
    EXPECT_EQ(R->CreateTexture(tt_Managed, {4, 4}, {4, 4}, false), nullptr);
    EXPECT_EQ(R->CreateShader(ShaderTexts::RendererFillText, bf_Alpha, 0), nullptr);
    EXPECT_FALSE(R->EndScene());
    EXPECT_FALSE(R->Present({}, {}, 0));
    Free(R);
  }
  Open(8, 8);
  auto* T = static_cast<TMetalTex*>(Renderer->CreateTexture(tt_RenderTarget, {8, 8}, {8, 8}, false));
  Free(Renderer);
  Renderer = nullptr;
  EXPECT_EQ(GetCurrentMetalContext(), nullptr);  // no dangling current context
  EXPECT_EQ(T->Renderer, nullptr);
  EXPECT_EQ(T->GetSamplerState(), nullptr);
  TSysBitmap* B = NewSysBitmap(8, 8, pfA8R8G8B8);
  EXPECT_FALSE(T->GetSurface(0)->ReadBack(B));
  Free(B);
  Free(T);
}

}  // namespace
