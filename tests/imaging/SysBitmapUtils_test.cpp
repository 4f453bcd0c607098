#include "imaging/SysBitmapUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/SysImage.h"
#include "imaging/kxImage.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

using kxtest::HasAssertion;

class PixelOps : public kxtest::ImagingTest {};

TSysBitmap* Make(int32_t W, int32_t H, TPixelFormat* F) { return NewSysDirectWrapper(W, H, F); }
// A 0 x 0 system bitmap (no rows).
TSysBitmap* MakeEmpty(TPixelFormat* F) { return New<TSysBitmap>(TSize{0, 0}, F, TScanLines{}, 0); }

uint8_t* Px(TSysBitmap* B, int32_t X, int32_t Y) { return B->ScanLine(Y) + X * B->GetPixelFormat()->BytesPerPixel; }

void FillRandom(TSysBitmap* B, std::mt19937& Rng) {
  const int32_t Bytes = B->GetWidth() * B->GetPixelFormat()->BytesPerPixel;
  for (int32_t Y = 0; Y < B->GetHeight(); ++Y)
    for (int32_t I = 0; I < Bytes; ++I) B->ScanLine(Y)[I] = uint8_t(Rng());
}

std::vector<uint8_t> Bytes(TSysBitmap* B) {
  std::vector<uint8_t> R;
  const int32_t N = B->GetWidth() * B->GetPixelFormat()->BytesPerPixel;
  for (int32_t Y = 0; Y < B->GetHeight(); ++Y) R.insert(R.end(), B->ScanLine(Y), B->ScanLine(Y) + N);
  return R;
}

// The halving filter per pixel with every read clamped to the source.
std::vector<uint8_t> HalveModel(TSysBitmap* S, int32_t DW, int32_t DH) {
  const int32_t Bpp = S->GetPixelFormat()->BytesPerPixel, SW = S->GetWidth(), SH = S->GetHeight();
  std::vector<uint8_t> Out;
  const int32_t Wt[3] = {1, 2, 1};
  for (int32_t Y = 0; Y < DH; ++Y)
    for (int32_t X = 0; X < DW; ++X)
      for (int32_t C = 0; C < Bpp; ++C) {
        int32_t Sum = 0;
        for (int32_t J = -1; J <= 1; ++J)
          for (int32_t I = -1; I <= 1; ++I) {
            const int32_t Sx = std::clamp(2 * X + I, 0, SW - 1), Sy = std::clamp(2 * Y + J, 0, SH - 1);
            Sum += Wt[I + 1] * Wt[J + 1] * Px(S, Sx, Sy)[C];
          }
        Out.push_back(uint8_t(Sum >> 4));
      }
  return Out;
}

TEST_F(PixelOps, HalvingFourByFour) {
  TSysBitmap* S = Make(4, 4, pfA8R8G8B8);
  for (int32_t Y = 0; Y < 4; ++Y)
    for (int32_t X = 0; X < 4; ++X)
      for (int32_t C = 0; C < 4; ++C) Px(S, X, Y)[C] = uint8_t(16 * Y + 4 * X + C * 50);
  TSysBitmap* D = Make(2, 2, pfA8R8G8B8);
  HalveBitmap32(S, D);
  for (int32_t C = 0; C < 4; ++C) {
    int32_t Sum = 0;  // pixel (1, 1): source 1..3 x 1..3
    const int32_t W[3] = {1, 2, 1};
    for (int32_t J = 0; J < 3; ++J)
      for (int32_t I = 0; I < 3; ++I) Sum += W[I] * W[J] * Px(S, 1 + I, 1 + J)[C];
    EXPECT_EQ(Px(D, 1, 1)[C], Sum >> 4);
  }
  EXPECT_EQ(Bytes(D), HalveModel(S, 2, 2));
  TSysBitmap* D3 = Make(3, 3, pfA8R8G8B8);  // a third row and column from clamped reads
  HalveBitmap32(S, D3);
  EXPECT_EQ(Bytes(D3), HalveModel(S, 3, 3));
  Free(S), Free(D), Free(D3);
}

TEST_F(PixelOps, HalvingMatchesTheModelOnRandomImages) {
  std::mt19937 Rng(42);
  const int32_t Sizes[][4] = {{4, 4, 2, 2}, {5, 3, 3, 2}, {1, 1, 1, 1}, {2, 1, 1, 1}, {7, 9, 4, 5},
                              {33, 17, 17, 9}, {16, 16, 8, 8}, {6, 6, 5, 4}, {3, 8, 1, 6}, {40, 2, 20, 1}};
  struct Depth {
    TPixelFormat* F;
    void (*Halve)(TSysBitmap*, TSysBitmap*);
  } Depths[] = {{pfY8, HalveBitmap8}, {pfR8G8B8, HalveBitmap24}, {pfA8R8G8B8, HalveBitmap32}};
  for (const Depth& Dp : Depths)
    for (const auto& Z : Sizes) {
      TSysBitmap* S = Make(Z[0], Z[1], Dp.F);
      TSysBitmap* D = Make(Z[2], Z[3], Dp.F);
      FillRandom(S, Rng);
      Dp.Halve(S, D);
      EXPECT_EQ(Bytes(D), HalveModel(S, Z[2], Z[3])) << Z[0] << "x" << Z[1] << "->" << Z[2] << "x" << Z[3];
      Free(S), Free(D);
    }
}

// Seeded sizes against the clamped per-pixel filter: odd sides, one-pixel
// sides, destinations wider or taller than half the source (clamped columns
// and rows), and 4-byte pixels in runs of alpha 0 and 255 next to random ones.
TEST_F(PixelOps, HalvingSeededSizesMatchTheClampedFilter) {
  std::mt19937 Rng(4700);
  struct Depth {
    TPixelFormat* F;
    void (*Halve)(TSysBitmap*, TSysBitmap*);
  } Depths[] = {{pfY8, HalveBitmap8}, {pfR8G8B8, HalveBitmap24}, {pfA8R8G8B8, HalveBitmap32}};
  for (int32_t K = 0; K < 240; ++K) {
    const Depth& Dp = Depths[K % 3];
    const int32_t SW = 1 + int32_t(Rng() % 61), SH = 1 + int32_t(Rng() % 13);
    const int32_t DW = std::max(1, SW / 2 + int32_t(Rng() % 3) - 1), DH = std::max(1, SH / 2 + int32_t(Rng() % 3) - 1);
    TSysBitmap* S = Make(SW, SH, Dp.F);
    TSysBitmap* D = Make(DW, DH, Dp.F);
    FillRandom(S, Rng);
    if (Dp.F == pfA8R8G8B8)
      for (int32_t Y = 0; Y < SH; ++Y)
        for (int32_t X = 0; X < SW; ++X) {
          const int32_t Run = (X / 5 + Y) % 3;  // alpha 0, alpha 255 or left random
          if (Run == 0) Px(S, X, Y)[3] = 0;
          if (Run == 1) Px(S, X, Y)[3] = 255;
        }
    Dp.Halve(S, D);
    ASSERT_EQ(Bytes(D), HalveModel(S, DW, DH)) << Dp.F->BitsPerPixel << ": " << SW << "x" << SH << "->" << DW << "x" << DH;
    Free(S), Free(D);
  }
}

struct Progress {
  std::vector<float> Calls;
  int32_t StopAt = -1;
  bool On(float F) {
    Calls.push_back(F);
    return int32_t(Calls.size()) - 1 != StopAt;
  }
  TOnBitmapProgress Handler() { return TOnBitmapProgress::Bind<&Progress::On>(this); }
};

TEST_F(PixelOps, HalvingProgressAndCancel) {
  TSysBitmap* S = Make(8, 8, pfA8R8G8B8);
  TSysBitmap* D = Make(5, 4, pfA8R8G8B8);  // W = 4, H = 4: wider than W, no extra rows
  Progress P;
  S->OnProgress = P.Handler();
  HalveBitmap32(S, D);
  // 3 interior rows, 1 for row/column 0, 4 for the extra column, then the final 1.
  ASSERT_EQ(P.Calls.size(), 9u);
  EXPECT_FLOAT_EQ(P.Calls[1], 1.0f / 8.0f);
  EXPECT_EQ(P.Calls.back(), 1.0f);
  Progress Stop;
  Stop.StopAt = 0;
  S->OnProgress = Stop.Handler();
  HalveBitmap32(S, D);
  EXPECT_EQ(Stop.Calls.size(), 1u);  // no final call after a cancel
  Free(S), Free(D);
}

