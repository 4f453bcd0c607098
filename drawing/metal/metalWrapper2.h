#pragma once
// The device interfaces on Metal (the CPU renderer of platform/gpu stands
// in): the engine, the per-window context and the current context of each
// thread, libraries, pipelines and shaders with their blend states, the
// renderer with its off-screen back buffer, textures with their sampler
// states, one surface per mip level, vertex lists and the off-screen device.
//
// A scene draws into a back-buffer texture the size of the view's drawable;
// EndScene copies it onto the drawable with one textured quad (the view's
// clear colour, white, shows through transparent pixels) and Present commits
// the command buffer with the drawable. A renderer without a view (an
// off-screen device) commits at EndScene. Every Metal creation goes through
// MetalCheck, which prints its message and raises Exception "fatal".
// A renderer made without a device has no context: its operations answer
// False or nil. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drawing/Dev3DCore.h"
#include "platform/gpu/Device.h"
#include "platform/View.h"
#include "platform/gpu/GpuView.h"

class TList;
class TMetalTex;
class TDumbWindow;
struct TMetalPipeline;

enum TFrameState : uint8_t { kMetalContextFrameStateOpen, kMetalContextFrameStateRender };

// Hands the presented frame to the window's view, whose backend puts it on
// the screen and keeps it as its retained image; ReadFrame reads that image
// (no second copy). Without a view the sink keeps the frame itself.
class TViewFrameSink : public platform::gpu::HeadlessFrameSink {
 public:
  explicit TViewFrameSink(std::shared_ptr<platform::View> V) : FView(std::move(V)) {}
  void PresentFrame(const uint8_t* Pixels, uint32_t Width, uint32_t Height, size_t BytesPerRow) override;
  // The view's image block: the drawable is drawn into the retained image.
  std::shared_ptr<platform::PixelBlock> FrameStore(uint32_t Width, uint32_t Height) override;

 private:
  std::shared_ptr<platform::View> FView;
};

// Owned by its renderer.
struct TMetalContext {
  std::shared_ptr<platform::gpu::GpuView> View;  // nil without a view
  std::shared_ptr<TViewFrameSink> Sink;          // the view's frames
  std::shared_ptr<platform::gpu::Device> Device;
  std::shared_ptr<platform::gpu::CommandQueue> Queue;
  TMetalPipeline* Pipeline = nullptr;  // last bound, not owned
  std::shared_ptr<platform::gpu::CommandBuffer> CommandBuffer;  // nil between frames
  platform::gpu::RenderEncoder* Encoder = nullptr;              // nil outside a pass
  uint32_t FrameState = 0;                                      // bits of TFrameState
};

void SetCurrentMetalContext(TMetalContext* Context);
TMetalContext* GetCurrentMetalContext();

// When Failed: prints Message (and " -> " and the error's description when
// Error is given) on one line and raises Exception "fatal".
void MetalCheck(bool Failed, const std::string& Message, const std::string* Error = nullptr);
// Prints "MTLError= code, domain, Text" when the current command buffer has an error.
void PrintCommandBufferError(const std::string& Text);

struct TMetalLibrary {
  std::shared_ptr<platform::gpu::Library> Library;
  std::map<std::string, std::shared_ptr<platform::gpu::Function>, std::less<>> Functions;
  // Cached by name; nil (not cached) when the library has none.
  std::shared_ptr<platform::gpu::Function> Function(const std::string& Name);
};

// With Source: compiles it. Otherwise Name decides: ".metal" reads and
// compiles the file, ".metallib" or "" take a compiled library (none exists
// here), anything else is an invalid name. Needs a current context.
[[nodiscard]] TMetalLibrary* LoadMetalLibrary(const std::string& Name, const std::string& Source);

struct TMetalPipelineOptions {
  std::string LibraryName;
  std::string LibrarySource;
  TMetalLibrary* Library = nullptr;  // nil: load one
  std::string VertexFunction = "vertexShader";
  std::string FragmentFunction = "fragmentShader";
  std::string KernelFunction;
  const platform::gpu::RenderPipelineDescriptor* Descriptor = nullptr;
};

struct TMetalPipeline {
  std::shared_ptr<platform::gpu::RenderPipelineState> State;
  std::unique_ptr<TMetalLibrary> Library;  // owned
};

// On the current context's device.
[[nodiscard]] std::unique_ptr<TMetalPipeline> CreateMetalPipeline(const TMetalPipelineOptions& Options);

class TMetalShader : public TDrawOperator {
  KX_CLASS(TMetalShader, TDrawOperator)
 public:
  void Create(TSrcBlendFactor AKind, const std::string& ASource, bool AWide, int32_t AAttachmentCount);
  void Dispose() override;
  // A different value rebuilds the pipeline; the same does nothing.
  void SetWide(bool Value);
  void SetAttachmentCount(int32_t Value);

