#include "core/Modules.h"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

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
TLeftOver* Made = nullptr;
void InitMakes() { Made = New<TLeftOver>(); }
void FinalFreesToStderr() {
  Free(std::exchange(Made, nullptr));
  std::fputs("final a\n", stderr);
}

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

// A failing init: one line on standard error naming the module and its
// message, the started modules end (module a's final frees what its init
// made), exit status 1, and nothing on standard output: the failure is not
// there and there is no leak report.
TEST(ModulesDeathTest, FailingInitStopsStartedModulesAndExits1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TModuleEntry Rows[] = {{1, "a", InitMakes, FinalFreesToStderr}, {2, "b", InitFails, FinalB}};
  const TModuleSlice S{Rows, 2};
  const TModuleSlice* Slices[] = {&S};
  // The child runs this test again from its start: it finds the parent's
  // file for its standard output through the environment.
  if (!std::getenv("KX_MODULES_TEST_STDOUT"))
    setenv("KX_MODULES_TEST_STDOUT", (kxtest::TempHome() + "/child-stdout").c_str(), 1);
  const std::string OutPath = std::getenv("KX_MODULES_TEST_STDOUT");
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        const int Fd = open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (Fd < 0 || dup2(Fd, STDOUT_FILENO) < 0) std::abort();
        TModuleTable Table;
        Table.Init(Slices, 1);
      },
      ::testing::ExitedWithCode(1),
      ::testing::AllOf(::testing::HasSubstr("module b failed to start: no device\n"),
                       ::testing::HasSubstr("final a\n")));
  std::ifstream In(OutPath);
  ASSERT_TRUE(In.good());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), "");
}
