// The start-up stage log that bench_first_paint reads: one line per stage
// name (the first span only, since a stage such as "put" recurs every frame),
// nothing at all without KX_STAGE_LOG.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/StageLog.h"
#include "tests/TestSupport.h"

namespace {

class StageLogTest : public kxtest::TempFolderTest {};

TEST_F(StageLogTest, LogsTheFirstSpanOfEachNameOnlyWhenAsked) {
  const std::string Log = Root + "/stages.log";
  kxtest::EnvGuard Env;
  Env.Set("KX_STAGE_LOG", nullptr);
  platform::LogStage("stagelog-test-unasked", 1, 2);  // no log named: not written, not marked as logged
  Env.Set("KX_STAGE_LOG", Log.c_str());
  platform::LogStage("stagelog-test-a", 10, 25);
  platform::LogStage("stagelog-test-a", 30, 45);  // a later span of the same stage
  platform::LogStage("stagelog-test-unasked", 3, 4);
  { platform::StageSpan Span("stagelog-test-span"); }
  const std::string Text = kxtest::ReadFileText(Log);
  EXPECT_EQ(Text.substr(0, Text.find("stagelog-test-span")),
            "stagelog-test-a 10 25\nstagelog-test-unasked 3 4\n");
  std::istringstream Last(Text.substr(Text.find("stagelog-test-span")));
  std::string Name;
  uint64_t Begin = 0, End = 0;
  ASSERT_TRUE(Last >> Name >> Begin >> End);
  EXPECT_GT(Begin, 0u);
  EXPECT_LE(Begin, End);
}

}  // namespace
