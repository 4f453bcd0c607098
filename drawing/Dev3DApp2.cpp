/*
 * Draws coloured and textured quads in 3D through a device renderer that can be dropped and
 * remade. A T3DScreen holds the renderer and a list of its T3DObjects; vertex buffers, textures
 * and shaders keep what they need to make their device objects again. BeginScene checks the
 * target, restores shaders and sets the camera. The quad methods then fill a TVertexBuffer, whose
 * flush picks an operator shader and issues the draw, and EndScene closes the frame and may
 * present it. Dev3DApp2_Init has to run first, since it makes the engine lock and the camera
 * constant.
 */
#include "drawing/Dev3DApp2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "app/jdScreen.h"
#include "core/kxBitUtils.h"
#include "core/kxLists.h"
#include "drawing/metal/ShaderTexts.h"
#include "imaging/PixelVectors.h"
#include "imaging/SysBilinearUtils.h"
#include "imaging/kxPixelFormat.h"
#include "services/jdThreads2.h"

// GetOperatorShader passes the shader text it generates through this hook; while it is empty,
// kinds without a built-in text get no shader.
THookSlot<TShaderTextFunc> ShaderTextFunc;
THookSlot<TPresentSleepFunc> PresentSleep(&SleepMs);
// Stays 0 until Dev3DApp2_Init sets it. BasisFacesEye divides by it, so no geometry call may come
// before the init.
long double CameraTan = 0;

namespace {

// Made on the first GetEngine call and guarded by EngineLock, which exists only between
// Dev3DApp2_Init and Dev3DApp2_Final.
T3DEngine* EngineInstance = nullptr;
TCriticalSection* EngineLock = nullptr;

bool IsEmpty(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }
// Two empty rectangles count as the same target even when their coordinates differ, so a move from
// one empty target to another does not rebuild the renderer.
bool SameTarget(const TRect& A, const TRect& B) {
  return (A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom) ||
         (IsEmpty(A) && IsEmpty(B));
}
int32_t Width(const TRect& R) { return R.Right - R.Left; }
int32_t Height(const TRect& R) { return R.Bottom - R.Top; }

// A render-target kind has no CPU content.
bool IsRenderTargetKind(TTextureType K) {
  return K == tt_RenderTarget || K == tt_AlphaRenderTarget || K == tt_AlphaRenderTargetTransparent;
}

// Allocated side: the next power of two, at least 32; 0 for no content.
int32_t AllocatedSide(int32_t N) {
  if (N <= 0) return 0;
  // 100 gives 128, 128 stays 128 and 5 gives 32.
  return std::max<int32_t>(32, int32_t(NextPowerOfTwo(uint32_t(N))));
}

// The coordinates go to stage 0 only; SetStageCoords fills the other stages afterwards.
TVertexParams MakeVertex(const T3DPoint& P, TColor C, TFloatPoint T) {
  TVertexParams V{};
  V.Position = P;
  V.Diffuse = ColorAOf(C);
  V.TexCoords[0] = T;
  return V;
}

// Vertex colours carry 0..1 channels; ring points of a smoothed quad take
// their corner's colour with alpha 0.
TColor NoAlpha(TColor C) { return C & 0x00FFFFFFu; }

}  // namespace

// ---- T3DObject ----

void T3DObject::Create(T3DScreen* AScreen) {
  // Registers the object in the screen's list and remembers its slot in Index, which Dispose needs
  // for a removal without a search. An object made without a screen has neither lock nor slot.
  TRefObject::Create();
  SYS_ASSERT(AScreen, "", "Dev3DApp2", 531);
  Screen = AScreen;
  if (!Screen) return;
  // The object takes its own reference to the lock because it may outlive the screen: Dispose must
  // still be able to enter the lock after the screen has let go of it.
  Lock = Screen->ObjLock;
  ::AddRef(Lock);
  Lock->Enter();
  Index = Screen->ObjList->Add(this);
  Lock->Leave();
}

void T3DObject::Dispose() {
  // Device objects go first, while Screen is still set and the object is still listed.
  ReleaseDeviceObjects();
  if (Lock) {
    Lock->Enter();
    if (Screen) {
      TList* L = Screen->ObjList;
      // Removal swaps the last object into the freed slot. With five objects and Index 1, object 4
      // moves to slot 1, its Index becomes 1, and slot 4 is deleted. The check makes sure the slot
      // really holds this object before anything is moved.
      if (Index >= 0 && Index < L->GetCount() && L->GetItem(Index) == this) {
        auto* Last = static_cast<T3DObject*>(L->Last());
        L->SetItem(Index, Last);
        Last->Index = Index;
        L->Delete(L->GetCount() - 1);
      } else {
        SYS_ASSERT(false, std::string(ClassName()) + " Index in T3DScreen.ObjList mismatch", "Dev3DApp2", 561);
      }
    }
    Lock->Leave();
    ::Release(Lock);
    Lock = nullptr;
  }
  Screen = nullptr;
  TRefObject::Dispose();
}

// ---- TScreenEvent ----

void TScreenEvent::Create(T3DScreen* AScreen, TCallback ACallback, void* AData) {
  TRefObject::Create();
  Screen = AScreen;
  Callback = ACallback;
  Data = AData;
  // Events form a linked list through Next with the newest at the head, so they are notified in
  // reverse order of creation.
  if (Screen) {
    Next = Screen->Events;
    Screen->Events = this;
  }
}

// Walks the list by the address of each link, so the head needs no special case. Screen is cleared
// at the end, which makes a second call harmless; T3DScreen::Dispose relies on each call taking
// its event off the head.
void TScreenEvent::Unlink() {
  if (!Screen) return;
  for (TScreenEvent** P = &Screen->Events; *P; P = &(*P)->Next)
    if (*P == this) {
      *P = Next;
      break;
    }
  Next = nullptr;
  Screen = nullptr;
}

void TScreenEvent::Dispose() {
  Unlink();
  TRefObject::Dispose();
}

void TScreenEvent::Notify(int32_t Code, intptr_t Param) {
  if (Callback) Callback(Data, Screen, Code, Param);
}

// ---- small classes ----

void TRenderTargetWrapper::Create(TPoint AOrigin, T3DSurface* ASurface) {
  TRefObject::Create();
  Origin = AOrigin;
  Surface = ASurface;
}

void TDeviceKilledMessenger::Create(T3DScreen* AScreen) {
  TRefObject::Create();
  Screen = AScreen;
}

// The messenger sits in the draw device's DestroyRequests, so its disposal is the news that the
// device is gone. T3DScreen::Dispose clears Screen beforehand when it frees the messenger itself,
// and then no news is sent.
void TDeviceKilledMessenger::Dispose() {
  if (Screen) Screen->DeviceKilled();
  Screen = nullptr;
  TRefObject::Dispose();
}

void TCustomColoringTexture::ReleaseDeviceObjects() {
  Free(DeviceObject);
  DeviceObject = nullptr;
}

// ---- engine and module routines ----

T3DEngine* GetEngine() {
  // Creation happens under the lock, so two threads asking at once get the same engine. The lock
  // does not cover later use: a pointer returned here must not be used after FreeEngine. While
  // AllocEngineFunc is unset the result is null, and the next call tries again.
  EngineLock->Enter();
  if (!EngineInstance && AllocEngineFunc) EngineInstance = AllocEngineFunc();
  T3DEngine* E = EngineInstance;
  EngineLock->Leave();
  return E;
}

void FreeEngine() {
  EngineLock->Enter();
  Free(EngineInstance);
  EngineInstance = nullptr;
  EngineLock->Leave();
}

TVendorType GetVendorType() {
  T3DEngine* E = GetEngine();
  // Without an engine the value is -1, which falls through to vt_Other.
  switch (E ? E->GetCapability("Vendor") : -1) {
    case 0x1002:
    case 0x1022:
      return vt_Amd;
    case 0x10DE:
      return vt_Nvidia;
    case 0x163C:
    case 0x8086:
    case 0x8087:
      return vt_Intel;
    default:
      return vt_Other;
  }
}

TRect MonitorRectFromRect(const TRect& Rect) {
  TScreen* S = Screen();
  TRect Best{};
  // Starting at -1 lets the first monitor win even when Rect touches none, as its area of 0 is
  // still larger. The strict comparison below keeps the earlier monitor on a tie. With no monitors
  // the result is an empty rectangle.
  int64_t BestArea = -1;
  for (int32_t I = 0; I < S->GetMonitorCount(); ++I) {
    const TRect B = S->GetMonitor(I)->GetBounds();
    const int64_t W = std::max(0, std::min(B.Right, Rect.Right) - std::max(B.Left, Rect.Left));
    const int64_t H = std::max(0, std::min(B.Bottom, Rect.Bottom) - std::max(B.Top, Rect.Top));
    if (W * H > BestArea) {
      BestArea = W * H;
      Best = B;
    }
  }
  return Best;
}

// Each channel is multiplied by alpha and divided by 255, rounding down. 0x80FF8000 has alpha 128:
// red 255 gives 128, green 128 gives 64, blue stays 0, so the result is 0x80804000.
TColor PremultiplyARGB(TColor Colour) {
  const uint32_t A = Colour >> 24;
  auto Ch = [&](int Shift) { return (((Colour >> Shift) & 0xFFu) * A / 255u) << Shift; };
  return (A << 24) | Ch(16) | Ch(8) | Ch(0);
}

