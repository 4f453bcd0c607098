/*
 * Answers questions about the monitors from a snapshot the constructor takes through RandR: the
 * list, the backing scale and the root visual's encoding are kept, while the work area and a
 * pixel's colour are read from the server at each call. Monitors stay in root-window pixels with
 * the primary one first; ToPoints measures from that first monitor's corner and divides by the
 * scale, and ScreenColorAt goes the other way. The list is never left empty, so its front is used
 * without a test. Activities are tracked by token, and the screen saver is held off while at least
 * one is open.
 */
#include "platform/x11/X11Displays.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <string_view>

#include "platform/x11/X11Pixels.h"
#include "platform/x11/X11Props.h"

namespace platform {

// The dot clock divided by the pixels of a whole scan, blanking included. 148500000 over 2200 x
// 1125 gives 60; an interlaced mode of 74250000 with the same totals gives 30 frames, so 60
// fields.
double ModeRefreshRate(uint64_t DotClock, uint32_t HTotal, uint32_t VTotal, bool Interlace, bool DoubleScan) {
  uint64_t V = VTotal;
  if (DoubleScan) V *= 2;
  // Interlaced: two fields a frame, each of half the lines; the rate counts fields.
  const uint64_t Pixels = uint64_t(HTotal) * V;
  if (Pixels == 0 || DotClock == 0) return 0;
  double Rate = double(DotClock) / double(Pixels);
  if (Interlace) Rate *= 2;
  return Rate;
}

std::string PixelEncodingOfMasks(uint64_t Red, uint64_t Green, uint64_t Blue) {
  std::string S(32, '-');
  for (int32_t Bit = 0; Bit < 32; ++Bit) {
    const uint64_t M = uint64_t(1) << Bit;
    // The string runs from bit 31 down to bit 0: masks FF0000, FF00 and FF give eight dashes, then
    // eight each of R, G and B.
    char& C = S[size_t(31 - Bit)];
    if (Red & M)
      C = 'R';
    else if (Green & M)
      C = 'G';
    else if (Blue & M)
      C = 'B';
  }
  return S;
}

int32_t X11BackingScale(Display* D) {
  // Xlib read this string when the connection opened, so a later change of the resources does not
  // show here. It belongs to Xlib and is not freed.
  const char* Db = XResourceManagerString(D);
  return Db ? BackingScaleFromResources(std::string_view(Db)) : 1;
}

namespace {

// The rate of the CRTC showing monitor M (through its first output with a
// CRTC, else a CRTC at the same place); 0 when none is found.
double MonitorRate(Display* D, XRRScreenResources* Res, const XRRMonitorInfo& M) {
  if (!Res) return 0;
  RRCrtc Crtc = 0;
  for (int I = 0; I < M.noutput && !Crtc; ++I) {
    if (XRROutputInfo* O = XRRGetOutputInfo(D, Res, M.outputs[I])) {
      Crtc = O->crtc;
      XRRFreeOutputInfo(O);
    }
  }
  RRMode Mode = 0;
  for (int I = 0; I < Res->ncrtc && !Mode; ++I) {
    if (Crtc && Res->crtcs[I] != Crtc) continue;
    if (XRRCrtcInfo* C = XRRGetCrtcInfo(D, Res, Res->crtcs[I])) {
      // A CRTC that is switched off has no mode and is passed over. The position counts only when
      // no output named a CRTC.
      if (C->mode && (Crtc || (C->x == M.x && C->y == M.y))) Mode = C->mode;
      XRRFreeCrtcInfo(C);
    }
  }
  // With Mode still 0 no entry matches, as no RandR mode has that id, and the answer is 0.
  for (int I = 0; I < Res->nmode; ++I) {
    const XRRModeInfo& Info = Res->modes[I];
    if (Info.id != Mode) continue;
    return ModeRefreshRate(Info.dotClock, Info.hTotal, Info.vTotal, Info.modeFlags & RR_Interlace,
                           Info.modeFlags & RR_DoubleScan);
  }
  return 0;
}

}  // namespace

X11Displays::X11Displays(Display* D) : FDisplay(D) {
  FScale = X11BackingScale(D);
  const Window Root = DefaultRootWindow(D);
  int Event, Error;
  if (XRRQueryExtension(D, &Event, &Error)) {
    int Count = 0;
    // May be null; the monitors are still listed then, each with a rate of 0.
    XRRScreenResources* Res = XRRGetScreenResourcesCurrent(D, Root);
    if (XRRMonitorInfo* List = XRRGetMonitors(D, Root, True, &Count)) {
      for (int I = 0; I < Count; ++I) {
        const XRRMonitorInfo& M = List[I];
        if (M.width <= 0 || M.height <= 0) continue;
        // A monitor without a name takes its place in the list plus one, which keeps its id from
        // being 0.
        Monitor Mon{uint32_t(M.name ? M.name : Atom(I + 1)), M.x, M.y, M.width, M.height, MonitorRate(D, Res, M)};
        if (M.primary)
          FMonitors.insert(FMonitors.begin(), Mon);
        else
          FMonitors.push_back(Mon);
      }
      XRRFreeMonitors(List);
    }
    if (Res) XRRFreeScreenResources(Res);
  }
  // Without RandR, or with no usable monitor, the whole screen stands as one monitor of id 1 and
  // unknown rate.
  if (FMonitors.empty()) {
    const int S = DefaultScreen(D);
    FMonitors.push_back({1, 0, 0, DisplayWidth(D, S), DisplayHeight(D, S), 0});
  }
  Visual* V = DefaultVisual(D, DefaultScreen(D));
  FEncoding = PixelEncodingOfMasks(V->red_mask, V->green_mask, V->blue_mask);
}

const X11Displays::Monitor* X11Displays::Find(CGDirectDisplayID Id) const {
  for (const Monitor& M : FMonitors)
    if (M.Id == Id) return &M;
  return nullptr;
}

CGDirectDisplayID X11Displays::MainDisplayID() { return FMonitors.front().Id; }

std::vector<CGDirectDisplayID> X11Displays::ActiveDisplayList(uint32_t MaxCount) {
  std::vector<CGDirectDisplayID> Ids;
  for (const Monitor& M : FMonitors) {
    if (Ids.size() >= MaxCount) break;
    Ids.push_back(M.Id);
  }
  return Ids;
}

CGRect X11Displays::ToPoints(int32_t X, int32_t Y, int32_t Width, int32_t Height) const {
  const Monitor& Main = FMonitors.front();
  // A double, so odd sizes keep their half. At scale 2 with the main monitor at X 1920, a monitor
  // at X 0 and 1920 wide lands at -960 and is 960 wide.
  const double S = FScale;
  return CGRectMake((double(X) - Main.X) / S, (double(Y) - Main.Y) / S, Width / S, Height / S);
}

CGRect X11Displays::DisplayBounds(CGDirectDisplayID Id) {
  const Monitor* M = Find(Id);
  if (!M) return CGRectMake(0, 0, 0, 0);
  return ToPoints(M->X, M->Y, M->Width, M->Height);
}

namespace {

// The CARDINAL property A (0: none) of the root window as the decoders take
// it; the caller frees Data.
XPropertyData ReadRootCardinals(Display* D, Atom A, long MaxItems, unsigned char*& Data) {
  Atom Type = 0;
  int Format = 0;
  unsigned long Count = 0, After = 0;
  // Cleared before the early return, so the caller can test it whether or not a read took place.
  Data = nullptr;
  if (A == 0 || XGetWindowProperty(D, DefaultRootWindow(D), A, 0, MaxItems, False, XA_CARDINAL, &Type, &Format,
                                   &Count, &After, &Data) != Success)
    return {};
  return {uint32_t(Type), Format, Count, Data, size_t(Count) * XPropertyItemBytes(Format)};
}

}  // namespace

XPixelRect X11Displays::WorkAreaPixels(CGDirectDisplayID Id) {
  const Monitor* M = Find(Id);
  if (!M) return {};
  const XPixelRect Mon{M->X, M->Y, M->Width, M->Height};
  // Both names in one round trip, each only if some client has interned it
  // (0 without a window manager, and then its property is not read).
  char CurrentDesktopName[] = "_NET_CURRENT_DESKTOP", WorkAreaName[] = "_NET_WORKAREA";
  char* Names[] = {CurrentDesktopName, WorkAreaName};
  Atom Atoms[2] = {0, 0};
  XInternAtoms(FDisplay, Names, 2, True, Atoms);
  unsigned char* Data = nullptr;
  const uint32_t Desktop = DecodeCardinal(ReadRootCardinals(FDisplay, Atoms[0], 1, Data), 0);
  // Freed before the second read, which overwrites the pointer.
  if (Data) XFree(Data);
  XPixelRect Area;
  // 1024 desktops at most are read; a later desktop falls back to the first's entry.
  const bool Known = DecodeWorkArea(ReadRootCardinals(FDisplay, Atoms[1], 4 * 1024, Data), Desktop, Area);
  if (Data) XFree(Data);
  // The property holds one rectangle per desktop, which may span several monitors, hence the cut
  // to this one.
  return Known ? ClipWorkArea(Mon, Area) : Mon;
}

CGRect X11Displays::DisplayWorkArea(CGDirectDisplayID Id) {
  // Tested here because ToPoints would shift the empty rectangle of an unknown id by the main
  // monitor's origin.
  if (!Find(Id)) return CGRectMake(0, 0, 0, 0);
  const XPixelRect W = WorkAreaPixels(Id);
  return ToPoints(W.X, W.Y, W.Width, W.Height);
}

size_t X11Displays::DisplayPixelsWide(CGDirectDisplayID Id) {
  const Monitor* M = Find(Id);
  // The fraction is dropped: 1367 pixels at scale 2 give 683.
  return M ? size_t(M->Width / FScale) : 0;
}

size_t X11Displays::DisplayPixelsHigh(CGDirectDisplayID Id) {
  const Monitor* M = Find(Id);
  return M ? size_t(M->Height / FScale) : 0;
}

double X11Displays::DisplayRefreshRate(CGDirectDisplayID Id) {
  const Monitor* M = Find(Id);
  return M ? M->Rate : 0;
}

std::string X11Displays::DisplayPixelEncoding(CGDirectDisplayID Id) { return Find(Id) ? FEncoding : std::string(); }

bool X11Displays::ScreenColorAt(const CGRect& Rect, uint32_t& Rgb) {
  const Monitor& Main = FMonitors.front();
  const int32_t S = DefaultScreen(FDisplay);
  const int64_t X = Main.X + int64_t(Rect.origin.x * FScale), Y = Main.Y + int64_t(Rect.origin.y * FScale);
  // XGetImage on a place outside the root window is a protocol error, so such points are refused
  // first. The limit is the whole screen, so a point in a gap between monitors passes.
  if (X < 0 || Y < 0 || X >= DisplayWidth(FDisplay, S) || Y >= DisplayHeight(FDisplay, S)) return false;
  XImage* I = XGetImage(FDisplay, DefaultRootWindow(FDisplay), int(X), int(Y), 1, 1, AllPlanes, ZPixmap);
  if (!I) return false;
  const unsigned long P = XGetPixel(I, 0, 0);
  XDestroyImage(I);
  Visual* V = DefaultVisual(FDisplay, S);
  if (V->c_class == TrueColor) {
    X11PixelLayout Masks;
    Masks.Red = uint32_t(V->red_mask), Masks.Green = uint32_t(V->green_mask), Masks.Blue = uint32_t(V->blue_mask);
    Rgb = RgbOfPixel(Masks, uint32_t(P));
    return true;
  }
  // The root's pixel indexes its colormap (PseudoColor, DirectColor, grey).
  XColor C{};
  C.pixel = P;
  XQueryColor(FDisplay, DefaultColormap(FDisplay, S), &C);
  // Colour components come back in 16 bits and the high byte of each is kept: 8080 becomes 80.
  Rgb = uint32_t(C.red >> 8) << 16 | uint32_t(C.green >> 8) << 8 | uint32_t(C.blue >> 8);
  return true;
}

namespace {

void SuspendScreenSaver(Display* D, bool Suspend) {
  // A server without the screen saver extension has nothing to hold off.
  int Event, Error;
  if (XScreenSaverQueryExtension(D, &Event, &Error)) XScreenSaverSuspend(D, Suspend ? True : False);
  // The request has no reply, so it could otherwise sit in Xlib's buffer while the program is
  // idle.
  XFlush(D);
}

}  // namespace

uint64_t X11Displays::BeginActivity(uint64_t, const std::u16string&) {
  // Only the first open activity sends the request; later ones just add a token.
  if (FActivities.empty()) SuspendScreenSaver(FDisplay, true);
  FActivities.push_back(FNextToken);
  return FNextToken++;
}

void X11Displays::EndActivity(uint64_t Token) {
  auto It = std::find(FActivities.begin(), FActivities.end(), Token);
  // An unknown or already ended token changes nothing, so ending one activity twice cannot release
  // the screen saver while another is open.
  if (It == FActivities.end()) return;
  FActivities.erase(It);
  if (FActivities.empty()) SuspendScreenSaver(FDisplay, false);
}

}  // namespace platform
