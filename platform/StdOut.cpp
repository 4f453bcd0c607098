#include "platform/StdOut.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace platform {

namespace {

// A standard descriptor closed when the program starts ("program >&-")
// would be taken by the next file, socket or eventfd the program opens, and
// every line meant for standard output would be written there: each closed
// one is held open on /dev/null instead, before main.
bool HoldStandardDescriptors() {
  for (int Fd = 0; Fd <= 2; ++Fd) {
    if (fcntl(Fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: Fd itself, those below it being open.
    const int Null = open("/dev/null", Fd == 0 ? O_RDONLY : O_WRONLY);
    if (Null > Fd) {
      dup2(Null, Fd);
      close(Null);
    }
  }
  return true;
}
[[maybe_unused]] const bool StandardDescriptorsHeld = HoldStandardDescriptors();

std::mutex CaptureLock;
bool Capturing = false;
std::string Captured;
// Held while a line is written: a line longer than the output takes at once
// (a pipe takes only PIPE_BUF bytes atomically) leaves in several writes, and
// another thread's line must not come between them.
std::mutex WriteLock;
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
  std::string Buf;
  Buf.reserve(Line.size() + 1);
  Buf.append(Line);
  Buf.push_back('\n');
  const char* P = Buf.data();
  size_t Left = Buf.size();
  std::lock_guard<std::mutex> Guard(WriteLock);
  while (Left > 0) {
    ssize_t N = ::write(STDOUT_FILENO, P, Left);
    if (N < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to report a failing standard output
    }
    P += N;
    Left -= size_t(N);
  }
}

void SetStdOutCapture(bool On) {
  std::lock_guard<std::mutex> Guard(CaptureLock);
  Capturing = On;
  Captured.clear();
}

std::string StdOutCaptured() {
  std::lock_guard<std::mutex> Guard(CaptureLock);
  return Captured;
}

}  // namespace platform