// Scales the distance from Eye by d / (d - z * Factor). With d 100, z 50 and Factor 1 the scale is
// 2, so a point 10 right of the eye lands 20 right of it. Points at z 0 do not move, and Z itself
// is passed through.
T3DPoint Project3DPoint(const T3DPoint& P, TFloatPoint Eye, float EyeDistance, float Factor) {
  const float Den = P.Z * Factor - EyeDistance;
  // A denominator close to zero, where the point is level with the eye, takes a large finite
  // inverse instead of dividing.
  const float Inv = std::fabs(Den) < 1e-6f ? 1e6f : 1.0f / Den;
  const float K = -EyeDistance * Inv;  // d / (d - z * Factor)
  return {Eye.X + (P.X - Eye.X) * K, Eye.Y + (P.Y - Eye.Y) * K, P.Z};
}

// Takes the normal AxisX x AxisY and the vector from the basis origin to an eye at z =
// -EyeDistance / CameraTan; the sign of their dot product decides. For axes (1, 0, 0) and (0, 1,
// 0) at z 0 the normal is (0, 0, 1) and the product is negative, so that basis faces the eye.
// BuildSmoothGrid uses the answer to know which side of an edge is outside.
bool BasisFacesEye(const T3DBasis& Basis, TFloatPoint Eye, float EyeDistance) {
  const float EZ = float(EyeDistance / CameraTan);
  const T3DVector& X = Basis.AxisX;
  const T3DVector& Y = Basis.AxisY;
  const float NX = X.Y * Y.Z - X.Z * Y.Y, NY = X.Z * Y.X - X.X * Y.Z, NZ = X.X * Y.Y - X.Y * Y.X;
  const float LocalZ =
      NX * (Eye.X - Basis.Origin.X) + NY * (Eye.Y - Basis.Origin.Y) + NZ * (-EZ - Basis.Origin.Z);
  return LocalZ < 0.0f;
}

// Finds the point of the basis plane that appears at Pixel, by cutting the plane with the ray from
// the eye. For a plane at z 0 both the upper and the lower term are -EyeDistance times the
// normal's z, so T is 1 and the result is Pixel itself.
T3DPoint Unproject3DPoint(const T3DBasis& Basis, TFloatPoint Pixel, TFloatPoint Eye, float EyeDistance) {
  SYS_ASSERT(EyeDistance != 0.0f, "  Camera.Z = 0  ", "Dev3DApp2", 451);
  const T3DVector& X = Basis.AxisX;
  const T3DVector& Y = Basis.AxisY;
  const float NX = X.Y * Y.Z - X.Z * Y.Y, NY = X.Z * Y.X - X.X * Y.Z, NZ = X.X * Y.Y - X.Y * Y.X;
  // The ray E + t (S - E) from E = (Eye, EyeDistance) through S = (Pixel, 0).
  const float DX = Pixel.X - Eye.X, DY = Pixel.Y - Eye.Y, DZ = -EyeDistance;
  float Den = NX * DX + NY * DY + NZ * DZ;
  // A ray parallel to the plane never meets it; the small substitute avoids a division by zero and
  // gives a very distant point.
  if (std::fabs(Den) < 1e-6f) Den = 1e-6f;
  const float T = (NX * (Basis.Origin.X - Eye.X) + NY * (Basis.Origin.Y - Eye.Y) +
                   NZ * (Basis.Origin.Z - EyeDistance)) / Den;
  return {Eye.X + T * DX, Eye.Y + T * DY, EyeDistance + T * DZ};
}

// ---- TVertexBuffer ----

void TVertexBuffer::Create(T3DScreen* AScreen) { T3DObject::Create(AScreen); }

// Capacity is kept on purpose of the next Begin, which then makes a list of the same size. Limit 0
// together with the null List keeps triangles out until that happens.
void TVertexBuffer::ReleaseDeviceObjects() {
  Free(List);
  List = nullptr;
  Vertices.clear();
  Textures.clear();
  Count = Limit = TextureCount = 0;
}

// Prepares room for a number of triangles. A list that is large enough is reused and only Limit
// shrinks, so Limit may be below Capacity. Whatever is still batched is drawn first, because the
// list may be replaced.
void TVertexBuffer::Reserve(int32_t Triangles, int32_t Stages) {
  Flush();
  if (List && Capacity >= Triangles) {
    Limit = Triangles;
    return;
  }
  Free(List);
  List = nullptr;
  Capacity = Limit = Triangles;
  // Without a ready renderer List stays null, and AddTriangle then drops its triangles.
  if (Screen && Screen->IsReady()) {
    List = Screen->Renderer->CreateVertexList(Triangles * 3, true, Stages);
    if (List) List->OnDestroy = TDestroyRequest::Bind<&TVertexBuffer::ReleaseDeviceObjects>(this);
  }
}

// Starts a batch: pending triangles are drawn with their old textures, then the new ones are
// stored. If the list was lost with its renderer, it is made again here with the former capacity,
// or 1024 triangles the first time.
void TVertexBuffer::Begin(std::span<TCustomTexture* const> ATextures, int32_t ACount) {
  if (List)
    Flush();
  else
    Reserve(Capacity ? Capacity : 1024, ACount);
  Vertices.resize(size_t(Capacity) * 3);
  if (ACount < 0 || size_t(ACount) > ATextures.size()) {
    SYS_ASSERT(false, "", "Dev3DApp2", 1440);
    ACount = std::clamp<int32_t>(ACount, 0, int32_t(ATextures.size()));
  }
  // A vertex has eight coordinate pairs: no batch takes more textures.
  ACount = std::min(ACount, 8);
  Textures.assign(ATextures.begin(), ATextures.begin() + ACount);
  TextureCount = ACount;
}

void TVertexBuffer::AddTriangle(TColor C0, TColor C1, TColor C2, const T3DPoint& P0, const T3DPoint& P1,
                                const T3DPoint& P2, TFloatPoint T0, TFloatPoint T1, TFloatPoint T2) {
  if (!List) return;
  if (Count >= Limit) {
    // A full batch goes to the renderer and the batch starts again with the
    // same textures, whatever their number: writing on would leave the array.
    DrawBatch();
    // DrawBatch leaves Count alone, so it is reset here; the textures stay, unlike in Flush, which
    // ends the batch.
    Count = 0;
    if (Count >= Limit || size_t(Count + 1) * 3 > Vertices.size()) return;
  }
  TVertexParams* V = &Vertices[size_t(Count) * 3];
  V[0] = MakeVertex(P0, C0, T0);
  V[1] = MakeVertex(P1, C1, T1);
  V[2] = MakeVertex(P2, C2, T2);
  ++Count;
}

// Writes one stage's coordinates into the triangle at Count and then counts that triangle. A
// caller that wants to add a stage to a triangle already counted must first step Count back by
// one, as AddTexturedTriangle does.
void TVertexBuffer::SetStageCoords(int32_t Stage, TFloatPoint T0, TFloatPoint T1, TFloatPoint T2) {
  if (Count >= Limit || Count < 0 || size_t(Count + 1) * 3 > Vertices.size()) {
    SYS_ASSERT(false, "", "Dev3DApp2", 1541);
    return;
  }
  if (Stage < 0 || Stage >= 8) return;
  TVertexParams* V = &Vertices[size_t(Count) * 3];
  V[0].TexCoords[Stage] = T0;
  V[1].TexCoords[Stage] = T1;
  V[2].TexCoords[Stage] = T2;
  ++Count;
}

// Takes coordinates in texels, one set per stage, and turns them into texture fractions before
// storing the triangle. Stage 0 goes in through AddTriangle; the further stages are written over
// the same triangle.
void TVertexBuffer::AddTexturedTriangle(std::span<const TFloatPoint> T0, std::span<const TFloatPoint> T1,
                                        std::span<const TFloatPoint> T2, const T3DPoint& P0, const T3DPoint& P1,
                                        const T3DPoint& P2, TColor C0, TColor C1, TColor C2, int32_t ACount) {
  if (!Screen || !Screen->IsReady()) return;
  SYS_ASSERT(size_t(ACount) <= T0.size(), "", "Dev3DApp2", 1557);
  SYS_ASSERT(size_t(ACount) <= T1.size(), "", "Dev3DApp2", 1558);
  SYS_ASSERT(size_t(ACount) <= T2.size(), "", "Dev3DApp2", 1559);
  SYS_ASSERT(ACount <= 7, "", "Dev3DApp2", 1560);
  SYS_ASSERT(ACount <= TextureCount, "", "Dev3DApp2", 1561);
  // Never more stages than the coordinates given, the batch's textures and
  // the vertex's eight pairs.
  const int32_t N = std::min({ACount, int32_t(T0.size()), int32_t(T1.size()), int32_t(T2.size()), TextureCount, 8});
  if (N <= 0) return;
  TVertexParams M[3]{};
  std::array<std::array<TFloatPoint, 3>, 8> C{};
  for (int32_t S = 0; S < N; ++S) {
    const TCustomTexture* Tx = Textures[size_t(S)];
    // M is only scratch space: each texture scales by its own allocated size into stage 0 of M,
    // and the results are collected in C. All of them are ready before the triangle is added.
    Tx->MapStageCoord(M[0], 0, T0[size_t(S)].X, T0[size_t(S)].Y);
    Tx->MapStageCoord(M[1], 0, T1[size_t(S)].X, T1[size_t(S)].Y);
    Tx->MapStageCoord(M[2], 0, T2[size_t(S)].X, T2[size_t(S)].Y);
    C[size_t(S)] = {M[0].TexCoords[0], M[1].TexCoords[0], M[2].TexCoords[0]};
  }
  AddTriangle(C0, C1, C2, P0, P1, P2, C[0][0], C[0][1], C[0][2]);
  for (int32_t S = 1; S < N; ++S) {
    // Steps back onto the triangle just added; SetStageCoords counts it again, so Count ends one
    // higher than before however many stages there are.
    --Count;
    SetStageCoords(S, C[size_t(S)][0], C[size_t(S)][1], C[size_t(S)][2]);
  }
}

