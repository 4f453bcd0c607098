#include "imaging/SysBilinearUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/SysBitmapAlphaUtils.h"
#include "tests/TestSupport.h"

namespace {

// An area with its own pixels.
struct TArea {
  TBitmapParams P;
  std::vector<uint8_t> Pixels;
  TArea(int32_t W, int32_t H, int32_t Bits) { AllocBitmapParams(P, W, H, Bits, Pixels); }
  uint8_t* At(int32_t X, int32_t Y) {
    return static_cast<uint8_t*>(P.ScanLines[size_t(Y)]) + size_t(X) * size_t(BytesPerPixelOfBits(P.BitsPerPixel));
  }
};

void FillRandom(TArea& A, std::mt19937& Rng) {
  for (auto& B : A.Pixels) B = uint8_t(Rng());
}

// The resampler written from the description: column table, vertical blend
// through MixBytesAlpha32, horizontal c + (w * (n - c)) shr 8 per byte.
std::vector<uint8_t> Model(TArea& Src, int32_t DW, int32_t DH, int32_t Bpp) {
  const int32_t SW = Src.P.Width, SH = Src.P.Height;
  std::vector<int32_t> Idx(static_cast<size_t>(DW)), Wt(static_cast<size_t>(DW));
  const double Step = DW > 1 ? double(SW - 1) / double(DW - 1) : 0.0;
  for (int32_t I = 0; I < DW; ++I) {
    const double Pos = double(I) * Step;
    Idx[size_t(I)] = int32_t(Pos);
    Wt[size_t(I)] = int32_t(std::nearbyint((static_cast<long double>(Pos) - Idx[size_t(I)]) * 256.0L));
  }
  if (SW > 1) Idx[size_t(DW - 1)] = SW - 2, Wt[size_t(DW - 1)] = 256;
  const double StepY = DH > 1 ? double(SH - 1) / double(DH - 1) : 0.0;
  std::vector<uint8_t> Out(size_t(DW) * size_t(DH) * size_t(Bpp));
  std::vector<uint8_t> Mixed(size_t(SW) * size_t(Bpp) + size_t(Bpp));
  for (int32_t Y = 0; Y < DH; ++Y) {
    const double Pos = SH == 1 ? 0.0 : double(Y) * StepY;
    const int32_t Y1 = int32_t(Pos);
    const int32_t W = int32_t(std::nearbyint((static_cast<long double>(Pos) - Y1) * 256.0L));
    const int32_t Y2 = Y1 < SH - 1 ? Y1 + 1 : Y1;
    MixBytesAlpha32(Mixed.data(), Src.At(0, Y2), Src.At(0, Y1), SW * Bpp, W);
    for (int32_t X = 0; X < DW; ++X)
      for (int32_t C = 0; C < Bpp; ++C) {
        const int32_t I = Idx[size_t(X)];
        const int32_t Cv = Mixed[size_t(I * Bpp + C)];
        const int32_t Nv = SW == 1 ? Cv : Mixed[size_t((I + 1) * Bpp + C)];
        Out[(size_t(Y) * size_t(DW) + size_t(X)) * size_t(Bpp) + size_t(C)] =
            uint8_t(Cv + ((Wt[size_t(X)] * (Nv - Cv)) >> 8));
      }
  }
  return Out;
}

TEST(SysBilinearUtils, TwoByTwoToThreeByThree) {
  TArea S(2, 2, 8), D(3, 3, 8);
  *S.At(0, 0) = 0, *S.At(1, 0) = 100, *S.At(0, 1) = 100, *S.At(1, 1) = 200;
  ResampleBilinear8(D.P, S.P);
  EXPECT_EQ(*D.At(1, 1), 100);
  EXPECT_EQ(*D.At(1, 0), 50);
  EXPECT_EQ(*D.At(0, 0), 0);
  EXPECT_EQ(*D.At(2, 0), 100);
  EXPECT_EQ(*D.At(0, 2), 100);
  EXPECT_EQ(*D.At(2, 2), 200);
}

TEST(SysBilinearUtils, DegenerateSizes) {
  TArea S(3, 3, 8);
  for (int32_t Y = 0; Y < 3; ++Y)
    for (int32_t X = 0; X < 3; ++X) *S.At(X, Y) = uint8_t(10 * Y + X);
  TArea W1(1, 3, 8);  // width 1: the last source column
  ResampleBilinear8(W1.P, S.P);
  EXPECT_EQ(*W1.At(0, 0), 2);
  EXPECT_EQ(*W1.At(0, 2), 22);
  TArea H1(3, 1, 8);  // height 1: the first source row
  ResampleBilinear8(H1.P, S.P);
  EXPECT_EQ(*H1.At(0, 0), 0);
  EXPECT_EQ(*H1.At(2, 0), 2);

  TArea Col(1, 2, 32), Wide(4, 3, 32);  // a one-pixel-wide source repeats its pixel
  for (int32_t I = 0; I < 4; ++I) *(Col.At(0, 0) + I) = uint8_t(40 + I), *(Col.At(0, 1) + I) = uint8_t(40 + I);
  ResampleBilinear32(Wide.P, Col.P);
  for (int32_t Y = 0; Y < 3; ++Y)
    for (int32_t X = 0; X < 4; ++X)
      for (int32_t I = 0; I < 4; ++I) EXPECT_EQ(*(Wide.At(X, Y) + I), 40 + I);

  std::mt19937 Rng(3);
  TArea Line(5, 1, 24), Rows(9, 4, 24);  // a one-row source gives identical rows
  FillRandom(Line, Rng);
  ResampleBilinear24(Rows.P, Line.P);
  for (int32_t Y = 1; Y < 4; ++Y) EXPECT_EQ(0, std::memcmp(Rows.At(0, Y), Rows.At(0, 0), 27));
  EXPECT_EQ(0, std::memcmp(Rows.At(0, 0), Line.At(0, 0), 3));
  EXPECT_EQ(0, std::memcmp(Rows.At(8, 0), Line.At(4, 0), 3));

  // A 1 x 1 source fills the destination (no read beyond its one pixel).
  TArea Dot(1, 1, 32), Big(3, 2, 32);
  std::memcpy(Dot.At(0, 0), "\x01\x02\x03\x04", 4);
  ResampleBilinear32(Big.P, Dot.P);
  for (int32_t Y = 0; Y < 2; ++Y)
    for (int32_t X = 0; X < 3; ++X) EXPECT_EQ(0, std::memcmp(Big.At(X, Y), "\x01\x02\x03\x04", 4));

  // Empty areas do nothing.
  TArea Empty(0, 0, 32);
  ResampleBilinear32(Big.P, Empty.P);
  ResampleBilinear32(Empty.P, Big.P);
}

TEST(SysBilinearUtils, EqualSizesCopy) {
  std::mt19937 Rng(5);
  TArea S(7, 5, 32), D(7, 5, 32);
  FillRandom(S, Rng);
  ResampleBilinear32(D.P, S.P);
  EXPECT_EQ(D.Pixels, S.Pixels);
}

TEST(SysBilinearUtils, MatchesTheModelOnRandomImages) {
  std::mt19937 Rng(7);
  const int32_t Sizes[][4] = {{2, 2, 3, 3}, {13, 7, 5, 11}, {5, 9, 17, 4}, {31, 17, 31, 6},
                              {2, 5, 1, 1}, {9, 1, 4, 3}, {6, 6, 25, 25}, {40, 30, 13, 9}};
  for (int32_t Bpp : {1, 3, 4})
    for (const auto& Z : Sizes) {
      TArea S(Z[0], Z[1], Bpp * 8), D(Z[2], Z[3], Bpp * 8);
      FillRandom(S, Rng);
      if (Bpp == 1) ResampleBilinear8(D.P, S.P);
      if (Bpp == 3) ResampleBilinear24(D.P, S.P);
      if (Bpp == 4) ResampleBilinear32(D.P, S.P);
      ASSERT_EQ(D.Pixels, Model(S, Z[2], Z[3], Bpp)) << Bpp << " " << Z[0] << "x" << Z[1] << "->" << Z[2] << "x" << Z[3];
    }
}

TEST(SysBilinearUtils, TwentyFourIntoThirtyTwoKeepsAlpha) {
  std::mt19937 Rng(9);
  for (int32_t SH : {1, 6}) {
    TArea S(9, SH, 24), D(14, 5, 32), Ref(14, 5, 24);
    FillRandom(S, Rng);
    for (size_t I = 3; I < D.Pixels.size(); I += 4) D.Pixels[I] = uint8_t(I);
    ResampleBilinear24To32(D.P, S.P);
    ResampleBilinear24(Ref.P, S.P);
    for (int32_t Y = 0; Y < 5; ++Y)
      for (int32_t X = 0; X < 14; ++X) {
        EXPECT_EQ(0, std::memcmp(D.At(X, Y), Ref.At(X, Y), 3)) << X << "," << Y;
        const size_t Off = size_t(D.At(X, Y) - D.Pixels.data()) + 3;
        EXPECT_EQ(D.Pixels[Off], uint8_t(Off));
      }
  }
}

TEST(SysBilinearUtils, ColumnTable) {
  std::vector<TMap> M;
  BuildResizeMap(M, 3, 2);
  ASSERT_EQ(M.size(), 3u);
  EXPECT_EQ(M[0].Index, 0u); EXPECT_EQ(M[0].Weight, 0);
  EXPECT_EQ(M[1].Index, 0u); EXPECT_EQ(M[1].Weight, 128);
  EXPECT_EQ(M[2].Index, 0u); EXPECT_EQ(M[2].Weight, 256);
  BuildResizeMap(M, 1, 5);  // one column: the last source column
  EXPECT_EQ(M[0].Index, 3u); EXPECT_EQ(M[0].Weight, 256);
  // Fractions of at least 255.5 / 256 give weight 256: (511 * 1022/1023 ...)
  // 1000 columns from 2 source pixels: i / 999 * 256 rounds to 256 for i = 998.
  BuildResizeMap(M, 1000, 2);
  EXPECT_EQ(M[998].Index, 0u); EXPECT_EQ(M[998].Weight, 256);
  // Rounding is half to even: 3 columns of 9 pixels step 4 exactly; 5 columns
  // from 3 pixels step 0.5: weights 0, 128, 0, 128, 256.
  BuildResizeMap(M, 5, 3);
  EXPECT_EQ(M[1].Weight, 128);
  EXPECT_EQ(M[2].Index, 1u); EXPECT_EQ(M[2].Weight, 0);
  // Indexes beyond 16 bits: a 70000-pixel row still maps its right end.
  BuildResizeMap(M, 3, 70000);
  EXPECT_EQ(M[1].Index, 34999u);
  EXPECT_EQ(M[1].Weight, 128);
  EXPECT_EQ(M[2].Index, 69998u);
}

TEST(SysBilinearUtils, WideSourceReachesItsLastColumn) {
  TArea S(70000, 2, 8), D(3, 1, 8);
  S.Pixels.assign(S.Pixels.size(), 0);
  *S.At(69999, 0) = 77;
  *S.At(35000, 0) = 20;  // the middle column blends 34999 and 35000 half and half
  ResampleBilinear8(D.P, S.P);
  EXPECT_EQ(*D.At(0, 0), 0);
  EXPECT_EQ(*D.At(1, 0), 10);
  EXPECT_EQ(*D.At(2, 0), 77);
}

TEST(SysBilinearUtils, WrongDepthAssertsAndChangesNothing) {
  TArea S(4, 4, 24), D(3, 3, 32);
  std::mt19937 Rng(1);
  FillRandom(S, Rng);
  const auto Before = D.Pixels;
  kxtest::StdOutCapture Out;
  {
    kxtest::ExpectAssertions Expect;
    ResampleBilinear32(D.P, S.P);
    ResampleBilinear8(D.P, S.P);
    ResampleBilinear24(D.P, S.P);
    ResampleBilinear24To32(S.P, D.P);
    EXPECT_EQ(Expect.Count(), 4);
  }
  EXPECT_EQ(D.Pixels, Before);
  const std::string T = Out.Text();
  for (const char* L : {"at SysBilinearUtils line:451", "at SysBilinearUtils line:411",
                        "at SysBilinearUtils line:431", "at SysBilinearUtils line:471"})
    EXPECT_NE(T.find(std::string("Assertion:  ") + L), std::string::npos) << L;
}

TEST(SysBilinearUtils, AllocAndEmptyParams) {
  TBitmapParams P;
  std::vector<uint8_t> Buf;
  AllocBitmapParams(P, -3, 2, 0, Buf);
  EXPECT_EQ(P.Width, 0);
  EXPECT_EQ(P.BitsPerPixel, 1);
  EXPECT_TRUE(IsEmptyParams(P));
  AllocBitmapParams(P, 3, 2, 24, Buf);
  EXPECT_EQ(Buf.size(), 18u);
  EXPECT_EQ(static_cast<uint8_t*>(P.ScanLines[1]) - static_cast<uint8_t*>(P.ScanLines[0]), 9);
  EXPECT_FALSE(IsEmptyParams(P));
}

}  // namespace
