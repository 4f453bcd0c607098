/*
 * Exercises copying, cropping, reading, filling and premultiplying on system bitmaps by writing
 * pixels, running an operation and comparing the exact values it leaves. Small tests use fixed
 * colours with hand-worked results, while the randomised ones draw sizes and rectangles from
 * seeded generators and compare snapshots taken by RowBytesOf. Bitmaps are released by hand,
 * except for a source handed to an owning crop. Progress serves as the callback where a test has
 * to watch or refuse the work. The last test switches the DIB link off and has to switch it on
 * again.
 */
#include "imaging/SysBitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/FastDIB.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

using kxtest::HasAssertion;

class SysBitmaps : public kxtest::ImagingTest {};

// Records the progress fractions and answers from a script.
struct Progress {
  std::vector<float> Calls;
  bool Answer = true;
  // The fraction is noted before the answer goes out, so a refused call still shows up in Calls.
  bool On(float F) {
    Calls.push_back(F);
    return Answer;
  }
  // The handler keeps a pointer to this object, which must therefore outlive every call the bitmap
  // makes through it.
  TOnBitmapProgress Handler() { return TOnBitmapProgress::Bind<&Progress::On>(this); }
};

TEST_F(SysBitmaps, CopyRectPremultiplies) {
  struct Case {
    TPixelFormat* Dst;
    // 0 copies the colours unchanged, 255 divides by 255 and 256 shifts right by 8. Opaque pixels
    // are exempt from the shift: 255 * 255 >> 8 would give 254, yet the table wants 0xFFFFFFFF
    // back.
    int32_t Mode;
    TColor Src, Want;
  } Cases[] = {
      {pfA8R8G8B8, 255, 0x80C86432, 0x80643219},  // 200, 100, 50 -> 100, 50, 25
      {pfA8R8G8B8, 256, 0x80C86432, 0x80643219},
      {pfA8R8G8B8, 255, 0x80FFFFFF, 0x80808080},  // div 255: 128
      {pfA8R8G8B8, 256, 0x80FFFFFF, 0x807F7F7F},  // shr 8: 127
      {pfA8R8G8B8, 0, 0x80FFFFFF, 0x80FFFFFF},
      {pfA8R8G8B8, 256, 0xFFFFFFFF, 0xFFFFFFFF},
      {pfA8R8G8B8, 255, 0x00FFFFFF, 0x00000000},
      {pfX8B8G8R8, 256, 0x80FFFFFF, 0x00FFFFFF},  // no alpha: copied as is
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Mode);
    TSysDirectWrapper* Src = NewSysDirectWrapper(2, 1, pfA8R8G8B8);
    Src->Pixels32(0)[1] = ColorAOf(C.Src);
    TSysDirectWrapper* Dst = NewSysDirectWrapper(2, 1, C.Dst);
    Dst->CopyRect({0, 0, 2, 1}, Src, {0, 0}, C.Mode);
    EXPECT_EQ(ColorOf(Dst->Pixels32(0)[1]), C.Want);
    Free(Src);
    Free(Dst);
  }
  // Into a format without alpha nothing is premultiplied.
  TSysDirectWrapper* Src = NewSysDirectWrapper(1, 1, pfA8R8G8B8);
  Src->Pixels32(0)[0] = ColorAOf(0x80FFFFFF);
  TSysDirectWrapper* Rgb = NewSysDirectWrapper(1, 1, pfR8G8B8);
  Rgb->CopyRect({0, 0, 1, 1}, Src, {0, 0}, 256);
  EXPECT_EQ(Rgb->Pixels24(0)[0].R, 255);
  {
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    TSysDirectWrapper* Dst = NewSysDirectWrapper(1, 2, pfA8R8G8B8);
    // 7 is none of the three modes, so the copy asserts and then goes on without premultiplying.
    // The rectangle covers one of the two rows, which makes the count 1 for the parameter plus 1
    // for the row.
    Dst->CopyRect({0, 0, 1, 1}, Src, {0, 0}, 7);
    EXPECT_EQ(ColorOf(Dst->Pixels32(0)[0]), 0x80FFFFFFu);
    EXPECT_TRUE(HasAssertion(Out, "Invalid APremultiply parameter Value", "SysBitmap", 240));
    EXPECT_EQ(Expect.Count(), 2);  // and one per row written
    Free(Dst);
  }
  Free(Src);
  Free(Rgb);
}

