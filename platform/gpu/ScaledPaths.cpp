// The renderer's fast path for an axis-aligned rectangle drawn from texture 0
// at a scale other than 1 (an image or icon scaled up or down), under either
// filter and any address mode.
//
// Method: the draw's two triangles are rasterised as the general path
// rasterises them, into a record of their attribute planes and of the
// columns each row covers. When the rows form a rectangle and the texture
// coordinate u varies along x only and v along y only (the planes' other
// terms are exact zeros), each column's u and each row's v is computed once
// with the general path's float operations and quantised as the sampler
// does; both triangles must give the same integers, or the draw is left to
// the general path. Under linear filtering each source row's horizontal
// blends are then made once and kept while the destination rows use that
// row; a destination row blends two kept rows, is shaded with the program's
// span form and stored with the span store.
//
// Invariant: as for the other fast paths (FastPaths.cpp), the bytes are the
// general path's: the same pixels, texels and weights, Lerp's operations in
// Lerp's order (top = t00 * g + t10 * f per channel, then top * gy +
// bottom * fy), the same shading and store. Groups of four pixels whose
// texels are all transparent black are passed over when such a result keeps
// the destination; groups whose texels are all one opaque word store that
// word when the pipeline has shown, for its colour, that every such sample
// stores its texel (RenderPipelineState::UniformOpaqueKept), as the bodies
// of icons and style images do. The pipeline tests compare the two on
// seeded draws.

#include <algorithm>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "platform/gpu/Device.h"
#include "platform/gpu/Rasterizer.h"

namespace platform::gpu {

namespace {

uint64_t ScaledDraws = 0, UniformGroups = 0;

bool SamePlanes(const TriangleSetup& A, const TriangleSetup& B) {
  return A.X0 == B.X0 && A.Y0 == B.Y0 && A.Perspective == B.Perspective &&
         std::memcmp(A.Base, B.Base, sizeof(A.Base)) == 0 && std::memcmp(A.DX, B.DX, sizeof(A.DX)) == 0 &&
         std::memcmp(A.DY, B.DY, sizeof(A.DY)) == 0;
}

// The general path's coverage of up to two triangles: per row of the
// scissor the first and the end column and the count of pixels covered, and
// each triangle's planes. A triangle the clipper splits into several with
// planes of their own is refused. Rows hold four ints each, the last the
// stamp of the draw that wrote them (so a draw clears no rows), and the
// first and last row written are kept.
class CoverageRecord final : public SpanSink {
 public:
  CoverageRecord(int32_t* Rows, int32_t FirstRow, int32_t Stamp) : FRows(Rows), FFirstRow(FirstRow), FStamp(Stamp) {}
  void NextTriangle() { ++FTriangle; }
  void Span(const TriangleSetup& T, int32_t Y, int32_t X0, int32_t X1) override {
    if (!FHas[FTriangle]) {
      FSetups[FTriangle] = T, FHas[FTriangle] = true;
    } else if (!SamePlanes(FSetups[FTriangle], T)) {
      FSplit = true;
    }
    const int32_t I = Y - FFirstRow;
    int32_t* R = FRows + 4 * size_t(I);
    if (R[3] != FStamp) {
      R[0] = X0, R[1] = X1, R[2] = X1 - X0, R[3] = FStamp;
    } else {
      R[0] = std::min(R[0], X0), R[1] = std::max(R[1], X1), R[2] += X1 - X0;
    }
    FFirst = std::min(FFirst, I), FLast = std::max(FLast, I);
  }

  bool Split() const { return FSplit; }
  bool Has(int I) const { return FHas[I]; }
  const TriangleSetup& Setup(int I) const { return FSetups[I]; }
  // Row I's first and end column and count, or nil when no span reached it.
  const int32_t* Row(int32_t I) const {
    const int32_t* R = FRows + 4 * size_t(I);
    return R[3] == FStamp ? R : nullptr;
  }
  int32_t FirstRow() const { return FFirst; }
  int32_t LastRow() const { return FLast; }

