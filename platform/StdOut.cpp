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
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>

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
// The wait after a stream said it had room and then took nothing: a short
// sleep, so that such a stream is not asked again in a busy loop.
constexpr int NapMs = 10;
// The signal set (F_SETSIG) on each description of our own: it marks the
// description as ours, so a number the program has closed and opened again
// is told from it with one call. The signal is never sent: that needs
// O_ASYNC, never set. This takes it that no program sets F_SETSIG to SIGSYS
// on a file of its own (a signal no program asks for I/O readiness with); a
// file so marked at a number that was ours would be taken for ours.
constexpr int OwnMark = SIGSYS;

// How a stream's lines are written.
enum class TWay : uint8_t {
  Unknown,  // not looked at since the start or the last ResetStdStreams
  AsIs,     // a regular file, a block device, a memory device: nothing to wait for
  NoWait,   // a pipe: the standard descriptor, with RWF_NOWAIT
  Socket,   // the standard descriptor, with MSG_DONTWAIT
  Own,      // a terminal, a FIFO, a pipe refusing RWF_NOWAIT: a non-blocking description of our own
  Given,    // the description given us, written once poll says it has room
  Refused,  // open for reading only (a held descriptor), or closed: every line is lost
};

// What tells that the reader took something while a line waits: the bytes
// a pipe or FIFO holds for its reader (FIONREAD), those a socket or a
// terminal has not handed on (TIOCOUTQ, which is SIOCOUTQ), or nothing but
// room made.
enum class TQueue : uint8_t { None, Unread, Unsent };

struct TFileId {
  dev_t Device = 0;
  ino_t Inode = 0;
  bool operator==(const TFileId&) const = default;
};

TFileId IdOf(const struct stat& St) { return {St.st_dev, St.st_ino}; }

struct TStream {
  TWay Way = TWay::Unknown;
  TQueue Queue = TQueue::None;
  bool Terminal = false;
  bool InPieces = false;  // a stream socket: written PIPE_BUF bytes at a time
  TFileId File;  // what the standard descriptor was when looked at
  int Own = -1;  // our own description, once a line has needed one
};

// Held while a line is written, of either stream: a line may leave in
// several writes, and another thread's line must not come between them.
// Guards Streams and Cuts.
std::mutex WriteLock;
TStream Streams[3];
// The files in which a line was cut part way: each owes a line end before
// its next line, of either stream. One a standard stream at most.
std::optional<TFileId> Cuts[2];
std::atomic<bool> WaitsEnded{false};
std::atomic<int> Breaker{-1};
std::atomic<uint64_t> Lost[3];

bool OwesLineEnd(const TFileId& File) {
  return std::any_of(std::begin(Cuts), std::end(Cuts), [&](const auto& C) { return C == File; });
}

void SettleLineEnd(const TFileId& File) {
  for (auto& C : Cuts)
    if (C == File) C.reset();
}

// Records File as holding a cut line. A slot held by a file that neither
// stream writes any more is taken when none is free.
void RecordCut(const TFileId& File) {
  if (OwesLineEnd(File)) return;
  const auto Written = [](const TFileId& F) {
    return Streams[StdOutStream].File == F || Streams[StdErrStream].File == F;
  };
  for (auto& C : Cuts)
    if (!C || !Written(*C)) {
      C = File;
      return;
    }
}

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

// Whether descriptor Own still holds a description of ours: the program may
// have closed it and opened another file, or the same one, at that number.
// Which of ours it holds, the streams keep right (TargetOf).
bool StillOurs(int Own) { return fcntl(Own, F_GETSIG) == OwnMark; }

// Forgets stream Fd's description of our own, closing it when it is still
// ours and the other stream does not write it too.
void LetGoOwn(int Fd) {
  TStream& S = Streams[Fd];
  if (S.Own < 0) return;
  const TStream& Other = Streams[Fd == StdOutStream ? StdErrStream : StdOutStream];
  if (Other.Own != S.Own && StillOurs(S.Own)) close(S.Own);
  S.Own = -1;
}

