// Imaging work that several threads do at once: interning formats, asking one
// image store for levels and attachments, building the lazy tables (colour
// profile lookup, blend table, alpha reciprocals). Built and run under
// ThreadSanitizer as well.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "imaging/SysBitmapAlphaUtils.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/SysImage.h"
#include "imaging/SysJpegLoader.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kxColorProfile.h"
#include "imaging/kxIccProfiles.h"
#include "imaging/kxImage.h"
#include "tests/TestSupport.h"
#include "tests/imaging/ImagingTestSupport.h"
#include "tests/imaging/JpegTestSupport.h"

namespace {

using kxtest::OnThreads;

// Eight threads intern one new name at once (before the tests, so the object
// count of each test stays its own).
class Interning : public ::testing::Test {
 public:
  static std::vector<TPixelFormat*> Results;
  static void SetUpTestSuite() {
    Results.assign(8, nullptr);
    OnThreads(8, [](int32_t I) {
      for (int Round = 0; Round < 50; ++Round) {
        TPixelFormat* F = PixelFormatByName(u"R4G4B4A4");
        if (Round == 0) Results[size_t(I)] = F;
        GetPixelConverter(pfA8R8G8B8, F);
      }
    });
  }
};
std::vector<TPixelFormat*> Interning::Results;

TEST_F(Interning, OneNameFromEightThreadsIsOneObject) {
  ASSERT_NE(Results[0], nullptr);
  for (TPixelFormat* F : Results) EXPECT_EQ(F, Results[0]);
  EXPECT_EQ(PixelFormatByName(u"R4G4B4A4"), Results[0]);
  EXPECT_EQ(GetPixelConverter(pfA8R8G8B8, Results[0]), GetPixelConverter(pfA8R8G8B8, Results[0]));
}

class ImagingThreads : public kxtest::ImagingTest {};

class TMarker : public TRefObject {
  KX_CLASS(TMarker, TRefObject)
};

TEST_F(ImagingThreads, TwoThreadsAskOneStore) {
  TSysBitmap* Base = NewSysDirectWrapper(64, 64, pfA8R8G8B8);
  for (int32_t Y = 0; Y < 64; ++Y)
    for (int32_t I = 0; I < 256; ++I) Base->ScanLine(Y)[I] = uint8_t(Y * 7 + I);
  TImage* Image = ImageFromBitmap(Base, true, u"shared");
  TBitmapStore* Store = Image->Store;
  TBitmap* Seen[2][2][7] = {};
  OnThreads(2, [&](int32_t T) {
    // The threads walk the levels in opposite orders and ask for two formats.
    for (int32_t K = 0; K < 7; ++K) {
      const int32_t L = T == 0 ? 6 - K : K;
      Seen[T][0][L] = Store->GetLevelBitmap(L, pfA8R8G8B8Premul, nullptr);
      Seen[T][1][L] = Store->GetLevelBitmap(L, pfR8G8B8, TSysBitmap::ClassInfo());
    }
    Store->AddAttachment(New<TMarker>());
    EXPECT_NE(Store->FindAttachment(TMarker::ClassInfo()), nullptr);
  });
  for (int32_t F = 0; F < 2; ++F)
    for (int32_t L = 0; L < 7; ++L) {
      ASSERT_NE(Seen[0][F][L], nullptr) << F << " " << L;
      EXPECT_EQ(Seen[0][F][L], Seen[1][F][L]) << F << " " << L;
      EXPECT_EQ(Seen[0][F][L]->GetWidth(), 64 >> L);
    }
  TList* List = Store->LockAttachments(false);
  ASSERT_NE(List, nullptr);
  EXPECT_EQ(List->GetCount(), 2);
  Store->UnlockAttachments();
  Free(Image);  // the store releases both markers
}

std::atomic<int32_t> TransformsMade{0};
TColorTransform* MakeInvert(TColorProfile* Src, TColorProfile* Dst) {
  TransformsMade.fetch_add(1);
  return New<kxtest::TInvertTransform>(Src, Dst);
}

TEST_F(ImagingThreads, FirstConversionsThroughOneProfileBuildOneTable) {
  TColorProfile* P = ColorProfileFromString(AdobeRGBIccProfileData, u"shared profile");
  TransformsMade = 0;
  TFColor Got[4][2] = {};
  {
    kxtest::HookGuard Transform(GetColorTransform, MakeInvert);
    OnThreads(4, [&](int32_t T) {
      Got[T][0] = ConvertColor(P, TFColor{0, 0, 0});
      Got[T][1] = ConvertColor(P, TFColor{255, 255, 255});
    });
  }
  EXPECT_EQ(TransformsMade.load(), 1);
  for (int32_t T = 0; T < 4; ++T) {
    EXPECT_EQ(Got[T][0], (TFColor{255, 255, 255})) << T;
    EXPECT_EQ(Got[T][1], (TFColor{0, 0, 0})) << T;
  }
  Free(P);
}

TEST_F(ImagingThreads, LazyTablesOnFirstUseFromTwoThreads) {
  // Compositing (the blend table) and recovering alpha (the reciprocal table)
  // on two threads at once, each on its own bitmaps.
  TSysBitmap* Dst[2];
  TSysBitmap* Src[2];
  TSysBitmap* Black[2];
  TSysBitmap* White[2];
  for (int32_t T = 0; T < 2; ++T) {
    Dst[T] = NewSysDirectWrapper(16, 4, pfA8R8G8B8);
    Src[T] = NewSysDirectWrapper(16, 4, pfA8R8G8B8);
    for (int32_t Y = 0; Y < 4; ++Y)
      for (int32_t I = 0; I < 64; ++I) {
        Dst[T]->ScanLine(Y)[I] = uint8_t(I * 5 + Y);
        Src[T]->ScanLine(Y)[I] = uint8_t(255 - I * 3 - Y);
      }
    Black[T] = NewSysDirectWrapper(2, 1, pfA8R8G8B8);
    White[T] = NewSysDirectWrapper(2, 1, pfR8G8B8);
    std::memcpy(Black[T]->ScanLine(0), "\x40\x40\x40\x00\x00\x00\x00\x00", 8);
    std::memcpy(White[T]->ScanLine(0), "\xBF\xBF\xBF\xFF\xFF\xFF", 6);
  }
  // The expected composite, row by row on copies, computed afterwards.
  std::vector<uint8_t> Before(Dst[0]->ScanLine(0), Dst[0]->ScanLine(0) + 64);
  bool Done[2] = {};
  OnThreads(2, [&](int32_t T) {
    Done[T] = CompositeRect32(Dst[T], 0, 0, 16, 4, Src[T], {0, 0});
    AlphaFromBlackWhite(Black[T], White[T], 2, 1, 0x11223344);
  });
  std::vector<uint8_t> Want = Before;
  CompositeRow32(Want.data(), Src[0]->ScanLine(0), 16);
  for (int32_t T = 0; T < 2; ++T) {
    EXPECT_TRUE(Done[T]);
    EXPECT_EQ(0, std::memcmp(Dst[T]->ScanLine(0), Want.data(), 64)) << T;
    // 64 on black, 191 on white: M = 128, colour 64 * 510 div 256 = 127; the
    // transparent pixel becomes the fill.
    EXPECT_EQ(0, std::memcmp(Black[T]->ScanLine(0), "\x7F\x7F\x7F\x80\x44\x33\x22\x11", 8)) << T;
    Free(Dst[T]), Free(Src[T]), Free(Black[T]), Free(White[T]);
  }
}

// JPEG stores decode on several threads at once: each decode has its own
// decompressor and progress state; two threads asking one store are
// serialised by its level lock.
TEST_F(ImagingThreads, JpegStoresDecodeInParallel) {
  using kxtest::JpegKind;
  const JpegKind Kinds[4] = {JpegKind::Baseline, JpegKind::Progressive, JpegKind::Grey, JpegKind::Cmyk};
  TBitmapStore* Stores[4] = {};
  for (int32_t I = 0; I < 4; ++I) {
    const std::vector<uint8_t> F = kxtest::MakeFlatJpeg(80, 48, Kinds[I], 50, 100, 200);
    auto* S = New<TMemoryStream>();
    S->SetBuffer(F);
    Stores[I] = JpegImageLoader(S, u"t.jpg", true, TLoadFilter());
    ASSERT_NE(Stores[I], nullptr);
  }
  std::atomic<int32_t> Bad{0};
  OnThreads(8, [&](int32_t T) {
    TBitmapStore* Store = Stores[T % 4];
    for (int32_t K = 0; K < 4; ++K) {
      const int32_t L = T < 4 ? K : 3 - K;
      TBitmap* B = Store->GetLevelBitmap(L, nullptr, nullptr);
      if (!B || B->GetWidth() != (80 >> L) || B->GetHeight() != (48 >> L)) ++Bad;
    }
  });
  EXPECT_EQ(Bad.load(), 0);
  for (TBitmapStore* S : Stores) Free(S);
}

}  // namespace
