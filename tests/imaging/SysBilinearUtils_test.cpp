#include "imaging/SysBilinearUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/SysBitmapAlphaUtils.h"
#include "imaging/TileBitmap.h"
#include "imaging/kxBitmap.h"
#include "tests/TestSupport.h"
#include "tests/imaging/ImagingTestSupport.h"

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
// through Mix (the hook's value), horizontal c + (w * (n - c)) shr 8 per byte.
std::vector<uint8_t> Model(TArea& Src, int32_t DW, int32_t DH, int32_t Bpp, TMixBytesAlpha Mix = MixBytesAlpha32) {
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
    Mix(Mixed.data(), Src.At(0, Y2), Src.At(0, Y1), SW * Bpp, W);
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

// Narrowing 4-byte rows goes straight from the two source rows to the
// destination; its bytes must be those of blending whole rows first. Widths
// cover the four-pixel blocks with and without a tail, ratios near 1, 2, 4 and
// odd ones, and sources whose rows are not contiguous.
TEST(SysBilinearUtils, NarrowingThirtyTwoMatchesTheModel) {
  std::mt19937 Rng(47);
  const int32_t Sizes[][4] = {{400, 30, 100, 7},  {401, 31, 200, 15}, {9, 9, 8, 8},     {17, 5, 16, 9},
                              {64, 3, 5, 3},      {1000, 4, 999, 3},  {33, 40, 7, 41},  {257, 13, 129, 6},
                              {3, 7, 2, 5},       {250, 9, 67, 4}};
  for (const auto& Z : Sizes) {
    TArea S(Z[0], Z[1], 32), D(Z[2], Z[3], 32);
    FillRandom(S, Rng);
    ResampleBilinear32(D.P, S.P);
    ASSERT_EQ(D.Pixels, Model(S, Z[2], Z[3], 4)) << Z[0] << "x" << Z[1] << "->" << Z[2] << "x" << Z[3];
  }
  // Rows in reverse order and apart: the rows the params name are the ones read.
  TArea Big(300, 20, 32), D(77, 9, 32);
  FillRandom(Big, Rng);
  TArea Packed(300, 10, 32);
  TBitmapParams Scattered = Big.P;
  Scattered.Height = 10;
  Scattered.ScanLines.resize(10);
  for (int32_t Y = 0; Y < 10; ++Y) {
    Scattered.ScanLines[size_t(Y)] = Big.At(0, 19 - 2 * Y);
    std::memcpy(Packed.At(0, Y), Big.At(0, 19 - 2 * Y), 300 * 4);
  }
  ResampleBilinear32(D.P, Scattered);
  EXPECT_EQ(D.Pixels, Model(Packed, 77, 9, 4));
}

// MixBytesAlpha32 under another name: the engine then takes its blended-row
// path, so comparing with it pits the two-row kernel against that path with
// the very same blend.
void MixThroughTheRow(void* Dst, const void* Src2, const void* Src1, int32_t Size, int32_t Alpha256) {
  MixBytesAlpha32(Dst, Src2, Src1, Size, Alpha256);
}

// Pixels that stress the blend's lane pairs: runs of alpha 0 and 255, whole
// pixels 0 and 0xFFFFFFFF, equal neighbours, and random bytes between them.
void FillMixed(TArea& A, std::mt19937& Rng) {
  for (size_t I = 0; I < A.Pixels.size(); I += 4) {
    const uint32_t Kind = Rng() % 8;
    uint32_t V = Rng();
    if (Kind == 0) V &= 0x00FFFFFFu;        // alpha 0
    if (Kind == 1) V |= 0xFF000000u;        // alpha 255
    if (Kind == 2) V = 0;
    if (Kind == 3) V = 0xFFFFFFFFu;
    if (Kind == 4 && I >= 4) std::memcpy(&V, &A.Pixels[I - 4], 4);
    std::memcpy(&A.Pixels[I], &V, 4);
  }
}

// Narrowing to at most half the width makes rows straight from two source rows
// (pairs read one by one, or eight pixels at once where the pairs lie two
// apart, as at 2:1); seeded sizes, exact and near halves, one-pixel sides and
// alpha 0 and 255 regions give the blended-row path's bytes.
TEST(SysBilinearUtils, NarrowingGivesTheBlendedRowPathsBytes) {
  std::mt19937 Rng(4747);
  std::vector<std::array<int32_t, 4>> Sizes = {
      {8, 5, 4, 3},    {16, 9, 8, 5},   {402, 7, 201, 4}, {17, 4, 8, 3},  {33, 6, 16, 5},   {9, 3, 4, 2},
      {2, 2, 1, 1},    {2, 5, 1, 3},    {40, 2, 20, 1},   {64, 1, 32, 4}, {400, 300, 200, 150},
      {4000, 3, 2000, 2}, {4001, 3, 2000, 2}, {23, 11, 11, 11}, {4, 40, 2, 3}, {12, 7, 5, 7}};
  for (int32_t K = 0; K < 300; ++K) {
    const int32_t SW = 2 + int32_t(Rng() % 90), DW = 1 + int32_t(Rng() % uint32_t(SW / 2));
    Sizes.push_back({SW, 1 + int32_t(Rng() % 12), DW, 1 + int32_t(Rng() % 12)});
  }
  for (const auto& Z : Sizes) {
    TArea S(Z[0], Z[1], 32), Fast(Z[2], Z[3], 32), General(Z[2], Z[3], 32);
    FillMixed(S, Rng);
    ResampleBilinear32(Fast.P, S.P);
    {
      kxtest::HookGuard Guard(MixBytesAlpha, MixThroughTheRow);
      ResampleBilinear32(General.P, S.P);
    }
    ASSERT_EQ(Fast.Pixels, General.Pixels) << Z[0] << "x" << Z[1] << "->" << Z[2] << "x" << Z[3];
  }
  // The model too, on a few of them.
  for (size_t I = 0; I < 16; ++I) {
    const auto& Z = Sizes[I];
    TArea S(Z[0], Z[1], 32), D(Z[2], Z[3], 32);
    FillMixed(S, Rng);
    ResampleBilinear32(D.P, S.P);
    ASSERT_EQ(D.Pixels, Model(S, Z[2], Z[3], 4)) << Z[0] << "x" << Z[1] << "->" << Z[2] << "x" << Z[3];
  }
}

// A blend put in the hook's place is what the rows go through, also when
// narrowing 4-byte rows.
TEST(SysBilinearUtils, ReplacedBlendIsHonoured) {
  kxtest::HookGuard Guard(MixBytesAlpha, MixBytesAlphaBytewise);
  std::mt19937 Rng(48);
  for (const auto& Z : {std::array<int32_t, 4>{40, 30, 13, 9}, {12, 6, 30, 11}}) {
    TArea S(Z[0], Z[1], 32), D(Z[2], Z[3], 32);
    FillRandom(S, Rng);
    ResampleBilinear32(D.P, S.P);
    const std::vector<uint8_t> Expected = Model(S, Z[2], Z[3], 4, MixBytesAlphaBytewise);
    ASSERT_NE(Expected, Model(S, Z[2], Z[3], 4)) << "the two blends must differ on this input";
    EXPECT_EQ(D.Pixels, Expected) << Z[0] << "x" << Z[1] << "->" << Z[2] << "x" << Z[3];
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

// ---- bitmaps ----

class BilinearBitmaps : public kxtest::ImagingTest {};

uint8_t* BPx(TSysBitmap* B, int32_t X, int32_t Y) { return B->ScanLine(Y) + X * B->GetPixelFormat()->BytesPerPixel; }
std::vector<uint8_t> RowsOf(TBitmap* B) {
  std::vector<uint8_t> R(size_t(B->GetWidth()) * size_t(B->GetPixelFormat()->BytesPerPixel));
  std::vector<uint8_t> All;
  for (int32_t Y = 0; Y < B->GetHeight(); ++Y) {
    B->GetPixels(R, 0, 0, Y, B->GetWidth());
    All.insert(All.end(), R.begin(), R.end());
  }
  return All;
}

TEST_F(BilinearBitmaps, TwoByTwoToThreeByThreeOnSystemAndDirectBitmaps) {
  // Every pairing of a system and a direct bitmap gives the hand values.
  for (int32_t Kinds = 0; Kinds < 4; ++Kinds) {
    TDirectBitmap* DS = New<TDirectBitmap>(2, 2, pfY8);
    DS->Pixels8[0] = {0, 100};
    DS->Pixels8[1] = {100, 200};
    TSysBitmap* SS = NewSysDirectWrapper(2, 2, pfY8);
    SS->CopyFrom(DS);
    TDirectBitmap* DD = New<TDirectBitmap>(3, 3, pfY8);
    TSysBitmap* SD = NewSysDirectWrapper(3, 3, pfY8);
    TBitmap* Src = (Kinds & 1) ? static_cast<TBitmap*>(DS) : SS;
    TBitmap* Dst = (Kinds & 2) ? static_cast<TBitmap*>(DD) : SD;
    EXPECT_TRUE(ResampleBilinear(Dst, Src)) << Kinds;
    EXPECT_EQ(RowsOf(Dst), (std::vector<uint8_t>{0, 50, 100, 50, 100, 150, 100, 150, 200})) << Kinds;
    Free(DS), Free(SS), Free(DD), Free(SD);
  }
}

TEST_F(BilinearBitmaps, EachDepthMatchesTheModel) {
  std::mt19937 Rng(17);
  for (TPixelFormat* F : {pfY8, pfR8G8B8, pfA8R8G8B8}) {
    const int32_t Bpp = F->BytesPerPixel;
    TArea A(7, 5, F->BitsPerPixel);
    FillRandom(A, Rng);
    TSysBitmap* S = NewSysDirectWrapper(7, 5, F);
    for (int32_t Y = 0; Y < 5; ++Y) std::memcpy(S->ScanLine(Y), A.At(0, Y), size_t(7 * Bpp));
    TDirectBitmap* D = New<TDirectBitmap>(4, 9, F);
    ASSERT_TRUE(ResampleBilinear(D, S));
    EXPECT_EQ(RowsOf(D), Model(A, 4, 9, Bpp)) << F->BitsPerPixel;
    Free(S), Free(D);
  }
}

TEST_F(BilinearBitmaps, CroppedSourceReadsOnlyItsRectangle) {
  // A crop's rows point into the middle of its source's rows.
  std::mt19937 Rng(29);
  TSysBitmap* Big = NewSysDirectWrapper(9, 8, pfA8R8G8B8);
  for (int32_t Y = 0; Y < 8; ++Y)
    for (int32_t I = 0; I < 36; ++I) Big->ScanLine(Y)[I] = uint8_t(Rng());
  TCropBitmap* Crop = New<TCropBitmap>(TRect{2, 3, 7, 6}, Big, false);
  TArea A(5, 3, 32);
  for (int32_t Y = 0; Y < 3; ++Y) std::memcpy(A.At(0, Y), BPx(Big, 2, 3 + Y), 20);
  TSysBitmap* D = NewSysDirectWrapper(8, 4, pfA8R8G8B8);
  ASSERT_TRUE(ResampleBilinear(D, Crop));
  EXPECT_EQ(RowsOf(D), Model(A, 8, 4, 4));
  Free(Crop), Free(Big), Free(D);
}

TEST_F(BilinearBitmaps, RefusedPairsChangeNothing) {
  std::mt19937 Rng(31);
  TSysBitmap* Rgb = NewSysDirectWrapper(3, 3, pfR8G8B8);
  TSysBitmap* Bgr = NewSysDirectWrapper(2, 2, pfB8G8R8);
  TSysBitmap* Argb = NewSysDirectWrapper(2, 2, pfA8R8G8B8);
  TSysBitmap* W16 = NewSysDirectWrapper(3, 3, pfB5G6R5);
  TSysBitmap* W16b = NewSysDirectWrapper(2, 2, pfB5G6R5);
  TSysBitmap* Wide = NewSysDirectWrapper(2, 2, pfA16R16G16B16);
  TSysBitmap* Wide2 = NewSysDirectWrapper(3, 3, pfA16R16G16B16);
  for (TSysBitmap* B : {Rgb, W16, Wide2})
    for (int32_t Y = 0; Y < 3; ++Y)
      for (int32_t I = 0; I < 3 * B->GetPixelFormat()->BytesPerPixel; ++I) B->ScanLine(Y)[I] = uint8_t(Rng());
  TTileBitmap* Tiles = New<TTileBitmap>(NewSysDirectWrapper(1, 1, pfR8G8B8), 3, 3, true);
  struct Case {
    TBitmap* Dst;
    TBitmap* Src;
  } Cases[] = {
      {Bgr, Rgb},     // 24 bits both, another format object
      {Argb, Rgb},    // 32 from 24
      {W16b, W16},    // 16 bits: no row procedures
      {Wide, Wide2},  // 64 bits
      {Rgb, Tiles},   // neither a system nor a direct bitmap
      {Tiles, Rgb},
      {nullptr, Rgb},
      {Rgb, nullptr},
  };
  for (size_t I = 0; I < std::size(Cases); ++I) {
    const std::vector<uint8_t> Before = Cases[I].Dst ? RowsOf(Cases[I].Dst) : std::vector<uint8_t>{};
    EXPECT_FALSE(ResampleBilinear(Cases[I].Dst, Cases[I].Src)) << I;
    if (Cases[I].Dst) {
      EXPECT_EQ(RowsOf(Cases[I].Dst), Before) << I;
    }
  }
  Free(Rgb), Free(Bgr), Free(Argb), Free(W16), Free(W16b), Free(Wide), Free(Wide2), Free(Tiles);
}

TEST_F(BilinearBitmaps, ParamsOfARectangle) {
  TSysBitmap* B = NewSysDirectWrapper(6, 4, pfR8G8B8);
  struct Case {
    TPoint TL, BR;
    int32_t L, T, W, H;  // the clipped area
  } Cases[] = {
      {{0, 0}, {6, 4}, 0, 0, 6, 4},    {{1, 2}, {4, 4}, 1, 2, 3, 2},     {{-3, -2}, {2, 3}, 0, 0, 2, 3},
      {{4, 1}, {20, 30}, 4, 1, 2, 3},  {{0, 0}, {3, 2}, 0, 0, 3, 2},     {{5, 3}, {6, 4}, 5, 3, 1, 1},
      {{6, 0}, {9, 4}, 0, 0, 0, 0},    {{3, 3}, {1, 1}, 0, 0, 0, 0},     {{-5, -5}, {0, 4}, 0, 0, 0, 0},
      {{2, 2}, {2, 3}, 0, 0, 0, 0},
  };
  for (size_t I = 0; I < std::size(Cases); ++I) {
    const Case& K = Cases[I];
    TBitmapParams P;
    P.ScanLines.assign(7, nullptr);  // whatever was there before is replaced
    GetSysBitmapParamsRect(P, B, K.TL, K.BR);
    EXPECT_EQ(P.Width, K.W) << I;
    EXPECT_EQ(P.Height, K.H) << I;
    EXPECT_EQ(P.BitsPerPixel, 24) << I;
    ASSERT_EQ(P.ScanLines.size(), size_t(K.H)) << I;
    for (int32_t Y = 0; Y < K.H; ++Y)
      EXPECT_EQ(static_cast<uint8_t*>(P.ScanLines[size_t(Y)]), B->ScanLine(K.T + Y) + 3 * K.L) << I << " row " << Y;
    EXPECT_EQ(IsEmptyParams(P), K.W == 0) << I;
  }
  // The described area resamples like a copy of those pixels.
  for (int32_t Y = 0; Y < 4; ++Y)
    for (int32_t I = 0; I < 18; ++I) B->ScanLine(Y)[I] = uint8_t(Y * 18 + I);
  TBitmapParams Part;
  GetSysBitmapParamsRect(Part, B, {1, 1}, {5, 4});
  TArea Copy(4, 3, 24), Out1(7, 5, 24), Out2(7, 5, 24);
  for (int32_t Y = 0; Y < 3; ++Y) std::memcpy(Copy.At(0, Y), B->ScanLine(1 + Y) + 3, 12);
  ResampleBilinear24(Out1.P, Part);
  ResampleBilinear24(Out2.P, Copy.P);
  EXPECT_EQ(Out1.Pixels, Out2.Pixels);
  Free(B);
}

}  // namespace
