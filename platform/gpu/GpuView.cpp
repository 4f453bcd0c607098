#include "platform/gpu/GpuView.h"

#include <cstring>
#include <utility>

namespace platform::gpu {

void HeadlessFrameSink::PresentFrame(const uint8_t* Pixels, uint32_t Width, uint32_t Height, size_t BytesPerRow) {
  FFrame.resize(size_t(Width) * Height * 4);
  for (uint32_t Y = 0; Y < Height; ++Y)
    std::memcpy(&FFrame[size_t(Y) * Width * 4], Pixels + Y * BytesPerRow, size_t(Width) * 4);
  FKept.reset();
  FWidth = Width, FHeight = Height;
  ++FCount;
}

void HeadlessFrameSink::CountKeptFrame(std::shared_ptr<const PixelBlock> Kept, uint32_t Width,
                                       uint32_t Height) {
  FFrame.clear();
  FKept = std::move(Kept);
  FWidth = Width, FHeight = Height;
  ++FCount;
}

void Drawable::Present() {
  FPresented = true;
  if (FSink && FTexture)
    FSink->PresentFrame(FTexture->LevelBytes(0), FTexture->GetWidth(), FTexture->GetHeight(), FTexture->RowBytes(0));
}

std::shared_ptr<GpuView> GpuView::Make(std::shared_ptr<Device> D, std::shared_ptr<FrameSink> Sink) {
  auto V = std::shared_ptr<GpuView>(new GpuView());
  V->FDevice = std::move(D);
  V->FSink = std::move(Sink);
  return V;
}

void GpuView::SetDrawableSize(uint32_t Width, uint32_t Height) { FWidth = Width, FHeight = Height; }

std::shared_ptr<Drawable> GpuView::CurrentDrawable() {
  // A presented drawable is done; the next frame gets a fresh one.
  if (FCurrent && !FCurrent->FPresented && FCurrent->GetTexture()->GetWidth() == FWidth &&
      FCurrent->GetTexture()->GetHeight() == FHeight)
    return FCurrent;
  if (FWidth == 0 || FHeight == 0) return nullptr;
  // A presented drawable of the right size that no one else holds, nor its
  // texture, is handed out again: steady frames allocate nothing. Its
  // texture keeps the last frame until a pass loads or clears it (the view's
  // pass descriptor clears it), as a Metal drawable's contents are undefined.
  if (FCurrent && FCurrent.use_count() == 1 && FCurrent->FTexture.use_count() == 1 &&
      FCurrent->FTexture->GetWidth() == FWidth && FCurrent->FTexture->GetHeight() == FHeight) {
    FCurrent->FPresented = false;
    return FCurrent;
  }
  TextureDescriptor TD;
  TD.Format = PixelFormatBGRA8Unorm;
  TD.Width = FWidth, TD.Height = FHeight;
  TD.Storage = StorageModePrivate;
  // Drawn where the sink keeps its frames, when it keeps them: presenting
  // then copies nothing, and no frame-sized buffer is made beside the sink's.
  std::shared_ptr<Texture> Tex;
  if (FSink)
    if (auto Store = FSink->FrameStore(FWidth, FHeight)) Tex = Texture::MakeOver(TD, std::move(Store));
  if (!Tex) Tex = Texture::Make(TD);
  if (!Tex) return nullptr;
  FCurrent = std::shared_ptr<Drawable>(new Drawable());
  FCurrent->FTexture = std::move(Tex);
  FCurrent->FSink = FSink;
  return FCurrent;
}

RenderPassDescriptor GpuView::CurrentRenderPassDescriptor() {
  RenderPassDescriptor P;
  if (auto D = CurrentDrawable()) {
    P.ColorAttachments[0].Tex = D->GetTexture();
    P.ColorAttachments[0].Load = LoadActionClear;
    P.ColorAttachments[0].Store = StoreActionStore;
    P.ColorAttachments[0].Clear = Clear;
  }
  return P;
}

}  // namespace platform::gpu
