#pragma once
// The GPU screen: the drawing context of one window's GPU drawer. It binds
// itself to a TDrawDevice, makes and remakes the renderer through the engine,
// keeps the registry of every GPU object made for it (so they drop their
// device resources together), batches triangles in two vertex buffers,
// keeps the render-target stack, sets up the camera, counts frames and paces
// presents to the display's refresh rate.
//
// Ownership: the screen owns its renderer, its two vertex buffers and its
// seven operator shaders. ObjList does not own its objects: they outlive
// the screen (their Screen is cleared when it goes). Before a renderer is
// freed every object drops its device resources, so nothing made by the old
// renderer survives it; the next scene makes and uploads them again.
// Main thread only; ObjLock guards ObjList.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/HookSlot.h"
#include "drawing/Dev3DCore.h"
#include "imaging/SysBitmap.h"

class TList;
class TCriticalSection;
class T3DScreen;
class TCustomTexture;
class TShader;
class TVertexBuffer;
class TDeviceKilledMessenger;

// A GPU resource of one screen, registered in its ObjList.
class T3DObject : public TRefObject {
  KX_CLASS(T3DObject, TRefObject)
 public:
  // AScreen must be set; the object appends itself to its ObjList.
  void Create(T3DScreen* AScreen);
  // Drops the device resources, then swap-removes itself from ObjList (the
  // last object moves into its slot and is renumbered).
  void Dispose() override;
  // Drops every device resource; they are remade on demand.
  virtual void ReleaseDeviceObjects() = 0;

  T3DScreen* Screen = nullptr;  // nil once the screen is gone
  int32_t Index = -1;           // position in the screen's ObjList
  TCriticalSection* Lock = nullptr;  // the screen's ObjLock, a reference held
};

// A batch of textured, coloured triangles with up to seven textures.
class TVertexBuffer : public T3DObject {
  KX_CLASS(TVertexBuffer, T3DObject)
 public:
  void Create(T3DScreen* AScreen);
  // Flushes, then keeps room for Triangles per batch (a device list is made
  // when the screen is ready and the current one is too small).
  void Reserve(int32_t Triangles, int32_t Stages);
  // Starts a batch of the given textures.
  void Begin(std::span<TCustomTexture* const> ATextures, int32_t ACount);
  // Queues a triangle; a full batch is flushed and begun again with the same
  // textures.
  void AddTriangle(TColor C0, TColor C1, TColor C2, const T3DPoint& P0, const T3DPoint& P1, const T3DPoint& P2,
                   TFloatPoint T0, TFloatPoint T1, TFloatPoint T2);
  // Coordinates of stage Stage for the triangle at Count.
  void SetStageCoords(int32_t Stage, TFloatPoint T0, TFloatPoint T1, TFloatPoint T2);
  // Per-stage coordinates in texels of each batch texture.
  void AddTexturedTriangle(std::span<const TFloatPoint> T0, std::span<const TFloatPoint> T1,
                           std::span<const TFloatPoint> T2, const T3DPoint& P0, const T3DPoint& P1,
                           const T3DPoint& P2, TColor C0, TColor C1, TColor C2, int32_t ACount);
  // Hands the queued triangles to the renderer with the fitting operator shader.
  void Flush();
  void ReleaseDeviceObjects() override;

  T3DVertexList* List = nullptr;
  int32_t Capacity = 0;
  int32_t Limit = 0;
  int32_t Count = 0;
  std::vector<TCustomTexture*> Textures;
  int32_t TextureCount = 0;
  std::vector<TVertexParams> Vertices;
  bool Modulate = false;
  int32_t Flushes = 0;  // batches handed to the renderer (diagnostics)

 private:
  // Hands the queued triangles over; textures and Count stay.
  void DrawBatch();
};