TEST_F(PixelOps, BlendingValues) {
  BuildBlendTable();
  EXPECT_EQ(BlendTable()[255 * 256 + 255].Reciprocal, 4113);
  EXPECT_EQ(BlendTable()[255 * 256 + 255].ResultAlpha, 255);
  EXPECT_EQ(BlendTable()[0].ResultAlpha, 0);

  TSysBitmap* Src = Make(1, 1, pfA8R8G8B8);
  std::memcpy(Px(Src, 0, 0), "\x00\x00\x00\x80", 4);  // s = 0, Sa = 128
  TSysBitmap* D24 = Make(1, 1, pfR8G8B8);
  std::memcpy(Px(D24, 0, 0), "\x01\x01\x01", 3);
  BlendAlpha32On24(D24, Src, {0, 0}, {1, 1}, {0, 0});
  EXPECT_EQ(Px(D24, 0, 0)[0], 1);  // (128 * -1) div 256 = 0
  TSysBitmap* D32 = Make(1, 1, pfA8R8G8B8);
  std::memcpy(Px(D32, 0, 0), "\x01\x01\x01\xFF", 4);
  BlendAlpha32On32(D32, Src, {0, 0}, {1, 1}, {0, 0});
  EXPECT_EQ(Px(D32, 0, 0)[0], 0);  // (128 * -1) shr 8 = -1
  EXPECT_EQ(Px(D32, 0, 0)[3], 255);

  // CompositeRow32: both opaque copies the source; an opaque destination stays opaque.
  uint8_t Dst[8] = {10, 20, 30, 255, 10, 20, 30, 255};
  const uint8_t S2[8] = {200, 100, 50, 255, 200, 100, 50, 77};
  CompositeRow32(Dst, S2, 2);
  EXPECT_EQ(0, std::memcmp(Dst, S2, 4));
  EXPECT_EQ(Dst[7], 255);
  Free(Src), Free(D24), Free(D32);
}

TEST_F(PixelOps, EffectsAndRotations) {
  TSysBitmap* B = Make(2, 1, pfA8R8G8B8);
  std::memcpy(Px(B, 0, 0), "\x00\x00\x00\x10", 4);
  std::memcpy(Px(B, 1, 0), "\xFF\xFF\xFF\x20", 4);
  Sepia32(B);
  EXPECT_EQ(0, std::memcmp(Px(B, 0, 0), "\x1D\x24\x2D\x10", 4));  // 29, 36, 45, alpha kept
  EXPECT_EQ(0, std::memcmp(Px(B, 1, 0), "\xFF\xFF\xFF\x20", 4));

  TSysBitmap* R = Make(1, 2, pfA8R8G8B8);
  std::memcpy(Px(B, 0, 0), "aaaa", 4);
  std::memcpy(Px(B, 1, 0), "bbbb", 4);
  RotateClockwise32(B, R);
  EXPECT_EQ(0, std::memcmp(Px(R, 0, 0), "aaaa", 4));
  EXPECT_EQ(0, std::memcmp(Px(R, 0, 1), "bbbb", 4));
  RotateCounterClockwise32(B, R);
  EXPECT_EQ(0, std::memcmp(Px(R, 0, 0), "bbbb", 4));

  // 180 degrees on an odd height reverses the middle row; twice is the identity.
  std::mt19937 Rng(8);
  TSysBitmap* Odd = Make(3, 3, pfR8G8B8);
  FillRandom(Odd, Rng);
  const auto Before = Bytes(Odd);
  Rotate180_24(Odd);
  EXPECT_EQ(0, std::memcmp(Px(Odd, 0, 1), &Before[9 + 6], 3));  // (0,1) <- (2,1)
  EXPECT_EQ(0, std::memcmp(Px(Odd, 0, 0), &Before[3 * 8], 3));      // (0,0) <- (2,2)
  Rotate180_24(Odd);
  EXPECT_EQ(Bytes(Odd), Before);
  FlipVertical24(Odd);
  EXPECT_EQ(0, std::memcmp(Px(Odd, 0, 0), &Before[18], 9));
  Free(B), Free(R), Free(Odd);
}

TEST_F(PixelOps, NearestTilesAndAlphaRects) {
  TSysBitmap* S = Make(3, 1, pfA8R8G8B8);
  for (int32_t X = 0; X < 3; ++X) std::memset(Px(S, X, 0), 'a' + X, 4);
  TSysBitmap* D = Make(2, 1, pfA8R8G8B8);
  ResizeNearest32(S, D);  // step 98304: source pixels 0 and 1
  EXPECT_EQ(Px(D, 0, 0)[0], 'a');
  EXPECT_EQ(Px(D, 1, 0)[0], 'b');

  // Offset equal to the tile width starts the first tile at the left edge;
  // offset 0 puts it wholly left of the rectangle.
  TSysBitmap* T = Make(6, 1, pfA8R8G8B8);
  TileBitmapRect(T, S, {0, 0}, {6, 1}, {0, 0}, {2, 1}, {2, 0});
  const char Want[] = "ababab";
  for (int32_t X = 0; X < 6; ++X) EXPECT_EQ(Px(T, X, 0)[0], Want[X]) << X;
  TSysBitmap* T2 = Make(6, 1, pfA8R8G8B8);
  TileBitmapRect(T2, S, {1, 0}, {6, 1}, {0, 0}, {2, 1}, {1, 0});  // grid at 0: 'b' first
  EXPECT_EQ(Px(T2, 0, 0)[0], 0);
  EXPECT_EQ(Px(T2, 1, 0)[0], 'b');
  TSysBitmap* T3 = Make(6, 1, pfA8R8G8B8);  // clipped: the grid stays on the unclipped rectangle
  TileBitmapClipped(T3, S, {0, 0}, {6, 1}, {0, 0}, {2, 1}, {3, 0}, {5, 1});
  EXPECT_EQ(Px(T3, 3, 0)[0], 'b');
  EXPECT_EQ(Px(T3, 4, 0)[0], 'a');
  EXPECT_EQ(Px(T3, 5, 0)[0], 0);

  TSysBitmap* A = Make(2, 2, pfA8R8G8B8);
  Px(A, 1, 1)[3] = 7;
  FixAlphaRect(A, {0, 0}, {2, 2});
  EXPECT_EQ(Px(A, 0, 0)[3], 0);  // one pixel has alpha: nothing changes
  FixAlphaRect(A, {0, 0}, {1, 2});
  EXPECT_EQ(Px(A, 0, 0)[3], 255);
  EXPECT_EQ(Px(A, 1, 1)[3], 7);
  Free(S), Free(D), Free(T), Free(T2), Free(T3), Free(A);
}

TEST_F(PixelOps, WrongSizesAssertAndChangeNothing) {
  TSysBitmap* Rgb = Make(2, 2, pfR8G8B8);
  TSysBitmap* Argb = Make(3, 2, pfA8R8G8B8);
  const auto Before = Bytes(Argb);
  kxtest::StdOutCapture Out;
  {
    kxtest::ExpectAssertions Expect;
    ConvertRGB24ToARGB32(Rgb, Argb);
    HalveBitmap32(Rgb, Argb);
    Sepia32(reinterpret_cast<TSysBitmap*>(Rgb));
    RotateClockwise32(Argb, Argb);
    BlendAlpha32On24(Argb, Rgb, {0, 0}, {2, 2}, {0, 0});
  }
  EXPECT_EQ(Bytes(Argb), Before);
  EXPECT_TRUE(HasAssertion(Out, "", "SysBitmapUtils", 105));
  EXPECT_TRUE(HasAssertion(Out, "", "SysBitmapUtils", 793));
  EXPECT_TRUE(HasAssertion(Out, "", "SysBitmapUtils", 1315));
  EXPECT_TRUE(HasAssertion(Out, "", "SysBitmapUtils", 1455));
  EXPECT_TRUE(HasAssertion(Out, "", "SysBitmapUtils", 868));
  EXPECT_TRUE(HasAssertion(Out, "", "SysBitmapUtils", 869));

  // Empty bitmaps: nothing happens, nothing is read.
  TSysBitmap* E = MakeEmpty(pfA8R8G8B8);
  HalveBitmap32(E, Argb);
  HalveBitmap32(Argb, E);
  ResizeNearest32(E, Argb);
  ResizeNearest32(Argb, E);
  Rotate180_32(E);
  FlipVertical32(E);
  FixAlphaBitmap(E);
  EXPECT_EQ(Bytes(Argb), Before);
  Free(Rgb), Free(Argb), Free(E);
}

TEST_F(PixelOps, WideNearestResize) {
  // 40000 columns: a 32-bit step would overflow.
  TSysBitmap* S = Make(40000, 1, pfY8);
  S->ScanLine(0)[39999] = 9;
  S->ScanLine(0)[20000] = 5;
  TSysBitmap* D = Make(2, 1, pfY8);
  TSysBitmap* S8 = Make(1, 1, pfY8);
  ResizeNearest24(S8, D);  // wrong pixel size: nothing
  Free(S8);
  Free(S), Free(D);
  TSysBitmap* S32 = Make(40000, 1, pfA8R8G8B8);
  Px(S32, 20000, 0)[0] = 5;
  TSysBitmap* D32 = Make(2, 1, pfA8R8G8B8);
  ResizeNearest32(S32, D32);
  EXPECT_EQ(Px(D32, 1, 0)[0], 5);
  Free(S32), Free(D32);
}