void TVertexBuffer::Flush() {
  DrawBatch();
  Textures.clear();
  TextureCount = 0;
  Count = 0;
}

// Sends the batch to the renderer without ending it. Textures that yield no device texture are
// left out and the rest move up, so the stage numbers seen by the shader are those of the textures
// that remain.
void TVertexBuffer::DrawBatch() {
  if (!List || !Screen || !Screen->IsReady() || Count <= 0) return;
  List->SetVertices(Vertices, 0, Count * 3);
  List->SetPrimitives(0, Count, pt_TriangleList);
  std::array<T3DTexture*, 8> Dev{};
  int32_t N = 0;
  bool Premul = false;
  for (TCustomTexture* T : Textures) {
    // CreateDeviceTexture also uploads the content when needed, so a texture may be filled for the
    // first time in the middle of a draw.
    T3DTexture* D = T ? T->CreateDeviceTexture() : nullptr;
    if (!D) continue;
    Premul = Premul || D->Premultiplied;
    D->SetAddressMode(tam_Clamp, tam_Clamp);
    D->SetFiltering(T->Nearest ? tf_Nearest : tf_Bilinear);
    D->SetMipmapping(T->Mipmapped);
    D->SetMipBias(float(T->MipBias));
    Dev[size_t(N++)] = D;
  }
  // Kind 6 draws plain vertex colour. With textures, a premultiplied one or Modulate selects kind
  // 7, otherwise a single texture gives kind 5 and several give kind 1. Two ordinary textures
  // without Modulate thus use kind 1.
  const int32_t Kind = N == 0 ? 6 : (Premul || Modulate) ? 7 : N == 1 ? 5 : 1;
  TShader* S = Screen->GetOperatorShader(Kind, {Dev.data(), size_t(N)}, N);
  Screen->Renderer->DrawVertexList({Dev.data(), size_t(N)}, N, List, S ? S->DeviceShader : nullptr);
  ++Flushes;
}

// ---- TCustomTexture ----

void TCustomTexture::Create(T3DScreen* AScreen) {
  T3DObject::Create(AScreen);
  Kind = tt_Managed;
  Opacity = 255;
}

void TCustomTexture::ReleaseDeviceObjects() {
  Uploaded = false;
  // The callback is cleared before the texture is freed; it is bound to this very method and would
  // otherwise call back into it.
  if (DeviceTexture) DeviceTexture->OnDestroy = {};
  Free(DeviceTexture);
  DeviceTexture = nullptr;
}

// A new size drops the device texture, as it was made for the old one. Width 100 gives
// TextureWidth 128 and an inverse of 1 / 128; a side of 0 gives an inverse of 0, and
// CreateDeviceTexture then makes nothing.
void TCustomTexture::SetSize(int32_t Width, int32_t Height) {
  if (Size.CX == Width && Size.CY == Height) return;
  ReleaseDeviceObjects();
  Size = {Width, Height};
  TextureWidth = AllocatedSide(Width);
  TextureHeight = AllocatedSide(Height);
  InvTextureWidth = TextureWidth ? 1.0 / TextureWidth : 0.0;
  InvTextureHeight = TextureHeight ? 1.0 / TextureHeight : 0.0;
}

// The first change drops a texture that was already uploaded, so the next one is made with the new
// flag. Later changes keep the device texture, and DrawBatch hands it the current flag at each
// draw.
void TCustomTexture::SetMipmapping(bool Enabled) {
  if (Enabled == Mipmapped) return;
  if (!EverMipmapped && Uploaded) ReleaseDeviceObjects();
  EverMipmapped = EverMipmapped || Enabled;
  Mipmapped = Enabled;
}

void TCustomTexture::SetPremultiplied(bool Value) {
  Premultiplied = Value;
  if (DeviceTexture) DeviceTexture->Premultiplied = Value;
}

void TCustomTexture::SetKind(TTextureType AKind) {
  ReleaseDeviceObjects();
  Kind = AKind;
}

// Turns texel positions into fractions of the allocated size, not of the content: texel 100 in an
// allocated width of 128 gives 0.78125.
void TCustomTexture::MapStageCoord(TVertexParams& Vertex, int32_t Stage, float U, float V) const {
  if (Stage < 0 || Stage >= 8) return;
  Vertex.TexCoords[Stage] = {float(U * InvTextureWidth), float(V * InvTextureHeight)};
}

// Returns the device texture, making and filling it when needed. The result is null while the
// screen is not ready, the size is empty or the renderer cannot make one, so callers have to test
// it.
T3DTexture* TCustomTexture::CreateDeviceTexture() {
  if (!DeviceTexture && TextureWidth > 0 && TextureHeight > 0 && Screen && Screen->IsReady()) {
    T3DRenderer* R = Screen->Renderer;
    DeviceTexture = R->CreateTexture(Kind, Size, {TextureWidth, TextureHeight}, Mipmapped);
    if (DeviceTexture) DeviceTexture->Premultiplied = Premultiplied;
    if (!DeviceTexture && R->EvictionMode == 2 && IsRenderTargetKind(Kind)) {
      // Out of room for a render target: drop the device textures of managed
      // and 8-bit textures from the end of the list, half of the rest each round.
      std::vector<TCustomTexture*> Victims;
      // The lock covers only the collecting. The victims are released after it is left, and
      // creation is tried again after each round.
      Screen->ObjLock->Enter();
      for (int32_t I = 0; I < Screen->ObjList->GetCount(); ++I) {
        auto* O = static_cast<T3DObject*>(Screen->ObjList->GetItem(I));
        if (O->InheritsFrom(TCustomTexture::ClassInfo())) {
          auto* T = static_cast<TCustomTexture*>(O);
          if (T->Kind == tt_Managed || T->Kind == tt_8bit) Victims.push_back(T);
        }
      }
      Screen->ObjLock->Leave();
      const size_t N = Victims.size();
      // With 8 victims round 1 releases 7 to 4, round 2 releases 3 and 2, and round 3 releases 1.
      // The loop stops as soon as a creation succeeds. Released textures are made and filled again
      // at their next use.
      for (size_t Round = 1; !DeviceTexture && (size_t(1) << (Round - 1)) < N; ++Round) {
        for (size_t I = (N >> (Round - 1)); I-- > (N >> Round);) Victims[I]->ReleaseDeviceObjects();
        DeviceTexture = R->CreateTexture(Kind, Size, {TextureWidth, TextureHeight}, Mipmapped);
        if (DeviceTexture) DeviceTexture->Premultiplied = Premultiplied;
      }
    }
    Uploaded = false;
    if (DeviceTexture) DeviceTexture->OnDestroy = TDestroyRequest::Bind<&TCustomTexture::ReleaseDeviceObjects>(this);
  }
  if (DeviceTexture && !Uploaded) UploadBitmap();
  return DeviceTexture;
}

void TCustomTexture::PreLoad() {
  if (T3DTexture* T = CreateDeviceTexture()) T->PreLoad();
}

// Gives access to a part of one level, or false when there is no device texture or nothing of Rect
// lies inside. A bitmap obtained here goes back through UnlockLevel with the same level.
bool TCustomTexture::LockLevel(const TRect& Rect, int32_t Level, TBitmap*& Bitmap, bool Overwrite) {
  Bitmap = nullptr;
  if (!DeviceTexture) return false;
  TRect R{std::max(Rect.Left, 0), std::max(Rect.Top, 0), std::min(Rect.Right, TextureWidth),
          std::min(Rect.Bottom, TextureHeight)};
  if (IsEmpty(R)) return false;
  // Rows are mirrored on the allocated height. At a height of 128, rows 0 to 100 become 28 to 128;
  // Top and Bottom swap roles so the rectangle stays in order.
  R = {R.Left, TextureHeight - R.Bottom, R.Right, TextureHeight - R.Top};
  T3DSurface* S = DeviceTexture->GetSurface(Level);
  if (S) Bitmap = Overwrite ? S->LockForOverwrite(R) : S->Lock(R);
  return Bitmap != nullptr;
}

void TCustomTexture::UnlockLevel(TBitmap* Bitmap, int32_t Level) {
  T3DSurface* S = DeviceTexture ? DeviceTexture->GetSurface(Level) : nullptr;
  // If the device texture has gone since the lock, no surface is left to take the bitmap back, so
  // it is freed here.
  if (S)
    S->Unlock(Bitmap);
  else
    Free(Bitmap);
}

