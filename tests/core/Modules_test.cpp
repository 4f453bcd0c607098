#include "core/Modules.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "core/SysObj.h"
#include "platform/StdOut.h"
#include "tests/TestSupport.h"

namespace {

class TLeftOver : public TRefObject {
  KX_CLASS(TLeftOver, TRefObject)
};

void InitA() { platform::WriteStdLine("init a"); }
void InitB() { platform::WriteStdLine("init b"); }
void InitC() { platform::WriteStdLine("init c"); }
void FinalA() { platform::WriteStdLine("final a"); }
void FinalB() { platform::WriteStdLine("final b"); }
void FinalC() { platform::WriteStdLine("final c"); }
void InitFails() { throw std::runtime_error("no device"); }
void FinalToStderr() { std::fputs("final a\n", stderr); }

}  // namespace

TEST(Modules, InitInOrderFinalInReverseThenLeakReport) {
  // Two slices whose rows interleave: the merged table follows the order numbers.
  const TModuleEntry First[] = {{10, "a", InitA, FinalA}, {30, "c", InitC, FinalC}};
  const TModuleEntry Second[] = {{20, "b", InitB, FinalB}, {10, "a", InitA, FinalA}};
  const TModuleSlice S1{First, 2}, S2{Second, 2};
  const TModuleSlice* Slices[] = {&S2, &S1};

  // The objects the test environment's modules keep were made before this
  // table started: its report leaves them out.
  ASSERT_NE(LeakReportText(), "");
  kxtest::StdOutCapture Out;
  TModuleTable Table;
  Table.Init(Slices, 2);
  EXPECT_TRUE(Table.Started("b"));
  EXPECT_FALSE(Table.Started("d"));
  TLeftOver* Leak = New<TLeftOver>();
  Table.Final(true);
  EXPECT_FALSE(Table.Started("a"));
  Free(Leak);

  auto L = Out.Lines();
  ASSERT_EQ(L.size(), 7u);
  EXPECT_EQ(L[0], "init a");
  EXPECT_EQ(L[1], "init b");
  EXPECT_EQ(L[2], "init c");
  EXPECT_EQ(L[3], "final c");
  EXPECT_EQ(L[4], "final b");
  EXPECT_EQ(L[5], "final a");
  EXPECT_EQ(L[6], "MemLeak: TLeftOver: 1 (" + std::to_string(sizeof(TLeftOver)) + " bytes)");
}

TEST(ModulesDeathTest, FailingInitStopsStartedModulesAndExits1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TModuleEntry Rows[] = {{1, "a", InitA, FinalToStderr}, {2, "b", InitFails, FinalB}};
  const TModuleSlice S{Rows, 2};
  const TModuleSlice* Slices[] = {&S};
  // The child's standard output goes where the death test looks: the failure
  // line, but no leak line, since the test environment's modules, still
  // running in the child, leak nothing.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        TModuleTable Table;
        Table.Init(Slices, 1);
      },
      ::testing::ExitedWithCode(1),
      ::testing::AllOf(::testing::HasSubstr("final a"), ::testing::HasSubstr("module b failed to start: no device"),
                       ::testing::Not(::testing::HasSubstr("MemLeak"))));
}
