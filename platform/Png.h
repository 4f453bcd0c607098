#pragma once
// PNG bytes to and from 8-bit RGBA pixels (red, green, blue, alpha in memory,
// alpha not premultiplied), rows top first. The pasteboard's image entry,
// screenshots and reference images use it. Decoding treats its input as
// outside data: the header's size is checked against the caller's caps before
// any pixel memory is allocated, and any fault gives false, never an exception.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

struct PngImage {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Rgba;  // Width * 4 bytes a row, Height rows
};

// Encodes Width x Height pixels whose rows lie Stride bytes apart in Rgba
// (which holds at least (Height - 1) * Stride + Width * 4 bytes). False, and
// Out empty, when a side is below 1 or the encoder fails.
bool EncodePng(const uint8_t* Rgba, int32_t Width, int32_t Height, size_t Stride, std::vector<uint8_t>& Out);

// Decodes Data into RGBA rows. False, and Out a 0 x 0 image, when the data is
// no valid PNG, a side is 0 or above MaxSide, or Width * Height exceeds
// MaxPixels.
bool DecodePng(std::span<const uint8_t> Data, int64_t MaxPixels, int32_t MaxSide, PngImage& Out);

}  // namespace platform
