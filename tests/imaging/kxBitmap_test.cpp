/*
 * Checks how bitmaps are made, copied, read, filled and converted. Creation goes through
 * AllocBitmap, a global function pointer to the head of a chain of factories, so a test that
 * changes it must put it back for those that follow. TDirectBitmap is examined most closely
 * because its pixel rows can be set and compared directly. Bad arguments are expected to raise an
 * assertion with a known message and number and to leave buffers untouched.
 */
#include "imaging/kxBitmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "imaging/FastDIB.h"
#include "imaging/SysBitmap.h"
#include "imaging/TileBitmap.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

using kxtest::HasAssertion;

class Bitmaps : public kxtest::ImagingTest {};

// A request for a base class such as TObject is answered by the head of the chain with a
// TDibBitmap. A nil class gets the TSysDirectWrapper instead, and a class no link makes yields
// null without an assertion being expected.
TEST_F(Bitmaps, FactoryChainPicksTheClass) {
  struct Case {
    TClass Asked;
    TClass Made;  // nil: no link makes it
  } Cases[] = {
      {nullptr, TSysDirectWrapper::ClassInfo()},
      {TBitmap::ClassInfo(), TDibBitmap::ClassInfo()},
      {TSysBitmap::ClassInfo(), TDibBitmap::ClassInfo()},
      {TRefObject::ClassInfo(), TDibBitmap::ClassInfo()},
      {TObject::ClassInfo(), TDibBitmap::ClassInfo()},
      {TDibBitmap::ClassInfo(), TDibBitmap::ClassInfo()},
      {TSysDirectWrapper::ClassInfo(), TSysDirectWrapper::ClassInfo()},
      {TDirectBitmap::ClassInfo(), TDirectBitmap::ClassInfo()},
      {TCropBitmap::ClassInfo(), nullptr},
      {TRefBitmap::ClassInfo(), nullptr},
      {TTileBitmap::ClassInfo(), nullptr},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Asked ? C.Asked->Name : "nil");
    TBitmap* B = AllocBitmap(3, 2, pfA8R8G8B8, C.Asked, nullptr, {});
    // Compares the exact class, so a descendant of the wanted class would fail.
    EXPECT_EQ(B ? B->ClassType() : nullptr, C.Made);
    if (B) {
      EXPECT_EQ(B->GetWidth(), 3);
      EXPECT_EQ(B->GetHeight(), 2);
      EXPECT_EQ(B->GetPixelFormat(), pfA8R8G8B8);
    }
    Free(B);
  }
}

TEST_F(Bitmaps, FinalisationRestoresTheChain) {
  ASSERT_EQ(AllocBitmap, &DibAllocBitmap);
  // Links are taken off in the reverse order of their setup, each one putting back the function
  // that was there before it.
  FastDIB_Final();
  EXPECT_EQ(AllocBitmap, &SysAllocBitmap);
  SysBitmap_Final();
  EXPECT_EQ(AllocBitmap, &DirectAllocBitmap);
  EXPECT_EQ(AllocBitmap(2, 2, pfY8, nullptr, nullptr, {}), nullptr);  // nil class: no link left for it
  // The chain is global to the process, so it is rebuilt here: Sys first and Dib last, which makes
  // DibAllocBitmap the head again.
  SysBitmap_Init();
  FastDIB_Init();
  EXPECT_EQ(AllocBitmap, &DibAllocBitmap);
}

