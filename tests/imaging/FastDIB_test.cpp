#include "imaging/FastDIB.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/imaging/ImagingTestSupport.h"

namespace {

using kxtest::HasAssertion;

class Dibs : public kxtest::ImagingTest {};

uint32_t MaskAt(const TFastDIB* D, int I) {
  uint32_t M;
  std::memcpy(&M, &D->Colors[I], 4);
  return M;
}

TEST_F(Dibs, StridesAndGaps) {
  struct Case {
    int32_t W, H, Bpp, Stride, Gap;
  } Cases[] = {{3, 2, 24, 12, 3}, {5, 1, 1, 4, 3}, {3, 1, 4, 4, 2}, {3, 1, 32, 12, 0},
               {7, 2, 16, 16, 2}, {33, 1, 1, 8, 3}, {4, 1, 8, 4, 0},   {5, 3, 8, 8, 3}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::Message() << C.W << 'x' << C.H << '@' << C.Bpp);
    TFastDIB* D = New<TFastDIB>();
    D->SetSize(C.W, C.H, C.Bpp);
    EXPECT_EQ(D->RowStride, C.Stride);
    EXPECT_EQ(D->Gap, C.Gap);
    EXPECT_EQ(D->ImageSize(), int64_t(C.Stride) * C.H);
    EXPECT_EQ(int64_t(D->Info.bmiHeader.biSizeImage), D->ImageSize());
    ASSERT_EQ(D->ScanLines.size(), size_t(C.H));
    EXPECT_EQ(D->ScanLines[size_t(C.H - 1)], D->Bits + int64_t(C.H - 1) * C.Stride);
    Free(D);
  }
}

struct ChangeCounter {
  int Calls = 0;
  void On(TFastDIB*) { ++Calls; }
};

TEST_F(Dibs, RepeatedSetSizeKeepsTheBlock) {
  TFastDIB* D = New<TFastDIB>();
  ChangeCounter C;
  D->OnChange = TDIBChangeEvent::Bind<&ChangeCounter::On>(&C);
  D->SetSize(4, 4, 32);
  uint8_t* Block = D->Bits;
  D->SetSize(4, 4, 32);
  EXPECT_EQ(C.Calls, 1);
  EXPECT_EQ(D->Bits, Block);
  D->SetSizeEx(4, 4, 32, 0, 0, 0, true);  // a forced call always rebuilds
  EXPECT_EQ(C.Calls, 2);
  Free(D);
}

TEST_F(Dibs, MasksAndSixteenBitFormats) {
  TFastDIB* D = New<TFastDIB>();
  D->SetSizeEx(2, 2, 16, 5, 6, 5);
  EXPECT_EQ(D->Info.bmiHeader.biCompression, 3u);
  EXPECT_EQ((std::vector<uint32_t>{MaskAt(D, 0), MaskAt(D, 1), MaskAt(D, 2)}),
            (std::vector<uint32_t>{0xF800, 0x07E0, 0x001F}));
  EXPECT_EQ(DibFormatOf(D), pfB5G6R5);
  D->SetSize(2, 2, 16);
  EXPECT_EQ(D->Info.bmiHeader.biCompression, 0u);
  EXPECT_EQ((std::vector<uint32_t>{MaskAt(D, 0), MaskAt(D, 1), MaskAt(D, 2)}),
            (std::vector<uint32_t>{0x7C00, 0x03E0, 0x001F}));
  EXPECT_EQ(DibFormatOf(D), pfB5G5R5X1);
  D->SetSize(2, 2, 32);
  EXPECT_EQ(MaskAt(D, 0), 0xFF0000u);
  Free(D);
  // A 16-bit DIB bitmap's format follows its masks.
  TDibBitmap* B = NewDibBitmap(2, 2, 16);
  EXPECT_EQ(B->GetPixelFormat(), pfB5G5R5X1);
  Free(B);
  TBitmap* A = DibAllocBitmap(2, 2, pfB5G6R5, TSysBitmap::ClassInfo(), nullptr, {});
  ASSERT_STREQ(A->ClassName(), "TDibBitmap");
  EXPECT_EQ(static_cast<TDibBitmap*>(A)->DIB->GBits, 6);
  Free(A);
  uint32_t R, G, Bm;
  MakeBitMasks(10, 11, 11, R, G, Bm);
  EXPECT_EQ(R, 0xFFC00000u);
  int32_t RB, GB, BB;
  MaskBitCounts(0xF0F0, 0x0F00, 0x1, RB, GB, BB);
  EXPECT_EQ((std::vector<int32_t>{RB, GB, BB}), (std::vector<int32_t>{8, 4, 1}));
}

