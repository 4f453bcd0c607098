/*
 * Encodes seeded pixels to PNG in memory, decodes them and compares every byte, then checks that
 * bad sizes, exceeded caps and damaged data are refused. Refused calls must also leave the output
 * empty, so buffers are reused between calls.
 */
#include "platform/Png.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using platform::DecodePng;
using platform::EncodePng;
using platform::PngImage;

// Seeded pixels, alpha included, so that any byte order or row mix-up shows.
std::vector<uint8_t> Pattern(int32_t W, int32_t H, size_t Stride) {
  // Row padding keeps 0xEE, so an encoder that ignored the stride would show: 3 pixels at stride
  // 16 leave 4 such bytes.
  std::vector<uint8_t> P(Stride * size_t(H), 0xEE);
  uint32_t S = 12345;
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W * 4; ++X) {
      S = S * 1103515245u + 12345u;
      P[size_t(Y) * Stride + size_t(X)] = uint8_t(S >> 16);
    }
  return P;
}

TEST(PngTest, RoundTripsRgbaExactly) {
  struct TCase {
    int32_t W, H;
    size_t Stride;
  };
  const TCase Cases[] = {{1, 1, 4}, {2, 2, 8}, {3, 5, 16}, {17, 3, 100}, {64, 64, 256}};
  for (const TCase& C : Cases) {
    const std::vector<uint8_t> Src = Pattern(C.W, C.H, C.Stride);
    std::vector<uint8_t> Bytes;
    ASSERT_TRUE(EncodePng(Src.data(), C.W, C.H, C.Stride, Bytes)) << C.W;
    ASSERT_GT(Bytes.size(), 8u);
    EXPECT_EQ(Bytes[1], 'P');
    PngImage Img;
    ASSERT_TRUE(DecodePng(Bytes, 1 << 20, 65535, Img));
    ASSERT_EQ(Img.Width, C.W);
    ASSERT_EQ(Img.Height, C.H);
    // Decoded rows are packed at W * 4 bytes, while source rows start Stride apart.
    for (int32_t Y = 0; Y < C.H; ++Y)
      for (int32_t X = 0; X < C.W * 4; ++X)
        ASSERT_EQ(Img.Rgba[size_t(Y * C.W * 4 + X)], Src[size_t(Y) * C.Stride + size_t(X)]) << X << "," << Y;
  }
}

TEST(PngTest, EncodeRefusesEmptyOrShortRows) {
  const std::vector<uint8_t> Src(64, 1);
  // Starts non-empty, so the check below proves that a refusal clears it.
  std::vector<uint8_t> Bytes{1, 2};
  EXPECT_FALSE(EncodePng(Src.data(), 0, 2, 8, Bytes));
  EXPECT_TRUE(Bytes.empty());
  EXPECT_FALSE(EncodePng(Src.data(), 2, 0, 8, Bytes));
  // Two RGBA pixels need 8 bytes a row, one more than this stride.
  EXPECT_FALSE(EncodePng(Src.data(), 2, 2, 7, Bytes));
  EXPECT_FALSE(EncodePng(nullptr, 2, 2, 8, Bytes));
}

// The caps are checked on the header, before any pixel memory exists.
TEST(PngTest, DecodeCapsAndBadInput) {
  const std::vector<uint8_t> Src = Pattern(8, 4, 32);
  std::vector<uint8_t> Bytes;
  ASSERT_TRUE(EncodePng(Src.data(), 8, 4, 32, Bytes));
  PngImage Img;
  EXPECT_FALSE(DecodePng(Bytes, 31, 65535, Img));  // 32 pixels over a 31-pixel cap
  EXPECT_EQ(Img.Width, 0);
  EXPECT_TRUE(Img.Rgba.empty());
  EXPECT_FALSE(DecodePng(Bytes, 1000, 7, Img));  // a side over the cap
  // Both caps are inclusive: 8 x 4 is exactly 32 pixels. This also fills Img, so the next refusal
  // must reset it.
  EXPECT_TRUE(DecodePng(Bytes, 32, 8, Img));
  EXPECT_FALSE(DecodePng({}, 1000, 100, Img));
  EXPECT_EQ(Img.Height, 0);
  // The closing IEND chunk takes 12 bytes, so the cut also removes 8 from the chunk before it.
  const std::vector<uint8_t> Cut(Bytes.begin(), Bytes.end() - 20);
  EXPECT_FALSE(DecodePng(Cut, 1000, 100, Img));
  EXPECT_TRUE(Img.Rgba.empty());
}

}  // namespace
