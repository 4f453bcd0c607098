#pragma once
// Standard output and standard error for assertion lines, the leak report,
// the log and the program's reports.
//
// Lines of different threads never mix within a line: each line is written
// under one lock.
//
// A stream never holds the program. A reader that takes something keeps a
// line waiting as long as it goes on taking, however slowly, and gets every
// line whole: on a pipe or a FIFO every byte the reader takes counts (the
// bytes the stream holds for it fall). A stream socket is written 4 KiB at
// a time at most, and a Unix socket shows its reader's progress only once
// one such write is taken whole, so there a reader must take about 1 KB a
// second to count; over TCP it shows as the reader's window opens, a
// segment or more at a time, and on loopback a reader must take about 25 KB
// a second. A terminal tells only when it makes room, which a Linux
// pseudo-terminal does some 4 KiB at a time, so there too a reader must
// take about 1 KB a second. A stream that takes nothing for
// MaxStdStreamWaitUs in a row (a pipe held open and never read, a terminal
// nobody reads or one stopped with Ctrl-S) ends the waits for good, of both
// streams: from then on a line goes only as far as the stream takes it at
// once. The waits end too once the program is ending (EndStdStreamWaits) or
// a quit signal waits (the descriptor given to SetStdStreamBreaker
// readable), within a tenth of a second in any thread that waits. A line
// not written whole is counted (StdLinesLost). One cut part way leaves its
// file owing a line end, which goes before the next line written to that
// file, by either stream (both may be one file: "2>&1", a terminal), and
// never to another file put at the descriptor since; so no line runs into
// another. After each wait the writer looks again: a line whose standard
// descriptor shows another file now (dup2), or whose own description's
// number (below) the program has closed and opened again, is cut there,
// within a tenth of a second, and counted. A reader gone (EPIPE, SIGPIPE
// being ignored) loses the lines too.
//
// No write sleeps, and no description others share is changed (O_NONBLOCK
// set there would reach every process that has it). A pipe is written with
// pwritev2's RWF_NOWAIT, a socket with MSG_DONTWAIT, both through the
// standard descriptor itself. A terminal, a FIFO (which takes no
// RWF_NOWAIT) and a pipe where pwritev2 is refused (an older kernel, a
// sandbox's filter) are written through a non-blocking description of our
// own, one for both streams when they show one file: opened through
// /proc/self/fd (or /dev/tty for the controlling terminal) at the first
// line that needs it, at descriptor 3 or above (a program that has closed
// its standard input still opens its new one at 0), closed on exec, and
// kept while a standard descriptor still shows that file. The writer lets
// go of it at the first line, of either stream, after the program has put
// another file at every standard descriptor that showed it (or at
// ResetStdStreams, or the program's end); until that line it stays held.
// Before each line and after each wait it checks that the number still
// holds that description, so a number the program has closed and reused is
// neither written nor closed; only another thread's close and open between
// that check and the write after it can still put a piece of a line into
// that thread's file. A regular file, block device or /dev/null is written
// as it is. Where no description of our own can be had, a FIFO or pipe is
// written through the given one once poll says it has room, a PIPE_BUF
// piece at a time, which it takes whole; so is a terminal that is not the
// controlling one and may not be opened by its name (another user's after
// su -c, one without /proc) and a pty's master (opening that again would
// make a new pair), and there a write may still sleep. A terminal line that
// finds no descriptor free for that description (the process holds every
// one it may) is lost rather than risk a sleep. Another file put at
// descriptor 1 or 2 later (dup2) gets the next line; only where a regular
// file or /dev/null was is a pipe or terminal put there written as a file,
// a write waiting for its reader, until ResetStdStreams.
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

// The longest a stream may take nothing while a line waits for it; once
// one has, no line of either stream waits any more.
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
// -1 for none. Waits for a write under way to end first. The caller keeps it
// open until it gives -1 here.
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
// Lets go of the descriptions of our own, looks at the standard descriptors
// again at the next line and forgets the losses and the end of the waits,
// as at the start of a run: for tests, and for a program that has put
// another file at descriptor 1 or 2. A line end a cut line owes its file
// stays owed.
void ResetStdStreams();

}  // namespace platform