// Fills level 0 through Fill and makes every further level from the one before it. All levels
// therefore stay locked until the last is done.
void TCustomTexture::UploadBitmap() {
  if (Uploaded) return;
  // Set before the work, so a CreateDeviceTexture call made while filling does not start a second
  // upload. A failed lock sets it back, and the next use tries again.
  Uploaded = true;
  // The renderer draws the content of these kinds, so there is nothing to copy from the CPU side.
  if (IsRenderTargetKind(Kind) || Kind == tt_RT64bit) return;
  const int32_t L = DeviceTexture->GetLevelCount();
  SYS_ASSERT(L <= 16, "", "Dev3DApp2", 1773);
  const int32_t W = Size.CX, H = Size.CY;
  std::vector<TBitmap*> Locked;
  TSysBitmapPrem* View = nullptr;
  for (int32_t I = 0; I < L; ++I) {
    const TRect Region{0, std::min(H - (H >> I), H - 1), std::max(W >> I, 1), H};
    TBitmap* B = nullptr;
    if (!LockLevel(Region, I, B)) {
      Uploaded = false;
      break;
    }
    Locked.push_back(B);
    if (I == 0) {
      auto* SB = B->InheritsFrom(TSysBitmap::ClassInfo()) ? static_cast<TSysBitmap*>(B) : nullptr;
      if (Premultiplied) {
        const bool Is32 = SB && GetBytesPerPixel(B) == 4;
        SYS_ASSERT(Is32, "", "Dev3DApp2", 1780);
        if (Is32) {
          // A premultiplied view over the same scan lines, without a copy: what Fill draws into it
          // lands directly in the locked level.
          View = New<TSysBitmapPrem>(TSize{B->GetWidth(), B->GetHeight()}, pfA8R8G8B8Premul, SB->GetScanLines(),
                                     SB->GetStride());
          Fill(View);
        }
      } else {
        Fill(B);
      }
    } else {
      MakeMipLevel(B, Locked[size_t(I) - 1]);
    }
  }
  // Levels are given back in reverse order, also after a failed lock, so every level locked so far
  // is unlocked.
  for (size_t I = Locked.size(); I-- > 0;) UnlockLevel(Locked[I], int32_t(I));
  Free(View);
}

namespace {

// The mean of two horizontal texel pairs (four texels) in the low 32 bits of
// a 64-bit lane: masked, the channels sit in 16-bit lanes, so the sums (at
// most 1020) add without carries and each shifts by 2 exactly.
inline uint64_t MeanOfPairs(uint64_t A, uint64_t B, uint64_t M) {
  uint64_t Lo = (A & M) + (B & M);
  uint64_t Hi = ((A >> 8) & M) + ((B >> 8) & M);
  // Folds the second texel of the pair onto the first. For a channel with 10, 20, 30 and 41 the
  // sum is 101, and the shift by 2 gives 25: the mean is rounded down.
  Lo += Lo >> 32;
  Hi += Hi >> 32;
  return ((Lo >> 2) & M) | (((Hi >> 2) & M) << 8);
}

KX_AVX2_CLONES void HalveTileLevelKernel(TSysBitmap* Dst, TSysBitmap* Src) {
  const int32_t SW = Src->GetWidth(), SH = Src->GetHeight();
  // An odd side rounds up, so a source 5 wide fills 3 texels and the last comes from column 4
  // alone. A smaller destination limits the work.
  const int32_t DW = std::min(Dst->GetWidth(), (SW + 1) / 2), DH = std::min(Dst->GetHeight(), (SH + 1) / 2);
  if (SW <= 0 || SH <= 0) return;
  // Only whole pairs go through the vector loop; it must not read beyond the row for an odd last
  // texel.
  const int32_t Pairs = std::min(SW / 2, DW);
  constexpr uint64_t M1 = 0x00FF00FF00FF00FFull;
  // Four pairs a step in one 32-byte vector (two 16-byte halves without
  // AVX2); kept inside this function, where the vector width passes no call.
  using u64x4 = uint64_t __attribute__((vector_size(32)));
  const u64x4 M = {M1, M1, M1, M1};
  for (int32_t Y = 0; Y < DH; ++Y) {
    const uint8_t* A = Src->ScanLine(2 * Y);
    // With an odd height the last row is averaged with itself.
    const uint8_t* B = Src->ScanLine(std::min(2 * Y + 1, SH - 1));
    uint8_t* O = Dst->ScanLine(Y);
    // The two rows the next destination row reads, fetched ahead while this
    // one is made: a large level is memory-bound, and the hardware's own
    // prefetch stops at every page boundary.
    const bool Ahead = Y + 1 < DH;
    const uint8_t* NextA = Ahead ? Src->ScanLine(2 * Y + 2) : nullptr;
    const uint8_t* NextB = Ahead ? Src->ScanLine(std::min(2 * Y + 3, SH - 1)) : nullptr;
    int32_t X = 0;
    for (; X + 4 <= Pairs; X += 4) {
      if (Ahead && (X & 7) == 0) {  // one 64-byte line of each row every two steps
        __builtin_prefetch(NextA + size_t(X) * 8);
        __builtin_prefetch(NextB + size_t(X) * 8);
      }
      u64x4 PA, PB;
      // Copied with memcpy because a row need not start at a 32-byte boundary. One step reads 8
      // source texels from each of the two rows and writes 4.
      std::memcpy(&PA, A + X * 8, sizeof PA);
      std::memcpy(&PB, B + X * 8, sizeof PB);
      u64x4 Lo = (PA & M) + (PB & M);
      u64x4 Hi = ((PA >> 8) & M) + ((PB >> 8) & M);
      Lo += Lo >> 32;
      Hi += Hi >> 32;
      const u64x4 R = ((Lo >> 2) & M) | (((Hi >> 2) & M) << 8);
      const uint32_t Out[4] = {uint32_t(R[0]), uint32_t(R[1]), uint32_t(R[2]), uint32_t(R[3])};
      std::memcpy(O + X * 4, Out, sizeof Out);
    }
    for (; X < DW; ++X) {
      // The last pair, or an odd last texel paired with itself.
      uint32_t PA[2], PB[2];
      std::memcpy(&PA[0], A + X * 8, 4);
      std::memcpy(&PB[0], B + X * 8, 4);
      // False only for the last texel of an odd row: with SW 5 and X 2, 2 * 2 + 1 is not below 5,
      // so column 4 stands in for the missing column 5.
      const bool Whole = 2 * X + 1 < SW;
      std::memcpy(&PA[1], A + (Whole ? X * 8 + 4 : X * 8), 4);
      std::memcpy(&PB[1], B + (Whole ? X * 8 + 4 : X * 8), 4);
      uint64_t WA, WB;
      std::memcpy(&WA, PA, 8);
      std::memcpy(&WB, PB, 8);
      const uint32_t R = uint32_t(MeanOfPairs(WA, WB, M1));
      std::memcpy(O + X * 4, &R, 4);
    }
  }
}

}  // namespace

void HalveTileLevel(TSysBitmap* Dst, TSysBitmap* Src) { HalveTileLevelKernel(Dst, Src); }

// Makes Dst from the next larger level Src. Both must have the same 32-bit format; anything else
// asserts and leaves Dst as it is.
void MakeMipLevel(TBitmap* Dst, TBitmap* Src) {
  if (!Dst || !Src) {
    SYS_ASSERT(false, "", "Dev3DApp2", 408);
    return;
  }
  if (Dst->GetPixelFormat() != Src->GetPixelFormat()) {
    SYS_ASSERT(false, "", "Dev3DApp2", 409);
    return;
  }
  if (Src->GetPixelFormat() != pfA8R8G8B8 && Src->GetPixelFormat() != pfA8R8G8B8Premul) {
    SYS_ASSERT(false, "", "Dev3DApp2", 410);
    return;
  }
  const int32_t W = Dst->GetWidth(), H = Dst->GetHeight();
  auto* D = Dst->InheritsFrom(TSysBitmap::ClassInfo()) ? static_cast<TSysBitmap*>(Dst) : nullptr;
  auto* S = Src->InheritsFrom(TSysBitmap::ClassInfo()) ? static_cast<TSysBitmap*>(Src) : nullptr;
  // Exact halves, such as 128 x 64 to 64 x 32, take the direct average. Other ratios, such as 1 x
  // 4 to 1 x 2 where a side cannot halve any more, are resampled.
  if (D && S && Src->GetWidth() == 2 * W && Src->GetHeight() == 2 * H) {
    HalveTileLevel(D, S);
    return;
  }
  ResampleBilinear(Dst, Src);
}

// ---- TShader ----

void TShader::Create(T3DScreen* AScreen, const std::string& ASource, TSrcBlendFactor AKind, int32_t AParam) {
  // Source, Kind and Param are kept for the whole life of the shader, so BeginScene can make the
  // device shader again. On a screen that is not ready DeviceShader stays null until then.
  T3DObject::Create(AScreen);
  Source = ASource;
  Kind = AKind;
  Param = AParam;
  if (Screen && Screen->IsReady()) DeviceShader = Screen->Renderer->CreateShader(Source, Kind, Param);
}

void TShader::ReleaseDeviceObjects() {
  Free(DeviceShader);
  DeviceShader = nullptr;
}

// ---- T3DScreen: life and device ----

TFloatPoint T3DScreen::WorldToPixel(const T3DPoint& P, TFloatPoint Eye, float EyeDistance) const {
  const T3DPoint Q = Project3DPoint(P, Eye, EyeDistance, 1.0f);
  return {float(Q.X * ScaleX + OffsetX), float(Q.Y * ScaleY + OffsetY)};
}

