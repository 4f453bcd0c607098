/*
 * Exercises TFastDIB and the bitmap wrapped round it: geometry, channel masks, pixel access,
 * loading and saving, run-length decoding, palette tools and bulk pixel operations. A test sizes a
 * DIB first, since that call settles the stride, row pointers, masks and pixel block on which the
 * later calls rely, then writes through one route (raw bytes, SetPixel, a bitmap row) and reads
 * through another. The file tests pass bytes from Saved or from the BMP builders through a memory
 * stream into LoadDibFromStream. Rows are addressed in memory order on the DIB and top-down on the
 * bitmap, so the expected row numbers differ between the two. DIBs, bitmaps and streams are made
 * with New or a helper and released with Free.
 */
#include "imaging/FastDIB.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/imaging/ImagingTestSupport.h"

namespace {

using kxtest::HasAssertion;

class Dibs : public kxtest::ImagingTest {};

// At 16 and 32 bits the first three colour entries hold the red, green and blue masks instead of
// palette colours. The four bytes are copied out rather than read through a cast pointer, which
// would break the aliasing rules.
uint32_t MaskAt(const TFastDIB* D, int I) {
  uint32_t M;
  std::memcpy(&M, &D->Colors[I], 4);
  return M;
}

// A row takes its used bits rounded up to whole bytes, then up to a multiple of 4, and Gap is the
// difference between the two. For example 33 pixels at 1 bit need 5 bytes, giving stride 8 and gap
// 3, while 3 pixels at 24 bits need 9 bytes, giving stride 12 and gap 3.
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
  // The second call asks for the geometry already in place, so it neither fires OnChange nor
  // replaces the block. Row pointers taken before it therefore stay usable.
  EXPECT_EQ(C.Calls, 1);
  EXPECT_EQ(D->Bits, Block);
  D->SetSizeEx(4, 4, 32, 0, 0, 0, true);  // a forced call always rebuilds
  EXPECT_EQ(C.Calls, 2);
  Free(D);
}

TEST_F(Dibs, MasksAndSixteenBitFormats) {
  TFastDIB* D = New<TFastDIB>();
  // Explicit 5, 6, 5 counts switch the header to the bit-field form (3) and stack the masks from
  // the top of the word down: red at bit 11, green at bit 5, blue at bit 0. Without counts, 16
  // bits means 5-5-5 with compression 0 and the top bit unused.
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
  // The masks fill all 32 bits with red on top, so ten red bits occupy bits 22 to 31: 1023 << 22
  // is 0xFFC00000.
  MakeBitMasks(10, 11, 11, R, G, Bm);
  EXPECT_EQ(R, 0xFFC00000u);
  int32_t RB, GB, BB;
  // Set bits are counted, not the span they cover: 0xF0F0 has a hole in the middle and still gives
  // 8.
  MaskBitCounts(0xF0F0, 0x0F00, 0x1, RB, GB, BB);
  EXPECT_EQ((std::vector<int32_t>{RB, GB, BB}), (std::vector<int32_t>{8, 4, 1}));
}

