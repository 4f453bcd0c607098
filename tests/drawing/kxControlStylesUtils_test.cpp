/*
 * Checks how generators turn box styles into cached, hit-testable images, and how rectangles are
 * blended and framed on bitmaps and surfaces. A generator hands out reference-counted views keyed
 * by size. A view obtains its picture from the generator and uses it for drawing and for hit
 * tests, except that a solid view can be hit with no picture at all. The tests hold raw views and
 * free each one themselves. Expected pixels are worked out by hand or by a byte formula, and the
 * drawing calls are read back from a recording surface.
 */
#include "drawing/kxControlStylesUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "tests/TestSupport.h"
#include "tests/drawing/FrameTestKit.h"

namespace {

using kxtest::TRecordingSurface;
using kxtest::TSurfaceCall;

// Asks for level 0 in one fixed 32-bit format, so 24-bit and 32-bit pictures can be compared with
// the same literals. TFColorA lists blue first, then green, red and alpha.
TFColorA Pixel32(TImage* Image, int32_t X, int32_t Y) {
  TBitmap* B = Image->Store->GetLevelBitmap(0, pfA8R8G8B8, nullptr);
  TFColorA P{};
  B->GetPixels32({&P, 1}, 0, X, Y, 1);
  return P;
}

// A generator whose picture is one row: alpha 128 at x = 0, 127 at x = 1.
class TAlphaStepGenerator : public TStageGenerator {
  KX_CLASS(TAlphaStepGenerator, TStageGenerator)
 public:
  // The requested size is ignored, so a view can be wider than its picture; the hit test beyond
  // the image relies on that.
  TImage* RenderImage(int32_t, int32_t) override {
    TDirectBitmap* B = New<TDirectBitmap>(2, 1, pfA8R8G8B8);
    B->Pixels32[0][0] = {0, 0, 0, 128};
    B->Pixels32[0][1] = {0, 0, 0, 127};
    return ImageFromBitmapFunc(B, true, u"");
  }
};

// The shared rasteriser lives from its first use to the module's end: made
// before the tests count their objects.
class BoxGenerator : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { (void)SharedStyleRaster(); }
};

TEST(StageViewCache, OneViewPerSizeSharedUntilTheLastReleaseUnlinksIt) {
  TRef<TBoxGenerator> G = MakeRef<TBoxGenerator>(1.0f);
  TStageView* A = G->GetView(10, 20);
  TStageView* B = G->GetView(10, 20);
  TStageView* C = G->GetView(20, 10);
  EXPECT_EQ(A, B);
  EXPECT_EQ(A->RefCount(), 2);
  EXPECT_NE(A, C);
  // Both sizes add up to 30 and share a bucket, so the look-up has to compare width and height,
  // not just the bucket, to keep A and C apart.
  EXPECT_EQ(TStageGenerator::BucketOf(10, 20), TStageGenerator::BucketOf(20, 10));
  EXPECT_EQ(G->Buckets[30], C) << "the newest view heads its bucket";
  EXPECT_EQ(C->Next, A);
  EXPECT_EQ(A->KeyW, 10);
  EXPECT_EQ(A->KeyH, 20);
  // GetView counted a reference for each of its two calls, so the first Free only drops the count
  // to 1 and the second one unlinks the view.
  Free(A);
  EXPECT_EQ(G->Buckets[30]->Next, A) << "one reference left: still cached";
  Free(B);
  EXPECT_EQ(G->Buckets[30], C);
  EXPECT_EQ(C->Next, nullptr);
  Free(C);
  EXPECT_EQ(G->Buckets[30], nullptr);
  // Sizes whose sum is negative or beyond 32 bits still find a bucket.
  EXPECT_EQ(TStageGenerator::BucketOf(-1, 0), 63);
  // The expected value is computed in 64 bits because the int32_t sum would overflow, which is
  // undefined: 4294967294 mod 64 = 62.
  EXPECT_EQ(TStageGenerator::BucketOf(INT32_MAX, INT32_MAX), int32_t((int64_t(INT32_MAX) * 2) % 64));
}

