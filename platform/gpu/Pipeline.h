#pragma once
// Render pipelines of the CPU renderer and the blending they fix.
//
// A pipeline holds its two functions, its attachment formats and per
// attachment the blend state. Fragment results are clamped to 0..1, blended
// in float (Add of source times its factor and destination times its
// factor; NaN counts as 0) and stored by rounding half to even. Every path
// that writes pixels (the general one and the fast ones) goes through the
// inline functions here, so they cannot drift apart.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/Lanes.h"
#include "platform/gpu/Library.h"

namespace platform::gpu {

constexpr uint32_t MaxColorAttachments = 8;

struct ColorAttachmentDescriptor {
  PixelFormat Format = PixelFormatInvalid;
  bool BlendingEnabled = false;
  BlendOperation RgbBlendOperation = BlendOperationAdd;
  BlendOperation AlphaBlendOperation = BlendOperationAdd;
  BlendFactor SourceRGBBlendFactor = BlendFactorOne;
  BlendFactor SourceAlphaBlendFactor = BlendFactorOne;
  BlendFactor DestinationRGBBlendFactor = BlendFactorZero;
  BlendFactor DestinationAlphaBlendFactor = BlendFactorZero;
};

struct RenderPipelineDescriptor {
  std::shared_ptr<Function> VertexFunction;
  std::shared_ptr<Function> FragmentFunction;
  ColorAttachmentDescriptor ColorAttachments[MaxColorAttachments];
  PixelFormat DepthAttachmentPixelFormat = PixelFormatInvalid;
  uint32_t SampleCount = 1;
};

// Which 1:1 texels a channel-wise program (FragmentTraits::ChannelWise),
// shaded with one colour and stored under premultiplied source-over, stores
// as the integer store of the texel itself (StoreOverWordsBGRA8) over every
// destination: none known, those whose channels are at most their alpha
// (premultiplied), or all.
enum class KeptTexels : uint8_t { NoTexels, PremultipliedTexels, AllTexels };

// Finds KeptTexels for Shade and Colour on every (channel, alpha) pair of
// bytes: the shaded alpha must be the texel's alpha; a shaded channel that
// is the texel's own is covered by the integer store's proof, one that is
// not is stored through the float steps over all 256 destination bytes and
// compared with the integer store. A channel-wise program's result for any
// texel is made of these pairs' results.
KeptTexels FindKeptTexels(SpanFunction Shade, const Float4& Colour);

class ColourBlend;

class RenderPipelineState {
 public:
  // Nil with Error set when a function is missing or of the wrong stage
  // ("function not found"), a blend factor or operation is not supported, or
  // attachment 0 has no colour format.
  [[nodiscard]] static std::shared_ptr<RenderPipelineState> Make(const RenderPipelineDescriptor& D,
                                                                  std::string* Error);
  const RenderPipelineDescriptor& Descriptor() const { return FDesc; }
  VertexFunction Vertex() const { return FVertex; }
  FragmentFunction Fragment() const { return FFragment; }
  FragmentKind Kind() const { return FTraits.Kind; }
  const FragmentTraits& Traits() const { return FTraits; }
  // FindKeptTexels for this program and colour C; None unless the program
  // is channel-wise with a span form. Kept for the last few colours asked
  // about (the pipeline is used on the main thread only).
  KeptTexels TexelsKeptOver(const Float4& C) const;
  // TexelsKeptOver once draws have asked about colour C for ProofTexels
  // texels in all (Texels, this draw's, included), NoTexels before unless
  // the answer is known already. The proof costs about what shading that
  // many texels the general way costs, so the few small text images of a
  // window's first frame are shaded without it, and a colour drawn often
  // gets the proof and the faster stores from then on.
  KeptTexels TexelsKeptOverAfter(const Float4& C, uint64_t Texels) const;
  static constexpr uint64_t ProofTexels = uint64_t(1) << 20;
  // FindUniformOpaqueKept for this program, colour C and this pipeline's
  // blending; false unless the program is a sampling one or channel-wise
  // with a span form. Kept beside TexelsKeptOver's answers.
  bool UniformOpaqueKept(const Float4& C) const;
  // The ColourBlend of the clamped colour Src under this pipeline's
  // blending. The tables of the last ColourSlots colours are kept, so the
  // fills a window draws with the same colours every frame make each table
  // once; the reference stays valid until the next call.
  const ColourBlend& ColourTable(const Float4& Src) const;
  ~RenderPipelineState();

