#include "platform/StdOut.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>

#include "platform/Clock.h"

namespace platform {

namespace {

// Holds the closed descriptor Fd, the lowest free one (those below it are
// held already): on /dev/null when that opens as a character device (a
// sandbox may have no /dev, or a regular file there that would collect the
// lines), else on the reading end of a pipe whose writing end is closed.
bool HoldClosed(int Fd) {
  int Held = open("/dev/null", (Fd == 0 ? O_RDONLY : O_WRONLY) | O_NOCTTY);
  struct stat St;
  if (Held >= 0 && (fstat(Held, &St) != 0 || !S_ISCHR(St.st_mode))) {
    close(Held);
    Held = -1;
  }
  if (Held < 0) {
    int Pipe[2];
    if (pipe(Pipe) != 0) return false;
    close(Pipe[1]);
    Held = Pipe[0];
  }
  if (Held != Fd) {
    const bool Moved = dup2(Held, Fd) == Fd;
    close(Held);
    if (!Moved) return false;
  }
  return true;
}

}  // namespace

bool HoldClosedStandardDescriptors() {
  bool Held = true;
  for (int Fd = 0; Fd <= 2; ++Fd)
    if (fcntl(Fd, F_GETFD) == -1 && errno == EBADF) Held = HoldClosed(Fd) && Held;
  return Held;
}

namespace {

// A standard descriptor closed when the program starts ("program >&-")
// would be taken by the next file, socket or eventfd the program opens, and
// every line meant for standard output would be written there: each closed
// one is held instead, before main.
const bool DescriptorsHeld = HoldClosedStandardDescriptors();

std::mutex CaptureLock;
bool Capturing = false;
std::string Captured;

// Held while a line is written, of either stream: a line leaves in several
// writes, and another thread's line must not come between them. Guards the
// time waited too.
std::mutex WriteLock;
uint64_t WaitedUs = 0;
std::atomic<bool> WaitsEnded{false};
std::atomic<int> Breaker{-1};
std::atomic<uint64_t> Lost[3];

// Whether Fd has room (or fails, which the write tells), waiting for it
// within what is left of the time a reader may hold us; once the waits are
// over for good (the time used up, the program ending, a quit signal
// waiting) only a look that does not wait. Called under WriteLock.
bool WaitForRoom(int Fd) {
  for (;;) {
    const bool Over = WaitsEnded.load() || WaitedUs >= MaxStdStreamWaitUs;
    pollfd P[2] = {{Fd, POLLOUT, 0}, {Breaker.load(), POLLIN, 0}};
    const int Ms = Over ? 0 : int((MaxStdStreamWaitUs - WaitedUs + 999) / 1000);
    const uint64_t Start = MonotonicMicroSeconds();
    const int N = poll(P, P[1].fd >= 0 && !Over ? 2 : 1, Ms);
    WaitedUs += MonotonicMicroSeconds() - Start;
    if (N > 0 && P[0].revents) return true;
    if (N < 0 && errno != EINTR) return false;
    if (Over) return false;
    if (N > 0 || WaitedUs >= MaxStdStreamWaitUs) WaitsEnded = true;  // a quit signal, or the time used up
  }
}

void WriteLine(StdStream Stream, std::string_view Line) {
  std::string Buf;
  Buf.reserve(Line.size() + 1);
  Buf.append(Line);
  Buf.push_back('\n');
  const int Fd = Stream;
  std::lock_guard<std::mutex> Guard(WriteLock);
  // A descriptor open for reading only (a held one) would never have room:
  // its line is lost without a wait.
  const int Flags = fcntl(Fd, F_GETFL);
  if (Flags == -1 || (Flags & O_ACCMODE) == O_RDONLY) {
    Lost[Fd].fetch_add(1);
    return;
  }
  // A regular file or a block device takes a write without a reader; a
  // socket is written without waiting (MSG_DONTWAIT); anything else (a pipe,
  // a terminal) is written once it has room, a piece it takes whole at a
  // time, so the write itself never waits on a reader.
  struct stat St;
  const bool Known = fstat(Fd, &St) == 0;
  const bool NoReader = Known && (S_ISREG(St.st_mode) || S_ISBLK(St.st_mode));
  const bool Socket = Known && S_ISSOCK(St.st_mode);
  const char* P = Buf.data();
  size_t Left = Buf.size();
  while (Left > 0) {
    if (!NoReader && !Socket && !WaitForRoom(Fd)) break;
    const size_t Piece = NoReader || Socket ? Left : std::min(Left, size_t(PIPE_BUF));
    const ssize_t N = Socket ? send(Fd, P, Piece, MSG_DONTWAIT | MSG_NOSIGNAL) : write(Fd, P, Piece);
    if (N > 0) {
      P += N;
      Left -= size_t(N);
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    // A socket, or a description made non-blocking by whoever gave it us.
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitForRoom(Fd)) continue;
    break;  // the reader gone (EPIPE), a held descriptor (EBADF), a full disk
  }
  if (Left > 0) Lost[Fd].fetch_add(1);
}

}  // namespace

void WriteStdLine(std::string_view Line) {
  {
    std::lock_guard<std::mutex> Guard(CaptureLock);
    if (Capturing) {
      Captured.append(Line);
      Captured.push_back('\n');
      return;
    }
  }
  WriteLine(StdOutStream, Line);
}

void WriteStdErrLine(std::string_view Line) { WriteLine(StdErrStream, Line); }

uint64_t StdLinesLost(StdStream Stream) { return Lost[Stream].load(); }

void EndStdStreamWaits() { WaitsEnded = true; }

void SetStdStreamBreaker(int Fd) {
  std::lock_guard<std::mutex> Guard(WriteLock);
  Breaker = Fd;
}

bool StandardDescriptorsHeld() { return DescriptorsHeld; }

void SetStdOutCapture(bool On) {
  std::lock_guard<std::mutex> Guard(CaptureLock);
  Capturing = On;
  Captured.clear();
}

std::string StdOutCaptured() {
  std::lock_guard<std::mutex> Guard(CaptureLock);
  return Captured;
}

void ResetStdStreams() {
  std::lock_guard<std::mutex> Guard(WriteLock);
  WaitedUs = 0;
  WaitsEnded = false;
  for (std::atomic<uint64_t>& L : Lost) L = 0;
}

}  // namespace platform