TEST_F(Dibs, RowsOfTheBitmapRunTopDown) {
  TDibBitmap* B = NewDibBitmap(2, 3, 32);
  TFastDIB* D = B->DIB;
  EXPECT_EQ(B->ScanLine(0), D->ScanLines[2]);  // DIB row 2 is the top
  EXPECT_EQ(B->GetStride(), -D->RowStride);
  // The arguments are row, then column. Memory row 2 is bitmap row 0, so this pixel shows up as
  // Pixels32(0)[1].
  D->SetPixel(2, 1, MakeRGB(1, 2, 3));
  EXPECT_EQ(B->Pixels32(0)[1].R, 1);
  EXPECT_EQ(D->Image != nullptr, true);
  EXPECT_EQ(platform::CGImageGetAlphaInfo(D->Image), platform::kCGImageAlphaLast);
  EXPECT_EQ(platform::CGImageGetBytesPerRow(D->Image), 8u);
  // The platform image is laid over the DIB's own block rather than over a copy, so a pixel
  // written through the DIB needs no transfer to the image.
  EXPECT_EQ(platform::CGImageGetData(D->Image), D->Bits);
  Free(B);
  // A top-down DIB: rows in memory order, height positive in the bitmap.
  TFastDIB* T = New<TFastDIB>();
  T->SetSize(2, -3, 24);
  EXPECT_EQ(T->AbsHeight, 3);
  EXPECT_EQ(T->ScanLines.size(), 3u);
  T->SetPixel(0, 0, MakeRGB(9, 8, 7));
  // Passing true hands T to the bitmap: the test goes on reading T through its own pointer but
  // frees only TB.
  TDibBitmap* TB = NewDibBitmapFromDIB(T, true);
  EXPECT_EQ(TB->GetHeight(), 3);
  EXPECT_EQ(TB->ScanLine(0), T->ScanLines[0]);
  EXPECT_EQ(TB->Pixels24(0)[0].R, 9);
  std::vector<uint8_t> Buf(6);
  // Six bytes hold just one row of two 24-bit pixels, so the result stops at the buffer's size
  // although a larger area is asked for.
  EXPECT_EQ(TB->GetPixels(Buf, 0, 0, 2, 5), 6);
  Free(TB);
}

TEST_F(Dibs, NewBlocksAreZeroAndTheCapHolds) {
  TFastDIB* D = New<TFastDIB>();
  D->SetSize(3, 3, 24);
  // Dirties the first block, so that the zero check after the next SetSize can't pass merely
  // because nothing had been written yet.
  D->FillValue(0xABCDEF);
  EXPECT_EQ(D->GetPixel(2, 2).R, 0xAB);
  D->SetSize(4, 3, 24);
  for (int64_t I = 0; I < D->ImageSize(); ++I) ASSERT_EQ(D->Bits[I], 0);
  // At 8 bits this is only 65536 bytes, so it is the side length that gets refused, not the amount
  // of memory. A refused size leaves an empty DIB: no block, no row pointers, width 0.
  D->SetSize(65536, 1, 8);
  EXPECT_EQ(D->Bits, nullptr);
  EXPECT_TRUE(D->ScanLines.empty());
  EXPECT_EQ(D->Width(), 0);
  // Both sides are below 65536 here, but 32768 x 16385 x 4 is 2^31 + 131072 bytes, one row more
  // than 2^31, so the total size has to be checked as well.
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
  // SetPixel on a palette depth stores the index of the nearest entry, here white for 250, 250,
  // 250. Column 8 is the first pixel of the second byte, and the leftmost pixel sits in the
  // highest bit, hence 0x80.
  D->SetPixel(1, 8, MakeRGB(250, 250, 250));
  EXPECT_EQ(D->ScanLines[1][1], 0x80);
  EXPECT_EQ(D->GetPixelIndex(1, 8), 1);
  EXPECT_EQ(D->GetPixel(1, 8).G, 255);
  D->FillValue(1);
  EXPECT_EQ(D->ScanLines[0][0], 0xFF);
  D->SetSize(3, 1, 4);
  // The even column goes into the high nibble and the odd one into the low nibble, so A then 5
  // reads as 0xA5.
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
  // The two bytes form the little-endian word 0x0821: red 1 at bit 11, green 1 at bit 5, blue 1 at
  // bit 0. Widening shifts a 5-bit 1 left by three and a 6-bit 1 left by two, which gives 8, 4, 8.
  D->ScanLines[0][0] = 0x21;  // blue 1, green 1
  D->ScanLines[0][1] = 0x08;  // red 1
  C = D->GetPixel(0, 0);
  EXPECT_EQ((std::vector<int>{C.R, C.G, C.B}), (std::vector<int>{8, 4, 8}));
  D->SetPixel(5, 0, MakeRGB(1, 1, 1));  // outside the rows: nothing
  Free(D);
  // Widening repeats the bit pattern until eight bits are full, so full intensity maps to 255 and
  // not to 192. The 3-bit value 001 becomes 00100100, which is 0x24.
  EXPECT_EQ(ExpandBits(3, 2), 255);
  EXPECT_EQ(ExpandBits(1, 3), 0x24);
  const TFColorA Pal[3] = {{10, 10, 10, 0}, {0, 0, 0, 0}, {20, 20, 20, 0}};
  // The second argument is the last index to search, not a count: with 2, entry 2 can still be
  // chosen.
  EXPECT_EQ(ClosestPaletteIndex(Pal, 2, MakeRGB(15, 15, 15)), 0);  // a tie: the lower index
  EXPECT_EQ(ClosestPaletteIndex(Pal, 2, MakeRGB(19, 19, 19)), 2);
}

