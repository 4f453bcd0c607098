#include "imaging/SysBitmapUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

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

}  // namespace