// Forgets a description of ours at number Own that is ours no longer, in
// both streams, without closing anything.
void ForgetOwn(int Own) {
  for (TStream& S : Streams)
    if (S.Own == Own) S.Own = -1;
}

// Looks at standard descriptor Fd and chooses how its lines are written,
// letting go of a description of our own it had. Where NoWaitRefused, a
// pipe or FIFO is not written with RWF_NOWAIT (pwritev2 refused it for this
// file; a later look tries it once again).
void ChooseWay(int Fd, bool NoWaitRefused = false) {
  TStream& S = Streams[Fd];
  LetGoOwn(Fd);
  S = TStream{};
  S.Way = TWay::Refused;
  const int Flags = fcntl(Fd, F_GETFL);
  struct stat St;
  if (Flags == -1 || (Flags & O_ACCMODE) == O_RDONLY || fstat(Fd, &St) != 0) return;
  S.File = IdOf(St);
  if (S_ISREG(St.st_mode) || S_ISBLK(St.st_mode) || (S_ISCHR(St.st_mode) && major(St.st_rdev) == 1)) {
    S.Way = TWay::AsIs;  // character major 1: /dev/null, /dev/zero, /dev/full
  } else if (S_ISSOCK(St.st_mode)) {
    S.Way = TWay::Socket;
    S.Queue = TQueue::Unsent;
    int Type = 0;
    socklen_t Size = sizeof Type;
    // A datagram or packet socket takes a line as one message, uncut.
    S.InPieces = getsockopt(Fd, SOL_SOCKET, SO_TYPE, &Type, &Size) == 0 && Type == SOCK_STREAM;
  } else if (S_ISFIFO(St.st_mode)) {
    S.Way = NoWaitRefused ? TWay::Own : TWay::NoWait;
    S.Queue = TQueue::Unread;
  } else if (S_ISCHR(St.st_mode) && isatty(Fd)) {
    // A pty's master is not opened again: that would make a new pair.
    S.Way = IsPtyMaster(Fd) ? TWay::Given : TWay::Own;
    S.Queue = TQueue::Unsent;
    S.Terminal = true;
  } else {
    S.Way = TWay::Given;
  }
}

// Whether descriptor Fd still shows File (false when it is closed).
bool Shows(int Fd, const TFileId& File) {
  struct stat St;
  return fstat(Fd, &St) == 0 && IdOf(St) == File;
}

// Whether standard descriptor Fd shows another file than the one S was
// chosen for (or none). A refused one is looked at again each time: a
// closed descriptor has no file to compare.
bool Moved(const TStream& S, int Fd) { return S.Way == TWay::Refused || !Shows(Fd, S.File); }

// The ways that look at the standard descriptor before every line. The
// others see another file there by their write's error (EOPNOTSUPP,
// ENOTSOCK) or when it has no room; a file is written as it is.
bool LooksEachLine(TWay Way) { return Way == TWay::Own || Way == TWay::Given || Way == TWay::Refused; }

