// The video source registry: without an opener nothing opens and facts stay
// empty; with a fake opener, facts are cached by path and modification time
// (first entry wins, a new time a new key, growth 16 -> 32); the duration and
// the large-picture test.
#include "imaging/kxVideoSource.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/kxLists.h"
#include "services/jdFileStream.h"
#include "tests/TestSupport.h"
#include "tests/imaging/VideoTestKit.h"

using kxtest::U16;

namespace {

TEST(VideoDurationTest, DividesRoundsAndClamps) {
  struct TCase {
    int32_t Units;
    double PerSecond;
    int64_t Want;
  };
  constexpr int64_t Max = std::numeric_limits<int64_t>::max();
  constexpr int64_t Min = std::numeric_limits<int64_t>::min();
  const TCase Cases[] = {
      {2997, 29.97, 100000},
      {1, 0, 0},
      {1, -25, 0},
      {1, std::nan(""), 0},
      {1, 2000, 0},   // 0.5 ms: ties to even
      {3, 2000, 2},   // 1.5 ms
      {1, 1e-300, Max},  // beyond 64 bits: clamped
      {-1, 1e-300, Min},
      {2147483647, 1e-12, Max},
      {1, std::numeric_limits<double>::denorm_min(), Max},
  };
  for (const TCase& C : Cases) {
    TVideoParams P;
    P.DurationUnits = C.Units;
    P.UnitsPerSecond = C.PerSecond;
    EXPECT_EQ(VideoDurationMs(P), C.Want) << C.Units << " / " << C.PerSecond;
  }
}

TEST(VideoParamsTest, LargeH264NeedsTheExactCodecAndMoreThan920000Pixels) {
  struct TCase {
    int32_t W, H;
    std::u16string Codec;
    bool Want;
  };
  const TCase Cases[] = {
      {1280, 720, u"H264", true},  {1280, 718, u"H264", false}, {1920, 1080, u"h264", false},
      {65536, 65536, u"H264", true},  // 2^32 pixels: counted in 64 bits
      {920001, 1, u"H264", true},  {920000, 1, u"H264", false}, {1280, 720, u"H265", false},
  };
  for (const TCase& C : Cases) {
    TVideoParams P;
    P.Size = {C.W, C.H};
    P.Codec = C.Codec;
    EXPECT_EQ(IsLargeH264(P), C.Want) << C.W << " x " << C.H;
  }
}

class VideoSourceTest : public kxtest::TempFolderTest {
 protected:
  void SetUp() override {
    kxtest::TempFolderTest::SetUp();
    ClearVideoCache();
    kxtest::FakeVideoOpener::Reset();
  }
  void TearDown() override {
    ClearVideoCache();
    kxtest::TempFolderTest::TearDown();
  }
  // A file with the given modification time (seconds since the epoch).
  UnicodeString File(const std::string& Name, int64_t MTime = 1700000000) {
    const std::string Path = Root + "/" + Name;
    kxtest::WriteFileText(Path, "video");
    kxtest::SetModificationTime(Path, MTime);
    return U16(Path);
  }
};

TEST_F(VideoSourceTest, WithoutAnOpenerNothingOpensAndFactsStayEmpty) {
  ASSERT_FALSE(VideoOpenFunc);  // nothing in the system installs one
  const UnicodeString F = File("a.mov");
  TVideoParams P;
  P.Codec = u"x";
  P.DurationUnits = 7;
  GetVideoParams(P, F);
  EXPECT_EQ(P.Codec, u"");
  EXPECT_EQ(P.DurationUnits, 0);
  EXPECT_EQ(P.Size.CX, 0);
  EXPECT_EQ(P.UnitsPerSecond, 0);

  int32_t Disposed = 0;
  auto* S = kxtest::NewCountedStream(F, &Disposed);
  EXPECT_EQ(OpenVideoSource(S, true, F), nullptr);
  EXPECT_EQ(Disposed, 1);  // the owned stream was released
  EXPECT_EQ(VideoCacheCount(), 0);

  // A filter that declines: the opener is not asked.
  THookGuard<TVideoOpenFunc> Open(VideoOpenFunc, kxtest::FakeVideoOpener::Open);
  THookGuard<TVideoCanOpenFunc> Can(VideoCanOpenFunc, [](const UnicodeString&) { return false; });
  S = kxtest::NewCountedStream(F, &Disposed);
  EXPECT_EQ(OpenVideoSource(S, true, F), nullptr);
  EXPECT_EQ(Disposed, 2);
  EXPECT_EQ(kxtest::FakeVideoOpener::Calls.load(), 0);
  GetVideoParams(P, U16(Root + "/missing.mov"));
  EXPECT_EQ(P.Codec, u"");
}

TEST_F(VideoSourceTest, FactsAreCachedByPathAndTimeAndTheFirstEntryWins) {
  THookGuard<TVideoOpenFunc> Open(VideoOpenFunc, kxtest::FakeVideoOpener::Open);
  const UnicodeString F = File("clip.mov", 1703441109);  // 24.12.2023 18:05:09 UTC
  const std::string Key = VideoCacheKey(F);
  // The local time the key shows depends on the zone; its form does not.
  const std::string Prefix = kxtest::Narrow(F) + ":";
  ASSERT_EQ(Key.compare(0, Prefix.size(), Prefix), 0) << Key;
  const std::string Stamp = Key.substr(Prefix.size());
  ASSERT_EQ(Stamp.size(), 19u) << Stamp;
  EXPECT_TRUE(Stamp[2] == '.' && Stamp[5] == '.' && Stamp[10] == ' ' && Stamp[13] == ':' && Stamp[16] == ':')
      << Stamp;
  EXPECT_EQ(Stamp.substr(6, 4), "2023");

  kxtest::FakeVideoOpener::NextCodec = u"first";
  TVideoParams P;
  GetVideoParams(P, F);
  EXPECT_EQ(P.Codec, u"first");
  EXPECT_EQ(VideoCacheCount(), 1);
  EXPECT_EQ(kxtest::FakeVideoOpener::Calls.load(), 1);

  // Cached: the opener is not asked again.
  kxtest::FakeVideoOpener::NextCodec = u"second";
  GetVideoParams(P, F);
  EXPECT_EQ(P.Codec, u"first");
  EXPECT_EQ(kxtest::FakeVideoOpener::Calls.load(), 1);

  // Opening directly adds nothing new under the same key.
  int32_t Disposed = 0;
  TFrameSource* S = OpenVideoSource(kxtest::NewCountedStream(F, &Disposed), true, F);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->GetPixelFormatName(), u"PF_BGRA8");
  EXPECT_EQ(S->GetFrames()->GetCount(), 0);
  Release(S);
  EXPECT_EQ(VideoCacheCount(), 1);
  GetVideoParams(P, F);
  EXPECT_EQ(P.Codec, u"first");

