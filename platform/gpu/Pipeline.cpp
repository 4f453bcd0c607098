#include "platform/gpu/Pipeline.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace platform::gpu {

namespace {

// Clamp01 lane by lane (NaN and -0 give 0). SSE's maximum and minimum
// are "a > b ? a : b" and "a < b ? a : b", Clamp01's own comparisons.
[[gnu::always_inline]] inline Lanes ClampLanes(Lanes V) {
#ifdef __SSE2__
  return Lanes(_mm_min_ps(_mm_max_ps(__m128(V), _mm_setzero_ps()), _mm_set1_ps(1.0f)));
#else
  return Select(V > 0.0f, Select(V < 1.0f, V, Splat(1.0f)), Splat(0.0f));
#endif
}

// UnitToByte lane by lane, packed into BGRA8 words.
[[gnu::always_inline]] inline LaneWords ToByteLanes(Lanes V) {
  const Lanes Magic = Splat(12582912.0f);  // as RoundEvenSmall
  return LaneWords(__builtin_convertvector(((ClampLanes(V) * 255.0f) + Magic) - Magic, LaneMask));
}
[[gnu::always_inline]] inline LaneWords PackLanes(Lanes R, Lanes G, Lanes B, Lanes A) {
  return ToByteLanes(B) | (ToByteLanes(G) << 8) | (ToByteLanes(R) << 16) | (ToByteLanes(A) << 24);
}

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
  float SR0, SR1, SA0, SA1, DR0, DR1, DA0, DA1;
  FactorTerms(B.SrcRgb, SR0, SR1), FactorTerms(B.SrcAlpha, SA0, SA1);
  FactorTerms(B.DstRgb, DR0, DR1), FactorTerms(B.DstAlpha, DA0, DA1);
  // Two cases skip the destination: sources of all zeros where the
  // destination's factors at alpha 0 are one (0 + d / 255 * 1 stores d
  // again), and opaque sources where they are zero at alpha 1 (s * f + 0).
  const bool KeepUnderZero = B.Enabled && DR0 == 1.0f && DA0 == 1.0f;
  const bool IgnoreUnderOpaque = !B.Enabled || (DR0 + DR1 * 1.0f == 0.0f && DA0 + DA1 * 1.0f == 0.0f);
  const float SR1A = B.Enabled ? SR0 + SR1 * 1.0f : 1.0f, SA1A = B.Enabled ? SA0 + SA1 * 1.0f : 1.0f;
  for (int I = 0; I < N; I += 4) {
    // A whole group in place; the last one, when short, through a copy.
    uint8_t Tail[16] = {};
    const int Count = N - I < 4 ? N - I : 4;
    uint8_t* Pixels = Count == 4 ? P + size_t(I) * 4 : Tail;
    if (Count < 4 && B.Enabled) std::memcpy(Tail, P + size_t(I) * 4, size_t(Count) * 4);
    Lanes R = ClampLanes(LoadLanes(Src.R + I)), G = ClampLanes(LoadLanes(Src.G + I));
    Lanes Bl = ClampLanes(LoadLanes(Src.B + I)), A = ClampLanes(LoadLanes(Src.A + I));
    if (KeepUnderZero && AllLanes((R == 0.0f) & (G == 0.0f) & (Bl == 0.0f) & (A == 0.0f))) continue;
    if (!B.Enabled) {
      // Stored as they are.
    } else if (IgnoreUnderOpaque && AllLanes(A == 1.0f)) {
      R = R * SR1A, G = G * SR1A, Bl = Bl * SR1A, A = A * SA1A;
    } else {
      Lanes DR, DG, DB, DA;
      UnpackLanes(LoadWords(Pixels), DR, DG, DB, DA);
      const Lanes SR = SR0 + SR1 * A, SA = SA0 + SA1 * A, FR = DR0 + DR1 * A, FA = DA0 + DA1 * A;
      R = R * SR + DR * FR, G = G * SR + DG * FR, Bl = Bl * SR + DB * FR, A = A * SA + DA * FA;
    }
    const LaneWords Out = PackLanes(R, G, Bl, A);
    std::memcpy(Pixels, &Out, sizeof(Out));
    if (Count < 4) std::memcpy(P + size_t(I) * 4, Tail, size_t(Count) * 4);
  }
}

}  // namespace platform::gpu
