/*
 * Renders on the CPU behind a command buffer interface: clears, draws and copies run inside the
 * call that asks for them, and committing only presents the drawables. A draw takes the encoder's
 * bound state through the vertex function into a vertex list, then goes to a rectangle shortcut or
 * through the rasterizer to a sink that shades and blends runs of pixels. Failures are noted on
 * the command buffer, not returned. Command buffers and encoders are reused, so an encoder pointer
 * holds only until its command buffer is taken up again. The first device made fixes the thread
 * that the asserts check for.
 */
#include "platform/gpu/Device.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/gpu/GpuView.h"
#include "platform/gpu/Rasterizer.h"

namespace platform::gpu {

namespace {


// Loads and stores one pixel of any colour attachment format.
[[gnu::always_inline]] inline Float4 LoadPixel(PixelFormat F, const uint8_t* P) {
  // A format without a case of its own is read as four 16-bit words, so P needs 8 readable bytes
  // there, and a format of another size needs its own case. A word of 65535 gives 1.0 and 13107
  // gives 0.2.
  switch (F) {
    case PixelFormatBGRA8Unorm:
      return LoadBGRA8(P);
    case PixelFormatR8Unorm:
      // The parts a one-channel target lacks read as green 0, blue 0 and alpha 1, so blending by
      // destination alpha sees an opaque target.
      return {ByteToUnit[P[0]], 0.0f, 0.0f, 1.0f};
    default: {
      uint16_t W[4];
      std::memcpy(W, P, 8);
      return {float(W[0]) / 65535.0f, float(W[1]) / 65535.0f, float(W[2]) / 65535.0f, float(W[3]) / 65535.0f};
    }
  }
}
// Writes the layouts LoadPixel reads, so the two switches must change together. An R8 target keeps
// red alone.
[[gnu::always_inline]] inline void StorePixel(PixelFormat F, uint8_t* P, const Float4& C) {
  switch (F) {
    case PixelFormatBGRA8Unorm:
      StoreBGRA8(P, C);
      break;
    case PixelFormatR8Unorm:
      P[0] = UnitToByte(C.X);
      break;
    default: {
      const uint16_t W[4] = {UnitToWord(C.X), UnitToWord(C.Y), UnitToWord(C.Z), UnitToWord(C.W)};
      std::memcpy(P, W, 8);
    }
  }
}

// The general path: interpolate, run the fragment function, blend, store.
class ShadeSink final : public SpanSink {
 public:
  // The sink lives for one DrawPrimitives call and borrows its pointers; the encoder's own
  // references keep the objects alive until rasterizing is done.
  Texture* Target = nullptr;
  uint32_t Level = 0;
  BlendState Blending;
  FragmentFunction Fragment = nullptr;
  const RenderPipelineState* Pipeline = nullptr;  // its colour tables
  FragmentContext Context;

  // The span route (BGRA8 targets, affine triangles, programs that declare
  // what they compute): whole runs of a row are interpolated, sampled,
  // shaded and blended a stage at a time with the per-pixel path's float
  // operations. Off: every pixel goes through the fragment function.
  bool Spans = false;
  FragmentKind Kind = FragmentKindGeneral;
  SpanFunction Shade = nullptr;
  // Read only on the span route, and there only when Kind is not FragmentKindColour; it may be nil
  // otherwise.
  const Texture* Tex0 = nullptr;
  SamplerDescriptor Sampler0;

  // Covers row Y from X0 up to but not including X1. Perspective triangles leave the span route
  // because its planes are linear across the screen. Naming BGRA8 as a template argument makes the
  // format a constant in that pixel loop.
  void Span(const TriangleSetup& T, int32_t Y, int32_t X0, int32_t X1) override {
    if (Spans && !T.Perspective)
      RunSpans(T, Y, X0, X1);
    else if (Target->GetPixelFormat() == PixelFormatBGRA8Unorm)
      Run<PixelFormatBGRA8Unorm>(T, Y, X0, X1);
    else
      Run<PixelFormatInvalid>(T, Y, X0, X1);
  }

