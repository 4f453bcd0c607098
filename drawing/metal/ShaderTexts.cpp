/*
 * Assembles Metal shader sources from string macros and pairs each with C++ functions that do the
 * same maths on the CPU. A vertex function reads its buffers through a context and fills a
 * VertexOut; a fragment function turns the interpolated values into one pixel's colour. The
 * operators that sample a texture also get a span function, which shades a run of pixels in lanes
 * through the same Shade template as the single pixel. Nothing derives the C++ from the Metal
 * text, so a change to one must be made by hand in the other. The register and unregister
 * functions at the end work on the same two groups of texts.
 */
#include "drawing/metal/ShaderTexts.h"

#include <type_traits>

#include "platform/gpu/Library.h"

using namespace platform::gpu;

namespace ShaderTexts {

namespace {

// The texts share their declarations; each adds its vertex and fragment stage.
#define KX_METAL_HEADER                                                        \
  "#include <metal_stdlib>\n"                                                  \
  "using namespace metal;\n"                                                   \
  "struct VertexIn { float4 position; float4 texCoord; float4 color; };\n"    \
  "struct VertexOut {\n"                                                       \
  "  float4 position [[position]];\n"                                         \
  "  float4 texCoord;\n"                                                       \
  "  float4 color;\n"                                                          \
  "};\n"

// Native twin: MatrixStage. The viewport size is declared but not used here; the matrix sits in
// buffer 2, so buffers 0 and 1 mean the same in both vertex stages.
#define KX_MATRIX_STAGE                                                                      \
  "vertex VertexOut vertexShader(uint vid [[vertex_id]],\n"                                  \
  "                              constant VertexIn* vertices [[buffer(0)]],\n"              \
  "                              constant uint2* viewportSize [[buffer(1)]],\n"             \
  "                              constant float4x4& mvp [[buffer(2)]]) {\n"                 \
  "  VertexOut out;\n"                                                                       \
  "  out.position = mvp * vertices[vid].position;\n"                                         \
  "  out.texCoord = vertices[vid].texCoord;\n"                                               \
  "  out.color = vertices[vid].color;\n"                                                     \
  "  return out;\n"                                                                          \
  "}\n"

// Native twin: PixelStage. Positions are in pixels from the centre of the viewport: at 800 x 600,
// (400, -300) becomes (1, -1).
#define KX_PIXEL_STAGE                                                                       \
  "vertex VertexOut vertexShader(uint vid [[vertex_id]],\n"                                  \
  "                              constant VertexIn* vertices [[buffer(0)]],\n"              \
  "                              constant uint2* viewportSize [[buffer(1)]]) {\n"           \
  "  VertexOut out;\n"                                                                       \
  "  float2 halfSize = float2(*viewportSize) / 2.0;\n"                                       \
  "  out.position = float4(vertices[vid].position.xy / halfSize,\n"                          \
  "                        vertices[vid].position.z / float((*viewportSize).y), 1.0);\n"     \
  "  out.texCoord = vertices[vid].texCoord;\n"                                               \
  "  out.color = vertices[vid].color;\n"                                                     \
  "  return out;\n"                                                                          \
  "}\n"

// Takes no texture, so a draw with it needs none bound.
#define KX_COLOUR_FRAGMENT                                                   \
  "fragment float4 fragmentShader(VertexOut in [[stage_in]]) {\n"           \
  "  return in.color;\n"                                                     \
  "}\n"

// Declares texture 0 but does not sample it; the result is the plain colour, which is why
// ColourFragment also stands in for this one.
#define KX_FILL_FRAGMENT                                                     \
  "fragment float4 fragmentShader(VertexOut in [[stage_in]],\n"             \
  "                               texture2d<float> tex [[texture(0)]]) {\n" \
  "  return in.color;\n"                                                     \
  "}\n"

// SAMPLER must be a string literal, since it is joined to its neighbours by literal concatenation.
// The filters become part of the source, so the sampler bound by a draw has no effect. The native
// functions and the traits given at registration repeat the same filters.
#define KX_FIXED_SAMPLER_FRAGMENT(SAMPLER)                                   \
  "fragment float4 fragmentShader(VertexOut in [[stage_in]],\n"             \
  "                               texture2d<float> tex [[texture(0)]]) {\n" \
  "  constexpr sampler s(" SAMPLER ");\n"                                    \
  "  return tex.sample(s, in.texCoord.xy);\n"                                \
  "}\n"

// BODY is a string literal of Metal statements that must end in a return; it can use the sampled
// texel s and the stage input in. Unlike the fixed sampler version, filtering comes from the
// sampler bound to slot 0.
#define KX_OPERATOR_FRAGMENT(BODY)                                           \
  "fragment float4 fragmentShader(VertexOut in [[stage_in]],\n"             \
  "                               texture2d<float> tex [[texture(0)]],\n"   \
  "                               sampler smp [[sampler(0)]]) {\n"          \
  "  float4 s = tex.sample(smp, in.texCoord.xy);\n" BODY "}\n"

// Declares rgb for the statements after it, so it must come first in a BODY. A texel (0.2, 0.1, 0,
// 0.5) gives rgb (0.4, 0.2, 0).
#define KX_UNPREMULTIPLY "  float3 rgb = s.a > 0.0 ? s.rgb / s.a : float3(0.0);\n"

constexpr char TextureColour[] =
    KX_METAL_HEADER KX_MATRIX_STAGE KX_OPERATOR_FRAGMENT("  return s * in.color;\n");
// The new alpha is worked out before the colour is multiplied by it. Texel (0.2, 0.1, 0, 0.5) with
// colour (1, 1, 1, 0.5) gives r = (0.4, 0.2, 0, 0.25) and returns (0.1, 0.05, 0, 0.25).
constexpr char PremulTextureColour[] = KX_METAL_HEADER KX_MATRIX_STAGE KX_OPERATOR_FRAGMENT(
    KX_UNPREMULTIPLY
    "  float4 r = float4(rgb, s.a) * in.color;\n"
    "  return float4(r.rgb * r.a, r.a);\n");

// --- native stages ---

constexpr size_t VertexBytes = 48;

// Fails at the first read that fails and leaves the later outputs unset, so callers use them only
// on true. Vertex 2 starts at byte 96, with its texture coordinate at 112 and its colour at 128.
bool ReadVertex(const VertexContext& C, Float4& Position, Float4& TexCoord, Float4& Colour) {
  const size_t At = size_t(C.VertexId) * VertexBytes;
  return C.Read(0, At, Position) && C.Read(0, At + 16, TexCoord) && C.Read(0, At + 32, Colour);
}

// Out is partly written even when the matrix cannot be read; it is complete only when this returns
// true. With P.W = 1, M[12], M[13] and M[14] are the translation.
bool MatrixStage(const VertexContext& C, VertexOut& Out) {
  Float4 P;
  float M[16];
  if (!ReadVertex(C, P, Out.TexCoord, Out.Color) || !C.Read(2, 0, M)) return false;
  // Column-major: the result is the columns weighted by x, y, z, w.
  Out.Position = {M[0] * P.X + M[4] * P.Y + M[8] * P.Z + M[12] * P.W,
                  M[1] * P.X + M[5] * P.Y + M[9] * P.Z + M[13] * P.W,
                  M[2] * P.X + M[6] * P.Y + M[10] * P.Z + M[14] * P.W,
                  M[3] * P.X + M[7] * P.Y + M[11] * P.Z + M[15] * P.W};
  return true;
}

bool PixelStage(const VertexContext& C, VertexOut& Out) {
  Float4 P;
  uint32_t Size[2];
  if (!ReadVertex(C, P, Out.TexCoord, Out.Color) || !C.Read(1, 0, Size)) return false;
  // Halved as floats, as in the Metal text, so an odd size keeps its half: 801 gives 400.5, not
  // 400.
  const float HalfW = float(Size[0]) / 2.0f, HalfH = float(Size[1]) / 2.0f;
  Out.Position = {P.X / HalfW, P.Y / HalfH, P.Z / float(Size[1]), 1.0f};
  return true;
}

Float4 ColourFragment(const FragmentContext& C) { return C.Color; }

// These filters must match both the sampler string of RendererTextureText and the LinearMip
// descriptor it is registered with.
Float4 LinearMipFragment(const FragmentContext& C) {
  SamplerDescriptor S;
  S.MinFilter = S.MagFilter = SamplerMinMagFilterLinear;
  S.MipFilter = SamplerMipFilterLinear;
  return C.Sample(0, S, C.TexCoord.X, C.TexCoord.Y);
}

// Leaves the mip filter at the descriptor's default, as the present text names no mip filter.
Float4 LinearFragment(const FragmentContext& C) {
  SamplerDescriptor S;
  S.MinFilter = S.MagFilter = SamplerMinMagFilterLinear;
  return C.Sample(0, S, C.TexCoord.X, C.TexCoord.Y);
}

// The operators' maths, written once for one pixel (T = float) and for four
// (T = Lanes), so the per-pixel and the span functions cannot drift apart:
// Shade(S, C) turns sample S and colour C into the result.
[[gnu::always_inline]] inline float Where(bool M, float A, float B) { return M ? A : B; }
// Overloads of one name let the Shade templates choose per lane without knowing their type. Both
// values are already computed by the time one is picked, so a choice cannot skip a division.
[[gnu::always_inline]] inline Lanes Where(LaneMask M, Lanes A, Lanes B) { return Select(M, A, B); }
#ifdef KX_HAS_AVX2_KERNELS
[[gnu::always_inline]] inline Lanes8 Where(LaneMask8 M, Lanes8 A, Lanes8 B) { return Select(M, A, B); }
#endif
template <class T>
[[gnu::always_inline]] inline T Constant(float V) {
  // The last branch takes every type other than float and Lanes as eight lanes wide; a further
  // lane type needs its own branch.
  if constexpr (std::is_same_v<T, float>)
    return V;
  else if constexpr (std::is_same_v<T, Lanes>)
    return Splat(V);
  else
    return T{V, V, V, V, V, V, V, V};
}

// A colour of one pixel (T = float) or of four (T = Lanes).
template <class T>
struct Rgba {
  T R, G, B, A;
};

struct ShadeTextureColour {
  template <class T>
  [[gnu::always_inline]] static void Shade(Rgba<T>& S, const Rgba<T>& C) {
    S.R = S.R * C.R, S.G = S.G * C.G, S.B = S.B * C.B, S.A = S.A * C.A;
  }
};

// Only the colour's alpha counts; its red, green and blue are ignored and the sample's pass
// through.
struct ShadeTextureAlpha {
  template <class T>
  [[gnu::always_inline]] static void Shade(Rgba<T>& S, const Rgba<T>& C) {
    S.A = S.A * C.A;
  }
};

// Red, green and blue over alpha; transparent black for alpha 0 (the
// division runs anyway and its result is not taken).
template <class T>
[[gnu::always_inline]] inline void Unpremultiply(Rgba<T>& S) {
  // False for alpha 0, for negative alpha and for NaN, so all of these end as black.
  const auto Positive = S.A > 0.0f;
  const T Zero = Constant<T>(0.0f);
  if constexpr (!std::is_same_v<T, float>) {
    // Four transparent or opaque texels (most of an image): x / 1 is x.
    if (AllLanes((S.A == 0.0f) | (S.A == 1.0f))) {
      // No division is needed here: lanes with alpha 1 keep their colour and lanes with alpha 0
      // become 0.
      S.R = Where(Positive, S.R, Zero), S.G = Where(Positive, S.G, Zero), S.B = Where(Positive, S.B, Zero);
      return;
    }
  }
  // Alphas of 0.5, 0, 1 and 0.25 give divisors 0.5, 1, 1 and 0.25, so no lane divides by 0.
  const T Divisor = Where(Positive, S.A, Constant<T>(1.0f));
  S.R = Where(Positive, S.R / Divisor, Zero);
  S.G = Where(Positive, S.G / Divisor, Zero);
  S.B = Where(Positive, S.B / Divisor, Zero);
}

struct ShadePremulTextureColour {
  template <class T>
  [[gnu::always_inline]] static void Shade(Rgba<T>& S, const Rgba<T>& C) {
    Unpremultiply(S);
    // S.A must already hold the product of both alphas when the next line premultiplies by it;
    // swapping the two lines would use the texel's own alpha.
    S.R = S.R * C.R, S.G = S.G * C.G, S.B = S.B * C.B, S.A = S.A * C.A;
    S.R = S.R * S.A, S.G = S.G * S.A, S.B = S.B * S.A;
  }
};

struct ShadePremulTextureAlpha {
  template <class T>
  [[gnu::always_inline]] static void Shade(Rgba<T>& S, const Rgba<T>& C) {
    Unpremultiply(S);
    S.A = S.A * C.A;
    S.R = S.R * S.A, S.G = S.G * S.A, S.B = S.B * S.A;
  }
};

template <class Program>
Float4 OperatorFragment(const FragmentContext& C) {
  // Here the second argument is sampler slot 0, matching sampler(0) in the text, where the
  // renderer's fragments pass a descriptor of their own.
  const Float4 Sample = C.Sample(0, 0, C.TexCoord.X, C.TexCoord.Y);
  Rgba<float> S{Sample.X, Sample.Y, Sample.Z, Sample.W};
  Program::Shade(S, Rgba<float>{C.Color.X, C.Color.Y, C.Color.Z, C.Color.W});
  return {S.R, S.G, S.B, S.A};
}

#ifdef KX_HAS_AVX2_KERNELS
// The operators' span form eight pixels at a time where the processor has
// AVX2: the same template on eight lanes. Returns the pixels done.
template <class Program>
__attribute__((target("avx2"))) int OperatorSpanEight(const SpanColours& Colour, SpanColours& Texel, int N) {
  // Handles whole groups of eight only: for N = 13 it returns 8 and leaves the last five pixels to
  // the caller.
  int I = 0;
  for (; I + 8 <= N; I += 8) {
    Rgba<Lanes8> S{LoadLanes8(Texel.R + I), LoadLanes8(Texel.G + I), LoadLanes8(Texel.B + I),
                   LoadLanes8(Texel.A + I)};
    Program::Shade(S, Rgba<Lanes8>{LoadLanes8(Colour.R + I), LoadLanes8(Colour.G + I), LoadLanes8(Colour.B + I),
                                   LoadLanes8(Colour.A + I)});
    // The results replace the texels in place; Colour is only read.
    StoreLanes8(Texel.R + I, S.R), StoreLanes8(Texel.G + I, S.G), StoreLanes8(Texel.B + I, S.B);
    StoreLanes8(Texel.A + I, S.A);
  }
  return I;
}
#endif

// Texel is both the sampled input and the output. The last step works on four pixels even when
// fewer remain, so every array must have room for N rounded up to a multiple of 4: N = 13 touches
// entries up to 15.
template <class Program>
void OperatorSpan(const SpanColours& Colour, SpanColours& Texel, int N) {
  int First = 0;
#ifdef KX_HAS_AVX2_KERNELS
  // OperatorSpanEight is compiled for AVX2 and must not run without this check. Runs shorter than
  // eight skip it, as they hold no whole group.
  if (N >= 8 && HasAvx2Kernels()) First = OperatorSpanEight<Program>(Colour, Texel, N);
#endif
  // First is 0 or a multiple of 8, so pixels already shaded are not shaded a second time.
  for (int I = First; I < N; I += 4) {
    Rgba<Lanes> S{LoadLanes(Texel.R + I), LoadLanes(Texel.G + I), LoadLanes(Texel.B + I), LoadLanes(Texel.A + I)};
    Program::Shade(S, Rgba<Lanes>{LoadLanes(Colour.R + I), LoadLanes(Colour.G + I), LoadLanes(Colour.B + I),
                                  LoadLanes(Colour.A + I)});
    StoreLanes(Texel.R + I, S.R), StoreLanes(Texel.G + I, S.G), StoreLanes(Texel.B + I, S.B);
    StoreLanes(Texel.A + I, S.A);
  }
}

// The two names must match the function names inside the macros above, as the programs are looked
// up by text and name.
void Register(const char* Text, VertexFunction V, FragmentFunction F, const FragmentTraits& Traits) {
  RegisterVertexFunction(Text, "vertexShader", V);
  RegisterFragmentFunction(Text, "fragmentShader", F, Traits);
}

// Takes the pixel and the span function from the same Program, so both always apply the same
// operator. The sampler in the traits stays default because OperatorFragment uses slot 0.
template <class Program>
void RegisterOperator(const char* Text) {
  // Every operator works on each channel with the alpha and the colour only.
  Register(Text, MatrixStage, OperatorFragment<Program>, {FragmentKindTexture, {}, OperatorSpan<Program>, true});
}

}  // namespace

const char* const RendererColourText = KX_METAL_HEADER KX_MATRIX_STAGE KX_COLOUR_FRAGMENT;
const char* const RendererTextureText = KX_METAL_HEADER KX_MATRIX_STAGE KX_FIXED_SAMPLER_FRAGMENT(
    "mag_filter::linear, min_filter::linear, mip_filter::linear");
const char* const RendererFillText = KX_METAL_HEADER KX_PIXEL_STAGE KX_FILL_FRAGMENT;
const char* const RendererPresentText =
    KX_METAL_HEADER KX_PIXEL_STAGE KX_FIXED_SAMPLER_FRAGMENT("mag_filter::linear, min_filter::linear");

// Both names point at one array, so they are one text to whoever receives them; the premultiplied
// pair below is built the same way.
const char* const OperatorTextureColourText7 = TextureColour;
const char* const OperatorTextureColourText1 = TextureColour;
const char* const OperatorTextureAlphaText = KX_METAL_HEADER KX_MATRIX_STAGE KX_OPERATOR_FRAGMENT(
    "  return float4(s.rgb, s.a * in.color.a);\n");
// Written out without the operator macro because it needs neither texture nor sampler.
const char* const OperatorColourText = KX_METAL_HEADER KX_MATRIX_STAGE
    "fragment float4 fragmentShader(VertexOut in [[stage_in]]) {\n"
    "  return float4(in.color);\n"
    "}\n";
const char* const OperatorPremulTextureColourText7 = PremulTextureColour;
const char* const OperatorPremulTextureColourText1 = PremulTextureColour;
const char* const OperatorPremulTextureAlphaText = KX_METAL_HEADER KX_MATRIX_STAGE KX_OPERATOR_FRAGMENT(
    KX_UNPREMULTIPLY
    "  float a = s.a * in.color.a;\n"
    "  return float4(rgb * a, a);\n");

// The descriptors repeat the filters spelled out in the sampler strings of the texture and present
// texts. LinearMip is copied from Linear once its filters are set and differs only in the mip
// filter.
void RegisterRendererTexts() {
  SamplerDescriptor Linear;
  Linear.MinFilter = Linear.MagFilter = SamplerMinMagFilterLinear;
  SamplerDescriptor LinearMip = Linear;
  LinearMip.MipFilter = SamplerMipFilterLinear;
  Register(RendererColourText, MatrixStage, ColourFragment, {FragmentKindColour, {}, nullptr});
  Register(RendererTextureText, MatrixStage, LinearMipFragment, {FragmentKindSample, LinearMip, nullptr});
  // Fill and present take PixelStage because their texts use the pixel stage; pairing them with
  // MatrixStage would read a matrix from buffer 2 that those texts do not declare.
  Register(RendererFillText, PixelStage, ColourFragment, {FragmentKindColour, {}, nullptr});
  Register(RendererPresentText, PixelStage, LinearFragment, {FragmentKindSample, Linear, nullptr});
}

void UnregisterRendererTexts() {
  for (const char* T : {RendererColourText, RendererTextureText, RendererFillText, RendererPresentText})
    UnregisterProgram(T);
}

void RegisterOperatorTexts() {
  RegisterOperator<ShadeTextureColour>(OperatorTextureColourText7);
  // The same array as the line above, registered again with the same functions; the premultiplied
  // pair below does likewise.
  RegisterOperator<ShadeTextureColour>(OperatorTextureColourText1);
  RegisterOperator<ShadeTextureAlpha>(OperatorTextureAlphaText);
  Register(OperatorColourText, MatrixStage, ColourFragment, {FragmentKindColour, {}, nullptr});
  RegisterOperator<ShadePremulTextureColour>(OperatorPremulTextureColourText7);
  RegisterOperator<ShadePremulTextureColour>(OperatorPremulTextureColourText1);
  RegisterOperator<ShadePremulTextureAlpha>(OperatorPremulTextureAlphaText);
}

void UnregisterOperatorTexts() {
  // Five entries cover the seven names, since each name ending in 1 shares its array with the one
  // ending in 7. If such a pair ever gets separate texts, both must be listed here.
  for (const char* T : {OperatorTextureColourText7, OperatorTextureAlphaText, OperatorColourText,
                        OperatorPremulTextureColourText7, OperatorPremulTextureAlphaText})
    UnregisterProgram(T);
}

}  // namespace ShaderTexts