// Covers the calls that assert, then the ways to duplicate or reuse a DIB. The expected assertion
// output includes the unit name and a line number as well as the text.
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
  // The copy has its own block, so the two DIBs can be changed and freed independently.
  EXPECT_NE(Copy->Bits, Src->Bits);
  TFastDIB* E = nullptr;
  // A null pointer makes the helper create the DIB and store it in E. When the size and depth
  // already match, the second call keeps the block, so the pixels survive.
  EnsureDibSize(E, 2, 2, 8);
  uint8_t* Block = E->Bits;
  EnsureDibSize(E, 2, 2, 8);
  EXPECT_EQ(E->Bits, Block);
  Free(E);
  // Copies into a DIB bitmap rebuild its image over the same block.
  TDibBitmap* B = NewDibBitmap(3, 2, pfR8G8B8);
  // The bitmap takes Src over, so Src is released with From and has no Free of its own.
  TDibBitmap* From = NewDibBitmapFromDIB(Src, true);
  B->CopyFrom(From);
  EXPECT_EQ(B->DIB->GetPixel(1, 2).R, 255);  // the generic bit converter widens 31 to 255
  EXPECT_EQ(platform::CGImageGetData(B->DIB->Image), B->DIB->Bits);
  Free(B);
  Free(From);
  Free(Copy);
}

}  // namespace

// ---- DIB files and palette tools ----

#include <limits>
#include <random>
#include <set>

#include "services/kxStream.h"
#include "tests/imaging/BmpBuilder.h"