// A subscriber to renderer resets.
class TScreenEvent : public TRefObject {
  KX_CLASS(TScreenEvent, TRefObject)
 public:
  using TCallback = void (*)(void* Data, T3DScreen* Screen, int32_t Code, intptr_t Param);
  // Pushes itself on the front of the screen's chain.
  void Create(T3DScreen* AScreen, TCallback ACallback, void* AData);
  void Dispose() override;
  void Notify(int32_t Code, intptr_t Param);
  // Leaves the screen's chain.
  void Unlink();

  T3DScreen* Screen = nullptr;
  TScreenEvent* Next = nullptr;
  TCallback Callback = nullptr;
  void* Data = nullptr;
};

// One entry of the render-target stack.
class TRenderTargetWrapper : public TRefObject {
  KX_CLASS(TRenderTargetWrapper, TRefObject)
 public:
  void Create(TPoint AOrigin, T3DSurface* ASurface);
  TPoint Origin{};
  T3DSurface* Surface = nullptr;  // not owned
};

// Kept in the device's destroy requests: disposing the device tells the screen.
class TDeviceKilledMessenger : public TRefObject {
  KX_CLASS(TDeviceKilledMessenger, TRefObject)
 public:
  void Create(T3DScreen* AScreen);
  void Dispose() override;
  T3DScreen* Screen = nullptr;
};

// A premultiplied 32-bit view over another bitmap's rows.
class TSysBitmapPrem : public TSysBitmap {
  KX_CLASS(TSysBitmapPrem, TSysBitmap)
};

enum TVendorType : uint8_t { vt_Intel, vt_Nvidia, vt_Amd, vt_Other };

// A texture whose device texture is made on demand, filled by the subclass
// and mipmapped on the CPU.
class TCustomTexture : public T3DObject {
  KX_CLASS(TCustomTexture, T3DObject)
 public:
  void Create(T3DScreen* AScreen);
  void ReleaseDeviceObjects() override;
  // Makes (and uploads) the device texture when the screen is ready; nil otherwise.
  virtual T3DTexture* CreateDeviceTexture();
  // The content size; the allocation is the next power of two, at least 32.
  virtual void SetSize(int32_t Width, int32_t Height);
  // Copies the content into the locked level-0 bitmap.
  virtual void Fill(TBitmap* Bitmap) = 0;
  // Fills level 0 and computes the mip levels; a failed lock leaves the
  // texture to be uploaded at the next draw.
  virtual void UploadBitmap();
  virtual void PreLoad();

  void SetMipmapping(bool Enabled);
  void SetPremultiplied(bool Value);
  void SetKind(TTextureType AKind);
  // Vertex coordinate pair Stage := (U, V) in texels turned into texture space.
  void MapStageCoord(TVertexParams& Vertex, int32_t Stage, float U, float V) const;
  void MapVertexCoord(TVertexParams& Vertex, float U, float V) const { MapStageCoord(Vertex, 0, U, V); }
  // Locks Rect (top-down texels) of a level; False without a device texture
  // or for an empty rectangle.
  // Overwrite: the caller writes every texel of Rect before the unlock.
  bool LockLevel(const TRect& Rect, int32_t Level, TBitmap*& Bitmap, bool Overwrite = false);
  void UnlockLevel(TBitmap* Bitmap, int32_t Level);

  T3DTexture* DeviceTexture = nullptr;
  TTextureType Kind = tt_Managed;
  TSize Size{};
  int32_t TextureWidth = 0, TextureHeight = 0;
  double InvTextureWidth = 0, InvTextureHeight = 0;
  bool Mipmapped = false;
  long double MipBias = 0;
  bool EverMipmapped = false;
  bool Premultiplied = false;
  bool Uploaded = false;
  bool Nearest = false;
  uint8_t Opacity = 255;
};

// One mip level from the level above it: an exact 2:1 halving averages each
// 2 x 2 block per channel (sum shr 2, as HalveTileLevel); other sizes
// resample bilinearly.
void MakeMipLevel(TBitmap* Dst, TBitmap* Src);

// One mip level of a tile's used area: Dst is (Src + 1) / 2 each way, each
// texel the mean (sum of four shr 2) of its 2 x 2 block, where an odd last
// column or row pairs with itself. 32-bit texels.
void HalveTileLevel(TSysBitmap* Dst, TSysBitmap* Src);

