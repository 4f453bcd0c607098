#include "platform/gpu/Pipeline.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/gpu/IntegerOver.h"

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

// UnitToByte lane by lane, packed into BGRA8 words. SSE2's conversion
// rounds to the nearest, ties to even, as RoundEvenSmall's sum does (both
// under the one rounding mode nothing here changes).
[[gnu::always_inline]] inline LaneWords ToByteLanes(Lanes V) {
#ifdef __SSE2__
  return LaneWords(_mm_cvtps_epi32(__m128(ClampLanes(V) * 255.0f)));
#else
  const Lanes Magic = Splat(12582912.0f);  // as RoundEvenSmall
  return LaneWords(__builtin_convertvector(((ClampLanes(V) * 255.0f) + Magic) - Magic, LaneMask));
#endif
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
// A channel of one colour blended over byte d in integer steps:
// round((P + d * Q) / 255) as (t + (t >> 8)) >> 8 with t = P + d * Q + 128,
// in 16-bit arithmetic as SSE2 does it. For a source and factors that are
// bytes over 255 the exact result is (P + d * Q) / 255 with P = s * sf * 255
// * 255 and Q = df * 255 whole numbers, never within 1/510 of a half.
inline uint8_t AffineByte(uint16_t P, uint16_t Q, uint16_t D) {
  const uint16_t T = uint16_t(P + D * Q + 128);
  return uint8_t(uint16_t(T + (T >> 8)) >> 8);
}

// Finds for each channel of Lut the (P, Q) of AffineByte giving the table's
// byte for every destination byte (tried on all 256): the colour and the
// factors as the nearest bytes over 255. False when a channel has none.
bool FindAffine(const BlendState& B, const Float4& Src, const uint8_t (&Lut)[4][256], uint16_t (&P)[4],
                uint16_t (&Q)[4]) {
  if (!B.Enabled) return false;
  const float SrcChannel[4] = {Src.Z, Src.Y, Src.X, Src.W};  // in BGRA order
  for (int C = 0; C < 4; ++C) {
    const bool Alpha = C == 3;
    const double S = double(SrcChannel[C]) * FactorValue(Alpha ? B.SrcAlpha : B.SrcRgb, Src.W);
    const double DF = FactorValue(Alpha ? B.DstAlpha : B.DstRgb, Src.W);
    const double PV = std::nearbyint(S * 255.0 * 255.0), QV = std::nearbyint(DF * 255.0);
    if (!(PV >= 0 && PV <= 65025 && QV >= 0 && QV <= 255)) return false;
    P[C] = uint16_t(PV), Q[C] = uint16_t(QV);
    for (int D = 0; D < 256; ++D)
      if (AffineByte(P[C], Q[C], uint16_t(D)) != Lut[C][D]) return false;
  }
  return true;
}

#ifdef KX_HAS_AVX2_KERNELS
// AffineByte's steps on eight pixels in 16-bit lanes: each 128-bit half
// holds two pixels' channels in BGRA order, as in the SSE2 loop.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i AffineEight(__m256i D, __m256i Mul, __m256i Add) {
  const __m256i Zero = _mm256_setzero_si256();
  __m256i Lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(D, Zero), Mul), Add);
  __m256i Hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(D, Zero), Mul), Add);
  Lo = _mm256_srli_epi16(_mm256_add_epi16(Lo, _mm256_srli_epi16(Lo, 8)), 8);
  Hi = _mm256_srli_epi16(_mm256_add_epi16(Hi, _mm256_srli_epi16(Hi, 8)), 8);
  return _mm256_packus_epi16(Lo, Hi);
}

