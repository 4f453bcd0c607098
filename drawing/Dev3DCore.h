#pragma once
// The portable GPU device layer: an engine that makes renderers, a renderer
// bound to one drawing target (TDrawDevice), device textures with one surface
// per mip level, vertex lists and compiled shaders (draw operators). The
// operation set is that of an immediate-mode 3D device: begin and end a
// scene, set render targets, viewport, textures, transforms and a shader,
// draw a vertex list, present. Everything above talks only to these classes;
// the Metal implementation (metalWrapper2) is the one in the system.
//
// Renderer operations report failure by a False result or a nil object.
// A device may be disposed before its renderers: it then clears their Device
// field, so they never reach its freed list. Main thread only.

#include <cstdint>
#include <span>
#include <string>

#include "core/HookSlot.h"
#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "core/kxFloatTypes.h"
#include "imaging/kxColorTypes.h"

class TList;
class TBitmap;
class TSysBitmap;
class TPixelFormat;

enum TTextureType : uint8_t {
  tt_Managed,
  tt_RenderTarget,
  tt_AlphaRenderTarget,
  tt_AlphaRenderTargetTransparent,
  tt_8bit,
  tt_16bit,
  tt_RT64bit,
  tt_Volume,
  tt_CopyBuffer
};
enum TTextureAddressMode : uint8_t { tam_Wrap, tam_Clamp, tam_Mirror };
enum TTextureFiltering : uint8_t { tf_Nearest, tf_Bilinear };
enum T3DPrimitiveType : uint8_t {
  pt_PointList,
  pt_LineList,
  pt_LineStrip,
  pt_TriangleList,
  pt_TriangleStrip,
  pt_TriangleFan
};
enum TMatrixType : uint8_t { mt_World, mt_View, mt_Projection };
// The kind of a draw operator; it selects the blend state.
enum TSrcBlendFactor : uint8_t { bf_Alpha, bf_One, bf_Bokeh };
enum TShaderAwaliability : uint8_t { sha_None, sha_Intel, sha_Ok };
enum TShaderType : uint8_t { sht_Pixel, sht_Vertex };
enum TRenderState : uint8_t { rs_Ok, rs_WaitInit, rs_DeviceLost };
enum TRenderError : uint8_t { re_OK, re_InvalidCall, re_OutOfMemory, re_Other };

// One vertex: only Position, the first two coordinate pairs and Diffuse reach
// the Metal programs; the last two fields are carried and never read.
struct TVertexParams {
  T3DPoint Position;
  TFloatPoint TexCoords[8];
  TFColorA Diffuse;
  TFColorA Specular;
  T3DPoint Normal;
};
static_assert(sizeof(TVertexParams) == 96);

// A 4 x 4 matrix, column-major as the vector maths lays it out.
struct TTransformMatrix {
  float m[16];
};
static_assert(sizeof(TTransformMatrix) == 64);

struct TDisplayMode {
  TRect Bounds;          // display bounds in points
  int32_t RefreshRate;   // whole Hz
  int32_t Reserved;      // left 0
};
struct TRendererParams {
  TDisplayMode Mode;
  uint32_t Monitor;
};
struct TScreenState {
  TRect Rect;
  TFloatRect FloatRect;
  TFloatSize Size;
  TFloatPoint Point;
  double Camera, Target;
};
using TDestroyRequest = TMethod<void()>;

class T3DRenderer;
class T3DSurface;
class T3DTexture;
class T3DVertexList;
class TDrawOperator;

// A drawing target: one window's view or an off-screen window.
class TDrawDevice : public TRefObject {
  KX_CLASS(TDrawDevice, TRefObject)
 public:
  // Stores AHandle; empty lists, zero viewport and origin.
  void Create(int64_t AHandle);
  // Releases the destroy requests, clears Device of every bound renderer,
  // frees both lists.
  void Dispose() override;
  // Stores the three values and tells every bound renderer (ViewportChanged,
  // in list order), unless the rectangle is unchanged (or both are empty) and
  // so are Origin and FullScreen.
  virtual void SetViewport(const TRect& Rect, TPoint AOrigin, bool AFullScreen);
  virtual bool IsReady() { return true; }
  // The viewport moved to Origin.
  TRect GetTargetRect() const;
  TSize GetViewportSize() const;