namespace {

// A memory stream that says it holds more than it gives.
class TLyingStream : public TMemoryStream {
  KX_CLASS(TLyingStream, TMemoryStream)
 public:
  // Only the reported size is raised. Reads still end at the real data, so a loader that trusts
  // the size meets a short read.
  int64_t GetSize() override { return TMemoryStream::GetSize() + Extra; }
  int64_t Extra = 0;
};

// S picks the stream class, so a test can substitute one with a different GetSize. The caller
// frees the result.
template <class S = TMemoryStream>
S* BytesStream(const std::string& Bytes) {
  auto* M = New<S>();
  M->SetBuffer({reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()});
  return M;
}

// The bytes are copied into the string before the stream that owns them is freed.
std::string Saved(TFastDIB* D) {
  TMemoryStream* M = New<TMemoryStream>();
  D->SaveToStream(M);
  std::string R(reinterpret_cast<const char*>(M->Memory().data()), M->Memory().size());
  Free(M);
  return R;
}

// The state a failed load must leave behind. Callers size the DIB to 3 x 3 at 8 bits beforehand,
// so the depth of 24 and the missing block show a real reset rather than leftovers.
void ExpectEmpty24(TFastDIB* D) {
  EXPECT_EQ(D->Width(), 0);
  EXPECT_EQ(D->Height(), 0);
  EXPECT_EQ(D->Bpp(), 24);
  EXPECT_EQ(D->Bits, nullptr);
}

TEST_F(Dibs, FilesRoundTripAtEveryDepth) {
  struct Case {
    int32_t Bpp, R, G, B, Height;
  } Cases[] = {{1, 0, 0, 0, 3}, {4, 0, 0, 0, -3}, {8, 0, 0, 0, 3},  {16, 0, 0, 0, 3},
               {16, 5, 6, 5, -3}, {24, 0, 0, 0, 3}, {32, 0, 0, 0, -3}, {32, 8, 8, 8, 3}};
  std::mt19937 Rng(7);
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::Message() << C.Bpp << " bits, height " << C.Height);
    TFastDIB* D = New<TFastDIB>();
    D->SetSizeEx(7, C.Height, C.Bpp, C.R, C.G, C.B);
    // The loop runs over ImageSize, so the gap bytes get random values too and the later memcmp
    // proves that the padding survives. Width 7 leaves such gaps, for instance 21 used bytes in a
    // 24-byte row.
    for (int64_t I = 0; I < D->ImageSize(); ++I) D->Bits[I] = uint8_t(Rng());
    if (C.Bpp <= 8)
      for (int I = 0; I < (1 << C.Bpp); ++I) D->Colors[I] = {uint8_t(I), uint8_t(3 * I), uint8_t(255 - I), 0};
    const std::string File = Saved(D);
    EXPECT_EQ(File.substr(0, 2), "BM");
    // The four bytes in front make the file start at position 4. Loading has to count its offsets
    // from the current position, not from the start of the stream.
    TMemoryStream* M = BytesStream("lead" + File);
    M->SetPosition(4);
    TFastDIB* E = New<TFastDIB>();
    ASSERT_TRUE(LoadDibFromStream(E, M, false)) << E->LastError;
    EXPECT_EQ(E->Width(), 7);
    EXPECT_EQ(E->Height(), C.Height);
    EXPECT_EQ(E->Bpp(), C.Bpp);
    EXPECT_EQ(std::vector<int>({E->RBits, E->GBits, E->BBits}), std::vector<int>({D->RBits, D->GBits, D->BBits}));
    ASSERT_EQ(E->ImageSize(), D->ImageSize());
    EXPECT_EQ(std::memcmp(E->Bits, D->Bits, size_t(D->ImageSize())), 0);
    if (C.Bpp <= 8) {
      EXPECT_EQ(std::memcmp(E->Colors, D->Colors, size_t(4 << C.Bpp)), 0);
    }
    // Saving the loaded DIB must give the same bytes again, which also covers header fields that
    // the checks above don't read.
    EXPECT_EQ(Saved(E), File);
    Free(E);
    Free(M);
    Free(D);
  }
  // An 8-bit file: pixel offset 14 + 40 + 1024, reserved words 0.
  TFastDIB* D = New<TFastDIB>();
  D->SetSize(2, 2, 8);
  const std::string F = Saved(D);
  // The trailing 8 is two rows of 2 pixels, each padded to 4 bytes.
  EXPECT_EQ(F.size(), size_t(1078 + 8));
  EXPECT_EQ(kxtest::TBytes().U32(1078).Data, F.substr(10, 4));
  EXPECT_EQ(F.substr(6, 4), std::string(4, '\0'));
  EXPECT_EQ(D->PackedDib().size(), size_t(40 + 1024 + 8));
  D->SetSizeEx(2, 2, 16, 5, 6, 5);
  // The packed form leaves out the 14-byte file header. With 5-6-5 masks it is the 40-byte info
  // header plus three 4-byte masks, then the pixels.
  EXPECT_EQ(D->PackedDib().size(), size_t(52 + 8));
  Free(D);
}

