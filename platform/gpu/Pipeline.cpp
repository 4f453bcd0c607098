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

namespace {
[[gnu::always_inline]] inline uint32_t OverWord(uint32_t S, uint32_t D) {
  const uint32_t Keep = 255 - (S >> 24);
  uint32_t Out = 0;
  for (int Shift = 0; Shift < 32; Shift += 8) {
    const uint32_t T = (D >> Shift & 255) * Keep + 128;
    const uint32_t V = (S >> Shift & 255) + ((T + (T >> 8)) >> 8);
    Out |= (V < 255 ? V : 255) << Shift;
  }
  return Out;
}

#ifdef __SSE2__
// Two pixels' channels as 16-bit lanes: d * (255 - a) / 255 rounded, the
// division as (t + (t >> 8)) >> 8 with t = d * (255 - a) + 128, exact for
// t up to 255 * 255 + 128.
[[gnu::always_inline]] inline __m128i OverHalf(__m128i S16, __m128i D16) {
  __m128i A = _mm_shufflelo_epi16(S16, _MM_SHUFFLE(3, 3, 3, 3));
  A = _mm_shufflehi_epi16(A, _MM_SHUFFLE(3, 3, 3, 3));
  const __m128i Keep = _mm_xor_si128(A, _mm_set1_epi16(255));
  const __m128i T = _mm_add_epi16(_mm_mullo_epi16(D16, Keep), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(T, _mm_srli_epi16(T, 8)), 8);
}
[[gnu::always_inline]] inline __m128i OverFour(__m128i S, __m128i D) {
  const __m128i Zero = _mm_setzero_si128();
  const __m128i Lo = OverHalf(_mm_unpacklo_epi8(S, Zero), _mm_unpacklo_epi8(D, Zero));
  const __m128i Hi = OverHalf(_mm_unpackhi_epi8(S, Zero), _mm_unpackhi_epi8(D, Zero));
  return _mm_adds_epu8(S, _mm_packus_epi16(Lo, Hi));  // s + that, at most 255
}
[[gnu::always_inline]] inline __m128i Load16(const uint8_t* P) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
}
#endif
}  // namespace

bool StoreOverBytesBGRA8(uint8_t* P, const SpanColours& Src, int N) {
  alignas(16) uint32_t Words[SpanPixels];
  const Lanes Magic = Splat(12582912.0f);  // as RoundEvenSmall
  LaneMask Exact = LaneMask{} == 0;
  // The byte nearest to 255 v, taken when ByteLanes gives v back from it.
  auto Byte = [&](const float* From) __attribute__((always_inline)) {
    const Lanes V = LoadLanes(From);
    const LaneMask K = __builtin_convertvector(((V * 255.0f) + Magic) - Magic, LaneMask);
    const LaneMask InRange = (K >= 0) & (K <= 255);
    const LaneWords W = LaneWords(K & 255);
    Exact &= InRange & (ByteLanes(W) == V);
    return W;
  };
  const int N4 = WholeLanes(N);
  for (int I = 0; I < N4; I += 4) {
    const LaneWords Out = Byte(Src.B + I) | Byte(Src.G + I) << 8 | Byte(Src.R + I) << 16 | Byte(Src.A + I) << 24;
    std::memcpy(Words + I, &Out, sizeof(Out));
    if (!AllLanes(Exact)) return false;
  }
  StoreOverWordsBGRA8(P, reinterpret_cast<const uint8_t*>(Words), N);
  return true;
}

void StoreOverWordsBGRA8(uint8_t* P, const uint8_t* Src, int N) {
  int I = 0;
#ifdef __SSE2__
  for (; I + 8 <= N; I += 8) {
    uint8_t* D = P + size_t(I) * 4;
    const uint8_t* S = Src + size_t(I) * 4;
    const __m128i Out0 = OverFour(Load16(S), Load16(D)), Out1 = OverFour(Load16(S + 16), Load16(D + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D), Out0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D + 16), Out1);
  }
  for (; I + 4 <= N; I += 4) {
    uint8_t* D = P + size_t(I) * 4;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D), OverFour(Load16(Src + size_t(I) * 4), Load16(D)));
  }
#endif
  for (; I < N; ++I) {
    uint32_t S, D;
    std::memcpy(&S, Src + size_t(I) * 4, 4);
    std::memcpy(&D, P + size_t(I) * 4, 4);
    D = OverWord(S, D);
    std::memcpy(P + size_t(I) * 4, &D, 4);
  }
}

}  // namespace platform::gpu