 private:
  int32_t* FRows;
  int32_t FFirstRow, FStamp;
  int32_t FFirst = INT32_MAX, FLast = -1;
  int FTriangle = 0;
  TriangleSetup FSetups[2];
  bool FHas[2] = {false, false};
  bool FSplit = false;
};

// A source row's horizontal blends over the rectangle's columns, one array
// per channel, and per group of four columns what is known of it: its
// texels are all transparent black, or all one opaque word, and whether its
// blends are made (a group of one word keeps it in Words and is blended
// only when a destination row draws it).
struct BlendedRow {
  enum : uint8_t { Blends = 1, Zero = 2, Uniform = 4 };
  int64_t Source = -1;  // the texture row, or -1 while empty
  float* R = nullptr;
  float* G = nullptr;
  float* B = nullptr;
  float* A = nullptr;
  uint32_t* Words = nullptr;  // per group
  uint8_t* Group = nullptr;
};

// What two kept rows' flags say of Count groups (at most 64) from a
// block's start, one bit a group: both rows' texels transparent black, both
// one kept opaque word, the words equal, and each row's blends made. The
// flag and word arrays hold whole blocks of sixteen groups.
struct FlagBits {
  uint64_t Zero = 0, Uniform = 0, SameWords = 0, TopBlends = 0, BottomBlends = 0;
};
FlagBits GroupFlagBits(const uint8_t* TopFlags, const uint32_t* TopWords, const uint8_t* BottomFlags,
                       const uint32_t* BottomWords, int32_t Count) {
  FlagBits F;
#ifdef __SSE2__
  const auto Bits = [](__m128i Flags, int Flag) {
    const __m128i M = _mm_set1_epi8(char(Flag));
    return uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(Flags, M), M))));
  };
  for (int32_t I = 0; I < Count; I += 16) {
    const __m128i T = _mm_loadu_si128(reinterpret_cast<const __m128i*>(TopFlags + I));
    const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(BottomFlags + I));
    const __m128i Both = _mm_and_si128(T, B);
    F.Zero |= Bits(Both, BlendedRow::Zero) << I, F.Uniform |= Bits(Both, BlendedRow::Uniform) << I;
    F.TopBlends |= Bits(T, BlendedRow::Blends) << I, F.BottomBlends |= Bits(B, BlendedRow::Blends) << I;
    for (int32_t J = I; J < I + 16; J += 4) {
      const __m128i Same = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(TopWords + J)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(BottomWords + J)));
      F.SameWords |= uint64_t(uint32_t(_mm_movemask_ps(_mm_castsi128_ps(Same)))) << J;
    }
  }
#else
  for (int32_t I = 0; I < Count; ++I) {
    const uint64_t Bit = uint64_t(1) << I;
    const uint8_t Both = TopFlags[I] & BottomFlags[I];
    if (Both & BlendedRow::Zero) F.Zero |= Bit;
    if (Both & BlendedRow::Uniform) F.Uniform |= Bit;
    if (TopWords[I] == BottomWords[I]) F.SameWords |= Bit;
    if (TopFlags[I] & BlendedRow::Blends) F.TopBlends |= Bit;
    if (BottomFlags[I] & BlendedRow::Blends) F.BottomBlends |= Bit;
  }
#endif
  return F;
}

// A source row's groups whose texels lie within the four from Load[G]
// (those outside the group's First[G] to its last marked in Outside[G]):
// per group the word at First[G] into Words and its flags (one word that
// is transparent black, or opaque and kept when KeepOpaque) into Flags, and
// the groups that are neither listed in Eager. Returns how many are listed.
int32_t GroupWordsWithin4(const uint8_t* __restrict Row, const uint32_t* __restrict First,
                          const uint32_t* __restrict Load, const uint32_t* __restrict Outside, int32_t Groups,
                          bool KeepOpaque, uint32_t* __restrict Words, uint8_t* __restrict Flags,
                          uint32_t* __restrict Eager) {
  int32_t Now = 0, G = 0;
#ifdef __SSE2__
  // Per mask of four groups the places of its set bits, lowest first.
  alignas(16) static constexpr int32_t Packed[16][4] = {
      {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}, {1, 2, 0, 0}, {0, 1, 2, 0},
      {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0}, {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
  // Four groups at a time: each group's four texels compared with its word
  // (lanes outside it count as equal), the four results packed into one
  // 32-bit lane a group, which is all ones when the group is one word.
  const __m128i Ones = _mm_set1_epi32(-1), Zeros = _mm_setzero_si128(), Opaque = _mm_set1_epi32(255);
  const __m128i Keep = KeepOpaque ? Ones : Zeros;
  for (; G + 4 <= Groups; G += 4) {
    // The words straight into lanes (through memory, four narrow stores
    // would stall the wide load that follows them).
    int32_t W[4];
    for (int K = 0; K < 4; ++K) std::memcpy(&W[K], Row + size_t(First[G + K]) * 4, 4);
    const __m128i Wv = _mm_setr_epi32(W[0], W[1], W[2], W[3]);
    const auto Same = [&](int K, __m128i Splat) __attribute__((always_inline)) {
      const __m128i T = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + size_t(Load[G + K]) * 4));
      return _mm_or_si128(_mm_cmpeq_epi32(T, Splat),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(Outside + 4 * size_t(G + K))));
    };
    const __m128i S01 = _mm_packs_epi32(Same(0, _mm_shuffle_epi32(Wv, 0x00)), Same(1, _mm_shuffle_epi32(Wv, 0x55)));
    const __m128i S23 = _mm_packs_epi32(Same(2, _mm_shuffle_epi32(Wv, 0xAA)), Same(3, _mm_shuffle_epi32(Wv, 0xFF)));
    const __m128i One = _mm_cmpeq_epi32(_mm_packs_epi16(S01, S23), Ones);
    const __m128i Zero = _mm_and_si128(One, _mm_cmpeq_epi32(Wv, Zeros));
    const __m128i Uniform = _mm_and_si128(_mm_and_si128(One, Keep), _mm_cmpeq_epi32(_mm_srli_epi32(Wv, 24), Opaque));
    const __m128i F = _mm_or_si128(_mm_and_si128(Zero, _mm_set1_epi32(BlendedRow::Zero)),
                                   _mm_and_si128(Uniform, _mm_set1_epi32(BlendedRow::Uniform)));
    const __m128i F8 = _mm_packus_epi16(_mm_packs_epi32(F, F), Zeros);
    const uint32_t F4 = uint32_t(_mm_cvtsi128_si32(F8));
    std::memcpy(Flags + G, &F4, 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Words + G), Wv);
    // The groups of neither kind, listed with one store: their places
    // packed to the front of four lanes (Now is at most G, so the lanes
    // past the list stay within the G + 4 entries written so far).
    const int Neither = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(F, Zeros)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Eager + Now),
                     _mm_add_epi32(_mm_set1_epi32(G), _mm_load_si128(reinterpret_cast<const __m128i*>(Packed[Neither]))));
    Now += int32_t(0x4332322132212110ull >> (4 * Neither) & 15);  // the bits set in each mask
  }
