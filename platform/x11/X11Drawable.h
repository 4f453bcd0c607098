#pragma once
// The drawable of an X11 view: a 32-bpp BGRX XImage of the view's retained
// image, put into the view's X window whole, after each new image and again
// on every Expose.
//
// With MIT-SHM (the server on this machine) the image lives in a shared
// memory segment the server reads directly (XShmPutImage); otherwise the
// pixels travel over the connection (XPutImage). A server that cannot reach
// the segment (remote, another IPC namespace) refuses the attach with an X
// error: the attach runs under a trap that swallows that one error, so the
// application's error handler never logs it, and the drawable falls back to
// XPutImage for good.
//
// The server reads the segment after XShmPutImage returns, so a new image is
// written into it only after a round trip shows the last put done.
//
// Presented frames reach the view through X11FrameSink, which the view hands
// out: a GpuView over an X11 view presents into its window. Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/gpu/GpuView.h"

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
  // The image of X window Xid on display D (both outlive the drawable).
  X11Drawable(_XDisplay* D, unsigned long Xid);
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
  // Whether the image lives in shared memory (false before the first Update
  // and after a refused attach).
  bool UsesShm() const { return FShm != nullptr; }

 private:
  // Makes a shared image of Width x Height; false when MIT-SHM is off,
  // missing or refused (the drawable then stays with XPutImage).
  bool MakeShmImage(uint32_t Width, uint32_t Height);
  void FreeShmImage();
  // Waits until the server has read the segment for the last put.
  void WaitForPut();

  _XDisplay* FDisplay;
  unsigned long FXid;
  void* FGc = nullptr;
  // The shared image and its segment, while MIT-SHM serves.
  struct ShmImage;
  std::unique_ptr<ShmImage> FShm;
  bool FPutPending = false;
  bool FShmRefused = false;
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
  // The view is going away.
  void Detach() { FView = nullptr; }

 private:
  View* FView;
};

}  // namespace platform