TEST(StageViewCache, ViewOutlivingItsGeneratorIsDetachedNotDangling) {
  // Made with New rather than held in a TRef, so that the test can free the generator while a view
  // of it is still alive.
  TBoxGenerator* G = New<TBoxGenerator>(1.0f);
  G->FillColour = 0xFF112233u;
  TStageView* V = G->GetView(4, 4);
  Free(G);
  EXPECT_EQ(V->Owner, nullptr);
  // No image was requested while the generator lived, so the detached view has nothing to return
  // and must answer null instead of rendering.
  EXPECT_EQ(V->GetImage(), nullptr);
  Free(V);  // must not touch the freed generator
}

// A box with a whole-pixel border and no radius: a plain bitmap.
TEST_F(BoxGenerator, SquareWholeBorderIsPlainBitmapWithBlendedBorder) {
  TRef<TBoxGenerator> G = MakeRef<TBoxGenerator>(2.0f);
  G->FillColour = 0xFF406080u;
  G->BorderColour = 0x80FF0000u;  // red at alpha 128
  G->BorderWidth = 1;
  TStageView* V = G->GetView(8, 6);
  EXPECT_TRUE(V->Solid);
  TImage* I = V->GetImage();
  ASSERT_NE(I, nullptr);
  TBitmap* B = I->GetBitmap();
  EXPECT_EQ(B->GetPixelFormat(), pfR8G8B8) << "opaque fill: 24-bit";
  // Border pixel: each channel (fill x 127) shr 8 + premultiplied border
  // (red 255 x 128 / 255 = 128): red (0x40 x 127) shr 8 + 128 = 159,
  // green (0x60 x 127) shr 8 = 47, blue (0x80 x 127) shr 8 = 63.
  const TFColorA Border{63, 47, 159, 255};
  const TFColorA Fill{0x80, 0x60, 0x40, 255};
  // The constructor argument 2.0 scales BorderWidth 1 to two pixels. In an 8 x 6 view that makes
  // columns 0, 1, 6, 7 and rows 0, 1, 4, 5 border, leaving x 2 to 5 and y 2 to 3 as fill.
  for (auto [X, Y] : {std::pair{0, 0}, {1, 1}, {7, 5}, {6, 4}, {3, 0}, {3, 1}, {0, 3}})
    EXPECT_EQ(Pixel32(I, X, Y), Border) << X << "," << Y;
  for (auto [X, Y] : {std::pair{2, 2}, {5, 3}}) EXPECT_EQ(Pixel32(I, X, Y), Fill) << X << "," << Y;
  Free(V);

  // A translucent fill gives premultiplied 32-bit storage.
  G->FillColour = 0x80FF0000u;
  G->BorderWidth = 0;
  TStageView* T = G->GetView(3, 3);
  ASSERT_NE(T->GetImage(), nullptr);
  TBitmap* TB = T->GetImage()->GetBitmap();
  EXPECT_EQ(TB->GetPixelFormat(), pfA8R8G8B8Premul);
  TFColorA P{};
  TB->GetPixels32({&P, 1}, 0, 1, 1, 1);
  EXPECT_EQ(P, (TFColorA{0, 0, 128, 128})) << "premultiplied bytes";
  Free(T);
}

