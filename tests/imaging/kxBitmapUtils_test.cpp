/*
 * Checks drawing helpers that work on whole bitmaps: bevel frames, clipped fills, gradients,
 * lines, blending, tiling, pixel hits and the two-image animator. A test paints into a small
 * bitmap filled with a known background, then compares pixels with values worked out by hand or by
 * a simple formula. Untouched pixels are checked too, so a helper that paints outside its
 * rectangle is caught. Bitmaps and images are freed by hand, and a bitmap passed to
 * ImageFromBitmapFunc with true is from then on freed through its image. The animator tests share
 * a fixture that owns two differently coloured images.
 */
#include "imaging/kxBitmapUtils.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/TestSupport.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

// Two opaque colours that differ from each other and from the background, so counting equal pixels
// tells which part of a shape was painted.
constexpr TColor A = 0xFF112233u, B = 0xFF445566u;
// Far larger than the bitmaps used here, so clipping to it changes nothing.
const TRect NoClip{-100000, -100000, 100000, 100000};

// Reads the 4-byte rows directly and without a range check: use it only on formats kept in
// Pixels32, with the position inside the bitmap. Rows come first in the index.
TColor At(TDirectBitmap* Bm, int X, int Y) { return ColorOf(Bm->Pixels32[size_t(Y)][size_t(X)]); }

// The fill gives every test the same background, so a pixel nobody painted can be recognised. The
// caller frees the result.
TDirectBitmap* Blank(int W, int H, TPixelFormat* PF = pfA8R8G8B8) {
  TDirectBitmap* Bm = New<TDirectBitmap>(W, H, PF);
  FillBitmapRect(Bm, {0, 0, W, H}, FColorATransparent);
  return Bm;
}

// Expected level at step K of a 256-step gradient from 0 to 255. The division truncates: K = 128
// gives 127, and K = 255 gives 254, so the end colour itself is not reached.
uint8_t Grey(int K) { return uint8_t(K * 255 / 256); }

class BitmapUtilsTest : public kxtest::ImagingTest {};

// A 4 x 4 frame has 12 border pixels. The first colour gets the top and left edges without their
// far ends (3 + 2 = 5); the second gets the whole right and bottom edges (4 + 3 = 7).
TEST_F(BitmapUtilsTest, BevelFrameAndClippedFills) {
  TDirectBitmap* Bm = Blank(4, 4);
  DrawBevelFrame(Bm, {0, 0, 4, 4}, A, B, NoClip);
  int First = 0, Second = 0;
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 4; ++X) First += At(Bm, X, Y) == A, Second += At(Bm, X, Y) == B;
  EXPECT_EQ(First, 5);
  EXPECT_EQ(Second, 7);
  EXPECT_EQ(At(Bm, 3, 0), B);  // top-right
  EXPECT_EQ(At(Bm, 0, 3), B);  // bottom-left
  EXPECT_EQ(At(Bm, 0, 0), A);
  EXPECT_EQ(At(Bm, 1, 1), FColorATransparent);

  // Right and bottom are exclusive, so the clip leaves only columns 2 and 3 of row 1. Column 0
  // there still shows the bevel's left edge and column 1 its untouched inside.
  FillRectClipped(Bm, {0, 0, 4, 4}, 0xFF000000u, {2, 1, 9, 2});
  for (int X = 0; X < 4; ++X) EXPECT_EQ(At(Bm, X, 1), X >= 2 ? 0xFF000000u : (X == 0 ? A : FColorATransparent));
  FillRectClipped(Bm, {0, 0, 4, 4}, 0xFFFFFFFFu, {5, 5, 9, 9});  // no overlap: nothing
  EXPECT_EQ(At(Bm, 3, 3), B);
  Free(Bm);
}