// Milliseconds between two presents, a little below the refresh period: 60 Hz gives 15, 120 Hz
// gives 8 - 1 = 7 and 144 Hz gives 6 - 1 = 5. An unknown rate counts as 60 Hz, and the result
// never falls below 1.
int32_t T3DScreen::FrameIntervalFor(int32_t Hz) {
  if (Hz < 1) Hz = 60;
  if (Hz <= 60) return 15;
  return std::max(1, 1000 / Hz - 1);
}

void T3DScreen::Create() {
  TRefObject::Create();
  ObjList = New<TList>();
  RenderTargets = New<TList>();
  ObjLock = New<TCriticalSection>();
  // The lists and the lock must exist by now: creating a vertex buffer registers it in ObjList
  // under ObjLock.
  QuadBuffer = New<TVertexBuffer>(this);
  GridBuffer = New<TVertexBuffer>(this);
  FrameInterval = uint32_t(FrameIntervalFor(Screen()->GetRefreshRate()));
}

void T3DScreen::Dispose() {
  while (Events) Events->Unlink();
  if (KilledMessenger) {
    // Clearing Screen first keeps the messenger from reporting a killed device when it is freed.
    KilledMessenger->Screen = nullptr;
    if (Device) Device->DestroyRequests->Remove(KilledMessenger);
    Free(KilledMessenger);
    KilledMessenger = nullptr;
  }
  // The shaders and both buffers are freed while ObjList still exists, since each takes itself out
  // of it.
  for (TShader*& S : OperatorShaders) {
    Free(S);
    S = nullptr;
  }
  // The device objects of the renderer go before it does.
  if (Renderer) ReleaseDeviceObjects();
  Free(Renderer);
  Renderer = nullptr;
  Free(QuadBuffer);
  QuadBuffer = nullptr;
  Free(GridBuffer);
  GridBuffer = nullptr;
  if (RenderTargets) RenderTargets->Clear();
  Free(RenderTargets);
  RenderTargets = nullptr;
  if (ObjList) {
    ObjLock->Enter();
    // The objects outlive the screen: they only lose it.
    for (int32_t I = 0; I < ObjList->GetCount(); ++I) static_cast<T3DObject*>(ObjList->GetItem(I))->Screen = nullptr;
    ObjLock->Leave();
    Free(ObjList);
    ObjList = nullptr;
  }
  ::Release(ObjLock);
  // The screen drops only its own reference; objects that outlive it keep theirs and can still
  // lock in their Dispose.
  ObjLock = nullptr;
  TRefObject::Dispose();
}

TRect T3DScreen::ComputeTargetRect() const {
  return Device->FullScreen ? MonitorRectFromRect(Device->GetTargetRect()) : Device->Viewport;
}

// Binds the screen to a draw device and builds a renderer for it. The same device with an
// unchanged target and mode returns at once, so repeated calls cost little.
void T3DScreen::SetDrawDevice(TDrawDevice* ADevice) {
  SYS_ASSERT(ADevice, "DrawDevice=nil", "Dev3DApp2", 642);
  if (!ADevice) return;
  const TRect R = ADevice->FullScreen ? MonitorRectFromRect(ADevice->GetTargetRect()) : ADevice->Viewport;
  if (ADevice == Device && ADevice->FullScreen == FullScreen && SameTarget(R, TargetRect)) return;
  const bool NewDevice = ADevice != Device;
  if (NewDevice) {
    // One messenger serves the screen for all devices: it is taken off the old device's list and
    // put on the new one's. After a device has died it is null and a fresh one is made.
    if (!KilledMessenger) KilledMessenger = New<TDeviceKilledMessenger>(this);
    if (Device) Device->DestroyRequests->Remove(KilledMessenger);
    ADevice->DestroyRequests->Add(KilledMessenger);
  }
  if (NewDevice || FullScreen || ADevice->FullScreen) ReleaseDeviceObjects();
  TargetRect = R;
  Device = ADevice;
  FullScreen = ADevice->FullScreen;
  DeviceHandle = ADevice->Handle;
  RecreateRenderer();
}

// Rebuilds the renderer when the target, the handle or the full-screen state has changed, or when
// there is no renderer. BeginScene calls it at the outermost level, so a creation that failed is
// tried again with the next frame.
void T3DScreen::UpdateTarget() {
  if (!Device) return;
  const TRect R = ComputeTargetRect();
  if (Renderer && SameTarget(R, TargetRect) && DeviceHandle == Device->Handle && FullScreen == Device->FullScreen)
    return;
  if (FullScreen || Device->FullScreen) ReleaseDeviceObjects();
  FullScreen = Device->FullScreen;
  TargetRect = R;
  DeviceHandle = Device->Handle;
  RecreateRenderer();
}

void T3DScreen::RecreateRenderer() {
  if (IsEmpty(TargetRect)) return;
  const int32_t W = Width(TargetRect), H = Height(TargetRect);
  ViewRect = {0, 0, W, H};
  ViewFloatRect = {float(TargetRect.Left), float(TargetRect.Top), float(TargetRect.Right), float(TargetRect.Bottom)};
  ViewSize = {float(W), float(H)};
  // The old renderer goes before any of the exits below. When the engine or the display mode is
  // not available, Renderer stays null and scenes draw nothing.
  ResetRenderer();
  if (!Device) return;
  T3DEngine* E = GetEngine();
  if (!E || !E->IsAvailable()) return;
  Monitor = E->MonitorFromRect(Device->GetTargetRect());
  TRendererParams P{};
  if (!E->GetDisplayMode(P.Mode, Monitor)) return;
  P.Monitor = Monitor;
  Renderer = E->CreateRenderer(Device, P);
  if (Renderer) {
    Renderer->OnDestroy = TDestroyRequest::Bind<&T3DScreen::ResetRenderer>(this);
    ++RenderersMade;
  }
}

void T3DScreen::ResetRenderer() {
  if (Renderer) {
    // Textures, vertex lists and shaders made by this renderer must not
    // outlive it: they drop their device objects and are remade by the next
    // renderer at their next use.
    ReleaseDeviceObjects();
    T3DRenderer* R = Renderer;
    // The member is cleared and the callback removed before the renderer is freed, because the
    // callback is bound to this method and would enter it again.
    Renderer = nullptr;
    R->OnDestroy = {};
    Free(R);
  }
  Ready = false;
  if (RenderTargets) RenderTargets->Clear();
  for (TScreenEvent* E = Events; E;) {
    // The successor is read before the callback runs, as the callback may unlink or free its own
    // event.
    TScreenEvent* N = E->Next;
    E->Notify(1, 0);
    E = N;
  }
}

bool T3DScreen::IsReady() { return Renderer && Renderer->State != rs_WaitInit; }

// Called from the messenger's Dispose, so the pointer is only forgotten here and not freed. With
// Device null, UpdateTarget does nothing until SetDrawDevice brings a new one.
void T3DScreen::DeviceKilled() {
  Device = nullptr;
  KilledMessenger = nullptr;
}

void T3DScreen::ReleaseDeviceObjects() {
  ObjLock->Enter();
  for (int32_t I = 0; I < ObjList->GetCount(); ++I) static_cast<T3DObject*>(ObjList->GetItem(I))->ReleaseDeviceObjects();
  ObjLock->Leave();
}

// ---- scenes and presenting ----

void T3DScreen::PushBackBuffer() {
  RenderTargets->Add(New<TRenderTargetWrapper>(TPoint{0, 0}, Renderer->GetRenderTarget()));
}

// Scenes nest: only the outermost call checks the target and starts the renderer's scene. Each
// call needs its EndScene, also when the screen turned out not to be ready.
void T3DScreen::BeginScene() {
  if (++SceneDepth > 1) return;
  UpdateTarget();
  const bool Now = IsReady();
  // On the change to ready, shaders whose device shader is missing or lost are made again from
  // their stored source. Textures and vertex lists need no such step, as they are remade at their
  // next use.
  if (Now && !Ready) {
    ObjLock->Enter();
    for (int32_t I = 0; I < ObjList->GetCount(); ++I) {
      auto* O = static_cast<T3DObject*>(ObjList->GetItem(I));
      if (!O->InheritsFrom(TShader::ClassInfo())) continue;
      auto* S = static_cast<TShader*>(O);
      if (S->DeviceShader && !S->DeviceShader->Lost) continue;
      Free(S->DeviceShader);
      S->DeviceShader = Renderer->CreateShader(S->Source, S->Kind, S->Param);
    }
    ObjLock->Leave();
  }
  Ready = Now;
  if (!Ready) return;
  Renderer->SetCulling(true);
  QuadBuffer->Reserve(2, 2);
  // 18 triangles are the most DrawSmoothQuad draws: eight border quads of two triangles each and
  // two for the middle.
  GridBuffer->Reserve(18, 2);
  if (RenderTargets->GetCount() == 0) {
    // The back buffer lies at the bottom of the target stack, so popping the last pushed target
    // leads back to it.
    PushBackBuffer();
    SetScreenState({ViewRect, ViewFloatRect, ViewSize, ViewPoint, 0, 0});
  }
  Renderer->BeginScene();
  // The Metal renderer opens a new pass per scene and keeps neither viewport
  // nor matrices for it: the current camera is handed to every scene.
  SetScreenState({ViewRect, ViewFloatRect, ViewSize, ViewPoint, ViewShiftX, ViewShiftY});
}