  TList* Renderers = nullptr;  // bound renderers, not owned
  bool FullScreen = false;
  TRect Viewport{};  // device pixels
  TPoint Origin{};   // where the viewport lies on the screen
  int64_t Handle = 0;  // index of the window's view wrapper
  TList* DestroyRequests = nullptr;  // released when the device goes
};

// A device whose size its owner sets.
class TRendererDevice : public TDrawDevice {
  KX_CLASS(TRendererDevice, TDrawDevice)
 public:
  virtual void SetSize(int32_t Width, int32_t Height) = 0;
};

class T3DEngine : public TRefObject {
  KX_CLASS(T3DEngine, TRefObject)
 public:
  [[nodiscard]] virtual TRendererDevice* CreateOffscreenDevice(int32_t Width, int32_t Height) = 0;
  // The display id overlapping Rect most; 0 for none.
  virtual uint32_t MonitorFromRect(const TRect& Rect) = 0;
  virtual int32_t GetCapability(const std::string& Name) = 0;
  virtual void GetName(UnicodeString& Name) = 0;
  virtual bool GetDisplayMode(TDisplayMode& Mode, uint32_t Monitor) = 0;
  [[nodiscard]] virtual T3DRenderer* CreateRenderer(TDrawDevice* Device, const TRendererParams& Params) = 0;
  virtual bool IsAvailable() { return true; }
  virtual TShaderAwaliability GetShaderAvailability() = 0;
  virtual bool IsAccelerated() = 0;
};

// A renderer bound to one device.
class T3DRenderer : public TRefObject {
  KX_CLASS(T3DRenderer, TRefObject)
 public:
  // Stores ADevice and appends itself to its Renderers (nil: unbound).
  void Create(TDrawDevice* ADevice);
  // Leaves Device.Renderers (without releasing) while the device lives.
  void Dispose() override;

  virtual bool IsValid() { return true; }
  virtual void ViewportChanged() = 0;
  virtual bool BeginScene() = 0;
  virtual bool EndScene() = 0;
  virtual bool Present(const TRect& Source, const TRect& Dest, int32_t Flags) = 0;
  // The first Count of Rects.
  virtual bool Clear(std::span<const TRect> Rects, int32_t Count, TColor Colour, int32_t Flags, float Z) = 0;
  virtual bool IsDeviceLost() = 0;
  // nil returns to the back buffer.
  virtual bool SetRenderTarget(T3DSurface* Surface, bool Keep) = 0;
  virtual bool SetRenderTargets(std::span<T3DSurface* const> Surfaces, int32_t Count) = 0;
  virtual T3DSurface* GetRenderTarget() = 0;
  virtual bool GetBackBuffer(T3DSurface*& Surface) = 0;
  virtual bool SetViewport(const TRect& Rect, float MinZ, float MaxZ) = 0;
  virtual bool DrawVertexList(std::span<T3DTexture* const> Textures, int32_t Count, T3DVertexList* List,
                              TDrawOperator* Shader) = 0;
  virtual bool SetTexture(int32_t Stage, T3DTexture* Texture) = 0;
  // Size is what the caller uses, TextureSize what is allocated.
  [[nodiscard]] virtual T3DTexture* CreateTexture(TTextureType Kind, TSize Size, TSize TextureSize,
                                                  bool Mipmapped) = 0;
  [[nodiscard]] virtual T3DTexture* CreateVolumeTexture(int32_t Width, int32_t Height, int32_t Depth) = 0;
  [[nodiscard]] virtual T3DVertexList* CreateVertexList(int32_t VertexCount, bool Dynamic, int32_t Stages) = 0;
  virtual bool CopyRects(std::span<const TRect> Source, std::span<const TRect> Dest) = 0;
  virtual bool SetTransform(TMatrixType Kind, const TTransformMatrix& Matrix) = 0;
  virtual bool SetCulling(bool Disabled) = 0;
  virtual TFloatPoint GetTexelOffset() = 0;
  [[nodiscard]] virtual TDrawOperator* CreateShader(const std::string& Source, TSrcBlendFactor Kind,
                                                    int32_t Param) = 0;
  virtual bool SetShader(TDrawOperator* Shader) = 0;
  virtual bool SetShaderParams(int32_t Index, std::span<const float> Data, int32_t Unused, bool Vertex) = 0;