// ---- a plain per-pixel picture for the reference models ----

struct Pic {
  int32_t W = 0, H = 0, Bpp = 0;
  std::vector<uint8_t> B;
  uint8_t* At(int32_t X, int32_t Y) { return &B[(size_t(Y) * size_t(W) + size_t(X)) * size_t(Bpp)]; }
};
Pic PicOf(TSysBitmap* Bm) {
  return Pic{Bm->GetWidth(), Bm->GetHeight(), Bm->GetPixelFormat()->BytesPerPixel, Bytes(Bm)};
}
void Put(TSysBitmap* Bm, const uint8_t* P, int32_t X, int32_t Y) {
  std::memcpy(Px(Bm, X, Y), P, size_t(Bm->GetPixelFormat()->BytesPerPixel));
}
std::vector<float> Steps(float Step, int32_t From, int32_t To) {  // Step * From .. Step * (To - 1), single precision
  std::vector<float> V;
  float Done = 0.0f;
  for (int32_t I = 0; I < To; ++I, Done += Step)
    if (I >= From) V.push_back(Done);
  return V;
}

// Smoothing written from the description: clip, horizontal pass left to
// right per row, then vertical pass top to bottom.
void SmoothModel(Pic& P, int32_t L, int32_t T, int32_t R, int32_t Bo) {
  L = std::max(L, 0), T = std::max(T, 0), R = std::min(R, P.W), Bo = std::min(Bo, P.H);
  if (L >= R || T >= Bo) return;
  for (int32_t Y = T; Y < Bo; ++Y)
    for (int32_t X = L; X <= R - 2; ++X)
      for (int32_t C = 0; C < P.Bpp; ++C) P.At(X, Y)[C] = uint8_t((P.At(X, Y)[C] + P.At(X + 1, Y)[C]) >> 1);
  for (int32_t Y = T; Y <= Bo - 2; ++Y)
    for (int32_t X = L; X < R; ++X)
      for (int32_t C = 0; C < P.Bpp; ++C) P.At(X, Y)[C] = uint8_t((P.At(X, Y)[C] + P.At(X, Y + 1)[C]) >> 1);
}

TEST_F(PixelOps, SmoothingHandValues) {
  // One row of three pixels 0, 100, 201 (every byte): the horizontal pass
  // gives 50, 150, 201; a second row 255, 255, 255 then averages downward.
  TSysBitmap* B = Make(3, 2, pfR8G8B8);
  const uint8_t Row0[3] = {0, 100, 201};
  for (int32_t X = 0; X < 3; ++X) std::memset(Px(B, X, 0), Row0[X], 3), std::memset(Px(B, X, 1), 255, 3);
  SmoothRect24(B, {0, 0}, {3, 2});
  const uint8_t Want0[3] = {(50 + 255) >> 1, (150 + 255) >> 1, (201 + 255) >> 1};
  for (int32_t X = 0; X < 3; ++X) {
    EXPECT_EQ(Px(B, X, 0)[1], Want0[X]) << X;
    EXPECT_EQ(Px(B, X, 1)[2], 255) << X;  // the last row and column keep their values
  }
  Free(B);
}

TEST_F(PixelOps, SmoothingMatchesTheModel) {
  std::mt19937 Rng(7);
  const int32_t Rects[][4] = {{0, 0, 9, 7},  {2, 1, 6, 5},   {-3, -2, 4, 3}, {5, 4, 20, 20},
                              {3, 3, 4, 4},  {0, 2, 9, 3},   {4, 0, 5, 7},   {-5, -5, -1, -1},
                              {6, 2, 2, 6},  {9, 7, 12, 9}};
  for (TPixelFormat* F : {pfR8G8B8, pfA8R8G8B8})
    for (const auto& R : Rects) {
      TSysBitmap* B = Make(9, 7, F);
      FillRandom(B, Rng);
      Pic Want = PicOf(B);
      SmoothModel(Want, R[0], R[1], R[2], R[3]);
      (F == pfR8G8B8 ? SmoothRect24 : SmoothRect32)(B, {R[0], R[1]}, {R[2], R[3]});
      EXPECT_EQ(Bytes(B), Want.B) << R[0] << "," << R[1] << "," << R[2] << "," << R[3];
      Free(B);
    }
}

TEST_F(PixelOps, SmoothingProgressCancelAndFormat) {
  TSysBitmap* B = Make(4, 3, pfA8R8G8B8);
  Progress P;
  B->OnProgress = P.Handler();
  SmoothRect32(B, {0, 0}, {4, 3});
  // 3 rows, one extra step, 2 rows, final 1; step 1 / 6.
  std::vector<float> Want = Steps(1.0f / 6.0f, 0, 3);
  for (float F : Steps(1.0f / 6.0f, 4, 6)) Want.push_back(F);
  Want.push_back(1.0f);
  EXPECT_EQ(P.Calls, Want);

  std::mt19937 Rng(3);
  FillRandom(B, Rng);
  const auto Before = Bytes(B);
  Progress Stop;
  Stop.StopAt = 0;
  B->OnProgress = Stop.Handler();
  SmoothRect32(B, {0, 0}, {4, 3});
  EXPECT_EQ(Bytes(B), Before);
  EXPECT_EQ(Stop.Calls.size(), 1u);
  B->OnProgress = {};

  kxtest::StdOutCapture Out;
  {
    kxtest::ExpectAssertions Expect;
    SmoothRect24(B, {0, 0}, {4, 3});
    TSysBitmap* C = Make(4, 3, pfR8G8B8);
    SmoothRect32(C, {0, 0}, {4, 3});
    Free(C);
  }
  EXPECT_EQ(Bytes(B), Before);
  EXPECT_TRUE(HasAssertion(Out, "", "SysBitmapUtils", 492));
  EXPECT_TRUE(HasAssertion(Out, "", "SysBitmapUtils", 437));
  Free(B);
}

TEST_F(PixelOps, SmearRows) {
  // Hand values: factor 128, pixel (0, 100, 200) before (100, 1, 255):
  // 0 + 12800 div 256 = 50; 100 + (-12672) div 256 = 100 - 49 (toward zero) = 51;
  // 200 + 7040 div 256 = 227. The last pixel keeps its value.
  TSysBitmap* B = Make(2, 1, pfR8G8B8);
  std::memcpy(Px(B, 0, 0), "\x00\x64\xC8\x64\x01\xFF", 6);
  SmearRows24(B, 128);
  EXPECT_EQ(0, std::memcmp(Px(B, 0, 0), "\x32\x33\xE3\x64\x01\xFF", 6));
  Free(B);

  // Against the formula on random rows, for several factors (negative and
  // above 256 give values outside a byte, kept modulo 256).
  std::mt19937 Rng(19);
  for (int32_t Factor : {0, 1, 77, 128, 255, 256, -64, 300}) {
    TSysBitmap* R = Make(11, 3, pfR8G8B8);
    FillRandom(R, Rng);
    Pic Want = PicOf(R);
    for (int32_t Y = 0; Y < 3; ++Y)
      for (int32_t X = 0; X < 10; ++X)
        for (int32_t C = 0; C < 3; ++C) {
          const int32_t V = Want.At(X, Y)[C], N = Want.At(X + 1, Y)[C];
          Want.At(X, Y)[C] = uint8_t(V + (Factor * (N - V)) / 256);
        }
    SmearRows24(R, Factor);
    EXPECT_EQ(Bytes(R), Want.B) << Factor;
    Free(R);
  }
  TSysBitmap* W = Make(2, 1, pfA8R8G8B8);
  Px(W, 1, 0)[0] = 200;
  kxtest::StdOutCapture Out;
  {
    kxtest::ExpectAssertions Expect;
    SmearRows24(W, 256);
  }
  EXPECT_EQ(Px(W, 0, 0)[0], 0);
  EXPECT_TRUE(HasAssertion(Out, "", "SysBitmapUtils", 847));
  Free(W);
}

