#pragma once
// Small scenes for the CPU renderer's tests: targets, pipelines from the
// registered program texts, quads in the pixel stage's coordinates, and one
// draw through a command buffer.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "drawing/metal/ShaderTexts.h"
#include "platform/gpu/Device.h"

namespace gputest {

using namespace platform::gpu;

struct Vertex {
  float P[4];
  float T[4];
  float C[4];
};
static_assert(sizeof(Vertex) == 48);

// The renderer and operator programs, registered while it lives.
class Programs {
 public:
  Programs() {
    ShaderTexts::RegisterRendererTexts();
    ShaderTexts::RegisterOperatorTexts();
  }
  ~Programs() {
    ShaderTexts::UnregisterOperatorTexts();
    ShaderTexts::UnregisterRendererTexts();
  }
};

// Fast paths on or off while it lives.
class FastPathsGuard {
 public:
  explicit FastPathsGuard(bool On) : FOld(FastPathsEnabled()) { SetFastPathsEnabled(On); }
  ~FastPathsGuard() { SetFastPathsEnabled(FOld); }

 private:
  bool FOld;
};

inline std::shared_ptr<Texture> MakeTexture(uint32_t W, uint32_t H, PixelFormat F = PixelFormatBGRA8Unorm,
                                            uint32_t Levels = 1) {
  TextureDescriptor D;
  D.Width = W, D.Height = H, D.Format = F, D.MipLevelCount = Levels;
  return Texture::Make(D);
}

inline std::vector<uint8_t> Bytes(const Texture& T, uint32_t Level = 0) {
  std::vector<uint8_t> Out(T.RowBytes(Level) * T.LevelHeight(Level));
  T.GetBytes(Out.data(), T.RowBytes(Level), 0, MakeRegion(0, 0, T.LevelWidth(Level), T.LevelHeight(Level)), Level);
  return Out;
}

// Success when two BGRA8 textures hold the same level-0 bytes; otherwise a
// failure naming the first pixel and byte that differ.
inline testing::AssertionResult SameBytes(const Texture& A, const Texture& B) {
  const std::vector<uint8_t> X = Bytes(A), Y = Bytes(B);
  if (X.size() != Y.size()) return testing::AssertionFailure() << "sizes differ";
  const size_t W = A.GetWidth();
  for (size_t I = 0; I < X.size(); ++I)
    if (X[I] != Y[I])
      return testing::AssertionFailure() << "pixel " << I / 4 % W << "," << I / 4 / W << " byte " << I % 4 << ": "
                                         << int(X[I]) << " against " << int(Y[I]);
  return testing::AssertionSuccess();
}

inline ColorAttachmentDescriptor Attachment(PixelFormat F, bool Blending, BlendFactor SrcRgb = BlendFactorOne,
                                            BlendFactor DstRgb = BlendFactorZero, BlendFactor SrcAlpha = BlendFactorOne,
                                            BlendFactor DstAlpha = BlendFactorZero) {
  ColorAttachmentDescriptor A;
  A.Format = F;
  A.BlendingEnabled = Blending;
  A.SourceRGBBlendFactor = SrcRgb, A.DestinationRGBBlendFactor = DstRgb;
  A.SourceAlphaBlendFactor = SrcAlpha, A.DestinationAlphaBlendFactor = DstAlpha;
  return A;
}

// The pipeline of a registered text; fails the test when it cannot be made.
inline std::shared_ptr<RenderPipelineState> MakePipeline(const char* Text, const ColorAttachmentDescriptor& A) {
  std::string Error;
  auto L = Library::MakeFromSource(Text, &Error);
  EXPECT_TRUE(L) << Error;
  if (!L) return nullptr;
  RenderPipelineDescriptor D;
  D.VertexFunction = L->NewFunction("vertexShader");
  D.FragmentFunction = L->NewFunction("fragmentShader");
  D.ColorAttachments[0] = A;
  auto P = RenderPipelineState::Make(D, &Error);
  EXPECT_TRUE(P) << Error;
  return P;
}

// A quad over [X0, X1) x [Y0, Y1) in target pixels (top-left origin), in the
// pixel stage's coordinates (centred, y up) on a W x H target: a 4-vertex
// strip top-left, bottom-left, top-right, bottom-right with the coordinate
// corners (U0, V0) and (U1, V1).
inline std::vector<Vertex> PixelQuad(float X0, float Y0, float X1, float Y1, uint32_t W, uint32_t H,
                                     const float (&Colour)[4], float U0 = 0, float V0 = 0, float U1 = 1,
                                     float V1 = 1) {
  const float L = X0 - float(W) / 2, R = X1 - float(W) / 2, T = float(H) / 2 - Y0, B = float(H) / 2 - Y1;
  auto Make = [&](float X, float Y, float U, float V) {
    return Vertex{{X, Y, 0, 1}, {U, V, 0, 0}, {Colour[0], Colour[1], Colour[2], Colour[3]}};
  };
  return {Make(L, T, U0, V0), Make(L, B, U0, V1), Make(R, T, U1, V0), Make(R, B, U1, V1)};
}

struct DrawCall {
  DrawCall() = default;
  DrawCall(std::shared_ptr<RenderPipelineState> P, std::vector<Vertex> V)
      : Pipeline(std::move(P)), Vertices(std::move(V)) {}
  std::shared_ptr<RenderPipelineState> Pipeline;
  std::vector<Vertex> Vertices;
  PrimitiveType Type = PrimitiveTypeTriangleStrip;
  std::shared_ptr<Texture> Tex;
  std::shared_ptr<SamplerState> Sampler;
  const float* Matrix = nullptr;  // 16 floats at buffer 2 when set
};

// Draws the calls in one render pass that loads Target; the command buffer's
// error. With View the pass draws through that viewport, whose size is then
// the pixel stage's size.
inline int32_t Draw(const std::shared_ptr<Texture>& Target, const std::vector<DrawCall>& Calls,
                    const Viewport* View = nullptr) {
  CommandBuffer CB;
  RenderPassDescriptor Pass;
  Pass.ColorAttachments[0].Tex = Target;
  Pass.ColorAttachments[0].Load = LoadActionLoad;
  RenderEncoder* E = CB.RenderCommandEncoder(Pass);
  if (View) E->SetViewport(*View);
  const uint32_t Size[2] = {View ? uint32_t(View->Width) : Target->GetWidth(),
                            View ? uint32_t(View->Height) : Target->GetHeight()};
  for (const DrawCall& C : Calls) {
    E->SetRenderPipelineState(C.Pipeline);
    E->SetVertexBytes(C.Vertices.data(), C.Vertices.size() * sizeof(Vertex), 0);
    E->SetVertexBytes(Size, sizeof(Size), 1);
    if (C.Matrix) E->SetVertexBytes(C.Matrix, 64, 2);
    E->SetFragmentTexture(C.Tex, 0);
    E->SetFragmentSamplerState(C.Sampler, 0);
    E->DrawPrimitives(C.Type, 0, uint32_t(C.Vertices.size()));
  }
  E->EndEncoding();
  CB.Commit();
  return CB.Error();
}

}  // namespace gputest
