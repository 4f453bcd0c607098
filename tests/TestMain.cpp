// The main of every test binary: starts the modules the binary links before
// the first test, stops them after the last, and fails the run when objects
// outlive their test or the leak report is not empty.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/Modules.h"
#include "core/SysObj.h"
#include "tests/TestSupport.h"

extern const TModuleSlice* const KxTestSlices[];

namespace kxtest {
void TestAssertProc(std::string_view Message, const char* FileName, int32_t LineNumber,
                    const void* Address);
void MakeTempHome();
void RemoveTempHome();
}  // namespace kxtest

namespace {

std::vector<std::string> LeakingTests;

// Objects made by a test must be gone when it ends.
class LeakListener : public ::testing::EmptyTestEventListener {
  int32_t FBefore = 0;
  void OnTestStart(const ::testing::TestInfo&) override { FBefore = LiveInstanceCount(); }
  void OnTestEnd(const ::testing::TestInfo& Info) override {
    if (LiveInstanceCount() > FBefore)
      LeakingTests.push_back(std::string(Info.test_suite_name()) + "." + Info.name());
  }
};

class KxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Headless unless the test helper asked for another backend (the xvfb
    // runs set KX_TEST_PLATFORM=x11).
    const char* Platform = std::getenv("KX_TEST_PLATFORM");
    setenv("KX_PLATFORM", Platform && *Platform ? Platform : "headless", 1);
    // Fonts come from the pinned configuration (DejaVu only), so widths and
    // pixels do not depend on the machine's fonts.
    setenv("FONTCONFIG_FILE", KX_TEST_FONTS_CONF, 1);
    kxtest::MakeTempHome();
    AssertErrorProc = kxtest::TestAssertProc;
    InitModules(KxTestSlices);
  }
  void TearDown() override {
    NoLeakReport = true;
    FinalModules();
    NoLeakReport = false;
    std::string Report = LeakReportText();
    EXPECT_TRUE(Report.empty()) << "leak report:\n" << Report;
    for (const std::string& T : LeakingTests) ADD_FAILURE() << T << " left objects alive";
    kxtest::RemoveTempHome();
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new KxEnvironment);
  ::testing::UnitTest::GetInstance()->listeners().Append(new LeakListener);
  return RUN_ALL_TESTS();
}