TEST_F(BoxGenerator, FractionalBorderOrRadiusGoesThroughTheRasteriser) {
  struct TCase {
    float Border, Radius;
    bool Rasterised;
  };
  // Wholeness is judged on the unscaled width: 1.5 x 2 is exactly 3 pixels, yet it is rasterised.
  // A width of 1.005 is close enough to count as whole, while any of these radii above 0 forces
  // the rasteriser.
  for (const TCase& C : {TCase{1.5f, 0, true}, {1.005f, 0, false}, {1, 0.5f, true}, {2, 0, false}}) {
    TRef<TBoxGenerator> G = MakeRef<TBoxGenerator>(2.0f);
    G->FillColour = 0xFF808080u;
    G->BorderColour = 0xFF000000u;
    G->BorderWidth = C.Border;
    G->Radius = C.Radius;
    TStageView* V = G->GetView(16, 12);
    ASSERT_NE(V->GetImage(), nullptr);
    // The storage format reveals the path taken: rasterised pictures are pfA8R8G8B8, while the
    // plain path with an opaque fill does not use that format.
    EXPECT_EQ(V->GetImage()->GetBitmap()->GetPixelFormat() == pfA8R8G8B8, C.Rasterised)
        << C.Border << " " << C.Radius;
    Free(V);
  }
}

TEST_F(BoxGenerator, TransparentBoxHasNoImageAndHitsOnlyWhenSolid) {
  for (float Radius : {0.0f, 2.0f}) {
    TRef<TBoxGenerator> G = MakeRef<TBoxGenerator>(1.0f);
    G->FillColour = 0x00FFFFFFu;
    G->BorderColour = 0x00000000u;
    G->BorderWidth = 1;
    G->Radius = Radius;
    TStageView* V = G->GetView(10, 10);
    EXPECT_EQ(V->GetImage(), nullptr);
    // Neither box has an image. The square one is solid and is hit by its bounds alone; the
    // rounded one depends on image alpha, so without an image it is missed.
    EXPECT_EQ(TStageView::HitTest(V, 5, 5), Radius == 0) << Radius;
    EXPECT_FALSE(TStageView::HitTest(V, 10, 5)) << "outside the view";
    EXPECT_FALSE(TStageView::HitTest(V, -1, 5));
    Free(V);
  }
  EXPECT_FALSE(TStageView::HitTest(nullptr, 0, 0));
}

TEST_F(BoxGenerator, RoundedBoxRadiusLimitedByHeightWithTransparentCorners) {
  TRef<TBoxGenerator> G = MakeRef<TBoxGenerator>(1.0f);
  G->FillColour = 0xFF3070B0u;
  G->BorderColour = 0xFF000000u;
  G->BorderWidth = 2;
  G->Radius = 50;
  EXPECT_FLOAT_EQ(G->CornerRadius(20), 9.0f) << "(20 - 2) / 2: the height alone limits it";
  // The height would allow (200 - 2) / 2 = 99, so the requested 50 stands.
  EXPECT_FLOAT_EQ(G->CornerRadius(200), 50.0f);
  TStageView* V = G->GetView(60, 20);
  EXPECT_FALSE(V->Solid);
  TImage* I = V->GetImage();
  ASSERT_NE(I, nullptr);
  const TFColorA Corner = Pixel32(I, 0, 0);
  EXPECT_EQ(Corner.A, 0) << "corners stay transparent";
  EXPECT_EQ(Corner.R, 0x30) << "and carry the fill colour, so edges blend toward it";
  EXPECT_EQ(Pixel32(I, 30, 10), (TFColorA{0xB0, 0x70, 0x30, 255}));
  EXPECT_EQ(Pixel32(I, 30, 0).A, 255) << "the border's outer edge";
  EXPECT_FALSE(TStageView::HitTest(V, 0, 0));
  EXPECT_TRUE(TStageView::HitTest(V, 30, 10));
  Free(V);
}

