#pragma once
// Texture sampling of the CPU renderer.
//
// Method: a coordinate u in texture space becomes u * width in texels and is
// quantised to 1/256 texel (as GPUs do with their sub-texel bits), so a pixel
// centre that maps onto a texel centre samples that texel exactly and a 1:1
// textured quad reproduces its texels bit for bit under linear filtering too.
// Linear filtering weights the four neighbours of (u * w - 0.5, v * h - 0.5);
// the address mode maps each integer texel index. The level of detail is
// log2 of the larger texel-space derivative length, quantised to 1/256 and
// clamped to the levels: at or below 0 the magnification filter applies at
// level 0, above it the minification filter, with the mip filter choosing
// one level (nearest: lod + 0.5 floored) or blending two (linear).

#include <cstdint>
#include <memory>

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/Lanes.h"
#include "platform/gpu/Texture.h"

namespace platform::gpu {

struct SamplerDescriptor {
  SamplerMinMagFilter MinFilter = SamplerMinMagFilterNearest;
  SamplerMinMagFilter MagFilter = SamplerMinMagFilterNearest;
  SamplerMipFilter MipFilter = SamplerMipFilterNotMipmapped;
  SamplerAddressMode SAddressMode = SamplerAddressModeClampToEdge;
  SamplerAddressMode TAddressMode = SamplerAddressModeClampToEdge;
  SamplerAddressMode RAddressMode = SamplerAddressModeClampToEdge;
  uint32_t MaxAnisotropy = 1;  // kept; filtering is never anisotropic here
  float LodMinClamp = 0.0f;
  float LodMaxClamp = 1000.0f;
};

class SamplerState {
 public:
  [[nodiscard]] static std::shared_ptr<SamplerState> Make(const SamplerDescriptor& D);
  const SamplerDescriptor& Descriptor() const { return FDesc; }

 private:
  SamplerDescriptor FDesc;
};

// The level of detail for texture-coordinate derivatives per pixel (x and y)
// on T's level 0, quantised to 1/256; -infinity when both are zero.
float ComputeLod(const Texture& T, float DuDx, float DvDx, float DuDy, float DvDy);

// The levels a sample at Lod reads and how: level First under Filter, and
// when Blend the next level too, weighted by F (linear mip filtering).
struct LevelChoice {
  SamplerMinMagFilter Filter;
  uint32_t First;
  bool Blend;
  float F;
};
LevelChoice ChooseLevels(const Texture& T, const SamplerDescriptor& S, float Lod);

// Samples level 0 (or the levels Lod picks) of a 2D texture at (U, V).
// A 3D texture samples its first slice.
Float4 SampleTexture(const Texture& T, const SamplerDescriptor& S, float U, float V, float Lod);

// SampleTexture(T, S, U[I], V[I], Lod) for the N < SpanPixels pixels of a
// span, bit for bit, into Out (0 in the lanes past N). BGRA8 texels are
// fetched first and filtered four pixels at a time.
void SampleSpan(const Texture& T, const SamplerDescriptor& S, float Lod, const float* U, const float* V, int N,
                SpanColours& Out);

// The integer texel index an address mode gives for I on a side of N texels.
int32_t AddressTexel(SamplerAddressMode M, int64_t I, int32_t N);

// Coordinate U on a side of N texels in 1/256 texel units, as sampling
// quantises it (out-of-range and NaN inputs saturate).
int64_t QuantiseCoordinate(float U, uint32_t N);

}  // namespace platform::gpu
