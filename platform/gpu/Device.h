#pragma once
// The CPU renderer's device, queues, command buffers and encoders, shaped
// like their Metal models so the drawing code keeps its structure.
//
// Command buffers are immediate: every encoded command runs while it is
// encoded, so a read-back always sees the finished scene; Commit presents
// the drawables asked for and WaitUntilCompleted returns at once. A command
// that would read or write outside a buffer or texture does nothing and
// sets the command buffer's error instead (code CommandBufferErrorInvalidResource).
// Encoder state (viewport, cull mode, pipeline, buffers, textures,
// samplers) belongs to one encoder: each new encoder starts from the
// defaults. All of it runs on the main thread.
//
// Steady frames allocate nothing: a queue hands a command buffer no one else
// holds any more out again, reset, and a command buffer keeps its encoders,
// their byte bindings and their vertex scratch for its next use. Bytes set
// with SetVertexBytes or SetFragmentBytes are still copied at the call.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/Library.h"
#include "platform/gpu/Pipeline.h"
#include "platform/gpu/Rasterizer.h"
#include "platform/gpu/Sampler.h"
#include "platform/gpu/Texture.h"

namespace platform::gpu {

// True on the thread that made the first device (the main thread); debug
// builds check it at every command buffer and encoder entry point.
bool OnGpuThread();

// Whether draws may take the fast paths and the span route (on by
// default). The tests turn them off to compare against the per-pixel path.
void SetFastPathsEnabled(bool Enabled);
bool FastPathsEnabled();
// The draws the scaled-rectangle fast path has drawn so far (the tests
// check that their draws reach it).
uint64_t ScaledRectDraws();
// The groups of four pixels that path has stored as their opaque texels
// (each pixel's four bilinear texels one word) so far.
uint64_t ScaledUniformGroups();
// True when the triangles of V (a 4-vertex strip or a 6-vertex list, w = 1,
// inside the clip volume) are two halves of one axis-aligned rectangle; Out
// then holds the pixels they cover within Scissor (centres in the half-open
// rectangle, as the top-left rule gives them), possibly none.
bool RectanglePixels(const std::vector<VertexOut>& V, PrimitiveType Type, const Viewport& VP,
                     const PixelRect& Scissor, PixelRect& Out);

class Buffer {
 public:
  const uint8_t* Contents() const { return FBytes.data(); }
  uint8_t* Contents() { return FBytes.data(); }
  size_t Length() const { return FBytes.size(); }

 private:
  friend class Device;
  std::vector<uint8_t> FBytes;
};

struct RenderPassColorAttachment {
  std::shared_ptr<Texture> Tex;
  uint32_t Level = 0;
  LoadAction Load = LoadActionDontCare;
  StoreAction Store = StoreActionStore;
  ClearColor Clear = {0, 0, 0, 1};
};
struct RenderPassDescriptor {
  RenderPassColorAttachment ColorAttachments[MaxColorAttachments];
};

class Drawable;
class CommandBuffer;

class RenderEncoder {
 public:
  void SetViewport(const Viewport& V);
  void SetCullMode(CullMode M) { FCull = M; }
  void SetRenderPipelineState(const std::shared_ptr<RenderPipelineState>& P) { FPipeline = P; }
  void SetVertexBytes(const void* Bytes, size_t Length, uint32_t Index);
  void SetVertexBuffer(const std::shared_ptr<Buffer>& B, size_t Offset, uint32_t Index);
  void SetFragmentBytes(const void* Bytes, size_t Length, uint32_t Index);
  void SetFragmentTexture(const std::shared_ptr<Texture>& T, uint32_t Index);
  void SetFragmentSamplerState(const std::shared_ptr<SamplerState>& S, uint32_t Index);
  // Runs the vertex function for vertices [Start, Start + Count), assembles
  // the primitives and draws them into colour attachment 0. Without a
  // pipeline, with a target the pipeline was not made for, or when a vertex
  // reads past its buffers, nothing is drawn and the command buffer's error is set.
  void DrawPrimitives(PrimitiveType Type, uint32_t Start, uint32_t Count);
  // Later draws fail; the encoder lets go of its target, pipeline, buffers
  // and textures at once, so a drawable is free for reuse after its frame.
  void EndEncoding() {
    Reset();
    FEnded = true;
  }

 private:
  friend class CommandBuffer;
  // Back to the defaults of a new encoder, keeping the storage.
  void Reset();
  struct Binding {
    std::vector<uint8_t> Bytes;      // SetXxxBytes copies here
    std::shared_ptr<Buffer> Buf;     // or a buffer with an offset
    size_t Offset = 0;
  };
  void Begin(CommandBuffer* Owner, const RenderPassDescriptor& Pass);
  bool StageBuffers(const Binding* B, StageBuffer* Out);
  bool TryFastRect(const std::vector<VertexOut>& V, PrimitiveType Type);
  bool TryScaledRect(const std::vector<VertexOut>& V, PrimitiveType Type);