// StoreAffine's whole groups of eight pixels with AVX2 (sixteen a step
// while they last); returns the pixels done.
__attribute__((target("avx2"))) size_t StoreAffineEight(uint8_t* Row, size_t N, const uint16_t (&P)[4],
                                                         const uint16_t (&Q)[4]) {
  const __m256i Mul = _mm256_setr_epi16(short(Q[0]), short(Q[1]), short(Q[2]), short(Q[3]), short(Q[0]), short(Q[1]),
                                        short(Q[2]), short(Q[3]), short(Q[0]), short(Q[1]), short(Q[2]), short(Q[3]),
                                        short(Q[0]), short(Q[1]), short(Q[2]), short(Q[3]));
  const short A0 = short(P[0] + 128), A1 = short(P[1] + 128), A2 = short(P[2] + 128), A3 = short(P[3] + 128);
  const __m256i Add = _mm256_setr_epi16(A0, A1, A2, A3, A0, A1, A2, A3, A0, A1, A2, A3, A0, A1, A2, A3);
  size_t I = 0;
  for (; I + 16 <= N; I += 16) {
    auto* At = reinterpret_cast<__m256i*>(Row + I * 4);
    const __m256i D0 = _mm256_loadu_si256(At), D1 = _mm256_loadu_si256(At + 1);
    _mm256_storeu_si256(At, AffineEight(D0, Mul, Add));
    _mm256_storeu_si256(At + 1, AffineEight(D1, Mul, Add));
  }
  for (; I + 8 <= N; I += 8) {
    auto* At = reinterpret_cast<__m256i*>(Row + I * 4);
    _mm256_storeu_si256(At, AffineEight(_mm256_loadu_si256(At), Mul, Add));
  }
  return I;
}
#endif

// A row of a colour blended as AffineByte does it: sixteen or eight pixels
// at a time with AVX2 where the processor has it, else eight or four with
// SSE2; the rest through the tables.
void StoreAffine(uint8_t* Row, size_t N, const uint16_t (&P)[4], const uint16_t (&Q)[4], const uint8_t (&Lut)[4][256]) {
  size_t I = 0;
#ifdef KX_HAS_AVX2_KERNELS
  if (N >= 8 && HasAvx2Kernels()) I = StoreAffineEight(Row, N, P, Q);
#endif
#ifdef __SSE2__
  const __m128i Mul = _mm_setr_epi16(short(Q[0]), short(Q[1]), short(Q[2]), short(Q[3]), short(Q[0]), short(Q[1]),
                                     short(Q[2]), short(Q[3]));
  const __m128i Add = _mm_setr_epi16(short(P[0] + 128), short(P[1] + 128), short(P[2] + 128), short(P[3] + 128),
                                     short(P[0] + 128), short(P[1] + 128), short(P[2] + 128), short(P[3] + 128));
  const __m128i Zero = _mm_setzero_si128();
  auto Half = [&](__m128i D16) { return RoundedDiv255(_mm_add_epi16(_mm_mullo_epi16(D16, Mul), Add)); };
  auto Four = [&](uint8_t* At) {
    const __m128i D = _mm_loadu_si128(reinterpret_cast<const __m128i*>(At));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(At),
                     _mm_packus_epi16(Half(_mm_unpacklo_epi8(D, Zero)), Half(_mm_unpackhi_epi8(D, Zero))));
  };
  for (; I + 8 <= N; I += 8) Four(Row + I * 4), Four(Row + I * 4 + 16);
  for (; I + 4 <= N; I += 4) Four(Row + I * 4);
#endif
  for (; I < N; ++I)
    for (int C = 0; C < 4; ++C) Row[I * 4 + size_t(C)] = Lut[C][Row[I * 4 + size_t(C)]];
}

#ifdef KX_HAS_AVX2_KERNELS
// ClampLanes and ToByteLanes on eight lanes: AVX's maximum, minimum and
// conversion are SSE's, lane by lane.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline Lanes8 ClampLanes(Lanes8 V) {
  return Lanes8(_mm256_min_ps(_mm256_max_ps(__m256(V), _mm256_setzero_ps()), _mm256_set1_ps(1.0f)));
}
[[gnu::always_inline]] __attribute__((target("avx2"))) inline LaneWords8 ToByteLanes(Lanes8 V) {
  return LaneWords8(_mm256_cvtps_epi32(__m256(ClampLanes(V) * 255.0f)));
}