TEST_F(BitmapUtilsTest, TwoColourGradients) {
  // Values are fixed point with 16 fraction bits: 255 * 65536 / 256 = 65280 per step. Skipping 128
  // steps starts at 128 * 65280 = 8355840, which is 127.5.
  EXPECT_EQ(GradientStep(0, 255, 0, 256).Value, 0);
  EXPECT_EQ(GradientStep(0, 255, 0, 256).Step, 65280);
  EXPECT_EQ(GradientStep(0, 255, 128, 256).Value, 127 * 65536 + 32768);
  EXPECT_EQ(GradientStep(10, 0, 0, 3).Step, -218453);  // -10 / 3 * 65536 = -218453.33

  TDirectBitmap* Bm = Blank(2, 256);
  FillVerticalGradient(Bm, {0, 0, 2, 256}, NoClip, FColorABlack, FColorAWhite);
  TDirectBitmap* Half = Blank(2, 256);
  // Clipping must not restart the gradient: row 128 of the clipped fill has to equal row 128 of
  // the full one, and the rows above it stay transparent.
  FillVerticalGradient(Half, {0, 0, 2, 256}, {0, 128, 2, 256}, FColorABlack, FColorAWhite);
  for (int K = 0; K < 256; ++K) {
    const TColor Want = MakeARGB(Grey(K), Grey(K), Grey(K), 255);
    EXPECT_EQ(At(Bm, 1, K), Want) << K;
    EXPECT_EQ(At(Half, 0, K), K >= 128 ? Want : FColorATransparent) << K;
  }
  EXPECT_EQ(ColorAOf(At(Half, 0, 128)).R, 127);

  // Alpha interpolates like the colours; columns for the horizontal form.
  TDirectBitmap* H = Blank(4, 1);
  // Four columns advance by 255 / 4 = 63.75: column 2 is at 127.5, cut to 0x7F, and column 3 at
  // 191.25, cut to 0xBF.
  FillHorizontalGradient(H, {0, 0, 4, 1}, NoClip, 0x00000000u, 0xFF0000FFu);
  EXPECT_EQ(At(H, 0, 0), 0x00000000u);
  EXPECT_EQ(At(H, 2, 0), 0x7F00007Fu);
  EXPECT_EQ(At(H, 3, 0), 0xBF0000BFu);

  // 3-byte pixels and the generic path of other formats.
  TDirectBitmap* RGB = Blank(1, 4, pfR8G8B8);
  FillVerticalGradient(RGB, {0, 0, 1, 4}, NoClip, FColorABlack, FColorAWhite);
  EXPECT_EQ(RGB->Pixels24[2][0], (TFColor{127, 127, 127}));
  TDirectBitmap* Other = Blank(1, 4, pfA8B8G8R8);
  FillVerticalGradient(Other, {0, 0, 1, 4}, NoClip, 0xFF000000u, 0xFFFF0000u);  // black to red
  TFColorA P{};
  // Reading through GetPixels32 gives the colour in one fixed channel order, whatever order the
  // bitmap stores. The arguments are buffer offset, X, Y and count, so this is row 2, halfway: red
  // 127.
  Other->GetPixels32(std::span<TFColorA>(&P, 1), 0, 0, 2, 1);
  EXPECT_EQ(ColorOf(P), 0xFF7F0000u);
  Free(Other);
  Free(RGB);
  Free(H);
  Free(Half);
  Free(Bm);
}

