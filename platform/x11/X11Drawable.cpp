#include "platform/x11/X11Drawable.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <memory>
#include <utility>

#include "platform/StageLog.h"
#include "platform/View.h"

namespace platform {

namespace {

X11ShmMode ShmMode = X11ShmMode::Auto;

// The attach trap: errors of the attach request (its extension and its
// serial) are counted here instead of reaching the application's handler;
// any other error goes on to it.
XErrorHandler TrappedHandler = nullptr;
int TrappedMajor = 0;
unsigned long TrappedSerial = 0;
int TrappedErrors = 0;

int TrapAttachError(Display* D, XErrorEvent* E) {
  if (E->request_code == TrappedMajor && E->serial == TrappedSerial) {
    ++TrappedErrors;
    return 0;
  }
  return TrappedHandler ? TrappedHandler(D, E) : 0;
}

// Attaches Info's segment; false when the server refused it. Errors of
// earlier requests still reach the application's handler, in their order:
// the trap tells the attach's error by its serial, so no round trip is
// spent on flushing them out before the attach.
bool AttachTrapped(Display* D, XShmSegmentInfo& Info) {
  int Major = 0, FirstEvent = 0, FirstError = 0;
  if (!XQueryExtension(D, "MIT-SHM", &Major, &FirstEvent, &FirstError)) return false;
  TrappedMajor = Major;
  TrappedErrors = 0;
  TrappedHandler = XSetErrorHandler(TrapAttachError);
  TrappedSerial = NextRequest(D);
  const bool Sent = XShmAttach(D, &Info) != 0;
  XSync(D, False);
  XSetErrorHandler(TrappedHandler);
  TrappedHandler = nullptr;
  return Sent && TrappedErrors == 0;
}

// Whether the connection reaches a server on this machine: a Unix socket
// (":N", "unix:N", or a path for launchd-style names).
bool LocalServer(Display* D) {
  const char* Name = DisplayString(D);
  if (!Name) return false;
  return Name[0] == ':' || Name[0] == '/' || std::strncmp(Name, "unix:", 5) == 0;
}

}  // namespace

void SetX11ShmMode(X11ShmMode Mode) { ShmMode = Mode; }

X11ShmMode CurrentX11ShmMode() { return ShmMode; }

// Xlib keeps a pointer to the segment record in the image, so both live
// together.
struct X11Drawable::ShmImage {
  XShmSegmentInfo Info{};
  XImage* Image = nullptr;
};

X11Drawable::X11Drawable(Display* D, unsigned long Xid) : FDisplay(D), FXid(Xid) {
  FGc = XCreateGC(D, Xid, 0, nullptr);
  FShmRefused = ShmMode == X11ShmMode::Off || !LocalServer(D) || !XShmQueryExtension(D);
}

X11Drawable::~X11Drawable() {
  FreeShmImage();
  XFreeGC(FDisplay, static_cast<GC>(FGc));
  XFlush(FDisplay);
}

bool X11Drawable::MakeShmImage(uint32_t Width, uint32_t Height) {
  if (FShmRefused) return false;
  // Refused until the segment is attached: every failure below falls back.
  FShmRefused = true;
  const int S = DefaultScreen(FDisplay);
  auto Shm = std::make_unique<ShmImage>();
  XImage* I = XShmCreateImage(FDisplay, DefaultVisual(FDisplay, S), unsigned(DefaultDepth(FDisplay, S)), ZPixmap,
                              nullptr, &Shm->Info, Width, Height);
  if (!I) return false;
  Shm->Image = I;
  if (I->bits_per_pixel != 32) {
    XDestroyImage(I);
    return false;
  }
  Shm->Info.shmid = shmget(IPC_PRIVATE, size_t(I->bytes_per_line) * Height, IPC_CREAT | 0600);
  if (Shm->Info.shmid < 0) {
    XDestroyImage(I);
    return false;
  }
  void* Address = shmat(Shm->Info.shmid, nullptr, 0);
  bool Attached = false;
  if (Address != reinterpret_cast<void*>(-1)) {
    Shm->Info.shmaddr = I->data = static_cast<char*>(Address);
    Shm->Info.readOnly = False;
    if (ShmMode == X11ShmMode::FailAttach) {
      // A segment id that no longer exists: the server's attach fails as it
      // does for a segment out of its reach.
      XShmSegmentInfo Gone = Shm->Info;
      Gone.shmid = shmget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
      shmctl(Gone.shmid, IPC_RMID, nullptr);
      Attached = AttachTrapped(FDisplay, Gone);
    } else {
      Attached = AttachTrapped(FDisplay, Shm->Info);
    }
  }
  // Marked for removal now: the segment goes with the last detach, even if
  // the program ends without one.
  shmctl(Shm->Info.shmid, IPC_RMID, nullptr);
  if (!Attached) {
    if (I->data) shmdt(I->data);
    I->data = nullptr;
    XDestroyImage(I);
    return false;
  }
  FShm = std::move(Shm);
  FShmRefused = false;
  return true;
}

void X11Drawable::FreeShmImage() {
  if (!FShm) return;
  // The server keeps its own mapping until it has read the detach, so a put
  // still queued reads valid memory.
  XShmDetach(FDisplay, &FShm->Info);
  shmdt(FShm->Info.shmaddr);
  FShm->Image->data = nullptr;
  XDestroyImage(FShm->Image);
  FShm.reset();
  FPutPending = false;
}

void X11Drawable::WaitForPut() {
  if (!FPutPending) return;
  XSync(FDisplay, False);
  FPutPending = false;
}

void X11Drawable::Update(const uint8_t* Pixels, uint32_t Width, uint32_t Height, size_t BytesPerRow) {
  StageSpan Stage("put");
  FPixels = Pixels;
  FRowBytes = BytesPerRow;
  FWidth = Width;
  FHeight = Height;
  if (Width == 0 || Height == 0) return;
  if (FShm && (uint32_t(FShm->Image->width) != Width || uint32_t(FShm->Image->height) != Height)) FreeShmImage();
  if (FShm || MakeShmImage(Width, Height)) {
    WaitForPut();
    XImage* I = FShm->Image;
    for (uint32_t Y = 0; Y < Height; ++Y)
      std::memcpy(I->data + size_t(Y) * size_t(I->bytes_per_line), Pixels + Y * BytesPerRow, size_t(Width) * 4);
  }
  Put();
}

void X11Drawable::Put() {
  if (FWidth == 0 || FHeight == 0) return;
  GC G = static_cast<GC>(FGc);
  if (FShm) {
    XShmPutImage(FDisplay, FXid, G, FShm->Image, 0, 0, 0, 0, FWidth, FHeight, False);
    FPutPending = true;
  } else if (FPixels) {
    const int S = DefaultScreen(FDisplay);
    XImage* I = XCreateImage(FDisplay, DefaultVisual(FDisplay, S), unsigned(DefaultDepth(FDisplay, S)), ZPixmap, 0,
                             reinterpret_cast<char*>(const_cast<uint8_t*>(FPixels)), FWidth, FHeight, 32,
                             int(FRowBytes));
    if (!I) return;
    XPutImage(FDisplay, FXid, G, I, 0, 0, 0, 0, FWidth, FHeight);
    I->data = nullptr;  // the caller's, not Xlib's to free
    XDestroyImage(I);
  }
  XFlush(FDisplay);
}

void X11FrameSink::PresentFrame(const uint8_t* Pixels, uint32_t Width, uint32_t Height, size_t BytesPerRow) {
  if (FView) FView->SetImage(Pixels, Width, Height, BytesPerRow);
}

}  // namespace platform