bool T3DScreen::EndScene(bool PresentAll) {
  SYS_ASSERT(SceneDepth >= 1, "", "Dev3DApp2", 785);
  // An unbalanced end neither drops below 0 nor ends a frame.
  if (SceneDepth < 1) return false;
  --SceneDepth;
  // An inner end reports true without touching the renderer; an outermost end on a screen that is
  // not ready reports false.
  if (SceneDepth > 0 || !Ready) return SceneDepth > 0;
  ++FrameCounter;
  const bool Ended = Renderer->EndScene();
  if (!PresentAll) return Ended;
  return Present({0, 0, Width(TargetRect), Height(TargetRect)}, 1);
}

bool T3DScreen::Present(const TRect& Rect, int32_t Flags) {
  // With LastPresent 1000, an interval of 15 and Now 1005 the remainder is 10 and the sleep 9 ms.
  // Across a wrap, LastPresent 0xFFFFFFFA is due at 9, so Now 2 leaves 7.
  const uint32_t Now = GetTickCount();
  // On the 32-bit tick: a due time the counter passed (also across a wrap)
  // leaves a remainder of 0 or below.
  const int32_t Remaining = int32_t(LastPresent + FrameInterval - Now);
  if (Remaining > 0 && uint32_t(Remaining) <= FrameInterval) PresentSleep(uint32_t(Remaining - 1));
  const bool Result = Renderer ? Renderer->Present(Rect, Rect, Flags) : false;
  // Read after the wait and the present, so the next interval counts from the end of this one.
  LastPresent = GetTickCount();
  return Result;
}

bool T3DScreen::ClearRect(TColor Colour, const TRect& Rect) {
  if (!IsReady()) return false;
  return Renderer->Clear({&Rect, 1}, 1, Colour, 1, 0.0f);
}

bool T3DScreen::ClearTarget(TColor Colour, bool WithDepth) {
  if (!IsReady()) return false;
  // One pixel larger than the target on every side. The flag value 3 instead of 1 adds the depth,
  // which is cleared to 1.
  const TRect R{-1, -1, Width(TargetRect) + 1, Height(TargetRect) + 1};
  return Renderer->Clear({&R, 1}, 1, Colour, WithDepth ? 3 : 1, 1.0f);
}

// ---- camera and render targets ----

bool T3DScreen::SetScreenState(const TScreenState& State) {
  if (!IsReady()) return false;
  const TRect& R = State.Rect;
  if (IsEmpty(R)) return true;
  const TFloatRect& F = State.FloatRect;
  const TFloatSize& S = State.Size;
  const TFloatPoint& O = State.Point;
  Renderer->SetViewport(R, 0.0f, 1.0f);
  ViewRect = R;
  ViewFloatRect = F;
  ViewSize = S;
  ViewPoint = O;
  InvWidth = 1.0 / Width(R);
  InvHeight = 1.0 / Height(R);
  ViewShiftX = State.Camera;
  ViewShiftY = State.Target;
  const float FW = F.Right - F.Left, FH = F.Bottom - F.Top;
  // For a FloatRect from 100 to 900 with Size and Rect both 800 wide, ScaleX is 1 and OffsetX is
  // 400 + 100 - 400 = 100, the left edge of the target.
  ScaleX = FW / S.Width;
  ScaleY = FH / S.Height;
  InvScaleX = 1.0 / ScaleX;
  InvScaleY = 1.0 / ScaleY;
  OffsetX = FW / 2.0 + F.Left - Width(R) * ScaleX / 2.0;
  OffsetY = FH / 2.0 + F.Top - Height(R) * ScaleY / 2.0;
  const float Depth = float(CameraTan * Height(R) / S.Height);
  const TFloatPoint Texel = Renderer->GetTexelOffset();
  const float IW = float(InvWidth), IH = float(InvHeight);
  const float A = -2.0f * Texel.X * IW, B = 2.0f * Texel.Y * IH;
  auto Identity = [] {
    TTransformMatrix M{};
    M.m[0] = M.m[5] = M.m[10] = M.m[15] = 1.0f;
    return M;
  };
  TTransformMatrix World = Identity();
  // Maps pixels to clip space with y turned over. For 800 x 600 at the origin and no texel offset,
  // x 0 and 800 become -1 and 1, and y 0 and 600 become 1 and -1.
  World.m[0] = 2.0f * IW;
  World.m[5] = -2.0f * IH;
  World.m[8] = A * IH;
  World.m[9] = B * IH;
  World.m[10] = IH * Depth;
  World.m[12] = A - 2.0f * (float(R.Left) - O.X) * IW - 1.0f;
  World.m[13] = 2.0f * (float(R.Top) - O.Y) * IH + B + 1.0f;
  // Depth starts at 1 for z 0. The projection copies it into w, so points at z 0 are divided by 1
  // and keep their pixel size.
  World.m[14] = 1.0f;
  const float ISX = float(InvScaleX), ISY = float(InvScaleY);
  TTransformMatrix View = Identity();
  // These two terms are multiplied by depth, and the later division by w, which equals that depth,
  // takes it out again: the offset is the same on screen at every distance. Camera and Target
  // below are plain shifts, so their effect does change with depth.
  View.m[8] = 2.0f * float(OffsetX) * IW * ISX + (1.0f - ISX);
  View.m[9] = (ISY - 1.0f) - 2.0f * float(OffsetY) * IH * ISY;
  View.m[12] = float(State.Camera);
  View.m[13] = -float(State.Target);
  TTransformMatrix Proj = Identity();
  Proj.m[0] = float(ScaleX);
  Proj.m[5] = float(ScaleY);
  Proj.m[10] = 1.0f;
  // Element 11 copies z into w and element 15 is 0, which together give the perspective division.
  Proj.m[11] = 1.0f;
  Proj.m[14] = -0.01f;
  Proj.m[15] = 0.0f;
  Renderer->SetTransform(mt_World, World);
  Renderer->SetTransform(mt_View, View);
  Renderer->SetTransform(mt_Projection, Proj);
  return true;
}

void T3DScreen::GetScreenState(TScreenState& State) const {
  State = {ViewRect, ViewFloatRect, ViewSize, ViewPoint, ViewShiftX, ViewShiftY};
}

// Pushes a texture's first level as the target, or pops the top one when Texture is null. The pop
// needs more than one entry, so the back buffer stays on the stack. Pushes and pops have to be
// balanced by the caller.
void T3DScreen::PushRenderTarget(T3DTexture* Texture, int32_t X, int32_t Y, bool Keep) {
  if (!IsReady()) return;
  if (RenderTargets->GetCount() == 0) PushBackBuffer();
  if (Texture) {
    TargetOrigin = {X, Y};
    T3DSurface* S = Texture->GetSurface(0);
    RenderTargets->Add(New<TRenderTargetWrapper>(TargetOrigin, S));
    Renderer->SetRenderTarget(S, Keep);
  } else if (RenderTargets->GetCount() > 1) {
    TObject* Top = RenderTargets->Last();
    SYS_ASSERT(Top && Top->InheritsFrom(TRenderTargetWrapper::ClassInfo()), "", "Dev3DApp2", 1273);
    RenderTargets->Delete(RenderTargets->GetCount() - 1);
    Free(Top);
    auto* New_ = static_cast<TRenderTargetWrapper*>(RenderTargets->Last());
    SYS_ASSERT(New_, "", "Dev3DApp2", 1278);
    if (New_) {
      Renderer->SetRenderTarget(New_->Surface, true);
      TargetOrigin = New_->Origin;
    }
  }
  TRect R = GetRenderTargetRect();
  // GetRenderTargetRect adds TargetOrigin and this takes it off again, since a viewport starts at
  // the corner of its own surface. The camera shifts return to 0 with every change of target.
  R = {R.Left - TargetOrigin.X, R.Top - TargetOrigin.Y, R.Right - TargetOrigin.X, R.Bottom - TargetOrigin.Y};
  SetScreenState({R, ViewFloatRect, ViewSize, ViewPoint, 0, 0});
}

void T3DScreen::SetRenderTargets(std::span<T3DSurface* const> Surfaces, int32_t Count) {
  if (!IsReady()) return;
  SYS_ASSERT(size_t(std::max(Count, 0)) <= Surfaces.size(), "", "Dev3DApp2", 1303);
  SYS_ASSERT(Count > 0, "", "Dev3DApp2", 1304);
  if (Count <= 0 || size_t(Count) > Surfaces.size()) return;
  // Only the first surface is recorded, as one entry for the whole set, so a single pop undoes it.
  RenderTargets->Add(New<TRenderTargetWrapper>(TPoint{0, 0}, Surfaces[0]));
  Renderer->SetRenderTargets(Surfaces, Count);
}

TRect T3DScreen::GetRenderTargetRect() {
  if (IsReady())
    if (T3DSurface* S = Renderer->GetRenderTarget()) {
      const TSize Z = S->GetSize();
      return {TargetOrigin.X, TargetOrigin.Y, TargetOrigin.X + Z.CX, TargetOrigin.Y + Z.CY};
    }
  return {0, 0, Width(TargetRect), Height(TargetRect)};
}

int32_t T3DScreen::GetRenderTargetDepth() const { return RenderTargets->GetCount(); }

// ---- operator shaders ----