// The six coordinates are changed in place. The last two cases use widths near the 32-bit limit: 2
// + 2147483647 does not fit in int32_t, yet the result must still be cut to 3 columns.
TEST(ClipCopyRect, CasesAgainstBothSizes) {
  struct Case {
    // What is cut on one side moves the other. In the first case DX = -3 becomes 0, SX becomes 3,
    // and the width falls from 10 to 7 and then to the 5 the destination has. In the second, SX =
    // -4 pushes DX to 4 and leaves 6 columns.
    int32_t DX, DY, W, H, SX, SY;
    TSize Dst, Src;
    bool Ok;
    // Expected values after clipping. They are not compared when Ok is false, so the refused cases
    // leave them at zero.
    int32_t WDX = 0, WDY = 0, WW = 0, WH = 0, WSX = 0, WSY = 0;
  } Cases[] = {
      {-3, -2, 10, 10, 0, 0, {5, 5}, {20, 20}, true, 0, 0, 5, 5, 3, 2},
      {0, 0, 10, 10, -4, 0, {20, 20}, {8, 8}, true, 4, 0, 6, 8, 0, 0},
      {5, 0, 2, 2, 0, 0, {5, 5}, {8, 8}, false},
      {-2, 0, 2, 2, 0, 0, {5, 5}, {8, 8}, false},
      {0, 0, 3, 3, 8, 0, {5, 5}, {8, 8}, false},
      {0, 0, 3, 3, 0, -3, {5, 5}, {8, 8}, false},
      {1, 1, 100, 100, 6, 6, {50, 50}, {8, 8}, true, 1, 1, 2, 2, 6, 6},
      {-2147483647, 0, 2147483647, 1, 0, 0, {5, 5}, {5, 5}, false},
      {2, 2, 2147483647, 2147483647, 0, 0, {5, 5}, {5, 5}, true, 2, 2, 3, 3, 0, 0},
  };
  for (const Case& C : Cases) {
    int32_t DX = C.DX, DY = C.DY, W = C.W, H = C.H, SX = C.SX, SY = C.SY;
    ASSERT_EQ(ClipCopyRect(DX, DY, W, H, SX, SY, C.Dst, C.Src), C.Ok) << C.DX << ' ' << C.SX;
    if (!C.Ok) continue;
    EXPECT_EQ((std::vector<int32_t>{DX, DY, W, H, SX, SY}),
              (std::vector<int32_t>{C.WDX, C.WDY, C.WW, C.WH, C.WSX, C.WSY}));
  }
}

TEST_F(Bitmaps, DirectCopyConvertsAndClips) {
  TDirectBitmap* Src = New<TDirectBitmap>(3, 2, pfR8G8B8);
  // The fields are in the order blue, green, red, so this pixel reads as 0xFF1E140A once
  // converted.
  Src->Pixels24[1][2] = {10, 20, 30};
  TDirectBitmap* Dst = New<TDirectBitmap>(3, 2, pfA8R8G8B8);
  Dst->CopyFrom(Src);
  EXPECT_EQ(ColorOf(Dst->Pixels32[1][2]), 0xFF1E140Au);
  EXPECT_EQ(ColorOf(Dst->Pixels32[0][0]), 0xFF000000u);  // every alpha 255
  // A marker colour for all pixels, so the copies below show exactly which ones they touched.
  FillBitmapRect(Dst, {0, 0, 3, 2}, 0x11223344);
  Dst->CopyRect({5, 5, 8, 8}, Src, {0, 0});  // wholly outside
  // Fills columns 1 and 2 of row 0 from source (1, 1) and (2, 1). The marked source pixel thus
  // arrives at column 2, and column 0 keeps the marker.
  Dst->CopyRect({1, 0, 3, 1}, Src, {1, 1});
  EXPECT_EQ(ColorOf(Dst->Pixels32[0][0]), 0x11223344u);
  EXPECT_EQ(ColorOf(Dst->Pixels32[0][2]), 0xFF1E140Au);
  // The same format copies whole pixels, alpha included.
  TDirectBitmap* Same = New<TDirectBitmap>(3, 2, pfA8R8G8B8);
  Same->CopyFrom(Dst);
  EXPECT_EQ(Same->Pixels32, Dst->Pixels32);
  // Wider pixels (byte rows): the destination column counts in pixels.
  TDirectBitmap* Wide = New<TDirectBitmap>(3, 1, pfA16R16G16B16);
  // A pixel here takes 8 bytes, so column 1 starts at byte 8. Each 8-bit channel is widened by
  // repeating its byte, which maps 255 to 65535.
  Wide->CopyRect({1, 0, 2, 1}, Dst, {2, 0});
  EXPECT_EQ(Wide->Pixels8[0], (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 20, 20, 30, 30, 255, 255,
                                                      0, 0, 0, 0, 0, 0, 0, 0}));
  TBitmap* Clone = Dst->Clone();
  ASSERT_NE(Clone, nullptr);
  EXPECT_STREQ(Clone->ClassName(), "TDirectBitmap");
  EXPECT_EQ(static_cast<TDirectBitmap*>(Clone)->Pixels32, Dst->Pixels32);
  for (TBitmap* B : {static_cast<TBitmap*>(Src), static_cast<TBitmap*>(Dst), static_cast<TBitmap*>(Same),
                     static_cast<TBitmap*>(Wide), Clone})
    Free(B);
}

