#include "platform/gpu/Sampler.h"

#include <cmath>

namespace platform::gpu {

namespace {

// U scaled to N texels in 1/256 texel units; out-of-range and NaN inputs
// saturate so the integer maths stays defined (the address mode then maps them).
[[gnu::always_inline]] inline int64_t Quantise(float U, uint32_t N) {
  const float S = U * float(N) * 256.0f;
  const float Q = std::fabs(S) <= 4194304.0f ? RoundEvenSmall(S) : std::nearbyint(S);
  if (!(Q > -1e15f)) return Q != Q ? 0 : int64_t(-1e15);
  if (Q > 1e15f) return int64_t(1e15);
  return int64_t(Q);
}

[[gnu::always_inline]] inline int64_t FloorDiv256(int64_t Q) { return Q >> 8; }  // arithmetic shift: floor

// Inside the side the index is its own texel, whatever the mode.
[[gnu::always_inline]] inline int32_t Address(SamplerAddressMode M, int64_t I, int32_t N) {
  return I >= 0 && I < N ? int32_t(I) : AddressTexel(M, I, N);
}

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
  const int64_t CU = QU - 128, CV = QV - 128;
  const int64_t IU = FloorDiv256(CU), IV = FloorDiv256(CV);
  const float FU = float(CU - IU * 256) / 256.0f, FV = float(CV - IV * 256) / 256.0f;
  const uint32_t X0 = uint32_t(Address(S.SAddressMode, IU, int32_t(W)));
  const uint32_t X1 = uint32_t(Address(S.SAddressMode, IU + 1, int32_t(W)));
  const uint32_t Y0 = uint32_t(Address(S.TAddressMode, IV, int32_t(H)));
  const uint32_t Y1 = uint32_t(Address(S.TAddressMode, IV + 1, int32_t(H)));
  const Float4 Top = Lerp(Fetch(X0, Y0), Fetch(X1, Y0), FU);
  const Float4 Bottom = Lerp(Fetch(X0, Y1), Fetch(X1, Y1), FU);
  return Lerp(Top, Bottom, FV);
}

}  // namespace

std::shared_ptr<SamplerState> SamplerState::Make(const SamplerDescriptor& D) {
  auto S = std::shared_ptr<SamplerState>(new SamplerState());
  S->FDesc = D;
  return S;
}

int32_t AddressTexel(SamplerAddressMode M, int64_t I, int32_t N) {
  if (I >= 0 && I < N) return int32_t(I);
  switch (M) {
    case SamplerAddressModeRepeat: {
      const int64_t R = I % N;
      return int32_t(R < 0 ? R + N : R);
    }
    case SamplerAddressModeMirrorRepeat: {
      int64_t P = I % (2 * int64_t(N));
      if (P < 0) P += 2 * int64_t(N);
      return int32_t(P < N ? P : 2 * int64_t(N) - 1 - P);
    }
    default: return int32_t(I < 0 ? 0 : I >= N ? N - 1 : I);
  }
}

float ComputeLod(const Texture& T, float DuDx, float DvDx, float DuDy, float DvDy) {
  const float W = float(T.GetWidth()), H = float(T.GetHeight());
  const float AX = DuDx * W, AY = DvDx * H, BX = DuDy * W, BY = DvDy * H;
  const float Rho2 = std::fmax(AX * AX + AY * AY, BX * BX + BY * BY);
  if (!(Rho2 > 0.0f)) return -INFINITY;
  return std::nearbyint(0.5f * std::log2(Rho2) * 256.0f) / 256.0f;
}

Float4 SampleTexture(const Texture& T, const SamplerDescriptor& S, float U, float V, float Lod) {
  const float MaxLevel = float(T.GetMipmapLevelCount() - 1);
  if (Lod < S.LodMinClamp) Lod = S.LodMinClamp;
  if (Lod > S.LodMaxClamp) Lod = S.LodMaxClamp;
  if (!(Lod > 0.0f)) return SampleLevel(T, S, S.MagFilter, U, V, 0);
  if (S.MipFilter == SamplerMipFilterNotMipmapped) return SampleLevel(T, S, S.MinFilter, U, V, 0);
  if (Lod > MaxLevel) Lod = MaxLevel;
  if (S.MipFilter == SamplerMipFilterNearest)
    return SampleLevel(T, S, S.MinFilter, U, V, uint32_t(std::floor(Lod + 0.5f)));
  const float L0 = std::floor(Lod), F = Lod - L0;
  const Float4 A = SampleLevel(T, S, S.MinFilter, U, V, uint32_t(L0));
  if (F == 0.0f) return A;
  return Lerp(A, SampleLevel(T, S, S.MinFilter, U, V, uint32_t(L0) + 1), F);
}

}  // namespace platform::gpu
