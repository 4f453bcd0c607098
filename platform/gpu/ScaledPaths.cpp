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
// texels are all transparent black, or all one opaque word (kept in Words,
// the blends made only when asked for).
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
  FScaledInts.assign(2 * size_t(Columns4) + 2 * size_t(Rows), 0);
  FScaledFloats.assign(size_t(Columns4) + size_t(Rows) + 8 * size_t(Columns4), 0.0f);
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
      if (!Over || !StoreOverBytesBGRA8(D + size_t(C) * 4, Out, N)) StoreSpanBGRA8(D + size_t(C) * 4, B, Out, N);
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
  const int32_t Groups = Columns4 / 4, Groups4 = WholeLanes(Groups);
  FScaledWords.resize(2 * size_t(Groups4) + 2 * size_t(Groups));
  // Two rows' group flags, then a destination row's actions.
  FScaledGroups.resize(2 * size_t(Groups4) + size_t(Groups4));
  for (int K = 0; K < 2; ++K) {
    float* P = FY + Rows + size_t(K) * 4 * size_t(Columns4);
    Kept[K].R = P, Kept[K].G = P + Columns4, Kept[K].B = P + 2 * Columns4, Kept[K].A = P + 3 * Columns4;
    Kept[K].Words = FScaledWords.data() + size_t(K) * size_t(Groups4);
    Kept[K].Group = FScaledGroups.data() + size_t(K) * size_t(Groups4);
    // The groups past the last are never drawn: flags and words that
    // classify them as passed over or copied are never read.
    std::memset(Kept[K].Group + Groups, 0, size_t(Groups4 - Groups));
    std::memset(Kept[K].Words + Groups, 0, size_t(Groups4 - Groups) * 4);
  }
  uint8_t* const Actions = FScaledGroups.data() + 2 * size_t(Groups4);
  // Per group the first and last texel of a row its columns read: when the
  // texels between are one word, so are the group's. (A range past a few
  // texels, as under repeating, is not looked at.)
  uint32_t* const GroupFirst = FScaledWords.data() + 2 * size_t(Groups4);
  uint32_t* const GroupLast = GroupFirst + Groups;
  for (int32_t C = 0; C < Columns4; C += 4) {
    const auto [First, Last] = std::minmax({XA[C], XB[C], XA[C + 1], XB[C + 1], XA[C + 2], XB[C + 2], XA[C + 3], XB[C + 3]});
    GroupFirst[C / 4] = uint32_t(First) / 4, GroupLast[C / 4] = uint32_t(Last) / 4;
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
  auto Blended = [&](int64_t Source, int64_t Other) -> BlendedRow& {
    for (BlendedRow& K : Kept)
      if (K.Source == Source) return K;
    BlendedRow& K = Kept[0].Source == Other ? Kept[1] : Kept[0];
    K.Source = Source;
    const uint8_t* Row = SrcBase + size_t(Source) * SrcStride;
    for (int32_t C = 0; C < Columns4; C += 4) {
      const int32_t G = C >> 2;
      uint32_t W;
      if (OneWord(Row, GroupFirst[G], GroupLast[G], W)) {
        if (W == 0) {  // transparent black: 0 * g + 0 * f
          const Lanes Zero = Splat(0.0f);
          StoreLanes(K.R + C, Zero), StoreLanes(K.G + C, Zero), StoreLanes(K.B + C, Zero), StoreLanes(K.A + C, Zero);
          K.Group[G] = BlendedRow::Zero | BlendedRow::Blends;
        } else if (CopyUniform && W >> 24 == 255) {
          K.Words[G] = W;
          K.Group[G] = BlendedRow::Uniform;
        } else {
          K.Group[G] = 0;
          MakeBlends(K, C, Splat4(W), Splat4(W));
        }
        continue;
      }
      const LaneWords First = Gather(Row, XA + C), Second = Gather(Row, XB + C);
      K.Group[G] = AllLanes(LaneMask((First | Second) == 0u)) ? BlendedRow::Zero : 0;
      MakeBlends(K, C, First, Second);
    }
    return K;
  };
  for (int32_t R = 0; R < Rows; ++R) {
    BlendedRow& T = Blended(YA[R], YB[R]);
    BlendedRow& Bm = Blended(YB[R], YA[R]);
    const Lanes F = Splat(FY[R]), G = 1.0f - F;
    // The row's groups classified four at a time, without a branch: passed
    // over where both rows' texels are transparent black (and such results
    // keep the destination), copied where both are the same opaque word
    // the pipeline keeps, drawn otherwise.
    {
      const LaneWords ZeroFlag = LaneWords{} + (PassZeros ? uint32_t(BlendedRow::Zero) : 0u);
      const LaneWords UniformFlag = LaneWords{} + uint32_t(BlendedRow::Uniform);
      for (int32_t Gr = 0; Gr < Groups4; Gr += 4) {
        uint32_t TG, BG;
        std::memcpy(&TG, T.Group + Gr, 4), std::memcpy(&BG, Bm.Group + Gr, 4);
        const uint32_t BothBytes = TG & BG;
        const LaneWords Both = LaneWords{BothBytes, BothBytes >> 8, BothBytes >> 16, BothBytes >> 24} & 255u;
        const LaneWords Pass = LaneWords((Both & ZeroFlag) != 0u);
        const LaneWords Copy =
            LaneWords((Both & UniformFlag) != 0u) & LaneWords(LoadWords(T.Words + Gr) == LoadWords(Bm.Words + Gr));
        // DrawGroup 0, PassGroup 1, CopyGroup 2; passing wins.
        const LaneWords Act = (Pass & uint32_t(PassGroup)) | (~Pass & Copy & uint32_t(CopyGroup));
        const uint32_t Packed = Act[0] | Act[1] << 8 | Act[2] << 16 | Act[3] << 24;
        std::memcpy(Actions + Gr, &Packed, 4);
      }
    }
    const auto Action = [&](int32_t C) __attribute__((always_inline)) { return GroupAction(Actions[C >> 2]); };
    const auto Fill = [&](int32_t C, int I) __attribute__((always_inline)) {
      for (BlendedRow* K : {&T, &Bm})
        if (!(K->Group[C >> 2] & BlendedRow::Blends)) MakeBlends(*K, C, Splat4(K->Words[C >> 2]), Splat4(K->Words[C >> 2]));
      StoreLanes(Out.R + I, LoadLanes(T.R + C) * G + LoadLanes(Bm.R + C) * F);
      StoreLanes(Out.G + I, LoadLanes(T.G + C) * G + LoadLanes(Bm.G + C) * F);
      StoreLanes(Out.B + I, LoadLanes(T.B + C) * G + LoadLanes(Bm.B + C) * F);
      StoreLanes(Out.A + I, LoadLanes(T.A + C) * G + LoadLanes(Bm.A + C) * F);
    };
    const auto Copy = [&](uint8_t* D, int32_t C, int N) __attribute__((always_inline)) {
      const LaneWords W = Splat4(T.Words[C >> 2]);
      if (N == 4)
        std::memcpy(D, &W, sizeof(W));
      else
        std::memcpy(D, &W, size_t(N) * 4);
      ++UniformGroups;
    };
    DrawRow(Base + size_t(Top + R) * Stride, Action, Fill, Copy);
  }
  return true;
}

}  // namespace platform::gpu