TShader* T3DScreen::GetOperatorShader(int32_t AKind, std::span<T3DTexture* const> DeviceTextures, int32_t ACount) {
  ACount = std::clamp<int32_t>(ACount, 0, int32_t(DeviceTextures.size()));
  // The first texture alone decides about the premultiplied variant and its blending.
  const bool FirstPremul = ACount > 0 && DeviceTextures[0] && DeviceTextures[0]->Premultiplied;
  int32_t Slot = -1;
  const char* Text = nullptr;
  switch (AKind) {
    case 7:
      Slot = FirstPremul ? 1 : 0;
      Text = FirstPremul ? ShaderTexts::OperatorPremulTextureColourText7 : ShaderTexts::OperatorTextureColourText7;
      break;
    case 5:
      Slot = FirstPremul ? 3 : 2;
      Text = FirstPremul ? ShaderTexts::OperatorPremulTextureAlphaText : ShaderTexts::OperatorTextureAlphaText;
      break;
    case 1:
      Slot = FirstPremul ? 5 : 4;
      Text = FirstPremul ? ShaderTexts::OperatorPremulTextureColourText1 : ShaderTexts::OperatorTextureColourText1;
      break;
    case 6:
      Slot = 6;
      Text = ShaderTexts::OperatorColourText;
      break;
    default:
      break;
  }
  TShader* Result = nullptr;
  if (Slot >= 0) {
    TShader*& S = OperatorShaders[size_t(Slot)];
    // Premultiplied colours already contain their alpha, so they are blended with bf_One; bf_Alpha
    // would apply it twice.
    if (!S) S = New<TShader>(this, std::string(Text), (FirstPremul && AKind != 6) ? bf_One : bf_Alpha, 1);
    Result = S;
  } else if (ShaderTextFunc) {
    const bool Sample = AKind & 1, Multiply = AKind & 2, Alpha = AKind & 4;
    std::string T;
    auto Put = [&T](std::initializer_list<std::string_view> Parts) {
      for (std::string_view P : Parts) T.append(P);
    };
    if (Sample)
      for (int32_t I = 0; I < ACount; ++I) {
        const std::string N = std::to_string(I);
        Put({"sampler s", N, ": register(s", N, ");"});
      }
    Put({"float4 main_ps(float2 coord: TEXCOORD0, float4 cl: COLOR0): COLOR{ ", "float4 res=cl;"});
    if (Sample)
      for (int32_t I = 0; I < ACount; ++I) {
        const std::string N = std::to_string(I);
        Put({"float4 c", N, "=tex2D(s", N, ", coord);"});
        // Multiplication needs straight colours, so a premultiplied sample is divided by its alpha
        // here; the result is multiplied by alpha again at the end when the first texture is
        // premultiplied.
        if (DeviceTextures[size_t(I)] && DeviceTextures[size_t(I)]->Premultiplied)
          Put({"c", N, ".rgb=c", N, ".rgb/c", N, ".a;"});
        // For kind 3 and one ordinary texture the body is: res=cl, c0=tex2D(s0, coord), res=
        // c0*res, return res.
        Put({"res= c", N, Multiply ? "*res;" : ";"});
      }
    if (Alpha) Put({"res=float4(res.rgb, res.a*cl.a);"});
    const bool Repremul = Sample && FirstPremul;
    if (Repremul) Put({"res.rgb=res.rgb*res.a;"});
    T += "return res;}";
    const std::string Converted = ShaderTextFunc(T);
    // A converted text that starts with "Error: " makes no shader. The result is then null, and
    // DrawBatch passes a null device shader on.
    if (Converted.rfind("Error: ", 0) != 0) Result = New<TShader>(this, Converted, Repremul ? bf_One : bf_Alpha, 1);
  }
  // Set at every call, because BeginScene may have put a new device shader into a cached TShader
  // since the last one.
  if (Result && Result->DeviceShader) Result->DeviceShader->OperatorKind = uint8_t(AKind);
  return Result;
}

// ---- quads ----

void T3DScreen::FillQuad(TColor C0, TColor C1, TColor C2, TColor C3, const T3DPoint& P0, const T3DPoint& P1,
                         const T3DPoint& P2, const T3DPoint& P3) {
  if (!IsReady()) return;
  QuadBuffer->Begin({}, 0);
  QuadBuffer->AddTriangle(C0, C1, C2, P0, P1, P2, {}, {}, {});
  QuadBuffer->AddTriangle(C1, C3, C2, P1, P3, P2, {}, {}, {});
  QuadBuffer->Flush();
}

void T3DScreen::DrawColoredQuad(std::span<TCustomTexture* const> ATextures, int32_t ACount,
                                std::span<const TFloatRect> Rects, const T3DPoint& Origin, TFloatPoint Ref,
                                const T3DVector& AxisX, const T3DVector& AxisY, TColor CBL, TColor CTL, TColor CBR,
                                TColor CTR) {
  SYS_ASSERT(ACount < 8, "Too Many Textures at T3DScreen.DrawColoredQuad", "Dev3DApp2", 957);
  if (!IsReady() || Rects.empty()) return;
  // A vertex has eight coordinate pairs; each texture needs its rectangle.
  const int32_t N = std::clamp<int32_t>(ACount, 0, int32_t(std::min({ATextures.size(), Rects.size(), size_t(8)})));
  // DrawBatch reads this flag when it picks the shader, so it may be cleared only after the flush.
  QuadBuffer->Modulate = true;
  QuadBuffer->Begin(ATextures, N);
  // Places a point of the rectangle in space: Ref lands on Origin, and each unit away from it
  // follows AxisX or AxisY.
  auto Map = [&](float X, float Y) {
    const float DX = X - Ref.X, DY = Y - Ref.Y;
    return T3DPoint{Origin.X + AxisX.X * DX + AxisY.X * DY, Origin.Y + AxisX.Y * DX + AxisY.Y * DY,
                    Origin.Z + AxisX.Z * DX + AxisY.Z * DY};
  };
  // The first rectangle gives the shape as well as the coordinates of texture 0; the others only
  // give coordinates for their own textures.
  const TFloatRect& F = Rects[0];
  const T3DPoint C0 = Map(F.Left, F.Bottom), C1 = Map(F.Left, F.Top), C2 = Map(F.Right, F.Bottom),
                 C3 = Map(F.Right, F.Top);
  std::array<TFloatPoint, 8> T0{}, T1{}, T2{}, T3{};
  for (int32_t I = 0; I < N; ++I) {
    const TFloatRect& R = Rects[size_t(I)];
    T0[size_t(I)] = {R.Left, R.Bottom};
    T1[size_t(I)] = {R.Left, R.Top};
    T2[size_t(I)] = {R.Right, R.Bottom};
    T3[size_t(I)] = {R.Right, R.Top};
  }
  if (N == 0) {
    QuadBuffer->AddTriangle(CBL, CTL, CBR, C0, C1, C2, {}, {}, {});
    QuadBuffer->AddTriangle(CBR, CTL, CTR, C2, C1, C3, {}, {}, {});
  } else {
    const auto S = [N](const std::array<TFloatPoint, 8>& A) { return std::span<const TFloatPoint>(A.data(), size_t(N)); };
    QuadBuffer->AddTexturedTriangle(S(T0), S(T1), S(T2), C0, C1, C2, CBL, CTL, CBR, N);
    QuadBuffer->AddTexturedTriangle(S(T2), S(T1), S(T3), C2, C1, C3, CBR, CTL, CTR, N);
  }
  QuadBuffer->Flush();
  QuadBuffer->Modulate = false;
}

void T3DScreen::DrawTexture(TCustomTexture* Texture, const TFloatRect& Rect, const T3DPoint& Origin, TFloatPoint Ref,
                            const T3DVector& AxisX, const T3DVector& AxisY) {
  if (!Texture || Texture->Opacity == 0) return;
  // White with the texture's opacity as alpha: 128 gives 0x80FFFFFF, which leaves the colours
  // alone and halves the coverage.
  const TColor C = (TColor(Texture->Opacity) << 24) | 0xFFFFFFu;
  TCustomTexture* const T[1] = {Texture};
  DrawColoredQuad(T, 1, {&Rect, 1}, Origin, Ref, AxisX, AxisY, C, C, C, C);
}

