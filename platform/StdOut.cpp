#include "platform/StdOut.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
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

// The longest a wait polls before it looks again whether the waits were
// ended from another thread (EndStdStreamWaits).
constexpr int WaitSliceMs = 100;
// The wait after a stream said it had room and then took nothing (a
// terminal with room for one byte where the next character needs two):
// a short sleep, so such a stream is not asked again in a busy loop.
constexpr int NapMs = 10;

// How a stream's lines are written.
enum class TWay : uint8_t {
  Unknown,  // not looked at since the start or the last ResetStdStreams
  AsIs,     // a regular file, a block device, a memory device: nothing to wait for
  NoWait,   // a pipe: the standard descriptor, with RWF_NOWAIT
  Socket,   // the standard descriptor, with MSG_DONTWAIT
  Own,      // a terminal, or a FIFO that takes no RWF_NOWAIT: a non-blocking description of our own
  Shared,   // the description given us, written once poll says it has room
  Refused,  // open for reading only (a held descriptor), or closed: every line is lost
};

struct TStream {
  TWay Way = TWay::Unknown;
  int Fd = -1;       // the descriptor written: the standard one, or our own
  dev_t Device = 0;  // what the standard descriptor was when looked at
  ino_t Inode = 0;
  bool Cut = false;  // the last line went out in part: a line end goes first
};

// Held while a line is written, of either stream: a line may leave in
// several writes, and another thread's line must not come between them.
// Guards Streams.
std::mutex WriteLock;
TStream Streams[3];
std::atomic<bool> WaitsEnded{false};
std::atomic<int> Breaker{-1};
std::atomic<uint64_t> Lost[3];

bool IsPtyMaster(int Fd) {
  unsigned Number;
  return ioctl(Fd, TIOCGPTN, &Number) == 0;
}

// Whether the terminal of Fd is this process's controlling terminal, which
// /dev/tty opens again whoever owns its device.
bool IsControllingTerminal(int Fd) {
  pid_t Session;
  return ioctl(Fd, TIOCGSID, &Session) == 0 && Session == getsid(0);
}

// A description of our own of the FIFO or terminal of Fd, open for writing
// and non-blocking (O_NONBLOCK set on Fd's description would change it for
// every process that shares it): through /proc/self/fd, else, for our
// controlling terminal, through /dev/tty (a terminal we may not open by its
// name, as after su). -1 when neither can be had.
int OpenNonBlocking(int Fd, const struct stat& St) {
  constexpr int Flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  char Path[32];
  std::snprintf(Path, sizeof Path, "/proc/self/fd/%d", Fd);
  int Own = open(Path, Flags);
  struct stat OwnSt;
  if (Own >= 0 && (fstat(Own, &OwnSt) != 0 || OwnSt.st_dev != St.st_dev || OwnSt.st_ino != St.st_ino)) {
    close(Own);
    Own = -1;
  }
  if (Own < 0 && S_ISCHR(St.st_mode) && IsControllingTerminal(Fd)) Own = open("/dev/tty", Flags);
  return Own;
}

// Looks at standard descriptor Fd, closing S's own descriptor, and chooses
// how its lines are written; with NoWaitRefused a FIFO is not written with
// RWF_NOWAIT (the kernel refused it). Keeps S's cut.
void Open(TStream& S, int Fd, bool NoWaitRefused = false) {
  if (S.Way == TWay::Own) close(S.Fd);
  S = TStream{TWay::Shared, Fd, 0, 0, S.Cut};
  const int Flags = fcntl(Fd, F_GETFL);
  struct stat St;
  if (Flags == -1 || (Flags & O_ACCMODE) == O_RDONLY || fstat(Fd, &St) != 0) {
    S.Way = TWay::Refused;
    return;
  }
  S.Device = St.st_dev;
  S.Inode = St.st_ino;
  if (S_ISREG(St.st_mode) || S_ISBLK(St.st_mode) || (S_ISCHR(St.st_mode) && major(St.st_rdev) == 1)) {
    S.Way = TWay::AsIs;  // character major 1: /dev/null, /dev/zero, /dev/full
  } else if (S_ISSOCK(St.st_mode)) {
    S.Way = TWay::Socket;
  } else if (S_ISFIFO(St.st_mode) && !NoWaitRefused) {
    S.Way = TWay::NoWait;
  } else if (S_ISFIFO(St.st_mode) || (S_ISCHR(St.st_mode) && isatty(Fd) && !IsPtyMaster(Fd))) {
    // A pty's master is not opened again: that would make a new pair.
    const int Own = OpenNonBlocking(Fd, St);
    if (Own >= 0) {
      S.Way = TWay::Own;
      S.Fd = Own;
    }
  }
}