// Opens a description of our own of the file of stream Fd, non-blocking and
// marked as ours: through /proc/self/fd, else, for our controlling terminal,
// through /dev/tty (a terminal we may not open by its name, as after su).
// It sits at 3 or above: a program that has closed its standard input
// opens the file meant as its new one at 0 after us. -1, with errno, when
// neither can be had.
int OpenOwn(int Fd) {
  TStream& S = Streams[Fd];
  constexpr int Flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  char Path[32];
  std::snprintf(Path, sizeof Path, "/proc/self/fd/%d", Fd);
  int Own = open(Path, Flags);
  if (Own >= 0 && !Shows(Own, S.File)) {
    close(Own);
    Own = -1;
    errno = ENXIO;
  }
  if (Own < 0 && errno != EMFILE && errno != ENFILE && S.Terminal && IsControllingTerminal(Fd))
    Own = open("/dev/tty", Flags);
  if (Own >= 0 && Own <= STDERR_FILENO) {
    const int Above = fcntl(Own, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int Error = errno;  // EMFILE: no number above 2 is free
    close(Own);
    Own = Above;
    errno = Error;
  }
  if (Own >= 0 && fcntl(Own, F_SETSIG, OwnMark) != 0) {
    close(Own);
    Own = -1;
    errno = ENXIO;
  }
  return Own;
}

// Where one line of a stream goes.
struct TTarget {
  TWay Way;
  int Fd;        // the descriptor written: the standard one, or our own
  int Standard;  // the standard descriptor
  TQueue Queue;
  TFileId File;  // the file the standard descriptor showed
  bool InPieces;
};

// Where the next line of stream Fd goes: for a description of our own, the
// one held when it is still ours, else a new one. False when the line
// cannot go at all (a terminal and no descriptor free for our own).
bool TargetOf(int Fd, TTarget& T) {
  TStream& S = Streams[Fd];
  T = {S.Way, Fd, Fd, S.Queue, S.File, S.InPieces};
  if (S.Way != TWay::Own) return true;
  if (S.Own >= 0 && !StillOurs(S.Own)) ForgetOwn(S.Own);
  if (S.Own < 0) {
    TStream& Other = Streams[Fd == StdOutStream ? StdErrStream : StdOutStream];
    if (Other.Way == TWay::Own && Other.Own >= 0 && Other.File == S.File && StillOurs(Other.Own)) {
      S.Own = Other.Own;
    } else {
      S.Own = OpenOwn(Fd);
      // The number of the other stream's description, closed behind our back:
      // that stream opens its own again.
      if (S.Own >= 0 && S.Own == Other.Own) Other.Own = -1;
    }
  }
  if (S.Own >= 0) {
    T.Fd = S.Own;
    return true;
  }
  if (errno == EMFILE || errno == ENFILE) {
    // Only for want of a descriptor: the next line tries again. A pipe or
    // FIFO takes a piece whole once it has room; a terminal may not.
    T.Way = TWay::Given;
    return !S.Terminal;
  }
  S.Way = T.Way = TWay::Given;
  return true;
}

// The bytes the stream holds for its reader, by T.Queue; -1 where it does
// not tell.
int64_t Queued(const TTarget& T) {
  int Bytes = 0;
  const unsigned long Request = T.Queue == TQueue::Unread ? FIONREAD : TIOCOUTQ;
  if (T.Queue == TQueue::None || ioctl(T.Fd, Request, &Bytes) != 0) return -1;
  return Bytes;
}

// A line's wait for its stream: when the reader last took something, and
// what the stream held for it then. The clock is read only once the line
// has to wait: a line that goes at once costs no look at it.
struct TStall {
  uint64_t ProgressAt = 0;  // 0: nothing waited for since the last write
  int64_t Held = -1;        // not looked at since the last write
  bool RoomSaid = false;    // the last wait ended on room in the stream
  bool Nap = false;         // the next wait sleeps without asking for room
  // Bytes went: the reader took something, or the stream made room.
  void Progress() { *this = TStall{}; }
};

enum class TWaited : uint8_t { Over, Moved, Room, Slice };

// Whether the line of T may go on after a wait: the standard descriptor
// still shows the line's file, and the number of our own description still
// holds one of ours. Where it does not, the number is forgotten.
bool StillThere(const TTarget& T) {
  if (!Shows(T.Standard, T.File)) return false;
  if (T.Fd == T.Standard || StillOurs(T.Fd)) return true;
  ForgetOwn(T.Fd);
  return false;
}

// Waits one slice at most for the stream of T to take more: room in it, or
// fewer bytes held for its reader (which counts as progress). Once the
// stall reaches MaxStdStreamWaitUs the waits end for good, as they do when
// a quit signal waits (the breaker readable) or the program is ending: Over.
// Another file at the standard descriptor, or a number of ours the program
// has closed and opened again, is seen after each wait: Moved.
TWaited Wait(TStall& W, const TTarget& T) {
  if (WaitsEnded.load()) return TWaited::Over;
  if (W.ProgressAt == 0) W.ProgressAt = MonotonicMicroSeconds();
  const uint64_t Stalled = MonotonicMicroSeconds() - W.ProgressAt;
  if (Stalled >= MaxStdStreamWaitUs) {
    WaitsEnded = true;
    return TWaited::Over;
  }
  if (W.Held < 0) W.Held = Queued(T);
  const int LeftMs = int((MaxStdStreamWaitUs - Stalled + 999) / 1000);
  pollfd P[2] = {{T.Fd, short(W.Nap ? 0 : POLLOUT), 0}, {Breaker.load(), POLLIN, 0}};
  const int N = poll(P, P[1].fd >= 0 ? 2 : 1, std::min(LeftMs, W.Nap ? NapMs : WaitSliceMs));
  W.Nap = false;
  if (N > 0 && P[1].revents) {  // a quit signal waits
    WaitsEnded = true;
    return TWaited::Over;
  }
  if (!StillThere(T)) return TWaited::Moved;
  const int64_t Held = Queued(T);
  if (Held >= 0 && W.Held >= 0 && Held < W.Held) W.ProgressAt = MonotonicMicroSeconds();
  W.Held = Held;
  return N > 0 && P[0].revents ? TWaited::Room : TWaited::Slice;
}

bool HasRoomNow(int Fd) {
  pollfd P{Fd, POLLOUT, 0};
  return poll(&P, 1, 0) > 0;
}

// One write of Parts (Count of them, at most three) the way T is written.
ssize_t WriteSome(const TTarget& T, iovec* Parts, int Count) {
  iovec Piece[3];
  if (T.Way == TWay::Given || T.InPieces) {
    // A blocking pipe with room takes a piece of PIPE_BUF bytes whole, so
    // the write does not sleep. A Unix socket tells its reader's progress
    // (SIOCOUTQ) only once a whole write is read, so a slow reader counts
    // only where each write is that small.
    size_t Room = PIPE_BUF;
    int Pieces = 0;
    for (; Pieces < Count && Room > 0; ++Pieces) {
      Piece[Pieces] = Parts[Pieces];
      Piece[Pieces].iov_len = std::min(Piece[Pieces].iov_len, Room);
      Room -= Piece[Pieces].iov_len;
    }
    Parts = Piece;
    Count = Pieces;
  }
  switch (T.Way) {
    case TWay::NoWait:
      return pwritev2(T.Fd, Parts, Count, -1, RWF_NOWAIT);
    case TWay::Socket: {
      msghdr Message{};
      Message.msg_iov = Parts;
      Message.msg_iovlen = size_t(Count);
      return sendmsg(T.Fd, &Message, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    case TWay::Refused:
      errno = EBADF;
      return -1;
    default:
      return writev(T.Fd, Parts, Count);
  }
}

// How a Put ended.
enum class TEnd : uint8_t {
  Whole,    // every byte went
  Stopped,  // the waits are over, the reader is gone, or the stream fails
  Refused,  // the way is refused for this file (pwritev2's RWF_NOWAIT, a socket call)
  Moved,    // another file is at the standard descriptor now, or our own number is not ours
};

struct TPut {
  size_t Done = 0;
  TEnd End = TEnd::Whole;
  TPut& Ended(TEnd How) {
    End = How;
    return *this;
  }
};

// Writes Parts (Count of them) to T, waiting as long as the reader takes
// something. The rest of a line goes after a wait only while the standard
// descriptor still shows the same file and our own number is still ours.
TPut Put(const TTarget& T, iovec* Parts, int Count) {
  size_t Left = 0;
  for (int I = 0; I < Count; ++I) Left += Parts[I].iov_len;
  TPut R;
  TStall W;
  while (Left > 0) {
    if (T.Way == TWay::Given && !HasRoomNow(T.Fd)) {
      TWaited Got;
      while ((Got = Wait(W, T)) == TWaited::Slice) {
      }
      if (Got == TWaited::Over) return R.Ended(TEnd::Stopped);
      if (Got == TWaited::Moved) return R.Ended(TEnd::Moved);
    }
    const ssize_t N = WriteSome(T, Parts, Count);
    if (N > 0) {
      R.Done += size_t(N);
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
      W.Progress();
      continue;
    }
    const int Error = N < 0 ? errno : EAGAIN;
    if (Error == EINTR) continue;
    if ((Error == EAGAIN || Error == EWOULDBLOCK) && T.Way != TWay::AsIs) {
      // A stream that said it had room and then took nothing (a terminal
      // with room for one byte where the next character needs two) is not
      // asked again at once, which would spin: the next wait is a nap.
      W.Nap = W.RoomSaid;
      const TWaited Got = Wait(W, T);
      if (Got == TWaited::Over) return R.Ended(TEnd::Stopped);
      if (Got == TWaited::Moved) return R.Ended(TEnd::Moved);
      W.RoomSaid = Got == TWaited::Room;
      continue;
    }
    // The reader gone; or, where the standard descriptor is written without
    // waiting, a refusal (EOPNOTSUPP from a FIFO, a kernel without pwritev2
    // or RWF_NOWAIT, a sandbox's EPERM) or another file put there since.
    const bool ReaderGone = Error == EPIPE || Error == ECONNRESET;
    if (!ReaderGone && (T.Way == TWay::NoWait || T.Way == TWay::Socket))
      return R.Ended(Shows(T.Standard, T.File) ? TEnd::Refused : TEnd::Moved);
    return R.Ended(TEnd::Stopped);  // a held descriptor (EBADF), a full disk, a hung-up terminal (EIO)
  }
  return R;
}

void WriteLine(StdStream Stream, std::string_view Line) {
  const int Fd = Stream;
  const int OtherFd = Fd == StdOutStream ? StdErrStream : StdOutStream;
  char End = '\n';
  std::lock_guard<std::mutex> Guard(WriteLock);
  TStream& S = Streams[Fd];
  const bool Gone = S.Way == TWay::Unknown || ((LooksEachLine(S.Way) || OwesLineEnd(S.File)) && Moved(S, Fd));
  // A description of our own that neither stream shows any more is let go
  // of at this line, of either stream. One both streams write is looked at
  // through the other only once this one lets go of it.
  const TStream& Other = Streams[OtherFd];
  if (Other.Own >= 0 && (Other.Own != S.Own || Gone) && Moved(Other, OtherFd)) ChooseWay(OtherFd);
  if (Gone) ChooseWay(Fd);
  const size_t Whole = Line.size() + 1;
  size_t Done = 0;
  // A refusal or another file at the descriptor, found before any of the
  // line went, sends it the next way; each changes the way once at most.
  for (int Try = 0; Try < 3; ++Try) {
    TTarget T;
    if (!TargetOf(Fd, T)) break;
    const bool Owed = OwesLineEnd(T.File);
    iovec Parts[3];
    int Count = 0;
    if (Owed) Parts[Count++] = {&End, 1};  // the cut line is ended first
    Parts[Count++] = {const_cast<char*>(Line.data()), Line.size()};
    Parts[Count++] = {&End, 1};
    const TPut R = Put(T, Parts, Count);
    if (Owed && R.Done > 0) SettleLineEnd(T.File);
    Done = R.Done - std::min<size_t>(R.Done, Owed);
    if (Done > 0 && Done < Whole) RecordCut(T.File);
    if (Done > 0 || (R.End != TEnd::Refused && R.End != TEnd::Moved)) break;
    if (R.End == TEnd::Moved)
      ChooseWay(Fd);
    else if (T.Way == TWay::NoWait)
      ChooseWay(Fd, true);
    else
      S.Way = TWay::Given;
  }
  if (Done < Whole) Lost[Fd].fetch_add(1);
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
  for (const int Fd : {int(StdOutStream), int(StdErrStream)}) LetGoOwn(Fd);
  for (const int Fd : {int(StdOutStream), int(StdErrStream)}) {
    const TFileId File = Streams[Fd].File;
    Streams[Fd] = TStream{};
    Streams[Fd].File = File;  // for the cuts still owed
  }
  WaitsEnded = false;
  for (std::atomic<uint64_t>& L : Lost) L = 0;
}

}  // namespace platform