 private:
  void RunSpans(const TriangleSetup& T, int32_t Y, int32_t X0, int32_t X1) {
    uint8_t* Row = Target->LevelBytes(Level) + size_t(Y) * Target->RowBytes(Level);
    // The derivatives, and so the level of detail, are the triangle's.
    const float Lod = Kind != FragmentKindColour
                          ? ComputeLod(*Tex0, T.DX[AttrU], T.DX[AttrV], T.DY[AttrU], T.DY[AttrV])
                          : 0.0f;
    // Distance from the triangle's reference point to the centre of this row, the same for the
    // whole run.
    const float DY = float(Y) + 0.5f - T.Y0;
    const bool Over = IsPremultipliedOver(Blending);
    // All eight colour slopes must be exactly zero: a slope in one part alone already makes the
    // pixels differ.
    if (Kind == FragmentKindColour && T.DX[AttrR] == 0.0f && T.DY[AttrR] == 0.0f && T.DX[AttrG] == 0.0f &&
        T.DY[AttrG] == 0.0f && T.DX[AttrB] == 0.0f && T.DY[AttrB] == 0.0f && T.DX[AttrA] == 0.0f &&
        T.DY[AttrA] == 0.0f) {
      // One colour over the triangle: its planes give Base (plus zeros,
      // which only turn -0 into 0, the same after clamping) at every pixel.
      // The pipeline answers its last colour's table first.
      const Float4 Src = Clamp01(Float4{T.Base[AttrR], T.Base[AttrG], T.Base[AttrB], T.Base[AttrA]});
      // No blend state is passed, so the table has to match the pipeline it comes from.
      Pipeline->ColourTable(Src).Store(Row + size_t(X0) * 4, size_t(X1 - X0));
      return;
    }
    alignas(16) float U[SpanPixels], V[SpanPixels];
    SpanColours Texels, Colours;
    // Works in batches that fit the stack arrays; the last batch holds what is left, and N4 must
    // reach at least N in steps of four.
    for (int32_t X = X0; X < X1; X += SpanPixels) {
      const int N = X1 - X < SpanPixels ? int(X1 - X) : SpanPixels, N4 = WholeLanes(N);
      // TriangleSetup::Plane at the pixel centres, four at a time.
      auto Plane = [&](int A, Lanes DX) __attribute__((always_inline)) {
        return T.Base[A] + T.DX[A] * DX + T.DY[A] * DY;
      };
      for (int I = 0; I < N4; I += 4) {
        // For X = 100 and I = 4 the columns are 104 to 107 and their centres 104.5 to 107.5. The
        // offsets are taken from T.X0, the triangle's reference point, not from this run's X0.
        const LaneMask Column = LaneMask{0, 1, 2, 3} + (X + I);
        const Lanes DX = (__builtin_convertvector(Column, Lanes) + 0.5f) - T.X0;
        // The stores below blend from Texels. A plain colour program has nothing more to compute,
        // so its planes go straight there; otherwise they go to Colours and sampling fills Texels.
        SpanColours& C = Kind == FragmentKindColour ? Texels : Colours;
        StoreLanes(C.R + I, Plane(AttrR, DX)), StoreLanes(C.G + I, Plane(AttrG, DX));
        StoreLanes(C.B + I, Plane(AttrB, DX)), StoreLanes(C.A + I, Plane(AttrA, DX));
        StoreLanes(U + I, Plane(AttrU, DX)), StoreLanes(V + I, Plane(AttrV, DX));
      }
      if (Kind != FragmentKindColour) SampleSpan(*Tex0, Sampler0, Lod, U, V, N, Texels);
      // The result is left in Texels. Shading runs over whole groups of four, while the stores
      // take N, so lanes past the end of the run do not reach the row.
      if (Kind == FragmentKindTexture) Shade(Colours, Texels, N4);
      // Under premultiplied source-over, sources that are bytes over 255
      // blend in integer steps (StoreOverBytesBGRA8).
      if (!Over || !StoreOverBytesBGRA8(Row + size_t(X) * 4, Texels, N))
        StoreSpanBGRA8(Row + size_t(X) * 4, Blending, Texels, N);
    }
  }

