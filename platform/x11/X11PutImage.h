#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>

namespace platform {

// Puts W x H pixels already in the server's format for depth Depth (rows of
// RowBytes, padded as the depth's pixmap format pads them, Stride bytes apart
// from First) at (DstX, DstY) of drawable Xid in one PutImage request, a big
// request where it needs one, straight from the rows: no XImage, no copy into
// another layout, and never cut into bands as XPutImage cuts more than
// 256 KiB. False, with nothing sent, when the server takes no request that
// long.
bool PutInOneRequest(Display* D, unsigned long Xid, GC Gc, int Depth, const uint8_t* First, size_t Stride,
                     size_t RowBytes, uint32_t W, uint32_t H, int DstX, int DstY);

}  // namespace platform