TEST_F(BitmapUtilsTest, GradientsThroughStops) {
  const TGradientItem Two[] = {MakeGradientItem(FColorABlack, 0), MakeGradientItem(FColorAWhite, 1)};
  TDirectBitmap* Stops = Blank(1, 256);
  TDirectBitmap* Plain = Blank(1, 256);
  // A count of -1 takes all stops. The segment from row 0 to row 255 includes both ends and so
  // spans 256 rows, which is why it matches the plain gradient pixel for pixel.
  EXPECT_EQ(FillVerticalGradientStops(Stops, {0, 0, 1, 256}, NoClip, Two, -1), 255);
  FillVerticalGradient(Plain, {0, 0, 1, 256}, NoClip, FColorABlack, FColorAWhite);
  for (int K = 0; K < 256; ++K) EXPECT_EQ(At(Stops, 0, K), At(Plain, 0, K)) << K;

  // Three stops over 11 columns: 0..5 black to red, 5..10 red to white
  // (column 5 painted again from red); nothing outside the stops.
  const TGradientItem Three[] = {MakeGradientItem(FColorABlack, 0.1f), MakeGradientItem(0xFFFF0000u, 0.5f),
                                 MakeGradientItem(FColorAWhite, 0.8f)};
  TDirectBitmap* Row = Blank(11, 1);
  // A stop lies at its fraction of the last column index, 10: 0.1 is column 1, 0.5 column 5 and
  // 0.8 column 8. The result is the position of the last stop used, hence 8 here, 1 with a single
  // stop, and 0 with none.
  EXPECT_EQ(FillHorizontalGradientStops(Row, {0, 0, 11, 1}, NoClip, Three, 3), 8);
  EXPECT_EQ(At(Row, 0, 0), FColorATransparent);
  EXPECT_EQ(At(Row, 1, 0), FColorABlack);
  EXPECT_EQ(At(Row, 5, 0), 0xFFFF0000u);
  EXPECT_EQ(At(Row, 9, 0), FColorATransparent);
  EXPECT_EQ(FillHorizontalGradientStops(Row, {0, 0, 11, 1}, NoClip, Three, 1), 1);
  EXPECT_EQ(FillHorizontalGradientStops(Row, {0, 0, 11, 1}, NoClip, Three, 0), 0);
  // A count beyond the stops is cut to them.
  EXPECT_EQ(FillHorizontalGradientStops(Row, {0, 0, 11, 1}, NoClip, std::span(Three, 2), 5), 5);
  Free(Row);
  Free(Plain);
  Free(Stops);
}

// Covers a diagonal, a shallow slope, a line given from its far end, a single point and a start
// outside the bitmap.
TEST_F(BitmapUtilsTest, OnePixelLines) {
  struct TCase {
    TPoint P1, P2;
    std::vector<TPoint> Pixels;
  };
  const TCase Cases[] = {
      {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {{0, 0}, {4, 1}, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},  // 0.5 and 2.5 round to even
      {{1, 4}, {1, 1}, {{1, 1}, {1, 2}, {1, 3}, {1, 4}}},
      {{2, 2}, {2, 2}, {{2, 2}}},
      {{-2, 1}, {3, 1}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},  // clipped at the left
  };
  for (const TCase& C : Cases) {
    TDirectBitmap* Bm = Blank(6, 6);
    DrawLine32(Bm, C.P1, C.P2, A);
    int Set = 0;
    for (int Y = 0; Y < 6; ++Y)
      for (int X = 0; X < 6; ++X) Set += At(Bm, X, Y) == A;
    // The number of set pixels together with the check of each listed one proves the exact set: a
    // stray pixel would raise the count.
    EXPECT_EQ(Set, int(C.Pixels.size())) << C.P1.X << "," << C.P1.Y;
    for (TPoint P : C.Pixels) EXPECT_EQ(At(Bm, P.X, P.Y), A) << P.X << "," << P.Y;
    Free(Bm);
  }
  // 3-byte pixels are left alone.
  TDirectBitmap* RGB = Blank(4, 4, pfR8G8B8);
  DrawLine32(RGB, {0, 0}, {3, 3}, A);
  EXPECT_EQ(RGB->Pixels24[1][1], (TFColor{0, 0, 0}));
  Free(RGB);
}

// Colours are listed blue, green, red, alpha. The weight is alpha divided by 256, not 255, so even
// alpha 255 leaves a trace of the destination: black over white gives 1.
TEST_F(BitmapUtilsTest, Blend32Onto24) {
  TDirectBitmap* Src = Blank(3, 1);
  Src->Pixels32[0][0] = {0, 0, 0, 1};
  Src->Pixels32[0][1] = {0, 0, 0, 255};
  Src->Pixels32[0][2] = {200, 100, 50, 128};
  TDirectBitmap* Dst = Blank(4, 2, pfR8G8B8);
  FillBitmapRect(Dst, {0, 0, 4, 2}, 0xFFFFFFFFu);
  // The target rectangle reaches past both bitmaps. It is cut to the three source pixels, which
  // land in columns 1 to 3 of row 1.
  BlendBitmap32Onto24(Dst, Src, {1, 1, 10, 10}, {0, 0});
  EXPECT_EQ(Dst->Pixels24[1][1], (TFColor{255, 255, 255}));  // 255 + (0 - 255) * 1 div 256
  EXPECT_EQ(Dst->Pixels24[1][2], (TFColor{1, 1, 1}));        // 255 - 65025 div 256
  EXPECT_EQ(Dst->Pixels24[1][3], (TFColor{228, 178, 153}));  // 255 - 27.5 truncated toward zero
  EXPECT_EQ(Dst->Pixels24[0][1], (TFColor{255, 255, 255}));
  {
    kxtest::StdOutCapture Out;
    kxtest::ExpectAssertions Expect;
    // Each wrong format has its own assertion: first a destination that is not 3-byte, then a
    // source that is not 4-byte. The refused call must leave the pixels as they were.
    BlendBitmap32Onto24(Src, Src, {0, 0, 3, 1}, {0, 0});
    EXPECT_TRUE(kxtest::HasAssertion(Out, "", "kxBitmapUtils", 89));
    BlendBitmap32Onto24(Dst, Dst, {0, 0, 3, 1}, {0, 0});
    EXPECT_TRUE(kxtest::HasAssertion(Out, "", "kxBitmapUtils", 88));
    EXPECT_EQ(Src->Pixels32[0][2], (TFColorA{200, 100, 50, 128}));
  }
  Free(Dst);
  Free(Src);
}

// A 3 x 2 image whose pixels all differ.
TImage* Pattern(TPixelFormat* PF = pfA8R8G8B8) {
  // Red is 10 + X and green 20 + Y, so any pixel found in a tiled result names the source position
  // it came from.
  TDirectBitmap* Bm = New<TDirectBitmap>(3, 2, PF);
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 3; ++X) FillBitmapRect(Bm, {X, Y, X + 1, Y + 1}, MakeARGB(uint8_t(10 + X), uint8_t(20 + Y), 0, 255));
  return ImageFromBitmapFunc(Bm, true, u"");
}

