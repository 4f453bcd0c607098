#include "platform/x11/X11Drawable.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <memory>
#include <utility>

#include "platform/MemoryPages.h"
#include "platform/StageLog.h"
#include "platform/View.h"
#include "platform/x11/X11PutImage.h"
#include "platform/x11/X11Visual.h"

namespace platform {

namespace {

X11ShmMode ShmMode = X11ShmMode::Auto;

// The attach trap: errors of the attach request (told by its serial, which
// no other request of the connection shares) are counted here instead of
// reaching the application's handler; any other error goes on to it.
XErrorHandler TrappedHandler = nullptr;
unsigned long TrappedSerial = 0;
int TrappedErrors = 0;

int TrapAttachError(Display* D, XErrorEvent* E) {
  if (E->serial == TrappedSerial) {
    ++TrappedErrors;
    return 0;
  }
  return TrappedHandler ? TrappedHandler(D, E) : 0;
}

// Attaches Info's segment; false when the server refused it. Errors of
// earlier requests still reach the application's handler, in their order:
// the trap tells the attach's error by its serial, so no round trip is
// spent on flushing them out before the attach, nor on asking for the
// extension's request code.
bool AttachTrapped(Display* D, XShmSegmentInfo& Info) {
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

// The drawables that own a segment, for the completion events (main thread).
std::vector<X11Drawable*> ShmDrawables;
// The completion event's type on the displays seen (one in practice).
std::vector<int> CompletionTypes;

struct CompletionMatch {
  int Type;
  ShmSeg Segment;
};

Bool IsCompletion(Display*, XEvent* E, XPointer Arg) {
  const auto* M = reinterpret_cast<const CompletionMatch*>(Arg);
  return E->type == M->Type && reinterpret_cast<const XShmCompletionEvent*>(E)->shmseg == M->Segment;
}

// The first and one past the last differing pixel of two rows of N pixels;
// false when they are equal.
bool RowChange(const uint8_t* A, const uint8_t* B, uint32_t N, uint32_t& First, uint32_t& End) {
  if (std::memcmp(A, B, size_t(N) * 4) == 0) return false;
  First = 0;
  while (std::memcmp(A + size_t(First) * 4, B + size_t(First) * 4, 4) == 0) ++First;
  End = N;
  while (std::memcmp(A + size_t(End - 1) * 4, B + size_t(End - 1) * 4, 4) == 0) --End;
  return true;
}

// Puts W x H pixels in the server's format at Box (rows Stride bytes apart)
// at (X, Y) of Dst, of visual V and depth Depth, with XPutImage, which cuts
// more than 256 KiB into bands; false, with nothing sent, when Xlib makes no
// image of them.
bool PutBanded(Display* D, Visual* V, int Depth, unsigned long Dst, GC Gc, const uint8_t* Box, size_t Stride,
               uint32_t W, uint32_t H, int X, int Y) {
  // The image takes the server's byte order and the depth's bits per pixel,
  // as the rows have them.
  XImage* I = XCreateImage(D, V, unsigned(Depth), ZPixmap, 0, reinterpret_cast<char*>(const_cast<uint8_t*>(Box)), W, H,
                           32, int(Stride));
  if (!I) return false;
  XPutImage(D, Dst, Gc, I, 0, 0, X, Y, W, H);
  I->data = nullptr;  // the caller's, not Xlib's to free
  XDestroyImage(I);
  return true;
}

}  // namespace

void SetX11ShmMode(X11ShmMode Mode) { ShmMode = Mode; }

X11ShmMode CurrentX11ShmMode() { return ShmMode; }

// Xlib keeps a pointer to the segment record in the image, so both live
// together.
struct X11Drawable::ShmImage {
  XShmSegmentInfo Info{};
  XImage* Image = nullptr;
  int CompletionType = 0;
};

bool X11Drawable::TakeCompletion(const void* Raw) {
  const auto* E = static_cast<const XEvent*>(Raw);
  if (std::find(CompletionTypes.begin(), CompletionTypes.end(), E->type) == CompletionTypes.end()) return false;
  const auto* C = reinterpret_cast<const XShmCompletionEvent*>(E);
  for (X11Drawable* Dr : ShmDrawables)
    if (Dr->FShm->CompletionType == E->type && Dr->FShm->Info.shmseg == C->shmseg && Dr->FDisplay == C->display) {
      if (Dr->FPutsPending > 0) --Dr->FPutsPending;
      break;
    }
  return true;
}

X11Drawable::X11Drawable(Display* D, unsigned long Xid, int32_t Depth) : FDisplay(D), FXid(Xid) {
  FGc = XCreateGC(D, Xid, 0, nullptr);
  const X11WindowVisual Windows = WindowVisualOf(D);
  FDepth = Windows.Depth;
  FVisual = Windows.Visual;
  XVisualInfo Info{};
  if (Depth > 0 && Depth != FDepth && XMatchVisualInfo(D, DefaultScreen(D), Depth, TrueColor, &Info)) {
    FDepth = Depth;
    FVisual = Info.visual;
  }
  const X11PixelLayout Layout = LayoutOfVisual(D, FVisual, FDepth);
  if (!Layout.IsHostBgra()) FConverter = std::make_unique<X11PixelConverter>(Layout);
  // Whether the server has the extension is asked when the first segment is
  // made: the round trip is not spent before the first frame.
  FShmRefused = ShmMode == X11ShmMode::Off || !LocalServer(D);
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
  if (!XShmQueryExtension(FDisplay)) return false;
  auto Shm = std::make_unique<ShmImage>();
  XImage* I = XShmCreateImage(FDisplay, static_cast<Visual*>(FVisual), unsigned(FDepth), ZPixmap, nullptr, &Shm->Info,
                              Width, Height);
  if (!I) return false;
  Shm->Image = I;
  if (I->bits_per_pixel != (FConverter ? FConverter->Layout().BitsPerPixel : 32)) {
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
    // The first put copies the whole image in: the segment's pages are
    // mapped in with one call rather than a fault per page.
    PopulateForWrite(Address, size_t(I->bytes_per_line) * Height);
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
  Shm->CompletionType = XShmGetEventBase(FDisplay) + ShmCompletion;
  if (std::find(CompletionTypes.begin(), CompletionTypes.end(), Shm->CompletionType) == CompletionTypes.end())
    CompletionTypes.push_back(Shm->CompletionType);
  FShm = std::move(Shm);
  FShmRefused = false;
  // The source pixels the segment holds converted, for telling what changed.
  if (FConverter) FShadow.assign(size_t(Width) * Height * 4, 0);
  ShmDrawables.push_back(this);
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
  std::erase(ShmDrawables, this);
  FShadow = {};
  // Completions still to come are taken by their type and dropped.
  FPutsPending = 0;
  FStaleX0 = FStaleX1 = 0;
}

void X11Drawable::WaitForPut() {
  if (FPutsPending == 0) return;
  CompletionMatch Match{FShm->CompletionType, FShm->Info.shmseg};
  XEvent E;
  // Completions Xlib has read but nobody has taken yet.
  while (FPutsPending > 0 && XCheckIfEvent(FDisplay, &E, IsCompletion, reinterpret_cast<XPointer>(&Match)))
    --FPutsPending;
  if (FPutsPending == 0) return;
  // The server has done every put once it answers; their completions come
  // before the answer and are taken here.
  XSync(FDisplay, False);
  while (XCheckIfEvent(FDisplay, &E, IsCompletion, reinterpret_cast<XPointer>(&Match))) {
  }
  FPutsPending = 0;
}

void X11Drawable::CopyToSegment(uint32_t X0, uint32_t Y0, uint32_t X1, uint32_t Y1) {
  XImage* I = FShm->Image;
  const size_t Line = size_t(I->bytes_per_line);
  if (!FConverter) {
    for (uint32_t Y = Y0; Y < Y1; ++Y)
      std::memcpy(I->data + size_t(Y) * Line + size_t(X0) * 4, FPixels + Y * FRowBytes + size_t(X0) * 4,
                  size_t(X1 - X0) * 4);
    return;
  }
  const size_t ShadowRow = size_t(FWidth) * 4;
  for (uint32_t Y = Y0; Y < Y1; ++Y)
    std::memcpy(FShadow.data() + Y * ShadowRow + size_t(X0) * 4, FPixels + Y * FRowBytes + size_t(X0) * 4,
                size_t(X1 - X0) * 4);
  FConverter->Convert(FPixels + Y0 * FRowBytes + size_t(X0) * 4, FRowBytes, X1 - X0, Y1 - Y0,
                      reinterpret_cast<uint8_t*>(I->data) + size_t(Y0) * Line + size_t(X0) * I->bits_per_pixel / 8, Line);
}

void X11Drawable::PutShm(uint32_t X0, uint32_t Y0, uint32_t X1, uint32_t Y1) {
  XShmPutImage(FDisplay, FXid, static_cast<GC>(FGc), FShm->Image, int(X0), int(Y0), int(X0), int(Y0), X1 - X0,
               Y1 - Y0, True);
  ++FPutsPending;
  ++FShmPuts;
}

void X11Drawable::PutPlain(uint32_t X0, uint32_t Y0, uint32_t X1, uint32_t Y1) {
  const int Depth = FDepth;
  Visual* V = static_cast<Visual*>(FVisual);
  GC Gc = static_cast<GC>(FGc);
  ++FPlainPuts;
  const uint32_t W = X1 - X0, H = Y1 - Y0;
  // The rows in the server's format: the pixels themselves for the host's
  // BGRA words, else the box converted.
  size_t RowBytes = size_t(W) * 4, Stride = FRowBytes;
  const uint8_t* Box = FPixels + size_t(Y0) * FRowBytes + size_t(X0) * 4;
  if (FConverter) {
    RowBytes = Stride = FConverter->Layout().RowBytes(W);
    if (FConverted.size() < RowBytes * H) FConverted.resize(RowBytes * H);
    FConverter->Convert(Box, FRowBytes, W, H, FConverted.data(), RowBytes);
    Box = FConverted.data();
  }
  if (RowBytes * H <= SmallPutBytes) {
    if (!PutInOneRequest(FDisplay, FXid, Gc, Depth, Box, Stride, RowBytes, W, H, int(X0), int(Y0)))
      PutBanded(FDisplay, V, Depth, FXid, Gc, Box, Stride, W, H, int(X0), int(Y0));
    return;
  }
  // A larger box goes in bands into a pixmap, then to the window with one
  // copy, so the window shows it in one update. Bands of at most PutBandBytes
  // make the server grow its buffer for a client's requests from memory it
  // reuses: a larger request makes it map fresh memory, which a server not
  // long started pays for a page at a time at every start of a program.
  const Pixmap P = XCreatePixmap(FDisplay, FXid, W, H, unsigned(Depth));
  bool Sent = true;
  const uint32_t Band = uint32_t(std::clamp<size_t>(PutBandBytes / RowBytes, 1, H));
  for (uint32_t Y = 0; Sent && Y < H; Y += Band)
    Sent = PutInOneRequest(FDisplay, P, Gc, Depth, Box + Y * Stride, Stride, RowBytes, W, std::min(H - Y, Band), 0,
                           int(Y));
  if (Sent || PutBanded(FDisplay, V, Depth, P, Gc, Box, Stride, W, H, 0, 0))
    XCopyArea(FDisplay, P, FXid, Gc, 0, 0, W, H, int(X0), int(Y0));
  XFreePixmap(FDisplay, P);
}

void X11Drawable::Update(const uint8_t* Pixels, uint32_t Width, uint32_t Height, size_t BytesPerRow) {
  StageSpan Stage("put");
  FPixels = Pixels;
  FRowBytes = BytesPerRow;
  FWidth = Width;
  FHeight = Height;
  if (Width == 0 || Height == 0) return;
  if (FShm && (uint32_t(FShm->Image->width) != Width || uint32_t(FShm->Image->height) != Height)) FreeShmImage();
  if (!FShm) {
    // The first image of a size goes over the connection and the segment is
    // made for the second: a window shown once, or a size passed through in a
    // resize, never pays for a segment it would fill once. Making one costs
    // round trips, and the first copy into its fresh pages (and the server's
    // first read of them) costs more than sending the same bytes.
    if (Width == FPlainWidth && Height == FPlainHeight && MakeShmImage(Width, Height)) {
      CopyToSegment(0, 0, Width, Height);
      PutShm(0, 0, Width, Height);
      FPlainWidth = FPlainHeight = 0;
    } else {
      PutPlain(0, 0, Width, Height);
      FPlainWidth = Width, FPlainHeight = Height;
    }
    XFlush(FDisplay);
    return;
  }
  // The box to put: the pixels that differ from the segment, and those the
  // window shows past it.
  uint32_t X0 = FStaleX0, Y0 = FStaleY0, X1 = FStaleX1, Y1 = FStaleY1;
  if (X0 >= X1) X0 = Y0 = UINT32_MAX, X1 = Y1 = 0;
  // What the segment holds: the pixels themselves, or their source kept
  // beside the converted ones.
  const XImage* I = FShm->Image;
  const uint8_t* Held = FConverter ? FShadow.data() : reinterpret_cast<const uint8_t*>(I->data);
  const size_t HeldRow = FConverter ? size_t(Width) * 4 : size_t(I->bytes_per_line);
  for (uint32_t Y = 0; Y < Height; ++Y) {
    uint32_t First, End;
    if (!RowChange(Pixels + Y * BytesPerRow, Held + Y * HeldRow, Width, First, End)) continue;
    X0 = std::min(X0, First), X1 = std::max(X1, End);
    Y0 = std::min(Y0, Y), Y1 = std::max(Y1, Y + 1);
  }
  if (X0 >= X1) return;  // the window shows this image already
  const bool Small = size_t(X1 - X0) * size_t(Y1 - Y0) * 4 <= SmallPutBytes;
  if (Small) {
    // Straight from the new pixels: no completion to wait for.
    PutPlain(X0, Y0, X1, Y1);
    if (FPutsPending == 0) {
      CopyToSegment(X0, Y0, X1, Y1);
      FStaleX0 = FStaleX1 = 0;
    } else {
      FStaleX0 = X0, FStaleY0 = Y0, FStaleX1 = X1, FStaleY1 = Y1;
    }
  } else {
    WaitForPut();
    CopyToSegment(X0, Y0, X1, Y1);
    FStaleX0 = FStaleX1 = 0;
    PutShm(X0, Y0, X1, Y1);
  }
  XFlush(FDisplay);
}

void X11Drawable::Put() {
  if (FWidth == 0 || FHeight == 0) return;
  if (FShm) {
    if (FStaleX0 < FStaleX1) {
      WaitForPut();
      CopyToSegment(FStaleX0, FStaleY0, FStaleX1, FStaleY1);
      FStaleX0 = FStaleX1 = 0;
    }
    PutShm(0, 0, FWidth, FHeight);
  } else if (FPixels) {
    PutPlain(0, 0, FWidth, FHeight);
  }
  XFlush(FDisplay);
}

void X11FrameSink::PresentFrame(const uint8_t* Pixels, uint32_t Width, uint32_t Height, size_t BytesPerRow) {
  if (FView) FView->SetImage(Pixels, Width, Height, BytesPerRow);
}

std::shared_ptr<PixelBlock> X11FrameSink::FrameStore(uint32_t Width, uint32_t Height) {
  return FView ? FView->ImageStore(Width, Height) : nullptr;
}

}  // namespace platform
