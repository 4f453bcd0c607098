#include "app/kxClipbrd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/kxTimer2.h"
#include "app/macos/macClipbrd.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "platform/Clock.h"
#include "platform/PasteboardInProcess.h"
#include "platform/Png.h"
#include "tests/PngTestSupport.h"
#include "tests/TestSupport.h"

namespace {

using platform::PasteboardInProcess;

// ---- the injected pasteboard, clock and platform timer ----

PasteboardInProcess* CurrentBoard = nullptr;
platform::Pasteboard* TestBoard() { return CurrentBoard; }

uint64_t NowMicros = 0;
uint64_t TestMicros() { return NowMicros; }

// The platform timer: it only keeps its settings; the test runs its ticks.
class TStandInTimer : public TCustomTimer {
  KX_CLASS(TStandInTimer, TCustomTimer)
};
TCustomTimer* NewStandInTimer() { return New<TStandInTimer>(1000); }

// Counts the change notices (event 1).
class TNoticeCounter : public TEventHandler {
  KX_CLASS(TNoticeCounter, TEventHandler)
 public:
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override {
    if (Code == TClipbrd::ChangedEvent && Data == nullptr) ++Count;
    LastSender = Sender;
  }
  int32_t Count = 0;
  TObject* LastSender = nullptr;
};

class ClipboardTest : public ::testing::Test {
 protected:
  // Converters between pixel formats are made on first use and kept: make
  // the ones the image tests use before objects are counted.
  static void SetUpTestSuite() {
    GetPixelConverter(pfA8B8G8R8, pfA8R8G8B8);
    GetPixelConverter(pfA8R8G8B8, pfA8B8G8R8);
  }
  ClipboardTest()
      : FBoardGuard(platform::GeneralPasteboardFunc, TestBoard),
        FClockGuard(platform::TestClock, TestMicros),
        FTimerGuard(AllocTimerFunc, NewStandInTimer) {}
  void SetUp() override {
    CurrentBoard = &Board;
    NowMicros = 1000000;
    Clip = New<TClipboard>();
    Notices = New<TNoticeCounter>();
    Clip->Subscribe(TClipbrd::ChangedEvent, Notices);
  }
  void TearDown() override {
    Free(Clip);
    Free(Notices);
    CurrentBoard = nullptr;
    kxTimer2_Final();  // the next test makes its own multiplexer
  }
  // Lets Ms milliseconds pass, the platform timer firing when it is on.
  void Pass(int32_t Ms) {
    NowMicros += uint64_t(Ms) * 1000;
    if (TimerOn()) SharedMultiTimer()->GetTimer()->DoTimer();
  }
  // The shared platform timer runs while some timer record is enabled.
  bool TimerOn() { return SharedMultiTimer() && SharedMultiTimer()->GetTimer()->GetEnabled(); }

  PasteboardInProcess Board;
  TClipboard* Clip = nullptr;
  TNoticeCounter* Notices = nullptr;

