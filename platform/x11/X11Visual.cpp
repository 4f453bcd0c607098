/*
 * Picks a visual for the windows of each display and works out how pixels are laid out in it.
 * Opening a display stores its choice in one list shared by these functions, lookups copy from
 * that list or fall back to the display's default, and closing removes the entry. Closing needs
 * the connection still open, because it may free a colormap on it.
 */
#include "platform/x11/X11Visual.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The window visual of each display the application opened (one in practice).
std::vector<std::pair<Display*, X11WindowVisual>> Opened;

X11WindowVisual DefaultOf(Display* D) {
  const int S = DefaultScreen(D);
  X11WindowVisual W;
  W.Visual = DefaultVisual(D, S);
  W.Depth = DefaultDepth(D, S);
  W.Layout = LayoutOfVisual(D, W.Visual, W.Depth);
  return W;
}

}  // namespace

X11PixelLayout LayoutOfVisual(Display* D, const void* Raw, int32_t Depth) {
  const auto* V = static_cast<const Visual*>(Raw);
  X11PixelLayout L;
  L.Red = uint32_t(V->red_mask);
  L.Green = uint32_t(V->green_mask);
  L.Blue = uint32_t(V->blue_mask);
  L.MsbFirst = ImageByteOrder(D) == MSBFirst;
  // Stays 0 when the server lists no pixmap format of this depth.
  L.BitsPerPixel = 0;
  int Count = 0;
  XPixmapFormatValues* Formats = XListPixmapFormats(D, &Count);
  for (int I = 0; I < Count; ++I)
    if (Formats[I].depth == Depth) {
      L.BitsPerPixel = uint8_t(Formats[I].bits_per_pixel);
      L.ScanlinePad = uint8_t(Formats[I].scanline_pad);
    }
  if (Formats) XFree(Formats);
  // A depth-32 visual keeps its spare byte for alpha (the Render extension's
  // a8r8g8b8 format).
  const uint32_t Colour = L.Red | L.Green | L.Blue;
  // With masks 0xFF0000, 0xFF00 and 0xFF, depth 32 gives 0xFF000000 and depth 24 gives 0.
  L.Alpha = Depth == 32 ? ~Colour : 0;
  return L;
}

bool OpenWindowVisual(Display* D) {
  // Opening again replaces the earlier entry, so a display has at most one and its old colormap is
  // not leaked.
  CloseWindowVisual(D);
  const int S = DefaultScreen(D);
  XVisualInfo Want{};
  Want.screen = S;
  int Count = 0;
  XVisualInfo* List = XGetVisualInfo(D, VisualScreenMask, &Want, &Count);
  std::vector<X11VisualCandidate> Candidates;
  for (int I = 0; I < Count; ++I) {
    const XVisualInfo& V = List[I];
    X11VisualCandidate C;
    C.Id = V.visualid;
    C.Class = V.c_class == TrueColor     ? X11VisualCandidate::TrueColour
              : V.c_class == DirectColor ? X11VisualCandidate::DirectColour
                                         : X11VisualCandidate::Other;
    C.Depth = V.depth;
    C.Red = uint32_t(V.red_mask), C.Green = uint32_t(V.green_mask), C.Blue = uint32_t(V.blue_mask);
    Candidates.push_back(C);
  }
  // Candidates keep the order of List, so the chosen index is good for both.
  const int32_t Chosen = ChooseWindowVisual(Candidates, XVisualIDFromVisual(DefaultVisual(D, S)));
  X11WindowVisual W;
  bool Found = false;
  if (Chosen >= 0) {
    const XVisualInfo& V = List[Chosen];
    W.Visual = V.visual;
    W.Depth = V.depth;
    W.IsDefault = V.visual == DefaultVisual(D, S);
    W.Layout = LayoutOfVisual(D, V.visual, V.depth);
    Found = W.Layout.Usable();
    // Made only once the layout is known to be usable, so a false return leaves no colormap
    // behind. AllocNone is the only allocation X accepts for a TrueColor visual.
    if (Found && !W.IsDefault) W.Colormap = XCreateColormap(D, RootWindow(D, S), V.visual, AllocNone);
  }
  // W.Visual stays valid after this, as Xlib's Visual structures belong to the display and not to
  // the list.
  if (List) XFree(List);
  if (Found) Opened.emplace_back(D, W);
  return Found;
}

void CloseWindowVisual(Display* D) {
  auto It = std::find_if(Opened.begin(), Opened.end(), [D](const auto& P) { return P.first == D; });
  if (It == Opened.end()) return;
  if (It->second.Colormap) XFreeColormap(D, It->second.Colormap);
  Opened.erase(It);
}

X11WindowVisual WindowVisualOf(Display* D) {
  for (const auto& [Of, W] : Opened)
    if (Of == D) return W;
  return DefaultOf(D);
}

}  // namespace platform
