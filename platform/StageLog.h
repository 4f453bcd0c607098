#pragma once
// The start-up stage log: when the environment variable KX_STAGE_LOG names a
// file, the first span of each named stage (entering main, connecting to the display,
// loading the fonts, the styles, the icons, laying the window out, its first
// frame, putting it on screen) is appended to it as one line
// "<name> <begin> <end>", in microseconds of CLOCK_MONOTONIC, so a
// benchmark that started the program can tell where its first paint went.
// Without the variable nothing is written and a span costs two clock reads.

#include <cstdint>

namespace platform {

// Appends Name's span, unless one was logged already for that name.
void LogStage(const char* Name, uint64_t Begin, uint64_t End);

// Logs the span from its making to its end under Name (a literal).
class StageSpan {
 public:
  explicit StageSpan(const char* Name);
  ~StageSpan();
  StageSpan(const StageSpan&) = delete;
  StageSpan& operator=(const StageSpan&) = delete;

 private:
  const char* FName;
  uint64_t FBegin;
};

}  // namespace platform
