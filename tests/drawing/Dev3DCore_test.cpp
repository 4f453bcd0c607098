// The device layer's own behaviour: viewport notification, the device and
// renderer lifetimes in either order, and the engine hook's default.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kxLists.h"
#include "drawing/Dev3DCore.h"
#include "tests/TestSupport.h"

namespace {

// A renderer that records its ViewportChanged calls into a shared log.
class TLogRenderer : public T3DRenderer {
  // The drawing calls below answer failure, null or zero: these tests need only the link to the
  // device and the notification.
  KX_CLASS(TLogRenderer, T3DRenderer)
 public:
  // The base links the renderer to the device. Log is set after that, so no viewport change may
  // arrive while Create is still running.
  void Create(TDrawDevice* ADevice, std::vector<std::string>* ALog, std::string AName) {
    T3DRenderer::Create(ADevice);
    Log = ALog;
    Name = std::move(AName);
  }
  // Several renderers share one log, so it also shows the order in which they were notified.
  void ViewportChanged() override { Log->push_back(Name); }
  bool BeginScene() override { return false; }
  bool EndScene() override { return false; }
  bool Present(const TRect&, const TRect&, int32_t) override { return false; }
  bool Clear(std::span<const TRect>, int32_t, TColor, int32_t, float) override { return false; }
  bool IsDeviceLost() override { return false; }
  bool SetRenderTarget(T3DSurface*, bool) override { return false; }
  bool SetRenderTargets(std::span<T3DSurface* const>, int32_t) override { return false; }
  T3DSurface* GetRenderTarget() override { return nullptr; }
  bool GetBackBuffer(T3DSurface*&) override { return false; }
  bool SetViewport(const TRect&, float, float) override { return false; }
  bool DrawVertexList(std::span<T3DTexture* const>, int32_t, T3DVertexList*, TDrawOperator*) override {
    return false;
  }
  bool SetTexture(int32_t, T3DTexture*) override { return false; }
  T3DTexture* CreateTexture(TTextureType, TSize, TSize, bool) override { return nullptr; }
  T3DTexture* CreateVolumeTexture(int32_t, int32_t, int32_t) override { return nullptr; }
  T3DVertexList* CreateVertexList(int32_t, bool, int32_t) override { return nullptr; }
  bool CopyRects(std::span<const TRect>, std::span<const TRect>) override { return false; }
  bool SetTransform(TMatrixType, const TTransformMatrix&) override { return false; }
  bool SetCulling(bool) override { return false; }
  TFloatPoint GetTexelOffset() override { return {0, 0}; }
  TDrawOperator* CreateShader(const std::string&, TSrcBlendFactor, int32_t) override { return nullptr; }
  bool SetShader(TDrawOperator*) override { return false; }
  bool SetShaderParams(int32_t, std::span<const float>, int32_t, bool) override { return false; }

