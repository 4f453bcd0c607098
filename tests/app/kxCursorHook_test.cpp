#include "app/kxCursorHook.h"

#include <gtest/gtest.h>

namespace {

// The module's start leaves callable hooks that make no cursor, so callers
// need no nil check before a form controller installs its factory; its final
// takes them out again.
TEST(CursorHook, DefaultsAnswerNoCursorUntilReplaced) {
  // The form controller's factory, installed at start-up, comes back afterwards.
  const TAllocCursorFunc Installed = AllocCursorFunc;
  ASSERT_TRUE(AllocCursorFunc.Assigned());
  ASSERT_TRUE(CursorQueryFunc.Assigned());
  EXPECT_EQ(AllocCursorFunc(nullptr, TPoint{3, 4}), 0u);
  EXPECT_EQ(CursorQueryFunc(), 0u);

  kxCursorHook_Final();
  EXPECT_FALSE(AllocCursorFunc.Assigned());
  EXPECT_FALSE(CursorQueryFunc.Assigned());
  kxCursorHook_Init();
  EXPECT_TRUE(AllocCursorFunc.Assigned());
  EXPECT_EQ(AllocCursorFunc(nullptr, TPoint{3, 4}), 0u);
  AllocCursorFunc = Installed;
}

}  // namespace