TEST_F(Dibs, ShortAndHostileFiles) {
  TFastDIB* Src = New<TFastDIB>();
  Src->SetSize(4, 2, 24);
  const std::string File = Saved(Src);  // 54 + 2 x 12 bytes
  Free(Src);

  // The stream claims 10 more bytes than it holds: the read comes back short.
  TLyingStream* Lying = BytesStream<TLyingStream>(File.substr(0, 54 + 20));
  // The stream holds 74 bytes and reports 84. The file needs 78, so a check on the reported size
  // passes and the failure comes from the read itself: 20 of the 24 pixel bytes, ending at
  // position 74.
  Lying->Extra = 10;
  TFastDIB* D = New<TFastDIB>();
  D->SetSize(3, 3, 8);
  EXPECT_FALSE(LoadDibFromStream(D, Lying, false));
  EXPECT_EQ(D->LastError, "54, read size 20 of 24, cur pos = 74");
  ExpectEmpty24(D);
  Free(Lying);

  struct Case {
    const char* What;
    std::string Bytes;
  };
  // Overwrites four bytes of a valid file in little-endian order. The offsets used are 10 for the
  // pixel offset, 14 for the header size, 18 for the width, 22 for the height and 28 for the bit
  // count. The last field is only two bytes wide, so that patch also writes the low half of the
  // compression field, with 0.
  auto Patched = [&](size_t At, uint32_t V) {
    std::string B = File;
    std::memcpy(B.data() + At, &V, 4);
    return B;
  };
  // One field or the length is wrong in each entry. The height of -2^31 matters because its
  // absolute value doesn't fit in 32 signed bits.
  const Case Cases[] = {
      {"ends after the headers", File.substr(0, 54)},
      {"a row missing", File.substr(0, 54 + 12)},
      {"height -2^31", Patched(22, uint32_t(std::numeric_limits<int32_t>::min()))},
      {"height 0", Patched(22, 0)},
      {"over the cap", Patched(18, 60000)},
      {"width -4", Patched(18, uint32_t(-4))},
      {"2 bits", Patched(28, 2)},
      {"unknown header size", Patched(14, 41)},
      {"nothing", ""},
      {"a file header only", File.substr(0, 14)},
  };
  for (const Case& C : Cases) {
    TMemoryStream* M = BytesStream(C.Bytes);
    // Fills the DIB again before each load, otherwise the empty state left by the previous case
    // would satisfy the check.
    D->SetSize(3, 3, 8);
    EXPECT_FALSE(LoadDibFromStream(D, M, false)) << C.What;
    ExpectEmpty24(D);
    Free(M);
  }
  // A pixel offset far past the end is clamped to the end: no pixels there.
  TMemoryStream* M = BytesStream(Patched(10, 0xFFFFFFF0u));
  EXPECT_FALSE(LoadDibFromStream(D, M, false));
  Free(M);
  EXPECT_FALSE(LoadDibFromFile(D, u"/nonexistent/file.bmp", false));
  ExpectEmpty24(D);
  Free(D);
}

// Y is a memory row, so for a bottom-up picture row 0 is the lowest one, which is also the first
// row in run-length data.
std::vector<int> RowIndexes(TFastDIB* D, int32_t Y) {
  std::vector<int> R;
  for (int32_t X = 0; X < D->Width(); ++X) R.push_back(D->GetPixelIndex(Y, X));
  return R;
}

TEST_F(Dibs, RunLengthFilesAreClipped) {
  TFastDIB* D = New<TFastDIB>();
  // Row 0: a run of 6 on a 4-wide row (clipped, no wrap), end of line;
  // row 1: delta 200 right (outside), run, end of line; row 2: absolute
  // block of 3 that the data cuts short.
  TMemoryStream* M =
      BytesStream(kxtest::RleFile(8, 4, 3, {6, 5, 0, 0, 0, 2, 200, 0, 2, 9, 0, 0, 1, 1, 0, 3, 7}));
  ASSERT_TRUE(LoadDibFromStream(D, M, false));
  EXPECT_EQ(RowIndexes(D, 0), (std::vector<int>{5, 5, 5, 5}));
  EXPECT_EQ(RowIndexes(D, 1), (std::vector<int>{0, 0, 0, 0}));
  // The run gives the single 1, and only the 7 of the three literal pixels is present. The rest
  // keep the zeros of the new block, and the load still counts as a success.
  EXPECT_EQ(RowIndexes(D, 2), (std::vector<int>{1, 7, 0, 0}));
  Free(M);
  // RLE4: a run from an odd position goes low nibble first; an absolute
  // block of 3 nibbles; a delta far down ends the picture.
  M = BytesStream(kxtest::RleFile(4, 5, 2, {0, 2, 1, 0, 3, 0x12, 0, 0, 0, 3, 0xAB, 0xC0, 0, 2, 0, 99, 4, 0xFF}));
  ASSERT_TRUE(LoadDibFromStream(D, M, false));
  // The delta skips column 0, then the run of 3 alternates the nibbles of 0x12 as 1, 2, 1. Column
  // 4 is never written and stays 0.
  EXPECT_EQ(RowIndexes(D, 0), (std::vector<int>{0, 1, 2, 1, 0}));
  EXPECT_EQ(RowIndexes(D, 1), (std::vector<int>{10, 11, 12, 0, 0}));
  Free(M);
  // RLE4 coded one pixel per run (two bytes a pixel, four per byte of the
  // picture) still decodes to its last row.
  std::vector<uint8_t> Single;
  // A row takes 8 x 2 + 2 = 18 encoded bytes for 4 bytes of picture, so the input is more than
  // four times the decoded size. A limit on the input derived too tightly from the picture size
  // would lose the last rows. Multiplying by 0x11 puts the same index into both nibbles.
  for (int32_t Y = 0; Y < 1000; ++Y) {
    for (int32_t X = 0; X < 8; ++X) Single.insert(Single.end(), {1, uint8_t((Y + X) % 16 * 0x11)});
    Single.insert(Single.end(), {0, 0});
  }
  Single.insert(Single.end(), {0, 1});
  M = BytesStream(kxtest::RleFile(4, 8, 1000, Single));
  ASSERT_TRUE(LoadDibFromStream(D, M, false));
  // 999 % 16 is 7, so the last row starts at index 7 and rises by one per column.
  EXPECT_EQ(RowIndexes(D, 999), (std::vector<int>{7, 8, 9, 10, 11, 12, 13, 14}));
  Free(M);
  // A header claiming a huge file: the input is bounded by the bytes present.
  std::string Huge = kxtest::RleFile(8, 2, 1, {2, 4, 0, 1});
  // Bytes 2 to 5 are the file size field, which now reads 0x7FFFFFFF.
  Huge[2] = '\xFF';
  Huge[3] = '\xFF';
  Huge[4] = '\xFF';
  Huge[5] = '\x7F';
  M = BytesStream(Huge);
  ASSERT_TRUE(LoadDibFromStream(D, M, false));
  EXPECT_EQ(RowIndexes(D, 0), (std::vector<int>{4, 4}));
  Free(M);
  Free(D);
}