  bool Wide = false;
  int32_t AttachmentCount = 1;
  std::unique_ptr<TMetalPipeline> Pipeline;
  int32_t PipelineBuilds = 0;  // how often the pipeline was made (diagnostics)

 private:
  void BuildPipeline();
};

class TMetalEngine : public T3DEngine {
  KX_CLASS(TMetalEngine, T3DEngine)
 public:
  TRendererDevice* CreateOffscreenDevice(int32_t Width, int32_t Height) override;
  uint32_t MonitorFromRect(const TRect& Rect) override;
  int32_t GetCapability(const std::string& Name) override;
  void GetName(UnicodeString& Name) override { Name.clear(); }
  bool GetDisplayMode(TDisplayMode& Mode, uint32_t Monitor) override;
  T3DRenderer* CreateRenderer(TDrawDevice* ADevice, const TRendererParams& Params) override;
  TShaderAwaliability GetShaderAvailability() override { return sha_Ok; }
  bool IsAccelerated() override { return true; }
};

// The 48-byte vertex of the renderer's programs.
struct TMetalVertex {
  float Position[4];
  float TexCoord[4];
  float Colour[4];
};

class TMetalRenderer : public T3DRenderer {
  KX_CLASS(TMetalRenderer, T3DRenderer)
 public:
  void Create(TDrawDevice* ADevice);
  void Dispose() override;

  void ViewportChanged() override {}
  bool BeginScene() override;
  bool EndScene() override;
  bool Present(const TRect& Source, const TRect& Dest, int32_t Flags) override;
  bool Clear(std::span<const TRect> Rects, int32_t Count, TColor Colour, int32_t Flags, float Z) override;
  bool IsDeviceLost() override { return false; }
  bool SetRenderTarget(T3DSurface* Surface, bool Keep) override;
  bool SetRenderTargets(std::span<T3DSurface* const> Surfaces, int32_t Count) override;
  T3DSurface* GetRenderTarget() override;
  bool GetBackBuffer(T3DSurface*& Surface) override;
  bool SetViewport(const TRect& Rect, float MinZ, float MaxZ) override;
  bool DrawVertexList(std::span<T3DTexture* const> Textures, int32_t Count, T3DVertexList* List,
                      TDrawOperator* Shader) override;
  bool SetTexture(int32_t Stage, T3DTexture* Texture) override;
  T3DTexture* CreateTexture(TTextureType Kind, TSize Size, TSize TextureSize, bool Mipmapped) override;
  T3DTexture* CreateVolumeTexture(int32_t Width, int32_t Height, int32_t Depth) override;
  T3DVertexList* CreateVertexList(int32_t VertexCount, bool Dynamic, int32_t Stages) override;
  bool CopyRects(std::span<const TRect>, std::span<const TRect>) override { return false; }
  bool SetTransform(TMatrixType Kind, const TTransformMatrix& Matrix) override;
  bool SetCulling(bool Disabled) override;
  TFloatPoint GetTexelOffset() override { return {0.0f, 0.0f}; }
  TDrawOperator* CreateShader(const std::string& Source, TSrcBlendFactor Kind, int32_t Param) override;
  bool SetShader(TDrawOperator* Shader) override;
  bool SetShaderParams(int32_t Index, std::span<const float> Data, int32_t Unused, bool Vertex) override;

  TMetalContext* GetContext() const { return FContext.get(); }
  TMetalTex* GetBackBufferTexture() const { return FBackBuffer; }
  // Draws whose vertices went into a buffer instead of inline bytes (diagnostics).
  int32_t VertexBuffersMade = 0;
  // Back buffers made so far (diagnostics).
  int32_t BackBuffersMade = 0;

 private:
  friend class TMetalTex;
  friend class TMetalSurface;
  void NewEncoder(const platform::gpu::RenderPassDescriptor& Pass);
  void EndEncoder();
  // The target size of the next scene (view pixels, or the device's viewport).
  TSize TargetSize() const;

  // Clear's opaque fill over the whole target, stored without drawing; false
  // (nothing done) for any other fill.
  bool StoreWholeTarget(const TRect& R, TColor Colour);

  TRect FViewport{};  // the last SetViewport
  std::vector<TMetalVertex> FVertices;  // DrawVertexList's vertex array, kept between draws
  std::vector<TColor> FClearRow;        // StoreWholeTarget's row, kept between frames
  std::unique_ptr<TMetalContext> FContext;
  TTransformMatrix FTransform{};
  T3DSurface* FRenderTarget = nullptr;
  bool FWide = false;
  int32_t FAttachmentCount = 1;
  TMetalShader* FShader = nullptr;
  std::optional<platform::gpu::RenderPassDescriptor> FTargetPass;
  std::optional<platform::gpu::RenderPassDescriptor> FBackBufferPass;
  TMetalTex* FBackBuffer = nullptr;
  TMetalTex* FReadBack = nullptr;
  TMetalShader* FPresentShader = nullptr;
  TMetalShader* FFillShader = nullptr;
  std::vector<TMetalTex*> FTextures;  // every live texture made here, not owned
};

