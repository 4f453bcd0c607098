// The renderer's fast paths for the draws a 2D scene is made of: an
// axis-aligned rectangle of one colour, and an axis-aligned rectangle whose
// pixel centres fall on the texel centres of texture 0 at scale 1 (a glyph,
// a style image, the back buffer's copy onto the drawable).
//
// Invariant: a fast path writes the bytes the general path would. It covers
// the pixels the two triangles would (centres in [x0, x1) x [y0, y1) under
// the top-left rule), takes as the sample the very texel the sampler would
// return at an exact texel centre, shades it with the program's span form
// (the per-pixel function's operations, see Library.h) and blends and
// stores with the same operations as the general path; a texel whose
// result is the same word over every destination (found once per draw
// through those operations) is stored as that word. Anything it cannot prove (culling,
// clipping, varying colours, scale other than 1, texels outside the
// texture, formats other than BGRA8) goes to the general path. The pipeline
// tests check this on seeded scenes.

#include <cmath>
#include <cstring>
#include <optional>

#include "platform/gpu/Device.h"
#include "platform/gpu/IntegerOver.h"
#include "platform/gpu/Rasterizer.h"

namespace platform::gpu {

namespace {

constexpr int64_t SubOne = 256;

int64_t FloorDiv(int64_t A, int64_t B) {
  const int64_t Q = A / B;
  return (A % B != 0 && A < 0) ? Q - 1 : Q;
}
int64_t CeilDiv(int64_t A, int64_t B) { return -FloorDiv(-A, B); }

#ifdef KX_HAS_AVX2_KERNELS
// Texels of a row the integer store keeps (all of them, or with AllKept
// false the premultiplied ones), eight at a time: transparent black leaves
// the destination, opaque texels store themselves, the rest take the
// integer source-over. Stops at the first group of eight with a texel it
// does not keep, or before a last group shorter than eight; returns the
// texels done.
__attribute__((target("avx2"))) size_t KeptEightAtATime(uint8_t* D, const uint8_t* T, size_t N, bool AllKept) {
  const __m256i AlphaBits = _mm256_set1_epi32(int(0xFF000000u));
  size_t X = 0;
  for (; X + 8 <= N; X += 8) {
    const __m256i S = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(T + X * 4));
    if (_mm256_testz_si256(S, S)) continue;
    auto* At = reinterpret_cast<__m256i*>(D + X * 4);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(S, AlphaBits), AlphaBits)) == -1)
      _mm256_storeu_si256(At, S);
    else if (AllKept || PremultipliedEight(S))
      _mm256_storeu_si256(At, OverEight(S, _mm256_loadu_si256(At)));
    else
      break;
  }
  return X;
}
const bool HasAvx2 = __builtin_cpu_supports("avx2");
#endif

struct RectShape {
  int64_t XF[2], YF[2];  // the two snapped columns and rows, in order
};

// True when the triangles of V (a 4-vertex strip or a 6-vertex list) are two
// halves of one axis-aligned rectangle.
bool FindRect(const std::vector<VertexOut>& V, PrimitiveType Type, const Viewport& VP, RectShape& R) {
  int Tri[2][3];
  if (Type == PrimitiveTypeTriangleStrip && V.size() == 4) {
    const int T[2][3] = {{0, 1, 2}, {2, 1, 3}};
    std::memcpy(Tri, T, sizeof(Tri));
  } else if (Type == PrimitiveTypeTriangle && V.size() == 6) {
    const int T[2][3] = {{0, 1, 2}, {3, 4, 5}};
    std::memcpy(Tri, T, sizeof(Tri));
  } else {
    return false;
  }
  int64_t XF[6], YF[6];
  for (size_t I = 0; I < V.size(); ++I) {
    const Float4& P = V[I].Position;
    if (P.W != 1.0f || !(P.X >= -1.0f && P.X <= 1.0f && P.Y >= -1.0f && P.Y <= 1.0f && P.Z >= 0.0f && P.Z <= 1.0f))
      return false;
    SnapToWindow(P, VP, XF[I], YF[I]);
  }
  R.XF[0] = R.XF[1] = XF[0];
  R.YF[0] = R.YF[1] = YF[0];
  for (size_t I = 1; I < V.size(); ++I) {
    if (XF[I] != R.XF[0]) {
      if (R.XF[1] != R.XF[0] && XF[I] != R.XF[1]) return false;
      R.XF[1] = XF[I];
    }
    if (YF[I] != R.YF[0]) {
      if (R.YF[1] != R.YF[0] && YF[I] != R.YF[1]) return false;
      R.YF[1] = YF[I];
    }
  }
  if (R.XF[0] == R.XF[1] || R.YF[0] == R.YF[1]) return false;
  // Each triangle holds three distinct corners; the two corners they miss are opposite.
  int Missing[2];
  for (int T = 0; T < 2; ++T) {
    int Seen = 0;
    for (int K = 0; K < 3; ++K) {
      const int I = Tri[T][K];
      Seen |= 1 << ((XF[I] == R.XF[1]) + 2 * (YF[I] == R.YF[1]));
    }
    if (__builtin_popcount(unsigned(Seen)) != 3) return false;
    Missing[T] = __builtin_ctz(unsigned(~Seen & 15));
  }
  if ((Missing[0] ^ Missing[1]) != 3) return false;
  if (R.XF[0] > R.XF[1]) std::swap(R.XF[0], R.XF[1]);
  if (R.YF[0] > R.YF[1]) std::swap(R.YF[0], R.YF[1]);
  return true;
}