// Remainder that is never negative. The language's own % keeps the sign of the dividend: -1 % 3 is
// -1, while a pixel just left of the origin needs column 2 of the tile.
int Mod(int A, int N) { return ((A % N) + N) % N; }

TEST_F(BitmapUtilsTest, TilesFollowTheOrigin) {
  TImage* Img = Pattern();
  // The origins lie on different sides of the filled rectangle and inside it. With origin (4, 3),
  // pixel X = 2 is at -2 and must show tile column 1.
  for (TPoint Origin : {TPoint{0, 0}, TPoint{4, 3}, TPoint{-5, -1}, TPoint{7, -8}, TPoint{2, 1}}) {
    TDirectBitmap* Bm = Blank(12, 9);
    TileImage(Bm, {1, 2, 11, 8}, Img, Origin);
    for (int Y = 0; Y < 9; ++Y)
      for (int X = 0; X < 12; ++X) {
        const bool Inside = X >= 1 && X < 11 && Y >= 2 && Y < 8;
        const TColor Want =
            Inside ? MakeARGB(uint8_t(10 + Mod(X - Origin.X, 3)), uint8_t(20 + Mod(Y - Origin.Y, 2)), 0, 255)
                   : FColorATransparent;
        ASSERT_EQ(At(Bm, X, Y), Want) << X << "," << Y << " origin " << Origin.X << "," << Origin.Y;
      }
    Free(Bm);
  }
  // Onto 3-byte pixels the alpha image is blended.
  TDirectBitmap* RGB = Blank(4, 4, pfR8G8B8);
  TileImage(RGB, {0, 0, 4, 4}, Img, {0, 0});
  // Pixel (3, 3) falls on tile column 3 mod 3 = 0 and row 3 mod 2 = 1, so red 10 and green 21 are
  // blended over a zero background.
  EXPECT_EQ(RGB->Pixels24[3][3], (TFColor{0, 20, 9}));  // 21 * 255 div 256, 10 * 255 div 256
  // The frame: only the border.
  TDirectBitmap* Frame = Blank(6, 5);
  TileImageFrame(Frame, {1, 1, 6, 5}, Img, NoClip);
  EXPECT_EQ(At(Frame, 1, 1), MakeARGB(10, 20, 0, 255));
  // The frame's tiles start at the rectangle's own corner: X = 5 is 4 from the left edge, giving
  // tile column 1, and Y = 4 is 3 from the top, giving row 1.
  EXPECT_EQ(At(Frame, 5, 4), MakeARGB(10 + Mod(4, 3), 21, 0, 255));
  EXPECT_EQ(At(Frame, 2, 2), FColorATransparent);
  EXPECT_EQ(At(Frame, 0, 0), FColorATransparent);
  Free(Frame);
  Free(RGB);
  Free(Img);
}