// A GPU program held as source text, compiled again after a device change.
class TShader : public T3DObject {
  KX_CLASS(TShader, T3DObject)
 public:
  void Create(T3DScreen* AScreen, const std::string& ASource, TSrcBlendFactor AKind, int32_t AParam);
  void ReleaseDeviceObjects() override;

  std::string Source;
  TDrawOperator* DeviceShader = nullptr;  // owned
  TSrcBlendFactor Kind = bf_Alpha;
  int32_t Param = 0;
};

// One device object of its own; nothing in the system makes one.
class TCustomColoringTexture : public T3DObject {
  KX_CLASS(TCustomColoringTexture, T3DObject)
 public:
  void ReleaseDeviceObjects() override;
  virtual void Apply() = 0;
  TRefObject* DeviceObject = nullptr;  // owned
};

struct TSmoothGrid {
  std::array<T3DPoint, 16> Points;
  std::array<TFloatPoint, 16> Coords;
};

class T3DScreen : public TRefObject {
  KX_CLASS(T3DScreen, TRefObject)
 public:
  // Empty lists, both vertex buffers, the frame interval from the main
  // display's refresh rate; no renderer yet.
  void Create();
  void Dispose() override;

  // Binds the screen to Device and remakes the renderer when the target changed.
  void SetDrawDevice(TDrawDevice* ADevice);
  // Re-checks the target at the start of every outermost scene.
  void UpdateTarget();
  void RecreateRenderer();
  // Drops every object's device resources, frees the renderer, empties the
  // render-target stack and notifies the screen events with (1, 0).
  void ResetRenderer();
  bool IsReady();
  void DeviceKilled();
  void ReleaseDeviceObjects();

  void BeginScene();
  // Answers whether still nested, or (outermost) the end or present result.
  bool EndScene(bool PresentAll);
  // Paced: never two presents closer than FrameInterval ms.
  bool Present(const TRect& Rect, int32_t Flags);
  bool ClearRect(TColor Colour, const TRect& Rect);
  bool ClearTarget(TColor Colour, bool WithDepth);

  bool SetScreenState(const TScreenState& State);
  void GetScreenState(TScreenState& State) const;
  void PushRenderTarget(T3DTexture* Texture, int32_t X, int32_t Y, bool Keep);
  void SetRenderTargets(std::span<T3DSurface* const> Surfaces, int32_t Count);
  TRect GetRenderTargetRect();
  int32_t GetRenderTargetDepth() const;

  // The cached operator shader of kinds 1, 5, 6, 7 (owned by the screen);
  // any other kind, only with ShaderTextFunc set, a new shader the caller
  // frees (nil without one).
  TShader* GetOperatorShader(int32_t AKind, std::span<T3DTexture* const> DeviceTextures, int32_t ACount);

  // Untextured quad: triangles (P0, P1, P2) and (P1, P3, P2).
  void FillQuad(TColor C0, TColor C1, TColor C2, TColor C3, const T3DPoint& P0, const T3DPoint& P1,
                const T3DPoint& P2, const T3DPoint& P3);
  // Colours: bottom-left, top-left, bottom-right, top-right.
  void DrawColoredQuad(std::span<TCustomTexture* const> ATextures, int32_t ACount, std::span<const TFloatRect> Rects,
                       const T3DPoint& Origin, TFloatPoint Ref, const T3DVector& AxisX, const T3DVector& AxisY,
                       TColor CBL, TColor CTL, TColor CBR, TColor CTR);
  void DrawTexture(TCustomTexture* Texture, const TFloatRect& Rect, const T3DPoint& Origin, TFloatPoint Ref,
                   const T3DVector& AxisX, const T3DVector& AxisY);
  void BuildSmoothGrid(TSmoothGrid& Grid, const T3DBasis& Basis, int32_t Flags, TFloatPoint Pos, TFloatPoint Eye,
                       float EyeDistance, TFloatPoint TopLeft, TFloatPoint BottomRight);
  // Colours: top-left, top-right, bottom-left, bottom-right.
  void DrawSmoothQuad(std::span<TCustomTexture* const> ATextures, int32_t ACount, const TSmoothGrid& Grid,
                      TColor CTL, TColor CTR, TColor CBL, TColor CBR, int32_t Flags);