TEST_F(BoxGenerator, HostileSizesAreHeldToSaneDesignUnits) {
  const float Inf = std::numeric_limits<float>::infinity(), NaN = std::nanf("");
  EXPECT_EQ(SaneDesignUnits(NaN, 0.5f), 0.5f);
  EXPECT_EQ(SaneDesignUnits(-Inf, 0.5f), 0.5f);
  // Finite values beyond the range are clamped with their sign kept, unlike NaN and infinity,
  // which give the fallback passed as second argument.
  EXPECT_EQ(SaneDesignUnits(1e30, 0), MaxStyleDesignUnits);
  EXPECT_EQ(SaneDesignUnits(-1e30, 0), -MaxStyleDesignUnits);
  EXPECT_EQ(SaneDesignUnits(1.25, 0), 1.25f);
  for (float Bad : {NaN, Inf, -Inf, 1e30f, -1e30f}) {
    TRef<TBoxGenerator> G = MakeRef<TBoxGenerator>(1.5f);
    G->FillColour = 0xFF808080u;
    G->BorderColour = 0xFF000000u;
    G->BorderWidth = Bad;
    G->Radius = Bad;
    TStageView* V = G->GetView(12, 8);
    (void)V->GetImage();  // no crash, no absurd allocation
    (void)TStageView::HitTest(V, 3, 3);
    Free(V);
  }
}

TEST(StageView, HitsAtAlpha128MissesAt127AndBeyondTheImage) {
  TRef<TAlphaStepGenerator> G = MakeRef<TAlphaStepGenerator>(1.0f);
  TStageView* V = G->GetView(4, 1);
  EXPECT_TRUE(TStageView::HitTest(V, 0, 0));
  EXPECT_FALSE(TStageView::HitTest(V, 1, 0));
  EXPECT_FALSE(TStageView::HitTest(V, 2, 0)) << "inside the view, beyond the 2-pixel image";
  Free(V);
}

TEST(StageView, DrawPlacesTheImageByItsOffset) {
  TRef<TAlphaStepGenerator> G = MakeRef<TAlphaStepGenerator>(1.0f);
  TStageView* V = G->GetView(4, 1);
  V->OffsetX = 2;
  V->OffsetY = -1;
  TRef<TRecordingSurface> S = MakeRef<TRecordingSurface>();
  // The offset is subtracted from the position: x = 10 - 2 = 8 and y = 20 - (-1) = 21.
  V->Draw(S.Get(), 10, 20, {0, 0, 50, 50});
  ASSERT_EQ(S->Calls.size(), 1u);
  EXPECT_EQ(S->Calls[0].Kind, TSurfaceCall::DrawImage);
  EXPECT_EQ(S->Calls[0].At.X, 8);
  EXPECT_EQ(S->Calls[0].At.Y, 21);
  Free(V);
}

TEST(BlendRect, ByteTablesForBothFormats) {
  // Colour red 255, green 0, blue 64 at alpha 128: premultiplied 128, 0, 32.
  const TColor C = 0x80FF0040u;
  struct TCase {
    TFColorA Before, After;
  };
  // 24-bit: P := (P x 127) shr 8 + C.
  for (const TCase& T : {TCase{{200, 150, 100, 255}, {99 + 32, 74, 49 + 128, 255}},
                         TCase{{0, 0, 0, 255}, {32, 0, 128, 255}},
                         TCase{{255, 255, 255, 255}, {126 + 32, 126, 126 + 128, 255}}}) {
    TRef<TDirectBitmap> B = MakeRef<TDirectBitmap>(1, 1, pfR8G8B8);
    B->Pixels24[0][0] = {T.Before.B, T.Before.G, T.Before.R};
    BlendRect(B.Get(), {0, 0, 1, 1}, C);
    const TFColor P = B->Pixels24[0][0];
    // The 24-bit pixel stores no alpha, so 255 is filled in to compare it with the four-byte
    // literal. First case, blue: (200 x 127) shr 8 = 99, plus 32 = 131.
    EXPECT_EQ((TFColorA{P.B, P.G, P.R, 255}), T.After);
  }
  // Premultiplied 32-bit: alpha too; a pixel of alpha 0 becomes the colour.
  for (const TCase& T : {TCase{{100, 50, 200, 200}, {49 + 32, 24, 99 + 128, 99 + 128}},
                         TCase{{9, 9, 9, 0}, {32, 0, 128, 128}},
                         TCase{{0, 0, 0, 255}, {32, 0, 128, 126 + 128}}}) {
    TRef<TDirectBitmap> B = MakeRef<TDirectBitmap>(1, 1, pfA8R8G8B8Premul);
    B->Pixels32[0][0] = T.Before;
    BlendRect(B.Get(), {0, 0, 1, 1}, C);
    // The second case has stray colour under alpha 0. The formula would give blue (9 x 127) shr 8
    // + 32 = 36, but the exact colour byte 32 is wanted. In the third, the truncating shift leaves
    // an opaque pixel at alpha 126 + 128 = 254.
    EXPECT_EQ(B->Pixels32[0][0], T.After);
  }
}