TEST_F(BitmapUtilsTest, EmptyImagesTileNothing) {
  kxtest::StdOutCapture Out;
  kxtest::ExpectAssertions Expect;  // an empty bitmap may be reported where it is made
  TDirectBitmap* Empty = New<TDirectBitmap>(0, 0, pfA8R8G8B8);
  TImage* Img = ImageFromBitmapFunc(Empty, true, u"");
  TDirectBitmap* Bm = Blank(4, 4);
  // The image may be null for an empty bitmap, so this call is conditional. The next one passes
  // null on purpose, and neither may paint.
  if (Img) TileImage(Bm, {0, 0, 4, 4}, Img, {1, 1});
  TileImage(Bm, {0, 0, 4, 4}, nullptr, {1, 1});
  EXPECT_EQ(At(Bm, 2, 2), FColorATransparent);
  Free(Bm);
  Free(Img);
}

// With an alpha channel a pixel counts as hit when its alpha is not zero, and 9 is already enough.
// Without one, every position inside the image is a hit. Positions outside are a miss, not an
// error.
TEST_F(BitmapUtilsTest, PixelHits) {
  TDirectBitmap* Bm = Blank(2, 2);
  Bm->Pixels32[0][1] = {1, 2, 3, 9};
  TImage* Alpha = ImageFromBitmapFunc(Bm, true, u"");
  TImage* Opaque = Pattern(pfR8G8B8);
  EXPECT_FALSE(ImagePixelHit(Alpha, -1, 0));
  EXPECT_FALSE(ImagePixelHit(Opaque, -1, 0));
  EXPECT_FALSE(ImagePixelHit(Alpha, 0, 0));
  EXPECT_TRUE(ImagePixelHit(Alpha, 1, 0));
  EXPECT_FALSE(ImagePixelHit(Alpha, 2, 0));
  EXPECT_TRUE(ImagePixelHit(Opaque, 2, 1));
  EXPECT_FALSE(ImagePixelHit(Opaque, 3, 1));
  Free(Opaque);
  Free(Alpha);
}

// Holds an animator and two 2 x 2 images, blue with alpha and red without, so blending also covers
// mixed formats. SetUp does not pass the images to the animator: each test chooses placement and
// ownership.
class AnimatorTest : public kxtest::ImagingTest {
 protected:
  void SetUp() override {
    Ani = New<TImageAnimator>();
    TDirectBitmap* B0 = Blank(2, 2);
    FillBitmapRect(B0, {0, 0, 2, 2}, 0xFF000000u | 200);  // blue 200
    TDirectBitmap* B1 = Blank(2, 2, pfR8G8B8);
    FillBitmapRect(B1, {0, 0, 2, 2}, 0xFF640000u);  // red 100, no alpha
    Img0 = ImageFromBitmapFunc(B0, true, u"");
    Img1 = ImageFromBitmapFunc(B1, true, u"");
  }
  // Frees what the fixture still owns. A test that frees an image or hands it over must set the
  // pointer to null, or it would be released twice.
  void TearDown() override {
    Free(Ani);
    Free(Img0);
    Free(Img1);
  }
  // The modes must be set before SetPhase, which renders with them into WorkBitmap. Pixel (1, 1)
  // is returned because both images cover it even when image 1 is shifted by one.
  TColor Frame(float Phase, bool Bounce, bool Smooth) {
    Ani->Bounce = Bounce;
    Ani->Smooth = Smooth;
    Ani->SetPhase(Phase);
    return At(Ani->WorkBitmap, 1, 1);
  }

  TImageAnimator* Ani = nullptr;
  TImage* Img0 = nullptr;
  TImage* Img1 = nullptr;
};