 private:
  THookGuard<platform::GeneralPasteboardProc> FBoardGuard;
  THookGuard<platform::TTestClock> FClockGuard;
  THookGuard<TAllocTimerFunc> FTimerGuard;
};

TEST_F(ClipboardTest, FirstCheckReportsAChangeOnce) {
  EXPECT_TRUE(Clip->CheckChanged());
  EXPECT_EQ(Notices->Count, 1);
  EXPECT_EQ(Notices->LastSender, Clip);
  EXPECT_FALSE(Clip->CheckChanged());
  // A change made by another writer is seen by the next check.
  Board.SetString(u"elsewhere", platform::PasteboardTypeString);
  EXPECT_TRUE(Clip->CheckChanged());
  EXPECT_FALSE(Clip->CheckChanged());
  EXPECT_EQ(Notices->Count, 2);
}

TEST_F(ClipboardTest, PutsWithinOnePeriodGiveOneNotice) {
  ASSERT_TRUE(Clip->CheckChanged());
  Notices->Count = 0;
  Clip->SetText(u"one");
  Pass(40);
  Clip->SetText(u"two");
  EXPECT_EQ(Notices->Count, 0);  // nothing before the tick
  Pass(60);
  Pass(100);
  Pass(100);
  EXPECT_EQ(Notices->Count, 1);
  EXPECT_FALSE(TimerOn());  // the timer runs only while a check is pending
  EXPECT_EQ(Clip->GetText(), u"two");
  // The poll finds nothing new afterwards.
  EXPECT_FALSE(Clip->CheckChanged());
  Clip->SetText(u"three");
  Pass(100);
  EXPECT_EQ(Notices->Count, 2);
}

// Freed with a check pending, the clipboard takes its event off the shared
// timer (the multiplexer would report it at its own end otherwise).
TEST_F(ClipboardTest, DisposeStopsTheCheckTimer) {
  Clip->SetText(u"pending");
  ASSERT_NE(SharedMultiTimer(), nullptr);
  EXPECT_EQ(SharedMultiTimer()->GetEventCount(), 1);
  Free(Clip);
  Clip = nullptr;
  EXPECT_EQ(SharedMultiTimer()->GetEventCount(), 0);
  EXPECT_FALSE(TimerOn());
}

TEST_F(ClipboardTest, TextAndFormats) {
  // Characters outside the BMP, an empty text and a lone surrogate come back unchanged.
  const std::u16string Texts[] = {u"hello", u"\U0001F600 a \U00010348", u"", std::u16string(1, char16_t(0xD800))};
  for (const std::u16string& T : Texts) {
    Clip->SetText(T);
    EXPECT_EQ(Clip->GetText(), T);
  }
  Clip->SetText(u"hello");
  EXPECT_TRUE(Clip->HasFormat(u"lo"));
  EXPECT_TRUE(Clip->HasFormat(u"hello"));
  EXPECT_FALSE(Clip->HasFormat(u"xyz"));
  EXPECT_FALSE(Clip->HasFormat(u""));  // an empty format occurs nowhere
  bool Answer = false;
  EXPECT_TRUE(Clip->HasFormat(u"ell", Answer));
  EXPECT_TRUE(Answer);
  EXPECT_TRUE(Clip->HasFormat(u"ELL", Answer));
  EXPECT_FALSE(Answer);
}

// A W x H bitmap in A8R8G8B8 (memory B, G, R, A) with the given pixels, top row first.
TImage* ImageOf(int32_t W, int32_t H, const std::vector<TFColorA>& Pixels) {
  auto* Bmp = New<TDirectBitmap>(W, H, pfA8R8G8B8);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) Bmp->Pixels32[size_t(Y)][size_t(X)] = Pixels[size_t(Y * W + X)];
  return ImageFromBitmapFunc(Bmp, true, u"src");
}

TEST_F(ClipboardTest, ImagesRoundTripExactly) {
  // Four colours and four alphas: red, green / blue, white (B, G, R, A fields).
  const std::vector<TFColorA> Pixels = {{0, 0, 255, 255}, {0, 255, 0, 128}, {255, 0, 0, 64}, {255, 255, 255, 1}};
  TRef<TImage> Src = TRef<TImage>::Adopt(ImageOf(2, 2, Pixels));
  EXPECT_TRUE(Clip->SetImage(Src.Get()));

  // On the pasteboard: PNG rows top first, each pixel red, green, blue, alpha.
  std::vector<uint8_t> Data;
  ASSERT_TRUE(Board.DataForType(platform::PasteboardTypePng, Data));
  platform::PngImage Png;
  ASSERT_TRUE(platform::DecodePng(Data, 100, 100, Png));
  EXPECT_EQ(Png.Rgba, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 64, 255, 255, 255, 1}));

  TRef<TImage> Got = TRef<TImage>::Adopt(Clip->GetImage());
  ASSERT_TRUE(Got);
  EXPECT_EQ(Got->Params.Name, u"CocoaClipboardImage");
  TBitmap* Bmp = Got->GetBitmap();
  ASSERT_NE(Bmp, nullptr);
  EXPECT_EQ(Bmp->GetPixelFormat(), pfA8B8G8R8);
  ASSERT_EQ(Bmp->GetWidth(), 2);
  ASSERT_EQ(Bmp->GetHeight(), 2);
  for (int32_t Y = 0; Y < 2; ++Y) {
    uint8_t Row[8];
    ASSERT_EQ(Bmp->GetPixels(Row, 0, 0, Y, 2), 8);
    EXPECT_EQ(std::vector<uint8_t>(Row, Row + 8),
              std::vector<uint8_t>(Png.Rgba.begin() + Y * 8, Png.Rgba.begin() + Y * 8 + 8))
        << "row " << Y;
  }
  // Put again, the image read back gives the same bytes: nothing is swapped or flipped twice.
  EXPECT_TRUE(Clip->SetImage(Got.Get()));
  std::vector<uint8_t> Again;
  ASSERT_TRUE(Board.DataForType(platform::PasteboardTypePng, Again));
  platform::PngImage Png2;
  ASSERT_TRUE(platform::DecodePng(Again, 100, 100, Png2));
  EXPECT_EQ(Png2.Rgba, Png.Rgba);

  // SetBitmap: the bitmap stays the caller's.
  auto* Bmp3 = New<TDirectBitmap>(3, 1, pfA8R8G8B8);
  EXPECT_TRUE(Clip->SetBitmap(Bmp3, u"b"));
  EXPECT_EQ(Bmp3->RefCount(), 1);
  Free(Bmp3);
  TRef<TImage> Got3 = TRef<TImage>::Adopt(Clip->GetImage());
  EXPECT_EQ(Got3->GetBitmap()->GetWidth(), 3);
}

