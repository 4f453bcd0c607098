#pragma once
// Programs of the CPU renderer. There is no shader compiler: a program's
// source text is looked up in a registry of native stage functions keyed by
// (source text, function name). Modules register their texts' functions at
// start-up and remove them at their end; a text nobody registered fails to
// "compile" with a description, a name the text does not hold is not found.
//
// A vertex function reads its vertex through checked buffer reads and writes
// the clip position, texture coordinate and colour; a fragment function
// reads the interpolated coordinate and colour and samples textures through
// its context. Everything runs on the main thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/Lanes.h"
#include "platform/gpu/Sampler.h"
#include "platform/gpu/Texture.h"

namespace platform::gpu {

constexpr uint32_t MaxBufferBindings = 31;
constexpr uint32_t MaxTextureBindings = 16;
constexpr uint32_t MaxSamplerBindings = 16;

struct StageBuffer {
  const uint8_t* Data = nullptr;
  size_t Length = 0;
};

struct VertexOut {
  Float4 Position, TexCoord, Color;
};

class VertexContext {
 public:
  uint32_t VertexId = 0;
  const StageBuffer* Buffers = nullptr;  // MaxBufferBindings entries
  // Reads a T at Offset of buffer Index; false (Out untouched) when it is
  // not bound or the bytes are not all there.
  template <class T>
  bool Read(uint32_t Index, size_t Offset, T& Out) const {
    if (Index >= MaxBufferBindings) return false;
    const StageBuffer& B = Buffers[Index];
    if (!B.Data || Offset > B.Length || B.Length - Offset < sizeof(T)) return false;
    std::memcpy(&Out, B.Data + Offset, sizeof(T));
    return true;
  }
};

class FragmentContext {
 public:
  Float4 TexCoord, Color;
  // Texture-coordinate derivatives per pixel, for the level of detail.
  float DuDx = 0, DvDx = 0, DuDy = 0, DvDy = 0;
  Texture* const* Textures = nullptr;                // MaxTextureBindings entries
  const SamplerState* const* Samplers = nullptr;     // MaxSamplerBindings entries
  const StageBuffer* Buffers = nullptr;              // MaxBufferBindings entries
  // Set by the renderer's 1:1 paths: the texel every sample gives.
  const Float4* FixedSample = nullptr;

  // Samples texture Tex at (U, V) with the sampler bound at Sampler, or with
  // a sampler of the program's own; an unbound texture gives 0.
  Float4 Sample(uint32_t Tex, uint32_t Sampler, float U, float V) const;
  Float4 Sample(uint32_t Tex, const SamplerDescriptor& S, float U, float V) const;

 private:
  // The level of detail of the last texture sampled, kept while the
  // derivatives stay the same (all of an affine triangle).
  mutable const Texture* FLodTexture = nullptr;
  mutable float FLodFor[4] = {};
  mutable float FLod = 0;
};

// False when the vertex could not be read (a read past a buffer).
using VertexFunction = bool (*)(const VertexContext& C, VertexOut& Out);
using FragmentFunction = Float4 (*)(const FragmentContext& C);

// What the renderer may assume of a fragment function, for its fast paths.
enum FragmentKind : uint8_t {
  FragmentKindGeneral,  // anything
  FragmentKindColour,   // the interpolated colour
  FragmentKindSample,   // the sample of texture 0 at the coordinate
  FragmentKindTexture,  // a function of the sample of texture 0 at the coordinate and the colour only
};

// A FragmentKindTexture function over a span: Texel holds the samples and
// receives the results, Colour the interpolated colours; N is a multiple of
// 4. It must compute, lane by lane, exactly what the per-pixel function
// computes (the renderer's differential tests compare the two).
using SpanFunction = void (*)(const SpanColours& Colour, SpanColours& Texel, int N);

// What a fragment function declares beyond its kind: for the sampling
// kinds, the sampler texture 0 is sampled with (its own, or nil: the one
// bound at index 0, defaults when none is); for FragmentKindTexture its span
// form. The renderer shades whole spans only with this.
// ChannelWise, for FragmentKindTexture: the result's red, green and blue are
// each a function of that channel of the sample, the sample's alpha and the
// colour only, and the result's alpha of the sample's alpha and the colour.
// The renderer then learns what the program does to every texel from every
// (channel, alpha) pair of bytes (see RenderPipelineState::TexelsKeptOver).
struct FragmentTraits {
  FragmentKind Kind = FragmentKindGeneral;
  std::optional<SamplerDescriptor> OwnSampler;
  SpanFunction Span = nullptr;
  bool ChannelWise = false;
};

enum FunctionType : uint8_t { FunctionTypeVertex, FunctionTypeFragment };

class Function {
 public:
  const std::string& Name() const { return FName; }
  FunctionType Type() const { return FType; }
  VertexFunction Vertex() const { return FVertex; }
  FragmentFunction Fragment() const { return FFragment; }
  FragmentKind Kind() const { return FTraits.Kind; }
  const FragmentTraits& Traits() const { return FTraits; }

 private:
  friend class Library;
  std::string FName;
  FunctionType FType = FunctionTypeVertex;
  VertexFunction FVertex = nullptr;
  FragmentFunction FFragment = nullptr;
  FragmentTraits FTraits;
};

class Library {
 public:
  // The library of a registered text; nil with Error set when no function of
  // the text is registered (the compile error of a real device).
  [[nodiscard]] static std::shared_ptr<Library> MakeFromSource(std::string_view Source, std::string* Error);
  // The function of that name, made on first look-up and kept; nil when the
  // text has none.
  std::shared_ptr<Function> NewFunction(std::string_view Name);

 private:
  std::string FSource;
  std::map<std::string, std::shared_ptr<Function>, std::less<>> FFunctions;
};

// The registry. Registering a pair again replaces its function.
void RegisterVertexFunction(std::string_view Source, std::string_view Name, VertexFunction F);
void RegisterFragmentFunction(std::string_view Source, std::string_view Name, FragmentFunction F,
                              const FragmentTraits& Traits = {});
// Removes every function of the text.
void UnregisterProgram(std::string_view Source);

}  // namespace platform::gpu
