#pragma once
// Core Graphics images as plain descriptors: a data provider over memory the
// caller keeps, a colour space, and an image that names the provider's rows
// (size, depth, row pitch, alpha placement). Nothing is copied or decoded;
// the descriptors are counted and released like their Core Graphics models.

#include <cstddef>
#include <cstdint>

namespace platform {

enum CGImageAlphaInfo : uint32_t {
  kCGImageAlphaNone = 0,
  kCGImageAlphaPremultipliedLast = 1,
  kCGImageAlphaPremultipliedFirst = 2,
  kCGImageAlphaLast = 3,
  kCGImageAlphaFirst = 4,
  kCGImageAlphaNoneSkipLast = 5,
  kCGImageAlphaNoneSkipFirst = 6,
  kCGImageAlphaOnly = 7,
};
enum CGColorRenderingIntent : int32_t { kCGRenderingIntentDefault = 0 };

using CGDataProviderReleaseDataCallback = void (*)(void* Info, const void* Data, size_t Size);

struct CGDataProvider;
struct CGColorSpace;
struct CGImage;
using CGDataProviderRef = CGDataProvider*;
using CGColorSpaceRef = CGColorSpace*;
using CGImageRef = CGImage*;

// A provider over Size bytes at Data; Release (may be nil) runs when the last
// reference goes.
CGDataProviderRef CGDataProviderCreateWithData(void* Info, const void* Data, size_t Size,
                                               CGDataProviderReleaseDataCallback Release);
void CGDataProviderRelease(CGDataProviderRef Provider);
CGColorSpaceRef CGColorSpaceCreateGenericRGB();
void CGColorSpaceRelease(CGColorSpaceRef Space);
// Holds a reference to the provider and the colour space; nil when the rows
// would not fit the provider's bytes.
CGImageRef CGImageCreate(size_t Width, size_t Height, size_t BitsPerComponent, size_t BitsPerPixel,
                         size_t BytesPerRow, CGColorSpaceRef Space, uint32_t BitmapInfo,
                         CGDataProviderRef Provider, const double* Decode, bool ShouldInterpolate,
                         CGColorRenderingIntent Intent);
void CGImageRelease(CGImageRef Image);

size_t CGImageGetWidth(CGImageRef Image);
size_t CGImageGetHeight(CGImageRef Image);
size_t CGImageGetBitsPerPixel(CGImageRef Image);
size_t CGImageGetBytesPerRow(CGImageRef Image);
CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef Image);
// The provider's bytes (no copy).
const void* CGImageGetData(CGImageRef Image);

}  // namespace platform