// StoreSpanBGRA8's whole groups of eight pixels with AVX2: each group's
// case chosen over its eight lanes, then the same float operations lane by
// lane. Returns the pixels done.
__attribute__((target("avx2"))) int StoreSpanEight(uint8_t* P, const SpanStoreTerms& K, const SpanColours& Src,
                                                    int N, int From) {
  int I = 0;
  for (; I + 8 <= N; I += 8) {
    uint8_t* const Pixels = P + size_t(I) * 4;
    const int At = From + I;
    Lanes8 R = ClampLanes(LoadLanes8(Src.R + At)), G = ClampLanes(LoadLanes8(Src.G + At));
    Lanes8 Bl = ClampLanes(LoadLanes8(Src.B + At)), A = ClampLanes(LoadLanes8(Src.A + At));
    if (K.KeepUnderZero && AllLanes((R == 0.0f) & (G == 0.0f) & (Bl == 0.0f) & (A == 0.0f))) continue;
    if (!K.Enabled) {
      // Stored as they are.
    } else if (K.IgnoreUnderOpaque && AllLanes(A == 1.0f)) {
      R = R * K.SR1A, G = G * K.SR1A, Bl = Bl * K.SR1A, A = A * K.SA1A;
    } else {
      const LaneWords8 D = LoadWords8(Pixels);
      const Lanes8 DR = ByteLanes(D >> 16), DG = ByteLanes(D >> 8), DB = ByteLanes(D), DA = ByteLanes(D >> 24);
      if (K.Over) {
        const Lanes8 F = 1.0f - A;
        R = R + DR * F, G = G + DG * F, Bl = Bl + DB * F, A = A + DA * F;
      } else {
        const Lanes8 SR = K.SR0 + K.SR1 * A, SA = K.SA0 + K.SA1 * A, FR = K.DR0 + K.DR1 * A, FA = K.DA0 + K.DA1 * A;
        R = R * SR + DR * FR, G = G * SR + DG * FR, Bl = Bl * SR + DB * FR, A = A * SA + DA * FA;
      }
    }
    const LaneWords8 Out = ToByteLanes(Bl) | (ToByteLanes(G) << 8) | (ToByteLanes(R) << 16) | (ToByteLanes(A) << 24);
    std::memcpy(Pixels, &Out, sizeof(Out));
  }
  return I;
}
#endif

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

void ColourBlend::Make(const BlendState& B, const Float4& Src) {
  FConstant = true;
  for (int D = 0; D < 256; ++D) {
    const float U = ByteToUnit[D];
    uint8_t P[4];
    StoreBGRA8(P, B.Enabled ? Blend(B, Src, Float4{U, U, U, U}) : Src);
    for (int C = 0; C < 4; ++C) {
      FLut[C][D] = P[C];
      FConstant = FConstant && P[C] == FLut[C][0];
    }
  }
  FAffine = !FConstant && FindAffine(B, Src, FLut, FP, FQ);
}

void ColourBlend::Store(uint8_t* P, size_t N) const {
  if (FConstant) {
    const uint8_t Px[16] = {FLut[0][0], FLut[1][0], FLut[2][0], FLut[3][0], FLut[0][0], FLut[1][0],
                            FLut[2][0], FLut[3][0], FLut[0][0], FLut[1][0], FLut[2][0], FLut[3][0],
                            FLut[0][0], FLut[1][0], FLut[2][0], FLut[3][0]};
    size_t I = 0;
    for (; I + 4 <= N; I += 4) std::memcpy(P + I * 4, Px, 16);
    for (; I < N; ++I) std::memcpy(P + I * 4, Px, 4);
    return;
  }
  if (FAffine) return StoreAffine(P, N, FP, FQ, FLut);
  // A pixel a word at a time: one load and one store, so the stores do
  // not make the compiler load the table's bytes again.
  for (size_t I = 0; I < N * 4; I += 4) {
    uint32_t W;
    std::memcpy(&W, P + I, 4);
    W = uint32_t(FLut[0][W & 255]) | uint32_t(FLut[1][W >> 8 & 255]) << 8 | uint32_t(FLut[2][W >> 16 & 255]) << 16 |
        uint32_t(FLut[3][W >> 24]) << 24;
    std::memcpy(P + I, &W, 4);
  }
}

SpanStoreTerms MakeSpanStoreTerms(const BlendState& B) {
  SpanStoreTerms K;
  FactorTerms(B.SrcRgb, K.SR0, K.SR1), FactorTerms(B.SrcAlpha, K.SA0, K.SA1);
  FactorTerms(B.DstRgb, K.DR0, K.DR1), FactorTerms(B.DstAlpha, K.DA0, K.DA1);
  // Two cases skip the destination: sources of all zeros where the
  // destination's factors at alpha 0 are one (0 + d / 255 * 1 stores d
  // again), and opaque sources where they are zero at alpha 1 (s * f + 0).
  // Either way the bytes are those of the blend, so a group of four or of
  // eight may take them.
  K.KeepUnderZero = B.Enabled && K.DR0 == 1.0f && K.DA0 == 1.0f;
  K.IgnoreUnderOpaque = !B.Enabled || (K.DR0 + K.DR1 * 1.0f == 0.0f && K.DA0 + K.DA1 * 1.0f == 0.0f);
  K.SR1A = B.Enabled ? K.SR0 + K.SR1 * 1.0f : 1.0f;
  K.SA1A = B.Enabled ? K.SA0 + K.SA1 * 1.0f : 1.0f;
  K.Over = IsPremultipliedOver(B);
  K.Enabled = B.Enabled;
  return K;
}