TEST_F(Bitmaps, DirectGetPixelsChecks) {
  TDirectBitmap* B = New<TDirectBitmap>(5, 2, pfR8G8B8);
  B->Pixels24[0][3] = {1, 2, 3};
  B->Pixels24[0][4] = {4, 5, 6};
  std::vector<uint8_t> Buf(40, 0xEE);
  // Ten pixels are asked for, but only columns 3 and 4 remain in the row: the run is shortened to
  // 2 pixels and the result is 2 * 3 = 6 bytes. The byte after them must stay 0xEE.
  EXPECT_EQ(B->GetPixels(Buf, 1, 3, 0, 10), 6);
  EXPECT_EQ(Buf[0], 0xEE);
  EXPECT_EQ((std::vector<uint8_t>(Buf.begin() + 1, Buf.begin() + 8)), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0xEE}));
  // X equal to the width is an empty run, not an error, unlike the X = -1 case below.
  EXPECT_EQ(B->GetPixels(Buf, 0, 5, 0, 1), 0);
  struct Case {
    // A buffer of 5 bytes is too short for 2 pixels of 3 bytes. At offset 38 one pixel would end
    // at byte 41 of 40.
    size_t BufLen;
    int32_t Offset, X, Y, Count;
    const char* Message;
    int Line;
  } Cases[] = {
      {40, 0, -1, 0, 1, "TDirectBitmap.GetPixels (X,Y) out of Bitmap.Size", 201},
      {40, 0, 0, 2, 1, "TDirectBitmap.GetPixels (X,Y) out of Bitmap.Size", 201},
      {40, -1, 0, 0, 1, "TDirectBitmap.GetPixels - Offset out of Bounds", 205},
      {5, 0, 0, 0, 2, "TDirectBitmap.GetPixels - Not Enought Pixel Buffer Space", 212},
      {40, 38, 0, 0, 1, "TDirectBitmap.GetPixels - Not Enought Pixel Buffer Space", 212},
  };
  for (const Case& C : Cases) {
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    std::vector<uint8_t> Short(C.BufLen, 0xEE);
    EXPECT_EQ(B->GetPixels(Short, C.Offset, C.X, C.Y, C.Count), 0);
    // A refused read must not write even part of the pixels.
    EXPECT_EQ(Short, std::vector<uint8_t>(C.BufLen, 0xEE));
    EXPECT_TRUE(HasAssertion(Out, C.Message, "kxBitmap", C.Line)) << Out.Text();
  }
  // The typed forms need the whole run inside the row and the buffer.
  std::vector<TFColor> Px(3, TFColor{9, 9, 9});
  {
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    // Three pixels from column 3 would pass the row's end at 5. The typed getters refuse such a
    // run, where GetPixels shortens it.
    B->GetPixels24(Px, 0, 3, 0, 3);
    // Offset 1 plus 3 pixels needs 4 entries and the buffer has 3.
    B->GetPixels24(Px, 1, 0, 0, 3);
    std::vector<uint8_t> Bytes(3);
    // The 1-byte getter does not accept a 3-byte format.
    B->GetPixels8(Bytes, 0, 0, 0, 1);
    EXPECT_TRUE(HasAssertion(Out, "TDirectBitmap.GetPixels24 out of Bitmap.Size", "kxBitmap", 234));
    EXPECT_TRUE(HasAssertion(Out, "TDirectBitmap.GetPixels24 - Out of Pixel Buffer Bounds", "kxBitmap", 238));
    EXPECT_TRUE(HasAssertion(Out, "", "kxBitmap", 230));
  }
  EXPECT_EQ(Px[0].B, 9);
  B->GetPixels24(Px, 1, 3, 0, 2);
  EXPECT_EQ(Px[2].R, 6);
  Free(B);
}

// New still returns an object when the arguments are refused. It is left with size 0 and no rows,
// reads from it give 0 bytes, and it must be freed like any other.
TEST_F(Bitmaps, DirectCreateRefusesBadSizes) {
  struct Case {
    int32_t W, H;
    bool Format;
    // The last case keeps both sides within 65535, so it is the area, 32768 * 16385 pixels, that
    // is refused.
    int Line;
  } Cases[] = {{0, 5, true, 121}, {5, -1, true, 122}, {5, 5, false, 123}, {65536, 1, true, 126},
               {32768, 16385, true, 126}};
  for (const Case& C : Cases) {
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    TDirectBitmap* B = New<TDirectBitmap>(C.W, C.H, C.Format ? pfY8 : nullptr);
    EXPECT_TRUE(HasAssertion(Out, "", "kxBitmap", C.Line));
    EXPECT_EQ(B->GetWidth(), 0);
    EXPECT_EQ(B->GetHeight(), 0);
    EXPECT_TRUE(B->Pixels8.empty());
    std::vector<uint8_t> Buf(4);
    EXPECT_EQ(B->GetPixels(Buf, 0, 0, 0, 1), 0);
    Free(B);
  }
}