TEST_F(Dibs, PaletteTools) {
  TFastDIB* D = New<TFastDIB>();
  D->SetSize(4, 1, 8);
  const TFColorA A{1, 1, 1, 0}, B{2, 2, 2, 0}, C{3, 3, 3, 0}, E{4, 4, 4, 0};
  // ShiftColors rotates the entries from First up to but not including Last towards higher
  // indexes: 1, 3, 1 swaps just entries 1 and 2. A count equal to the range length changes
  // nothing, and a negative First is ignored.
  struct Case {
    int32_t First, Last, Count;
    std::vector<TFColorA> Want;
  } Cases[] = {{0, 4, 1, {E, A, B, C}}, {0, 4, 0, {A, B, C, E}}, {0, 4, 4, {A, B, C, E}},
               {0, 4, 3, {B, C, E, A}}, {1, 3, 1, {A, C, B, E}}, {-1, 4, 1, {A, B, C, E}}};
  for (const Case& K : Cases) {
    // Restores the four entries, since the rotation works in place and would otherwise carry over
    // into the next case.
    D->Colors[0] = A, D->Colors[1] = B, D->Colors[2] = C, D->Colors[3] = E;
    D->ShiftColors(K.First, K.Last, K.Count);
    EXPECT_EQ(std::vector<TFColorA>(D->Colors, D->Colors + 4), K.Want) << K.First << " " << K.Last << " " << K.Count;
  }
  D->ShiftColors(250, 300, 10);  // outside the table: nothing
  const TFColor Ramp[] = {FRGB(0, 0, 0), FRGB(255, 255, 255)};
  // Unlike in ShiftColors, Last is included here: 0 to 2 writes three entries. The middle one is
  // 255 / 2 cut down to 127.
  D->FillColors(0, 2, Ramp);
  EXPECT_EQ(D->Colors[0], (TFColorA{0, 0, 0, 0}));
  EXPECT_EQ(D->Colors[1], (TFColorA{127, 127, 127, 0}));
  EXPECT_EQ(D->Colors[2], (TFColorA{255, 255, 255, 0}));
  D->FillColors(300, 400, Ramp);  // outside the table: nothing
  // A range that runs past the table ends at entry 255; starting there
  // leaves no ramp, only that entry, black.
  D->Colors[255] = {9, 9, 9, 0};
  D->FillColors(255, 300, Ramp);
  EXPECT_EQ(D->Colors[255], (TFColorA{0, 0, 0, 0}));
  D->FillColors(254, 300, Ramp);
  EXPECT_EQ(D->Colors[254], (TFColorA{0, 0, 0, 0}));
  EXPECT_EQ(D->Colors[255], (TFColorA{255, 255, 255, 0}));

  // CountColors by depth.
  D->FillValue(3);
  EXPECT_EQ(D->CountColors(), 1);
  D->Bits[2] = 9;
  EXPECT_EQ(D->CountColors(), 2);
  D->SetSize(16, 2, 1);
  // 0x0F holds four 0 pixels and four 1 pixels, so both indexes occur in a single byte.
  D->Bits[0] = 0x0F;
  EXPECT_EQ(D->CountColors(), 2);
  D->Bits[0] = 0;
  EXPECT_EQ(D->CountColors(), 1);
  D->SetSize(3, 2, 24);
  D->FillColor(FRGB(1, 2, 3));
  // This pixel differs from the fill in red alone, so a count that looked only at green and blue
  // would return 1.
  D->SetPixel(1, 2, FRGB(200, 2, 3));
  EXPECT_EQ(D->CountColors(), 2);
  Free(D);

  // The packed order is alpha, red, green, blue from the top byte down. SwapColorRB clears the top
  // byte, SwapColorARB keeps it, and SwapBytes32 reverses all four.
  EXPECT_EQ(FRGBA(1, 2, 3, 4), 0x04010203u);
  EXPECT_EQ(SwapColorRB(0x44112233u), 0x00332211u);
  EXPECT_EQ(SwapColorARB(0x44112233u), 0x44332211u);
  EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
}

