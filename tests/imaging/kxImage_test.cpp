/*
 * Checks how an image's bitmap store makes, converts and halves mip levels, who frees the bitmap
 * handed in, and how the size and rotation helpers pick or replace bitmaps. The store tests wrap a
 * small system bitmap in an image and ask the store for levels by number, format and class.
 * Because the store caches its answers, the counts and pointers checked later in a test depend on
 * the requests made before.
 */
#include "imaging/kxImage.h"

#include <gtest/gtest.h>

#include <cstring>

#include "imaging/SysImage.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

using kxtest::HasAssertion;

class Images : public kxtest::ImagingTest {};

TEST_F(Images, LevelsAreMadeOnceAndCached) {
  TSysBitmap* Base = NewSysDirectWrapper(5, 3, pfR8G8B8);
  TImage* Image = ImageFromBitmap(Base, true, u"five by three");
  TBitmapStore* Store = Image->Store;
  EXPECT_EQ(Store->RefCount(), 1);  // the image holds the only reference
  TBitmap* A = Store->GetLevelBitmap(0, pfA8R8G8B8, TSysBitmap::ClassInfo());
  ASSERT_NE(A, nullptr);
  EXPECT_NE(A, Base);
  EXPECT_EQ(A->GetPixelFormat(), pfA8R8G8B8);
  EXPECT_EQ(Store->GetLevelBitmap(0, pfA8R8G8B8, TSysBitmap::ClassInfo()), A);
  // With no class given, the base itself satisfies the request, so the level still holds two
  // bitmaps: the base and the converted one.
  EXPECT_EQ(Store->GetLevelBitmap(0, pfR8G8B8, nullptr), Base);
  EXPECT_EQ(Store->Levels[0].Count, 2);
  EXPECT_EQ(Image->GetBitmap(), Base);
  // Each level halves the one before and rounds odd sides up: 5 x 3 gives 3 x 2, then 2 x 1, then
  // 1 x 1.
  const int32_t Sizes[][2] = {{3, 2}, {2, 1}, {1, 1}};
  for (int32_t L = 1; L <= 3; ++L) {
    TBitmap* B = Store->GetLevelBitmap(L, nullptr, nullptr);
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->GetWidth(), Sizes[L - 1][0]);
    EXPECT_EQ(B->GetHeight(), Sizes[L - 1][1]);
  }
  // A class no factory link makes: reported, nil, nothing cached.
  kxtest::StdOutCapture Out;
  {
    kxtest::ExpectAssertions Expect;
    EXPECT_EQ(Store->GetLevelBitmap(0, pfA8R8G8B8, TCropBitmap::ClassInfo()), nullptr);
  }
  EXPECT_TRUE(HasAssertion(Out, "Invalid Combination Of Bitmap Parameters", "kxImage", 0));
  EXPECT_EQ(Store->Levels[0].Count, 2);
  Free(Image);  // the store goes, and with it the owned base
}

TEST_F(Images, StraightAlphaHalvesPremultiplied) {
  TSysBitmap* Base = NewSysDirectWrapper(2, 2, pfA8R8G8B8);
  // One opaque white pixel among transparent ones: averaging premultiplied
  // pixels keeps the colour white instead of darkening it.
  std::memcpy(Base->ScanLine(0), "\xFF\xFF\xFF\xFF", 4);
  TImage* Image = ImageFromBitmap(Base, true, u"");
  TBitmap* L1 = Image->Store->GetLevelBitmap(1, nullptr, nullptr);
  ASSERT_NE(L1, nullptr);
  EXPECT_EQ(L1->GetPixelFormat(), pfA8R8G8B8);
  const uint8_t* P = static_cast<TSysBitmap*>(L1)->ScanLine(0);
  // The sum is 9 * 255 = 2295, and 2295 shr 4 is 143.
  EXPECT_EQ(P[3], 143);  // (4 + 2 + 2 + 1) * 255 shr 4 with clamped reads
  EXPECT_GE(P[0], 250);
  EXPECT_EQ(GetImageSysBitmap(Image, true, true, false)->GetPixelFormat(), pfA8R8G8B8);
  EXPECT_EQ(GetImageSysBitmap(Image, true, false, true)->GetPixelFormat(), pfA8R8G8B8Premul);
  EXPECT_EQ(GetImageSysBitmap(Image, false, false, true)->GetPixelFormat(), pfR8G8B8);
  Free(Image);
}

TEST_F(Images, WrapperOwnershipAndHelpers) {
  TSysBitmap* Kept = NewSysDirectWrapper(2, 2, pfR8G8B8);
  TImage* Image = ImageFromBitmap(Kept, false, u"kept");
  TImage* Copy = Image->Clone();
  // The clone shares the store, so the store has to survive the first Free below and go with the
  // second.
  EXPECT_EQ(Copy->Store, Image->Store);
  Free(Image);
  Free(Copy);
  EXPECT_EQ(Kept->RefCount(), 1);  // not owned: still alive
  Free(Kept);
  EXPECT_EQ(ImageFromBitmap(nullptr, true, u""), nullptr);
  EXPECT_EQ(ImageFromBitmapFunc, &ImageFromBitmap);

  // Level 1 of 100 x 100 is 50 x 50, which still covers 40 x 40 but not 60 x 60, so the second
  // call stays at level 0.
  EXPECT_EQ(MipLevelForSize({100, 100}, 40, 40), 1);
  EXPECT_EQ(MipLevelForSize({100, 100}, 60, 60), 0);
  const int32_t T[] = {50, 100, 150, 200};
  // The thresholds are percentages: 0.9 is 90 and gives the entry 100 at index 1, while 500 lies
  // past the end and gives the last index of the count passed in.
  EXPECT_EQ(FindThresholdIndex(T, 4, 0.9f), 1);
  EXPECT_EQ(FindThresholdIndex(T, 4, 5.0f), 3);
  EXPECT_EQ(FindThresholdIndex(T, 2, 5.0f), 1);
}

TEST_F(Images, RotationFilters) {
  TSysBitmap* Base = NewSysDirectWrapper(2, 1, pfR8G8B8);
  std::memcpy(Base->ScanLine(0), "aaabbb", 6);
  TMipLevelResult Res{Base, false, 0};
  // Turning 2 x 1 clockwise puts the left pixel on top. The filter leaves a new bitmap that Res
  // owns, while Base stays with the test, which frees it separately.
  SysRotateCW(nullptr, Res);
  ASSERT_TRUE(Res.Owned);
  auto* R = static_cast<TSysBitmap*>(Res.Bitmap);
  EXPECT_EQ(R->GetWidth(), 1);
  EXPECT_EQ(R->ScanLine(0)[0], 'a');
  SysRotate180(nullptr, Res);
  EXPECT_EQ(static_cast<TSysBitmap*>(Res.Bitmap)->ScanLine(0)[0], 'b');
  Free(Res.Bitmap);
  Free(Base);
}

}  // namespace