// The texel offset (texel = pixel + Offset) when the coordinates of every
// vertex map its window position onto texel space at scale 1 and whole texels.
bool TexelOffset(const std::vector<VertexOut>& V, const Viewport& VP, const Texture& T, int64_t& OX, int64_t& OY) {
  if (V.empty()) return false;
  for (size_t I = 0; I < V.size(); ++I) {
    int64_t XF, YF;
    SnapToWindow(V[I].Position, VP, XF, YF);
    const double DX = double(V[I].TexCoord.X) * T.GetWidth() * SubOne - double(XF);
    const double DY = double(V[I].TexCoord.Y) * T.GetHeight() * SubOne - double(YF);
    const double RX = std::nearbyint(DX / SubOne), RY = std::nearbyint(DY / SubOne);
    if (std::fabs(DX - RX * SubOne) > 1.0 / 16 || std::fabs(DY - RY * SubOne) > 1.0 / 16) return false;
    if (I == 0) {
      OX = int64_t(RX), OY = int64_t(RY);
    } else if (OX != int64_t(RX) || OY != int64_t(RY)) {
      return false;
    }
  }
  return true;
}

// The results of single texels whose blend does not read the destination
// (an opaque result under zero destination factors, or no blending), found
// through the draw's own span stages and kept for the draw: the body of one
// colour that icons and glyphs have is then stored word by word.
class FixedTexels {
 public:
  FixedTexels(const BlendState& B, FragmentKind Kind, SpanFunction Shade, const SpanColours& Colours)
      : FBlend(B), FKind(Kind), FShade(Shade), FColours(Colours) {}

  // True, with the stored word in Out, when texel W's result is the same on
  // every destination.
  bool Find(uint32_t W, uint32_t& Out) {
    // Under blending only an opaque texel can give an opaque result worth
    // asking about; others are shaded as usual.
    if (FBlend.Enabled && (W >> 24) != 255) return false;
    const size_t Slot = (W * 0x9E3779B1u) >> 26;
    if (FState[Slot] == Unknown || FKey[Slot] != W) {
      FKey[Slot] = W;
      FState[Slot] = Compute(W, FValue[Slot]) ? Fixed : Varies;
    }
    Out = FValue[Slot];
    return FState[Slot] == Fixed;
  }

 private:
  enum : uint8_t { Unknown, Fixed, Varies };
  static constexpr size_t Slots = 64;

