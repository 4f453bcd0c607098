/*
 * Checks the drawing helpers for frames, bevels and arrows pixel by pixel. Tests draw on small
 * 32-bit bitmaps, and Art turns a rectangle of one into text, so that an expected picture is a
 * string of rows. The arrow glyphs are tested through their cache: GetArrowGlyph hands out clones
 * that the caller releases, while PeekArrowGlyph shows the cached entry itself.
 */
#include "Src/Composite/Controls/kxThemedControlUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "core/SysObj.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "tests/TestSupport.h"

namespace {

// The three colour channels differ, so a picture with swapped channels would not match, and the
// full alpha keeps the colour apart from an untouched pixel.
constexpr TColor Ink = 0xFF102030u;

TColor PixelAt(TDirectBitmap* B, int32_t X, int32_t Y) {
  const TFColorA P = B->Pixels32[size_t(Y)][size_t(X)];
  return TColor(P.A) << 24 | TColor(P.R) << 16 | TColor(P.G) << 8 | P.B;
}

// The rectangle (L, T, R, B) of the bitmap as rows joined by '|': each pixel
// the character Names gives its colour, '.' for untouched (0) pixels and '?'
// for any other.
std::string Art(TDirectBitmap* B, const TRect& R, const std::map<TColor, char>& Names) {
  std::string S;
  for (int32_t Y = R.Top; Y < R.Bottom; ++Y) {
    if (Y > R.Top) S += '|';
    for (int32_t X = R.Left; X < R.Right; ++X) {
      const TColor C = PixelAt(B, X, Y);
      const auto It = Names.find(C);
      S += C == 0 ? '.' : It != Names.end() ? It->second : '?';
    }
  }
  return S;
}

// The expected pictures rely on a new bitmap starting with its pixels at 0.
TRef<TDirectBitmap> Canvas(int32_t W, int32_t H) { return MakeRef<TDirectBitmap>(W, H, pfA8R8G8B8); }

TEST(ThemedControlUtilsTest, DrawFrameFillsTopLeftThenBottomRightClippedToTheBitmap) {
  const std::map<TColor, char> Names{{0xFF0000AAu, 'a'}, {0xFF0000BBu, 'b'}};
  struct TCase {
    TRect Rect;
    const char* Want;
  };
  // Right and bottom are exclusive: {1, 1, 5, 4} covers x 1 to 4 and y 1 to 3, so its top row
  // reads "aaab" and its last row "bbbb".
  const TCase Cases[] = {
      // The bottom-right colour wins the two shared corners.
      {{1, 1, 5, 4}, "......|.aaab.|.a..b.|.bbbb.|......"},
      // Top row and left column fall outside: only their visible parts remain.
      {{-1, -1, 3, 3}, "..b...|..b...|bbb...|......|......"},
      // One pixel: the bottom-right colour.
      {{2, 2, 3, 3}, "......|......|..b...|......|......"},
      // Empty and inverted rectangles paint nothing.
      {{3, 3, 3, 3}, "......|......|......|......|......"},
      {{4, 4, 1, 1}, "......|......|......|......|......"},
  };
  for (const TCase& C : Cases) {
    TRef<TDirectBitmap> B = Canvas(6, 5);
    DrawFrame(B.Get(), C.Rect, 0xFF0000AAu, 0xFF0000BBu);
    EXPECT_EQ(Art(B.Get(), {0, 0, 6, 5}, Names), C.Want)
        << C.Rect.Left << "," << C.Rect.Top << "," << C.Rect.Right << "," << C.Rect.Bottom;
  }
}

TEST(ThemedControlUtilsTest, FramesBevelBoxesAndButtonFacesNest) {
  const std::map<TColor, char> Names{{0xFF0000AAu, 'a'}, {0xFF0000BBu, 'b'}, {0xFF0000CCu, 'f'}};
  TRef<TDirectBitmap> B = Canvas(6, 6);
  // A count of 0 paints nothing, so the bitmap is still blank for the bevel box below.
  DrawFrames(B.Get(), {0, 0, 6, 6}, 0xFF0000AAu, 0xFF0000BBu, 0);
  EXPECT_EQ(Art(B.Get(), {0, 0, 6, 6}, Names), "......|......|......|......|......|......");
  // The first ring runs along the 6 x 6 edge and the second along {1, 1, 5, 5}, which leaves {2,
  // 2, 4, 4} for the fill. In both rings the bottom-right colour takes the shared corners.
  DrawBevelBox(B.Get(), {0, 0, 6, 6}, 0xFF0000AAu, 0xFF0000BBu, 0xFF0000CCu, 2);
  EXPECT_EQ(Art(B.Get(), {0, 0, 6, 6}, Names), "aaaaab|aaaabb|aaffbb|aaffbb|abbbbb|bbbbbb");

  // A raised face: BackColor/DkShadow3D outside, HiLight3D/Shadow3D inside;
  // pushed: DkShadow3D outside, Shadow3D/DkShadow3D inside.
  auto S = MakeRef<TColorStyles>(nullptr, 1.0f);
  S->BackColor = 0xFF000001u;
  S->HiLight3D = 0xFF000002u;
  S->Shadow3D = 0xFF000003u;
  S->DkShadow3D = 0xFF000004u;
  const std::map<TColor, char> Set{{0xFF000001u, 'B'}, {0xFF000002u, 'H'}, {0xFF000003u, 'S'}, {0xFF000004u, 'D'}};
  TRef<TDirectBitmap> Up = Canvas(5, 5);
  // On 5 x 5 the two rings leave a single pixel at (2, 2), which shows BackColor whether raised or
  // pushed.
  DrawButtonFace(S.Get(), Up.Get(), {0, 0, 5, 5}, false);
  EXPECT_EQ(Art(Up.Get(), {0, 0, 5, 5}, Set), "BBBBD|BHHSD|BHBSD|BSSSD|DDDDD");
  TRef<TDirectBitmap> Down = Canvas(5, 5);
  DrawButtonFace(S.Get(), Down.Get(), {0, 0, 5, 5}, true);
  EXPECT_EQ(Art(Down.Get(), {0, 0, 5, 5}, Set), "DDDDD|DSSDD|DSBDD|DDDDD|DDDDD");
  TRef<TDirectBitmap> Sunk = Canvas(5, 5);
  // The outer ring is DkShadow3D and BackColor, the inner one Shadow3D and HiLight3D. The fill
  // passed in equals HiLight3D, so the centre prints 'H' as well.
  DrawSunken(S.Get(), Sunk.Get(), {0, 0, 5, 5}, 0xFF000002u);
  EXPECT_EQ(Art(Sunk.Get(), {0, 0, 5, 5}, Set), "DDDDB|DSSHB|DSHHB|DHHHB|BBBBB");
}

TEST(ThemedControlUtilsTest, DrawBevel3DPaintsTwoRingsAroundTheFace) {
  const std::map<TColor, char> Names{
      {0xFF000001u, 'o'}, {0xFF000002u, 'i'}, {0xFF000003u, 'O'}, {0xFF000004u, 'I'}, {0xFF000005u, 'f'}};
  struct TCase {
    int32_t W, H;
    const char* Want;
  };
  // The rings take their space from the outside in: 6 x 5 leaves a face of 2 x 1, 4 x 4 leaves
  // none, 2 x 2 has no inner ring either, and a single pixel takes the outer bottom-right colour.
  const TCase Cases[] = {
      {6, 5, "oooooO|oiiiIO|oiffIO|oIIIIO|OOOOOO"},
      {4, 4, "oooO|oiIO|oIIO|OOOO"},
      {2, 2, "oO|OO"},
      {1, 1, "O"},
  };
  for (const TCase& C : Cases) {
    TRef<TDirectBitmap> B = Canvas(C.W, C.H);
    DrawBevel3D(B.Get(), 0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u, 0xFF000005u);
    EXPECT_EQ(Art(B.Get(), {0, 0, C.W, C.H}, Names), C.Want) << C.W << "x" << C.H;
  }
}

// Every size draws inside its Size x Size cell (placed at (1, 1) in a larger
// bitmap, whose border stays untouched).
TEST(ThemedControlUtilsTest, PixelArrowsMatchTheirTablesAtEverySize) {
  struct TCase {
    int32_t Size;
    const char *Right, *Left, *Down, *Up;
  };
  // The depth follows from the size. Right and left arrows are Size / 2 columns deep, rounded
  // down, along the cell's left side: 0 for size 1, 3 for 7 and 4 for 8. Down and up arrows are
  // (Size + 1) / 2 rows deep, so 4 for both 7 and 8. They start in the top row, except that an up
  // arrow of even size starts one row lower.
  const TCase Cases[] = {
      {1, ".", ".", "#", "#"},
      {2, "#.|#.", "#.|#.", "##|..", "..|##"},
      {3, "#..|#..|#..", "#..|#..|#..", "###|.#.|...", ".#.|###|..."},
      {4, "#...|##..|##..|#...", ".#..|##..|##..|.#..", "####|.##.|....|....", "....|.##.|####|...."},
      {5, "#....|##...|##...|##...|#....", ".#...|##...|##...|##...|.#...", "#####|.###.|..#..|.....|.....",
       "..#..|.###.|#####|.....|....."},
      {6, "#.....|##....|###...|###...|##....|#.....", "..#...|.##...|###...|###...|.##...|..#...",
       "######|.####.|..##..|......|......|......", "......|..##..|.####.|######|......|......"},
      {7, "#......|##.....|###....|###....|###....|##.....|#......",
       "..#....|.##....|###....|###....|###....|.##....|..#....",
       "#######|.#####.|..###..|...#...|.......|.......|.......",
       "...#...|..###..|.#####.|#######|.......|.......|......."},
      {8, "#.......|##......|###.....|####....|####....|###.....|##......|#.......",
       "...#....|..##....|.###....|####....|####....|.###....|..##....|...#....",
       "########|.######.|..####..|...##...|........|........|........|........",
       "........|...##...|..####..|.######.|########|........|........|........"},
      {9, "#........|##.......|###......|####.....|####.....|####.....|###......|##.......|#........",
       "...#.....|..##.....|.###.....|####.....|####.....|####.....|.###.....|..##.....|...#.....",
       "#########|.#######.|..#####..|...###...|....#....|.........|.........|.........|.........",
       "....#....|...###...|..#####..|.#######.|#########|.........|.........|.........|........."},
  };
  const std::map<TColor, char> Names{{Ink, '#'}};
  for (const TCase& C : Cases) {
    // One spare pixel on each side makes an overrun visible: size 8 is drawn on a 10 x 10 bitmap.
    const int32_t Side = C.Size + 2;
    const TRect Cell{1, 1, 1 + C.Size, 1 + C.Size};
    const std::string Blank(size_t(Side), '.');
    struct TDraw {
      const char* Name;
      const char* Want;
      void (*Draw)(TDirectBitmap*, int32_t);
    };
    const TDraw Draws[] = {
        {"right", C.Right, [](TDirectBitmap* B, int32_t S) { DrawArrowH(B, 1, 1, S, Ink, true); }},
        {"left", C.Left, [](TDirectBitmap* B, int32_t S) { DrawArrowH(B, 1, 1, S, Ink, false); }},
        {"down", C.Down, [](TDirectBitmap* B, int32_t S) { DrawArrowV(B, 1, 1, S, Ink, true); }},
        {"up", C.Up, [](TDirectBitmap* B, int32_t S) { DrawArrowV(B, 1, 1, S, Ink, false); }},
    };
    for (const TDraw& D : Draws) {
      TRef<TDirectBitmap> B = Canvas(Side, Side);
      D.Draw(B.Get(), C.Size);
      EXPECT_EQ(Art(B.Get(), Cell, Names), D.Want) << D.Name << " size " << C.Size;
      // Nothing outside the cell.
      EXPECT_EQ(Art(B.Get(), {0, 0, Side, 1}, Names), Blank) << D.Name << " size " << C.Size;
      EXPECT_EQ(Art(B.Get(), {0, Side - 1, Side, Side}, Names), Blank) << D.Name << " size " << C.Size;
      // The two border pixels combined by OR give 0 only if both are untouched.
      for (int32_t Y = 0; Y < Side; ++Y)
        EXPECT_EQ(PixelAt(B.Get(), Side - 1, Y) | PixelAt(B.Get(), 0, Y), 0u) << D.Name << " size " << C.Size;
    }
  }
}

// The sum of the alpha of row Y.
int32_t RowAlpha(TImage* Image, int32_t Y) {
  TDirectBitmap* B = GetImageDirectBitmap(Image);  // the store's
  int32_t Sum = 0;
  for (int32_t X = 0; X < B->GetWidth(); ++X) Sum += B->Pixels32[size_t(Y)][size_t(X)].A;
  return Sum;
}

class ArrowGlyphTest : public ::testing::Test {
 protected:
  // The cache outlives a single test, so entries left by an earlier one would be found again
  // instead of drawn.
  void SetUp() override { FreeArrowGlyphs(); }
  void TearDown() override { FreeArrowGlyphs(); }
};

TEST_F(ArrowGlyphTest, OneEntryPerIndexKeyedBySizeAndColour) {
  TImage* A = GetArrowGlyph(16, 16, Ink, 0);
  ASSERT_NE(A, nullptr);
  TImage* Cached = PeekArrowGlyph(0);
  EXPECT_NE(A, Cached) << "callers get a clone";
  // The clone is a separate object but shares the store that holds the pixels.
  EXPECT_EQ(A->Store, Cached->Store);
  TImage* B = GetArrowGlyph(16, 16, Ink, 0);
  EXPECT_EQ(PeekArrowGlyph(0), Cached) << "same size and colour: not drawn again";
  EXPECT_EQ(B->Store, Cached->Store);

  TImage* Down = GetArrowGlyph(16, 16, Ink, 1);
  TImage* DownCached = PeekArrowGlyph(1);
  TImage* Other = GetArrowGlyph(16, 16, 0xFFFF0000u, 0);
  EXPECT_NE(PeekArrowGlyph(0), Cached) << "another colour redraws the entry";
  EXPECT_EQ(PeekArrowGlyph(1), DownCached) << "and only that entry";
  TImage* Bigger = GetArrowGlyph(20, 16, 0xFFFF0000u, 0);
  EXPECT_EQ(Bigger->Params.Size.CX, 20);
  // Indexes 4 .. 7 keep entries of their own.
  TImage* Four = GetArrowGlyph(16, 16, Ink, 4);
  EXPECT_NE(PeekArrowGlyph(4), PeekArrowGlyph(0));
  // The clones belong to the caller and are released here; the entries seen through PeekArrowGlyph
  // stay with the cache and are not.
  for (TImage* I : {A, B, Down, Other, Bigger, Four}) I->Release();
}

TEST_F(ArrowGlyphTest, TrianglesPointTheirWay) {
  // Up: the rows widen downwards; down: they narrow; the same for 4 and 5.
  for (int32_t Base : {0, 4}) {
    // Index 0 points up and 1 down, and 4 and 5 repeat that pair. Rows 5 and 10 lie on either side
    // of the middle of the 16 rows, so comparing their ink shows the direction.
    TImage* Up = GetArrowGlyph(16, 16, Ink, Base);
    TImage* Down = GetArrowGlyph(16, 16, Ink, Base + 1);
    EXPECT_LT(RowAlpha(Up, 5), RowAlpha(Up, 10));
    EXPECT_GT(RowAlpha(Down, 5), RowAlpha(Down, 10));
    EXPECT_EQ(RowAlpha(Up, 1), 0);
    EXPECT_EQ(RowAlpha(Up, 14), 0);
    Up->Release();
    Down->Release();
  }
  // Left and right: the apex column is the one with the least alpha.
  TImage* Left = GetArrowGlyph(16, 16, Ink, 2);
  TImage* Right = GetArrowGlyph(16, 16, Ink, 3);
  TDirectBitmap* L = GetImageDirectBitmap(Left);
  TDirectBitmap* R = GetImageDirectBitmap(Right);
  // Row 8 runs through the middle of the picture. The columns checked for the right arrow mirror
  // those of the left one: 15 - 5 = 10 and 15 - 13 = 2.
  EXPECT_GT(L->Pixels32[8][5].A, 0);
  EXPECT_EQ(L->Pixels32[8][13].A, 0) << "base at x = 11";
  EXPECT_GT(R->Pixels32[8][10].A, 0);
  EXPECT_EQ(R->Pixels32[8][2].A, 0);
  Left->Release();
  Right->Release();
}

TEST_F(ArrowGlyphTest, AnIndexOutsideTheCacheAssertsAndAnswersNil) {
  // The valid indexes are 0 to 7, so -1 and 8 are the nearest ones outside.
  for (int32_t Index : {-1, 8, 1000}) {
    kxtest::StdOutCapture Out;
    // The capture and the guard are made anew for each index, so the count of 1 and the text
    // belong to that call alone.
    kxtest::ExpectAssertions Guard;
    EXPECT_EQ(GetArrowGlyph(16, 16, Ink, Index), nullptr) << Index;
    EXPECT_EQ(Guard.Count(), 1) << Index;
    EXPECT_NE(Out.Text().find("kxThemedControlUtils"), std::string::npos) << Out.Text();
    EXPECT_NE(Out.Text().find("53"), std::string::npos) << Out.Text();
  }
  EXPECT_EQ(PeekArrowGlyph(8), nullptr);
}

}  // namespace