  // Borrowed from the test; the vector must outlive every renderer that may still be notified.
  std::vector<std::string>* Log = nullptr;
  std::string Name;
};

// A destroy request: counts its own disposal.
class TCountedRequest : public TRefObject {
  KX_CLASS(TCountedRequest, TRefObject)
 public:
  void Create(int* ACount) {
    TRefObject::Create();
    Count = ACount;
  }
  // Counts before calling the base, while the object and its Count pointer are still whole.
  void Dispose() override {
    ++*Count;
    TRefObject::Dispose();
  }
  int* Count = nullptr;
};

// The steps build on each other, each being compared with the state left by the one before. Empty
// and inverted rectangles count as equal, so moving from one to another notifies nobody unless the
// origin or the flag changes too.
TEST(Dev3DCore, SetViewportNotifiesOnlyOnChange) {
  std::vector<std::string> Log;
  auto Device = MakeRef<TDrawDevice>(int64_t(3));
  auto A = MakeRef<TLogRenderer>(Device.Get(), &Log, "A");
  auto B = MakeRef<TLogRenderer>(Device.Get(), &Log, "B");
  struct Step {
    const char* What;
    TRect Rect;
    TPoint Origin;
    bool FullScreen;
    bool Notifies;
  };
  const Step Steps[] = {
      {"empty onto the zero viewport", {5, 5, 5, 9}, {0, 0}, false, false},
      {"inverted, still empty", {9, 9, 1, 1}, {0, 0}, false, false},
      {"first real rectangle", {0, 0, 100, 50}, {0, 0}, false, true},
      {"the same again", {0, 0, 100, 50}, {0, 0}, false, false},
      {"another origin", {0, 0, 100, 50}, {10, 20}, false, true},
      {"full screen", {0, 0, 100, 50}, {10, 20}, true, true},
      {"one side moved", {0, 0, 101, 50}, {10, 20}, true, true},
      {"empty now", {3, 3, 3, 3}, {10, 20}, true, true},
      {"another empty, same origin and flag", {7, 8, 2, 8}, {10, 20}, true, false},
      {"empty with another flag", {7, 8, 2, 8}, {10, 20}, false, true},
  };
  for (const Step& S : Steps) {
    Log.clear();
    Device->SetViewport(S.Rect, S.Origin, S.FullScreen);
    // Names are expected in the order in which the renderers were created.
    const std::vector<std::string> Want = S.Notifies ? std::vector<std::string>{"A", "B"} : std::vector<std::string>{};
    EXPECT_EQ(Log, Want) << S.What;
  }
  // Right is 2 from the last step's {7, 8, 2, 8}, so an empty rectangle is stored as given and not
  // normalised.
  EXPECT_EQ(Device->Viewport.Right, 2);  // the last change was stored
  Device->SetViewport({0, 0, 40, 30}, {5, 6}, false);
  // The target is the viewport moved by the origin: 0 + 5, 0 + 6, 40 + 5 and 30 + 6.
  const TRect T = Device->GetTargetRect();
  EXPECT_EQ((std::vector<int32_t>{T.Left, T.Top, T.Right, T.Bottom}), (std::vector<int32_t>{5, 6, 45, 36}));
  EXPECT_EQ(Device->GetViewportSize().CX, 40);
  EXPECT_EQ(Device->GetViewportSize().CY, 30);
}

// Neither side owns the other. A renderer takes itself off the list when it goes, and a device
// clears the Device pointer of those still listed.
TEST(Dev3DCore, RenderersAndDeviceGoInEitherOrder) {
  std::vector<std::string> Log;
  // Renderer first: it leaves the device's list, which keeps the others.
  auto Device = MakeRef<TDrawDevice>(int64_t(0));
  auto A = MakeRef<TLogRenderer>(Device.Get(), &Log, "A");
  auto B = MakeRef<TLogRenderer>(Device.Get(), &Log, "B");
  A.Reset();
  ASSERT_EQ(Device->Renderers->GetCount(), 1);
  EXPECT_EQ(Device->Renderers->GetItem(0), B.Get());
  EXPECT_EQ(B->RefCount(), 1);  // the list holds no reference

  // Device first: its renderers keep living with a nil Device, the destroy
  // requests are released, and disposing the renderers later touches nothing
  // freed (the sanitizer would see it).
  int Released = 0;
  // No reference is kept here, so the device's list is left to release both requests.
  Device->DestroyRequests->Add(New<TCountedRequest>(&Released));
  Device->DestroyRequests->Add(New<TCountedRequest>(&Released));
  auto C = MakeRef<TLogRenderer>(Device.Get(), &Log, "C");
  // The only reference to the device, so this disposes it while B and C are still alive.
  Device.Reset();
  EXPECT_EQ(Released, 2);
  EXPECT_EQ(B->Device, nullptr);
  EXPECT_EQ(C->Device, nullptr);
  EXPECT_EQ(B->RefCount(), 1);
  B.Reset();
  C.Reset();
  // Creating and disposing must not pass for a viewport change.
  EXPECT_TRUE(Log.empty());
}

TEST(Dev3DCore, EngineHookDefaultsToNoEngine) {
  // With only this module started (the Metal module's init would replace
  // the hook), no engine is available.
  kxtest::HookGuard<TEngineAvailableFunc> Available(EngineAvailableFunc, nullptr);
  Dev3DCore_Init();
  ASSERT_TRUE(EngineAvailableFunc.Assigned());
  EXPECT_FALSE(EngineAvailableFunc());
  // An operator made without a renderer simply keeps its arguments and does not start out as lost.
  auto Op = MakeRef<TDrawOperator>(bf_Bokeh, std::string("text"), 7);
  EXPECT_EQ(Op->Kind, bf_Bokeh);
  EXPECT_EQ(Op->Source, "text");
  EXPECT_EQ(Op->Param, 7);
  EXPECT_FALSE(Op->Lost);
}

}  // namespace