TEST_F(ClipboardTest, EmptyImagesAreRefused) {
  const int32_t Count = Board.ChangeCount();
  auto* Empty = New<TSysBitmap>(TSize{0, 3}, pfA8R8G8B8, TScanLines(3, nullptr), 0);
  TRef<TImage> Img = TRef<TImage>::Adopt(ImageFromBitmapFunc(Empty, true, u"e"));
  EXPECT_FALSE(Clip->SetImage(Img.Get()));
  EXPECT_FALSE(Clip->SetImage(nullptr));
  EXPECT_EQ(Board.ChangeCount(), Count);
  EXPECT_FALSE(TimerOn());
}

void ExpectEmptyImage(TImage* Img) {
  ASSERT_NE(Img, nullptr);
  EXPECT_EQ(Img->Params.Size.CX, 0);
  EXPECT_EQ(Img->Params.Size.CY, 0);
  Free(Img);
}

TEST_F(ClipboardTest, NoImageGivesAnEmptyImage) {
  ExpectEmptyImage(Clip->GetImage());
  Clip->SetText(u"text only");
  ExpectEmptyImage(Clip->GetImage());
}

// ---- hostile image data from other programs ----

using kxtest::PutBigEndian32;

// A valid PNG's header with another size, its CRC made right again, so only
// the size check can refuse it.
std::vector<uint8_t> WithSize(std::vector<uint8_t> Png, uint32_t W, uint32_t H) {
  PutBigEndian32(Png, 16, W);
  PutBigEndian32(Png, 20, H);
  kxtest::FixPngChunkCrc(Png, 8);
  return Png;
}

TEST_F(ClipboardTest, HostileImageDataGivesAnEmptyImage) {
  const uint8_t Pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::vector<uint8_t> Good;
  ASSERT_TRUE(platform::EncodePng(Pixels, 2, 2, 8, Good));
  ASSERT_EQ(WithSize(Good, 2, 2), Good);  // the CRC helper agrees with libpng

  std::vector<uint8_t> BadCrc = Good;
  ASSERT_GE(BadCrc.size(), 61u);  // signature, header, at least 4 data bytes, end
  BadCrc[BadCrc.size() - 20] ^= 0x55;  // inside the image data
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Data;
  };
  const TCase Cases[] = {
      {"truncated", std::vector<uint8_t>(Good.begin(), Good.begin() + ptrdiff_t(Good.size() / 2))},
      {"over the pixel cap", WithSize(Good, 65535, 65535)},
      {"at the cap, data missing", WithSize(Good, 16384, 16384)},
      {"side over 65535", WithSize(Good, 70000, 1)},
      {"zero width", WithSize(Good, 0, 2)},
      {"zero height", WithSize(Good, 2, 0)},
      {"bad CRC", BadCrc},
      {"signature only", std::vector<uint8_t>(Good.begin(), Good.begin() + 8)},
      {"no PNG", {'h', 'e', 'l', 'l', 'o'}},
      {"empty", {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Board.SetData(C.Data, platform::PasteboardTypePng);
    kxtest::AllocationMeter Meter;
    TImage* Img = Clip->GetImage();
    // The header is checked before the pixels are allocated; only a size
    // within the cap may be allocated (4 bytes a pixel).
    if (kxtest::AllocationMeter::Available()) {
      const bool AtCap = std::string(C.Name) == "at the cap, data missing";
      EXPECT_LE(Meter.Peak(), AtCap ? int64_t(16384) * 16384 * 4 + (1 << 20) : int64_t(1) << 20);
    }
    ExpectEmptyImage(Img);
  }
}

TEST(ClipboardModuleTest, InitMakesTheClipboard) {
  ASSERT_NE(Clipboard, nullptr);
  EXPECT_TRUE(Clipboard->InheritsFrom(TClipboard::ClassInfo()));
  // A second init replaces the instance (the old one is freed: the leak
  // report stays empty).
  TClipbrd* Old = Clipboard;
  macClipbrd_Init();
  EXPECT_NE(Clipboard, nullptr);
  (void)Old;
}

}  // namespace