TEST_F(SysBitmaps, CopyRectProgressAndSources) {
  TSysDirectWrapper* Src = NewSysDirectWrapper(2, 4, pfR8G8B8);
  for (int Y = 0; Y < 4; ++Y) Src->Pixels24(Y)[0] = {uint8_t(Y + 1), 0, 0};
  TSysDirectWrapper* Dst = NewSysDirectWrapper(2, 4, pfA8R8G8B8);
  Progress P;
  P.Answer = false;
  Dst->OnProgress = P.Handler();
  Dst->CopyFrom(Src);
  // The handler is asked before each row, so a refusal at 0.0 stops the copy ahead of row 0. The
  // closing 1.0 is reported even then.
  EXPECT_EQ(P.Calls, (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(ColorOf(Dst->Pixels32(0)[0]), 0u);  // no row copied
  Progress All;
  Dst->OnProgress = All.Handler();
  Dst->CopyFrom(Src);
  // With four rows the call before row Y carries Y / 4, and 1.0 follows the last row.
  EXPECT_EQ(All.Calls, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(ColorOf(Dst->Pixels32(3)[0]), 0xFF000004u);
  // A source of another class goes through its GetPixels.
  TDirectBitmap* Direct = New<TDirectBitmap>(2, 4, pfR8G8B8);
  Direct->Pixels24[2][1] = {5, 6, 7};
  Dst->OnProgress = {};
  Dst->CopyRect({0, 0, 2, 4}, Direct, {0, 0}, 0);
  // TFColor lists blue first, so {5, 6, 7} reads as 0x070605, and the missing alpha is filled with
  // FF.
  EXPECT_EQ(ColorOf(Dst->Pixels32(2)[1]), 0xFF070605u);
  TSysDirectWrapper* Rgb = NewSysDirectWrapper(2, 4, pfR8G8B8);
  // The rectangle holds the single pixel (1, 1), which comes from column 1, row 2 of the source,
  // the one set to {5, 6, 7} above.
  Rgb->CopyRect({1, 1, 2, 2}, Direct, {1, 2}, 0);
  EXPECT_EQ(Rgb->Pixels24(1)[1].R, 7);
  EXPECT_EQ(Rgb->Pixels24(0)[0].R, 0);
  Free(Direct);
  Free(Rgb);
  Free(Src);
  Free(Dst);
}

TEST_F(SysBitmaps, CropSharesItsSource) {
  TSysDirectWrapper* Src = NewSysDirectWrapper(15, 15, pfA8R8G8B8);
  Src->Pixels32(10)[10] = ColorAOf(0x12345678);
  // The rectangle is cut to the 15 by 15 source, so 10 to 20 leaves 5 columns and 5 rows. Crop
  // pixel (0, 0) is then source pixel (10, 10), and (4, 4) is (14, 14).
  TCropBitmap* Crop = New<TCropBitmap>(TRect{10, 10, 20, 20}, Src, false);
  EXPECT_EQ(Crop->GetWidth(), 5);
  EXPECT_EQ(Crop->GetHeight(), 5);
  EXPECT_EQ(ColorOf(Crop->Pixels32(0)[0]), 0x12345678u);
  Crop->Pixels32(4)[4] = ColorAOf(0xCAFEBABE);
  EXPECT_EQ(ColorOf(Src->Pixels32(14)[14]), 0xCAFEBABEu);
  EXPECT_EQ(Crop->Clone(), nullptr);
  Free(Crop);
  {
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    // A rectangle that starts beyond the source asserts but still yields an object of zero width,
    // which has to be freed like the others.
    TCropBitmap* Empty = New<TCropBitmap>(TRect{20, 20, 30, 30}, Src, false);
    EXPECT_EQ(Empty->GetWidth(), 0);
    EXPECT_TRUE(HasAssertion(Out, "TCropBitmap.Create - Bitmap is Empty", "SysBitmap", 350));
    Free(Empty);
  }
  // Owning the source frees it with the crop.
  TCropBitmap* Owning = New<TCropBitmap>(TRect{0, 0, 2, 2}, Src, true);
  // Src is gone after this call, which is why no Free(Src) follows.
  Free(Owning);
}

TEST_F(SysBitmaps, WrapperOfNothingCopiesNothing) {
  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  // The constructor asserts on a null bitmap but still gives a usable object; reads, copies and
  // fills on it must return without doing anything.
  TSysDirectWrapper* W = New<TSysDirectWrapper>(nullptr, true);
  EXPECT_TRUE(HasAssertion(Out, "TSysDirectWrapper.Create - Bitmap not Assigned", "SysBitmap", 380));
  std::vector<uint8_t> Buf(8, 1);
  EXPECT_EQ(W->GetPixels(Buf, 0, 0, 0, 2), 0);
  TSysDirectWrapper* Src = NewSysDirectWrapper(2, 2, pfY8);
  W->CopyFrom(Src);
  EXPECT_FALSE(FillSysBitmapRect(W, {0, 0, 2, 2}, 0xFFFFFFFF));
  Free(W);
  Free(Src);
}

TEST_F(SysBitmaps, GetPixelsClipsToRowAndBuffer) {
  TSysDirectWrapper* B = NewSysDirectWrapper(4, 2, pfB5G6R5);
  B->Pixels16(1)[3] = 0xBEEF;
  std::vector<uint8_t> Buf(5, 0);
  // The arguments after the buffer are byte offset, column, row and pixel count. Columns 2 and 3
  // remain, so 2 pixels of 2 bytes land in Buf[1] to Buf[4], low byte first.
  EXPECT_EQ(B->GetPixels(Buf, 1, 2, 1, 9), 4);  // two pixels left in the row
  EXPECT_EQ(Buf[3] | Buf[4] << 8, 0xBEEF);
  EXPECT_EQ(B->GetPixels(Buf, 2, 0, 1, 9), 2);  // one pixel of room left
  EXPECT_EQ(B->GetPixels(Buf, 6, 0, 0, 1), 0);  // outside the limits: nothing
  EXPECT_EQ(B->GetPixels(Buf, 0, 0, 2, 1), 0);
  std::vector<uint16_t> Words(2, 0);
  // Here the offset counts 16-bit elements rather than bytes, so the pixel goes to Words[1].
  B->GetPixels16(Words, 1, 3, 1, 1);
  EXPECT_EQ(Words[1], 0xBEEF);
  {
    kxtest::ExpectAssertions Expect;
    std::vector<TFColorA> Px(2);
    // Reading a 2-byte format through the 32-bit getter must raise one assertion.
    B->GetPixels32(Px, 0, 0, 0, 1);
    EXPECT_EQ(Expect.Count(), 1);
  }
  Free(B);
}

TEST_F(SysBitmaps, FillUsesAPatternAndConvertsOnce) {
  // Both capped results come to 3072 bytes: 768 * 4 and 1024 * 3. A row that fits, such as 100
  // pixels of 2 bytes, is not cut.
  EXPECT_EQ(SysFillPatternPixels(4, 2000), 768);
  EXPECT_EQ(SysFillPatternPixels(3, 2000), 1024);
  EXPECT_EQ(SysFillPatternPixels(2, 100), 100);
  // Chunks of a 2000-pixel row: 768, 768 and the 464 left.
  std::vector<int32_t> Chunks;
  for (int32_t Done = 0; Done < 2000; Done += Chunks.back())
    Chunks.push_back(std::min(SysFillPatternPixels(4, 2000), 2000 - Done));
  EXPECT_EQ(Chunks, (std::vector<int32_t>{768, 768, 464}));

  TSysDirectWrapper* B = NewSysDirectWrapper(2002, 3, pfA8R8G8B8);
  // The span is 2000 pixels wide, so it needs several pattern chunks, and the untouched column at
  // either end and rows 0 and 2 would show a chunk that runs over.
  EXPECT_TRUE(FillSysBitmapRect(B, {1, 1, 2001, 2}, 0x80FF4020));
  for (int32_t X = 0; X < 2002; ++X) {
    const TColor Want = X >= 1 && X < 2001 ? 0x80FF4020 : 0;
    ASSERT_EQ(ColorOf(B->Pixels32(1)[X]), Want) << X;
    ASSERT_EQ(ColorOf(B->Pixels32(0)[X]), 0u);
    ASSERT_EQ(ColorOf(B->Pixels32(2)[X]), 0u);
  }
  EXPECT_FALSE(FillSysBitmapRect(B, {3000, 0, 3010, 1}, 0xFFFFFFFF));
  Progress P;
  P.Answer = false;
  B->OnProgress = P.Handler();
  // A refusing handler makes the fill return false even though the rectangle lies inside the
  // bitmap.
  EXPECT_FALSE(FillSysBitmapRect(B, {0, 0, 1, 1}, 0xFFFFFFFF));
  Free(B);
  // Premultiplied and 3-byte bitmaps get the colour in their own format.
  TSysDirectWrapper* Pm = NewSysDirectWrapper(3, 1, pfA8R8G8B8Premul);
  FillSysBitmapRect(Pm, {0, 0, 3, 1}, 0x80FFFFFF);
  EXPECT_EQ(ColorOf(Pm->Pixels32(0)[2]), 0x807F7F7Fu);
  TSysDirectWrapper* Rgb = NewSysDirectWrapper(1100, 1, pfR8G8B8);
  // 1100 pixels exceed the 1024 of one 3-byte pattern, so pixel 1099 lies in the second chunk and
  // proves that the chunks join up.
  FillSysBitmapRect(Rgb, {0, 0, 1100, 1}, 0xFF010203);
  EXPECT_EQ(Rgb->Pixels24(0)[1099].B, 3);
  EXPECT_EQ(Rgb->Pixels24(0)[1099].R, 1);
  Free(Pm);
  Free(Rgb);
}

// Every byte of a bitmap's rows, row 0 first.
std::vector<uint8_t> RowBytesOf(TSysBitmap* B) {
  std::vector<uint8_t> R;
  // Only pixel bytes are taken, not row padding, so pixel (X, Y) sits at (Y * width + X) * bytes
  // per pixel in the result.
  const size_t N = size_t(B->GetWidth()) * size_t(GetBytesPerPixel(B));
  for (int32_t Y = 0; Y < B->GetHeight(); ++Y) R.insert(R.end(), B->ScanLine(Y), B->ScanLine(Y) + N);
  return R;
}

// Rows are filled from row 0 down whatever their order in memory, so one seed gives the same
// picture in each kind of bitmap.
void Scramble(TSysBitmap* B, std::mt19937& Gen) {
  const size_t N = size_t(B->GetWidth()) * size_t(GetBytesPerPixel(B));
  for (int32_t Y = 0; Y < B->GetHeight(); ++Y)
    for (size_t I = 0; I < N; ++I) B->ScanLine(Y)[I] = uint8_t(Gen());
}

// Bottom-up DIB, top-down DIB or plain wrapper.
TSysBitmap* MakeBitmap(int32_t Kind, int32_t W, int32_t H, TPixelFormat* F) {
  switch (Kind) {
    case 0: return NewDibBitmap(W, H, F);
    // A negative height asks for the top-down layout.
    case 1: return NewDibBitmap(W, -H, F);
    default: return NewSysDirectWrapper(W, H, F);
  }
}

// A copy walks a bottom-up destination in memory order unless a progress
// handler watches or the rows overlap; with a handler that always answers
// True the rows go from the top. Both walks must leave the same bytes, for
// copies between bitmaps, within one bitmap and through a crop of it.
TEST_F(SysBitmaps, CopyRectRowOrderDoesNotShow) {
  struct Pair {
    TPixelFormat *Dst, *Src;
  } Pairs[] = {{pfA8R8G8B8, pfA8R8G8B8}, {pfA8R8G8B8, pfR8G8B8}, {pfR8G8B8, pfR8G8B8},
               {pfY8, pfY8},             {pfB5G6R5, pfA8R8G8B8}, {pfA8R8G8B8, pfY8}};
  // mt19937 yields the same sequence on every platform, so a failing case number can be reproduced
  // anywhere.
  std::mt19937 Cases(2024);
  for (int32_t Case = 0; Case < 300; ++Case) {
    const Pair P = Pairs[Cases() % std::size(Pairs)];
    const int32_t DstKind = int32_t(Cases() % 3), SrcKind = int32_t(Cases() % 3);
    const int32_t W = 1 + int32_t(Cases() % 40), H = 1 + int32_t(Cases() % 30);
    // Another bitmap, the bitmap itself, or a crop of it (which needs two rows and columns).
    const int32_t Shape = std::min(int32_t(Cases() % 3), W > 1 && H > 1 ? 2 : 1);
    const int32_t Mode = std::array{0, 255, 256}[Cases() % 3];
    // Mostly inside, some past an edge; the source a few pixels off the
    // destination, so copies within one bitmap overlap.
    const auto Pick = [&Cases](int32_t Lo, int32_t Hi) { return Lo + int32_t(Cases() % uint32_t(Hi - Lo + 1)); };
    const int32_t Left = Pick(-3, W - 1), Top = Pick(-3, H - 1);
    // Braces evaluate left to right, which keeps the order of the draws fixed. The width may be 0
    // or reach past the edge, so empty and clipped rectangles occur as well.
    const TRect DstRect{Left, Top, Left + Pick(0, W + 3), Top + Pick(0, H + 3)};
    const TPoint SrcPos{Left + Pick(-3, 3), Top + Pick(-3, 3)};
    // Drawn once per case and used by both passes, so they start from identical bytes and can
    // differ only through the row order.
    const uint32_t Seed = Cases();
    SCOPED_TRACE(Case);
    std::vector<uint8_t> Results[2];
    for (int32_t Watched = 0; Watched < 2; ++Watched) {
      std::mt19937 Gen(Seed);
      TSysBitmap* Dst = MakeBitmap(DstKind, W, H, P.Dst);
      Scramble(Dst, Gen);
      TSysBitmap* Src = nullptr;
      if (Shape == 0) {
        Src = MakeBitmap(SrcKind, W + 3, H + 2, P.Src);
        Scramble(Src, Gen);
      } else if (Shape == 2) {
        Src = New<TCropBitmap>(TRect{1, 1, W, H}, Dst, false);
      }
      TSysBitmap* From = Shape == 1 ? Dst : Src;
      Progress Watch;
      if (Watched) Dst->OnProgress = Watch.Handler();
      // Within one bitmap there is only one format, so pairs of two formats are copied only for
      // Shape 0; in the other shapes both passes just keep the scrambled bytes.
      if (From && (Shape == 0 || P.Dst == P.Src)) Dst->CopyRect(DstRect, From, SrcPos, Mode);
      Results[Watched] = RowBytesOf(Dst);
      // A crop looks into the rows of Dst, so it is released before Dst.
      if (Src) Free(Src);
      Free(Dst);
    }
    ASSERT_EQ(Results[0], Results[1]);
  }
}

// A copy between two bitmaps that do not share rows gives each destination
// pixel its source pixel, whichever way the rows are walked.
TEST_F(SysBitmaps, CopyRectIntoABottomUpBlock) {
  std::mt19937 Gen(7);
  TDibBitmap* Src = NewDibBitmap(37, 23, pfA8R8G8B8);
  TDibBitmap* Dst = NewDibBitmap(31, 29, pfA8R8G8B8);
  Scramble(Src, Gen);
  Scramble(Dst, Gen);
  const std::vector<uint8_t> Before = RowBytesOf(Dst);
  // All of the 28 by 17 block lies inside both bitmaps, so nothing is clipped: (2, 3) takes source
  // (5, 1) and (29, 19) takes source (32, 17).
  Dst->CopyRect({2, 3, 30, 20}, Src, {5, 1}, 0);
  for (int32_t Y = 0; Y < 29; ++Y)
    for (int32_t X = 0; X < 31; ++X) {
      const bool In = X >= 2 && X < 30 && Y >= 3 && Y < 20;
      const TColor Want = In ? ColorOf(Src->Pixels32(Y - 3 + 1)[X - 2 + 5])
                             : ColorOf(reinterpret_cast<const TFColorA*>(Before.data())[Y * 31 + X]);
      ASSERT_EQ(ColorOf(Dst->Pixels32(Y)[X]), Want) << X << ',' << Y;
    }
  Free(Src);
  Free(Dst);
}

// Solid fills of every depth against the converted colour, pixel by pixel,
// on seeded rectangles in bottom-up, top-down and plain blocks: the inside
// gets the colour, nothing outside changes.
TEST_F(SysBitmaps, FillMatchesTheConvertedPixel) {
  std::mt19937 Gen(99);
  for (TPixelFormat* F : {pfY8, pfB5G6R5, pfB5G5R5X1, pfR8G8B8, pfA8R8G8B8, pfA8R8G8B8Premul, pfA16R16G16B16}) {
    const int32_t Bpp = F->BytesPerPixel;
    for (int32_t Case = 0; Case < 40; ++Case) {
      const int32_t W = 1 + int32_t(Gen() % 90), H = 1 + int32_t(Gen() % 6);
      const int32_t Kind = F == pfA8R8G8B8Premul || F == pfA16R16G16B16 ? 2 : int32_t(Gen() % 3);
      TSysBitmap* B = MakeBitmap(Kind, W, H, F);
      Scramble(B, Gen);
      const std::vector<uint8_t> Before = RowBytesOf(B);
      // Right can be left of Left and Bottom above Top. No pixel then counts as inside, and the
      // fill must leave the bitmap as it was.
      const TRect R{int32_t(Gen() % 100) - 5, int32_t(Gen() % 8) - 1, int32_t(Gen() % 100), int32_t(Gen() % 8)};
      const TColor Color = TColor(Gen());
      uint8_t Pixel[8] = {};
      const uint8_t Src[4] = {uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16), uint8_t(Color >> 24)};
      // The expected bytes come from converting one pixel, so the fill is held to the same
      // rounding as the converter. Pixel has 8 bytes to hold the widest format, 16 bits for each
      // of four channels.
      static_cast<TConvertOperator*>(GetPixelConverter(F, pfA8R8G8B8))->Convert(Pixel, Src, 1);
      FillSysBitmapRect(B, R, Color);
      const std::vector<uint8_t> After = RowBytesOf(B);
      for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X) {
          const size_t At = (size_t(Y) * size_t(W) + size_t(X)) * size_t(Bpp);
          const bool In = X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom;
          ASSERT_EQ(0, std::memcmp(After.data() + At, In ? Pixel : Before.data() + At, size_t(Bpp)))
              << Bpp << ' ' << Case << ' ' << X << ',' << Y;
        }
      Free(B);
    }
  }
}

TEST_F(SysBitmaps, PremultiplyForms) {
  std::vector<TFColorA> Px{ColorAOf(0x80FFFFFF), ColorAOf(0xFF102030), ColorAOf(0x00FFFFFF)};
  std::vector<TFColorA> Px255 = Px;
  PremultiplyPixels(Px, 3);
  PremultiplyPixels255(Px255, 9);  // the count is held to the array
  EXPECT_EQ(ColorOf(Px[0]), 0x807F7F7Fu);
  EXPECT_EQ(ColorOf(Px255[0]), 0x80808080u);
  // Opaque colours stay exact: 0x10 * 255 >> 8 would already drop to 0x0F.
  EXPECT_EQ(ColorOf(Px[1]), 0xFF102030u);
  EXPECT_EQ(ColorOf(Px[2]), 0u);
  EXPECT_EQ(ColorOf(Px255[2]), 0u);
}

TEST_F(SysBitmaps, NewSysBitmapComesFromTheDibLink) {
  TSysBitmap* B = NewSysBitmap(3, 3, pfA8R8G8B8);
  EXPECT_STREQ(B->ClassName(), "TDibBitmap");
  Free(B);
  FastDIB_Final();
  B = NewSysBitmap(TSize{3, 3}, pfA8R8G8B8);
  EXPECT_STREQ(B->ClassName(), "TSysDirectWrapper");
  Free(B);
  // The link is shared state that outlasts this test, so it must be restored for the tests that
  // run after it. The checks above are EXPECTs, which carry on after a failure and let this line
  // run.
  FastDIB_Init();
  EXPECT_EQ(GetBytesPerPixel(nullptr), 0);
}

}  // namespace
