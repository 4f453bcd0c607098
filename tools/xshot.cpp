// xshot WINDOW OUT.png [--wait RRGGBB] [--timeout MS]
//
// Writes the pixels of the X window WINDOW (its id, decimal or 0x hex) as the
// server has them (XGetImage, inferiors included) to OUT.png through the
// platform's PNG encoder. With --wait it first polls, every 10 ms up to the
// time-out (default 10000 ms), until the window's top-left pixel (1, 1) has
// the colour RRGGBB: the first paint has then arrived. Exit 0 when the file
// is written, 1 on a failure (message on standard error).

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Png.h"

namespace {

int Fail(const std::string& Text) {
  std::fprintf(stderr, "xshot: %s\n", Text.c_str());
  return 1;
}

bool ParseWindow(const char* Text, unsigned long& W) {
  char* End = nullptr;
  W = std::strtoul(Text, &End, 0);
  return End && *End == 0 && W != 0;
}

// The 8-bit value of the field Mask selects in Pixel.
uint8_t Channel(unsigned long Pixel, unsigned long Mask) {
  if (Mask == 0) return 0;
  int Shift = 0;
  while (((Mask >> Shift) & 1) == 0) ++Shift;
  const unsigned long Max = Mask >> Shift;
  const unsigned long V = (Pixel & Mask) >> Shift;
  return uint8_t(Max == 255 ? V : V * 255 / Max);
}

// The pixel (X, Y) of Image as 0xRRGGBB.
uint32_t RgbAt(XImage* Image, int X, int Y) {
  const unsigned long P = XGetPixel(Image, X, Y);
  return uint32_t(Channel(P, Image->red_mask)) << 16 | uint32_t(Channel(P, Image->green_mask)) << 8 |
         Channel(P, Image->blue_mask);
}

XImage* Grab(Display* D, Window W, XWindowAttributes& A) {
  if (!XGetWindowAttributes(D, W, &A) || A.map_state != IsViewable) return nullptr;
  return XGetImage(D, W, 0, 0, unsigned(A.width), unsigned(A.height), AllPlanes, ZPixmap);
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc < 3) return Fail("usage: xshot WINDOW OUT.png [--wait RRGGBB] [--timeout MS]");
  unsigned long Id = 0;
  if (!ParseWindow(Argv[1], Id)) return Fail(std::string("not a window id: ") + Argv[1]);
  const std::string Out = Argv[2];
  bool Wait = false;
  unsigned long Want = 0;
  long TimeoutMs = 10000;
  for (int I = 3; I + 1 < Argc; I += 2) {
    if (std::strcmp(Argv[I], "--wait") == 0) {
      Wait = true;
      Want = std::strtoul(Argv[I + 1], nullptr, 16);
    } else if (std::strcmp(Argv[I], "--timeout") == 0) {
      TimeoutMs = std::strtol(Argv[I + 1], nullptr, 10);
    } else {
      return Fail(std::string("unknown option ") + Argv[I]);
    }
  }
  Display* D = XOpenDisplay(nullptr);
  if (!D) return Fail("cannot open display");
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  XWindowAttributes A;
  XImage* Image = nullptr;
  for (;;) {
    Image = Grab(D, Window(Id), A);
    if (Image && A.width > 1 && A.height > 1) {
      if (!Wait || RgbAt(Image, 1, 1) == Want) break;
    }
    if (Image) XDestroyImage(Image);
    Image = nullptr;
    if (std::chrono::steady_clock::now() >= Deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!Image) {
    XCloseDisplay(D);
    return Fail(Wait ? "the window never showed the colour" : "cannot read the window");
  }
  std::vector<uint8_t> Rgba(size_t(A.width) * size_t(A.height) * 4);
  for (int Y = 0; Y < A.height; ++Y)
    for (int X = 0; X < A.width; ++X) {
      const uint32_t Rgb = RgbAt(Image, X, Y);
      uint8_t* Q = &Rgba[(size_t(Y) * size_t(A.width) + size_t(X)) * 4];
      Q[0] = uint8_t(Rgb >> 16);
      Q[1] = uint8_t(Rgb >> 8);
      Q[2] = uint8_t(Rgb);
      Q[3] = 255;
    }
  XDestroyImage(Image);
  XCloseDisplay(D);
  std::vector<uint8_t> Png;
  if (!platform::EncodePng(Rgba.data(), A.width, A.height, size_t(A.width) * 4, Png)) return Fail("cannot encode");
  FILE* F = std::fopen(Out.c_str(), "wb");
  if (!F) return Fail("cannot write " + Out);
  const bool Ok = std::fwrite(Png.data(), 1, Png.size(), F) == Png.size();
  if (std::fclose(F) != 0 || !Ok) return Fail("cannot write " + Out);
  return 0;
}