#endif
  for (; G < Groups; ++G) {
    uint32_t W;
    std::memcpy(&W, Row + size_t(First[G]) * 4, 4);
    const LaneWords Texels = LoadWords(Row + size_t(Load[G]) * 4);
    const bool One = AllLanes(LaneMask(Texels == LaneWords{W, W, W, W}) | LaneMask(LoadWords(Outside + 4 * size_t(G))));
    const bool Zero = One & (W == 0), Uniform = One & KeepOpaque & (W >> 24 == 255);
    Words[G] = W;
    Flags[G] = uint8_t(Zero * BlendedRow::Zero | Uniform * BlendedRow::Uniform);
    Eager[Now] = uint32_t(G);
    Now += !(Zero | Uniform);
  }
  return Now;
}

// The length of the run of set bits of M from bit First (which is set).
inline int RunOfOnes(uint64_t M, int First) {
  const uint64_t Rest = ~(M >> First);
  return Rest ? __builtin_ctzll(Rest) : 64 - First;
}
// Run bits from bit First (Run from 1 to 64 - First).
inline uint64_t RunBits(int First, int Run) { return (~uint64_t(0) >> (64 - Run)) << First; }

#ifdef KX_HAS_AVX2_KERNELS
// The vertical blends of Count pixels from column C of two kept rows into
// Out from lane At, eight at a time with AVX2 (top * g + bottom * f, as four at a time
// makes them). Returns the pixels done.
__attribute__((target("avx2"))) int BlendRowsEight(const BlendedRow& T, const BlendedRow& B, float Fy, int32_t C,
                                                    int Count, SpanColours& Out, int At) {
  const Lanes8 F = Splat8(Fy), G = 1.0f - F;
  int I = 0;
  for (; I + 8 <= Count; I += 8) {
    StoreLanes8(Out.R + At + I, LoadLanes8(T.R + C + I) * G + LoadLanes8(B.R + C + I) * F);
    StoreLanes8(Out.G + At + I, LoadLanes8(T.G + C + I) * G + LoadLanes8(B.G + C + I) * F);
    StoreLanes8(Out.B + At + I, LoadLanes8(T.B + C + I) * G + LoadLanes8(B.B + C + I) * F);
    StoreLanes8(Out.A + At + I, LoadLanes8(T.A + C + I) * G + LoadLanes8(B.A + C + I) * F);
  }
  return I;
}

// The horizontal blends of a source row's listed groups whose texels lie
// within four, two groups at a time with AVX2: each group's four texels from
// Load[G] in one load, each pixel's first and second texel picked from them
// by its place (Picks: four places a group for the first texels, then four
// for the second), then the float operations of MakeBlends lane by lane.
// Flags as MakeBlends leaves them. Returns the groups done.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i Halves(__m128i Lo, __m128i Hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(Lo), Hi, 1);
}
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m128i Load128(const void* P) {
  return _mm_loadu_si128(static_cast<const __m128i*>(P));
}
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void StoreHalves(float* Channel, uint32_t G0, uint32_t G1,
                                                                                Lanes8 V) {
  _mm_storeu_ps(Channel + 4 * size_t(G0), _mm256_castps256_ps128(__m256(V)));
  _mm_storeu_ps(Channel + 4 * size_t(G1), _mm256_extractf128_ps(__m256(V), 1));
}

__attribute__((target("avx2"))) int32_t BlendGroupsEight(const uint8_t* Row, const uint32_t* Eager, int32_t Count,
                                                          const uint32_t* Load, const uint32_t* Picks,
                                                          const float* FX, BlendedRow& K) {
  const __m256i Four = _mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4);
  int32_t I = 0;
  for (; I + 2 <= Count; I += 2) {
    const uint32_t G0 = Eager[I], G1 = Eager[I + 1];
    const __m256i T = Halves(Load128(Row + size_t(Load[G0]) * 4), Load128(Row + size_t(Load[G1]) * 4));
    const uint32_t* P0 = Picks + 8 * size_t(G0);
    const uint32_t* P1 = Picks + 8 * size_t(G1);
    const LaneWords8 First =
        LaneWords8(_mm256_permutevar8x32_epi32(T, _mm256_add_epi32(Halves(Load128(P0), Load128(P1)), Four)));
    const LaneWords8 Second =
        LaneWords8(_mm256_permutevar8x32_epi32(T, _mm256_add_epi32(Halves(Load128(P0 + 4), Load128(P1 + 4)), Four)));
    const Lanes8 F = Lanes8(_mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(FX + 4 * size_t(G0))),
                                                 _mm_loadu_ps(FX + 4 * size_t(G1)), 1));
    const Lanes8 G = 1.0f - F;
    StoreHalves(K.R, G0, G1, ByteLanes(First >> 16) * G + ByteLanes(Second >> 16) * F);
    StoreHalves(K.G, G0, G1, ByteLanes(First >> 8) * G + ByteLanes(Second >> 8) * F);
    StoreHalves(K.B, G0, G1, ByteLanes(First) * G + ByteLanes(Second) * F);
    StoreHalves(K.A, G0, G1, ByteLanes(First >> 24) * G + ByteLanes(Second >> 24) * F);
    const int Zeros =
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(__m256i(First | Second), _mm256_setzero_si256())));
    K.Group[G0] = uint8_t(((Zeros & 15) == 15) * BlendedRow::Zero | BlendedRow::Blends);
    K.Group[G1] = uint8_t(((Zeros >> 4) == 15) * BlendedRow::Zero | BlendedRow::Blends);
  }
  return I;
}
#endif

}  // namespace