  CommandBuffer* FOwner = nullptr;
  RenderPassDescriptor FPass;
  Viewport FViewport;
  CullMode FCull = CullModeNone;
  std::shared_ptr<RenderPipelineState> FPipeline;
  Binding FVertexBindings[MaxBufferBindings];
  Binding FFragmentBindings[MaxBufferBindings];
  std::shared_ptr<Texture> FTextures[MaxTextureBindings];
  std::shared_ptr<SamplerState> FSamplers[MaxSamplerBindings];
  bool FEnded = false;
  std::vector<VertexOut> FVertexOut;  // the vertex stage's results, reused by every draw
  std::vector<int32_t> FScaledInts;   // TryScaledRect's tables, reused by every draw
  std::vector<float> FScaledFloats;
  std::vector<uint32_t> FScaledWords;
  std::vector<int32_t> FCoverageRows;  // TryScaledRect's coverage, rows stamped by the draw
  int32_t FCoverageStamp = 0;
  std::vector<uint8_t> FScaledGroups;
};

class BlitEncoder {
 public:
  // Copies a region between textures of one format; regions outside either
  // texture or mismatched formats copy nothing and set the command buffer's error.
  void Copy(const Texture& Src, uint32_t SrcSlice, uint32_t SrcLevel, Origin SrcOrigin, Size Extent, Texture& Dst,
            uint32_t DstSlice, uint32_t DstLevel, Origin DstOrigin);
  // The CPU already sees the texture: nothing to do.
  void Synchronize(const Texture&) {}
  void EndEncoding() { FEnded = true; }

 private:
  friend class CommandBuffer;
  CommandBuffer* FOwner = nullptr;
  bool FEnded = false;
};

class CommandBuffer {
 public:
  // The encoders live as long as the command buffer.
  RenderEncoder* RenderCommandEncoder(const RenderPassDescriptor& Pass);
  BlitEncoder* BlitCommandEncoder();
  void PresentDrawable(const std::shared_ptr<Drawable>& D) { FDrawables.push_back(D); }
  // Presents the drawables asked for. Committing twice does nothing more.
  void Commit();
  void WaitUntilCompleted() {}
  bool IsCommitted() const { return FCommitted; }
  int32_t Error() const { return FError; }
  const std::string& ErrorDomain() const { return FErrorDomain; }
  const std::string& ErrorDescription() const { return FErrorText; }
  // Keeps the first error.
  void SetError(int32_t Code, std::string_view Text);

 private:
  friend class CommandQueue;
  // As a new command buffer, keeping the encoders made so far for reuse.
  void Reset();

  // The first FRenderUsed and FBlitUsed encoders belong to this use.
  std::vector<std::unique_ptr<RenderEncoder>> FRender;
  std::vector<std::unique_ptr<BlitEncoder>> FBlit;
  size_t FRenderUsed = 0, FBlitUsed = 0;
  std::vector<std::shared_ptr<Drawable>> FDrawables;
  int32_t FError = CommandBufferErrorNone;
  std::string FErrorDomain, FErrorText;
  bool FCommitted = false;
};

class CommandQueue {
 public:
  // A fresh command buffer: one of the queue's earlier ones that only the
  // queue still holds, reset, or a new one.
  [[nodiscard]] std::shared_ptr<CommandBuffer> NewCommandBuffer();

 private:
  std::vector<std::shared_ptr<CommandBuffer>> FBuffers;  // kept for reuse
};

class Device {
 public:
  // The one CPU device.
  [[nodiscard]] static std::shared_ptr<Device> CreateSystemDefaultDevice();
  [[nodiscard]] std::shared_ptr<CommandQueue> NewCommandQueue() { return std::make_shared<CommandQueue>(); }
  // Nil with Error set when no native program is registered for Source.
  [[nodiscard]] std::shared_ptr<Library> NewLibraryWithSource(std::string_view Source, std::string* Error) {
    return Library::MakeFromSource(Source, Error);
  }
  [[nodiscard]] std::shared_ptr<RenderPipelineState> NewRenderPipelineState(const RenderPipelineDescriptor& D,
                                                                            std::string* Error) {
    return RenderPipelineState::Make(D, Error);
  }
  [[nodiscard]] std::shared_ptr<Texture> NewTexture(const TextureDescriptor& D) { return Texture::Make(D); }
  [[nodiscard]] std::shared_ptr<SamplerState> NewSamplerState(const SamplerDescriptor& D) {
    return SamplerState::Make(D);
  }
  // A buffer holding a copy of Length bytes (zeroed when Bytes is nil).
  [[nodiscard]] std::shared_ptr<Buffer> NewBuffer(const void* Bytes, size_t Length);
};

}  // namespace platform::gpu
