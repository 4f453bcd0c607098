// The program registry standing in for the shader compiler.
#include <gtest/gtest.h>

#include "tests/platform/GpuTestSupport.h"

using namespace gputest;

namespace {

// Every vertex at the centre of the target.
bool AlwaysRead(const VertexContext&, VertexOut& Out) {
  // Clip x and y of 0 map to the middle of the viewport, so on a 1 x 1 target the point lands at
  // (0.5, 0.5), the centre of its single pixel.
  Out.Position = {0.0f, 0.0f, 0.5f, 1.0f};
  return true;
}
// In eight bits 0.5 is 127.5, a tie; the tests below expect it to store as 128, the even
// neighbour.
Float4 Half(const FragmentContext&) { return {0.5f, 0.5f, 0.5f, 0.5f}; }

TEST(gpu_Library, UnregisteredTextFailsToCompileWithADescription) {
  auto Dev = Device::CreateSystemDefaultDevice();
  std::string Error;
  EXPECT_FALSE(Dev->NewLibraryWithSource("fragment float4 f() { return 0; }", &Error));
  EXPECT_NE(Error.find("not registered"), std::string::npos) << Error;
  // A text differing by one character is another text.
  Programs P;
  // A copy of the same length with only its last character changed, so a lookup by length or
  // prefix would be caught. This needs a text that is not empty and does not already end in a
  // space.
  std::string Almost = ShaderTexts::RendererFillText;
  Almost.back() = ' ';
  // The first failure left its message here; without clearing, the check for a description below
  // could pass on the old one.
  Error.clear();
  EXPECT_FALSE(Dev->NewLibraryWithSource(Almost, &Error));
  EXPECT_FALSE(Error.empty());
  EXPECT_TRUE(Dev->NewLibraryWithSource(ShaderTexts::RendererFillText, &Error));
}

TEST(gpu_Library, MissingEntryIsNotFoundAndMakesNoPipeline) {
  const char* Text = "vertex-only test program";
  // Only the vertex entry is registered, so the text compiles and the gap shows first when the
  // fragment function is looked up.
  RegisterVertexFunction(Text, "vertexShader", AlwaysRead);
  auto Dev = Device::CreateSystemDefaultDevice();
  auto L = Dev->NewLibraryWithSource(Text, nullptr);
  ASSERT_TRUE(L);
  EXPECT_TRUE(L->NewFunction("vertexShader"));
  EXPECT_EQ(L->NewFunction("vertexShader"), L->NewFunction("vertexShader")) << "looked up once and kept";
  EXPECT_FALSE(L->NewFunction("fragmentShader"));
  RenderPipelineDescriptor D;
  D.VertexFunction = L->NewFunction("vertexShader");
  // The lookup gives null and the descriptor carries it along; the refusal comes when the pipeline
  // is made.
  D.FragmentFunction = L->NewFunction("fragmentShader");
  D.ColorAttachments[0].Format = PixelFormatBGRA8Unorm;
  std::string Error;
  EXPECT_FALSE(Dev->NewRenderPipelineState(D, &Error));
  EXPECT_EQ(Error, "fragment function not found");
  // A vertex function in the fragment slot is not a fragment function either.
  D.FragmentFunction = D.VertexFunction;
  EXPECT_FALSE(Dev->NewRenderPipelineState(D, &Error));
  UnregisterProgram(Text);
  EXPECT_FALSE(Dev->NewLibraryWithSource(Text, &Error)) << "unregistering removes the text";
}

TEST(gpu_Library, PipelinesArePerProgramFormatsAndBlending) {
  const char* Text = "half-grey test program";
  RegisterVertexFunction(Text, "vertexShader", AlwaysRead);
  RegisterFragmentFunction(Text, "fragmentShader", Half);
  auto Dev = Device::CreateSystemDefaultDevice();
  auto L = Dev->NewLibraryWithSource(Text, nullptr);
  RenderPipelineDescriptor D;
  D.VertexFunction = L->NewFunction("vertexShader");
  D.FragmentFunction = L->NewFunction("fragmentShader");
  // One descriptor serves all three pipelines and only its colour attachment changes between them,
  // so each pipeline has to keep its own copy of the settings.
  D.ColorAttachments[0] = Attachment(PixelFormatBGRA8Unorm, false);
  std::string Error;
  auto Opaque = Dev->NewRenderPipelineState(D, &Error);
  D.ColorAttachments[0] = Attachment(PixelFormatBGRA8Unorm, true, BlendFactorSourceAlpha,
                                     BlendFactorOneMinusSourceAlpha);
  auto Blended = Dev->NewRenderPipelineState(D, &Error);
  D.ColorAttachments[0] = Attachment(PixelFormatR8Unorm, false);
  auto Red8 = Dev->NewRenderPipelineState(D, &Error);
  ASSERT_TRUE(Opaque && Blended && Red8);
  // Changing the descriptor afterwards does not change a made pipeline.
  EXPECT_EQ(Opaque->Descriptor().ColorAttachments[0].Format, PixelFormatBGRA8Unorm);
  EXPECT_FALSE(Opaque->Descriptor().ColorAttachments[0].BlendingEnabled);

  // One full-target point per pipeline over white shows the blending each fixed.
  auto DrawWith = [&](const std::shared_ptr<RenderPipelineState>& Pipe, PixelFormat F) {
    auto Target = MakeTexture(1, 1, F);
    // Sized by the format, four bytes for BGRA8 and one for R8. With a single texel, the same size
    // is also the row length.
    std::vector<uint8_t> White(Target->BytesPerTexel(), 255);
    Target->ReplaceRegion(MakeRegion(0, 0, 1, 1), 0, White.data(), White.size());
    CommandBuffer CB;
    RenderPassDescriptor Pass;
    Pass.ColorAttachments[0].Tex = Target;
    // Loading keeps the white texel as the destination; the blended result expected below includes
    // its share.
    Pass.ColorAttachments[0].Load = LoadActionLoad;
    RenderEncoder* E = CB.RenderCommandEncoder(Pass);
    E->SetRenderPipelineState(Pipe);
    // The vertex function ignores its context, so no vertex buffer has to be bound.
    E->DrawPrimitives(PrimitiveTypePoint, 0, 1);
    E->EndEncoding();
    EXPECT_EQ(CB.Error(), 0);
    // The command buffer is never committed: the draw has already reached the texture when its
    // bytes are read.
    return Bytes(*Target);
  };
  // Without blending the white is replaced: 0.5 -> 127.5 -> 128 in all four channels.
  EXPECT_EQ(DrawWith(Opaque, PixelFormatBGRA8Unorm), (std::vector<uint8_t>{128, 128, 128, 128}));
  // Colour 0.5 * 0.5 + 1 * 0.5 = 0.75 -> 191.25 -> 191; alpha keeps (One, Zero): 0.5 -> 128.
  EXPECT_EQ(DrawWith(Blended, PixelFormatBGRA8Unorm), (std::vector<uint8_t>{191, 191, 191, 128}));
  EXPECT_EQ(DrawWith(Red8, PixelFormatR8Unorm), (std::vector<uint8_t>{128}));
  // A pipeline drawing into another format than its own is refused.
  auto Target = MakeTexture(1, 1, PixelFormatRGBA16Unorm);
  CommandBuffer CB;
  RenderPassDescriptor Pass;
  Pass.ColorAttachments[0].Tex = Target;
  RenderEncoder* E = CB.RenderCommandEncoder(Pass);
  E->SetRenderPipelineState(Opaque);
  E->DrawPrimitives(PrimitiveTypePoint, 0, 1);
  // The pipeline itself is valid, so the mismatch can only appear once it meets this pass, as an
  // error on the command buffer.
  EXPECT_NE(CB.Error(), 0);
  // The registry is shared beyond this test, so the text is taken out again.
  UnregisterProgram(Text);
}

}  // namespace
