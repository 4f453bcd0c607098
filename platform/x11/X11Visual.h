#pragma once
// The visual an application's windows are made with on an X display, and
// the pixel layout of any visual there (see X11Pixels.h).
//
// The X11 application chooses its display's window visual when it connects
// (OpenWindowVisual) and drops it when it disconnects; windows, menus and
// drawables ask for it by display. Where the default visual serves, windows
// copy their parent's visual and colormap as before; otherwise (an 8-bit
// PseudoColor or a DirectColor default) they are made with the chosen
// TrueColor visual and a colormap made for it. Main thread only.

#include <cstdint>

#include "platform/x11/X11Pixels.h"

struct _XDisplay;

namespace platform {

struct X11WindowVisual {
  void* Visual = nullptr;  // Xlib's Visual
  int32_t Depth = 0;
  unsigned long Colormap = 0;  // made for a visual other than the default; 0 for the default one
  bool IsDefault = true;
  X11PixelLayout Layout;
};

// The layout of visual V (Xlib's Visual) of depth Depth on D: its masks, the
// server's bits per pixel and row padding for the depth, the server's image
// byte order. No round trip.
X11PixelLayout LayoutOfVisual(_XDisplay* D, const void* V, int32_t Depth);

// Chooses D's window visual (ChooseWindowVisual over the default screen's
// list) and makes its colormap where it needs one; false, with nothing kept,
// when the screen has no TrueColor visual.
bool OpenWindowVisual(_XDisplay* D);
// Frees what OpenWindowVisual made for D.
void CloseWindowVisual(_XDisplay* D);
// D's window visual; for a display the application did not open, its
// default visual.
X11WindowVisual WindowVisualOf(_XDisplay* D);

}  // namespace platform