TEST_F(Dibs, RowsOfTheBitmapRunTopDown) {
  TDibBitmap* B = NewDibBitmap(2, 3, 32);
  TFastDIB* D = B->DIB;
  EXPECT_EQ(B->ScanLine(0), D->ScanLines[2]);  // DIB row 2 is the top
  EXPECT_EQ(B->GetStride(), -D->RowStride);
  D->SetPixel(2, 1, MakeRGB(1, 2, 3));
  EXPECT_EQ(B->Pixels32(0)[1].R, 1);
  EXPECT_EQ(D->Image != nullptr, true);
  EXPECT_EQ(platform::CGImageGetAlphaInfo(D->Image), platform::kCGImageAlphaLast);
  EXPECT_EQ(platform::CGImageGetBytesPerRow(D->Image), 8u);
  EXPECT_EQ(platform::CGImageGetData(D->Image), D->Bits);
  Free(B);
  // A top-down DIB: rows in memory order, height positive in the bitmap.
  TFastDIB* T = New<TFastDIB>();
  T->SetSize(2, -3, 24);
  EXPECT_EQ(T->AbsHeight, 3);
  EXPECT_EQ(T->ScanLines.size(), 3u);
  T->SetPixel(0, 0, MakeRGB(9, 8, 7));
  TDibBitmap* TB = NewDibBitmapFromDIB(T, true);
  EXPECT_EQ(TB->GetHeight(), 3);
  EXPECT_EQ(TB->ScanLine(0), T->ScanLines[0]);
  EXPECT_EQ(TB->Pixels24(0)[0].R, 9);
  std::vector<uint8_t> Buf(6);
  EXPECT_EQ(TB->GetPixels(Buf, 0, 0, 2, 5), 6);
  Free(TB);
}

TEST_F(Dibs, NewBlocksAreZeroAndTheCapHolds) {
  TFastDIB* D = New<TFastDIB>();
  D->SetSize(3, 3, 24);
  D->FillValue(0xABCDEF);
  EXPECT_EQ(D->GetPixel(2, 2).R, 0xAB);
  D->SetSize(4, 3, 24);
  for (int64_t I = 0; I < D->ImageSize(); ++I) ASSERT_EQ(D->Bits[I], 0);
  D->SetSize(65536, 1, 8);
  EXPECT_EQ(D->Bits, nullptr);
  EXPECT_TRUE(D->ScanLines.empty());
  EXPECT_EQ(D->Width(), 0);
  D->SetSize(32768, -16385, 32);
  EXPECT_EQ(D->Bits, nullptr);
  D->SetPixel(0, 0, MakeRGB(1, 1, 1));  // nothing to write: no access
  EXPECT_EQ(D->GetPixel(0, 0).R, 0);
  TDibBitmap* B = NewDibBitmapFromDIB(D, true);
  EXPECT_EQ(B->GetWidth(), 0);
  EXPECT_EQ(B->GetHeight(), 0);
  Free(B);
  TBitmap* Big = DibAllocBitmap(70000, 2, pfA8R8G8B8, TBitmap::ClassInfo(), nullptr, {});
  EXPECT_EQ(Big->GetWidth(), 0);
  Free(Big);
}

