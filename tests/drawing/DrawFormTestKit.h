#pragma once
// Self-drawn forms in headless windows for the drawer and drawing-form tests:
// a fresh Cocoa application per test (tests/app/CocoaTestSupport.h), a
// headless windowing of backing scale 1 on one 1440 x 900 display, the GPU
// engine made anew on a recording renderer (what the screen hands the device:
// clears, draws, viewports), presents that never sleep, and a form whose Draw
// the test supplies. Frames are read back from the window's sink.
//   TTestDrawForm* F = MakeForm(120, 80);   // shown, client 120 x 80
//   F->OnDraw = [](TDevDrawSurface* S) { S->FillRect({0, 0, 10, 10}, 0xFF0000FF); };
//   F->Controller->Paint({0, 0, 1, 1});      // the platform's paint request
//   EXPECT_EQ(Pixel(F, 5, 5), (Bgra{255, 0, 0, 255}));

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/jdScreen.h"
#include "app/macos/CocoaFormManager.h"
#include "app/macos/CocoaForms.h"
#include "core/kxLists.h"
#include "drawing/Dev3DApp2.h"
#include "drawing/kxDev3DDrawer.h"
#include "drawing/kxDrawForm.h"
#include "drawing/metal/ShaderTexts.h"
#include "drawing/metal/metalWrapper2.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "platform/headless/HeadlessDisplays.h"
#include "platform/headless/HeadlessWindows.h"
#include "tests/TestSupport.h"
#include "tests/app/CocoaTestSupport.h"