  // A rewritten file: a new key; the old entry stays.
  kxtest::SetModificationTime(kxtest::Narrow(F), 1703441110);
  GetVideoParams(P, F);
  EXPECT_EQ(P.Codec, u"second");
  EXPECT_EQ(VideoCacheCount(), 2);
}

TEST_F(VideoSourceTest, TheSeventeenthKeyGrowsTheCacheTo32) {
  THookGuard<TVideoOpenFunc> Open(VideoOpenFunc, kxtest::FakeVideoOpener::Open);
  EXPECT_EQ(VideoCacheCapacity(), 0);
  TVideoParams P;
  for (int32_t I = 0; I < 16; ++I) GetVideoParams(P, File(std::string("v").append(std::to_string(I))));
  EXPECT_EQ(VideoCacheCount(), 16);
  EXPECT_EQ(VideoCacheCapacity(), 16);
  GetVideoParams(P, File("v16"));
  EXPECT_EQ(VideoCacheCount(), 17);
  EXPECT_EQ(VideoCacheCapacity(), 32);
}

TEST(YUVImageTest, KeepsItsSizeAndLocksAsAMonitor) {
  auto* Y = New<kxtest::TFakeYUVImage>(4, 3);
  EXPECT_EQ(Y->GetWidth(), 4);
  EXPECT_EQ(Y->GetHeight(), 3);
  Y->Lock();
  EXPECT_EQ(Y->GetLockCount(), 1);
  Y->Unlock();
  Release(Y);
}

}  // namespace
