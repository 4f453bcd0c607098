#pragma once
// Standard output for assertion lines, the leak report and the log. Each line
// leaves in one write(2) when the output takes it at once, and under a lock
// either way, so lines of different threads never mix within a line. A
// standard descriptor (0, 1, 2) that is closed when the process starts is
// opened on /dev/null before main, so no file or socket the program opens
// later takes its place and gets its lines.

#include <string>
#include <string_view>

namespace platform {

// Writes Line and a line end to standard output (or to the capture, when set).
void WriteStdLine(std::string_view Line);

// Tests: while capturing, lines are kept (each followed by '\n') instead of
// being written. Turning it on starts an empty capture.
void SetStdOutCapture(bool On);
// A copy of what was captured so far.
std::string StdOutCaptured();

}  // namespace platform