// Whether standard descriptor Fd is still the file S was chosen for.
bool Moved(const TStream& S, int Fd) {
  struct stat St;
  return S.Way == TWay::Refused || fstat(Fd, &St) != 0 || St.st_dev != S.Device || St.st_ino != S.Inode;
}

// Whether another file may have been put at standard descriptor Fd since S
// was chosen, unseen. A way that writes a description of its own, or one
// chosen for a file that no longer takes lines, looks before every line;
// the ways that write the standard descriptor itself without waiting see
// another file there by their write's error (EOPNOTSUPP, ENOTSOCK) or when
// it has no room.
bool MayHaveMoved(const TStream& S, int Fd) {
  return (S.Way == TWay::Own || S.Way == TWay::Shared || S.Way == TWay::Refused) && Moved(S, Fd);
}

// Looks at both standard streams anew. Called under WriteLock.
void OpenStreams() {
  for (const int Fd : {int(StdOutStream), int(StdErrStream)}) {
    Streams[Fd].Cut = false;
    Open(Streams[Fd], Fd);
  }
}

// The streams are looked at, and a terminal's own descriptor had, at the
// start, before the program may hold every descriptor it is allowed (a deep
// tree walk does).
[[maybe_unused]] const bool StreamsOpened = [] {
  std::lock_guard<std::mutex> Guard(WriteLock);
  OpenStreams();
  return true;
}();

// Waits for room in Fd (or an error, which the write then tells), in slices
// so that an end of the waits from another thread is seen at once.
// StalledUs is the time the stream has taken nothing, kept by the caller;
// at MaxStdStreamWaitUs the waits end for good, as they do when a quit
// signal waits (the breaker readable) or the program is ending, and from
// then on only a look that does not wait. With Nap the stream is not asked
// (it said it had room and then took nothing): the wait is a short sleep.
// False when no room came.
bool WaitForRoom(int Fd, uint64_t& StalledUs, bool Nap) {
  for (;;) {
    const bool Over = WaitsEnded.load();
    if (Over && Nap) return false;
    if (!Over && StalledUs >= MaxStdStreamWaitUs) {
      WaitsEnded = true;
      continue;
    }
    const int Left = int((MaxStdStreamWaitUs - StalledUs + 999) / 1000);
    const int Ms = Over ? 0 : std::min(Left, Nap ? NapMs : WaitSliceMs);
    pollfd P[2] = {{Fd, short(Nap ? 0 : POLLOUT), 0}, {Breaker.load(), POLLIN, 0}};
    const uint64_t Start = MonotonicMicroSeconds();
    const int N = poll(P, P[1].fd >= 0 && !Over ? 2 : 1, Ms);
    if (!Over) StalledUs += MonotonicMicroSeconds() - Start;
    if (N > 0 && P[0].revents) return true;
    if (N < 0 && errno != EINTR) return false;
    if (Over) return false;
    if (N > 0) WaitsEnded = true;  // a quit signal waits
    if (N == 0 && Nap) return true;
  }
}

