// A renderer's frame in a real window under a virtual X server: what the
// window shows (read over a second connection) is the frame the renderer
// presented, pixel for pixel.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/macos/CocoaFormManager.h"
#include "drawing/metal/ShaderTexts.h"
#include "drawing/metal/metalWrapper2.h"
#include "platform/App.h"
#include "platform/PlatformLayer.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other names.
#include "tests/X11TestSupport.h"

namespace {

class MetalX11 : public kxtest::X11PeerTest {};

TVertexParams Vertex(float X, float Y, TColor C) {
  TVertexParams P{};
  P.Position = {X, Y, 0};
  P.Diffuse = ColorAOf(C);
  return P;
}

TEST_F(MetalX11, APresentedSceneIsWhatTheWindowShows) {
  TViewWrapper* W = NewViewWrapper({}, {}, {}, {}, true);
  platform::Window& Win = W->Window->Native();
  Win.SetFrame(Win.ContentRectForFrameRect(platform::CGRectMake(100, 100, 200, 150)), true);
  Win.MakeKeyAndOrderFront();
  ASSERT_TRUE(Pump([&] { return Win.IsKeyWindow(); }));

  ShaderTexts::RegisterRendererTexts();
  T3DEngine* Engine = AllocEngineFunc();
  TDrawDevice* Device = New<TDrawDevice>(int64_t(W->Index));
  auto* R = static_cast<TMetalRenderer*>(Engine->CreateRenderer(Device, {}));
  ASSERT_TRUE(R->BeginScene());
  const TSize S = R->GetBackBufferTexture()->TextureSize;
  R->SetViewport({0, 0, S.CX, S.CY}, 0, 1);
  // Opaque bands, a translucent one (blended onto the view's white when
  // presented) and a translucent triangle over them.
  const TRect Bands[3] = {{0, 0, S.CX, 20}, {10, 30, S.CX / 2, 90}, {S.CX / 3, 60, S.CX - 5, S.CY - 10}};
  R->Clear({Bands, 2}, 2, 0xFF2080F0u, 1, 0);
  R->Clear({Bands + 2, 1}, 1, 0x8040C010u, 1, 0);
  TDrawOperator* Op = R->CreateShader(ShaderTexts::RendererFillText, bf_Alpha, 0);
  T3DVertexList* L = R->CreateVertexList(3, true, 0);
  const TVertexParams V[3] = {Vertex(-60, 50, 0xA0FF0000u), Vertex(70, 30, 0xA000FF00u), Vertex(0, -60, 0xA00000FFu)};
  L->SetVertices(V, 0, 3);
  L->SetPrimitives(0, 1, pt_TriangleList);
  const uint32_t Size[2] = {uint32_t(S.CX), uint32_t(S.CY)};
  R->SetShaderParams(1, {reinterpret_cast<const float*>(Size), 2}, 0, true);
  ASSERT_TRUE(R->DrawVertexList({}, 0, L, Op));
  ASSERT_TRUE(R->EndScene());
  ASSERT_TRUE(R->Present({}, {}, 0));
  Pump([] { return false; }, 5);

  const auto& Sink = *R->GetContext()->Sink;
  ASSERT_EQ(Sink.FrameWidth(), uint32_t(S.CX));
  const uint32_t FW = Sink.FrameWidth(), FH = Sink.FrameHeight();
  const kxtest::XImagePtr I = kxtest::ReadWindow(Other, Win.WindowNumber(), 0, 0, FW, FH);
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(kxtest::FrameDifference(*I, Sink.ReadFrame(), FW, FH), "");
  // The scene is not trivially white: the bands and the triangle are there.
  EXPECT_EQ(XGetPixel(I.get(), 5, 5), 0x2080F0u);

  Free(L);
  Free(Op);
  Free(R);
  Free(Device);
  Free(Engine);
  W->Release();
  ViewWrapperList->Clear();
}

}  // namespace
