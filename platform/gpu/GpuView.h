#pragma once
// The view a renderer draws into, shaped like MetalKit's view: pixel
// formats, clear colour, the drawable size, the current drawable and a pass
// descriptor that clears it. Presenting a drawable hands its BGRA pixels to
// the view's frame sink: the headless sink keeps them in memory
// (ReadFrame); a window's sink puts them on screen and keeps them as the
// window's retained image.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/Device.h"
#include "platform/MemoryPages.h"

namespace platform::gpu {

// Where presented frames go.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Rows of Width BGRA8 pixels, BytesPerRow apart, top row first.
  virtual void PresentFrame(const uint8_t* Pixels, uint32_t Width, uint32_t Height, size_t BytesPerRow) = 0;
  // A block of Width x Height BGRA8 pixels (rows packed) where the sink keeps
  // its frames: a drawable drawn there is presented with no copy. Nil (the
  // default) where the sink keeps no frame of its own.
  virtual std::shared_ptr<PixelBlock> FrameStore(uint32_t /*Width*/, uint32_t /*Height*/) { return nullptr; }
};

class HeadlessFrameSink : public FrameSink {
 public:
  void PresentFrame(const uint8_t* Pixels, uint32_t Width, uint32_t Height, size_t BytesPerRow) override;
  // The last presented pixels (Width * Height * 4 bytes, rows packed); empty before the first.
  const PixelBlock& ReadFrame() const { return FKept ? *FKept : FFrame; }
  uint32_t FrameWidth() const { return FWidth; }
  uint32_t FrameHeight() const { return FHeight; }
  uint32_t PresentCount() const { return FCount; }

 protected:
  // Counts a presented Width x Height frame that a subclass keeps itself, in
  // Kept (rows packed), instead of a second copy here: ReadFrame reads Kept
  // (held here) until the next frame. Kept must change only when a frame is
  // presented.
  void CountKeptFrame(std::shared_ptr<const PixelBlock> Kept, uint32_t Width, uint32_t Height);

 private:
  PixelBlock FFrame;
  std::shared_ptr<const PixelBlock> FKept;
  uint32_t FWidth = 0, FHeight = 0, FCount = 0;
};

class Drawable {
 public:
  const std::shared_ptr<Texture>& GetTexture() const { return FTexture; }
  // Hands the pixels to the sink (CommandBuffer::Commit calls it).
  void Present();

 private:
  friend class GpuView;
  std::shared_ptr<Texture> FTexture;
  std::shared_ptr<FrameSink> FSink;
  bool FPresented = false;
};

class GpuView {
 public:
  [[nodiscard]] static std::shared_ptr<GpuView> Make(std::shared_ptr<Device> D, std::shared_ptr<FrameSink> Sink);

  const std::shared_ptr<Device>& GetDevice() const { return FDevice; }
  PixelFormat ColorPixelFormat = PixelFormatBGRA8Unorm;
  PixelFormat DepthStencilPixelFormat = PixelFormatInvalid;
  uint32_t SampleCount = 1;
  int32_t PreferredFramesPerSecond = 60;
  ClearColor Clear = {0, 0, 0, 1};

  // The drawable's size in pixels (the view's bounds times its scale, set by
  // the window code). A new size takes effect with the next drawable.
  void SetDrawableSize(uint32_t Width, uint32_t Height);
  uint32_t DrawableWidth() const { return FWidth; }
  uint32_t DrawableHeight() const { return FHeight; }
  // The drawable of the frame being drawn, made on first request after the
  // last present (or the last one again, when no one holds it any more and
  // its size is right); nil while the size is empty.
  std::shared_ptr<Drawable> CurrentDrawable();
  // Colour attachment 0 on the current drawable, cleared to Clear; an empty
  // descriptor while there is no drawable.
  RenderPassDescriptor CurrentRenderPassDescriptor();

 private:
  std::shared_ptr<Device> FDevice;
  std::shared_ptr<FrameSink> FSink;
  std::shared_ptr<Drawable> FCurrent;
  uint32_t FWidth = 0, FHeight = 0;
};

}  // namespace platform::gpu
