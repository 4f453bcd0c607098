#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "core/SysObj.h"
#include "platform/StdOut.h"

namespace kxtest {

namespace {
std::atomic<int> ExpectDepth{0};
std::atomic<int> AssertionCount{0};
std::string Home;
}  // namespace

StdOutCapture::StdOutCapture() { platform::SetStdOutCapture(true); }
StdOutCapture::~StdOutCapture() { platform::SetStdOutCapture(false); }
std::string StdOutCapture::Text() const { return platform::StdOutCaptured(); }

std::vector<std::string> StdOutCapture::Lines() const {
  std::vector<std::string> L;
  const std::string FText = Text();
  size_t Start = 0;
  while (Start < FText.size()) {
    size_t End = FText.find('\n', Start);
    if (End == std::string::npos) End = FText.size();
    L.push_back(FText.substr(Start, End - Start));
    Start = End + 1;
  }
  return L;
}

ExpectAssertions::ExpectAssertions() : FStart(AssertionCount.load()) { ++ExpectDepth; }
ExpectAssertions::~ExpectAssertions() { --ExpectDepth; }
int ExpectAssertions::Count() const { return AssertionCount.load() - FStart; }

// The assertion hook of the test binaries: prints as the program would, and
// fails the running test unless an ExpectAssertions guard is alive.
void TestAssertProc(std::string_view Message, const char* FileName, int32_t LineNumber,
                    const void* Address) {
  ++AssertionCount;
  SysObjAssert(Message, FileName, LineNumber, Address);
  if (ExpectDepth.load() == 0)
    ADD_FAILURE() << "unexpected assertion: " << Message << " at " << FileName << " line:" << LineNumber;
}

const std::string& TempHome() { return Home; }

void MakeTempHome() {
  std::string Pattern = (std::filesystem::temp_directory_path() / "kxtest-XXXXXX").string();
  if (!mkdtemp(Pattern.data())) std::abort();
  Home = Pattern;
  setenv("HOME", Home.c_str(), 1);
  for (const char* Var : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) unsetenv(Var);
}

void RemoveTempHome() {
  std::error_code Ec;
  if (!Home.empty()) std::filesystem::remove_all(Home, Ec);
}

}  // namespace kxtest
