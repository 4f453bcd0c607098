#pragma once
// The drawable of an X11 view: an XImage of the view's retained image, put
// into the view's X window whole, after each new image and again on every
// Expose. On a depth-24 or depth-32 visual whose pixels are the host's BGRA
// words the image is the view's pixels themselves. In a window of the 32-bit
// visual the fourth byte is the alpha the server keeps (the pixels are
// premultiplied BGRA, as a compositing manager takes them); a depth-24
// window ignores it. Any other visual (16 bits of 5-6-5, 30 bits of
// 10-10-10, 8 bits of 3-3-2, another byte order) gets the pixels converted
// to its layout (X11Pixels.h): a box put over the connection is converted
// as it goes, and a shared segment holds converted pixels beside a copy of
// their source, against which the next image is compared.
//
// With MIT-SHM (the server on this machine) the image lives in a shared
// memory segment the server reads directly (XShmPutImage); otherwise the
// pixels travel over the connection (XPutImage). A server that cannot reach
// the segment (remote, another IPC namespace) refuses the attach with an X
// error: the attach runs under a trap that swallows that one error, so the
// application's error handler never logs it, and the drawable falls back to
// XPutImage for good.
//
// The server reads the segment after XShmPutImage returns, so the segment is
// rewritten only once the server has reported the last put done: each put
// asks for a completion event, which the event stream hands to
// TakeCompletion; a frame that must rewrite the segment before that waits
// for the event (a round trip at worst). A new image is compared with the
// segment and only the box of changed pixels is put: a small box (a blinking
// caret) goes with XPutImage from the new pixels, which needs no completion
// and no wait, so an idle program that changes a few pixels wakes for
// nothing but its own timer. The pixels the window shows and the segment
// lacks (such a put made while the segment was busy) are kept as a stale box,
// put again with the next image and copied into the segment once it is free:
// the window always shows the latest image exactly.
//
// Presented frames reach the view through X11FrameSink, which the view hands
// out: a GpuView over an X11 view presents into its window. Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/GpuView.h"
#include "platform/x11/X11Pixels.h"

struct _XDisplay;

namespace platform {

class View;

// How drawables put their image, for every drawable made after the change.
enum class X11ShmMode {
  Auto,        // MIT-SHM when the server has it and accepts the segment
  Off,         // always XPutImage
  FailAttach,  // hands the server a segment it cannot attach, as a remote server sees it (tests)
};
void SetX11ShmMode(X11ShmMode Mode);
X11ShmMode CurrentX11ShmMode();

class X11Drawable {
 public:
  // The image of X window Xid on display D (both outlive the drawable), of
  // the window's depth: 0 for the visual the application's windows are made
  // with (X11Visual.h), or 32 for the server's TrueColor visual with an
  // alpha channel.
  X11Drawable(_XDisplay* D, unsigned long Xid, int32_t Depth = 0);
  ~X11Drawable();
  X11Drawable(const X11Drawable&) = delete;
  X11Drawable& operator=(const X11Drawable&) = delete;

  unsigned long Xid() const { return FXid; }
  // Takes Width x Height BGRA pixels (rows BytesPerRow apart, top row first)
  // as the image and puts it. Pixels must stay valid and unchanged until the
  // next Update or the drawable's end: the plain path puts straight from them.
  void Update(const uint8_t* Pixels, uint32_t Width, uint32_t Height, size_t BytesPerRow);
  // Puts the image again (Expose); nothing before the first Update.
  void Put();
  // Whether the image lives in shared memory: from the second Update of one
  // size on, unless the attach was refused.
  bool UsesShm() const { return FShm != nullptr; }
  // Main thread: takes a MIT-SHM completion event off the event stream (the
  // pump and nested loops pass every event they read); true when E was one,
  // of a live drawable or of one gone since.
  static bool TakeCompletion(const void* XEvent);
  // Shared-memory puts whose completion has not arrived yet.
  int32_t PutsPending() const { return FPutsPending; }
  // Puts of each path so far (tests).
  int32_t ShmPuts() const { return FShmPuts; }
  int32_t PlainPuts() const { return FPlainPuts; }

  // Largest box (bytes of pixels) put over the connection past a shared
  // segment, and the largest put straight into the window in one request.
  static constexpr size_t SmallPutBytes = 64 * 1024;
  // Largest band of a larger box, put into a pixmap before one copy to the
  // window. The server grows its buffer for a client's requests to hold a
  // band: up to half its C library's mapping threshold (128 KiB) that growth
  // comes from its heap, which it reuses; a larger request is mapped afresh,
  // a page fault a page at every start. Each band is one write, which wakes
  // the server: fewer, larger bands cost fewer switches.
  static constexpr size_t PutBandBytes = 64000;

 private:
  // Makes a shared image of Width x Height; false when MIT-SHM is off,
  // missing or refused (the drawable then stays with XPutImage).
  bool MakeShmImage(uint32_t Width, uint32_t Height);
  void FreeShmImage();
  // Waits until the server has read the segment for every put made.
  void WaitForPut();
  // Puts the box X0..X1 x Y0..Y1 of the image.
  void PutShm(uint32_t X0, uint32_t Y0, uint32_t X1, uint32_t Y1);
  void PutPlain(uint32_t X0, uint32_t Y0, uint32_t X1, uint32_t Y1);
  // Copies the box from FPixels into the free segment.
  void CopyToSegment(uint32_t X0, uint32_t Y0, uint32_t X1, uint32_t Y1);

  _XDisplay* FDisplay;
  unsigned long FXid;
  void* FGc = nullptr;
  int32_t FDepth = 24;
  void* FVisual = nullptr;  // Xlib's Visual of the window
  // The shared image and its segment, while MIT-SHM serves.
  struct ShmImage;
  std::unique_ptr<ShmImage> FShm;
  int32_t FPutsPending = 0;
  bool FShmRefused = false;
  // The conversion to the visual's pixels; nil where the server takes the
  // host's BGRA words as they are.
  std::unique_ptr<X11PixelConverter> FConverter;
  // With a converter: the box of a plain put converted, and the source
  // pixels of what the segment holds.
  std::vector<uint8_t> FConverted, FShadow;
  // The box the window shows from the latest image while the segment holds
  // older pixels (empty when X0 >= X1).
  uint32_t FStaleX0 = 0, FStaleY0 = 0, FStaleX1 = 0, FStaleY1 = 0;
  int32_t FShmPuts = 0, FPlainPuts = 0;
  // The size of the latest whole image put without a segment: the next
  // image of that size makes one.
  uint32_t FPlainWidth = 0, FPlainHeight = 0;
  // The plain path's pixels (not owned).
  const uint8_t* FPixels = nullptr;
  size_t FRowBytes = 0;
  uint32_t FWidth = 0, FHeight = 0;
};

// The frame sink an X11 view provides: each frame becomes the view's
// retained image and goes on the screen. Presenting after the view is gone
// does nothing.
class X11FrameSink final : public gpu::FrameSink {
 public:
  explicit X11FrameSink(View* Target) : FView(Target) {}
  void PresentFrame(const uint8_t* Pixels, uint32_t Width, uint32_t Height, size_t BytesPerRow) override;
  std::shared_ptr<PixelBlock> FrameStore(uint32_t Width, uint32_t Height) override;
  // The view is going away.
  void Detach() { FView = nullptr; }

 private:
  View* FView;
};

}  // namespace platform