namespace kxtest {

using Bgra = std::array<uint8_t, 4>;

// "(Left,Top,Right,Bottom)".
inline std::string Text(const TRect& R) {
  std::ostringstream S;
  S << '(' << R.Left << ',' << R.Top << ',' << R.Right << ',' << R.Bottom << ')';
  return S.str();
}

// A Metal renderer that notes what reaches it.
class TRecordingRenderer : public TMetalRenderer {
  KX_CLASS(TRecordingRenderer, TMetalRenderer)
 public:
  bool Clear(std::span<const TRect> Rects, int32_t Count, TColor Colour, int32_t Flags, float Z) override {
    ++Clears;
    return TMetalRenderer::Clear(Rects, Count, Colour, Flags, Z);
  }
  bool SetViewport(const TRect& Rect, float MinZ, float MaxZ) override {
    Viewports.push_back(Rect);
    return TMetalRenderer::SetViewport(Rect, MinZ, MaxZ);
  }
  bool DrawVertexList(std::span<T3DTexture* const> Textures, int32_t Count, T3DVertexList* List,
                      TDrawOperator* Shader) override {
    DrawTextures.push_back(Count);
    return TMetalRenderer::DrawVertexList(Textures, Count, List, Shader);
  }
  void Forget() {
    Clears = 0;
    Viewports.clear();
    DrawTextures.clear();
  }
  int32_t Clears = 0;
  std::vector<TRect> Viewports;
  std::vector<int32_t> DrawTextures;  // the texture count of every draw
};

class TRecordingEngine : public TMetalEngine {
  KX_CLASS(TRecordingEngine, TMetalEngine)
 public:
  T3DRenderer* CreateRenderer(TDrawDevice* ADevice, const TRendererParams&) override {
    return New<TRecordingRenderer>(ADevice);
  }
};
inline T3DEngine* NewRecordingEngine() { return New<TRecordingEngine>(); }
inline int32_t NoSleep(uint32_t) { return 0; }

// 16 x 16 opaque quarters: red top-left, green top-right, blue bottom-left,
// white bottom-right.
inline TImage* NewQuarters() {
  auto* B = New<TDirectBitmap>(16, 16, pfA8R8G8B8);
  for (int32_t Y = 0; Y < 16; ++Y)
    for (int32_t X = 0; X < 16; ++X)
      B->Pixels32[size_t(Y)][size_t(X)] = Y < 8 ? (X < 8 ? TFColorA{0, 0, 255, 255} : TFColorA{0, 255, 0, 255})
                                                : (X < 8 ? TFColorA{255, 0, 0, 255} : TFColorA{255, 255, 255, 255});
  return ImageFromBitmapFunc(B, true, u"");
}
inline const Bgra Red{0, 0, 255, 255}, Green{0, 255, 0, 255}, Blue{255, 0, 0, 255}, White{255, 255, 255, 255};

// A drawing form whose Draw runs OnDraw.
class TTestDrawForm : public TDrawForm {
  KX_CLASS(TTestDrawForm, TDrawForm)
 public:
  void Draw(TDevDrawSurface* S) override {
    ++Draws;
    TRect U;
    LastUpdate = S->GetUpdateRect(U) ? U : EmptyRect;
    if (OnDraw) OnDraw(S);
  }
  std::function<void(TDevDrawSurface*)> OnDraw;
  int32_t Draws = 0;
  TRect LastUpdate{};  // the update rectangle the last Draw saw
};

class DrawFormTest : public CocoaAppTest {
 protected:
  void SetUp() override {
    CocoaAppTest::SetUp();
    ShaderTexts::RegisterRendererTexts();
    ShaderTexts::RegisterOperatorTexts();
    Displays.SetDisplays({platform::HeadlessDisplay{1, platform::CGRectMake(0, 0, 1440, 900)}}, 1);
    FreeScreen();
    FreeEngine();
  }
  void TearDown() override {
    for (TDrawForm* F : Forms)
      if (F) Free(F);
    Forms.clear();
    FreeEngine();
    FreeScreen();
    while (ViewWrapperList && ViewWrapperList->GetCount() > WrappersBefore)
      Free(ViewWrapperList->Extract(ViewWrapperList->GetCount() - 1));
    CocoaAppTest::TearDown();
  }
  // A shown form with a client area of W x H pixels (the fixture frees it).
  TTestDrawForm* MakeForm(int32_t W, int32_t H, bool Accelerated = true) {
    auto* F = New<TTestDrawForm>(Accelerated);
    Forms.push_back(F);
    F->SetClientSize({W, H});
    F->Show();
    return F;
  }
  // The form was freed by the code under test.
  void Forget(TDrawForm* F) {
    for (TDrawForm*& S : Forms)
      if (S == F) S = nullptr;
  }
  static TDev3DDrawer* Drawer(TDrawForm* F) {
    return F->Surface ? static_cast<TDev3DDrawer*>(F->Surface->Drawer) : nullptr;
  }
  static TRecordingRenderer* Renderer(TDrawForm* F) {
    return static_cast<TRecordingRenderer*>(Drawer(F)->Screen->Renderer);
  }
  static const platform::gpu::HeadlessFrameSink& Sink(TDrawForm* F) { return *Renderer(F)->GetContext()->Sink; }
  static uint32_t Presents(TDrawForm* F) { return Sink(F).PresentCount(); }
  static Bgra Pixel(TDrawForm* F, uint32_t X, uint32_t Y) {
    const auto& S = Sink(F);
    const auto& Frame = S.ReadFrame();
    const size_t I = (size_t(Y) * S.FrameWidth() + X) * 4;
    if (I + 4 > Frame.size()) return {0, 0, 0, 0};
    return {Frame[I], Frame[I + 1], Frame[I + 2], Frame[I + 3]};
  }

  platform::HeadlessWindowing Windows;
  THookGuard<platform::Windowing*> WindowsGuard{platform::WindowingHook, &Windows};
  platform::HeadlessDisplays Displays;
  THookGuard<platform::Displays*> DisplaysGuard{platform::DisplaysHook, &Displays};
  THookGuard<TAllocEngineFunc> EngineGuard{AllocEngineFunc, NewRecordingEngine};
  THookGuard<TPresentSleepFunc> SleepGuard{PresentSleep, NoSleep};
  const int32_t WrappersBefore = ViewWrapperList ? ViewWrapperList->GetCount() : 0;
  std::vector<TDrawForm*> Forms;
};

}  // namespace kxtest
