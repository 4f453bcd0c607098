#pragma once
// Values shared by the CPU renderer that stands in for Metal: the Metal
// enumerations the framework passes (with Metal's numeric values, so the
// constants of the drawing code keep their meaning), regions, viewports and
// the four-float vector of the programs.

#include <cstddef>
#include <cstdint>

namespace platform::gpu {

enum PixelFormat : uint32_t {
  PixelFormatInvalid = 0,
  PixelFormatR8Unorm = 10,
  PixelFormatBGRA8Unorm = 80,
  PixelFormatRGBA16Unorm = 110,
  PixelFormatDepth32Float = 252,
};

// Bytes of one texel of a colour format; 0 for the formats no texture holds.
size_t BytesPerPixel(PixelFormat Format);

enum TextureType : uint32_t { TextureType2D = 2, TextureType3D = 7 };
enum StorageMode : uint32_t { StorageModeShared = 0, StorageModeManaged = 1, StorageModePrivate = 2 };
enum LoadAction : uint32_t { LoadActionDontCare = 0, LoadActionLoad = 1, LoadActionClear = 2 };
enum StoreAction : uint32_t { StoreActionDontCare = 0, StoreActionStore = 1 };
enum BlendOperation : uint32_t { BlendOperationAdd = 0 };
enum BlendFactor : uint32_t {
  BlendFactorZero = 0,
  BlendFactorOne = 1,
  BlendFactorSourceAlpha = 4,
  BlendFactorOneMinusSourceAlpha = 5,
};
enum PrimitiveType : uint32_t {
  PrimitiveTypePoint = 0,
  PrimitiveTypeLine = 1,
  PrimitiveTypeLineStrip = 2,
  PrimitiveTypeTriangle = 3,
  PrimitiveTypeTriangleStrip = 4,
};
enum CullMode : uint32_t { CullModeNone = 0, CullModeFront = 1, CullModeBack = 2 };
enum SamplerMinMagFilter : uint32_t { SamplerMinMagFilterNearest = 0, SamplerMinMagFilterLinear = 1 };
enum SamplerMipFilter : uint32_t {
  SamplerMipFilterNotMipmapped = 0,
  SamplerMipFilterNearest = 1,
  SamplerMipFilterLinear = 2,
};
enum SamplerAddressMode : uint32_t {
  SamplerAddressModeClampToEdge = 0,
  SamplerAddressModeRepeat = 2,
  SamplerAddressModeMirrorRepeat = 3,
};

struct Origin {
  uint32_t X = 0, Y = 0, Z = 0;
};
struct Size {
  uint32_t Width = 0, Height = 0, Depth = 1;
};
struct Region {
  Origin Org;
  Size Extent;
};
inline Region MakeRegion(uint32_t X, uint32_t Y, uint32_t W, uint32_t H) { return {{X, Y, 0}, {W, H, 1}}; }

struct Viewport {
  double OriginX = 0, OriginY = 0, Width = 0, Height = 0, ZNear = 0, ZFar = 1;
};
struct ClearColor {
  double Red = 0, Green = 0, Blue = 0, Alpha = 1;
};

struct Float4 {
  float X = 0, Y = 0, Z = 0, W = 0;
};

// V rounded to an integer, half to even, for |V| <= 2^22: adding and taking
// away 1.5 * 2^23 leaves no fraction bits, and the default rounding mode
// rounds the sum half to even. The same result as std::nearbyint, without
// the library call on the per-pixel paths.
inline float RoundEvenSmall(float V) {
  constexpr float Magic = 12582912.0f;
  return (V + Magic) - Magic;
}

// Error codes a command buffer reports; the framework only tells 0 from the rest.
enum CommandBufferError : int32_t {
  CommandBufferErrorNone = 0,
  CommandBufferErrorInvalidResource = 9,
};

}  // namespace platform::gpu