TEST_F(PixelOps, WhitenBySaturation) {
  struct Case {
    uint8_t In[4], Out[4];
  } Cases[] = {
      {{100, 100, 100, 9}, {255, 255, 255, 100}},  // grey becomes white, alpha the old maximum
      {{0, 0, 0, 9}, {255, 255, 255, 0}},          // black too, alpha 0
      {{0, 0, 255, 9}, {0, 0, 255, 255}},          // pure red: M = 0, colour kept
      // B 10, G 20, R 40: M = 225 * 245 * 235 = 12954375; c + (255 - c) * M div 255^3.
      {{10, 20, 40, 0}, {10 + 191, 20 + 183, 40 + 167, 40}},
      // B 1, G 0, R 0: the largest product (255 * 254 * 254 * 255) still fits 32 bits unsigned.
      {{1, 0, 0, 0}, {253, 253, 253, 1}},
  };
  TSysBitmap* B = Make(int32_t(std::size(Cases)), 1, pfA8R8G8B8);
  for (int32_t I = 0; I < B->GetWidth(); ++I) Put(B, Cases[I].In, I, 0);
  WhitenBySaturation(B);
  for (int32_t I = 0; I < B->GetWidth(); ++I)
    EXPECT_EQ(0, std::memcmp(Px(B, I, 0), Cases[I].Out, 4)) << I;
  Free(B);

  std::mt19937 Rng(5);
  TSysBitmap* R = Make(13, 5, pfA8R8G8B8);
  FillRandom(R, Rng);
  Pic Want = PicOf(R);
  for (int32_t Y = 0; Y < 5; ++Y)
    for (int32_t X = 0; X < 13; ++X) {
      uint8_t* Q = Want.At(X, Y);
      const int32_t Bv = Q[0], G = Q[1], Rv = Q[2];
      Q[3] = uint8_t(std::max({Bv, G, Rv}));
      const uint32_t D1 = uint32_t(std::abs(Bv - G)), D2 = uint32_t(std::abs(G - Rv));
      if (D1 + D2 == 0) {
        Q[0] = Q[1] = Q[2] = 255;
        continue;
      }
      const uint64_t M = uint64_t(255 - std::abs(Rv - Bv)) * (255 - D1) * (255 - D2);
      for (int32_t C = 0; C < 3; ++C) Q[C] = uint8_t(Q[C] + (uint64_t(255 - Q[C]) * M) / 16581375u);
    }
  Progress P;
  R->OnProgress = P.Handler();
  WhitenBySaturation(R);
  EXPECT_EQ(Bytes(R), Want.B);
  std::vector<float> WantCalls = Steps(1.0f / 5.0f, 0, 5);
  WantCalls.push_back(1.0f);
  EXPECT_EQ(P.Calls, WantCalls);
  Free(R);
}

TEST_F(PixelOps, AlphaFromBrightness24) {
  // A grey picture (no pair differs by 3 or more): colour white, alpha the maximum (at least 1).
  TSysBitmap* S = Make(3, 2, pfR8G8B8);
  TSysBitmap* D = Make(3, 2, pfA8R8G8B8);
  const uint8_t Grey[6][3] = {{0, 0, 0}, {10, 12, 11}, {200, 202, 201}, {255, 253, 254}, {1, 1, 0}, {7, 7, 7}};
  for (int32_t I = 0; I < 6; ++I) Put(S, Grey[I], I % 3, I / 3);
  Progress P;
  S->OnProgress = P.Handler();
  AlphaFromBrightness24(S, D);
  for (int32_t I = 0; I < 6; ++I) {
    const uint8_t* Q = Px(D, I % 3, I / 3);
    EXPECT_EQ(Q[0] & Q[1] & Q[2], 255) << I;
    EXPECT_EQ(Q[3], std::max<uint8_t>({Grey[I][0], Grey[I][1], Grey[I][2], 1})) << I;
  }
  // Both passes: 0.5 / height per row, then 1.
  EXPECT_EQ(P.Calls, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));

  // One pixel whose blue and red differ by 3 makes the whole picture coloured:
  // each channel becomes c * 255 div A.
  const uint8_t Coloured[3] = {10, 12, 13};  // B, G, R
  Put(S, Coloured, 2, 1);
  S->OnProgress = {};
  AlphaFromBrightness24(S, D);
  EXPECT_EQ(0, std::memcmp(Px(D, 2, 1), "\xC4\xEB\xFF\x0D", 4));  // 196, 235, 255, alpha 13
  EXPECT_EQ(0, std::memcmp(Px(D, 0, 0), "\x00\x00\x00\x01", 4));  // black: alpha 1, colour 0
  EXPECT_EQ(0, std::memcmp(Px(D, 1, 0), "\xD4\xFF\xE9\x0C", 4));  // 10, 12, 11 over 12
  Free(S), Free(D);

  // Random pictures against the formula.
  std::mt19937 Rng(23);
  TSysBitmap* RS = Make(6, 4, pfR8G8B8);
  TSysBitmap* RD = Make(6, 4, pfA8R8G8B8);
  FillRandom(RS, Rng);
  AlphaFromBrightness24(RS, RD);
  Pic Src = PicOf(RS), Dst = PicOf(RD);
  for (int32_t Y = 0; Y < 4; ++Y)
    for (int32_t X = 0; X < 6; ++X) {
      const uint8_t* Q = Src.At(X, Y);
      const int32_t A = std::max({int32_t(Q[0]), int32_t(Q[1]), int32_t(Q[2]), 1});
      const uint8_t Want[4] = {uint8_t(Q[0] * 255 / A), uint8_t(Q[1] * 255 / A), uint8_t(Q[2] * 255 / A),
                               uint8_t(A)};
      EXPECT_EQ(0, std::memcmp(Dst.At(X, Y), Want, 4)) << X << "," << Y;
    }
  Free(RS), Free(RD);
}

TEST_F(PixelOps, AlphaFromBrightness32) {
  const uint8_t In[4][4] = {{0, 0, 0, 77}, {10, 12, 13, 0}, {255, 0, 128, 3}, {50, 50, 50, 50}};
  for (bool White : {false, true}) {
    TSysBitmap* B = Make(2, 2, pfA8R8G8B8);
    for (int32_t I = 0; I < 4; ++I) Put(B, In[I], I % 2, I / 2);
    Progress P;
    B->OnProgress = P.Handler();
    AlphaFromBrightness32(B, White);
    for (int32_t I = 0; I < 4; ++I) {
      const int32_t A = std::max({int32_t(In[I][0]), int32_t(In[I][1]), int32_t(In[I][2]), 1});
      const uint8_t* Q = Px(B, I % 2, I / 2);
      for (int32_t C = 0; C < 3; ++C) EXPECT_EQ(Q[C], White ? 255 : In[I][C] * 255 / A) << I << " " << C;
      EXPECT_EQ(Q[3], A) << I;
    }
    EXPECT_EQ(P.Calls, (std::vector<float>{0.0f, 0.5f, 1.0f}));
    Free(B);
  }
}