  // The target pixel a world point lands on: seen from Eye at EyeDistance
  // (Project3DPoint, factor 1), then scaled and offset like the camera.
  TFloatPoint WorldToPixel(const T3DPoint& P, TFloatPoint Eye, float EyeDistance) const;

  // The interval in ms for a refresh rate in Hz (below 1 counts as 60).
  static int32_t FrameIntervalFor(int32_t Hz);

  T3DRenderer* Renderer = nullptr;
  TDrawDevice* Device = nullptr;
  TRect TargetRect{};
  double InvWidth = 0, InvHeight = 0;
  bool FullScreen = false;
  uint32_t Monitor = 0;
  int64_t DeviceHandle = 0;
  TPoint TargetOrigin{};
  TVertexBuffer* GridBuffer = nullptr;
  TVertexBuffer* QuadBuffer = nullptr;
  TList* RenderTargets = nullptr;
  TDeviceKilledMessenger* KilledMessenger = nullptr;
  TRect ViewRect{};
  TFloatRect ViewFloatRect{};
  TFloatSize ViewSize{};
  TFloatPoint ViewPoint{};
  double OffsetX = 0, OffsetY = 0;
  double ScaleX = 1, ScaleY = 1;
  double InvScaleX = 1, InvScaleY = 1;
  double ViewShiftX = 0, ViewShiftY = 0;
  bool Ready = false;
  TScreenEvent* Events = nullptr;
  int32_t SceneDepth = 0;
  uint32_t FrameInterval = 0;
  uint32_t LastPresent = 0;
  uint32_t FrameCounter = 0;
  std::array<TShader*, 7> OperatorShaders{};
  TList* ObjList = nullptr;
  TCriticalSection* ObjLock = nullptr;
  int32_t RenderersMade = 0;  // diagnostics

 private:
  TRect ComputeTargetRect() const;
  void PushBackBuffer();
};

// The process-wide engine, made on first use.
T3DEngine* GetEngine();
// Frees the engine; the next GetEngine makes one with AllocEngineFunc again.
// No screen may hold a renderer of it.
void FreeEngine();
TVendorType GetVendorType();
// Bounds of the display overlapping Rect most (device pixels).
TRect MonitorRectFromRect(const TRect& Rect);
TColor PremultiplyARGB(TColor Colour);
// Eye at distance EyeDistance; Factor scales the depth.
T3DPoint Project3DPoint(const T3DPoint& P, TFloatPoint Eye, float EyeDistance, float Factor);
bool BasisFacesEye(const T3DBasis& Basis, TFloatPoint Eye, float EyeDistance);
// Where the ray from the eye (Eye, at height EyeDistance above the screen
// plane z = 0) through the screen point Pixel meets the basis plane (through
// Origin, spanned by AxisX and AxisY). A zero EyeDistance asserts; a ray
// (nearly) parallel to the plane takes its denominator as 1e-6.
T3DPoint Unproject3DPoint(const T3DBasis& Basis, TFloatPoint Pixel, TFloatPoint Eye, float EyeDistance);

// Turns a generated pixel-shader text into the engine's source; an answer
// beginning with "Error: " is a failure. Unset in this system.
using TShaderTextFunc = std::string (*)(const std::string& Text);
extern THookSlot<TShaderTextFunc> ShaderTextFunc;
// The waits of the present pacing (SleepMs; tests record them).
using TPresentSleepFunc = int32_t (*)(uint32_t Ms);
extern THookSlot<TPresentSleepFunc> PresentSleep;

extern long double CameraTan;

void Dev3DApp2_Init();
void Dev3DApp2_Final();
