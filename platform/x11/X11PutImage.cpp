#include "platform/x11/X11PutImage.h"

// Xlib's request-building macros: kept to this file, since the header also
// defines min and max as macros.
#include <X11/Xlibint.h>

#include <cstddef>

namespace platform {

// The request is built as Xlib builds its own: the macros name the display
// dpy.
bool PutInOneRequest(Display* dpy, unsigned long Xid, GC Gc, int Depth, const uint8_t* First, size_t Stride,
                     size_t RowBytes, uint32_t W, uint32_t H, int DstX, int DstY) {
  const size_t Bytes = RowBytes * H, Words = (Bytes + 3) / 4;
  const long MaxWords = XExtendedMaxRequestSize(dpy) ? XExtendedMaxRequestSize(dpy) : XMaxRequestSize(dpy);
  // The request's own words, the big request's length word and the pixels.
  if (MaxWords <= 0 || sz_xPutImageReq / 4 + 1 + Words > size_t(MaxWords)) return false;
  // Rows sent one by one are padded each to a whole word.
  if (Stride != RowBytes && RowBytes % 4 != 0) return false;
  LockDisplay(dpy);
  FlushGC(dpy, Gc);
  xPutImageReq* req;
  GetReq(PutImage, req);
  req->drawable = Drawable(Xid);
  req->gc = Gc->gid;
  req->dstX = int16_t(DstX);
  req->dstY = int16_t(DstY);
  req->width = uint16_t(W);
  req->height = uint16_t(H);
  req->format = ZPixmap;
  req->leftPad = 0;
  req->depth = uint8_t(Depth);
  long Length = long(Words);
  SetReqLen(req, Length, Length);
  // The end is padded to a whole word.
  if (Stride == RowBytes) {
    _XSend(dpy, reinterpret_cast<const char*>(First), long(Bytes));
  } else {
    for (uint32_t Y = 0; Y < H; ++Y, First += Stride) Data(dpy, reinterpret_cast<const char*>(First), long(RowBytes));
  }
  UnlockDisplay(dpy);
  SyncHandle();
  return true;
}

}  // namespace platform
