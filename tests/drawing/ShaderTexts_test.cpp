// The eleven program texts and the native stages registered for them,
// against the programs' formulas worked in double.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "drawing/metal/ShaderTexts.h"
#include "platform/gpu/Library.h"

using namespace platform::gpu;

namespace {

// Scope guard for a test that needs the native stages. The operator group goes in last and comes
// out first. The destructor also runs when an ASSERT returns early, so no registration leaks into
// the last test, which starts by expecting a lookup to fail.
struct Registered {
  Registered() {
    ShaderTexts::RegisterRendererTexts();
    ShaderTexts::RegisterOperatorTexts();
  }
  ~Registered() {
    ShaderTexts::UnregisterOperatorTexts();
    ShaderTexts::UnregisterRendererTexts();
  }
};

// Builds a library from the text and takes one entry by name. A text whose group isn't registered
// gives null here, and the error message is dropped, so callers that dereference the result at
// once must hold a Registered.
std::shared_ptr<Function> Lookup(const char* Text, const char* Name) {
  auto L = Library::MakeFromSource(Text, nullptr);
  return L ? L->NewFunction(Name) : nullptr;
}

using Quad = std::array<double, 4>;

// Runs one fragment with the texel handed in through FixedSample, so no texture or sampler has to
// be set up. The context keeps only a pointer to T, which must therefore live until the call
// returns.
Float4 RunFragment(const char* Text, const Quad& Texel, const Quad& Colour) {
  const Float4 T{float(Texel[0]), float(Texel[1]), float(Texel[2]), float(Texel[3])};
  FragmentContext C;
  C.Color = {float(Colour[0]), float(Colour[1]), float(Colour[2]), float(Colour[3])};
  C.FixedSample = &T;
  return Lookup(Text, "fragmentShader")->Fragment()(C);
}

Quad Straight(const Quad& S, const Quad& C) { return {S[0] * C[0], S[1] * C[1], S[2] * C[2], S[3] * C[3]}; }
Quad AlphaOnly(const Quad& S, const Quad& C) { return {S[0], S[1], S[2], S[3] * C[3]}; }
Quad ColourOnly(const Quad&, const Quad& C) { return C; }
Quad SampleOnly(const Quad& S, const Quad&) { return S; }
// Divides the alpha out of the texel, multiplies by the colour, then multiplies the new alpha back
// in. Texel (0.2, 0.1, 0.05, 0.5) with colour (1, 1, 1, 0.5) becomes (0.4, 0.2, 0.1, 0.25) and
// then (0.1, 0.05, 0.025, 0.25). Alpha 0 returns early because the division would give NaN or
// infinity.
Quad Premul(const Quad& S, const Quad& C) {
  if (S[3] == 0) return {0, 0, 0, 0};
  const Quad R{S[0] / S[3] * C[0], S[1] / S[3] * C[1], S[2] / S[3] * C[2], S[3] * C[3]};
  return {R[0] * R[3], R[1] * R[3], R[2] * R[3], R[3]};
}
Quad PremulAlpha(const Quad& S, const Quad& C) {
  if (S[3] == 0) return {0, 0, 0, 0};
  const double A = S[3] * C[3];
  return {S[0] / S[3] * A, S[1] / S[3] * A, S[2] / S[3] * A, A};
}

// Each program runs on each input and is held against its formula in double. A new program needs a
// row here that pairs its text with the right formula.
TEST(ShaderTexts, EveryFragmentProgramComputesItsFormula) {
  Registered Guard;
  struct Program {
    const char* Name;
    const char* Text;
    Quad (*Formula)(const Quad&, const Quad&);
  } const Programs[] = {
      {"renderer colour", ShaderTexts::RendererColourText, ColourOnly},
      {"renderer texture", ShaderTexts::RendererTextureText, SampleOnly},
      {"renderer fill", ShaderTexts::RendererFillText, ColourOnly},
      {"renderer present", ShaderTexts::RendererPresentText, SampleOnly},
      {"texture times colour 7", ShaderTexts::OperatorTextureColourText7, Straight},
      {"texture times colour 1", ShaderTexts::OperatorTextureColourText1, Straight},
      {"texture alpha", ShaderTexts::OperatorTextureAlphaText, AlphaOnly},
      {"colour", ShaderTexts::OperatorColourText, ColourOnly},
      {"premultiplied texture times colour 7", ShaderTexts::OperatorPremulTextureColourText7, Premul},
      {"premultiplied texture times colour 1", ShaderTexts::OperatorPremulTextureColourText1, Premul},
      {"premultiplied texture alpha", ShaderTexts::OperatorPremulTextureAlphaText, PremulAlpha},
  };
  // The texels cover alpha 0 with and without colour left in it, partial alpha, full alpha and a
  // very small alpha, where dividing by alpha magnifies rounding the most.
  const struct {
    Quad Texel, Colour;
  } Inputs[] = {
      {{0.2, 0.1, 0.05, 0.5}, {1, 1, 1, 0.5}},
      {{0.3, 0.2, 0.1, 0.0}, {1, 0.5, 1, 1}},  // alpha 0: the un-premultiplying programs give 0
      {{0.2, 0.4, 0.6, 0.8}, {0.5, 1, 0.25, 0.5}},
      {{1, 1, 1, 1}, {0.25, 0.5, 0.75, 1}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{0.0039, 0.0, 0.0020, 0.0039}, {1, 1, 1, 1}},
  };
  for (const Program& P : Programs)
    for (const auto& In : Inputs) {
      const Float4 Got = RunFragment(P.Text, In.Texel, In.Colour);
      const Quad Want = P.Formula(In.Texel, In.Colour);
      const float G[4] = {Got.X, Got.Y, Got.Z, Got.W};
      for (int C = 0; C < 4; ++C) {
        // A NaN stops the test at once with the program's name, before the component comparison
        // reports it as a mere difference.
        ASSERT_FALSE(std::isnan(G[C])) << P.Name;
        EXPECT_NEAR(G[C], Want[size_t(C)], 1e-6) << P.Name << " component " << C << " texel alpha " << In.Texel[3];
      }
    }
  // The case the un-premultiplying programs are known by.
  const Float4 R = RunFragment(ShaderTexts::OperatorPremulTextureColourText7, {0.2, 0.1, 0.05, 0.5}, {1, 1, 1, 0.5});
  // Held ten times tighter than the table above. Multiplying the premultiplied texel by the colour
  // directly would leave red at 0.2, so these values tell the two kinds of program apart.
  EXPECT_NEAR(R.X, 0.1, 1e-7);
  EXPECT_NEAR(R.Y, 0.05, 1e-7);
  EXPECT_NEAR(R.Z, 0.025, 1e-7);
  EXPECT_NEAR(R.W, 0.25, 1e-7);
}

// One vertex as the stages read it from buffer 0: position, two texture coordinate pairs, colour.
// Twelve floats make 48 bytes, so vertex 1 starts at byte 48. The layout must stay in step with
// what the native stages expect.
struct VertexRecord {
  float P[4], T[4], C[4];
};

// The renderer shades whole spans with a text's span function and single
// pixels with its fragment function: both must give the same floats, bit
// for bit, for transparent, opaque and partial texels (also in groups of
// four that mix them) and for colours in and out of range.
TEST(ShaderTexts, SpanFunctionsGiveTheFragmentFunctionsFloats) {
  Registered R;
  // Eight texels. The order matters: the first four have alphas 0, 0.5, 1 and 1, the next four
  // 0.25, 3/255, 1 and 0.5, so neither group of four can be handled as wholly transparent or
  // wholly opaque.
  const float Texels[][4] = {{0, 0, 0, 0},       {0.2f, 0.1f, 0.05f, 0.5f}, {1, 1, 1, 1},
                             {0.3f, 0.6f, 0.9f, 1}, {0.1f, 0, 0.2f, 0.25f}, {1 / 255.0f, 0, 0, 3 / 255.0f},
                             {0, 0, 0, 1},       {0.5f, 0.5f, 0.5f, 0.5f}};
  // Negative and infinite colours are there for the results that a shortcut would change: infinity
  // times a zero channel is NaN, and -0.25 times zero is -0.
  const float Colours[][4] = {{1, 1, 1, 1},     {1, 1, 1, 0.5f},  {0.25f, 0.5f, 0.75f, 0.8f},
                              {1.5f, -0.25f, 0, 1}, {1, 1, INFINITY, 0.5f}, {0, 0, 0, 0}};
  // 8 texels by 6 colours make 48 pixels. The assertion below stops a new row from leaving a
  // partial group of four or outgrowing a span.
  constexpr int Count = int(std::size(Texels) * std::size(Colours));
  static_assert(Count % 4 == 0 && Count <= SpanPixels);
  // Every pixel of the span gets a (texel, colour) pair; neighbours in a
  // group of four are of different kinds.
  SpanColours In{}, Colour{};
  // The texel index runs fastest, the colour changes after each eight pixels. Pixel 13 gets texel
  // 13 % 8 = 5 and colour 13 / 8 = 1.
  for (int I = 0; I < Count; ++I) {
    const float* T = Texels[size_t(I) % std::size(Texels)];
    const float* C = Colours[size_t(I) / std::size(Texels)];
    In.R[I] = T[0], In.G[I] = T[1], In.B[I] = T[2], In.A[I] = T[3];
    Colour.R[I] = C[0], Colour.G[I] = C[1], Colour.B[I] = C[2], Colour.A[I] = C[3];
  }
  // Only one text of each 7 and 1 pair is run, since the last test shows that the two hold the
  // same characters.
  for (const char* Text : {ShaderTexts::OperatorTextureColourText7, ShaderTexts::OperatorTextureAlphaText,
                           ShaderTexts::OperatorPremulTextureColourText7, ShaderTexts::OperatorPremulTextureAlphaText}) {
    const auto F = Lookup(Text, "fragmentShader");
    ASSERT_TRUE(F);
    ASSERT_EQ(F->Kind(), FragmentKindTexture);
    ASSERT_TRUE(F->Traits().Span);
    // The span function works in place: Out enters holding the texels and leaves holding the
    // results. The copy keeps In intact for the single-pixel runs below.
    SpanColours Out = In;
    F->Traits().Span(Colour, Out, Count);
    for (int I = 0; I < Count; ++I) {
      const Float4 T{In.R[I], In.G[I], In.B[I], In.A[I]};
      FragmentContext C;
      C.Color = {Colour.R[I], Colour.G[I], Colour.B[I], Colour.A[I]};
      C.FixedSample = &T;
      const Float4 Want = F->Fragment()(C);
      const float Got[4] = {Out.R[I], Out.G[I], Out.B[I], Out.A[I]};
      const float Wanted[4] = {Want.X, Want.Y, Want.Z, Want.W};
      for (int K = 0; K < 4; ++K) {
        // Bit for bit, NaN included.
        uint32_t A, B;
        // The bits are compared as integers because float comparison would reject two equal NaNs
        // and accept 0 against -0.
        std::memcpy(&A, &Got[K], 4), std::memcpy(&B, &Wanted[K], 4);
        EXPECT_EQ(A, B) << "pixel " << I << " channel " << K << ": " << Got[K] << " vs " << Wanted[K];
      }
    }
  }
  // The sampling kinds declare their own samplers, the operators the bound one.
  EXPECT_TRUE(Lookup(ShaderTexts::RendererTextureText, "fragmentShader")->Traits().OwnSampler);
  // The texture program blends between mip levels, while the present program below stays on the
  // base level.
  EXPECT_EQ(Lookup(ShaderTexts::RendererTextureText, "fragmentShader")->Traits().OwnSampler->MipFilter,
            SamplerMipFilterLinear);
  EXPECT_EQ(Lookup(ShaderTexts::RendererPresentText, "fragmentShader")->Traits().OwnSampler->MipFilter,
            SamplerMipFilterNotMipmapped);
  EXPECT_FALSE(Lookup(ShaderTexts::OperatorTextureColourText7, "fragmentShader")->Traits().OwnSampler);
}

// Calls the vertex functions directly on hand-made buffers, first with valid bindings and then
// with one binding at a time made too short.
TEST(ShaderTexts, VertexStagesReadTheirRecordsAndBuffers) {
  Registered Guard;
  // The w of 7 in the second record must not reach the pixel stage's output, and its coordinates 9
  // and 8 show that the second pair is carried along.
  const VertexRecord V[2] = {{{1, 2, 3, 1}, {0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f, 0.8f}},
                             {{-50, 30, 60, 7}, {1, 0, 9, 8}, {1, 1, 1, 1}}};
  const uint32_t Size[2] = {200, 120};
  // Column-major: scale x by 2, y by 3, z by 4, then translate by (10, 20, 30).
  const float M[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 10, 20, 30, 1};
  // Binding 0 holds the vertex records, 1 the viewport size for the pixel stage, 2 the matrix for
  // the matrix stage. Lengths are in bytes and bound what a stage may read.
  StageBuffer B[MaxBufferBindings];
  B[0] = {reinterpret_cast<const uint8_t*>(V), sizeof(V)};
  B[1] = {reinterpret_cast<const uint8_t*>(Size), sizeof(Size)};
  B[2] = {reinterpret_cast<const uint8_t*>(M), sizeof(M)};
  VertexContext C;
  C.Buffers = B;
  C.VertexId = 1;
  VertexOut Out;
  // Pixel stage: x and y over half the viewport, z over its height, w 1.
  ASSERT_TRUE(Lookup(ShaderTexts::RendererFillText, "vertexShader")->Vertex()(C, Out));
  // Worked from record 1 and the 200 x 120 viewport: x is -50 / 100, y is 30 / 60, z is 60 / 120.
  EXPECT_FLOAT_EQ(Out.Position.X, -0.5f);
  EXPECT_FLOAT_EQ(Out.Position.Y, 0.5f);
  EXPECT_FLOAT_EQ(Out.Position.Z, 0.5f);
  EXPECT_FLOAT_EQ(Out.Position.W, 1.0f);
  // The second coordinate pair and the colour travel through unchanged.
  EXPECT_EQ(Out.TexCoord.Z, 9.0f);
  EXPECT_EQ(Out.TexCoord.W, 8.0f);
  EXPECT_EQ(Out.Color.X, 1.0f);
  // Matrix stage.
  C.VertexId = 0;
  ASSERT_TRUE(Lookup(ShaderTexts::OperatorColourText, "vertexShader")->Vertex()(C, Out));
  // Record 0 is (1, 2, 3, 1), so x is 1 * 2 + 10, y is 2 * 3 + 20 and z is 3 * 4 + 30.
  EXPECT_EQ(Out.Position.X, 12.0f);
  EXPECT_EQ(Out.Position.Y, 26.0f);
  EXPECT_EQ(Out.Position.Z, 42.0f);
  EXPECT_EQ(Out.Position.W, 1.0f);
  EXPECT_EQ(Out.TexCoord.Y, 0.2f);
  EXPECT_EQ(Out.Color.W, 0.8f);
  // Reads past a buffer fail instead of reading: a third vertex, a short matrix, no viewport.
  C.VertexId = 2;
  EXPECT_FALSE(Lookup(ShaderTexts::OperatorColourText, "vertexShader")->Vertex()(C, Out));
  // Back to a vertex that exists, so that the short matrix alone can cause the next failure.
  C.VertexId = 0;
  // 60 bytes are 15 floats, one fewer than the matrix needs.
  B[2].Length = 60;
  EXPECT_FALSE(Lookup(ShaderTexts::OperatorColourText, "vertexShader")->Vertex()(C, Out));
  // The vertex buffer is still whole, so the empty viewport is what makes the pixel stage refuse.
  B[1] = {};
  EXPECT_FALSE(Lookup(ShaderTexts::RendererPresentText, "vertexShader")->Vertex()(C, Out));
}

// Holds no Registered guard, because it walks through the states itself: nothing registered,
// renderer only, both groups, renderer only, nothing. It relies on earlier tests having
// unregistered theirs and leaves nothing registered behind.
TEST(ShaderTexts, TextsHoldTheirEntriesAndRegisterAndUnregisterAsAGroup) {
  const char* Renderer[] = {ShaderTexts::RendererColourText, ShaderTexts::RendererTextureText,
                            ShaderTexts::RendererFillText, ShaderTexts::RendererPresentText};
  const char* Operators[] = {ShaderTexts::OperatorTextureColourText7, ShaderTexts::OperatorTextureColourText1,
                             ShaderTexts::OperatorTextureAlphaText, ShaderTexts::OperatorColourText,
                             ShaderTexts::OperatorPremulTextureColourText7,
                             ShaderTexts::OperatorPremulTextureColourText1,
                             ShaderTexts::OperatorPremulTextureAlphaText};
  // These are checks on the text itself, so they pass before any registration.
  for (const char* T : Renderer) {
    const std::string S = T;
    EXPECT_NE(S.find("vertex VertexOut vertexShader("), std::string::npos);
    EXPECT_NE(S.find("fragment float4 fragmentShader("), std::string::npos);
    EXPECT_NE(S.find("[[buffer(0)]]"), std::string::npos);
    EXPECT_NE(S.find("[[buffer(1)]]"), std::string::npos);
  }
  for (const char* T : Operators) {
    const std::string S = T;
    EXPECT_NE(S.find("[[buffer(2)]]"), std::string::npos);
    EXPECT_NE(S.find("vertexShader"), std::string::npos);
    EXPECT_NE(S.find("fragmentShader"), std::string::npos);
  }
  // EXPECT_STREQ compares characters, not addresses: the two names of a pair may be separate
  // strings but must read the same.
  EXPECT_STREQ(ShaderTexts::OperatorTextureColourText7, ShaderTexts::OperatorTextureColourText1);
  EXPECT_STREQ(ShaderTexts::OperatorPremulTextureColourText7, ShaderTexts::OperatorPremulTextureColourText1);
  std::string Error;
  // With no group registered even a well-formed text is refused.
  EXPECT_FALSE(Library::MakeFromSource(ShaderTexts::RendererFillText, &Error));
  ShaderTexts::RegisterRendererTexts();
  for (const char* T : Renderer) EXPECT_TRUE(Lookup(T, "fragmentShader"));
  for (const char* T : Operators) EXPECT_FALSE(Library::MakeFromSource(T, nullptr)) << "operators are their own group";
  ShaderTexts::RegisterOperatorTexts();
  for (const char* T : Operators) EXPECT_TRUE(Lookup(T, "vertexShader"));
  // Taking the operators out must leave the renderer's texts working, which the check on the fill
  // text confirms.
  ShaderTexts::UnregisterOperatorTexts();
  for (const char* T : Operators) EXPECT_FALSE(Library::MakeFromSource(T, nullptr));
  EXPECT_TRUE(Library::MakeFromSource(ShaderTexts::RendererFillText, nullptr));
  ShaderTexts::UnregisterRendererTexts();
  for (const char* T : Renderer) EXPECT_FALSE(Library::MakeFromSource(T, nullptr));
}

}  // namespace
