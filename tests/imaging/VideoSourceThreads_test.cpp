// The video facts cache from eight threads at once: every thread sees the
// facts of the file it asked for, and each key gets exactly one entry however
// many threads missed the cache together.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "imaging/kxVideoSource.h"
#include "tests/TestSupport.h"
#include "tests/imaging/VideoTestKit.h"

namespace {

class VideoThreadsTest : public kxtest::TempFolderTest {};

TEST_F(VideoThreadsTest, EightThreadsMakeOneEntryPerKey) {
  ClearVideoCache();
  kxtest::FakeVideoOpener::Reset();
  kxtest::FakeVideoOpener::NextCodec = u"";
  THookGuard<TVideoOpenFunc> Open(VideoOpenFunc, kxtest::FakeVideoOpener::Open);
  constexpr int32_t Files = 5;
  std::vector<UnicodeString> Names;
  for (int32_t I = 0; I < Files; ++I) {
    const std::string Path = Root + "/clip" + std::to_string(I) + ".mov";
    kxtest::WriteFileText(Path, "video");
    Names.push_back(kxtest::U16(Path));
  }
  std::atomic<int32_t> Wrong{0};
  kxtest::OnThreads(8, [&](int32_t T) {
    for (int32_t Round = 0; Round < 20; ++Round) {
      const UnicodeString& F = Names[size_t((T + Round) % Files)];
      TVideoParams P;
      GetVideoParams(P, F);
      if (P.Codec != F) ++Wrong;
    }
  });
  EXPECT_EQ(Wrong.load(), 0);
  EXPECT_EQ(VideoCacheCount(), Files);
  EXPECT_GE(kxtest::FakeVideoOpener::Calls.load(), Files);
  kxtest::FakeVideoOpener::Reset();
  ClearVideoCache();
}

}  // namespace
