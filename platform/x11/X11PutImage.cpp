#include "platform/x11/X11PutImage.h"

// Xlib's request-building macros: kept to this file, since the header also
// defines min and max as macros.
#include <X11/Xlibint.h>

#include <bit>
#include <cstddef>

namespace platform {

bool TakesHostPixels(Display* D, int Depth) {
  const int HostOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  if (ImageByteOrder(D) != HostOrder) return false;
  int Count = 0;
  XPixmapFormatValues* Formats = XListPixmapFormats(D, &Count);
  bool Found = false;
  for (int I = 0; I < Count; ++I)
    if (Formats[I].depth == Depth) Found = Formats[I].bits_per_pixel == 32;
  if (Formats) XFree(Formats);
  return Found;
}

// The request is built as Xlib builds its own: the macros name the display
// dpy.
bool PutInOneRequest(Display* dpy, unsigned long Xid, GC Gc, int Depth, const uint8_t* Pixels, size_t Stride,
                     uint32_t X0, uint32_t Y0, uint32_t X1, uint32_t Y1) {
  const size_t RowBytes = size_t(X1 - X0) * 4, Bytes = RowBytes * (Y1 - Y0);
  const long MaxWords = XExtendedMaxRequestSize(dpy) ? XExtendedMaxRequestSize(dpy) : XMaxRequestSize(dpy);
  // The request's own words, the big request's length word and the pixels.
  if (MaxWords <= 0 || sz_xPutImageReq / 4 + 1 + Bytes / 4 > size_t(MaxWords)) return false;
  LockDisplay(dpy);
  FlushGC(dpy, Gc);
  xPutImageReq* req;
  GetReq(PutImage, req);
  req->drawable = Drawable(Xid);
  req->gc = Gc->gid;
  req->dstX = int16_t(X0);
  req->dstY = int16_t(Y0);
  req->width = uint16_t(X1 - X0);
  req->height = uint16_t(Y1 - Y0);
  req->format = ZPixmap;
  req->leftPad = 0;
  req->depth = uint8_t(Depth);
  long Words = long(Bytes / 4);
  SetReqLen(req, Words, Words);
  const uint8_t* First = Pixels + size_t(Y0) * Stride + size_t(X0) * 4;
  if (Stride == RowBytes) {
    _XSend(dpy, reinterpret_cast<const char*>(First), long(Bytes));
  } else {
    for (uint32_t Y = Y0; Y < Y1; ++Y, First += Stride) Data(dpy, reinterpret_cast<const char*>(First), long(RowBytes));
  }
  UnlockDisplay(dpy);
  SyncHandle();
  return true;
}

}  // namespace platform