class TMetalTex : public T3DTexture {
  KX_CLASS(TMetalTex, T3DTexture)
 public:
  void Create(TMetalRenderer* ARenderer, TTextureType AKind, TSize ASize, TSize ATextureSize,
              std::shared_ptr<platform::gpu::Texture> ATexture);
  void Dispose() override;

  T3DSurface* GetSurface(int32_t Level) override;
  void PreLoad() override {}
  int32_t GetLevelCount() override;
  void SetAddressMode(TTextureAddressMode U, TTextureAddressMode V) override;
  void GetAddressMode(TTextureAddressMode& U, TTextureAddressMode& V) override;
  void SetFiltering(TTextureFiltering Filter) override;
  void GetFiltering(TTextureFiltering& Filter) override;
  void SetMipmapping(bool Enabled) override;
  void SetMipBias(float Bias) override { MipBias = Bias; }
  // The cached sampler state, rebuilt when a setting changed; nil once the
  // renderer is gone.
  std::shared_ptr<platform::gpu::SamplerState> GetSamplerState();

  TMetalRenderer* Renderer = nullptr;  // cleared when the renderer goes first
  bool SamplerDirty = true;
  std::shared_ptr<platform::gpu::SamplerState> Sampler;
  std::shared_ptr<platform::gpu::Texture> Texture;
  TSize Size{};
  TSize TextureSize{};
  TTextureAddressMode AddressU = tam_Wrap, AddressV = tam_Wrap;
  TTextureFiltering Filtering = tf_Nearest;
  TList* Surfaces = nullptr;  // index = level, owned
  bool Mipmapped = false;
  float MipBias = 0.0f;
  bool RenderedOffscreen = false;
  int32_t SamplerBuilds = 0;  // diagnostics
};

class TMetalSurface : public T3DSurface {
  KX_CLASS(TMetalSurface, T3DSurface)
 public:
  void Create(int32_t ALevel, TMetalTex* ATexture);
  bool ReadBack(TSysBitmap* Bitmap) override;
  TSize GetSize() override;
  TPixelFormat* GetPixelFormat() override;
  TBitmap* Lock(const TRect& Rect) override;
  TBitmap* LockForOverwrite(const TRect& Rect) override;
  bool Unlock(TBitmap* Bitmap) override;

  int32_t Level = 0;
  TMetalTex* Tex = nullptr;  // not owned
  TRect LockRect{};
  bool LockDirect = false;  // the locked bitmap's rows lie in the texture itself
  TBitmap* LockRegion(const TRect& Rect, bool Overwrite);
  std::vector<uint8_t> LockBuffer;
};

class TMetalVolumeSurface : public TVolumeSurface {
  KX_CLASS(TMetalVolumeSurface, TVolumeSurface)
 public:
  void Create(TMetalTex* ATexture);
  bool ReadBack(TSysBitmap*) override { return false; }
  TSize GetSize() override { return {0, 0}; }
  TPixelFormat* GetPixelFormat() override;
  TBitmap* Lock(const TRect&) override { return nullptr; }
  bool Unlock(TBitmap*) override { return false; }
  TBitmap* LockBox(int32_t Left, int32_t Top, int32_t Front, int32_t Right, int32_t Bottom, int32_t Back) override;
  bool UnlockBox(TBitmap* Bitmap) override;

  TMetalTex* Tex = nullptr;
  int32_t BoxLeft = 0, BoxTop = 0, BoxFront = 0, BoxRight = 0, BoxBottom = 0, BoxBack = 0;
};

class TMetalVertexList : public T3DVertexList {
  KX_CLASS(TMetalVertexList, T3DVertexList)
 public:
  bool SetPrimitives(int32_t Start, int32_t Count, T3DPrimitiveType AKind) override;
  bool SetVertices(std::span<const TVertexParams> AVertices, int32_t First, int32_t Count) override;

  T3DPrimitiveType Kind = pt_PointList;
  std::vector<TVertexParams> Vertices;
};

class TMacOffscreenDevice : public TRendererDevice {
  KX_CLASS(TMacOffscreenDevice, TRendererDevice)
 public:
  // On a new hidden window, whose wrapper index is the handle from the start.
  void Create();
  void Dispose() override;
  void SetSize(int32_t Width, int32_t Height) override;

  TDumbWindow* Window = nullptr;  // owned
};

// The four renderer programs' texts are registered by the module's init.
void metalWrapper2_Init();
void metalWrapper2_Final();