void StoreSpanBGRA8(uint8_t* P, const BlendState& B, const SpanColours& Src, int N, int From) {
  StoreSpanBGRA8(P, MakeSpanStoreTerms(B), Src, N, From);
}

void StoreSpanBGRA8(uint8_t* P, const SpanStoreTerms& K, const SpanColours& Src, int N, int From) {
  const float SR0 = K.SR0, SR1 = K.SR1, SA0 = K.SA0, SA1 = K.SA1, DR0 = K.DR0, DR1 = K.DR1, DA0 = K.DA0, DA1 = K.DA1;
  const bool KeepUnderZero = K.KeepUnderZero, IgnoreUnderOpaque = K.IgnoreUnderOpaque, Over = K.Over;
  const float SR1A = K.SR1A, SA1A = K.SA1A;
  int First = 0;
#ifdef KX_HAS_AVX2_KERNELS
  if (N >= 8 && HasAvx2Kernels()) First = StoreSpanEight(P, K, Src, N, From);
#endif
  for (int I = First; I < N; I += 4) {
    // A whole group in place; the last one, when short, through a copy.
    uint8_t Tail[16] = {};
    const int Count = N - I < 4 ? N - I : 4;
    uint8_t* Pixels = Count == 4 ? P + size_t(I) * 4 : Tail;
    if (Count < 4 && K.Enabled) std::memcpy(Tail, P + size_t(I) * 4, size_t(Count) * 4);
    const int At = From + I;
    Lanes R = ClampLanes(LoadLanes(Src.R + At)), G = ClampLanes(LoadLanes(Src.G + At));
    Lanes Bl = ClampLanes(LoadLanes(Src.B + At)), A = ClampLanes(LoadLanes(Src.A + At));
    if (KeepUnderZero && AllLanes((R == 0.0f) & (G == 0.0f) & (Bl == 0.0f) & (A == 0.0f))) continue;
    if (!K.Enabled) {
      // Stored as they are.
    } else if (IgnoreUnderOpaque && AllLanes(A == 1.0f)) {
      R = R * SR1A, G = G * SR1A, Bl = Bl * SR1A, A = A * SA1A;
    } else if (Over) {
      // Source factors of 1 leave the source as it is (s * 1 is s).
      Lanes DR, DG, DB, DA;
      UnpackLanes(LoadWords(Pixels), DR, DG, DB, DA);
      const Lanes F = 1.0f - A;
      R = R + DR * F, G = G + DG * F, Bl = Bl + DB * F, A = A + DA * F;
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

bool PremultipliedWords(const uint8_t* Src, int N) {
  int I = 0;
#ifdef __SSE2__
  for (; I + 4 <= N; I += 4)
    if (!PremultipliedFour(Load16(Src + size_t(I) * 4))) return false;
#endif
  for (; I < N; ++I) {
    uint32_t W;
    std::memcpy(&W, Src + size_t(I) * 4, 4);
    if (!PremultipliedWord(W)) return false;
  }
  return true;
}

bool ZeroTexelsKeepDestination(SpanFunction Shade, const SpanColours& Colours, const BlendState& B) {
  SpanColours Zeros = {};
  if (Shade) Shade(Colours, Zeros, 4);
  return KeepsDestination(B, Clamp01(Float4{Zeros.R[0], Zeros.G[0], Zeros.B[0], Zeros.A[0]}));
}

KeptTexels FindKeptTexels(SpanFunction Shade, const Float4& Colour) {
  if (!Shade) return KeptTexels::NoTexels;
  BlendState Over;
  Over.Enabled = true;
  Over.SrcRgb = Over.SrcAlpha = BlendFactorOne;
  Over.DstRgb = Over.DstAlpha = BlendFactorOneMinusSourceAlpha;
  const SpanColours Colours = SplatColour(Colour);
  // Texel Word shaded to (R, G, B, A), stored over every destination byte
  // (in all four channels at once: each channel's result depends on its own
  // destination byte) by the float steps and by the integer store.
  auto StoresAsItself = [&](uint32_t Word, float R, float G, float B, float A) {
    SpanColours S;
    alignas(16) uint32_t Src[SpanPixels], Float[SpanPixels], Int[SpanPixels];
    for (int I = 0; I < SpanPixels; ++I) S.R[I] = R, S.G[I] = G, S.B[I] = B, S.A[I] = A, Src[I] = Word;
    for (int D0 = 0; D0 < 256; D0 += SpanPixels) {
      for (int I = 0; I < SpanPixels; ++I) Float[I] = Int[I] = uint32_t(D0 + I) * 0x01010101u;
      StoreSpanBGRA8(reinterpret_cast<uint8_t*>(Float), Over, S, SpanPixels);
      StoreOverWordsBGRA8(reinterpret_cast<uint8_t*>(Int), reinterpret_cast<const uint8_t*>(Src), SpanPixels);
      if (std::memcmp(Float, Int, sizeof(Float)) != 0) return false;
    }
    return true;
  };
  // The premultiplied pairs (channel at most alpha) first, then the others;
  // each pass stops at its first pair that does not hold.
  for (const bool Premultiplied : {true, false}) {
    for (int A = 0; A < 256; ++A)
      for (int C0 = 0; C0 < 256; C0 += SpanPixels) {
        if (Premultiplied ? C0 > A : C0 + SpanPixels - 1 <= A) continue;
        SpanColours T;
        for (int I = 0; I < SpanPixels; ++I)
          T.R[I] = T.G[I] = T.B[I] = ByteToUnit[C0 + I], T.A[I] = ByteToUnit[A];
        Shade(Colours, T, SpanPixels);
        for (int I = 0; I < SpanPixels; ++I) {
          const int C = C0 + I;
          if ((C <= A) != Premultiplied) continue;
          const float Byte = ByteToUnit[C];
          // The texel as it was: the integer store's own proof covers it.
          if (T.R[I] == Byte && T.G[I] == Byte && T.B[I] == Byte && T.A[I] == ByteToUnit[A]) continue;
          const uint32_t Word = uint32_t(A) << 24 | uint32_t(C) * 0x010101u;
          if (!StoresAsItself(Word, T.R[I], T.G[I], T.B[I], T.A[I]))
            return Premultiplied ? KeptTexels::NoTexels : KeptTexels::PremultipliedTexels;
        }
      }
  }
  return KeptTexels::AllTexels;
}

RenderPipelineState::KeptSlot& RenderPipelineState::KeptFor(const Float4& C) const {
  for (int I = 0; I < FKeptCount; ++I)
    if (std::memcmp(&FKept[I].Colour, &C, sizeof(C)) == 0) return FKept[I];
  KeptSlot& S = FKept[FKeptNext];
  S = KeptSlot{C};
  FKeptNext = (FKeptNext + 1) % KeptSlots;
  if (FKeptCount < KeptSlots) ++FKeptCount;
  return S;
}

KeptTexels RenderPipelineState::TexelsKeptOver(const Float4& C) const {
  if (FTraits.Kind != FragmentKindTexture || !FTraits.ChannelWise || !FTraits.Span) return KeptTexels::NoTexels;
  KeptSlot& S = KeptFor(C);
  if (S.Kept < 0) S.Kept = int8_t(FindKeptTexels(FTraits.Span, C));
  return KeptTexels(S.Kept);
}

KeptTexels RenderPipelineState::TexelsKeptOverAfter(const Float4& C, uint64_t Texels) const {
  if (FTraits.Kind != FragmentKindTexture || !FTraits.ChannelWise || !FTraits.Span) return KeptTexels::NoTexels;
  KeptSlot& S = KeptFor(C);
  if (S.Kept < 0) {
    S.Asked += Texels;
    if (S.Asked < ProofTexels) return KeptTexels::NoTexels;
    S.Kept = int8_t(FindKeptTexels(FTraits.Span, C));
  }
  return KeptTexels(S.Kept);
}

bool RenderPipelineState::UniformOpaqueKept(const Float4& C) const {
  const bool Shaded = FTraits.Kind == FragmentKindTexture && FTraits.ChannelWise && FTraits.Span;
  if (FTraits.Kind != FragmentKindSample && !Shaded) return false;
  KeptSlot& S = KeptFor(C);
  if (S.Uniform < 0) S.Uniform = FindUniformOpaqueKept(FTraits.Span, C, BlendOf(FDesc.ColorAttachments[0]));
  return S.Uniform != 0;
}

const UniformSample& UniformSampleValues(int K) {
  static const std::array<UniformSample, 256> Table = [] {
    // Adds V to S once; more values than fit leave the set unknown (Count -1).
    auto Add = [](UniformSample& S, float V) {
      if (S.Count < 0 || std::find(S.Values, S.Values + S.Count, V) != S.Values + S.Count) return;
      if (S.Count == int(std::size(S.Values))) {
        S.Count = -1;
        return;
      }
      S.Values[S.Count++] = V;
    };
    std::array<UniformSample, 256> T;
    for (int B = 0; B < 256; ++B) {
      // The horizontal blends, then each blended with itself vertically (a
      // uniform block's two rows blend alike).
      UniformSample Rows;
      const float T0 = ByteToUnit[B];
      for (int J = 0; J < 256; ++J) {
        const float F = float(J) / 256.0f, G = 1.0f - F;
        Add(Rows, T0 * G + T0 * F);
      }
      if (Rows.Count < 0) T[size_t(B)].Count = -1;
      for (int I = 0; I < Rows.Count; ++I)
        for (int J = 0; J < 256; ++J) {
          const float F = float(J) / 256.0f, G = 1.0f - F, H = Rows.Values[I];
          Add(T[size_t(B)], H * G + H * F);
        }
    }
    return T;
  }();
  return Table[size_t(K)];
}

bool FindUniformOpaqueKept(SpanFunction Shade, const Float4& Colour, const BlendState& B) {
  const SpanColours Colours = SplatColour(Colour);
  SpanColours S;
  // Every (byte, sample value) pair, a span at a time; the same value in
  // red, green and blue tries each channel with its own colour.
  alignas(16) uint32_t Want[SpanPixels], Low[SpanPixels], High[SpanPixels];
  int N = 0;
  auto Check = [&] {
    if (Shade) Shade(Colours, S, WholeLanes(N));
    for (int I = 0; I < N; ++I) Low[I] = 0, High[I] = 0xffffffffu;
    StoreSpanBGRA8(reinterpret_cast<uint8_t*>(Low), B, S, N);
    StoreSpanBGRA8(reinterpret_cast<uint8_t*>(High), B, S, N);
    const bool Kept = std::memcmp(Low, Want, size_t(N) * 4) == 0 && std::memcmp(High, Want, size_t(N) * 4) == 0;
    N = 0;
    S = {};
    return Kept;
  };
  S = {};
  for (int K = 0; K < 256; ++K) {
    const UniformSample& U = UniformSampleValues(K);
    if (U.Count < 0) return false;
    for (int I = 0; I < U.Count; ++I) {
      S.R[N] = S.G[N] = S.B[N] = U.Values[I], S.A[N] = 1.0f;
      Want[N++] = 0xff000000u | uint32_t(K) * 0x010101u;
      if (N == SpanPixels && !Check()) return false;
    }
  }
  return N == 0 || Check();
}

struct RenderPipelineState::ColourCache {
  static constexpr int Slots = 64;
  Float4 Key[Slots];
  ColourBlend Table[Slots];
  int Count = 0, Next = 0, Last = 0;
};

RenderPipelineState::~RenderPipelineState() = default;

const ColourBlend& RenderPipelineState::ColourTable(const Float4& Src) const {
  if (!FColours) FColours = std::make_unique<ColourCache>();
  ColourCache& C = *FColours;
  // Compared bit for bit: -0 and 0, or two NaNs, may store differently.
  auto Same = [&](int I) { return std::memcmp(&C.Key[I], &Src, sizeof(Src)) == 0; };
  if (C.Count > 0 && Same(C.Last)) return C.Table[C.Last];
  for (int I = 0; I < C.Count; ++I)
    if (Same(I)) return C.Table[C.Last = I];
  const int I = C.Next;
  C.Next = (C.Next + 1) % ColourCache::Slots;
  if (C.Count < ColourCache::Slots) ++C.Count;
  C.Key[I] = Src;
  C.Table[I].Make(BlendOf(FDesc.ColorAttachments[0]), Src);
  return C.Table[C.Last = I];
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
