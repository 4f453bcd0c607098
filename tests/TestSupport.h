#pragma once
// Helpers shared by every test binary.

#include <string>
#include <vector>

namespace kxtest {

// Collects the lines written to standard output while it lives (one at a time).
class StdOutCapture {
 public:
  StdOutCapture();
  ~StdOutCapture();
  StdOutCapture(const StdOutCapture&) = delete;
  StdOutCapture& operator=(const StdOutCapture&) = delete;

  std::string Text() const;
  std::vector<std::string> Lines() const;
};

// While one lives, failed assertions are expected: they print as usual but do
// not fail the test. Without one, any assertion fails the running test.
class ExpectAssertions {
 public:
  ExpectAssertions();
  ~ExpectAssertions();
  ExpectAssertions(const ExpectAssertions&) = delete;
  ExpectAssertions& operator=(const ExpectAssertions&) = delete;
  // Assertions raised while this guard lived.
  int Count() const;

 private:
  int FStart;
};

// The temporary folder that HOME and the XDG variables point into.
const std::string& TempHome();

}  // namespace kxtest