 private:
  struct ColourCache;
  RenderPipelineDescriptor FDesc;
  VertexFunction FVertex = nullptr;
  FragmentFunction FFragment = nullptr;
  FragmentTraits FTraits;
  // What is known of the last few colours: each answer found at its first use.
  struct KeptSlot {
    Float4 Colour;
    int8_t Kept = -1;     // a KeptTexels, -1 until asked
    int8_t Uniform = -1;  // UniformOpaqueKept, -1 until asked
    uint64_t Asked = 0;   // texels TexelsKeptOverAfter was asked about before Kept was found
  };
  KeptSlot& KeptFor(const Float4& C) const;
  static constexpr int KeptSlots = 4;
  mutable KeptSlot FKept[KeptSlots] = {};
  mutable int FKeptCount = 0, FKeptNext = 0;
  mutable std::unique_ptr<ColourCache> FColours;
};

inline float Clamp01(float V) { return V > 0.0f ? (V < 1.0f ? V : 1.0f) : 0.0f; }
inline Float4 Clamp01(const Float4& C) { return {Clamp01(C.X), Clamp01(C.Y), Clamp01(C.Z), Clamp01(C.W)}; }

struct BlendState {
  bool Enabled = false;
  BlendFactor SrcRgb = BlendFactorOne, SrcAlpha = BlendFactorOne;
  BlendFactor DstRgb = BlendFactorZero, DstAlpha = BlendFactorZero;
};
inline BlendState BlendOf(const ColorAttachmentDescriptor& A) {
  return {A.BlendingEnabled, A.SourceRGBBlendFactor, A.SourceAlphaBlendFactor, A.DestinationRGBBlendFactor,
          A.DestinationAlphaBlendFactor};
}

inline float FactorValue(BlendFactor F, float SrcAlpha) {
  switch (F) {
    case BlendFactorZero: return 0.0f;
    case BlendFactorSourceAlpha: return SrcAlpha;
    case BlendFactorOneMinusSourceAlpha: return 1.0f - SrcAlpha;
    default: return 1.0f;
  }
}

// Src already clamped; Dst as loaded from the attachment.
inline Float4 Blend(const BlendState& B, const Float4& Src, const Float4& Dst) {
  if (!B.Enabled) return Src;
  const float SR = FactorValue(B.SrcRgb, Src.W), SA = FactorValue(B.SrcAlpha, Src.W);
  const float DR = FactorValue(B.DstRgb, Src.W), DA = FactorValue(B.DstAlpha, Src.W);
  return {Src.X * SR + Dst.X * DR, Src.Y * SR + Dst.Y * DR, Src.Z * SR + Dst.Z * DR, Src.W * SA + Dst.W * DA};
}

// True when blending the clamped source S leaves every destination byte as
// it was: S is all zeros and the destination's factors are then one
// (0 + d / 255 * 1 stores d again).
inline bool KeepsDestination(const BlendState& B, const Float4& S) {
  return B.Enabled && S.X == 0.0f && S.Y == 0.0f && S.Z == 0.0f && S.W == 0.0f &&
         FactorValue(B.DstRgb, 0.0f) == 1.0f && FactorValue(B.DstAlpha, 0.0f) == 1.0f;
}

// True when transparent black texels, shaded by Shade (nil: not shaded)
// with the colour in Colours, leave every destination under B as it was
// (KeepsDestination of their result): a result depends on the texel and the
// colour only, so draws pass such texels over.
bool ZeroTexelsKeepDestination(SpanFunction Shade, const SpanColours& Colours, const BlendState& B);

inline uint8_t UnitToByte(float V) { return uint8_t(RoundEvenSmall(Clamp01(V) * 255.0f)); }
inline uint16_t UnitToWord(float V) { return uint16_t(std::nearbyint(Clamp01(V) * 65535.0f)); }
[[gnu::always_inline]] inline void StoreBGRA8(uint8_t* P, const Float4& C) {
  P[0] = UnitToByte(C.Z);
  P[1] = UnitToByte(C.Y);
  P[2] = UnitToByte(C.X);
  P[3] = UnitToByte(C.W);
}

// StoreBGRA8(P, Blend(B, Clamp01(source), LoadBGRA8(P))) for the N pixels
// of a span at P, four at a time; Src's lanes from From (a multiple of
// four, From + N at most SpanPixels) hold the fragment results.
void StoreSpanBGRA8(uint8_t* P, const BlendState& B, const SpanColours& Src, int N, int From = 0);

// StoreSpanBGRA8's constants for one blend state: the factors as K0 + K1 *
// source alpha, their values at alpha 1, and the cases it tells apart. A
// draw that stores many spans under one state makes them once.
struct SpanStoreTerms {
  float SR0, SR1, SA0, SA1, DR0, DR1, DA0, DA1, SR1A, SA1A;
  bool Enabled, KeepUnderZero, IgnoreUnderOpaque, Over;
};
SpanStoreTerms MakeSpanStoreTerms(const BlendState& B);
void StoreSpanBGRA8(uint8_t* P, const SpanStoreTerms& K, const SpanColours& Src, int N, int From = 0);

// True when a bilinear sample of four equal opaque texels, shaded by Shade
// (nil: not shaded) with Colour and stored under B, stores that texel over
// every destination, for every texel and every pair of weights. Such a
// sample's alpha is exactly 1 and each channel one of at most three floats
// near the texel's (UniformSampleValues); each is shaded and stored over
// destination bytes 0 and 255, which bound every other destination (the
// store is monotone in it). Shade must be channel-wise.
bool FindUniformOpaqueKept(SpanFunction Shade, const Float4& Colour, const BlendState& B);

// The floats a channel of byte K takes in a bilinear sample of four texels
// equal to K, over all weights in 1/256 steps, as the sampler computes it
// ((t * g + t * f) * gy + (same) * fy): Count of them in Values.
struct UniformSample {
  float Values[8];
  int Count = 0;
};
const UniformSample& UniformSampleValues(int K);

// One colour blended over destinations: StoreBGRA8(P, Blend(B, Src, LoadBGRA8(P)))
// for a clamped Src. Each channel's result depends on Src and that channel
// of the destination only, so a table of 256 bytes per channel holds it.
// When every channel's table follows round((P + d * Q) / 255) (tried on all
// 256 bytes; the colour and factors as bytes over 255 give such P and Q),
// pixels are blended in integer steps eight at a time instead.
class ColourBlend {
 public:
  void Make(const BlendState& B, const Float4& Src);
  // The same pixel over every destination.
  bool Constant() const { return FConstant; }
  // Blends the N pixels at P.
  void Store(uint8_t* P, size_t N) const;