// 24 and 32 bits against a set of the pixels' B, G, R triples: few and many
// reds, odd widths (row gaps at 24 bits), and alpha bytes that must not count.
TEST_F(Dibs, CountColorsMatchesASetOfThePixels) {
  // A fixed seed makes a failing size and palette come back on the next run.
  std::mt19937 Rng(20240611);
  TFastDIB* D = New<TFastDIB>();
  for (int32_t Bpp : {24, 32})
    for (int32_t Reds : {1, 2, 7, 256})
      for (int32_t Colours : {1, 3, 500}) {
        const int32_t W = 1 + int32_t(Rng() % 61), H = 1 + int32_t(Rng() % 23);
        D->SetSize(W, H, Bpp);
        std::vector<uint32_t> Palette(static_cast<size_t>(Colours));
        for (uint32_t& C : Palette) {
          // 73 is odd, so multiplying by it modulo 256 maps different values to different reds and
          // spreads them over the byte range.
          const uint32_t Red = uint32_t(Rng() % uint32_t(Reds)) * 73 % 256;  // Reds distinct values
          C = Red << 16 | (Rng() & 0xFFFF);
        }
        std::set<uint32_t> Seen;
        for (int32_t Y = 0; Y < H; ++Y)
          for (int32_t X = 0; X < W; ++X) {
            const uint32_t C = Palette[Rng() % Palette.size()];
            uint8_t* P = D->ScanLines[size_t(Y)] + X * (Bpp / 8);
            P[0] = uint8_t(C), P[1] = uint8_t(C >> 8), P[2] = uint8_t(C >> 16);
            if (Bpp == 32) P[3] = uint8_t(Rng());
            // Only colours actually drawn are recorded. Palette entries can coincide or never be
            // picked, so the palette's length would be the wrong expectation.
            Seen.insert(C);
          }
        EXPECT_EQ(D->CountColors(), int32_t(Seen.size())) << Bpp << " bits, " << W << " x " << H;
      }
  Free(D);
}

