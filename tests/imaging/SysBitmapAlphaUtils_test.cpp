#include "imaging/SysBitmapAlphaUtils.h"
#include "imaging/SysBitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// The lane algorithm as written: 4-byte words, two lane pairs in 64-bit signed
// arithmetic, each pair's share divided by 256 toward zero; a bytewise tail.
std::vector<uint8_t> LaneModel(const std::vector<uint8_t>& S2, const std::vector<uint8_t>& S1, int64_t A) {
  std::vector<uint8_t> D(S1.size());
  size_t I = 0;
  for (; I + 4 <= S1.size(); I += 4) {
    uint32_t W1, W2;
    std::memcpy(&W1, &S1[I], 4);
    std::memcpy(&W2, &S2[I], 4);
    const int64_t L1 = W1 & 0x00FF00FF, L2 = W2 & 0x00FF00FF;
    const int64_t Low = (L1 + (A * (L2 - L1)) / 256) & 0x00FF00FF;
    const int64_t H1 = (W1 & 0xFF00FF00u) >> 8, H2 = (W2 & 0xFF00FF00u) >> 8;
    const int64_t High = ((H1 + (A * (H2 - H1)) / 256) & 0x00FF00FF) << 8;
    const uint32_t R = uint32_t(Low | High);
    std::memcpy(&D[I], &R, 4);
  }
  for (; I < S1.size(); ++I) D[I] = uint8_t(S1[I] + (A * (int32_t(S2[I]) - int32_t(S1[I]))) / 256);
  return D;
}

TEST(SysBitmapAlphaUtils, MixBytesAlpha32MatchesTheLaneAlgorithm) {
  std::mt19937 Rng(11);
  for (int Round = 0; Round < 4000; ++Round) {
    const size_t N = Rng() % 70;
    const int32_t A = int32_t(Rng() % 257);
    std::vector<uint8_t> S1(N), S2(N), D(N, 0xCD);
    for (size_t I = 0; I < N; ++I) {
      S1[I] = uint8_t(Rng());
      // Many equal bytes: the tie rule between the lanes of a pair matters there.
      S2[I] = Rng() % 4 == 0 ? S1[I] : uint8_t(Rng());
    }
    MixBytesAlpha32(D.data(), S2.data(), S1.data(), int32_t(N), A);
    ASSERT_EQ(D, LaneModel(S2, S1, A)) << "size " << N << " alpha " << A;
  }
}

TEST(SysBitmapAlphaUtils, MixBytesAlpha32EdgeCases) {
  std::vector<uint8_t> S1(6, 0), S2(6, 200), D(6);
  MixBytesAlpha32(D.data(), S2.data(), S1.data(), 6, 128);
  EXPECT_EQ(D, std::vector<uint8_t>(6, 100));
  const std::vector<uint8_t> A{1, 2, 3, 4, 250, 251, 7}, B{9, 0, 255, 4, 0, 251, 200};
  std::vector<uint8_t> R(7);
  MixBytesAlpha32(R.data(), B.data(), A.data(), 7, 0);
  EXPECT_EQ(R, A);
  MixBytesAlpha32(R.data(), B.data(), A.data(), 7, 256);
  EXPECT_EQ(R, B);
  // In place over Src1 gives the same bytes.
  std::vector<uint8_t> InPlace = A;
  MixBytesAlpha32(InPlace.data(), B.data(), InPlace.data(), 7, 77);
  EXPECT_EQ(InPlace, LaneModel(B, A, 77));
  // Pair coupling: byte 0 rises by less than one step while byte 2 falls, so the
  // pair's share is negative and truncation rounds byte 0's share up.
  const std::vector<uint8_t> P1{10, 0, 100, 0}, P2{11, 0, 90, 0};
  std::vector<uint8_t> Q(4);
  MixBytesAlpha32(Q.data(), P2.data(), P1.data(), 4, 128);
  EXPECT_EQ(Q[0], 11);  // the bytewise value would be 10
  EXPECT_EQ(Q[2], 95);
}

