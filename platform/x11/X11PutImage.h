#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>

namespace platform {

// Whether the server takes this machine's BGRX words as they lie in a 32-bit
// ZPixmap of depth Depth: its image byte order is the host's and the depth's
// pixmaps have 32 bits a pixel. No round trip: Xlib holds both from the
// connection's set-up.
bool TakesHostPixels(Display* D, int Depth);

// Puts the box X0..X1 x Y0..Y1 of Pixels (host BGRX words, rows Stride bytes
// apart) at the same place of drawable Xid in one PutImage request, a big
// request where it needs one, straight from the rows: no XImage, no copy
// into another layout, and never cut into bands as XPutImage cuts more than
// 256 KiB. False, with nothing sent, when the server takes no request that
// long. Only for a server that TakesHostPixels.
bool PutInOneRequest(Display* D, unsigned long Xid, GC Gc, int Depth, const uint8_t* Pixels, size_t Stride,
                     uint32_t X0, uint32_t Y0, uint32_t X1, uint32_t Y1);

}  // namespace platform