  bool Compute(uint32_t W, uint32_t& Out) const {
    SpanColours T;
    const uint32_t Words[4] = {W, W, W, W};
    Lanes R, G, Bl, A;
    UnpackLanes(LoadWords(Words), R, G, Bl, A);
    StoreLanes(T.R, R), StoreLanes(T.G, G), StoreLanes(T.B, Bl), StoreLanes(T.A, A);
    if (FKind == FragmentKindTexture) FShade(FColours, T, 4);
    const float Alpha = Clamp01(Float4{T.R[0], T.G[0], T.B[0], T.A[0]}).W;
    if (FBlend.Enabled && (FactorValue(FBlend.DstRgb, Alpha) != 0.0f || FactorValue(FBlend.DstAlpha, Alpha) != 0.0f))
      return false;
    // Stored over the darkest and the brightest destination: the factors
    // are not negative, so equal words mean every destination gives them.
    uint32_t Dark[4] = {}, Bright[4] = {~0u, ~0u, ~0u, ~0u};
    StoreSpanBGRA8(reinterpret_cast<uint8_t*>(Dark), FBlend, T, 4);
    StoreSpanBGRA8(reinterpret_cast<uint8_t*>(Bright), FBlend, T, 4);
    Out = Dark[0];
    return Dark[0] == Bright[0];
  }

  const BlendState& FBlend;
  FragmentKind FKind;
  SpanFunction FShade;
  const SpanColours& FColours;
  uint32_t FKey[Slots] = {}, FValue[Slots] = {};
  uint8_t FState[Slots] = {};
};

// True when under blending B every opaque texel stores itself over every
// destination (a sample taken as it is, such as the back buffer's copy onto
// the drawable): tried on every byte value of each channel over the darkest
// and the brightest destination, through the span store itself. A channel's
// result depends on its own value and the alpha only, and the factors are
// not negative, so this covers every opaque texel and destination.
bool OpaqueTexelsStoreThemselves(const BlendState& B) {
  alignas(16) uint32_t In[256], Dark[256], Bright[256];
  SpanColours T;
  for (int Part = 0; Part < 256; Part += SpanPixels) {
    for (int I = 0; I < SpanPixels; ++I) {
      const uint32_t V = uint32_t(Part + I);
      In[Part + I] = 0xFF000000u | V << 16 | V << 8 | V;
      Dark[Part + I] = 0, Bright[Part + I] = ~0u;
    }
    for (int I = 0; I < SpanPixels; I += 4) {
      Lanes R, G, Bl, A;
      UnpackLanes(LoadWords(In + Part + I), R, G, Bl, A);
      StoreLanes(T.R + I, R), StoreLanes(T.G + I, G), StoreLanes(T.B + I, Bl), StoreLanes(T.A + I, A);
    }
    StoreSpanBGRA8(reinterpret_cast<uint8_t*>(Dark + Part), B, T, SpanPixels);
    StoreSpanBGRA8(reinterpret_cast<uint8_t*>(Bright + Part), B, T, SpanPixels);
  }
  return std::memcmp(In, Dark, sizeof(In)) == 0 && std::memcmp(In, Bright, sizeof(In)) == 0;
}

}  // namespace