TEST_F(Dibs, PixelAccessByDepth) {
  TFastDIB* D = New<TFastDIB>();
  D->SetSize(9, 2, 1);
  D->Colors[1] = {255, 255, 255, 0};
  D->SetPixel(1, 8, MakeRGB(250, 250, 250));
  EXPECT_EQ(D->ScanLines[1][1], 0x80);
  EXPECT_EQ(D->GetPixelIndex(1, 8), 1);
  EXPECT_EQ(D->GetPixel(1, 8).G, 255);
  D->FillValue(1);
  EXPECT_EQ(D->ScanLines[0][0], 0xFF);
  D->SetSize(3, 1, 4);
  D->SetPixelIndex(0, 0, 0xA);
  D->SetPixelIndex(0, 1, 0x5);
  EXPECT_EQ(D->ScanLines[0][0], 0xA5);
  D->SetSizeEx(1, 1, 32, 10, 11, 11);
  D->SetPixel(0, 0, MakeRGB(255, 0, 255));
  EXPECT_EQ(MaskAt(D, 0), 0xFFC00000u);
  TFColor C = D->GetPixel(0, 0);
  EXPECT_EQ(C.R, 0xFF);  // 10-bit red holds 255, read back as its low byte
  EXPECT_EQ(C.B, 0xFF);
  D->SetSize(2, 1, 32);
  D->ScanLines[0][3] = 0x77;
  D->SetPixel(0, 0, MakeRGB(1, 2, 3));
  EXPECT_EQ(D->ScanLines[0][3], 0x77);  // the fourth byte untouched
  D->FillColor(MakeRGB(1, 2, 3));
  EXPECT_EQ(D->ScanLines[0][7], 0);
  D->SetSizeEx(1, 1, 16, 5, 6, 5);
  D->ScanLines[0][0] = 0x21;  // blue 1, green 1
  D->ScanLines[0][1] = 0x08;  // red 1
  C = D->GetPixel(0, 0);
  EXPECT_EQ((std::vector<int>{C.R, C.G, C.B}), (std::vector<int>{8, 4, 8}));
  D->SetPixel(5, 0, MakeRGB(1, 1, 1));  // outside the rows: nothing
  Free(D);
  EXPECT_EQ(ExpandBits(3, 2), 255);
  EXPECT_EQ(ExpandBits(1, 3), 0x24);
  const TFColorA Pal[3] = {{10, 10, 10, 0}, {0, 0, 0, 0}, {20, 20, 20, 0}};
  EXPECT_EQ(ClosestPaletteIndex(Pal, 2, MakeRGB(15, 15, 15)), 0);  // a tie: the lower index
  EXPECT_EQ(ClosestPaletteIndex(Pal, 2, MakeRGB(19, 19, 19)), 2);
}

TEST_F(Dibs, AssertionsAndCopies) {
  {
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    TFastDIB* D = New<TFastDIB>();
    D->SetSize(3, 3, 12);
    EXPECT_TRUE(HasAssertion(Out, "Invalid BPP", "FastDIB", 687));
    EXPECT_EQ(D->Pixels8(0), nullptr);
    EXPECT_EQ(DibPixelFormat(4), nullptr);
    EXPECT_TRUE(HasAssertion(Out, "", "FastDIB", 332));
    Free(D);
  }
  TFastDIB* Src = New<TFastDIB>();
  Src->SetSizeEx(3, 2, 16, 5, 6, 5);
  Src->SetPixel(1, 2, MakeRGB(255, 0, 0));
  TFastDIB* Copy = CopyDib(Src);
  EXPECT_EQ(Copy->GBits, 6);
  EXPECT_EQ(Copy->GetPixel(1, 2).R, 255);
  EXPECT_NE(Copy->Bits, Src->Bits);
  TFastDIB* E = nullptr;
  EnsureDibSize(E, 2, 2, 8);
  uint8_t* Block = E->Bits;
  EnsureDibSize(E, 2, 2, 8);
  EXPECT_EQ(E->Bits, Block);
  Free(E);
  // Copies into a DIB bitmap rebuild its image over the same block.
  TDibBitmap* B = NewDibBitmap(3, 2, pfR8G8B8);
  TDibBitmap* From = NewDibBitmapFromDIB(Src, true);
  B->CopyFrom(From);
  EXPECT_EQ(B->DIB->GetPixel(1, 2).R, 255);  // the generic bit converter widens 31 to 255
  EXPECT_EQ(platform::CGImageGetData(B->DIB->Image), B->DIB->Bits);
  Free(B);
  Free(From);
  Free(Copy);
}

}  // namespace