TEST(BlendRect, OpaqueFillsTransparentSkipsOthersAssertAndClips) {
  TRef<TDirectBitmap> B = MakeRef<TDirectBitmap>(4, 3, pfR8G8B8);
  FillBitmapRect(B.Get(), {0, 0, 4, 3}, 0xFF010203u);
  // Right and bottom are exclusive, so after the cut only x = 0 and 1 of row 0 are filled; the
  // checks below look just inside and just outside that edge.
  BlendRect(B.Get(), {-5, -5, 2, 1}, 0xFF0A0B0Cu);  // cut to the bitmap
  EXPECT_EQ(B->Pixels24[0][1], (TFColor{0x0C, 0x0B, 0x0A}));
  EXPECT_EQ(B->Pixels24[0][2], (TFColor{0x03, 0x02, 0x01}));
  EXPECT_EQ(B->Pixels24[1][0], (TFColor{0x03, 0x02, 0x01}));
  BlendRect(B.Get(), {0, 0, 4, 3}, 0x00FFFFFFu);
  EXPECT_EQ(B->Pixels24[2][3], (TFColor{0x03, 0x02, 0x01})) << "alpha 0 changes nothing";
  BlendRect(B.Get(), {10, 10, 20, 20}, 0x80FFFFFFu);  // nothing left after the cut

  // Unpremultiplied 32-bit storage is not accepted for a translucent blend: the call must assert
  // and leave the pixels as they were.
  TRef<TDirectBitmap> S = MakeRef<TDirectBitmap>(2, 2, pfA8R8G8B8);
  S->Pixels32[0][0] = {1, 2, 3, 4};
  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  BlendRect(S.Get(), {0, 0, 2, 2}, 0x80FFFFFFu);
  // The match includes the literal line number, so changing that number in the message makes this
  // test fail.
  EXPECT_NE(Out.Text().find("Unsupported format at kxControlStylesUtils line:138"), std::string::npos)
      << Out.Text();
  EXPECT_EQ(S->Pixels32[0][0], (TFColorA{1, 2, 3, 4}));
}

TEST(FrameRect, FourBandsOnBitmapsAndClippedOnSurfaces) {
  TRef<TDirectBitmap> B = MakeRef<TDirectBitmap>(6, 5, pfR8G8B8);
  FillBitmapRect(B.Get(), {0, 0, 6, 5}, 0xFF000000u);
  // The first thickness, 2, is for the left and right bands, the second, 1, for the top and
  // bottom.
  FrameRect(B.Get(), {0, 0, 6, 5}, 2, 1, 0xFFFFFFFFu);
  const char* Expected[5] = {"######", "##..##", "##..##", "##..##", "######"};
  for (int32_t Y = 0; Y < 5; ++Y)
    for (int32_t X = 0; X < 6; ++X)
      EXPECT_EQ(B->Pixels24[size_t(Y)][size_t(X)].R == 255, Expected[Y][X] == '#') << X << "," << Y;

  TRef<TRecordingSurface> S = MakeRef<TRecordingSurface>();
  // The side bands run only from y = 2 to 8, between the top and bottom ones, so no corner is
  // painted twice; a translucent colour would otherwise come out denser there. The right band
  // would start at x = 9, past the clip's edge at 5.
  FrameRect(S.Get(), {0, 0, 10, 10}, 1, 2, 0xFF123456u, {0, 0, 5, 10});
  std::vector<TRect> Rects;
  for (const TSurfaceCall& C : S->Calls) Rects.push_back(C.Rect);
  // The right band lies outside the clip: three fills.
  const std::vector<TRect> Want{{0, 0, 5, 2}, {0, 2, 1, 8}, {0, 8, 5, 10}};
  EXPECT_EQ(Rects, Want);
}