TEST_F(PixelOps, CheckAlphaBinary) {
  struct Case {
    std::vector<std::vector<uint8_t>> Pixels;  // B, G, R, A
    bool Result, Grey;
  } Cases[] = {
      {{{1, 2, 3, 255}, {9, 9, 9, 255}}, true, true},           // all opaque, pairs differ by less than 3
      {{{0, 0, 0, 0}, {5, 7, 6, 0}}, true, true},               // all transparent
      {{{0, 0, 0, 0}, {0, 0, 0, 255}}, false, true},            // both kinds: not one alpha
      {{{0, 3, 0, 255}, {0, 0, 0, 255}}, true, false},          // blue and green differ by 3
      {{{3, 0, 0, 255}}, true, false},                          // red and blue differ by 3 (1 x 1)
      {{{0, 0, 3, 0}}, true, false},
      {{{0, 0, 0, 255}, {0, 0, 0, 128}, {0, 9, 0, 255}}, false, true},  // stops at the partial alpha
      {{{0, 9, 0, 255}, {0, 0, 0, 1}}, false, false},
      {{{0, 0, 0, 254}}, false, true},
  };
  for (size_t I = 0; I < std::size(Cases); ++I) {
    const Case& K = Cases[I];
    TSysBitmap* B = Make(int32_t(K.Pixels.size()), 1, pfA8R8G8B8);
    for (size_t X = 0; X < K.Pixels.size(); ++X) Put(B, K.Pixels[X].data(), int32_t(X), 0);
    bool Grey = false;
    EXPECT_EQ(CheckAlphaBinary(B, Grey), K.Result) << I;
    EXPECT_EQ(Grey, K.Grey) << I;
    Free(B);
  }
  // Rows: progress per row without a final call; a cancel gives False.
  TSysBitmap* B = Make(1, 4, pfA8R8G8B8);
  for (int32_t Y = 0; Y < 4; ++Y) Px(B, 0, Y)[3] = 255;
  Progress P;
  B->OnProgress = P.Handler();
  bool Grey = false;
  EXPECT_TRUE(CheckAlphaBinary(B, Grey));
  EXPECT_EQ(P.Calls, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
  Progress Stop;
  Stop.StopAt = 2;
  B->OnProgress = Stop.Handler();
  EXPECT_FALSE(CheckAlphaBinary(B, Grey));
  Free(B);
}

TEST_F(PixelOps, HasSingleColor) {
  struct Case {
    std::vector<std::vector<uint8_t>> Pixels;
    bool Result;
  } Cases[] = {
      {{{0, 0, 0, 0}, {9, 9, 9, 0}}, true},                      // nothing visible
      {{{1, 2, 3, 255}}, true},
      {{{1, 2, 3, 255}, {1, 2, 3, 7}}, true},                    // alpha does not matter
      {{{1, 2, 3, 255}, {200, 0, 0, 0}, {1, 2, 3, 1}}, true},    // transparent pixels are skipped
      {{{200, 0, 0, 0}, {1, 2, 3, 1}, {1, 2, 4, 1}}, false},     // red differs
      {{{1, 2, 3, 9}, {2, 2, 3, 9}}, false},                     // blue differs
      {{{1, 2, 3, 9}, {1, 3, 3, 9}}, false},                     // green differs
  };
  for (size_t I = 0; I < std::size(Cases); ++I) {
    TSysBitmap* B = Make(1, int32_t(Cases[I].Pixels.size()), pfA8R8G8B8);  // one pixel per row
    for (size_t Y = 0; Y < Cases[I].Pixels.size(); ++Y) Put(B, Cases[I].Pixels[Y].data(), 0, int32_t(Y));
    EXPECT_EQ(HasSingleColor(B), Cases[I].Result) << I;
    Free(B);
  }
  TSysBitmap* B = Make(2, 2, pfA8R8G8B8);
  Progress P;
  B->OnProgress = P.Handler();
  EXPECT_TRUE(HasSingleColor(B));
  EXPECT_EQ(P.Calls, (std::vector<float>{0.0f, 0.5f}));  // no final call
  Progress Stop;
  Stop.StopAt = 1;
  B->OnProgress = Stop.Handler();
  EXPECT_FALSE(HasSingleColor(B));  // cancelled
  Free(B);
}

TEST_F(PixelOps, Grayscale32) {
  struct Case {
    uint8_t In[4], Y;
  } Cases[] = {
      {{255, 255, 255, 1}, 255}, {{0, 0, 0, 2}, 0},       {{0, 0, 255, 3}, 76},  // R: 78030 shr 10
      {{0, 255, 0, 4}, 149},     {{255, 0, 0, 5}, 29},    {{10, 20, 30, 6}, 21},  // 22370 shr 10
  };
  TSysBitmap* B = Make(3, 2, pfA8R8G8B8);
  for (int32_t I = 0; I < 6; ++I) Put(B, Cases[I].In, I % 3, I / 3);
  Progress P;
  B->OnProgress = P.Handler();
  Grayscale32(B);
  for (int32_t I = 0; I < 6; ++I) {
    const uint8_t Want[4] = {Cases[I].Y, Cases[I].Y, Cases[I].Y, Cases[I].In[3]};
    EXPECT_EQ(0, std::memcmp(Px(B, I % 3, I / 3), Want, 4)) << I;
  }
  EXPECT_EQ(P.Calls, (std::vector<float>{0.0f, 0.5f, 1.0f}));
  Free(B);
}

// The 16-bit rule: a pfB5G6R5 word holds red in bits 11-15, green 5-10, blue 0-4.
TEST_F(PixelOps, SixteenBitConversions) {
  struct Case {
    uint16_t V;
    uint8_t B, G, R;
  } Cases[] = {{0xF800, 0, 0, 248}, {0x07E0, 0, 252, 0}, {0x001F, 248, 0, 0}, {0xFFFF, 248, 252, 248},
               {0x0000, 0, 0, 0},   {0x8410, 128, 128, 128}, {0x0821, 8, 4, 8}};
  TSysBitmap* S = Make(int32_t(std::size(Cases)), 1, pfB5G6R5);
  for (int32_t I = 0; I < S->GetWidth(); ++I) std::memcpy(Px(S, I, 0), &Cases[I].V, 2);
  TSysBitmap* D = Make(S->GetWidth(), 1, pfR8G8B8);
  ConvertB5G6R5ToRGB24(S, D);
  for (int32_t I = 0; I < S->GetWidth(); ++I) {
    const uint8_t Want[3] = {Cases[I].B, Cases[I].G, Cases[I].R};
    EXPECT_EQ(0, std::memcmp(Px(D, I, 0), Want, 3)) << I;
  }
  // The same words through the framework's converter agree in the top bits.
  TSysBitmap* Via = Make(S->GetWidth(), 1, pfR8G8B8);
  Via->CopyFrom(S);
  for (int32_t I = 0; I < S->GetWidth(); ++I)
    for (int32_t C = 0; C < 3; ++C)
      EXPECT_EQ(Px(Via, I, 0)[C] & (C == 1 ? 0xFC : 0xF8), Px(D, I, 0)[C]) << I << " " << C;
  // And a picture converted into pfB5G6R5 by the framework comes back in its top bits.
  std::mt19937 Rng(2);
  TSysBitmap* Rgb = Make(9, 3, pfR8G8B8);
  FillRandom(Rgb, Rng);
  TSysBitmap* W16 = Make(9, 3, pfB5G6R5);
  W16->CopyFrom(Rgb);
  TSysBitmap* Back = Make(9, 3, pfR8G8B8);
  ConvertB5G6R5ToRGB24(W16, Back);
  Pic A = PicOf(Rgb), Bk = PicOf(Back);
  for (size_t I = 0; I < A.B.size(); ++I) EXPECT_EQ(A.B[I] & (I % 3 == 1 ? 0xFC : 0xF8), Bk.B[I]) << I;
  Free(S), Free(D), Free(Via), Free(Rgb), Free(W16), Free(Back);
}

TEST_F(PixelOps, ConvertA8ToB5G6R5ThroughTheTable) {
  // A table of red ramps in the R5G6B5 layout: alpha a gives red a shr 3.
  std::vector<uint16_t> Table(256);
  for (int32_t I = 0; I < 256; ++I) Table[size_t(I)] = uint16_t((I >> 3) << 11);
  TSysBitmap* S = Make(4, 2, pfA8);
  const uint8_t A[8] = {0, 8, 128, 255, 7, 16, 200, 64};
  for (int32_t I = 0; I < 8; ++I) Px(S, I % 4, I / 4)[0] = A[I];
  TSysBitmap* D = Make(4, 2, pfB5G6R5);
  Progress P;
  S->OnProgress = P.Handler();
  ConvertA8ToB5G6R5(S, D, Table);
  EXPECT_EQ(P.Calls, (std::vector<float>{0.0f, 0.5f, 1.0f}));
  for (int32_t I = 0; I < 8; ++I) {
    uint16_t V;
    std::memcpy(&V, Px(D, I % 4, I / 4), 2);
    EXPECT_EQ(V, Table[A[I]]) << I;
  }
  // The framework reads those words as red.
  TSysBitmap* Rgb = Make(4, 2, pfR8G8B8);
  Rgb->CopyFrom(D);
  EXPECT_EQ(Px(Rgb, 3, 0)[2] & 0xF8, 248);
  EXPECT_EQ(Px(Rgb, 3, 0)[0], 0);
  EXPECT_EQ(Px(Rgb, 3, 0)[1], 0);

  // A cancel on the second row: the first row is converted, no final call.
  std::vector<uint16_t> Ones(256, 0x1234);
  Progress Stop;
  Stop.StopAt = 1;
  S->OnProgress = Stop.Handler();
  ConvertA8ToB5G6R5(S, D, Ones);
  EXPECT_EQ(Stop.Calls, (std::vector<float>{0.0f, 0.5f}));
  uint16_t V0, V1;
  std::memcpy(&V0, Px(D, 0, 0), 2);
  std::memcpy(&V1, Px(D, 0, 1), 2);
  EXPECT_EQ(V0, 0x1234);
  EXPECT_EQ(V1, Table[7]);
  S->OnProgress = {};

  // A table shorter than 256 entries: the missing ones are 0, nothing is read beyond it.
  const uint16_t Short[4] = {1, 2, 3, 4};
  ConvertA8ToB5G6R5(S, D, Short);
  std::memcpy(&V0, Px(D, 0, 0), 2);  // alpha 0
  std::memcpy(&V1, Px(D, 2, 0), 2);  // alpha 128
  EXPECT_EQ(V0, 1);
  EXPECT_EQ(V1, 0);

  kxtest::StdOutCapture Out;
  {
    kxtest::ExpectAssertions Expect;
    TSysBitmap* Small = Make(3, 2, pfB5G6R5);
    ConvertA8ToB5G6R5(S, Small, Table);
    Free(Small);
  }
  EXPECT_TRUE(HasAssertion(Out, "", "SysBitmapUtils", 1275));
  Free(S), Free(D), Free(Rgb);
}

TEST_F(PixelOps, FormatChecksReportTheirLines) {
  // Another format object of the right pixel size: reported, then processed.
  // A wrong pixel size: reported, nothing touched.
  struct Case {
    void (*Run)(TSysBitmap*);
    int32_t Line;
  } Cases[] = {
      {[](TSysBitmap* B) { WhitenBySaturation(B); }, 1165},
      {[](TSysBitmap* B) { Grayscale32(B); }, 1248},
      {[](TSysBitmap* B) { AlphaFromBrightness32(B, true); }, 1134},
      {[](TSysBitmap* B) { bool G; CheckAlphaBinary(B, G); }, 1094},
      {[](TSysBitmap* B) { HasSingleColor(B); }, 1198},
  };
  for (const Case& K : Cases) {
    TSysBitmap* Same = Make(2, 1, pfX8B8G8R8);
    std::memset(Px(Same, 0, 0), 100, 8);
    TSysBitmap* Small = Make(2, 1, pfR8G8B8);
    std::memset(Px(Small, 0, 0), 100, 6);
    kxtest::StdOutCapture Out;
    {
      kxtest::ExpectAssertions Expect;
      K.Run(Same);
      K.Run(Small);
      EXPECT_EQ(Expect.Count(), 2) << K.Line;
    }
    EXPECT_TRUE(HasAssertion(Out, "", "SysBitmapUtils", K.Line)) << K.Line;
    EXPECT_EQ(Bytes(Small), std::vector<uint8_t>(6, 100)) << K.Line;
    if (K.Line == 1165 || K.Line == 1134) {
      EXPECT_EQ(Px(Same, 0, 0)[0], 255) << K.Line;  // processed
    }
    Free(Same), Free(Small);
  }
  TSysBitmap* Rgb = Make(2, 2, pfR8G8B8);
  TSysBitmap* Argb = Make(2, 2, pfA8R8G8B8);
  TSysBitmap* A8 = Make(2, 2, pfA8);
  TSysBitmap* W16 = Make(3, 2, pfB5G6R5);
  kxtest::StdOutCapture Out;
  {
    kxtest::ExpectAssertions Expect;
    AlphaFromBrightness24(Argb, Rgb);  // both formats swapped
    AlphaFromBrightness24(Rgb, W16);
    ConvertA8ToB5G6R5(Rgb, A8, std::vector<uint16_t>(256));
    ConvertB5G6R5ToRGB24(Argb, W16);
  }
  for (int32_t Line : {1048, 1049, 1050, 1273, 1274, 1525, 1526, 1527})
    EXPECT_TRUE(HasAssertion(Out, "", "SysBitmapUtils", Line)) << Line;
  for (TSysBitmap* B : {Rgb, Argb, A8, W16}) EXPECT_EQ(Bytes(B), std::vector<uint8_t>(Bytes(B).size(), 0));
  Free(Rgb), Free(Argb), Free(A8), Free(W16);
}

// ---- blending onto 24-bit bitmaps, with clipping ----

// For every destination pixel of the rectangle that lies in both bitmaps
// (source = SrcPos + offset), Pixel(d, s).
template <class F>
void BlendModel(Pic& D, Pic& S, int32_t DL, int32_t DT, int32_t DR, int32_t DB, int32_t SX, int32_t SY, F Pixel) {
  for (int32_t Y = DT; Y < DB; ++Y)
    for (int32_t X = DL; X < DR; ++X) {
      const int32_t Sx = SX + X - DL, Sy = SY + Y - DT;
      if (X < 0 || Y < 0 || X >= D.W || Y >= D.H || Sx < 0 || Sy < 0 || Sx >= S.W || Sy >= S.H) continue;
      Pixel(D.At(X, Y), S.At(Sx, Sy));
    }
}

const int32_t BlendRects[][6] = {
    // DL, DT, DR, DB, SrcX, SrcY
    {0, 0, 7, 5, 0, 0},   {1, 1, 5, 4, 2, 1},  {-2, -1, 3, 3, 0, 0}, {4, 2, 12, 9, 0, 0},
    {0, 0, 7, 5, -3, -2}, {2, 0, 7, 5, 5, 3},  {3, 3, 3, 5, 0, 0},   {0, 0, 7, 5, 9, 0},
    {8, 0, 10, 5, 0, 0},  {-5, -5, 2, 2, 4, 4}};

// Source pixels with alpha 0 and 255 among random ones.
void FillBlendSource(TSysBitmap* S, std::mt19937& Rng) {
  FillRandom(S, Rng);
  for (int32_t Y = 0; Y < S->GetHeight(); ++Y)
    for (int32_t X = 0; X < S->GetWidth(); ++X) {
      const uint32_t K = Rng() % 4;
      if (K == 0) Px(S, X, Y)[3] = 0;
      if (K == 1) Px(S, X, Y)[3] = 255;
    }
}

// Runs Blend (dst, src, rectangle; returns 0 or 1 for a result, -1 without
// one) over every rectangle of BlendRects on seeded random pictures and
// compares with the model of Pixel; a result must say whether any pixel was visited.
template <class B, class F>
void CheckBlendsOn24(uint32_t Seed, B Blend, F Pixel) {
  std::mt19937 Rng(Seed);
  for (const auto& R : BlendRects) {
    TSysBitmap* Src = Make(6, 4, pfA8R8G8B8);
    TSysBitmap* Dst = Make(7, 5, pfR8G8B8);
    FillBlendSource(Src, Rng);
    FillRandom(Dst, Rng);
    Pic Want = PicOf(Dst), SP = PicOf(Src);
    bool Any = false;
    BlendModel(Want, SP, R[0], R[1], R[2], R[3], R[4], R[5], [&](uint8_t* Dp, const uint8_t* Sp) {
      Any = true;
      Pixel(Dp, Sp);
    });
    const int32_t Result = Blend(Dst, Src, R);
    if (Result >= 0) {
      EXPECT_EQ(Result == 1, Any);
    }
    EXPECT_EQ(Bytes(Dst), Want.B) << R[0] << "," << R[1] << "," << R[2] << "," << R[3] << " @" << R[4] << ","
                                  << R[5];
    Free(Src), Free(Dst);
  }
}

TEST_F(PixelOps, BlendPremultipliedOn24) {
  // Hand values: d 200, s 50, Sa 100: 200 * 155 shr 8 + 50 = 171. A colour
  // above its alpha wraps: 255 * 245 shr 8 + 250 = 494, kept modulo 256 = 238.
  // Sa 0 leaves even a coloured source out; Sa 255 copies.
  TSysBitmap* S = Make(4, 1, pfA8R8G8B8);
  std::memcpy(Px(S, 0, 0), "\x32\x32\x32\x64" "\xFA\x00\x01\x0A" "\x09\x09\x09\x00" "\x01\x02\x03\xFF", 16);
  TSysBitmap* D = Make(4, 1, pfR8G8B8);
  std::memcpy(Px(D, 0, 0), "\xC8\xC8\xC8" "\xFF\x64\x00" "\x05\x06\x07" "\xAA\xBB\xCC", 12);
  BlendPremultiplied32On24(D, S, {0, 0}, {4, 1}, {0, 0});
  EXPECT_EQ(0, std::memcmp(Px(D, 0, 0), "\xAB\xAB\xAB" "\xEE\x5F\x01" "\x05\x06\x07" "\x01\x02\x03", 12));
  Free(S), Free(D);

  CheckBlendsOn24(
      31,
      [](TSysBitmap* Dst, TSysBitmap* Src, const int32_t* R) {
        BlendPremultiplied32On24(Dst, Src, {R[0], R[1]}, {R[2], R[3]}, {R[4], R[5]});
        return -1;
      },
      [](uint8_t* Dp, const uint8_t* Sp) {
        const int32_t Sa = Sp[3];
        if (Sa == 0) return;
        for (int32_t C = 0; C < 3; ++C) Dp[C] = Sa == 255 ? Sp[C] : uint8_t(((Dp[C] * (255 - Sa)) >> 8) + Sp[C]);
      });
}

TEST_F(PixelOps, BlendAlphaOn24WithOpacity) {
  // Hand values: Sa 255, Opacity 255: a = 254; d 0, s 255: 0 + 254 * 255 div 256 = 253.
  // Opacity 128, Sa 200: a = 100; d 200, s 0: 200 + (-20000) div 256 = 200 - 78 = 122 (toward zero).
  TSysBitmap* S = Make(2, 1, pfA8R8G8B8);
  std::memcpy(Px(S, 0, 0), "\xFF\xFF\xFF\xFF" "\x00\x00\x00\xC8", 8);
  TSysBitmap* D = Make(2, 1, pfR8G8B8);
  BlendAlpha32On24Opacity(D, S, {0, 0}, {1, 1}, {0, 0}, 255);
  EXPECT_EQ(Px(D, 0, 0)[0], 253);
  std::memset(Px(D, 0, 0), 0, 3);
  BlendAlpha32On24Opacity(D, S, {0, 0}, {1, 1}, {0, 0}, 256);  // above 255: the plain blend
  EXPECT_EQ(Px(D, 0, 0)[0], 254);                                // 255 * 255 div 256
  std::memset(Px(D, 1, 0), 200, 3);
  BlendAlpha32On24Opacity(D, S, {1, 0}, {2, 1}, {1, 0}, 128);
  EXPECT_EQ(Px(D, 1, 0)[2], 122);
  Free(S), Free(D);

  for (int32_t Opacity : {0, 1, 128, 255, 256, 1000})
    CheckBlendsOn24(
        37 + uint32_t(Opacity),
        [Opacity](TSysBitmap* Dst, TSysBitmap* Src, const int32_t* R) {
          BlendAlpha32On24Opacity(Dst, Src, {R[0], R[1]}, {R[2], R[3]}, {R[4], R[5]}, Opacity);
          return -1;
        },
        [Opacity](uint8_t* Dp, const uint8_t* Sp) {
          const int32_t A = Opacity > 255 ? Sp[3] : (Sp[3] * Opacity) / 256;
          for (int32_t C = 0; C < 3; ++C) Dp[C] = uint8_t(Dp[C] + (A * (Sp[C] - Dp[C])) / 256);
        });

  TSysBitmap* D32 = Make(2, 2, pfA8R8G8B8);
  TSysBitmap* S24 = Make(2, 2, pfR8G8B8);
  kxtest::StdOutCapture Out;
  {
    kxtest::ExpectAssertions Expect;
    BlendAlpha32On24Opacity(D32, S24, {0, 0}, {2, 2}, {0, 0}, 100);
    BlendPremultiplied32On24(D32, S24, {0, 0}, {2, 2}, {0, 0});
  }
  for (int32_t Line : {951, 952, 904, 905}) EXPECT_TRUE(HasAssertion(Out, "", "SysBitmapUtils", Line)) << Line;
  EXPECT_EQ(Bytes(D32), std::vector<uint8_t>(16, 0));
  Free(D32), Free(S24);
}

TEST_F(PixelOps, CompositeOn24) {
  // Sa 128, s 0, d 1: 1 + (-128) shr 8 = 0 (the shift rounds down, unlike div).
  TSysBitmap* S = Make(3, 1, pfA8R8G8B8);
  std::memcpy(Px(S, 0, 0), "\x00\x00\x00\x80" "\x11\x22\x33\xFF" "\x44\x44\x44\x00", 12);
  TSysBitmap* D = Make(3, 1, pfR8G8B8);
  std::memset(Px(D, 0, 0), 1, 9);
  EXPECT_TRUE(CompositeRect32On24(D, 0, 0, 3, 1, S, {0, 0}));
  EXPECT_EQ(0, std::memcmp(Px(D, 0, 0), "\x00\x00\x00" "\x11\x22\x33" "\x01\x01\x01", 9));
  Free(S), Free(D);

  CheckBlendsOn24(
      41,
      [](TSysBitmap* Dst, TSysBitmap* Src, const int32_t* R) {
        return CompositeRect32On24(Dst, R[0], R[1], R[2] - R[0], R[3] - R[1], Src, {R[4], R[5]}) ? 1 : 0;
      },
      [](uint8_t* Dp, const uint8_t* Sp) {
        const int32_t Sa = Sp[3];
        if (Sa == 0) return;
        for (int32_t C = 0; C < 3; ++C) Dp[C] = Sa == 255 ? Sp[C] : uint8_t(Dp[C] + ((Sa * (Sp[C] - Dp[C])) >> 8));
      });
}

// ---- tiling an image ----

// Tiled blends checked against pixels worked out by hand: destination kind J
// (DstKinds[J]; blue equals red, so exchanging red and blue leaves it as it
// is) under pattern pixel I (PatternPixels[I]) gives Over32[J][I] when the
// destination has alpha (BlendAlpha32On32) and On24[J][I] when it has none
// (BlendAlpha32On24, the first three bytes). Worked examples:
// - Over32[0][0], opaque destination: d + (Sa * (s - d)) shr 8 with Sa 128:
//   blue 100 + (-3840 shr 8) = 85, green 150 + (-8960 shr 8) = 115, red
//   100 + (-1280 shr 8) = 95, alpha stays 255.
// - Over32[2][0], Da 128: Ra = 128 + 128 - (16384 shr 8) = 192, F = 65536 div
//   192 = 341; blue (341 * ((70 - (25600 shr 8)) * 128 + 25600)) shr 16 =
//   (341 * 21760) shr 16 = 113; green (341 * ((80 - 5) * 128 + 1280)) shr 16
//   = 56; alpha 192.
// - Over32[3][4], Da 250 under Sa 250: Ra = 500 - (62500 shr 8) = 256, shown
//   as alpha 255; F = 256; blue (256 * ((1 - (15000 shr 8)) * 250 + 15000))
//   shr 16 = (256 * 750) shr 16 = 2, green (256 * ((2 - 244) * 250 + 62500))
//   shr 16 = 7.
// - Over32[5][5], Da 73 under Sa 7: Ra = 80 - (511 shr 8) = 79 (511 div 255
//   would make it 78), F = 829; blue (829 * ((250 - (6570 shr 8)) * 7 +
//   6570)) shr 16 = (829 * 8145) shr 16 = 103.
// - On24[0][3] against Over32[0][3], green: 150 + (64 * -150) div 256 =
//   150 - 37 = 113, but 150 + (-9600 shr 8) = 150 - 38 = 112.
// - Sa 0 leaves the destination; Sa 255 or Da 0 copies the source with its
//   alpha in 32 bits, while 24 bits still blend: 100 + (255 * -90) div 256 = 11.
const uint8_t PatternPixels[6][4] = {{70, 80, 90, 128}, {40, 50, 60, 0},  {10, 20, 30, 255},
                                     {200, 0, 100, 64}, {1, 2, 3, 250},   {250, 251, 252, 7}};
const uint8_t DstKinds[6][4] = {{100, 150, 100, 255}, {20, 40, 20, 0}, {200, 10, 200, 128},
                                {60, 250, 60, 250},   {0, 255, 0, 255}, {90, 30, 90, 73}};
const uint8_t Over32[6][6][4] = {
    {{85, 115, 95, 255}, {100, 150, 100, 255}, {10, 20, 30, 255}, {125, 112, 100, 255}, {3, 5, 5, 255},
     {104, 152, 104, 255}},
    {{70, 80, 90, 128}, {20, 40, 20, 0}, {10, 20, 30, 255}, {200, 0, 100, 64}, {1, 2, 3, 250}, {250, 251, 252, 7}},
    {{113, 56, 126, 192}, {200, 10, 200, 128}, {10, 20, 30, 255}, {199, 5, 159, 160}, {3, 2, 5, 253},
     {201, 22, 201, 132}},
    {{65, 164, 75, 253}, {60, 250, 60, 250}, {10, 20, 30, 255}, {95, 186, 70, 252}, {2, 7, 4, 255},
     {65, 249, 65, 251}},
    {{35, 167, 45, 255}, {0, 255, 0, 255}, {10, 20, 30, 255}, {50, 191, 25, 255}, {0, 7, 2, 255}, {6, 254, 6, 255}},
    {{74, 69, 90, 165}, {90, 30, 90, 73}, {10, 20, 30, 255}, {149, 14, 95, 119}, {2, 2, 4, 252},
     {103, 49, 103, 79}}};
const uint8_t On24[6][6][3] = {
    {{85, 115, 95}, {100, 150, 100}, {11, 21, 31}, {125, 113, 100}, {4, 6, 6}, {104, 152, 104}},
    {{45, 60, 55}, {20, 40, 20}, {11, 21, 29}, {65, 30, 40}, {2, 3, 4}, {26, 45, 26}},
    {{135, 45, 145}, {200, 10, 200}, {11, 19, 31}, {200, 8, 175}, {6, 3, 8}, {201, 16, 201}},
    {{65, 165, 75}, {60, 250, 60}, {11, 21, 31}, {95, 188, 70}, {3, 8, 5}, {65, 250, 65}},
    {{35, 168, 45}, {0, 255, 0}, {9, 21, 29}, {50, 192, 25}, {0, 8, 2}, {6, 255, 6}},
    {{80, 55, 90}, {90, 30, 90}, {11, 21, 31}, {117, 23, 92}, {4, 3, 6}, {94, 36, 94}}};

// Fills B with destination kinds: kind Kind(X, Y) at (X, Y).
template <class F>
void FillKinds(TSysBitmap* B, F Kind) {
  for (int32_t Y = 0; Y < B->GetHeight(); ++Y)
    for (int32_t X = 0; X < B->GetWidth(); ++X) Put(B, DstKinds[Kind(X, Y)], X, Y);
}
// The pixel destination kind J becomes under pattern pixel I in format F.
std::vector<uint8_t> Blended(TPixelFormat* F, int32_t J, int32_t I) {
  if (F == pfR8G8B8) return std::vector<uint8_t>(On24[J][I], On24[J][I] + 3);
  std::vector<uint8_t> R(Over32[J][I], Over32[J][I] + 4);
  if (F == pfA8B8G8R8) std::swap(R[0], R[2]);  // worked on as A8R8G8B8
  return R;
}
inline int32_t Mod(int32_t A, int32_t M) { return ((A % M) + M) % M; }
// The first pixels where the bitmap differs from the picture, as text ("" when equal).
std::string PixelDiff(TSysBitmap* Got, Pic& Want) {
  std::string R;
  int32_t Shown = 0;
  for (int32_t Y = 0; Y < Want.H; ++Y)
    for (int32_t X = 0; X < Want.W; ++X)
      if (std::memcmp(Px(Got, X, Y), Want.At(X, Y), size_t(Want.Bpp)) != 0 && Shown++ < 4) {
        R.append("(").append(std::to_string(X)).append(",").append(std::to_string(Y)).append("): got");
        for (int32_t C = 0; C < Want.Bpp; ++C) R.append(" ").append(std::to_string(Px(Got, X, Y)[C]));
        R += " want";
        for (int32_t C = 0; C < Want.Bpp; ++C) R.append(" ").append(std::to_string(Want.At(X, Y)[C]));
        R += "; ";
      }
  return R;
}

// A 3 x 2 pattern with every kind of alpha; a translucent first pixel shows a
// corner that is blended twice.
TImage* PatternImage(TSysBitmap*& Pattern) {
  Pattern = NewSysDirectWrapper(3, 2, pfA8R8G8B8);
  for (int32_t I = 0; I < 6; ++I) Put(Pattern, PatternPixels[I], I % 3, I / 3);
  return ImageFromBitmap(Pattern, true, u"pattern");
}

TEST_F(PixelOps, TileImageRectBlendsAnchoredAtTheOrigin) {
  TSysBitmap* Pattern = nullptr;
  TImage* Image = PatternImage(Pattern);
  const int32_t Areas[][6] = {
      // area L, T, R, B, origin X, Y
      {0, 0, 8, 6, 0, 0}, {1, 2, 7, 5, 0, 0}, {2, 1, 8, 6, 7, 9}, {0, 0, 8, 6, -5, -4},
      {-2, -3, 5, 4, 1, 1}, {3, 3, 12, 10, 100, -100}, {4, 4, 4, 6, 0, 0}};
  const auto Kind = [](int32_t X, int32_t Y) { return (X + 2 * Y) % 6; };  // every kind under every pixel
  for (TPixelFormat* F : {pfA8R8G8B8, pfR8G8B8, pfA8B8G8R8})
    for (const auto& A : Areas) {
      TSysBitmap* D = Make(8, 6, F);
      FillKinds(D, Kind);
      TileImageRect(D, {A[0], A[1]}, {A[2], A[3]}, Image, {A[4], A[5]}, false);
      const size_t Bpp = size_t(F->BytesPerPixel);
      for (int32_t Y = 0; Y < 6; ++Y)
        for (int32_t X = 0; X < 8; ++X) {
          const bool In = X >= A[0] && X < A[2] && Y >= A[1] && Y < A[3];
          const std::vector<uint8_t> Want =
              In ? Blended(F, Kind(X, Y), Mod(X - A[4], 3) + 3 * Mod(Y - A[5], 2))
                 : std::vector<uint8_t>(DstKinds[Kind(X, Y)], DstKinds[Kind(X, Y)] + Bpp);
          ASSERT_EQ(std::vector<uint8_t>(Px(D, X, Y), Px(D, X, Y) + Bpp), Want)
              << PixelFormatName(F).size() << " bytes of name, pixel " << X << "," << Y << ", area " << A[0] << ","
              << A[1] << "," << A[2] << "," << A[3] << " origin " << A[4] << "," << A[5];
        }
      Free(D);
    }
  Free(Image);
}

TEST_F(PixelOps, TileImageRectCopiesWhenOpaqueOrWithoutAlpha) {
  TSysBitmap* Pattern = nullptr;
  TImage* Image = PatternImage(Pattern);
  Pic Pat = PicOf(Pattern);
  TSysBitmap* D = Make(7, 5, pfA8R8G8B8);
  TileImageRect(D, {1, 1}, {6, 5}, Image, {2, 0}, true);  // opaque: the pattern bytes, alpha included
  for (int32_t Y = 0; Y < 5; ++Y)
    for (int32_t X = 0; X < 7; ++X) {
      const bool In = X >= 1 && X < 6 && Y >= 1;
      const std::vector<uint8_t> Want = In ? std::vector<uint8_t>(Pat.At(Mod(X - 2, 3), Mod(Y, 2)),
                                                                  Pat.At(Mod(X - 2, 3), Mod(Y, 2)) + 4)
                                           : std::vector<uint8_t>(4, 0);
      EXPECT_EQ(std::vector<uint8_t>(Px(D, X, Y), Px(D, X, Y) + 4), Want) << X << "," << Y;
    }
  Free(Image);

  // An image without alpha is copied even when blending is allowed.
  TSysBitmap* Rgb = NewSysDirectWrapper(2, 2, pfR8G8B8);
  std::memcpy(Px(Rgb, 0, 0), "\x01\x01\x01\x02\x02\x02", 6);
  std::memcpy(Px(Rgb, 0, 1), "\x03\x03\x03\x04\x04\x04", 6);
  TImage* Plain = ImageFromBitmap(Rgb, true, u"plain");
  TSysBitmap* D24 = Make(5, 3, pfR8G8B8);
  std::mt19937 Rng(1);
  FillRandom(D24, Rng);
  Pic Want = PicOf(D24);
  for (int32_t Y = 0; Y < 3; ++Y)
    for (int32_t X = 0; X < 5; ++X) std::memset(Want.At(X, Y), 1 + Mod(X + 1, 2) + 2 * Mod(Y - 1, 2), 3);
  TileImageRect(D24, {0, 0}, {5, 3}, Plain, {-1, 1}, false);
  EXPECT_EQ(PixelDiff(D24, Want), "");
  Free(Plain), Free(D), Free(D24);
}

TEST_F(PixelOps, TileImageRectOverAHugeArea) {
  // An area from the far negative to the far positive coordinates with a 3 x 2
  // tile: only the destination's pixels are visited, each from the grid at Origin.
  TSysBitmap* Pattern = nullptr;
  TImage* Image = PatternImage(Pattern);
  Pic Pat = PicOf(Pattern);
  TSysBitmap* D = Make(5, 4, pfA8R8G8B8);
  TileImageRect(D, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, Image, {INT32_MAX, INT32_MIN}, true);
  Pic Want{5, 4, 4, std::vector<uint8_t>(80)};
  for (int32_t Y = 0; Y < 4; ++Y)
    for (int32_t X = 0; X < 5; ++X)
      std::memcpy(Want.At(X, Y), Pat.At(int32_t(((int64_t(X) - INT32_MAX) % 3 + 3) % 3),
                                        int32_t(((int64_t(Y) - INT32_MIN) % 2 + 2) % 2)), 4);
  EXPECT_EQ(PixelDiff(D, Want), "");
  DrawImageFrame(D, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, Image, {INT32_MIN, INT32_MIN},
                 {INT32_MAX, INT32_MAX});  // the outline lies outside: nothing changes
  EXPECT_EQ(PixelDiff(D, Want), "");
  Free(D), Free(Image);
}

TEST_F(PixelOps, DrawImageFrameBlendsEachOutlinePixelOnce) {
  TSysBitmap* Pattern = nullptr;
  TImage* Image = PatternImage(Pattern);
  const int32_t Cases[][8] = {
      // frame L, T, R, B, clip L, T, R, B
      {1, 1, 8, 6, 0, 0, 10, 8},  {1, 1, 8, 6, 3, 0, 6, 8},   {0, 0, 10, 8, 0, 0, 10, 8},
      {2, 2, 4, 4, 0, 0, 10, 8},  {-2, -1, 5, 12, 0, 0, 10, 8}, {1, 1, 8, 6, 9, 7, 10, 8},
      {3, 2, 4, 7, 0, 0, 10, 8}};
  // Opaque destination kinds only (0 and 4): a pixel blended twice would
  // differ from the table.
  const auto Kind = [](int32_t X, int32_t Y) { return (X + Y) % 2 == 0 ? 0 : 4; };
  for (const auto& K : Cases) {
    TSysBitmap* D = Make(10, 8, pfA8R8G8B8);
    FillKinds(D, Kind);
    DrawImageFrame(D, {K[0], K[1]}, {K[2], K[3]}, Image, {K[4], K[5]}, {K[6], K[7]});
    const int32_t L = K[0], T = K[1], R = K[2], B = K[3];
    for (int32_t Y = 0; Y < 8; ++Y)
      for (int32_t X = 0; X < 10; ++X) {
        const bool InFrame = X >= L && X < R && Y >= T && Y < B;
        const bool OnEdge = X == L || X == R - 1 || Y == T || Y == B - 1;
        const bool InClip = X >= K[4] && X < K[6] && Y >= K[5] && Y < K[7];
        const std::vector<uint8_t> Want = InFrame && OnEdge && InClip
                                              ? Blended(pfA8R8G8B8, Kind(X, Y), Mod(X - L, 3) + 3 * Mod(Y - T, 2))
                                              : std::vector<uint8_t>(DstKinds[Kind(X, Y)], DstKinds[Kind(X, Y)] + 4);
        ASSERT_EQ(std::vector<uint8_t>(Px(D, X, Y), Px(D, X, Y) + 4), Want)
            << "pixel " << X << "," << Y << ", frame " << L << "," << T << "," << R << "," << B << " clip " << K[4]
            << "," << K[5];
      }
    Free(D);
  }
  Free(Image);
}

}  // namespace