// One write of Parts (Count of them) the way S is written.
ssize_t WriteSome(const TStream& S, iovec* Parts, int Count) {
  switch (S.Way) {
    case TWay::NoWait:
      return pwritev2(S.Fd, Parts, Count, -1, RWF_NOWAIT);
    case TWay::Socket: {
      msghdr Message{};
      Message.msg_iov = Parts;
      Message.msg_iovlen = size_t(Count);
      return sendmsg(S.Fd, &Message, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    case TWay::Shared: {
      // A blocking pipe with room takes a piece of PIPE_BUF bytes whole, so
      // the write does not sleep.
      iovec Piece[2];
      size_t Room = PIPE_BUF;
      int Pieces = 0;
      for (; Pieces < Count && Room > 0; ++Pieces) {
        Piece[Pieces] = Parts[Pieces];
        Piece[Pieces].iov_len = std::min(Piece[Pieces].iov_len, Room);
        Room -= Piece[Pieces].iov_len;
      }
      return writev(S.Fd, Piece, Pieces);
    }
    case TWay::Refused:
      errno = EBADF;
      return -1;
    default:
      return writev(S.Fd, Parts, Count);
  }
}

// Writes Parts (Count of them, at most two) to the stream of standard
// descriptor Fd, waiting as long as the reader takes something; the number
// of bytes written. Every byte taken starts the stall anew.
size_t Put(TStream& S, int Fd, iovec* Parts, int Count) {
  size_t Left = 0;
  for (int I = 0; I < Count; ++I) Left += Parts[I].iov_len;
  size_t Done = 0;
  uint64_t StalledUs = 0;
  bool Nap = false;          // the last wait said there was room, and nothing went
  bool LookedAgain = false;  // the stream was looked at anew after an error
  while (Left > 0) {
    if (S.Way == TWay::Shared && !WaitForRoom(S.Fd, StalledUs, Nap)) break;
    const ssize_t N = WriteSome(S, Parts, Count);
    if (N > 0) {
      Done += size_t(N);
      Left -= size_t(N);
      size_t Taken = size_t(N);
      while (Count > 0 && Taken >= Parts->iov_len) {
        Taken -= Parts->iov_len;
        ++Parts;
        --Count;
      }
      if (Count > 0) {
        Parts->iov_base = static_cast<char*>(Parts->iov_base) + Taken;
        Parts->iov_len -= Taken;
      }
      StalledUs = 0;
      Nap = false;
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    // A FIFO that takes no RWF_NOWAIT, a kernel without it (EINVAL) or
    // without pwritev2 (which the C library answers with EOPNOTSUPP once a
    // flag is asked for), or another file put at the descriptor since it
    // was looked at.
    const bool NoWaitRefused = S.Way == TWay::NoWait && N < 0 && (errno == EOPNOTSUPP || errno == EINVAL);
    if (N < 0 && (NoWaitRefused || errno == EOPNOTSUPP || errno == ENOTSOCK) && !LookedAgain) {
      Open(S, Fd, NoWaitRefused);
      LookedAgain = true;
      continue;
    }
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && S.Way != TWay::AsIs) {
      if (!LookedAgain && Moved(S, Fd)) {
        Open(S, Fd);
        LookedAgain = true;
        continue;
      }
      // A shared description waits at the top of the loop.
      if (S.Way != TWay::Shared && !WaitForRoom(S.Fd, StalledUs, Nap)) break;
      Nap = !Nap;
      continue;
    }
    break;  // the reader gone (EPIPE), a held descriptor (EBADF), a full disk
  }
  return Done;
}

void WriteLine(StdStream Stream, std::string_view Line) {
  const int Fd = Stream;
  char End = '\n';
  std::lock_guard<std::mutex> Guard(WriteLock);
  TStream& S = Streams[Fd];
  if (S.Way == TWay::Unknown || MayHaveMoved(S, Fd)) Open(S, Fd);
  if (S.Cut) {
    // The line cut before is ended first: this one starts a line of its own.
    iovec Ending[1] = {{&End, 1}};
    if (Put(S, Fd, Ending, 1) == 0) {
      Lost[Fd].fetch_add(1);
      return;
    }
    S.Cut = false;
  }
  iovec Parts[2] = {{const_cast<char*>(Line.data()), Line.size()}, {&End, 1}};
  const size_t Done = Put(S, Fd, Parts, 2);
  if (Done == Line.size() + 1) return;
  Lost[Fd].fetch_add(1);
  S.Cut = Done > 0;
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
  OpenStreams();
  WaitsEnded = false;
  for (std::atomic<uint64_t>& L : Lost) L = 0;
}

}  // namespace platform