// Builds a 4 x 4 grid, numbered row by row, for a quad with soft edges. Points 5, 6, 9 and 10 are
// the quad's corners; the other twelve form a ring about a pixel outside. Flags choose the soft
// edges: 1 left, 2 top, 4 right, 8 bottom. DrawSmoothQuad fades the ring out.
void T3DScreen::BuildSmoothGrid(TSmoothGrid& Grid, const T3DBasis& Basis, int32_t Flags, TFloatPoint Pos,
                                TFloatPoint Eye, float EyeDistance, TFloatPoint TopLeft, TFloatPoint BottomRight) {
  auto& P = Grid.Points;
  auto& T = Grid.Coords;
  auto Through = [&](float X, float Y) {
    X -= Pos.X;
    Y -= Pos.Y;
    return T3DPoint{Basis.Origin.X + X * Basis.AxisX.X + Y * Basis.AxisY.X,
                    Basis.Origin.Y + X * Basis.AxisX.Y + Y * Basis.AxisY.Y,
                    Basis.Origin.Z + X * Basis.AxisX.Z + Y * Basis.AxisY.Z};
  };
  P[5] = Through(TopLeft.X, TopLeft.Y);
  P[6] = Through(BottomRight.X, TopLeft.Y);
  P[9] = Through(TopLeft.X, BottomRight.Y);
  P[10] = Through(BottomRight.X, BottomRight.Y);
  const float Tan = float(CameraTan);
  const T3DPoint Q5 = Project3DPoint(P[5], Eye, EyeDistance, Tan), Q6 = Project3DPoint(P[6], Eye, EyeDistance, Tan),
                 Q9 = Project3DPoint(P[9], Eye, EyeDistance, Tan), Q10 = Project3DPoint(P[10], Eye, EyeDistance, Tan);
  struct V2 {
    float X, Y;
  };
  // The projected edges run around the quad in one direction, so the same quarter turn points
  // outward for all four.
  const V2 Left{Q5.X - Q9.X, Q5.Y - Q9.Y}, Top{Q6.X - Q5.X, Q6.Y - Q5.Y}, Right{Q10.X - Q6.X, Q10.Y - Q6.Y},
      Bottom{Q9.X - Q10.X, Q9.Y - Q10.Y};
  auto Degenerate = [](V2 A, V2 B) {
    const float LA = A.X * A.X + A.Y * A.Y, LB = B.X * B.X + B.Y * B.Y, D = A.X * B.X + A.Y * B.Y;
    // Edges shorter than 0.1 or meeting at less than about 5.7 degrees have no usable outward
    // direction. One such corner makes the whole ring collapse onto the quad.
    return LA <= 0.01f || LB <= 0.01f || D * D > 0.99f * LA * LB;
  };
  const bool Flat = Degenerate(Left, Top) || Degenerate(Right, Top) || Degenerate(Left, Bottom) ||
                    Degenerate(Right, Bottom);
  const bool Faces = BasisFacesEye(Basis, Eye, EyeDistance);
  auto Outward = [&](V2 E, int32_t Bit, double Scale) {
    if (Flat || !(Flags & Bit)) return V2{0.0f, 0.0f};
    // For a facing quad the left edge (0, -100) turns into (-100, 0), which points left; seen from
    // behind, the turn is reversed.
    V2 D = Faces ? V2{E.Y, -E.X} : V2{-E.Y, E.X};
    // Scaled by the larger component, so a straight edge moves by exactly 1 and a diagonal one by
    // 1 in both directions.
    const float M = std::max(std::fabs(D.X), std::fabs(D.Y));
    if (M > 0.0f) D = {D.X / M, D.Y / M};
    return V2{float(D.X * Scale), float(D.Y * Scale)};
  };
  const V2 OL = Outward(Left, 1, InvScaleX), OT = Outward(Top, 2, InvScaleY), OR = Outward(Right, 4, InvScaleX),
           OB = Outward(Bottom, 8, InvScaleY);
  const float K = float(CameraTan / EyeDistance);
  auto Lift = [K](const T3DPoint& In, V2 O) {
    // Undoes the magnification by depth: where projection doubles distances F is 0.5, so the ring
    // is as wide on screen as at z 0.
    const float F = 1.0f - In.Z * K;
    return T3DPoint{In.X + O.X * F, In.Y + O.Y * F, In.Z};
  };
  P[1] = Lift(P[5], OT);
  P[2] = Lift(P[6], OT);
  P[4] = Lift(P[5], OL);
  P[7] = Lift(P[6], OR);
  P[8] = Lift(P[9], OL);
  P[11] = Lift(P[10], OR);
  P[13] = Lift(P[9], OB);
  P[14] = Lift(P[10], OB);
  // An outer corner adds the shifts of its two edges: with P5 (0, 0), P1 (0, -1) and P4 (-1, 0) it
  // becomes (-1, -1). An edge without a flag adds nothing.
  auto Corner = [](const T3DPoint& A, const T3DPoint& B, const T3DPoint& C) {
    return T3DPoint{A.X + B.X - C.X, A.Y + B.Y - C.Y, A.Z + B.Z - C.Z};
  };
  P[0] = Corner(P[1], P[4], P[5]);
  P[3] = Corner(P[2], P[7], P[6]);
  P[12] = Corner(P[13], P[8], P[9]);
  P[15] = Corner(P[14], P[11], P[10]);
  T[5] = TopLeft;
  T[6] = {BottomRight.X, TopLeft.Y};
  T[9] = {TopLeft.X, BottomRight.Y};
  T[10] = BottomRight;
  // Ring points repeat the coordinates of their corner, so the border stretches the edge texels
  // instead of sampling outside the rectangle.
  for (int I : {0, 1, 4}) T[size_t(I)] = T[5];
  for (int I : {2, 3, 7}) T[size_t(I)] = T[6];
  for (int I : {8, 12, 13}) T[size_t(I)] = T[9];
  for (int I : {11, 14, 15}) T[size_t(I)] = T[10];
}

void T3DScreen::DrawSmoothQuad(std::span<TCustomTexture* const> ATextures, int32_t ACount, const TSmoothGrid& Grid,
                               TColor CTL, TColor CTR, TColor CBL, TColor CBR, int32_t Flags) {
  if (!IsReady()) return;
  // Colour per grid point: inner points their corner's, ring points their
  // quadrant corner's with alpha 0.
  std::array<TColor, 16> Col{};
  for (int I = 0; I < 16; ++I) {
    const int Row = I / 4, Column = I % 4;
    const TColor C = Row < 2 ? (Column < 2 ? CTL : CTR) : (Column < 2 ? CBL : CBR);
    const bool Inner = (Row == 1 || Row == 2) && (Column == 1 || Column == 2);
    Col[size_t(I)] = Inner ? C : NoAlpha(C);
  }
  // Other texture counts draw nothing and assert once for each triangle.
  const bool Usable = ACount == 0 || ACount == 1 || ACount == 3;
  const int32_t N = Usable ? std::min<int32_t>(ACount, int32_t(ATextures.size())) : 0;
  GridBuffer->Modulate = true;
  GridBuffer->Begin(ATextures.first(size_t(N)), N);
  auto Tri = [&](int A, int B, int C) {
    if (!Usable) {
      SYS_ASSERT(false, "", "Dev3DApp2", 878);
      return;
    }
    const auto& P = Grid.Points;
    const auto& T = Grid.Coords;
    if (N == 0) {
      GridBuffer->AddTriangle(Col[size_t(A)], Col[size_t(B)], Col[size_t(C)], P[size_t(A)], P[size_t(B)],
                              P[size_t(C)], {}, {}, {});
      return;
    }
    std::array<TFloatPoint, 3> TA{}, TB{}, TC{};
    for (int32_t S = 0; S < N; ++S) {
      // Stages after the first get half the coordinates: texel 100 in texture 0 goes with texel 50
      // in textures 1 and 2.
      const float H = S == 0 ? 1.0f : 0.5f;
      TA[size_t(S)] = {T[size_t(A)].X * H, T[size_t(A)].Y * H};
      TB[size_t(S)] = {T[size_t(B)].X * H, T[size_t(B)].Y * H};
      TC[size_t(S)] = {T[size_t(C)].X * H, T[size_t(C)].Y * H};
    }
    const size_t Z = size_t(N);
    GridBuffer->AddTexturedTriangle({TA.data(), Z}, {TB.data(), Z}, {TC.data(), Z}, P[size_t(A)], P[size_t(B)],
                                    P[size_t(C)], Col[size_t(A)], Col[size_t(B)], Col[size_t(C)], N);
  };
  auto Quad = [&](int A, int B, int C, int D) {
    Tri(A, B, D);
    Tri(D, B, C);
  };
  // Flags should be those given to BuildSmoothGrid, since a border without its ring has no width.
  const int32_t F = Flags & 15;
  const bool Single = F == 1 || F == 2 || F == 4 || F == 8;
  if (F == 0 || Single) {
    Quad(9, 5, 6, 10);
    if (F == 1) Quad(8, 4, 5, 9);
    if (F == 2) Quad(1, 2, 6, 5);
    if (F == 4) Quad(7, 11, 10, 6);
    if (F == 8) Quad(14, 13, 9, 10);
  } else {
    // A corner piece is drawn only when both of its edges are soft. Flags 5, left and right, give
    // two border quads and the middle, 6 triangles; flags 15 give 18.
    if ((F & 3) == 3) Quad(4, 0, 1, 5);
    if ((F & 6) == 6) Quad(6, 2, 3, 7);
    if ((F & 9) == 9) Quad(12, 8, 9, 13);
    if ((F & 12) == 12) Quad(14, 10, 11, 15);
    if (F & 2) Quad(5, 1, 2, 6);
    if (F & 1) Quad(8, 4, 5, 9);
    if (F & 4) Quad(10, 6, 7, 11);
    if (F & 8) Quad(13, 9, 10, 14);
    Tri(9, 5, 10);
    Tri(10, 5, 6);
  }
  GridBuffer->Flush();
  GridBuffer->Modulate = false;
}

// ---- module ----

void Dev3DApp2_Init() {
  EngineLock = New<TCriticalSection>();
  CameraTan = std::tan(3.14159265358979323846264338327950288L * 30.0L / 180.0L);
  ShaderTexts::RegisterOperatorTexts();
}

void Dev3DApp2_Final() {
  ShaderTexts::UnregisterOperatorTexts();
  // Freed directly rather than through FreeEngine, without taking the lock, so no other thread may
  // still be using the engine. GetEngine must not be called afterwards, as the lock is gone too.
  Free(EngineInstance);
  EngineInstance = nullptr;
  Free(EngineLock);
  EngineLock = nullptr;
}