uint64_t ScaledRectDraws() { return ScaledDraws; }
uint64_t ScaledUniformGroups() { return UniformGroups; }

bool RenderEncoder::TryScaledRect(const std::vector<VertexOut>& V, PrimitiveType Type) {
  const RenderPassColorAttachment& A0 = FPass.ColorAttachments[0];
  Texture& Target = *A0.Tex;
  const FragmentTraits& Traits = FPipeline->Traits();
  const FragmentKind Kind = Traits.Kind;
  const Texture* Src = FTextures[0].get();
  if (Target.GetPixelFormat() != PixelFormatBGRA8Unorm || !Src || Src == &Target ||
      Src->GetPixelFormat() != PixelFormatBGRA8Unorm || Src->GetTextureType() != TextureType2D)
    return false;
  if (Kind != FragmentKindSample && !(Kind == FragmentKindTexture && Traits.Span)) return false;
  const bool Strip = Type == PrimitiveTypeTriangleStrip && V.size() == 4;
  if (!Strip && !(Type == PrimitiveTypeTriangle && V.size() == 6)) return false;
  for (const VertexOut& O : V)
    if (O.Position.W != 1.0f || std::memcmp(&O.Color, &V[0].Color, sizeof(Float4)) != 0) return false;

  // The triangles as DrawPrimitives gives them to the rasteriser.
  const uint32_t TW = Target.LevelWidth(A0.Level), TH = Target.LevelHeight(A0.Level);
  RasterState RS;
  RS.View = FViewport;
  RS.Scissor = ViewportScissor(FViewport, TW, TH);
  RS.Cull = FCull;
  const int32_t ScissorRows = RS.Scissor.Y1 - RS.Scissor.Y0;
  if (ScissorRows <= 0) return false;
  const VertexOut* Second[3] = {&V[2], &V[1], &V[3]};
  if (!Strip) Second[0] = &V[3], Second[1] = &V[4], Second[2] = &V[5];
  // The covered pixels, one rectangle, and the planes of the triangles
  // that cover them: an unculled rectangle inside the clip volume covers
  // the pixel centres within it (the top-left rule gives each pixel on the
  // shared diagonal to one triangle), and its triangles reach the
  // rasteriser unclipped, so their planes are set up without scanning
  // their rows. Anything else is rasterised into a record of its rows.
  int32_t Top = -1, Bottom = -1, Left = 0, Right = 0;
  TriangleSetup Direct[2];
  bool Has[2] = {false, false};
  PixelRect Px;
  if (FCull == CullModeNone && RectanglePixels(V, Type, FViewport, RS.Scissor, Px)) {
    if (Px.X0 >= Px.X1 || Px.Y0 >= Px.Y1) return true;  // nothing covered: nothing to draw
    Top = Px.Y0, Bottom = Px.Y1, Left = Px.X0, Right = Px.X1;
    Has[0] = UnclippedTriangleSetup(V[0], V[1], V[2], FViewport, Direct[0]);
    Has[1] = UnclippedTriangleSetup(*Second[0], *Second[1], *Second[2], FViewport, Direct[1]);
  } else {
    if (FCoverageStamp == INT32_MAX) FCoverageStamp = 0, FCoverageRows.assign(FCoverageRows.size(), 0);
    if (FCoverageRows.size() < 4 * size_t(ScissorRows)) FCoverageRows.resize(4 * size_t(ScissorRows), 0);
    CoverageRecord Record(FCoverageRows.data(), RS.Scissor.Y0, ++FCoverageStamp);
    RasterizeTriangle(V[0], V[1], V[2], RS, Record);
    Record.NextTriangle();
    RasterizeTriangle(*Second[0], *Second[1], *Second[2], RS, Record);
    if (Record.Split()) return false;

    // The covered rows must be one run, each covering the same columns once.
    for (int32_t I = Record.FirstRow(); I <= Record.LastRow(); ++I) {
      const int32_t* R = Record.Row(I);
      if (!R || R[2] == 0) continue;
      if (Top < 0) {
        Top = I, Left = R[0], Right = R[1];
      } else if (Bottom != I || R[0] != Left || R[1] != Right) {
        return false;
      }
      if (R[2] != Right - Left) return false;
      Bottom = I + 1;
    }
    if (Top < 0) return true;  // nothing covered: nothing to draw
    Top += RS.Scissor.Y0, Bottom += RS.Scissor.Y0;
    for (int I = 0; I < 2; ++I)
      if ((Has[I] = Record.Has(I))) Direct[I] = Record.Setup(I);
  }

  // u along x only and v along y only, and level 0 under one filter, for
  // both triangles' planes.
  const SamplerDescriptor S = Traits.OwnSampler ? *Traits.OwnSampler
                              : FSamplers[0]    ? FSamplers[0]->Descriptor()
                                                : SamplerDescriptor();
  SamplerMinMagFilter Filter = SamplerMinMagFilterNearest;
  int Planes = 0;
  const TriangleSetup* Setups[2] = {nullptr, nullptr};
  for (int I = 0; I < 2; ++I) {
    if (!Has[I]) continue;
    const TriangleSetup& T = Direct[I];
    if (T.Perspective || T.DY[AttrU] != 0.0f || T.DX[AttrV] != 0.0f) return false;
    // Level 0 alone, as the sampler chooses levels.
    const LevelChoice C = ChooseLevels(*Src, S, ComputeLod(*Src, T.DX[AttrU], T.DX[AttrV], T.DY[AttrU], T.DY[AttrV]));
    if (C.First != 0 || C.Blend) return false;
    if (Planes > 0 && C.Filter != Filter) return false;
    Filter = C.Filter;
    Setups[Planes++] = &T;
  }
  const bool Linear = Filter == SamplerMinMagFilterLinear;

  // Per column the texel offsets in a row (and the weight of the second),
  // per row the texture rows (and the weight of the second): the general
  // path's u at a pixel is Base + DX * (cx - X0) + DY * (cy - Y0) with DY an
  // exact zero, so its last term changes at most the sign of a zero, which
  // quantises to 0 either way; v likewise.
  const uint32_t SW = Src->GetWidth(), SH = Src->GetHeight();
  const int32_t Columns = Right - Left, Columns4 = WholeLanes(Columns), Rows = Bottom - Top;
  // Every entry of these tables is written before it is read (the kept
  // rows' blends before a destination row uses them), so what an earlier
  // draw left in them needs no clearing.
  FScaledInts.resize(2 * size_t(Columns4) + 2 * size_t(Rows));
  FScaledFloats.resize(size_t(Columns4) + size_t(Rows) + 8 * size_t(Columns4));
  int32_t* const XA = FScaledInts.data();
  int32_t* const XB = XA + Columns4;
  int32_t* const YA = XB + Columns4;
  int32_t* const YB = YA + Rows;
  float* const FX = FScaledFloats.data();
  float* const FY = FX + Columns4;
  auto Quantised = [&](int Attr, float At, uint32_t Side, int64_t& Q) {
    for (int I = 0; I < Planes; ++I) {
      const TriangleSetup& T = *Setups[I];
      const float From = Attr == AttrU ? T.X0 : T.Y0;
      const float Slope = Attr == AttrU ? T.DX[AttrU] : T.DY[AttrV];
      const int64_t Got = QuantiseCoordinate(T.Base[Attr] + Slope * (At - From), Side);
      if (I > 0 && Got != Q) return false;
      Q = Got;
    }
    return true;
  };
  // The texel pair and second weight of a quantised position, as sampling finds them.
  auto Texels = [&](SamplerAddressMode M, int64_t Q, int32_t Side, int32_t& First, int32_t& Second, float& F) {
    if (!Linear) {
      First = Second = AddressTexel(M, Q >> 8, Side);
      F = 0.0f;
      return;
    }
    const int64_t C = Q - 128, I = C >> 8;
    F = float(C - I * 256) / 256.0f;
    // Inside the side the index is its own texel, whatever the mode.
    if (I >= 0 && I + 1 < Side)
      First = int32_t(I), Second = int32_t(I + 1);
    else
      First = AddressTexel(M, I, Side), Second = AddressTexel(M, I + 1, Side);
  };
  for (int32_t C = 0; C < Columns; ++C) {
    int64_t Q = 0;
    if (!Quantised(AttrU, float(Left + C) + 0.5f, SW, Q)) return false;
    Texels(S.SAddressMode, Q, int32_t(SW), XA[C], XB[C], FX[C]);
    XA[C] *= 4, XB[C] *= 4;
  }
  for (int32_t C = Columns; C < Columns4; ++C) XA[C] = XA[Columns - 1], XB[C] = XB[Columns - 1], FX[C] = FX[Columns - 1];
  for (int32_t R = 0; R < Rows; ++R) {
    int64_t Q = 0;
    if (!Quantised(AttrV, float(Top + R) + 0.5f, SH, Q)) return false;
    Texels(S.TAddressMode, Q, int32_t(SH), YA[R], YB[R], FY[R]);
  }
  ++ScaledDraws;

  const BlendState B = BlendOf(FPipeline->Descriptor().ColorAttachments[0]);
  const SpanStoreTerms Store = MakeSpanStoreTerms(B);
  const SpanFunction Shade = Kind == FragmentKindTexture ? Traits.Span : nullptr;
  const Float4 Colour = V[0].Color;
  const SpanColours Colours = SplatColour(Colour);
  SpanColours Out = {};
  // Transparent black texels sample as zeros under either filter.
  const bool PassZeros = ZeroTexelsKeepDestination(Shade, Colours, B);
  // Nearest samples are texels, so under premultiplied source-over a span
  // of them may take the integer store; blended samples seldom are bytes.
  const bool Over = IsPremultipliedOver(B) && !Linear;
  // Under linear filtering, a pixel whose four texels are one opaque word
  // stores that word when the program and blending keep every such sample.
  const bool CopyUniform = Linear && FPipeline->UniformOpaqueKept(Colour);

  const uint8_t* const SrcBase = Src->LevelBytes(0);
  const size_t SrcStride = Src->RowBytes(0), Stride = Target.RowBytes(A0.Level);
  uint8_t* const Base = Target.LevelBytes(A0.Level) + size_t(Left) * 4;
  // Four texels into lanes straight from their loads (through memory, the
  // four stores would stall the wide load that follows them).
  auto Gather = [](const uint8_t* Row, const int32_t* Offsets) __attribute__((always_inline)) {
    uint32_t W0, W1, W2, W3;
    std::memcpy(&W0, Row + Offsets[0], 4), std::memcpy(&W1, Row + Offsets[1], 4);
    std::memcpy(&W2, Row + Offsets[2], 4), std::memcpy(&W3, Row + Offsets[3], 4);
    return LaneWords{W0, W1, W2, W3};
  };
  // Row by row, group by group as Action(C) says: runs of up to a span of
  // groups to draw are sampled by Fill (four columns from C into lane I of
  // Out), shaded and stored; Copy stores the N pixels of a group from C.
  enum GroupAction : uint8_t { DrawGroup, PassGroup, CopyGroup };
  auto DrawRow = [&](uint8_t* D, auto&& Action, auto&& Fill, auto&& Copy) __attribute__((always_inline)) {
    for (int32_t C = 0; C < Columns;) {
      const GroupAction First = Action(C);
      if (First != DrawGroup) {
        if (First == CopyGroup) Copy(D + size_t(C) * 4, C, int(std::min(4, Columns - C)));
        C += 4;
        continue;
      }
      int32_t End = C;
      do {
        Fill(End, End - C);
        End += 4;
      } while (End < Columns && End - C < SpanPixels && Action(End) == DrawGroup);
      const int N = int(std::min(End, Columns) - C);
      if (Shade) Shade(Colours, Out, WholeLanes(N));
      if (!Over || !StoreOverBytesBGRA8(D + size_t(C) * 4, Out, N)) StoreSpanBGRA8(D + size_t(C) * 4, Store, Out, N);
      C = End;
    }
  };

  if (!Linear) {
    for (int32_t R = 0; R < Rows; ++R) {
      const uint8_t* Row = SrcBase + size_t(YA[R]) * SrcStride;
      const auto Action = [&](int32_t C) {
        return PassZeros && AllLanes(LaneMask(Gather(Row, XA + C) == 0u)) ? PassGroup : DrawGroup;
      };
      const auto Fill = [&](int32_t C, int I) {
        Lanes Rl, Gl, Bl, Al;
        UnpackLanes(Gather(Row, XA + C), Rl, Gl, Bl, Al);
        StoreLanes(Out.R + I, Rl), StoreLanes(Out.G + I, Gl), StoreLanes(Out.B + I, Bl), StoreLanes(Out.A + I, Al);
      };
      DrawRow(Base + size_t(Top + R) * Stride, Action, Fill, [](uint8_t*, int32_t, int) {});
    }
    return true;
  }

  // Two kept source rows: a destination row reads two neighbouring rows (or
  // one twice), and the next destination row at most one new one.
  BlendedRow Kept[2];
  const int32_t Groups = Columns4 / 4, Groups16 = (Groups + 15) & ~15;
  // Per kept row its words and flags (whole blocks of sixteen groups, the
  // groups past the last zero), then per group the first and last texel of
  // a row its columns read, where four texels holding both are loaded, and
  // the groups whose blends a row makes at once.
  FScaledWords.resize(2 * size_t(Groups16) + 16 * size_t(Groups));
  FScaledGroups.resize(2 * size_t(Groups16));
  for (int K = 0; K < 2; ++K) {
    float* P = FY + Rows + size_t(K) * 4 * size_t(Columns4);
    Kept[K].R = P, Kept[K].G = P + Columns4, Kept[K].B = P + 2 * Columns4, Kept[K].A = P + 3 * Columns4;
    Kept[K].Words = FScaledWords.data() + size_t(K) * size_t(Groups16);
    Kept[K].Group = FScaledGroups.data() + size_t(K) * size_t(Groups16);
    std::fill(Kept[K].Words + Groups, Kept[K].Words + Groups16, 0u);
    std::fill(Kept[K].Group + Groups, Kept[K].Group + Groups16, uint8_t(0));
  }
  uint32_t* const GroupFirst = FScaledWords.data() + 2 * size_t(Groups16);
  uint32_t* const GroupLast = GroupFirst + Groups;
  uint32_t* const GroupLoad = GroupLast + Groups;
  uint32_t* const Eager = GroupLoad + Groups;
  uint32_t* const Outside = Eager + Groups;  // four words a group
  uint32_t* const Picks = Outside + 4 * size_t(Groups);  // eight words a group
  // When every group's texels lie within four (a scale above about 3/4),
  // a row's groups are each looked at with one load, without branches.
  bool Within4 = SW >= 4;
  for (int32_t C = 0; C < Columns4; C += 4) {
    const auto [First, Last] = std::minmax({XA[C], XB[C], XA[C + 1], XB[C + 1], XA[C + 2], XB[C + 2], XA[C + 3], XB[C + 3]});
    const int32_t G = C / 4;
    GroupFirst[G] = uint32_t(First) / 4, GroupLast[G] = uint32_t(Last) / 4;
    GroupLoad[G] = std::min(GroupFirst[G], SW >= 4 ? SW - 4 : 0);
    const LaneWords At = LaneWords{0, 1, 2, 3} + GroupLoad[G];
    const LaneWords Out4 = LaneWords(At < GroupFirst[G]) | LaneWords(At > GroupLast[G]);
    std::memcpy(Outside + 4 * size_t(G), &Out4, sizeof(Out4));
    Within4 = Within4 && GroupLast[G] - GroupLoad[G] < 4;
    // Each pixel's first and second texel by its place from the load.
    for (int I = 0; I < 4; ++I)
      Picks[8 * size_t(G) + size_t(I)] = uint32_t(XA[C + I]) / 4 - GroupLoad[G],
                                  Picks[8 * size_t(G) + 4 + size_t(I)] = uint32_t(XB[C + I]) / 4 - GroupLoad[G];
  }
  constexpr uint32_t LongestRange = 16;
  // Whether texels First to Last of Row are all the word W (at First).
  auto OneWord = [&](const uint8_t* Row, uint32_t First, uint32_t Last, uint32_t& W) __attribute__((always_inline)) {
    const uint8_t* P = Row + size_t(First) * 4;
    std::memcpy(&W, P, 4);
    const uint32_t Span = Last - First;
    if (Span < 4 && First + 4 <= SW) {
      const LaneWords Beyond = LaneWords{0, 1, 2, 3} > Span;
      return AllLanes(LaneMask(LoadWords(P) == LaneWords{W, W, W, W}) | LaneMask(Beyond));
    }
    if (Span > LongestRange) return false;
    for (uint32_t I = 1; I <= Span; ++I)
      if (std::memcmp(P + size_t(I) * 4, &W, 4) != 0) return false;
    return true;
  };
  // Group C's horizontal blends of texels First and Second.
  auto MakeBlends = [&](BlendedRow& K, int32_t C, LaneWords First, LaneWords Second) __attribute__((always_inline)) {
    const Lanes F = LoadLanes(FX + C), G = 1.0f - F;
    StoreLanes(K.R + C, ByteLanes(First >> 16) * G + ByteLanes(Second >> 16) * F);
    StoreLanes(K.G + C, ByteLanes(First >> 8) * G + ByteLanes(Second >> 8) * F);
    StoreLanes(K.B + C, ByteLanes(First) * G + ByteLanes(Second) * F);
    StoreLanes(K.A + C, ByteLanes(First >> 24) * G + ByteLanes(Second >> 24) * F);
    K.Group[C >> 2] |= BlendedRow::Blends;
  };
  const auto Splat4 = [](uint32_t W) { return LaneWords{W, W, W, W}; };
  // A source row's groups: those of one word that is transparent black, or
  // opaque and kept, wait for a destination row that draws them (which then
  // blends the word with itself: 0 * g + 0 * f is the zero stored for the
  // first); every other group is blended at once from its texels, and marked
  // as zeros when they all are.
  auto Blended = [&](int64_t Source, int64_t Other) -> BlendedRow& {
    for (BlendedRow& K : Kept)
      if (K.Source == Source) return K;
    BlendedRow& K = Kept[0].Source == Other ? Kept[1] : Kept[0];
    K.Source = Source;
    const uint8_t* Row = SrcBase + size_t(Source) * SrcStride;
    int32_t Now = 0;
    if (Within4) {
      Now = GroupWordsWithin4(Row, GroupFirst, GroupLoad, Outside, Groups, CopyUniform, K.Words, K.Group, Eager);
    } else {
      for (int32_t G = 0; G < Groups; ++G) {
        uint32_t W;
        const bool One = OneWord(Row, GroupFirst[G], GroupLast[G], W);
        const bool Zero = One & (W == 0), Uniform = One & CopyUniform & (W >> 24 == 255);
        K.Words[G] = W;
        K.Group[G] = uint8_t(Zero * BlendedRow::Zero | Uniform * BlendedRow::Uniform);
        Eager[Now] = uint32_t(G);
        Now += !(Zero | Uniform);
      }
    }
    int32_t Done = 0;
#ifdef KX_HAS_AVX2_KERNELS
    if (Within4 && Now >= 2 && HasAvx2Kernels()) Done = BlendGroupsEight(Row, Eager, Now, GroupLoad, Picks, FX, K);
#endif
    for (int32_t I = Done; I < Now; ++I) {
      const int32_t G = int32_t(Eager[I]), C = G * 4;
      const LaneWords First = Gather(Row, XA + C), Second = Gather(Row, XB + C);
      K.Group[G] = uint8_t(AllLanes(LaneMask((First | Second) == 0u)) * BlendedRow::Zero);
      MakeBlends(K, C, First, Second);
    }
    return K;
  };
  for (int32_t R = 0; R < Rows; ++R) {
    BlendedRow& T = Blended(YA[R], YB[R]);
    BlendedRow& Bm = Blended(YB[R], YA[R]);
    const Lanes F = Splat(FY[R]), G = 1.0f - F;
    uint8_t* const D = Base + size_t(Top + R) * Stride;
    // The row's runs to draw gather in Out, shaded together and stored run
    // by run (every lane is shaded alone, so the runs' neighbours in Out
    // change none of its results).
    struct PendingRun {
      int32_t C;
      int From, N;
    } Runs[SpanPixels / 4];
    int Pending = 0, Used = 0;
    const auto Flush = [&] {
      if (Shade && Used > 0) Shade(Colours, Out, Used);
      for (int I = 0; I < Pending; ++I) StoreSpanBGRA8(D + size_t(Runs[I].C) * 4, Store, Out, Runs[I].N, Runs[I].From);
      Pending = Used = 0;
    };
    const auto Fill = [&](int32_t C, int I) __attribute__((always_inline)) {
      StoreLanes(Out.R + I, LoadLanes(T.R + C) * G + LoadLanes(Bm.R + C) * F);
      StoreLanes(Out.G + I, LoadLanes(T.G + C) * G + LoadLanes(Bm.G + C) * F);
      StoreLanes(Out.B + I, LoadLanes(T.B + C) * G + LoadLanes(Bm.B + C) * F);
      StoreLanes(Out.A + I, LoadLanes(T.A + C) * G + LoadLanes(Bm.A + C) * F);
    };
    // The row's groups, up to 64 at a time as bit masks made from the two
    // rows' flags without a branch: passed over where both rows' texels are
    // transparent black (and such results keep the destination), copied
    // where both are the same opaque word the pipeline keeps, drawn
    // otherwise. Drawn groups waiting for their blends get them first; then
    // copies go group by group and draws run by run.
    for (int32_t G0 = 0; G0 < Groups; G0 += 64) {
      const int32_t Count = std::min(64, Groups - G0);
      const uint64_t Valid = Count == 64 ? ~uint64_t(0) : (uint64_t(1) << Count) - 1;
      const FlagBits TB = GroupFlagBits(T.Group + G0, T.Words + G0, Bm.Group + G0, Bm.Words + G0, Count);
      const uint64_t Pass = PassZeros ? TB.Zero & Valid : 0;
      const uint64_t Copy = TB.Uniform & TB.SameWords & ~Pass & Valid;
      const uint64_t Draw = Valid & ~Pass & ~Copy;
      for (uint64_t M = Draw & ~TB.TopBlends; M; M &= M - 1) {
        const uint32_t W = T.Words[G0 + __builtin_ctzll(M)];
        MakeBlends(T, 4 * (G0 + __builtin_ctzll(M)), Splat4(W), Splat4(W));
      }
      if (&Bm != &T)
        for (uint64_t M = Draw & ~TB.BottomBlends; M; M &= M - 1) {
          const uint32_t W = Bm.Words[G0 + __builtin_ctzll(M)];
          MakeBlends(Bm, 4 * (G0 + __builtin_ctzll(M)), Splat4(W), Splat4(W));
        }
      // Copies run by run: each group's word over its pixels, the last
      // group of the row only as far as the row goes.
      for (uint64_t M = Copy; M;) {
        const int First = __builtin_ctzll(M), Run = RunOfOnes(M, First);
        M &= ~RunBits(First, Run);
        UniformGroups += uint64_t(Run);
        const int32_t From = G0 + First, Whole = std::min(From + Run, Columns / 4);
        // (The stores may alias anything, so the words' array is fetched once.)
        const uint32_t* const Words = T.Words;
        int32_t G = From;
        for (; G < Whole; ++G) {
          const LaneWords W = Splat4(Words[G]);
          std::memcpy(D + size_t(G) * 16, &W, sizeof(W));
        }
        if (G < From + Run) {
          const LaneWords W = Splat4(Words[G]);
          std::memcpy(D + size_t(G) * 16, &W, size_t(Columns - 4 * G) * 4);
        }
      }
      for (uint64_t M = Draw; M;) {
        const int First = __builtin_ctzll(M);
        const int Run = std::min(RunOfOnes(M, First), SpanPixels / 4);
        M &= ~RunBits(First, Run);
        if (Used + 4 * Run > SpanPixels) Flush();
        const int32_t C = 4 * (G0 + First);
        int I = 0;
#ifdef KX_HAS_AVX2_KERNELS
        if (Run >= 2 && HasAvx2Kernels()) I = BlendRowsEight(T, Bm, FY[R], C, 4 * Run, Out, Used);
#endif
        for (; I < 4 * Run; I += 4) Fill(C + I, Used + I);
        Runs[Pending++] = {C, Used, int(std::min(C + 4 * Run, Columns) - C)};
        Used += 4 * Run;
      }
    }
    Flush();
  }
  return true;
}

}  // namespace platform::gpu