// The premultiplied rows go four pixels a step: against the byte formula on
// seeded random pixels, odd widths and offsets, some pixels of alpha 0.
TEST(BlendRect, PremultipliedRowsMatchTheByteFormula) {
  // The fixed seed gives the same sequence on each run, so a failing round can be reproduced.
  std::mt19937 Rng(34);
  for (int32_t Round = 0; Round < 200; ++Round) {
    // Widths 1 to 19 cover rows shorter than one four-pixel step as well as several steps with 0
    // to 3 pixels left over.
    const int32_t W = 1 + int32_t(Rng() % 19), H = 1 + int32_t(Rng() % 3);
    TRef<TDirectBitmap> B = MakeRef<TDirectBitmap>(W, H, pfA8R8G8B8Premul);
    for (TFColorALine& Row : B->Pixels32)
      for (TFColorA& P : Row) {
        const uint8_t A = Rng() % 4 == 0 ? 0 : uint8_t(Rng());
        // The remainder by A + 1 keeps each colour byte at or below alpha, as premultiplied pixels
        // require; with alpha 0 the whole pixel is 0.
        P = {uint8_t(Rng() % (A + 1u)), uint8_t(Rng() % (A + 1u)), uint8_t(Rng() % (A + 1u)), A};
      }
    // Setting the lowest alpha bit makes alpha odd, so it cannot be 0 and each round has a visible
    // colour; 255 remains possible and takes the opaque branch.
    const TColor Colour = uint32_t(Rng()) | 0x01000000u;
    // Left runs from -1 to 2 and right from W - 2 to W, so rectangles may begin outside the
    // bitmap, begin off a four-pixel boundary, or be empty on narrow bitmaps.
    const TRect Rect{int32_t(Rng() % 4) - 1, 0, W - int32_t(Rng() % 3), H};
    std::vector<TFColorALine> Want = B->Pixels32;
    const uint8_t A = uint8_t(Colour >> 24);
    if (A != 255) {
      const TFColorA C = ColorAOf(PremultiplyColor(Colour));
      const uint32_t Keep = 255u - A;
      for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = std::max(Rect.Left, 0); X < std::min(Rect.Right, W); ++X) {
          TFColorA& Q = Want[size_t(Y)][size_t(X)];
          // A pixel of alpha 0 takes the colour itself, since the blend would lose nothing only if
          // its colour bytes were 0 too.
          Q = Q.A == 0 ? C
                       : TFColorA{uint8_t(((Q.B * Keep) >> 8) + C.B), uint8_t(((Q.G * Keep) >> 8) + C.G),
                                  uint8_t(((Q.R * Keep) >> 8) + C.R), uint8_t(((Q.A * Keep) >> 8) + A)};
        }
    } else {
      for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = std::max(Rect.Left, 0); X < std::min(Rect.Right, W); ++X)
          Want[size_t(Y)][size_t(X)] = ColorAOf(Colour);
    }
    BlendRect(B.Get(), Rect, Colour);
    // The whole bitmap is compared, so a four-pixel step that writes past the rectangle's edge is
    // caught as well.
    ASSERT_EQ(B->Pixels32, Want) << "round " << Round;
  }
}

}  // namespace
