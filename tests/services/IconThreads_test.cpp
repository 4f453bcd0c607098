// The icon service's singleton across threads: made once, under the module's
// lock, whoever asks first; replaced and released under the same lock.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "services/kxIconUtils.h"
#include "tests/TestSupport.h"

namespace {

TEST(IconUtilsThreads, TheSingletonIsMadeOnceWhoeverAsksFirst) {
  for (int Round = 0; Round < 20; ++Round) {
    SetIconUtils(nullptr);
    std::vector<TIconUtils*> Seen(8, nullptr);
    kxtest::OnThreads(8, [&](int32_t I) { Seen[size_t(I)] = GetIconUtils(); });
    ASSERT_NE(Seen[0], nullptr);
    for (TIconUtils* U : Seen) EXPECT_EQ(U, Seen[0]);
    EXPECT_EQ(Seen[0]->RefCount(), 1);
  }
  SetIconUtils(nullptr);
}

TEST(IconUtilsThreads, ReplacingWhileOthersReadReleasesEveryService) {
  // Replacements race with first uses; the leak check after the test shows
  // that every service made was released exactly once.
  kxtest::OnThreads(6, [&](int32_t I) {
    for (int K = 0; K < 50; ++K) {
      if (I % 2 == 0)
        SetIconUtils(K % 3 == 0 ? nullptr : New<TDefIconUtils>());
      else
        GetIconUtils();
    }
  });
  SetIconUtils(nullptr);
}

}  // namespace
