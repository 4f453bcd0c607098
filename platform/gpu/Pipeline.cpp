#include "platform/gpu/Pipeline.h"

#include <cstring>

namespace platform::gpu {

namespace {
// A factor as K0 + K1 * source alpha: for alpha in 0..1 the very float
// FactorValue gives (1 + -a is 1 - a, 0 + 1 * a is a, 0 + 0 * a is 0).
void FactorTerms(BlendFactor F, float& K0, float& K1) {
  switch (F) {
    case BlendFactorZero: K0 = 0.0f, K1 = 0.0f; break;
    case BlendFactorSourceAlpha: K0 = 0.0f, K1 = 1.0f; break;
    case BlendFactorOneMinusSourceAlpha: K0 = 1.0f, K1 = -1.0f; break;
    default: K0 = 1.0f, K1 = 0.0f; break;
  }
}

bool Supported(BlendFactor F) {
  return F == BlendFactorZero || F == BlendFactorOne || F == BlendFactorSourceAlpha ||
         F == BlendFactorOneMinusSourceAlpha;
}
}  // namespace

std::shared_ptr<RenderPipelineState> RenderPipelineState::Make(const RenderPipelineDescriptor& D, std::string* Error) {
  auto Fail = [&](const char* Text) -> std::shared_ptr<RenderPipelineState> {
    if (Error) *Error = Text;
    return nullptr;
  };
  if (!D.VertexFunction || D.VertexFunction->Type() != FunctionTypeVertex) return Fail("vertex function not found");
  if (!D.FragmentFunction || D.FragmentFunction->Type() != FunctionTypeFragment)
    return Fail("fragment function not found");
  if (BytesPerPixel(D.ColorAttachments[0].Format) == 0) return Fail("colour attachment 0 has no colour format");
  for (const ColorAttachmentDescriptor& A : D.ColorAttachments) {
    if (A.RgbBlendOperation != BlendOperationAdd || A.AlphaBlendOperation != BlendOperationAdd)
      return Fail("unsupported blend operation");
    if (!Supported(A.SourceRGBBlendFactor) || !Supported(A.SourceAlphaBlendFactor) ||
        !Supported(A.DestinationRGBBlendFactor) || !Supported(A.DestinationAlphaBlendFactor))
      return Fail("unsupported blend factor");
  }
  auto P = std::shared_ptr<RenderPipelineState>(new RenderPipelineState());
  P->FDesc = D;
  P->FVertex = D.VertexFunction->Vertex();
  P->FFragment = D.FragmentFunction->Fragment();
  P->FTraits = D.FragmentFunction->Traits();
  return P;
}

void StoreSpanBGRA8(uint8_t* P, const BlendState& B, const SpanColours& Src, int N) {
  const int N4 = WholeLanes(N);
  alignas(16) uint32_t Words[SpanPixels];
  if (B.Enabled) {
    std::memcpy(Words, P, size_t(N) * 4);
    for (int I = N; I < N4; ++I) Words[I] = 0;
  }
  float SR0, SR1, SA0, SA1, DR0, DR1, DA0, DA1;
  FactorTerms(B.SrcRgb, SR0, SR1), FactorTerms(B.SrcAlpha, SA0, SA1);
  FactorTerms(B.DstRgb, DR0, DR1), FactorTerms(B.DstAlpha, DA0, DA1);
  // Two cases skip the destination: sources of all zeros where the
  // destination's factors at alpha 0 are one (0 + d / 255 * 1 stores d
  // again), and opaque sources where they are zero at alpha 1 (s * f + 0).
  const bool KeepUnderZero = DR0 == 1.0f && DA0 == 1.0f;
  const bool IgnoreUnderOpaque = DR0 + DR1 * 1.0f == 0.0f && DA0 + DA1 * 1.0f == 0.0f;
  for (int I = 0; I < N4; I += 4) {
    Lanes R = Clamp01(LoadLanes(Src.R + I)), G = Clamp01(LoadLanes(Src.G + I));
    Lanes Bl = Clamp01(LoadLanes(Src.B + I)), A = Clamp01(LoadLanes(Src.A + I));
    if (B.Enabled && KeepUnderZero && AllLanes((R == 0.0f) & (G == 0.0f) & (Bl == 0.0f) & (A == 0.0f))) continue;
    if (B.Enabled && IgnoreUnderOpaque && AllLanes(A == 1.0f)) {
      const float SR = SR0 + SR1 * 1.0f, SA = SA0 + SA1 * 1.0f;
      R = R * SR, G = G * SR, Bl = Bl * SR, A = A * SA;
    } else if (B.Enabled) {
      Lanes DR, DG, DB, DA;
      UnpackLanes(LoadWords(Words + I), DR, DG, DB, DA);
      const Lanes SR = SR0 + SR1 * A, SA = SA0 + SA1 * A, FR = DR0 + DR1 * A, FA = DA0 + DA1 * A;
      R = R * SR + DR * FR, G = G * SR + DG * FR, Bl = Bl * SR + DB * FR, A = A * SA + DA * FA;
    }
    const LaneWords Out = PackLanes(R, G, Bl, A);
    std::memcpy(Words + I, &Out, sizeof(Out));
  }
  std::memcpy(P, Words, size_t(N) * 4);
}

}  // namespace platform::gpu