TEST_F(AnimatorTest, PhasesBlendTheTwoImages) {
  Ani->SetImage(0, Img0, {0, 0}, false);
  Ani->SetImage(1, Img1, {1, 1}, false);
  EXPECT_EQ(Frame(0, false, false), 0xFF0000C8u);
  EXPECT_EQ(Ani->Origin.X, 0);
  // Images of 2 x 2 at (0, 0) and (1, 1) together cover 3 x 3, the size of the work bitmap.
  EXPECT_EQ(Ani->WorkBitmap->GetWidth(), 3);
  EXPECT_EQ(At(Ani->WorkBitmap, 2, 2), FColorATransparent);  // only image 1 lies there
  EXPECT_EQ(Frame(1, false, false), 0xFF640000u);
  // Without Bounce a phase outside 0 to 1 is held at the nearer end.
  EXPECT_EQ(Frame(7, false, false), 0xFF640000u);
  EXPECT_EQ(Frame(-1, false, false), 0xFF0000C8u);
  // Each image's share is truncated before adding, so two opaque images at half weight give alpha
  // 127 + 127 = 254.
  const TColor Mid = Frame(0.5f, false, false);
  EXPECT_EQ(Mid, 0xFE320064u);  // 200 * 128 div 256, 100 * 128 div 256, alpha 127 + 127
  // With Bounce one unit of phase runs to image 1 and back. Phase 0.75 is 1.5 of the way and folds
  // back to 0.5; 1.25 counts as 0.25, doubled to 0.5.
  EXPECT_EQ(Frame(0.75f, true, false), Mid);
  EXPECT_EQ(Frame(1.25f, true, false), Mid);
  // Smooth 0.25: 64^2 / 128 = 32 of 256.
  EXPECT_EQ(Frame(0.25f, false, true), MakeARGB(100 * 32 / 256, 0, 200 * 224 / 256, 255 * 224 / 256 + 255 * 32 / 256));
  ASSERT_NE(Ani->Image, nullptr);
  EXPECT_EQ(Ani->Image->Params.Size.CX, 3);

  // The copy must own its pixels: the animator renders phase 0 next, and the copy still has to
  // show the smooth 0.25 mix.
  TImage* Copy = Ani->CreateImage();
  ASSERT_NE(Copy, nullptr);
  Frame(0, false, false);
  TDirectBitmap* CB = GetImageDirectBitmap(Copy);
  TFColorA P{};
  CB->GetPixels32(std::span<TFColorA>(&P, 1), 0, 1, 1, 1);
  EXPECT_EQ(ColorOf(P), MakeARGB(100 * 32 / 256, 0, 200 * 224 / 256, 255 * 224 / 256 + 255 * 32 / 256));
  Free(Copy);
}

TEST_F(AnimatorTest, BorrowedBitmapsOutliveTheCallersImage) {
  // Without KeepImage the animator holds the image whose bitmap it borrows.
  Ani->SetImage(0, Img0, {0, 0}, false);
  // Drops only the fixture's reference. The frame rendered below still reads this image's pixels,
  // so the animator needs a reference of its own.
  Free(Img0);
  Img0 = nullptr;
  Ani->SetImage(1, Img1, {0, 0}, true);  // taken over: the animator releases it
  Img1 = nullptr;
  EXPECT_EQ(Frame(0, false, false), 0xFF0000C8u);
}

TEST_F(AnimatorTest, MisuseIsReported) {
  kxtest::StdOutCapture Out;
  kxtest::ExpectAssertions Expect;
  // The refused call must not take Img0 over in spite of the true: the image is used again below
  // and freed in TearDown.
  Ani->SetImage(2, Img0, {0, 0}, true);
  EXPECT_TRUE(kxtest::HasAssertion(Out, "TImageAnimator.SetImage: Index must be in [0,1]", "kxBitmapUtils", 208));
  Ani->SetImage(0, Img0, {0, 0}, false);
  // Only image 0 is set, so there is nothing to blend: no work bitmap is made, and CreateImage
  // returns null.
  Ani->SetPhase(0.5f);
  EXPECT_TRUE(kxtest::HasAssertion(Out, "TImageAnimator.SetPhase: Images not Set", "kxBitmapUtils", 235));
  EXPECT_EQ(Ani->WorkBitmap, nullptr);
  EXPECT_EQ(Ani->CreateImage(), nullptr);
}

}  // namespace