TEST(SysBitmapAlphaUtils, BytewiseTruncatesTowardZero) {
  const uint8_t S1[2] = {10, 9}, S2[2] = {9, 10};
  uint8_t D[2];
  MixBytesAlphaBytewise(D, S2, S1, 2, 128);
  EXPECT_EQ(D[0], 10);
  EXPECT_EQ(D[1], 9);
}

TEST(SysBitmapAlphaUtils, ReciprocalTableAndHook) {
  BuildAlphaReciprocal();
  EXPECT_EQ(AlphaReciprocal[0], 256);
  EXPECT_EQ(AlphaReciprocal[1], 65280);
  EXPECT_EQ(AlphaReciprocal[128], 510);
  EXPECT_EQ(AlphaReciprocal[255], 256);
  EXPECT_EQ(MixBytesAlpha, &MixBytesAlpha32);
}

}  // namespace

#include "tests/imaging/ImagingTestSupport.h"

namespace {

class AlphaBitmaps : public kxtest::ImagingTest {};

TEST_F(AlphaBitmaps, UnpremultiplyAndBlackWhite) {
  TSysBitmap* B = NewSysDirectWrapper(2, 1, pfA8R8G8B8);
  std::memcpy(B->ScanLine(0), "\x32\x64\x80\x80\x09\x09\x09\x00", 8);  // (50,100,128,128), alpha 0
  UnpremultiplyAlpha(B, 0x11223344);
  EXPECT_EQ(0, std::memcmp(B->ScanLine(0), "\x63\xC7\xFF\x80\x44\x33\x22\x11", 8));

  // Three pixels: half covered grey, fully transparent, equal in both renders.
  TSysBitmap* Black = NewSysDirectWrapper(3, 1, pfA8R8G8B8);
  TSysBitmap* White = NewSysDirectWrapper(4, 2, pfR8G8B8);  // larger: the smaller size counts
  std::memcpy(Black->ScanLine(0), "\x40\x40\x40\x00\x00\x00\x00\x00\x10\x20\x30\x00", 12);
  std::memcpy(White->ScanLine(0), "\xBF\xBF\xBF\xFF\xFF\xFF\x10\x20\x30", 9);
  AlphaFromBlackWhiteBitmap(Black, White, 0xAABBCCDD);
  EXPECT_EQ(0, std::memcmp(Black->ScanLine(0), "\x7F\x7F\x7F\x80\xDD\xCC\xBB\xAA\x10\x20\x30\xFF", 12));
  Free(B), Free(Black), Free(White);
}

TEST_F(AlphaBitmaps, ScanAndFix) {
  TSysBitmap* B = NewSysDirectWrapper(3, 2, pfA8R8G8B8);
  bool AllZero = false;
  EXPECT_FALSE(ScanAlpha(B, AllZero));
  EXPECT_TRUE(AllZero);
  EXPECT_TRUE(FixTransparentBitmap(B, 0x01020304));
  for (int32_t Y = 0; Y < 2; ++Y) EXPECT_EQ(0, std::memcmp(B->ScanLine(Y) + 8, "\x04\x03\x02\x01", 4));
  std::memset(B->ScanLine(0), 0, 12);
  std::memset(B->ScanLine(1), 0, 12);
  B->ScanLine(1)[0] = 5;  // colour without alpha anywhere: left alone
  EXPECT_FALSE(ScanAlpha(B, AllZero));
  EXPECT_FALSE(AllZero);
  EXPECT_FALSE(FixTransparentBitmap(B, 0x01020304));
  EXPECT_EQ(B->ScanLine(1)[0], 5);
  // A wrong pixel size: reported, nothing read, False.
  TSysBitmap* Rgb = NewSysDirectWrapper(2, 2, pfR8G8B8);
  kxtest::StdOutCapture Out;
  {
    kxtest::ExpectAssertions Expect;
    EXPECT_FALSE(ScanAlpha(Rgb, AllZero));
  }
  EXPECT_TRUE(kxtest::HasAssertion(Out, "", "SysBitmapAlphaUtils", 164));
  Free(B), Free(Rgb);
}

}  // namespace