  TDrawDevice* Device = nullptr;  // cleared by a device disposed first
  TRenderState State = rs_Ok;     // rs_WaitInit: not ready
  uint8_t EvictionMode = 0;
  TDestroyRequest OnDestroy;
};

// One mip level of a texture.
class T3DSurface : public TRefObject {
  KX_CLASS(T3DSurface, TRefObject)
 public:
  virtual bool ReadBack(TSysBitmap* Bitmap) = 0;
  virtual TSize GetSize() = 0;
  virtual TPixelFormat* GetPixelFormat() = 0;
  // A bitmap over CPU memory for Rect (write-only).
  [[nodiscard]] virtual TBitmap* Lock(const TRect& Rect) = 0;
  // Lock for a caller that writes every texel of Rect before the unlock, so
  // a surface need not clear them first.
  [[nodiscard]] virtual TBitmap* LockForOverwrite(const TRect& Rect) { return Lock(Rect); }
  // Uploads and releases Bitmap.
  virtual bool Unlock(TBitmap* Bitmap) = 0;
};

class TVolumeSurface : public T3DSurface {
  KX_CLASS(TVolumeSurface, T3DSurface)
 public:
  [[nodiscard]] virtual TBitmap* LockBox(int32_t Left, int32_t Top, int32_t Front, int32_t Right, int32_t Bottom,
                                         int32_t Back) = 0;
  virtual bool UnlockBox(TBitmap* Bitmap) = 0;
};

// A device texture.
class T3DTexture : public TRefObject {
  KX_CLASS(T3DTexture, TRefObject)
 public:
  virtual T3DSurface* GetSurface(int32_t Level) = 0;
  virtual void PreLoad() = 0;
  virtual int32_t GetLevelCount() = 0;
  virtual void SetAddressMode(TTextureAddressMode U, TTextureAddressMode V) = 0;
  virtual void GetAddressMode(TTextureAddressMode& U, TTextureAddressMode& V) = 0;
  virtual void SetFiltering(TTextureFiltering Filter) = 0;
  virtual void GetFiltering(TTextureFiltering& Filter) = 0;
  virtual void SetMipmapping(bool Enabled) = 0;
  virtual void SetMipBias(float Bias) = 0;

  TTextureType Kind = tt_Managed;
  bool Premultiplied = false;
  TDestroyRequest OnDestroy;
};

class T3DVertexList : public TRefObject {
  KX_CLASS(T3DVertexList, TRefObject)
 public:
  virtual bool SetPrimitives(int32_t Start, int32_t Count, T3DPrimitiveType Kind) = 0;
  // Count vertices of Vertices from First.
  virtual bool SetVertices(std::span<const TVertexParams> Vertices, int32_t First, int32_t Count) = 0;

  TDestroyRequest OnDestroy;
};

// A compiled shader.
class TDrawOperator : public TRefObject {
  KX_CLASS(TDrawOperator, TRefObject)
 public:
  void Create(TSrcBlendFactor AKind, const std::string& ASource, int32_t AParam);

  TSrcBlendFactor Kind = bf_Alpha;
  uint8_t OperatorKind = 0;
  std::string Source;
  int32_t Param = 0;
  bool Lost = false;  // dropped by the device; compiled again by its user
};

// Whether a 3D device can be used.
using TEngineAvailableFunc = bool (*)();
extern THookSlot<TEngineAvailableFunc> EngineAvailableFunc;
// A new engine.
using TAllocEngineFunc = T3DEngine* (*)();
extern THookSlot<TAllocEngineFunc> AllocEngineFunc;

void Dev3DCore_Init();
void Dev3DCore_Final();