 private:
  uint8_t FLut[4][256];  // BGRA order
  bool FConstant = false, FAffine = false;
  uint16_t FP[4] = {}, FQ[4] = {};
};

// Premultiplied source-over: source and destination factors One and
// OneMinusSourceAlpha for colour and alpha alike.
inline bool IsPremultipliedOver(const BlendState& B) {
  return B.Enabled && B.SrcRgb == BlendFactorOne && B.SrcAlpha == BlendFactorOne &&
         B.DstRgb == BlendFactorOneMinusSourceAlpha && B.DstAlpha == BlendFactorOneMinusSourceAlpha;
}

// StoreSpanBGRA8 under premultiplied source-over for sources whose channels
// are bytes over 255 (ByteToUnit), given as the BGRA8 words at Src, in
// integer steps: each channel stores s + round(d * (255 - a) / 255), at most
// 255. The float steps give the same byte for every (s, a, d) (the pipeline
// tests check all of them): the exact sum is never within 1/510 of a half,
// far beyond the float steps' error. Eight pixels at a time with SSE2.
void StoreOverWordsBGRA8(uint8_t* P, const uint8_t* Src, int N);

// StoreSpanBGRA8 under premultiplied source-over through
// StoreOverWordsBGRA8 when every channel of the span's N sources is exactly
// the float of a byte over 255 (a 1:1 sample as the program gave it back);
// false, with nothing stored, when one is not.
bool StoreOverBytesBGRA8(uint8_t* P, const SpanColours& Src, int N);

// True when each of the N BGRA8 words at Src has its red, green and blue at
// most its alpha.
bool PremultipliedWords(const uint8_t* Src, int N);

}  // namespace platform::gpu
