/*
 * Checks a bitmap that shows a source cut into a grid of tiles, each with a one-pixel border that
 * repeats the tile's edge. Source builds small bitmaps with telltale pixel values; the tests wrap
 * them, read rows back through the GetPixels calls and compare them with rows worked out by hand.
 * The last constructor argument decides who frees the source: with true it goes with the tile
 * bitmap, with false the test must free it.
 */
#include "imaging/TileBitmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/imaging/ImagingTestSupport.h"

namespace {

using kxtest::HasAssertion;

class Tiles : public kxtest::ImagingTest {};

// A 4 x 2 source whose pixel (x, y) has blue x + 1 and green y + 1.
TSysDirectWrapper* Source(TPixelFormat* F) {
  TSysDirectWrapper* S = NewSysDirectWrapper(4, 2, F);
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 4; ++X) {
      if (F->BytesPerPixel == 4) S->Pixels32(Y)[X] = {uint8_t(X + 1), uint8_t(Y + 1), 0, 255};
      if (F->BytesPerPixel == 3) S->Pixels24(Y)[X] = {uint8_t(X + 1), uint8_t(Y + 1), 0};
      if (F->BytesPerPixel == 1) S->Pixels8(Y)[X] = uint8_t(10 * Y + X + 1);
    }
  return S;
}

TEST_F(Tiles, BordersRepeatTheTileEdges) {
  // Two columns by one row cut the 4 x 2 source into 2 x 2 tiles; borders make each 4 x 4, so the
  // whole is 8 x 4.
  TTileBitmap* T = New<TTileBitmap>(Source(pfR8G8B8), 2, 1, true);
  EXPECT_EQ(T->GetWidth(), 8);
  EXPECT_EQ(T->GetHeight(), 4);
  EXPECT_EQ(T->TileWidth, 2);
  std::vector<TFColor> Row(8);
  const std::vector<int> Want{1, 1, 2, 2, 3, 3, 4, 4};  // a, a, b, b, c, c, d, d
  const int SourceRow[4] = {1, 1, 2, 2};               // rows 0 and 3 repeat the edges
  for (int Y = 0; Y < 4; ++Y) {
    T->GetPixels24(Row, 0, 0, Y, 8);
    for (int X = 0; X < 8; ++X) {
      EXPECT_EQ(Row[size_t(X)].B, Want[size_t(X)]) << X << ',' << Y;
      EXPECT_EQ(Row[size_t(X)].G, SourceRow[Y]);
    }
  }
  // A run starting inside: the mapping and the walk agree.
  std::vector<TFColor> Part(3);
  // Column 3 is the right border of the first tile and column 4 the left border of the second, so
  // 2 is followed by 3 twice.
  T->GetPixels24(Part, 0, 3, 1, 3);
  EXPECT_EQ((std::vector<int>{Part[0].B, Part[1].B, Part[2].B}), (std::vector<int>{2, 3, 3}));
  EXPECT_EQ(T->Clone(), nullptr);
  Free(T);  // frees its source too
}

TEST_F(Tiles, ThirtyTwoBitBordersAreTransparent) {
  TSysDirectWrapper* S = Source(pfA8R8G8B8);
  TTileBitmap* T = New<TTileBitmap>(S, 2, 1, false);
  std::vector<uint8_t> Bytes(8 * 4);
  for (int Y = 0; Y < 4; ++Y) {
    ASSERT_EQ(T->GetPixels(Bytes, 0, 0, Y, 8), 32);
    for (int X = 0; X < 8; ++X) {
      const bool Border = Y == 0 || Y == 3 || X == 0 || X == 3 || X == 4 || X == 7;
      EXPECT_EQ(Bytes[size_t(4 * X + 3)], Border ? 0 : 255) << X << ',' << Y;
    }
  }
  EXPECT_EQ(T->GetPixels(Bytes, 0, 7, 1, 5), 4);  // one pixel left in the row
  // A transparent border still carries the edge pixel's colour, here blue 4; its alpha is what
  // becomes 0.
  EXPECT_EQ(Bytes[0], 4);
  Free(T);
  EXPECT_EQ(S->RefCount(), 1);  // not owned: still alive
  Free(S);
}

TEST_F(Tiles, MoreCellsThanPixelsClampToOnePixelTiles) {
  TTileBitmap* T = New<TTileBitmap>(Source(pfY8), 9, 5, true);
  EXPECT_EQ(T->TileWidth, 1);
  EXPECT_EQ(T->TileHeight, 1);
  // Nine by five is cut down to the source's 4 x 2, and each one-pixel tile takes 3 x 3 with its
  // border.
  EXPECT_EQ(T->GetWidth(), 12);
  EXPECT_EQ(T->GetHeight(), 6);
  std::vector<uint8_t> Row(12);
  EXPECT_EQ(T->GetPixels(Row, 0, 0, 4, 12), 12);
  EXPECT_EQ(Row, (std::vector<uint8_t>{11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14}));
  Free(T);
  // A source not a multiple of the grid: the leftover column follows the last cell.
  TSysDirectWrapper* S = NewSysDirectWrapper(5, 1, pfY8);
  for (int X = 0; X < 5; ++X) S->Pixels8(0)[X] = uint8_t(X + 1);
  TTileBitmap* L = New<TTileBitmap>(S, 2, 1, true);
  std::vector<uint8_t> Cols(9);
  EXPECT_EQ(L->GetPixels(Cols, 0, 0, 1, 9), 9);
  EXPECT_EQ(Cols, (std::vector<uint8_t>{1, 1, 2, 2, 3, 3, 4, 4, 5}));
  Free(L);
}

TEST_F(Tiles, ChecksReportTheirLines) {
  TTileBitmap* T = New<TTileBitmap>(Source(pfA8R8G8B8), 2, 1, true);
  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  std::vector<uint8_t> Bytes(8, 0xEE);
  EXPECT_EQ(T->GetPixels(Bytes, 0, -1, 0, 1), 0);
  EXPECT_EQ(T->GetPixels(Bytes, -1, 0, 0, 1), 0);
  // Two pixels of 4 bytes from offset 4 would end at 12, past the 8 bytes of the buffer.
  EXPECT_EQ(T->GetPixels(Bytes, 4, 0, 0, 2), 0);
  std::vector<TFColorA> Px(2);
  T->GetPixels32(Px, 1, 0, 0, 2);
  EXPECT_TRUE(HasAssertion(Out, "TTileBitmap.GetPixels (X,Y) out of Bitmap.Size", "TileBitmap", 85));
  EXPECT_TRUE(HasAssertion(Out, "TTileBitmap.GetPixels - Offset out of Bounds", "TileBitmap", 86));
  EXPECT_TRUE(HasAssertion(Out, "TTileBitmap.GetPixels - Not Enought Pixel Buffer Space", "TileBitmap", 91));
  EXPECT_TRUE(HasAssertion(Out, "", "TileBitmap", 160));
  EXPECT_EQ(Bytes, std::vector<uint8_t>(8, 0xEE));
  Free(T);
}

}  // namespace
