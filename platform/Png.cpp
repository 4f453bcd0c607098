#include "platform/Png.h"

#include <png.h>

#include <memory>
#include <new>

namespace platform {

// libpng's simplified interface: it reports every fault through its return
// value and the image's message (its error jumps stay inside the library).

bool EncodePng(const uint8_t* Rgba, int32_t Width, int32_t Height, size_t Stride, std::vector<uint8_t>& Out) {
  Out.clear();
  if (!Rgba || Width < 1 || Height < 1 || Stride < size_t(Width) * 4) return false;
  png_image Image{};
  Image.version = PNG_IMAGE_VERSION;
  Image.width = png_uint_32(Width);
  Image.height = png_uint_32(Height);
  Image.format = PNG_FORMAT_RGBA;
  const auto RowStride = png_int_32(Stride);
  png_alloc_size_t Size = 0;
  if (!png_image_write_to_memory(&Image, nullptr, &Size, 0, Rgba, RowStride, nullptr)) {
    png_image_free(&Image);
    return false;
  }
  try {
    Out.resize(Size);
  } catch (const std::bad_alloc&) {
    png_image_free(&Image);
    return false;
  }
  if (!png_image_write_to_memory(&Image, Out.data(), &Size, 0, Rgba, RowStride, nullptr)) {
    png_image_free(&Image);
    Out.clear();
    return false;
  }
  Out.resize(Size);
  return true;
}

bool DecodePng(std::span<const uint8_t> Data, int64_t MaxPixels, int32_t MaxSide, PngImage& Out) {
  Out = PngImage();
  if (Data.empty()) return false;
  png_image Image{};
  Image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&Image, Data.data(), Data.size())) {
    png_image_free(&Image);
    return false;
  }
  const int64_t W = Image.width, H = Image.height;
  if (W < 1 || H < 1 || W > MaxSide || H > MaxSide || W * H > MaxPixels) {
    png_image_free(&Image);
    return false;
  }
  Image.format = PNG_FORMAT_RGBA;
  // Uninitialised until libpng writes the rows: data that ends early leaves
  // most of a large buffer untouched.
  const size_t Bytes = size_t(W * H * 4);
  std::unique_ptr<uint8_t[]> Buffer(new (std::nothrow) uint8_t[Bytes]);
  if (!Buffer) {
    png_image_free(&Image);
    return false;
  }
  const bool Ok = png_image_finish_read(&Image, nullptr, Buffer.get(), png_int_32(W * 4), nullptr) != 0;
  png_image_free(&Image);  // finish_read has freed its state already; a second free does nothing
  if (!Ok) return false;
  PngImage Result;
  Result.Width = int32_t(W);
  Result.Height = int32_t(H);
  try {
    Result.Rgba.assign(Buffer.get(), Buffer.get() + Bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  Out = std::move(Result);
  return true;
}

}  // namespace platform