TEST_F(Dibs, AlphaAndBulkOperations) {
  TFastDIB* D = New<TFastDIB>();
  D->SetSize(3, 2, 32);
  // The new block has alpha 0 throughout, which FixAlpha treats as missing alpha and replaces with
  // 255.
  D->FixAlpha();
  EXPECT_EQ(D->Pixels32(1)[2].A, 255);
  D->Pixels32(0)[0] = {100, 200, 50, 128};
  D->Pixels32(0)[1] = {100, 200, 50, 0};
  // Each colour is scaled by alpha / 255: 200 x 128 / 255 is 100.4, stored as 100. With alpha 0
  // the colour is lost altogether, so the step can't be undone.
  D->Premultiply();
  EXPECT_EQ(D->Pixels32(0)[0], (TFColorA{50, 100, 25, 128}));
  EXPECT_EQ(D->Pixels32(0)[1], (TFColorA{0, 0, 0, 0}));
  EXPECT_EQ(D->Pixels32(1)[0].A, 255);
  D->SwapRB();
  EXPECT_EQ(D->Pixels32(0)[0], (TFColorA{25, 100, 50, 128}));
  D->FixAlpha();  // one alpha is non-zero: nothing changes
  EXPECT_EQ(D->Pixels32(0)[1].A, 0);

  // Alpha from a smaller and from a larger 8-bit source: the common area only.
  TFastDIB* Small = New<TFastDIB>();
  Small->SetSize(2, 1, 8);
  Small->FillValue(7);
  // Small covers columns 0 and 1 of row 0. Column 2 and the whole of row 1 lie outside it and keep
  // their 255.
  D->CopyAlphaFrom8(Small);
  EXPECT_EQ(D->Pixels32(0)[1].A, 7);
  EXPECT_EQ(D->Pixels32(0)[2].A, 255);
  EXPECT_EQ(D->Pixels32(1)[0].A, 255);
  Small->SetSize(40, 40, 8);
  Small->FillValue(9);
  D->CopyAlphaFrom8(Small);
  EXPECT_EQ(D->Pixels32(1)[2].A, 9);

  // FixAlpha off 32 bits asserts and leaves the pixels alone.
  TFastDIB* Rgb = New<TFastDIB>();
  Rgb->SetSize(4, 1, 24);
  kxtest::StdOutCapture Out;
  {
    kxtest::ExpectAssertions Expect;
    Rgb->FixAlpha();
    // Rgb has the wrong depth for an alpha source, so D keeps the 9s from the copy before.
    D->CopyAlphaFrom8(Rgb);  // not 8 bits: nothing
  }
  EXPECT_TRUE(HasAssertion(Out, "", "FastDIB", 812));
  EXPECT_EQ(Rgb->Bits[3], 0);
  EXPECT_EQ(D->Pixels32(1)[2].A, 9);

  // CopyRect from 8 bits into 24 bits writes the palette colours; clipped.
  Small->SetSize(2, 2, 8);
  Small->Colors[5] = {10, 20, 30, 0};
  Small->FillValue(5);
  Rgb->SetSize(3, 3, 24);
  // The target starts at column 2, row -1, so source row 0 falls off the top and source row 1
  // lands on picture row 0. Only column 2 fits within the width of 3, and the source has just two
  // rows, so one single pixel is written.
  Rgb->CopyRect(Small, 2, -1, 5, 5, 0, 0);
  EXPECT_EQ(Rgb->GetPixel(2, 2), (TFColor{10, 20, 30}));  // bottom-up: picture row 0 is memory row 2
  EXPECT_EQ(Rgb->GetPixel(2, 1), (TFColor{0, 0, 0}));
  EXPECT_EQ(Rgb->GetPixel(0, 2), (TFColor{0, 0, 0}));
  Rgb->CopyRect(Small, 1000, 0, 5, 5, 0, 0);  // outside: nothing

  // TakeOver: the pixels and the table move, the source goes.
  Small->Colors[5] = {1, 2, 3, 4};
  uint8_t* Block = Small->Bits;
  Rgb->TakeOver(Small);
  EXPECT_EQ(Rgb->Bits, Block);
  EXPECT_EQ(Rgb->Bpp(), 8);
  EXPECT_EQ(Rgb->Colors[5], (TFColorA{1, 2, 3, 4}));
  // The table pointer must refer to the DIB's own header after the move. If it were taken from
  // Small along with the block, it would point into an object that is gone.
  EXPECT_EQ(Rgb->Colors, Rgb->Info.bmiColors);
  EXPECT_EQ(Rgb->GetPixel(1, 1), (TFColor{1, 2, 3}));
  Free(Rgb);
  Free(D);
}

}  // namespace