  // Format is BGRA8 for the common target, Invalid for "look it up".
  template <PixelFormat Format>
  void Run(const TriangleSetup& T, int32_t Y, int32_t X0, int32_t X1) {
    const PixelFormat F = Format == PixelFormatInvalid ? Target->GetPixelFormat() : Format;
    const size_t Bpp = Target->BytesPerTexel();
    uint8_t* Row = Target->LevelBytes(Level) + size_t(Y) * Target->RowBytes(Level);
    const float CY = float(Y) + 0.5f;
    for (int32_t X = X0; X < X1; ++X) {
      T.Interpolate(float(X) + 0.5f, CY, Context);
      // Clamped before blending, so factors taken from the source stay between 0 and 1.
      const Float4 Src = Clamp01(Fragment(Context));
      uint8_t* P = Row + size_t(X) * Bpp;
      // The old pixel is loaded only when blending needs it.
      StorePixel(F, P, Blending.Enabled ? Blend(Blending, Src, LoadPixel(F, P)) : Src);
    }
  }
};

// Read at each draw. When false, both the rectangle shortcuts and the span route are skipped and
// every pixel runs the fragment function.
bool FastPaths = true;

// Set once, by the first device; the GPU objects belong to that thread.
std::thread::id& GpuThread() {
  static std::thread::id Id;
  return Id;
}

}  // namespace

// A default thread id stands for no thread, so this is true on any thread until the first device
// is made.
bool OnGpuThread() { return GpuThread() == std::thread::id() || GpuThread() == std::this_thread::get_id(); }

void SetFastPathsEnabled(bool Enabled) { FastPaths = Enabled; }
bool FastPathsEnabled() { return FastPaths; }

// --- command buffer ---

void CommandBuffer::SetError(int32_t Code, std::string_view Text) {
  // The first error stays, since later ones are often its consequences; Reset clears it.
  if (FError != CommandBufferErrorNone) return;
  FError = Code;
  FErrorDomain = "CPURendererErrorDomain";
  FErrorText = std::string(Text);
}

RenderEncoder* CommandBuffer::RenderCommandEncoder(const RenderPassDescriptor& Pass) {
  assert(OnGpuThread() && "GPU objects are used on the main thread only");
  // Encoders up to FRenderUsed are handed out and the rest are spares from earlier use. They are
  // held by unique_ptr, so growing the vector does not move one a caller still points to.
  if (FRenderUsed == FRender.size()) FRender.push_back(std::make_unique<RenderEncoder>());
  RenderEncoder* E = FRender[FRenderUsed++].get();
  E->Begin(this, Pass);
  return E;
}

BlitEncoder* CommandBuffer::BlitCommandEncoder() {
  assert(OnGpuThread() && "GPU objects are used on the main thread only");
  if (FBlitUsed == FBlit.size()) FBlit.push_back(std::make_unique<BlitEncoder>());
  BlitEncoder* E = FBlit[FBlitUsed++].get();
  E->FOwner = this;
  E->FEnded = false;
  return E;
}

void CommandBuffer::Reset() {
  // The encoders let go of their textures, buffers and pipelines now, not at
  // their next use.
  for (size_t I = 0; I < FRenderUsed; ++I) FRender[I]->Reset();
  FRenderUsed = FBlitUsed = 0;
  FDrawables.clear();
  FError = CommandBufferErrorNone;
  FErrorDomain.clear();
  FErrorText.clear();
  FCommitted = false;
}

std::shared_ptr<CommandBuffer> CommandQueue::NewCommandBuffer() {
  // Main thread only, so a count of one cannot grow behind our back.
  for (const std::shared_ptr<CommandBuffer>& B : FBuffers)
    if (B.use_count() == 1) {
      // The one reference left is the queue's own, so no caller can still be using this buffer.
      B->Reset();
      return B;
    }
  auto B = std::make_shared<CommandBuffer>();
  // A few in flight at once are kept; more are one-offs.
  constexpr size_t Kept = 4;
  if (FBuffers.size() < Kept) FBuffers.push_back(B);
  return B;
}

void CommandBuffer::Commit() {
  assert(OnGpuThread() && "GPU objects are used on the main thread only");
  // A second commit does nothing. The flag is set before presenting, so a commit made from within
  // Present returns here too.
  if (FCommitted) return;
  FCommitted = true;
  for (auto& D : FDrawables) D->Present();
  FDrawables.clear();
}

std::shared_ptr<Device> Device::CreateSystemDefaultDevice() {
  // Must come before the assert: the first caller becomes the GPU thread, and later calls are
  // checked against it.
  if (GpuThread() == std::thread::id()) GpuThread() = std::this_thread::get_id();
  assert(OnGpuThread() && "GPU objects are used on the main thread only");
  return std::make_shared<Device>();
}

std::shared_ptr<Buffer> Device::NewBuffer(const void* Bytes, size_t Length) {
  auto B = std::make_shared<Buffer>();
  // Without Bytes the buffer is Length zero bytes.
  B->FBytes.assign(Length, 0);
  if (Bytes && Length) std::memcpy(B->FBytes.data(), Bytes, Length);
  return B;
}

// --- blit ---

void BlitEncoder::Copy(const Texture& Src, uint32_t SrcSlice, uint32_t SrcLevel, Origin SrcOrigin, Size Extent,
                       Texture& Dst, uint32_t DstSlice, uint32_t DstLevel, Origin DstOrigin) {
  const Region SR{SrcOrigin, Extent}, DR{DstOrigin, Extent};
  // Both regions are checked before a byte moves, so a failed copy leaves Dst unchanged. Only
  // slice 0 is accepted.
  if (Src.GetPixelFormat() != Dst.GetPixelFormat() || SrcSlice != 0 || DstSlice != 0 || !Src.RegionFits(SR, SrcLevel) ||
      !Dst.RegionFits(DR, DstLevel)) {
    FOwner->SetError(CommandBufferErrorInvalidResource, "blit copy: region outside a texture or formats differ");
    return;
  }
  const size_t Row = size_t(Extent.Width) * Src.BytesPerTexel();
  const size_t Image = Row * Extent.Height;
  // Going through a temporary image keeps the copy right when Src and Dst are one texture and the
  // regions overlap.
  std::vector<uint8_t> Tmp(Image * Extent.Depth);
  if (Tmp.empty()) return;
  Src.GetBytes(Tmp.data(), Row, Image, SR, SrcLevel);
  Dst.ReplaceRegion(DR, DstLevel, Tmp.data(), Row, Image);
}

// --- render encoder ---

void RenderEncoder::Reset() {
  // FOwner and the vertex list are left alone; the list keeps its memory for the next draws.
  FPass = {};
  FViewport = {};
  FCull = CullModeNone;
  FPipeline.reset();
  for (Binding* Bindings : {FVertexBindings, FFragmentBindings})
    for (uint32_t I = 0; I < MaxBufferBindings; ++I) {
      Bindings[I].Bytes.clear();
      Bindings[I].Buf.reset();
      Bindings[I].Offset = 0;
    }
  for (auto& T : FTextures) T.reset();
  for (auto& S : FSamplers) S.reset();
  FEnded = false;
}

void RenderEncoder::Begin(CommandBuffer* Owner, const RenderPassDescriptor& Pass) {
  // Reset comes first because it also clears FPass and the viewport, which are set next.
  Reset();
  FOwner = Owner;
  FPass = Pass;
  const RenderPassColorAttachment& A0 = Pass.ColorAttachments[0];
  if (A0.Tex) {
    // The viewport starts as the whole level of attachment 0, with depth 0 to 1.
    FViewport = {0, 0, double(A0.Tex->LevelWidth(A0.Level)), double(A0.Tex->LevelHeight(A0.Level)), 0, 1};
  }
  for (const RenderPassColorAttachment& A : Pass.ColorAttachments) {
    // With any other load action the level keeps the pixels it has.
    if (!A.Tex || A.Load != LoadActionClear) continue;
    if (A.Level >= A.Tex->GetMipmapLevelCount()) {
      FOwner->SetError(CommandBufferErrorInvalidResource, "render pass: attachment level outside the texture");
      continue;
    }
    const Float4 C{float(A.Clear.Red), float(A.Clear.Green), float(A.Clear.Blue), float(A.Clear.Alpha)};
    const size_t Bpp = A.Tex->BytesPerTexel();
    uint8_t Pixel[8];
    StorePixel(A.Tex->GetPixelFormat(), Pixel, C);
    // The level's rows lie end to end: one fill of 64-byte blocks of the
    // colour (64 is a multiple of every texel size), then the rest. The fill
    // stores every texel, so a new level is not zeroed before it.
    uint8_t* P = A.Tex->LevelBytesForOverwrite(
        A.Level, {{0, 0, 0}, {A.Tex->LevelWidth(A.Level), A.Tex->LevelHeight(A.Level), A.Tex->LevelDepth(A.Level)}});
    const size_t Bytes = A.Tex->RowBytes(A.Level) * A.Tex->LevelHeight(A.Level) * A.Tex->LevelDepth(A.Level);
    uint8_t Block[64];
    for (size_t I = 0; I < sizeof(Block); I += Bpp) std::memcpy(Block + I, Pixel, Bpp);
    size_t I = 0;
    // A 5 x 5 BGRA8 level is 100 bytes: one block of 64, then 36 bytes from the start of the
    // block. As 36 is a multiple of the texel size, the colour stays in step.
    for (; I + sizeof(Block) <= Bytes; I += sizeof(Block)) std::memcpy(P + I, Block, sizeof(Block));
    std::memcpy(P + I, Block, Bytes - I);
  }
}

void RenderEncoder::SetViewport(const Viewport& V) { FViewport = V; }

void RenderEncoder::SetVertexBytes(const void* Bytes, size_t Length, uint32_t Index) {
  if (Index >= MaxBufferBindings)
    return FOwner->SetError(CommandBufferErrorInvalidResource, "buffer index out of range");
  Binding& B = FVertexBindings[Index];
  // A slot holds either bytes or a buffer. StageBuffers looks at the buffer first, so one left
  // here would hide the new bytes.
  B.Buf.reset();
  B.Offset = 0;
  // Copied, so the caller's memory may go once this returns; null Bytes empties the slot.
  B.Bytes.assign(static_cast<const uint8_t*>(Bytes), static_cast<const uint8_t*>(Bytes) + (Bytes ? Length : 0));
}

void RenderEncoder::SetVertexBuffer(const std::shared_ptr<Buffer>& Buf, size_t Offset, uint32_t Index) {
  if (Index >= MaxBufferBindings)
    return FOwner->SetError(CommandBufferErrorInvalidResource, "buffer index out of range");
  Binding& B = FVertexBindings[Index];
  B.Bytes.clear();
  // Shared, not copied: a draw sees the contents as they are when it runs. The offset is checked
  // at the draw.
  B.Buf = Buf;
  B.Offset = Offset;
}

void RenderEncoder::SetFragmentBytes(const void* Bytes, size_t Length, uint32_t Index) {
  if (Index >= MaxBufferBindings)
    return FOwner->SetError(CommandBufferErrorInvalidResource, "buffer index out of range");
  Binding& B = FFragmentBindings[Index];
  B.Buf.reset();
  B.Offset = 0;
  B.Bytes.assign(static_cast<const uint8_t*>(Bytes), static_cast<const uint8_t*>(Bytes) + (Bytes ? Length : 0));
}

void RenderEncoder::SetFragmentTexture(const std::shared_ptr<Texture>& T, uint32_t Index) {
  if (Index >= MaxTextureBindings)
    return FOwner->SetError(CommandBufferErrorInvalidResource, "texture index out of range");
  FTextures[Index] = T;
}

void RenderEncoder::SetFragmentSamplerState(const std::shared_ptr<SamplerState>& S, uint32_t Index) {
  if (Index >= MaxSamplerBindings)
    return FOwner->SetError(CommandBufferErrorInvalidResource, "sampler index out of range");
  FSamplers[Index] = S;
}

// Turns the slots into pointer and size pairs for the stage functions; an empty slot gives an
// empty pair. One bad offset fails the draw, even in a slot the program does not read.
bool RenderEncoder::StageBuffers(const Binding* B, StageBuffer* Out) {
  for (uint32_t I = 0; I < MaxBufferBindings; ++I) {
    Out[I] = {};
    if (B[I].Buf) {
      // With 64 bytes, offset 48 leaves 16 visible and offset 64 leaves none, which is allowed; 65
      // fails.
      if (B[I].Offset > B[I].Buf->Length()) return false;
      Out[I] = {B[I].Buf->Contents() + B[I].Offset, B[I].Buf->Length() - B[I].Offset};
    } else if (!B[I].Bytes.empty()) {
      Out[I] = {B[I].Bytes.data(), B[I].Bytes.size()};
    }
  }
  return true;
}

void RenderEncoder::DrawPrimitives(PrimitiveType Type, uint32_t Start, uint32_t Count) {
  assert(OnGpuThread() && "GPU objects are used on the main thread only");
  const RenderPassColorAttachment& A0 = FPass.ColorAttachments[0];
  auto Fail = [&](const char* Text) { FOwner->SetError(CommandBufferErrorInvalidResource, Text); };
  if (FEnded) return Fail("draw after the encoder ended");
  if (!FPipeline) return Fail("draw without a pipeline");
  if (!A0.Tex || A0.Level >= A0.Tex->GetMipmapLevelCount() || A0.Tex->GetTextureType() != TextureType2D)
    return Fail("draw without a colour attachment");
  if (A0.Tex->GetPixelFormat() != FPipeline->Descriptor().ColorAttachments[0].Format)
    return Fail("draw: the pipeline's attachment format differs from the target's");
  if (uint64_t(Start) + Count > UINT32_MAX) return Fail("draw: vertex range overflows");
  if (Count == 0) return;

  StageBuffer VB[MaxBufferBindings], FB[MaxBufferBindings];
  if (!StageBuffers(FVertexBindings, VB) || !StageBuffers(FFragmentBindings, FB))
    return Fail("draw: buffer offset past its end");
  // The vertex stage first, completely: a vertex read past its buffer stops
  // the draw before any pixel changes.
  std::vector<VertexOut>& V = FVertexOut;
  V.assign(Count, VertexOut{});
  VertexContext VC;
  VC.Buffers = VB;
  const VertexFunction VF = FPipeline->Vertex();
  for (uint32_t I = 0; I < Count; ++I) {
    VC.VertexId = Start + I;
    if (!VF(VC, V[I])) return Fail("draw: vertex read past the end of a buffer");
  }

  // True means the draw is done. After false the general path draws everything, so a shortcut must
  // decline before it changes a pixel, or blending would apply twice.
  if (FastPaths && (TryFastRect(V, Type) || TryScaledRect(V, Type))) return;

  Texture* Textures[MaxTextureBindings];
  const SamplerState* Samplers[MaxSamplerBindings];
  for (uint32_t I = 0; I < MaxTextureBindings; ++I) Textures[I] = FTextures[I].get();
  for (uint32_t I = 0; I < MaxSamplerBindings; ++I) Samplers[I] = FSamplers[I].get();
  ShadeSink Sink;
  Sink.Target = A0.Tex.get();
  Sink.Level = A0.Level;
  Sink.Blending = BlendOf(FPipeline->Descriptor().ColorAttachments[0]);
  Sink.Fragment = FPipeline->Fragment();
  Sink.Pipeline = FPipeline.get();
  Sink.Context.Textures = Textures;
  Sink.Context.Samplers = Samplers;
  Sink.Context.Buffers = FB;
  const FragmentTraits& Traits = FPipeline->Traits();
  Sink.Kind = Traits.Kind;
  Sink.Shade = Traits.Span;
  Sink.Tex0 = FTextures[0].get();
  // The pipeline's own sampler wins over the one bound in slot 0; with neither, the default
  // descriptor is used.
  Sink.Sampler0 = Traits.OwnSampler ? *Traits.OwnSampler : FSamplers[0] ? FSamplers[0]->Descriptor() : SamplerDescriptor();
  // Sampling the attachment itself depends on the order pixels are written
  // in: that stays per pixel.
  const bool Samples = Sink.Kind == FragmentKindSample || (Sink.Kind == FragmentKindTexture && Sink.Shade);
  // RunSpans takes 4 bytes a pixel and reads Tex0 unchecked for sampling programs; these
  // conditions are what allow that.
  Sink.Spans = FastPaths && A0.Tex->GetPixelFormat() == PixelFormatBGRA8Unorm &&
               (Sink.Kind == FragmentKindColour || (Samples && Sink.Tex0 && Sink.Tex0 != A0.Tex.get()));
  RasterState RS;
  RS.View = FViewport;
  // Limits drawing to the part of the viewport inside the target level.
  RS.Scissor = ViewportScissor(FViewport, A0.Tex->LevelWidth(A0.Level), A0.Tex->LevelHeight(A0.Level));
  RS.Cull = FCull;
  switch (Type) {
    case PrimitiveTypeTriangle:
      // Leftover vertices are dropped: 7 vertices give two triangles and the last is ignored.
      // Adding to I, not subtracting from Count, avoids unsigned wrap for counts below 3.
      for (uint32_t I = 0; I + 2 < Count; I += 3) RasterizeTriangle(V[I], V[I + 1], V[I + 2], RS, Sink);
      break;
    case PrimitiveTypeTriangleStrip:
      // Odd triangles swap their first two vertices so all keep one winding.
      for (uint32_t I = 0; I + 2 < Count; ++I)
        if (I % 2 == 0)
          RasterizeTriangle(V[I], V[I + 1], V[I + 2], RS, Sink);
        else
          RasterizeTriangle(V[I + 1], V[I], V[I + 2], RS, Sink);
      break;
    case PrimitiveTypeLine:
      // Separate lines step by two vertices, so an odd last one is ignored; a strip steps by one
      // and shares each inner vertex.
      for (uint32_t I = 0; I + 1 < Count; I += 2) RasterizeLine(V[I], V[I + 1], RS, Sink);
      break;
    case PrimitiveTypeLineStrip:
      for (uint32_t I = 0; I + 1 < Count; ++I) RasterizeLine(V[I], V[I + 1], RS, Sink);
      break;
    case PrimitiveTypePoint:
      for (uint32_t I = 0; I < Count; ++I) RasterizePoint(V[I], RS, Sink);
      break;
    default:
      return Fail("draw: unknown primitive type");
  }
}

}  // namespace platform::gpu
