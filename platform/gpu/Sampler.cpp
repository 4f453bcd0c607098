/*
 * Reads filtered colours from a texture, for one pixel with SampleTexture or for a run of pixels
 * with SampleSpan. A level of detail goes through ChooseLevels, which gives a filter, a first
 * level and, if two levels are to be mixed, a weight. Coordinates become integers in 1/256 texel,
 * which supply both the texel index and the filter weight. The span path repeats the scalar
 * arithmetic four pixels at a time and falls back to scalar addressing for groups it cannot
 * handle, so a change to one path must be made in the other.
 */
#include "platform/gpu/Sampler.h"

#include <cmath>
#include <cstring>

namespace platform::gpu {

namespace {

// U scaled to N texels in 1/256 texel units; out-of-range and NaN inputs
// saturate so the integer maths stays defined (the address mode then maps them).
[[gnu::always_inline]] inline int64_t Quantise(float U, uint32_t N) {
  // A U of 0.5 on 64 texels gives 8192, the left edge of texel 32.
  const float S = U * float(N) * 256.0f;
  const float Q = std::fabs(S) <= 4194304.0f ? RoundEvenSmall(S) : std::nearbyint(S);
  // Written as a negated comparison so that NaN enters this branch too; it becomes 0.
  if (!(Q > -1e15f)) return Q != Q ? 0 : int64_t(-1e15);
  if (Q > 1e15f) return int64_t(1e15);
  return int64_t(Q);
}

// -1 becomes -1, not 0 as with / 256, so a coordinate just left of the texture reaches the address
// mode as texel -1.
[[gnu::always_inline]] inline int64_t FloorDiv256(int64_t Q) { return Q >> 8; }  // arithmetic shift: floor

// Inside the side the index is its own texel, whatever the mode.
[[gnu::always_inline]] inline int32_t Address(SamplerAddressMode M, int64_t I, int32_t N) {
  return I >= 0 && I < N ? int32_t(I) : AddressTexel(M, I, N);
}

// SampleLevelSpan and SampleSpan write out this same A * G + B * F form. Rearranging it in one
// place could make their results differ in the last bits.
[[gnu::always_inline]] inline Float4 Lerp(const Float4& A, const Float4& B, float F) {
  const float G = 1.0f - F;
  return {A.X * G + B.X * F, A.Y * G + B.Y * F, A.Z * G + B.Z * F, A.W * G + B.W * F};
}

Float4 SampleLevel(const Texture& T, const SamplerDescriptor& S, SamplerMinMagFilter Filter, float U, float V,
                   uint32_t Level) {
  const uint32_t W = T.LevelWidth(Level), H = T.LevelHeight(Level);
  const int64_t QU = Quantise(U, W), QV = Quantise(V, H);
  const bool Direct = T.GetPixelFormat() == PixelFormatBGRA8Unorm;
  const uint8_t* Base = T.LevelBytes(Level);
  const size_t Stride = T.RowBytes(Level);
  auto Fetch = [&](uint32_t X, uint32_t Y) __attribute__((always_inline)) {
    return Direct ? LoadBGRA8(Base + size_t(Y) * Stride + size_t(X) * 4) : LoadTexel(T, Level, X, Y);
  };
  if (Filter == SamplerMinMagFilterNearest) {
    const int32_t X = Address(S.SAddressMode, FloorDiv256(QU), int32_t(W));
    const int32_t Y = Address(S.TAddressMode, FloorDiv256(QV), int32_t(H));
    return Fetch(uint32_t(X), uint32_t(Y));
  }
  // Texel centres lie at half texels, so half a texel is taken off to find the left and upper
  // neighbours. A QU of 8192 gives CU 8064, IU 31 and FU 128 / 256 = 0.5, an even mix of texels 31
  // and 32.
  const int64_t CU = QU - 128, CV = QV - 128;
  const int64_t IU = FloorDiv256(CU), IV = FloorDiv256(CV);
  const float FU = float(CU - IU * 256) / 256.0f, FV = float(CV - IV * 256) / 256.0f;
  const uint32_t X0 = uint32_t(Address(S.SAddressMode, IU, int32_t(W)));
  // Each neighbour is addressed on its own: at IU = 63 of 64 texels, repeat takes X1 from texel 0,
  // while clamping keeps 63.
  const uint32_t X1 = uint32_t(Address(S.SAddressMode, IU + 1, int32_t(W)));
  const uint32_t Y0 = uint32_t(Address(S.TAddressMode, IV, int32_t(H)));
  const uint32_t Y1 = uint32_t(Address(S.TAddressMode, IV + 1, int32_t(H)));
  const Float4 Top = Lerp(Fetch(X0, Y0), Fetch(X1, Y0), FU);
  const Float4 Bottom = Lerp(Fetch(X0, Y1), Fetch(X1, Y1), FU);
  return Lerp(Top, Bottom, FV);
}

// SampleLevel for a span of a BGRA8 texture: the texel addresses and
// weights one pixel at a time, then the filtering four pixels at a time
// with Lerp's operations.
void SampleLevelSpan(const Texture& T, const SamplerDescriptor& S, SamplerMinMagFilter Filter, const float* U,
                     const float* V, int N, uint32_t Level, SpanColours& Out) {
  const uint32_t W = T.LevelWidth(Level), H = T.LevelHeight(Level);
  const uint8_t* Base = T.LevelBytes(Level);
  const size_t Stride = T.RowBytes(Level);
  const int N4 = WholeLanes(N);
  // The arrays hold the packed texels of each pixel's 2 x 2 footprint, first digit x, second y;
  // nearest uses only P00. N must not exceed SpanPixels.
  alignas(16) uint32_t P00[SpanPixels], P10[SpanPixels], P01[SpanPixels], P11[SpanPixels];
  alignas(16) float FU[SpanPixels], FV[SpanPixels];
  auto Fetch = [&](uint32_t X, uint32_t Y, uint32_t& Out) __attribute__((always_inline)) {
    std::memcpy(&Out, Base + size_t(Y) * Stride + size_t(X) * 4, 4);
  };
  // Four pixels at once where Quantise takes its small-value branch and
  // every texel lies inside the level (no address mode applies): the same
  // integers, so the same texels and weights.
  const Lanes Magic = Splat(12582912.0f), Limit = Splat(4194304.0f);
  auto Quantised = [&](const float* X, uint32_t Side, LaneMask& Ok) __attribute__((always_inline)) {
    const Lanes Scaled = LoadLanes(X) * float(Side) * 256.0f;
    Ok &= (Scaled <= Limit) & (Scaled >= -Limit);
    // With |Scaled| up to 2^22 the sum lies between 2^23 and 2^24, where floats are whole numbers,
    // so the addition rounds to nearest even and the subtraction restores the size: 2.5 becomes 2.
    // Algebraic simplification of this line would lose the rounding. NaN or larger lanes have
    // already cleared Ok, and their result is not used.
    return __builtin_convertvector((Scaled + Magic) - Magic, LaneMask);
  };
  auto Gather = [&](LaneMask Offset, uint32_t* To) __attribute__((always_inline)) {
    // Reads memory at byte offsets without a range check, so callers test Ok first.
    for (int K = 0; K < 4; ++K) std::memcpy(To + K, Base + Offset[K], 4);
  };
  const int32_t SW = int32_t(W), SH = int32_t(H), Row = int32_t(Stride);
  if (Filter == SamplerMinMagFilterNearest) {
    for (int I = 0; I < N; I += 4) {
      if (I + 4 <= N) {
        // Comparing zeros with zero sets every lane to true, ready for the tests to be ANDed in.
        LaneMask Ok = LaneMask{} == 0;
        const LaneMask X = Quantised(U + I, W, Ok) >> 8, Y = Quantised(V + I, H, Ok) >> 8;
        Ok &= (X >= 0) & (X < SW) & (Y >= 0) & (Y < SH);
        if (AllLanes(Ok)) {
          Gather(Y * Row + X * 4, P00 + I);
          continue;
        }
      }
      // Handles the last N % 4 pixels as well as any group with a failing lane; such a group is
      // redone whole.
      for (int K = I; K < I + 4 && K < N; ++K) {
        const int32_t X = Address(S.SAddressMode, FloorDiv256(Quantise(U[K], W)), SW);
        const int32_t Y = Address(S.TAddressMode, FloorDiv256(Quantise(V[K], H)), SH);
        Fetch(uint32_t(X), uint32_t(Y), P00[K]);
      }
    }
    // Fills the unused lanes of the last group so the decoding below reads defined words. Out is
    // written up to N4, not just N.
    for (int I = N; I < N4; ++I) P00[I] = 0;
    for (int I = 0; I < N4; I += 4) {
      Lanes R, G, B, A;
      UnpackLanes(LoadWords(P00 + I), R, G, B, A);
      StoreLanes(Out.R + I, R), StoreLanes(Out.G + I, G), StoreLanes(Out.B + I, B), StoreLanes(Out.A + I, A);
    }
    return;
  }
  for (int I = 0; I < N; I += 4) {
    if (I + 4 <= N) {
      LaneMask Ok = LaneMask{} == 0;
      const LaneMask CU = Quantised(U + I, W, Ok) - 128, CV = Quantised(V + I, H, Ok) - 128;
      const LaneMask IU = CU >> 8, IV = CV >> 8;
      // The right and lower neighbours must be inside too: with 64 columns, IU = 62 passes and 63
      // goes to the scalar loop.
      Ok &= (IU >= 0) & (IU + 1 < SW) & (IV >= 0) & (IV + 1 < SH);
      if (AllLanes(Ok)) {
        // The low 8 bits equal CU - IU * 256 of the scalar path: 8064 & 255 is 128, a weight of
        // 0.5.
        StoreLanes(FU + I, __builtin_convertvector(CU & 255, Lanes) / 256.0f);
        StoreLanes(FV + I, __builtin_convertvector(CV & 255, Lanes) / 256.0f);
        // Offsets are in bytes: 4 steps one texel right and Row steps one texel down.
        const LaneMask O00 = IV * Row + IU * 4, O01 = O00 + Row;
        Gather(O00, P00 + I), Gather(O00 + 4, P10 + I), Gather(O01, P01 + I), Gather(O01 + 4, P11 + I);
        continue;
      }
    }
    for (int K = I; K < I + 4 && K < N; ++K) {
      const int64_t CU = Quantise(U[K], W) - 128, CV = Quantise(V[K], H) - 128;
      const int64_t IU = FloorDiv256(CU), IV = FloorDiv256(CV);
      FU[K] = float(CU - IU * 256) / 256.0f, FV[K] = float(CV - IV * 256) / 256.0f;
      const uint32_t X0 = uint32_t(Address(S.SAddressMode, IU, SW));
      const uint32_t X1 = uint32_t(Address(S.SAddressMode, IU + 1, SW));
      const uint32_t Y0 = uint32_t(Address(S.TAddressMode, IV, SH));
      const uint32_t Y1 = uint32_t(Address(S.TAddressMode, IV + 1, SH));
      Fetch(X0, Y0, P00[K]), Fetch(X1, Y0, P10[K]), Fetch(X0, Y1, P01[K]), Fetch(X1, Y1, P11[K]);
    }
  }
  for (int I = N; I < N4; ++I) P00[I] = P10[I] = P01[I] = P11[I] = 0, FU[I] = FV[I] = 0.0f;
  for (int I = 0; I < N4; I += 4) {
    const LaneWords W00 = LoadWords(P00 + I), W10 = LoadWords(P10 + I);
    const LaneWords W01 = LoadWords(P01 + I), W11 = LoadWords(P11 + I);
    if (AllLanes(LaneMask((W00 | W10 | W01 | W11) == 0u))) {  // transparent black: 0 * g + 0 * f
      const Lanes Zero = Splat(0.0f);
      StoreLanes(Out.R + I, Zero), StoreLanes(Out.G + I, Zero), StoreLanes(Out.B + I, Zero);
      StoreLanes(Out.A + I, Zero);
      continue;
    }
    const Lanes F = LoadLanes(FU + I), G = 1.0f - F, FY = LoadLanes(FV + I), GY = 1.0f - FY;
    // Per channel: Lerp(Lerp(t00, t10, fu), Lerp(t01, t11, fu), fv).
    auto Channel = [&](int Shift, float* To) __attribute__((always_inline)) {
      const Lanes Top = ByteLanes(W00 >> Shift) * G + ByteLanes(W10 >> Shift) * F;
      const Lanes Bottom = ByteLanes(W01 >> Shift) * G + ByteLanes(W11 >> Shift) * F;
      StoreLanes(To + I, Top * GY + Bottom * FY);
    };
    // The shifts pick bytes from a little-endian BGRA8 word, with blue lowest and alpha highest.
    Channel(16, Out.R), Channel(8, Out.G), Channel(0, Out.B), Channel(24, Out.A);
  }
}

}  // namespace

std::shared_ptr<SamplerState> SamplerState::Make(const SamplerDescriptor& D) {
  auto S = std::shared_ptr<SamplerState>(new SamplerState());
  S->FDesc = D;
  return S;
}

// Maps any index into 0 to N - 1; N must be positive, since it is used as a modulus.
int32_t AddressTexel(SamplerAddressMode M, int64_t I, int32_t N) {
  if (I >= 0 && I < N) return int32_t(I);
  switch (M) {
    case SamplerAddressModeRepeat: {
      // The remainder takes the sign of I, hence the correction: for N = 64, index -1 leaves -1
      // and becomes 63.
      const int64_t R = I % N;
      return int32_t(R < 0 ? R + N : R);
    }
    case SamplerAddressModeMirrorRepeat: {
      // The pattern repeats every 2 * N texels, with the second half reversed. For N = 4, index 4
      // gives 7 - 4 = 3, and index -1 becomes 7 and then 0, so edge texels appear twice.
      int64_t P = I % (2 * int64_t(N));
      if (P < 0) P += 2 * int64_t(N);
      return int32_t(P < N ? P : 2 * int64_t(N) - 1 - P);
    }
    default: return int32_t(I < 0 ? 0 : I >= N ? N - 1 : I);
  }
}

int64_t QuantiseCoordinate(float U, uint32_t N) { return Quantise(U, N); }

float ComputeLod(const Texture& T, float DuDx, float DvDx, float DuDy, float DvDy) {
  const float W = float(T.GetWidth()), H = float(T.GetHeight());
  // Scales the derivatives to texels of the base level, giving the footprint of one pixel step in
  // x and in y; the longer one decides the level.
  const float AX = DuDx * W, AY = DvDx * H, BX = DuDy * W, BY = DvDy * H;
  const float Rho2 = std::fmax(AX * AX + AY * AY, BX * BX + BY * BY);
  // A footprint of zero or NaN counts as full magnification; ChooseLevels then raises it to
  // LodMinClamp.
  if (!(Rho2 > 0.0f)) return -INFINITY;
  // Half the log of the squared length is the log of the length, which saves a square root. A step
  // of 4 texels gives Rho2 = 16 and level 2. The result is rounded to 1/256 of a level.
  return std::nearbyint(0.5f * std::log2(Rho2) * 256.0f) / 256.0f;
}

LevelChoice ChooseLevels(const Texture& T, const SamplerDescriptor& S, float Lod) {
  if (Lod < S.LodMinClamp) Lod = S.LodMinClamp;
  if (Lod > S.LodMaxClamp) Lod = S.LodMaxClamp;
  // After clamping, zero or below means magnification, which reads level 0. A NaN passes both
  // clamps and ends up here as well.
  if (!(Lod > 0.0f)) return {S.MagFilter, 0, false, 0.0f};
  if (S.MipFilter == SamplerMipFilterNotMipmapped) return {S.MinFilter, 0, false, 0.0f};
  const float MaxLevel = float(T.GetMipmapLevelCount() - 1);
  if (Lod > MaxLevel) Lod = MaxLevel;
  // Rounds to the closer level, halves upwards: 1.5 picks level 2.
  if (S.MipFilter == SamplerMipFilterNearest) return {S.MinFilter, uint32_t(std::floor(Lod + 0.5f)), false, 0.0f};
  // A Lod of 2.25 blends levels 2 and 3 with weight 0.25. At the last level Lod is whole, so F is
  // 0 and Blend is false; this keeps First + 1 within the mip chain.
  const float L0 = std::floor(Lod), F = Lod - L0;
  return {S.MinFilter, uint32_t(L0), F != 0.0f, F};
}

Float4 SampleTexture(const Texture& T, const SamplerDescriptor& S, float U, float V, float Lod) {
  const LevelChoice C = ChooseLevels(T, S, Lod);
  const Float4 A = SampleLevel(T, S, C.Filter, U, V, C.First);
  if (!C.Blend) return A;
  return Lerp(A, SampleLevel(T, S, C.Filter, U, V, C.First + 1), C.F);
}

void SampleSpan(const Texture& T, const SamplerDescriptor& S, float Lod, const float* U, const float* V, int N,
                SpanColours& Out) {
  const int N4 = WholeLanes(N);
  if (T.GetPixelFormat() != PixelFormatBGRA8Unorm) {
    // Other formats go through the scalar path, and the lanes after N are set to zero.
    for (int I = 0; I < N4; ++I) {
      const Float4 C = I < N ? SampleTexture(T, S, U[I], V[I], Lod) : Float4{};
      Out.R[I] = C.X, Out.G[I] = C.Y, Out.B[I] = C.Z, Out.A[I] = C.W;
    }
    return;
  }
  // SampleTexture's choice of levels, made once for the span.
  const LevelChoice C = ChooseLevels(T, S, Lod);
  SampleLevelSpan(T, S, C.Filter, U, V, N, C.First, Out);
  if (!C.Blend) return;
  const float F = C.F;
  // The second level needs its own buffer, because Out still holds the first until the blend
  // below.
  SpanColours Next;
  SampleLevelSpan(T, S, C.Filter, U, V, N, C.First + 1, Next);
  const float G = 1.0f - F;
  for (int I = 0; I < N4; I += 4) {
    StoreLanes(Out.R + I, LoadLanes(Out.R + I) * G + LoadLanes(Next.R + I) * F);
    StoreLanes(Out.G + I, LoadLanes(Out.G + I) * G + LoadLanes(Next.G + I) * F);
    StoreLanes(Out.B + I, LoadLanes(Out.B + I) * G + LoadLanes(Next.B + I) * F);
    StoreLanes(Out.A + I, LoadLanes(Out.A + I) * G + LoadLanes(Next.A + I) * F);
  }
}

}  // namespace platform::gpu
