#include "drawing/kxDrawSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "imaging/kxImage.h"
#include "tests/drawing/FrameTestKit.h"

namespace {

using kxtest::TRecordingSurface;
using kxtest::TSurfaceCall;

struct TFill {
  TRect Rect;
  TColor Colour;
  bool operator==(const TFill& O) const { return SameRect(Rect, O.Rect) && Colour == O.Colour; }
};

std::ostream& operator<<(std::ostream& S, const TFill& F) {
  return S << "(" << F.Rect.Left << "," << F.Rect.Top << "," << F.Rect.Right << "," << F.Rect.Bottom << " #"
           << std::hex << F.Colour << std::dec << ")";
}

std::vector<TFill> Fills(TColor Colour, TFloatPoint A, TFloatPoint B) {
  TRef<TRecordingSurface> S = MakeRef<TRecordingSurface>();
  S->FillRectF(Colour, A, B);
  std::vector<TFill> R;
  for (const TSurfaceCall& C : S->Calls) R.push_back({C.Rect, C.Colour});
  return R;
}

constexpr TColor Base = 0xC8112233u;  // alpha 200
constexpr TColor WithAlpha(uint32_t A) { return (Base & 0x00FFFFFFu) | (A << 24); }

TEST(FillRectF, EdgeCasesGiveTheExactCallList) {
  struct TCase {
    const char* Name;
    TFloatPoint A, B;
    std::vector<TFill> Want;
  };
  const TCase Cases[] = {
      // Column 10 and 12 half covered: alpha 200 * 128 / 256.
      {"half edges", {10.5f, 20.0f}, {12.5f, 21.0f},
       {{{10, 20, 11, 21}, WithAlpha(100)}, {{11, 20, 12, 21}, Base}, {{12, 20, 13, 21}, WithAlpha(100)}}},
      {"whole corners", {3.0f, 4.0f}, {9.0f, 7.0f}, {{{3, 4, 9, 7}, Base}}},
      // Half a pixel wide, a quarter high: 200 * 128 / 256 = 100, * 64 / 256 = 25.
      {"inside one pixel", {5.25f, 7.5f}, {5.75f, 7.75f}, {{{5, 7, 6, 8}, WithAlpha(25)}}},
      {"zero width", {10.5f, 3.0f}, {10.5f, 9.0f}, {}},
      {"zero height", {1.0f, 3.25f}, {4.0f, 3.25f}, {}},
      {"inverted", {9.0f, 3.0f}, {4.0f, 9.0f}, {}},
      // A negative fractional end keeps its partial pixel (-2), and the
      // start's partial pixel is -4.
      {"negative ends", {-3.5f, -2.0f}, {-1.5f, -1.0f},
       {{{-4, -2, -3, -1}, WithAlpha(100)}, {{-3, -2, -2, -1}, Base}, {{-2, -2, -1, -1}, WithAlpha(100)}}},
      // Partial first and last rows around full ones; corners multiply.
      {"rows", {0.0f, 0.75f}, {1.0f, 3.5f},
       {{{0, 0, 1, 1}, WithAlpha(50)}, {{0, 1, 1, 3}, Base}, {{0, 3, 1, 4}, WithAlpha(100)}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Fills(Base, C.A, C.B), C.Want);
  }
}

// The fill rasterised from its calls against the exact covered area of each
// pixel. Coordinates are multiples of 1/16, which the fill's single-precision
// floor trick represents exactly, so every coverage is a whole count of 256ths.
TEST(FillRectF, RandomRectanglesMatchTheCoveredArea) {
  std::mt19937 Rng(20261215);
  std::uniform_int_distribution<int32_t> Coord(-40 * 16, 40 * 16);
  std::uniform_int_distribution<int32_t> Len(0, 6 * 16);
  auto Scale = [](uint32_t A, int32_t C) { return C >= 256 ? A : A * uint32_t(C) / 256; };
  // 256 * the length of [A, B] inside [P, P + 1], with A, B in 1/16 units.
  auto Cover = [](int32_t A16, int32_t B16, int32_t P) {
    const int32_t Lo = std::max(A16, P * 16), Hi = std::min(B16, (P + 1) * 16);
    return Hi > Lo ? (Hi - Lo) * 16 : 0;
  };
  auto FloorDiv16 = [](int32_t V) { return V >= 0 ? V / 16 : -((-V + 15) / 16); };
  for (int32_t Round = 0; Round < 2000; ++Round) {
    const int32_t X0 = Coord(Rng), Y0 = Coord(Rng), X1 = X0 + Len(Rng), Y1 = Y0 + Len(Rng);
    const uint32_t Alpha = uint32_t(Rng() % 256);
    const TColor Colour = (Alpha << 24) | 0x00A0B0C0u;
    TRef<TRecordingSurface> S = MakeRef<TRecordingSurface>();
    S->FillRectF(Colour, {X0 / 16.0f, Y0 / 16.0f}, {X1 / 16.0f, Y1 / 16.0f});
    std::map<std::pair<int32_t, int32_t>, TColor> Painted;
    for (const TSurfaceCall& C : S->Calls)
      for (int32_t Y = C.Rect.Top; Y < C.Rect.Bottom; ++Y)
        for (int32_t X = C.Rect.Left; X < C.Rect.Right; ++X)
          ASSERT_TRUE(Painted.emplace(std::make_pair(X, Y), C.Colour).second)
              << "pixel " << X << "," << Y << " painted twice, round " << Round;
    std::map<std::pair<int32_t, int32_t>, TColor> Want;
    for (int32_t Y = FloorDiv16(Y0) - 1; Y <= FloorDiv16(Y1) + 1; ++Y)
      for (int32_t X = FloorDiv16(X0) - 1; X <= FloorDiv16(X1) + 1; ++X) {
        const int32_t CX = Cover(X0, X1, X), CY = Cover(Y0, Y1, Y);
        if (CX > 0 && CY > 0) Want[{X, Y}] = (Scale(Scale(Alpha, CX), CY) << 24) | 0x00A0B0C0u;
      }
    ASSERT_EQ(Painted, Want) << "round " << Round << ": (" << X0 << "," << Y0 << ")-(" << X1 << "," << Y1
                             << ")/16";
  }
}

TEST(DrawTransform, ModeFromTheAxes) {
  struct TCase {
    TFloatPoint AxisX, AxisY;
    TTransformMode Want;
  };
  const TCase Cases[] = {
      {{2, 0}, {0, 2}, tm_Scale},
      {{-1, 0}, {0, 1}, tm_Scale},
      {{1, 0.00001f}, {0, 1}, tm_Affine},
      {{1, 0}, {-0.00001f, 1}, tm_Affine},
      {{1.0000005f, 0}, {0, 1}, tm_Shift},
      // The Single nearest 1e-6 lies just below it: compared in extended
      // precision it is no cross term (in single precision it would be).
      {{1, 1e-6f}, {0, 1}, tm_Shift},
      {{1, 0}, {0, 1.00001f}, tm_Scale},
  };
  for (const TCase& C : Cases) {
    TDrawTransform T;
    InitDrawTransform(T);
    SetDrawTransformAxes(T, C.AxisX, C.AxisY);
    EXPECT_EQ(T.Mode, C.Want) << C.AxisX.X << "," << C.AxisX.Y << " " << C.AxisY.X << "," << C.AxisY.Y;
  }
}

TEST(DrawTransform, InitResetOffsetAndFree) {
  TDrawTransform T;
  T.Filter = nullptr;
  InitDrawTransform(T);
  EXPECT_EQ(T.Mode, tm_Shift);
  EXPECT_EQ(T.Opacity, 1.0f);
  EXPECT_FALSE(T.Nearest);
  T.Offset = {3, 4};
  T.Opacity = 0.5f;
  T.Nearest = true;
  T.Owned = New<TDrawFilter>();
  SetDrawTransformAxes(T, {0, 1}, {-1, 0});
  const TFloatPoint P = DrawTransformPoint(T, 2, 5);
  EXPECT_EQ(P.X, 3.0f - 5.0f);
  EXPECT_EQ(P.Y, 4.0f + 2.0f);
  ResetDrawTransformAxes(T);
  EXPECT_EQ(T.Mode, tm_Shift);
  EXPECT_EQ(T.AxisX.X, 1.0f);
  EXPECT_EQ(T.AxisY.X, 0.0f);
  EXPECT_EQ(T.Offset.X, 3.0f);
  EXPECT_EQ(T.Opacity, 0.5f);
  EXPECT_TRUE(T.Nearest);
  OffsetDrawTransform(T, -3, 1.5f);
  EXPECT_EQ(T.Offset.X, 0.0f);
  EXPECT_EQ(T.Offset.Y, 5.5f);
  FreeDrawTransform(T);  // the leak report catches an owned object left behind
  EXPECT_EQ(T.Owned, nullptr);
  EXPECT_TRUE(IsNearZero(9e-7f));
  EXPECT_FALSE(IsNearZero(-2e-6f));
}

TEST(DrawTransform, RectBounds) {
  struct TCase {
    const char* Name;
    TFloatPoint Offset, AxisX, AxisY;
    int32_t W, H;
    TRect Want;
  };
  const TCase Cases[] = {
      {"mirrored", {10, 0}, {-1, 0}, {0, 1}, 10, 10, {0, 0, 10, 10}},
      {"shift", {0.5f, 1.25f}, {1, 0}, {0, 1}, 3, 2, {0, 1, 4, 4}},
      {"scale", {1, 1}, {2, 0}, {0, 0.5f}, 10, 10, {1, 1, 21, 6}},
      {"flipped vertically", {0, 10}, {1, 0}, {0, -0.5f}, 4, 4, {0, 8, 4, 10}},
      {"quarter turn", {5, 5}, {0, 1}, {-1, 0}, 4, 2, {3, 5, 5, 9}},
      {"shear", {0.5f, 0}, {1, 0.5f}, {0.25f, 1}, 2, 2, {0, 0, 3, 3}},
  };
  for (const TCase& C : Cases) {
    TDrawTransform T;
    InitDrawTransform(T);
    T.Offset = C.Offset;
    SetDrawTransformAxes(T, C.AxisX, C.AxisY);
    EXPECT_EQ(TransformRectBounds(T, C.W, C.H), C.Want) << C.Name;
  }
}

std::vector<std::pair<int32_t, int32_t>> TilePositions(const TRect& Rect, TImage* Image, TPoint Origin) {
  TRef<TRecordingSurface> S = MakeRef<TRecordingSurface>();
  S->TileImage(Rect, Image, Origin);
  std::vector<std::pair<int32_t, int32_t>> R;
  for (const TSurfaceCall& C : S->Calls) {
    EXPECT_EQ(C.Kind, TSurfaceCall::DrawImage);
    EXPECT_EQ(C.Rect, Rect);  // the rectangle clips every tile
    R.emplace_back(C.At.X, C.At.Y);
  }
  return R;
}

TEST(TileImage, GridAnchoredAtTheOrigin) {
  TRef<TImage> Image = TRef<TImage>::Adopt(kxtest::MakeSizedImage(10, 10));
  using P = std::pair<int32_t, int32_t>;
  // 25 x 25 from (-5, -5): rows and columns start on the grid line at -10.
  EXPECT_EQ(TilePositions({-5, -5, 20, 20}, Image.Get(), {0, 0}),
            (std::vector<P>{{-10, -10}, {0, -10}, {10, -10}, {-10, 0}, {0, 0}, {10, 0}, {-10, 10}, {0, 10}, {10, 10}}));
  // A rectangle edge on a grid line starts there; the anchor may lie inside.
  EXPECT_EQ(TilePositions({3, 0, 14, 5}, Image.Get(), {13, 0}), (std::vector<P>{{3, 0}, {13, 0}}));
  EXPECT_TRUE(TilePositions({0, 0, 0, 10}, Image.Get(), {0, 0}).empty());
}

TEST(TileImage, NoImageOrNoPixelsDrawsNothing) {
  // Without a positive side the grid would never advance.
  EXPECT_TRUE(TilePositions({0, 0, 50, 50}, nullptr, {0, 0}).empty());
  for (TSize Size : {TSize{0, 10}, TSize{10, 0}, TSize{-3, 4}}) {
    TRef<TImage> Image = TRef<TImage>::Adopt(kxtest::MakeSizedImage(Size.CX, Size.CY));
    EXPECT_TRUE(TilePositions({0, 0, 50, 50}, Image.Get(), {0, 0}).empty());
  }
}

}  // namespace