TEST_F(Bitmaps, FillsByPixelSize) {
  TDirectBitmap* Y = New<TDirectBitmap>(4, 3, pfY8);
  // The rectangle is cut to columns 0 and 1 of rows 1 and 2. The colour's parts are 48, 96 and
  // 144, and their mean, 96, is what the grey pixel holds.
  FillBitmapRect(Y, {-5, 1, 2, 9}, 0xFF306090);
  EXPECT_EQ(Y->Pixels8[1][1], 96);
  EXPECT_EQ(Y->Pixels8[1][2], 0);
  EXPECT_EQ(Y->Pixels8[0][0], 0);
  TDirectBitmap* C = New<TDirectBitmap>(2, 2, pfA8R8G8B8);
  FillBitmapRect(C, {0, 0, 2, 2}, 0x80102030);
  // Only the alpha byte changes: pixel (1, 1) keeps its colour, and column 0 lies outside the
  // rectangle.
  FillBitmapAlpha(C, {1, 0, 5, 5}, 7);
  EXPECT_EQ(ColorOf(C->Pixels32[0][0]), 0x80102030u);
  EXPECT_EQ(ColorOf(C->Pixels32[1][1]), 0x07102030u);
  TDirectBitmap* P = New<TDirectBitmap>(2, 2, pfA8R8G8B8Premul);
  FillBitmapAlpha(P, {0, 0, 2, 2}, 7);  // other formats untouched
  EXPECT_EQ(P->Pixels32[0][0].A, 0);
  Free(Y);
  Free(C);
  Free(P);
}

TEST_F(Bitmaps, HelpersAndProgress) {
  // The area counts as well as the sides: 65535 * 4096 = 268431360 pixels pass, and one more row
  // does not.
  EXPECT_TRUE(BitmapSizeAllowed(65535, 4096));
  EXPECT_FALSE(BitmapSizeAllowed(65535, 4097));
  EXPECT_FALSE(BitmapSizeAllowed(-1, 1));
  TBitmap* B = NewBitmap(2, 2, pfY8);
  ASSERT_NE(B, nullptr);
  EXPECT_STREQ(B->ClassName(), "TSysDirectWrapper");
  // Asking for an ancestor is enough, since the object is a TSysDirectWrapper. The two calls below
  // fail on the format and on the class.
  EXPECT_TRUE(BitmapMatches(B, pfY8, TSysBitmap::ClassInfo()));
  EXPECT_FALSE(BitmapMatches(B, pfA8, nullptr));
  EXPECT_FALSE(BitmapMatches(B, nullptr, TDirectBitmap::ClassInfo()));
  // Without a handler the answer is true, meaning go on.
  EXPECT_TRUE(B->DoProgress(0.5f));
  // Remembers the last fraction and answers false. It is bound by address, so it must outlive the
  // calls made through both bitmaps.
  struct Stop {
    float Last = -1;
    bool Answer(float F) {
      Last = F;
      return false;
    }
  } S;
  B->OnProgress = TOnBitmapProgress::Bind<&Stop::Answer>(&S);
  EXPECT_FALSE(B->DoProgress(0.25f));
  EXPECT_EQ(S.Last, 0.25f);
  TBitmap* Copy = ConvertBitmap(B, pfA8R8G8B8, TDirectBitmap::ClassInfo(), {});
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(Copy->GetPixelFormat(), pfA8R8G8B8);
  // The conversion passes the source's handler on to the new bitmap.
  EXPECT_TRUE(Copy->OnProgress == B->OnProgress);
  Free(Copy);
  Free(B);
  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  EXPECT_EQ(ConvertBitmap(nullptr, pfY8, nullptr, {}), nullptr);
  EXPECT_TRUE(HasAssertion(Out, "", "kxBitmap", 340));
  {
    // With no factory installed, NewBitmap reports the missing hook and returns null instead of
    // calling through it. The braces limit how long the hook is gone.
    kxtest::HookGuard NoFactory(AllocBitmap, nullptr);
    EXPECT_EQ(NewBitmap(1, 1, pfY8), nullptr);
  }
  EXPECT_TRUE(HasAssertion(Out, "AllocBitmap function not Registered", "kxBitmap", 331));
}

}  // namespace