bool RenderEncoder::TryFastRect(const std::vector<VertexOut>& V, PrimitiveType Type) {
  const RenderPassColorAttachment& A0 = FPass.ColorAttachments[0];
  Texture& Target = *A0.Tex;
  const FragmentKind Kind = FPipeline->Kind();
  if (FCull != CullModeNone || Target.GetPixelFormat() != PixelFormatBGRA8Unorm) return false;
  if (Kind != FragmentKindColour && Kind != FragmentKindSample && Kind != FragmentKindTexture) return false;
  RectShape R;
  if (!FindRect(V, Type, FViewport, R)) return false;
  for (const VertexOut& O : V)
    if (std::memcmp(&O.Color, &V[0].Color, sizeof(Float4)) != 0) return false;

  // Pixels whose centre lies in the half-open rectangle, within the scissor.
  const PixelRect S = ViewportScissor(FViewport, Target.LevelWidth(A0.Level), Target.LevelHeight(A0.Level));
  const int64_t PX0 = std::max<int64_t>(CeilDiv(R.XF[0] - SubOne / 2, SubOne), S.X0);
  const int64_t PX1 = std::min<int64_t>(CeilDiv(R.XF[1] - SubOne / 2, SubOne), S.X1);
  const int64_t PY0 = std::max<int64_t>(CeilDiv(R.YF[0] - SubOne / 2, SubOne), S.Y0);
  const int64_t PY1 = std::min<int64_t>(CeilDiv(R.YF[1] - SubOne / 2, SubOne), S.Y1);
  const BlendState B = BlendOf(FPipeline->Descriptor().ColorAttachments[0]);
  const size_t Stride = Target.RowBytes(A0.Level);
  uint8_t* Base = Target.LevelBytes(A0.Level);

  FragmentContext F;
  F.Color = V[0].Color;
  Texture* Textures[MaxTextureBindings];
  const SamplerState* Samplers[MaxSamplerBindings];
  for (uint32_t I = 0; I < MaxTextureBindings; ++I) Textures[I] = FTextures[I].get();
  for (uint32_t I = 0; I < MaxSamplerBindings; ++I) Samplers[I] = FSamplers[I].get();
  F.Textures = Textures;
  F.Samplers = Samplers;

  if (Kind == FragmentKindColour) {
    if (PX0 >= PX1 || PY0 >= PY1) return true;
    const ColourBlend& Table = FPipeline->ColourTable(Clamp01(FPipeline->Fragment()(F)));
    const size_t N = size_t(PX1 - PX0);
    uint8_t* First = Base + size_t(PY0) * Stride + size_t(PX0) * 4;
    if (Table.Constant()) {
      // One row of the pixel, copied to the other rows.
      Table.Store(First, N);
      for (int64_t Y = PY0 + 1; Y < PY1; ++Y) std::memcpy(First + size_t(Y - PY0) * Stride, First, N * 4);
      return true;
    }
    for (int64_t Y = PY0; Y < PY1; ++Y) Table.Store(First + size_t(Y - PY0) * Stride, N);
    return true;
  }

  const Texture* Src = FTextures[0].get();
  // Up to 4096 texels a side the general path's float coordinates land on
  // texel centres exactly (see Sampler.h); beyond, leave it to that path.
  if (!Src || Src->GetPixelFormat() != PixelFormatBGRA8Unorm || Src->GetTextureType() != TextureType2D ||
      Src->GetWidth() > 4096 || Src->GetHeight() > 4096)
    return false;
  int64_t OX = 0, OY = 0;
  if (!TexelOffset(V, FViewport, *Src, OX, OY)) return false;
  if (PX0 >= PX1 || PY0 >= PY1) return true;
  if (PX0 + OX < 0 || PX1 + OX > Src->GetWidth() || PY0 + OY < 0 || PY1 + OY > Src->GetHeight()) return false;
  if (Src == &Target) return false;  // reading what the draw writes: leave it to the general path

  const size_t SrcStride = Src->RowBytes(0);
  const uint8_t* SrcBase = Src->LevelBytes(0);
  // A sample that is the whole result, written without blending, is the texel itself.
  const bool Copy = Kind == FragmentKindSample && !B.Enabled;
  const size_t N = size_t(PX1 - PX0);
  if (Copy) {
    for (int64_t Y = PY0; Y < PY1; ++Y)
      std::memcpy(Base + size_t(Y) * Stride + size_t(PX0) * 4,
                  SrcBase + size_t(Y + OY) * SrcStride + size_t(PX0 + OX) * 4, N * 4);
    return true;
  }
  // Otherwise row by row in spans: the texels are the samples; the
  // program's span function shades them with the quad's colour, then they
  // are blended and stored, four pixels at a time.
  const SpanFunction Shade = FPipeline->Traits().Span;
  if (Kind == FragmentKindTexture && !Shade) return false;
  // Premultiplied source-over of sources that are bytes over 255 needs no
  // float steps (StoreOverWordsBGRA8). A sample is the texel; a channel-wise
  // program's shading is known from every (channel, alpha) pair to store
  // as the texel for all texels, premultiplied ones or none.
  const bool Over = IsPremultipliedOver(B);
  const uint64_t Drawn = uint64_t(N) * uint64_t(PY1 - PY0);
  const KeptTexels Kept = !Over                          ? KeptTexels::NoTexels
                          : Kind == FragmentKindSample   ? KeptTexels::AllTexels
                          : Kind == FragmentKindTexture ? FPipeline->TexelsKeptOverAfter(F.Color, Drawn)
                                                         : KeptTexels::NoTexels;
  // What the runs below need, made at the first run: a draw whose texels
  // are all kept needs none of it.
  SpanColours Texels, Colours, Taken;
  bool PassZeros = false, CopyOpaque = false;
  std::optional<FixedTexels> Fixed;
  auto Prepare = [&] {
    Colours = SplatColour(F.Color);
    PassZeros = ZeroTexelsKeepDestination(Kind == FragmentKindTexture ? Shade : nullptr, Colours, B);
    Fixed.emplace(B, Kind, Shade, Colours);
    // Opaque texels that store themselves: runs of them are copied. An
    // opaque texel is premultiplied and the integer store gives it back.
    CopyOpaque = Kept != KeptTexels::NoTexels || (Kind == FragmentKindSample && OpaqueTexelsStoreThemselves(B));
  };
  // The texels [From, To) of a row (D, T): transparent black passed over,
  // texels of a fixed result stored as it, opaque runs copied, other runs
  // of up to a span shaded and blended.
  auto StoreRuns = [&](uint8_t* D, const uint8_t* T, size_t From, size_t To) {
    if (!Fixed) Prepare();
    auto Word = [&](size_t X) {
      uint32_t W;
      std::memcpy(&W, T + X * 4, 4);
      return W;
    };
    // Texels passed over or of a fixed result one by one; runs of the
    // others, up to a span, shaded and blended.
    uint32_t Out = 0;
    for (size_t X = From; X < To;) {
      const uint32_t W = Word(X);
      if (PassZeros && W == 0) {
        // Four texels at a time while all four are zero.
        ++X;
        auto FourZero = [&](size_t At) {
          uint64_t Q[2];
          std::memcpy(Q, T + At * 4, 16);
          return (Q[0] | Q[1]) == 0;
        };
        while (X + 4 <= To && FourZero(X)) X += 4;
        while (X < To && Word(X) == 0) ++X;
        continue;
      }
      if (CopyOpaque && W >> 24 == 255) {
        // The run's end found four texels at a time while all four are opaque.
        size_t End = X + 1;
        auto FourOpaque = [&](size_t At) {
          uint64_t Q[2];
          std::memcpy(Q, T + At * 4, 16);
          return (Q[0] & Q[1] & 0xFF000000FF000000u) == 0xFF000000FF000000u;
        };
#ifdef __SSE2__
        // Sixteen at a time while all sixteen are opaque (a back buffer's rows).
        const __m128i AlphaBits = _mm_set1_epi32(int(0xFF000000u));
        while (End + 16 <= To) {
          const uint8_t* At = T + End * 4;
          const __m128i All = _mm_and_si128(_mm_and_si128(Load16(At), Load16(At + 16)),
                                            _mm_and_si128(Load16(At + 32), Load16(At + 48)));
          if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(All, AlphaBits), AlphaBits)) != 0xFFFF) break;
          End += 16;
        }
#endif
        while (End + 4 <= To && FourOpaque(End)) End += 4;
        while (End < To && Word(End) >> 24 == 255) ++End;
        std::memcpy(D + X * 4, T + X * 4, (End - X) * 4);
        X = End;
        continue;
      }
      if (Fixed->Find(W, Out)) {
        // The run of this texel, stored as its word; four at a time where
        // the compiler would not.
        const uint64_t Two = uint64_t(W) << 32 | W;
        const uint32_t OutFour[4] = {Out, Out, Out, Out};
        auto FourSame = [&](size_t At) {
          uint64_t Q[2];
          std::memcpy(Q, T + At * 4, 16);
          return Q[0] == Two && Q[1] == Two;
        };
        size_t End = X + 1;
        while (End + 4 <= To && FourSame(End)) End += 4;
        while (End < To && Word(End) == W) ++End;
        for (; X + 4 <= End; X += 4) std::memcpy(D + X * 4, OutFour, 16);
        for (; X < End; ++X) std::memcpy(D + X * 4, &Out, 4);
        continue;
      }
      size_t End = X + 1;
      for (; End < To && End - X < size_t(SpanPixels); ++End) {
        const uint32_t Next = Word(End);
        if ((PassZeros && Next == 0) || (CopyOpaque && Next >> 24 == 255) || Fixed->Find(Next, Out)) break;
      }
      const int Count = int(End - X), Count4 = WholeLanes(Count);
      if (Kept == KeptTexels::AllTexels || (Kept == KeptTexels::PremultipliedTexels && PremultipliedWords(T + X * 4, Count))) {
        // The texels are the sources, without float steps.
        StoreOverWordsBGRA8(D + X * 4, T + X * 4, Count);
        X = End;
        continue;
      }
      for (int I = 0; I < Count4; I += 4) {
        uint32_t Tail[4] = {};
        if (I + 4 > Count) std::memcpy(Tail, T + (X + size_t(I)) * 4, size_t(Count - I) * 4);
        Lanes R, G, Bl, A;
        UnpackLanes(LoadWords(I + 4 > Count ? static_cast<const void*>(Tail) : T + (X + size_t(I)) * 4), R, G, Bl, A);
        StoreLanes(Texels.R + I, R), StoreLanes(Texels.G + I, G), StoreLanes(Texels.B + I, Bl);
        StoreLanes(Texels.A + I, A);
        if (Over) {
          StoreLanes(Taken.R + I, R), StoreLanes(Taken.G + I, G), StoreLanes(Taken.B + I, Bl);
          StoreLanes(Taken.A + I, A);
        }
      }
      if (Kind == FragmentKindTexture) Shade(Colours, Texels, Count4);
      // Where the program gave back every texel as it took it, the sources
      // are the texels' bytes over 255 and the integer store applies.
      bool Same = Over;
      for (int I = 0; Same && I < Count4; I += 4)
        Same = AllLanes((LoadLanes(Texels.R + I) == LoadLanes(Taken.R + I)) &
                        (LoadLanes(Texels.G + I) == LoadLanes(Taken.G + I)) &
                        (LoadLanes(Texels.B + I) == LoadLanes(Taken.B + I)) &
                        (LoadLanes(Texels.A + I) == LoadLanes(Taken.A + I)));
      if (Same)
        StoreOverWordsBGRA8(D + X * 4, T + X * 4, Count);
      else
        StoreSpanBGRA8(D + X * 4, B, Texels, Count);
      X = End;
    }
  };
  for (int64_t Y = PY0; Y < PY1; ++Y) {
    uint8_t* D = Base + size_t(Y) * Stride + size_t(PX0) * 4;
    const uint8_t* T = SrcBase + size_t(Y + OY) * SrcStride + size_t(PX0 + OX) * 4;
    if (Kept == KeptTexels::NoTexels) {
      StoreRuns(D, T, 0, N);
      continue;
    }
    // Texels the integer store keeps, four at a time: transparent black
    // leaves the destination, opaque texels store themselves, the rest go
    // through the integer store; the texels it does not keep (channels
    // above their alpha) take the runs above.
    size_t X = 0;
#ifdef __SSE2__
    const __m128i AlphaBits = _mm_set1_epi32(int(0xFF000000u));
    auto KeptFour = [&](size_t At) __attribute__((always_inline)) {
      const __m128i S = Load16(T + At * 4);
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(S, _mm_setzero_si128())) == 0xFFFF) return;
      __m128i* P = reinterpret_cast<__m128i*>(D + At * 4);
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(S, AlphaBits), AlphaBits)) == 0xFFFF)
        _mm_storeu_si128(P, S);
      else if (Kept == KeptTexels::AllTexels || PremultipliedFour(S))
        _mm_storeu_si128(P, OverFour(S, _mm_loadu_si128(P)));
      else
        StoreRuns(D, T, At, At + 4);
    };
#ifdef KX_HAS_AVX2_KERNELS
    // Eight at a time where the processor can; a group of eight the wide
    // loop stops at goes four at a time.
    if (HasAvx2)
      while (X + 8 <= N) {
        X += KeptEightAtATime(D + X * 4, T + X * 4, N - X, Kept == KeptTexels::AllTexels);
        if (X + 8 > N) break;
        KeptFour(X), KeptFour(X + 4);
        X += 8;
      }
#endif
    for (; X + 4 <= N; X += 4) KeptFour(X);
#endif
    for (; X < N; ++X) {
      uint32_t S, Dst;
      std::memcpy(&S, T + X * 4, 4);
      if (Kept == KeptTexels::AllTexels || PremultipliedWord(S)) {
        std::memcpy(&Dst, D + X * 4, 4);
        Dst = OverWord(S, Dst);
        std::memcpy(D + X * 4, &Dst, 4);
      } else {
        StoreRuns(D, T, X, X + 1);
      }
    }
  }
  return true;
}

}  // namespace platform::gpu
