#pragma once
// Standard output and standard error for assertion lines, the leak report,
// the log and the program's reports.
//
// Lines of different threads never mix within a line: each line is written
// under one lock, in pieces of at most PIPE_BUF bytes to a pipe or terminal
// (a piece that size is taken whole once the pipe has room).
//
// A stream never holds the program: a write waits for room only while the
// reader drains. The time spent waiting with nothing drained is counted over
// the whole run and both streams; once it reaches MaxStdStreamWaitUs, or a
// request to quit came (EndStdStreamWaits, or the descriptor given to
// SetStdStreamBreaker readable), nothing waits any more: a line goes only as
// far as the stream takes it at once. A line not written whole is dropped
// from there on and counted (StdLinesLost). A reader gone (EPIPE, SIGPIPE
// being ignored) loses the lines too. A description that is non-blocking
// (O_NONBLOCK set by whoever gave it) is waited on the same way.
//
// A standard descriptor (0, 1, 2) that is closed when the process starts is
// held before main, so no file, socket or eventfd the program opens later
// takes its number and gets its lines: on /dev/null when that opens as a
// character device, else on the reading end of a pipe whose writing end is
// closed (reads give end of file, writes fail with EBADF).

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The longest the standard streams together may hold the program waiting
// for a reader that drains nothing, over the whole run.
inline constexpr uint64_t MaxStdStreamWaitUs = 5000000;

enum StdStream : int { StdOutStream = 1, StdErrStream = 2 };

// Writes Line and a line end to standard output (or to the capture, when set).
void WriteStdLine(std::string_view Line);
// Writes Line and a line end to standard error.
void WriteStdErrLine(std::string_view Line);

// The lines of Stream that could not be written whole (dropped or cut).
uint64_t StdLinesLost(StdStream Stream);

// The program is ending (a close, a request to quit): from now on nothing
// waits for a reader; lines that do not go at once are dropped.
void EndStdStreamWaits();
// A descriptor whose readability ends the waits for good (the quit signals'
// signalfd: a quit signal that comes while a write waits ends the wait);
// -1 for none. Waits for a write under way to end first.
void SetStdStreamBreaker(int Fd);

// Holds each standard descriptor that is closed now, as is done before main;
// false when one could not be held (not even a pipe to be had, the process
// out of descriptors): that one stays closed.
bool HoldClosedStandardDescriptors();
// What the hold before main answered.
bool StandardDescriptorsHeld();

// Tests: while capturing, standard output's lines are kept (each followed by
// '\n') instead of being written. Turning it on starts an empty capture.
void SetStdOutCapture(bool On);
// A copy of what was captured so far.
std::string StdOutCaptured();
// Tests: forgets the time waited, the losses and the end of the waits, as
// at the start of a run.
void ResetStdStreams();

}  // namespace platform
