/*
 * Keeps drawing targets and their renderers linked both ways. A renderer enters its device's list
 * on Create and leaves it on Dispose, and viewport changes travel along that list. Two hooks hold
 * the functions by which an engine is found and made; the final step puts their defaults back.
 */
#include "drawing/Dev3DCore.h"

#include "core/kxLists.h"

THookSlot<TEngineAvailableFunc> EngineAvailableFunc;
THookSlot<TAllocEngineFunc> AllocEngineFunc;

namespace {

bool NoEngine() { return false; }

}  // namespace

// ---- TDrawDevice ----

void TDrawDevice::Create(int64_t AHandle) {
  TRefObject::Create();
  Handle = AHandle;
  Renderers = New<TList>();
  DestroyRequests = New<TList>();
}

void TDrawDevice::Dispose() {
  // The destroy requests are owned: releasing them tells their screens the
  // device is gone.
  if (DestroyRequests) DestroyRequests->Clear();
  Free(DestroyRequests);
  DestroyRequests = nullptr;
  // The renderers are not owned: detach them, then drop the list without
  // releasing its items.
  if (Renderers)
    for (int32_t I = 0; I < Renderers->GetCount(); ++I)
      if (auto* R = static_cast<T3DRenderer*>(Renderers->GetItem(I))) R->Device = nullptr;
  Free(Renderers);
  Renderers = nullptr;
  TRefObject::Dispose();
}

void TDrawDevice::SetViewport(const TRect& Rect, TPoint AOrigin, bool AFullScreen) {
  if (SameRect(Rect, Viewport) && SamePoint(AOrigin, Origin) && AFullScreen == FullScreen) return;
  Viewport = Rect;
  Origin = AOrigin;
  FullScreen = AFullScreen;
  for (int32_t I = 0; I < Renderers->GetCount(); ++I)
    if (auto* R = static_cast<T3DRenderer*>(Renderers->GetItem(I))) R->ViewportChanged();
}

// The size comes from Viewport and the place from Origin: viewport {10, 20, 110, 70} at origin
// {300, 200} gives {300, 200, 400, 250}.
TRect TDrawDevice::GetTargetRect() const {
  return {Origin.X, Origin.Y, Origin.X + (Viewport.Right - Viewport.Left),
          Origin.Y + (Viewport.Bottom - Viewport.Top)};
}

TSize TDrawDevice::GetViewportSize() const {
  return {Viewport.Right - Viewport.Left, Viewport.Bottom - Viewport.Top};
}

// ---- T3DRenderer ----

void T3DRenderer::Create(TDrawDevice* ADevice) {
  TRefObject::Create();
  Device = ADevice;
  if (Device) Device->Renderers->Add(this);
}

void T3DRenderer::Dispose() {
  // Device is nil when the device was disposed first, so its freed list is not touched.
  if (Device) Device->Renderers->Remove(this);
  Device = nullptr;
  TRefObject::Dispose();
}

// ---- TDrawOperator ----

void TDrawOperator::Create(TSrcBlendFactor AKind, const std::string& ASource, int32_t AParam) {
  TRefObject::Create();
  Kind = AKind;
  Source = ASource;
  Param = AParam;
}

// Fills the hook so that asking for an engine answers false until another function is installed.
void Dev3DCore_Init() { EngineAvailableFunc = NoEngine; }

void Dev3DCore_Final() {
  EngineAvailableFunc = EngineAvailableFunc.Default();
  AllocEngineFunc = AllocEngineFunc.Default();
}
